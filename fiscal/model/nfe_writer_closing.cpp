// The groups after the totals: transport, intermediary, additional
// information, export, purchase, sugar cane, technical responsible, and the
// authorisation protocol of a processed invoice.

#include "fiscal/model/nfe_writer.h"

#include "base/strings.h"
#include "base/time_zone.h"
#include "fiscal/model/dfe_texts.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/model/xml_signature.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::model {
using runtime::Trim;

namespace {
// These descriptions serve AddNode and, in several cases, AddAlert too, so an alert names a field
// with the same words as its element. They are Portuguese because users of the invoice read them.
constexpr const char *kDscRNTC = "Registro Nacional de Transportador de Carga (ANTT)";
constexpr const char *kDscPlaca = "Placa do Veículo";
// Used for both names of the state field, UFEmbarq and UFSaidaPais; kDscLocalEmbarque likewise
// covers xLocEmbarq and xLocExporta. Alerts therefore read the same in every layout.
constexpr const char *kDscUFEmbarque = "Sigla da UF onde ocorrerá o embarque dos produtos";
constexpr const char *kDscLocalEmbarque = "Local onde ocorrerá o embarque dos produtos";

// Text made of blanks alone counts as not given. The result only decides whether a group or an
// alert is due; the text itself is passed on untrimmed.
bool Vazio(const std::string &text) {
  return Trim(text).empty();
}

/// The IDs of one vehicle's elements: placa, UF, RNTC.
struct IdsVeiculo {
  // The pointers are not owned and must point to text that outlives the call; the callers pass
  // string literals.
  const char *placa;
  const char *uf;
  const char *rntc;
};

/// Observations to the taxpayer (obsCont) or to the tax authority (obsFisco).
struct TipoObservacao {
  // One set of IDs lets GerarObservacoes serve both lists. With kObsCont, eleven entries raise an
  // alert under Z04, a blank xCampo one under ZO5, and xTexto is written under Z06.
  const char *tag;
  const char *idLimite;
  const char *descricaoLimite;
  const char *idCampo; // with the letter O, as the layout manual names them
  const char *idTexto;
};

constexpr TipoObservacao kObsCont{"obsCont", "Z04", DscXObsCont, "ZO5", "Z06"};
constexpr TipoObservacao kObsFisco{"obsFisco", "Z07", DscXObsFisco, "ZO8", "Z09"};
} // namespace

/// A vehicle element (veicTransp or reboque) with its plate, state and RNTC.
static TVektXmlNodePtr GerarVeiculo(TVektXmlWriter &writer, const std::string &tag,
                                    const VehicleFields &veiculo, const IdsVeiculo &ids) {
  // The plate is passed as required while UF and RNTC are optional, so a vehicle known only by its
  // state still gets its element and the plate goes through the required-field check. No test for
  // a wholly blank vehicle is made here; GerarVeicTransp does its own before calling.
  TVektXmlNodePtr node = writer.CreateElement(tag);
  node->AppendChild(
      writer.AddNode(tcStr, ids.placa, "placa", 6, 7, kObrigatorio, veiculo.placa, kDscPlaca));
  node->AppendChild(writer.AddNode(tcStr, ids.uf, "UF", 2, 2, kOpcional, veiculo.UF, DscUF));
  // A blank state is left alone because the field is optional. One that is given must be a valid
  // abbreviation, and a bad one is still written, with the alert beside it.
  if (!Vazio(veiculo.UF) && !SiglaUFValida(Trim(veiculo.UF)))
    writer.AddAlert(ids.uf, "UF", DscUF, ErrMsgInvalido);
  node->AppendChild(
      writer.AddNode(tcStr, ids.rntc, "RNTC", 1, 20, kOpcional, veiculo.RNTC, kDscRNTC));
  return node;
}

