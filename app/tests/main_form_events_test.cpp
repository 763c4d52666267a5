// The event commands of the main window on a copy of the sales database, the
// program's folder pointed at the tax-authority simulator as an installation
// is; the printing program is recorded with the file it would have read.

#include <gtest/gtest.h>

#include "app/main_form.h"

#include "app/nfe_util.h"
#include "app/tests/main_form_fixture.h"
#include "app/tests/recording_launcher.h"
#include "app/tests/sales_database.h"
#include "app/tests/scripted_dialogs.h"
#include "app/tests/simulated_authority.h"
#include "base/xml_text.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <optional>
#include <string>
#include <vector>

namespace vekt::app {
namespace {
namespace VEKT_UNITY_ID {
using test::Env;
using test::PsqlRow;

const int kIdNota = 4; // of the second company, whose CNPJ root is the certificate's

// Each test starts from invoice 4 authorised by the simulator, selected in the grid, with an empty
// dialog log. A test queues the answers in dialogs_, calls a menu handler of form_, and then
// compares four records: the dialog log, the row in the copied database, the simulator's exchanges
// and the launcher's calls. The log also receives the grid refreshes of view_, so one comparison
// checks both what was shown and in which order.
class EventosComandoTest : public test::VendasCopiaTest {
protected:
  void SetUp() override {
    VendasCopiaTest::SetUp();
    autoridade_.InstalarNaPastaDoPrograma();
    temporarios_.emplace("XDG_RUNTIME_DIR", pasta_.Path()); // the temporary files' folder
    vekt::testing::WriteBytes(unidanfe_, "#!/bin/sh\n");
    // The sample's own records of the invoice go before Autorizar, so what the tests find
    // afterwards comes from this run.
    Executar("DELETE FROM vendas.nfecomunicacao WHERE idnotafiscal = " + std::to_string(kIdNota));
    std::unique_ptr<TNfe> nfe = Carregar(kIdNota);
    autoridade_.Autorizar(*nfe);
    // The replacements run in order, after those of ConfiguracaoVendas: Database="vendas" first
    // becomes the test server's database name, and only then does the first pair here find that
    // name and put the copy's in its place. A text that is not found throws, so a changed sample
    // configuration cannot go unnoticed.
    ASSERT_TRUE(form_.FormCreate(
        {"vektnfe",
         test::ConfiguracaoVendas(pasta_, {{"Database=\"" + Env("VEKT_TEST_PG_VENDAS") + "\"",
                                            "Database=\"" + copia_ + "\""},
                                           {"CaminhoUnidanfe=\"/opt/unidanfe/unidanfe\"",
                                            "CaminhoUnidanfe=\"" + unidanfe_ + "\""}})}));
    // The form takes ownership of the launcher; lancador_ is only a view of it, valid while form_
    // keeps this launcher.
    auto lancador = std::make_unique<test::RecordingLauncher>();
    lancador_ = lancador.get();
    form_.Lancador = std::move(lancador);
    form_.Certificado = TNfeCertificado(autoridade_.NumeroSerie);
    Selecionar();
  }
  // The form closes first, while the temporary folder's variable is still set and the base class
  // has not yet torn down.
  void TearDown() override {
    form_.FormClose();
    temporarios_.reset();
    VendasCopiaTest::TearDown();
  }

  // The grid on every date, on the invoice's row; the log cleared.
  void Selecionar() {
    // SelecionarNota refreshes the grid, which logs "Grade"; without the clearing below, each
    // expected log would have to begin with it.
    test::SelecionarNota(form_, view_, kIdNota);
    dialogs_.Log.clear();
  }
  // Read from the database itself, not through the form: [0] is the status, [1] the cancelled flag
  // as "t" or "f".
  static std::vector<std::string> Nota() {
    return PsqlRow("SELECT nfestatus, cancelada FROM vendas.notafiscal WHERE idnotafiscal = " +
                       std::to_string(kIdNota),
                   copia_);
  }
  // Whether \p chamada printed a file of its own of the invoice.
  ::testing::AssertionResult Impressao(const test::RecordingLauncher::Chamada &chamada) {
    return test::ImpressaoDe(chamada, unidanfe_, pasta_.File("vektnfe/"), kIdNota);
  }
  // The authorisation in SetUp may already count here, so tests compare the number before and
  // after a command, not with zero.
  size_t Trocas() const { return autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo).size(); }

