/*
 * Checks the TCP socket as a client, through TLS plug-ins and through SOCKS4, SOCKS5 and HTTP
 * CONNECT proxies. Scripted peers record what the socket sends and answer with fixed bytes, so the
 * proxy formats are compared byte for byte. RecordingSSL stands in for a TLS library and logs the
 * order of its calls. The last tests repeat the proxy routes with real proxy programs on loopback,
 * where an echo server behind the proxy proves that data passes both ways.
 */
#include <gtest/gtest.h>

#include "net/tcp_socket.h"

#include "net/tests/peer.h"
#include "platform/testing/test_support.h"

#include <sys/socket.h>

namespace vekt::net {
namespace {
using testing::ChildProcess;
using testing::Gate;
using testing::PeerConnection;
using testing::ScriptedPeer;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

// Built from numbers because protocol messages contain zero bytes, where a plain string literal
// would end.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values)
    out += static_cast<char>(v);
  return out;
}

// Sends back every line it receives until the client closes.
void Echo(PeerConnection &c) {
  std::string line;
  // The line keeps its newline, so even a blank line is not empty; an empty result therefore means
  // that the client has closed.
  while (!(line = c.ReceiveUntil("\n")).empty())
    c.Send(line);
}

// A plug-in that passes bytes through unchanged and records its calls.
class RecordingSSL : public TCustomSSL {
public:
  // The log belongs to the test and is held by reference. It must outlive the plug-in, whose
  // destructor still writes to it.
  RecordingSSL(TTCPBlockSocket *owner, std::vector<std::string> &log)
      : TCustomSSL(owner), log_(log) {}
  ~RecordingSSL() override { log_.push_back("destroyed"); }
  bool ClientHandshake() override {
    log_.push_back("handshake");
    // FailSends is set only after StartTLS, so the handshake succeeds and the failure first
    // appears on a send.
    SSLEnabled = !FailSends;
    return SSLEnabled;
  }
  bool Shutdown() override {
    log_.push_back("shutdown");
    SSLEnabled = false;
    return true;
  }
  int SendData(const void *buffer, int length) override {
    // The failure convention is -1 with both error fields filled. The socket passes on the text
    // but reports 10091 in place of this 5.
    if (FailSends) {
      LastError = 5;
      LastErrorDesc = "plug-in failure";
      return -1;
    }
    // Writes straight to the handle: the owner's SendText leads back into this method once TLS is
    // on.
    return static_cast<int>(::send(OwnerSocket->Handle(), buffer, length, MSG_NOSIGNAL));
  }
  int RecvData(void *buffer, int length) override {
    return static_cast<int>(::recv(OwnerSocket->Handle(), buffer, length, 0));
  }
  // Nothing is buffered here, so all waiting bytes are still in the kernel's socket.
  int BytesPending() override { return 0; }
  bool FailSends = false;

private:
  std::vector<std::string> &log_;
};

TEST(TcpSocket, TheEmptyPluginSupportsNoTLS) {
  ScriptedPeer peer;
  peer.Serve([](PeerConnection &c) { c.ReceiveAll(); });
  TTCPBlockSocket socket(PluginClass<TSSLNone>());
  EXPECT_EQ(socket.SSL().LibVersion(), "Without SSL support");
  EXPECT_EQ(socket.SSL().LibName(), "ssl_none");
  socket.Connect("127.0.0.1", peer.PortText());
  ASSERT_EQ(socket.LastError(), 0);
  socket.StartTLS();
  EXPECT_EQ(socket.LastError(), 10091);
  EXPECT_EQ(socket.LastErrorDesc(), "SSL/TLS support is not compiled!");
  TCustomSSL &ssl = socket.SSL();
  EXPECT_EQ(ssl.SendData("x", 1), -1);
  EXPECT_EQ(ssl.RecvData(nullptr, 0), -1);
  EXPECT_EQ(ssl.BytesPending(), 0);
  EXPECT_FALSE(ssl.Shutdown());
  EXPECT_EQ(ssl.PeerSerialNumber(), -1);
  // OpenSSL uses 0 for a verified certificate, so a plug-in that checked nothing must answer with
  // something else.
  EXPECT_EQ(ssl.VerifyResult(), 1);
  EXPECT_EQ(ssl.PeerNameHash(), 0u);
  EXPECT_EQ(ssl.CipherName(), "");
  EXPECT_FALSE(ssl.MakeSelfSignedCertificate("x"));
  // Without a handler the answer is yes; a handler's answer, set on the next line, replaces it.
  EXPECT_TRUE(ssl.AskVerifyCert());
  ssl.OnVerifyCert = [](TCustomSSL *) { return false; };
  EXPECT_FALSE(ssl.AskVerifyCert());
  EXPECT_EQ(SSLTypeName(LT_TLSv1_2), "LT_TLSv1_2");
}

TEST(TcpSocket, AssignCopiesTheSettingsOnly) {
  TSSLNone from(nullptr), to(nullptr);
  from.Username = "u";
  from.Password = "p";
  from.VerifyCert = true;
  from.SSLType = LT_TLSv1_2;
  from.KeyPassword.Set("k");
  from.Ciphers = "c";
  from.CertificateFile = "cf";
  from.PrivateKeyFile = "kf";
  from.CertCAFile = "caf";
  from.CertCA = "ca";
  from.TrustCertificate = "t";
  from.TrustCertificateFile = "tf";
  from.Certificate = "cert";
  from.PrivateKey.Set("key");
  from.PFX.Set("pfx");
  from.PFXfile = "pfxf";
  from.CertComplianceLevel = 3;
  from.SNIHost = "sni";
  from.SSHChannelType = "ssh";
  from.SSHChannelArg1 = "a1";
  from.SSHChannelArg2 = "a2";
  from.OnVerifyCert = [](TCustomSSL *) { return false; };
  // These two are state, not settings. They are given values that differ from the defaults so that
  // copying them by mistake would show.
  from.SSLEnabled = true;
  from.LastError = 7;
  to.Assign(from);
  // Each setting holds its own short text, so a field that was skipped or swapped changes the
  // joined result.
  EXPECT_EQ(to.Username + to.Password + to.KeyPassword.Bytes() + to.Ciphers + to.CertificateFile +
                to.PrivateKeyFile + to.CertCAFile + to.CertCA + to.TrustCertificate +
                to.TrustCertificateFile + to.Certificate + to.PrivateKey.Bytes() + to.PFX.Bytes() +
                to.PFXfile + to.SNIHost,
            "upkccfkfcafcattfcertkeypfxpfxfsni");
  EXPECT_TRUE(to.VerifyCert);
  EXPECT_EQ(to.SSLType, LT_TLSv1_2);
  EXPECT_EQ(to.CertComplianceLevel, 3);
  // The SSH channel fields and the verify handler, although set on the source, are not carried
  // over.
  EXPECT_EQ(to.SSHChannelType + to.SSHChannelArg1 + to.SSHChannelArg2, "");
  EXPECT_FALSE(to.OnVerifyCert);
  EXPECT_FALSE(to.SSLEnabled);
  EXPECT_EQ(to.LastError, 0);
}

TEST(TcpSocket, NetClientDefaults) {
  TNetClient client;
  EXPECT_EQ(client.TargetHost, "127.0.0.1");
  EXPECT_EQ(client.TargetPort, "0");
  EXPECT_EQ(client.IPInterface, "0.0.0.0");
  EXPECT_EQ(client.Timeout, 5000);
}

TEST(TcpSocket, DestroyingAConnectedSocketEndsTLSBeforeThePluginGoes) {
  ScriptedPeer peer;
  peer.Serve([](PeerConnection &c) { Echo(c); });
  std::vector<std::string> log;
  {
    // The inner block destroys the socket while the log is still alive to be compared.
    TTCPBlockSocket socket(
        [&](TTCPBlockSocket *owner) { return std::make_unique<RecordingSSL>(owner, log); });
    socket.Connect("127.0.0.1", peer.PortText());
    socket.StartTLS();
    ASSERT_EQ(socket.LastError(), 0);
    socket.SendText("through the plug-in\n");
    EXPECT_EQ(socket.RecvUntil(5000, "\n"), "through the plug-in");
  }
  // The shutdown has to come while the plug-in still exists, even though the test never closes the
  // socket itself.
  EXPECT_EQ(log, (std::vector<std::string>{"handshake", "shutdown", "destroyed"}));
}

TEST(TcpSocket, APluginFailureIsReportedAs10091WithThePluginsText) {
  ScriptedPeer peer;
  peer.Serve([](PeerConnection &c) { c.ReceiveAll(); });
  std::vector<std::string> log;
  TTCPBlockSocket socket(
      [&](TTCPBlockSocket *owner) { return std::make_unique<RecordingSSL>(owner, log); });
  socket.Connect("127.0.0.1", peer.PortText());
  socket.StartTLS();
  auto &ssl = static_cast<RecordingSSL &>(socket.SSL());
  ssl.FailSends = true;
  socket.SendText("x");
  EXPECT_EQ(socket.LastError(), 10091);
  EXPECT_EQ(socket.LastErrorDesc(), "plug-in failure");
}

TEST(Socks5, GreetingRequestAndReplyByteForByte) {
  ScriptedPeer proxy;
  std::string greeting, request;
  proxy.Serve([&](PeerConnection &c) {
    greeting = c.Receive(3);
    c.Send(Bytes({5, 0}));
    // Four header bytes, one for the name's length, nine for "host.test" and two for the port.
    request = c.Receive(4 + 1 + 9 + 2);
    c.Send(Bytes({5, 0, 0, 1, 10, 1, 2, 3, 0x1F, 0x90}));
    Echo(c);
  });
  TTCPBlockSocket socket;
  socket.SocksIP = "127.0.0.1";
  socket.SocksPort = proxy.PortText();
  int afterConnect = 0;
  socket.OnAfterConnect = [&](TTCPBlockSocket *) { ++afterConnect; };
  socket.Connect("host.test", "443");
  ASSERT_EQ(socket.LastError(), 0) << socket.LastErrorDesc();
  EXPECT_EQ(greeting, Bytes({5, 1, 0}));
  // The name goes to the proxy unresolved, as type 3 with its length 9. The port is sent high byte
  // first: 1 * 256 + 0xBB = 443.
  EXPECT_EQ(request, Bytes({5, 1, 0, 3, 9}) + "host.test" + Bytes({1, 0xBB}));
  EXPECT_TRUE(socket.UsingSocks());
  EXPECT_EQ(socket.SocksReplyCode(), 0);
  // Through a proxy the local address is the one the proxy reported, and the remote one is the
  // target as it was asked for, not the proxy's own.
  EXPECT_EQ(socket.GetLocalAddress(), "10.1.2.3");
  EXPECT_EQ(socket.GetLocalPortNumber(), 8080);
  EXPECT_EQ(socket.GetRemoteAddress(), "host.test");
  EXPECT_EQ(socket.GetRemotePortNumber(), 443);
  // The event runs once for the whole connection, not also for the TCP connection to the proxy.
  EXPECT_EQ(afterConnect, 1);
  socket.SendText("hi\n");
  EXPECT_EQ(socket.RecvUntil(5000, "\n"), "hi");
}

TEST(Socks5, UserAndPasswordAndARefusedAuthentication) {
  for (bool accept : {true, false}) {
    ScriptedPeer proxy;
    std::string greeting, credentials;
    proxy.Serve([&](PeerConnection &c) {
      greeting = c.Receive(4);
      // Picks method 2, user name and password, from the two offered.
      c.Send(Bytes({5, 2}));
      // Version, length 4, "user", length 5 and "senha" make twelve bytes.
      credentials = c.Receive(1 + 1 + 4 + 1 + 5);
      c.Send(Bytes({1, accept ? 0 : 1}));
      if (accept) {
        // A numeric IPv4 target takes ten bytes: four of header, four of address and two of port.
        c.Receive(10);
        c.Send(Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 80}));
      }
      c.ReceiveAll();
    });
    TTCPBlockSocket socket;
    socket.SocksIP = "127.0.0.1";
    socket.SocksPort = proxy.PortText();
    socket.SocksUsername = "user";
    socket.SocksPassword = "senha";
    int afterConnect = 0;
    socket.OnAfterConnect = [&](TTCPBlockSocket *) { ++afterConnect; };
    socket.Connect("10.0.0.1", "80");
    EXPECT_EQ(greeting, Bytes({5, 2, 2, 0}));
    EXPECT_EQ(credentials, Bytes({1, 4}) + "user" + Bytes({5}) + "senha");
    EXPECT_EQ(socket.LastError(), accept ? 0 : 10091);
    // A refused login must not announce a connection, although TCP to the proxy was open.
    EXPECT_EQ(afterConnect, accept ? 1 : 0);
    socket.CloseSocket();
  }
}

