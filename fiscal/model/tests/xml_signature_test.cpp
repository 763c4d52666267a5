/*
 * Checks signature generation against independent tools: openssl makes the key and the reference
 * hash, while xmlsec1 signs and verifies the documents. The fixture creates one key pair and
 * folder per test, and its helpers write the XML to files there, run the tools and read the result
 * back. Signature elements come either from a text template or from the writer's node tree, and
 * both must be accepted in the same place in an invoice-like document. The remaining tests cover
 * text searches on raw XML that need no parser, fixture or tool other than the hash comparison.
 */
#include <gtest/gtest.h>

#include "fiscal/model/xml_signature.h"

#include "fiscal/model/dfe_exception.h"
#include "fiscal/model/signature.h"
#include "fiscal/model/xml_reader.h"
#include "fiscal/model/xml_writer.h"

#include "platform/testing/test_support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stdlib.h>

namespace {
namespace VEKT_UNITY_ID {
using namespace vekt::fiscal::model;
namespace fs = std::filesystem;

namespace {
using vekt::testing::TempFolder;

// The command's standard output; \p status gets its exit status.
std::string RunCommand(const std::string &command, int &status) {
  // The status is the caller's to check; a command that fails still returns whatever it printed,
  // which the tests use as the failure message.
  return vekt::testing::CommandOutput(command, &status);
}

// A file that cannot be opened yields an empty string, so a signing step that wrote nothing shows
// up as empty text further on.
std::string ReadFile(const std::string &file) {
  std::ostringstream text;
  text << std::ifstream(file, std::ios::binary).rdbuf();
  return text.str();
}

class Writer : public TVektXmlWriter {
public:
  Writer() : TVektXmlWriter(nullptr) {}
  bool GerarXml() override { return true; }
};

// The prefix NFe followed by 44 digits. The Id attribute uses the whole string, while the hash
// test drops the first three characters to get the bare key.
const std::string kId = "NFe35240111222333000181550010000001231123456780";

// An invoice-like document whose infNFe is followed by \p signature.
std::string Invoice(const std::string &signature) {
  // The signature is placed after infNFe, inside NFe, and refers to infNFe by its Id. The total
  // 10.00 is the text that VerifiesTampered looks for, so changing it here means changing it
  // there.
  return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"" + kId +
         "\" versao=\"4.00\"><ide><cUF>35</cUF><natOp>Venda</natOp></ide>"
         "<total><vNF>10.00</vNF></total></infNFe>" +
         signature + "</NFe>";
}

// A key and a self-signed certificate made by openssl, in a folder of their own.
class XmlSec : public ::testing::Test {
protected:
  // A failed assertion in SetUp keeps the test body from running, so a machine without a working
  // openssl reports this step and not a string of later errors.
  void SetUp() override {
    int status;
    const std::string output = RunCommand(
        "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=vekt-test -days 2 -keyout '" +
            folder_.Path() + "/key.pem' -out '" + folder_.Path() + "/cert.pem' 2>&1",
        status);
    ASSERT_EQ(status, 0) << output;
  }

  // Signs \p xml with xmlsec1 and verifies the result; the signed text.
  std::string SignAndVerify(const std::string &xml) {
    // Signs the template in one file into another, then verifies the second. Failures are recorded
    // with EXPECT because the ASSERT macros return without a value and cannot be used in a
    // function that returns a string.
    const std::string in = folder_.Path() + "/template.xml";
    const std::string out = folder_.Path() + "/signed.xml";
    std::ofstream(in, std::ios::binary) << xml;
    int status;
    // The certificate follows the key after a comma, which makes xmlsec1 place it in the
    // X509Certificate element. The id-attr option declares Id on infNFe as an identifier; with no
    // DTD to say so, the "#NFe..." reference could not be resolved.
    std::string output = RunCommand(
        "xmlsec1 --sign --privkey-pem '" + folder_.Path() + "/key.pem," + folder_.Path() +
            "/cert.pem' --id-attr:Id infNFe --output '" + out + "' '" + in + "' 2>&1",
        status);
    EXPECT_EQ(status, 0) << output;
    // The certificate is self-signed, so it has to be named as trusted for its own chain to be
    // accepted.
    output = RunCommand("xmlsec1 --verify --trusted-pem '" + folder_.Path() +
                            "/cert.pem' --id-attr:Id infNFe '" + out + "' 2>&1",
                        status);
    EXPECT_EQ(status, 0) << output;
    return ReadFile(out);
  }

