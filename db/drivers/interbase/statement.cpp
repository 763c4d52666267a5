/*
 * Runs SQL text on an InterBase or Firebird server for plain, prepared and callable statements.
 * Each execution builds a short-lived run on the stack that prepares a server statement, binds,
 * executes, and then either hands the statement handle to a result set or frees it. The type the
 * server reports for the prepared text decides between the two. Plain and prepared statements
 * share three run functions; the callable one first builds its SELECT or EXECUTE PROCEDURE text
 * from the procedure name. Updates and general executions end in a commit under autocommit,
 * queries do not.
 */
#include "db/drivers/interbase/statement.h"

#include "db/core/driver_manager.h"
#include "db/core/utilities.h"
#include "db/drivers/interbase/result_set.h"
#include "db/drivers/interbase/utils.h"

namespace vekt::db::interbase {
using enum TDbLoggingCategory;

namespace {
// The server's statement types that matter here.
constexpr int TypeSelect = isc_info_sql_stmt_select;
constexpr int TypeExecProcedure = isc_info_sql_stmt_exec_procedure;

// SELECT FOR UPDATE counts as a change here and is not TypeSelect either, so Execute answers false
// for it without a result set and ExecuteQuery throws.
bool IsChange(int type) {
  return type == isc_info_sql_stmt_insert || type == isc_info_sql_stmt_update ||
         type == isc_info_sql_stmt_delete || type == isc_info_sql_stmt_select_for_upd;
}

// For these types RunUpdate asks the server for no count, answers -1 and leaves the last update
// count as it was.
bool HasNoCount(int type) {
  return type == 0 || type == isc_info_sql_stmt_commit || type == isc_info_sql_stmt_rollback;
}

// The null check serves RunExecute, which describes columns just for these two types and passes
// null for the rest. A procedure without outputs has zero columns and so bears no rows.
bool IsRowBearing(int type, const TDbResultSQLDA *columns) {
  return (type == TypeSelect || type == TypeExecProcedure) && columns &&
         columns->GetColumnCount() > 0;
}

/// One execution on a connection: the handle is freed when the run ends
/// unless a result set took it.
class TRun {
public:
  // Connection, driver and SQL text are held by reference, so all three must outlive the run. The
  // statements keep the connection themselves and pass a member string, the caller's string or a
  // local declared before the run.
  TRun(IDbInterbase6Connection &connection, const std::string &sql)
      : connection_(connection), plain_(*connection.GetPlainDriver()), sql_(sql) {}
  TRun(const TRun &) = delete;
  TRun &operator=(const TRun &) = delete;
  ~TRun() {
    // A null pointer means a result set took the handle; a zero value means nothing was prepared
    // or the client has already cleared it.
    if (!handle_ || *handle_ == 0)
      return;
    // The destructor may run while another exception unwinds, where a second one escaping would
    // end the program, so a failed free is logged instead.
    try {
      FreeInterbaseStatement(plain_, *handle_);
    } catch (const std::exception &error) {
      DriverManager()->LogError(lcOther, plain_.GetProtocol(), error.what(), -1, sql_);
    }
  }

  int Prepare() {
    type_ = PrepareInterbaseStatement(plain_, connection_.GetDatabaseHandle(),
                                      connection_.GetTransactionHandle(), connection_.GetDialect(),
                                      sql_, handle_.get());
    return type_;
  }

  std::shared_ptr<TDbResultSQLDA> Describe() {
    // The area is shared because a result set takes it along when the run ends; for a procedure it
    // also receives the outputs of Execute.
    auto columns = std::make_shared<TDbResultSQLDA>(connection_.GetPlainDriver(),
                                                    connection_.GetDatabaseHandle(),
                                                    connection_.GetTransactionHandle());
    DescribeResultColumns(plain_, connection_.GetDatabaseHandle(), connection_.GetDialect(), sql_,
                          handle_.get(), *columns);
    return columns;
  }

  void Bind(TDbAbstractPreparedStatement &statement, IDbParamsSQLDA &params) {
    BindInterbaseParameters(plain_, sql_, statement.GetInParamValues(), params, handle_.get(),
                            connection_.GetDialect(), statement.GetInParamCount(),
                            statement.GetInParamTypes(), connection_.GetClientEncoding());
  }

