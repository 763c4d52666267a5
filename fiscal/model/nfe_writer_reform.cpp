// The groups of the consumption-tax reform: the government purchase and the
// advance payments of ide, each item's IBSCBS and referenced document, and the
// IBSCBSTot totals. The selective tax IS is held by the model but not written.

#include "fiscal/model/nfe_writer.h"

#include "fiscal/model/dfe_texts.h"
#include "fiscal/model/dfe_util.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::model {
namespace {
// Turns the reform fields of the NFe model into XML nodes, one method per group: a method creates
// its element, appends the fields through AddNode in output order and hands the node to its caller
// to attach. Amounts come from the model as they stand; none is computed here. A group that does
// not apply is either skipped by its parent's test or returned as nullptr. CompraGovernamental
// ties the purchase groups of ide to those of the items. IBSCBSGerado, set by GerarIBSCBS, opens
// the totals in GerarIBSCBSTot, so items must be written before totals.
constexpr const char *kDscAdRemReten = "Alíquota ad rem do imposto sujeito a retenção";
constexpr const char *kDscVMonoReten = "Valor do IBS monofásico sujeito a retenção";
constexpr const char *kDscQBCMonoReten = "Quantidade tributada sujeita a retenção";
constexpr const char *kDscPDifMono = "Percentual do diferimento do imposto monofásico";

// Zero and negative amounts count as not informed, and so does NaN, because a comparison with NaN
// is false. The tests that decide whether an optional group is written rest on this.
bool Positivo(double value) {
  return value > 0;
}

/// The year and month of apuration: "2026-03".
std::string Competencia(runtime::TDateTime value) {
  // The result has seven characters, which is the minimum and maximum length both callers give
  // AddNode for competApur. A change of the format must change those lengths too.
  return runtime::FormatDateTime("yyyy-mm", value);
}

/// The values of gMonoReten or gMonoRet, which share their shape.
struct ValoresMonoRetencao {
  // Callers fill this struct by position, so the field order is part of its contract. Two tags or
  // two amounts swapped in a caller still compile and would put a value under the wrong element.
  const char *grupo;
  const char *tagQuantidade;
  double quantidade;
  const char *tagAdRemIBS;
  double adRemIBS;
  const char *tagVIBS;
  double vIBS;
  const char *tagAdRemCBS;
  double adRemCBS;
  const char *tagVCBS;
  double vCBS;
};
} // namespace

// Both the kind of government body and the kind of operation must be given.
static bool CompraGovernamental(const TNFe &nfe) {
  // This one test decides gCompraGov in ide, gTribCompraGov in an item and the forced gRed in the
  // rate groups. Keeping it in one place keeps the header and the items in agreement; a body
  // without an operation, or the reverse, counts as no government purchase in all three.
  const TgCompraGov &compra = nfe.ide.gCompraGov;
  return compra.tpEnteGov != TtpEnteGov::egNenhum && compra.tpOperGov != TtpOperGov::ogNenhum;
}

// Writes the shape shared by gMonoReten and gMonoRet: quantity, then rate and value of the IBS,
// then rate and value of the CBS. It is a free function, so it reaches AddNode and CreateElement
// through the writer it is given. Ids and descriptions are the same for both groups; the group
// name, the tags and the values come from v.
static TVektXmlNodePtr GerarMonoRetencao(TVektXmlWriter &writer, const ValoresMonoRetencao &v) {
  TVektXmlNodePtr node = writer.CreateElement(v.grupo);
  // The quantity is the one optional field of the group; the rates and values after it are
  // mandatory once the group exists.
  node->AppendChild(writer.AddNode(tcDe4, "UB91", v.tagQuantidade, 1, 15, kOpcional, v.quantidade,
                                   kDscQBCMonoReten));
  node->AppendChild(
      writer.AddNode(tcDe4, "UB92", v.tagAdRemIBS, 1, 7, kObrigatorio, v.adRemIBS, kDscAdRemReten));
  node->AppendChild(
      writer.AddNode(tcDe2, "UB93", v.tagVIBS, 1, 15, kObrigatorio, v.vIBS, kDscVMonoReten));
  node->AppendChild(
      writer.AddNode(tcDe4, "UB92", v.tagAdRemCBS, 1, 7, kObrigatorio, v.adRemCBS, kDscAdRemReten));
  node->AppendChild(
      writer.AddNode(tcDe2, "UB93", v.tagVCBS, 1, 15, kObrigatorio, v.vCBS, kDscVMonoReten));
  return node;
}

// Returns nullptr for an ordinary sale, so the caller must be ready to attach nothing.
TVektXmlNodePtr TNFeXmlWriter::GerarGCompraGov() {
  if (!CompraGovernamental(NFe))
    return nullptr;
  const TgCompraGov &compra = NFe.ide.gCompraGov;
  TVektXmlNodePtr node = CreateElement("gCompraGov");
  node->AppendChild(AddNode(tcStr, "B32", "tpEnteGov", 1, 1, kObrigatorio,
                            TpEnteGovToStr(compra.tpEnteGov), DscTpEnteGov));
  // The reduction is not tested for being positive: once the purchase is recognised, the field
  // goes to AddNode as mandatory, whatever its value.
  node->AppendChild(
      AddNode(tcDe4, "B33", "pRedutor", 1, 7, kObrigatorio, compra.pRedutor, DscPRedutorGov));
  node->AppendChild(AddNode(tcStr, "B34", "tpOperGov", 1, 1, kObrigatorio,
                            TpOperGovToStr(compra.tpOperGov), DscTpOperGov));
  return node;
}

