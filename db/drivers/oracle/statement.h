#pragma once

#include "db/core/statement.h"
#include "db/drivers/oracle/connection.h"
#include "db/drivers/oracle/utils.h"

#include <memory>
#include <string>

// Statements on an Oracle connection. A plain statement makes its own handles
// for each call: a query's go to its result set, the others are freed before
// the call returns. A prepared statement binds its parameters by position
// into buffers of its own, kept between executions. In autocommit every
// execution that brings no result set commits the connection's transaction.
namespace vekt::db::oracle {
class IDbOracleStatement : public virtual IDbStatement {
public:
  /// A plain statement keeps no handle: null.
  virtual OCIStmt *GetStatementHandle() const = 0;
};

/// Forward-only results.
class TDbOracleStatement : public TDbAbstractStatement, public virtual IDbOracleStatement {
public:
  TDbOracleStatement(std::shared_ptr<IDbOraclePlainDriver> plainDriver,
                     std::shared_ptr<IDbOracleConnection> connection,
                     const runtime::TStringList *info);

  /// The query's result set, described; its rows come on its first Next.
  /// \throws EDbSQLException of the client.
  std::shared_ptr<IDbResultSet> ExecuteQuery(const std::string &sql) override;
  /// The rows changed.
  int ExecuteUpdate(const std::string &sql) override;
  /// True with a result set for a query; else False with the rows changed.
  bool Execute(const std::string &sql) override;
  OCIStmt *GetStatementHandle() const override { return nullptr; }

private:
  std::shared_ptr<IDbOraclePlainDriver> plainDriver_;
  std::shared_ptr<IDbOracleConnection> oracleConnection_;
};

/// "?" markers become ":P1", ":P2"... and parameters are bound by position.
/// It prepares and binds on its first execution, and again when the number
/// or types of the parameters changed or a query's result set took its
/// handles and buffers.
class TDbOraclePreparedStatement : public TDbAbstractPreparedStatement {
public:
  /// Forward-only results.
  TDbOraclePreparedStatement(std::shared_ptr<IDbOraclePlainDriver> plainDriver,
                             std::shared_ptr<IDbOracleConnection> connection,
                             const std::string &sql, const runtime::TStringList *info);
  /// Closes; an error then goes to the driver manager's log, never out.
  ~TDbOraclePreparedStatement() override;

  /// The result set takes the handles and the parameter buffers.
  std::shared_ptr<IDbResultSet> ExecuteQueryPrepared() override;
  /// The rows changed; for a query, the rows it yields.
  int ExecuteUpdatePrepared() override;
  bool ExecutePrepared() override;
  /// The text run on the exec statement.
  std::shared_ptr<IDbResultSet> ExecuteQuery(const std::string &sql) override;
  int ExecuteUpdate(const std::string &sql) override;
  bool Execute(const std::string &sql) override;
  /// Frees the handles and buffers; the statement is not run again.
  void Close() override;
  /// Handles, the prepare step and the binds, when not done for the
  /// parameters as they are now.
  void Prepare() override;

  /// \p sql with its n-th "?" marker (outside quotes and comments) as ":Pn",
  /// the rest as written; the markers are counted for the runs.
  std::string ConvertToOracleSQL(const std::string &sql);
  const std::string &GetOracleSQL() const { return oracleSQL_; }
  /// The plain statement, made on first use with this statement's settings.
  std::shared_ptr<IDbStatement> GetExecStatement();
  /// Closes the statement held before and keeps \p statement.
  void SetLastStatement(std::shared_ptr<IDbStatement> statement);

private:
  /// \throws EDbSQLException, before anything runs, when the parameters set
  /// are more or fewer than the markers, or one was not set since the last
  /// ClearParameters.
  void CheckParamCount() const;
  /// The type a parameter's buffer is made for.
  TDbSQLType BufferType(int index) const;
  bool IsPrepared() const;
  /// The parameter values put into the buffers; unloaded again on failure.
  void Load();
  /// The query's result set over this statement's handles and buffers,
  /// which it takes.
  std::shared_ptr<IDbResultSet> TakeOverResultSet();
  /// Runs a statement that is not a query: its update count, the bound
  /// variables unloaded on every path.
  int ExecuteNonQuery();
  void CommitWhenAutoCommit();
  void Log(const std::string &text) const;

  OCIStmt *statementHandle_ = nullptr;
  OCIError *errorHandle_ = nullptr;
  std::shared_ptr<IDbOraclePlainDriver> plainDriver_;
  std::shared_ptr<IDbOracleConnection> oracleConnection_;
  std::string oracleSQL_;
  int markers_ = 0;
  std::shared_ptr<IDbStatement> execStatement_;
  std::shared_ptr<IDbStatement> lastStatement_;
  TDbOracleVarsPtr inVars_;
  bool prepared_ = false;
};
} // namespace vekt::db::oracle
