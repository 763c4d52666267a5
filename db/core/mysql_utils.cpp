#include "db/core/mysql_utils.h"

#include "db/core/connection.h"
#include "db/core/driver_manager.h"
#include "db/core/messages.h"
#include "db/core/utilities.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <memory>

namespace vekt::db {
using enum TDbSQLType;

TDbSQLType MySQLFieldToSQLType(IDbMySQLPlainDriver &plainDriver, PMYSQL_FIELD field,
                               unsigned fieldFlags) {
  const bool isUnsigned = (fieldFlags & kMySQLUnsignedFlag) != 0;
  switch (plainDriver.GetFieldType(field)) {
  case 0:   // decimal
  case 246: // the decimal of servers since 5.0
    if (plainDriver.GetFieldDecimals(field) != 0)
      return stDouble;
    return plainDriver.GetFieldLength(field) > 10 ? stLong : stInteger;
  case 1: // tiny integer
    return isUnsigned ? stShort : stByte;
  case 2:  // short integer
  case 13: // year
    return isUnsigned ? stInteger : stShort;
  case 3: // long integer
  case 9: // 24-bit integer
    return isUnsigned ? stLong : stInteger;
  case 4:
    return stFloat;
  case 5:
    return stDouble;
  case 7:  // timestamp
  case 12: // date-time
    return stTimestamp;
  case 8: // 64-bit integer: unsigned ones need more than 63 bits
    return isUnsigned ? stBigDecimal : stLong;
  case 10: // date
  case 14: // new date
    return stDate;
  case 11:
    return stTime;
  case 249:
  case 250:
  case 251:
  case 252: // the blobs
    return (fieldFlags & kMySQLBinaryFlag) ? stBinaryStream : stAsciiStream;
  default:
    return stString;
  }
}

TDbSQLType MySQLTypeNameToSQLType(const std::string &typeName, const std::string &fullTypeName) {
  std::string name = runtime::UpperCase(typeName);
  const std::string full = runtime::UpperCase(fullTypeName);
  if (size_t blank = name.find(' '); blank != std::string::npos)
    name.erase(blank);
  const bool isUnsigned = full.ends_with("UNSIGNED");

  if (name == "TINYINT")
    return isUnsigned ? stShort : stByte;
  if (name == "YEAR")
    return stShort;
  if (name == "SMALLINT")
    return isUnsigned ? stInteger : stShort;
  if (name == "MEDIUMINT")
    return stInteger;
  if (name == "INT") {
    // Only the display widths of a full 32-bit column can overflow unsigned.
    if (full.starts_with("INT(10)") || full.starts_with("INT(11)"))
      return isUnsigned ? stLong : stInteger;
    return stInteger;
  }
  if (name == "INTEGER")
    return isUnsigned ? stLong : stInteger;
  if (name == "BIGINT") // as the field's type: unsigned ones need more than 63 bits
    return isUnsigned ? stBigDecimal : stLong;
  if (name == "INT24")
    return stLong;
  if (name == "REAL" || name == "FLOAT")
    return isUnsigned ? stDouble : stFloat;
  if (name == "DECIMAL") {
    if (full.ends_with(",0)")) {
      // "DECIMAL(" is 8 characters: the precision runs up to the ",0)".
      const int length = static_cast<int>(full.size());
      const int precision = runtime::StrToInt(runtime::Copy(full, 9, length - 11));
      return precision > 9 ? stLong : stInteger;
    }
    return stDouble;
  }
  if (name == "DOUBLE")
    return stDouble;
  if (name == "CHAR" || name == "VARCHAR")
    return stString;
  if (name == "VARBINARY" || name == "BINARY")
    return stBytes;
  if (name == "DATE")
    return stDate;
  if (name == "TIME")
    return stTime;
  if (name == "TIMESTAMP" || name == "DATETIME")
    return stTimestamp;
  if (name == "TINYBLOB" || name == "BLOB" || name == "MEDIUMBLOB" || name == "LONGBLOB")
    return stBinaryStream;
  if (name == "TINYTEXT" || name == "TEXT" || name == "MEDIUMTEXT" || name == "LONGTEXT")
    return stAsciiStream;
  if (name == "ENUM")
    return full == "ENUM('Y','N')" || full == "ENUM('N','Y')" ? stBoolean : stString;
  if (name == "SET")
    return stString;
  return stUnknown;
}

namespace {
// The parts of a compact text: year, then month, day, hour, minute and
// second, each 0 where the text does not reach it.
struct TCompactParts {
  int year;
  int fields[5];
};

TCompactParts ReadCompactParts(const std::string &text) {
  const int length = static_cast<int>(text.size());
  TCompactParts parts{};
  int position;
  if (length == 14 || length == 8) {
    parts.year = runtime::StrToIntDef(runtime::Copy(text, 1, 4), 0);
    position = 5;
  } else {
    parts.year = runtime::StrToIntDef(runtime::Copy(text, 1, 2), 0); // no century added
    position = 3;
  }
  // Month, day, hour, minute and second: two digits each, read only when
  // the text is longer than 2, 4, 6, 8 and 10 characters.
  for (int i = 0; i < 5; ++i)
    if (length > 2 * (i + 1))
      parts.fields[i] = runtime::StrToIntDef(runtime::Copy(text, position + 2 * i, 2), 0);
  return parts;
}

// The day of \p parts, when it is one of the calendar.
bool CompactDay(const TCompactParts &parts, runtime::TDateTime &day) {
  return parts.year != 0 && parts.fields[0] != 0 && parts.fields[1] != 0 &&
         runtime::TryEncodeDate(parts.year, parts.fields[0], parts.fields[1], day);
}
} // namespace

runtime::TDateTime CompactTimestampToDateTime(const std::string &text) {
  const TCompactParts parts = ReadCompactParts(text);
  runtime::TDateTime result;
  runtime::TDateTime part;
  if (CompactDay(parts, part))
    result = part;
  if (runtime::TryEncodeTime(parts.fields[2], parts.fields[3], parts.fields[4], 0, part))
    result += part.Value();
  return result;
}

bool DateTextHasDay(const std::string &text) {
  // "????-??-??*", split so that no "??-" trigraph is written.
  if (WildcardMatch("????"
                    "-??"
                    "-??*",
                    text))
    return SqlTextHasDay(text);
  runtime::TDateTime day;
  return CompactDay(ReadCompactParts(text), day);
}

void ParseMySQLVersion(const std::string &text, int &major, int &minor) {
  const std::unique_ptr<runtime::TStringList> pieces = SplitByDelimiters(text, ".-");
  major = minor = 0;
  if (pieces->Count() < 2)
    return;
  major = runtime::StrToIntDef(pieces->Get(0), 0);
  minor = runtime::StrToIntDef(pieces->Get(1), 0);
}

bool MySQLFailureEndsTransaction(int code, IDbConnection &connection) {
  constexpr int lockWaitTimeout = 1205, deadlock = 1213;
  if (code == deadlock)
    return true;
  if (code != lockWaitTimeout)
    return false;
  // A timeout comes after a wait of its own: one question more costs little.
  bool rollsBack = false;
  try {
    ForEachRow(connection, "SELECT @@innodb_rollback_on_timeout",
               [&](IDbResultSet &row) { rollsBack = row.GetInt(1) != 0; });
  } catch (const std::exception &) {
    // Unanswered: the server's default, and the failure's own error is the
    // one to report.
  }
  return rollsBack;
}

void CheckMySQLError(IDbMySQLPlainDriver &plainDriver, PMYSQL handle, TDbLoggingCategory category,
                     const std::string &logMessage) {
  const std::string error = runtime::Trim(plainDriver.GetLastError(handle));
  const int code = plainDriver.GetLastErrorCode(handle);
  if (code == 0 || error.empty())
    return;
  DriverManager()->LogError(category, plainDriver.GetProtocol(), logMessage, code, error);
  throw EDbSQLException::CreateWithCode(code, runtime::Format(SSQLError, error));
}

void RaiseMySQLError(IDbMySQLPlainDriver &plainDriver, PMYSQL handle, TDbLoggingCategory category,
                     const std::string &logMessage) {
  std::string error = runtime::Trim(plainDriver.GetLastError(handle));
  int code = plainDriver.GetLastErrorCode(handle);
  if (error.empty())
    error = SUnknownError;
  if (code == 0)
    code = -1;
  DriverManager()->LogError(category, plainDriver.GetProtocol(), logMessage, code, error);
  throw EDbSQLException::CreateWithCode(code, runtime::Format(SSQLError, error));
}
} // namespace vekt::db
