/*
 * Runs SQL on a SQLite connection through the plain driver and turns the answers into scrollable
 * cached result sets. A query is compiled and stepped once, then the machine and its first row
 * pass to a native result set, which a cached one reads to the end. Updates run through
 * sqlite_exec and commit afterwards when auto-commit asks for it. Result codes go through Check,
 * which tells the connection of a failure before the exception travels on. Prepared statements
 * write their parameters into the SQL as literals and leave the running to a plain statement.
 */
#include "db/drivers/sqlite/statement.h"

#include "db/core/cached_result_set.h"
#include "db/core/driver_manager.h"
#include "db/core/messages.h"
#include "db/core/utilities.h"
#include "db/drivers/sqlite/connection.h"
#include "db/drivers/sqlite/result_set.h"
#include "db/drivers/sqlite/utils.h"
#include "platform/runtime/format.h"

namespace vekt::db::sqlite {
using enum TDbLoggingCategory;
using enum TDbSQLType;

TDbSQLiteStatement::TDbSQLiteStatement(std::shared_ptr<IDbSQLitePlainDriver> plainDriver,
                                       ::sqlite *handle, std::shared_ptr<IDbConnection> connection,
                                       const runtime::TStringList *info)
    : TDbAbstractStatement(std::move(connection), info), plainDriver_(std::move(plainDriver)),
      handle_(handle) {
  resultSetType_ = rtScrollInsensitive;
}

::sqlite *TDbSQLiteStatement::Handle() {
  // The connection's handle of now: one it closed since is freed.
  auto connection = std::dynamic_pointer_cast<IDbSQLiteConnection>(connection_);
  if (!connection)
    return handle_;
  if (connection->IsClosed())
    connection->Open();
  // Storing the handle matters: sqlite_changes and CreateResultSet use handle_ directly, so they
  // must come after a call of this method to reach the same connection.
  return handle_ = connection->GetConnectionHandle();
}

// The caller owns the machine returned. tail is not followed, so only the first statement of sql
// runs here, while ExecuteUpdate runs them all.
sqlite_vm *TDbSQLiteStatement::CompileAndStep(const std::string &sql, int &columnCount,
                                              const char **&names, const char **&values) {
  sqlite_vm *vm = nullptr;
  const char *tail = nullptr;
  char *error = nullptr;
  int rc = plainDriver_->sqlite_compile(Handle(), sql.c_str(), &tail, &vm, &error);
  Check(rc, error, lcExecute, sql);
  DriverManager()->LogMessage(lcExecute, plainDriver_->GetProtocol(), sql);
  // Cleared before the early return, because Execute tests columnCount even when there is no
  // machine.
  columnCount = 0;
  names = nullptr;
  values = nullptr;
  if (!vm) // nothing but blanks or comments
    return nullptr;
  rc = plainDriver_->sqlite_step(vm, &columnCount, &values, &names);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    // The statement's own message comes with its release.
    error = nullptr;
    plainDriver_->sqlite_finalize(vm, &error);
    Check(rc, error, lcOther, "FETCH");
  }
  return vm;
}

void TDbSQLiteStatement::Check(int rc, char *error, TDbLoggingCategory category,
                               const std::string &logText) {
  try {
    CheckSQLiteError(*plainDriver_, rc, error, category, logText);
  } catch (const EDbSQLException &) {
    // Only the driver's own connection class takes the notice; with another one the exception
    // simply goes on.
    if (auto *connection = dynamic_cast<TDbSQLiteConnection *>(connection_.get()))
      connection->NoteStatementFailure();
    throw;
  }
}

void TDbSQLiteStatement::CommitWhenAutoCommit() {
  if (connection_->GetAutoCommit() &&
      connection_->GetTransactionIsolation() != TDbTransactIsolationLevel::tiNone)
    connection_->Commit();
}

std::shared_ptr<IDbResultSet> TDbSQLiteStatement::ExecuteQuery(const std::string &sql) {
  int columnCount;
  const char **names;
  const char **values;
  sqlite_vm *vm = CompileAndStep(sql, columnCount, names, values);
  return CreateResultSet(sql, vm, columnCount, names, values);
}

int TDbSQLiteStatement::ExecuteUpdate(const std::string &sql) {
  char *error = nullptr;
  int rc = plainDriver_->sqlite_exec(Handle(), sql.c_str(), nullptr, nullptr, &error);
  Check(rc, error, lcExecute, sql);
  DriverManager()->LogMessage(lcExecute, plainDriver_->GetProtocol(), sql);
  // Read before the commit, so nothing the commit runs can alter the count.
  lastUpdateCount_ = plainDriver_->sqlite_changes(handle_);
  CommitWhenAutoCommit();
  return lastUpdateCount_;
}

