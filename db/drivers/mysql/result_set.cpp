#include "db/drivers/mysql/result_set.h"

#include "db/core/cached_result_set.h"
#include "db/core/connection.h"
#include "db/core/messages.h"
#include "db/core/mysql_utils.h"
#include "db/core/row_accessor.h"
#include "db/core/utilities.h"
#include "db/drivers/mysql/connection.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/text.h"

#include <climits>
#include <cmath>

namespace vekt::db::mysql {
using enum TDbSQLType;

namespace {
constexpr unsigned NotNullFlag = 0x1;
constexpr unsigned AutoIncrementFlag = 0x200;
constexpr unsigned TimestampFlag = 0x400; // counted as auto-increment too
// "????-??-??*", split so that no "??-" trigraph is written.
constexpr const char *IsoDateShape = "????"
                                     "-??"
                                     "-??*";
constexpr const char *TimeShape = "*??:??:??*";

int ClampedInt(unsigned long value) {
  return value > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}
} // namespace

int TDbMySQLResultSetMetadata::IsNullable(int column) {
  if (IsAutoIncrement(column))
    return 1;
  return TDbAbstractResultSetMetadata::IsNullable(column);
}

TDbSQLType TDbMySQLResultSetMetadata::GetColumnType(int column) {
  // The catalog is asked on this connection, which a result still being
  // read keeps busy ("Commands out of sync").
  const auto *rows = dynamic_cast<const TDbMySQLResultSet *>(resultSet_);
  if (!loaded_ && !(rows && rows->HoldsConnection()))
    LoadColumns();
  return TDbAbstractResultSetMetadata::GetColumnType(column);
}

static std::shared_ptr<IDbDatabaseMetadata>
CatalogOf(const std::shared_ptr<IDbStatement> &statement) {
  return statement->GetConnection()->GetMetadata();
}

TDbMySQLResultSet::TDbMySQLResultSet(std::shared_ptr<IDbMySQLPlainDriver> plainDriver,
                                     std::shared_ptr<IDbStatement> statement,
                                     const std::string &sql, PMYSQL handle, bool useResult)
    : TDbAbstractResultSet(
          statement, sql,
          std::make_unique<TDbMySQLResultSetMetadata>(CatalogOf(statement), sql, this)),
      plainDriver_(std::move(plainDriver)), handle_(handle), useResult_(useResult) {
  resultSetConcurrency_ = rcReadOnly;
  TDbMySQLResultSet::Open();
}

TDbMySQLResultSet::~TDbMySQLResultSet() {
  TDbMySQLResultSet::Close();
}

void TDbMySQLResultSet::Open() {
  if (resultSetConcurrency_ == rcUpdatable)
    throw EDbSQLException(SLiveQueryIsNotSupported);
  if (useResult_) {
    queryHandle_ = plainDriver_->UseResult(handle_);
    lastRowNo_ = 0; // known once every row is read
  } else {
    queryHandle_ = plainDriver_->StoreResult(handle_);
    lastRowNo_ = 0;
    if (queryHandle_) {
      const uint64_t rows = plainDriver_->GetRowCount(queryHandle_);
      if (rows > static_cast<uint64_t>(INT_MAX)) {
        Close();
        throw runtime::ERangeError();
      }
      lastRowNo_ = static_cast<int>(rows);
    }
  }
  if (!queryHandle_)
    throw EDbSQLException(SCanNotRetrieveResultsetData);

  columnsInfo_.clear();
  const unsigned count = plainDriver_->GetFieldCount(queryHandle_);
  for (unsigned i = 0; i < count; ++i) {
    plainDriver_->SeekField(queryHandle_, i);
    PMYSQL_FIELD field = plainDriver_->FetchField(queryHandle_);
    if (!field)
      break;
    const unsigned flags = plainDriver_->GetFieldFlags(field);
    auto column = std::make_unique<TDbColumnInfo>();
    column->ColumnLabel = plainDriver_->GetFieldName(field);
    const char *table = plainDriver_->GetFieldTable(field);
    column->TableName = table ? table : "";
    column->ReadOnly = !table;
    column->ColumnType = MySQLFieldToSQLType(*plainDriver_, field, flags);
    const unsigned long length = plainDriver_->GetFieldLength(field);
    column->ColumnDisplaySize = ClampedInt(length);
    column->Precision = ClampedInt(std::max(plainDriver_->GetFieldMaxLength(field), length));
    column->Scale = plainDriver_->GetFieldDecimals(field);
    column->AutoIncrement = (flags & (AutoIncrementFlag | TimestampFlag)) != 0;
    column->Signed = (flags & kMySQLUnsignedFlag) == 0;
    column->Nullable = (flags & NotNullFlag) ? 0 : 1;
    columnsInfo_.push_back(std::move(column));
  }
  TDbAbstractResultSet::Open();
}

void TDbMySQLResultSet::Close() {
  if (queryHandle_)
    plainDriver_->FreeResult(queryHandle_);
  queryHandle_ = nullptr;
  rowHandle_ = nullptr;
  TDbAbstractResultSet::Close();
}

bool TDbMySQLResultSet::Next() {
  CheckClosed();
  if (maxRows_ > 0 && rowNo_ >= maxRows_)
    return false;
  rowHandle_ = plainDriver_->FetchRow(queryHandle_);
  if (!rowHandle_) {
    rowsExhausted_ = true;
    if (lastRowNo_ >= rowNo_)
      rowNo_ = lastRowNo_ + 1;
    return false;
  }
  ++rowNo_;
  if (lastRowNo_ < rowNo_)
    lastRowNo_ = rowNo_;
  return true;
}

bool TDbMySQLResultSet::MoveAbsolute(int row) {
  CheckClosed();
  if (maxRows_ > 0 && row > maxRows_)
    return false;
  if (useResult_)
    RaiseForwardOnly();
  if (row < 0)
    row = std::max(lastRowNo_ + row + 1, 0);
  if (row > lastRowNo_ + 1)
    return rowHandle_ != nullptr;
  rowNo_ = row;
  rowHandle_ = nullptr;
  if (row >= 1 && row <= lastRowNo_) {
    plainDriver_->SeekData(queryHandle_, static_cast<uint64_t>(row - 1));
    rowHandle_ = plainDriver_->FetchRow(queryHandle_);
  }
  return rowHandle_ != nullptr;
}

const char *TDbMySQLResultSet::Field(int columnIndex, unsigned long *length) {
  if (closed_ || !rowHandle_)
    throw EDbSQLException(SRowDataIsNotAvailable);
  if (columnIndex < 1 || columnIndex > static_cast<int>(columnsInfo_.size()))
    throw EDbSQLException(runtime::Format(SColumnIsNotAccessable, columnIndex));
  const auto column = static_cast<unsigned>(columnIndex - 1);
  const char *text = plainDriver_->GetFieldData(rowHandle_, column);
  lastWasNull_ = !text;
  if (length)
    *length = text ? plainDriver_->FetchLengths(queryHandle_)[column] : 0;
  return text;
}

bool TDbMySQLResultSet::IsNull(int columnIndex) {
  const char *text = Field(columnIndex);
  if (!text)
    return true;
  const TDbSQLType type = GetMetadata()->GetColumnType(columnIndex);
  return (type == stDate || type == stTimestamp) && SqlTextToDateTime(text).Value() == 0 &&
         CompactTimestampToDateTime(text).Value() == 0 && !DateTextHasDay(text);
}

const char *TDbMySQLResultSet::GetPChar(int columnIndex) {
  return Field(columnIndex);
}

std::string TDbMySQLResultSet::GetString(int columnIndex) {
  CheckColumnConversion(columnIndex, stString);
  unsigned long length;
  const char *text = Field(columnIndex, &length);
  return text ? std::string(text, length) : std::string();
}

bool TDbMySQLResultSet::GetBoolean(int columnIndex) {
  CheckColumnConversion(columnIndex, stBoolean);
  const char *text = Field(columnIndex);
  return text && TextToBool(text);
}

int8_t TDbMySQLResultSet::GetByte(int columnIndex) {
  CheckColumnConversion(columnIndex, stByte);
  const char *text = Field(columnIndex);
  return static_cast<int8_t>(text ? runtime::StrToIntDef(text, 0) : 0);
}

int16_t TDbMySQLResultSet::GetShort(int columnIndex) {
  CheckColumnConversion(columnIndex, stShort);
  const char *text = Field(columnIndex);
  return static_cast<int16_t>(text ? runtime::StrToIntDef(text, 0) : 0);
}

int32_t TDbMySQLResultSet::GetInt(int columnIndex) {
  CheckColumnConversion(columnIndex, stInteger);
  const char *text = Field(columnIndex);
  return text ? runtime::StrToIntDef(text, 0) : 0;
}

int64_t TDbMySQLResultSet::GetLong(int columnIndex) {
  CheckColumnConversion(columnIndex, stLong);
  const char *text = Field(columnIndex);
  return text ? runtime::StrToInt64Def(text, 0) : 0;
}

float TDbMySQLResultSet::GetFloat(int columnIndex) {
  CheckColumnConversion(columnIndex, stFloat);
  const char *text = Field(columnIndex);
  return static_cast<float>(text ? SqlTextToFloatDef(text, 0) : 0);
}

double TDbMySQLResultSet::GetDouble(int columnIndex) {
  CheckColumnConversion(columnIndex, stDouble);
  const char *text = Field(columnIndex);
  return static_cast<double>(text ? SqlTextToFloatDef(text, 0) : 0);
}

Extended TDbMySQLResultSet::GetBigDecimal(int columnIndex) {
  CheckColumnConversion(columnIndex, stBigDecimal);
  const char *text = Field(columnIndex);
  return text ? SqlTextToFloatDef(text, 0) : 0;
}

TByteDynArray TDbMySQLResultSet::GetBytes(int columnIndex) {
  CheckColumnConversion(columnIndex, stBytes);
  return StringToBytes(GetString(columnIndex));
}

runtime::TDateTime TDbMySQLResultSet::ReadDateTime(int columnIndex, const char *isoShape) {
  const char *text = Field(columnIndex);
  if (!text)
    return {};
  return WildcardMatch(isoShape, text) ? SqlTextToDateTime(text) : CompactTimestampToDateTime(text);
}

runtime::TDateTime TDbMySQLResultSet::GetDate(int columnIndex) {
  CheckColumnConversion(columnIndex, stDate);
  const char *text = Field(columnIndex);
  // MySQL's zero date stands for "no date".
  if (text && std::string_view(text).starts_with("0000-00-00"))
    lastWasNull_ = true;
  if (lastWasNull_)
    return {};
  const double value = std::trunc(ReadDateTime(columnIndex, IsoDateShape).Value());
  lastWasNull_ = value == 0 && !DateTextHasDay(text);
  return runtime::TDateTime(value);
}

// A TIME column holds a duration ("-01:00:00", "838:59:59"): true for one
// that is no time of a day. 24:00:00, the end of a day, is one.
static bool IsDurationOutsideADay(std::string_view text) {
  if (text.starts_with('-'))
    return true;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos ||
      text.find_first_not_of("0123456789") != colon) // a date, or no time at all
    return false;
  const int hours = runtime::StrToIntDef(text.substr(0, colon), 0);
  return hours > 24 ||
         (hours == 24 && text.find_first_not_of("0:.", colon) != std::string_view::npos);
}

