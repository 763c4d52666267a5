// The Integrador file exchange in real folders, under a fake clock: the
// request files, their re-publication, the wait, the answer and its fields.

#include <gtest/gtest.h>

#include "fiscal/services/integrador.h"

#include "fiscal/services/tests/test_tools.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

namespace vekt::fiscal::services {
namespace {
namespace fs = std::filesystem;
using runtime::FakeClock;
using runtime::ScopedClock;
using testing::GatedClock;
using vekt::testing::CommandOutput;
using vekt::testing::MessageOf;
using vekt::testing::ReadBytes;
using vekt::testing::ShellQuote;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

const runtime::TDateTime kInstante = runtime::EncodeDateTime(2026, 3, 2, 13, 0, 0, 0);

/// The files of a folder, by name.
std::vector<std::string> Files(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// An Integrador over folders of its own, with the session fixed at 4321 and
/// every log line kept.
class Integrador : public ::testing::Test {
protected:
  Integrador() {
    fs::create_directories(Input());
    fs::create_directories(Output());
    integrador_.SetPastaInput(Input());
    integrador_.SetPastaOutput(Output());
    integrador_.SetPastaBackup(folder_.File("backup"));
    integrador_.SetNomeComponente("NFE");
    integrador_.SetNomeMetodo("NfeStatusServico4", false);
    integrador_.OnGetNumeroSessao = [this](int &numero) {
      numero = 4321;
      if (!respostaAntes_.empty())
        Responder(numero, respostaAntes_);
    };
    integrador_.OnGravarLog = [this](const std::string &linha, bool &) { log_.push_back(linha); };
  }
  std::string Input() const { return folder_.File("input"); }
  std::string Output() const { return folder_.File("output"); }
  /// Writes the Integrador's answer of \p sessao holding \p corpo.
  void Responder(int sessao, const std::string &corpo) {
    WriteBytes(Output() + "/resposta-" + std::to_string(sessao) + ".xml",
               "<Integrador><Identificador><Valor>" + std::to_string(sessao) +
                   "</Valor></Identificador>" + corpo + "</Integrador>\r\n");
  }
  int Logged(const std::string &start) const {
    return static_cast<int>(std::count_if(
        log_.begin(), log_.end(), [&](const std::string &l) { return l.rfind(start, 0) == 0; }));
  }

  TempFolder folder_;
  TVektIntegrador integrador_;
  std::string respostaAntes_;
  std::vector<std::string> log_;
};

TEST(TVektIntegrador, FoldersAndMethodName) {
  TVektIntegrador integrador;
  EXPECT_EQ(integrador.PastaInput(), "/Integrador/Input/");
  EXPECT_EQ(integrador.PastaOutput(), "/Integrador/Output/");
  EXPECT_EQ(integrador.Timeout(), 30);
  integrador.SetPastaInput(" /dados/entrada ");
  integrador.SetPastaOutput("/dados/saida/");
  integrador.SetPastaBackup("/dados/copias");
  EXPECT_EQ(integrador.PastaInput(), "/dados/entrada/");
  EXPECT_EQ(integrador.PastaOutput(), "/dados/saida/");
  EXPECT_EQ(integrador.PastaBackup(), "/dados/copias");
  integrador.SetPastaInput("");
  EXPECT_EQ(integrador.PastaInput(), "");
  integrador.SetNomeMetodo("NfeAutorizacao4", true);
  EXPECT_EQ(integrador.NomeMetodo(), "HNfeAutorizacao4");
  integrador.SetNomeMetodo("NfeAutorizacao4", false);
  EXPECT_EQ(integrador.NomeMetodo(), "NfeAutorizacao4");
}

TEST_F(Integrador, PublishesTheRequestAndSplitsTheAnswer) {
  FakeClock clock(kInstante);
  ScopedClock scoped(clock);
  Responder(999, "<Resposta><retorno>de outra sessão</retorno></Resposta>");
  respostaAntes_ = "<IntegradorResposta><Codigo>AP</Codigo><Valor>ok</Valor></IntegradorResposta>"
                   "<Resposta><retorno>\\\"um|dois|três</retorno></Resposta>";
  integrador_.Parametros().Add("cUF=35");
  integrador_.Parametros().Add("xServ=<STATUS> & ação");

  EXPECT_EQ(integrador_.Enviar(true), "um|dois|três");
  ASSERT_EQ(integrador_.Respostas().Count(), 3);
  EXPECT_EQ(integrador_.Respostas().Strings(0), "um");
  EXPECT_EQ(integrador_.Respostas().Strings(2), "três");
  EXPECT_EQ(integrador_.NumeroSessao(), 4321);
  EXPECT_EQ(integrador_.ComandoIntegrador().IntegradorResposta().Identificador(), 4321);
  EXPECT_EQ(integrador_.ComandoIntegrador().IntegradorResposta().Codigo(), "AP");
  EXPECT_FALSE(integrador_.ErroTimeout());

  // The answer is taken, another session's stays; the request, never taken
  // by an Integrador here, is removed at the end.
  EXPECT_EQ(Files(Output()), std::vector<std::string>{"resposta-999.xml"});
  EXPECT_TRUE(Files(Input()).empty());

  // The request as published, kept in the day's backup folder (the clock's
  // local date), is well formed and carries the session first.
  const std::string comando =
      "NfeStatusServico4-" + runtime::FormatDateTime("yyyymmddhhnnss", runtime::Now());
  const std::string backup = folder_.File("backup/20260302/");
  const std::string pedido = backup + runtime::LowerCase(comando) + "-4321.xml";
  const std::string esperado =
      "<Integrador><Identificador><Valor>4321</Valor></Identificador><Componente Nome=\"NFE\">"
      "<Metodo Nome=\"NfeStatusServico4\"><Parametros>"
      "<Parametro><Nome>numeroSessao</Nome><Valor>4321</Valor></Parametro>"
      "<Parametro><Nome>cUF</Nome><Valor>35</Valor></Parametro>"
      "<Parametro><Nome>xServ</Nome><Valor>&lt;STATUS&gt; &amp; acao</Valor>"
      "</Parametro></Parametros></Metodo></Componente></Integrador>";
  EXPECT_EQ(ReadBytes(pedido), esperado);
  int status = -1;
  CommandOutput("xmllint --noout " + ShellQuote(pedido) + " 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(ReadBytes(backup + comando + "-resposta-4321.xml").find("<Codigo>AP</Codigo>"),
            std::string::npos);
  EXPECT_EQ(Logged("Sessão: 4321, Dados: <Integrador>"), 1);
  EXPECT_EQ(Logged("RespostaIntegrador: <Integrador>"), 1);

  // The next request starts from an empty output, not after the first one.
  integrador_.Parametros().Clear();
  clock.Advance(std::chrono::seconds(1));
  integrador_.Enviar(true);
  const std::string segundo = backup + runtime::LowerCase(integrador_.NomeMetodo()) + "-" +
                              runtime::FormatDateTime("yyyymmddhhnnss", runtime::Now()) +
                              "-4321.xml";
  EXPECT_EQ(ReadBytes(segundo).rfind("<Integrador>", 0), 0u);
  EXPECT_EQ(ReadBytes(segundo).find("<Integrador>", 1), std::string::npos);
}

TEST_F(Integrador, AnswersTellWhatToReturn) {
  FakeClock clock(kInstante);
  ScopedClock scoped(clock);
  struct Case {
    const char *name;
    std::string corpo;
    std::string expected; // the result, or the error of Enviar
  };
  const std::string ee = "<IntegradorResposta><Codigo>EE</Codigo><Valor>falhou</Valor>"
                         "</IntegradorResposta><retorno>x|y</retorno>";
  const Case cases[] = {
      {"code EE: the whole answer", ee,
       "<Integrador><Identificador><Valor>4321</Valor></Identificador>" + ee + "</Integrador>"},
      {"Resposta without retorno", "<Resposta>a|b</Resposta>", "a|b"},
      {"an error only", "<Erro>Certificado inválido</Erro>", "error: Certificado inválido"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    respostaAntes_ = c.corpo;
    std::string result;
    const std::string error =
        MessageOf<EIntegradorException>([&] { result = integrador_.Enviar(false); });
    EXPECT_EQ(error == "(no exception)" ? result : "error: " + error, c.expected);
  }
  EXPECT_EQ(Logged("EIntegradorException: Certificado inválido"), 1);
}

TEST_F(Integrador, AFileThatCannotBeReadIsTriedFiveTimesThenPassed) {
  FakeClock clock(kInstante);
  ScopedClock scoped(clock);
  fs::create_directory(Output() + "/a-ilegivel.xml"); // listed, but no file to read
  respostaAntes_ = "<Resposta><retorno>ok</retorno></Resposta>";
  EXPECT_EQ(integrador_.Enviar(true), "ok");
  // One listing: its 50 ms pause and five 500 ms pauses for the unreadable one.
  EXPECT_EQ(clock.Slept(), std::chrono::milliseconds(2550));
  EXPECT_TRUE(fs::is_directory(Output() + "/a-ilegivel.xml"));
}

TEST_F(Integrador, NoMethodNameWritesNothing) {
  TVektIntegrador semNome;
  semNome.SetPastaInput(Input());
  std::vector<std::string> log;
  semNome.OnGravarLog = [&](const std::string &linha, bool &) { log.push_back(linha); };
  EXPECT_EQ(MessageOf<EIntegradorException>([&] { semNome.Enviar(true); }),
            "NomeMetodo não definido");
  EXPECT_TRUE(Files(Input()).empty());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "EIntegradorException: NomeMetodo não definido");
}

TEST_F(Integrador, WaitsAtLeast25SecondsRepublishingWhatIsNotTaken) {
  FakeClock clock(kInstante);
  ScopedClock scoped(clock);
  integrador_.SetTimeout(10);
  integrador_.ArqLOG = folder_.File("integrador.log");
  const uint64_t inicio = clock.MonotonicMs();
  EXPECT_EQ(MessageOf<EComandoIntegradorException>([&] { integrador_.Enviar(true); }),
            "Sem Resposta do Integrador");
  EXPECT_TRUE(integrador_.ErroTimeout());
  const uint64_t esperou = clock.MonotonicMs() - inicio;
  EXPECT_GE(esperou, 25000u);
  EXPECT_LT(esperou, 25300u);
  // Every 5 s the request not taken goes and comes back under a new name;
  // at the end nothing is left for the Integrador to find.
  EXPECT_EQ(Logged("Apagando arquivo não processado: "), 4);
  EXPECT_EQ(Logged("Apagando arquivo: "), 1);
  EXPECT_TRUE(Files(Input()).empty());
  EXPECT_EQ(Logged("EComandoIntegradorException: Sem Resposta do Integrador"), 1);
  // Lines the handler leaves unhandled go to the log file too, time first.
  const std::string arquivo = ReadBytes(integrador_.ArqLOG);
  EXPECT_TRUE(std::regex_search(
      arquivo, std::regex("\\d\\d/03/26 \\d\\d:00:25:\\d{3} - EComandoIntegradorException: "
                          "Sem Resposta do Integrador\r\n$")))
      << arquivo;
}

TEST_F(Integrador, APeerTakesTheRepublishedRequestAndAnswers) {
  std::atomic<bool> tomando{false}, respondido{false};
  const std::regex republicado(".*-4321-\\d{6}\\.xml");
  const auto republicadoPresente = [&] {
    for (const std::string &nome : Files(Input()))
      if (std::regex_match(nome, republicado))
        return true;
    return false;
  };
  // The clock stands still while a re-published request waits for the peer,
  // and from the moment the peer takes it until its answer is whole: time run
  // on in between would publish the request again or end the wait.
  GatedClock clock(kInstante,
                   [&] { return respondido || !(tomando || republicadoPresente()); });
  ScopedClock scoped(clock);
  std::thread peer([&] {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limite) {
      for (const std::string &nome : Files(Input())) {
        if (!std::regex_match(nome, republicado))
          continue;
        tomando = true;
        fs::remove(Input() + "/" + nome); // taken
        Responder(4321, "<Resposta><retorno>1|2</retorno></Resposta>");
        respondido = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::string result;
  const std::string error =
      MessageOf<EComandoIntegradorException>([&] { result = integrador_.Enviar(true); });
  peer.join();
  EXPECT_EQ(error, "(no exception)");
  EXPECT_EQ(result, "1|2");
  EXPECT_EQ(Logged("Apagando arquivo não processado: "), 1);
  EXPECT_EQ(Logged("Apagando arquivo: "), 0); // taken: nothing left to remove
  EXPECT_TRUE(Files(Input()).empty());
  EXPECT_TRUE(Files(Output()).empty());
}
} // namespace
} // namespace vekt::fiscal::services
