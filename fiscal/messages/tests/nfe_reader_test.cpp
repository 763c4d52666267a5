// The NF-e reader: whole invoices written by our writer come back byte for
// byte; documents of other programs read with the values xmllint sees; the
// frame's failures and the reading rules on small documents.

#include <gtest/gtest.h>

#include "fiscal/messages/nfe_reader.h"

#include "base/exception.h"
#include "fiscal/model/nfe_writer.h"
#include "fiscal/model/tests/nfe_fixtures.h"
#include "fiscal/model/tests/nfe_writer_fixture.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vekt::fiscal::messages {
namespace {
namespace VEKT_UNITY_ID {
using namespace model;
using model::testing::FusoFixo;
using runtime::Currency;
using vekt::testing::CommandOutput;
using vekt::testing::MessageOf;
using vekt::testing::ReadBytes;
using vekt::testing::ShellQuote;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;
namespace fs = std::filesystem;

const std::string kSchemas = VEKT_SCHEMAS_DIR;
// A string literal cannot be added to another with +, so the macro is wrapped in std::string
// before the folder name is appended.
const std::string kAmostras = std::string(VEKT_TEST_DATA) + "/nfe-samples";

/// The writer as the program sets it up for signing.
std::string Escrever(TNFe &nfe, bool retirarAcentos = true,
                     TGeracaoAssinatura modo = TGeracaoAssinatura::gaSempre) {
  // The default mode has to give the same text as EscreverParaAssinar, because the round-trip
  // tests compare the two outputs byte for byte. Tests that rewrite an invoice already carrying
  // signature values pass gaSeAssinado instead.
  TNFeXmlWriter writer(nfe);
  writer.Opcoes().ModoAssinatura = modo;
  writer.Opcoes().RetirarAcentos = retirarAcentos;
  // Wherever these two reach the output they must lead to the same text as the setup behind
  // EscreverParaAssinar, or the byte comparison breaks without any fault in the reader.
  writer.idCSRT = 1;
  writer.CSRT = "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO";
  // The options and the two fields above have to be set before GerarXml builds the document, and
  // the text can be taken only afterwards.
  writer.GerarXml();
  return writer.Document().GetXml();
}

// Reads into a TNFe that the caller owns and that must outlive the call. It returns void because
// ASSERT_TRUE needs that, and a failed assertion leaves only this helper, so the calling test goes
// on with whatever was read. Exceptions pass through to the test.
void Ler(const std::string &xml, TNFe &nfe) {
  TNFeXmlReader reader(&nfe);
  reader.Arquivo = xml;
  ASSERT_TRUE(reader.LerXml());
}

// One invoice of the round-trip tests. preencher fills an empty TNFe, retirarAcentos goes to both
// the first and the second writing, and schema is the file name below kSchemas that the signed
// result must satisfy.
struct Fixture {
  const char *nome;
  void (*preencher)(TNFe &);
  bool retirarAcentos;
  const char *schema;
};
// The row with accents is the only one that keeps them, so it alone shows non-ASCII text surviving
// the trip. The authorised invoice is checked against the procNFe schema, the others against the
// plain nfe one.
const Fixture kFixtures[] = {
    {"nfe-regime-normal", model::testing::NFeRegimeNormal, true, "nfe_v4.00.xsd"},
    {"nfe-autorizada", model::testing::NFeAutorizada, true, "procNFe_v4.00.xsd"},
    {"nfce-simples-nacional", model::testing::NFCeSimplesNacional, true, "nfe_v4.00.xsd"},
    {"nfe-reforma-tributaria", model::testing::NFeReformaTributaria, true, "nfe_v4.00.xsd"},
    {"nfe-importacao-combustivel-veiculo", model::testing::NFeImportacaoCombustivelVeiculo, true,
     "nfe_v4.00.xsd"},
    {"nfe-com-acentos", model::testing::NFeComAcentos, false, "nfe_v4.00.xsd"},
};

/// xmllint's verdict on \p file by the official \p schema.
::testing::AssertionResult SchemaAceita(const std::string &schema, const std::string &file) {
  int status = 0;
  // xmllint reports schema errors on stderr; 2>&1 brings them into saida, so a failed assertion
  // shows which element was refused. Success is judged by the exit status alone.
  const std::string saida = CommandOutput("xmllint --noout --schema " +
                                              ShellQuote(kSchemas + "/" + schema) + " " +
                                              ShellQuote(file) + " 2>&1",
                                          &status);
  if (status == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << saida;
}

// Each invoice is filled, written, read into an empty TNFe and written again. Comparing text
// instead of fields covers whatever the writer puts out without listing it; a field that the
// writer leaves out is not checked here.
TEST(NFeReaderRoundTrip, EveryFixtureInvoiceIsWrittenAgainByteForByte) {
  for (const Fixture &f : kFixtures) {
    SCOPED_TRACE(f.nome);
    // fuso lives until the end of the iteration, so both writings and the reading between them
    // happen under the same setting.
    FusoFixo fuso;
    TNFe original;
    f.preencher(original);
    std::vector<std::string> alertas;
    const std::string xml = model::testing::EscreverParaAssinar(original, alertas, f.retirarAcentos);

    TNFe lida;
    Ler(xml, lida);
    EXPECT_EQ(Escrever(lida, f.retirarAcentos), xml);
  }
}

// The path is: write a template, let xmlsec1 fill in the signature, read, write again, verify. The
// signature covers the canonical form of infNFe, so one changed character in a value, or a dropped
// element, makes the verification fail even where the schema would still accept the file.
TEST(NFeReaderRoundTrip, ASignedInvoiceReadAndWrittenAgainStillVerifiesAndValidates) {
  TempFolder pasta;
  int status = 0;
  const std::string chave = pasta.File("chave.pem"), certificado = pasta.File("certificado.pem");
  // Makes a throwaway self-signed pair. -nodes leaves the key without a passphrase, so that
  // xmlsec1 does not stop to ask for one, and the same certificate later serves as the trusted
  // root.
  CommandOutput("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=VEKT TESTES' "
                "-keyout " + ShellQuote(chave) + " -out " + ShellQuote(certificado) + " 2>&1",
                &status);
  // Without the key pair no iteration could succeed, so the test ends here instead of failing once
  // per fixture.
  ASSERT_EQ(status, 0);
  for (const Fixture &f : kFixtures) {
    SCOPED_TRACE(f.nome);
    FusoFixo fuso;
    TNFe original;
    f.preencher(original);
    std::vector<std::string> alertas;
    WriteBytes(pasta.File("modelo.xml"),
               model::testing::EscreverParaAssinar(original, alertas, f.retirarAcentos));
    const std::string assinado = pasta.File("assinado.xml");
    // The certificate after the comma is what xmlsec1 places in the signature's X509 data.
    // --id-attr declares Id on infNFe to be an XML ID; without a DTD the reference from the
    // signature to that element could not be resolved.
    std::string saida = CommandOutput("xmlsec1 --sign --privkey-pem " +
                                          ShellQuote(chave + "," + certificado) +
                                          " --id-attr:Id infNFe --output " + ShellQuote(assinado) +
                                          " " + ShellQuote(pasta.File("modelo.xml")) + " 2>&1",
                                      &status);
    ASSERT_EQ(status, 0) << saida;

    TNFe lida;
    Ler(ReadBytes(assinado), lida);
    // Shows that the signature came through the reader itself, so that a later verification
    // failure can be told apart from a signature that was never read.
    EXPECT_FALSE(lida.Signature.SignatureValue.empty());
    const std::string reescrito = pasta.File("reescrito.xml");
    // The values read from the signed file must be written back here, not a fresh template to be
    // filled, because xmlsec1 does not sign again before verifying.
    WriteBytes(reescrito, Escrever(lida, f.retirarAcentos, TGeracaoAssinatura::gaSeAssinado));

    // The certificate is its own issuer, so it has to be passed as trusted for the chain to end.
    // Verification recomputes the digest of infNFe and checks the signature over SignedInfo.
    saida = CommandOutput("xmlsec1 --verify --trusted-pem " + ShellQuote(certificado) +
                              " --id-attr:Id infNFe " + ShellQuote(reescrito) + " 2>&1",
                          &status);
    EXPECT_EQ(status, 0) << saida;
    EXPECT_TRUE(SchemaAceita(f.schema, reescrito));
  }
}

/// What xmllint reads at \p xpath in \p file (local names: the files use
/// the default namespace), blanks around it trimmed.
std::string XPath(const std::string &file, const std::string &xpath) {
  // normalize-space turns the result into one string: that of the first match in document order,
  // or an empty one when nothing matches. An element missing from the file therefore compares
  // equal to an empty field. Runs of blanks inside a value also become one space.
  std::string valor = CommandOutput("xmllint --xpath " + ShellQuote("normalize-space(" + xpath + ")") +
                                    " " + ShellQuote(file) + " 2>/dev/null");
  // xmllint ends its answer with a line break that is not part of the value.
  if (!valor.empty() && valor.back() == '\n')
    valor.pop_back();
  return valor;
}

// Builds the path to a direct child of grupo: Campo("emit", "CNPJ") finds the CNPJ right below
// emit, but not one nested deeper or one below dest.
std::string Campo(const std::string &grupo, const std::string &nome) {
  return "//*[local-name()='" + grupo + "']/*[local-name()='" + nome + "']";
}

// Uses xmllint as an independent second reader: each sample is read by both and compared field by
// field, then written again and compared at the same paths.
TEST(NFeReaderSamples, DocumentsOfOtherIssuersReadWithTheValuesXmllintSees) {
  TempFolder pasta;
  int arquivos = 0;
  for (const fs::directory_entry &entry : fs::directory_iterator(kAmostras)) {
    if (entry.path().extension() != ".xml")
      continue;
    ++arquivos;
    const std::string file = entry.path().string();
    SCOPED_TRACE(file);
    TNFe nfe;
    Ler(ReadBytes(file), nfe);

    EXPECT_EQ(nfe.infNFe.Id, XPath(file, "//*[local-name()='infNFe']/@Id"));
    // The count passes through normalize-space as text, so it is turned back into a number here.
    EXPECT_EQ(nfe.det.Count(),
              std::stoi(XPath(file, "count(//*[local-name()='det'])")));
    EXPECT_EQ(nfe.total.ICMSTot.vNF, TextoParaCurrency(XPath(file, Campo("ICMSTot", "vNF"))));
    EXPECT_EQ(nfe.total.ICMSTot.vProd, TextoParaCurrency(XPath(file, Campo("ICMSTot", "vProd"))));
    // An issuer has either a CNPJ or a CPF. The absent one gives an empty string, so joining the
    // two yields the one present, to match the single field CNPJCPF.
    EXPECT_EQ(nfe.emit.CNPJCPF, XPath(file, Campo("emit", "CNPJ")) + XPath(file, Campo("emit", "CPF")));
    // std::stoi throws on empty text, so a sample has to carry ide/nNF to get past this line.
    EXPECT_EQ(nfe.ide.nNF, std::stoi(XPath(file, Campo("ide", "nNF"))));
    // A sample without a protocol yields an empty string from xmllint, and the field must then be
    // empty too. The same holds for the signature values of an unsigned sample.
    EXPECT_EQ(nfe.procNFe.nProt, XPath(file, Campo("infProt", "nProt")));
    EXPECT_EQ(nfe.procNFe.chNFe, XPath(file, Campo("infProt", "chNFe")));
    EXPECT_EQ(nfe.Signature.DigestValue, XPath(file, "//*[local-name()='DigestValue']"));
    EXPECT_EQ(nfe.Signature.SignatureValue, XPath(file, "//*[local-name()='SignatureValue']"));
    EXPECT_EQ(nfe.Signature.X509Certificate, XPath(file, "//*[local-name()='X509Certificate']"));
    for (int i = 0; i < nfe.det.Count(); ++i) {
      EXPECT_EQ(nfe.det.Items(i).prod.nItem, i + 1);
      // The parentheses make the index count over all det elements of the document instead of
      // within each parent. XPath counts from 1, hence i + 1.
      EXPECT_EQ(nfe.det.Items(i).prod.xProd,
                XPath(file, "(//*[local-name()='det'])[" + std::to_string(i + 1) +
                                "]/*[local-name()='prod']/*[local-name()='xProd']"));
    }
    // The key is left out: the writer makes it from the fields, and some of
    // these files carry made-up keys.
    std::vector<std::string> campos = {Campo("ide", "nNF"), Campo("ICMSTot", "vNF"),
                                       Campo("emit", "CNPJ"), "//*[local-name()='DigestValue']",
                                       "//*[local-name()='SignatureValue']",
                                       "//*[local-name()='X509Certificate']"};
    for (int i = 0; i < nfe.transp.vol.Count(); ++i) {
      const std::string qVol =
          "(//*[local-name()='vol'])[" + std::to_string(i + 1) + "]/*[local-name()='qVol']";
      // The comparison is of text, so a sample must write qVol as plain digits: 007 would read as
      // 7 and fail here.
      EXPECT_EQ(std::to_string(nfe.transp.vol.Items(i).qVol), XPath(file, qVol));
      campos.push_back(qVol);
    }

    // Written again, the same values at the same places.
    const std::string reescrito = pasta.File("reescrito.xml");
    // Accents are stripped in this writing, so a free-text field such as xProd could differ from
    // the sample. campos therefore works only with numbers and signature values.
    WriteBytes(reescrito, Escrever(nfe, true, TGeracaoAssinatura::gaSeAssinado));
    for (const std::string &campo : campos)
      EXPECT_EQ(XPath(reescrito, campo), XPath(file, campo)) << campo;
  }
  // An empty folder would pass the loop with nothing checked. The fixed count prevents that and
  // has to change whenever a sample is added or removed.
  EXPECT_EQ(arquivos, 10);
}

// Small documents for the reading rules.

const std::string kNs = "http://www.portalfiscal.inf.br/nfe";

// Wraps infNFe's children in the smallest frame the reader accepts. versao goes in as given, so a
// test can pass "3,10" with a comma; depois lands behind infNFe but still inside NFe, where a
// Signature belongs.
std::string Documento(const std::string &infNFe, const std::string &versao = "4.00",
                      const std::string &depois = "") {
  return "<NFe xmlns=\"" + kNs + "\"><infNFe Id=\"NFe35260511222333000181550010000010011202605104\" versao=\"" +
         versao + "\">" + infNFe + "</infNFe>" + depois + "</NFe>";
}

// The counterpart of Ler for reads that should fail: it returns the exception's text, and the
// tests take "(no exception)" to mean that nothing was thrown. nfe keeps whatever was filled in
// before the throw.
std::string LerMensagem(const std::string &xml, TNFe &nfe) {
  TNFeXmlReader reader(&nfe);
  reader.Arquivo = xml;
  return MessageOf<runtime::Exception>([&] { reader.LerXml(); });
}

TEST(NFeReaderFrame, BrokenFramesRaiseTheirTexts) {
  TNFeXmlReader semDestino(nullptr);
  // The document is complete, so the null target is the only thing left to complain about.
  semDestino.Arquivo = Documento("");
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { semDestino.LerXml(); }),
            "Destino não informado, informe a classe [TNFe] de destino.");
  TNFe nfe;
  EXPECT_EQ(LerMensagem("", nfe), "Arquivo xml da Nfe não carregado.");
  EXPECT_EQ(LerMensagem("<NFe><ide/></NFe>", nfe), "Arquivo xml incorreto.");
  // An NFe inside a SOAP body: its infNFe is no child of the root.
  EXPECT_EQ(LerMensagem("<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
                        "<soap:Body>" + Documento("") + "</soap:Body></soap:Envelope>",
                        nfe),
            "Arquivo xml incorreto.");
  EXPECT_EQ(LerMensagem("<NFe><infNFe versao=\"4.00\"/></NFe>", nfe),
            "Não encontrei o atributo: Id");
  EXPECT_EQ(LerMensagem("<NFe><infNFe Id=\"NFe1\"/></NFe>", nfe),
            "Não encontrei o atributo: versao");
  // Malformed XML only has to raise; the wording is not pinned down here.
  EXPECT_NE(LerMensagem("<NFe><infNFe", nfe), "(no exception)");
}

TEST(NFeReaderFrame, TheSignatureIsFoundByItsNamespaceWhateverItsPrefix) {
  const std::string dsig = "http://www.w3.org/2000/09/xmldsig#";
  // \p abertura opens the Signature element; \p p prefixes its children.
  const auto assinatura = [](const std::string &abertura, const std::string &p,
                             const std::string &fecho) {
    // SignatureValue and X509Certificate carry line breaks and blanks around their text, so the
    // expected "c2ln" and "Y2VydA==" also prove the trimming. DigestValue has none.
    return abertura + "<" + p + "SignedInfo><" + p + "Reference URI=\"#NFe1\"><" + p +
           "DigestValue>ZGln</" + p + "DigestValue></" + p + "Reference></" + p +
           "SignedInfo><" + p + "SignatureValue>\n  c2ln\n</" + p + "SignatureValue><" + p +
           "KeyInfo><" + p + "X509Data><" + p + "X509Certificate>\r\n Y2VydA==\r\n</" + p +
           "X509Certificate></" + p + "X509Data></" + p + "KeyInfo>" + fecho;
  };
  // lida tells whether the signature is expected to be read; when false, all four fields must stay
  // empty and the read must still succeed.
  struct Case {
    const char *nome;
    std::string signature;
    bool lida;
  };
  const Case cases[] = {
      {"ds: prefix", assinatura("<ds:Signature xmlns:ds=\"" + dsig + "\">", "ds:", "</ds:Signature>"),
       true},
      {"default namespace", assinatura("<Signature xmlns=\"" + dsig + "\">", "", "</Signature>"),
       true},
      {"another prefix", assinatura("<x:Signature xmlns:x=\"" + dsig + "\">", "x:", "</x:Signature>"),
       true},
      {"none", "", false},
      // An element of the invoice's own namespace is no signature.
      {"not XML-DSig", assinatura("<Signature>", "", "</Signature>"), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nome);
    TNFe nfe;
    Ler(Documento("<ide><cUF>35</cUF></ide>", "4.00", c.signature), nfe);
    // The invoice data must be read the same way whether or not a signature is found.
    EXPECT_EQ(nfe.ide.cUF, 35);
    EXPECT_EQ(nfe.Signature.URI, c.lida ? "#NFe1" : "");
    EXPECT_EQ(nfe.Signature.DigestValue, c.lida ? "ZGln" : "");
    EXPECT_EQ(nfe.Signature.SignatureValue, c.lida ? "c2ln" : "");
    EXPECT_EQ(nfe.Signature.X509Certificate, c.lida ? "Y2VydA==" : "");
  }
}

TEST(NFeReaderFrame, AnNfeProcWithoutNFeReadsOnlyTheProtocol) {
  TNFe nfe;
  Ler("<nfeProc xmlns=\"" + kNs + "\" versao=\"4.00\"><protNFe versao=\"4.00\"><infProt>"
      "<tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><chNFe>3526</chNFe>"
      "<dhRecbto>2026-05-10T14:31:02-03:00</dhRecbto><nProt>135260000000001</nProt>"
      "<digVal>abc=</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
      "</infProt></protNFe></nfeProc>",
      nfe);
  EXPECT_EQ(nfe.procNFe.tpAmb, TVektTipoAmbiente::taHomologacao);
  EXPECT_EQ(nfe.procNFe.nProt, "135260000000001");
  EXPECT_EQ(nfe.procNFe.cStat, 100);
  // The expected value is the clock time as written, 14:31:02, without the -03:00 offset shifting
  // it.
  EXPECT_EQ(nfe.procNFe.dhRecbto, runtime::EncodeDateTime(2026, 5, 10, 14, 31, 2, 0));
  // A missing NFe is no error inside nfeProc: LerXml returns true and the Id stays empty. The
  // country code in the next check is present even though there was no emit to read.
  EXPECT_EQ(nfe.infNFe.Id, "");
  EXPECT_EQ(nfe.emit.enderEmit.cPais, 1058);
}

// The layout version decides which date elements count. At 3.10, written with a comma here, dhEmi
// gives date and time and idDest is read; at 2.00, dEmi, dSaiEnt and hSaiEnt are separate
// elements.
TEST(NFeReaderFrame, VersionsAndDatesOfOlderLayouts) {
  TNFe comVirgula;
  Ler(Documento("<ide><dhEmi>2026-05-10T14:30:00-03:00</dhEmi><idDest>2</idDest></ide>", "3,10"),
      comVirgula);
  EXPECT_DOUBLE_EQ(comVirgula.infNFe.versao, 3.1);
  EXPECT_EQ(comVirgula.ide.dEmi, runtime::EncodeDateTime(2026, 5, 10, 14, 30, 0, 0));
  EXPECT_EQ(comVirgula.ide.idDest, TIdDest::idd2);

  TNFe antiga;
  Ler(Documento("<ide><dEmi>2010-03-04</dEmi><dSaiEnt>2010-03-05</dSaiEnt>"
                "<hSaiEnt>08:15:30</hSaiEnt><dhEmi>2026-01-01T00:00:00-03:00</dhEmi>"
                "<idDest>2</idDest></ide>",
                "2.00"),
      antiga);
  // The document also holds a dhEmi of 2026, after dEmi. The result of 2010 shows that layout 2.00
  // ignores it, just as idDest keeps its initial value below although the text says 2.
  EXPECT_EQ(antiga.ide.dEmi, runtime::EncodeDate(2010, 3, 4));
  EXPECT_EQ(antiga.ide.dSaiEnt, runtime::EncodeDate(2010, 3, 5));
  EXPECT_EQ(antiga.ide.hSaiEnt, runtime::EncodeTime(8, 15, 30, 0));
  EXPECT_EQ(antiga.ide.idDest, TIdDest{});
}

TEST(NFeReaderHeader, DefaultsOfMissingElements) {
  TNFe nfe;
  // Cleared beforehand, so that 1058 and BRASIL below can only come from the reader and not from
  // the initial state of TNFe.
  nfe.emit.enderEmit.cPais = 0;
  nfe.emit.enderEmit.xPais.clear();
  Ler(Documento("<ide><cUF>35</cUF></ide><emit><CNPJ>11222333000181</CNPJ><enderEmit>"
                "<xLgr>RUA</xLgr></enderEmit></emit>"
                "<retirada><CNPJ>11222333000181</CNPJ><xLgr>RUA</xLgr></retirada>"),
      nfe);
  // An absent cNF reads as -2, so it can be told apart from a written 0.
  EXPECT_EQ(nfe.ide.cNF, -2);
  EXPECT_EQ(nfe.emit.enderEmit.cPais, 1058);
  EXPECT_EQ(nfe.emit.enderEmit.xPais, "BRASIL");
  // The default country belongs to the issuer's address; a retirada without a country stays at 0
  // and empty.
  EXPECT_EQ(nfe.retirada.cPais, 0);
  EXPECT_EQ(nfe.retirada.xPais, "");
  // No dest: a consumer who is not a contributor.
  EXPECT_EQ(nfe.dest.indIEDest, TindIEDest::ied9);
}

// In 3.10 each pag element is one payment. In 4.00 a single pag holds one detPag per payment, plus
// vTroco for the whole group. Both must end up as entries of the same list.
TEST(NFeReaderHeader, PaymentsByLayout) {
  TNFe antiga;
  Ler(Documento("<pag><tPag>01</tPag><vPag>10.00</vPag></pag>"
                "<pag><tPag>03</tPag><vPag>5.50</vPag><card><tpIntegra>2</tpIntegra></card></pag>",
                "3.10"),
      antiga);
  ASSERT_EQ(antiga.pag.Count(), 2);
  EXPECT_EQ(antiga.pag.Items(1).tPag, TTPag::pag03);
  // Currency keeps four decimals as an integer, so 5.50 is 55000 raw.
  EXPECT_EQ(antiga.pag.Items(1).vPag, Currency::FromRaw(55000));
  // The card group has no tBand, and that absence is kept as the value 255.
  EXPECT_EQ(antiga.pag.Items(1).tBand, static_cast<TTBand>(255));

  TNFe atual;
  Ler(Documento("<pag><detPag><tPag>01</tPag><vPag>1</vPag></detPag>"
                "<detPag><indPag>1</indPag><tPag>ZZ</tPag><vPag>2</vPag></detPag>"
                "<detPag><tPag>17</tPag><vPag>3</vPag></detPag><vTroco>0.0001</vTroco></pag>"),
      atual);
  ASSERT_EQ(atual.pag.Count(), 3);
  EXPECT_EQ(atual.pag.Items(1).indPag, TIndicadorPagamento::ipag1);
  EXPECT_EQ(atual.pag.Items(1).tPag, TTPag{}); // unknown: the first means
  // 0.0001 is the smallest step of Currency, one raw unit, so no rounding may happen on the way.
  EXPECT_EQ(atual.pag.vTroco, Currency::FromRaw(1));

  TNFe invalida;
  // Unlike the unknown tPag above, which is quietly replaced, an unknown indPag stops the reading.
  EXPECT_EQ(LerMensagem(Documento("<pag><detPag><indPag>7</indPag></detPag></pag>"), invalida),
            "Valor string inválido para TIndicadorPagamento: 7");
  // The entry is added to the list before its codes are converted, so it remains after the
  // exception.
  EXPECT_EQ(invalida.pag.Count(), 1);
}

TEST(NFeReaderHeader, AmountsAreExactAndMalformedOnesRaise) {
  TNFe nfe;
  Ler(Documento("<total><ICMSTot><vProd>12345678901.2345</vProd><vNF>0.0001</vNF></ICMSTot>"
                "</total>"),
      nfe);
  // 12345678901.2345 times 10000 gives 123456789012345 raw, with every digit kept.
  EXPECT_EQ(nfe.total.ICMSTot.vProd, Currency::FromRaw(123456789012345));
  EXPECT_EQ(nfe.total.ICMSTot.vNF, Currency::FromRaw(1));

  TNFe ruim;
  // EConvertError is asked for by type here, where LerMensagem would accept the broader
  // runtime::Exception.
  EXPECT_NE(MessageOf<runtime::EConvertError>([&] {
              TNFeXmlReader reader(&ruim);
              reader.Arquivo = Documento("<ide><cUF>35</cUF></ide><total><ICMSTot>"
                                         "<vNF>1.2.3</vNF></ICMSTot></total>");
              reader.LerXml();
            }),
            "(no exception)");
  EXPECT_EQ(ruim.ide.cUF, 35); // what was read before stays
  // A number in an attribute is held to the same strictness as one in an element.
  EXPECT_NE(MessageOf<runtime::EConvertError>([&] {
              TNFe cana;
              TNFeXmlReader reader(&cana);
              reader.Arquivo = Documento("<cana><forDia dia=\"x\"><qtde>1</qtde></forDia></cana>");
              reader.LerXml();
            }),
            "(no exception)");
}

// Covers what other programs may add to a file: line breaks between elements, blanks around a
// number, an element the reader does not know, and a CDATA section, whose content must arrive
// without its markers and with the bar intact.
TEST(NFeReaderHeader, QrCodeInCdataAndUnknownElementsAndLayoutNoise) {
  TNFe nfe;
  Ler("<NFe xmlns=\"" + kNs + "\">\r\n  <infNFe Id=\"NFe1\" versao=\"4.00\">\r\n    "
      "<ide>\r\n      <cUF> 35 </cUF>\r\n      <novoElemento>x</novoElemento>\r\n    </ide>\r\n"
      "  </infNFe>\r\n  <infNFeSupl><qrCode><![CDATA[https://x/qrcode?p=1|2]]></qrCode>"
      "<urlChave>https://x/consulta</urlChave></infNFeSupl>\r\n</NFe>",
      nfe);
  EXPECT_EQ(nfe.ide.cUF, 35);
  EXPECT_EQ(nfe.infNFeSupl.qrCode, "https://x/qrcode?p=1|2");
  EXPECT_EQ(nfe.infNFeSupl.urlChave, "https://x/consulta");
}

// The default nItem of 7 matches no position used in these tests, so a reader that copied the
// attribute instead of counting would be caught.
std::string Item(const std::string &imposto, const std::string &prod = "",
                 const std::string &nItem = "7") {
  return "<det nItem=\"" + nItem + "\"><prod><cProd>1</cProd>" + prod + "</prod><imposto>" +
         imposto + "</imposto></det>";
}

// The CST digits alone do not settle the code; the enclosing group does too. 60 inside ICMS60 is
// cst60 but inside ICMSST it is cst60rep, and 10 or 90 inside ICMSPart gives the part forms.
TEST(NFeReaderItems, NumbersByPositionAndIcmsCstForms) {
  TNFe nfe;
  Ler(Documento(Item("<ICMS><ICMSPart><orig>0</orig><CST>90</CST><pBCOp>50.00</pBCOp>"
                     "<UFST>RJ</UFST></ICMSPart></ICMS>") +
                Item("<ICMS><ICMSST><orig>0</orig><CST>60</CST></ICMSST></ICMS>", "", "1") +
                Item("<ICMS><ICMS60><orig>0</orig><CST>60</CST></ICMS60></ICMS>") +
                Item("<ICMS><ICMSPart><orig>0</orig><CST>10</CST></ICMSPart></ICMS>") +
                Item("<ICMS><ICMSST><orig>0</orig><CST>41</CST></ICMSST></ICMS>")),
      nfe);
  ASSERT_EQ(nfe.det.Count(), 5);
  // The first item says 7 and becomes 1; the second says 1 and becomes 2.
  EXPECT_EQ(nfe.det.Items(0).prod.nItem, 1);
  EXPECT_EQ(nfe.det.Items(1).prod.nItem, 2);
  EXPECT_EQ(nfe.det.Items(0).imposto.ICMS.CST, TCSTIcms::cst90part);
  EXPECT_EQ(nfe.det.Items(0).imposto.ICMS.pBCOp, Currency(50));
  EXPECT_EQ(nfe.det.Items(0).imposto.ICMS.UFST, "RJ");
  EXPECT_EQ(nfe.det.Items(1).imposto.ICMS.CST, TCSTIcms::cst60rep);
  EXPECT_EQ(nfe.det.Items(2).imposto.ICMS.CST, TCSTIcms::cst60);
  EXPECT_EQ(nfe.det.Items(3).imposto.ICMS.CST, TCSTIcms::cst10part);
  EXPECT_EQ(nfe.det.Items(4).imposto.ICMS.CST, TCSTIcms::cst41rep);
}

// An IPI group without a CST still gets one, chosen by ide/tpNF: 0 gives 53 and 1 gives 03. A CST
// in IPITrib replaces that preset, as the second item shows with 50.
TEST(NFeReaderItems, IpiPresetAndMonophaseAndDeductionIndicator) {
  TNFe nfe;
  Ler(Documento("<ide><tpNF>0</tpNF></ide>" +
                Item("<ICMS><ICMS61><orig>0</orig><CST>61</CST><pRedAdRem>0</pRedAdRem>"
                     "<motRedAdRem>1</motRedAdRem></ICMS61></ICMS><IPI><cEnq>999</cEnq></IPI>") +
                Item("<ICMS><ICMS02><orig>0</orig><CST>02</CST><pRedAdRem>10.00</pRedAdRem>"
                     "<motRedAdRem>1</motRedAdRem><indDeduzDeson>0</indDeduzDeson></ICMS02></ICMS>"
                     "<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>10.00</vBC></IPITrib></IPI>")),
      nfe);
  const TImposto &primeiro = nfe.det.Items(0).imposto, &segundo = nfe.det.Items(1).imposto;
  EXPECT_EQ(IPICSTToStr(primeiro.IPI.CST), "53");
  EXPECT_EQ(IPICSTToStr(segundo.IPI.CST), "50");
  // Both items carry motRedAdRem 1. The first, in ICMS61 with pRedAdRem 0, keeps the initial
  // value; the second, in ICMS02 with 10.00, reads it.
  EXPECT_EQ(primeiro.ICMS.motRedAdRem, TMotRedAdRem{});
  EXPECT_EQ(MotRedAdRemToStr(segundo.ICMS.motRedAdRem), "1");
  // An absent indicator and a written 0 must stay distinct, or writing the invoice again could add
  // or drop the element.
  EXPECT_EQ(primeiro.ICMS.indDeduzDeson, TIndicadorOpcional::opcNenhum);
  EXPECT_EQ(segundo.ICMS.indDeduzDeson, TIndicadorOpcional::opc0);

  TNFe saida;
  Ler(Documento("<ide><tpNF>1</tpNF></ide>" + Item("<IPI><cEnq>999</cEnq></IPI>")), saida);
  EXPECT_EQ(IPICSTToStr(saida.det.Items(0).imposto.IPI.CST), "03");
}

TEST(NFeReaderItems, Layout310IgnoresTheNewerProductElements) {
  const std::string prod = "<indEscala>S</indEscala><CNPJFab>11222333000181</CNPJFab>"
                           "<cBenef>SP000001</cBenef><gCred><cCredPresumido>X1</cCredPresumido>"
                           "<pCredPresumido>1.5</pCredPresumido></gCred>";
  // The same product text is read twice and only the version differs, so any difference between a
  // and b comes from the layout alone.
  TNFe antiga, atual;
  Ler(Documento(Item("", prod), "3.10"), antiga);
  Ler(Documento(Item("", prod), "4.00"), atual);
  const TProd &a = antiga.det.Items(0).prod, &b = atual.det.Items(0).prod;
  EXPECT_EQ(a.indEscala, TEscalaRelevante::escNenhum);
  EXPECT_EQ(a.CNPJFab, "");
  EXPECT_EQ(a.cBenef, "");
  EXPECT_EQ(a.gCred.Count(), 0);
  EXPECT_EQ(b.indEscala, TEscalaRelevante::escS);
  EXPECT_EQ(b.CNPJFab, "11222333000181");
  EXPECT_EQ(b.cBenef, "SP000001");
  ASSERT_EQ(b.gCred.Count(), 1);
  EXPECT_DOUBLE_EQ(b.gCred.Items(0).pCredPresumido, 1.5);
}

// A 32-bit integer ends at 2147483647, far below the 15 digits of qVol and the 12 of qSelo tested
// here. The second case adds one to each, which makes 16 and 13 digits.
TEST(NFeReaderRoundTrip, CountsBeyond32BitsThatTheSchemaAllows) {
  struct Case {
    const char *nome;
    int64_t qVol, qSelo;
    bool alertas;
  };
  const Case cases[] = {
      {"schema maximum", 999999999999999, 999999999999, false},
      {"one above", 1000000000000000, 1000000000000, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nome);
    FusoFixo fuso;
    TNFe original;
    model::testing::NFeRegimeNormal(original);
    original.transp.vol.Items(0).qVol = c.qVol;
    TIPI &ipi = original.det.Items(0).imposto.IPI;
    // The amounts agree with each other, 10 percent of 100 being 10, so the only alerts expected
    // are those about the two counts.
    ipi.vBC = Currency(100);
    ipi.pIPI = Currency(10);
    ipi.vIPI = Currency(10);
    ipi.cSelo = "SELO";
    ipi.qSelo = c.qSelo;
    std::vector<std::string> alertas;
    const std::string xml = model::testing::EscreverParaAssinar(original, alertas);
    EXPECT_NE(xml.find("<qVol>" + std::to_string(c.qVol) + "</qVol>"), std::string::npos);
    EXPECT_NE(xml.find("<qSelo>" + std::to_string(c.qSelo) + "</qSelo>"), std::string::npos);
    // Past the schema's digits the writer says so, and still writes the number.
    EXPECT_EQ(alertas.size(), c.alertas ? 2u : 0u) << ::testing::PrintToString(alertas);
    // The oversized case is left out because the schema would rightly refuse its extra digits.
    if (!c.alertas) {
      TempFolder pasta;
      WriteBytes(pasta.File("nfe.xml"), xml);
      EXPECT_TRUE(SchemaAceita("nfe_v4.00.xsd", pasta.File("nfe.xml")));
    }

    TNFe lida;
    Ler(xml, lida);
    EXPECT_EQ(lida.transp.vol.Items(0).qVol, c.qVol);
    EXPECT_EQ(lida.det.Items(0).imposto.IPI.qSelo, c.qSelo);
    EXPECT_EQ(Escrever(lida), xml);
  }

  // Texts that are no number stay lenient: 0.
  TNFe nfe;
  // The first qVol has 20 digits, more than a 64-bit integer can hold. It reads as 0, the same as
  // a word, and is neither clamped nor raised as an error.
  Ler(Documento(Item("<IPI><qSelo>muitos</qSelo><cEnq>999</cEnq></IPI>") +
                "<transp><vol><qVol>99999999999999999999</qVol></vol>"
                "<vol><qVol>x</qVol></vol></transp>"),
      nfe);
  EXPECT_EQ(nfe.det.Items(0).imposto.IPI.qSelo, 0);
  EXPECT_EQ(nfe.transp.vol.Items(0).qVol, 0);
  EXPECT_EQ(nfe.transp.vol.Items(1).qVol, 0);
}

TEST(NFeReaderItems, ReformGroupsAndTheirStrictCodes) {
  TNFe nfe;
  Ler(Documento(Item("<IBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib>"
                     "<gAjusteCompet><competApur>2026-07</competApur><vIBS>1.25</vIBS>"
                     "<vCBS>2.50</vCBS></gAjusteCompet>"
                     "<gCredPresOper><vBCCredPres>100.00</vBCCredPres><cCredPres>01</cCredPres>"
                     "<gCBSCredPres><pCredPres>1.0000</pCredPres><vCredPres>1.00</vCredPres>"
                     "</gCBSCredPres></gCredPresOper></IBSCBS>")),
      nfe);
  const TIBSCBS &ibs = nfe.det.Items(0).imposto.IBSCBS;
  EXPECT_EQ(ibs.CST, TCSTIBSCBS::cib000);
  // competApur holds only year and month; it is stored as the first day of that month.
  EXPECT_EQ(ibs.gAjusteCompet.competApur, runtime::EncodeDate(2026, 7, 1));
  EXPECT_DOUBLE_EQ(ibs.gAjusteCompet.vCBS, 2.5);
  EXPECT_EQ(ibs.gCredPresOper.cCredPres, TcCredPres::ccp01);
  EXPECT_DOUBLE_EQ(ibs.gCredPresOper.gCBSCredPres.vCredPres, 1);

  TNFe invalida;
  // An unknown CST in this group raises an exception naming the type and the text, instead of
  // falling back to a first value as tPag does.
  EXPECT_EQ(LerMensagem(Documento(Item("<IBSCBS><CST>999</CST></IBSCBS>")), invalida),
            "Valor string inválido para TCSTIBSCBS: 999");
  // Month 13 must raise as well; a date out of range does not become an empty one.
  EXPECT_NE(LerMensagem(Documento(Item("<IBSCBS><CST>000</CST><gAjusteCompet>"
                                       "<competApur>2026-13</competApur></gAjusteCompet>"
                                       "</IBSCBS>")),
                        invalida),
            "(no exception)");
}
} // namespace VEKT_UNITY_ID
} // namespace
} // namespace vekt::fiscal::messages
