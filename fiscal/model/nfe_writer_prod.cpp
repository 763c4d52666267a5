// The prod group of an item: identification, quantities and values, the
// import, export and traceability lists, the specific groups of vehicles,
// medicines, weapons and fuel, and the presumed-credit groups.
#include "fiscal/model/nfe_writer.h"

#include "base/strings.h"
#include "base/validator.h"
#include "fiscal/model/dfe_texts.h"
#include "fiscal/model/dfe_util.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::model {
using runtime::Trim;

// Builds the prod element of one item from the NFe model held by the writer. GerarProd is the way
// in: it creates the element, has the identification and value rows appended to it, then adds each
// list or group in the order it must have in the document. The group methods take the item's index
// and read the item again from NFe.det, so the index must be valid and the item filled beforehand.
// Single groups come back as a node, or null when they do not apply, and lists as one node per
// entry. VersaoAoMenos picks the layout variant, and bad values leave an alert but are still
// written.
static constexpr const char *DscNumeroItem = "Numero do item";
static constexpr const char *DscDrawback = "Número do Drawback";
static constexpr const char *DscCEST = "Código Identificador da Substitução Tributária";
static constexpr const char *DscUFCons = "Sigla da UF de consumo";
// The same text is written for a missing bar code and recognised later as an exempt one. The match
// is exact after trimming, so "sem gtin" in lower case would go through the GTIN check like a
// code.
static constexpr const char *SemGTIN = "SEM GTIN";
static constexpr const char *XProdHomologacao =
    "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
// GerarComb compares cProdANP with this code to decide whether the pGLP, pGNn, pGNi and vPart rows
// are written.
static constexpr int CodigoANPGLP = 210203001;

// Lists are written whole; one alert after the last entry says the layout
// allows fewer.
static void AlertarMaximo(TVektXmlWriter &writer, int quantidade, int maximo, const std::string &id,
                          const std::string &tag, const std::string &descricao) {
  // The limit itself is allowed. With a maximum of 8, eight entries pass in silence and nine give
  // one alert whose message ends in 8.
  if (quantidade > maximo)
    writer.AddAlert(id, tag, descricao, ErrMsgMaiorMaximo + runtime::IntToStr(maximo));
}

// Turns a verdict the caller has already reached into an alert. It knows nothing about blanks: a
// caller with an optional field must let the empty value pass in the condition itself, as
// VerificarDrawback does.
static void AlertarInvalido(TVektXmlWriter &writer, bool valido, const std::string &id,
                            const std::string &tag, const std::string &descricao) {
  if (!valido)
    writer.AddAlert(id, tag, descricao, ErrMsgInvalido);
}

// Shared by the import additions and the export details, which differ only in the row id the alert
// carries. A blank number passes because nDraw is optional in both places. The check works on a
// trimmed copy, so spaces around the number do not count against it.
static void VerificarDrawback(TVektXmlWriter &writer, const std::string &nDraw,
                              const std::string &id) {
  const std::string numero = Trim(nDraw);
  AlertarInvalido(writer, numero.empty() || AtoDrawbackValido(numero), id, "nDraw", DscDrawback);
}

// The order of the appends is the order of the elements in the document, and the NF-e schema fixes
// that sequence, so a new group has to be inserted at its place and not at the end. The prod
// reference stays valid while the identification and value rows adjust fields of the same item,
// since it points at the model and is no copy.
TVektXmlNodePtr TNFeXmlWriter::GerarProd(int Item) {
  const TProd &prod = NFe.det.Items(Item).prod;
  TVektXmlNodePtr result = CreateElement("prod");
  GerarProdIdentificacao(Item, *result);
  GerarProdValores(Item, *result);
  AppendNodes(*result, GerarDI(Item));
  AppendNodes(*result, GerarDetExport(Item));
  result->AppendChild(AddNode(tcStr, "I30", "xPed", 1, 15, kOpcional, prod.xPed, "Pedido"));
  // Punctuation typed into the order item is dropped before the length limit of 6 applies, so
  // "000-010" is written as "000010".
  result->AppendChild(AddNode(tcStr, "I31", "nItemPed", 1, 6, kOpcional,
                              base::ExtrairDigitos(prod.nItemPed),
                              "Item do Pedido de Compra da DI – adição"));
  result->AppendChild(
      AddNode(tcStr, "I70", "nFCI", 36, 36, kOpcional, prod.nFCI, "Número de Controle da FCI"));
  // The batch list exists from layout 4.00 on. In earlier layouts the batch travels inside med, so
  // entries in prod.rastro are not written there.
  if (VersaoAoMenos(4))
    AppendNodes(*result, GerarRastro(Item));
  // GerarVeicProd returns null for an item that is not a vehicle, and GerarComb does the same for
  // one that is not a fuel. The result is handed on without a test here.
  result->AppendChild(GerarVeicProd(Item));
  AppendNodes(*result, GerarMed(Item));
  AppendNodes(*result, GerarArma(Item));
  result->AppendChild(GerarComb(Item));
  result->AppendChild(
      AddNode(tcStr, "L109", "nRECOPI", 20, 20, kOpcional, prod.nRECOPI, "Número do RECOPI"));
  // The number is optional, so blank is accepted and only a filled one is checked. The node above
  // gets the text as it stands in the model, while the check sees it trimmed.
  const std::string recopi = Trim(prod.nRECOPI);
  AlertarInvalido(*this, recopi.empty() || RECOPIValido(recopi), "L109", "nRECOPI",
                  "Número do RECOPI");
  return result;
}