  test::AutoridadeSimulada autoridade_;
  vekt::testing::TempFolder pasta_;
  std::optional<vekt::testing::ScopedEnvironment> temporarios_;
  // Built from pasta_, which must therefore be declared above it.
  const std::string unidanfe_ = pasta_.File("unidanfe");
  testing::ScriptedDialogs dialogs_;
  // Keeps a reference to the log of dialogs_, and form_ is built from both, so the order of these
  // three members matters.
  test::ScriptedMainView view_{dialogs_.Log};
  TFrmMain form_{view_, dialogs_};
  test::RecordingLauncher *lancador_ = nullptr;
};

TEST_F(EventosComandoTest, CancellingMarksTheInvoiceAndPrintsTheCancellation) {
  // 14 characters are refused before anything is sent.
  dialogs_.Entradas = {{true, "Pedido errado!"}};
  form_.menuCancelarNFeClick();
  const std::string pedido =
      "InputBox: Justificativa / Digite a justificativa para o cancelamento da NF-e / ";
  EXPECT_EQ(dialogs_.Log,
            (std::vector<std::string>{pedido, "Erro: A justificativa de cancelamento deve ter, no "
                                              "mínimo, 15 caracteres."}));
  // Taken after the refusal, so the later count covers the accepted attempt alone.
  const size_t antes = Trocas();

  dialogs_.Log.clear();
  dialogs_.Entradas = {{true, "Pedido errado!!"}}; // 15
  form_.menuCancelarNFeClick();
  EXPECT_EQ(
      dialogs_.Log,
      (std::vector<std::string>{
          pedido, "Informacao: NFe cancelada com sucesso.\nEvento registrado e vinculado a NF-e",
          "Grade"}));
  EXPECT_EQ(Trocas(), antes + 1);
  EXPECT_EQ(Nota(), (std::vector<std::string>{"6", "t"}));
  // This list is not cleared between the attempts: one text and one "" show that the refused
  // justification never started a wait.
  EXPECT_EQ(view_.esperas,
            (std::vector<std::string>{"Enviando o cancelamento da NF-e à Sefaz, aguarde...", ""}));
  ASSERT_EQ(lancador_->Chamadas.size(), 1u);
  EXPECT_TRUE(Impressao(lancador_->Chamadas[0]));
  const std::string &arquivo = lancador_->Chamadas[0].arquivo;
  EXPECT_NE(arquivo.find("<nfeProc versao=\"4.00\""), std::string::npos) << arquivo;
  EXPECT_NE(arquivo.find("<tpEvento>110111</tpEvento>"), std::string::npos);
  EXPECT_NE(arquivo.find("<xJust>Pedido errado!!</xJust>"), std::string::npos);
}

TEST_F(EventosComandoTest, AnotherStatusAsksFirst) {
  // Only the stored status changes, and the grid is not selected again: the question can name
  // "Criada" only if the command reads the invoice anew.
  Executar("UPDATE vendas.notafiscal SET nfestatus = 1 WHERE idnotafiscal = " +
           std::to_string(kIdNota));
  const std::string pergunta =
      "Perguntar: A NF-e encontra-se no status Criada.\nTem certeza que deseja cancelá-la?";
  dialogs_.Respostas = {false};
  form_.menuCancelarNFeClick();
  // After a no, not even the justification is asked for.
  EXPECT_EQ(dialogs_.Log, std::vector<std::string>{pergunta});

  dialogs_.Log.clear();
  dialogs_.Respostas = {true};
  dialogs_.Entradas = {{true, "Pedido cancelado pelo cliente"}};
  form_.menuCancelarNFeClick();
  // The question, the input box, the success message and the grid's refresh.
  ASSERT_EQ(dialogs_.Log.size(), 4u);
  EXPECT_EQ(dialogs_.Log[0], pergunta);
  EXPECT_EQ(dialogs_.Log[1].rfind("InputBox: ", 0), 0u) << dialogs_.Log[1];
  EXPECT_EQ(dialogs_.Log[2].rfind("Informacao: NFe cancelada com sucesso.", 0), 0u);
  // The simulator still holds the authorisation, so the cancellation succeeds although the row
  // said 1.
  EXPECT_EQ(Nota()[0], "6");
}

TEST_F(EventosComandoTest, CorrectionLetterJoinsItsLinesAndPrintsTheEvent) {
  // 1001 characters, the line break counting two: refused before sending.
  dialogs_.Entradas = {{true, std::string(997, 'a') + "\r\n" + "bb"}};
  form_.menuEnviarCartaCorrecaoClick();
  EXPECT_EQ(dialogs_.Log.back(),
            "Erro: O texto da Carta de Correção deve ter entre 15 e 1000 caracteres.");
  EXPECT_TRUE(lancador_->Chamadas.empty());

  dialogs_.Log.clear();
  // The line break reaches the authority as "; ", as the text expected in xCorrecao below shows.
  dialogs_.Entradas = {{true, "Peso bruto: 10 kg\r\nVolumes: 2"}};
  form_.menuEnviarCartaCorrecaoClick();
  ASSERT_EQ(dialogs_.Log.size(), 3u);
  EXPECT_EQ(dialogs_.Log[1], "Informacao: Carta de Correção enviada com sucesso.\n"
                             "Evento registrado e vinculado a NF-e");
  EXPECT_EQ(view_.esperas,
            (std::vector<std::string>{"Enviando a Carta de Correção à Sefaz, aguarde...", ""}));
  EXPECT_EQ(dialogs_.Log[2], "Grade");
  ASSERT_EQ(lancador_->Chamadas.size(), 1u);
  EXPECT_TRUE(Impressao(lancador_->Chamadas[0]));
  const std::string evento = lancador_->Chamadas[0].arquivo;
  EXPECT_NE(evento.find("<xCorrecao>Peso bruto: 10 kg; Volumes: 2</xCorrecao>"), std::string::npos);
  // The letter is printed as the bare event, while the cancellation above goes out inside an
  // nfeProc.
  EXPECT_EQ(TNfeUtil::XMLElementoRaiz(evento).rfind("<procEventoNFe", 0), 0u) << evento;
  // A correction letter leaves the invoice's status as it was.
  EXPECT_EQ(Nota()[0], "3");

  // The reprint hands over the same event inside an nfeProc.
  Selecionar();
  form_.ImprimirCartadeCorreo1Click();
  EXPECT_EQ(dialogs_.Log, std::vector<std::string>{"Grade"});
  ASSERT_EQ(lancador_->Chamadas.size(), 2u);
  const std::string reimpressao = lancador_->Chamadas[1].arquivo;
  EXPECT_EQ(reimpressao, DocumentoNfeProc("4.00", TNfeUtil::XMLProcEventoNFe(evento)));
}

// The event texts are the authority's: a justification takes 255 characters
// (256 are refused naming the limit), and the characters its pattern lacks
// ("€", "Œ", the curly quotes...) are named, before anything is sent.
TEST_F(EventosComandoTest, EventTextsAreCheckedForTheAuthorityBeforeAnythingIsSent) {
  // The opening words with their last space are 30 characters, and 30 + 225 = 255, exactly the
  // limit; one more "y" makes the 256 of the first case.
  const std::string longa = "Pedido cancelado pelo cliente " + std::string(225, 'x');
  ASSERT_EQ(longa.size(), 255u);
  // The refused characters are listed in the order they appear in the text; the "ç" of "Cobrança"
  // and the line break are accepted and so not named.
  const struct {
    void (TFrmMain::*comando)();
    std::string texto, erro;
  } casos[] = {
      {&TFrmMain::menuCancelarNFeClick, longa + "y",
       "A justificativa de cancelamento deve ter, no máximo, 255 caracteres (tem 256)."},
      {&TFrmMain::menuCancelarNFeClick, "Cobrança em € – “errada”",
       "A justificativa de cancelamento tem caracteres que a SEFAZ não aceita: \"€\", \"–\", "
       "\"“\", \"”\"."},
      {&TFrmMain::menuEnviarCartaCorrecaoClick, "Peso bruto: 10 kg\r\nVolumes: 2 • Œ",
       "O texto da Carta de Correção tem caracteres que a SEFAZ não aceita: \"•\", \"Œ\"."},
  };
  const size_t antes = Trocas();
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.erro);
    dialogs_.Entradas = {{true, caso.texto}};
    (form_.*caso.comando)();
    // The log grows from case to case, so only its last entry belongs to this one.
    EXPECT_EQ(dialogs_.Log.back(), "Erro: " + caso.erro);
  }
  EXPECT_EQ(Trocas(), antes);
  EXPECT_TRUE(Historico(kIdNota, 1).empty());

