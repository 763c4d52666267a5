#pragma once

#include "db/core/connection.h"
#include "db/core/plain_driver.h"
#include "db/drivers/ado/plain_ado.h"

#include <memory>
#include <string>

// The ADO driver: URLs "zdbc:ado:" followed by a connection string, handed
// to ADO unchanged. Its connections use client-side cursors and, while
// autocommit is off at a level other than tiNone, always run a transaction.
namespace vekt::db::ado {
class IDbAdoConnection : public virtual IDbConnection {
public:
  /// The ADO connection object, also while closed.
  virtual std::shared_ptr<Connection15> GetAdoConnection() const = 0;
  /// Runs \p sql, which returns no rows, on the ADO connection; logs it.
  virtual void ExecuteDirect(const std::string &sql) = 0;
  virtual void Reserved() = 0;
  /// The server the open session talks to, as its ODBC driver names it
  /// ("DBMS Name": PostgreSQL, MariaDB, MySQL, SQLite...), and its version
  /// ("DBMS Version"); read at each open.
  virtual const std::string &GetServerName() const = 0;
  virtual const std::string &GetServerVersion() const = 0;
};

/// ADO's isolation code of \p level.
int AdoIsolationLevel(TDbTransactIsolationLevel level);

/// Made closed; creating a statement opens it.
class TDbAdoConnection : public TDbAbstractConnection,
                         public virtual IDbAdoConnection,
                         public virtual IDbSessionTokenizer {
public:
  /// \throws EAdoSysError when no ADO connection can be made.
  TDbAdoConnection(std::shared_ptr<IDbDriver> driver, const std::string &url,
                   std::shared_ptr<IDbPlainDriver> plainDriver, std::string host, int port,
                   std::string database, std::string user, std::string password,
                   const runtime::TStringList *info);
  /// Closes; an error then goes to the driver manager's log, never out.
  ~TDbAdoConnection() override;

  /// Opens ADO with the connection string (read-only mode when the
  /// connection is), client-side cursors, the isolation level, and the
  /// transaction when one is due. \throws EAdoError; logged first, and the
  /// connection stays closed.
  void Open() override;
  /// Rolls back a running transaction ("ROLLBACK"), then closes ADO.
  void Close() override;
  /// Switching it on commits the running transaction, refused as Commit
  /// refuses.
  void SetAutoCommit(bool autoCommit) override;
  /// CommitTrans (RollbackTrans), then the next transaction at once. A
  /// transaction a failure ended is rolled back instead, what ran since
  /// with it, and refused: \throws EDbSQLException "The server rolled back
  /// the transaction...".
  void Commit() override;
  void Rollback() override;
  /// Ends a running transaction by a commit (refused as Commit refuses,
  /// keeping the level), then sets the new level.
  void SetTransactionIsolation(TDbTransactIsolationLevel level) override;
  /// Nothing while closed.
  void SetCatalog(const std::string &catalog) override;
  /// ADO's current catalog, asked each time.
  std::string GetCatalog() const override;

  std::shared_ptr<Connection15> GetAdoConnection() const override { return adoConnection_; }
  void ExecuteDirect(const std::string &sql) override;
  void Reserved() override {}
  const std::string &GetServerName() const override { return server_; }
  const std::string &GetServerVersion() const override { return serverVersion_; }
  /// BeginTrans, logged as "BEGIN TRANSACTION".
  void StartTransaction();
  /// After a statement failed with \p error while a transaction runs:
  /// whether the server ended it, asked as the server behind tells it.
  void NoteStatementFailure(const std::exception &error);
  const std::shared_ptr<IDbPlainDriver> &GetPlainDriver() const { return plainDriver_; }
  /// The reading of the texts of the server the open session talks to, as
  /// its ODBC driver names it (PostgreSQL, MariaDB, MySQL, SQLite); the
  /// driver's, which cuts no text, for any other server and while closed.
  std::shared_ptr<IDbTokenizer> GetSessionTokenizer() override;

protected:
  /// Each opens the connection first when it is closed.
  std::shared_ptr<IDbStatement> CreateRegularStatement(const runtime::TStringList *info) override;
  std::shared_ptr<IDbPreparedStatement>
  CreatePreparedStatement(const std::string &sql, const runtime::TStringList *info) override;
  std::shared_ptr<IDbCallableStatement>
  CreateCallableStatement(const std::string &sql, const runtime::TStringList *info) override;
  void AttachToServer(const std::string &logText) override;
  void SetUpSession() override;
  void DetachFromServer() override;
  /// A transaction of its own (BeginTrans) where the caller has none
  /// running; none in the caller's: a failure's message names what stays
  /// written.
  TDbAllOrNothingWay AllOrNothingWay() const override;
  /// False: each row's change is written on its own, as the failure's
  /// message names. For a server the resolver does not know, the key of a
  /// new row is read after its insert by @@IDENTITY, which fails where the
  /// server has none: in a group, every post of two new rows would be
  /// undone, each time.
  bool GroupsRows() const override { return false; }
  void BeginOwnTransaction() override;
  /// CommitTrans or RollbackTrans, beginning no next transaction.
  void EndOwnTransaction(bool keep) override;
  /// On MariaDB and MySQL, the undo's warning that tables without
  /// transactions kept their changes.
  bool UndoLeftChanges() override;

private:
  void BeginTransactionIfNeeded();
  /// Runs \p action, logging \p logText after it, or the error before
  /// raising it again.
  template <class Action> void Logged(const std::string &logText, Action action);
  /// The transaction's end of Commit and Rollback, and the next one's
  /// begin.
  void EndTransaction(bool commit);
  /// The reading of the server the session just opened talks to.
  std::shared_ptr<IDbTokenizer> ServerTokenizer();
  /// Whether the server behind is MariaDB or MySQL.
  bool IsMySQL() const;
  /// After a failure on SQLite: whether a BEGIN was taken, the transaction
  /// having ended.
  bool BeganAfterFailure();
  /// After a failure on PostgreSQL: whether the transaction is refusing
  /// statements, or is no longer the one that ran before it.
  bool PostgreSQLTransactionEnded();

  std::shared_ptr<Connection15> adoConnection_;
  std::shared_ptr<IDbPlainDriver> plainDriver_;
  /// Made at each open.
  std::shared_ptr<IDbTokenizer> sessionTokenizer_;
  std::string server_, serverVersion_;
};

/// The driver of "ado".
class TDbAdoDriver : public TDbAbstractDriver {
public:
  TDbAdoDriver();

  TStringDynArray GetSupportedProtocols() const override;
  /// A new connection, not opened.
  std::shared_ptr<IDbConnection> Connect(const std::string &url,
                                         const runtime::TStringList *info) override;
  int GetMajorVersion() const override { return 1; }
  int GetMinorVersion() const override { return 0; }
  /// The reading of a server not known (before a session tells which):
  /// the generic SQL tokens with "--" comments; it cuts no text at ";".
  std::shared_ptr<IDbTokenizer> GetTokenizer() override;

private:
  std::shared_ptr<IDbPlainDriver> plainDriver_;
};

/// Registers the process's ADO driver with the driver manager; the
/// deregistration releases it.
void RegisterAdoDriver();
void DeregisterAdoDriver();
} // namespace vekt::db::ado
