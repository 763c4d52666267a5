#pragma once

#include "db/core/collections.h"
#include "db/core/statement_analyser.h"
#include "db/core/tokenizer.h"
#include "db/core/utilities.h"
#include "db/core/variant.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/string_list.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The contract every database driver implements: drivers, connections,
// statements, result sets, metadata, blobs and sequences, with the types they
// share. Operations are declared in their fixed order; indexes of columns and
// parameters are 1-based. Info lists are name=value lines with case-blind
// names, where the first line of a name wins.
namespace vekt::db {
/// The type vocabulary of the library, in this order (stored as one byte).
enum class TDbSQLType : uint8_t {
  stUnknown,
  stBoolean,
  stByte,
  stShort,
  stInteger,
  stLong,
  stFloat,
  stDouble,
  stBigDecimal,
  stString,
  stUnicodeString,
  stBytes,
  stDate,
  stTime,
  stTimestamp,
  stAsciiStream,
  stUnicodeStream,
  stBinaryStream
};

enum class TDbTransactIsolationLevel : uint8_t {
  tiNone,
  tiReadUncommitted,
  tiReadCommitted,
  tiRepeatableRead,
  tiSerializable
};

enum class TDbLoggingCategory : uint8_t {
  lcConnect,     // "CONNECT TO ..."
  lcDisconnect,  // "DISCONNECT FROM ..."
  lcTransaction, // start, commit, rollback
  lcExecute,     // the SQL text executed
  lcOther        // other server commands
};

/// Result-set type, concurrency and fetch direction.
constexpr int rtForwardOnly = 0;
constexpr int rtScrollInsensitive = 1;
constexpr int rcReadOnly = 0;
constexpr int rcUpdatable = 1;
constexpr int fdForward = 0;

/// The library's exception base: a message and an error code.
class EDbSQLThrowable : public runtime::Exception {
public:
  EDbSQLThrowable(int errorCode, std::string message)
      : runtime::Exception(std::move(message)), errorCode_(errorCode) {}
  int ErrorCode() const { return errorCode_; }

private:
  int errorCode_;
};

/// What every driver raises; the code is the server's where it gives one,
/// -1 for every error of the library itself.
class EDbSQLException : public EDbSQLThrowable {
public:
  explicit EDbSQLException(std::string message) : EDbSQLThrowable(-1, std::move(message)) {}
  static EDbSQLException Create(std::string message) { return EDbSQLException(std::move(message)); }
  static EDbSQLException CreateWithCode(int errorCode, std::string message) {
    return EDbSQLException(errorCode, std::move(message));
  }

protected:
  EDbSQLException(int errorCode, std::string message)
      : EDbSQLThrowable(errorCode, std::move(message)) {}
};

/// One thing a driver did, handed to the logging listeners.
class TDbLoggingEvent {
public:
  /// The timestamp is the local time of the process clock now.
  TDbLoggingEvent(TDbLoggingCategory category, std::string protocol, std::string message,
                  int errorCode, std::string error);