// Writes one refNFe per entry of the list, in list order, and nullptr for an empty list so that no
// empty gPagAntecipado appears. The limit raises an alert but does not cut the list: with 120 keys
// there is one alert and the loop still goes through all 120.
TVektXmlNodePtr TNFeXmlWriter::GerarGPagAntecipado() {
  const TgPagAntecipadoCollection &lista = NFe.ide.gPagAntecipado;
  const char *descricao = "Chave de acesso das NF-e referenciadas";
  // The layout admits 99 keys; the alert comes before the keys are written.
  if (lista.Count() >= 100)
    AddAlert("BB02", "refNFe", descricao, LimiteExcedido(99));
  if (lista.Count() == 0)
    return nullptr;
  // From here the list has at least one key, so the group cannot come out without a child.
  TVektXmlNodePtr node = CreateElement("gPagAntecipado");
  for (int i = 0; i < lista.Count(); ++i)
    node->AppendChild(
        AddNode(tcStr, "BB02", "refNFe", 44, 44, kObrigatorio, lista.Items(i).refNFe, descricao));
  return node;
}

// Builds the reform group of one item: the classification first, then at most one computation
// group chosen by the CST, then the credit reversal and at most one presumed credit. An item
// lacking either the CST or the class yields nullptr and leaves IBSCBSGerado untouched, so it does
// not call for totals by itself.
TVektXmlNodePtr TNFeXmlWriter::GerarIBSCBS(const TIBSCBS &IBSCBS) {
  if (IBSCBS.CST == TCSTIBSCBS::cibNenhum || IBSCBS.cClassTrib.empty())
    return nullptr;
  // Set as soon as the group is certain to be written, whatever its CST. GerarIBSCBSTot reads it
  // later; without this line the document would have items with IBSCBS and no IBSCBSTot.
  IBSCBSGerado = true;
  // The text form serves twice, as the content of the CST element and as the key of the branches
  // below, so the group written cannot disagree with the code written.
  const std::string cst = CSTIBSCBSToStr(IBSCBS.CST);
  TVektXmlNodePtr node = CreateElement("IBSCBS");
  node->AppendChild(AddNode(tcStr, "UB12", "CST", 3, 3, kObrigatorio, cst, DscCST));
  node->AppendChild(
      AddNode(tcStr, "UB13", "cClassTrib", 6, 6, kObrigatorio, IBSCBS.cClassTrib, DscCClassTrib));
  // A donation flag is written as the fixed text 1 and otherwise left out; there is no element for
  // a negative answer.
  if (IBSCBS.indDoacao == TIndicadorOpcional::opc1)
    node->AppendChild(AddNode(tcStr, "#3", "indDoacao", 1, 1, kOpcional, "1", DscIndDoacao));

  // The CST decides the computation group; some groups exist only on the NF-e.
  const bool nfe = NFe.ide.mod == 55;
  // Codes 000, 200, 220, 510 and 620 give a computation group on either model, while 515, 550,
  // 830, 800 and 811 do so on model 55 alone. A code that matches no branch still leaves a valid
  // path: CST 515 on model 65 writes CST and cClassTrib, no computation group, and goes on to the
  // credits below. A new code must be added here or its values are not written.
  if (cst == "000" || cst == "200" || cst == "220" || cst == "510" ||
      (nfe && (cst == "515" || cst == "550" || cst == "830")))
    node->AppendChild(GerarGIBSCBS(IBSCBS.gIBSCBS));
  else if (cst == "620")
    node->AppendChild(GerarGIBSCBSMono(IBSCBS.gIBSCBSMono));
  else if (nfe && cst == "800")
    node->AppendChild(GerarGTransfCred(IBSCBS.gTransfCred));
  else if (nfe && cst == "811")
    node->AppendChild(GerarGAjusteCompet(IBSCBS.gAjusteCompet));

  // The reversal does not depend on the CST. One positive value is enough, and then both are
  // written: 0 for IBS and 12.50 for CBS gives a group with the two fields.
  if (Positivo(IBSCBS.gEstornoCred.vIBSEstCred) || Positivo(IBSCBS.gEstornoCred.vCBSEstCred))
    node->AppendChild(GerarGEstornoCred(IBSCBS.gEstornoCred));

  // The two presumed credits exclude each other; the operation's wins.
  if (IBSCBS.gCredPresOper.cCredPres != TcCredPres::ccpNenhum)
    node->AppendChild(GerarGCredPresOper(IBSCBS.gCredPresOper));
  else if (IBSCBS.gCredPresIBSZFM.tpCredPresIBSZFM != TTpCredPresIBSZFM::zfmNenhum)
    node->AppendChild(GerarGCredPresIBSZFM(IBSCBS.gCredPresIBSZFM));
  return node;
}

