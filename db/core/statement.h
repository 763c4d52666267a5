#pragma once

#include "db/core/interfaces.h"

#include <memory>
#include <string>
#include <vector>

// The bases of every statement: plain, prepared (numbered "?" parameters)
// and callable (output parameters). They execute nothing themselves.
namespace vekt::db {
/// A statement and its last result set refer to each other until one of them
/// is closed: owners close what they open.
class TDbAbstractStatement : public TDbAbstractObject, public virtual IDbStatement {
public:
  /// Copies \p info's lines.
  TDbAbstractStatement(std::shared_ptr<IDbConnection> connection, const runtime::TStringList *info);
  /// Closes the base part; drivers close themselves in their own destructors.
  ~TDbAbstractStatement() override;

  /// \throws EDbSQLException "Unsupported operation" in the base.
  std::shared_ptr<IDbResultSet> ExecuteQuery(const std::string &sql) override;
  int ExecuteUpdate(const std::string &sql) override;
  /// Closes the last result set.
  void Close() override;
  int GetMaxFieldSize() const override { return maxFieldSize_; }
  void SetMaxFieldSize(int value) override { maxFieldSize_ = value; }
  int GetMaxRows() const override { return maxRows_; }
  void SetMaxRows(int value) override { maxRows_ = value; }
  void SetEscapeProcessing(bool value) override { escapeProcessing_ = value; }
  int GetQueryTimeout() const override { return queryTimeout_; }
  void SetQueryTimeout(int value) override { queryTimeout_ = value; }
  void Cancel() override;
  void SetCursorName(const std::string &name) override { cursorName_ = name; }
  /// In the base: no result set, no count, False.
  bool Execute(const std::string &sql) override;
  std::shared_ptr<IDbResultSet> GetResultSet() override { return lastResultSet_; }
  int GetUpdateCount() const override { return lastUpdateCount_; }
  bool GetMoreResults() override { return false; }
  void SetFetchDirection(int value) override { fetchDirection_ = value; }
  int GetFetchDirection() const override { return fetchDirection_; }
  void SetFetchSize(int value) override { fetchSize_ = value; }
  int GetFetchSize() const override { return fetchSize_; }
  void SetResultSetConcurrency(int value) override { resultSetConcurrency_ = value; }
  int GetResultSetConcurrency() const override { return resultSetConcurrency_; }
  void SetResultSetType(int value) override { resultSetType_ = value; }
  int GetResultSetType() const override { return resultSetType_; }
  void SetPostOption(uint8_t value) override { postOption_ = value; }
  uint8_t GetPostOption() const override { return postOption_; }
  void SetLocateOption(uint8_t value) override { locateOption_ = value; }
  uint8_t GetLocateOption() const override { return locateOption_; }
  void AddBatch(const std::string &sql) override { batchQueries_.Add(sql); }
  void ClearBatch() override { batchQueries_.Clear(); }
  /// ExecuteUpdate of each queued text in order, then the queue is emptied;
  /// a failure stops there and keeps the queue.
  TIntegerDynArray ExecuteBatch() override;
  std::shared_ptr<IDbConnection> GetConnection() const override { return connection_; }
  runtime::TStringList &GetParameters() override { return info_; }
  std::shared_ptr<IDbWarning> GetWarnings() const override { return nullptr; }
  void ClearWarnings() override {}

  bool IsClosed() const { return closed_; }
  /// Gives \p target this statement's limits, escape processing, time-out,
  /// cursor name, fetch direction and size, concurrency and result-set
  /// type, in that order.
  void CopySettingsTo(IDbStatement &target) const;
  const std::string &GetCursorName() const { return cursorName_; }

protected:
  /// Closes the result set held before, then keeps \p resultSet.
  virtual void SetLastResultSet(std::shared_ptr<IDbResultSet> resultSet);

