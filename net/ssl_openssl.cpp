/*
 * Runs TLS over a TCP socket through the OpenSSL entries bound at run time. A handshake first
 * calls Init, which drops any earlier session, builds a context, loads certificates and keys into
 * it and creates the session object; SSLEnabled is set once the handshake has succeeded. Data in
 * both directions then goes through Transfer, which does the waiting and sorts the errors. The
 * peer and cipher queries read the live session and give a fixed default when there is none.
 * DeInit is the common end of shutdown, failed set-up and destruction, while LastError and
 * LastErrorDesc keep the reason of a failure.
 */
#include "net/ssl_openssl.h"

#include "net/mail_dates.h"
#include "net/ssl_lib.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/files.h"

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>

namespace vekt::net {
namespace {
constexpr int kWantRead = 2, kWantWrite = 3, kSyscall = 5, kZeroReturn = 6;
// In OpenSSL these operations are macros over the ctrl functions, so there is no exported entry to
// bind and the command numbers are passed directly.
constexpr int kCtrlSetMinProto = 123, kCtrlSetMaxProto = 124, kCtrlChain = 88;
constexpr int kCtrlSetTlsextHostname = 55;
constexpr uint64_t kLegacyServerConnect = 4;
constexpr int kFileTypePem = 1, kFileTypeAsn1 = 2, kKeyTypeRsa = 6;
constexpr const char *kTimedOutText = "Connection timed out";
// The handshake's limit when the socket has no ConnectionTimeout.
constexpr int kHandshakeCapMs = 60000;

const unsigned char *Bytes(const std::string &text) {
  return reinterpret_cast<const unsigned char *>(text.data());
}

// The bytes a memory BIO holds, read out as the Part's callers expect.
std::string DrainBio(BIO *bio) {
  std::string bytes;
  const int pending = static_cast<int>(ssl_lib::BIO_ctrl_pending(bio));
  if (pending > 0)
    ssl_lib::BIO_read(bio, bytes, pending);
  return bytes;
}

// The bound stack functions are the untyped ones; a typed stack is the same object under another
// name.
OPENSSL_STACK *Stack(STACK_OF(X509) * stack) { return reinterpret_cast<OPENSSL_STACK *>(stack); }

// Has the void * signature that OPENSSL_sk_pop_free calls for each element.
void FreeX509(void *cert) { ssl_lib::X509_free(static_cast<X509 *>(cert)); }

// Releases the peer certificate however the operation leaves.
class PeerCertificate {
public:
  // The get1 call adds a reference that must be given back, which the destructor does.
  explicit PeerCertificate(SSL *ssl) : cert_(ssl ? ssl_lib::SSL_get1_peer_certificate(ssl) : nullptr) {}
  ~PeerCertificate() {
    if (cert_)
      ssl_lib::X509_free(cert_);
  }
  // A copy would give the one reference back twice.
  PeerCertificate(const PeerCertificate &) = delete;
  PeerCertificate &operator=(const PeerCertificate &) = delete;
  X509 *get() const { return cert_; }
  explicit operator bool() const { return cert_ != nullptr; }

private:
  X509 *cert_;
};
} // namespace

TSSLOpenSSL::TSSLOpenSSL(TTCPBlockSocket *ownerSocket) : TCustomSSL(ownerSocket) {
  Ciphers = "DEFAULT";
}

TSSLOpenSSL::~TSSLOpenSSL() { DeInit(); }

std::string TSSLOpenSSL::LibVersion() { return SslLibVersionText(0); }

int TSSLOpenSSL::PasswordCallback(char *buffer, int size, int, void *userData) noexcept {
  if (!buffer || size <= 0)
    return 0;
  // Read where it is kept: a copy would be freed without being cleansed.
  const std::string none;
  // Both arms are named strings, so the reference binds to the original; a temporary in place of
  // none would force a copy.
  const std::string &password =
      userData ? static_cast<TSSLOpenSSL *>(userData)->KeyPassword.Bytes() : none;
  // One byte stays free for the terminator: with size 5, "secret" is cut to "secr" and the answer
  // is 4.
  const std::size_t length = std::min(password.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, password.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

extern "C" {
// OpenSSL needs a function with C linkage. The userData it passes back is the object that Prepare
// registered.
static int OpenSSLPasswordCallback(char *buffer, int size, int rwflag, void *userData) {
  return TSSLOpenSSL::PasswordCallback(buffer, size, rwflag, userData);
}
}

// Takes the oldest error from the thread's queue and throws the rest away; true means the queue
// was empty. Callers also use it just to empty the queue after attempts that were allowed to fail.
bool TSSLOpenSSL::CheckOpenSSLError() {
  LastErrorDesc.clear();
  LastError = static_cast<int>(ssl_lib::ERR_get_error());
  ssl_lib::ERR_clear_error();
  if (LastError == 0)
    return true;
  std::string text(256, '\0');
  // The step through unsigned undoes the narrowing to int. A code of 0x80000002 is negative as an
  // int, and widening it directly would set the upper 32 bits as well.
  ssl_lib::ERR_error_string_n(static_cast<unsigned long>(static_cast<unsigned>(LastError)), text,
                              256);
  LastErrorDesc = text;
  return false;
}

void TSSLOpenSSL::HandshakeFailed(int sslError) {
  // An error from OpenSSL's queue says more than the bare result, so the texts below serve only
  // when the queue is empty. A "want" result here means that the wait for the socket ran out.
  if (!CheckOpenSSLError())
    return;
  LastError = sslError;
  LastErrorDesc =
      sslError == kWantRead || sslError == kWantWrite ? kTimedOutText : "Connection closed by peer";
}

// Builds ctx_ and ssl_ in the order OpenSSL needs. A failure may leave ctx_ behind, which Init
// then frees.
bool TSSLOpenSSL::Prepare(bool server) {
  if (!SslLibEnsureBound()) {
    LastError = -1;
    LastErrorDesc = "Error loading OpenSSL lib";
    return false;
  }
  LastErrorDesc.clear();
  LastError = 0;
  const bool modern = SslLibIsVersion11OrLater();
  const SSL_METHOD *method = nullptr;
  // From 1.1 on, one method speaks every version and the range is narrowed further down. Before
  // that, the method itself fixes the version, and a type without one ends with no context.
  if (modern) {
    method = SslLibMethodTLS();
  } else {
    switch (SSLType) {
    case LT_all: method = SslLibMethodTLS(); break;
    case LT_SSLv2: method = SslLibMethodSSLv2(); break;
    case LT_SSLv3: method = SslLibMethodSSLv3(); break;
    case LT_TLSv1: method = SslLibMethodTLSv1(); break;
    case LT_TLSv1_1: method = SslLibMethodTLSv1_1(); break;
    case LT_TLSv1_2: method = SslLibMethodTLSv1_2(); break;
    case LT_TLSv1_3:
    case LT_SSHv2: break;
    }
  }
  if (method)
    ctx_ = ssl_lib::SSL_CTX_new(method);
  // Libraries before 1.1 have no TLS_method; SSLv23_method is their name for the method that
  // negotiates the version.
  if (!ctx_ && !modern && SSLType == LT_all) {
    method = SslLibMethodSSLv23();
    if (method)
      ctx_ = ssl_lib::SSL_CTX_new(method);
  }
  if (!ctx_) {
    CheckOpenSSLError();
    return false;
  }
  if (modern) {
    long version = 0;
    switch (SSLType) {
    case LT_TLSv1: version = TLS1_VERSION; break;
    case LT_TLSv1_1: version = TLS1_1_VERSION; break;
    case LT_TLSv1_2: version = TLS1_2_VERSION; break;
    case LT_TLSv1_3: version = TLS1_3_VERSION; break;
    default: break;
    }
    // Setting both ends to one value pins the version: LT_TLSv1_2 allows TLS 1.2 and nothing else.
    // Types without a case keep the library's own range.
    if (version != 0) {
      ssl_lib::SSL_CTX_ctrl(ctx_, kCtrlSetMinProto, version, nullptr);
      ssl_lib::SSL_CTX_ctrl(ctx_, kCtrlSetMaxProto, version, nullptr);
    }
    // Lets a client connect to servers without secure renegotiation, which OpenSSL 3 refuses by
    // default.
    ssl_lib::SSL_CTX_set_options(ctx_, kLegacyServerConnect);
  }
  // This list governs TLS 1.2 and below; OpenSSL keeps the TLS 1.3 suites in a separate setting.
  ssl_lib::SSL_CTX_set_cipher_list(ctx_, Ciphers.c_str());
  ssl_lib::SSL_CTX_set_verify(ctx_, VerifyCert ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
  // Must be set before the keys are loaded, since reading an encrypted key file calls it. The
  // context keeps a bare pointer to this object, so it must not outlive it; the destructor frees
  // it in time.
  ssl_lib::SSL_CTX_set_default_passwd_cb(ctx_, &OpenSSLPasswordCallback);
  ssl_lib::SSL_CTX_set_default_passwd_cb_userdata(ctx_, this);
  // A server cannot do without a certificate, so one is made when no source is set. It goes into
  // Certificate and PrivateKey, where the load below finds it and a later Init finds it again.
  if (server && CertificateFile.empty() && Certificate.empty() && PFXfile.empty() &&
      PFX.Bytes().empty() && OwnerSocket)
    MakeSelfSignedCertificate(OwnerSocket->ResolveHostName(OwnerSocket->GetRemoteAddress()));
  if (!LoadKeysIntoContext())
    return false;
  // The session takes over the context's settings at this moment, so options, keys and verify mode
  // must be in place by now.
  ssl_ = ssl_lib::SSL_new(ctx_);
  if (!ssl_) {
    CheckOpenSSLError();
    return false;
  }
  return true;
}

// Loads each source that is set, certificates before their keys, because OpenSSL checks a key
// against the certificate already present. Where two sources hold the same key type, the later one
// replaces the earlier. The first failure stops the load.
bool TSSLOpenSSL::LoadKeysIntoContext() {
  if (!ctx_)
    return false;
  auto fail = [this] {
    CheckOpenSSLError();
    return false;
  };
  // From the reading of a key on, until the context that holds it is freed.
  if (!keyHold_ && (!PrivateKeyFile.empty() || !PrivateKey.Bytes().empty() || !PFXfile.empty() ||
                    !PFX.Bytes().empty()))
    keyHold_.emplace();
  if (!CertificateFile.empty()) {
    const std::string path = runtime::PathOfText(CertificateFile);
    const char *file = path.c_str();
    // Tries a PEM chain, then a single PEM certificate, then DER; it fails when all three do.
    if (ssl_lib::SSL_CTX_use_certificate_chain_file(ctx_, file) != 1 &&
        ssl_lib::SSL_CTX_use_certificate_file(ctx_, file, kFileTypePem) != 1 &&
        ssl_lib::SSL_CTX_use_certificate_file(ctx_, file, kFileTypeAsn1) != 1)
      return fail();
  }
  if (!Certificate.empty() &&
      ssl_lib::SSL_CTX_use_certificate_ASN1(ctx_, static_cast<int>(Certificate.size()),
                                            Bytes(Certificate)) != 1)
    return fail();
  // A format that was tried in vain leaves errors in the queue even when the next one worked.
  // Without this, a later failure would report the stale entry.
  CheckOpenSSLError();
  if (!PrivateKeyFile.empty()) {
    const std::string path = runtime::PathOfText(PrivateKeyFile);
    const char *file = path.c_str();
    if (ssl_lib::SSL_CTX_use_RSAPrivateKey_file(ctx_, file, kFileTypePem) != 1 &&
        ssl_lib::SSL_CTX_use_RSAPrivateKey_file(ctx_, file, kFileTypeAsn1) != 1)
      return fail();
  }
  const std::string &privateKey = PrivateKey.Bytes();
  // Expects the DER form of an RSA key, which is what MakeSelfSignedCertificate stores.
  if (!privateKey.empty() &&
      ssl_lib::SSL_CTX_use_PrivateKey_ASN1(kKeyTypeRsa, ctx_, Bytes(privateKey),
                                           static_cast<long>(privateKey.size())) != 1)
    return fail();
  CheckOpenSSLError();
  if (!CertCAFile.empty() &&
      ssl_lib::SSL_CTX_load_verify_locations(ctx_, runtime::PathOfText(CertCAFile).c_str(),
                                             nullptr) != 1)
    return fail();
  if (!PFXfile.empty()) {
    runtime::Secret bytes;
    try {
      bytes = runtime::Secret(runtime::ReadFileBytes(PFXfile));
    } catch (const runtime::Exception &) { // an unreadable file fails the load, nothing escapes
      return fail();
    }
    if (!LoadPFXIntoContext(bytes.Bytes()))
      return fail();
  }
  if (!PFX.Bytes().empty() && !LoadPFXIntoContext(PFX.Bytes()))
    return fail();
  // SSL_get_error also looks at the queue, so leftovers from here could make a good handshake look
  // failed.
  CheckOpenSSLError();
  return true;
}

// Leaves error reporting to the caller: it returns false with the reason still in OpenSSL's queue.
bool TSSLOpenSSL::LoadPFXIntoContext(const std::string &pfx) {
  BIO *bio = ssl_lib::BIO_new(ssl_lib::BIO_s_mem());
  if (!bio)
    return false;
  ssl_lib::BIO_write(bio, pfx.data(), static_cast<int>(pfx.size()));
  PKCS12 *p12 = ssl_lib::d2i_PKCS12_bio(bio, nullptr);
  if (!p12) {
    ssl_lib::BIO_free_all(bio);
    return false;
  }
  EVP_PKEY *key = nullptr;
  X509 *cert = nullptr;
  STACK_OF(X509) *ca = nullptr;
  // Stops at the first step that fails. Parsing hands over references to key, certificate and
  // chain, and the context takes its own, so the ones here are released below on success and
  // failure alike.
  const bool result =
      ssl_lib::PKCS12_parse(p12, KeyPassword.Bytes().c_str(), &key, &cert, &ca) > 0 &&
      ssl_lib::SSL_CTX_use_certificate(ctx_, cert) > 0 &&
      ssl_lib::SSL_CTX_use_PrivateKey(ctx_, key) > 0;
  if (result && ca) {
    // A modern library gets the extra certificates in its trust store, an older one as the chain
    // to send. The 1 asks for added references, so the stack can still be freed below.
    if (SslLibIsVersion11OrLater()) {
      X509_STORE *store = ssl_lib::SSL_CTX_get_cert_store(ctx_);
      const int count = ssl_lib::OPENSSL_sk_num(Stack(ca));
      // The fallback count of -1 makes this loop do nothing.
      for (int i = 0; i < count; ++i)
        if (auto *item = static_cast<X509 *>(ssl_lib::OPENSSL_sk_value(Stack(ca), i)))
          ssl_lib::X509_STORE_add_cert(store, item);
    } else {
      ssl_lib::SSL_CTX_ctrl(ctx_, kCtrlChain, 1, ca);
    }
  }
  if (key)
    ssl_lib::EVP_PKEY_free(key);
  if (cert)
    ssl_lib::X509_free(cert);
  // Frees the stack together with the certificates in it.
  if (ca)
    ssl_lib::OPENSSL_sk_pop_free(Stack(ca), &FreeX509);
  ssl_lib::PKCS12_free(p12);
  ssl_lib::BIO_free_all(bio);
  return result;
}

bool TSSLOpenSSL::Init(bool server) {
  // Makes repeated handshakes on one object possible without leaking the previous session.
  DeInit();
  if (Prepare(server))
    return true;
  // Frees what Prepare had built. The error fields are left alone, so the caller can still read
  // the reason.
  DeInit();
  return false;
}

// Can be called at any time and more than once, since each pointer is cleared after its release.
bool TSSLOpenSSL::DeInit() {
  if (ssl_)
    ssl_lib::SSL_free(ssl_);
  ssl_ = nullptr;
  if (ctx_) {
    ssl_lib::SSL_CTX_free(ctx_);
    // Frees the calling thread's error state in old libraries; where the entry is missing, the
    // call does nothing.
    ssl_lib::ERR_remove_state(0);
  }
  ctx_ = nullptr;
  keyHold_.reset();
  SSLEnabled = false;
  return true;
}

bool TSSLOpenSSL::ClientHandshake() {
  if (!OwnerSocket || OwnerSocket->Handle() == -1 || !Init(false))
    return false;
  if (ssl_lib::SSL_set_fd(ssl_, OwnerSocket->Handle()) < 1) {
    CheckOpenSSLError();
    return false;
  }
  // The first call puts the host name into the client's hello, the second makes certificate
  // verification compare it. Both must come before SSL_connect.
  if (!SNIHost.empty()) {
    ssl_lib::SSL_ctrl(ssl_, kCtrlSetTlsextHostname, TLSEXT_NAMETYPE_host_name,
                      const_cast<char *>(SNIHost.c_str()));
    ssl_lib::SSL_set1_host(ssl_, SNIHost.c_str());
  }
  // A server that accepts and stays silent must not hold the handshake for
  // ever when the owner set no limit.
  const int timeout =
      OwnerSocket->ConnectionTimeout > 0 ? OwnerSocket->ConnectionTimeout : kHandshakeCapMs;
  const bool wasNonBlocking = OwnerSocket->NonBlocking();
  // A non-blocking SSL_connect returns as soon as it would have to wait, which lets the loop below
  // wait with a limit.
  OwnerSocket->SetNonBlocking(true);
  int error;
  do {
    // A first call typically sends the hello and wants to read; CanRead waits, and the next call
    // carries on from there. Each wait gets the full timeout afresh. A wait that runs out leaves
    // error at its "want" value, which HandshakeFailed reports as a time-out.
    error = ssl_lib::SSL_get_error(ssl_, ssl_lib::SSL_connect(ssl_));
    if (error == kWantRead && !OwnerSocket->CanRead(timeout))
      break;
    if (error == kWantWrite && !OwnerSocket->CanWrite(timeout))
      break;
  } while (error == kWantRead || error == kWantWrite);
  // Restored before any return, so the owner finds its socket in the mode it had.
  OwnerSocket->SetNonBlocking(wasNonBlocking);
  if (error != 0) {
    HandshakeFailed(error);
    return false;
  }
  // 0 is OpenSSL's "verified". The owner is asked only after that, and a refusal leaves SSLEnabled
  // false.
  if (VerifyCert && (VerifyResult() != 0 || !AskVerifyCert()))
    return false;
  SSLEnabled = true;
  return true;
}

bool TSSLOpenSSL::ServerHandshake() {
  if (!OwnerSocket || OwnerSocket->Handle() == -1 || !Init(true))
    return false;
  if (ssl_lib::SSL_set_fd(ssl_, OwnerSocket->Handle()) < 1) {
    CheckOpenSSLError();
    return false;
  }
  // The socket's mode is left as it is, so on a blocking socket the wait is bounded by the
  // socket's own time-outs.
  const int result = ssl_lib::SSL_accept(ssl_);
  if (result < 1) {
    // SSL_get_error needs the exact result of the failed call, and no other OpenSSL call may come
    // between the two.
    HandshakeFailed(ssl_lib::SSL_get_error(ssl_, result));
    return false;
  }
  SSLEnabled = true;
  return true;
}

bool TSSLOpenSSL::Shutdown() {
  // Sends the closing alert without waiting for the peer's.
  if (ssl_)
    ssl_lib::SSL_shutdown(ssl_);
  DeInit();
  return true;
}

bool TSSLOpenSSL::ShutdownBothWays() {
  // 0 means that the alert was sent but the peer's has not arrived. Closing the sending side tells
  // the peer that nothing follows, and the second call then looks for its answer.
  if (ssl_ && ssl_lib::SSL_shutdown(ssl_) == 0) {
    if (OwnerSocket && OwnerSocket->Handle() != -1)
      ::shutdown(OwnerSocket->Handle(), SHUT_WR);
    ssl_lib::SSL_shutdown(ssl_);
  }
  DeInit();
  return true;
}

// How long a TLS read waits for the rest of a record: the running buffered
// read's limit, cut to the receive time-out the owner set on the socket.
static int ReadWait(TTCPBlockSocket &socket) {
  // A negative value means no limit. A socket time-out of 2 s and 500000 µs is 2500 ms: with a
  // wait of -1 the result is 2500, with 1000 it stays 1000. A time-out of 0 means none is set and
  // is ignored.
  int wait = socket.RecvWaitMs();
  timeval value{};
  socklen_t size = sizeof value;
  if (::getsockopt(socket.Handle(), SOL_SOCKET, SO_RCVTIMEO, &value, &size) == 0) {
    const int ownMs = static_cast<int>(value.tv_sec * 1000 + value.tv_usec / 1000);
    if (ownMs > 0)
      wait = wait < 0 ? ownMs : std::min(wait, ownMs);
  }
  return wait;
}

// A read never blocks inside OpenSSL: the socket's count of waiting bytes
// includes records that carry no data (the session tickets that follow a TLS
// 1.3 handshake), and a blocking SSL_read after them would wait without limit
// for data that may never come. OpenSSL takes what is there, and the wait for
// the rest happens here, within the limit of the running read and the
// socket's own receive time-out. A write on a blocking socket blocks as
// before: OpenSSL answers "wants to read/write" there only when the socket's
// own time-out ran out.
int TSSLOpenSSL::Transfer(bool writing, void *buffer, int length) {
  LastError = 0;
  LastErrorDesc.clear();
  if (!ssl_) {
    LastError = -1;
    LastErrorDesc = "No TLS connection";
    return -1;
  }
  const bool wasNonBlocking = OwnerSocket && OwnerSocket->NonBlocking();
  // Reads are waited for here in either mode, writes only when the owner already uses a
  // non-blocking socket.
  const bool waitHere = OwnerSocket && (!writing || wasNonBlocking);
  if (waitHere && !wasNonBlocking)
    OwnerSocket->SetNonBlocking(true);
  const int wait = !OwnerSocket ? 0
                   : writing   ? OwnerSocket->NonblockSendTimeout
                               : ReadWait(*OwnerSocket);
  int result, error;
  while (true) {
    // After a "want" answer OpenSSL expects the same call again with the same buffer and length,
    // so neither changes inside the loop.
    result = writing ? ssl_lib::SSL_write(ssl_, buffer, length)
                     : ssl_lib::SSL_read(ssl_, buffer, length);
    error = ssl_lib::SSL_get_error(ssl_, result);
    if (error != kWantRead && error != kWantWrite)
      break;
    // A read may want to write and a write may want to read, so the wait follows the error and not
    // the direction. For a write on a blocking socket the "want" itself already means time-out.
    if (!waitHere || !(error == kWantRead ? OwnerSocket->CanRead(wait)
                                          : OwnerSocket->CanWrite(wait))) {
      if (waitHere && !wasNonBlocking)
        OwnerSocket->SetNonBlocking(false);
      LastError = error;
      LastErrorDesc = kTimedOutText;
      return result;
    }
  }
  // Each way out after the mode was switched must restore it; the time-out path above does so
  // itself.
  if (waitHere && !wasNonBlocking)
    OwnerSocket->SetNonBlocking(false);
  if (error == 0)
    return result;
  // The peer ended the session in order, reported as 0 bytes like a closed plain socket.
  if (error == kZeroReturn)
    return 0;
  if (!writing && error == kSyscall) { // the peer closed without close_notify
    ssl_lib::ERR_clear_error();
    return 0;
  }
  // OpenSSL 3 reports a connection closed without the closing alert as this error instead of the
  // system one, so it gets the same answer of 0.
  if (!writing && error == SSL_ERROR_SSL) {
    const unsigned long code = ssl_lib::ERR_get_error();
    if (ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
      ssl_lib::ERR_clear_error();
      return 0;
    }
    std::string text(256, '\0');
    ssl_lib::ERR_error_string_n(code, text, 256);
    ssl_lib::ERR_clear_error();
    LastErrorDesc = text;
  }
  LastError = error;
  return result;
}

int TSSLOpenSSL::SendData(const void *buffer, int length) {
  // The cast is harmless because the writing branch passes the buffer on to SSL_write, which only
  // reads it.
  return Transfer(true, const_cast<void *>(buffer), length);
}

int TSSLOpenSSL::RecvData(void *buffer, int length) { return Transfer(false, buffer, length); }

// These bytes are already decrypted and held by OpenSSL, so polling the socket would not show
// them.
int TSSLOpenSSL::BytesPending() { return ssl_ ? ssl_lib::SSL_pending(ssl_) : 0; }

std::string TSSLOpenSSL::ProtocolVersionText() {
  return ssl_ ? ssl_lib::SSL_get_version(ssl_) : "";
}

std::string TSSLOpenSSL::PeerName(bool issuer) {
  PeerCertificate cert(ssl_);
  if (!cert)
    return "";
  // The name is part of the certificate and not a copy, so cert must stay alive until the text is
  // made.
  X509_NAME *name = issuer ? ssl_lib::X509_get_issuer_name(cert.get())
                           : ssl_lib::X509_get_subject_name(cert.get());
  std::string buffer;
  // The 4096 bytes include the terminator; a longer name is cut.
  return ssl_lib::X509_NAME_oneline(name, buffer, 4096);
}

std::string TSSLOpenSSL::PeerSubject() { return PeerName(false); }

std::string TSSLOpenSSL::PeerIssuer() { return PeerName(true); }

int64_t TSSLOpenSSL::PeerSerialNumber() {
  PeerCertificate cert(ssl_);
  if (!cert)
    return -1;
  // Keeps the low 32 bits as a signed number: a serial of 0x100000002 gives 2.
  return static_cast<int32_t>(
      ssl_lib::ASN1_INTEGER_get(ssl_lib::X509_get_serialNumber(cert.get())));
}

std::string TSSLOpenSSL::CommonNameOf(const std::string &subject) {
  // "/C=CZ/CN= host /O=x" gives "host": the text after the first "/CN=" is cut at the next slash
  // and trimmed of blanks and tabs.
  const size_t at = subject.find("/CN=");
  if (at == std::string::npos)
    return "";
  std::string name = subject.substr(at + 4);
  name = name.substr(0, name.find('/'));
  const size_t first = name.find_first_not_of(" \t");
  if (first == std::string::npos)
    return "";
  return name.substr(first, name.find_last_not_of(" \t") - first + 1);
}

std::string TSSLOpenSSL::PeerCommonName() { return CommonNameOf(PeerSubject()); }

uint64_t TSSLOpenSSL::PeerNameHash() {
  PeerCertificate cert(ssl_);
  if (!cert)
    return 0;
  return static_cast<uint32_t>(
      ssl_lib::X509_NAME_hash(ssl_lib::X509_get_subject_name(cert.get())));
}

std::string TSSLOpenSSL::PeerFingerprint() {
  PeerCertificate cert(ssl_);
  if (!cert)
    return "";
  const EVP_MD *digest =
      ssl_lib::EVP_get_digestbyname(SslLibIsVersion11OrLater() ? "SHA1" : "MD5");
  std::string buffer(36, '\0');
  unsigned int length = 0;
  ssl_lib::X509_digest(cert.get(), digest, reinterpret_cast<unsigned char *>(buffer.data()),
                       &length);
  // The result is the raw digest and not hexadecimal text: 20 bytes for SHA1, 16 for MD5. If no
  // digest was made, length is still 0 and the text comes out empty.
  buffer.resize(std::min<size_t>(length, buffer.size()));
  return buffer;
}

std::string TSSLOpenSSL::CertificateInfo() {
  PeerCertificate cert(ssl_);
  if (!cert)
    return "";
  BIO *bio = ssl_lib::BIO_new(ssl_lib::BIO_s_mem());
  if (!bio)
    return "";
  ssl_lib::X509_print(bio, cert.get());
  const std::string text = DrainBio(bio);
  ssl_lib::BIO_free_all(bio);
  std::string result;
  // Leaves room for the carriage returns added below: 3200 bytes of text reserve 3300.
  result.reserve(text.size() + text.size() / 32);
  for (char c : text) {
    if (c == '\n')
      result += '\r';
    result += c;
  }
  return result;
}

std::string TSSLOpenSSL::CipherName() {
  return ssl_ ? ssl_lib::SSL_CIPHER_get_name(ssl_lib::SSL_get_current_cipher(ssl_)) : "";
}

int TSSLOpenSSL::CipherBits() {
  if (!ssl_)
    return 0;
  int algBits = 0;
  // The return value is the number of secret bits in use; algBits receives the size the algorithm
  // works with, which CipherAlgBits returns.
  return ssl_lib::SSL_CIPHER_get_bits(ssl_lib::SSL_get_current_cipher(ssl_), &algBits);
}

int TSSLOpenSSL::CipherAlgBits() {
  if (!ssl_)
    return 0;
  int algBits = 0;
  ssl_lib::SSL_CIPHER_get_bits(ssl_lib::SSL_get_current_cipher(ssl_), &algBits);
  return algBits;
}

int TSSLOpenSSL::VerifyResult() {
  // 0 would read as verified, so a missing session answers 1.
  return ssl_ ? static_cast<int>(ssl_lib::SSL_get_verify_result(ssl_)) : 1;
}

// Creates a key and a certificate signed with it, and stores both in DER form in the members that
// LoadKeysIntoContext reads.
bool TSSLOpenSSL::MakeSelfSignedCertificate(const std::string &host) {
  EVP_PKEY *key = ssl_lib::EVP_PKEY_new();
  X509 *cert = ssl_lib::X509_new();
  if (!key || !cert) {
    if (key)
      ssl_lib::EVP_PKEY_free(key);
    if (cert)
      ssl_lib::X509_free(cert);
    return false;
  }
  RSA *rsa = ssl_lib::RSA_generate_key(2048, RSA_F4, nullptr, nullptr);
  // The key takes over rsa, which is then freed with the key and must not be freed on its own.
  ssl_lib::EVP_PKEY_assign(key, EVP_PKEY_RSA, rsa);
  // Versions count from zero, so 2 means X.509 version 3.
  ssl_lib::X509_set_version(cert, 2);
  ssl_lib::ASN1_INTEGER_set(ssl_lib::X509_get_serialNumber(cert),
                            static_cast<long>(TickCountMs()));
  ASN1_UTCTIME *time = ssl_lib::ASN1_UTCTIME_new();
  // Valid from one day ago (86400 s), so a peer whose clock runs behind still accepts it, until 60
  // days ahead (5184000 s). The set1 calls copy, so one time object serves both.
  ssl_lib::X509_set1_notBefore(cert, ssl_lib::X509_gmtime_adj(time, -86400));
  ssl_lib::X509_set1_notAfter(cert, ssl_lib::X509_gmtime_adj(time, 5184000));
  ssl_lib::ASN1_UTCTIME_free(time);
  ssl_lib::X509_set_pubkey(cert, key);
  // Points into the certificate, so adding entries changes its subject in place.
  X509_NAME *name = ssl_lib::X509_get_subject_name(cert);
  ssl_lib::X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char *>("CZ"), -1, -1, 0);
  ssl_lib::X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, Bytes(host), -1, -1, 0);
  // Issuer and subject are the same, which is what makes the certificate self-signed.
  ssl_lib::X509_set_issuer_name(cert, name);
  // The signature covers the fields set above, so signing has to come last.
  ssl_lib::X509_sign(
      cert, key, ssl_lib::EVP_get_digestbyname(SslLibIsVersion11OrLater() ? "SHA256" : "SHA1"));
  if (BIO *bio = ssl_lib::BIO_new(ssl_lib::BIO_s_mem())) {
    ssl_lib::i2d_X509_bio(bio, cert);
    Certificate = DrainBio(bio);
    ssl_lib::BIO_free_all(bio);
  }
  if (BIO *bio = ssl_lib::BIO_new(ssl_lib::BIO_s_mem())) {
    ssl_lib::i2d_PrivateKey_bio(bio, key);
    // The key is kept in the member that holds secrets, not in a plain string like the
    // certificate.
    PrivateKey.Set(DrainBio(bio));
    ssl_lib::BIO_free_all(bio);
  }
  ssl_lib::X509_free(cert);
  ssl_lib::EVP_PKEY_free(key);
  return true;
}
} // namespace vekt::net