  dialogs_.Entradas = {{true, longa}};
  form_.menuCancelarNFeClick();
  EXPECT_EQ(Nota(), (std::vector<std::string>{"6", "t"}));
  // The longest accepted text must arrive whole, not cut short, in the last request.
  EXPECT_NE(autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo)
                .back()
                .request.find("<xJust>" + longa + "</xJust>"),
            std::string::npos);
}

// The event commands' refresh leaves the grid on their invoice: the reprint
// after a letter and the DANFE after a cancellation are of that invoice, not
// of the first row's.
TEST_F(EventosComandoTest, AfterAnEventTheNextCommandActsOnTheSameInvoice) {
  dialogs_.Entradas = {{true, "Peso bruto: 10 kg"}};
  form_.menuEnviarCartaCorrecaoClick();
  ASSERT_EQ(lancador_->Chamadas.size(), 1u);
  // Selecionar is deliberately not called between the commands: it would put the grid back on the
  // invoice and hide a refresh that lost the row.
  form_.ImprimirCartadeCorreo1Click();
  ASSERT_EQ(lancador_->Chamadas.size(), 2u) << dialogs_.Log.back();
  EXPECT_TRUE(Impressao(lancador_->Chamadas[1]));
  EXPECT_EQ(lancador_->Chamadas[1].arquivo,
            DocumentoNfeProc("4.00", TNfeUtil::XMLProcEventoNFe(lancador_->Chamadas[0].arquivo)));

  dialogs_.Entradas = {{true, "Pedido cancelado pelo cliente"}};
  form_.menuCancelarNFeClick();
  ASSERT_EQ(Nota()[0], "6");
  form_.menuImprimirDanfeClick();
  // The letter, its reprint and the cancellation made three calls, so the DANFE is the fourth, at
  // index 3.
  ASSERT_EQ(lancador_->Chamadas.size(), 4u) << dialogs_.Log.back();
  EXPECT_TRUE(Impressao(lancador_->Chamadas[3]));
  EXPECT_NE(lancador_->Chamadas[3].arquivo.find("<tpEvento>110111</tpEvento>"), std::string::npos);
}

TEST_F(EventosComandoTest, ReprintWithoutALetterOrWithoutTheProgram) {
  form_.ImprimirCartadeCorreo1Click();
  EXPECT_EQ(dialogs_.Log,
            (std::vector<std::string>{"Mensagem: Carta de Correção não encontrada!", "Grade"}));
  dialogs_.Log.clear();
  // There is still no letter, yet the log below has only the error about the program: its absence
  // is found before a missing letter is reported.
  std::filesystem::remove(unidanfe_);
  form_.ImprimirCartadeCorreo1Click();
  EXPECT_EQ(dialogs_.Log,
            (std::vector<std::string>{"Grade", "Erro: O aplicativo Unidanfe não foi encontrado!"}));
  EXPECT_TRUE(lancador_->Chamadas.empty());
}

// The single log entry also shows that opening the dialog does not refresh the grid.
TEST_F(EventosComandoTest, VoidingOpensItsDialog) {
  form_.InutilizaodeNumerao1Click();
  EXPECT_EQ(dialogs_.Log, std::vector<std::string>{"Inutilizacao"});
}
} // namespace VEKT_UNITY_ID
} // namespace
} // namespace vekt::app
