#include "db/drivers/sqlite/result_set.h"

#include "db/core/driver_manager.h"
#include "db/core/messages.h"
#include "db/core/mysql_utils.h"
#include "db/core/utilities.h"
#include "db/drivers/sqlite/connection.h"
#include "db/drivers/sqlite/utils.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <cmath>

namespace vekt::db::sqlite {
using enum TDbSQLType;
using enum TDbLoggingCategory;

// "????-??-??*", split so that no "??-" trigraph is written.
constexpr const char *IsoDateShape = "????"
                                     "-??"
                                     "-??*";
constexpr const char *IsoTimeShape = "*??:??:??*";

int TDbSQLiteResultSetMetadata::IsNullable(int column) {
  return IsAutoIncrement(column) ? 1 : TDbAbstractResultSetMetadata::IsNullable(column);
}

TDbSQLiteResultSet::TDbSQLiteResultSet(std::shared_ptr<IDbSQLitePlainDriver> plainDriver,
                                       std::shared_ptr<IDbStatement> statement,
                                       const std::string &sql, ::sqlite *handle, sqlite_vm *vm,
                                       int columnCount, const char **names, const char **values)
    : TDbAbstractResultSet(statement, sql), plainDriver_(std::move(plainDriver)), handle_(handle),
      vm_(vm), columnCount_(columnCount), names_(names), values_(values) {
  std::shared_ptr<IDbDatabaseMetadata> metadata;
  if (statement && statement->GetConnection())
    metadata = statement->GetConnection()->GetMetadata();
  metadata_ = std::make_unique<TDbSQLiteResultSetMetadata>(metadata, sql, this);
}

TDbSQLiteResultSet::~TDbSQLiteResultSet() {
  try {
    TDbSQLiteResultSet::Close();
  } catch (const std::exception &error) {
    DriverManager()->LogError(lcOther, plainDriver_->GetProtocol(), error.what(), -1, sql_);
  }
}

void TDbSQLiteResultSet::Open() {
  if (resultSetConcurrency_ == rcUpdatable)
    throw EDbSQLException(SLiveQueryIsNotSupported);
  columnsInfo_.clear();
  for (int i = 0; i < columnCount_; ++i) {
    auto column = std::make_unique<TDbColumnInfo>();
    column->ColumnLabel = names_ && names_[i] ? names_[i] : "";
    column->ReadOnly = false;
    // The declared types follow the names, one per column, present or not.
    const char *declared = names_ ? names_[columnCount_ + i] : nullptr;
    TDbSQLiteColumnType type = ConvertSQLiteTypeToSQLType(declared ? declared : "");
    column->ColumnType = type.SQLType;
    column->ColumnDisplaySize = type.Precision;
    column->Precision = type.Precision;
    column->Scale = type.Decimals;
    column->AutoIncrement = false;
    column->Signed = true;
    column->Nullable = 1;
    columnsInfo_.push_back(std::move(column));
  }
  ReadRows();
  lastRowNo_ = 0;
  TDbAbstractResultSet::Open();
}

void TDbSQLiteResultSet::ReadRows() {
  // The library keeps a value only until the next step: every row is copied
  // now, so that a text's length is known before the rows are cached. The
  // declared size is no limit in SQLite, and a text cut to it would be lost.
  std::vector<size_t> longest(static_cast<size_t>(columnCount_), 0);
  while (values_) {
    for (int i = 0; i < columnCount_; ++i) {
      const char *value = values_[i];
      texts_.emplace_back(value ? value : "");
      nulls_.push_back(value == nullptr);
      longest[static_cast<size_t>(i)] =
          std::max(longest[static_cast<size_t>(i)], texts_.back().size());
    }
    ++fetchedRows_;
    values_ = nullptr;
    if (!vm_)
      break;
    int count = 0;
    const char **names = nullptr;
    int rc = plainDriver_->sqlite_step(vm_, &count, &values_, &names);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      // The step's own message comes with the release of its VM.
      char *error = nullptr;
      plainDriver_->sqlite_finalize(vm_, &error);
      vm_ = nullptr;
      values_ = nullptr;
      CheckSQLiteError(*plainDriver_, rc, error, lcOther, "FETCH");
    }
  }
  FreeHandle();
  for (int i = 0; i < columnCount_; ++i) {
    TDbColumnInfo &column = *columnsInfo_[static_cast<size_t>(i)];
    const int length = static_cast<int>(longest[static_cast<size_t>(i)]);
    if ((column.ColumnType == stString || column.ColumnType == stBytes) &&
        length > column.Precision) {
      column.Precision = length;
      column.ColumnDisplaySize = length;
    }
  }
  row_.resize(static_cast<size_t>(columnCount_));
}

