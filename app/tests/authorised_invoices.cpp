#include "app/tests/authorised_invoices.h"

#include "base/files.h"
#include "fiscal/services/nfe_component.h"
#include "fiscal/services/web_services.h"
#include "platform/certstore/store.h"

#include <cstdlib>
#include <filesystem>

namespace vekt::app::test {
namespace fs = std::filesystem;
using fiscal::services::TVektNFe;

void SimuladorTest::SetUpTestSuite() {
  VendasCopiaTest::SetUpTestSuite();
  simulador_ = new sefazsim::testing::SimulatorProcess();
  pasta_ = new vekt::testing::TempFolder();
  fs::create_directories(pasta_->File("confiaveis"));
  fs::copy_file(simulador_->PkiFile("ca.pem"), pasta_->File("confiaveis/ca.pem"));
  // The sample's companies are in Pará.
  simulador_->WriteIni(pasta_->File("servicos.ini"), "PA", "p");
}

void SimuladorTest::TearDownTestSuite() {
  delete pasta_;
  delete simulador_;
  pasta_ = nullptr;
  simulador_ = nullptr;
  VendasCopiaTest::TearDownTestSuite();
}

void SimuladorTest::SetUp() {
  VendasCopiaTest::SetUp();
  // The day's log, which GerarXML writes, lives beside the program.
  fs::create_directories(Logs());
  ::setenv("VEKTNFE_CERTSTORE", loja_.Path().c_str(), 1);
  // The simulator's client certificate signs too: the CNPJ root of the
  // sample's first two companies.
  certificado_.NumeroSerie =
      certstore::ImportPfx(vekt::testing::ReadBytes(simulador_->PkiFile("cliente.pfx")), "1234")
          .SerialNumber();
}

void SimuladorTest::TearDown() {
  fs::remove_all(Logs());
  ::unsetenv("VEKTNFE_CERTSTORE");
  VendasCopiaTest::TearDown();
}

std::string SimuladorTest::Logs() {
  return base::PastaDoAplicativo() + "Logs";
}

void SimuladorTest::Apontar(TNfe &nfe) const {
  fiscal::services::TConfiguracoesNFe &c = nfe.ComponenteNFe->Configuracoes();
  c.Arquivos().SetIniServicos(pasta_->File("servicos.ini"));
  c.Arquivos().SetPathSchemas(std::string(VEKT_SCHEMAS_DIR) + "/");
  c.WebServices().SetPathCertificadosConfiaveis(pasta_->File("confiaveis"));
  c.WebServices().SetTimeOut(20000);
  c.Certificados().SetNumeroSerie(certificado_.NumeroSerie);
}

// A communication of \p nfe as the commands record them.
static TNfeComunicacao &NovaComunicacao(TNfe &nfe, uint8_t tipo, int codigo,
                                        const std::string &mensagem, const std::string &xml,
                                        const std::string &protocolo) {
  auto comunicacao = std::make_unique<TNfeComunicacao>(nfe);
  comunicacao->Tipo = tipo;
  comunicacao->IdUsuario = nfe.Contexto().IdUsuario();
  comunicacao->DataRegistro = runtime::Now();
  comunicacao->CodigoRetorno = codigo;
  comunicacao->MensagemRetorno = mensagem;
  comunicacao->XMLRetorno = xml;
  comunicacao->NumeroProtocolo = protocolo;
  return nfe.Comunicacoes[nfe.Comunicacoes.Add(std::move(comunicacao))];
}

std::unique_ptr<TNfe> SimuladorTest::Autorizada(int id) {
  std::unique_ptr<TNfe> nfe = Carregar(id);
  Apontar(*nfe);
  std::string mensagem;
  EXPECT_TRUE(nfe->Enviar(certificado_, nfe->Contexto().IdUsuario(), true, mensagem)) << mensagem;
  return nfe;
}

void SimuladorTest::EnviarEvento(TNfe &nfe, uint8_t tipo) {
  TVektNFe &componente = *nfe.ComponenteNFe;
  componente.EventoNFe().Evento[0].InfEvento.dhEvento = runtime::Now();
  EXPECT_TRUE(componente.EnviarEvento(nfe.IdNotaFiscal)) << nfe.MensagemErroTransmissao;
  const fiscal::messages::TRetInfEvento &registro = componente.EventoNFe().Evento[0].RetInfEvento;
  EXPECT_EQ(registro.cStat, 135) << registro.xMotivo;
  NovaComunicacao(nfe, tipo, registro.cStat, registro.xMotivo, registro.XML, registro.nProt);
  componente.EventoNFe().Evento.Clear();
}

void SimuladorTest::Cancelar(TNfe &nfe) {
  fiscal::messages::TInfEvento &evento = nfe.ComponenteNFe->EventoNFe().Evento.New().InfEvento;
  evento.tpEvento = fiscal::model::TtpEvento::Cancelamento;
  evento.detEvento.xJust = "Pedido cancelado pelo cliente";
  EnviarEvento(nfe, 2);
  nfe.Status = 6;
  nfe.Salvar();
}

void SimuladorTest::CorrigirCarta(TNfe &nfe, int sequencia, const std::string &texto) {
  fiscal::messages::TInfEvento &evento = nfe.ComponenteNFe->EventoNFe().Evento.New().InfEvento;
  evento.tpEvento = fiscal::model::TtpEvento::CCe;
  evento.nSeqEvento = sequencia;
  evento.detEvento.xCorrecao = texto;
  evento.detEvento.SetxCondUso(""); // the letter's own conditions
  EnviarEvento(nfe, 3);
  nfe.Comunicacoes[nfe.Comunicacoes.Count() - 1].SequencialCorrecao = sequencia;
  nfe.Comunicacoes[nfe.Comunicacoes.Count() - 1].TextoCartaCorrecao = texto;
  nfe.Salvar();
}
} // namespace vekt::app::test
