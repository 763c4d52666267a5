/*
 * Opens the MySQL client library at run time and forwards the driver's calls to it through
 * function pointers. Each of the four client generations has one loader, created on first request,
 * which looks up a leading part of a shared name list and keeps the addresses in slots indexed by
 * entry number. Initialize has to load the library before calls are forwarded. A generation for
 * which ReadsRecord() holds takes several answers straight from the client's structs and owns the
 * memory of its connection record; otherwise the client's functions do both.
 */
#include "db/drivers/mysql/plain_driver.h"

#include "db/core/interfaces.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"

#include <mysql.h> // the client's declarations only: the library is opened at run time

#include <cassert>
#include <cstdlib>
#include <memory>

namespace vekt::db::mysql {
using E = TDbMySQLEntry;

// The position of a name has to match the value of its TDbMySQLEntry, because slots and names are
// both indexed by it. Order matters too: EntryCountOf cuts this list by length, so an entry
// inserted in the middle shifts what the older generations look up.
static const char *const EntryNames[MySQLEntryCount] = {
#define VEKT_NAME(name) #name,
    VEKT_MYSQL_ENTRIES(VEKT_NAME)
#undef VEKT_NAME
};

// The classic client's calls that libmariadb's header no longer declares.
using MySQLConnectFunction = MYSQL *(*)(MYSQL *, const char *, const char *, const char *);
using MySQLDatabaseFunction = int (*)(MYSQL *, const char *);

const char *MySQLEntryName(TDbMySQLEntry entry) {
  return EntryNames[static_cast<size_t>(entry)];
}

TDbMySQLNativeLibraryLoader::TDbMySQLNativeLibraryLoader(std::vector<std::string> names,
                                                         size_t entryCount)
    : TDbNativeLibraryLoader(std::move(names)), entryCount_(entryCount) {}

// How many loaders hold each library (the four generations share one file).
// Plain data, so that it outlives the loaders at the process's end.
static int &LoadCount(void *library) {
  static std::array<std::pair<void *, int>, 4> counts{};
  // Two passes are needed: the handle's own entry may stand behind a free one. With counts {A: 0},
  // {B: 2}, a single pass asking for B would take over A's entry and answer 0 instead of 2. A
  // newly claimed entry stays at 0, and so free for others, until the caller increments it.
  for (auto &[handle, count] : counts)
    if (handle == library)
      return count;
  for (auto &[handle, count] : counts)
    if (count == 0) {
      handle = library;
      return count;
    }
  assert(!"more than four MySQL client libraries");
  return counts[0].second;
}

// The release has to happen here, since the base destructor can no longer reach this class's
// FreeNativeLibrary and would skip the count and the slots.
TDbMySQLNativeLibraryLoader::~TDbMySQLNativeLibraryLoader() {
  if (IsLoaded())
    FreeNativeLibrary();
}

// Only the last holder of a library shuts the client down, because mysql_server_end ends it for
// the whole process. With two generations on one file the count goes from 2 to 1 without the call,
// then from 1 to 0 with it. The address must be fetched before the base class lets go of the
// library.
void TDbMySQLNativeLibraryLoader::FreeNativeLibrary() {
  if (IsLoaded() && --LoadCount(GetHandle()) == 0)
    if (auto end = reinterpret_cast<decltype(&::mysql_server_end)>(GetAddress("mysql_server_end")))
      end();
  // The addresses point into the library, so they are dropped before it is released; EntryPoint
  // then throws instead of handing out a stale one.
  slots_.fill(nullptr);
  TDbNativeLibraryLoader::FreeNativeLibrary();
}

// The base class has to open the library first, as both the count and the lookups need its handle.
// Each Load adds one to the count that FreeNativeLibrary takes back.
bool TDbMySQLNativeLibraryLoader::Load() {
  bool loaded = TDbNativeLibraryLoader::Load();
  ++LoadCount(GetHandle());
  // A name without an address is no error at this point; EntryPoint reports it once the entry is
  // asked for.
  for (size_t i = 0; i < entryCount_; ++i)
    slots_[i] = GetAddress(EntryNames[i]);
  // Statements escape in the connection's character set, whatever the
  // generation: every binding has this one.
  const auto escape = static_cast<size_t>(E::mysql_real_escape_string);
  slots_[escape] = GetAddress(EntryNames[escape]);
  return loaded;
}

// The number of leading names a generation looks up. For MySQL40 these are positions 0 to 63;
// apart from the escape function, later entries are not looked up for it, even if the library
// exports them.
static size_t EntryCountOf(TDbMySQLVersion version) {
  switch (version) {
  case TDbMySQLVersion::MySQL320:
  case TDbMySQLVersion::MySQL323:
    return 35;
  case TDbMySQLVersion::MySQL40:
    return 64;
  default:
    return MySQLEntryCount;
  }
}

// Answers the cell rather than the loader, so that SetMySQLLibraryNames can put another loader in
// it. The version's value is the index and must lie between 0 and 3.
static std::unique_ptr<TDbMySQLNativeLibraryLoader> &LoaderCell(TDbMySQLVersion version) {
  static std::array<std::unique_ptr<TDbMySQLNativeLibraryLoader>, 4> loaders;
  auto &cell = loaders[static_cast<size_t>(version)];
  if (!cell)
    cell = std::make_unique<TDbMySQLNativeLibraryLoader>(std::vector{MySQLLibraryName},
                                                         EntryCountOf(version));
  return cell;
}

TDbMySQLNativeLibraryLoader &MySQLLoader(TDbMySQLVersion version) {
  return *LoaderCell(version);
}

// Has an effect only before the generation's library is loaded; afterwards the names are ignored,
// since replacing the loader would release a library in use. A replacement also ends the life of
// the old loader, so references from an earlier MySQLLoader call must not be kept across it.
void SetMySQLLibraryNames(TDbMySQLVersion version, std::vector<std::string> names) {
  auto &cell = LoaderCell(version);
  if (!cell->IsLoaded())
    cell = std::make_unique<TDbMySQLNativeLibraryLoader>(std::move(names), EntryCountOf(version));
}

std::string TDbMySQLPlainDriverBase::GetProtocol() const {
  static const char *const protocols[] = {"mysql-3.20", "mysql-3.23", "mysql-4.0", "mysql-4.1"};
  return protocols[static_cast<size_t>(version_)];
}

std::string TDbMySQLPlainDriverBase::GetDescription() const {
  static const char *const descriptions[] = {
      "Native Plain Driver for MySQL 3.20+", "Native Plain Driver for MySQL 3.23+",
      "Native Plain Driver for MySQL 4.0+", "Native Plain Driver for MySQL 4.1+"};
  return descriptions[static_cast<size_t>(version_)];
}

// The loader belongs to the generation, not to this object, so drivers of the same version share
// one loaded library.
void TDbMySQLPlainDriverBase::Initialize() {
  MySQLLoader(version_).LoadIfNeeded();
}

void *TDbMySQLPlainDriverBase::EntryPoint(TDbMySQLEntry entry) const {
  const TDbMySQLNativeLibraryLoader &loader = MySQLLoader(version_);
  if (void *address = loader.Slot(entry))
    return address;
  // The message lists every candidate file name, joined with commas, as in "Entry point mysql_ping
  // is not found in a, b".
  std::string files;
  for (const std::string &name : loader.GetLibraryNames())
    files += (files.empty() ? "" : ", ") + name;
  throw EDbSQLException(
      runtime::Format("Entry point %s is not found in %s", MySQLEntryName(entry), files));
}

// The interface passes untyped handles, and these casts give them the header's struct types
// unchecked. Wherever members are then read directly, the loaded library must lay out its structs
// as the header does.
static MYSQL *Record(PMYSQL handle) {
  return static_cast<MYSQL *>(handle);
}
static MYSQL_RES *Result(PMYSQL_RES result) {
  return static_cast<MYSQL_RES *>(result);
}
static MYSQL_FIELD *Field(PMYSQL_FIELD field) {
  return static_cast<MYSQL_FIELD *>(field);
}

void TDbMySQLPlainDriverBase::Debug(const char *debug) {
  Call<decltype(&::mysql_debug)>(E::mysql_debug)(debug);
}

int TDbMySQLPlainDriverBase::DumpDebugInfo(PMYSQL handle) {
  return Call<decltype(&::mysql_dump_debug_info)>(E::mysql_dump_debug_info)(Record(handle));
}

// The answer is a copy, so it survives the next client call on the handle, which may overwrite the
// client's own message.
std::string TDbMySQLPlainDriverBase::GetLastError(PMYSQL handle) {
  if (ReadsRecord())
    return Record(handle)->net.last_error;
  return Call<decltype(&::mysql_error)>(E::mysql_error)(Record(handle));
}

int TDbMySQLPlainDriverBase::GetLastErrorCode(PMYSQL handle) {
  if (ReadsRecord())
    return static_cast<int>(Record(handle)->net.last_errno);
  return static_cast<int>(Call<decltype(&::mysql_errno)>(E::mysql_errno)(Record(handle)));
}

PMYSQL TDbMySQLPlainDriverBase::Init(PMYSQL &handle) {
  // Looked up before anything is allocated, so a missing entry throws without leaking a record.
  auto init = Call<decltype(&::mysql_init)>(E::mysql_init);
  if (!ReadsRecord()) {
    handle = init(nullptr);
    return handle;
  }
  // The older clients were handed their record: it stays ours to free,
  // whatever mysql_init answers.
  handle = std::calloc(1, sizeof(MYSQL));
  // The answer and the handle can differ here: if mysql_init fails, the answer is null while the
  // handle still holds a record that FreeHandle must release.
  return init(Record(handle));
}

// Call Close first, as it still needs the record. Without ReadsRecord() the record was allocated
// by mysql_init and is freed by mysql_close, so only the pointer is cleared here.
void TDbMySQLPlainDriverBase::FreeHandle(PMYSQL &handle) {
  if (ReadsRecord())
    std::free(handle);
  handle = nullptr;
}

PMYSQL TDbMySQLPlainDriverBase::Connect(PMYSQL handle, const char *host, const char *user,
                                        const char *password) {
  return Call<MySQLConnectFunction>(E::mysql_connect)(Record(handle), host, user, password);
}

PMYSQL TDbMySQLPlainDriverBase::RealConnect(PMYSQL handle, const char *host, const char *user,
                                            const char *password, const char *database,
                                            unsigned port, const char *socket,
                                            unsigned long clientFlags) {
  return Call<decltype(&::mysql_real_connect)>(E::mysql_real_connect)(
      Record(handle), host, user, password, database, port, socket, clientFlags);
}

void TDbMySQLPlainDriverBase::Close(PMYSQL handle) {
  Call<decltype(&::mysql_close)>(E::mysql_close)(Record(handle));
}

int TDbMySQLPlainDriverBase::ExecQuery(PMYSQL handle, const char *query) {
  return Call<decltype(&::mysql_query)>(E::mysql_query)(Record(handle), query);
}

// The explicit length lets the statement contain zero bytes, at which ExecQuery would stop
// reading.
int TDbMySQLPlainDriverBase::ExecRealQuery(PMYSQL handle, const char *query, unsigned long length) {
  return Call<decltype(&::mysql_real_query)>(E::mysql_real_query)(Record(handle), query, length);
}

int TDbMySQLPlainDriverBase::SelectDatabase(PMYSQL handle, const char *database) {
  return Call<decltype(&::mysql_select_db)>(E::mysql_select_db)(Record(handle), database);
}

int TDbMySQLPlainDriverBase::CreateDatabase(PMYSQL handle, const char *database) {
  return Call<MySQLDatabaseFunction>(E::mysql_create_db)(Record(handle), database);
}

int TDbMySQLPlainDriverBase::DropDatabase(PMYSQL handle, const char *database) {
  return Call<MySQLDatabaseFunction>(E::mysql_drop_db)(Record(handle), database);
}

int TDbMySQLPlainDriverBase::Shutdown(PMYSQL handle, int level) {
  return Call<decltype(&::mysql_shutdown)>(E::mysql_shutdown)(
      Record(handle), static_cast<mysql_enum_shutdown_level>(level));
}

int TDbMySQLPlainDriverBase::Refresh(PMYSQL handle, unsigned options) {
  return Call<decltype(&::mysql_refresh)>(E::mysql_refresh)(Record(handle), options);
}

int TDbMySQLPlainDriverBase::Kill(PMYSQL handle, unsigned long processId) {
  return Call<decltype(&::mysql_kill)>(E::mysql_kill)(Record(handle), processId);
}

int TDbMySQLPlainDriverBase::Ping(PMYSQL handle) {
  return Call<decltype(&::mysql_ping)>(E::mysql_ping)(Record(handle));
}

const char *TDbMySQLPlainDriverBase::GetStatInfo(PMYSQL handle) {
  return Call<decltype(&::mysql_stat)>(E::mysql_stat)(Record(handle));
}

int TDbMySQLPlainDriverBase::SetOptions(PMYSQL handle, int option, const void *argument) {
  return Call<decltype(&::mysql_options)>(E::mysql_options)(
      Record(handle), static_cast<mysql_option>(option), argument);
}

// The target needs room for 2 * length + 1 bytes, as every byte may gain a backslash and a
// terminator follows. For a'b that means 7 bytes, of which 4 and the terminator are used; the
// answer is 4. No connection is involved, so its character set is not considered.
unsigned long TDbMySQLPlainDriverBase::EscapeString(char *target, const char *source,
                                                    unsigned long length) {
  return Call<decltype(&::mysql_escape_string)>(E::mysql_escape_string)(target, source, length);
}

const char *TDbMySQLPlainDriverBase::GetServerInfo(PMYSQL handle) {
  return Call<decltype(&::mysql_get_server_info)>(E::mysql_get_server_info)(Record(handle));
}

const char *TDbMySQLPlainDriverBase::GetClientInfo() {
  return Call<decltype(&::mysql_get_client_info)>(E::mysql_get_client_info)();
}

const char *TDbMySQLPlainDriverBase::GetHostInfo(PMYSQL handle) {
  return Call<decltype(&::mysql_get_host_info)>(E::mysql_get_host_info)(Record(handle));
}

unsigned TDbMySQLPlainDriverBase::GetProtoInfo(PMYSQL handle) {
  return Call<decltype(&::mysql_get_proto_info)>(E::mysql_get_proto_info)(Record(handle));
}

unsigned long TDbMySQLPlainDriverBase::GetThreadId(PMYSQL handle) {
  if (ReadsRecord())
    return Record(handle)->thread_id;
  return Call<decltype(&::mysql_thread_id)>(E::mysql_thread_id)(Record(handle));
}

PMYSQL_RES TDbMySQLPlainDriverBase::GetListDatabases(PMYSQL handle, const char *wildcard) {
  return Call<decltype(&::mysql_list_dbs)>(E::mysql_list_dbs)(Record(handle), wildcard);
}

PMYSQL_RES TDbMySQLPlainDriverBase::GetListTables(PMYSQL handle, const char *wildcard) {
  return Call<decltype(&::mysql_list_tables)>(E::mysql_list_tables)(Record(handle), wildcard);
}

PMYSQL_RES TDbMySQLPlainDriverBase::GetListFields(PMYSQL handle, const char *table,
                                                  const char *wildcard) {
  return Call<decltype(&::mysql_list_fields)>(E::mysql_list_fields)(Record(handle), table,
                                                                    wildcard);
}

PMYSQL_RES TDbMySQLPlainDriverBase::GetListProcesses(PMYSQL handle) {
  return Call<decltype(&::mysql_list_processes)>(E::mysql_list_processes)(Record(handle));
}

// Reads the whole result into client memory. Null can mean a failure or a statement without rows,
// so the error code has to tell them apart.
PMYSQL_RES TDbMySQLPlainDriverBase::StoreResult(PMYSQL handle) {
  return Call<decltype(&::mysql_store_result)>(E::mysql_store_result)(Record(handle));
}

// Rows stay on the server until fetched, and they must be fetched to the end or the result freed
// before the connection takes another statement.
PMYSQL_RES TDbMySQLPlainDriverBase::UseResult(PMYSQL handle) {
  return Call<decltype(&::mysql_use_result)>(E::mysql_use_result)(Record(handle));
}

// Rows, lengths and fields obtained from the result point into it and are invalid afterwards.
void TDbMySQLPlainDriverBase::FreeResult(PMYSQL_RES result) {
  Call<decltype(&::mysql_free_result)>(E::mysql_free_result)(Result(result));
}

uint64_t TDbMySQLPlainDriverBase::GetAffectedRows(PMYSQL handle) {
  if (!ReadsRecord())
    return Call<decltype(&::mysql_affected_rows)>(E::mysql_affected_rows)(Record(handle));
  // The older clients answered 32 bits.
  const uint64_t rows = Record(handle)->affected_rows;
  // 4294967295 still passes and 4294967296 throws. The client's all-ones value for a failed
  // statement throws as well.
  if (rows >> 32 != 0)
    throw runtime::ERangeError();
  return rows;
}

uint64_t TDbMySQLPlainDriverBase::GetInsertId(PMYSQL handle) {
  if (ReadsRecord())
    return Record(handle)->insert_id;
  return Call<decltype(&::mysql_insert_id)>(E::mysql_insert_id)(Record(handle));
}

PMYSQL_ROW TDbMySQLPlainDriverBase::FetchRow(PMYSQL_RES result) {
  return Call<decltype(&::mysql_fetch_row)>(E::mysql_fetch_row)(Result(result));
}

// Describes the row last fetched, so it has to be asked again after each FetchRow. Values may
// contain zero bytes, which makes these lengths the only reliable ones.
unsigned long *TDbMySQLPlainDriverBase::FetchLengths(PMYSQL_RES result) {
  return Call<decltype(&::mysql_fetch_lengths)>(E::mysql_fetch_lengths)(Result(result));
}

PMYSQL_FIELD TDbMySQLPlainDriverBase::FetchField(PMYSQL_RES result) {
  return Call<decltype(&::mysql_fetch_field)>(E::mysql_fetch_field)(Result(result));
}

// Needs a result from StoreResult, since rows that are still on the server cannot be sought.
void TDbMySQLPlainDriverBase::SeekData(PMYSQL_RES result, uint64_t offset) {
  Call<decltype(&::mysql_data_seek)>(E::mysql_data_seek)(Result(result), offset);
}

// The position is one the client handed out, such as an earlier answer of this method, not a row
// number.
PMYSQL_ROW_OFFSET TDbMySQLPlainDriverBase::SeekRow(PMYSQL_RES result, PMYSQL_ROW_OFFSET row) {
  return Call<decltype(&::mysql_row_seek)>(E::mysql_row_seek)(Result(result),
                                                              static_cast<MYSQL_ROW_OFFSET>(row));
}

// Moves the cursor that FetchField advances and answers its former position; offset 0 starts the
// fields over.
unsigned TDbMySQLPlainDriverBase::SeekField(PMYSQL_RES result, unsigned offset) {
  return Call<decltype(&::mysql_field_seek)>(E::mysql_field_seek)(Result(result), offset);
}

uint8_t TDbMySQLPlainDriverBase::GetFieldType(PMYSQL_FIELD field) {
  return static_cast<uint8_t>(Field(field)->type);
}

unsigned TDbMySQLPlainDriverBase::GetFieldFlags(PMYSQL_FIELD field) {
  return Field(field)->flags;
}

uint8_t TDbMySQLPlainDriverBase::GetStatus(PMYSQL handle) {
  return static_cast<uint8_t>(Record(handle)->status);
}

// For a result from UseResult this counts just the rows fetched so far.
uint64_t TDbMySQLPlainDriverBase::GetRowCount(PMYSQL_RES result) {
  return Result(result)->row_count;
}

unsigned TDbMySQLPlainDriverBase::GetFieldCount(PMYSQL_RES result) {
  return Result(result)->field_count;
}

const char *TDbMySQLPlainDriverBase::GetFieldName(PMYSQL_FIELD field) {
  return Field(field)->name;
}

const char *TDbMySQLPlainDriverBase::GetFieldTable(PMYSQL_FIELD field) {
  // libmariadb gives a computed column an empty table name.
  const char *table = Field(field)->table;
  // Null and empty both become null, leaving callers one test for a column without a table.
  return table && *table ? table : nullptr;
}

unsigned long TDbMySQLPlainDriverBase::GetFieldLength(PMYSQL_FIELD field) {
  return Field(field)->length;
}

unsigned long TDbMySQLPlainDriverBase::GetFieldMaxLength(PMYSQL_FIELD field) {
  return Field(field)->max_length;
}

int TDbMySQLPlainDriverBase::GetFieldDecimals(PMYSQL_FIELD field) {
  return static_cast<int>(Field(field)->decimals);
}

// The column must also be below GetFieldCount, which a bare row cannot check. A null answer is an
// SQL NULL, as opposed to an empty string.
char *TDbMySQLPlainDriverBase::GetFieldData(PMYSQL_ROW row, unsigned column) {
  if (column > 255)
    throw runtime::ERangeError();
  return row[column];
}

// Needs the same 2 * length + 1 bytes as EscapeString, but follows the character set of the
// connection, so the handle must be a live one.
unsigned long TDbMySQLPlainDriverBase::RealEscapeString(PMYSQL handle, char *target,
                                                        const char *source, unsigned long length) {
  return Call<decltype(&::mysql_real_escape_string)>(E::mysql_real_escape_string)(
      Record(handle), target, source, length);
}
} // namespace vekt::db::mysql