// Rows cEAN and cEANTrib: from 2 December 2018 on, an item without a bar code
// says so in the model and in the document; a code is checked as a GTIN.
TVektXmlNodePtr TNFeXmlWriter::GerarCodigoBarras(std::string &codigo, const char *id,
                                                 const char *tag, const char *descricao) {
  // DateOf drops the time of day, which makes the limit a whole day. A note issued on 1 December
  // 2018 at 18:00 compares equal to the limit and keeps its blank code, while one issued at 00:10
  // on 2 December gets the text.
  const bool exigeSemGTIN =
      VersaoAoMenos(4) && runtime::DateOf(NFe.ide.dEmi) > runtime::EncodeDate(2018, 12, 1);
  // codigo is a reference into the model, so the text stays there after writing and whoever reads
  // cEAN or cEANTrib later sees what the document says. It must be set before the node is built,
  // or the two would differ.
  if (exigeSemGTIN && Trim(codigo).empty())
    codigo = SemGTIN;
  TVektXmlNodePtr node = AddNode(tcStr, id, tag, 0, 14, kObrigatorio, codigo, descricao);
  // Read again from codigo, because the step above may have replaced it. Blank, possible in older
  // layouts or for earlier dates, and the "SEM GTIN" text are not bar codes and skip the check.
  // For a real code, VerificarGTIN returns an empty string when it finds nothing wrong, and
  // otherwise the message that becomes the alert.
  const std::string gtin = Trim(codigo);
  if (!gtin.empty() && gtin != SemGTIN) {
    const std::string erro = base::VerificarGTIN(gtin);
    if (!erro.empty())
      AddAlert(id, tag, descricao, erro);
  }
  return node;
}

// From cProd to the CEST, the benefit code and the presumed credits.
void TNFeXmlWriter::GerarProdIdentificacao(int Item, TVektXmlNode &prod) {
  // Taken as a modifiable reference on purpose: the bar code step and the description step below
  // change the item itself.
  TProd &p = NFe.det.Items(Item).prod;
  const bool v4 = VersaoAoMenos(4);
  const bool v2 = VersaoAoMenos(2);
  prod.AppendChild(
      AddNode(tcStr, "I02", "cProd", 1, 60, kObrigatorio, p.cProd, "Código do produto ou serviço"));
  prod.AppendChild(GerarCodigoBarras(p.cEAN, "I03", "cEAN", "Código de Barra do Item"));
  prod.AppendChild(AddNode(tcStr, "I03a", "cBarra", 3, 30, kOpcional, p.cBarra,
                           "Código de Barras próprio ou de terceiros"));
  // In the test environment the first item of a model 65 document has its description replaced by
  // the fixed notice. The condition uses the item's own nItem and not the index passed in, so
  // nItem must be numbered before writing. The replacement overwrites the caller's text in the
  // model for good, and it has to come before the xProd row so that the document carries it.
  if (p.nItem == 1 && NFe.ide.tpAmb == TVektTipoAmbiente::taHomologacao && NFe.ide.mod == 65)
    p.xProd = XProdHomologacao;
  prod.AppendChild(AddNode(tcStr, "I04", "xProd", 1, 120, kObrigatorio, p.xProd,
                           "Descrição do Produto ou Serviço"));
  // NCM is mandatory from layout 2.00 on and optional before it.
  prod.AppendChild(AddNode(tcStr, "I05", "NCM", 2, 8, v2 ? 1 : 0, p.NCM, "Código NCM"));
  AppendNodes(prod, GerarNVE(Item));

  // Digits are extracted once for both layout branches, so "28.038.00" is measured and written as
  // the seven digits 2803800.
  const std::string cest = base::ExtrairDigitos(p.CEST);
  // From layout 4.00 the scale indicator and the maker's CNPJ hang on the CEST. When it is empty
  // the three rows are left out together, even if indEscala or CNPJFab is filled.
  if (v4 && !cest.empty()) {
    prod.AppendChild(AddNode(tcStr, "I05c", "CEST", 7, 7, kObrigatorio, cest, DscCEST));
    prod.AppendChild(AddNode(tcStr, "I05d", "indEscala", 1, 1, kOpcional,
                             IndEscalaToStr(p.indEscala), "Indicador de Escala de Produção"));
    prod.AppendChild(AddNode(tcStr, "I05e", "CNPJFab", 14, 14, kOpcional, p.CNPJFab,
                             "CNPJ do Fabricante da Mercadoria"));
  }
  if (v4) {
    prod.AppendChild(AddNode(tcStr, "I05f", "cBenef", 8, 10, kOpcional, p.cBenef,
                             "Código de Benefício Fiscal na UF aplicado ao item"));
    // GerarGCred adds to a vector it is given and does not return one. A fresh one is used for
    // each item, and its nodes are then moved into prod.
    TVektXmlNodes gCred;
    GerarGCred(Item, gCred);
    AppendNodes(prod, std::move(gCred));
  } else {
    // Older layouts know the CEST under another row id and without the two companion rows. Here an
    // empty value is left to the optional row and needs no test.
    prod.AppendChild(AddNode(tcStr, "I05w", "CEST", 7, 7, kOpcional, cest, DscCEST));
  }
}

