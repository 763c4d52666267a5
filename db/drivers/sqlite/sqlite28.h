// The C interface of the SQLite 2.8 client library, as its documentation
// gives it: the declarations the driver's binding casts its entry points to,
// and the ones our library over SQLite 3 (shim/) defines.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/// An open database.
typedef struct sqlite sqlite;
/// A compiled statement: the library's virtual machine.
typedef struct sqlite_vm sqlite_vm;
/// The context of a user function's call.
typedef struct sqlite_func sqlite_func;

/// Called once per row by sqlite_exec: argument, column count, values (null
/// for NULL), column names (followed by the declared types).
typedef int (*sqlite_callback)(void *, int, char **, char **);

/* Result codes. */
#define SQLITE_OK 0
// These names and numbers match those of sqlite3.h, which is why the shim can include both
// headers: a macro may be defined twice when its replacement is identical.
#define SQLITE_ERROR 1
#define SQLITE_INTERNAL 2
#define SQLITE_PERM 3
#define SQLITE_ABORT 4
#define SQLITE_BUSY 5
#define SQLITE_LOCKED 6
#define SQLITE_NOMEM 7
#define SQLITE_READONLY 8
#define SQLITE_INTERRUPT 9
#define SQLITE_IOERR 10
#define SQLITE_CORRUPT 11
#define SQLITE_NOTFOUND 12
#define SQLITE_FULL 13
#define SQLITE_CANTOPEN 14
#define SQLITE_PROTOCOL 15
#define SQLITE_EMPTY 16
#define SQLITE_SCHEMA 17
#define SQLITE_TOOBIG 18
#define SQLITE_CONSTRAINT 19
#define SQLITE_MISMATCH 20
#define SQLITE_MISUSE 21
#define SQLITE_NOLFS 22
#define SQLITE_AUTH 23
#define SQLITE_FORMAT 24
#define SQLITE_RANGE 25
#define SQLITE_NOTADB 26
// Not an error: a row is ready in the values of this step, and further steps may follow.
#define SQLITE_ROW 100
// Not an error either: the statement has run to its end and this step carries no values.
#define SQLITE_DONE 101

// Returns null on failure, with the reason in errmsg. The message belongs to the caller, who
// releases it with sqlite_freemem; the same holds for the other errmsg parameters here.
sqlite *sqlite_open(const char *filename, int mode, char **errmsg);
void sqlite_close(sqlite *db);
// Runs all statements of the text, where sqlite_compile takes only the first. A non-zero return
// from the callback stops the run with SQLITE_ABORT.
int sqlite_exec(sqlite *db, const char *sql, sqlite_callback callback, void *arg, char **errmsg);
int sqlite_last_insert_rowid(sqlite *db);
int sqlite_changes(sqlite *db);
int sqlite_last_statement_changes(sqlite *db);
const char *sqlite_error_string(int code);
void sqlite_interrupt(sqlite *db);
int sqlite_complete(const char *sql);
void sqlite_busy_handler(sqlite *db, int (*handler)(void *, const char *, int), void *arg);
void sqlite_busy_timeout(sqlite *db, int ms);
// The result starts with ncolumn names, followed by nrow rows of ncolumn values, so the value of
// row r and column c, both from 0, is at (r + 1) * ncolumn + c.
int sqlite_get_table(sqlite *db, const char *sql, char ***result, int *nrow, int *ncolumn,
                     char **errmsg);
// Takes the array itself; its size is stored with it, so sqlite_freemem is no substitute.
void sqlite_free_table(char **result);
void sqlite_freemem(void *p);
const char *sqlite_libversion(void);
const char *sqlite_libencoding(void);
int sqlite_create_function(sqlite *db, const char *name, int nArg,
                           void (*xFunc)(sqlite_func *, int, const char **), void *userData);
int sqlite_create_aggregate(sqlite *db, const char *name, int nArg,
                            void (*xStep)(sqlite_func *, int, const char **),
                            void (*xFinalize)(sqlite_func *), void *userData);
int sqlite_function_type(sqlite *db, const char *name, int datatype);
char *sqlite_set_result_string(sqlite_func *func, const char *value, int length);
void sqlite_set_result_int(sqlite_func *func, int value);
void sqlite_set_result_double(sqlite_func *func, double value);
void sqlite_set_result_error(sqlite_func *func, const char *message, int length);
void *sqlite_user_data(sqlite_func *func);
void *sqlite_aggregate_context(sqlite_func *func, int nBytes);
int sqlite_aggregate_count(sqlite_func *func);
int sqlite_set_authorizer(sqlite *db,
                          int (*xAuth)(void *, int, const char *, const char *, const char *,
                                       const char *),
                          void *userData);
void *sqlite_trace(sqlite *db, void (*xTrace)(void *, const char *), void *arg);
// First of the calls for reading row by row: compile, bind if there are parameters, step until the
// code is no longer SQLITE_ROW, then finalize. tail receives the start of the text not yet
// compiled.
int sqlite_compile(sqlite *db, const char *sql, const char **tail, sqlite_vm **vm, char **errmsg);
// The arrays belong to the machine. columnNames holds 2 * columnCount entries, names and then
// declared types, while values has columnCount.
int sqlite_step(sqlite_vm *vm, int *columnCount, const char ***values, const char ***columnNames);
int sqlite_finalize(sqlite_vm *vm, char **errmsg);
int sqlite_reset(sqlite_vm *vm, char **errmsg);
// The length includes the terminating zero, so "abc" is passed as 4; a negative length lets the
// library measure the text, and a null value binds NULL.
int sqlite_bind(sqlite_vm *vm, int index, const char *value, int length, int copy);
void sqlite_progress_handler(sqlite *db, int instructions, int (*handler)(void *), void *arg);
void *sqlite_commit_hook(sqlite *db, int (*hook)(void *), void *arg);
sqlite *sqlite_open_encrypted(const char *filename, const void *key, int keyLength, int *errcode,
                              char **errmsg);
int sqlite_rekey(sqlite *db, const void *key, int keyLength);

#ifdef __cplusplus
}
#endif