runtime::TDateTime TDbMySQLResultSet::GetTime(int columnIndex) {
  CheckColumnConversion(columnIndex, stTime);
  const char *text = Field(columnIndex);
  if (text && std::string_view(text).starts_with("00:00:00"))
    lastWasNull_ = true;
  if (lastWasNull_)
    return {};
  // A time of day cannot hold such a duration, and its digits read as none
  // (midnight): refused rather than read as another time.
  if (IsDurationOutsideADay(text))
    throw EDbSQLException(runtime::Format(STimeOutsideADay, columnIndex, std::string(text)));
  return runtime::TDateTime(TimeOfDayPart(ReadDateTime(columnIndex, TimeShape).Value()));
}

runtime::TDateTime TDbMySQLResultSet::GetTimestamp(int columnIndex) {
  CheckColumnConversion(columnIndex, stTimestamp);
  const char *text = Field(columnIndex);
  const runtime::TDateTime value = ReadDateTime(columnIndex, IsoDateShape);
  if (value.Value() == 0 && !(text && DateTextHasDay(text)))
    lastWasNull_ = true;
  return value;
}

int32_t TDbMySQLResultSet::GetMicroseconds(int columnIndex) {
  CheckColumnConversion(columnIndex, stTimestamp);
  const char *text = Field(columnIndex);
  return text ? SqlTextMicroseconds(text) : 0;
}

