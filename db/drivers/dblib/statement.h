#pragma once

#include "db/core/emulated_statement.h"
#include "db/core/statement.h"
#include "db/drivers/dblib/connection.h"

#include <memory>
#include <string>
#include <vector>

// The DB-Library statements: every result of a batch is collected at once,
// rows into cached scrollable result sets, since the handle hands its
// results over strictly in turn.
namespace vekt::db::dblib {
/// A result without rows, by its row count.
class IDbUpdateCount : public virtual IInterface {
public:
  virtual int GetCount() const = 0;
  virtual void SetCount(int count) = 0;
};

class TDbUpdateCount : public virtual IDbUpdateCount {
public:
  explicit TDbUpdateCount(int count) : count_(count) {}
  int GetCount() const override { return count_; }
  void SetCount(int count) override { count_ = count; }

private:
  int count_;
};

/// The results of one batch, collected at once and taken in turn.
class TDbDBLibResults {
public:
  /// Empties the list, then appends every pending result of \p handle: rows
  /// as cached scrollable result sets of \p concurrency, counts the library
  /// knows as IDbUpdateCount. The count of the last result without rows, -1
  /// when the library did not know it, -2 without such a result.
  int Collect(const std::shared_ptr<IDbStatement> &statement, IDbDBLibConnection &connection,
              void *handle, const std::string &sql, int concurrency);
  /// Appends the count of the last statement, asked of the server with
  /// "select @@rowcount".
  void AskRowCount(const std::shared_ptr<IDbStatement> &statement,
                   IDbDBLibConnection &connection);
  /// Takes the first of the list as the current result set (True) or count.
  bool TakeNext();

  std::vector<std::shared_ptr<IInterface>> List;
  std::shared_ptr<IDbResultSet> ResultSet;
  int UpdateCount = -1;
};

/// Sends \p sql on \p connection's handle (which a dead MS SQL handle
/// renews), logged; its results stay pending. Sybase's text loses " AND
/// NULL IS NULL". Returns the handle.
void *SendBatch(IDbDBLibConnection &connection, const std::string &sql);

class TDbDBLibStatement : public TDbAbstractStatement {
public:
  TDbDBLibStatement(std::shared_ptr<IDbConnection> connection, const runtime::TStringList *info);
  ~TDbDBLibStatement() override;

  /// The rows of the batch's last result with rows; none without one.
  std::shared_ptr<IDbResultSet> ExecuteQuery(const std::string &sql) override;
  /// The count of the batch's first result: 0 when it has rows, -1 without
  /// results.
  int ExecuteUpdate(const std::string &sql) override;
  /// True when the first result has rows; GetMoreResults takes the next.
  bool Execute(const std::string &sql) override;
  bool GetMoreResults() override;

  /// The results not taken yet: IDbResultSet or IDbUpdateCount.
  const std::vector<std::shared_ptr<IInterface>> &ResultList() const { return results_.List; }

protected:
  /// Sends \p sql on the connection's handle; its results stay pending.
  virtual void InternalExecuteStatement(const std::string &sql);
  /// Collects every pending result into ResultList; a count the library
  /// does not know is asked with "select @@rowcount".
  virtual void FetchResults();

private:
  /// InternalExecuteStatement and FetchResults; a failure is first told to
  /// the connection, which finds whether it ended the transaction.
  void Run(const std::string &sql);

  std::shared_ptr<IDbDBLibConnection> dbLibConnection_;
  void *handle_;
  std::string sql_;
  TDbDBLibResults results_;
};

/// A stored procedure called by remote procedure call: parameter 1 is its
/// return status, parameters 2 onwards its arguments in order.
class TDbDBLibCallableStatement : public TDbAbstractCallableStatement {
public:
  TDbDBLibCallableStatement(std::shared_ptr<IDbConnection> connection, const std::string &sql,
                            const runtime::TStringList *info);
  ~TDbDBLibCallableStatement() override;

  /// True when the first result has rows. \throws runtime::ERangeError for
  /// a stLong argument beyond 32 bits.
  bool ExecutePrepared() override;
  std::shared_ptr<IDbResultSet> ExecuteQueryPrepared() override;
  int ExecuteUpdatePrepared() override;
  bool GetMoreResults() override;
  void SetInParamCount(int newCount) override;
  void RegisterOutParameter(int index, TDbSQLType sqlType) override;

  const std::vector<std::shared_ptr<IInterface>> &ResultList() const { return results_.List; }

protected:
  virtual void FetchResults();
  virtual void FetchRowCount();

private:
  void SendParameters(IDbDBLibPlainDriver &plainDriver, void *handle);
  void ReadReturnValues(IDbDBLibPlainDriver &plainDriver, void *handle);

  std::shared_ptr<IDbDBLibConnection> dbLibConnection_;
  void *handle_;
  TDbDBLibResults results_;
  int lastCount_ = -2;
};

/// Parameters written into the text as the server's literals.
class TDbDBLibPreparedStatementEmulated : public TDbEmulatedPreparedStatement {
public:
  TDbDBLibPreparedStatementEmulated(std::shared_ptr<IDbConnection> connection,
                                    const std::string &sql, const runtime::TStringList *info);
  ~TDbDBLibPreparedStatementEmulated() override;

protected:
  std::shared_ptr<IDbStatement> MakeExecStatement() override;
  /// \throws EDbSQLException "Input parameter count is less then expected".
  std::string GetParamLiteral(int paramIndex) override;
};
} // namespace vekt::db::dblib
