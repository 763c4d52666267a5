// The window's commands when its database session is ended by the server,
// as a restart or a network lost would, before, during and after a save:
// the person reads what happened in the program's words, the database's
// own after them, and the next command connects anew. On a copy of the
// sales database, the program's folder pointed at the tax-authority
// simulator; the printing program is recorded.

#include <gtest/gtest.h>

#include "app/main_form.h"

#include "app/communication_history.h"
#include "app/tests/main_form_fixture.h"
#include "app/tests/recording_launcher.h"
#include "app/tests/sales_database.h"
#include "app/tests/scripted_dialogs.h"
#include "app/tests/simulated_authority.h"
#include "db/components/ro_dataset.h"
#include "platform/testing/test_support.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vekt::app {
namespace {
namespace VEKT_UNITY_ID {
using test::PsqlRow;

const std::string kPerdida = "Erro: A conexão com o banco de dados foi perdida.\n";
const std::string kNaoAberta = "Erro: Não foi possível conectar ao banco de dados.\n";
const std::string kParou = "O comando parou: nada mais foi gravado nem impresso.\n";
const std::string kTerminou = "O comando terminou; só a lista de notas não foi atualizada.\n";
const std::string kTenteDeNovo =
    "Tente de novo: o programa se conecta outra vez ao banco de dados. Se a falha continuar, "
    "verifique a rede e o servidor do banco de dados.\n\nSQL Error: ";
// What the server says when it ends a session.
const std::string kServidor = "terminating connection due to administrator command";

// The history window as the program's: it reads over the window's connection.
class HistoricoDaJanela : public test::ScriptedMainView {
public:
  using ScriptedMainView::ScriptedMainView;
  void MostrarHistorico(int id) override {
    TComunicacaoDetalhes historico(form->DbConn);
    historico.Abrir(id);
    ScriptedMainView::MostrarHistorico(id);
  }
  TFrmMain *form = nullptr;
};

// The printing program's start, recorded, then \p Depois.
class LancadorComAcao : public test::RecordingLauncher {
public:
  void Iniciar(const std::vector<std::string> &argumentos, int entregue) override {
    RecordingLauncher::Iniciar(argumentos, entregue);
    if (Depois)
      Depois();
  }
  std::function<void()> Depois;
};

class ConexaoPerdidaTest : public test::VendasCopiaTest {
protected:
  void SetUp() override {
    VendasCopiaTest::SetUp();
    view_.form = &form_;
    autoridade_.InstalarNaPastaDoPrograma();
    temporarios_.emplace("XDG_RUNTIME_DIR", pasta_.Path()); // the temporary files' folder
    vekt::testing::WriteBytes(unidanfe_, "#!/bin/sh\n");
    test::IniciarNaCopia(form_, pasta_, copia_, unidanfe_, autoridade_.NumeroSerie);
    auto lancador = std::make_unique<LancadorComAcao>();
    lancador_ = lancador.get();
    form_.Lancador = std::move(lancador);
  }
  void TearDown() override {
    form_.FormClose();
    temporarios_.reset();
    VendasCopiaTest::TearDown();
  }

  // The grid on every date, on the row of invoice \p id; the log cleared.
  void Selecionar(int id) {
    test::SelecionarNota(form_, view_, id);
    dialogs_.Log.clear();
  }
  // The server ends the window's session.
  void Cortar() { test::EncerrarSessao(form_.DbConn, copia_); }
  // Status and number of communications of invoice \p id, as psql reads them.
  static std::string Estado(int id) {
    const std::string n = std::to_string(id);
    const std::vector<std::string> linha =
        PsqlRow("SELECT nfestatus, (SELECT count(*) FROM vendas.nfecomunicacao c WHERE "
                "c.idnotafiscal = " +
                    n + ") FROM vendas.notafiscal WHERE idnotafiscal = " + n,
                copia_);
    return linha[0] + "/" + linha[1];
  }
  size_t Trocas() const { return autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo).size(); }
  // The message of a lost connection, the server's words after the program's.
  static void EsperarPerdida(const std::string &mensagem, const std::string &consequencia) {
    const std::string inicio = kPerdida + consequencia + kTenteDeNovo;
    EXPECT_EQ(mensagem.substr(0, inicio.size()), inicio) << mensagem;
    EXPECT_NE(mensagem.find(kServidor, inicio.size()), std::string::npos) << mensagem;
  }

