// The part of the Oracle Call Interface the driver calls: the 32 entry points
// with their argument types as the vendor's interface documentation publishes
// them, and the handle, attribute, mode and status numbers the driver passes.
// Written here: no vendor header exists on this system. The functions are
// declared for their types only; the client library is opened at run time.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// Signed, because the statuses returned through it include negative ones such as OCI_ERROR.
typedef int32_t sword;
typedef uint32_t uword;
// The widths are part of the binary interface. The client library reads and writes these sizes
// through pointers, so a wider or narrower type here would corrupt neighbouring memory or leave
// bytes unset.
typedef uint8_t ub1;
typedef uint16_t ub2;
typedef uint32_t ub4;
typedef int16_t sb2;
typedef int32_t sb4;
// Unsigned, so the characters of a std::string need a cast before they can be passed.
typedef unsigned char OraText;
// A whole int rather than the C++ bool, as the C interface expects.
typedef int boolean;
typedef ub2 OCIDuration;

// Opaque handles and descriptors.
struct OCIEnv;
// None of these structs is defined, so they can only be used through pointers that the client
// hands out. Their separate names let the compiler reject a session passed as a server, a check
// that is lost where a function takes void pointers.
struct OCIError;
// The service context ties a server, a session and a transaction together; they are set on it as
// attributes, and calls that do work take the context.
struct OCISvcCtx;
struct OCIServer;
struct OCISession;
struct OCIStmt;
struct OCIDefine;
struct OCIBind;
struct OCISnapshot;
// Locators, date-times and parameters are descriptors, not handles: they are freed with
// OCIDescriptorFree and an OCI_DTYPE number, not with OCIHandleFree.
struct OCILobLocator;
struct OCIDateTime;
struct OCIParam;

// The read callback receives a filled buffer and its length by value. The write callback fills the
// buffer itself, so its length and piece are pointers through which it answers.
typedef sb4 (*OCICallbackLobRead)(void *ctxp, const void *bufp, ub4 len, ub1 piece);
typedef sb4 (*OCICallbackLobWrite)(void *ctxp, void *bufp, ub4 *lenp, ub1 *piece);

// Set-up, session, errors.
sword OCIInitialize(ub4 mode, void *ctxp, void *(*malocfp)(void *ctxp, size_t size),
                    void *(*ralocfp)(void *ctxp, void *memptr, size_t newsize),
                    void (*mfreefp)(void *ctxp, void *memptr));
// Comes after OCIInitialize, and yields the environment that is the parent of the handles
// allocated later.
sword OCIEnvInit(OCIEnv **envp, ub4 mode, size_t xtramem_sz, void **usrmempp);
// The new handle is stored through an untyped pointer, so the compiler cannot check that the type
// number fits the variable. The same number is needed again to free it.
sword OCIHandleAlloc(const void *parenth, void **hndlpp, ub4 type, size_t xtramem_sz,
                     void **usrmempp);
// The connect string goes with its length, so it need not end in a null byte.
sword OCIServerAttach(OCIServer *srvhp, OCIError *errhp, const OraText *dblink, sb4 dblink_len,
                      ub4 mode);
// What attributep points to depends on the attribute: a handle for OCI_ATTR_SERVER or
// OCI_ATTR_SESSION, characters for the user name and password. The size matters for the
// characters.
sword OCIAttrSet(void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 size, ub4 attrtype,
                 OCIError *errhp);
// The context must already carry an attached server, and with OCI_CRED_RDBMS the session must
// already carry its user name and password.
sword OCISessionBegin(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 credt, ub4 mode);
// Taking a connection down reverses its set-up: the session ends while the server is still
// attached, then the server is detached, and the handles are freed last.
sword OCISessionEnd(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 mode);
sword OCIServerDetach(OCIServer *srvhp, OCIError *errhp, ub4 mode);
sword OCIHandleFree(void *hndlp, ub4 type);
// Records are counted from 1. The handle is untyped because an environment can be asked as well as
// an error handle, and the last argument says which it is.
sword OCIErrorGet(void *hndlp, ub4 recordno, OraText *sqlstate, sb4 *errcodep, OraText *bufp,
                  ub4 bufsiz, ub4 type);
// Statements.
sword OCIStmtPrepare(OCIStmt *stmtp, OCIError *errhp, const OraText *stmt, ub4 stmt_len,
                     ub4 language, ub4 mode);
// A query may run with iters 0, which executes it and leaves the rows to OCIStmtFetch; other
// statements need at least 1.
sword OCIStmtExecute(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters, ub4 rowoff,
                     const OCISnapshot *snap_in, OCISnapshot *snap_out, ub4 mode);
// Positions count from 1, up to the statement's OCI_ATTR_PARAM_COUNT.
sword OCIParamGet(const void *hndlp, ub4 htype, OCIError *errhp, void **parmdpp, ub4 pos);
// Writes a value of the attribute's own width through an untyped pointer, so the variable must
// match: a statement type needs a ub2, not an int.
sword OCIAttrGet(const void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 *sizep, ub4 attrtype,
                 OCIError *errhp);
