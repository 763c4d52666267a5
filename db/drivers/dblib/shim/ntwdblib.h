#pragma once

#include <cstdint>

// The MS SQL DB-Library entry points our binding calls, with their argument
// lists as the MS library has them (where they differ from FreeTDS's: no
// integer argument to dbsetopt, a 16-bit count to dbsetmaxprocs, a 16-bit
// line in the message handler, dbfreelogin, dbrpcexec, dbwinexit). Types only:
// the shim and the test library define the functions, the binding reads its
// slots through them.
namespace vekt::db::dblib::mssql {
using PDBPROCESS = void *;
using PLOGINREC = void *;

using ErrHandler = int (*)(PDBPROCESS handle, int severity, int dberr, int oserr,
                           const char *dberrstr, const char *oserrstr);
using MsgHandler = int (*)(PDBPROCESS handle, int32_t msgno, int msgstate, int severity,
                           const char *msgtext, const char *srvname, const char *procname,
                           uint16_t line);

/// Login items of dbsetlname.
enum : int { LoginHost = 1, LoginUser = 2, LoginPassword = 3, LoginApp = 4, LoginLanguage = 6,
             LoginSecure = 7 };
/// dbsetopt's text-size limit.
constexpr int OptionTextLimit = 4;

using dbinit = int();
using dberrhandle = ErrHandler(ErrHandler handler);
using dbmsghandle = MsgHandler(MsgHandler handler);
using dbexit = void();
using dbwinexit = void();
using dbdead = int(PDBPROCESS handle);
using dblogin = PLOGINREC();
using dbfreelogin = void(PLOGINREC login);
using dbsetlogintime = int(int seconds);
using dbsetlname = int(PLOGINREC login, const char *value, int item);
using dbsetmaxprocs = int(int16_t count);
using dbopen = PDBPROCESS(PLOGINREC login, const char *server);
using dbcancel = int(PDBPROCESS handle);
using dbcmd = int(PDBPROCESS handle, const char *sql);
using dbsqlexec = int(PDBPROCESS handle);
using dbresults = int(PDBPROCESS handle);
using dbcanquery = int(PDBPROCESS handle);
using dbmorecmds = int(PDBPROCESS handle);
using dbuse = int(PDBPROCESS handle, const char *database);
using dbsetopt = int(PDBPROCESS handle, int option, const char *parameter);
using dbclose = void(PDBPROCESS handle);
using dbname = const char *(PDBPROCESS handle);
using dbcmdrow = int(PDBPROCESS handle);
using dbnumcols = int(PDBPROCESS handle);
using dbcolname = const char *(PDBPROCESS handle, int column);
using dbcoltype = int(PDBPROCESS handle, int column);
using dbcollen = int32_t(PDBPROCESS handle, int column);
using dbdata = uint8_t *(PDBPROCESS handle, int column);
using dbdatlen = int32_t(PDBPROCESS handle, int column);
using dbconvert = int32_t(PDBPROCESS handle, int srctype, const uint8_t *src, int32_t srclen,
                          int desttype, uint8_t *dest, int32_t destlen);
using dbnextrow = int(PDBPROCESS handle);
using dbgetrow = int(PDBPROCESS handle, int32_t row);
using dbcount = int32_t(PDBPROCESS handle);
using dbrpcinit = int(PDBPROCESS handle, const char *name, int16_t options);
using dbrpcparam = int(PDBPROCESS handle, const char *name, uint8_t status, int type,
                       int32_t maxlen, int32_t datalen, uint8_t *value);
using dbrpcsend = int(PDBPROCESS handle);
using dbrpcexec = int(PDBPROCESS handle);
using dbsqlok = int(PDBPROCESS handle);
using dbretstatus = int32_t(PDBPROCESS handle);
using dbhasretstat = int(PDBPROCESS handle);
using dbretname = const char *(PDBPROCESS handle, int index);
using dbretdata = uint8_t *(PDBPROCESS handle, int index);
using dbretlen = int32_t(PDBPROCESS handle, int index);
using dbrettype = int(PDBPROCESS handle, int index);
} // namespace vekt::db::dblib::mssql