// From tpCredPresIBSZFM to indBemMovelUsado: classification, quantities and values.
void TNFeXmlWriter::GerarProdValores(int Item, TVektXmlNode &prod) {
  // Modifiable because GerarCodigoBarras may fill cEANTrib; the other fields are only read.
  TProd &p = NFe.det.Items(Item).prod;
  const bool v4 = VersaoAoMenos(4);
  const bool v2 = VersaoAoMenos(2);
  prod.AppendChild(AddNode(tcStr, "I06", "tpCredPresIBSZFM", 1, 1, kOpcional,
                           TpCredPresIBSZFMToStr(p.tpCredPresIBSZFM),
                           "Classificação de acordo com o art. 450, § 1º, da LC 214/25 para o "
                           "cálculo do crédito presumido na ZFM"));
  prod.AppendChild(AddNode(tcStr, "I06", "EXTIPI", 2, 3, kOpcional, p.EXTIPI, "EX_TIPI"));
  // A CFOP kept with its dot still fits the four places: "5.102" becomes "5102".
  prod.AppendChild(
      AddNode(tcEsp, "I08", "CFOP", 4, 4, kObrigatorio, base::ExtrairDigitos(p.CFOP), DscCFOP));
  prod.AppendChild(AddNode(tcStr, "I09", "uCom", 1, 6, kObrigatorio, p.uCom, "Unidade Comercial"));
  prod.AppendChild(
      AddNode(tcDe4, "I10", "qCom", 0, 15, kObrigatorio, p.qCom, "Quantidade Comercial"));
  // The unit prices take their number of decimals from FormatoValor10ou4, unlike the quantities
  // and totals around them, whose format is fixed. vUnTrib below uses the same setting, so both
  // prices are written alike.
  prod.AppendChild(AddNode(FormatoValor10ou4, "I10a", "vUnCom", 0, 21, kObrigatorio, p.vUnCom,
                           "Valor Unitário de Comercialização"));
  prod.AppendChild(AddNode(tcDe2, "I11", "vProd", 0, 15, kObrigatorio, p.vProd,
                           "Valor Total Bruto dos Produtos ou Serviços"));
  // The taxable unit's bar code follows the same date and layout rule as cEAN but is judged by
  // itself: one may be a real GTIN while the other becomes "SEM GTIN".
  prod.AppendChild(
      GerarCodigoBarras(p.cEANTrib, "I12", "cEANTrib", "Código de Barra do Item Tributação"));
  prod.AppendChild(AddNode(tcStr, "I12a", "cBarraTrib", 3, 30, kOpcional, p.cBarraTrib,
                           "Código de Barras próprio ou de terceiros (Tributação)"));
  prod.AppendChild(
      AddNode(tcStr, "I13", "uTrib", 1, 6, kObrigatorio, p.uTrib, "Unidade Tributável"));
  prod.AppendChild(
      AddNode(tcDe4, "I14", "qTrib", 0, 15, kObrigatorio, p.qTrib, "Quantidade Tributável"));
  prod.AppendChild(AddNode(FormatoValor10ou4, "I14a", "vUnTrib", 0, 21, kObrigatorio, p.vUnTrib,
                           "Valor unitário de Tributação"));
  prod.AppendChild(
      AddNode(tcDe2, "I15", "vFrete", 0, 15, kOpcional, p.vFrete, "Valor Total do Frete"));
  prod.AppendChild(
      AddNode(tcDe2, "I16", "vSeg", 0, 15, kOpcional, p.vSeg, "Valor Total do Seguro"));
  prod.AppendChild(AddNode(tcDe2, "I17", "vDesc", 0, 15, kOpcional, p.vDesc, "Valor do desconto"));
  prod.AppendChild(
      AddNode(tcDe2, "I17a", "vOutro", 0, 15, kOpcional, p.vOutro, "Outras Despesas Acessórias"));
  if (v2)
    prod.AppendChild(AddNode(tcStr, "I17b", "indTot", 1, 1, kObrigatorio, IndTotToStr(p.indTot),
                             "Indicador de soma no total da NFe"));
  // The element is a mark that is either there with "1" or not there at all. With any other value
  // of the field nothing is written, not even a "0".
  if (v4 && p.indBemMovelUsado == TIndicadorOpcional::opc1)
    prod.AppendChild(AddNode(tcStr, "I17c", "indBemMovelUsado", 1, 1, kObrigatorio,
                             std::string("1"), "Indicador de fornecimento de bem móvel usado"));
}

TVektXmlNodes TNFeXmlWriter::GerarNVE(int Item) {
  static constexpr const char *Dsc = "Nomenclatura de Valor Aduaneiro e Estatística";
  const TNVECollection &lista = NFe.det.Items(Item).prod.NVE;
  TVektXmlNodes result;
  // Each entry is checked as it stands, with no exemption for a blank one and no trimming. Nine
  // entries give nine NVE elements and, after the loop, one alert for the limit of 8.
  for (int i = 0; i < lista.Count(); ++i) {
    const std::string &nve = lista.Items(i).NVE;
    result.push_back(AddNode(tcStr, "I05a", "NVE", 6, 6, kOpcional, nve, Dsc));
    AlertarInvalido(*this, NVEValido(nve), "I05a", "NVE", Dsc);
  }
  AlertarMaximo(*this, lista.Count(), 8, "I05a", "NVE", DscNumeroItem);
  return result;
}

