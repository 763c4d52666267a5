// The printing commands on invoices of a copy of the sales database, some
// authorised, cancelled by the simulator: the printing program is recorded
// with the file it would have read.

#include <gtest/gtest.h>

#include "app/main_form.h"

#include "app/nfe_util.h"
#include "app/tests/authorised_invoices.h"
#include "app/tests/main_form_fixture.h"
#include "app/tests/recording_launcher.h"
#include "app/tests/scripted_dialogs.h"
#include "app/tests/simulated_authority.h"
#include "platform/runtime/files.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace vekt::app {
namespace {
namespace fs = std::filesystem;
using test::PsqlRow;
using vekt::testing::ReadBytes;

const std::string kAtencao =
    "A T E N Ç Ã O\r\n\r\nVocê selecionou a impressão em modo de CONTINGÊNCIA.\r\nCertifique "
    "que utilizará o Formulário de Segurança para impressão de Documento Auxiliar de Documento "
    "Fiscal Eletrônico (FS-DA), e que realizará o POSTERIOR ENVIO da NF-e à Sefaz.\r\n\r\nTem "
    "certeza que deseja continuar?";

class ImprimirTest : public test::SimuladorTest {
protected:
  void SetUp() override {
    SimuladorTest::SetUp();
    temporarios_.emplace("XDG_RUNTIME_DIR", pasta_.Path()); // the temporary files' folder
    vekt::testing::WriteBytes(unidanfe_, "#!/bin/sh\n");
  }
  void TearDown() override {
    form_.FormClose();
    temporarios_.reset();
    SimuladorTest::TearDown();
  }

