/*
 * Drives the OpenSSL plug-in through real handshakes and through direct calls on its class. As a
 * client it meets an openssl s_server process, a Python server, silent peers and a relay that cuts
 * records; as a server it runs on a thread or faces openssl s_client. Connected joins the TCP
 * connection and StartTLS into one text that is empty on success, so a failed assertion shows
 * which step broke. The tests that swap the OpenSSL files share one binding per process and must
 * release it before and after.
 */
#include <gtest/gtest.h>

#include "net/ssl_openssl.h"

#include "net/ssl_lib.h"
#include "net/tests/peer.h"
#include "net/tests/tls_fixtures.h"
#include "net/utilities.h"
#include "platform/runtime/files.h"
#include "platform/runtime/stream.h"
#include "platform/testing/misbehaving_server.h"
#include "platform/testing/test_support.h"

#include <atomic>
#include <ctime>
#include <dlfcn.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

namespace vekt::net {
namespace {
using testing::ChildProcess;
using testing::Fixtures;
using testing::Gate;
using testing::PeerConnection;
using testing::RunTool;
using testing::ScriptedPeer;
using vekt::testing::ReadBytes;
using vekt::testing::ShellQuote;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

std::string Fixture(const std::string &name) { return Fixtures().File(name); }

// openssl s_server on a free port, echoing each line reversed (-rev).
class SServer {
public:
  explicit SServer(std::vector<std::string> options) : port_(testing::FreeLoopbackPort()) {
    std::vector<std::string> argv = {"openssl", "s_server", "-accept",
                                     "127.0.0.1:" + std::to_string(port_), "-cert",
                                     Fixture("server.pem"), "-key", Fixture("server.key"), "-rev"};
    argv.insert(argv.end(), options.begin(), options.end());
    process_ = std::make_unique<ChildProcess>(argv, log());
    // The constructor waits for the port, so tests assert Ready() before they connect and a server
    // that did not start is not taken for a TLS failure.
    ready_ = process_->WaitForTcpPort(port_);
  }
  bool Ready() const { return ready_; }
  std::string Port() const { return std::to_string(port_); }
  std::string Log() const { return ReadBytes(log()); }

private:
  std::string log() const { return folder_.File("s_server.log"); }
  // Declared before process_, so it is destroyed after it: the log's folder outlives the process
  // writing there.
  TempFolder folder_;
  int port_;
  std::unique_ptr<ChildProcess> process_;
  bool ready_ = false;
};

// One TLS connection served by our own plug-in on a thread: the test's
// script runs on the accepted, handshaken socket.
class OwnTlsServer {
public:
  using Script = std::function<void(TTCPBlockSocket &)>;
  explicit OwnTlsServer(Script script, bool withCertificate = true) {
    // The socket listens before the thread starts, so Port() is valid at once and a client may
    // connect before the thread reaches Accept.
    listener_.BindAddress("127.0.0.1", "0");
    listener_.Listen();
    thread_ = std::thread([this, script, withCertificate] {
      const int handle = listener_.Accept();
      // The listener has the empty plug-in because it only accepts TCP; TLS belongs to this second
      // socket, which takes over the accepted handle.
      TTCPBlockSocket connection(PluginClass<TSSLOpenSSL>());
      connection.AdoptHandle(handle);
      if (withCertificate) {
        connection.SSL().CertificateFile = Fixture("server.pem");
        connection.SSL().PrivateKeyFile = Fixture("server.key");
      }
      handshake_ = connection.SSL().ServerHandshake();
      // After a failed handshake the script is skipped, so scripts may assume a working TLS
      // connection.
      if (handshake_)
        script(connection);
      connection.CloseSocket();
    });
  }
  // Destroying a joinable std::thread ends the program, and the thread still uses listener_ and
  // handshake_, so it has to finish first.
  ~OwnTlsServer() { Join(); }
  void Join() {
    // The check lets a test call Join itself before the destructor calls it again.
    if (thread_.joinable())
      thread_.join();
  }
  std::string Port() { return std::to_string(listener_.GetLocalPortNumber()); }
  bool Handshook() const { return handshake_; }

private:
  TTCPBlockSocket listener_{PluginClass<TSSLNone>()};
  std::thread thread_;
  // Written by the server thread and read by the test, hence atomic. It is constructed after
  // thread_, which works because the thread starts in the constructor's body, when all members
  // exist.
  std::atomic<bool> handshake_{false};
};

// Every test that changes the libraries found leaves the binding released.
class ReleasedBinding : public ::testing::Test {
protected:
  // A binding left by an earlier test would hide the file pairs a test sets. TearDown runs after
  // the test's local OpenSSLFilePairsScope is gone, so the next binding does not start from the
  // library bound under it.
  void SetUp() override { SslLibUnload(); }
  void TearDown() override { SslLibUnload(); }
};

// Returns "connect N" or "tls N text" for the step that failed, and an empty text on success.
// StartTLS is not tried on a socket that failed to connect. Tests that know only the code compare
// the first ten characters, the length of "tls 10091 ".
std::string Connected(TTCPBlockSocket &socket, const std::string &port) {
  socket.Connect("127.0.0.1", port);
  if (socket.LastError() != 0)
    return "connect " + std::to_string(socket.LastError());
  socket.StartTLS();
  if (socket.LastError() != 0)
    return "tls " + std::to_string(socket.LastError()) + " " + socket.LastErrorDesc();
  return "";
}

// Through s_server -rev: a line goes out and comes back reversed.
std::string Reversed(TTCPBlockSocket &socket, const std::string &line) {
  // The newline ends the line for the server and RecvUntil leaves it out of its result, so "abc"
  // comes back as "cba".
  socket.SendText(line + "\n");
  return socket.RecvUntil(10000, "\n");
}

TEST(SSLOpenSSL, IsTheDefaultPluginOfEverySocket) {
  TTCPBlockSocket socket;
  // The cast succeeds only if the object really is a TSSLOpenSSL, which the static_cast further
  // down relies on.
  EXPECT_NE(dynamic_cast<TSSLOpenSSL *>(&socket.SSL()), nullptr);
  EXPECT_EQ(socket.SSL().LibName(), "ssl_openssl");
  // rfind with position 0 looks only at the start, so this is a prefix test that allows any 3.x
  // library.
  EXPECT_EQ(socket.SSL().LibVersion().rfind("OpenSSL 3.", 0), 0u) << socket.SSL().LibVersion();
  EXPECT_EQ(socket.SSL().Ciphers, "DEFAULT");
  // Without a connection every fact is empty.
  TSSLOpenSSL &ssl = static_cast<TSSLOpenSSL &>(socket.SSL());
  // The joined text is empty only if each part is, so one comparison covers all seven facts.
  EXPECT_EQ(ssl.PeerSubject() + ssl.PeerIssuer() + ssl.PeerCommonName() + ssl.PeerFingerprint() +
                ssl.CertificateInfo() + ssl.CipherName() + ssl.ProtocolVersionText(),
            "");
  EXPECT_EQ(ssl.PeerSerialNumber(), -1);
  EXPECT_EQ(ssl.VerifyResult(), 1);
  EXPECT_EQ(ssl.CipherBits() + ssl.CipherAlgBits() + ssl.BytesPending(), 0);
  EXPECT_FALSE(ssl.ClientHandshake()); // no handle
}

TEST(SSLOpenSSL, TheVersionIsPinnedBothWaysOnTheFlexibleMethod) {
  struct Case {
    TSSLType type;
    long version;
  };
  // A pinned type must give the same number as minimum and maximum: LT_TLSv1_2 reads 0x0303 twice,
  // so TLS 1.3 cannot be negotiated. Zero means OpenSSL sets no bound on that side; LT_SSLv3 gets
  // the same open range as LT_all.
  for (const Case &c : {Case{LT_TLSv1, 0x0301}, Case{LT_TLSv1_1, 0x0302}, Case{LT_TLSv1_2, 0x0303},
                        Case{LT_TLSv1_3, 0x0304}, Case{LT_all, 0}, Case{LT_SSLv3, 0}}) {
    TSSLOpenSSL ssl(nullptr);
    ssl.SSLType = c.type;
    ASSERT_TRUE(ssl.Init(false)) << ssl.LastErrorDesc;
    // OpenSSL offers the version getters as macros over SSL_CTX_ctrl, not as functions, so the
    // test calls the control itself.
    EXPECT_EQ(ssl_lib::SSL_CTX_ctrl(ssl.Context(), SSL_CTRL_GET_MIN_PROTO_VERSION, 0, nullptr),
              c.version)
        << SSLTypeName(c.type);
    EXPECT_EQ(ssl_lib::SSL_CTX_ctrl(ssl.Context(), SSL_CTRL_GET_MAX_PROTO_VERSION, 0, nullptr),
              c.version);
    EXPECT_NE(ssl.Connection(), nullptr);
    EXPECT_TRUE(ssl.DeInit());
    // DeInit must clear the pointer as well as free the context, or a later use would reach freed
    // memory.
    EXPECT_EQ(ssl.Context(), nullptr);
  }
}

TEST(SSLOpenSSL, ThePasswordCallbackCutsToTheBuffer) {
  // No owner socket is needed, since the callback reads only the settings of the object passed as
  // user data.
  TSSLOpenSSL ssl(nullptr);
  ssl.KeyPassword.Set("segredo");
  char buffer[8] = "xxxxxxx";
  // The size counts the terminator: 5 leaves room for "segr" and a zero byte, and the result is
  // the length without that byte.
  EXPECT_EQ(TSSLOpenSSL::PasswordCallback(buffer, 5, 0, &ssl), 4);
  // Six bytes are compared to show that the one after the terminator is still 'x', so nothing is
  // written beyond the size given.
  EXPECT_EQ(std::string(buffer, 6), std::string("segr\0x", 6));
  // "segredo" has seven characters and fits exactly in eight bytes. The third argument is now 1
  // and changes nothing.
  EXPECT_EQ(TSSLOpenSSL::PasswordCallback(buffer, 8, 1, &ssl), 7);
  EXPECT_STREQ(buffer, "segredo");
  // Without user data the callback returns 0 and still terminates the buffer, so the old password
  // does not stay in it.
  EXPECT_EQ(TSSLOpenSSL::PasswordCallback(buffer, 8, 0, nullptr), 0);
  EXPECT_STREQ(buffer, "");
}

TEST(SSLOpenSSL, CommonNameOfAOneLineSubject) {
  // The name runs from "CN=" to the next slash and loses its outer blanks. The next case keeps the
  // inner blank and the colon, and a subject without CN gives an empty text.
  EXPECT_EQ(TSSLOpenSSL::CommonNameOf("/C=BR/CN=Nome /O=X"), "Nome");
  EXPECT_EQ(TSSLOpenSSL::CommonNameOf("/C=BR/CN= Empresa Teste:123"), "Empresa Teste:123");
  EXPECT_EQ(TSSLOpenSSL::CommonNameOf("/C=BR/O=Sem Nome"), "");
}

TEST_F(ReleasedBinding, WithoutOpenSSLTheSocketReports10091) {
  OpenSSLFilePairsScope none(std::vector<OpenSSLFilePair>{{"/nonexistent/libcrypto.so", "/nonexistent/libssl.so"}});
  ScriptedPeer peer;
  // The peer accepts and reads, so the TCP step succeeds and the error can come only from loading
  // the library.
  peer.Serve([](PeerConnection &c) { c.ReceiveAll(); });
  TTCPBlockSocket socket;
  EXPECT_EQ(Connected(socket, peer.PortText()), "tls 10091 Error loading OpenSSL lib");
  // The plug-in keeps its own code, -1, apart from the socket's 10091.
  EXPECT_EQ(socket.SSL().LastError, -1);
}

TEST_F(ReleasedBinding, AnOlderLibraryGivesNoContextForTLS13) {
  OpenSSLFilePairsScope fake(std::vector<OpenSSLFilePair>{{VEKT_FAKE_CRYPTO_102, VEKT_FAKE_SSL_102}});
  ScriptedPeer peer;
  peer.Serve([](PeerConnection &c) { c.ReceiveAll(); });
  TTCPBlockSocket socket;
  socket.Connect("127.0.0.1", peer.PortText());
  auto &ssl = static_cast<TSSLOpenSSL &>(socket.SSL());
  ssl.SSLType = LT_TLSv1_3;
  // With no way to offer TLS 1.3 the handshake fails; it does not fall back to a lower version
  // than the one asked for.
  EXPECT_FALSE(ssl.ClientHandshake());
  EXPECT_EQ(ssl.Context(), nullptr);
  EXPECT_FALSE(ssl.SSLEnabled);
}

template <typename Fn> Fn *FakeEntry(const char *name) {
  // RTLD_NOLOAD finds the library only if it is already loaded, so the entries belong to the very
  // copy the binding uses, with its counters. A call before the binding exists gives null.
  void *handle = ::dlopen(VEKT_FAKE_SSL_102, RTLD_NOW | RTLD_NOLOAD);
  void *entry = handle ? ::dlsym(handle, name) : nullptr;
  // Even with RTLD_NOLOAD a successful dlopen adds a reference, which has to be given back.
  if (handle)
    ::dlclose(handle); // still held by the binding
  return reinterpret_cast<Fn *>(entry);
}

TEST_F(ReleasedBinding, AnOlderLibraryGetsTheMethodOfItsTypeAndNoPinning) {
  OpenSSLFilePairsScope fake(std::vector<OpenSSLFilePair>{{VEKT_FAKE_CRYPTO_102, VEKT_FAKE_SSL_102}});
  // Binding comes first because FakeEntry does not load the library itself.
  ASSERT_TRUE(SslLibEnsureBound());
  auto lastMethod = FakeEntry<const void *()>("fake_last_method");
  auto controls = FakeEntry<int()>("fake_control_count");
  auto reset = FakeEntry<void()>("fake_reset");
  ASSERT_TRUE(lastMethod && controls && reset);
  struct Case {
    TSSLType type;
    uintptr_t method; // 0: no context asked for
  };
  for (const Case &c : {Case{LT_all, 0x1023}, Case{LT_SSLv2, 0x1002}, Case{LT_SSLv3, 0x1003},
                        Case{LT_TLSv1, 0x1010}, Case{LT_TLSv1_1, 0x1011}, Case{LT_TLSv1_2, 0x1012},
                        Case{LT_TLSv1_3, 0}, Case{LT_SSHv2, 0}}) {
    // Clears what the previous round recorded. Without it the 0 expected for LT_TLSv1_3 would read
    // 0x1012, left by LT_TLSv1_2.
    reset();
    TSSLOpenSSL ssl(nullptr);
    ssl.SSLType = c.type;
    EXPECT_FALSE(ssl.Init(false)); // the fake has no SSL_new
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lastMethod()), c.method) << SSLTypeName(c.type);
    // No control call may be made: with this library the method alone fixes the version.
    EXPECT_EQ(controls(), 0) << SSLTypeName(c.type);
  }
}