sword OCIStmtFetch(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation, ub4 mode);
// Only records the addresses. The value, indicator and length buffers are written by later
// fetches, so they must stay in place until the fetching is done.
sword OCIDefineByPos(OCIStmt *stmtp, OCIDefine **defnp, OCIError *errhp, ub4 position, void *valuep,
                     sb4 value_sz, ub2 dty, void *indp, ub2 *rlenp, ub2 *rcodep, ub4 mode);
// The buffers are read when the statement executes, not during this call, so they must live and
// keep their values until then.
sword OCIBindByPos(OCIStmt *stmtp, OCIBind **bindp, OCIError *errhp, ub4 position, void *valuep,
                   sb4 value_sz, ub2 dty, void *indp, ub2 *alenp, ub2 *rcodep, ub4 maxarr_len,
                   ub4 *curelep, ub4 mode);
// Transactions and descriptors.
sword OCITransStart(OCISvcCtx *svchp, OCIError *errhp, uword timeout, ub4 flags);
sword OCITransRollback(OCISvcCtx *svchp, OCIError *errhp, ub4 flags);
sword OCITransCommit(OCISvcCtx *svchp, OCIError *errhp, ub4 flags);
sword OCIDescriptorAlloc(const void *parenth, void **descpp, ub4 type, size_t xtramem_sz,
                         void **usrmempp);
sword OCIDescriptorFree(void *descp, ub4 type);
// Date and time.
sword OCIDateTimeGetDate(void *hndl, OCIError *err, const OCIDateTime *date, sb2 *yr, ub1 *mnth,
                         ub1 *dy);
// The fraction is in nanoseconds, so half a second is 500000000.
sword OCIDateTimeGetTime(void *hndl, OCIError *err, OCIDateTime *datetime, ub1 *hr, ub1 *mm,
                         ub1 *ss, ub4 *fsec);
sword OCIDateTimeConstruct(void *hndl, OCIError *err, OCIDateTime *datetime, sb2 yr, ub1 mnth,
                           ub1 dy, ub1 hr, ub1 mm, ub1 ss, ub4 fsec, OraText *timezone,
                           size_t timezone_length);
// Large objects.
sword OCILobClose(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp);
sword OCILobOpen(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub1 mode);
// Offsets start at 1. The amount is both request and result, and counts characters for a character
// object but bytes for a binary one, while the buffer length is in bytes.
sword OCILobRead(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *amtp, ub4 offset,
                 void *bufp, ub4 bufl, void *ctxp, OCICallbackLobRead cbfp, ub2 csid, ub1 csfrm);
sword OCILobTrim(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 newlen);
sword OCILobWrite(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *amtp, ub4 offset,
                  void *bufp, ub4 buflen, ub1 piece, void *ctxp, OCICallbackLobWrite cbfp, ub2 csid,
                  ub1 csfrm);
// The object lives on the server side, so freeing the locator alone is not the same as
// OCIFreeTemporary's counterpart for large objects, which is called with the locator still
// allocated.
sword OCILobCreateTemporary(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub2 csid,
                            ub1 csfrm, ub1 lobtype, boolean cache, OCIDuration duration);
sword OCILobFreeTemporary(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp);
}

// The 32 entry points in the binding's order.
#define VEKT_OCI_ENTRIES(X)                                                                        \
  X(OCIInitialize)                                                                                 \
  X(OCIEnvInit)                                                                                    \
  X(OCIHandleAlloc)                                                                                \
  X(OCIServerAttach)                                                                               \
  X(OCIAttrSet)                                                                                    \
  X(OCISessionBegin)                                                                               \
  X(OCISessionEnd)                                                                                 \
  X(OCIServerDetach)                                                                               \
  X(OCIHandleFree)                                                                                 \
  X(OCIErrorGet)                                                                                   \
  X(OCIStmtPrepare)                                                                                \
  X(OCIStmtExecute)                                                                                \
  X(OCIParamGet)                                                                                   \
  X(OCIAttrGet)                                                                                    \
  X(OCIStmtFetch)                                                                                  \
  X(OCIDefineByPos)                                                                                \
  X(OCIBindByPos)                                                                                  \
  X(OCITransStart)                                                                                 \
  X(OCITransRollback)                                                                              \
  X(OCITransCommit)                                                                                \
  X(OCIDescriptorAlloc)                                                                            \
  X(OCIDescriptorFree)                                                                             \
  X(OCIDateTimeGetDate)                                                                            \
  X(OCIDateTimeGetTime)                                                                            \
  X(OCIDateTimeConstruct)                                                                          \
  X(OCILobClose)                                                                                   \
  X(OCILobOpen)                                                                                    \
  X(OCILobRead)                                                                                    \
  X(OCILobTrim)                                                                                    \
  X(OCILobWrite)                                                                                   \
  X(OCILobCreateTemporary)                                                                         \
  X(OCILobFreeTemporary)