// The regular computation: base, state IBS, municipal IBS, total IBS, CBS, then the two
// conditional groups. The order of the calls is the order of the elements in the XML. The total
// vIBS is copied from the model and not added up from the state and municipal parts, so the model
// must already hold matching figures.
TVektXmlNodePtr TNFeXmlWriter::GerarGIBSCBS(const TgIBSCBS &gIBSCBS) {
  TVektXmlNodePtr node = CreateElement("gIBSCBS");
  node->AppendChild(
      AddNode(tcDe2, "UB16", "vBC", 1, 15, kObrigatorio, gIBSCBS.vBC, "Valor da BC do ICMS"));
  node->AppendChild(GerarGIBSUF(gIBSCBS.gIBSUF));
  node->AppendChild(GerarGIBSMun(gIBSCBS.gIBSMun));
  node->AppendChild(AddNode(tcDe2, "UB35", "vIBS", 1, 15, kObrigatorio, gIBSCBS.vIBS, DscVIBS));
  node->AppendChild(GerarGCBS(gIBSCBS.gCBS));
  // The regular taxation has its own CST, and that field alone tells whether the group was
  // informed; its rates and values are not looked at.
  if (gIBSCBS.gTribRegular.CSTReg != TCSTIBSCBS::cibNenhum)
    node->AppendChild(GerarGTribRegular(gIBSCBS.gTribRegular));
  // Uses the same test as GerarGCompraGov, so the per-item breakdown appears exactly when the
  // header group does.
  if (CompraGovernamental(NFe))
    node->AppendChild(GerarGTribCompraGov(gIBSCBS.gTribCompraGov));
  return node;
}

// The state share: nominal rate, the optional deferral, return and reduction, then the value.
// GerarGIBSMun and GerarGCBS follow the same sequence with their own tags.
TVektXmlNodePtr TNFeXmlWriter::GerarGIBSUF(const TgIBSUF &gIBSUF) {
  TVektXmlNodePtr node = CreateElement("gIBSUF");
  node->AppendChild(AddNode(tcDe4, "UB18", "pIBSUF", 1, 7, kObrigatorio, gIBSUF.pIBSUF, DscPIBSUF));
  // These three calls may return nullptr, and the result goes straight to AppendChild. The method
  // therefore relies on AppendChild accepting a null node, as the other two rate groups do.
  node->AppendChild(GerarGDif(gIBSUF.gDif));
  node->AppendChild(GerarGDevTrib(gIBSUF.gDevTrib));
  node->AppendChild(GerarGRed(gIBSUF.gRed));
  node->AppendChild(
      AddNode(tcDe2, "UB35", "vIBSUF", 1, 15, kObrigatorio, gIBSUF.vIBSUF, DscVIBSUF));
  return node;
}

// The municipal share has its own deferral, return and reduction, taken from gIBSMun; nothing is
// inherited from the state group, so a reduction that applies to both must be filled in both.
TVektXmlNodePtr TNFeXmlWriter::GerarGIBSMun(const TgIBSMun &gIBSMun) {
  TVektXmlNodePtr node = CreateElement("gIBSMun");
  node->AppendChild(
      AddNode(tcDe4, "UB18", "pIBSMun", 1, 7, kObrigatorio, gIBSMun.pIBSMun, DscPIBSMun));
  node->AppendChild(GerarGDif(gIBSMun.gDif));
  node->AppendChild(GerarGDevTrib(gIBSMun.gDevTrib));
  node->AppendChild(GerarGRed(gIBSMun.gRed));
  node->AppendChild(
      AddNode(tcDe2, "UB35", "vIBSMun", 1, 15, kObrigatorio, gIBSMun.vIBSMun, DscVIBSMun));
  return node;
}

// Mirrors the two IBS groups for the federal contribution. The three sub-groups come from the same
// methods, so a change in GerarGDif, GerarGDevTrib or GerarGRed reaches state, municipality and
// CBS at once.
TVektXmlNodePtr TNFeXmlWriter::GerarGCBS(const TgCBS &gCBS) {
  TVektXmlNodePtr node = CreateElement("gCBS");
  node->AppendChild(AddNode(tcDe4, "UB61", "pCBS", 1, 7, kObrigatorio, gCBS.pCBS, DscPCBS));
  node->AppendChild(GerarGDif(gCBS.gDif));
  node->AppendChild(GerarGDevTrib(gCBS.gDevTrib));
  node->AppendChild(GerarGRed(gCBS.gRed));
  node->AppendChild(AddNode(tcDe2, "UB83", "vCBS", 1, 15, kObrigatorio, gCBS.vCBS, DscVCBS));
  return node;
}

// The three sub-groups of a rate group decide themselves whether they apply.

TVektXmlNodePtr TNFeXmlWriter::GerarGDif(const TgDif &gDif) {
  // The percentage alone decides. With pDif 0 and vDif 10.00 the group is not written, so a
  // deferral must always come with its rate.
  if (!Positivo(gDif.pDif))
    return nullptr;
  TVektXmlNodePtr node = CreateElement("gDif");
  node->AppendChild(
      AddNode(tcDe4, "UB22", "pDif", 1, 7, kObrigatorio, gDif.pDif, "Percentual do diferimento"));
  node->AppendChild(AddNode(tcDe2, "UB23", "vDif", 1, 15, kObrigatorio, gDif.vDif, DscVDif));
  return node;
}