  TDbLoggingCategory Category;
  std::string Protocol;
  std::string Message;
  int ErrorCode;
  std::string Error;
  runtime::TDateTime Timestamp;
};

class IDbConnection;
class IDbStatement;
class IDbResultSet;
class IDbResultSetMetadata;
class IDbDatabaseMetadata;
class IDbBlob;
class IDbSequence;
class IDbIdentifierConvertor;
class IDbPreparedStatement;
class IDbCallableStatement;

using TStringDynArray = std::vector<std::string>;
using TIntegerDynArray = std::vector<int>;
using TBooleanDynArray = std::vector<bool>;

/// Warnings are never produced; operations answer null.
using IDbWarning = IInterface;
/// No driver notifies events; the connection's hook answers null or raises.
using IDbEventNotifier = IInterface;

class IDbDriver : public virtual IInterface {
public:
  virtual TStringDynArray GetSupportedProtocols() const = 0;
  /// Null in the base.
  virtual std::shared_ptr<IDbConnection> Connect(const std::string &url,
                                                 const runtime::TStringList *info) = 0;
  virtual bool AcceptsURL(const std::string &url) const = 0;
  /// Null in the base.
  virtual std::unique_ptr<runtime::TStringList>
  GetPropertyInfo(const std::string &url, const runtime::TStringList *info) const = 0;
  virtual int GetMajorVersion() const = 0;
  virtual int GetMinorVersion() const = 0;
  /// Made on first request and kept.
  virtual std::shared_ptr<IDbTokenizer> GetTokenizer() = 0;
  virtual std::shared_ptr<IDbStatementAnalyser> GetStatementAnalyser() = 0;
};

class IDbConnection : public virtual IInterface {
public:
  virtual std::shared_ptr<IDbStatement> CreateStatement() = 0;
  virtual std::shared_ptr<IDbPreparedStatement> PrepareStatement(const std::string &sql) = 0;
  virtual std::shared_ptr<IDbCallableStatement> PrepareCall(const std::string &sql) = 0;
  virtual std::shared_ptr<IDbStatement>
  CreateStatementWithInfo(const runtime::TStringList *info) = 0;
  virtual std::shared_ptr<IDbPreparedStatement>
  PrepareStatementWithInfo(const std::string &sql, const runtime::TStringList *info) = 0;
  virtual std::shared_ptr<IDbCallableStatement>
  PrepareCallWithInfo(const std::string &sql, const runtime::TStringList *info) = 0;
  virtual std::shared_ptr<IDbEventNotifier> CreateEventNotifier(const std::string &name) = 0;
  virtual std::shared_ptr<IDbSequence> CreateSequence(const std::string &name, int blockSize) = 0;
  virtual std::string NativeSQL(const std::string &sql) = 0;
  virtual void SetAutoCommit(bool autoCommit) = 0;
  virtual bool GetAutoCommit() const = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual void Open() = 0;
  /// Harmless when closed.
  virtual void Close() = 0;
  virtual bool IsClosed() const = 0;
  /// Whether the server connection was lost while open (the server ended it
  /// or went away): every statement fails until it is closed and opened
  /// again. False when closed, and where the driver cannot tell.
  virtual bool IsLost() const = 0;
  virtual std::shared_ptr<IDbDriver> GetDriver() const = 0;
  /// Null when the connection has none.
  virtual std::shared_ptr<IDbDatabaseMetadata> GetMetadata() = 0;
  /// The connection's own list, not a copy.
  virtual runtime::TStringList &GetParameters() = 0;
  virtual void SetReadOnly(bool readOnly) = 0;
  virtual bool IsReadOnly() const = 0;
  virtual void SetCatalog(const std::string &catalog) = 0;
  virtual std::string GetCatalog() const = 0;
  virtual void SetTransactionIsolation(TDbTransactIsolationLevel level) = 0;
  virtual TDbTransactIsolationLevel GetTransactionIsolation() const = 0;
  virtual std::shared_ptr<IDbWarning> GetWarnings() const = 0;
  virtual void ClearWarnings() = 0;
};

/// A connection whose open session may read SQL texts otherwise than its
/// driver's tokenizer does (a client encoding whose letters hold ASCII bytes).
class IDbSessionTokenizer : public virtual IInterface {
public:
  /// The tokenizer of the texts of this session.
  virtual std::shared_ptr<IDbTokenizer> GetSessionTokenizer() = 0;
};

/// What a group of a post holds: one statement, the statements of one
/// row's change, or the changes of several rows.
enum class TDbGroupSpan { Statement, Row, Rows };

/// A connection that can hold a group of its statements to one outcome.
class IDbAllOrNothing : public virtual IInterface {
public:
  /// Begins a group whose changes are kept all or none: a transaction of its
  /// own where statements would commit one by one, else a savepoint in the
  /// caller's transaction. False, beginning nothing, where the session can
  /// have neither, or holds no group of \p span. Within a group a group
  /// begins nothing more. A group of one statement, all or nothing by
  /// itself, is begun only where its failure would otherwise leave the
  /// caller's transaction refusing every later statement (PostgreSQL's):
  /// the savepoint keeps it going. Failures before are forgotten
  /// (TransactionEndedByFailure), begun or not.
  virtual bool BeginAllOrNothing(TDbGroupSpan span) = 0;
  /// Ends the group begun: keeps its changes, or undoes every one the
  /// server can undo. False when an undo left changes on the server (tables
  /// without transactions keep theirs). The group is over even when this
  /// raises.
  virtual bool EndAllOrNothing(bool keep) = 0;
  /// After a failure since BeginAllOrNothing (a statement's, or the undo's):
  /// true when one ended the caller's transaction, which the server rolled
  /// back whole with every change it held; the next one is begun already,
  /// as Rollback would. Answered true, the caller counts as told: its next
  /// Commit commits what runs from then on.
  virtual bool TransactionEndedByFailure() = 0;
};

/// A driver whose sessions may read SQL texts otherwise than its tokenizer
/// does by an option of their info (a client encoding), known before any
/// session opens.
class IDbInfoTokenizer : public virtual IInterface {
public:
  /// The tokenizer of the texts of a session that \p url and \p info (may
  /// be null) would open: the one its GetSessionTokenizer will answer.
  virtual std::shared_ptr<IDbTokenizer> GetInfoTokenizer(const std::string &url,
                                                         const runtime::TStringList *info) = 0;
};

class IDbStatement : public virtual IInterface {
public:
  virtual std::shared_ptr<IDbResultSet> ExecuteQuery(const std::string &sql) = 0;
  virtual int ExecuteUpdate(const std::string &sql) = 0;
  virtual void Close() = 0;
  virtual int GetMaxFieldSize() const = 0;
  virtual void SetMaxFieldSize(int value) = 0;
  virtual int GetMaxRows() const = 0;
  virtual void SetMaxRows(int value) = 0;
  virtual void SetEscapeProcessing(bool value) = 0;
  virtual int GetQueryTimeout() const = 0;
  virtual void SetQueryTimeout(int value) = 0;
  virtual void Cancel() = 0;
  virtual void SetCursorName(const std::string &name) = 0;
  /// True when the statement produced a result set.
  virtual bool Execute(const std::string &sql) = 0;
  virtual std::shared_ptr<IDbResultSet> GetResultSet() = 0;
  /// -1 when the last execution counted no rows.
  virtual int GetUpdateCount() const = 0;
  virtual bool GetMoreResults() = 0;
  virtual void SetFetchDirection(int value) = 0;
  virtual int GetFetchDirection() const = 0;
  virtual void SetFetchSize(int value) = 0;
  virtual int GetFetchSize() const = 0;
  virtual void SetResultSetConcurrency(int value) = 0;
  virtual int GetResultSetConcurrency() const = 0;
  virtual void SetResultSetType(int value) = 0;
  virtual int GetResultSetType() const = 0;
  virtual void SetPostOption(uint8_t value) = 0;
  virtual uint8_t GetPostOption() const = 0;
  virtual void SetLocateOption(uint8_t value) = 0;
  virtual uint8_t GetLocateOption() const = 0;
  virtual void AddBatch(const std::string &sql) = 0;
  virtual void ClearBatch() = 0;
  virtual TIntegerDynArray ExecuteBatch() = 0;
  virtual std::shared_ptr<IDbConnection> GetConnection() const = 0;
  virtual runtime::TStringList &GetParameters() = 0;
  virtual std::shared_ptr<IDbWarning> GetWarnings() const = 0;
  virtual void ClearWarnings() = 0;
};

/// A statement whose text holds "?" markers, numbered from 1.
class IDbPreparedStatement : public virtual IDbStatement {
public:
  virtual std::shared_ptr<IDbResultSet> ExecuteQueryPrepared() = 0;
  virtual int ExecuteUpdatePrepared() = 0;
  virtual bool ExecutePrepared() = 0;
  virtual void SetDefaultValue(int index, const std::string &value) = 0;
  virtual void SetNull(int index, TDbSQLType sqlType) = 0;
  virtual void SetBoolean(int index, bool value) = 0;
  virtual void SetByte(int index, int8_t value) = 0;
  virtual void SetShort(int index, int16_t value) = 0;
  virtual void SetInt(int index, int32_t value) = 0;
  virtual void SetLong(int index, int64_t value) = 0;
  virtual void SetFloat(int index, float value) = 0;
  virtual void SetDouble(int index, double value) = 0;
  virtual void SetBigDecimal(int index, Extended value) = 0;
  virtual void SetPChar(int index, const char *value) = 0;
  virtual void SetString(int index, const std::string &value) = 0;
  virtual void SetUnicodeString(int index, const std::u16string &value) = 0;
  virtual void SetBytes(int index, const TByteDynArray &value) = 0;
  virtual void SetDate(int index, runtime::TDateTime value) = 0;
  virtual void SetTime(int index, runtime::TDateTime value) = 0;
  virtual void SetTimestamp(int index, runtime::TDateTime value) = 0;
  /// The stream is read from its start; the caller keeps it.
  virtual void SetAsciiStream(int index, runtime::TStream *value) = 0;
  virtual void SetUnicodeStream(int index, runtime::TStream *value) = 0;
  virtual void SetBinaryStream(int index, runtime::TStream *value) = 0;
  virtual void SetBlob(int index, TDbSQLType sqlType, std::shared_ptr<IDbBlob> value) = 0;
  virtual void SetValue(int index, const TDbVariant &value) = 0;
  virtual void ClearParameters() = 0;
  /// Nothing in the base.
  virtual void Prepare() = 0;
  /// The columns the statement will answer; "Unsupported operation" in the base.
  virtual std::shared_ptr<IDbResultSetMetadata> GetMetadata() = 0;
};

/// A prepared statement that takes a time or moment exact to the
/// microsecond at any date, where a double's days carry the microseconds
/// only until 2079.
class IDbExactTimeParameters : public virtual IInterface {
public:
  /// Parameter \p index of \p sqlType (stTime or stTimestamp) is \p value,
  /// its day and the microseconds of its day.
  virtual void SetDayTime(int index, TDbSQLType sqlType, const TDbDayTime &value) = 0;
};

/// A prepared statement with output parameters.
class IDbCallableStatement : public virtual IDbPreparedStatement {
public:
  virtual void RegisterOutParameter(int index, TDbSQLType sqlType) = 0;
  /// True when the last value read was null.
  virtual bool WasNull() const = 0;
  virtual bool IsNull(int index) = 0;
  virtual const char *GetPChar(int index) = 0;
  virtual std::string GetString(int index) = 0;
  virtual std::u16string GetUnicodeString(int index) = 0;
  virtual bool GetBoolean(int index) = 0;
  virtual int8_t GetByte(int index) = 0;
  virtual int16_t GetShort(int index) = 0;
  virtual int32_t GetInt(int index) = 0;
  virtual int64_t GetLong(int index) = 0;
  virtual float GetFloat(int index) = 0;
  virtual double GetDouble(int index) = 0;
  virtual Extended GetBigDecimal(int index) = 0;
  virtual TByteDynArray GetBytes(int index) = 0;
  virtual runtime::TDateTime GetDate(int index) = 0;
  virtual runtime::TDateTime GetTime(int index) = 0;
  virtual runtime::TDateTime GetTimestamp(int index) = 0;
  virtual TDbVariant GetValue(int index) = 0;
};

/// A cursor over rows; row 0 is before the first.
class IDbResultSet : public virtual IInterface {
public:
  /// True when a row is current.
  virtual bool Next() = 0;
  virtual void Close() = 0;
  virtual bool WasNull() const = 0;

