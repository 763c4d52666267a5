/*
 * Gives the PostgreSQL driver its access to the client library without linking it. A plain driver
 * is built with a reference to the loader of its client generation; Initialize makes that loader
 * open the library and fill a table of function pointers, and the driver's operations then go
 * through that table. Initialize therefore has to run before any libpq operation, since the
 * pointers start out null. Drivers of one generation share a loader and so also its table. The
 * concrete drivers differ only in protocol name, description and loader. Connections and results
 * stay raw libpq pointers, so the caller owes each its PQfinish or PQclear.
 */
#pragma once

#include "db/core/native_loader.h"
#include "db/core/plain_driver.h"

#include <libpq-fe.h>
// A macro of libpq-fe.h (for PQfreemem); here the name of an operation.
#undef PQfreeNotify

#include <string>

// libpq reached at run time: one loader per client generation resolves the
// entry points, and a plain driver offers each as an operation. Nothing links
// libpq; its declarations come from libpq-fe.h.
namespace vekt::db::postgresql {
/// The libpq entry points, in the loaders' table order. Each operation calls
/// the entry point of its generation's library with the caller's arguments;
/// nothing is checked, and an entry point the library lacks must not be
/// called.
class IDbPostgreSQLPlainDriver : public virtual IDbPlainDriver {
public:
  // A failed login still returns a connection object, so ask PQstatus before using it and call
  // PQfinish in either case. Null means that libpq could not even allocate the object.
  virtual PGconn *PQconnectdb(const char *conninfo) = 0;
  // The port is text too, such as "5432". A null or empty argument lets libpq fall back on its
  // environment variables and built-in defaults. What comes back is to be checked and finished as
  // with PQconnectdb.
  virtual PGconn *PQsetdbLogin(const char *pghost, const char *pgport, const char *pgoptions,
                               const char *pgtty, const char *dbName, const char *login,
                               const char *pwd) = 0;
  // The array has no count: it ends at the entry whose keyword is null.
  virtual PQconninfoOption *PQconndefaults() = 0;
  // Needed for failed connections as well. It ends the life of the texts that PQdb, PQerrorMessage
  // and the like returned for this connection.
  virtual void PQfinish(PGconn *conn) = 0;
  // Closes the session and opens a new one with the same parameters. Prepared statements, an open
  // transaction and large object descriptors belong to the old session and are gone afterwards.
  virtual void PQreset(PGconn *conn) = 0;
  // A result of 1 says that the request was sent, not that the command stopped. The command may
  // still complete, and its results must be read in either case.
  virtual int PQrequestCancel(PGconn *conn) = 0;
  // This text and those of the next operations belong to the connection: the caller must not free
  // them, and copies what has to outlive PQfinish.
  virtual char *PQdb(const PGconn *conn) = 0;
  virtual char *PQuser(const PGconn *conn) = 0;
  virtual char *PQpass(const PGconn *conn) = 0;
  virtual char *PQhost(const PGconn *conn) = 0;
  virtual char *PQport(const PGconn *conn) = 0;
  virtual char *PQtty(const PGconn *conn) = 0;
  virtual char *PQoptions(const PGconn *conn) = 0;
  // Accepts a null connection and answers CONNECTION_BAD for it, so a failed PQconnectdb needs no
  // separate null test here.
  virtual ConnStatusType PQstatus(const PGconn *conn) = 0;
  // Describes the latest operation on the connection. A later call may overwrite the text, so copy
  // it before doing anything else with the connection.
  virtual char *PQerrorMessage(const PGconn *conn) = 0;
  // Negative when no connection is open. Ask again after PQreset, which may yield another socket.
  virtual int PQsocket(const PGconn *conn) = 0;
  // The process number is one of the server's machine. Compared with be_pid of a notification, it
  // tells whether this session sent the notification itself.
  virtual int PQbackendPID(const PGconn *conn) = 0;
  /// Null also where the library has no such entry point (before 7.4).
  virtual const char *PQparameterStatus(const PGconn *conn, const char *paramName) = 0;
  /// The encoding the session's texts are in, as libpq knows it.
  virtual int PQclientEncoding(const PGconn *conn) = 0;
  /// The bytes of the character that starts at \p s in \p encoding.
  virtual int PQmblen(const char *s, int encoding) = 0;
  /// libpq's number of the encoding a client may name \p name (any alias,
  /// letter case ignored); -1 for none, and where the library lacks it.
  virtual int pg_char_to_encoding(const char *name) = 0;
  /// The name the server gives libpq's encoding \p encoding ("SJIS"); null
  /// where the library lacks it.
  virtual const char *pg_encoding_to_char(int encoding) = 0;
  // The stream stays the caller's and must remain open until PQuntrace has been called.
  virtual void PQtrace(PGconn *conn, FILE *debug_port) = 0;
  virtual void PQuntrace(PGconn *conn) = 0;
  // Returns the processor set before; a null proc changes nothing and so just asks for it. Results
  // made from the connection can still report notices, so arg has to live as long as they do.
  virtual PQnoticeProcessor PQsetNoticeProcessor(PGconn *conn, PQnoticeProcessor proc,
                                                 void *arg) = 0;
  // Waits for the command to end. With several commands in one text only the last result comes
  // back; it needs PQclear even if it reports an error. Null stands for a grave failure such as
  // lack of memory.
  virtual PGresult *PQexec(PGconn *conn, const char *query) = 0;
  /// 0 where the library has no such entry point (before 7.4).
  virtual int PQsendQueryParams(PGconn *conn, const char *command, int nParams,
                                const Oid *paramTypes, const char *const *paramValues,
                                const int *paramLengths, const int *paramFormats,
                                int resultFormat) = 0;
  // Only sends the request: 1 means it is on its way, and the description itself, or the server's
  // error, arrives through PQgetResult.
  virtual int PQsendDescribePrepared(PGconn *conn, const char *stmt) = 0;
  /// Whether the library has pipeline mode (from 14): the three below
  /// answer 0, a failure, where it has not.
  virtual bool HasPipelineMode() const = 0;
  // Takes effect only on an idle connection; while results are outstanding it fails and the mode
  // stays as it was.
  virtual int PQenterPipelineMode(PGconn *conn) = 0;
  // Succeeds only when the results of the queued commands have been read, sync results included.
  // Otherwise it answers 0 and the connection stays in pipeline mode.
  virtual int PQexitPipelineMode(PGconn *conn) = 0;
  // Closes a group of queued commands. After an error the server skips the rest up to this point,
  // then goes on, and the point itself shows up as a result of its own.
  virtual int PQpipelineSync(PGconn *conn) = 0;
  /// These five answer as for a failure (null, 0, PQTRANS_UNKNOWN) where the
  /// library has no such entry point (before 8.2).
  virtual PGresult *PQprepare(PGconn *conn, const char *stmtName, const char *query, int nParams,
                              const Oid *paramTypes) = 0;
  // The result holds no rows. PQnparams and PQparamtype read the statement's parameters from it,
  // while PQnfields and PQftype describe the columns it would return.
  virtual PGresult *PQdescribePrepared(PGconn *conn, const char *stmt) = 0;
  virtual int PQnparams(const PGresult *res) = 0;
  // Parameters are counted from 0 here, although the SQL text counts them from $1.
  virtual Oid PQparamtype(const PGresult *res, int param_num) = 0;
  // Answered from what libpq has noted of the session, with no round trip to the server.
  virtual PGTransactionStatusType PQtransactionStatus(const PGconn *conn) = 0;
  // Hands out notifications already received and reads nothing from the socket, so PQconsumeInput
  // comes first. Null means none is waiting; any other answer is owed a PQfreeNotify.
  virtual PGnotify *PQnotifies(PGconn *conn) = 0;
  virtual void PQfreeNotify(PGnotify *notify) = 0;
  // Returns once the command is sent. PQgetResult must then be called until it answers null before
  // the connection takes another command outside pipeline mode.
  virtual int PQsendQuery(PGconn *conn, const char *query) = 0;
  // Blocks while PQisBusy answers 1. Each result needs its own PQclear, and null marks the end of
  // a command.
  virtual PGresult *PQgetResult(PGconn *conn) = 0;
  // Judges only by the input already taken in. A loop without PQconsumeInput would see the same
  // answer for ever.
  virtual int PQisBusy(PGconn *conn) = 0;
  // Answers 1 even if nothing had arrived; 0 means trouble with the connection, not a lack of
  // data.
  virtual int PQconsumeInput(PGconn *conn) = 0;
  // Three answers: 0 for a whole line, 1 when the buffer was full before the line ended, EOF at
  // the end of input. The caller has to recognise the line "\." that closes the copied data.
  virtual int PQgetline(PGconn *conn, char *string, int length) = 0;
  virtual int PQputline(PGconn *conn, const char *string) = 0;
  // The variant that does not wait: -1 once the copy is over, 0 when no data is ready, otherwise
  // the number of bytes stored, with no terminating null.
  virtual int PQgetlineAsync(PGconn *conn, char *buffer, int bufsize) = 0;
  // Takes a count, so the data may hold null bytes and needs no terminator, unlike PQputline.
  virtual int PQputnbytes(PGconn *conn, const char *buffer, int nbytes) = 0;
  // Success is 0 here, the reverse of PQsendQuery and PQconsumeInput, where 0 is the failure.
  virtual int PQendcopy(PGconn *conn) = 0;
  // With result_is_int set to 1 the answer is stored as an integer in the machine's byte order,
  // otherwise as raw bytes. No argument gives the size of result_buf, so the caller must make it
  // large enough.
  virtual PGresult *PQfn(PGconn *conn, int fnid, int *result_buf, int *result_len,
                         int result_is_int, const PQArgBlock *args, int nargs) = 0;
  // A null result counts as PGRES_FATAL_ERROR, so what PQexec returned can be passed on untested.
  virtual ExecStatusType PQresultStatus(const PGresult *res) = 0;
  // Kept with the result, so it outlasts later calls on the connection; empty when the command
  // succeeded.
  virtual char *PQresultErrorMessage(const PGresult *res) = 0;
  virtual int PQntuples(const PGresult *res) = 0;
  virtual int PQnfields(const PGresult *res) = 0;
  virtual int PQbinaryTuples(const PGresult *res) = 0;
  virtual char *PQfname(const PGresult *res, int field_num) = 0;
  // Folds an unquoted name to lower case as SQL does: Total finds the column total, and a
  // mixed-case column needs its double quotes inside the text. -1 when no column matches.
  virtual int PQfnumber(const PGresult *res, const char *field_name) = 0;
  virtual Oid PQftype(const PGresult *res, int field_num) = 0;
  // Negative for types of variable length, such as text.
  virtual int PQfsize(const PGresult *res, int field_num) = 0;
  // -1 when the type carries no modifier. For varchar(20) it is 24, the declared length plus 4,
  // which the result set takes off again.
  virtual int PQfmod(const PGresult *res, int field_num) = 0;
  virtual char *PQcmdStatus(PGresult *res) = 0;
  virtual Oid PQoidValue(const PGresult *res) = 0;
  virtual char *PQoidStatus(const PGresult *res) = 0;
  // The count comes as text, such as "3", and is empty for commands that affect no rows by their
  // nature.
  virtual char *PQcmdTuples(PGresult *res) = 0;
  // Rows and fields count from 0. A null value yields an empty text, not a null pointer, so only
  // PQgetisnull can tell the two apart. The memory belongs to the result.
  virtual char *PQgetvalue(const PGresult *res, int tup_num, int field_num) = 0;
  virtual int PQgetlength(const PGresult *res, int tup_num, int field_num) = 0;
  virtual int PQgetisnull(const PGresult *res, int tup_num, int field_num) = 0;
  // Ends the life of every name and value pointer taken from the result. A null result is accepted
  // and ignored.
  virtual void PQclear(PGresult *res) = 0;
  virtual PGresult *PQmakeEmptyPGresult(PGconn *conn, ExecStatusType status) = 0;
  // The descriptor lives no longer than the transaction that opened it. 0 is a valid descriptor;
  // only a negative answer is a failure.
  virtual int lo_open(PGconn *conn, Oid lobjId, int mode) = 0;
  virtual int lo_close(PGconn *conn, int fd) = 0;
  // Answers the number of bytes read: fewer than asked for near the end of the object, 0 at the
  // end, negative on failure.
  virtual int lo_read(PGconn *conn, int fd, char *buf, size_t len) = 0;
  virtual int lo_write(PGconn *conn, int fd, const char *buf, size_t len) = 0;
  virtual int lo_lseek(PGconn *conn, int fd, int offset, int whence) = 0;
  // Answers the new object's identifier, or 0 on failure.
  virtual Oid lo_creat(PGconn *conn, int mode) = 0;
  virtual int lo_tell(PGconn *conn, int fd) = 0;
  virtual int lo_unlink(PGconn *conn, Oid lobjId) = 0;
  // The file is read on the client's machine; lo_export writes there as well.
  virtual Oid lo_import(PGconn *conn, const char *filename) = 0;
  virtual int lo_export(PGconn *conn, Oid lobjId, const char *filename) = 0;
};

/// The 75 entry points of one loaded libpq; a name the library lacks is null.
struct TDbLibPQEntryPoints {
  // Taking the type from the header's declaration keeps each pointer in step with its signature.
  // The operand of decltype is not evaluated, so naming ::PQconnectdb creates no reference for the
  // linker.
  decltype(&::PQconnectdb) PQconnectdb = nullptr;
  decltype(&::PQsetdbLogin) PQsetdbLogin = nullptr;
  decltype(&::PQconndefaults) PQconndefaults = nullptr;
  decltype(&::PQfinish) PQfinish = nullptr;
  decltype(&::PQreset) PQreset = nullptr;
  decltype(&::PQrequestCancel) PQrequestCancel = nullptr;
  decltype(&::PQdb) PQdb = nullptr;
  decltype(&::PQuser) PQuser = nullptr;
  decltype(&::PQpass) PQpass = nullptr;
  decltype(&::PQhost) PQhost = nullptr;
  decltype(&::PQport) PQport = nullptr;
  decltype(&::PQtty) PQtty = nullptr;
  decltype(&::PQoptions) PQoptions = nullptr;
  decltype(&::PQstatus) PQstatus = nullptr;
  decltype(&::PQerrorMessage) PQerrorMessage = nullptr;
  decltype(&::PQsocket) PQsocket = nullptr;
  decltype(&::PQbackendPID) PQbackendPID = nullptr;
  decltype(&::PQparameterStatus) PQparameterStatus = nullptr;
  decltype(&::PQclientEncoding) PQclientEncoding = nullptr;
  decltype(&::PQmblen) PQmblen = nullptr;
  // Exported by libpq but declared only in the server's headers.
  int (*pg_char_to_encoding)(const char *name) = nullptr;
  const char *(*pg_encoding_to_char)(int encoding) = nullptr;
  decltype(&::PQtrace) PQtrace = nullptr;
  decltype(&::PQuntrace) PQuntrace = nullptr;
  decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor = nullptr;
  decltype(&::PQexec) PQexec = nullptr;
  decltype(&::PQsendQueryParams) PQsendQueryParams = nullptr;
  decltype(&::PQsendDescribePrepared) PQsendDescribePrepared = nullptr;
  decltype(&::PQenterPipelineMode) PQenterPipelineMode = nullptr;
  decltype(&::PQexitPipelineMode) PQexitPipelineMode = nullptr;
  decltype(&::PQpipelineSync) PQpipelineSync = nullptr;
  decltype(&::PQprepare) PQprepare = nullptr;
  decltype(&::PQdescribePrepared) PQdescribePrepared = nullptr;
  decltype(&::PQnparams) PQnparams = nullptr;
  decltype(&::PQparamtype) PQparamtype = nullptr;
  decltype(&::PQtransactionStatus) PQtransactionStatus = nullptr;
  decltype(&::PQnotifies) PQnotifies = nullptr;
  void (*PQfreeNotify)(PGnotify *) = nullptr; // a macro in libpq-fe.h
  decltype(&::PQsendQuery) PQsendQuery = nullptr;
  decltype(&::PQgetResult) PQgetResult = nullptr;
  decltype(&::PQisBusy) PQisBusy = nullptr;
  decltype(&::PQconsumeInput) PQconsumeInput = nullptr;
  decltype(&::PQgetline) PQgetline = nullptr;
  decltype(&::PQputline) PQputline = nullptr;
  decltype(&::PQgetlineAsync) PQgetlineAsync = nullptr;
  decltype(&::PQputnbytes) PQputnbytes = nullptr;
  decltype(&::PQendcopy) PQendcopy = nullptr;
  decltype(&::PQfn) PQfn = nullptr;
  decltype(&::PQresultStatus) PQresultStatus = nullptr;
  decltype(&::PQresultErrorMessage) PQresultErrorMessage = nullptr;
  decltype(&::PQntuples) PQntuples = nullptr;
  decltype(&::PQnfields) PQnfields = nullptr;
  decltype(&::PQbinaryTuples) PQbinaryTuples = nullptr;
  decltype(&::PQfname) PQfname = nullptr;
  decltype(&::PQfnumber) PQfnumber = nullptr;
  decltype(&::PQftype) PQftype = nullptr;
  decltype(&::PQfsize) PQfsize = nullptr;
  decltype(&::PQfmod) PQfmod = nullptr;
  decltype(&::PQcmdStatus) PQcmdStatus = nullptr;
  decltype(&::PQoidValue) PQoidValue = nullptr;
  decltype(&::PQoidStatus) PQoidStatus = nullptr;
  decltype(&::PQcmdTuples) PQcmdTuples = nullptr;
  decltype(&::PQgetvalue) PQgetvalue = nullptr;
  decltype(&::PQgetlength) PQgetlength = nullptr;
  decltype(&::PQgetisnull) PQgetisnull = nullptr;
  decltype(&::PQclear) PQclear = nullptr;
  decltype(&::PQmakeEmptyPGresult) PQmakeEmptyPGresult = nullptr;
  decltype(&::lo_open) lo_open = nullptr;
  decltype(&::lo_close) lo_close = nullptr;
  decltype(&::lo_read) lo_read = nullptr;
  decltype(&::lo_write) lo_write = nullptr;
  decltype(&::lo_lseek) lo_lseek = nullptr;
  decltype(&::lo_creat) lo_creat = nullptr;
  decltype(&::lo_tell) lo_tell = nullptr;
  decltype(&::lo_unlink) lo_unlink = nullptr;
  decltype(&::lo_import) lo_import = nullptr;
  decltype(&::lo_export) lo_export = nullptr;
};

// Keeps the table next to the library it was resolved from, so the pointers and the library that
// gives them meaning share one owner.
class TDbPostgreSQLNativeLibraryLoader : public TDbNativeLibraryLoader {
public:
  using TDbNativeLibraryLoader::TDbNativeLibraryLoader;
  /// Loads the library, then resolves every entry point by its exact name.
  bool Load() override;

