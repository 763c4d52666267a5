// Commands killed part-way: a real process (vekt_app_comando) sends an
// invoice, its cancellation or a correction letter to the tax-authority
// simulator and is killed with SIGKILL while the simulator, which has done
// what was asked, holds the reply back. A fresh process then repeats the
// command: the authority's acceptance is found and recorded once, under the
// key, protocol and sequence it was given.

#include <gtest/gtest.h>

#include "app/invoice.h"

#include "app/main_form.h"
#include "app/tests/main_form_fixture.h"
#include "app/tests/recording_launcher.h"
#include "app/tests/sales_database.h"
#include "app/tests/scripted_dialogs.h"
#include "app/tests/simulated_authority.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vekt::app {
namespace {
using runtime::IntToStr;
using test::PsqlRow;

class ComandoInterrompidoTest : public test::VendasCopiaTest {
protected:
  void SetUp() override {
    VendasCopiaTest::SetUp();
    autoridade_.InstalarNaPastaDoPrograma();
  }

  // Starts the command program: "enviar", "cancelar", "carta", "consultar"
  // or "imprimir" on invoice \p id, waiting \p tempo milliseconds for each
  // answer (0: the program's own time-out); its output goes to a file of the
  // test named by \p saida (by the command when empty). \returns its process
  // id.
  pid_t Iniciar(const std::string &comando, int id, std::string saida = "", int tempo = 0) {
    std::vector<std::string> argumentos = {VEKT_APP_COMANDO, comando, copia_, IntToStr(id),
                                           autoridade_.NumeroSerie};
    if (tempo > 0)
      argumentos.push_back(IntToStr(tempo));
    std::vector<char *> argv;
    for (const std::string &argumento : argumentos)
      argv.push_back(const_cast<char *>(argumento.c_str()));
    argv.push_back(nullptr);
    saida = pasta_.File((saida.empty() ? comando : saida) + ".txt");
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  }
  // Runs the command to its end: its exit status (-1 when killed).
  int Rodar(const std::string &comando, int id) { return Esperar(Iniciar(comando, id)); }
  static int Esperar(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Runs the command and kills it once the simulator holds the reply to its
  // request: the authority has done what was asked, the program never hears.
  void Interromper(const std::string &comando, int id) {
    autoridade_.Controlar("atraso=120000\natraso.vezes=1");
    const pid_t pid = Iniciar(comando, id);
    autoridade_.Controlar("aguardar.retidas=1");
    ::kill(pid, SIGKILL);
    EXPECT_EQ(Esperar(pid), -1) << Saida(comando);
  }
  std::string Saida(const std::string &comando) const {
    return vekt::testing::ReadBytes(pasta_.File(comando + ".txt"));
  }

  std::string Valor(const std::string &sql) { return PsqlRow(sql, copia_)[0]; }
  std::string Coluna(const std::string &coluna, int id) {
    return Valor("SELECT " + coluna + " FROM vendas.notafiscal WHERE idnotafiscal = " +
                 IntToStr(id));
  }
  // The one protocol of the communications of \p id of type \p tipo and code
  // \p codigo (a lost attempt and its retry hold the same).
  std::string Protocolo(int id, int tipo, int codigo) {
    return Valor(
        "SELECT DISTINCT numeroprotocolo FROM vendas.nfecomunicacao WHERE idnotafiscal = " +
        IntToStr(id) + " AND tipo = " + IntToStr(tipo) +
        " AND codigoretorno = " + IntToStr(codigo));
  }
  // The simulator's exchanges with \p servico.
  std::vector<sefazsim::testing::LoggedExchange> Trocas(const std::string &servico) {
    std::vector<sefazsim::testing::LoggedExchange> trocas;
    for (const auto &troca : autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo))
      if (troca.details.find("servico=" + servico) != std::string::npos)
        trocas.push_back(troca);
    return trocas;
  }
  // What the simulator's exchanges with \p servico carried: each reply's nProt
  // of the registered or authorised (\p cStat) answer.
  std::vector<std::string> Protocolos(const std::string &servico, const std::string &cStat) {
    std::vector<std::string> protocolos;
    const std::regex nProt("<nProt>([0-9]{15})</nProt>(<digVal>[^<]*</digVal>)?<cStat>" + cStat);
    const std::regex evento("<cStat>" + cStat + "</cStat>.*?<nProt>([0-9]{15})</nProt>");
    for (const auto &troca : Trocas(servico)) {
      std::smatch achado;
      if (std::regex_search(troca.reply, achado, servico == "RecepcaoEvento" ? evento : nProt))
        protocolos.push_back(achado[1]);
    }
    return protocolos;
  }
  void Autorizar(int id) { ASSERT_EQ(Rodar("enviar", id), 0) << Saida("enviar"); }

