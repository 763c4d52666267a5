/*
 * Checks the XML, the TXT and the alerts that a TGerador builds up from a series of calls.
 * GravarGrupo opens and closes tags and moves the path of open groups and the indentation level.
 * GravarCampo converts one value, tests its size and appends the element to ArquivoFormatoXML,
 * while objections go to ListaDeAlertas and do not stop the writing. Output, path, level and
 * alerts all accumulate in the object, so table-driven cases build a new generator for each row,
 * and options are set before the calls they should affect. XmlBemFormado is a second check beside
 * the exact text, so that a wrong expectation that is not XML also fails.
 */
#include <gtest/gtest.h>

#include "base/gerador.h"

#include "base/tests/program_separators.h"
#include "base/tests/xml_check.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace vekt::base;
using vekt::runtime::Currency;
using vekt::runtime::EncodeDate;
using vekt::runtime::EncodeDateTime;
using vekt::runtime::EncodeTime;
using vekt::runtime::TDateTime;
using vekt::runtime::Variant;

namespace {
// Copies the alerts into a plain vector, so that one EXPECT_EQ checks their number, order and text
// together.
std::vector<std::string> Alertas(const TGerador &gerador) {
  return {gerador.ListaDeAlertas.begin(), gerador.ListaDeAlertas.end()};
}
} // namespace