TEST(SSLOpenSSL, ClientAgainstSServerPinnedAndOpen) {
  struct Case {
    const char *server;
    TSSLType type;
    const char *outcome; // the protocol, or empty for a refused handshake
  };
  // The second row is the refusal: a client pinned to 1.2 meets a server that speaks only 1.3. The
  // open type follows the server in both directions.
  for (const Case &c : {Case{"-tls1_2", LT_TLSv1_2, "TLSv1.2"}, Case{"-tls1_3", LT_TLSv1_2, ""},
                        Case{"-tls1_3", LT_all, "TLSv1.3"}, Case{"-tls1_2", LT_all, "TLSv1.2"}}) {
    SServer server({c.server});
    ASSERT_TRUE(server.Ready());
    TTCPBlockSocket socket;
    socket.SSL().SSLType = c.type;
    const std::string result = Connected(socket, server.Port());
    if (*c.outcome == '\0') {
      EXPECT_EQ(result.substr(0, 10), "tls 10091 ") << c.server;
      EXPECT_NE(socket.LastErrorDesc().find("protocol version"), std::string::npos)
          << socket.LastErrorDesc();
      // A refused handshake leaves no session, so the checks below do not apply.
      continue;
    }
    ASSERT_EQ(result, "") << c.server;
    EXPECT_EQ(socket.SSL().ProtocolVersionText(), c.outcome);
    EXPECT_EQ(Reversed(socket, "abc"), "cba");
    EXPECT_NE(socket.SSL().CipherName(), "");
    EXPECT_GE(socket.SSL().CipherBits(), 128);
    // OpenSSL counts the secret bits apart from the bits the algorithm works with, and the secret
    // part cannot be the larger.
    EXPECT_GE(socket.SSL().CipherAlgBits(), socket.SSL().CipherBits());
  }
}

