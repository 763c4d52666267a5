/*
 * Turns the invoice model into its XML document, with the layout version deciding which fields and
 * formats appear. GerarXml drives the work: it builds the access key, writes it and its parts back
 * into the model, then has GerarInfNFe append the groups in output order. Each group comes from a
 * method that returns a node, a list of nodes or null when the group is absent. Values that fail a
 * check are still written, and AddAlert reports them. The run also changes the signature URI and
 * some recipient fields, so it is not a read-only export.
 */
#include "fiscal/model/nfe_writer.h"

#include "base/states.h"
#include "base/strings.h"
#include "base/time_zone.h"
#include "fiscal/model/dfe_texts.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/model/municipios.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::model {
using runtime::Trim;

namespace {
// Drops the punctuation people type into numbers: "123.456-7" becomes "1234567".
std::string Digitos(const std::string &text) {
  return base::ExtrairDigitos(text);
}
} // namespace

// Works on a copy of the format settings, so the point is forced for this call only and a decimal
// comma of the system does not reach the XML. The mask keeps two places: 3.1 gives "3.10" and 4
// gives "4.00".
std::string VersaoComoTexto(double versao) {
  runtime::TFormatSettings settings = runtime::FormatSettings();
  settings.DecimalSeparator = '.';
  return runtime::FormatFloat("#0.00", versao, settings);
}

// Builds the alert text for lists that are too long by putting the limit behind the common
// message.
std::string LimiteExcedido(int limite) {
  return ErrMsgMaiorMaximo + runtime::IntToStr(limite);
}

// Takes the list by value because each node is moved into the parent, which leaves nothing usable
// behind. The order of the list becomes the order in the XML.
void AppendNodes(TVektXmlNode &parent, TVektXmlNodes nodes) {
  for (auto &node : nodes)
    parent.AppendChild(std::move(node));
}

// Hands the base class an options object of the derived type. Both Opcoes overloads depend on
// this, as they cast the base reference without a check.
TNFeXmlWriter::TNFeXmlWriter(TNFe &nfe)
    : TVektXmlWriter(std::make_unique<TNFeXmlWriterOptions>()), NFe(nfe) {}

// The static_cast is valid only while the base holds the TNFeXmlWriterOptions made in the
// constructor; with another options type it would be undefined behaviour.
TNFeXmlWriterOptions &TNFeXmlWriter::Opcoes() {
  return static_cast<TNFeXmlWriterOptions &>(TVektXmlWriter::Opcoes());
}

const TNFeXmlWriterOptions &TNFeXmlWriter::Opcoes() const {
  return static_cast<const TNFeXmlWriterOptions &>(TVektXmlWriter::Opcoes());
}

// With layout 3.10 the answer is true for 3 and 3.1 and false for 4. The methods below use it to
// include or leave out fields by version.
bool TNFeXmlWriter::VersaoAoMenos(double versao) const {
  // Layout versions are short decimals: a small margin absorbs their binary form.
  return NFe.infNFe.versao + 1e-9 >= versao;
}

// The order of steps matters: formats first, then the access key, then the nodes, because GerarIde
// and GerarInfNFe write the cNF, cDV and Id that the key step stores in the model. The signature
// and the protocol come last, since they follow infNFe in the document.
bool TNFeXmlWriter::GerarXml() {
  // State of an earlier run is reset here, so that generating twice with one writer does not carry
  // over the flag or old alerts.
  IBSCBSGerado = false;
  ListaDeAlertas().Clear();

  // Fixed once per run, before any group is built. Layout 1.10 gives two and four places, 2.00
  // gives two and ten, and 3.10 or later gives four and ten.
  Usar4Decimais = VersaoAoMenos(3.1);
  FormatoValor4ou2 = Usar4Decimais ? tcDe4 : tcDe2;
  FormatoValor10ou4 = VersaoAoMenos(2) ? tcDe10 : tcDe4;

  TIde &ide = NFe.ide;
  // A filled CNPJ in avulsa takes the place of the issuer's document in the access key.
  const std::string documento = NFe.avulsa.CNPJ.empty() ? NFe.emit.CNPJCPF : NFe.avulsa.CNPJ;
  // The emission type goes in as a number, and a text that does not convert counts as 0.
  ChaveNFe = MontarChaveAcesso(ide.cUF, documento, ide.serie, ide.dEmi, ide.nNF,
                               runtime::StrToIntDef(TpEmisToStr(ide.tpEmis), 0), ide.cNF, ide.mod);
  // Has to be set before the two reads below, which take the check digit and the numeric code out
  // of it, and before GerarInfNFe writes it as the Id attribute.
  NFe.infNFe.Id = "NFe" + ChaveNFe;
  // A zero cNF was replaced by the drawn code: the model takes it back.
  ide.cDV = DigitoDaChave(NFe.infNFe.Id);
  ide.cNF = CodigoNumericoDaChave(NFe.infNFe.Id);

  Document().Clear();
  TVektXmlNodePtr nfe = CreateElement("NFe", NFeNamespace);
  // The owning pointer is moved into the tree further down, so this plain pointer is what gives
  // access to the NFe node afterwards. The document owns the node.
  TVektXmlNode *nfeNode = nfe.get();
  // A protocol number means the invoice has been processed: NFe is then wrapped in nfeProc, and
  // protNFe is added after it at the end.
  const bool processado = !NFe.procNFe.nProt.empty();
  if (processado) {
    TVektXmlNodePtr proc = CreateElement("nfeProc", NFeNamespace);
    proc->SetAttribute("versao", VersaoComoTexto(NFe.infNFe.versao));
    nfeNode = proc->AppendChild(std::move(nfe));
    Document().SetRoot(std::move(proc));
  } else {
    Document().SetRoot(std::move(nfe));
  }

  nfeNode->AppendChild(GerarInfNFe());
  nfeNode->AppendChild(GerarInfNFeSupl());

  const TSignature &assinatura = NFe.Signature;
  bool assinar = false;
  // The two conditional modes are not opposites. gaSeAssinado needs digest, signature value and
  // certificate all filled, gaSeNaoAssinado needs all three empty; with only the digest filled,
  // neither adds a Signature node.
  switch (Opcoes().ModoAssinatura) {
  case TGeracaoAssinatura::gaSempre:
    assinar = true;
    break;
  case TGeracaoAssinatura::gaNunca:
    break;
  case TGeracaoAssinatura::gaSeAssinado:
    assinar = !assinatura.DigestValue.empty() && !assinatura.SignatureValue.empty() &&
              !assinatura.X509Certificate.empty();
    break;
  case TGeracaoAssinatura::gaSeNaoAssinado:
    assinar = assinatura.DigestValue.empty() && assinatura.SignatureValue.empty() &&
              assinatura.X509Certificate.empty();
    break;
  }
  if (assinar) {
    // Rebuilt from the current Id, so that the signature refers to the infNFe just generated even
    // if the model still held the URI of another key.
    NFe.Signature.URI = "#NFe" + LimparChave(NFe.infNFe.Id);
    nfeNode->AppendChild(AddSignature(NFe.Signature));
  }
  if (processado)
    Document().Root()->AppendChild(GerarProtNFe());
  return false;
}