bool TDbSQLiteResultSet::Next() {
  if (closed_ || (maxRows_ > 0 && rowNo_ >= maxRows_))
    return false;
  values_ = nullptr;
  if (rowNo_ >= lastRowNo_ && lastRowNo_ < fetchedRows_) {
    const size_t first = static_cast<size_t>(lastRowNo_) * static_cast<size_t>(columnCount_);
    for (size_t i = 0; i < row_.size(); ++i)
      row_[i] = nulls_[first + i] ? nullptr : texts_[first + i].c_str();
    values_ = row_.data();
    rowNo_ = ++lastRowNo_;
    return true;
  }
  if (rowNo_ <= lastRowNo_)
    rowNo_ = lastRowNo_ + 1;
  return false;
}

void TDbSQLiteResultSet::FreeHandle() {
  if (!vm_)
    return;
  sqlite_vm *vm = vm_;
  vm_ = nullptr;
  char *error = nullptr;
  int rc = plainDriver_->sqlite_finalize(vm, &error);
  CheckSQLiteError(*plainDriver_, rc, error, lcOther, "FINALIZE SQLite VM");
}

void TDbSQLiteResultSet::Close() {
  TDbAbstractResultSet::Close();
  values_ = nullptr;
  texts_.clear();
  nulls_.clear();
  fetchedRows_ = 0;
  FreeHandle();
}

const char *TDbSQLiteResultSet::Value(int columnIndex) {
  CheckClosed();
  if (lastRowNo_ == 0 || !values_)
    throw EDbSQLException(SRowDataIsNotAvailable);
  if (columnIndex < 1 || columnIndex > columnCount_)
    throw EDbSQLException(runtime::Format(SColumnIsNotAccessable, columnIndex));
  const char *value = values_[columnIndex - 1];
  lastWasNull_ = value == nullptr;
  return value;
}

bool TDbSQLiteResultSet::IsNull(int columnIndex) {
  return Value(columnIndex) == nullptr;
}

const char *TDbSQLiteResultSet::GetPChar(int columnIndex) {
  return Value(columnIndex);
}

std::string TDbSQLiteResultSet::GetString(int columnIndex) {
  const char *value = Value(columnIndex);
  return value ? value : "";
}

bool TDbSQLiteResultSet::GetBoolean(int columnIndex) {
  CheckColumnConversion(columnIndex, stBoolean);
  return TextToBool(GetString(columnIndex));
}

int64_t TDbSQLiteResultSet::ReadInteger(int columnIndex, bool wide) {
  const std::string text = GetString(columnIndex);
  int64_t wideValue = 0;
  int value = 0;
  if (wide ? runtime::TryStrToInt64(text, wideValue) : runtime::TryStrToInt(text, value))
    return wide ? wideValue : value;
  // SQLite keeps an infinity in a column of any type: no integer, and not
  // the 0 that a text of letters reads as.
  const Extended number = SqlTextToFloatDef(text, 0);
  if (!std::isfinite(number))
    throw EDbSQLException(
        runtime::Format(SNonFiniteIsNotAnInteger, columnIndex, std::string(NonFiniteName(number))));
  return 0;
}

int8_t TDbSQLiteResultSet::GetByte(int columnIndex) {
  CheckColumnConversion(columnIndex, stByte);
  return static_cast<int8_t>(ReadInteger(columnIndex, false));
}

int16_t TDbSQLiteResultSet::GetShort(int columnIndex) {
  CheckColumnConversion(columnIndex, stShort);
  return static_cast<int16_t>(ReadInteger(columnIndex, false));
}

int32_t TDbSQLiteResultSet::GetInt(int columnIndex) {
  CheckColumnConversion(columnIndex, stInteger);
  return static_cast<int32_t>(ReadInteger(columnIndex, false));
}

int64_t TDbSQLiteResultSet::GetLong(int columnIndex) {
  CheckColumnConversion(columnIndex, stLong);
  return ReadInteger(columnIndex, true);
}

float TDbSQLiteResultSet::GetFloat(int columnIndex) {
  CheckColumnConversion(columnIndex, stFloat);
  return static_cast<float>(SqlTextToFloatDef(GetString(columnIndex), 0));
}

double TDbSQLiteResultSet::GetDouble(int columnIndex) {
  CheckColumnConversion(columnIndex, stDouble);
  return static_cast<double>(SqlTextToFloatDef(GetString(columnIndex), 0));
}

Extended TDbSQLiteResultSet::GetBigDecimal(int columnIndex) {
  CheckColumnConversion(columnIndex, stBigDecimal);
  return SqlTextToFloatDef(GetString(columnIndex), 0);
}

TByteDynArray TDbSQLiteResultSet::GetBytes(int columnIndex) {
  CheckColumnConversion(columnIndex, stBytes);
  return StringToBytes(GetString(columnIndex));
}

runtime::TDateTime TDbSQLiteResultSet::ReadDateTime(int columnIndex, const char *isoShape) {
  const std::string text = GetString(columnIndex);
  return WildcardMatch(isoShape, text) ? SqlTextToDateTime(text) : CompactTimestampToDateTime(text);
}

