/*
 * Checks the money arithmetic of an invoice: a test builds one, adds items, sets rates and totals
 * by hand, then compares what the objects compute with figures worked out in decimal. Items derive
 * their taxes from their own fields and from the invoice's discount ratio, and Totalizador sums
 * over the items. RatearValores writes the shares of the totals into the items, so a tax base sees
 * freight after that call or when a test sets the item's own freight. RecalcularFaturas then
 * splits the final total into instalments, and the last test repeats the sums on generated
 * invoices.
 */
#include <gtest/gtest.h>

#include "app/invoice.h"

#include "app/util.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vekt::app {
namespace {
using runtime::Currency;

// Turns a literal into Currency, so that expected and computed amounts are compared in the same
// type and not as doubles.
Currency M(double value) {
  return Currency(value);
}

// An invoice of the fixture's configuration whose company leaves the ICMS base
// as it is (RedutorBaseCalculoIcms 1).
class TaxesTest : public ::testing::Test {
protected:
  // contexto_ is declared before empresa_ and so is built first. empresa_ then copies the first
  // company of the configuration file, which therefore has to list at least one; tests change the
  // copy.
  TaxesTest()
      : contexto_(
            std::make_unique<TConfiguracao>(std::string(VEKT_TEST_DATA) + "/configuracao.xml"),
            nullptr, 7),
        empresa_(contexto_.Configuracao().Empresas[0]) {
    // Set whatever the file holds, because a factor of 0 makes the ICMS base 0.
    empresa_.RedutorBaseCalculoIcms = 1;
  }

  // The invoice points at empresa_ and holds no copy, so it follows changes a test makes to the
  // company and must not outlive the fixture.
  std::unique_ptr<TNfe> NovaNfe() {
    auto nfe = std::make_unique<TNfe>(contexto_, 1, "1.0", "4.00", 55);
    nfe->Empresa = &empresa_;
    nfe->Emitente.UF = "PA";
    return nfe;
  }

  // Itens owns the item from the Add on. The reference is taken before the move because item is
  // null afterwards, and callers set the rates through it. Codigo counts the items already there,
  // so the first one gets P1.
  static TNfeProdutoItem &AddItem(TNfe &nfe, double quantidade, Currency valorUnitario) {
    auto item = std::make_unique<TNfeProdutoItem>(nfe);
    item->Codigo = "P" + std::to_string(nfe.Itens.Count() + 1);
    item->CFOP = 5102;
    item->Quantidade = quantidade;
    item->ValorUnitario = valorUnitario;
    TNfeProdutoItem &added = *item;
    nfe.Itens.Add(std::move(item));
    return added;
  }