  test::AutoridadeSimulada autoridade_;
  vekt::testing::TempFolder pasta_;
};

TEST_F(ComandoInterrompidoTest, AKilledSendEndsAuthorisedOnceUnderItsFirstKey) {
  Interromper("enviar", 905);
  // The request was stored before it left, with the key it carried.
  ASSERT_EQ(Trocas("NfeAutorizacao").size(), 1u);
  const std::string chave = Coluna("nfechave", 905);
  ASSERT_EQ(chave.size(), 44u);
  EXPECT_NE(Trocas("NfeAutorizacao")[0].request.find("Id=\"NFe" + chave + "\""),
            std::string::npos);
  EXPECT_EQ(Coluna("nfestatus", 905), "1");
  EXPECT_EQ(Historico(905), (std::vector<std::string>{"0/5001"}));
  const std::vector<std::string> autorizada = Protocolos("NfeAutorizacao", "100");
  ASSERT_EQ(autorizada.size(), 1u);

  EXPECT_EQ(Rodar("enviar", 905), 0) << Saida("enviar");
  EXPECT_EQ(Trocas("NfeAutorizacao").size(), 1u);
  EXPECT_EQ(Coluna("nfechave", 905), chave);
  EXPECT_EQ(Coluna("nfestatus", 905), "3");
  // The killed send's record is closed with the authorisation found.
  EXPECT_EQ(Historico(905), (std::vector<std::string>{"0/100", "1/100"}));
  EXPECT_EQ(Protocolo(905, 1, 100), autorizada[0]);
}

TEST_F(ComandoInterrompidoTest, AKilledCancellationIsFoundAndRecordedPrintable) {
  Autorizar(906);
  Interromper("cancelar", 906);
  EXPECT_EQ(Coluna("nfestatus", 906), "3");
  EXPECT_EQ(Historico(906), (std::vector<std::string>{"0/100", "2/5001"}));
  const std::vector<std::string> registrado = Protocolos("RecepcaoEvento", "135");
  ASSERT_EQ(registrado.size(), 1u);

  EXPECT_EQ(Rodar("cancelar", 906), 0) << Saida("cancelar");
  EXPECT_EQ(Protocolos("RecepcaoEvento", "135"), registrado); // registered once
  EXPECT_EQ(Coluna("nfestatus || '/' || cancelada::text", 906), "6/true");
  // The killed attempt's record is closed with the registration, recorded
  // once; the retry keeps its own answer.
  EXPECT_EQ(Historico(906), (std::vector<std::string>{"0/100", "2/135", "2/573", "1/101"}));
  EXPECT_EQ(Protocolo(906, 2, 135), registrado[0]);
  std::unique_ptr<TNfe> nfe = Carregar(906);
  const std::string arquivo = pasta_.File("cancelamento.xml");
  nfe->SalvarNfeProcCancelamento(arquivo);
  const std::string impresso = vekt::testing::ReadBytes(arquivo);
  EXPECT_TRUE(autoridade_.Verifica(impresso, "infEvento")) << impresso;
  EXPECT_NE(impresso.find("<nProt>" + registrado[0] + "</nProt>"), std::string::npos);
}

TEST_F(ComandoInterrompidoTest, AKilledLetterIsFoundAndTheNextFollowsIt) {
  Autorizar(907);
  Interromper("carta", 907);
  EXPECT_EQ(Historico(907), (std::vector<std::string>{"0/100", "3/5001"}));
  const std::vector<std::string> registrada = Protocolos("RecepcaoEvento", "135");
  ASSERT_EQ(registrada.size(), 1u);

  EXPECT_EQ(Rodar("carta", 907), 0) << Saida("carta");
  EXPECT_EQ(Historico(907), (std::vector<std::string>{"0/100", "3/135", "3/573", "1/100"}));
  EXPECT_EQ(Protocolo(907, 3, 135), registrada[0]);
  EXPECT_EQ(Carregar(907)->UltimoSequencialCorrecao(), 1);
  // The next letter follows the one the authority holds.
  EXPECT_EQ(Rodar("carta", 907), 0) << Saida("carta");
  EXPECT_EQ(Carregar(907)->UltimoSequencialCorrecao(), 2);
  EXPECT_EQ(Protocolos("RecepcaoEvento", "135").size(), 2u);
}
// The send killed once the authority had authorised it, then the
// contingency print, the usual step when the authority seems not to answer:
// it asks about the send first, takes the authorisation and prints nothing
// in contingency; the key stays the first.
TEST_F(ComandoInterrompidoTest, AContingencyPrintAfterAKilledSendTakesItsAuthorisation) {
  Interromper("enviar", 910);
  const std::string chave = Coluna("nfechave", 910);
  const std::vector<std::string> autorizada = Protocolos("NfeAutorizacao", "100");
  ASSERT_EQ(autorizada.size(), 1u);

  const std::string unidanfe = pasta_.File("unidanfe");
  vekt::testing::WriteBytes(unidanfe, "#!/bin/sh\n");
  const vekt::testing::ScopedEnvironment temporarios("XDG_RUNTIME_DIR", pasta_.Path());
  testing::ScriptedDialogs dialogs;
  test::ScriptedMainView view(dialogs.Log);
  TFrmMain form(view, dialogs);
  const test::RecordingLauncher &lancador =
      test::IniciarNaCopia(form, pasta_, copia_, unidanfe, autoridade_.NumeroSerie);
  test::SelecionarNota(form, view, 910);
  dialogs.Log.clear();
  dialogs.Respostas = {true};
  dialogs.Entradas = {{true, "Sem internet desde 9h"}};
  form.menuImprimirDanfeEmContingenciaClick();
  form.FormClose();
  ASSERT_GE(dialogs.Log.size(), 2u);
  EXPECT_EQ(dialogs.Log[dialogs.Log.size() - 2],
            "Informacao: Nada foi impresso em contingência: a SEFAZ já respondeu sobre o envio "
            "anterior.\n\nResultado do processamento: 100 - Autorizado o uso da NF-e\nNúmero do "
            "protocolo de autorização de uso: " +
                autorizada[0]);
  EXPECT_TRUE(lancador.Chamadas.empty());
  EXPECT_EQ(Coluna("nfestatus || '/' || nfechave", 910), "3/" + chave);
  EXPECT_EQ(Historico(910), (std::vector<std::string>{"0/100", "1/100"}));
  EXPECT_EQ(Protocolo(910, 1, 100), autorizada[0]);
}

// Two program instances send one invoice at once: both have loaded it, built
// and signed their documents before either records its request (a third
// session holds the invoice row until both wait for it). One sends; the
// other finds the invoice changed and sends nothing. The authority issues
// one key, the one stored, with its protocol.
TEST_F(ComandoInterrompidoTest, TwoStationsSendingAtOnceSendOneKey) {
  std::vector<pid_t> estacoes;
  test::ComNotaTravada(copia_, 908, 0, [&] {
    estacoes = {Iniciar("enviar", 908, "a"), Iniciar("enviar", 908, "b")};
    test::EsperarTravadas(copia_, 2);
  });
  std::vector<int> saidas = {Esperar(estacoes[0]), Esperar(estacoes[1])};
  const std::string textos = Saida("a") + Saida("b");
  std::sort(saidas.begin(), saidas.end());
  EXPECT_EQ(saidas, (std::vector<int>{0, 2})) << textos;
  EXPECT_NE(textos.find("Nada foi enviado à SEFAZ.\nA NF-e foi alterada em outra estação. "
                        "Situação atual: \"Criada\"."),
            std::string::npos)
      << textos;
  ASSERT_EQ(Trocas("NfeAutorizacao").size(), 1u);
  const std::string chave = Coluna("nfechave", 908);
  EXPECT_NE(Trocas("NfeAutorizacao")[0].request.find("Id=\"NFe" + chave + "\""), std::string::npos);
  EXPECT_EQ(Coluna("nfestatus", 908), "3");
  EXPECT_EQ(Historico(908), (std::vector<std::string>{"0/100"}));
  EXPECT_EQ(Protocolo(908, 0, 100), Protocolos("NfeAutorizacao", "100").at(0));
}

// Three stations work on a few invoices at once, each command at random
// (send, cancel, letter, consult, print) while the authority answers now at
// once, now slowly, now too late for the station that asked (it has done
// what was asked; the station never hears). Once each invoice is consulted,
// what the authority accepted is the invoice's state, not only its history:
// the key it authorised is the one stored, authorised or printed, the sale
// invoiced; a cancellation it registered leaves the invoice cancelled and
// marked so, no attempt of it still under way.
TEST_F(ComandoInterrompidoTest, StationsAtRandomEndWithWhatTheAuthorityAccepted) {
  // None another test of the suite sent: the authority knows nothing of them.
  const std::vector<int> notas = {901, 902, 903, 913, 914, 915, 916, 917};
  const char *const comandos[] = {"enviar", "enviar", "cancelar", "carta", "consultar", "imprimir"};
  const unsigned semente = 20261215; // a run that fails is repeated with it
  std::mutex controle;
  std::vector<std::string> saidas;
  const auto estacao = [&](unsigned n) {
    std::mt19937 aleatorio(semente + n);
    for (int rodada = 0; rodada < 7; ++rodada) {
      const int id = notas[aleatorio() % notas.size()];
      const std::string comando = comandos[aleatorio() % std::size(comandos)];
      {
        const std::lock_guard trava(controle);
        // The next request anyone makes is answered slowly, or too late.
        if (const unsigned sorte = aleatorio() % 4; sorte < 2)
          autoridade_.Controlar(sorte == 0 ? "atraso=2500\natraso.vezes=1"
                                           : "atraso=700\natraso.vezes=1");
      }
      const std::string saida = "estacao" + IntToStr(static_cast<int>(n)) + "-" + IntToStr(rodada);
      const int status = Esperar(Iniciar(comando, id, saida, 1500));
      const std::lock_guard trava(controle);
      saidas.push_back(comando + " " + IntToStr(id) + ": " + IntToStr(status) + " " + Saida(saida));
    }
  };
  {
    std::vector<std::thread> estacoes;
    for (unsigned n = 0; n < 3; ++n)
      estacoes.emplace_back(estacao, n);
    for (std::thread &t : estacoes)
      t.join();
  }
  autoridade_.Controlar("atraso=0");
  for (const int id : notas) {
    const int status = Rodar("consultar", id);
    saidas.push_back("consultar " + IntToStr(id) + ": " + IntToStr(status) + " " +
                     Saida("consultar"));
  }
  std::string relato;
  for (const std::string &saida : saidas) {
    relato += saida + "\n";
    const int status = std::stoi(saida.substr(saida.find(": ") + 2));
    EXPECT_TRUE(status >= 0 && status <= 2) << saida; // never killed, never lost
    EXPECT_EQ(saida.find("Sanitizer"), std::string::npos) << saida;
    EXPECT_EQ(saida.find("runtime error"), std::string::npos) << saida;
  }
  SCOPED_TRACE(relato);

  // What the authority accepted, by number: the key it authorised, and
  // whether it registered that key's cancellation.
  std::map<std::string, std::string> autorizadas;
  std::set<std::string> canceladas;
  const std::regex autorizacao("<chNFe>([0-9]{44})</chNFe><dhRecbto>[^<]*</dhRecbto><nProt>"
                               "[0-9]{15}</nProt><digVal>[^<]*</digVal><cStat>100</cStat>");
  const std::regex cancelamento(
      "<cStat>135</cStat>.*?<chNFe>([0-9]{44})</chNFe><tpEvento>110111</tpEvento>");
  for (const auto &troca : Trocas("NfeAutorizacao"))
    for (std::sregex_iterator at(troca.reply.begin(), troca.reply.end(), autorizacao), fim;
         at != fim; ++at) {
      const std::string chave = (*at)[1];
      const auto [anterior, nova] = autorizadas.emplace(chave.substr(25, 9), chave);
      EXPECT_TRUE(nova || anterior->second == chave) << "two keys authorised: " << chave;
    }
  for (const auto &troca : Trocas("RecepcaoEvento"))
    for (std::sregex_iterator at(troca.reply.begin(), troca.reply.end(), cancelamento), fim;
         at != fim; ++at)
      canceladas.insert((*at)[1]);
  ASSERT_FALSE(autorizadas.empty());

  for (const int id : notas) {
    SCOPED_TRACE(id);
    const std::vector<std::string> nota =
        PsqlRow("SELECT lpad(numeronotafiscal::text, 9, '0'), nfestatus, nfechave, "
                "cancelada::text, s.nf::text, (SELECT count(*) FROM vendas.nfecomunicacao c "
                "WHERE c.idnotafiscal = n.idnotafiscal AND c.tipo = 2 AND c.codigoretorno = 5001) "
                "FROM vendas.notafiscal n LEFT JOIN vendas.saida s USING (idsaida) "
                "WHERE idnotafiscal = " +
                    IntToStr(id),
                copia_);
    const std::string &status = nota[1];
    const auto autorizada = autorizadas.find(nota[0]);
    if (autorizada == autorizadas.end()) {
      EXPECT_TRUE(status != "3" && status != "5" && status != "6") << status;
      continue;
    }
    EXPECT_EQ(nota[2], autorizada->second);
    EXPECT_EQ(nota[4], "true"); // the sale invoiced
    if (canceladas.count(autorizada->second)) {
      EXPECT_EQ(status + "/" + nota[3] + "/" + nota[5], "6/true/0");
    } else {
      EXPECT_TRUE(status == "3" || status == "5") << status;
      EXPECT_EQ(nota[3], "false");
    }
  }
}
} // namespace
} // namespace vekt::app
