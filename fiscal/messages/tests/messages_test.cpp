// The requests and replies of the consultation, authorisation, receipt,
// voiding, status and register services: requests compared whole and
// accepted by the official schemas; replies that the schemas accept read
// field by field.

#include <gtest/gtest.h>

#include "fiscal/messages/consultation.h"
#include "fiscal/messages/csc.h"
#include "fiscal/messages/distribution.h"
#include "fiscal/messages/event_reply.h"
#include "fiscal/messages/protocol.h"
#include "fiscal/messages/status_register.h"
#include "fiscal/messages/voiding.h"

#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vekt::fiscal::messages {
namespace {
namespace VEKT_UNITY_ID {
using namespace model;
using vekt::testing::CommandOutput;
using vekt::testing::ReadBytes;
using vekt::testing::ShellQuote;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

// Both folders come from the build as macros and end in a slash here, so a bare file name can be
// appended to them.
const std::string kRespostas = std::string(VEKT_TEST_DATA) + "/replies/";
const std::string kSchemas = std::string(VEKT_SCHEMAS_DIR) + "/";
// The key the consultation request is written with, and the one the fixtures with status 101 and
// 104 give back. Changing it here means changing it in those fixtures too.
const std::string kChave = "35260511222333000181550010000010011202605104";
// Kept as a ready attribute because the request tests compare the whole text: the namespace has to
// stand right after the element name, before versao.
const std::string kNs = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";

::testing::AssertionResult Valida(const std::string &schema, const std::string &file) {
  int status = 0;
  // xmllint reports schema errors on stderr. The redirection brings them into saida, so a failed
  // expectation shows which element was refused and not just an exit status.
  const std::string saida = CommandOutput("xmllint --noout --schema " +
                                              ShellQuote(kSchemas + schema) + " " +
                                              ShellQuote(file) + " 2>&1",
                                          &status);
  // Zero is xmllint's exit status for a document that validates. A schema or file that cannot be
  // read also ends in another status, so it fails the test and is not passed over.
  if (status == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << saida;
}

/// \p xml (Windows-1252 request text) written to a file and validated.
::testing::AssertionResult RequisicaoValida(const std::string &schema, const std::string &xml) {
  // The folder object has to outlive the call to Valida, which reads the file by its path. That is
  // why it is a named local and not a temporary.
  TempFolder pasta;
  WriteBytes(pasta.File("req.xml"), xml);
  return Valida(schema, pasta.File("req.xml"));
}

/// The reply fixture \p nome, validated against \p schema first.
std::string Resposta(const std::string &nome, const std::string &schema = "") {
  // An empty schema skips the validation, for fixtures that are only read. EXPECT is used because
  // ASSERT returns without a value and cannot stand in a function that returns a string. A refused
  // fixture is therefore recorded as a failure and its text still goes to the caller.
  if (!schema.empty()) {
    EXPECT_TRUE(Valida(schema, kRespostas + nome));
  }
  return ReadBytes(kRespostas + nome);
}

// Consultation.

TEST(ConsSitNFe, RequestTextAndSchema) {
  TConsSitNFe cons;
  cons.tpAmb = TVektTipoAmbiente::taHomologacao;
  cons.chNFe = kChave;
  cons.versao = "4.00";
  const std::string xml = cons.GerarXml();
  // Comparing the whole text fixes the order of the elements as well as their values. The schema
  // check that follows then shows that the expected text is itself acceptable.
  EXPECT_EQ(xml, "<consSitNFe " + kNs + " versao=\"4.00\"><tpAmb>2</tpAmb><xServ>CONSULTAR</xServ>"
                 "<chNFe>" + kChave + "</chNFe></consSitNFe>");
  EXPECT_TRUE(RequisicaoValida("consSitNFe_v4.00.xsd", xml));

  // An empty key is still written, as an opening and a closing tag. The writer neither drops the
  // element nor shortens it, so a missing key does not show in the structure of the request.
  cons.chNFe = "";
  EXPECT_NE(cons.GerarXml().find("<chNFe></chNFe>"), std::string::npos);
  // Markup characters in a value are escaped one by one: & becomes &amp;, < becomes &lt; and >
  // becomes &gt;. The digits between them are untouched.
  cons.chNFe = "1&2<3>";
  EXPECT_NE(cons.GerarXml().find("<chNFe>1&amp;2&lt;3&gt;</chNFe>"), std::string::npos);
}

TEST(RetConsSitNFe, CancelledInvoiceFillsProtocolCancellationAndEvents) {
  TRetConsSitNFe ret("4.00");
  // Before the first read there is no event list at all, just a null pointer, so code that holds a
  // fresh reader must test it before use. The version given to the constructor has already reached
  // the protocol.
  EXPECT_EQ(ret.procEventoNFe, nullptr);
  EXPECT_EQ(ret.protNFe.Versao, "4.00");
  EXPECT_EQ(ret.protNFe.TagProc, "nfeProc");
  ret.XmlRetorno = Resposta("retConsSitNFe-101.xml", "retConsSitNFe_v4.00.xsd");
  ASSERT_TRUE(ret.LerXml());
  EXPECT_EQ(ret.versao, "4.00");
  EXPECT_EQ(ret.tpAmb, TVektTipoAmbiente::taHomologacao);
  // Three statuses live side by side in this reply. The reply itself says 101, the protocol keeps
  // the 100 of the original authorisation, and the cancellation block has a 101 of its own. Each
  // is read from its own element, so none may be taken for another.
  EXPECT_EQ(ret.cStat, 101);
  EXPECT_EQ(ret.cUF, 35);
  EXPECT_EQ(ret.chNFe, kChave);
  EXPECT_EQ(ret.dhRecbto, runtime::EncodeDateTime(2026, 5, 12, 9, 0, 0, 0));
  EXPECT_EQ(ret.protNFe.nProt, "135260000000001");
  EXPECT_EQ(ret.protNFe.chDFe, kChave);
  EXPECT_EQ(ret.protNFe.cStat, 100);
  EXPECT_EQ(ret.protNFe.digVal, "QUJDRA==");
  // The protocol is kept as raw text besides being read into fields, starting at its own opening
  // tag with the version attribute.
  EXPECT_TRUE(ret.XMLprotNFe.starts_with("<protNFe versao=\"4.00\"><infProt")) << ret.XMLprotNFe;
  EXPECT_EQ(ret.retCancNFe.cStat, 101);
  EXPECT_EQ(ret.retCancNFe.nProt, "135260000000201");
  EXPECT_EQ(ret.retCancNFe.dhRecbto, runtime::EncodeDateTime(2026, 5, 11, 10, 20, 30, 0));

  // ASSERT stops the test here, because the lines below dereference the list and index two items.
  ASSERT_NE(ret.procEventoNFe, nullptr);
  ASSERT_EQ(ret.procEventoNFe->Count(), 2);
  // These references point into the list that ret owns. They hold until the next LerXml, which
  // puts a new list in its place.
  const TRetEventoNFe &cce = ret.procEventoNFe->Items(0).RetEventoNFe;
  const TRetEventoNFe &canc = ret.procEventoNFe->Items(1).RetEventoNFe;
  EXPECT_EQ(cce.InfEvento.tpEvento, TtpEvento::CCe);
  EXPECT_EQ(cce.InfEvento.detEvento.xCorrecao, "Endereco de entrega corrigido");
  EXPECT_EQ(cce.retEvento.Items(0).RetInfEvento.nProt, "135260000000200");
  // For an event listed by a consultation, the event text and the reply text are the same string:
  // the whole procEventoNFe element with the event and its answer.
  EXPECT_EQ(cce.XmlEvento, cce.XmlRetorno);
  EXPECT_TRUE(cce.XmlEvento.starts_with("<procEventoNFe")) << cce.XmlEvento;
  EXPECT_EQ(canc.InfEvento.tpEvento, TtpEvento::Cancelamento);
  EXPECT_EQ(canc.Signature.DigestValue, "QUJDRA==");
}

TEST(RetConsSitNFe, TheStatusDecidesWhatIsRead) {
  TRetConsSitNFe ret("4.00");
  // The seed 999 makes the later check meaningful: a 0 after the read can come only from a reset,
  // not from a field that was never touched.
  ret.retCancNFe.cStat = 999;
  ret.XmlRetorno = Resposta("retConsSitNFe-100.xml", "retConsSitNFe_v4.00.xsd");
  ASSERT_TRUE(ret.LerXml());
  EXPECT_EQ(ret.protNFe.nProt, "135260000000001");
  EXPECT_EQ(ret.retCancNFe.cStat, 0); // reset, and not read under 100
  EXPECT_EQ(ret.retCancNFe.nProt, "");
  // A reply without events still creates the list, so after this successful read the pointer is
  // set and the count is 0.
  EXPECT_EQ(ret.procEventoNFe->Count(), 0);

  // A status outside both sets: the protocol keeps its former values, the
  // events are read, and the list is a new one.
  const TRetEventoNFeCollection *anterior = ret.procEventoNFe.get();
  ret.XmlRetorno = Resposta("retConsSitNFe-217.xml", "retConsSitNFe_v4.00.xsd");
  ASSERT_TRUE(ret.LerXml());
  EXPECT_EQ(ret.cStat, 217);
  // The same reader is used for both replies, and 217 does not clear the protocol. The number seen
  // here belongs to the earlier reply, so cStat has to be looked at before protNFe is relied on.
  EXPECT_EQ(ret.protNFe.nProt, "135260000000001");
  ASSERT_EQ(ret.procEventoNFe->Count(), 2);
  // Just the address is compared, since the old list may already be gone. The check needs the new
  // list to be allocated before the old one is released; otherwise the allocator could hand out
  // the same address again.
  EXPECT_NE(ret.procEventoNFe.get(), anterior);
}

TEST(RetConsSitNFe, BadRepliesGiveFalseAndKeepWhatWasRead) {
  TRetConsSitNFe ret("4.00");
  // No text has been given yet, so there is nothing to parse and the read reports failure.
  EXPECT_FALSE(ret.LerXml());
  ret.XmlRetorno = "<retConsSitNFe><cStat>100</cStat><tpAmb>7</tpAmb><dhRecbto>xx</dhRecbto>"
                   "</retConsSitNFe>";
  EXPECT_FALSE(ret.LerXml());
  // A failed read does not roll back: cStat was taken before the failure and stays. The
  // environment 7 is unknown and falls back to taProducao, so after a false result the fields are
  // no proof of what the reply said.
  EXPECT_EQ(ret.cStat, 100);
  EXPECT_EQ(ret.tpAmb, TVektTipoAmbiente::taProducao); // lenient
  ret.XmlRetorno = "<retConsSitNFe><cStat>";
  EXPECT_FALSE(ret.LerXml());
}

// Authorisation and receipt.

TEST(RetEnviNFe, AReceiptAndAStrictEnvironment) {
  TretEnvDFe ret;
  ret.XmlRetorno = Resposta("retEnviNFe-103.xml", "retEnviNFe_v4.00.xsd");
  ASSERT_TRUE(ret.LerXml());
  EXPECT_EQ(ret.versao, "4.00");
  EXPECT_EQ(ret.tpAmb, TVektTipoAmbiente::taHomologacao);
  EXPECT_EQ(ret.cStat, 103);
  EXPECT_EQ(ret.cUF, 35);
  EXPECT_EQ(ret.verAplic, "SP_NFE_PL009_V4");
  EXPECT_EQ(ret.infRec.nRec, "351000000012345");
  EXPECT_EQ(ret.infRec.tMed, 1);
  EXPECT_EQ(ret.infRec.dhRecbto, runtime::EncodeDateTime(2026, 5, 10, 14, 31, 0, 0));

  // With no text the read fails before it touches any field, which the seeded 5 shows by
  // surviving.
  TretEnvDFe vazio;
  vazio.cStat = 5;
  EXPECT_FALSE(vazio.LerXml());
  EXPECT_EQ(vazio.cStat, 5);

  // This reader insists on tpAmb. Absent, or with a value such as 3, it makes the read fail, where
  // the consultation reader puts up with 7. The version, read earlier, is kept even so.
  TretEnvDFe semAmbiente;
  semAmbiente.XmlRetorno = "<retEnviNFe versao=\"4.00\"><cStat>103</cStat></retEnviNFe>";
  EXPECT_FALSE(semAmbiente.LerXml());
  EXPECT_EQ(semAmbiente.versao, "4.00");
  semAmbiente.XmlRetorno = "<retEnviNFe versao=\"4.00\"><tpAmb>3</tpAmb></retEnviNFe>";
  EXPECT_FALSE(semAmbiente.LerXml());
}

TEST(RetEnviNFe, TheReceiptTimeAtTheRootOrInsideInfRec) {
  // The two times differ in hour, minute and second, so the result tells which element was used.
  // The expected values are the clock times as written in front of the offset.
  const std::string raiz = "<dhRecbto>2026-05-10T14:31:00-03:00</dhRecbto>";
  const std::string interno = "<dhRecbto>2026-05-10T09:05:07-03:00</dhRecbto>";
  const runtime::TDateTime daRaiz = runtime::EncodeDateTime(2026, 5, 10, 14, 31, 0, 0);
  const runtime::TDateTime doInterno = runtime::EncodeDateTime(2026, 5, 10, 9, 5, 7, 0);
  struct Case {
    const char *nome;
    std::string naRaiz, noInfRec;
    runtime::TDateTime esperado;
  };
  // The four rows cover each combination of the two places. The root's time wins when both are
  // there, the inner one fills in when the root has none, and with neither the field keeps the
  // default TDateTime.
  const Case cases[] = {
      {"root only", raiz, "", daRaiz},
      {"infRec only", "", interno, doInterno},
      {"both: the root's", raiz, interno, daRaiz},
      {"neither", "", "", runtime::TDateTime()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nome);
    TretEnvDFe ret;
    ret.XmlRetorno = "<retEnviNFe " + kNs +
                     " versao=\"4.00\"><tpAmb>2</tpAmb><verAplic>SP</verAplic><cStat>103</cStat>"
                     "<xMotivo>Lote recebido com sucesso</xMotivo><cUF>35</cUF>" +
                     c.naRaiz + "<infRec><nRec>351000000012345</nRec>" + c.noInfRec +
                     "<tMed>1</tMed></infRec></retEnviNFe>";
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.infRec.dhRecbto, c.esperado);
    // The receipt number is checked in each case to show that looking for the time in two places
    // does not disturb the rest of infRec.
    EXPECT_EQ(ret.infRec.nRec, "351000000012345");
  }
}

TEST(ConsReciNFe, RequestTextAlertsAndSchema) {
  TConsReciDFe cons("4.00", NFeNamespaceAtributo, "NFe");
  cons.tpAmb = TVektTipoAmbiente::taHomologacao;
  cons.nRec = "351000000012345";
  // Unlike the consultation request, GerarXml gives a bool here and leaves the text in
  // Gerador.ArquivoFormatoXML. The result says whether the fields passed their checks.
  EXPECT_TRUE(cons.GerarXml());
  const std::string xml = cons.Gerador.ArquivoFormatoXML;
  EXPECT_EQ(xml, "<consReciNFe " + kNs +
                     " versao=\"4.00\"><tpAmb>2</tpAmb><nRec>351000000012345</nRec></consReciNFe>");
  EXPECT_TRUE(RequisicaoValida("consReciNFe_v4.00.xsd", xml));

  // Fourteen digits, one short of the fifteen used above. GerarXml returns false and records an
  // alert, yet the text is still produced in full, so the presence of a text does not mean that
  // the request may be sent.
  cons.nRec = "35100000001234";
  EXPECT_FALSE(cons.GerarXml());
  EXPECT_EQ(cons.Gerador.ArquivoFormatoXML,
            "<consReciNFe " + kNs +
                " versao=\"4.00\"><tpAmb>2</tpAmb><nRec>35100000001234</nRec></consReciNFe>");
  // The count must hold before the alert is indexed. One alert is expected although GerarXml ran
  // twice, as the first run had nothing to complain about.
  ASSERT_EQ(cons.Gerador.ListaDeAlertas.Count(), 1);
  EXPECT_NE(cons.Gerador.ListaDeAlertas[0].find("Tamanho menor que o mínimo permitido"),
            std::string::npos);
}

TEST(RetConsReciNFe, ProtocolsOnlyWhileTheBatchIsProcessed) {
  TRetConsReciDFe emProcessamento("NFe");
  // This reader takes its text through its field reader, Leitor.Arquivo, and not through
  // XmlRetorno as the other replies do.
  emProcessamento.Leitor.Arquivo = Resposta("retConsReciNFe-105.xml", "retConsReciNFe_v4.00.xsd");
  ASSERT_TRUE(emProcessamento.LerXml());
  EXPECT_EQ(emProcessamento.cStat, 105);
  // Status 105 leaves the protocol list empty while the read still succeeds. An empty list with a
  // true result is thus a normal outcome that the caller has to tell apart by cStat.
  EXPECT_EQ(emProcessamento.ProtDFe.Count(), 0);

  TRetConsReciDFe ret("NFe");
  ret.Leitor.Arquivo = Resposta("retConsReciNFe-104.xml", "retConsReciNFe_v4.00.xsd");
  ASSERT_TRUE(ret.LerXml());
  EXPECT_EQ(ret.versao, "4.00");
  EXPECT_EQ(ret.tpAmb, TVektTipoAmbiente::taHomologacao);
  EXPECT_EQ(ret.nRec, "351000000012345");
  EXPECT_EQ(ret.cStat, 104);
  EXPECT_EQ(ret.cUF, 35);
  // The header has no cMsg: the second protocol's does not leak into it.
  EXPECT_EQ(ret.cMsg, 0);
  EXPECT_EQ(ret.xMsg, "");
  ASSERT_EQ(ret.ProtDFe.Count(), 2);
  // Both references stay valid for the checks below, since nothing is read again until they are
  // done.
  const TProtDFeCollectionItem &a = ret.ProtDFe.Items(0), &b = ret.ProtDFe.Items(1);
  EXPECT_EQ(a.Id, "ID135260000000001");
  EXPECT_EQ(a.chDFe, kChave);
  EXPECT_EQ(a.nProt, "135260000000001");
  EXPECT_EQ(a.cStat, 100);
  EXPECT_EQ(a.dhRecbto, runtime::EncodeDateTime(2026, 5, 10, 14, 31, 1, 0));
  // The raw text of a protocol must run from its own opening tag to its own closing tag. The
  // second protocol's number must not appear in the first text, which a cut at the last closing
  // tag would let through.
  EXPECT_TRUE(a.XMLprotDFe.starts_with("<protNFe versao=\"4.00\">"));
  EXPECT_TRUE(a.XMLprotDFe.ends_with("</protNFe>"));
  EXPECT_EQ(a.XMLprotDFe.find("135260000000002"), std::string::npos);
  EXPECT_EQ(b.nProt, "135260000000002");
  EXPECT_EQ(b.cMsg, 7);
  EXPECT_EQ(b.xMsg, "Mensagem da SEFAZ");

  // Two protocols from the first read and two from the second make four. The list is not cleared
  // between reads, unlike the consultation's events, so a reader that is used again keeps the
  // earlier protocols in front.
  ASSERT_TRUE(ret.LerXml()); // appended
  EXPECT_EQ(ret.ProtDFe.Count(), 4);

  TRetConsReciDFe vazio("NFe");
  EXPECT_FALSE(vazio.LerXml());
  // Neither a version nor a status is needed for a true result, and the unknown environment 9
  // becomes taProducao.
  vazio.Leitor.Arquivo = "<retConsReciNFe><tpAmb>9</tpAmb></retConsReciNFe>";
  EXPECT_TRUE(vazio.LerXml());
  EXPECT_EQ(vazio.tpAmb, TVektTipoAmbiente::taProducao);
}

TEST(RetConsSitNFe, ASynchronousAuthorisationReadOnceItsRootIsRenamed) {
  // No schema is named because the fixture serves just as a source for one protocol, and the text
  // built from it has another root.
  std::string xml = Resposta("retConsReciNFe-104.xml");
  // The cut runs from the first protNFe to the first closing tag. The 10 is the length of that
  // tag, which keeps it inside the cut, so the first of the fixture's two protocols is taken
  // whole.
  xml = "<retEnviNFe " + kNs + " versao=\"4.00\"><tpAmb>2</tpAmb><cStat>104</cStat>" +
        xml.substr(xml.find("<protNFe"), xml.find("</protNFe>") + 10 - xml.find("<protNFe")) +
        "</retEnviNFe>";
  // The inner loop renames one occurrence at a time, the opening tag and then the closing one. It
  // ends because the new name does not contain the old one; with a replacement that did, it would
  // run forever.
  for (const std::string nome : {"retEnviNFe"})
    for (size_t at; (at = xml.find(nome)) != std::string::npos;)
      xml.replace(at, nome.size(), "retConsSitNFe");
  TRetConsSitNFe ret("4.00");
  ret.XmlRetorno = xml;
  ASSERT_TRUE(ret.LerXml());
  EXPECT_EQ(ret.cStat, 104);
  // Under 104 the consultation reader reads the protocol, just as it does under 100 and 101.
  EXPECT_EQ(ret.protNFe.nProt, "135260000000001");
}

// Voiding.

TEST(InutNFe, IdYearAndIdentificationOfTheRequest) {
  TinutNFe inut;
  inut.tpAmb = TVektTipoAmbiente::taHomologacao;
  inut.cUF = 35;
  // The year goes in with four digits and the CNPJ with its punctuation. Both are brought to the
  // form of the request by GerarXml.
  inut.ano = 2025;
  inut.CNPJ = "11.222.333/0001-81";
  inut.mod = 55;
  inut.serie = 1;
  inut.nNFIni = 10;
  inut.nNFFin = 20;
  inut.xJust = "Numeracao pulada por falha no sistema";
  inut.versao = "4.00";
  const std::string xml = inut.GerarXml();
  // The Id is put together from fixed widths: ID, 35, 25, 11222333000181, 55, 001, 000000010 and
  // 000000020. That is 2+2+2+14+2+3+9+9 = 43 characters, so series and numbers are padded with
  // zeros here, while the elements below carry them as plain 1, 10 and 20.
  EXPECT_EQ(inut.Id, "ID352511222333000181550010000000100000000" "20");
  EXPECT_EQ(inut.Id.size(), 43u);
  // GerarXml writes back into the object: 2025 has become 25 in the field itself, not just in the
  // text.
  EXPECT_EQ(inut.ano, 25);
  EXPECT_EQ(xml, "<inutNFe " + kNs + " versao=\"4.00\"><infInut Id=\"" + inut.Id +
                     "\"><tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>25</ano>"
                     "<CNPJ>11222333000181</CNPJ><mod>55</mod><serie>1</serie><nNFIni>10</nNFIni>"
                     "<nNFFin>20</nNFFin><xJust>Numeracao pulada por falha no sistema</xJust>"
                     "</infInut></inutNFe>");
  // Written again, the two-digit year stays.
  EXPECT_EQ(inut.GerarXml(), xml);

  // With state 51, an identification of eleven digits is taken as a CPF. It goes into its own
  // element, and in the Id it is padded to fourteen digits, 00012345678909, so the Id keeps its 43
  // characters.
  TinutNFe cpf51;
  cpf51.cUF = 51;
  cpf51.ano = 25;
  cpf51.CNPJ = "123.456.789-09";
  cpf51.mod = 55;
  cpf51.serie = 1;
  cpf51.nNFIni = cpf51.nNFFin = 5;
  const std::string xml51 = cpf51.GerarXml();
  EXPECT_EQ(cpf51.Id, "ID5125000123456789095500100000000500000000" "5");
  EXPECT_NE(xml51.find("<CPF>12345678909</CPF>"), std::string::npos);

  // The same eleven digits with state 35 get neither treatment: they are written in the CNPJ
  // element and enter the Id unpadded. The first 17 characters are ID, 35, 25 and the eleven
  // digits.
  TinutNFe cpf35;
  cpf35.cUF = 35;
  cpf35.ano = 25;
  cpf35.CNPJ = "12345678909";
  cpf35.GerarXml();
  EXPECT_EQ(cpf35.Id.substr(0, 17), "ID352512345678909");
  EXPECT_NE(cpf35.GerarXml().find("<CNPJ>12345678909</CNPJ>"), std::string::npos);
}

TEST(InutNFe, SignedRequestsValidateAndAnInjectedJustificationStaysText) {
  TempFolder pasta;
  int status = 0;
  const std::string chave = pasta.File("chave.pem"), certificado = pasta.File("certificado.pem");
  // A key and a self-signed certificate are made for each run, so none has to be stored with the
  // tests. The key is left without a passphrase because the signing command below has no way to
  // ask for one. The test needs openssl, xmlsec1 and xmllint on the machine.
  CommandOutput("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=VEKT TESTES' "
                "-keyout " + ShellQuote(chave) + " -out " + ShellQuote(certificado) + " 2>&1",
                &status);
  ASSERT_EQ(status, 0);
  // The second text would close xJust early and add another tpAmb if it were written as it stands.
  // Both texts go through the same steps and must come back unchanged.
  for (const std::string justificativa :
       {"Numeracao pulada por falha no sistema", "Falha & erro <x></xJust><tpAmb>1</tpAmb>"}) {
    SCOPED_TRACE(justificativa);
    TinutNFe inut;
    inut.tpAmb = TVektTipoAmbiente::taHomologacao;
    inut.cUF = 35;
    inut.ano = 2025;
    inut.CNPJ = "11222333000181";
    inut.mod = 55;
    inut.serie = 1;
    inut.nNFIni = 10;
    inut.nNFFin = 20;
    inut.xJust = justificativa;
    inut.versao = "4.00";
    inut.Signature.URI = "#" + std::string("x"); // a template is written when the URI is set
    std::string xml = inut.GerarXml();
    ASSERT_NE(xml.find("<Signature"), std::string::npos);
    EXPECT_TRUE(xml.ends_with("</Signature></inutNFe>")) << xml;
    // The signing tool fills the template on infInut.
    const std::string uri = "URI=\"#x\"";
    xml.replace(xml.find(uri), uri.size(), "URI=\"#" + inut.Id + "\"");
    WriteBytes(pasta.File("inut.xml"), xml);
    // The key option takes the key and its certificate as one argument joined by a comma. Without
    // a DTD xmlsec1 does not know that the Id attribute of infInut is an identifier, so it has to
    // be told; otherwise the reference in the URI would find no element.
    const std::string saida = CommandOutput(
        "xmlsec1 --sign --privkey-pem " + ShellQuote(chave + "," + certificado) +
            " --id-attr:Id infInut --output " + ShellQuote(pasta.File("assinado.xml")) + " " +
            ShellQuote(pasta.File("inut.xml")) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << saida;
    EXPECT_TRUE(Valida("inutNFe_v4.00.xsd", pasta.File("assinado.xml")));
    // The element is looked up by its local name because the document has a default namespace,
    // which a plain name in XPath does not match. The string function gives the unescaped value
    // and xmllint adds a line break, hence the one in the comparison.
    const std::string xJust = CommandOutput(
        "xmllint --xpath " + ShellQuote("string(//*[local-name()='xJust'])") + " " +
        ShellQuote(pasta.File("assinado.xml")));
    EXPECT_EQ(xJust, justificativa + "\n");

    // The signed request and a reply make a processed voiding.
    const std::string assinado = ReadBytes(pasta.File("assinado.xml"));
    const std::string resposta = Resposta("retInutNFe-102.xml");
    // Cutting from the inutNFe tag drops an XML declaration in front of it, which may not stand
    // inside another element. The reply is joined as it is, so its fixture has to begin without a
    // declaration.
    WriteBytes(pasta.File("proc.xml"),
               "<ProcInutNFe " + kNs + " versao=\"4.00\">" +
                   assinado.substr(assinado.find("<inutNFe")) + resposta + "</ProcInutNFe>");
    EXPECT_TRUE(Valida("procInutNFe_v4.00.xsd", pasta.File("proc.xml")));
    TRetInutNFe ret;
    ret.XmlRetorno = ReadBytes(pasta.File("proc.xml"));
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.versao, "4.00");
    // Both halves of the document have an infInut. The protocol number and the empty justification
    // show that the reply's is the one read and not the request's, although the request comes
    // first.
    EXPECT_EQ(ret.nProt, "135250000000789");
    EXPECT_EQ(ret.xJust, ""); // the reply's infInut has none
  }
}

TEST(RetInutNFe, TheReplyAloneAndItsFailures) {
  TRetInutNFe ret;
  ret.XmlRetorno = Resposta("retInutNFe-102.xml", "retInutNFe_v4.00.xsd");
  ASSERT_TRUE(ret.LerXml());
  EXPECT_EQ(ret.Id, "ID352000000000789");
  EXPECT_EQ(ret.cStat, 102);
  // These numbers have two levels: the pointer-like field says whether the reply names the
  // element, and Valor whether its text is a number. The fixture names them all, so they are
  // dereferenced without a check.
  EXPECT_EQ(ret.ano->Valor, 25);
  EXPECT_EQ(ret.CNPJ, "11222333000181");
  EXPECT_EQ(ret.mod->Valor, 55);
  EXPECT_EQ(ret.nNFIni->Valor, 10);
  EXPECT_EQ(ret.nNFFin->Valor, 20);
  EXPECT_TRUE(ret.NomeiaFaixa());
  EXPECT_EQ(ret.dhRecbto, runtime::EncodeDateTime(2025, 6, 1, 8, 0, 0, 0));

  TRetInutNFe embrulhada;
  // The wrapper says version 4.00 and the reply inside says 3.10, to show that the outermost one
  // is kept. A CPF in the reply lands in the CNPJ field, so that field may hold eleven digits.
  embrulhada.XmlRetorno = "<procInutNFe versao=\"4.00\"><retInutNFe versao=\"3.10\"><infInut>"
                          "<cStat>102</cStat><CPF>12345678909</CPF></infInut></retInutNFe>"
                          "</procInutNFe>";
  ASSERT_TRUE(embrulhada.LerXml());
  EXPECT_EQ(embrulhada.versao, "4.00");
  EXPECT_EQ(embrulhada.cStat, 102);
  EXPECT_EQ(embrulhada.CNPJ, "12345678909");
  // What the reply leaves out stays unnamed; a series 0 is named.
  EXPECT_FALSE(embrulhada.serie);
  EXPECT_FALSE(embrulhada.nNFIni);
  EXPECT_FALSE(embrulhada.NomeiaFaixa());
  // The series and the first number are named this time, but the year, the model and the last
  // number are not. That is too little for NomeiaFaixa to say yes.
  embrulhada.XmlRetorno = "<retInutNFe versao=\"4.00\"><infInut><cStat>241</cStat><serie>0</serie>"
                          "<nNFIni>5</nNFIni></infInut></retInutNFe>";
  ASSERT_TRUE(embrulhada.LerXml());
  EXPECT_EQ(embrulhada.serie->Valor, 0);
  EXPECT_EQ(embrulhada.nNFIni->Valor, 5);
  EXPECT_FALSE(embrulhada.NomeiaFaixa());

  TRetInutNFe vazio;
  EXPECT_FALSE(vazio.LerXml());
  // A well-formed reply without infInut still gives true with cStat 0, so a true result alone does
  // not mean that an answer was found.
  vazio.XmlRetorno = "<retInutNFe versao=\"4.00\"><cStat>102</cStat></retInutNFe>";
  ASSERT_TRUE(vazio.LerXml());
  EXPECT_EQ(vazio.cStat, 0); // no infInut: nothing read
  vazio.XmlRetorno = "<retInutNFe";
  EXPECT_FALSE(vazio.LerXml());
}

// A number the reply names is read whole, as written: a value past an int,
// a sign, a blank or anything but digits has none (and so equals no
// request's number); leading zeros are the same number.
TEST(RetInutNFe, EveryNumberIsReadWhole) {
  // An empty valor means that the element is there but its text is not taken as a number. The
  // largest int, 2147483647, is the last value accepted; the next one up is refused, not wrapped.
  const struct {
    const char *texto;
    std::optional<int> valor;
  } casos[] = {
      {"0", 0},
      {"007", 7},
      {"000000000000000000042", 42},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt}, // 2^31
      {"4294967296", std::nullopt}, // 2^32, which a 32-bit wrap makes 0
      {"4294967298", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"+7", std::nullopt},
      {"1,5", std::nullopt},
      {"1.0", std::nullopt},
      {"1 0", std::nullopt},
      {"0x1A", std::nullopt},
      {"7a", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(std::string("\"") + caso.texto + "\"");
    TRetInutNFe ret;
    // The year is given with a blank on each side and the other four without, so the same table
    // shows that outer blanks are removed while the text is otherwise kept as written.
    ret.XmlRetorno = std::string("<retInutNFe versao=\"4.00\"><infInut><cStat>102</cStat>"
                                 "<cUF>35</cUF><ano> ") +
                     caso.texto + " </ano><mod>" + caso.texto + "</mod><serie>" + caso.texto +
                     "</serie><nNFIni>" + caso.texto + "</nNFIni><nNFFin>" + caso.texto +
                     "</nNFFin></infInut></retInutNFe>";
    ASSERT_TRUE(ret.LerXml());
    // Pointers to the five fields let one body check them all without copying them.
    for (const std::optional<NumeroNomeado> *numero :
         {&ret.ano, &ret.mod, &ret.serie, &ret.nNFIni, &ret.nNFFin}) {
      ASSERT_TRUE(*numero); // named, number or not
      EXPECT_EQ((*numero)->Texto, caso.texto);
      EXPECT_EQ((*numero)->Valor, caso.valor);
      // Compared with 0, a number must be equal only if it was read as 0. For 4294967296 both
      // sides are false, where a value cut to 32 bits would have matched.
      EXPECT_EQ(**numero == 0, caso.valor == 0);
    }
    // Naming the range is separate from being able to read it: it holds even for texts such as 7a
    // or an empty one.
    EXPECT_TRUE(ret.NomeiaFaixa());
  }
}

// A reply's text given to its reader; the receipt's reader takes it in its
// field reader.
template <class Leitor> void Dar(Leitor &leitor, const std::string &xml) {
  leitor.XmlRetorno = xml;
}
// An overload and not a specialisation: for this reader the ordinary function is preferred to the
// template, so the generic code below can call Dar without knowing which reader it has.
void Dar(TRetConsReciDFe &leitor, const std::string &xml) {
  leitor.Leitor.Arquivo = xml;
}

// Every code and number of the authority's replies is read whole, whatever
// the reply: blanks around it and leading zeros are taken; a sign, a
// fraction, a letter or an inner blank is no number, and the read stops
// naming it, so nothing is decided on it. An empty one reads as an absent
// one, 0.
TEST(Replies, EveryCodeIsReadWhole) {
  // How one reader takes one reply: the value of its field, or the words it
  // stopped with.
  using Leitura = std::function<std::optional<int>(const std::string &xml, std::string &erro)>;
  // Builds one Leitura from a function that makes a reader and one that picks a field. Both are
  // copied into the result, which can then sit in the table after this call has ended. Each read
  // makes its own reader, so no value is left over from the case before.
  const auto ler = [](auto fazer, auto valor) -> Leitura {
    return [=](const std::string &xml, std::string &erro) -> std::optional<int> {
      auto leitor = fazer();
      Dar(*leitor, xml);
      // On success erro stays as the caller passed it, which the loop at the end relies on when it
      // expects an empty message.
      if (!leitor->LerXml()) {
        erro = leitor->MsgErro;
        return std::nullopt;
      }
      return valor(*leitor);
    };
  };
  const auto consulta = [] { return std::make_unique<TRetConsSitNFe>("4.00"); };
  const auto envio = [] { return std::make_unique<TretEnvDFe>(); };
  const auto evento = [] { return std::make_unique<TRetEventoNFe>(); };
  const auto status = [] { return std::make_unique<TRetConsStatServ>(); };
  const auto cadastro = [] { return std::make_unique<TRetConsCad>(); };
  const auto inutilizacao = [] { return std::make_unique<TRetInutNFe>(); };
  const auto csc = [] { return std::make_unique<TRetAdmCSCNFCe>(); };
  const auto distribuicao = [] { return std::make_unique<TRetDistDFeInt>(nullptr, "NFe"); };
  const auto recibo = [] { return std::make_unique<TRetConsReciDFe>("NFe"); };
  // Takes the first answer without checking that there is one, so a row that uses it must have a
  // retEvento in its text. The next helper likewise needs a procEventoNFe in the consultation.
  const auto retEvento = [](const TRetEventoNFe &r) -> const TRetInfEvento & {
    return r.retEvento[0].RetInfEvento;
  };
  const auto eventoDaConsulta = [](const TRetConsSitNFe &r) -> const TRetEventoNFe & {
    return (*r.procEventoNFe)[0].RetEventoNFe;
  };
  // These openings leave their elements unclosed; each row adds the field under test and then
  // closes them. procEvento ends inside infEvento, so that a row can still add nSeqEvento there.
  const std::string sit = "<retConsSitNFe versao=\"4.00\"><tpAmb>2</tpAmb>";
  const std::string procEvento = "<procEventoNFe versao=\"1.00\"><evento versao=\"1.00\">"
                                 "<infEvento><tpEvento>110111</tpEvento>";
  const std::string reci = "<retConsReciNFe versao=\"4.00\"><tpAmb>2</tpAmb>";
  const std::string envEvento = "<retEnvEvento versao=\"1.00\"><idLote>1</idLote><tpAmb>2</tpAmb>";
  // campo is the name expected in the error message, so it repeats wherever the same element
  // occurs in another block. Rows that test an inner field give the outer status a fixed value,
  // such as 100 for the protocol or 101 for the cancellation, because the status decides whether
  // the block is read at all.
  const struct {
    const char *campo;
    std::string xml; // '@' for the text
    Leitura leitura;
  } campos[] = {
      {"cStat", sit + "<cStat>@</cStat></retConsSitNFe>",
       ler(consulta, [](auto &r) { return r.cStat; })},
      {"cUF", sit + "<cStat>217</cStat><cUF>@</cUF></retConsSitNFe>",
       ler(consulta, [](auto &r) { return r.cUF; })},
      {"cStat",
       sit + "<cStat>100</cStat><protNFe><infProt><cStat>@</cStat></infProt></protNFe>"
             "</retConsSitNFe>",
       ler(consulta, [](auto &r) { return r.protNFe.cStat; })},
      {"cMsg",
       sit + "<cStat>100</cStat><protNFe><infProt><cStat>100</cStat><cMsg>@</cMsg>"
             "</infProt></protNFe></retConsSitNFe>",
       ler(consulta, [](auto &r) { return r.protNFe.cMsg; })},
      {"cStat",
       sit + "<cStat>101</cStat><retCancNFe><infCanc><cStat>@</cStat></infCanc>"
             "</retCancNFe></retConsSitNFe>",
       ler(consulta, [](auto &r) { return r.retCancNFe.cStat; })},
      {"cUF",
       sit + "<cStat>101</cStat><retCancNFe><infCanc><cStat>101</cStat><cUF>@</cUF>"
             "</infCanc></retCancNFe></retConsSitNFe>",
       ler(consulta, [](auto &r) { return r.retCancNFe.cUF; })},
      // The events a consultation lists: the event and the authority's reply.
      {"nSeqEvento",
       sit + "<cStat>101</cStat>" + procEvento +
           "<nSeqEvento>@</nSeqEvento>"
           "</infEvento></evento></procEventoNFe></retConsSitNFe>",
       ler(consulta, [&](auto &r) { return eventoDaConsulta(r).InfEvento.nSeqEvento; })},
      {"cStat",
       sit + "<cStat>101</cStat>" + procEvento +
           "</infEvento></evento>"
           "<retEvento versao=\"1.00\"><infEvento><cStat>@</cStat></infEvento>"
           "</retEvento></procEventoNFe></retConsSitNFe>",
       ler(consulta, [&](auto &r) { return retEvento(eventoDaConsulta(r)).cStat; })},
      {"nSeqEvento",
       sit + "<cStat>101</cStat>" + procEvento +
           "</infEvento></evento>"
           "<retEvento versao=\"1.00\"><infEvento><cStat>135</cStat>"
           "<nSeqEvento>@</nSeqEvento></infEvento></retEvento></procEventoNFe>"
           "</retConsSitNFe>",
       ler(consulta, [&](auto &r) { return retEvento(eventoDaConsulta(r)).nSeqEvento; })},
      {"cStat", "<retEnviNFe versao=\"4.00\"><tpAmb>2</tpAmb><cStat>@</cStat></retEnviNFe>",
       ler(envio, [](auto &r) { return r.cStat; })},
      {"cUF", "<retEnviNFe versao=\"4.00\"><tpAmb>2</tpAmb><cUF>@</cUF></retEnviNFe>",
       ler(envio, [](auto &r) { return r.cUF; })},
      {"tMed",
       "<retEnviNFe versao=\"4.00\"><tpAmb>2</tpAmb><cStat>103</cStat><infRec>"
       "<tMed>@</tMed></infRec></retEnviNFe>",
       ler(envio, [](auto &r) { return r.infRec.tMed; })},
      {"cStat", reci + "<cStat>@</cStat></retConsReciNFe>",
       ler(recibo, [](auto &r) { return r.cStat; })},
      {"cUF", reci + "<cStat>104</cStat><cUF>@</cUF></retConsReciNFe>",
       ler(recibo, [](auto &r) { return r.cUF; })},
      {"cMsg", reci + "<cStat>104</cStat><cMsg>@</cMsg></retConsReciNFe>",
       ler(recibo, [](auto &r) { return r.cMsg; })},
      {"cStat",
       reci + "<cStat>104</cStat><protNFe versao=\"4.00\"><infProt><cStat>@</cStat>"
              "</infProt></protNFe></retConsReciNFe>",
       ler(recibo, [](auto &r) { return r.ProtDFe.Items(0).cStat; })},
      {"cMsg",
       reci + "<cStat>104</cStat><protNFe versao=\"4.00\"><infProt><cStat>100</cStat>"
              "<cMsg>@</cMsg></infProt></protNFe></retConsReciNFe>",
       ler(recibo, [](auto &r) { return r.ProtDFe.Items(0).cMsg; })},
      {"cStat", envEvento + "<cStat>@</cStat></retEnvEvento>",
       ler(evento, [](auto &r) { return r.cStat; })},
      {"cOrgao", envEvento + "<cOrgao>@</cOrgao></retEnvEvento>",
       ler(evento, [](auto &r) { return r.cOrgao; })},
      {"cStat",
       envEvento + "<cStat>128</cStat><retEvento versao=\"1.00\"><infEvento>"
                   "<cStat>@</cStat></infEvento></retEvento></retEnvEvento>",
       ler(evento, [&](auto &r) { return retEvento(r).cStat; })},
      {"nSeqEvento",
       envEvento + "<cStat>128</cStat><retEvento versao=\"1.00\"><infEvento>"
                   "<cStat>135</cStat><nSeqEvento>@</nSeqEvento></infEvento>"
                   "</retEvento></retEnvEvento>",
       ler(evento, [&](auto &r) { return retEvento(r).nSeqEvento; })},
      {"cOrgao",
       envEvento + "<cStat>128</cStat><retEvento versao=\"1.00\"><infEvento>"
                   "<cOrgao>@</cOrgao></infEvento></retEvento></retEnvEvento>",
       ler(evento, [&](auto &r) { return retEvento(r).cOrgao; })},
      {"cStat",
       "<retConsStatServ versao=\"4.00\"><tpAmb>2</tpAmb><cStat>@</cStat>"
       "</retConsStatServ>",
       ler(status, [](auto &r) { return r.cStat; })},
      {"cUF", "<retConsStatServ versao=\"4.00\"><tpAmb>2</tpAmb><cUF>@</cUF></retConsStatServ>",
       ler(status, [](auto &r) { return r.cUF; })},
      {"tMed",
       "<retConsStatServ versao=\"4.00\"><tpAmb>2</tpAmb><tMed>@</tMed>"
       "</retConsStatServ>",
       ler(status, [](auto &r) { return r.tMed; })},
      {"cStat", "<retConsCad versao=\"2.00\"><infCons><cStat>@</cStat></infCons></retConsCad>",
       ler(cadastro, [](auto &r) { return r.cStat; })},
      {"cUF", "<retConsCad versao=\"2.00\"><infCons><cUF>@</cUF></infCons></retConsCad>",
       ler(cadastro, [](auto &r) { return r.cUF; })},
      {"cSit",
       "<retConsCad versao=\"2.00\"><infCons><cStat>111</cStat><infCad><cSit>@</cSit>"
       "</infCad></infCons></retConsCad>",
       ler(cadastro, [](auto &r) { return r.InfCad.Items(0).cSit; })},
      {"cStat", "<retInutNFe versao=\"4.00\"><infInut><cStat>@</cStat></infInut></retInutNFe>",
       ler(inutilizacao, [](auto &r) { return r.cStat; })},
      {"cUF", "<retInutNFe versao=\"4.00\"><infInut><cUF>@</cUF></infInut></retInutNFe>",
       ler(inutilizacao, [](auto &r) { return r.cUF; })},
      {"cStat", "<retAdmCscNFCe versao=\"1.00\"><cStat>@</cStat></retAdmCscNFCe>",
       ler(csc, [](auto &r) { return r.cStat; })},
      {"cStat", "<retDistDFeInt versao=\"1.01\"><cStat>@</cStat></retDistDFeInt>",
       ler(distribuicao, [](auto &r) { return r.cStat; })},
  };
  // The last number is 2^32 + 100. Cut to 32 bits it would pass for a plain 100, so it has to be
  // refused for its size.
  const struct {
    const char *texto;
    std::optional<int> valor; // none: refused
  } casos[] = {
      {"100", 100},           {" 0100 ", 100},         {"", 0},
      {"-100", std::nullopt}, {"+100", std::nullopt},  {"x100", std::nullopt},
      {"100x", std::nullopt}, {"(100)", std::nullopt}, {"1.00", std::nullopt},
      {"1,00", std::nullopt}, {"10 0", std::nullopt},  {"4294967396", std::nullopt},
  };
  for (const auto &campo : campos)
    for (const auto &caso : casos) {
      std::string xml = campo.xml;
      // Just the first @ is replaced, and each row has one. Working on a copy keeps the row intact
      // for the next case.
      xml.replace(xml.find('@'), 1, caso.texto);
      SCOPED_TRACE(xml);
      std::string erro;
      const std::optional<int> valor = campo.leitura(xml, erro);
      EXPECT_EQ(valor, caso.valor);
      // The condition asks whether a value is expected, not whether it is non-zero, so the empty
      // text with its 0 counts as success. On a refusal the message quotes the field name and the
      // trimmed text, as in cStat "x100", and its accented letters are single Windows-1252 bytes,
      // written as escapes.
      EXPECT_EQ(erro, caso.valor ? ""
                                 : std::string(campo.campo) + " \"" + runtime::Trim(caso.texto) +
                                       "\" n\xE3o \xE9 um n\xFAmero inteiro.");
    }
}

// Status and register.

TEST(ConsStatServ, TheStateIsWrittenWhenAsked) {
  // The last argument asks for the state, which is written between the environment and the
  // service.
  TConsStatServ com("4.00", NFeNamespaceAtributo, "", true);
  com.tpAmb = TVektTipoAmbiente::taProducao;
  com.cUF = 35;
  const std::string xml = com.GerarXml();
  EXPECT_EQ(xml, "<consStatServ " + kNs +
                     " versao=\"4.00\"><tpAmb>1</tpAmb><cUF>35</cUF><xServ>STATUS</xServ>"
                     "</consStatServ>");
  EXPECT_TRUE(RequisicaoValida("consStatServ_v4.00.xsd", xml));

  // The third argument is added to the root name, and with false the state is left out although
  // cUF is set. The environment was not set either and comes out as 1, so production is what a
  // request gets when nobody chooses.
  TConsStatServ sem("4.00", NFeNamespaceAtributo, "Cte", false);
  sem.cUF = 35;
  EXPECT_EQ(sem.GerarXml(), "<consStatServCte " + kNs +
                                " versao=\"4.00\"><tpAmb>1</tpAmb><xServ>STATUS</xServ>"
                                "</consStatServCte>");
}

TEST(RetConsStatServ, ReadsAnyRootAndNeedsTheEnvironment) {
  TRetConsStatServ ret;
  ret.XmlRetorno = Resposta("retConsStatServ-107.xml", "retConsStatServ_v4.00.xsd");
  ASSERT_TRUE(ret.LerXml());
  EXPECT_EQ(ret.tpAmb, TVektTipoAmbiente::taProducao);
  EXPECT_EQ(ret.cStat, 107);
  EXPECT_EQ(ret.tMed, 1);
  EXPECT_EQ(ret.dhRetorno, runtime::EncodeDateTime(2026, 5, 10, 15, 0, 0, 0));
  EXPECT_EQ(ret.xObs, "Manutencao programada");

  // The name of the root element is not checked, and the absent date and remark are left at their
  // defaults without failing the read. The environment is the one field shown here whose absence
  // makes it fail.
  TRetConsStatServ outraRaiz;
  outraRaiz.XmlRetorno = "<qualquer versao=\"4.00\"><tpAmb>2</tpAmb><cStat>107</cStat></qualquer>";
  ASSERT_TRUE(outraRaiz.LerXml());
  EXPECT_EQ(outraRaiz.dhRetorno, runtime::TDateTime());
  EXPECT_EQ(outraRaiz.xObs, "");

  TRetConsStatServ semAmbiente;
  semAmbiente.XmlRetorno = "<retConsStatServ><cStat>107</cStat></retConsStatServ>";
  EXPECT_FALSE(semAmbiente.LerXml());
}

TEST(ConsCad, OneIdentificationInItsOrder) {
  // Two identifications are set, but one is written: the IE comes before the CNPJ, and the CNPJ
  // before the CPF. The steps below clear them in turn to show each choice.
  TConsCad cons;
  cons.UF = "SP";
  cons.IE = "111222333444";
  cons.CNPJ = "11222333000181";
  cons.versao = "2.00";
  const std::string xml = cons.GerarXml();
  EXPECT_EQ(xml, "<ConsCad " + kNs + " versao=\"2.00\"><infCons><xServ>CONS-CAD</xServ><UF>SP</UF>"
                                     "<IE>111222333444</IE></infCons></ConsCad>");
  EXPECT_TRUE(RequisicaoValida("consCad_v2.00.xsd", xml));
  cons.IE = "";
  EXPECT_NE(cons.GerarXml().find("<UF>SP</UF><CNPJ>11222333000181</CNPJ></infCons>"),
            std::string::npos);
  EXPECT_TRUE(RequisicaoValida("consCad_v2.00.xsd", cons.GerarXml()));
  // With nothing left to identify the taxpayer, an empty CPF element is written and GerarXml does
  // not refuse, so the caller has to make sure that one of the three is filled.
  cons.CNPJ = "";
  EXPECT_NE(cons.GerarXml().find("<UF>SP</UF><CPF></CPF></infCons>"), std::string::npos);
  cons.IE = "ISENTO&<";
  EXPECT_NE(cons.GerarXml().find("<IE>ISENTO&amp;&lt;</IE>"), std::string::npos);
}

TEST(RetConsCad, EntriesZeroFilledAndReplacedByTheNextReply) {
  TRetConsCad ret;
  // This fixture is read without a schema check, while the one with a single entry below is
  // validated.
  ret.XmlRetorno = Resposta("retConsCad-3.xml");
  ASSERT_TRUE(ret.LerXml());
  EXPECT_EQ(ret.versao, "2.00");
  EXPECT_EQ(ret.cStat, 111);
  EXPECT_EQ(ret.CNPJ, "01222333000181");
  EXPECT_EQ(ret.cUF, 35);
  ASSERT_EQ(ret.InfCad.Count(), 3);
  const TInfCadCollectionItem &um = ret.InfCad.Items(0);
  EXPECT_EQ(um.CNPJ, "01222333000181");
  EXPECT_EQ(um.xFant, "UM");
  EXPECT_EQ(um.CNAE, 4751201);
  EXPECT_EQ(um.indCredCTe, 4);
  EXPECT_EQ(um.dIniAtiv, runtime::EncodeDate(2001, 2, 3));
  EXPECT_EQ(um.cMun, 3550308);
  // The postal code is kept as text, which saves its leading zero; the CNAE and the municipality
  // are plain numbers.
  EXPECT_EQ(um.CEP, "01001000");
  EXPECT_EQ(ret.InfCad.Items(2).xNome, "EMPRESA TRES");

  ret.XmlRetorno = Resposta("retConsCad-1.xml", "retConsCad_v2.00.xsd");
  ASSERT_TRUE(ret.LerXml());
  // One entry and not four: a new reply replaces the entries of the old one, where the receipt's
  // reader would have added to them.
  ASSERT_EQ(ret.InfCad.Count(), 1);
  EXPECT_EQ(ret.InfCad.Items(0).xNome, "OUTRA EMPRESA");

  TRetConsCad cpf;
  // The zeros are filled up to eleven digits both in the header and in the entry: 123456789 gets
  // two and 1234567890 gets one.
  cpf.XmlRetorno = "<retConsCad><infCons><CPF>123456789</CPF><cStat>111</cStat>"
                   "<infCad><CPF>1234567890</CPF></infCad></infCons></retConsCad>";
  ASSERT_TRUE(cpf.LerXml());
  EXPECT_EQ(cpf.CPF, "00123456789");
  EXPECT_EQ(cpf.InfCad.Items(0).CPF, "01234567890");

  TRetConsCad semInfCons;
  // A status outside infCons is not looked at. The version comes from the root, so it is read, and
  // the result is true with cStat 0.
  semInfCons.XmlRetorno = "<retConsCad versao=\"2.00\"><cStat>111</cStat></retConsCad>";
  ASSERT_TRUE(semInfCons.LerXml());
  EXPECT_EQ(semInfCons.versao, "2.00");
  EXPECT_EQ(semInfCons.cStat, 0);
  semInfCons.XmlRetorno = "";
  EXPECT_FALSE(semInfCons.LerXml());
}
} // namespace VEKT_UNITY_ID
} // namespace
} // namespace vekt::fiscal::messages