TEST(SSLOpenSSL, PeerFactsMatchTheOpensslTool) {
  SServer server({"-tls1_2"});
  ASSERT_TRUE(server.Ready());
  TTCPBlockSocket socket;
  ASSERT_EQ(Connected(socket, server.Port()), "");
  TCustomSSL &ssl = socket.SSL();
  EXPECT_EQ(ssl.PeerSubject(), "/C=BR/O=Vekt Teste/CN=localhost");
  EXPECT_EQ(ssl.PeerIssuer(), "/C=BR/O=Vekt Teste/CN=Vekt Teste CA");
  EXPECT_EQ(ssl.PeerCommonName(), "localhost");
  EXPECT_EQ(ssl.PeerNameHash(), 0u); // a macro only on OpenSSL 3
  const std::string pem = ShellQuote(Fixture("server.pem"));
  // The tool prints a label, "=", and pairs split by colons. Cutting after "=" and dropping colons
  // and the newline turns "...=AB:CD" into "ABCD", the form BinaryToHexText is expected to give.
  std::string fingerprint = RunTool("openssl x509 -noout -fingerprint -sha1 -in " + pem);
  fingerprint = ReplaceAll(TextAfterDelimiter(fingerprint, "="), ":", "");
  fingerprint = ReplaceAll(fingerprint, "\n", "");
  EXPECT_EQ(BinaryToHexText(ssl.PeerFingerprint()), fingerprint);
  // The text still ends with a newline, so nine characters mean eight hex digits, or 32 bits.
  // Longer serials are not converted, and stoll stops at the newline.
  const std::string serial = TextAfterDelimiter(RunTool("openssl x509 -noout -serial -in " + pem), "=");
  // A serial wider than 32 bits reads as -1, as OpenSSL answers.
  const int64_t expected = serial.size() <= 9 ? std::stoll(serial, nullptr, 16) : -1;
  EXPECT_EQ(ssl.PeerSerialNumber(), expected);
  const std::string info = ssl.CertificateInfo();
  EXPECT_NE(info.find("Subject: C=BR, O=Vekt Teste, CN=localhost\r\n"), std::string::npos)
      << info;
  // With the CRLF pairs removed, a line feed still found would be a bare one, so this proves that
  // every line ends in CRLF.
  EXPECT_EQ(ReplaceAll(info, "\r\n", "").find('\n'), std::string::npos);
}

