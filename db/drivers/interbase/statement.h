#pragma once

#include "db/core/statement.h"
#include "db/drivers/interbase/connection.h"
#include "db/drivers/interbase/sqlda.h"

#include <memory>
#include <string>

// Statements over the client's dynamic SQL: each execution prepares a server
// statement whose type decides whether rows come back (the handle then
// belongs to the result set) or a count (the handle is freed at once).
namespace vekt::db::interbase {
/// The option "cashedblob" (statement, then connection; true by default):
/// result sets read a blob whole when asked for it, else hand out blobs
/// that read on first use. Results are scrollable by default, and so come
/// wrapped in a cached result set.
class TDbInterbase6Statement : public TDbAbstractStatement {
public:
  TDbInterbase6Statement(std::shared_ptr<IDbInterbase6Connection> connection,
                         const runtime::TStringList *info);

  /// \throws EDbSQLException "Cannot retrieve Resultset data" for a
  /// statement without rows.
  std::shared_ptr<IDbResultSet> ExecuteQuery(const std::string &sql) override;
  /// The rows changed; -1 for COMMIT, ROLLBACK and statements without a count.
  int ExecuteUpdate(const std::string &sql) override;
  /// False for INSERT, UPDATE, DELETE and SELECT FOR UPDATE.
  bool Execute(const std::string &sql) override;

private:
  std::shared_ptr<IDbInterbase6Connection> ibConnection_;
  bool cachedBlob_;
};

/// Parameters are bound through a descriptor area of its own.
class TDbInterbase6PreparedStatement : public TDbAbstractPreparedStatement {
public:
  TDbInterbase6PreparedStatement(std::shared_ptr<IDbInterbase6Connection> connection,
                                 const std::string &sql, const runtime::TStringList *info);

  std::shared_ptr<IDbResultSet> ExecuteQuery(const std::string &sql) override;
  int ExecuteUpdate(const std::string &sql) override;
  bool Execute(const std::string &sql) override;
  std::shared_ptr<IDbResultSet> ExecuteQueryPrepared() override;
  int ExecuteUpdatePrepared() override;
  bool ExecutePrepared() override;

private:
  std::shared_ptr<IDbInterbase6Connection> ibConnection_;
  std::shared_ptr<TDbParamsSQLDA> params_;
  bool cachedBlob_;
};
/// Calls a stored procedure, named by the statement's text, with the input
/// parameters that were set (unset ones are dropped, the later ones moving
/// down); outputs come back as output parameters or as rows.
class TDbInterbase6CallableStatement : public TDbAbstractCallableStatement {
public:
  TDbInterbase6CallableStatement(std::shared_ptr<IDbInterbase6Connection> connection,
                                 const std::string &procedureName,
                                 const runtime::TStringList *info);

  std::shared_ptr<IDbResultSet> ExecuteQuery(const std::string &sql) override;
  int ExecuteUpdate(const std::string &sql) override;
  bool Execute(const std::string &sql) override;
  /// SELECT * FROM the procedure; null when it gives no columns.
  std::shared_ptr<IDbResultSet> ExecuteQueryPrepared() override;
  /// EXECUTE PROCEDURE; its outputs become the output parameters.
  int ExecuteUpdatePrepared() override;
  bool ExecutePrepared() override;

private:
  /// \p head + the procedure name + "(?,?...)" for the set parameters.
  std::string ProcedureSQL(const std::string &head);
  /// Output parameters from the columns: null for null, by the column's
  /// type otherwise (bytes and streams as their bytes).
  void CopyOutputs(IDbResultSQLDA &columns);

  std::shared_ptr<IDbInterbase6Connection> ibConnection_;
  std::shared_ptr<TDbParamsSQLDA> params_;
  bool cachedBlob_;
};
} // namespace vekt::db::interbase
