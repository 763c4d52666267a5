// The voiding dialog's logic behind a scripted window: its checks in order,
// and the attempts that reach the tax-authority simulator, stored in a copy
// of the sales database and read back with psql.

#include <gtest/gtest.h>

#include "app/inutilizacao.h"

#include "app/database_object.h"
#include "app/invoice.h"
#include "app/main_form.h"
#include "app/tests/main_form_fixture.h"
#include "app/tests/sales_database.h"
#include "app/tests/scripted_dialogs.h"
#include "app/tests/simulated_authority.h"
#include "fiscal/services/nfe_component.h"
#include "fiscal/services/web_services.h"
#include "net/codecs.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/files.h"
#include "platform/runtime/text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vekt::app {
namespace {
using C = TCampoInutilizacao;
using runtime::IntToStr;
using vekt::testing::MessageOf;

/// The dialog's window in a test: edits as a map, the company list, and
/// what the logic did to the OK button and to the window.
class JanelaRoteirizada : public InutilizacaoView {
public:
  std::string Texto(C campo) const override { return textos.at(campo); }
  void SetTexto(C campo, const std::string &texto) override { textos[campo] = texto; }
  void SetEmpresas(const std::vector<std::string> &nomes) override {
    empresas = nomes;
    selecionada = 0;
  }
  int EmpresaSelecionada() const override { return selecionada; }
  void SetOkHabilitado(bool habilitado) override { okHabilitado.push_back(habilitado); }
  void MostrarEspera(const std::string &mensagem) override { esperas.push_back(mensagem); }
  void Fechar() override { ++fechada; }

  std::map<C, std::string> textos{{C::edNumInicial, "1"}, {C::edNumFinal, "1"},
                                  {C::edAno, "2011"},     {C::edModelo, "55"},
                                  {C::edSerie, "1"},      {C::edJustificativa, ""}};
  std::vector<std::string> empresas;
  int selecionada = -1;
  std::vector<bool> okHabilitado;
  std::vector<std::string> esperas;
  int fechada = 0;
};

const std::string kJustificativa = "Numeracao pulada por falha no sistema";
// The wait's text shown while the authority is asked, and taken away.
const std::vector<std::string> kEspera = {"Inutilizando a numeração na Sefaz, aguarde...", ""};

class InutilizacaoTest : public test::VendasCopiaTest {
protected:
  void SetUp() override {
    VendasCopiaTest::SetUp();
    EsquecerGuardadas();
    Reabrir();
    anteriores_ = Registros();
  }
  void TearDown() override {
    EsquecerGuardadas();
    VendasCopiaTest::TearDown();
  }
  /// The answers kept on this computer lost, as on another station.
  static void EsquecerGuardadas() {
    std::filesystem::remove_all(runtime::PathOfText(PastaInutilizacoesPendentes()));
  }
  /// The codes of the records of the range starting at \p inicial, oldest first.
  static std::vector<std::vector<std::string>> Faixa(int inicial, const char *colunas) {
    return test::PsqlRows(std::string("SELECT ") + colunas +
                              " FROM vendas.nfeinutilizacao WHERE numeracaoinicial = " +
                              IntToStr(inicial) + " ORDER BY idnfeinutilizacao",
                          copia_);
  }
  /// The next attempt's request leaves only after the server ended the
  /// dialog's database session.
  void EncerrarAoTransmitir() {
    form_->ComponenteNFe->WebServices().Inutilizacao().AntesDeTransmitir =
        [this, feito = false]() mutable {
          if (!std::exchange(feito, true))
            test::EncerrarSessao(conexao_, copia_);
        };
  }
  void Intervalo(int inicial, int final) {
    janela_.textos[C::edNumInicial] = IntToStr(inicial);
    janela_.textos[C::edNumFinal] = IntToStr(final);
  }
  /// The voidings of the sample's numbers that the suite's other tests
  /// stored forgotten: each test has an authority of its own, which knows
  /// none of them.
  static void EsquecerInutilizacoesDaAmostra() {
    Executar("DELETE FROM vendas.nfeinutilizacao WHERE numeracaofinal > 1000");
  }
  /// The records stored so far; the database copy is the suite's.
  int Registros() {
    return std::stoi(test::PsqlRow("SELECT count(*) FROM vendas.nfeinutilizacao", copia_)[0]);
  }
  std::vector<std::string> UltimoRegistro(const std::string &colunas) {
    return test::PsqlRow("SELECT " + colunas +
                             " FROM vendas.nfeinutilizacao ORDER BY idnfeinutilizacao DESC LIMIT 1",
                         copia_);
  }
  /// Invoices \p ids as created and never sent: the suite's copy is shared.
  static void Criadas(const std::string &ids) {
    Executar("DELETE FROM vendas.nfecomunicacao WHERE idnotafiscal IN (" + ids + ")");
    Executar("UPDATE vendas.notafiscal SET nfestatus = 1 WHERE idnotafiscal IN (" + ids + ")");
  }
  /// The click's failure, \p perdida telling whether it was a lost
  /// connection, asked right after it.
  std::string Falha(bool &perdida) {
    try {
      form_->btOkClick();
    } catch (const std::exception &e) {
      perdida = FalhaDaConexao(e, conexao_) == TFalhaConexao::Perdida;
      return e.what();
    }
    perdida = false;
    return "(no exception)";
  }
  /// The dialog closed and opened again: what it kept goes with it.
  void Reabrir() {
    form_ = std::make_unique<TFrmInutilizacao>(janela_, *contexto_, dialogs_,
                                               [this] { return certificado_.get(); });
    autoridade_.Apontar(*form_->ComponenteNFe);
    janela_.textos[C::edJustificativa] = kJustificativa;
  }
  /// The dialog opened again in the configuration's environment \p ambiente
  /// (1 production, 2 homologation), the addresses of both leading to the
  /// simulator.
  void ReabrirNoAmbiente(int ambiente) {
    configuracao_->Ambiente = ambiente;
    Reabrir();
    autoridade_.ApontarComProducao(*form_->ComponenteNFe);
  }
  std::size_t Trocas() const {
    return autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo).size();
  }
  /// The request of the last exchange.
  std::string UltimoPedido() const {
    return autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo).back().request;
  }
  /// The window ended the click with OK enabled again, after disabling it.
  void EsperarOkRestaurado() {
    ASSERT_EQ(janela_.okHabilitado.size(), 2u);
    EXPECT_FALSE(janela_.okHabilitado[0]);
    EXPECT_TRUE(janela_.okHabilitado[1]);
    EXPECT_EQ(dialogs_.Espera, 0);
    janela_.okHabilitado.clear();
  }

  test::AutoridadeSimulada autoridade_;
  std::unique_ptr<TNfeCertificado> certificado_ =
      std::make_unique<TNfeCertificado>(autoridade_.NumeroSerie);
  JanelaRoteirizada janela_;
  testing::ScriptedDialogs dialogs_;
  std::unique_ptr<TFrmInutilizacao> form_;
  const int ano_ = runtime::YearOf(runtime::Date());
  int anteriores_ = 0;
};

TEST_F(InutilizacaoTest, CreationFillsTheCompaniesAndTheYear) {
  // Two branches of one company are told apart by their CNPJs, as written or not.
  EXPECT_EQ(janela_.empresas, (std::vector<std::string>{"Comercial Guamá Ltda (11.222.333/0001-81)",
                                                        "Comercial Guamá Ltda (11.222.333/0002-62)",
                                                        "Tapajós & Filhos Comércio ME"}));
  configuracao_->Empresas[2].RazaoSocial = "Comercial Guamá Ltda";
  JanelaRoteirizada outra;
  TFrmInutilizacao form(outra, *contexto_, dialogs_, [] { return nullptr; });
  EXPECT_EQ(outra.empresas[2], "Comercial Guamá Ltda (45.572.343/0001-69)");
  EXPECT_EQ(janela_.selecionada, 0);
  EXPECT_EQ(janela_.textos[C::edAno], IntToStr(ano_));
  const fiscal::services::TConfiguracoesNFe &c = form_->ComponenteNFe->Configuracoes();
  EXPECT_EQ(c.WebServices().UF(), "PA");
  EXPECT_TRUE(c.Geral().RetirarAcentos());
}

TEST_F(InutilizacaoTest, ChecksInOrderBeforeAnythingIsSent) {
  const struct {
    std::map<C, std::string> textos;
    bool semCertificado;
    std::string erro;
  } casos[] = {
      {{{C::edJustificativa, "  Justificativa1  "}},
       false,
       "A justificativa deve ter, pelo menos, 15 caracteres."},
      {{{C::edJustificativa, "  Justificativa1  "}, {C::edNumInicial, "0"}},
       false,
       "A justificativa deve ter, pelo menos, 15 caracteres."},
      {{{C::edNumInicial, "0"}, {C::edNumFinal, "5"}},
       false,
       "O intervalo informado é inválido (0 a 5)."},
      {{{C::edNumInicial, "10"}, {C::edNumFinal, "9"}},
       false,
       "O intervalo informado é inválido (10 a 9)."},
      {{{C::edNumInicial, "1O"}},
       false,
       "O campo \"Num. Inicial\" aceita só algarismos (0 a 9): \"1O\"."},
      {{{C::edJustificativa, kJustificativa + std::string(219, '.')}},
       false,
       "A justificativa deve ter, no máximo, 255 caracteres (tem 256)."},
      {{{C::edSerie, "x1"}}, false, "O campo \"Série\" aceita só algarismos (0 a 9): \"x1\"."},
      {{{C::edAno, IntToStr(ano_ + 1)}},
       false,
       "O ano informado não pode ser maior que o ano atual."},
      {{}, true, "É necessário selecionar o certificado digital."},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.erro);
    JanelaRoteirizada padrao;
    janela_.textos = padrao.textos;
    janela_.textos[C::edJustificativa] = kJustificativa;
    janela_.textos[C::edAno] = IntToStr(ano_);
    for (const auto &[campo, texto] : caso.textos)
      janela_.textos[campo] = texto;
    std::unique_ptr<TNfeCertificado> guardado;
    if (caso.semCertificado)
      guardado = std::move(certificado_);
    EXPECT_EQ(MessageOf<runtime::Exception>([&] { form_->btOkClick(); }), caso.erro);
    if (guardado)
      certificado_ = std::move(guardado);
    EsperarOkRestaurado();
  }
  EXPECT_EQ(Registros(), anteriores_);
  EXPECT_EQ(autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo).size(), 0u);
  EXPECT_EQ(janela_.fechada, 0);
  EXPECT_TRUE(janela_.esperas.empty());
}