// The sequence of the calls is the element order in the XML, which the NF-e schema prescribes, so
// a new group must go in at its schema position. Optional groups decide for themselves whether
// they exist, by returning null or an empty list.
TVektXmlNodePtr TNFeXmlWriter::GerarInfNFe() {
  TVektXmlNodePtr infNFe = CreateElement("infNFe");
  infNFe->SetAttribute("Id", NFe.infNFe.Id);
  infNFe->SetAttribute("versao", VersaoComoTexto(NFe.infNFe.versao));

  infNFe->AppendChild(GerarIde());
  infNFe->AppendChild(GerarEmit());
  infNFe->AppendChild(GerarAvulsa());
  const TDest &dest = NFe.dest;
  // Only an NFC-e (model 65) can go without a recipient, and only if it has no CNPJ or CPF, no
  // foreign document and a state other than EX. For other models the group is written even when
  // its fields are empty.
  if (!dest.CNPJCPF.empty() || !dest.idEstrangeiro.empty() || dest.enderDest.UF == "EX" ||
      NFe.ide.mod != 65)
    infNFe->AppendChild(GerarDest());
  // The letter becomes the first character of the field ids: F02 for the pickup place, G02 for the
  // delivery place.
  infNFe->AppendChild(GerarLocal("retirada", NFe.retirada, 'F'));
  infNFe->AppendChild(GerarLocal("entrega", NFe.entrega, 'G'));
  AppendNodes(*infNFe, GerarAutXML());
  AppendNodes(*infNFe, GerarDet());
  infNFe->AppendChild(GerarTotal());
  infNFe->AppendChild(GerarTransp());
  infNFe->AppendChild(GerarCobr());
  // Before layout 4.00 only the NFC-e carried its payments, one pag each.
  if (VersaoAoMenos(4) || (VersaoAoMenos(3) && NFe.ide.mod != 55))
    AppendNodes(*infNFe, GerarPag());
  infNFe->AppendChild(GerarInfIntermed());
  infNFe->AppendChild(GerarInfAdic());
  infNFe->AppendChild(GerarExporta());
  infNFe->AppendChild(GerarCompra());
  infNFe->AppendChild(GerarCana());
  if (VersaoAoMenos(4))
    infNFe->AppendChild(GerarInfRespTec());
  infNFe->AppendChild(GerarAgropecuario());
  return infNFe;
}

// Takes the offset from the issuer's state code. The text has 19 characters for date and time plus
// 6 for an offset such as -03:00, which makes the 25 that the callers give as size.
std::string TNFeXmlWriter::DataHoraComFuso(runtime::TDateTime value) const {
  return base::DataHoraISOComFusoCodigoUF(NFe.ide.cUF, value);
}

