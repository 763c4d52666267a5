// libvekt_ntwdblib.so: the MS SQL DB-Library entry points the "mssql"
// binding calls, with the MS argument lists, forwarded to FreeTDS's
// libsybdb. FreeTDS's handlers are process-wide and may belong to the
// "sybase" binding: around each forwarded call the shim puts its own in
// place, which hand what FreeTDS reports to the handlers installed here, and
// then restores those it found.
#include "db/drivers/dblib/shim/freetds.h"
#include "db/drivers/dblib/shim/ntwdblib.h"

#include <dlfcn.h>

#include <type_traits>

#define VEKT_EXPORT extern "C" __attribute__((visibility("default")))

namespace vekt::db::dblib::shim {
namespace {
mssql::ErrHandler errorHandler = nullptr;
mssql::MsgHandler messageHandler = nullptr;

constexpr int CancelCode = 2;     // INT_CANCEL: the call fails
constexpr int FailCode = 0;       // FAIL
constexpr int ProgramSeverity = 7; // EXPROGRAM: the caller asked for what cannot be
constexpr int NoOsError = -1;     // DBNOERR
/// The shim's own errors.
constexpr int ErrorNoFreeTds = 20500;
constexpr int ErrorSecureLogin = 20501;

void Report(int dberr, const char *text) {
  if (errorHandler)
    errorHandler(nullptr, ProgramSeverity, dberr, NoOsError, text, "");
}

int FreeTdsError(tds_dblib_dbprocess *handle, int severity, int dberr, int oserr, char *dberrstr,
                 char *oserrstr) {
  return errorHandler ? errorHandler(handle, severity, dberr, oserr, dberrstr, oserrstr)
                      : CancelCode;
}

int FreeTdsMessage(tds_dblib_dbprocess *handle, int32_t msgno, int msgstate, int severity,
                   char *msgtext, char *srvname, char *procname, int line) {
  return messageHandler ? messageHandler(handle, msgno, msgstate, severity, msgtext, srvname,
                                         procname, static_cast<uint16_t>(line))
                        : 0;
}

// FreeTDS's entry point \p name, or null (reported) when FreeTDS cannot be
// had. The library stays loaded for the process.
void *FreeTds(const char *name) {
  static void *library = ::dlopen("libsybdb.so.5", RTLD_NOW | RTLD_LOCAL);
  void *entry = library ? ::dlsym(library, name) : nullptr;
  if (!entry)
    Report(ErrorNoFreeTds, "FreeTDS's DB-Library (libsybdb.so.5) cannot be loaded");
  return entry;
}

// The shim's handlers in FreeTDS while it lives; those found come back after.
class TFreeTdsHandlers {
public:
  TFreeTdsHandlers()
      : errhandle_(reinterpret_cast<freetds::dberrhandle *>(FreeTds("dberrhandle"))),
        msghandle_(reinterpret_cast<freetds::dbmsghandle *>(FreeTds("dbmsghandle"))) {
    if (errhandle_ && msghandle_) {
      error_ = errhandle_(FreeTdsError);
      message_ = msghandle_(FreeTdsMessage);
    }
  }
  ~TFreeTdsHandlers() {
    if (errhandle_ && msghandle_) {
      errhandle_(error_);
      msghandle_(message_);
    }
  }
  TFreeTdsHandlers(const TFreeTdsHandlers &) = delete;
  TFreeTdsHandlers &operator=(const TFreeTdsHandlers &) = delete;

private:
  freetds::dberrhandle *errhandle_;
  freetds::dbmsghandle *msghandle_;
  freetds::ErrHandler error_ = nullptr;
  freetds::MsgHandler message_ = nullptr;
};

// Calls FreeTDS's \p name, whose arguments are laid out as \p F's (FreeTDS's
// handles are our opaque pointers), under the shim's handlers; a missing
// entry point gives the failure code.
template <class F, class... A> auto Forward(const char *name, A... args) {
  TFreeTdsHandlers handlers;
  auto function = reinterpret_cast<F *>(FreeTds(name));
  using R = decltype(function(args...));
  if constexpr (std::is_void_v<R>) {
    if (function)
      function(args...);
  } else {
    return function ? function(args...) : R{};
  }
}
} // namespace
} // namespace vekt::db::dblib::shim