  /// Bind, refusing a marker whose value was not set since the last
  /// ClearParameters: it would run as NULL.
  void BindEvery(TDbAbstractPreparedStatement &statement, IDbParamsSQLDA &params) {
    // The marker count is read from the descriptor area after Bind has filled it for this SQL, so
    // the two steps cannot be swapped.
    Bind(statement, params);
    statement.CheckParamValues(params.GetColumnCount());
  }

  // Null params send no input. With output given, the server writes the single row of an EXECUTE
  // PROCEDURE straight into that area, which must have been described first; without it, the rows
  // of a SELECT are left to be fetched through the handle.
  void Execute(IDbParamsSQLDA *params, IDbSQLDA *output = nullptr) {
    ISC_STATUS_ARRAY status = {};
    plain_.isc_dsql_execute2(status, connection_.GetTransactionHandle(), handle_.get(),
                             connection_.GetDialect(), params ? params->GetDescriptor() : nullptr,
                             output ? output->GetDescriptor() : nullptr);
    CheckInterbaseError(plain_, status, lcExecute, sql_);
  }

  // Reads the count through the handle, so it has to come before ResultSet, which moves the handle
  // away.
  int AffectedRows() { return GetInterbaseAffectedRows(plain_, *handle_, type_); }

  void SetCursorName(const std::string &name) {
    if (name.empty())
      return;
    ISC_STATUS_ARRAY status = {};
    plain_.isc_dsql_set_cursor_name(status, handle_.get(), name.c_str(), 0);
    CheckInterbaseError(plain_, status, lcExecute, sql_);
  }

  /// The native result set over the handle, which it now owns, wrapped as
  /// the statement asks.
  std::shared_ptr<IDbResultSet> ResultSet(const std::shared_ptr<IDbStatement> &statement,
                                          std::shared_ptr<TDbResultSQLDA> columns,
                                          const std::string &cursorName, bool cachedBlob) {
    // After the move handle_ is null, so the destructor frees nothing and the statement lives on
    // with the result set. No method that uses the handle may be called past this point; Done and
    // Logged do not use it.
    auto native = std::make_shared<TDbInterbase6ResultSet>(
        statement, sql_, std::move(handle_), cursorName, std::move(columns), cachedBlob);
    return WrapInterbaseResultSet(statement, native);
  }

  void Done() {
    if (connection_.GetAutoCommit())
      connection_.Commit();
  }