TEST(Socks5, ALengthAboveOneByteIsRefusedBeforeAnythingIsSent) {
  ScriptedPeer proxy;
  // Starts with a marker, so that an empty text at the end proves the peer ran and received
  // nothing.
  std::string received = "unset";
  proxy.Serve([&](PeerConnection &c) { received = c.ReceiveAll(); });
  {
    // Leaving the block closes the socket, which lets ReceiveAll return; only then can Join
    // finish.
    TTCPBlockSocket socket;
    socket.SocksIP = "127.0.0.1";
    socket.SocksPort = proxy.PortText();
    // SOCKS5 stores this length in one byte, whose limit is 255; 256 would be sent as 0.
    socket.SocksUsername = std::string(256, 'u');
    socket.Connect("10.0.0.1", "80");
    EXPECT_EQ(socket.LastError(), 10091);
  }
  proxy.Join();
  EXPECT_EQ(received, "");
}

TEST(Socks5, DecodingReplies) {
  TSocksBlockSocket socket;
  socket.SocksDecode(Bytes({5, 0, 0, 1, 1, 2, 3, 4, 0, 25}));
  EXPECT_EQ(socket.SocksReplyIP(), "1.2.3.4");
  EXPECT_EQ(socket.SocksReplyPort(), "25");
  socket.SocksDecode(Bytes({5, 0, 0, 1, 9, 9})); // too short for its type
  // A reply too short for its address type changes nothing, so the values of the previous one
  // remain.
  EXPECT_EQ(socket.SocksReplyIP(), "1.2.3.4");
  // Type 3 carries a length byte before the name, and the port follows the name: 1 and 0 give 256.
  socket.SocksDecode(Bytes({5, 0, 0, 3, 4}) + "name" + Bytes({1, 0}));
  EXPECT_EQ(socket.SocksReplyIP(), "name");
  EXPECT_EQ(socket.SocksReplyPort(), "256");
  // Type 4 has sixteen address bytes, here fifteen zeros and a 1, or "::1", followed by port 80.
  socket.SocksDecode(Bytes({5, 0, 0, 4}) + std::string(15, '\0') + Bytes({1, 0, 80}));
  EXPECT_EQ(socket.SocksReplyIP(), "::1");
  EXPECT_EQ(socket.SocksReplyPort(), "80");
  socket.SocksType = ST_Socks4;
  // SOCKS4 puts the port before the address, so the type must be set before decoding. The code 90
  // means granted.
  socket.SocksDecode(Bytes({0, 90, 0x1F, 0x90, 192, 168, 0, 1}));
  EXPECT_EQ(socket.SocksReplyIP(), "192.168.0.1");
  EXPECT_EQ(socket.SocksReplyPort(), "8080");
}

