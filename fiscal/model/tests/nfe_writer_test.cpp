/*
 * Runs the complete invoice writer over a filled-in invoice and compares the XML, the alerts and
 * the fields that the run puts back into the model. Each test keeps a FusoFixo alive, fills a TNFe
 * with PreencherNFe, changes what its case needs, builds a TNFeXmlWriter on that invoice and calls
 * GerarXml before it reads any result. Writer options have to be set between construction and that
 * call. The writer works on the caller's invoice, so a run can change it: the key, the signature's
 * URI and some recipient fields are checked there afterwards. Invalid content mostly shows up as
 * an alert beside a document that is still written.
 */
#include <gtest/gtest.h>

#include "fiscal/model/nfe_writer.h"

#include "base/strings.h"
#include "base/time_zone.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/model/tests/nfe_writer_fixture.h"
#include "platform/runtime/text.h"

#include <string>
#include <vector>

namespace vekt::fiscal::model {
namespace {
using namespace testing;
using Names = std::vector<std::string>;

// Gives null when the node has no child of that name, which several tests use to prove that an
// element is absent. Callers that dereference the result at once rely on the element being there.
TVektXmlNode *Filho(const TVektXmlNode &node, const std::string &name) {
  return node.Children().FindByName(name);
}

TEST(TNFeXmlWriter, WritesTheFrameAndTakesKeyCodesBackIntoTheModel) {
  FusoFixo fuso;
  TNFe nfe;
  PreencherNFe(nfe);
  nfe.ide.cNF = 0; // the key builder draws one
  TNFeXmlWriter writer(nfe);
  // The false return goes together with a well-formed document and an empty alert list, as the
  // checks below show, so it must not be read as a failure. The other tests ignore the return
  // value and look at the document and the alerts.
  EXPECT_FALSE(writer.GerarXml());

  const std::string xml = Xml(writer);
  EXPECT_TRUE(BemFormado(xml)) << xml;
  // The streamed part is evaluated only when the check fails, that is, when the list has a first
  // alert to show.
  EXPECT_TRUE(Alertas(writer).empty()) << Alertas(writer)[0];

  // The key: drawn code accepted by the key rules, digit matching the key.
  ASSERT_EQ(writer.ChaveNFe.size(), 44u);
  EXPECT_TRUE(ChaveAcessoValida(writer.ChaveNFe));
  // The key starts with the state code 35, then year and month 2405, then the 14 digits of the
  // issuer's CNPJ, which makes twenty characters.
  EXPECT_EQ(writer.ChaveNFe.substr(0, 20), "35240511222333000181");
  EXPECT_EQ(nfe.infNFe.Id, "NFe" + writer.ChaveNFe);
  EXPECT_NE(nfe.ide.cNF, 0);
  EXPECT_TRUE(CodigoNumericoPermitido(nfe.ide.cNF, nfe.ide.nNF, 8));
  // The code takes positions 35 to 42, padded with zeros to eight digits, and the check digit is
  // the last character, position 43. The length check above must come first, since these reads
  // rely on 44 characters.
  EXPECT_EQ(writer.ChaveNFe.substr(35, 8), base::InteiroComZeros(nfe.ide.cNF, 8));
  EXPECT_EQ(nfe.ide.cDV, writer.ChaveNFe.back() - '0');

  const TVektXmlNode *root = writer.Document().Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Name(), "NFe");
  EXPECT_EQ(root->Namespaces()[0].Href(), NFeNamespace);
  EXPECT_EQ(NomesDosFilhos(*root), Names{"infNFe"});
  const TVektXmlNode &infNFe = root->Children()[0];
  EXPECT_EQ(infNFe.Attributes().Find("Id")->Content(), nfe.infNFe.Id);
  EXPECT_EQ(infNFe.Attributes().Find("versao")->Content(), "4.00");
  // The names are compared as a list, so the order counts as much as the presence. The same holds
  // for the lists of ide, emit, dest and det below.
  EXPECT_EQ(NomesDosFilhos(infNFe),
            (Names{"ide", "emit", "dest", "det", "total", "transp", "pag"}));

  const TVektXmlNode &ide = *Filho(infNFe, "ide");
  // This is the plain list for layout 4.00. The optional elements, such as the exit time, the
  // contingency data and the references, are absent because their fields were not set; other tests
  // fill them.
  EXPECT_EQ(NomesDosFilhos(ide),
            (Names{"cUF", "cNF", "natOp", "mod", "serie", "nNF", "dhEmi", "tpNF", "idDest",
                   "cMunFG", "tpImp", "tpEmis", "cDV", "tpAmb", "finNFe", "indFinal", "indPres",
                   "procEmi", "verProc"}));
  EXPECT_EQ(Filho(ide, "cNF")->Content(), base::InteiroComZeros(nfe.ide.cNF, 8));
  // The model holds a local time without an offset; the writer adds the offset, here -03:00.
  EXPECT_EQ(Filho(ide, "dhEmi")->Content(), "2024-05-10T14:30:00-03:00");
  EXPECT_EQ(Filho(ide, "cDV")->Content(), std::string(1, writer.ChaveNFe.back()));