  // Start-up on the copy with the printing program at unidanfe_ and \p
  // trocas; the launcher recorded and the certificate chosen.
  void Iniciar(std::vector<std::pair<std::string, std::string>> trocas = {}) {
    lancador_ = &test::IniciarNaCopia(form_, pasta_, copia_, unidanfe_, certificado_.NumeroSerie,
                                      std::move(trocas));
  }
  // The grid on every date, on the row of invoice \p id; the log cleared.
  void Selecionar(int id) {
    test::SelecionarNota(form_, view_, id);
    dialogs_.Log.clear();
  }
  // An NF-e of the sample in status \p status; with \p doCertificado, of
  // the companies of the certificate's CNPJ root.
  static int NotaComStatus(int status, bool doCertificado = false) {
    return std::stoi(PsqlRow("SELECT min(idnotafiscal) FROM vendas.notafiscal WHERE nfestatus = " +
                                 std::to_string(status) + " AND codigomodelo = '55'" +
                                 (doCertificado ? " AND tipolayout IN (1, 2)" : ""),
                             copia_)[0]);
  }
  static std::vector<std::string> Estado(int id) {
    return PsqlRow("SELECT nfestatus, nfetipoemissao, nfechave, nfejustcontingencia, "
                   "nfedatacontingencia IS NOT NULL FROM vendas.notafiscal WHERE idnotafiscal = " +
                       std::to_string(id),
                   copia_);
  }
  // Whether \p chamada printed a file of its own of invoice \p id.
  ::testing::AssertionResult Impressao(const test::RecordingLauncher::Chamada &chamada, int id,
                                       bool contingencia = false) {
    return test::ImpressaoDe(chamada, unidanfe_, pasta_.File("vektnfe/"), id, contingencia);
  }
  vekt::testing::TempFolder pasta_;
  std::optional<vekt::testing::ScopedEnvironment> temporarios_;
  // The kernel's path (UTF-8): the configuration holds it as text.
  const std::string unidanfe_ = pasta_.File("uni danfe \"4\" vers\xC3\xA3o.sh");
  testing::ScriptedDialogs dialogs_;
  test::ScriptedMainView view_{dialogs_.Log};
  TFrmMain form_{view_, dialogs_};
  test::RecordingLauncher *lancador_ = nullptr;
};

TEST_F(ImprimirTest, AnAuthorisedInvoiceIsHandedOverSignedWithItsProtocolThenPrinted) {
  std::unique_ptr<TNfe> nfe = Autorizada(4);
  Iniciar();
  Selecionar(4);
  form_.menuImprimirDanfeClick();
  EXPECT_EQ(dialogs_.Log, std::vector<std::string>{"Grade"});
  ASSERT_EQ(lancador_->Chamadas.size(), 1u);
  const test::RecordingLauncher::Chamada chamada = lancador_->Chamadas[0];
  EXPECT_TRUE(Impressao(chamada, 4));
  EXPECT_EQ(chamada.arquivo,
            DocumentoNfeProc("4.00", TNfeUtil::XMLElementoRaiz(nfe->XMLAssinado) +
                                         TNfeUtil::XMLProtNFe(nfe->XMLRetornoAutorizacao())));
  EXPECT_TRUE(Autoridade().Valida(chamada.arquivo, "procNFe_v4.00.xsd"));
  EXPECT_EQ(Estado(4)[0], "5");

  // Printed again, as the configuration allows: the same document in a file
  // of its own, still 5.
  Selecionar(4);
  form_.menuImprimirDanfeClick();
  ASSERT_EQ(lancador_->Chamadas.size(), 2u);
  EXPECT_TRUE(Impressao(lancador_->Chamadas[1], 4));
  EXPECT_NE(lancador_->Chamadas[1].caminho, chamada.caminho);
  EXPECT_EQ(lancador_->Chamadas[1].arquivo, chamada.arquivo);
  EXPECT_EQ(Estado(4)[0], "5");
}

TEST_F(ImprimirTest, ACancelledInvoiceHandsOverItsCancellationAndStaysCancelled) {
  std::unique_ptr<TNfe> nfe = Autorizada(913);
  Cancelar(*nfe);
  Iniciar();
  Selecionar(913);
  form_.menuImprimirDanfeClick();
  ASSERT_EQ(lancador_->Chamadas.size(), 1u);
  EXPECT_TRUE(Impressao(lancador_->Chamadas[0], 913));
  const std::string evento = TNfeUtil::XMLProcEventoNFe(nfe->XMLRetornoCancelamento());
  EXPECT_EQ(lancador_->Chamadas[0].arquivo, DocumentoNfeProc("4.00", evento));
  EXPECT_TRUE(Autoridade().Valida(evento, "procEventoNFe_v1.00.xsd"));
  EXPECT_EQ(Estado(913)[0], "6");
}

// The statuses printing refuses, a reprint the configuration does not allow
// and a missing printing program: the message, nothing started, nothing
// stored, and no refresh (the checks come before it).
TEST_F(ImprimirTest, RefusalsComeBeforeAnythingIsWrittenOrStarted) {
  Iniciar({{"PermitirReimpressaoDanfe=\"True\"", "PermitirReimpressaoDanfe=\"False\""}});
  const std::string status =
      "Erro: Somente podem ser impressas notas com status \"Processada OK\", \"Impressa\" e "
      "\"Cancelada\".";
  const std::string contingencia =
      "Erro: Somente podem ser impressas EM CONTINGÊNCIA notas com status \"Criada\".";
  struct Case {
    int status;
    void (TFrmMain::*comando)();
    std::string erro;
  };
  const Case cases[] = {
      {1, &TFrmMain::menuImprimirDanfeClick, status},
      {4, &TFrmMain::menuImprimirDanfeClick, status},
      {7, &TFrmMain::menuImprimirDanfeClick, status},
      {5, &TFrmMain::menuImprimirDanfeClick, "Erro: Não é permitida reimpressão de Danfe."},
      {3, &TFrmMain::menuImprimirDanfeEmContingenciaClick, contingencia},
      {5, &TFrmMain::menuImprimirDanfeEmContingenciaClick, contingencia},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.erro + " " + std::to_string(c.status));
    const int id = NotaComStatus(c.status);
    Selecionar(id);
    (form_.*c.comando)();
    EXPECT_EQ(dialogs_.Log, std::vector<std::string>{c.erro});
    EXPECT_EQ(Estado(id)[0], std::to_string(c.status));
  }
  fs::remove(unidanfe_);
  for (void (TFrmMain::*comando)() :
       {&TFrmMain::menuImprimirDanfeClick, &TFrmMain::menuImprimirDanfeEmContingenciaClick}) {
    Selecionar(NotaComStatus(3));
    (form_.*comando)();
    EXPECT_EQ(dialogs_.Log,
              std::vector<std::string>{"Erro: O aplicativo Unidanfe não foi encontrado!"});
  }
  EXPECT_TRUE(lancador_->Chamadas.empty());
  EXPECT_FALSE(fs::exists(pasta_.File("vektnfe")));
}