  // Null throughout until Load fills it.
  TDbLibPQEntryPoints api;
};

/// The process-wide loaders, made on first use: 7.3 tries "libpq.so.3";
/// 7.4 "libpq.so.3", then "libpq.so.5"; 8.x "libpq.so.5".
TDbPostgreSQLNativeLibraryLoader &LibPQ73Loader();
// Tries "libpq.so.3" first, so a machine with both libraries runs the 7.4 driver on the older one.
TDbPostgreSQLNativeLibraryLoader &LibPQ74Loader();
// With only "libpq.so.5" installed, this loader and the 7.4 one both reach that library, each with
// a table of its own, while the 7.3 loader finds nothing.
TDbPostgreSQLNativeLibraryLoader &LibPQ8xLoader();

/// Forwards every operation to its loader's table.
class TDbPostgreSQLPlainDriver : public TDbAbstractObject, public virtual IDbPostgreSQLPlainDriver {
public:
  std::string GetProtocol() const override { return protocol_; }
  std::string GetDescription() const override { return description_; }
  /// Loads the library the first time. \throws runtime::Exception "None of
  /// the dynamic libraries can be found: %s".
  void Initialize() override { loader_.LoadIfNeeded(); }

  // Within this class the operations hide the global functions of the same names. Code that means
  // a declaration of libpq-fe.h has to write ::PQconnectdb.
  PGconn *PQconnectdb(const char *conninfo) override;
  PGconn *PQsetdbLogin(const char *pghost, const char *pgport, const char *pgoptions,
                       const char *pgtty, const char *dbName, const char *login,
                       const char *pwd) override;
  PQconninfoOption *PQconndefaults() override;
  void PQfinish(PGconn *conn) override;
  void PQreset(PGconn *conn) override;
  int PQrequestCancel(PGconn *conn) override;
  char *PQdb(const PGconn *conn) override;
  char *PQuser(const PGconn *conn) override;
  char *PQpass(const PGconn *conn) override;
  char *PQhost(const PGconn *conn) override;
  char *PQport(const PGconn *conn) override;
  char *PQtty(const PGconn *conn) override;
  char *PQoptions(const PGconn *conn) override;
  ConnStatusType PQstatus(const PGconn *conn) override;
  char *PQerrorMessage(const PGconn *conn) override;
  int PQsocket(const PGconn *conn) override;
  int PQbackendPID(const PGconn *conn) override;
  const char *PQparameterStatus(const PGconn *conn, const char *paramName) override;
  int PQclientEncoding(const PGconn *conn) override;
  int PQmblen(const char *s, int encoding) override;
  int pg_char_to_encoding(const char *name) override;
  const char *pg_encoding_to_char(int encoding) override;
  void PQtrace(PGconn *conn, FILE *debug_port) override;
  void PQuntrace(PGconn *conn) override;
  PQnoticeProcessor PQsetNoticeProcessor(PGconn *conn, PQnoticeProcessor proc, void *arg) override;
  PGresult *PQexec(PGconn *conn, const char *query) override;
  int PQsendQueryParams(PGconn *conn, const char *command, int nParams, const Oid *paramTypes,
                        const char *const *paramValues, const int *paramLengths,
                        const int *paramFormats, int resultFormat) override;
  int PQsendDescribePrepared(PGconn *conn, const char *stmt) override;
  bool HasPipelineMode() const override;
  int PQenterPipelineMode(PGconn *conn) override;
  int PQexitPipelineMode(PGconn *conn) override;
  int PQpipelineSync(PGconn *conn) override;
  PGresult *PQprepare(PGconn *conn, const char *stmtName, const char *query, int nParams,
                      const Oid *paramTypes) override;
  PGresult *PQdescribePrepared(PGconn *conn, const char *stmt) override;
  int PQnparams(const PGresult *res) override;
  Oid PQparamtype(const PGresult *res, int param_num) override;
  PGTransactionStatusType PQtransactionStatus(const PGconn *conn) override;
  PGnotify *PQnotifies(PGconn *conn) override;
  void PQfreeNotify(PGnotify *notify) override;
  int PQsendQuery(PGconn *conn, const char *query) override;
  PGresult *PQgetResult(PGconn *conn) override;
  int PQisBusy(PGconn *conn) override;
  int PQconsumeInput(PGconn *conn) override;
  int PQgetline(PGconn *conn, char *string, int length) override;
  int PQputline(PGconn *conn, const char *string) override;
  int PQgetlineAsync(PGconn *conn, char *buffer, int bufsize) override;
  int PQputnbytes(PGconn *conn, const char *buffer, int nbytes) override;
  int PQendcopy(PGconn *conn) override;
  PGresult *PQfn(PGconn *conn, int fnid, int *result_buf, int *result_len, int result_is_int,
                 const PQArgBlock *args, int nargs) override;
  ExecStatusType PQresultStatus(const PGresult *res) override;
  char *PQresultErrorMessage(const PGresult *res) override;
  int PQntuples(const PGresult *res) override;
  int PQnfields(const PGresult *res) override;
  int PQbinaryTuples(const PGresult *res) override;
  char *PQfname(const PGresult *res, int field_num) override;
  int PQfnumber(const PGresult *res, const char *field_name) override;
  Oid PQftype(const PGresult *res, int field_num) override;
  int PQfsize(const PGresult *res, int field_num) override;
  int PQfmod(const PGresult *res, int field_num) override;
  char *PQcmdStatus(PGresult *res) override;
  Oid PQoidValue(const PGresult *res) override;
  char *PQoidStatus(const PGresult *res) override;
  char *PQcmdTuples(PGresult *res) override;
  char *PQgetvalue(const PGresult *res, int tup_num, int field_num) override;
  int PQgetlength(const PGresult *res, int tup_num, int field_num) override;
  int PQgetisnull(const PGresult *res, int tup_num, int field_num) override;
  void PQclear(PGresult *res) override;
  PGresult *PQmakeEmptyPGresult(PGconn *conn, ExecStatusType status) override;
  int lo_open(PGconn *conn, Oid lobjId, int mode) override;
  int lo_close(PGconn *conn, int fd) override;
  int lo_read(PGconn *conn, int fd, char *buf, size_t len) override;
  int lo_write(PGconn *conn, int fd, const char *buf, size_t len) override;
  int lo_lseek(PGconn *conn, int fd, int offset, int whence) override;
  Oid lo_creat(PGconn *conn, int mode) override;
  int lo_tell(PGconn *conn, int fd) override;
  int lo_unlink(PGconn *conn, Oid lobjId) override;
  Oid lo_import(PGconn *conn, const char *filename) override;
  int lo_export(PGconn *conn, Oid lobjId, const char *filename) override;

protected:
  // Protected, so a driver is made through one of the generation classes. The loader is held by
  // reference and must outlive the driver, which the process-wide loaders are there for.
  TDbPostgreSQLPlainDriver(std::string protocol, std::string description,
                           TDbPostgreSQLNativeLibraryLoader &loader)
      : protocol_(std::move(protocol)), description_(std::move(description)), loader_(loader) {}

private:
  std::string protocol_;
  std::string description_;
  TDbPostgreSQLNativeLibraryLoader &loader_;
};

class TDbPostgreSQL73PlainDriver : public TDbPostgreSQLPlainDriver {
public:
  // Only ties the driver to its loader; the library is not needed before Initialize.
  TDbPostgreSQL73PlainDriver()
      : TDbPostgreSQLPlainDriver("postgresql-7.3", "Native Plain Driver for PostgreSQL 7.3",
                                 LibPQ73Loader()) {}
};

class TDbPostgreSQL74PlainDriver : public TDbPostgreSQLPlainDriver {
public:
  TDbPostgreSQL74PlainDriver()
      : TDbPostgreSQLPlainDriver("postgresql-7.4", "Native Plain Driver for PostgreSQL 7.4",
                                 LibPQ74Loader()) {}
};

class TDbPostgreSQL8xPlainDriver : public TDbPostgreSQLPlainDriver {
public:
  TDbPostgreSQL8xPlainDriver()
      : TDbPostgreSQLPlainDriver("postgresql-8.x", "Native Plain Driver for PostgreSQL 8.x",
                                 LibPQ8xLoader()) {}
};
} // namespace vekt::db::postgresql