// Needs cNF and cDV as GerarXml left them; called before the key is built, it would write stale
// values. Fields are added in layout order, with version tests where a field came, went or moved.
TVektXmlNodePtr TNFeXmlWriter::GerarIde() {
  const TIde &ide = NFe.ide;
  const bool v3 = VersaoAoMenos(3);
  TVektXmlNodePtr node = CreateElement("ide");
  node->AppendChild(AddNode(tcInt, "B02", "cUF", 2, 2, kObrigatorio, ide.cUF, DscCUF));
  // The code is already in the XML at this point. The check only adds an alert, a pattern that the
  // other code checks in these methods follow too.
  if (!CodigoUFValido(ide.cUF))
    AddAlert("B02", "cUF", DscCUF, ErrMsgInvalido);
  node->AppendChild(AddNode(tcInt, "B03", "cNF", 8, 8, kObrigatorio, ide.cNF, DscCDF));
  node->AppendChild(AddNode(tcStr, "B04", "natOp", 1, 60, kObrigatorio, ide.natOp,
                            "Descrição da Natureza da Operação"));
  // Layout 4.00 has no such field under ide; there the indicator belongs to each payment, as
  // indPag of TpagCollectionItem.
  if (!VersaoAoMenos(4))
    node->AppendChild(AddNode(tcStr, "B05", "indPag", 1, 1, kObrigatorio,
                              IndicadorPagamentoToStr(ide.indPag),
                              "Indicador da forma de pagamento"));
  node->AppendChild(AddNode(tcInt, "B06", "mod", 2, 2, kObrigatorio, ide.mod, DscMod));
  node->AppendChild(AddNode(tcInt, "B07", "serie", 1, 3, kObrigatorio, ide.serie, DscSerie));
  node->AppendChild(AddNode(tcInt, "B08", "nNF", 1, 9, kObrigatorio, ide.nNF, DscNDF));
  const char *dscSaiEnt = "Data de saída ou entrada da mercadoria/produto";
  if (v3) {
    node->AppendChild(
        AddNode(tcStr, "B09", "dhEmi", 25, 25, kObrigatorio, DataHoraComFuso(ide.dEmi), DscDEmi));
    // Only model 55 carries the exit time; an NFC-e leaves it out even if the model has one.
    if (ide.mod == 55 && !ide.dSaiEnt.IsZero())
      node->AppendChild(AddNode(tcStr, "B10", "dhSaiEnt", 25, 25, kOpcional,
                                DataHoraComFuso(ide.dSaiEnt), dscSaiEnt));
  } else {
    node->AppendChild(AddNode(tcDat, "B09", "dEmi", 10, 10, kObrigatorio, ide.dEmi, DscDEmi));
    node->AppendChild(AddNode(tcDat, "B10", "dSaiEnt", 10, 10, kOpcional, ide.dSaiEnt, dscSaiEnt));
    // The hour depends on the date: without dSaiEnt, a filled hSaiEnt is not written.
    if (ide.dSaiEnt.Value() > 0)
      node->AppendChild(AddNode(tcHor, "B10a", "hSaiEnt", 8, 8, kOpcional, ide.hSaiEnt,
                                "Hora de saída ou entrada da mercadoria/produto"));
  }
  node->AppendChild(AddNode(tcDat, "B09", "dPrevEntrega", 10, 10, kOpcional, ide.dPrevEntrega,
                            "Data de previsão de entrega"));
  node->AppendChild(AddNode(tcStr, "B11", "tpNF", 1, 1, kObrigatorio, TpNFToStr(ide.tpNF),
                            "Tipo do Documento Fiscal"));
  if (v3)
    node->AppendChild(AddNode(tcStr, "B11a", "idDest", 1, 1, kObrigatorio, IdDestToStr(ide.idDest),
                              "Destino da Operação"));
  const char *dscCMunFG = "Código do Município FG";
  node->AppendChild(AddNode(tcInt, "B12", "cMunFG", 7, 7, kObrigatorio, ide.cMunFG, dscCMunFG));
  if (!CodigoMunicipioValido(ide.cMunFG))
    AddAlert("B12", "cMunFG", dscCMunFG, ErrMsgInvalido);
  // Zero means not given, and the test keeps it from being reported as an invalid municipality.
  if (ide.cMunFGIBS > 0) {
    const char *dscCMunFGIBS = "Código do Município de consumo, fato gerador do IBS / CBS";
    node->AppendChild(
        AddNode(tcInt, "B12a", "cMunFGIBS", 7, 7, kOpcional, ide.cMunFGIBS, dscCMunFGIBS));
    if (!CodigoMunicipioValido(ide.cMunFGIBS))
      AddAlert("B12", "cMunFGIBS", dscCMunFGIBS, ErrMsgInvalido);
  }
  // The referenced documents changed places: before layout 3.00 they stand here, ahead of tpImp,
  // and from 3.00 on they close the older fields further down. The two tests exclude each other,
  // so the list is written once.
  if (!v3)
    AppendNodes(*node, GerarIdeNFref());
  node->AppendChild(
      AddNode(tcStr, "B21", "tpImp", 1, 1, kObrigatorio, TipoImpressaoToStr(ide.tpImp), DscTpImp));
  node->AppendChild(
      AddNode(tcStr, "B22", "tpEmis", 1, 1, kObrigatorio, TpEmisToStr(ide.tpEmis), DscTpEmis));
  node->AppendChild(AddNode(tcInt, "B23", "cDV", 1, 1, kObrigatorio, ide.cDV, DscCDV));
  node->AppendChild(
      AddNode(tcStr, "B24", "tpAmb", 1, 1, kObrigatorio, TpAmbToStr(ide.tpAmb), DscTpAmb));
  node->AppendChild(AddNode(tcStr, "B25", "finNFe", 1, 1, kObrigatorio, FinNFeToStr(ide.finNFe),
                            "Finalidade de emissão da NFe"));
  if (VersaoAoMenos(4)) {
    // At most one of the two type fields appears: code 6 brings tpNFDebito and code 5 brings
    // tpNFCredito, while other purposes bring neither.
    const std::string finalidade = FinNFeToStr(ide.finNFe);
    if (finalidade == "6")
      node->AppendChild(AddNode(tcStr, "B25a", "tpNFDebito", 2, 2, kOpcional,
                                TpNFDebitoToStr(ide.tpNFDebito), "Tipo de Nota de Débito"));
    if (finalidade == "5")
      node->AppendChild(AddNode(tcStr, "B25b", "tpNFCredito", 2, 2, kOpcional,
                                TpNFCreditoToStr(ide.tpNFCredito), "Tipo de Nota de Crédito"));
  }
  if (v3) {
    node->AppendChild(AddNode(tcStr, "B25a", "indFinal", 1, 1, kObrigatorio,
                              IndFinalToStr(ide.indFinal),
                              "Indicador de Operação com Consumidor Final"));
    node->AppendChild(AddNode(tcStr, "B25b", "indPres", 1, 1, kObrigatorio,
                              IndPresToStr(ide.indPres),
                              "Indicador de Presença do Consumidor Final"));
  }
  if (VersaoAoMenos(4))
    node->AppendChild(AddNode(tcStr, "B25b", "indIntermed", 1, 1, kOpcional,
                              IndIntermedToStr(ide.indIntermed),
                              "Indicador de Intermediador/marketplace"));
  node->AppendChild(AddNode(tcStr, "B26", "procEmi", 1, 1, kObrigatorio,
                            ProcessoEmissaoToStr(ide.procEmi), DscProcEmi));
  node->AppendChild(AddNode(tcStr, "B27", "verProc", 1, 20, kObrigatorio, ide.verProc, DscVerProc));
  // Either the time or the reason is enough to write both fields, each marked as required, so a
  // half-filled contingency does not simply vanish. From layout 3.00 the time has its offset and
  // 25 characters; before that it has 19.
  if (ide.dhCont.Value() > 0 || !ide.xJust.empty()) {
    if (v3)
      node->AppendChild(AddNode(tcStr, "B28", "dhCont", 25, 25, kObrigatorio,
                                DataHoraComFuso(ide.dhCont), DscDhCont));
    else
      node->AppendChild(AddNode(tcStr, "B28", "dhCont", 19, 19, kObrigatorio,
                                base::DataHoraParaISO(ide.dhCont), DscDhCont));
    node->AppendChild(
        AddNode(tcStr, "B29", "xJust", 1, 256, kObrigatorio, ide.xJust, DscXJustCont));
  }
  if (v3)
    AppendNodes(*node, GerarIdeNFref());
  node->AppendChild(GerarGCompraGov());
  node->AppendChild(GerarGPagAntecipado());
  return node;
}

