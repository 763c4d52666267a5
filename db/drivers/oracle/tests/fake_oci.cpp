// The test client library: the OCI entry points the driver's connection calls,
// over handles that are real allocations (the sanitizers see one left
// behind), answering as a script says, and writing every call with its
// numbers to a log. Its own fakeoci_* functions script it and read the log.
// It lacks on purpose what the connection never calls (statements, date-times,
// large objects).
#include "db/drivers/oracle/oci.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace vekt::db::oracle;

namespace {
struct Handle {
  explicit Handle(ub4 type) : Type(type) {}
  ub4 Type;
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
  std::set<Handle *> Live;
  std::vector<Session> Sessions;
  std::vector<Failure> Failures;
  std::string Log;
};

State &S() {
  static State state;
  return state;
}

void Record(const std::string &line) {
  S().Log += line + "\n";
}

bool Valid(const void *handle, ub4 type) {
  auto *h = static_cast<Handle *>(const_cast<void *>(handle));
  return h && S().Live.count(h) && h->Type == type;
}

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
  auto &failures = S().Failures;
  for (auto it = failures.begin(); it != failures.end(); ++it)
    if (it->Call == call) {
      status = Fail(error, it->Code, it->Text, it->Status);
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
  S().Sessions.clear();
  S().Failures.clear();
  S().Log.clear();
}

/// A logon the server accepts (\p error null or empty) or refuses with
/// \p error ("ORA-01017: ...") at the session's start.
FAKE_EXPORT void fakeoci_session(const char *connect, const char *user, const char *password,
                                 const char *error) {
  S().Sessions.push_back({connect, user, password, error ? error : ""});
}

/// The next call of \p call answers \p status, with \p code and \p text as
/// the error handle's record.
FAKE_EXPORT void fakeoci_fail(const char *call, int status, int code, const char *text) {
  S().Failures.push_back({call, status, code, text});
}

/// Gives the error handle \p error the record \p code, \p text.
FAKE_EXPORT void fakeoci_set_error(void *error, int code, const char *text) {
  Fail(static_cast<OCIError *>(error), code, text);
}

/// Every call since the last reset, one line each: its name and numbers.
FAKE_EXPORT const char *fakeoci_log() {
  return S().Log.c_str();
}

/// The handles allocated and not freed.
FAKE_EXPORT int fakeoci_live_handles() {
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
  if (!Valid(parenth, OCI_HTYPE_ENV))
    return OCI_INVALID_HANDLE;
  auto *handle = new Handle(type);
  S().Live.insert(handle);
  *hndlpp = handle;
  return OCI_SUCCESS;
}

FAKE_EXPORT sword OCIHandleFree(void *hndlp, ub4 type) {
  Record("OCIHandleFree " + std::to_string(type));
  if (!Valid(hndlp, type))
    return OCI_INVALID_HANDLE;
  auto *handle = static_cast<Handle *>(hndlp);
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
  auto *value = static_cast<Handle *>(attributep);
  auto text = [&] { return std::string(static_cast<const char *>(attributep), size); };
  switch (attrtype) {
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
  if (recordno != 1 || handle->ErrorCode == 0)
    return OCI_NO_DATA;
  *errcodep = handle->ErrorCode;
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
  if (!Valid(context->Server, OCI_HTYPE_SERVER) || !context->Server->Attached)
    return Fail(errhp, 3114, "ORA-03114: not connected to ORACLE");
  sword status;
  if (Scripted("OCISessionBegin", errhp, status))
    return status;
  for (const Session &known : S().Sessions)
    if (known.Connect == context->Server->Connect && known.User == session->User &&
        known.Password == session->Password) {
      if (!known.Error.empty())
        return Fail(errhp, std::stoi(known.Error.substr(4)), known.Error);
      session->Begun = true;
      return OCI_SUCCESS;
    }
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
  reinterpret_cast<Handle *>(usrhp)->Begun = false;
  return OCI_SUCCESS;
}

// A transaction call on a context with a session and its transaction.
static sword Transaction(const char *call, OCISvcCtx *svchp, OCIError *errhp,
                         const std::string &numbers) {
  Record(std::string(call) + " " + numbers);
  if (!Valid(svchp, OCI_HTYPE_SVCCTX) || !Valid(errhp, OCI_HTYPE_ERROR))
    return OCI_INVALID_HANDLE;
  auto *context = reinterpret_cast<Handle *>(svchp);
  if (!Valid(context->Trans, OCI_HTYPE_TRANS) || !Valid(context->Session, OCI_HTYPE_SESSION) ||
      !context->Session->Begun)
    return Fail(errhp, 3114, "ORA-03114: not connected to ORACLE");
  sword status;
  if (Scripted(call, errhp, status))
    return status;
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