  TContextoAplicacao contexto_;
  TDadosEmpresa empresa_;
};

// The unit value keeps its four decimals and the rounding to cents comes after multiplying: 3 x
// 0.3333 = 0.9999 gives 1.00, where rounding 0.3333 to 0.33 first would give 0.99.
TEST_F(TaxesTest, ValorProdutoRoundsTheProductOnce) {
  auto nfe = NovaNfe();
  EXPECT_EQ(AddItem(*nfe, 3, M(0.3333)).ValorProduto(), M(1));
  EXPECT_EQ(AddItem(*nfe, 1.25, M(0.0331)).ValorProduto(), M(0.04)); // 0.041375
  EXPECT_EQ(nfe->Totalizador.ValorProdutos(), M(1.04));
}

// With d = 10 / 100 the base is (100 + 10) x (1 - 0.1) = 99.00, and 18% of it is 17.82. A
// reduction of 33.33 leaves 99 x 0.6667 = 66.0033, so 66.00, and a tax of 11.88.
TEST_F(TaxesTest, IcmsBaseTakesFreightTheDiscountRatioAndBothReductions) {
  const struct {
    const char *name;
    double aliquota;
    double reducaoBC;
    double redutor;
    bool transferencia;
    // A rate of 0 brings the base to 0 as well, although the item has a value. A credit transfer
    // keeps the base of 99.00 and drops the tax alone.
    double base;
    double icms;
  } cases[] = {
      {"plain", 18, 0, 1, false, 99.00, 17.82},
      {"reduced base", 18, 33.33, 1, false, 66.00, 11.88},
      {"company factor 0", 18, 0, 0, false, 0, 0},
      {"no rate", 0, 0, 1, false, 0, 0},
      {"credit transfer", 18, 0, 1, true, 99.00, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    empresa_.RedutorBaseCalculoIcms = c.redutor;
    auto nfe = NovaNfe();
    nfe->TransferenciaCreditoIcms = c.transferencia;
    nfe->Totalizador.ValorDesconto = M(10); // d = 0.1
    TNfeProdutoItem &item = AddItem(*nfe, 1, M(100));
    // Written on the item itself, since RatearValores is not called here and the base reads the
    // item's share, not the field of the totals.
    item.ValorFrete = M(10);
    item.ValorSeguro = M(7); // insurance and others stay out of the base
    item.ValorOutras = M(3);
    item.AliquotaICMS = c.aliquota;
    item.PercentualReducaoBC = c.reducaoBC;
    EXPECT_DOUBLE_EQ(nfe->Totalizador.FatorDesconto(), 0.1);
    EXPECT_EQ(item.BaseICMS(), M(c.base));
    EXPECT_EQ(item.ValorICMS(), M(c.icms));
    EXPECT_EQ(item.ValorICMSOperacao(), M(c.icms));
    EXPECT_EQ(nfe->Totalizador.BaseICMS(), M(c.base));
    EXPECT_EQ(nfe->Totalizador.ValorICMS(), M(c.icms));
    // A credit transfer replaces the item's own code by "CFOP" and its number; otherwise the code
    // AddItem gave comes back.
    EXPECT_EQ(item.CodigoProduto(), c.transferencia ? "CFOP5102" : "P1");
  }
}

// The discount leaves a base of 90.00 and an ICMS of 16.20. The deferral is a percentage of that
// ICMS, the credit a percentage of the base: 90 x 2.56% = 2.304. The credit comes back as a double
// already rounded to cents, hence the other macro.
TEST_F(TaxesTest, DeferralCreditAndStateOfConsumption) {
  auto nfe = NovaNfe();
  nfe->Totalizador.ValorDesconto = M(10);
  TNfeProdutoItem &item = AddItem(*nfe, 1, M(100));
  item.AliquotaICMS = 18;
  item.PercentualDiferimento = 33.33;
  item.PercentualCreditoSN = 2.56;
  EXPECT_EQ(item.ValorICMSDiferido(), M(5.40));  // 16.20 x 0.3333 = 5.39946
  EXPECT_DOUBLE_EQ(item.ValorCreditoSN(), 2.30); // 2.304
  // The test names no other state, so the answer is the issuer's, which NovaNfe wrote.
  EXPECT_EQ(item.UFConsumo(), "PA");

  // The base needs the company's factor, so an invoice without a company raises instead of
  // assuming one.
  nfe->Empresa = nullptr;
  EXPECT_EQ(vekt::testing::MessageOf<runtime::EInvalidOperation>([&] { (void)item.BaseICMS(); }),
            "A nota fiscal não tem empresa emitente.");
}

// The item with CST 60 shows its base and amount through the two Retido methods and stays out of
// the totals; the one with CST 10 shows 0 there and is counted.
TEST_F(TaxesTest, RetainedStCountsInNoTotal) {
  auto nfe = NovaNfe();
  TNfeProdutoItem &retido = AddItem(*nfe, 1, M(100));
  retido.CST = 60;
  retido.BaseICMSST = M(50);
  retido.ValorICMSST = M(9);
  TNfeProdutoItem &st = AddItem(*nfe, 1, M(100));
  st.CST = 10;
  st.BaseICMSST = M(50);
  st.ValorICMSST = M(9);
  TNfeProdutoItem &semST = AddItem(*nfe, 1, M(100));
  semST.BaseICMSST = M(50); // no amount: no rate

  EXPECT_EQ(retido.BaseICMSSTRetido(), M(50));
  EXPECT_EQ(retido.ValorICMSSTRetido(), M(9));
  // The rate is worked back from the two amounts, 9 / 50 = 18%, so it needs no field of its own.
  EXPECT_DOUBLE_EQ(retido.AliquotaICMSST(), 18.00);
  EXPECT_EQ(st.BaseICMSSTRetido(), M(0));
  EXPECT_EQ(st.ValorICMSSTRetido(), M(0));
  EXPECT_DOUBLE_EQ(st.AliquotaICMSST(), 18.00);
  EXPECT_EQ(semST.AliquotaICMSST(), 0);

  // The base adds 50 from st and 50 from semST, the amount is the 9 of st, and ValorNota is 3 x
  // 100 + 9. Counting retido too would give 150, 18 and 318.
  EXPECT_EQ(nfe->Totalizador.BaseICMSST(), M(100));
  EXPECT_EQ(nfe->Totalizador.ValorICMSST(), M(9));
  EXPECT_EQ(nfe->Totalizador.ValorNota(), M(309));
}

// PIS starts with CST 3 and COFINS with CST 1 on the same item, so both ways of calculating run
// side by side: 2 x 5 = 10 for the first, 10 x 7.6% = 0.76 for the second.
TEST_F(TaxesTest, PisAndCofins) {
  auto nfe = NovaNfe();
  TNfeProdutoItem &item = AddItem(*nfe, 2, M(5));
  item.CSTPIS = 3;
  item.AliquotaPIS = 1.65;
  item.CSTCOFINS = 1;
  item.AliquotaCOFINS = 7.6;
  EXPECT_EQ(item.BasePIS(), M(10));
  EXPECT_EQ(item.ValorPIS(), M(10)); // quantity times unit value, whatever the rate
  EXPECT_EQ(item.BaseCOFINS(), M(10));
  EXPECT_EQ(item.ValorCOFINS(), M(0.76));

  // The ratio is 2 / 10, taken over the products without the freight, so both bases fall to 10 x
  // 0.8 = 8 and COFINS to 8 x 7.6%.
  nfe->Totalizador.ValorDesconto = M(2); // d = 0.2 lowers the bases, not CST 3's amount
  nfe->Totalizador.ValorFrete = M(50);   // freight stays out
  item.ValorFrete = M(50);
  EXPECT_EQ(item.BasePIS(), M(8));
  EXPECT_EQ(item.ValorPIS(), M(10));
  EXPECT_EQ(item.ValorCOFINS(), M(0.61)); // 0.608
  // Amounts are worked out when asked for: changing the CST moves ValorCOFINS from 0.61 to 10 with
  // no recalculating call in between.
  item.CSTCOFINS = 3;
  EXPECT_EQ(item.ValorCOFINS(), M(10));
  EXPECT_EQ(nfe->Totalizador.ValorPIS(), M(10));
  EXPECT_EQ(nfe->Totalizador.ValorCOFINS(), M(10));
}

// Finalidade 4 sends the same 200 x 10% = 20 to ValorIPIDevolvido and leaves ValorIPI at 0.
// ValorNota takes in both, so it is 220 either way, and the base does not move.
TEST_F(TaxesTest, AReturnInvoiceMovesItsIpi) {
  for (const bool devolucao : {false, true}) {
    SCOPED_TRACE(devolucao);
    auto nfe = NovaNfe();
    nfe->Identificacao.Finalidade = devolucao ? 4 : 1;
    TNfeProdutoItem &item = AddItem(*nfe, 1, M(200));
    item.AliquotaIPI = 10;
    EXPECT_EQ(item.BaseIPI(), M(200));
    EXPECT_EQ(item.ValorIPI(), devolucao ? M(0) : M(20));
    EXPECT_EQ(item.ValorIPIDevolvido(), devolucao ? M(20) : M(0));
    EXPECT_EQ(nfe->Totalizador.BaseIPI(), M(200));
    EXPECT_EQ(nfe->Totalizador.ValorIPI(), item.ValorIPI());
    EXPECT_EQ(nfe->Totalizador.ValorIPIDevolvido(), item.ValorIPIDevolvido());
    EXPECT_EQ(nfe->Totalizador.ValorNota(), M(220));
  }
}

// The rates are set, so the zeros must come from the value. With products worth 0 the discount
// ratio would be 0 / 0; it has to be 0, or NaN would spread into the bases that use it.
TEST_F(TaxesTest, AZeroValueItemHasNoTaxes) {
  auto nfe = NovaNfe();
  TNfeProdutoItem &item = AddItem(*nfe, 5, M(0));
  item.AliquotaICMS = 18;
  item.AliquotaIPI = 10;
  item.AliquotaPIS = 1.65;
  item.AliquotaCOFINS = 7.6;
  item.PercentualCreditoSN = 2;
  item.UBTrib.AliquotaIBSUF = 0.1;
  item.UBTrib.AliquotaCBS = 0.9;
  for (const Currency v : {item.ValorProduto(), item.BaseICMS(), item.ValorICMS(), item.BaseIPI(),
                           item.ValorIPI(), item.BasePIS(), item.ValorPIS(), item.BaseCOFINS(),
                           item.ValorCOFINS(), item.UBTrib.BaseCalculo(), item.UBTrib.ValorIBS(),
                           item.UBTrib.ValorCBS(), nfe->Totalizador.ValorNota()})
    EXPECT_EQ(v, M(0));
  EXPECT_EQ(item.ValorCreditoSN(), 0);
  EXPECT_EQ(nfe->Totalizador.FatorDesconto(), 0);
}

TEST_F(TaxesTest, IbsAndCbs) {
  // A reduction is a percentage of the rate and leaves the base alone: 0.9 x (1 - 0.60) = 0.36 on
  // a base of 100 gives 0.36. In the last case 1 x 0.5 and 2 x 0.75 give 0.50 + 1.50 = 2.00 of
  // IBS.
  const struct {
    const char *name;
    double uf, redUf, mun, redMun, cbs, redCbs;
    // The nominal rates decide whether there is a base: with the three at 0 it is 0, while a CBS
    // reduced by 100 still has its base of 100.
    double base, ibsUf, ibsMun, ibs, valorCbs, efetivaCbs;
  } cases[] = {
      {"no reductions", 0.1, 0, 0, 0, 0.9, 0, 100, 0.10, 0, 0.10, 0.90, 0.9},
      {"CBS reduced 60", 0, 0, 0, 0, 0.9, 60, 100, 0, 0, 0, 0.36, 0.36},
      {"CBS reduced 100", 0, 0, 0, 0, 0.9, 100, 100, 0, 0, 0, 0, 0},
      {"every rate 0", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"state and municipality reduced", 1, 50, 2, 25, 9, 0, 100, 0.50, 1.50, 2.00, 9.00, 9},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNfe();
    // t is part of an item that nfe owns, so it is valid no longer than nfe, which ends with this
    // pass of the loop.
    TUBTrib &t = AddItem(*nfe, 1, M(100)).UBTrib;
    t.CST = "000";
    t.ClassTrib = "000001";
    t.AliquotaIBSUF = c.uf;
    t.ReducaoIBSUF = c.redUf;
    t.AliquotaIBSMun = c.mun;
    t.ReducaoIBSMun = c.redMun;
    t.AliquotaCBS = c.cbs;
    t.ReducaoCBS = c.redCbs;
    EXPECT_EQ(t.BaseCalculo(), M(c.base));
    EXPECT_EQ(t.ValorIBSUF(), M(c.ibsUf));
    EXPECT_EQ(t.ValorIBSMun(), M(c.ibsMun));
    EXPECT_EQ(t.ValorIBS(), M(c.ibs));
    EXPECT_EQ(t.ValorCBS(), M(c.valorCbs));
    // 0.9 x 0.4 has no exact binary value, so the rate gets a tolerance; the amounts are Currency
    // and compare exactly.
    EXPECT_NEAR(t.AliquotaEfetivaCBS(), c.efetivaCbs, 1e-15);
    EXPECT_EQ(t.CST, "000");
    EXPECT_EQ(nfe->Totalizador.BaseIBSCBS(), M(c.base));
    EXPECT_EQ(nfe->Totalizador.ValorIBSUF(), M(c.ibsUf));
    EXPECT_EQ(nfe->Totalizador.ValorIBSMun(), M(c.ibsMun));
    EXPECT_EQ(nfe->Totalizador.ValorIBS(), M(c.ibs));
    EXPECT_EQ(nfe->Totalizador.ValorCBS(), M(c.valorCbs));
  }
}

TEST_F(TaxesTest, IbsBaseTakesFreightAndTheDiscountRatio) {
  auto nfe = NovaNfe();
  nfe->Totalizador.ValorDesconto = M(10);
  nfe->Totalizador.ValorFrete = M(10);
  nfe->Totalizador.ValorSeguro = M(5);
  TUBTrib &t = AddItem(*nfe, 1, M(100)).UBTrib;
  t.AliquotaIBSUF = 1;
  t.AliquotaIBSMun = 2;
  t.AliquotaCBS = 9;
  EXPECT_EQ(t.BaseCalculo(), M(90)); // no share before apportioning
  // Writes the freight of 10 into the single item. Until then the base knows the discount, whose
  // ratio comes from the totals, but no freight.
  nfe->RatearValores();
  EXPECT_EQ(t.BaseCalculo(), M(99)); // (100 + 10) x 0.9, insurance left out
  EXPECT_EQ(t.ValorIBSUF(), M(0.99));
  EXPECT_EQ(t.ValorIBSMun(), M(1.98));
  EXPECT_EQ(t.ValorIBS(), M(2.97));
  EXPECT_EQ(t.ValorCBS(), M(8.91));
}

// A share is the item's part of the products, rounded to cents, and the last item takes what is
// left, so the shares add up to the invoice's amount: 10 over three gives 3.33 and 3.33, then 10 -
// 6.66 = 3.34.
TEST_F(TaxesTest, RatearValoresLeavesTheRoundingToTheLastItem) {
  // The amounts RatearValores spreads, in the order the table writes them; one shape serves the
  // invoice and its items.
  struct Amounts {
    double desconto, seguro, frete, outras;
  };
  // In the case that goes below 0, 0.11 x 0.07 / 0.22 = 0.035 becomes 0.04 three times, 0.12
  // together, so the last item gets 0.11 - 0.12 = -0.01. Products worth 0 offer no proportion, and
  // the last item takes the freight whole.
  const struct {
    const char *name;
    std::vector<double> valores;
    Amounts nota;
    std::vector<Amounts> partes;
  } cases[] = {
      {"a tenth over three",
       {33.33, 33.33, 33.34},
       {10, 0, 0, 0},
       {{3.33, 0, 0, 0}, {3.33, 0, 0, 0}, {3.34, 0, 0, 0}}},
      {"a cent over three",
       {1, 1, 1},
       {0.01, 0, 0, 0},
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {0.01, 0, 0, 0}}},
      {"freight over nothing", {0, 0}, {0, 0, 10, 0}, {{0, 0, 0, 0}, {0, 0, 10, 0}}},
      {"one item takes all", {12.34}, {1.11, 2.22, 3.33, 4.44}, {{1.11, 2.22, 3.33, 4.44}}},
      {"rounded up, the last goes below 0",
       {0.07, 0.07, 0.07, 0.01},
       {0.11, 0, 0, 0},
       {{0.04, 0, 0, 0}, {0.04, 0, 0, 0}, {0.04, 0, 0, 0}, {-0.01, 0, 0, 0}}},
      {"every amount",
       {10, 20, 70},
       {1, 2, 3, 4},
       {{0.1, 0.2, 0.3, 0.4}, {0.2, 0.4, 0.6, 0.8}, {0.7, 1.4, 2.1, 2.8}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNfe();
    for (double v : c.valores)
      AddItem(*nfe, 1, M(v));
    nfe->Totalizador.ValorDesconto = M(c.nota.desconto);
    nfe->Totalizador.ValorSeguro = M(c.nota.seguro);
    nfe->Totalizador.ValorFrete = M(c.nota.frete);
    nfe->Totalizador.ValorOutras = M(c.nota.outras);
    nfe->RatearValores();
    // ASSERT, because the loop indexes c.partes by the item's position and would read past its end
    // if the counts differed.
    ASSERT_EQ(nfe->Itens.Count(), static_cast<int>(c.partes.size()));
    for (int i = 0; i < nfe->Itens.Count(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(nfe->Itens[i].ValorDesconto, M(c.partes[i].desconto));
      EXPECT_EQ(nfe->Itens[i].ValorSeguro, M(c.partes[i].seguro));
      EXPECT_EQ(nfe->Itens[i].ValorFrete, M(c.partes[i].frete));
      EXPECT_EQ(nfe->Itens[i].ValorOutras, M(c.partes[i].outras));
    }
  }

  // With no item to take a share, the call must neither fail nor lose the freight, which stays in
  // the totals and counts in ValorNota.
  auto vazia = NovaNfe();
  vazia->Totalizador.ValorFrete = M(10);
  vazia->RatearValores();
  EXPECT_EQ(vazia->Totalizador.ValorFrete, M(10));
  EXPECT_EQ(vazia->Totalizador.ValorNota(), M(10));
}

TEST_F(TaxesTest, RecalcularFaturasSplitsValorNota) {
  const struct {
    double valorNota;
    std::vector<double> parcelas;
  } cases[] = {
      {100, {33.33, 33.33, 33.34}},
      {100.01, {50.01, 50.00}}, // the part is ArredondarMoeda(50.005)
      {10, {10}},
      {0.01, {0, 0, 0.01}},
      {100, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.valorNota);
    auto nfe = NovaNfe();
    // A single item without taxes makes ValorNota equal to its unit value.
    AddItem(*nfe, 1, M(c.valorNota));
    for (size_t i = 0; i < c.parcelas.size(); ++i) {
      auto fatura = std::make_unique<TNfeFatura>();
      fatura->Numero = "1/" + std::to_string(i + 1);
      fatura->Vencimento = runtime::TDateTime(45000 + 30 * static_cast<double>(i));
      // Matches no expected amount, so an instalment the call skipped would show. Number and due
      // date have to survive the call.
      fatura->Valor = M(999);
      nfe->Faturas.Add(std::move(fatura));
    }
    nfe->RecalcularFaturas();
    ASSERT_EQ(nfe->Faturas.Count(), static_cast<int>(c.parcelas.size()));
    for (int i = 0; i < nfe->Faturas.Count(); ++i) {
      EXPECT_EQ(nfe->Faturas[i].Valor, M(c.parcelas[i])) << i;
      EXPECT_EQ(nfe->Faturas[i].Numero, "1/" + std::to_string(i + 1));
      EXPECT_EQ(nfe->Faturas[i].Vencimento, runtime::TDateTime(45000 + 30.0 * i));
    }
  }
}

// Random invoices, always the same ones: the shares add up to the invoice's
// amounts, the instalments to ValorNota, and nothing has more than two decimals.
TEST_F(TaxesTest, InvariantsOverGeneratedInvoices) {
  // The fixed seed repeats the sequence. The draws share this one stream, so adding, removing or
  // reordering one changes the invoices after it.
  std::mt19937 random(20261212);
  auto inteiro = [&](int de, int ate) {
    return std::uniform_int_distribution<int>(de, ate)(random);
  };
  // Raw values count ten-thousandths, so 100 of them make a cent: a draw of 1234 becomes raw
  // 123400, which is 12.34.
  auto centavos = [&](int ate) { return Currency::FromRaw(100 * int64_t{inteiro(0, ate)}); };
  const double aliquotas[] = {0, 0, 1.65, 3, 4, 7.6, 12, 17, 18, 25, 33.33};
  // The distribution includes both ends, hence the minus 1. 0 is listed twice and so comes up more
  // often than the other rates.
  auto aliquota = [&] { return aliquotas[inteiro(0, std::size(aliquotas) - 1)]; };
  // Raw 123400 (12.34) passes and 123450 (12.345) does not. A negative share in whole cents also
  // leaves a remainder of 0.
  auto duasCasas = [](Currency v) { return v.Raw() % 100 == 0; };

  for (int n = 0; n < 300; ++n) {
    auto nfe = NovaNfe();
    nfe->Identificacao.Finalidade = inteiro(0, 9) == 0 ? 4 : 1;
    nfe->TransferenciaCreditoIcms = inteiro(0, 9) == 0;
    std::ostringstream descricao;
    descricao << "nota " << n << ":";
    const int itens = inteiro(1, 12);
    for (int i = 0; i < itens; ++i) {
      // Quantities run from 0.0001 to 20 and unit values from 0 to 500, both with four decimals,
      // so the products need rounding.
      TNfeProdutoItem &item =
          AddItem(*nfe, inteiro(1, 200000) / 10000.0, Currency::FromRaw(inteiro(0, 5000000)));
      item.CST = inteiro(0, 4) == 0 ? 60 : 0;
      item.AliquotaICMS = aliquota();
      item.PercentualReducaoBC = aliquota();
      item.AliquotaIPI = aliquota();
      item.AliquotaPIS = aliquota();
      item.AliquotaCOFINS = aliquota();
      item.CSTPIS = inteiro(0, 5) == 0 ? 3 : 1;
      item.CSTCOFINS = item.CSTPIS;
      // Both are inputs that the totals add up as they stand, so they are drawn in whole cents;
      // otherwise the check for two decimals would fail on the data itself.
      item.BaseICMSST = centavos(10000);
      item.ValorICMSST = centavos(2000);
      item.UBTrib.AliquotaIBSUF = aliquota() / 10;
      // The factor 0 or 1 switches the reduction off for about half the items, but aliquota() is
      // drawn in both cases.
      item.UBTrib.ReducaoIBSUF = inteiro(0, 1) * aliquota();
      item.UBTrib.AliquotaIBSMun = aliquota() / 10;
      item.UBTrib.AliquotaCBS = aliquota() / 5;
      item.UBTrib.ReducaoCBS = inteiro(0, 1) * 60;
      descricao << " [" << item.Quantidade << " x " << runtime::CurrToStr(item.ValorUnitario)
                << " ICMS " << item.AliquotaICMS << "/" << item.PercentualReducaoBC << " IPI "
                << item.AliquotaIPI << "]";
    }
    const Currency produtos = nfe->Totalizador.ValorProdutos();
    // Needs the items in place, and stays in integers: products of 12.34 are 1234 cents, 30% is
    // 37020 / 100 = 370 cents, then raw 37000, or 3.70. The division cuts down, which keeps the
    // discount within the percentage.
    nfe->Totalizador.ValorDesconto = Currency::FromRaw(produtos.Raw() / 100 * inteiro(0, 30) / 100 *
                                                       100); // up to 30%, whole cents
    nfe->Totalizador.ValorFrete = centavos(20000);
    nfe->Totalizador.ValorSeguro = centavos(5000);
    nfe->Totalizador.ValorOutras = centavos(3000);
    for (int i = inteiro(0, 6); i > 0; --i)
      nfe->Faturas.Add(std::make_unique<TNfeFatura>());
    descricao << " desconto " << runtime::CurrToStr(nfe->Totalizador.ValorDesconto) << " frete "
              << runtime::CurrToStr(nfe->Totalizador.ValorFrete) << " seguro "
              << runtime::CurrToStr(nfe->Totalizador.ValorSeguro) << " outras "
              << runtime::CurrToStr(nfe->Totalizador.ValorOutras) << " faturas "
              << nfe->Faturas.Count();
    // Puts the drawn quantities, values and totals into the failure message, so a broken invoice
    // can be rebuilt as a test of its own.
    SCOPED_TRACE(descricao.str());

    nfe->RatearValores();
    nfe->RecalcularFaturas();
    Currency desconto, frete, seguro, outras, faturas;
    for (int i = 0; i < nfe->Itens.Count(); ++i) {
      const TNfeProdutoItem &item = nfe->Itens[i];
      desconto += item.ValorDesconto;
      frete += item.ValorFrete;
      seguro += item.ValorSeguro;
      outras += item.ValorOutras;
      for (const Currency v :
           {item.ValorProduto(), item.BaseICMS(), item.ValorICMS(), item.ValorICMSDiferido(),
            item.BaseIPI(), item.ValorIPI(), item.ValorIPIDevolvido(), item.BasePIS(),
            item.ValorPIS(), item.BaseCOFINS(), item.ValorCOFINS(), item.UBTrib.BaseCalculo(),
            item.UBTrib.ValorIBSUF(), item.UBTrib.ValorIBSMun(), item.UBTrib.ValorCBS(),
            item.ValorDesconto, item.ValorFrete, item.ValorSeguro, item.ValorOutras})
        ASSERT_TRUE(duasCasas(v)) << "item " << i << ": " << runtime::CurrToStr(v);
    }
    ASSERT_EQ(desconto, nfe->Totalizador.ValorDesconto);
    ASSERT_EQ(frete, nfe->Totalizador.ValorFrete);
    ASSERT_EQ(seguro, nfe->Totalizador.ValorSeguro);
    ASSERT_EQ(outras, nfe->Totalizador.ValorOutras);
    for (int i = 0; i < nfe->Faturas.Count(); ++i)
      faturas += nfe->Faturas[i].Valor;
    // Without instalments the sum is 0 and there is nothing that could carry ValorNota.
    if (nfe->Faturas.Count() > 0) {
      ASSERT_EQ(faturas, nfe->Totalizador.ValorNota());
    }
    const TNfeTotalizador &t = nfe->Totalizador;
    for (const Currency v :
         {t.ValorProdutos(), t.BaseICMS(), t.ValorICMS(), t.BaseICMSST(), t.ValorICMSST(),
          t.BaseIPI(), t.ValorIPI(), t.ValorIPIDevolvido(), t.ValorPIS(), t.ValorCOFINS(),
          t.ValorNota(), t.BaseIBSCBS(), t.ValorIBS(), t.ValorCBS()})
      ASSERT_TRUE(duasCasas(v)) << runtime::CurrToStr(v);
  }
}
} // namespace
} // namespace vekt::app
