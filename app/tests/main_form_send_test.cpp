// The send and the consultation commands of the main window on a copy of the
// sales database, the program's folder pointed at the tax-authority simulator
// as an installation is; every box in its order, the rows read with psql.

#include <gtest/gtest.h>

#include "app/main_form.h"

#include "app/tests/main_form_fixture.h"
#include "app/tests/recording_launcher.h"
#include "app/tests/sales_database.h"
#include "app/tests/scripted_dialogs.h"
#include "app/tests/simulated_authority.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <regex>
#include <string>
#include <vector>

namespace vekt::app {
namespace {
using runtime::IntToStr;
using test::PsqlRow;

class EnvioComandoTest : public test::VendasCopiaTest {
protected:
  void SetUp() override {
    VendasCopiaTest::SetUp();
    autoridade_.InstalarNaPastaDoPrograma();
    ::setenv("XDG_RUNTIME_DIR", pasta_.Path().c_str(), 1); // the temporary files' folder
    vekt::testing::WriteBytes(unidanfe_, "#!/bin/sh\n");
    lancador_ = &test::IniciarNaCopia(form_, pasta_, copia_, unidanfe_, autoridade_.NumeroSerie);
  }
  void TearDown() override {
    form_.FormClose();
    ::unsetenv("XDG_RUNTIME_DIR");
    VendasCopiaTest::TearDown();
  }

  // The grid on every date, on the row of invoice \p id; the log cleared.
  void Selecionar(int id) {
    test::SelecionarNota(form_, view_, id);
    dialogs_.Log.clear();
  }
  // nfestatus, the number of communications and the sale's nf of invoice \p id.
  static std::vector<std::string> Estado(int id) {
    const std::string n = IntToStr(id);
    return PsqlRow("SELECT nf.nfestatus, (SELECT count(*) FROM vendas.nfecomunicacao c WHERE "
                   "c.idnotafiscal = " +
                       n +
                       "), s.nf FROM vendas.notafiscal nf JOIN vendas.saida s ON s.idsaida = "
                       "nf.idsaida WHERE nf.idnotafiscal = " +
                       n,
                   copia_);
  }
  // The protocol number of the simulator's newest authorisation reply.
  std::string UltimoProtocolo() const {
    const auto trocas = autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo);
    std::smatch found;
    std::regex_search(trocas.back().reply, found, std::regex("<nProt>([0-9]+)</nProt>"));
    return found[1].str();
  }

