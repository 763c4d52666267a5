// The HTTPS transport against the tax-authority simulator: the request as it
// arrives, redirects, time-outs, dropped connections, TLS versions, client and
// server certificates, the proxy from the environment and Abort.

#include <gtest/gtest.h>

#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/dfe_ssl.h"
#include "fiscal/services/http_win_http.h"
#include "fiscal/services/tests/authority.h"
#include "fiscal/services/tests/test_tools.h"
#include "fiscal/services/win_req_resp.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/synchronize.h"
#include "platform/testing/misbehaving_server.h"
#include "platform/testing/test_support.h"
#include "tools/sefaz-simulator/testing/simulator_process.h"

#include <curl/curl.h>

#include <chrono>
#include <regex>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace vekt::fiscal::services {
namespace {
using model::EVektDFeException;
using runtime::ScopedClock;
using sefazsim::testing::SimulatorProcess;
using sefazsim::testing::SimulatorSettings;
using testing::Authority;
using testing::BodyOf;
using testing::HeadOf;
using testing::kAction;
using testing::kEnvelope;
using testing::kSoapType;
using testing::StartedClock;
using vekt::testing::CommandOutput;
using vekt::testing::MessageOf;
using vekt::testing::MemoryRise;
using vekt::testing::Misbehaviour;
using vekt::testing::MisbehavingServer;
using vekt::testing::ReadBytes;
using vekt::testing::RequestClock;
using vekt::testing::TempFolder;

TEST(Transport, RequestHeadersAreBuiltLineByLine) {
  TVektWinHTTPReqResp request;
  request.SetMimeType("application/soap+xml; charset=utf-8");
  request.SetSOAPAction("urn:a\"b");
  request.HeaderReq().Add("X-Extra: 1");
  struct Case {
    std::string url, host;
  } cases[] = {{"https://h.example/ws", "Host: h.example"},
               {"https://h.example:443/ws", "Host: h.example"},
               {"https://h.example:8443/ws", "Host: h.example:8443"},
               {"https://h.example:80/ws", "Host: h.example:80"},
               {"http://h.example:80/ws", "Host: h.example"},
               {"http://h.example:443/ws", "Host: h.example:443"}};
  for (const auto &c : cases) {
    request.SetURL(c.url);
    EXPECT_EQ(request.RequestHeaderText(),
              c.host + "\r\nX-Extra: 1\r\nContent-Type: application/soap+xml; charset=utf-8; "
                       "charset=utf-8\r\nAccept-Charset: utf-8\r\nSOAPAction: \"urn:a\"\"b\"")
        << c.url;
  }
  request.SetMethod("post");
  EXPECT_EQ(request.Method(), "POST");
}

TEST(Transport, ErrorTextsCarryTheCodeAndTheOwnOrCurlText) {
  TVektWinHTTPReqResp request;
  EXPECT_EQ(request.GetErrorMessage(0), "");
  EXPECT_EQ(request.GetErrorMessage(12002), "Erro: 12002 - TimeOut de Requisição");
  EXPECT_EQ(request.GetErrorMessage(12157), "Erro: 12157 - Erro relacionado ao Canal Seguro");
  EXPECT_EQ(request.GetErrorMessage(99999), "Erro: 99999 - ");
  EXPECT_EQ(request.GetErrorMessage(3), "Erro: 3 - URL using bad/illegal format or missing URL");
}

TEST(Transport, APostReachesTheAuthorityAsBuiltWithTheClientCertificate) {
  Authority setup;
  const auto reply = setup.Send(setup.sim.Url("t", "NFe_SP_H/NfeStatusServico"));
  EXPECT_NE(reply.find("<cStat>107</cStat>"), std::string::npos) << reply;
  EXPECT_EQ(setup.http->HTTPResultCode(), 200);
  EXPECT_EQ(setup.http->InternalErrorCode(), 0);
  EXPECT_EQ(setup.http->HeaderResp()[0], "HTTP/1.1 200 OK");
  EXPECT_EQ(setup.http->HeaderResp().FieldValue("Content-Type"), kSoapType);

  const auto log = setup.sim.Log("t");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(HeadOf(log[0].request),
            "POST /t/NFe_SP_H/NfeStatusServico HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + std::to_string(setup.sim.Port()) + "\r\n"
            "User-Agent: WinHTTP Vekt/1.0\r\n"
            "Content-Type: application/soap+xml; charset=utf-8; charset=utf-8\r\n"
            "Accept-Charset: utf-8\r\n"
            "SOAPAction: \"" + kAction + "\"\r\n"
            "Content-Length: " + std::to_string(kEnvelope.size()) + "\r\n");
  EXPECT_EQ(BodyOf(log[0].request), kEnvelope);
  EXPECT_NE(log[0].details.find("cliente=CN=EMPRESA TESTE LTDA:11222333000181"), std::string::npos);
  EXPECT_NE(log[0].details.find("tls=TLSv1.2"), std::string::npos);
}

TEST(Transport, RedirectsFollowTheirCodes) {
  Authority setup;
  const auto url = setup.sim.Url("r", "NFe_SP_H/NfeStatusServico");
  struct Case {
    std::string lines, method;
    bool bodyKept;
  } cases[] = {
      {"redirecionar.codigo=302\nredirecionar.saltos=2\n", "GET", false},
      {"redirecionar.codigo=303\nredirecionar.saltos=1\nredirecionar.relativo=1\n", "GET", false},
      {"redirecionar.codigo=301\nredirecionar.saltos=1\n", "GET", false},
      // A 307 repeats the request whole: method, body and type.
      {"redirecionar.codigo=307\nredirecionar.saltos=2\nredirecionar.relativo=1\n", "POST", true},
  };
  for (const auto &c : cases) {
    setup.sim.Control("r", "reiniciar=1\nfalha=redirecionar\n" + c.lines);
    const auto before = setup.sim.Log("r").size();
    const auto reply = setup.Send(url, kEnvelope, false);
    const auto log = setup.sim.Log("r");
    ASSERT_GT(log.size(), before + 1) << c.lines;
    const auto &last = log.back().request;
    EXPECT_EQ(last.substr(0, last.find(' ')), c.method) << c.lines;
    EXPECT_EQ(last.find("/t/"), std::string::npos);
    EXPECT_NE(last.find(" /r/NFe_SP_H/NfeStatusServico?salto="), std::string::npos) << last;
    if (c.bodyKept) {
      EXPECT_EQ(BodyOf(last), kEnvelope);
      EXPECT_NE(last.find("Content-Type: application/soap+xml"), std::string::npos);
      EXPECT_NE(reply.find("<cStat>107</cStat>"), std::string::npos) << c.lines;
    } else {
      EXPECT_EQ(BodyOf(last), "");
      EXPECT_NE(last.find("Content-Type: text/html; charset=utf-8"), std::string::npos) << last;
    }
  }
  // The eleventh redirect is not followed: its body comes back.
  setup.sim.Control("r", "reiniciar=1\nfalha=redirecionar\nredirecionar.codigo=302\n"
                         "redirecionar.saltos=11\n");
  EXPECT_EQ(setup.Send(url, kEnvelope, false), "<html><body>redirecionado 11</body></html>");
  EXPECT_EQ(setup.http->HTTPResultCode(), 302);
  const auto error = MessageOf<EVektDFeException>([&] { setup.Send(url); });
  EXPECT_NE(error.find("Erro HTTP: 302\r\n"), std::string::npos) << error;
}

TEST(Transport, FailuresAreReportedByTheirStepWithWindowsNumbers) {
  Authority setup;
  const auto url = setup.sim.Url("e", "NfeStatusServico");
  TVektWinHTTPReqResp request;
  request.SetURL(url);
  request.SetMethod("POST");
  request.SetData(kEnvelope);
  request.SetMimeType(kSoapType);
  request.SetCertContext(setup.ssl.CertContextWinApi());
  request.SetTrustedFolder(setup.trusted.Path());
  request.SetTimeOut(1500);
  runtime::TMemoryStream response;
  const auto fail = [&] { return MessageOf<EVektWinReqResp>([&] { request.Execute(response); }); };

  // The limits count from the moment the authority holds the request, so
  // that the handshake, however slow on a loaded machine, uses none of it;
  // the delayed reply comes long after.
  const auto delayedReply = [&](const std::function<void()> &failure) {
    setup.sim.Control("e", "reiniciar=1\natraso=60000\n");
    const size_t logged = setup.sim.Log("e").size();
    StartedClock clock([&] { return setup.sim.Log("e").size() > logged; });
    ScopedClock scoped(clock);
    failure();
  };
  delayedReply([&] {
    EXPECT_EQ(fail(), "Falha ao Receber Resposta. Erro: 12002 - TimeOut de Requisição");
  });
  EXPECT_EQ(request.InternalErrorCode(), 12002);

  // The other failures are not time-outs: WinHTTP's own limits apply.
  request.SetTimeOut(0);
  setup.sim.Control("e", "reiniciar=1\nfalha=derrubar\n");
  EXPECT_EQ(fail(), "Falha ao Receber Resposta. Erro: 12030 - A conexão com o servidor foi "
                    "redefinida ou encerrada, ou um protocolo SSL incompatível foi encontrado");

  request.SetURL("https://127.0.0.1:1/e/NfeStatusServico");
  EXPECT_EQ(fail(), "Falha Enviando a Requisição. Erro: 12029 - Conexão com o Servidor falhou");
  request.SetURL("https://nome-que-nao-existe.invalid/x");
  EXPECT_EQ(fail(), "Falha Enviando a Requisição. Erro: 12007 - O nome do servidor não pode ser "
                    "resolvido");

  // A 500 with its body: not a failure of the transport, judged by the caller.
  setup.sim.Control("e", "reiniciar=1\nfalha=status\nstatus.codigo=500\nstatus.corpo=quebrou\n");
  EXPECT_EQ(setup.Send(url, kEnvelope, false), "quebrou");
  const auto error = MessageOf<EVektDFeException>([&] { setup.Send(url); });
  EXPECT_EQ(error.substr(0, 31), "Erro Interno: 0\r\nErro HTTP: 500");
  EXPECT_EQ(error.substr(error.size() - 9), "\r\nquebrou");

  // Through the plug-in a time-out is an ordinary failure with its number.
  setup.ssl.SetTimeOut(1500);
  std::string timeOut;
  delayedReply([&] { timeOut = MessageOf<EVektDFeException>([&] { setup.Send(url); }); });
  EXPECT_EQ(timeOut.substr(0, 20), "Erro Interno: 12002\r");
  EXPECT_NE(timeOut.find("Erro: 12002 - TimeOut de Requisição"), std::string::npos);
}

TEST(Transport, TlsVersionsAndCertificatesAreHeldToTheSettings) {
  Authority modern(SimulatorSettings{true, true, "11222333000181", {}});
  const auto url = modern.sim.Url("v", "NfeStatusServico");
  modern.ssl.SetSSLType(net::LT_TLSv1_2);
  auto error = MessageOf<EVektDFeException>([&] { modern.Send(url); });
  EXPECT_EQ(error.substr(0, 20), "Erro Interno: 12157\r") << error;
  modern.ssl.SetSSLType(net::LT_TLSv1_3);
  EXPECT_NE(modern.Send(url).find("<cStat>107</cStat>"), std::string::npos);
  // No version pinned by the WinINet-like transport.
  Authority inet(SimulatorSettings{true, true, "11222333000181", {}}, httpWinINet);
  inet.ssl.SetSSLType(net::LT_TLSv1_2);
  EXPECT_NE(inet.Send(inet.sim.Url("v", "NfeStatusServico")).find("<cStat>107</cStat>"),
            std::string::npos);
  EXPECT_NE(inet.sim.Log("v").back().request.find("\r\nUser-Agent: WinINet Vekt/1.0\r\n"),
            std::string::npos);

  // Without a client certificate the authority refuses the handshake.
  Authority setup;
  const auto plain = setup.sim.Url("c", "NfeStatusServico");
  setup.ssl.SetUseCertificateHTTP(false);
  error = MessageOf<EVektDFeException>([&] { setup.Send(plain); });
  EXPECT_EQ(error.substr(0, 20), "Erro Interno: 12157\r") << error;
  EXPECT_NE(error.find("Erro: 12157 - Erro relacionado ao Canal Seguro"), std::string::npos);
  setup.ssl.SetUseCertificateHTTP(true);

  // A server certificate of an unknown authority, then one for another name.
  TempFolder empty;
  setup.ssl.SetPathCertificadosConfiaveis(empty.Path());
  error = MessageOf<EVektDFeException>([&] { setup.Send(plain); });
  EXPECT_EQ(error.substr(0, 20), "Erro Interno: 12045\r") << error;
  setup.ssl.SetVerificarCertificadoServidor(false); // the lenient choice
  EXPECT_NE(setup.Send(plain).find("<cStat>107</cStat>"), std::string::npos);
  setup.ssl.SetVerificarCertificadoServidor(true);
  setup.ssl.SetPathCertificadosConfiaveis(setup.trusted.Path());

  TempFolder other;
  const std::string pki = setup.sim.PkiFile("");
  int status = -1;
  CommandOutput("cd " + other.Path() + " && openssl req -newkey rsa:2048 -nodes -keyout outro.key "
                "-out outro.csr -subj /CN=outro.example 2>&1 && printf "
                "'subjectAltName=DNS:outro.example\\n' > ext && openssl x509 -req -in outro.csr "
                "-CA " + pki + "ca.pem -CAkey " + pki + "ca.key -CAcreateserial -out outro.pem "
                "-days 2 -extfile ext 2>&1",
                &status);
  ASSERT_EQ(status, 0);
  SimulatorProcess misnamed(SimulatorSettings{
      false, true, "11222333000181",
      {"--certificado", other.File("outro.pem"), "--chave", other.File("outro.key"),
       "--ca-clientes", pki + "ca.pem"}});
  const auto wrongName = misnamed.Url("n", "NfeStatusServico");
  error = MessageOf<EVektDFeException>([&] { setup.Send(wrongName); });
  EXPECT_EQ(error.substr(0, 20), "Erro Interno: 12175\r") << error;
  setup.ssl.SetVerificarCertificadoServidor(false);
  EXPECT_NE(setup.Send(wrongName).find("<cStat>107</cStat>"), std::string::npos);
}

// The trusted folder is read again whenever a file of it comes or goes,
// however often the process connected with it before.
TEST(Transport, ATrustedFolderIsReadAgainWhenItChanges) {
  Authority setup;
  const auto url = setup.sim.Url("t", "NfeStatusServico");
  TempFolder folder;
  const auto send = [&](TDFeSSL &ssl) {
    TDFeHttpWinHttp http(ssl);
    return MessageOf<EVektDFeException>(
        [&] { http.Enviar(kEnvelope, url, kAction, kSoapType, "", true); });
  };
  setup.ssl.SetPathCertificadosConfiaveis(folder.Path());
  auto error = send(setup.ssl);
  EXPECT_EQ(error.substr(0, 20), "Erro Interno: 12045\r") << error;
  std::filesystem::copy_file(setup.sim.PkiFile("ca.pem"), folder.File("ca.pem"));
  EXPECT_EQ(send(setup.ssl), "(no exception)");
  // Gone again: another transport, connecting afresh, refuses the server.
  std::filesystem::remove(folder.File("ca.pem"));
  TDFeSSL other;
  testing::ConfigureFor(other, setup.sim, folder.Path());
  error = send(other);
  EXPECT_EQ(error.substr(0, 20), "Erro Interno: 12045\r") << error;
}

TEST(Transport, TheEnvironmentsProxyStandsForTheBrowsersAndTheLocalHostBypassesIt) {
  Authority setup;
  TempFolder folder;
  const auto url = setup.sim.Url("p", "NfeStatusServico");
  setenv("https_proxy", "http://127.0.0.1:1/", 1);
  TVektWinHTTPReqResp winHttp;
  TVektWinINetReqResp winInet;
  for (TVektWinReqResp *request : {static_cast<TVektWinReqResp *>(&winHttp),
                                   static_cast<TVektWinReqResp *>(&winInet)}) {
    request->SetURL(url);
    request->SetCertContext(setup.ssl.CertContextWinApi());
    request->SetTrustedFolder(setup.trusted.Path());
    request->SetLogFile(folder.File(request == &winHttp ? "http.log" : "inet.log"));
  }
  runtime::TMemoryStream response;
  winHttp.Execute(response); // 127.0.0.1 goes around the proxy
  EXPECT_EQ(winHttp.HttpResultCode(), 404); // a GET of no file of the prefix
  EXPECT_EQ(MessageOf<EVektWinReqResp>([&] { winInet.Execute(response); }),
            "Falha Enviando a Requisição. Erro: 12029 - Conexão com o Servidor falhou");
  unsetenv("https_proxy");
  const auto trace = ReadBytes(folder.File("inet.log"));
  EXPECT_NE(trace.find(" - OpenSession, URL: " + url + ", Proxy: \r\n"), std::string::npos);
  EXPECT_NE(trace.find(" -   FindIEProxy: 127.0.0.1:1\r\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" -   CheckProxyParams: 127.0.0.1:1\r\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(trace, std::regex("^\\d\\d:\\d\\d:\\d\\d:\\d{3} - OpenSession")));
}

TEST(Transport, AbortEndsASlowExchange) {
  Authority setup;
  // The authority answers after two minutes and the exchange would time out
  // after ten: only the abort ends it soon, however loaded the machine.
  setup.sim.Control("a", "atraso=120000\n");
  setup.ssl.SetTimeOut(600000);
  std::string error;
  std::thread exchange([&] {
    error = MessageOf<EVektDFeException>([&] { setup.Send(setup.sim.Url("a", "NfeStatusServico")); });
  });
  // Waits for the request to reach the authority, then aborts it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (setup.sim.Log("a").size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto start = std::chrono::steady_clock::now();
  setup.http->Abortar();
  exchange.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(90));
  EXPECT_EQ(error.substr(0, 14), "Erro Interno: ") << error;
  EXPECT_EQ(error.find("12002"), std::string::npos) << error; // aborted, not timed out
  EXPECT_EQ(setup.http->ReqResp().IsSessionOpen(), false);
}
// While an exchange waits for the authority, the main thread's wait handler
// runs: here it aborts the exchange once the authority holds the request,
// which nothing else would end for two minutes.
TEST(Transport, TheMainThreadsWaitHandlerRunsWhileTheReplyIsAwaited) {
  Authority setup;
  setup.sim.Control("w", "atraso=120000\n");
  setup.ssl.SetTimeOut(600000);
  bool abortedWhileHeld = false;
  runtime::WaitHandlerScope handler([&] {
    // The control request, then the held one.
    if (!abortedWhileHeld && setup.sim.Log("w").size() == 2) {
      abortedWhileHeld = true;
      setup.http->Abortar();
    }
  });
  const std::string error =
      MessageOf<EVektDFeException>([&] { setup.Send(setup.sim.Url("w", "NfeStatusServico")); });
  EXPECT_TRUE(abortedWhileHeld);
  EXPECT_EQ(error.substr(0, 14), "Erro Interno: ") << error;
}

// Servers that misbehave: every exchange ends within its limit, with the
// error of the step where it stopped.
TEST(Transport, MisbehavingServersEndTheExchangeWithinItsLimits) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1000\r\n\r\n";
  struct Case {
    const char *name;
    Misbehaviour what;
    std::string data;
    bool tls;
    std::string error;
  } cases[] = {
      // Each byte comes well inside the idle limit: only a limit on the
      // whole exchange ends it.
      {"a reply that trickles", Misbehaviour::Drip, head + std::string(1000, 'x'), false,
       "Falha ao Ler Dados da Resposta. Erro: 12002 - TimeOut de Requisição"},
      {"no answer at all", Misbehaviour::Silent, "", false,
       "Falha ao Receber Resposta. Erro: 12002 - TimeOut de Requisição"},
      {"no TLS handshake", Misbehaviour::Silent, "", true,
       "Falha Enviando a Requisição. Erro: 12002 - TimeOut de Requisição"},
      {"silence after the handshake", Misbehaviour::SilentAfterHandshake, "", true,
       "Falha ao Receber Resposta. Erro: 12002 - TimeOut de Requisição"},
      {"a reply above the size limit", Misbehaviour::Oversized, "20000000", false,
       "Falha ao Ler Dados da Resposta. Erro: 12184 - A resposta do servidor é maior que o "
       "limite aceito"},
      {"headers cut short", Misbehaviour::Raw, "HTTP/1.1 200 OK\r\nContent-Ty", false,
       "Falha ao Receber Resposta. Erro: 12030 - A conexão com o servidor foi redefinida ou "
       "encerrada, ou um protocolo SSL incompatível foi encontrado"},
      // Headers without end stop at their limit, whether curl's or ours
      // refuses them, long before any time runs out.
      {"header lines without end", Misbehaviour::EndlessHeaders, "lines", false,
       "Falha ao Receber Resposta. Erro: 12183 - O cabeçalho da resposta do servidor é maior "
       "que o limite aceito"},
      {"a header line without end", Misbehaviour::EndlessHeaders, "line", false,
       "Falha ao Receber Resposta. Erro: 12183 - O cabeçalho da resposta do servidor é maior "
       "que o limite aceito"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MisbehavingServer server(c.what, c.data, c.tls);
    ASSERT_TRUE(server.Ready());
    TVektWinHTTPReqResp request;
    request.SetURL(server.Url("/ws"));
    request.SetMethod("POST");
    request.SetData(kEnvelope);
    request.SetMimeType(kSoapType);
    request.SetTrustedFolder(server.TrustedFolder());
    // Room for a handshake under the sanitizers on a loaded machine.
    request.SetTimeOut(2000);
    request.SetMaxResponseSize(1000000);
    runtime::TMemoryStream response;
    std::string error;
    const int64_t rise = MemoryRise([&] {
      error = server.Bounded(
          [&] { return MessageOf<EVektWinReqResp>([&] { request.Execute(response); }); });
    });
    EXPECT_EQ(error, c.error);
    EXPECT_LE(response.Size(), 1000000);
    EXPECT_LE(request.HeaderResp().Text().size(), 65536u);
    EXPECT_LT(rise, 64 << 20);
  }
}

// The limit is on the body: a reply just under it arrives whole.
TEST(Transport, AReplyUpToTheSizeLimitArrivesWhole) {
  MisbehavingServer server(Misbehaviour::Oversized, "1000000");
  ASSERT_TRUE(server.Ready());
  TVektWinHTTPReqResp request;
  request.SetURL(server.Url("/ws"));
  request.SetMaxResponseSize(1000000);
  runtime::TMemoryStream response;
  server.Bounded([&] { request.Execute(response); });
  EXPECT_EQ(request.HttpResultCode(), 200);
  EXPECT_EQ(response.Size(), 1000000);
}

// The exchanges of one transport share a connection; another setting
// connects afresh, and a failed exchange leaves no connection behind.
TEST(Transport, AKeptConnectionServesOnlyItsSettings) {
  Authority setup;
  TVektWinHTTPReqResp request;
  request.SetURL(setup.sim.Url("k", "NfeStatusServico"));
  request.SetMethod("POST");
  request.SetData(kEnvelope);
  request.SetMimeType(kSoapType);
  request.SetCertContext(setup.ssl.CertContextWinApi());
  request.SetTrustedFolder(setup.trusted.Path());
  request.SetTimeOut(30000);
  runtime::TMemoryStream response;
  // The client's address and port of each exchange, as the authority saw it.
  const auto send = [&] {
    request.Execute(response);
    const std::string details = setup.sim.Log("k").back().details;
    const auto at = details.find("endereco=");
    return details.substr(at, details.find('\n', at) - at);
  };
  const std::string first = send();
  EXPECT_EQ(send(), first);
  request.SetTimeOut(20000);
  const std::string other = send();
  EXPECT_NE(other, first);
  EXPECT_EQ(send(), other);
  // The authority drops the kept connection once it has the request: the
  // request may have been taken, so it is never sent a second time.
  setup.sim.Control("k", "reiniciar=1\nfalha=derrubar\n");
  const auto before = setup.sim.Log("k").size();
  EXPECT_EQ(MessageOf<EVektWinReqResp>([&] { request.Execute(response); }),
            "Falha ao Receber Resposta. Erro: 12030 - A conexão com o servidor foi redefinida ou "
            "encerrada, ou um protocolo SSL incompatível foi encontrado");
  EXPECT_EQ(setup.sim.Log("k").size(), before + 1);
  setup.sim.Control("k", "reiniciar=1\n");
  EXPECT_NE(send(), other);
}

// One limit for the whole Execute, redirects included: on the program's
// clock each request the server takes costs 600 ms of a 1000 ms limit, so a
// chain of five redirects ends at the second request, however each hop alone
// keeps within the limit.
TEST(Transport, RedirectsShareTheWholeExchangesLimit) {
  MisbehavingServer server(Misbehaviour::RedirectChain, "5");
  ASSERT_TRUE(server.Ready());
  RequestClock clock(server, 600);
  ScopedClock scoped(clock);
  TVektWinHTTPReqResp request;
  request.SetURL(server.Url("/ws"));
  request.SetTimeOut(1000);
  runtime::TMemoryStream response;
  const std::string error = server.Bounded(
      [&] { return MessageOf<EVektWinReqResp>([&] { request.Execute(response); }); });
  EXPECT_NE(error.find("Erro: 12002 - TimeOut de Requisição"), std::string::npos) << error;
  EXPECT_EQ(server.Requests(), 2);
  // A chain within the limit is followed to its end.
  TVektWinHTTPReqResp patient;
  patient.SetURL(server.Url("/ws"));
  patient.SetTimeOut(10000);
  server.Bounded([&] { patient.Execute(response); });
  EXPECT_EQ(patient.HttpResultCode(), 200);
  EXPECT_EQ(patient.URL(), server.Url("/salto-5"));
  EXPECT_EQ(response.DataString(), "ok");
}

// The kept handle, driven on its own once an exchange has ended, finds no
// exchange to write into: its callbacks refuse, and nothing of the exchange
// that ended changes.
TEST(Transport, TheKeptHandlePointsAtNoExchangeThatEnded) {
  class KeptHandle : public TVektWinHTTPReqResp {
  public:
    int RunAlone(const std::string &url) {
      curl_easy_setopt(static_cast<CURL *>(curl_), CURLOPT_URL, url.c_str());
      return curl_easy_perform(static_cast<CURL *>(curl_));
    }
  };
  MisbehavingServer server(Misbehaviour::Raw, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  ASSERT_TRUE(server.Ready());
  KeptHandle request;
  request.SetURL(server.Url("/ws"));
  runtime::TMemoryStream response;
  server.Bounded([&] { request.Execute(response); });
  ASSERT_EQ(request.HttpResultCode(), 200);
  EXPECT_EQ(server.Bounded([&] { return request.RunAlone(server.Url("/de-novo")); }),
            CURLE_WRITE_ERROR);
  EXPECT_EQ(server.Requests(), 2);
  EXPECT_EQ(request.HeaderResp().Text(), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n");
  EXPECT_EQ(response.DataString(), "ok");
}

} // namespace
} // namespace vekt::fiscal::services
