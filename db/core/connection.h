#pragma once

#include "db/core/interfaces.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>

// Connection URLs (zdbc:protocol://host[:port]/database[?key=value;...]) and
// the bases every driver, connection and sequence derives from.
namespace vekt::db {
/// Splits \p url into its parts. After "//", the host and the database read
/// %25, %2F, %3A and %3F (EscapeUrlHost, EscapeUrlDatabase) as the character
/// each stands for; any other '%' is a character of theirs. \p resultInfo
/// gets the URL's options, then \p info's lines; user and password come
/// from UID/PWD, else username/password, the first line of a name winning.
/// \throws EDbSQLException "Incorrect connection URL: %s" with the whole URL;
/// runtime::EConvertError naming a port that is not a number.
void ParseConnectionUrl(const std::string &url, const runtime::TStringList *info, std::string &host,
                        int &port, std::string &database, std::string &user, std::string &password,
                        runtime::TStringList &resultInfo);
/// \p host as a connection URL writes it: '%', '/', ':' and '?', which would
/// end it, as %25, %2F, %3A and %3F; any other character as it is.
std::string EscapeUrlHost(const std::string &host);
/// \p database as a connection URL writes it: '%' and '?', which would end
/// it, as %25 and %3F; any other character as it is.
std::string EscapeUrlDatabase(const std::string &database);
/// The protocol between the first and the second ':' when \p protocols
/// lists it exactly. \throws EDbSQLException "Incorrect connection URL: %s"
/// without one, "Unsupported protocol: %s" for one not listed.
std::string ResolveConnectionProtocol(const std::string &url, const TStringDynArray &protocols);
/// \p key's value in the statement's info, else in its connection's, else
/// \p defaultValue; an empty value counts as missing.
std::string GetStatementParameter(IDbStatement &statement, const std::string &key,
                                  const std::string &defaultValue);
/// The rows of \p sql on a new statement of \p connection; \p each is
/// called per row, then the rows and the statement are closed, also when the
/// query or \p each fails.
void ForEachRow(IDbConnection &connection, const std::string &sql,
                const std::function<void(IDbResultSet &)> &each);
/// Whether a column of type \p columnType can be read as \p requested.
bool CanConvertSQLType(TDbSQLType columnType, TDbSQLType requested);
/// "Boolean", "Byte", ... "BinaryStream"; "Unknown" for stUnknown.
std::string SQLTypeName(TDbSQLType sqlType);
/// Raises an EDbSQLException with \p error's message, and its code when it
/// is one already (else -1).
[[noreturn]] void ReraiseAsSQLException(const std::exception &error);

/// The base of every driver: the generic tokenizer and analyser, made on
/// first request and lent to everyone after.
class TDbAbstractDriver : public TDbAbstractObject, public virtual IDbDriver {
public:
  std::shared_ptr<IDbConnection> Connect(const std::string &url,
                                         const runtime::TStringList *info) override;
  /// True when \p url begins with "zdbc:<protocol>:" for a listed protocol.
  bool AcceptsURL(const std::string &url) const override;
  std::unique_ptr<runtime::TStringList>
  GetPropertyInfo(const std::string &url, const runtime::TStringList *info) const override;
  int GetMajorVersion() const override { return 1; }
  int GetMinorVersion() const override { return 0; }
  std::shared_ptr<IDbTokenizer> GetTokenizer() override;
  std::shared_ptr<IDbStatementAnalyser> GetStatementAnalyser() override;

protected:
  std::shared_ptr<IDbTokenizer> tokenizer_;
  std::shared_ptr<IDbStatementAnalyser> analyser_;
};

/// The base of every connection. It is made closed, with autocommit and
/// read-only on and isolation tiNone. A driver's connection closes itself in
/// its own destructor: the base one cannot reach the driver's Close.
class TDbAbstractConnection : public TDbAbstractObject,
                              public virtual IDbConnection,
                              public virtual IDbAllOrNothing {
public:
  /// Keeps a copy of \p info; an empty user or password is taken from its
  /// "username" or "password". \p metadata becomes the connection's and may
  /// hold a plain pointer back to it.
  TDbAbstractConnection(std::shared_ptr<IDbDriver> driver, const std::string &url, std::string host,
                        int port, std::string database, std::string user, std::string password,
                        const runtime::TStringList *info,
                        std::unique_ptr<IDbDatabaseMetadata> metadata);

  std::shared_ptr<IDbStatement> CreateStatement() override;
  std::shared_ptr<IDbPreparedStatement> PrepareStatement(const std::string &sql) override;
  std::shared_ptr<IDbCallableStatement> PrepareCall(const std::string &sql) override;
  std::shared_ptr<IDbStatement> CreateStatementWithInfo(const runtime::TStringList *info) override;
  std::shared_ptr<IDbPreparedStatement>
  PrepareStatementWithInfo(const std::string &sql, const runtime::TStringList *info) override;
  std::shared_ptr<IDbCallableStatement>
  PrepareCallWithInfo(const std::string &sql, const runtime::TStringList *info) override;
  /// \throws EDbSQLException "Unsupported operation" in the base.
  std::shared_ptr<IDbEventNotifier> CreateEventNotifier(const std::string &name) override;
  std::shared_ptr<IDbSequence> CreateSequence(const std::string &name, int blockSize) override;
  std::string NativeSQL(const std::string &sql) override { return sql; }
  void SetAutoCommit(bool autoCommit) override { autoCommit_ = autoCommit; }
  bool GetAutoCommit() const override { return autoCommit_; }
  void Commit() override;
  void Rollback() override;
  void Open() override { closed_ = false; }
  void Close() override { closed_ = true; }
  bool IsClosed() const override { return closed_; }
  /// False: a driver that can tell answers itself.
  bool IsLost() const override { return false; }
  std::shared_ptr<IDbDriver> GetDriver() const override { return driver_; }
  /// Counts on the connection: the metadata lives as long as it does.
  std::shared_ptr<IDbDatabaseMetadata> GetMetadata() override;
  runtime::TStringList &GetParameters() override { return info_; }
  void SetReadOnly(bool readOnly) override { readOnly_ = readOnly; }
  bool IsReadOnly() const override { return readOnly_; }
  void SetCatalog(const std::string &) override {}
  std::string GetCatalog() const override { return ""; }
  void SetTransactionIsolation(TDbTransactIsolationLevel level) override {
    transactIsolationLevel_ = level;
  }
  TDbTransactIsolationLevel GetTransactionIsolation() const override {
    return transactIsolationLevel_;
  }
  std::shared_ptr<IDbWarning> GetWarnings() const override { return nullptr; }
  void ClearWarnings() override {}

  /// The way AllOrNothingWay answers; while the group's own transaction
  /// lasts, the connection's statements see autocommit off. For one
  /// statement, a savepoint where FailureAbortsTransaction says so; for
  /// several rows, where GroupsRows does.
  bool BeginAllOrNothing(TDbGroupSpan span) override;
  /// False when UndoLeftChanges finds what the undo could not take back.
  bool EndAllOrNothing(bool keep) override;
  /// Whether NoteFailure lost the caller's transaction since the group began.
  bool TransactionEndedByFailure() override;

  const std::string &GetHostName() const { return hostName_; }
  int GetPort() const { return port_; }
  const std::string &GetDatabase() const { return database_; }
  const std::string &GetUser() const { return user_; }
  const std::string &GetPassword() const { return password_; }

protected:
  /// What the log says of an open: CONNECT TO "database" AS USER "user".
  virtual std::string ConnectLogText() const;
  /// The open the drivers share: nothing when open already; else
  /// AttachToServer, the log's connect line under \p protocol, then
  /// SetUpSession with the connection open. A failure of SetUpSession
  /// closes it again and runs DetachFromServer before the error goes up.
  void OpenConnection(const std::string &protocol);
  /// Reaches the server; on failure logs its error under lcConnect with
  /// \p logText and raises it, leaving nothing behind.
  virtual void AttachToServer(const std::string &logText);
  /// The session's settings and first transaction.
  virtual void SetUpSession() {}
  /// Gives back what AttachToServer took, quietly: the error that led here
  /// is the one to report.
  virtual void DetachFromServer() {}
  enum class TDbAllOrNothingWay { None, OwnTransaction, Savepoint };
  /// How the open session can hold a group of statements to one outcome
  /// now: by none in the base.
  virtual TDbAllOrNothingWay AllOrNothingWay() const { return TDbAllOrNothingWay::None; }
  /// Whether a failed statement now leaves the caller's transaction
  /// refusing every later one until it is rolled back: false in the base.
  virtual bool FailureAbortsTransaction() const { return false; }
  /// Whether the changes of several rows go in a group: true in the base.
  virtual bool GroupsRows() const { return true; }
  /// The commands of a group's own transaction where the session has none
  /// open now; null where it always has one, which only autocommit has its
  /// statements commit (the base), so that the group commits or rolls it
  /// back itself.
  struct TDbTransactionCommands {
    const char *begin, *commit, *rollback;
  };
  virtual const TDbTransactionCommands *OwnTransactionCommands() const { return nullptr; }
  /// Begins a group's own transaction: OwnTransactionCommands' begin, when
  /// there is one, in the base.
  virtual void BeginOwnTransaction();
  /// Ends it by OwnTransactionCommands' commit or rollback, else by Commit
  /// or Rollback.
  virtual void EndOwnTransaction(bool keep);
  /// Right after a group's undo: whether the server kept some of its
  /// changes. None in the base.
  virtual bool UndoLeftChanges() { return false; }
  /// For a driver that can tell, after a statement failed: whether the
  /// failure ended the session's transaction, the server rolling back all
  /// it held (the driver has begun the next). An ended transaction of the
  /// caller's is lost: Commit refuses it (RefuseCommitWhenLost) unless a
  /// post told the caller (TransactionEndedByFailure).
  void NoteFailure(bool ended);
  /// Commit's first step: after a lost transaction, Rollback (what came
  /// since goes too), then EDbSQLException "The server rolled back the
  /// transaction...": nothing of it was written.
  void RefuseCommitWhenLost();
  /// Autocommit as the caller set it, also while a group's own transaction
  /// turns it off.
  bool CallerAutoCommit() const;
  /// The statement hooks: "Unsupported operation" in the base.
  virtual std::shared_ptr<IDbStatement> CreateRegularStatement(const runtime::TStringList *info);
  virtual std::shared_ptr<IDbPreparedStatement>
  CreatePreparedStatement(const std::string &sql, const runtime::TStringList *info);
  virtual std::shared_ptr<IDbCallableStatement>
  CreateCallableStatement(const std::string &sql, const runtime::TStringList *info);

  std::shared_ptr<IDbDriver> driver_;
  std::string hostName_;
  int port_;
  std::string database_;
  std::string user_;
  std::string password_;
  runtime::TStringList info_;
  bool autoCommit_ = true;
  bool readOnly_ = true;
  TDbTransactIsolationLevel transactIsolationLevel_ = TDbTransactIsolationLevel::tiNone;
  bool closed_ = true;
  std::unique_ptr<IDbDatabaseMetadata> metadata_;
  /// Set by NoteFailure; Rollback, Commit and a new session clear it.
  bool transactionLost_ = false;

private:
  /// Runs a command of the group on a statement of its own.
  void RunGroupCommand(const std::string &sql);

  TDbAllOrNothingWay groupWay_ = TDbAllOrNothingWay::None;
  bool groupAutoCommit_ = true;
  bool failureEndedTransaction_ = false;
};

/// A sequence keeps its connection alive. The values are 0 in the base.
class TDbAbstractSequence : public TDbAbstractObject, public virtual IDbSequence {
public:
  TDbAbstractSequence(std::shared_ptr<IDbConnection> connection, std::string name, int blockSize)
      : name_(std::move(name)), blockSize_(blockSize), connection_(std::move(connection)) {}

  std::string GetName() const override { return name_; }
  int GetBlockSize() const override { return blockSize_; }
  void SetName(const std::string &name) override { name_ = name; }
  void SetBlockSize(int blockSize) override { blockSize_ = blockSize; }
  int64_t GetCurrentValue() override { return 0; }
  int64_t GetNextValue() override { return 0; }
  std::shared_ptr<IDbConnection> GetConnection() const override { return connection_; }

private:
  std::string name_;
  int blockSize_;
  std::shared_ptr<IDbConnection> connection_;
};
} // namespace vekt::db
