#pragma once

#include "db/core/native_loader.h"
#include "db/core/object.h"
#include "db/core/plain_driver.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// DB-Library, the C client of Sybase ASE and MS SQL Server, opened at run
// time by two bindings: "sybase" over FreeTDS's libsybdb, "mssql" over our
// shim with the MS argument lists. Each binding has its own loader, slots and
// lists of what its library reported through the error and message handlers.
namespace vekt::db::dblib {
enum class TDbDBLibLibrary : uint8_t { Sybase, MSSql };

struct TDbDBLibEntryName {
  const char *Name;
  bool Sybase; // bound by the Sybase loader
  bool MSSql;  // bound by the MS SQL loader
};
#include "db/drivers/dblib/entry_points.inc"
constexpr size_t DBLibEntryCount = std::size(DBLibEntryNames);

/// The row of \p name in DBLibEntryNames; evaluated at compile time, an
/// unknown name does not build.
consteval size_t DBLibEntryIndex(std::string_view name) {
  for (size_t i = 0; i < DBLibEntryCount; ++i)
    if (DBLibEntryNames[i].Name == name)
      return i;
  throw "not a DB-Library entry point";
}

/// The file names each binding opens.
inline const std::string SybaseLibraryName = "libsybdb.so.5";
inline const std::string MSSqlLibraryName = "libvekt_ntwdblib.so";

/// One call of the error handler.
struct TDBLibError {
  void *Handle; // null for errors outside a connection
  int32_t Severity;
  int32_t ErrorNumber;
  int32_t OsErrorNumber;
  std::string ErrorText;
  std::string OsErrorText;
};

/// One call of the message handler.
struct TDBLibMessage {
  void *Handle;
  int32_t MessageNumber;
  int32_t MessageState;
  int32_t Severity;
  std::string MessageText;
  std::string ServerName;
  std::string ProcedureName;
  int Line;
};

/// The process-wide lists of one library, filled by its handlers until the
/// next CheckError.
std::vector<std::unique_ptr<TDBLibError>> &ErrorList(TDbDBLibLibrary library);
std::vector<std::unique_ptr<TDBLibMessage>> &MessageList(TDbDBLibLibrary library);

} // namespace vekt::db::dblib

// FreeTDS's connection record, as its handlers receive it.
struct tds_dblib_dbprocess;