  virtual bool IsNull(int columnIndex) = 0;
  /// Valid until the cursor moves or the value changes.
  virtual const char *GetPChar(int columnIndex) = 0;
  virtual std::string GetString(int columnIndex) = 0;
  /// GetString's text without a copy where the driver holds it; valid until
  /// the cursor moves or the next read.
  virtual std::string_view GetStringView(int columnIndex) = 0;
  virtual std::u16string GetUnicodeString(int columnIndex) = 0;
  virtual bool GetBoolean(int columnIndex) = 0;
  virtual int8_t GetByte(int columnIndex) = 0;
  virtual int16_t GetShort(int columnIndex) = 0;
  virtual int32_t GetInt(int columnIndex) = 0;
  virtual int64_t GetLong(int columnIndex) = 0;
  virtual float GetFloat(int columnIndex) = 0;
  virtual double GetDouble(int columnIndex) = 0;
  virtual Extended GetBigDecimal(int columnIndex) = 0;
  virtual TByteDynArray GetBytes(int columnIndex) = 0;
  virtual runtime::TDateTime GetDate(int columnIndex) = 0;
  virtual runtime::TDateTime GetTime(int columnIndex) = 0;
  virtual runtime::TDateTime GetTimestamp(int columnIndex) = 0;
  /// The microseconds past the second (0 to 999999) that the column's time
  /// or moment holds beyond what GetTime and GetTimestamp read; 0 where the
  /// driver reads none.
  virtual int32_t GetMicroseconds(int columnIndex) = 0;
  /// A new stream owned by the caller; null for a null value.
  virtual std::unique_ptr<runtime::TStream> GetAsciiStream(int columnIndex) = 0;
  virtual std::unique_ptr<runtime::TStream> GetUnicodeStream(int columnIndex) = 0;
  virtual std::unique_ptr<runtime::TStream> GetBinaryStream(int columnIndex) = 0;
  virtual std::shared_ptr<IDbBlob> GetBlob(int columnIndex) = 0;
  virtual TDbVariant GetValue(int columnIndex) = 0;

