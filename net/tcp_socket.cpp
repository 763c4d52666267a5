/*
 * Carries a TCP stream directly, through a SOCKS4 or SOCKS5 proxy, or through an HTTP CONNECT
 * tunnel, with optional TLS on top. Connect chooses the route and finishes the proxy exchange
 * before reporting success. SocksResponse leaves the proxy's answer in the socksReply fields,
 * which callers copy into the bound and peer fields read by the address getters. Once the plug-in
 * has SSLEnabled set, reads, writes and closing pass through it, and its failures surface as
 * kNetworkUnusable.
 */
#include "net/tcp_socket.h"

#include "net/codecs.h"
#include "net/ssl_openssl.h"
#include "net/utilities.h"
#include "platform/runtime/numbers.h"

#include <algorithm>
#include <mutex>
#include <sys/socket.h>

namespace vekt::net {
namespace {
// kNetworkUnusable covers both TLS failures and a failed SOCKS connect, so GetErrorDescEx has to
// ask the plug-in which one it was.
constexpr int kNetworkUnusable = 10091, kRefused = 10061, kNonRecoverable = 11003;

std::string Byte(int value) { return std::string(1, static_cast<char>(value)); }
// The cast keeps bytes above 127 positive: 0xC0 gives 192 even where char is signed. The index is
// not checked, so callers test the size first.
int At(const std::string &bytes, size_t index) { return static_cast<uint8_t>(bytes[index]); }

std::string Dotted(const std::string &bytes, size_t from) {
  return std::to_string(At(bytes, from)) + "." + std::to_string(At(bytes, from + 1)) + "." +
         std::to_string(At(bytes, from + 2)) + "." + std::to_string(At(bytes, from + 3));
}

// Ports travel high byte first: 0x1F 0x90 gives 31 * 256 + 144 = "8080".
std::string PortAt(const std::string &bytes, size_t from) {
  return std::to_string(At(bytes, from) << 8 | At(bytes, from + 1));
}

std::mutex &PluginClassLock() {
  static std::mutex lock;
  return lock;
}

// Null until first use or a scope: then TLS over OpenSSL.
TSSLClass &CurrentPluginClass() {
  // Reached by reference, so PluginClassLock must be held for as long as the reference is used.
  static TSSLClass pluginClass;
  return pluginClass;
}
} // namespace

std::string SSLTypeName(TSSLType type) {
  static const char *const names[] = {"LT_all",     "LT_SSLv2",   "LT_SSLv3",   "LT_TLSv1",
                                      "LT_TLSv1_1", "LT_TLSv1_2", "LT_TLSv1_3", "LT_SSHv2"};
  // The table follows the order of TSSLType and is indexed by ordinal, so a new enumerator needs
  // its name at the same position.
  return names[type];
}

// --- the plug-in interface ---

void TCustomSSL::NotSupported() {
  LastError = -1;
  LastErrorDesc = "SSL/TLS support is not compiled!";
}

bool TCustomSSL::MakeSelfSignedCertificate(const std::string &) { return false; }

// Copies settings only. SSLEnabled, LastError and OnVerifyCert keep this object's own values.
void TCustomSSL::Assign(const TCustomSSL &other) {
  Username = other.Username;
  Password = other.Password;
  VerifyCert = other.VerifyCert;
  SSLType = other.SSLType;
  KeyPassword.Set(other.KeyPassword.Bytes());
  Ciphers = other.Ciphers;
  CertificateFile = other.CertificateFile;
  PrivateKeyFile = other.PrivateKeyFile;
  CertCAFile = other.CertCAFile;
  CertCA = other.CertCA;
  TrustCertificate = other.TrustCertificate;
  TrustCertificateFile = other.TrustCertificateFile;
  Certificate = other.Certificate;
  PrivateKey.Set(other.PrivateKey.Bytes());
  PFX.Set(other.PFX.Bytes());
  PFXfile = other.PFXfile;
  CertComplianceLevel = other.CertComplianceLevel;
  SNIHost = other.SNIHost;
}

bool TCustomSSL::ClientHandshake() {
  NotSupported();
  return false;
}

bool TCustomSSL::ServerHandshake() {
  NotSupported();
  return false;
}

bool TCustomSSL::Shutdown() {
  NotSupported();
  return false;
}

bool TCustomSSL::ShutdownBothWays() {
  NotSupported();
  return false;
}

int TCustomSSL::SendData(const void *, int) {
  NotSupported();
  return -1;
}

int TCustomSSL::RecvData(void *, int) {
  NotSupported();
  return -1;
}

// Zero lets BytesWaiting fall back to the plain socket's count.
int TCustomSSL::BytesPending() {
  NotSupported();
  return 0;
}

// Without a handler the answer is true, so verification is refused only by a handler that returns
// false.
bool TCustomSSL::AskVerifyCert() { return OnVerifyCert ? OnVerifyCert(this) : true; }

TSSLClass DefaultTLSPluginClass() {
  std::lock_guard guard(PluginClassLock());
  TSSLClass &current = CurrentPluginClass();
  if (!current)
    current = PluginClass<TSSLOpenSSL>();
  return current;
}

// previous_ is fetched before the guard is taken, because DefaultTLSPluginClass locks the same
// non-recursive mutex and would deadlock inside it. The call also fills in the default, so there
// is a class to restore.
DefaultTLSPluginScope::DefaultTLSPluginScope(TSSLClass pluginClass)
    : previous_(DefaultTLSPluginClass()) {
  std::lock_guard guard(PluginClassLock());
  CurrentPluginClass() = std::move(pluginClass);
}

// Nested scopes must end in reverse order, or an outer scope's class is put back too early.
DefaultTLSPluginScope::~DefaultTLSPluginScope() {
  std::lock_guard guard(PluginClassLock());
  CurrentPluginClass() = std::move(previous_);
}

// --- SOCKS ---

bool TSocksBlockSocket::SocksOpen() {
  usingSocks_ = false;
  // SOCKS4 has no greeting; its user name travels inside the request that SocksCode builds.
  if (SocksType == ST_Socks4) {
    usingSocks_ = true;
    return true;
  }
  // Each text goes behind a one-byte length: a longer one would put the
  // proxy out of step, so nothing is sent.
  if (SocksUsername.size() > 255 || SocksPassword.size() > 255)
    return false;
  // The explicit lengths keep the zero bytes, at which a plain C string would end. After version 5
  // come the number of methods and the methods: 0 is no authentication, 2 is user name and
  // password.
  SendText(SocksUsername.empty() ? std::string("\x05\x01\x00", 3)
                                 : std::string("\x05\x02\x02\x00", 4));
  if (LastError() != 0)
    return false;
  std::string reply = RecvExactText(2, SocksTimeout);
  if (reply.size() < 2 || reply[0] != 5)
    return false;
  if (reply[1] == 2) {
    SendText(Byte(1) + Byte(static_cast<int>(SocksUsername.size())) + SocksUsername +
             Byte(static_cast<int>(SocksPassword.size())) + SocksPassword);
    reply = RecvExactText(2, SocksTimeout);
    if (reply.size() < 2 || reply[1] != 0)
      return false;
  } else if (reply[1] != 0) {
    // The proxy chose neither offered method, for example 0xFF for "none acceptable".
    return false;
  }
  usingSocks_ = true;
  return true;
}

std::string TSocksBlockSocket::SocksCode(const std::string &ip, const std::string &port) {
  const uint16_t number = ResolvePortNumber(port);
  const std::string portBytes = Byte(number >> 8) + Byte(number & 0xFF);
  // With SocksResolver set the name goes to the proxy unresolved; otherwise it is looked up here
  // first.
  const std::string target = SocksResolver ? ip : ResolveNameFirst(ip);
  if (SocksType == ST_Socks4) {
    if (IsIPv4Text(target))
      return portBytes + IPv4ToBytes(target) + SocksUsername + Byte(0);
    return portBytes + std::string("\x00\x00\x00\x01", 4) + SocksUsername + Byte(0) + target +
           Byte(0);
  }
  if (IsIPv4Text(target))
    return Byte(1) + IPv4ToBytes(target) + portBytes;
  if (IsIPv6Text(target))
    return Byte(4) + IPv6TextToBytes(target) + portBytes;
  // The length has to fit one byte. The empty result makes SocksRequest fail before anything is
  // sent.
  if (target.size() > 255)
    return "";
  return Byte(3) + Byte(static_cast<int>(target.size())) + target + portBytes;
}

bool TSocksBlockSocket::SocksRequest(uint8_t command, const std::string &ip,
                                     const std::string &port) {
  const std::string code = SocksCode(ip, port);
  if (code.empty())
    return false;
  if (SocksType == ST_Socks4)
    SendText(Byte(4) + Byte(command) + code);
  else
    SendText(Byte(5) + Byte(command) + Byte(0) + code);
  return LastError() == 0;
}

bool TSocksBlockSocket::SocksResponse() {
  socksReplyIP_.clear();
  socksReplyPort_.clear();
  // -1 means no valid reply yet, so every early exit or malformed answer fails the test below.
  socksReplyCode_ = -1;
  std::string reply;
  if (SocksType == ST_Socks4) {
    reply = RecvExactText(8, SocksTimeout);
    if (LastError() == 0 && reply.size() == 8 && reply[0] == 0)
      socksReplyCode_ = At(reply, 1);
  } else {
    reply = RecvExactText(4, SocksTimeout);
    if (LastError() == 0 && reply.size() == 4 && reply[0] == 5) {
      int length = -1;
      // The address length depends on the type byte and must be exact: reading too little leaves
      // proxy bytes in front of the application's data, reading too much waits for or swallows
      // that data.
      switch (reply[3]) {
      case 1: length = 4; break;
      case 4: length = 16; break;
      case 3: {
        const uint8_t nameLength = RecvOneByte(SocksTimeout);
        // The length byte stays in the reply because SocksDecode looks for it at index 4.
        reply += Byte(nameLength);
        length = LastError() == 0 ? nameLength : -1;
        break;
      }
      default: break;
      }
      if (length < 0)
        return false;
      // The extra 2 bytes are the port; an IPv4 reply thus totals 4 + 4 + 2 = 10 bytes.
      reply += RecvExactText(length + 2, SocksTimeout);
      if (LastError() == 0)
        socksReplyCode_ = At(reply, 1);
    }
  }
  // 0 is success in SOCKS5, 90 is a granted request in SOCKS4.
  if (socksReplyCode_ != 0 && socksReplyCode_ != 90)
    return false;
  SocksDecode(reply);
  return true;
}

void TSocksBlockSocket::SocksDecode(const std::string &reply) {
  socksReplyPort_ = "0";
  if (SocksType == ST_Socks4) {
    if (reply.size() >= 8) {
      socksReplyPort_ = PortAt(reply, 2);
      socksReplyIP_ = Dotted(reply, 4);
    }
    return;
  }
  if (reply.size() < 4)
    return;
  switch (reply[3]) {
  case 1:
    if (reply.size() >= 10) {
      socksReplyIP_ = Dotted(reply, 4);
      socksReplyPort_ = PortAt(reply, 8);
    }
    break;
  case 3:
    // The 7 is the 4-byte header, the length byte and the 2-byte port: an 11-character name needs
    // 18 bytes.
    if (reply.size() >= 5 && reply.size() >= static_cast<size_t>(At(reply, 4)) + 7) {
      const size_t length = At(reply, 4);
      socksReplyIP_ = reply.substr(5, length);
      socksReplyPort_ = PortAt(reply, 5 + length);
    }
    break;
  case 4:
    if (reply.size() >= 22) {
      socksReplyIP_ = IPv6BytesToText(reply.substr(4, 16));
      socksReplyPort_ = PortAt(reply, 20);
    }
    break;
  default: break;
  }
}

// --- TCP ---

TTCPBlockSocket::TTCPBlockSocket() : TTCPBlockSocket(DefaultTLSPluginClass()) {}

TTCPBlockSocket::TTCPBlockSocket(const TSSLClass &pluginClass) : plugin_(pluginClass(this)) {}

TTCPBlockSocket::~TTCPBlockSocket() {
  // Closing has to happen here, while plugin_ still exists; the base destructor runs after it is
  // gone.
  if (Handle() != -1) {
    try {
      CloseSocket();
    } catch (...) { // RaiseExcept may be set: nothing leaves a destructor
    }
  }
}

void TTCPBlockSocket::StartTLS() {
  OperationScope scope(*this);
  ClearLastError();
  if (!plugin_->ClientHandshake())
    SetLastError(kNetworkUnusable);
  ReportError();
}

void TTCPBlockSocket::CloseSocket() {
  if (DeferCloseToBusyThread())
    return;
  // TLS says goodbye first, since its closing message can't be sent once the write side is shut.
  if (plugin_->SSLEnabled)
    plugin_->Shutdown();
  // Ending only the write side lets the peer finish. Unread input is drained because closing over
  // it can reset the connection and lose data already sent.
  if (Handle() != -1 && LastError() == 0) {
    ::shutdown(Handle(), SHUT_WR);
    DrainInput();
  }
  TBlockSocket::ForceClose();
}

void TTCPBlockSocket::Connect(const std::string &ip, const std::string &port) {
  OperationScope scope(*this);
  if (!SocksIP.empty())
    SocksConnect(ip, port);
  else if (!HTTPTunnelIP.empty())
    TunnelConnect(ip, port);
  else
    TBlockSocket::Connect(ip, port);
  if (LastError() == 0 && OnAfterConnect)
    OnAfterConnect(this);
}

void TTCPBlockSocket::SocksConnect(const std::string &ip, const std::string &port) {
  // The qualified call reaches the proxy directly; this class's own Connect would see SocksIP and
  // come back here.
  TBlockSocket::Connect(SocksIP, SocksPort);
  if (LastError() == 0) {
    // Each step needs the one before it, and command 1 is CONNECT. A refusal by the proxy sets no
    // socket error, so one is supplied below.
    const bool good = SocksOpen() && SocksRequest(1, ip, port) && SocksResponse();
    if (!good && LastError() == 0)
      SetLastError(kNetworkUnusable);
    socksBoundIP_ = socksReplyIP_;
    socksBoundPort_ = socksReplyPort_;
    socksPeerIP_ = ip;
    socksPeerPort_ = port;
  }
  ReportError();
  Status(HR_Connect, ip + ":" + port);
}

void TTCPBlockSocket::TunnelConnect(const std::string &ip, const std::string &port) {
  const std::string number = std::to_string(ResolvePortNumber(port));
  TBlockSocket::Connect(HTTPTunnelIP, HTTPTunnelPort);
  if (LastError() != 0)
    return;
  tunnelOpen_ = false;
  // Brackets separate an IPv6 address from the port, as in [::1]:443.
  const std::string target = IsIPv6Text(ip) ? "[" + ip + "]" : ip;
  std::string request = "CONNECT " + target + ":" + number + " HTTP/1.0\r\n";
  if (!HTTPTunnelUser.empty())
    request += "Proxy-Authorization: Basic " + Base64Encode(HTTPTunnelUser + ":" + HTTPTunnelPass) +
               "\r\n";
  SendText(request + "\r\n");
  // Reads up to the blank line, so that the next byte received belongs to the tunnelled stream.
  while (LastError() == 0) {
    const std::string line = RecvUntil(HTTPTunnelTimeout, "\n");
    if (LastError() != 0 || line.empty() || line == "\r")
      break;
    // In "HTTP/1.0 200 OK" index 9 is the first status digit, so any 2xx opens the tunnel; 12
    // characters are the least that hold all three digits.
    if (line.rfind("HTTP/", 0) == 0 && line.size() > 11)
      tunnelOpen_ = line[9] == '2';
  }
  if (LastError() == 0 && !tunnelOpen_)
    SetLastError(kRefused);
  tunnelTargetIP_ = target;
  tunnelTargetPort_ = number;
  ReportError();
}

void TTCPBlockSocket::Listen() {
  OperationScope scope(*this);
  if (SocksIP.empty()) {
    TBlockSocket::Listen();
    return;
  }
  // The local address and port are read before the proxy connection is made on this socket. An
  // unbound address tells the proxy nothing, so the machine name replaces it.
  std::string ip = TBlockSocket::GetLocalAddress();
  if (ip.empty() || ip == "0.0.0.0")
    ip = LocalMachineName();
  const std::string port = std::to_string(TBlockSocket::GetLocalPortNumber());
  TBlockSocket::Connect(SocksIP, SocksPort);
  const bool good = LastError() == 0 && SocksOpen() && SocksRequest(2, ip, port) && SocksResponse();
  if (!good && LastError() == 0)
    SetLastError(kNonRecoverable);
  socksBoundIP_ = socksReplyIP_ == "0.0.0.0" ? TBlockSocket::GetRemoteAddress() : socksReplyIP_;
  socksBoundPort_ = socksReplyPort_;
  socksPeerIP_.clear();
  socksPeerPort_.clear();
  ReportError();
  Status(HR_Listen, "");
}

int TTCPBlockSocket::Accept() {
  OperationScope scope(*this);
  if (!usingSocks_)
    return TBlockSocket::Accept();
  ClearLastError();
  // The second reply to BIND arrives once a peer has connected to the proxy. Data then flows over
  // this same connection, hence the socket's own handle as the result.
  if (!SocksResponse() && LastError() == 0)
    SetLastError(kNonRecoverable);
  socksPeerIP_ = socksReplyIP_;
  socksPeerPort_ = socksReplyPort_;
  ReportError();
  Status(HR_Accept, "");
  return Handle();
}

int TTCPBlockSocket::SendPiece(const char *bytes, int length) {
  if (!plugin_->SSLEnabled)
    return TBlockSocket::SendPiece(bytes, length);
  const int count = plugin_->SendData(bytes, length);
  if (plugin_->LastError != 0)
    SetLastError(kNetworkUnusable);
  return count;
}

int TTCPBlockSocket::RecvData(void *buffer, int length) {
  if (!plugin_->SSLEnabled)
    return TBlockSocket::RecvData(buffer, length);
  OperationScope scope(*this);
  if (CheckStopFlag())
    return 0;
  ClearLastError();
  Throttle(length, MaxRecvBandwidth, nextRecvTick_);
  int count = plugin_->RecvData(buffer, length);
  if (plugin_->LastError != 0)
    SetLastError(kNetworkUnusable);
  else if (count == 0)
    SetLastError(kReset); // the peer ended the TLS connection, as a plain read sees it
  ReportError();
  Status(HR_ReadCount, std::to_string(count));
  if (OnMonitor)
    OnMonitor(this, false, buffer, count);
  // The filter runs last, so OnMonitor sees the bytes as they were received.
  ApplyReadFilter(buffer, count);
  return count;
}

int TTCPBlockSocket::BytesWaiting() {
  if (plugin_->SSLEnabled && Handle() != -1) {
    // Bytes already decrypted inside the plug-in no longer show on the socket, so they are counted
    // first.
    const int pending = plugin_->BytesPending();
    if (pending > 0)
      return pending;
  }
  return TBlockSocket::BytesWaiting();
}

std::string TTCPBlockSocket::GetLocalAddress() {
  return usingSocks_ ? socksBoundIP_ : TBlockSocket::GetLocalAddress();
}

int TTCPBlockSocket::GetLocalPortNumber() {
  return usingSocks_ ? runtime::StrToIntDef(socksBoundPort_, 0) : TBlockSocket::GetLocalPortNumber();
}

std::string TTCPBlockSocket::GetRemoteAddress() {
  if (usingSocks_)
    return socksPeerIP_;
  if (tunnelOpen_)
    return tunnelTargetIP_;
  return TBlockSocket::GetRemoteAddress();
}

int TTCPBlockSocket::GetRemotePortNumber() {
  // The peer port is kept as the caller gave it and may be a service name, while tunnelTargetPort_
  // is already a number.
  if (usingSocks_)
    return ResolvePortNumber(socksPeerPort_);
  if (tunnelOpen_)
    return runtime::StrToIntDef(tunnelTargetPort_, 0);
  return TBlockSocket::GetRemotePortNumber();
}

std::string TTCPBlockSocket::GetErrorDescEx() {
  if (LastError() == kNetworkUnusable && plugin_ && plugin_->LastError != 0)
    return plugin_->LastErrorDesc;
  return TBlockSocket::GetErrorDescEx();
}
} // namespace vekt::net
