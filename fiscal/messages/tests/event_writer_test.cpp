// The event batch writer: batches that xmlsec1 signs and the official
// schemas accept, every event type's detail against its own schema, and the
// alerts of what is wrong.

#include <gtest/gtest.h>

#include "fiscal/messages/event_writer.h"

#include "base/strings.h"
#include "base/time_zone.h"
#include "fiscal/model/dfe_util.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <functional>
#include <string>

namespace vekt::fiscal::messages {
namespace {
namespace VEKT_UNITY_ID {
using namespace model;
using runtime::Currency;
using runtime::EncodeDate;
using runtime::EncodeDateTime;
using vekt::testing::CommandOutput;
using vekt::testing::ShellQuote;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

const std::string kDados = VEKT_TEST_DATA;
const std::string kSchemas = VEKT_SCHEMAS_DIR;
// The last digit is a correct check digit; the tests below put a 9 in its place to get an invalid
// key.
const std::string kChave = "35260511222333000181550010000010011202605100";
const TDateTime kQuando = EncodeDateTime(2026, 5, 11, 10, 20, 0, 0);

// Builds a valid key for the cases that need another series, document or model. State, date,
// number and code are fixed, so two keys differ only by the arguments and the check digit.
std::string Chave(int serie, const std::string &documento, int modelo) {
  return MontarChaveAcesso(35, documento, serie, kQuando, 1001, 1, 20260510, modelo);
}

/// The offsets of the states' table, whatever the machine's zone.
class EventWriterTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The time zone settings are shared by the whole process. They have to be copied before the
    // mode is changed, or TearDown would put back the changed mode.
    saved_.Assign(base::ConfiguracaoFusoHorario());
    base::ConfiguracaoFusoHorario().SetModoDeteccao(base::tzPCN);
    w_.versao = "1.00";
  }
  // GoogleTest also runs this after a failed assertion in the test body, so later tests do not
  // inherit the mode.
  void TearDown() override { base::ConfiguracaoFusoHorario().Assign(saved_); }

  // Adds an event with a valid header and no detail. cOrgao is left unset, so it comes from the
  // key. Tests keep the returned reference while they add further events, which relies on the list
  // not moving its items.
  TInfEvento &Novo(TtpEvento tipo, const std::string &chave = kChave) {
    TInfEvento &e = w_.Evento.New().InfEvento;
    e.tpAmb = TVektTipoAmbiente::taHomologacao;
    e.CNPJ = "11222333000181";
    e.chNFe = chave;
    e.dhEvento = kQuando;
    e.tpEvento = tipo;
    e.nSeqEvento = 1;
    return e;
  }
  std::string Gerar() {
    // GerarXml returns true even when it raises alerts, so a test about wrong data has to look at
    // Alertas(). Each run starts with an empty alert list.
    EXPECT_TRUE(w_.GerarXml());
    return w_.Xml();
  }
  std::string Alertas() const { return w_.ListaDeAlertas().Text(); }