using namespace vekt::db::dblib;
using shim::Forward;

VEKT_EXPORT int dbinit() {
  return Forward<mssql::dbinit>("dbinit");
}

VEKT_EXPORT mssql::ErrHandler dberrhandle(mssql::ErrHandler handler) {
  mssql::ErrHandler previous = shim::errorHandler;
  shim::errorHandler = handler;
  return previous;
}

VEKT_EXPORT mssql::MsgHandler dbmsghandle(mssql::MsgHandler handler) {
  mssql::MsgHandler previous = shim::messageHandler;
  shim::messageHandler = handler;
  return previous;
}

VEKT_EXPORT void dbexit() {
  Forward<mssql::dbexit>("dbexit");
}

// Nothing to end here: FreeTDS ends in dbexit.
VEKT_EXPORT void dbwinexit() {}

VEKT_EXPORT int dbdead(mssql::PDBPROCESS handle) {
  return Forward<mssql::dbdead>("dbdead", handle);
}

VEKT_EXPORT mssql::PLOGINREC dblogin() {
  return Forward<mssql::dblogin>("dblogin");
}

VEKT_EXPORT void dbfreelogin(mssql::PLOGINREC login) {
  Forward<mssql::dbfreelogin>("dbloginfree", login);
}

VEKT_EXPORT int dbsetlogintime(int seconds) {
  return Forward<mssql::dbsetlogintime>("dbsetlogintime", seconds);
}

VEKT_EXPORT int dbsetlname(mssql::PLOGINREC login, const char *value, int item) {
  switch (item) {
  case mssql::LoginApp:
    item = freetds::LoginApp;
    break;
  case mssql::LoginLanguage:
    item = freetds::LoginLanguage;
    break;
  case mssql::LoginSecure:
    shim::Report(shim::ErrorSecureLogin, "Windows authentication is not available here");
    return shim::FailCode;
  default: // host, user and password share their numbers
    break;
  }
  return Forward<mssql::dbsetlname>("dbsetlname", login, value, item);
}

VEKT_EXPORT int dbsetmaxprocs(int16_t count) {
  return Forward<freetds::dbsetmaxprocs>("dbsetmaxprocs", static_cast<int>(count));
}

VEKT_EXPORT mssql::PDBPROCESS dbopen(mssql::PLOGINREC login, const char *server) {
  // FreeTDS's MS flavour: dates and the like as the MS library gives them.
  return Forward<freetds::tdsdbopen>("tdsdbopen", static_cast<tds_dblib_loginrec *>(login),
                                     server, 1);
}

VEKT_EXPORT int dbcancel(mssql::PDBPROCESS handle) {
  return Forward<mssql::dbcancel>("dbcancel", handle);
}

VEKT_EXPORT int dbcmd(mssql::PDBPROCESS handle, const char *sql) {
  return Forward<mssql::dbcmd>("dbcmd", handle, sql);
}

VEKT_EXPORT int dbsqlexec(mssql::PDBPROCESS handle) {
  return Forward<mssql::dbsqlexec>("dbsqlexec", handle);
}

VEKT_EXPORT int dbresults(mssql::PDBPROCESS handle) {
  return Forward<mssql::dbresults>("dbresults", handle);
}

VEKT_EXPORT int dbcanquery(mssql::PDBPROCESS handle) {
  return Forward<mssql::dbcanquery>("dbcanquery", handle);
}

VEKT_EXPORT int dbmorecmds(mssql::PDBPROCESS handle) {
  return Forward<mssql::dbmorecmds>("dbmorecmds", handle);
}

VEKT_EXPORT int dbuse(mssql::PDBPROCESS handle, const char *database) {
  return Forward<mssql::dbuse>("dbuse", handle, database);
}

VEKT_EXPORT int dbsetopt(mssql::PDBPROCESS handle, int option, const char *parameter) {
  if (option == mssql::OptionTextLimit)
    option = freetds::OptionTextLimit;
  return Forward<freetds::dbsetopt>("dbsetopt", static_cast<tds_dblib_dbprocess *>(handle),
                                    option, parameter, 0);
}

VEKT_EXPORT void dbclose(mssql::PDBPROCESS handle) {
  Forward<mssql::dbclose>("dbclose", handle);
}

VEKT_EXPORT const char *dbname(mssql::PDBPROCESS handle) {
  return Forward<mssql::dbname>("dbname", handle);
}