TVektXmlNodes TNFeXmlWriter::GerarDI(int Item) {
  static constexpr const char *DscUFDesemb = "Sigla da UF onde ocorreu o Desembaraço Aduaneiro";
  const TDICollection &lista = NFe.det.Items(Item).prod.DI;
  const bool v3 = VersaoAoMenos(3);
  TVektXmlNodes result;
  for (int i = 0; i < lista.Count(); ++i) {
    const TDICollectionItem &di = lista.Items(i);
    TVektXmlNodePtr node = CreateElement("DI");
    node->AppendChild(AddNode(tcStr, "I19", "nDI", 1, 15, kObrigatorio, di.nDI,
                              "Numero do Documento de Importação DI/DSI/DA"));
    node->AppendChild(AddNode(tcDat, "I20", "dDI", 10, 10, kObrigatorio, di.dDI,
                              "Data de registro da DI/DSI/DA"));
    node->AppendChild(AddNode(tcStr, "I21", "xLocDesemb", 1, 60, kObrigatorio, di.xLocDesemb,
                              "Local de Desembaraço"));
    node->AppendChild(
        AddNode(tcStr, "I22", "UFDesemb", 2, 2, kObrigatorio, di.UFDesemb, DscUFDesemb));
    // The clearance state is mandatory, so a blank is passed to the check like any other value.
    // UFTerceiro further down is optional and lets a blank through first.
    AlertarInvalido(*this, SiglaUFValida(Trim(di.UFDesemb)), "I22", "UFDesemb", DscUFDesemb);
    node->AppendChild(AddNode(tcDat, "I23", "dDesemb", 10, 10, kObrigatorio, di.dDesemb,
                              "Data do Desembaraço Aduaneiro"));
    // Transport, form of import and third-party data came with layout 3.00. They stand between
    // dDesemb and cExportador, so the block cannot be moved to the end of the declaration.
    if (v3) {
      node->AppendChild(AddNode(tcStr, "I23a", "tpViaTransp", 2, 2, kObrigatorio,
                                TpViaTranspToStr(di.tpViaTransp),
                                "Via de Transporte Internacional"));
      // The merchant-marine renewal charge is owed on every maritime import.
      const int16_t ocorrenciaAFRMM = di.tpViaTransp == TTpViaTransp::via1 ? 1 : 0;
      // With via1 the row is mandatory, so a charge of zero is still written as a value. For the
      // other means of transport it is optional.
      node->AppendChild(
          AddNode(tcDe2, "I23b", "vAFRMM", 0, 15, ocorrenciaAFRMM, di.vAFRMM, "Valor da AFRMM"));
      node->AppendChild(AddNode(tcStr, "I23c", "tpIntermedio", 1, 1, kObrigatorio,
                                TpIntermedioToStr(di.tpIntermedio), "Forma de Importação"));
      node->AppendChild(AddNodeCNPJCPF("I23d", "I23d1", di.CNPJCPF, 0, true));
      node->AppendChild(
          AddNode(tcStr, "I23e", "UFTerceiro", 2, 2, kOpcional, di.UFTerceiro, DscUF));
      const std::string ufTerceiro = Trim(di.UFTerceiro);
      AlertarInvalido(*this, ufTerceiro.empty() || SiglaUFValida(ufTerceiro), "I23e", "UFTerceiro",
                      DscUF);
    }
    node->AppendChild(AddNode(tcStr, "I24", "cExportador", 1, 60, kObrigatorio, di.cExportador,
                              "Código do exportador"));
    // The position in the DI list is passed and not the entry, because GerarAdi finds the
    // declaration again through the model. It must therefore be the loop index, not a number taken
    // from the declaration.
    AppendNodes(*node, GerarAdi(Item, i));
    result.push_back(std::move(node));
  }
  AlertarMaximo(*this, lista.Count(), 100, "I18", "DI", DscNumeroItem);
  return result;
}

// DI is a zero-based position in the item's import list. The limit of 999 is counted for each
// declaration separately, so two declarations of 600 additions each raise no alert.
TVektXmlNodes TNFeXmlWriter::GerarAdi(int Item, int DI) {
  const TAdiCollection &lista = NFe.det.Items(Item).prod.DI.Items(DI).adi;
  TVektXmlNodes result;
  for (int i = 0; i < lista.Count(); ++i) {
    const TAdiCollectionItem &adi = lista.Items(i);
    TVektXmlNodePtr node = CreateElement("adi");
    node->AppendChild(AddNode(tcInt, "I26", "nAdicao", 1, 3, kOpcional, int64_t{adi.nAdicao},
                              "Numero da Adição"));
    // The sequence within the addition is mandatory, while the addition number above is optional.
    node->AppendChild(AddNode(tcInt, "I27", "nSeqAdic", 1, 3, kObrigatorio, int64_t{adi.nSeqAdic},
                              "Numero seqüencial do item dentro da adição"));
    node->AppendChild(
        AddNode(tcStr, "I28", "cFabricante", 1, 60, kObrigatorio, adi.cFabricante, "Fabricante"));
    node->AppendChild(AddNode(tcDe2, "I29", "vDescDI", 0, 15, kOpcional, adi.vDescDI,
                              "Valor do desconto do item da DI – adição"));
    node->AppendChild(AddNode(tcStr, "I29a", "nDraw", 9, 20, kOpcional, adi.nDraw, DscDrawback));
    VerificarDrawback(*this, adi.nDraw, "I29a");
    result.push_back(std::move(node));
  }
  AlertarMaximo(*this, lista.Count(), 999, "I25", "adi", DscNumeroItem);
  return result;
}

// One detExport is written for each entry, even when it has neither a drawback number nor an
// indirect export.
TVektXmlNodes TNFeXmlWriter::GerarDetExport(int Item) {
  static constexpr const char *DscNRE = "Número do Registro de Exportação";
  static constexpr const char *DscChNFe = "Chave de acesso das NF-e referenciadas";
  const TdetExportCollection &lista = NFe.det.Items(Item).prod.detExport;
  TVektXmlNodes result;
  for (int i = 0; i < lista.Count(); ++i) {
    const TdetExportCollectionItem &detExport = lista.Items(i);
    TVektXmlNodePtr node = CreateElement("detExport");
    node->AppendChild(
        AddNode(tcStr, "I51", "nDraw", 9, 20, kOpcional, detExport.nDraw, DscDrawback));
    VerificarDrawback(*this, detExport.nDraw, "I51");
    // Either the export registration or the key is enough to open exportInd, and then both are
    // written and both are checked. An entry with only nRE filled therefore still gets a chNFe
    // row. A quantity alone does not open the group, so qExport is not written without one of the
    // two.
    if (!Trim(detExport.nRE).empty() || !Trim(detExport.chNFe).empty()) {
      // The new element belongs to node once appended. AppendChild hands back a plain pointer to
      // it, which serves to fill it and must not be freed here.
      TVektXmlNode *exportInd = node->AppendChild(CreateElement("exportInd"));
      exportInd->AppendChild(
          AddNode(tcStr, "I53", "nRE", 12, 12, kObrigatorio, detExport.nRE, DscNRE));
      AlertarInvalido(*this, RegistroExportacaoValido(Trim(detExport.nRE)), "I53", "nRE", DscNRE);
      // A key, not a number: an alphanumeric CNPJ's letters are part of it.
      const std::string chave = LimparChave(detExport.chNFe);
      exportInd->AppendChild(AddNode(tcStr, "I54", "chNFe", 44, 44, kObrigatorio, chave, DscChNFe));
      AlertarInvalido(*this, ChaveAcessoValida(chave), "I54", "chNFe", DscChNFe);
      exportInd->AppendChild(AddNode(tcDe4, "I55", "qExport", 0, 15, kObrigatorio,
                                     detExport.qExport, "Qtde Exportada"));
    }
    result.push_back(std::move(node));
  }
  AlertarMaximo(*this, lista.Count(), 500, "I50", "detExport", DscNumeroItem);
  return result;
}

