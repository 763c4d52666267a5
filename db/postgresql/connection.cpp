#include "db/postgresql/connection.h"

#include "db/core/driver_manager.h"
#include "db/core/messages.h"
#include "db/core/tokenizer.h"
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

void ReportPostgreSQLError(IDbConnection *connection, IDbPostgreSQLPlainDriver &plainDriver,
                           TDbLoggingCategory category, const std::string &logMessage,
                           const std::string &error) {
  if (connection && connection->GetAutoCommit())
    connection->Rollback();
  DriverManager()->LogError(category, plainDriver.GetProtocol(), logMessage, 0, error);
}

void CheckPostgreSQLError(IDbConnection *connection, IDbPostgreSQLPlainDriver &plainDriver,
                          PGconn *handle, TDbLoggingCategory category,
                          const std::string &logMessage) {
  const std::string error = handle ? runtime::Trim(plainDriver.PQerrorMessage(handle)) : "";
  if (error.empty())
    return;
  ReportPostgreSQLError(connection, plainDriver, category, logMessage, error);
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

std::string TDbPostgreSQLConnection::ExecuteCommand(const std::string &sql) {
  TResult result(*plainDriver_, plainDriver_->PQexec(handle_.get(), sql.c_str()));
  CheckPostgreSQLError(nullptr, *plainDriver_, handle_.get(), TDbLoggingCategory::lcExecute, sql);
  DriverManager()->LogMessage(TDbLoggingCategory::lcExecute, plainDriver_->GetProtocol(), sql);
  const char *tag = result.get() ? plainDriver_->PQcmdStatus(result.get()) : nullptr;
  return tag ? tag : "";
}

// The end of a transaction an error aborted: the server answers its COMMIT
// (or END) with the tag ROLLBACK, and no error.
bool TDbPostgreSQLConnection::EndTransactionRolledBack(const char *sql) {
  return ExecuteCommand(sql) == "ROLLBACK";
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
  byteMarkersGuards_.clear(); // a new session has no prepared statements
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
  const bool rolledBack = EndTransactionRolledBack("COMMIT");
  StartTransaction();
  if (rolledBack)
    throw EDbSQLException(SCommitRolledBack);
}

void TDbPostgreSQLConnection::Rollback() {
  if (transactIsolationLevel_ == TDbTransactIsolationLevel::tiNone || IsClosed())
    return;
  ExecuteCommand("ROLLBACK");
  StartTransaction();
}

TDbAbstractConnection::TDbAllOrNothingWay TDbPostgreSQLConnection::AllOrNothingWay() const {
  return !autoCommit_ && transactIsolationLevel_ != TDbTransactIsolationLevel::tiNone
             ? TDbAllOrNothingWay::Savepoint
             : TDbAllOrNothingWay::OwnTransaction;
}

bool TDbPostgreSQLConnection::FailureAbortsTransaction() const {
  // Asked of libpq, which keeps it: without "beginreq" no block is open.
  const PGTransactionStatusType status =
      handle_ ? plainDriver_->PQtransactionStatus(handle_.get()) : PQTRANS_UNKNOWN;
  return AllOrNothingWay() == TDbAllOrNothingWay::Savepoint &&
         (status == PQTRANS_INTRANS || status == PQTRANS_INERROR);
}

const TDbAbstractConnection::TDbTransactionCommands *
TDbPostgreSQLConnection::OwnTransactionCommands() const {
  static constexpr TDbTransactionCommands commands{"BEGIN", "COMMIT", "ROLLBACK"};
  return transactIsolationLevel_ == TDbTransactIsolationLevel::tiNone ? &commands : nullptr;
}

void TDbPostgreSQLConnection::SetTransactionIsolation(TDbTransactIsolationLevel level) {
  using enum TDbTransactIsolationLevel;
  if (level != tiNone && level != tiReadCommitted && level != tiSerializable)
    throw EDbSQLException(SIsolationIsNotSupported);
  const bool rolledBack =
      transactIsolationLevel_ != tiNone && !IsClosed() && EndTransactionRolledBack("END");
  TDbAbstractConnection::SetTransactionIsolation(level);
  if (!IsClosed())
    StartTransaction();
  if (rolledBack)
    throw EDbSQLException(SCommitRolledBack);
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

namespace {
// The server's answers on texts it may refuse (two commands, a marker of no
// type, bytes where they do not go): inside the caller's transaction each
// try comes after a savepoint, rolled back to when it fails, and released
// at the end, so that no refusal ends the transaction and no savepoint
// stays.
class TByteMarkerTries {
public:
  TByteMarkerTries(IDbPostgreSQLPlainDriver &plainDriver, PGconn *handle)
      : plainDriver_(plainDriver), handle_(handle),
        inTransaction_(plainDriver.PQtransactionStatus(handle) == PQTRANS_INTRANS) {
    if (inTransaction_)
      inTransaction_ = Command("SAVEPOINT vekt_byte_markers");
  }
  ~TByteMarkerTries() {
    if (inTransaction_)
      Command("RELEASE SAVEPOINT vekt_byte_markers");
  }
  TByteMarkerTries(const TByteMarkerTries &) = delete;
  TByteMarkerTries &operator=(const TByteMarkerTries &) = delete;

  /// Whether the server prepares \p sql as \p name with the parameter
  /// \p types (0: for it to infer); the types it gave them in \p given.
  bool Prepare(const std::string &name, const std::string &sql, const std::vector<Oid> &types,
               std::vector<Oid> &given) {
    given.clear();
    TResult prepared(plainDriver_,
                     plainDriver_.PQprepare(handle_, name.c_str(), sql.c_str(),
                                            static_cast<int>(types.size()), types.data()));
    bool done = Succeeded(prepared.get());
    if (done) {
      TResult description(plainDriver_, plainDriver_.PQdescribePrepared(handle_, name.c_str()));
      done = Succeeded(description.get());
      for (int i = 0; done && i < plainDriver_.PQnparams(description.get()); ++i)
        given.push_back(plainDriver_.PQparamtype(description.get(), i));
    }
    if (!done && inTransaction_)
      Command("ROLLBACK TO SAVEPOINT vekt_byte_markers");
    return done;
  }
  bool Command(const char *sql) {
    TResult result(plainDriver_, plainDriver_.PQexec(handle_, sql));
    return Succeeded(result.get());
  }

private:
  bool Succeeded(PGresult *result) const {
    return result && plainDriver_.PQresultStatus(result) == PGRES_COMMAND_OK;
  }

  IDbPostgreSQLPlainDriver &plainDriver_;
  PGconn *handle_;
  bool inTransaction_;
};

// One command of a text: where it stands and which byte markers ($number,
// counted from 1) it holds.
struct TCommandOfText {
  size_t begin, end;
  std::vector<size_t> markers;
};
} // namespace

// Whether a parameter of \p type reads bytes as the text they spell, with
// no need to ask: the server's own text types.
static bool IsTextType(Oid type) {
  return type == 25 || type == 1043 || type == 1042 || type == 19 || type == 18;
}

// The commands of \p sql, split at its semicolons outside quotes and
// comments, with the byte markers standing at \p markers.
static std::vector<TCommandOfText> CommandsOfText(IDbTokenizer &tokenizer, const std::string &sql,
                                                  const std::vector<size_t> &markers) {
  std::vector<TCommandOfText> commands{{0, sql.size(), {}}};
  for (const TDbTextToken &token : TokenizeInPlace(tokenizer, sql)) {
    if (token.Token.TokenType == TDbTokenType::ttSymbol && token.Token.Value == ";" &&
        token.End < sql.size()) {
      commands.back().end = token.End;
      commands.push_back({token.End, sql.size(), {}});
    }
  }
  for (size_t marker = 0; marker < markers.size(); ++marker)
    for (TCommandOfText &command : commands)
      if (markers[marker] >= command.begin && markers[marker] < command.end)
        command.markers.push_back(marker + 1);
  return commands;
}

// The form of byte marker \p marker of \p text, which the server typed as
// \p given says: bytea takes bytes and the text types text; of a domain or
// a type of its own, whatever the server takes in its place, text first;
// taking neither, the text the bytes spell, for the type's input to read or
// refuse in words.
static TDbByteForm FormOfPlace(TByteMarkerTries &tries, const std::string &text,
                               const std::vector<Oid> &given, size_t marker) {
  const Oid type = given[marker - 1];
  if (type == kByteaOid)
    return TDbByteForm::Bytea;
  if (IsTextType(type))
    return TDbByteForm::Text;
  std::vector<Oid> declared = given, unused;
  declared[marker - 1] = 25;
  if (tries.Prepare("", text, declared, unused))
    return TDbByteForm::Text;
  declared[marker - 1] = kByteaOid;
  return tries.Prepare("", text, declared, unused) ? TDbByteForm::Bytea : TDbByteForm::Text;
}

// The forms of the byte markers of one command, asked of the server. The
// markers of other commands, which it does not see, are declared. True when
// it typed them all itself.
static bool AskCommand(TByteMarkerTries &tries, const std::string &text,
                       const std::vector<size_t> &markers, std::vector<TDbByteForm> &forms) {
  std::vector<Oid> types(markers.back(), kByteaOid), given;
  for (size_t marker : markers)
    types[marker - 1] = 0;
  if (tries.Prepare("", text, types, given)) {
    for (size_t marker : markers)
      forms[marker - 1] = FormOfPlace(tries, text, given, marker);
    return true;
  }
  // No type of its own for a marker (a CTE's VALUES, "? IS NULL"): text
  // where it takes text, bytes where only bytes.
  for (TDbByteForm form : {TDbByteForm::Text, TDbByteForm::Bytea}) {
    for (size_t marker : markers)
      types[marker - 1] = form == TDbByteForm::Text ? 25 : kByteaOid;
    if (tries.Prepare("", text, types, given)) {
      for (size_t marker : markers)
        forms[marker - 1] = form;
      break;
    }
  }
  return false;
}

// Enough for every text a program prepares in its own code; texts built
// with their values inline would otherwise grow the list without end.
constexpr size_t kByteMarkersGuardsKept = 256;

std::string TDbPostgreSQLConnection::GetByteMarkersGuard(const std::string &shape) const {
  const auto found = byteMarkersGuards_.find(shape);
  return found != byteMarkersGuards_.end() && found->second.valid ? found->second.name : "";
}

void TDbPostgreSQLConnection::ForgetByteMarkersGuard(const std::string &shape) {
  if (const auto found = byteMarkersGuards_.find(shape); found != byteMarkersGuards_.end())
    found->second.valid = false;
}

std::vector<TDbByteForm>
TDbPostgreSQLConnection::AskByteMarkers(const std::string &shape, const std::string &sql,
                                        const std::vector<size_t> &markers) {
  std::vector<TDbByteForm> forms(markers.size(), TDbByteForm::Text);
  TByteMarkerTries tries(*plainDriver_, handle_.get());
  const std::vector<TCommandOfText> commands = CommandsOfText(*GetSessionTokenizer(), sql, markers);
  bool typed = true;
  for (const TCommandOfText &command : commands)
    if (!command.markers.empty())
      typed = AskCommand(tries, sql.substr(command.begin, command.end - command.begin),
                         command.markers, forms) &&
              typed;
  // Bound, the bytes of such a text are read by the type the server gives
  // their place at each run, which a guard of the text with them declared
  // bytea keeps to places that take bytes or text: its description fails
  // once a column changed to another type since, before the text runs.
  if (typed && commands.size() == 1 && !markers.empty() && plainDriver_->HasPipelineMode()) {
    // Every guard kept stands prepared in the session.
    if (byteMarkersGuards_.size() >= kByteMarkersGuardsKept &&
        !byteMarkersGuards_.contains(shape)) {
      for (const auto &[kept, guard] : byteMarkersGuards_)
        tries.Command(("DEALLOCATE " + guard.name).c_str());
      byteMarkersGuards_.clear();
    }
    auto [entry, made] = byteMarkersGuards_.try_emplace(
        shape, TGuard{"vekt_bytes_" + std::to_string(++byteMarkersGuardsMade_), false});
    if (!made) // refused once: made again under its name
      tries.Command(("DEALLOCATE " + entry->second.name).c_str());
    std::vector<Oid> given;
    entry->second.valid = tries.Prepare(entry->second.name, "EXPLAIN " + sql,
                                        std::vector<Oid>(markers.size(), kByteaOid), given);
    if (!entry->second.valid)
      byteMarkersGuards_.erase(entry);
  }
  return forms;
}

std::shared_ptr<IDbTokenizer> TDbPostgreSQLConnection::GetSessionTokenizer() {
  PGconn *handle = handle_.get();
  auto *driver = dynamic_cast<TDbPostgreSQLDriver *>(GetDriver().get());
  if (!handle || !driver)
    return GetDriver()->GetTokenizer();
  return driver->GetEncodingTokenizer(plainDriver_, plainDriver_->PQclientEncoding(handle),
                                      plainDriver_->PQparameterStatus(handle, "client_encoding"));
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

std::shared_ptr<IDbTokenizer> TDbPostgreSQLDriver::GetEncodingTokenizer(
    const std::shared_ptr<IDbPostgreSQLPlainDriver> &plainDriver, int encoding, const char *name) {
  if (!HoldsAsciiInsideCharacters(name))
    return GetTokenizer();
  std::shared_ptr<IDbTokenizer> &tokenizer = encodingTokenizers_[{plainDriver.get(), encoding}];
  if (!tokenizer)
    tokenizer = std::make_shared<TDbPostgreSQLTokenizer>(
        [plainDriver, encoding](const char *at) { return plainDriver->PQmblen(at, encoding); });
  return tokenizer;
}

std::shared_ptr<IDbTokenizer>
TDbPostgreSQLDriver::GetInfoTokenizer(const std::string &url, const runtime::TStringList *info) {
  const std::string codePage = info ? runtime::Trim(info->Values("codepage")) : "";
  if (codePage.empty())
    return GetTokenizer();
  std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver = SelectPlainDriver(url);
  try {
    plainDriver->Initialize();
  } catch (const runtime::Exception &) {
    return GetTokenizer(); // connecting says why; nothing is opened before that
  }
  const int encoding = plainDriver->pg_char_to_encoding(codePage.c_str());
  if (encoding < 0)
    return GetTokenizer();
  return GetEncodingTokenizer(plainDriver, encoding, plainDriver->pg_encoding_to_char(encoding));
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
