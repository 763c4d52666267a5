/*
 * Runs SQLite database files through the plain driver's C calls and keeps the transaction state of
 * each connection. TDbSQLiteDriver loads the library, splits the URL and makes a connection, whose
 * constructor opens the file. The open handle in handle_ is what Run sends SQL through and what
 * new statements are given. With an isolation level set, each commit, rollback or level change
 * ends one transaction and begins the next, so the caller never sends BEGIN itself.
 */
#include "db/drivers/sqlite/connection.h"

#include "db/core/driver_manager.h"
#include "db/drivers/sqlite/metadata.h"
#include "db/drivers/sqlite/statement.h"
#include "db/drivers/sqlite/tokenizer.h"
#include "db/drivers/sqlite/utils.h"
#include "platform/runtime/format.h"

namespace vekt::db::sqlite {
using enum TDbLoggingCategory;

TDbSQLiteConnection::TDbSQLiteConnection(std::shared_ptr<IDbDriver> driver, const std::string &url,
                                         std::shared_ptr<IDbSQLitePlainDriver> plainDriver,
                                         std::string host, int port, std::string database,
                                         std::string user, std::string password,
                                         const runtime::TStringList *info)
    : TDbAbstractConnection(std::move(driver), url, std::move(host), port, std::move(database),
                            std::move(user), std::move(password), info, nullptr),
      plainDriver_(std::move(plainDriver)) {
  metadata_ = std::make_unique<TDbSQLiteDatabaseMetadata>(this, url);
  autoCommit_ = true;
  transactIsolationLevel_ = TDbTransactIsolationLevel::tiNone;
  Open();
}

TDbSQLiteConnection::~TDbSQLiteConnection() {
  // Closing has to happen here, while plainDriver_ and handle_ still exist; a base destructor
  // could no longer reach this class's overrides.
  Close();
}

void TDbSQLiteConnection::Run(const std::string &sql) {
  char *error = nullptr;
  int rc = plainDriver_->sqlite_exec(handle_, sql.c_str(), nullptr, nullptr, &error);
  // A failed statement raises here, so the log line below is written for successful ones.
  CheckSQLiteError(*plainDriver_, rc, error, lcExecute, sql);
  DriverManager()->LogMessage(lcExecute, plainDriver_->GetProtocol(), sql);
}

void TDbSQLiteConnection::Open() {
  OpenConnection(plainDriver_->GetProtocol());
}

void TDbSQLiteConnection::AttachToServer(const std::string &logText) {
  char *error = nullptr;
  handle_ = plainDriver_->sqlite_open(database_.c_str(), 0, &error);
  // sqlite_open returns no status code, only a null handle, so SQLITE_ERROR stands in and the text
  // comes from error.
  if (!handle_)
    CheckSQLiteError(*plainDriver_, SQLITE_ERROR, error, lcConnect, logText);
}

void TDbSQLiteConnection::SetUpSession() {
  Run("PRAGMA show_datatypes = ON");
  StartTransaction();
}

void TDbSQLiteConnection::DetachFromServer() {
  plainDriver_->sqlite_close(handle_);
  handle_ = nullptr;
}

void TDbSQLiteConnection::StartTransaction() {
  if (transactIsolationLevel_ != TDbTransactIsolationLevel::tiNone)
    Run("BEGIN TRANSACTION");
}

void TDbSQLiteConnection::Commit() {
  if (transactIsolationLevel_ == TDbTransactIsolationLevel::tiNone || IsClosed())
    return;
  // Must precede COMMIT: after a lost transaction NoteStatementFailure has already begun a fresh
  // one, and committing that would succeed and hide the lost work.
  RefuseCommitWhenLost();
  Run("COMMIT TRANSACTION");
  StartTransaction();
}

void TDbSQLiteConnection::Rollback() {
  if (transactIsolationLevel_ == TDbTransactIsolationLevel::tiNone || IsClosed())
    return;
  // A rollback discards the work anyway, so an earlier loss no longer matters to the caller.
  transactionLost_ = false;
  Run("ROLLBACK TRANSACTION");
  StartTransaction();
}

TDbAbstractConnection::TDbAllOrNothingWay TDbSQLiteConnection::AllOrNothingWay() const {
  return autoCommit_ || transactIsolationLevel_ == TDbTransactIsolationLevel::tiNone
             ? TDbAllOrNothingWay::OwnTransaction
             : TDbAllOrNothingWay::None;
}

const TDbAbstractConnection::TDbTransactionCommands *
TDbSQLiteConnection::OwnTransactionCommands() const {
  // Static, so the returned pointer outlives the call. With a level set the result is null, since
  // a transaction is already open and SQLite does not nest BEGIN.
  static constexpr TDbTransactionCommands commands{"BEGIN TRANSACTION", "COMMIT TRANSACTION",
                                                   "ROLLBACK TRANSACTION"};
  return transactIsolationLevel_ == TDbTransactIsolationLevel::tiNone ? &commands : nullptr;
}

// Uses BEGIN as a probe. After a full disk ended the transaction it returns SQLITE_OK, which
// reports a loss and leaves a new transaction open; after a plain constraint error the old one
// still runs, BEGIN is refused and no loss is reported.
void TDbSQLiteConnection::NoteStatementFailure() {
  if (transactIsolationLevel_ == TDbTransactIsolationLevel::tiNone || IsClosed())
    return NoteFailure(false);
  // Refused while the transaction lasts: asking so changes nothing then.
  const char *begin = "BEGIN TRANSACTION";
  char *error = nullptr;
  // Called directly instead of through Run, which would raise on the refusal expected here.
  const int rc = plainDriver_->sqlite_exec(handle_, begin, nullptr, nullptr, &error);
  if (error)
    plainDriver_->sqlite_freemem(error);
  if (rc == SQLITE_OK)
    DriverManager()->LogMessage(lcExecute, plainDriver_->GetProtocol(), begin);
  NoteFailure(rc == SQLITE_OK);
}

void TDbSQLiteConnection::SetTransactionIsolation(TDbTransactIsolationLevel level) {
  transactionLost_ = false; // what the level held is rolled back
  if (transactIsolationLevel_ != TDbTransactIsolationLevel::tiNone && !IsClosed())
    Run("ROLLBACK TRANSACTION");
  // The ROLLBACK above goes by the old level, StartTransaction below by the new one. Going from
  // tiNone to another level sends just BEGIN; going back sends just ROLLBACK.
  TDbAbstractConnection::SetTransactionIsolation(level);
  if (!IsClosed())
    StartTransaction();
}

void TDbSQLiteConnection::Close() {
  // Makes a repeated call harmless, such as the destructor's after an explicit Close.
  if (IsClosed())
    return;
  plainDriver_->sqlite_close(handle_);
  handle_ = nullptr;
  DriverManager()->LogMessage(lcDisconnect, plainDriver_->GetProtocol(),
                              runtime::Format("DISCONNECT FROM \"%s\"", database_));
  TDbAbstractConnection::Close();
}

std::shared_ptr<IDbStatement>
TDbSQLiteConnection::CreateRegularStatement(const runtime::TStringList *info) {
  // A closed connection reopens on demand, before handle_ is read, because it is null until then.
  if (IsClosed())
    Open();
  // The statement receives a shared pointer to its connection, so the connection must itself be
  // owned by a shared_ptr.
  auto self = std::dynamic_pointer_cast<IDbConnection>(shared_from_this());
  return std::make_shared<TDbSQLiteStatement>(plainDriver_, handle_, self, info);
}

std::shared_ptr<IDbPreparedStatement>
TDbSQLiteConnection::CreatePreparedStatement(const std::string &sql,
                                             const runtime::TStringList *info) {
  if (IsClosed())
    Open();
  auto self = std::dynamic_pointer_cast<IDbConnection>(shared_from_this());
  return std::make_shared<TDbSQLitePreparedStatement>(plainDriver_, handle_, self, sql, info);
}

// ---- the driver ----

TDbSQLiteDriver::TDbSQLiteDriver() : plainDriver_(std::make_shared<TDbSQLite28PlainDriver>()) {}

TStringDynArray TDbSQLiteDriver::GetSupportedProtocols() const {
  return {"sqlite", plainDriver_->GetProtocol()};
}

std::shared_ptr<IDbConnection> TDbSQLiteDriver::Connect(const std::string &url,
                                                        const runtime::TStringList *info) {
  // Has to come first, as the connection made below calls sqlite_open in its constructor.
  plainDriver_->Initialize();
  std::string host, database, user, password;
  int port = 0;
  runtime::TStringList parameters;
  ParseConnectionUrl(url, info, host, port, database, user, password, parameters);
  auto self = std::dynamic_pointer_cast<IDbDriver>(shared_from_this());
  return std::make_shared<TDbSQLiteConnection>(self, url, plainDriver_, host, port, database, user,
                                               password, &parameters);
}

std::shared_ptr<IDbTokenizer> TDbSQLiteDriver::GetTokenizer() {
  // Made on the first request, then the same object is handed out each time.
  if (!tokenizer_)
    tokenizer_ = std::make_shared<TDbSQLiteTokenizer>();
  return tokenizer_;
}

std::shared_ptr<IDbStatementAnalyser> TDbSQLiteDriver::GetStatementAnalyser() {
  if (!analyser_)
    analyser_ = std::make_shared<TDbSQLiteStatementAnalyser>();
  return analyser_;
}

namespace {
// A local static is built on first use, so registration does not depend on the initialization
// order of other globals.
std::shared_ptr<IDbDriver> &RegisteredDriver() {
  static std::shared_ptr<IDbDriver> driver;
  return driver;
}
} // namespace

void RegisterSQLiteDriver() {
  // A second call changes nothing, which keeps a single driver registered.
  if (RegisteredDriver())
    return;
  RegisteredDriver() = std::make_shared<TDbSQLiteDriver>();
  DriverManager()->RegisterDriver(RegisteredDriver());
}

void DeregisterSQLiteDriver() {
  if (!RegisteredDriver())
    return;
  // The manager needs the pointer to find the driver, so the reset follows; once it is null,
  // RegisterSQLiteDriver can register a new one.
  DriverManager()->DeregisterDriver(RegisteredDriver());
  RegisteredDriver().reset();
}
} // namespace vekt::db::sqlite
