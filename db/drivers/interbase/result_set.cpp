/*
 * Walks the rows of an executed Interbase statement one fetch at a time and hands out column
 * values from a shared descriptor area, which the next fetch overwrites. The constructor copies
 * the column descriptions and opens the cursor; after that Next fills the area, and a getter
 * checks its column, notes whether it was null and lets the area convert the value. Blob columns
 * are read through ReadInterbaseBlob, at once or when the blob object is first used, in the
 * connection's transaction. Closing releases the row buffers and then the statement handle. A last
 * function puts a cached result set around such a cursor.
 */
#include "db/drivers/interbase/result_set.h"

#include "db/core/cached_result_set.h"
#include "db/core/driver_manager.h"
#include "db/drivers/interbase/utils.h"

namespace vekt::db::interbase {
using enum TDbSQLType;

// Fixes the cursor as forward-only and read-only, then describes the columns from the area. The
// connection is found through the statement and kept, since fetching, reading blobs and closing
// need it.
TDbInterbase6ResultSet::TDbInterbase6ResultSet(const std::shared_ptr<IDbStatement> &statement,
                                               const std::string &sql,
                                               std::shared_ptr<isc_stmt_handle> handle,
                                               std::string cursorName,
                                               std::shared_ptr<TDbResultSQLDA> columns,
                                               bool cachedBlob)
    : TDbAbstractResultSet(statement, sql), handle_(std::move(handle)),
      columns_(std::move(columns)), cursorName_(std::move(cursorName)), cachedBlob_(cachedBlob),
      connection_(std::dynamic_pointer_cast<IDbInterbase6Connection>(statement->GetConnection())) {
  SetType(rtForwardOnly);
  SetConcurrency(rcReadOnly);
  // The area counts columns from 0, while the getters take indexes from 1.
  for (int16_t i = 0; i < columns_->GetColumnCount(); ++i) {
    auto column = std::make_unique<TDbColumnInfo>();
    column->ColumnType = columns_->GetColumnSQLType(i);
    column->ColumnName = columns_->GetColumnName(i);
    column->TableName = columns_->GetColumnTable(i);
    column->ColumnLabel = columns_->GetColumnAlias(i);
    // Only text columns report a precision, their length in the area: 20 for a length of 20, and 0
    // for an INTEGER.
    column->Precision = column->ColumnType == stString || column->ColumnType == stUnicodeString
                            ? columns_->GetColumnLength(i)
                            : 0;
    // A column without a table or a base name, such as a computed expression, has nothing to write
    // back to, and a DB_KEY is the server's own row locator.
    column->ReadOnly = column->TableName.empty() || column->ColumnName.empty() ||
                       column->ColumnName == "RDB$DB_KEY" || column->ColumnName == "DB_KEY" ||
                       column->ColumnType == stUnknown;
    column->Writable = !column->ReadOnly;
    column->Nullable = columns_->IsNullableColumn(i) ? 1 : 0;
    column->Scale = columns_->GetColumnScale(i);
    column->AutoIncrement = false;
    columnsInfo_.push_back(std::move(column));
  }
  Open();
}

TDbInterbase6ResultSet::~TDbInterbase6ResultSet() {
  // Destructors are noexcept by default, so an exception that got out of this one would end the
  // program.
  try {
    Close();
  } catch (const std::exception &error) {
    DriverManager()->LogError(TDbLoggingCategory::lcOther,
                              connection_->GetPlainDriver()->GetProtocol(), error.what(), -1, "");
  }
}

void TDbInterbase6ResultSet::Open() {
  // The pointer may be empty, or it may point to a handle of 0, which stands for a statement that
  // has gone.
  if (!handle_ || *handle_ == 0)
    throw EDbSQLException("Cannot retrieve Resultset data");
  TDbAbstractResultSet::Open();
}

// Fetches into the same buffers each time, so values of the previous row must be read before the
// call. A row limit of 0 means no limit; with a limit of 3, the fourth call returns false without
// asking the server.
bool TDbInterbase6ResultSet::Next() {
  CheckClosed();
  if ((maxRows_ > 0 && lastRowNo_ >= maxRows_) || resultSetType_ != rtForwardOnly ||
      fetchStatus_ != 0)
    return false;
  const IDbInterbasePlainDriver &plain = *connection_->GetPlainDriver();
  ISC_STATUS_ARRAY status = {};
  // The client returns 0 for a row and 100 after the last one. The result is stored before the
  // error check, so once the rows have ended or a fetch has failed, later calls return false and
  // do not fetch again.
  fetchStatus_ = plain.isc_dsql_fetch(status, handle_.get(), connection_->GetDialect(),
                                      columns_->GetDescriptor());
  CheckInterbaseError(plain, status, TDbLoggingCategory::lcOther);
  if (fetchStatus_ != 0)
    return false;
  ++rowNo_;
  lastRowNo_ = rowNo_;
  return true;
}

void TDbInterbase6ResultSet::Close() {
  if (handle_) {
    // Released once, whatever comes; a detach has cleared the handle already.
    std::shared_ptr<isc_stmt_handle> handle = std::move(handle_);
    columns_->ReleaseBuffers();
    // Handle 0 needs no freeing. If freeing throws, the base class is still closed before the
    // error goes on, and because handle_ is already empty a second Close, such as the
    // destructor's, does not try again.
    if (*handle != 0 && !connection_->IsClosed()) {
      try {
        FreeInterbaseStatement(*connection_->GetPlainDriver(), *handle);
      } catch (...) {
        TDbAbstractResultSet::Close();
        throw;
      }
    }
  }
  TDbAbstractResultSet::Close();
}

// Every typed getter except GetBlob comes through here before reading. Closed state and conversion
// are checked first, then lastWasNull_ is set for the value about to be read, and column 1 becomes
// index 0 of the area.
int16_t TDbInterbase6ResultSet::Column(int columnIndex, TDbSQLType type) {
  CheckClosed();
  CheckColumnConversion(columnIndex, type);
  auto index = static_cast<int16_t>(columnIndex - 1);
  lastWasNull_ = columns_->IsColumnNull(index);
  return index;
}

// Looks at the current row's indicator and leaves lastWasNull_ as the last getter set it.
bool TDbInterbase6ResultSet::IsNull(int columnIndex) {
  CheckClosed();
  return columns_->IsColumnNull(static_cast<int16_t>(columnIndex - 1));
}

std::string TDbInterbase6ResultSet::GetString(int columnIndex) {
  return columns_->ReadString(Column(columnIndex, stString));
}

bool TDbInterbase6ResultSet::GetBoolean(int columnIndex) {
  return columns_->ReadBoolean(Column(columnIndex, stBoolean));
}

int8_t TDbInterbase6ResultSet::GetByte(int columnIndex) {
  return columns_->ReadByte(Column(columnIndex, stByte));
}

int16_t TDbInterbase6ResultSet::GetShort(int columnIndex) {
  return columns_->ReadShort(Column(columnIndex, stShort));
}

int32_t TDbInterbase6ResultSet::GetInt(int columnIndex) {
  return columns_->ReadInteger(Column(columnIndex, stInteger));
}

int64_t TDbInterbase6ResultSet::GetLong(int columnIndex) {
  return columns_->ReadLong(Column(columnIndex, stLong));
}

float TDbInterbase6ResultSet::GetFloat(int columnIndex) {
  return columns_->ReadFloat(Column(columnIndex, stFloat));
}

double TDbInterbase6ResultSet::GetDouble(int columnIndex) {
  return columns_->ReadDouble(Column(columnIndex, stDouble));
}

Extended TDbInterbase6ResultSet::GetBigDecimal(int columnIndex) {
  return columns_->ReadBigDecimal(Column(columnIndex, stBigDecimal));
}

TByteDynArray TDbInterbase6ResultSet::GetBytes(int columnIndex) {
  return columns_->ReadBytes(Column(columnIndex, stBytes));
}

runtime::TDateTime TDbInterbase6ResultSet::GetDate(int columnIndex) {
  return columns_->ReadDate(Column(columnIndex, stDate));
}

runtime::TDateTime TDbInterbase6ResultSet::GetTime(int columnIndex) {
  return columns_->ReadTime(Column(columnIndex, stTime));
}

runtime::TDateTime TDbInterbase6ResultSet::GetTimestamp(int columnIndex) {
  return columns_->ReadTimestamp(Column(columnIndex, stTimestamp));
}

// Gives the part below a second, which the area's ReadTimestamp leaves out of its result.
int32_t TDbInterbase6ResultSet::GetMicroseconds(int columnIndex) {
  return columns_->ReadMicroseconds(Column(columnIndex, stTimestamp));
}

// The row holds only the blob's identifier, so the content takes further calls to the server. With
// cachedBlob_ set they happen here; otherwise the returned object keeps the identifier and the
// connection, and reads when first used.
std::shared_ptr<IDbBlob> TDbInterbase6ResultSet::GetBlob(int columnIndex) {
  CheckClosed();
  CheckBlobColumn(columnIndex);
  auto index = static_cast<int16_t>(columnIndex - 1);
  lastWasNull_ = columns_->IsColumnNull(index);
  if (lastWasNull_)
    return nullptr;
  ISC_QUAD blobId = columns_->ReadQuad(index);
  if (!cachedBlob_)
    return std::make_shared<TDbInterbase6Blob>(connection_, blobId);
  std::string data =
      ReadInterbaseBlob(*connection_->GetPlainDriver(), connection_->GetDatabaseHandle(),
                        connection_->GetTransactionHandle(), blobId);
  return std::make_shared<TDbAbstractBlob>(data.data(), static_cast<int>(data.size()));
}

bool TDbInterbase6ResultSet::MoveAbsolute(int) {
  RaiseForwardOnly();
}

// ---- the blob ----

void TDbInterbase6Blob::Load() const {
  if (read_)
    return;
  // The getters are const, but the content they fill in lives in the base class's data_ and size_,
  // hence the cast. The flag is set after both.
  auto &self = const_cast<TDbInterbase6Blob &>(*this);
  self.data_ = ReadInterbaseBlob(*connection_->GetPlainDriver(), connection_->GetDatabaseHandle(),
                                 connection_->GetTransactionHandle(), blobId_);
  self.size_ = static_cast<int>(data_.size());
  read_ = true;
}

bool TDbInterbase6Blob::IsEmpty() const {
  Load();
  return TDbAbstractBlob::IsEmpty();
}

int TDbInterbase6Blob::GetLength() const {
  Load();
  return TDbAbstractBlob::GetLength();
}

std::string TDbInterbase6Blob::GetString() const {
  Load();
  return TDbAbstractBlob::GetString();
}

std::u16string TDbInterbase6Blob::GetUnicodeString() const {
  Load();
  return TDbAbstractBlob::GetUnicodeString();
}

TByteDynArray TDbInterbase6Blob::GetBytes() const {
  Load();
  return TDbAbstractBlob::GetBytes();
}

std::unique_ptr<runtime::TStream> TDbInterbase6Blob::GetStream() const {
  Load();
  return TDbAbstractBlob::GetStream();
}

// Setting content counts as having read it: without the flag, the next getter's Load would replace
// the new value with the server's. The other setters do the same.
void TDbInterbase6Blob::SetString(const std::string &value) {
  TDbAbstractBlob::SetString(value);
  read_ = true;
}

void TDbInterbase6Blob::SetUnicodeString(const std::u16string &value) {
  TDbAbstractBlob::SetUnicodeString(value);
  read_ = true;
}

void TDbInterbase6Blob::SetBytes(const TByteDynArray &value) {
  TDbAbstractBlob::SetBytes(value);
  read_ = true;
}

void TDbInterbase6Blob::SetStream(runtime::TStream *value) {
  TDbAbstractBlob::SetStream(value);
  read_ = true;
}

// Without the flag, Load would bring the server's content back after the clearing.
void TDbInterbase6Blob::Clear() {
  TDbAbstractBlob::Clear();
  read_ = true;
}

// The clone shares the connection and makes its own read when first used, in the transaction the
// connection has at that time.
std::shared_ptr<IDbBlob> TDbInterbase6Blob::Clone() const {
  return std::make_shared<TDbInterbase6Blob>(connection_, blobId_);
}

// ---- wrapping ----

std::shared_ptr<IDbResultSet> WrapInterbaseResultSet(const std::shared_ptr<IDbStatement> &statement,
                                                     std::shared_ptr<IDbResultSet> resultSet) {
  // The native cursor is enough only when the statement is both forward-only and not updatable;
  // either scrolling or updating alone calls for the cache.
  if (statement->GetResultSetConcurrency() != rcUpdatable &&
      statement->GetResultSetType() == rtForwardOnly)
    return resultSet;
  auto resolver =
      std::make_shared<TDbInterbase6CachedResolver>(statement, resultSet->GetMetadata());
  // Only a result set built on TDbAbstractResultSet can tell its SQL; for another kind the cache
  // gets an empty text.
  auto native = std::dynamic_pointer_cast<TDbAbstractResultSet>(resultSet);
  auto cached =
      std::make_shared<TDbCachedResultSet>(resultSet, native ? native->GetSQL() : "", resolver);
  cached->SetConcurrency(statement->GetResultSetConcurrency());
  return cached;
}
} // namespace vekt::db::interbase