// Always builds transp, since modFrete is required even when nothing else is known about the
// transport. The order of the appends is the order of the elements in the document, which the NF-e
// schema fixes as a sequence: carrier, retained ICMS, vehicle, trailers, wagon, ferry, volumes.
// Keep it when adding a field.
TVektXmlNodePtr TNFeXmlWriter::GerarTransp() {
  const TTransp &transp = NFe.transp;
  TVektXmlNodePtr node = CreateElement("transp");
  node->AppendChild(AddNode(tcStr, "X02", "modFrete", 1, 1, kObrigatorio,
                            ModFreteToStr(transp.modFrete), "Modalidade do Frete"));
  node->AppendChild(GerarTransporta());
  node->AppendChild(GerarRetTransp());
  node->AppendChild(GerarVeicTransp());
  AppendNodes(*node, GerarReboque());
  node->AppendChild(
      AddNode(tcStr, "X25a", "vagao", 1, 20, kOpcional, transp.vagao, "Identificação do vagão"));
  node->AppendChild(
      AddNode(tcStr, "X25b", "balsa", 1, 20, kOpcional, transp.balsa, "Identificação da balsa"));
  AppendNodes(*node, GerarVol());
  return node;
}

// Answers null when all six fields are blank, and one filled field is enough to write the group.
// GerarTransp hands the result to AppendChild without testing it.
TVektXmlNodePtr TNFeXmlWriter::GerarTransporta() {
  const TTransporta &t = NFe.transp.transporta;
  if (Vazio(t.CNPJCPF) && Vazio(t.xNome) && Vazio(t.IE) && Vazio(t.xEnder) && Vazio(t.xMun) &&
      Vazio(t.UF))
    return nullptr;
  TVektXmlNodePtr node = CreateElement("transporta");
  // The number is passed as required, so a blank one has to be skipped here; otherwise a carrier
  // known only by name or address would be treated as lacking a required field.
  if (!Vazio(t.CNPJCPF))
    node->AppendChild(AddNodeCNPJCPF("X04", "X05", t.CNPJCPF, kObrigatorio, true));
  node->AppendChild(AddNode(tcStr, "X06", "xNome", 1, 60, kOpcional, t.xNome, DscXNome));
  // ISENTO is a word the registration field accepts in place of a number. It must bypass
  // ExtrairDigitos, which would leave nothing of it. The comparison is exact after trimming, so
  // only the upper-case form takes this branch.
  if (Trim(t.IE) == "ISENTO") {
    node->AppendChild(AddNode(tcStr, "X07", "IE", 2, 14, kOpcional, t.IE, DscIE));
  } else {
    // Punctuation is dropped for the document: "12.345.678-9" is written as "123456789". The check
    // below receives the registration as the model holds it, together with the state, whose rules
    // decide whether it is valid.
    node->AppendChild(
        AddNode(tcStr, "X07", "IE", 2, 14, kOpcional, base::ExtrairDigitos(t.IE), DscIE));
    if (Opcoes().ValidarInscricoes && !t.IE.empty() && !InscricaoEstadualValida(t.IE, Trim(t.UF)))
      AddAlert("X07", "IE", DscIE, ErrMsgInvalido);
  }
  node->AppendChild(
      AddNode(tcStr, "X08", "xEnder", 1, 60, kOpcional, t.xEnder, "Endereço Completo"));
  node->AppendChild(AddNode(tcStr, "X09", "xMun", 1, 60, kOpcional, t.xMun, DscXMun));
  if (!Vazio(t.UF)) {
    node->AppendChild(AddNode(tcStr, "X10", "UF", 1, 2, kOpcional, t.UF, DscUF));
    if (!SiglaUFValida(Trim(t.UF)))
      AddAlert("X10", "UF", DscUF, ErrMsgInvalido);
  }
  return node;
}