  test::AutoridadeSimulada autoridade_;
  vekt::testing::TempFolder pasta_;
  std::optional<vekt::testing::ScopedEnvironment> temporarios_;
  const std::string unidanfe_ = pasta_.File("unidanfe");
  testing::ScriptedDialogs dialogs_;
  HistoricoDaJanela view_{dialogs_.Log};
  TFrmMain form_{view_, dialogs_};
  LancadorComAcao *lancador_ = nullptr;
};

// Cut while the window waits for the person: every command that meets it
// says so in the program's words, sends, stores and prints nothing, and the
// same command afterwards finds the database again.
TEST_F(ConexaoPerdidaTest, EveryCommandTellsAConnectionLostBeforeItInPortuguese) {
  const int autorizada = 4, criada = 903; // of the certificate's companies
  autoridade_.Autorizar(*Carregar(autorizada));
  const struct {
    const char *nome;
    int id;
    std::function<void()> comando;
    bool grade; // the grid is refreshed after the failure
    bool lista; // the grid stays with its list
  } casos[] = {
      {"Selecionar", criada, [&] { form_.btSelecionarClick(); }, false, false},
      {"NF-e / NFC-e", criada, [&] { form_.rbNFeClick(); }, false, false},
      {"Enviar", criada, [&] { form_.menuEnviarClick(); }, false, true},
      {"Enviar c/ Edição de XML", criada, [&] { form_.menuEnviarClick(true); }, false, true},
      {"Consultar NF-e na Sefaz", autorizada, [&] { form_.menuConsultarNFenaSefazClick(); }, false,
       true},
      {"Imprimir Danfe", autorizada, [&] { form_.menuImprimirDanfeClick(); }, false, true},
      {"Imprimir Danfe em Contingência", criada,
       [&] { form_.menuImprimirDanfeEmContingenciaClick(); }, false, true},
      {"Salvar XML", autorizada, [&] { form_.menuSalvarXMLClick(); }, false, true},
      {"Cancelar NF-e", autorizada, [&] { form_.menuCancelarNFeClick(); }, false, true},
      {"Enviar Carta de Correção", autorizada, [&] { form_.menuEnviarCartaCorrecaoClick(); }, false,
       true},
      {"Imprimir Carta de Correção", autorizada, [&] { form_.ImprimirCartadeCorreo1Click(); }, true,
       true},
      {"Ver Detalhes Envio", autorizada, [&] { form_.VerDetalhes1Click(); }, false, true},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    Selecionar(caso.id);
    const std::string antes = Estado(caso.id);
    const size_t trocas = Trocas();
    Cortar();
    caso.comando();
    // The grid, refreshed, comes back on a new connection before the box.
    ASSERT_EQ(dialogs_.Log.size(), caso.grade ? 2u : 1u);
    if (caso.grade) {
      EXPECT_EQ(dialogs_.Log[0], "Grade");
    }
    EsperarPerdida(dialogs_.Log.back(), kParou);
    EXPECT_EQ(Estado(caso.id), antes);
    EXPECT_EQ(Trocas(), trocas);
    EXPECT_TRUE(lancador_->Chamadas.empty());

    // The next command connects anew, on the same invoice while the grid
    // kept its list (a failed grid lists nothing until "Selecionar").
    dialogs_.Log.clear();
    form_.VerDetalhes1Click();
    ASSERT_FALSE(dialogs_.Log.empty());
    EXPECT_EQ(dialogs_.Log.back(), "Historico: " + std::to_string(caso.lista ? caso.id : 0));
  }
}

// Cut by the save itself, as a server going away under it would: the print
// and the contingency print store and print nothing, and say so; the same
// command afterwards prints.
TEST_F(ConexaoPerdidaTest, APrintWhoseSaveLosesTheConnectionPrintsNothing) {
  const int autorizada = 4, criada = 903;
  autoridade_.Autorizar(*Carregar(autorizada));
  const struct {
    const char *nome;
    int id;
    std::function<void()> comando;
    std::string impressa; // the status printing stores
  } casos[] = {
      {"Imprimir Danfe", autorizada, [&] { form_.menuImprimirDanfeClick(); }, "5"},
      {"Imprimir Danfe em Contingência", criada,
       [&] {
         dialogs_.Respostas = {true};
         dialogs_.Entradas = {{true, "Sem internet desde 9h"}};
         form_.menuImprimirDanfeEmContingenciaClick();
       },
       "7"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    Selecionar(caso.id);
    const std::string antes = Estado(caso.id);
    Derrubar("BEFORE UPDATE ON vendas.notafiscal FOR EACH ROW");
    caso.comando();
    DerrubarNao("vendas.notafiscal");
    ASSERT_FALSE(dialogs_.Log.empty());
    EsperarPerdida(dialogs_.Log.back(), kParou);
    EXPECT_EQ(Estado(caso.id), antes);
    EXPECT_TRUE(lancador_->Chamadas.empty());

    caso.comando();
    EXPECT_EQ(lancador_->Chamadas.size(), 1u) << dialogs_.Log.back();
    EXPECT_EQ(Estado(caso.id).substr(0, 1), caso.impressa);
    lancador_->Chamadas.clear();
  }
}

// Cut by the save of the authority's answer, of a send or a cancellation:
// one story, in order: what the authority did (its protocol), what was
// stored and what was not, one thing to do; the database's words last.
TEST_F(ConexaoPerdidaTest, AnAnswerNotStoredIsToldAsOneStory) {
  const int criada = 907, autorizada = 4;
  autoridade_.Autorizar(*Carregar(autorizada));
  const struct {
    const char *nome;
    int id;
    std::function<void()> comando;
    std::string quando;   // the statement that kills its connection
    std::string resposta; // how the authority's answer starts
  } casos[] = {
      {"Enviar", criada, [&] { form_.menuEnviarClick(); },
       "BEFORE UPDATE ON vendas.nfecomunicacao FOR EACH ROW WHEN (NEW.codigoretorno <> 5001)",
       "Erro: 100 - Autorizado o uso da NF-e\n\nProtocolo: "},
      {"Cancelar NF-e", autorizada,
       [&] {
         dialogs_.Entradas = {{true, "Pedido cancelado pelo cliente"}};
         form_.menuCancelarNFeClick();
       },
       "BEFORE UPDATE ON vendas.nfecomunicacao FOR EACH ROW WHEN (NEW.codigoretorno <> 5001)",
       "Erro: NFe cancelada com sucesso.\n"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    Selecionar(caso.id);
    Derrubar(caso.quando);
    caso.comando();
    DerrubarNao("vendas.nfecomunicacao");
    ASSERT_FALSE(dialogs_.Log.empty());
    const std::string &caixa = dialogs_.Log.back();
    EXPECT_EQ(caixa.rfind(caso.resposta, 0), 0u) << caixa;
    const std::string depois =
        "\n\nA conexão com o banco de dados foi perdida: nada da resposta foi gravado; o pedido "
        "ficou gravado como enviado à SEFAZ, sem resposta.\nRepita a operação para gravar a "
        "resposta da SEFAZ.\n\nSQL Error: ";
    const std::size_t onde = caixa.find(depois);
    ASSERT_NE(onde, std::string::npos) << caixa;
    // One story: no other account of what stopped, no other instruction.
    const std::string antes = caixa.substr(0, onde);
    for (const char *outra : {"O comando parou", "Tente de novo", "Repita", "não pôde ser gravada"})
      EXPECT_EQ(caixa.find(outra, onde + depois.size()), std::string::npos) << outra;
    EXPECT_EQ(antes.find("conexão"), std::string::npos) << antes;
    EXPECT_NE(caixa.find(kServidor, onde), std::string::npos) << caixa;
  }
}

// Cut by a save that says what it left undone (the request never sent): the
// program's words for a lost connection come first, then the save's, then
// the database's.
TEST_F(ConexaoPerdidaTest, ASaveThatLosesTheConnectionSaysSoBeforeWhatItLeftUndone) {
  const int criada = 905; // created, of the certificate's companies; no other case sends it
  const std::string tenteDeNovo = kTenteDeNovo.substr(0, kTenteDeNovo.find("SQL Error: "));
  const struct {
    const char *nome;
    std::string quando; // the statement that kills its connection
    std::string desfeito;
    size_t trocas;
    int comunicacoes;
  } casos[] = {
      {"the request", "BEFORE INSERT ON vendas.nfecomunicacao FOR EACH ROW",
       "Nada foi enviado à SEFAZ: o pedido não pôde ser gravado no banco de dados.\nSQL Error: ", 0,
       0},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    Selecionar(criada);
    const std::string antes = Estado(criada);
    const size_t trocas = Trocas();
    Derrubar(caso.quando);
    form_.menuEnviarClick();
    DerrubarNao("vendas.nfecomunicacao");
    const auto erro = std::find_if(dialogs_.Log.begin(), dialogs_.Log.end(),
                                   [](const std::string &l) { return l.starts_with("Erro: "); });
    ASSERT_NE(erro, dialogs_.Log.end());
    const std::string inicio = kPerdida + kParou + tenteDeNovo;
    EXPECT_EQ(erro->substr(0, inicio.size()), inicio) << *erro;
    EXPECT_NE(erro->find(caso.desfeito, inicio.size()), std::string::npos) << *erro;
    EXPECT_NE(erro->find(kServidor, inicio.size()), std::string::npos) << *erro;
    EXPECT_EQ(Trocas(), trocas + caso.trocas);
    EXPECT_EQ(Estado(criada),
              antes.substr(0, antes.find('/') + 1) +
                  std::to_string(std::stoi(antes.substr(antes.find('/') + 1)) + caso.comunicacoes));
    EXPECT_TRUE(lancador_->Chamadas.empty());
  }
}

// Cut after the command stored and printed what it does, before the grid is
// read again: the message says the command was done and only the list was
// not refreshed; "Selecionar" reads it again.
TEST_F(ConexaoPerdidaTest, AConnectionLostAfterTheCommandLeavesOnlyTheList) {
  const int autorizada = 4, criada = 903;
  autoridade_.Autorizar(*Carregar(autorizada));
  lancador_->Depois = [&] { Cortar(); };
  const struct {
    const char *nome;
    int id;
    std::function<void()> comando;
    std::string status;
    int comunicacoes; // stored by the command
  } casos[] = {
      {"Imprimir Danfe", autorizada, [&] { form_.menuImprimirDanfeClick(); }, "5", 0},
      // The send prints when asked, in a command of its own.
      {"Enviar", criada,
       [&] {
         dialogs_.Respostas = {true};
         form_.menuEnviarClick();
       },
       "5", 1},
      {"Cancelar NF-e", autorizada,
       [&] {
         dialogs_.Entradas = {{true, "Pedido cancelado pelo cliente"}};
         form_.menuCancelarNFeClick();
       },
       "6", 1},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    Selecionar(caso.id);
    const std::string antes = Estado(caso.id);
    caso.comando();
    EXPECT_EQ(lancador_->Chamadas.size(), 1u);
    EXPECT_EQ(Estado(caso.id),
              caso.status + "/" +
                  std::to_string(std::stoi(antes.substr(antes.find('/') + 1)) + caso.comunicacoes));
    const auto perdida = std::find_if(dialogs_.Log.begin(), dialogs_.Log.end(),
                                      [](const std::string &l) { return l.starts_with("Erro: "); });
    ASSERT_NE(perdida, dialogs_.Log.end()) << dialogs_.Log.back();
    EsperarPerdida(*perdida, kTerminou);
    lancador_->Chamadas.clear();
  }
  lancador_->Depois = nullptr;
  dialogs_.Log.clear();
  form_.btSelecionarClick();
  EXPECT_EQ(dialogs_.Log, std::vector<std::string>{"Grade"});
}

// A server that cannot be reached: the same words but for what happened;
// the window's handler, which dialogs report to, tells a lost connection as
// the commands do.
TEST_F(ConexaoPerdidaTest, AnUnreachableServerAndADialogsFailureAreToldTheSameWay) {
  form_.FormClose();
  const int porta = form_.DbConn.Port();
  form_.DbConn.SetPort(1); // nothing listens there
  dialogs_.Log.clear();
  form_.btSelecionarClick();
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  const std::string inicio = kNaoAberta + kParou + kTenteDeNovo;
  EXPECT_EQ(dialogs_.Log[0].substr(0, inicio.size()), inicio) << dialogs_.Log[0];
  form_.DbConn.SetPort(porta);
  Selecionar(4);

  Cortar();
  TComunicacaoDetalhes historico(form_.DbConn);
  try {
    historico.Abrir(4);
    ADD_FAILURE() << "read over a lost connection";
  } catch (const std::exception &erro) {
    form_.MostrarExcecao(erro);
  }
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EsperarPerdida(dialogs_.Log[0], kParou);

  // Any other database error is shown as the database gives it.
  Selecionar(4);
  form_.ExecutarComando([&](TComando &) {
    db::components::TDbReadOnlyQuery consulta;
    consulta.SetConnection(&form_.DbConn);
    consulta.SQL().SetText("SELECT * FROM vendas.nao_existe");
    consulta.Open();
  });
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_EQ(dialogs_.Log[0].rfind("Erro: SQL Error: ", 0), 0u) << dialogs_.Log[0];
}
} // namespace VEKT_UNITY_ID
} // namespace
} // namespace vekt::app