namespace vekt::db::dblib {
// The handlers each loader installs, with its library's argument lists.
namespace sybase {
int DBLibErrorHandler(tds_dblib_dbprocess *handle, int severity, int dberr, int oserr, char *dberrstr,
                      char *oserrstr);
int DBLibMessageHandler(tds_dblib_dbprocess *handle, int32_t msgno, int msgstate, int severity,
                        char *msgtext, char *srvname, char *procname, int line);
} // namespace sybase
namespace mssql {
int DBLibErrorHandler(void *handle, int severity, int dberr, int oserr, const char *dberrstr,
                      const char *oserrstr);
int DBLibMessageHandler(void *handle, int32_t msgno, int msgstate, int severity,
                        const char *msgtext, const char *srvname, const char *procname,
                        uint16_t line);
} // namespace mssql

/// Loads one library, binds its names (a name the library lacks leaves its
/// slot empty), starts it and installs the handlers; unloading puts back the
/// handlers found at load and ends the library before freeing it.
class TDbDBLibNativeLibraryLoader : public TDbNativeLibraryLoader {
public:
  /// Unloads the library when loaded.
  ~TDbDBLibNativeLibraryLoader() override;
  bool Load() override;
  void FreeNativeLibrary() override;
  TDbDBLibLibrary Library() const { return library_; }
  /// The slot of the name at \p index: null until bound, or when the
  /// library lacks it or this loader does not bind it.
  void *Slot(size_t index) const { return slots_[index]; }

protected:
  TDbDBLibNativeLibraryLoader(TDbDBLibLibrary library, std::vector<std::string> names)
      : TDbNativeLibraryLoader(std::move(names)), library_(library) {}

private:
  TDbDBLibLibrary library_;
  std::array<void *, DBLibEntryCount> slots_{};
  void *previousErrorHandler_ = nullptr;
  void *previousMessageHandler_ = nullptr;
};

class TDbSybaseNativeLibraryLoader : public TDbDBLibNativeLibraryLoader {
public:
  explicit TDbSybaseNativeLibraryLoader(std::vector<std::string> names = {SybaseLibraryName})
      : TDbDBLibNativeLibraryLoader(TDbDBLibLibrary::Sybase, std::move(names)) {}
};

class TDbMSSqlNativeLibraryLoader : public TDbDBLibNativeLibraryLoader {
public:
  explicit TDbMSSqlNativeLibraryLoader(std::vector<std::string> names = {MSSqlLibraryName})
      : TDbDBLibNativeLibraryLoader(TDbDBLibLibrary::MSSql, std::move(names)) {}
};

/// The process-wide loader of \p library, made on first use (not loaded);
/// freed at exit, which unloads the library.
TDbDBLibNativeLibraryLoader &DBLibLoader(TDbDBLibLibrary library);
/// Replaces the file names of \p library's loader; only before its first
/// load (tests).
void SetDBLibLibraryNames(TDbDBLibLibrary library, std::vector<std::string> names);

/// DB-Library as the driver's connections, statements and result sets use
/// it: each operation calls one entry point of its binding's library.
/// Handles are the library's connection and login records, passed opaque;
/// results are its return codes (1 is success). An operation whose entry
/// point is not bound raises EDbSQLException naming it and the library.
class IDbDBLibPlainDriver : public virtual IDbPlainDriver {
public:
  /// Raises runtime::Exception with the texts of the collected errors and
  /// of the messages above severity 1; both lists end empty.
  virtual void CheckError() = 0;
  virtual bool dbDead(void *handle) = 0;
  virtual void *dbLogin() = 0;
  virtual void dbLoginFree(void *login) = 0;
  virtual int dbSetLoginTime(int seconds) = 0;
  virtual int dbSetLName(void *login, const char *value, int item) = 0;
  virtual int dbSetLoginHost(void *login, const char *value) = 0;
  virtual int dbSetLoginUser(void *login, const char *value) = 0;
  virtual int dbSetLoginPassword(void *login, const char *value) = 0;
  virtual int dbSetLoginApp(void *login, const char *value) = 0;
  virtual int dbSetLoginLanguage(void *login, const char *value) = 0;
  virtual int dbSetLoginCharset(void *login, const char *value) = 0;
  virtual int dbSetLoginSecure(void *login) = 0;
  virtual int dbSetMaxProcs(int16_t count) = 0;
  /// The connection, or null when it failed.
  virtual void *dbOpen(void *login, const char *server) = 0;
  virtual int dbCancel(void *handle) = 0;
  virtual int dbCmd(void *handle, const char *sql) = 0;
  virtual int dbSqlExec(void *handle) = 0;
  virtual int dbResults(void *handle) = 0;
  virtual int dbCanQuery(void *handle) = 0;
  virtual int dbMoreCmds(void *handle) = 0;
  virtual int dbUse(void *handle, const char *database) = 0;
  virtual int dbSetOpt(void *handle, int option, const char *parameter, int value) = 0;
  virtual void dbClose(void *handle) = 0;
  virtual const char *dbName(void *handle) = 0;
  virtual int dbCmdRow(void *handle) = 0;
  virtual int dbNumCols(void *handle) = 0;
  virtual const char *dbColName(void *handle, int column) = 0;
  virtual int dbColType(void *handle, int column) = 0;
  virtual int32_t dbColLen(void *handle, int column) = 0;
  virtual uint8_t *dbData(void *handle, int column) = 0;
  virtual int32_t dbDatLen(void *handle, int column) = 0;
  virtual int32_t dbConvert(void *handle, int srcType, const uint8_t *src, int32_t srcLen,
                            int destType, uint8_t *dest, int32_t destLen) = 0;
  virtual int dbNextRow(void *handle) = 0;
  virtual int dbGetRow(void *handle, int32_t row) = 0;
  virtual int32_t dbCount(void *handle) = 0;
  virtual int dbRpcInit(void *handle, const char *name, int16_t options) = 0;
  virtual int dbRpcParam(void *handle, const char *name, uint8_t status, int type,
                         int32_t maxLen, int32_t dataLen, uint8_t *value) = 0;
  virtual int dbRpcSend(void *handle) = 0;
  virtual int dbRpcExec(void *handle) = 0;
  virtual int32_t dbRetStatus(void *handle) = 0;
  virtual bool dbHasRetStat(void *handle) = 0;
  virtual const char *dbRetName(void *handle, int index) = 0;
  virtual uint8_t *dbRetData(void *handle, int index) = 0;
  virtual int32_t dbRetLen(void *handle, int index) = 0;
  virtual int dbRetType(void *handle, int index) = 0;
};

/// The operations over one library's loader and lists; the two bindings
/// differ in the few operations the libraries do differently.
class TDbDBLibPlainDriverBase : public TDbAbstractObject, public virtual IDbDBLibPlainDriver {
public:
  std::string GetProtocol() const override;
  std::string GetDescription() const override;
  void Initialize() override;
  void CheckError() override;
  bool dbDead(void *handle) override;
  void *dbLogin() override;
  void dbLoginFree(void *login) override;
  int dbSetLoginTime(int seconds) override;
  int dbSetLName(void *login, const char *value, int item) override;
  int dbSetLoginHost(void *login, const char *value) override;
  int dbSetLoginUser(void *login, const char *value) override;
  int dbSetLoginPassword(void *login, const char *value) override;
  int dbSetLoginApp(void *login, const char *value) override;
  int dbSetLoginLanguage(void *login, const char *value) override;
  int dbSetLoginCharset(void *login, const char *value) override;
  int dbSetLoginSecure(void *login) override;
  int dbSetMaxProcs(int16_t count) override;
  void *dbOpen(void *login, const char *server) override;
  int dbCancel(void *handle) override;
  int dbCmd(void *handle, const char *sql) override;
  int dbSqlExec(void *handle) override;
  int dbResults(void *handle) override;
  int dbCanQuery(void *handle) override;
  int dbMoreCmds(void *handle) override;
  int dbUse(void *handle, const char *database) override;
  int dbSetOpt(void *handle, int option, const char *parameter, int value) override;
  void dbClose(void *handle) override;
  const char *dbName(void *handle) override;
  int dbCmdRow(void *handle) override;
  int dbNumCols(void *handle) override;
  const char *dbColName(void *handle, int column) override;
  int dbColType(void *handle, int column) override;
  int32_t dbColLen(void *handle, int column) override;
  uint8_t *dbData(void *handle, int column) override;
  int32_t dbDatLen(void *handle, int column) override;
  int32_t dbConvert(void *handle, int srcType, const uint8_t *src, int32_t srcLen, int destType,
                    uint8_t *dest, int32_t destLen) override;
  int dbNextRow(void *handle) override;
  int dbGetRow(void *handle, int32_t row) override;
  int32_t dbCount(void *handle) override;
  int dbRpcInit(void *handle, const char *name, int16_t options) override;
  int dbRpcParam(void *handle, const char *name, uint8_t status, int type, int32_t maxLen,
                 int32_t dataLen, uint8_t *value) override;
  int dbRpcSend(void *handle) override;
  int dbRpcExec(void *handle) override;
  int32_t dbRetStatus(void *handle) override;
  bool dbHasRetStat(void *handle) override;
  const char *dbRetName(void *handle, int index) override;
  uint8_t *dbRetData(void *handle, int index) override;
  int32_t dbRetLen(void *handle, int index) override;
  int dbRetType(void *handle, int index) override;

  /// The bound entry point at \p index. \throws EDbSQLException naming it
  /// and the library when its slot is empty.
  void *EntryPoint(size_t index) const;

protected:
  explicit TDbDBLibPlainDriverBase(TDbDBLibLibrary library) : library_(library) {}

private:
  template <class R, class SybaseF, class MSSqlF, class... A>
  R Call(size_t index, A... args) const;

  TDbDBLibLibrary library_;
};

class TDbDBLibSybaseASE125PlainDriver : public TDbDBLibPlainDriverBase {
public:
  TDbDBLibSybaseASE125PlainDriver() : TDbDBLibPlainDriverBase(TDbDBLibLibrary::Sybase) {}
};

class TDbDBLibMSSQL7PlainDriver : public TDbDBLibPlainDriverBase {
public:
  TDbDBLibMSSQL7PlainDriver() : TDbDBLibPlainDriverBase(TDbDBLibLibrary::MSSql) {}
};
} // namespace vekt::db::dblib