bool TDbSQLiteResultSet::HoldsADay(int columnIndex) {
  const char *text = Value(columnIndex);
  return text && DateTextHasDay(text);
}

runtime::TDateTime TDbSQLiteResultSet::GetDate(int columnIndex) {
  CheckColumnConversion(columnIndex, stDate);
  const double value = ReadDateTime(columnIndex, IsoDateShape).Value();
  lastWasNull_ = value == 0 && !HoldsADay(columnIndex);
  return runtime::TDateTime(std::trunc(value));
}

runtime::TDateTime TDbSQLiteResultSet::GetTime(int columnIndex) {
  CheckColumnConversion(columnIndex, stTime);
  return runtime::TDateTime(TimeOfDayPart(ReadDateTime(columnIndex, IsoTimeShape).Value()));
}

runtime::TDateTime TDbSQLiteResultSet::GetTimestamp(int columnIndex) {
  CheckColumnConversion(columnIndex, stTimestamp);
  const runtime::TDateTime value = ReadDateTime(columnIndex, IsoDateShape);
  lastWasNull_ = value.Value() == 0 && !HoldsADay(columnIndex);
  return value;
}

int32_t TDbSQLiteResultSet::GetMicroseconds(int columnIndex) {
  CheckColumnConversion(columnIndex, stTimestamp);
  const char *text = Value(columnIndex);
  return text ? SqlTextMicroseconds(text) : 0;
}

std::unique_ptr<runtime::TStream> TDbSQLiteResultSet::GetAsciiStream(int columnIndex) {
  CheckColumnConversion(columnIndex, stAsciiStream);
  const std::string text = GetString(columnIndex);
  if (lastWasNull_)
    return nullptr;
  auto stream = std::make_unique<runtime::TMemoryStream>();
  stream->WriteBuffer(text.data(), text.size());
  stream->SetPosition(0);
  return stream;
}

std::unique_ptr<runtime::TStream> TDbSQLiteResultSet::GetUnicodeStream(int columnIndex) {
  CheckColumnConversion(columnIndex, stUnicodeStream);
  return nullptr;
}

std::unique_ptr<runtime::TStream> TDbSQLiteResultSet::GetBinaryStream(int columnIndex) {
  CheckColumnConversion(columnIndex, stBinaryStream);
  const std::string text = GetString(columnIndex);
  if (lastWasNull_)
    return nullptr;
  const std::string bytes = DecodeSQLiteString(text);
  auto stream = std::make_unique<runtime::TMemoryStream>();
  stream->WriteBuffer(bytes.data(), bytes.size());
  stream->SetPosition(0);
  return stream;
}

std::shared_ptr<IDbBlob> TDbSQLiteResultSet::GetBlob(int columnIndex) {
  CheckBlobColumn(columnIndex);
  const std::string text = GetString(columnIndex);
  if (lastWasNull_)
    return std::make_shared<TDbAbstractBlob>();
  const std::string value =
      columnsInfo_[static_cast<size_t>(columnIndex - 1)]->ColumnType == stBinaryStream
          ? DecodeSQLiteString(text)
          : text;
  return std::make_shared<TDbAbstractBlob>(value.data(), static_cast<int>(value.size()));
}

// ---- the resolver ----

TDbSQLiteCachedResolver::TDbSQLiteCachedResolver(const std::shared_ptr<IDbStatement> &statement,
                                                 std::shared_ptr<IDbResultSetMetadata> metadata)
    : TDbGenericCachedResolver(statement, std::move(metadata)),
      autoColumnIndex_(FirstIntegerAutoIncrementColumn()) {}

void TDbSQLiteCachedResolver::PostUpdates(const std::shared_ptr<IDbCachedResultSet> &sender,
                                          TDbRowUpdateType updateType,
                                          TDbRowAccessor &oldRowAccessor,
                                          TDbRowAccessor &newRowAccessor) {
  TDbGenericCachedResolver::PostUpdates(sender, updateType, oldRowAccessor, newRowAccessor);
  if (updateType != TDbRowUpdateType::utInserted || autoColumnIndex_ == 0 ||
      !newRowAccessor.IsNull(autoColumnIndex_))
    return;
  // The library keeps the row id of the insert: reading it runs nothing
  // that could fail once the row is written. It comes in 32 bits, all that
  // the column's integer type keeps. An insert a trigger skipped wrote no
  // row: the id kept is an earlier insert's, and the key stays unknown.
  auto &sqlite = dynamic_cast<IDbSQLiteConnection &>(*connection_);
  if (sqlite.GetPlainDriver()->sqlite_changes(sqlite.GetConnectionHandle()) == 0)
    return;
  newRowAccessor.SetLong(autoColumnIndex_, sqlite.GetPlainDriver()->sqlite_last_insert_rowid(
                                               sqlite.GetConnectionHandle()));
}
} // namespace vekt::db::sqlite
