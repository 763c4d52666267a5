/*
 * Drives the NF-e component through an invoice's life: fixtures fill the model, the component
 * writes the XML, signs it, checks it against the schemas, saves it, reads it back and sends it in
 * batches. Most tests share one configured component and one log, and Enviar is answered by a
 * canned reply in the process. Signatures, schema verdicts and encoding are also judged by
 * xmlsec1, xmllint and iconv, so the component does not vouch for itself. Order matters:
 * configuration comes before Add, and an access key exists only once the text has been generated.
 */
#include <gtest/gtest.h>

#include "fiscal/services/nfe_component.h"

#include "base/strings.h"
#include "base/xml_text.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/model/tests/nfe_fixtures.h"
#include "fiscal/services/report.h"
#include "fiscal/services/tests/nfe_component_fixture.h"
#include "fiscal/services/web_services.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace vekt::fiscal::services {
namespace {
namespace VEKT_UNITY_ID {
using model::TLayoutNFe;
using model::TModeloDF;
using model::TVersaoDF;
using testing::MessageOf;
using testing::NFeMessageOf;
using testing::ReadBytes;
using testing::CommandOutput;
namespace fs = std::filesystem;

// Ends in a slash, as the folder ConfigurarComponente sets does, so an expected path is this plus
// the file name.
const std::string kSchemas = std::string(VEKT_SCHEMAS_DIR) + "/";

// gtest builds a new object for each test, so invoices, settings and log lines left by one test do
// not reach the next.
class NFeComponentTest : public testing::NFeComponentFixture {
protected:
  // Sends stay in the process: every batch is answered as processed, with
  // an authorised protocol of an invoice that is not loaded, which the
  // authorisation refuses through the log.
  void SetUp() override {
    // An override replaces the base's SetUp, so it has to be called by name; otherwise the
    // component would not get its certificate, schemas or save folder.
    NFeComponentFixture::SetUp();
    // The answer goes back through the reference parameters. The request is ignored, so a batch of
    // 51 invoices and an empty one get the same reply.
    nfe_.OnTransmit = [](const std::string &, const std::string &, const std::string &,
                         const std::string &, std::string &resposta, int &http, int &) {
      // Two statuses are at play: 104 says the batch was processed, the inner 100 says the invoice
      // was authorised. The number inside the key is 000009999, which the invoices sent against
      // this reply do not use.
      resposta = "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                 "<nfeResultMsg><retEnviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                 "versao=\"4.00\"><tpAmb>2</tpAmb><verAplic>SP</verAplic><cStat>104</cStat>"
                 "<xMotivo>Lote processado</xMotivo><cUF>35</cUF>"
                 "<dhRecbto>2026-05-10T14:31:02-03:00</dhRecbto><protNFe versao=\"4.00\">"
                 "<infProt><tpAmb>2</tpAmb><verAplic>SP</verAplic>"
                 "<chNFe>35260511222333000181550010000099991000000009</chNFe>"
                 "<dhRecbto>2026-05-10T14:31:02-03:00</dhRecbto><nProt>135260000000009</nProt>"
                 "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt>"
                 "</protNFe></retEnviNFe></nfeResultMsg></soap:Body></soap:Envelope>";
      http = 200;
    };
  }

  // A new invoice filled by one of the writer's fixtures.
  NotaFiscal &NovaNota(void (*preencher)(model::TNFe &) = model::testing::NFeRegimeNormal) {
    // The reference points into the component's own list. It has to survive later calls of Add,
    // since one test holds two invoices at once; after Clear the tests take a new one.
    NotaFiscal &nota = nfe_.NotasFiscais().Add();
    preencher(nota.NFe);
    return nota;
  }

  // The value of tratar is the handler's fixed answer to the component: true lets a failed check
  // go on after logging, false lets it raise. Lines are kept in log_ in order of arrival.
  void RegistrarLog(bool tratar) {
    nfe_.OnGerarLog = [this, tratar](const std::string &line, bool &tratado) {
      log_.push_back(line);
      tratado = tratar;
    };
  }
};

TEST_F(NFeComponentTest, BatchLimitsGoThroughTheLog) {
  const std::string excedido =
      "ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: 51";
  // Without a handler that marks them handled, the checks raise.
  EXPECT_EQ(MessageOf([&] { nfe_.Enviar(1); }), "ERRO: Nenhuma NF-e adicionada ao Lote");
  // The limit is 50, so 51 is the smallest count that trips it.
  for (int i = 0; i < 51; ++i)
    NovaNota().NFe.ide.nNF = 1000 + i;
  // The refusal leaves the 51 invoices in the list, and the same batch is sent again below once
  // the log handles the error.
  EXPECT_EQ(MessageOf([&] { nfe_.Enviar(1, false); }), excedido);

  // Handled, the batch goes on: every invoice is signed, validated and sent,
  // the authorisation service making the same check.
  RegistrarLog(true);
  EXPECT_TRUE(nfe_.Enviar(1, true, true));
  // Two equal lines are expected, one from Enviar and one from the authorisation service. The log
  // puts its own "ERRO: " before a message that already starts with it, hence the doubled prefix.
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "ERRO: " + excedido), 2);
  EXPECT_EQ(log_.front(), "ERRO: " + excedido);
  for (int i = 0; i < nfe_.NotasFiscais().Count(); ++i)
    EXPECT_NE(nfe_.NotasFiscais().Items(i).XMLAssinado().find("<SignatureValue>"),
              std::string::npos);
}