// Called from layout 4.00 on, where it takes over the batch data that med carried before. All rows
// but cAgreg are mandatory, including the two dates.
TVektXmlNodes TNFeXmlWriter::GerarRastro(int Item) {
  const TRastroCollection &lista = NFe.det.Items(Item).prod.rastro;
  TVektXmlNodes result;
  for (int i = 0; i < lista.Count(); ++i) {
    const TRastroCollectionItem &rastro = lista.Items(i);
    TVektXmlNodePtr node = CreateElement("rastro");
    node->AppendChild(AddNode(tcStr, "I81", "nLote", 1, 20, kObrigatorio, rastro.nLote,
                              "Número do Lote do medicamento"));
    node->AppendChild(AddNode(tcDe3, "I82", "qLote", 0, 11, kObrigatorio, rastro.qLote,
                              "Quantidade de produto no Lote do medicamento"));
    node->AppendChild(
        AddNode(tcDat, "I83", "dFab", 10, 10, kObrigatorio, rastro.dFab, "Data de fabricação"));
    node->AppendChild(
        AddNode(tcDat, "I84", "dVal", 10, 10, kObrigatorio, rastro.dVal, "Data de validade"));
    node->AppendChild(
        AddNode(tcStr, "I85", "cAgreg", 1, 20, kOpcional, rastro.cAgreg, "Código de Agregação"));
    result.push_back(std::move(node));
  }
  AlertarMaximo(*this, lista.Count(), 500, "I80", "rastro", DscNumeroItem);
  return result;
}

TVektXmlNodePtr TNFeXmlWriter::GerarVeicProd(int Item) {
  const TveicProd &veic = NFe.det.Items(Item).prod.veicProd;
  // The chassis number decides whether the item is a vehicle. Without it the other vehicle fields
  // are ignored, however many are filled.
  if (Trim(veic.chassi).empty())
    return nullptr;
  const bool v2 = VersaoAoMenos(2);
  TVektXmlNodePtr result = CreateElement("veicProd");
  // This helper and the next hold what the vehicle rows have in common: each is mandatory and goes
  // straight to the end of result. They capture by reference, so the order of the calls below is
  // the order in the document, and they must not outlive this method.
  auto texto = [&](const char *id, const char *tag, int16_t min, int16_t max,
                   const std::string &valor, const char *descricao) {
    result->AppendChild(AddNode(tcStr, id, tag, min, max, kObrigatorio, valor, descricao));
  };
  auto inteiro = [&](const char *id, const char *tag, int16_t min, int16_t max, int valor,
                     const char *descricao) {
    result->AppendChild(AddNode(tcInt, id, tag, min, max, kObrigatorio, int64_t{valor}, descricao));
  };
  texto("J02", "tpOp", 1, 1, TpOpToStr(veic.tpOp), "Tipo da operação");
  texto("J03", "chassi", 17, 17, veic.chassi, "Número do chassi");
  texto("J04", "cCor", 1, 4, veic.cCor, "Cor do Veículo");
  texto("J05", "xCor", 1, 40, veic.xCor, "Descrição da Cor");
  texto("J06", "pot", 1, 4, veic.pot, "Potência Motor");
  // Layouts before 2.00 use another element name for the same row, CM3 here and CMKG for the
  // traction capacity below. Row id, limits and model field stay the same.
  texto("J07", v2 ? "cilin" : "CM3", 4, 4, veic.cilin, "Cilindradas");
  texto("J08", "pesoL", 0, 9, veic.pesoL, "Peso Líquido (em kg)");
  texto("J09", "pesoB", 0, 9, veic.pesoB, "Peso Bruto (em kg)");
  texto("J10", "nSerie", 0, 9, veic.nSerie, "Número de série");
  texto("J11", "tpComb", 1, 2, veic.tpComb, "Tipo de combustível");
  texto("J12", "nMotor", 0, 21, veic.nMotor, "Número de Motor");
  texto("J13", v2 ? "CMT" : "CMKG", 9, 9, veic.CMT, "Capacidade Máxima de Tração");
  texto("J14", "dist", 0, 4, veic.dist, "Distância entre os eixos");
  inteiro("J16", "anoMod", 0, 4, veic.anoMod, "Ano do Modelo de Fabricação");
  inteiro("J17", "anoFab", 0, 4, veic.anoFab, "Ano de Fabricação");
  texto("J18", "tpPint", 0, 1, veic.tpPint, "Tipo de Pintura");
  inteiro("J19", "tpVeic", 0, 2, veic.tpVeic, "Tipo de Veículo");
  inteiro("J20", "espVeic", 0, 1, veic.espVeic, "Espécie de veículo");
  texto("J21", "VIN", 0, 1, veic.VIN, "Condição do VIN");
  texto("J22", "condVeic", 0, 1, CondVeicToStr(veic.condVeic), "Condições do Veículo");
  texto("J23", "cMod", 0, 6, veic.cMod, "Modelo do Veículo");
  // The three closing rows exist from layout 2.00 on; earlier documents end at cMod.
  if (v2) {
    texto("J24", "cCorDENATRAN", 0, 2, veic.cCorDENATRAN, "Código da Cor DENATRAN");
    inteiro("J25", "lota", 1, 3, veic.lota, "Indicador de lotação");
    inteiro("J26", "tpRest", 1, 1, veic.tpRest, "Restrição");
  }
  return result;
}

