/*
 * Checks reading XML into a tree of nodes, and indenting and verifying XML text. Indented output
 * is compared with what the xmllint command writes for the same bytes, so the tests need that
 * program installed. Errors come in two kinds: XmlDom passes on the parser's English message,
 * while FormatXml and VerificarXmlBemFormado answer in Portuguese with the line.
 */
#include <gtest/gtest.h>

#include "app/xml_dom.h"

#include "platform/testing/test_support.h"

#include <string>

namespace vekt::app {
namespace {
using fiscal::model::EVektXmlException;
using vekt::testing::MessageOf;

TEST(XmlDom, WalksElementsAndReadsAttributesAsVariants) {
  // "Ω" (U+03A9) is outside Windows-1252.
  const auto dom = XmlDom::LoadFromXml(
      "<retConsSitNFe versao=\"4.00\"><cStat>100</cStat>"
      "<xMotivo a=\"&amp;&#233;\" b=\"\xCE\xA9\" vazio=\"\">Autorizado o uso da NF-e</xMotivo>"
      "<!-- nota --><infProt Id=\"ID1\"><nProt>135</nProt></infProt></retConsSitNFe>");
  const TVektXmlNode *root = dom->DocumentElement();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Name(), "retConsSitNFe");
  // The children are cStat, xMotivo, the comment and infProt, in document order, so code that
  // wants elements has to ask IsElement before using one.
  ASSERT_EQ(root->Children().Count(), 4); // the comment counts as a child node
  EXPECT_TRUE(IsElement(root->Children()[0]));
  EXPECT_FALSE(IsElement(root->Children()[2]));
  EXPECT_EQ(FirstChild(*root), &root->Children()[0]);
  // The comment has text but no child nodes, and the answer is a null pointer that callers must
  // test for.
  EXPECT_EQ(FirstChild(root->Children()[2]), nullptr);
  EXPECT_EQ(root->Children().FindByName("cStat")->Content(), "100");
  EXPECT_EQ(root->Children().FindByName("cstat"), nullptr); // exact names only

  const TVektXmlNode &motivo = root->Children()[1];
  EXPECT_EQ(motivo.Content(), "Autorizado o uso da NF-e");
  // Entities are resolved and a character Windows-1252 lacks becomes a question mark. An attribute
  // that is present but empty gives an empty text, a missing one gives Null; "A" is missing
  // because case counts.
  EXPECT_EQ(AttributeValue(motivo, "a"), runtime::Variant("&é"));
  EXPECT_EQ(AttributeValue(motivo, "b"), runtime::Variant("?"));
  EXPECT_EQ(AttributeValue(motivo, "vazio"), runtime::Variant(""));
  EXPECT_TRUE(AttributeValue(motivo, "A").IsNull());
  EXPECT_EQ(AttributeValue(*root, "versao").AsString(), "4.00");