TEST(Socks4, HostNamesTakeThe4aFormUnlessResolvedLocally) {
  for (bool resolver : {true, false}) {
    ScriptedPeer proxy;
    std::string request;
    proxy.Serve([&](PeerConnection &c) {
      // The two forms end differently: 4a closes with the host name and a zero byte, the plain
      // form with the user id and a zero byte. Waiting for the wrong one would stall the exchange.
      request = c.ReceiveUntil(resolver ? std::string("localhost") + '\0' : std::string("id") + '\0');
      c.Send(Bytes({0, 90, 0, 80, 127, 0, 0, 1}));
      c.ReceiveAll();
    });
    TTCPBlockSocket socket;
    socket.SocksIP = "127.0.0.1";
    socket.SocksPort = proxy.PortText();
    socket.SocksType = ST_Socks4;
    socket.SocksUsername = "id";
    socket.SocksResolver = resolver;
    socket.Connect("localhost", "80");
    EXPECT_EQ(socket.LastError(), 0);
    EXPECT_EQ(socket.SocksReplyCode(), 90);
    if (resolver)
      EXPECT_EQ(request, Bytes({4, 1, 0, 80, 0, 0, 0, 1}) + "id" + Bytes({0}) + "localhost" +
                             Bytes({0}));
    else
      EXPECT_EQ(request, Bytes({4, 1, 0, 80, 127, 0, 0, 1}) + "id" + Bytes({0}));
    socket.CloseSocket();
  }
}