// Makes one NFref per entry. refNFe wins over refNFeSig, so an entry with both writes only the
// first; the remaining kinds are tested one by one, regardless of those two.
TVektXmlNodes TNFeXmlWriter::GerarIdeNFref() {
  TVektXmlNodes nodes;
  const TNFrefCollection &lista = NFe.ide.NFref;
  for (int i = 0; i < lista.Count(); ++i) {
    const TNFrefCollectionItem &ref = lista.Items(i);
    TVektXmlNodePtr node = CreateElement("NFref");
    const char *dscRefNFe = "Chave de acesso das NF-e referenciadas";
    if (!ref.refNFe.empty()) {
      node->AppendChild(AddNode(tcStr, "B13", "refNFe", 44, 44, kObrigatorio,
                                LimparChave(ref.refNFe), dscRefNFe));
      // Checks the key as it stands in the model, while the XML received the text cleaned by
      // LimparChave.
      if (!ChaveAcessoValida(ref.refNFe))
        AddAlert("B13", "refNFe", dscRefNFe, ErrMsgInvalido);
    } else if (!ref.refNFeSig.empty()) {
      node->AppendChild(AddNode(tcStr, "B13", "refNFeSig", 44, 44, kObrigatorio,
                                LimparChave(ref.refNFeSig), dscRefNFe));
    }
    // The paper invoices are held by value and cannot be null, so a number above zero is what
    // shows that one was filled in.
    if (ref.refNF.nNF > 0)
      node->AppendChild(GerarRefNF(ref.refNF));
    if (ref.refNFP.nNF > 0)
      node->AppendChild(GerarRefNFP(ref.refNFP));
    if (!ref.refCTe.empty()) {
      const char *dscRefCTe = "Chave de acesso do CT-e referenciado";
      node->AppendChild(AddNode(tcStr, "B20i", "refCTe", 44, 44, kObrigatorio,
                                LimparChave(ref.refCTe), dscRefCTe));
      if (!ChaveAcessoValida(ref.refCTe))
        AddAlert("B20i", "refCTe", dscRefCTe, ErrMsgInvalido);
    }
    if (!ref.refECF.nCOO.empty())
      node->AppendChild(GerarRefECF(ref.refECF));
    nodes.push_back(std::move(node));
  }
  // The limit cuts nothing off: with 1000 entries all 1000 nodes are returned and one alert is
  // added.
  if (lista.Count() > 999)
    AddAlert("B12a", "NFref", "Quantidade de Documento Fiscal", LimiteExcedido(999));
  return nodes;
}

TVektXmlNodePtr TNFeXmlWriter::GerarRefNF(const TRefNF &refNF) {
  TVektXmlNodePtr node = CreateElement("refNF");
  node->AppendChild(AddNode(tcInt, "B15", "cUF", 2, 2, kObrigatorio, refNF.cUF, DscCUF));
  if (!CodigoUFValido(refNF.cUF))
    AddAlert("B15", "cUF", DscCUF, ErrMsgInvalido);
  node->AppendChild(AddNode(tcEsp, "B16", "AAMM", 4, 4, kObrigatorio, refNF.AAMM, "Ano e Mês"));
  if (!AnoMesValido(refNF.AAMM))
    AddAlert("B16", "AAMM", "Ano e Mês", "Periodo inválido");
  // 1058 is the country code that NormalizarMunicipio treats as domestic; here it is passed as a
  // constant, as refNF has no country of its own.
  node->AppendChild(AddNodeCNPJ("B17", refNF.CNPJ, 1058, true));
  node->AppendChild(AddNode(tcInt, "B18", "mod", 2, 2, kObrigatorio, refNF.mod, DscMod));
  // Which models may be referenced depends on the layout version, so the check receives both.
  if (!ModeloNFReferenciadaValido(refNF.mod, NFe.infNFe.versao))
    AddAlert("B18", "mod", DscMod, "Modelo de documento inválido");
  node->AppendChild(AddNode(tcInt, "B19", "serie", 1, 3, kObrigatorio, refNF.serie, DscSerie));
  node->AppendChild(AddNode(tcInt, "B20", "nNF", 1, 9, kObrigatorio, refNF.nNF, DscNDF));
  return node;
}

// Differs from GerarRefNF mainly in the issuer: a CPF is accepted as well as a CNPJ, each with its
// own field id, and the state registration is required.
TVektXmlNodePtr TNFeXmlWriter::GerarRefNFP(const TRefNFP &refNFP) {
  TVektXmlNodePtr node = CreateElement("refNFP");
  node->AppendChild(AddNode(tcInt, "B20b", "cUF", 2, 2, kObrigatorio, refNFP.cUF, DscCUF));
  if (!CodigoUFValido(refNFP.cUF))
    AddAlert("B20b", "cUF", DscCUF, ErrMsgInvalido);
  node->AppendChild(AddNode(tcEsp, "B20c", "AAMM", 4, 4, kObrigatorio, refNFP.AAMM, "Ano e Mês"));
  if (!AnoMesValido(refNFP.AAMM))
    AddAlert("B20c", "AAMM", "Ano e Mês", "Periodo inválido");
  node->AppendChild(AddNodeCNPJCPF("B20d", "B20e", refNFP.CNPJCPF, kObrigatorio, true));
  node->AppendChild(AddNode(tcStr, "B20f", "IE", 1, 14, kObrigatorio, refNFP.IE, DscIE));
  node->AppendChild(AddNode(tcInt, "B20f", "mod", 2, 2, kObrigatorio, refNFP.mod, DscMod));
  node->AppendChild(AddNode(tcInt, "B20g", "serie", 1, 3, kObrigatorio, refNFP.serie, DscSerie));
  node->AppendChild(AddNode(tcInt, "B20h", "nNF", 1, 9, kObrigatorio, refNFP.nNF, DscNDF));
  return node;
}

