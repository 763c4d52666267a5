#pragma once

#include "db/core/emulated_statement.h"
#include "db/core/statement.h"
#include "db/drivers/sqlite/plain_driver.h"

#include <memory>
#include <string>

// Statements over the library's compiled statements (queries) and
// sqlite_exec (updates). Every query is read whole into a cached, scrollable
// result set before it is handed out. With autocommit on and an isolation
// level other than tiNone, each successful change commits the connection's
// transaction (which begins the next).
namespace vekt::db::sqlite {
class TDbSQLiteStatement : public TDbAbstractStatement {
public:
  /// Scrollable results. Each execution takes the connection's handle of
  /// the moment (\p handle without an SQLite connection), opening the
  /// connection again when it was closed.
  TDbSQLiteStatement(std::shared_ptr<IDbSQLitePlainDriver> plainDriver, ::sqlite *handle,
                     std::shared_ptr<IDbConnection> connection, const runtime::TStringList *info);

  std::shared_ptr<IDbResultSet> ExecuteQuery(const std::string &sql) override;
  /// The rows changed.
  int ExecuteUpdate(const std::string &sql) override;
  /// True with a result set when the statement answers columns, else False
  /// with the rows changed.
  bool Execute(const std::string &sql) override;

  /// The cached result set over a native one on \p vm, whose first step
  /// gave \p columnCount, \p names and \p values (null at the end); the
  /// native set owns the VM from here.
  std::shared_ptr<IDbResultSet> CreateResultSet(const std::string &sql, sqlite_vm *vm,
                                                int columnCount, const char **names,
                                                const char **values);

private:
  ::sqlite *Handle();
  /// Compiles \p sql and takes the first step; a failing step finalizes.
  sqlite_vm *CompileAndStep(const std::string &sql, int &columnCount, const char **&names,
                            const char **&values);
  void CommitWhenAutoCommit();
  /// CheckSQLiteError; a failure is first told to the connection, which
  /// finds whether it ended the transaction.
  void Check(int rc, char *error, TDbLoggingCategory category, const std::string &logText);

  std::shared_ptr<IDbSQLitePlainDriver> plainDriver_;
  ::sqlite *handle_;
};

/// Parameters go into the text as SQL literals.
class TDbSQLitePreparedStatement : public TDbEmulatedPreparedStatement {
public:
  /// Forward-only results.
  TDbSQLitePreparedStatement(std::shared_ptr<IDbSQLitePlainDriver> plainDriver, ::sqlite *handle,
                             std::shared_ptr<IDbConnection> connection, const std::string &sql,
                             const runtime::TStringList *info);
  ~TDbSQLitePreparedStatement() override;

protected:
  std::shared_ptr<IDbStatement> MakeExecStatement() override;
  /// "NULL" for a null; 'Y'/'N'; numbers with "."; quoted texts (a wide
  /// text and an untyped value as Windows-1252 text); dates, times and
  /// timestamps as quoted ISO texts; streams from their blobs, a binary one
  /// through EncodeSQLiteString, an empty one "NULL".
  /// \throws EDbSQLException "Input parameter count is less then expected".
  std::string GetParamLiteral(int paramIndex) override;

private:
  std::shared_ptr<IDbSQLitePlainDriver> plainDriver_;
  ::sqlite *handle_;
};
} // namespace vekt::db::sqlite
