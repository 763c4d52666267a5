/*
 * Opens, configures and closes one MySQL client handle, and creates the statements that run on it.
 * AttachToServer makes the handle and connects it; SetUpSession needs that handle to send the
 * character set, isolation level and autocommit. A null handle_ means there is no server to talk
 * to: the setters then only keep their value for the next opening, and Commit and Rollback do
 * nothing. The driver half picks one of four client libraries by the URL's protocol, and one
 * driver instance is shared by the whole process.
 */
#include "db/drivers/mysql/connection.h"

#include "db/core/driver_manager.h"
#include "db/core/messages.h"
#include "db/core/mysql_utils.h"
#include "db/core/sql_tokenizers.h"
#include "db/core/utilities.h"
#include "db/drivers/mysql/analyser.h"
#include "db/drivers/mysql/metadata.h"
#include "db/drivers/mysql/plain_driver.h"
#include "db/drivers/mysql/statement.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

namespace vekt::db::mysql {
using enum TDbLoggingCategory;

namespace {
constexpr int DefaultPort = 3306;
// The client's option numbers and connect flags.
constexpr int OptionConnectTimeout = 0;
constexpr int OptionCompress = 1;
constexpr int OptionCharsetName = 7;
constexpr unsigned long FoundRows = 2;
// The connect flags are bits of one number: RealConnect gets 2 | 8 = 10 with a database and 2
// alone with "dbless".
constexpr unsigned long ConnectWithDatabase = 8;
} // namespace

TDbMySQLConnection::TDbMySQLConnection(std::shared_ptr<IDbDriver> driver, const std::string &url,
                                       std::string host, int port, std::string database,
                                       std::string user, std::string password,
                                       const runtime::TStringList *info,
                                       std::shared_ptr<IDbMySQLPlainDriver> plainDriver)
    : TDbAbstractConnection(std::move(driver), url, std::move(host), port == 0 ? DefaultPort : port,
                            std::move(database), std::move(user), std::move(password), info,
                            nullptr),
      plainDriver_(std::move(plainDriver)) {
  metadata_ = std::make_unique<TDbMySQLDatabaseMetadata>(this, url);
  clientCodePage_ = runtime::Trim(info_.Values("codepage"));
  // The server's "utf8" holds three bytes a letter and turns every letter of
  // four (an emoji) into '?' both ways; utf8mb4 is all of UTF-8.
  if (runtime::SameText(clientCodePage_, "utf8"))
    clientCodePage_ = "utf8mb4";
  // Last, because opening uses the plain driver and the code page set above. When it throws, this
  // class's destructor does not run, so the opening has to release the client handle by itself.
  Open();
}

TDbMySQLConnection::~TDbMySQLConnection() {
  // A destructor is noexcept by default, so an exception let out of here would end the process.
  try {
    Close();
  } catch (const std::exception &error) {
    DriverManager()->LogError(lcDisconnect, plainDriver_->GetProtocol(), error.what(), -1, "");
  }
}

// The null test and the reset at the end let several paths call this for one handle: a failed
// connect, DetachFromServer and Close. Close comes before FreeHandle because it still works on the
// record that FreeHandle gives back.
void TDbMySQLConnection::ReleaseHandle() {
  if (!handle_)
    return;
  plainDriver_->Close(handle_);
  plainDriver_->FreeHandle(handle_);
  handle_ = nullptr;
}

// Needs a live handle: the callers test handle_ first, or run while the session is being set up.
void TDbMySQLConnection::ExecuteCommand(const std::string &sql) {
  if (plainDriver_->ExecQuery(handle_, sql.c_str()) != 0)
    RaiseMySQLError(*plainDriver_, handle_, lcExecute, sql);
  DriverManager()->LogMessage(lcExecute, plainDriver_->GetProtocol(), sql);
}

void TDbMySQLConnection::Open() {
  OpenConnection(plainDriver_->GetProtocol());
}

// The order is fixed: Init makes the handle, the options are set on it, then RealConnect uses
// them; an option set later would not affect this connection. A failure after Init releases the
// handle before the exception goes on.
void TDbMySQLConnection::AttachToServer(const std::string &logText) {
  const std::string protocol = plainDriver_->GetProtocol();
  if (!plainDriver_->Init(handle_)) {
    // No record to close: only what Init allocated goes.
    plainDriver_->FreeHandle(handle_);
    DriverManager()->LogError(lcConnect, protocol, logText, 0, SUnknownError);
    throw EDbSQLException(SCannotConnectToServer);
  }
  try {
    if (TextToBool(info_.Values("compress")))
      plainDriver_->SetOptions(handle_, OptionCompress, nullptr);
    // A missing or unreadable time-out counts as 0 and is still sent; "-1" skips the call.
    const int timeout = runtime::StrToIntDef(runtime::Trim(info_.Values("timeout")), 0);
    if (timeout >= 0) {
      // The client reads this option through a pointer to an unsigned int, hence the conversion
      // from int.
      const unsigned seconds = static_cast<unsigned>(timeout);
      plainDriver_->SetOptions(handle_, OptionConnectTimeout, &seconds);
    }
    // The client then reads and escapes our bytes as the server will.
    if (!clientCodePage_.empty())
      plainDriver_->SetOptions(handle_, OptionCharsetName, clientCodePage_.c_str());
    // Without a database both the name and its connect flag are left out, so the two tests below
    // must agree.
    const bool withoutDatabase = TextToBool(info_.Values("dbless"));
    // An UPDATE then counts the rows it found, as other servers do, not only
    // those whose values it changed: a row set to what it holds is found.
    if (!plainDriver_->RealConnect(handle_, hostName_.c_str(), user_.c_str(), password_.c_str(),
                                   withoutDatabase ? nullptr : database_.c_str(),
                                   static_cast<unsigned>(port_), nullptr,
                                   FoundRows | (withoutDatabase ? 0 : ConnectWithDatabase))) {
      // This raises the client's own error if it has one; the two lines after it are for a failure
      // without any error named.
      CheckMySQLError(*plainDriver_, handle_, lcConnect, logText);
      DriverManager()->LogError(lcConnect, protocol, logText, 0, SUnknownError);
      throw EDbSQLException(SCannotConnectToServer);
    }
  } catch (...) {
    // The error has been read from the handle by now, so the handle can go; the bare throw passes
    // the same exception on.
    ReleaseHandle();
    throw;
  }
}

void TDbMySQLConnection::SetUpSession() {
  if (!clientCodePage_.empty())
    ExecuteCommand("SET CHARACTER SET " + clientCodePage_);
  // From a new session's defaults (tiNone, autocommit on) only what differs
  // is sent.
  const TDbTransactIsolationLevel level = transactIsolationLevel_;
  // The setter returns early when nothing changes, so the member is first put back to the new
  // session's default. A kept tiSerializable then differs from tiNone and is sent; a kept tiNone
  // sends nothing.
  transactIsolationLevel_ = TDbTransactIsolationLevel::tiNone;
  SetTransactionIsolation(level);
  const bool autoCommit = autoCommit_;
  // The same step for autocommit: a kept false differs from true and sends "SET AUTOCOMMIT=0", a
  // kept true sends nothing.
  autoCommit_ = true;
  SetAutoCommit(autoCommit);
}

void TDbMySQLConnection::DetachFromServer() {
  ReleaseHandle();
}

void TDbMySQLConnection::Close() {
  // Makes a second call harmless, such as the destructor's after an explicit Close.
  if (IsClosed())
    return;
  ReleaseHandle();
  DriverManager()->LogMessage(lcDisconnect, plainDriver_->GetProtocol(),
                              runtime::Format("DISCONNECT FROM \"%s\"", database_));
  TDbAbstractConnection::Close();
}

void TDbMySQLConnection::Commit() {
  if (!handle_ || autoCommit_)
    return;
  // Must come before the command: after its own rollback the server would accept COMMIT and keep
  // just the statements that ran since, half of the caller's work.
  RefuseCommitWhenLost();
  ExecuteCommand("COMMIT");
}

void TDbMySQLConnection::Rollback() {
  if (!handle_ || autoCommit_)
    return;
  // Rolling back is the way out of a lost transaction, so the mark is cleared first and stays
  // cleared even if the command fails.
  transactionLost_ = false;
  ExecuteCommand("ROLLBACK");
}

void TDbMySQLConnection::NoteStatementFailure(int code) {
  NoteFailure(MySQLFailureEndsTransaction(code, *this));
}

TDbAbstractConnection::TDbAllOrNothingWay TDbMySQLConnection::AllOrNothingWay() const {
  // A savepoint needs an open transaction, which autocommit does not have. With autocommit off,
  // START TRANSACTION would commit the caller's pending work, so a savepoint is used there.
  return autoCommit_ ? TDbAllOrNothingWay::OwnTransaction : TDbAllOrNothingWay::Savepoint;
}

const TDbAbstractConnection::TDbTransactionCommands *
TDbMySQLConnection::OwnTransactionCommands() const {
  // Static, so the returned pointer stays valid after the call.
  static constexpr TDbTransactionCommands commands{"START TRANSACTION", "COMMIT", "ROLLBACK"};
  return &commands;
}

// Has to run right after the undo, because SHOW WARNINGS tells about the latest statement only.
bool TDbMySQLConnection::UndoLeftChanges() {
  const char *sql = "SHOW WARNINGS";
  if (plainDriver_->ExecQuery(handle_, sql) != 0)
    RaiseMySQLError(*plainDriver_, handle_, lcExecute, sql);
  DriverManager()->LogMessage(lcExecute, plainDriver_->GetProtocol(), sql);
  PMYSQL_RES warnings = plainDriver_->StoreResult(handle_);
  bool left = false;
  if (warnings) {
    while (PMYSQL_ROW row = plainDriver_->FetchRow(warnings)) {
      // Fields count from 0 here: level, code, message. The code arrives as text; a null or
      // unreadable one does not match.
      const char *code = plainDriver_->GetFieldData(row, 1);
      left = left || (code && runtime::StrToIntDef(code, 0) == kMySQLNotCompleteRollback);
    }
    plainDriver_->FreeResult(warnings);
  }
  return left;
}

void TDbMySQLConnection::SetAutoCommit(bool autoCommit) {
  if (autoCommit == autoCommit_)
    return;
  // Refused before autoCommit_ changes, so after the exception the member still says that
  // autocommit is off, as it is on the server.
  if (handle_ && autoCommit)
    RefuseCommitWhenLost();
  autoCommit_ = autoCommit;
  if (handle_)
    ExecuteCommand(autoCommit ? "SET AUTOCOMMIT=1" : "SET AUTOCOMMIT=0");
}

void TDbMySQLConnection::SetTransactionIsolation(TDbTransactIsolationLevel level) {
  if (level == transactIsolationLevel_)
    return;
  transactIsolationLevel_ = level;
  if (!handle_)
    return;
  switch (level) {
  case TDbTransactIsolationLevel::tiReadCommitted:
    ExecuteCommand("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
    break;
  case TDbTransactIsolationLevel::tiRepeatableRead:
    ExecuteCommand("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ");
    break;
  case TDbTransactIsolationLevel::tiSerializable:
    ExecuteCommand("SET SESSION TRANSACTION ISOLATION LEVEL SERIALIZABLE");
    break;
  default: // tiNone too: the nearest to no isolation at all
    ExecuteCommand("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED");
    break;
  }
}

std::shared_ptr<IDbStatement>
TDbMySQLConnection::CreateRegularStatement(const runtime::TStringList *info) {
  if (IsClosed())
    Open();
  // The statement is given the handle as it is now, null while closed, so the opening has to come
  // first. shared_from_this requires that a shared_ptr owns the connection, as Connect arranges.
  return std::make_shared<TDbMySQLStatement>(
      plainDriver_, handle_, info, std::dynamic_pointer_cast<IDbConnection>(shared_from_this()));
}

std::shared_ptr<IDbPreparedStatement>
TDbMySQLConnection::CreatePreparedStatement(const std::string &sql,
                                            const runtime::TStringList *info) {
  if (IsClosed())
    Open();
  return std::make_shared<TDbMySQLPreparedStatement>(
      plainDriver_, handle_, sql, info,
      std::dynamic_pointer_cast<IDbConnection>(shared_from_this()));
}

// ---- the driver ----

TDbMySQLDriver::TDbMySQLDriver()
    : plainDrivers_{
          std::make_shared<TDbMySQL320PlainDriver>(), std::make_shared<TDbMySQL323PlainDriver>(),
          std::make_shared<TDbMySQL40PlainDriver>(), std::make_shared<TDbMySQL41PlainDriver>()} {}

TStringDynArray TDbMySQLDriver::GetSupportedProtocols() const {
  TStringDynArray protocols{"mysql"};
  for (const auto &plainDriver : plainDrivers_)
    protocols.push_back(plainDriver->GetProtocol());
  return protocols;
}

// Index 3, the 4.1 client, is the answer unless one of the first three matches: "mysql-3.23" picks
// index 1, while "mysql" and "mysql-4.1" match none and keep 3. The order in the driver's
// constructor must therefore stay.
std::shared_ptr<IDbMySQLPlainDriver> TDbMySQLDriver::GetPlainDriver(const std::string &url) {
  const std::string protocol = ResolveConnectionProtocol(url, GetSupportedProtocols());
  std::shared_ptr<IDbMySQLPlainDriver> chosen = plainDrivers_[3];
  for (size_t i = 0; i < 3; ++i)
    if (plainDrivers_[i]->GetProtocol() == protocol) {
      chosen = plainDrivers_[i];
      break;
    }
  chosen->Initialize();
  return chosen;
}

std::shared_ptr<IDbConnection> TDbMySQLDriver::Connect(const std::string &url,
                                                       const runtime::TStringList *info) {
  std::string host, database, user, password;
  int port = 0;
  runtime::TStringList parameters;
  ParseConnectionUrl(url, info, host, port, database, user, password, parameters);
  auto plainDriver = GetPlainDriver(url);
  return std::make_shared<TDbMySQLConnection>(
      std::dynamic_pointer_cast<IDbDriver>(shared_from_this()), url, host, port, database, user,
      password, &parameters, plainDriver);
}

std::shared_ptr<IDbTokenizer> TDbMySQLDriver::GetTokenizer() {
  if (!tokenizer_)
    tokenizer_ = std::make_shared<TDbMySQLTokenizer>();
  return tokenizer_;
}

std::shared_ptr<IDbStatementAnalyser> TDbMySQLDriver::GetStatementAnalyser() {
  if (!analyser_)
    analyser_ = std::make_shared<TDbMySQLStatementAnalyser>();
  return analyser_;
}

// A local static is made on the first call, so registering does not depend on the order in which
// globals are initialised.
static std::shared_ptr<IDbDriver> &RegisteredDriver() {
  static std::shared_ptr<IDbDriver> driver;
  return driver;
}

void RegisterMySQLDriver() {
  // A repeated call registers the same instance again instead of a second driver.
  if (!RegisteredDriver())
    RegisteredDriver() = std::make_shared<TDbMySQLDriver>();
  DriverManager()->RegisterDriver(RegisteredDriver());
}

void DeregisterMySQLDriver() {
  if (RegisteredDriver())
    DriverManager()->DeregisterDriver(RegisteredDriver());
  // Reset after deregistering, which needs the pointer; a later registration makes a new driver.
  RegisteredDriver().reset();
}
} // namespace vekt::db::mysql
