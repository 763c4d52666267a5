/*
 * Drives the document, node and node-list wrappers over libxml2 and compares what they return,
 * mostly serialised XML and exception messages, with exact literals. Most cases build a tree with
 * AddChild and SetContent or parse one with LoadFromXml, then read it back through Root, Children
 * and GetXml. Raw node pointers taken from a document belong to it, so they are used only while
 * that document and its tree are alive. Entity substitution, the folder open to external entities
 * and the library folder are settings shared beyond one document, so tests that change them do so
 * through scope objects or a fixture.
 */
#include <gtest/gtest.h>

#include "fiscal/model/xml_document.h"

#include "fiscal/model/libxml2.h"
#include "platform/testing/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vekt::fiscal::model {
namespace {
using vekt::testing::TempFolder;
// Passed as the root's default namespace. Children added without a namespace of their own are
// expected to be written with no xmlns, as they inherit this one.
const char *const kNFe = "http://www.portalfiscal.inf.br/nfe";

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa". An empty what would match at each position and give text.size() + 1.
size_t Occurrences(const std::string &text, const std::string &what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// Only EVektXmlException is turned into text; another exception type passes through and fails the
// test. The fallback string matches no expected message, so a call that stops raising shows up as
// a plain mismatch.
std::string ThrownMessage(const std::function<void()> &run) {
  try {
    run();
  } catch (const EVektXmlException &e) {
    return e.Message();
  }
  return "(nothing thrown)";
}

// Entity substitution is process-wide in libxml2: put it back after a test.
struct SubstituteEntities {
  explicit SubstituteEntities(int on) { model::xmlSubstituteEntitiesDefault(on); }
  // Writes 0 instead of the value found on entry, so nesting two scopes would leave substitution
  // off as soon as the inner one ends.
  ~SubstituteEntities() { model::xmlSubstituteEntitiesDefault(0); }
};
} // namespace

TEST(TVektXmlDocument, EmptyRootNameGivesDocumentWithoutRoot) {
  TVektXmlDocument doc;
  EXPECT_EQ(doc.Root(), nullptr);
  // Serialising without a root is no error: the result is the declaration and its line break
  // alone.
  EXPECT_EQ(doc.GetXml(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
}

TEST(TVektXmlDocument, SaveOptionsDecideDeclarationIndentationAndEmptyTags) {
  struct Case {
    const char *name;
    int options;
    std::string xml;
  };
  const Case cases[] = {
      {"default: declaration, indented, self-closing", xsoFormat | xsoAsXml,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">\n"
       "  <infNFe versao=\"4.00\">\n"
       "    <ide/>\n"
       "  </infNFe>\n"
       "</NFe>\n"},
      {"writer's: no declaration, no empty tags", xsoNoDecl | xsoNoEmpty,
       "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\">"
       "<ide></ide></infNFe></NFe>\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh document for each case, because options set with SetSaveOptions stay with the
    // document.
    TVektXmlDocument doc("NFe", kNFe);
    TVektXmlNode *inf = doc.Root()->AddChild("infNFe");
    inf->SetAttribute("versao", "4.00");
    inf->AddChild("ide");
    // Read before SetSaveOptions, so 33 is what a new document starts with. A change of that
    // default would silently alter the output of callers that never set options.
    EXPECT_EQ(doc.SaveOptions(), 33);
    doc.SetSaveOptions(c.options);
    EXPECT_EQ(doc.GetXml(), c.xml);
  }
}

TEST(TVektXmlDocument, SetContentWritesCDataOnlyForOneWholeSection) {
  struct Case {
    const char *name;
    std::string text;
    std::string outer;
  };
  // Text becomes a CDATA section only if it starts with the opening marker and its first end
  // marker is also its last characters. In "<![CDATA[x]]>y]]>" the first end marker comes too
  // early, and since a section cannot contain that marker, the whole string is escaped as ordinary
  // text.
  const Case cases[] = {
      {"one whole section", "<![CDATA[a<b & c]]>", "<x><![CDATA[a<b & c]]></x>"},
      {"empty section", "<![CDATA[]]>", "<x><![CDATA[]]></x>"},
      {"plain text is escaped", "a<b & c>d", "<x>a&lt;b &amp; c&gt;d</x>"},
      {"text around a section stays text", "antes <![CDATA[x]]> depois",
       "<x>antes &lt;![CDATA[x]]&gt; depois</x>"},
      {"a second end marker inside", "<![CDATA[x]]>y]]>", "<x>&lt;![CDATA[x]]&gt;y]]&gt;</x>"},
      {"no end marker", "<![CDATA[sem fim", "<x>&lt;![CDATA[sem fim</x>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TVektXmlDocument doc("x");
    doc.Root()->SetContent(c.text);
    EXPECT_EQ(doc.Root()->OuterXml(), c.outer);
    // What went in is what comes out: nothing outside the markers is lost.
    const bool cdata = c.outer.find("CDATA[") != std::string::npos &&
                       c.outer.find("&lt;![CDATA") == std::string::npos;
    // The opening marker has 9 characters and the closing one 3, hence the 12. For the first case
    // the text is 19 long, so substr(9, 7) leaves "a<b & c". Escaped cases must return the input
    // unchanged, markers included.
    EXPECT_EQ(doc.Root()->Content(), cdata ? c.text.substr(9, c.text.size() - 12) : c.text);
  }
}

TEST(TVektXmlDocument, AccentedTextIsUtf8InsideAndWindows1252Outside) {
  TVektXmlDocument doc("enderEmit", kNFe);
  doc.SetSaveOptions(xsoNoDecl);
  TVektXmlNode *mun = doc.Root()->AddChild("xMun");
  mun->SetContent("São Paulo");
  doc.Root()->SetAttribute("cidade", "São Paulo");
  TVektXmlNode *obs = doc.Root()->AddChild("obs");
  obs->SetContent("<![CDATA[São Paulo]]>");

  const std::string xml = doc.GetXml();
  // Three hits are expected because the same words went in by three routes: element text,
  // attribute value and CDATA section. Each route has to do its own conversion to UTF-8.
  EXPECT_EQ(Occurrences(xml, "S\xC3\xA3o Paulo"), 3u) << xml;
  // C3 83 is the UTF-8 form of the character whose Windows-1252 byte is C3. It would appear if
  // text already in UTF-8 were taken for Windows-1252 and converted again.
  EXPECT_EQ(Occurrences(xml, "\xC3\x83"), 0u) << "converted twice: " << xml;
  EXPECT_EQ(mun->Content(), "São Paulo");
  EXPECT_EQ(obs->Content(), "São Paulo");
  EXPECT_EQ(doc.Root()->Attributes().Find("cidade")->Content(), "São Paulo");

  // And back in: a reloaded document reads the same Windows-1252 text.
  TVektXmlDocument reloaded;
  // The text was saved without a declaration, so no encoding is named in it and the parser has to
  // fall back on UTF-8, the XML default.
  reloaded.LoadFromXml(xml);
  EXPECT_EQ(reloaded.Root()->Children().FindByName("xMun")->Content(), "São Paulo");
}

TEST(TVektXmlDocument, XmllintAcceptsWhatGetXmlWrites) {
  TVektXmlDocument doc("NFe", kNFe);
  TVektXmlNode *inf = doc.Root()->AddChild("infNFe");
  inf->SetAttribute("Id", "NFe3519");
  // The content mixes accents with markup characters, so both the encoding and the escaping must
  // be right for an outside parser to accept the file.
  inf->AddChild("xNome")->SetContent("Açúcar & Café <Ltda>");
  inf->AddChild("infCpl")->SetContent("<![CDATA[Observação: <b>]]>");
  inf->AddChild("Signature", "http://www.w3.org/2000/09/xmldsig#");
  TempFolder folder;
  for (int options : {xsoFormat | xsoAsXml, xsoNoDecl | xsoNoEmpty}) {
    SCOPED_TRACE(options);
    doc.SetSaveOptions(options);
    const std::string file = folder.Path() + "/nfe.xml";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before xmllint opens it; a named stream would still be holding buffered text.
    std::ofstream(file, std::ios::binary) << doc.GetXml();
    EXPECT_EQ(std::system(("xmllint --noout '" + file + "' 2>&1").c_str()), 0) << doc.GetXml();
  }
}

TEST(TVektXmlNodeList, FindByNameMatchesThePrefixAndFindByLocalNameIgnoresIt) {
  TVektXmlDocument doc;
  doc.LoadFromXml("<r xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">"
                  "<ds:Signature>com</ds:Signature><Signature>sem</Signature>"
                  "<Signature>outra</Signature></r>");
  const TVektXMLNodeList &children = doc.Root()->Children();
  struct Case {
    const char *name;
    TVektXmlNode *found;
    const char *content; // null: nothing found
  };
  // The lookups run while the array is built and return pointers into doc. Where several children
  // match, the first in document order wins: "Signature" by name skips ds:Signature and gives
  // "sem", while by local name it gives "com".
  const Case cases[] = {
      {"prefixed name", children.FindByName("ds:Signature"), "com"},
      {"name without prefix", children.FindByName("Signature"), "sem"},
      {"local name", children.FindByLocalName("Signature"), "com"},
      {"a prefix is not a local name", children.FindByLocalName("ds:Signature"), nullptr},
      {"absent", children.FindByName("infNFe"), nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The null case is handled first because comparing a std::string with a null const char
    // pointer is undefined.
    if (!c.content) {
      EXPECT_EQ(c.found, nullptr);
      continue;
    }
    ASSERT_NE(c.found, nullptr);
    EXPECT_EQ(c.found->Content(), c.content);
  }
  EXPECT_EQ(children.FindAllByName("Signature").size(), 2u);
  EXPECT_EQ(children.FindAllByName("ds:Signature").size(), 1u);
  EXPECT_EQ(children.FindAllByLocalName("Signature").size(), 3u);
  EXPECT_TRUE(children.FindAllByName("x").empty());
  EXPECT_EQ(children.Items(0).LocalName(), "Signature");
  // The root has three element children, so the valid indexes are 0 to 2. An index past the end
  // raises instead of returning null as the Find methods do.
  EXPECT_THROW(children.Items(3), runtime::EListError);
}

TEST(TVektXmlDocument, LoadFromXmlReplacesTheDocumentAndKeepsItOnAParseError) {
  TVektXmlDocument doc("antigo");
  // This tree holds a namespace, an attribute, an element, text and a comment, so the next load
  // has to dispose of each of these node kinds.
  doc.LoadFromXml("<primeiro xmlns=\"urn:a\" a=\"1\"><b>x</b>texto<!-- c --></primeiro>");
  doc.LoadFromXml("<segundo xmlns:p=\"urn:b\"><p:c p:d=\"2\">y</p:c></segundo>");
  ASSERT_NE(doc.Root(), nullptr);
  EXPECT_EQ(doc.Root()->Name(), "segundo");
  EXPECT_EQ(doc.Root()->Children().Items(0).Attributes().Find("p:d")->Content(), "2");

  const std::string message =
      ThrownMessage([&] { doc.LoadFromXml("<terceiro><aberto></terceiro>"); });
  // The closing tag is spent on aberto, so terceiro is still open when the text ends. The message
  // is libxml2's text unaltered, trailing line break included.
  EXPECT_EQ(message, "Premature end of data in tag terceiro line 1\n"); // libxml2's own words
  ASSERT_NE(doc.Root(), nullptr);
  EXPECT_EQ(doc.Root()->Name(), "segundo");
  // Checks the serialised text as well as the root's name: a failed load must leave the whole
  // earlier tree intact, not merely a root pointer.
  EXPECT_NE(doc.GetXml().find("<p:c p:d=\"2\">y</p:c>"), std::string::npos);
}

TEST(TVektXmlDocument, EveryWrapperFreesItsNodeOnce) {
  // Run under the sanitizers: a node freed twice or never fails the run.
  TVektXmlDocument doc("raiz");
  TVektXmlNode *root = doc.Root();
  doc.CreateElement("solto")->SetContent("nunca ligado"); // freed with its wrapper
  // CreateElement hands back an owning pointer to an element that is not yet in the tree. Children
  // and attributes can be added in that state; AppendChild then takes ownership and returns a
  // plain pointer for further use.
  auto child = doc.CreateElement("filho", "urn:x", "x");
  child->AddChild("neto")->SetContent("n");
  child->SetAttribute("a", "1");
  child->SetAttribute("a", "2"); // the same attribute node again
  TVektXmlNode *appended = root->AppendChild(std::move(child));
  ASSERT_NE(appended, nullptr);
  EXPECT_EQ(appended->Attributes().Count(), 1);
  EXPECT_EQ(appended->Attributes().Items(0).Content(), "2");
  EXPECT_EQ(root->Children().Count(), 1);
  // A null child is accepted and ignored, which lets callers append the result of a function that
  // may decide to produce no element.
  EXPECT_EQ(root->AppendChild(nullptr), nullptr);

  // A text node appended after a text node merges into it: one wrapper stays.
  root->SetContent("a");
  // The copy must be a separate, unlinked node. Passing the wrapped original would give two owners
  // to one node.
  auto copy = std::make_unique<TVektXmlNode>(
      &doc, model::xmlCopyNode(root->XmlNode()->last, 1)); // a detached text "a"
  // libxml2 adds the new text to the last text node and frees the node it was given. The returned
  // pointer is therefore the existing child's wrapper, and the wrapper passed in must not free its
  // node again.
  TVektXmlNode *merged = root->AppendChild(std::move(copy));
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->Content(), "aa");
  EXPECT_EQ(root->Children().Count(), 2);
  // Each append copies the current last text, so the content doubles: "a" became "aa" and now
  // becomes "aaaa". The count stays at 2, the filho element and a single text node.
  EXPECT_EQ(root->AppendChild(
                std::make_unique<TVektXmlNode>(&doc, model::xmlCopyNode(root->XmlNode()->last, 1))),
            merged);
  EXPECT_EQ(root->Children().Count(), 2);
  EXPECT_EQ(root->OuterXml(),
            "<raiz><filho xmlns:x=\"urn:x\" a=\"2\"><neto>n</neto></filho>aaaa</raiz>");

  // A new root frees the old tree; Clear frees the new one.
  doc.SetRoot(doc.CreateElement("outra"));
  EXPECT_EQ(doc.Root()->Name(), "outra");
  doc.SetSaveOptions(xsoNoDecl);
  EXPECT_EQ(doc.GetXml(), "<outra/>\n");
  doc.Clear();
  EXPECT_EQ(doc.Root(), nullptr);
}

TEST(TVektXmlDocument, EntityReferencesAreFreedWithTheirDocument) {
  // Without substitution an entity reference stays a node whose children
  // belong to the declaration: freeing them as the element's would free them twice.
  TVektXmlDocument doc;
  doc.LoadFromXml("<!DOCTYPE a [<!ENTITY e \"<b>valor</b>\">]><a>x&e;y</a>");
  // The three children are the text x, the unexpanded reference and the text y. Content still
  // follows the reference into the declaration, which is how "valor" gets into the result.
  EXPECT_EQ(doc.Root()->Children().Count(), 3);
  EXPECT_EQ(doc.Root()->Content(), "xvalory");
  // The second load frees the tree that holds the reference, the moment at which a double free
  // would occur.
  doc.LoadFromXml("<c/>");
  EXPECT_EQ(doc.Root()->Name(), "c");
}

TEST(TVektXmlDocument, ExternalEntitiesNeverReadFiles) {
  TempFolder folder;
  const std::string secret = folder.Path() + "/segredo.txt";
  std::ofstream(secret) << "SENHA-DO-CERTIFICADO";
  const std::string xml =
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret + "\">]><a>antes&x;depois</a>";
  // With 0 the reference stays a node in the tree; with 1 the parser tries to replace it by the
  // file's text. Both ways must come out without the file's content.
  for (int substitute : {0, 1}) {
    SCOPED_TRACE(substitute);
    // Set before the load because libxml2 copies this default into a parser context when the
    // context is created.
    SubstituteEntities scope(substitute);
    TVektXmlDocument doc;
    doc.LoadFromXml(xml);
    EXPECT_EQ(doc.Root()->Content().find("SENHA"), std::string::npos);
    EXPECT_EQ(doc.GetXml().find("SENHA"), std::string::npos);
  }

  // Only an XSD being parsed may read files, and only from its own folder.
  SubstituteEntities scope(1);
  {
    TempFolder other;
    // The entity's file lies outside this folder, so the reference expands to nothing and parsing
    // still succeeds: "antes" and "depois" simply meet.
    ExternalEntityFolderScope elsewhere(other.Path());
    TVektXmlDocument doc;
    doc.LoadFromXml(xml);
    EXPECT_EQ(doc.Root()->Content(), "antesdepois");
  }
  ExternalEntityFolderScope schemas(folder.Path());
  TVektXmlDocument doc;
  doc.LoadFromXml(xml);
  // The positive case proves that the empty results above come from the folder rule and not from a
  // wrong path or from entities being ignored altogether.
  EXPECT_EQ(doc.Root()->Content(), "antesSENHA-DO-CERTIFICADOdepois");
}

// The text's length tells where it ends, not its first NUL: a NUL inside is
// no XML, even after a complete element.
TEST(TVektXmlDocument, LoadFromXmlReadsTheWholeText) {
  struct Case {
    const char *name;
    std::string xml;
    std::string message;
  };
  // The lengths are given because a std::string built from a bare literal would stop at the first
  // NUL. In the first case 9 characters of element, the NUL and 7 more make 17.
  const Case cases[] = {
      {"NUL and garbage after the root", std::string("<a>ok</a>\0<b>lixo", 17),
       "Char 0x0 out of allowed range\n"},
      {"NUL inside content", std::string("<a>o\0k</a>", 10), "Char 0x0 out of allowed range\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TVektXmlDocument doc("antigo");
    EXPECT_EQ(ThrownMessage([&] { doc.LoadFromXml(c.xml); }), c.message);
    EXPECT_EQ(doc.Root()->Name(), "antigo");
  }
}

// libxml2 reports nothing on standard error, whatever the document and the
// thread; its errors reach the caller's message only.
TEST(TVektXmlDocument, BadDocumentsPrintNothing) {
  // Starts at -1 so that the later check for 0 passes only if the command really delivered an exit
  // status.
  int status = -1;
  // The parsing runs in a separate process with standard error joined to standard output, so a
  // line written directly by the library is captured too.
  EXPECT_EQ(vekt::testing::CommandOutput(vekt::testing::ShellQuote(VEKT_QUIET_PARSE) + " 2>&1",
                                         &status),
            "");
  EXPECT_EQ(status, 0);
}

TEST(TVektXmlNode, RefusalsRaiseTheLayersMessages) {
  TVektXmlDocument doc("raiz");
  TVektXmlNode *root = doc.Root();
  root->AddNamespace("urn:a", "a");
  struct Case {
    const char *name;
    std::function<void()> run;
    std::string message;
  };
  // The entries only store functions; they run in order in the loop below. The repeated prefix
  // fails because root already declares "a", and a href made of blanks counts as empty. With both
  // arguments null, the document is the one reported.
  const Case cases[] = {
      {"wrapper without document", [] { TVektXmlNode(nullptr, nullptr); },
       "XmlDocument não pode ser nulo."},
      {"wrapper without node", [&] { TVektXmlNode(&doc, nullptr); }, "XmlNode não pode ser nulo."},
      {"empty href", [&] { root->AddNamespace("  ", "b"); },
       "Erro Namespace não pode ser vazio ou nulo"},
      {"prefix declared twice", [&] { root->AddNamespace("urn:c", "a"); },
       "Erro ao adicionar namespace"},
      {"attribute on a CDATA section",
       [&] { root->AppendChild(doc.CreateCDATA("c"))->SetAttribute("a", "1"); },
       "Erro ao adicionar atributo"},
      {"not well-formed", [&] { doc.LoadFromXml("<a>"); },
       "Premature end of data in tag a line 1\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ThrownMessage(c.run), c.message);
  }
  // Counted after the refusals, so neither failed AddNamespace call may have left a declaration
  // behind. Using root here also relies on the failed load having kept the tree.
  EXPECT_EQ(root->Namespaces().Count(), 1);
  EXPECT_EQ(root->Namespaces().Items(0).Prefix(), "a");
  EXPECT_EQ(root->Namespaces().Items(0).Href(), "urn:a");
}

namespace {
// libxml2 missing: every test here loads from an empty folder.
class WithoutLibXml2 : public ::testing::Test {
protected:
  // Earlier tests in the same process may already have loaded the library. It is let go first, so
  // that the next call has to look in the empty folder.
  void SetUp() override {
    LibXml2Finalizar();
    SetLibXml2Folder(empty_.Path());
  }
  void TearDown() override { SetLibXml2Folder(""); }
  TempFolder empty_;
};
} // namespace

TEST_F(WithoutLibXml2, DocumentCallsSayTheLibraryCouldNotBeLoaded) {
  // Constructing without a root name needs no library call, so the failure is put off until the
  // document is first asked to parse or serialise.
  TVektXmlDocument doc; // no root asked: nothing to fail yet
  EXPECT_EQ(doc.Root(), nullptr);
  const std::string missing = "Não foi possível carregar a biblioteca LibXml2.";
  EXPECT_EQ(ThrownMessage([&] { doc.LoadFromXml("<a/>"); }), missing);
  EXPECT_EQ(ThrownMessage([&] { (void)doc.GetXml(); }), missing);
  // A root name makes the constructor create a node at once. Without the library that node is
  // null, so the wrapper's complaint is raised instead of the loading message.
  EXPECT_EQ(ThrownMessage([] { TVektXmlDocument("NFe"); }), "XmlNode não pode ser nulo.");
}
} // namespace vekt::fiscal::model
