/*
 * Checks the invoice model built directly in memory: the values a new tree starts with, how its
 * lists append, index, clear and free their items, and a few setters. The tests read fields
 * straight from the objects, and check enumerations through their ToStr converters, where an empty
 * string stands for no code. List items are filled through the reference that New or Add returns,
 * so much here rests on those references staying valid.
 */
#include <gtest/gtest.h>

#include "fiscal/model/nfe.h"
#include "fiscal/model/nfe_ini_writer.h"

#include "platform/runtime/exception.h"

#include <memory>

namespace vekt::fiscal::model {
namespace {
TEST(TNFe, NewInvoiceCarriesThePresets) {
  TNFe nfe;
  EXPECT_EQ(nfe.infNFe.versao, 0.0);
  EXPECT_EQ(nfe.emit.enderEmit.cPais, 1058);
  EXPECT_EQ(nfe.emit.enderEmit.xPais, "BRASIL");
  EXPECT_EQ(nfe.dest.enderDest.cPais, 1058);
  EXPECT_EQ(nfe.dest.enderDest.xPais, "BRASIL");
  // Compared through the converter, so the text of the default regime is pinned here and not its
  // ordinal.
  EXPECT_EQ(CRTToStr(nfe.emit.CRT), "3");
  // The pick-up and delivery places start without a country.
  EXPECT_EQ(nfe.retirada.cPais, 0);
  EXPECT_EQ(nfe.retirada.xPais, "");
  EXPECT_EQ(nfe.entrega.cPais, 0);
  EXPECT_EQ(nfe.entrega.xPais, "");
  EXPECT_EQ(TpGuiaToStr(nfe.agropecuario.guiaTransito.tpGuia), "");
  EXPECT_EQ(nfe.pag.vTroco, Currency());
  EXPECT_TRUE(nfe.ide.dEmi.IsZero());

  EXPECT_EQ(nfe.det.Count(), 0);
  EXPECT_EQ(nfe.pag.Count(), 0);
  EXPECT_EQ(nfe.autXML.Count(), 0);
  EXPECT_EQ(nfe.ide.NFref.Count(), 0);
  EXPECT_EQ(nfe.ide.gPagAntecipado.Count(), 0);
  EXPECT_EQ(nfe.transp.vol.Count(), 0);
  EXPECT_EQ(nfe.transp.reboque.Count(), 0);
  EXPECT_EQ(nfe.cobr.dup.Count(), 0);
  EXPECT_EQ(nfe.infAdic.obsCont.Count(), 0);
  EXPECT_EQ(nfe.infAdic.obsFisco.Count(), 0);
  EXPECT_EQ(nfe.infAdic.procRef.Count(), 0);
  EXPECT_EQ(nfe.cana.forDia.Count(), 0);
  EXPECT_EQ(nfe.cana.deduc.Count(), 0);
  EXPECT_EQ(nfe.agropecuario.defensivo.Count(), 0);
}

TEST(TNFe, NewItemLeavesTheOptionalCodesUninformed) {
  TNFe nfe;
  const TDetCollectionItem &item = nfe.det.New();
  // No code: none of these elements is written until a value is chosen.
  EXPECT_EQ(IndEscalaToStr(item.prod.indEscala), "");
  EXPECT_EQ(IndicadorOpcionalToStr(item.imposto.ICMS.indDeduzDeson), "");
  EXPECT_EQ(IndicadorOpcionalToStr(item.prod.indBemMovelUsado), "");
  EXPECT_EQ(CSTIBSCBSToStr(item.imposto.IBSCBS.CST), "");
  EXPECT_EQ(item.imposto.IBSCBS.gIBSCBS.gCBS.gRed.pAliqEfet, 0.0);
  EXPECT_EQ(item.imposto.ICMS.vBC, Currency());
  EXPECT_EQ(item.prod.DI.Count(), 0);
  EXPECT_EQ(item.prod.comb.origComb.Count(), 0);
}

TEST(TNFe, NewPaymentConvertsToNoIndicatorAndNoBrand) {
  TpagCollection pag;
  const TpagCollectionItem &detPag = pag.New();
  EXPECT_EQ(IndicadorPagamentoToStr(detPag.indPag), "");
  EXPECT_EQ(TBandToStr(detPag.tBand), "");
  // The cast pins the number behind a brand not chosen yet: 255, which TBandToStr turns into an
  // empty string.
  EXPECT_EQ(static_cast<int>(detPag.tBand), 255);
}

TEST(ModelList, NewAndAddAppendAnItemTheListOwns) {
  TDupCollection dup;
  TDupCollectionItem &first = dup.New();
  first.nDup = "001";
  TDupCollectionItem &second = dup.Add();
  second.nDup = "002";
  ASSERT_EQ(dup.Count(), 2);
  // Compares addresses: first was taken when the list held one item, so appending the second must
  // not have moved it.
  EXPECT_EQ(&dup.Items(0), &first);
  EXPECT_EQ(dup.Items(1).nDup, "002");
  EXPECT_EQ(dup.Items(0).vDup, Currency()); // built by its constructor

  // The unique_ptr hands its item over to the list, which counts it like those it built.
  dup.Add(std::make_unique<TDupCollectionItem>()); // adopting one built elsewhere
  EXPECT_EQ(dup.Count(), 3);
  dup.Clear();
  EXPECT_EQ(dup.Count(), 0);
}

TEST(ModelList, IndexOutsideTheListRaises) {
  TautXMLCollection autXML;
  autXML.New();
  // With one item the only valid index is 0, so -1 and 1 are the nearest misses on either side.
  for (int index : {-1, 1}) {
    SCOPED_TRACE(index);
    try {
      autXML.Items(index);
      // Reached only if Items returns. It records the failure without leaving the loop, so the
      // other index is still tried.
      ADD_FAILURE() << "no exception";
    } catch (const runtime::EListError &e) {
      EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
}

// Every list, nested ones included, holds an item: the sanitizers check that
// the whole tree is freed, each item once.
TEST(TNFe, FreesAFullyPopulatedInvoice) {
  // On the heap so that reset() below destroys the tree at a chosen point, after the counts have
  // been read.
  auto nfe = std::make_unique<TNFe>();
  nfe->ide.NFref.New().refNFe = "35240112345678000199550010000000011000000010";
  nfe->ide.gPagAntecipado.New();
  for (int i = 0; i < 3; ++i) {
    TDetCollectionItem &det = nfe->det.New();
    // Numbers run from 1 while indices run from 0, so Items(2) carries nItem 3.
    det.prod.nItem = i + 1;
    det.prod.DI.New().adi.New();
    det.prod.detExport.New();
    det.prod.rastro.New();
    det.prod.med.New();
    det.prod.arma.New();
    det.prod.comb.origComb.New();
    det.prod.NVE.New();
    det.prod.gCred.New();
  }
  nfe->transp.vol.New().lacres.New();
  nfe->transp.reboque.New();
  nfe->cobr.dup.New();
  nfe->pag.New();
  nfe->infAdic.obsCont.New();
  nfe->infAdic.obsFisco.New();
  nfe->infAdic.procRef.New();
  nfe->cana.forDia.New();
  nfe->cana.deduc.New();
  nfe->autXML.New();
  nfe->agropecuario.defensivo.New();

  EXPECT_EQ(nfe->det.Count(), 3);
  EXPECT_EQ(nfe->det.Items(2).prod.nItem, 3);
  EXPECT_EQ(nfe->det.Items(1).prod.DI.Items(0).adi.Count(), 1);
  nfe.reset();
}

TEST(TProd, SetCFOPStoresTheText) {
  TProd prod;
  prod.SetCFOP("5102");
  EXPECT_EQ(prod.CFOP, "5102");
}

TEST(TComb, SetorigCombReplacesTheOrigins) {
  TComb comb;
  // An origin already present tells replacing from appending: appending would give three items,
  // with 35 first.
  comb.origComb.New().cUFOrig = 35;
  TorigCombCollection origins;
  origins.New().cUFOrig = 41;
  origins.New().cUFOrig = 43;
  comb.SetorigComb(std::move(origins));
  ASSERT_EQ(comb.origComb.Count(), 2);
  EXPECT_EQ(comb.origComb.Items(0).cUFOrig, 41);
  EXPECT_EQ(comb.origComb.Items(1).cUFOrig, 43);
}

TEST(TNFeIniWriter, KeepsTheInvoice) {
  TNFe nfe;
  TNFeIniWriter writer(nfe);
  // The addresses match, so the writer refers to the caller's invoice and keeps no copy; the
  // invoice must outlive it.
  EXPECT_EQ(&writer.NFe, &nfe);
}
} // namespace
} // namespace vekt::fiscal::model