  void Logged() { DriverManager()->LogMessage(lcExecute, plain_.GetProtocol(), sql_); }

private:
  IDbInterbase6Connection &connection_;
  const IDbInterbasePlainDriver &plain_;
  const std::string &sql_;
  // The client keeps the handle's address and clears the handle there when
  // the statement goes (also at detach): it lives on the heap, with the
  // result set that takes it.
  std::shared_ptr<isc_stmt_handle> handle_ = std::make_shared<isc_stmt_handle>(0);
  int type_ = 0;
};

// The arguments prepared and params go together: both null for a plain statement, both given for a
// prepared one. No commit follows even under autocommit, as the rows are still to be fetched
// through the open cursor.
std::shared_ptr<IDbResultSet> RunQuery(TRun &run, const std::shared_ptr<IDbStatement> &statement,
                                       TDbAbstractPreparedStatement *prepared,
                                       IDbParamsSQLDA *params, const std::string &cursorName,
                                       bool cachedBlob) {
  int type = run.Prepare();
  std::shared_ptr<TDbResultSQLDA> columns = run.Describe();
  if (prepared)
    run.BindEvery(*prepared, *params);
  run.Execute(params);
  // When this throws, the run still owns the handle and its destructor frees it.
  if (!IsRowBearing(type, columns.get()))
    throw EDbSQLException("Cannot retrieve Resultset data");
  run.SetCursorName(cursorName);
  return run.ResultSet(statement, columns, cursorName, cachedBlob);
}

// lastUpdateCount is the statement's own field, written only when a count was read; a run that
// fails earlier leaves it alone.
int RunUpdate(TRun &run, TDbAbstractPreparedStatement *prepared, IDbParamsSQLDA *params,
              int &lastUpdateCount) {
  int type = run.Prepare();
  if (prepared)
    run.BindEvery(*prepared, *params);
  run.Execute(params);
  int result = -1;
  if (!HasNoCount(type)) {
    result = run.AffectedRows();
    lastUpdateCount = result;
  }
  run.Done();
  return result;
}

/// \p setLast takes the result set, or null when there are no rows.
template <class SetLast>
bool RunExecute(TRun &run, const std::shared_ptr<IDbStatement> &statement,
                TDbAbstractPreparedStatement *prepared, IDbParamsSQLDA *params,
                const std::string &cursorName, const std::string &resultCursorName, bool cachedBlob,
                int &lastUpdateCount, SetLast setLast) {
  setLast(nullptr); // a failed execution leaves no result set
  int type = run.Prepare();
  std::shared_ptr<TDbResultSQLDA> columns;
  // Other types are not described, which leaves columns null and makes IsRowBearing false below.
  if (type == TypeSelect || type == TypeExecProcedure)
    columns = run.Describe();
  if (prepared)
    run.BindEvery(*prepared, *params);
  run.Execute(params);
  lastUpdateCount = run.AffectedRows();
  // Judged by the type alone, not by rows: a CREATE TABLE gives true with no result set, an INSERT
  // gives false.
  bool result = !IsChange(type);
  if (IsRowBearing(type, columns.get())) {
    // Two names are in play: cursorName goes to the server's cursor, resultCursorName to the
    // result set object. The plain statement passes the same one for both.
    run.SetCursorName(cursorName);
    setLast(run.ResultSet(statement, columns, resultCursorName, cachedBlob));
  } else {
    setLast(nullptr);
  }
  run.Done();
  return result;
}

// Called from the constructors' initialiser lists with *this, which works because the abstract
// base, given the connection and the properties, is already built by then.
bool CachedBlobOption(IDbStatement &statement) {
  return TextToBool(GetStatementParameter(statement, "cashedblob", "true"));
}
} // namespace

// ---- the regular statement ----

TDbInterbase6Statement::TDbInterbase6Statement(std::shared_ptr<IDbInterbase6Connection> connection,
                                               const runtime::TStringList *info)
    : TDbAbstractStatement(connection, info), ibConnection_(std::move(connection)),
      cachedBlob_(CachedBlobOption(*this)) {
  resultSetType_ = rtScrollInsensitive;
}

std::shared_ptr<IDbResultSet> TDbInterbase6Statement::ExecuteQuery(const std::string &sql) {
  TRun run(*ibConnection_, sql);
  // shared_from_this gives a base type, hence the cast. The statement must be owned by a
  // shared_ptr for this to work.
  auto self = std::dynamic_pointer_cast<IDbStatement>(shared_from_this());
  auto result = RunQuery(run, self, nullptr, nullptr, cursorName_, cachedBlob_);
  run.Logged();
  return result;
}

int TDbInterbase6Statement::ExecuteUpdate(const std::string &sql) {
  TRun run(*ibConnection_, sql);
  int result = RunUpdate(run, nullptr, nullptr, lastUpdateCount_);
  run.Logged();
  return result;
}

bool TDbInterbase6Statement::Execute(const std::string &sql) {
  TRun run(*ibConnection_, sql);
  auto self = std::dynamic_pointer_cast<IDbStatement>(shared_from_this());
  bool result = RunExecute(
      run, self, nullptr, nullptr, cursorName_, cursorName_, cachedBlob_, lastUpdateCount_,
      [this](std::shared_ptr<IDbResultSet> rows) { SetLastResultSet(std::move(rows)); });
  run.Logged();
  return result;
}

// ---- the prepared statement ----

TDbInterbase6PreparedStatement::TDbInterbase6PreparedStatement(
    std::shared_ptr<IDbInterbase6Connection> connection, const std::string &sql,
    const runtime::TStringList *info)
    : TDbAbstractPreparedStatement(connection, sql, info), ibConnection_(std::move(connection)),
      params_(std::make_shared<TDbParamsSQLDA>(ibConnection_->GetPlainDriver(),
                                               ibConnection_->GetDatabaseHandle(),
                                               ibConnection_->GetTransactionHandle())),
      cachedBlob_(CachedBlobOption(*this)) {
  // Members are initialised in the order the class declares them: ibConnection_ must stand before
  // params_, which takes the handles through it once connection has been moved from.
  resultSetType_ = rtScrollInsensitive;
}

std::shared_ptr<IDbResultSet> TDbInterbase6PreparedStatement::ExecuteQuery(const std::string &sql) {
  // The new text replaces the prepared one for good, so later calls of the Prepared methods run it
  // too.
  sql_ = sql;
  return ExecuteQueryPrepared();
}

int TDbInterbase6PreparedStatement::ExecuteUpdate(const std::string &sql) {
  sql_ = sql;
  return ExecuteUpdatePrepared();
}

bool TDbInterbase6PreparedStatement::Execute(const std::string &sql) {
  sql_ = sql;
  return ExecutePrepared();
}

std::shared_ptr<IDbResultSet> TDbInterbase6PreparedStatement::ExecuteQueryPrepared() {
  TRun run(*ibConnection_, sql_);
  auto self = std::dynamic_pointer_cast<IDbStatement>(shared_from_this());
  auto result = RunQuery(run, self, this, params_.get(), cursorName_, cachedBlob_);
  SetLastResultSet(result);
  run.Logged();
  return result;
}

int TDbInterbase6PreparedStatement::ExecuteUpdatePrepared() {
  TRun run(*ibConnection_, sql_);
  int result = RunUpdate(run, this, params_.get(), lastUpdateCount_);
  run.Logged();
  return result;
}

bool TDbInterbase6PreparedStatement::ExecutePrepared() {
  TRun run(*ibConnection_, sql_);
  auto self = std::dynamic_pointer_cast<IDbStatement>(shared_from_this());
  // The result set's own cursor name; the server's stays as set.
  bool result =
      RunExecute(run, self, this, params_.get(), cursorName_, RandomDigitString(12), cachedBlob_,
                 lastUpdateCount_,
                 [this](std::shared_ptr<IDbResultSet> rows) { SetLastResultSet(std::move(rows)); });
  run.Logged();
  return result;
}

// ---- the callable statement ----

TDbInterbase6CallableStatement::TDbInterbase6CallableStatement(
    std::shared_ptr<IDbInterbase6Connection> connection, const std::string &procedureName,
    const runtime::TStringList *info)
    : TDbAbstractCallableStatement(connection, procedureName, info),
      ibConnection_(std::move(connection)),
      params_(std::make_shared<TDbParamsSQLDA>(ibConnection_->GetPlainDriver(),
                                               ibConnection_->GetDatabaseHandle(),
                                               ibConnection_->GetTransactionHandle())),
      cachedBlob_(CachedBlobOption(*this)) {
  resultSetType_ = rtScrollInsensitive;
}

std::shared_ptr<IDbResultSet> TDbInterbase6CallableStatement::ExecuteQuery(const std::string &sql) {
  // Here the text is a procedure name, not SQL: ProcedureSQL puts the head and the markers around
  // it.
  sql_ = sql;
  return ExecuteQueryPrepared();
}

int TDbInterbase6CallableStatement::ExecuteUpdate(const std::string &sql) {
  sql_ = sql;
  return ExecuteUpdatePrepared();
}

bool TDbInterbase6CallableStatement::Execute(const std::string &sql) {
  sql_ = sql;
  return ExecutePrepared();
}

std::string TDbInterbase6CallableStatement::ProcedureSQL(const std::string &head) {
  // Only a parameter never set drops out: one set null, of whatever type
  // (stUnknown too), is a NULL in its place.
  size_t kept = 0;
  // Set parameters move down in place. kept never passes i, so no value is overwritten before it
  // was read. With the first and third of three set, index 2 moves to index 1, kept ends at 2, the
  // count shrinks from 3 to 2 and the text ends in (?,?).
  for (size_t i = 0; i < static_cast<size_t>(inParamCount_); ++i) {
    if (!inParamSet_[i])
      continue;
    inParamValues_[kept] = inParamValues_[i];
    inParamTypes_[kept] = inParamTypes_[i];
    inParamDefaultValues_[kept] = inParamDefaultValues_[i];
    inParamSet_[kept] = true;
    ++kept;
  }
  // Bind takes count, values and types from the statement, so the count has to match the markers
  // built below.
  if (kept != static_cast<size_t>(inParamCount_))
    SetInParamCount(static_cast<int>(kept));
  std::string markers;
  for (size_t i = 0; i < kept; ++i)
    markers += i ? ",?" : "?";
  return head + sql_ + (markers.empty() ? "" : "(" + markers + ")");
}

void TDbInterbase6CallableStatement::CopyOutputs(IDbResultSQLDA &columns) {
  SetOutParamCount(columns.GetColumnCount());
  const IDbVariantManager &manager = *DefaultVariantManager();
  for (int16_t i = 0; i < columns.GetColumnCount(); ++i) {
    TDbVariant &value = outParamValues_[static_cast<size_t>(i)];
    // Clears what an earlier call left, since a null column skips the switch.
    value = TDbVariant();
    if (columns.IsColumnNull(i))
      continue;
    switch (columns.GetColumnSQLType(i)) {
    case TDbSQLType::stBoolean:
      manager.SetAsBoolean(value, columns.ReadBoolean(i));
      break;
    case TDbSQLType::stByte:
    case TDbSQLType::stShort:
    case TDbSQLType::stInteger:
      manager.SetAsInteger(value, columns.ReadInteger(i));
      break;
    case TDbSQLType::stLong:
      manager.SetAsInteger(value, columns.ReadLong(i));
      break;
    case TDbSQLType::stFloat:
    case TDbSQLType::stDouble:
    case TDbSQLType::stBigDecimal:
      manager.SetAsFloat(value, columns.ReadBigDecimal(i));
      break;
    case TDbSQLType::stString:
    case TDbSQLType::stUnicodeString:
      manager.SetAsString(value, columns.ReadString(i));
      break;
    case TDbSQLType::stDate:
      manager.SetAsDateTime(value, columns.ReadDate(i));
      break;
    case TDbSQLType::stTime:
      manager.SetAsDateTime(value, columns.ReadTime(i));
      break;
    case TDbSQLType::stTimestamp:
      manager.SetAsDateTime(value, columns.ReadTimestamp(i));
      break;
    case TDbSQLType::stBytes:
    case TDbSQLType::stAsciiStream:
    case TDbSQLType::stUnicodeStream:
    case TDbSQLType::stBinaryStream:
      manager.SetAsString(value, BytesToString(columns.ReadBytes(i)));
      break;
    default:
      break; // stays null
    }
  }
}

std::shared_ptr<IDbResultSet> TDbInterbase6CallableStatement::ExecuteQueryPrepared() {
  std::string sql = ProcedureSQL("SELECT * FROM ");
  TRun run(*ibConnection_, sql);
  auto self = std::dynamic_pointer_cast<IDbStatement>(shared_from_this());
  int type = run.Prepare();
  std::shared_ptr<TDbResultSQLDA> columns = run.Describe();
  // Bind is enough here: ProcedureSQL has already dropped the parameters never set, so no marker
  // is left without a value.
  run.Bind(*this, *params_);
  run.Execute(params_.get());
  std::shared_ptr<IDbResultSet> result;
  if (IsRowBearing(type, columns.get())) {
    run.SetCursorName(cursorName_);
    result = run.ResultSet(self, columns, cursorName_, cachedBlob_);
  }
  // Writes the bare procedure name from sql_; run.Logged would write the built text.
  DriverManager()->LogMessage(lcExecute, ibConnection_->GetPlainDriver()->GetProtocol(), sql_);
  return result;
}

int TDbInterbase6CallableStatement::ExecuteUpdatePrepared() {
  std::string sql = ProcedureSQL("EXECUTE PROCEDURE ");
  TRun run(*ibConnection_, sql);
  run.Prepare();
  std::shared_ptr<TDbResultSQLDA> columns = run.Describe();
  run.Bind(*this, *params_);
  // The output row arrives in columns during the call itself, so CopyOutputs can read it without a
  // fetch.
  run.Execute(params_.get(), columns.get());
  int result = run.AffectedRows();
  lastUpdateCount_ = result;
  CopyOutputs(*columns);
  run.Done();
  DriverManager()->LogMessage(lcExecute, ibConnection_->GetPlainDriver()->GetProtocol(), sql_);
  return result;
}

bool TDbInterbase6CallableStatement::ExecutePrepared() {
  std::string sql = ProcedureSQL("EXECUTE PROCEDURE ");
  TRun run(*ibConnection_, sql);
  auto self = std::dynamic_pointer_cast<IDbStatement>(shared_from_this());
  int type = run.Prepare();
  std::shared_ptr<TDbResultSQLDA> columns = run.Describe();
  run.Bind(*this, *params_);
  run.Execute(params_.get(), columns.get());
  lastUpdateCount_ = run.AffectedRows();
  bool result = !IsChange(type);
  // Outputs come back as a result set here, while ExecuteUpdatePrepared turns them into output
  // parameters.
  if (IsRowBearing(type, columns.get())) {
    SetLastResultSet(run.ResultSet(self, columns, RandomDigitString(12), cachedBlob_));
  } else {
    CopyOutputs(*columns);
    SetLastResultSet(nullptr);
  }
  run.Done();
  DriverManager()->LogMessage(lcExecute, ibConnection_->GetPlainDriver()->GetProtocol(), sql_);
  return result;
}
} // namespace vekt::db::interbase
