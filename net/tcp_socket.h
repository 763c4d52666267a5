#pragma once

// The TCP socket every protocol client uses: a direct connection, one
// through a SOCKS 4/4a/5 proxy or one through an HTTP proxy's CONNECT
// tunnel, with a TLS plug-in that all traffic passes through once TLS runs.
#include "net/block_socket.h"
#include "net/ssl_type.h"
#include "platform/runtime/secret.h"

#include <functional>
#include <memory>
#include <string>

namespace vekt::net {
enum TSocksType { ST_Socks5, ST_Socks4 };
/// The value's name as written ("LT_TLSv1_2").
std::string SSLTypeName(TSSLType type);

class TTCPBlockSocket;
using THookAfterConnect = std::function<void(TTCPBlockSocket *sender)>;
class TCustomSSL;
using THookVerifyCert = std::function<bool(TCustomSSL *sender)>;

/// The TLS plug-in interface. This base supports nothing: every TLS
/// operation fails with -1 and "SSL/TLS support is not compiled!".
class TCustomSSL {
public:
  explicit TCustomSSL(TTCPBlockSocket *ownerSocket) : OwnerSocket(ownerSocket) {}
  virtual ~TCustomSSL() = default;
  TCustomSSL(const TCustomSSL &) = delete;
  TCustomSSL &operator=(const TCustomSSL &) = delete;

  THookVerifyCert OnVerifyCert;
  TTCPBlockSocket *OwnerSocket; // not owned
  bool SSLEnabled = false;
  int LastError = 0;
  std::string LastErrorDesc;
  TSSLType SSLType = LT_all;
  // A private key and what opens it are held as key bytes: the process
  // cannot be dumped while they are held, and they are cleansed when let go.
  runtime::KeyBytes KeyPassword;
  std::string Ciphers;
  std::string CertificateFile;
  std::string PrivateKeyFile;
  std::string Certificate; // bytes
  runtime::KeyBytes PrivateKey;
  runtime::KeyBytes PFX;
  std::string PFXfile;
  std::string CertCA; // bytes
  std::string CertCAFile;
  std::string TrustCertificate; // bytes
  std::string TrustCertificateFile;
  bool VerifyCert = false;
  std::string Username;
  std::string Password;
  std::string SSHChannelType;
  std::string SSHChannelArg1;
  std::string SSHChannelArg2;
  int CertComplianceLevel = -1;
  std::string SNIHost;

  virtual void SetCertCAFile(const std::string &value) { CertCAFile = value; }
  virtual bool MakeSelfSignedCertificate(const std::string &host);
  /// Copies the settings of \p other (not the SSH channel settings, not
  /// OnVerifyCert, not the state).
  virtual void Assign(const TCustomSSL &other);
  virtual std::string LibVersion() { return ""; }
  virtual std::string LibName() { return ""; }
  virtual bool ClientHandshake();
  virtual bool ServerHandshake();
  virtual bool Shutdown();
  virtual bool ShutdownBothWays();
  virtual int SendData(const void *buffer, int length);
  virtual int RecvData(void *buffer, int length);
  virtual int BytesPending();
  virtual std::string ProtocolVersionText() { return ""; }
  virtual std::string PeerSubject() { return ""; }
  virtual int64_t PeerSerialNumber() { return -1; }
  virtual std::string PeerIssuer() { return ""; }
  virtual std::string PeerCommonName() { return ""; }
  virtual uint64_t PeerNameHash() { return 0; }
  virtual std::string PeerFingerprint() { return ""; }
  virtual std::string CertificateInfo() { return ""; }
  virtual std::string CipherName() { return ""; }
  virtual int CipherBits() { return 0; }
  virtual int CipherAlgBits() { return 0; }
  virtual int VerifyResult() { return 1; }
  /// OnVerifyCert's answer, or true when it is not assigned.
  bool AskVerifyCert();

protected:
  void NotSupported();
};

/// The plug-in of a build without TLS.
class TSSLNone : public TCustomSSL {
public:
  using TCustomSSL::TCustomSSL;
  std::string LibVersion() override { return "Without SSL support"; }
  std::string LibName() override { return "ssl_none"; }
};

/// A plug-in "class": makes the plug-in of a new socket.
using TSSLClass = std::function<std::unique_ptr<TCustomSSL>(TTCPBlockSocket *owner)>;
/// The plug-in every socket made with the plain constructor gets: TLS over
/// OpenSSL (TSSLOpenSSL), chosen at first use.
TSSLClass DefaultTLSPluginClass();
/// While alive, DefaultTLSPluginClass answers \p pluginClass (tests).
class DefaultTLSPluginScope {
public:
  explicit DefaultTLSPluginScope(TSSLClass pluginClass);
  ~DefaultTLSPluginScope();
  DefaultTLSPluginScope(const DefaultTLSPluginScope &) = delete;
  DefaultTLSPluginScope &operator=(const DefaultTLSPluginScope &) = delete;

private:
  TSSLClass previous_;
};
template <class Plugin> TSSLClass PluginClass() {
  return [](TTCPBlockSocket *owner) { return std::make_unique<Plugin>(owner); };
}

/// The blocking socket with a SOCKS 4, 4a and 5 client.
class TSocksBlockSocket : public TBlockSocket {
public:
  std::string SocksIP;
  std::string SocksPort = "1080";
  int SocksTimeout = 60000;
  std::string SocksUsername;
  std::string SocksPassword;
  bool SocksResolver = true;
  TSocksType SocksType = ST_Socks5;

