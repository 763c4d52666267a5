// The services the application does not call but the component offers,
// against the tax-authority simulator over TLS: the NFC-e security codes and
// the raw post.

#include "fiscal/services/web_services.h"

#include "fiscal/services/tests/nfe_component_fixture.h"
#include "platform/testing/test_support.h"
#include "tools/sefaz-simulator/testing/simulator_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace vekt::fiscal::services {
namespace {
using sefazsim::testing::SimulatorProcess;
using testing::MessageOf;
using testing::ReadBytes;
namespace fs = std::filesystem;

class OtherServicesTest : public testing::NFeComponentFixture {
protected:
  void SetUp() override {
    NFeComponentFixture::SetUp();
    TConfiguracoesNFe &c = nfe_.Configuracoes();
    fs::create_directories(Path("confiaveis"));
    fs::copy_file(sim_.PkiFile("ca.pem"), Path("confiaveis/ca.pem"));
    sim_.WriteIni(Path("servicos.ini"), "SP", "p");
    c.Arquivos().SetIniServicos(Path("servicos.ini"));
    c.Certificados().SetDadosPFX("");
    c.Certificados().SetArquivoPFX(sim_.PkiFile("cliente.pfx"));
    c.Geral().SetSSLHttpLib(httpWinHttp);
    c.WebServices().SetPathCertificadosConfiaveis(Path("confiaveis"));
    c.WebServices().SetTimeOut(20000);
  }

  /// The simulator's exchanges whose details hold \p marca.
  std::vector<sefazsim::testing::LoggedExchange> Trocas(const std::string &marca) {
    std::vector<sefazsim::testing::LoggedExchange> found;
    for (auto &exchange : sim_.Log("p"))
      if (exchange.details.find(marca) != std::string::npos)
        found.push_back(exchange);
    return found;
  }

  /// The newest file in Docs whose name ends with \p fim (a reply: no
  /// request's "-ped-" before it).
  std::string Arquivo(const std::string &fim) {
    std::string nome;
    for (const auto &entrada : fs::directory_iterator(Path("docs"))) {
      const std::string atual = entrada.path().filename().string();
      const bool pedido = atual.find("-ped-") != std::string::npos;
      if (atual.ends_with(fim) && pedido == fim.starts_with("-ped-") && atual > nome)
        nome = atual;
    }
    return nome.empty() ? "" : ReadBytes(Path("docs") + "/" + nome);
  }

