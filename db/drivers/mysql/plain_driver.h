/*
 * Turns one list of entry point names into typed calls on the MySQL client. The list yields the
 * enumerators, and an enumerator's position is also its index into a loader's slot table, so the
 * order of the list decides which names a binding holds. A driver stores no library pointer, just
 * its version, which selects the process-wide loader its drivers share. A typed method asks
 * EntryPoint for the slot and casts it to the C signature, so Initialize has to succeed before the
 * library can be called. Result handles then run from StoreResult or UseResult through the fetch
 * calls to FreeResult.
 */
#pragma once

#include "db/core/native_loader.h"
#include "db/core/object.h"
#include "db/core/plain_driver.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The MySQL client library, opened at run time by four bindings (client
// generations 3.20, 3.23, 4.0 and 4.1), each with its own loader, its own
// list of bound names and its own plain driver. All four open libmariadb:
// its records are read through mysql.h's structures, never by offsets.
namespace vekt::db::mysql {
/// Every bound name: 35 of all generations, 29 more from 4.0, 20 more in 4.1.
#define VEKT_MYSQL_ENTRIES(X)                                                                      \
  X(mysql_debug)                                                                                   \
  X(mysql_dump_debug_info)                                                                         \
  X(mysql_init)                                                                                    \
  X(mysql_connect)                                                                                 \
  X(mysql_real_connect)                                                                            \
  X(mysql_close)                                                                                   \
  X(mysql_select_db)                                                                               \
  X(mysql_create_db)                                                                               \
  X(mysql_drop_db)                                                                                 \
  X(mysql_query)                                                                                   \
  X(mysql_real_query)                                                                              \
  X(mysql_shutdown)                                                                                \
  X(mysql_refresh)                                                                                 \
  X(mysql_kill)                                                                                    \
  X(mysql_ping)                                                                                    \
  X(mysql_stat)                                                                                    \
  X(mysql_options)                                                                                 \
  X(mysql_escape_string)                                                                           \
  X(mysql_get_server_info)                                                                         \
  X(mysql_get_client_info)                                                                         \
  X(mysql_get_host_info)                                                                           \
  X(mysql_get_proto_info)                                                                          \
  X(mysql_list_fields)                                                                             \
  X(mysql_list_processes)                                                                          \
  X(mysql_list_dbs)                                                                                \
  X(mysql_list_tables)                                                                             \
  X(mysql_data_seek)                                                                               \
  X(mysql_row_seek)                                                                                \
  X(mysql_field_seek)                                                                              \
  X(mysql_fetch_row)                                                                               \
  X(mysql_fetch_lengths)                                                                           \
  X(mysql_fetch_field)                                                                             \
  X(mysql_use_result)                                                                              \
  X(mysql_store_result)                                                                            \
  X(mysql_free_result)                                                                             \
  X(mysql_server_init)                                                                             \
  X(mysql_server_end)                                                                              \
  X(mysql_thread_init)                                                                             \
  X(mysql_thread_end)                                                                              \
  X(mysql_ssl_set)                                                                                 \
  X(mysql_change_user)                                                                             \
  X(mysql_send_query)                                                                              \
  X(mysql_read_query_result)                                                                       \
  X(mysql_master_query)                                                                            \
  X(mysql_master_send_query)                                                                       \
  X(mysql_slave_query)                                                                             \
  X(mysql_slave_send_query)                                                                        \
  X(mysql_enable_rpl_parse)                                                                        \
  X(mysql_disable_rpl_parse)                                                                       \
  X(mysql_rpl_parse_enabled)                                                                       \
  X(mysql_enable_reads_from_master)                                                                \
  X(mysql_disable_reads_from_master)                                                               \
  X(mysql_reads_from_master_enabled)                                                               \
  X(mysql_rpl_query_type)                                                                          \
  X(mysql_rpl_probe)                                                                               \
  X(mysql_set_master)                                                                              \
  X(mysql_add_slave)                                                                               \
  X(mysql_real_escape_string)                                                                      \
  X(mysql_thread_safe)                                                                             \
  X(mysql_manager_init)                                                                            \
  X(mysql_manager_connect)                                                                         \
  X(mysql_manager_close)                                                                           \
  X(mysql_manager_command)                                                                         \
  X(mysql_manager_fetch_line)                                                                      \
  X(mysql_num_rows)                                                                                \
  X(mysql_num_fields)                                                                              \
  X(mysql_eof)                                                                                     \
  X(mysql_fetch_field_direct)                                                                      \
  X(mysql_fetch_fields)                                                                            \
  X(mysql_row_tell)                                                                                \
  X(mysql_field_tell)                                                                              \
  X(mysql_field_count)                                                                             \
  X(mysql_affected_rows)                                                                           \
  X(mysql_insert_id)                                                                               \
  X(mysql_errno)                                                                                   \
  X(mysql_error)                                                                                   \
  X(mysql_sqlstate)                                                                                \
  X(mysql_warning_count)                                                                           \
  X(mysql_info)                                                                                    \
  X(mysql_thread_id)                                                                               \
  X(mysql_character_set_name)                                                                      \
  X(mysql_set_server_option)                                                                       \
  X(mysql_get_client_version)                                                                      \
  X(mysql_get_server_version)

// Values follow the list order from 0: mysql_debug is 0, mysql_free_result 34, mysql_server_init
// 35, mysql_num_rows 64 and mysql_get_server_version 83. Inserting a name in the middle shifts all
// later ones, and with them the cut-offs at 35 and 64.
enum class TDbMySQLEntry : uint8_t {
#define VEKT_ENTRY(name) name,
  VEKT_MYSQL_ENTRIES(VEKT_ENTRY)
#undef VEKT_ENTRY
};
// 35 + 29 + 20. Written by hand, so it must change together with the list: it sizes the slot
// table, and Slot indexes that table without a range check.
constexpr size_t MySQLEntryCount = 84;

/// The four bindings, one per client generation.
enum class TDbMySQLVersion : uint8_t { MySQL320, MySQL323, MySQL40, MySQL41 };

/// The file every binding opens.
inline const std::string MySQLLibraryName = "libmariadb.so.3";

/// The name of \p entry as the library exports it.
const char *MySQLEntryName(TDbMySQLEntry entry);

/// Loads the library and binds the first names of the list: 35 for 3.20 and
/// 3.23, 64 for 4.0, all 84 for 4.1, and mysql_real_escape_string for every
/// generation. A name the library lacks leaves its
/// slot empty; loading does not fail for it.
class TDbMySQLNativeLibraryLoader : public TDbNativeLibraryLoader {
public:
  // The entryCount argument is the length of the prefix to bind, not a count of names the library
  // is known to export.
  TDbMySQLNativeLibraryLoader(std::vector<std::string> names, size_t entryCount);
  // Once the base destructor runs, virtual calls no longer reach this class, so cleanup that needs
  // this FreeNativeLibrary has to start from here.
  ~TDbMySQLNativeLibraryLoader() override;
  // Fills the slots with addresses inside the opened library, so a pointer taken from Slot must
  // not outlive the library's unloading.
  bool Load() override;
  /// The last loader of a library ends the client's process-wide state
  /// (mysql_server_end) before the library goes.
  void FreeNativeLibrary() override;
  /// The entry point bound for \p entry: null until loaded, when the library
  /// lacks it or when this binding's list does not hold it.
  void *Slot(TDbMySQLEntry entry) const { return slots_[static_cast<size_t>(entry)]; }
  // Not the number of usable slots: mysql_real_escape_string, at index 57, is bound even where
  // this is 35, and a name the library lacks leaves a hole below it.
  size_t EntryCount() const { return entryCount_; }

private:
  size_t entryCount_;
  // Full size for every generation, so any enumerator is a valid index; the braces zero it, which
  // is what makes an unbound entry read as null.
  std::array<void *, MySQLEntryCount> slots_{};
};

/// The process-wide loader of \p version, made on first use (not loaded).
TDbMySQLNativeLibraryLoader &MySQLLoader(TDbMySQLVersion version);
/// Replaces the file names of \p version's loader; only before its first
/// load (tests).
void SetMySQLLibraryNames(TDbMySQLVersion version, std::vector<std::string> names);

/// A plain driver over its generation's loader. Before 4.1 the error, thread
/// id and affected rows are read from the connection record, and Init
/// allocates that record itself; 4.1 asks the library for all of them.
class TDbMySQLPlainDriverBase : public TDbAbstractObject, public virtual IDbMySQLPlainDriver {
public:
  std::string GetProtocol() const override;
  std::string GetDescription() const override;
  /// \throws runtime::Exception "None of the dynamic libraries can be found:
  /// %s"; the next call tries again.
  void Initialize() override;

