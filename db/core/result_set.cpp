/*
 * Supplies the in-memory blob and the base result set that other result sets build on. The blob
 * keeps its content as a byte string with a separate size, so a cleared value differs from an
 * empty one. The result set copies its settings from a statement, checks that it is open and that
 * columns are in range and convertible, and answers with neutral values, null or an exception
 * where an override is expected to do the work. By-name calls resolve the label to an index and go
 * to the by-index call; GetValue and UpdateValue pass variants through the typed getters and
 * setters. CompareRows builds on GetValue and the cursor to order two rows.
 */
#include "db/core/result_set.h"

#include "db/core/connection.h"
#include "db/core/messages.h"
#include "db/core/utilities.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <climits>
#include <utility>

namespace vekt::db {
using enum TDbSQLType;

std::string TDbColumnInfo::GetColumnTypeName() const {
  return SQLTypeName(ColumnType);
}

// Appends to the destination without clearing it first, so a list that already holds columns keeps
// them in front. The entries are separate objects: changing a copy leaves the source's column as
// it was.
void CopyColumnInfoList(const TDbColumnInfoList &source, TDbColumnInfoList &destination) {
  for (const auto &column : source) {
    auto copy = std::make_unique<TDbColumnInfo>(*column);
    // Default values do not travel with the copy; whoever needs them in the new list has to fill
    // them in again.
    copy->DefaultValue.clear();
    destination.push_back(std::move(copy));
  }
}

// A null stream is accepted and reads nothing, leaving the members at their initial values.
TDbAbstractBlob::TDbAbstractBlob(runtime::TStream *stream) {
  if (stream)
    ReadStream(*stream);
}

// The size is kept as given even when no bytes are copied: 0 makes an empty blob and -1 one in the
// cleared state. The data pointer is touched only for a size above 0, so it may be null otherwise.
TDbAbstractBlob::TDbAbstractBlob(const void *data, int size) : size_(size) {
  if (size > 0)
    data_.assign(static_cast<const char *>(data), static_cast<size_t>(size));
}

// Replaces the content with the whole stream, wherever its position was, and leaves updated_
// alone: the constructor does not mark a change by loading, while SetStream sets the flag itself.
void TDbAbstractBlob::ReadStream(runtime::TStream &stream) {
  const int64_t size = stream.Size();
  // The size is held in an int, so a longer stream is refused before anything is allocated or
  // overwritten.
  if (size > INT_MAX)
    throw runtime::ERangeError();
  data_.assign(static_cast<size_t>(size), '\0');
  size_ = static_cast<int>(size);
  if (size > 0) {
    // Rewinding comes first because the read asks for the full size; from a position in the middle
    // there would be too few bytes left.
    stream.SetPosition(0);
    stream.ReadBuffer(data_.data(), size);
  }
}

std::string TDbAbstractBlob::GetString() const {
  return size_ > 0 ? data_ : std::string();
}

// The length is checked before any member changes, so a value that is too long leaves the old
// content and updated_ as they were. An empty string gives size 0, which is not the -1 that Clear
// sets.
void TDbAbstractBlob::SetString(const std::string &value) {
  if (value.size() > INT_MAX)
    throw runtime::ERangeError();
  data_ = value;
  size_ = static_cast<int>(value.size());
  updated_ = true;
}

// The stored bytes are taken as code page 1252, one byte for each character; this and
// SetUnicodeString have to agree on the code page for text to survive a round trip.
std::u16string TDbAbstractBlob::GetUnicodeString() const {
  return runtime::Cp1252ToUtf16(GetString());
}

// The size that results counts code page 1252 bytes, not UTF-16 units: "é" takes one byte here,
// though it would take two in UTF-8.
void TDbAbstractBlob::SetUnicodeString(const std::u16string &value) {
  SetString(runtime::Utf16ToCp1252(value));
}

TByteDynArray TDbAbstractBlob::GetBytes() const {
  return IsEmpty() ? TByteDynArray() : StringToBytes(GetString());
}

// An empty array clears the blob, giving size -1, whereas SetString with an empty string gives
// size 0. Callers that need an empty but present value have to use SetString.
void TDbAbstractBlob::SetBytes(const TByteDynArray &value) {
  if (value.empty())
    Clear();
  else
    SetString(BytesToString(value));
  updated_ = true;
}

// The stream works on its own copy, so writing to it does not change the blob; SetStream brings
// changes back. A cleared blob gives a stream of no bytes, not a null pointer.
std::unique_ptr<runtime::TStream> TDbAbstractBlob::GetStream() const {
  return std::make_unique<runtime::TMemoryStream>(GetString());
}

// Clearing first means that a null stream leaves the blob cleared, and that a stream refused for
// its length does so too: the old content is gone by the time ReadStream throws.
void TDbAbstractBlob::SetStream(runtime::TStream *value) {
  Clear();
  if (value)
    ReadStream(*value);
  updated_ = true;
}

// Size -1 sets a cleared blob apart from one that holds zero bytes, whose size is 0. Clearing
// counts as a change, so updated_ is set.
void TDbAbstractBlob::Clear() {
  data_.clear();
  size_ = -1;
  updated_ = true;
}

// Passing size_ on unchanged keeps the cleared state: a blob of size -1 gives a copy of size -1,
// without reading the data pointer. The bytes are duplicated, and updated_ is not carried over.
std::shared_ptr<IDbBlob> TDbAbstractBlob::Clone() const {
  return std::make_shared<TDbAbstractBlob>(data_.data(), size_);
}

// The statement may be null. Its settings are copied once here, so changing them on the statement
// later does not reach a result set that is already open.
TDbAbstractResultSet::TDbAbstractResultSet(std::shared_ptr<IDbStatement> statement,
                                           const std::string &sql,
                                           std::unique_ptr<TDbAbstractResultSetMetadata> metadata)
    : metadata_(std::move(metadata)), statement_(std::move(statement)), sql_(sql) {
  if (statement_) {
    fetchDirection_ = statement_->GetFetchDirection();
    fetchSize_ = statement_->GetFetchSize();
    resultSetType_ = static_cast<uint8_t>(statement_->GetResultSetType());
    resultSetConcurrency_ = static_cast<uint8_t>(statement_->GetResultSetConcurrency());
    postOption_ = statement_->GetPostOption();
    locateOption_ = statement_->GetLocateOption();
    maxRows_ = statement_->GetMaxRows();
  }
  // Metadata handed in by the caller is used as it is. Otherwise one is built from the SQL text,
  // with a null catalog when there is no statement or no connection.
  if (!metadata_) {
    std::shared_ptr<IDbDatabaseMetadata> catalog;
    if (statement_)
      if (std::shared_ptr<IDbConnection> connection = statement_->GetConnection())
        catalog = connection->GetMetadata();
    // The metadata receives a pointer to an object still under construction. Its constructor may
    // keep the pointer, but virtual calls through it would not yet reach the overrides of a
    // derived class.
    metadata_ = std::make_unique<TDbAbstractResultSetMetadata>(catalog, sql, this);
  }
}

// Drops the column list and both statement references, which may release the statement if nothing
// else holds it. The metadata object stays, so pointers from GetMetadata remain valid. Calling it
// again changes nothing more.
void TDbAbstractResultSet::Close() {
  lastWasNull_ = true;
  rowNo_ = 0;
  lastRowNo_ = 0;
  closed_ = true;
  columnsInfo_.clear();
  statement_.reset();
  ownerStatement_.reset();
}

// Moves the reference from statement_ to ownerStatement_ and leaves statement_ null. A second call
// does nothing, because the test keeps it from overwriting ownerStatement_ with null.
void TDbAbstractResultSet::LetStatementOwn() {
  if (statement_)
    ownerStatement_ = std::exchange(statement_, nullptr);
}

void TDbAbstractResultSet::CheckClosed() const {
  if (closed_)
    throw EDbSQLException(SOperationIsNotAllowedClosed);
}

// Never returns: it picks the most fitting error. Closed is tested first because Close empties the
// column list, and any index would then be reported as out of range. Columns count from 1: of
// three columns, index 3 reads entry 2 of the list, while 0 and 4 are refused.
void TDbAbstractResultSet::RaiseColumnConversion(int columnIndex, TDbSQLType resultType) const {
  CheckClosed();
  if (columnIndex < 1 || columnIndex > static_cast<int>(columnsInfo_.size()))
    throw EDbSQLException(runtime::Format(SColumnIsNotAccessable, columnIndex));
  const TDbSQLType columnType = columnsInfo_[columnIndex - 1]->ColumnType;
  throw EDbSQLException(runtime::Format(SConvertionIsNotPossible, columnIndex,
                                        SQLTypeName(columnType), SQLTypeName(resultType)));
}

// Unlike the typed getters, which check conversion to one type, this accepts exactly the three
// stream types. The range test has to come before the list is indexed.
void TDbAbstractResultSet::CheckBlobColumn(int columnIndex) const {
  CheckClosed();
  if (columnIndex < 1 || columnIndex > static_cast<int>(columnsInfo_.size()))
    throw EDbSQLException(runtime::Format(SColumnIsNotAccessable, columnIndex));
  const TDbSQLType columnType = columnsInfo_[columnIndex - 1]->ColumnType;
  if (columnType != stAsciiStream && columnType != stUnicodeStream && columnType != stBinaryStream)
    throw EDbSQLException(
        runtime::Format(SCanNotAccessBlobRecord, columnIndex, SQLTypeName(columnType)));
}

// Turns the 0 that FindColumn returns for an unknown label into an exception, so the by-name
// methods never pass 0 on as an index.
int TDbAbstractResultSet::GetColumnIndex(const std::string &columnName) {
  const int index = FindColumn(columnName);
  if (index == 0)
    throw EDbSQLException(runtime::Format(SColumnWasNotFound, columnName));
  return index;
}

void TDbAbstractResultSet::RaiseUnsupported() {
  throw EDbSQLException(SUnsupportedOperation);
}
void TDbAbstractResultSet::RaiseForwardOnly() {
  throw EDbSQLException(SOperationIsNotAllowedForwardOnly);
}
void TDbAbstractResultSet::RaiseReadOnly() {
  throw EDbSQLException(SOperationIsNotAllowedReadOnly);
}

// The base holds no row data, so every column reads as null until a derived class overrides this.
// The stream getters depend on it: with this version they return no stream.
bool TDbAbstractResultSet::IsNull(int) {
  return true;
}

// The pointer leads into temporaryBuffer_, which GetStringView shares. The next call of either
// method on this result set overwrites it, so copy the text before reading another column.
const char *TDbAbstractResultSet::GetPChar(int columnIndex) {
  temporaryBuffer_ = GetString(columnIndex);
  return temporaryBuffer_.c_str();
}

// The view has the same short life as the pointer from GetPChar. It carries its length, so text
// with embedded zero bytes stays whole.
std::string_view TDbAbstractResultSet::GetStringView(int columnIndex) {
  temporaryBuffer_ = GetString(columnIndex);
  return temporaryBuffer_;
}

// The typed getters from here to GetMicroseconds check the column and then, GetUnicodeString
// apart, return a neutral value. An override that reads real data should keep the check, which is
// what reports a bad column.
std::string TDbAbstractResultSet::GetString(int columnIndex) {
  CheckColumnConversion(columnIndex, stString);
  return "";
}
// The column is checked twice, here against stUnicodeString and again in GetString against
// stString, so it has to be convertible to both.
std::u16string TDbAbstractResultSet::GetUnicodeString(int columnIndex) {
  CheckColumnConversion(columnIndex, stUnicodeString);
  // A driver's text, widened: a wide field over a text column reads it.
  return runtime::Cp1252ToUtf16(GetString(columnIndex));
}
bool TDbAbstractResultSet::GetBoolean(int columnIndex) {
  CheckColumnConversion(columnIndex, stBoolean);
  return false;
}
int8_t TDbAbstractResultSet::GetByte(int columnIndex) {
  CheckColumnConversion(columnIndex, stByte);
  return 0;
}
int16_t TDbAbstractResultSet::GetShort(int columnIndex) {
  CheckColumnConversion(columnIndex, stShort);
  return 0;
}
int32_t TDbAbstractResultSet::GetInt(int columnIndex) {
  CheckColumnConversion(columnIndex, stInteger);
  return 0;
}
int64_t TDbAbstractResultSet::GetLong(int columnIndex) {
  CheckColumnConversion(columnIndex, stLong);
  return 0;
}
float TDbAbstractResultSet::GetFloat(int columnIndex) {
  CheckColumnConversion(columnIndex, stFloat);
  return 0;
}
double TDbAbstractResultSet::GetDouble(int columnIndex) {
  CheckColumnConversion(columnIndex, stDouble);
  return 0;
}
Extended TDbAbstractResultSet::GetBigDecimal(int columnIndex) {
  CheckColumnConversion(columnIndex, stBigDecimal);
  return 0;
}
TByteDynArray TDbAbstractResultSet::GetBytes(int columnIndex) {
  CheckColumnConversion(columnIndex, stBytes);
  return {};
}
runtime::TDateTime TDbAbstractResultSet::GetDate(int columnIndex) {
  CheckColumnConversion(columnIndex, stDate);
  return {};
}
runtime::TDateTime TDbAbstractResultSet::GetTime(int columnIndex) {
  CheckColumnConversion(columnIndex, stTime);
  return {};
}
runtime::TDateTime TDbAbstractResultSet::GetTimestamp(int columnIndex) {
  CheckColumnConversion(columnIndex, stTimestamp);
  return {};
}
// Checked as a timestamp, since the microseconds belong to a time value and have no column type of
// their own.
int32_t TDbAbstractResultSet::GetMicroseconds(int columnIndex) {
  CheckColumnConversion(columnIndex, stTimestamp);
  return 0;
}

// A stream getter: only a column of the same stream type, a new stream over
// a copy of its blob, none for a null value.
template <class ResultSet>
static std::unique_ptr<runtime::TStream> StreamOf(ResultSet &resultSet, int columnIndex) {
  std::unique_ptr<runtime::TStream> result;
  // The null test comes before the blob is fetched, and a null blob pointer also gives no stream.
  if (!resultSet.IsNull(columnIndex))
    if (std::shared_ptr<IDbBlob> blob = resultSet.GetBlob(columnIndex))
      result = blob->GetStream();
  return result;
}

std::unique_ptr<runtime::TStream> TDbAbstractResultSet::GetAsciiStream(int columnIndex) {
  CheckColumnConversion(columnIndex, stAsciiStream);
  auto result = StreamOf(*this, columnIndex);
  // Set from the outcome after StreamOf, because the IsNull and GetBlob overrides called there may
  // change the flag themselves.
  lastWasNull_ = !result;
  return result;
}
std::unique_ptr<runtime::TStream> TDbAbstractResultSet::GetUnicodeStream(int columnIndex) {
  CheckColumnConversion(columnIndex, stUnicodeStream);
  auto result = StreamOf(*this, columnIndex);
  lastWasNull_ = !result;
  return result;
}
std::unique_ptr<runtime::TStream> TDbAbstractResultSet::GetBinaryStream(int columnIndex) {
  CheckColumnConversion(columnIndex, stBinaryStream);
  auto result = StreamOf(*this, columnIndex);
  lastWasNull_ = !result;
  return result;
}

// A valid stream column yields a new blob without content rather than a null pointer.
std::shared_ptr<IDbBlob> TDbAbstractResultSet::GetBlob(int columnIndex) {
  CheckBlobColumn(columnIndex);
  return std::make_shared<TDbAbstractBlob>();
}

// The column's declared type picks both the getter and the kind of the variant, so two non-null
// values of one column have the same kind. CompareValues relies on that.
TDbVariant TDbAbstractResultSet::GetValue(int columnIndex) {
  CheckClosed();
  if (columnIndex < 1 || columnIndex > static_cast<int>(columnsInfo_.size()))
    throw EDbSQLException(runtime::Format(SColumnIsNotAccessable, columnIndex));
  TDbVariant result;
  switch (columnsInfo_[columnIndex - 1]->ColumnType) {
  case stBoolean:
    result.VType = TDbVariantType::vtBoolean;
    result.VBoolean = GetBoolean(columnIndex);
    break;
  case stByte:
  case stShort:
  case stInteger:
  case stLong:
    result.VType = TDbVariantType::vtInteger;
    // The integer types are all read at 64 bits, so the smaller ones widen without loss.
    result.VInteger = GetLong(columnIndex);
    break;
  case stFloat:
  case stDouble:
  case stBigDecimal:
    result.VType = TDbVariantType::vtFloat;
    // Read through the Extended getter, the one the three fractional types share, so that a
    // stBigDecimal is not first narrowed to a double.
    result.VFloat = GetBigDecimal(columnIndex);
    break;
  case stUnicodeString:
  case stUnicodeStream:
    result.VType = TDbVariantType::vtUnicodeString;
    result.VUnicodeString = GetUnicodeString(columnIndex);
    break;
  case stDate:
  case stTime:
  case stTimestamp:
    result.VType = TDbVariantType::vtDateTime;
    // Dates and times go through GetTimestamp as well, so it has to accept stDate and stTime
    // columns.
    result.VDateTime = GetTimestamp(columnIndex);
    break;
  case stString:
  case stBytes:
  case stAsciiStream:
  case stBinaryStream:
    result.VType = TDbVariantType::vtString;
    result.VString = GetString(columnIndex);
    break;
  case stUnknown:
    // Returns before WasNull is asked: no getter ran here, so the flag would still speak of an
    // earlier read.
    return result;
  }
  // WasNull describes the latest getter call, so it has to be asked after the switch. A null gives
  // a fresh variant, dropping the neutral value and the kind already set.
  return WasNull() ? TDbVariant() : result;
}

// The by-name readers look the label up on every call, scanning the columns up to twice. In a loop
// over many rows, call GetColumnIndex once and use the index.
bool TDbAbstractResultSet::IsNullByName(const std::string &n) {
  return IsNull(GetColumnIndex(n));
}
const char *TDbAbstractResultSet::GetPCharByName(const std::string &n) {
  return GetPChar(GetColumnIndex(n));
}
std::string TDbAbstractResultSet::GetStringByName(const std::string &n) {
  return GetString(GetColumnIndex(n));
}
std::u16string TDbAbstractResultSet::GetUnicodeStringByName(const std::string &n) {
  return GetUnicodeString(GetColumnIndex(n));
}
bool TDbAbstractResultSet::GetBooleanByName(const std::string &n) {
  return GetBoolean(GetColumnIndex(n));
}
int8_t TDbAbstractResultSet::GetByteByName(const std::string &n) {
  return GetByte(GetColumnIndex(n));
}
int16_t TDbAbstractResultSet::GetShortByName(const std::string &n) {
  return GetShort(GetColumnIndex(n));
}
int32_t TDbAbstractResultSet::GetIntByName(const std::string &n) {
  return GetInt(GetColumnIndex(n));
}
int64_t TDbAbstractResultSet::GetLongByName(const std::string &n) {
  return GetLong(GetColumnIndex(n));
}
float TDbAbstractResultSet::GetFloatByName(const std::string &n) {
  return GetFloat(GetColumnIndex(n));
}
double TDbAbstractResultSet::GetDoubleByName(const std::string &n) {
  return GetDouble(GetColumnIndex(n));
}
Extended TDbAbstractResultSet::GetBigDecimalByName(const std::string &n) {
  return GetBigDecimal(GetColumnIndex(n));
}
TByteDynArray TDbAbstractResultSet::GetBytesByName(const std::string &n) {
  return GetBytes(GetColumnIndex(n));
}
runtime::TDateTime TDbAbstractResultSet::GetDateByName(const std::string &n) {
  return GetDate(GetColumnIndex(n));
}
runtime::TDateTime TDbAbstractResultSet::GetTimeByName(const std::string &n) {
  return GetTime(GetColumnIndex(n));
}
runtime::TDateTime TDbAbstractResultSet::GetTimestampByName(const std::string &n) {
  return GetTimestamp(GetColumnIndex(n));
}
std::unique_ptr<runtime::TStream> TDbAbstractResultSet::GetAsciiStreamByName(const std::string &n) {
  return GetAsciiStream(GetColumnIndex(n));
}
std::unique_ptr<runtime::TStream>
TDbAbstractResultSet::GetUnicodeStreamByName(const std::string &n) {
  return GetUnicodeStream(GetColumnIndex(n));
}
std::unique_ptr<runtime::TStream>
TDbAbstractResultSet::GetBinaryStreamByName(const std::string &n) {
  return GetBinaryStream(GetColumnIndex(n));
}
std::shared_ptr<IDbBlob> TDbAbstractResultSet::GetBlobByName(const std::string &n) {
  return GetBlob(GetColumnIndex(n));
}
TDbVariant TDbAbstractResultSet::GetValueByName(const std::string &n) {
  return GetValue(GetColumnIndex(n));
}

// The pointer leads to the metadata but shares ownership of the whole result set, so holding the
// metadata keeps the result set alive. It requires that a shared_ptr already owns this object;
// otherwise shared_from_this throws.
std::shared_ptr<IDbResultSetMetadata> TDbAbstractResultSet::GetMetadata() {
  return std::shared_ptr<IDbResultSetMetadata>(shared_from_this(), metadata_.get());
}

// An exact match anywhere wins over one that differs in case. With labels "ID" and "id", asking
// for "id" gives 2 and asking for "Id" gives 1. Of duplicate labels the first is found, and 0
// means none.
int TDbAbstractResultSet::FindColumn(const std::string &columnName) {
  CheckClosed();
  const int count = metadata_->GetColumnCount();
  for (int i = 1; i <= count; ++i)
    if (metadata_->GetColumnLabel(i) == columnName)
      return i;
  const std::string upper = runtime::AnsiUpperCase(columnName);
  for (int i = 1; i <= count; ++i)
    if (runtime::AnsiUpperCase(metadata_->GetColumnLabel(i)) == upper)
      return i;
  return 0;
}

// Steps one past the last row through the two cursor moves, so it works only where Last does.
void TDbAbstractResultSet::AfterLast() {
  Last();
  Next();
}

// The base can only go forward; a scrollable result set has to override this, and CompareRows
// depends on that override.
bool TDbAbstractResultSet::MoveAbsolute(int) {
  RaiseForwardOnly();
}

// Forward is accepted without storing anything; another direction raises.
void TDbAbstractResultSet::SetFetchDirection(int value) {
  if (value != fdForward)
    RaiseUnsupported();
}

// The base is read-only: the typed setters raise, and UpdatePChar and UpdateValue end in one that
// does. An updatable result set overrides those it supports.
void TDbAbstractResultSet::UpdateNull(int) {
  RaiseReadOnly();
}
void TDbAbstractResultSet::UpdateBoolean(int, bool) {
  RaiseReadOnly();
}
void TDbAbstractResultSet::UpdateByte(int, int8_t) {
  RaiseReadOnly();
}
void TDbAbstractResultSet::UpdateShort(int, int16_t) {
  RaiseReadOnly();
}
void TDbAbstractResultSet::UpdateInt(int, int32_t) {
  RaiseReadOnly();
}
void TDbAbstractResultSet::UpdateLong(int, int64_t) {
  RaiseReadOnly();
}
void TDbAbstractResultSet::UpdateFloat(int, float) {
  RaiseReadOnly();
}
void TDbAbstractResultSet::UpdateDouble(int, double) {
  RaiseReadOnly();
}
void TDbAbstractResultSet::UpdateBigDecimal(int, Extended) {
  RaiseReadOnly();
}
// A null pointer becomes an empty string, since a std::string cannot be built from null. It is not
// passed on as a database null.
void TDbAbstractResultSet::UpdatePChar(int columnIndex, const char *value) {
  UpdateString(columnIndex, value ? std::string(value) : std::string());
}
void TDbAbstractResultSet::UpdateString(int, const std::string &) {
  RaiseReadOnly();
}
void TDbAbstractResultSet::UpdateUnicodeString(int, const std::u16string &) {
  RaiseReadOnly();
}
void TDbAbstractResultSet::UpdateBytes(int, const TByteDynArray &) {
  RaiseReadOnly();
}
void TDbAbstractResultSet::UpdateDate(int, runtime::TDateTime) {
  RaiseReadOnly();
}
void TDbAbstractResultSet::UpdateTime(int, runtime::TDateTime) {
  RaiseReadOnly();
}
void TDbAbstractResultSet::UpdateTimestamp(int, runtime::TDateTime) {
  RaiseReadOnly();
}
void TDbAbstractResultSet::UpdateAsciiStream(int, runtime::TStream *) {
  RaiseReadOnly();
}
void TDbAbstractResultSet::UpdateUnicodeStream(int, runtime::TStream *) {
  RaiseReadOnly();
}
void TDbAbstractResultSet::UpdateBinaryStream(int, runtime::TStream *) {
  RaiseReadOnly();
}

// The variant's kind picks the setter, not the column's type, so a vtInteger arrives at UpdateLong
// even for a stByte column. Overrides of the wide setters have to cope with narrower columns.
void TDbAbstractResultSet::UpdateValue(int columnIndex, const TDbVariant &value) {
  switch (value.VType) {
  case TDbVariantType::vtBoolean:
    return UpdateBoolean(columnIndex, value.VBoolean);
  case TDbVariantType::vtInteger:
    return UpdateLong(columnIndex, value.VInteger);
  case TDbVariantType::vtFloat:
    return UpdateBigDecimal(columnIndex, value.VFloat);
  case TDbVariantType::vtString:
    return UpdateString(columnIndex, value.VString);
  case TDbVariantType::vtUnicodeString:
    return UpdateUnicodeString(columnIndex, value.VUnicodeString);
  case TDbVariantType::vtDateTime:
    return UpdateTimestamp(columnIndex, value.VDateTime);
  // A null variant ends here, as does a kind without a case above.
  default:
    return UpdateNull(columnIndex);
  }
}

// The label is resolved before the setter runs, so an unknown column is reported ahead of the
// read-only error.
void TDbAbstractResultSet::UpdateNullByName(const std::string &n) {
  UpdateNull(GetColumnIndex(n));
}
void TDbAbstractResultSet::UpdateBooleanByName(const std::string &n, bool v) {
  UpdateBoolean(GetColumnIndex(n), v);
}
void TDbAbstractResultSet::UpdateByteByName(const std::string &n, int8_t v) {
  UpdateByte(GetColumnIndex(n), v);
}
void TDbAbstractResultSet::UpdateShortByName(const std::string &n, int16_t v) {
  UpdateShort(GetColumnIndex(n), v);
}
void TDbAbstractResultSet::UpdateIntByName(const std::string &n, int32_t v) {
  UpdateInt(GetColumnIndex(n), v);
}
void TDbAbstractResultSet::UpdateLongByName(const std::string &n, int64_t v) {
  UpdateLong(GetColumnIndex(n), v);
}
void TDbAbstractResultSet::UpdateFloatByName(const std::string &n, float v) {
  UpdateFloat(GetColumnIndex(n), v);
}
void TDbAbstractResultSet::UpdateDoubleByName(const std::string &n, double v) {
  UpdateDouble(GetColumnIndex(n), v);
}
void TDbAbstractResultSet::UpdateBigDecimalByName(const std::string &n, Extended v) {
  UpdateBigDecimal(GetColumnIndex(n), v);
}
void TDbAbstractResultSet::UpdatePCharByName(const std::string &n, const char *v) {
  UpdatePChar(GetColumnIndex(n), v);
}
void TDbAbstractResultSet::UpdateStringByName(const std::string &n, const std::string &v) {
  UpdateString(GetColumnIndex(n), v);
}
void TDbAbstractResultSet::UpdateUnicodeStringByName(const std::string &n,
                                                     const std::u16string &v) {
  UpdateUnicodeString(GetColumnIndex(n), v);
}
void TDbAbstractResultSet::UpdateBytesByName(const std::string &n, const TByteDynArray &v) {
  UpdateBytes(GetColumnIndex(n), v);
}
void TDbAbstractResultSet::UpdateDateByName(const std::string &n, runtime::TDateTime v) {
  UpdateDate(GetColumnIndex(n), v);
}
void TDbAbstractResultSet::UpdateTimeByName(const std::string &n, runtime::TDateTime v) {
  UpdateTime(GetColumnIndex(n), v);
}
void TDbAbstractResultSet::UpdateTimestampByName(const std::string &n, runtime::TDateTime v) {
  UpdateTimestamp(GetColumnIndex(n), v);
}
void TDbAbstractResultSet::UpdateAsciiStreamByName(const std::string &n, runtime::TStream *v) {
  UpdateAsciiStream(GetColumnIndex(n), v);
}
void TDbAbstractResultSet::UpdateUnicodeStreamByName(const std::string &n, runtime::TStream *v) {
  UpdateUnicodeStream(GetColumnIndex(n), v);
}
void TDbAbstractResultSet::UpdateBinaryStreamByName(const std::string &n, runtime::TStream *v) {
  UpdateBinaryStream(GetColumnIndex(n), v);
}
void TDbAbstractResultSet::UpdateValueByName(const std::string &n, const TDbVariant &v) {
  UpdateValue(GetColumnIndex(n), v);
}

void TDbAbstractResultSet::InsertRow() {
  RaiseReadOnly();
}
void TDbAbstractResultSet::UpdateRow() {
  RaiseReadOnly();
}
void TDbAbstractResultSet::DeleteRow() {
  RaiseReadOnly();
}
// Raises the unsupported error, not the read-only one: rereading a row writes nothing.
void TDbAbstractResultSet::RefreshRow() {
  RaiseUnsupported();
}
void TDbAbstractResultSet::CancelRowUpdates() {
  RaiseReadOnly();
}
void TDbAbstractResultSet::MoveToInsertRow() {
  RaiseReadOnly();
}

// Nulls first; by the kind of the first value.
static int CompareValues(const TDbVariant &v1, const TDbVariant &v2) {
  const bool null1 = v1.VType == TDbVariantType::vtNull;
  const bool null2 = v2.VType == TDbVariantType::vtNull;
  // Two nulls are equal, which lets CompareRows move on to the next column. This also keeps the
  // switch from reading the value of a null variant.
  if (null1 || null2)
    return null1 == null2 ? 0 : (null1 ? -1 : 1);
  switch (v1.VType) {
  case TDbVariantType::vtBoolean:
    // False sorts before true.
    return v1.VBoolean == v2.VBoolean ? 0 : (v1.VBoolean ? 1 : -1);
  case TDbVariantType::vtInteger:
    return Sign(v1.VInteger, v2.VInteger);
  case TDbVariantType::vtFloat:
    return Sign(v1.VFloat, v2.VFloat);
  case TDbVariantType::vtDateTime:
    return Sign(v1.VDateTime.Value(), v2.VDateTime.Value());
  case TDbVariantType::vtString:
    return runtime::AnsiCompareStr(v1.VString, v2.VString);
  case TDbVariantType::vtUnicodeString:
    return runtime::WideCompareStr(v1.VUnicodeString, v2.VUnicodeString);
  // Kinds without an ordering count as equal, so such a column never decides the order.
  default:
    return 0;
  }
}

// Compares column by column and stops at the first difference; the result is negative when row1
// comes first. It moves the cursor and puts it back, so MoveAbsolute has to work even when no
// columns are given.
int TDbAbstractResultSet::CompareRows(int row1, int row2, const TIntegerDynArray &columnIndices,
                                      const TBooleanDynArray &columnDirs) {
  const int saved = rowNo_;
  int result = 0;
  try {
    for (size_t i = 0; i < columnIndices.size() && result == 0; ++i) {
      // Both rows are read through the one cursor, so each value is copied into a variant before
      // the cursor moves on.
      MoveAbsolute(row1);
      const TDbVariant v1 = GetValue(columnIndices[i]);
      MoveAbsolute(row2);
      const TDbVariant v2 = GetValue(columnIndices[i]);
      result = CompareValues(v1, v2);
      // A false direction means descending, and a column without an entry is ascending. For values
      // 3 and 5 the comparison gives a negative result, which a false entry turns positive. Nulls,
      // first in ascending order, therefore come last in descending order.
      if (result != 0 && i < columnDirs.size() && !columnDirs[i])
        result = -result;
    }
  } catch (...) {
    // A failed read must not leave the caller on row1 or row2, so the position is restored before
    // the exception goes on.
    MoveAbsolute(saved);
    throw;
  }
  MoveAbsolute(saved);
  return result;
}
} // namespace vekt::db