namespace vekt::db::oracle {
// Handle types.
constexpr ub4 OCI_HTYPE_ENV = 1;
// The number must name the real type of the handle it travels with, since the functions that take
// it see only a void pointer.
constexpr ub4 OCI_HTYPE_ERROR = 2;
constexpr ub4 OCI_HTYPE_SVCCTX = 3;
constexpr ub4 OCI_HTYPE_STMT = 4;
constexpr ub4 OCI_HTYPE_SERVER = 8;
constexpr ub4 OCI_HTYPE_SESSION = 9;
constexpr ub4 OCI_HTYPE_TRANS = 10;
// Attributes.
constexpr ub4 OCI_ATTR_SERVER = 6;
constexpr ub4 OCI_ATTR_SESSION = 7;
constexpr ub4 OCI_ATTR_TRANS = 8;
constexpr ub4 OCI_ATTR_ROW_COUNT = 9;
constexpr ub4 OCI_ATTR_USERNAME = 22;
constexpr ub4 OCI_ATTR_PASSWORD = 23;
constexpr ub4 OCI_ATTR_STMT_TYPE = 24;
// For an executed or described query this gives the number of columns in its select list.
constexpr ub4 OCI_ATTR_PARAM_COUNT = 18;
// Attributes of a column's parameter descriptor.
constexpr ub4 OCI_ATTR_DATA_SIZE = 1;
constexpr ub4 OCI_ATTR_DATA_TYPE = 2;
constexpr ub4 OCI_ATTR_NAME = 4;
constexpr ub4 OCI_ATTR_PRECISION = 5;
// The same number as OCI_ATTR_SERVER. Attribute numbers have meaning only together with the type
// of the handle or descriptor they are asked of.
constexpr ub4 OCI_ATTR_SCALE = 6;
// Descriptor kinds.
constexpr ub4 OCI_DTYPE_LOB = 50;
constexpr ub4 OCI_DTYPE_PARAM = 53;
constexpr ub4 OCI_DTYPE_TIMESTAMP = 68;
// Statement types, execution modes and fetch orientation.
constexpr ub2 OCI_STMT_SELECT = 1;
// Describes the select list without running the query, so column types can be learned before
// buffers are made.
constexpr ub4 OCI_DESCRIBE_ONLY = 0x10;
constexpr ub2 OCI_FETCH_NEXT = 2;
// External data types the driver defines and binds.
constexpr ub2 SQLT_INT = 3;
constexpr ub2 SQLT_FLT = 4;
// Text ending in a null byte, so a buffer needs one byte more than the longest value.
constexpr ub2 SQLT_STR = 5;
constexpr ub2 SQLT_VNU = 6; // NUMBER with a leading length byte
constexpr ub2 SQLT_BIN = 23;
// This type and SQLT_LVB start with a four-byte length, so the data begins at byte 4 and may hold
// null bytes.
constexpr ub2 SQLT_LVC = 94;
constexpr ub2 SQLT_LVB = 95;
// For the large object and timestamp types the buffer holds a pointer to a descriptor, not the
// data, and that descriptor must be allocated beforehand.
constexpr ub2 SQLT_CLOB = 112;
constexpr ub2 SQLT_BLOB = 113;
constexpr ub2 SQLT_TIMESTAMP = 187;
// Large objects.
constexpr ub1 OCI_LOB_READONLY = 1;
constexpr ub1 OCI_LOB_READWRITE = 2;
constexpr ub1 OCI_TEMP_BLOB = 1;
constexpr ub1 OCI_TEMP_CLOB = 2;
constexpr ub1 OCI_ONE_PIECE = 0;
// The database's own character set, as opposed to the national one.
constexpr ub1 SQLCS_IMPLICIT = 1;
// The duration the driver gives its temporary large objects.
constexpr OCIDuration TemporaryLobDuration = 8;
// Modes, credentials and transaction flags.
constexpr ub4 OCI_DEFAULT = 0;
constexpr ub4 OCI_THREADED = 1;
constexpr ub4 OCI_CRED_RDBMS = 1;
constexpr ub4 OCI_NTV_SYNTAX = 1;
// The three transaction flags are separate bits, so none of them overlaps another.
constexpr ub4 OCI_TRANS_READONLY = 0x100;
constexpr ub4 OCI_TRANS_READWRITE = 0x200;
constexpr ub4 OCI_TRANS_SERIALIZABLE = 0x400;
// Statuses.
constexpr sword OCI_SUCCESS = 0;
// The call worked and left a message, so a test for anything but zero would take success for
// failure.
constexpr sword OCI_SUCCESS_WITH_INFO = 1;
constexpr sword OCI_NEED_DATA = 99;
// The normal end of a fetch, positive like OCI_NEED_DATA; the error statuses below are negative.
constexpr sword OCI_NO_DATA = 100;
constexpr sword OCI_ERROR = -1;
constexpr sword OCI_INVALID_HANDLE = -2;
constexpr sword OCI_STILL_EXECUTING = -3123;
constexpr sword OCI_CONTINUE = -24200;
} // namespace vekt::db::oracle