TVektXmlNodePtr TNFeXmlWriter::GerarGDevTrib(const TgDevTrib &gDevTrib) {
  // The group has a single field, so a value of zero leaves nothing to write.
  if (!Positivo(gDevTrib.vDevTrib))
    return nullptr;
  TVektXmlNodePtr node = CreateElement("gDevTrib");
  node->AppendChild(
      AddNode(tcDe2, "UB25", "vDevTrib", 1, 15, kObrigatorio, gDevTrib.vDevTrib, DscVDevTrib));
  return node;
}

TVektXmlNodePtr TNFeXmlWriter::GerarGRed(const TgRed &gRed) {
  // A government purchase always states its reduced rates, zeros included.
  if (!Positivo(gRed.pRedAliq) && !Positivo(gRed.pAliqEfet) && !CompraGovernamental(NFe))
    return nullptr;
  // One positive rate is enough and both are then written. This matters for a full reduction,
  // where pRedAliq is 100 and pAliqEfet is 0: the group still appears and shows the zero effective
  // rate.
  TVektXmlNodePtr node = CreateElement("gRed");
  node->AppendChild(
      AddNode(tcDe4, "UB27", "pRedAliq", 1, 7, kObrigatorio, gRed.pRedAliq, DscPRedAliq));
  node->AppendChild(
      AddNode(tcDe4, "UB28", "pAliqEfet", 1, 7, kObrigatorio, gRed.pAliqEfet, DscPAliqEfet));
  return node;
}

// Called by GerarGIBSCBS once CSTReg is known to be set; it makes no test of its own. After the
// classification come three pairs of effective rate and value, for state, municipality and CBS in
// that order.
TVektXmlNodePtr TNFeXmlWriter::GerarGTribRegular(const TgTribRegular &gTribRegular) {
  const TgTribRegular &g = gTribRegular;
  TVektXmlNodePtr node = CreateElement("gTribRegular");
  node->AppendChild(
      AddNode(tcStr, "#56", "CSTReg", 3, 3, kObrigatorio, CSTIBSCBSToStr(g.CSTReg), DscCST));
  node->AppendChild(
      AddNode(tcStr, "#57", "cClassTribReg", 6, 6, kObrigatorio, g.cClassTribReg, DscCClassTrib));
  node->AppendChild(AddNode(tcDe4, "#58", "pAliqEfetRegIBSUF", 1, 7, kObrigatorio,
                            g.pAliqEfetRegIBSUF, DscVAliq));
  node->AppendChild(
      AddNode(tcDe2, "#59", "vTribRegIBSUF", 1, 15, kObrigatorio, g.vTribRegIBSUF, DscVTrib));
  node->AppendChild(AddNode(tcDe4, "#60", "pAliqEfetRegIBSMun", 1, 7, kObrigatorio,
                            g.pAliqEfetRegIBSMun, DscVAliq));
  node->AppendChild(
      AddNode(tcDe2, "#61", "vTribRegIBSMun", 1, 15, kObrigatorio, g.vTribRegIBSMun, DscVTrib));
  node->AppendChild(
      AddNode(tcDe4, "#62", "pAliqEfetRegCBS", 1, 7, kObrigatorio, g.pAliqEfetRegCBS, DscVAliq));
  node->AppendChild(
      AddNode(tcDe2, "#63", "vTribRegCBS", 1, 15, kObrigatorio, g.vTribRegCBS, DscVTrib));
  return node;
}

// Three pairs of rate and value for the government purchase, in the same state, municipality and
// CBS order. The method does not check for a purchase, so it must stay behind the
// CompraGovernamental test of its caller.
TVektXmlNodePtr TNFeXmlWriter::GerarGTribCompraGov(const TgTribCompraGov &gTribCompraGov) {
  const TgTribCompraGov &g = gTribCompraGov;
  TVektXmlNodePtr node = CreateElement("gTribCompraGov");
  node->AppendChild(
      AddNode(tcDe4, "#1", "pAliqIBSUF", 1, 7, kObrigatorio, g.pAliqIBSUF, DscPAliqIBSUF));
  node->AppendChild(
      AddNode(tcDe2, "#1", "vTribIBSUF", 1, 15, kObrigatorio, g.vTribIBSUF, DscVTribIBSUF));
  node->AppendChild(
      AddNode(tcDe4, "#1", "pAliqIBSMun", 1, 7, kObrigatorio, g.pAliqIBSMun, DscPAliqIBSMun));
  node->AppendChild(
      AddNode(tcDe2, "#1", "vTribIBSMun", 1, 15, kObrigatorio, g.vTribIBSMun, DscVTribIBSMun));
  node->AppendChild(AddNode(tcDe4, "#1", "pAliqCBS", 1, 7, kObrigatorio, g.pAliqCBS, DscPAliqCBS));
  node->AppendChild(AddNode(tcDe2, "#1", "vTribCBS", 1, 15, kObrigatorio, g.vTribCBS, DscVTribCBS));
  return node;
}

