/*
 * Connects to a Sybase or MS SQL server through DB-Library and runs session and transaction
 * commands on one handle. Connect picks the plain driver by protocol and makes a closed
 * connection; opening logs in by AttachToServer, then SetUpSession selects the database and sends
 * the settings. SQL sent from here goes through InternalExecuteStatement, which takes its handle
 * from GetConnectionHandle and so may first reopen a lost "mssql" connection. The members
 * autoCommit_, transactIsolationLevel_ and transactionLost_ must stay in step with what the server
 * was told, since they decide when a transaction is begun, committed or refused.
 */
#include "db/drivers/dblib/connection.h"

#include "db/core/driver_manager.h"
#include "db/core/utilities.h"
#include "db/drivers/dblib/statement.h"
#include "db/drivers/dblib/tokenizer.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"

namespace vekt::db::dblib {
using enum TDbLoggingCategory;

// The level's numeric value is the row index, so the rows must keep the order of the enumeration.
// tiNone sends the same words as tiReadCommitted; it differs in that BeginTransactionIfNeeded
// begins nothing for it.
const std::array<std::array<const char *, 2>, 5> IsolationLevelWords = {{
    {"READ COMMITTED", "1"},   // tiNone
    {"READ UNCOMMITTED", "0"}, // tiReadUncommitted
    {"READ COMMITTED", "1"},   // tiReadCommitted
    {"REPEATABLE READ", "2"},  // tiRepeatableRead
    {"SERIALIZABLE", "3"},     // tiSerializable
}};

std::string DoubleBackslashesBeforeLineEnds(std::string sql) {
  // After the insertion the two backslashes and the carriage return fill at to at + 2, so the
  // search goes on at at + 3. Going on at at + 1 would find the same pair again and never end.
  for (size_t at = sql.find("\\\r"); at != std::string::npos; at = sql.find("\\\r", at + 3))
    sql.insert(at, 1, '\\');
  return sql;
}

namespace {
std::unique_ptr<IDbDatabaseMetadata> MakeMetadata(IDbConnection *connection, const std::string &url,
                                                  const IDbDBLibPlainDriver &plainDriver) {
  if (plainDriver.GetProtocol() == "mssql")
    return std::make_unique<TDbMsSqlDatabaseMetadata>(connection, url);
  return std::make_unique<TDbSybaseDatabaseMetadata>(connection, url);
}

// The login record, freed however the login ends.
class TLogin {
public:
  explicit TLogin(IDbDBLibPlainDriver &plainDriver)
      : plainDriver_(plainDriver), login_(plainDriver.dbLogin()) {}
  ~TLogin() {
    if (login_)
      plainDriver_.dbLoginFree(login_);
  }
  // A copy would free the same login record a second time.
  TLogin(const TLogin &) = delete;
  TLogin &operator=(const TLogin &) = delete;
  void *get() const { return login_; }

private:
  IDbDBLibPlainDriver &plainDriver_;
  void *login_;
};
} // namespace

// The base class is built first, so MakeMetadata still finds the plain driver in the parameter;
// only then does the member take it over. The connection is not fully built when its pointer is
// handed to the metadata, so the metadata's constructor must not call back into it.
TDbDBLibConnection::TDbDBLibConnection(std::shared_ptr<IDbDriver> driver, const std::string &url,
                                       std::shared_ptr<IDbDBLibPlainDriver> plainDriver,
                                       std::string host, int port, std::string database,
                                       std::string user, std::string password,
                                       const runtime::TStringList *info)
    : TDbAbstractConnection(std::move(driver), url, std::move(host), port, std::move(database),
                            std::move(user), std::move(password), info,
                            MakeMetadata(this, url, *plainDriver)),
      plainDriver_(std::move(plainDriver)) {}

TDbDBLibConnection::~TDbDBLibConnection() {
  if (IsClosed())
    return;
  // An exception that leaves a destructor ends the process, so a failed rollback is swallowed
  // here.
  try {
    TDbDBLibConnection::Close();
  } catch (const std::exception &) {
    // Closing at destruction: the server ends what the rollback could not.
  }
}

bool TDbDBLibConnection::IsMSSql() const {
  return plainDriver_->GetProtocol() == "mssql";
}

void TDbDBLibConnection::LogMessage(TDbLoggingCategory category, const std::string &message) const {
  DriverManager()->LogMessage(category, plainDriver_->GetProtocol(), message);
}

void TDbDBLibConnection::CheckDBLibError(TDbLoggingCategory category,
                                         const std::string &logMessage) {
  // A caller's bad return code raises nothing by itself: CheckError decides. When it finds no
  // error this returns normally and the caller goes on.
  try {
    plainDriver_->CheckError();
  } catch (const runtime::Exception &error) {
    DriverManager()->LogError(category, plainDriver_->GetProtocol(), logMessage, 0,
                              error.Message());
    throw;
  }
}

bool TDbDBLibConnection::UsesWindowsAuthentication() const {
  return IsMSSql() && (TextToBool(info_.Values("NTAuth")) || TextToBool(info_.Values("trusted")) ||
                       TextToBool(info_.Values("secure")));
}

std::string TDbDBLibConnection::ConnectLogText() const {
  if (UsesWindowsAuthentication())
    return runtime::Format("CONNECT TO \"%s\" USING WINDOWS AUTHENTICATION", hostName_);
  return runtime::Format("CONNECT TO \"%s\" AS USER \"%s\"", hostName_, user_);
}

// Fills the login record first and opens the connection last, because dbOpen reads the record. An
// info key that is empty makes no call and leaves the library's own setting. The handle is stored
// before the second check, so that AttachToServer can close it when that check raises.
void TDbDBLibConnection::InternalLogin() {
  const std::string logMessage = ConnectLogText();
  TLogin login(*plainDriver_);
  const std::string workstation = info_.Values("workstation");
  if (!workstation.empty())
    plainDriver_->dbSetLoginHost(login.get(), workstation.c_str());
  const std::string appName = info_.Values("appname");
  if (!appName.empty())
    plainDriver_->dbSetLoginApp(login.get(), appName.c_str());
  const std::string language = info_.Values("language");
  if (!language.empty())
    plainDriver_->dbSetLoginLanguage(login.get(), language.c_str());
  const std::string timeout = info_.Values("timeout");
  // The time goes in without the login record, unlike the settings around it. A text such as "abc"
  // counts as 60.
  if (!timeout.empty())
    plainDriver_->dbSetLoginTime(runtime::StrToIntDef(timeout, 60));
  if (UsesWindowsAuthentication()) {
    plainDriver_->dbSetLoginSecure(login.get());
  } else {
    if (!IsMSSql()) {
      const std::string codePage = info_.Values("codepage");
      if (!codePage.empty())
        plainDriver_->dbSetLoginCharset(login.get(), codePage.c_str());
    }
    plainDriver_->dbSetLoginUser(login.get(), user_.c_str());
    plainDriver_->dbSetLoginPassword(login.get(), password_.c_str());
  }
  // Reports what went wrong while the record was filled, before a connection is tried.
  CheckDBLibError(lcConnect, logMessage);
  handle_ = plainDriver_->dbOpen(login.get(), hostName_.c_str());
  CheckDBLibError(lcConnect, logMessage);
}

void TDbDBLibConnection::Open() {
  OpenConnection(plainDriver_->GetProtocol());
}

void TDbDBLibConnection::AttachToServer(const std::string &) {
  try {
    InternalLogin();
  } catch (...) {
    // Does nothing when the login failed before a handle was stored; the error in flight is raised
    // again unchanged.
    DetachFromServer();
    throw;
  }
}

// The isolation level is sent before the first transaction begins, so that the transaction runs at
// it. BeginTransactionIfNeeded tests IsClosed(), so the connection must already count as open here
// for that transaction to start.
void TDbDBLibConnection::SetUpSession() {
  if (plainDriver_->dbUse(handle_, database_.c_str()) != 1)
    CheckDBLibError(lcConnect, runtime::Format("USE %s", database_));
  LogMessage(lcConnect, runtime::Format("USE %s", database_));
  // 2147483647 is 2^31 - 1, the largest signed 32-bit value. The limit is set as an option of the
  // library here and by a statement to the server below.
  if (plainDriver_->dbSetOpt(handle_, 4, "2147483647", -1) != 1)
    CheckDBLibError(lcConnect, "set textlimit=2147483647");
  LogMessage(lcConnect, "set textlimit=2147483647");
  InternalExecuteStatement("set textsize 2147483647 set quoted_identifier on");
  SendTransactionIsolation(transactIsolationLevel_);
  BeginTransactionIfNeeded();
}

void TDbDBLibConnection::DetachFromServer() {
  // No half-open server connection stays behind a closed one.
  if (handle_)
    plainDriver_->dbClose(handle_);
  // Cleared so that a second call does not close the same handle again.
  handle_ = nullptr;
}

void TDbDBLibConnection::Close() {
  if (IsClosed())
    return;
  // Without this test a dead "mssql" handle would make InternalExecuteStatement log in again
  // through GetConnectionHandle, only to close. The statement itself asks @@trancount, because a
  // rollback without an open transaction is an error on the server.
  if (!plainDriver_->dbDead(handle_))
    InternalExecuteStatement("if @@trancount > 0 rollback");
  plainDriver_->dbClose(handle_);
  LogMessage(lcDisconnect,
             runtime::Format("CLOSE CONNECTION TO \"%s\" DATABASE \"%s\"", hostName_, database_));
  handle_ = nullptr;
  TDbAbstractConnection::Close();
}

void *TDbDBLibConnection::GetConnectionHandle() {
  // The dead handle is cleared before Open, so a failed login does not leave it to be closed
  // twice, and closed_ is set so that Open starts from a closed connection. SetUpSession comes
  // back here through InternalExecuteStatement, finds the new handle alive and gets it returned.
  if (IsMSSql() && handle_ && plainDriver_->dbDead(handle_)) {
    plainDriver_->dbClose(handle_);
    handle_ = nullptr;
    closed_ = true;
    Open();
    // Raised only after Open, so the caller can go on with a working connection once it has dealt
    // with the error.
    if (!autoCommit_)
      throw EDbSQLException("Connection to the server was lost; the open transaction was "
                            "rolled back");
  }
  return handle_;
}

void TDbDBLibConnection::InternalExecuteStatement(const std::string &sql) {
  void *handle = GetConnectionHandle();
  // Drops results still pending from an earlier command, which would keep the handle from taking a
  // new one.
  if (plainDriver_->dbCancel(handle) != 1)
    CheckDBLibError(lcExecute, sql);
  // Only the text for the library is changed; the log and the errors show the caller's own.
  const std::string text = IsMSSql() ? DoubleBackslashesBeforeLineEnds(sql) : sql;
  if (plainDriver_->dbCmd(handle, text.c_str()) != 1)
    CheckDBLibError(lcExecute, sql);
  if (plainDriver_->dbSqlExec(handle) != 1)
    CheckDBLibError(lcExecute, sql);
  // Each statement of the batch gives its own result, and all must be stepped through before the
  // handle is free again. The return codes in the loop are not looked at: the check after it
  // reports errors from any of the results.
  do {
    plainDriver_->dbResults(handle);
    plainDriver_->dbCanQuery(handle);
  } while (plainDriver_->dbMoreCmds(handle) != 0);
  CheckDBLibError(lcExecute, sql);
  LogMessage(lcExecute, sql);
}

void TDbDBLibConnection::StartTransaction() {
  InternalExecuteStatement("begin transaction");
}

void TDbDBLibConnection::BeginTransactionIfNeeded() {
  if (!IsClosed() && !autoCommit_ && transactIsolationLevel_ != TDbTransactIsolationLevel::tiNone)
    StartTransaction();
}

void TDbDBLibConnection::SendTransactionIsolation(TDbTransactIsolationLevel level) {
  // For tiSerializable, row 4, "mssql" is sent SERIALIZABLE and "sybase" 3.
  InternalExecuteStatement(std::string("SET TRANSACTION ISOLATION LEVEL ") +
                           IsolationLevelWords[static_cast<size_t>(level)][IsMSSql() ? 0 : 1]);
}

void TDbDBLibConnection::SetAutoCommit(bool autoCommit) {
  if (autoCommit == autoCommit_)
    return;
  // The commit comes before the flag changes, so if it is refused or fails the connection stays in
  // its transaction mode. On a closed connection only the flag changes, and SetUpSession acts on
  // it at the next opening.
  if (autoCommit && !IsClosed()) {
    RefuseCommitWhenLost();
    InternalExecuteStatement("commit");
  }
  // Set before BeginTransactionIfNeeded, which reads it: switching autocommit off begins the first
  // transaction there.
  autoCommit_ = autoCommit;
  BeginTransactionIfNeeded();
}

void TDbDBLibConnection::Commit() {
  if (autoCommit_)
    throw runtime::Exception("You cannot use COMMIT in AUTOCOMMIT mode");
  RefuseCommitWhenLost();
  InternalExecuteStatement("commit");
  StartTransaction();
}

void TDbDBLibConnection::Rollback() {
  if (autoCommit_)
    throw runtime::Exception("You cannot use ROLLBACK in AUTOCOMMIT mode");
  // A rollback settles a lost transaction, so the next Commit is no longer refused for it.
  transactionLost_ = false;
  InternalExecuteStatement("rollback");
  StartTransaction();
}

void TDbDBLibConnection::NoteStatementFailure() {
  using enum TDbTransactIsolationLevel;
  if (askingTransaction_ || IsClosed() || autoCommit_ || transactIsolationLevel_ == tiNone)
    return NoteFailure(false);
  // Counts as still open until the server says otherwise, so a question that gives no row begins
  // no second transaction.
  int open = 1;
  askingTransaction_ = true;
  try {
    // @@trancount 0 after the failure means the server has ended the transaction: a new one is
    // begun and NoteFailure(true) records the loss. With 1 or more the old one goes on and
    // NoteFailure(false) is called.
    ForEachRow(*this, "select @@trancount", [&](IDbResultSet &row) { open = row.GetInt(1); });
    if (open == 0)
      StartTransaction();
  } catch (const std::exception &) {
    open = 1; // unanswered: the failure's own error is the one to report
  }
  askingTransaction_ = false;
  NoteFailure(open == 0);
}

void TDbDBLibConnection::SetTransactionIsolation(TDbTransactIsolationLevel level) {
  if (level == transactIsolationLevel_)
    return;
  // The old transaction is committed before the level changes, so a refused commit leaves both as
  // they were. From tiNone no commit is sent, since no transaction was begun for that level; the
  // last line then begins the first one if autocommit is off.
  if (!IsClosed() && !autoCommit_ && transactIsolationLevel_ != TDbTransactIsolationLevel::tiNone) {
    RefuseCommitWhenLost();
    InternalExecuteStatement("commit");
  }
  transactIsolationLevel_ = level;
  if (!IsClosed())
    SendTransactionIsolation(level);
  BeginTransactionIfNeeded();
}

void TDbDBLibConnection::SetCatalog(const std::string &name) {
  if (name.empty() || IsClosed())
    return;
  const std::string logMessage = runtime::Format("SET CATALOG %s", name);
  if (plainDriver_->dbUse(handle_, name.c_str()) != 1)
    CheckDBLibError(lcOther, logMessage);
  LogMessage(lcOther, logMessage);
}

std::string TDbDBLibConnection::GetCatalog() const {
  const char *name = plainDriver_->dbName(handle_);
  // The text is copied before the check makes its own call into the library; a null name gives an
  // empty catalog.
  std::string catalog = name ? name : "";
  const_cast<TDbDBLibConnection *>(this)->CheckDBLibError(lcOther, "GETCATALOG");
  return catalog;
}

std::shared_ptr<IDbStatement>
TDbDBLibConnection::CreateRegularStatement(const runtime::TStringList *info) {
  if (IsClosed())
    Open();
  // shared_from_this needs the connection to be owned by a shared_ptr, as Connect makes it.
  return std::make_shared<TDbDBLibStatement>(
      std::dynamic_pointer_cast<IDbConnection>(shared_from_this()), info);
}

std::shared_ptr<IDbPreparedStatement>
TDbDBLibConnection::CreatePreparedStatement(const std::string &sql,
                                            const runtime::TStringList *info) {
  if (IsClosed())
    Open();
  return std::make_shared<TDbDBLibPreparedStatementEmulated>(
      std::dynamic_pointer_cast<IDbConnection>(shared_from_this()), sql, info);
}

std::shared_ptr<IDbCallableStatement>
TDbDBLibConnection::CreateCallableStatement(const std::string &sql,
                                            const runtime::TStringList *info) {
  if (IsClosed())
    Open();
  return std::make_shared<TDbDBLibCallableStatement>(
      std::dynamic_pointer_cast<IDbConnection>(shared_from_this()), sql, info);
}

TDbDBLibDriver::TDbDBLibDriver()
    : msSqlPlainDriver_(std::make_shared<TDbDBLibMSSQL7PlainDriver>()),
      sybasePlainDriver_(std::make_shared<TDbDBLibSybaseASE125PlainDriver>()) {}

TStringDynArray TDbDBLibDriver::GetSupportedProtocols() const {
  return {sybasePlainDriver_->GetProtocol(), msSqlPlainDriver_->GetProtocol()};
}

std::shared_ptr<IDbConnection> TDbDBLibDriver::Connect(const std::string &url,
                                                       const runtime::TStringList *info) {
  std::string host, database, user, password;
  int port;
  runtime::TStringList parameters;
  ParseConnectionUrl(url, info, host, port, database, user, password, parameters);
  const std::string protocol = ResolveConnectionProtocol(url, GetSupportedProtocols());
  // Connections of one protocol share one plain driver.
  std::shared_ptr<IDbDBLibPlainDriver> plainDriver =
      protocol == msSqlPlainDriver_->GetProtocol() ? msSqlPlainDriver_ : sybasePlainDriver_;
  plainDriver->Initialize();
  // The parameters are a local list, so the pointer to them is good only while the constructor
  // runs.
  return std::make_shared<TDbDBLibConnection>(
      std::dynamic_pointer_cast<IDbDriver>(shared_from_this()), url, plainDriver, host, port,
      database, user, password, &parameters);
}

std::shared_ptr<IDbTokenizer> TDbDBLibDriver::GetTokenizer() {
  // Made on first use and then shared; both protocols get the Sybase tokenizer.
  if (!tokenizer_)
    tokenizer_ = std::make_shared<TDbSybaseTokenizer>();
  return tokenizer_;
}

std::shared_ptr<IDbStatementAnalyser> TDbDBLibDriver::GetStatementAnalyser() {
  if (!analyser_)
    analyser_ = std::make_shared<TDbSybaseStatementAnalyser>();
  return analyser_;
}

void RegisterDBLibDriver() {
  RegisterProcessDriver<TDbDBLibDriver>();
}

void DeregisterDBLibDriver() {
  DeregisterProcessDriver<TDbDBLibDriver>();
}
} // namespace vekt::db::dblib
