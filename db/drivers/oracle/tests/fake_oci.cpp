// The test client library: the OCI entry points the driver calls, over handles
// and descriptors that are real allocations (the sanitizers see one left
// behind), answering as a script says, and writing every call with its
// numbers to a log. Statements answer from scripts keyed by their exact text:
// the columns a query describes, its rows as texts (written into the caller's
// buffers by the defined types at each fetch), or the rows a change touches.
// Bound values are read from the caller's buffers when a statement runs and
// logged. Timestamps and large objects live in their descriptors. Its own
// fakeoci_* functions script it and read the log.
#include "db/drivers/oracle/oci.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Unmangled names with default visibility, so that dlsym finds each function by its plain name
// even when the library is built with hidden symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace vekt::db::oracle;

namespace {
// The field widths matter: OCIAttrGet copies each number into the caller's variable with exactly
// the width it has here.
struct Column {
  std::string Name;
  ub2 Type, Size;
  sb2 Precision;
  int8_t Scale;
};

// What a statement text does on this server.
struct Script {
  // Stays 0 until fakeoci_statement or fakeoci_column sets it. Rows alone do not make a text a
  // query.
  ub2 Type = 0; // the statement type: 1 a query
  // Used for statements that are not queries; a query counts the rows it has fetched instead.
  ub4 RowCount = 0;
  std::vector<Column> Columns;
  std::vector<std::vector<std::optional<std::string>>> Rows;
};

// A buffer the caller bound or defined.
struct Buffer {
  // The caller's own memory, never a copy. A bound value is read at execution and a defined one is
  // written at a fetch, so the buffer must live at least until then.
  void *Value;
  sb4 Size;
  ub2 Type;
  sb2 *Indicator;
};

// One structure stands behind every opaque OCI pointer, handles and descriptors alike; Type says
// which of the fields mean anything. Entry points cast the caller's pointer to it only to use it
// after Valid has accepted the pointer.
struct Handle {
  explicit Handle(ub4 type) : Type(type) {}
  ub4 Type;
  // A statement.
  std::string Sql;
  bool Prepared = false;
  // Points into the script map, whose entries stay in place while others are added. A
  // fakeoci_reset removes them, so a statement prepared earlier must be prepared again before it
  // is used.
  const Script *Plan = nullptr;
  // Keyed by position, from 1. Map entries do not move, so their addresses can be handed out as
  // the bind and define handles.
  std::map<ub4, Buffer> Binds, Defines;
  std::vector<Handle *> Params; // the column descriptors it handed out
  // -1 means that no row was fetched since the last prepare or execution; OCIStmtFetch refuses to
  // run in that state.
  int Row = -1;                 // the last row fetched
  ub4 RowCount = 0;
  // A column descriptor.
  const Column *Described = nullptr;
  // A timestamp.
  bool Set = false;
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  ub4 Fraction = 0;
  // A large object.
  bool Temporary = false, Open = false;
  ub1 LobType = 0;
  std::string Content;
  // The three links of a service context do not own their targets. A target may be freed while
  // still linked, so users pass the link through Valid first.
  Handle *Server = nullptr;  // of a service context
  Handle *Session = nullptr; // of a service context
  Handle *Trans = nullptr;   // of a service context
  std::string User;          // of a session
  std::string Password;      // of a session
  std::string Connect;       // of an attached server
  bool Attached = false;
  bool Begun = false;
  sb4 ErrorCode = 0; // of an error handle: its one record
  std::string ErrorText;
};

// A logon the server knows. An empty Error means it is accepted.
struct Session {
  std::string Connect, User, Password, Error;
};

struct Failure {
  std::string Call;
  sword Status;
  sb4 Code;
  std::string Text;
};

struct State {
  // Every handle and descriptor allocated and not yet freed; the leak count and every pointer
  // check rest on it.
  std::set<Handle *> Live;
  std::map<std::string, Script> Scripts;
  std::vector<Session> Sessions;
  std::vector<Failure> Failures;
  std::string Log;
};

// The single state of the loaded library, made on first use, so no entry point depends on the
// order in which static objects are built.
State &S() {
  static State state;
  return state;
}

// Entry points record before they check their arguments, so a refused call appears in the log too.
void Record(const std::string &line) {
  S().Log += line + "\n";
}

// The pointer is looked up among the live handles before its Type is read, so a null, foreign or
// freed pointer is refused without being dereferenced. A live handle of another type is refused as
// well.
bool Valid(const void *handle, ub4 type) {
  auto *h = static_cast<Handle *>(const_cast<void *>(handle));
  return h && S().Live.count(h) && h->Type == type;
}

// Stores the error record if the handle can take one and hands back the status, so callers can
// fail in one return. Successful calls do not clear the record: it stays until the next failure
// overwrites it.
sword Fail(OCIError *error, sb4 code, const std::string &text, sword status = OCI_ERROR) {
  if (Valid(error, OCI_HTYPE_ERROR)) {
    auto *h = reinterpret_cast<Handle *>(error);
    h->ErrorCode = code;
    h->ErrorText = text;
  }
  return status;
}

// A scripted failure of \p call, used once: true with its status in \p status.
bool Scripted(const char *call, OCIError *error, sword &status) {
  // The oldest matching entry is taken, so two failures scripted for one call hit its next two
  // uses in that order. Without a match the status is left unset.
  auto &failures = S().Failures;
  for (auto it = failures.begin(); it != failures.end(); ++it)
    if (it->Call == call) {
      status = Fail(error, it->Code, it->Text, it->Status);
      // Erasing makes the iterator invalid, hence the return right after it, and hence the entry
      // is read first.
      failures.erase(it);
      return true;
    }
  return false;
}
} // namespace

// ---- scripting ----

/// Forgets the script and the log (live handles stay, to be freed by their
/// owners).
FAKE_EXPORT void fakeoci_reset() {
  S().Scripts.clear();
  S().Sessions.clear();
  S().Failures.clear();
  S().Log.clear();
}

/// Forgets the log only.
FAKE_EXPORT void fakeoci_clear_log() {
  S().Log.clear();
}

/// A logon the server accepts (\p error null or empty) or refuses with
/// \p error ("ORA-01017: ...") at the session's start.
FAKE_EXPORT void fakeoci_session(const char *connect, const char *user, const char *password,
                                 const char *error) {
  // Logons add up, and several may share a connect string; at the session's start the first one
  // that matches in all three parts decides.
  S().Sessions.push_back({connect, user, password, error ? error : ""});
}