  virtual bool IsNullByName(const std::string &columnName) = 0;
  virtual const char *GetPCharByName(const std::string &columnName) = 0;
  virtual std::string GetStringByName(const std::string &columnName) = 0;
  virtual std::u16string GetUnicodeStringByName(const std::string &columnName) = 0;
  virtual bool GetBooleanByName(const std::string &columnName) = 0;
  virtual int8_t GetByteByName(const std::string &columnName) = 0;
  virtual int16_t GetShortByName(const std::string &columnName) = 0;
  virtual int32_t GetIntByName(const std::string &columnName) = 0;
  virtual int64_t GetLongByName(const std::string &columnName) = 0;
  virtual float GetFloatByName(const std::string &columnName) = 0;
  virtual double GetDoubleByName(const std::string &columnName) = 0;
  virtual Extended GetBigDecimalByName(const std::string &columnName) = 0;
  virtual TByteDynArray GetBytesByName(const std::string &columnName) = 0;
  virtual runtime::TDateTime GetDateByName(const std::string &columnName) = 0;
  virtual runtime::TDateTime GetTimeByName(const std::string &columnName) = 0;
  virtual runtime::TDateTime GetTimestampByName(const std::string &columnName) = 0;
  virtual std::unique_ptr<runtime::TStream> GetAsciiStreamByName(const std::string &columnName) = 0;
  virtual std::unique_ptr<runtime::TStream>
  GetUnicodeStreamByName(const std::string &columnName) = 0;
  virtual std::unique_ptr<runtime::TStream>
  GetBinaryStreamByName(const std::string &columnName) = 0;
  virtual std::shared_ptr<IDbBlob> GetBlobByName(const std::string &columnName) = 0;
  virtual TDbVariant GetValueByName(const std::string &columnName) = 0;

  virtual std::shared_ptr<IDbWarning> GetWarnings() const = 0;
  virtual void ClearWarnings() = 0;
  virtual std::string GetCursorName() const = 0;
  virtual std::shared_ptr<IDbResultSetMetadata> GetMetadata() = 0;
  /// 0 when no column has that label.
  virtual int FindColumn(const std::string &columnName) = 0;

  virtual bool IsBeforeFirst() = 0;
  virtual bool IsAfterLast() = 0;
  virtual bool IsFirst() = 0;
  virtual bool IsLast() = 0;
  virtual void BeforeFirst() = 0;
  virtual void AfterLast() = 0;
  virtual bool First() = 0;
  virtual bool Last() = 0;
  virtual int GetRow() const = 0;
  virtual bool MoveAbsolute(int row) = 0;
  virtual bool MoveRelative(int rows) = 0;
  virtual bool Previous() = 0;

  virtual void SetFetchDirection(int value) = 0;
  virtual int GetFetchDirection() const = 0;
  virtual void SetFetchSize(int value) = 0;
  virtual int GetFetchSize() const = 0;
  virtual int GetType() const = 0;
  virtual int GetConcurrency() const = 0;
  virtual uint8_t GetPostOption() const = 0;
  virtual uint8_t GetLocateOption() const = 0;

