// The event model and the event reply reader: replies and details that the
// official schemas accept, read back field by field.

#include <gtest/gtest.h>

#include "fiscal/messages/event.h"
#include "fiscal/messages/event_reply.h"

#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <regex>
#include <set>
#include <string>

namespace vekt::fiscal::messages {
namespace {
namespace VEKT_UNITY_ID {
using namespace model;
using runtime::Currency;
using vekt::testing::CommandOutput;
using vekt::testing::ReadBytes;
using vekt::testing::ShellQuote;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

// Sample documents and the schemas of single details lie under kDados, the official schemas under
// kSchemas. The build supplies both paths through macros.
const std::string kDados = VEKT_TEST_DATA;
const std::string kSchemas = VEKT_SCHEMAS_DIR;
// The first two digits, 35, are the state that cOrgao() falls back on when none was set. The key
// takes 44 of the 54 characters of an event Id.
const std::string kChave = "35260511222333000181550010000010011202605104";

/// xmllint's verdict on \p file against \p schema, with its output on failure.
::testing::AssertionResult Valida(const std::string &schema, const std::string &file) {
  int status = 0;
  // xmllint reports on the error stream, so 2>&1 is what brings its messages into saida.
  const std::string saida = CommandOutput("xmllint --noout --schema " + ShellQuote(schema) + " " +
                                              ShellQuote(file) + " 2>&1",
                                          &status);
  if (status == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << saida;
}

// Pins two derived values: cOrgao(), taken from the key unless one was set, and the code and
// description that follow from tpEvento.
TEST(EventModel, StateOfTheEventTypeAndDescription) {
  TInfEvento evento;
  evento.chNFe = kChave;
  EXPECT_EQ(evento.cOrgao(), 35);
  // A value other than 0 wins over the key, and 0 gives the choice back to the key. A key that is
  // empty or does not start with digits then yields 0.
  evento.SetcOrgao(91);
  EXPECT_EQ(evento.cOrgao(), 91);
  evento.SetcOrgao(0);
  evento.chNFe = "X5260511";
  EXPECT_EQ(evento.cOrgao(), 0);
  evento.chNFe = "";
  EXPECT_EQ(evento.cOrgao(), 0);

  evento.tpEvento = TtpEvento::Cancelamento;
  EXPECT_EQ(evento.TipoEvento(), "110111");
  EXPECT_EQ(evento.DescEvento(), "Cancelamento");
  evento.tpEvento = TtpEvento::CancelamentoPorSubstituicao;
  EXPECT_EQ(evento.TipoEvento(), "110112");
  EXPECT_EQ(evento.DescEvento(), "Cancelamento por substituicao");
  // Encerramento shares the code 110112 with CancelamentoPorSubstituicao, so the description has
  // to come from the type and not from the code.
  evento.tpEvento = TtpEvento::Encerramento;
  EXPECT_EQ(evento.DescEvento(), "Encerramento");
  evento.tpEvento = TtpEvento::EPECNFe;
  EXPECT_EQ(evento.DescEvento(), "EPEC");
  evento.tpEvento = TtpEvento::ImporALCZFM;
  EXPECT_EQ(evento.DescEvento(), "Importação em ALC/ZFM não convertida em isenção");
  // Finds the type by its code instead of by name. If no value had the code, tpEvento would keep
  // ImporALCZFM and the ASSERT below would stop the test.
  for (int i = 0; i < 256; ++i)
    if (TpEventoToStr(static_cast<TtpEvento>(i)) == "110115")
      evento.tpEvento = static_cast<TtpEvento>(i);
  ASSERT_EQ(evento.TipoEvento(), "110115");
  // A type can have a code and still no row in the description table. The description is then
  // empty, which is no error.
  EXPECT_EQ(evento.DescEvento(), "");
  // A number outside the enumeration gives empty texts. This differs from NaoMapeado, whose code
  // text is "-99999".
  evento.tpEvento = static_cast<TtpEvento>(250);
  EXPECT_EQ(evento.TipoEvento(), "");
  EXPECT_EQ(evento.DescEvento(), "");
}

TEST(EventModel, TheDescriptionTableHasItsRowsAndCodes) {
  std::set<std::string> codigos;
  int total = 0;
  // Codigos holds six-digit codes with one blank between them, hence the step of 7. A row with two
  // codes has 13 characters: they start at 0 and 7, and the second ends at 13, the size.
  for (const TDescricaoEvento &linha : DescricoesDeEvento())
    for (size_t at = 0; at < linha.Codigos.size(); at += 7, ++total) {
      // The size is compared first, so the last code of a row is not asked for a separator that
      // lies past the end.
      ASSERT_TRUE(at + 6 == linha.Codigos.size() || linha.Codigos[at + 6] == ' ') << linha.Codigos;
      codigos.insert(std::string(linha.Codigos.substr(at, 6)));
    }
  EXPECT_EQ(DescricoesDeEvento().size(), 49u);
  EXPECT_EQ(total, 57);
  EXPECT_EQ(codigos.size(), 56u); // 110112 is in two rows, one per type
}

TEST(EventModel, ConditionsOfUseTakeTheCorrectionLetterTextWhenEmpty) {
  TDetEvento det;
  // An empty text is replaced as it is set, so the getter returns the standard conditions and not
  // "". Text that is not empty is kept as given.
  det.SetxCondUso("");
  EXPECT_EQ(det.xCondUso(), CondicoesDeUsoCCe);
  EXPECT_EQ(det.xCondUso().substr(0, 39), "A Carta de Correcao e disciplinada pelo");
  EXPECT_TRUE(det.xCondUso().ends_with("; III - a data de emissao ou de saida."));
  det.SetxCondUso("outro texto");
  EXPECT_EQ(det.xCondUso(), "outro texto");
  det.SetindAceitacao(TIndAceitacao::ace1);
  EXPECT_EQ(det.indAceitacao(), TIndAceitacao::ace1);

  TInfEventoCollection lista;
  // Add() returns a reference to the stored item, not to a copy, as the address comparison below
  // proves. Callers fill the item through it.
  TInfEventoCollectionItem &item = lista.Add();
  EXPECT_EQ(lista.Count(), 1);
  EXPECT_EQ(&lista.Items(0), &item);
  // A new item starts with the unmapped type, not with the first real one, so an event whose type
  // was never set can be told apart.
  EXPECT_EQ(item.InfEvento.tpEvento, TtpEvento::NaoMapeado);
  EXPECT_EQ(item.Signature.URI, "");
  EXPECT_EQ(item.RetInfEvento.chNFePend.Count(), 0);
}

TEST(EventReply, ABatchReplyGivesOneItemPerEventInDocumentOrder) {
  const std::string file = kDados + "/events/retEnvEvento-128.xml";
  // The sample is checked against the schema first, so a failure further down points to the reader
  // and not to a malformed sample.
  ASSERT_TRUE(Valida(kSchemas + "/retEnvEvento_v1.00.xsd", file));
  TRetEventoNFe ret;
  ret.XmlRetorno = ReadBytes(file);
  ASSERT_TRUE(ret.LerXml());
  EXPECT_EQ(ret.versao, "1.00");
  EXPECT_EQ(ret.idLote, 42);
  EXPECT_EQ(ret.tpAmb, TVektTipoAmbiente::taHomologacao);
  EXPECT_EQ(ret.cOrgao, 35);
  EXPECT_EQ(ret.cStat, 128);
  EXPECT_EQ(ret.xMotivo, "Lote de Evento Processado");
  ASSERT_EQ(ret.retEvento.Count(), 2);
  // These references point into the reader's list. They are used only before the second read below
  // adds to it.
  const TRetInfEvento &a = ret.retEvento.Items(0).RetInfEvento;
  const TRetInfEvento &b = ret.retEvento.Items(1).RetInfEvento;
  EXPECT_EQ(a.Id, "ID135260000000123");
  EXPECT_EQ(a.cStat, 135);
  EXPECT_EQ(a.tpEvento, TtpEvento::Cancelamento);
  // CNPJDest takes the recipient's document whichever kind it is; here it has the 11 digits of a
  // CPF.
  EXPECT_EQ(a.CNPJDest, "12345678909");
  EXPECT_EQ(a.emailDest, "a@b.com.br");
  EXPECT_EQ(a.dhRegEvento, runtime::EncodeDateTime(2026, 5, 11, 10, 20, 30, 0));
  EXPECT_EQ(a.nProt, "135260000000123");
  // XML keeps the item's own infEvento as text, from its start tag to its end tag, without the
  // retEvento around it.
  EXPECT_TRUE(a.XML.starts_with("<infEvento Id=\"ID135260000000123\">")) << a.XML;
  EXPECT_TRUE(a.XML.ends_with("</infEvento>")) << a.XML;
  EXPECT_NE(a.XML.find("<nProt>135260000000123</nProt>"), std::string::npos);
  EXPECT_EQ(b.cStat, 573);
  EXPECT_EQ(b.tpEvento, TtpEvento::CCe);
  EXPECT_EQ(b.nSeqEvento, 2);
  // The first item's protocol must not turn up in the second item's text, which shows that each
  // fragment ends at its own element.
  EXPECT_EQ(b.XML.find("135260000000123"), std::string::npos);

  // A second reply appends.
  ret.XmlRetorno = ReadBytes(file);
  ASSERT_TRUE(ret.LerXml());
  // The 2 items of the first read plus 2 of the second: LerXml does not clear the list. A caller
  // that wants one reply alone needs a new reader.
  EXPECT_EQ(ret.retEvento.Count(), 4);
}

TEST(EventReply, ARejectedBatchReadsWithAnEmptyList) {
  const std::string file = kDados + "/events/retEnvEvento-rejeitado.xml";
  ASSERT_TRUE(Valida(kSchemas + "/retEnvEvento_v1.00.xsd", file));
  TRetEventoNFe ret;
  ret.XmlRetorno = ReadBytes(file);
  // The return value says whether the document could be read, not whether the batch was accepted.
  // The rejection is found in cStat, 491 here.
  ASSERT_TRUE(ret.LerXml());
  EXPECT_EQ(ret.cStat, 491);
  EXPECT_EQ(ret.tpAmb, TVektTipoAmbiente::taProducao);
  EXPECT_EQ(ret.retEvento.Count(), 0);
}

// Makes a throwaway key and certificate, signs the sample with them, and reads the result under
// three shapes: the whole procEventoNFe, the evento alone, and the signature under a prefix.
TEST(EventReply, ASignedCancellationReadsEventReplyAndSignature) {
  TempFolder pasta;
  int status = 0;
  const std::string chave = pasta.File("chave.pem"), certificado = pasta.File("certificado.pem");
  // With -nodes the key has no passphrase, so xmlsec1 can use it later without asking for one.
  CommandOutput("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=VEKT TESTES' "
                "-keyout " + ShellQuote(chave) + " -out " + ShellQuote(certificado) + " 2>&1",
                &status);
  ASSERT_EQ(status, 0);
  const std::string assinado = pasta.File("assinado.xml");
  // The certificate goes along with the key so that the signature can carry it. The --id-attr
  // option declares Id on infEvento as an identifier; without it the signature's "#ID..."
  // reference finds no element.
  const std::string saida =
      CommandOutput("xmlsec1 --sign --privkey-pem " + ShellQuote(chave + "," + certificado) +
                        " --id-attr:Id infEvento --output " + ShellQuote(assinado) + " " +
                        ShellQuote(kDados + "/events/procEventoNFe-cancelamento.xml") + " 2>&1",
                    &status);
  ASSERT_EQ(status, 0) << saida;
  ASSERT_TRUE(Valida(kSchemas + "/procEventoNFe_v1.00.xsd", assinado));

  TRetEventoNFe ret;
  ret.XmlRetorno = ReadBytes(assinado);
  ASSERT_TRUE(ret.LerXml());
  EXPECT_EQ(ret.versao, "1.00");
  // A procEventoNFe has no batch around it, so the batch's own fields keep 0 although the event
  // and its reply were read.
  EXPECT_EQ(ret.idLote, 0);
  EXPECT_EQ(ret.cStat, 0);
  const TInfEvento &e = ret.InfEvento;
  // 2 for "ID", 6 for the type, 44 for the key and 2 for the sequence make 54.
  EXPECT_EQ(e.Id.size(), 54u);
  EXPECT_EQ(e.cOrgao(), 35);
  EXPECT_EQ(e.CNPJ, "11222333000181");
  EXPECT_EQ(e.chNFe, kChave);
  EXPECT_EQ(e.dhEvento, runtime::EncodeDateTime(2026, 5, 11, 10, 20, 0, 0));
  EXPECT_EQ(e.tpEvento, TtpEvento::Cancelamento);
  EXPECT_EQ(e.nSeqEvento, 1);
  EXPECT_EQ(e.versaoEvento, "1.00");
  EXPECT_EQ(e.detEvento.descEvento, "Cancelamento");
  EXPECT_EQ(e.detEvento.nProt, "135260000000001");
  EXPECT_EQ(e.detEvento.xJust, "Cancelamento por erro de digitacao");
  // The setter ran for a cancellation too.
  EXPECT_EQ(e.detEvento.xCondUso(), CondicoesDeUsoCCe);
  // The reply inside the procEventoNFe goes into the same list that a batch reply fills, as its
  // single item.
  ASSERT_EQ(ret.retEvento.Count(), 1);
  EXPECT_EQ(ret.retEvento.Items(0).RetInfEvento.nProt, "135260000000123");

  // Reads the expected value with a second, independent parser. Matching on local-name() avoids
  // having to register the namespaces, and string() takes the first match. The error stream is
  // left out, so no message can mix with the value.
  auto xpath = [&](const std::string &nome) {
    const std::string valor = CommandOutput(
        "xmllint --xpath " + ShellQuote("string(//*[local-name()='" + nome + "'])") + " " +
        ShellQuote(assinado));
    // xmllint ends with a line break; the reader drops the layout's blanks
    // around the values.
    return runtime::Trim(valor);
  };
  // The signature lies in evento, under the root.
  EXPECT_EQ(ret.Signature.DigestValue, xpath("DigestValue"));
  EXPECT_EQ(ret.Signature.SignatureValue, xpath("SignatureValue"));
  EXPECT_EQ(ret.Signature.X509Certificate, xpath("X509Certificate"));
  EXPECT_EQ(ret.Signature.URI, "#" + e.Id);
  // The comparisons above would also hold if both sides were empty; this line rules that out.
  EXPECT_FALSE(ret.Signature.SignatureValue.empty());

  // A bare evento has it as its own child.
  const std::string evento = CommandOutput(
      "xmllint --xpath " + ShellQuote("//*[local-name()='evento']") + " " + ShellQuote(assinado));
  // A fresh reader, so no value left from the first read can stand in for one that was not found.
  TRetEventoNFe soEvento;
  soEvento.XmlRetorno = evento;
  ASSERT_TRUE(soEvento.LerXml());
  EXPECT_EQ(soEvento.Signature.SignatureValue, ret.Signature.SignatureValue);
  EXPECT_EQ(soEvento.InfEvento.chNFe, kChave);

  // Other programs write the signature under a "ds:" prefix.
  std::string prefixado = ReadBytes(assinado);
  // The closing tag is searched with its bracket, so the end tag of SignatureValue cannot match
  // it.
  const size_t inicio = prefixado.find("<Signature"), fim = prefixado.find("</Signature>");
  ASSERT_NE(inicio, std::string::npos);
  ASSERT_NE(fim, std::string::npos);
  // 12 is the length of the closing tag, which is to be part of the cut text.
  std::string assinatura = prefixado.substr(inicio, fim + 12 - inicio);
  // Puts the prefix into start and end tags alike, because the slash, when there is one, is
  // captured and written back in front of it.
  assinatura = std::regex_replace(assinatura, std::regex("<(/?)([A-Za-z])"), "<$1ds:$2");
  // The default namespace declaration becomes the declaration of ds. Without this step the new
  // prefix would be unbound and the document no longer well-formed as to namespaces.
  assinatura = std::regex_replace(assinatura, std::regex(" xmlns="), " xmlns:ds=");
  prefixado.replace(inicio, fim + 12 - inicio, assinatura);
  // Makes sure the rewriting took effect; otherwise the reads below would only repeat the
  // unprefixed case.
  ASSERT_NE(prefixado.find("<ds:SignatureValue>"), std::string::npos);
  TRetEventoNFe comPrefixo;
  comPrefixo.XmlRetorno = prefixado;
  ASSERT_TRUE(comPrefixo.LerXml());
  EXPECT_EQ(comPrefixo.Signature.DigestValue, ret.Signature.DigestValue);
  EXPECT_EQ(comPrefixo.Signature.SignatureValue, ret.Signature.SignatureValue);
  EXPECT_EQ(comPrefixo.Signature.X509Certificate, ret.Signature.X509Certificate);
}

/// An evento holding the detail of \p arquivo (validated first), of type \p codigo.
std::string EventoCom(const std::string &arquivo, const std::string &codigo) {
  const std::string file = kDados + "/events/" + arquivo + ".xml";
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
  // void.
  EXPECT_TRUE(Valida(kDados + "/schemas/" + arquivo + "_v1.00.xsd", file));
  // The detail's bytes are placed inside the event, so the sample must not begin with an XML
  // declaration.
  return "<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><infEvento Id=\"ID" +
         codigo + kChave + "01\"><cOrgao>91</cOrgao><tpAmb>1</tpAmb><CPF>12345678909</CPF><chNFe>" +
         kChave + "</chNFe><dhEvento>2026-05-11T10:20:00-03:00</dhEvento><tpEvento>" + codigo +
         "</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento>" + ReadBytes(file) +
         "</infEvento></evento>";
}

TEST(EventReply, ReformDetailsNumberTheirGroupsByPosition) {
  TRetEventoNFe consumo;
  consumo.XmlRetorno = EventoCom("e211120", "211120");
  ASSERT_TRUE(consumo.LerXml());
  // Two event types use the element name gConsumo with different contents. The type decides which
  // list is filled: gConsumo for 211120, gConsumoZFM for 112120.
  const TDetEvento &d = consumo.InfEvento.detEvento;
  // The event was written with a CPF; the field CNPJ holds the author's document of either kind.
  EXPECT_EQ(consumo.InfEvento.CNPJ, "12345678909");
  EXPECT_EQ(d.descEvento, "Destinação de item para consumo pessoal");
  EXPECT_EQ(d.tpAutor, TTpAutor::aut2);
  ASSERT_EQ(d.gConsumo.Count(), 2);
  EXPECT_EQ(d.gConsumo.Items(0).nItem, 1);
  EXPECT_EQ(d.gConsumo.Items(1).nItem, 2);
  EXPECT_DOUBLE_EQ(d.gConsumo.Items(0).vIBS, 10.25);
  EXPECT_DOUBLE_EQ(d.gConsumo.Items(0).vCBS, 0.01);
  EXPECT_DOUBLE_EQ(d.gConsumo.Items(0).gControleEstoque.qConsumo, 1.2345);
  EXPECT_EQ(d.gConsumo.Items(1).gControleEstoque.uConsumo, "KG");
  // This group is the second one, so the 4 cannot be its position: the referenced item's number is
  // read from the document.
  EXPECT_EQ(d.gConsumo.Items(1).DFeReferenciado.nItem, 4);
  EXPECT_EQ(d.gConsumo.Items(1).DFeReferenciado.chaveAcesso, kChave);
  // Another type's lists stay empty.
  EXPECT_EQ(d.gConsumoZFM.Count(), 0);

  TRetEventoNFe credito;
  credito.XmlRetorno = EventoCom("e211110", "211110");
  ASSERT_TRUE(credito.LerXml());
  const TgCredPresCollection &cp = credito.InfEvento.detEvento.gCredPres;
  ASSERT_EQ(cp.Count(), 2);
  EXPECT_EQ(cp.Items(0).gIBS.cCredPres, TcCredPres::ccp01);
  EXPECT_DOUBLE_EQ(cp.Items(0).gIBS.pCredPres, 1.5);
  // The first group has its credit code under gIBS and none under gCBS, so a reader that mixed up
  // the two would show here.
  EXPECT_EQ(cp.Items(0).gCBS.cCredPres, TcCredPres::ccpNenhum);
  EXPECT_EQ(cp.Items(1).gCBS.cCredPres, TcCredPres::ccp13);
  EXPECT_DOUBLE_EQ(cp.Items(1).vBC, 200);

  TRetEventoNFe perecimento;
  perecimento.XmlRetorno = EventoCom("e112130", "112130");
  ASSERT_TRUE(perecimento.LerXml());
  const TgPerecimentoFornCollectionItem &p =
      perecimento.InfEvento.detEvento.gPerecimentoForn.Items(0);
  // vIBS occurs in the group and again in its gControleEstoque. The different values, 3 and 1.1,
  // show that each level reads its own element.
  EXPECT_DOUBLE_EQ(p.vIBS, 3);
  EXPECT_DOUBLE_EQ(p.gControleEstoque.qPerecimento, 2.5);
  EXPECT_DOUBLE_EQ(p.gControleEstoque.vIBS, 1.1);
  EXPECT_DOUBLE_EQ(p.gControleEstoque.vCBS, 2.2);

  TRetEventoNFe aceite;
  aceite.XmlRetorno = EventoCom("e211128", "211128");
  ASSERT_TRUE(aceite.LerXml());
  EXPECT_EQ(aceite.InfEvento.detEvento.indAceitacao(), TIndAceitacao::ace1);
  // The document says 91 while the key starts with 35: the element that was read wins over the
  // key.
  EXPECT_EQ(aceite.InfEvento.cOrgao(), 91);
}

// A minimal event around detalhe, without a key and without a schema check, for contents that the
// schemas would refuse.
std::string Evento(const std::string &tipo, const std::string &detalhe) {
  return "<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><infEvento Id=\"X\">"
         "<cOrgao>35</cOrgao><tpEvento>" +
         tipo + "</tpEvento><detEvento versao=\"1.00\">" + detalhe + "</detEvento></infEvento></evento>";
}

TEST(EventReply, StrictCodesFailTheReadAndKeepWhatWasRead) {
  TRetEventoNFe ret;
  ret.XmlRetorno = Evento("211128", "<descEvento>Aceite</descEvento><indAceitacao>2</indAceitacao>");
  // Only 0 and 1 are known here, so 2 ends the read with false. What came earlier in the document,
  // such as descEvento, is already stored and stays.
  EXPECT_FALSE(ret.LerXml());
  EXPECT_EQ(ret.InfEvento.detEvento.descEvento, "Aceite");
  EXPECT_EQ(ret.InfEvento.cOrgao(), 35);

  TRetEventoNFe pagamento;
  pagamento.XmlRetorno = Evento("110750", "<detPag><indPag>5</indPag></detPag>");
  EXPECT_FALSE(pagamento.LerXml());
  // The payment was added to the list before its indPag failed. After a false result the lists may
  // therefore end in a partly filled item, and callers must look at the return value first.
  EXPECT_EQ(pagamento.InfEvento.detEvento.detPag.Count(), 1);
}

TEST(EventReply, DetailsReadForEveryTypeAndUnknownCodes) {
  TRetEventoNFe ret;
  ret.XmlRetorno = Evento(
      "999999",
      "<descEvento>X</descEvento><dest><UF>RJ</UF><CNPJ>11444777000161</CNPJ><vNF>1234.56</vNF>"
      "<vICMS>0.01</vICMS><vST>99999999999.99</vST></dest>"
      "<autXML><CPF>12345678909</CPF></autXML><autXML><CPF>98765432100</CPF></autXML>"
      "<itemPedido numItem=\"3\"><qtdeItem>1.2345</qtdeItem></itemPedido>"
      "<itemPedido><numItem>4</numItem><qtdeItem>2</qtdeItem></itemPedido>"
      "<detPag><indPag>1</indPag><tPag>03</tPag><vPag>10.50</vPag><tBand>02</tBand></detPag>"
      "<detPag><tPag>01</tPag><vPag>1</vPag></detPag>"
      "<gConsumo nItem=\"1\"><vIBS>1</vIBS></gConsumo><tpAutor>2</tpAutor>");
  ASSERT_TRUE(ret.LerXml());
  const TDetEvento &d = ret.InfEvento.detEvento;
  EXPECT_EQ(ret.InfEvento.tpEvento, TtpEvento::NaoMapeado);
  // The code 999999 itself is not kept: TipoEvento() derives its text from tpEvento, and the
  // unmapped type has "-99999".
  EXPECT_EQ(ret.InfEvento.TipoEvento(), "-99999");
  // The gConsumo list depends on the event type, so for an unknown type the group is passed over,
  // while the parts checked below are read whatever the type is.
  EXPECT_EQ(d.gConsumo.Count(), 0);
  EXPECT_EQ(d.tpAutor, TTpAutor::aut2);
  EXPECT_EQ(d.dest.CNPJCPF, "11444777000161");
  // Currency counts ten-thousandths, so 1234.56 is 12345600 raw. The amounts lie inside dest in
  // the document but are stored in the detail itself.
  EXPECT_EQ(d.vNF, Currency::FromRaw(12345600));
  EXPECT_EQ(d.vICMS, Currency::FromRaw(100));
  EXPECT_EQ(d.vST, Currency::FromRaw(999999999999900));
  // The document has two autXML elements; only the first is kept.
  ASSERT_EQ(d.autXML.Count(), 1);
  EXPECT_EQ(d.autXML.Items(0).CNPJCPF, "12345678909");
  ASSERT_EQ(d.itemPedido.Count(), 2);
  // The item number is accepted both as an attribute, 3 here, and as a child element, 4 in the
  // next item.
  EXPECT_EQ(d.itemPedido.Items(0).numItem, 3);
  EXPECT_EQ(d.itemPedido.Items(0).qtdeItem, Currency::FromRaw(12345));
  EXPECT_EQ(d.itemPedido.Items(1).numItem, 4);
  ASSERT_EQ(d.detPag.Count(), 2);
  EXPECT_EQ(d.detPag.Items(0).indPag, TIndicadorPagamento::ipag1);
  EXPECT_EQ(d.detPag.Items(0).vPag, Currency::FromRaw(105000));
  EXPECT_EQ(TBandToStr(d.detPag.Items(0).tBand), "02");
  // A payment without tBand keeps 255, a value outside the known codes, so a missing code cannot
  // be taken for a real one.
  EXPECT_EQ(d.detPag.Items(1).tBand, static_cast<TTBand>(255));
  EXPECT_EQ(d.detPag.Items(1).indPag, TIndicadorPagamento::ipagNenhum);
}

TEST(EventReply, WrongOrEmptyDocumentsGiveFalse) {
  TRetEventoNFe ret;
  // No text at all, a cut-off document and a wrapper whose procEventoNFe is empty are each
  // reported by false.
  EXPECT_FALSE(ret.LerXml());
  ret.XmlRetorno = "<retEnvEvento><cStat>1";
  EXPECT_FALSE(ret.LerXml());
  ret.XmlRetorno = "<NFeDFe><procEventoNFe/></NFeDFe>";
  EXPECT_FALSE(ret.LerXml());

  TRetEventoNFe dfe;
  // Here procEventoNFe is nested in another of the same name, and the reply stands beside it,
  // directly under the root. Both are still found.
  dfe.XmlRetorno = "<NFeDFe><procEventoNFe><procEventoNFe versao=\"1.00\"><evento><infEvento Id=\"A\">"
               "<chNFe>" + kChave + "</chNFe></infEvento></evento></procEventoNFe></procEventoNFe>"
               "<retEvento><infEvento><cStat>135</cStat></infEvento></retEvento></NFeDFe>";
  ASSERT_TRUE(dfe.LerXml());
  // The inner element's versao is not taken over for this shape, although its event is read.
  EXPECT_EQ(dfe.versao, "");
  EXPECT_EQ(dfe.InfEvento.chNFe, kChave);
  EXPECT_EQ(dfe.retEvento.Count(), 1);
}
} // namespace VEKT_UNITY_ID
} // namespace
} // namespace vekt::fiscal::messages