  // The signed document with its total changed.
  bool VerifiesTampered(std::string signedXml) {
    // The replacement has the same length and leaves the XML well-formed, so only the digest can
    // give the change away. If 10.00 were missing, replace would throw std::out_of_range instead
    // of testing an unchanged document.
    const size_t at = signedXml.find("10.00");
    signedXml.replace(at, 5, "99.00");
    const std::string file = folder_.Path() + "/tampered.xml";
    std::ofstream(file, std::ios::binary) << signedXml;
    int status;
    // The output is dropped because failure is the expected outcome here; only the exit status
    // matters.
    RunCommand("xmlsec1 --verify --trusted-pem '" + folder_.Path() +
                   "/cert.pem' --id-attr:Id infNFe '" + file + "' 2>&1",
               status);
    return status == 0;
  }

  TempFolder folder_;
};
} // namespace

TEST_F(XmlSec, SignsAndVerifiesTheTemplate) {
  for (TSSLDgst digest : {dgstSHA1, dgstSHA256, dgstSHA512}) {
    SCOPED_TRACE(digest);
    const std::string signedXml =
        SignAndVerify(Invoice(GerarTemplateAssinatura(kId, true, "", digest, "")));
    EXPECT_TRUE(XmlEstaAssinado(signedXml));
    // Without this check the test would also pass if the signature did not cover infNFe at all,
    // since verification of the untouched document would still succeed.
    EXPECT_FALSE(VerifiesTampered(signedXml));
  }
}

TEST_F(XmlSec, SignsAndVerifiesTheSignatureElementAndReadsItBack) {
  Writer writer;
  TSignature empty;
  // Only the reference is filled in. Digest, signature value and certificate stay empty for
  // xmlsec1 to complete.
  empty.URI = "#" + kId;
  writer.Document().SetRoot(writer.AddSignature(empty));
  // The writer's document is serialised without an XML declaration, which is what allows its text
  // to be nested inside the invoice.
  const std::string signedXml = SignAndVerify(Invoice(writer.Document().GetXml()));

  TVektXmlDocument doc;
  doc.LoadFromXml(signedXml);
  TSignature read;
  ReadSignatureNode(doc.Root()->Children().FindByLocalName("Signature"), read);
  EXPECT_EQ(read.URI, "#" + kId);
  // SHA-1 gives 20 bytes, which base64 turns into 28 characters. An RSA-2048 signature has 256
  // bytes, or 344 characters, so the bound of 300 below holds with or without line breaks in the
  // text.
  EXPECT_EQ(read.DigestValue.size(), 28u);
  EXPECT_GT(read.SignatureValue.size(), 300u);
  EXPECT_GT(read.X509Certificate.size(), 300u);

  // Written back from what was read, the signature still verifies.
  Writer again;
  // The structure now carries filled values, so this pass covers AddSignature with real content
  // where the first covered it empty.
  again.Document().SetRoot(again.AddSignature(read));
  SignAndVerify(Invoice(again.Document().GetXml()));
}

TEST(GerarTemplateAssinatura, HonoursIdFlagsAndDigest) {
  // The extra attributes are inserted exactly as given, so the caller supplies the leading blank.
  // Leaving it out would join the attribute to what precedes it.
  const std::string sha1 =
      GerarTemplateAssinatura("NFe1", true, " Id=\"S1\"", dgstSHA1, " Id=\"V1\"");
  EXPECT_EQ(
      sha1,
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"S1\"><SignedInfo>"
      "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"
      "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\" />"
      "<Reference URI=\"#NFe1\"><Transforms>"
      "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\" />"
      "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"
      "</Transforms><DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\" />"
      "<DigestValue></DigestValue></Reference></SignedInfo>"
      "<SignatureValue Id=\"V1\"></SignatureValue><KeyInfo><X509Data><X509Certificate>"
      "</X509Certificate></X509Data></KeyInfo></Signature>");

  // An empty id produces an empty URI instead of a lone "#", the false flag leaves KeyInfo without
  // X509Data, and a digest with no algorithm of its own here, MD5, falls back to SHA-1.
  const std::string plain = GerarTemplateAssinatura("", false, "", dgstMD5, "");
  EXPECT_NE(plain.find("<Reference URI=\"\">"), std::string::npos);
  EXPECT_NE(plain.find("<KeyInfo></KeyInfo>"), std::string::npos);
  EXPECT_NE(plain.find("xmldsig#rsa-sha1"), std::string::npos);

  // The signature and digest algorithms live under different namespaces, xmldsig-more and xmlenc,
  // so both identifiers are checked for each hash.
  const std::string sha256 = GerarTemplateAssinatura("a", true, "", dgstSHA256, "");
  EXPECT_NE(sha256.find("\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\""),
            std::string::npos);
  EXPECT_NE(sha256.find("\"http://www.w3.org/2001/04/xmlenc#sha256\""), std::string::npos);
  const std::string sha512 = GerarTemplateAssinatura("a", true, "", dgstSHA512, "");
  EXPECT_NE(sha512.find("\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha512\""),
            std::string::npos);
  EXPECT_NE(sha512.find("\"http://www.w3.org/2001/04/xmlenc#sha512\""), std::string::npos);
}

TEST(ObterURIAssinatura, FindsTheAttributeOrRaises) {
  const std::string xml = "<NFe><infNFe versao=\"4.00\" Id=\"" + kId + "\"><x Id=\"outro\"/>";
  struct Case {
    const char *name;
    std::string xml, elemento, atributo, result;
  };
  // The search starts at the named element, or at the beginning of the text if that element is
  // absent or not given. An empty attribute name means Id. The first match from there wins, so the
  // Id "outro" further on is not returned. A missing attribute gives empty text and does not
  // raise.
  const Case cases[] = {
      {"infNFe", xml, "infNFe", "", kId},
      {"element absent: from the start", "<a Id=\"1\"/>", "infNFe", "", "1"},
      {"no element", "<a Id=\"1\"/><b Id=\"2\"/>", "", "", "1"},
      {"after the element", "<a Id=\"1\"/><b Id=\"2\"/>", "b", "", "2"},
      {"other attribute", xml, "infNFe", "versao", "4.00"},
      {"attribute absent", "<a x=\"1\"/>", "a", "", ""},
      {"empty value", "<a Id=\"\"/>", "a", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ObterURIAssinatura(c.xml, c.elemento, c.atributo), c.result);
  }
  struct Error {
    std::string xml, message;
  };
  // These raise because the attribute was found but its value cannot be delimited: the first has
  // no opening quote, the second no closing one.
  const Error errors[] = {
      {"<a Id=1>", "Não encontrei inicio do URI: aspas inicial"},
      {"<a Id=\"1>", "Não encontrei inicio do URI: aspas final"},
  };
  for (const Error &e : errors) {
    SCOPED_TRACE(e.xml);
    try {
      ObterURIAssinatura(e.xml, "a");
      ADD_FAILURE() << "no exception";
    } catch (const EVektDFeException &error) {
      EXPECT_EQ(error.Message(), e.message);
    }
  }
}

TEST(ObterElementoComNamespace, KeepsOrAddsTheNamespace) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  struct Case {
    const char *name;
    std::string xml, result;
  };
  // The result uses the requested name, so a prefix or a different letter case in the input
  // disappears. An XML declaration is copied only if the input had one. An element without content
  // gives empty text, the same as an absent one, so callers cannot tell the two apart.
  const Case cases[] = {
      {"own declaration kept", decl + "<r><NFe xmlns=\"urn:a\"><b>1</b></NFe></r>",
       decl + "<NFe xmlns=\"urn:a\"><b>1</b></NFe>"},
      {"namespace added", "<r><NFe><b>1</b></NFe></r>", "<NFe xmlns=\"urn:n\"><b>1</b></NFe>"},
      {"prefixed", decl + "<ns2:NFe><b>1</b></ns2:NFe>",
       decl + "<NFe xmlns=\"urn:n\"><b>1</b></NFe>"},
      {"other letter case", "<nfe><b>1</b></nfe>", "<NFe xmlns=\"urn:n\"><b>1</b></NFe>"},
      {"absent", "<r><b>1</b></r>", ""},
      {"empty", decl + "<r><NFe></NFe></r>", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ObterElementoComNamespace(c.xml, "NFe", "urn:n"), c.result);
  }
}

TEST(XmlEstaAssinado, LooksForASignatureTagInAnyCase) {
  EXPECT_TRUE(XmlEstaAssinado("<a><Signature xmlns=\"x\"/></a>"));
  EXPECT_TRUE(XmlEstaAssinado("<a><SIGNATURE/></a>"));
  // The check looks for the tag with no prefix in front, so ds:Signature does not count, and
  // neither does the bare word in text content.
  EXPECT_FALSE(XmlEstaAssinado("<a><ds:Signature/></a>"));
  EXPECT_FALSE(XmlEstaAssinado("<a>Signature</a>"));
}

TEST(CalcularHashCSRT, AgreesWithOpenssl) {
  const std::string csrt = "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO";
  // Drops the three letters NFe, because the hash is taken over the code followed by the 44 digits
  // alone.
  const std::string chave = kId.substr(3);
  int status;
  // The printf format adds no line break, which would otherwise be hashed as well. base64 does end
  // its output with one, hence the break appended to the computed value in the comparison.
  const std::string expected = RunCommand(
      "printf '%s' '" + csrt + chave + "' | openssl dgst -sha1 -binary | base64", status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(CalcularHashCSRT(csrt, chave) + "\n", expected);
  EXPECT_EQ(CalcularHashCSRT(csrt, chave).size(), 28u);
}
} // namespace VEKT_UNITY_ID
} // namespace