// The single-phase computation used for CST 620. The element itself is always created and ends
// with the two item totals, even when none of the four sub-groups has a rate or value. A qBCMono
// of 1000 with zero rates and values thus gives only vTotIBSMonoItem and vTotCBSMonoItem.
TVektXmlNodePtr TNFeXmlWriter::GerarGIBSCBSMono(const TgIBSCBSMono &gIBSCBSMono) {
  const TgIBSCBSMono &g = gIBSCBSMono;
  TVektXmlNodePtr node = CreateElement("gIBSCBSMono");
  // A quantity alone never makes a sub-group: only rates and values do.
  const TgMonoPadrao &padrao = g.gMonoPadrao;
  if (Positivo(padrao.adRemIBS) || Positivo(padrao.adRemCBS) || Positivo(padrao.vIBSMono) ||
      Positivo(padrao.vCBSMono))
    node->AppendChild(GerarGMonoPadrao(padrao));
  const TgMonoReten &reten = g.gMonoReten;
  // The four tests are independent, so an item may carry several sub-groups at once; each looks at
  // that sub-group's own two rates or percentages and two values.
  if (Positivo(reten.adRemIBSReten) || Positivo(reten.vIBSMonoReten) ||
      Positivo(reten.adRemCBSReten) || Positivo(reten.vCBSMonoReten))
    node->AppendChild(GerarGMonoReten(reten));
  const TgMonoRet &ret = g.gMonoRet;
  if (Positivo(ret.adRemIBSRet) || Positivo(ret.vIBSMonoRet) || Positivo(ret.adRemCBSRet) ||
      Positivo(ret.vCBSMonoRet))
    node->AppendChild(GerarGMonoRet(ret));
  const TgMonoDif &dif = g.gMonoDif;
  if (Positivo(dif.pDifIBS) || Positivo(dif.vIBSMonoDif) || Positivo(dif.pDifCBS) ||
      Positivo(dif.vCBSMonoDif))
    node->AppendChild(GerarGMonoDif(dif));
  // Both totals come from the model. They are not derived from the sub-groups above, so filling a
  // sub-group does not change them.
  node->AppendChild(AddNode(tcDe2, "UB104", "vTotIBSMonoItem", 1, 15, kObrigatorio,
                            g.vTotIBSMonoItem, "Total de IBS Monofásico."));
  node->AppendChild(AddNode(tcDe2, "UB105", "vTotCBSMonoItem", 1, 15, kObrigatorio,
                            g.vTotCBSMonoItem, "Total da CBS Monofásica"));
  return node;
}

// Here both rates come before both values, whereas the withholding groups put each tax's rate next
// to its value. That difference in order is why this group cannot go through GerarMonoRetencao.
TVektXmlNodePtr TNFeXmlWriter::GerarGMonoPadrao(const TgMonoPadrao &gMonoPadrao) {
  const TgMonoPadrao &g = gMonoPadrao;
  TVektXmlNodePtr node = CreateElement("gMonoPadrao");
  node->AppendChild(
      AddNode(tcDe4, "UB85", "qBCMono", 1, 15, kOpcional, g.qBCMono, "Quantidade tributada"));
  node->AppendChild(
      AddNode(tcDe4, "UB86", "adRemIBS", 1, 7, kObrigatorio, g.adRemIBS, "Alíquota ad rem do IBS"));
  node->AppendChild(
      AddNode(tcDe4, "UB87", "adRemCBS", 1, 7, kObrigatorio, g.adRemCBS, "Alíqutoa ad rem da CBS"));
  node->AppendChild(AddNode(tcDe2, "UB88", "vIBSMono", 1, 15, kObrigatorio, g.vIBSMono,
                            "Valor do IBS monofásico"));
  node->AppendChild(AddNode(tcDe2, "UB89", "vCBSMono", 1, 15, kObrigatorio, g.vCBSMono,
                            "Valor da CBS monofásica"));
  return node;
}

// Only maps the fields of this group onto the shared layout. The braces are positional: group
// name, then tag and value pairs for quantity, IBS rate, IBS value, CBS rate and CBS value.
TVektXmlNodePtr TNFeXmlWriter::GerarGMonoReten(const TgMonoReten &gMonoReten) {
  const TgMonoReten &g = gMonoReten;
  return GerarMonoRetencao(*this,
                           {"gMonoReten", "qBCMonoReten", g.qBCMonoReten, "adRemIBSReten",
                            g.adRemIBSReten, "vIBSMonoReten", g.vIBSMonoReten, "adRemCBSReten",
                            g.adRemCBSReten, "vCBSMonoReten", g.vCBSMonoReten});
}

// Same mapping as GerarGMonoReten with the Ret tags. A field added to ValoresMonoRetencao has to
// be filled in both places at the matching position.
TVektXmlNodePtr TNFeXmlWriter::GerarGMonoRet(const TgMonoRet &gMonoRet) {
  const TgMonoRet &g = gMonoRet;
  return GerarMonoRetencao(*this, {"gMonoRet", "qBCMonoRet", g.qBCMonoRet, "adRemIBSRet",
                                   g.adRemIBSRet, "vIBSMonoRet", g.vIBSMonoRet, "adRemCBSRet",
                                   g.adRemCBSRet, "vCBSMonoRet", g.vCBSMonoRet});
}

// The deferral has percentages instead of ad rem rates and carries no quantity, so it is written
// apart from the withholding groups. Each percentage is followed by its value, IBS first.
TVektXmlNodePtr TNFeXmlWriter::GerarGMonoDif(const TgMonoDif &gMonoDif) {
  const TgMonoDif &g = gMonoDif;
  TVektXmlNodePtr node = CreateElement("gMonoDif");
  node->AppendChild(
      AddNode(tcDe4, "UB100", "pDifIBS", 1, 7, kObrigatorio, g.pDifIBS, kDscPDifMono));
  node->AppendChild(AddNode(tcDe2, "UB101", "vIBSMonoDif", 1, 15, kObrigatorio, g.vIBSMonoDif,
                            "Valor do IBS mono diferido."));
  node->AppendChild(
      AddNode(tcDe4, "UB102", "pDifCBS", 1, 7, kObrigatorio, g.pDifCBS, kDscPDifMono));
  node->AppendChild(AddNode(tcDe2, "UB103", "vCBSMonoDif", 1, 15, kObrigatorio, g.vCBSMonoDif,
                            "Valor do CBS Mono diferido."));
  return node;
}

