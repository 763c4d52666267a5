/*
 * Shared base behaviour for SQL statements: plain ones, prepared ones with input parameters, and
 * callable ones that add output parameters. The execution methods here mostly refuse, so a
 * concrete statement has to supply them, while result set ownership, settings, batches and
 * parameter storage work as they stand. Typed setters wrap their value in a variant and pass
 * through SetInParam, which grows the parameter arrays as needed; ParamValuesRefusal later
 * compares those arrays with the markers of the SQL. Typed output getters all go through
 * GetOutParam, which also records whether the value read was null. Parameter indexes count from 1,
 * the arrays behind them from 0.
 */
#include "db/core/statement.h"

#include "db/core/messages.h"
#include "db/core/result_set.h"
#include "platform/runtime/format.h"

namespace vekt::db {
using enum TDbSQLType;

// Sets the type tag only; the caller must fill the field that belongs to it, since SetValue and
// other readers go by VType.
static TDbVariant Variant(TDbVariantType type) {
  TDbVariant value;
  value.VType = type;
  return value;
}

TDbAbstractStatement::TDbAbstractStatement(std::shared_ptr<IDbConnection> connection,
                                           const runtime::TStringList *info)
    : connection_(std::move(connection)) {
  // The option list may be null, which adds nothing to info_.
  if (info)
    info_.AddStrings(*info);
}

TDbAbstractStatement::~TDbAbstractStatement() {
  // Named with its class because the derived parts are already destroyed here: an override of
  // Close does not run, so a derived class must release its own resources in its own destructor.
  TDbAbstractStatement::Close();
}

std::shared_ptr<IDbResultSet> TDbAbstractStatement::ExecuteQuery(const std::string &) {
  throw EDbSQLException(SUnsupportedOperation);
}

// ExecuteBatch runs its queries through this method, so without an override a batch that holds any
// query throws.
int TDbAbstractStatement::ExecuteUpdate(const std::string &) {
  throw EDbSQLException(SUnsupportedOperation);
}

// May be called again: the second call finds no result set and just sets closed_ once more. If
// closing the result set throws, closed_ stays as it was.
void TDbAbstractStatement::Close() {
  if (lastResultSet_) {
    // Released before it closes: closing drops its reference back to us.
    std::shared_ptr<IDbResultSet> resultSet = std::move(lastResultSet_);
    // The local pointer keeps the result set alive through this call, although the member is
    // already empty.
    resultSet->Close();
  }
  closed_ = true;
}

void TDbAbstractStatement::Cancel() {
  throw EDbSQLException(SUnsupportedOperation);
}

// Runs nothing: it only resets the state an earlier execution left, with no result set, -1 for no
// update count, and false for no result set returned.
bool TDbAbstractStatement::Execute(const std::string &) {
  SetLastResultSet(nullptr);
  lastUpdateCount_ = -1;
  return false;
}

// Replaces the result set the statement holds and closes the one before it. Passing the same one
// again leaves it open, and null just drops the old one. The link back is changed only on a result
// set whose statement is this very object, so one that belongs to another statement keeps its own
// link.
void TDbAbstractStatement::SetLastResultSet(std::shared_ptr<IDbResultSet> resultSet) {
  if (lastResultSet_ && lastResultSet_ != resultSet) {
    std::shared_ptr<IDbResultSet> previous = std::move(lastResultSet_);
    previous->Close();
  }
  // Kept here and naming us: its link back must not keep us alive too.
  if (auto owned = std::dynamic_pointer_cast<TDbAbstractResultSet>(resultSet))
    if (owned->GetStatement().get() == static_cast<IDbStatement *>(this))
      owned->LetStatementOwn();
  lastResultSet_ = std::move(resultSet);
}

// Copies the execution settings only; queued batch queries, the option list, the update count and
// the result set stay with this statement.
void TDbAbstractStatement::CopySettingsTo(IDbStatement &target) const {
  target.SetMaxFieldSize(maxFieldSize_);
  target.SetMaxRows(maxRows_);
  target.SetEscapeProcessing(escapeProcessing_);
  target.SetQueryTimeout(queryTimeout_);
  target.SetCursorName(cursorName_);
  target.SetFetchDirection(fetchDirection_);
  target.SetFetchSize(fetchSize_);
  target.SetResultSetConcurrency(resultSetConcurrency_);
  target.SetResultSetType(resultSetType_);
}

// Returns one update count per queued query, in queue order; an empty batch gives an empty array.
TIntegerDynArray TDbAbstractStatement::ExecuteBatch() {
  TIntegerDynArray counts(static_cast<size_t>(batchQueries_.Count()));
  for (int i = 0; i < batchQueries_.Count(); ++i)
    counts[static_cast<size_t>(i)] = ExecuteUpdate(batchQueries_[i]);
  // Reached only when every update succeeded. If one throws, the counts gathered so far are lost
  // and the queue is not cleared, although the earlier updates have already run.
  ClearBatch();
  return counts;
}

TDbAbstractPreparedStatement::TDbAbstractPreparedStatement(
    std::shared_ptr<IDbConnection> connection, std::string sql, const runtime::TStringList *info)
    : TDbAbstractStatement(std::move(connection), info), sql_(std::move(sql)) {}

std::shared_ptr<IDbResultSet> TDbAbstractPreparedStatement::ExecuteQueryPrepared() {
  throw EDbSQLException(SUnsupportedOperation);
}

int TDbAbstractPreparedStatement::ExecuteUpdatePrepared() {
  throw EDbSQLException(SUnsupportedOperation);
}

bool TDbAbstractPreparedStatement::ExecutePrepared() {
  throw EDbSQLException(SUnsupportedOperation);
}

std::shared_ptr<IDbResultSetMetadata> TDbAbstractPreparedStatement::GetMetadata() {
  throw EDbSQLException(SUnsupportedOperation);
}

// Keeps the four parallel arrays and the count at one length, which the other methods rely on when
// they index. New slots are untyped and not set. Shrinking discards slots for good: going from 3
// to 1 and back to 3 leaves parameters 2 and 3 unset.
void TDbAbstractPreparedStatement::SetInParamCount(int newCount) {
  const size_t count = static_cast<size_t>(newCount);
  inParamValues_.resize(count);
  inParamTypes_.resize(count, stUnknown);
  inParamDefaultValues_.resize(count);
  inParamSet_.resize(count);
  inParamCount_ = newCount;
}

// The single way in for all typed setters. Parameters may be set in any order: on an empty
// statement, index 3 makes three slots and marks only the third as set, so 1 and 2 are still
// reported as missing.
void TDbAbstractPreparedStatement::SetInParam(int index, TDbSQLType sqlType,
                                              const TDbVariant &value) {
  if (index < 1)
    throw runtime::ERangeError();
  // When index equals the count, the call resizes to the same length and changes nothing.
  if (index >= inParamCount_)
    SetInParamCount(index);
  inParamTypes_[static_cast<size_t>(index - 1)] = sqlType;
  inParamValues_[static_cast<size_t>(index - 1)] = value;
  inParamSet_[static_cast<size_t>(index - 1)] = true;
}

// Returns the reason the values do not fit the given number of markers, or an empty text when they
// do. With 3 markers and only parameters 1 and 3 set, the count matches but the loop names
// parameter 2. The count is checked first, so too few or too many values are reported as such.
std::string TDbAbstractPreparedStatement::ParamValuesRefusal(int markers) const {
  if (inParamCount_ != markers)
    return runtime::Format(SInputParamCountUnlike, inParamCount_, markers);
  for (size_t i = 0; i < inParamSet_.size(); ++i)
    if (!inParamSet_[i])
      return runtime::Format(SInputParamNotSet, static_cast<int>(i) + 1, markers);
  return "";
}

// The throwing form of ParamValuesRefusal, for callers that do not want the text itself.
void TDbAbstractPreparedStatement::CheckParamValues(int markers) const {
  if (std::string refusal = ParamValuesRefusal(markers); !refusal.empty())
    throw EDbSQLException(std::move(refusal));
}

// A default can create the slot but does not mark it as set, so ParamValuesRefusal still reports a
// parameter that has nothing but a default.
void TDbAbstractPreparedStatement::SetDefaultValue(int index, const std::string &value) {
  if (index < 1)
    throw runtime::ERangeError();
  if (index >= inParamCount_)
    SetInParamCount(index);
  inParamDefaultValues_[static_cast<size_t>(index - 1)] = value;
}

// An explicit null counts as a set value, unlike a parameter that was never touched, and it keeps
// its SQL type.
void TDbAbstractPreparedStatement::SetNull(int index, TDbSQLType sqlType) {
  SetInParam(index, sqlType, TDbVariant());
}

void TDbAbstractPreparedStatement::SetBoolean(int index, bool value) {
  TDbVariant v = Variant(TDbVariantType::vtBoolean);
  v.VBoolean = value;
  SetInParam(index, stBoolean, v);
}

// All integer widths share one 64-bit variant; the SQL type stored beside it is what tells a byte
// from a long.
static TDbVariant IntegerVariant(int64_t value) {
  TDbVariant v = Variant(TDbVariantType::vtInteger);
  v.VInteger = value;
  return v;
}

void TDbAbstractPreparedStatement::SetByte(int index, int8_t value) {
  SetInParam(index, stByte, IntegerVariant(value));
}
void TDbAbstractPreparedStatement::SetShort(int index, int16_t value) {
  SetInParam(index, stShort, IntegerVariant(value));
}
void TDbAbstractPreparedStatement::SetInt(int index, int32_t value) {
  SetInParam(index, stInteger, IntegerVariant(value));
}
void TDbAbstractPreparedStatement::SetLong(int index, int64_t value) {
  SetInParam(index, stLong, IntegerVariant(value));
}

static TDbVariant FloatVariant(Extended value) {
  TDbVariant v = Variant(TDbVariantType::vtFloat);
  v.VFloat = value;
  return v;
}

void TDbAbstractPreparedStatement::SetFloat(int index, float value) {
  SetInParam(index, stFloat, FloatVariant(value));
}
void TDbAbstractPreparedStatement::SetDouble(int index, double value) {
  SetInParam(index, stDouble, FloatVariant(value));
}
void TDbAbstractPreparedStatement::SetBigDecimal(int index, Extended value) {
  SetInParam(index, stBigDecimal, FloatVariant(value));
}

static TDbVariant StringVariant(std::string value) {
  TDbVariant v = Variant(TDbVariantType::vtString);
  v.VString = std::move(value);
  return v;
}

// A null pointer is stored as an empty string, not as SQL NULL; use SetNull for that.
void TDbAbstractPreparedStatement::SetPChar(int index, const char *value) {
  SetInParam(index, stString, StringVariant(value ? value : ""));
}
void TDbAbstractPreparedStatement::SetString(int index, const std::string &value) {
  SetInParam(index, stString, StringVariant(value));
}
void TDbAbstractPreparedStatement::SetUnicodeString(int index, const std::u16string &value) {
  TDbVariant v = Variant(TDbVariantType::vtUnicodeString);
  v.VUnicodeString = value;
  SetInParam(index, stUnicodeString, v);
}
// Bytes travel in a string variant, and stBytes is what sets them apart from text. GetBytes
// converts back the same way for output parameters.
void TDbAbstractPreparedStatement::SetBytes(int index, const TByteDynArray &value) {
  SetInParam(index, stBytes, StringVariant(BytesToString(value)));
}

static TDbVariant DateTimeVariant(runtime::TDateTime value) {
  TDbVariant v = Variant(TDbVariantType::vtDateTime);
  v.VDateTime = value;
  return v;
}

void TDbAbstractPreparedStatement::SetDate(int index, runtime::TDateTime value) {
  SetInParam(index, stDate, DateTimeVariant(value));
}
void TDbAbstractPreparedStatement::SetTime(int index, runtime::TDateTime value) {
  SetInParam(index, stTime, DateTimeVariant(value));
}
void TDbAbstractPreparedStatement::SetTimestamp(int index, runtime::TDateTime value) {
  SetInParam(index, stTimestamp, DateTimeVariant(value));
}

static TDbVariant BlobVariant(std::shared_ptr<IDbBlob> blob) {
  TDbVariant v = Variant(TDbVariantType::vtInterface);
  v.VInterface = std::move(blob);
  return v;
}

// The three stream setters wrap the stream in a new blob, so streams and blobs are stored in the
// same vtInterface form.
void TDbAbstractPreparedStatement::SetAsciiStream(int index, runtime::TStream *value) {
  SetInParam(index, stAsciiStream, BlobVariant(std::make_shared<TDbAbstractBlob>(value)));
}
void TDbAbstractPreparedStatement::SetUnicodeStream(int index, runtime::TStream *value) {
  SetInParam(index, stUnicodeStream, BlobVariant(std::make_shared<TDbAbstractBlob>(value)));
}
void TDbAbstractPreparedStatement::SetBinaryStream(int index, runtime::TStream *value) {
  SetInParam(index, stBinaryStream, BlobVariant(std::make_shared<TDbAbstractBlob>(value)));
}

void TDbAbstractPreparedStatement::SetBlob(int index, TDbSQLType sqlType,
                                           std::shared_ptr<IDbBlob> value) {
  // Checked before anything is stored, so a refused type leaves the parameter as it was.
  if (sqlType != stAsciiStream && sqlType != stUnicodeStream && sqlType != stBinaryStream)
    throw EDbSQLException(SWrongTypeForBlobParameter);
  SetInParam(index, sqlType, BlobVariant(std::move(value)));
}

// Picks the SQL type from the variant's own type and stores the value unchanged. Integers and
// floats take the widest type: an integer 5 becomes stLong here, but stInteger through SetInt.
void TDbAbstractPreparedStatement::SetValue(int index, const TDbVariant &value) {
  TDbSQLType sqlType;
  switch (value.VType) {
  case TDbVariantType::vtBoolean:
    sqlType = stBoolean;
    break;
  case TDbVariantType::vtInteger:
    sqlType = stLong;
    break;
  case TDbVariantType::vtFloat:
    sqlType = stBigDecimal;
    break;
  case TDbVariantType::vtUnicodeString:
    sqlType = stUnicodeString;
    break;
  case TDbVariantType::vtDateTime:
    sqlType = stTimestamp;
    break;
  // Strings and every type not listed above, interfaces included, are sent as stString.
  default:
    sqlType = stString;
  }
  SetInParam(index, sqlType, value);
}

// Leaves a count of 0, so afterwards the statement passes ParamValuesRefusal only for SQL without
// markers, until values are set again.
void TDbAbstractPreparedStatement::ClearParameters() {
  for (int i = 1; i <= inParamCount_; ++i) {
    SetInParam(i, stUnknown, TDbVariant());
    SetDefaultValue(i, "");
  }
  SetInParamCount(0);
}

TDbAbstractCallableStatement::TDbAbstractCallableStatement(
    std::shared_ptr<IDbConnection> connection, std::string sql, const runtime::TStringList *info)
    : TDbAbstractPreparedStatement(std::move(connection), std::move(sql), info) {}

void TDbAbstractCallableStatement::SetOutParamCount(int newCount) {
  outParamValues_.resize(static_cast<size_t>(newCount));
  outParamTypes_.resize(static_cast<size_t>(newCount), stUnknown);
  outParamCount_ = newCount;
}

void TDbAbstractCallableStatement::RegisterOutParameter(int index, TDbSQLType sqlType) {
  if (index < 1)
    throw runtime::ERangeError();
  SetOutParamCount(index);
  outParamTypes_[static_cast<size_t>(index - 1)] = sqlType;
}

// Every output getter ends up here, so lastWasNull_ describes the latest read, whichever getter
// made it. An index out of range throws before the flag changes.
TDbVariant TDbAbstractCallableStatement::GetOutParam(int index) {
  if (index < 1 || index > outParamCount_)
    throw runtime::ERangeError();
  TDbVariant value = outParamValues_[static_cast<size_t>(index - 1)];
  lastWasNull_ = DefaultVariantManager()->IsNull(value);
  return value;
}

bool TDbAbstractCallableStatement::IsNull(int index) {
  // Called for its side effect on lastWasNull_; the value itself is dropped.
  GetOutParam(index);
  return lastWasNull_;
}

// The pointer refers to a buffer in the statement and holds only until the next GetPChar call or
// the end of the statement; copy the text to keep it.
const char *TDbAbstractCallableStatement::GetPChar(int index) {
  temporaryBuffer_ = GetString(index);
  return temporaryBuffer_.c_str();
}

std::string TDbAbstractCallableStatement::GetString(int index) {
  return SoftVariantManager()->GetAsString(GetOutParam(index));
}
std::u16string TDbAbstractCallableStatement::GetUnicodeString(int index) {
  return SoftVariantManager()->GetAsUnicodeString(GetOutParam(index));
}
bool TDbAbstractCallableStatement::GetBoolean(int index) {
  return SoftVariantManager()->GetAsBoolean(GetOutParam(index));
}
// The narrower integer getters read the 64-bit value and cut it down without a range check: 300
// comes back from GetByte as 44.
int8_t TDbAbstractCallableStatement::GetByte(int index) {
  return static_cast<int8_t>(GetLong(index));
}
int16_t TDbAbstractCallableStatement::GetShort(int index) {
  return static_cast<int16_t>(GetLong(index));
}
int32_t TDbAbstractCallableStatement::GetInt(int index) {
  return static_cast<int32_t>(GetLong(index));
}
int64_t TDbAbstractCallableStatement::GetLong(int index) {
  return SoftVariantManager()->GetAsInteger(GetOutParam(index));
}
// Float and double are both narrowed from the Extended that GetBigDecimal reads, so they may lose
// precision.
float TDbAbstractCallableStatement::GetFloat(int index) {
  return static_cast<float>(GetBigDecimal(index));
}
double TDbAbstractCallableStatement::GetDouble(int index) {
  return static_cast<double>(GetBigDecimal(index));
}
Extended TDbAbstractCallableStatement::GetBigDecimal(int index) {
  return SoftVariantManager()->GetAsFloat(GetOutParam(index));
}
TByteDynArray TDbAbstractCallableStatement::GetBytes(int index) {
  return StringToBytes(GetString(index));
}
runtime::TDateTime TDbAbstractCallableStatement::GetDate(int index) {
  return SoftVariantManager()->GetAsDateTime(GetOutParam(index));
}
// GetTime and GetTimestamp return exactly what GetDate does; no date or time part is cut off here.
runtime::TDateTime TDbAbstractCallableStatement::GetTime(int index) {
  return GetDate(index);
}
runtime::TDateTime TDbAbstractCallableStatement::GetTimestamp(int index) {
  return GetDate(index);
}
TDbVariant TDbAbstractCallableStatement::GetValue(int index) {
  return GetOutParam(index);
}

// Clears the input parameters first, then the output values together with their registered types,
// so output parameters must be registered again before they can be read. lastWasNull_ keeps the
// result of the last read.
void TDbAbstractCallableStatement::ClearParameters() {
  TDbAbstractPreparedStatement::ClearParameters();
  for (int i = 0; i < outParamCount_; ++i) {
    outParamValues_[static_cast<size_t>(i)] = TDbVariant();
    outParamTypes_[static_cast<size_t>(i)] = stUnknown;
  }
  SetOutParamCount(0);
}
} // namespace vekt::db
