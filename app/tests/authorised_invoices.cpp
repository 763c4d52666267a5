/*
 * Takes sample invoices through the authority's operations for other tests to use. One simulated
 * authority serves the whole suite: it is created after the database copy and deleted before it,
 * and each test's SetUp reads from it the certificate serial that the operations then use. A
 * refused cancellation or correction fails the test with its message but does not stop it.
 */
#include "app/tests/authorised_invoices.h"

#include "app/tests/simulated_authority.h"
#include "fiscal/services/nfe_component.h"

namespace vekt::app::test {
void SimuladorTest::SetUpTestSuite() {
  VendasCopiaTest::SetUpTestSuite();
  autoridade_ = new AutoridadeSimulada();
}

void SimuladorTest::TearDownTestSuite() {
  delete autoridade_;
  autoridade_ = nullptr;
  VendasCopiaTest::TearDownTestSuite();
}

void SimuladorTest::SetUp() {
  VendasCopiaTest::SetUp();
  // The simulator's client certificate signs too: the CNPJ root of the
  // sample's first two companies.
  certificado_.NumeroSerie = autoridade_->NumeroSerie;
}

sefazsim::testing::SimulatorProcess &SimuladorTest::Simulador() {
  return autoridade_->sim;
}

void SimuladorTest::Apontar(TNfe &nfe) const {
  autoridade_->Apontar(*nfe.ComponenteNFe);
  nfe.ComponenteNFe->Configuracoes().Certificados().SetNumeroSerie(certificado_.NumeroSerie);
}

std::unique_ptr<TNfe> SimuladorTest::Autorizada(int id) {
  std::unique_ptr<TNfe> nfe = Carregar(id);
  autoridade_->Autorizar(*nfe);
  return nfe;
}

void SimuladorTest::Cancelar(TNfe &nfe) {
  std::string mensagem;
  EXPECT_TRUE(nfe.Cancelar(certificado_, "Pedido cancelado pelo cliente", mensagem,
                           nfe.Contexto().IdUsuario()))
      << mensagem;
}

void SimuladorTest::ImprimirEmContingencia(TNfe &nfe) {
  // The emission type, moment and reason are set before GerarXML so that the document is built
  // with them; status 7 and the save follow, storing the invoice with its XML.
  nfe.Identificacao.TipoEmissao = 2;
  nfe.Identificacao.DataContingencia = runtime::Now();
  nfe.Identificacao.JustificativaContingencia = "Sem internet desde 9h";
  nfe.GerarXML(certificado_);
  nfe.Status = 7;
  nfe.Salvar();
}

std::string SimuladorTest::CorrigirCarta(TNfe &nfe, const std::string &texto) {
  std::string documento, mensagem;
  EXPECT_TRUE(nfe.EnviarCartaCorrecao(certificado_, nfe.Contexto().IdUsuario(), documento,
                                      mensagem, runtime::Now(), texto))
      << mensagem;
  return documento;
}
} // namespace vekt::app::test