  virtual bool RowUpdated() = 0;
  virtual bool RowInserted() = 0;
  virtual bool RowDeleted() = 0;

  virtual void UpdateNull(int columnIndex) = 0;
  virtual void UpdateBoolean(int columnIndex, bool value) = 0;
  virtual void UpdateByte(int columnIndex, int8_t value) = 0;
  virtual void UpdateShort(int columnIndex, int16_t value) = 0;
  virtual void UpdateInt(int columnIndex, int32_t value) = 0;
  virtual void UpdateLong(int columnIndex, int64_t value) = 0;
  virtual void UpdateFloat(int columnIndex, float value) = 0;
  virtual void UpdateDouble(int columnIndex, double value) = 0;
  virtual void UpdateBigDecimal(int columnIndex, Extended value) = 0;
  virtual void UpdatePChar(int columnIndex, const char *value) = 0;
  virtual void UpdateString(int columnIndex, const std::string &value) = 0;
  virtual void UpdateUnicodeString(int columnIndex, const std::u16string &value) = 0;
  virtual void UpdateBytes(int columnIndex, const TByteDynArray &value) = 0;
  virtual void UpdateDate(int columnIndex, runtime::TDateTime value) = 0;
  virtual void UpdateTime(int columnIndex, runtime::TDateTime value) = 0;
  virtual void UpdateTimestamp(int columnIndex, runtime::TDateTime value) = 0;
  virtual void UpdateAsciiStream(int columnIndex, runtime::TStream *value) = 0;
  virtual void UpdateUnicodeStream(int columnIndex, runtime::TStream *value) = 0;
  virtual void UpdateBinaryStream(int columnIndex, runtime::TStream *value) = 0;
  virtual void UpdateValue(int columnIndex, const TDbVariant &value) = 0;

  virtual void UpdateNullByName(const std::string &columnName) = 0;
  virtual void UpdateBooleanByName(const std::string &columnName, bool value) = 0;
  virtual void UpdateByteByName(const std::string &columnName, int8_t value) = 0;
  virtual void UpdateShortByName(const std::string &columnName, int16_t value) = 0;
  virtual void UpdateIntByName(const std::string &columnName, int32_t value) = 0;
  virtual void UpdateLongByName(const std::string &columnName, int64_t value) = 0;
  virtual void UpdateFloatByName(const std::string &columnName, float value) = 0;
  virtual void UpdateDoubleByName(const std::string &columnName, double value) = 0;
  virtual void UpdateBigDecimalByName(const std::string &columnName, Extended value) = 0;
  virtual void UpdatePCharByName(const std::string &columnName, const char *value) = 0;
  virtual void UpdateStringByName(const std::string &columnName, const std::string &value) = 0;
  virtual void UpdateUnicodeStringByName(const std::string &columnName,
                                         const std::u16string &value) = 0;
  virtual void UpdateBytesByName(const std::string &columnName, const TByteDynArray &value) = 0;
  virtual void UpdateDateByName(const std::string &columnName, runtime::TDateTime value) = 0;
  virtual void UpdateTimeByName(const std::string &columnName, runtime::TDateTime value) = 0;
  virtual void UpdateTimestampByName(const std::string &columnName, runtime::TDateTime value) = 0;
  virtual void UpdateAsciiStreamByName(const std::string &columnName, runtime::TStream *value) = 0;
  virtual void UpdateUnicodeStreamByName(const std::string &columnName,
                                         runtime::TStream *value) = 0;
  virtual void UpdateBinaryStreamByName(const std::string &columnName, runtime::TStream *value) = 0;
  virtual void UpdateValueByName(const std::string &columnName, const TDbVariant &value) = 0;

  virtual void InsertRow() = 0;
  virtual void UpdateRow() = 0;
  virtual void DeleteRow() = 0;
  virtual void RefreshRow() = 0;
  virtual void CancelRowUpdates() = 0;
  virtual void MoveToInsertRow() = 0;
  virtual void MoveToCurrentRow() = 0;