TEST_F(NFeComponentTest, AHandledEmptyBatchGoesOn) {
  RegistrarLog(true);
  // With no invoices loaded the canned protocol matches nothing either, but that refusal is
  // handled by the log too, so the call still returns true.
  EXPECT_TRUE(nfe_.Enviar(7, true, true));
  EXPECT_EQ(log_.front(), "ERRO: ERRO: Nenhuma NF-e adicionada ao Lote");
}

TEST_F(NFeComponentTest, ServiceLookupsFollowTheContingencyAuthority) {
  double versao = 0;
  std::string url, servico, soapAction;
  // Version, address, service name and SOAP action all come back through the reference arguments;
  // versao starts at 0, so 4.0 can only come from the lookup.
  nfe_.LerServicoDeParams(TLayoutNFe::lsNfeStatusServico, versao, url, servico, soapAction);
  EXPECT_EQ(url, "https://homologacao.nfe.fazenda.sp.gov.br/ws/nfestatusservico4.asmx");
  EXPECT_DOUBLE_EQ(versao, 4.0);

  // SVC-RS answers for every state, whatever UF says.
  nfe_.Configuracoes().Geral().SetFormaEmissao(model::TVektTipoEmissao::teSVCRS);
  nfe_.LerServicoDeParams(TLayoutNFe::lsNfeStatusServico, versao, url, servico, soapAction);
  EXPECT_EQ(url, "https://nfe-homologacao.svrs.rs.gov.br/ws/NfeStatusServico/"
                 "NfeStatusServico4.asmx");
  nfe_.Configuracoes().WebServices().SetUF("PE");
  std::string url2;
  // The address goes into a second variable so that the SVC-RS one found for SP is still there to
  // compare with.
  nfe_.LerServicoDeParams(TLayoutNFe::lsNfeStatusServico, versao, url2, servico, soapAction);
  EXPECT_EQ(url2, url);
  // The version lookup keeps to the configured state.
  EXPECT_EQ(nfe_.LerVersaoServico(TLayoutNFe::lsNfeStatusServico), "4.00");
  // The version belongs to the service, not to the component as a whole: events are at 1.00 while
  // the status service is at 4.00.
  EXPECT_EQ(nfe_.LerVersaoServico(TLayoutNFe::lsRecepcaoEvento), "1.00");
}

TEST(TVektNFe, LayoutRulesAndStatusCodes) {
  struct Layout {
    TVersaoDF versao;
    TModeloDF modelo;
    int uf;
    bool usa;
  };
  // The first three rows pin the exception at 3.10: NFC-e in state 13 is refused, while NFC-e in
  // state 35 and NF-e in state 13 are accepted. Versions below 3.10 give false, and 4.00 gives
  // true even for NFC-e in state 13.
  const Layout layouts[] = {
      {TVersaoDF::ve310, TModeloDF::moNFCe, 13, false},
      {TVersaoDF::ve310, TModeloDF::moNFCe, 35, true},
      {TVersaoDF::ve310, TModeloDF::moNFe, 13, true},
      {TVersaoDF::ve300, TModeloDF::moNFe, 35, false},
      {TVersaoDF::ve200, TModeloDF::moNFCe, 35, false},
      {TVersaoDF::ve400, TModeloDF::moNFCe, 13, true},
      {TVersaoDF::ve400, TModeloDF::moNFe, 35, true},
  };
  for (const Layout &l : layouts) {
    // Packs version and state into one number for the failure message; the last three digits are
    // the state, such as 013 or 035.
    SCOPED_TRACE(static_cast<int>(l.versao) * 1000 + l.uf);
    EXPECT_EQ(TVektNFe::UsaLayoutAutorizacao(l.versao, l.modelo, l.uf), l.usa);
  }
  // The list mixes authorised codes (100, 150), cancelled ones (101, 135, 151, 155) and two that
  // are neither (103, 204), so each predicate is seen to answer both ways.
  for (int cStat : {100, 101, 103, 135, 150, 151, 155, 204}) {
    SCOPED_TRACE(cStat);
    const bool autorizada = cStat == 100 || cStat == 150;
    EXPECT_EQ(TVektNFe::CstatConfirmada(cStat), autorizada);
    EXPECT_EQ(TVektNFe::CstatProcessado(cStat), autorizada);
    EXPECT_EQ(TVektNFe::CstatCancelada(cStat),
              cStat == 101 || cStat == 135 || cStat == 151 || cStat == 155);
  }
}

TEST_F(NFeComponentTest, SchemaNamesAndFiles) {
  EXPECT_EQ(nfe_.GetNomeSchema("NfeAutorizacao"), "Nfe");
  EXPECT_EQ(nfe_.GetNomeSchema("recepcaoevento"), "envEvento");
  // A service that has no schema gives an empty name, not an exception.
  EXPECT_EQ(nfe_.GetNomeSchema("URL-QRCode"), "");
  // The path is folder, schema name, "_v", the version with two decimals and ".xsd"; version 4
  // becomes nfe_v4.00.xsd.
  EXPECT_EQ(nfe_.GetArquivoSchemaServico(TLayoutNFe::lsNfeAutorizacao, 4),
            kSchemas + "nfe_v4.00.xsd");
  EXPECT_EQ(nfe_.GetArquivoSchemaServico(TLayoutNFe::lsRecepcaoEvento, 1),
            kSchemas + "envEvento_v1.00.xsd");
  // The EPEC schema name carries the document model, so the same call gives another file once the
  // model changes to NFC-e below.
  EXPECT_EQ(nfe_.GerarNomeArqSchema(model::TSchemaNFe::schEnvEPEC, 1),
            kSchemas + "e110140NFe_v1.00.xsd");
  EXPECT_EQ(nfe_.GerarNomeArqSchema(model::TSchemaNFe::schEnvCCe, 1),
            kSchemas + "e110110_v1.00.xsd");
  // Version 0 stands for no version found, and then there is no path at all, not one ending in
  // v0.00.
  EXPECT_EQ(nfe_.GerarNomeArqSchema(model::TSchemaNFe::schEnvCCe, 0), "");
  EXPECT_EQ(nfe_.GetNameSpaceURI(), "http://www.portalfiscal.inf.br/nfe");
  EXPECT_EQ(nfe_.SSL().NameSpaceURI(), "http://www.portalfiscal.inf.br/nfe");
  EXPECT_EQ(nfe_.GetNomeModeloDFe(), "NFe");
  // Has to follow the NF-e expectations above, since names are worked out from the current
  // configuration at the time of the call.
  nfe_.Configuracoes().Geral().SetModeloDF(TModeloDF::moNFCe);
  EXPECT_EQ(nfe_.GetNomeModeloDFe(), "NFCe");
  EXPECT_EQ(nfe_.GerarNomeArqSchema(model::TSchemaNFe::schEnvEPEC, 1),
            kSchemas + "e110140NFCe_v1.00.xsd");
}

