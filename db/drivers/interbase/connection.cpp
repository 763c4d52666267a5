/*
 * Connects to InterBase and Firebird through their client library. The driver parses the url,
 * picks the plain driver for the protocol and builds a connection, whose constructor turns the
 * url's parameters into attach settings. Attaching uses those settings to obtain the database
 * handle, and a transaction started on it is kept alive across commits and rollbacks until Close
 * ends it and detaches. Client calls report through a status array, which CheckInterbaseError
 * inspects where a failure matters. Sequences are read with GEN_ID through ordinary statements of
 * the connection.
 */
#include "db/drivers/interbase/connection.h"

#include "db/core/driver_manager.h"
#include "db/drivers/interbase/metadata.h"
#include "db/drivers/interbase/param_blocks.h"
#include "db/drivers/interbase/statement.h"
#include "db/drivers/interbase/tokenizer.h"
#include "db/drivers/interbase/utils.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <string_view>
#include <utility>

namespace vekt::db::interbase {
using enum TDbLoggingCategory;

namespace {
constexpr int DefaultPort = 3050;
constexpr size_t MaxAttachNameLength = 512;

void Log(const IDbInterbasePlainDriver &plainDriver, TDbLoggingCategory category,
         const std::string &message) {
  DriverManager()->LogMessage(category, plainDriver.GetProtocol(), message);
}
} // namespace

// Cuts the table name off the end of the base's query and puts RDB$DATABASE there, so the base's
// text must end with exactly ResolveTableName(). With a single row to select from, the defaults
// come back once, however many rows the real table has. An empty query means there is nothing to
// ask and is passed on.
std::string
TDbInterbase6CachedResolver::BuildDefaultsQuery(const TDbResolverParameters &defaultColumns) {
  std::string query = TDbGenericCachedResolver::BuildDefaultsQuery(defaultColumns);
  if (query.empty())
    return query;
  // The expressions of the base's query, from the one-row system table.
  return query.substr(0, query.size() - ResolveTableName().size()) + "RDB$DATABASE";
}

// Only prepares the settings; AttachToServer does the attaching. A port of 0 stands for the
// default port.
TDbInterbase6Connection::TDbInterbase6Connection(
    std::shared_ptr<IDbDriver> driver, const std::string &url,
    std::shared_ptr<IDbInterbasePlainDriver> plainDriver, std::string host, int port,
    std::string database, std::string user, std::string password, const runtime::TStringList *info)
    : TDbAbstractConnection(std::move(driver), url, std::move(host), port == 0 ? DefaultPort : port,
                            std::move(database), std::move(user), std::move(password), info,
                            nullptr),
      plainDriver_(std::move(plainDriver)) {
  metadata_ = std::make_unique<TDbInterbase6DatabaseMetadata>(this, url);
  // Protocol "interbase-5" starts from dialect 1 and the others from 3; a "dialect" parameter
  // overrides either.
  dialect_ = plainDriver_->GetProtocol() == "interbase-5" ? 1 : 3;
  int dialect;
  // A text that is no integer leaves the default in place. The range check comes before the cast
  // to 16 bits, as 70000 would otherwise turn silently into 4464.
  if (runtime::TryStrToInt(runtime::Trim(info_.Values("dialect")), dialect)) {
    if (dialect < 0 || dialect > UINT16_MAX)
      throw runtime::ERangeError();
    dialect_ = static_cast<uint16_t>(dialect);
  }
  // A non-empty codepage replaces any isc_dpb_lc_ctype given directly. The upper case matters
  // later: GetClientEncoding compares names exactly, so "utf8" has to be stored as "UTF8" to be
  // found.
  std::string codepage = runtime::Trim(info_.Values("codepage"));
  if (!codepage.empty())
    info_.SetValues("isc_dpb_lc_ctype", runtime::UpperCase(codepage));
  std::string role = runtime::Trim(info_.Values("rolename"));
  if (!role.empty())
    info_.SetValues("isc_dpb_sql_role_name", runtime::UpperCase(role));
  // Set without a condition, so the connection's own user and password win over entries of the
  // same names in the parameters.
  info_.SetValues("isc_dpb_username", user_);
  info_.SetValues("isc_dpb_password", password_);
}

// Pairs the connection's character set with the name iconv knows it by; the second name is empty
// when no set is chosen, for NONE and OCTETS, and for WIN1252. The table of exact names is tried
// before the prefixes, and a name that neither covers is passed on unchanged.
TDbClientEncoding TDbInterbase6Connection::GetClientEncoding() const {
  const std::string name = info_.Values("isc_dpb_lc_ctype");
  if (name.empty() || name == "NONE" || name == "OCTETS" || name == "WIN1252")
    return {name, ""};
  // The names iconv spells otherwise; WIN125x and DOSnnn are its CP125x and
  // CPnnn, ISO8859_n its ISO-8859-n.
  static constexpr std::pair<std::string_view, std::string_view> kIconvNames[] = {
      {"UTF8", "UTF-8"},       {"UNICODE_FSS", "UTF-8"}, {"SJIS_0208", "CP932"},
      {"EUCJ_0208", "EUC-JP"}, {"KSC_5601", "CP949"},    {"BIG_5", "BIG5"},
      {"GB_2312", "GB2312"},   {"CP943C", "IBM943"},     {"KOI8R", "KOI8-R"},
      {"KOI8U", "KOI8-U"},     {"TIS620", "TIS-620"}};
  for (const auto &[firebird, iconv] : kIconvNames)
    if (name == firebird)
      return {name, std::string(iconv)};
  // Both prefixes are three letters long, so WIN1251 gives CP1251 and DOS850 gives CP850.
  if (name.starts_with("WIN") || name.starts_with("DOS"))
    return {name, "CP" + name.substr(3)};
  // The prefix has eight characters: ISO8859_2 gives ISO-8859-2.
  if (name.starts_with("ISO8859_"))
    return {name, "ISO-8859-" + name.substr(8)};
  return {name, name};
}

// Close throws when the server reports an error, and an exception leaving a destructor would end
// the program, so it is logged instead.
TDbInterbase6Connection::~TDbInterbase6Connection() {
  try {
    Close();
  } catch (const std::exception &error) {
    DriverManager()->LogError(lcDisconnect, plainDriver_->GetProtocol(), error.what(), -1, "");
  }
}

// shared_from_this needs the connection to be owned by a shared_ptr already, as it is when Connect
// makes it; a call from the constructor would fail.
std::shared_ptr<IDbInterbase6Connection> TDbInterbase6Connection::Self() {
  return std::dynamic_pointer_cast<IDbInterbase6Connection>(shared_from_this());
}

// Without a host the database name stands alone, for a local attach. The port is written only when
// it differs from the default: host "srv", port 3051 and database "/data/a.gdb" give
// "srv/3051:/data/a.gdb".
std::string TDbInterbase6Connection::AttachName() const {
  if (hostName_.empty())
    return database_;
  if (port_ == DefaultPort)
    return hostName_ + ":" + database_;
  return hostName_ + "/" + std::to_string(port_) + ":" + database_;
}

void TDbInterbase6Connection::Open() {
  OpenConnection(plainDriver_->GetProtocol());
}

void TDbInterbase6Connection::AttachToServer(const std::string &) {
  ISC_STATUS_ARRAY status = {};
  // Refused before any client call is made, so no handle is left to clean up.
  if (transactIsolationLevel_ == TDbTransactIsolationLevel::tiReadUncommitted)
    throw EDbSQLException("Isolation level do not capable");
  uint16_t length = 0;
  // The block is binary, so its size comes back through length rather than from a terminator.
  std::string block = BuildDatabaseParamBlock(info_, length, dialect_);
  std::string name = AttachName();
  if (name.size() > MaxAttachNameLength)
    throw EDbSQLException(runtime::Format("The database name is longer than %d characters: %s",
                                          static_cast<int>(MaxAttachNameLength), name));
  // The value is the whole SQL statement that creates the database, not a flag. The attach below
  // still goes to AttachName(), so the statement has to name the same database for the new one to
  // be opened.
  std::string create = info_.Values("createNewDatabase");
  if (!create.empty()) {
    CreateNewDatabase(create);
    Log(*plainDriver_, lcConnect,
        runtime::Format("CRATE DATABSE \"%s\" AS USER \"%s\"", create, user_));
  }
  // The client expects a zero handle on attach and fills it in on success.
  databaseHandle_ = 0;
  plainDriver_->isc_attach_database(status, static_cast<short>(name.size()), name.c_str(),
                                    &databaseHandle_, static_cast<short>(length), block.data());
  CheckInterbaseError(*plainDriver_, status, lcConnect);
}

// Starts the transaction along with the session, so that Commit and Rollback have a handle to work
// on.
void TDbInterbase6Connection::SetUpSession() {
  StartTransaction();
}

// The status is dropped on purpose: the handle is given up whether or not the server agrees.
void TDbInterbase6Connection::DetachFromServer() {
  ISC_STATUS_ARRAY ignored = {};
  plainDriver_->isc_detach_database(ignored, &databaseHandle_);
  databaseHandle_ = 0;
}

// Translates the isolation level into transaction parameters and starts a transaction on this one
// database. The handle it fills in is what Commit, Rollback and Close test for zero.
void TDbInterbase6Connection::StartTransaction() {
  ISC_STATUS_ARRAY status = {};
  runtime::TStringList params;
  params.Add("isc_tpb_version3");
  switch (transactIsolationLevel_) {
  // With rec_version a reader gets the last committed version of a row instead of a conflict over
  // a pending one; nowait reports lock conflicts at once.
  case TDbTransactIsolationLevel::tiReadCommitted:
    params.Add("isc_tpb_read_committed");
    params.Add("isc_tpb_rec_version");
    params.Add("isc_tpb_nowait");
    break;
  case TDbTransactIsolationLevel::tiRepeatableRead:
    params.Add("isc_tpb_concurrency");
    params.Add("isc_tpb_nowait");
    break;
  // Consistency locks whole tables. There is no nowait here, so a conflicting transaction is
  // waited for.
  case TDbTransactIsolationLevel::tiSerializable:
    params.Add("isc_tpb_consistency");
    break;
  // Other levels take the connection's own parameters alone; Clear drops the version entry added
  // above as well.
  default:
    params.Clear();
    params.AddStrings(info_);
    break;
  }
  // The client reads Teb through a pointer into this block, so the block has to live until the
  // call below returns.
  std::unique_ptr<TDbTransactionParamBlock> block =
      BuildTransactionParamBlock(params, &databaseHandle_);
  plainDriver_->isc_start_multiple(status, &transactionHandle_, 1, &block->Teb);
  CheckInterbaseError(*plainDriver_, status, lcTransaction);
  Log(*plainDriver_, lcTransaction, "TRANSACTION STARTED.");
}

// The retaining commit makes the changes permanent but keeps the transaction and its handle, so
// work goes on without another StartTransaction. With no connection or no transaction it does
// nothing.
void TDbInterbase6Connection::Commit() {
  ISC_STATUS_ARRAY status = {};
  if (IsClosed() || transactionHandle_ == 0)
    return;
  plainDriver_->isc_commit_retaining(status, &transactionHandle_);
  CheckInterbaseError(*plainDriver_, status, lcTransaction);
  Log(*plainDriver_, lcTransaction, "TRANSACTION COMMIT");
}

// Undoes the changes and, like Commit, keeps the transaction open for the next statement.
void TDbInterbase6Connection::Rollback() {
  ISC_STATUS_ARRAY status = {};
  if (transactionHandle_ == 0)
    return;
  plainDriver_->isc_rollback_retaining(status, &transactionHandle_);
  CheckInterbaseError(*plainDriver_, status, lcOther);
  Log(*plainDriver_, lcTransaction, "TRANSACTION ROLLBACK");
}

// Ends the transaction before detaching, because the client refuses to detach while one is active.
// Pending work is committed in auto-commit mode and rolled back otherwise. On an error the base is
// still closed before the exception goes on to the caller.
void TDbInterbase6Connection::Close() {
  ISC_STATUS_ARRAY status = {};
  if (IsClosed())
    return;
  if (transactionHandle_ != 0) {
    if (autoCommit_) {
      plainDriver_->isc_commit_transaction(status, &transactionHandle_);
      Log(*plainDriver_, lcTransaction, runtime::Format("COMMITT TRANSACTION \"%s\"", database_));
    } else {
      plainDriver_->isc_rollback_transaction(status, &transactionHandle_);
      Log(*plainDriver_, lcTransaction, runtime::Format("ROLLBACK TRANSACTION \"%s\"", database_));
    }
    // Cleared before the status is checked, so a throw leaves no stale handle behind.
    transactionHandle_ = 0;
    try {
      CheckInterbaseError(*plainDriver_, status, lcDisconnect);
    } catch (...) {
      // Closed all the same: the attachment goes too.
      ISC_STATUS_ARRAY ignored = {};
      // Uses a status of its own: the caller should see the transaction's error, not one from this
      // detach.
      plainDriver_->isc_detach_database(ignored, &databaseHandle_);
      databaseHandle_ = 0;
      TDbAbstractConnection::Close();
      throw;
    }
  }
  if (databaseHandle_ != 0) {
    plainDriver_->isc_detach_database(status, &databaseHandle_);
    databaseHandle_ = 0;
    try {
      CheckInterbaseError(*plainDriver_, status, lcDisconnect);
    } catch (...) {
      TDbAbstractConnection::Close();
      throw;
    }
  }
  Log(*plainDriver_, lcConnect, runtime::Format("DISCONNECT FROM \"%s\"", database_));
  TDbAbstractConnection::Close();
}

// Runs the statement on handles of its own, both zero, since there is no database to attach to
// yet; the statement itself yields the database handle. The length 0 tells the client that the SQL
// ends at its zero byte.
void TDbInterbase6Connection::CreateNewDatabase(const std::string &sql) {
  ISC_STATUS_ARRAY status = {};
  Close();
  isc_db_handle database = 0;
  isc_tr_handle transaction = 0;
  plainDriver_->isc_dsql_execute_immediate(status, &database, &transaction, 0, sql.c_str(),
                                           dialect_, nullptr);
  CheckInterbaseError(*plainDriver_, status, lcExecute, sql);
  // The new database is released again because AttachToServer makes the lasting attachment, with
  // the full parameter block.
  plainDriver_->isc_detach_database(status, &database);
  CheckInterbaseError(*plainDriver_, status, lcExecute, sql);
}

std::shared_ptr<IDbSequence> TDbInterbase6Connection::CreateSequence(const std::string &name,
                                                                     int blockSize) {
  return std::make_shared<TDbInterbase6Sequence>(
      std::dynamic_pointer_cast<IDbConnection>(shared_from_this()), name, blockSize);
}

// GEN_ID adds the increment to the generator and returns the new value, so an increment of 0 only
// reads it. The filter on the system table gives one row for a known generator and none for an
// unknown one.
int64_t TDbInterbase6Sequence::Ask(int increment) {
  // GEN_ID reads the name as an identifier (upper-cased); the literal must
  // match the stored name exactly, or no row comes back.
  const std::string sql = runtime::Format(
      "SELECT GEN_ID(%s, %d) FROM rdb$generators WHERE rdb$generators.rdb$generator_name = '%s'",
      GetName(), increment, DoubleInterbaseQuotes(GetName()));
  std::shared_ptr<IDbStatement> statement = GetConnection()->CreateStatement();
  statement->SetResultSetType(rtForwardOnly);
  std::shared_ptr<IDbResultSet> rows = statement->ExecuteQuery(sql);
  // The row's value is fetched before closing, and the error for a missing generator waits until
  // rows and statement are closed.
  const bool found = rows->Next();
  const int64_t value = found ? rows->GetLong(1) : 0;
  rows->Close();
  statement->Close();
  if (!found)
    throw EDbSQLException(runtime::Format("There is no generator named %s", GetName()));
  return value;
}

int64_t TDbInterbase6Sequence::GetCurrentValue() {
  return Ask(0);
}

// Returns the last number of the reserved block: with the generator at 10 and a block size of 20
// the result is 30, which reserves 11 to 30.
int64_t TDbInterbase6Sequence::GetNextValue() {
  return Ask(GetBlockSize());
}

// A closed connection is opened on demand here, as in the two methods below, so asking for a
// statement can throw connection errors.
std::shared_ptr<IDbStatement>
TDbInterbase6Connection::CreateRegularStatement(const runtime::TStringList *info) {
  if (IsClosed())
    Open();
  return std::make_shared<TDbInterbase6Statement>(Self(), info);
}

std::shared_ptr<IDbPreparedStatement>
TDbInterbase6Connection::CreatePreparedStatement(const std::string &sql,
                                                 const runtime::TStringList *info) {
  if (IsClosed())
    Open();
  return std::make_shared<TDbInterbase6PreparedStatement>(Self(), sql, info);
}

std::shared_ptr<IDbCallableStatement>
TDbInterbase6Connection::CreateCallableStatement(const std::string &sql,
                                                 const runtime::TStringList *info) {
  if (IsClosed())
    Open();
  return std::make_shared<TDbInterbase6CallableStatement>(Self(), sql, info);
}

// ---- the driver ----

TDbInterbase6Driver::TDbInterbase6Driver()
    : plainDrivers_{std::make_shared<TDbInterbase6PlainDriver>(),
                    std::make_shared<TDbInterbase5PlainDriver>(),
                    std::make_shared<TDbFirebird10PlainDriver>(),
                    std::make_shared<TDbFirebird15PlainDriver>()} {}

// These names have to equal what the plain drivers made in the constructor return from
// GetProtocol, or SelectPlainDriver finds no match.
TStringDynArray TDbInterbase6Driver::GetSupportedProtocols() const {
  return {"interbase-5", "interbase-6", "firebird-1.0", "firebird-1.5"};
}

// Only the plain driver that matches is initialized, and connections of the same protocol share
// it. An unknown protocol gives a null pointer.
std::shared_ptr<IDbInterbasePlainDriver>
TDbInterbase6Driver::SelectPlainDriver(const std::string &protocol) {
  for (const auto &plainDriver : plainDrivers_)
    if (plainDriver->GetProtocol() == protocol) {
      plainDriver->Initialize();
      return plainDriver;
    }
  return nullptr;
}

std::shared_ptr<IDbConnection> TDbInterbase6Driver::Connect(const std::string &url,
                                                            const runtime::TStringList *info) {
  std::string host, database, user, password;
  // If the url leaves the port at 0, the connection's constructor puts in the default.
  int port = 0;
  runtime::TStringList parameters;
  ParseConnectionUrl(url, info, host, port, database, user, password, parameters);
  std::string protocol = ResolveConnectionProtocol(url, GetSupportedProtocols());
  auto plainDriver = SelectPlainDriver(protocol);
  auto self = std::dynamic_pointer_cast<IDbDriver>(shared_from_this());
  return std::make_shared<TDbInterbase6Connection>(self, url, plainDriver, host, port, database,
                                                   user, password, &parameters);
}

// Made on the first call; later calls get the same object.
std::shared_ptr<IDbTokenizer> TDbInterbase6Driver::GetTokenizer() {
  if (!tokenizer_)
    tokenizer_ = std::make_shared<TDbInterbaseTokenizer>();
  return tokenizer_;
}

std::shared_ptr<IDbStatementAnalyser> TDbInterbase6Driver::GetStatementAnalyser() {
  if (!analyser_)
    analyser_ = std::make_shared<TDbInterbaseStatementAnalyser>();
  return analyser_;
}

void RegisterInterbaseDriver() {
  RegisterProcessDriver<TDbInterbase6Driver>();
}

void DeregisterInterbaseDriver() {
  DeregisterProcessDriver<TDbInterbase6Driver>();
}
} // namespace vekt::db::interbase