TEST_F(InutilizacaoTest, AcceptedRangeIsStoredAndClosesTheRepeatedOneStaysOpen) {
  Intervalo(10, 10); // one number
  janela_.textos[C::edAno] = IntToStr(ano_ - 1);
  janela_.textos[C::edJustificativa] = "  " + kJustificativa + "  ";
  form_->btOkClick();
  EsperarOkRestaurado();
  EXPECT_EQ(janela_.esperas, kEspera);
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_EQ(dialogs_.Log[0], "Informacao: Inutilização de numeração homologado com sucesso.\n"
                             "Inutilizados os números 10 a 10 (ano " +
                                 IntToStr(ano_ - 1) + ", modelo 55, série 1), protocolo " +
                                 UltimoRegistro("protocolo")[0] +
                                 ".\n102 - Inutilização de número homologado");
  EXPECT_EQ(janela_.fechada, 1);
  std::vector<std::string> linha = UltimoRegistro(
      "idusuario, numeracaoinicial, numeracaofinal, ano, modelo, serie, justificativa, "
      "codigoretorno, mensagemretorno, protocolo, convert_from(xmldados, 'WIN1252'), "
      "convert_from(xmlresposta, 'WIN1252'), convert_from(xmlretorno, 'WIN1252')");
  EXPECT_EQ(linha[0], "7");
  EXPECT_EQ(linha[1], "10");
  EXPECT_EQ(linha[2], "10");
  EXPECT_EQ(linha[3], IntToStr(ano_ - 1));
  EXPECT_EQ(linha[4], "55");
  EXPECT_EQ(linha[5], "1");
  EXPECT_EQ(linha[6], "  " + kJustificativa + "  "); // as typed
  EXPECT_EQ(linha[7], "102");
  EXPECT_EQ(linha[8], "Inutilização de número homologado");
  EXPECT_EQ(linha[9].size(), 15u);
  EXPECT_NE(linha[10].find("<xJust>" + kJustificativa + "</xJust>"), std::string::npos);
  EXPECT_TRUE(autoridade_.Verifica(linha[10], "infInut")) << linha[10];
  EXPECT_NE(linha[11].find("<nProt>" + linha[9] + "</nProt>"), std::string::npos);
  EXPECT_NE(linha[12].find("Envelope"), std::string::npos);
  const std::string log = autoridade_.Log();
  EXPECT_NE(log.find("] Inutilização de numeração. CNPJ=11.222.333/0001-81, Justificativa=  " +
                     kJustificativa + "  , Ano=" + IntToStr(ano_ - 1) +
                     ", Modelo=55, Serie=1, NumeracaoInicial=10, NumeracaoFinal=10\r\n"),
            std::string::npos)
      << log;
  EXPECT_LT(log.find("] RetWS: "), log.find("] nProt: "));
  EXPECT_LT(log.find("] nProt: "), log.find("] cStat: 102"));
  EXPECT_LT(log.find("] cStat: 102"), log.find("] xMotivo: "));

  // The same range again: refused before anything is sent or stored, and the
  // dialog stays with its values.
  const std::size_t trocas = Trocas();
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { form_->btOkClick(); }),
            "A numeração informada já está inutilizada: números 10 a 10 (ano " +
                IntToStr(ano_ - 1) + ", modelo 55, série 1), protocolo " + linha[9] + ".");
  EsperarOkRestaurado();
  EXPECT_EQ(janela_.fechada, 1);
  EXPECT_EQ(janela_.textos[C::edNumFinal], "10");
  EXPECT_EQ(Trocas(), trocas);
  EXPECT_EQ(Registros(), anteriores_ + 1);
}

// A reply about another range or another branch's CNPJ voids nothing the
// person asked for: the attempt is stored as one without an answer (code 0,
// no protocol, no reply document), the person reads what the reply was about
// and the dialog stays open. The range was voided all the same: its repeat
// says so.
TEST_F(InutilizacaoTest, AReplyAboutAnotherRangeIsNotTaken) {
  const std::string ano = IntToStr(ano_ % 100);
  const struct {
    const char *controle;
    int inicial;
    std::string sobre;
  } casos[] = {
      {"outra-faixa", 30,
       "CNPJ 11222333000181, ano " + ano + ", modelo 55, série 1, números 31 a 31."},
      {"outro-cnpj", 40,
       "CNPJ 11222333000262, ano " + ano + ", modelo 55, série 1, números 40 a 40."},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.controle);
    autoridade_.Controlar(std::string("inutilizacao.resposta=") + caso.controle);
    Intervalo(caso.inicial, caso.inicial);
    form_->btOkClick();
    EsperarOkRestaurado();
    const std::string motivo =
        "Resposta inválida do webservice: Resposta sobre outra inutilização: " + caso.sobre;
    EXPECT_EQ(dialogs_.Log.back(),
              "Erro: Erro: Falha na inutilização de numeração.\n0 - " + motivo);
    EXPECT_EQ(janela_.fechada, 0);
    const std::vector<std::string> linha = UltimoRegistro(
        "numeracaoinicial, codigoretorno, mensagemretorno, protocolo, length(xmldados) > 0, "
        "length(xmlresposta), length(xmlretorno)");
    EXPECT_EQ(linha,
              (std::vector<std::string>{IntToStr(caso.inicial), "0", motivo, "", "t", "0", "0"}));
    autoridade_.Controlar("inutilizacao.resposta=");
    form_->btOkClick();
    EsperarOkRestaurado();
    EXPECT_EQ(UltimoRegistro("codigoretorno")[0], "563");
  }
  EXPECT_EQ(Registros(), anteriores_ + 4);
}

// The database's own invoices of the company's CNPJ, model and series that
// are in use (sent, authorised, printed in contingency...) keep their
// numbers: a range holding one is refused, naming them, before anything is
// sent or stored. The authority may not know of one printed in contingency.
TEST_F(InutilizacaoTest, ARangeHoldingAnInvoiceInUseIsRefusedBeforeAnythingIsSent) {
  // Today's invoices of the first company are numbers 1031 to 1040 (1039
  // sent), the month's before them 1001 to 1030; 1032 authorised, 1034 only
  // printed in contingency.
  Executar("UPDATE vendas.notafiscal SET nfestatus = 3 WHERE idnotafiscal = 903");
  Executar("UPDATE vendas.notafiscal SET nfestatus = 7 WHERE idnotafiscal = 907");
  // 1036 sent without an answer; 1037 too, but consulted since: not known.
  // The second company's 2033 and 2034 sent without an answer, then
  // consulted in vain (no answer, a service refusing the request): still
  // under way; 2035 known to be unknown, then consulted in vain: settled.
  Executar("INSERT INTO vendas.nfecomunicacao (idnotafiscal, tipo, codigoretorno, "
           "numeroprotocolo) VALUES (910, 0, 5001, ''), (912, 0, 5001, ''), (912, 1, 217, ''), "
           "(902, 0, 5001, ''), (902, 1, 0, ''), (906, 0, 5001, ''), (906, 1, 656, ''), "
           "(914, 0, 5001, ''), (914, 1, 217, ''), (914, 1, 0, '')");
  const std::string recusa =
      "A numeração informada inclui notas já usadas, que não podem ser inutilizadas: ";
  const struct {
    const char *caso;
    int empresa, inicial, final;
    const char *serie;
    std::string erro; // "" : sent to the authority
  } casos[] = {
      {"at the start", 0, 1032, 1033, "1", recusa + "1032 (Processada OK)."},
      {"in the middle", 0, 1031, 1033, "1", recusa + "1032 (Processada OK)."},
      {"at the end", 0, 1031, 1032, "1", recusa + "1032 (Processada OK)."},
      {"printed in contingency", 0, 1034, 1034, "1", recusa + "1034 (Impressa Contingência)."},
      {"sent", 0, 1039, 1040, "1", recusa + "1039 (Enviada)."},
      {"several", 0, 1029, 1035, "1",
       recusa + "1030 (Cancelada), 1032 (Processada OK), 1034 (Impressa Contingência)."},
      {"more than ten", 0, 1001, 1040, "1",
       recusa + "1001 (Processada OK), 1003 (Cancelada), 1005 (Cancelada), 1006 (Processada "
                "OK), 1007 (Cancelada), 1008 (Processada OK), 1010 (Processada OK), 1012 "
                "(Cancelada), 1014 (Cancelada), 1015 (Processada OK) e mais 14."},
      {"sent without an answer", 0, 1036, 1036, "1", recusa + "1036 (Criada, envio sem resposta)."},
      {"sent, then consulted", 0, 1037, 1037, "1", ""},
      {"sent, then consulted in vain", 1, 2033, 2034, "1",
       recusa + "2033 (Criada, envio sem resposta), 2034 (Criada, envio sem resposta)."},
      {"known unknown, then consulted in vain", 1, 2035, 2035, "1", ""},
      {"only created", 0, 1031, 1031, "1", ""},
      {"another series", 0, 1032, 1032, "2", ""},
      {"another company", 1, 1032, 1032, "1", ""},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.caso);
    janela_.selecionada = caso.empresa;
    janela_.textos[C::edAno] = IntToStr(ano_);
    janela_.textos[C::edSerie] = caso.serie;
    Intervalo(caso.inicial, caso.final);
    const int registros = Registros();
    const std::size_t trocas = autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo).size();
    const std::string erro = MessageOf<runtime::Exception>([&] { form_->btOkClick(); });
    EsperarOkRestaurado();
    if (caso.erro.empty()) {
      EXPECT_EQ(erro, "(no exception)");
      EXPECT_EQ(UltimoRegistro("codigoretorno")[0], "102") << dialogs_.Log.back();
      continue;
    }
    EXPECT_EQ(erro, caso.erro);
    EXPECT_EQ(Registros(), registros);
    EXPECT_EQ(autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo).size(), trocas);
  }
}

// A number is free once every send of it was answered with a rejection
// that took nothing of its document (225 and the like), or its key was then
// found unknown (217); an answer that says nothing of the document leaves
// it in use, the refusal saying which answer it was. The sends are the
// program's own, to the simulator.
TEST_F(InutilizacaoTest, ARejectedSendFreesItsNumberAnAnswerThatSaysNothingDoesNot) {
  const std::string semDecisao = "(Criada, envio sem decisão da SEFAZ (";
  const std::string recusa =
      "A numeração informada inclui notas já usadas, que não podem ser inutilizadas: ";
  const struct {
    int id, numero;
    std::vector<std::string> envios; // the simulator's controls, one send each
    std::string erro;                // "" : voided
  } casos[] = {
      {901, 1031, {"cStat.NfeAutorizacao=225"}, ""},
      // The duplicate's key consulted by the send itself: not found.
      {905, 1033, {"protocolos=204"}, ""},
      {903, 1032, {"protocolos=539"}, recusa + "1032 " + semDecisao + "539))."},
      {907, 1034, {"cStat.NfeAutorizacao=108"}, recusa + "1034 " + semDecisao + "108))."},
      {912, 1037, {"cStat.NfeAutorizacao=999"}, recusa + "1037 " + semDecisao + "999))."},
      {913, 1038, {"falha=derrubar"}, recusa + "1038 (Criada, envio sem resposta)."},
      {917,
       1040,
       {"cStat.NfeAutorizacao=225", "falha=derrubar"},
       recusa + "1040 (Criada, envio sem resposta)."},
      // The authority holds a document of the number (another numeric code,
      // a contingency registration), or the number voided.
      {910, 1036, {"cStat.NfeAutorizacao=562"}, recusa + "1036 " + semDecisao + "562))."},
      {910, 1036, {"cStat.NfeAutorizacao=467"}, recusa + "1036 " + semDecisao + "467))."},
      {910, 1036, {"cStat.NfeAutorizacao=206"}, recusa + "1036 (Criada, já inutilizada na SEFAZ)."},
      // Whatever a consultation of the key says after it.
      {910,
       1036,
       {"falha=derrubar", "cStat.NfeAutorizacao=206"},
       recusa + "1036 (Processada ERRO, já inutilizada na SEFAZ)."},
  };
  EsquecerInutilizacoesDaAmostra();
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.envios.back());
    Criadas(IntToStr(caso.id));
    for (const std::string &controle : caso.envios) {
      autoridade_.Controlar("cStat.NfeAutorizacao=0\nprotocolos=\nfalha=nenhuma\n" + controle);
      std::unique_ptr<TNfe> nfe = Carregar(caso.id);
      autoridade_.Apontar(*nfe->ComponenteNFe);
      std::string mensagem;
      EXPECT_FALSE(nfe->Enviar(*certificado_, 7, true, mensagem)) << mensagem;
    }
    autoridade_.Controlar("cStat.NfeAutorizacao=0\nprotocolos=\nfalha=nenhuma");
    janela_.textos[C::edAno] = IntToStr(ano_);
    Intervalo(caso.numero, caso.numero);
    const int registros = Registros();
    const std::string erro = MessageOf<runtime::Exception>([&] { form_->btOkClick(); });
    EsperarOkRestaurado();
    if (caso.erro.empty()) {
      EXPECT_EQ(erro, "(no exception)");
      EXPECT_EQ(UltimoRegistro("numeracaoinicial, codigoretorno"),
                (std::vector<std::string>{IntToStr(caso.numero), "102"}));
    } else {
      EXPECT_EQ(erro, caso.erro);
      EXPECT_EQ(Registros(), registros);
    }
  }
}