  const TVektXmlNode &emit = *Filho(infNFe, "emit");
  EXPECT_EQ(NomesDosFilhos(emit), (Names{"CNPJ", "xNome", "enderEmit", "IE", "CRT"}));
  EXPECT_EQ(NomesDosFilhos(*Filho(emit, "enderEmit")),
            (Names{"xLgr", "nro", "xBairro", "cMun", "xMun", "UF", "CEP", "cPais", "xPais"}));
  EXPECT_EQ(Filho(*Filho(emit, "enderEmit"), "CEP")->Content(), "01001000");

  const TVektXmlNode &dest = *Filho(infNFe, "dest");
  // No IE element is expected for this recipient. The rules for writing one have a test of their
  // own further down.
  EXPECT_EQ(NomesDosFilhos(dest), (Names{"CPF", "xNome", "enderDest", "indIEDest"}));

  const TVektXmlNode &det = *Filho(infNFe, "det");
  EXPECT_EQ(det.Attributes().Find("nItem")->Content(), "1");
  EXPECT_EQ(NomesDosFilhos(det), (Names{"prod", "imposto", "infAdProd"}));
}

TEST(TNFeXmlWriter, RunsAgainFromScratch) {
  FusoFixo fuso;
  TNFe nfe;
  PreencherNFe(nfe);
  // The wrong code is there to raise exactly one alert. A list that was not cleared between runs
  // would then show two.
  nfe.ide.cMunFG = 1; // no municipality
  TNFeXmlWriter writer(nfe);
  writer.GerarXml();
  const std::string primeiro = Xml(writer);
  ASSERT_EQ(Alertas(writer),
            Names{"TAG:%TAGNIVEL% ID:B12/cMunFG(Código do Município FG) - Conteúdo inválido."});
  // The second run also starts from a model that the first one has changed, and it must still give
  // the same text, key included.
  writer.GerarXml();
  EXPECT_EQ(Xml(writer), primeiro);
  EXPECT_EQ(Alertas(writer).size(), 1u);
  EXPECT_TRUE(BemFormado(primeiro));
}

TEST(TNFeXmlWriter, WrapsTheDocumentInNfeProcWhenTheProtocolIsKnown) {
  FusoFixo fuso;
  TNFe nfe;
  PreencherNFe(nfe);
  // The protocol number is the only field added, and it is enough to change the root element from
  // NFe to nfeProc.
  nfe.procNFe.nProt = "135240000000001";
  TNFeXmlWriter writer(nfe);
  writer.GerarXml();
  const std::string xml = Xml(writer);
  EXPECT_TRUE(BemFormado(xml)) << xml;
  const TVektXmlNode *root = writer.Document().Root();
  EXPECT_EQ(root->Name(), "nfeProc");
  EXPECT_EQ(root->Attributes().Find("versao")->Content(), "4.00");
  EXPECT_EQ(root->Namespaces()[0].Href(), NFeNamespace);
  EXPECT_EQ(NomesDosFilhos(*root), (Names{"NFe", "protNFe"}));
  // The wrapper adds a level: infNFe is now the first child of the first child. Tests that take
  // the root's first child as infNFe depend on an invoice without a protocol.
  EXPECT_EQ(root->Children()[0].Children()[0].Name(), "infNFe");
}

TEST(TNFeXmlWriter, TakesTheOffsetsFromTheTimeZoneConfiguration) {
  FusoFixo fuso;
  // Not the issuer state's own offset: only the configuration can give it.
  base::ConfiguracaoFusoHorario().SetTimeZoneStr("-05:00");
  TNFe nfe;
  PreencherNFe(nfe);
  nfe.ide.dSaiEnt = runtime::EncodeDateTime(2024, 5, 11, 8, 0, 0, 0);
  nfe.ide.dhCont = runtime::EncodeDateTime(2024, 5, 10, 9, 15, 0, 0);
  nfe.ide.xJust = "FALHA NA COMUNICACAO COM A SEFAZ";
  TNFeXmlWriter writer(nfe);
  writer.GerarXml();
  const TVektXmlNode &ide = writer.Document().Root()->Children()[0].Children()[0];
  // The clock times stay as they were given and only the offset changes. 14:30 is written with
  // -05:00 here and with -03:00 in the other tests, so no conversion between zones takes place.
  EXPECT_EQ(Filho(ide, "dhEmi")->Content(), "2024-05-10T14:30:00-05:00");
  EXPECT_EQ(Filho(ide, "dhSaiEnt")->Content(), "2024-05-11T08:00:00-05:00");
  EXPECT_EQ(Filho(ide, "dhCont")->Content(), "2024-05-10T09:15:00-05:00");
  EXPECT_TRUE(BemFormado(Xml(writer)));
}

TEST(TNFeXmlWriter, WritesTheQrCodeAsTextOrCdata) {
  FusoFixo fuso;
  const std::string url =
      "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + std::string(44, '3') +
      "|2|1|1|ABCDEF";
  // This form contains ampersands, which plain XML text would have to escape. Inside CDATA they
  // can stand as they are, so the expected text repeats the string unchanged.
  const std::string antigo =
      "https://www.nfce.fazenda.sp.gov.br/qrcode?chNFe=" + std::string(44, '3') +
      "&nVersao=100&tpAmb=1&cDest=&vNF=1.00";
  struct Case {
    const char *name;
    std::string qrCode;
    std::string expected; // empty: no infNFeSupl
  };
  const Case cases[] = {
      {"new form as escaped text", url, "<qrCode>" + url + "</qrCode>"},
      {"old form as CDATA", antigo,
       "<qrCode><![CDATA[" + antigo +
           "]]></qrCode><urlChave>"
           "www.nfce.fazenda.sp.gov.br/consulta</urlChave>"},
      {"none", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNFe nfe;
    PreencherNFe(nfe);
    nfe.ide.mod = 65;
    nfe.infNFeSupl.qrCode = c.qrCode;
    // The consultation address is set in every case, including the one without a QR code. That
    // case expects no infNFeSupl at all, so the address alone does not bring the group out.
    nfe.infNFeSupl.urlChave = "www.nfce.fazenda.sp.gov.br/consulta";
    TNFeXmlWriter writer(nfe);
    writer.GerarXml();
    const std::string xml = Xml(writer);
    EXPECT_TRUE(BemFormado(xml)) << xml;
    if (c.expected.empty()) {
      EXPECT_EQ(xml.find("infNFeSupl"), std::string::npos);
      continue;
    }
    // The match begins at the end of infNFe, which fixes the place of the supplement right after
    // it. For the new form the expected text stops at the end of qrCode and leaves open what
    // follows.
    EXPECT_NE(xml.find("</infNFe><infNFeSupl>" + c.expected), std::string::npos) << xml;
    // The model keeps the text as it was given.
    EXPECT_EQ(nfe.infNFeSupl.qrCode, c.qrCode);
  }
}

TEST(TNFeXmlWriter, WritesTheSignatureByMode) {
  FusoFixo fuso;
  struct Case {
    TGeracaoAssinatura modo;
    bool assinado;
    bool escrita;
  };
  // The mode and the state of the invoice decide together. gaSempre writes in both states,
  // gaSeAssinado only when the signature is filled and gaSeNaoAssinado only when it is empty.
  // gaNunca is tried on a signed invoice, the state in which there would be something to write.
  const Case cases[] = {
      {TGeracaoAssinatura::gaSempre, false, true},
      {TGeracaoAssinatura::gaSempre, true, true},
      {TGeracaoAssinatura::gaNunca, true, false},
      {TGeracaoAssinatura::gaSeAssinado, true, true},
      {TGeracaoAssinatura::gaSeAssinado, false, false},
      {TGeracaoAssinatura::gaSeNaoAssinado, false, true},
      {TGeracaoAssinatura::gaSeNaoAssinado, true, false},
  };
  for (const Case &c : cases) {
    // The trace joins both inputs in one number: the tens give the mode and the last digit is 1
    // for a signed invoice.
    SCOPED_TRACE(static_cast<int>(c.modo) * 10 + c.assinado);
    TNFe nfe;
    PreencherNFe(nfe);
    if (c.assinado) {
      nfe.Signature.DigestValue = "ZGlnZXN0";
      nfe.Signature.SignatureValue = "c2lnbmF0dXJl";
      nfe.Signature.X509Certificate = "Y2VydA==";
    }
    TNFeXmlWriter writer(nfe);
    writer.Opcoes().ModoAssinatura = c.modo;
    writer.GerarXml();
    const TVektXmlNode *root = writer.Document().Root();
    const TVektXmlNode *signature = Filho(*root, "Signature");
    // Asserted because the checks after it dereference the element whenever the case expects one.
    ASSERT_EQ(signature != nullptr, c.escrita);
    if (!c.escrita) {
      // A run that writes no signature must also leave the model's URI empty.
      EXPECT_EQ(nfe.Signature.URI, "");
      continue;
    }
    EXPECT_EQ(NomesDosFilhos(*root), (Names{"infNFe", "Signature"}));
    // The URI is the invoice Id with a leading #, which points at the Id attribute of infNFe. The
    // run stores it in the model and writes the same text into the Reference element.
    EXPECT_EQ(nfe.Signature.URI, "#" + nfe.infNFe.Id);
    const TVektXmlNode *reference = Filho(*Filho(*signature, "SignedInfo"), "Reference");
    EXPECT_EQ(reference->Attributes().Find("URI")->Content(), nfe.Signature.URI);
    EXPECT_TRUE(BemFormado(Xml(writer)));
  }
}

TEST(TNFeXmlWriter, WritesDestOnlyWhenTheInvoiceNeedsIt) {
  FusoFixo fuso;
  struct Case {
    const char *name;
    int mod;
    std::string CNPJCPF;
    std::string idEstrangeiro;
    std::string UF;
    bool escrito;
  };
  // For model 65 a document, a foreign document or the state EX is each enough to bring out the
  // recipient, and without the three it is left out. Model 55 writes it even when the recipient
  // has no document.
  const Case cases[] = {
      {"NFC-e without recipient", 65, "", "", "SP", false},
      {"NFC-e with CPF", 65, "11144477735", "", "SP", true},
      {"NFC-e with foreign document", 65, "", "X123", "SP", true},
      {"NFC-e abroad", 65, "", "", "EX", true},
      {"NF-e without recipient document", 55, "", "", "SP", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNFe nfe;
    PreencherNFe(nfe);
    nfe.ide.mod = c.mod;
    nfe.dest.CNPJCPF = c.CNPJCPF;
    nfe.dest.idEstrangeiro = c.idEstrangeiro;
    nfe.dest.enderDest.UF = c.UF;
    TNFeXmlWriter writer(nfe);
    writer.GerarXml();
    const TVektXmlNode &infNFe = writer.Document().Root()->Children()[0];
    EXPECT_EQ(Filho(infNFe, "dest") != nullptr, c.escrito);
    EXPECT_TRUE(BemFormado(Xml(writer)));
  }
}

TEST(TNFeXmlWriter, NamesTheRecipientInHomologationAndKeepsTheName) {
  FusoFixo fuso;
  TNFe nfe;
  PreencherNFe(nfe);
  nfe.ide.tpAmb = TVektTipoAmbiente::taHomologacao;
  TNFeXmlWriter writer(nfe);
  writer.GerarXml();
  const char *texto = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
  // The fixed text replaces the name in the model as well, and it stays there after the run. A
  // caller that still needs the real name has to keep a copy before calling GerarXml.
  EXPECT_EQ(nfe.dest.xNome, texto);
  const TVektXmlNode &dest = *Filho(writer.Document().Root()->Children()[0], "dest");
  EXPECT_EQ(Filho(dest, "xNome")->Content(), texto);
  EXPECT_EQ(Filho(writer.Document().Root()->Children()[0].Children()[0], "tpAmb")->Content(), "2");
  EXPECT_TRUE(BemFormado(Xml(writer)));
}

TEST(TNFeXmlWriter, WritesAForeignRecipientWithTheForeignDocumentAndPlace) {
  FusoFixo fuso;
  TNFe nfe;
  PreencherNFe(nfe);
  // With the CPF removed and a foreign country set below, the recipient must be written as
  // foreign, although the model still has a Brazilian state in its address.
  nfe.dest.CNPJCPF = "";
  nfe.dest.enderDest.cPais = 1600;
  nfe.dest.enderDest.xPais = "CHINA";
  TNFeXmlWriter writer(nfe);
  writer.GerarXml();
  const TVektXmlNode &dest = *Filho(writer.Document().Root()->Children()[0], "dest");
  EXPECT_EQ(NomesDosFilhos(dest), (Names{"idEstrangeiro", "xNome", "enderDest", "indIEDest"}));
  // The element is expected even without a foreign document number, and is then empty. It takes
  // the place of the CPF at the head of dest.
  EXPECT_EQ(Filho(dest, "idEstrangeiro")->Content(), "");
  const TVektXmlNode &ender = *Filho(dest, "enderDest");
  // Code 9999999, EXTERIOR and EX are put in place of the municipality and state from the model,
  // while the country code passes through as given.
  EXPECT_EQ(Filho(ender, "cMun")->Content(), "9999999");
  EXPECT_EQ(Filho(ender, "xMun")->Content(), "EXTERIOR");
  EXPECT_EQ(Filho(ender, "UF")->Content(), "EX");
  EXPECT_EQ(Filho(ender, "cPais")->Content(), "1600");
  // The model keeps its own values.
  EXPECT_EQ(nfe.dest.enderDest.UF, "RJ");
  EXPECT_TRUE(BemFormado(Xml(writer)));
}

TEST(TNFeXmlWriter, AlertsOnceAboveTheItemLimitAndWritesEveryItem) {
  FusoFixo fuso;
  // The limit is 990 items: the first round meets it exactly and must raise nothing, the second
  // exceeds it by one.
  for (int itens : {990, 991}) {
    SCOPED_TRACE(itens);
    TNFe nfe;
    PreencherNFe(nfe);
    // PreencherNFe has already added an item, so the list is emptied first to make the count exact
    // and let the numbers run from 1.
    nfe.det.Clear();
    for (int i = 1; i <= itens; ++i)
      PreencherItem(nfe.det.New(), i);
    TNFeXmlWriter writer(nfe);
    writer.GerarXml();
    const TVektXmlNode &infNFe = writer.Document().Root()->Children()[0];
    // The item above the limit is still written. The limit leads to an alert and not to a shorter
    // document.
    EXPECT_EQ(infNFe.Children().FindAllByName("det").size(), static_cast<size_t>(itens));
    const Names esperado =
        itens > 990 ? Names{"TAG:%TAGNIVEL% ID:H02/nItem(Numero do item) - Número de ocorrências "
                            "maior que o máximo permitido - Máximo 990."}
                    : Names{};
    EXPECT_EQ(Alertas(writer), esperado);
    EXPECT_TRUE(BemFormado(Xml(writer)));
  }
}

TEST(TNFeXmlWriter, FollowsTheOlderLayouts) {
  FusoFixo fuso;
  struct Case {
    double versao;
    Names ide;
    Names dest;
  };
  // Layouts 3.1 and 3.0 share the same ide and differ in the recipient: the first writes the
  // indicator and the other writes IE. Layout 2.0 splits the exit into date and time, places NFref
  // before tpImp and has no idDest, indFinal or indPres.
  const Case cases[] = {
      {3.1,
       {"cUF",      "cNF",      "natOp",   "indPag",  "mod",     "serie",  "nNF",   "dhEmi",
        "dhSaiEnt", "tpNF",     "idDest",  "cMunFG",  "tpImp",   "tpEmis", "cDV",   "tpAmb",
        "finNFe",   "indFinal", "indPres", "procEmi", "verProc", "dhCont", "xJust", "NFref"},
       {"CPF", "xNome", "enderDest", "indIEDest"}},
      {3.0,
       {"cUF",      "cNF",      "natOp",   "indPag",  "mod",     "serie",  "nNF",   "dhEmi",
        "dhSaiEnt", "tpNF",     "idDest",  "cMunFG",  "tpImp",   "tpEmis", "cDV",   "tpAmb",
        "finNFe",   "indFinal", "indPres", "procEmi", "verProc", "dhCont", "xJust", "NFref"},
       {"CPF", "xNome", "enderDest", "IE"}},
      {2.0,
       {"cUF",     "cNF",     "natOp",   "indPag",  "mod",    "serie", "nNF",    "dEmi",
        "dSaiEnt", "hSaiEnt", "tpNF",    "cMunFG",  "NFref",  "tpImp", "tpEmis", "cDV",
        "tpAmb",   "finNFe",  "procEmi", "verProc", "dhCont", "xJust"},
       {"CPF", "xNome", "enderDest", "IE"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.versao);
    TNFe nfe;
    PreencherNFe(nfe);
    nfe.infNFe.versao = c.versao;
    nfe.ide.dSaiEnt = runtime::EncodeDateTime(2024, 5, 11, 8, 0, 0, 0);
    // A TDateTime counts in days, so 8.0 / 24 is a third of a day and comes out as 08:00:00. The
    // separate time element exists only in the 2.0 list.
    nfe.ide.hSaiEnt = runtime::TDateTime(8.0 / 24);
    nfe.ide.dhCont = runtime::EncodeDateTime(2024, 5, 10, 9, 15, 0, 0);
    nfe.ide.xJust = "FALHA NA COMUNICACAO COM A SEFAZ";
    // A single reference is enough to show where NFref stands in each layout.
    nfe.ide.NFref.New().refNFe = "35240511222333000181550010000010011123456780";
    nfe.dest.IE = "ISENTO";
    nfe.dest.indIEDest = TindIEDest::ied2;
    TNFeXmlWriter writer(nfe);
    writer.GerarXml();
    const TVektXmlNode &infNFe = writer.Document().Root()->Children()[0];
    const TVektXmlNode &ide = *Filho(infNFe, "ide");
    EXPECT_EQ(NomesDosFilhos(ide), c.ide);
    EXPECT_EQ(NomesDosFilhos(*Filho(infNFe, "dest")), c.dest);
    // Below version 3 the issue date has no time and the contingency time has no offset. From 3.0
    // on the times are written with -03:00.
    if (c.versao < 3) {
      EXPECT_EQ(Filho(ide, "dEmi")->Content(), "2024-05-10");
      EXPECT_EQ(Filho(ide, "hSaiEnt")->Content(), "08:00:00");
      EXPECT_EQ(Filho(ide, "dhCont")->Content(), "2024-05-10T09:15:00");
    } else {
      EXPECT_EQ(Filho(ide, "dhSaiEnt")->Content(), "2024-05-11T08:00:00-03:00");
      EXPECT_EQ(Filho(ide, "dhCont")->Content(), "2024-05-10T09:15:00-03:00");
    }
    // Below 3.10 the recipient's IE indicator is not written and is reset.
    EXPECT_EQ(nfe.dest.indIEDest, c.versao < 3.1 ? TindIEDest::ied1 : TindIEDest::ied2);
    EXPECT_TRUE(BemFormado(Xml(writer)));
  }
}

TEST(TNFeXmlWriter, WritesTheIdentificationElementsOfTheNewerNotes) {
  FusoFixo fuso;
  struct Case {
    const char *name;
    TFinNFe finalidade;
    std::string esperado; // from tpAmb to procEmi
  };
  // The purpose alone selects the note type: 5 brings out tpNFCredito, 6 brings out tpNFDebito and
  // 1 neither. Both types are set in the model for all three cases, so a type that slipped into
  // the wrong purpose would break the match.
  const Case cases[] = {
      {"credit note", TFinNFe::fin5,
       "<tpAmb>1</tpAmb><finNFe>5</finNFe><tpNFCredito>02</tpNFCredito><indFinal>0</indFinal>"
       "<indPres>1</indPres><indIntermed>1</indIntermed><procEmi>"},
      {"debit note", TFinNFe::fin6,
       "<tpAmb>1</tpAmb><finNFe>6</finNFe><tpNFDebito>01</tpNFDebito><indFinal>0</indFinal>"
       "<indPres>1</indPres><indIntermed>1</indIntermed><procEmi>"},
      {"normal invoice", TFinNFe::fin1,
       "<tpAmb>1</tpAmb><finNFe>1</finNFe><indFinal>0</indFinal><indPres>1</indPres>"
       "<indIntermed>1</indIntermed><procEmi>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNFe nfe;
    PreencherNFe(nfe);
    nfe.ide.finNFe = c.finalidade;
    nfe.ide.tpNFCredito = TtpNFCredito::cred02;
    nfe.ide.tpNFDebito = TtpNFDebito::deb01;
    nfe.ide.indIntermed = TIndIntermed::iint1;
    nfe.ide.dPrevEntrega = runtime::EncodeDate(2024, 5, 20);
    nfe.ide.cMunFGIBS = 3550301; // a wrong check digit
    nfe.det.Items(0).vItem = Currency(12.5);
    TNFeXmlWriter writer(nfe);
    // The value left here must not survive. GerarXml has to clear the flag at its start, and since
    // no item of this invoice writes an IBSCBS group, the flag is still false at the end.
    writer.IBSCBSGerado = true; // left from an earlier run
    writer.GerarXml();
    EXPECT_FALSE(writer.IBSCBSGerado);
    const std::string xml = Xml(writer);
    EXPECT_TRUE(BemFormado(xml)) << xml;
    // The match fixes the neighbours: the expected delivery date comes before tpNF, and the IBS
    // municipality directly after cMunFG. Its invalid code is written unchanged and reported in
    // the alert checked below.
    EXPECT_NE(xml.find("<dPrevEntrega>2024-05-20</dPrevEntrega><tpNF>1</tpNF><idDest>1</idDest>"
                       "<cMunFG>3550308</cMunFG><cMunFGIBS>3550301</cMunFGIBS><tpImp>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find(c.esperado), std::string::npos) << xml;
    // The item total closes det, after the additional information.
    EXPECT_NE(xml.find("<infAdProd>LOTE 7</infAdProd><vItem>12.50</vItem></det>"),
              std::string::npos)
        << xml;
    EXPECT_EQ(Alertas(writer),
              Names{"TAG:%TAGNIVEL% ID:B12/cMunFGIBS(Código do Município de consumo, fato gerador "
                    "do IBS / CBS) - Conteúdo inválido."});
  }
}

TEST(TNFeXmlWriter, WritesThePesticidePrescriptionsWithTheirLimit) {
  FusoFixo fuso;
  // The limit is 20 prescriptions, so the rounds stand at the limit and one above it.
  for (int receitas : {20, 21}) {
    SCOPED_TRACE(receitas);
    TNFe nfe;
    PreencherNFe(nfe);
    for (int i = 0; i < receitas; ++i) {
      TdefensivoCollectionItem &defensivo = nfe.agropecuario.defensivo.New();
      defensivo.nReceituario = "R" + std::to_string(i + 1);
      defensivo.CPFRespTec = "11144477735";
    }
    // The prescriptions take the place of a transit guide.
    nfe.agropecuario.guiaTransito.tpGuia = TtpGuia::guia1;
    TNFeXmlWriter writer(nfe);
    writer.GerarXml();
    const std::string xml = Xml(writer);
    EXPECT_TRUE(BemFormado(xml)) << xml;
    const TVektXmlNode &infNFe = writer.Document().Root()->Children()[0];
    const TVektXmlNode *agro = Filho(infNFe, "agropecuario");
    ASSERT_NE(agro, nullptr);
    // The addresses are compared, which proves that the group found by name is also the last child
    // of infNFe.
    EXPECT_EQ(&infNFe.Children()[infNFe.Children().Count() - 1], agro);
    EXPECT_EQ(agro->Children().FindAllByName("defensivo").size(), static_cast<size_t>(receitas));
    // The guide has a type set, which is enough to write it in the test for agriculture below.
    // Here the prescriptions win and the guide is dropped without an alert.
    EXPECT_EQ(Filho(*agro, "guiaTransito"), nullptr);
    EXPECT_NE(xml.find("<agropecuario><defensivo><nReceituario>R1</nReceituario>"
                       "<CPFRespTec>11144477735</CPFRespTec></defensivo><defensivo>"),
              std::string::npos)
        << xml;
    const Names esperado =
        receitas > 20 ? Names{"TAG:%TAGNIVEL% ID:ZF02/defensivo() - Número de ocorrências maior "
                              "que o máximo permitido - Máximo 20."}
                      : Names{};
    EXPECT_EQ(Alertas(writer), esperado);
  }
}

TEST(TNFeXmlWriter, WritesTheReferencedDocuments) {
  FusoFixo fuso;
  TNFe nfe;
  PreencherNFe(nfe);
  const std::string valida =
      MontarChaveAcesso(35, "11222333000181", 1, nfe.ide.dEmi, 77, 1, 12345678, 55);
  TNFrefCollectionItem &chave = nfe.ide.NFref.New();
  // The dot in the middle has to be removed before the key is checked and written: the expected
  // text holds the bare key and no alert names refNFe.
  chave.refNFe = valida.substr(0, 20) + "." + valida.substr(20);
  // The last digit is swapped for a different one, 9 becoming 0 and any other becoming 9, so the
  // check digit is wrong whatever key was built. The key is still written, with an alert.
  chave.refCTe = valida.substr(0, 43) + (valida.back() == '9' ? "0" : "9");
  TNFrefCollectionItem &nf = nfe.ide.NFref.New();
  nf.refNF.cUF = 35;
  // Month 13 does not exist. The value is written as given and reported as an invalid period.
  nf.refNF.AAMM = "2413";
  nf.refNF.CNPJ = "11222333000181";
  nf.refNF.mod = 2;
  nf.refNF.serie = 1;
  nf.refNF.nNF = 55;
  TNFrefCollectionItem &produtor = nfe.ide.NFref.New();
  // No state has the code 99, so this reference brings the third alert and is written all the
  // same.
  produtor.refNFP.cUF = 99;
  produtor.refNFP.AAMM = "2405";
  // The punctuation is removed, and the eleven digits that remain select the CPF element instead
  // of CNPJ.
  produtor.refNFP.CNPJCPF = "111.444.777-35";
  produtor.refNFP.IE = "ISENTO";
  produtor.refNFP.mod = "04";
  produtor.refNFP.serie = 0;
  produtor.refNFP.nNF = 9;
  TNFrefCollectionItem &ecf = nfe.ide.NFref.New();
  ecf.refECF.mod = TRefECFMod::ecf2D;
  // Both numbers are padded with zeros on writing: 1 becomes 001 and 1234 becomes 001234.
  ecf.refECF.nECF = "1";
  ecf.refECF.nCOO = "1234";
  nfe.ide.NFref.New(); // all tests fail: an empty NFref
  // Keys of an alphanumeric CNPJ keep their letters, whatever way they are typed.
  const std::string alfanumerica =
      MontarChaveAcesso(35, "12ABC34501DE35", 1, nfe.ide.dEmi, 78, 1, 12345678, 57);
  TNFrefCollectionItem &letras = nfe.ide.NFref.New();
  // One key is typed partly in small letters with a hyphen, the other carries a CTe prefix. Both
  // must come out as the same 44 characters in capitals, so cleaning may not simply keep the
  // digits, which would lose the letters of the CNPJ.
  letras.refNFeSig = runtime::LowerCase(alfanumerica.substr(0, 20)) + "-" + alfanumerica.substr(20);
  letras.refCTe = "CTe" + alfanumerica;

  TNFeXmlWriter writer(nfe);
  writer.GerarXml();
  const std::string xml = Xml(writer);
  EXPECT_TRUE(BemFormado(xml)) << xml;
  // The comparison stops after 43 characters of refCTe, short of the altered check digit.
  EXPECT_NE(xml.find("<NFref><refNFe>" + valida + "</refNFe><refCTe>" + chave.refCTe.substr(0, 43)),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("</refCTe></NFref><NFref><refNF><cUF>35</cUF><AAMM>2413</AAMM>"
                     "<CNPJ>11222333000181</CNPJ><mod>02</mod><serie>1</serie><nNF>55</nNF>"
                     "</refNF></NFref><NFref><refNFP><cUF>99</cUF><AAMM>2405</AAMM>"
                     "<CPF>11144477735</CPF><IE>ISENTO</IE><mod>04</mod><serie>0</serie>"
                     "<nNF>9</nNF></refNFP></NFref><NFref><refECF><mod>2D</mod>"
                     "<nECF>001</nECF><nCOO>001234</nCOO></refECF></NFref><NFref></NFref>"
                     "<NFref><refNFeSig>" +
                     alfanumerica + "</refNFeSig><refCTe>" + alfanumerica + "</refCTe></NFref>"),
            std::string::npos)
      << xml;
  // The alerts follow the order in which the references are written. The empty NFref and the two
  // alphanumeric keys add none.
  const Names esperado = {
      "TAG:%TAGNIVEL% ID:B20i/refCTe(Chave de acesso do CT-e referenciado) - Conteúdo inválido.",
      "TAG:%TAGNIVEL% ID:B16/AAMM(Ano e Mês) - Periodo inválido.",
      "TAG:%TAGNIVEL% ID:B20b/cUF(Código IBGE da UF) - Conteúdo inválido.",
  };
  EXPECT_EQ(Alertas(writer), esperado);
}

TEST(TNFeXmlWriter, WritesAvulsaPlacesAuthorisedPartiesAndAgriculture) {
  FusoFixo fuso;
  TNFe nfe;
  PreencherNFe(nfe);
  nfe.avulsa.CNPJ = "11222333000181";
  nfe.avulsa.xOrgao = "SEFAZ";
  nfe.avulsa.matr = "123";
  nfe.avulsa.xAgente = "AGENTE";
  nfe.avulsa.UF = "SP";
  nfe.avulsa.repEmi = "REPARTICAO";
  nfe.avulsa.vDAR = Currency(10);
  nfe.entrega.CNPJCPF = "11144477735";
  nfe.entrega.xLgr = "RUA B";
  nfe.entrega.nro = "7";
  nfe.entrega.xBairro = "BAIRRO";
  nfe.entrega.cMun = 3550308;
  nfe.entrega.xMun = "SAO PAULO";
  nfe.entrega.UF = "SP";
  // An address line of blanks counts as no address, so the list of names expected below has no
  // retirada.
  nfe.retirada.xLgr = "   ";
  // One more than the limit of 10. All eleven are expected in the XML, and a single alert reports
  // the excess.
  for (int i = 0; i < 11; ++i)
    nfe.autXML.New().CNPJCPF = "11144477735";
  nfe.agropecuario.guiaTransito.tpGuia = TtpGuia::guia1;
  nfe.agropecuario.guiaTransito.UFGuia = "SP";
  nfe.agropecuario.guiaTransito.nGuia = "123";

  TNFeXmlWriter writer(nfe);
  // The option pads short house numbers with zeros to three digits, so the 7 of the delivery
  // address is written as 007.
  writer.Opcoes().CompletarNumeroEndereco = true;
  writer.GerarXml();
  const std::string xml = Xml(writer);
  EXPECT_TRUE(BemFormado(xml)) << xml;
  const TVektXmlNode &infNFe = writer.Document().Root()->Children()[0];
  Names esperado = {"ide", "emit", "avulsa", "dest", "entrega"};
  // The repeated name is inserted eleven times, since the list must match infNFe child by child.
  esperado.insert(esperado.end(), 11, "autXML");
  esperado.insert(esperado.end(), {"det", "total", "transp", "pag", "agropecuario"});
  EXPECT_EQ(NomesDosFilhos(infNFe), esperado);
  // The issuer document of the key comes from avulsa.
  EXPECT_EQ(writer.ChaveNFe.substr(6, 14), "11222333000181");
  EXPECT_NE(xml.find("<vDAR>10.00</vDAR>"), std::string::npos);
  EXPECT_NE(xml.find("<entrega><CPF>11144477735</CPF><xLgr>RUA B</xLgr><nro>007</nro>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<nro>002</nro>"), std::string::npos);
  EXPECT_NE(xml.find("<agropecuario><guiaTransito><tpGuia>1</tpGuia><UFGuia>SP</UFGuia>"
                     "<nGuia>123</nGuia></guiaTransito></agropecuario>"),
            std::string::npos)
      << xml;
  EXPECT_EQ(Alertas(writer),
            Names{"TAG:%TAGNIVEL% ID:G50/autXML() - Número de ocorrências maior que o máximo "
                  "permitido - Máximo 10."});
}

TEST(TNFeXmlWriter, WritesTheRecipientRegistrationByIndicatorAndModel) {
  FusoFixo fuso;
  struct Case {
    const char *name;
    int mod;
    TindIEDest indicador;
    std::string IE;
    const char *escrito; // null: no IE element
  };
  // The table keeps no element and an empty element apart. When nothing usable is left of the
  // registration, as with a dash or with blanks, model 55 writes an empty IE and model 65 leaves
  // it out. An empty string gives no element even for model 55. Dots are removed from a number,
  // while ISENTO is written as a word under indicator 9 and dropped under indicator 2.
  const Case cases[] = {
      {"taxpayer", 55, TindIEDest::ied1, "110.042.490.114", "<IE>110042490114</IE>"},
      {"exempt", 55, TindIEDest::ied2, "ISENTO", nullptr},
      {"exempt text", 55, TindIEDest::ied9, "ISENTO", "<IE>ISENTO</IE>"},
      {"none", 55, TindIEDest::ied9, "", nullptr},
      {"NF-e without digits", 55, TindIEDest::ied9, "-", "<IE></IE>"},
      {"NFC-e without digits", 65, TindIEDest::ied9, "-", nullptr},
      {"NF-e blank", 55, TindIEDest::ied9, "   ", "<IE></IE>"},
      {"NFC-e blank", 65, TindIEDest::ied9, "   ", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNFe nfe;
    PreencherNFe(nfe);
    nfe.ide.mod = c.mod;
    nfe.dest.indIEDest = c.indicador;
    nfe.dest.IE = c.IE;
    TNFeXmlWriter writer(nfe);
    writer.GerarXml();
    const std::string xml = Xml(writer);
    // The recipient is cut out of the XML first, because the issuer has an IE element too and a
    // search over the whole text would find that one.
    const size_t inicio = xml.find("<dest>");
    const size_t fim = xml.find("</dest>");
    ASSERT_NE(fim, std::string::npos);
    const std::string dest = xml.substr(inicio, fim - inicio);
    // When an element is expected it must follow indIEDest directly; a null entry means that IE
    // may not occur anywhere in the recipient.
    if (c.escrito)
      EXPECT_NE(dest.find(std::string("</indIEDest>") + c.escrito), std::string::npos) << xml;
    else
      EXPECT_EQ(dest.find("<IE>"), std::string::npos) << xml;
    EXPECT_TRUE(BemFormado(xml));
  }
}

TEST(TNFeXmlWriter, ChecksRegistrationsOnlyWhenAsked) {
  FusoFixo fuso;
  for (bool validar : {false, true}) {
    SCOPED_TRACE(validar);
    TNFe nfe;
    PreencherNFe(nfe);
    // The last digit differs from 110042490114, the number used in the test above, so the check
    // digit no longer fits.
    nfe.emit.IE = "110042490115";
    nfe.dest.indIEDest = TindIEDest::ied1;
    nfe.dest.IE = "12345";
    nfe.dest.ISUF = "12345678";
    TNFeXmlWriter writer(nfe);
    writer.Opcoes().ValidarInscricoes = validar;
    writer.GerarXml();
    // The same three wrong values pass without a word while the option is off. With it on they are
    // reported in document order, the issuer first, then the recipient's IE and ISUF.
    const Names esperado =
        validar ? Names{"TAG:%TAGNIVEL% ID:C17/IE(Inscrição Estadual) - Conteúdo inválido.",
                        "TAG:%TAGNIVEL% ID:E17/IE(Inscrição Estadual) - Conteúdo inválido.",
                        "TAG:%TAGNIVEL% ID:E18/ISUF(Inscrição na SUFRAMA) - Conteúdo inválido."}
                : Names{};
    EXPECT_EQ(Alertas(writer), esperado);
    EXPECT_TRUE(BemFormado(Xml(writer)));
  }
}

TEST(TNFeXmlWriter, ABlankRecipientRegistrationIsWrittenEmptyAndCheckedAsInvalid) {
  FusoFixo fuso;
  TNFe nfe;
  PreencherNFe(nfe);
  nfe.dest.indIEDest = TindIEDest::ied1;
  // Blanks are not the same as an empty string here: they still lead to an IE element, written
  // empty, and with the check turned on that counts as invalid content. The blank case in the
  // table above runs without the check and under another indicator.
  nfe.dest.IE = "  ";
  TNFeXmlWriter writer(nfe);
  writer.Opcoes().ValidarInscricoes = true;
  writer.GerarXml();
  EXPECT_NE(Xml(writer).find("</indIEDest><IE></IE>"), std::string::npos) << Xml(writer);
  EXPECT_EQ(Alertas(writer),
            Names{"TAG:%TAGNIVEL% ID:E17/IE(Inscrição Estadual) - Conteúdo inválido."});
}
} // namespace
} // namespace vekt::fiscal::model