  TEventoNFe w_;
  base::TTimeZoneConf saved_;
};

::testing::AssertionResult Valida(const std::string &schema, const std::string &file) {
  int status = 0;
  const std::string saida = CommandOutput(
      "xmllint --noout --schema " + ShellQuote(schema) + " " + ShellQuote(file) + " 2>&1", &status);
  if (status == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << saida;
}

/// The text between the first \p de and the \p ate after it; "" when absent.
std::string Entre(const std::string &texto, const std::string &de, const std::string &ate) {
  const size_t inicio = texto.find(de);
  if (inicio == std::string::npos)
    return "";
  const size_t fim = texto.find(ate, inicio + de.size());
  // The length leaves out the opening mark. With "ab" as de in "abxyc" and "c" as ate, inicio is 0
  // and fim 4, so 4 - 0 - 2 gives the two characters "xy".
  return fim == std::string::npos ? "" : texto.substr(inicio + de.size(), fim - inicio - de.size());
}

// The search goes on one character after each match, so overlapping matches would count
// separately; the tags and alerts searched here do not overlap.
size_t Ocorrencias(const std::string &texto, const std::string &parte) {
  size_t n = 0;
  for (size_t at = texto.find(parte); at != std::string::npos; at = texto.find(parte, at + 1))
    ++n;
  return n;
}

// Compares the whole text, so a change in element order, spacing, offset or namespace shows here
// first.
TEST_F(EventWriterTest, ACancellationIsOneLinePinnedByteForByte) {
  TInfEvento &e = Novo(TtpEvento::Cancelamento);
  e.detEvento.nProt = "135260000000001";
  // Covers two conversions at once: the line break becomes ";", the break text in force here, and
  // the accents are removed. A pair of \r and \n counts as one break.
  e.detEvento.xJust = "Cancelamento por erro\r\nde digitação";
  w_.idLote = 42;
  w_.versao = "1.00";
  // cOrgao 35 was not set by the test; it is the start of the key. The namespace stands on
  // envEvento and again on evento.
  EXPECT_EQ(Gerar(), "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
                     "<idLote>42</idLote><evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                     "versao=\"1.00\"><infEvento Id=\"ID110111" +
                         kChave +
                         "01\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ>"
                         "<chNFe>" +
                         kChave +
                         "</chNFe><dhEvento>2026-05-11T10:20:00-03:00</dhEvento><tpEvento>110111"
                         "</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento>"
                         "<detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento><nProt>"
                         "135260000000001</nProt><xJust>Cancelamento por erro;de digitacao</xJust>"
                         "</detEvento></infEvento></evento></envEvento>");
  EXPECT_EQ(Alertas(), "");
  // GerarXml also writes the Id it composed back into the event. Code that needs the Id, such as a
  // signature reference, can read it only after a run.
  EXPECT_EQ(e.Id, "ID110111" + kChave + "01");
  EXPECT_EQ(e.Id.size(), 54u);
}

TEST_F(EventWriterTest, TheIdAndTheKeyAreCheckedAndTheSequenceIsPadded) {
  // The first key is one digit short. The second has the full 44 digits but a wrong check digit,
  // so the two checks can be told apart.
  TInfEvento &curta = Novo(TtpEvento::Cancelamento, kChave.substr(0, 43));
  curta.nSeqEvento = 7;
  TInfEvento &errada = Novo(TtpEvento::CCe, kChave.substr(0, 43) + "9");
  errada.nSeqEvento = 12;
  Gerar();
  // The sequence 7 is padded to "07", while the short key is not padded: 2 + 6 + 43 + 2 gives 53
  // characters, one less than a valid Id.
  EXPECT_EQ(curta.Id, "ID110111" + kChave.substr(0, 43) + "07");
  EXPECT_EQ(curta.Id.size(), 53u);
  // In the ending "912" the 9 is the key's last digit and 12 is the sequence.
  EXPECT_EQ(errada.Id, "ID110110" + kChave.substr(0, 43) + "912");
  const std::string alertas = Alertas();
  // Only the short key spoils the Id, since the other one still has 54 characters. The key itself
  // is reported for both events, and its length for the short one alone.
  EXPECT_EQ(Ocorrencias(alertas, "ID:HP07/ID() - ID de Evento inválido."), 1u) << alertas;
  EXPECT_EQ(Ocorrencias(alertas, "ID:HP12/chNFe(Chave do DFe) - Chave de NF-e inválida."), 2u)
      << alertas;
  EXPECT_NE(alertas.find("ID:HP12/chNFe(Chave do DFe) - Tamanho menor que o mínimo permitido"),
            std::string::npos);
}

TEST_F(EventWriterTest, TwentyOneEventsAreAllWrittenWithOneCountAlert) {
  // This type needs no detail fields, so the count alert is the only one to expect and the full
  // alert text can be compared.
  for (int i = 0; i < 21; ++i)
    Novo(TtpEvento::ManifDestCiencia).nSeqEvento = i + 1;
  const std::string xml = Gerar();
  // The blank after the name keeps the count to the event's own start tag.
  EXPECT_EQ(Ocorrencias(xml, "<evento "), 21u);
  EXPECT_EQ(Alertas(), "TAG:%TAGNIVEL% ID:#1/evento() - Número de ocorrências maior que o máximo "
                       "permitido - Máximo 20.\r\n");
  // With 20 events left the limit is met but not passed. The empty result also shows that the
  // alert of the first run was dropped.
  w_.Evento.Delete(0);
  Gerar();
  EXPECT_EQ(Alertas(), "");
}

TEST_F(EventWriterTest, TheAuthorComesFromTheEventOrTheKeyAndAnIndividualSignsWithTheCPF) {
  // Series 920 marks a key whose issuer is an individual; the document inside it is a CPF.
  const std::string chave920 = Chave(920, "12345678909", 55);
  // The cases below rely on this key being valid, as a wrong one would raise an HP12 alert of its
  // own.
  ASSERT_TRUE(ChaveAcessoValida(chave920));
  struct Caso {
    const char *nome;
    TtpEvento tipo;
    std::string chave;
    std::string cnpj;
    std::string autor;
    std::string alerta;
  };
  // A given document is reduced to its digits, and an empty one is taken from the key. Eleven
  // digits are written as CPF, fourteen as CNPJ. Under series 920 a 14-digit document is cut to
  // its last 11, so "00012345678909" becomes "12345678909", except in the four events of the
  // recipient, who is not the key's issuer.
  const Caso casos[] = {
      {"given, punctuated", TtpEvento::Cancelamento, kChave, "11.222.333/0001-81",
       "<CNPJ>11222333000181</CNPJ>", ""},
      {"empty: the key's issuer", TtpEvento::Cancelamento, kChave, "",
       "<CNPJ>11222333000181</CNPJ>", ""},
      {"empty, series 920: the key's CPF", TtpEvento::Cancelamento, chave920, "",
       "<CPF>12345678909</CPF>", ""},
      {"14 digits, series 920: the last 11", TtpEvento::CCe, chave920, "00012345678909",
       "<CPF>12345678909</CPF>", ""},
      {"recipient, series 920: CNPJ kept", TtpEvento::ManifDestConfirmacao, chave920,
       "11444777000161", "<CNPJ>11444777000161</CNPJ>", ""},
      {"recipient's unknown, series 920", TtpEvento::ManifDestDesconhecimento, chave920,
       "11444777000161", "<CNPJ>11444777000161</CNPJ>", ""},
      {"recipient's no-operation, series 920", TtpEvento::ManifDestOperNaoRealizada, chave920,
       "11444777000161", "<CNPJ>11444777000161</CNPJ>", ""},
      {"recipient's awareness, series 920", TtpEvento::ManifDestCiencia, chave920, "11444777000161",
       "<CNPJ>11444777000161</CNPJ>", ""},
      {"wrong CNPJ digits", TtpEvento::Cancelamento, kChave, "11222333000182",
       "<CNPJ>11222333000182</CNPJ>", "ID:HP10/CNPJ(CNPJ(MF)) - Conteúdo inválido."},
      {"wrong CPF digits", TtpEvento::Cancelamento, kChave, "12345678900", "<CPF>12345678900</CPF>",
       "ID:HP11/CPF(CPF) - Conteúdo inválido."},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    w_.Evento.Clear();
    Novo(c.tipo, c.chave).CNPJ = c.cnpj;
    const std::string xml = Gerar();
    // The author's element is the only thing between tpAmb and chNFe, so the comparison covers its
    // name as well as its value.
    EXPECT_EQ(Entre(xml, "<tpAmb>2</tpAmb>", "<chNFe>"), c.autor);
    // The prefix "HP1" takes in the alerts of CNPJ, CPF and key together. Other alerts are not
    // looked at, because these events have no detail.
    if (c.alerta.empty())
      EXPECT_EQ(Alertas().find("HP1"), std::string::npos) << Alertas();
    else
      EXPECT_NE(Alertas().find(c.alerta), std::string::npos) << Alertas();
  }
}

TEST_F(EventWriterTest, TheEventTimeCarriesTheOffsetOfTheStateOfCOrgao) {
  struct Caso {
    // 0 stands for not set; the state is then the 35 of the key.
    int cOrgao;
    const char *dhEvento;
  };
  // Summer time ran until 2019: February of 2018 still had it in the south-east.
  const Caso casos[] = {
      {0, "2026-05-11T10:20:00-03:00"},  {13, "2026-05-11T10:20:00-04:00"},
      {12, "2026-05-11T10:20:00-05:00"}, {91, "2026-05-11T10:20:00-03:00"},
      {90, "2018-02-10T10:20:00-02:00"}, {53, "2018-02-10T10:20:00-02:00"},
      {35, "2018-02-10T10:20:00-02:00"}, {13, "2018-02-10T10:20:00-04:00"},
  };
  // The clock time stays 10:20 in each case and only the offset changes. In May 2026, 35 has
  // -03:00, 13 has -04:00 and 12 has -05:00. In February 2018, 35, 53 and 90 have -02:00, while 13
  // stays at -04:00.
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.dhEvento);
    w_.Evento.Clear();
    TInfEvento &e = Novo(TtpEvento::ManifDestCiencia);
    e.SetcOrgao(c.cOrgao);
    // The expected text also selects the date: rows that start with 2018 replace the date given by
    // Novo.
    if (std::string(c.dhEvento).starts_with("2018"))
      e.dhEvento = EncodeDateTime(2018, 2, 10, 10, 20, 0, 0);
    const std::string xml = Gerar();
    EXPECT_EQ(Entre(xml, "<dhEvento>", "</dhEvento>"), c.dhEvento);
    EXPECT_EQ(Entre(xml, "<cOrgao>", "</cOrgao>"),
              runtime::IntToStr(c.cOrgao == 0 ? 35 : c.cOrgao));
  }
}

