/*
 * Derives an invoice's tax bases, amounts and totals from its stored fields whenever they are
 * asked for. The usual path runs from quantity times price, through the invoice-wide discount
 * ratio, to an item's base and then its rate; the totals add the items' results. That ratio needs
 * the sum of all the items, so asking for one item's base walks the whole list unless
 * TProdutosFixos has pinned the sum. RatearValores and RecalcularFaturas store their results: the
 * first spreads the invoice's amounts over the items, the second its value over the instalments.
 */
#include "app/invoice.h"

#include "app/util.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/text.h"

#include <functional>

// The arithmetic of the tax computations: money enters as its extended value,
// products and quotients stay in extended precision left to right, and the
// whole expression is rounded once by R2. A rate is 0 only when it compares
// equal to 0.
namespace vekt::app {
using runtime::Currency;

static Extended Ext(Currency valor) {
  return ParaExtended(valor);
}

// 1 - d, d being the invoice's discount ratio.
static Extended UmMenosDesconto(const TNfe &nfe) {
  // The ratio comes from the invoice's total discount, not from the item's own ValorDesconto, so
  // the discount in a base does not depend on the shares RatearValores writes. With a product
  // total of zero or less the ratio is 0 and this factor is 1.
  return 1 - static_cast<Extended>(nfe.Totalizador.FatorDesconto());
}

Currency TNfeProdutoItem::ValorProduto() const {
  return R2(Quantidade * Ext(ValorUnitario));
}

Currency TNfeProdutoItem::BaseICMS() const {
  // The zero rate is settled first, so an untaxed item needs no issuing company; a taxed one
  // without it throws.
  if (AliquotaICMS == 0)
    return Currency();
  if (!nfe_->Empresa)
    throw runtime::EInvalidOperation("A nota fiscal não tem empresa emitente.");
  // The item's freight share is part of the base, so it must be set before this is read. Products
  // 100, freight 10, discount ratio 0.1, company factor 1 and reduction 20 give 110 * 0.9 * 1 *
  // 0.8 = 79.20.
  return R2(Ext(ValorProduto() + ValorFrete) * UmMenosDesconto(*nfe_) *
            nfe_->Empresa->RedutorBaseCalculoIcms * (1 - PercentualReducaoBC / Extended{100}));
}

Currency TNfeProdutoItem::ValorICMS() const {
  // Only the amount is dropped for a credit transfer; BaseICMS still gives its base.
  if (nfe_->TransferenciaCreditoIcms)
    return Currency();
  return R2(Ext(BaseICMS()) * AliquotaICMS / 100);
}

Currency TNfeProdutoItem::ValorICMSOperacao() const {
  return ValorICMS();
}

Currency TNfeProdutoItem::ValorICMSDiferido() const {
  return R2(Ext(ValorICMSOperacao()) * PercentualDiferimento / 100);
}

// CST 60 decides how the one stored field is read: as retained ST here, or as ST charged on this
// invoice, which is what the totals add. The same holds for ValorICMSST below.
Currency TNfeProdutoItem::BaseICMSSTRetido() const {
  return CST == 60 ? BaseICMSST : Currency();
}

Currency TNfeProdutoItem::ValorICMSSTRetido() const {
  return CST == 60 ? ValorICMSST : Currency();
}

// Works the rate back from the stored base and amount: 36 on a base of 200 gives 18. Both must be
// above zero, which also keeps the division from a zero base.
double TNfeProdutoItem::AliquotaICMSST() const {
  if (BaseICMSST > Currency() && ValorICMSST > Currency())
    return R2(100 * Ext(ValorICMSST) / Ext(BaseICMSST)).ToDouble();
  return 0;
}

double TNfeProdutoItem::ValorCreditoSN() const {
  return R2(Ext(ValorProduto()) * PercentualCreditoSN * UmMenosDesconto(*nfe_) / 100).ToDouble();
}

// The IPI, PIS and COFINS base: the discounted value, without freight.
static Currency BaseSemFrete(const TNfeProdutoItem &item, double aliquota) {
  if (aliquota == 0)
    return Currency();
  return R2(Ext(item.ValorProduto()) * UmMenosDesconto(item.Nfe()));
}

Currency TNfeProdutoItem::BaseIPI() const {
  return BaseSemFrete(*this, AliquotaIPI);
}

// This and ValorIPIDevolvido split one formula by Devolucao(): whichever does not apply is zero,
// so ValorNota can add both and count the tax once.
Currency TNfeProdutoItem::ValorIPI() const {
  if (nfe_->Devolucao())
    return Currency();
  return R2(Ext(BaseIPI()) * AliquotaIPI / 100);
}

Currency TNfeProdutoItem::ValorIPIDevolvido() const {
  if (!nfe_->Devolucao())
    return Currency();
  return R2(Ext(BaseIPI()) * AliquotaIPI / 100);
}

Currency TNfeProdutoItem::BasePIS() const {
  return BaseSemFrete(*this, AliquotaPIS);
}

// PIS and COFINS: with CST 3 the item's value before discount, whatever the rate.
static Currency Contribuicao(const TNfeProdutoItem &item, int cst, Currency base, double aliquota) {
  if (cst == 3)
    return R2(item.Quantidade * Ext(item.ValorUnitario));
  return R2(Ext(base) * aliquota / 100);
}

Currency TNfeProdutoItem::ValorPIS() const {
  return Contribuicao(*this, CSTPIS, BasePIS(), AliquotaPIS);
}

Currency TNfeProdutoItem::BaseCOFINS() const {
  return BaseSemFrete(*this, AliquotaCOFINS);
}

Currency TNfeProdutoItem::ValorCOFINS() const {
  return Contribuicao(*this, CSTCOFINS, BaseCOFINS(), AliquotaCOFINS);
}

// A credit transfer shows the operation code in place of the product's: CFOP 5601 gives
// "CFOP5601".
std::string TNfeProdutoItem::CodigoProduto() const {
  return nfe_->TransferenciaCreditoIcms ? "CFOP" + runtime::IntToStr(CFOP) : Codigo;
}

std::string TNfeProdutoItem::UFConsumo() const {
  return nfe_->Emitente.UF;
}

// The rate left after a percentage reduction: 60 off a rate of 10 gives 0.4 * 10 = 4. It is not
// rounded to money here; only the amount computed from it is.
static double Efetiva(double reducao, double aliquota) {
  return static_cast<double>((1 - reducao / Extended{100}) * aliquota);
}

double TUBTrib::AliquotaEfetivaIBSUF() const {
  return Efetiva(ReducaoIBSUF, AliquotaIBSUF);
}
double TUBTrib::AliquotaEfetivaIBSMun() const {
  return Efetiva(ReducaoIBSMun, AliquotaIBSMun);
}
double TUBTrib::AliquotaEfetivaCBS() const {
  return Efetiva(ReducaoCBS, AliquotaCBS);
}

// One nonzero rate among the three is enough for a base, and all three taxes share it. Unlike
// BaseSemFrete it includes the item's freight, and unlike BaseICMS it takes no reduction.
Currency TUBTrib::BaseCalculo() const {
  if (AliquotaIBSUF == 0 && AliquotaIBSMun == 0 && AliquotaCBS == 0)
    return Currency();
  return R2(Ext(item_->ValorProduto() + item_->ValorFrete) * UmMenosDesconto(item_->Nfe()));
}

Currency TUBTrib::ValorIBSUF() const {
  // Without a reduction the stored rate is used as it is, with no detour through the effective
  // one. On a base of 200, a rate of 0.1 gives 0.20; reduced by 60 it becomes 0.04 and gives 0.08.
  const double aliquota = ReducaoIBSUF == 0 ? AliquotaIBSUF : AliquotaEfetivaIBSUF();
  return R2(Ext(BaseCalculo()) * aliquota / 100);
}

Currency TUBTrib::ValorIBSMun() const {
  const double aliquota = ReducaoIBSMun == 0 ? AliquotaIBSMun : AliquotaEfetivaIBSMun();
  return R2(Ext(BaseCalculo()) * aliquota / 100);
}

Currency TUBTrib::ValorCBS() const {
  if (ReducaoCBS == 0)
    return R2(Ext(BaseCalculo()) * AliquotaCBS / 100);
  // The reduced amount is written rate first: the order of the products is
  // the order of their roundings.
  return R2(AliquotaEfetivaCBS() / Extended{100} * Ext(BaseCalculo()));
}

// Adds two amounts already rounded, so it agrees with its parts; one rounding of the base times
// the summed rates could differ.
Currency TUBTrib::ValorIBS() const {
  return ValorIBSUF() + ValorIBSMun();
}

// The sum of ArredondarMoeda(valor(item)) over the items, in list order.
static Currency Soma(const TNfe &nfe,
                     const std::function<Currency(const TNfeProdutoItem &)> &valor) {
  Currency soma;
  for (int i = 0; i < nfe.Itens.Count(); ++i)
    soma += ArredondarMoeda(valor(nfe.Itens[i]));
  return soma;
}

// The sum over the items that do not retain their ST (CST other than 60).
static Currency SomaSemSTRetido(const TNfe &nfe,
                                const std::function<Currency(const TNfeProdutoItem &)> &valor) {
  return Soma(
      nfe, [&](const TNfeProdutoItem &item) { return item.CST == 60 ? Currency() : valor(item); });
}

// Pins the product total while the object lives, sparing the items' bases a new sum for each
// discount ratio. The previous pin is saved before it is replaced; inside an outer scope
// ValorProdutos() returns that pin, so nested scopes keep the same total. Quantities and prices
// must not change meanwhile, or the pinned total goes stale.
TNfeTotalizador::TProdutosFixos::TProdutosFixos(const TNfeTotalizador &totalizador)
    : totalizador_(totalizador), anterior_(totalizador.produtosFixos_) {
  totalizador.produtosFixos_ = totalizador.ValorProdutos();
}

// Restoring the saved state, rather than clearing it, lets scopes nest, as long as they end in
// reverse order.
TNfeTotalizador::TProdutosFixos::~TProdutosFixos() {
  totalizador_.produtosFixos_ = anterior_;
}

Currency TNfeTotalizador::ValorProdutos() const {
  if (produtosFixos_)
    return *produtosFixos_;
  return Soma(*nfe_, &TNfeProdutoItem::ValorProduto);
}

// amount / ValorProdutos as the unit divides money by money: the scaled
// counts divided in extended precision, stored as a double.
static double Fator(const TNfeTotalizador &totalizador, Currency valor) {
  const Currency produtos = totalizador.ValorProdutos();
  // Guards the division: an invoice with no products has ratio 0, whatever the amount.
  if (produtos <= Currency())
    return 0;
  // Both counts have the same scale, which cancels out: 10.00 over 200.00 is 0.05.
  return static_cast<double>(static_cast<Extended>(valor.Raw()) / produtos.Raw());
}

double TNfeTotalizador::FatorDesconto() const {
  return Fator(*this, ValorDesconto);
}
double TNfeTotalizador::FatorFrete() const {
  return Fator(*this, ValorFrete);
}
double TNfeTotalizador::FatorSeguro() const {
  return Fator(*this, ValorSeguro);
}
double TNfeTotalizador::FatorOutras() const {
  return Fator(*this, ValorOutras);
}

Currency TNfeTotalizador::BaseICMS() const {
  return Soma(*nfe_, &TNfeProdutoItem::BaseICMS);
}
Currency TNfeTotalizador::ValorICMS() const {
  return Soma(*nfe_, &TNfeProdutoItem::ValorICMS);
}

Currency TNfeTotalizador::BaseICMSST() const {
  return SomaSemSTRetido(*nfe_, [](const TNfeProdutoItem &item) { return item.BaseICMSST; });
}

Currency TNfeTotalizador::ValorICMSST() const {
  return SomaSemSTRetido(*nfe_, [](const TNfeProdutoItem &item) { return item.ValorICMSST; });
}

Currency TNfeTotalizador::ValorDesoneracao() const {
  return Soma(*nfe_, [](const TNfeProdutoItem &item) { return item.ValorDesoneracao; });
}

Currency TNfeTotalizador::BaseIPI() const {
  return Soma(*nfe_, &TNfeProdutoItem::BaseIPI);
}
Currency TNfeTotalizador::ValorIPI() const {
  return Soma(*nfe_, &TNfeProdutoItem::ValorIPI);
}

Currency TNfeTotalizador::ValorIPIDevolvido() const {
  return Soma(*nfe_, &TNfeProdutoItem::ValorIPIDevolvido);
}

Currency TNfeTotalizador::ValorPIS() const {
  return Soma(*nfe_, &TNfeProdutoItem::ValorPIS);
}
Currency TNfeTotalizador::ValorCOFINS() const {
  return Soma(*nfe_, &TNfeProdutoItem::ValorCOFINS);
}

Currency TNfeTotalizador::ValorNota() const {
  // ICMS, PIS, COFINS, IBS and CBS are not added to the value; ST joins it only where not
  // retained. Products 100, IPI 5, freight 10 and discount 8, the rest zero, give 107.
  return ArredondarMoeda(ValorProdutos() + ValorICMSST() + ValorIPI() + ValorIPIDevolvido() +
                         ValorFrete + ValorSeguro + ValorOutras - ValorDesconto -
                         ValorDesoneracao());
}

Currency TNfeTotalizador::BaseIBSCBS() const {
  return Soma(*nfe_, [](const TNfeProdutoItem &item) { return item.UBTrib.BaseCalculo(); });
}

Currency TNfeTotalizador::ValorIBSUF() const {
  return Soma(*nfe_, [](const TNfeProdutoItem &item) { return item.UBTrib.ValorIBSUF(); });
}

Currency TNfeTotalizador::ValorIBSMun() const {
  return Soma(*nfe_, [](const TNfeProdutoItem &item) { return item.UBTrib.ValorIBSMun(); });
}

Currency TNfeTotalizador::ValorIBS() const {
  return Soma(*nfe_, [](const TNfeProdutoItem &item) { return item.UBTrib.ValorIBS(); });
}

Currency TNfeTotalizador::ValorCBS() const {
  return Soma(*nfe_, [](const TNfeProdutoItem &item) { return item.UBTrib.ValorCBS(); });
}

// Shares the four invoice amounts among the items by product value, keeping in the locals what is
// still to be given out. A discount of 10 over items of 60 and 40 has ratio 0.1: the first takes
// 6, the last the remaining 4. With a product total of zero the ratios are 0 and the last item
// takes everything. The freight shares feed BaseICMS and BaseCalculo, so bases read earlier may
// differ.
void TNfe::RatearValores() {
  Currency desconto = Totalizador.ValorDesconto;
  Currency seguro = Totalizador.ValorSeguro;
  Currency frete = Totalizador.ValorFrete;
  Currency outras = Totalizador.ValorOutras;
  // The ratios once, before any share changes.
  const double fatorDesconto = Totalizador.FatorDesconto();
  const double fatorSeguro = Totalizador.FatorSeguro();
  const double fatorFrete = Totalizador.FatorFrete();
  const double fatorOutras = Totalizador.FatorOutras();
  for (int i = 0; i < Itens.Count(); ++i) {
    TNfeProdutoItem &item = Itens[i];
    if (i == Itens.Count() - 1) {
      // The last item absorbs every rounding difference, even into a
      // negative share.
      item.ValorDesconto = desconto;
      item.ValorSeguro = seguro;
      item.ValorFrete = frete;
      item.ValorOutras = outras;
      break;
    }
    const Extended valor = Ext(item.ValorProduto());
    item.ValorDesconto = R2(valor * fatorDesconto);
    item.ValorSeguro = R2(valor * fatorSeguro);
    item.ValorFrete = R2(valor * fatorFrete);
    item.ValorOutras = R2(valor * fatorOutras);
    desconto -= item.ValorDesconto;
    seguro -= item.ValorSeguro;
    frete -= item.ValorFrete;
    outras -= item.ValorOutras;
  }
}

void TNfe::RecalcularFaturas() {
  const int n = Faturas.Count();
  if (n == 0)
    return;
  // It needs a name to last through ValorNota(); a temporary would drop the pin at the end of this
  // statement.
  const TNfeTotalizador::TProdutosFixos produtos(Totalizador);
  const Currency valorNota = Totalizador.ValorNota();
  const Currency parte = R2(Ext(valorNota) / n);
  for (int i = 0; i < n; ++i)
    Faturas[i].Valor = parte;
  // The total less the other n - 1 parts, so the instalments add up exactly to the invoice: for
  // 100.00 in three parts of 33.33, the last becomes 100.00 - 99.99 + 33.33 = 33.34.
  Faturas[n - 1].Valor = valorNota - n * parte + parte;
}
} // namespace vekt::app