std::unique_ptr<runtime::TStream> TDbMySQLResultSet::GetAsciiStream(int columnIndex) {
  CheckColumnConversion(columnIndex, stAsciiStream);
  return std::make_unique<runtime::TMemoryStream>(GetString(columnIndex));
}

std::unique_ptr<runtime::TStream> TDbMySQLResultSet::GetUnicodeStream(int) {
  return nullptr;
}

std::unique_ptr<runtime::TStream> TDbMySQLResultSet::GetBinaryStream(int columnIndex) {
  CheckColumnConversion(columnIndex, stBinaryStream);
  return std::make_unique<runtime::TMemoryStream>(GetString(columnIndex));
}

std::shared_ptr<IDbBlob> TDbMySQLResultSet::GetBlob(int columnIndex) {
  CheckBlobColumn(columnIndex);
  const std::string value = GetString(columnIndex);
  if (lastWasNull_)
    return std::make_shared<TDbAbstractBlob>();
  return std::make_shared<TDbAbstractBlob>(value.data(), static_cast<int>(value.size()));
}

TDbMySQLCachedResolver::TDbMySQLCachedResolver(const std::shared_ptr<IDbStatement> &statement,
                                               std::shared_ptr<IDbResultSetMetadata> metadata)
    : TDbGenericCachedResolver(statement, std::move(metadata)) {}

