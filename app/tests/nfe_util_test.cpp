/*
 * Checks the functions that cut the root, protocol, processed event and key out of stored XML, and
 * the files made by joining such parts inside an nfeProc wrapper. The first tests use literal XML
 * alone. The later ones take invoices that a simulated authority authorised or cancelled, save
 * them through TNfe and compare the bytes on disk. Some expected files are built with
 * DocumentoNfeProc itself, whose output is first checked against literal text.
 */
#include <gtest/gtest.h>

#include "app/nfe_util.h"

#include "app/invoice.h"
#include "app/tests/authorised_invoices.h"
#include "app/tests/simulated_authority.h"
#include "base/xml_text.h"
#include "fiscal/model/xml_document.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <string>

namespace vekt::app {
namespace {
using fiscal::model::EVektXmlException;
using vekt::testing::MessageOf;
using vekt::testing::ReadBytes;

// Holds no space at either end, so each use adds the one that separates it from the element's
// name.
const std::string kNs = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
const std::string kDeclaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

TEST(TNfeUtil, ExtractsTheRootTheProtocolAndTheProcessedEvent) {
  const std::string proc = "<procEventoNFe " + kNs +
                           " versao=\"1.00\"><evento/><retEvento/>"
                           "</procEventoNFe>";
  // Goes inside another procEventoNFe below, where the inner element is the one to return. When
  // there is no inner one, the outer child is returned itself.
  const std::string interno = "<procEventoNFe versao=\"1.00\"><evento/></procEventoNFe>";
  struct Case {
    const char *name;
    // The last three are the expected results; an empty one means that the element is absent,
    // which is not an error.
    std::string xml, raiz, protNFe, procEvento;
  };
  const Case cases[] = {
      {"an authorisation reply: the declaration goes, UTF-8 stays",
       kDeclaracao + "<retEnviNFe " + kNs +
           "><cStat>104</cStat><protNFe versao=\"4.00\">"
           "<xMotivo>Autoriza\xC3\xA7\xC3\xA3o</xMotivo></protNFe></retEnviNFe>",
       "<retEnviNFe " + kNs +
           "><cStat>104</cStat><protNFe versao=\"4.00\"><xMotivo>"
           "Autoriza\xC3\xA7\xC3\xA3o</xMotivo></protNFe></retEnviNFe>",
       "<protNFe versao=\"4.00\"><xMotivo>Autoriza\xC3\xA7\xC3\xA3o</xMotivo></protNFe>", ""},
      {"a processed event is its own event", proc, proc, "", proc},
      {"a consultation's NFeDFe gives the inner event",
       "<NFeDFe><procNFe/><procEventoNFe>" + interno + "</procEventoNFe></NFeDFe>",
       "<NFeDFe><procNFe/><procEventoNFe>" + interno + "</procEventoNFe></NFeDFe>", "", interno},
      {"a child event without an inner one", "<x><procEventoNFe><a/></procEventoNFe></x>",
       "<x><procEventoNFe><a/></procEventoNFe></x>", "", "<procEventoNFe><a/></procEventoNFe>"},
      {"only children count", "<x><y><protNFe/><procEventoNFe/></y></x>",
       "<x><y><protNFe/><procEventoNFe/></y></x>", "", ""},
      {"no stored answer", "", "", "", ""},
  };
  // All three functions run on every document, so each case also checks what must not be found,
  // such as a protNFe that is a grandchild of the root.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TNfeUtil::XMLElementoRaiz(c.xml), c.raiz);
    EXPECT_EQ(TNfeUtil::XMLProtNFe(c.xml), c.protNFe);
    EXPECT_EQ(TNfeUtil::XMLProcEventoNFe(c.xml), c.procEvento);
  }
  // An unclosed element and plain text both throw in all three functions, whereas the empty string
  // of the last case above gives empty results.
  for (const char *ruim : {"<NFe><infNFe></NFe>", "Documento n\xC3\xA3o gerado"}) {
    SCOPED_TRACE(ruim);
    EXPECT_THROW(TNfeUtil::XMLElementoRaiz(ruim), EVektXmlException);
    EXPECT_THROW(TNfeUtil::XMLProtNFe(ruim), EVektXmlException);
    EXPECT_THROW(TNfeUtil::XMLProcEventoNFe(ruim), EVektXmlException);
  }
}

// The key each kind of stored record is about: the document a send under
// way carries, an answer's protocol, a consultation's key, an event's.
TEST(TNfeUtil, ChaveDoRegistroReadsTheKeyOfEachStoredDocument) {
  // Two keys of the usual 44 digits that differ in every place, so a result shows at once which
  // one was read.
  const std::string a(44, '1'), b(44, '2');
  const std::string protNFe = "<protNFe versao=\"4.00\"><infProt><chNFe>" + b +
                              "</chNFe><cStat>100</cStat></infProt></protNFe>";
  const struct {
    const char *name;
    // For a signed invoice the key comes from the Id attribute without its "NFe" prefix. A batch
    // refused whole names no invoice, so its key is empty.
    std::string xml, chave;
  } cases[] = {
      {"a signed invoice",
       kDeclaracao + "<NFe " + kNs + "><infNFe versao=\"4.00\" Id=\"NFe" + a +
           "\"><ide/></infNFe><Signature/></NFe>",
       a},
      {"a send's answer", "<retEnviNFe " + kNs + "><cStat>104</cStat>" + protNFe + "</retEnviNFe>",
       b},
      {"a batch refused whole", "<retEnviNFe " + kNs + "><cStat>225</cStat></retEnviNFe>", ""},
      {"a consultation's not found",
       "<retConsSitNFe " + kNs + "><cStat>217</cStat><chNFe>" + a + "</chNFe></retConsSitNFe>", a},
      {"an event",
       "<procEventoNFe " + kNs + "><evento><infEvento><chNFe>" + b +
           "</chNFe></infEvento></evento></procEventoNFe>",
       b},
      {"a consultation's NFeDFe",
       "<NFeDFe><procNFe><NFe><infNFe Id=\"NFe" + b + "\"/></NFe>" + protNFe +
           "</procNFe><procEventoNFe/></NFeDFe>",
       b},
      {"no stored answer", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TNfeUtil::ChaveDoRegistro(c.xml), c.chave);
  }
  // Text that is not XML throws here as well; only an empty record counts as having no key.
  EXPECT_THROW(TNfeUtil::ChaveDoRegistro("Documento n\xC3\xA3o gerado"), EVektXmlException);
}

TEST(DocumentoNfeProc, TheDeclarationAndTheWrapperAroundThePartsAsTheyAre) {
  EXPECT_EQ(DocumentoNfeProc("4.00", "<NFe/><protNFe/>"),
            kDeclaracao + "<nfeProc versao=\"4.00\" " + kNs + "><NFe/><protNFe/></nfeProc>");
  // Empty parts still give a complete wrapper, which the test of missing answers below relies on.
  EXPECT_EQ(DocumentoNfeProc("", ""), kDeclaracao + "<nfeProc versao=\"\" " + kNs + "></nfeProc>");
  // A version is an attribute value: its quote cannot end it.
  EXPECT_EQ(DocumentoNfeProc("4\"0", ""),
            kDeclaracao + "<nfeProc versao=\"4&quot;0\" " + kNs + "></nfeProc>");
}

// The files of invoices the simulator authorised and cancelled.
class NfeProcTest : public test::SimuladorTest {
protected:
  vekt::testing::TempFolder pasta_;
};

TEST_F(NfeProcTest, TheSignedInvoiceAndItsProtocolMakeAValidProcessedInvoice) {
  std::unique_ptr<TNfe> nfe = Autorizada(4);
  const std::string arquivo = pasta_.File("4.xml");
  nfe->SalvarNfeProcAssinado(arquivo);

  const std::string bytes = ReadBytes(arquivo);
  const std::string inicio = kDeclaracao + "<nfeProc versao=\"4.00\" " + kNs + "><NFe " + kNs;
  // The stored document's own declaration must have been dropped, or it would stand between the
  // wrapper and NFe. The inner NFe keeps its own xmlns.
  EXPECT_EQ(bytes.substr(0, inicio.size()), inicio); // no byte-order mark, nothing between
  EXPECT_NE(bytes.find("</NFe><protNFe"), std::string::npos);
  EXPECT_TRUE(bytes.ends_with("</protNFe></nfeProc>")); // no final line break
  EXPECT_TRUE(Autoridade().Valida(bytes, "procNFe_v4.00.xsd"));
  // The signature covers infNFe, so it verifies only if wrapping the invoice left that element's
  // content unchanged.
  EXPECT_TRUE(Autoridade().Verifica(bytes, "infNFe"));
  EXPECT_NE(bytes.find("<chNFe>" + nfe->Identificacao.Chave + "</chNFe>"), std::string::npos);

  // The unsigned document with the same protocol: what the contingency print
  // hands over, and no longer a valid processed invoice.
  nfe->SalvarNfeProc(arquivo);
  const std::string semAssinatura = ReadBytes(arquivo);
  EXPECT_EQ(semAssinatura.find("<Signature"), std::string::npos);
  EXPECT_EQ(semAssinatura,
            DocumentoNfeProc("4.00", TNfeUtil::XMLElementoRaiz(nfe->XML) +
                                         TNfeUtil::XMLProtNFe(nfe->XMLRetornoAutorizacao())));
}

TEST_F(NfeProcTest, TheCancellationFileHoldsTheProcessedEventAlone) {
  std::unique_ptr<TNfe> nfe = Autorizada(913);
  Cancelar(*nfe);
  const std::string arquivo = pasta_.File("913.xml");
  nfe->SalvarNfeProcCancelamento(arquivo);

  const std::string bytes = ReadBytes(arquivo);
  const std::string evento = TNfeUtil::XMLProcEventoNFe(nfe->XMLRetornoCancelamento());
  // An empty event would make the comparison below pass with an empty wrapper, so the test stops
  // here.
  ASSERT_NE(evento, "");
  EXPECT_EQ(bytes, DocumentoNfeProc("4.00", evento));
  EXPECT_NE(evento.find("<tpEvento>110111</tpEvento>"), std::string::npos) << evento;
  // The wrapper is no processed invoice; the event inside is a valid one.
  EXPECT_TRUE(Autoridade().Valida(TNfeUtil::XMLProcEventoNFe(bytes), "procEventoNFe_v1.00.xsd"));
}
// Invoice 12 was never authorised: its file still has the second part, empty.
// A document that does not parse, or a folder that does not exist, leaves the
// file as it was.
TEST_F(NfeProcTest, AMissingAnswerGivesAnEmptyPartAndAFailureWritesNothing) {
  std::unique_ptr<TNfe> nfe = Carregar(12);
  // The version and the signed text are set by hand because this invoice has no answer from the
  // authority to go with them.
  nfe->VersaoLayout = "4.00";
  nfe->XMLAssinado = kDeclaracao + "<NFe " + kNs + "><infNFe Id=\"NFe1\"/></NFe>";
  const std::string arquivo = pasta_.File("12.xml");
  nfe->SalvarNfeProcAssinado(arquivo);
  // The declaration at the start of XMLAssinado is gone, and nothing follows the invoice where the
  // protocol would stand.
  EXPECT_EQ(ReadBytes(arquivo),
            DocumentoNfeProc("4.00", "<NFe " + kNs + "><infNFe Id=\"NFe1\"/></NFe>"));
  // With no cancellation answer the file is still written, as a wrapper with nothing in it, and it
  // replaces the previous content.
  nfe->SalvarNfeProcCancelamento(arquivo);
  EXPECT_EQ(ReadBytes(arquivo), DocumentoNfeProc("4.00", ""));

  nfe->XMLAssinado = "<NFe><infNFe></NFe>";
  EXPECT_THROW(nfe->SalvarNfeProcAssinado(arquivo), EVektXmlException);
  // The file still holds the empty wrapper of the previous save, so the document is parsed before
  // the file is touched.
  EXPECT_EQ(ReadBytes(arquivo), DocumentoNfeProc("4.00", ""));
  const std::string semPasta = pasta_.File("nao-existe/12.xml");
  // The error's message must contain the full path, so that the operator can tell which file could
  // not be written.
  EXPECT_NE(MessageOf<runtime::EInOutError>([&] { nfe->SalvarNfeProc(semPasta); }).find(semPasta),
            std::string::npos);
}
} // namespace
} // namespace vekt::app
