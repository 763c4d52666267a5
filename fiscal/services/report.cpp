/*
 * Settles where a report's PDF goes and what it is called, turns invoice data into the texts a
 * report prints, and ties the report to its TVektNFe component. The base class holds path, file
 * name and decimal settings; the DANFE class adds the link, a folder derived from the selected
 * invoice, and the text helpers. Setting the link on either side is meant to leave both sides
 * pointing at each other, and much of the rest reads configuration through it, with fallbacks when
 * it is null. Printing itself raises here until a derived class supplies it.
 */
#include "fiscal/services/report.h"

#include "base/files.h"
#include "base/numbers.h"
#include "base/validator.h"
#include "fiscal/services/nfe_component.h"
#include "fiscal/services/nfe_exception.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <cmath>

namespace vekt::fiscal::services {
namespace {
// A path cut at its last '/': the folder keeps the '/', the name the rest.
struct PartesDoCaminho {
  std::string pasta, nome;
};
} // namespace

// For "/tmp/pdf/nota.pdf" this gives "/tmp/pdf/" and "nota.pdf". A text ending in '/' has an empty
// name, and one without '/' has an empty folder; both setters below rely on those two cases.
static PartesDoCaminho Separar(const std::string &caminho) {
  const auto barra = caminho.find_last_of('/');
  if (barra == std::string::npos)
    return {"", caminho};
  return {caminho.substr(0, barra + 1), caminho.substr(barra + 1)};
}

// Whether a file name ends in an extension: a '.' that is not its first letter.
static bool TemExtensao(const std::string &nome) {
  // Neither ".pdf" nor "nota." counts as having an extension, while "nota.v1" does.
  const auto ponto = nome.find_last_of('.');
  return ponto != std::string::npos && ponto > 0 && ponto + 1 < nome.size();
}

// Values out of range are pulled to the nearest limit without an error: 7 becomes 4 and -1 becomes
// 0.
void TCasasDecimais::SetqCom(int value) {
  qCom_ = std::clamp(value, 0, 4);
}
void TCasasDecimais::SetvUnCom(int value) {
  vUnCom_ = std::clamp(value, 0, 10);
}
void TCasasDecimais::SetAliquota(int value) {
  aliquota_ = std::clamp(value, 0, 4);
}

TVektDFeReport::TVektDFeReport(runtime::TComponent *owner)
    : base::TVektComponent(owner), Sistema("Emitido por VektNfe"),
      casasDecimais_(runtime::CreateComponent<TCasasDecimais>(*this)),
      expandeLogoMarcaConfig_(runtime::CreateComponent<TExpandeLogoMarcaConfig>(*this)) {
  casasDecimais_->SetName("CasasDecimais");
  expandeLogoMarcaConfig_->SetName("ExpandeLogoMarcaConfig");
}

// A negative count is ignored and the earlier one stays; zero is accepted.
void TVektDFeReport::SetNumCopias(int value) {
  if (value >= 0)
    numCopias_ = value;
}

// Accepts a bare name or a whole path. "/tmp/nota" sets the folder to "/tmp/" and the name to
// "nota.pdf". A value ending in '/' changes only the folder, and an empty one changes nothing.
void TVektDFeReport::SetNomeDocumento(const std::string &value) {
  if (value == nomeDocumento_)
    return;
  PartesDoCaminho partes = Separar(runtime::Trim(value));
  if (!partes.pasta.empty())
    pathPDF_ = partes.pasta;
  if (partes.nome.empty())
    return;
  if (!TemExtensao(partes.nome))
    partes.nome += ".pdf";
  nomeDocumento_ = partes.nome;
}

// The folder is worked out at each call and the stored value is not altered, so a change of
// invoice or configuration shows in the next call. A blank setting falls back to "pdf/" under the
// application's folder.
std::string TVektDFeReport::PathPDF() {
  std::string pasta = runtime::Trim(pathPDF_);
  if (pasta.empty())
    pasta = base::PastaDoAplicativo() + "pdf/";
  if (UsaSeparadorPathPDF)
    pasta = base::IncluirBarraFinal(GetSeparadorPathPDF(pasta));
  return pasta;
}

void TVektDFeReport::SetPathPDF(const std::string &value) {
  if (value == pathPDF_)
    return;
  std::string pasta = runtime::Trim(value);
  const PartesDoCaminho partes = Separar(pasta);
  // A last part with an extension is taken as the document name: "/a/b.pdf" gives folder "/a/" and
  // name "b.pdf". A folder with a dot in its name therefore needs the final '/', as in "/a/v1.2/".
  if (TemExtensao(partes.nome)) {
    // Only the name is passed on, without a folder, so this call leaves pathPDF_ alone and the
    // assignment below decides it.
    SetNomeDocumento(partes.nome);
    pasta = partes.pasta;
  }
  pathPDF_ = base::IncluirBarraFinal(pasta);
}

// The base adds no subfolders; the DANFE report has its own version that builds them from the
// invoice.
std::string TVektDFeReport::GetSeparadorPathPDF(const std::string &APath) {
  return APath;
}

std::string TVektDFeReport::FormatarQuantidade(double dValor, bool dForcarDecimais) const {
  // A whole quantity prints without decimals unless they are forced: 3 gives "3". With
  // dForcarDecimais, or for 2.5, the number goes through the custom mask or through one built from
  // qCom.
  if (dValor != std::trunc(dValor) || dForcarDecimais) {
    if (casasDecimais_->Formato() == TDetFormato::tdetMascara)
      return base::FormatarFloatBrasileiro(dValor, casasDecimais_->MaskqCom());
    return base::FormatarFloatBrasileiro(dValor,
                                         base::MascaraDecimal(casasDecimais_->qCom(), true));
  }
  return runtime::FloatToStr(dValor, runtime::TFormatSettings{}); // Brazilian separators
}

// Unlike quantities, unit values go through a mask even when they are whole.
std::string TVektDFeReport::FormatarValorUnitario(double dValor) const {
  if (casasDecimais_->Formato() == TDetFormato::tdetMascara)
    return base::FormatarFloatBrasileiro(dValor, casasDecimais_->MaskvUnCom());
  return base::FormatarFloatBrasileiro(dValor,
                                       base::MascaraDecimal(casasDecimais_->vUnCom(), true));
}

std::string TVektDFeReport::FormatarAliquota(double dValor) const {
  if (casasDecimais_->Formato() == TDetFormato::tdetMascara)
    return base::FormatarFloatBrasileiro(dValor, casasDecimais_->MaskAliquota());
  return base::FormatarFloatBrasileiro(dValor,
                                       base::MascaraDecimal(casasDecimais_->Aliquota(), true));
}

TVektDFeDANFeReport::TVektDFeDANFeReport(runtime::TComponent *owner) : TVektDFeReport(owner) {}

// Unlinking here clears the component's pointer to this report, which would otherwise outlive the
// object.
TVektDFeDANFeReport::~TVektDFeDANFeReport() {
  SetVektNFe(nullptr);
}

// The link is kept on both sides, and each side may call the other's setter. The equality test at
// the top ends that exchange, so it must stay first.
void TVektDFeDANFeReport::SetVektNFe(runtime::TComponent *value) {
  if (value == vektNFe_)
    return;
  // The type is checked before anything changes, so a component of the wrong class raises and
  // leaves the present link intact. Null passes and only unlinks.
  auto *nfe = dynamic_cast<TVektNFe *>(value);
  if (value && !nfe)
    throw EVektNFeException("VektDANFE.NFE deve ser do tipo TVektNFe");
  if (TVektNFe *anterior = vektNFe_) {
    // The field is cleared before the old component is told, so that a call back with null finds
    // nothing left to do.
    vektNFe_ = nullptr;
    anterior->RemoveFreeNotification(this);
    if (anterior->DANFE() == this)
      anterior->SetDANFE(nullptr);
  }
  // Set before SetDANFE below, for the same reason: a call back with this component returns at
  // once.
  vektNFe_ = nfe;
  if (nfe) {
    nfe->FreeNotification(this);
    if (nfe->DANFE() != this)
      nfe->SetDANFE(this);
  }
}

void TVektDFeDANFeReport::Notification(runtime::TComponent *component,
                                       runtime::TOperation operation) {
  TVektDFeReport::Notification(component, operation);
  // The component is being destroyed, so the pointer is just dropped, with no call on it.
  if (operation == runtime::opRemove && vektNFe_ && component == vektNFe_)
    vektNFe_ = nullptr;
}

// An unlinked report separates with "|".
std::string TVektDFeDANFeReport::SeparadorDeLinha() const {
  return vektNFe_ ? vektNFe_->Configuracoes().WebServices().QuebradeLinha() : "|";
}

// Returns the path unchanged when there is no component, no invoice, or an index outside the list;
// otherwise the configuration builds the folder from issuer, date and model.
std::string TVektDFeDANFeReport::GetSeparadorPathPDF(const std::string &APath) {
  std::string pasta = APath;
  if (!vektNFe_ || vektNFe_->NotasFiscais().Count() == 0)
    return pasta;
  // Reports of these two classes count their invoice from 1.
  int indice = IndexImpressaoIndividual;
  // The class looked at is that of the report set in the component. For the two named classes 3
  // becomes 2, and both 1 and 0 become 0, since max lifts anything lower to 1 first. Other classes
  // use the index as it is, from 0.
  if (TVektDFeDANFeReport *danfe = vektNFe_->DANFE()) {
    const std::string classe = danfe->ClassName();
    if (classe == "TVektNFeDANFCEFR" || classe == "TVektNFeDANFEFR")
      indice = std::max(indice, 1) - 1;
  }
  if (indice < 0 || indice >= vektNFe_->NotasFiscais().Count())
    return pasta;
  const model::TNFe &nfe = vektNFe_->NotasFiscais().Items(indice).NFe;
  TArquivosConfNFe &arquivos = vektNFe_->Configuracoes().Arquivos();
  // The date in the folder is the invoice's emission or the present moment, as configured. With
  // the latter, the same invoice can resolve to another folder on a later day.
  const runtime::TDateTime data = arquivos.EmissaoPathNFe() ? nfe.ide.dEmi : runtime::Now();
  std::string modelo;
  // Model 0 takes the component's own model name; a number other than 0, 55 or 65 leaves the name
  // empty.
  switch (nfe.ide.mod) {
  case 0:
    modelo = vektNFe_->GetNomeModeloDFe();
    break;
  case 55:
    modelo = "NFe";
    break;
  case 65:
    modelo = "NFCe";
    break;
  default:
    break;
  }
  // The model goes in twice: as the literal folder name, only when that option is on, and as the
  // last argument in either case.
  return arquivos.GetPath(pasta, arquivos.AdicionarLiteral() ? modelo : "", nfe.emit.CNPJCPF, "",
                          data, modelo);
}

// ClassName makes the message name the concrete report class, so it shows which one lacks the
// operation.
void TVektDFeDANFeReport::NaoImplementado(const std::string &operacao) const {
  throw EVektNFeException(operacao + " não implementado em: " + ClassName());
}

void TVektDFeDANFeReport::ImprimirDANFE(model::TNFe *) {
  NaoImplementado("ImprimirDANFE");
}
// Prints through the ordinary ImprimirDANFE, with cancelado_ true only while it runs. The flag is
// reset on failure too, or the next normal print would come out marked as cancelled.
void TVektDFeDANFeReport::ImprimirDANFECancelado(model::TNFe *NFe) {
  cancelado_ = true;
  try {
    ImprimirDANFE(NFe);
  } catch (...) {
    cancelado_ = false;
    throw;
  }
  cancelado_ = false;
}
void TVektDFeDANFeReport::ImprimirDANFEResumido(model::TNFe *) {
  NaoImplementado("ImprimirDANFEResumido");
}
void TVektDFeDANFeReport::ImprimirDANFEPDF(model::TNFe *) {
  NaoImplementado("ImprimirDANFEPDF");
}
void TVektDFeDANFeReport::ImprimirDANFEPDF(runtime::TStream &, model::TNFe *) {
  NaoImplementado("ImprimirDANFEPDF");
}
void TVektDFeDANFeReport::ImprimirDANFEResumidoPDF(model::TNFe *) {
  NaoImplementado("ImprimirDANFEResumidoPDF");
}
void TVektDFeDANFeReport::ImprimirDANFEResumidoPDF(runtime::TStream &, model::TNFe *) {
  NaoImplementado("ImprimirDANFEResumidoPDF");
}
void TVektDFeDANFeReport::ImprimirEVENTO(model::TNFe *) {
  NaoImplementado("ImprimirEVENTO");
}
void TVektDFeDANFeReport::ImprimirEVENTOPDF(model::TNFe *) {
  NaoImplementado("ImprimirEVENTOPDF");
}
void TVektDFeDANFeReport::ImprimirEVENTOPDF(runtime::TStream &, model::TNFe *) {
  NaoImplementado("ImprimirEVENTOPDF");
}
void TVektDFeDANFeReport::ImprimirINUTILIZACAO(model::TNFe *) {
  NaoImplementado("ImprimirINUTILIZACAO");
}
void TVektDFeDANFeReport::ImprimirINUTILIZACAOPDF(model::TNFe *) {
  NaoImplementado("ImprimirINUTILIZACAOPDF");
}
void TVektDFeDANFeReport::ImprimirINUTILIZACAOPDF(runtime::TStream &, model::TNFe *) {
  NaoImplementado("ImprimirINUTILIZACAOPDF");
}
void TVektDFeDANFeReport::ImprimirCupomVerde(model::TNFe *) {
  NaoImplementado("ImprimirCupomVerde");
}

std::string TVektDFeDANFeReport::TextoQuebraLinha() const {
  return QuebraLinhaEmDetalhamentos ? "\r\n" : " - ";
}

// The barcode is used only when the option is on and it holds a real code. "SEM GTIN" is the fixed
// text for a product without one, and then the internal code is printed.
std::string TVektDFeDANFeReport::TextoCodigoProduto(const std::string &cEAN,
                                                    const std::string &cProd) const {
  const std::string ean = runtime::Trim(cEAN);
  if (!ImprimeCodigoEan || ean.empty() || ean == "SEM GTIN")
    return runtime::Trim(cProd);
  return ean;
}

std::string TVektDFeDANFeReport::TextoNomeEmitente(const std::string &xNome,
                                                   const std::string &xFant) const {
  return ImprimeNomeFantasia && !xFant.empty() ? xFant : xNome;
}

// The break depends on the second text alone, so with an empty first text the second still prints
// on line two.
std::string TVektDFeDANFeReport::TextoDuasLinhas(const std::string &ALinha1,
                                                 const std::string &ALinha2) const {
  std::string texto = runtime::Trim(ALinha1);
  const std::string segunda = runtime::Trim(ALinha2);
  if (!segunda.empty())
    texto += "\r\n" + segunda;
  return texto;
}

// Decimals are forced so that both lines have the same format. A second quantity of zero or less
// adds no line.
std::string TVektDFeDANFeReport::TextoQuantidades(double AQuant1, double AQuant2) const {
  std::string texto = FormatarQuantidade(AQuant1, true);
  if (AQuant2 > 0)
    texto += "\r\n" + FormatarQuantidade(AQuant2, true);
  return texto;
}

std::string TVektDFeDANFeReport::TextoValoresUnitarios(double AValor1, double AValor2) const {
  std::string texto = FormatarValorUnitario(AValor1);
  if (AValor2 > 0)
    texto += "\r\n" + FormatarValorUnitario(AValor2);
  return texto;
}

// One final line break is removed, and a separator is added only if more additional information
// follows and the text does not already end in it. With "|" and an observation to come, "abc\r\n"
// gives "abc|". An empty text stays empty, without a separator.
std::string TVektDFeDANFeReport::TextoInfComplementar(const model::TInfAdic &AInfAdic) const {
  std::string texto = AInfAdic.infCpl;
  if (texto.ends_with("\r\n"))
    texto.resize(texto.size() - 2);
  if (texto.empty())
    return texto;
  const std::string separador = SeparadorDeLinha();
  const bool seguemOutros = !AInfAdic.infAdFisco.empty() || AInfAdic.obsCont.Count() > 0 ||
                            AInfAdic.obsFisco.Count() > 0 || AInfAdic.procRef.Count() > 0;
  if (seguemOutros && !texto.ends_with(separador))
    texto += separador;
  return texto;
}

std::string TVektDFeDANFeReport::TextoCNPJCPF(const std::string &ADoc) const {
  if (ADoc.empty())
    return "";
  // Fourteen characters make a CNPJ; every other length is labelled CPF. The label starts with a
  // blank so that it can follow other text directly.
  return (ADoc.size() == 14 ? " CNPJ: " : " CPF: ") + base::MascararCPFouCNPJ(ADoc);
}

// AIndex counts from 0, and an index outside the items gives an empty text. Separators inside the
// note become line breaks or " - ", and one more goes in front to part it from the description:
// "a|b" can give " - a - b".
std::string TVektDFeDANFeReport::TextoInfAdicProduto(const model::TNFe &ANFe, int AIndex) const {
  if (ExibeInforAdicProduto != TinfAdcProd::infDescricao || AIndex < 0 ||
      AIndex >= ANFe.det.Count())
    return "";
  std::string texto =
      runtime::StringReplace(runtime::Trim(ANFe.det.Items(AIndex).infAdProd), SeparadorDeLinha(),
                             TextoQuebraLinha(), runtime::rfReplaceAll | runtime::rfIgnoreCase);
  return texto.empty() ? texto : TextoQuebraLinha() + texto;
}

std::string TVektDFeDANFeReport::TextoPedidoItem(const model::TNFe &ANFe, int AIndex) const {
  if (!ImprimeXPedNItemPed || AIndex < 0 || AIndex >= ANFe.det.Count())
    return "";
  const model::TProd &prod = ANFe.det.Items(AIndex).prod;
  // One of the two fields is enough to print both labels, the other then being blank.
  if (prod.xPed.empty() && prod.nItemPed.empty())
    return "";
  // The leading ";" stands for the break before the text. Since all of them are replaced, a ";"
  // inside the order number turns into a break as well.
  return runtime::StringReplace(";N.Pedido = " + prod.xPed + "  " + "N.Item = " + prod.nItemPed,
                                ";", TextoQuebraLinha(), runtime::rfReplaceAll);
}

std::string TVektDFeDANFeReport::TextoInfFisco(const model::TInfAdic &AInfAdic) const {
  return AInfAdic.infAdFisco;
}

// Each observation as "field: text", the separator between them and after
// the last one, then a blank.
template <class Lista>
static std::string Observacoes(const Lista &lista, const std::string &separador) {
  // An empty list gives no text at all, not even the closing separator. Two entries with "|" give
  // "a: x|b: y| ".
  if (lista.Count() == 0)
    return "";
  std::string texto;
  for (int i = 0; i < lista.Count(); ++i) {
    if (i > 0)
      texto += separador;
    texto += lista.Items(i).xCampo + ": " + lista.Items(i).xTexto;
  }
  return texto + separador + " ";
}

std::string TVektDFeDANFeReport::TextoObsContribuinte(const model::TInfAdic &AInfAdic) const {
  // The option covers only the taxpayer's observations; those for the tax authority in
  // TextoObsFisco print regardless of it.
  return ImprimeInfContr ? Observacoes(AInfAdic.obsCont, SeparadorDeLinha()) : "";
}

std::string TVektDFeDANFeReport::TextoObsFisco(const model::TInfAdic &AInfAdic) const {
  return Observacoes(AInfAdic.obsFisco, SeparadorDeLinha());
}

std::string
TVektDFeDANFeReport::TextoProcessosReferenciados(const model::TInfAdic &AInfAdic) const {
  // Same layout as Observacoes: separator between entries and after the last, then a blank, and
  // nothing for an empty list.
  if (AInfAdic.procRef.Count() == 0)
    return "";
  const std::string separador = SeparadorDeLinha();
  std::string texto;
  for (int i = 0; i < AInfAdic.procRef.Count(); ++i) {
    const model::TprocRefCollectionItem &ref = AInfAdic.procRef.Items(i);
    if (i > 0)
      texto += separador;
    texto += "PROCESSO OU ATO CONCESSÓRIO Nº: " + ref.nProc +
             " - ORIGEM: " + model::IndProcToDescricao(ref.indProc);
  }
  return texto + separador + " ";
}

// With the net option, 100 less a discount of 10 prints "90,00"; without it the discount is
// ignored and "100,00" is printed.
std::string TVektDFeDANFeReport::TextoValorItem(double AvDesc, double AvProd) const {
  return base::FormatarFloatBrasileiro(ImprimeTotalLiquido ? AvProd - AvDesc : AvProd, ",0.00");
}

std::string TVektDFeDANFeReport::TextoCSTouCSOSN(model::TRegimeTributario ACRT,
                                                 model::TCSOSNIcms ACSOSN,
                                                 model::TCSTIcms ACST) const {
  const std::string regime = model::CRTToStr(ACRT);
  // The test below uses positions in the TCSTIcms enumeration, so inserting or reordering values
  // there changes which ones it catches.
  const int ordinal = static_cast<int>(ACST);
  // Regimes "1" and "4" print the CSOSN, and the others the CST. Positions 21 to 24 print the CST
  // under any regime.
  if ((regime != "1" && regime != "4") || (ordinal >= 21 && ordinal <= 24))
    return model::ICMSCSTToStr(ACST);
  return model::CSOSNToStr(ACSOSN);
}

// With the option off the item shows "0,00" rather than an empty text.
std::string TVektDFeDANFeReport::TextoTributosItem(double AvTotTrib) const {
  return base::FormatarFloatBrasileiro(ExibeTotalTributosItem ? AvTotTrib : 0, ",0.00");
}
} // namespace vekt::fiscal::services