TEST_F(EventWriterTest, AccentsStayOffUntilAnEventThatKeepsThemAndThenForTheWritersLife) {
  auto correcao = [&] {
    TInfEvento &e = Novo(TtpEvento::CCe);
    e.detEvento.xCorrecao = "Correção do endereço de entrega";
  };
  auto reforma = [&] { Novo(TtpEvento::SolicApropCredBensServicos); };
  // The order inside the batch matters. The correction is written while accents are still being
  // removed; the reform event after it switches that off.
  correcao();
  reforma();
  EXPECT_EQ(Entre(Gerar(), "<xCorrecao>", "</xCorrecao>"), "Correcao do endereco de entrega");

  // The same two events in the opposite order and with a new writer: the correction now comes
  // after the switch and keeps its accents.
  TEventoNFe antes;
  antes.Evento.New().InfEvento.tpEvento = TtpEvento::SolicApropCredBensServicos;
  TInfEvento &e = antes.Evento.New().InfEvento;
  e.tpEvento = TtpEvento::CCe;
  e.detEvento.xCorrecao = "Correção do endereço de entrega";
  ASSERT_TRUE(antes.GerarXml());
  EXPECT_EQ(Entre(antes.Xml(), "<xCorrecao>", "</xCorrecao>"), "Correção do endereço de entrega");

  // The first writer switched its option off in its first batch: the next
  // batch keeps the correction's accents even without a reform event.
  w_.Evento.Clear();
  correcao();
  EXPECT_EQ(Entre(Gerar(), "<xCorrecao>", "</xCorrecao>"), "Correção do endereço de entrega");
  // The switch is made in the writer's own options and is not undone when a batch ends. A caller
  // that wants plain text again has to set the option itself.
  EXPECT_FALSE(w_.GetOpcoes().RetirarAcentos);
}