bool TDbSQLiteStatement::Execute(const std::string &sql) {
  int columnCount;
  const char **names;
  const char **values;
  sqlite_vm *vm = CompileAndStep(sql, columnCount, names, values);
  // The columns decide, not the rows: a SELECT of three columns that finds nothing still reports 3
  // and yields an empty result set, while an UPDATE reports 0.
  if (columnCount != 0) {
    SetLastResultSet(CreateResultSet(sql, vm, columnCount, names, values));
    return true;
  }
  SetLastResultSet(nullptr);
  lastUpdateCount_ = plainDriver_->sqlite_changes(handle_);
  // Released ahead of the commit, so an error reported here throws before anything is committed.
  if (vm) {
    char *error = nullptr;
    int rc = plainDriver_->sqlite_finalize(vm, &error);
    Check(rc, error, lcOther, "Finalize SQLite VM");
  }
  CommitWhenAutoCommit();
  return false;
}

std::shared_ptr<IDbResultSet> TDbSQLiteStatement::CreateResultSet(const std::string &sql,
                                                                  sqlite_vm *vm, int columnCount,
                                                                  const char **names,
                                                                  const char **values) {
  // The result set and the resolver share ownership of this statement, which must therefore itself
  // be held by a shared_ptr.
  auto self = std::dynamic_pointer_cast<IDbStatement>(shared_from_this());
  auto native = std::make_shared<TDbSQLiteResultSet>(plainDriver_, self, sql, handle_, vm,
                                                     columnCount, names, values);
  // Set before Open, which refuses an updatable native set; the metadata passed to the resolver
  // below is described by Open.
  native->SetConcurrency(rcReadOnly);
  native->Open();
  auto resolver = std::make_shared<TDbSQLiteCachedResolver>(self, native->GetMetadata());
  auto cached = std::make_shared<TDbCachedResultSet>(native, sql, resolver);
  cached->SetType(rtScrollInsensitive);
  // Going to the last row pulls every row into the cache; the cursor then returns to the start for
  // the caller. The requested concurrency is given to the cached set alone, whose changes the
  // resolver writes back.
  cached->Last();
  cached->BeforeFirst();
  cached->SetConcurrency(GetResultSetConcurrency());
  return cached;
}

// ---- prepared statements ----

TDbSQLitePreparedStatement::TDbSQLitePreparedStatement(
    std::shared_ptr<IDbSQLitePlainDriver> plainDriver, ::sqlite *handle,
    std::shared_ptr<IDbConnection> connection, const std::string &sql,
    const runtime::TStringList *info)
    : TDbEmulatedPreparedStatement(std::move(connection), sql, info),
      plainDriver_(std::move(plainDriver)), handle_(handle) {
  resultSetType_ = rtForwardOnly;
}

TDbSQLitePreparedStatement::~TDbSQLitePreparedStatement() {
  TDbSQLitePreparedStatement::Close();
}

std::shared_ptr<IDbStatement> TDbSQLitePreparedStatement::MakeExecStatement() {
  return std::make_shared<TDbSQLiteStatement>(plainDriver_, handle_, connection_, &info_);
}

std::string TDbSQLitePreparedStatement::GetParamLiteral(int paramIndex) {
  // Indexes count from 0, so with two parameters an index of 2 is refused. The zero-byte message
  // below counts from 1 instead.
  if (paramIndex >= inParamCount_)
    throw EDbSQLException(SInputParamCountLess);
  return ValueLiteral(
      static_cast<size_t>(paramIndex),
      [&](const std::string &text, TDbSQLType type) {
        // Binary data is encoded rather than quoted and does not pass the zero-byte test that
        // follows.
        if (type == stBinaryStream)
          return EncodeSQLiteString(text);
        // The library reads the SQL as a C string: the literal would end there.
        if (text.find('\0') != std::string::npos)
          throw EDbSQLException(runtime::Format(SParamHoldsZeroByte, paramIndex + 1));
        return QuoteSQLiteString(text);
      },
      // A number past a double's range is SQLite's infinity; it keeps no NaN
      // (it stores NULL in its place).
      {nullptr, "9e999", "-9e999"},
      // SQLite keeps a text as the bytes given: the program's Windows-1252.
      TDbClientEncoding());
}
} // namespace vekt::db::sqlite