  int maxFieldSize_ = 0;
  int maxRows_ = 0;
  bool escapeProcessing_ = false;
  int queryTimeout_ = 0;
  int lastUpdateCount_ = -1;
  std::shared_ptr<IDbResultSet> lastResultSet_;
  int fetchDirection_ = fdForward;
  int fetchSize_ = 0;
  int resultSetConcurrency_ = rcReadOnly;
  int resultSetType_ = rtForwardOnly;
  uint8_t postOption_ = 0;
  uint8_t locateOption_ = 0;
  std::string cursorName_;
  runtime::TStringList batchQueries_;
  std::shared_ptr<IDbConnection> connection_;
  runtime::TStringList info_;
  bool closed_ = false;
};

/// Input parameters as variants with a type each; parameter N is at N-1.
class TDbAbstractPreparedStatement : public TDbAbstractStatement,
                                     public virtual IDbPreparedStatement {
public:
  TDbAbstractPreparedStatement(std::shared_ptr<IDbConnection> connection, std::string sql,
                               const runtime::TStringList *info);

  /// \throws EDbSQLException "Unsupported operation" in the base.
  std::shared_ptr<IDbResultSet> ExecuteQueryPrepared() override;
  int ExecuteUpdatePrepared() override;
  bool ExecutePrepared() override;
  /// A text for drivers; nothing in the base reads it.
  void SetDefaultValue(int index, const std::string &value) override;
  void SetNull(int index, TDbSQLType sqlType) override;
  void SetBoolean(int index, bool value) override;
  void SetByte(int index, int8_t value) override;
  void SetShort(int index, int16_t value) override;
  void SetInt(int index, int32_t value) override;
  void SetLong(int index, int64_t value) override;
  void SetFloat(int index, float value) override;
  void SetDouble(int index, double value) override;
  void SetBigDecimal(int index, Extended value) override;
  void SetPChar(int index, const char *value) override;
  void SetString(int index, const std::string &value) override;
  void SetUnicodeString(int index, const std::u16string &value) override;
  /// Kept as a string of the same bytes.
  void SetBytes(int index, const TByteDynArray &value) override;
  void SetDate(int index, runtime::TDateTime value) override;
  void SetTime(int index, runtime::TDateTime value) override;
  void SetTimestamp(int index, runtime::TDateTime value) override;
  /// A blob with a copy of the whole stream, read now; none gives an empty blob.
  void SetAsciiStream(int index, runtime::TStream *value) override;
  void SetUnicodeStream(int index, runtime::TStream *value) override;
  void SetBinaryStream(int index, runtime::TStream *value) override;
  /// Shared, not copied. \throws EDbSQLException "Wrong type for Blob
  /// parameter" unless \p sqlType is a stream type; nothing is stored then.
  void SetBlob(int index, TDbSQLType sqlType, std::shared_ptr<IDbBlob> value) override;
  /// Typed by the variant's kind; null, string, pointer and interface: stString.
  void SetValue(int index, const TDbVariant &value) override;
  void ClearParameters() override;
  void Prepare() override {}
  std::shared_ptr<IDbResultSetMetadata> GetMetadata() override;

  /// Why a run of a text of \p markers markers is refused, in words: more
  /// or fewer values than markers, or a marker whose value was not set
  /// since the last ClearParameters (it would run as NULL). Empty when
  /// each marker has its value.
  std::string ParamValuesRefusal(int markers) const;
  /// \throws EDbSQLException with ParamValuesRefusal, when there is one.
  void CheckParamValues(int markers) const;

  const std::string &GetSQL() const { return sql_; }
  int GetInParamCount() const { return inParamCount_; }
  const std::vector<TDbVariant> &GetInParamValues() const { return inParamValues_; }
  const std::vector<TDbSQLType> &GetInParamTypes() const { return inParamTypes_; }
  const std::vector<std::string> &GetInParamDefaultValues() const { return inParamDefaultValues_; }

protected:
  /// New slots are null, stUnknown, empty and not set; shrinking drops the
  /// rest.
  virtual void SetInParamCount(int newCount);
  /// Grows the list to \p index first; the value counts as set. \throws
  /// runtime::ERangeError below 1.
  virtual void SetInParam(int index, TDbSQLType sqlType, const TDbVariant &value);

  std::string sql_;
  std::vector<TDbVariant> inParamValues_;
  std::vector<TDbSQLType> inParamTypes_;
  std::vector<std::string> inParamDefaultValues_;
  /// Whether each value was set since the last ClearParameters.
  std::vector<bool> inParamSet_;
  int inParamCount_ = 0;
};

/// Output parameters that the driver fills after execution, read back
/// through the lenient variant manager.
class TDbAbstractCallableStatement : public TDbAbstractPreparedStatement,
                                     public virtual IDbCallableStatement {
public:
  TDbAbstractCallableStatement(std::shared_ptr<IDbConnection> connection, std::string sql,
                               const runtime::TStringList *info);

  /// The output list becomes exactly \p index long.
  void RegisterOutParameter(int index, TDbSQLType sqlType) override;
  bool WasNull() const override { return lastWasNull_; }
  bool IsNull(int index) override;
  const char *GetPChar(int index) override;
  std::string GetString(int index) override;
  std::u16string GetUnicodeString(int index) override;
  bool GetBoolean(int index) override;
  int8_t GetByte(int index) override;
  int16_t GetShort(int index) override;
  int32_t GetInt(int index) override;
  int64_t GetLong(int index) override;
  float GetFloat(int index) override;
  double GetDouble(int index) override;
  Extended GetBigDecimal(int index) override;
  TByteDynArray GetBytes(int index) override;
  runtime::TDateTime GetDate(int index) override;
  runtime::TDateTime GetTime(int index) override;
  runtime::TDateTime GetTimestamp(int index) override;
  /// The stored variant itself.
  TDbVariant GetValue(int index) override;
  void ClearParameters() override;

  int GetOutParamCount() const { return outParamCount_; }
  const std::vector<TDbSQLType> &GetOutParamTypes() const { return outParamTypes_; }

protected:
  virtual void SetOutParamCount(int newCount);
  /// A copy of output \p index; sets WasNull. \throws runtime::ERangeError
  /// outside the registered outputs.
  virtual TDbVariant GetOutParam(int index);

  std::vector<TDbVariant> outParamValues_;
  std::vector<TDbSQLType> outParamTypes_;
  int outParamCount_ = 0;
  bool lastWasNull_ = true;
  std::string temporaryBuffer_;
};
} // namespace vekt::db