// GerarIdeNFref calls this only when nCOO has text, so the counter is not empty here.
TVektXmlNodePtr TNFeXmlWriter::GerarRefECF(const TRefECF &refECF) {
  TVektXmlNodePtr node = CreateElement("refECF");
  node->AppendChild(
      AddNode(tcStr, "B20k", "mod", 2, 2, kObrigatorio, RefECFModToStr(refECF.mod), DscMod));
  node->AppendChild(AddNode(tcInt, "B20l", "nECF", 3, 3, kObrigatorio, refECF.nECF,
                            "Número de ordem seqüencial do ECF"));
  node->AppendChild(AddNode(tcInt, "B20m", "nCOO", 6, 6, kObrigatorio, refECF.nCOO,
                            "Número do Contador de Ordem de Operação - COO"));
  return node;
}

TVektXmlNodePtr TNFeXmlWriter::GerarEmit() {
  const TEmit &emit = NFe.emit;
  TVektXmlNodePtr node = CreateElement("emit");
  node->AppendChild(AddNodeCNPJCPF("C02", "C02a", emit.CNPJCPF, kObrigatorio, true));
  node->AppendChild(AddNode(tcStr, "C03", "xNome", 2, 60, kObrigatorio, emit.xNome, DscXNome));
  node->AppendChild(AddNode(tcStr, "C04", "xFant", 1, 60, kOpcional, emit.xFant, DscXFant));
  node->AppendChild(GerarEndereco(emit.enderEmit, false));
  // The word ISENTO must survive as it is; reducing it to digits would leave an empty text. Other
  // registrations lose their punctuation.
  const std::string ie = Trim(emit.IE) == "ISENTO" ? std::string("ISENTO") : Digitos(emit.IE);
  node->AppendChild(AddNode(tcStr, "C17", "IE", 0, 14, kObrigatorio, ie, DscIE));
  // The registration is checked against the state in ide.cUF, not the one in the address. The
  // check is optional and is skipped when the emission process code is 1.
  if (Opcoes().ValidarInscricoes && ProcessoEmissaoToStr(NFe.ide.procEmi) != "1") {
    if (emit.IE.empty())
      AddAlert("C17", "IE", DscIE, ErrMsgVazio);
    else if (!InscricaoEstadualValida(emit.IE, base::SiglaDaUF(NFe.ide.cUF)))
      AddAlert("C17", "IE", DscIE, ErrMsgInvalido);
  }
  node->AppendChild(AddNode(tcStr, "C18", "IEST", 2, 14, kOpcional, emit.IEST,
                            "Inscrição Estadual do Substituto tributário"));
  node->AppendChild(AddNode(tcStr, "C19", "IM", 1, 15, kOpcional, emit.IM, DscIM));
  // CNAE goes only with a municipal registration; without IM it is left out even if filled.
  if (!emit.IM.empty())
    node->AppendChild(AddNode(tcStr, "C20", "CNAE", 7, 7, kOpcional, emit.CNAE,
                              "Classificação Nacional de Atividades Econômicas"));
  if (VersaoAoMenos(2))
    node->AppendChild(AddNode(tcStr, "C21", "CRT", 1, 1, kObrigatorio, CRTToStr(emit.CRT),
                              "Código de Regime Tributário"));
  return node;
}

// Returns code, name and state of a municipality, ready for the XML. The methods that write
// addresses share it, and GerarDest asks it again for the state used to check the registration.
std::tuple<int, std::string, std::string>
TNFeXmlWriter::NormalizarMunicipio(int cMun, const std::string &xMun, const std::string &UF,
                                   int cPais) const {
  // Another country replaces all three values with the fixed foreign set, whatever the model
  // holds.
  if (cPais != 1058)
    return {9999999, "EXTERIOR", "EX"};
  if (Opcoes().NormatizarMunicipios) {
    // Complete what is missing from the IBGE list: the code from the name
    // (and state), or the name and state from the code.
    if (cMun == 0 && xMun != "EXTERIOR")
      return {CodigoMunicipioPorNome(xMun, UF, Opcoes().PathArquivoMunicipios), xMun, UF};
    // Reached when the code is known or the name is EXTERIOR. The foreign code 9999999 is excluded
    // because it stands for no municipality whose name could be looked up.
    if (xMun.empty() && cMun != 9999999) {
      // Filled by the lookup on the next line, so it must not be moved into the result before that
      // call.
      std::string uf;
      std::string nome = MunicipioPorCodigo(cMun, uf, Opcoes().PathArquivoMunicipios, true);
      return {cMun, std::move(nome), std::move(uf)};
    }
  }
  // Nothing to complete, or completion is switched off: the values pass through unchanged, even if
  // some are empty.
  return {cMun, xMun, UF};
}

// Trims first, so that blanks around the number do not influence how it is completed with zeros.
// The option decides whether that happens.
std::string TNFeXmlWriter::NumeroEndereco(const std::string &nro) const {
  return NumeroEnderecoComZeros(Opcoes().CompletarNumeroEndereco, Trim(nro));
}