// Reached for CST 800 on model 55. Both values are mandatory and neither is tested, because the
// CST alone calls for the group.
TVektXmlNodePtr TNFeXmlWriter::GerarGTransfCred(const TgTransfCred &gTransfCred) {
  TVektXmlNodePtr node = CreateElement("gTransfCred");
  node->AppendChild(AddNode(tcDe2, "UB85", "vIBS", 1, 15, kObrigatorio, gTransfCred.vIBS, DscVIBS));
  node->AppendChild(AddNode(tcDe2, "UB86", "vCBS", 1, 15, kObrigatorio, gTransfCred.vCBS, DscVCBS));
  return node;
}

// Reached for CST 811 on model 55. The period goes first as year and month; the day held in
// competApur is dropped.
TVektXmlNodePtr TNFeXmlWriter::GerarGAjusteCompet(const TgAjusteCompet &gAjusteCompet) {
  const TgAjusteCompet &g = gAjusteCompet;
  TVektXmlNodePtr node = CreateElement("gAjusteCompet");
  node->AppendChild(
      AddNode(tcStr, "UB112", "competApur", 7, 7, kObrigatorio, Competencia(g.competApur)));
  node->AppendChild(AddNode(tcDe2, "UB113", "vIBS", 1, 15, kObrigatorio, g.vIBS, DscVIBS));
  node->AppendChild(AddNode(tcDe2, "UB114", "vCBS", 1, 15, kObrigatorio, g.vCBS, DscVCBS));
  return node;
}

// Serves the item and, through GerarGEstornoCredTot, the totals. Both callers make sure that at
// least one value is positive before they come here.
TVektXmlNodePtr TNFeXmlWriter::GerarGEstornoCred(const TgEstornoCred &gEstornoCred) {
  TVektXmlNodePtr node = CreateElement("gEstornoCred");
  // The IBS value is checked against 7 characters, the CBS one against 15.
  node->AppendChild(AddNode(tcDe2, "#1", "vIBSEstCred", 1, 7, kObrigatorio,
                            gEstornoCred.vIBSEstCred, DscVIBSEstCred));
  node->AppendChild(AddNode(tcDe2, "#1", "vCBSEstCred", 1, 15, kObrigatorio,
                            gEstornoCred.vCBSEstCred, DscVCBSEstCred));
  return node;
}

// Base and credit code are written whenever the code is set; the parts for IBS and CBS follow only
// where their percentage is positive. A credit that applies to the CBS alone therefore has no
// gIBSCredPres.
TVektXmlNodePtr TNFeXmlWriter::GerarGCredPresOper(const TgCredPresOper &gCredPresOper) {
  const TgCredPresOper &g = gCredPresOper;
  TVektXmlNodePtr node = CreateElement("gCredPresOper");
  node->AppendChild(AddNode(tcDe2, "#1", "vBCCredPres", 1, 15, kObrigatorio, g.vBCCredPres,
                            "Valor da Base de Cálculo do Crédito Presumido da Operação "));
  node->AppendChild(AddNode(tcStr, "#1", "cCredPres", 2, 2, kObrigatorio,
                            CCredPresToStr(g.cCredPres), DscCCredPres));
  if (Positivo(g.gIBSCredPres.pCredPres))
    node->AppendChild(GerarGCredPres(g.gIBSCredPres, "gIBSCredPres"));
  if (Positivo(g.gCBSCredPres.pCredPres))
    node->AppendChild(GerarGCredPres(g.gCBSCredPres, "gCBSCredPres"));
  return node;
}

// Grupo names the element, since the IBS and CBS credits have the same fields. With vCredPres
// 10.00 and vCredPresCondSus 5.00 only the 5.00 is written; with the latter at zero, vCredPres is
// written even if it is zero too.
TVektXmlNodePtr TNFeXmlWriter::GerarGCredPres(const TgIBSCBSCredPres &credPres,
                                              const std::string &Grupo) {
  TVektXmlNodePtr node = CreateElement(Grupo);
  node->AppendChild(
      AddNode(tcDe4, "UB57", "pCredPres", 1, 7, kObrigatorio, credPres.pCredPres, DscPCredPres));
  // One value only: the suspended credit replaces the plain one.
  if (Positivo(credPres.vCredPresCondSus))
    node->AppendChild(AddNode(tcDe2, "UB59", "vCredPresCondSus", 1, 15, kObrigatorio,
                              credPres.vCredPresCondSus, DscVCredPresCondSus));
  else
    node->AppendChild(
        AddNode(tcDe2, "UB58", "vCredPres", 1, 15, kObrigatorio, credPres.vCredPres, DscVCredPres));
  return node;
}

