#pragma once

#include <cstdint>

struct tds_dblib_dbprocess;
struct tds_dblib_loginrec;

// FreeTDS's argument lists for the calls the shim makes where they differ
// from the MS ones of ntwdblib.h (the binding checks them against sybdb.h).
namespace vekt::db::dblib::freetds {
using ErrHandler = int (*)(struct ::tds_dblib_dbprocess *handle, int severity, int dberr,
                           int oserr, char *dberrstr, char *oserrstr);
using MsgHandler = int (*)(struct ::tds_dblib_dbprocess *handle, int32_t msgno, int msgstate,
                           int severity, char *msgtext, char *srvname, char *procname, int line);
using dberrhandle = ErrHandler(ErrHandler handler);
using dbmsghandle = MsgHandler(MsgHandler handler);
using dbsetopt = int(struct ::tds_dblib_dbprocess *handle, int option, const char *parameter,
                     int value);
using dbsetmaxprocs = int(int count);
using tdsdbopen = struct ::tds_dblib_dbprocess *(struct ::tds_dblib_loginrec *login,
                                                 const char *server, int msdblib);

/// dbsetlname's items and dbsetopt's text limit in FreeTDS's numbering.
enum : int { LoginApp = 5, LoginLanguage = 7 };
constexpr int OptionTextLimit = 7;
} // namespace vekt::db::dblib::freetds