TVektXmlNodes TNFeXmlWriter::GerarMed(int Item) {
  static constexpr const char *DscANVISA = "Código de Produto da ANVISA";
  const TMedCollection &lista = NFe.det.Items(Item).prod.med;
  const bool v4 = VersaoAoMenos(4);
  TVektXmlNodes result;
  for (int i = 0; i < lista.Count(); ++i) {
    const TMedCollectionItem &med = lista.Items(i);
    TVektXmlNodePtr node = CreateElement("med");
    // From layout 4.00 med's own batch, quantity and dates are not read at all. A caller who fills
    // only those fields loses them and has to fill prod.rastro as well. The maximum price is
    // common to both forms and follows the branch.
    if (v4) {
      node->AppendChild(
          AddNode(tcStr, "K01a", "cProdANVISA", 6, 13, kObrigatorio, med.cProdANVISA, DscANVISA));
      node->AppendChild(AddNode(tcStr, "K01b", "xMotivoIsencao", 1, 255, kOpcional,
                                med.xMotivoIsencao, DscANVISA));
    } else {
      // From layout 4.00 the batch of a medicine goes to rastro.
      node->AppendChild(AddNode(tcStr, "K02", "nLote", 1, 20, kObrigatorio, med.nLote,
                                "Número do Lote do medicamento"));
      node->AppendChild(AddNode(tcDe3, "K03", "qLote", 0, 11, kObrigatorio, med.qLote,
                                "Quantidade de produto no Lote do medicamento"));
      node->AppendChild(
          AddNode(tcDat, "K04", "dFab", 10, 10, kObrigatorio, med.dFab, "Data de fabricação"));
      node->AppendChild(
          AddNode(tcDat, "K05", "dVal", 10, 10, kObrigatorio, med.dVal, "Data de validade"));
    }
    node->AppendChild(
        AddNode(tcDe2, "K06", "vPMC", 0, 15, kObrigatorio, med.vPMC, "Preço Máximo ao Consumidor"));
    result.push_back(std::move(node));
  }
  // With the batches moved out, one med per item is enough from layout 4.00 on, against 500
  // before. Two entries are still both written, followed by the alert.
  AlertarMaximo(*this, lista.Count(), v4 ? 1 : 500, "K01", "med", DscNumeroItem);
  return result;
}

// A list with no emptiness test on its entries: one with blank fields still produces an arma
// element with all four mandatory rows.
TVektXmlNodes TNFeXmlWriter::GerarArma(int Item) {
  const TArmaCollection &lista = NFe.det.Items(Item).prod.arma;
  TVektXmlNodes result;
  for (int i = 0; i < lista.Count(); ++i) {
    const TArmaCollectionItem &arma = lista.Items(i);
    TVektXmlNodePtr node = CreateElement("arma");
    node->AppendChild(AddNode(tcStr, "L02", "tpArma", 1, 1, kObrigatorio, TpArmaToStr(arma.tpArma),
                              "Indicador do tipo de arma de fogo"));
    node->AppendChild(
        AddNode(tcStr, "L03", "nSerie", 1, 15, kObrigatorio, arma.nSerie, "Número de série"));
    node->AppendChild(
        AddNode(tcStr, "L04", "nCano", 1, 15, kObrigatorio, arma.nCano, "Numero de série do cano"));
    node->AppendChild(
        AddNode(tcStr, "L05", "descr", 1, 256, kObrigatorio, arma.descr, "Descrição completa"));
    result.push_back(std::move(node));
  }
  AlertarMaximo(*this, lista.Count(), 500, "L01", "arma", DscNumeroItem);
  return result;
}

// The consumer state is checked against the states and "EX"; the alert names
// it "UFcons", not as the element is spelt.
static void VerificarUFCons(TVektXmlWriter &writer, const std::string &uf) {
  // Used for comb.UFCons in the current form and for ICMSCons.UFCons in the old one. The state is
  // mandatory in both, so a blank gets no exemption.
  AlertarInvalido(writer, SiglaUFValida(Trim(uf)), "L120", "UFcons", DscUFCons);
}

