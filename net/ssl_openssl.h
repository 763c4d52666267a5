#pragma once

// TLS over OpenSSL: the default plug-in of every TTCPBlockSocket. Its OpenSSL
// objects are made at each handshake and freed by the socket's own thread;
// a close from another thread only shuts the connection down, which makes a
// blocked OpenSSL call fail.
#include "net/openssl_headers.h"
#include "net/tcp_socket.h"
#include "platform/runtime/secret.h"

#include <optional>
#include <string>

namespace vekt::net {
class TSSLOpenSSL : public TCustomSSL {
public:
  explicit TSSLOpenSSL(TTCPBlockSocket *ownerSocket);
  ~TSSLOpenSSL() override;

  /// A 2048-bit RSA key and a certificate for \p host (subject and issuer
  /// C=CZ, CN=host, valid from a day ago to 60 days ahead) into Certificate
  /// and PrivateKey as DER.
  bool MakeSelfSignedCertificate(const std::string &host) override;
  std::string LibVersion() override;
  std::string LibName() override { return "ssl_openssl"; }
  bool ClientHandshake() override;
  bool ServerHandshake() override;
  bool Shutdown() override;
  bool ShutdownBothWays() override;
  /// On a blocking socket a send or receive that runs into the socket's own
  /// time-out ends with LastError 2 or 3 and "Connection timed out".
  int SendData(const void *buffer, int length) override;
  int RecvData(void *buffer, int length) override;
  int BytesPending() override;
  std::string ProtocolVersionText() override;
  std::string PeerSubject() override;
  int64_t PeerSerialNumber() override;
  std::string PeerIssuer() override;
  std::string PeerCommonName() override;
  uint64_t PeerNameHash() override;
  std::string PeerFingerprint() override;
  std::string CertificateInfo() override;
  std::string CipherName() override;
  int CipherBits() override;
  int CipherAlgBits() override;
  int VerifyResult() override;

  /// Takes OpenSSL's oldest error into LastError and its text into
  /// LastErrorDesc and empties the queue; true when there was none.
  bool CheckOpenSSLError();
  bool Prepare(bool server);
  bool LoadKeysIntoContext();
  bool LoadPFXIntoContext(const std::string &pfx);
  bool Init(bool server);
  bool DeInit();

  /// The password callback of every context: KeyPassword cut to \p size - 1
  /// characters and a NUL into \p buffer; its length. \p userData is the
  /// plug-in (or null: empty password). Never throws into OpenSSL.
  static int PasswordCallback(char *buffer, int size, int rwflag, void *userData) noexcept;
  /// The common name of a one-line subject: after the first "/CN=", up to the
  /// next "/", trimmed; empty without one.
  static std::string CommonNameOf(const std::string &subject);

  SSL *Connection() const { return ssl_; }
  SSL_CTX *Context() const { return ctx_; }

private:
  int Transfer(bool writing, void *buffer, int length);
  /// The peer certificate's one-line name (subject or issuer).
  std::string PeerName(bool issuer);
  /// A failed handshake step: OpenSSL's reason, or, when its queue is empty,
  /// \p sslError with a text of ours.
  void HandshakeFailed(int sslError);

  // Held while the context may hold a private key (declared first, freed last).
  std::optional<runtime::NoCoreDumps> keyHold_;
  SSL *ssl_ = nullptr;
  SSL_CTX *ctx_ = nullptr;
};
} // namespace vekt::net