// The sample's status-4 invoices, whose sends the authority answered 225
// (as did a consultation since): their numbers are free, beside those
// printed in contingency without an answer, which stay in use.
TEST_F(InutilizacaoTest, TheSamplesRejectedInvoicesCanBeVoided) {
  janela_.selecionada = 2; // Tapajós & Filhos
  janela_.textos[C::edAno] = IntToStr(ano_);
  Intervalo(3002, 3005);
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { form_->btOkClick(); }),
            "A numeração informada inclui notas já usadas, que não podem ser inutilizadas: 3002 "
            "(Impressa Contingência), 3004 (Impressa Contingência).");
  EsperarOkRestaurado();
  EXPECT_EQ(Registros(), anteriores_);
  Intervalo(3003, 3003);
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { form_->btOkClick(); }), "(no exception)");
  EsperarOkRestaurado();
  // Asked of the authority, whatever it answers of that issuer.
  EXPECT_EQ(Registros(), anteriores_ + 1);
  EXPECT_EQ(UltimoRegistro("numeracaoinicial")[0], "3003");
}

// The records decide by key: a send of one key left without an answer is
// not settled by a "not found" of another (the invoice printed in
// contingency under a key of its own), and an authorisation recorded beside
// a status that does not say so (an older version's, or another station's
// "not found" stored over it) keeps the number in use.
TEST_F(InutilizacaoTest, ARangeIsJudgedByTheKeysAndOutcomesItsRecordsHold) {
  const std::string ns = " xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
  // The stored key, and another one of the same number.
  const auto chave = [](int id) {
    return "(SELECT nfechave FROM vendas.notafiscal WHERE idnotafiscal = " + IntToStr(id) + ")";
  };
  const auto outra = [&](int id) { return "overlay(" + chave(id) + " placing 'x' from 44)"; };
  const auto registro = [&](int id, int tipo, int codigo, const std::string &xml) {
    Executar("INSERT INTO vendas.nfecomunicacao (idnotafiscal, tipo, codigoretorno, "
             "mensagemretorno, xmlretorno, numeroprotocolo) VALUES (" +
             IntToStr(id) + ", " + IntToStr(tipo) + ", " + IntToStr(codigo) + ", '', " +
             (xml.empty() ? "NULL" : "convert_to(" + xml + ", 'WIN1252')") + ", '')");
  };
  const auto documento = [&](const std::string &chaveSql) {
    return "'<NFe" + ns + "><infNFe versao=\"4.00\" Id=\"NFe' || " + chaveSql + " || '\"/></NFe>'";
  };
  const auto resposta = [&](const char *raiz, int codigo, const std::string &chaveSql) {
    return std::string("'<") + raiz + ns + "><cStat>" + IntToStr(codigo) +
           "</cStat><protNFe><infProt><chNFe>' || " + chaveSql +
           " || '</chNFe></infProt></protNFe></" + raiz + ">'";
  };
  const auto naoConsta = [&](const std::string &chaveSql) {
    return "'<retConsSitNFe" + ns + "><cStat>217</cStat><chNFe>' || " + chaveSql +
           " || '</chNFe></retConsSitNFe>'";
  };
  Criadas("901, 903, 905, 907, 910, 912");
  EsquecerInutilizacoesDaAmostra();
  // 1031: the send of key A unanswered, its consultation failed, then
  // printed in contingency under B, which was not found.
  registro(901, 0, 5001, documento(outra(901)));
  registro(901, 1, 0, "");
  registro(901, 1, 217, naoConsta(chave(901)));
  // 1032: its send's authorisation; 1033: a consultation's; 1034: one, then
  // a "not found"; 1036: a denial.
  registro(903, 0, 100, resposta("retEnviNFe", 100, chave(903)));
  registro(905, 0, 5001, documento(chave(905)));
  registro(905, 1, 100, resposta("retConsSitNFe", 100, chave(905)));
  registro(907, 0, 100, resposta("retEnviNFe", 100, chave(907)));
  registro(907, 1, 217, naoConsta(chave(907)));
  registro(910, 0, 302, resposta("retEnviNFe", 302, chave(910)));
  // 1037: both keys sent, each found unknown since.
  registro(912, 0, 5001, documento(outra(912)));
  registro(912, 1, 217, naoConsta(outra(912)));
  registro(912, 0, 5001, documento(chave(912)));
  registro(912, 1, 217, naoConsta(chave(912)));
  Executar("UPDATE vendas.notafiscal SET nfestatus = 4 WHERE idnotafiscal IN (901, 907, 912)");
  const std::string recusa =
      "A numeração informada inclui notas já usadas, que não podem ser inutilizadas: ";
  const struct {
    int inicial, final;
    std::string erro; // "" : voided
  } casos[] = {
      {1031, 1031, recusa + "1031 (Processada ERRO, envio sem resposta)."},
      {1032, 1036,
       recusa + "1032 (Criada, autorização de uso gravada), 1033 (Criada, autorização de uso "
                "gravada), 1034 (Processada ERRO, autorização de uso gravada), 1036 (Criada, "
                "denegação de uso gravada)."},
      {1037, 1037, ""},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.inicial);
    janela_.textos[C::edAno] = IntToStr(ano_);
    Intervalo(caso.inicial, caso.final);
    const int registros = Registros();
    const std::string erro = MessageOf<runtime::Exception>([&] { form_->btOkClick(); });
    EsperarOkRestaurado();
    EXPECT_EQ(erro, caso.erro.empty() ? "(no exception)" : caso.erro);
    EXPECT_EQ(Registros(), registros + caso.erro.empty());
  }
}

// The authority's refusal, whatever of the range it names (here the issuer
// and the year alone, as its schema allows), is shown and stored with its
// code and reason.
TEST_F(InutilizacaoTest, TheAuthoritysRefusalIsShownWithItsCodeAndReason) {
  // Invoice 4 (the second company's number 2002) authorised, as another
  // issuing program's would be: this database does not know it in use (its
  // record of the authorisation would tell).
  autoridade_.Autorizar(*Carregar(4));
  Executar("UPDATE vendas.notafiscal SET nfestatus = 1 WHERE idnotafiscal = 4");
  Executar("DELETE FROM vendas.nfecomunicacao WHERE idnotafiscal = 4");
  autoridade_.Controlar("inutilizacao.resposta=cnpj-e-ano");
  janela_.selecionada = 1;
  Intervalo(2002, 2002);
  form_->btOkClick();
  EsperarOkRestaurado();
  const std::string motivo = "Rejeição: Um número da faixa já foi utilizado";
  EXPECT_EQ(dialogs_.Log.back(),
            "Erro: Erro: Falha na inutilização de numeração.\n241 - " + motivo);
  EXPECT_EQ(janela_.fechada, 0);
  EXPECT_EQ(UltimoRegistro("numeracaoinicial, codigoretorno, mensagemretorno, protocolo"),
            (std::vector<std::string>{"2002", "241", motivo, ""}));
  autoridade_.Controlar("inutilizacao.resposta=");
}

TEST_F(InutilizacaoTest, TheSelectedCompanysCnpjWithTheFirstCompanysState) {
  janela_.selecionada = 1;
  Intervalo(20, 25);
  form_->btOkClick();
  EXPECT_EQ(janela_.fechada, 1) << dialogs_.Log.back();
  const auto trocas = autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo);
  ASSERT_EQ(trocas.size(), 1u);
  EXPECT_NE(trocas[0].request.find("<CNPJ>11222333000262</CNPJ>"), std::string::npos);
  EXPECT_NE(trocas[0].details.find("secao=NFe_PA_H"), std::string::npos) << trocas[0].details;
}

TEST_F(InutilizacaoTest, AnInvalidCnpjStoresNothing) {
  configuracao_->Empresas[0].CNPJ = "11.222.333/0001-00";
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { form_->btOkClick(); }),
            "CNPJ: 11222333000100, inválido.");
  EsperarOkRestaurado();
  EXPECT_EQ(janela_.esperas, kEspera);
  EXPECT_EQ(Registros(), anteriores_);
  EXPECT_NE(autoridade_.Log().find(
                "] Erro no pedido de cancelamento: CNPJ: 11222333000100, inválido.\r\n"),
            std::string::npos);
}

TEST_F(InutilizacaoTest, ADroppedConnectionIsStoredWith5001) {
  autoridade_.Controlar("falha=derrubar");
  form_->btOkClick();
  EsperarOkRestaurado();
  EXPECT_EQ(janela_.fechada, 0);
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_EQ(
      dialogs_.Log[0].rfind("Erro: Erro: Falha na inutilização de numeração.\n5001 - Falha de "
                            "comunicação com a SEFA. Tente novamente mais tarde.\r\nCódigo: ",
                            0),
      0u)
      << dialogs_.Log[0];
  // The request stays: it may have reached the authority.
  EXPECT_EQ(UltimoRegistro("codigoretorno, length(xmldados) > 0, length(xmlretorno), protocolo"),
            (std::vector<std::string>{"5001", "t", "0", ""}));
}