TVektXmlNodePtr TNFeXmlWriter::GerarComb(int Item) {
  const TComb &comb = NFe.det.Items(Item).prod.comb;
  // A positive ANP code is what makes the item a fuel. At zero or below the whole group is
  // skipped, with the CIDE, pump and origin data inside it.
  if (comb.cProdANP <= 0)
    return nullptr;
  TVektXmlNodePtr result = CreateElement("comb");
  result->AppendChild(AddNode(tcInt, "L102", "cProdANP", 9, 9, kObrigatorio, int64_t{comb.cProdANP},
                              "Código do produto ANP"));
  if (VersaoAoMenos(4)) {
    result->AppendChild(AddNode(tcStr, "LA03", "descANP", 2, 95, kObrigatorio, comb.descANP,
                                "Descrição do produto conforme ANP"));
    if (comb.cProdANP == CodigoANPGLP) {
      // A whole share is written as "100.00", any other with four places
      // and always, even zero.
      auto parcela = [&](const char *id, const char *tag, runtime::Currency valor,
                         const char *descricao) {
        // The row holds at most 7 characters. Four places fit up to 99.9999, as in "99.5000", but
        // "100.0000" would need 8, so exactly 100 switches to two places and takes 6. The optional
        // mark used for it does not drop the row, since the value is not zero.
        const bool inteira = valor == runtime::Currency(100);
        result->AppendChild(
            AddNode(inteira ? tcDe2 : tcDe4, id, tag, 1, 7, inteira ? 0 : 1, valor, descricao));
      };
      parcela("LA03a", "pGLP", comb.pGLP, "Percentual do GLP derivado do petróleo no produto GLP");
      parcela("LA03b", "pGNn", comb.pGNn,
              "Percentual de Gás Natural Nacional – GLGNn para o produto GLP");
      parcela("LA03c", "pGNi", comb.pGNi,
              "Percentual de Gás Natural Importado – GLGNi para o produto GLP");
      result->AppendChild(
          AddNode(tcDe2, "LA03d", "vPart", 1, 15, kOpcional, comb.vPart, "Valor de partida"));
    }
  } else {
    // The natural gas mix belongs to layouts before 4.00.
    result->AppendChild(AddNode(tcDe4, "L102a", "pMixGN", 0, 6, kOpcional, comb.pMixGN,
                                "Percentual de Gás Natural"));
  }
  // The row is mandatory once written, so the test for blank has to be made here to leave it out
  // when there is no authorisation.
  if (!Trim(comb.CODIF).empty())
    result->AppendChild(AddNode(tcEsp, "L103", "CODIF", 0, 21, kObrigatorio, comb.CODIF,
                                "Código de autorização / registro do CODIF"));
  // Tests for different from zero, not greater, so a negative quantity is written too.
  if (comb.qTemp != runtime::Currency())
    result->AppendChild(AddNode(tcDe4, "L104", "qTemp", 1, 16, kObrigatorio, comb.qTemp,
                                "Quantidade de combustível faturada à temperatura ambiente."));

  // Layouts before 2.00 carried the fuel's ICMS in the comb group; they keep
  // that form only when it holds some value.
  const runtime::Currency zero;
  // One amount above zero in any of the three ICMS groups is enough; zero and negative amounts do
  // not count. In layout 1.10 a fuel with only vICMSST at 12.50 takes the old form, and the same
  // item with all eight at zero takes the current one.
  const bool formaAntiga =
      !VersaoAoMenos(2) &&
      (comb.ICMSComb.vBCICMS > zero || comb.ICMSComb.vICMS > zero ||
       comb.ICMSComb.vBCICMSST > zero || comb.ICMSComb.vICMSST > zero ||
       comb.ICMSInter.vBCICMSSTDest > zero || comb.ICMSInter.vICMSSTDest > zero ||
       comb.ICMSCons.vBCICMSSTCons > zero || comb.ICMSCons.vICMSSTCons > zero);
  // The two forms take the consumer state from different fields: the old one from ICMSCons.UFCons,
  // the current one from comb.UFCons. The old form also writes no pump reading, pBio or origins,
  // even if they are filled.
  if (formaAntiga) {
    result->AppendChild(GerarCIDE(Item));
    result->AppendChild(GerarICMSComb(Item));
    result->AppendChild(GerarICMSInter(Item));
    result->AppendChild(GerarICMSCons(Item));
  } else {
    result->AppendChild(
        AddNode(tcStr, "L120", "UFCons", 2, 2, kObrigatorio, comb.UFCons, DscUFCons));
    VerificarUFCons(*this, comb.UFCons);
    result->AppendChild(GerarCIDE(Item));
    // GerarEncerrante makes no test of its own, so the nozzle number is examined here. With nBico
    // at 0 the reading is left out even if the meter values are filled.
    if (comb.encerrante.nBico > 0)
      result->AppendChild(GerarEncerrante(Item));
    result->AppendChild(AddNode(tcDe4, "LA17", "pBio", 1, 7, kOpcional, comb.pBio,
                                "Percentual do índice de mistura do Biodiesel"));
    AppendNodes(*result, GerarOrigComb(Item));
  }
  return result;
}

TVektXmlNodePtr TNFeXmlWriter::GerarCIDE(int Item) {
  const TCIDE &cide = NFe.det.Items(Item).prod.comb.CIDE;
  const runtime::Currency zero;
  // The group is dropped only when none of the three values is above zero. A single positive one
  // brings all three rows, the others as zeros. Both forms of comb call this method, each at its
  // own place in the sequence.
  if (cide.qBCProd <= zero && cide.vAliqProd <= zero && cide.vCIDE <= zero)
    return nullptr;
  TVektXmlNodePtr result = CreateElement("CIDE");
  result->AppendChild(
      AddNode(tcDe4, "L106", "qBCProd", 1, 16, kObrigatorio, cide.qBCProd, "BC da CIDE"));
  result->AppendChild(AddNode(tcDe4, "L107", "vAliqProd", 1, 15, kObrigatorio, cide.vAliqProd,
                              "Valor da alíquota (em reais)"));
  result->AppendChild(
      AddNode(tcDe2, "L108", "vCIDE", 1, 15, kObrigatorio, cide.vCIDE, "Valor da CIDE"));
  return result;
}

// The caller must have made sure that nBico is above zero, since the element is created here in
// any case. The pump number is the only optional row.
TVektXmlNodePtr TNFeXmlWriter::GerarEncerrante(int Item) {
  const Tencerrante &encerrante = NFe.det.Items(Item).prod.comb.encerrante;
  TVektXmlNodePtr result = CreateElement("encerrante");
  result->AppendChild(AddNode(tcInt, "LA12", "nBico", 1, 3, kObrigatorio, int64_t{encerrante.nBico},
                              "Número de identificação do bico"));
  result->AppendChild(AddNode(tcInt, "LA13", "nBomba", 1, 3, kOpcional, int64_t{encerrante.nBomba},
                              "Número de identificação da bomba"));
  result->AppendChild(AddNode(tcInt, "LA14", "nTanque", 1, 3, kObrigatorio,
                              int64_t{encerrante.nTanque}, "Número de identificação do tanque"));
  result->AppendChild(AddNode(tcDe3, "LA15", "vEncIni", 1, 15, kObrigatorio, encerrante.vEncIni,
                              "Valor do Encerrante no início do abastecimento"));
  result->AppendChild(AddNode(tcDe3, "LA16", "vEncFin", 1, 15, kObrigatorio, encerrante.vEncFin,
                              "Valor do Encerrante no final do abastecimento"));
  return result;
}