TVektXmlNodePtr TNFeXmlWriter::GerarEndereco(const AddressFields &endereco, bool destinatario) {
  // Issuer (C..) and recipient (E..) share the layout with a few sizes apart.
  const std::string letra = destinatario ? "E" : "C";
  // Puts the group letter in front of the number: "06" becomes E06 for the recipient and C06 for
  // the issuer.
  const auto id = [&letra](const char *numero) { return letra + numero; };
  // The issuer is always treated as domestic, so the cPais stored in its address plays no part
  // here.
  const int cPais = destinatario ? endereco.cPais : 1058;
  const auto [cMun, xMun, UF] =
      NormalizarMunicipio(endereco.cMun, endereco.xMun, endereco.UF, cPais);

  TVektXmlNodePtr node = CreateElement(destinatario ? "enderDest" : "enderEmit");
  node->AppendChild(AddNode(tcStr, id("06"), "xLgr", 2, 60, kObrigatorio, endereco.xLgr, DscXLgr));
  node->AppendChild(
      AddNode(tcStr, id("07"), "nro", 1, 60, kObrigatorio, NumeroEndereco(endereco.nro), DscNro));
  node->AppendChild(AddNode(tcStr, id("08"), "xCpl", 1, 60, kOpcional, endereco.xCpl, DscXCpl));
  node->AppendChild(AddNode(tcStr, id("09"), "xBairro", destinatario ? 1 : 2, 60, kObrigatorio,
                            endereco.xBairro, DscXBairro));
  node->AppendChild(AddNode(tcInt, id("10"), "cMun", 1, 7, kObrigatorio, cMun, DscCMun));
  if (!CodigoMunicipioValido(cMun))
    AddAlert(id("10"), "cMun", DscCMun, ErrMsgInvalido);
  node->AppendChild(AddNode(tcStr, id("11"), "xMun", 2, 60, kObrigatorio, xMun, DscXMun));
  node->AppendChild(AddNode(tcStr, id("12"), "UF", 2, 2, kObrigatorio, UF, DscUF));
  if (!SiglaUFValida(UF))
    AddAlert(id("12"), "UF", DscUF, ErrMsgInvalido);
  node->AppendChild(AddNode(tcInt, id("13"), "CEP", 8, 8, destinatario ? kOpcional : kObrigatorio,
                            endereco.CEP, DscCEP));
  node->AppendChild(
      AddNode(tcInt, id("14"), "cPais", destinatario ? 2 : 4, 4, kOpcional, cPais, DscCPais));
  // Only the recipient's country comes from the model; the issuer's is the constant set above and
  // needs no check.
  if (destinatario && CodigoPaisValido(cPais) == -1)
    AddAlert(id("14"), "cPais", DscCPais, ErrMsgInvalido);
  node->AppendChild(AddNode(tcStr, id("15"), "xPais", destinatario ? 2 : 1, 60, kOpcional,
                            endereco.xPais, DscXPais));
  node->AppendChild(
      AddNode(tcStr, id("16"), "fone", 6, 14, kOpcional, Digitos(endereco.fone), DscFone));
  return node;
}

// The trimmed CNPJ decides whether the group exists: if it is blank the result is null, even when
// other fields are filled.
TVektXmlNodePtr TNFeXmlWriter::GerarAvulsa() {
  const TAvulsa &avulsa = NFe.avulsa;
  if (Trim(avulsa.CNPJ).empty())
    return nullptr;
  TVektXmlNodePtr node = CreateElement("avulsa");
  node->AppendChild(AddNode(tcStr, "D02", "CNPJ", 14, 14, kObrigatorio, avulsa.CNPJ, DscCNPJ));
  node->AppendChild(
      AddNode(tcStr, "D03", "xOrgao", 1, 60, kObrigatorio, avulsa.xOrgao, "Orgão emitente"));
  node->AppendChild(
      AddNode(tcStr, "D04", "matr", 1, 60, kObrigatorio, avulsa.matr, "Matrícula do agente"));
  node->AppendChild(
      AddNode(tcStr, "D05", "xAgente", 1, 60, kObrigatorio, avulsa.xAgente, "Nome do agente"));
  node->AppendChild(AddNode(tcStr, "D06", "fone", 6, 14, kOpcional, Digitos(avulsa.fone), DscFone));
  node->AppendChild(AddNode(tcStr, "D07", "UF", 2, 2, kObrigatorio, avulsa.UF, DscUF));
  if (!SiglaUFValida(avulsa.UF))
    AddAlert("D07", "UF", DscUF, ErrMsgInvalido);
  node->AppendChild(AddNode(tcStr, "D08", "nDAR", 1, 60, kOpcional, avulsa.nDAR,
                            "Número do Documento Arrecadação de Receita"));
  node->AppendChild(AddNode(tcDat, "D09", "dEmi", 10, 10, kOpcional, avulsa.dEmi, DscDEmi));
  node->AppendChild(AddNode(tcDe2, "D10", "vDAR", 1, 15, kOpcional, avulsa.vDAR,
                            "Valor total constante no Documento de arrecadação de Receita"));
  node->AppendChild(AddNode(tcStr, "D11", "repEmi", 1, 60, kObrigatorio, avulsa.repEmi,
                            "Repartição Fiscal emitente"));
  node->AppendChild(AddNode(tcDat, "D12", "dPag", 10, 10, kOpcional, avulsa.dPag,
                            "Data de pagamento do Documento de Arrecadação"));
  return node;
}