TEST(Socks5, BindWithItsSecondReply) {
  ScriptedPeer proxy;
  Gate accepted;
  std::string request;
  proxy.Serve([&](PeerConnection &c) {
    c.Receive(3);
    c.Send(Bytes({5, 0}));
    request = c.Receive(10);
    // The first reply names the port the proxy listens on, 0x3039 = 12345. The second, below,
    // names the peer that connected, with port 0x04D2 = 1234.
    c.Send(Bytes({5, 0, 0, 1, 0, 0, 0, 0, 0x30, 0x39}));
    // Holds back the second reply until the test has checked the bound address, so Accept must
    // really wait for it.
    accepted.Wait();
    c.Send(Bytes({5, 0, 0, 1, 10, 9, 8, 7, 0x04, 0xD2}));
    c.ReceiveAll();
  });
  TTCPBlockSocket socket;
  socket.SocksIP = "127.0.0.1";
  socket.SocksPort = proxy.PortText();
  socket.BindAddress("127.0.0.1", "0");
  socket.Listen();
  ASSERT_EQ(socket.LastError(), 0);
  // Command 2 asks for a bind; the 1 at the end is the IPv4 address type.
  EXPECT_EQ(request.substr(0, 4), Bytes({5, 2, 0, 1}));
  EXPECT_EQ(socket.SocksBoundIP(), "127.0.0.1"); // "0.0.0.0": the proxy's own address
  EXPECT_EQ(socket.SocksBoundPort(), "12345");
  accepted.Open();
  // A SOCKS bind carries the accepted connection on the control socket itself, so Accept returns
  // the same handle and opens no new one.
  EXPECT_EQ(socket.Accept(), socket.Handle());
  EXPECT_EQ(socket.LastError(), 0);
  EXPECT_EQ(socket.SocksPeerIP(), "10.9.8.7");
  EXPECT_EQ(socket.SocksPeerPort(), "1234");
}

