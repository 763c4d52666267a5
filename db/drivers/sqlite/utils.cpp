/*
 * Turns result codes into exceptions, declared column types into library types, and raw bytes into
 * literals and back. The functions keep no state between calls. The encoder and decoder share one
 * escape scheme and must change together, except that the doubled quote is undone by SQL parsing,
 * not by the decoder.
 */
#include "db/drivers/sqlite/utils.h"

#include "db/core/driver_manager.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

namespace vekt::db::sqlite {
using enum TDbSQLType;

void CheckSQLiteError(const IDbSQLitePlainDriver &plainDriver, int code, char *errorText,
                      TDbLoggingCategory category, const std::string &logText) {
  std::string message;
  // Copied and freed before the code is examined, so neither the early return nor the throw can
  // leak the text.
  if (errorText) {
    message = runtime::Trim(errorText);
    plainDriver.sqlite_freemem(errorText);
  }
  if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE)
    return;
  if (message.empty()) {
    const char *text = plainDriver.sqlite_error_string(code);
    message = text ? text : "";
  }
  DriverManager()->LogError(category, plainDriver.GetProtocol(), message, code, logText);
  throw EDbSQLException::CreateWithCode(code, "SQL Error: " + message);
}

namespace {
// Blank or malformed text gives 0, which the type mapping treats as no size given.
int IntegerOrZero(const std::string &text) {
  int value = 0;
  return runtime::TryStrToInt(runtime::Trim(text), value) ? value : 0;
}

// substr stops at the end of a shorter text, which then simply compares unequal.
bool Begins(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
} // namespace

TDbSQLiteColumnType ConvertSQLiteTypeToSQLType(std::string_view typeName) {
  TDbSQLiteColumnType result;
  std::string name = runtime::UpperCase(std::string(typeName));
  size_t open = name.find('(');
  size_t close = name.find(')');
  // NUMERIC(10,2) leaves the name NUMERIC, precision 10 and decimals 2. If the closing bracket
  // comes first, the size is empty and both numbers stay 0.
  if (open != std::string::npos && close != std::string::npos) {
    std::string size = close > open ? name.substr(open + 1, close - open - 1) : "";
    size_t comma = size.find(',');
    if (comma != std::string::npos) {
      result.Precision = IntegerOrZero(size.substr(0, comma));
      result.Decimals = IntegerOrZero(size.substr(comma + 1));
    } else {
      result.Precision = IntegerOrZero(size);
    }
    name = name.substr(0, open);
  }
  TDbSQLType &type = result.SQLType;
  // BOOL and INT match as prefixes, which covers BOOLEAN and INTEGER. BLOB and TEXT match
  // anywhere, which covers MEDIUMBLOB and LONGTEXT.
  if (Begins(name, "BOOL"))
    type = stBoolean;
  else if (name == "TINYINT")
    type = stByte;
  else if (name == "SMALLINT")
    type = stShort;
  else if (name == "MEDIUMINT")
    type = stInteger;
  else if (Begins(name, "INT"))
    type = stInteger;
  else if (name == "BIGINT")
    type = stLong;
  else if (name == "REAL" || name == "FLOAT")
    type = stDouble;
  else if (name == "NUMERIC" || name == "DECIMAL" || name == "NUMBER")
    type = result.Decimals != 0 ? stDouble : stInteger;
  else if (name == "DOUBLE")
    type = stDouble;
  else if (name == "MONEY")
    type = stBigDecimal;
  else if (name == "CHAR" || name == "VARCHAR")
    type = stString;
  else if (name == "VARBINARY" || name == "BINARY")
    type = stBytes;
  else if (name == "DATE")
    type = stDate;
  else if (name == "TIME")
    type = stTime;
  else if (name == "TIMESTAMP" || name == "DATETIME")
    type = stTimestamp;
  else if (name.find("BLOB") != std::string::npos)
    type = stBinaryStream;
  else if (name.find("TEXT") != std::string::npos)
    type = stAsciiStream;
  else
    type = stString;

  // Precision counts decimal digits: nine always fit 32 bits, ten may not. NUMERIC without
  // decimals arrives here as stInteger too, so NUMERIC(10) becomes stLong.
  if (type == stInteger && result.Precision != 0)
    type = result.Precision <= 2   ? stByte
           : result.Precision <= 4 ? stShort
           : result.Precision <= 9 ? stInteger
                                   : stLong;
  if (type == stString && result.Precision == 0)
    result.Precision = 255;
  return result;
}

std::string QuoteSQLiteString(std::string_view text) {
  return QuotedSqlString(text);
}

std::string EncodeSQLiteString(std::string_view text) {
  std::string literal = "'";
  // Room for the text and two quotes; each escaped character adds one more.
  literal.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\0')
      literal += "%0";
    else if (c == '%')
      literal += "%%";
    else if (c == '\'')
      literal += "''";
    else
      literal += c;
  }
  return literal + "'";
}

std::string DecodeSQLiteString(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both characters of a pair are consumed together, so %%0 gives a percent sign and the digit
    // 0, not a zero byte. An unknown pair such as %x yields its second character.
    if (text[i] == '%' && i + 1 < text.size()) {
      ++i;
      bytes += text[i] == '0' ? '\0' : text[i];
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}
} // namespace vekt::db::sqlite