  bool UsingSocks() const { return usingSocks_; }
  int SocksReplyCode() const { return socksReplyCode_; }
  const std::string &SocksReplyIP() const { return socksReplyIP_; }
  const std::string &SocksReplyPort() const { return socksReplyPort_; }
  const std::string &SocksBoundIP() const { return socksBoundIP_; }
  const std::string &SocksBoundPort() const { return socksBoundPort_; }
  const std::string &SocksPeerIP() const { return socksPeerIP_; }
  const std::string &SocksPeerPort() const { return socksPeerPort_; }

  /// The proxy's method negotiation (user and password for SOCKS 5).
  bool SocksOpen();
  /// Sends a request (1 CONNECT, 2 BIND) for \p ip and \p port.
  bool SocksRequest(uint8_t command, const std::string &ip, const std::string &port);
  /// Reads and decodes one proxy reply; true for reply code 0 or 90.
  bool SocksResponse();
  /// Decodes a reply's address and port into SocksReplyIP and SocksReplyPort;
  /// a reply too short for its address type leaves them as they were.
  void SocksDecode(const std::string &reply);
  /// The destination as the request carries it; empty when a name or a
  /// user is too long for its one-byte length.
  std::string SocksCode(const std::string &ip, const std::string &port);

protected:
  bool usingSocks_ = false;
  int socksReplyCode_ = 0;
  std::string socksReplyIP_, socksReplyPort_;
  std::string socksBoundIP_, socksBoundPort_;
  std::string socksPeerIP_, socksPeerPort_;
};

class TTCPBlockSocket : public TSocksBlockSocket {
public:
  /// With the default plug-in.
  TTCPBlockSocket();
  explicit TTCPBlockSocket(const TSSLClass &pluginClass);
  /// Closes the TCP way (TLS shut down, sending side shut, input drained)
  /// before the plug-in goes.
  ~TTCPBlockSocket() override;

  THookAfterConnect OnAfterConnect;
  std::string HTTPTunnelIP;
  std::string HTTPTunnelPort;
  std::string HTTPTunnelUser;
  std::string HTTPTunnelPass;
  int HTTPTunnelTimeout = 30000;

  TCustomSSL &SSL() { return *plugin_; }
  bool TunnelOpen() const { return tunnelOpen_; }
  const std::string &TunnelTargetIP() const { return tunnelTargetIP_; }
  const std::string &TunnelTargetPort() const { return tunnelTargetPort_; }

  /// Starts the client side of TLS on the connected socket; 10091 when the
  /// handshake fails.
  void StartTLS();

  void CloseSocket() override;
  void Connect(const std::string &ip, const std::string &port) override;
  void Listen() override;
  int Accept() override;
  int RecvData(void *buffer, int length) override;
  int BytesWaiting() override;
  std::string GetLocalAddress() override;
  std::string GetRemoteAddress() override;
  int GetLocalPortNumber() override;
  int GetRemotePortNumber() override;
  int SocketTypeCode() override { return SOCK_STREAM; }
  int ProtocolCode() override { return IPPROTO_TCP; }
  std::string GetErrorDescEx() override;

protected:
  int SendPiece(const char *bytes, int length) override;

private:
  void SocksConnect(const std::string &ip, const std::string &port);
  void TunnelConnect(const std::string &ip, const std::string &port);

  std::unique_ptr<TCustomSSL> plugin_;
  bool tunnelOpen_ = false;
  std::string tunnelTargetIP_, tunnelTargetPort_;
};

/// The base of the protocol clients: where to connect and with what.
class TNetClient {
public:
  virtual ~TNetClient() = default;
  std::string TargetHost = "127.0.0.1";
  std::string TargetPort = "0";
  std::string IPInterface = "0.0.0.0";
  int Timeout = 5000;
  std::string UserName;
  std::string Password;
};
} // namespace vekt::net