  SimulatorProcess sim_;
};

TEST_F(OtherServicesTest, SecurityCodesAreCreatedListedAndRevoked) {
  nfe_.Configuracoes().Geral().SetModeloDF(model::TModeloDF::moNFCe);
  TAdministrarCSCNFCe &csc = nfe_.WebServices().AdministrarCSCNFCe();
  csc.RaizCNPJ = "11222333";
  std::vector<TStatusNFe> estados;
  nfe_.OnStatusChange = [&](runtime::TComponent &) { estados.push_back(nfe_.Status()); };

  csc.indOp = model::TIndOp::iop2;
  for (int vez = 0; vez < 2; ++vez)
    ASSERT_TRUE(csc.Executar()) << csc.Msg;
  EXPECT_EQ(csc.RetAdmCSCNFCe().cStat, 151);
  ASSERT_EQ(csc.RetAdmCSCNFCe().dadosCsc.Count(), 1);
  const std::string segundo = csc.RetAdmCSCNFCe().dadosCsc.Items(0).codigoCsc;
  EXPECT_EQ(csc.RetAdmCSCNFCe().dadosCsc.Items(0).idCsc, 2);

  csc.indOp = model::TIndOp::iop3;
  csc.idCsc = 2;
  csc.codigoCsc = segundo;
  ASSERT_TRUE(csc.Executar()) << csc.Msg;
  EXPECT_EQ(csc.Msg, "Revogação de CSC realizada com sucesso");
  EXPECT_EQ(csc.GerarMsgLog(), "Versão Layout: 1.00 \r\nAmbiente: 2 \r\nStatus Código: 152 \r\n"
                               "Status Descrição: Revogação de CSC realizada com sucesso \r\n");
  EXPECT_FALSE(csc.Executar()); // revoked already
  EXPECT_EQ(csc.RetAdmCSCNFCe().cStat, 462);

  csc.indOp = model::TIndOp::iop1;
  ASSERT_TRUE(csc.Executar()) << csc.Msg;
  EXPECT_EQ(csc.RetAdmCSCNFCe().cStat, 150);
  ASSERT_EQ(csc.RetAdmCSCNFCe().dadosCsc.Count(), 1);
  EXPECT_EQ(csc.RetAdmCSCNFCe().dadosCsc.Items(0).idCsc, 1);
  EXPECT_EQ(estados.front(), TStatusNFe::stAdmCSC);
  EXPECT_EQ(nfe_.Status(), TStatusNFe::stIdle);

  // Layout 4.00 or not, the header goes; the simulator refuses a request without one.
  const auto trocas = Trocas("servico=AdministrarCSCNFCe");
  ASSERT_EQ(trocas.size(), 5u);
  for (const auto &troca : trocas)
    EXPECT_NE(troca.details.find("cabecalho=sim"), std::string::npos) << troca.details;
  // The last request and reply in Docs.
  EXPECT_NE(Arquivo("-ped-csc.xml").find("<indOp>1</indOp>"), std::string::npos);
  EXPECT_NE(Arquivo("-csc.xml").find("<cStat>150</cStat>"), std::string::npos);
}

TEST_F(OtherServicesTest, ARawPostSendsTheDocumentAsItIsAndAnswersTheBody) {
  const std::string documento = "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                                "versao=\"4.00\"><tpAmb>2</tpAmb><cUF>35</cUF>"
                                "<xServ>STATUS</xServ></consStatServ>";
  TNFeEnvioWebService &envio = nfe_.WebServices().EnvioWebService();
  envio.XMLEnvio = documento;
  envio.URLEnvio = sim_.Url("p", "Eco");
  envio.SoapAction = "http://www.portalfiscal.inf.br/nfe/wsdl/Eco";
  std::vector<TStatusNFe> estados;
  nfe_.OnStatusChange = [&](runtime::TComponent &) { estados.push_back(nfe_.Status()); };
  ASSERT_TRUE(envio.Executar()) << envio.Msg;
  EXPECT_EQ(envio.VersaoDados, "4.00");
  // The simulator echoes the document inside its result element.
  EXPECT_NE(envio.RetWS.find("<nfeResultMsg"), std::string::npos) << envio.RetWS;
  EXPECT_NE(envio.RetWS.find("<xServ>STATUS</xServ></consStatServ></nfeResultMsg>"),
            std::string::npos)
      << envio.RetWS;
  EXPECT_EQ(estados.front(), TStatusNFe::stEnvioWebService);

  // Below layout 4.00 the header carries the document's version.
  nfe_.Configuracoes().Geral().SetVersaoDF(model::TVersaoDF::ve310);
  ASSERT_TRUE(envio.Executar()) << envio.Msg;
  const auto trocas = Trocas("servico=Eco");
  ASSERT_EQ(trocas.size(), 2u);
  EXPECT_EQ(trocas[0].details.find("cabecalho=sim"), std::string::npos);
  EXPECT_NE(trocas[1].request.find("<versaoDados>4.00</versaoDados>"), std::string::npos)
      << trocas[1].request;
  EXPECT_NE(trocas[1].details.find("soapaction=http://www.portalfiscal.inf.br/nfe/wsdl/Eco\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(Path("docs")) && !fs::is_empty(Path("docs"))); // no files

  // A reply without soap:Body is an error that shows the reply.
  const std::string semCorpo = "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/"
                               "soap-envelope\"><soap:Header/></soap:Envelope>";
  sim_.Control("p", "falha=status\nstatus.codigo=200\nstatus.tipo=application/soap+xml\n"
                    "status.corpo=" + semCorpo + "\n");
  EXPECT_EQ(MessageOf([&] { envio.Executar(); }),
            "Erro ao obter resposta do webservice.\r\n" + semCorpo);
}
} // namespace
} // namespace vekt::fiscal::services
