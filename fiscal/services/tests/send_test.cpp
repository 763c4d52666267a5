// The facade's sends against the tax-authority simulator: under the lock or
// on a thread with its deadline, the HTTP plug-in selector, the CNPJ check
// and the certificate downloaded with its file cache.

#include <gtest/gtest.h>

#include "base/validator.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/dfe_ssl.h"
#include "fiscal/services/http_win_http.h"
#include "fiscal/services/send_thread.h"
#include "fiscal/services/tests/authority.h"
#include "fiscal/services/tests/test_tools.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/datetime.h"
#include "platform/testing/test_support.h"

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <utime.h>

namespace vekt::fiscal::services {
namespace {
namespace VEKT_UNITY_ID {
namespace fs = std::filesystem;
using certstore::testing::Fixture;
using model::EVektDFeException;
using runtime::FakeClock;
using runtime::ScopedClock;
using testing::Authority;
using testing::CallerGatedClock;
using testing::HeadOf;
using testing::kAction;
using testing::kEnvelope;
using testing::MessageOf;
using testing::PfxDoNome;
using testing::SimulatorSettings;
using vekt::testing::CommandOutput;
using vekt::testing::ReadBytes;
using vekt::testing::ShellQuote;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

const std::string kTimeout = "Timeout - Não foi possível obter a resposta do servidor";

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

const runtime::TDateTime kInstante = runtime::EncodeDateTime(2026, 3, 2, 10, 0, 0, 0);

TEST(SSLHttpLib, InstallsTheTransportOfEachValue) {
  TDFeSSL ssl;
  EXPECT_EQ(ssl.SSLHttpLib(), httpNone);
  EXPECT_EQ(ssl.SSLHttpClass().ClassName(), "TDFeSSLHttpClass");
  struct Case {
    TSSLHttpLib value;
    const char *plugin;
    bool winInet;
  };
  const Case cases[] = {{httpWinINet, "TDFeHttpWinHttp", true},
                        {httpWinHttp, "TDFeHttpWinHttp", false},
                        {httpOpenSSL, "TDFeHttpOpenSSL", false},
                        {httpIndy, "TDFeHttpIndy", false},
                        {httpNone, "TDFeSSLHttpClass", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    ssl.SetSSLHttpLib(c.value);
    EXPECT_EQ(ssl.SSLHttpLib(), c.value);
    EXPECT_EQ(ssl.SSLHttpClass().ClassName(), c.plugin);
    // The send threads get a plug-in of the same class, and request object.
    const auto copy = ssl.SSLHttpClassClass()(ssl);
    EXPECT_EQ(copy->ClassName(), c.plugin);
    if (auto *http = dynamic_cast<TDFeHttpWinHttp *>(copy.get())) {
      EXPECT_EQ(dynamic_cast<TVektWinINetReqResp *>(&http->ReqResp()) != nullptr, c.winInet);
    }
  }
}

TEST(TDFeSendThread, RefusesMissingParameters) {
  TDFeSSL ssl;
  const auto classe = ssl.SSLHttpClassClass();
  const std::string invalid = "TDFeSendThread, parâmetros inválidos";
  EXPECT_EQ(MessageOf([&] { TDFeSendThread(nullptr, classe, "<a/>", "https://x/", "", ""); }),
            invalid);
  EXPECT_EQ(MessageOf([&] { TDFeSendThread(&ssl, classe, "", "https://x/", "", ""); }), invalid);
  EXPECT_EQ(MessageOf([&] { TDFeSendThread(&ssl, classe, "<a/>", "", "", ""); }), invalid);
}

TEST(Enviar, PostsUnderTheLockWithTheClientCertificate) {
  Authority setup;
  const auto url = setup.sim.Url("s", "NFe_SP_H/NfeStatusServico");
  // An empty type is the SOAP 1.2 one; the certificate is loaded on the way.
  EXPECT_FALSE(setup.ssl.CertificadoLido());
  EXPECT_TRUE(Has(setup.ssl.Enviar(kEnvelope, url, kAction, ""), "<cStat>107</cStat>"));
  EXPECT_TRUE(setup.ssl.CertificadoLido());
  EXPECT_EQ(setup.ssl.HTTPResultCode(), 200);
  EXPECT_EQ(setup.ssl.InternalErrorCode(), 0);
  auto log = setup.sim.Log("s");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(Has(HeadOf(log[0].request),
                  "Content-Type: application/soap+xml; charset=utf-8; charset=utf-8\r\n"));
  EXPECT_TRUE(Has(log[0].details, "cliente=CN=EMPRESA TESTE LTDA:11222333000181"));

  // A failed exchange leaves the lock free: the next send goes through.
  const auto error = MessageOf(
      [&] { setup.ssl.Enviar(kEnvelope, "https://127.0.0.1:1/s/NfeStatusServico", kAction, ""); });
  EXPECT_EQ(error.rfind("Erro Interno: 12029\r\n", 0), 0u) << error;
  EXPECT_TRUE(Has(setup.ssl.Enviar(kEnvelope, url, kAction, "application/soap+xml", "Bearer abc"),
                  "<cStat>107</cStat>"));
  log = setup.sim.Log("s");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(Has(HeadOf(log[1].request), "Authorization: Bearer abc\r\n"));
  EXPECT_TRUE(Has(HeadOf(log[1].request), "Content-Type: application/soap+xml; charset=utf-8\r\n"));

  // Without the check a 500 answers its body.
  setup.sim.Control("s", "falha=status\nstatus.codigo=500\nstatus.corpo=quebrou\n");
  EXPECT_EQ(setup.ssl.Enviar(kEnvelope, url, kAction, "", "", false), "quebrou");
}

TEST(Enviar, OnAThreadTheReplyComesBackInTime) {
  Authority setup;
  setup.ssl.SetTimeOutPorThread(true);
  const auto url = setup.sim.Url("t", "NFe_SP_H/NfeStatusServico");
  EXPECT_TRUE(
      Has(setup.ssl.Enviar(kEnvelope, url, kAction, "", "Bearer abc"), "<cStat>107</cStat>"));
  auto log = setup.sim.Log("t");
  ASSERT_EQ(log.size(), 1u);
  // The thread never sends the authorisation header, and always checks the status.
  EXPECT_FALSE(Has(HeadOf(log[0].request), "Authorization"));
  EXPECT_TRUE(Has(log[0].details, "cliente=CN=EMPRESA TESTE LTDA:11222333000181"));
  setup.sim.Control("t", "falha=status\nstatus.codigo=500\nstatus.corpo=quebrou\n");
  const auto refused = MessageOf([&] { setup.ssl.Enviar(kEnvelope, url, kAction, "", "", false); });
  EXPECT_EQ(refused.rfind("Erro na thread de envio: Erro Interno: 0\r\nErro HTTP: 500\r\n", 0), 0u)
      << refused;
  // The thread's transport failing.
  const auto failed = MessageOf(
      [&] { setup.ssl.Enviar(kEnvelope, "https://127.0.0.1:1/t/NfeStatusServico", kAction, ""); });
  EXPECT_EQ(failed.rfind("Erro na thread de envio: Erro Interno: 12029\r\n", 0), 0u) << failed;
}

TEST(Enviar, OnAThreadTheDeadlineCountsMilliseconds) {
  Authority setup;
  setup.ssl.SetTimeOutPorThread(true);
  const auto url = setup.sim.Url("d", "NFe_SP_H/NfeStatusServico");
  // Neither limit is a whole number of seconds.
  for (int timeOut : {2500, 5500}) {
    SCOPED_TRACE(timeOut);
    setup.ssl.SetTimeOut(timeOut);
    setup.sim.Control("d", "reiniciar=1\natraso=60000\n");
    const size_t logged = setup.sim.Log("d").size();
    // Time moves once the request reached the authority: the send is then
    // abandoned with its exchange under way.
    // The thread's own exchange sees no time pass: only the facade's wait
    // can end the send, however slow a loaded machine makes the handshake.
    CallerGatedClock clock(kInstante, [&] { return setup.sim.Log("d").size() > logged; });
    ScopedClock scoped(clock);
    // The reply is a minute away: the send is abandoned once the clock has
    // passed the time-out, polling every 50 ms.
    EXPECT_EQ(MessageOf([&] { setup.ssl.Enviar(kEnvelope, url, kAction, ""); }), kTimeout);
    EXPECT_GT(clock.Slept().count(), timeOut);
    EXPECT_LE(clock.Slept().count(), timeOut + 50);
  }
  // The next send waits for the abandoned exchange to give the lock back.
  setup.sim.Control("d", "reiniciar=1\n");
  setup.ssl.SetTimeOut(120000); // real time, handshake included
  EXPECT_TRUE(Has(setup.ssl.Enviar(kEnvelope, url, kAction, ""), "<cStat>107</cStat>"));
}

TEST(Enviar, TheFacadeOrItsCertificateMayGoWhileAnAbandonedSendAborts) {
  Authority setup;
  for (bool replaceCertificate : {false, true}) {
    SCOPED_TRACE(replaceCertificate);
    const std::string prefix = replaceCertificate ? "g1" : "g0";
    setup.sim.Control(prefix, "atraso=60000\n");
    auto ssl = std::make_unique<TDFeSSL>();
    testing::ConfigureFor(*ssl, setup.sim, setup.trusted.Path());
    ssl->SetTimeOutPorThread(true);
    ssl->SetTimeOut(5000);
    {
      const size_t logged = setup.sim.Log(prefix).size();
      CallerGatedClock clock(kInstante, [&] { return setup.sim.Log(prefix).size() > logged; });
      ScopedClock scoped(clock);
      EXPECT_EQ(MessageOf([&] {
                  ssl->Enviar(kEnvelope, setup.sim.Url(prefix, "NfeStatusServico"), kAction, "");
                }),
                kTimeout);
    }
    // Right after: the exchange still aborting must not outlive what it
    // reads (the sanitizers watch).
    if (replaceCertificate)
      ssl->SetDadosPFX(Fixture("ecnpj.pfx"));
    ssl.reset();
  }
}

TEST(ValidarCNPJCertificado, ComparesTheCompanyRoots) {
  const std::string invalidDocument = base::VerificarCNPJ("11222333000182");
  ASSERT_FALSE(invalidDocument.empty());
  const std::string invalidAlphanumeric = base::VerificarCNPJ("12ABC34501DE36");
  ASSERT_FALSE(invalidAlphanumeric.empty());
  TempFolder folder;
  const std::string alphanumeric = PfxDoNome(folder, "EMPRESA NOVA LTDA:12ABC34501DE35");
  const std::string different = "O CNPJ do Documento é diferente do CNPJ do Certificado Digital";
  struct Case {
    std::string pfx;
    const char *documento;
    std::string expected; // empty: passes
  };
  const Case cases[] = {
      {Fixture("ecnpj.pfx"), "1122233300018", ""}, // 13 digits: not a CNPJ to check
      {Fixture("ecnpj.pfx"), "11.222.333/0001-81", ""},
      {Fixture("ecnpj.pfx"), "11222333000262", ""}, // another branch of the same company
      {Fixture("ecnpj.pfx"), "11444777000161", different},
      {Fixture("ecnpj.pfx"), "11222333000182", "Erro CNPJ Documento: " + invalidDocument},
      {Fixture("nodoc.pfx"), "11444777000161", ""}, // a certificate without CNPJ
      // An alphanumeric CNPJ, on either side, is a CNPJ to check.
      {Fixture("ecnpj.pfx"), "11.222.333/0A01-68", ""}, // a branch with letters
      {Fixture("ecnpj.pfx"), "12.ABC.345/01DE-35", different},
      {Fixture("ecnpj.pfx"), "12ABC34501DE36", "Erro CNPJ Documento: " + invalidAlphanumeric},
      {alphanumeric, "12.abc.345/01de-35", ""},
      {alphanumeric, "12ABC34502AB30", ""}, // another branch of the same company
      {alphanumeric, "11222333000181", different},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.documento);
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryWinCrypt);
    ssl.SetDadosPFX(c.pfx);
    ssl.SetSenha("1234");
    const std::string error = MessageOf([&] { ssl.ValidarCNPJCertificado(c.documento); });
    EXPECT_EQ(error, c.expected.empty() ? "(no EVektDFeException)" : c.expected);
  }
}

// A simulator that serves certificates without asking for one, a facade that
// downloads from it, and the cache file in folders yet to be made.
class Download : public ::testing::Test {
protected:
  Download() : setup_(SimulatorSettings{false, true, "11222333000181", {"--cliente-opcional"}}) {
    cache_ = folder_.File("certificados/empresa/cache.pfx");
    Serve("cert.pfx", ReadBytes(setup_.sim.PkiFile("cliente.pfx")));
  }
  void Serve(const std::string &name, const std::string &bytes) {
    WriteBytes(setup_.sim.PrefixFolder("pfx") + "/" + name, bytes);
  }
  std::string Url(const std::string &name) const { return setup_.sim.Origin() + "/pfx/" + name; }
  /// Points the facade at \p name with the cache, and loads.
  void Load(const std::string &name) {
    setup_.ssl.DescarregarCert();
    setup_.ssl.SetURLPFX(Url(name));
    setup_.ssl.SetArquivoPFX(cache_);
    setup_.ssl.CarregarCertificadoSeNecessario();
  }
  size_t Downloads() { return setup_.sim.Log("pfx").size(); }
  /// Writes \p pfx as the cache, changed at local midnight of \p day.
  void Cache(const std::string &pfx, runtime::TDateTime day) {
    fs::create_directories(fs::path(cache_).parent_path());
    WriteBytes(cache_, pfx);
    const int64_t when = runtime::DateTimeToUnix(day, false);
    const utimbuf times{when, when};
    ASSERT_EQ(::utime(cache_.c_str(), &times), 0);
  }