  test::AutoridadeSimulada autoridade_;
  vekt::testing::TempFolder pasta_;
  const std::string unidanfe_ = pasta_.File("unidanfe");
  testing::ScriptedDialogs dialogs_;
  test::ScriptedMainView view_{dialogs_.Log};
  TFrmMain form_{view_, dialogs_};
  test::RecordingLauncher *lancador_ = nullptr;
};

TEST_F(EnvioComandoTest, AnAuthorisedInvoiceMarksTheSaleAndOffersTheDanfe) {
  // No: the invoice stays authorised.
  Selecionar(913);
  dialogs_.Respostas = {false};
  form_.menuEnviarClick();
  EXPECT_EQ(dialogs_.Log,
            (std::vector<std::string>{"Perguntar: 100 - Autorizado o uso da NF-e\n\nProtocolo: " +
                                          UltimoProtocolo() + ".\n\nDeseja imprimir o DANFE?",
                                      "Grade"}));
  EXPECT_EQ(Estado(913), (std::vector<std::string>{"3", "1", "t"}));
  EXPECT_EQ(dialogs_.Espera, 0);
  EXPECT_TRUE(lancador_->Chamadas.empty());
  EXPECT_EQ(view_.esperas, (std::vector<std::string>{"Enviando a NF-e à Sefaz, aguarde...", ""}));

  // Yes: the print command prints it.
  Selecionar(905);
  dialogs_.Respostas = {true};
  form_.menuEnviarClick();
  ASSERT_EQ(dialogs_.Log.size(), 3u);
  EXPECT_EQ(dialogs_.Log[1], "Grade"); // the print's own refresh
  EXPECT_EQ(dialogs_.Log[2], "Grade");
  EXPECT_EQ(Estado(905), (std::vector<std::string>{"5", "1", "t"}));
  ASSERT_EQ(lancador_->Chamadas.size(), 1u);
  EXPECT_NE(lancador_->Chamadas[0].arquivo.find("<nProt>" + UltimoProtocolo() + "</nProt>"),
            std::string::npos);
  EXPECT_EQ(dialogs_.Espera, 0);
}

// The send's refresh leaves the grid on the invoice sent: "Não" to the
// DANFE, then "Imprimir Danfe" prints that invoice, not the first row's.
TEST_F(EnvioComandoTest, AfterTheSendTheNextCommandActsOnTheSameInvoice) {
  // 910 has no sale: its status alone.
  const auto status = [] {
    return PsqlRow("SELECT nfestatus FROM vendas.notafiscal WHERE idnotafiscal = 910", copia_)[0];
  };
  Selecionar(910);
  ASSERT_NE(form_.qryNF.RecNo(), 1);
  dialogs_.Respostas = {false};
  form_.menuEnviarClick();
  ASSERT_EQ(status(), "3");
  const std::string nProt = UltimoProtocolo();
  dialogs_.Log.clear();
  form_.menuImprimirDanfeClick();
  EXPECT_EQ(dialogs_.Log, std::vector<std::string>{"Grade"});
  EXPECT_EQ(status(), "5");
  ASSERT_EQ(lancador_->Chamadas.size(), 1u);
  EXPECT_NE(lancador_->Chamadas[0].arquivo.find("<nProt>" + nProt + "</nProt>"), std::string::npos);
  EXPECT_EQ(form_.qryNF.FieldByName("idnotafiscal").AsInteger(), 910);
}

TEST_F(EnvioComandoTest, RefusalsDenialsAndFailuresAreShownAfterTheRefresh) {
  // An authorised invoice is not sent again; nothing is refreshed before the hourglass.
  Executar("UPDATE vendas.notafiscal SET nfestatus = 3 WHERE idnotafiscal = 901");
  Selecionar(901);
  form_.menuEnviarClick();
  EXPECT_EQ(dialogs_.Log, (std::vector<std::string>{
                              "Erro: Somente é possível enviar notas nos estados \"Criada\", "
                              "\"Processada ERRO\" e \"Impressa Contingência"}));
  EXPECT_EQ(Estado(901)[1], "0");

  // Denied.
  Executar("UPDATE vendas.notafiscal SET nfestatus = 4 WHERE idnotafiscal = 901");
  autoridade_.Controlar("protocolos=302");
  Selecionar(901);
  form_.menuEnviarClick();
  EXPECT_EQ(dialogs_.Log,
            (std::vector<std::string>{"Erro: Problema no envio da NF-e:\n\nResultado do "
                                      "processamento: 302 - Uso Denegado: Irregularidade fiscal "
                                      "do destinatário",
                                      "Grade"}));
  EXPECT_EQ(Estado(901), (std::vector<std::string>{"8", "1", "f"}));

  // The connection dropped: the status stays, the failure is recorded.
  autoridade_.Controlar("reiniciar=1\nfalha=derrubar");
  Selecionar(906);
  form_.menuEnviarClick();
  ASSERT_EQ(dialogs_.Log.size(), 2u);
  EXPECT_EQ(dialogs_.Log[0].rfind("Erro: Problema no envio da NF-e:\n\nFalha no envio da NFe.\n\n"
                                  "5001 - Falha de comunicação com a SEFA. Tente novamente mais "
                                  "tarde.\r\nCódigo: ",
                                  0),
            0u)
      << dialogs_.Log[0];
  EXPECT_EQ(Estado(906), (std::vector<std::string>{"1", "1", "f"}));
}

TEST_F(EnvioComandoTest, TheEditingItemSendsTheEditedDocument) {
  Selecionar(907);
  // Closed without saving: nothing happens.
  dialogs_.Entradas = {{false, ""}};
  form_.menuEnviarClick(true);
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_EQ(dialogs_.Log[0].rfind("EditarXML: <?xml", 0), 0u);
  EXPECT_EQ(Estado(907), (std::vector<std::string>{"1", "0", "f"}));

  // An edit that breaks the document fails its validation; nothing is stored.
  const auto trocar = [](const std::string &de, const std::string &para) {
    return [de, para](const std::string &xml) {
      return runtime::StringReplace(xml, de, para, runtime::rfReplaceAll);
    };
  };
  Selecionar(907);
  dialogs_.Entradas = {{true, "", trocar("<CFOP>5102</CFOP>", "<CFOP>51020</CFOP>")}};
  form_.menuEnviarClick(true);
  ASSERT_EQ(dialogs_.Log.size(), 3u);
  EXPECT_EQ(dialogs_.Log[1], "Grade");
  EXPECT_EQ(dialogs_.Log[2].rfind("Erro: Falha na validação dos dados da nota: ", 0), 0u)
      << dialogs_.Log[2];
  EXPECT_EQ(Estado(907), (std::vector<std::string>{"1", "0", "f"}));

  // An edit that is no longer XML is told in Portuguese with its line, before
  // anything is signed or stored.
  Selecionar(907);
  dialogs_.Log.clear();
  dialogs_.Entradas = {{true, "", trocar("</NFe>", "")}};
  form_.menuEnviarClick(true);
  ASSERT_EQ(dialogs_.Log.size(), 2u);
  EXPECT_EQ(dialogs_.Log[1].rfind("Erro: XML inválido na linha ", 0), 0u) << dialogs_.Log[1];
  EXPECT_NE(dialogs_.Log[1].find(", coluna "), std::string::npos) << dialogs_.Log[1];
  EXPECT_NE(dialogs_.Log[1].find(": o texto termina sem fechar a marca <NFe>, aberta na linha "),
            std::string::npos)
      << dialogs_.Log[1];
  EXPECT_EQ(Estado(907), (std::vector<std::string>{"1", "0", "f"}));

  // An edited street reaches the authority.
  Selecionar(907);
  dialogs_.Entradas = {{true, "", [](const std::string &xml) {
                          return std::regex_replace(xml, std::regex("<xLgr>[^<]*</xLgr>"),
                                                    "<xLgr>Travessa Editada 12</xLgr>");
                        }}};
  dialogs_.Respostas = {false};
  form_.menuEnviarClick(true);
  EXPECT_EQ(Estado(907), (std::vector<std::string>{"3", "1", "t"}));
  const auto trocas = autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo);
  EXPECT_NE(trocas.back().request.find("<xLgr>Travessa Editada 12</xLgr>"), std::string::npos);
}