// Changes the model as well as reading it: the name may be replaced and indIEDest may be reset.
// For an NFC-e, document, name and address are optional; for other models they are required.
TVektXmlNodePtr TNFeXmlWriter::GerarDest() {
  TDest &dest = NFe.dest;
  const bool nfce = NFe.ide.mod == 65;
  TVektXmlNodePtr node = CreateElement("dest");

  // Foreign recipients are known by a filled idEstrangeiro or by a country that is neither 0 nor
  // 1058. The minimum size of 0 lets the element stand empty when only the country says so. Before
  // layout 3.00 the CNPJ or CPF is used instead.
  if (VersaoAoMenos(3) &&
      (!dest.idEstrangeiro.empty() || (dest.enderDest.cPais != 0 && dest.enderDest.cPais != 1058)))
    node->AppendChild(AddNode(tcStr, "E03a", "idEstrangeiro", 0, 20, kObrigatorio,
                              dest.idEstrangeiro, "Documento de Identificação do Estrangeiro"));
  else
    node->AppendChild(
        AddNodeCNPJCPF("E02", "E03", dest.CNPJCPF, nfce ? kOpcional : kObrigatorio, true));

  // In the test environment the fixed text replaces the recipient's name in the model too, so the
  // original name is no longer there after the run.
  if (NFe.ide.tpAmb == TVektTipoAmbiente::taHomologacao)
    dest.xNome = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
  node->AppendChild(
      AddNode(tcStr, "E04", "xNome", 2, 60, nfce ? kOpcional : kObrigatorio, dest.xNome, DscXNome));
  if (!nfce || !dest.enderDest.xLgr.empty())
    node->AppendChild(GerarEndereco(dest.enderDest, true));

  // Layouts before 3.10 do not have the field. It is reset there so that a value left in the model
  // does not steer the test of the IE below.
  if (VersaoAoMenos(3.1))
    node->AppendChild(AddNode(tcStr, "E16a", "indIEDest", 1, 1, kObrigatorio,
                              IndIEDestToStr(dest.indIEDest), "Indicador da IE do Destinatário"));
  else
    dest.indIEDest = TindIEDest{};

  // Code 2 leaves the IE out altogether, whatever the model holds.
  if (IndIEDestToStr(dest.indIEDest) != "2") {
    // Only an empty IE is left out: a blank one is written as its digits
    // (none), so the invoice does not pass for one without registration.
    const std::string ie = Trim(dest.IE);
    if (dest.IE.empty()) {
      // With no IE in the model, layouts before 3.00 still receive an empty element; later ones
      // receive none.
      if (!VersaoAoMenos(3))
        node->AppendChild(AddNode(tcStr, "E17", "IE", 0, 14, kObrigatorio, "", DscIE));
    } else if (ie == "ISENTO") {
      node->AppendChild(AddNode(tcStr, "E17", "IE", 0, 14, kObrigatorio, ie, DscIE));
    } else {
      const std::string digitos = Digitos(ie);
      // An NFC-e whose IE holds no digits gets no element, while other models get an empty one.
      if (!(nfce && digitos.empty()))
        node->AppendChild(AddNode(tcStr, "E17", "IE", 0, 14, kObrigatorio, digitos, DscIE));
      if (Opcoes().ValidarInscricoes) {
        // Uses the state as GerarEndereco writes it, after completion or the switch to EX, so that
        // the check and the XML agree.
        const std::string uf = std::get<2>(NormalizarMunicipio(
            dest.enderDest.cMun, dest.enderDest.xMun, dest.enderDest.UF, dest.enderDest.cPais));
        if (!InscricaoEstadualValida(ie, uf))
          AddAlert("E17", "IE", DscIE, ErrMsgInvalido);
      }
    }
  }

  const char *dscISUF = "Inscrição na SUFRAMA";
  node->AppendChild(AddNode(tcStr, "E18", "ISUF", 8, 9, kOpcional, dest.ISUF, dscISUF));
  // An empty SUFRAMA number is simply not given and raises no alert.
  if (Opcoes().ValidarInscricoes && !dest.ISUF.empty() && !SUFRAMAValida(dest.ISUF))
    AddAlert("E18", "ISUF", dscISUF, ErrMsgInvalido);
  node->AppendChild(AddNode(tcStr, "E18a", "IM", 1, 15, kOpcional, dest.IM, DscIM));
  node->AppendChild(AddNode(tcStr, "E19", "email", 1, 60, kOpcional, dest.email, DscEmail));
  return node;
}

// One method serves pickup and delivery, told apart by tag and id letter. The street decides
// whether the place exists: without it the result is null, even if other fields are filled.
TVektXmlNodePtr TNFeXmlWriter::GerarLocal(const std::string &tag, const PlaceFields &local,
                                          char idLetra) {
  if (Trim(local.xLgr).empty())
    return nullptr;
  // The number has to become a std::string first: adding a char to a const char pointer would move
  // the pointer instead of joining text. The letter F and "02" give F02.
  const auto id = [idLetra](const char *numero) { return idLetra + std::string(numero); };
  const auto [cMun, xMun, UF] =
      NormalizarMunicipio(local.cMun, local.xMun, local.UF, NFe.emit.enderEmit.cPais);

  TVektXmlNodePtr node = CreateElement(tag);
  node->AppendChild(AddNodeCNPJCPF(id("02"), id("02a"), local.CNPJCPF, kObrigatorio, false));
  node->AppendChild(AddNode(tcStr, id("02b"), "xNome", 2, 60, kOpcional, local.xNome, DscXNome));
  node->AppendChild(AddNode(tcStr, id("03"), "xLgr", 2, 60, kObrigatorio, local.xLgr, DscXLgr));
  node->AppendChild(
      AddNode(tcStr, id("04"), "nro", 1, 60, kObrigatorio, NumeroEndereco(local.nro), DscNro));
  node->AppendChild(AddNode(tcStr, id("05"), "xCpl", 1, 60, kOpcional, local.xCpl, DscXCpl));
  node->AppendChild(
      AddNode(tcStr, id("06"), "xBairro", 1, 60, kObrigatorio, local.xBairro, DscXBairro));
  node->AppendChild(AddNode(tcInt, id("07"), "cMun", 1, 7, kObrigatorio, cMun, DscCMun));
  if (!CodigoMunicipioValido(cMun))
    AddAlert(id("07"), "cMun", DscCMun, ErrMsgInvalido);
  node->AppendChild(AddNode(tcStr, id("08"), "xMun", 2, 60, kObrigatorio, xMun, DscXMun));
  node->AppendChild(AddNode(tcStr, id("09"), "UF", 2, 2, kObrigatorio, UF, DscUF));
  if (!SiglaUFValida(UF))
    AddAlert(id("09"), "UF", DscUF, ErrMsgInvalido);
  node->AppendChild(AddNode(tcInt, id("10"), "CEP", 8, 8, kOpcional, local.CEP, DscCEP));
  node->AppendChild(AddNode(tcInt, id("11"), "cPais", 2, 4, kOpcional, local.cPais, DscCPais));
  if (CodigoPaisValido(local.cPais) == -1)
    AddAlert(id("11"), "cPais", DscCPais, ErrMsgInvalido);
  node->AppendChild(AddNode(tcStr, id("12"), "xPais", 2, 60, kOpcional, local.xPais, DscXPais));
  node->AppendChild(
      AddNode(tcStr, id("13"), "fone", 6, 14, kOpcional, Digitos(local.fone), DscFone));
  node->AppendChild(AddNode(tcStr, id("14"), "email", 1, 60, kOpcional, local.email, DscEmail));
  node->AppendChild(AddNode(tcStr, id("15"), "IE", 2, 14, kOpcional, Digitos(local.IE), DscIE));
  return node;
}