TVektXmlNodePtr TNFeXmlWriter::GerarRetTransp() {
  const TretTransp &r = NFe.transp.retTransp;
  // Zero and negative amounts count as not given, and so does a municipality code below 1. All six
  // fields must be missing for the group to be left out.
  if (!Positivo(r.vServ) && !Positivo(r.vBCRet) && !Positivo(r.pICMSRet) && !Positivo(r.vICMSRet) &&
      Vazio(r.CFOP) && r.cMunFG < 1)
    return nullptr;
  TVektXmlNodePtr node = CreateElement("retTransp");
  // From here each field is required, whichever one caused the group to be written. With only
  // vServ = 100.00, the base, rate, tax, CFOP and municipality are still passed as required
  // fields, zero or blank as they are.
  node->AppendChild(AddNode(tcDe2, "X12", "vServ", 1, 15, kObrigatorio, r.vServ,
                            "Valor total dos Serviços sob não incidência ou não Tributados pelo "
                            "ICMS  / Valor do Serviço"));
  node->AppendChild(
      AddNode(tcDe2, "X13", "vBCRet", 1, 15, kObrigatorio, r.vBCRet, "BC da Retenção do ICMS"));
  // This rate keeps two decimals and a size of 5 in every layout; it does not follow
  // FormatoValor4ou2 and TamanhoAliquota.
  node->AppendChild(
      AddNode(tcDe2, "X14", "pICMSRet", 1, 5, kObrigatorio, r.pICMSRet, "Alíquota da Retenção"));
  node->AppendChild(
      AddNode(tcDe2, "X15", "vICMSRet", 1, 15, kObrigatorio, r.vICMSRet, "Valor do ICMS Retido"));
  // Only the digits are kept, so "5.353" becomes "5353" and fits the fixed size of 4.
  node->AppendChild(
      AddNode(tcEsp, "X16", "CFOP", 4, 4, kObrigatorio, base::ExtrairDigitos(r.CFOP), DscCFOP));
  const char *dscCMunFG = "Código do Município FG";
  node->AppendChild(
      AddNode(tcStr, "X17", "cMunFG", 7, 7, kObrigatorio, runtime::IntToStr(r.cMunFG), dscCMunFG));
  // The size of 7 given to AddNode says nothing about whether the code exists, hence the separate
  // test. An invalid code stays in the document and gains an alert.
  if (!CodigoMunicipioValido(r.cMunFG))
    AddAlert("X17", "cMunFG", dscCMunFG, ErrMsgInvalido);
  return node;
}

// Unlike a trailer, the single vehicle always exists in the model, so its three fields must be
// examined to learn whether one was given.
TVektXmlNodePtr TNFeXmlWriter::GerarVeicTransp() {
  const TveicTransp &veiculo = NFe.transp.veicTransp;
  if (Vazio(veiculo.placa) && Vazio(veiculo.UF) && Vazio(veiculo.RNTC))
    return nullptr;
  return GerarVeiculo(*this, "veicTransp", veiculo, {"X19", "X20", "X21"});
}

TVektXmlNodes TNFeXmlWriter::GerarReboque() {
  const TReboqueCollection &lista = NFe.transp.reboque;
  // The limit only raises an alert and never shortens the list: six trailers give one alert and
  // six reboque elements. The caller must look at ListaDeAlertas to learn of it.
  if (lista.Count() > 5)
    AddAlert("X22", "reboque", "Reboque", LimiteExcedido(5));
  TVektXmlNodes nodes;
  // Each entry yields an element, even one with blank fields, because being in the list is what
  // marks a trailer as given.
  for (int i = 0; i < lista.Count(); ++i)
    nodes.push_back(GerarVeiculo(*this, "reboque", lista.Items(i), {"X23", "X24", "X25"}));
  return nodes;
}