// The batch is written on one line: a line break of a letter becomes the
// break text, or a blank when that is empty, and never joins the words.
TEST_F(EventWriterTest, ALettersLineBreaksBecomeTheBreakTextNeverNothing) {
  // Blanks around a break are merged with the break text, so "do\n endereco" with "; " gets one
  // blank and not two. Breaks at the start or end of the text are dropped instead of leaving a
  // loose "; ".
  const struct {
    const char *quebra;
    const char *texto;
    const char *escrito;
  } casos[] = {
      {"", "Correcao do\nendereco", "Correcao do endereco"},
      {"", "Correcao do\r\nendereco", "Correcao do endereco"},
      {"", "Correcao do\rendereco", "Correcao do endereco"},
      {"", "Correcao do \n endereco", "Correcao do endereco"},
      {";", "Correcao do\rendereco", "Correcao do;endereco"},
      {"; ", "Correcao do\n endereco", "Correcao do; endereco"},
      {"; ", "\r\nCorrecao do endereco\r\n", "Correcao do endereco"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(std::string(caso.quebra) + " " + caso.texto);
    w_.Evento.Clear();
    // GetOpcoes() gives access to the options the writer goes on using, so each case has to set
    // its own break text; clearing the events does not reset it.
    w_.GetOpcoes().QuebraLinha = caso.quebra;
    Novo(TtpEvento::CCe).detEvento.xCorrecao = caso.texto;
    EXPECT_EQ(Entre(Gerar(), "<xCorrecao>", "</xCorrecao>"), caso.escrito);
  }
}

TEST_F(EventWriterTest, EPECWritesTheRecipientPartByTheKeysModel) {
  // Same issuer and series as kChave, but model 65. The model inside the key decides the layout,
  // so no other field has to announce it.
  const std::string chave65 = Chave(1, "11222333000181", 65);
  struct Caso {
    const char *nome;
    std::string chave;
    TDestinatario dest;
    std::string depoisDoIE; // what follows the issuer's IE up to the end of detEvento
  };
  // For model 65, dest is written only with both a UF and a document, has no IE, and is followed
  // by the amounts. For model 55, dest also takes a foreign id or an IE, and the amounts, vST
  // included, stand inside it.
  const Caso casos[] = {
      {"65 without UF: no dest",
       chave65,
       {"", "11444777000161", "", ""},
       "<vNF>1500.00</vNF><vICMS>180.00</vICMS>"},
      {"65 with UF and CPF",
       chave65,
       {"RJ", "123.456.789-09", "", "ISENTO"},
       "<dest><UF>RJ</UF><CPF>12345678909</CPF></dest><vNF>1500.00</vNF><vICMS>180.00</vICMS>"},
      {"65 with UF but no document: no dest",
       chave65,
       {"RJ", "", "", ""},
       "<vNF>1500.00</vNF><vICMS>180.00</vICMS>"},
      {"55 with a foreign id",
       kChave,
       {"EX", "", "AB123456", ""},
       "<dest><UF>EX</UF><idEstrangeiro>AB123456</idEstrangeiro><vNF>1500.00</vNF>"
       "<vICMS>180.00</vICMS><vST>12.35</vST></dest>"},
      {"55 with CNPJ and IE",
       kChave,
       {"RJ", "11444777000161", "", "12345678"},
       "<dest><UF>RJ</UF><CNPJ>11444777000161</CNPJ><IE>12345678</IE><vNF>1500.00</vNF>"
       "<vICMS>180.00</vICMS><vST>12.35</vST></dest>"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    w_.Evento.Clear();
    TDetEvento &d = Novo(TtpEvento::EPECNFe, c.chave).detEvento;
    d.cOrgaoAutor = 35;
    d.verAplic = "VektNfe 1.0";
    d.dhEmi = kQuando;
    d.tpNF = TTipoNFe::tn1;
    d.IE = "110042490114";
    d.dest = c.dest;
    d.vNF = Currency::FromRaw(15000000);
    d.vICMS = Currency::FromRaw(1800000);
    // Set in every case, so its absence from the model 65 texts is the writer's choice and not a
    // missing input. 123500 raw is 12.35.
    d.vST = Currency::FromRaw(123500);
    const std::string xml = Gerar();
    // Starting right after the issuer's IE and running to the end of the detail, this also catches
    // an element that should not be there.
    EXPECT_EQ(Entre(xml, "<IE>110042490114</IE>", "</detEvento>"), c.depoisDoIE);
    // The test does not set tpAutor or cOrgaoAutor differently between cases; the written author
    // type is 1 in each of them.
    EXPECT_EQ(Entre(xml, "<tpAutor>", "</dhEmi>"),
              "1</tpAutor><verAplic>VektNfe 1.0</verAplic><dhEmi>2026-05-11T10:20:00-03:00");
    EXPECT_EQ(Alertas(), "");
  }
}

TEST_F(EventWriterTest, ConditionalElementsAppearOnlyWithTheirCodes) {
  TDetEvento &ator = Novo(TtpEvento::AtorInteressadoNFe).detEvento;
  // The two events differ only in this code: 0 must end the detail at once, 1 must add the
  // conditions of use.
  ator.tpAutorizacao = TTpAutorizacao::tpaut0;
  TDetEvento &ator1 = Novo(TtpEvento::AtorInteressadoNFe).detEvento;
  ator1.tpAutorizacao = TTpAutorizacao::tpaut1;
  TDetEvento &insucesso = Novo(TtpEvento::InsucessoEntregaNFe).detEvento;
  insucesso.tpMotivo = TTpMotivo::mot3;
  // Filled on purpose although the motive is 3, to show that the writer goes by the motive and not
  // by whether the text is empty.
  insucesso.xJustMotivo = "Justificativa so para o motivo quatro";
  TDetEvento &insucesso4 = Novo(TtpEvento::InsucessoEntregaNFe).detEvento;
  insucesso4.tpMotivo = TTpMotivo::mot4;
  insucesso4.xJustMotivo = "Destinatario ausente no endereco";
  TDetEvento &credito = Novo(TtpEvento::SolicApropCredPres).detEvento;
  TgCredPresCollectionItem &item = credito.gCredPres.New();
  item.nItem = 3;
  item.vBC = 100;
  // Only gCBS gets a code. gIBS stays without one and must be missing from the group altogether.
  item.gCBS = {TcCredPres::ccp05, 1.5, 1.5};
  Novo(TtpEvento::Encerramento); // 110112 of the closing kind: no detail here
  Novo(TtpEvento::InclusaoCondutor);

  const std::string xml = Gerar();
  // The end tag directly after the code proves that no conditions of use follow it.
  EXPECT_EQ(Ocorrencias(xml, "<tpAutorizacao>0</tpAutorizacao></detEvento>"), 1u);
  // The text is the writer's own for this event type; the test never sets it, and it is not the
  // one of the correction letter.
  EXPECT_EQ(Ocorrencias(xml, "<tpAutorizacao>1</tpAutorizacao><xCondUso>O emitente ou "
                             "destinatário da NF-e, declara que permite o transportador"),
            1u);
  EXPECT_EQ(Ocorrencias(xml, "<xJustMotivo>"), 1u);
  EXPECT_NE(xml.find("<tpMotivo>4</tpMotivo><xJustMotivo>Destinatario ausente"), std::string::npos);
  EXPECT_NE(xml.find("<gCredPres nItem=\"3\"><vBC>100.00</vBC><gCBS><cCredPres>05</cCredPres>"
                     "<pCredPres>1.50</pCredPres><vCredPres>1.50</vCredPres></gCBS></gCredPres>"),
            std::string::npos);
  // Two events with tpAutorizacao, two with tpMotivo and one with a credit make 5 details. The
  // other two of the 7 events have none.
  EXPECT_EQ(Ocorrencias(xml, "<detEvento "), 5u);
  EXPECT_EQ(Ocorrencias(xml, "<evento "), 7u);
  // The event closes right after verEvento, so the detail is left out entirely and not written as
  // an empty element.
  EXPECT_NE(
      xml.find("<tpEvento>110112</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento>"
               "</infEvento>"),
      std::string::npos);
}

TEST_F(EventWriterTest, ListsOverTheirLimitsAreWrittenWithACountAlert) {
  struct Caso {
    TtpEvento tipo;
    // Fills the list under test one item past its limit, or with 101 payments against 100 and 2
    // authorised documents against 1.
    std::function<void(TDetEvento &)> encher;
    const char *alerta;
  };
  const Caso casos[] = {
      {TtpEvento::PedProrrog1,
       [](TDetEvento &d) {
         for (int i = 0; i < 991; ++i)
           d.itemPedido.New().numItem = i + 1;
       },
       "ID:#1/itemPedido() - Número de ocorrências maior que o máximo permitido - Máximo 990."},
      {TtpEvento::AtorInteressadoNFe,
       [](TDetEvento &d) {
         d.autXML.New().CNPJCPF = "11222333000181";
         d.autXML.New().CNPJCPF = "12345678909";
       },
       "ID:#1/autXML() - Número de ocorrências maior que o máximo permitido - Máximo 1."},
      {TtpEvento::ConcFinanceira,
       [](TDetEvento &d) {
         for (int i = 0; i < 101; ++i)
           d.detPag.New();
       },
       "ID:#1/dePag() - Número de ocorrências maior que o máximo permitido - Máximo 100."},
      {TtpEvento::ImobilizacaoItem,
       [](TDetEvento &d) {
         for (int i = 0; i < 991; ++i)
           d.gImobilizacao.New();
       },
       "ID:#1/gImobilizacao() - Número de ocorrências maior que o máximo permitido - Máximo "
       "990."},
      {TtpEvento::ImporALCZFM,
       [](TDetEvento &d) {
         // This list reports and writes itself under the element name gConsumo, not under the name
         // of the field.
         for (int i = 0; i < 991; ++i)
           d.gConsumoZFM.New();
       },
       "ID:#1/gConsumo() - Número de ocorrências maior que o máximo permitido - Máximo 990."},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.alerta);
    w_.Evento.Clear();
    TDetEvento &d = Novo(c.tipo).detEvento;
    c.encher(d);
    const std::string xml = Gerar();
    // One alert for the list, not one per extra item. The nearly empty items may raise alerts of
    // their own, which are not counted.
    EXPECT_EQ(Ocorrencias(Alertas(), c.alerta), 1u);
    // Every item is still written.
    const int antes = d.itemPedido.Count() + d.autXML.Count() + d.detPag.Count() +
                      d.gImobilizacao.Count() + d.gConsumoZFM.Count();
    // Only one list is filled per case, so the sums on both sides compare that list alone.
    // Elements with an attribute are searched with a blank after the name, the others with the
    // closing bracket.
    const size_t escritos = Ocorrencias(xml, "<itemPedido ") + Ocorrencias(xml, "<autXML>") +
                            Ocorrencias(xml, "<detPag>") + Ocorrencias(xml, "<gImobilizacao ") +
                            Ocorrencias(xml, "<gConsumo ");
    EXPECT_EQ(escritos, static_cast<size_t>(antes));
  }
}

TEST_F(EventWriterTest, TextsAreEscapedAndAmountsComeFromTheirExactDigits) {
  TDetEvento &c = Novo(TtpEvento::Cancelamento).detEvento;
  c.nProt = "135260000000001";
  // The text holds what would end its own element if it were copied unchanged, so an unescaped
  // character would change the structure of the document.
  c.xJust = "Preco & prazo <errados></xJust><x>";
  TDetEvento &p = Novo(TtpEvento::PedProrrog1).detEvento;
  p.nProt = "135260000000001";
  TitemPedidoCollectionItem &item = p.itemPedido.New();
  item.numItem = 1;
  item.qtdeItem = Currency::FromRaw(12345); // 1.2345 to two places
  TDetEvento &z = Novo(TtpEvento::ImporALCZFM).detEvento;
  TgConsumoZFMCollectionItem &zfm = z.gConsumoZFM.New();
  zfm.nItem = 990;
  // A half is rounded up: 0.005 gives 0.01. The next value, 1234567.891, goes down to .89, and the
  // quantity 1.23456 is written with four places as 1.2346.
  zfm.vIBS = 0.005;
  zfm.vCBS = 1234567.891;
  zfm.gControleEstoque.qtde = 1.23456;
  zfm.gControleEstoque.unidade = "KG";

  const std::string xml = Gerar();
  EXPECT_NE(xml.find("<xJust>Preco &amp; prazo &lt;errados&gt;&lt;/xJust&gt;&lt;x&gt;</xJust>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<itemPedido numItem=\"1\"><qtdeItem>1.23</qtdeItem></itemPedido>"),
            std::string::npos);
  EXPECT_NE(xml.find("<gConsumo nItem=\"990\"><vIBS>0.01</vIBS><vCBS>1234567.89</vCBS>"
                     "<gControleEstoque><qtde>1.2346</qtde><unidade>KG</unidade>"
                     "</gControleEstoque></gConsumo>"),
            std::string::npos)
      << xml;
}

/// One event of each type that has a schema, filled with valid values.
struct Tipo {
  TtpEvento tipo;
  const char *schema; // eNNNNNN, or the EPEC variant
  // Usually kChave; the second EPEC row needs a key of model 65 to get the other layout.
  std::string chave;
  // Sets the detail only. The test fills the header in the same way for each type.
  std::function<void(TDetEvento &)> encher;
};

std::vector<Tipo> TodosOsTipos() {
  const std::string chave65 = Chave(1, "11222333000181", 65);
  const std::string chaveRef = Chave(2, "11222333000181", 55);
  // The three fields that many of the types share. Types whose rows do not call it set the fields
  // they need themselves.
  auto autor = [](TDetEvento &d, TTpAutor tpAutor) {
    d.cOrgaoAutor = 35;
    d.tpAutor = tpAutor;
    d.verAplic = "VektNfe 1.0";
  };
  // Leaves vST out because the model 65 layout does not write it; the model 55 row adds it
  // afterwards.
  auto epec = [](TDetEvento &d) {
    d.cOrgaoAutor = 35;
    d.verAplic = "VektNfe 1.0";
    d.dhEmi = kQuando;
    d.tpNF = TTipoNFe::tn1;
    d.IE = "110042490114";
    d.dest = {"RJ", "11444777000161", "", ""};
    d.vNF = Currency::FromRaw(15000000);
    d.vICMS = Currency::FromRaw(1800000);
  };
  auto pedido = [](TDetEvento &d) {
    d.nProt = "135260000000001";
    for (int i = 1; i <= 2; ++i) {
      TitemPedidoCollectionItem &item = d.itemPedido.New();
      item.numItem = i;
      // Gives the quantities 2.5 and 5, as 25000 and 50000 raw, so the two items are not alike.
      item.qtdeItem = Currency::FromRaw(25000 * i);
    }
  };
  auto cancelaPedido = [](TDetEvento &d) {
    // Refers to the cancelled request by its event Id, built as the writer does it: "ID", type
    // 111500, key and a two-digit sequence.
    d.idPedidoCancelado = "ID111500" + kChave + "01";
    d.nProt = "135260000000001";
  };
  const std::string hash = "q1MKE+RZFJgrefm34/uplM/R8/s=";
  // The functions in these rows run after this function has returned, so they capture autor, epec,
  // hash and chaveRef by value. A capture by reference would be left dangling.
  return {
      {TtpEvento::CCe, "e110110", kChave,
       [](TDetEvento &d) {
         d.xCorrecao = "Endereco do destinatario corrigido";
         // Setting an empty text is what stores the standard conditions of use.
         d.SetxCondUso("");
       }},
      {TtpEvento::Cancelamento, "e110111", kChave,
       [](TDetEvento &d) {
         d.nProt = "135260000000001";
         d.xJust = "Cancelamento por erro de digitacao";
       }},
      {TtpEvento::ManifDestConfirmacao, "e210200", kChave, [](TDetEvento &) {}},
      {TtpEvento::ManifDestCiencia, "e210210", kChave, [](TDetEvento &) {}},
      {TtpEvento::ManifDestDesconhecimento, "e210220", kChave,
       [](TDetEvento &d) { d.xJust = "Mercadoria nao foi pedida pela empresa"; }},
      {TtpEvento::ManifDestOperNaoRealizada, "e210240", kChave,
       [](TDetEvento &d) { d.xJust = "Operacao desfeita antes da entrega"; }},
      {TtpEvento::EPECNFe, "e110140NFe", kChave,
       [=](TDetEvento &d) {
         epec(d);
         d.vST = Currency::FromRaw(123500);
       }},
      {TtpEvento::EPECNFe, "e110140NFCe", chave65, epec},
      {TtpEvento::PedProrrog1, "e111500", kChave, pedido},
      {TtpEvento::PedProrrog2, "e111501", kChave, pedido},
      {TtpEvento::CanPedProrrog1, "e111502", kChave, cancelaPedido},
      {TtpEvento::CanPedProrrog2, "e111503", kChave, cancelaPedido},
      {TtpEvento::CancelamentoPorSubstituicao, "e110112", kChave,
       [=](TDetEvento &d) {
         d.cOrgaoAutor = 35;
         d.verAplic = "VektNfe 1.0";
         d.nProt = "135260000000001";
         d.xJust = "Substituida pela nota seguinte";
         // The replacing document has series 2, so the reference is a valid key that differs from
         // the event's own.
         d.chNFeRef = chaveRef;
       }},
      {TtpEvento::ComprEntregaNFe, "e110130", kChave,
       [=](TDetEvento &d) {
         d.cOrgaoAutor = 35;
         d.verAplic = "VektNfe 1.0";
         d.dhEntrega = kQuando;
         d.nDoc = "12345678909";
         d.xNome = "Joao da Silva";
         d.latGPS = -23.550512;
         d.longGPS = -46.633308;
         d.hashComprovante = hash;
         d.dhHashComprovante = kQuando;
       }},
      {TtpEvento::CancComprEntregaNFe, "e110131", kChave,
       [=](TDetEvento &d) {
         autor(d, TTpAutor::aut1);
         d.nProtEvento = "135260000000002";
       }},
      {TtpEvento::AtorInteressadoNFe, "e110150", kChave,
       [=](TDetEvento &d) {
         autor(d, TTpAutor::aut2);
         d.autXML.New().CNPJCPF = "11444777000161";
         // With this code the writer adds the conditions of use on its own, so the row has no text
         // to set.
         d.tpAutorizacao = TTpAutorizacao::tpaut1;
       }},
      {TtpEvento::InsucessoEntregaNFe, "e110192", kChave,
       [=](TDetEvento &d) {
         d.cOrgaoAutor = 35;
         d.verAplic = "VektNfe 1.0";
         d.UF = "AM";
         d.dhTentativaEntrega = kQuando;
         d.nTentativa = 2;
         // Motive 4 is needed for xJustMotivo to be written at all; with another motive the text
         // below would be dropped.
         d.tpMotivo = TTpMotivo::mot4;
         d.xJustMotivo = "Destinatario ausente no endereco";
         d.latGPS = -3.1190;
         d.longGPS = -60.0217;
         d.hashTentativaEntrega = hash;
         d.dhHashTentativaEntrega = kQuando;
       }},
      {TtpEvento::CancInsucessoEntregaNFe, "e110193", kChave,
       [=](TDetEvento &d) {
         d.cOrgaoAutor = 35;
         d.verAplic = "VektNfe 1.0";
         d.nProtEvento = "135260000000002";
       }},
      {TtpEvento::ConcFinanceira, "e110750", kChave,
       [](TDetEvento &d) {
         d.verAplic = "VektNfe 1.0";
         // The two payments are filled differently: the first has indPag, tBand and cAut, the
         // second has none of them but has xPag and the receiver's fields. Optional elements are
         // thus checked both present and absent.
         TdetPagCollectionItem &cartao = d.detPag.New();
         cartao.indPag = TIndicadorPagamento::ipag0;
         cartao.tPag = TTPag::pag03;
         cartao.vPag = Currency::FromRaw(1005000);
         cartao.dPag = EncodeDate(2026, 5, 11);
         cartao.CNPJPag = "11222333000181";
         cartao.UFPag = "SP";
         cartao.CNPJIF = "11444777000161";
         cartao.tBand = TTBand::band01;
         cartao.cAut = "A1B2C3";
         TdetPagCollectionItem &pix = d.detPag.New();
         pix.tPag = TTPag::pag01;
         pix.xPag = "Dinheiro";
         pix.vPag = Currency::FromRaw(10000);
         pix.dPag = EncodeDate(2026, 5, 11);
         pix.CNPJReceb = "11444777000161";
         pix.UFReceb = "RJ";
       }},
      {TtpEvento::CancConcFinanceira, "e110751", kChave,
       [](TDetEvento &d) {
         d.verAplic = "VektNfe 1.0";
         d.nProtEvento = "135260000000002";
       }},
      {TtpEvento::CancGenerico, "e110001", kChave,
       [](TDetEvento &d) {
         d.cOrgaoAutor = 35;
         d.verAplic = "VektNfe 1.0";
         // The code of the event type being cancelled, here the one of SolicApropCredPres further
         // down.
         d.tpEventoAut = "211110";
         d.nProtEvento = "135260000000002";
       }},
      {TtpEvento::PagIntegLibCredPresAdq, "e112110", kChave,
       [=](TDetEvento &d) { autor(d, TTpAutor::aut1); }},
      {TtpEvento::ImporALCZFM, "e112120", kChave,
       [=](TDetEvento &d) {
         autor(d, TTpAutor::aut1);
         TgConsumoZFMCollectionItem &i = d.gConsumoZFM.New();
         i.nItem = 1;
         i.vIBS = 10.5;
         i.vCBS = 2.25;
         i.gControleEstoque = {3.5, "UN"};
       }},
      {TtpEvento::PerecPerdaRouboFurtoTranspContratFornec, "e112130", kChave,
       [=](TDetEvento &d) {
         autor(d, TTpAutor::aut1);
         TgPerecimentoFornCollectionItem &i = d.gPerecimentoForn.New();
         i.nItem = 2;
         i.vIBS = 3;
         i.vCBS = 4;
         // This group's control part carries two amounts of its own besides quantity and unit,
         // separate from the vIBS and vCBS above.
         i.gControleEstoque = {2.5, "KG", 2.2, 1.1};
       }},
      {TtpEvento::FornecNaoRealizPagAntec, "e112140", kChave,
       [=](TDetEvento &d) {
         autor(d, TTpAutor::aut1);
         TgItemNaoFornecidoCollectionItem &i = d.gItemNaoFornecido.New();
         i.nItem = 1;
         i.vIBS = 1;
         i.vCBS = 2;
         i.gControleEstoque = {7, "CX"};
       }},
      {TtpEvento::SolicApropCredPres, "e211110", kChave,
       [=](TDetEvento &d) {
         autor(d, TTpAutor::aut2);
         TgCredPresCollectionItem &i = d.gCredPres.New();
         i.nItem = 1;
         i.vBC = 200;
         // Code, percentage and value, which agree with the base of 200: 1.5 percent is 3 and, for
         // gCBS, 2 percent is 4.
         i.gIBS = {TcCredPres::ccp01, 1.5, 3};
         i.gCBS = {TcCredPres::ccp13, 2, 4};
       }},
      {TtpEvento::DestItemConsPessoal, "e211120", kChave,
       [=](TDetEvento &d) {
         autor(d, TTpAutor::aut2);
         TgConsumoCollectionItem &i = d.gConsumo.New();
         i.nItem = 1;
         i.vIBS = 10.25;
         i.vCBS = 0.01;
         i.gControleEstoque = {1.2345, "KG"};
         // The referenced item is number 4 while the group's own number is 1, so the two cannot be
         // confused in the output.
         i.DFeReferenciado.chaveAcesso = kChave;
         i.DFeReferenciado.nItem = 4;
       }},
      {TtpEvento::PerecPerdaRouboFurtoTranspContratAqu, "e211124", kChave,
       [=](TDetEvento &d) {
         autor(d, TTpAutor::aut2);
         TgPerecimentoCollectionItem &i = d.gPerecimento.New();
         i.nItem = 1;
         i.vIBS = 1;
         i.vCBS = 1;
         i.gControleEstoque = {1, "UN"};
       }},
      {TtpEvento::AceiteDebitoApuracaoNotaCredito, "e211128", kChave,
       [=](TDetEvento &d) {
         autor(d, TTpAutor::aut2);
         d.SetindAceitacao(TIndAceitacao::ace1);
       }},
      {TtpEvento::ImobilizacaoItem, "e211130", kChave,
       [=](TDetEvento &d) {
         autor(d, TTpAutor::aut2);
         TgImobilizacaoCollectionItem &i = d.gImobilizacao.New();
         i.nItem = 5;
         i.vIBS = 9.99;
         i.vCBS = 8.88;
         i.gControleEstoque = {1, "UN"};
       }},
      {TtpEvento::SolicApropCredCombustivel, "e211140", kChave,
       [=](TDetEvento &d) {
         autor(d, TTpAutor::aut2);
         TgConsumoCombCollectionItem &i = d.gConsumoComb.New();
         i.nItem = 1;
         i.vIBS = 5;
         i.vCBS = 6;
         i.gControleEstoque = {1000.5, "L"};
       }},
      {TtpEvento::SolicApropCredBensServicos, "e211150", kChave,
       [=](TDetEvento &d) {
         autor(d, TTpAutor::aut2);
         TgCreditoCollectionItem &i = d.gCredito.New();
         i.nItem = 1;
         i.vCredIBS = 12.34;
         i.vCredCBS = 56.78;
       }},
      {TtpEvento::ManifPedTransfCredIBSSucessao, "e212110", kChave,
       [=](TDetEvento &d) {
         autor(d, TTpAutor::aut8);
         // An explicit 0 is an answer and has to be written; the next row covers the answer 1.
         d.SetindAceitacao(TIndAceitacao::ace0);
       }},
      {TtpEvento::ManifPedTransfCredCBSSucessao, "e212120", kChave,
       [=](TDetEvento &d) {
         autor(d, TTpAutor::aut8);
         d.SetindAceitacao(TIndAceitacao::ace1);
       }},
      {TtpEvento::AtualizacaoDataPrevisaoEntrega, "e112150", kChave,
       [=](TDetEvento &d) {
         autor(d, TTpAutor::aut1);
         // A date without a time of day, later than the event itself.
         d.dPrevEntrega = EncodeDate(2026, 6, 1);
       }},
  };
}

TEST_F(EventWriterTest, EveryTypeSignsAndValidatesAsABatchAndAsItsOwnDetail) {
  TempFolder pasta;
  const std::string chave = pasta.File("chave.pem"), certificado = pasta.File("certificado.pem");
  int status = 0;
  CommandOutput("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=VEKT TESTES' "
                "-keyout " +
                    ShellQuote(chave) + " -out " + ShellQuote(certificado) + " 2>&1",
                &status);
  // Nothing below can be signed without the key, so the test stops here.
  ASSERT_EQ(status, 0);

  const std::vector<Tipo> tipos = TodosOsTipos();
  EXPECT_EQ(tipos.size(), 35u); // 34 codes, EPEC twice
  for (const Tipo &t : tipos) {
    SCOPED_TRACE(t.schema);
    w_.Evento.Clear();
    // Too large for 32 bits, so the batch number must be carried in a wider type all the way to
    // the text.
    w_.idLote = 202605110001;
    w_.versao = "1.00";
    // Novo is not used, because the test needs the item around the event for its Signature. CNPJ
    // stays empty, so the author is taken from the key.
    TInfEventoCollectionItem &item = w_.Evento.New();
    TInfEvento &e = item.InfEvento;
    e.tpAmb = TVektTipoAmbiente::taHomologacao;
    e.chNFe = t.chave;
    e.dhEvento = kQuando;
    e.tpEvento = t.tipo;
    e.nSeqEvento = 1;
    t.encher(e.detEvento);
    Gerar();
    // The Id exists only after the first run, and the signature has to refer to it. The second run
    // then writes the batch again, now with the signature block that xmlsec1 fills in.
    item.Signature.URI = "#" + e.Id; // the Id is the writer's
    const std::string xml = Gerar();
    EXPECT_EQ(Alertas(), "");
    // A break anywhere in the text would violate the one-line rule for batches.
    EXPECT_EQ(xml.find_first_of("\r\n"), std::string::npos);
    // Skips the leading "e" and takes six digits, so "e110140NFCe" also gives "110140".
    EXPECT_EQ(Entre(xml, "<tpEvento>", "</tpEvento>"), std::string(t.schema).substr(1, 6));

    const std::string detalhe = pasta.File("detalhe.xml");
    // Cut out of the event, the detail loses the namespace it inherited, so its start tag is
    // written again with the declaration. Neither file has an XML declaration, which means UTF-8
    // to a parser, hence the conversion.
    WriteBytes(detalhe,
               base::ConverterAnsiParaUtf8(
                   "<detEvento versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
                   Entre(xml, "<detEvento versao=\"1.00\">", "</detEvento>") + "</detEvento>"));
    EXPECT_TRUE(Valida(kDados + "/schemas/" + t.schema + "_v1.00.xsd", detalhe));

    const std::string lote = pasta.File("lote.xml"), assinado = pasta.File("assinado.xml");
    WriteBytes(lote, base::ConverterAnsiParaUtf8(xml));
    // As in the reply test, Id has to be declared as an identifier so that the reference set above
    // can be resolved.
    const std::string saida =
        CommandOutput("xmlsec1 --sign --privkey-pem " + ShellQuote(chave + "," + certificado) +
                          " --id-attr:Id infEvento --output " + ShellQuote(assinado) + " " +
                          ShellQuote(lote) + " 2>&1",
                      &status);
    ASSERT_EQ(status, 0) << saida;
    // Checked after signing, so the schema sees the completed signature. The detail was checked
    // separately above, against the schema of its own type.
    EXPECT_TRUE(Valida(kSchemas + "/envEvento_v1.00.xsd", assinado));
  }
}
} // namespace VEKT_UNITY_ID
} // namespace
} // namespace vekt::fiscal::messages