TEST(GravarCampo, WritesEachKindAndRecordsItsAlerts) {
  ProgramSeparators separators;
  struct Case {
    const char *name;
    TTipoDeCampo tipo;
    // An ocorrencias of 0 makes the field optional, 1 makes it required, and a negative number
    // skips it. min and max limit the length of the written text, not the numeric value: 123 with
    // a max of 2 raises the alert.
    int16_t min, max, ocorrencias;
    Variant valor;
    // An empty string means that no element is expected at all, which differs from the empty
    // element <v/>.
    std::string xml;
    std::vector<std::string> alertas;
    // Changes the options of this row's generator before the field is written. The null default
    // lets most rows leave it out and run with the default options.
    std::function<void(TGeradorOpcoes &)> opcoes = nullptr;
  };
  // Builds an alert as the default template gives it, with the ID, tag and description already
  // trimmed of the blanks that the call below puts around them. Nothing stands between "TAG:" and
  // " ID:" because no group is open; with open groups their path appears there.
  const auto alerta = [](const std::string &mensagem) {
    return "TAG: ID:X01/v(Valor) - " + mensagem + ".";
  };
  // Month, day, hour, minute and second are all single digits and all different, so a missing
  // leading zero or two swapped parts show up in the expected text.
  const TDateTime instante = EncodeDateTime(2024, 5, 6, 7, 8, 9, 0);
  // Size limits are widened by one for the decimal separator. The text 123.45 has 6 characters: a
  // max of 4 becomes 5 and alerts, a max of 5 becomes 6 and holds. A min of 5 likewise becomes 6,
  // so 1.5 is padded to 001.50. With SuprimirDecimais the max stays 5 and the same value alerts.
  // An empty required value gives <v/>, with an alert only if min is above 0. A negative
  // ocorrencias returns before the conversion, which is why "not a date" raises nothing in the
  // last row.
  const Case cases[] = {
      {"text", tdcTexto, 1, 10, 1, "  abc  ", "<v>abc</v>", {}},
      {"empty optional text", tdcTexto, 1, 10, 0, "", "", {}},
      {"empty required text", tdcTexto, 1, 10, 1, " ", "<v/>", {alerta("Nenhum valor informado")}},
      {"empty required text, minimum 0", tdcTexto, 0, 10, 1, "", "<v/>", {}},
      {"empty required text, long form",
       tdcTexto,
       0,
       10,
       1,
       "",
       "<v></v>",
       {},
       [](TGeradorOpcoes &o) { o.TagVaziaNoFormatoResumido = false; }},
      {"null text", tdcTexto, 0, 10, 0, Variant::Null(), "", {}},
      {"empty value", tdcTexto, 0, 10, 0, Variant(), "", {}},
      {"text over the maximum is written whole",
       tdcTexto,
       1,
       5,
       1,
       "abcdefg",
       "<v>abcdefg</v>",
       {alerta("Tamanho maior que o máximo permitido [abcdefg]")}},
      {"text under the minimum",
       tdcTexto,
       3,
       5,
       0,
       "ab",
       "<v>ab</v>",
       {alerta("Tamanho menor que o mínimo permitido [ab]")}},
      {"text filtered",
       tdcTexto,
       0,
       60,
       1,
       "Ação  <&>\r\n\"x\"",
       "<v>Acao &lt;&amp;&gt;&quot;x&quot;</v>",
       {}},
      {"raw blank text is a value", tdcTextoBruto, 0, 10, 0, " ", "<v></v>", {}},
      {"required integer 0 padded", tdcInteiro, 3, 5, 1, 0, "<v>000</v>", {}},
      {"optional integer 0", tdcInteiro, 3, 5, 0, 0, "", {}},
      {"integer zero counts as given above one occurrence", tdcInteiro, 1, 5, 2, 0, "<v>0</v>", {}},
      {"integer from text", tdcInteiro, 0, 9, 0, " 42", "<v>42</v>", {}},
      {"integer that does not parse is 0", tdcInteiro, 1, 9, 1, "4a", "<v>0</v>", {}},
      {"32-bit overflow is 0", tdcInteiro, 1, 20, 1, "3000000000", "<v>0</v>", {}},
      {"64-bit integer", tdcInteiro64, 1, 20, 1, int64_t{3000000000}, "<v>3000000000</v>", {}},
      {"integer over the maximum",
       tdcInteiro,
       1,
       2,
       1,
       123,
       "<v>123</v>",
       {alerta("Tamanho maior que o máximo permitido [123]")}},
      {"two decimals", tdcDecimal2, 1, 15, 1, 1.5, "<v>1.50</v>", {}},
      {"decimal comma",
       tdcDecimal2,
       1,
       15,
       1,
       1.5,
       "<v>1,50</v>",
       {},
       [](TGeradorOpcoes &o) { o.DecimalChar = ','; }},
      {"decimals suppressed",
       tdcDecimal2,
       1,
       15,
       1,
       2.0,
       "<v>2</v>",
       {},
       [](TGeradorOpcoes &o) { o.SuprimirDecimais = true; }},
      {"decimals suppressed keep a fraction",
       tdcDecimal2,
       1,
       15,
       1,
       2.5,
       "<v>2.50</v>",
       {},
       [](TGeradorOpcoes &o) { o.SuprimirDecimais = true; }},
      {"widened maximum",
       tdcDecimal2,
       1,
       4,
       1,
       123.45,
       "<v>123.45</v>",
       {alerta("Tamanho maior que o máximo permitido [123.45]")}},
      {"widened maximum holds", tdcDecimal2, 1, 5, 1, 123.45, "<v>123.45</v>", {}},
      {"not widened with decimals suppressed",
       tdcDecimal2,
       1,
       5,
       1,
       123.45,
       "<v>123.45</v>",
       {alerta("Tamanho maior que o máximo permitido [123.45]")},
       [](TGeradorOpcoes &o) { o.SuprimirDecimais = true; }},
      {"decimal padded to the widened minimum", tdcDecimal2, 5, 15, 1, 1.5, "<v>001.50</v>", {}},
      {"optional decimal 0", tdcDecimal2, 1, 15, 0, 0.0, "", {}},
      {"required decimal 0", tdcDecimal2, 1, 15, 1, 0.0, "<v>0.00</v>", {}},
      {"decimal from money", tdcDecimal4, 1, 15, 1, Currency::FromRaw(12345), "<v>1.2345</v>", {}},
      {"decimal from text", tdcDecimal3, 1, 15, 1, "2.5", "<v>2.500</v>", {}},
      {"null decimal", tdcDecimal3, 1, 15, 1, Variant::Null(), "<v>0.00</v>", {}},
      {"decimal that does not convert", tdcDecimal3, 1, 15, 1, "abc", "<v>0.00</v>", {}},
      {"too many places",
       tdcDecimal2,
       1,
       15,
       1,
       1.234,
       "<v>1.23</v>",
       {alerta("Numero máximo de casas decimais permitidas 2")}},
      {"too many places, comma",
       tdcDecimal2,
       1,
       15,
       1,
       1.239,
       "<v>1,24</v>",
       {alerta("Numero máximo de casas decimais permitidas 2")},
       [](TGeradorOpcoes &o) { o.DecimalChar = ','; }},
      {"binary noise is no extra place", tdcDecimal1, 1, 15, 1, 0.1 + 0.2, "<v>0.3</v>", {}},
      {"places of a tiny value",
       tdcDecimal2,
       1,
       15,
       1,
       0.00001,
       "<v>0.00</v>",
       {alerta("Numero máximo de casas decimais permitidas 2")}},
      {"not a finite number",
       tdcDecimal2,
       1,
       15,
       1,
       std::numeric_limits<double>::infinity(),
       "<v>0.00</v>",
       {}},
      {"ten places", tdcDecimal10, 1, 15, 1, 0.1234567891, "<v>0.1234567891</v>", {}},
      {"many extra places",
       tdcDecimal1,
       1,
       20,
       1,
       1.23456789012345,
       "<v>1.2</v>",
       {alerta("Numero máximo de casas decimais permitidas 1")}},
      {"date", tdcData, 10, 10, 1, instante, "<v>2024-05-06</v>", {}},
      {"optional zero date", tdcData, 10, 10, 0, TDateTime(), "", {}},
      {"required zero date",
       tdcData,
       10,
       10,
       1,
       TDateTime(),
       "<v/>",
       {alerta("Nenhum valor informado")}},
      {"date and time", tdcDataHora, 0, 19, 1, instante, "<v>2024-05-06T07:08:09</v>", {}},
      {"time on the zero date is no date", tdcDataHora, 0, 19, 0, TDateTime(0.5), "", {}},
      {"time", tdcHora, 0, 8, 1, instante, "<v>07:08:09</v>", {}},
      {"midnight is no time", tdcHora, 0, 8, 0, EncodeDate(2024, 5, 6), "", {}},
      {"compact date", tdcDataCompacta, 0, 8, 1, instante, "<v>20240506</v>", {}},
      {"compact time", tdcHoraCompacta, 0, 6, 1, instante, "<v>070809</v>", {}},
      {"Brazilian date", tdcDataBR, 0, 10, 1, instante, "<v>06/05/2024</v>", {}},
      {"compact date and time",
       tdcDataHoraCompacta,
       0,
       14,
       1,
       instante,
       "<v>20240506070809</v>",
       {}},
      {"date from text", tdcData, 0, 10, 1, "06/05/2024", "<v>2024-05-06</v>", {}},
      {"digits", tdcNumerico, 1, 9, 1, "0123", "<v>0123</v>", {}},
      {"digits with a letter",
       tdcNumerico,
       1,
       9,
       1,
       "12A",
       "<v>12A</v>",
       {alerta("Conteúdo inválido")}},
      {"empty optional digits still alert",
       tdcNumerico,
       0,
       9,
       0,
       "",
       "",
       {alerta("Conteúdo inválido")}},
      {"receipt number too short",
       tdcNumerico,
       15,
       15,
       1,
       123,
       "<v>123</v>",
       {alerta("Tamanho menor que o mínimo permitido [123]")}},
      {"zeros on the left", tdcZerosAEsquerda, 5, 5, 1, " 12 ", "<v>00012</v>", {}},
      {"zeros on the left, empty", tdcZerosAEsquerda, 5, 5, 0, " ", "", {}},
      {"true", tdcBooleano, 0, 5, 0, true, "<v>true</v>", {}},
      {"false from text", tdcBooleano, 0, 5, 0, "FALSE", "<v>false</v>", {}},
      {"code 20", TTipoDeCampo(20), 5, 9, 0, "x", "<v></v>", {}},
      {"code 23", TTipoDeCampo(23), 5, 9, 1, "x", "<v></v>", {}},
      {"code 25 is read-only", tdcDataBRCompacta, 5, 9, 0, "x", "<v></v>", {}},
      {"codes above 25", TTipoDeCampo(200), 5, 9, 0, "x", "<v></v>", {}},
      {"negative occurrences skip everything", tdcData, 5, 9, -1, "not a date", "", {}},
  };
  // A new generator for each row keeps the XML, alerts and options of one case out of the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TGerador gerador;
    // An empty std::function tests as false, and calling it would throw std::bad_function_call.
    if (c.opcoes)
      c.opcoes(gerador.Opcoes);
    // The blanks around the ID, tag and description are deliberate: the expected XML and alerts
    // hold the trimmed forms.
    gerador.GravarCampo(c.tipo, " X01 ", " v ", c.min, c.max, c.ocorrencias, c.valor, " Valor ");
    EXPECT_EQ(gerador.ArquivoFormatoXML, c.xml);
    EXPECT_EQ(Alertas(gerador), c.alertas);
    // Rows that write nothing leave an empty string, which is not a well-formed document, so the
    // check applies only where an element was written.
    if (!c.xml.empty()) {
      EXPECT_TRUE(XmlBemFormado(gerador.ArquivoFormatoXML));
    }
  }
}

