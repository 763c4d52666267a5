/*
 * Tests signing and validating through the TDFeSSL facade, which hands the work to an installed
 * XML signature plug-in. The first test needs no certificate and looks at installing, refusing and
 * replacing plug-ins. The others share a facade that has a certificate and the libxml2 signer, and
 * pass a sample document through Assinar, then on to the signature check or the schema check. A
 * handler in AntesDeAssinar can step in before the plug-in does.
 */
#include <gtest/gtest.h>

#include "fiscal/services/dfe_ssl.h"

#include "base/xml_text.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/tests/test_tools.h"

namespace vekt::fiscal::services {
namespace {
using certstore::testing::Fixture;
using model::EVektDFeException;
using testing::MessageOf;
using testing::ReadBytes;

// The macro must expand to a string literal, because the path is joined with it at compile time.
const char kInut[] = VEKT_TEST_DATA "/inut.xml";

// The facade with the e-CNPJ test certificate and the libxml2 signer.
class FacadeSigning : public ::testing::Test {
protected:
  // The certificate is configured but not loaded here. The tests call Assinar directly, so it has
  // to load the certificate itself when it needs the key.
  void SetUp() override {
    ssl_.SetSSLCryptLib(cryWinCrypt);
    ssl_.SetDadosPFX(Fixture("ecnpj.pfx"));
    ssl_.SetSenha("1234");
    ssl_.SetSSLXmlSignLib(xsLibXml2);
  }
  TDFeSSL ssl_;
};

// A new facade holds the base class as its plug-in, so a call ends in a clear exception with the
// class name in it and not in a null pointer.
TEST(SSLXmlSignLib, InstallsTheSignerOrRefuses) {
  TDFeSSL ssl;
  EXPECT_EQ(ssl.SSLXmlSignLib(), xsNone);
  EXPECT_EQ(ssl.SSLXmlSignClass().ClassName(), "TDFeSSLXmlSignClass");
  EXPECT_EQ(MessageOf([&] { ssl.Assinar("<a/>", "a", ""); }),
            "TDFeSSLXmlSignClass.Assinar, não implementado");
  ssl.SetSSLXmlSignLib(xsLibXml2);
  EXPECT_EQ(ssl.SSLXmlSignClass().ClassName(), "TDFeSSLXmlSignLibXml2");

  struct Case {
    TSSLXmlSignLib value;
    const char *msg;
  };
  const Case cases[] = {
      {xsXmlSec, "Suporte a \"xsXmlSec\" foi desativado por compilação {$DEFINE DFE_SEM_OPENSSL} "
                 "ou {$DEFINE DFE_SEM_XMLSEC}"},
      {xsMsXml, "Suporte a \"xsMsXml\" foi desativado por compilação {$DEFINE DFE_SEM_MSXML}"},
      {xsMsXmlCapicom, "Suporte a \"xsMsXmlCapicom\" disponível apenas em MSWINDOWS, e sem a "
                       "diretiva de compilação {$DEFINE DFE_SEM_MSXML}"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.msg);
    TDFeSSL refused;
    // Starting from a working signer makes two effects visible after the refusal: the value still
    // reads xsLibXml2, yet the plug-in is gone.
    refused.SetSSLXmlSignLib(xsLibXml2);
    EXPECT_EQ(MessageOf([&] { refused.SetSSLXmlSignLib(c.value); }), c.msg);
    EXPECT_EQ(refused.SSLXmlSignLib(), xsLibXml2);
    // No plug-in is left: signing and validating fail, and nothing crashes.
    std::string msg;
    EXPECT_EQ(MessageOf([&] { refused.Assinar("<a/>", "a", ""); }),
              "Nenhum plug-in de assinatura XML instalado");
    EXPECT_EQ(MessageOf([&] { refused.Validar("<a/>", kInut, msg); }),
              "Nenhum plug-in de assinatura XML instalado");
    // Choosing xsNone puts the base class back, so a refused choice does not leave the facade
    // unusable for later settings.
    refused.SetSSLXmlSignLib(xsNone);
    EXPECT_EQ(refused.SSLXmlSignClass().ClassName(), "TDFeSSLXmlSignClass");
  }
}

TEST_F(FacadeSigning, GivesBackTheDeclarationAsWritten) {
  // The sample's own declaration is removed so that each case can put a different one, or none, in
  // front of the same body.
  const std::string body = base::RemoverDeclaracaoXML(ReadBytes(kInut), false);
  struct Case {
    const char *name;
    std::string xml;
    const char *start;
  };
  // A UTF-8 declaration returns exactly as written, down to its quotes and spacing. One naming
  // another encoding is dropped, and a missing one is not added.
  const Case cases[] = {
      {"UTF-8 declared in its own words", "<?xml version='1.0' encoding='utf-8' ?>" + body,
       "<?xml version='1.0' encoding='utf-8' ?><inutNFe "},
      {"no declaration", body, "<inutNFe "},
      {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body, "<inutNFe "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string xml = ssl_.Assinar(c.xml, "inutNFe", "infInut");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(xml.rfind(c.start, 0), 0u) << xml.substr(0, 80);
    std::string msg;
    // The signature is checked on the final text, which shows that putting the declaration back in
    // front did not disturb it.
    EXPECT_TRUE(ssl_.SSLXmlSignClass().ValidarAssinatura(xml, msg, "infInut", "", "", "", ""))
        << msg;
  }
}

// The handler gets the content by reference. If it leaves the content alone, the plug-in signs as
// usual; if it changes it, the content is taken as already handled and returned without a
// signature.
TEST_F(FacadeSigning, AntesDeAssinarMaySignItself) {
  const std::string xml = ReadBytes(kInut);
  std::string seen;
  ssl_.AntesDeAssinar = [&](std::string &, const std::string &docElement,
                            const std::string &infElement, const std::string &, const std::string &,
                            const std::string &) { seen = docElement + "/" + infElement; };
  EXPECT_NE(ssl_.Assinar(xml, "inutNFe", "infInut").find("<SignatureValue>"), std::string::npos);
  EXPECT_EQ(seen, "inutNFe/infInut");

  ssl_.AntesDeAssinar = [](std::string &conteudo, const std::string &, const std::string &,
                           const std::string &, const std::string &, const std::string &) {
    // Changing one letter is enough to count as a change. The sample must contain this word, since
    // a failed search would give an index outside the string.
    conteudo[conteudo.find("INUTILIZAR")] = 'i';
  };
  const std::string changed = ssl_.Assinar(xml, "inutNFe", "infInut");
  EXPECT_NE(changed.find("iNUTILIZAR"), std::string::npos);
  EXPECT_EQ(changed.find("<Signature"), std::string::npos);
}

// The schema name is checked first for being empty and then for existing on disk, and each failure
// has its own exception. The message starts as "stale" so that the empty text at the end must come
// from Validar.
TEST_F(FacadeSigning, ValidarWantsAnExistingSchemaFile) {
  std::string msg = "stale";
  EXPECT_EQ(MessageOf([&] { ssl_.Validar("<a/>", "", msg); }), "Arquivo de Schema não especificado");
  EXPECT_EQ(MessageOf([&] { ssl_.Validar("<a/>", "Schemas/nada_v4.00.xsd", msg); }),
            "Arquivo \r\nSchemas/nada_v4.00.xsd\r\nNão encontrado");
  const std::string xml = ssl_.Assinar(ReadBytes(kInut), "inutNFe", "infInut");
  EXPECT_TRUE(ssl_.Validar(xml, std::string(VEKT_SCHEMAS_DIR) + "/inutNFe_v4.00.xsd", msg)) << msg;
  EXPECT_EQ(msg, "");
}
} // namespace
} // namespace vekt::fiscal::services
