/*
 * Checks the XML signature group that TSignature writes from four values: the reference URI, the
 * digest, the signature value and the certificate. Each test but the last fills them, calls
 * GerarXml and then reads the result from the object's own Gerador, which holds both the text and
 * the alerts. The text is compared whole, so order, blanks and line ends count. No key or signing
 * is involved, which is why short made-up values will do. The last test covers copying between two
 * objects.
 */
#include <gtest/gtest.h>

#include "fiscal/model/signature.h"

#include <string>
#include <vector>

namespace vekt::fiscal::model {
namespace {
// Stands in two places of the group, as the canonicalization method and as the second transform.
const std::string kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";

// Builds the group on one line, as written without indentation. The values are inserted as they
// are, with no escaping, so a case holding an ampersand or an angle bracket could not be compared
// this way.
std::string Expected(const std::string &uri, const std::string &digest, const std::string &value,
                     const std::string &certificate) {
  return "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
         "<CanonicalizationMethod Algorithm=\"" +
         kC14N +
         "\"/>"
         "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
         "<Reference URI=\"" +
         uri +
         "\"><Transforms>"
         "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
         "<Transform Algorithm=\"" +
         kC14N +
         "\"/></Transforms>"
         "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
         "<DigestValue>" +
         digest +
         "</DigestValue></Reference></SignedInfo>"
         "<SignatureValue>" +
         value +
         "</SignatureValue><KeyInfo><X509Data>"
         "<X509Certificate>" +
         certificate + "</X509Certificate></X509Data></KeyInfo></Signature>";
}

TEST(TSignature, WritesTheSignatureGroup) {
  struct Case {
    const char *name;
    // expectedDigest is kept apart from digest because trimming makes them differ: two blanks on
    // either side of "a  b" go, the two inside stay.
    std::string uri, digest, value, certificate, expectedDigest;
  };
  const Case cases[] = {
      {"filled", "#NFe35240112345678000195550010000000011000000019", "MrGliWZTSygyoLl3tK0VaRrRWLE=",
       "G0fWn8BvUFSy==", "MIIDLzCCAhegAwIBAgIU", "MrGliWZTSygyoLl3tK0VaRrRWLE="},
      // Empty values still give every element, written open and closed.
      {"empty", "", "", "", "", ""},
      // Values are trimmed, as every text field is, but never filtered: inner
      // blanks stay.
      {"not filtered", "#a", "  a  b  ", "x", "y", "a  b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TSignature signature;
    signature.URI = c.uri;
    signature.DigestValue = c.digest;
    signature.SignatureValue = c.value;
    signature.X509Certificate = c.certificate;
    // Leftover text in the writer must be replaced by the new group, not stand in front of it; the
    // full comparison below would show it.
    signature.Gerador.ArquivoFormatoXML = "<earlier/>";
    // Holds for the empty row too: missing values raise no failure here.
    EXPECT_TRUE(signature.GerarXml());
    EXPECT_EQ(signature.Gerador.ArquivoFormatoXML,
              Expected(c.uri, c.expectedDigest, c.value, c.certificate));
  }
}

// Each level is three blanks and each line ends in CR LF. DigestValue stands at twelve blanks
// although its sibling DigestMethod stands at nine, because DigestMethod raised the level; the
// closing Reference tag returns to six. Changing how empty elements count would move these lines.
TEST(TSignature, IndentsTheSignedInfoChildrenAsOneLevel) {
  TSignature signature;
  signature.URI = "#NFe1";
  signature.DigestValue = "d";
  signature.SignatureValue = "s";
  signature.X509Certificate = "c";
  signature.Gerador.Opcoes.IdentarXML = true;
  ASSERT_TRUE(signature.GerarXml());
  // The empty elements raise the level as any opening tag does; the listed
  // tags bring it back down.
  const std::string expected =
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">\r\n"
      "   <SignedInfo>\r\n"
      "      <CanonicalizationMethod Algorithm=\"" +
      kC14N +
      "\"/>\r\n"
      "      <SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>\r\n"
      "      <Reference URI=\"#NFe1\">\r\n"
      "         <Transforms>\r\n"
      "            <Transform "
      "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>\r\n"
      "            <Transform Algorithm=\"" +
      kC14N +
      "\"/>\r\n"
      "         </Transforms>\r\n"
      "         <DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>\r\n"
      "            <DigestValue>d</DigestValue>\r\n"
      "      </Reference>\r\n"
      "   </SignedInfo>\r\n"
      "   <SignatureValue>s</SignatureValue>\r\n"
      "   <KeyInfo>\r\n"
      "      <X509Data>\r\n"
      "         <X509Certificate>c</X509Certificate>\r\n"
      "      </X509Data>\r\n"
      "   </KeyInfo>\r\n"
      "</Signature>\r\n";
  EXPECT_EQ(signature.Gerador.ArquivoFormatoXML, expected);
}

TEST(TSignature, NamesTheFieldInItsAlert) {
  // 1,000 characters are already too many for the digest and the signature value. The certificate
  // gets 32,768, one more than a signed 16-bit number can hold.
  const std::string longText(1000, 'A');
  const std::string hugeText(32768, 'C');
  struct Case {
    const char *name;
    std::string digest, value, certificate, alert;
  };
  // A real certificate (1,200 characters and more) is no alert; only what no
  // field size can say is.
  const Case cases[] = {
      {"digest", longText, "s", "c",
       " ID:XS17/DigestValue(Digest Value) - Tamanho maior que o máximo permitido [" + longText +
           "]."},
      {"signature value", "d", longText, "c",
       " ID:XS18/SignatureValue(Signature Value) - Tamanho maior que o máximo permitido [" +
           longText + "]."},
      {"certificate", "d", "s", hugeText,
       " ID:XS21/X509Certificate(X509 Certificate) - Tamanho maior que o máximo permitido [" +
           hugeText + "]."},
  };
  // Each row makes one field too long and keeps the others short, so the single alert must come
  // from that field.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TSignature signature;
    signature.URI = "#NFe1";
    signature.DigestValue = c.digest;
    signature.SignatureValue = c.value;
    signature.X509Certificate = c.certificate;
    EXPECT_FALSE(signature.GerarXml());
    // Stops the test when the count is wrong, since the next line reads the first entry.
    ASSERT_EQ(signature.Gerador.ListaDeAlertas.Count(), 1);
    const std::string &alert = signature.Gerador.ListaDeAlertas[0];
    // Only the two ends of the alert are compared: the tag it begins with, and the field's ID,
    // name and message with the whole rejected value in brackets. What stands between them is left
    // open.
    EXPECT_TRUE(alert.starts_with("TAG:<Signature xmlns="));
    EXPECT_TRUE(alert.ends_with(c.alert));
  }
}

// Assign carries over the four values but not the generated text. Both writers start with
// different texts, so a copied or cleared one would show in the last check.
TEST(TSignature, AssignLeavesTheWriterAlone) {
  TSignature source;
  source.URI = "#NFe1";
  source.DigestValue = "d";
  source.SignatureValue = "s";
  source.X509Certificate = "c";
  source.Gerador.ArquivoFormatoXML = "<source/>";
  TSignature target;
  target.Gerador.ArquivoFormatoXML = "<target/>";
  target.Assign(source);
  EXPECT_EQ(target.URI, "#NFe1");
  EXPECT_EQ(target.DigestValue, "d");
  EXPECT_EQ(target.SignatureValue, "s");
  EXPECT_EQ(target.X509Certificate, "c");
  EXPECT_EQ(target.Gerador.ArquivoFormatoXML, "<target/>");
}
} // namespace
} // namespace vekt::fiscal::model