  /// -1, 0 or 1 over the given columns, each descending when its flag says so.
  virtual int CompareRows(int row1, int row2, const TIntegerDynArray &columnIndices,
                          const TBooleanDynArray &columnDirs) = 0;
  virtual std::shared_ptr<IDbStatement> GetStatement() const = 0;
};

/// Column facts by 1-based index.
class IDbResultSetMetadata : public virtual IInterface {
public:
  virtual int GetColumnCount() = 0;
  virtual bool IsAutoIncrement(int column) = 0;
  virtual bool IsCaseSensitive(int column) = 0;
  virtual bool IsSearchable(int column) = 0;
  virtual bool IsCurrency(int column) = 0;
  /// 0 no nulls, 1 nullable, 2 unknown.
  virtual int IsNullable(int column) = 0;
  virtual bool IsSigned(int column) = 0;
  virtual int GetColumnDisplaySize(int column) = 0;
  virtual std::string GetColumnLabel(int column) = 0;
  virtual std::string GetColumnName(int column) = 0;
  virtual std::string GetSchemaName(int column) = 0;
  virtual int GetPrecision(int column) = 0;
  virtual int GetScale(int column) = 0;
  virtual std::string GetTableName(int column) = 0;
  virtual std::string GetCatalogName(int column) = 0;
  virtual TDbSQLType GetColumnType(int column) = 0;
  virtual std::string GetColumnTypeName(int column) = 0;
  virtual bool IsReadOnly(int column) = 0;
  virtual bool IsWritable(int column) = 0;
  virtual bool IsDefinitelyWritable(int column) = 0;
  virtual std::string GetDefaultValue(int column) = 0;
};

/// A server's capabilities and its catalog.
class IDbDatabaseMetadata : public virtual IInterface {
public:
  virtual bool AllProceduresAreCallable() = 0;
  virtual bool AllTablesAreSelectable() = 0;
  virtual std::string GetURL() = 0;
  virtual std::string GetUserName() = 0;
  virtual bool IsReadOnly() = 0;
  virtual bool NullsAreSortedHigh() = 0;
  virtual bool NullsAreSortedLow() = 0;
  virtual bool NullsAreSortedAtStart() = 0;
  virtual bool NullsAreSortedAtEnd() = 0;
  virtual std::string GetDatabaseProductName() = 0;
  virtual std::string GetDatabaseProductVersion() = 0;
  virtual std::string GetDriverName() = 0;
  virtual std::string GetDriverVersion() = 0;
  virtual int GetDriverMajorVersion() = 0;
  virtual int GetDriverMinorVersion() = 0;
  virtual bool UsesLocalFiles() = 0;
  virtual bool UsesLocalFilePerTable() = 0;
  virtual bool SupportsMixedCaseIdentifiers() = 0;
  virtual bool StoresUpperCaseIdentifiers() = 0;
  virtual bool StoresLowerCaseIdentifiers() = 0;
  virtual bool StoresMixedCaseIdentifiers() = 0;
  virtual bool SupportsMixedCaseQuotedIdentifiers() = 0;
  virtual bool StoresUpperCaseQuotedIdentifiers() = 0;
  virtual bool StoresLowerCaseQuotedIdentifiers() = 0;
  virtual bool StoresMixedCaseQuotedIdentifiers() = 0;
  virtual std::string GetIdentifierQuoteString() = 0;
  virtual std::string GetSQLKeywords() = 0;
  virtual std::string GetNumericFunctions() = 0;
  virtual std::string GetStringFunctions() = 0;
  virtual std::string GetSystemFunctions() = 0;
  virtual std::string GetTimeDateFunctions() = 0;
  virtual std::string GetSearchStringEscape() = 0;
  virtual std::string GetExtraNameCharacters() = 0;
  virtual bool SupportsAlterTableWithAddColumn() = 0;
  virtual bool SupportsAlterTableWithDropColumn() = 0;
  virtual bool SupportsColumnAliasing() = 0;
  virtual bool NullPlusNonNullIsNull() = 0;
  virtual bool SupportsConvert() = 0;
  virtual bool SupportsConvertBetween(TDbSQLType fromType, TDbSQLType toType) = 0;
  virtual bool SupportsTableCorrelationNames() = 0;
  virtual bool SupportsDifferentTableCorrelationNames() = 0;
  virtual bool SupportsExpressionsInOrderBy() = 0;
  virtual bool SupportsOrderByUnrelated() = 0;
  virtual bool SupportsGroupBy() = 0;
  virtual bool SupportsGroupByUnrelated() = 0;
  virtual bool SupportsGroupByBeyondSelect() = 0;
  virtual bool SupportsLikeEscapeClause() = 0;
  virtual bool SupportsMultipleResultSets() = 0;
  virtual bool SupportsMultipleTransactions() = 0;
  virtual bool SupportsNonNullableColumns() = 0;
  virtual bool SupportsMinimumSQLGrammar() = 0;
  virtual bool SupportsCoreSQLGrammar() = 0;
  virtual bool SupportsExtendedSQLGrammar() = 0;
  virtual bool SupportsANSI92EntryLevelSQL() = 0;
  virtual bool SupportsANSI92IntermediateSQL() = 0;
  virtual bool SupportsANSI92FullSQL() = 0;
  virtual bool SupportsIntegrityEnhancementFacility() = 0;
  virtual bool SupportsOuterJoins() = 0;
  virtual bool SupportsFullOuterJoins() = 0;
  virtual bool SupportsLimitedOuterJoins() = 0;
  virtual std::string GetSchemaTerm() = 0;
  virtual std::string GetProcedureTerm() = 0;
  virtual std::string GetCatalogTerm() = 0;
  virtual bool IsCatalogAtStart() = 0;
  virtual std::string GetCatalogSeparator() = 0;
  virtual bool SupportsSchemasInDataManipulation() = 0;
  virtual bool SupportsSchemasInProcedureCalls() = 0;
  virtual bool SupportsSchemasInTableDefinitions() = 0;
  virtual bool SupportsSchemasInIndexDefinitions() = 0;
  virtual bool SupportsSchemasInPrivilegeDefinitions() = 0;
  virtual bool SupportsCatalogsInDataManipulation() = 0;
  virtual bool SupportsCatalogsInProcedureCalls() = 0;
  virtual bool SupportsCatalogsInTableDefinitions() = 0;
  virtual bool SupportsCatalogsInIndexDefinitions() = 0;
  virtual bool SupportsCatalogsInPrivilegeDefinitions() = 0;
  virtual bool SupportsPositionedDelete() = 0;
  virtual bool SupportsPositionedUpdate() = 0;
  virtual bool SupportsSelectForUpdate() = 0;
  virtual bool SupportsStoredProcedures() = 0;
  virtual bool SupportsSubqueriesInComparisons() = 0;
  virtual bool SupportsSubqueriesInExists() = 0;
  virtual bool SupportsSubqueriesInIns() = 0;
  virtual bool SupportsSubqueriesInQuantifieds() = 0;
  virtual bool SupportsCorrelatedSubqueries() = 0;
  virtual bool SupportsUnion() = 0;
  virtual bool SupportsUnionAll() = 0;
  virtual bool SupportsOpenCursorsAcrossCommit() = 0;
  virtual bool SupportsOpenCursorsAcrossRollback() = 0;
  virtual bool SupportsOpenStatementsAcrossCommit() = 0;
  virtual bool SupportsOpenStatementsAcrossRollback() = 0;
  virtual int GetMaxBinaryLiteralLength() = 0;
  virtual int GetMaxCharLiteralLength() = 0;
  virtual int GetMaxColumnNameLength() = 0;
  virtual int GetMaxColumnsInGroupBy() = 0;
  virtual int GetMaxColumnsInIndex() = 0;
  virtual int GetMaxColumnsInOrderBy() = 0;
  virtual int GetMaxColumnsInSelect() = 0;
  virtual int GetMaxColumnsInTable() = 0;
  virtual int GetMaxConnections() = 0;
  virtual int GetMaxCursorNameLength() = 0;
  virtual int GetMaxIndexLength() = 0;
  virtual int GetMaxSchemaNameLength() = 0;
  virtual int GetMaxProcedureNameLength() = 0;
  virtual int GetMaxCatalogNameLength() = 0;
  virtual int GetMaxRowSize() = 0;
  virtual bool DoesMaxRowSizeIncludeBlobs() = 0;
  virtual int GetMaxStatementLength() = 0;
  virtual int GetMaxStatements() = 0;
  virtual int GetMaxTableNameLength() = 0;
  virtual int GetMaxTablesInSelect() = 0;
  virtual int GetMaxUserNameLength() = 0;
  virtual TDbTransactIsolationLevel GetDefaultTransactionIsolation() = 0;
  virtual bool SupportsTransactions() = 0;
  virtual bool SupportsTransactionIsolationLevel(TDbTransactIsolationLevel level) = 0;
  virtual bool SupportsDataDefinitionAndDataManipulationTransactions() = 0;
  virtual bool SupportsDataManipulationTransactionsOnly() = 0;
  virtual bool DataDefinitionCausesTransactionCommit() = 0;
  virtual bool DataDefinitionIgnoredInTransactions() = 0;

