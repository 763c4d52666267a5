/*
 * Calls DB-Library entry points that are looked up at run time, for two libraries whose argument
 * lists differ. A loader per library opens it, fills a table of slots, starts it and installs
 * handlers that append each report to that library's process-wide lists. A driver operation takes
 * its slot by a compile-time index, casts the address to the signature of its own library and
 * calls it. Initialize has to run first, since an operation on an unfilled slot raises. Reports
 * stay in the lists until CheckError turns them into one exception, so callers check after the
 * calls that can fail.
 */
#include "db/drivers/dblib/plain_driver.h"

#include "db/core/interfaces.h"
#include "db/drivers/dblib/shim/freetds.h"
#include "db/drivers/dblib/shim/ntwdblib.h"
#include "platform/runtime/exception.h"

#include <sybdb.h> // FreeTDS's declarations only: the library is opened at run time

#include <type_traits>

namespace vekt::db::dblib {
// The shim's view of FreeTDS is FreeTDS's own.
static_assert(std::is_same_v<freetds::dberrhandle, decltype(::dberrhandle)>);
static_assert(std::is_same_v<freetds::dbmsghandle, decltype(::dbmsghandle)>);
static_assert(std::is_same_v<freetds::dbsetopt, decltype(::dbsetopt)>);
static_assert(std::is_same_v<freetds::dbsetmaxprocs, decltype(::dbsetmaxprocs)>);
static_assert(std::is_same_v<freetds::tdsdbopen, decltype(::tdsdbopen)>);
// These codes travel as plain ints, so a differing number would compile and set the wrong field;
// only a comparison of the values catches it.
static_assert(freetds::LoginApp == DBSETAPP && freetds::LoginLanguage == DBSETNATLANG &&
              freetds::OptionTextLimit == DBTEXTLIMIT);

namespace {
using L = TDbDBLibLibrary;

// Converts one argument or result to the type the library declares. The C-style cast on pointers
// both drops const and turns an opaque void * into the library's own record type. Numbers go
// through static_cast, so a value too wide for the target is narrowed without notice.
template <class To, class From> To Pass(From value) {
  if constexpr (std::is_pointer_v<To>)
    return (To)(value); // the libraries take some read-only texts and buffers as non-const
  else
    return static_cast<To>(value);
}

// Left undefined on purpose of matching: only a plain function type fits the specialization below,
// which splits it into result and parameter types. Anything else fails to build.
template <class F> struct TDbDBLibCaller;
template <class R, class... P> struct TDbDBLibCaller<R(P...)> {
  // Nothing can check that the address really has the signature R(P...), so the caller must pair
  // each slot with the right type. P and A are expanded together, which makes a wrong number of
  // arguments a compile error. The void branch is needed because there is no result to convert.
  template <class Result, class... A> static Result Call(void *entry, A... args) {
    auto function = reinterpret_cast<R (*)(P...)>(entry);
    if constexpr (std::is_void_v<Result>)
      function(Pass<P>(args)...);
    else
      return Pass<Result>(function(Pass<P>(args)...));
  }
};

struct TDbDBLibState {
  std::vector<std::unique_ptr<TDBLibError>> Errors;
  std::vector<std::unique_ptr<TDBLibMessage>> Messages;
  // Last: freed first at exit, while the lists can still take what the
  // library reports on its way out.
  std::unique_ptr<TDbDBLibNativeLibraryLoader> Loader;
};

// Built on first use and indexed by the enum value, Sybase at 0 and MSSql at 1. A further enum
// value needs a larger array.
TDbDBLibState &State(L library) {
  static TDbDBLibState states[2];
  return states[static_cast<size_t>(library)];
}

// Building a std::string from a null pointer is undefined, and a handler may be given no text, so
// null becomes an empty string.
std::string Text(const char *text) {
  return text ? text : "";
}

// Both error handlers end here. The texts are copied into strings, so the record does not depend
// on the library's buffers after the handler returns.
void AddError(L library, void *handle, int severity, int dberr, int oserr, const char *dberrstr,
              const char *oserrstr) {
  ErrorList(library).push_back(std::make_unique<TDBLibError>(
      TDBLibError{handle, severity, dberr, oserr, Text(dberrstr), Text(oserrstr)}));
}

void AddMessage(L library, void *handle, int32_t msgno, int msgstate, int severity,
                const char *msgtext, const char *srvname, const char *procname, int line) {
  MessageList(library).push_back(std::make_unique<TDBLibMessage>(TDBLibMessage{
      handle, msgno, msgstate, severity, Text(msgtext), Text(srvname), Text(procname), line}));
}

// The entry point at \p index of \p loader. \throws EDbSQLException when its
// slot is empty.
void *Bound(const TDbDBLibNativeLibraryLoader &loader, size_t index) {
  if (void *entry = loader.Slot(index))
    return entry;
  // The index that found the empty slot also gives the name for the error text. This call must not
  // return, as there is no address to hand back.
  RaiseMissingEntryPoint(DBLibEntryNames[index].Name, loader);
}

constexpr int CancelCode = 2; // INT_CANCEL: the failed call returns its failure
} // namespace

std::vector<std::unique_ptr<TDBLibError>> &ErrorList(TDbDBLibLibrary library) {
  return State(library).Errors;
}

std::vector<std::unique_ptr<TDBLibMessage>> &MessageList(TDbDBLibLibrary library) {
  return State(library).Messages;
}

// Runs inside a library call, with the library's C frames below it. It therefore records the error
// and returns a code; the exception is raised later by CheckError, from our own code.
int sybase::DBLibErrorHandler(tds_dblib_dbprocess *handle, int severity, int dberr, int oserr,
                              char *dberrstr, char *oserrstr) {
  AddError(L::Sybase, handle, severity, dberr, oserr, dberrstr, oserrstr);
  return CancelCode;
}

// DB-Library expects 0 from a message handler. Whether a message matters is decided in CheckError
// by its severity, not here.
int sybase::DBLibMessageHandler(tds_dblib_dbprocess *handle, int32_t msgno, int msgstate,
                                int severity, char *msgtext, char *srvname, char *procname,
                                int line) {
  AddMessage(L::Sybase, handle, msgno, msgstate, severity, msgtext, srvname, procname, line);
  return 0;
}

int mssql::DBLibErrorHandler(void *handle, int severity, int dberr, int oserr, const char *dberrstr,
                             const char *oserrstr) {
  AddError(L::MSSql, handle, severity, dberr, oserr, dberrstr, oserrstr);
  return CancelCode;
}

// Differs from the Sybase handler in its const texts and 16-bit line number, which widens to int
// in the shared record. The signature has to match what the library calls, so the two handlers
// can't be merged.
int mssql::DBLibMessageHandler(void *handle, int32_t msgno, int msgstate, int severity,
                               const char *msgtext, const char *srvname, const char *procname,
                               uint16_t line) {
  AddMessage(L::MSSql, handle, msgno, msgstate, severity, msgtext, srvname, procname, line);
  return 0;
}

// Unloading has to happen here and not in the base destructor, because by then the slots and the
// saved handlers are gone.
TDbDBLibNativeLibraryLoader::~TDbDBLibNativeLibraryLoader() {
  if (IsLoaded())
    FreeNativeLibrary();
}

// Opens the library, fills the slots, then starts it and swaps in our handlers. Either all of this
// succeeds or the catch block leaves the loader unloaded with empty slots.
bool TDbDBLibNativeLibraryLoader::Load() {
  TDbNativeLibraryLoader::Load();
  for (size_t i = 0; i < DBLibEntryCount; ++i) {
    const TDbDBLibEntryName &entry = DBLibEntryNames[i];
    // A name not marked for this library is not even looked up, so its slot stays null and a call
    // to it raises instead of using a function with another signature.
    if (library_ == L::Sybase ? entry.Sybase : entry.MSSql)
      slots_[i] = GetAddress(entry.Name);
  }
  // All three addresses are fetched before any is called, so a library that lacks one of them is
  // refused before it has been started.
  try {
    void *init = Bound(*this, DBLibEntryIndex("dbinit"));
    void *errhandle = Bound(*this, DBLibEntryIndex("dberrhandle"));
    void *msghandle = Bound(*this, DBLibEntryIndex("dbmsghandle"));
    if (library_ == L::Sybase) {
      // dbinit comes before any other DB-Library call, including the installation of handlers.
      reinterpret_cast<decltype(&::dbinit)>(init)();
      // Installing a handler returns the one it replaces. It is kept as void * so that the same
      // field serves both libraries' handler types, and is cast back when the library is freed.
      previousErrorHandler_ = reinterpret_cast<void *>(
          reinterpret_cast<decltype(&::dberrhandle)>(errhandle)(sybase::DBLibErrorHandler));
      previousMessageHandler_ = reinterpret_cast<void *>(
          reinterpret_cast<decltype(&::dbmsghandle)>(msghandle)(sybase::DBLibMessageHandler));
    } else {
      reinterpret_cast<mssql::dbinit *>(init)();
      previousErrorHandler_ = reinterpret_cast<void *>(
          reinterpret_cast<mssql::dberrhandle *>(errhandle)(mssql::DBLibErrorHandler));
      previousMessageHandler_ = reinterpret_cast<void *>(
          reinterpret_cast<mssql::dbmsghandle *>(msghandle)(mssql::DBLibMessageHandler));
    }
  } catch (...) {
    // The base version is called by name because the override would call through the slots just
    // cleared. For example, without dbmsghandle the third Bound raises, the slots are emptied, the
    // library is closed and the caller receives that same exception.
    slots_.fill(nullptr);
    TDbNativeLibraryLoader::FreeNativeLibrary();
    throw;
  }
  return true;
}

// Undoes Load in reverse: handlers back, library ended, slots emptied, file closed. The first
// steps call into the library, so they must come before it is closed. When nothing is loaded only
// the clearing and the base call remain.
void TDbDBLibNativeLibraryLoader::FreeNativeLibrary() {
  if (IsLoaded()) {
    // The two handler slots need no null test, because Load succeeds only when Bound has found
    // both. The exit functions have no such guarantee and are tested before use.
    void *errhandle = slots_[DBLibEntryIndex("dberrhandle")];
    void *msghandle = slots_[DBLibEntryIndex("dbmsghandle")];
    void *exit = slots_[DBLibEntryIndex("dbexit")];
    if (library_ == L::Sybase) {
      reinterpret_cast<decltype(&::dberrhandle)>(errhandle)(
          reinterpret_cast<EHANDLEFUNC>(previousErrorHandler_));
      reinterpret_cast<decltype(&::dbmsghandle)>(msghandle)(
          reinterpret_cast<MHANDLEFUNC>(previousMessageHandler_));
    } else {
      reinterpret_cast<mssql::dberrhandle *>(errhandle)(
          reinterpret_cast<mssql::ErrHandler>(previousErrorHandler_));
      reinterpret_cast<mssql::dbmsghandle *>(msghandle)(
          reinterpret_cast<mssql::MsgHandler>(previousMessageHandler_));
      // Used in the MS SQL branch only, and ahead of dbexit, which both libraries share.
      if (void *winexit = slots_[DBLibEntryIndex("dbwinexit")])
        reinterpret_cast<mssql::dbwinexit *>(winexit)();
    }
    if (exit)
      reinterpret_cast<void (*)()>(exit)();
  }
  // Once the library is closed these addresses point at nothing. With the slots null, a later
  // operation raises the missing entry point error instead of jumping there.
  slots_.fill(nullptr);
  previousErrorHandler_ = previousMessageHandler_ = nullptr;
  TDbNativeLibraryLoader::FreeNativeLibrary();
}

static std::unique_ptr<TDbDBLibNativeLibraryLoader> MakeLoader(L library,
                                                               std::vector<std::string> names) {
  if (library == L::Sybase)
    return std::make_unique<TDbSybaseNativeLibraryLoader>(std::move(names));
  return std::make_unique<TDbMSSqlNativeLibraryLoader>(std::move(names));
}

TDbDBLibNativeLibraryLoader &DBLibLoader(TDbDBLibLibrary library) {
  auto &loader = State(library).Loader;
  if (!loader)
    loader = MakeLoader(library, {library == L::Sybase ? SybaseLibraryName : MSSqlLibraryName});
  return *loader;
}

// DBLibLoader creates the default loader when there is none, so the test has an object to ask.
// After a load the new names are ignored without an error. A replacement destroys the earlier
// loader, so a reference obtained from DBLibLoader before this call must not be used afterwards.
void SetDBLibLibraryNames(TDbDBLibLibrary library, std::vector<std::string> names) {
  if (!DBLibLoader(library).IsLoaded())
    State(library).Loader = MakeLoader(library, std::move(names));
}

std::string TDbDBLibPlainDriverBase::GetProtocol() const {
  return library_ == L::Sybase ? "sybase" : "mssql";
}

std::string TDbDBLibPlainDriverBase::GetDescription() const {
  return library_ == L::Sybase ? "Native dblib driver for Sybase ASE 12.5"
                               : "Native dblib driver for MS SQL 7+";
}

// Drivers of the same library share one loader, so a second driver finds it loaded and does not
// start the library again.
void TDbDBLibPlainDriverBase::Initialize() {
  DBLibLoader(library_).LoadIfNeeded();
}

// Joins everything collected into one text. An error "Login failed" without an operating system
// text adds "Login failed", two blanks and a carriage return. Any error makes the text non-empty,
// even with both its texts empty, while messages of severity 1 or lower are cleared without
// raising.
void TDbDBLibPlainDriverBase::CheckError() {
  auto &errors = ErrorList(library_);
  auto &messages = MessageList(library_);
  if (errors.empty() && messages.empty())
    return;
  std::string text;
  for (const auto &error : errors)
    text += error->ErrorText + " " + error->OsErrorText + " \r";
  for (const auto &message : messages)
    if (message->Severity > 1) // notices of a database or language change are dropped
      text += message->MessageText + " \r";
  // Cleared before the throw, so that the next check does not report the same errors again.
  errors.clear();
  messages.clear();
  if (!text.empty())
    throw runtime::Exception(text);
}

// Asks for the loader on each call and never loads it, so before Initialize the slot is null and
// this raises.
void *TDbDBLibPlainDriverBase::EntryPoint(size_t index) const {
  return Bound(DBLibLoader(library_), index);
}

// The library is known only at run time, so both branches are compiled and the arguments must fit
// both signatures. Operations whose argument counts differ choose the branch themselves, as
// dbSetOpt does.
template <class R, class SybaseF, class MSSqlF, class... A>
R TDbDBLibPlainDriverBase::Call(size_t index, A... args) const {
  void *entry = EntryPoint(index);
  if (library_ == L::Sybase)
    return TDbDBLibCaller<SybaseF>::template Call<R>(entry, args...);
  return TDbDBLibCaller<MSSqlF>::template Call<R>(entry, args...);
}

// An entry point of the same name in both libraries, each with its own
// argument list.
#define VEKT_CALL(R, name, ...)                                                                    \
  Call<R, decltype(::name), mssql::name>(DBLibEntryIndex(#name) __VA_OPT__(, ) __VA_ARGS__)

bool TDbDBLibPlainDriverBase::dbDead(void *handle) {
  return VEKT_CALL(int, dbdead, handle) != 0;
}

void *TDbDBLibPlainDriverBase::dbLogin() {
  return VEKT_CALL(void *, dblogin);
}

// The two libraries name this function differently, so the index is chosen along with the
// signature. Using the other library's index would find an empty slot.
void TDbDBLibPlainDriverBase::dbLoginFree(void *login) {
  Call<void, decltype(::dbloginfree), mssql::dbfreelogin>(
      library_ == L::Sybase ? DBLibEntryIndex("dbloginfree") : DBLibEntryIndex("dbfreelogin"),
      login);
}

int TDbDBLibPlainDriverBase::dbSetLoginTime(int seconds) {
  return VEKT_CALL(int, dbsetlogintime, seconds);
}

// The login setters below all come through here; the item code selects which field of the login
// record is set.
int TDbDBLibPlainDriverBase::dbSetLName(void *login, const char *value, int item) {
  return VEKT_CALL(int, dbsetlname, login, value, item);
}

int TDbDBLibPlainDriverBase::dbSetLoginHost(void *login, const char *value) {
  return dbSetLName(login, value, DBSETHOST);
}

int TDbDBLibPlainDriverBase::dbSetLoginUser(void *login, const char *value) {
  return dbSetLName(login, value, DBSETUSER);
}

int TDbDBLibPlainDriverBase::dbSetLoginPassword(void *login, const char *value) {
  return dbSetLName(login, value, DBSETPWD);
}

// The item code for the application name depends on the library, as does the one for the language.
// Host, user and password use one code for both.
int TDbDBLibPlainDriverBase::dbSetLoginApp(void *login, const char *value) {
  return dbSetLName(login, value, library_ == L::Sybase ? DBSETAPP : mssql::LoginApp);
}

int TDbDBLibPlainDriverBase::dbSetLoginLanguage(void *login, const char *value) {
  return dbSetLName(login, value, library_ == L::Sybase ? DBSETNATLANG : mssql::LoginLanguage);
}

// Only the Sybase library is asked. For MS SQL nothing is called and the result is 0, which is not
// the success code 1.
int TDbDBLibPlainDriverBase::dbSetLoginCharset(void *login, const char *value) {
  return library_ == L::Sybase ? dbSetLName(login, value, DBSETCHARSET) : 0;
}

// The reverse of the character set: only MS SQL is asked. The item code alone carries the request,
// so there is no value to pass.
int TDbDBLibPlainDriverBase::dbSetLoginSecure(void *login) {
  return library_ == L::Sybase ? 0 : dbSetLName(login, nullptr, mssql::LoginSecure);
}

int TDbDBLibPlainDriverBase::dbSetMaxProcs(int16_t count) {
  return VEKT_CALL(int, dbsetmaxprocs, count);
}

void *TDbDBLibPlainDriverBase::dbOpen(void *login, const char *server) {
  return VEKT_CALL(void *, dbopen, login, server);
}

int TDbDBLibPlainDriverBase::dbCancel(void *handle) {
  return VEKT_CALL(int, dbcancel, handle);
}

// Adds text to the connection's command buffer and sends nothing. dbSqlExec sends the buffer, and
// dbResults then steps to each result in turn.
int TDbDBLibPlainDriverBase::dbCmd(void *handle, const char *sql) {
  return VEKT_CALL(int, dbcmd, handle, sql);
}

int TDbDBLibPlainDriverBase::dbSqlExec(void *handle) {
  return VEKT_CALL(int, dbsqlexec, handle);
}

int TDbDBLibPlainDriverBase::dbResults(void *handle) {
  return VEKT_CALL(int, dbresults, handle);
}

int TDbDBLibPlainDriverBase::dbCanQuery(void *handle) {
  return VEKT_CALL(int, dbcanquery, handle);
}

int TDbDBLibPlainDriverBase::dbMoreCmds(void *handle) {
  return VEKT_CALL(int, dbmorecmds, handle);
}

int TDbDBLibPlainDriverBase::dbUse(void *handle, const char *database) {
  return VEKT_CALL(int, dbuse, handle, database);
}

// FreeTDS takes a fourth argument that the MS list lacks, so the shared macro cannot serve both.
// For MS SQL the value is dropped.
int TDbDBLibPlainDriverBase::dbSetOpt(void *handle, int option, const char *parameter, int value) {
  void *entry = EntryPoint(DBLibEntryIndex("dbsetopt"));
  if (library_ == L::Sybase)
    return TDbDBLibCaller<decltype(::dbsetopt)>::Call<int>(entry, handle, option, parameter, value);
  return TDbDBLibCaller<mssql::dbsetopt>::Call<int>(entry, handle, option, parameter);
}

void TDbDBLibPlainDriverBase::dbClose(void *handle) {
  VEKT_CALL(void, dbclose, handle);
}

const char *TDbDBLibPlainDriverBase::dbName(void *handle) {
  return VEKT_CALL(const char *, dbname, handle);
}

int TDbDBLibPlainDriverBase::dbCmdRow(void *handle) {
  return VEKT_CALL(int, dbcmdrow, handle);
}

int TDbDBLibPlainDriverBase::dbNumCols(void *handle) {
  return VEKT_CALL(int, dbnumcols, handle);
}

const char *TDbDBLibPlainDriverBase::dbColName(void *handle, int column) {
  return VEKT_CALL(const char *, dbcolname, handle, column);
}

int TDbDBLibPlainDriverBase::dbColType(void *handle, int column) {
  return VEKT_CALL(int, dbcoltype, handle, column);
}

int32_t TDbDBLibPlainDriverBase::dbColLen(void *handle, int column) {
  return VEKT_CALL(int32_t, dbcollen, handle, column);
}

// The pointer leads into the library's buffer for the current row, so it must be used or copied
// before the next dbNextRow. Null stands for SQL NULL.
uint8_t *TDbDBLibPlainDriverBase::dbData(void *handle, int column) {
  return VEKT_CALL(uint8_t *, dbdata, handle, column);
}

int32_t TDbDBLibPlainDriverBase::dbDatLen(void *handle, int column) {
  return VEKT_CALL(int32_t, dbdatlen, handle, column);
}

// Returns the number of bytes written to the destination, or -1 when the conversion fails.
int32_t TDbDBLibPlainDriverBase::dbConvert(void *handle, int srcType, const uint8_t *src,
                                           int32_t srcLen, int destType, uint8_t *dest,
                                           int32_t destLen) {
  return VEKT_CALL(int32_t, dbconvert, handle, srcType, src, srcLen, destType, dest, destLen);
}

int TDbDBLibPlainDriverBase::dbNextRow(void *handle) {
  return VEKT_CALL(int, dbnextrow, handle);
}

int TDbDBLibPlainDriverBase::dbGetRow(void *handle, int32_t row) {
  return VEKT_CALL(int, dbgetrow, handle, row);
}

int32_t TDbDBLibPlainDriverBase::dbCount(void *handle) {
  return VEKT_CALL(int32_t, dbcount, handle);
}

// Starts a remote procedure call. Parameters follow with dbRpcParam, one call each, and dbRpcExec
// then runs it.
int TDbDBLibPlainDriverBase::dbRpcInit(void *handle, const char *name, int16_t options) {
  return VEKT_CALL(int, dbrpcinit, handle, name, options);
}

int TDbDBLibPlainDriverBase::dbRpcParam(void *handle, const char *name, uint8_t status, int type,
                                        int32_t maxLen, int32_t dataLen, uint8_t *value) {
  return VEKT_CALL(int, dbrpcparam, handle, name, status, type, maxLen, dataLen, value);
}

int TDbDBLibPlainDriverBase::dbRpcSend(void *handle) {
  return VEKT_CALL(int, dbrpcsend, handle);
}

int TDbDBLibPlainDriverBase::dbRpcExec(void *handle) {
  if (library_ == L::MSSql)
    return TDbDBLibCaller<mssql::dbrpcexec>::Call<int>(EntryPoint(DBLibEntryIndex("dbrpcexec")),
                                                       handle);
  // The Sybase library has no dbrpcexec: send, then wait for the server.
  int code = dbRpcSend(handle);
  // A failed send leaves no reply to wait for, so its code is returned and dbsqlok is not called.
  if (code != SUCCEED)
    return code;
  return VEKT_CALL(int, dbsqlok, handle);
}

// Meaningful only after dbHasRetStat has returned true, since a status of 0 is also a valid value.
int32_t TDbDBLibPlainDriverBase::dbRetStatus(void *handle) {
  return VEKT_CALL(int32_t, dbretstatus, handle);
}

bool TDbDBLibPlainDriverBase::dbHasRetStat(void *handle) {
  return VEKT_CALL(int, dbhasretstat, handle) != 0;
}

// The dbRet functions read the output parameters of a procedure call, not columns of a row, and
// their index starts at 1.
const char *TDbDBLibPlainDriverBase::dbRetName(void *handle, int index) {
  return VEKT_CALL(const char *, dbretname, handle, index);
}

uint8_t *TDbDBLibPlainDriverBase::dbRetData(void *handle, int index) {
  return VEKT_CALL(uint8_t *, dbretdata, handle, index);
}

int32_t TDbDBLibPlainDriverBase::dbRetLen(void *handle, int index) {
  return VEKT_CALL(int32_t, dbretlen, handle, index);
}

int TDbDBLibPlainDriverBase::dbRetType(void *handle, int index) {
  return VEKT_CALL(int, dbrettype, handle, index);
}
#undef VEKT_CALL
} // namespace vekt::db::dblib
