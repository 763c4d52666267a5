// The OpenSSL and SOAP-runtime plug-ins against the tax-authority simulator:
// the sends of the default plug-ins again with these, their request heads,
// the server-certificate check and the failures each reports its own way.

#include <gtest/gtest.h>

#include "fiscal/model/tests/nfe_fixtures.h"
#include "fiscal/services/dfe_ssl.h"
#include "fiscal/services/http_indy.h"
#include "fiscal/services/http_openssl.h"
#include "fiscal/services/openssl_crypt.h"
#include "fiscal/services/tests/authority.h"
#include "fiscal/services/tests/nfe_component_fixture.h"
#include "fiscal/services/tests/test_tools.h"
#include "net/ssl_lib.h"
#include "platform/testing/test_support.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vekt::fiscal::services {
namespace {
namespace VEKT_UNITY_ID {
using testing::Authority;
using testing::HeadOf;
using testing::kAction;
using testing::kEnvelope;
using testing::kSoapType;
using testing::MessageOf;
using testing::SimulatorSettings;

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// One row per crypto and transport pairing under test; name only labels failures through
// SCOPED_TRACE.
struct Plugins {
  TSSLCryptLib crypt;
  TSSLHttpLib http;
  const char *name;
};
// Order matters: kIndy binds to index 2 and several tests take index 0, so inserting or moving a
// row silently changes which plug-ins those tests exercise.
const Plugins kPlugins[] = {{cryOpenSSL, httpOpenSSL, "OpenSSL"},
                            {cryWinCrypt, httpOpenSSL, "store and OpenSSL"},
                            {cryOpenSSL, httpIndy, "OpenSSL and SOAP"},
                            {cryWinCrypt, httpIndy, "store and SOAP"}};
const Plugins &kIndy = kPlugins[2];

/// The simulator and a facade with \p plugins, trusting the simulator.
struct PluginAuthority : Authority {
  // The transport goes to the base constructor, while the crypto library, PFX path and password
  // are set in the body, where ssl and sim already exist.
  explicit PluginAuthority(const Plugins &plugins) : Authority(SimulatorSettings{}, plugins.http) {
    ssl.SetSSLCryptLib(plugins.crypt);
    ssl.SetArquivoPFX(sim.PkiFile("cliente.pfx"));
    ssl.SetSenha("1234");
  }
};

TEST(PluginSend, TheStatusServiceAnswersThroughEachPlugin) {
  for (const Plugins &p : kPlugins) {
    SCOPED_TRACE(p.name);
    // A fresh simulator and facade for each pairing, so the "s" log starts empty and holds one
    // entry after the first send, whatever the earlier rounds did.
    PluginAuthority setup(p);
    // Builds a second transport from the class the facade names and compares it with the live one,
    // so the selected class and the instance in use cannot drift apart.
    EXPECT_EQ(setup.ssl.SSLHttpClassClass()(setup.ssl)->ClassName(),
              setup.ssl.SSLHttpClass().ClassName());
    const auto url = setup.sim.Url("s", "NFe_SP_H/NfeStatusServico");
    EXPECT_TRUE(Has(setup.ssl.Enviar(kEnvelope, url, kAction, kSoapType), "<cStat>107</cStat>"));
    EXPECT_EQ(setup.ssl.HTTPResultCode(), 200);
    const auto log = setup.sim.Log("s");
    // ASSERT rather than EXPECT because log[0] is read next; a failure here leaves the whole test,
    // skipping the remaining pairings too.
    ASSERT_EQ(log.size(), 1u);
    // The simulator records the subject of the client certificate it received, which shows that
    // the PFX was presented in the handshake and not merely loaded.
    EXPECT_TRUE(Has(log[0].details, "cliente=CN=EMPRESA TESTE LTDA:11222333000181"))
        << log[0].details;
    // On a thread of its own too.
    setup.ssl.SetTimeOutPorThread(true);
    EXPECT_TRUE(Has(setup.ssl.Enviar(kEnvelope, url, kAction, kSoapType), "<cStat>107</cStat>"));
  }
}

TEST(HttpOpenSSL, SendsItsOwnRequestHead) {
  PluginAuthority setup(kPlugins[0]);
  const auto url = setup.sim.Url("h", "NFe_SP_H/NfeStatusServico");
  // The reply is ignored: this test is about the request as the simulator logged it. The fifth
  // argument must come back below as the Authorization header.
  setup.ssl.Enviar(kEnvelope, url, kAction, kSoapType, "Bearer abc");
  const auto log = setup.sim.Log("h");
  ASSERT_EQ(log.size(), 1u);
  const std::string head = HeadOf(log[0].request);
  EXPECT_TRUE(head.starts_with("POST /h/NFe_SP_H/NfeStatusServico HTTP/1.1\r\n")) << head;
  EXPECT_TRUE(Has(head, "User-Agent: VektNet OpenSSL Vekt/1.0\r\n")) << head;
  EXPECT_TRUE(Has(head, "SOAPAction: \"" + kAction + "\"\r\n")) << head;
  EXPECT_TRUE(Has(head, "Authorization: Bearer abc\r\n")) << head;
  EXPECT_TRUE(Has(head, "Content-Type: " + kSoapType + "\r\n")) << head;
  // The port stays out of Host.
  EXPECT_TRUE(Has(head, "Host: 127.0.0.1\r\n")) << head;
  EXPECT_EQ(testing::BodyOf(log[0].request), kEnvelope);
  // rfind with position 0 can match only at the start, so this is a prefix test: a charset or
  // other parameter after the media type is accepted.
  EXPECT_EQ(setup.ssl.SSLHttpClass()
                .HeaderResp()
                .FieldValue("Content-Type")
                .rfind("application/soap+xml", 0),
            0u);
}

// The PFX and the password the transport hands its TLS socket open the key:
// while the transport holds them, or the key they opened, the process cannot
// be dumped, whatever the crypto plug-in and the facade let go; once the
// transport is gone it can be again.
TEST(HttpOpenSSL, TheClientKeyItHoldsKeepsTheProcessFromCoreDumps) {
  // Compares with 1 exactly, so any other result, such as 0 or an error's -1, counts as not
  // dumpable.
  const auto dumpable = [] { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1; };
  // The flag belongs to the whole process. If something had already cleared it, the EXPECT_FALSE
  // below would pass without the transport having done anything.
  ASSERT_TRUE(dumpable());
  PluginAuthority setup(kPlugins[0]);
  const auto url = setup.sim.Url("d", "NFe_SP_H/NfeStatusServico");
  EXPECT_TRUE(Has(setup.ssl.Enviar(kEnvelope, url, kAction, kSoapType), "<cStat>107</cStat>"));
  // This call and the next empty the facade's certificate and PFX data, so the transport is the
  // holder left to keep the process undumpable.
  setup.ssl.DescarregarCert();
  setup.ssl.SetDadosPFX("");
  EXPECT_FALSE(dumpable());
  // Replacing the transport destroys the last holder, and the flag must then return to 1.
  setup.ssl.SetSSLHttpLib(httpNone);
  EXPECT_TRUE(dumpable());
}

TEST(HttpOpenSSL, TheProtocolMustBeOneTheLibraryHas) {
  PluginAuthority setup(kPlugins[0]);
  const auto url = setup.sim.Url("v", "NFe_SP_H/NfeStatusServico");
  // The cast is unchecked; it holds because kPlugins[0] selects httpOpenSSL.
  auto &http = static_cast<TDFeHttpOpenSSL &>(setup.ssl.SSLHttpClass());
  setup.ssl.SetSSLType(net::LT_SSLv3);
  http.Clear();
  const std::string message = MessageOf([&] { http.ExecutarMetodo("POST", url); });
  // The library's version text is read at run time, so the expected message follows whichever
  // OpenSSL is linked.
  EXPECT_EQ(message, net::SslLibVersionText(0) + ", não suporta LT_SSLv3");
  EXPECT_EQ(http.GetDescricaoErro(), message);
  // The refusal comes before any request reaches the simulator. The same facade must then recover,
  // which is why the log ends with two entries and not three.
  EXPECT_TRUE(setup.sim.Log("v").empty());
  // The generic method, and each version the simulator speaks.
  for (const net::TSSLType type : {net::LT_all, net::LT_TLSv1_2}) {
    SCOPED_TRACE(type);
    setup.ssl.SetSSLType(type);
    EXPECT_TRUE(Has(setup.ssl.Enviar(kEnvelope, url, kAction, kSoapType), "<cStat>107</cStat>"));
  }
  const auto log = setup.sim.Log("v");
  ASSERT_EQ(log.size(), 2u);
  // Entry 1 belongs to the LT_TLSv1_2 round. Entry 0 came from LT_all, where the version is
  // negotiated, so it is not checked.
  EXPECT_TRUE(Has(log[1].details, "tls=TLSv1.2")) << log[1].details;
}

TEST(HttpOpenSSL, TheServerCertificateIsChecked) {
  PluginAuthority setup(kPlugins[0]);
  const auto url = setup.sim.Url("c", "NFe_SP_H/NfeStatusServico");
  // Another folder: the simulator's authority is no longer trusted.
  vekt::testing::TempFolder empty;
  setup.ssl.SetPathCertificadosConfiaveis(empty.Path());
  auto &http = setup.ssl.SSLHttpClass();
  const std::string message = MessageOf([&] { http.ExecutarMetodo("POST", url); });
  EXPECT_TRUE(message.starts_with("Erro Interno: ")) << message;
  EXPECT_TRUE(Has(message, "\r\nURL: " + url + "\r\n")) << message;
  EXPECT_TRUE(Has(message, "certificate verify failed")) << message;
  // The handshake fails before the HTTP request is written, so nothing is logged.
  EXPECT_TRUE(setup.sim.Log("c").empty());
  // The lenient choice accepts it.
  setup.ssl.SetVerificarCertificadoServidor(false);
  EXPECT_TRUE(Has(setup.ssl.Enviar(kEnvelope, url, kAction, kSoapType), "<cStat>107</cStat>"));
  EXPECT_EQ(setup.sim.Log("c").size(), 1u);
}

/// This machine's name when it resolves to 127.0.0.1 and is not localhost
/// (a name the simulator's certificate lacks); empty otherwise.
std::string NomeLocalForaDoCertificado() {
  // Zero-filled, and gethostname gets one byte less than the size, so the text stays terminated
  // even if the name is cut short.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || std::string(name) == "localhost")
    return {};
  addrinfo hints{};
  // Asking for IPv4 alone is what makes the cast to sockaddr_in in the loop valid.
  hints.ai_family = AF_INET;
  addrinfo *found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0)
    return {};
  bool loopback = false;
  for (addrinfo *at = found; at; at = at->ai_next)
    loopback = loopback || reinterpret_cast<sockaddr_in *>(at->ai_addr)->sin_addr.s_addr ==
                               htonl(INADDR_LOOPBACK);
  ::freeaddrinfo(found);
  return loopback ? name : std::string();
}

TEST(HttpOpenSSL, AHostNameTheCertificateLacksIsRefused) {
  const std::string nome = NomeLocalForaDoCertificado();
  if (nome.empty())
    GTEST_SKIP() << "no host name other than localhost resolves to 127.0.0.1";
  PluginAuthority setup(kPlugins[0]);
  std::string url = setup.sim.Url("n", "NFe_SP_H/NfeStatusServico");
  url.replace(url.find("127.0.0.1"), 9, nome);
  auto &http = setup.ssl.SSLHttpClass();
  const std::string message = MessageOf([&] { http.ExecutarMetodo("POST", url); });
  EXPECT_TRUE(message.starts_with("Erro Interno: ")) << message;
  EXPECT_TRUE(Has(message, "\r\nURL: " + url + "\r\n")) << message;
  EXPECT_TRUE(Has(message, "certificate verify failed")) << message;
  EXPECT_TRUE(setup.sim.Log("n").empty());
  // The authority is trusted: its own name, checked, passes.
  EXPECT_TRUE(Has(setup.ssl.Enviar(kEnvelope, setup.sim.Url("n", "NFe_SP_H/NfeStatusServico"),
                                   kAction, kSoapType),
                  "<cStat>107</cStat>"));
  // Just the send by address was logged; the refused one by name left no entry.
  ASSERT_EQ(setup.sim.Log("n").size(), 1u);
  // The same trusted authority and name, unchecked: the reply comes.
  setup.ssl.SetVerificarCertificadoServidor(false);
  // url still carries the machine name, so this differs from the refused attempt only in the
  // verification setting.
  EXPECT_TRUE(Has(setup.ssl.Enviar(kEnvelope, url, kAction, kSoapType), "<cStat>107</cStat>"));
  EXPECT_EQ(setup.sim.Log("n").size(), 2u);
}

TEST(HttpOpenSSL, FailuresCarryTheSocketsCodes) {
  PluginAuthority setup(kPlugins[0]);
  auto &http = setup.ssl.SSLHttpClass();
  // Relies on nothing listening on port 1 of the loopback address, so the exchange ends at the
  // connection, before TLS or HTTP.
  const std::string url = "https://127.0.0.1:1/x/NfeStatusServico";
  const std::string message = MessageOf([&] { http.ExecutarMetodo("POST", url); });
  // The client gives an exchange without a reply the status 500.
  EXPECT_EQ(message, "Erro Interno: 10061\r\nErro HTTP: 500\r\nURL: " + url + "\r\n" +
                         http.GetDescricaoErro());
  EXPECT_EQ(http.InternalErrorCode(), 10061);
  EXPECT_EQ(http.HTTPResultCode(), 500);
  EXPECT_FALSE(http.GetDescricaoErro().empty());
  // A status outside 2xx is a reply: the facade's frame judges it.
  const auto good = setup.sim.Url("f", "NFe_SP_H/NfeStatusServico");
  // Scripts the simulator's answer for the "f" path: status 404 with the body "sumiu", which the
  // next send must return unchanged.
  setup.sim.Control("f", "falha=status\nstatus.codigo=404\nstatus.corpo=sumiu\n");
  // With false as the last argument the 404 does not raise: the body is returned and the status is
  // read separately from HTTPResultCode.
  EXPECT_EQ(setup.ssl.Enviar(kEnvelope, good, kAction, kSoapType, "", false), "sumiu");
  EXPECT_EQ(setup.ssl.HTTPResultCode(), 404);
}

TEST(HttpIndy, TheMimeTypeIsTheWholeContentType) {
  PluginAuthority setup(kIndy);
  const auto url = setup.sim.Url("h", "NFe_SP_H/NfeStatusServico");
  // Passes a bare media type instead of kSoapType, so the charset check below shows that the
  // transport adds no parameter of its own.
  EXPECT_TRUE(
      Has(setup.ssl.Enviar(kEnvelope, url, kAction, "application/soap+xml"), "<cStat>107</cStat>"));
  const auto log = setup.sim.Log("h");
  ASSERT_EQ(log.size(), 1u);
  const std::string head = HeadOf(log[0].request);
  EXPECT_TRUE(Has(head, "Content-Type: application/soap+xml\r\n")) << head;
  EXPECT_FALSE(Has(head, "charset")) << head;
  EXPECT_TRUE(Has(head, "SOAPAction: \"" + kAction + "\"\r\n")) << head;
  EXPECT_TRUE(Has(head, "User-Agent: SOAP Vekt/1.0\r\n")) << head;
}

TEST(HttpIndy, TheStatusIsWhetherABodyCame) {
  PluginAuthority setup(kIndy);
  auto &http = setup.ssl.SSLHttpClass();
  const auto url = setup.sim.Url("b", "NFe_SP_H/NfeStatusServico");
  // An empty 200 is no success.
  setup.sim.Control("b", "falha=vazio\nfalha.vezes=1\n");
  const std::string empty = MessageOf([&] { setup.ssl.Enviar(kEnvelope, url, kAction, ""); });
  EXPECT_TRUE(empty.starts_with("Erro Interno: 0\r\nErro HTTP: 0\r\nURL: " + url)) << empty;
  EXPECT_EQ(setup.ssl.HTTPResultCode(), 0);
  // A SOAP Fault with 500 is read as a reply.
  setup.sim.Control("b", "falha=soapfault\nfalha.vezes=1\n");
  // The simulator answers 500, yet the transport reports 200 below: with this plug-in the result
  // code tells that a body was read, not what the server sent.
  EXPECT_TRUE(Has(setup.ssl.Enviar(kEnvelope, url, kAction, ""), "Fault"));
  EXPECT_EQ(setup.ssl.HTTPResultCode(), 200);
  // Any other status from 300 fails in the component, before its body.
  setup.sim.Control("b", "falha=status\nstatus.codigo=404\nstatus.tipo=text/xml\n"
                         "status.corpo=<sumiu/>\nfalha.vezes=1\n");
  // ExecutarMetodo is called directly so that the component's own exception and wording reach the
  // test, without the "Erro Interno" frame seen on Enviar above.
  http.Clear();
  try {
    http.ExecutarMetodo("POST", url);
    // Reached only when nothing was thrown. It records a failure without leaving the test, so the
    // checks after the catch still run.
    ADD_FAILURE() << "a 404 was taken";
  } catch (const ESOAPHTTPException &e) {
    EXPECT_EQ(std::string(e.what()), "Not Found (404) - '" + url + "'");
  }
  // The 404 carried the body <sumiu/>, but neither its status nor its body may remain in the
  // transport after the exception.
  EXPECT_EQ(http.HTTPResultCode(), 0);
  EXPECT_EQ(http.DataResp().Size(), 0);
}

// A text/html reply fails as the component says, and the next post goes.
TEST(HttpIndy, AnHtmlReplyFailsOnlyItself) {
  PluginAuthority setup(kIndy);
  auto &http = static_cast<TDFeHttpIndy &>(setup.ssl.SSLHttpClass());
  const auto url = setup.sim.Url("t", "NFe_SP_H/NfeStatusServico");
  // falha.vezes=1 limits the fault to one exchange, so the second post gets the normal answer
  // without another control request.
  setup.sim.Control("t", "falha=status\nstatus.codigo=200\nstatus.tipo=text/html\n"
                         "status.corpo=<html/>\nfalha.vezes=1\n");
  http.Clear();
  try {
    http.ExecutarMetodo("POST", url);
    ADD_FAILURE() << "an HTML reply was taken";
  } catch (const ESOAPHTTPException &e) {
    EXPECT_EQ(std::string(e.what()),
              "Received content of invalid Content-Type setting: text/html - SOAP expects "
              "\"text/xml\"");
  }
  // Taken after the failed reply, so the later equality shows that a failure leaves the component
  // in place and the next post reuses it.
  const auto component = http.ReqResp();
  EXPECT_TRUE(Has(setup.ssl.Enviar(kEnvelope, url, kAction, ""), "<cStat>107</cStat>"));
  EXPECT_EQ(http.ReqResp(), component);
  EXPECT_EQ(setup.sim.Log("t").size(), 3u); // the control request, then both posts
  // Abortar hands the next exchange a new component.
  http.Abortar();
  EXPECT_NE(http.ReqResp(), component);
  EXPECT_TRUE(Has(setup.ssl.Enviar(kEnvelope, url, kAction, ""), "<cStat>107</cStat>"));
}

TEST(HttpIndy, TheServerCertificateIsChecked) {
  PluginAuthority setup(kIndy);
  const auto url = setup.sim.Url("c", "NFe_SP_H/NfeStatusServico");
  vekt::testing::TempFolder empty;
  setup.ssl.SetPathCertificadosConfiaveis(empty.Path());
  // The line break in the prefix ends the number, so a longer code beginning with the same digits
  // would not match.
  EXPECT_TRUE(MessageOf([&] {
                setup.ssl.Enviar(kEnvelope, url, kAction, "");
              }).starts_with("Erro Interno: 12045\r\n"));
  setup.ssl.SetVerificarCertificadoServidor(false);
  EXPECT_TRUE(Has(setup.ssl.Enviar(kEnvelope, url, kAction, ""), "<cStat>107</cStat>"));
}

/// A proxy that answers one CONNECT with 407 and keeps its head.
class RefusingProxy {
public:
  // Binding and listening finish before the thread starts, so a client can connect as soon as the
  // constructor returns; the backlog holds it until accept runs.
  RefusingProxy() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-filled, so the port is 0 and the kernel picks a free one; getsockname then reads back
    // which, for Port().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr *>(&address), size);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size);
    port_ = ntohs(address.sin_port);
    // The thread captures this and writes head_ without a lock, so the object must stay where it
    // is and head_ may be read only after a join.
    thread_ = std::thread([this] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0)
        return;
      char buffer[4096];
      // Searches all the bytes gathered so far, not just the last block, so a blank line split
      // between two reads is still found. A closed or failed connection ends the loop early.
      while (head_.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
          break;
        head_.append(buffer, static_cast<size_t>(n));
      }
      // Content-Length: 0 tells the client that no body follows. MSG_NOSIGNAL on the send keeps a
      // client that has already gone from ending the test process with SIGPIPE.
      const std::string reply =
          "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n";
      ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(client);
    });
  }
  // The order is shutdown, join, close: shutdown wakes the thread, and the descriptor is closed
  // only after the thread has stopped using it, so its number cannot be reused under accept.
  ~RefusingProxy() {
    ::shutdown(fd_, SHUT_RDWR); // ends an accept still waiting
    // Head() may have joined already, and joining twice throws; destroying a thread that is still
    // joinable would terminate the process.
    if (thread_.joinable())
      thread_.join();
    ::close(fd_);
  }
  int Port() const { return port_; }
  /// The request head, once the proxy has answered.
  const std::string &Head() {
    // Blocks until the exchange is over, so call it only after a client has connected, or accept
    // waits forever. The join also orders the thread's writes to head_ before this read.
    if (thread_.joinable())
      thread_.join();
    return head_;
  }

