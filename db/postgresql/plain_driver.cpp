/*
 * Reaches libpq through function pointers found at run time. Load() has the base loader do its
 * work and then fills the api table symbol by symbol; the driver's methods call through the table
 * of the loader behind loader_, so that loader must be loaded before they are used. Methods that
 * test their slot answer with a failure or neutral value when it is null; the others call straight
 * through and need a bound slot. Handles, results and strings pass through unchanged, so libpq's
 * own ownership rules apply to callers.
 */
#include "db/postgresql/plain_driver.h"

namespace vekt::db::postgresql {
// Runs the base load first, because GetAddress looks the symbols up in the library. The binding
// follows whatever the base answered, so a repeated call overwrites the slots.
bool TDbPostgreSQLNativeLibraryLoader::Load() {
  const bool result = TDbNativeLibraryLoader::Load();
// Each name written once, so the slot and the symbol cannot disagree.
#define VEKT_BIND(name) api.name = reinterpret_cast<decltype(api.name)>(GetAddress(#name))
  // This line expands to api.PQconnectdb =
  // reinterpret_cast<decltype(api.PQconnectdb)>(GetAddress("PQconnectdb")). The cast takes its
  // type from the slot and checks nothing, so the slot's declaration must match the library's real
  // signature.
  VEKT_BIND(PQconnectdb);
  VEKT_BIND(PQsetdbLogin);
  VEKT_BIND(PQconndefaults);
  VEKT_BIND(PQfinish);
  VEKT_BIND(PQreset);
  VEKT_BIND(PQrequestCancel);
  VEKT_BIND(PQdb);
  VEKT_BIND(PQuser);
  VEKT_BIND(PQpass);
  VEKT_BIND(PQhost);
  VEKT_BIND(PQport);
  VEKT_BIND(PQtty);
  VEKT_BIND(PQoptions);
  VEKT_BIND(PQstatus);
  VEKT_BIND(PQerrorMessage);
  VEKT_BIND(PQsocket);
  VEKT_BIND(PQbackendPID);
  VEKT_BIND(PQparameterStatus);
  VEKT_BIND(PQclientEncoding);
  VEKT_BIND(PQmblen);
  VEKT_BIND(pg_char_to_encoding);
  VEKT_BIND(pg_encoding_to_char);
  VEKT_BIND(PQtrace);
  VEKT_BIND(PQuntrace);
  VEKT_BIND(PQsetNoticeProcessor);
  VEKT_BIND(PQexec);
  // This slot, like those for prepared statements and pipeline mode below, is tested by its
  // wrapper before use.
  VEKT_BIND(PQsendQueryParams);
  VEKT_BIND(PQsendDescribePrepared);
  VEKT_BIND(PQenterPipelineMode);
  VEKT_BIND(PQexitPipelineMode);
  VEKT_BIND(PQpipelineSync);
  VEKT_BIND(PQprepare);
  VEKT_BIND(PQdescribePrepared);
  VEKT_BIND(PQnparams);
  VEKT_BIND(PQparamtype);
  VEKT_BIND(PQtransactionStatus);
  VEKT_BIND(PQnotifies);
  VEKT_BIND(PQfreeNotify);
  VEKT_BIND(PQsendQuery);
  VEKT_BIND(PQgetResult);
  VEKT_BIND(PQisBusy);
  VEKT_BIND(PQconsumeInput);
  VEKT_BIND(PQgetline);
  VEKT_BIND(PQputline);
  VEKT_BIND(PQgetlineAsync);
  VEKT_BIND(PQputnbytes);
  VEKT_BIND(PQendcopy);
  VEKT_BIND(PQfn);
  VEKT_BIND(PQresultStatus);
  VEKT_BIND(PQresultErrorMessage);
  VEKT_BIND(PQntuples);
  VEKT_BIND(PQnfields);
  VEKT_BIND(PQbinaryTuples);
  VEKT_BIND(PQfname);
  VEKT_BIND(PQfnumber);
  VEKT_BIND(PQftype);
  VEKT_BIND(PQfsize);
  VEKT_BIND(PQfmod);
  VEKT_BIND(PQcmdStatus);
  VEKT_BIND(PQoidValue);
  VEKT_BIND(PQoidStatus);
  VEKT_BIND(PQcmdTuples);
  VEKT_BIND(PQgetvalue);
  VEKT_BIND(PQgetlength);
  VEKT_BIND(PQgetisnull);
  VEKT_BIND(PQclear);
  VEKT_BIND(PQmakeEmptyPGresult);
  VEKT_BIND(lo_open);
  VEKT_BIND(lo_close);
  VEKT_BIND(lo_read);
  VEKT_BIND(lo_write);
  VEKT_BIND(lo_lseek);
  VEKT_BIND(lo_creat);
  VEKT_BIND(lo_tell);
  VEKT_BIND(lo_unlink);
  VEKT_BIND(lo_import);
  VEKT_BIND(lo_export);
#undef VEKT_BIND
  // Only the base loader's answer is reported. A symbol that was not found does not turn it to
  // false, which is why optional entry points are tested at the call.
  return result;
}

// The static loader is built on the first call and shared by all later ones, so a caller gets a
// reference to one lasting object and must not delete it.
TDbPostgreSQLNativeLibraryLoader &LibPQ73Loader() {
  static TDbPostgreSQLNativeLibraryLoader loader({"libpq.so.3"});
  return loader;
}

// Lists two library names, with libpq.so.3 ahead of libpq.so.5. Its loader is a separate object
// from that of LibPQ73Loader, although both name libpq.so.3.
TDbPostgreSQLNativeLibraryLoader &LibPQ74Loader() {
  static TDbPostgreSQLNativeLibraryLoader loader({"libpq.so.3", "libpq.so.5"});
  return loader;
}

TDbPostgreSQLNativeLibraryLoader &LibPQ8xLoader() {
  static TDbPostgreSQLNativeLibraryLoader loader({"libpq.so.5"});
  return loader;
}

// A failed connection normally still yields a non-null handle. Check it with PQstatus, and release
// it with PQfinish in either case.
PGconn *TDbPostgreSQLPlainDriver::PQconnectdb(const char *conninfo) {
  return loader_.api.PQconnectdb(conninfo);
}

PGconn *TDbPostgreSQLPlainDriver::PQsetdbLogin(const char *pghost, const char *pgport,
                                               const char *pgoptions, const char *pgtty,
                                               const char *dbName, const char *login,
                                               const char *pwd) {
  return loader_.api.PQsetdbLogin(pghost, pgport, pgoptions, pgtty, dbName, login, pwd);
}

PQconninfoOption *TDbPostgreSQLPlainDriver::PQconndefaults() {
  return loader_.api.PQconndefaults();
}

// Frees the handle even when the connection attempt failed. Neither conn nor strings obtained from
// it, such as those of PQdb or PQerrorMessage, may be used afterwards.
void TDbPostgreSQLPlainDriver::PQfinish(PGconn *conn) {
  loader_.api.PQfinish(conn);
}

// The same handle stays valid but gets a new server session, so prepared statements and session
// settings are gone.
void TDbPostgreSQLPlainDriver::PQreset(PGconn *conn) {
  loader_.api.PQreset(conn);
}

int TDbPostgreSQLPlainDriver::PQrequestCancel(PGconn *conn) {
  return loader_.api.PQrequestCancel(conn);
}

char *TDbPostgreSQLPlainDriver::PQdb(const PGconn *conn) {
  return loader_.api.PQdb(conn);
}

char *TDbPostgreSQLPlainDriver::PQuser(const PGconn *conn) {
  return loader_.api.PQuser(conn);
}

char *TDbPostgreSQLPlainDriver::PQpass(const PGconn *conn) {
  return loader_.api.PQpass(conn);
}

char *TDbPostgreSQLPlainDriver::PQhost(const PGconn *conn) {
  return loader_.api.PQhost(conn);
}

char *TDbPostgreSQLPlainDriver::PQport(const PGconn *conn) {
  return loader_.api.PQport(conn);
}

char *TDbPostgreSQLPlainDriver::PQtty(const PGconn *conn) {
  return loader_.api.PQtty(conn);
}

char *TDbPostgreSQLPlainDriver::PQoptions(const PGconn *conn) {
  return loader_.api.PQoptions(conn);
}

ConnStatusType TDbPostgreSQLPlainDriver::PQstatus(const PGconn *conn) {
  return loader_.api.PQstatus(conn);
}

// The text belongs to the connection and can change with the next operation on it; copy it before
// making another call.
char *TDbPostgreSQLPlainDriver::PQerrorMessage(const PGconn *conn) {
  return loader_.api.PQerrorMessage(conn);
}

int TDbPostgreSQLPlainDriver::PQsocket(const PGconn *conn) {
  return loader_.api.PQsocket(conn);
}

int TDbPostgreSQLPlainDriver::PQbackendPID(const PGconn *conn) {
  return loader_.api.PQbackendPID(conn);
}

const char *TDbPostgreSQLPlainDriver::PQparameterStatus(const PGconn *conn, const char *paramName) {
  // libpq's own answer for a setting it does not know.
  return loader_.api.PQparameterStatus ? loader_.api.PQparameterStatus(conn, paramName) : nullptr;
}

int TDbPostgreSQLPlainDriver::PQclientEncoding(const PGconn *conn) {
  return loader_.api.PQclientEncoding(conn);
}

int TDbPostgreSQLPlainDriver::PQmblen(const char *s, int encoding) {
  return loader_.api.PQmblen(s, encoding);
}

// Without the entry point the answer is -1, the same value libpq gives for an encoding name it
// does not know.
int TDbPostgreSQLPlainDriver::pg_char_to_encoding(const char *name) {
  return loader_.api.pg_char_to_encoding ? loader_.api.pg_char_to_encoding(name) : -1;
}

// Null here means the library lacks the entry point. Test for it before building a std::string
// from the result.
const char *TDbPostgreSQLPlainDriver::pg_encoding_to_char(int encoding) {
  return loader_.api.pg_encoding_to_char ? loader_.api.pg_encoding_to_char(encoding) : nullptr;
}

// The library keeps writing to debug_port, so the stream must stay open until PQuntrace or
// PQfinish.
void TDbPostgreSQLPlainDriver::PQtrace(PGconn *conn, FILE *debug_port) {
  loader_.api.PQtrace(conn, debug_port);
}

void TDbPostgreSQLPlainDriver::PQuntrace(PGconn *conn) {
  loader_.api.PQuntrace(conn);
}

// Returns the previous processor. Results made on the connection keep the processor and arg too,
// so arg must outlive them as well as the connection.
PQnoticeProcessor
TDbPostgreSQLPlainDriver::PQsetNoticeProcessor(PGconn *conn, PQnoticeProcessor proc, void *arg) {
  return loader_.api.PQsetNoticeProcessor(conn, proc, arg);
}

// Waits for the command to finish. If the query text holds several commands, only the last result
// comes back; the caller releases it with PQclear.
PGresult *TDbPostgreSQLPlainDriver::PQexec(PGconn *conn, const char *query) {
  return loader_.api.PQexec(conn, query);
}

// Returns 1 once the command is handed over and 0 on failure. A missing entry point also gives 0,
// but then libpq was never called and PQerrorMessage holds no reason for it.
int TDbPostgreSQLPlainDriver::PQsendQueryParams(PGconn *conn, const char *command, int nParams,
                                                const Oid *paramTypes,
                                                const char *const *paramValues,
                                                const int *paramLengths, const int *paramFormats,
                                                int resultFormat) {
  return loader_.api.PQsendQueryParams
             ? loader_.api.PQsendQueryParams(conn, command, nParams, paramTypes, paramValues,
                                             paramLengths, paramFormats, resultFormat)
             : 0;
}

int TDbPostgreSQLPlainDriver::PQsendDescribePrepared(PGconn *conn, const char *stmt) {
  return loader_.api.PQsendDescribePrepared ? loader_.api.PQsendDescribePrepared(conn, stmt) : 0;
}

// Asks only whether the library can do it, not whether a connection is in pipeline mode. The two
// send functions count as well, since a pipeline is fed with asynchronous sends: a library with
// the three pipeline calls but no PQsendDescribePrepared answers false.
bool TDbPostgreSQLPlainDriver::HasPipelineMode() const {
  const TDbLibPQEntryPoints &api = loader_.api;
  return api.PQenterPipelineMode && api.PQexitPipelineMode && api.PQpipelineSync &&
         api.PQsendQueryParams && api.PQsendDescribePrepared;
}

int TDbPostgreSQLPlainDriver::PQenterPipelineMode(PGconn *conn) {
  return loader_.api.PQenterPipelineMode ? loader_.api.PQenterPipelineMode(conn) : 0;
}

// Libpq also answers 0 while results are still waiting to be read, so drain the pipeline with
// PQgetResult first.
int TDbPostgreSQLPlainDriver::PQexitPipelineMode(PGconn *conn) {
  return loader_.api.PQexitPipelineMode ? loader_.api.PQexitPipelineMode(conn) : 0;
}

int TDbPostgreSQLPlainDriver::PQpipelineSync(PGconn *conn) {
  return loader_.api.PQpipelineSync ? loader_.api.PQpipelineSync(conn) : 0;
}

// A null result, as for a missing entry point, can go on to PQresultStatus, which reads null as
// PGRES_FATAL_ERROR, and to PQclear, which ignores it.
PGresult *TDbPostgreSQLPlainDriver::PQprepare(PGconn *conn, const char *stmtName, const char *query,
                                              int nParams, const Oid *paramTypes) {
  return loader_.api.PQprepare ? loader_.api.PQprepare(conn, stmtName, query, nParams, paramTypes)
                               : nullptr;
}

PGresult *TDbPostgreSQLPlainDriver::PQdescribePrepared(PGconn *conn, const char *stmt) {
  return loader_.api.PQdescribePrepared ? loader_.api.PQdescribePrepared(conn, stmt) : nullptr;
}

// Zero stands both for a statement without parameters and for a library without this call.
int TDbPostgreSQLPlainDriver::PQnparams(const PGresult *res) {
  return loader_.api.PQnparams ? loader_.api.PQnparams(res) : 0;
}

// Parameters count from 0. The fallback 0 is the invalid Oid, so it cannot be mistaken for a real
// type.
Oid TDbPostgreSQLPlainDriver::PQparamtype(const PGresult *res, int param_num) {
  return loader_.api.PQparamtype ? loader_.api.PQparamtype(res, param_num) : 0;
}

// PQTRANS_UNKNOWN is also libpq's answer for a bad connection, so callers need no extra case for
// the missing entry point.
PGTransactionStatusType TDbPostgreSQLPlainDriver::PQtransactionStatus(const PGconn *conn) {
  return loader_.api.PQtransactionStatus ? loader_.api.PQtransactionStatus(conn) : PQTRANS_UNKNOWN;
}

// Returns null when no notification is queued; otherwise the caller owns the record and gives it
// back through PQfreeNotify. It does not read the socket itself, so call PQconsumeInput first.
PGnotify *TDbPostgreSQLPlainDriver::PQnotifies(PGconn *conn) {
  return loader_.api.PQnotifies(conn);
}

void TDbPostgreSQLPlainDriver::PQfreeNotify(PGnotify *notify) {
  loader_.api.PQfreeNotify(notify);
}

int TDbPostgreSQLPlainDriver::PQsendQuery(PGconn *conn, const char *query) {
  return loader_.api.PQsendQuery(conn, query);
}

// After a send, call this until it returns null, clearing each result; before that the connection
// does not accept a new command outside pipeline mode.
PGresult *TDbPostgreSQLPlainDriver::PQgetResult(PGconn *conn) {
  return loader_.api.PQgetResult(conn);
}

// A 1 means PQgetResult would block. The answer changes only as PQconsumeInput takes in data, so a
// polling loop needs both calls.
int TDbPostgreSQLPlainDriver::PQisBusy(PGconn *conn) {
  return loader_.api.PQisBusy(conn);
}

int TDbPostgreSQLPlainDriver::PQconsumeInput(PGconn *conn) {
  return loader_.api.PQconsumeInput(conn);
}

int TDbPostgreSQLPlainDriver::PQgetline(PGconn *conn, char *string, int length) {
  return loader_.api.PQgetline(conn, string, length);
}

int TDbPostgreSQLPlainDriver::PQputline(PGconn *conn, const char *string) {
  return loader_.api.PQputline(conn, string);
}

int TDbPostgreSQLPlainDriver::PQgetlineAsync(PGconn *conn, char *buffer, int bufsize) {
  return loader_.api.PQgetlineAsync(conn, buffer, bufsize);
}

// The explicit count lets the buffer hold zero bytes, which PQputline would take as the end of its
// string.
int TDbPostgreSQLPlainDriver::PQputnbytes(PGconn *conn, const char *buffer, int nbytes) {
  return loader_.api.PQputnbytes(conn, buffer, nbytes);
}

// Success is 0 here, the reverse of PQsendQuery and PQconsumeInput, where 0 is failure.
int TDbPostgreSQLPlainDriver::PQendcopy(PGconn *conn) {
  return loader_.api.PQendcopy(conn);
}

PGresult *TDbPostgreSQLPlainDriver::PQfn(PGconn *conn, int fnid, int *result_buf, int *result_len,
                                         int result_is_int, const PQArgBlock *args, int nargs) {
  return loader_.api.PQfn(conn, fnid, result_buf, result_len, result_is_int, args, nargs);
}

ExecStatusType TDbPostgreSQLPlainDriver::PQresultStatus(const PGresult *res) {
  return loader_.api.PQresultStatus(res);
}

char *TDbPostgreSQLPlainDriver::PQresultErrorMessage(const PGresult *res) {
  return loader_.api.PQresultErrorMessage(res);
}

int TDbPostgreSQLPlainDriver::PQntuples(const PGresult *res) {
  return loader_.api.PQntuples(res);
}

int TDbPostgreSQLPlainDriver::PQnfields(const PGresult *res) {
  return loader_.api.PQnfields(res);
}

int TDbPostgreSQLPlainDriver::PQbinaryTuples(const PGresult *res) {
  return loader_.api.PQbinaryTuples(res);
}

char *TDbPostgreSQLPlainDriver::PQfname(const PGresult *res, int field_num) {
  return loader_.api.PQfname(res, field_num);
}

// Returns -1 when no column matches. Libpq folds an unquoted name to lower case, so Id finds a
// column id, while a column really named Id needs the double quotes inside field_name.
int TDbPostgreSQLPlainDriver::PQfnumber(const PGresult *res, const char *field_name) {
  return loader_.api.PQfnumber(res, field_name);
}

Oid TDbPostgreSQLPlainDriver::PQftype(const PGresult *res, int field_num) {
  return loader_.api.PQftype(res, field_num);
}

// A negative size marks a type of variable length, so do not use it unchecked to size a buffer.
int TDbPostgreSQLPlainDriver::PQfsize(const PGresult *res, int field_num) {
  return loader_.api.PQfsize(res, field_num);
}

int TDbPostgreSQLPlainDriver::PQfmod(const PGresult *res, int field_num) {
  return loader_.api.PQfmod(res, field_num);
}

char *TDbPostgreSQLPlainDriver::PQcmdStatus(PGresult *res) {
  return loader_.api.PQcmdStatus(res);
}

Oid TDbPostgreSQLPlainDriver::PQoidValue(const PGresult *res) {
  return loader_.api.PQoidValue(res);
}

char *TDbPostgreSQLPlainDriver::PQoidStatus(const PGresult *res) {
  return loader_.api.PQoidStatus(res);
}

// The count comes as text, for example "3" after an update of three rows, and is empty for
// commands that have no row count.
char *TDbPostgreSQLPlainDriver::PQcmdTuples(PGresult *res) {
  return loader_.api.PQcmdTuples(res);
}

// SQL NULL reads as an empty string, so only PQgetisnull tells the two apart. The pointer belongs
// to the result and is dead after PQclear.
char *TDbPostgreSQLPlainDriver::PQgetvalue(const PGresult *res, int tup_num, int field_num) {
  return loader_.api.PQgetvalue(res, tup_num, field_num);
}

int TDbPostgreSQLPlainDriver::PQgetlength(const PGresult *res, int tup_num, int field_num) {
  return loader_.api.PQgetlength(res, tup_num, field_num);
}

int TDbPostgreSQLPlainDriver::PQgetisnull(const PGresult *res, int tup_num, int field_num) {
  return loader_.api.PQgetisnull(res, tup_num, field_num);
}

void TDbPostgreSQLPlainDriver::PQclear(PGresult *res) {
  loader_.api.PQclear(res);
}

// The result is the caller's to clear. With an error status and a non-null conn, it takes over the
// connection's current error message.
PGresult *TDbPostgreSQLPlainDriver::PQmakeEmptyPGresult(PGconn *conn, ExecStatusType status) {
  return loader_.api.PQmakeEmptyPGresult(conn, status);
}

// Returns a descriptor, or -1 on failure. Since 0 can be a valid descriptor, test for a negative
// value; the descriptor lasts only until the transaction ends.
int TDbPostgreSQLPlainDriver::lo_open(PGconn *conn, Oid lobjId, int mode) {
  return loader_.api.lo_open(conn, lobjId, mode);
}

int TDbPostgreSQLPlainDriver::lo_close(PGconn *conn, int fd) {
  return loader_.api.lo_close(conn, fd);
}

// Returns the bytes read, which may be fewer than len near the end of the object, or -1 on
// failure.
int TDbPostgreSQLPlainDriver::lo_read(PGconn *conn, int fd, char *buf, size_t len) {
  return loader_.api.lo_read(conn, fd, buf, len);
}

int TDbPostgreSQLPlainDriver::lo_write(PGconn *conn, int fd, const char *buf, size_t len) {
  return loader_.api.lo_write(conn, fd, buf, len);
}

// The offset and the returned position are of type int, so with a 32-bit int positions past
// 2147483647 cannot be expressed; lo_tell has the same limit.
int TDbPostgreSQLPlainDriver::lo_lseek(PGconn *conn, int fd, int offset, int whence) {
  return loader_.api.lo_lseek(conn, fd, offset, whence);
}

Oid TDbPostgreSQLPlainDriver::lo_creat(PGconn *conn, int mode) {
  return loader_.api.lo_creat(conn, mode);
}

int TDbPostgreSQLPlainDriver::lo_tell(PGconn *conn, int fd) {
  return loader_.api.lo_tell(conn, fd);
}

int TDbPostgreSQLPlainDriver::lo_unlink(PGconn *conn, Oid lobjId) {
  return loader_.api.lo_unlink(conn, lobjId);
}

// The path is opened by the client process, not the server. Failure is reported as Oid 0, unlike
// lo_export, which returns a negative value.
Oid TDbPostgreSQLPlainDriver::lo_import(PGconn *conn, const char *filename) {
  return loader_.api.lo_import(conn, filename);
}

int TDbPostgreSQLPlainDriver::lo_export(PGconn *conn, Oid lobjId, const char *filename) {
  return loader_.api.lo_export(conn, lobjId, filename);
}
} // namespace vekt::db::postgresql