// The database's session ended before the request leaves, while the
// authority answers, after its answer: nothing is sent without a record;
// an answer not stored is told with what the authority said, and the next
// attempt of the range, in the same dialog or in a new one, leaves the range
// stored as voided.
TEST_F(InutilizacaoTest, AVoidingTheAuthorityAcceptedIsNotLostWithTheConnection) {
  const std::string faixa =
      "A SEFAZ respondeu ao pedido de inutilização dos números 71 a 72 (ano " + IntToStr(ano_) +
      ", modelo 55, série 1): 102 - Inutilização de número homologado, protocolo ";
  const std::string naoGravada =
      "\n\nA resposta não pôde ser gravada no banco de dados: SQL Error: ";
  const std::string sucesso = "Informacao: Inutilização de numeração homologado com sucesso.\n";
  Intervalo(71, 72);

  // Before the request: nothing sent, nothing stored; the next attempt voids.
  Derrubar("BEFORE INSERT ON vendas.nfeinutilizacao FOR EACH ROW");
  bool perdida = false;
  std::string erro = Falha(perdida);
  DerrubarNao("vendas.nfeinutilizacao");
  EXPECT_TRUE(perdida);
  EXPECT_EQ(erro.rfind("Nada foi enviado à SEFAZ: o pedido não pôde ser gravado no banco de "
                       "dados.\nSQL Error: ",
                       0),
            0u)
      << erro;
  EXPECT_EQ(Trocas(), 0u);
  EXPECT_EQ(Registros(), anteriores_);
  form_->btOkClick();
  EXPECT_EQ(dialogs_.Log.back().rfind(sucesso + "Inutilizados os números 71 a 72 (", 0), 0u)
      << dialogs_.Log.back();
  EXPECT_EQ(UltimoRegistro("codigoretorno, length(protocolo)"),
            (std::vector<std::string>{"102", "15"}));

  // While the authority answers: the request was recorded; the same dialog's
  // next attempt stores the answer it kept and sends nothing.
  Intervalo(73, 74);
  form_->ComponenteNFe->WebServices().Inutilizacao().AntesDeTransmitir = [this] {
    test::EncerrarSessao(conexao_, copia_);
  };
  erro = Falha(perdida);
  form_->ComponenteNFe->WebServices().Inutilizacao().AntesDeTransmitir = nullptr;
  EXPECT_TRUE(perdida);
  std::string esperado = faixa;
  esperado.replace(esperado.find("71 a 72"), 7, "73 a 74");
  EXPECT_EQ(erro.rfind(esperado, 0), 0u) << erro;
  EXPECT_NE(erro.find(naoGravada), std::string::npos) << erro;
  EXPECT_EQ(
      UltimoRegistro("numeracaoinicial, codigoretorno, mensagemretorno, protocolo"),
      (std::vector<std::string>{"73", "5001", "Pedido enviado à SEFAZ, ainda sem resposta.", ""}));
  const std::size_t trocas = Trocas();
  form_->btOkClick();
  EXPECT_EQ(Trocas(), trocas);
  const std::vector<std::string> gravado = UltimoRegistro("codigoretorno, protocolo");
  EXPECT_EQ(dialogs_.Log.back(), sucesso + "Inutilizados os números 73 a 74 (ano " +
                                     IntToStr(ano_) + ", modelo 55, série 1), protocolo " +
                                     gravado[1] + ".\n102 - Inutilização de número homologado");
  EXPECT_EQ(gravado[0], "102");
  EXPECT_NE(erro.find(", protocolo " + gravado[1] + ".\n"), std::string::npos) << erro;
  EXPECT_EQ(Registros(), anteriores_ + 2);

  // After the answer, the dialog closed: a new one stores what this
  // computer kept, protocol and all, and sends nothing.
  const auto naoGravar = [&](int inicial) {
    Intervalo(inicial, inicial);
    Derrubar(
        "BEFORE UPDATE ON vendas.nfeinutilizacao FOR EACH ROW WHEN (NEW.codigoretorno <> 5001)");
    erro = Falha(perdida);
    DerrubarNao("vendas.nfeinutilizacao");
    EXPECT_TRUE(perdida);
    EXPECT_NE(erro.find(naoGravada), std::string::npos) << erro;
    Reabrir();
  };
  naoGravar(75);
  Intervalo(75, 75);
  form_->btOkClick();
  EXPECT_EQ(Trocas(), trocas + 1);
  EXPECT_EQ(dialogs_.Log.back().rfind(sucesso + "Inutilizados os números 75 a 75 (", 0), 0u)
      << dialogs_.Log.back();
  const std::vector<std::vector<std::string>> faixa75 = Faixa(75, "codigoretorno, protocolo");
  ASSERT_EQ(faixa75.size(), 1u);
  EXPECT_EQ(faixa75[0][0], "102");
  EXPECT_EQ(faixa75[0][1].size(), 15u);
  // Kept nowhere (on another station): the repeat's 563 proves the recorded
  // request voided.
  naoGravar(76);
  EsquecerGuardadas();
  Intervalo(76, 76);
  form_->btOkClick();
  EXPECT_EQ(Trocas(), trocas + 3);
  EXPECT_EQ(dialogs_.Log.back(),
            sucesso + "Inutilizados os números 76 a 76 (ano " + IntToStr(ano_) +
                ", modelo 55, série 1).\nA SEFAZ já tinha inutilizado esta faixa por um pedido "
                "anterior, que ficou sem resposta gravada.\n563 - Rejeição: Já existe pedido de "
                "Inutilização com a mesma faixa de inutilização");
  EXPECT_EQ(Faixa(76, "codigoretorno, protocolo"),
            (std::vector<std::vector<std::string>>{{"102", ""}, {"563", ""}}));
}

// A 563 proves voided only the very request an earlier attempt recorded
// under way: not one of an overlapping range, nor the same range of another
// branch.
TEST_F(InutilizacaoTest, A563ForAnotherRangeOrIssuerLeavesTheAttemptUnderWay) {
  Intervalo(80, 81);
  Derrubar("BEFORE UPDATE ON vendas.nfeinutilizacao FOR EACH ROW WHEN (NEW.codigoretorno <> 5001)");
  bool perdida = false;
  Falha(perdida);
  DerrubarNao("vendas.nfeinutilizacao");
  ASSERT_TRUE(perdida);
  Reabrir();
  EsquecerGuardadas(); // the answer kept nowhere: the request stays under way
  const auto situacao = [this] {
    return test::PsqlRows("SELECT numeracaofinal, codigoretorno FROM vendas.nfeinutilizacao WHERE "
                          "numeracaoinicial = 80 ORDER BY idnfeinutilizacao",
                          copia_);
  };
  autoridade_.Controlar("cStat.nfeinutilizacao=563");
  const struct {
    const char *caso;
    int empresa, final;
  } casos[] = {{"overlapping", 0, 83}, {"another branch", 1, 81}};
  std::vector<std::vector<std::string>> esperado = {{"81", "5001"}};
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.caso);
    janela_.selecionada = caso.empresa;
    Intervalo(80, caso.final);
    form_->btOkClick();
    EXPECT_EQ(dialogs_.Log.back(), "Erro: Erro: Os números 80 a " + IntToStr(caso.final) +
                                       " (ano " + IntToStr(ano_) +
                                       ", modelo 55, série 1) já estavam inutilizados na SEFAZ "
                                       "por um pedido anterior, cuja resposta não está gravada "
                                       "neste banco de dados.\n563 - Rejeição: situação simulada");
    esperado.push_back({IntToStr(caso.final), "563"});
    EXPECT_EQ(situacao(), esperado);
  }
  autoridade_.Controlar("cStat.nfeinutilizacao=0");
  janela_.selecionada = 0;
  Intervalo(80, 81);
  form_->btOkClick();
  EXPECT_EQ(janela_.fechada, 1) << dialogs_.Log.back();
  esperado[0][1] = "102";
  esperado.push_back({"81", "563"});
  EXPECT_EQ(situacao(), esperado);
}
// A range is voided for its issuer in its environment, its year by the two
// digits the request carries: a 102 of homologation leaves the numbers free
// in production, one of production leaves them free in homologation, and a
// year typed "26" is the range voided as "2026" (and the other way round),
// refused before anything is sent or stored.
TEST_F(InutilizacaoTest, ARangeIsHeldAsVoidedInItsEnvironmentWhateverDigitsItsYearHas) {
  const std::string quatro = IntToStr(ano_), dois = IntToStr(ano_ % 100);
  // The one-number range \p inicial asked for in \p ambiente: the refusal.
  const auto pedir = [&](int ambiente, int inicial, const std::string &ano) {
    ReabrirNoAmbiente(ambiente);
    Intervalo(inicial, inicial);
    janela_.textos[C::edAno] = ano;
    return MessageOf<runtime::Exception>([&] { form_->btOkClick(); });
  };
  // The refusal names the range voided, its year as typed then.
  const auto inutilizada = [](int inicial, const std::string &ano, const std::string &protocolo) {
    return "A numeração informada já está inutilizada: números " + IntToStr(inicial) + " a " +
           IntToStr(inicial) + " (ano " + ano + ", modelo 55, série 1), protocolo " + protocolo +
           ".";
  };

  EXPECT_EQ(pedir(2, 300, quatro), "(no exception)");
  const std::vector<std::string> homologada = UltimoRegistro("codigoretorno, protocolo");
  ASSERT_EQ(homologada[0], "102");
  std::size_t trocas = Trocas();
  int registros = Registros();
  EXPECT_EQ(pedir(2, 300, dois), inutilizada(300, quatro, homologada[1]));
  EXPECT_EQ(Trocas(), trocas);
  EXPECT_EQ(Registros(), registros);
  // Production's numbers go to its authority (the simulator, of
  // homologation, refuses the environment).
  EXPECT_EQ(pedir(1, 300, quatro), "(no exception)");
  EXPECT_EQ(Trocas(), trocas + 1);
  EXPECT_NE(UltimoPedido().find("<tpAmb>1</tpAmb>"), std::string::npos) << UltimoPedido();
  EXPECT_EQ(UltimoRegistro("numeracaoinicial, codigoretorno"),
            (std::vector<std::string>{"300", "252"}));

  // Voided in production, as its authority answers, the year typed with two.
  EXPECT_EQ(pedir(1, 310, dois), "(no exception)");
  Executar("UPDATE vendas.nfeinutilizacao SET codigoretorno = 102, protocolo = '115000000000310' "
           "WHERE numeracaoinicial = 310");
  trocas = Trocas();
  registros = Registros();
  EXPECT_EQ(pedir(1, 310, quatro), inutilizada(310, dois, "115000000000310"));
  EXPECT_EQ(Trocas(), trocas);
  EXPECT_EQ(Registros(), registros);
  EXPECT_EQ(pedir(2, 310, quatro), "(no exception)");
  EXPECT_EQ(Trocas(), trocas + 1);
  EXPECT_NE(UltimoPedido().find("<tpAmb>2</tpAmb>"), std::string::npos) << UltimoPedido();
  const std::vector<std::string> daqui = UltimoRegistro("codigoretorno, protocolo");
  EXPECT_EQ(daqui[0], "102");
  EXPECT_EQ(pedir(2, 310, dois), inutilizada(310, quatro, daqui[1]));
  EXPECT_EQ(Trocas(), trocas + 1);
}

// A 563 confirms the attempts of that very request left under way in its
// environment, whatever digits their year was typed with: production's
// attempt of the same numbers stays under way.
TEST_F(InutilizacaoTest, A563ConfirmsTheSameRequestInItsEnvironmentWhateverDigitsItsYearHas) {
  // An attempt whose answer was lost with the database and kept nowhere.
  const auto semResposta = [&](int ambiente) {
    SCOPED_TRACE(ambiente);
    ReabrirNoAmbiente(ambiente);
    Intervalo(320, 320);
    Derrubar(
        "BEFORE UPDATE ON vendas.nfeinutilizacao FOR EACH ROW WHEN (NEW.codigoretorno <> 5001)");
    bool perdida = false;
    Falha(perdida);
    DerrubarNao("vendas.nfeinutilizacao");
    EXPECT_TRUE(perdida);
    EsquecerGuardadas();
  };
  semResposta(1);
  semResposta(2);
  ReabrirNoAmbiente(2);
  janela_.textos[C::edAno] = IntToStr(ano_ % 100);
  form_->btOkClick();
  EXPECT_EQ(dialogs_.Log.back(),
            "Informacao: Inutilização de numeração homologado com sucesso.\nInutilizados os "
            "números 320 a 320 (ano " +
                IntToStr(ano_ % 100) +
                ", modelo 55, série 1).\nA SEFAZ já tinha inutilizado esta faixa por um pedido "
                "anterior, que ficou sem resposta gravada.\n563 - Rejeição: Já existe pedido de "
                "Inutilização com a mesma faixa de inutilização");
  EXPECT_EQ(janela_.fechada, 1);
  EXPECT_EQ(Faixa(320, "substring(convert_from(xmldados, 'WIN1252') from '<tpAmb>(.)</tpAmb>'), "
                       "ano, codigoretorno"),
            (std::vector<std::vector<std::string>>{{"1", IntToStr(ano_), "5001"},
                                                   {"2", IntToStr(ano_), "102"},
                                                   {"2", IntToStr(ano_ % 100), "563"}}));
}