  Authority setup_;
  TempFolder folder_;
  std::string cache_;
};

TEST_F(Download, TheCertificateComesOverHttpsAndIsCachedPrivately) {
  Load("cert.pfx");
  EXPECT_TRUE(setup_.ssl.CertificadoLido());
  const std::string fingerprint =
      CommandOutput("openssl pkcs12 -in " + ShellQuote(setup_.sim.PkiFile("cliente.pfx")) +
                    " -passin pass:1234 -nokeys -clcerts | openssl x509 -noout -fingerprint -sha1");
  std::string expected = fingerprint.substr(fingerprint.find('=') + 1);
  std::erase(expected, ':');
  std::erase(expected, '\n');
  ASSERT_EQ(expected.size(), 40u) << fingerprint;
  EXPECT_EQ(setup_.ssl.DadosCertificado().ThumbPrint(), expected);

  // Downloaded without the client certificate, which is presented again after.
  const auto log = setup_.sim.Log("pfx");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].request.rfind("GET /pfx/cert.pfx HTTP/1.1\r\n", 0), 0u);
  EXPECT_TRUE(Has(log[0].details, "cliente=\n"));
  EXPECT_TRUE(setup_.ssl.UseCertificateHTTP());

  EXPECT_EQ(ReadBytes(cache_), ReadBytes(setup_.sim.PkiFile("cliente.pfx")));
  EXPECT_EQ(fs::status(cache_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(cache_).parent_path()), {}), 1);
}