// Without a stored authorisation the second part is empty; a stored document
// that does not parse and a file that cannot be written fail after the checks:
// the grid is refreshed, the error shown, nothing started or stored.
TEST_F(ImprimirTest, AMissingAnswerLeavesAnEmptyPartAndFailuresAreShownAfterTheRefresh) {
  const int id = NotaComStatus(3);
  const std::string nfe =
      "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\"/></NFe>";
  const auto guardar = [&](const std::string &assinado) {
    Executar("UPDATE vendas.notafiscal SET nfexmlassinado = convert_to('" + assinado +
             "', 'WIN1252') WHERE idnotafiscal = " + std::to_string(id));
  };
  guardar(nfe);
  Iniciar();
  Selecionar(id);
  form_.menuImprimirDanfeClick();
  ASSERT_EQ(lancador_->Chamadas.size(), 1u);
  EXPECT_EQ(lancador_->Chamadas[0].arquivo, DocumentoNfeProc("4.00", nfe));
  Executar("UPDATE vendas.notafiscal SET nfestatus = 3 WHERE idnotafiscal = " + std::to_string(id));

  guardar("Documento não gerado: <NFe");
  Selecionar(id);
  form_.menuImprimirDanfeClick();
  ASSERT_EQ(dialogs_.Log.size(), 2u);
  EXPECT_EQ(dialogs_.Log[0], "Grade");
  EXPECT_EQ(dialogs_.Log[1].rfind("Erro: ", 0), 0u);

  guardar(nfe);
  fs::remove_all(pasta_.File("vektnfe"));
  vekt::testing::WriteBytes(pasta_.File("vektnfe"), ""); // a file where the folder goes
  Selecionar(id);
  form_.menuImprimirDanfeClick();
  ASSERT_EQ(dialogs_.Log.size(), 2u);
  EXPECT_EQ(dialogs_.Log[0], "Grade");
  EXPECT_NE(dialogs_.Log[1].find(pasta_.File("vektnfe/")), std::string::npos) << dialogs_.Log[1];
  EXPECT_EQ(lancador_->Chamadas.size(), 1u);
  EXPECT_EQ(Estado(id)[0], "3");
}

TEST_F(ImprimirTest, TheContingencyPrintWarnsAsksSignsAndMarksTheInvoice) {
  const int id = NotaComStatus(1, true);
  Iniciar();
  // Its column and the authority take 256 characters, and none of the
  // characters the authority's pattern lacks: nothing is printed or stored.
  const std::pair<std::string, std::string> recusadas[] = {
      {"Sem internet desde 9h " + std::string(235, '.'),
       "A justificativa para entrada em contingência deve ter, no máximo, 256 caracteres (tem "
       "257)."},
      {"Sem internet desde 9h…",
       "A justificativa para entrada em contingência tem caracteres que a SEFAZ não aceita: "
       "\"…\"."}};
  for (const auto &[justificativa, erro] : recusadas) {
    Selecionar(id);
    dialogs_.Respostas = {true};
    dialogs_.Entradas = {{true, justificativa}};
    form_.menuImprimirDanfeEmContingenciaClick();
    EXPECT_EQ(dialogs_.Log.back(), "Erro: " + erro);
    EXPECT_TRUE(lancador_->Chamadas.empty());
    EXPECT_EQ(Estado(id)[0], "1");
  }
  Selecionar(id);
  dialogs_.Respostas = {true};
  dialogs_.Entradas = {{true, "Sem internet desde 9h"}};
  form_.menuImprimirDanfeEmContingenciaClick();
  EXPECT_EQ(dialogs_.Log, (std::vector<std::string>{
                              "Perguntar: " + kAtencao,
                              "InputBox: Justificativa / Digite a justificativa para a impressão "
                              "em contingência / ",
                              "Grade"}));
  ASSERT_EQ(lancador_->Chamadas.size(), 1u);
  EXPECT_TRUE(Impressao(lancador_->Chamadas[0], id, true));
  const std::vector<std::string> estado = Estado(id);
  EXPECT_EQ(estado, (std::vector<std::string>{"7", "2", estado[2], "Sem internet desde 9h", "t"}));
  ASSERT_EQ(estado[2].size(), 44u);
  EXPECT_EQ(estado[2].substr(34, 1), "2"); // the emission type in the key
  // The document as generated, unsigned, and no protocol.
  const std::string arquivo = lancador_->Chamadas[0].arquivo;
  EXPECT_NE(arquivo.find("<tpEmis>2</tpEmis>"), std::string::npos) << arquivo;
  EXPECT_NE(arquivo.find("<xJust>Sem internet desde 9h</xJust>"), std::string::npos);
  EXPECT_EQ(arquivo.find("<Signature"), std::string::npos);
  EXPECT_TRUE(arquivo.ends_with("</NFe></nfeProc>"));

  // Again from 7: the same key.
  Selecionar(id);
  dialogs_.Respostas = {true};
  dialogs_.Entradas = {{true, "Ainda sem internet"}};
  form_.menuImprimirDanfeEmContingenciaClick();
  ASSERT_EQ(lancador_->Chamadas.size(), 2u);
  EXPECT_EQ(Estado(id), (std::vector<std::string>{"7", "2", estado[2], "Ainda sem internet", "t"}));
}