TEST(TVektNFe, StatusChangesAreAnnounced) {
  TVektNFe nfe;
  std::vector<TStatusNFe> vistos;
  // The handler reads the status from the component, so the list below also proves that the new
  // value is already set when the event fires.
  nfe.OnStatusChange = [&](runtime::TComponent &sender) {
    EXPECT_EQ(&sender, &nfe);
    vistos.push_back(nfe.Status());
  };
  EXPECT_EQ(nfe.Status(), TStatusNFe::stIdle);
  // Setting the value already held announces nothing: of the four calls here, the first and third
  // change nothing and two events remain.
  nfe.SetStatus(TStatusNFe::stIdle);
  nfe.SetStatus(TStatusNFe::stRecepcao);
  nfe.SetStatus(TStatusNFe::stRecepcao);
  nfe.SetStatus(TStatusNFe::stIdle);
  EXPECT_EQ(vistos, (std::vector<TStatusNFe>{TStatusNFe::stRecepcao, TStatusNFe::stIdle}));
}

TEST(TNotasFiscais, BelongsToAnNFeComponent) {
  runtime::TComponent outro;
  // The constructor itself checks its owner. A component of another type and a null owner are
  // refused with the same message.
  EXPECT_EQ(NFeMessageOf([&] { TNotasFiscais notas(&outro); }), "AOwner deve ser do tipo TVektNFe");
  EXPECT_EQ(NFeMessageOf([&] { TNotasFiscais notas(nullptr); }),
            "AOwner deve ser do tipo TVektNFe");
}

TEST(NotaFiscal, StartsFromTheConfiguration) {
  TVektNFe nfe;
  nfe.Configuracoes().Geral().SetModeloDF(TModeloDF::moNFCe);
  nfe.Configuracoes().Geral().SetVersaoDF(TVersaoDF::ve310);
  nfe.Configuracoes().Geral().SetFormaEmissao(model::TVektTipoEmissao::teOffLine);
  nfe.Configuracoes().WebServices().SetAmbiente(model::TVektTipoAmbiente::taProducao);
  TVektDFeDANFeReport danfe;
  danfe.SetTipoDANFE(model::TVektTipoImpressao::tiNFCe);
  // The report must be linked before Add, because the new invoice takes its print type (tiNFCe)
  // from it.
  nfe.SetDANFE(&danfe);

  // Add copies the configuration into the model when the invoice is created, so everything it
  // should start from is set beforehand.
  const model::TNFe &n = nfe.NotasFiscais().Add().NFe;
  // The enumerations become the values the XML carries: moNFCe gives 65 and ve310 gives 3.1.
  EXPECT_EQ(n.ide.mod, 65);
  EXPECT_DOUBLE_EQ(n.infNFe.versao, 3.1);
  EXPECT_EQ(n.ide.tpAmb, model::TVektTipoAmbiente::taProducao);
  EXPECT_EQ(n.ide.tpEmis, model::TVektTipoEmissao::teOffLine);
  EXPECT_EQ(n.ide.tpImp, model::TVektTipoImpressao::tiNFCe);
  // From here on the values come from no setting made above; they are the defaults a new invoice
  // starts with.
  EXPECT_EQ(n.ide.tpNF, model::TTipoNFe::tn1);
  EXPECT_EQ(n.ide.verProc, "VektNFe");
  EXPECT_EQ(n.emit.enderEmit.nro, "SEM NUMERO");
  EXPECT_EQ(n.emit.enderEmit.cPais, 1058);
  EXPECT_EQ(n.dest.enderDest.xPais, "BRASIL");
}