std::string TDbMySQLCachedResolver::ColumnAsRead(const std::string &quotedName, TDbRowAccessor &row,
                                                 int columnIndex) {
  const TDbSQLType type = metadata_->GetColumnType(columnIndex);
  bool isNull;
  if ((type != stString && type != stUnicodeString) ||
      row.GetString(columnIndex, isNull).find('?') == std::string::npos)
    return "";
  // The server sends "?" for each letter the character set of results
  // cannot carry: latin1 no letter past its own, utf8mb3 no emoji.
  if (!lossyCharacterSet_) {
    std::string name;
    ForEachRow(*connection_, "SELECT @@character_set_results",
               [&](IDbResultSet &rows) { name = runtime::LowerCase(rows.GetString(1)); });
    const bool whole = name.empty() || name == "binary" || name == "utf8mb4" ||
                       name.starts_with("utf16") || name == "utf32";
    lossyCharacterSet_ = whole ? "" : name;
  }
  return lossyCharacterSet_->empty()
             ? ""
             : "CONVERT(" + quotedName + " USING " + *lossyCharacterSet_ + ")";
}

void TDbMySQLCachedResolver::PostUpdates(const std::shared_ptr<IDbCachedResultSet> &sender,
                                         TDbRowUpdateType updateType,
                                         TDbRowAccessor &oldRowAccessor,
                                         TDbRowAccessor &newRowAccessor) {
  // Looked up on the first change, not when the rows are opened: the column
  // details come from the catalog, which a result still being read would
  // keep the connection from answering. Before the change: nothing may run
  // between the insert and the reading of its key.
  if (autoColumnIndex_ < 0)
    autoColumnIndex_ = FirstIntegerAutoIncrementColumn();
  TDbGenericCachedResolver::PostUpdates(sender, updateType, oldRowAccessor, newRowAccessor);
  if (updateType != TDbRowUpdateType::utInserted || autoColumnIndex_ == 0 ||
      !oldRowAccessor.IsNull(autoColumnIndex_))
    return;
  // The key came with the server's answer to the insert, on the handle the
  // connection has now: reading it sends nothing that could fail once the
  // row is written.
  auto &mysql = dynamic_cast<IDbMySQLConnection &>(*connection_);
  if (const uint64_t key = mysql.GetPlainDriver()->GetInsertId(mysql.GetConnectionHandle()))
    newRowAccessor.SetLong(autoColumnIndex_, static_cast<int64_t>(key));
}
} // namespace vekt::db::mysql
