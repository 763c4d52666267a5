/*
 * Wraps the Interbase client calls for statements, blobs and server information, and translates
 * type codes and text. The client functions report through a status vector, which
 * CheckInterbaseError turns into a logged exception. Preparing a statement also asks for its type,
 * and the refused types are freed before the exception. Information replies are byte buffers of an
 * item code, a 2-byte length and a value, which the functions here decode by offset. Reading a
 * blob first asks for its total size, then fills a buffer of that size segment by segment.
 */
#include "db/drivers/interbase/utils.h"

#include "db/core/driver_manager.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <random>

namespace vekt::db::interbase {
using enum TDbSQLType;

// The type of a reply without one.
constexpr int StatementTypeNone = 0;
// isc_segment: the segment was longer than the buffer; the rest follows.
constexpr ISC_STATUS PartialSegment = 335544366;

// A vector reports an error when its first element is 1 and its second is positive; with anything
// else this returns quietly. The sql text is optional and only extends the message.
void CheckInterbaseError(const IDbInterbasePlainDriver &plainDriver, const ISC_STATUS *status,
                         TDbLoggingCategory category, const std::string &sql) {
  if (status[0] != 1 || status[1] <= 0)
    return;
  // isc_interprete walks a cursor over its own copy of the vector.
  ISC_STATUS_ARRAY vector;
  // The copy reads ISC_STATUS_LENGTH elements, so status must point to a whole vector, not just to
  // its filled part.
  std::copy(status, status + ISC_STATUS_LENGTH, vector);
  ISC_STATUS *cursor = vector;
  char buffer[1025] = {};
  std::string errorText;
  // Each call writes one message and moves the cursor on, until it returns zero. The pieces are
  // joined with a leading space each.
  while (plainDriver.isc_interprete(buffer, &cursor) > 0)
    errorText += std::string(" ") + buffer;
  int errorCode = static_cast<int>(plainDriver.isc_sqlcode(status));
  // isc_sql_interprete takes a short, so the code must fit before it is cast.
  if (errorCode < INT16_MIN || errorCode > INT16_MAX)
    throw runtime::ERangeError();
  char sqlBuffer[1025] = {};
  plainDriver.isc_sql_interprete(static_cast<short>(errorCode), sqlBuffer, 1024);
  std::string sqlErrorText = sqlBuffer;
  std::string sqlPart = sql.empty() ? "" : runtime::Format(" The SQL: %s; ", sql);
  if (errorText.empty())
    return;
  DriverManager()->LogError(category, plainDriver.GetProtocol(), errorText, errorCode,
                            sqlErrorText + sqlPart);
  throw EDbSQLException::CreateWithCode(
      errorCode,
      runtime::Format("SQL Error: %s. Error Code: %d. %s", errorText, errorCode, sqlErrorText) +
          sqlPart);
}

// The handle is allocated first because prepare works on an existing one. On success the caller
// owns *statement, and the returned type is the one GetInterbaseAffectedRows expects later.
int PrepareInterbaseStatement(const IDbInterbasePlainDriver &plainDriver, isc_db_handle *database,
                              isc_tr_handle *transaction, uint16_t dialect, const std::string &sql,
                              isc_stmt_handle *statement) {
  ISC_STATUS_ARRAY status = {};
  plainDriver.isc_dsql_alloc_statement2(status, database, statement);
  CheckInterbaseError(plainDriver, status, TDbLoggingCategory::lcExecute, sql);
  plainDriver.isc_dsql_prepare(status, transaction, statement, 0, sql.c_str(), dialect, nullptr);
  CheckInterbaseError(plainDriver, status, TDbLoggingCategory::lcExecute, sql);
  int type = GetInterbaseStatementType(plainDriver, *statement);
  // Blob segment calls and SET TRANSACTION (transactions are the
  // connection's) cannot run as statements.
  if (type == StatementTypeNone || type == isc_info_sql_stmt_get_segment ||
      type == isc_info_sql_stmt_put_segment || type == isc_info_sql_stmt_start_trans) {
    FreeInterbaseStatement(plainDriver, *statement);
    throw EDbSQLException("Statement is not allowed");
  }
  return type;
}

// The reply holds the item byte, a 2-byte length and the value, low byte first. After the item,
// bytes 4, 0 give length 4, and then 1, 0, 0, 0 give type 1. A reply that starts with another item
// gives 0, which PrepareInterbaseStatement refuses.
int GetInterbaseStatementType(const IDbInterbasePlainDriver &plainDriver,
                              isc_stmt_handle statement) {
  ISC_STATUS_ARRAY status = {};
  const ISC_SCHAR item = isc_info_sql_stmt_type;
  ISC_SCHAR reply[8] = {};
  plainDriver.isc_dsql_sql_info(status, &statement, 1, &item, sizeof reply, reply);
  CheckInterbaseError(plainDriver, status, TDbLoggingCategory::lcOther);
  if (reply[0] != isc_info_sql_stmt_type)
    return 0;
  auto length = static_cast<short>(plainDriver.isc_vax_integer(reply + 1, 2));
  return static_cast<int>(plainDriver.isc_vax_integer(reply + 3, length)) & 0xFF;
}

// Drops the statement itself, not just its cursor. The handle comes by value, so the caller's own
// copy keeps its number and must not be used afterwards. A zero handle is ignored.
void FreeInterbaseStatement(const IDbInterbasePlainDriver &plainDriver, isc_stmt_handle statement) {
  if (statement == 0)
    return;
  ISC_STATUS_ARRAY status = {};
  plainDriver.isc_dsql_free_statement(status, &statement, DSQL_drop);
  CheckInterbaseError(plainDriver, status, TDbLoggingCategory::lcOther);
}

int GetInterbaseAffectedRows(const IDbInterbasePlainDriver &plainDriver, isc_stmt_handle statement,
                             int statementType) {
  ISC_STATUS_ARRAY status = {};
  const ISC_SCHAR item = isc_info_sql_records;
  ISC_SCHAR reply[256] = {};
  // A failed request returns here, ahead of the status check, so it gives -1 and not an exception.
  if (plainDriver.isc_dsql_sql_info(status, &statement, 1, &item, sizeof reply, reply) > 0)
    return -1;
  CheckInterbaseError(plainDriver, status, TDbLoggingCategory::lcOther);
  if (reply[0] != isc_info_sql_records)
    return -1;
  // The counts of updates, deletes, selects and inserts, in that order,
  // each an item byte, a 2-byte length and a 4-byte value.
  int offset;
  // The record block has a 3-byte header, and each counter takes 7 bytes with its value 3 bytes
  // in. So update is at 3 + 3 = 6, delete at 13, select at 20 and insert at 27. Other statement
  // types have no affected rows and give -1.
  switch (statementType) {
  case isc_info_sql_stmt_update:
    offset = 6;
    break;
  case isc_info_sql_stmt_delete:
    offset = 13;
    break;
  case isc_info_sql_stmt_insert:
    offset = 27;
    break;
  default:
    return -1;
  }
  return static_cast<int>(plainDriver.isc_vax_integer(reply + offset, 4));
}

// Raises an error where a plain cast would wrap, such as 40000 turning into -25536.
static int16_t Narrow16(ISC_LONG value) {
  if (value < INT16_MIN || value > INT16_MAX)
    throw runtime::ERangeError();
  return static_cast<int16_t>(value);
}

// Fills only the fields whose items appear in the reply; the others keep what the caller had in
// info.
void GetInterbaseBlobInfo(const IDbInterbasePlainDriver &plainDriver, isc_blob_handle blob,
                          TDbInterbaseBlobInfo &info) {
  ISC_STATUS_ARRAY status = {};
  const ISC_SCHAR items[] = {isc_info_blob_num_segments, isc_info_blob_max_segment,
                             isc_info_blob_total_length, isc_info_blob_type};
  ISC_SCHAR reply[100] = {};
  if (plainDriver.isc_blob_info(status, &blob, sizeof items, items, sizeof reply, reply) > 0)
    CheckInterbaseError(plainDriver, status, TDbLoggingCategory::lcOther);
  size_t offset = 0;
  // Items end with isc_info_end; each needs its code and a 2-byte length.
  while (offset + 3 <= sizeof reply && reply[offset] != isc_info_end) {
    int item = reply[offset];
    auto length = static_cast<short>(plainDriver.isc_vax_integer(reply + offset + 1, 2));
    offset += 3;
    // A length that runs past the reply ends the parsing before its value is read; fields already
    // set stay set.
    if (length < 0 || offset + static_cast<size_t>(length) > sizeof reply)
      break;
    ISC_LONG value = plainDriver.isc_vax_integer(reply + offset, length);
    switch (item) {
    case isc_info_blob_num_segments:
      info.NumSegments = Narrow16(value);
      break;
    case isc_info_blob_max_segment:
      info.MaxSegmentSize = Narrow16(value);
      break;
    case isc_info_blob_total_length:
      info.TotalSize = value;
      break;
    case isc_info_blob_type:
      info.BlobType = Narrow16(value);
      break;
    default:
      break;
    }
    // Skips the value by its stated length, so unknown items are passed over too. An item with a
    // 4-byte value moves the offset 7 bytes in all.
    offset += static_cast<size_t>(length);
  }
}

// The blob stays open only within this call: it is closed both on success and when reading throws.
std::string ReadInterbaseBlob(const IDbInterbasePlainDriver &plainDriver, isc_db_handle *database,
                              isc_tr_handle *transaction, const ISC_QUAD &blobId) {
  ISC_STATUS_ARRAY status = {};
  isc_blob_handle blob = 0;
  ISC_QUAD id = blobId;
  plainDriver.isc_open_blob2(status, database, transaction, &blob, &id, 0, nullptr);
  CheckInterbaseError(plainDriver, status, TDbLoggingCategory::lcOther);
  std::string data;
  try {
    TDbInterbaseBlobInfo info;
    GetInterbaseBlobInfo(plainDriver, blob, info);
    data.assign(static_cast<size_t>(std::max(info.TotalSize, 0)), '\0');
    size_t position = 0;
    while (position < data.size()) {
      // The length argument is an unsigned short, so large blobs are read in parts. With segments
      // long enough, 40000 bytes take reads of 16384, 16384 and 7232; shorter segments just mean
      // more rounds.
      auto chunk = static_cast<unsigned short>(std::min<size_t>(16384, data.size() - position));
      unsigned short read = 0;
      ISC_STATUS result =
          plainDriver.isc_get_segment(status, &blob, &read, chunk, data.data() + position);
      // A segment longer than the chunk comes in pieces: not an error.
      if (result != 0 && result != PartialSegment)
        CheckInterbaseError(plainDriver, status, TDbLoggingCategory::lcOther);
      if (read == 0)
        break; // the blob ended early: keep what came
      position += read;
    }
    // Cuts off the zero bytes that were reserved but never filled.
    data.resize(position);
  } catch (...) {
    // The status of this close is not checked, so the first error is the one that reaches the
    // caller.
    plainDriver.isc_close_blob(status, &blob);
    throw;
  }
  plainDriver.isc_close_blob(status, &blob);
  CheckInterbaseError(plainDriver, status, TDbLoggingCategory::lcOther);
  return data;
}

std::string GetInterbaseVersionString(const IDbInterbasePlainDriver &plainDriver,
                                      isc_db_handle *database) {
  ISC_STATUS_ARRAY status = {};
  const ISC_SCHAR item = isc_info_version;
  ISC_SCHAR reply[1024] = {};
  plainDriver.isc_database_info(status, database, 1, &item, sizeof reply, reply);
  CheckInterbaseError(plainDriver, status, TDbLoggingCategory::lcOther);
  // The item, a 2-byte length, the count of texts, then each text with its
  // length byte: the first one.
  auto length = static_cast<unsigned char>(reply[4]);
  return std::string(reply + 5, std::min<size_t>(length, sizeof reply - 5));
}

// Codes 7, 8 and 16 depend on the subtype through scaled: 8 with subtype 2 is stBigDecimal, but 7
// with subtype 2 is stDouble. Codes or numeric subtypes without a mapping give stUnknown.
TDbSQLType InterbaseTypeToSQLType(int fieldType, int subType) {
  // Numbers: the subtype tells an integer from a NUMERIC or DECIMAL.
  auto scaled = [subType](TDbSQLType integer, TDbSQLType numeric, TDbSQLType decimal) {
    return subType == 0 ? integer : subType == 1 ? numeric : subType == 2 ? decimal : stUnknown;
  };
  switch (fieldType) {
  case 7:
    return scaled(stShort, stFloat, stDouble);
  case 8:
    return scaled(stInteger, stDouble, stBigDecimal);
  case 9:
  case 45:
    return stLong;
  case 10:
    return stFloat;
  case 11:
  case 27:
    return stDouble;
  case 12:
    return stDate;
  case 13:
    return stTime;
  case 14:
  case 15:
    return subType == 1 ? stBytes : subType == 3 ? stUnicodeString : stString;
  case 16:
    return scaled(stLong, stDouble, stBigDecimal);
  case 17:
  case 23: // Firebird 3's BOOLEAN
    return stBoolean;
  case 35:
    return stTimestamp;
  case 37:
  case 38:
  case 40:
  case 41:
    return stString;
  case 261:
    if (subType == 0 || subType == 2)
      return stBinaryStream;
    if (subType == 1 || subType == 3 || subType == 5 || subType == 6)
      return stAsciiStream;
    return stUnknown;
  default:
    return stUnknown;
  }
}

// Matches the exact value, so the caller must clear the nullable bit first: 449 gives "Unknown",
// 448 gives "SQL_VARYING".
std::string IscTypeName(int sqlType) {
  switch (sqlType) {
  case SQL_VARYING:
    return "SQL_VARYING";
  case SQL_TEXT:
    return "SQL_TEXT";
  case SQL_DOUBLE:
    return "SQL_DOUBLE";
  case SQL_FLOAT:
    return "SQL_FLOAT";
  case SQL_LONG:
    return "SQL_LONG";
  case SQL_SHORT:
    return "SQL_SHORT";
  case SQL_TIMESTAMP:
    return "SQL_TIMESTAMP";
  case SQL_BLOB:
    return "SQL_BLOB";
  case SQL_D_FLOAT:
    return "SQL_D_FLOAT";
  case SQL_ARRAY:
    return "SQL_ARRAY";
  case SQL_QUAD:
    return "SQL_QUAD";
  case SQL_TYPE_TIME:
    return "SQL_TYPE_TIME";
  case SQL_TYPE_DATE:
    return "SQL_TYPE_DATE";
  case SQL_INT64:
    return "SQL_INT64";
  case 590:         // the boolean of older clients
  case SQL_BOOLEAN: // Firebird 3's
    return "SQL_BOOLEAN";
  default:
    return "Unknown";
  }
}

// Turns it's into it''s for use inside a quoted literal; the enclosing quotes are left to the
// caller.
std::string DoubleInterbaseQuotes(const std::string &text) {
  return runtime::StringReplace(text, "'", "''", runtime::rfReplaceAll);
}

std::string RandomDigitString(int length) {
  // Seeded once and kept between calls, so each call continues the sequence.
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> number(0, 2147483646);
  std::string text;
  while (static_cast<int>(text.size()) < length)
    text += std::to_string(number(generator));
  // The last number usually overshoots and is cut. For length 12, draws of 1804289383 and
  // 846930886 give 180428938384. A negative length counts as zero and gives an empty string.
  text.resize(static_cast<size_t>(std::max(length, 0)));
  return text;
}
} // namespace vekt::db::interbase
