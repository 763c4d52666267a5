/*
 * Implements Oracle connections on top of OCI calls made through a plain driver object, plus the
 * driver class that creates those connections. Connecting parses the URL, builds a connection and
 * opens it. Attaching needs the environment first, then the error, server and service context
 * handles, then a session, and a transaction can start only after that. Statements get a shared
 * pointer back to their connection, and creating one opens a closed connection. Session handles
 * last from attach to close, while the environment stays until the connection is destroyed.
 */
#include "db/drivers/oracle/connection.h"

#include "db/core/driver_manager.h"
#include "db/drivers/oracle/statement.h"
#include "db/drivers/oracle/tokenizer.h"
#include "db/drivers/oracle/utils.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <exception>

namespace vekt::db::oracle {
using enum TDbLoggingCategory;

namespace {
constexpr int DefaultPort = 1521;
// Transaction control is logged and checked as the execution category.
constexpr TDbLoggingCategory TransactionCategory = lcExecute;

void Log(const IDbOraclePlainDriver &plainDriver, TDbLoggingCategory category,
         const std::string &message) {
  DriverManager()->LogMessage(category, plainDriver.GetProtocol(), message);
}
} // namespace

// A port of 0 means none was given and becomes 1521, while a port such as 1522 is kept. The
// metadata object gets a raw pointer to this connection, which owns it.
TDbOracleConnection::TDbOracleConnection(std::shared_ptr<IDbDriver> driver, const std::string &url,
                                         std::shared_ptr<IDbOraclePlainDriver> plainDriver,
                                         std::string host, int port, std::string database,
                                         std::string user, std::string password,
                                         const runtime::TStringList *info)
    : TDbAbstractConnection(std::move(driver), url, std::move(host), port == 0 ? DefaultPort : port,
                            std::move(database), std::move(user), std::move(password), info,
                            nullptr),
      plainDriver_(std::move(plainDriver)) {
  metadata_ = std::make_unique<TDbOracleDatabaseMetadata>(this, url);
  clientCodePage_ = runtime::Trim(info_.Values("codepage"));
}

// No exception may leave a destructor, so failures are logged instead. The two try blocks are
// separate so that the environment is still freed when Close throws.
TDbOracleConnection::~TDbOracleConnection() {
  try {
    Close();
  } catch (const std::exception &error) {
    DriverManager()->LogError(lcDisconnect, plainDriver_->GetProtocol(), error.what(), -1, "");
  }
  try {
    if (environment_)
      plainDriver_->OCIHandleFree(environment_, OCI_HTYPE_ENV);
  } catch (const std::exception &error) {
    DriverManager()->LogError(lcDisconnect, plainDriver_->GetProtocol(), error.what(), -1, "");
  }
}

// Takes the pointer by reference and nulls it after freeing, so a second call for the same member
// does nothing. Cleanup paths rely on this to run over handles that were never allocated.
template <class H> void TDbOracleConnection::FreeHandle(H *&handle, ub4 type) {
  if (!handle)
    return;
  plainDriver_->OCIHandleFree(handle, type);
  handle = nullptr;
}

void TDbOracleConnection::FreeSessionHandles() {
  FreeHandle(session_, OCI_HTYPE_SESSION);
  FreeHandle(context_, OCI_HTYPE_SVCCTX);
  FreeHandle(server_, OCI_HTYPE_SERVER);
  FreeHandle(error_, OCI_HTYPE_ERROR);
}

void TDbOracleConnection::Open() {
  OpenConnection(plainDriver_->GetProtocol());
}

void TDbOracleConnection::AttachToServer(const std::string &logText) {
  IDbOraclePlainDriver &plain = *plainDriver_;
  // The environment is created only once and reused when the connection is closed and opened
  // again. Closing does not free it, the destructor does.
  if (!environment_)
    plain.OCIEnvInit(&environment_, OCI_DEFAULT, 0, nullptr);
  plain.OCIHandleAlloc(environment_, reinterpret_cast<void **>(&error_), OCI_HTYPE_ERROR, 0,
                       nullptr);
  plain.OCIHandleAlloc(environment_, reinterpret_cast<void **>(&server_), OCI_HTYPE_SERVER, 0,
                       nullptr);
  plain.OCIHandleAlloc(environment_, reinterpret_cast<void **>(&context_), OCI_HTYPE_SVCCTX, 0,
                       nullptr);
  try {
    // The server is located by database_ alone, passed with its length. Host and port take no part
    // in this call.
    sword status =
        plain.OCIServerAttach(server_, error_, reinterpret_cast<const OraText *>(database_.c_str()),
                              static_cast<sb4>(database_.size()), OCI_DEFAULT);
    CheckOracleError(plain, error_, status, lcConnect, logText);
  } catch (...) {
    // Nothing is attached yet, so freeing the three handles is enough here. Later failures must go
    // through ReleaseServer, which also detaches.
    FreeHandle(context_, OCI_HTYPE_SVCCTX);
    FreeHandle(error_, OCI_HTYPE_ERROR);
    FreeHandle(server_, OCI_HTYPE_SERVER);
    throw;
  }
  // Tells the catch block whether there is a session to end. It turns true only after the login
  // was checked, so a refused password leads to a detach without OCISessionEnd.
  bool begun = false;
  try {
    // The service context must know its server before OCISessionBegin can log in through it.
    plain.OCIAttrSet(context_, OCI_HTYPE_SVCCTX, server_, 0, OCI_ATTR_SERVER, error_);
    plain.OCIHandleAlloc(environment_, reinterpret_cast<void **>(&session_), OCI_HTYPE_SESSION, 0,
                         nullptr);
    plain.OCIAttrSet(session_, OCI_HTYPE_SESSION, user_.data(), static_cast<ub4>(user_.size()),
                     OCI_ATTR_USERNAME, error_);
    plain.OCIAttrSet(session_, OCI_HTYPE_SESSION, password_.data(),
                     static_cast<ub4>(password_.size()), OCI_ATTR_PASSWORD, error_);
    // OCI_CRED_RDBMS makes the login use the user name and password set on the session handle just
    // above.
    sword status = plain.OCISessionBegin(context_, error_, session_, OCI_CRED_RDBMS, OCI_DEFAULT);
    CheckOracleError(plain, error_, status, lcConnect, logText);
    begun = true;
    // Ties the logged-in session to the service context, through which the later transaction calls
    // run.
    plain.OCIAttrSet(context_, OCI_HTYPE_SVCCTX, session_, 0, OCI_ATTR_SESSION, error_);
  } catch (...) {
    ReleaseServer(begun);
    throw;
  }
}

void TDbOracleConnection::SetUpSession() {
  StartTransaction();
}

void TDbOracleConnection::DetachFromServer() {
  ReleaseServer(true);
}

// Ending the session and detaching both need error_, so the handles are freed last. The status
// codes of both calls are ignored, so a failed session end does not stop the detach. Standard
// exceptions are swallowed so that a caller in a catch block can rethrow its own error.
void TDbOracleConnection::ReleaseServer(bool sessionBegun) {
  // Nothing stays behind on the server or in memory: the session ends and
  // the server is detached before the handles go.
  try {
    FreeHandle(transaction_, OCI_HTYPE_TRANS);
    if (sessionBegun)
      plainDriver_->OCISessionEnd(context_, error_, session_, OCI_DEFAULT);
    plainDriver_->OCIServerDetach(server_, error_, OCI_DEFAULT);
  } catch (const std::exception &) {
    // The first error is the one to report.
  }
  FreeSessionHandles();
}

// Needs an attached session. The isolation level reaches the server through flags; text is not
// executed, it only describes the step for the error check and the log.
void TDbOracleConnection::StartTransaction() {
  ub4 flags;
  const char *text;
  switch (transactIsolationLevel_) {
  case TDbTransactIsolationLevel::tiReadCommitted:
    flags = OCI_TRANS_READONLY;
    text = "SET TRANSACTION ISOLATION LEVEL READONLY";
    break;
  case TDbTransactIsolationLevel::tiRepeatableRead:
    flags = OCI_TRANS_READWRITE;
    text = "SET TRANSACTION ISOLATION LEVEL READWRITE";
    break;
  case TDbTransactIsolationLevel::tiSerializable:
    flags = OCI_TRANS_SERIALIZABLE;
    text = "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE";
    break;
  case TDbTransactIsolationLevel::tiReadUncommitted:
    // Thrown before the transaction handle is allocated, so there is nothing to undo.
    throw EDbSQLException("Transaction isolation level is not supported");
  default:
    flags = OCI_DEFAULT;
    text = "SET TRANSACTION ISOLATION LEVEL DEFAULT";
  }
  IDbOraclePlainDriver &plain = *plainDriver_;
  // This overwrites transaction_, so an earlier handle must have been freed by then, as
  // SetTransactionIsolation does.
  plain.OCIHandleAlloc(environment_, &transaction_, OCI_HTYPE_TRANS, 0, nullptr);
  plain.OCIAttrSet(context_, OCI_HTYPE_SVCCTX, transaction_, 0, OCI_ATTR_TRANS, error_);
  CheckOracleError(plain, error_, plain.OCITransStart(context_, error_, 0, flags),
                   TransactionCategory, text);
  Log(plain, TransactionCategory, text);
}

// Changing the level on an open connection rolls back the running transaction and starts a new
// one, so uncommitted work is lost. Asking for the current level returns at once and keeps that
// work.
void TDbOracleConnection::SetTransactionIsolation(TDbTransactIsolationLevel level) {
  if (level == transactIsolationLevel_)
    return;
  // Refused before anything changes: the open transaction stays.
  if (level == TDbTransactIsolationLevel::tiReadUncommitted)
    throw EDbSQLException("Transaction isolation level is not supported");
  TDbAbstractConnection::SetTransactionIsolation(level);
  if (IsClosed())
    return;
  IDbOraclePlainDriver &plain = *plainDriver_;
  const char *text = "END TRANSACTION";
  CheckOracleError(plain, error_, plain.OCITransRollback(context_, error_, OCI_DEFAULT),
                   TransactionCategory, text);
  FreeHandle(transaction_, OCI_HTYPE_TRANS);
  Log(plain, TransactionCategory, text);
  StartTransaction();
}

// Does nothing on a closed connection. The transaction handle is kept, and the log entry is
// written only after the commit succeeded.
void TDbOracleConnection::Commit() {
  if (IsClosed())
    return;
  CheckOracleError(*plainDriver_, error_, plainDriver_->OCITransCommit(context_, error_, 0),
                   TransactionCategory, "COMMIT");
  Log(*plainDriver_, TransactionCategory, "COMMIT");
}

void TDbOracleConnection::Rollback() {
  if (IsClosed())
    return;
  CheckOracleError(*plainDriver_, error_, plainDriver_->OCITransRollback(context_, error_, 0),
                   TransactionCategory, "ROLLBACK");
  Log(*plainDriver_, TransactionCategory, "ROLLBACK");
}

// Rolls back uncommitted work, then undoes the attach in reverse: session end, server detach,
// handles. A second call returns at once.
void TDbOracleConnection::Close() {
  if (IsClosed())
    return;
  const std::string text = runtime::Format("DISCONNECT FROM \"%s\"", database_);
  IDbOraclePlainDriver &plain = *plainDriver_;
  // Every step runs: a server that is gone must not leave the connection
  // open for good, with handles no later Close can free.
  std::exception_ptr first;
  // Runs one call, turns a bad status into an exception and keeps only the first. If both the
  // rollback and the detach fail, the caller gets the rollback error.
  auto step = [&](auto call) {
    try {
      CheckOracleError(plain, error_, call(), lcDisconnect, text);
    } catch (...) {
      if (!first)
        first = std::current_exception();
    }
  };
  step([&] { return plain.OCITransRollback(context_, error_, OCI_DEFAULT); });
  step([&] {
    FreeHandle(transaction_, OCI_HTYPE_TRANS);
    // Freeing yields no status of its own, so success is returned to fit what step expects.
    return OCI_SUCCESS;
  });
  step([&] { return plain.OCISessionEnd(context_, error_, session_, OCI_DEFAULT); });
  step([&] { return plain.OCIServerDetach(server_, error_, OCI_DEFAULT); });
  step([&] {
    FreeSessionHandles();
    return OCI_SUCCESS;
  });
  // The base class closes before the rethrow, so a failed step cannot skip it. The disconnect is
  // logged only when no step failed.
  TDbAbstractConnection::Close();
  if (first)
    std::rethrow_exception(first);
  Log(plain, lcDisconnect, text);
}

std::shared_ptr<IDbStatement>
TDbOracleConnection::CreateRegularStatement(const runtime::TStringList *info) {
  if (IsClosed())
    Open();
  // shared_from_this requires that a shared_ptr already owns this connection. The statement
  // receives that shared pointer, not a raw one.
  auto self = std::dynamic_pointer_cast<IDbOracleConnection>(shared_from_this());
  return std::make_shared<TDbOracleStatement>(plainDriver_, self, info);
}

std::shared_ptr<IDbPreparedStatement>
TDbOracleConnection::CreatePreparedStatement(const std::string &sql,
                                             const runtime::TStringList *info) {
  if (IsClosed())
    Open();
  auto self = std::dynamic_pointer_cast<IDbOracleConnection>(shared_from_this());
  return std::make_shared<TDbOraclePreparedStatement>(plainDriver_, self, sql, info);
}

// ---- the driver ----

TStringDynArray TDbOracleDriver::GetSupportedProtocols() const {
  return {"oracle", plainDriver_->GetProtocol()};
}

// The URL is checked against the supported protocols before the plain driver is initialized, so an
// exception there leaves the driver untouched.
std::shared_ptr<IDbOraclePlainDriver> TDbOracleDriver::SelectPlainDriver(const std::string &url) {
  ResolveConnectionProtocol(url, GetSupportedProtocols());
  plainDriver_->Initialize();
  return plainDriver_;
}

// If parsing leaves port at 0, the connection's constructor turns it into 1521. An error while
// opening passes to the caller, who then gets no connection.
std::shared_ptr<IDbConnection> TDbOracleDriver::Connect(const std::string &url,
                                                        const runtime::TStringList *info) {
  std::shared_ptr<IDbOraclePlainDriver> plainDriver = SelectPlainDriver(url);
  std::string host, database, user, password;
  int port = 0;
  runtime::TStringList parameters;
  ParseConnectionUrl(url, info, host, port, database, user, password, parameters);
  auto self = std::dynamic_pointer_cast<IDbDriver>(shared_from_this());
  // Opened once made: a failure destroys it, which frees its environment.
  auto connection = std::make_shared<TDbOracleConnection>(self, url, plainDriver, host, port,
                                                          database, user, password, &parameters);
  connection->Open();
  return connection;
}

// Created on first use, then the same object is handed to each later caller. The statement
// analyser below works the same way.
std::shared_ptr<IDbTokenizer> TDbOracleDriver::GetTokenizer() {
  if (!tokenizer_)
    tokenizer_ = std::make_shared<TDbOracleTokenizer>();
  return tokenizer_;
}

std::shared_ptr<IDbStatementAnalyser> TDbOracleDriver::GetStatementAnalyser() {
  if (!analyser_)
    analyser_ = std::make_shared<TDbOracleStatementAnalyser>();
  return analyser_;
}

void RegisterOracleDriver() {
  RegisterProcessDriver<TDbOracleDriver>();
}

// Counterpart of RegisterOracleDriver, naming the same driver type so that both act on the same
// registration.
void DeregisterOracleDriver() {
  DeregisterProcessDriver<TDbOracleDriver>();
}
} // namespace vekt::db::oracle