/// The next call of \p call answers \p status, with \p code and \p text as
/// the error handle's record.
FAKE_EXPORT void fakeoci_fail(const char *call, int status, int code, const char *text) {
  // Only entry points that ask Scripted can fail this way: attach, detach, session begin and end,
  // the transaction calls, prepare, execute, fetch, bind and the large object calls. For another
  // name, such as OCIDefineByPos, the entry just stays queued.
  S().Failures.push_back({call, status, code, text});
}

/// Gives the error handle \p error the record \p code, \p text.
FAKE_EXPORT void fakeoci_set_error(void *error, int code, const char *text) {
  Fail(static_cast<OCIError *>(error), code, text);
}

/// \p sql runs as a statement of \p type (1 a query, 2 an update, 3 a
/// delete, 4 an insert...) that touches \p rowCount rows.
FAKE_EXPORT void fakeoci_statement(const char *sql, int type, int rowCount) {
  // Creates the script or changes the one already there; columns and rows added before are kept.
  Script &script = S().Scripts[sql];
  script.Type = static_cast<ub2>(type);
  script.RowCount = static_cast<ub4>(rowCount);
}

/// The query \p sql describes one more column.
FAKE_EXPORT void fakeoci_column(const char *sql, const char *name, int type, int size,
                                int precision, int scale) {
  Script &script = S().Scripts[sql];
  // Makes the text a query by itself, so a query needs no call of fakeoci_statement. Columns get
  // their positions in the order they are added.
  script.Type = OCI_STMT_SELECT;
  script.Columns.push_back({name, static_cast<ub2>(type), static_cast<ub2>(size),
                            static_cast<sb2>(precision), static_cast<int8_t>(scale)});
}

/// The query \p sql gives one more row: one text per column, null for NULL
/// (dates "yyyy-mm-dd hh:mi:ss" with an optional ".fffffffff").
FAKE_EXPORT void fakeoci_row(const char *sql, const char *const *values, int count) {
  std::vector<std::optional<std::string>> row;
  for (int i = 0; i < count; ++i)
    row.push_back(values[i] ? std::optional<std::string>(values[i]) : std::nullopt);
  // The number of values is not compared with the columns. When a row is shorter, the defines past
  // its end are skipped at the fetch.
  S().Scripts[sql].Rows.push_back(std::move(row));
}

/// Gives the large object of \p locator the content \p data.
FAKE_EXPORT void fakeoci_lob(void *locator, const char *data, int size) {
  // Anything but a live large object descriptor is silently ignored.
  if (Valid(locator, OCI_DTYPE_LOB))
    static_cast<Handle *>(locator)->Content.assign(data, static_cast<size_t>(size));
}

/// Every call since the last reset, one line each: its name and numbers.
FAKE_EXPORT const char *fakeoci_log() {
  // The pointer holds only until the next recorded call or reset changes the string, so the reader
  // copies it at once.
  return S().Log.c_str();
}

/// The handles allocated and not freed.
FAKE_EXPORT int fakeoci_live_handles() {
  // Descriptors count too, including the column descriptors a statement still owns.
  return static_cast<int>(S().Live.size());
}

// ---- the client's entry points ----

