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
  const std::vector<std::shared_ptr<IInterface>> &ResultList() const { return resultList_; }

protected:
  /// Sends \p sql on the connection's handle; its results stay pending.
  virtual void InternalExecuteStatement(const std::string &sql);
  /// Collects every pending result into ResultList; a count the library
  /// does not know is asked with "select @@rowcount".
  virtual void FetchResults();

private:
  /// Takes the first of ResultList as the current result set or count.
  bool TakeNextResult();

  std::shared_ptr<IDbDBLibConnection> dbLibConnection_;
  std::shared_ptr<IDbDBLibPlainDriver> plainDriver_;
  void *handle_;
  std::string sql_;
  std::vector<std::shared_ptr<IInterface>> resultList_;
  std::shared_ptr<IDbResultSet> resultSet_;
  int updateCount_ = -1;
};

/// Parameters written into the text as the server's literals.
class TDbDBLibPreparedStatementEmulated : public TDbEmulatedPreparedStatement {
public:
  TDbDBLibPreparedStatementEmulated(std::shared_ptr<IDbConnection> connection,
                                    const std::string &sql, const runtime::TStringList *info);
  ~TDbDBLibPreparedStatementEmulated() override;

protected:
  std::shared_ptr<IDbStatement> MakeExecStatement() override;
  /// "NULL" past the last parameter.
  std::string GetParamLiteral(int paramIndex) override;
};
} // namespace vekt::db::dblib
