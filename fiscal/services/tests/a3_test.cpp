// The crypto plug-in with certificates on a token (A3): a SoftHSM2 token
// holding the simulator PKI's client key, made by make_token.sh for this
// process, logged in with the facade's Senha, signing on the token and
// authenticating a send to the tax-authority simulator.

#include <gtest/gtest.h>

#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/dfe_ssl.h"
#include "fiscal/services/http_win_http.h"
#include "fiscal/services/tests/authority.h"
#include "fiscal/services/tests/test_tools.h"
#include "fiscal/services/win_crypt.h"
#include "platform/certstore/store.h"
#include "platform/certstore/token.h"

namespace vekt::fiscal::services {
namespace {
using certstore::Certificate;
using certstore::Store;
using certstore::StoreLocation;
using certstore::TokenCertificate;
using certstore::TokenCertificates;
using certstore::TokenUri;
using certstore::testing::Fixture;
using certstore::testing::StoreRootTest;
using testing::MessageOf;
using testing::SimulatorProcess;
using testing::SimulatorSettings;

const std::string kModule = "/usr/lib/softhsm/libsofthsm2.so";
const std::string kNaoLogado = "Falha em obter Provedor de Criptografia do Certificado. Erro: "
                               "00000101";

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

/// A test PKI of the simulator whose client key and certificate are on the
/// token "VEKT A3" (id 0102), beside ecpf's certificate without its key
/// (id 0909). SOFTHSM2_CONF is set before any module is loaded.
const std::string &Tokens() {
  struct Folder {
    vekt::testing::TempFolder folder;
    std::string dir = folder.Path();
    Folder() {
      if (sefazsim::testing::RunSimulator(
              {"--criar-pki", dir + "/pki", "--cnpj", "11222333000181"}) != 0)
        throw std::runtime_error("the simulator made no PKI");
      const std::string command =
          std::string(VEKT_MAKE_TOKEN) + " '" + dir + "' 'VEKT A3' cliente '" + dir +
          "/pki/cliente.key' '" + dir + "/pki/cliente.pem' 0102 ecpf - '" +
          certstore::testing::FixtureDir() + "/ecpf.pem' 0909 >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0)
        throw std::runtime_error("make_token.sh failed");
      ::setenv("SOFTHSM2_CONF", (dir + "/softhsm2.conf").c_str(), 1);
    }
  };
  static Folder folder;
  return folder.dir;
}

/// A store of its own holding the token's client certificate (A3) and an
/// e-CNPJ in a key file (A1).
class A3Test : public StoreRootTest {
protected:
  void SetUp() override {
    Tokens();
    StoreRootTest::SetUp();
    std::vector<TokenCertificate> found = TokenCertificates(kModule, "VEKT A3");
    ASSERT_EQ(found.size(), 1u);
    cliente_ = found[0];
    store().AddToken(*cliente_);
    certstore::ImportPfx(Fixture("ecnpj.pfx"), "1234");
  }
  void TearDown() override {
    EXPECT_EQ(TDFeWinCrypt::ListaDePINs(), "") << "a test left a token logged in";
    StoreRootTest::TearDown();
  }
  Store store() const { return Store::Create(StoreLocation::CurrentUser, "My"); }
  std::string Serie() const { return cliente_->certificate.SerialNumber(); }
  static void Configurar(TDFeSSL &ssl, const std::string &serie, const std::string &senha) {
    ssl.SetSSLCryptLib(cryWinCrypt);
    ssl.SetNumeroSerie(serie);
    ssl.SetSenha(senha);
  }
  static std::string Assinar(TDFeSSL &ssl, const std::string &texto) {
    return ssl.CalcHash(texto, dgstSHA256, hoBinary, true);
  }