  void Debug(const char *debug) override;
  int DumpDebugInfo(PMYSQL handle) override;
  // Returned as a string of its own, so the text outlives the next call on the handle, which may
  // overwrite the client's message buffer. mysql_error is at index 75, beyond the 64 names of 4.0,
  // hence the record is read before 4.1.
  std::string GetLastError(PMYSQL handle) override;
  int GetLastErrorCode(PMYSQL handle) override;
  // Must come before SetOptions and RealConnect, which work on the initialized record.
  PMYSQL Init(PMYSQL &handle) override;
  // Needed beside Close because mysql_close releases just the records that mysql_init allocated,
  // while before 4.1 Init allocates the record itself.
  void FreeHandle(PMYSQL &handle) override;
  PMYSQL Connect(PMYSQL handle, const char *host, const char *user, const char *password) override;
  // By the client's rules a null database selects none, port 0 and a null socket mean the
  // defaults, and clientFlags is a bit mask.
  PMYSQL RealConnect(PMYSQL handle, const char *host, const char *user, const char *password,
                     const char *database, unsigned port, const char *socket,
                     unsigned long clientFlags) override;
  void Close(PMYSQL handle) override;
  // The query ends at its first zero byte; a statement carrying binary data needs ExecRealQuery,
  // which takes the length.
  int ExecQuery(PMYSQL handle, const char *query) override;
  int ExecRealQuery(PMYSQL handle, const char *query, unsigned long length) override;
  int SelectDatabase(PMYSQL handle, const char *database) override;
  int CreateDatabase(PMYSQL handle, const char *database) override;
  int DropDatabase(PMYSQL handle, const char *database) override;
  int Shutdown(PMYSQL handle, int level) override;
  int Refresh(PMYSQL handle, unsigned options) override;
  // The id is the server's thread id, the same number GetThreadId gives for a connection.
  int Kill(PMYSQL handle, unsigned long processId) override;
  // If automatic reconnection is enabled, the client may open a new session here, which changes
  // the thread id and drops session state.
  int Ping(PMYSQL handle) override;
  const char *GetStatInfo(PMYSQL handle) override;
  // The type behind argument depends on the option, for example a pointer to unsigned int for a
  // timeout but the characters themselves for a text option. Options for connecting must be set
  // before RealConnect.
  int SetOptions(PMYSQL handle, int option, const void *argument) override;
  // The target needs 2 * length + 1 bytes, since each byte may be doubled and a terminator
  // follows: 5 source bytes need 11. Without a handle, the connection's character set cannot be
  // considered.
  unsigned long EscapeString(char *target, const char *source, unsigned long length) override;
  const char *GetServerInfo(PMYSQL handle) override;
  const char *GetClientInfo() override;
  const char *GetHostInfo(PMYSQL handle) override;
  unsigned GetProtoInfo(PMYSQL handle) override;
  unsigned long GetThreadId(PMYSQL handle) override;
  // The wildcard takes % and _ as in LIKE, and null lists everything. The result has to be
  // released with FreeResult.
  PMYSQL_RES GetListDatabases(PMYSQL handle, const char *wildcard) override;
  PMYSQL_RES GetListTables(PMYSQL handle, const char *wildcard) override;
  PMYSQL_RES GetListFields(PMYSQL handle, const char *table, const char *wildcard) override;
  PMYSQL_RES GetListProcesses(PMYSQL handle) override;
  // Copies all rows to the client, so the row count is known at once, SeekData works and the
  // connection is free for other statements. TDbMySQLResultSet::Open raises an error on a null
  // result.
  PMYSQL_RES StoreResult(PMYSQL handle) override;
  // Rows are fetched from the server one by one, so the connection stays busy until the last is
  // read or the result is freed. TDbMySQLResultSet therefore starts with a row count of 0 and
  // refuses MoveAbsolute.
  PMYSQL_RES UseResult(PMYSQL handle) override;
  // Rows, fields and lengths obtained from the result die with it, which is why
  // TDbMySQLResultSet::Close also clears its row handle.
  void FreeResult(PMYSQL_RES result) override;
  uint64_t GetAffectedRows(PMYSQL handle) override;
  // Must be read before another statement runs on the handle. The cached resolver calls it
  // straight after its insert and takes 0 as no generated key.
  uint64_t GetInsertId(PMYSQL handle) override;
  PMYSQL_ROW FetchRow(PMYSQL_RES result) override;
  // Describes the row fetched last, so call it after FetchRow and before the next one. GetString
  // relies on it to keep values that contain zero bytes whole.
  unsigned long *FetchLengths(PMYSQL_RES result) override;
  // Returns the field under the cursor and moves on, null past the last. TDbMySQLResultSet::Open
  // calls SeekField first to read a chosen column.
  PMYSQL_FIELD FetchField(PMYSQL_RES result) override;
  // Offsets count from 0 and need a stored result: MoveAbsolute passes row - 1, so row 5 becomes
  // offset 4.
  void SeekData(PMYSQL_RES result, uint64_t offset) override;
  // The offset is a position handed out by the client, not a row number; mysql_row_seek returns
  // the previous one, so it can be restored.
  PMYSQL_ROW_OFFSET SeekRow(PMYSQL_RES result, PMYSQL_ROW_OFFSET row) override;
  unsigned SeekField(PMYSQL_RES result, unsigned offset) override;
  uint8_t GetFieldType(PMYSQL_FIELD field) override;
  // A bit mask: with 0x201, TDbMySQLResultSet::Open finds 0x1 (not null) and 0x200
  // (auto-increment), so the column gets Nullable 0 and AutoIncrement true.
  unsigned GetFieldFlags(PMYSQL_FIELD field) override;
  uint8_t GetStatus(PMYSQL handle) override;
  // Kept at 64 bits; TDbMySQLResultSet::Open raises a range error above INT_MAX, because its row
  // numbers are int.
  uint64_t GetRowCount(PMYSQL_RES result) override;
  unsigned GetFieldCount(PMYSQL_RES result) override;
  const char *GetFieldName(PMYSQL_FIELD field) override;
  // Null matters to the caller: TDbMySQLResultSet::Open marks such a column read-only and gives it
  // an empty table name.
  const char *GetFieldTable(PMYSQL_FIELD field) override;
  unsigned long GetFieldLength(PMYSQL_FIELD field) override;
  // The longest value in a stored result, against the declared width from GetFieldLength. Open
  // takes the larger as Precision: width 10 and longest 14 give Precision 14, but a display size
  // of 10.
  unsigned long GetFieldMaxLength(PMYSQL_FIELD field) override;
  int GetFieldDecimals(PMYSQL_FIELD field) override;
  // Columns count from 0 and null means SQL NULL. The row carries no column count, so the caller
  // checks the range first, as TDbMySQLResultSet::Field does.
  char *GetFieldData(PMYSQL_ROW row, unsigned column) override;
  // Needs the same 2 * length + 1 target as EscapeString, but takes the connection's character set
  // into account through the handle.
  unsigned long RealEscapeString(PMYSQL handle, char *target, const char *source,
                                 unsigned long length) override;

