#pragma once

#include "db/core/connection.h"
#include "db/core/plain_driver.h"

#include <array>
#include <memory>
#include <string>

// The MySQL driver: URLs of "mysql" and its four client generations, and the
// connection that owns one client handle for each time it is open.
namespace vekt::db::mysql {
/// What statements and result sets reach the client through.
class IDbMySQLConnection : public virtual IDbConnection {
public:
  virtual std::shared_ptr<IDbMySQLPlainDriver> GetPlainDriver() const = 0;
  /// Null while closed.
  virtual PMYSQL GetConnectionHandle() const = 0;
};

/// Options: "codepage" (the client's character set, and "SET CHARACTER SET"
/// after connecting; "utf8" is opened as its superset "utf8mb4"), "compress", "timeout" (connect
/// time-out in seconds; negative leaves the client's) and "dbless" (connect without the URL's
/// database). Transactions are the server's own: with autocommit off it opens
/// one by itself, and Commit and Rollback end it.
class TDbMySQLConnection : public TDbAbstractConnection, public virtual IDbMySQLConnection {
public:
  /// Port 0 is 3306. Opens the connection. \throws EDbSQLException as Open.
  TDbMySQLConnection(std::shared_ptr<IDbDriver> driver, const std::string &url, std::string host,
                     int port, std::string database, std::string user, std::string password,
                     const runtime::TStringList *info,
                     std::shared_ptr<IDbMySQLPlainDriver> plainDriver);
  /// Closes; an error then goes to the driver manager's log, never out.
  ~TDbMySQLConnection() override;

  /// Connects, sets the character set, and sends the isolation level and
  /// autocommit when they are not the server's defaults. \throws
  /// EDbSQLException "SQL Error: %s" with the server's code, or "Cannot
  /// connect to SQL server" when the client names no error; the connection
  /// then stays closed and holds no client handle.
  void Open() override;
  /// Releases the client handle and logs the disconnection.
  void Close() override;
  /// "COMMIT" ("ROLLBACK") when open with autocommit off, at every level:
  /// the server opened the transaction whatever the level. A transaction a
  /// failure ended (a deadlock) is rolled back instead, what ran since with
  /// it, and refused: \throws EDbSQLException "The server rolled back the
  /// transaction...".
  void Commit() override;
  void Rollback() override;
  /// Sends "SET AUTOCOMMIT=1" or "=0" when open and changed; the first
  /// commits, and is refused as Commit refuses.
  void SetAutoCommit(bool autoCommit) override;
  /// After a statement failed with the server's \p code: whether that
  /// ended the transaction, the server having rolled it back.
  void NoteStatementFailure(int code);
  /// Sends the session's isolation level when open and changed (tiNone as
  /// READ UNCOMMITTED). The new value is kept even when the server refuses.
  void SetTransactionIsolation(TDbTransactIsolationLevel level) override;
  /// Kept only: nothing is sent.
  void SetCatalog(const std::string &catalog) override { catalog_ = catalog; }
  std::string GetCatalog() const override { return catalog_; }

  std::shared_ptr<IDbMySQLPlainDriver> GetPlainDriver() const override { return plainDriver_; }
  PMYSQL GetConnectionHandle() const override { return handle_; }

protected:
  /// The statements open the connection first when it is closed.
  std::shared_ptr<IDbStatement> CreateRegularStatement(const runtime::TStringList *info) override;
  std::shared_ptr<IDbPreparedStatement>
  CreatePreparedStatement(const std::string &sql, const runtime::TStringList *info) override;
  void AttachToServer(const std::string &logText) override;
  void SetUpSession() override;
  /// A transaction of its own in autocommit; else a savepoint in the
  /// caller's. Tables of an engine without transactions keep what was
  /// written all the same.
  TDbAllOrNothingWay AllOrNothingWay() const override;
  const TDbTransactionCommands *OwnTransactionCommands() const override;
  /// The undo's warning that tables without transactions kept their
  /// changes.
  bool UndoLeftChanges() override;
  void DetachFromServer() override;

private:
  /// Runs \p sql on the open handle, checked and logged as execution.
  void ExecuteCommand(const std::string &sql);
  /// Closes and frees the client handle, once.
  void ReleaseHandle();

  std::shared_ptr<IDbMySQLPlainDriver> plainDriver_;
  PMYSQL handle_ = nullptr;
  std::string catalog_;
  std::string clientCodePage_;
};

/// The driver of "mysql" (the 4.1 client) and "mysql-3.20", "mysql-3.23",
/// "mysql-4.0", "mysql-4.1".
class TDbMySQLDriver : public TDbAbstractDriver {
public:
  TDbMySQLDriver();

  TStringDynArray GetSupportedProtocols() const override;
  /// An open connection. \throws EDbSQLException "Unsupported protocol: %s";
  /// the loader's error when the client library is missing.
  std::shared_ptr<IDbConnection> Connect(const std::string &url,
                                         const runtime::TStringList *info) override;
  int GetMinorVersion() const override { return 1; }
  std::shared_ptr<IDbTokenizer> GetTokenizer() override;
  std::shared_ptr<IDbStatementAnalyser> GetStatementAnalyser() override;

  /// The plain driver of \p url's protocol, its library loaded: 4.1 for
  /// "mysql". \throws runtime::Exception "None of the dynamic libraries can
  /// be found: %s".
  std::shared_ptr<IDbMySQLPlainDriver> GetPlainDriver(const std::string &url);

private:
  std::array<std::shared_ptr<IDbMySQLPlainDriver>, 4> plainDrivers_;
};

/// Registers the process's MySQL driver with the driver manager (the fifth
/// of the program's drivers: after Oracle, SQLite, Interbase and
/// PostgreSQL), and takes it away again.
void RegisterMySQLDriver();
void DeregisterMySQLDriver();
} // namespace vekt::db::mysql