TEST_F(NFeComponentTest, SignedInvoicesVerifyAndValidate) {
  struct Case {
    const char *nome;
    void (*preencher)(model::TNFe &);
    bool retirarAcentos;
  };
  const Case cases[] = {
      {"regime normal", model::testing::NFeRegimeNormal, true},
      {"accents kept", model::testing::NFeComAcentos, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nome);
    nfe_.NotasFiscais().Clear();
    nfe_.Configuracoes().Geral().SetRetirarAcentos(c.retirarAcentos);
    NotaFiscal &nota = NovaNota(c.preencher);
    nota.Assinar();
    nota.Validar();
    const std::string &xml = nota.XMLAssinado();
    // Signing replaces the generated text, so both accessors give the signed one afterwards.
    EXPECT_EQ(nota.XMLOriginal(), xml);
    EXPECT_TRUE(xml.starts_with(base::DeclaracaoXmlUtf8));
    EXPECT_TRUE(XmlsecVerifies(xml));
    EXPECT_TRUE(XmllintValidates(xml, "nfe_v4.00.xsd"));
    // Assinar also writes the signature back into the model. The URI is "#" plus the Id of infNFe,
    // which is how the signature names the element it covers.
    EXPECT_EQ(nota.NFe.Signature.URI, "#" + nota.NFe.infNFe.Id);
    EXPECT_EQ(nota.NFe.Signature.DigestValue,
              base::ConteudoDaTag(xml, "DigestValue", false, false, false));
    EXPECT_EQ(nota.NFe.Signature.X509Certificate, nfe_.SSL().DadosCertificado().DERBase64());
    EXPECT_FALSE(nota.NFe.Signature.SignatureValue.empty());
    if (!c.retirarAcentos) {
      // C3 83 is the letter à in UTF-8, so the accents must reach the signed text encoded, neither
      // stripped nor as single bytes.
      EXPECT_NE(xml.find("AVENIDA S\xC3\x83O JO\xC3\x83O"), std::string::npos);
    }

    // Saved as the access key + "-nfe.xml", whole UTF-8.
    const std::string arquivo = nota.CalcularNomeArquivoCompleto();
    EXPECT_EQ(fs::path(arquivo).filename(), nota.NumID() + "-nfe.xml");
    EXPECT_EQ(ReadBytes(arquivo), xml);
    int status = -1;
    // iconv exits with an error on a byte sequence that is not valid UTF-8, so its status alone
    // judges the whole file.
    CommandOutput("iconv -f UTF-8 -t UTF-16 " + arquivo + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0);
  }
}

// An invoice signed through the writer's tree and one signed through its text
// (the application's before-signing hook makes the component sign texts)
// come out the same byte for byte, with the same signature in the model and
// the same verdict of the schema.
TEST_F(NFeComponentTest, TheTreeAndTheTextSignAndValidateAlike) {
  using namespace model::testing;
  struct Case {
    const char *nome;
    void (*preencher)(model::TNFe &);
    bool retirarAcentos;
  };
  const Case cases[] = {
      {"regime normal", NFeRegimeNormal, true},
      {"accents kept", NFeComAcentos, false},
      {"NFC-e with its QR code", NFCeSimplesNacional, true},
      {"tax reform", NFeReformaTributaria, true},
      {"line breaks in the notes",
       [](model::TNFe &nfe) {
         // Both kinds of line break are mixed because an XML parser reads CR LF as a single LF.
         // The text, which is parsed, and the tree, which is not, could otherwise end up with
         // different digests.
         NFeRegimeNormal(nfe);
         nfe.infAdic.infCpl = "linha 1\nlinha 2\r\nlinha 3";
       },
       true},
      {"a state the schema refuses",
       [](model::TNFe &nfe) {
         // Makes validation fail, so that the comparison of messages below has a real schema error
         // on both sides.
         NFeRegimeNormal(nfe);
         nfe.emit.enderEmit.UF = "XX";
       },
       true},
  };
  // With the schema's detail shown, the two messages are compared down to the validator's wording.
  nfe_.Configuracoes().Geral().SetExibirErroSchema(true);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nome);
    nfe_.NotasFiscais().Clear();
    nfe_.Configuracoes().Geral().SetRetirarAcentos(c.retirarAcentos);
    NotaFiscal &peloTexto = NovaNota(c.preencher);
    // The handler does nothing; its mere presence sends the signing through the text.
    nfe_.SetOnAntesDeAssinar([](std::string &, const std::string &, const std::string &,
                                const std::string &, const std::string &, const std::string &) {});
    peloTexto.Assinar();
    // Must be taken away before the second invoice is signed, or both would go through the text
    // and the comparison would prove nothing.
    nfe_.SetOnAntesDeAssinar(nullptr);
    NotaFiscal &pelaArvore = NovaNota(c.preencher);
    pelaArvore.Assinar();

    EXPECT_EQ(pelaArvore.XMLAssinado(), peloTexto.XMLAssinado());
    EXPECT_EQ(pelaArvore.XMLOriginal(), peloTexto.XMLOriginal());
    EXPECT_TRUE(XmlsecVerifies(pelaArvore.XMLAssinado()));
    const model::TSignature &a = pelaArvore.NFe.Signature, &t = peloTexto.NFe.Signature;
    EXPECT_EQ(a.URI, t.URI);
    EXPECT_EQ(a.DigestValue, t.DigestValue);
    // Equal values can be expected because both sign the same bytes with the same key, by a scheme
    // that adds no random part.
    EXPECT_EQ(a.SignatureValue, t.SignatureValue);
    EXPECT_EQ(a.X509Certificate, t.X509Certificate);
    EXPECT_EQ(NFeMessageOf([&] { pelaArvore.Validar(); }),
              NFeMessageOf([&] { peloTexto.Validar(); }));
    EXPECT_EQ(pelaArvore.ErroValidacaoCompleto(), peloTexto.ErroValidacaoCompleto());
  }
}