// The file settings are Windows-1252 text: they are read from a folder with an
// accented name.
TEST(SSLOpenSSL, EveryFormOfClientCertificateIsAccepted) {
  TempFolder root;
  // The name on disk is UTF-8, where each accented letter takes two bytes; TextOfPath below gives
  // the one-byte form that the settings hold.
  const std::string path = root.File("certifica\xc3\xa7\xc3\xa3o");
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  for (const char *name : {"client-legacy.pfx", "client.pem", "client.key", "client.der"})
    WriteBytes(path + "/" + name, ReadBytes(Fixture(name)));
  const std::string rsaKeyDer = path + "/client.rsa.der";
  // The -traditional option writes a plain RSA key structure instead of the generic PKCS#8
  // wrapping. The DER file case needs that form.
  RunTool("openssl rsa -in " + ShellQuote(Fixture("client.key")) +
          " -traditional -outform DER -out " + ShellQuote(rsaKeyDer) + " 2>/dev/null");
  const std::string folder = runtime::TextOfPath(path);
  // Makes sure the path really holds the one-byte letters; otherwise the cases could pass without
  // any conversion being tested.
  ASSERT_NE(folder.find("certifica\xe7\xe3o"), std::string::npos);
  // The folder is captured by value, while the cases capture this lambda by reference; they run
  // inside this function, so it is still alive.
  auto copy = [folder](const char *name) { return folder + "/" + name; };
  struct Case {
    const char *name;
    std::function<void(TCustomSSL &)> set;
  };
  const std::vector<Case> cases = {
      {"PFX bytes", [](TCustomSSL &s) { s.PFX.Set(ReadBytes(Fixture("client.pfx"))); }},
      {"legacy PFX file", [&](TCustomSSL &s) { s.PFXfile = copy("client-legacy.pfx"); }},
      {"PEM files",
       [&](TCustomSSL &s) {
         s.CertificateFile = copy("client.pem");
         s.PrivateKeyFile = copy("client.key");
       }},
      {"DER files", // an RSA key file, as its setting says
       [&](TCustomSSL &s) {
         s.CertificateFile = copy("client.der");
         s.PrivateKeyFile = copy("client.rsa.der");
       }},
      {"DER bytes",
       [](TCustomSSL &s) {
         s.Certificate = ReadBytes(Fixture("client.der"));
         s.PrivateKey.Set(ReadBytes(Fixture("client.key.der")));
       }},
  };
  for (const Case &c : cases) {
    // Capital -Verify makes the server demand a client certificate, so a form that failed to load
    // cannot slip through. Under TLS 1.2 the server checks it before the client's handshake ends;
    // under 1.3 a refusal would show up only on a later read.
    SServer server({"-Verify", "1", "-CAfile", Fixture("ca.pem"), "-tls1_2"});
    ASSERT_TRUE(server.Ready());
    TTCPBlockSocket socket;
    socket.SSL().KeyPassword.Set("1234");
    c.set(socket.SSL());
    ASSERT_EQ(Connected(socket, server.Port()), "") << c.name;
    EXPECT_EQ(Reversed(socket, "ok"), "ko") << c.name;
    socket.CloseSocket();
    // The subject in the server's log proves that this certificate was the one presented.
    EXPECT_NE(server.Log().find("CN = Cliente Teste"), std::string::npos) << c.name;
  }
}

