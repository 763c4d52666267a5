// The OpenSSL and SOAP-runtime plug-ins against the tax-authority simulator:
// the sends of the default plug-ins again with these, their request heads,
// the server-certificate check and the failures each reports its own way.

#include "fiscal/model/tests/nfe_fixtures.h"
#include "fiscal/services/dfe_ssl.h"
#include "fiscal/services/http_openssl.h"
#include "fiscal/services/openssl_crypt.h"
#include "fiscal/services/tests/authority.h"
#include "fiscal/services/tests/nfe_component_fixture.h"
#include "fiscal/services/tests/test_tools.h"
#include "net/ssl_lib.h"
#include "platform/testing/test_support.h"

#include <gtest/gtest.h>

namespace vekt::fiscal::services {
namespace {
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

struct Plugins {
  TSSLCryptLib crypt;
  TSSLHttpLib http;
  const char *name;
};
const Plugins kPlugins[] = {{cryOpenSSL, httpOpenSSL, "OpenSSL"},
                            {cryWinCrypt, httpOpenSSL, "store and OpenSSL"}};

/// The simulator and a facade with \p plugins, trusting the simulator.
struct PluginAuthority : Authority {
  explicit PluginAuthority(const Plugins &plugins) : Authority(SimulatorSettings{}, plugins.http) {
    ssl.SetSSLCryptLib(plugins.crypt);
    ssl.SetArquivoPFX(sim.PkiFile("cliente.pfx"));
    ssl.SetSenha("1234");
  }
};

TEST(PluginSend, TheStatusServiceAnswersThroughEachPlugin) {
  for (const Plugins &p : kPlugins) {
    SCOPED_TRACE(p.name);
    PluginAuthority setup(p);
    EXPECT_EQ(setup.ssl.SSLHttpClassClass()(setup.ssl)->ClassName(),
              setup.ssl.SSLHttpClass().ClassName());
    const auto url = setup.sim.Url("s", "NFe_SP_H/NfeStatusServico");
    EXPECT_TRUE(Has(setup.ssl.Enviar(kEnvelope, url, kAction, kSoapType), "<cStat>107</cStat>"));
    EXPECT_EQ(setup.ssl.HTTPResultCode(), 200);
    const auto log = setup.sim.Log("s");
    ASSERT_EQ(log.size(), 1u);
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
  EXPECT_EQ(setup.ssl.SSLHttpClass()
                .HeaderResp()
                .FieldValue("Content-Type")
                .rfind("application/soap+xml", 0),
            0u);
}

TEST(HttpOpenSSL, TheProtocolMustBeOneTheLibraryHas) {
  PluginAuthority setup(kPlugins[0]);
  const auto url = setup.sim.Url("v", "NFe_SP_H/NfeStatusServico");
  auto &http = static_cast<TDFeHttpOpenSSL &>(setup.ssl.SSLHttpClass());
  setup.ssl.SetSSLType(net::LT_SSLv3);
  http.Clear();
  const std::string message = MessageOf([&] { http.ExecutarMetodo("POST", url); });
  EXPECT_EQ(message, net::SslLibVersionText(0) + ", não suporta LT_SSLv3");
  EXPECT_EQ(http.GetDescricaoErro(), message);
  EXPECT_TRUE(setup.sim.Log("v").empty());
  // The generic method, and each version the simulator speaks.
  for (const net::TSSLType type : {net::LT_all, net::LT_TLSv1_2}) {
    SCOPED_TRACE(type);
    setup.ssl.SetSSLType(type);
    EXPECT_TRUE(Has(setup.ssl.Enviar(kEnvelope, url, kAction, kSoapType), "<cStat>107</cStat>"));
  }
  const auto log = setup.sim.Log("v");
  ASSERT_EQ(log.size(), 2u);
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
  EXPECT_TRUE(setup.sim.Log("c").empty());
  // The lenient choice accepts it.
  setup.ssl.SetVerificarCertificadoServidor(false);
  EXPECT_TRUE(Has(setup.ssl.Enviar(kEnvelope, url, kAction, kSoapType), "<cStat>107</cStat>"));
  EXPECT_EQ(setup.sim.Log("c").size(), 1u);
}

TEST(HttpOpenSSL, FailuresCarryTheSocketsCodes) {
  PluginAuthority setup(kPlugins[0]);
  auto &http = setup.ssl.SSLHttpClass();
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
  setup.sim.Control("f", "falha=status\nstatus.codigo=404\nstatus.corpo=sumiu\n");
  EXPECT_EQ(setup.ssl.Enviar(kEnvelope, good, kAction, kSoapType, "", false), "sumiu");
  EXPECT_EQ(setup.ssl.HTTPResultCode(), 404);
}

// Signing through the OpenSSL plug-in: xmlsec1 verifies the invoice.
class OpenSSLSigning : public testing::NFeComponentFixture {};

TEST_F(OpenSSLSigning, SignedInvoicesVerify) {
  nfe_.Configuracoes().Geral().SetSSLCryptLib(cryOpenSSL);
  ASSERT_EQ(nfe_.SSL().SSLCryptClass().ClassName(), "TDFeOpenSSL");
  NotaFiscal &nota = nfe_.NotasFiscais().Add();
  model::testing::NFeRegimeNormal(nota.NFe);
  nota.Assinar();
  EXPECT_TRUE(XmlsecVerifies(nota.XMLAssinado()));
  EXPECT_EQ(nota.NFe.Signature.X509Certificate, nfe_.SSL().DadosCertificado().DERBase64());
}
} // namespace
} // namespace vekt::fiscal::services