// A dialog holding an answer it could not store checks every other range:
// one the database holds as voided is refused before anything is sent, the
// answer held then neither stored nor dropped; its own range stores it and
// sends nothing.
TEST_F(InutilizacaoTest, ADialogHoldingAnAnswerStillRefusesARangeHeldAsVoided) {
  Intervalo(330, 330);
  form_->btOkClick();
  const std::string protocolo = UltimoRegistro("protocolo")[0];
  Intervalo(331, 331);
  EncerrarAoTransmitir();
  bool perdida = false;
  Falha(perdida);
  ASSERT_TRUE(perdida);
  const std::size_t trocas = Trocas();
  Intervalo(330, 330);
  janela_.okHabilitado.clear();
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { form_->btOkClick(); }),
            "A numeração informada já está inutilizada: números 330 a 330 (ano " + IntToStr(ano_) +
                ", modelo 55, série 1), protocolo " + protocolo + ".");
  EsperarOkRestaurado();
  EXPECT_EQ(Trocas(), trocas);
  EXPECT_EQ(Faixa(331, "codigoretorno"), (std::vector<std::vector<std::string>>{{"5001"}}));
  dialogs_.Respostas = {false};
  form_->btCancelarClick();
  EXPECT_EQ(dialogs_.Log.back().rfind("Perguntar: A SEFAZ respondeu e a resposta ainda não foi "
                                      "gravada no banco de dados:\nA SEFAZ respondeu ao pedido de "
                                      "inutilização dos números 331 a 331 (",
                                      0),
            0u)
      << dialogs_.Log.back();
  EXPECT_EQ(janela_.fechada, 1); // by the first voiding only

  Intervalo(331, 331);
  form_->btOkClick();
  EXPECT_EQ(Trocas(), trocas);
  EXPECT_EQ(janela_.fechada, 2) << dialogs_.Log.back();
  EXPECT_EQ(Faixa(331, "codigoretorno, length(protocolo)"),
            (std::vector<std::vector<std::string>>{{"102", "15"}}));
}

// A no-break space shows as a blank: around the digits it is one.
TEST_F(InutilizacaoTest, ANoBreakSpaceAroundTheDigitsIsABlank) {
  const std::string nbsp = "\xA0";
  janela_.textos = {{C::edNumInicial, nbsp + "340" + nbsp},
                    {C::edNumFinal, " " + nbsp + "340"},
                    {C::edAno, nbsp + IntToStr(ano_) + nbsp},
                    {C::edModelo, "55" + nbsp},
                    {C::edSerie, nbsp + "1 "},
                    {C::edJustificativa, kJustificativa}};
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { form_->btOkClick(); }), "(no exception)");
  EXPECT_EQ(janela_.fechada, 1);
  EXPECT_EQ(UltimoRegistro("numeracaoinicial, numeracaofinal, ano, modelo, serie, codigoretorno"),
            (std::vector<std::string>{"340", "340", IntToStr(ano_), "55", "1", "102"}));
}

// An answer the database could not take is kept in a file of the program's
// folder: closing the dialog asks (and "Não" keeps it open), and the
// program's next start stores it, protocol and all, telling so.
TEST_F(InutilizacaoTest, AnAnswerNotStoredWaitsForTheProgramsNextStart) {
  Intervalo(85, 86);
  EncerrarAoTransmitir();
  bool perdida = false;
  Falha(perdida);
  ASSERT_TRUE(perdida);
  std::vector<TInutilizacaoPendente> guardadas = LerInutilizacoesPendentes(*contexto_).Pendentes;
  ASSERT_EQ(guardadas.size(), 1u);
  const TNfeInutiliza &guardada = *guardadas[0].Registro;
  EXPECT_EQ(guardadas[0].CNPJ, "11222333000181"); // as its request names it
  EXPECT_EQ(
      std::vector<int>({guardada.NumeracaoInicial, guardada.NumeracaoFinal, guardada.Ano,
                        guardada.Serie, guardada.Codigoretorno, guardada.Gravado.Codigoretorno}),
      std::vector<int>({85, 86, ano_, 1, 102, 5001}));
  EXPECT_EQ(guardada.Modelo, "55");
  EXPECT_EQ(guardada.Justificativa, kJustificativa);
  EXPECT_EQ(guardada.Protocolo.size(), 15u);
  EXPECT_EQ(guardada.XMLDados, guardada.Gravado.XMLDados);
  EXPECT_NE(guardada.XMLResposta.find("<nProt>" + guardada.Protocolo + "</nProt>"),
            std::string::npos);
  const std::string resposta = RespostaDaInutilizacao(guardada);

  const std::string pergunta =
      "Perguntar: A SEFAZ respondeu e a resposta ainda não foi gravada no banco de dados:\n" +
      resposta +
      "\n\nEla fica guardada neste computador e será gravada na próxima inutilização ou quando o "
      "programa for aberto de novo.\n\nFechar a janela assim mesmo?";
  dialogs_.Respostas = {false};
  form_->btCancelarClick();
  EXPECT_EQ(dialogs_.Log.back(), pergunta);
  EXPECT_EQ(janela_.fechada, 0);
  dialogs_.Respostas = {true};
  form_->btCancelarClick();
  EXPECT_EQ(janela_.fechada, 1);
  form_.reset();
  EXPECT_EQ(Faixa(85, "codigoretorno, protocolo"),
            (std::vector<std::vector<std::string>>{{"5001", ""}}));

  testing::ScriptedDialogs dialogos;
  test::ScriptedMainView view(dialogos.Log);
  vekt::testing::TempFolder pasta;
  {
    TFrmMain programa(view, dialogos);
    test::IniciarNaCopia(programa, pasta, copia_, pasta.File("unidanfe"), autoridade_.NumeroSerie);
  }
  EXPECT_NE(std::find(dialogos.Log.begin(), dialogos.Log.end(),
                      "Informacao: Foram gravadas no banco de dados as respostas da SEFAZ a "
                      "inutilizações de numeração que não tinham sido gravadas:\n" +
                          resposta),
            dialogos.Log.end());
  EXPECT_EQ(Faixa(85, "codigoretorno, protocolo"),
            (std::vector<std::vector<std::string>>{{"102", guardada.Protocolo}}));
  EXPECT_TRUE(LerInutilizacoesPendentes(*contexto_).Pendentes.empty());
}

// The kept file is the program folder's, which a second station started
// from it shares: that station's start stores the answer first; this
// dialog's repeat then finds it stored, adds no record and sends nothing.
TEST_F(InutilizacaoTest, AKeptAnswerAnotherStationStoredFirstIsOneRecord) {
  Intervalo(88, 88);
  EncerrarAoTransmitir();
  bool perdida = false;
  Falha(perdida);
  ASSERT_TRUE(perdida);
  const std::size_t trocas = Trocas();
  const std::vector<TInutilizacaoPendente> guardadas =
      LerInutilizacoesPendentes(*contexto_).Pendentes;
  ASSERT_EQ(guardadas.size(), 1u);
  const std::string protocolo = guardadas[0].Registro->Protocolo;
  ASSERT_EQ(protocolo.size(), 15u);

  db::components::TDbConnection conexao;
  test::ConectarVendas(conexao, copia_);
  const TContextoAplicacao outra(
      std::make_unique<TConfiguracao>(std::string(VEKT_VENDAS_DIR) + "/configuracao.xml"), &conexao,
      8);
  EXPECT_EQ(GravarInutilizacoesPendentes(outra).Gravadas.size(), 1u);
  EXPECT_TRUE(LerInutilizacoesPendentes(*contexto_).Pendentes.empty());

  form_->btOkClick();
  EXPECT_EQ(janela_.fechada, 1) << dialogs_.Log.back();
  EXPECT_EQ(Trocas(), trocas);
  EXPECT_EQ(Faixa(88, "codigoretorno, protocolo"),
            (std::vector<std::vector<std::string>>{{"102", protocolo}}));
}

// A kept answer is its own issuer's: the database lost on two attempts more
// with another branch chosen, the branch's next attempt stores the first
// branch's answer as that branch's and still sends its own request.
TEST_F(InutilizacaoTest, AKeptAnswerIsStoredOnlyAsItsOwnIssuers) {
  Intervalo(91, 91);
  EncerrarAoTransmitir();
  bool perdida = false;
  Falha(perdida);
  ASSERT_TRUE(perdida);
  const std::size_t trocas = Trocas();
  janela_.selecionada = 1; // the second branch
  Derrubar("BEFORE UPDATE ON vendas.nfeinutilizacao FOR EACH ROW WHEN (NEW.codigoretorno <> 5001)");
  for (int tentativa = 0; tentativa < 2; ++tentativa) {
    SCOPED_TRACE(tentativa);
    const std::string erro = Falha(perdida);
    EXPECT_TRUE(perdida);
    EXPECT_EQ(erro.rfind("A SEFAZ respondeu ao pedido de inutilização dos números 91 a 91 (", 0),
              0u)
        << erro;
    EXPECT_EQ(Trocas(), trocas); // nothing sent over an answer not stored
  }
  DerrubarNao("vendas.nfeinutilizacao");
  form_->btOkClick();
  EXPECT_EQ(janela_.fechada, 1) << dialogs_.Log.back();
  ASSERT_EQ(Trocas(), trocas + 1);
  EXPECT_NE(autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo)
                .back()
                .request.find("<CNPJ>11222333000262</CNPJ>"),
            std::string::npos);
  const std::vector<std::vector<std::string>> faixa = Faixa(91, "codigoretorno, protocolo");
  ASSERT_EQ(faixa.size(), 2u);
  for (const std::vector<std::string> &linha : faixa) {
    EXPECT_EQ(linha[0], "102");
    EXPECT_EQ(linha[1].size(), 15u);
  }
  EXPECT_NE(faixa[0][1], faixa[1][1]);
}

// The answers kept in the program folder: whose they are, what is read of
// them, and where each goes.
class InutilizacaoGuardadaTest : public InutilizacaoTest {
protected:
  /// A copy of the sample of each test's own: the simulator of each test
  /// numbers its protocols from the same first one.
  void SetUp() override {
    conexao_.Disconnect();
    test::DescartarCopiaVendas(copia_);
    copia_ = test::CriarCopiaVendas();
    InutilizacaoTest::SetUp();
  }
  /// The answer to a voiding of \p inicial kept in the program folder, the
  /// dialog's database session ended while the authority answered; the
  /// dialog closed after, so only the file holds it. The folder's other
  /// files are kept out of the way meanwhile. \returns its path.
  std::string Guardar(int inicial) {
    const std::filesystem::path pasta = runtime::PathOfText(PastaInutilizacoesPendentes());
    std::filesystem::create_directories(pasta);
    const std::vector<std::string> outros = Nomes(PastaInutilizacoesPendentes());
    for (const std::string &nome : outros)
      std::filesystem::rename(pasta / nome, fora_.File(nome));
    Intervalo(inicial, inicial);
    EncerrarAoTransmitir();
    bool perdida = false;
    Falha(perdida);
    EXPECT_TRUE(perdida);
    Reabrir();
    const std::vector<std::string> guardados = Nomes(PastaInutilizacoesPendentes());
    EXPECT_EQ(guardados.size(), 1u);
    for (const std::string &nome : outros)
      std::filesystem::rename(fora_.File(nome), pasta / nome);
    return guardados.empty() ? "" : PastaInutilizacoesPendentes() + guardados[0];
  }
  /// The names in \p pasta (text), sorted; its "Separadas" left out.
  static std::vector<std::string> Nomes(const std::string &pasta) {
    std::vector<std::string> nomes;
    std::error_code erro;
    for (const auto &entrada :
         std::filesystem::directory_iterator(runtime::PathOfText(pasta), erro))
      if (entrada.path().filename() != "Separadas")
        nomes.push_back(runtime::TextOfPath(entrada.path().filename().string()));
    std::sort(nomes.begin(), nomes.end());
    return nomes;
  }
  static std::string Bytes(const std::string &arquivo) {
    return vekt::testing::ReadBytes(runtime::PathOfText(arquivo));
  }
  /// The answer \p arquivo keeps, which must be one.
  static TInutilizacaoPendente Lida(const std::string &arquivo) {
    std::optional<TInutilizacaoPendente> lida = LerInutilizacaoPendente(arquivo);
    if (!lida)
      throw std::runtime_error("nothing in " + arquivo);
    return std::move(*lida);
  }
  /// \p texto, a kept file's, with the line of \p campo holding \p valor.
  static std::string ComCampo(std::string texto, const std::string &campo,
                              const std::string &valor) {
    const std::size_t inicio = texto.find("\n" + campo + "=") + campo.size() + 2;
    return texto.replace(inicio, texto.find('\n', inicio) - inicio, valor);
  }
  /// \p texto with its document \p campo (base64) changed from \p de to \p para.
  static std::string ComDocumento(const std::string &texto, const std::string &campo,
                                  const std::string &de, const std::string &para) {
    const std::size_t inicio = texto.find("\n" + campo + "=") + campo.size() + 2;
    std::string documento =
        net::Base64Decode(texto.substr(inicio, texto.find('\n', inicio) - inicio));
    const std::size_t onde = documento.find(de);
    if (onde == std::string::npos)
      throw std::runtime_error("not in " + campo + ": " + de);
    return ComCampo(texto, campo, net::Base64Encode(documento.replace(onde, de.size(), para)));
  }
  /// The program started on \p banco, its configuration with \p trocas: the
  /// boxes it showed.
  std::vector<std::string>
  IniciarPrograma(const std::string &banco,
                  std::vector<std::pair<std::string, std::string>> trocas = {}) {
    testing::ScriptedDialogs dialogos;
    test::ScriptedMainView view(dialogos.Log);
    vekt::testing::TempFolder pasta;
    {
      TFrmMain programa(view, dialogos);
      test::IniciarNaCopia(programa, pasta, banco, pasta.File("unidanfe"), autoridade_.NumeroSerie,
                           std::move(trocas));
    }
    std::vector<std::string> caixas;
    for (const std::string &linha : dialogos.Log)
      if (linha != "Grade")
        caixas.push_back(linha);
    return caixas;
  }