FAKE_EXPORT sword OCIInitialize(ub4 mode, void *, void *(*)(void *, size_t),
                                void *(*)(void *, void *, size_t), void (*)(void *, void *)) {
  Record("OCIInitialize " + std::to_string(mode));
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCIEnvInit(OCIEnv **envp, ub4 mode, size_t xtramem_sz, void **) {
  Record("OCIEnvInit " + std::to_string(mode) + " " + std::to_string(xtramem_sz));
  auto *handle = new Handle(OCI_HTYPE_ENV);
  S().Live.insert(handle);
  *envp = reinterpret_cast<OCIEnv *>(handle);
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCIHandleAlloc(const void *parenth, void **hndlpp, ub4 type, size_t xtramem_sz,
                                 void **) {
  Record("OCIHandleAlloc " + std::to_string(type) + " " + std::to_string(xtramem_sz));
  // Only an environment can be the parent. On refusal the caller's pointer is not written.
  if (!Valid(parenth, OCI_HTYPE_ENV))
    return OCI_INVALID_HANDLE;
  auto *handle = new Handle(type);
  S().Live.insert(handle);
  *hndlpp = handle;
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCIHandleFree(void *hndlp, ub4 type) {
  Record("OCIHandleFree " + std::to_string(type));
  // The type must be the one the handle was allocated with. A handle freed under a wrong type
  // stays alive and shows up in the live count.
  if (!Valid(hndlp, type))
    return OCI_INVALID_HANDLE;
  auto *handle = static_cast<Handle *>(hndlp);
  // A statement's column descriptors go with it.
  for (Handle *param : handle->Params) {
    S().Live.erase(param);
    delete param;
  }
  // Taken out of the live set so that a second free of the same pointer is answered with
  // OCI_INVALID_HANDLE instead of touching freed memory.
  S().Live.erase(handle);
  delete handle;
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCIAttrSet(void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 size,
                             ub4 attrtype, OCIError *errhp) {
  Record("OCIAttrSet " + std::to_string(trghndltyp) + " " + std::to_string(attrtype) + " " +
         std::to_string(size));
  if (!Valid(trgthndlp, trghndltyp) || !Valid(errhp, OCI_HTYPE_ERROR))
    return OCI_INVALID_HANDLE;
  auto *target = static_cast<Handle *>(trgthndlp);
  // Meaningful for the three handle attributes only. For the user name and password the same
  // pointer is text, read by the lambda below with the given size and without expecting a
  // terminator: "scott" comes with size 5.
  auto *value = static_cast<Handle *>(attributep);
  auto text = [&] { return std::string(static_cast<const char *>(attributep), size); };
  switch (attrtype) {
  // The linked handle is stored unchecked; the calls that later use the context check it.
  case OCI_ATTR_SERVER:
    target->Server = value;
    break;
  case OCI_ATTR_SESSION:
    target->Session = value;
    break;
  case OCI_ATTR_TRANS:
    target->Trans = value;
    break;
  case OCI_ATTR_USERNAME:
    target->User = text();
    break;
  case OCI_ATTR_PASSWORD:
    target->Password = text();
    break;
  default:
    return Fail(errhp, 24315, "ORA-24315: illegal attribute type");
  }
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCIErrorGet(void *hndlp, ub4 recordno, OraText *, sb4 *errcodep, OraText *bufp,
                              ub4 bufsiz, ub4 type) {
  Record("OCIErrorGet " + std::to_string(recordno) + " " + std::to_string(bufsiz) + " " +
         std::to_string(type));
  if (!Valid(hndlp, type))
    return OCI_INVALID_HANDLE;
  auto *handle = static_cast<Handle *>(hndlp);
  // A handle holds one record at most, so a caller looping over record numbers gets OCI_NO_DATA at
  // 2. Code 0 means that nothing has failed yet.
  if (recordno != 1 || handle->ErrorCode == 0)
    return OCI_NO_DATA;
  *errcodep = handle->ErrorCode;
  // One byte is kept for the terminator, which the copy below includes: a buffer of 255 takes at
  // most 254 characters.
  std::string text = handle->ErrorText.substr(0, bufsiz - 1);
  std::memcpy(bufp, text.c_str(), text.size() + 1);
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCIServerAttach(OCIServer *srvhp, OCIError *errhp, const OraText *dblink,
                                  sb4 dblink_len, ub4 mode) {
  const std::string connect(reinterpret_cast<const char *>(dblink),
                            static_cast<size_t>(dblink_len));
  Record("OCIServerAttach " + connect + " " + std::to_string(mode));
  if (!Valid(srvhp, OCI_HTYPE_SERVER) || !Valid(errhp, OCI_HTYPE_ERROR))
    return OCI_INVALID_HANDLE;
  sword status;
  if (Scripted("OCIServerAttach", errhp, status))
    return status;
  // Any logon with this connect string makes the server reachable; user and password are not
  // looked at before OCISessionBegin.
  for (const Session &session : S().Sessions)
    if (session.Connect == connect) {
      auto *server = reinterpret_cast<Handle *>(srvhp);
      server->Attached = true;
      server->Connect = connect;
      return OCI_SUCCESS;
    }
  return Fail(errhp, 12154, "ORA-12154: TNS:could not resolve the connect identifier specified");
}

FAKE_EXPORT sword OCIServerDetach(OCIServer *srvhp, OCIError *errhp, ub4 mode) {
  Record("OCIServerDetach " + std::to_string(mode));
  if (!Valid(srvhp, OCI_HTYPE_SERVER) || !Valid(errhp, OCI_HTYPE_ERROR))
    return OCI_INVALID_HANDLE;
  sword status;
  if (Scripted("OCIServerDetach", errhp, status))
    return status;
  // From here on OCISessionBegin on a context linked to this server answers ORA-03114 until it is
  // attached again.
  reinterpret_cast<Handle *>(srvhp)->Attached = false;
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCISessionBegin(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 credt,
                                  ub4 mode) {
  Record("OCISessionBegin " + std::to_string(credt) + " " + std::to_string(mode));
  if (!Valid(svchp, OCI_HTYPE_SVCCTX) || !Valid(errhp, OCI_HTYPE_ERROR) ||
      !Valid(usrhp, OCI_HTYPE_SESSION))
    return OCI_INVALID_HANDLE;
  auto *context = reinterpret_cast<Handle *>(svchp);
  auto *session = reinterpret_cast<Handle *>(usrhp);
  // So the server must be attached and set on the context before a session can begin, as the
  // driver's connect order does.
  if (!Valid(context->Server, OCI_HTYPE_SERVER) || !context->Server->Attached)
    return Fail(errhp, 3114, "ORA-03114: not connected to ORACLE");
  sword status;
  if (Scripted("OCISessionBegin", errhp, status))
    return status;
  for (const Session &known : S().Sessions)
    if (known.Connect == context->Server->Connect && known.User == session->User &&
        known.Password == session->Password) {
      // A known logon scripted to be refused. The code is parsed out of the text: for "ORA-01017:
      // ..." substr(4) starts at "01017", and stoi reads 1017 and stops at the colon.
      if (!known.Error.empty())
        return Fail(errhp, std::stoi(known.Error.substr(4)), known.Error);
      session->Begun = true;
      return OCI_SUCCESS;
    }
  // Unknown user and wrong password look the same to the caller.
  return Fail(errhp, 1017, "ORA-01017: invalid username/password; logon denied");
}

FAKE_EXPORT sword OCISessionEnd(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 mode) {
  Record("OCISessionEnd " + std::to_string(mode));
  if (!Valid(svchp, OCI_HTYPE_SVCCTX) || !Valid(errhp, OCI_HTYPE_ERROR) ||
      !Valid(usrhp, OCI_HTYPE_SESSION))
    return OCI_INVALID_HANDLE;
  sword status;
  if (Scripted("OCISessionEnd", errhp, status))
    return status;
  // Statements, large object calls and transaction calls on a context with this session are
  // refused from now on, since they all check this flag.
  reinterpret_cast<Handle *>(usrhp)->Begun = false;
  return OCI_SUCCESS;
}

// A transaction call on a context with a session and its transaction.
static sword Transaction(const char *call, OCISvcCtx *svchp, OCIError *errhp,
                         const std::string &numbers) {
  // The numbers come as finished text because the calls differ: a start logs its timeout and
  // flags, a commit or rollback its flags only.
  Record(std::string(call) + " " + numbers);
  if (!Valid(svchp, OCI_HTYPE_SVCCTX) || !Valid(errhp, OCI_HTYPE_ERROR))
    return OCI_INVALID_HANDLE;
  auto *context = reinterpret_cast<Handle *>(svchp);
  // Both links must have been set on the context. This is stricter than Connected, which
  // statements use and which does not ask for a transaction handle.
  if (!Valid(context->Trans, OCI_HTYPE_TRANS) || !Valid(context->Session, OCI_HTYPE_SESSION) ||
      !context->Session->Begun)
    return Fail(errhp, 3114, "ORA-03114: not connected to ORACLE");
  sword status;
  if (Scripted(call, errhp, status))
    return status;
  // No transaction state is kept: a commit or rollback changes neither the scripted rows nor the
  // counts.
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCITransStart(OCISvcCtx *svchp, OCIError *errhp, uword timeout, ub4 flags) {
  return Transaction("OCITransStart", svchp, errhp,
                     std::to_string(timeout) + " " + std::to_string(flags));
}

FAKE_EXPORT sword OCITransCommit(OCISvcCtx *svchp, OCIError *errhp, ub4 flags) {
  return Transaction("OCITransCommit", svchp, errhp, std::to_string(flags));
}

FAKE_EXPORT sword OCITransRollback(OCISvcCtx *svchp, OCIError *errhp, ub4 flags) {
  return Transaction("OCITransRollback", svchp, errhp, std::to_string(flags));
}

// ---- statements ----

namespace {
// A call on a service context whose session has begun.
bool Connected(OCISvcCtx *svchp) {
  // Also covers a null context, which Valid refuses.
  if (!Valid(svchp, OCI_HTYPE_SVCCTX))
    return false;
  auto *context = reinterpret_cast<Handle *>(svchp);
  return Valid(context->Session, OCI_HTYPE_SESSION) && context->Session->Begun;
}

// The type from the first word, for texts that have no script. "select * from t" gives 1; a text
// whose first non-blank character is no letter, such as "(select 1)", gives 0.
ub2 TypeOfText(const std::string &sql) {
  static const std::pair<const char *, ub2> words[] = {{"SELECT", 1}, {"UPDATE", 2}, {"DELETE", 3},
                                                       {"INSERT", 4}, {"CREATE", 5}, {"DROP", 6},
                                                       {"ALTER", 7},  {"BEGIN", 8}};
  std::string word;
  for (char c : sql) {
    // Only spaces are skipped in front. Once a letter has been read, a space ends the word through
    // the check below.
    if (c == ' ' && word.empty())
      continue;
    // The cast is needed because isalpha and toupper are undefined for negative char values.
    if (!std::isalpha(static_cast<unsigned char>(c)))
      break;
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  for (const auto &[name, type] : words)
    if (word == name)
      return type;
  return 0;
}

std::string DateTimeText(const Handle &value) {
  char text[64];
  // The fraction is padded to nine digits, as it counts nanoseconds: a Fraction of 5 prints as
  // ".000000005".
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%09u", value.Year, value.Month,
                value.Day, value.Hour, value.Minute, value.Second, value.Fraction);
  return text;
}

// A NUMBER with its length byte in front, as the server reads it: its
// decimal digits, without the zeros that carry nothing.
std::string NumberText(const unsigned char *number) {
  // The count covers the exponent byte and the digit bytes, not itself, so the last byte is at
  // this index.
  const int length = number[0];
  // Zero is a special form: the exponent byte alone, without digits.
  if (length == 1 && number[1] == 0x80)
    return "0";
  const bool negative = (number[1] & 0x80) == 0;
  // The exponent is a power of 100. A positive number stores it plus 0xC1, a negative one
  // subtracts it from 0x3E, so 0xC2 and 0x3D both mean power 1.
  const int power = negative ? 0x3E - number[1] : number[1] - 0xC1;
  std::string digits;
  // A negative number may end in the byte 102, which is a terminator and no digit, so the loop
  // stops there.
  for (int i = 2; i <= length && !(negative && number[i] == 102); ++i) {
    // Each byte holds two decimal digits, stored plus 1 when positive and as 101 minus the pair
    // when negative. 123.45 has the bytes 2, 24, 46 after its exponent, giving "012345"; -5 has
    // 96, giving "05".
    const int pair = negative ? 101 - number[i] : number[i] - 1;
    digits += static_cast<char>('0' + pair / 10);
    digits += static_cast<char>('0' + pair % 10);
  }
  // The first pair holds the units of 100 to the power.
  int point = 2 * (power + 1);
  // The value is below 0.01 of a whole pair or has no whole digits at all, so zeros are put in
  // front. For 0.0001 the power is -2, the digits are "01" and the point is -2: three zeros make
  // "00001", which splits into "0" and "0001".
  if (point <= 0) {
    digits.insert(0, static_cast<size_t>(1 - point), '0');
    point = 1;
  }
  // Trailing zero pairs are not stored. 100 has the digits "01" with the point at 4, so two zeros
  // are appended to give "0100".
  if (static_cast<int>(digits.size()) < point)
    digits.append(static_cast<size_t>(point) - digits.size(), '0');
  std::string whole = digits.substr(0, static_cast<size_t>(point));
  std::string fraction = digits.substr(static_cast<size_t>(point));
  // Drops leading zeros but keeps at least one digit, so "00" becomes "0" and not an empty text.
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  // When only zeros are left, find_last_not_of gives npos, and adding 1 wraps it to 0, so the
  // whole fraction goes.
  fraction.erase(fraction.find_last_not_of('0') + 1);
  return (negative ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
}

// The value the caller bound, as the server reads it now.
std::string BoundText(const Buffer &bind) {
  // Checked before the buffer, as a NULL may be bound without one.
  if (bind.Indicator && *bind.Indicator == -1)
    return "null";
  if (!bind.Value)
    return "no buffer";
  switch (bind.Type) {
  case SQLT_INT: {
    // Copied out instead of read through a cast pointer, so the caller's buffer needs no
    // particular alignment.
    int32_t value;
    std::memcpy(&value, bind.Value, sizeof value);
    return std::to_string(value);
  }
  case SQLT_FLT: {
    double value;
    std::memcpy(&value, bind.Value, sizeof value);
    char text[64];
    // Seventeen digits tell any two doubles apart, at the price of texts like 0.10000000000000001
    // for 0.1.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
  }
  case SQLT_VNU:
    return NumberText(static_cast<const unsigned char *>(bind.Value));
  case SQLT_STR:
    // Reading ends at the terminator or at the bound size, whichever comes first, so a text
    // without a terminator is not overrun.
    return "'" +
           std::string(
               static_cast<const char *>(bind.Value),
               strnlen(static_cast<const char *>(bind.Value), static_cast<size_t>(bind.Size))) +
           "'";
  case SQLT_BIN:
    // Binary data has no terminator: the full bound size is taken, zero bytes included.
    return "'" +
           std::string(static_cast<const char *>(bind.Value), static_cast<size_t>(bind.Size)) + "'";
  case SQLT_TIMESTAMP: {
    // The buffer holds the descriptor's pointer, not the date itself, so there is one more step to
    // the value. The descriptor may have been filled after the bind.
    auto *value = *static_cast<Handle **>(bind.Value);
    return Valid(value, OCI_DTYPE_TIMESTAMP) ? DateTimeText(*value) : "bad descriptor";
  }
  case SQLT_CLOB:
  case SQLT_BLOB: {
    auto *lob = *static_cast<Handle **>(bind.Value);
    if (!Valid(lob, OCI_DTYPE_LOB))
      return "bad locator";
    // A temporary object with LobType 1 and the content abc logs as "temporary lob 1 'abc'", so a
    // test sees its kind and its data in one line.
    return std::string(lob->Temporary ? "temporary " : "") + "lob " + std::to_string(lob->LobType) +
           " '" + lob->Content + "'";
  }
  default:
    return "type " + std::to_string(bind.Type);
  }
}

bool ReadDateTime(const std::string &text, Handle &value) {
  // Overwrites the whole descriptor so that no part of an earlier value remains; the type is
  // passed again, as the caller's pointer must stay a valid timestamp.
  value = Handle(OCI_DTYPE_TIMESTAMP);
  // The fraction is read as a plain whole number, so the script must write all nine digits: ".5"
  // would be 5 nanoseconds, ".500000000" is half a second.
  int read = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%u", &value.Year, &value.Month,
                         &value.Day, &value.Hour, &value.Minute, &value.Second, &value.Fraction);
  // A date without a time is enough; its missing parts stay 0.
  value.Set = read >= 3;
  return value.Set;
}

// Writes one value of the current row into a defined buffer.
sword Write(OCIError *errhp, const Buffer &define, const std::optional<std::string> &value) {
  // For NULL just the indicator changes and the buffer keeps its old bytes, so readers must look
  // at the indicator first. Every define therefore has to come with an indicator.
  if (!value) {
    *define.Indicator = -1;
    return OCI_SUCCESS;
  }
  *define.Indicator = 0;
  const std::string &text = *value;
  switch (define.Type) {
  case SQLT_INT: {
    // Parsing stops at the first character that is no digit, so "12.7" is stored as 12.
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    // Checked on the wide value before narrowing, as a cast would silently change a number that
    // does not fit.
    if (number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<int32_t>::max())
      return Fail(errhp, 1455, "ORA-01455: converting column overflows integer datatype");
    const auto stored = static_cast<int32_t>(number);
    std::memcpy(define.Value, &stored, sizeof stored);
    return OCI_SUCCESS;
  }
  case SQLT_FLT: {
    const double stored = std::strtod(text.c_str(), nullptr);
    std::memcpy(define.Value, &stored, sizeof stored);
    return OCI_SUCCESS;
  }
  case SQLT_STR: {
    // Cut to the buffer: the client reports the truncation.
    const size_t room = static_cast<size_t>(define.Size) - 1;
    // The size includes the terminator. "ORACLE" into a buffer of 5 is stored as "ORAC" plus the
    // zero byte, the indicator becomes 6, the full length, and the status is
    // OCI_SUCCESS_WITH_INFO.
    const size_t length = std::min(text.size(), room);
    std::memcpy(define.Value, text.data(), length);
    static_cast<char *>(define.Value)[length] = '\0';
    if (text.size() <= room)
      return OCI_SUCCESS;
    *define.Indicator = static_cast<sb2>(std::min<size_t>(text.size(), 32767));
    return OCI_SUCCESS_WITH_INFO;
  }
  case SQLT_LVC:
  case SQLT_LVB: {
    // These types carry a four-byte length in front of the data, and the defined size covers both:
    // 10 bytes hold at most 6 of data. A cut value is told by the status alone; its indicator
    // stays 0.
    const size_t room = static_cast<size_t>(define.Size) - 4;
    const auto length = static_cast<ub4>(std::min(text.size(), room));
    std::memcpy(define.Value, &length, sizeof length);
    std::memcpy(static_cast<char *>(define.Value) + 4, text.data(), length);
    return text.size() <= room ? OCI_SUCCESS : OCI_SUCCESS_WITH_INFO;
  }
  case SQLT_TIMESTAMP: {
    // The value goes into the descriptor the caller allocated; its pointer in the buffer is not
    // replaced.
    auto *target = *static_cast<Handle **>(define.Value);
    if (!Valid(target, OCI_DTYPE_TIMESTAMP) || !ReadDateTime(text, *target))
      return Fail(errhp, 1858, "ORA-01858: a non-numeric character was found");
    return OCI_SUCCESS;
  }
  default:
    return OCI_SUCCESS;
  }
}

// The next row into the defined buffers: 100 at the end.
sword FetchRow(Handle &statement, OCIError *errhp) {
  // The position is left on the last row, so fetching again after the end gives OCI_NO_DATA each
  // time.
  if (static_cast<size_t>(statement.Row + 1) >= statement.Plan->Rows.size())
    return OCI_NO_DATA;
  ++statement.Row;
  const auto &row = statement.Plan->Rows[static_cast<size_t>(statement.Row)];
  sword result = OCI_SUCCESS;
  for (const auto &[position, define] : statement.Defines) {
    // More defines than values in this row: the extra buffers and their indicators keep what they
    // had.
    if (position > row.size())
      continue;
    sword status = Write(errhp, define, row[position - 1]);
    // An error ends the row at once, while a mere truncation below is remembered and the remaining
    // columns are still written.
    if (status == OCI_ERROR)
      return status;
    if (status != OCI_SUCCESS)
      result = status;
  }
  statement.RowCount = static_cast<ub4>(statement.Row + 1);
  return result;
}
} // namespace

FAKE_EXPORT sword OCIStmtPrepare(OCIStmt *stmtp, OCIError *errhp, const OraText *stmt, ub4 stmt_len,
                                 ub4 language, ub4 mode) {
  const std::string sql(reinterpret_cast<const char *>(stmt), stmt_len);
  Record("OCIStmtPrepare " + sql + " " + std::to_string(language) + " " + std::to_string(mode));
  if (!Valid(stmtp, OCI_HTYPE_STMT) || !Valid(errhp, OCI_HTYPE_ERROR))
    return OCI_INVALID_HANDLE;
  sword status;
  if (Scripted("OCIStmtPrepare", errhp, status))
    return status;
  auto *statement = reinterpret_cast<Handle *>(stmtp);
  // A new text starts without binds and defines, so the caller has to bind and define again after
  // every prepare, even of the same text.
  statement->Binds.clear();
  statement->Defines.clear();
  statement->Row = -1;
  statement->RowCount = 0;
  statement->Prepared = false;
  if (sql.find_first_not_of(" ") == std::string::npos)
    return Fail(errhp, 900, "ORA-00900: invalid SQL statement");
  statement->Sql = sql;
  // The match is exact, spaces and case included, and is made on the text the driver sends, after
  // any change of its parameter markers. A text without a script still prepares and fails only
  // when it is executed.
  auto found = S().Scripts.find(sql);
  statement->Plan = found == S().Scripts.end() ? nullptr : &found->second;
  statement->Prepared = true;
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCIStmtExecute(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters,
                                 ub4 rowoff, const OCISnapshot *, OCISnapshot *, ub4 mode) {
  Record("OCIStmtExecute " + std::to_string(iters) + " " + std::to_string(rowoff) + " " +
         std::to_string(mode));
  if (!Valid(stmtp, OCI_HTYPE_STMT) || !Valid(errhp, OCI_HTYPE_ERROR))
    return OCI_INVALID_HANDLE;
  if (!Connected(svchp))
    return Fail(errhp, 3114, "ORA-03114: not connected to ORACLE");
  auto *statement = reinterpret_cast<Handle *>(stmtp);
  if (!statement->Prepared)
    return Fail(errhp, 24337, "ORA-24337: statement handle not prepared");
  // The values are read at this moment, so a test sees what the buffers hold at each execution. A
  // describe sends no values and logs none. The lines come before the scripted failure, so they
  // appear for a failed run too.
  if (mode != OCI_DESCRIBE_ONLY)
    for (const auto &[position, bind] : statement->Binds)
      Record("  :" + std::to_string(position) + " " + BoundText(bind));
  sword status;
  if (Scripted("OCIStmtExecute", errhp, status))
    return status;
  if (!statement->Plan)
    return Fail(errhp, 942, "ORA-00942: table or view does not exist");
  // The columns can be read from here on, but no row is current, so a fetch is still refused.
  if (mode == OCI_DESCRIBE_ONLY)
    return OCI_SUCCESS;
  // Running the same statement again starts at its first row, with its binds and defines kept.
  statement->Row = -1;
  statement->RowCount = 0;
  if (statement->Plan->Type != OCI_STMT_SELECT) {
    statement->RowCount = statement->Plan->RowCount;
    return OCI_SUCCESS;
  }
  // Executing a query already fetches its first row into the defined buffers, whatever the
  // iteration count, so the defines must be in place before. A query without rows answers
  // OCI_NO_DATA here.
  return FetchRow(*statement, errhp);
}

FAKE_EXPORT sword OCIStmtFetch(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation,
                               ub4 mode) {
  Record("OCIStmtFetch " + std::to_string(nrows) + " " + std::to_string(orientation) + " " +
         std::to_string(mode));
  if (!Valid(stmtp, OCI_HTYPE_STMT) || !Valid(errhp, OCI_HTYPE_ERROR))
    return OCI_INVALID_HANDLE;
  auto *statement = reinterpret_cast<Handle *>(stmtp);
  // True before an execution, after a describe, and after a query that gave no row at all.
  if (!statement->Plan || statement->Row < 0)
    return Fail(errhp, 1002, "ORA-01002: fetch out of sequence");
  sword status;
  if (Scripted("OCIStmtFetch", errhp, status))
    return status;
  // One row per call: the number of rows and the orientation are only logged.
  return FetchRow(*statement, errhp);
}

FAKE_EXPORT sword OCIParamGet(const void *hndlp, ub4 htype, OCIError *errhp, void **parmdpp,
                              ub4 pos) {
  Record("OCIParamGet " + std::to_string(htype) + " " + std::to_string(pos));
  if (!Valid(hndlp, htype) || htype != OCI_HTYPE_STMT || !Valid(errhp, OCI_HTYPE_ERROR))
    return OCI_INVALID_HANDLE;
  auto *statement = static_cast<Handle *>(const_cast<void *>(hndlp));
  // Positions start at 1; without a script there is no column to describe.
  if (!statement->Plan || pos < 1 || pos > statement->Plan->Columns.size())
    return Fail(errhp, 24334, "ORA-24334: no descriptor for this position");
  auto *param = new Handle(OCI_DTYPE_PARAM);
  param->Described = &statement->Plan->Columns[pos - 1];
  S().Live.insert(param);
  // The statement owns the descriptor and frees it with itself. Each call makes a new one, even
  // for the same position.
  statement->Params.push_back(param);
  *parmdpp = param;
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCIAttrGet(const void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 *sizep,
                             ub4 attrtype, OCIError *errhp) {
  Record("OCIAttrGet " + std::to_string(trghndltyp) + " " + std::to_string(attrtype));
  if (!Valid(trgthndlp, trghndltyp) || !Valid(errhp, OCI_HTYPE_ERROR))
    return OCI_INVALID_HANDLE;
  const auto *target = static_cast<const Handle *>(trgthndlp);
  // Copies as many bytes as the value's own type has, so the caller's variable must have exactly
  // that width, such as ub4 for a count and ub2 for a type.
  auto put = [&](auto value) { std::memcpy(attributep, &value, sizeof value); };
  if (trghndltyp == OCI_HTYPE_STMT) {
    switch (attrtype) {
    case OCI_ATTR_ROW_COUNT:
      put(static_cast<ub4>(target->RowCount));
      return OCI_SUCCESS;
    case OCI_ATTR_PARAM_COUNT:
      // A text without a script describes no columns instead of failing.
      put(static_cast<ub4>(target->Plan ? target->Plan->Columns.size() : 0));
      return OCI_SUCCESS;
    case OCI_ATTR_STMT_TYPE:
      // The script's type wins; the first word of the text is only the fallback, which lets an
      // unscripted text still be told as a query or not.
      put(static_cast<ub2>(target->Plan ? target->Plan->Type : TypeOfText(target->Sql)));
      return OCI_SUCCESS;
    }
  } else if (trghndltyp == OCI_DTYPE_PARAM) {
    const Column &column = *target->Described;
    switch (attrtype) {
    case OCI_ATTR_DATA_SIZE:
      put(column.Size);
      return OCI_SUCCESS;
    case OCI_ATTR_DATA_TYPE:
      put(column.Type);
      return OCI_SUCCESS;
    // Gives a pointer into the script's own string, not a copy, so the name must be used together
    // with its length and before the script is reset. This is the one attribute that writes the
    // size.
    case OCI_ATTR_NAME:
      *static_cast<const OraText **>(attributep) =
          reinterpret_cast<const OraText *>(column.Name.c_str());
      *sizep = static_cast<ub4>(column.Name.size());
      return OCI_SUCCESS;
    case OCI_ATTR_PRECISION:
      put(column.Precision);
      return OCI_SUCCESS;
    case OCI_ATTR_SCALE:
      put(column.Scale);
      return OCI_SUCCESS;
    }
  }
  // Reached for an attribute not listed above and for every other handle type.
  return Fail(errhp, 24315, "ORA-24315: illegal attribute type");
}

FAKE_EXPORT sword OCIDefineByPos(OCIStmt *stmtp, OCIDefine **defnp, OCIError *errhp, ub4 position,
                                 void *valuep, sb4 value_sz, ub2 dty, void *indp, ub2 *, ub2 *,
                                 ub4 mode) {
  Record("OCIDefineByPos " + std::to_string(position) + " " + std::to_string(value_sz) + " " +
         std::to_string(dty) + " " + std::to_string(mode));
  if (!Valid(stmtp, OCI_HTYPE_STMT) || !Valid(errhp, OCI_HTYPE_ERROR))
    return OCI_INVALID_HANDLE;
  auto *statement = reinterpret_cast<Handle *>(stmtp);
  // Defining a position again replaces its buffer. Nothing is written to it before the next row is
  // fetched.
  Buffer &define = statement->Defines[position] =
      Buffer{valuep, value_sz, dty, static_cast<sb2 *>(indp)};
  *defnp = reinterpret_cast<OCIDefine *>(&define);
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCIBindByPos(OCIStmt *stmtp, OCIBind **bindp, OCIError *errhp, ub4 position,
                               void *valuep, sb4 value_sz, ub2 dty, void *indp, ub2 *, ub2 *,
                               ub4 maxarr_len, ub4 *, ub4 mode) {
  Record("OCIBindByPos " + std::to_string(position) + " " + std::to_string(value_sz) + " " +
         std::to_string(dty) + " " + std::to_string(maxarr_len) + " " + std::to_string(mode));
  if (!Valid(stmtp, OCI_HTYPE_STMT) || !Valid(errhp, OCI_HTYPE_ERROR))
    return OCI_INVALID_HANDLE;
  sword status;
  if (Scripted("OCIBindByPos", errhp, status))
    return status;
  auto *statement = reinterpret_cast<Handle *>(stmtp);
  // Only the addresses are kept, so changing the buffer between executions changes the value sent
  // without another bind.
  Buffer &bind = statement->Binds[position] =
      Buffer{valuep, value_sz, dty, static_cast<sb2 *>(indp)};
  *bindp = reinterpret_cast<OCIBind *>(&bind);
  return OCI_SUCCESS;
}

// ---- descriptors, date-times, large objects ----

FAKE_EXPORT sword OCIDescriptorAlloc(const void *parenth, void **descpp, ub4 type, size_t,
                                     void **) {
  Record("OCIDescriptorAlloc " + std::to_string(type));
  if (!Valid(parenth, OCI_HTYPE_ENV))
    return OCI_INVALID_HANDLE;
  auto *descriptor = new Handle(type);
  // Descriptors share the live set with handles, so the same pointer checks and the same leak
  // count cover them.
  S().Live.insert(descriptor);
  *descpp = descriptor;
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCIDescriptorFree(void *descp, ub4 type) {
  Record("OCIDescriptorFree " + std::to_string(type));
  if (!Valid(descp, type))
    return OCI_INVALID_HANDLE;
  auto *descriptor = static_cast<Handle *>(descp);
  // Removed before the memory goes, so that a later use of the pointer is refused by Valid.
  S().Live.erase(descriptor);
  delete descriptor;
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCIDateTimeConstruct(void *hndl, OCIError *err, OCIDateTime *datetime, sb2 yr,
                                       ub1 mnth, ub1 dy, ub1 hr, ub1 mm, ub1 ss, ub4 fsec,
                                       OraText *, size_t timezone_length) {
  Record("OCIDateTimeConstruct " + std::to_string(yr) + " " + std::to_string(mnth) + " " +
         std::to_string(dy) + " " + std::to_string(hr) + " " + std::to_string(mm) + " " +
         std::to_string(ss) + " " + std::to_string(fsec) + " " + std::to_string(timezone_length));
  if (!Valid(hndl, OCI_HTYPE_ENV) || !Valid(err, OCI_HTYPE_ERROR) ||
      !Valid(datetime, OCI_DTYPE_TIMESTAMP))
    return OCI_INVALID_HANDLE;
  auto *value = reinterpret_cast<Handle *>(datetime);
  // The parts are stored as given, without a check of their ranges, so the log and the bound value
  // show exactly what the driver passed.
  value->Year = yr;
  value->Month = mnth;
  value->Day = dy;
  value->Hour = hr;
  value->Minute = mm;
  value->Second = ss;
  value->Fraction = fsec;
  // Marks the descriptor as holding a value; the two getters refuse one that was only allocated.
  value->Set = true;
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCIDateTimeGetDate(void *hndl, OCIError *err, const OCIDateTime *date, sb2 *yr,
                                     ub1 *mnth, ub1 *dy) {
  Record("OCIDateTimeGetDate");
  if (!Valid(hndl, OCI_HTYPE_ENV) || !Valid(err, OCI_HTYPE_ERROR) ||
      !Valid(date, OCI_DTYPE_TIMESTAMP))
    return OCI_INVALID_HANDLE;
  const auto *value = reinterpret_cast<const Handle *>(date);
  // A freshly allocated descriptor has no date. The outputs are left untouched in that case.
  if (!value->Set)
    return Fail(err, 1805, "ORA-01805: possible error in date/time operation");
  *yr = static_cast<sb2>(value->Year);
  *mnth = static_cast<ub1>(value->Month);
  *dy = static_cast<ub1>(value->Day);
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCIDateTimeGetTime(void *hndl, OCIError *err, OCIDateTime *datetime, ub1 *hr,
                                     ub1 *mm, ub1 *ss, ub4 *fsec) {
  Record("OCIDateTimeGetTime");
  if (!Valid(hndl, OCI_HTYPE_ENV) || !Valid(err, OCI_HTYPE_ERROR) ||
      !Valid(datetime, OCI_DTYPE_TIMESTAMP))
    return OCI_INVALID_HANDLE;
  const auto *value = reinterpret_cast<const Handle *>(datetime);
  // The same rule as for the date part: no value set, no output written.
  if (!value->Set)
    return Fail(err, 1805, "ORA-01805: possible error in date/time operation");
  *hr = static_cast<ub1>(value->Hour);
  *mm = static_cast<ub1>(value->Minute);
  *ss = static_cast<ub1>(value->Second);
  *fsec = value->Fraction;
  return OCI_SUCCESS;
}

// A build for the binding's own test leaves the large objects out, so that
// a missing entry point can be seen named.
#ifndef FAKEOCI_WITHOUT_LOBS
// A LOB call on a connected context and a locator: null when refused, with
// \p status set.
static Handle *Lob(const char *call, OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                   sword &status) {
  // The answer for a bad error handle or locator, neither of which could carry an error record;
  // the later checks replace it.
  status = OCI_INVALID_HANDLE;
  if (!Valid(errhp, OCI_HTYPE_ERROR) || !Valid(locp, OCI_DTYPE_LOB))
    return nullptr;
  if (!Connected(svchp)) {
    status = Fail(errhp, 3114, "ORA-03114: not connected to ORACLE");
    return nullptr;
  }
  // A scripted failure sets the status itself; otherwise it is still the initial one and becomes
  // OCI_SUCCESS below.
  if (Scripted(call, errhp, status))
    return nullptr;
  status = OCI_SUCCESS;
  return reinterpret_cast<Handle *>(locp);
}

FAKE_EXPORT sword OCILobCreateTemporary(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                                        ub2 csid, ub1 csfrm, ub1 lobtype, boolean cache,
                                        OCIDuration duration) {
  Record("OCILobCreateTemporary " + std::to_string(csid) + " " + std::to_string(csfrm) + " " +
         std::to_string(lobtype) + " " + std::to_string(cache) + " " + std::to_string(duration));
  sword status;
  Handle *lob = Lob("OCILobCreateTemporary", svchp, errhp, locp, status);
  if (!lob)
    return status;
  // The locator's descriptor must exist already; this only turns it into an empty temporary
  // object.
  lob->Temporary = true;
  lob->LobType = lobtype;
  lob->Content.clear();
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCILobFreeTemporary(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp) {
  Record("OCILobFreeTemporary");
  sword status;
  Handle *lob = Lob("OCILobFreeTemporary", svchp, errhp, locp, status);
  if (!lob)
    return status;
  // Catches a second free and the free of an object that was never temporary.
  if (!lob->Temporary)
    return Fail(errhp, 22275, "ORA-22275: invalid LOB locator specified");
  // The descriptor itself stays alive and still needs its own OCIDescriptorFree.
  lob->Temporary = false;
  lob->Content.clear();
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCILobOpen(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub1 mode) {
  Record("OCILobOpen " + std::to_string(mode));
  sword status;
  Handle *lob = Lob("OCILobOpen", svchp, errhp, locp, status);
  if (!lob)
    return status;
  // Opens do not nest: each needs its OCILobClose before the next one.
  if (lob->Open)
    return Fail(errhp, 22293, "ORA-22293: LOB already opened in the same transaction");
  lob->Open = true;
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCILobClose(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp) {
  Record("OCILobClose");
  sword status;
  Handle *lob = Lob("OCILobClose", svchp, errhp, locp, status);
  if (!lob)
    return status;
  // A close without an open is an error, so an unbalanced pair in the driver becomes visible.
  if (!lob->Open)
    return Fail(errhp, 22289, "ORA-22289: cannot perform operation on an unopened file or LOB");
  lob->Open = false;
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCILobRead(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *amtp,
                             ub4 offset, void *bufp, ub4 bufl, void *, OCICallbackLobRead, ub2 csid,
                             ub1 csfrm) {
  Record("OCILobRead " + std::to_string(*amtp) + " " + std::to_string(offset) + " " +
         std::to_string(bufl) + " " + std::to_string(csid) + " " + std::to_string(csfrm));
  sword status;
  Handle *lob = Lob("OCILobRead", svchp, errhp, locp, status);
  if (!lob)
    return status;
  // Offsets count from 1. One past the end is cut to the size, so the read succeeds with 0 bytes.
  const size_t start = std::min<size_t>(offset - 1, lob->Content.size());
  // The smallest of the amount asked, the buffer and what is left. With 10 bytes of content,
  // offset 9 and 4 asked, the start is 8 and 2 bytes are copied; the caller learns this from the
  // amount written back.
  const size_t count = std::min<size_t>({*amtp, bufl, lob->Content.size() - start});
  std::memcpy(bufp, lob->Content.data() + start, count);
  *amtp = static_cast<ub4>(count);
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCILobWrite(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *amtp,
                              ub4 offset, void *bufp, ub4 buflen, ub1 piece, void *,
                              OCICallbackLobWrite, ub2 csid, ub1 csfrm) {
  Record("OCILobWrite " + std::to_string(*amtp) + " " + std::to_string(offset) + " " +
         std::to_string(buflen) + " " + std::to_string(piece) + " " + std::to_string(csid) + " " +
         std::to_string(csfrm));
  sword status;
  Handle *lob = Lob("OCILobWrite", svchp, errhp, locp, status);
  if (!lob)
    return status;
  // Writing needs an open object, while reading and trimming do not ask for it.
  if (!lob->Open)
    return Fail(errhp, 22289, "ORA-22289: cannot perform operation on an unopened file or LOB");
  const size_t start = offset - 1;
  // Writing past the end grows the content, and a gap is filled with zero bytes: 3 bytes of
  // content with 2 written at offset 5 give 6 bytes, the fourth being zero.
  if (lob->Content.size() < start + buflen)
    lob->Content.resize(start + buflen);
  // Overwrites in place and inserts nothing. The buffer length decides how much is written; the
  // amount and the piece are only logged.
  lob->Content.replace(start, buflen, static_cast<const char *>(bufp), buflen);
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCILobTrim(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 newlen) {
  Record("OCILobTrim " + std::to_string(newlen));
  sword status;
  Handle *lob = Lob("OCILobTrim", svchp, errhp, locp, status);
  if (!lob)
    return status;
  // Only ever shortens: a new length beyond the content leaves it as it is, without an error.
  lob->Content.resize(std::min<size_t>(newlen, lob->Content.size()));
  return OCI_SUCCESS;
}
#endif