TEST(HttpTunnel, TheConnectRequestAndTheProxysAnswer) {
  for (const char *status : {"HTTP/1.0 200 Connection established", "HTTP/1.1 407 Proxy Auth"}) {
    ScriptedPeer proxy;
    std::string head;
    proxy.Serve([&](PeerConnection &c) {
      head = c.ReceiveUntil("\r\n\r\n");
      // The extra header must be consumed along with the status line, or it would be read later as
      // the first echoed data.
      c.Send(std::string(status) + "\r\nX-Other: 1\r\n\r\n");
      Echo(c);
    });
    TTCPBlockSocket socket;
    socket.HTTPTunnelIP = "127.0.0.1";
    socket.HTTPTunnelPort = proxy.PortText();
    socket.HTTPTunnelUser = "u";
    socket.HTTPTunnelPass = "p";
    socket.Connect("::1", "https");
    // The IPv6 address gets brackets to keep its colons apart from the port, "https" is resolved
    // to 443, and dTpw is "u:p" in Base64.
    EXPECT_EQ(head, "CONNECT [::1]:443 HTTP/1.0\r\nProxy-Authorization: Basic dTpw\r\n\r\n");
    // "HTTP/1.x " takes nine characters, so index 9 is the first digit of the status code.
    const bool open = status[9] == '2';
    EXPECT_EQ(socket.TunnelOpen(), open);
    // A proxy that refuses is reported as 10061, the code for a refused connection.
    EXPECT_EQ(socket.LastError(), open ? 0 : 10061);
    EXPECT_EQ(socket.TunnelTargetIP(), "[::1]");
    EXPECT_EQ(socket.TunnelTargetPort(), "443");
    if (open) {
      EXPECT_EQ(socket.GetRemoteAddress(), "[::1]");
      EXPECT_EQ(socket.GetRemotePortNumber(), 443);
      socket.SendText("both ways\n");
      EXPECT_EQ(socket.RecvUntil(5000, "\n"), "both ways");
    }
    socket.CloseSocket();
  }
}

// --- real proxies on loopback, each configured in the test's own folder ---