// The kind of credit was tested by GerarIBSCBS, which comes here only when no operation credit was
// informed. Period, kind and value are all mandatory from that point.
TVektXmlNodePtr TNFeXmlWriter::GerarGCredPresIBSZFM(const TCredPresIBSZFM &gCredPresIBSZFM) {
  const TCredPresIBSZFM &g = gCredPresIBSZFM;
  TVektXmlNodePtr node = CreateElement("gCredPresIBSZFM");
  node->AppendChild(
      AddNode(tcStr, "UB132", "competApur", 7, 7, kObrigatorio, Competencia(g.competApur)));
  node->AppendChild(AddNode(
      tcStr, "UB133", "tpCredPresIBSZFM", 1, 15, kObrigatorio,
      TpCredPresIBSZFMToStr(g.tpCredPresIBSZFM),
      "Classificação de acordo com o art. 450, § 1º, da LC 214/25 para o cálculo do crédito "
      "presumido na ZFM"));
  node->AppendChild(AddNode(tcDe2, "UB134", "vCredPresIBSZFM", 1, 15, kObrigatorio,
                            g.vCredPresIBSZFM,
                            "Valor do crédito presumido calculado sobre o saldo devedor apurado"));
  return node;
}

TVektXmlNodePtr TNFeXmlWriter::GerarDFeReferenciado(const TDFeReferenciado &DFeReferenciado) {
  // Working on the trimmed key makes a key of blanks count as absent and keeps stray spaces out of
  // the length check and of the XML.
  const std::string chave = runtime::Trim(DFeReferenciado.chaveAcesso);
  if (chave.empty())
    return nullptr;
  const char *descricao = "Chave de acesso do DF-e referenciado";
  TVektXmlNodePtr node = CreateElement("DFeReferenciado");
  // The key is written before it is validated, so an invalid key raises an alert and still appears
  // in the document. The two checks differ: AddNode is given the length of 44, ChaveAcessoValida
  // judges the key itself.
  node->AppendChild(AddNode(tcStr, "VB02", "chaveAcesso", 44, 44, kObrigatorio, chave, descricao));
  if (!ChaveAcessoValida(chave))
    AddAlert("VB02", "chaveAcesso", descricao, ErrMsgInvalido);
  // The item number is optional because a reference may point to the whole document.
  node->AppendChild(
      AddNode(tcInt, "VB03", "nItem", 1, 3, kOpcional, DFeReferenciado.nItem, "Numero do item"));
  return node;
}

// Builds the totals from values the model already holds; items are not summed. Since IBSCBSGerado
// is set while items are written, a call made before them returns nullptr even for a document that
// has reform taxes.
TVektXmlNodePtr TNFeXmlWriter::GerarIBSCBSTot(const TIBSCBSTot &IBSCBSTot) {
  // The totals exist exactly when an item wrote its IBSCBS group.
  if (!IBSCBSGerado)
    return nullptr;
  const TIBSCBSTot &t = IBSCBSTot;
  TVektXmlNodePtr node = CreateElement("IBSCBSTot");
  // The base total is written without a test, so the group has this field even when none of the
  // conditional groups below qualifies.
  node->AppendChild(AddNode(tcDe2, "W35", "vBCIBSCBS", 1, 15, kObrigatorio, t.vBCIBSCBS,
                            "Valor total da BC do IBS e da CBS"));
  // State and municipal values and presumed credits alone do not make gIBS.
  const TgIBSTot &ibs = t.gIBS;
  if (Positivo(ibs.vIBS) || Positivo(ibs.gIBSUF.vDif) || Positivo(ibs.gIBSMun.vDif) ||
      Positivo(ibs.gIBSUF.vDevTrib) || Positivo(ibs.gIBSMun.vDevTrib))
    node->AppendChild(GerarGIBSTot(ibs));
  const TgCBSTot &cbs = t.gCBS;
  // The same rule as for the IBS: tax, deferral or return make the group, and presumed credits
  // alone do not. With vCredPres 8.00 and the other three at zero, gCBS is left out.
  if (Positivo(cbs.vCBS) || Positivo(cbs.vDif) || Positivo(cbs.vDevTrib))
    node->AppendChild(GerarGCBSTot(cbs));
  const TgMono &mono = t.gMono;
  // The six values cover the normal, withheld and previously withheld amounts. One positive value
  // brings the whole group, zeros included.
  if (Positivo(mono.vIBSMono) || Positivo(mono.vCBSMono) || Positivo(mono.vIBSMonoReten) ||
      Positivo(mono.vCBSMonoReten) || Positivo(mono.vIBSMonoRet) || Positivo(mono.vCBSMonoRet))
    node->AppendChild(GerarGMono(mono));
  if (Positivo(t.gEstornoCred.vIBSEstCred) || Positivo(t.gEstornoCred.vCBSEstCred))
    node->AppendChild(GerarGEstornoCredTot(t.gEstornoCred));
  return node;
}