// Folders are configured as text: schemas and saved invoices in accented
// folders, named in UTF-8 on disk.
TEST_F(NFeComponentTest, AccentedFoldersForSchemasAndDocuments) {
  // Without options fs::copy takes the files lying directly in the folder and not its subfolders,
  // so the schemas must all be at the top level.
  fs::copy(VEKT_SCHEMAS_DIR, Path("Esquemas de Produ\xC3\xA7\xC3\xA3o"));
  // The setting is given in Windows-1252, where "çã" is E7 E3, while the folder made above has the
  // UTF-8 bytes C3 A7 C3 A3. The component has to convert between the two.
  nfe_.Configuracoes().Arquivos().SetPathSchemas(Path("Esquemas de Produ\xE7\xE3o/"));
  nfe_.Configuracoes().Arquivos().SetPathSalvar(Path("Emiss\xE3o"));
  NotaFiscal &nota = NovaNota();
  nota.Assinar();
  nota.Validar();
  // Nothing here saves the invoice explicitly: Assinar wrote the file, creating the accented
  // folder.
  EXPECT_EQ(ReadBytes(Path("Emiss\xC3\xA3o/") + nota.NumID() + "-nfe.xml"), nota.XMLAssinado());

  // The schema read from there is the one that refuses.
  nota.NFe.emit.enderEmit.UF = "XX";
  // Validar judges the signed text, not the model, so the changed state is seen only after signing
  // again.
  nota.Assinar();
  nfe_.Configuracoes().Geral().SetExibirErroSchema(true);
  EXPECT_NE(NFeMessageOf([&] { nota.Validar(); }).find("'XX' is not an element of the set"),
            std::string::npos);
}

// A signature that fails (a digest the crypto plug-in refuses) leaves the
// generated text in XMLOriginal, as when the text itself is signed.
TEST_F(NFeComponentTest, AFailedSignatureLeavesTheGeneratedText) {
  NotaFiscal &nota = NovaNota();
  const std::string gerado = nota.GerarXML();
  // A marker text: if Assinar failed before writing the invoice anew, it would still be here and
  // the comparison below would show it.
  nota.SetXMLOriginal("<NFe/>");
  // The digest is refused at the signing step, after the text has been generated, which is the
  // moment this test is about.
  nfe_.SSL().SetSSLDgst(model::dgstRMD160);
  EXPECT_THROW(nota.Assinar(), model::EVektDFeException);
  EXPECT_EQ(nota.XMLOriginal(), gerado);
  EXPECT_EQ(nota.XMLOriginal().find("<Signature"), std::string::npos);
}

TEST_F(NFeComponentTest, ReadingXMLAssinadoSignsAFreshInvoice) {
  NotaFiscal &nota = NovaNota();
  // Generating does not sign, so the text below is still without a signature.
  nota.GerarXML();
  EXPECT_EQ(nota.XMLOriginal().find("<Signature"), std::string::npos);
  // Reading is what triggers the signing here, and with it the saving of the file checked below.
  const std::string assinado = nota.XMLAssinado();
  EXPECT_TRUE(XmlsecVerifies(assinado));
  EXPECT_EQ(ReadBytes(Path("docs/") + nota.NumID() + "-nfe.xml"), assinado);
}

TEST_F(NFeComponentTest, AGivenSignedTextIsKeptAndAnEmptyOneSignsOnReading) {
  NotaFiscal &nota = NovaNota();
  nota.GerarXML();
  // A given text is taken as it is, neither parsed nor verified; what is not even an invoice comes
  // back unchanged.
  nota.SetXMLAssinado("<NFe>assinada fora</NFe>");
  EXPECT_EQ(nota.XMLAssinado(), "<NFe>assinada fora</NFe>");
  // Empty means not signed yet, so the next read signs the invoice and drops nothing the caller
  // had given.
  nota.SetXMLAssinado("");
  EXPECT_TRUE(XmlsecVerifies(nota.XMLAssinado()));
}

TEST_F(NFeComponentTest, TheHandlerBeforeSigningIsTheFacadesOwn) {
  // The getter reports the application's handler alone. It is empty at first even though the
  // component has its own check before signing, the one that compares CNPJs.
  EXPECT_FALSE(nfe_.OnAntesDeAssinar());
  std::string seen;
  nfe_.SetOnAntesDeAssinar([&](std::string &, const std::string &docElement, const std::string &,
                               const std::string &, const std::string &,
                               const std::string &) { seen = docElement; });
  // ASSERT and not EXPECT, because the handler is called next and calling an empty std::function
  // throws.
  ASSERT_TRUE(nfe_.OnAntesDeAssinar());
  ASSERT_TRUE(nfe_.SSL().AntesDeAssinar);
  std::string xml = "<NFe/>";
  // Called on the signing layer, not on the component, to show that the handler set above is
  // reached from there.
  nfe_.SSL().AntesDeAssinar(xml, "NFe", "infNFe", "", "", "");
  EXPECT_EQ(seen, "NFe");
  nfe_.SetOnAntesDeAssinar(nullptr);
  EXPECT_FALSE(nfe_.OnAntesDeAssinar());
  EXPECT_FALSE(nfe_.SSL().AntesDeAssinar);
}

TEST_F(NFeComponentTest, ValidationErrorsCarryLibxml2sMessage) {
  NotaFiscal &nota = NovaNota();
  nota.NFe.emit.enderEmit.UF = "XX"; // no state: the schema refuses it
  nota.Assinar();
  std::string xmllint;
  // xmllint's output is kept as the reference for the wording of the component's own message.
  EXPECT_FALSE(XmllintValidates(nota.XMLAssinado(), "nfe_v4.00.xsd", &xmllint));

  nfe_.Configuracoes().Geral().SetExibirErroSchema(true);
  const std::string completo = NFeMessageOf([&] { nota.Validar(); });
  EXPECT_EQ(completo, nota.ErroValidacaoCompleto());
  // The full message is the headline with the invoice number (1001 in the fixture), the alerts and
  // then the schema's detail, each part parted by CR LF.
  EXPECT_TRUE(completo.starts_with("Falha na validação dos dados da nota: 1001\r\n" +
                                   nota.Alertas() + "\r\n"));
  // xmllint's complaint, word for word, closes our message.
  const std::string marca = "Schemas validity error : ";
  // Without the marker, find would give npos, and adding the marker's length would wrap round to a
  // small offset and cut out the wrong text.
  ASSERT_NE(xmllint.find(marca), std::string::npos) << xmllint;
  std::string queixa = xmllint.substr(xmllint.find(marca) + marca.size());
  // Keeps the first complaint only, since xmllint goes on with its closing verdict on the next
  // lines.
  queixa = queixa.substr(0, queixa.find('\n'));
  EXPECT_NE(queixa.find("The value 'XX' is not an element of the set"), std::string::npos);
  // The trailing line break is trimmed so that the end of the message can be compared with a
  // complaint cut before its own.
  EXPECT_TRUE(runtime::TrimRight(completo).ends_with(" - " + queixa)) << completo;

  // Switched off, the detail gives way to the headline and the alerts; the invoice need not be
  // signed again for that.
  nfe_.Configuracoes().Geral().SetExibirErroSchema(false);
  EXPECT_EQ(NFeMessageOf([&] { nota.Validar(); }),
            "Falha na validação dos dados da nota: 1001\r\n" + nota.Alertas());
  EXPECT_EQ(nota.ErroValidacao(),
            "Falha na validação dos dados da nota: 1001\r\n" + nota.Alertas());
}