// Writes one vol per entry, with no limit on the count. Only qVol is required; the descriptions
// and the weights, in kilograms with three decimals, are optional.
TVektXmlNodes TNFeXmlWriter::GerarVol() {
  const TVolCollection &lista = NFe.transp.vol;
  TVektXmlNodes nodes;
  for (int i = 0; i < lista.Count(); ++i) {
    const TVolCollectionItem &vol = lista.Items(i);
    TVektXmlNodePtr node = CreateElement("vol");
    node->AppendChild(AddNode(tcInt64, "X27", "qVol", 1, 15, kObrigatorio, vol.qVol,
                              "Quantidade de volumes transportados"));
    node->AppendChild(AddNode(tcStr, "X28", "esp", 1, 60, kOpcional, vol.esp,
                              "Espécie dos volumes transportados"));
    node->AppendChild(AddNode(tcStr, "X29", "marca", 1, 60, kOpcional, vol.marca,
                              "Marca dos volumes transportados"));
    node->AppendChild(AddNode(tcStr, "X30", "nVol", 1, 60, kOpcional, vol.nVol,
                              "Numeração dos volumes transportados"));
    node->AppendChild(
        AddNode(tcDe3, "X31", "pesoL", 1, 15, kOpcional, vol.pesoL, "Peso Líquido (em kg)"));
    node->AppendChild(
        AddNode(tcDe3, "X32", "pesoB", 1, 15, kOpcional, vol.pesoB, "Peso Bruto (em kg)"));
    // The seals are found again through the index, so i must be the position of this same volume
    // in the model's list. They have to be appended before the move below, which leaves node
    // empty.
    AppendNodes(*node, GerarLacres(i));
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// Volume is a zero-based position in transp.vol and must be below its Count(). A volume without
// seals gives an empty list, so nothing is appended.
TVektXmlNodes TNFeXmlWriter::GerarLacres(int Volume) {
  const TLacresCollection &lista = NFe.transp.vol.Items(Volume).lacres;
  TVektXmlNodes nodes;
  for (int i = 0; i < lista.Count(); ++i) {
    TVektXmlNodePtr node = CreateElement("lacres");
    node->AppendChild(AddNode(tcStr, "X34", "nLacre", 1, 60, kObrigatorio, lista.Items(i).nLacre,
                              "Número dos Lacres"));
    nodes.push_back(std::move(node));
  }
  return nodes;
}

TVektXmlNodePtr TNFeXmlWriter::GerarInfIntermed() {
  const TinfIntermed &intermed = NFe.infIntermed;
  // Before layout 4.00 the group does not exist, so filled fields are dropped without an alert.
  // From 4.00 on, either field is enough to write it, and both are then required.
  if (!VersaoAoMenos(4) || (Vazio(intermed.CNPJ) && Vazio(intermed.idCadIntTran)))
    return nullptr;
  TVektXmlNodePtr node = CreateElement("infIntermed");
  node->AppendChild(AddNode(tcStr, "YB02", "CNPJ", 14, 14, kObrigatorio, intermed.CNPJ,
                            "CNPJ do Intermediador da Transação"));
  node->AppendChild(
      AddNode(tcStr, "YB03", "idCadIntTran", 2, 60, kObrigatorio, intermed.idCadIntTran,
              "Nome do usuário ou identificação do perfil do vendedor no site do intermediador"));
  return node;
}

TVektXmlNodePtr TNFeXmlWriter::GerarInfAdic() {
  const TInfAdic &inf = NFe.infAdic;
  // Texts count when not blank, lists when they have any entry, whatever it contains. A single
  // procRef is thus enough to open infAdic even if both texts are empty.
  if (Vazio(inf.infAdFisco) && Vazio(inf.infCpl) && inf.obsCont.Count() == 0 &&
      inf.obsFisco.Count() == 0 && inf.procRef.Count() == 0)
    return nullptr;
  TVektXmlNodePtr node = CreateElement("infAdic");
  node->AppendChild(
      AddNode(tcStr, "Z02", "infAdFisco", 1, 2000, kOpcional, inf.infAdFisco, DscInfAdFisco));
  node->AppendChild(AddNode(tcStr, "Z03", "infCpl", 1, 5000, kOpcional, inf.infCpl, DscInfCpl));
  AppendNodes(*node, GerarObsCont());
  AppendNodes(*node, GerarObsFisco());
  AppendNodes(*node, GerarProcRef());
  return node;
}

/// The observation elements of one list, after its limit test.
template <class Lista>
static TVektXmlNodes GerarObservacoes(TVektXmlWriter &writer, const Lista &lista,
                                      const TipoObservacao &tipo) {
  // Tested once per list, before the loop, so eleven entries give one limit alert and still eleven
  // elements.
  if (lista.Count() > 10)
    writer.AddAlert(tipo.idLimite, tipo.tag, tipo.descricaoLimite, LimiteExcedido(10));
  TVektXmlNodes nodes;
  for (int i = 0; i < lista.Count(); ++i) {
    const ObservationFields &obs = lista.Items(i);
    TVektXmlNodePtr node = writer.CreateElement(tipo.tag);
    // xCampo is an attribute and does not pass through AddNode, so its size and presence are
    // tested by hand below. The tests use the trimmed name while the attribute receives the text
    // as given: twenty characters with a trailing blank raise no alert, twenty-one letters raise
    // ErrMsgMaior.
    node->SetAttribute("xCampo", obs.xCampo);
    const std::string campo = Trim(obs.xCampo);
    if (campo.size() > 20)
      writer.AddAlert(tipo.idCampo, "xCampo", DscXCampo, ErrMsgMaior);
    if (campo.empty())
      writer.AddAlert(tipo.idCampo, "xCampo", DscXCampo, ErrMsgVazio);
    node->AppendChild(
        writer.AddNode(tcStr, tipo.idTexto, "xTexto", 1, 60, kObrigatorio, obs.xTexto, DscXTexto));
    nodes.push_back(std::move(node));
  }
  return nodes;
}

TVektXmlNodes TNFeXmlWriter::GerarObsCont() {
  return GerarObservacoes(*this, NFe.infAdic.obsCont, kObsCont);
}

TVektXmlNodes TNFeXmlWriter::GerarObsFisco() {
  return GerarObservacoes(*this, NFe.infAdic.obsFisco, kObsFisco);
}

TVektXmlNodes TNFeXmlWriter::GerarProcRef() {
  const TprocRefCollection &lista = NFe.infAdic.procRef;
  TVektXmlNodes nodes;
  for (int i = 0; i < lista.Count(); ++i) {
    const TprocRefCollectionItem &proc = lista.Items(i);
    TVektXmlNodePtr node = CreateElement("procRef");
    node->AppendChild(AddNode(tcStr, "Z11", "nProc", 1, 60, kObrigatorio, proc.nProc,
                              "Identificador do processo ou ato concessório"));
    node->AppendChild(AddNode(tcStr, "Z12", "indProc", 1, 1, kObrigatorio,
                              IndProcToStr(proc.indProc), "Indicador da origem do processo"));
    // atoNenhum stands for no act given, so the element is left out instead of being written with
    // an empty code.
    if (proc.tpAto != TTpAto::atoNenhum)
      node->AppendChild(AddNode(tcStr, "Z13", "tpAto", 2, 2, kOpcional, TpAtoToStr(proc.tpAto),
                                "Tipo do Ato Concessório"));
    nodes.push_back(std::move(node));
  }
  if (lista.Count() > 100)
    AddAlert("Z10", "procRef", DscXObsFisco, LimiteExcedido(100));
  return nodes;
}

TVektXmlNodePtr TNFeXmlWriter::GerarExporta() {
  const TExporta &exporta = NFe.exporta;
  // Layout 3.10 renamed the place of shipment and added the place of clearance.
  const bool v310 = VersaoAoMenos(3.1);
  // The layout picks which pair of model fields is read, and the other pair is ignored even when
  // filled. A 4.00 invoice with only UFEmbarq set therefore has no exporta group.
  const std::string &uf = v310 ? exporta.UFSaidaPais : exporta.UFEmbarq;
  const std::string &local = v310 ? exporta.xLocExporta : exporta.xLocEmbarq;
  // The group hangs on the state and the place alone; xLocDespacho by itself does not open it.
  // Once open, both are required, and the state is tested even if only the place was given.
  if (Vazio(uf) && Vazio(local))
    return nullptr;
  const char *tagUF = v310 ? "UFSaidaPais" : "UFEmbarq";
  TVektXmlNodePtr node = CreateElement("exporta");
  node->AppendChild(AddNode(tcStr, "ZA02", tagUF, 2, 2, kObrigatorio, uf, kDscUFEmbarque));
  if (!SiglaUFValida(Trim(uf)))
    AddAlert("ZA02", tagUF, kDscUFEmbarque, ErrMsgInvalido);
  node->AppendChild(AddNode(tcStr, "ZA03", v310 ? "xLocExporta" : "xLocEmbarq", 1, 60, kObrigatorio,
                            local, kDscLocalEmbarque));
  if (v310)
    node->AppendChild(AddNode(tcStr, "ZA04", "xLocDespacho", 1, 60, kOpcional, exporta.xLocDespacho,
                              "Local de Despacho"));
  return node;
}

// Written when at least one of the three references is given. All three are optional, so none is
// demanded because another is present.
TVektXmlNodePtr TNFeXmlWriter::GerarCompra() {
  const TCompra &compra = NFe.compra;
  if (Vazio(compra.xNEmp) && Vazio(compra.xPed) && Vazio(compra.xCont))
    return nullptr;
  TVektXmlNodePtr node = CreateElement("compra");
  node->AppendChild(
      AddNode(tcStr, "ZB02", "xNEmp", 1, 22, kOpcional, compra.xNEmp, "Nota de Empenho"));
  node->AppendChild(AddNode(tcStr, "ZB03", "xPed", 1, 60, kOpcional, compra.xPed, "Pedido"));
  node->AppendChild(AddNode(tcStr, "ZB04", "xCont", 1, 60, kOpcional, compra.xCont, "Contrato"));
  return node;
}

TVektXmlNodePtr TNFeXmlWriter::GerarCana() {
  const Tcana &cana = NFe.cana;
  // The totals and values play no part in this test: amounts without a harvest, a reference month,
  // a daily supply or a deduction produce no group. Once the group is written, every total is
  // required, zero included.
  if (Vazio(cana.safra) && Vazio(cana.ref) && cana.forDia.Count() == 0 && cana.deduc.Count() == 0)
    return nullptr;
  TVektXmlNodePtr node = CreateElement("cana");
  node->AppendChild(
      AddNode(tcStr, "ZC02", "safra", 4, 9, kOpcional, cana.safra, "Identificação da safra"));
  node->AppendChild(
      AddNode(tcStr, "ZC03", "ref", 4, 9, kOpcional, cana.ref, "Mês e ano de referência"));
  // The daily supplies belong between ref and the monthly totals, and the deductions between
  // qTotGer and vFor. The totals are taken from the model as they stand; nothing here adds up the
  // days or the deductions.
  AppendNodes(*node, GerarForDia());
  node->AppendChild(AddNode(tcDe10, "ZC07", "qTotMes", 1, 21, kObrigatorio, cana.qTotMes,
                            "Quantidade Total do Mês"));
  node->AppendChild(AddNode(tcDe10, "ZC08", "qTotAnt", 1, 21, kObrigatorio, cana.qTotAnt,
                            "Quantidade Total Anterior"));
  node->AppendChild(AddNode(tcDe10, "ZC09", "qTotGer", 1, 21, kObrigatorio, cana.qTotGer,
                            "Quantidade Total Geral"));
  AppendNodes(*node, GerarDeduc());
  node->AppendChild(
      AddNode(tcDe2, "ZC13", "vFor", 1, 15, kObrigatorio, cana.vFor, "Valor dos Fornecimentos"));
  node->AppendChild(AddNode(tcDe2, "ZC14", "vTotDed", 1, 15, kObrigatorio, cana.vTotDed,
                            "Valor Total da Dedução"));
  node->AppendChild(AddNode(tcDe2, "ZC15", "vLiqFor", 1, 15, kObrigatorio, cana.vLiqFor,
                            "Valor Líquido dos Fornecimentos"));
  return node;
}

TVektXmlNodes TNFeXmlWriter::GerarForDia() {
  const TForDiaCollection &lista = NFe.cana.forDia;
  // A month has at most 31 days.
  if (lista.Count() >= 32)
    AddAlert("ZC04", "forDia", "Grupo de Fornecimento diário de cana", LimiteExcedido(31));
  TVektXmlNodes nodes;
  for (int i = 0; i < lista.Count(); ++i) {
    const TForDiaCollectionItem &dia = lista.Items(i);
    TVektXmlNodePtr node = CreateElement("forDia");
    // The day is an attribute, so it is set directly, without the field checks AddNode applies to
    // qtde.
    node->SetAttribute("dia", runtime::IntToStr(dia.dia));
    node->AppendChild(
        AddNode(tcDe10, "ZC06", "qtde", 11, 21, kObrigatorio, dia.qtde, "Quantidade"));
    nodes.push_back(std::move(node));
  }
  return nodes;
}

TVektXmlNodes TNFeXmlWriter::GerarDeduc() {
  const TDeducCollection &lista = NFe.cana.deduc;
  // As with the other limited lists, an eleventh deduction raises the alert but is written all the
  // same.
  if (lista.Count() > 10)
    AddAlert("ZC10", "deduc", "Grupo de Deduções – Taxas e Contribuições", LimiteExcedido(10));
  TVektXmlNodes nodes;
  for (int i = 0; i < lista.Count(); ++i) {
    const TDeducCollectionItem &deduc = lista.Items(i);
    TVektXmlNodePtr node = CreateElement("deduc");
    node->AppendChild(
        AddNode(tcStr, "ZC11", "xDed", 1, 60, kObrigatorio, deduc.xDed, "Descrição da Dedução"));
    node->AppendChild(
        AddNode(tcDe2, "ZC12", "vDed", 1, 15, kObrigatorio, deduc.vDed, "Valor da Dedução"));
    nodes.push_back(std::move(node));
  }
  return nodes;
}

TVektXmlNodePtr TNFeXmlWriter::GerarInfRespTec() {
  const TinfRespTec &resp = NFe.infRespTec;
  // The CNPJ alone decides whether the group exists; contact, e-mail and telephone are then
  // required. 1058 is the country code of Brazil, the same one NormalizarMunicipio tests for.
  if (resp.CNPJ.empty())
    return nullptr;
  TVektXmlNodePtr node = CreateElement("infRespTec");
  node->AppendChild(AddNodeCNPJ("#82", resp.CNPJ, 1058, true));
  node->AppendChild(
      AddNode(tcStr, "#083", "xContato", 2, 60, kObrigatorio, resp.xContato, DscXContato));
  node->AppendChild(AddNode(tcStr, "#084", "email", 6, 60, kObrigatorio, resp.email, DscEmail));
  node->AppendChild(AddNode(tcStr, "#085", "fone", 7, 12, kObrigatorio, resp.fone, DscFone));
  // The writer's own CSRT settings, never the model's values of a read document.
  if (idCSRT != 0 && !CSRT.empty()) {
    // The identifier and the hash go together or not at all. The hash depends on ChaveNFe, so
    // GerarXml must have computed the access key before this group is built; a key left from an
    // earlier run would give a hash for another invoice.
    node->AppendChild(AddNode(tcInt, "#086", "idCSRT", 2, 2, kObrigatorio, idCSRT, DscIdCSRT));
    node->AppendChild(AddNode(tcStr, "#087", "hashCSRT", 28, 28, kObrigatorio,
                              CalcularHashCSRT(CSRT, ChaveNFe), DscHashCSRT));
  }
  return node;
}

// Builds the element unconditionally, so the caller decides from procNFe.nProt whether it is due.
// The contents repeat what the authority answered and are set directly rather than through
// AddNode, so no field here raises an alert.
TVektXmlNodePtr TNFeXmlWriter::GerarProtNFe() {
  const TProcNFe &proc = NFe.procNFe;
  TVektXmlNodePtr node = CreateElement("protNFe");
  node->SetAttribute("versao", VersaoComoTexto(NFe.infNFe.versao));
  // The element belongs to node once appended, and inf merely points at it, so it is valid as long
  // as node is. The lambda uses it to add each child in call order.
  TVektXmlNode *inf = node->AppendChild(CreateElement("infProt"));
  const auto filho = [&](const char *nome, const std::string &conteudo) {
    inf->AppendChild(CreateElement(nome))->SetContent(conteudo);
  };
  filho("tpAmb", TpAmbToStr(proc.tpAmb));
  filho("verAplic", proc.verAplic);
  filho("chNFe", proc.chNFe);
  // Layout 3.10 brought the state's UTC offset into the receipt time.
  if (VersaoAoMenos(3.1))
    filho("dhRecbto", base::DataHoraISOComFusoCodigoUF(NFe.ide.cUF, proc.dhRecbto));
  else
    filho("dhRecbto",
          base::DataHoraParaISO(base::DataHoraLocalCodigoUF(NFe.ide.cUF, proc.dhRecbto)));
  filho("nProt", proc.nProt);
  filho("digVal", proc.digVal);
  filho("cStat", runtime::IntToStr(proc.cStat));
  filho("xMotivo", proc.xMotivo);
  return node;
}
} // namespace vekt::fiscal::model
