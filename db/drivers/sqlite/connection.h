#pragma once

#include "db/core/connection.h"
#include "db/drivers/sqlite/plain_driver.h"

#include <memory>
#include <string>

// The SQLite driver: URLs "sqlite" and "sqlite-2.8", and the connection that
// opens the database file when it is made. Without an isolation level every
// statement is its own transaction in the library; with one, a transaction
// is always open, and Commit and Rollback begin the next at once.
namespace vekt::db::sqlite {
class IDbSQLiteConnection : public virtual IDbConnection {
public:
  virtual std::shared_ptr<IDbSQLitePlainDriver> GetPlainDriver() const = 0;
  /// Null while closed.
  virtual ::sqlite *GetConnectionHandle() const = 0;
};

/// Open from construction: a file that cannot be opened leaves no object.
class TDbSQLiteConnection : public TDbAbstractConnection, public virtual IDbSQLiteConnection {
public:
  /// \throws EDbSQLException "SQL Error: %s" with the library's message
  /// (code 1 when the file does not open).
  TDbSQLiteConnection(std::shared_ptr<IDbDriver> driver, const std::string &url,
                      std::shared_ptr<IDbSQLitePlainDriver> plainDriver, std::string host, int port,
                      std::string database, std::string user, std::string password,
                      const runtime::TStringList *info);
  ~TDbSQLiteConnection() override;

  /// Opens the file, asks for declared types and begins the transaction of
  /// the level; a failure after the file opened closes it again.
  void Open() override;
  /// Closes the file; an open transaction ends there, uncommitted.
  void Close() override;
  /// With a level other than tiNone: "COMMIT TRANSACTION" (or "ROLLBACK
  /// TRANSACTION") and "BEGIN TRANSACTION"; with tiNone nothing. A
  /// transaction a failure ended is rolled back instead, and refused:
  /// \throws EDbSQLException "The server rolled back the transaction...".
  void Commit() override;
  void Rollback() override;
  /// Rolls back the transaction of the level before (if any) and begins one
  /// of the new level.
  void SetTransactionIsolation(TDbTransactIsolationLevel level) override;
  /// After a statement of this connection failed: a failure that ended the
  /// transaction of the level (a trigger's RAISE(ROLLBACK), a full disk)
  /// leaves the library committing each statement alone, so the next
  /// transaction is begun at once, and the one ended counts as lost.
  void NoteStatementFailure();
  void SetCatalog(const std::string &catalog) override { catalog_ = catalog; }
  std::string GetCatalog() const override { return catalog_; }

  std::shared_ptr<IDbSQLitePlainDriver> GetPlainDriver() const override { return plainDriver_; }
  ::sqlite *GetConnectionHandle() const override { return handle_; }

protected:
  std::shared_ptr<IDbStatement> CreateRegularStatement(const runtime::TStringList *info) override;
  std::shared_ptr<IDbPreparedStatement>
  CreatePreparedStatement(const std::string &sql, const runtime::TStringList *info) override;
  void AttachToServer(const std::string &logText) override;
  void SetUpSession() override;
  /// A transaction of its own where statements commit one by one; none in
  /// the caller's transaction (this SQLite has no savepoints).
  TDbAllOrNothingWay AllOrNothingWay() const override;
  const TDbTransactionCommands *OwnTransactionCommands() const override;
  void DetachFromServer() override;

private:
  /// "BEGIN TRANSACTION" unless the level is tiNone.
  void StartTransaction();
  /// Runs \p sql with sqlite_exec, checks and logs it.
  void Run(const std::string &sql);

  std::shared_ptr<IDbSQLitePlainDriver> plainDriver_;
  ::sqlite *handle_ = nullptr;
  std::string catalog_;
};

/// The driver of "sqlite" and "sqlite-2.8", both over one plain driver.
class TDbSQLiteDriver : public TDbAbstractDriver {
public:
  TDbSQLiteDriver();

  TStringDynArray GetSupportedProtocols() const override;
  /// An open connection; the library is loaded first.
  std::shared_ptr<IDbConnection> Connect(const std::string &url,
                                         const runtime::TStringList *info) override;
  std::shared_ptr<IDbTokenizer> GetTokenizer() override;
  std::shared_ptr<IDbStatementAnalyser> GetStatementAnalyser() override;

private:
  std::shared_ptr<IDbSQLitePlainDriver> plainDriver_;
};

/// Registers the process's SQLite driver with the driver manager; the
/// deregistration releases it.
void RegisterSQLiteDriver();
void DeregisterSQLiteDriver();
} // namespace vekt::db::sqlite