TEST_F(NFeComponentTest, ATextWithoutNFeFailsValidation) {
  NotaFiscal &nota = NovaNota();
  nota.NFe.ide.nNF = 77;
  // The text has no NFe element to read, so the model keeps the number 77 set above and the
  // message can still name the invoice.
  nota.CarregarXML("<nfeProc><protNFe/></nfeProc>");
  nfe_.Configuracoes().Geral().SetExibirErroSchema(true);
  // The two CR LF in a row come from the empty alerts between the headline and the detail.
  EXPECT_EQ(NFeMessageOf([&] { nota.Validar(); }),
            "Falha na validação dos dados da nota: 77\r\n\r\nNFe não encontrada no XML");
}

TEST_F(NFeComponentTest, AnotherCompanysInvoiceIsNotSignedWithThisCertificate) {
  NotaFiscal &nota = NovaNota();
  // A CNPJ other than the certificate's, which is enough to stop the signing.
  nota.NFe.emit.CNPJCPF = "11444777000161";
  EXPECT_EQ(MessageOf([&] { nota.Assinar(); }),
            "O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
  // The application's own hook takes the check's place.
  nfe_.SetOnAntesDeAssinar([](std::string &, const std::string &, const std::string &,
                              const std::string &, const std::string &, const std::string &) {});
  // The same invoice, still with the other CNPJ, is now signed, since the handler stands in for
  // the comparison.
  nota.Assinar();
  EXPECT_NE(nota.XMLAssinado().find("<SignatureValue>"), std::string::npos);
}

TEST_F(NFeComponentTest, FileNamesFollowTheKey) {
  NotaFiscal &nota = NovaNota();
  // The name is made from the access key, and a fresh invoice has none until its text is
  // generated.
  EXPECT_EQ(NFeMessageOf([&] { nota.CalcularNomeArquivo(); }),
            "ID Inválido. Impossível Salvar XML");
  nota.GerarXML();
  EXPECT_EQ(nota.CalcularNomeArquivo(), nota.NumID() + "-nfe.xml");
  EXPECT_EQ(nota.NumID().size(), 44u);
  // A bare name is joined to the given folder, while a full path is kept and the folder ignored.
  EXPECT_EQ(nota.CalcularNomeArquivoCompleto("a.xml", Path("x")), Path("x/a.xml"));
  EXPECT_EQ(nota.CalcularNomeArquivoCompleto("/tmp/b.xml", Path("x")), "/tmp/b.xml");

  // An empty name asks for the default one, made from the key.
  ASSERT_TRUE(nota.GravarXML("", Path("saved")));
  // A copy, because NomeArq changes when the key does further down.
  const std::string primeiro = nota.NomeArq();
  EXPECT_EQ(primeiro, Path("saved/") + nota.NumID() + "-nfe.xml");
  EXPECT_EQ(ReadBytes(primeiro), nota.XMLOriginal());
  // A new number gives a new key: the saved name follows it in its folder.
  nota.NFe.ide.nNF = 1002;
  nota.GerarXML();
  EXPECT_EQ(nota.NomeArq(), Path("saved/") + nota.NumID() + "-nfe.xml");
  EXPECT_NE(nota.NomeArq(), primeiro);
}

TEST_F(NFeComponentTest, AnAlphanumericCNPJKeepsItsLettersInTheKey) {
  NotaFiscal &nota = NovaNota();
  nota.NFe.emit.CNPJCPF = "12ABC34501DE35";
  nota.GerarXML();
  const std::string chave = nota.NumID();
  ASSERT_EQ(chave.size(), 44u) << chave;
  // The key opens with two characters for the state and four for year and month, so the 14 of the
  // CNPJ start at offset 6.
  EXPECT_EQ(chave.substr(6, 14), "12ABC34501DE35");
  EXPECT_EQ(nota.NFe.infNFe.Id, "NFe" + chave);
  EXPECT_EQ(nota.CalcularNomeArquivo(), chave + "-nfe.xml");
  EXPECT_EQ(nfe_.NotasFiscais().NotaDaChave(chave), &nota);
  // The lookup accepts the "NFe" prefix and ignores case, so an Id can be passed as well as a bare
  // key.
  EXPECT_EQ(nfe_.NotasFiscais().NotaDaChave("nfe" + runtime::LowerCase(chave)), &nota);
  // Its digits alone are another key.
  EXPECT_EQ(nfe_.NotasFiscais().NotaDaChave(base::ExtrairDigitos(chave)), nullptr);
}

TEST_F(NFeComponentTest, PrintingNeedsADANFE) {
  NotaFiscal &nota = NovaNota();
  EXPECT_EQ(NFeMessageOf([&] { nota.Imprimir(); }), "Componente DANFe não associado.");
  // The message follows the configured model, not the invoice's: this one was added while NF-e was
  // configured.
  nfe_.Configuracoes().Geral().SetModeloDF(TModeloDF::moNFCe);
  EXPECT_EQ(NFeMessageOf([&] { nota.Imprimir(); }), "Componente DANFCe não associado.");
  TVektDFeDANFeReport danfe;
  nfe_.SetDANFE(&danfe);
  // The base report class cannot print and says so with its own name, which proves that the call
  // reached the linked object.
  EXPECT_EQ(NFeMessageOf([&] { nota.Imprimir(); }),
            "ImprimirDANFE não implementado em: TVektDFeDANFeReport");
}

TEST_F(NFeComponentTest, SendPrintsOnlyThroughALinkedDANFE) {
  NotaFiscal &nota = NovaNota(model::testing::NFeAutorizada);
  // Marks the invoice as authorised, the state in which Enviar prints it; the canned reply cannot
  // do so, being about another invoice.
  nota.NFe.procNFe.cStat = 100;
  RegistrarLog(true);
  EXPECT_TRUE(nfe_.Enviar(1, true, true)); // no DANFE: nothing printed, nothing raised
  TVektDFeDANFeReport danfe;
  nfe_.SetDANFE(&danfe);
  // The base report's exception serves as the sign that printing was tried, and it comes out of
  // Enviar without passing through the log.
  EXPECT_EQ(NFeMessageOf([&] { nfe_.Enviar(1, true, true); }),
            "ImprimirDANFE não implementado em: TVektDFeDANFeReport");
  // The second argument turns printing off, so the same report stays untouched.
  EXPECT_TRUE(nfe_.Enviar(1, false, true));
}

// A reply whose protocol is of an invoice not in the batch, or that says
// authorised without a protocol, says nothing of the batch: refused, nothing
// of it taken, whether it came at once or with the receipt.
TEST_F(NFeComponentTest, AReplyNotAboutTheBatchIsRefused) {
  // The third case is answered with a receipt and asks for the result afterwards; the fake clock,
  // in force for this scope, stands in for the real one meanwhile.
  runtime::FakeClock relogio{runtime::NowUtc()};
  runtime::ScopedClock escopo{relogio};
  const std::string outra = "35260511222333000181550010000099991000000009";
  const std::string cabecalho = "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
                                "<tpAmb>2</tpAmb><verAplic>SP</verAplic>";
  const std::string hora = "<dhRecbto>2026-05-10T14:31:02-03:00</dhRecbto>";
  const std::string protocolo = "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP"
                                "</verAplic><chNFe>" +
                                outra + "</chNFe>" + hora +
                                "<nProt>135260000000009</nProt><cStat>100</cStat><xMotivo>"
                                "Autorizado o uso da NF-e</xMotivo></infProt></protNFe>";
  // The first reply is envio; recibo answers the query by receipt and is empty where the first
  // reply is already final; erro is the message expected.
  const struct {
    const char *nome;
    std::string envio, recibo, erro;
  } casos[] = {
      {"another invoice's protocol",
       "<retEnviNFe " + cabecalho +
           "<cStat>104</cStat><xMotivo>Lote processado</xMotivo><cUF>35"
           "</cUF>" +
           hora + protocolo + "</retEnviNFe>",
       "", "Protocolo de outra chave: " + outra},
      {"authorised without a protocol",
       "<retEnviNFe " + cabecalho +
           "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e"
           "</xMotivo><cUF>35</cUF>" +
           hora + "</retEnviNFe>",
       "", "Autoriza\xE7\xE3o sem o protocolo (protNFe)."},
      {"another invoice's protocol with the receipt",
       "<retEnviNFe " + cabecalho +
           "<cStat>103</cStat><xMotivo>Lote recebido com sucesso"
           "</xMotivo><cUF>35</cUF>" +
           hora + "<infRec><nRec>351000000000001</nRec><tMed>1</tMed></infRec></retEnviNFe>",
       "<retConsReciNFe " + cabecalho +
           "<nRec>351000000000001</nRec><cStat>104</cStat>"
           "<xMotivo>Lote processado</xMotivo><cUF>35</cUF>" +
           hora + protocolo + "</retConsReciNFe>",
       "Protocolo de outra chave: " + outra},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    nfe_.NotasFiscais().Clear();
    NotaFiscal &nota = NovaNota();
    // The SOAP action tells the two calls apart: one that contains RetAutorizacao is the query by
    // receipt, and the others are the sending of the batch.
    nfe_.OnTransmit = [&caso](const std::string &, const std::string &,
                              const std::string &soapAction, const std::string &,
                              std::string &resposta, int &http, int &) {
      resposta =
          "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
          "<soap:Body><nfeResultMsg>" +
          (soapAction.find("RetAutorizacao") == std::string::npos ? caso.envio : caso.recibo) +
          "</nfeResultMsg></soap:Body></soap:Envelope>";
      http = 200;
    };
    // No log handler is registered here, so the refusal is raised and its text can be compared.
    EXPECT_EQ(NFeMessageOf([&] { nfe_.Enviar(1, false, true); }), caso.erro);
    // Even where the reply said 100, the service must not keep it, or the batch would pass for
    // authorised.
    EXPECT_FALSE(TVektNFe::CstatProcessado(nfe_.WebServices().Recepcao().cStat));
    EXPECT_FALSE(TVektNFe::CstatProcessado(nfe_.WebServices().RetRecepcao().cStat));
    EXPECT_EQ(nfe_.WebServices().Recepcao().Protocolo, "");
    // The invoice stays as it was before sending: status 0, and its text not wrapped with a
    // protocol in nfeProc.
    EXPECT_EQ(nota.cStat(), 0);
    EXPECT_EQ(nota.XMLOriginal().find("nfeProc"), std::string::npos);
  }
}

class LoadFromStringTest : public NFeComponentTest {
protected:
  // The signed text of a fixture invoice, read back from its own component.
  std::string Assinado(void (*preencher)(model::TNFe &), int nNF) {
    // A component of its own, so that making the sample text leaves the list and settings of nfe_
    // alone; the empty path keeps it from saving a file.
    TVektNFe outro;
    testing::ConfigurarComponente(outro, "");
    // Needed by the tests that look for accented letters; with the accents removed they would have
    // nothing to find.
    outro.Configuracoes().Geral().SetRetirarAcentos(false);
    NotaFiscal &nota = outro.NotasFiscais().Add();
    preencher(nota.NFe);
    nota.NFe.ide.nNF = nNF;
    // Reading the signed text generates and signs it in one go. It is returned by value, so it
    // outlives the component that made it.
    return nota.XMLAssinado();
  }
};

TEST_F(LoadFromStringTest, SplitsDocumentsAndKeepsTheirAccents) {
  const std::string a = Assinado(model::testing::NFeAutorizada, 11);
  const std::string b = Assinado(model::testing::NFeComAcentos, 12);
  const std::string semDeclaracao = base::RemoverDeclaracaoXML(b, false);
  struct Case {
    const char *nome;
    std::string texto;
    std::vector<int> numeros;
  };
  // The numbers expected are in order of appearance: 11 and 12 are the two invoices signed above,
  // and an empty list means that nothing must be loaded.
  const Case cases[] = {
      {"two nfeProc back to back", a + base::RemoverDeclaracaoXML(a, false), {11, 11}},
      {"byte-order mark and declaration", "\xEF\xBB\xBF" + b, {12}},
      {"NFe then nfeProc", base::RemoverDeclaracaoXML(b, false) + "\r\n" + a, {12, 11}},
      {"UTF-8 without declaration", semDeclaracao, {12}},
      {"no NFe", "<nfeProc></nfeProc>", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nome);
    nfe_.NotasFiscais().Clear();
    EXPECT_EQ(nfe_.NotasFiscais().LoadFromString(c.texto), !c.numeros.empty());
    // ASSERT, because the loop below uses the same index for the invoices and for the expected
    // numbers.
    ASSERT_EQ(nfe_.NotasFiscais().Count(), static_cast<int>(c.numeros.size()));
    for (int i = 0; i < nfe_.NotasFiscais().Count(); ++i) {
      NotaFiscal &nota = nfe_.NotasFiscais().Items(i);
      EXPECT_EQ(nota.NFe.ide.nNF, c.numeros[i]);
      EXPECT_TRUE(nota.XMLOriginal().starts_with(base::DeclaracaoXmlUtf8));
      EXPECT_FALSE(nota.XMLAssinado().empty()); // loaded signed: not signed again
      EXPECT_TRUE(XmlsecVerifies(nota.XMLOriginal()));
      // Number 12 is the invoice with accents, so the checks of the encoding apply to it alone.
      if (c.numeros[i] == 12) {
        EXPECT_EQ(nota.NFe.emit.enderEmit.xLgr, "AVENIDA SÃO JOÃO");
        EXPECT_NE(nota.XMLOriginal().find("AVENIDA S\xC3\x83O JO\xC3\x83O"), std::string::npos);
        // These bytes would betray a double conversion: C3 83 read as two Latin-1 characters and
        // encoded again becomes C3 83 C2 83.
        EXPECT_EQ(nota.XMLOriginal().find("\xC3\x83\xC2"), std::string::npos);
      }
    }
  }
  // Items loaded before count.
  EXPECT_TRUE(nfe_.NotasFiscais().LoadFromString(a));
  // True although this text holds no invoice: the result tells whether the list has invoices, not
  // whether this call added one.
  EXPECT_TRUE(nfe_.NotasFiscais().LoadFromString("sem nota"));
}

TEST_F(LoadFromStringTest, ProgramTextsWithoutDeclarationAreWindows1252) {
  const std::string utf8 =
      base::RemoverDeclaracaoXML(Assinado(model::testing::NFeComAcentos, 12), false);
  // The same document in single bytes, without a declaration to tell its encoding.
  const std::string ansi = base::ConverterUtf8ParaAnsi(utf8);
  // Guards the test itself: without accents both texts would be equal and the conversion would go
  // unproved.
  ASSERT_NE(ansi, utf8);
  NotaFiscal &nota = nfe_.NotasFiscais().Add();
  EXPECT_TRUE(nota.CarregarXML(ansi));
  // The text must come back to the very UTF-8 bytes it started from, with the declaration added in
  // front.
  EXPECT_EQ(nota.XMLOriginal(), std::string(base::DeclaracaoXmlUtf8) + utf8);
  EXPECT_EQ(nota.NFe.emit.enderEmit.xLgr, "AVENIDA SÃO JOÃO");
}

TEST_F(LoadFromStringTest, GeneratesWhenAsked) {
  const std::string a = Assinado(model::testing::NFeRegimeNormal, 21);
  // The second argument asks for the text to be generated from the model after loading, in place
  // of keeping the one that was read.
  ASSERT_TRUE(nfe_.NotasFiscais().LoadFromString(a, true));
  // Written again from the model: the signature read back is written as it was.
  EXPECT_EQ(runtime::TrimRight(nfe_.NotasFiscais().Items(0).XMLOriginal()), a);
}
} // namespace VEKT_UNITY_ID
} // namespace
} // namespace vekt::fiscal::services