// A send without an answer may have left a document the authority holds:
// the contingency print asks about it first. Authorised, it is taken and
// nothing is printed; not held (217), a new document is printed, and sent
// later. Without an answer the print goes on while the document under way
// stays in its record (a record made by an older version, without it, takes
// it then): a later send takes its authorisation in place of the printed
// one. So too after a replica behind said 217: the send of the printed key
// meets the duplicate, which names the first key.
TEST_F(ImprimirTest, TheContingencyPrintAsksAboutASendWithoutAnswerFirst) {
  Autoridade().InstalarNaPastaDoPrograma();
  Iniciar();
  const std::string perdida = "atraso=120000\natraso.vezes=1";
  const struct {
    const char *nome;
    int id;
    std::string envio, consulta; // the controls of the first send and of the print's consultation
    bool impressa, primeira;     // printed; authorised at the end under the first key
    bool semDocumento = false;   // the send recorded without its document
  } casos[] = {
      {"authorised", 905, perdida, "", false, true},
      {"never received", 906, "falha=derrubar\nfalha.vezes=1", "", true, false},
      {"no answer", 907, perdida, "cStat.NfeConsultaProtocolo=108", true, true},
      {"a replica behind", 901, perdida, "consulta.desconhecida=", true, true},
      {"an older record", 910, perdida, "cStat.NfeConsultaProtocolo=108", true, true, true},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    Simulador().Control("p", "reiniciar=1\n" + caso.envio);
    // Never sent nor printed, whatever the suite's earlier tests did with it.
    Executar("UPDATE vendas.notafiscal SET nfestatus = 1, nfetipoemissao = 1, nfechave = '', "
             "nfexml = NULL, nfexmlassinado = NULL, nfedatacontingencia = NULL, "
             "nfejustcontingencia = '' WHERE idnotafiscal = " +
             std::to_string(caso.id));
    {
      std::unique_ptr<TNfe> nfe = Carregar(caso.id);
      Apontar(*nfe);
      nfe->ComponenteNFe->Configuracoes().WebServices().SetTimeOut(2000);
      std::string mensagem;
      EXPECT_FALSE(nfe->Enviar(certificado_, 7, true, mensagem));
    }
    const std::string primeira = Estado(caso.id)[2];
    if (caso.semDocumento)
      Executar("UPDATE vendas.nfecomunicacao SET xmlretorno = NULL WHERE idnotafiscal = " +
               std::to_string(caso.id));
    std::smatch achado;
    const std::string resposta = Simulador().Log("p").back().reply;
    const std::string nProt =
        std::regex_search(resposta, achado, std::regex("<nProt>([0-9]+)")) ? achado[1].str() : "";
    Simulador().Control("p", caso.consulta + (caso.consulta.ends_with("=") ? primeira : ""));
    const std::size_t impressoes = lancador_->Chamadas.size();
    Selecionar(caso.id);
    dialogs_.Respostas = {true};
    dialogs_.Entradas = {{true, "Sem internet desde 9h"}};
    form_.menuImprimirDanfeEmContingenciaClick();
    Simulador().Control("p", "cStat.NfeConsultaProtocolo=0");
    const std::string autorizada = "Resultado do processamento: 100 - Autorizado o uso da NF-e\n"
                                   "Número do protocolo de autorização de uso: " +
                                   nProt;
    if (!caso.impressa) {
      EXPECT_EQ(dialogs_.Log.back(), "Grade");
      EXPECT_EQ(dialogs_.Log[dialogs_.Log.size() - 2],
                "Informacao: Nada foi impresso em contingência: a SEFAZ já respondeu sobre o "
                "envio anterior.\n\n" +
                    autorizada);
      EXPECT_EQ(lancador_->Chamadas.size(), impressoes);
      EXPECT_EQ(Estado(caso.id)[0] + "/" + Estado(caso.id)[2], "3/" + primeira);
      continue;
    }
    ASSERT_EQ(lancador_->Chamadas.size(), impressoes + 1) << dialogs_.Log.back();
    const std::string impressa = Estado(caso.id)[2];
    EXPECT_EQ(Estado(caso.id)[0], "7");
    EXPECT_NE(impressa, primeira);
    // The first document stays in the record of the send that carried it.
    EXPECT_EQ(PsqlRow("SELECT count(*) FROM vendas.nfecomunicacao WHERE idnotafiscal = " +
                          std::to_string(caso.id) +
                          " AND tipo = 0 AND codigoretorno = 5001 AND position('NFe" + primeira +
                          "' IN convert_from(xmlretorno, 'WIN1252')) > 0",
                      copia_)[0],
              "1");

    Selecionar(caso.id);
    dialogs_.Respostas = {false};
    form_.menuEnviarClick();
    ASSERT_FALSE(dialogs_.Log.empty());
    if (caso.primeira) {
      EXPECT_EQ(dialogs_.Log[0], "Perguntar: A SEFAZ tem a NF-e de chave " + primeira +
                                     ", de um envio anterior: ela substitui o documento impresso "
                                     "em contingência (chave " +
                                     impressa + "), que não tem validade.\n\n" + autorizada +
                                     "\n\nDeseja imprimir o DANFE?");
    } else {
      EXPECT_EQ(dialogs_.Log[0].rfind("Perguntar: 100 - Autorizado o uso da NF-e", 0), 0u)
          << dialogs_.Log[0];
    }
    EXPECT_EQ(Estado(caso.id)[0] + "/" + Estado(caso.id)[2],
              "3/" + (caso.primeira ? primeira : impressa));
  }
}