TEST_F(Download, TheCacheServesWhileFarFromItsEndOrWrittenToday) {
  const std::string pfx = ReadBytes(setup_.sim.PkiFile("cliente.pfx"));
  Load("cert.pfx");
  const runtime::TDateTime end = runtime::DateOf(setup_.ssl.DadosCertificado().DataVenc());
  struct Case {
    const char *name;
    double daysBeforeEnd, cacheAge;
    bool downloads;
  };
  const Case cases[] = {
      {"16 days left, written a month ago", 16, 30, false},
      {"15 days left, written today", 15, 0, false},
      {"15 days left, written yesterday", 15, 1, true},
      {"expired, written yesterday", -3, 1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const runtime::TDateTime today = end - c.daysBeforeEnd;
    FakeClock clock(runtime::LocalToUtc(today + 0.5));
    ScopedClock scoped(clock);
    Cache(pfx, today - c.cacheAge);
    const size_t before = Downloads();
    Load("cert.pfx");
    EXPECT_TRUE(setup_.ssl.CertificadoLido());
    EXPECT_EQ(Downloads() - before, c.downloads ? 1u : 0u);
  }
}

TEST_F(Download, FailuresNameTheAddress) {
  Serve("vazio.pfx", "");
  Serve("texto.pfx", "isto não é um PFX");
  Serve("outra.pfx", Fixture("rsa4096.pfx"));
  struct Case {
    const char *file;
    bool cached;
    std::string expected;
  };
  const Case cases[] = {
      {"nada.pfx", false, "Http erro 404, baixando Certificado de " + Url("nada.pfx")},
      {"vazio.pfx", false, "Certificado obtido de " + Url("vazio.pfx") + " é inválido"},
      {"texto.pfx", false, "Certificado obtido de " + Url("texto.pfx") + " é inválido"},
      {"outra.pfx", true,
       "CNPJ do Certificado obtido de " + Url("outra.pfx") + " é diferente do CNPJ atual"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove(cache_);
    if (c.cached) // the company's certificate, kept since long ago
      Cache(Fixture("expired.pfx"), runtime::Date() - 400);
    EXPECT_EQ(MessageOf([&] { Load(c.file); }), c.expected);
    EXPECT_TRUE(setup_.ssl.UseCertificateHTTP());
    EXPECT_FALSE(setup_.ssl.CertificadoLido());
  }
  // Nothing was kept of the bad downloads.
  EXPECT_EQ(fs::exists(cache_), true); // the old copy of the last case
  EXPECT_EQ(ReadBytes(cache_), Fixture("expired.pfx"));
}
} // namespace VEKT_UNITY_ID
} // namespace
} // namespace vekt::fiscal::services
