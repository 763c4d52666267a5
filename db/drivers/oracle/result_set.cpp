/*
 * Reads a query's rows through column buffers that are defined once and refilled by each fetch,
 * and moves LOB content between the server and memory. Open describes the select list and defines
 * the buffers; Next then executes or fetches and moves rowNo_ and lastRowNo_, which tell whether a
 * row is current. The typed getters check the conversion, then go through the GetAs methods, which
 * reach the buffer by way of GetColumnVar and decode it by its type code. The blob class works
 * apart from the cursor: its accessors load the content on first use, and writing is a separate
 * call.
 */
#include "db/drivers/oracle/result_set.h"

#include "db/core/driver_manager.h"
#include "db/core/messages.h"
#include "db/core/utilities.h"
#include "platform/runtime/format.h"

#include <cstring>
#include <limits>

namespace vekt::db::oracle {
using enum TDbSQLType;
using enum TDbLoggingCategory;

namespace {
// The driver's type of a described column; \p size may change with it.
TDbSQLType ColumnType(ub2 code, ub2 &size, sb4 precision, sb4 scale) {
  switch (code) {
  case 1:
  case 5:
  case 9:
  case 96:
  case 97:
  case 155:
    return stString;
  case 11: // ROWID
  case 104:
    size = 20;
    return stString;
  case 2: // NUMBER
    // With a scale or without a precision the value may have a fraction, so it is read as a
    // double. NUMBER(10,2) and a plain NUMBER both end here.
    if (scale != 0 || precision == 0)
      return stDouble;
    // The limits are the digit counts that fit each integer type: 99 fits a byte, 9999 a 16-bit
    // and 999999999 a 32-bit integer, while NUMBER(3) can reach 999 and so takes a short.
    if (precision <= 2)
      return stByte;
    if (precision <= 4)
      return stShort;
    if (precision <= 9)
      return stInteger;
    return stLong;
  case 3:
  case 29:
    return stInteger;
  case 8:
  case 94:
  case 112:
    return stAsciiStream;
  case 23:
  case 24:
  case 113:
    return stBinaryStream;
  case 12:
  case 184:
    return stDate;
  case 185:
  case 186:
    return stTime;
  case 187:
  case 188:
  case 232:
    return stTimestamp;
  default:
    return stUnknown;
  }
}
} // namespace

TDbOracleResultSet::TDbOracleResultSet(std::shared_ptr<IDbOraclePlainDriver> plainDriver,
                                       std::shared_ptr<IDbStatement> statement,
                                       const std::string &sql, OCIStmt *statementHandle,
                                       OCIError *errorHandle, TDbOracleVarsPtr params)
    : TDbAbstractResultSet(statement, sql), plainDriver_(std::move(plainDriver)),
      connection_(std::dynamic_pointer_cast<IDbOracleConnection>(statement->GetConnection())),
      statementHandle_(statementHandle), errorHandle_(errorHandle), params_(std::move(params)) {
  SetConcurrency(rcReadOnly);
}

TDbOracleResultSet::~TDbOracleResultSet() {
  try {
    Close();
  } catch (const std::exception &error) {
    DriverManager()->LogError(lcOther, plainDriver_->GetProtocol(), error.what(), -1, sql_);
  }
}

void TDbOracleResultSet::Open() {
  if (!statementHandle_ || !errorHandle_)
    throw EDbSQLException(SCanNotRetrieveResultsetData);
  const IDbOraclePlainDriver &plain = *plainDriver_;
  // Describe-only mode fetches the select list without running the query, so there are no rows yet
  // and Next must execute the statement for real.
  sword status = plain.OCIStmtExecute(connection_->GetContextHandle(), statementHandle_,
                                      errorHandle_, 1, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY);
  CheckOracleError(plain, errorHandle_, status, lcExecute, sql_);

  ub4 count = 0;
  plain.OCIAttrGet(statementHandle_, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT,
                   errorHandle_);
  AllocateOracleVars(plain, columns_, static_cast<int>(count));
  columns_->ActualNum = static_cast<int32_t>(count);
  columnsInfo_.clear();
  for (int i = 1; i <= columns_->ActualNum; ++i) {
    TDbOracleVar &var = (*columns_)[i];
    status = plain.OCIParamGet(statementHandle_, OCI_HTYPE_STMT, errorHandle_,
                               reinterpret_cast<void **>(&var.Handle), static_cast<ub4>(i));
    CheckOracleError(plain, errorHandle_, status, lcExecute, sql_);
    plain.OCIAttrGet(var.Handle, OCI_DTYPE_PARAM, &var.DataSize, nullptr, OCI_ATTR_DATA_SIZE,
                     errorHandle_);
    plain.OCIAttrGet(var.Handle, OCI_DTYPE_PARAM, &var.DataType, nullptr, OCI_ATTR_DATA_TYPE,
                     errorHandle_);
    var.Precision = 0;
    var.Scale = 0;
    if (var.DataType == 2) {
      // The client gives a 16-bit precision and an 8-bit scale.
      sb2 precision = 0;
      int8_t scale = 0;
      plain.OCIAttrGet(var.Handle, OCI_DTYPE_PARAM, &precision, nullptr, OCI_ATTR_PRECISION,
                       errorHandle_);
      plain.OCIAttrGet(var.Handle, OCI_DTYPE_PARAM, &scale, nullptr, OCI_ATTR_SCALE, errorHandle_);
      var.Precision = precision;
      var.Scale = scale;
    }
    ub2 size = var.DataSize;
    const TDbSQLType type = ColumnType(var.DataType, size, var.Precision, var.Scale);
    InitializeOracleVar(plain, *connection_, var, type, 0, size);
    // The client remembers the addresses of var.Data and var.Indicator and writes each fetched row
    // there, so the buffers must stay in place as long as rows are fetched.
    status = plain.OCIDefineByPos(statementHandle_, &var.Define, errorHandle_, static_cast<ub4>(i),
                                  var.Data, var.Length, var.TypeCode, &var.Indicator, nullptr,
                                  nullptr, OCI_DEFAULT);
    CheckOracleError(plain, errorHandle_, status, lcExecute, sql_);

    OraText *name = nullptr;
    ub4 nameLength = 0;
    plain.OCIAttrGet(var.Handle, OCI_DTYPE_PARAM, &name, &nameLength, OCI_ATTR_NAME, errorHandle_);
    auto column = std::make_unique<TDbColumnInfo>();
    column->ColumnLabel = CopyBufferToString(name, nameLength);
    column->AutoIncrement = false;
    column->Signed = true;
    column->Nullable = 1;
    column->ColumnType = type;
    column->Scale = var.Scale;
    column->Precision = type == stString || type == stUnicodeString ? var.DataSize : var.Precision;
    columnsInfo_.push_back(std::move(column));
  }
  TDbAbstractResultSet::Open();
}

bool TDbOracleResultSet::Next() {
  CheckClosed();
  // rowNo_ above lastRowNo_ marks the end of the rows, so further calls stop here without a client
  // call. With maxRows_ at 2, the third call finds rowNo_ at 2 and also stops; 0 means no limit.
  if (rowNo_ > lastRowNo_ || (maxRows_ > 0 && rowNo_ >= maxRows_))
    return false;
  const IDbOraclePlainDriver &plain = *plainDriver_;
  // The first call runs the query, which brings the first row.
  sword status =
      rowNo_ == 0
          ? plain.OCIStmtExecute(connection_->GetContextHandle(), statementHandle_, errorHandle_, 1,
                                 0, nullptr, nullptr, OCI_DEFAULT)
          : plain.OCIStmtFetch(statementHandle_, errorHandle_, 1, OCI_FETCH_NEXT, OCI_DEFAULT);
  if (status != OCI_SUCCESS && status != OCI_NO_DATA)
    CheckOracleError(plain, errorHandle_, status, lcOther, "FETCH ROW");
  if (status == OCI_SUCCESS) {
    lastRowNo_ = ++rowNo_;
    return true;
  }
  // Moving past the last row makes the getters refuse access. A query without rows goes from 0 and
  // 0 to rowNo_ 1 and lastRowNo_ 0; after three rows rowNo_ becomes 4.
  if (rowNo_ <= lastRowNo_)
    rowNo_ = lastRowNo_ + 1;
  return false;
}

void TDbOracleResultSet::Close() {
  FreeOracleVars(*plainDriver_, columns_);
  // The parameter buffers have to last until here, because the query run by the first Next reads
  // them.
  FreeOracleVars(*plainDriver_, params_);
  FreeOracleStatementHandles(*plainDriver_, statementHandle_, errorHandle_);
  TDbAbstractResultSet::Close();
}

// The GetAs methods start here, so each of their reads sets lastWasNull_ for WasNull. The index is
// used as it comes, so callers must pass a valid column.
TDbOracleVar *TDbOracleResultSet::GetColumnVar(int columnIndex) {
  CheckClosed();
  if (rowNo_ < 1 || rowNo_ > lastRowNo_)
    throw EDbSQLException(SRowDataIsNotAvailable);
  TDbOracleVar &var = (*columns_)[columnIndex];
  // The client sets a negative indicator for a null value. A column without a buffer reads as null
  // too, which lets the getters return their empty value for it.
  lastWasNull_ = var.Indicator < 0 || var.Buffer.empty();
  return lastWasNull_ ? nullptr : &var;
}

// Unlike GetColumnVar, this checks the column range itself and leaves lastWasNull_ as it was, so
// asking does not disturb WasNull.
bool TDbOracleResultSet::IsNull(int columnIndex) {
  CheckClosed();
  if (rowNo_ < 1 || rowNo_ > lastRowNo_)
    throw EDbSQLException(SRowDataIsNotAvailable);
  if (columnIndex < 1 || columnIndex > static_cast<int>(columnsInfo_.size()))
    throw EDbSQLException(runtime::Format(SColumnIsNotAccessable, columnIndex));
  const TDbOracleVar &var = (*columns_)[columnIndex];
  return var.Indicator < 0 || var.Buffer.empty();
}

namespace {
// The buffer is raw memory, so the value is copied out rather than read through a cast pointer,
// which could break the alignment and aliasing rules. The buffer must hold at least 4 bytes.
int32_t IntegerOf(const TDbOracleVar &var) {
  int32_t value;
  std::memcpy(&value, var.Data, sizeof value);
  return value;
}

double FloatOf(const TDbOracleVar &var) {
  double value;
  std::memcpy(&value, var.Data, sizeof value);
  return value;
}

// The bytes after a long value's 4-byte length, as many as it says.
std::string LongOf(const TDbOracleVar &var) {
  ub4 length;
  std::memcpy(&length, var.Data, sizeof length);
  // The stored length is capped to the room after the prefix, so a larger count cannot read past
  // the buffer. With a 104-byte buffer and a length of 500, 100 bytes are returned.
  length = std::min<ub4>(length, static_cast<ub4>(var.Length) - 4);
  return std::string(static_cast<const char *>(var.Data) + 4, length);
}
} // namespace

std::string TDbOracleResultSet::GetAsString(int columnIndex) {
  TDbOracleVar *var = GetColumnVar(columnIndex);
  if (!var)
    return "";
  switch (var->TypeCode) {
  case SQLT_INT:
    return std::to_string(IntegerOf(*var));
  case SQLT_FLT:
    return FloatToSqlText(FloatOf(*var));
  case SQLT_STR:
    return std::string(
        static_cast<const char *>(var->Data),
        strnlen(static_cast<const char *>(var->Data), static_cast<size_t>(var->Length)));
  case SQLT_TIMESTAMP:
    // GetAsDateTime decodes this type code directly and calls back into GetAsString only for other
    // codes, so the two cannot recurse without end.
    return DateTimeToSqlText(GetAsDateTime(columnIndex));
  case SQLT_LVC:
  case SQLT_LVB:
    return LongOf(*var);
  default:
    return "";
  }
}

int64_t TDbOracleResultSet::GetAsLong(int columnIndex) {
  TDbOracleVar *var = GetColumnVar(columnIndex);
  if (!var)
    return 0;
  switch (var->TypeCode) {
  case SQLT_INT:
    return IntegerOf(*var);
  case SQLT_FLT: {
    const int64_t value = TruncateFloat(FloatOf(*var));
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
      throw runtime::ERangeError();
    return value;
  }
  default:
    return TruncateFloat(SqlTextToFloatDef(GetAsString(columnIndex), 0));
  }
}

double TDbOracleResultSet::GetAsDouble(int columnIndex) {
  TDbOracleVar *var = GetColumnVar(columnIndex);
  if (!var)
    return 0;
  switch (var->TypeCode) {
  case SQLT_INT:
    return IntegerOf(*var);
  case SQLT_FLT:
    return FloatOf(*var);
  default:
    return static_cast<double>(SqlTextToFloatDef(GetAsString(columnIndex), 0));
  }
}

runtime::TDateTime TDbOracleResultSet::GetAsDateTime(int columnIndex) {
  TDbOracleVar *var = GetColumnVar(columnIndex);
  if (!var)
    return {};
  if (var->TypeCode != SQLT_TIMESTAMP)
    return SqlTextToDateTime(GetAsString(columnIndex));
  const IDbOraclePlainDriver &plain = *plainDriver_;
  // The buffer holds a pointer to the client's date-time descriptor, not the value itself, hence
  // the double indirection.
  auto *value = *static_cast<OCIDateTime **>(var->Data);
  double result = 0;
  // ColType decides which parts are read: a date takes only the date part, a time only the time
  // part on day zero, and a timestamp both. A part the client does not deliver stays at zero.
  if (var->ColType == stDate || var->ColType == stTimestamp) {
    sb2 year = 0;
    ub1 month = 0, day = 0;
    if (plain.OCIDateTimeGetDate(connection_->GetEnvironmentHandle(), errorHandle_, value, &year,
                                 &month, &day) == OCI_SUCCESS)
      result = runtime::EncodeDate(year, month, day).Value();
  }
  if (var->ColType == stTime || var->ColType == stTimestamp) {
    ub1 hour = 0, minute = 0, second = 0;
    ub4 fraction = 0;
    if (plain.OCIDateTimeGetTime(connection_->GetEnvironmentHandle(), errorHandle_, value, &hour,
                                 &minute, &second, &fraction) == OCI_SUCCESS) {
      // The fraction counts nanoseconds.
      const double time =
          runtime::EncodeTime(hour, minute, second, static_cast<int>(fraction / 1000000)).Value();
      // A date before day zero is negative, and its time of day counts away from zero in this
      // format. Day -2 at 06:00 is therefore -2.25; adding would give -1.75, which is a time on
      // day -1.
      result = result < 0 ? result - time : result + time;
    }
  }
  return runtime::TDateTime(result);
}

std::string TDbOracleResultSet::GetString(int columnIndex) {
  // As in the getters below, the conversion check comes before the value is read, so a request it
  // rejects never reaches the buffer.
  CheckColumnConversion(columnIndex, stString);
  return GetAsString(columnIndex);
}

bool TDbOracleResultSet::GetBoolean(int columnIndex) {
  CheckColumnConversion(columnIndex, stBoolean);
  return TextToBool(GetAsString(columnIndex));
}

int8_t TDbOracleResultSet::GetByte(int columnIndex) {
  CheckColumnConversion(columnIndex, stByte);
  return static_cast<int8_t>(GetAsLong(columnIndex));
}

int16_t TDbOracleResultSet::GetShort(int columnIndex) {
  CheckColumnConversion(columnIndex, stShort);
  return static_cast<int16_t>(GetAsLong(columnIndex));
}

int32_t TDbOracleResultSet::GetInt(int columnIndex) {
  CheckColumnConversion(columnIndex, stInteger);
  return static_cast<int32_t>(GetAsLong(columnIndex));
}

int64_t TDbOracleResultSet::GetLong(int columnIndex) {
  CheckColumnConversion(columnIndex, stLong);
  return GetAsLong(columnIndex);
}

float TDbOracleResultSet::GetFloat(int columnIndex) {
  CheckColumnConversion(columnIndex, stFloat);
  return static_cast<float>(GetAsDouble(columnIndex));
}

double TDbOracleResultSet::GetDouble(int columnIndex) {
  CheckColumnConversion(columnIndex, stDouble);
  return GetAsDouble(columnIndex);
}

Extended TDbOracleResultSet::GetBigDecimal(int columnIndex) {
  // The value passes through a double, so it carries no more digits than a double holds, about 15
  // to 17.
  CheckColumnConversion(columnIndex, stBigDecimal);
  return GetAsDouble(columnIndex);
}

TByteDynArray TDbOracleResultSet::GetBytes(int columnIndex) {
  CheckColumnConversion(columnIndex, stBytes);
  return StringToBytes(GetAsString(columnIndex));
}

runtime::TDateTime TDbOracleResultSet::GetDate(int columnIndex) {
  CheckColumnConversion(columnIndex, stDate);
  return runtime::DateOf(GetAsDateTime(columnIndex));
}

runtime::TDateTime TDbOracleResultSet::GetTime(int columnIndex) {
  CheckColumnConversion(columnIndex, stTime);
  return runtime::TimeOf(GetAsDateTime(columnIndex));
}

runtime::TDateTime TDbOracleResultSet::GetTimestamp(int columnIndex) {
  CheckColumnConversion(columnIndex, stTimestamp);
  return GetAsDateTime(columnIndex);
}

std::shared_ptr<IDbBlob> TDbOracleResultSet::GetBlob(int columnIndex) {
  CheckBlobColumn(columnIndex);
  // GetColumnVar is called for its row check and null test; GetAsString then looks the buffer up
  // again to read the bytes.
  if (!GetColumnVar(columnIndex))
    return std::make_shared<TDbAbstractBlob>();
  const std::string bytes = GetAsString(columnIndex);
  return std::make_shared<TDbAbstractBlob>(bytes.data(), static_cast<int>(bytes.size()));
}

// ---- the large object ----

TDbOracleBlob::TDbOracleBlob(std::shared_ptr<IDbOraclePlainDriver> plainDriver, TDbSQLType blobType,
                             OCILobLocator *locator,
                             std::shared_ptr<IDbOracleConnection> connection, const void *data,
                             int size)
    : TDbAbstractBlob(data, size), connection_(std::move(connection)), locator_(locator),
      plainDriver_(std::move(plainDriver)), blobType_(blobType) {}

TDbOracleBlob::~TDbOracleBlob() {
  if (temporary_)
    plainDriver_->OCILobFreeTemporary(connection_->GetContextHandle(),
                                      connection_->GetErrorHandle(), locator_);
}

void TDbOracleBlob::CreateBlob() {
  sword status = plainDriver_->OCILobCreateTemporary(
      connection_->GetContextHandle(), connection_->GetErrorHandle(), locator_, 0, 0,
      blobType_ == stBinaryStream ? OCI_TEMP_BLOB : OCI_TEMP_CLOB, false, TemporaryLobDuration);
  CheckOracleError(*plainDriver_, connection_->GetErrorHandle(), status, lcOther,
                   "Create Large Object");
  // Set only after the creation succeeded, so a failed one leaves the destructor nothing to free.
  temporary_ = true;
}

void TDbOracleBlob::ReadBlob() {
  // Content changed in memory must not be overwritten from the server, and a size of 0 or more
  // means the content is already held. A blob without a locator or with its own temporary LOB is
  // not read either.
  if (updated_ || !locator_ || size_ >= 0 || temporary_)
    return;
  const IDbOraclePlainDriver &plain = *plainDriver_;
  OCISvcCtx *context = connection_->GetContextHandle();
  OCIError *error = connection_->GetErrorHandle();
  CheckOracleError(plain, error, plain.OCILobOpen(context, error, locator_, OCI_LOB_READONLY),
                   lcOther, "Open Large Object");
  constexpr ub4 Piece = 1024;
  std::string content;
  ub4 amount;
  ub4 offset = 0;
  do {
    char buffer[Piece];
    amount = Piece;
    // LOB offsets count from 1, hence offset + 1. A binary LOB of 2500 bytes is read at 1, 1025
    // and 2049, and the last call returns 452 in amount, which is below Piece and ends the loop.
    sword status = plain.OCILobRead(context, error, locator_, &amount, offset + 1, buffer, Piece,
                                    nullptr, nullptr, 0, SQLCS_IMPLICIT);
    CheckOracleError(plain, error, status, lcOther, "Read Large Object");
    content.append(buffer, std::min(amount, Piece));
    offset += Piece;
  } while (amount >= Piece);
  CheckOracleError(plain, error, plain.OCILobClose(context, error, locator_), lcOther,
                   "Close Large Object");
  // The content is stored only after the read and the close succeeded, so an error leaves size_
  // negative and the blob still marked as unread.
  data_ = std::move(content);
  size_ = static_cast<int>(data_.size());
}

void TDbOracleBlob::WriteBlob() {
  const IDbOraclePlainDriver &plain = *plainDriver_;
  OCISvcCtx *context = connection_->GetContextHandle();
  OCIError *error = connection_->GetErrorHandle();
  CheckOracleError(plain, error, plain.OCILobOpen(context, error, locator_, OCI_LOB_READWRITE),
                   lcOther, "Open Large Object");
  sword status;
  // A negative size, meaning that no content was ever loaded, takes this branch as well, so
  // writing an unread blob empties the LOB.
  if (size_ <= 0) {
    status = plain.OCILobTrim(context, error, locator_, 0);
  } else {
    ub4 amount = static_cast<ub4>(size_);
    status = plain.OCILobWrite(context, error, locator_, &amount, 1, data_.data(), amount,
                               OCI_ONE_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT);
  }
  CheckOracleError(plain, error, status, lcOther, "Write Large Object");
  CheckOracleError(plain, error, plain.OCILobClose(context, error, locator_), lcOther,
                   "Close Large Object");
}

bool TDbOracleBlob::IsEmpty() const {
  // This accessor and the four below are const, yet Read may fill data_ and size_ first, so each
  // of them can call the server and throw its error.
  Read();
  return TDbAbstractBlob::IsEmpty();
}

int TDbOracleBlob::GetLength() const {
  Read();
  return TDbAbstractBlob::GetLength();
}

std::string TDbOracleBlob::GetString() const {
  Read();
  return TDbAbstractBlob::GetString();
}

TByteDynArray TDbOracleBlob::GetBytes() const {
  Read();
  return TDbAbstractBlob::GetBytes();
}

std::unique_ptr<runtime::TStream> TDbOracleBlob::GetStream() const {
  Read();
  return TDbAbstractBlob::GetStream();
}

std::shared_ptr<IDbBlob> TDbOracleBlob::Clone() const {
  // The content is not loaded for the copy: an unread blob passes its negative size on, and the
  // clone then reads the LOB itself when first asked.
  return std::make_shared<TDbOracleBlob>(plainDriver_, blobType_, locator_, connection_,
                                         data_.data(), size_);
}
} // namespace vekt::db::oracle