// A DANFE goes to the printer only once what it shows is stored: when the
// save fails (the connection lost under it) or is refused (another station
// printed the invoice in contingency while this one asked for the reason),
// nothing is printed and the person reads why.
TEST_F(ImprimirTest, NothingIsPrintedBeforeItIsStored) {
  Autorizada(914);
  Iniciar();
  Derrubar("BEFORE UPDATE ON vendas.notafiscal FOR EACH ROW");
  Selecionar(914);
  form_.menuImprimirDanfeClick();
  DerrubarNao("vendas.notafiscal");
  ASSERT_EQ(dialogs_.Log.size(), 2u);
  EXPECT_EQ(dialogs_.Log[0], "Grade");
  EXPECT_NE(dialogs_.Log[1].find("terminating connection"), std::string::npos) << dialogs_.Log[1];
  EXPECT_EQ(Estado(914)[0], "3");

  test::OutraEstacao outra(copia_);
  Selecionar(903);
  dialogs_.Respostas = {true};
  dialogs_.Entradas = {{true, "", [&](const std::string &) {
                          ImprimirEmContingencia(*outra.Carregar(903));
                          return std::string("Sem internet desde 9h");
                        }}};
  const std::string chave = Estado(903)[2];
  form_.menuImprimirDanfeEmContingenciaClick();
  const std::vector<std::string> estado = Estado(903);
  EXPECT_EQ(dialogs_.Log.back(), "Erro: A NF-e foi alterada em outra estação. Situação atual: "
                                 "\"Impressa Contingência\".");
  EXPECT_EQ(estado[0], "7");
  EXPECT_NE(estado[2], chave); // the other station's key, the one its DANFE carries
  EXPECT_TRUE(lancador_->Chamadas.empty());
}

