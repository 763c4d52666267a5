// The tax-reform groups, written one at a time.

#include <gtest/gtest.h>

#include "fiscal/model/nfe_writer.h"

#include "fiscal/model/tests/nfe_writer_fixture.h"
#include "platform/runtime/datetime.h"

#include <functional>
#include <string>
#include <vector>

namespace vekt::fiscal::model {
namespace {
namespace VEKT_UNITY_ID {
using namespace testing;
using Lines = std::vector<std::string>;

/// Reaches the group writers of the invoice writer.
class Escritor : public TNFeXmlWriter {
public:
  using TNFeXmlWriter::GerarDFeReferenciado;
  using TNFeXmlWriter::GerarGCompraGov;
  using TNFeXmlWriter::GerarGPagAntecipado;
  using TNFeXmlWriter::GerarIBSCBS;
  using TNFeXmlWriter::GerarIBSCBSTot;
  using TNFeXmlWriter::TNFeXmlWriter;
};

// A writer that returns no node gives "(nada)", which no element's text can equal, so a test can
// tell a group that was left out from one written as an empty element.
std::string Texto(const TVektXmlNodePtr &node) {
  return node ? node->OuterXml() : "(nada)";
}

/// An item taxed by the full IBS and CBS groups.
TIBSCBS Tributado(TCSTIBSCBS cst) {
  // The amounts follow from a base of 100: a state rate of 0.1 percent gives 0.10 and a CBS rate
  // of 0.9 percent gives 0.90. The municipal rate is left unset and the municipal value is zero,
  // so vIBS equals the state value, 0.10 + 0.00. Callers change the returned item where a case
  // needs other values.
  TIBSCBS ibscbs;
  ibscbs.CST = cst;
  // The class stays the same whatever CST is asked for. The expected texts repeat 000001 beside
  // 515, 410 and 811, which holds the writer to copying the class as given.
  ibscbs.cClassTrib = "000001";
  ibscbs.gIBSCBS.vBC = 100;
  ibscbs.gIBSCBS.gIBSUF.pIBSUF = 0.1;
  ibscbs.gIBSCBS.gIBSUF.vIBSUF = 0.1;
  ibscbs.gIBSCBS.gIBSMun.vIBSMun = 0;
  ibscbs.gIBSCBS.vIBS = 0.1;
  ibscbs.gIBSCBS.gCBS.pCBS = 0.9;
  ibscbs.gIBSCBS.gCBS.vCBS = 0.9;
  return ibscbs;
}

// The computation group that Tributado's values must give, with amounts in two decimals and rates
// in four. It has to change together with Tributado. The municipal group is expected even though
// its rate and value are both zero.
const char kGIBSCBSSimples[] =
    "<gIBSCBS><vBC>100.00</vBC><gIBSUF><pIBSUF>0.1000</pIBSUF><vIBSUF>0.10</vIBSUF></gIBSUF>"
    "<gIBSMun><pIBSMun>0.0000</pIBSMun><vIBSMun>0.00</vIBSMun></gIBSMun><vIBS>0.10</vIBS>"
    "<gCBS><pCBS>0.9000</pCBS><vCBS>0.90</vCBS></gCBS></gIBSCBS>";

TEST(GerarIBSCBS, ChoosesTheComputationGroupByCSTAndModel) {
  struct Case {
    const char *name;
    TCSTIBSCBS cst;
    int modelo;
    std::string esperado;
  };
  const std::string abre = "<IBSCBS><CST>";
  // The pairs with the same CST and different models show where the model decides: 515 loses its
  // computation group and 800 its credit transfer when the model is 65, while 000 keeps its group
  // there.
  const Case cases[] = {
      {"CST 000", TCSTIBSCBS::cib000, 65,
       abre + "000</CST><cClassTrib>000001</cClassTrib>" + kGIBSCBSSimples + "</IBSCBS>"},
      {"CST 515 on the NF-e", TCSTIBSCBS::cib515, 55,
       abre + "515</CST><cClassTrib>000001</cClassTrib>" + kGIBSCBSSimples + "</IBSCBS>"},
      {"CST 515 on the NFC-e: no group", TCSTIBSCBS::cib515, 65,
       abre + "515</CST><cClassTrib>000001</cClassTrib></IBSCBS>"},
      {"CST 410: no group", TCSTIBSCBS::cib410, 55,
       abre + "410</CST><cClassTrib>000001</cClassTrib></IBSCBS>"},
      {"CST 620: the single-phase group", TCSTIBSCBS::cib620, 55,
       abre + "620</CST><cClassTrib>000001</cClassTrib><gIBSCBSMono><vTotIBSMonoItem>0.00"
              "</vTotIBSMonoItem><vTotCBSMonoItem>0.00</vTotCBSMonoItem></gIBSCBSMono></IBSCBS>"},
      {"CST 800 on the NF-e: credit transfer", TCSTIBSCBS::cib800, 55,
       abre + "800</CST><cClassTrib>000001</cClassTrib><gTransfCred><vIBS>0.00</vIBS><vCBS>"
              "0.00</vCBS></gTransfCred></IBSCBS>"},
      {"CST 800 on the NFC-e", TCSTIBSCBS::cib800, 65,
       abre + "800</CST><cClassTrib>000001</cClassTrib></IBSCBS>"},
      {"CST 811 on the NF-e: adjustment of the period", TCSTIBSCBS::cib811, 55,
       abre + "811</CST><cClassTrib>000001</cClassTrib><gAjusteCompet><competApur>2026-03"
              "</competApur><vIBS>0.00</vIBS><vCBS>0.00</vCBS></gAjusteCompet></IBSCBS>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNFe nfe;
    nfe.infNFe.versao = 4.0;
    nfe.ide.mod = c.modelo;
    TIBSCBS ibscbs = Tributado(c.cst);
    // The period is set in every case, yet only CST 811 is expected to write it. The element holds
    // year and month, so 15 March 2026 becomes 2026-03.
    ibscbs.gAjusteCompet.competApur = runtime::EncodeDate(2026, 3, 15);
    Escritor writer(nfe);
    EXPECT_EQ(Texto(writer.GerarIBSCBS(ibscbs)), c.esperado);
    // The flag says that an IBSCBS element was written, not that it holds a computation group. It
    // is expected to be true for CST 410 too, where only the CST and the class come out.
    EXPECT_TRUE(writer.IBSCBSGerado);
    EXPECT_TRUE(Alertas(writer).empty());
  }
}

TEST(GerarIBSCBS, WritesNothingWithoutCSTOrClassAndThenNoTotals) {
  // The first round drops the CST and keeps the class; the second keeps CST 000 and clears the
  // class. Either gap alone is enough to suppress the element.
  for (bool semCST : {true, false}) {
    SCOPED_TRACE(semCST ? "no CST" : "no class");
    TNFe nfe;
    nfe.infNFe.versao = 4.0;
    TIBSCBS ibscbs = Tributado(semCST ? TCSTIBSCBS::cibNenhum : TCSTIBSCBS::cib000);
    if (!semCST)
      ibscbs.cClassTrib.clear();
    // The totals get a base of 100 because that value alone is enough to bring out IBSCBSTot once
    // the flag is true. Their absence below therefore comes from the flag and not from empty
    // totals.
    nfe.total.IBSCBSTot.vBCIBSCBS = 100;
    Escritor writer(nfe);
    EXPECT_EQ(Texto(writer.GerarIBSCBS(ibscbs)), "(nada)");
    EXPECT_FALSE(writer.IBSCBSGerado);
    // This call must follow GerarIBSCBS on the same writer, since the totals depend on the flag
    // which that call leaves behind.
    EXPECT_EQ(Texto(writer.GerarIBSCBSTot(nfe.total.IBSCBSTot)), "(nada)");
  }
}

TEST(GerarIBSCBS, WritesTheOptionalSubGroupsOnlyWhenTheirValuesAreSet) {
  TNFe nfe;
  nfe.infNFe.versao = 4.0;
  nfe.ide.mod = 55;
  TIBSCBS ibscbs = Tributado(TCSTIBSCBS::cib000);
  ibscbs.indDoacao = TIndicadorOpcional::opc1;
  TgIBSCBS &g = ibscbs.gIBSCBS;
  // The two values are the percentage and the amount, written as pDif 50.0000 and vDif 0.05. Only
  // the state part gets a deferral, so the municipal and CBS parts must come out without gDif.
  g.gIBSUF.gDif = {50, 0.05};
  g.gIBSMun.gDevTrib.vDevTrib = 1;
  // A rate of 0.9 reduced by 10 percent is 0.81. The effective rate is set by hand here, together
  // with the reduction.
  g.gCBS.gRed = {10, 0.81};
  // With the regular CST and class set, the group is written whole: its six rates and values were
  // not set and still appear as zeros.
  g.gTribRegular.CSTReg = TCSTIBSCBS::cib000;
  g.gTribRegular.cClassTribReg = "000001";
  ibscbs.gEstornoCred.vCBSEstCred = 2;
  // Both presumed credits: the operation's only; the suspended value only.
  ibscbs.gCredPresOper.vBCCredPres = 100;
  ibscbs.gCredPresOper.cCredPres = TcCredPres::ccp01;
  // Only the first and the third value reach the XML, as pCredPres 1.0000 and vCredPresCondSus
  // 2.00. With a suspended value present, the middle one is left out.
  ibscbs.gCredPresOper.gIBSCredPres = {1, 1, 2};
  // Both kinds of presumed credit now have a type set, and the expected text holds only
  // gCredPresOper.
  ibscbs.gCredPresIBSZFM.tpCredPresIBSZFM = TTpCredPresIBSZFM::zfm1;
  Escritor writer(nfe);
  EXPECT_EQ(
      Texto(writer.GerarIBSCBS(ibscbs)),
      "<IBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib><indDoacao>1</indDoacao><gIBSCBS>"
      "<vBC>100.00</vBC><gIBSUF><pIBSUF>0.1000</pIBSUF><gDif><pDif>50.0000</pDif><vDif>0.05"
      "</vDif></gDif><vIBSUF>0.10</vIBSUF></gIBSUF><gIBSMun><pIBSMun>0.0000</pIBSMun><gDevTrib>"
      "<vDevTrib>1.00</vDevTrib></gDevTrib><vIBSMun>0.00</vIBSMun></gIBSMun><vIBS>0.10</vIBS>"
      "<gCBS><pCBS>0.9000</pCBS><gRed><pRedAliq>10.0000</pRedAliq><pAliqEfet>0.8100</pAliqEfet>"
      "</gRed><vCBS>0.90</vCBS></gCBS><gTribRegular><CSTReg>000</CSTReg><cClassTribReg>000001"
      "</cClassTribReg><pAliqEfetRegIBSUF>0.0000</pAliqEfetRegIBSUF><vTribRegIBSUF>0.00"
      "</vTribRegIBSUF><pAliqEfetRegIBSMun>0.0000</pAliqEfetRegIBSMun><vTribRegIBSMun>0.00"
      "</vTribRegIBSMun><pAliqEfetRegCBS>0.0000</pAliqEfetRegCBS><vTribRegCBS>0.00"
      "</vTribRegCBS></gTribRegular></gIBSCBS><gEstornoCred><vIBSEstCred>0.00</vIBSEstCred>"
      "<vCBSEstCred>2.00</vCBSEstCred></gEstornoCred><gCredPresOper><vBCCredPres>100.00"
      "</vBCCredPres><cCredPres>01</cCredPres><gIBSCredPres><pCredPres>1.0000</pCredPres>"
      "<vCredPresCondSus>2.00</vCredPresCondSus></gIBSCredPres></gCredPresOper></IBSCBS>");
  EXPECT_TRUE(Alertas(writer).empty());

  // Clearing the type is enough to drop gCredPresOper, although its base of 100 and its IBS credit
  // are still set. That makes room for the other presumed credit, which also gets its period and
  // value here.
  ibscbs.gCredPresOper.cCredPres = TcCredPres::ccpNenhum;
  ibscbs.gCredPresIBSZFM.competApur = runtime::EncodeDate(2026, 3, 15);
  ibscbs.gCredPresIBSZFM.vCredPresIBSZFM = 3;
  const std::string xml = Texto(writer.GerarIBSCBS(ibscbs));
  // The searched text runs from the end of gEstornoCred to the end of IBSCBS, so it also proves
  // that no other group stands before or after gCredPresIBSZFM.
  EXPECT_NE(xml.find("</gEstornoCred><gCredPresIBSZFM><competApur>2026-03</competApur>"
                     "<tpCredPresIBSZFM>1</tpCredPresIBSZFM><vCredPresIBSZFM>3.00"
                     "</vCredPresIBSZFM></gCredPresIBSZFM></IBSCBS>"),
            std::string::npos)
      << xml;
}

TEST(GerarIBSCBS, WritesTheSinglePhaseSubGroupsByRatesAndValuesNotQuantities) {
  TNFe nfe;
  nfe.infNFe.versao = 4.0;
  TIBSCBS ibscbs;
  ibscbs.CST = TCSTIBSCBS::cib620;
  ibscbs.cClassTrib = "620001";
  TgIBSCBSMono &m = ibscbs.gIBSCBSMono;
  // A quantity of 10 at 1.5 per unit gives the IBS value of 15. The CBS rate and value are zero
  // and are still written, because the group is there for its IBS part.
  m.gMonoPadrao = {10, 1.5, 0, 15, 0};
  m.gMonoReten.qBCMonoReten = 5; // a quantity alone: no group
  // One nonzero value, the CBS amount, is enough to open the group, and the other elements follow
  // as zeros.
  m.gMonoRet = {0, 0, 0, 0, 1};
  // A percentage without an amount opens gMonoDif as well.
  m.gMonoDif.pDifCBS = 10;
  // The item total is set by hand to agree with the 15 above. The CBS total keeps its zero and is
  // written beside it.
  m.vTotIBSMonoItem = 15;
  Escritor writer(nfe);
  EXPECT_EQ(Texto(writer.GerarIBSCBS(ibscbs)),
            "<IBSCBS><CST>620</CST><cClassTrib>620001</cClassTrib><gIBSCBSMono><gMonoPadrao>"
            "<qBCMono>10.0000</qBCMono><adRemIBS>1.5000</adRemIBS><adRemCBS>0.0000</adRemCBS>"
            "<vIBSMono>15.00</vIBSMono><vCBSMono>0.00</vCBSMono></gMonoPadrao><gMonoRet>"
            "<adRemIBSRet>0.0000</adRemIBSRet><vIBSMonoRet>0.00</vIBSMonoRet><adRemCBSRet>"
            "0.0000</adRemCBSRet><vCBSMonoRet>1.00</vCBSMonoRet></gMonoRet><gMonoDif><pDifIBS>"
            "0.0000</pDifIBS><vIBSMonoDif>0.00</vIBSMonoDif><pDifCBS>10.0000</pDifCBS>"
            "<vCBSMonoDif>0.00</vCBSMonoDif></gMonoDif><vTotIBSMonoItem>15.00</vTotIBSMonoItem>"
            "<vTotCBSMonoItem>0.00</vTotCBSMonoItem></gIBSCBSMono></IBSCBS>");
}

TEST(GerarIBSCBS, AGovernmentPurchaseWritesItsGroupsAlsoWithZeroRates) {
  TNFe nfe;
  nfe.infNFe.versao = 4.0;
  nfe.ide.mod = 55;
  nfe.ide.gCompraGov = {TtpEnteGov::eg1, 20, TtpOperGov::og1};
  Escritor writer(nfe);
  EXPECT_EQ(Texto(writer.GerarGCompraGov()),
            "<gCompraGov><tpEnteGov>1</tpEnteGov><pRedutor>20.0000</pRedutor><tpOperGov>1"
            "</tpOperGov></gCompraGov>");
  // The item itself has no reduction and no purchase values. The groups checked below come from
  // the purchase data in the invoice's ide, which the writer looks up while it writes the item.
  const std::string xml = Texto(writer.GerarIBSCBS(Tributado(TCSTIBSCBS::cib000)));
  const std::string gRed = "<gRed><pRedAliq>0.0000</pRedAliq><pAliqEfet>0.0000</pAliqEfet></gRed>";
  EXPECT_NE(xml.find("<pIBSUF>0.1000</pIBSUF>" + gRed + "<vIBSUF>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<pIBSMun>0.0000</pIBSMun>" + gRed + "<vIBSMun>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<pCBS>0.9000</pCBS>" + gRed + "<vCBS>"), std::string::npos) << xml;
  // Only the start of gTribCompraGov is compared, which fixes its place right after gCBS and its
  // first zero rate.
  EXPECT_NE(xml.find("</gCBS><gTribCompraGov><pAliqIBSUF>0.0000</pAliqIBSUF>"), std::string::npos)
      << xml;

  // Either kind alone is no government purchase.
  nfe.ide.gCompraGov.tpOperGov = TtpOperGov::ogNenhum;
  // The writer was built before tpOperGov was cleared and still sees the change, so it reads the
  // caller's invoice and not a copy. The item then returns to its plain form, without gRed or
  // gTribCompraGov.
  EXPECT_EQ(Texto(writer.GerarGCompraGov()), "(nada)");
  EXPECT_EQ(Texto(writer.GerarIBSCBS(Tributado(TCSTIBSCBS::cib000))),
            std::string("<IBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib>") + kGIBSCBSSimples +
                "</IBSCBS>");
}

TEST(GerarIBSCBS, NamesEachElementWithItsIdAndDescription) {
  // A value too long for its element brings out the element's ID and
  // description in the alert line.
  struct Case {
    const char *name;
    // A std::function is needed because some of the lambdas capture enorme by reference, which a
    // plain function pointer cannot hold.
    std::function<void(TIBSCBS &)> preencher;
    std::string alerta; // the line up to the message
  };
  const double enorme = 1e14;
  const Case cases[] = {
      {"CST", [](TIBSCBS &) {}, ""},
      {"rate ad rem of CBS",
       [&](TIBSCBS &i) {
         // The single-phase group is written only under a CST such as 620, so the CST that
         // Tributado gave is replaced first. Without that the oversized rate would never reach the
         // writer's length check.
         i.CST = TCSTIBSCBS::cib620;
         i.gIBSCBSMono.gMonoPadrao.adRemCBS = enorme;
       },
       "ID:UB87/adRemCBS(Alíqutoa ad rem da CBS)"},
      {"withheld CBS value",
       [&](TIBSCBS &i) {
         i.CST = TCSTIBSCBS::cib620;
         i.gIBSCBSMono.gMonoReten.vCBSMonoReten = enorme * 10;
       },
       "ID:UB93/vCBSMonoReten(Valor do IBS monofásico sujeito a retenção)"},
      {"regular CST class",
       [&](TIBSCBS &i) {
         i.gIBSCBS.gTribRegular.CSTReg = TCSTIBSCBS::cib000;
         // Seven characters, one more than the six of the class used elsewhere in these tests. The
         // regular CST must be set as well, to bring the group out.
         i.gIBSCBS.gTribRegular.cClassTribReg = "1234567";
       },
       "ID:#57/cClassTribReg(Código de Classificação Tributária do IBS e CBS)"},
      {"regular CBS value",
       [&](TIBSCBS &i) {
         i.gIBSCBS.gTribRegular.CSTReg = TCSTIBSCBS::cib000;
         i.gIBSCBS.gTribRegular.cClassTribReg = "000001";
         i.gIBSCBS.gTribRegular.vTribRegCBS = enorme * 10;
       },
       "ID:#63/vTribRegCBS(Valor do Tributo)"},
      {"presumed credit base, with its final blank",
       [&](TIBSCBS &i) {
         i.gCredPresOper.cCredPres = TcCredPres::ccp01;
         i.gCredPresOper.vBCCredPres = enorme * 10;
       },
       "ID:#1/vBCCredPres(Valor da Base de Cálculo do Crédito Presumido da Operação)"},
      {"IBS reversal: seven characters at most",
       [](TIBSCBS &i) { i.gEstornoCred.vIBSEstCred = 100000; },
       "ID:#1/vIBSEstCred(Valor do IBS a ser estornado)"},
      {"single-phase total",
       [&](TIBSCBS &i) {
         i.CST = TCSTIBSCBS::cib620;
         i.gIBSCBSMono.vTotIBSMonoItem = enorme * 10;
       },
       "ID:UB104/vTotIBSMonoItem(Total de IBS Monofásico.)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNFe nfe;
    nfe.infNFe.versao = 4.0;
    nfe.ide.mod = 55;
    // Each case starts from an item that raises no alert, so the single alert expected later can
    // only come from what preencher changed.
    TIBSCBS ibscbs = Tributado(TCSTIBSCBS::cib000);
    c.preencher(ibscbs);
    Escritor writer(nfe);
    writer.GerarIBSCBS(ibscbs);
    const Lines alertas = Alertas(writer);
    if (c.alerta.empty()) {
      EXPECT_TRUE(alertas.empty());
      continue;
    }
    // The count is asserted because the next check reads the first alert.
    ASSERT_EQ(alertas.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The rest of the alert line is left open.
    EXPECT_EQ(alertas[0].rfind("TAG:%TAGNIVEL% " + c.alerta +
                                   " - Tamanho maior que o máximo "
                                   "permitido",
                               0),
              0u)
        << alertas[0];
  }
}

TEST(GerarIBSCBS, ChecksTheCBSReversalAgainstFifteenCharacters) {
  TNFe nfe;
  nfe.infNFe.versao = 4.0;
  TIBSCBS ibscbs = Tributado(TCSTIBSCBS::cib000);
  // With two decimals this is 100000.00, nine characters. That is over the seven allowed for the
  // IBS reversal in the test above and within the fifteen allowed here.
  ibscbs.gEstornoCred.vCBSEstCred = 100000;
  Escritor writer(nfe);
  writer.GerarIBSCBS(ibscbs);
  EXPECT_TRUE(Alertas(writer).empty());
}

TEST(GerarGPagAntecipado, WritesEveryKeyAndNamesTheLimitFirst) {
  // The counts stand for no key, exactly the limit of 99, and one above it.
  for (int chaves : {0, 99, 100}) {
    SCOPED_TRACE(chaves);
    TNFe nfe;
    nfe.infNFe.versao = 4.0;
    for (int i = 0; i < chaves; ++i)
      nfe.ide.gPagAntecipado.New().refNFe = "35240511222333000181550010000010011123456787";
    if (chaves > 0) // a short last key, whose alert shows where the limit's comes
      nfe.ide.gPagAntecipado.Items(chaves - 1).refNFe = "3524";
    Escritor writer(nfe);
    TVektXmlNodePtr node = writer.GerarGPagAntecipado();
    // The hundredth key is written in spite of the alert: the limit is reported and nothing is cut
    // off. A null node counts as no children, which covers the round without keys.
    EXPECT_EQ(node ? node->Children().Count() : 0, chaves);
    const std::string dsc = "TAG:%TAGNIVEL% ID:BB02/refNFe(Chave de acesso das NF-e referenciadas)";
    const std::string curta = dsc + " - Tamanho menor que o mínimo permitido [3524].";
    // The comparison includes the order. With 100 keys the alert about the limit comes before the
    // one about the short last key, so the count is checked ahead of the keys themselves.
    const Lines esperado =
        chaves == 0    ? Lines{}
        : chaves < 100 ? Lines{curta}
                       : Lines{dsc + " - Número de ocorrências maior que o máximo permitido - "
                                     "Máximo 99.",
                               curta};
    EXPECT_EQ(Alertas(writer), esperado);
  }
}

TEST(GerarDFeReferenciado, WritesTheKeyCheckedAndTheItemWhenGiven) {
  struct Case {
    const char *name;
    const char *chave;
    int item;
    std::string esperado;
    Lines alertas;
  };
  const std::string chave = "35240511222333000181550010000010011123456787";
  // A blank key suppresses the whole element even though an item number is given. A key with a
  // wrong check digit is written as it stands and only raises an alert, and item 0 leaves nItem
  // out.
  const Case cases[] = {
      {"blank key", "  ", 3, "(nada)", {}},
      {"valid key and item",
       chave.c_str(),
       3,
       "<DFeReferenciado><chaveAcesso>" + chave +
           "</chaveAcesso><nItem>3</nItem></DFeReferenciado>",
       {}},
      {"wrong check digit, no item",
       "35240511222333000181550010000010011123456780",
       0,
       "<DFeReferenciado><chaveAcesso>35240511222333000181550010000010011123456780</chaveAcesso>"
       "</DFeReferenciado>",
       {"TAG:%TAGNIVEL% ID:VB02/chaveAcesso(Chave de acesso do DF-e referenciado) - Conteúdo "
        "inválido."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNFe nfe;
    Escritor writer(nfe);
    EXPECT_EQ(Texto(writer.GerarDFeReferenciado({c.chave, c.item})), c.esperado);
    EXPECT_EQ(Alertas(writer), c.alertas);
  }
}

TEST(GerarIBSCBSTot, WritesEachTotalsGroupOnlyWhenItsOwnValuesAreSet) {
  struct Case {
    const char *name;
    void (*preencher)(TIBSCBSTot &);
    std::string esperado;
  };
  const Case cases[] = {
      {"base only", [](TIBSCBSTot &) {}, "<IBSCBSTot><vBCIBSCBS>100.00</vBCIBSCBS></IBSCBSTot>"},
      {"state value and credits alone make no gIBS",
       [](TIBSCBSTot &t) {
         // Neither of these two values opens gIBS, so they are left out of the XML without an
         // alert.
         t.gIBS.gIBSUF.vIBSUF = 1;
         t.gIBS.vCredPres = 1;
       },
       "<IBSCBSTot><vBCIBSCBS>100.00</vBCIBSCBS></IBSCBSTot>"},
      {"every group",
       [](TIBSCBSTot &t) {
         // One nonzero value in each group is enough to write that group in full. The municipal
         // deferral also brings out the state part of gIBS, filled with zeros.
         t.gIBS.gIBSMun.vDif = 1;
         t.gCBS.vCBS = 2;
         t.gMono.vCBSMonoRet = 3;
         t.gEstornoCred.vIBSEstCred = 4;
       },
       "<IBSCBSTot><vBCIBSCBS>100.00</vBCIBSCBS><gIBS><gIBSUF><vDif>0.00</vDif><vDevTrib>0.00"
       "</vDevTrib><vIBSUF>0.00</vIBSUF></gIBSUF><gIBSMun><vDif>1.00</vDif><vDevTrib>0.00"
       "</vDevTrib><vIBSMun>0.00</vIBSMun></gIBSMun><vIBS>0.00</vIBS><vCredPres>0.00</vCredPres>"
       "<vCredPresCondSus>0.00</vCredPresCondSus></gIBS><gCBS><vDif>0.00</vDif><vDevTrib>0.00"
       "</vDevTrib><vCBS>2.00</vCBS><vCredPres>0.00</vCredPres><vCredPresCondSus>0.00"
       "</vCredPresCondSus></gCBS><gMono><vIBSMono>0.00</vIBSMono><vCBSMono>0.00</vCBSMono>"
       "<vIBSMonoReten>0.00</vIBSMonoReten><vCBSMonoReten>0.00</vCBSMonoReten><vIBSMonoRet>0.00"
       "</vIBSMonoRet><vCBSMonoRet>3.00</vCBSMonoRet></gMono><gEstornoCred><vIBSEstCred>4.00"
       "</vIBSEstCred><vCBSEstCred>0.00</vCBSEstCred></gEstornoCred></IBSCBSTot>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNFe nfe;
    nfe.infNFe.versao = 4.0;
    TIBSCBSTot total;
    total.vBCIBSCBS = 100;
    c.preencher(total);
    Escritor writer(nfe);
    // No item is written in this test, so the flag is set by hand. While it is false,
    // GerarIBSCBSTot returns no node whatever the totals hold.
    writer.IBSCBSGerado = true;
    EXPECT_EQ(Texto(writer.GerarIBSCBSTot(total)), c.esperado);
  }
}

TEST(GerarIBSCBSTot, FollowsTheItemsOfEachWriting) {
  // A writer used again forgets that an earlier invoice had reform groups.
  TNFe nfe;
  PreencherNFe(nfe);
  nfe.total.IBSCBSTot.vBCIBSCBS = 100;
  // One writer serves both rounds, and the round with the reform item comes first. In the reverse
  // order the test would pass even if the flag were never reset.
  TNFeXmlWriter writer(nfe);
  for (bool comItemReforma : {true, false}) {
    SCOPED_TRACE(comItemReforma ? "an item with IBSCBS" : "no item with IBSCBS");
    // The base in the totals stays at 100 in both rounds, so only the item's group can decide
    // whether IBSCBSTot is written.
    nfe.det.Items(0).imposto.IBSCBS =
        Tributado(comItemReforma ? TCSTIBSCBS::cib000 : TCSTIBSCBS::cibNenhum);
    writer.GerarXml();
    const TVektXmlNode &infNFe = writer.Document().Root()->Children()[0];
    const TVektXmlNode *total = nullptr;
    for (const TVektXmlNode &filho : infNFe.Children())
      if (filho.Name() == "total")
        total = &filho;
    // The test must stop here if the element is missing, because the pointer is dereferenced next.
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(NomesDosFilhos(*total),
              comItemReforma ? (Lines{"ICMSTot", "IBSCBSTot"}) : (Lines{"ICMSTot"}));
  }
}
} // namespace VEKT_UNITY_ID
} // namespace
} // namespace vekt::fiscal::model