VEKT_EXPORT int dbcmdrow(mssql::PDBPROCESS handle) {
  return Forward<mssql::dbcmdrow>("dbcmdrow", handle);
}

VEKT_EXPORT int dbnumcols(mssql::PDBPROCESS handle) {
  return Forward<mssql::dbnumcols>("dbnumcols", handle);
}

VEKT_EXPORT const char *dbcolname(mssql::PDBPROCESS handle, int column) {
  return Forward<mssql::dbcolname>("dbcolname", handle, column);
}

VEKT_EXPORT int dbcoltype(mssql::PDBPROCESS handle, int column) {
  return Forward<mssql::dbcoltype>("dbcoltype", handle, column);
}

VEKT_EXPORT int32_t dbcollen(mssql::PDBPROCESS handle, int column) {
  return Forward<mssql::dbcollen>("dbcollen", handle, column);
}

VEKT_EXPORT uint8_t *dbdata(mssql::PDBPROCESS handle, int column) {
  return Forward<mssql::dbdata>("dbdata", handle, column);
}

VEKT_EXPORT int32_t dbdatlen(mssql::PDBPROCESS handle, int column) {
  return Forward<mssql::dbdatlen>("dbdatlen", handle, column);
}

VEKT_EXPORT int32_t dbconvert(mssql::PDBPROCESS handle, int srctype, const uint8_t *src,
                              int32_t srclen, int desttype, uint8_t *dest, int32_t destlen) {
  return Forward<mssql::dbconvert>("dbconvert", handle, srctype, src, srclen, desttype, dest,
                                   destlen);
}

VEKT_EXPORT int dbnextrow(mssql::PDBPROCESS handle) {
  return Forward<mssql::dbnextrow>("dbnextrow", handle);
}

VEKT_EXPORT int dbgetrow(mssql::PDBPROCESS handle, int32_t row) {
  return Forward<mssql::dbgetrow>("dbgetrow", handle, row);
}

VEKT_EXPORT int32_t dbcount(mssql::PDBPROCESS handle) {
  return Forward<mssql::dbcount>("dbcount", handle);
}

VEKT_EXPORT int dbrpcinit(mssql::PDBPROCESS handle, const char *name, int16_t options) {
  return Forward<mssql::dbrpcinit>("dbrpcinit", handle, name, options);
}

VEKT_EXPORT int dbrpcparam(mssql::PDBPROCESS handle, const char *name, uint8_t status, int type,
                           int32_t maxlen, int32_t datalen, uint8_t *value) {
  return Forward<mssql::dbrpcparam>("dbrpcparam", handle, name, status, type, maxlen, datalen,
                                    value);
}

VEKT_EXPORT int dbrpcsend(mssql::PDBPROCESS handle) {
  return Forward<mssql::dbrpcsend>("dbrpcsend", handle);
}

// FreeTDS has no dbrpcexec: send, then wait for the server's answer.
VEKT_EXPORT int dbrpcexec(mssql::PDBPROCESS handle) {
  int code = Forward<mssql::dbrpcsend>("dbrpcsend", handle);
  return code == 1 ? Forward<mssql::dbsqlok>("dbsqlok", handle) : code;
}

VEKT_EXPORT int32_t dbretstatus(mssql::PDBPROCESS handle) {
  return Forward<mssql::dbretstatus>("dbretstatus", handle);
}

VEKT_EXPORT int dbhasretstat(mssql::PDBPROCESS handle) {
  return Forward<mssql::dbhasretstat>("dbhasretstat", handle);
}

VEKT_EXPORT const char *dbretname(mssql::PDBPROCESS handle, int index) {
  return Forward<mssql::dbretname>("dbretname", handle, index);
}

VEKT_EXPORT uint8_t *dbretdata(mssql::PDBPROCESS handle, int index) {
  return Forward<mssql::dbretdata>("dbretdata", handle, index);
}

VEKT_EXPORT int32_t dbretlen(mssql::PDBPROCESS handle, int index) {
  return Forward<mssql::dbretlen>("dbretlen", handle, index);
}

VEKT_EXPORT int dbrettype(mssql::PDBPROCESS handle, int index) {
  return Forward<mssql::dbrettype>("dbrettype", handle, index);
}