  virtual std::shared_ptr<IDbResultSet> GetProcedures(const std::string &catalog,
                                                      const std::string &schemaPattern,
                                                      const std::string &procedureNamePattern) = 0;
  virtual std::shared_ptr<IDbResultSet>
  GetProcedureColumns(const std::string &catalog, const std::string &schemaPattern,
                      const std::string &procedureNamePattern,
                      const std::string &columnNamePattern) = 0;
  virtual std::shared_ptr<IDbResultSet> GetTables(const std::string &catalog,
                                                  const std::string &schemaPattern,
                                                  const std::string &tableNamePattern,
                                                  const TStringDynArray &types) = 0;
  virtual std::shared_ptr<IDbResultSet> GetSchemas() = 0;
  virtual std::shared_ptr<IDbResultSet> GetCatalogs() = 0;
  virtual std::shared_ptr<IDbResultSet> GetTableTypes() = 0;
  virtual std::shared_ptr<IDbResultSet> GetColumns(const std::string &catalog,
                                                   const std::string &schemaPattern,
                                                   const std::string &tableNamePattern,
                                                   const std::string &columnNamePattern) = 0;
  virtual std::shared_ptr<IDbResultSet>
  GetColumnPrivileges(const std::string &catalog, const std::string &schema,
                      const std::string &table, const std::string &columnNamePattern) = 0;
  virtual std::shared_ptr<IDbResultSet> GetTablePrivileges(const std::string &catalog,
                                                           const std::string &schemaPattern,
                                                           const std::string &tableNamePattern) = 0;
  virtual std::shared_ptr<IDbResultSet> GetBestRowIdentifier(const std::string &catalog,
                                                             const std::string &schema,
                                                             const std::string &table, int scope,
                                                             bool nullable) = 0;
  virtual std::shared_ptr<IDbResultSet> GetVersionColumns(const std::string &catalog,
                                                          const std::string &schema,
                                                          const std::string &table) = 0;
  virtual std::shared_ptr<IDbResultSet> GetPrimaryKeys(const std::string &catalog,
                                                       const std::string &schema,
                                                       const std::string &table) = 0;
  virtual std::shared_ptr<IDbResultSet> GetImportedKeys(const std::string &catalog,
                                                        const std::string &schema,
                                                        const std::string &table) = 0;
  virtual std::shared_ptr<IDbResultSet> GetExportedKeys(const std::string &catalog,
                                                        const std::string &schema,
                                                        const std::string &table) = 0;
  virtual std::shared_ptr<IDbResultSet>
  GetCrossReference(const std::string &primaryCatalog, const std::string &primarySchema,
                    const std::string &primaryTable, const std::string &foreignCatalog,
                    const std::string &foreignSchema, const std::string &foreignTable) = 0;
  virtual std::shared_ptr<IDbResultSet> GetTypeInfo() = 0;
  virtual std::shared_ptr<IDbResultSet> GetIndexInfo(const std::string &catalog,
                                                     const std::string &schema,
                                                     const std::string &table, bool unique,
                                                     bool approximate) = 0;
  virtual std::shared_ptr<IDbResultSet> GetSequences(const std::string &catalog,
                                                     const std::string &schemaPattern,
                                                     const std::string &sequenceNamePattern) = 0;

