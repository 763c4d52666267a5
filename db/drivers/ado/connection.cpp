/*
 * Runs the life of an ADO connection: opening with a connection string, the session's set-up,
 * transactions, statements and closing, and registers the driver that makes such connections.
 * While autocommit is off at a level other than tiNone, a transaction is begun as soon as the
 * session is set up, and each commit or rollback begins the next. The server's name, read at each
 * open, decides how texts are cut into tokens and how a failed statement is judged. Most calls to
 * ADO go through Logged, which reports them to the driver manager and lets errors pass on.
 */
#include "db/drivers/ado/connection.h"

#include "db/core/driver_manager.h"
#include "db/core/mysql_utils.h"
#include "db/core/sql_tokenizers.h"
#include "db/drivers/ado/metadata.h"
#include "db/drivers/ado/plain_driver.h"
#include "db/drivers/ado/statement.h"
#include "db/drivers/ado/tokenizer.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

namespace vekt::db::ado {
using enum TDbLoggingCategory;
using enum TDbTransactIsolationLevel;

// The tiNone case leaves the switch instead of returning, so it and a value outside the
// enumeration both end at adXactChaos.
int AdoIsolationLevel(TDbTransactIsolationLevel level) {
  switch (level) {
  case tiReadUncommitted:
    return adXactReadUncommitted;
  case tiReadCommitted:
    return adXactReadCommitted;
  case tiRepeatableRead:
    return adXactRepeatableRead;
  case tiSerializable:
    return adXactSerializable;
  case tiNone:
    break;
  }
  return adXactChaos;
}

TDbAdoConnection::TDbAdoConnection(std::shared_ptr<IDbDriver> driver, const std::string &url,
                                   std::shared_ptr<IDbPlainDriver> plainDriver, std::string host,
                                   int port, std::string database, std::string user,
                                   std::string password, const runtime::TStringList *info)
    : TDbAbstractConnection(std::move(driver), url, std::move(host), port, std::move(database),
                            std::move(user), std::move(password), info, nullptr),
      adoConnection_(CoConnection::Create()), plainDriver_(std::move(plainDriver)) {
  // Made in the body, once the base and the ADO connection exist, because it is handed the bare
  // pointer to this object.
  metadata_ = std::make_unique<TDbAdoDatabaseMetadata>(this, url);
}

TDbAdoConnection::~TDbAdoConnection() {
  try {
    // The qualified call names the Close that runs, since a destructor reaches no further override
    // anyway. An exception leaving a destructor would end the process, so errors stop at the log.
    TDbAdoConnection::Close();
  } catch (const std::exception &error) {
    DriverManager()->LogError(lcDisconnect, plainDriver_->GetProtocol(), error.what(), -1, "");
  }
}

template <class Action>
void TDbAdoConnection::Logged(const std::string &logText, Action action) {
  try {
    action();
  } catch (const std::exception &error) {
    DriverManager()->LogError(lcExecute, plainDriver_->GetProtocol(), logText, 0, error.what());
    // A bare throw raises the same object again, so callers can still catch it by its own type,
    // and the success message below is never reached.
    throw;
  }
  DriverManager()->LogMessage(lcExecute, plainDriver_->GetProtocol(), logText);
}

void TDbAdoConnection::Open() {
  OpenConnection(plainDriver_->GetProtocol());
}

void TDbAdoConnection::AttachToServer(const std::string &logText) {
  try {
    // ADO takes the mode only while the connection is closed, so it has to be set before Open.
    adoConnection_->Set_Mode(readOnly_ ? adModeRead : 0);
    // The connection's database_ is the whole ADO connection string, not just a catalog's name.
    adoConnection_->Open(database_, user_, password_, -1);
  } catch (const std::exception &error) {
    DriverManager()->LogError(lcConnect, plainDriver_->GetProtocol(), logText, 0, error.what());
    throw;
  }
}

// The order matters: ServerTokenizer branches on server_, so the name is read first. ADO applies
// an isolation level from the next BeginTrans on, so the level is set before the transaction
// begins. BeginTransactionIfNeeded does nothing while IsClosed() holds, so the session must count
// as open by then.
void TDbAdoConnection::SetUpSession() {
  const Properties properties = adoConnection_->Get_Properties();
  server_ = properties.Get_Item("DBMS Name").Get_Value().AsString();
  serverVersion_ = properties.Get_Item("DBMS Version").Get_Value().AsString();
  sessionTokenizer_ = ServerTokenizer();
  adoConnection_->Set_IsolationLevel(AdoIsolationLevel(transactIsolationLevel_));
  BeginTransactionIfNeeded();
}

std::shared_ptr<IDbTokenizer> TDbAdoConnection::ServerTokenizer() {
  if (IsMySQL())
    return std::make_shared<TDbMySQLTokenizer>();
  if (runtime::SameText(server_, "SQLite"))
    return std::make_shared<TDbSQLiteTokenizer>();
  if (!runtime::SameText(server_, "PostgreSQL"))
    return GetDriver()->GetTokenizer();
  // Whether a backslash escapes in a quoted text is the session's setting;
  // a server that cannot tell is read as one not known.
  try {
    // SetUpSession asks this before it begins a transaction, so a server that refuses the question
    // leaves no failed transaction behind.
    TAdoVariant affected;
    std::shared_ptr<Recordset15> setting =
        adoConnection_->Execute("SHOW standard_conforming_strings", affected, 0);
    const std::string standard = setting->Get_Fields().Get_Item(0).Get_Value().AsString();
    setting->Close();
    // A setting of "on" passes true and "off" passes false, so the reading follows this session
    // rather than a fixed default.
    return std::make_shared<TDbPostgreSQLTokenizer>(nullptr, runtime::SameText(standard, "on"));
  } catch (const runtime::Exception &) {
    return GetDriver()->GetTokenizer();
  }
}

std::shared_ptr<IDbTokenizer> TDbAdoConnection::GetSessionTokenizer() {
  // Close leaves sessionTokenizer_ in place, so the IsClosed test is what keeps the last server's
  // reading from being used between sessions.
  if (IsClosed() || !sessionTokenizer_)
    return GetDriver()->GetTokenizer();
  return sessionTokenizer_;
}

void TDbAdoConnection::DetachFromServer() {
  // A level the driver refuses leaves nothing open behind the error.
  try {
    adoConnection_->Close();
  } catch (const std::exception &) {
    // the first error is the one to report
  }
}

// While closed nothing is begun; the settings are only kept, and SetUpSession calls this again at
// the next open.
void TDbAdoConnection::BeginTransactionIfNeeded() {
  if (!IsClosed() && !autoCommit_ && transactIsolationLevel_ != tiNone)
    StartTransaction();
}

void TDbAdoConnection::StartTransaction() {
  Logged("BEGIN TRANSACTION", [this] { adoConnection_->BeginTrans(); });
}

void TDbAdoConnection::SetAutoCommit(bool autoCommit) {
  // Switching off twice must not begin a second transaction inside the running one, so an
  // unchanged value ends here.
  if (autoCommit == autoCommit_)
    return;
  if (!IsClosed() && autoCommit) {
    // A refusal leaves by exception before the base takes the new value, so autocommit stays off.
    RefuseCommitWhenLost();
    Logged("COMMIT", [this] {
      if (adoConnection_->Get_State() == adStateOpen)
        adoConnection_->CommitTrans();
    });
  }
  // The base comes first because BeginTransactionIfNeeded reads autoCommit_: after switching off
  // it begins a transaction, after switching on it does nothing.
  TDbAbstractConnection::SetAutoCommit(autoCommit);
  BeginTransactionIfNeeded();
}

// If the commit or rollback fails, its exception skips StartTransaction, so no next transaction is
// begun on top of one that may still run.
void TDbAdoConnection::EndTransaction(bool commit) {
  EndOwnTransaction(commit);
  StartTransaction();
}

void TDbAdoConnection::Commit() {
  RefuseCommitWhenLost();
  EndTransaction(true);
}

void TDbAdoConnection::Rollback() {
  // Rolling back is the way out of a transaction the server ended, so it is not refused as Commit
  // is; it clears the mark instead.
  transactionLost_ = false;
  EndTransaction(false);
}

// The exact opposite of the condition in BeginTransactionIfNeeded, so a group's own BeginTrans
// never nests in the connection's. With autocommit on the answer is OwnTransaction; with it off at
// tiReadCommitted it is None.
TDbAbstractConnection::TDbAllOrNothingWay TDbAdoConnection::AllOrNothingWay() const {
  return autoCommit_ || transactIsolationLevel_ == tiNone ? TDbAllOrNothingWay::OwnTransaction
                                                          : TDbAllOrNothingWay::None;
}

void TDbAdoConnection::BeginOwnTransaction() {
  StartTransaction();
}

void TDbAdoConnection::EndOwnTransaction(bool keep) {
  Logged(keep ? "COMMIT" : "ROLLBACK", [this, keep] {
    if (keep)
      adoConnection_->CommitTrans();
    else
      adoConnection_->RollbackTrans();
  });
}

bool TDbAdoConnection::UndoLeftChanges() {
  if (!IsMySQL())
    return false;
  // Straight on the ADO connection: a statement would drop the rows of a
  // text that is no SELECT.
  TAdoVariant affected;
  // The server keeps warnings only for the latest statement, so this has to follow the rollback
  // with nothing run in between.
  std::shared_ptr<Recordset15> warnings = adoConnection_->Execute("SHOW WARNINGS", affected, 0);
  bool left = false;
  // The rows are level, code and message, counted from 0, so item 1 is the code. Once a match is
  // found, left stays true and later codes are not read.
  for (; warnings && !warnings->Get_EOF(); warnings->MoveNext())
    left = left ||
           warnings->Get_Fields().Get_Item(1).Get_Value().AsInteger() == kMySQLNotCompleteRollback;
  if (warnings)
    warnings->Close();
  DriverManager()->LogMessage(lcExecute, plainDriver_->GetProtocol(), "SHOW WARNINGS");
  return left;
}

bool TDbAdoConnection::IsMySQL() const {
  return runtime::SameText(server_, "MariaDB") || runtime::SameText(server_, "MySQL");
}

// Exactly one NoteFailure is reached on each path. MariaDB and MySQL are judged by the error's
// native code, so an error that is no EAdoError counts as leaving the transaction alive; SQLite
// and PostgreSQL are asked by a further statement. On other servers the transaction is taken to go
// on.
void TDbAdoConnection::NoteStatementFailure(const std::exception &error) {
  if (IsClosed() || !adoConnection_->InTransaction())
    return NoteFailure(false);
  const auto *adoError = dynamic_cast<const EAdoError *>(&error);
  if (IsMySQL())
    return NoteFailure(adoError && MySQLFailureEndsTransaction(adoError->NativeError(), *this));
  if (runtime::SameText(server_, "SQLite"))
    return NoteFailure(BeganAfterFailure());
  if (runtime::SameText(server_, "PostgreSQL"))
    return NoteFailure(PostgreSQLTransactionEnded());
  NoteFailure(false);
}

// A trigger's RAISE(ROLLBACK) or a full disk ends SQLite's transaction,
// while its ODBC driver goes on as in one: each statement is then committed
// by itself, and the driver's own commit or rollback is refused. A BEGIN,
// refused while the transaction lasts, gives it one again.
bool TDbAdoConnection::BeganAfterFailure() {
  try {
    TAdoVariant affected;
    // Run without Logged, which would record the refusal as an error although it is the usual
    // answer here: the transaction still runs.
    adoConnection_->Execute("BEGIN", affected, adExecuteNoRecords);
  } catch (const EAdoError &) {
    return false;
  }
  DriverManager()->LogMessage(lcExecute, plainDriver_->GetProtocol(), "BEGIN");
  return true;
}

// psqlODBC keeps the transaction going past a failed statement by a
// savepoint of its own, unless told otherwise: then the server refuses
// every later statement until the transaction is rolled back, which is
// done here, or the driver rolled it back itself and begins the next with
// this question, which is then its first statement.
bool TDbAdoConnection::PostgreSQLTransactionEnded() {
  try {
    TAdoVariant affected;
    // The two times are equal only in a transaction's first statement. A transaction begun at
    // 10:00:00 and asked at 10:00:05 answers 0, so it is still the old one; a new one begun by
    // this question answers 1.
    std::shared_ptr<Recordset15> answer = adoConnection_->Execute(
        "SELECT CASE WHEN transaction_timestamp() = statement_timestamp() THEN 1 ELSE 0 END",
        affected, 0);
    const bool first = answer->Get_Fields().Get_Item(0).Get_Value().AsInteger() != 0;
    answer->Close();
    return first;
  } catch (const EAdoError &) {
    try {
      EndTransaction(false);
    } catch (const std::exception &) {
      // logged; the failure's own error is the one to report
    }
    // True even if the rollback failed: the work before the failure is lost either way.
    return true;
  }
}

void TDbAdoConnection::SetTransactionIsolation(TDbTransactIsolationLevel level) {
  if (level == transactIsolationLevel_)
    return;
  // Tests the old level, while BeginTransactionIfNeeded below tests the new one. With autocommit
  // off, going from tiNone to tiReadCommitted commits nothing and begins a transaction; the way
  // back commits and begins none.
  if (!IsClosed() && !autoCommit_ && transactIsolationLevel_ != tiNone) {
    RefuseCommitWhenLost();
    Logged("COMMIT", [this] { adoConnection_->CommitTrans(); });
  }
  TDbAbstractConnection::SetTransactionIsolation(level);
  if (!IsClosed())
    adoConnection_->Set_IsolationLevel(AdoIsolationLevel(level));
  BeginTransactionIfNeeded();
}

void TDbAdoConnection::Close() {
  if (IsClosed())
    return;
  // Closing in the middle of a transaction must not keep half of its work:
  // it is rolled back, and autocommit ends on as for any closed connection.
  if (!autoCommit_ && transactIsolationLevel_ != tiNone &&
      adoConnection_->Get_State() == adStateOpen) {
    try {
      Logged("ROLLBACK", [this] { adoConnection_->RollbackTrans(); });
    } catch (const std::exception &) {
      // logged; the connection closes all the same
    }
  }
  // Set directly, because SetAutoCommit(true) would try to commit what was just rolled back.
  autoCommit_ = true;
  const std::string logText = runtime::Format("CLOSE CONNECTION TO \"%s\"", database_);
  TDbAbstractConnection::Close();
  Logged(logText, [this] {
    if (adoConnection_->Get_State() == adStateOpen)
      adoConnection_->Close();
  });
}

void TDbAdoConnection::SetCatalog(const std::string &catalog) {
  if (IsClosed())
    return;
  Logged(runtime::Format("SET CATALOG %s", catalog),
         [this, &catalog] { adoConnection_->Set_DefaultDatabase(catalog); });
}

std::string TDbAdoConnection::GetCatalog() const {
  return adoConnection_->Get_DefaultDatabase();
}

void TDbAdoConnection::ExecuteDirect(const std::string &sql) {
  Logged(sql, [this, &sql] {
    TAdoVariant recordsAffected;
    // With adExecuteNoRecords ADO builds no recordset; the count of affected rows is dropped.
    adoConnection_->Execute(sql, recordsAffected, adExecuteNoRecords);
  });
}

std::shared_ptr<IDbStatement>
TDbAdoConnection::CreateRegularStatement(const runtime::TStringList *info) {
  if (IsClosed())
    Open();
  // Works only once a shared_ptr owns the connection, so no statement can be made from its
  // constructor.
  auto self = std::dynamic_pointer_cast<IDbConnection>(shared_from_this());
  return std::make_shared<TDbAdoStatement>(plainDriver_, info, self);
}

std::shared_ptr<IDbPreparedStatement>
TDbAdoConnection::CreatePreparedStatement(const std::string &sql, const runtime::TStringList *info) {
  if (IsClosed())
    Open();
  auto self = std::dynamic_pointer_cast<IDbConnection>(shared_from_this());
  return std::make_shared<TDbAdoPreparedStatement>(plainDriver_, info, sql, self);
}

std::shared_ptr<IDbCallableStatement>
TDbAdoConnection::CreateCallableStatement(const std::string &sql, const runtime::TStringList *info) {
  if (IsClosed())
    Open();
  auto self = std::dynamic_pointer_cast<IDbConnection>(shared_from_this());
  return std::make_shared<TDbAdoCallableStatement>(plainDriver_, info, sql, self);
}

// ---- the driver ----

TDbAdoDriver::TDbAdoDriver() : plainDriver_(std::make_shared<TDbAdoPlainDriver>()) {}

TStringDynArray TDbAdoDriver::GetSupportedProtocols() const {
  return {plainDriver_->GetProtocol()};
}

std::shared_ptr<IDbConnection> TDbAdoDriver::Connect(const std::string &url,
                                                     const runtime::TStringList *info) {
  std::string host, database, user, password;
  int port = 0;
  runtime::TStringList parameters;
  ParseConnectionUrl(url, info, host, port, database, user, password, parameters);
  // The ADO library is initialized only for a URL of this driver's own protocol.
  if (ResolveConnectionProtocol(url, GetSupportedProtocols()) == plainDriver_->GetProtocol())
    plainDriver_->Initialize();
  auto self = std::dynamic_pointer_cast<IDbDriver>(shared_from_this());
  return std::make_shared<TDbAdoConnection>(self, url, plainDriver_, host, port, database, user,
                                            password, &parameters);
}

std::shared_ptr<IDbTokenizer> TDbAdoDriver::GetTokenizer() {
  if (!tokenizer_)
    tokenizer_ = std::make_shared<TDbAdoTokenizer>();
  return tokenizer_;
}

// A static inside the function is made at its first use, so registration does not depend on the
// order in which other files' globals are set up. The reference lets callers fill and empty it.
static std::shared_ptr<IDbDriver> &RegisteredDriver() {
  static std::shared_ptr<IDbDriver> driver;
  return driver;
}

void RegisterAdoDriver() {
  if (RegisteredDriver())
    return;
  RegisteredDriver() = std::make_shared<TDbAdoDriver>();
  DriverManager()->RegisterDriver(RegisteredDriver());
}

void DeregisterAdoDriver() {
  if (!RegisteredDriver())
    return;
  // The manager needs the same pointer it was given, so it is deregistered before the reset. A
  // later RegisterAdoDriver then makes a new driver.
  DriverManager()->DeregisterDriver(RegisteredDriver());
  RegisteredDriver().reset();
}
} // namespace vekt::db::ado