// A key the context read from files, which no key bytes of the settings
// hold, keeps the process from core dumps until the context is freed.
TEST(SSLOpenSSL, AKeyInTheContextKeepsTheProcessFromCoreDumps) {
  const auto dumpable = [] { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1; };
  // The process has to start out dumpable, or the later false would prove nothing.
  ASSERT_TRUE(dumpable());
  SServer server({"-Verify", "1", "-CAfile", Fixture("ca.pem"), "-tls1_2"});
  ASSERT_TRUE(server.Ready());
  TTCPBlockSocket socket;
  socket.SSL().CertificateFile = Fixture("client.pem");
  socket.SSL().PrivateKeyFile = Fixture("client.key");
  ASSERT_EQ(Connected(socket, server.Port()), "");
  EXPECT_FALSE(dumpable());
  // Closing frees the context and its key, after which the process must be dumpable again.
  socket.CloseSocket();
  EXPECT_TRUE(dumpable());
}

TEST(SSLOpenSSL, AWrongPFXPasswordFailsWithOpenSSLsReason) {
  SServer server({"-Verify", "1", "-CAfile", Fixture("ca.pem")});
  ASSERT_TRUE(server.Ready());
  TTCPBlockSocket socket;
  socket.SSL().PFX.Set(ReadBytes(Fixture("client.pfx")));
  // The PFX carries a checksum keyed by its password, so a wrong one fails with "mac verify
  // failure" when the file is opened. The server is still needed, because StartTLS runs only after
  // a TCP connection.
  socket.SSL().KeyPassword.Set("errada");
  EXPECT_EQ(Connected(socket, server.Port()).substr(0, 10), "tls 10091 ");
  EXPECT_NE(socket.LastErrorDesc().find("mac verify failure"), std::string::npos)
      << socket.LastErrorDesc();
  EXPECT_FALSE(socket.SSL().SSLEnabled);
}

