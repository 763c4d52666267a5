/*
 * Checks parsing, canonical form, signature placement and schema validation on short inline
 * documents and on test data files. Several tests take the expected value from an independent
 * judge: xmllint run as a separate program, libxml2's own canonicaliser, or an earlier
 * single-threaded call. The others spell out the expected bytes or the start of the message. Tests
 * that give xmllint a file, or rewrite a schema between calls, use a scratch-folder fixture.
 */
#include <gtest/gtest.h>

#include "fiscal/services/xml_sign_document.h"

#include "fiscal/model/dfe_exception.h"
#include "fiscal/model/libxml2.h"
#include "fiscal/model/nfe_writer.h"
#include "fiscal/model/tests/nfe_fixtures.h"
#include "fiscal/services/tests/test_tools.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

namespace vekt::fiscal::services {
namespace {
using model::EVektDFeException;
using testing::CommandOutput;
using testing::WriteBytes;

class CanonicalXml : public testing::ScratchFolder {};

// xmllint --c14n keeps comments; these documents have none.
TEST_F(CanonicalXml, WholeDocumentAgreesWithXmllint) {
  // Each text carries a canonicalisation rule. Attributes b, a come out as a, b; the XML
  // declaration goes while the two UTF-8 bytes stay; unused namespace declarations are kept, and e
  // precedes z:d because it has no namespace. A repeated default namespace is dropped and CDATA
  // becomes escaped text. CR LF turns into LF, but the references 10 and 9 in an attribute stay
  // references. The processing instruction before the root survives.
  const char *documents[] = {
      "<a b=\"2\" a=\"1\"><e/><t>x &amp; y &lt; z &#x3E;</t></a>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a><b>S\xC3\xA3o</b></a>",
      "<a xmlns=\"urn:a\" xmlns:z=\"urn:z\" xmlns:b=\"urn:b\"><b:c z:d=\"1\" e=\"&quot;\"/></a>",
      "<a><b xmlns=\"urn:a\"><c xmlns=\"urn:a\"/></b><![CDATA[<raw> & ]]></a>",
      "<a>\r\n  <b attr=\"one&#10;two&#9;\">  spaced  </b>\r\n</a>",
      "<?pi data?><a/>",
  };
  for (const char *text : documents) {
    SCOPED_TRACE(text);
    auto doc = XmlSignDocument::Parse(text);
    ASSERT_TRUE(doc);
    WriteBytes(Path("in.xml"), text);
    // Starts as a failure, so a status that is left unset cannot pass for success.
    int status = -1;
    std::string oracle = CommandOutput("xmllint --c14n " + Path("in.xml"), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(doc->CanonicalizeDocument(), oracle);
    EXPECT_EQ(doc->CanonicalizeElement(""), oracle);
  }
}

// A signature's digest is taken over these bytes, so an inherited namespace that got lost would
// change the digest although the element looks the same.
TEST(CanonicalizeElement, KeepsWhatTheElementInheritsFromItsAncestors) {
  // Canonical XML of a document subset: the apex carries every namespace in
  // scope (the closest declaration of a prefix) and the xml:* attributes of
  // its ancestors, in canonical order.
  struct Case {
    const char *name;
    const char *xml;
    const char *element;
    const char *canonical;
  };
  // In the third case p is declared twice and urn:near wins, q comes from m, lang stays en because
  // the element's own value hides pt, and xml:space is inherited from m. Namespaces are written
  // first by prefix, then Id, then the xml attributes by name. In the fourth, x:c finds b:c: the
  // prefix in the request plays no part.
  const Case cases[] = {
      {"default namespace of the root", "<NFe xmlns=\"urn:nfe\"><infNFe Id=\"N1\"><v>1</v></infNFe></NFe>",
       "infNFe", "<infNFe xmlns=\"urn:nfe\" Id=\"N1\"><v>1</v></infNFe>"},
      {"prefixed namespace declared before the default one",
       "<NFe xmlns:xsi=\"urn:xsi\" xmlns=\"urn:nfe\"><infNFe Id=\"N1\"/></NFe>", "infNFe",
       "<infNFe xmlns=\"urn:nfe\" xmlns:xsi=\"urn:xsi\" Id=\"N1\"></infNFe>"},
      {"declarations between the root and the element; the closest wins",
       "<r xmlns:p=\"urn:far\" xml:lang=\"pt\"><m xmlns:p=\"urn:near\" xmlns:q=\"urn:q\" "
       "xml:space=\"preserve\"><inf Id=\"1\" xml:lang=\"en\"/></m></r>",
       "inf",
       "<inf xmlns:p=\"urn:near\" xmlns:q=\"urn:q\" Id=\"1\" xml:lang=\"en\" "
       "xml:space=\"preserve\"></inf>"},
      {"prefix given with the name", "<a><b:c xmlns:b=\"urn:b\"><d/></b:c></a>", "x:c",
       "<b:c xmlns:b=\"urn:b\"><d></d></b:c>"},
      {"the root element itself", "<a xmlns=\"urn:a\"><b/></a>", "a",
       "<a xmlns=\"urn:a\"><b></b></a>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = XmlSignDocument::Parse(c.xml);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->CanonicalizeElement(c.element), c.canonical);
  }
}

// The elements under \p node, \p node first, in document order.
void CollectElements(xmlNode *node, std::vector<xmlNode *> &elements) {
  // The loop walks siblings and the recursion walks children; pushing before descending gives
  // document order. A null node ends at once, so childless elements need no test, and the type
  // check passes over text, comments and processing instructions.
  for (; node; node = node->next)
    if (node->type == XML_ELEMENT_NODE) {
      elements.push_back(node);
      CollectElements(node->children, elements);
    }
}

// Each element as the apex of a subset, whole and without the root's last
// element (as an enveloped signature is left out), written straight from
// the tree and by libxml2: the same bytes, for parsed documents and for the
// writer's own tree with its signature template.
TEST(CanonicalizePlainSubtree, AgreesWithLibxml2OnEverySubset) {
  model::testing::FusoFixo fuso;
  model::TNFe nfe;
  model::testing::NFeRegimeNormal(nfe);
  model::TNFeXmlWriter writer(nfe);
  writer.Opcoes().ModoAssinatura = model::TGeracaoAssinatura::gaSempre;
  writer.GerarXml();
  // The document borrows the writer's tree. The writer is declared before docs and is therefore
  // destroyed after it, an order to keep.
  std::unique_ptr<XmlSignDocument> escrito = XmlSignDocument::Borrow(writer.Document().XmlDoc());
  ASSERT_TRUE(escrito->ReadsBackAsParsed());

  // The attributes of obs must be sorted by bytes: Z, a, xCampo, then the one starting with 0xC3.
  // The second document repeats a default namespace and then changes it for c and d; in the third,
  // b's namespace must not reach its sibling d.
  const char *documents[] = {
      "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" Id=\"NFe1\">"
      "<xNome>P\xC3\x83O &amp; &lt;1 KG&gt; \"x\" 'y'\tz</xNome><vazio/>"
      "<obs xCampo=\"a&#9;b&#13;c&#10;d &amp; &lt; &gt; &quot;\" a=\"\" Z=\"1\" \xC3\x87=\"2\"/>"
      "</infNFe><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
      "<Reference URI=\"#NFe1\"/></SignedInfo></Signature></NFe>",
      "<a xmlns=\"urn:a\"><b xmlns=\"urn:a\"><c xmlns=\"urn:c\"><d/></c></b>"
      "<![CDATA[<raw> & ]]>x&#13;y&#x3E;</a>",
      "<a><b xmlns=\"http://b\"><c/></b><d/></a>",
  };
  std::vector<std::unique_ptr<XmlSignDocument>> docs;
  for (const char *text : documents) {
    docs.push_back(XmlSignDocument::Parse(text));
    ASSERT_TRUE(docs.back()) << text;
  }
  docs.push_back(std::move(escrito));
  int compared = 0;
  for (const auto &doc : docs) {
    std::vector<xmlNode *> elements;
    CollectElements(doc->Root(), elements);
    // The first pass leaves nothing out, the second the root's last child node of whatever type;
    // in the second inline document that is text. Elements inside the node left out still serve as
    // apex, only the node itself is skipped, as its subset would be empty.
    for (xmlNode *without : {static_cast<xmlNode *>(nullptr), doc->Root()->last})
      for (xmlNode *apex : elements) {
        if (apex == without)
          continue;
        SCOPED_TRACE(std::string(reinterpret_cast<const char *>(apex->name)));
        const std::optional<std::string> plain = CanonicalizePlainSubtree(apex, without);
        ASSERT_TRUE(plain);
        EXPECT_EQ(*plain, CanonicalizeByLibXml2(doc->Doc(), apex, without));
        ++compared;
      }
  }
  // Keeps the test from passing on too few elements. The inline documents give 15, 8 and 7
  // comparisons, 30 together, so at least 271 must come from the writer's tree.
  EXPECT_GT(compared, 300);
}

// Shapes the direct writer leaves to libxml2, in the subset or above it.
TEST(CanonicalizePlainSubtree, LeavesOtherShapesToLibxml2) {
  // The apex is b in each. The shapes are, in order: a prefix declared above it, a prefixed apex,
  // a prefixed attribute, an inherited xml attribute, a comment, a processing instruction, a
  // relative namespace URI and a default namespace that is undeclared again. An empty optional
  // means the direct writer declined and produced no bytes.
  const char *documents[] = {
      "<a xmlns:p=\"urn:p\"><b/></a>",
      "<a><p:b xmlns:p=\"urn:p\"/></a>",
      "<a><b xmlns:p=\"urn:p\" p:c=\"1\"/></a>",
      "<a xml:lang=\"pt\"><b/></a>",
      "<a><b><!--c--></b></a>",
      "<a><b><?pi x?></b></a>",
      "<a xmlns=\"relativo\"><b/></a>",
      "<a xmlns=\"urn:a\"><b xmlns=\"\"/></a>",
  };
  for (const char *text : documents) {
    SCOPED_TRACE(text);
    auto doc = XmlSignDocument::Parse(text);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(CanonicalizePlainSubtree(XmlSignDocument::FindNode(doc->Root(), "b"), nullptr));
  }
}

TEST(CanonicalizeElement, RefusesWhatItCannotFind) {
  auto doc = XmlSignDocument::Parse("<a><b/></a>");
  ASSERT_TRUE(doc);
  try {
    doc->CanonicalizeElement("infNFe");
    FAIL() << "no exception";
  } catch (const EVektDFeException &e) {
    EXPECT_STREQ(e.what(), "Erro: Falha ao localizar o nó de Assinatura");
  }
}

TEST(XmlSignDocument, ParseFailureLeavesLibxml2sError) {
  EXPECT_FALSE(XmlSignDocument::Parse("<a><b></a>"));
  // XmlErrorDetail appends the error libxml2 kept from the failed parse, so no other libxml2 work
  // may come between the two calls.
  std::string detail = model::XmlErrorDetail("Erro: Falha ao interpretar o XML \"xmlParseDoc\"");
  EXPECT_EQ(detail, "Erro: Falha ao interpretar o XML \"xmlParseDoc\" --> 77 - Premature end of "
                    "data in tag a line 1\n")
      << detail;
}

TEST(XmlSignDocument, NeverReadsExternalEntities) {
  // A document that names a file through an entity, once in its content and
  // once through an external DTD: neither file is read, whatever is asked.
  std::string secret = std::filesystem::absolute(VEKT_TEST_DATA "/schemas/tipos.xsd").string();
  const std::string documents[] = {
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret + "\">]><a>&x;</a>",
      "<!DOCTYPE a SYSTEM \"file://" + secret + "\"><a/>",
  };
  for (const std::string &text : documents) {
    SCOPED_TRACE(text);
    auto doc = XmlSignDocument::Parse(text);
    if (!doc)
      continue; // refusing the document is as good
    std::string seen;
    // A refusal to canonicalise is accepted too; seen then stays empty and the serialised document
    // below is still searched.
    try {
      seen = doc->CanonicalizeDocument();
    } catch (const EVektDFeException &) {
    }
    seen += doc->Xml(false);
    EXPECT_EQ(seen.find("TNumero"), std::string::npos) << seen;
  }
}

TEST(FindSignatureNode, FindsTheSignatureOfTheSignedElement) {
  const std::string sig = "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><s/></Signature>";
  struct Case {
    const char *name;
    std::string xml;
    const char *infElement;
    bool found;
    const char *parent;
  };
  // The signature has to be a sibling of the signed element, not necessarily the next one, and in
  // the XML-DSig namespace. One placed inside the signed element does not count.
  const Case cases[] = {
      {"after the signed element", "<NFe><infNFe/>" + sig + "</NFe>", "infNFe", true, "NFe"},
      {"after infNFeSupl", "<NFe><infNFe/><infNFeSupl/>" + sig + "</NFe>", "infNFe", true, "NFe"},
      {"Signature of another namespace is none", "<NFe><infNFe/><Signature/></NFe>", "infNFe",
       false, ""},
      {"inside the signed element is none", "<NFe><infNFe>" + sig + "</infNFe></NFe>", "infNFe",
       false, ""},
      {"whole document: the root's last child", "<doc><a/>" + sig + "</doc>", "", true, "doc"},
      {"no signature", "<NFe><infNFe/></NFe>", "infNFe", false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = XmlSignDocument::Parse(c.xml);
    ASSERT_TRUE(doc);
    _xmlNode *node = doc->FindSignatureNode(c.infElement);
    EXPECT_EQ(node != nullptr, c.found);
    if (node && c.found) {
      EXPECT_STREQ(reinterpret_cast<const char *>(node->parent->name), c.parent);
    }
  }
}

TEST(InsertSignature, AppendsTheTemplateAsLastChild) {
  auto doc = XmlSignDocument::Parse("<NFe xmlns=\"urn:nfe\"><infNFe Id=\"a\"/><infNFeSupl/></NFe>");
  ASSERT_TRUE(doc);
  _xmlNode *signature = doc->InsertSignature(
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignatureValue></SignatureValue>"
      "<KeyInfo/></Signature>",
      "NFe");
  ASSERT_TRUE(signature);
  XmlSignDocument::SetContent(XmlSignDocument::FindNode(signature, "SignatureValue"), "QUJD+/==");
  // Signature lands after infNFeSupl, not right after infNFe. Its namespace is written once and
  // its children inherit it, the Base64 characters pass unescaped, and empty elements come out as
  // start and end tags.
  EXPECT_EQ(doc->Xml(false),
            "<NFe xmlns=\"urn:nfe\"><infNFe Id=\"a\"></infNFe><infNFeSupl></infNFeSupl>"
            "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignatureValue>QUJD+/=="
            "</SignatureValue><KeyInfo></KeyInfo></Signature></NFe>");
  EXPECT_EQ(doc->FindSignatureNode("infNFe"), signature);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // also shows that no line break separates the declaration from the root.
  EXPECT_EQ(doc->Xml(true).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe", 0), 0);

  try {
    doc->InsertSignature("<Signature/>", "nada");
    FAIL() << "no exception";
  } catch (const EVektDFeException &e) {
    EXPECT_STREQ(e.what(), "Nenhum elemento encontrado");
  }
}

class ValidarComSchemaTest : public testing::ScratchFolder {};

TEST_F(ValidarComSchemaTest, AgreesWithXmllint) {
  const std::string schema = VEKT_TEST_DATA "/schemas/pedido.xsd";
  struct Case {
    const char *name;
    const char *xml;
    bool valid;
    const char *start; // of the message
  };
  const Case cases[] = {
      {"valid", "<pedido xmlns=\"urn:vekt:pedido\" Id=\"P1\"><numero>12</numero><cliente>A</cliente></pedido>",
       true, ""},
      {"pattern of an included type",
       "<pedido xmlns=\"urn:vekt:pedido\" Id=\"P1\"><numero>1a</numero><cliente>A</cliente></pedido>",
       false, " --> 1839 - Element '{urn:vekt:pedido}numero': [facet 'pattern']"},
      {"missing element", "<pedido xmlns=\"urn:vekt:pedido\" Id=\"P1\"><numero>1</numero></pedido>",
       false, " --> 1871 - Element '{urn:vekt:pedido}pedido': Missing child element(s)."},
      {"missing attribute",
       "<pedido xmlns=\"urn:vekt:pedido\"><numero>1</numero><cliente>A</cliente></pedido>", false,
       " --> 1868 - Element '{urn:vekt:pedido}pedido': The attribute 'Id' is required"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // With text already in msg, a validator that appended to it instead of replacing it would fail
    // the prefix check of the invalid cases.
    std::string msg = "stale";
    EXPECT_EQ(ValidarComSchema(c.xml, schema, msg), c.valid);
    EXPECT_EQ(msg.rfind(c.start, 0), 0) << msg;
    WriteBytes(Path("doc.xml"), c.xml);
    int status = -1;
    CommandOutput("xmllint --noout --schema " + schema + " " + Path("doc.xml") + " 2>/dev/null",
               &status);
    // Only the verdict is compared with xmllint, by exit status; its messages are discarded.
    EXPECT_EQ(status == 0, c.valid);
  }
}

TEST_F(ValidarComSchemaTest, ReportsWhatKeepsItFromValidating) {
  const char *valid = "<pedido xmlns=\"urn:vekt:pedido\" Id=\"P1\"><numero>1</numero><cliente>A</cliente></pedido>";
  struct Case {
    const char *name;
    const char *xml;
    std::string schema;
    const char *start;
  };
  const Case cases[] = {
      {"document is no XML", "<pedido>", VEKT_TEST_DATA "/schemas/pedido.xsd",
       "Erro: Falha ao interpretar o XML \"xmlParseDoc\" --> "},
      {"schema is no XSD", valid, VEKT_TEST_DATA "/schemas/invalido.xsd", "Erro: Schema inválido --> "},
      {"schema file missing", valid, VEKT_TEST_DATA "/schemas/nao_existe.xsd", "Erro: Schema inválido --> "},
      // xmllint follows the include out of the folder; the program never does.
      {"include outside the schema's folder", valid, VEKT_TEST_DATA "/schemas/fora.xsd",
       "Erro: Schema inválido --> "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int call = 0; call < 2; ++call) { // a schema that failed is not kept as failed
      std::string msg;
      EXPECT_FALSE(ValidarComSchema(c.xml, c.schema, msg));
      EXPECT_EQ(msg.rfind(c.start, 0), 0) << msg;
    }
  }
  // After eight failed calls, two of them with this very schema and a broken document, a good
  // document must still validate.
  std::string msg;
  EXPECT_TRUE(ValidarComSchema(valid, VEKT_TEST_DATA "/schemas/pedido.xsd", msg)) << msg;
}

// A schema is compiled once, and again when its file changes or goes.
TEST_F(ValidarComSchemaTest, FollowsTheSchemaFile) {
  // The two versions differ by three bytes in length as well as in content, so noticing the
  // rewrite need not depend on the file time alone, which may be too coarse for two quick writes.
  auto schema = [](const char *type) {
    return std::string("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                       "<xs:element name=\"numero\" type=\"xs:") +
           type + "\"/></xs:schema>";
  };
  const std::string xsd = Path("numero.xsd");
  std::string msg;
  WriteBytes(xsd, schema("string"));
  EXPECT_TRUE(ValidarComSchema("<numero>abc</numero>", xsd, msg)) << msg;
  WriteBytes(xsd, schema("int"));
  EXPECT_FALSE(ValidarComSchema("<numero>abc</numero>", xsd, msg));
  EXPECT_EQ(msg.rfind(" --> 1824 - ", 0), 0u) << msg;
  EXPECT_TRUE(ValidarComSchema("<numero>12</numero>", xsd, msg)) << msg;
  // The same document passed a moment ago, so a failure now shows that the compiled copy is not
  // used once its file is gone.
  std::filesystem::remove(xsd);
  EXPECT_FALSE(ValidarComSchema("<numero>12</numero>", xsd, msg));
  EXPECT_EQ(msg.rfind("Erro: Schema inválido --> ", 0), 0u) << msg;
}

// Eight threads validate at once against one compiled schema set, each with
// a context of its own: every verdict and message is the one a lone call gives.
TEST(ValidarComSchema, ThreadsShareTheCompiledSchema) {
  const std::string schema = VEKT_SCHEMAS_DIR "/nfe_v4.00.xsd";
  const std::string nfe = testing::ReadBytes(VEKT_TEST_DATA "/nfe.xml");
  // One valid document, one with natOp cut out and one that is not closed. The cut joins the text
  // before the start tag to the text after the end tag, whose length is 8.
  const std::string documents[] = {
      nfe, nfe.substr(0, nfe.find("<natOp>")) + nfe.substr(nfe.find("</natOp>") + 8), "<NFe>"};
  // Filled by lone calls before any thread starts, and only read afterwards, so the threads need
  // no lock for it.
  std::vector<std::pair<bool, std::string>> expected;
  for (const std::string &xml : documents) {
    std::string msg;
    const bool valid = ValidarComSchema(xml, schema, msg);
    expected.emplace_back(valid, msg);
  }
  EXPECT_EQ(expected[1].first, false);
  EXPECT_EQ(expected[1].second.rfind(" --> 1871 - ", 0), 0u) << expected[1].second;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 6; ++round) {
        // Thread 0 takes documents 0, 1, 2, 0, 1, 2 and thread 1 starts at 1, so valid and failing
        // documents run side by side. An error message leaking from one context into another would
        // show as a mismatch.
        const size_t which = static_cast<size_t>(t + round) % 3;
        std::string msg;
        const bool valid = ValidarComSchema(documents[which], schema, msg);
        if (valid != expected[which].first || msg != expected[which].second)
          ++mismatches;
      }
    });
  // Joining comes before the count is read, and destroying a thread that is still joinable would
  // terminate the program.
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}
} // namespace
} // namespace vekt::fiscal::services
