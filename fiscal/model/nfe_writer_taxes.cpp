// The imposto group of an item and its taxes other than ICMS, the returned
// goods' tax (impostoDevol) and the item observations (obsItem).
#include "fiscal/model/nfe_writer.h"

#include "fiscal/model/dfe_texts.h"
#include "fiscal/model/dfe_util.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <string_view>

namespace vekt::fiscal::model {
using runtime::Currency;
using runtime::Trim;

// Builds the tax group of an item by calling one generator per tax; a tax that does not apply
// comes back as nullptr and goes to AppendChild as such. PIS, COFINS and their ST forms share two
// algorithms: a constant Contribuicao supplies tags, ids and texts, a ValoresContribuicao carries
// the item's figures, and the percentage or quantity form is chosen from those figures.
// Conflicting or invalid data raises an alert and writing goes on. Item data is only read, except
// that GerarIPI stores a default framing code in the model.
static constexpr const char *DscVBC = "Valor da BC do ICMS";
static constexpr const char *DscQBCProd = "BC da CIDE";
static constexpr const char *DscVAliqProd = "Valor da alíquota (em reais)";

// How the rates of this document are written: four decimals in at most seven
// characters from layout 3.10, two in five before.
namespace {
// Pairs the number format with the maximum length given to AddNode, so that the free functions
// below need not know the layout version. The two must change together: four decimals in a field
// of five characters would leave no room for a rate such as 1.6500.
struct Aliquota {
  uint8_t tipo;
  int16_t max;
};

// The texts that tell PIS from COFINS, and PIS-ST from COFINS-ST; the
// algorithm is one.
struct Contribuicao {
  // One constant of this type describes one group. The constants use designated initializers,
  // which C++ requires in declaration order, so moving a member here means moving it in the four
  // constants. A text without a default that is left out becomes a null pointer, not an empty
  // string.
  const char *grupo;
  const char *idCST = ""; // PIS and COFINS only
  const char *idVBC;
  const char *tagAliquota;
  const char *idAliquota;
  const char *dscAliquota;
  const char *idQBCProd;
  const char *idVAliqProd;
  const char *tagValor;
  const char *idValor;
  const char *dscValor;
  const char *idAlerta;
  const char *tagAlerta;
  const char *mensagemAlerta;
  const char *dscAlerta;
  // PISST and COFINSST only.
  const char *tagIndicador = "";
  // The three indicator texts default to empty because GerarContribuicao, which handles PIS and
  // COFINS, never reads them.
  const char *idIndicador = "";
  const char *dscIndicador = "";
};

// Filled by position from the four callers. The five amounts in the middle have one type, so a
// swap such as valor and qBCProd compiles and writes wrong figures; keep the order base, rate,
// value, quantity, amount per unit.
struct ValoresContribuicao {
  std::string CST; // empty for the ST groups
  Currency vBC;
  Currency aliquota;
  Currency valor;
  Currency qBCProd;
  Currency vAliqProd;
  std::string indicador; // empty when not informed
};
} // namespace

// The alert texts name the rate tag, pPIS or pCOFINS, so they exist in two versions; the normal
// and the ST group of a tax share one.
static constexpr const char *AlertaPIS = "As TAG <vBC> e <pPIS> não podem ser informadas em "
                                         "conjunto com as TAG <qBCProd> e <vAliqProd>";
static constexpr const char *AlertaCOFINS = "As TAG <vBC> e <pCOFINS> não podem ser informadas "
                                            "em conjunto com as TAG <qBCProd> e <vAliqProd>";
static constexpr const char *DscPIS = "Alíquota do PIS (em percentual)";
static constexpr const char *DscCOFINS = "Alíquota da COFINS (em percentual)";
// The COFINS groups share the PIS description of their alert.
static constexpr const char *DscOutras = "Grupo PIS outras operações";

// The subgroup names are not listed here: GerarContribuicao forms them from grupo, so PIS leads to
// PISAliq, PISQtde, PISNT and PISOutr.
static constexpr Contribuicao PIS{.grupo = "PIS",
                                  .idCST = "Q06",
                                  .idVBC = "Q07",
                                  .tagAliquota = "pPIS",
                                  .idAliquota = "Q08",
                                  .dscAliquota = DscPIS,
                                  .idQBCProd = "Q10",
                                  .idVAliqProd = "Q11",
                                  .tagValor = "vPIS",
                                  .idValor = "Q09",
                                  .dscValor = "Valor do PIS",
                                  .idAlerta = "Q05",
                                  .tagAlerta = "PISOutr",
                                  .mensagemAlerta = AlertaPIS,
                                  .dscAlerta = DscOutras};
// Has the same shape as the PIS constant; what differs is text alone, so a rule that should hold
// for one tax only cannot be expressed here and would need a branch in the algorithm.
static constexpr Contribuicao COFINS{.grupo = "COFINS",
                                     .idCST = "S06",
                                     .idVBC = "S07",
                                     .tagAliquota = "pCOFINS",
                                     .idAliquota = "S08",
                                     .dscAliquota = DscCOFINS,
                                     .idQBCProd = "S09",
                                     .idVAliqProd = "S10",
                                     .tagValor = "vCOFINS",
                                     .idValor = "S11",
                                     .dscValor = "Valor do COFINS",
                                     .idAlerta = "S05",
                                     .tagAlerta = "COFINSOutr",
                                     .mensagemAlerta = AlertaCOFINS,
                                     .dscAlerta = DscOutras};
// Leaves idCST at its empty default, since the ST groups have no CST element. The rate and value
// tags are those of the plain PIS; the enclosing group tells them apart.
static constexpr Contribuicao PISST{.grupo = "PISST",
                                    .idVBC = "R02",
                                    .tagAliquota = "pPIS",
                                    .idAliquota = "R03",
                                    .dscAliquota = DscPIS,
                                    .idQBCProd = "R04",
                                    .idVAliqProd = "R05",
                                    .tagValor = "vPIS",
                                    .idValor = "R06",
                                    .dscValor = "Valor do PIS",
                                    .idAlerta = "R01",
                                    .tagAlerta = "PISST",
                                    .mensagemAlerta = AlertaPIS,
                                    .dscAlerta = DscOutras,
                                    .tagIndicador = "indSomaPISST",
                                    .idIndicador = "R07",
                                    .dscIndicador =
                                        "Indica se o valor do PIS ST compõe o valor total da NF-e"};
// The indicator tag carries the group's own name, unlike pCOFINS and vCOFINS, which are the same
// tags as in the plain COFINS group.
static constexpr Contribuicao COFINSST{
    .grupo = "COFINSST",
    .idVBC = "T02",
    .tagAliquota = "pCOFINS",
    .idAliquota = "T03",
    .dscAliquota = DscCOFINS,
    .idQBCProd = "T04",
    .idVAliqProd = "T05",
    .tagValor = "vCOFINS",
    .idValor = "T06",
    .dscValor = "Valor do COFINS",
    .idAlerta = "T01",
    .tagAlerta = "COFINSST",
    .mensagemAlerta = AlertaCOFINS,
    .dscAlerta = "Grupo de COFINS Substituição Tributária",
    .tagIndicador = "indSomaCOFINSST",
    .idIndicador = "T07",
    .dscIndicador = "Indica se o valor da COFINS ST compõe o valor total da NF-e"};

// The percentage form: base, rate and value.
static void AnexarFormaAliquota(TVektXmlWriter &writer, TVektXmlNode &grupo, const Contribuicao &c,
                                const ValoresContribuicao &v, Aliquota aliquota) {
  // The parent may be a subgroup such as PISAliq or, for the ST groups, the group itself; the
  // function only appends to the node it is given.
  grupo.AppendChild(writer.AddNode(tcDe2, c.idVBC, "vBC", 1, 15, 1, v.vBC, DscVBC));
  // The rate is the one field whose format depends on the layout version, which is why aliquota is
  // passed in; base and value are fixed.
  grupo.AppendChild(writer.AddNode(aliquota.tipo, c.idAliquota, c.tagAliquota, 1, aliquota.max, 1,
                                   v.aliquota, c.dscAliquota));
  grupo.AppendChild(writer.AddNode(tcDe2, c.idValor, c.tagValor, 1, 15, 1, v.valor, c.dscValor));
}

// The quantity form: taxed quantity, amount per unit and value.
static void AnexarFormaQuantidade(TVektXmlWriter &writer, TVektXmlNode &grupo,
                                  const Contribuicao &c, const ValoresContribuicao &v) {
  // Quantity and amount per unit have a fixed format in every layout, so this form takes no
  // Aliquota.
  grupo.AppendChild(writer.AddNode(tcDe4, c.idQBCProd, "qBCProd", 1, 16, 1, v.qBCProd, DscQBCProd));
  grupo.AppendChild(
      writer.AddNode(tcDe4, c.idVAliqProd, "vAliqProd", 1, 15, 1, v.vAliqProd, DscVAliqProd));
  grupo.AppendChild(writer.AddNode(tcDe2, c.idValor, c.tagValor, 1, 15, 1, v.valor, c.dscValor));
}

// Tests the sum, so one of the two is enough: a base of 0 with a rate of 1.65 gives 1.65 and
// counts as the percentage form. The tax value is not considered.
static bool FormaAliquota(const ValoresContribuicao &v) {
  return Positivo(v.aliquota + v.vBC);
}
// The counterpart for the quantity form. The two tests are independent and may both be true; the
// callers then raise an alert and let this one win.
static bool FormaQuantidade(const ValoresContribuicao &v) {
  return Positivo(v.vAliqProd + v.qBCProd);
}

// PIS or COFINS: the subgroup follows the CST (Aliq, Qtde, NT or Outr).
static TVektXmlNodePtr GerarContribuicao(TVektXmlWriter &writer, const Contribuicao &c,
                                         const ValoresContribuicao &v, bool nfce,
                                         Aliquota aliquota) {
  // The view points into v.CST. The callers pass v as a temporary, which lives until the call
  // returns, so the view must not outlast this function.
  const std::string_view cst = v.CST;
  // Text comparison works as a range here because the codes have two characters with a leading
  // zero: 07 lies between 04 and 09, while 10 and an empty text do not.
  const bool naoTributado = cst >= "04" && cst <= "09";
  // All five amounts must be exactly zero; a single nonzero one, even negative, keeps the group.
  const bool semValores = v.vBC == Currency() && v.aliquota == Currency() &&
                          v.valor == Currency() && v.qBCProd == Currency() &&
                          v.vAliqProd == Currency();
  // An NFC-e leaves out an empty PIS or COFINS unless its CST says why.
  if (nfce && semValores && !naoTributado && cst != "49" && cst != "99")
    return nullptr;
  // From here the group is certain and gets one subgroup. On model 55 this point is always
  // reached, zeros or not; on an NFC-e a zeroed CST 01 has already returned, while a zeroed 07
  // goes on to write its NT subgroup.
  TVektXmlNodePtr result = writer.CreateElement(c.grupo);
  // A std::string is needed so that the suffix can be joined with +, which does not work on two
  // character pointers.
  const std::string grupo = c.grupo;
  // Set by criarSubgrupo. A branch must call the lambda before it dereferences sub, otherwise it
  // would use a null pointer.
  TVektXmlNode *sub = nullptr;
  auto criarSubgrupo = [&](const char *sufixo) {
    sub = result->AppendChild(writer.CreateElement(grupo + sufixo));
    // The CST comes first in whichever subgroup is created, before any amounts.
    sub->AppendChild(writer.AddNode(tcStr, c.idCST, "CST", 2, 2, 1, v.CST, DscCST));
  };
  // Codes 01 and 02 always take the percentage form, even if a quantity was filled in, and raise
  // no alert about it.
  if (cst == "01" || cst == "02") {
    criarSubgrupo("Aliq");
    AnexarFormaAliquota(writer, *sub, c, v, aliquota);
  } else if (cst == "03") {
    // Code 03 fixes the quantity form in the same way; base and rate of the item are ignored.
    criarSubgrupo("Qtde");
    AnexarFormaQuantidade(writer, *sub, c, v);
  } else if (naoTributado) {
    // The subgroup holds the CST alone, so any amounts the item has under codes 04 to 09 are not
    // written.
    criarSubgrupo("NT");
  } else {
    // The remaining codes, such as 49 and 99, leave the form open, so the figures decide. With
    // both forms filled the alert is raised and the quantity form is written.
    if (FormaAliquota(v) && FormaQuantidade(v))
      writer.AddAlert(c.idAlerta, c.tagAlerta, c.dscAlerta, c.mensagemAlerta);
    criarSubgrupo("Outr");
    // With neither form filled the percentage form is used, so the subgroup then carries base,
    // rate and value at zero.
    if (FormaQuantidade(v))
      AnexarFormaQuantidade(writer, *sub, c, v);
    else
      AnexarFormaAliquota(writer, *sub, c, v, aliquota);
  }
  return result;
}

// PISST or COFINSST: one of the two forms, the quantity form when both are
// filled; nothing when neither is.
static TVektXmlNodePtr GerarContribuicaoST(TVektXmlWriter &writer, const Contribuicao &c,
                                           const ValoresContribuicao &v, bool v4,
                                           Aliquota aliquota) {
  // Both answers are kept because they are used three times: for the conflict alert, for the
  // decision to write nothing and for the choice of form.
  const bool aliq = FormaAliquota(v);
  const bool quantidade = FormaQuantidade(v);
  if (aliq && quantidade)
    writer.AddAlert(c.idAlerta, c.tagAlerta, c.dscAlerta, c.mensagemAlerta);
  // A tax value without base, rate, quantity or amount per unit does not make a group.
  if (!aliq && !quantidade)
    return nullptr;
  TVektXmlNodePtr result = writer.CreateElement(c.grupo);
  // The fields go directly under the group, as the ST taxes have neither CST nor subgroup.
  if (quantidade)
    AnexarFormaQuantidade(writer, *result, c, v);
  else
    AnexarFormaAliquota(writer, *result, c, v, aliquota);
  // The indicator exists from layout 4 on and is written only if informed. It must come last,
  // after the value, which is why it stands outside the two form functions.
  if (v4 && !v.indicador.empty())
    result->AppendChild(
        writer.AddNode(tcStr, c.idIndicador, c.tagIndicador, 1, 1, 1, v.indicador, c.dscIndicador));
  return result;
}

// The order of the calls fixes the order of the elements in the output, so a new tax has to be
// inserted at its place and not just appended. The element itself is always returned; even an
// adjustment note without item taxes keeps vTotTrib and the reform group in it.
TVektXmlNodePtr TNFeXmlWriter::GerarImposto(int Item) {
  const TDetCollectionItem &det = NFe.det.Items(Item);
  const TImposto &imposto = det.imposto;
  TVektXmlNodePtr result = CreateElement("imposto");
  result->AppendChild(AddNode(tcDe2, "M02", "vTotTrib", 1, 15, kOpcional, imposto.vTotTrib,
                              "Valor Aproximado Total de Tributos"));
  // Credit and debit notes carry no item taxes but the reform's, except
  // the credit note of kind 03; the reform's come last in every case.
  const bool notaDeAjuste = NFe.ide.finNFe == TFinNFe::fin5 || NFe.ide.finNFe == TFinNFe::fin6;
  if (!notaDeAjuste || NFe.ide.tpNFCredito == TtpNFCredito::cred03) {
    // An item is a service if its ISSQN taxation kind is set or, above layout 3.0, if it has a
    // service list code. The second test is needed because GerarISSQN writes cSitTrib only in the
    // 2.x layouts, so later documents may leave it unset.
    const bool servico = imposto.ISSQN.cSitTrib != TCSitTrib::sittNenhum ||
                         (NFe.infNFe.versao > 3.0 && !imposto.ISSQN.cListServ.empty());
    if (servico) {
      // Services carry ISSQN in place of ICMS and II. IPI may stand beside it from layout 3 on and
      // precedes it.
      if (VersaoAoMenos(3))
        result->AppendChild(GerarIPI(Item));
      result->AppendChild(GerarISSQN(Item));
    } else {
      // Goods take the other route: ICMS, IPI and II. An item never has both ICMS and ISSQN.
      result->AppendChild(GerarICMS(Item));
      result->AppendChild(GerarIPI(Item));
      result->AppendChild(GerarII(Item));
    }
    // PIS and COFINS apply to goods and services alike, so they stand outside the branch. Each
    // plain tax is followed by its ST form.
    result->AppendChild(GerarPIS(Item));
    result->AppendChild(GerarPISST(Item));
    result->AppendChild(GerarCOFINS(Item));
    result->AppendChild(GerarCOFINSST(Item));
    // GerarICMSUFDest makes no test of its own, so this sharing percentage alone decides. With
    // pICMSInterPart at zero the group is left out whatever its other amounts are.
    if (Positivo(imposto.ICMSUFDest.pICMSInterPart))
      result->AppendChild(GerarICMSUFDest(Item));
  }
  // Outside the condition above on purpose: adjustment notes need it too. The call also sets the
  // flag that lets the document's IBSCBSTot be written.
  result->AppendChild(GerarIBSCBS(imposto.IBSCBS));
  return result;
}

TVektXmlNodePtr TNFeXmlWriter::GerarIPI(int Item) {
  // Only model 55 carries IPI, so an NFC-e returns before anything is read or changed.
  if (NFe.ide.mod != 55)
    return nullptr;
  // A non-const reference, because the framing code may be replaced in the model further down.
  TIPI &ipi = NFe.det.Items(Item).imposto.IPI;
  // These four codes lead to IPITrib with amounts; the others lead to IPINT with the CST alone,
  // and only when the option GerarIPINaoTributado is on.
  const bool tributado = ipi.CST == TIPICST::ipi00 || ipi.CST == TIPICST::ipi49 ||
                         ipi.CST == TIPICST::ipi50 || ipi.CST == TIPICST::ipi99;
  if (!tributado && !Opcoes().GerarIPINaoTributado)
    return nullptr;
  const Currency zero;
  // An item with CST 00, no framing code and zero figures is taken as having no IPI. The CST is
  // part of the test: a zeroed item with code 49, 50 or 99 still gets its group.
  if (Trim(ipi.cEnq).empty() && ipi.CST == TIPICST::ipi00 && ipi.vBC == zero && ipi.qUnid == zero &&
      ipi.vUnid == zero && ipi.pIPI == zero && ipi.vIPI == zero)
    return nullptr;

  TVektXmlNodePtr result = CreateElement("IPI");
  // clEnq is written up to the layouts before 4 and dropped from then on.
  if (!VersaoAoMenos(4))
    result->AppendChild(AddNode(tcStr, "O02", "clEnq", 1, 5, kOpcional, ipi.clEnq,
                                "Classe de enquadramento do IPI para Cigarros e Bebidas"));
  result->AppendChild(AddNode(tcStr, "O03", "CNPJProd", 14, 14, kOpcional, ipi.CNPJProd,
                              "CNPJ do produtor da mercadoria, quando diferente do emitente"));
  result->AppendChild(
      AddNode(tcStr, "O04", "cSelo", 1, 60, kOpcional, ipi.cSelo, "Código do selo"));
  result->AppendChild(AddNode(tcInt64, "O05", "qSelo", 1, 12, kOpcional, ipi.qSelo,
                              "Quantidade de selo de controle"));
  // 999 is the legal framing of an item with no other.
  if (Trim(ipi.cEnq).empty())
    ipi.cEnq = "999";
  // The default was stored in the item itself, so whoever reads the model afterwards sees 999 as
  // well. That assignment has to stay before this line, or a mandatory field would be given an
  // empty text.
  result->AppendChild(AddNode(tcStr, "O06", "cEnq", 3, 3, kObrigatorio, ipi.cEnq,
                              "Código de Enquadramento Legal do IPI"));

  const std::string cst = IPICSTToStr(ipi.CST);
  // The non-taxed case ends here; reaching this point means the option allowed it.
  if (!tributado) {
    TVektXmlNode *ipint = result->AppendChild(CreateElement("IPINT"));
    ipint->AppendChild(AddNode(tcStr, "O09", "CST", 2, 2, kObrigatorio, cst, DscCST));
    return result;
  }
  // The same rule as for PIS and COFINS: quantity or amount per unit selects the unit form, and if
  // base or rate is also filled there is an alert and the unit form is kept.
  const bool porUnidade = Positivo(ipi.vUnid + ipi.qUnid);
  if (Positivo(ipi.pIPI + ipi.vBC) && porUnidade)
    AddAlert("O07", "IPITrib", "IPI Tributável",
             "As TAG <vBC> e <pIPI> não podem ser informadas em conjunto com as TAG <qUnid> e "
             "<vUnid>");
  TVektXmlNode *trib = result->AppendChild(CreateElement("IPITrib"));
  trib->AppendChild(AddNode(tcStr, "O09", "CST", 2, 2, kObrigatorio, cst, DscCST));
  if (porUnidade) {
    trib->AppendChild(AddNode(tcDe4, "O11", "qUnid", 1, 16, kObrigatorio, ipi.qUnid,
                              "Quantidade total na unidade padrão para tributação (somente para "
                              "os produtos tributados por unidade)"));
    trib->AppendChild(AddNode(tcDe4, "O12", "vUnid", 1, 15, kObrigatorio, ipi.vUnid,
                              "Valor por Unidade Tributável"));
  } else {
    // Also the fallback when both forms are empty: a zeroed item with CST 50 writes vBC and pIPI
    // at zero.
    trib->AppendChild(AddNode(tcDe2, "O10", "vBC", 1, 15, kObrigatorio, ipi.vBC, DscVBC));
    trib->AppendChild(AddNode(FormatoValor4ou2, "O13", "pIPI", 1, TamanhoAliquota(), kObrigatorio,
                              ipi.pIPI, "Alíquota do IPI"));
  }
  // The tax value closes either form and is taken from the model, not computed from the fields
  // before it.
  trib->AppendChild(AddNode(tcDe2, "O14", "vIPI", 1, 15, kObrigatorio, ipi.vIPI,
                            "Valor do Imposto sobre Produtos Industrializados"));
  return result;
}

TVektXmlNodePtr TNFeXmlWriter::GerarII(int Item) {
  const TDetCollectionItem &det = NFe.det.Items(Item);
  const TII &ii = det.imposto.II;
  // An import (CFOP 3xxx) always carries the group, zeros included.
  const bool importacao = Trim(det.prod.CFOP).starts_with('3');
  // Outside an import one positive amount is enough to bring the group, and then all four fields
  // are written. With CFOP 3102 it is written even if the four are zero.
  if (!importacao && !Positivo(ii.vBC) && !Positivo(ii.vDespAdu) && !Positivo(ii.vII) &&
      !Positivo(ii.vIOF))
    return nullptr;
  TVektXmlNodePtr result = CreateElement("II");
  result->AppendChild(AddNode(tcDe2, "P02", "vBC", 1, 15, kObrigatorio, ii.vBC, DscVBC));
  result->AppendChild(AddNode(tcDe2, "P03", "vDespAdu", 1, 15, kObrigatorio, ii.vDespAdu,
                              "Valor das despesas aduaneiras"));
  result->AppendChild(
      AddNode(tcDe2, "P04", "vII", 1, 15, kObrigatorio, ii.vII, "Valor do Imposto de Importação"));
  result->AppendChild(AddNode(tcDe2, "P04", "vIOF", 1, 15, kObrigatorio, ii.vIOF,
                              "Valor do Imposto sobre operações Financeiras"));
  return result;
}

// Only gathers the item's figures for GerarContribuicao. Any model other than 55 is treated as an
// NFC-e there. The conversion to int16_t is explicit because brace initialization rejects
// narrowing.
TVektXmlNodePtr TNFeXmlWriter::GerarPIS(int Item) {
  const TPIS &pis = NFe.det.Items(Item).imposto.PIS;
  return GerarContribuicao(
      *this, PIS,
      {CSTPISToStr(pis.CST), pis.vBC, pis.pPIS, pis.vPIS, pis.qBCProd, pis.vAliqProd, ""},
      NFe.ide.mod != 55, {FormatoValor4ou2, int16_t(TamanhoAliquota())});
}

// Differs from GerarPIS in the source fields and the constant alone; the rules for leaving the
// group out and for choosing the subgroup are common to both.
TVektXmlNodePtr TNFeXmlWriter::GerarCOFINS(int Item) {
  const TCOFINS &cofins = NFe.det.Items(Item).imposto.COFINS;
  return GerarContribuicao(*this, COFINS,
                           {CSTCofinsToStr(cofins.CST), cofins.vBC, cofins.pCOFINS, cofins.vCOFINS,
                            cofins.qBCProd, cofins.vAliqProd, ""},
                           NFe.ide.mod != 55, {FormatoValor4ou2, int16_t(TamanhoAliquota())});
}

// The CST is passed empty, since the ST form has none. The last value is the indicator, which the
// shared function ignores below layout 4.
TVektXmlNodePtr TNFeXmlWriter::GerarPISST(int Item) {
  const TPISST &st = NFe.det.Items(Item).imposto.PISST;
  return GerarContribuicaoST(
      *this, PISST,
      {"", st.vBC, st.pPIS, st.vPIS, st.qBCProd, st.vAliqProd, IndSomaPISSTToStr(st.indSomaPISST)},
      VersaoAoMenos(4), {FormatoValor4ou2, int16_t(TamanhoAliquota())});
}

// Same call as GerarPISST with the COFINS data. Unlike the plain COFINS it does not look at the
// document model: the figures alone decide whether there is a group.
TVektXmlNodePtr TNFeXmlWriter::GerarCOFINSST(int Item) {
  const TCOFINSST &st = NFe.det.Items(Item).imposto.COFINSST;
  return GerarContribuicaoST(*this, COFINSST,
                             {"", st.vBC, st.pCOFINS, st.vCOFINS, st.qBCProd, st.vAliqProd,
                              IndSomaCOFINSSTToStr(st.indSomaCOFINSST)},
                             VersaoAoMenos(4), {FormatoValor4ou2, int16_t(TamanhoAliquota())});
}

TVektXmlNodePtr TNFeXmlWriter::GerarISSQN(int Item) {
  static constexpr const char *DscCMunFG = "Código do Município FG";
  static constexpr const char *DscCListServ = "Lista Prestação de Serviços";
  const TISSQN &issqn = NFe.det.Items(Item).imposto.ISSQN;
  // The group is left out only when amounts, municipality and service code are all missing; a
  // municipality alone is enough to write it.
  if (!Positivo(issqn.vBC) && !Positivo(issqn.vAliq) && !Positivo(issqn.vISSQN) &&
      issqn.cMunFG < 1 && issqn.cListServ.empty())
    return nullptr;
  const double versao = NFe.infNFe.versao;
  // Layout 3.10 changes the form of the service code and adds the long tail of fields at the end,
  // so both places depend on this flag.
  const bool v310 = VersaoAoMenos(3.1);
  TVektXmlNodePtr result = CreateElement("ISSQN");
  result->AppendChild(AddNode(tcDe2, "U02", "vBC", 1, 15, kObrigatorio, issqn.vBC,
                              "Valor da Base de Cálculo do ISSQN"));
  result->AppendChild(AddNode(FormatoValor4ou2, "U03", "vAliq", 1, TamanhoAliquota(), kObrigatorio,
                              issqn.vAliq, "Alíquota"));
  result->AppendChild(AddNode(tcDe2, "U04", "vISSQN", 1, 15, kObrigatorio, issqn.vISSQN,
                              "Valor do Imposto sobre Serviço de Qualquer Natureza"));
  // The brace conversion to int64_t only widens the number.
  result->AppendChild(
      AddNode(tcInt, "U05", "cMunFG", 7, 7, kObrigatorio, int64_t{issqn.cMunFG}, DscCMunFG));
  // The code is checked even when it is zero, so a group written for its amounts without a
  // municipality raises this alert.
  if (!CodigoMunicipioValido(issqn.cMunFG))
    AddAlert("U05", "cMunFG", DscCMunFG, ErrMsgInvalido);

  // From layout 3.10 the item is written "14.01" and looked up as 1401.
  std::string item = issqn.cListServ;
  // Removes the separator at position 2: 14.01 gives 14 and 01, joined to 1401. The size test
  // protects substr, which throws when its start lies past the end; a code of two characters such
  // as 14 is kept as it is.
  if (v310)
    item = item.substr(0, 2) + (item.size() > 3 ? item.substr(3, 2) : std::string());
  // The element receives the code as the model holds it; item, without the separator, serves the
  // lookup only. The expected length is 5 from layout 3.10 and 3 to 4 before.
  result->AppendChild(AddNode(tcStr, "U06", "cListServ", v310 ? 5 : 3, v310 ? 5 : 4, kObrigatorio,
                              issqn.cListServ, DscCListServ));
  // An option controls the lookup. A code that is not a number becomes 0 and is looked up as such;
  // an empty code is skipped here.
  if (Opcoes().ValidarListaServicos && !issqn.cListServ.empty() &&
      !ItemListaServicoValido(runtime::StrToIntDef(item, 0)))
    AddAlert("U06", "cListServ", DscCListServ, ErrMsgInvalido);

  // The taxation kind is written in the 2.x layouts alone: at least 2 and below 3.0.
  if (VersaoAoMenos(2) && versao < 3.0)
    result->AppendChild(AddNode(tcStr, "U07", "cSitTrib", 1, 1, kObrigatorio,
                                CSitTribToStr(issqn.cSitTrib), "Código de Tributação do ISSQN"));
  if (v310) {
    // Wraps what the five optional amounts have in common, so that their lines show just id, tag,
    // value and description.
    auto valor = [&](const char *id, const char *tag, Currency value, const char *descricao) {
      result->AppendChild(AddNode(tcDe2, id, tag, 1, 15, kOpcional, value, descricao));
    };
    valor("U07", "vDeducao", issqn.vDeducao, "Valor da Dedução");
    valor("U08", "vOutro", issqn.vOutro, "Valor Outras Deduções");
    valor("U09", "vDescIncond", issqn.vDescIncond, "Valor Desconto Incondicionado");
    valor("U10", "vDescCond", issqn.vDescCond, "Valor Desconto Condicionado");
    valor("U12", "vISSRet", issqn.vISSRet, "Valor Retenção ISS");
    // This field and indIncentivo are the mandatory ones in the 3.10 part; the rest is optional.
    result->AppendChild(AddNode(tcStr, "U13", "indISS", 1, 1, kObrigatorio,
                                IndISSToStr(issqn.indISS), "Indicador da Exigibilidade do ISS"));
    result->AppendChild(
        AddNode(tcStr, "U14", "cServico", 1, 20, kOpcional, issqn.cServico, "Código do Serviço"));
    result->AppendChild(AddNode(tcInt, "U15", "cMun", 1, 7, kOpcional, int64_t{issqn.cMun},
                                "Código IBGE do município"));
    result->AppendChild(
        AddNode(tcInt, "U16", "cPais", 1, 4, kOpcional, int64_t{issqn.cPais}, "Código do País"));
    result->AppendChild(AddNode(tcStr, "U17", "nProcesso", 1, 30, kOpcional, issqn.nProcesso,
                                "Número do Processo"));
    result->AppendChild(AddNode(tcStr, "U18", "indIncentivo", 1, 1, kObrigatorio,
                                IndIncentivoToStr(issqn.indIncentivo),
                                "Indicador de Incentivo Fiscal"));
  }
  return result;
}

TVektXmlNodePtr TNFeXmlWriter::GerarICMSUFDest(int Item) {
  static constexpr const char *DscVBCUFDest = "Valor da BC do ICMS na UF do destinatário";
  const TICMSUFDest &uf = NFe.det.Items(Item).imposto.ICMSUFDest;
  // Format and length of the rates are read once and used for the three rates that follow the
  // layout version.
  const uint8_t taxa = FormatoValor4ou2;
  const int16_t maxTaxa = int16_t(TamanhoAliquota());
  TVektXmlNodePtr result = CreateElement("ICMSUFDest");
  result->AppendChild(
      AddNode(tcDe2, "NA03", "vBCUFDest", 1, 15, kObrigatorio, uf.vBCUFDest, DscVBCUFDest));
  // The separate base for the poverty fund exists from layout 4 on; before that only vBCUFDest is
  // written.
  if (VersaoAoMenos(4))
    result->AppendChild(
        AddNode(tcDe2, "NA04", "vBCFCPUFDest", 1, 15, kObrigatorio, uf.vBCFCPUFDest, DscVBCUFDest));
  result->AppendChild(AddNode(taxa, "NA05", "pFCPUFDest", 1, maxTaxa, kObrigatorio, uf.pFCPUFDest,
                              "Alíquota do ICMS realtivo ao Fundo de Combate à Pobreza"));
  result->AppendChild(AddNode(taxa, "NA07", "pICMSUFDest", 1, maxTaxa, kObrigatorio, uf.pICMSUFDest,
                              "Alíquota interna da UF do destinatário"));
  // The interstate rate keeps two decimals and five characters in every layout, as in 12.00, so it
  // must not use taxa and maxTaxa.
  result->AppendChild(AddNode(tcDe2, "NA09", "pICMSInter", 1, 5, kObrigatorio, uf.pICMSInter,
                              "Alíquota interestadual das UF envolvidas"));
  result->AppendChild(AddNode(taxa, "NA11", "pICMSInterPart", 1, maxTaxa, kObrigatorio,
                              uf.pICMSInterPart,
                              "Percentual provisório de partilha entre os Estados"));
  // The amounts follow after the rates: the fund, the destination state's share and the origin
  // state's share, as the model gives them.
  result->AppendChild(AddNode(tcDe2, "NA13", "vFCPUFDest", 1, 15, kObrigatorio, uf.vFCPUFDest,
                              "Valor do ICMS realtivo ao Fundo de Combate à Pobreza"));
  result->AppendChild(AddNode(tcDe2, "NA15", "vICMSUFDest", 1, 15, kObrigatorio, uf.vICMSUFDest,
                              "Valor do ICMS de partilha para a UF do destinatário"));
  result->AppendChild(AddNode(tcDe2, "NA17", "vICMSUFRemet", 1, 15, kObrigatorio, uf.vICMSUFRemet,
                              "Valor do ICMS de partilha para a UF do remetente"));
  return result;
}

// Has no test for a returned item: a call always produces the group, zeros included, so the caller
// decides whether it belongs in the document.
TVektXmlNodePtr TNFeXmlWriter::GerarImpostoDevol(int Item) {
  const TDetCollectionItem &det = NFe.det.Items(Item);
  TVektXmlNodePtr result = CreateElement("impostoDevol");
  result->AppendChild(AddNode(tcDe2, "U51", "pDevol", 1, 5, kObrigatorio, det.pDevol,
                              "Percentual da Mercadoria Devolvida"));
  // The returned IPI is nested in an IPI element of its own, with no link to the group GerarIPI
  // writes.
  TVektXmlNode *ipi = result->AppendChild(CreateElement("IPI"));
  ipi->AppendChild(AddNode(tcDe2, "U61", "vIPIDevol", 1, 15, kObrigatorio, det.vIPIDevol,
                           "Valor do IPI Devolvido"));
  return result;
}

TVektXmlNodePtr TNFeXmlWriter::GerarObsItem(int Item) {
  const TDetCollectionItem &det = NFe.det.Items(Item);
  // The text decides, not the field name: an observation with xCampo and no xTexto counts as
  // absent. This test keeps an empty obsItem out of the XML.
  if (det.obsCont.xTexto.empty() && det.obsFisco.xTexto.empty())
    return nullptr;
  TVektXmlNodePtr result = CreateElement("obsItem");
  // xCampo is an attribute, so AddNode cannot check it: its alerts are ours.
  auto observacao = [&](const char *tag, const TobsItem &obs, const char *idCampo,
                        const char *idTexto) {
    // Repeats the test for the single observation, because the one above lets the method go on
    // when just one of the two has text.
    if (obs.xTexto.empty())
      return;
    TVektXmlNode *node = result->AppendChild(CreateElement(tag));
    // The attribute gets the name as given, while the checks below use the trimmed copy. A name of
    // 25 characters is therefore written in full with an alert, and a blank one is written with
    // the alert for an empty field.
    node->SetAttribute("xCampo", obs.xCampo);
    const std::string campo = Trim(obs.xCampo);
    if (campo.size() > 20)
      AddAlert(idCampo, "xCampo", DscXCampo, ErrMsgMaior);
    else if (campo.empty())
      AddAlert(idCampo, "xCampo", DscXCampo, ErrMsgVazio);
    node->AppendChild(
        AddNode(tcStr, idTexto, "xTexto", 1, 60, kObrigatorio, obs.xTexto, DscXTexto));
  };
  // The taxpayer's observation goes before the tax authority's; the ids differ so that an alert
  // points to the right one.
  observacao("obsCont", det.obsCont, "VA03", "VA04");
  observacao("obsFisco", det.obsFisco, "VA06", "VA07");
  return result;
}
} // namespace vekt::fiscal::model