// Belongs to the current form of comb. An empty list adds nothing, and more than 30 origins are
// all written before the alert.
TVektXmlNodes TNFeXmlWriter::GerarOrigComb(int Item) {
  const TorigCombCollection &lista = NFe.det.Items(Item).prod.comb.origComb;
  TVektXmlNodes result;
  for (int i = 0; i < lista.Count(); ++i) {
    const TorigCombCollectionItem &orig = lista.Items(i);
    TVektXmlNodePtr node = CreateElement("origComb");
    node->AppendChild(
        AddNode(tcStr, "LA19", "indImport", 1, 1, kObrigatorio, IndImportToStr(orig.indImport)));
    node->AppendChild(AddNode(tcInt, "LA20", "cUFOrig", 2, 2, kObrigatorio, int64_t{orig.cUFOrig}));
    node->AppendChild(AddNode(tcDe4, "LA21", "pOrig", 1, 7, kObrigatorio, orig.pOrig));
    result.push_back(std::move(node));
  }
  AlertarMaximo(*this, lista.Count(), 30, "LA18", "origComb", "");
  return result;
}

// The only one of the old-form groups that is never null. If just vICMSSTCons is 5.00, ICMSComb is
// still written with four zero amounts, ICMSInter is left out and ICMSCons follows.
TVektXmlNodePtr TNFeXmlWriter::GerarICMSComb(int Item) {
  const TICMSComb &icms = NFe.det.Items(Item).prod.comb.ICMSComb;
  TVektXmlNodePtr result = CreateElement("ICMSComb");
  result->AppendChild(
      AddNode(tcDe2, "L110", "vBCICMS", 1, 15, kObrigatorio, icms.vBCICMS, "BC do ICMS"));
  result->AppendChild(
      AddNode(tcDe2, "L111", "vICMS", 1, 15, kObrigatorio, icms.vICMS, "Valor do ICMS"));
  result->AppendChild(AddNode(tcDe2, "L112", "vBCICMSST", 1, 15, kObrigatorio, icms.vBCICMSST,
                              "BC do ICMS ST retido"));
  result->AppendChild(AddNode(tcDe2, "L113", "vICMSST", 1, 15, kObrigatorio, icms.vICMSST,
                              "Valor do ICMS Substituição Tributaria"));
  return result;
}

TVektXmlNodePtr TNFeXmlWriter::GerarICMSInter(int Item) {
  const TICMSInter &icms = NFe.det.Items(Item).prod.comb.ICMSInter;
  const runtime::Currency zero;
  // One positive amount keeps the group and writes both rows.
  if (icms.vBCICMSSTDest <= zero && icms.vICMSSTDest <= zero)
    return nullptr;
  TVektXmlNodePtr result = CreateElement("ICMSInter");
  result->AppendChild(AddNode(tcDe2, "L115", "vBCICMSSTDest", 1, 15, kObrigatorio,
                              icms.vBCICMSSTDest, "BC do ICMS ST da UF de destino"));
  result->AppendChild(AddNode(tcDe2, "L116", "vICMSSTDest", 1, 15, kObrigatorio, icms.vICMSSTDest,
                              "Valor do ICMS Substituição Tributaria da UF de Destino"));
  return result;
}

TVektXmlNodePtr TNFeXmlWriter::GerarICMSCons(int Item) {
  const TICMSCons &icms = NFe.det.Items(Item).prod.comb.ICMSCons;
  const runtime::Currency zero;
  // Unlike ICMSInter, a filled consumer state keeps this group even with both amounts at zero.
  // This matters only when some other amount has already led GerarComb to the old form, since
  // otherwise the method is not called.
  if (icms.vBCICMSSTCons <= zero && icms.vICMSSTCons <= zero && Trim(icms.UFCons).empty())
    return nullptr;
  TVektXmlNodePtr result = CreateElement("ICMSCons");
  result->AppendChild(AddNode(tcDe2, "L118", "vBCICMSSTCons", 1, 15, kObrigatorio,
                              icms.vBCICMSSTCons, "Valor do ICMS ST da UF de consumo"));
  result->AppendChild(AddNode(tcDe2, "L119", "vICMSSTCons", 1, 15, kObrigatorio, icms.vICMSSTCons,
                              "Valor do ICMS Substituição Tributaria da UF de Consumo"));
  result->AppendChild(AddNode(tcStr, "L120", "UFCons", 2, 2, kObrigatorio, icms.UFCons, DscUFCons));
  VerificarUFCons(*this, icms.UFCons);
  return result;
}

// Appends to Nodes and leaves what is already there in place. The limit of 4 is measured on the
// item's own list, not on the size of Nodes, so a vector that already held nodes would not upset
// the count.
void TNFeXmlWriter::GerarGCred(int Item, TVektXmlNodes &Nodes) {
  const TCredPresumidoCollection &lista = NFe.det.Items(Item).prod.gCred;
  for (int i = 0; i < lista.Count(); ++i) {
    const TCredPresumidoCollectionItem &cred = lista.Items(i);
    TVektXmlNodePtr node = CreateElement("gCred");
    node->AppendChild(
        AddNode(tcStr, "I05h", "cCredPresumido", 8, 10, kObrigatorio, cred.cCredPresumido,
                "Código de Benefício Fiscal de Crédito Presumido na UF aplicado ao item"));
    // Decimals and maximum length of the percentage both come from the writer's settings, not from
    // fixed numbers as in the value row below. They have to match: a percentage with more places
    // needs the longer limit.
    node->AppendChild(AddNode(FormatoValor4ou2, "I05i", "pCredPresumido", 1, TamanhoAliquota(),
                              kObrigatorio, cred.pCredPresumido,
                              "Percentual do Crédito Presumido"));
    node->AppendChild(AddNode(tcDe2, "I05j", "vCredPresumido", 1, 15, kObrigatorio,
                              cred.vCredPresumido, "Valor do Crédito Presumido"));
    Nodes.push_back(std::move(node));
  }
  AlertarMaximo(*this, lista.Count(), 4, "I05g", "gCred", "Quantidade de Documento Fiscal");
}
} // namespace vekt::fiscal::model