  /// Two stations sharing the program folder started at once, as the
  /// program's start stores what the folder keeps: a third session holds
  /// the row of the kept attempt \p id, and the table against writes, until
  /// both wait there, having read the folder; both go on at one moment.
  /// \returns what they told.
  std::string DuasEstacoesIniciando(const std::string &id) {
    const std::string estacao = vekt::testing::ShellQuote(VEKT_APP_COMANDO) + " guardadas " +
                                copia_ + " 0 " + autoridade_.NumeroSerie;
    std::string saidas;
    std::thread estacoes(
        [&] { saidas = vekt::testing::CommandOutput(estacao + " & " + estacao + " & wait"); });
    test::ComTravas(
        copia_,
        {"LOCK TABLE vendas.nfeinutilizacao IN SHARE MODE",
         "SELECT 1 FROM vendas.nfeinutilizacao WHERE idnfeinutilizacao = " + id + " FOR UPDATE"},
        0, [&] { test::EsperarTravadas(copia_, 2); });
    estacoes.join();
    return saidas;
  }

  /// An entry of the folder that holds no kept answer: its name, its bytes
  /// (a file's) and why, as the person reads it.
  struct Separado {
    std::string nome, bytes, motivo;
  };
  static void Escrever(const std::string &nome, const std::string &bytes) {
    vekt::testing::WriteBytes(runtime::PathOfText(PastaInutilizacoesPendentes() + nome), bytes);
  }
  /// Files made from \p g, the file keeping \p guardada, that hold no answer
  /// to store: garbage, another program's, fields missing, unreadable or
  /// disagreeing with its documents, documents disagreeing with each other,
  /// an attempt not in the database or another's (row \p outraLinha), and
  /// \p g cut after each of its lines.
  static std::vector<Separado> Danificados(const std::string &g, const TNfeInutiliza &guardada,
                                           const std::string &outraLinha) {
    std::vector<Separado> casos = {
        {"lixo.ini", std::string("\x89PNG\r\n\x1a\n\0\xff=[]", 14) + std::string(4000, '\xfe'),
         "ele não guarda uma resposta de inutilização"},
        {"outro-programa.ini", "[Geral]\nVersao=1\nIdNfeInutilizacao=5\n",
         "ele não guarda uma resposta de inutilização"},
        {"vazio.ini", "", "ele não guarda uma resposta de inutilização"},
        {"so-codigo.ini",
         "[Inutilizacao]\nIdNfeInutilizacao=" + IntToStr(guardada.IdNfeInutilizacao) +
             "\nCodigoretorno=102\nNumeracaoInicial=7900\nNumeracaoFinal=7999\n",
         "falta o campo XMLDados"},
        {"outro-emitente.ini", ComCampo(g, "CNPJ", net::Base64Encode("45572343000104")),
         "o campo CNPJ não confere"},
        {"numero-texto.ini", ComCampo(g, "NumeracaoInicial", "dez"),
         "o campo NumeracaoInicial não é um número"},
        {"faixa-invertida.ini",
         ComCampo(ComCampo(g, "NumeracaoInicial", "30"), "NumeracaoFinal", "20"),
         "o campo NumeracaoInicial não confere"},
        {"ano-negativo.ini", ComCampo(g, "Ano", "-5"), "o campo Ano não é um número"},
        {"modelo-99.ini", ComCampo(g, "Modelo", net::Base64Encode("99")),
         "o campo Modelo não confere"},
        {"modelo-555.ini", ComCampo(g, "Modelo", "555"), "o campo Modelo está danificado"},
        {"codigo-negativo.ini", ComCampo(g, "Codigoretorno", "-102"),
         "o campo Codigoretorno não é um número"},
        {"protocolo-abc.ini", ComCampo(g, "Protocolo", net::Base64Encode("abc")),
         "o campo Protocolo não confere"},
        {"ambiente-producao.ini", ComCampo(g, "Ambiente", "1"), "o campo Ambiente não confere"},
        {"outra-justificativa.ini",
         ComCampo(g, "Justificativa", net::Base64Encode("Outra justificativa, valida tambem")),
         "o campo Justificativa não confere"},
        {"outro-usuario.ini", ComCampo(g, "IdUsuario", "8"),
         "o registro " + IntToStr(guardada.IdNfeInutilizacao) +
             " deste banco de dados é do usuário " + IntToStr(guardada.IdUsuario)},
        {"pedido-danificado.ini",
         ComCampo(g, "XMLDados", "*" + net::Base64Encode(guardada.XMLDados)),
         "o campo XMLDados está danificado"},
        {"pedido-de-outra-serie.ini",
         ComDocumento(g, "XMLDados", "<serie>1</serie>", "<serie>2</serie>"),
         "o pedido guardado não é um pedido válido"},
        {"resposta-de-outra-faixa.ini",
         ComDocumento(g, "XMLResposta", "<nNFIni>130</nNFIni>", "<nNFIni>131</nNFIni>"),
         "a resposta guardada é sobre outra inutilização"},
        {"resposta-inteira-cortada.ini",
         ComCampo(g, "XMLRetorno", net::Base64Encode(guardada.XMLRetorno.substr(0, 90))),
         "a resposta inteira da SEFAZ não é um documento legível"},
        {"sem-linha.ini", ComCampo(g, "IdNfeInutilizacao", "999999"),
         "o registro 999999 de inutilização não existe neste banco de dados"},
        {"linha-de-outro-pedido.ini", ComCampo(g, "IdNfeInutilizacao", outraLinha),
         "o registro " + outraLinha + " deste banco de dados guarda outro pedido"},
        {"cortado-na-ultima-linha.ini", g.substr(0, g.rfind('=') + 3),
         "o campo Codigoretorno não confere"},
    };
    for (std::size_t fim = g.find('\n'), linha = 1; fim + 1 < g.size();
         fim = g.find('\n', fim + 1), ++linha)
      casos.push_back({"cortado-" + IntToStr(static_cast<int>(linha)) + ".ini",
                       g.substr(0, fim + 1),
                       linha == 1 ? "falta o campo XMLDados" : "falta o campo"});
    return casos;
  }
  /// Entries made in the folder that are no regular file of a kept answer's
  /// size: a folder, a link to \p alvo, a dangling link, a FIFO, a huge file
  /// and, where this user cannot read anything (not root), a copy of \p g
  /// no one may read.
  static std::vector<Separado> NaoArquivos(const std::string &g, const std::string &alvo) {
    const std::filesystem::path pasta = runtime::PathOfText(PastaInutilizacoesPendentes());
    std::filesystem::create_directory(pasta / "pasta.ini");
    std::filesystem::create_symlink(pasta / alvo, pasta / "atalho.ini");
    std::filesystem::create_symlink(pasta / "sumido", pasta / "atalho-perdido.ini");
    EXPECT_EQ(::mkfifo((pasta / "fila.ini").c_str(), 0600), 0);
    Escrever("enorme.ini", "");
    std::filesystem::resize_file(pasta / "enorme.ini", 56u << 20); // sparse
    std::vector<Separado> casos = {
        {"pasta.ini", "", "ele é uma pasta, não um arquivo"},
        {"atalho.ini", "", "ele é um atalho, não um arquivo"},
        {"atalho-perdido.ini", "", "ele é um atalho, não um arquivo"},
        {"fila.ini", "", "ele não é um arquivo comum"},
        {"enorme.ini", "", "ele é maior do que uma resposta guardada pode ser"},
    };
    Escrever("trancado.ini", g);
    std::filesystem::permissions(pasta / "trancado.ini", std::filesystem::perms::none);
    if (::access((pasta / "trancado.ini").c_str(), R_OK) != 0)
      casos.push_back({"trancado.ini", g, "não há permissão para lê-lo"});
    else // a copy, stored as the others
      std::filesystem::permissions(pasta / "trancado.ini", std::filesystem::perms::owner_all);
    return casos;
  }

  vekt::testing::TempFolder fora_;
};