  /// The bound entry point. \throws EDbSQLException naming the entry point
  /// and the library when the library lacks it or this binding does not
  /// bind it.
  void *EntryPoint(TDbMySQLEntry entry) const;

protected:
  explicit TDbMySQLPlainDriverBase(TDbMySQLVersion version) : version_(version) {}

private:
  // F must be a function pointer type matching the entry's C signature exactly; the cast checks
  // nothing, and a mismatch is undefined behaviour. An unbound entry throws in EntryPoint, so no
  // null pointer gets called.
  template <class F> F Call(TDbMySQLEntry entry) const {
    return reinterpret_cast<F>(EntryPoint(entry));
  }
  /// Before 4.1: values come from the connection record itself.
  bool ReadsRecord() const { return version_ != TDbMySQLVersion::MySQL41; }

  // Selects both the loader and, through ReadsRecord, the way values are obtained, so the two
  // cannot disagree.
  TDbMySQLVersion version_;
};

class TDbMySQL320PlainDriver : public TDbMySQLPlainDriverBase {
public:
  TDbMySQL320PlainDriver() : TDbMySQLPlainDriverBase(TDbMySQLVersion::MySQL320) {}
};

// Binds as many names as 3.20 but through a loader of its own, so loading one does not fill the
// other's slots.
class TDbMySQL323PlainDriver : public TDbMySQLPlainDriverBase {
public:
  TDbMySQL323PlainDriver() : TDbMySQLPlainDriverBase(TDbMySQLVersion::MySQL323) {}
};

// Adds the names from mysql_server_init to mysql_manager_fetch_line, yet still reads the record:
// mysql_errno, at index 74, lies past its 64.
class TDbMySQL40PlainDriver : public TDbMySQLPlainDriverBase {
public:
  TDbMySQL40PlainDriver() : TDbMySQLPlainDriverBase(TDbMySQLVersion::MySQL40) {}
};

// The one driver for which ReadsRecord is false, since its binding reaches the accessors at the
// end of the list.
class TDbMySQL41PlainDriver : public TDbMySQLPlainDriverBase {
public:
  TDbMySQL41PlainDriver() : TDbMySQLPlainDriverBase(TDbMySQLVersion::MySQL41) {}
};
} // namespace vekt::db::mysql
