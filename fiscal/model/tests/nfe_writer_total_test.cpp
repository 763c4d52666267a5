// The totals, billing and payment groups, written one at a time.

#include <gtest/gtest.h>

#include "fiscal/model/nfe_writer.h"

#include "fiscal/model/tests/nfe_writer_fixture.h"
#include "platform/runtime/datetime.h"

#include <string>
#include <vector>

namespace vekt::fiscal::model {
namespace {
namespace VEKT_UNITY_ID {
using namespace testing;
using runtime::Currency;

/// Reaches the group writers of the invoice writer.
class Escritor : public TNFeXmlWriter {
public:
  using TNFeXmlWriter::GerarCobr;
  using TNFeXmlWriter::GerarPag;
  using TNFeXmlWriter::GerarTotal;
  using TNFeXmlWriter::TNFeXmlWriter;
};

// A null node becomes "(nada)", so one string comparison covers both a group that was left out and
// a group with content. Without the check, a left-out group would be dereferenced and crash the
// test.
std::string Texto(const TVektXmlNodePtr &node) {
  return node ? node->OuterXml() : "(nada)";
}

// Joins the nodes with nothing between them. An empty list gives "" and not "(nada)", which is
// what the 3.10 case without payments expects from GerarPag.
std::string Texto(const TVektXmlNodes &nodes) {
  std::string text;
  for (const TVektXmlNodePtr &node : nodes)
    text += node->OuterXml();
  return text;
}

// Compares the whole text of the group, so a missing zero, an extra element or a changed order
// fails the case. The three layouts differ in which elements they carry even when all amounts are
// zero.
TEST(GerarTotal, WritesEachLayoutsICMSTotAndTheOptionalGroupsOnlyWhenSet) {
  struct Case {
    const char *name;
    double versao;
    // A plain function pointer is enough because the lambdas capture nothing; each can change only
    // the invoice handed to it.
    void (*preencher)(TNFe &);
    std::string esperado;
  };
  const Case cases[] = {
      {"4.00: the FCP and returned-IPI totals always, as zeros", 4.0, [](TNFe &) {},
       "<total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vICMSDeson>0.00</vICMSDeson>"
       "<vFCP>0.00</vFCP><vBCST>0.00</vBCST><vST>0.00</vST><vFCPST>0.00</vFCPST>"
       "<vFCPSTRet>0.00</vFCPSTRet><vProd>0.00</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg>"
       "<vDesc>0.00</vDesc><vII>0.00</vII><vIPI>0.00</vIPI><vIPIDevol>0.00</vIPIDevol>"
       "<vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>0.00</vOutro><vNF>0.00</vNF>"
       "</ICMSTot></total>"},
      {"3.10: neither FCP nor returned IPI; the shares when set", 3.1,
       [](TNFe &nfe) {
         // Only this one share is given, and the expected text holds it alone, between vICMSDeson
         // and vBCST. The 4.00 and 2.00 rows leave it at zero and expect no element for it.
         nfe.total.ICMSTot.vICMSUFDest = Currency(5);
         nfe.total.ICMSTot.vNF = Currency(10);
       },
       "<total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vICMSDeson>0.00</vICMSDeson>"
       "<vICMSUFDest>5.00</vICMSUFDest><vBCST>0.00</vBCST><vST>0.00</vST><vProd>0.00</vProd>"
       "<vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII>"
       "<vIPI>0.00</vIPI><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>0.00</vOutro>"
       "<vNF>10.00</vNF></ICMSTot></total>"},
      {"2.00: no relief either", 2.0, [](TNFe &) {},
       "<total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vBCST>0.00</vBCST><vST>0.00</vST>"
       "<vProd>0.00</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc>"
       "<vII>0.00</vII><vIPI>0.00</vIPI><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS>"
       "<vOutro>0.00</vOutro><vNF>0.00</vNF></ICMSTot></total>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNFe nfe;
    // The layout must be set before the group is written, since it decides which elements appear.
    // The invoice is new in each pass, so no amount carries over from the case before.
    nfe.infNFe.versao = c.versao;
    c.preencher(nfe);
    Escritor writer(nfe);
    EXPECT_EQ(Texto(writer.GerarTotal()), c.esperado);
    // Read after GerarTotal, because alerts gather while the group is written. The list must be
    // empty: amounts written as 0.00 do not count as missing values.
    EXPECT_TRUE(Alertas(writer).empty());
  }
}

// Sets one or two values in each optional group and checks where the groups land. It searches for
// fragments instead of comparing everything, as the zero totals are already pinned by the table
// test above.
TEST(GerarTotal, PutsTheMonophaseBlockAfterVFCPSTRetAndTheGroupsAfterICMSTot) {
  TNFe nfe;
  nfe.infNFe.versao = 4.0;
  TTotal &total = nfe.total;
  total.ICMSTot.qBCMono = Currency(2.5);
  total.ICMSTot.vICMSMonoRet = Currency(1);
  total.ICMSTot.vTotTrib = Currency(3);
  total.ISSQNtot.vPIS = Currency(1); // one value is enough for the group
  // With ret0 no cRegTrib is written, so the expected ISSQNtot closes right after dCompet.
  total.ISSQNtot.cRegTrib = TRegimeEspecialISSQN::ret0;
  total.retTrib.vIRRF = Currency(4);
  // A plain double, unlike the Currency amounts around it, yet it is also written with two
  // decimals: 12.5 becomes 12.50. It comes last, after retTrib and just before the closing total
  // tag.
  total.vNFTot = 12.5;
  Escritor writer(nfe);
  const std::string xml = Texto(writer.GerarTotal());
  // The neighbours belong to the searched text. With vFCPSTRet in front and the opening of vProd
  // behind, any other element slipping into the block breaks the match.
  EXPECT_NE(xml.find("<vFCPSTRet>0.00</vFCPSTRet><qBCMono>2.50</qBCMono>"
                     "<vICMSMonoRet>1.00</vICMSMonoRet><vProd>"),
            std::string::npos)
      << xml;
  // One fragment running from vNF to the closing tag fixes the order of all the trailing groups:
  // vTotTrib still inside ICMSTot, then ISSQNtot, retTrib and vNFTot.
  EXPECT_NE(xml.find("<vNF>0.00</vNF><vTotTrib>3.00</vTotTrib></ICMSTot>"
                     "<ISSQNtot><vPIS>1.00</vPIS><dCompet/></ISSQNtot>"
                     "<retTrib><vIRRF>4.00</vIRRF></retTrib><vNFTot>12.50</vNFTot></total>"),
            std::string::npos)
      << xml;
  // dCompet is required once the group is written, even empty.
  EXPECT_EQ(Alertas(writer), std::vector<std::string>{
                                 "TAG:%TAGNIVEL% ID:W22a/dCompet(Data da Prestação do Serviço) - "
                                 "Nenhum valor informado."});
}

TEST(GerarTotal, WritesTheServiceRegimeCodeButNotTheLastValue) {
  struct Case {
    const char *name;
    double versao;
    TRegimeEspecialISSQN regime;
    std::string esperado;
  };
  // The last row gives both a date and a regime and still expects neither, so at 3.00 the layout
  // alone drops them.
  const Case cases[] = {
      {"regime 1", 4.0, TRegimeEspecialISSQN::ret1,
       "<ISSQNtot><vServ>100.00</vServ><dCompet>2024-05-10</dCompet><cRegTrib>1</cRegTrib>"
       "</ISSQNtot>"},
      {"no regime", 4.0, TRegimeEspecialISSQN::ret0,
       "<ISSQNtot><vServ>100.00</vServ><dCompet>2024-05-10</dCompet></ISSQNtot>"},
      {"before 3.10: neither date nor regime", 3.0, TRegimeEspecialISSQN::ret6,
       "<ISSQNtot><vServ>100.00</vServ></ISSQNtot>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNFe nfe;
    nfe.infNFe.versao = c.versao;
    // A nonzero service value makes the group appear in every case, so that a missing date or
    // regime can be told apart from a missing group.
    nfe.total.ISSQNtot.vServ = Currency(100);
    nfe.total.ISSQNtot.dCompet = runtime::EncodeDate(2024, 5, 10);
    nfe.total.ISSQNtot.cRegTrib = c.regime;
    Escritor writer(nfe);
    const std::string xml = Texto(writer.GerarTotal());
    // The expected text runs from the opening to the closing tag of ISSQNtot, so an extra child
    // fails too, while the rest of the total stays free to differ.
    EXPECT_NE(xml.find(c.esperado), std::string::npos) << xml;
  }
}

TEST(GerarCobr, WritesTheInvoiceByOptionAndLayoutAndLeavesOutAnEmptyOne) {
  struct Case {
    const char *name;
    double versao;
    bool obrigatorios;
    const char *nFat;
    int parcelas;
    std::string esperado;
  };
  // In the first row nFat is a single blank. It counts as empty, and with zero amounts and no
  // instalments the writer returns a null node, shown as "(nada)". The last three rows share the
  // number F1 and differ only in option and layout: the zero amounts appear only when the layout
  // is 4.00 and the option is on.
  const Case cases[] = {
      {"nothing at all", 4.0, true, " ", 0, "(nada)"},
      {"instalments only: no fat", 4.0, true, "", 1,
       "<cobr><dup><nDup>001</nDup><dVenc>2024-06-10</dVenc><vDup>50.00</vDup></dup></cobr>"},
      {"4.00, fields required: zeros written", 4.0, true, "F1", 0,
       "<cobr><fat><nFat>F1</nFat><vOrig>0.00</vOrig><vDesc>0.00</vDesc><vLiq>0.00</vLiq>"
       "</fat></cobr>"},
      {"option off: zeros left out", 4.0, false, "F1", 0,
       "<cobr><fat><nFat>F1</nFat></fat></cobr>"},
      {"3.10: zeros left out", 3.1, true, "F1", 0, "<cobr><fat><nFat>F1</nFat></fat></cobr>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNFe nfe;
    nfe.infNFe.versao = c.versao;
    nfe.cobr.fat.nFat = c.nFat;
    // With parcelas at 0 the collection stays empty and no dup is expected; with 1 the single
    // instalment must give a cobr even though fat has nothing to write.
    for (int i = 0; i < c.parcelas; ++i) {
      TDupCollectionItem &dup = nfe.cobr.dup.New();
      dup.nDup = "001";
      dup.dVenc = runtime::EncodeDate(2024, 6, 10);
      dup.vDup = Currency(50);
    }
    Escritor writer(nfe);
    // The option belongs to the writer and not to the invoice, so it is set after construction and
    // before GerarCobr.
    writer.Opcoes().CamposFatObrigatorios = c.obrigatorios;
    EXPECT_EQ(Texto(writer.GerarCobr()), c.esperado);
    EXPECT_TRUE(Alertas(writer).empty());
  }
}

// Going over the limit is reported but cuts nothing off: the alert comes in addition to the full
// output.
TEST(GerarCobr, WritesEveryInstalmentAndThenNamesTheLimit) {
  TNFe nfe;
  nfe.infNFe.versao = 4.0;
  // One more than the maximum of 120, the smallest count that must raise the alert.
  for (int i = 0; i < 121; ++i) {
    TDupCollectionItem &dup = nfe.cobr.dup.New();
    dup.nDup = "1";
    dup.dVenc = runtime::EncodeDate(2024, 6, 10);
    dup.vDup = Currency(1);
  }
  Escritor writer(nfe);
  TVektXmlNodePtr cobr = writer.GerarCobr();
  // Stops the test here on a null node, because the next line dereferences it.
  ASSERT_TRUE(cobr);
  // The invoice part is empty and gives no fat, so the children are the instalments alone and the
  // count shows that none was dropped.
  EXPECT_EQ(cobr->Children().Count(), 121);
  EXPECT_EQ(Alertas(writer),
            std::vector<std::string>{"TAG:%TAGNIVEL% ID:Y07/dup(Numero do item) - Número de "
                                     "ocorrências maior que o máximo permitido - Máximo 120."});
}

TEST(GerarCobr, AsksForNumberAndDueDateOfAnInstalmentFromLayout400) {
  TNFe nfe;
  nfe.infNFe.versao = 4.0;
  // Only the amount is given. The untouched number and date count as empty, and both are still
  // written as empty elements so that the alert and the gap in the text go together.
  nfe.cobr.dup.New().vDup = Currency(1);
  Escritor writer(nfe);
  EXPECT_EQ(Texto(writer.GerarCobr()), "<cobr><dup><nDup/><dVenc/><vDup>1.00</vDup></dup></cobr>");
  // The alerts are compared in order: number first, then due date, the same order as the elements
  // in the text.
  EXPECT_EQ(Alertas(writer),
            (std::vector<std::string>{
                "TAG:%TAGNIVEL% ID:Y08/nDup(Número da duplicata) - Nenhum valor informado.",
                "TAG:%TAGNIVEL% ID:Y09/dVenc(Data de vencimento) - Nenhum valor informado."}));
}

/// A payment by money of \p valor.
TpagCollectionItem &Pagamento(TNFe &nfe, int valor) {
  // The reference points at the item inside the invoice's own collection, so a caller can go on
  // filling the payment before the writer runs. It must not outlive the invoice.
  TpagCollectionItem &pag = nfe.pag.New();
  pag.tPag = TTPag::pag01;
  pag.vPag = Currency(valor);
  return pag;
}

// GerarPag returns a list because the layouts differ in shape: 4.00 gives one pag holding a detPag
// for each payment, 3.10 gives a separate pag for each payment.
TEST(GerarPag, GroupsPaymentsByLayout) {
  struct Case {
    const char *name;
    double versao;
    int pagamentos;
    int troco;
    std::string esperado;
  };
  // Without payments the layouts part ways: 4.00 still gives an empty pag, 3.10 gives an empty
  // list and so an empty text. The 3.10 rows set a change of 5 and expect no trace of it, while at
  // 4.00 a change of 0 is left out.
  const Case cases[] = {
      {"4.00: detPag entries, then the change", 4.0, 2, 5,
       "<pag><detPag><tPag>01</tPag><vPag>10.00</vPag></detPag><detPag><tPag>01</tPag>"
       "<vPag>11.00</vPag></detPag><vTroco>5.00</vTroco></pag>"},
      {"4.00 without change", 4.0, 1, 0,
       "<pag><detPag><tPag>01</tPag><vPag>10.00</vPag></detPag></pag>"},
      {"4.00 without payments: an empty pag", 4.0, 0, 0, "<pag/>"},
      {"4.00 change only", 4.0, 0, 2, "<pag><vTroco>2.00</vTroco></pag>"},
      {"3.10: one pag per payment, no change", 3.1, 2, 5,
       "<pag><tPag>01</tPag><vPag>10.00</vPag></pag><pag><tPag>01</tPag><vPag>11.00</vPag>"
       "</pag>"},
      {"3.10 without payments: nothing", 3.1, 0, 5, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNFe nfe;
    nfe.infNFe.versao = c.versao;
    // The amounts differ, 10.00 and then 11.00, so payments written in the wrong order would fail
    // the comparison.
    for (int i = 0; i < c.pagamentos; ++i)
      Pagamento(nfe, 10 + i);
    nfe.pag.vTroco = Currency(c.troco);
    Escritor writer(nfe);
    EXPECT_EQ(Texto(writer.GerarPag()), c.esperado);
    EXPECT_TRUE(Alertas(writer).empty());
  }
}

TEST(GerarPag, WritesTheCardAndTheTransactionPairOnlyWhenGiven) {
  struct Case {
    const char *name;
    void (*preencher)(TpagCollectionItem &);
    std::string esperado;
    std::vector<std::string> alertas;
  };
  const Case cases[] = {
      {"integration type alone",
       [](TpagCollectionItem &p) { p.tpIntegra = TTipoIntegracaoPagamento::tip2; },
       "<detPag><tPag>01</tPag><vPag>10.00</vPag><card><tpIntegra>2</tpIntegra></card></detPag>",
       {}},
      {"whole card and indicator",
       [](TpagCollectionItem &p) {
         // The order of these assignments does not matter. indPag is expected in front of tPag,
         // although Pagamento filled tPag earlier.
         p.indPag = TIndicadorPagamento::ipag0;
         p.tpIntegra = TTipoIntegracaoPagamento::tip1;
         p.CNPJ = "11222333000181";
         p.tBand = TTBand::band01;
         p.cAut = "A1";
         p.CNPJReceb = "11222333000181";
         p.idTermPag = "T9";
       },
       "<detPag><indPag>0</indPag><tPag>01</tPag><vPag>10.00</vPag><card><tpIntegra>1"
       "</tpIntegra><CNPJ>11222333000181</CNPJ><tBand>01</tBand><cAut>A1</cAut><CNPJReceb>"
       "11222333000181</CNPJReceb><idTermPag>T9</idTermPag></card></detPag>",
       {}},
      {"state of the payment alone: the pair, CNPJ empty",
       [](TpagCollectionItem &p) { p.UFPag = "SP"; },
       "<detPag><tPag>01</tPag><vPag>10.00</vPag><CNPJPag/><UFPag>SP</UFPag></detPag>",
       {"TAG:%TAGNIVEL% ID:YA03c/CNPJPag(CNPJ transacional do pagamento) - Nenhum valor "
        "informado."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNFe nfe;
    nfe.infNFe.versao = 4.0;
    // Pagamento supplies the type and the amount shared by all rows; the case then adds its own
    // fields to that same item.
    c.preencher(Pagamento(nfe, 10));
    Escritor writer(nfe);
    TVektXmlNodes nodes = writer.GerarPag();
    // Both assertions guard the indexing below. The single child also shows that no vTroco follows
    // the payment.
    ASSERT_EQ(nodes.size(), 1u);
    ASSERT_EQ(nodes[0]->Children().Count(), 1);
    EXPECT_EQ(nodes[0]->Children()[0].OuterXml(), c.esperado);
    EXPECT_EQ(Alertas(writer), c.alertas);
  }
}

TEST(GerarPag, WritesEveryPaymentAndThenNamesTheLimit) {
  TNFe nfe;
  nfe.infNFe.versao = 4.0;
  // One above the maximum of 100. The change stays at zero, so the 101 children counted below are
  // all detPag entries.
  for (int i = 0; i < 101; ++i)
    Pagamento(nfe, 1);
  Escritor writer(nfe);
  TVektXmlNodes nodes = writer.GerarPag();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0]->Children().Count(), 101);
  // The whole list is compared, so the limit must be named exactly once and no other alert may
  // come with it.
  EXPECT_EQ(Alertas(writer),
            std::vector<std::string>{"TAG:%TAGNIVEL% ID:YA01/pag() - Número de ocorrências maior "
                                     "que o máximo permitido - Máximo 100."});
}
} // namespace VEKT_UNITY_ID
} // namespace
} // namespace vekt::fiscal::model
