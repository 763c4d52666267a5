#pragma once

#include "db/core/connection.h"
#include "db/core/metadata.h"
#include "db/drivers/dblib/metadata.h"
#include "db/drivers/dblib/plain_driver.h"

#include <array>
#include <memory>
#include <string>

// The DB-Library driver ("sybase", "mssql") and its connection.
namespace vekt::db::dblib {
/// The isolation words of "SET TRANSACTION ISOLATION LEVEL", by level:
/// [level][0] for "mssql", [level][1] for "sybase".
extern const std::array<std::array<const char *, 2>, 5> IsolationLevelWords;

/// \p sql with every backslash before a carriage return doubled: the MS
/// library reads the pair as a line continuation.
std::string DoubleBackslashesBeforeLineEnds(std::string sql);

class IDbDBLibConnection : public virtual IDbConnection {
public:
  virtual std::shared_ptr<IDbDBLibPlainDriver> GetPlainDriver() const = 0;
  /// The open handle. On "mssql" a handle the library reports dead is closed
  /// and the connection opened again; with autocommit off that raises
  /// EDbSQLException "Connection to the server was lost; the open
  /// transaction was rolled back" once reopened, so the caller's statement
  /// does not run as if its transaction were still there.
  virtual void *GetConnectionHandle() = 0;
  /// Runs \p sql, dropping every row of every result; checked and logged.
  virtual void InternalExecuteStatement(const std::string &sql) = 0;
  /// The plain driver's CheckError; what it raises is logged as an error of
  /// \p category with \p logMessage, then raised again.
  virtual void CheckDBLibError(TDbLoggingCategory category, const std::string &logMessage) = 0;
};

/// Made closed by the driver; the first statement or Open opens it. Info
/// keys: "workstation", "appname", "language", "timeout" (60 when not a
/// number), "NTAuth"/"trusted"/"secure" ("mssql" only), "codepage"
/// ("sybase" only).
class TDbDBLibConnection : public TDbAbstractConnection, public virtual IDbDBLibConnection {
public:
  TDbDBLibConnection(std::shared_ptr<IDbDriver> driver, const std::string &url,
                     std::shared_ptr<IDbDBLibPlainDriver> plainDriver, std::string host, int port,
                     std::string database, std::string user, std::string password,
                     const runtime::TStringList *info);
  ~TDbDBLibConnection() override;

  /// Logs in, selects the database, sets the text limits and quoted
  /// identifiers, sends the isolation level and begins a transaction when
  /// autocommit is off at a level other than tiNone. A failed step leaves no
  /// server connection.
  void Open() override;
  /// Rolls an open transaction back unless the handle is dead.
  void Close() override;
  /// Switching it on commits the running transaction, refused as Commit
  /// refuses.
  void SetAutoCommit(bool autoCommit) override;
  /// "commit" (or "rollback"), then "begin transaction". \throws
  /// runtime::Exception in autocommit mode. A transaction the server ended
  /// on a failure is rolled back instead, what ran since with it, and
  /// refused: \throws EDbSQLException "The server rolled back the
  /// transaction...".
  void Commit() override;
  void Rollback() override;
  /// Ends a running transaction by a commit (refused as Commit refuses,
  /// keeping the level), then sends the new level.
  void SetTransactionIsolation(TDbTransactIsolationLevel level) override;
  /// After a statement failed in the caller's transaction: a failure the
  /// server ended the transaction on (a deadlock's victim, an error under
  /// XACT_ABORT) leaves it committing each statement alone, so the next
  /// transaction is begun at once, and the one ended counts as lost.
  void NoteStatementFailure();
  void SetCatalog(const std::string &name) override;
  /// The server's current database, asked each time.
  std::string GetCatalog() const override;

  std::shared_ptr<IDbDBLibPlainDriver> GetPlainDriver() const override { return plainDriver_; }
  void *GetConnectionHandle() override;
  void InternalExecuteStatement(const std::string &sql) override;
  void CheckDBLibError(TDbLoggingCategory category, const std::string &logMessage) override;

protected:
  /// Each opens the connection first when it is closed.
  std::shared_ptr<IDbStatement> CreateRegularStatement(const runtime::TStringList *info) override;
  std::shared_ptr<IDbPreparedStatement>
  CreatePreparedStatement(const std::string &sql, const runtime::TStringList *info) override;
  std::shared_ptr<IDbCallableStatement>
  CreateCallableStatement(const std::string &sql, const runtime::TStringList *info) override;

  /// CONNECT TO "host" AS USER "user", or USING WINDOWS AUTHENTICATION.
  std::string ConnectLogText() const override;
  /// Logs in and opens the server connection.
  virtual void InternalLogin();
  virtual void StartTransaction();
  void BeginTransactionIfNeeded();
  void SendTransactionIsolation(TDbTransactIsolationLevel level);
  /// InternalLogin; a failure closes what it opened.
  void AttachToServer(const std::string &logText) override;
  /// USE the database, the text limits, the isolation level and the first
  /// transaction.
  void SetUpSession() override;
  void DetachFromServer() override;

private:
  bool IsMSSql() const;
  /// MS SQL with "NTAuth", "trusted" or "secure" set.
  bool UsesWindowsAuthentication() const;
  void LogMessage(TDbLoggingCategory category, const std::string &message) const;

  std::shared_ptr<IDbDBLibPlainDriver> plainDriver_;
  void *handle_ = nullptr;
  /// While NoteStatementFailure asks the server: its own question's
  /// failure asks nothing more.
  bool askingTransaction_ = false;
};

/// "sybase" and "mssql"; the MS plain driver is compared first.
class TDbDBLibDriver : public TDbAbstractDriver {
public:
  TDbDBLibDriver();

  TStringDynArray GetSupportedProtocols() const override;
  /// Loads the protocol's library and makes a closed connection.
  std::shared_ptr<IDbConnection> Connect(const std::string &url,
                                         const runtime::TStringList *info) override;
  std::shared_ptr<IDbTokenizer> GetTokenizer() override;
  std::shared_ptr<IDbStatementAnalyser> GetStatementAnalyser() override;

private:
  std::shared_ptr<IDbDBLibPlainDriver> msSqlPlainDriver_;
  std::shared_ptr<IDbDBLibPlainDriver> sybasePlainDriver_;
};

/// Registers the process's DB-Library driver with the driver manager, and
/// takes it away again.
void RegisterDBLibDriver();
void DeregisterDBLibDriver();
} // namespace vekt::db::dblib