TVektXmlNodes TNFeXmlWriter::GerarAutXML() {
  TVektXmlNodes nodes;
  const TautXMLCollection &lista = NFe.autXML;
  for (int i = 0; i < lista.Count(); ++i) {
    TVektXmlNodePtr node = CreateElement("autXML");
    node->AppendChild(AddNodeCNPJCPF("G51", "G52", lista.Items(i).CNPJCPF, kObrigatorio, true));
    nodes.push_back(std::move(node));
  }
  // An eleventh entry is still written; the alert comes on top of it.
  if (lista.Count() > 10)
    AddAlert("G50", "autXML", "", LimiteExcedido(10));
  return nodes;
}

// Builds one det per item, in list order. The helper methods that take i receive the position in
// the list, which starts at 0, while the attribute shows prod.nItem.
TVektXmlNodes TNFeXmlWriter::GerarDet() {
  TVektXmlNodes nodes;
  const TDetCollection &lista = NFe.det;
  for (int i = 0; i < lista.Count(); ++i) {
    const TDetCollectionItem &item = lista.Items(i);
    TVektXmlNodePtr node = CreateElement("det");
    node->SetAttribute("nItem", runtime::IntToStr(item.prod.nItem));
    node->AppendChild(GerarProd(i));
    node->AppendChild(GerarImposto(i));
    // Currency() is zero, so the group appears only for a returned percentage above zero.
    if (item.pDevol > runtime::Currency())
      node->AppendChild(GerarImpostoDevol(i));
    node->AppendChild(AddNode(tcStr, "V01", "infAdProd", 1, 500, kOpcional, item.infAdProd,
                              "Informações adicionais do Produto"));
    node->AppendChild(GerarObsItem(i));
    node->AppendChild(
        AddNode(tcDe2, "V01", "vItem", 1, 15, kOpcional, item.vItem, "Valor total do Item"));
    node->AppendChild(GerarDFeReferenciado(item.DFeReferenciado));
    nodes.push_back(std::move(node));
  }
  if (lista.Count() > 990)
    AddAlert("H02", "nItem", "Numero do item", LimiteExcedido(990));
  return nodes;
}

// Without a QR code there is no group at all, and a filled urlChave is not written either.
TVektXmlNodePtr TNFeXmlWriter::GerarInfNFeSupl() {
  const TinfNFeSupl &supl = NFe.infNFeSupl;
  if (supl.qrCode.empty())
    return nullptr;
  // The NFC-e QR code of the old form carries markup characters: a CDATA
  // section keeps it readable; the "?p=" form is a plain URL.
  std::string qrCode = supl.qrCode;
  // The wrapper adds 12 characters to the text handed to AddNode. The search is for the literal
  // "?p=", so an address with p as a later parameter counts as the old form.
  if (qrCode.find("?p=") == std::string::npos)
    qrCode = "<![CDATA[" + qrCode + "]]>";
  TVektXmlNodePtr node = CreateElement("infNFeSupl");
  node->AppendChild(AddNode(tcStr, "ZX02", "qrCode", 60, 1000, kObrigatorio, qrCode,
                            "Texto com o QR-Code impresso no DANFE NFC-e.", false));
  if (VersaoAoMenos(4))
    node->AppendChild(AddNode(tcStr, "ZX03", "urlChave", 21, 85, kObrigatorio, supl.urlChave,
                              "URL de consulta por chave de acesso a ser impressa no DANFE NFC-e",
                              false));
  return node;
}

// Writes either the pesticide prescriptions or the transit guide, never both: one entry in
// defensivo is enough for the guide to be ignored. With neither, the result is null.
TVektXmlNodePtr TNFeXmlWriter::GerarAgropecuario() {
  const Tagropecuario &agro = NFe.agropecuario;
  if (agro.defensivo.Count() > 0) {
    TVektXmlNodePtr node = CreateElement("agropecuario");
    for (int i = 0; i < agro.defensivo.Count(); ++i) {
      const TdefensivoCollectionItem &defensivo = agro.defensivo.Items(i);
      // AppendChild returns the node in its new place, so the fields can be added after the parent
      // has taken ownership.
      TVektXmlNode *grupo = node->AppendChild(CreateElement("defensivo"));
      grupo->AppendChild(
          AddNode(tcStr, "ZF03", "nReceituario", 1, 30, kObrigatorio, defensivo.nReceituario));
      grupo->AppendChild(
          AddNode(tcStr, "ZF03a", "CPFRespTec", 1, 11, kObrigatorio, defensivo.CPFRespTec));
    }
    if (agro.defensivo.Count() > 20)
      AddAlert("ZF02", "defensivo", "", LimiteExcedido(20));
    return node;
  }
  const TguiaTransito &guia = agro.guiaTransito;
  // The zero value of the enum stands for no guide; the other guide fields are not looked at.
  if (guia.tpGuia == TtpGuia{})
    return nullptr;
  TVektXmlNodePtr node = CreateElement("agropecuario");
  TVektXmlNode *grupo = node->AppendChild(CreateElement("guiaTransito"));
  grupo->AppendChild(
      AddNode(tcStr, "ZF06", "tpGuia", 0, 1, kObrigatorio, TpGuiaToStr(guia.tpGuia)));
  grupo->AppendChild(AddNode(tcStr, "ZF05", "UFGuia", 0, 2, kObrigatorio, guia.UFGuia));
  grupo->AppendChild(AddNode(tcStr, "ZF07", "serieGuia", 1, 9, kOpcional, guia.serieGuia));
  grupo->AppendChild(AddNode(tcInt, "ZF08", "nGuia", 1, 9, kObrigatorio, guia.nGuia));
  return node;
}
} // namespace vekt::fiscal::model