// One program folder serves two databases, whose attempts have the same row
// id: each keeps its answer in a file of its own. A start on one stores its
// own answer and names the other's file, which it leaves as it is; a start
// on the first database in another environment leaves it too; the first
// database's start stores it. A voiding does not name the other's file again.
TEST_F(InutilizacaoGuardadaTest, AKeptAnswerIsStoredOnlyInItsOwnDatabaseAndEnvironment) {
  test::OutraCopiaVendas outra;
  for (const std::string &banco : {copia_, outra.Nome})
    test::PsqlRows("SELECT setval('vendas.nfeinutilizacao_idnfeinutilizacao_seq', 9000)", banco);
  const std::string arquivoA = Guardar(120);
  const std::string bytesA = Bytes(arquivoA);

  db::components::TDbConnection conexaoB;
  test::ConectarVendas(conexaoB, outra.Nome);
  const TContextoAplicacao contextoB(
      std::make_unique<TConfiguracao>(std::string(VEKT_VENDAS_DIR) + "/configuracao.xml"),
      &conexaoB, 7);
  JanelaRoteirizada janelaB;
  testing::ScriptedDialogs dialogosB;
  {
    TFrmInutilizacao formB(janelaB, contextoB, dialogosB, [this] { return certificado_.get(); });
    autoridade_.Apontar(*formB.ComponenteNFe);
    janelaB.textos[C::edJustificativa] = kJustificativa;
    janelaB.textos[C::edNumInicial] = janelaB.textos[C::edNumFinal] = "121";
    formB.ComponenteNFe->WebServices().Inutilizacao().AntesDeTransmitir = [&] {
      test::EncerrarSessao(conexaoB, outra.Nome);
    };
    EXPECT_THROW(formB.btOkClick(), RespostaNaoGravadaException);
    dialogosB.Respostas = {true};
    formB.btCancelarClick();
  }
  // Not named by a voiding: only the question about its own answer.
  ASSERT_EQ(dialogosB.Log.size(), 1u);
  EXPECT_EQ(dialogosB.Log[0].find(arquivoA), std::string::npos);
  const std::vector<std::string> nomes = Nomes(PastaInutilizacoesPendentes());
  ASSERT_EQ(nomes.size(), 2u);
  EXPECT_EQ(Bytes(arquivoA), bytesA);
  const std::string arquivoB =
      PastaInutilizacoesPendentes() +
      (PastaInutilizacoesPendentes() + nomes[0] == arquivoA ? nomes[1] : nomes[0]);
  const TInutilizacaoPendente a = Lida(arquivoA), b = Lida(arquivoB);
  EXPECT_EQ(a.Registro->IdNfeInutilizacao, 9001);
  EXPECT_EQ(b.Registro->IdNfeInutilizacao, 9001);
  EXPECT_EQ(a.Banco, BancoDoContexto(*contexto_));
  EXPECT_EQ(b.Banco, BancoDoContexto(contextoB));
  EXPECT_EQ(b.Registro->NumeracaoInicial, 121);

  const std::string deOutroBanco = "O arquivo \"" + arquivoA +
                                   "\" guarda a resposta da SEFAZ a uma inutilização do " +
                                   NomeDoBanco(*a.Banco) + ", e não deste (";
  const std::string naoGravados = "Erro: Arquivos de respostas da SEFAZ a inutilizações de "
                                  "numeração guardados neste computador não foram gravados no "
                                  "banco de dados:\n\n";
  std::vector<std::string> caixas = IniciarPrograma(outra.Nome);
  ASSERT_EQ(caixas.size(), 2u);
  EXPECT_EQ(caixas[0], "Informacao: Foram gravadas no banco de dados as respostas da SEFAZ a "
                       "inutilizações de numeração que não tinham sido gravadas:\n" +
                           RespostaDaInutilizacao(*b.Registro));
  EXPECT_EQ(caixas[1].rfind(naoGravados + deOutroBanco + NomeDoBanco(*b.Banco) +
                                "): " + RespostaDaInutilizacao(*a.Registro) +
                                "\nEle fica onde está, e a resposta será gravada quando o "
                                "programa for aberto com aquele banco de dados e aquele ambiente.",
                            0),
            0u)
      << caixas[1];
  EXPECT_EQ(test::PsqlRows("SELECT numeracaoinicial, codigoretorno, protocolo FROM "
                           "vendas.nfeinutilizacao WHERE idnfeinutilizacao > 9000",
                           outra.Nome),
            (std::vector<std::vector<std::string>>{{"121", "102", b.Registro->Protocolo}}));
  EXPECT_EQ(Nomes(PastaInutilizacoesPendentes()),
            (std::vector<std::string>{arquivoA.substr(PastaInutilizacoesPendentes().size())}));
  EXPECT_EQ(Bytes(arquivoA), bytesA);

  // The same database in production: another environment.
  caixas = IniciarPrograma(copia_, {{"Ambiente=\"2\"", "Ambiente=\"1\""}});
  ASSERT_EQ(caixas.size(), 1u);
  EXPECT_NE(caixas[0].find(deOutroBanco), std::string::npos) << caixas[0];
  EXPECT_NE(caixas[0].find("ambiente de Produção)"), std::string::npos) << caixas[0];
  EXPECT_EQ(Faixa(120, "codigoretorno, protocolo"),
            (std::vector<std::vector<std::string>>{{"5001", ""}}));
  EXPECT_EQ(Bytes(arquivoA), bytesA);

  caixas = IniciarPrograma(copia_);
  ASSERT_EQ(caixas.size(), 1u);
  EXPECT_EQ(caixas[0].find("Informacao: Foram gravadas"), 0u) << caixas[0];
  EXPECT_EQ(Faixa(120, "codigoretorno, protocolo"),
            (std::vector<std::vector<std::string>>{{"102", a.Registro->Protocolo}}));
  EXPECT_TRUE(Nomes(PastaInutilizacoesPendentes()).empty());
  conexaoB.Disconnect();
}

// What is stored of a kept file comes from the request and the authority's
// answer it holds, checked against each other, the file's other fields and
// the attempt's row. Beside a good file and two copies of it, every file
// that is no such answer is set aside whole and named, with what to do;
// nothing of it reaches the database, and nothing waits on a FIFO or reads a
// huge file. What a writer killed midway left beside the good file is not
// read, and goes with it.
TEST_F(InutilizacaoGuardadaTest, OnlyWhatTheAuthoritysDocumentsSayIsStoredFromAKeptFile) {
  const std::string arquivo = Guardar(130);
  const std::string g = Bytes(arquivo);
  const TInutilizacaoPendente guardada = Lida(arquivo);
  const std::string protocolo = guardada.Registro->Protocolo;
  // Another attempt's row, of another request.
  Executar("INSERT INTO vendas.nfeinutilizacao (idnfeinutilizacao, idusuario, numeracaoinicial, "
           "numeracaofinal, ano, modelo, serie, justificativa, codigoretorno, mensagemretorno, "
           "xmldados) VALUES (77777, 7, 139, 139, " +
           IntToStr(ano_) + ", '55', 1, '" + kJustificativa +
           "', 5001, 'Pedido enviado à SEFAZ, ainda sem resposta.', "
           "convert_to('<inutNFe/>', 'WIN1252'))");
  std::vector<Separado> casos = Danificados(g, *guardada.Registro, "77777");
  for (const Separado &caso : casos)
    Escrever(caso.nome, caso.bytes);
  Escrever("copia 1.ini", g);
  Escrever("copia 2.ini", g);
  Escrever(arquivo.substr(PastaInutilizacoesPendentes().size()) + ".vekt.tmp",
           g.substr(0, g.size() / 2));
  const std::vector<Separado> estranhos = NaoArquivos(g, "copia 1.ini");
  casos.insert(casos.end(), estranhos.begin(), estranhos.end());
  const int registros = Registros();

  const GravacaoDasPendentes feito = GravarInutilizacoesPendentes(*contexto_);
  EXPECT_EQ(feito.Gravadas, (std::vector<std::string>{RespostaDaInutilizacao(*guardada.Registro)}));
  EXPECT_EQ(Faixa(130, "codigoretorno, protocolo, justificativa, idusuario"),
            (std::vector<std::vector<std::string>>{{"102", protocolo, kJustificativa, "7"}}));
  EXPECT_EQ(Registros(), registros);
  EXPECT_EQ(test::PsqlRow("SELECT count(*) FROM vendas.nfeinutilizacao WHERE numeracaoinicial IN "
                          "(7900, 30, 131) OR protocolo = '" +
                              protocolo + "'",
                          copia_)[0],
            "1");
  // The copies and the leftover went with it.
  EXPECT_TRUE(Nomes(PastaInutilizacoesPendentes()).empty());
  EXPECT_EQ(feito.Avisos.size(), casos.size());
  const std::filesystem::path separadas = runtime::PathOfText(PastaInutilizacoesSeparadas());
  if (std::filesystem::exists(separadas / "trancado.ini"))
    std::filesystem::permissions(separadas / "trancado.ini", std::filesystem::perms::owner_all);
  for (const Separado &caso : casos) {
    SCOPED_TRACE(caso.nome);
    const auto aviso =
        std::find_if(feito.Avisos.begin(), feito.Avisos.end(), [&](const std::string &a) {
          return a.rfind("O arquivo \"" + PastaInutilizacoesPendentes() + caso.nome +
                             "\" não guarda",
                         0) == 0;
        });
    ASSERT_NE(aviso, feito.Avisos.end());
    EXPECT_NE(aviso->find(": " + caso.motivo), std::string::npos) << *aviso;
    EXPECT_NE(
        aviso->find("Nada dele foi gravado no banco de dados; ele foi separado, inteiro, em \"" +
                    PastaInutilizacoesSeparadas() + caso.nome +
                    "\". Se a SEFAZ inutilizou a faixa dele, repita a inutilização da mesma "
                    "faixa"),
        std::string::npos)
        << *aviso;
    // Whole: each file as it was written (the huge one is only looked at).
    const std::filesystem::path separado = separadas / runtime::PathOfText(caso.nome);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(separado)));
    if (caso.nome != "enorme.ini" &&
        std::filesystem::is_regular_file(std::filesystem::symlink_status(separado))) {
      EXPECT_TRUE(vekt::testing::ReadBytes(separado.string()) == caso.bytes);
    }
  }
  EXPECT_TRUE(std::filesystem::is_fifo(separadas / "fila.ini"));
  EXPECT_EQ(std::filesystem::file_size(separadas / "enorme.ini"), 56u << 20);
  EXPECT_EQ(std::filesystem::read_symlink(separadas / "atalho.ini"),
            runtime::PathOfText(PastaInutilizacoesPendentes() + "copia 1.ini"));
  // Set aside, a file is told once.
  EXPECT_TRUE(GravarInutilizacoesPendentes(*contexto_).Avisos.empty());
}

// One kept answer the database refuses (a rule of the database's, here a
// trigger) is told, naming its file and what will help, and stays kept:
// the other answer beside it is stored at the start, and a voiding of
// another range goes on. Once the database takes it, the next start stores it.
TEST_F(InutilizacaoGuardadaTest, AKeptAnswerTheDatabaseRefusesBlocksNoOther) {
  const std::string recusado = Guardar(140);
  const std::string bytes = Bytes(recusado);
  const std::string outro = Guardar(141);
  const TInutilizacaoPendente r = Lida(recusado), s = Lida(outro);
  Executar("CREATE FUNCTION vendas.recusar() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE "
           "EXCEPTION 'faixa recusada pelo teste'; END$$; CREATE TRIGGER recusar BEFORE INSERT OR "
           "UPDATE ON vendas.nfeinutilizacao FOR EACH ROW WHEN (NEW.numeracaoinicial = 140 AND "
           "NEW.codigoretorno <> 5001) EXECUTE FUNCTION vendas.recusar()");
  const std::string recusa = RespostaDaInutilizacao(*r.Registro) +
                             "\n\nA resposta não pôde ser gravada no banco de dados: ";
  const std::string ajuda = "Ela continua guardada neste computador, em \"" + recusado +
                            "\", e será gravada na próxima inutilização ou quando o programa for "
                            "aberto de novo; se o banco de dados a recusar outra vez, mostre esta "
                            "mensagem ao suporte.";
  std::vector<std::string> caixas = IniciarPrograma(copia_);
  ASSERT_EQ(caixas.size(), 2u);
  EXPECT_EQ(caixas[0], "Informacao: Foram gravadas no banco de dados as respostas da SEFAZ a "
                       "inutilizações de numeração que não tinham sido gravadas:\n" +
                           RespostaDaInutilizacao(*s.Registro));
  EXPECT_NE(caixas[1].find(":\n\n" + recusa), std::string::npos) << caixas[1];
  EXPECT_NE(caixas[1].find("faixa recusada pelo teste"), std::string::npos) << caixas[1];
  EXPECT_EQ(caixas[1].substr(caixas[1].size() - ajuda.size()), ajuda);
  EXPECT_EQ(Faixa(141, "codigoretorno, protocolo"),
            (std::vector<std::vector<std::string>>{{"102", s.Registro->Protocolo}}));
  EXPECT_EQ(Faixa(140, "codigoretorno, protocolo"),
            (std::vector<std::vector<std::string>>{{"5001", ""}}));
  EXPECT_EQ(Bytes(recusado), bytes);

  Intervalo(142, 142);
  form_->btOkClick();
  EXPECT_EQ(janela_.fechada, 1) << dialogs_.Log.back();
  ASSERT_GE(dialogs_.Log.size(), 2u);
  EXPECT_EQ(dialogs_.Log[dialogs_.Log.size() - 2].rfind("Erro: " + recusa, 0), 0u)
      << dialogs_.Log[dialogs_.Log.size() - 2];
  EXPECT_EQ(Faixa(142, "codigoretorno"), (std::vector<std::vector<std::string>>{{"102"}}));
  EXPECT_EQ(Bytes(recusado), bytes);

  Executar("DROP TRIGGER recusar ON vendas.nfeinutilizacao; DROP FUNCTION vendas.recusar()");
  const GravacaoDasPendentes feito = GravarInutilizacoesPendentes(*contexto_);
  EXPECT_EQ(feito.Gravadas, (std::vector<std::string>{RespostaDaInutilizacao(*r.Registro)}));
  EXPECT_TRUE(feito.Avisos.empty());
  EXPECT_EQ(Faixa(140, "codigoretorno, protocolo"),
            (std::vector<std::vector<std::string>>{{"102", r.Registro->Protocolo}}));
}

