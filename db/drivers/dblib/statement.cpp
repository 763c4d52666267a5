#include "db/drivers/dblib/statement.h"

#include "db/core/cached_result_set.h"
#include "db/core/driver_manager.h"
#include "db/drivers/dblib/result_set.h"
#include "db/drivers/dblib/utils.h"

namespace vekt::db::dblib {
using enum TDbLoggingCategory;

TDbDBLibStatement::TDbDBLibStatement(std::shared_ptr<IDbConnection> connection,
                                     const runtime::TStringList *info)
    : TDbAbstractStatement(connection, info),
      dbLibConnection_(std::dynamic_pointer_cast<IDbDBLibConnection>(connection)),
      plainDriver_(dbLibConnection_->GetPlainDriver()),
      handle_(dbLibConnection_->GetConnectionHandle()) {
  resultSetType_ = rtScrollInsensitive;
}

TDbDBLibStatement::~TDbDBLibStatement() {
  TDbDBLibStatement::Close();
}

void TDbDBLibStatement::InternalExecuteStatement(const std::string &sql) {
  handle_ = dbLibConnection_->GetConnectionHandle();
  plainDriver_ = dbLibConnection_->GetPlainDriver();
  if (plainDriver_->dbCancel(handle_) != 1)
    dbLibConnection_->CheckDBLibError(lcExecute, sql);
  std::string text;
  if (plainDriver_->GetProtocol() == "mssql") {
    text = DoubleBackslashesBeforeLineEnds(sql);
  } else {
    text = sql;
    static const std::string always = " AND NULL IS NULL";
    for (size_t at = text.find(always); at != std::string::npos; at = text.find(always, at))
      text.erase(at, always.size());
  }
  if (plainDriver_->dbCmd(handle_, text.c_str()) != 1)
    dbLibConnection_->CheckDBLibError(lcExecute, sql);
  if (plainDriver_->dbSqlExec(handle_) != 1)
    dbLibConnection_->CheckDBLibError(lcExecute, sql);
  DriverManager()->LogMessage(lcExecute, plainDriver_->GetProtocol(), sql);
}

void TDbDBLibStatement::FetchResults() {
  resultList_.clear();
  int lastCount = -2;
  auto self = std::dynamic_pointer_cast<IDbStatement>(shared_from_this());
  while (plainDriver_->dbResults(handle_) == 1) {
    if (plainDriver_->dbCmdRow(handle_) == 1) {
      auto native = std::make_shared<TDbDBLibResultSet>(self, sql_);
      native->SetConcurrency(rcReadOnly);
      auto resolver = std::make_shared<TDbDBLibCachedResolver>(self, native->GetMetadata());
      auto cached = std::make_shared<TDbCachedResultSet>(native, sql_, resolver);
      cached->SetType(rtScrollInsensitive);
      cached->Last(); // reads every row of this result
      cached->BeforeFirst();
      cached->SetConcurrency(resultSetConcurrency_);
      resultList_.push_back(cached);
    } else {
      lastCount = plainDriver_->dbCount(handle_);
      if (lastCount > -1)
        resultList_.push_back(std::make_shared<TDbUpdateCount>(lastCount));
    }
    plainDriver_->dbCanQuery(handle_);
  }
  dbLibConnection_->CheckDBLibError(lcOther, "FETCHRESULTS");
  if (lastCount != -1)
    return;
  // The library did not know the count of the last result: the server does.
  try {
    InternalExecuteStatement("select @@rowcount");
    if (plainDriver_->dbResults(handle_) == 1) {
      TDbDBLibResultSet count(self, "select @@rowcount");
      if (count.Next())
        lastCount = count.GetInt(1);
      count.Close();
    }
    resultList_.push_back(std::make_shared<TDbUpdateCount>(lastCount));
  } catch (...) {
    plainDriver_->dbCancel(handle_);
    throw;
  }
  plainDriver_->dbCancel(handle_);
  dbLibConnection_->CheckDBLibError(lcOther, "FETCHRESULTS");
}

bool TDbDBLibStatement::TakeNextResult() {
  resultSet_.reset();
  updateCount_ = -1;
  if (resultList_.empty())
    return false;
  std::shared_ptr<IInterface> first = resultList_.front();
  resultList_.erase(resultList_.begin());
  if (auto resultSet = std::dynamic_pointer_cast<IDbResultSet>(first)) {
    resultSet_ = resultSet;
    updateCount_ = 0;
    return true;
  }
  updateCount_ = std::dynamic_pointer_cast<IDbUpdateCount>(first)->GetCount();
  return false;
}

bool TDbDBLibStatement::GetMoreResults() {
  const bool more = TakeNextResult();
  SetLastResultSet(resultSet_);
  lastUpdateCount_ = updateCount_;
  return more;
}

std::shared_ptr<IDbResultSet> TDbDBLibStatement::ExecuteQuery(const std::string &sql) {
  sql_ = sql;
  std::shared_ptr<IDbResultSet> last;
  try {
    InternalExecuteStatement(sql);
    FetchResults();
    while (TakeNextResult() || updateCount_ != -1)
      if (resultSet_)
        last = resultSet_;
  } catch (...) {
    resultSet_.reset();
    throw;
  }
  resultSet_.reset();
  return last;
}

int TDbDBLibStatement::ExecuteUpdate(const std::string &sql) {
  sql_ = sql;
  InternalExecuteStatement(sql);
  FetchResults();
  TakeNextResult();
  resultSet_.reset();
  return updateCount_;
}

bool TDbDBLibStatement::Execute(const std::string &sql) {
  sql_ = sql;
  InternalExecuteStatement(sql);
  FetchResults();
  return GetMoreResults();
}

TDbDBLibPreparedStatementEmulated::TDbDBLibPreparedStatementEmulated(
    std::shared_ptr<IDbConnection> connection, const std::string &sql,
    const runtime::TStringList *info)
    : TDbEmulatedPreparedStatement(std::move(connection), sql, info) {
  resultSetType_ = rtScrollInsensitive;
}

TDbDBLibPreparedStatementEmulated::~TDbDBLibPreparedStatementEmulated() {
  TDbDBLibPreparedStatementEmulated::Close();
}

std::shared_ptr<IDbStatement> TDbDBLibPreparedStatementEmulated::MakeExecStatement() {
  return std::make_shared<TDbDBLibStatement>(connection_, &info_);
}

std::string TDbDBLibPreparedStatementEmulated::GetParamLiteral(int paramIndex) {
  if (paramIndex >= inParamCount_)
    return "NULL";
  const auto index = static_cast<size_t>(paramIndex);
  return PrepareSQLParameter(inParamValues_[index], inParamTypes_[index]);
}
} // namespace vekt::db::dblib
