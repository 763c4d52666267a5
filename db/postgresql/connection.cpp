#include "db/postgresql/connection.h"

#include "db/core/driver_manager.h"
#include "db/core/messages.h"
#include "db/postgresql/metadata.h"
#include "db/postgresql/statement.h"
#include "db/postgresql/tokenizer.h"
#include "db/postgresql/types.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

namespace vekt::db::postgresql {
namespace {
// One PGresult, cleared through the plain driver however the scope ends.
class TResult {
public:
  TResult(IDbPostgreSQLPlainDriver &plainDriver, PGresult *result)
      : plainDriver_(plainDriver), result_(result) {}
  ~TResult() { plainDriver_.PQclear(result_); }
  TResult(const TResult &) = delete;
  TResult &operator=(const TResult &) = delete;
  PGresult *get() const { return result_; }

private:
  IDbPostgreSQLPlainDriver &plainDriver_;
  PGresult *result_;
};
} // namespace

void CheckPostgreSQLError(IDbConnection *connection, IDbPostgreSQLPlainDriver &plainDriver,
                          PGconn *handle, TDbLoggingCategory category,
                          const std::string &logMessage) {
  const std::string error = handle ? runtime::Trim(plainDriver.PQerrorMessage(handle)) : "";
  if (error.empty())
    return;
  if (connection && connection->GetAutoCommit())
    connection->Rollback();
  DriverManager()->LogError(category, plainDriver.GetProtocol(), logMessage, 0, error);
  throw EDbSQLException(runtime::Format(SSQLError, error));
}

TDbPostgreSQLConnection::TDbPostgreSQLConnection(
    std::shared_ptr<IDbDriver> driver, const std::string &url,
    std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver, std::string host, int port,
    std::string database, std::string user, std::string password, const runtime::TStringList *info)
    : TDbAbstractConnection(std::move(driver), url, std::move(host), port == 0 ? 5432 : port,
                            std::move(database), std::move(user), std::move(password), info,
                            nullptr),
      handle_(nullptr, Finish{plainDriver.get()}), plainDriver_(std::move(plainDriver)) {
  const std::string beginRequired = info_.Values("beginreq");
  beginRequired_ = beginRequired.empty() || TextToBool(beginRequired);
  const std::string oidAsBlob = info_.Values("oidasblob");
  oidAsBlob_ = !oidAsBlob.empty() && TextToBool(oidAsBlob);
  clientCodePage_ = runtime::Trim(info_.Values("codepage"));
  transactIsolationLevel_ = TDbTransactIsolationLevel::tiNone;
  // Made here, not in the initialiser list: `this` cannot be seen as its
  // virtual base IDbConnection before the bases are built.
  metadata_ = std::make_unique<TDbPostgreSQLDatabaseMetadata>(this, url);
}

TDbPostgreSQLConnection::~TDbPostgreSQLConnection() {
  if (!IsClosed())
    TDbPostgreSQLConnection::Close();
}

// A connection-text value in quotes, so that an empty value, a blank, a
// quote or "key=" inside it mean exactly their text.
static std::string QuotedValue(const std::string &value) {
  std::string result = "'";
  for (char c : value) {
    if (c == '\\' || c == '\'')
      result += '\\';
    result += c;
  }
  return result + "'";
}

std::string TDbPostgreSQLConnection::BuildConnectString() const {
  std::string text = (IsIpAddress(hostName_) ? "hostaddr=" : "host=") + QuotedValue(hostName_) +
                     " port=" + std::to_string(port_) + " dbname=" + QuotedValue(database_) +
                     " user=" + QuotedValue(user_) + " password=" + QuotedValue(password_);
  const int timeout = runtime::StrToIntDef(info_.Values("timeout"), -1);
  if (timeout >= 0)
    text += runtime::Format(" connect_timeout=%d", timeout);
  return text;
}

void TDbPostgreSQLConnection::ExecuteCommand(const std::string &sql) {
  plainDriver_->PQclear(plainDriver_->PQexec(handle_.get(), sql.c_str()));
  CheckPostgreSQLError(nullptr, *plainDriver_, handle_.get(), TDbLoggingCategory::lcExecute, sql);
  DriverManager()->LogMessage(TDbLoggingCategory::lcExecute, plainDriver_->GetProtocol(), sql);
}

void TDbPostgreSQLConnection::StartTransaction() {
  using enum TDbTransactIsolationLevel;
  if (transactIsolationLevel_ == tiNone)
    return;
  if (beginRequired_)
    ExecuteCommand("BEGIN");
  if (transactIsolationLevel_ == tiReadCommitted)
    ExecuteCommand("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
  else if (transactIsolationLevel_ == tiSerializable)
    ExecuteCommand("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE");
  else
    throw EDbSQLException(SIsolationIsNotSupported);
}

void TDbPostgreSQLConnection::Open() {
  OpenConnection(plainDriver_->GetProtocol());
}

void TDbPostgreSQLConnection::AttachToServer(const std::string &logText) {
  // A refused connection still has a handle to finish.
  THandle handle(plainDriver_->PQconnectdb(BuildConnectString().c_str()),
                 Finish{plainDriver_.get()});
  if (!handle || plainDriver_->PQstatus(handle.get()) == CONNECTION_BAD) {
    CheckPostgreSQLError(nullptr, *plainDriver_, handle.get(), TDbLoggingCategory::lcConnect,
                         logText);
    throw EDbSQLException(SCannotConnectToServer);
  }
  handle_ = std::move(handle);
  bindableTexts_.clear(); // a new session: the tables may have changed
}

void TDbPostgreSQLConnection::SetUpSession() {
  // Callers' own SQL may rely on backslash escapes in plain literals (the
  // driver's literals are E'...' and need no setting); result sets read ISO
  // dates.
  ExecuteCommand("SET standard_conforming_strings = off");
  ExecuteCommand("SET escape_string_warning = off");
  ExecuteCommand("SET DateStyle = 'ISO'");
  if (!clientCodePage_.empty())
    ExecuteCommand(runtime::Format("SET CLIENT_ENCODING = '%s'", clientCodePage_));
  StartTransaction();
}

void TDbPostgreSQLConnection::DetachFromServer() {
  handle_.reset();
}

void TDbPostgreSQLConnection::Close() {
  if (IsClosed())
    return;
  handle_.reset();
  DriverManager()->LogMessage(TDbLoggingCategory::lcDisconnect, plainDriver_->GetProtocol(),
                              runtime::Format("DISCONNECT FROM \"%s\"", database_));
  TDbAbstractConnection::Close();
}

bool TDbPostgreSQLConnection::IsLost() const {
  return handle_ && plainDriver_->PQstatus(handle_.get()) == CONNECTION_BAD;
}

void TDbPostgreSQLConnection::Commit() {
  if (transactIsolationLevel_ == TDbTransactIsolationLevel::tiNone || IsClosed())
    return;
  ExecuteCommand("COMMIT");
  StartTransaction();
}

void TDbPostgreSQLConnection::Rollback() {
  if (transactIsolationLevel_ == TDbTransactIsolationLevel::tiNone || IsClosed())
    return;
  ExecuteCommand("ROLLBACK");
  StartTransaction();
}

void TDbPostgreSQLConnection::SetTransactionIsolation(TDbTransactIsolationLevel level) {
  using enum TDbTransactIsolationLevel;
  if (level != tiNone && level != tiReadCommitted && level != tiSerializable)
    throw EDbSQLException(SIsolationIsNotSupported);
  if (transactIsolationLevel_ != tiNone && !IsClosed())
    ExecuteCommand("END");
  TDbAbstractConnection::SetTransactionIsolation(level);
  if (!IsClosed())
    StartTransaction();
}

std::string TDbPostgreSQLConnection::GetTypeNameByOid(Oid oid) {
  if (IsClosed())
    Open();
  if (typeList_.empty()) {
    const std::string sql = "SELECT oid, typname FROM pg_type WHERE oid < 10000";
    TResult result(*plainDriver_, plainDriver_->PQexec(handle_.get(), sql.c_str()));
    CheckPostgreSQLError(this, *plainDriver_, handle_.get(), TDbLoggingCategory::lcExecute, sql);
    DriverManager()->LogMessage(TDbLoggingCategory::lcExecute, plainDriver_->GetProtocol(), sql);
    for (int row = 0; row < plainDriver_->PQntuples(result.get()); ++row)
      typeList_.emplace_back(plainDriver_->PQgetvalue(result.get(), row, 1),
                             static_cast<Oid>(runtime::StrToInt64Def(
                                 plainDriver_->PQgetvalue(result.get(), row, 0), 0)));
  }
  for (const auto &[name, typeOid] : typeList_)
    if (typeOid == oid)
      return name;
  return "";
}

void TDbPostgreSQLConnection::LoadServerVersion() {
  if (IsClosed())
    Open();
  const std::string sql = "SELECT version()";
  std::string version;
  {
    TResult result(*plainDriver_, plainDriver_->PQexec(handle_.get(), sql.c_str()));
    CheckPostgreSQLError(this, *plainDriver_, handle_.get(), TDbLoggingCategory::lcExecute, sql);
    DriverManager()->LogMessage(TDbLoggingCategory::lcExecute, plainDriver_->GetProtocol(), sql);
    version = plainDriver_->PQgetvalue(result.get(), 0, 0);
  }
  // "PostgreSQL 15.18 (Debian ...)": the second word is the version.
  std::unique_ptr<runtime::TStringList> words = SplitByDelimiters(version, " ");
  if (words->Count() < 2)
    throw EDbSQLException(runtime::Format(SSQLError, "Unknown server version: " + version));
  std::unique_ptr<runtime::TStringList> numbers = SplitByDelimiters(words->Get(1), ".");
  serverMajorVersion_ = numbers->Count() > 0 ? runtime::StrToIntDef(numbers->Get(0), 0) : 0;
  serverMinorVersion_ = numbers->Count() < 2 ? 0 : ParseMinorVersion(numbers->Get(1));
}

int TDbPostgreSQLConnection::GetServerMajorVersion() {
  if (serverMajorVersion_ == 0 && serverMinorVersion_ == 0)
    LoadServerVersion();
  return serverMajorVersion_;
}

int TDbPostgreSQLConnection::GetServerMinorVersion() {
  if (serverMajorVersion_ == 0 && serverMinorVersion_ == 0)
    LoadServerVersion();
  return serverMinorVersion_;
}

// Enough for every text a program prepares in its own code; texts built
// with their values inline would otherwise grow the list without end.
constexpr size_t kBindableTextsKept = 256;

bool TDbPostgreSQLConnection::CanBindParameters(const std::string &sql) {
  if (bindableTexts_.contains(sql))
    return true;
  PGconn *handle = handle_.get();
  // A text the server cannot prepare (two statements, no type to infer)
  // must not end the transaction the caller is in.
  const bool inTransaction = plainDriver_->PQtransactionStatus(handle) == PQTRANS_INTRANS;
  const auto command = [&](const char *text) {
    TResult result(*plainDriver_, plainDriver_->PQexec(handle, text));
    return result.get() && plainDriver_->PQresultStatus(result.get()) == PGRES_COMMAND_OK;
  };
  if (inTransaction && !command("SAVEPOINT vekt_byte_markers"))
    return false;
  bool bindable = false;
  {
    TResult prepared(*plainDriver_, plainDriver_->PQprepare(handle, "", sql.c_str(), 0, nullptr));
    bindable = prepared.get() && plainDriver_->PQresultStatus(prepared.get()) == PGRES_COMMAND_OK;
  }
  // Rolled back to, a savepoint stays: released too, or each no would nest
  // one more for the rest of the transaction.
  if (inTransaction) {
    if (!bindable)
      command("ROLLBACK TO SAVEPOINT vekt_byte_markers");
    command("RELEASE SAVEPOINT vekt_byte_markers");
  }
  // A yes that has gone stale (the table dropped since) costs an error in
  // the server's words when the text runs; a no now (a table not made yet)
  // may be a yes later.
  if (bindable) {
    if (bindableTexts_.size() >= kBindableTextsKept)
      bindableTexts_.clear();
    bindableTexts_.insert(sql);
  }
  return bindable;
}

std::shared_ptr<IDbStatement>
TDbPostgreSQLConnection::CreateRegularStatement(const runtime::TStringList *info) {
  if (IsClosed())
    Open();
  return std::make_shared<TDbPostgreSQLStatement>(
      plainDriver_, handle_.get(), info,
      std::dynamic_pointer_cast<IDbConnection>(shared_from_this()));
}

std::shared_ptr<IDbPreparedStatement>
TDbPostgreSQLConnection::CreatePreparedStatement(const std::string &sql,
                                                 const runtime::TStringList *info) {
  if (IsClosed())
    Open();
  return std::make_shared<TDbPostgreSQLPreparedStatement>(
      plainDriver_, handle_.get(), info, sql,
      std::dynamic_pointer_cast<IDbConnection>(shared_from_this()));
}

std::shared_ptr<IDbSequence> TDbPostgreSQLConnection::CreateSequence(const std::string &name,
                                                                     int blockSize) {
  return std::make_shared<TDbPostgreSQLSequence>(
      std::dynamic_pointer_cast<IDbConnection>(shared_from_this()), name, blockSize);
}

TDbPostgreSQLDriver::TDbPostgreSQLDriver()
    : plainDriver73_(std::make_shared<TDbPostgreSQL73PlainDriver>()),
      plainDriver74_(std::make_shared<TDbPostgreSQL74PlainDriver>()),
      plainDriver8x_(std::make_shared<TDbPostgreSQL8xPlainDriver>()) {}

TStringDynArray TDbPostgreSQLDriver::GetSupportedProtocols() const {
  return {"postgresql", plainDriver73_->GetProtocol(), plainDriver74_->GetProtocol(),
          plainDriver8x_->GetProtocol()};
}

std::shared_ptr<IDbPostgreSQLPlainDriver>
TDbPostgreSQLDriver::SelectPlainDriver(const std::string &url) const {
  const std::string protocol = ResolveConnectionProtocol(url, GetSupportedProtocols());
  if (protocol == plainDriver73_->GetProtocol())
    return plainDriver73_;
  if (protocol == plainDriver74_->GetProtocol())
    return plainDriver74_;
  return plainDriver8x_;
}

std::shared_ptr<IDbConnection> TDbPostgreSQLDriver::Connect(const std::string &url,
                                                            const runtime::TStringList *info) {
  std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver = SelectPlainDriver(url);
  plainDriver->Initialize();
  std::string host, database, user, password;
  int port;
  runtime::TStringList parameters;
  ParseConnectionUrl(url, info, host, port, database, user, password, parameters);
  return std::make_shared<TDbPostgreSQLConnection>(
      std::dynamic_pointer_cast<IDbDriver>(shared_from_this()), url, plainDriver, host, port,
      database, user, password, &parameters);
}

std::shared_ptr<IDbTokenizer> TDbPostgreSQLDriver::GetTokenizer() {
  if (!tokenizer_)
    tokenizer_ = std::make_shared<TDbPostgreSQLTokenizer>();
  return tokenizer_;
}

std::shared_ptr<IDbStatementAnalyser> TDbPostgreSQLDriver::GetStatementAnalyser() {
  if (!analyser_)
    analyser_ = std::make_shared<TDbPostgreSQLStatementAnalyser>();
  return analyser_;
}

static std::shared_ptr<IDbDriver> &RegisteredDriver() {
  static std::shared_ptr<IDbDriver> driver;
  return driver;
}

void RegisterPostgreSQLDriver() {
  if (!RegisteredDriver())
    RegisteredDriver() = std::make_shared<TDbPostgreSQLDriver>();
  DriverManager()->RegisterDriver(RegisteredDriver());
}

void DeregisterPostgreSQLDriver() {
  if (RegisteredDriver())
    DriverManager()->DeregisterDriver(RegisteredDriver());
  RegisteredDriver().reset();
}
} // namespace vekt::db::postgresql