  std::optional<TokenCertificate> cliente_; // set by SetUp
};

TEST_F(A3Test, LogsInOncePerProcessSignsOnTheTokenAndLogsOutWhenUnloaded) {
  TDFeSSL a;
  Configurar(a, Serie(), "1234");
  a.CarregarCertificadoSeNecessario();
  EXPECT_EQ(a.DadosCertificado().Tipo(), tpcA3);
  EXPECT_EQ(a.DadosCertificado().CNPJ(), "11222333000181");
  EXPECT_EQ(TDFeWinCrypt::ListaDePINs(), Serie() + ",");
  const std::string texto = "<infNFe Id=\"NFe35\">assinado no token</infNFe>";
  const std::string assinatura = Assinar(a, texto);
  EXPECT_EQ(assinatura.size(), 256u);
  EXPECT_TRUE(a.ValidarHash(texto, dgstSHA256, assinatura, true));
  EXPECT_FALSE(a.ValidarHash(texto + " ", dgstSHA256, assinatura, true));
  // The same signature as a key file of the same key gives.
  const Certificate arquivo = cliente_->certificate.WithPrivateKey(
      ::vekt::testing::ReadBytes(Tokens() + "/pki/cliente.key"));
  certstore::Hash hash(certstore::DigestAlgorithm::SHA256);
  hash.Update(texto);
  EXPECT_EQ(arquivo.SignDigest(certstore::DigestAlgorithm::SHA256, hash.Final()), assinatura);

  // Loaded again in the process: no second login, so even a wrong Senha
  // loads, and the token signs for it.
  TDFeSSL b;
  Configurar(b, Serie(), "0000");
  b.CarregarCertificadoSeNecessario();
  EXPECT_EQ(b.DadosCertificado().Tipo(), tpcA3);
  EXPECT_EQ(Assinar(b, texto), assinatura);
  EXPECT_EQ(b.Senha(), "0000");

  // Unloading logs the token out for everyone and forgets the serial.
  a.DescarregarCert();
  EXPECT_EQ(TDFeWinCrypt::ListaDePINs(), "");
  const std::string erro = MessageOf([&] { Assinar(b, texto); });
  EXPECT_EQ(erro.rfind(kNaoLogado, 0), 0u) << erro;

  // The next load logs in again: the wrong PIN fails and is cleared, so the
  // load after it presents none and loads without a login.
  b.DescarregarCert();
  EXPECT_EQ(MessageOf([&] { b.CarregarCertificadoSeNecessario(); }),
            "O cartão não pode ser acessado porque o PIN errado foi apresentado.");
  EXPECT_EQ(b.Senha(), "");
  EXPECT_FALSE(b.CertificadoLido());
  b.CarregarCertificadoSeNecessario();
  EXPECT_EQ(b.DadosCertificado().Tipo(), tpcA3);
  EXPECT_EQ(TDFeWinCrypt::ListaDePINs(), "");
  EXPECT_EQ(MessageOf([&] { Assinar(b, texto); }).rfind(kNaoLogado, 0), 0u);

  // A token key is never exported.
  EXPECT_EQ(MessageOf([&] { a.SSLCryptClass().GetDadosPFX(); }),
            "Certificado não permite Exportar Chave Privada.");
  EXPECT_THROW(a.SSLCryptClass().GetDadosPFX(), model::EVektDFeExceptionNoPrivateKey);
  a.DescarregarCert();
}

TEST_F(A3Test, UnreachableModulesTokensAndKeysSayWhatFailed) {
  struct Caso {
    const char *nome;
    TokenUri uri;
    const char *erro;
  };
  TokenUri uri = cliente_->uri;
  const Caso casos[] = {
      {"no module file",
       {uri.Token, uri.Serial, uri.Object, uri.Id, "/nao/existe/libmodulo.so"},
       "Provedor de Criptografia não encontrado. Verifique a configuração do Certificado"},
      {"token removed",
       {"VEKT REMOVIDO", "", uri.Object, uri.Id, kModule},
       "O recipiente da chave não pôde ser aberto"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    store().AddToken({cliente_->certificate, c.uri});
    TDFeSSL ssl;
    Configurar(ssl, Serie(), "1234");
    EXPECT_EQ(MessageOf([&] { ssl.CarregarCertificadoSeNecessario(); }), c.erro);
  }

  // A registered certificate whose key is not on the token (anymore).
  const Certificate ecpf = Certificate::FromPem(Fixture("ecpf.pem"));
  store().AddToken({ecpf, {"VEKT A3", "", "ecpf", "\x09\x09", kModule}});
  TDFeSSL ssl;
  Configurar(ssl, ecpf.SerialNumber(), "1234");
  ssl.CarregarCertificadoSeNecessario();
  EXPECT_EQ(ssl.DadosCertificado().Tipo(), tpcDesconhecido);
  EXPECT_EQ(TDFeWinCrypt::ListaDePINs(), ""); // no key, no login
}

TEST_F(A3Test, AnA1AndAnA3CertificateShareOneStore) {
  TDFeSSL ssl;
  Configurar(ssl, "", "");
  ssl.LerCertificadosStore();
  ASSERT_EQ(ssl.ListaCertificados().Count(), 2);
  Configurar(ssl, "0080A1B2C3D4", "1234");
  ssl.CarregarCertificadoSeNecessario();
  EXPECT_EQ(ssl.DadosCertificado().Tipo(), tpcA1);
  EXPECT_EQ(TDFeWinCrypt::ListaDePINs(), ""); // a key file has no PIN
  EXPECT_EQ(ssl.SSLCryptClass().GetDadosPFX().empty(), false);
}

TEST_F(A3Test, TheTokenKeyAuthenticatesASendToTheAuthority) {
  // The simulator trusts the PKI whose client key is on the token.
  SimulatorProcess sim(SimulatorSettings{
      false, true, "11222333000181", {"--ca-clientes", Tokens() + "/pki/ca.pem"}});
  vekt::testing::TempFolder trusted;
  std::filesystem::copy_file(sim.PkiFile("ca.pem"), trusted.File("ca.pem"));
  TDFeSSL ssl;
  Configurar(ssl, Serie(), "1234");
  ssl.SetPathCertificadosConfiaveis(trusted.Path());
  ssl.SetSSLHttpLib(httpWinHttp);
  ssl.SetTimeOut(10000);
  const std::string url = sim.Url("a3", "NFe_SP_H/NfeStatusServico");
  EXPECT_TRUE(Has(ssl.Enviar(testing::kEnvelope, url, testing::kAction, ""), "<cStat>107</cStat>"));
  auto log = sim.Log("a3");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(Has(log[0].details, "cliente=CN=EMPRESA TESTE LTDA:11222333000181"))
      << log[0].details;

  // curl with OpenSSL's pkcs11 engine over the same token key, as a check
  // of the token and the simulator without our code.
  int status = -1;
  const std::string saida = ::vekt::testing::CommandOutput(
      "SOFTHSM2_CONF='" + Tokens() +
          "/softhsm2.conf' curl -s --engine pkcs11 --key-type ENG "
          "--key 'pkcs11:token=VEKT%20A3;id=%01%02;type=private;pin-value=1234' --cert '" +
          Tokens() + "/pki/cliente.pem' --cacert '" + sim.PkiFile("ca.pem") +
          "' -H 'Content-Type: application/soap+xml; charset=utf-8' --data-binary '" +
          testing::kEnvelope + "' '" + url + "' 2>&1",
      &status);
  EXPECT_EQ(status, 0) << saida;
  EXPECT_TRUE(Has(saida, "<cStat>107</cStat>")) << saida;
  ASSERT_EQ(sim.Log("a3").size(), 2u);

  // The OpenSSL transport needs the key as a PFX: the token's is refused
  // (EVektDFeExceptionNoPrivateKey from GetDadosPFX, reported in the
  // transport's message) before anything is sent.
  ssl.SetSSLHttpLib(httpOpenSSL);
  EXPECT_THROW(ssl.SSLCryptClass().GetDadosPFX(), model::EVektDFeExceptionNoPrivateKey);
  EXPECT_EQ(MessageOf([&] { ssl.Enviar(testing::kEnvelope, url, testing::kAction, ""); }),
            "Erro Interno: 0\r\nErro HTTP: 0\r\nURL: " + url +
                "\r\nCertificado não permite Exportar Chave Privada.\r\n");
  EXPECT_EQ(sim.Log("a3").size(), 2u);

  ssl.DescarregarCert();
}
} // namespace
} // namespace vekt::fiscal::services