  virtual bool SupportsResultSetType(int type) = 0;
  virtual bool SupportsResultSetConcurrency(int type, int concurrency) = 0;
  virtual bool SupportsBatchUpdates() = 0;
  virtual std::shared_ptr<IDbResultSet> GetUDTs(const std::string &catalog,
                                                const std::string &schemaPattern,
                                                const std::string &typeNamePattern,
                                                const TIntegerDynArray &types) = 0;
  virtual std::shared_ptr<IDbConnection> GetConnection() = 0;
  /// A new convertor on every call.
  virtual std::shared_ptr<IDbIdentifierConvertor> GetIdentifierConvertor() = 0;
  virtual void ClearCache() = 0;
};

/// A large-object value. Lengths above 32 signed bits raise runtime::ERangeError.
class IDbBlob : public virtual IInterface {
public:
  virtual bool IsEmpty() const = 0;
  virtual bool IsUpdated() const = 0;
  /// -1 for an empty blob.
  virtual int GetLength() const = 0;
  virtual std::string GetString() const = 0;
  virtual void SetString(const std::string &value) = 0;
  virtual std::u16string GetUnicodeString() const = 0;
  virtual void SetUnicodeString(const std::u16string &value) = 0;
  virtual TByteDynArray GetBytes() const = 0;
  virtual void SetBytes(const TByteDynArray &value) = 0;
  /// A new stream owned by the caller.
  virtual std::unique_ptr<runtime::TStream> GetStream() const = 0;
  /// Reads \p value from its start; the caller keeps it.
  virtual void SetStream(runtime::TStream *value) = 0;
  virtual void Clear() = 0;
  virtual std::shared_ptr<IDbBlob> Clone() const = 0;
};

/// A database sequence or generator.
class IDbSequence : public virtual IInterface {
public:
  virtual std::string GetName() const = 0;
  virtual int GetBlockSize() const = 0;
  virtual void SetName(const std::string &name) = 0;
  virtual void SetBlockSize(int blockSize) = 0;
  virtual int64_t GetCurrentValue() = 0;
  virtual int64_t GetNextValue() = 0;
  virtual std::shared_ptr<IDbConnection> GetConnection() const = 0;
};

class IDbLoggingListener : public virtual IInterface {
public:
  virtual void HandleLoggingEvent(const TDbLoggingEvent &event) = 0;
};

class IDbDriverManager : public virtual IInterface {
public:
  /// \throws EDbSQLException "Requested database driver was not found".
  virtual std::shared_ptr<IDbConnection> GetConnection(const std::string &url) = 0;
  virtual std::shared_ptr<IDbConnection>
  GetConnectionWithParams(const std::string &url, const runtime::TStringList *info) = 0;
  virtual std::shared_ptr<IDbConnection> GetConnectionWithLogin(const std::string &url,
                                                                const std::string &user,
                                                                const std::string &password) = 0;
  /// The first registered driver that accepts \p url; null for none.
  virtual std::shared_ptr<IDbDriver> GetDriver(const std::string &url) = 0;
  virtual void RegisterDriver(const std::shared_ptr<IDbDriver> &driver) = 0;
  virtual void DeregisterDriver(const std::shared_ptr<IDbDriver> &driver) = 0;
  /// A read-only, live view of the registered drivers.
  virtual std::shared_ptr<IDbCollection> GetDrivers() = 0;
  virtual int GetLoginTimeout() const = 0;
  virtual void SetLoginTimeout(int seconds) = 0;
  virtual void AddLoggingListener(const std::shared_ptr<IDbLoggingListener> &listener) = 0;
  virtual void RemoveLoggingListener(const std::shared_ptr<IDbLoggingListener> &listener) = 0;
  virtual void LogMessage(TDbLoggingCategory category, const std::string &protocol,
                          const std::string &message) = 0;
  virtual void LogError(TDbLoggingCategory category, const std::string &protocol,
                        const std::string &message, int errorCode, const std::string &error) = 0;
};
} // namespace vekt::db