// The send of a key printed in contingency got no answer; printed in
// contingency again, the DANFE carries that same key, whether the authority
// does not know it yet (217) or does not answer: a new key would leave the
// goods with a DANFE of no invoice.
TEST_F(ImprimirTest, ARepeatedContingencyPrintKeepsThePrintedKey) {
  Autoridade().InstalarNaPastaDoPrograma();
  Iniciar();
  const struct {
    const char *nome;
    int id;
    std::string consulta; // the control of the second print's consultation
  } casos[] = {
      {"not known yet", 917, "consulta.desconhecida="},
      {"no answer", 912, "cStat.NfeConsultaProtocolo=108"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    Simulador().Control("p", "reiniciar=1");
    const auto imprimir = [&] {
      Selecionar(caso.id);
      dialogs_.Respostas = {true};
      dialogs_.Entradas = {{true, "Sem internet desde 9h"}};
      form_.menuImprimirDanfeEmContingenciaClick();
    };
    imprimir();
    const std::string impressa = Estado(caso.id)[2];
    {
      std::unique_ptr<TNfe> nfe = Carregar(caso.id);
      Apontar(*nfe);
      nfe->ComponenteNFe->Configuracoes().WebServices().SetTimeOut(2000);
      Simulador().Control("p", "atraso=120000\natraso.vezes=1");
      std::string mensagem;
      EXPECT_FALSE(nfe->Enviar(certificado_, 7, true, mensagem));
    }
    ASSERT_EQ(Estado(caso.id)[2], impressa);
    Simulador().Control("p", caso.consulta + (caso.consulta.ends_with("=") ? impressa : ""));
    const std::size_t impressoes = lancador_->Chamadas.size();
    imprimir();
    Simulador().Control("p", "cStat.NfeConsultaProtocolo=0");
    ASSERT_EQ(lancador_->Chamadas.size(), impressoes + 1) << dialogs_.Log.back();
    EXPECT_NE(lancador_->Chamadas.back().arquivo.find("Id=\"NFe" + impressa + "\""),
              std::string::npos);
    EXPECT_EQ(Estado(caso.id)[0] + "/" + Estado(caso.id)[2], "7/" + impressa);
  }
}

// An invoice stored as "Criada" or "Impressa Contingência" beside the
// authorisation of its key (an older version stored a later "not found"
// over it) is not printed in contingency under another key: it becomes
// authorised again, nothing is asked, printed or sent.
TEST_F(ImprimirTest, AContingencyPrintOfAnAuthorisedKeyPrintsNothing) {
  const std::string chave = Autorizada(916)->Identificacao.Chave;
  const std::string nProt = Carregar(916)->ProtocoloAutorizacao();
  Iniciar();
  for (int status : {1, 7}) {
    SCOPED_TRACE(status);
    Executar("UPDATE vendas.notafiscal SET nfestatus = " + std::to_string(status) +
             " WHERE idnotafiscal = 916");
    const std::size_t trocas = Simulador().Log("p").size();
    Selecionar(916);
    form_.menuImprimirDanfeEmContingenciaClick();
    ASSERT_FALSE(dialogs_.Log.empty());
    EXPECT_EQ(dialogs_.Log.front(), "Informacao: Nada foi impresso em contingência.\n\nA NF-e já "
                                    "tem autorização de uso gravada e volta à situação "
                                    "\"Processada OK\".\n\nProtocolo: " +
                                        nProt + ".");
    EXPECT_TRUE(lancador_->Chamadas.empty());
    EXPECT_EQ(Estado(916)[0] + "/" + Estado(916)[2], "3/" + chave);
    EXPECT_EQ(Simulador().Log("p").size(), trocas);
  }
}

// One authorised, then cancelled, stored again as "Criada" beside a "not
// found": its cancellation outranks the authorisation, so it becomes
// cancelled again (marked so), nothing asked, printed or sent.
TEST_F(ImprimirTest, AContingencyPrintOfACancelledKeyPrintsNothing) {
  std::unique_ptr<TNfe> nfe = Autorizada(915);
  const std::string chave = nfe->Identificacao.Chave;
  Cancelar(*nfe);
  const std::string nProt = PsqlRow("SELECT numeroprotocolo FROM vendas.nfecomunicacao WHERE "
                                    "idnotafiscal = 915 AND tipo = 2",
                                    copia_)[0];
  Executar(
      "INSERT INTO vendas.nfecomunicacao (idnotafiscal, tipo, codigoretorno, "
      "mensagemretorno, idusuario, numeroprotocolo) VALUES (915, 1, 217, 'Rejeição: NF-e "
      "não consta', 8, ''); "
      "UPDATE vendas.notafiscal SET nfestatus = 1, cancelada = false WHERE idnotafiscal = 915");
  Iniciar();
  const std::size_t trocas = Simulador().Log("p").size();
  Selecionar(915);
  form_.menuImprimirDanfeEmContingenciaClick();
  ASSERT_FALSE(dialogs_.Log.empty());
  EXPECT_EQ(dialogs_.Log.front(), "Informacao: Nada foi impresso em contingência.\n\nA NF-e tem "
                                  "cancelamento gravado e volta à situação \"Cancelada\".\n\n"
                                  "Protocolo: " +
                                      nProt + ".");
  EXPECT_TRUE(lancador_->Chamadas.empty());
  EXPECT_EQ(PsqlRow("SELECT nfestatus || '/' || cancelada::text || '/' || nfechave FROM "
                    "vendas.notafiscal WHERE idnotafiscal = 915",
                    copia_)[0],
            "6/true/" + chave);
  EXPECT_EQ(Simulador().Log("p").size(), trocas);
}

TEST_F(ImprimirTest, TheContingencyPrintEndsSilentlyOnNoOrCancelAndRefusesAShortReason) {
  const int id = NotaComStatus(1);
  Iniciar();
  struct Case {
    const char *name;
    std::deque<bool> respostas;
    std::deque<testing::ScriptedDialogs::Entrada> entradas;
    std::string ultimo; // the log's last line
  };
  const Case cases[] = {
      {"no", {false}, {}, "Perguntar: " + kAtencao},
      {"cancel",
       {true},
       {{false, ""}},
       "InputBox: Justificativa / Digite a justificativa para a "
       "impressão em contingência / "},
      {"fourteen characters",
       {true},
       {{true, "Sem internet 9"}},
       "Erro: A justificativa para entrada em contingência deve ter, no mínimo, 15 caracteres."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Selecionar(id);
    dialogs_.Respostas = c.respostas;
    dialogs_.Entradas = c.entradas;
    form_.menuImprimirDanfeEmContingenciaClick();
    ASSERT_FALSE(dialogs_.Log.empty());
    EXPECT_EQ(dialogs_.Log.back(), c.ultimo);
    EXPECT_EQ(Estado(id)[0], "1");
  }
  EXPECT_TRUE(lancador_->Chamadas.empty());
}

// The project's printing program started for real through a script that
// holds it before it reads its file, until the test lets one go: what each
// read shows in its PDF's name (the key and the kind), and its ends.
class ImpressoraRetida {
public:
  // The script at \p programa, a kernel path.
  explicit ImpressoraRetida(const std::string &programa) {
    EXPECT_EQ(::mkfifo(portao_.c_str(), 0600), 0);
    EXPECT_EQ(::mkfifo(relatorio_.c_str(), 0600), 0);
    // Both ends held here: the scripts' openings never wait, and the
    // reports never end.
    portaoFd_ = ::open(portao_.c_str(), O_RDWR | O_CLOEXEC);
    relatorioFd_ = ::open(relatorio_.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(portaoFd_, 0);
    EXPECT_GE(relatorioFd_, 0);
    // The shell's read takes one byte at a time from a FIFO: one line lets
    // one program go. Its report is one write, a record ending in \036.
    using vekt::testing::ShellQuote;
    const std::string script = "#!/bin/sh\n"
                               "read portao < " +
                               ShellQuote(portao_) +
                               "\n"
                               "saida=$(" +
                               ShellQuote(VEKT_DANFE_PROGRAM) +
                               " \"$@\" 2>&1)\n"
                               "codigo=$?\n"
                               "printf '%s %s %s\\036' \"$$\" \"$codigo\" \"$saida\" > " +
                               ShellQuote(relatorio_) + "\n";
    vekt::testing::WriteBytes(programa, script);
    EXPECT_EQ(::chmod(programa.c_str(), 0700), 0);
  }
  ~ImpressoraRetida() {
    ::close(portaoFd_);
    ::close(relatorioFd_);
  }
  ImpressoraRetida(const ImpressoraRetida &) = delete;
  ImpressoraRetida &operator=(const ImpressoraRetida &) = delete;

  // Lets one held program read its file and print, and waits for its end
  // (two minutes at most, room for a loaded machine); the PDF's name, or
  // what it wrote when it failed.
  std::string Soltar() {
    EXPECT_EQ(::write(portaoFd_, "\n", 1), 1);
    std::string registro;
    char c = 0;
    while (c != '\036') {
      pollfd p{relatorioFd_, POLLIN, 0};
      if (::poll(&p, 1, kPrazoMs) != 1 || ::read(relatorioFd_, &c, 1) != 1) {
        ADD_FAILURE() << "no report: " << registro;
        return registro;
      }
      registro += c;
    }
    registro.pop_back();
    std::istringstream campos(registro);
    pid_t pid = 0;
    int codigo = -1;
    std::string saida;
    campos >> pid >> codigo >> std::ws;
    std::getline(campos, saida, '\0');
    // Ended, the script and the program with it: no lock of theirs is left.
    const int fim = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fim >= 0) {
      pollfd p{fim, POLLIN, 0};
      EXPECT_EQ(::poll(&p, 1, kPrazoMs), 1) << pid;
      ::close(fim);
    }
    return codigo == 0 ? fs::path(saida).filename().string() : "failed: " + saida;
  }

private:
  static constexpr int kPrazoMs = 120000;
  vekt::testing::TempFolder pasta_;
  const std::string portao_ = pasta_.File("portao"), relatorio_ = pasta_.File("relatorio");
  int portaoFd_ = -1, relatorioFd_ = -1;
};

// Each print hands its printing program a file of its own, which nothing
// writes again before the program has read it: the DANFE then the letter of
// one invoice, a DANFE then the invoice's cancellation, the contingency
// print, and another instance of the user's printing the same id, while
// every program is held before its reading. A start and a print remove only
// the print files no running program holds; a program that cannot start
// leaves none.
TEST_F(ImprimirTest, EachPrintingProgramReadsTheDocumentOfItsOwnPrint) {
  const int x = 13, y = 22, z = 24; // of the certificate's companies
  const std::string chaveX = Autorizada(x)->Identificacao.Chave;
  const std::string chaveY = Autorizada(y)->Identificacao.Chave;
  Executar("UPDATE vendas.notafiscal SET nfestatus = 1 WHERE idnotafiscal = " + std::to_string(z));
  Autoridade().InstalarNaPastaDoPrograma(); // the events go to the simulator
  const vekt::testing::TempFolder pdfs;
  const vekt::testing::ScopedEnvironment pastaPdf("VEKTNFE_DANFE_PASTA", pdfs.Path());
  ImpressoraRetida impressora(unidanfe_);
  Iniciar();
  form_.Lancador = std::make_unique<ProcessLauncher>();
  const auto imprimir = [&](int id, void (TFrmMain::*comando)(),
                            std::deque<testing::ScriptedDialogs::Entrada> entradas) {
    Selecionar(id);
    dialogs_.Respostas = {true};
    dialogs_.Entradas = std::move(entradas);
    (form_.*comando)();
    EXPECT_EQ(dialogs_.Log.back(), "Grade");
  };
  imprimir(x, &TFrmMain::menuImprimirDanfeClick, {});
  imprimir(x, &TFrmMain::menuEnviarCartaCorrecaoClick, {{true, "Peso bruto correto: 10 kg"}});
  imprimir(y, &TFrmMain::menuImprimirDanfeClick, {});
  imprimir(y, &TFrmMain::menuCancelarNFeClick, {{true, "Pedido cancelado pelo cliente"}});
  imprimir(z, &TFrmMain::menuImprimirDanfeEmContingenciaClick, {{true, "Sem internet desde 9h"}});
  const std::string chaveZ = Estado(z)[2];

  const std::string temporaria = pasta_.File("vektnfe");
  const auto arquivos = [&] {
    std::multiset<std::string> nomes;
    for (const fs::directory_entry &e : fs::directory_iterator(temporaria))
      nomes.insert(std::regex_replace(e.path().filename().string(),
                                      std::regex("-[A-Za-z0-9]{6}\\.xml$"), "-*.xml"));
    return nomes;
  };
  // What a run that ended left (no one holds it), what is no print file.
  vekt::testing::WriteBytes(temporaria + "/77-a1B2c3.xml", "");
  vekt::testing::WriteBytes(temporaria + "/77.xml", "");
  vekt::testing::WriteBytes(temporaria + "/notas.txt", "");
  const std::multiset<std::string> alheios{"77.xml", "notas.txt"};

  // Another instance over the same folders: its start leaves the held files.
  testing::ScriptedDialogs dialogsOutra;
  test::ScriptedMainView viewOutra{dialogsOutra.Log};
  TFrmMain outra{viewOutra, dialogsOutra};
  test::IniciarNaCopia(outra, pasta_, copia_, unidanfe_, certificado_.NumeroSerie);
  outra.Lancador = std::make_unique<ProcessLauncher>();
  std::multiset<std::string> esperados = alheios;
  for (int id : {x, x, y, y, z})
    esperados.insert(std::to_string(id) + "-*.xml");
  EXPECT_EQ(arquivos(), esperados);
  test::SelecionarNota(outra, viewOutra, x);
  outra.menuImprimirDanfeClick();
  EXPECT_EQ(dialogsOutra.Log.back(), "Grade");

  std::multiset<std::string> impressos;
  for (int i = 0; i < 6; ++i)
    impressos.insert(impressora.Soltar());
  EXPECT_EQ(impressos, (std::multiset<std::string>{chaveX + "-danfe.pdf", chaveX + "-cce-1.pdf",
                                                   chaveX + "-danfe.pdf", chaveY + "-danfe.pdf",
                                                   chaveY + "-cancelamento.pdf",
                                                   chaveZ + "-contingencia.pdf"}));
  // Their programs ended: the next start, print or close takes their files.
  outra.FormClose();
  EXPECT_EQ(arquivos(), alheios);

  ASSERT_EQ(::chmod(unidanfe_.c_str(), 0600), 0); // it cannot start
  Selecionar(x);
  form_.menuImprimirDanfeClick();
  EXPECT_EQ(dialogs_.Log.back().rfind("Erro: Não foi possível iniciar o programa", 0), 0u)
      << dialogs_.Log.back();
  EXPECT_EQ(arquivos(), alheios);
}

// The save dialog proposes "<id>.xml"; the file is the signed processed
// invoice, nothing is stored and the grid is not refreshed.
TEST_F(ImprimirTest, SavingWritesTheSignedProcessedInvoiceWhereTheUserChooses) {
  std::unique_ptr<TNfe> nfe = Autorizada(902);
  Iniciar();
  Selecionar(902);
  const std::string arquivo = pasta_.File("nota fiscal n\xC2\xBA 902.xml"); // UTF-8
  dialogs_.Entradas = {{true, runtime::TextOfPath(arquivo)}};
  form_.menuSalvarXMLClick();
  EXPECT_EQ(dialogs_.Log,
            std::vector<std::string>{"SalvarArquivo: Salvar XML / Arquivos XML (*.xml);;Todos os "
                                     "Arquivos (*.*) / 902.xml"});
  const std::string salvo = ReadBytes(arquivo);
  EXPECT_TRUE(Autoridade().Valida(salvo, "procNFe_v4.00.xsd"));
  EXPECT_TRUE(Autoridade().Verifica(salvo, "infNFe"));
  EXPECT_EQ(Estado(902)[0], "3");

  dialogs_.Log.clear();
  fs::remove(arquivo);
  dialogs_.Entradas = {{false, ""}};
  form_.menuSalvarXMLClick();
  EXPECT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_FALSE(fs::exists(arquivo));
}
} // namespace
} // namespace vekt::app