// The editing path keeps its load while the editor is open, and another
// station sends the invoice meanwhile: authorised. The edited document is
// then neither sent nor stored over that authorisation; the person reads
// why, after the grid shows the invoice as it now is.
TEST_F(EnvioComandoTest, AnEditorKeptOpenWhileAnotherStationSendsSendsNothing) {
  test::OutraEstacao outra(copia_);
  Selecionar(917);
  std::string daOutra;
  dialogs_.Entradas = {{true, "", [&](const std::string &xml) {
                          EXPECT_TRUE(outra.Carregar(917)->Enviar(
                              TNfeCertificado(autoridade_.NumeroSerie), 8, true, daOutra))
                              << daOutra;
                          return std::regex_replace(xml, std::regex("<xLgr>[^<]*</xLgr>"),
                                                    "<xLgr>Travessa Editada 12</xLgr>");
                        }}};
  form_.menuEnviarClick(true);
  ASSERT_EQ(dialogs_.Log.size(), 3u);
  EXPECT_EQ(dialogs_.Log[1], "Grade");
  EXPECT_EQ(dialogs_.Log[2], "Erro: Nada foi enviado à SEFAZ.\nA NF-e foi alterada em outra "
                             "estação. Situação atual: \"Processada OK\".");
  EXPECT_EQ(Estado(917), (std::vector<std::string>{"3", "1", "t"}));
  const auto trocas = autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo);
  EXPECT_EQ(trocas.back().request.find("Travessa Editada"), std::string::npos);
  EXPECT_NE(daOutra.find("Protocolo: " + UltimoProtocolo()), std::string::npos);
}

// The connection lost under the save of an authorisation: the window tells
// what the authority answered and that it was not stored, its refresh works
// on a new connection, and the send, repeated, takes the authorisation the
// authority gave instead of making a second key.
TEST_F(EnvioComandoTest, AnAuthorisationLostWithTheConnectionIsTakenByTheNextSend) {
  Derrubar("BEFORE UPDATE ON vendas.notafiscal FOR EACH ROW WHEN (NEW.nfestatus = 3)");
  Selecionar(902);
  form_.menuEnviarClick();
  DerrubarNao("vendas.notafiscal");
  const std::string nProt = UltimoProtocolo();
  ASSERT_EQ(dialogs_.Log.size(), 2u);
  EXPECT_EQ(dialogs_.Log[0], "Grade");
  // What the authority answered, then the lost connection and what it left.
  EXPECT_EQ(dialogs_.Log[1].rfind("Erro: 100 - Autorizado o uso da NF-e\n\nProtocolo: " + nProt +
                                      ".\n\nA conexão com o banco de dados foi perdida: nada da "
                                      "resposta foi gravado;",
                                  0),
            0u)
      << dialogs_.Log[1];
  EXPECT_EQ(Estado(902), (std::vector<std::string>{"1", "1", "f"}));

  Selecionar(902);
  dialogs_.Respostas = {false};
  form_.menuEnviarClick();
  EXPECT_EQ(dialogs_.Log, (std::vector<std::string>{
                              "Perguntar: Resultado do processamento: 100 - Autorizado o uso da "
                              "NF-e\nNúmero do protocolo de autorização de uso: " +
                                  nProt + "\n\nDeseja imprimir o DANFE?",
                              "Grade"}));
  EXPECT_EQ(Estado(902), (std::vector<std::string>{"3", "2", "t"}));
}