// Two stations sharing the program folder start at once, with a kept
// answer's attempt still under way, or settled meanwhile by another
// station's repeat (563, without the protocol). A third session holds the
// attempt's row, and the table against writes, until both wait: both go on
// at one moment. The answer is stored once.
TEST_F(InutilizacaoGuardadaTest, TwoStationsStartingAtOnceStoreAKeptAnswerOnce) {
  const struct {
    const char *caso;
    int inicial;
    bool confirmada;
  } casos[] = {{"under way", 150, false}, {"settled by a repeat", 151, true}};
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.caso);
    const TInutilizacaoPendente guardada = Lida(Guardar(caso.inicial));
    const std::string id = IntToStr(guardada.Registro->IdNfeInutilizacao);
    const std::string &protocolo = guardada.Registro->Protocolo;
    if (caso.confirmada)
      Executar("UPDATE vendas.nfeinutilizacao SET codigoretorno = 102, mensagemretorno = "
               "'Inutilização de número homologado: a SEFAZ respondeu a um novo pedido da mesma "
               "faixa: 563 - Rejeição' WHERE idnfeinutilizacao = " +
               id);
    const std::string saidas = DuasEstacoesIniciando(id);
    std::vector<std::vector<std::string>> esperado = {{"102", protocolo}};
    if (caso.confirmada)
      esperado.insert(esperado.begin(), {"102", ""});
    EXPECT_EQ(Faixa(caso.inicial, "codigoretorno, protocolo"), esperado) << saidas;
    EXPECT_TRUE(Nomes(PastaInutilizacoesPendentes()).empty()) << saidas;
  }
}

// Two stations sharing the program folder start at once over a kept answer
// whose attempt's row is another user's: both read it, and both find it
// cannot be stored. Its file is set aside once, whole, and told once: the
// station that finds it gone says nothing of it.
TEST_F(InutilizacaoGuardadaTest, TwoStationsStartingAtOnceSetAFileAsideOnceAndTellItOnce) {
  const std::string arquivo = Guardar(152);
  const std::string nome = arquivo.substr(PastaInutilizacoesPendentes().size());
  const std::string id = IntToStr(Lida(arquivo).Registro->IdNfeInutilizacao);
  const std::string bytes = ComCampo(Bytes(arquivo), "IdUsuario", "8");
  Escrever(nome, bytes);
  const std::string saidas = DuasEstacoesIniciando(id);
  const std::string aviso = "Aviso: O arquivo \"" + arquivo + "\" não guarda";
  const std::size_t primeiro = saidas.find(aviso);
  ASSERT_NE(primeiro, std::string::npos) << saidas;
  EXPECT_EQ(saidas.find(aviso, primeiro + 1), std::string::npos) << saidas;
  EXPECT_NE(saidas.find("é do usuário 7"), std::string::npos) << saidas;
  EXPECT_NE(
      saidas.find("ele foi separado, inteiro, em \"" + PastaInutilizacoesSeparadas() + nome + "\""),
      std::string::npos)
      << saidas;
  EXPECT_EQ(saidas.find("não pôde ser separado"), std::string::npos) << saidas;
  EXPECT_TRUE(Nomes(PastaInutilizacoesPendentes()).empty()) << saidas;
  EXPECT_EQ(Nomes(PastaInutilizacoesSeparadas()), std::vector<std::string>{nome});
  EXPECT_TRUE(Bytes(PastaInutilizacoesSeparadas() + nome) == bytes);
  EXPECT_EQ(Faixa(152, "codigoretorno, protocolo"),
            (std::vector<std::vector<std::string>>{{"5001", ""}}));
}

// Every value of a kept answer reads back as it was written, whatever its
// bytes. A file an earlier version wrote (no database named; the protocol,
// CNPJ and model as they are) is stored where its attempt's row holds its
// request, and elsewhere left as it is and named.
TEST_F(InutilizacaoGuardadaTest, EveryValueReadsBackAndAnEarlierVersionsFileLandsWhereItsRowIs) {
  const std::string arquivo = Guardar(160);
  TInutilizacaoPendente escrita = Lida(arquivo);
  const std::string pedido = escrita.Registro->XMLDados;
  // Within the blanks around it, what the request's xJust says.
  escrita.Registro->Justificativa = " \r\nlinha=2;[Inutilizacao]\n\tAção é & <x> \x01 ";
  const std::string xJust = "<xJust>" + kJustificativa + "</xJust>";
  escrita.Registro->XMLDados.replace(pedido.find(xJust), xJust.size(),
                                     "<xJust>linha=2;[Inutilizacao]\n\t" +
                                         runtime::Cp1252ToUtf8("Ação é") +
                                         " &amp; &lt;x&gt;</xJust>");
  escrita.Banco = BancoDaInutilizacao{"servidor=x;\n[y] ", 65535, " banco/%@:ç=", 2};
  const std::string copia = GuardarInutilizacaoPendente(escrita);
  EXPECT_NE(copia, arquivo);
  const TInutilizacaoPendente lida = Lida(copia);
  const TNfeInutiliza &e = *escrita.Registro, &l = *lida.Registro;
  EXPECT_EQ(lida.Banco, escrita.Banco);
  EXPECT_EQ(lida.CNPJ, escrita.CNPJ);
  EXPECT_EQ(std::vector<std::string>({l.Justificativa, l.Modelo, l.MensagemRetorno, l.Protocolo,
                                      l.XMLDados, l.XMLResposta, l.XMLRetorno}),
            std::vector<std::string>({e.Justificativa, e.Modelo, e.MensagemRetorno, e.Protocolo,
                                      e.XMLDados, e.XMLResposta, e.XMLRetorno}));
  EXPECT_EQ(std::vector<int>({l.IdNfeInutilizacao, l.IdUsuario, l.NumeracaoInicial,
                              l.NumeracaoFinal, l.Ano, l.Serie, l.Codigoretorno}),
            std::vector<int>({e.IdNfeInutilizacao, e.IdUsuario, e.NumeracaoInicial,
                              e.NumeracaoFinal, e.Ano, e.Serie, e.Codigoretorno}));
  std::filesystem::remove(runtime::PathOfText(copia));
  std::filesystem::remove(runtime::PathOfText(arquivo));

  // As the earlier version wrote it.
  const auto antigo = [&](int id) {
    const auto b64 = [](const std::string &texto) { return net::Base64Encode(texto); };
    return "[Inutilizacao]\nCNPJ=11.222.333/0001-81\nIdNfeInutilizacao=" + IntToStr(id) +
           "\nIdUsuario=" + IntToStr(e.IdUsuario) +
           "\nNumeracaoInicial=160\nNumeracaoFinal=160\nAno=" + IntToStr(e.Ano) +
           "\nModelo=55\nSerie=1\nJustificativa=" + b64(kJustificativa) +
           "\nCodigoretorno=102\nMensagemRetorno=" + b64(e.MensagemRetorno) +
           "\nProtocolo=" + e.Protocolo + "\nXMLDados=" + b64(pedido) +
           "\nXMLResposta=" + b64(e.XMLResposta) + "\nXMLRetorno=" + b64(e.XMLRetorno) +
           "\nGravadoCodigoretorno=5001\nGravadoXMLDados=" + b64(pedido) + "\n";
  };
  const std::string daqui =
      PastaInutilizacoesPendentes() + "inutilizacao-" + IntToStr(e.IdNfeInutilizacao) + ".ini";
  const std::string deOutro = PastaInutilizacoesPendentes() + "inutilizacao-999998.ini";
  vekt::testing::WriteBytes(runtime::PathOfText(daqui), antigo(e.IdNfeInutilizacao));
  vekt::testing::WriteBytes(runtime::PathOfText(deOutro), antigo(999998));
  const GravacaoDasPendentes feito = GravarInutilizacoesPendentes(*contexto_);
  EXPECT_EQ(feito.Gravadas, (std::vector<std::string>{RespostaDaInutilizacao(e)}));
  ASSERT_EQ(feito.Avisos.size(), 1u);
  EXPECT_EQ(feito.Avisos[0].rfind(
                "O arquivo \"" + deOutro +
                    "\", de uma versão anterior do programa, não diz de que banco "
                    "de dados é, e a inutilização dele não está neste (" +
                    NomeDoBanco(BancoDoContexto(*contexto_)) + "): " + RespostaDaInutilizacao(e),
                0),
            0u)
      << feito.Avisos[0];
  EXPECT_EQ(Faixa(160, "codigoretorno, protocolo"),
            (std::vector<std::vector<std::string>>{{"102", e.Protocolo}}));
  EXPECT_EQ(Nomes(PastaInutilizacoesPendentes()),
            (std::vector<std::string>{"inutilizacao-999998.ini"}));
}

// Two stations void one range. This one's request leaves after the other
// station voided it and, asking again, was refused as a repeat (563),
// which confirmed this station's attempt under way; this one's failure
// then (no answer, or one it could not take) leaves the range voided.
TEST_F(InutilizacaoTest, ALateFailureLeavesWhatAnotherStationSettled) {
  db::components::TDbConnection conexao;
  test::ConectarVendas(conexao, copia_);
  TContextoAplicacao contexto(
      std::make_unique<TConfiguracao>(std::string(VEKT_VENDAS_DIR) + "/configuracao.xml"), &conexao,
      8);
  JanelaRoteirizada janela;
  testing::ScriptedDialogs dialogos;
  TFrmInutilizacao outra(janela, contexto, dialogos, [this] { return certificado_.get(); });
  autoridade_.Apontar(*outra.ComponenteNFe);
  janela.textos[C::edJustificativa] = kJustificativa;
  const struct {
    const char *caso, *controle, *codigo;
  } casos[] = {{"no answer", "falha=derrubar", "5001"},
               {"an answer about another range", "inutilizacao.resposta=outra-faixa", "0"}};
  int inicial = 95;
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.caso);
    Intervalo(inicial, inicial);
    janela.textos[C::edNumInicial] = janela.textos[C::edNumFinal] = IntToStr(inicial);
    std::string repetida;
    form_->ComponenteNFe->WebServices().Inutilizacao().AntesDeTransmitir = [&] {
      outra.btOkClick();
      // Its repeat, as a station sends it whose check ran before the
      // voiding was stored (its window refuses a range stored as voided).
      outra.Inutilizar(*certificado_, 8, repetida, inicial, inicial, 1, 55, ano_, kJustificativa,
                       contexto.Configuracao().Empresas[0].CNPJ);
      autoridade_.Controlar(caso.controle);
    };
    form_->btOkClick();
    form_->ComponenteNFe->WebServices().Inutilizacao().AntesDeTransmitir = nullptr;
    autoridade_.Controlar("falha=nenhuma\ninutilizacao.resposta=");
    EXPECT_EQ(dialogs_.Log.back().rfind(std::string("Erro: Erro: Falha na inutilização de "
                                                    "numeração.\n") +
                                            caso.codigo + " - ",
                                        0),
              0u)
        << dialogs_.Log.back();
    EXPECT_NE(repetida.find("\nA SEFAZ já tinha inutilizado esta faixa"), std::string::npos)
        << repetida;
    // This station's attempt, confirmed, then the other's two.
    EXPECT_EQ(Faixa(inicial, "codigoretorno, length(protocolo)"),
              (std::vector<std::vector<std::string>>{{"102", "0"}, {"102", "15"}, {"563", "0"}}));
    inicial += 2;
  }
  conexao.Disconnect();
}
} // namespace
} // namespace vekt::app
