/*
 * Checks how the writer turns typed values into elements and which alerts it records on the way.
 * Each value passes through AddNode with a type code, size limits and an occurrence flag: it is
 * formatted, checked and either returned as a detached node or left out. Size and content problems
 * do not stop the writing; they go to a list that grows with each call, so most cases start with a
 * fresh writer. The tax-number and signature builders return nodes in the same way, and text
 * normalisation is also tested alone because its steps depend on their order.
 */
#include <gtest/gtest.h>

#include "fiscal/model/xml_writer.h"

#include "fiscal/model/dfe_texts.h"
#include "fiscal/model/signature.h"
#include "fiscal/model/xml_signature.h"
#include "platform/runtime/format_settings.h"

#include <string>
#include <vector>

namespace {
namespace VEKT_UNITY_ID {
using namespace vekt::fiscal::model;
using vekt::runtime::Currency;
using vekt::runtime::EncodeDateTime;
using vekt::runtime::TDateTime;
using vekt::runtime::Variant;

namespace {
// The base class leaves GerarXml to its subclasses; the tests call the building methods directly,
// so a stub is enough.
class Writer : public TVektXmlWriter {
public:
  Writer() : TVektXmlWriter(nullptr) {}
  bool GerarXml() override { return true; }
};

// An alert line of the default template.
std::string Line(const std::string &id, const std::string &tag, const std::string &descricao,
                 const std::string &mensagem) {
  // %TAGNIVEL% stays in the expected line because AddAlert does not fill it in; the other
  // placeholders are replaced. The closing full stop belongs to the template and not to the
  // message.
  return "TAG:%TAGNIVEL% ID:" + id + "/" + tag + "(" + descricao + ") - " + mensagem + ".";
}

std::vector<std::string> Alerts(const TVektXmlWriter &writer) {
  std::vector<std::string> lines;
  for (int i = 0; i < writer.ListaDeAlertas().Count(); ++i)
    lines.push_back(writer.ListaDeAlertas()[i]);
  return lines;
}

// The element as written (UTF-8), or "none".
std::string Xml(const std::unique_ptr<TVektXmlNode> &node) {
  // A null pointer means that the writer chose to leave the element out, which is different from
  // an empty element such as "<x/>".
  return node ? node->OuterXml() : "none";
}
} // namespace

TEST(AddNode, FormatsByFieldType) {
  // Day, month, hour, minute and second all differ, so a format that swaps two of them cannot pass
  // by chance.
  const TDateTime when = EncodeDateTime(2024, 3, 5, 7, 8, 9, 0);
  struct Case {
    const char *name;
    uint8_t tipo;
    int16_t min, max, ocorrencia;
    Variant valor;
    std::string xml;
  };
  // With occurrence 0 an empty or zero value gives no element, and a time is judged by its time
  // part only, so midnight of a real date is left out. Integers are padded with zeros up to Min:
  // 123 with Min 8 becomes 00000123. Text that is no integer, or a tcInt value above 2147483647,
  // is written as 0. Codes 6, 19 and 30 give an empty element whatever the value, even when
  // optional.
  const Case cases[] = {
      {"cNF padded to Min", tcInt, 8, 8, 1, int64_t{123}, "<x>00000123</x>"},
      {"integer from text", tcInt, 1, 9, 1, std::string(" 42 "), "<x>42</x>"},
      {"not an integer gives 0", tcInt, 1, 9, 1, std::string("4.2"), "<x>0</x>"},
      {"beyond 32 bits gives 0", tcInt, 1, 12, 1, int64_t{5000000000}, "<x>0</x>"},
      {"64-bit", tcInt64, 1, 12, 1, int64_t{5000000000}, "<x>5000000000</x>"},
      {"optional integer zero", tcInt, 1, 9, 0, int64_t{0}, "none"},
      {"text trimmed", tcStr, 1, 60, 1, std::string("  Loja  "), "<x>Loja</x>"},
      {"text normalised", tcStr, 1, 60, 1, std::string("Ação  e\r\nfim\tok"),
       "<x>Acao e;fim ok</x>"},
      {"optional empty text", tcStr, 1, 60, 0, std::string(""), "none"},
      {"date", tcDat, 10, 10, 1, when, "<x>2024-03-05</x>"},
      {"date and time", tcDatHor, 19, 19, 1, when, "<x>2024-03-05T07:08:09</x>"},
      {"time", tcHor, 8, 8, 1, when, "<x>07:08:09</x>"},
      {"date digits", tcDatCFe, 8, 8, 1, when, "<x>20240305</x>"},
      {"time digits", tcHorCFe, 6, 6, 1, when, "<x>070809</x>"},
      {"Brazilian date", tcDatVcto, 10, 10, 1, when, "<x>05/03/2024</x>"},
      {"optional zero date", tcDat, 10, 10, 0, TDateTime(), "none"},
      {"optional midnight time", tcHor, 8, 8, 0, EncodeDateTime(2024, 3, 5, 0, 0, 0, 0), "none"},
      {"digits", tcEsp, 1, 14, 1, std::string("0123"), "<x>0123</x>"},
      {"boolean", tcBoolStr, 4, 5, 1, true, "<x>true</x>"},
      {"boolean from text", tcBoolStr, 4, 5, 1, std::string("FALSE"), "<x>false</x>"},
      {"digit text padded", tcNumStr, 4, 4, 1, std::string("12"), "<x>0012</x>"},
      {"code 6: no content", tcDe1, 0, 10, 1, 1.5, "<x/>"},
      {"code 19: no content", tcDatHorCFe, 0, 10, 0, when, "<x/>"},
      {"code 30: no content", 30, 0, 10, 1, std::string("a"), "<x/>"},
      {"negative occurrence", tcStr, 1, 60, -1, std::string("a"), "none"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new writer per case, since alerts accumulate in the writer and would otherwise carry over
    // into the next comparison.
    Writer writer;
    EXPECT_EQ(Xml(writer.AddNode(c.tipo, "B03", "x", c.min, c.max, c.ocorrencia, c.valor)), c.xml);
    // None of these cases may record an alert, not even those in which the value was replaced by
    // 0.
    EXPECT_EQ(Alerts(writer), std::vector<std::string>());
  }
}

TEST(AddNode, RoundsDecimalsHalfAwayFromZeroAndAlertsExtraPlaces) {
  const std::string extra2 = Line("W03", "vBC", "", "Numero máximo de casas decimais permitidas 2");
  struct Case {
    const char *name;
    uint8_t tipo;
    int16_t ocorrencia;
    Variant valor;
    std::string xml;
    std::vector<std::string> alerts;
  };
  // The nearest double to 2.675 lies slightly below it, so rounding the binary value would give
  // 2.67; the expected 2.68 requires rounding on the decimal digits. The sum 0.1 + 0.2 must count
  // as one place despite its binary tail. Money is taken from its scaled integer, 26750 meaning
  // 2.6750. The alert depends on surplus non-zero places, so 2.6700 raises none.
  const Case cases[] = {
      {"optional zero", tcDe2, 0, 0.0, "none", {}},
      {"required zero", tcDe2, 1, 0.0, "<vBC>0.00</vBC>", {}},
      {"double 2.675", tcDe2, 1, 2.675, "<vBC>2.68</vBC>", {extra2}},
      {"double 1.005", tcDe2, 1, 1.005, "<vBC>1.01</vBC>", {extra2}},
      {"negative", tcDe2, 1, -2.675, "<vBC>-2.68</vBC>", {extra2}},
      {"money 2.6750 from its integer",
       tcDe2,
       1,
       Currency::FromRaw(26750),
       "<vBC>2.68</vBC>",
       {extra2}},
      {"money 2.6700", tcDe2, 1, Currency::FromRaw(26700), "<vBC>2.67</vBC>", {}},
      {"0.1 + 0.2 has one place", tcDe2, 1, 0.1 + 0.2, "<vBC>0.30</vBC>", {}},
      {"integer", tcDe3, 1, int64_t{5}, "<vBC>5.000</vBC>", {}},
      {"text",
       tcDe4,
       1,
       std::string("3.14159"),
       "<vBC>3.1416</vBC>",
       {Line("W03", "vBC", "", "Numero máximo de casas decimais permitidas 4")}},
      {"unreadable text is zero", tcDe2, 1, std::string("abc"), "<vBC>0.00</vBC>", {}},
      {"ten places", tcDe10, 1, 0.1234567891, "<vBC>0.1234567891</vBC>", {}},
      {"eight places",
       tcDe8,
       1,
       1e-9,
       "<vBC>0.00000000</vBC>",
       {Line("W03", "vBC", "", "Numero máximo de casas decimais permitidas 8")}},
      {"large", tcDe2, 1, 1234567890123.45, "<vBC>1234567890123.45</vBC>", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Writer writer;
    // The longest value, 1234567890123.45, has 16 characters and fits the limit, so the only
    // alerts left to expect are those about decimal places.
    EXPECT_EQ(Xml(writer.AddNode(c.tipo, "W03", "vBC", 1, 16, c.ocorrencia, c.valor)), c.xml);
    EXPECT_EQ(Alerts(writer), c.alerts);
  }
}

TEST(AddNode, DecimalOptions) {
  Writer writer;
  writer.Opcoes().SuprimirDecimais = true;
  // The option removes the decimals only if they are all zero: 5.0 is written as 5, while 5.5
  // keeps both places and becomes 5.50.
  EXPECT_EQ(Xml(writer.AddNode(tcDe2, "W03", "vBC", 1, 15, 1, 5.0)), "<vBC>5</vBC>");
  EXPECT_EQ(Xml(writer.AddNode(tcDe2, "W03", "vBC", 1, 15, 1, 5.5)), "<vBC>5.50</vBC>");
  writer.Opcoes().SuprimirDecimais = false;
  writer.Opcoes().DecimalChar = ',';
  EXPECT_EQ(Xml(writer.AddNode(tcDe2, "W03", "vBC", 1, 15, 1, 5.5)), "<vBC>5,50</vBC>");
  // Min and Max grow by the separator: 15 digits plus the point fit in 15 + 1.
  EXPECT_EQ(Xml(writer.AddNode(tcDe2, "W03", "vBC", 4, 4, 1, 1.5)), "<vBC>01,50</vBC>");
  // The limits of 4 count as 5 once the separator is added. That is why 1,50 was padded to 01,50,
  // and why those 5 characters are not reported as too long.
  EXPECT_EQ(Alerts(writer), std::vector<std::string>());
}

TEST(AddNode, RecordsPresenceAndSizeAlerts) {
  // The separator is a shared setting and appears in the alert text, as in [123.4]. The scope
  // keeps the change from reaching other tests.
  vekt::runtime::FormatSettingsScope settings;
  vekt::runtime::FormatSettings().DecimalSeparator = '.';
  struct Case {
    const char *name;
    uint8_t tipo;
    int16_t min, max, ocorrencia;
    Variant valor;
    std::string xml;
    std::vector<std::string> alerts;
  };
  // Max is checked on the text before inner blanks are collapsed: "A  B" has 4 characters and is
  // reported, though "A B" is written. For decimals the formatted length counts: 123.40 has 6
  // characters against 4 + 1, but the alert quotes the value as 123.4. A single character is never
  // reported as too short. An empty required digit field gets two alerts, content first and
  // presence second.
  const Case cases[] = {
      {"required empty with Min 2",
       tcStr,
       2,
       60,
       1,
       std::string(""),
       "<xFant/>",
       {Line("C04", "xFant", "Nome fantasia", "Nenhum valor informado")}},
      {"required empty with Min 0", tcStr, 0, 60, 1, std::string(""), "<xFant/>", {}},
      {"one character never too short", tcStr, 2, 60, 1, std::string("A"), "<xFant>A</xFant>", {}},
      {"two characters under Min 3",
       tcStr,
       3,
       60,
       1,
       std::string("AB"),
       "<xFant>AB</xFant>",
       {Line("C04", "xFant", "Nome fantasia", "Tamanho menor que o mínimo permitido [AB]")}},
      {"too long",
       tcStr,
       1,
       3,
       1,
       std::string("ABCD"),
       "<xFant>ABCD</xFant>",
       {Line("C04", "xFant", "Nome fantasia", "Tamanho maior que o máximo permitido [ABCD]")}},
      {"too long counts before normalising",
       tcStr,
       1,
       3,
       1,
       std::string("A  B"),
       "<xFant>A B</xFant>",
       {Line("C04", "xFant", "Nome fantasia", "Tamanho maior que o máximo permitido [A  B]")}},
      {"decimal too long",
       tcDe2,
       1,
       4,
       1,
       123.4,
       "<xFant>123.40</xFant>",
       {Line("C04", "xFant", "Nome fantasia", "Tamanho maior que o máximo permitido [123.4]")}},
      {"required zero date",
       tcDat,
       10,
       10,
       1,
       TDateTime(),
       "<xFant/>",
       {Line("C04", "xFant", "Nome fantasia", "Nenhum valor informado")}},
      {"not digits",
       tcEsp,
       1,
       14,
       1,
       std::string("12a"),
       "<xFant>12a</xFant>",
       {Line("C04", "xFant", "Nome fantasia", "Conteúdo inválido")}},
      {"optional empty digits", tcEsp, 1, 14, 0, std::string(""), "none", {}},
      {"required empty digits",
       tcEsp,
       1,
       14,
       1,
       std::string(""),
       "<xFant/>",
       {Line("C04", "xFant", "Nome fantasia", "Conteúdo inválido"),
        Line("C04", "xFant", "Nome fantasia", "Nenhum valor informado")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Writer writer;
    // The identifier and the tag are passed with stray blanks on purpose: both the element name
    // and the alert must come out trimmed.
    EXPECT_EQ(Xml(writer.AddNode(c.tipo, " C04 ", "xFant ", c.min, c.max, c.ocorrencia, c.valor,
                                 DscXFant)),
              c.xml);
    EXPECT_EQ(Alerts(writer), c.alerts);
  }
}

TEST(AddNode, SomenteValidarGivesTheSameAlertsAndNoElements) {
  Writer writing, validating;
  validating.Opcoes().SomenteValidar = true;
  // The same calls run on both writers, so a difference between the two alert lists can only come
  // from the SomenteValidar option.
  for (Writer *writer : {&writing, &validating}) {
    std::unique_ptr<TVektXmlNode> root = writer->CreateElement("ide");
    // AppendChild accepts a null pointer, so building code can nest AddNode calls without checking
    // whether an element was produced.
    root->AppendChild(writer->AddNode(tcInt, "B02", "cUF", 2, 2, 1, int64_t{0}, DscCUF));
    root->AppendChild(writer->AddNode(tcStr, "B03", "natOp", 1, 3, 1, std::string("Venda")));
    root->AppendChild(writer->AddNode(tcDe2, "W03", "vBC", 1, 15, 1, 2.675));
    root->AppendChild(writer->AddNodeCNPJCPF("C02", "C02a", "11222333000182"));
    if (!writer->Opcoes().SomenteValidar)
      writer->Document().SetRoot(std::move(root));
  }
  EXPECT_EQ(Alerts(validating), Alerts(writing));
  // One alert each for natOp, 5 characters against a Max of 3, for the third decimal place of
  // 2.675, and for the wrong check digits of the CNPJ. The required zero in cUF is written as 00
  // without an alert.
  EXPECT_EQ(Alerts(writing).size(), 3u);
  EXPECT_EQ(validating.Document().Root(), nullptr);
  EXPECT_EQ(
      writing.Document().GetXml(),
      "<ide><cUF>00</cUF><natOp>Venda</natOp><vBC>2.68</vBC><CNPJ>11222333000182</CNPJ></ide>\n");
}

TEST(AddNode, TextOptionsAttributeAndPrefix) {
  Writer writer;
  // The false argument turns normalisation off for this one call, so the double blank survives
  // whatever the writer's options say.
  EXPECT_EQ(Xml(writer.AddNode(tcStr, "A01", "x", 0, 99, 1, std::string("a  b"), "", false)),
            "<x>a  b</x>");
  // tcStrOrig also keeps the blanks at the ends, which tcStr would trim even with normalisation
  // off.
  EXPECT_EQ(Xml(writer.AddNode(tcStrOrig, "A01", "x", 0, 99, 1, std::string(" a "), "", false)),
            "<x> a </x>");
  EXPECT_EQ(
      Xml(writer.AddNode(tcStr, "A01", "x", 0, 99, 1, std::string("<![CDATA[a<b]]>"), "", false)),
      "<x><![CDATA[a<b]]></x>");
  // The attribute arrives as one string in the form name = value. Blanks around the whole and
  // around the equals sign are dropped.
  EXPECT_EQ(Xml(writer.AddNode(tcStr, "A01", "infNFe", 0, 99, 1, std::string("a"), "", true,
                               " versao = 4.00 ")),
            "<infNFe versao=\"4.00\">a</infNFe>");
  writer.Opcoes().RetirarAcentos = false;
  writer.Opcoes().RetirarEspacos = false;
  writer.Opcoes().QuebraLinha = " ";
  // With both cleaning options off, the accents and the double blank stay. The inner break becomes
  // the configured blank, but the one at the end is trimmed away before replacement and leaves
  // nothing. The escapes are the UTF-8 bytes of the accented letters.
  EXPECT_EQ(Xml(writer.AddNode(tcStr, "A01", "x", 0, 99, 1, std::string("Ação  a\nb\n"))),
            "<x>A\xC3\xA7\xC3\xA3o  a b</x>");
  // The prefix applies to elements created from here on, so it is set last, after the cases that
  // expect plain names.
  writer.SetPrefixo("ns");
  EXPECT_EQ(Xml(writer.AddNode(tcStr, "A01", "x", 0, 99, 1, std::string("a"))), "<ns:x>a</ns:x>");
  EXPECT_EQ(Alerts(writer), std::vector<std::string>());
}

TEST(NormalizarTexto, AppliesEachStepByItsFlag) {
  struct Case {
    bool espacos;
    const char *texto;
    bool acentos, quebra;
    const char *quebraLinha;
    const char *result;
  };
  // Blanks are collapsed, line breaks replaced, runs created by the break text collapsed again,
  // and the ends trimmed last. So "  \nab" turns into " ;ab" and then ";ab". CR LF counts as one
  // break, which makes "a\r\r\nb\n" give "a;;b;". An empty break text acts as a blank, so words
  // never run together. The accent step also blanks control characters such as \x01, yet leaves
  // line breaks alone when their replacement is off.
  const Case cases[] = {
      {true, " São   Paulo ", true, true, ";", "Sao Paulo"},
      {false, "São   Paulo", true, true, ";", "Sao   Paulo"},
      {true, "a\r\nb\rc\nd", true, true, ";", "a;b;c;d"},
      // A blank break text: the words stay apart, by a blank.
      {true, "a\r\nb\rc\nd", true, true, " ", "a b c d"},
      {true, "Correcao do\nendereco", true, true, "", "Correcao do endereco"},
      {false, "a \n b", false, true, "", "a   b"},
      {true, "a \n b", true, true, "", "a b"},
      {true, "a\r\nb", true, false, ";", "a\r\nb"},
      {true,
       "Ação\x01"
       "b",
       false, true, ";",
       "Ação\x01"
       "b"},
      {true,
       "Ação\x01"
       "b",
       true, true, ";", "Acao b"},
      // Spaces are collapsed before breaks are replaced, and the ends trimmed last.
      {true, "a  \r\n  b", true, true, ";", "a ; b"},
      {true, "a\r\r\nb\n", true, true, ";", "a;;b;"},
      {true, "  \nab", true, true, ";", ";ab"},
      // Runs of blanks the break text makes are collapsed too.
      {true, "\nab", true, true, "  ;  ", "; ab"},
      {false, "\nab", true, true, "  ;  ", ";  ab"},
      {true, "a\n b", true, true, "; ", "a; b"},
      {true, "a \nb", true, true, " ;", "a ;b"},
      {true, "a\nb", false, true, " | ", "a | b"},
      {true, "a\xA0 b", true, true, ";", "a b"}, // no-break space blanked, then collapsed
      {false, "a\xA0 b", true, true, ";", "a  b"},
      {true, " \r\n \t", true, true, ";", ""}, // blanks only: no break replaced
      {true, "", true, true, ";", ""},
  };
  for (const Case &c : cases) {
    // The input text serves as the trace, although some inputs occur in several cases; the flags
    // then have to be read from the table.
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(NormalizarTexto(c.espacos, c.texto, c.acentos, c.quebra, c.quebraLinha), c.result);
  }
}

// What is written once is written as it stands: the letter the recovery of
// a repeated event compares is the text the authority already has.
TEST(NormalizarTexto, NormalisingTwiceGivesWhatOnceGave) {
  // Some literals are split because a hex escape takes in as many hex digits as follow it: written
  // in one piece, \xA0b would be read as a single longer escape.
  const char *const textos[] = {
      "a\n b",
      "a \n b",
      "\na\n",
      " \r\n a \r b \n ",
      "a\r\r\n\nb",
      "a\t\tb",
      "a\xA0 \xA0"
      "b",
      "São\n  Paulo\r",
      "\x01"
      "a\x02 \x7F",
      "a\bb",
      "  ",
      "a;  ;b",
      "Ação\x85\x96 b",
      "\r\n\r\n",
      "x\n\n\n\n\ny",
  };
  // The awkward break texts are those that the second pass could alter: blanks at the ends, a line
  // break as its own replacement, and one with accents and a tab. Together with 15 texts and 8
  // flag sets they make 960 combinations.
  const char *const quebras[] = {";", "; ", " ; ", "", " ", "|", "\r\n", "ção\t"};
  for (const char *texto : textos)
    for (const char *quebra : quebras)
      for (int bandeiras = 0; bandeiras < 8; ++bandeiras) {
        // The loop counter serves as three bits, one per flag. The value 5, for example, means
        // collapse blanks and replace breaks, but keep accents.
        const bool espacos = bandeiras & 1, acentos = bandeiras & 2, trocar = bandeiras & 4;
        SCOPED_TRACE(std::string(texto) + " | " + quebra + " | " + std::to_string(bandeiras));
        const std::string uma = NormalizarTexto(espacos, texto, acentos, trocar, quebra);
        // The second pass uses the same flags and break text as the first. Nothing is promised for
        // text that is normalised again under other settings.
        EXPECT_EQ(NormalizarTexto(espacos, uma, acentos, trocar, quebra), uma);
      }
}

// A text field's content: trimmed as the field is, then normalised, so a
// break at either end is no break text.
TEST(ConteudoDeTexto, IsWhatAddNodeWritesOfAText) {
  Writer writer;
  // A break text that ends in a blank is the harder choice, since it can form a double blank with
  // the text after the break.
  writer.Opcoes().QuebraLinha = "; ";
  const char *const textos[] = {"Correcao do endereco\r\n", "\nCorrecao do\n endereco",
                                "  Ação \r  da\tnota  ", "a\n\nb"};
  for (const char *texto : textos) {
    SCOPED_TRACE(texto);
    const std::string conteudo = ConteudoDeTexto(writer.Opcoes(), texto);
    // Compares the function with the element actually written, so the two cannot drift apart. The
    // texts contain no markup characters, so escaping does not interfere with the comparison.
    EXPECT_EQ(Xml(writer.AddNode(tcStr, "A01", "x", 0, 99, 1, std::string(texto))),
              "<x>" + conteudo + "</x>");
  }
  // Trimming comes before the breaks are replaced, so the final break leaves no trailing "; ".
  // NormalizarTexto called directly would have turned it into the break text.
  EXPECT_EQ(ConteudoDeTexto(writer.Opcoes(), "Correcao do endereco\r\n"), "Correcao do endereco");
  // The leading break is trimmed, the inner one becomes "; ", and the blank that followed it is
  // collapsed into the one already in the break text.
  EXPECT_EQ(ConteudoDeTexto(writer.Opcoes(), "\nCorrecao do\n endereco"), "Correcao do; endereco");
  EXPECT_EQ(ConteudoDeTexto(writer.Opcoes(), "  Ação \r  da\tnota  "), "Acao ; da nota");
}

TEST(AddAlert, FillsTheTemplate) {
  Writer writer;
  writer.AddAlert("B02", "cUF", " Código IBGE da UF ", "Nenhum valor informado");
  // A message made only of blanks records nothing, which is why three calls leave two lines in the
  // expected list.
  writer.AddAlert("B02", "cUF", "x", "  ");
  // Each occurrence of a placeholder is filled in, as the repeated %TAG% shows. The format is read
  // at the time of the call, so the line recorded earlier keeps its old form.
  writer.Opcoes().FormatoAlerta = "%TAG%|%ID%|%MSG%|%DESCRICAO%|%TAG%";
  writer.AddAlert("B02", "cUF", "d", "m");
  EXPECT_EQ(Alerts(writer),
            (std::vector<std::string>{
                "TAG:%TAGNIVEL% ID:B02/cUF(Código IBGE da UF) - Nenhum valor informado.",
                "cUF|B02|m|d|cUF"}));
}

TEST(AddNodeCNPJCPF, ChoosesTheElementByLengthAndChecksDigits) {
  struct Case {
    const char *name;
    std::string documento;
    int16_t ocorrencia;
    bool completar;
    std::string xml;
    std::vector<std::string> alerts;
  };
  // Punctuation is stripped and letters are raised to capitals before the length is judged: 11
  // characters make a CPF, and other lengths go to the CNPJ element. Completion pads with leading
  // zeros, turning the 10 digits 2345678909 into 02345678909, whose check digits are then tested.
  // A length that fits neither document adds a further alert under the joined identifier C02-C02a,
  // after the one for the CNPJ itself. Text that is too long is reported but not cut.
  const Case cases[] = {
      {"formatted CPF", "123.456.789-09", 1, true, "<CPF>12345678909</CPF>", {}},
      {"formatted CNPJ", "11.222.333/0001-81", 1, true, "<CNPJ>11222333000181</CNPJ>", {}},
      {"alphanumeric CNPJ", "12.abc.345/01de-35", 1, true, "<CNPJ>12ABC34501DE35</CNPJ>", {}},
      {"empty, required, not completed", "", 1, false, "<CNPJ/>", {}},
      {"empty, optional", "", 0, true, "none", {}},
      {"short CPF completed",
       "2345678909",
       1,
       true,
       "<CPF>02345678909</CPF>",
       {Line("C02a", "CPF", "CPF", "Conteúdo inválido")}},
      {"wrong CNPJ",
       "11222333000182",
       1,
       true,
       "<CNPJ>11222333000182</CNPJ>",
       {Line("C02", "CNPJ", "CNPJ", "Conteúdo inválido")}},
      {"13 characters, not completed",
       "1122233300018",
       1,
       false,
       "<CNPJ>1122233300018</CNPJ>",
       {Line("C02", "CNPJ", "CNPJ", "Conteúdo inválido"),
        Line("C02-C02a", "CNPJ-CPF", "CNPJ/CPF", "Conteúdo inválido")}},
      {"15 characters stay whole",
       "112223330001810",
       1,
       true,
       "<CNPJ>112223330001810</CNPJ>",
       {Line("C02", "CNPJ", "", "Tamanho maior que o máximo permitido [112223330001810]"),
        Line("C02", "CNPJ", "CNPJ", "Conteúdo inválido"),
        Line("C02-C02a", "CNPJ-CPF", "CNPJ/CPF", "Conteúdo inválido")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Writer writer;
    // The two identifiers are for the CNPJ and the CPF respectively, so an alert shows which of
    // the two elements was chosen.
    EXPECT_EQ(Xml(writer.AddNodeCNPJCPF("C02", "C02a", c.documento, c.ocorrencia, c.completar)),
              c.xml);
    EXPECT_EQ(Alerts(writer), c.alerts);
  }
}

TEST(AddNodeCNPJ, WritesBrazilianCNPJsAndAnEmptyOneAbroad) {
  struct Case {
    const char *name;
    std::string cnpj;
    int pais;
    bool obrigatorio;
    std::string xml;
    std::vector<std::string> alerts;
  };
  // For country 1058 the number is cleaned, checked and written. For 5860 the element is written
  // empty, and even a valid number is left out without an alert. A required number that is empty
  // gets the presence alert alone, not a second one for its content.
  const Case cases[] = {
      {"valid", "11.222.333/0001-81", 1058, true, "<CNPJ>11222333000181</CNPJ>", {}},
      {"alphanumeric", "12ABC34501DE35", 1058, true, "<CNPJ>12ABC34501DE35</CNPJ>", {}},
      {"wrong digits",
       "11222333000182",
       1058,
       true,
       "<CNPJ>11222333000182</CNPJ>",
       {Line("E02", "CNPJ", "CNPJ(MF)", "Conteúdo inválido")}},
      {"abroad", "11222333000181", 5860, true, "<CNPJ/>", {}},
      {"optional and empty", "", 1058, false, "none", {}},
      {"required and empty",
       "",
       1058,
       true,
       "<CNPJ/>",
       {Line("E02", "CNPJ", "CNPJ(MF)", "Nenhum valor informado")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Writer writer;
    EXPECT_EQ(Xml(writer.AddNodeCNPJ("E02", c.cnpj, c.pais, c.obrigatorio)), c.xml);
    EXPECT_EQ(Alerts(writer), c.alerts);
  }
}

TEST(AddSignature, BuildsTheEnvelopedSignatureTree) {
  Writer writer;
  // The certificate is left empty on purpose: X509Certificate must still be written, so that a
  // signing tool finds the place to fill in.
  TSignature assinatura;
  assinatura.URI = "#NFe1";
  assinatura.DigestValue = "ZGln";
  assinatura.SignatureValue = "c2ln";
  writer.Document().SetRoot(writer.AddSignature(assinatura));
  // The writer's save options show here: no declaration, and empty elements written as an opening
  // and closing pair. The algorithm names come from the shared constants, so this checks the
  // structure and the choice of algorithm rather than the spelling of each address.
  EXPECT_EQ(writer.Document().GetXml(),
            std::string("<Signature xmlns=\"") + XmlDSigNamespace + "\"><SignedInfo>" +
                "<CanonicalizationMethod Algorithm=\"" + XmlDSigC14N +
                "\"></CanonicalizationMethod>" + "<SignatureMethod Algorithm=\"" + XmlDSigRsaSha1 +
                "\"></SignatureMethod>" + "<Reference URI=\"#NFe1\"><Transforms>" +
                "<Transform Algorithm=\"" + XmlDSigEnveloped + "\"></Transform>" +
                "<Transform Algorithm=\"" + XmlDSigC14N + "\"></Transform></Transforms>" +
                "<DigestMethod Algorithm=\"" + XmlDSigSha1 +
                "\"></DigestMethod><DigestValue>ZGln</DigestValue></Reference></SignedInfo>" +
                "<SignatureValue>c2ln</SignatureValue><KeyInfo><X509Data>" +
                "<X509Certificate></X509Certificate></X509Data></KeyInfo></Signature>\n");
}

TEST(IsDataZero, OnlyTheZeroDate) {
  // 30 December 1899 is day zero of the TDateTime calendar, the date that an unset value decodes
  // to. The neighbouring day and the same day in another year make sure that year, month and day
  // are all compared.
  EXPECT_TRUE(IsDataZero(1899, 12, 30));
  EXPECT_FALSE(IsDataZero(1899, 12, 31));
  EXPECT_FALSE(IsDataZero(2024, 12, 30));
}
} // namespace VEKT_UNITY_ID
} // namespace