// The sale is invoiced in the save of the authorisation: the connection lost
// at the sale's mark stores neither, and the consultation that then finds the
// authorisation invoices the sale with it.
TEST_F(EnvioComandoTest, TheSaleIsInvoicedWithTheAuthorisationThatFoundIt) {
  Derrubar("BEFORE UPDATE ON vendas.saida FOR EACH ROW WHEN (NEW.nf)");
  Selecionar(912);
  form_.menuEnviarClick();
  DerrubarNao("vendas.saida");
  ASSERT_EQ(dialogs_.Log.size(), 2u);
  EXPECT_NE(dialogs_.Log[1].find("A conexão com o banco de dados foi perdida: nada da resposta "
                                 "foi gravado"),
            std::string::npos)
      << dialogs_.Log[1];
  EXPECT_EQ(Estado(912), (std::vector<std::string>{"1", "1", "f"}));

  Selecionar(912);
  form_.menuConsultarNFenaSefazClick();
  EXPECT_EQ(Estado(912), (std::vector<std::string>{"3", "2", "t"}));
}

// The server ends the window's connection while it waits for the user: the
// command that meets it fails, and the next one connects anew with the grid
// still on the invoice chosen, so the send's printing finds it.
TEST_F(EnvioComandoTest, AConnectionLostWhileIdleIsReplacedByTheNextCommand) {
  Selecionar(903);
  Executar("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
           "WHERE datname = current_database() AND usename = 'vendas'");
  form_.menuEnviarClick();
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_NE(dialogs_.Log[0].find("terminating connection"), std::string::npos) << dialogs_.Log[0];
  dialogs_.Log.clear();

  dialogs_.Respostas = {true};
  form_.menuEnviarClick();
  EXPECT_EQ(Estado(903), (std::vector<std::string>{"5", "1", "t"}));
  EXPECT_EQ(lancador_->Chamadas.size(), 1u) << dialogs_.Log.back();
  ASSERT_EQ(dialogs_.Log.size(), 4u);
  EXPECT_EQ(dialogs_.Log[0], "Grade"); // opened again on the new connection
  EXPECT_EQ(dialogs_.Log[1].rfind("Perguntar: 100 - Autorizado o uso da NF-e", 0), 0u);
}

TEST_F(EnvioComandoTest, TheConsultationShowsItsMessageWhateverTheCode) {
  std::unique_ptr<TNfe> nfe = Carregar(913);
  autoridade_.Autorizar(*nfe);
  const std::string nProt = nfe->Comunicacoes[nfe->Comunicacoes.Count() - 1].NumeroProtocolo;
  Executar("UPDATE vendas.notafiscal SET nfestatus = 7 WHERE idnotafiscal = 913");
  Selecionar(913);
  form_.menuConsultarNFenaSefazClick();
  EXPECT_EQ(dialogs_.Log, (std::vector<std::string>{
                              "Informacao: Resultado do processamento: 100 - Autorizado o uso "
                              "da NF-e\nNúmero do protocolo de autorização de uso: " +
                                  nProt,
                              "Grade"}));
  EXPECT_EQ(Estado(913)[0], "3");
  EXPECT_EQ(view_.esperas,
            (std::vector<std::string>{"Consultando a NF-e na Sefaz, aguarde...", ""}));

  // A code that is no authorisation still shows its message in the same box;
  // a "not found" changes nothing of the authorisation held.
  autoridade_.Controlar("cStat.NfeConsultaProtocolo=217");
  Selecionar(913);
  form_.menuConsultarNFenaSefazClick();
  EXPECT_EQ(dialogs_.Log, (std::vector<std::string>{
                              "Informacao: NF-e não autorizada: 217 - Rejeição: NF-e não consta "
                              "na base de dados da SEFAZ\n\nA autorização de uso desta chave está "
                              "gravada (protocolo " +
                                  nProt + ") e prevalece: a NF-e continua \"Processada OK\".",
                              "Grade"}));
  EXPECT_EQ(Estado(913)[0], "3");

  // Never signed: refused after the hourglass, so the grid comes first.
  Selecionar(914);
  form_.menuConsultarNFenaSefazClick();
  EXPECT_EQ(dialogs_.Log,
            (std::vector<std::string>{
                "Grade", "Erro: A NF-e não possui chave formada. Tente enviá-la novamente."}));
}
} // namespace
} // namespace vekt::app