  // An element with its content, no declaration, UTF-8.
  EXPECT_EQ(root->Children()[3].OuterXml(), "<infProt Id=\"ID1\"><nProt>135</nProt></infProt>");
}

// A repeated attribute is refused at load time, so a tree has one value per name. For the empty
// text the wording is left open: MessageOf returns "(no exception)" if nothing was raised, and
// that is what must not come back.
TEST(XmlDom, TextThatIsNotWellFormedRaisesWithTheParsersMessage) {
  const std::string message =
      MessageOf<EVektXmlException>([] { XmlDom::LoadFromXml("<a x=\"1\" x=\"2\"/>"); });
  EXPECT_NE(message.find("Attribute x redefined"), std::string::npos) << message;
  EXPECT_NE(MessageOf<EVektXmlException>([] { XmlDom::LoadFromXml(""); }), "(no exception)");
}

// What xmllint --format writes for the same bytes.
std::string XmllintFormat(const vekt::testing::TempFolder &folder, const std::string &xml) {
  const std::string path = folder.File("in.xml");
  vekt::testing::WriteBytes(path, xml);
  int status = -1;
  const std::string out =
      vekt::testing::CommandOutput("xmllint --format " + vekt::testing::ShellQuote(path), &status);
  // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns a string.
  EXPECT_EQ(status, 0);
  return out;
}

// The comparison holds for texts with a declaration, since xmllint adds one where it is missing
// and FormatXml does not. The mixed content of <c> must stay on one line, as added blanks would
// become part of its text, and the Latin-1 byte E9 must come out as that same byte.
TEST(FormatXml, EqualsXmllintForDocumentsWithADeclaration) {
  struct Case {
    const char *name;
    std::string xml;
  };
  const Case cases[] = {
      {"standalone nfeProc",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><nfeProc versao=\"4.00\" "
       "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe1\"><ide><cUF>15</cUF>"
       "<xNome>Bel\xC3\xA9m</xNome></ide></infNFe></NFe><protNFe/></nfeProc>"},
      {"already indented",
       "<?xml version=\"1.0\"?>\n<a>\n  <b>\n    <c>x</c>\n  </b>\n  <d/>\n</a>\n"},
      {"comment and CDATA kept",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><!-- c --><b><![CDATA[<x> & y]]></b>"
       "<c>t<i>m</i>u</c></a>"},
      {"latin-1 kept latin-1",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a><b>Bel\xE9m</b></a>"},
  };
  vekt::testing::TempFolder folder;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string formatted = FormatXml(c.xml);
    EXPECT_EQ(formatted, XmllintFormat(folder, c.xml));
    EXPECT_EQ(FormatXml(formatted), formatted); // indenting again changes nothing
  }
  EXPECT_NE(FormatXml(cases[0].xml).find("standalone=\"yes\""), std::string::npos);
  // Compared with a fixed text as well, so this case does not rest on xmllint's own output.
  EXPECT_EQ(FormatXml(cases[1].xml),
            "<?xml version=\"1.0\"?>\n<a>\n  <b>\n    <c>x</c>\n  </b>\n  <d/>\n</a>\n");
}

// Column 15 lies just after the closing quote of the second x: the error is found once the
// repeated attribute has been read to its end, not where it begins.
TEST(FormatXml, WritesNoDeclarationWhenTheTextHadNoneAndRaisesOnBadText) {
  EXPECT_EQ(FormatXml("<a><b>x</b></a>"), "<a>\n  <b>x</b>\n</a>\n");
  EXPECT_EQ(MessageOf<EVektXmlException>([] { FormatXml("<a x=\"1\" x=\"2\"/>"); }),
            "XML inválido na linha 1, coluna 15: o atributo x aparece duas vezes.");
}

// The XML editor's and the edited document's errors reach a person: in
// Portuguese, with the line (and the column libxml2 gives).
TEST(FormatXml, SaysWhatIsWrongInPortugueseWithTheLine) {
  // The messages are compared by their end, since line and column come before it. In the first
  // text <ide/> is closed, so the innermost open element is <infNFe>. In the one with the missing
  // quote the value runs on into the next line, and the < of </NFe> is what stops the parser.
  const struct {
    const char *xml, *message;
  } cases[] = {
      {"<NFe>\n  <infNFe versao=\"4.00\">\n    <ide/>\n",
       "o texto termina sem fechar a marca <infNFe>, aberta na linha 2."},
      {"<NFe>\n<ide>\n</NFe>", "a marca <ide>, aberta na linha 2, é fechada por </NFe>."},
      {"<NFe>\n<xNome>A & B</xNome></NFe>", "(um & no texto se escreve &amp;)."},
      {"<NFe>\n<ide a=\"1>\n</NFe>", "'<' no valor de um atributo (escreva &lt;)."},
      {"<NFe>\n<ide a=\"1\" b>\n</NFe>", "o atributo b não tem valor."},
      {"<NFe/>\n<NFe/>", "há texto depois do fim do documento."},
      {"", "o documento está vazio."},
  };
  for (const auto &c : cases) {
    const std::string message = MessageOf<EVektXmlException>([&] { FormatXml(c.xml); });
    EXPECT_EQ(message.rfind("XML inválido", 0), 0u) << message;
    EXPECT_TRUE(message.ends_with(c.message)) << message;
    EXPECT_EQ(message.find("tag"), std::string::npos) << message; // no English
  }
  // The line named first is where the parser stopped, just after </a>, which ends in column 7; the
  // second is where <b> was opened. Both are 2 here.
  EXPECT_EQ(MessageOf<EVektXmlException>([] { VerificarXmlBemFormado("<a>\n<b></a>"); }),
            "XML inválido na linha 2, coluna 8: a marca <b>, aberta na linha 2, é fechada por "
            "</a>.");
  EXPECT_NO_THROW(VerificarXmlBemFormado("<a>\n<b/></a>"));
}
} // namespace
} // namespace vekt::app
