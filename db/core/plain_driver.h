#pragma once

#include "db/core/object.h"

#include <cstdint>
#include <string>

// Plain drivers: one interface per client library, offering its entry points
// as operations. Handles are the library's own records, passed through opaque.
namespace vekt::db {
class IDbPlainDriver : public virtual IInterface {
public:
  /// The protocol name of the URL, e.g. "postgresql-8.x".
  virtual std::string GetProtocol() const = 0;
  virtual std::string GetDescription() const = 0;
  /// Loads the client library unless it is loaded already.
  /// \throws runtime::Exception the loader's error.
  virtual void Initialize() = 0;
};

// The MySQL client's records, opaque here: only the plain drivers read them.
using PMYSQL = void *;            // a connection
using PMYSQL_RES = void *;        // a result
using PMYSQL_FIELD = void *;      // a field description of a result
using PMYSQL_ROW = char **;       // a row: one text per column, null for NULL
using PMYSQL_ROW_OFFSET = void *; // a row's place in a stored result

/// The MySQL client library, one operation per entry point, with the
/// library's own arguments and results. Operations never raise on a client
/// error: callers read GetLastErrorCode and GetLastError. One the loaded
/// library lacks raises EDbSQLException naming it and the library.
class IDbMySQLPlainDriver : public virtual IDbPlainDriver {
public:
  virtual void Debug(const char *debug) = 0;
  virtual int DumpDebugInfo(PMYSQL handle) = 0;
  /// The last call's message on \p handle (zero-terminated 8-bit text).
  virtual std::string GetLastError(PMYSQL handle) = 0;
  /// 0 when the last call on \p handle succeeded.
  virtual int GetLastErrorCode(PMYSQL handle) = 0;
  /// A new connection record in \p handle (null when none could be made);
  /// returns what mysql_init returned.
  virtual PMYSQL Init(PMYSQL &handle) = 0;
  /// Releases what Init made, after Close, and clears \p handle; nothing
  /// for a null one.
  virtual void FreeHandle(PMYSQL &handle) = 0;
  virtual PMYSQL Connect(PMYSQL handle, const char *host, const char *user,
                         const char *password) = 0;
  /// Null on failure.
  virtual PMYSQL RealConnect(PMYSQL handle, const char *host, const char *user,
                             const char *password, const char *database, unsigned port,
                             const char *socket, unsigned long clientFlags) = 0;
  virtual void Close(PMYSQL handle) = 0;
  /// 0 on success.
  virtual int ExecQuery(PMYSQL handle, const char *query) = 0;
  virtual int ExecRealQuery(PMYSQL handle, const char *query, unsigned long length) = 0;
  virtual int SelectDatabase(PMYSQL handle, const char *database) = 0;
  virtual int CreateDatabase(PMYSQL handle, const char *database) = 0;
  virtual int DropDatabase(PMYSQL handle, const char *database) = 0;
  virtual int Shutdown(PMYSQL handle, int level) = 0;
  virtual int Refresh(PMYSQL handle, unsigned options) = 0;
  virtual int Kill(PMYSQL handle, unsigned long processId) = 0;
  virtual int Ping(PMYSQL handle) = 0;
  virtual const char *GetStatInfo(PMYSQL handle) = 0;
  /// \p option as the library numbers it (0 connect time-out, 1 compression,
  /// 7 character set name).
  virtual int SetOptions(PMYSQL handle, int option, const void *argument) = 0;
  /// Writes at most 2 * \p length + 1 bytes to \p target; the escaped length.
  virtual unsigned long EscapeString(char *target, const char *source, unsigned long length) = 0;
  virtual const char *GetServerInfo(PMYSQL handle) = 0;
  virtual const char *GetClientInfo() = 0;
  virtual const char *GetHostInfo(PMYSQL handle) = 0;
  virtual unsigned GetProtoInfo(PMYSQL handle) = 0;
  virtual unsigned long GetThreadId(PMYSQL handle) = 0;
  virtual PMYSQL_RES GetListDatabases(PMYSQL handle, const char *wildcard) = 0;
  virtual PMYSQL_RES GetListTables(PMYSQL handle, const char *wildcard) = 0;
  virtual PMYSQL_RES GetListFields(PMYSQL handle, const char *table, const char *wildcard) = 0;
  virtual PMYSQL_RES GetListProcesses(PMYSQL handle) = 0;
  /// Null when the last query gave no result (or on failure).
  virtual PMYSQL_RES StoreResult(PMYSQL handle) = 0;
  virtual PMYSQL_RES UseResult(PMYSQL handle) = 0;
  virtual void FreeResult(PMYSQL_RES result) = 0;
  /// \throws runtime::ERangeError before 4.1 for a count past 32 bits.
  virtual uint64_t GetAffectedRows(PMYSQL handle) = 0;
  /// The AUTO_INCREMENT value the last statement on \p handle made, 0 when
  /// it made none: what the server answered that statement, asked nothing.
  virtual uint64_t GetInsertId(PMYSQL handle) = 0;
  /// Null after the last row.
  virtual PMYSQL_ROW FetchRow(PMYSQL_RES result) = 0;
  /// The byte lengths of the current row's values.
  virtual unsigned long *FetchLengths(PMYSQL_RES result) = 0;
  /// Null after the last field.
  virtual PMYSQL_FIELD FetchField(PMYSQL_RES result) = 0;
  virtual void SeekData(PMYSQL_RES result, uint64_t offset) = 0;
  virtual PMYSQL_ROW_OFFSET SeekRow(PMYSQL_RES result, PMYSQL_ROW_OFFSET row) = 0;
  virtual unsigned SeekField(PMYSQL_RES result, unsigned offset) = 0;
  /// MySQL's type code (0 decimal ... 254 string).
  virtual uint8_t GetFieldType(PMYSQL_FIELD field) = 0;
  virtual unsigned GetFieldFlags(PMYSQL_FIELD field) = 0;
  /// 0 when ready; otherwise the last query left a result to read.
  virtual uint8_t GetStatus(PMYSQL handle) = 0;
  virtual uint64_t GetRowCount(PMYSQL_RES result) = 0;
  virtual unsigned GetFieldCount(PMYSQL_RES result) = 0;
  virtual const char *GetFieldName(PMYSQL_FIELD field) = 0;
  /// Null for a computed column.
  virtual const char *GetFieldTable(PMYSQL_FIELD field) = 0;
  virtual unsigned long GetFieldLength(PMYSQL_FIELD field) = 0;
  virtual unsigned long GetFieldMaxLength(PMYSQL_FIELD field) = 0;
  virtual int GetFieldDecimals(PMYSQL_FIELD field) = 0;
  /// The text of column \p column (0-based) of \p row; null for NULL.
  /// \throws runtime::ERangeError for a column past 255.
  virtual char *GetFieldData(PMYSQL_ROW row, unsigned column) = 0;
  /// EscapeString in the character set of \p handle, and minding its
  /// server's NO_BACKSLASH_ESCAPES mode.
  virtual unsigned long RealEscapeString(PMYSQL handle, char *target, const char *source,
                                         unsigned long length) = 0;
};
} // namespace vekt::db