TEST(SSLOpenSSL, VerificationByTheCAFileAndTheEvent) {
  struct Case {
    const char *ca;
    bool eventAnswer;
    bool passes;
  };
  // The rows are a good chain with consent, an unknown issuer, and a good chain that the event
  // refuses. Both the library and the event have to agree.
  for (const Case &c : {Case{"ca.pem", true, true}, Case{"otherca.pem", true, false},
                        Case{"ca.pem", false, false}}) {
    SServer server({"-tls1_2"});
    ASSERT_TRUE(server.Ready());
    TTCPBlockSocket socket;
    TCustomSSL &ssl = socket.SSL();
    ssl.VerifyCert = true;
    ssl.CertCAFile = Fixture(c.ca);
    ssl.SNIHost = "localhost";
    int asked = 0;
    // Counts its calls, because the test must tell a refusal by the event from one where it was
    // not asked.
    ssl.OnVerifyCert = [&](TCustomSSL *) {
      ++asked;
      return c.eventAnswer;
    };
    const std::string result = Connected(socket, server.Port());
    EXPECT_EQ(result.empty(), c.passes) << c.ca << " " << result;
    if (std::string(c.ca) == "otherca.pem") {
      // The issuer is not in the CA file, so the library refuses the chain by itself and the event
      // is not reached.
      EXPECT_EQ(ssl.VerifyResult(), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
      EXPECT_EQ(asked, 0);
    } else {
      // The chain itself is good in both remaining rows; in the last one the handshake fails on
      // the event's answer although VerifyResult is 0.
      EXPECT_EQ(ssl.VerifyResult(), 0);
      EXPECT_EQ(asked, 1);
    }
  }
}

TEST(SSLOpenSSL, TheServerNameReachesThePeer) {
  TempFolder folder;
  // Connections that do not complete a handshake (the readiness probe) are
  // skipped; the first that does gets the names the peer saw.
  WriteBytes(folder.File("sni.py"), R"(import socket, ssl, sys
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[2], sys.argv[3])
seen = []
ctx.sni_callback = lambda sock, name, context: seen.append(name)
listener = socket.socket()
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(4)
while True:
    conn, _ = listener.accept()
    try:
        tls = ctx.wrap_socket(conn, server_side=True)
    except (ssl.SSLError, OSError):
        continue
    tls.sendall((",".join(seen) + "\n").encode())
    tls.close()
    break
)");
  const int port = testing::FreeLoopbackPort();
  ChildProcess python({"/usr/bin/python3", folder.File("sni.py"), std::to_string(port),
                       Fixture("server.pem"), Fixture("server.key")},
                      folder.File("sni.log"));
  ASSERT_TRUE(python.WaitForTcpPort(port));
  TTCPBlockSocket socket;
  socket.SSL().SNIHost = "nfe.fazenda.test";
  ASSERT_EQ(Connected(socket, std::to_string(port)), "");
  // The server joins all the names it saw with commas, so equality also shows that there was just
  // one.
  EXPECT_EQ(socket.RecvUntil(10000, "\n"), "nfe.fazenda.test");
}

