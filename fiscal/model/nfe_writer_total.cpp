// The invoice totals (total), billing (cobr) and payment (pag) groups.

#include "fiscal/model/nfe_writer.h"

#include "fiscal/model/dfe_texts.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::model {
using runtime::Trim;

namespace {
/// One element of ICMSTot, all money of two places and up to 15 characters.
struct ElementoICMSTot {
  // Lowest layout version whose ICMSTot carries the row, tested through VersaoAoMenos; 0 sets no
  // real lower bound. The rows below are brace-initialised by position, so reordering these fields
  // means reordering every row.
  double versaoMinima;
  const char *id;
  const char *tag;
  // kObrigatorio or kOpcional, handed to AddNode unchanged. It applies to every version that
  // writes the row; a tag whose obligation differs between versions would not fit in a single row.
  int16_t ocorrencia;
  // Pointer to member rather than a value, which lets the table be constexpr and shared by all
  // invoices. The amount is read only when GerarICMSTot binds it to a concrete TICMSTot.
  Currency TICMSTot::*valor;
  const char *descricao;
};

// The monophase block follows vFCPSTRet; its quantities are written with two
// places like the values around them.
constexpr ElementoICMSTot kElementosICMSTot[] = {
    {0, "W03", "vBC", kObrigatorio, &TICMSTot::vBC, "Valor da BC do ICMS"},
    {0, "W04", "vICMS", kObrigatorio, &TICMSTot::vICMS, "Valor do ICMS"},
    {3.1, "W04a", "vICMSDeson", kObrigatorio, &TICMSTot::vICMSDeson, "Valor do ICMS Desoneração"},
    {3.1, "W04c", "vFCPUFDest", kOpcional, &TICMSTot::vFCPUFDest, "Valor do ICMS"},
    {3.1, "W04e", "vICMSUFDest", kOpcional, &TICMSTot::vICMSUFDest, "Valor do ICMS"},
    {3.1, "W04g", "vICMSUFRemet", kOpcional, &TICMSTot::vICMSUFRemet, "Valor do ICMS"},
    {4, "W04h", "vFCP", kObrigatorio, &TICMSTot::vFCP,
     "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
    {0, "W05", "vBCST", kObrigatorio, &TICMSTot::vBCST, "Valor da BC do ICMS ST"},
    {0, "W06", "vST", kObrigatorio, &TICMSTot::vST, "Valor TOTAL Icms substituição Tributária"},
    {4, "W06a", "vFCPST", kObrigatorio, &TICMSTot::vFCPST,
     "Valor do FCP retido por Substituição Tributária"},
    {4, "W06b", "vFCPSTRet", kObrigatorio, &TICMSTot::vFCPSTRet,
     "Valor do FCP retido por Substituição Tributária"},
    {4, "W06b1", "qBCMono", kOpcional, &TICMSTot::qBCMono, "Quantidade tributada"},
    {4, "W06c", "vICMSMono", kOpcional, &TICMSTot::vICMSMono, "Valor do ICMS próprio"},
    {4, "W06c1", "qBCMonoReten", kOpcional, &TICMSTot::qBCMonoReten,
     "Quantidade tributada sujeita a retenção"},
    {4, "W06d", "vICMSMonoReten", kOpcional, &TICMSTot::vICMSMonoReten,
     "Valor do ICMS com retenção"},
    {4, "W06d1", "qBCMonoRet", kOpcional, &TICMSTot::qBCMonoRet,
     "Quantidade tributada retida anteriormente"},
    {4, "W06e", "vICMSMonoRet", kOpcional, &TICMSTot::vICMSMonoRet,
     "Valor do ICMS retido anteriormente"},
    {0, "W07", "vProd", kObrigatorio, &TICMSTot::vProd,
     "Valor Total Bruto dos Produtos ou Serviços"},
    {0, "W08", "vFrete", kObrigatorio, &TICMSTot::vFrete, "Valor Total do Frete"},
    {0, "W09", "vSeg", kObrigatorio, &TICMSTot::vSeg, "Valor Total do Seguro"},
    {0, "W10", "vDesc", kObrigatorio, &TICMSTot::vDesc, "Valor do desconto"},
    {0, "W11", "vII", kObrigatorio, &TICMSTot::vII, "Valor do Imposto de Importação"},
    {0, "W12", "vIPI", kObrigatorio, &TICMSTot::vIPI,
     "Valor do Imposto sobre Produtos Industrializados"},
    {4, "W12a", "vIPIDevol", kObrigatorio, &TICMSTot::vIPIDevol, "Valor do IPI Devolvido"},
    {0, "W13", "vPIS", kObrigatorio, &TICMSTot::vPIS, "Valor do PIS"},
    {0, "W14", "vCOFINS", kObrigatorio, &TICMSTot::vCOFINS, "Valor do COFINS"},
    {0, "W15", "vOutro", kObrigatorio, &TICMSTot::vOutro, "Outras Despesas Acessórias"},
    {0, "W16", "vNF", kObrigatorio, &TICMSTot::vNF, DscVDF},
    {0, "W16a", "vTotTrib", kOpcional, &TICMSTot::vTotTrib, "Valor Aproximado Total de Tributos"},
};

constexpr const char *kDscVServ =
    "Valor total dos Serviços sob não incidência ou não Tributados pelo ICMS  / Valor do Serviço";
} // namespace

// Assembles total in document order: ICMSTot, ISSQNtot, retTrib, the IBSCBSTot group and vNFTot.
// The sequence of calls is the sequence of the children, and the NF-e schema fixes that sequence,
// so a new group has to be inserted at its proper place.
TVektXmlNodePtr TNFeXmlWriter::GerarTotal() {
  TVektXmlNodePtr node = CreateElement("total");
  node->AppendChild(GerarICMSTot());
  // This group and retTrib come back as null when they have nothing to report, and the result is
  // passed on untested, so AppendChild has to accept null.
  node->AppendChild(GerarISSQNtot());
  node->AppendChild(GerarRetTrib());
  node->AppendChild(GerarIBSCBSTot(NFe.total.IBSCBSTot));
  node->AppendChild(AddNode(tcDe2, "W60", "vNFTot", 1, 15, kOpcional, NFe.total.vNFTot,
                            "Valor Total da NF considerando os impostos por fora IBS, CBS e IS"));
  return node;
}

TVektXmlNodePtr TNFeXmlWriter::GerarICMSTot() {
  const TICMSTot &total = NFe.total.ICMSTot;
  TVektXmlNodePtr node = CreateElement("ICMSTot");
  for (const ElementoICMSTot &e : kElementosICMSTot)
    if (VersaoAoMenos(e.versaoMinima))
      node->AppendChild(
          AddNode(tcDe2, e.id, e.tag, 1, 15, e.ocorrencia, total.*e.valor, e.descricao));
  return node;
}

// Writes the service totals, or returns null when the invoice has none.
TVektXmlNodePtr TNFeXmlWriter::GerarISSQNtot() {
  const TISSQNtot &iss = NFe.total.ISSQNtot;
  // These five amounts alone decide whether the group exists. Deductions, discounts, vISSRet and
  // cRegTrib are written once it is open but do not open it: with vServ 100.00 and vISS 5.00 it
  // appears, with only vDescCond filled it does not.
  if (!Positivo(iss.vServ) && !Positivo(iss.vBC) && !Positivo(iss.vISS) && !Positivo(iss.vPIS) &&
      !Positivo(iss.vCOFINS))
    return nullptr;
  TVektXmlNodePtr node = CreateElement("ISSQNtot");
  node->AppendChild(AddNode(tcDe2, "W18", "vServ", 1, 15, kOpcional, iss.vServ, kDscVServ));
  node->AppendChild(AddNode(tcDe2, "W19", "vBC", 1, 15, kOpcional, iss.vBC, "Valor da BC do ICMS"));
  node->AppendChild(
      AddNode(tcDe2, "W20", "vISS", 1, 15, kOpcional, iss.vISS, "Valor do Imposto sobre Serviço"));
  node->AppendChild(AddNode(tcDe2, "W21", "vPIS", 1, 15, kOpcional, iss.vPIS, "Valor do PIS"));
  node->AppendChild(
      AddNode(tcDe2, "W22", "vCOFINS", 1, 15, kOpcional, iss.vCOFINS, "Valor do COFINS"));
  // Everything from here to the end of the group needs layout 3.1 or later; an older layout stops
  // after vCOFINS.
  if (VersaoAoMenos(3.1)) {
    // The one mandatory element of ISSQNtot. Since the group is skipped for invoices without
    // service amounts, the date is demanded only when there is something for it to refer to.
    node->AppendChild(AddNode(tcDat, "W22a", "dCompet", 10, 10, kObrigatorio, iss.dCompet,
                              "Data da Prestação do Serviço"));
    node->AppendChild(
        AddNode(tcDe2, "W22b", "vDeducao", 1, 15, kOpcional, iss.vDeducao, "Valor da Dedução"));
    node->AppendChild(
        AddNode(tcDe2, "W22c", "vOutro", 1, 15, kOpcional, iss.vOutro, "Valor Outras Deduções"));
    node->AppendChild(AddNode(tcDe2, "W22d", "vDescIncond", 1, 15, kOpcional, iss.vDescIncond,
                              "Valor Desconto Incondicionado"));
    node->AppendChild(AddNode(tcDe2, "W22e", "vDescCond", 1, 15, kOpcional, iss.vDescCond,
                              "Valor Desconto Condicionado"));
    node->AppendChild(
        AddNode(tcDe2, "W22f", "vISSRet", 1, 15, kOpcional, iss.vISSRet, "Valor Retenção ISS"));
    // The last value means no special regime.
    if (iss.cRegTrib != TRegimeEspecialISSQN::ret0)
      node->AppendChild(AddNode(tcStr, "W22g", "cRegTrib", 1, 1, kOpcional,
                                CRegTribToStr(iss.cRegTrib),
                                "Código do Regime Especial de Tributação"));
  }
  return node;
}

// Writes the withheld taxes. Unlike ISSQNtot, the test covers all seven amounts the group can
// hold, so any single one is enough to open it; an eighth element would have to be added to the
// condition as well as to the list below.
TVektXmlNodePtr TNFeXmlWriter::GerarRetTrib() {
  const TretTrib &ret = NFe.total.retTrib;
  if (!Positivo(ret.vRetPIS) && !Positivo(ret.vRetCOFINS) && !Positivo(ret.vRetCSLL) &&
      !Positivo(ret.vBCIRRF) && !Positivo(ret.vIRRF) && !Positivo(ret.vBCRetPrev) &&
      !Positivo(ret.vRetPrev))
    return nullptr;
  TVektXmlNodePtr node = CreateElement("retTrib");
  node->AppendChild(
      AddNode(tcDe2, "W24", "vRetPIS", 1, 15, kOpcional, ret.vRetPIS, "Valor Retido do PIS"));
  node->AppendChild(AddNode(tcDe2, "W25", "vRetCOFINS", 1, 15, kOpcional, ret.vRetCOFINS,
                            "Valor Retido do COFINS"));
  node->AppendChild(AddNode(tcDe2, "W26", "vRetCSLL", 1, 15, kOpcional, ret.vRetCSLL,
                            "Valor Retido da CONTRIBUIÇÃO SOCIAL SOBRE O LUCRO LÍQUIDO"));
  node->AppendChild(
      AddNode(tcDe2, "W27", "vBCIRRF", 1, 15, kOpcional, ret.vBCIRRF, "Base de Cálculo do IRRF"));
  node->AppendChild(AddNode(tcDe2, "W28", "vIRRF", 1, 15, kOpcional, ret.vIRRF,
                            "Valor do Imposto de Renda Retido na Fonte"));
  node->AppendChild(AddNode(tcDe2, "W29", "vBCRetPrev", 1, 15, kOpcional, ret.vBCRetPrev,
                            "Base de Cálculo da Retenção da Previdência Social"));
  node->AppendChild(AddNode(tcDe2, "W30", "vRetPrev", 1, 15, kOpcional, ret.vRetPrev,
                            "Valor da Retenção da Previdência Social"));
  return node;
}

// A fat without number and values is no invoice: cobr then carries the
// instalments alone (or nothing at all).
static bool FaturaInformada(const TFat &fat) {
  // Trim makes a number of blanks count as absent: nFat "   " with three zero amounts yields
  // false, while nFat "001" or a vLiq of 10.00 alone yields true.
  return !Trim(fat.nFat).empty() || Positivo(fat.vOrig) || Positivo(fat.vDesc) ||
         Positivo(fat.vLiq);
}

// Opens cobr when there is an invoice or at least one instalment, so that an empty cobr is never
// returned.
TVektXmlNodePtr TNFeXmlWriter::GerarCobr() {
  if (!FaturaInformada(NFe.cobr.fat) && NFe.cobr.dup.Count() == 0)
    return nullptr;
  TVektXmlNodePtr node = CreateElement("cobr");
  // The check is repeated inside GerarFat because cobr may have been opened by the instalments
  // alone; fat is then null and the dup elements stand by themselves.
  node->AppendChild(GerarFat());
  // The dup elements are direct children of cobr, without a wrapper of their own, and follow fat.
  AppendNodes(*node, GerarDup());
  return node;
}

TVektXmlNodePtr TNFeXmlWriter::GerarFat() {
  const TFat &fat = NFe.cobr.fat;
  if (!FaturaInformada(fat))
    return nullptr;
  // The conditional operator binds more loosely than &&, so both conditions must hold for
  // kObrigatorio. With CamposFatObrigatorios set, layout 4.00 makes all four fields mandatory and
  // 3.10 leaves them optional; with it unset they are optional everywhere.
  const int16_t ocorrencia =
      Opcoes().CamposFatObrigatorios && VersaoAoMenos(4) ? kObrigatorio : kOpcional;
  TVektXmlNodePtr node = CreateElement("fat");
  node->AppendChild(AddNode(tcStr, "Y03", "nFat", 1, 60, ocorrencia, fat.nFat, "Número da fatura"));
  node->AppendChild(
      AddNode(tcDe2, "Y04", "vOrig", 1, 15, ocorrencia, fat.vOrig, "Valor Original da Fatura"));
  node->AppendChild(
      AddNode(tcDe2, "Y05", "vDesc", 1, 15, ocorrencia, fat.vDesc, "Valor do desconto"));
  node->AppendChild(
      AddNode(tcDe2, "Y06", "vLiq", 1, 15, ocorrencia, fat.vLiq, "Valor Líquido da Fatura"));
  return node;
}

// Builds one dup per instalment in list order and returns them loose for GerarCobr to attach. An
// empty list gives an empty vector.
TVektXmlNodes TNFeXmlWriter::GerarDup() {
  const TDupCollection &lista = NFe.cobr.dup;
  // Number and due date become mandatory with layout 4.00, whatever CamposFatObrigatorios says;
  // the amount vDup is mandatory in every version.
  const int16_t ocorrencia = VersaoAoMenos(4) ? kObrigatorio : kOpcional;
  TVektXmlNodes nodes;
  for (int i = 0; i < lista.Count(); ++i) {
    const TDupCollectionItem &dup = lista.Items(i);
    TVektXmlNodePtr node = CreateElement("dup");
    node->AppendChild(
        AddNode(tcStr, "Y08", "nDup", 1, 60, ocorrencia, dup.nDup, "Número da duplicata"));
    node->AppendChild(
        AddNode(tcDat, "Y09", "dVenc", 10, 10, ocorrencia, dup.dVenc, "Data de vencimento"));
    node->AppendChild(
        AddNode(tcDe2, "Y10", "vDup", 1, 15, kObrigatorio, dup.vDup, "Valor da duplicata"));
    nodes.push_back(std::move(node));
  }
  // Raised once for the whole list, after the loop: 120 instalments pass, 121 give one alert.
  // Nothing is cut off, the surplus entries are still in the result.
  if (lista.Count() > 120)
    AddAlert("Y07", "dup", "Numero do item", LimiteExcedido(120));
  return nodes;
}

// Returns the payment nodes in one of two shapes. Three payments give a single pag holding three
// detPag in layout 4.00, but three sibling pag elements in earlier ones.
TVektXmlNodes TNFeXmlWriter::GerarPag() {
  const TpagCollection &lista = NFe.pag;
  const bool v4 = VersaoAoMenos(4);
  TVektXmlNodes nodes;
  // From layout 4.00 the payments are detPag entries of one pag group.
  TVektXmlNode *grupo = nullptr;
  // The group is created before the list is looked at, so layout 4.00 yields a pag even without
  // payments, whereas older layouts then return an empty vector.
  if (v4) {
    nodes.push_back(CreateElement("pag"));
    // Non-owning pointer; the node stays owned by the entry in nodes. It also serves as the switch
    // between both shapes further down, being null before 4.00.
    grupo = nodes.back().get();
  }
  for (int i = 0; i < lista.Count(); ++i) {
    const TpagCollectionItem &pag = lista.Items(i);
    TVektXmlNodePtr node = CreateElement(v4 ? "detPag" : "pag");
    if (v4)
      node->AppendChild(AddNode(tcStr, "YA01b", "indPag", 1, 1, kOpcional,
                                IndicadorPagamentoToStrDireto(pag.indPag),
                                "Indicador da forma de pagamento"));
    node->AppendChild(AddNode(tcStr, "YA02", "tPag", 2, 2, kObrigatorio, TPagToStr(pag.tPag),
                              "Forma de Pagamento"));
    node->AppendChild(AddNode(tcStr, "YA02a", "xPag", 2, 60, kOpcional, pag.xPag,
                              "Descrição da forma de Pagamento"));
    node->AppendChild(
        AddNode(tcDe2, "YA03", "vPag", 1, 15, kObrigatorio, pag.vPag, "Valor do Pagamento"));
    node->AppendChild(AddNode(tcDat, "YA03a", "dPag", 10, 10, kOpcional, pag.dPag,
                              "Data de pagamento do Documento de Arrecadação"));
    // The layout takes the pair whole or not at all.
    if (!pag.CNPJPag.empty() || !pag.UFPag.empty()) {
      // Either field being filled brings both out as mandatory, so a CNPJPag given without UFPag
      // still sends the empty UFPag through AddNode as a required field.
      node->AppendChild(AddNode(tcStr, "YA03c", "CNPJPag", 14, 14, kObrigatorio, pag.CNPJPag,
                                "CNPJ transacional do pagamento"));
      node->AppendChild(
          AddNode(tcStr, "YA03d", "UFPag", 2, 2, kObrigatorio, pag.UFPag,
                  "UF do estabelecimento onde o pagamento foi processado ou recebido"));
    }
    // tpIntegra alone governs the card group. With tipNenhum the CNPJ, brand, authorisation and
    // terminal of the payment are not written, even if they are filled in.
    if (pag.tpIntegra != TTipoIntegracaoPagamento::tipNenhum) {
      // The group is attached first and filled through the pointer AppendChild returns, since
      // ownership has already passed to the parent.
      TVektXmlNode *card = node->AppendChild(CreateElement("card"));
      card->AppendChild(AddNode(tcStr, "YA04a", "tpIntegra", 1, 1, kObrigatorio,
                                TpIntegraToStr(pag.tpIntegra),
                                "Tipo de Integração para pagamento"));
      card->AppendChild(AddNode(tcStr, "YA05", "CNPJ", 14, 14, kOpcional, pag.CNPJ, DscCNPJ));
      card->AppendChild(AddNode(tcStr, "YA06", "tBand", 2, 2, kOpcional, TBandToStr(pag.tBand),
                                "Bandeira da Operadora de Cartão"));
      card->AppendChild(
          AddNode(tcStr, "YA07", "cAut", 1, 128, kOpcional, pag.cAut, "Número da Autorização"));
      card->AppendChild(AddNode(tcStr, "YA07a", "CNPJReceb", 14, 14, kOpcional, pag.CNPJReceb,
                                "CNPJ do beneficiário do pagamento"));
      card->AppendChild(AddNode(tcStr, "YA07b", "idTermPag", 0, 40, kOpcional, pag.idTermPag,
                                "Identificador do terminal de pagamento"));
    }
    // The finished node is moved to its owner, either the common group or the result itself, and
    // must not be used after this point.
    if (grupo)
      grupo->AppendChild(std::move(node));
    else
      nodes.push_back(std::move(node));
  }
  // Change belongs to the list and not to a single payment, hence it is added once, after the last
  // detPag. Layouts before 4.00 have no common group to hold it, and vTroco is left out.
  if (grupo)
    grupo->AppendChild(
        AddNode(tcDe2, "YA09", "vTroco", 1, 15, kOpcional, lista.vTroco, "Valor do Pagamento"));
  // Counts payments and not returned nodes, as 4.00 returns just one node: 100 are accepted, 101
  // raise the alert, and all of them remain in the output.
  if (lista.Count() > 100)
    AddAlert("YA01", "pag", "", LimiteExcedido(100));
  return nodes;
}
} // namespace vekt::fiscal::model