// Unlike the sub-groups of an item, the state and municipal totals are always created once gIBS
// exists, so a tax that is purely municipal still shows a gIBSUF. The presumed credits stand here
// because they belong to the IBS as a whole.
TVektXmlNodePtr TNFeXmlWriter::GerarGIBSTot(const TgIBSTot &gIBS) {
  TVektXmlNodePtr node = CreateElement("gIBS");
  node->AppendChild(GerarGIBSUFTot(gIBS.gIBSUF));
  node->AppendChild(GerarGIBSMunTot(gIBS.gIBSMun));
  node->AppendChild(AddNode(tcDe2, "W48", "vIBS", 1, 15, kObrigatorio, gIBS.vIBS, DscVIBS));
  node->AppendChild(
      AddNode(tcDe2, "W48", "vCredPres", 1, 15, kObrigatorio, gIBS.vCredPres, DscVCredPres));
  node->AppendChild(AddNode(tcDe2, "W49", "vCredPresCondSus", 1, 15, kObrigatorio,
                            gIBS.vCredPresCondSus, DscVCredPresCondSus));
  return node;
}

// Deferral and return are plain fields here, not nested gDif and gDevTrib groups as in the item,
// and are written even at zero.
TVektXmlNodePtr TNFeXmlWriter::GerarGIBSUFTot(const TgIBSUFTot &gIBSUF) {
  TVektXmlNodePtr node = CreateElement("gIBSUF");
  node->AppendChild(AddNode(tcDe2, "W38", "vDif", 1, 15, kObrigatorio, gIBSUF.vDif, DscVDif));
  node->AppendChild(
      AddNode(tcDe2, "W39", "vDevTrib", 1, 15, kObrigatorio, gIBSUF.vDevTrib, DscVDevTrib));
  node->AppendChild(AddNode(tcDe2, "W41", "vIBSUF", 1, 15, kObrigatorio, gIBSUF.vIBSUF, DscVIBSUF));
  return node;
}

TVektXmlNodePtr TNFeXmlWriter::GerarGIBSMunTot(const TgIBSMunTot &gIBSMun) {
  TVektXmlNodePtr node = CreateElement("gIBSMun");
  node->AppendChild(AddNode(tcDe2, "W43", "vDif", 1, 15, kObrigatorio, gIBSMun.vDif, DscVDif));
  node->AppendChild(
      AddNode(tcDe2, "W44", "vDevTrib", 1, 15, kObrigatorio, gIBSMun.vDevTrib, DscVDevTrib));
  node->AppendChild(
      AddNode(tcDe2, "W46", "vIBSMun", 1, 15, kObrigatorio, gIBSMun.vIBSMun, DscVIBSMun));
  return node;
}

// The CBS has no split by state and municipality, so its tax, deferral, return and credits lie in
// one flat group.
TVektXmlNodePtr TNFeXmlWriter::GerarGCBSTot(const TgCBSTot &gCBS) {
  TVektXmlNodePtr node = CreateElement("gCBS");
  node->AppendChild(AddNode(tcDe2, "W53", "vDif", 1, 15, kObrigatorio, gCBS.vDif, DscVDif));
  node->AppendChild(
      AddNode(tcDe2, "W54", "vDevTrib", 1, 15, kObrigatorio, gCBS.vDevTrib, DscVDevTrib));
  node->AppendChild(AddNode(tcDe2, "W56", "vCBS", 1, 15, kObrigatorio, gCBS.vCBS, DscVCBS));
  node->AppendChild(AddNode(tcDe2, "W56a", "vCredPres", 1, 15, kObrigatorio, gCBS.vCredPres,
                            "Valor total do crédito presumido"));
  node->AppendChild(AddNode(tcDe2, "W56b", "vCredPresCondSus", 1, 15, kObrigatorio,
                            gCBS.vCredPresCondSus, DscVCredPresCondSus));
  return node;
}

// Values go in IBS and CBS pairs: normal, subject to withholding, withheld earlier. The caller has
// tested them together, so no pair is tested again here.
TVektXmlNodePtr TNFeXmlWriter::GerarGMono(const TgMono &gMono) {
  const TgMono &g = gMono;
  TVektXmlNodePtr node = CreateElement("gMono");
  node->AppendChild(AddNode(tcDe2, "W58", "vIBSMono", 1, 15, kObrigatorio, g.vIBSMono,
                            "Valor do IBS monofásico"));
  node->AppendChild(AddNode(tcDe2, "W59", "vCBSMono", 1, 15, kObrigatorio, g.vCBSMono,
                            "Valor da CBS monofásica"));
  node->AppendChild(AddNode(tcDe2, "W58", "vIBSMonoReten", 1, 15, kObrigatorio, g.vIBSMonoReten,
                            "Valor do IBS monofásico sujeito a retenção"));
  node->AppendChild(AddNode(tcDe2, "W59", "vCBSMonoReten", 1, 15, kObrigatorio, g.vCBSMonoReten,
                            "Valor total da CBS monofásica sujeita a retenção"));
  node->AppendChild(AddNode(tcDe2, "W58", "vIBSMonoRet", 1, 15, kObrigatorio, g.vIBSMonoRet,
                            "Valor do IBS monofásico retido anteriormente"));
  node->AppendChild(AddNode(tcDe2, "W59", "vCBSMonoRet", 1, 15, kObrigatorio, g.vCBSMonoRet,
                            "Valor da CBS monofásica retida anteriormente"));
  return node;
}

// The totals use the same element with the same two fields as the item, so a change in
// GerarGEstornoCred affects both.
TVektXmlNodePtr TNFeXmlWriter::GerarGEstornoCredTot(const TgEstornoCred &gEstornoCred) {
  return GerarGEstornoCred(gEstornoCred);
}
} // namespace vekt::fiscal::model