TEST(SSLOpenSSL, AServerWithoutCertificateMakesItsOwn) {
  TTCPBlockSocket listener(PluginClass<TSSLNone>());
  listener.BindAddress("127.0.0.1", "0");
  listener.Listen();
  const std::string port = std::to_string(listener.GetLocalPortNumber());
  std::string printed;
  // Both ends of a handshake have to run at once: RunTool returns only when the client has ended,
  // and the client waits for the server below. Input from /dev/null makes s_client quit after
  // connecting.
  std::thread client([&] {
    printed = RunTool("openssl s_client -connect 127.0.0.1:" + port +
                      " </dev/null 2>/dev/null | openssl x509 -noout -subject -issuer "
                      "-startdate -enddate -dateopt iso_8601");
  });
  TTCPBlockSocket server;
  server.AdoptHandle(listener.Accept());
  const bool handshake = server.SSL().ServerHandshake();
  // The certificate is expected to carry the name that the peer's address resolves to, so the test
  // looks it up the same way.
  const std::string host = server.ResolveHostName(server.GetRemoteAddress());
  const time_t now = std::time(nullptr);
  // Joined before the first assertion: ASSERT_TRUE returns on failure, and destroying a running
  // thread would end the program. The text in printed is complete only after this.
  client.join();
  ASSERT_TRUE(handshake) << server.SSL().LastErrorDesc;
  EXPECT_FALSE(server.SSL().Certificate.empty());
  EXPECT_FALSE(server.SSL().PrivateKey.Bytes().empty());
  // The same name as subject and, in the next check, as issuer marks a self-signed certificate.
  EXPECT_NE(printed.find("subject=C = CZ, CN = " + host + "\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("issuer=C = CZ, CN = " + host + "\n"), std::string::npos) << printed;
  auto date = [&](const std::string &key) {
    const std::string text = TextBeforeDelimiter(TextAfterDelimiter(printed, key + "="), "\n");
    return static_cast<time_t>(std::stoll(RunTool("date -u -d " + ShellQuote(text) + " +%s")));
  };
  // The certificate starts a day back, 86400 seconds, and ends 60 days ahead, 60 * 86400 =
  // 5184000. The 300 seconds allow for the time between making it and reading the clock.
  EXPECT_LE(std::abs(date("notBefore") - (now - 86400)), 300) << printed;
  EXPECT_LE(std::abs(date("notAfter") - (now + 5184000)), 300) << printed;
}

TEST(SSLOpenSSL, AHandshakeWithATimeOutEndsAgainstASilentPeer) {
  ScriptedPeer peer;
  Gate done;
  // The peer stays connected and silent until the gate opens, so the handshake ends by its time
  // limit and not by a closed connection.
  peer.Serve([&](PeerConnection &) { done.Wait(); });
  TTCPBlockSocket socket;
  socket.ConnectionTimeout = 2000;
  EXPECT_EQ(Connected(socket, peer.PortText()), "tls 10091 Connection timed out");
  // Whatever mode the timed handshake used, the socket must be handed back in blocking mode.
  EXPECT_FALSE(socket.NonBlocking());
  done.Open();
}

TEST(SSLOpenSSL, APeerThatClosesEndsAReadUntilCloseWithEveryByte) {
  // A TLS record holds at most 16384 bytes, so this body takes at least seven records and the
  // reader must gather them all.
  const std::string body(100000, 'z');
  for (bool closeNotify : {true, false}) {
    OwnTlsServer server([&](TTCPBlockSocket &connection) {
      connection.SendText(body);
      // Shutdown announces the end to the peer; DeInit drops the TLS state without it, and the TCP
      // connection then just closes.
      if (closeNotify)
        connection.SSL().Shutdown();
      else
        static_cast<TSSLOpenSSL &>(connection.SSL()).DeInit();
    });
    TTCPBlockSocket socket;
    ASSERT_EQ(Connected(socket, server.Port()), "");
    runtime::TMemoryStream received;
    socket.RecvStreamUntilClose(received, 10000);
    // Both endings are reported as 10054, so this code after a read until close does not mean that
    // data was lost.
    EXPECT_EQ(socket.LastError(), 10054) << closeNotify << " " << socket.LastErrorDesc();
    EXPECT_EQ(received.DataString(), body) << closeNotify;
  }
}

TEST(SSLOpenSSL, ShuttingDownBothWaysEndsThePeersRead) {
  // Starts at -1, a value the test does not expect, so a script that never ran is noticed.
  std::atomic<int> serverError{-1};
  OwnTlsServer server([&](TTCPBlockSocket &connection) {
    runtime::TMemoryStream received;
    connection.RecvStreamUntilClose(received, 10000);
    serverError = connection.LastError();
  });
  TTCPBlockSocket socket;
  ASSERT_EQ(Connected(socket, server.Port()), "");
  auto &ssl = static_cast<TSSLOpenSSL &>(socket.SSL());
  // The call also releases the TLS state, as the null pointers below show, while the TCP socket
  // stays open until CloseSocket.
  EXPECT_TRUE(ssl.ShutdownBothWays());
  EXPECT_FALSE(ssl.SSLEnabled);
  EXPECT_EQ(ssl.Connection(), nullptr);
  EXPECT_EQ(ssl.Context(), nullptr);
  // The script stores its result on the server's thread, so that thread has to end before the
  // value is read.
  server.Join();
  EXPECT_EQ(serverError, 10054);
  socket.CloseSocket();
}

// Passes the handshake both ways, then only the first bytes of what the
// server sends once the test says so.
TEST(SSLOpenSSL, AStalledRecordEndsTheReceiveWithinTheSocketsTimeOut) {
  OwnTlsServer server([](TTCPBlockSocket &connection) {
    connection.RecvUntil(10000, "\n");
    connection.SendText("pong\n");
    connection.RecvAvailable(10000); // until the client gives up
  });
  // The test sets this between the handshake and its "ping". The relay then forwards 3 bytes of
  // the server's answer, fewer than the 5 of a record header, so OpenSSL is left waiting for the
  // rest.
  std::atomic<bool> cut{false};
  ScriptedPeer relay;
  relay.Serve([&](PeerConnection &c) {
    // The relay uses the empty plug-in because it passes encrypted bytes along without taking part
    // in TLS.
    TTCPBlockSocket upstream(PluginClass<TSSLNone>());
    upstream.Connect("127.0.0.1", server.Port());
    pollfd fds[2] = {{c.Fd(), POLLIN, 0}, {upstream.Handle(), POLLIN, 0}};
    bool passed = false;
    char buffer[65536];
    while (::poll(fds, 2, 30000) > 0) {
      if (fds[0].revents) {
        const ssize_t n = ::recv(c.Fd(), buffer, sizeof buffer, 0);
        if (n <= 0)
          break;
        ::send(upstream.Handle(), buffer, n, MSG_NOSIGNAL);
      }
      if (fds[1].revents) {
        const ssize_t n = ::recv(upstream.Handle(), buffer, sizeof buffer, 0);
        if (n <= 0)
          break;
        // One reading of the flag per piece: the handshake's last flight
        // may be forwarded just before the test sets it.
        const bool cutNow = cut;
        if (!cutNow)
          ::send(c.Fd(), buffer, n, MSG_NOSIGNAL);
        else if (!passed)
          ::send(c.Fd(), buffer, 3, MSG_NOSIGNAL);
        // Once a piece has been cut, later ones are dropped whole; sending more would complete the
        // record.
        passed = passed || cutNow;
      }
    }
  });
  TTCPBlockSocket socket;
  // TLS 1.2 sends its session ticket within the handshake. Under 1.3 tickets come after it and
  // could be the piece that is cut instead of the answer.
  socket.SSL().SSLType = LT_TLSv1_2;
  ASSERT_EQ(Connected(socket, relay.PortText()), "");
  // Far below the 30000 passed to RecvUntil, so it must be the socket's own limit that ends the
  // read.
  socket.SetSendRecvTimeout(1000);
  cut = true;
  socket.SendText("ping\n");
  EXPECT_EQ(socket.RecvUntil(30000, "\n"), "");
  EXPECT_EQ(socket.LastError(), 10091);
  EXPECT_EQ(socket.LastErrorDesc(), "Connection timed out");
  // OpenSSL's code 2 is SSL_ERROR_WANT_READ: the library was waiting for more bytes, not failing
  // on bad ones.
  EXPECT_EQ(socket.SSL().LastError, 2);
  socket.CloseSocket();
}
// After a TLS 1.3 handshake the server's session tickets are bytes waiting on
// the socket that hold no data: the read still ends within its limit when
// the server says nothing more, and a handshake ends within the socket's
// deadline when the socket has no ConnectionTimeout.
TEST(SSLOpenSSL, ReadsAndHandshakesEndWithinTheirLimitsAgainstASilentServer) {
  using vekt::testing::Misbehaviour;
  using vekt::testing::MisbehavingServer;
  MisbehavingServer afterHandshake(Misbehaviour::SilentAfterHandshake, "", true);
  ASSERT_TRUE(afterHandshake.Ready());
  TTCPBlockSocket socket;
  socket.ConnectionTimeout = 30000;
  ASSERT_EQ(Connected(socket, std::to_string(afterHandshake.Port())), "");
  // Only TLS 1.3 sends tickets after the handshake, so another version would leave the case
  // untested.
  EXPECT_EQ(socket.SSL().ProtocolVersionText(), "TLSv1.3");
  socket.SendText("ping\n");
  // The 1500 given here has to end the read, although ConnectionTimeout is 30000.
  EXPECT_EQ(afterHandshake.Bounded([&] { return socket.RecvAvailable(1500); }), "");
  EXPECT_EQ(socket.LastError(), 10091);
  EXPECT_EQ(socket.LastErrorDesc(), "Connection timed out");
  socket.CloseSocket();

  MisbehavingServer noHandshake(Misbehaviour::Silent, "", true);
  ASSERT_TRUE(noHandshake.Ready());
  TTCPBlockSocket silent;
  silent.SetDeadline(1500);
  EXPECT_EQ(noHandshake.Bounded([&] { return Connected(silent, std::to_string(noHandshake.Port())); }),
            "tls 10091 Connection timed out");
  EXPECT_FALSE(silent.NonBlocking());
}

} // namespace
} // namespace vekt::net