private:
  int fd_ = -1;
  int port_ = 0;
  std::string head_;
  // Declared last so that head_ and port_ are initialised before a thread can exist.
  std::thread thread_;
};

TEST(HttpIndy, ProxyCredentialsMadeOfBlanksAreNotSent) {
  PluginAuthority setup(kIndy);
  const auto url = setup.sim.Url("p", "NFe_SP_H/NfeStatusServico");
  struct Case {
    const char *user, *pass, *authorization;
  };
  // A null authorization means the header must be absent. Blank user and password give none, while
  // a named user with a blank password still sends one.
  for (const Case c : {Case{"  ", "  ", nullptr}, Case{"fulano", "  ", "Basic ZnVsYW5vOg=="},
                       Case{"fulano", "segredo", "Basic ZnVsYW5vOnNlZ3JlZG8="}}) {
    SCOPED_TRACE(c.user + std::string("/") + c.pass);
    // Each proxy serves a single connection, so every case needs a new one, and its new port is
    // set on the facade again.
    RefusingProxy proxy;
    setup.ssl.SetProxyHost("127.0.0.1");
    setup.ssl.SetProxyPort(std::to_string(proxy.Port()));
    setup.ssl.SetProxyUser(c.user);
    setup.ssl.SetProxyPass(c.pass);
    // The 407 stops the tunnel, so each case must raise; only the start of the message is checked
    // because the subject is the head the proxy kept.
    EXPECT_TRUE(MessageOf([&] {
                  setup.ssl.Enviar(kEnvelope, url, kAction, "");
                }).starts_with("Erro Interno: "));
    const std::string head = proxy.Head();
    EXPECT_TRUE(head.starts_with("CONNECT 127.0.0.1:" + std::to_string(setup.sim.Port()))) << head;
    if (c.authorization) {
      EXPECT_TRUE(Has(head, std::string("Proxy-Authorization: ") + c.authorization)) << head;
    } else {
      EXPECT_FALSE(Has(head, "Proxy-Authorization")) << head;
    }
  }
  // No case got past the proxy, so the simulator saw no request.
  EXPECT_TRUE(setup.sim.Log("p").empty());
}

// Signing through the OpenSSL plug-in: xmlsec1 verifies the invoice.
class OpenSSLSigning : public testing::NFeComponentFixture {};

TEST_F(OpenSSLSigning, SignedInvoicesVerify) {
  nfe_.Configuracoes().Geral().SetSSLCryptLib(cryOpenSSL);
  // Stops here if another crypto plug-in is active; otherwise the signature could verify without
  // the OpenSSL one having made it.
  ASSERT_EQ(nfe_.SSL().SSLCryptClass().ClassName(), "TDFeOpenSSL");
  NotaFiscal &nota = nfe_.NotasFiscais().Add();
  model::testing::NFeRegimeNormal(nota.NFe);
  nota.Assinar();
  EXPECT_TRUE(XmlsecVerifies(nota.XMLAssinado()));
  // The certificate embedded in the signature must be the one the facade loaded, compared as
  // Base64 of its DER form; a valid signature alone would not show that.
  EXPECT_EQ(nota.NFe.Signature.X509Certificate, nfe_.SSL().DadosCertificado().DERBase64());
}
} // namespace VEKT_UNITY_ID
} // namespace
} // namespace vekt::fiscal::services