// Dates, times and Booleans have no fallback value. An integer that does not parse becomes 0 and a
// decimal becomes 0.00, but here the conversion error reaches the caller.
TEST(GravarCampo, ValueThatIsNoDateOrBooleanRaisesAndLeavesNoTrace) {
  struct Case {
    const char *name;
    TTipoDeCampo tipo;
    Variant valor;
  };
  // Null raises for a time and a Boolean, although null text counts as empty and a null decimal as
  // zero. "2024-13-45" has the shape of a date but a month of 13.
  const Case cases[] = {
      {"date", tdcData, "not a date"},
      {"date and time", tdcDataHora, "2024-13-45"},
      {"time", tdcHora, Variant::Null()},
      {"Boolean", tdcBooleano, "talvez"},
      {"null Boolean", tdcBooleano, Variant::Null()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TGerador gerador;
    // The conversion has to come before anything is appended or recorded. Otherwise the failed
    // call would leave half an element or a stray alert behind, which the two checks below would
    // catch.
    EXPECT_THROW(gerador.GravarCampo(c.tipo, "X01", "v", 1, 10, 1, c.valor),
                 vekt::runtime::EVariantTypeCastError);
    EXPECT_EQ(gerador.ArquivoFormatoXML, "");
    EXPECT_EQ(gerador.ListaDeAlertas.Count(), 0);
  }
}

// Runs each decimal kind twice, once with a value that just fits its places and once with a value
// that has one place too many.
TEST(GravarCampo, EachDecimalKindWritesItsOwnPlaces) {
  ProgramSeparators separators;
  struct Case {
    TTipoDeCampo tipo;
    const char *places; // the alert's number
    // The exact values are 1 plus a power of two, such as 1.125 = 1 + 1/8, so a double holds them
    // without error and no binary noise can look like an extra place. The overflowing values put a
    // single 1 one place beyond the limit: 1.0001 has four places, so tdcDecimal3 rounds it to
    // 1.000 and alerts.
    double exact, overflowing;
    const char *exactText, *overflowingText;
  };
  const Case cases[] = {
      {tdcDecimal1, "1", 1.5, 1.01, "1.5", "1.0"},
      {tdcDecimal2, "2", 1.25, 1.001, "1.25", "1.00"},
      {tdcDecimal3, "3", 1.125, 1.0001, "1.125", "1.000"},
      {tdcDecimal4, "4", 1.0625, 1.00001, "1.0625", "1.0000"},
      {tdcDecimal5, "5", 1.03125, 1.000001, "1.03125", "1.00000"},
      {tdcDecimal6, "6", 1.015625, 1.0000001, "1.015625", "1.000000"},
      {tdcDecimal7, "7", 1.0078125, 1.00000001, "1.0078125", "1.0000000"},
      {tdcDecimal8, "8", 1.00390625, 1.000000001, "1.00390625", "1.00000000"},
      {tdcDecimal10, "10", 1.0009765625, 1.00000000001, "1.0009765625", "1.0000000000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.places);
    // Both fields go to the same generator, so the final comparison also proves that the second
    // call added exactly one alert and that the first added none.
    TGerador gerador;
    gerador.GravarCampo(c.tipo, "X01", "v", 1, 15, 1, c.exact, "Valor");
    EXPECT_EQ(Alertas(gerador), std::vector<std::string>{});
    // The longest result, 1.0000000000, has 12 characters and stays within the max of 15, so the
    // only possible objection is the number of places.
    gerador.GravarCampo(c.tipo, "X01", "w", 1, 15, 1, c.overflowing, "Valor");
    EXPECT_EQ(gerador.ArquivoFormatoXML,
              std::string("<v>") + c.exactText + "</v><w>" + c.overflowingText + "</w>");
    EXPECT_EQ(Alertas(gerador),
              std::vector<std::string>{"TAG: ID:X01/w(Valor) - Numero máximo de casas decimais "
                                       "permitidas " +
                                       std::string(c.places) + "."});
  }
}

TEST(GravarCampo, UnfilteredTextAttributesAndPrefix) {
  TGerador gerador;
  // The prefix goes on the opening tag, the closing tag and the short empty form alike.
  gerador.Prefixo = "ns:";
  // The false argument turns the text filter off, so an entity that is already escaped passes
  // unchanged. With the filter on, its ampersand would be escaped again.
  gerador.GravarCampo(tdcTexto, "A1", "a", 0, 10, 1, "x&amp;y", "", false);
  // The attribute text is trimmed and set off from the tag name by a single blank, whatever blanks
  // the caller supplies.
  gerador.GravarCampo(tdcTexto, "A2", "b", 0, 10, 1, "1", "", true, " id=\"b1\" ");
  gerador.GravarCampo(tdcTexto, "A3", "c", 0, 10, 1, "", "", true, "id='c1'");
  // Raw text keeps its leading blank and loses the trailing one, while tdcTexto in the next call
  // loses both. Neither collapses the inner blanks, because the filter is off.
  gerador.GravarCampo(tdcTextoBruto, "A4", "d", 0, 10, 1, " a  b ", "", false);
  gerador.GravarCampo(tdcTexto, "A5", "e", 0, 10, 1, " a  b ", "", false);
  EXPECT_EQ(gerador.ArquivoFormatoXML, "<ns:a>x&amp;y</ns:a><ns:b id=\"b1\">1</ns:b><ns:c id='c1'/>"
                                       "<ns:d> a  b </ns:d><ns:e>a  b</ns:e>");
  // The output is several sibling elements with an undeclared prefix, so it needs one root element
  // that declares ns before it can be parsed.
  EXPECT_TRUE(XmlBemFormado("<r xmlns:ns=\"urn:x\">" + gerador.ArquivoFormatoXML + "</r>"));
}

TEST(GravarCampo, LineBreaksInTextBecomeTheConfiguredBreak) {
  TGerador gerador;
  // A CR LF pair counts as one break and gives one semicolon, not two; a lone LF gives one as
  // well.
  gerador.Opcoes.QuebraLinha = ";";
  gerador.GravarCampo(tdcTexto, "Z01", "infCpl", 1, 200, 1, "linha 1\r\nlinha 2\nlinha 3");
  // Options are read at each call, so this changes only the next field. An empty replacement
  // removes the break and joins the lines: "a\r\nb" becomes "ab".
  gerador.Opcoes.QuebraLinha = "";
  gerador.GravarCampo(tdcTexto, "Z01", "obs", 1, 200, 1, "a\r\nb");
  EXPECT_EQ(gerador.ArquivoFormatoXML, "<infCpl>linha 1;linha 2;linha 3</infCpl><obs>ab</obs>");
  EXPECT_TRUE(XmlBemFormado("<r>" + gerador.ArquivoFormatoXML + "</r>"));
}

TEST(PrepararTextoXML, FiltersInItsOrder) {
  struct Case {
    const char *name, *texto;
    // Three independent switches: collapse and trim blanks, strip accents, and replace line breaks
    // with quebraLinha.
    bool espacos, acentos, quebras;
    const char *quebraLinha, *expected;
  };
  // The input is taken as plain text, so "&amp;" becomes "&amp;amp;" and existing entities are not
  // recognised. The ampersand has to be escaped before the other characters, or the & of a new
  // "&lt;" would be escaped as well. Collapsing blanks does not touch line breaks, as the row that
  // keeps them shows.
  const Case cases[] = {
      {"everything", "  São   Paulo & <Cia>\r\n'x'  ", true, true, true, "|",
       "Sao Paulo &amp; &lt;Cia&gt;|&#39;x&#39;"},
      {"accents kept", "Ação", true, false, true, "", "Ação"},
      {"blanks kept", "a    b", false, true, true, "", "a    b"},
      {"breaks kept", "a\r\nb", true, true, false, "", "a\r\nb"},
      {"escaping happens once", "&amp;", true, true, true, "", "&amp;amp;"},
      {"blank", "   ", true, true, true, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PrepararTextoXML(c.texto, c.espacos, c.acentos, c.quebras, c.quebraLinha),
              c.expected);
  }
}

TEST(RegistrarAlerta, FillsTheTemplateAndSkipsBlankMessages) {
  TGerador gerador;
  gerador.GravarGrupo("consReci xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"",
                      "BP01");
  // This close does not take the group off the path, because it was opened with attributes and the
  // path holds its whole text. The next group is therefore added after it, and the alert below
  // lists both.
  gerador.GravarGrupo("/consReci");
  gerador.GravarGrupo("consReci", "BP01");
  gerador.GravarCampo(tdcNumerico, "BP04", "nRec", 15, 15, 1, "123", "Numero do recibo");
  // A message of blanks only is dropped, so the list ends with two alerts, not three.
  gerador.RegistrarAlerta("X", "t", "d", "   ");
  // The template is read when an alert is recorded, so the earlier alert keeps its old form. Each
  // occurrence of a placeholder is filled, as the repeated %TAG% shows, and the path is absent
  // because this template has no place for it.
  gerador.Opcoes.FormatoAlerta = "%MSG% em %TAG% (%ID%, %DESCRICAO%) %TAG%";
  gerador.RegistrarAlerta("X9", "tag", "  descrição  ", "falha");
  EXPECT_EQ(Alertas(gerador),
            (std::vector<std::string>{
                "TAG:<consReci xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
                "<consReci> ID:BP04/nRec(Numero do recibo) - Tamanho menor que o mínimo "
                "permitido [123].",
                "falha em tag (X9, descrição) tag"}));
}

TEST(GravarGrupo, KeepsThePathOfOpenGroups) {
  struct Case {
    const char *name;
    std::vector<std::string> tags;
    const char *path;
    // Names between bars that must not enter the path. The bars delimit whole names, and
    // attributes do not prevent a match: "Signature xmlns=..." is matched by "|Signature|".
    const char *foraDoNivel = "";
  };
  // Closing a group cuts the path from its opening tag to the end, so groups still open inside it
  // go too: closing det also removes prod. An ordinary group is found only if it was opened
  // without attributes, but det is found with them. If nothing matches, the path stays as it is.
  const Case cases[] = {
      {"closing det drops what it holds",
       {"NFe", "infNFe", "det nItem=\"1\"", "prod", "/det"},
       "<NFe><infNFe>"},
      {"closing prod", {"NFe", "infNFe", "det", "prod", "/prod"}, "<NFe><infNFe><det>"},
      {"closing detPag cuts at the first det", {"pag", "detPag", "card", "/detPag"}, "<pag>"},
      {"closing det with no det open", {"NFe", "/det"}, "<NFe>"},
      {"a group opened with attributes stays", {"a", "b x=\"1\"", "/b"}, "<a><b x=\"1\">"},
      {"closing an absent group", {"a", "/b"}, "<a>"},
      {"groups outside the path", {"a", "Signature xmlns=\"s\"", "b"}, "<a><b>", "|Signature|"},
      {"empty group element", {"a", "b/"}, "<a><b/>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TGerador gerador;
    // Must be set before the first group, since the path is updated at each GravarGrupo call.
    gerador.TagsForaDoNivel = c.foraDoNivel;
    for (const std::string &tag : c.tags)
      gerador.GravarGrupo(tag);
    EXPECT_EQ(gerador.TagNivel, c.path);
  }
}

TEST(GravarGrupo, IndentsTagsAndFields) {
  TGerador gerador;
  gerador.Opcoes.IdentarXML = true;
  // The false argument writes the tag without moving the level. The XML declaration has no closing
  // tag, so moving the level would indent the whole document by one step.
  gerador.GravarGrupo("?xml version=\"1.0\" encoding=\"UTF-8\"?", "", false);
  gerador.GravarGrupo("a", "A01");
  gerador.GravarGrupo("b", "B01");
  gerador.GravarCampo(tdcTexto, "B02", "c", 0, 5, 1, "x");
  gerador.GravarCampo(tdcTexto, "B03", "d", 0, 5, 1, "", "", true, "k=\"1\"");
  gerador.GravarGrupo("e/", "B04", false);
  gerador.GravarGrupo("f/", "B05"); // an empty group that moves the level has no closing tag
  gerador.GravarCampo(tdcTexto, "B06", "g", 0, 5, 1, "y");
  gerador.GravarGrupo("/b");
  gerador.GravarGrupo("/a");
  // A closing tag first lowers the level and is then written at it. Groups a, b and f/ raise the
  // level from 0 to 3, so g gets 9 blanks; closing b lowers it to 2 and gives 6 blanks, and
  // closing a lowers it to 1 and gives 3.
  const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                               "<a>\r\n"
                               "   <b>\r\n"
                               "      <c>x</c>\r\n"
                               "      <d k=\"1\"/>\r\n"
                               "      <e/>\r\n"
                               "      <f/>\r\n"
                               "         <g>y</g>\r\n"
                               "      </b>\r\n"
                               "   </a>\r\n";
  EXPECT_EQ(gerador.ArquivoFormatoXML, expected);
  // The level left over from f/, which was raised once and never lowered.
  EXPECT_EQ(gerador.Opcoes.IdentacaoAtual, 1);
  EXPECT_TRUE(XmlBemFormado(gerador.ArquivoFormatoXML));
}

TEST(GravarGrupo, ListedTagsGoOneLevelLowerForGood) {
  TGerador gerador;
  gerador.Opcoes.IdentarXML = true;
  gerador.Opcoes.TamanhoIdentacao = 1;
  // The entry for the opening tag includes the attribute's name and the one for the closing tag
  // its slash, so each is matched separately.
  gerador.TagsSemIdentacao = "|Reference URI|/Reference|";
  gerador.GravarGrupo("Signature");
  gerador.GravarGrupo("SignedInfo");
  gerador.GravarGrupo("Reference URI=\"#x\"");
  gerador.GravarCampo(tdcTexto, "XS17", "DigestValue", 0, 999, 1, "abc");
  gerador.GravarGrupo("/Reference");
  gerador.GravarGrupo("/SignedInfo");
  gerador.GravarGrupo("/Signature");
  // A listed tag lowers the level by one before it is written, and the level is not restored.
  // Reference goes from 2 to 1, is written with 1 blank, and raises the level to 2 for
  // DigestValue. Its closing tag lowers the level twice, to 0, and the two remaining closes take
  // it to -1 and -2. A negative level is written without blanks.
  EXPECT_EQ(gerador.ArquivoFormatoXML, "<Signature>\r\n"
                                       " <SignedInfo>\r\n"
                                       " <Reference URI=\"#x\">\r\n"
                                       "  <DigestValue>abc</DigestValue>\r\n"
                                       "</Reference>\r\n"
                                       "</SignedInfo>\r\n"
                                       "</Signature>\r\n");
  EXPECT_EQ(gerador.Opcoes.IdentacaoAtual, -2);
  EXPECT_TRUE(XmlBemFormado(gerador.ArquivoFormatoXML));
}

TEST(SomenteValidar, RecordsTheSameAlertsAndWritesNothing) {
  ProgramSeparators separators;
  // One shared script for both generators, so any difference in the results can come only from
  // SomenteValidar.
  const auto escrever = [](TGerador &gerador) {
    gerador.LayoutArquivoTXT.Add("<B>|NNF\xA8");
    gerador.GravarGrupo("ide", "B");
    // Ten digits against a max of 9. The number still fits in 32 bits, so it is not turned into 0
    // and the size alert is the one that appears.
    gerador.GravarCampo(tdcInteiro, "B08", "nNF", 1, 9, 1, 1234567890, "Numero");
    gerador.GravarCampo(tdcTexto, "B09", "natOp", 1, 60, 1, "", "Natureza");
    gerador.GravarCampo(tdcDecimal2, "B10", "vNF", 1, 15, 1, 1.234, "Valor");
    gerador.GravarGrupo("/ide");
  };
  TGerador normal;
  escrever(normal);
  TGerador validando;
  validando.Opcoes.SomenteValidar = true;
  // Existing text shows that validation neither appends to the XML nor clears it; an empty start
  // could not reveal a clear.
  validando.ArquivoFormatoXML = "antes";
  escrever(validando);
  // One alert per field: nNF is too long, natOp is required but empty, and vNF has three places
  // where two are allowed.
  EXPECT_EQ(normal.ListaDeAlertas.Count(), 3);
  EXPECT_EQ(Alertas(validando), Alertas(normal));
  EXPECT_EQ(validando.ArquivoFormatoXML, "antes");
  EXPECT_EQ(validando.ArquivoFormatoTXT, "");
  EXPECT_TRUE(XmlBemFormado(normal.ArquivoFormatoXML));
  // Proves that the layout line does produce TXT in normal mode, without which the empty TXT of
  // the validating run would mean nothing.
  EXPECT_NE(normal.ArquivoFormatoTXT, "");
}

// The group's ID selects the layout line, and names in that line ending in \xA8 are replaced by
// values. IDs and names match without regard to letter case: "a" selects <A> and nNF fills NNF.
TEST(LayoutTXT, FillsTheTemplateOfEachGroup) {
  TGerador gerador;
  gerador.LayoutArquivoTXT.Add("<A>|VERSAO\xA8|ID\xA8");
  gerador.LayoutArquivoTXT.Add("<B>|NNF\xA8|SERIE\xA8");
  gerador.LayoutArquivoTXT.Add("<C>|X\xA8");
  // The versao attribute fills VERSAO with 4.00, while the Id attribute leaves its placeholder as
  // it stands in the expected line.
  gerador.GravarGrupo("infNFe versao=\"4.00\" Id=\"NFe1\"", "a");
  gerador.GravarGrupo("ide", "b");
  gerador.GravarCampo(tdcInteiro, "B08", "nNF", 1, 9, 1, 10);
  gerador.GravarCampo(tdcInteiro, "B07", "serie", 1, 3, 1, 1);
  gerador.GravarCampo(tdcTexto, "B09", "x", 0, 3, 0, ""); // not in this group's line
  EXPECT_EQ(gerador.IDNivel, "B");
  // Each opened group adds one line ending in CR LF, in the order of opening. The <C> template
  // adds nothing, because no group with that ID was opened.
  EXPECT_EQ(gerador.ArquivoFormatoTXT, "<A>|4.00|ID\xA8\r\n<B>|10|1\r\n");
}

TEST(GravarTexto, AppendsAsGiven) {
  TGerador gerador;
  gerador.GravarGrupo("nfeProc versao=\"4.00\"");
  // The markup is neither escaped nor filtered, so a finished XML fragment can be embedded in the
  // open group. The caller has to supply well-formed text.
  gerador.GravarTexto("<NFe><x>&amp;</x></NFe>");
  gerador.GravarGrupo("/nfeProc");
  EXPECT_EQ(gerador.ArquivoFormatoXML,
            "<nfeProc versao=\"4.00\"><NFe><x>&amp;</x></NFe></nfeProc>");
  EXPECT_TRUE(XmlBemFormado(gerador.ArquivoFormatoXML));
}

// Runs a whole document through declaration, group, fields and close, with indentation and the
// text filter both at work.
TEST(TGerador, WritesAReceiptQueryThatParses) {
  TGerador gerador;
  gerador.Opcoes.IdentarXML = true;
  gerador.GravarGrupo("?xml version=\"1.0\" encoding=\"UTF-8\"?", "", false);
  gerador.GravarGrupo("consReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"",
                      "BP01");
  gerador.GravarCampo(tdcInteiro, "BP03", "tpAmb", 1, 1, 1, 2, "Identificação do Ambiente");
  // Passed as text because 15 digits exceed 32 bits; tdcNumerico checks the digits and the length
  // of exactly 15 without converting to a number.
  gerador.GravarCampo(tdcNumerico, "BP04", "nRec", 15, 15, 1, "351000000012345",
                      "Numero do recibo");
  gerador.GravarCampo(tdcTexto, "BP05", "xObs", 0, 60, 1, "Peças & Cia <teste>", "Observação");
  gerador.GravarGrupo("/consReciNFe");
  EXPECT_EQ(gerador.ListaDeAlertas.Count(), 0);
  // The one group raises the level to 1 and its close returns it to 0, so the closing tag lines up
  // with the opening one. The accents in xObs are stripped and its markup characters escaped.
  EXPECT_EQ(gerador.ArquivoFormatoXML,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<consReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">\r\n"
            "   <tpAmb>2</tpAmb>\r\n"
            "   <nRec>351000000012345</nRec>\r\n"
            "   <xObs>Pecas &amp; Cia &lt;teste&gt;</xObs>\r\n"
            "</consReciNFe>\r\n");
  EXPECT_TRUE(XmlBemFormado(gerador.ArquivoFormatoXML));
}
