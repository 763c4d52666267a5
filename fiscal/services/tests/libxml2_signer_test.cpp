/*
 * Signs XML documents, then has the signatures, digests and schema verdicts confirmed by xmlsec1,
 * xmllint and openssl, run as shell commands that must be on the PATH. SignerTest holds one
 * TDFeSSL with the e-CNPJ certificate and a signer built over it; a test signs a text or a libxml2
 * tree and compares the signer's own checks with the tools' answers. The helpers hand documents to
 * the tools in scratch files with fixed names, so a later call overwrites an earlier one's file.
 * Checking a signature leaves the facade with no certificate loaded, and the next signing loads
 * the configured one again. The two tests at the end build their own signer, and one of them
 * unloads the libxml2 that the whole process shares.
 */
#include <gtest/gtest.h>

#include "fiscal/services/libxml2_signer.h"

#include "base/strings.h"
#include "base/xml_text.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/model/libxml2.h"
#include "fiscal/model/tests/nfe_fixtures.h"
#include "fiscal/model/xml_document.h"
#include "fiscal/services/dfe_ssl.h"
#include "fiscal/services/tests/test_tools.h"
#include "fiscal/services/xml_sign_document.h"
#include "net/codecs.h"

#include <functional>
#include <optional>

namespace vekt::fiscal::services {
namespace {
using certstore::testing::Fixture;
using certstore::testing::FixtureDir;
using model::EVektDFeException;
using testing::MessageOf;
using testing::ReadBytes;
using testing::CommandOutput;
using testing::WriteBytes;

const std::string kSchemas = VEKT_SCHEMAS_DIR;
// xmlsec1 matches the elements of --id-attr by namespace and name together, so this has to equal
// the xmlns of the signed documents.
const std::string kNfeNs = "http://www.portalfiscal.inf.br/nfe";

// The search resumes one character after each match, not after its end, so overlapping matches
// count too: "aa" in "aaa" is found at 0 and at 1 and gives 2.
int Occurrences(const std::string &text, const std::string &what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// A facade whose crypto plug-in reads the e-CNPJ test certificate from PFX
// bytes, and the signer over it.
class SignerTest : public testing::ScratchFolder {
protected:
  void SetUp() override {
    ssl_.SetSSLCryptLib(cryWinCrypt);
    ssl_.SetDadosPFX(Fixture("ecnpj.pfx"));
    ssl_.SetSenha("1234");
  }

  // The remaining arguments of Assinar are fixed here, so a test that wants another algorithm sets
  // it on ssl_ before calling.
  std::string Sign(const std::string &xml, const std::string &docElement,
                   const std::string &infElement) {
    return signer_.Assinar(xml, docElement, infElement, "", "", "", "", "");
  }

  // xmlsec1's verdict on a signature over the element \p infElement (with
  // its Id attribute an XML ID) of the NF-e namespace; \p others names more
  // elements whose Id is an XML ID.
  bool XmlsecVerifies(const std::string &signedXml, const std::string &infElement,
                      const std::vector<std::string> &others = {}) {
    WriteBytes(Path("signed.xml"), signedXml);
    std::string ids = " --id-attr:Id " + kNfeNs + ":" + infElement;
    for (const std::string &other : others)
      ids += " --id-attr:Id " + kNfeNs + ":" + other;
    int status = -1;
    std::string out = CommandOutput("xmlsec1 --verify --trusted-pem " + FixtureDir() + "/ca.pem" +
                                     ids + " " + Path("signed.xml") + " 2>&1",
                                 &status);
    // A non-zero status is a verdict only if xmlsec1 itself reported a failure. Without this
    // check, a shell that cannot find the program would pass for a rejected signature, and the
    // tests that expect a rejection would succeed for the wrong reason.
    EXPECT_TRUE(status == 0 || out.find("FAIL") != std::string::npos ||
                out.find("Error") != std::string::npos)
        << out;
    return status == 0;
  }

  // \p document with a Signature template before the closing tag of
  // \p docElement, signed by xmlsec1 with the e-CPF key as other signers
  // write signatures: \p p is the XML-DSig prefix ("ds:" or none), the
  // algorithms are named after their namespaces' '#'.
  std::string SignedByXmlsec(const std::string &document, const std::string &docElement,
                             const std::string &p, const std::string &referenceAttributes,
                             const std::string &signatureMethod, const std::string &digestMethod,
                             const std::vector<std::string> &idElements) {
    std::string tmpl = document;
    // The template leaves DigestValue, SignatureValue and X509Certificate empty for xmlsec1 to
    // fill in. The namespace declaration needs the prefix without its colon: "ds:" gives xmlns:ds,
    // and an empty prefix gives plain xmlns. docElement must have a closing tag in the document,
    // because insert throws std::out_of_range when find returns npos.
    tmpl.insert(
        tmpl.find("</" + docElement + ">"),
        "<" + p + "Signature xmlns" + (p.empty() ? "" : ":" + p.substr(0, p.size() - 1)) +
            "=\"http://www.w3.org/2000/09/xmldsig#\"><" + p + "SignedInfo><" + p +
            "CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><" +
            p + "SignatureMethod Algorithm=\"" + signatureMethod + "\"/><" + p + "Reference " +
            referenceAttributes + "><" + p + "Transforms><" + p +
            "Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/><" + p +
            "Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></" + p +
            "Transforms><" + p + "DigestMethod Algorithm=\"" + digestMethod + "\"/><" + p +
            "DigestValue/></" + p + "Reference></" + p + "SignedInfo><" + p + "SignatureValue/><" +
            p + "KeyInfo><" + p + "X509Data><" + p + "X509Certificate/></" + p + "X509Data></" + p +
            "KeyInfo></" + p + "Signature>");
    WriteBytes(Path("template.xml"), tmpl);
    std::string ids;
    // Every element that carries an Id the reference may name has to be listed, or xmlsec1 cannot
    // find what it must digest.
    for (const std::string &element : idElements)
      ids += " --id-attr:Id " + kNfeNs + ":" + element;
    int status = -1;
    // The certificate after the comma goes along with the key, and xmlsec1 writes it into the
    // X509Certificate element of the template.
    std::string out = CommandOutput("xmlsec1 --sign --privkey-pem " + FixtureDir() + "/ecpf.key," +
                                     FixtureDir() + "/ecpf.pem" + ids + " --output " +
                                     Path("theirs.xml") + " " + Path("template.xml") + " 2>&1",
                                 &status);
    EXPECT_EQ(status, 0) << out;
    return ReadBytes(Path("theirs.xml"));
  }

  // \p signedXml with its SignedInfo signed again by openssl with the e-CNPJ
  // key, as someone who edited SignedInfo and holds the key would.
  std::string SignedInfoSignedAgain(const std::string &signedXml) {
    auto doc = XmlSignDocument::Parse(signedXml);
    EXPECT_TRUE(doc);
    // EXPECT_TRUE does not stop the function, and the ASSERT macros cannot be used in one that
    // returns a value, so this return keeps the null document from being used below.
    if (!doc)
      return signedXml;
    // SignedInfo is canonicalized as a node of its document, so the namespace it inherits from
    // Signature is part of the bytes signed. Cutting the text out of the document would lose it,
    // and the new signature would not hold.
    WriteBytes(Path("signedinfo.xml"),
               doc->CanonicalizeNode(XmlSignDocument::FindNode(doc->Root(), "SignedInfo")));
    // openssl signs with RSA over SHA-1, so the document's SignatureMethod must be rsa-sha1 for
    // the new value to match. The -w0 option keeps the base64 on one line, as it goes straight
    // into SignatureValue.
    const std::string value = CommandOutput("openssl dgst -sha1 -sign " + FixtureDir() +
                                         "/ecnpj.key " + Path("signedinfo.xml") + " | base64 -w0");
    EXPECT_FALSE(value.empty());
    XmlSignDocument::SetContent(XmlSignDocument::FindNode(doc->Root(), "SignatureValue"), value);
    return doc->Xml(false);
  }

  // Both xmlsec1 and our own check accept the signature of \p infElement.
  void ExpectSignatureHolds(const std::string &signedXml, const std::string &infElement) {
    EXPECT_TRUE(XmlsecVerifies(signedXml, infElement));
    std::string msg;
    EXPECT_TRUE(signer_.ValidarAssinatura(signedXml, msg, infElement, "", "", "", "")) << msg;
  }

  bool XmllintValidates(const std::string &xml, const std::string &schema) {
    WriteBytes(Path("doc.xml"), xml);
    int status = -1;
    // The exit status alone is the answer: zero when the document validates, anything else counts
    // as false. The error text is dropped because the tests compare verdicts with xmllint, not
    // messages.
    CommandOutput("xmllint --noout --schema " + schema + " " + Path("doc.xml") + " 2>/dev/null",
               &status);
    return status == 0;
  }

  // Declared before signer_, which is constructed from it; members are built in this order and
  // destroyed in the reverse one.
  TDFeSSL ssl_;
  TDFeSSLXmlSignLibXml2 signer_{ssl_};
};

// Covers the three kinds of document, each with its own root, signed element and schema. One
// signed text goes through xmlsec1, xmllint and the signer's own checks, and its digest is then
// computed again from scratch with outside tools.
TEST_F(SignerTest, SignsWhatXmlsecAndTheSchemasAccept) {
  struct Case {
    const char *file;
    const char *docElement;
    const char *infElement;
    const char *schema;
  };
  const Case cases[] = {
      {"nfe.xml", "NFe", "infNFe", "nfe_v4.00.xsd"},
      {"evento.xml", "evento", "infEvento", "eventoCancNFe_v1.00.xsd"},
      {"inut.xml", "inutNFe", "infInut", "inutNFe_v4.00.xsd"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string unsigned_ = ReadBytes(std::string(VEKT_TEST_DATA "/") + c.file);
    const std::string xml = Sign(unsigned_, c.docElement, c.infElement);

    EXPECT_EQ(xml.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(Occurrences(xml, "<Signature "), 1);
    // The Signature must be the last child of the root. "</Signature></" has 14 characters and the
    // final ">" is one more, hence 15 plus the name: for NFe the last 18 characters have to be
    // "</Signature></NFe>".
    EXPECT_EQ(xml.substr(xml.size() - 15 - std::string(c.docElement).size()),
              std::string("</Signature></") + c.docElement + ">");
    // The Id is read from the unsigned text, so the reference is compared with what the document
    // brought and not with something the signer wrote.
    const std::string id = base::ExtrairTextoEntre(unsigned_, "Id=\"", "\"", false);
    EXPECT_NE(xml.find("<Reference URI=\"#" + id + "\">"), std::string::npos);
    EXPECT_EQ(base::ConteudoDaTag(xml, "X509Certificate", false, false, false),
              ssl_.DadosCertificado().DERBase64());

    EXPECT_TRUE(XmlsecVerifies(xml, c.infElement));
    const std::string schema = kSchemas + "/" + c.schema;
    std::string msg;
    EXPECT_TRUE(signer_.Validar(xml, schema, msg)) << msg;
    EXPECT_TRUE(XmllintValidates(xml, schema));
    EXPECT_TRUE(signer_.ValidarAssinatura(xml, msg, c.infElement, "", "", "", "")) << msg;
    EXPECT_EQ(msg, "");

    // The digest is SHA-1 of the element's canonical form as xmllint writes
    // it, the element standing alone with the namespace it inherits.
    std::string element = base::ConteudoDaTag(xml, c.infElement, true, false, false);
    // The element's text cut from the document lacks the xmlns it inherits from the root, while
    // its canonical form inside the document includes it. The position is just after the name: for
    // infNFe it is 1 + 6 = 7, which gives "<infNFe xmlns=... ".
    element.insert(1 + std::string(c.infElement).size(), " xmlns=\"" + kNfeNs + "\"");
    WriteBytes(Path("element.xml"), element);
    std::string digest = CommandOutput("xmllint --c14n " + Path("element.xml") +
                                    " | openssl dgst -sha1 -binary | base64");
    // base64 ends its output with a line break that DigestValue does not have. The 20 bytes of a
    // SHA-1 give 28 characters, too few for base64 to wrap the line in between.
    EXPECT_EQ(base::ConteudoDaTag(xml, "DigestValue", false, false, false) + "\n", digest);
  }
}

// The writer's whole invoices, signed by this signer as the program signs
// them, and checked by xmlsec1, the schemas (ours and xmllint) and our check;
// a value changed after signing fails all of them.
TEST_F(SignerTest, SignsEveryFixtureInvoice) {
  using namespace model::testing;
  struct Case {
    const char *nome;
    void (*preencher)(model::TNFe &);
    bool processada;
    bool retirarAcentos;
  };
  // The one processed invoice is validated against the procNFe schema, the others against the nfe
  // schema. The last case keeps its accents, so that non-ASCII text passes through the writer, the
  // signer and each verifier.
  const Case cases[] = {
      {"nfe-regime-normal", NFeRegimeNormal, false, true},
      {"nfe-autorizada", NFeAutorizada, true, true},
      {"nfce-simples-nacional", NFCeSimplesNacional, false, true},
      {"nfe-reforma-tributaria", NFeReformaTributaria, false, true},
      {"nfe-importacao-combustivel-veiculo", NFeImportacaoCombustivelVeiculo, false, true},
      {"nfe-com-acentos", NFeComAcentos, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nome);
    FusoFixo fuso;
    model::TNFe nfe;
    c.preencher(nfe);
    std::vector<std::string> alertas;
    const std::string xml = Sign(EscreverParaAssinar(nfe, alertas, c.retirarAcentos), "NFe", "infNFe");
    EXPECT_EQ(alertas, std::vector<std::string>{});
    if (!c.retirarAcentos) {
      // C3 83 is Ã in UTF-8. The bytes are spelled out so that the check does not depend on the
      // encoding of the source.
      EXPECT_NE(xml.find("AVENIDA S\xC3\x83O JO\xC3\x83O"), std::string::npos);
      EXPECT_NE(xml.find("<xProd>P\xC3\x83O DE QUEIJO CONGELADO &lt;1 KG&gt;</xProd>"),
                std::string::npos);
    }
    EXPECT_EQ(Occurrences(xml, "<Signature "), 1);
    EXPECT_EQ(xml.find_first_of("\r\n"), std::string::npos);
    EXPECT_TRUE(XmlsecVerifies(xml, "infNFe"));
    const std::string schema = kSchemas + (c.processada ? "/procNFe_v4.00.xsd" : "/nfe_v4.00.xsd");
    std::string msg;
    EXPECT_TRUE(signer_.Validar(xml, schema, msg)) << msg;
    EXPECT_TRUE(XmllintValidates(xml, schema));
    EXPECT_TRUE(signer_.ValidarAssinatura(xml, msg, "infNFe", "", "", "", "")) << msg;

    // Puts a second decimal point into the total, so that a value such as 10.00 becomes 1.10.00.
    // That breaks the number's pattern in the schema and the digest of infNFe at once, and one
    // edit serves both refusals.
    const std::string broken = base::SubstituirSePresente(xml, "<vNF>", "<vNF>1.");
    // The substitution gives back the same text when the tag is absent. This stops the test there,
    // before the refusals below are asked of an intact document.
    ASSERT_NE(broken, xml);
    EXPECT_FALSE(XmlsecVerifies(broken, "infNFe"));
    EXPECT_FALSE(signer_.Validar(broken, schema, msg));
    // rfind with position 0 finds a match only at the very start, so this tests a prefix; the rest
    // of the message is free text from libxml2.
    EXPECT_EQ(msg.rfind(" --> 1839 - ", 0), 0u) << msg;
    EXPECT_FALSE(XmllintValidates(broken, schema));
    EXPECT_FALSE(signer_.ValidarAssinatura(broken, msg, "infNFe", "", "", "", ""));
    EXPECT_EQ(msg, "DigestValue não confere. Conteúdo de \"infNFe\" foi alterado");
  }
}

// The writer's tree signed in place is, byte for byte, what signing its text
// gives, and validates as its text does; a tree whose text would read back
// otherwise, or that holds a signature, is left as it was for the text.
TEST_F(SignerTest, SignsTheWritersTreeAsItsText) {
  using namespace model::testing;
  struct Case {
    const char *nome;
    void (*preencher)(model::TNFe &);
    bool retirarAcentos;
    model::TGeracaoAssinatura assinatura;
    // True when AssinarDocumento is expected to sign the tree itself; false when it must return an
    // empty optional, upon which the caller signs the text instead.
    bool pelaArvore;
  };
  const auto semAssinatura = model::TGeracaoAssinatura::gaNunca;
  const Case cases[] = {
      {"nfe-regime-normal", NFeRegimeNormal, true, semAssinatura, true},
      {"nfce-simples-nacional", NFCeSimplesNacional, true, semAssinatura, true},
      {"nfe-reforma-tributaria", NFeReformaTributaria, true, semAssinatura, true},
      {"nfe-importacao-combustivel-veiculo", NFeImportacaoCombustivelVeiculo, true, semAssinatura,
       true},
      {"nfe-com-acentos", NFeComAcentos, false, semAssinatura, true},
      {"state the schema refuses",
       [](model::TNFe &nfe) {
         // A regular invoice with one value outside the schema. It still signs, but both
         // validations must refuse it, which compares their error messages and not only two
         // successes.
         NFeRegimeNormal(nfe);
         nfe.emit.enderEmit.UF = "XX";
       },
       true, semAssinatura, true},
      {"a signature template in the tree", NFeRegimeNormal, true,
       model::TGeracaoAssinatura::gaSempre, false},
      {"nfeProc at the root", NFeAutorizada, true, semAssinatura, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nome);
    FusoFixo fuso;
    model::TNFe nfe;
    c.preencher(nfe);
    model::TNFeXmlWriter writer(nfe);
    writer.Opcoes().ModoAssinatura = c.assinatura;
    writer.Opcoes().RetirarAcentos = c.retirarAcentos;
    writer.GerarXml();
    // Taken before AssinarDocumento, which puts the signature into this same tree; read
    // afterwards, the text would already be signed and there would be nothing to compare with.
    const std::string texto = std::string(base::DeclaracaoXmlUtf8) + writer.Document().GetXml();
    const std::string schema = kSchemas + "/nfe_v4.00.xsd";

    const std::optional<std::string> arvore =
        signer_.AssinarDocumento(writer.Document().XmlDoc(), "NFe", "infNFe");
    if (!c.pelaArvore) {
      EXPECT_FALSE(arvore);
      // Serializing again shows that a refusal came before any change to the tree, so its text can
      // still be signed in the ordinary way.
      EXPECT_EQ(std::string(base::DeclaracaoXmlUtf8) + writer.Document().GetXml(), texto);
      continue;
    }
    const std::string assinado = Sign(texto, "NFe", "infNFe");
    ASSERT_TRUE(arvore);
    EXPECT_EQ(*arvore, assinado);
    std::string msgArvore, msgTexto;
    // The tree now holds the signature that AssinarDocumento added, so this validates the signed
    // document without parsing it again. An empty optional would mean that the tree gave no
    // verdict, which is different from false, the verdict that it is invalid.
    const std::optional<bool> valido =
        signer_.ValidarDocumento(writer.Document().XmlDoc(), schema, msgArvore);
    ASSERT_TRUE(valido);
    EXPECT_EQ(*valido, signer_.Validar(assinado, schema, msgTexto));
    // Equal messages matter in the case with the refused state: a user must see the same error
    // whichever way the document was validated.
    EXPECT_EQ(msgArvore, msgTexto);
  }
}

// Trees built by hand: each that signs gives its text's signature; each that
// would read back otherwise from its text is refused and left as it was.
TEST_F(SignerTest, SignsABuiltTreeOnlyWhenItsTextReadsBackTheSame) {
  struct Case {
    const char *nome;
    std::function<void(model::TVektXmlNode &infNFe)> preencher;
    bool pelaArvore;
  };
  // In the cases that sign, parsing the text gives back the same tree. In the others the text
  // differs from the tree, or the reference cannot be found in it reliably, and a signature made
  // over the tree might not match the one made over the text.
  const Case cases[] = {
      {"plain text and markup characters",
       [](model::TVektXmlNode &inf) {
         inf.SetAttribute("Id", "NFe1");
         // The accents are single Latin-1 bytes, not UTF-8: C3 is Ã, C7 is Ç and DA is Ú. The
         // literal is split after \xDA because the C and A of "CAR" are hexadecimal digits and
         // would be read as part of the escape.
         inf.AddChild("xNome")->SetContent("P\xC3O & A\xC7\xDA"
                                           "CAR <1 KG> \"x\" 'y'\tz");
         inf.AddChild("vazio");
       },
       true},
      {"a CDATA section",
       [](model::TVektXmlNode &inf) {
         inf.SetAttribute("Id", "NFe1");
         inf.AddChild("qrCode")->SetContent("<![CDATA[https://x/?p=1|2]]>");
       },
       true},
      {"tab, CR and LF in an attribute",
       [](model::TVektXmlNode &inf) {
         inf.SetAttribute("Id", "NFe1");
         // libxml2 writes these three characters in an attribute as &#9;, &#13; and &#10;. As
         // references they survive both the removal of line breaks and the parser's attribute
         // normalization, so the text reads back as the tree.
         inf.AddChild("obs")->SetAttribute("xCampo", "a\tb\rc\nd");
       },
       true},
      {"LF in character data",
       [](model::TVektXmlNode &inf) {
         inf.SetAttribute("Id", "NFe1");
         // In character data libxml2 writes LF as it is, and signing the text deletes it: the tree
         // says "linha 1\nlinha 2" where the signed text would say "linha 1linha 2".
         inf.AddChild("infCpl")->SetContent("linha 1\nlinha 2");
       },
       false},
      {"CR in character data",
       [](model::TVektXmlNode &inf) {
         inf.SetAttribute("Id", "NFe1");
         inf.AddChild("infCpl")->SetContent("linha 1\rlinha 2");
       },
       false},
      {"a prefixed element name",
       [](model::TVektXmlNode &inf) {
         inf.SetAttribute("Id", "NFe1");
         inf.AddChild("x:infCpl")->SetContent("texto");
       },
       false},
      {"a namespace declaration written as an attribute",
       [](model::TVektXmlNode &inf) {
         inf.SetAttribute("Id", "NFe1");
         // A parser would read xmlns:x back as a namespace declaration, while the tree holds an
         // ordinary attribute. The two have different canonical forms, and so different digests.
         inf.AddChild("infCpl")->SetAttribute("xmlns:x", "urn:x");
       },
       false},
      {"the reference's name in an earlier value",
       [](model::TVektXmlNode &inf) {
         // Whoever looks for Id= in the text meets it first inside the value of versao, before the
         // real attribute. The order of these two calls is what makes the case.
         inf.SetAttribute("versao", "Id=\"2\"");
         inf.SetAttribute("Id", "NFe1");
       },
       false},
      {"a reference that the text escapes",
       [](model::TVektXmlNode &inf) { inf.SetAttribute("Id", "NFe&1"); }, false},
      {"no reference on the first child",
       [](model::TVektXmlNode &inf) { inf.AddChild("ide")->SetAttribute("Id", "NFe1"); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nome);
    model::TVektXmlDocument doc("NFe", kNfeNs);
    // xsoNoDecl leaves the declaration out of GetXml, since the text below gets DeclaracaoXmlUtf8
    // put in front of it; without the option it would have two.
    doc.SetSaveOptions(model::xsoNoDecl | model::xsoNoEmpty);
    c.preencher(*doc.Root()->AddChild("infNFe"));
    const std::string texto = std::string(base::DeclaracaoXmlUtf8) + doc.GetXml();
    const std::optional<std::string> arvore =
        signer_.AssinarDocumento(doc.XmlDoc(), "NFe", "infNFe");
    if (c.pelaArvore) {
      ASSERT_TRUE(arvore);
      EXPECT_EQ(*arvore, Sign(texto, "NFe", "infNFe"));
      // Equality with the text's signature would also hold if both were wrong in the same way, so
      // the result goes to xmlsec1 and to the signer's own check as well.
      ExpectSignatureHolds(*arvore, "infNFe");
    } else {
      EXPECT_FALSE(arvore);
      EXPECT_EQ(std::string(base::DeclaracaoXmlUtf8) + doc.GetXml(), texto);
    }
  }
}

// The signed element keeps its accents (the text was not folded): UTF-8 goes
// through untouched, exactly once each.
TEST_F(SignerTest, AccentedTextSignsAndVerifies) {
  const std::string xml = Sign(ReadBytes(VEKT_TEST_DATA "/nfe.xml"), "NFe", "infNFe");
  // Encoding the text a second time would turn C3 83 into C3 83 C2 83, and the count would be 0.
  EXPECT_EQ(Occurrences(xml, "S\xC3\x83O PAULO"), 1);
  EXPECT_EQ(Occurrences(xml, "Observa\xC3\xA7\xC3\xA3o: pedido n\xC2\xBA 42"), 1);
  EXPECT_TRUE(XmlsecVerifies(xml, "infNFe"));
}

// A UTF-8 declaration, in either case and with either kind of quotes, comes back in one fixed
// form. A document without one gets none, and one that names another encoding loses it. In each
// case the root follows at once, with no line break between.
TEST_F(SignerTest, KeepsOrDropsTheDeclaration) {
  const std::string body = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\">"
                           "<v>1</v></infNFe></NFe>";
  struct Case {
    const char *name;
    std::string xml;
    const char *start;
  };
  const Case cases[] = {
      {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe "},
      {"utf-8 in lower case", "<?xml version='1.0' encoding='utf-8'?>\n" + body,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe "},
      {"no declaration", body, "<NFe "},
      {"another encoding declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body,
       "<NFe "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string xml = Sign(c.xml, "NFe", "infNFe");
    EXPECT_EQ(xml.rfind(c.start, 0), 0u) << xml;
    EXPECT_TRUE(XmlsecVerifies(xml, "infNFe"));
  }
}

TEST_F(SignerTest, ReplacesTheSignatureAlreadyThere) {
  const std::string once = Sign(ReadBytes(VEKT_TEST_DATA "/nfe.xml"), "NFe", "infNFe");
  ssl_.SetSSLDgst(dgstSHA256); // a different signature replaces the first
  const std::string twice = Sign(once, "NFe", "infNFe");
  EXPECT_EQ(Occurrences(twice, "<Signature "), 1);
  // The count alone would also be right if the second call had returned its input untouched. Only
  // a new signature can name this algorithm, as the first was made before the digest was changed.
  EXPECT_NE(twice.find("xmldsig-more#rsa-sha256"), std::string::npos);
  ExpectSignatureHolds(twice, "infNFe");
}

// The schema of the NFC-e wants infNFeSupl before Signature, so the signature belongs after the
// root's last child and not directly after the element it signs.
TEST_F(SignerTest, SignatureGoesAfterInfNFeSupl) {
  std::string nfce = ReadBytes(VEKT_TEST_DATA "/nfe.xml");
  nfce.insert(nfce.find("</NFe>"), "<infNFeSupl><qrCode><![CDATA[https://exemplo.gov.br/qrcode?p="
                                   "35260111222333000181550010000001231123456784|2|2]]></qrCode>"
                                   "<urlChave>https://exemplo.gov.br/nfce</urlChave></infNFeSupl>");
  const std::string xml = Sign(nfce, "NFe", "infNFe");
  const size_t supl = xml.find("</infNFeSupl>");
  ASSERT_NE(supl, std::string::npos);
  // "</infNFeSupl>" has 13 characters, so the signature must start right where that tag ends, with
  // nothing in between.
  EXPECT_EQ(xml.find("<Signature"), supl + 13);
  // The QR code address has to stay a CDATA section through parsing and writing, not be turned
  // into escaped text.
  EXPECT_NE(xml.find("<![CDATA[https://"), std::string::npos);
  EXPECT_TRUE(XmlsecVerifies(xml, "infNFe"));
}

// An empty reference URI stands for the whole document in XML-DSig. The enveloped-signature
// transform takes the Signature out before hashing, which is why the digest must equal that of the
// canonical form of the unsigned text.
TEST_F(SignerTest, DocumentWithoutIdIsSignedWhole) {
  const std::string unsigned_ = "<lote xmlns=\"urn:vekt:lote\" versao=\"1\"><item>1</item>"
                                "<item>dois</item></lote>";
  const std::string xml = Sign(unsigned_, "lote", "");
  EXPECT_NE(xml.find("<Reference URI=\"\">"), std::string::npos);
  WriteBytes(Path("unsigned.xml"), unsigned_);
  std::string digest = CommandOutput("xmllint --c14n " + Path("unsigned.xml") +
                                  " | openssl dgst -sha1 -binary | base64");
  EXPECT_EQ(base::ConteudoDaTag(xml, "DigestValue", false, false, false) + "\n", digest);
  WriteBytes(Path("signed.xml"), xml);
  int status = -1;
  // xmlsec1 is called directly here: with no Id in play there is no element to declare to it, and
  // XmlsecVerifies always declares one.
  std::string out = CommandOutput("xmlsec1 --verify --trusted-pem " + FixtureDir() + "/ca.pem " +
                                   Path("signed.xml") + " 2>&1",
                               &status);
  EXPECT_EQ(status, 0) << out;
  std::string msg;
  EXPECT_TRUE(signer_.ValidarAssinatura(xml, msg, "", "", "", "", "")) << msg;
}

// Line breaks in the text are gone from what is signed, not only from what is
// returned; a line break the document writes as a reference is content and
// stays signed as such.
TEST_F(SignerTest, SignedTextIsTheTextReturned) {
  struct Case {
    const char *name;
    std::string infCpl;
    bool oneLine;
  };
  // Raw line breaks vanish from the content. The two references differ in how libxml2 writes them
  // back: the parser turns &#10; into LF, which is written as a real line break, so that result
  // has two lines. CR is written as &#13; again, so the last case stays on one line.
  const Case cases[] = {
      {"CR LF in content", "linha 1\r\nlinha 2", true},
      {"LF in content", "linha 1\nlinha 2", true},
      {"CR alone", "linha 1\rlinha 2", true},
      {"a reference to LF", "linha 1&#10;linha 2", false},
      {"a reference to CR", "linha 1&#13;linha 2", true},
  };
  const std::string nfe = ReadBytes(VEKT_TEST_DATA "/nfe.xml");
  const std::string obs = "Observa\xC3\xA7\xC3\xA3o: pedido n\xC2\xBA 42";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string xml = Sign(base::SubstituirSePresente(nfe, obs, c.infCpl), "NFe", "infNFe");
    EXPECT_EQ(xml.find_first_of("\r\n") == std::string::npos, c.oneLine);
    ExpectSignatureHolds(xml, "infNFe");
  }
}

// A line break may be the only blank inside a tag; there it separates, in
// content it is deleted.
TEST_F(SignerTest, LineBreaksInsideTagsStillSeparate) {
  std::string nfe = ReadBytes(VEKT_TEST_DATA "/nfe.xml");
  nfe = base::SubstituirSePresente(nfe, "<?xml version=\"1.0\" ", "<?xml version=\"1.0\"\r\n");
  // Here the breaks are the only blanks between the name and its attributes. Deleting them would
  // give <infNFeversao="4.00"Id=..., which does not parse, so within a tag they have to become
  // blanks.
  nfe = base::SubstituirSePresente(nfe, "<infNFe versao=\"4.00\" ", "<infNFe\nversao=\"4.00\"\r");
  // Puts a break in both places at once: the one inside the tag counts as blank, and the one in
  // the content is deleted. Since the content keeps its own space after the break, "VENDA\r\n DE"
  // ends as "VENDA DE" with one blank.
  nfe = base::SubstituirSePresente(nfe, "<natOp>VENDA DE", "<natOp\r\n>VENDA\r\n DE");
  nfe = base::SubstituirSePresente(nfe, "</NFe>", "</NFe\n>");
  const std::string xml = Sign(nfe, "NFe", "infNFe");
  EXPECT_EQ(xml.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << xml.substr(0, 60);
  EXPECT_NE(xml.find("<infNFe versao=\"4.00\" Id=\"NFe"), std::string::npos);
  EXPECT_NE(xml.find("<natOp>VENDA DE MERCADORIA</natOp>"), std::string::npos);
  ExpectSignatureHolds(xml, "infNFe");
}

TEST_F(SignerTest, SignsWithSha256AndSha512) {
  for (TSSLDgst digest : {dgstSHA256, dgstSHA512}) {
    SCOPED_TRACE(TSSLDgstName(digest));
    // Set on the facade when signer_ already exists: the signer reads the digest at each signing
    // and does not keep the one it was built with.
    ssl_.SetSSLDgst(digest);
    const std::string xml = Sign(ReadBytes(VEKT_TEST_DATA "/inut.xml"), "inutNFe", "infInut");
    ExpectSignatureHolds(xml, "infInut");
  }
}

TEST_F(SignerTest, RefusesWhatItCannotSign) {
  struct Case {
    const char *name;
    std::string xml;
    const char *docElement;
    const char *infElement;
    // Only the start of each message is compared, because what follows the arrow is libxml2's own
    // text.
    const char *start;
  };
  // The last document is not well formed either, yet its error is about the URI and not the
  // parser. The Id is looked up in the text before the document is parsed, and a change in that
  // order would change the message.
  const Case cases[] = {
      {"no XML", "<NFe><infNFe Id=\"NFe1\"></NFe>", "NFe", "infNFe",
       "Erro: Falha ao interpretar o XML \"xmlParseDoc\" --> "},
      {"no element for the signature", "<NFe><infNFe Id=\"NFe1\"/></NFe>", "nfeProc", "infNFe",
       "Nenhum elemento encontrado"},
      {"no signed element", "<NFe Id=\"NFe1\"><outro/></NFe>", "NFe", "infNFe",
       "Erro: Falha ao localizar o nó de Assinatura"},
      {"URI without its closing quote", "<NFe><infNFe Id=\"NFe1></infNFe></NFe>", "NFe", "infNFe",
       "Não encontrei inicio do URI: aspas final"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string msg = MessageOf([&] { Sign(c.xml, c.docElement, c.infElement); });
    EXPECT_EQ(msg.rfind(c.start, 0), 0u) << msg;
  }

  TDFeSSL none; // its crypto plug-in can neither hash nor sign
  TDFeSSLXmlSignLibXml2 signer(none);
  // The hash of the signed element comes before the signature over SignedInfo, so CalcHash is the
  // first operation missed, and it is the one the error names.
  EXPECT_EQ(MessageOf([&] {
              signer.Assinar(ReadBytes(VEKT_TEST_DATA "/inut.xml"), "inutNFe", "infInut", "", "", "", "", "");
            }),
            "\"CalcHash\" não suportado em: TDFeSSLCryptClass");
}

// Every signed document goes through both, whole and broken.
TEST_F(SignerTest, ValidarAgreesWithXmllint) {
  const std::string signed_ = Sign(ReadBytes(VEKT_TEST_DATA "/nfe.xml"), "NFe", "infNFe");
  const std::string schema = kSchemas + "/nfe_v4.00.xsd";
  // A substitution that found nothing would leave a valid document, and the case expecting a
  // refusal would fail, so a change in nfe.xml that breaks these edits does not go unnoticed.
  auto changed = [&](const std::string &from, const std::string &to) {
    return base::SubstituirSePresente(signed_, from, to);
  };
  struct Case {
    const char *name;
    std::string xml;
    bool valid;
    const char *start;
  };
  // The 1839 cases concern a value that misses its pattern, the 1871 cases an element that is
  // absent where the schema expects it. To remove the signature, both of its tags are renamed,
  // which keeps the document well formed so that the schema, and not the parser, refuses it.
  const Case cases[] = {
      {"signed as it is", signed_, true, ""},
      {"value outside its pattern", changed("<vNF>10.00</vNF>", "<vNF>10.0a</vNF>"), false,
       " --> 1839 - "},
      {"missing element", changed("<natOp>VENDA DE MERCADORIA</natOp>", ""), false, " --> 1871 - "},
      {"no signature",
       base::SubstituirSePresente(changed("<Signature ", "<Assinatura "), "</Signature>",
                                  "</Assinatura>"),
       false, " --> 1871 - "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string msg;
    EXPECT_EQ(signer_.Validar(c.xml, schema, msg), c.valid);
    EXPECT_EQ(msg.rfind(c.start, 0), 0u) << msg;
    EXPECT_EQ(XmllintValidates(c.xml, schema), c.valid);
  }
  std::string msg;
  // A schema that does not compile is reported by false and a message, in the same way as an
  // invalid document; no exception is thrown.
  EXPECT_FALSE(signer_.Validar(signed_, VEKT_TEST_DATA "/schemas/invalido.xsd", msg));
  EXPECT_EQ(msg.rfind("Erro: Schema inválido --> ", 0), 0u) << msg;
}

TEST_F(SignerTest, ValidarAssinaturaFindsWhatWasChanged) {
  const std::string signed_ = Sign(ReadBytes(VEKT_TEST_DATA "/nfe.xml"), "NFe", "infNFe");
  auto changed = [&](const std::string &from, const std::string &to) {
    return base::SubstituirSePresente(signed_, from, to);
  };
  const std::string signatureValue =
      base::ConteudoDaTag(signed_, "SignatureValue", false, false, false);
  std::string otherValue = signatureValue;
  // Changes one character for another of the base64 alphabet, so the value still decodes to the
  // same length and fails as a signature, not as bad base64. An A becomes B because replacing it
  // with A would change nothing.
  otherValue[10] = otherValue[10] == 'A' ? 'B' : 'A';
  const std::string id = base::ExtrairTextoEntre(signed_, "Id=\"", "\"", false);
  const std::string kSignatureValue = "SignatureValue não confere. \"SignedInfo\" foi alterado ou "
                                      "o certificado não é o da assinatura";
  struct Case {
    const char *name;
    std::string xml;
    std::string msg;
  };
  // The expected messages also fix the order of the checks. Altering the URI spoils the signature
  // over SignedInfo too, but the error is the unresolved reference, so that is looked at first.
  // The AAAA before the certificate adds three whole zero bytes: the base64 still decodes, but the
  // result is no longer a DER certificate.
  const Case cases[] = {
      {"a value of the signed element", changed("<vNF>10.00</vNF>", "<vNF>11.00</vNF>"),
       "DigestValue não confere. Conteúdo de \"infNFe\" foi alterado"},
      {"the signature value", changed(signatureValue, otherValue), kSignatureValue},
      {"the reference in SignedInfo", changed("<Reference URI=\"#NFe", "<Reference URI=\"#nfe"),
       "Erro: Nenhum elemento com Id \"nfe" + id.substr(3) + "\", referenciado pela assinatura"},
      {"a reference outside the document", changed("<Reference URI=\"#", "<Reference URI=\"x.xml#"),
       "Erro: A referência \"x.xml#" + id + "\" da assinatura não aponta para um elemento do "
       "documento"},
      {"the certificate", changed("<X509Certificate>", "<X509Certificate>AAAA"),
       "Certificado da assinatura inválido"},
      {"no signature",
       base::SubstituirSePresente(changed("<Signature ", "<Outra "), "</Signature>", "</Outra>"),
       "Erro: Falha ao localizar o nó de Assinatura"},
      {"no XML", "<NFe>", "Erro: Falha ao interpretar o XML \"xmlParseDoc\" --> 77 - "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Loaded again for each case, because the check in the previous one unloaded it. Without a
    // certificate in place here, the final expectation would hold without the call having done
    // anything.
    ssl_.CarregarCertificadoSeNecessario();
    ASSERT_TRUE(ssl_.CertificadoLido());
    // A value that must be overwritten: were the message left alone on some path, the comparison
    // below would meet "stale".
    std::string msg = "stale";
    EXPECT_FALSE(signer_.ValidarAssinatura(c.xml, msg, "infNFe", "", "", "", ""));
    EXPECT_EQ(msg.substr(0, c.msg.size()), c.msg);
    // No path leaves the document's certificate in place of the configured one.
    EXPECT_FALSE(ssl_.CertificadoLido());
  }
}

// xmlsec1 is the verifier of reference: on each document, signed here or by
// xmlsec1 and then edited, our check gives its verdict, and a refusal always
// comes with a message.
TEST_F(SignerTest, ValidarAssinaturaAgreesWithXmlsec) {
  const std::string inut = ReadBytes(VEKT_TEST_DATA "/inut.xml");
  const std::string id = base::ExtrairTextoEntre(inut, "Id=\"", "\"", false);
  const std::string ours = Sign(inut, "inutNFe", "infInut");
  // The algorithm names come from three namespaces: SHA-1 and its RSA signature from the first,
  // rsa-sha256 from the second and the plain sha256 digest from the third. They are joined in the
  // cases below by adding the name after the '#'.
  const std::string dsig = "http://www.w3.org/2000/09/xmldsig#";
  const std::string more = "http://www.w3.org/2001/04/xmldsig-more#";
  const std::string xmlenc = "http://www.w3.org/2001/04/xmlenc#";
  const std::string uri = "URI=\"#" + id + "\"";
  // A second element beside infInut, with an Id of its own.
  std::string withOther = inut;
  withOther.insert(withOther.find("</inutNFe>"), "<outro Id=\"OUTRO1\">dado</outro>");
  // The real infInut, and a forged one carrying the same Id before it.
  std::string forged = ours.substr(0, ours.find("<infInut ")) +
           base::ConteudoDaTag(ours, "infInut", true, false, false) +
           ours.substr(ours.find("<infInut "));
  // Two elements now carry the same Id, so the reference no longer settles which one was signed,
  // and both verifiers must refuse the document.
  forged = base::SubstituirSePresente(forged, "<xJust>", "<xJust>FORJADO ");

  ssl_.CarregarCertificadoSeNecessario();
  // Base64 of the DER bytes on one line, the form in which the signer embeds a certificate, so it
  // can take the place of the original. The signature was made with the e-CNPJ key and cannot hold
  // under this certificate.
  const std::string ecpfCertificate =
      net::Base64Encode(CommandOutput("openssl x509 -in " + FixtureDir() + "/ecpf.pem -outform DER"));
  struct Case {
    const char *name;
    std::string xml;
    std::vector<std::string> idElements; // beyond infInut, for xmlsec1
    bool valid;
  };
  // SignedInfo is signed again in the second case so that its signature value is right and only
  // the dangling reference is left to refuse. The cases made by xmlsec1 mix the signature and
  // digest algorithms freely, since each is read from the document, and the ds: prefix shows that
  // elements are recognized by namespace, not by how their tags are spelled.
  const Case cases[] = {
      {"signed here", ours, {}, true},
      {"URI naming no element, SignedInfo signed again",
       SignedInfoSignedAgain(base::SubstituirSePresente(
           ours, uri, "URI=\"#ID00000000000000000000000000000000000000000000000\"")),
       {}, false},
      {"URI naming a second element",
       SignedByXmlsec(withOther, "inutNFe", "", "URI=\"#OUTRO1\"", dsig + "rsa-sha1",
                      dsig + "sha1", {"infInut", "outro"}),
       {"outro"}, true},
      {"two elements bearing the Id", forged, {}, false},
      {"signature value altered",
       base::SubstituirSePresente(ours, "<SignatureValue>", "<SignatureValue>AAAA"), {}, false},
      {"certificate swapped",
       base::SubstituirSePresente(ours,
                                  base::ConteudoDaTag(ours, "X509Certificate", false, false, false),
                                  ecpfCertificate),
       {}, false},
      {"rsa-sha256 over a sha1 digest",
       SignedByXmlsec(inut, "inutNFe", "", uri, more + "rsa-sha256", dsig + "sha1", {"infInut"}),
       {}, true},
      {"sha256 throughout",
       SignedByXmlsec(inut, "inutNFe", "", uri, more + "rsa-sha256", xmlenc + "sha256",
                      {"infInut"}),
       {}, true},
      {"ds: prefix",
       SignedByXmlsec(inut, "inutNFe", "ds:", uri, dsig + "rsa-sha1", dsig + "sha1", {"infInut"}),
       {}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XmlsecVerifies(c.xml, "infInut", c.idElements), c.valid);
    std::string msg = "stale";
    EXPECT_EQ(signer_.ValidarAssinatura(c.xml, msg, "infInut", "", "", "", ""), c.valid) << msg;
    // Ties the message to the verdict both ways: a valid signature clears "stale", and a refusal
    // leaves some explanation.
    EXPECT_EQ(msg.empty(), c.valid) << msg;
  }
}

// xmlsec1 signs templates of its own, written as other signers write them;
// our check accepts its signatures, and the facade goes back to the
// configured certificate for the next signing.
TEST_F(SignerTest, ChecksSignaturesMadeElsewhereAndSignsWithItsOwnCertificateAfter) {
  const std::string inut = ReadBytes(VEKT_TEST_DATA "/inut.xml");
  const std::string id = base::ExtrairTextoEntre(inut, "Id=\"", "\"", false);
  const std::string dsig = "http://www.w3.org/2000/09/xmldsig#";
  struct Case {
    const char *name;
    std::string xml;
  };
  // Both are signed with the e-CPF key, not the one the facade is set up with, so the check has to
  // use the certificate found in the document. In the second, URI is not the first attribute of
  // Reference.
  const Case cases[] = {
      {"as the template is written here",
       SignedByXmlsec(inut, "inutNFe", "", "URI=\"#" + id + "\"", dsig + "rsa-sha1",
                      dsig + "sha1", {"infInut"})},
      {"prefixed, the URI after another attribute",
       SignedByXmlsec(inut, "inutNFe", "ds:", "Id=\"ref1\" URI=\"#" + id + "\"",
                      dsig + "rsa-sha1", dsig + "sha1", {"infInut"})},
  };
  ssl_.CarregarCertificadoSeNecessario();
  // Copied before the checks, which leave no certificate loaded, to be compared with the one that
  // the signing at the end embeds.
  const std::string ours = ssl_.DadosCertificado().DERBase64();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string msg;
    EXPECT_TRUE(signer_.ValidarAssinatura(c.xml, msg, "infInut", "", "", "", "")) << msg;
    EXPECT_FALSE(ssl_.CertificadoLido());
  }

  // No certificate is loaded at this point and none is loaded by hand: Assinar has to fetch the
  // configured one itself. Had it kept the certificate of the last document checked, the
  // comparison below would show it.
  const std::string xml = Sign(ReadBytes(VEKT_TEST_DATA "/evento.xml"), "evento", "infEvento");
  EXPECT_EQ(base::ConteudoDaTag(xml, "X509Certificate", false, false, false), ours);
  EXPECT_TRUE(XmlsecVerifies(xml, "infEvento"));
}

// Signing and checking change nothing for the other documents of the
// process: entities stay unsubstituted and empty elements keep their form.
TEST_F(SignerTest, LeavesLibxml2sDefaultsAsTheyWere) {
  std::string msg;
  const std::string xml = Sign(ReadBytes(VEKT_TEST_DATA "/nfe.xml"), "NFe", "infNFe");
  EXPECT_TRUE(signer_.ValidarAssinatura(xml, msg, "infNFe", "", "", "", "")) << msg;
  EXPECT_TRUE(signer_.Validar(xml, kSchemas + "/nfe_v4.00.xsd", msg)) << msg;

  // The libxml2 function sets the new value and returns the previous one, so this reads the
  // default and leaves it at 0 in the same call.
  EXPECT_EQ(model::xmlSubstituteEntitiesDefault(0), 0);
  model::TVektXmlDocument doc;
  doc.SetSaveOptions(model::xsoNoDecl);
  doc.LoadFromXml("<a><b/></a>");
  EXPECT_EQ(doc.GetXml(), "<a><b/></a>\n");
}

TEST(TDFeSSLXmlSignLibXml2, WithoutLibxml2EveryCallSaysSo) {
  // The order matters: a library already loaded would go on serving the calls whatever the folder,
  // so it is released first and then looked for in a folder that does not contain it.
  model::LibXml2Finalizar();
  TempFolder empty;
  model::SetLibXml2Folder(empty.Path());
  TDFeSSL ssl;
  TDFeSSLXmlSignLibXml2 signer(ssl);
  std::string msg;
  const std::string expected = "Erro ao inicializar a Biblioteca LibXML2";
  // A missing library is thrown as an exception by all three calls, the two that otherwise answer
  // false with a message included, so it cannot be mistaken for an invalid document.
  EXPECT_EQ(MessageOf([&] { signer.Assinar("<a Id=\"1\"/>", "a", "a", "", "", "", "", ""); }),
            expected);
  EXPECT_EQ(MessageOf([&] { signer.Validar("<a/>", VEKT_TEST_DATA "/schemas/pedido.xsd", msg); }), expected);
  EXPECT_EQ(MessageOf([&] { signer.ValidarAssinatura("<a/>", msg, "a", "", "", "", ""); }),
            expected);
  // Undoes the folder set above, which is state of the whole process and would break tests run
  // later. The successful Validar that follows shows that a failed load is not remembered and the
  // library is tried again.
  model::SetLibXml2Folder("");
  EXPECT_TRUE(signer.Validar("<pedido xmlns=\"urn:vekt:pedido\" Id=\"P1\"><numero>1</numero>"
                             "<cliente>A</cliente></pedido>",
                             VEKT_TEST_DATA "/schemas/pedido.xsd", msg))
      << msg;
}

TEST(VerificarValoresPadrao, AlwaysTheXmlDSigSignature) {
  TDFeSSL ssl;
  TDFeSSLXmlSignLibXml2 signer(ssl);
  // Both variables are passed for the call to change and start out filled with other names, to
  // show that the XML-DSig values replace what the caller chose and do not merely fill in blanks.
  std::string node = "Assinatura", ns = "urn:outro";
  signer.VerificarValoresPadrao(node, ns);
  EXPECT_EQ(node, "Signature");
  EXPECT_EQ(ns, "http://www.w3.org/2000/09/xmldsig#");
}
} // namespace
} // namespace vekt::fiscal::services
