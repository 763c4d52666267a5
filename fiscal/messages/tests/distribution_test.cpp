// The distribution of documents of interest: the request of each query kind
// compared whole and accepted by the official schema, and the reply's docZip
// items unpacked (gzip and zlib), read by their root and named for saving.

#include <gtest/gtest.h>

#include "fiscal/messages/distribution.h"

#include "base/compress.h"
#include "base/strings.h"
#include "fiscal/model/dfe_util.h"
#include "net/codecs.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vekt::fiscal::messages {
namespace {
namespace VEKT_UNITY_ID {
using namespace model;
using vekt::testing::CommandOutput;
using vekt::testing::ShellQuote;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

const std::string kSchemas = std::string(VEKT_SCHEMAS_DIR) + "/";
const std::string kNs = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
// The 44 characters hold the state 35, year and month 2605, the CNPJ 11222333000181 used by the
// documents below, model 55, series 001, number 000001001, emission type 1, the code 20260510 and
// the check digit 4.
const std::string kChave = "35260511222333000181550010000010011202605104";

::testing::AssertionResult RequisicaoValida(const std::string &xml) {
  // The request is written to a temporary folder because xmllint reads it as a file. The tool must
  // be on the path; otherwise the command fails and so does the assertion.
  TempFolder pasta;
  WriteBytes(pasta.File("req.xml"), xml);
  int status = 0;
  // Error output is merged into the normal output, so a refused request shows xmllint's own
  // explanation in the test's failure message.
  const std::string saida =
      CommandOutput("xmllint --noout --schema " + ShellQuote(kSchemas + "distDFeInt_v1.01.xsd") +
                        " " + ShellQuote(pasta.File("req.xml")) + " 2>&1",
                    &status);
  if (status == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << saida;
}

TEST(DistDFeInt, WritesTheDocumentAndTheFirstQueryGiven) {
  struct Caso {
    const char *nome;
    std::string CNPJCPF, ultNSU, NSU, chDFe;
    std::string enviado; // CNPJCPF as sent and stored back
    std::string documento;
    std::string consulta;
  };
  // Fifteen zeros are what the request carries when the last NSU given is zero or cannot be used
  // as a number.
  const std::string zeros(15, '0');
  // The rows fix three rules. Eleven digits make a CPF, while thirteen are filled to fourteen and
  // make a CNPJ. NSU wins over the key, and the key over the last NSU. An NSU is judged by its
  // value and not its length: sixteen characters worth 42 are accepted, sixteen significant digits
  // count as zero, and "12a" gives zero rather than 12. The value 3000000000 is above 2147483647,
  // so a signed 32-bit number could not carry it.
  const Caso casos[] = {
      {"punctuated CPF, last NSU", "123.456.789-09", "0", "", "", "12345678909",
       "<CPF>12345678909</CPF>", "<distNSU><ultNSU>" + zeros + "</ultNSU></distNSU>"},
      {"13 digits go as a CNPJ", "1222333000181", "100", "", "", "01222333000181",
       "<CNPJ>01222333000181</CNPJ>", "<distNSU><ultNSU>000000000000100</ultNSU></distNSU>"},
      {"NSU before key before last NSU", "11.222.333/0001-81", "100", "5", kChave, "11222333000181",
       "<CNPJ>11222333000181</CNPJ>", "<consNSU><NSU>000000000000005</NSU></consNSU>"},
      {"key before last NSU", "11222333000181", "100", "", kChave, "11222333000181",
       "<CNPJ>11222333000181</CNPJ>", "<consChNFe><chNFe>" + kChave + "</chNFe></consChNFe>"},
      {"NSU beyond 32 bits", "11222333000181", "", "3000000000", "", "11222333000181",
       "<CNPJ>11222333000181</CNPJ>", "<consNSU><NSU>000003000000000</NSU></consNSU>"},
      {"the largest NSU", "11222333000181", "999999999999999", "", "", "11222333000181",
       "<CNPJ>11222333000181</CNPJ>", "<distNSU><ultNSU>999999999999999</ultNSU></distNSU>"},
      {"leading zeros beyond 15 digits", "11222333000181", "0000000000000042", "", "",
       "11222333000181", "<CNPJ>11222333000181</CNPJ>",
       "<distNSU><ultNSU>000000000000042</ultNSU></distNSU>"},
      {"16 significant digits: no number", "11222333000181", "1000000000000000", "", "",
       "11222333000181", "<CNPJ>11222333000181</CNPJ>",
       "<distNSU><ultNSU>" + zeros + "</ultNSU></distNSU>"},
      {"not a number", "11222333000181", "12a", "", "", "11222333000181",
       "<CNPJ>11222333000181</CNPJ>", "<distNSU><ultNSU>" + zeros + "</ultNSU></distNSU>"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    // Each row needs a new request because GerarXml writes the cleaned CNPJCPF back into the
    // object. The empty third argument means no wrapping element, the next two name the elements
    // of the query by key, and the last one has cUFAutor written.
    TDistDFeInt pedido("1.01", kNs, "", "consChNFe", "chNFe", true);
    pedido.tpAmb = TVektTipoAmbiente::taHomologacao;
    pedido.cUFAutor = 35;
    pedido.CNPJCPF = c.CNPJCPF;
    pedido.ultNSU = c.ultNSU;
    pedido.NSU = c.NSU;
    pedido.chDFe = c.chDFe;
    const std::string xml = pedido.GerarXml();
    // The exact comparison pins order and spelling; the schema check further down shows that the
    // expected text is itself a valid request.
    EXPECT_EQ(xml, "<distDFeInt " + kNs +
                       " versao=\"1.01\"><tpAmb>2</tpAmb><cUFAutor>35"
                       "</cUFAutor>" +
                       c.documento + c.consulta + "</distDFeInt>");
    EXPECT_EQ(pedido.CNPJCPF, c.enviado);
    EXPECT_TRUE(RequisicaoValida(xml));
  }
}

TEST(DistDFeInt, WrapsAndEscapesAndLeavesOutTheAuthorsState) {
  // Differs from the table above in two arguments: a wrapper name, which encloses the whole
  // request, and false, which drops cUFAutor even though it is set to 35 below.
  TDistDFeInt pedido("1.01", kNs, "nfeDadosMsg", "consChNFe", "chNFe", false);
  pedido.cUFAutor = 35;
  // An empty document number still produces a CPF element, only with nothing in it. The
  // environment is not set either, and its default value goes out as 1.
  pedido.CNPJCPF = "";
  pedido.chDFe = "35<&>";
  EXPECT_EQ(pedido.GerarXml(), "<nfeDadosMsg><distDFeInt " + kNs +
                                   " versao=\"1.01\"><tpAmb>1</tpAmb><CPF></CPF><consChNFe>"
                                   "<chNFe>35&lt;&amp;&gt;</chNFe></consChNFe></distDFeInt>"
                                   "</nfeDadosMsg>");
}

// Packs the text as a zlib stream. A docZip element carries only its NSU and schema, so the reader
// has to recognise this format and gzip from the bytes themselves.
std::string Zlib(const std::string &texto) {
  runtime::TMemoryStream entrada{texto}, saida;
  base::ComprimirDeflate(entrada, saida, 6, 15, 8, 0);
  return saida.DataString();
}

// Builds one item the way a reply carries it: the text is packed, then encoded in Base64. It is
// gzip unless zlib is asked for.
std::string DocZip(const std::string &nsu, const std::string &schema, const std::string &texto,
                   bool zlib = false) {
  return "<docZip NSU=\"" + nsu + "\" schema=\"" + schema + "\">" +
         net::Base64Encode(zlib ? Zlib(texto) : base::ComprimirTextoGZip(texto)) + "</docZip>";
}

// Wraps a batch in a complete reply. The text in lote is inserted as it stands, so an empty one
// gives a reply without any batch element. The two NSU limits are fixed and do not follow the
// items passed in.
std::string Resposta(const std::string &cStat, const std::string &lote) {
  return "<retDistDFeInt " + kNs +
         " versao=\"1.01\"><tpAmb>2</tpAmb><verAplic>AN_1.5</verAplic>"
         "<cStat>" +
         cStat +
         "</cStat><xMotivo>Documento(s) localizado(s)</xMotivo>"
         "<dhResp>2026-05-10T10:20:30-03:00</dhResp><ultNSU>000000000000004</ultNSU>"
         "<maxNSU>000000000000009</maxNSU>" +
         lote + "</retDistDFeInt>";
}

// This document starts with an XML declaration and the next one does not, which lets the first
// test check both treatments. The name holds a two-byte UTF-8 letter and an entity. Other tests
// cut the closing tag off the end and put it back, so the text must end with exactly that tag.
const std::string kResNFe =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><resNFe " + kNs + " versao=\"1.01\"><chNFe>" +
    kChave +
    "</chNFe><CNPJ>11222333000181</CNPJ><xNome>Jo\xC3\xA3o &amp; Filhos</xNome>"
    "<IE>123456789</IE><dhEmi>2026-05-10T08:00:00-03:00</dhEmi><tpNF>1</tpNF><vNF>150.25</vNF>"
    "<digVal>ZGln</digVal><dhRecbto>2026-05-10T08:01:00-03:00</dhRecbto><nProt>135260000000001"
    "</nProt><cSitNFe>1</cSitNFe></resNFe>";
// Its author is identified by a CPF, where the summary above has a CNPJ, so both ways of filling
// CNPJCPF are covered.
const std::string kResEvento =
    "<resEvento " + kNs + " versao=\"1.01\"><cOrgao>35</cOrgao><CPF>12345678909</CPF><chNFe>" +
    kChave +
    "</chNFe><dhEvento>2026-05-11T09:00:00-03:00</dhEvento><tpEvento>110111</tpEvento>"
    "<nSeqEvento>1</nSeqEvento><xEvento>Cancelamento</xEvento><dhRecbto>2026-05-11T09:00:05-03:00"
    "</dhRecbto><nProt>135260000000002</nProt></resEvento>";
// There is no chNFe element here: the key appears only in the Id attribute, after the letters NFe,
// and has to be taken from there. The issuer's data, the total and the protocol each sit in a
// different branch.
const std::string kNfeProc =
    "<nfeProc " + kNs + " versao=\"4.00\"><NFe><infNFe Id=\"NFe" + kChave +
    "\" versao=\"4.00\">"
    "<ide><dhEmi>2026-05-10T08:00:00-03:00</dhEmi><tpNF>0</tpNF></ide><emit><CPF>12345678909</CPF>"
    "<xNome>Maria</xNome><IE>ISENTO</IE></emit><total><ICMSTot><vNF>99.90</vNF></ICMSTot></total>"
    "</infNFe></NFe><protNFe versao=\"4.00\"><infProt><digVal>ZGln</digVal><dhRecbto>"
    "2026-05-10T08:01:00-03:00</dhRecbto><nProt>135260000000001</nProt><cStat>100</cStat>"
    "</infProt></protNFe></nfeProc>";
// The event and its answer both contain an infEvento and an nProt. The number ending in 1 belongs
// to the document the event refers to, the one ending in 2 to the event's own registration, so
// reading the wrong branch gives a wrong protocol.
const std::string kProcEvento =
    "<procEventoNFe " + kNs + " versao=\"1.00\"><evento versao=\"1.00\"><infEvento Id=\"ID110111" +
    kChave + "01\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ><chNFe>" + kChave +
    "</chNFe><dhEvento>2026-05-11T09:00:00-03:00</dhEvento><tpEvento>110111</tpEvento>"
    "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>"
    "Cancelamento</descEvento><nProt>135260000000001</nProt><xJust>Erro de digita\xC3\xA7\xC3\xA3o"
    "</xJust></detEvento></infEvento></evento><retEvento versao=\"1.00\"><infEvento Id=\"ID1352600"
    "00000002\"><tpAmb>2</tpAmb><verAplic>SP_1</verAplic><cOrgao>35</cOrgao><cStat>135</cStat>"
    "<xMotivo>Evento registrado</xMotivo><chNFe>" +
    kChave +
    "</chNFe><tpEvento>110111</tpEvento>"
    "<nSeqEvento>1</nSeqEvento><dhRegEvento>2026-05-11T09:00:05-03:00</dhRegEvento><nProt>"
    "135260000000002</nProt></infEvento></retEvento></procEventoNFe>";

/// Folders that say what they were given.
class PastasDeTeste : public PastasDistribuicao {
public:
  // Logs the arguments and returns a folder without a final slash, while PastaEvento returns one
  // with it. The expected names have exactly one slash in both cases, so the reader must add it
  // only where it is absent.
  std::string PastaDocumento(const std::string &xNome, const std::string &CNPJCPF,
                             const std::string &IE, TDateTime data) override {
    chamadas.push_back("doc " + xNome + "|" + CNPJCPF + "|" + IE + "|" +
                       std::to_string(data.Value()));
    return "/down/doc";
  }
  // The two unnamed parameters are left out of the log, so nothing in this file checks what the
  // reader passes in them.
  std::string PastaEvento(TtpEvento tpEvento, const std::string &, const std::string &CNPJCPF,
                          const std::string &, TDateTime data) override {
    chamadas.push_back("evento " + TpEventoToStr(tpEvento) + "|" + CNPJCPF + "|" +
                       std::to_string(data.Value()));
    return "/down/evento/";
  }
  std::vector<std::string> chamadas;
};

TEST(RetDistDFeInt, UnpacksEveryKindAndNamesItsFile) {
  // Declared before the reader, which receives its address, so it is destroyed after the reader.
  PastasDeTeste pastas;
  TRetDistDFeInt retorno(&pastas, "NFe");
  // The second item is the only zlib one; mixing it with gzip items shows that the format is
  // decided for each item.
  retorno.XmlRetorno =
      Resposta("138", "<loteDistDFeInt>" + DocZip("000000000000001", "resNFe_v1.01.xsd", kResNFe) +
                          DocZip("000000000000002", "resEvento_v1.01.xsd", kResEvento, true) +
                          DocZip("000000000000003", "procNFe_v4.00.xsd", kNfeProc) +
                          DocZip("000000000000004", "procEventoNFe_v1.00.xsd", kProcEvento) +
                          "</loteDistDFeInt>");
  ASSERT_TRUE(retorno.LerXml());
  EXPECT_EQ(retorno.versao, "1.01");
  EXPECT_EQ(retorno.tpAmb, TVektTipoAmbiente::taHomologacao);
  EXPECT_EQ(retorno.verAplic, "AN_1.5");
  EXPECT_EQ(retorno.cStat, 138);
  // The reply says 10:20:30-03:00 and the expected value is 10:20:30: the clock time is kept as
  // written, with no conversion by the offset.
  EXPECT_EQ(retorno.dhResp, runtime::EncodeDateTime(2026, 5, 10, 10, 20, 30, 0));
  EXPECT_EQ(retorno.ultNSU, "000000000000004");
  EXPECT_EQ(retorno.maxNSU, "000000000000009");
  ASSERT_EQ(retorno.docZip.Count(), 4);

  const TdocZipCollectionItem &res = retorno.docZip.Items(0);
  EXPECT_EQ(res.NSU, "000000000000001");
  EXPECT_EQ(res.schema, TSchemaDFe::schresNFe);
  EXPECT_EQ(res.XML, kResNFe); // as unpacked: it declares itself already
  EXPECT_EQ(res.resDFe.chDFe, kChave);
  EXPECT_EQ(res.resDFe.CNPJCPF, "11222333000181");
  EXPECT_EQ(res.resDFe.xNome, "João & Filhos");
  EXPECT_EQ(res.resDFe.IE, "123456789");
  EXPECT_EQ(res.resDFe.dhEmi, runtime::EncodeDateTime(2026, 5, 10, 8, 0, 0, 0));
  EXPECT_EQ(res.resDFe.tpNF, TTipoNFe::tn1);
  // Raw currency values count ten-thousandths, so 150.25 is 1502500, and the 99.90 of the third
  // document is 999000.
  EXPECT_EQ(res.resDFe.vNF, runtime::Currency::FromRaw(1502500));
  EXPECT_EQ(res.resDFe.digVal, "ZGln");
  EXPECT_EQ(res.resDFe.nProt, "135260000000001");
  EXPECT_EQ(res.resDFe.cSitDFe, TSituacaoDocumento::sit1);
  EXPECT_EQ(res.NomeArq, "/down/doc/" + kChave + "-resNFe.xml");

  const TdocZipCollectionItem &resEvento = retorno.docZip.Items(1);
  EXPECT_EQ(resEvento.schema, TSchemaDFe::schresEvento);
  // This document came without a declaration, so the stored text is the unpacked one with a
  // declaration put in front.
  EXPECT_EQ(resEvento.XML, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + kResEvento);
  EXPECT_EQ(resEvento.resEvento.cOrgao, 35);
  EXPECT_EQ(resEvento.resEvento.CNPJCPF, "12345678909");
  EXPECT_EQ(resEvento.resEvento.tpEvento, TtpEvento::Cancelamento);
  EXPECT_EQ(resEvento.resEvento.nSeqEvento, 1);
  EXPECT_EQ(resEvento.resEvento.xEvento, "Cancelamento");
  EXPECT_EQ(resEvento.resEvento.nProt, "135260000000002");
  // An event's name joins its type, the key and the sequence number in two digits: 110111, then
  // the key, then 01 for nSeqEvento 1. The key alone would give every event of one document the
  // same name.
  EXPECT_EQ(resEvento.NomeArq, "/down/evento/110111" + kChave + "01-resEventoNFe.xml");

  const TdocZipCollectionItem &proc = retorno.docZip.Items(2);
  EXPECT_EQ(proc.schema, TSchemaDFe::schprocNFe);
  EXPECT_EQ(proc.resDFe.chDFe, kChave);
  EXPECT_EQ(proc.resDFe.CNPJCPF, "12345678909");
  EXPECT_EQ(proc.resDFe.xNome, "Maria");
  EXPECT_EQ(proc.resDFe.tpNF, TTipoNFe::tn0);
  EXPECT_EQ(proc.resDFe.vNF, runtime::Currency::FromRaw(999000));
  EXPECT_EQ(proc.resDFe.nProt, "135260000000001");
  EXPECT_EQ(proc.NomeArq, "/down/doc/" + kChave + "-nfe.xml");

  const TdocZipCollectionItem &evento = retorno.docZip.Items(3);
  EXPECT_EQ(evento.schema, TSchemaDFe::schprocEventoNFe);
  const TprocEvento &pe = evento.procEvento;
  EXPECT_EQ(pe.Id, "ID110111" + kChave + "01");
  EXPECT_EQ(pe.tpAmb, TVektTipoAmbiente::taHomologacao);
  EXPECT_EQ(pe.CNPJ, "11222333000181");
  EXPECT_EQ(pe.chDFe, kChave);
  EXPECT_EQ(pe.tpEvento, TtpEvento::Cancelamento);
  EXPECT_EQ(pe.verEvento, "1.00");
  EXPECT_EQ(pe.detEvento.versao, "1.00");
  EXPECT_EQ(pe.detEvento.descEvento, "Cancelamento");
  EXPECT_EQ(pe.detEvento.xJust, "Erro de digitação");
  EXPECT_EQ(pe.RetinfEvento.cStat, 135);
  // Taken from the answer's branch; the other nProt in this document ends in 1.
  EXPECT_EQ(pe.RetinfEvento.nProt, "135260000000002");
  EXPECT_EQ(pe.RetinfEvento.dhRegEvento, runtime::EncodeDateTime(2026, 5, 11, 9, 0, 5, 0));
  EXPECT_EQ(evento.NomeArq, "/down/evento/110111" + kChave + "01-procEventoNFe.xml");

  // Each kind asked its own folder with the document's own date.
  const auto dia = [](int d, int h, int m, int s) {
    return std::to_string(runtime::EncodeDateTime(2026, 5, d, h, m, s, 0).Value());
  };
  // One call for each item, in the order of the reply. Documents are filed by dhEmi. Events are
  // filed by dhEvento, 09:00:00, and not by the time of registration, which is five seconds later.
  EXPECT_EQ(pastas.chamadas, (std::vector<std::string>{
                                 "doc João & Filhos|11222333000181|123456789|" + dia(10, 8, 0, 0),
                                 "evento 110111|12345678909|" + dia(11, 9, 0, 0),
                                 "doc Maria|12345678909|ISENTO|" + dia(10, 8, 0, 0),
                                 "evento 110111|11222333000181|" + dia(11, 9, 0, 0)}));
}

TEST(RetDistDFeInt, NamesKeepTheKeysLettersAndDigitsAndNothingElse) {
  // The documents of one kind, \p documento with its key replaced by \p chave.
  const auto ler = [](const std::string &documento, const std::string &schema,
                      const std::string &chave) {
    // Without a folder object NomeArq is the bare file name, so the expectations need no
    // directory.
    TRetDistDFeInt retorno(nullptr, "NFe");
    // Replaces every occurrence, including the one inside an Id attribute, so the document stays
    // consistent with its new key.
    const std::string texto =
        runtime::StringReplace(documento, kChave, chave, runtime::rfReplaceAll);
    retorno.XmlRetorno =
        Resposta("138", "<loteDistDFeInt>" + DocZip("1", schema, texto) + "</loteDistDFeInt>");
    EXPECT_TRUE(retorno.LerXml());
    return retorno.docZip.Count() == 1 ? retorno.docZip.Items(0).NomeArq : "(no item)";
  };
  // Issued by CNPJs that differ in one letter only: the keys' digits are the same.
  const auto emissao = runtime::EncodeDate(2026, 5, 10);
  // C and N have the character codes 67 and 78. They differ by 11, so a check digit computed
  // modulo 11 is the same for both, and the two keys differ in that single letter.
  const std::string abc =
      MontarChaveAcesso(35, "12ABC345000A92", 1, emissao, 1001, 1, 20260510, 55);
  const std::string abn =
      MontarChaveAcesso(35, "12ABN345000A92", 1, emissao, 1001, 1, 20260510, 55);
  // These conditions give the cases below their meaning: if the digits differed, names built from
  // digits alone would still be distinct and the loss of the letters would be harder to see.
  ASSERT_TRUE(ChaveAcessoValida(abc) && ChaveAcessoValida(abn));
  ASSERT_EQ(base::ExtrairDigitos(abc), base::ExtrairDigitos(abn));
  struct Caso {
    const std::string &documento;
    const char *schema;
    std::string antes, depois; // around the key in the name
  };
  const Caso casos[] = {
      {kResNFe, "resNFe_v1.01.xsd", "", "-resNFe.xml"},
      {kResEvento, "resEvento_v1.01.xsd", "110111", "01-resEventoNFe.xml"},
      {kNfeProc, "procNFe_v4.00.xsd", "", "-nfe.xml"},
      {kProcEvento, "procEventoNFe_v1.00.xsd", "110111", "01-procEventoNFe.xml"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.schema);
    // Every kind of document is tried with each of the three keys, so a kind that dropped letters
    // would fail for the last two.
    for (const std::string &chave : {kChave, abc, abn}) // no folder without an owner
      EXPECT_EQ(ler(c.documento, c.schema, chave), c.antes + chave + c.depois);
  }
  // What is not a letter or a digit never reaches the name.
  EXPECT_EQ(ler(kResNFe, "resNFe_v1.01", "../../etc/cron.d/x"), "");
  // The letters in front of the first digit disappear along with the slashes and dots, leaving 35.
  // In the call above no digit occurs at all, and the whole name is empty, suffix included.
  EXPECT_EQ(ler(kResNFe, "resNFe_v1.01", "/tmp/35.."), "35-resNFe.xml");
  // Letters that follow a digit are kept and turned into capitals, so ab.c ends up as ABC after
  // 35.
  EXPECT_EQ(ler(kResNFe, "resNFe_v1.01", "../35/ab.c"), "35ABC-resNFe.xml");
}

TEST(RetDistDFeInt, EndsAtTheFirstDocZipItCannotReadKeepingTheEarlierOnes) {
  // A readable item placed both before and after the bad one. The first must survive, and the last
  // must not be reached.
  const std::string bom = DocZip("1", "resNFe_v1.01.xsd", kResNFe);
  // Its first twelve bytes cover the ten-byte gzip header, so the damaged item is still recognised
  // as gzip and fails only when its data is unpacked.
  const std::string gzip = base::ComprimirTextoGZip(kResNFe);
  struct Caso {
    const char *nome;
    std::string ruim;
    std::string motivo; // the start of MsgErro
  };
  // Each row gives the beginning of the message expected. For the item with no XML inside it is
  // empty, so there the test only asks that some message exists. The schema name in the first
  // message is formed from the text before the underscore, with sch in front.
  const Caso casos[] = {
      {"unknown schema name", DocZip("2", "resCupom_v1.00.xsd", kResNFe),
       "\"schresCupom\" não é um valor TSchemaDFe válido."},
      {"corrupt stream",
       "<docZip NSU=\"2\" schema=\"resNFe_v1.01.xsd\">" +
           net::Base64Encode(gzip.substr(0, 12) + std::string(20, 'x')) + "</docZip>",
       "Data error"},
      {"not Base64", "<docZip NSU=\"2\" schema=\"resNFe_v1.01.xsd\">H4sI*AAA</docZip>",
       "docZip do NSU 2 não está em Base64."},
      {"no XML inside", DocZip("2", "resNFe_v1.01.xsd", "texto qualquer"), ""},
      // 3 MB of white space in a document the reader would otherwise take,
      // packed into a few KB.
      {"unpacks past the limit",
       DocZip("2", "resNFe_v1.01.xsd",
              kResNFe.substr(0, kResNFe.size() - 9) + std::string(3 << 20, ' ') + "</resNFe>"),
       "docZip do NSU 2 passa de 2 MB descompactado."},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    TRetDistDFeInt retorno(nullptr, "NFe");
    retorno.XmlRetorno =
        Resposta("138", "<loteDistDFeInt>" + bom + c.ruim + bom + "</loteDistDFeInt>");
    EXPECT_FALSE(retorno.LerXml());
    // The status is read before the batch, so it is available even though LerXml returned false.
    EXPECT_EQ(retorno.cStat, 138);
    // Two and not one: the item that could not be read is already in the list when reading stops.
    // Two and not three: the good item after it was not added.
    ASSERT_EQ(retorno.docZip.Count(), 2);
    EXPECT_EQ(retorno.docZip.Items(0).resDFe.chDFe, kChave);
    EXPECT_FALSE(retorno.MsgErro.empty());
    EXPECT_EQ(retorno.MsgErro.substr(0, c.motivo.size()), c.motivo);
  }
}

// Everything one reply unpacks shares one budget, the largest reply the
// transports take: reading stops at the document that would pass it, the
// ones before kept. A reply of 300 documents of just under 2 MiB each, under
// a megabyte packed, once unpacked to 600 MB.
TEST(RetDistDFeInt, EverythingAReplyUnpacksSharesOneBudget) {
  // A summary padded with blanks to \p tamanho bytes, packed once.
  const auto docZip = [](std::size_t tamanho) {
    const std::string fim = "</resNFe>";
    const std::string inicio = kResNFe.substr(0, kResNFe.size() - fim.size());
    return net::Base64Encode(
        base::ComprimirTextoGZip(inicio + std::string(tamanho - kResNFe.size(), ' ') + fim));
  };
  // 2097152 bytes, a size a single document may still have; the previous test has one of just over
  // 3 MiB refused.
  const std::size_t doisMiB = 2 << 20;
  const std::string cheio = docZip(doisMiB), quaseCheio = docZip(doisMiB - 4096);
  struct Caso {
    const char *nome;
    const std::string &packed;
    int documentos;
    int lidos; // read whole; the one after them, if any, stays unread
  };
  // Twenty-five documents of 2097152 bytes make 52428800, exactly 50 MiB, and are all read. The
  // slightly smaller ones take 2093056 bytes each: twenty-five leave 102400 bytes of the budget,
  // too little for another, so reading stops at the same count.
  const Caso casos[] = {
      {"the budget filled exactly", cheio, 25, 25},
      {"one document more", cheio, 26, 25},
      {"300 documents", quaseCheio, 300, 25},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    std::string lote;
    for (int n = 1; n <= c.documentos; ++n)
      lote += "<docZip NSU=\"" + std::to_string(n) + "\" schema=\"resNFe_v1.01.xsd\">" + c.packed +
              "</docZip>";
    TRetDistDFeInt retorno(nullptr, "NFe");
    retorno.XmlRetorno = Resposta("138", "<loteDistDFeInt>" + lote + "</loteDistDFeInt>");
    bool lido = false;
    // The parsing runs inside the measured call, so the figure covers what LerXml needs at its
    // height and not only what it keeps.
    const int64_t rise = vekt::testing::MemoryRise([&] { lido = retorno.LerXml(); });
    EXPECT_EQ(lido, c.lidos == c.documentos);
    // The item that stopped the reading is listed too: 300 documents give 26 items, while 25
    // documents give 25.
    ASSERT_EQ(retorno.docZip.Count(), std::min(c.documentos, c.lidos + 1));
    int64_t guardado = 0;
    for (int i = 0; i < c.lidos; ++i)
      guardado += static_cast<int64_t>(retorno.docZip.Items(i).XML.size());
    // The padded document already declares itself, so no bytes are added when it is stored and the
    // sum can equal the limit exactly in the first case.
    EXPECT_LE(guardado, kLimiteDescompactadoResposta);
    EXPECT_EQ(retorno.docZip.Items(c.lidos - 1).resDFe.chDFe, kChave);
    if (c.lidos < c.documentos) {
      // The item that would pass the budget has its place in the list but no text, which is how a
      // caller can tell it from those read whole.
      EXPECT_EQ(retorno.docZip.Items(c.lidos).XML, "");
      EXPECT_EQ(retorno.MsgErro, "Os documentos da resposta passam de 50 MB descompactados: "
                                 "leitura interrompida no docZip do NSU " +
                                     std::to_string(c.lidos + 1) + ".");
    } else {
      EXPECT_EQ(retorno.MsgErro, "");
    }
    // Under the sanitizers, which hold released memory a while, reading the
    // budget's worth rises some 300 MB; the 300 documents whole, 700 MB.
    EXPECT_LT(rise, 512 << 20);
  }
}

TEST(RetDistDFeInt, NothingFoundAndBrokenReplies) {
  TRetDistDFeInt retorno(nullptr, "NFe");
  // The schema name has no version suffix here and is still recognised. This item exists so that
  // the next reply has something to remove.
  retorno.XmlRetorno =
      Resposta("138", "<loteDistDFeInt>" + DocZip("1", "resNFe", kResNFe) + "</loteDistDFeInt>");
  ASSERT_TRUE(retorno.LerXml());
  ASSERT_EQ(retorno.docZip.Count(), 1);

  // With no batch element the reply still counts as read; finding nothing is an answer and not an
  // error.
  retorno.XmlRetorno = Resposta("137", "");
  EXPECT_TRUE(retorno.LerXml());
  EXPECT_EQ(retorno.cStat, 137);
  EXPECT_EQ(retorno.docZip.Count(), 0); // the previous reply's items go

  // Neither the unfamiliar root name nor the unknown environment stops the reading: 9 is taken as
  // production, and the status is still available.
  retorno.XmlRetorno = "<qualquer><tpAmb>9</tpAmb><cStat>656</cStat></qualquer>";
  EXPECT_TRUE(retorno.LerXml());
  EXPECT_EQ(retorno.tpAmb, TVektTipoAmbiente::taProducao);
  EXPECT_EQ(retorno.cStat, 656);

  // The third text is well-formed XML, so its failure comes from the date that cannot be
  // converted, not from parsing.
  for (const std::string ruim : {"", "<retDistDFeInt><cStat>1", "<r><dhResp>ontem</dhResp></r>"}) {
    retorno.XmlRetorno = ruim;
    EXPECT_FALSE(retorno.LerXml()) << ruim;
  }
}
} // namespace VEKT_UNITY_ID
} // namespace
} // namespace vekt::fiscal::messages
