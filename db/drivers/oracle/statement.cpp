/*
 * Runs SQL text either directly or as a prepared statement with bound parameters, and turns
 * queries into result sets. The plain statement allocates handles for each call, while the
 * prepared one keeps its handles and parameter buffers between runs and rebuilds the buffers when
 * a parameter's type changes. A prepared run checks the parameters, then calls Prepare and Load,
 * and after that either gives handles and buffers to a result set or executes and reads the update
 * count. Work that leaves no open query behind is committed when the connection is in auto-commit
 * mode.
 */
#include "db/drivers/oracle/statement.h"

#include "db/core/driver_manager.h"
#include "db/core/tokenizer.h"

namespace vekt::db::oracle {
using enum TDbSQLType;
using enum TDbLoggingCategory;

namespace {
/// The handles of one call of a plain statement, freed when the call ends
/// unless a result set took them.
class THandles {
public:
  THandles(const IDbOraclePlainDriver &plainDriver, IDbOracleConnection &connection)
      : plain_(plainDriver) {
    AllocateOracleStatementHandles(plain_, connection, Statement, Error);
  }
  THandles(const THandles &) = delete;
  THandles &operator=(const THandles &) = delete;
  ~THandles() { FreeOracleStatementHandles(plain_, Statement, Error); }

  OCIStmt *Statement = nullptr;
  OCIError *Error = nullptr;

private:
  const IDbOraclePlainDriver &plain_;
};

void LogExecution(const IDbOraclePlainDriver &plainDriver, const std::string &sql) {
  DriverManager()->LogMessage(lcExecute, plainDriver.GetProtocol(), sql);
}
} // namespace

// ---- the plain statement ----

TDbOracleStatement::TDbOracleStatement(std::shared_ptr<IDbOraclePlainDriver> plainDriver,
                                       std::shared_ptr<IDbOracleConnection> connection,
                                       const runtime::TStringList *info)
    : TDbAbstractStatement(connection, info), plainDriver_(std::move(plainDriver)),
      oracleConnection_(std::move(connection)) {}

std::shared_ptr<IDbResultSet> TDbOracleStatement::ExecuteQuery(const std::string &sql) {
  THandles handles(*plainDriver_, *oracleConnection_);
  PrepareOracleStatement(*plainDriver_, sql, handles.Statement, handles.Error);
  // shared_from_this needs the statement to be held by a shared_ptr already, so one on the stack
  // cannot run queries.
  auto self = std::dynamic_pointer_cast<IDbStatement>(shared_from_this());
  std::shared_ptr<IDbResultSet> result =
      CreateOracleResultSet(plainDriver_, self, sql, handles.Statement, handles.Error);
  LogExecution(*plainDriver_, sql);
  return result;
}

int TDbOracleStatement::ExecuteUpdate(const std::string &sql) {
  int result;
  {
    // The inner block frees the handles before the commit, so the update count has to be read
    // inside it.
    THandles handles(*plainDriver_, *oracleConnection_);
    PrepareOracleStatement(*plainDriver_, sql, handles.Statement, handles.Error);
    ExecuteOracleStatement(*plainDriver_, *oracleConnection_, sql, handles.Statement,
                           handles.Error);
    result = GetOracleUpdateCount(*plainDriver_, handles.Statement, handles.Error);
  }
  lastUpdateCount_ = result;
  LogExecution(*plainDriver_, sql);
  if (oracleConnection_->GetAutoCommit())
    oracleConnection_->Commit();
  return result;
}

bool TDbOracleStatement::Execute(const std::string &sql) {
  SetLastResultSet(nullptr);
  lastUpdateCount_ = -1;
  {
    THandles handles(*plainDriver_, *oracleConnection_);
    PrepareOracleStatement(*plainDriver_, sql, handles.Statement, handles.Error);
    if (GetOracleStatementType(*plainDriver_, handles.Statement, handles.Error) ==
        OCI_STMT_SELECT) {
      auto self = std::dynamic_pointer_cast<IDbStatement>(shared_from_this());
      SetLastResultSet(
          CreateOracleResultSet(plainDriver_, self, sql, handles.Statement, handles.Error));
    } else {
      ExecuteOracleStatement(*plainDriver_, *oracleConnection_, sql, handles.Statement,
                             handles.Error);
      lastUpdateCount_ = GetOracleUpdateCount(*plainDriver_, handles.Statement, handles.Error);
    }
  }
  LogExecution(*plainDriver_, sql);
  // A query has not run yet at this point, since its result set executes it on the first Next, so
  // there is nothing to commit.
  if (!lastResultSet_ && oracleConnection_->GetAutoCommit())
    oracleConnection_->Commit();
  return lastResultSet_ != nullptr;
}

// ---- the prepared statement ----

TDbOraclePreparedStatement::TDbOraclePreparedStatement(
    std::shared_ptr<IDbOraclePlainDriver> plainDriver,
    std::shared_ptr<IDbOracleConnection> connection, const std::string &sql,
    const runtime::TStringList *info)
    : TDbAbstractPreparedStatement(connection, sql, info), plainDriver_(std::move(plainDriver)),
      oracleConnection_(std::move(connection)) {
  // The conversion needs the tokenizer reached through the connection, so it can only run once the
  // base class is constructed; it also sets markers_.
  oracleSQL_ = ConvertToOracleSQL(sql);
}

TDbOraclePreparedStatement::~TDbOraclePreparedStatement() {
  try {
    // An exception leaving a destructor would end the process, so a failed close is logged
    // instead.
    Close();
  } catch (const std::exception &error) {
    DriverManager()->LogError(lcOther, plainDriver_->GetProtocol(), error.what(), -1, sql_);
  }
}

std::string TDbOraclePreparedStatement::ConvertToOracleSQL(const std::string &sql) {
  markers_ = 0;
  if (sql.find('?') == std::string::npos)
    return sql;
  // A "?" inside a quoted text or a comment is part of a longer token.
  std::string result;
  size_t copied = 0;
  for (const TDbTextToken &token :
       TokenizeInPlace(*GetConnection()->GetDriver()->GetTokenizer(), sql)) {
    if (token.Token.Value != "?")
      continue;
    // copied is the end of the last marker replaced. For "a = ? or b = ?" the first pass copies
    // characters 0 to 3 and sets it to 5, the second copies 5 to 12, giving "a = :P1 or b = :P2"
    // with markers_ at 2.
    result.append(sql, copied, token.Begin - copied);
    result += ":P" + std::to_string(++markers_);
    copied = token.End;
  }
  return result + sql.substr(copied);
}

// Serves the calls that bring their own SQL text, so those leave the prepared handles and buffers
// untouched. The statement is made on first use and then reused.
std::shared_ptr<IDbStatement> TDbOraclePreparedStatement::GetExecStatement() {
  if (!execStatement_) {
    auto statement = std::make_shared<TDbOracleStatement>(plainDriver_, oracleConnection_, &info_);
    CopySettingsTo(*statement);
    execStatement_ = std::move(statement);
  }
  return execStatement_;
}

void TDbOraclePreparedStatement::SetLastStatement(std::shared_ptr<IDbStatement> statement) {
  if (lastStatement_)
    lastStatement_->Close();
  lastStatement_ = std::move(statement);
}

TDbSQLType TDbOraclePreparedStatement::BufferType(int index) const {
  // A value of no known type goes as text.
  const TDbSQLType type = inParamTypes_[static_cast<size_t>(index - 1)];
  return type == stUnknown ? stString : type;
}

// Tells whether the buffers of an earlier run still fit. Setting parameter 1 as an integer and
// later as a date changes its buffer type, so the next run prepares again; a result set that took
// the buffers has the same effect.
bool TDbOraclePreparedStatement::IsPrepared() const {
  if (!prepared_ || !inVars_ || inVars_->ActualNum != inParamCount_)
    return false;
  for (int i = 1; i <= inParamCount_; ++i)
    if (inVars_->Variables[static_cast<size_t>(i - 1)].ColType != BufferType(i))
      return false;
  return true;
}

void TDbOraclePreparedStatement::CheckParamCount() const {
  CheckParamValues(markers_);
}

void TDbOraclePreparedStatement::Prepare() {
  if (IsPrepared())
    return;
  const IDbOraclePlainDriver &plain = *plainDriver_;
  // Cleared first and set again only at the end, so an error halfway makes the next call prepare
  // from the start.
  prepared_ = false;
  if (!statementHandle_ || !errorHandle_)
    AllocateOracleStatementHandles(plain, *oracleConnection_, statementHandle_, errorHandle_);
  PrepareOracleStatement(plain, oracleSQL_, statementHandle_, errorHandle_);
  AllocateOracleVars(plain, inVars_, inParamCount_);
  inVars_->ActualNum = inParamCount_;
  for (int i = 1; i <= inParamCount_; ++i) {
    TDbOracleVar &var = (*inVars_)[i];
    const TDbSQLType type = BufferType(i);
    // Streams go as LOB locators and decimals in the client's own number format; the other types
    // ask for null-terminated text.
    const ub2 requested = type == stBinaryStream                             ? SQLT_BLOB
                          : type == stAsciiStream || type == stUnicodeStream ? SQLT_CLOB
                          : type == stBigDecimal                             ? SQLT_VNU
                                                                             : SQLT_STR;
    InitializeOracleVar(plain, *oracleConnection_, var, type, requested, 1024);
    // Binding stores the addresses of the buffer and its indicator, and the client reads them at
    // execution, so Load can fill in new values without binding again. The buffers must therefore
    // live until the statement has run.
    sword status = plain.OCIBindByPos(statementHandle_, &var.BindHandle, errorHandle_,
                                      static_cast<ub4>(i), var.Data, var.Length, var.TypeCode,
                                      &var.Indicator, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    CheckOracleError(plain, errorHandle_, status, lcExecute, sql_);
  }
  Log(sql_);
  prepared_ = true;
}

void TDbOraclePreparedStatement::Load() {
  try {
    LoadOracleVars(*plainDriver_, oracleConnection_, statementHandle_, errorHandle_, inParamValues_,
                   *inVars_);
  } catch (...) {
    // Some parameters may already be loaded when a later one fails, so they are released before
    // the same exception goes on.
    UnloadOracleVars(*inVars_);
    throw;
  }
}

std::shared_ptr<IDbResultSet> TDbOraclePreparedStatement::TakeOverResultSet() {
  // The query runs on the result set's first Next: it keeps the buffers
  // (and their temporary LOBs) the execution reads.
  prepared_ = false;
  auto self = std::dynamic_pointer_cast<IDbStatement>(shared_from_this());
  // With the buffers moved away and prepared_ cleared, the next run has to prepare again.
  return CreateOracleResultSet(plainDriver_, self, oracleSQL_, statementHandle_, errorHandle_,
                               std::move(inVars_));
}

void TDbOraclePreparedStatement::CommitWhenAutoCommit() {
  if (oracleConnection_->GetAutoCommit())
    oracleConnection_->Commit();
}

void TDbOraclePreparedStatement::Log(const std::string &text) const {
  LogExecution(*plainDriver_, text);
}

std::shared_ptr<IDbResultSet> TDbOraclePreparedStatement::ExecuteQueryPrepared() {
  CheckParamCount();
  Prepare();
  Load();
  std::shared_ptr<IDbResultSet> result = TakeOverResultSet();
  Log(sql_);
  return result;
}

int TDbOraclePreparedStatement::ExecuteNonQuery() {
  try {
    ExecuteOracleStatement(*plainDriver_, *oracleConnection_, oracleSQL_, statementHandle_,
                           errorHandle_);
  } catch (...) {
    // The loaded values are released on failure too, while the buffers and the prepared handles
    // stay for another run.
    UnloadOracleVars(*inVars_);
    throw;
  }
  const int count = GetOracleUpdateCount(*plainDriver_, statementHandle_, errorHandle_);
  UnloadOracleVars(*inVars_);
  return count;
}

int TDbOraclePreparedStatement::ExecuteUpdatePrepared() {
  CheckParamCount();
  Prepare();
  Load();
  int count = 0;
  if (GetOracleStatementType(*plainDriver_, statementHandle_, errorHandle_) == OCI_STMT_SELECT) {
    std::shared_ptr<IDbResultSet> rows = TakeOverResultSet();
    // A query given as an update is run to its end and its rows are counted, so one that yields
    // three rows returns 3.
    while (rows->Next())
      ++count;
    rows->Close();
  } else {
    count = ExecuteNonQuery();
  }
  lastUpdateCount_ = count;
  Log(oracleSQL_);
  CommitWhenAutoCommit();
  return count;
}

bool TDbOraclePreparedStatement::ExecutePrepared() {
  SetLastResultSet(nullptr);
  lastUpdateCount_ = -1;
  CheckParamCount();
  Prepare();
  Load();
  if (GetOracleStatementType(*plainDriver_, statementHandle_, errorHandle_) == OCI_STMT_SELECT) {
    SetLastResultSet(TakeOverResultSet());
  } else {
    lastUpdateCount_ = ExecuteNonQuery();
  }
  Log(oracleSQL_);
  if (!lastResultSet_)
    CommitWhenAutoCommit();
  return lastResultSet_ != nullptr;
}

std::shared_ptr<IDbResultSet> TDbOraclePreparedStatement::ExecuteQuery(const std::string &sql) {
  return GetExecStatement()->ExecuteQuery(sql);
}

int TDbOraclePreparedStatement::ExecuteUpdate(const std::string &sql) {
  lastUpdateCount_ = GetExecStatement()->ExecuteUpdate(sql);
  return lastUpdateCount_;
}

bool TDbOraclePreparedStatement::Execute(const std::string &sql) {
  std::shared_ptr<IDbStatement> statement = GetExecStatement();
  SetLastStatement(statement);
  const bool result = statement->Execute(sql);
  // The outcome is copied to this object, so callers ask the prepared statement itself for the
  // rows or the count.
  if (result)
    SetLastResultSet(statement->GetResultSet());
  else
    lastUpdateCount_ = statement->GetUpdateCount();
  return result;
}

void TDbOraclePreparedStatement::Close() {
  TDbAbstractStatement::Close();
  SetLastStatement(nullptr);
  if (execStatement_) {
    execStatement_->Close();
    execStatement_.reset();
  }
  // Handles and buffers that a result set took over are no longer held here, so closing frees only
  // what this statement still owns.
  FreeOracleStatementHandles(*plainDriver_, statementHandle_, errorHandle_);
  FreeOracleVars(*plainDriver_, inVars_);
  prepared_ = false;
}
} // namespace vekt::db::oracle