class RealProxyTest : public ::testing::Test {
protected:
  void SetUp() override {
    echo_.Serve(Echo, 4);
    proxyPort_ = testing::FreeLoopbackPort();
  }
  std::string Roundtrip(TTCPBlockSocket &socket) {
    // The proxy settings have to be in place before this call. The target is the echo server, and
    // the result is the echoed line or "error N".
    socket.Connect("127.0.0.1", echo_.PortText());
    if (socket.LastError() != 0)
      return "error " + std::to_string(socket.LastError());
    socket.SendText("through the proxy\n");
    return socket.RecvUntil(10000, "\n");
  }
  TempFolder folder_;
  ScriptedPeer echo_;
  int proxyPort_ = 0;
};

TEST_F(RealProxyTest, MicrosocksWithAndWithoutAPassword) {
  {
    // The inner block stops this proxy before the one that asks for a password starts.
    ChildProcess proxy({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(proxyPort_)},
                       folder_.File("microsocks.log"));
    ASSERT_TRUE(proxy.WaitForTcpPort(proxyPort_));
    TTCPBlockSocket socket;
    socket.SocksIP = "127.0.0.1";
    socket.SocksPort = std::to_string(proxyPort_);
    EXPECT_EQ(Roundtrip(socket), "through the proxy");
  }
  // A new port keeps the wait below from being satisfied by the first proxy.
  proxyPort_ = testing::FreeLoopbackPort();
  ChildProcess proxy({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(proxyPort_), "-u",
                      "vekt", "-P", "segredo"},
                     folder_.File("microsocks-auth.log"));
  ASSERT_TRUE(proxy.WaitForTcpPort(proxyPort_));
  for (const char *password : {"segredo", "errada"}) {
    TTCPBlockSocket socket;
    socket.SocksIP = "127.0.0.1";
    socket.SocksPort = std::to_string(proxyPort_);
    socket.SocksUsername = "vekt";
    socket.SocksPassword = password;
    EXPECT_EQ(Roundtrip(socket),
              std::string(password) == "segredo" ? "through the proxy" : "error 10091");
  }
}

TEST_F(RealProxyTest, DanteForSocks4) {
  // Both method settings are "none" because this test sends no credentials, and the rules admit
  // only loopback clients.
  WriteBytes(folder_.File("danted.conf"),
             "logoutput: " + folder_.File("danted.log") + "\ninternal: 127.0.0.1 port = " +
                 std::to_string(proxyPort_) +
                 "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                 "user.unprivileged: nobody\n"
                 "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                 "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 protocol: tcp }\n");
  ChildProcess proxy({"danted", "-f", folder_.File("danted.conf"), "-N", "1"},
                     folder_.File("danted.out"));
  ASSERT_TRUE(proxy.WaitForTcpPort(proxyPort_));
  TTCPBlockSocket socket;
  socket.SocksIP = "127.0.0.1";
  socket.SocksPort = std::to_string(proxyPort_);
  socket.SocksType = ST_Socks4;
  EXPECT_EQ(Roundtrip(socket), "through the proxy");
  // A real server grants the request with the same code 90 that the scripted replies use.
  EXPECT_EQ(socket.SocksReplyCode(), 90);
}

TEST_F(RealProxyTest, TinyproxyTunnelWithBasicAuthentication) {
  // No ConnectPort line: any port may be tunnelled.
  WriteBytes(folder_.File("tinyproxy.conf"), "Port " + std::to_string(proxyPort_) +
                                                 "\nListen 127.0.0.1\nTimeout 30\n"
                                                 "BasicAuth vekt segredo\nAllow 127.0.0.1\n"
                                                 "MaxClients 10\n");
  // The -d option keeps tinyproxy in the foreground, so ChildProcess holds the server itself and
  // not a parent that exits at once.
  ChildProcess proxy({"tinyproxy", "-d", "-c", folder_.File("tinyproxy.conf")},
                     folder_.File("tinyproxy.log"));
  ASSERT_TRUE(proxy.WaitForTcpPort(proxyPort_));
  for (const char *password : {"segredo", "errada"}) {
    TTCPBlockSocket socket;
    socket.HTTPTunnelIP = "127.0.0.1";
    socket.HTTPTunnelPort = std::to_string(proxyPort_);
    socket.HTTPTunnelUser = "vekt";
    socket.HTTPTunnelPass = password;
    // A wrong password ends in 10061, as with the scripted 407 answer, while a failed SOCKS login
    // gives 10091.
    EXPECT_EQ(Roundtrip(socket),
              std::string(password) == "segredo" ? "through the proxy" : "error 10061");
  }
}
} // namespace
} // namespace vekt::net
