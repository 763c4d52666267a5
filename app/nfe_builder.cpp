// Filling the fiscal component's invoice model from the business objects, and
// generating and signing its document.
#include "app/invoice.h"

#include "app/util.h"
#include "base/strings.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/model/nfe.h"
#include "fiscal/services/nfe_component.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/format_settings.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <string>

namespace vekt::app {
namespace m = fiscal::model;
using runtime::Currency;
using runtime::IntToStr;

// A rate or quantity as the model's four-decimal value.
static Currency C4d(double valor) {
  return C4(valor);
}

// The lenient conversions fall back to the enumeration's first value.
template <class E, class F> static E Leniente(F conversao, const std::string &texto) {
  // E{} is the enumerator of value zero. Through this helper an unknown text is written as that
  // code and the filling goes on; fields that call their converter directly leave an unknown text
  // to the converter.
  bool ok = false;
  const E valor = conversao(ok, texto);
  return ok ? valor : E{};
}

std::string TNfe::NCMItem(const std::string &ncm) const {
  return TransferenciaCreditoIcms ? "00" : ncm;
}

// PreencherPagamentosECobranca uses this sum for both the original and the net value of the bill,
// so the two cannot differ. Without instalments it is a default Currency.
Currency TNfe::ValorFaturas() const {
  Currency soma;
  for (const TNfeFatura &fatura : Faturas)
    soma += fatura.Valor;
  return soma;
}

std::string TNfe::NumeroFatura() const {
  return Faturas.Count() > 0 ? Faturas[0].Numero : "";
}

// Codes wrapped in Leniente fall back to a default when unknown; the others do not. Fields skipped
// by the conditions below keep the value the model came with, so modelo has to be a fresh one, as
// GerarXML gives it.
static void PreencherIde(const TNfe &nfe, m::TNFe &modelo) {
  const TNfeIdentificacao &id = nfe.Identificacao;
  m::TIde &ide = modelo.ide;
  // A document printed in contingency keeps the numeric code of the key on
  // its DANFE when it is sent later: a new code would change the key.
  ide.cNF = nfe.Status == 7 && m::ChaveAcessoValida(id.Chave)
                ? m::CodigoNumericoDaChave(m::LimparChave(id.Chave))
                : -1;
  ide.natOp = id.NaturezaOperacao.substr(0, 60);
  ide.indPag = m::StrToIndicadorPagamento(IntToStr(id.IndicadorPagamento));
  ide.mod = id.Modelo;
  ide.serie = id.Serie;
  ide.nNF = id.Numero;
  ide.dEmi = id.DataEmissao;
  ide.dSaiEnt = id.DataSaida;
  ide.hSaiEnt = id.DataSaida;
  ide.tpNF = m::StrToTipoNFe(IntToStr(id.TipoNota));
  ide.tpEmis = m::StrToTipoEmissao(IntToStr(id.TipoEmissao));
  ide.idDest = Leniente<m::TIdDest>(m::StrToIdDest, IntToStr(id.DestinoOperacao()));
  // Only 1 means production; another number gives homologation. ConfigurarComponenteNFe applies
  // the same test to the component, so change both together or the document could name one
  // environment and the component use the other.
  ide.tpAmb =
      id.Ambiente == 1 ? m::TVektTipoAmbiente::taProducao : m::TVektTipoAmbiente::taHomologacao;
  ide.cUF = id.CodigoUf;
  ide.cMunFG = id.CodigoMunicipioFatoGerador;
  ide.finNFe = Leniente<m::TFinNFe>(m::StrToFinNFe, IntToStr(id.Finalidade));
  ide.tpImp = m::StrToTipoImpressao(IntToStr(id.TipoImpressao));
  ide.indFinal = Leniente<m::TIndFinal>(m::StrToIndFinal, IntToStr(id.IndicadorConsumidorFinal()));
  ide.indPres = Leniente<m::TIndPres>(m::StrToIndPres, IntToStr(id.IndicadorPresenca()));
  ide.procEmi = m::StrToProcessoEmissao(IntToStr(id.ProcessoEmissao));
  ide.verProc = id.VersaoProcesso();
  // Date and justification belong to emission types 2 and 9 alone; with another type they stay out
  // of the model even when the invoice has them stored.
  if (id.TipoEmissao == 2 || id.TipoEmissao == 9) {
    ide.dhCont = id.DataContingencia;
    ide.xJust = id.JustificativaContingencia;
  }
  if (!id.ChaveReferenciada.empty())
    ide.NFref.New().refNFe = id.ChaveReferenciada;
  if (!runtime::Trim(id.TipoNotaDebito).empty())
    ide.tpNFDebito = m::StrToTpNFDebito(id.TipoNotaDebito);
  if (!runtime::Trim(id.TipoNotaCredito).empty())
    ide.tpNFCredito = m::StrToTpNFCredito(id.TipoNotaCredito);
  const std::string &ente = id.TipoEnteGovernamental;
  // The size is tested before ente[0] is read. "3" passes; an empty text, "0", "5" or "12" leaves
  // the government purchase group untouched, reducer included.
  if (ente.size() == 1 && ente[0] >= '1' && ente[0] <= '4') {
    ide.gCompraGov.tpEnteGov = m::StrToTpEnteGov(ente);
    if (id.PercentualRedutorGovernamental > 0)
      ide.gCompraGov.pRedutor = id.PercentualRedutorGovernamental;
  }
}

// The issuer's names, street address and city pass through LimparTextoXML, while the recipient's
// are copied as stored, with name, street and complement cut to 60 characters. A recipient CEP
// that is not a number throws halfway, leaving modelo partly filled.
static void PreencherEmitenteEDestinatario(const TNfe &nfe, m::TNFe &modelo) {
  const TNfeEmitente &e = nfe.Emitente;
  m::TEmit &emit = modelo.emit;
  emit.CNPJCPF = e.CNPJ;
  emit.IE = e.IE;
  emit.xNome = LimparTextoXML(e.Nome);
  emit.xFant = LimparTextoXML(e.Fantasia);
  emit.enderEmit.fone = e.Telefone;
  emit.enderEmit.CEP = runtime::StrToInt(e.CEP);
  emit.enderEmit.xLgr = LimparTextoXML(e.Logradouro);
  emit.enderEmit.nro = LimparTextoXML(e.Numero);
  emit.enderEmit.xCpl = LimparTextoXML(e.Complemento);
  emit.enderEmit.xBairro = LimparTextoXML(e.Bairro);
  emit.enderEmit.cMun = e.CodigoMunicipio;
  emit.enderEmit.xMun = LimparTextoXML(e.Municipio);
  emit.enderEmit.UF = e.UF;
  emit.enderEmit.cPais = e.CodigoPais;
  emit.enderEmit.xPais = e.Pais;
  emit.CRT = Leniente<m::TRegimeTributario>(m::StrToCRT, IntToStr(e.CRT));
  emit.IEST = e.IEST;

  const TNfeDestinatario &d = nfe.Destinatario;
  m::TDest &dest = modelo.dest;
  dest.CNPJCPF = d.Documento();
  dest.IE = d.IE;
  dest.indIEDest = m::StrToIndIEDest(d.IndicadorIE());
  dest.ISUF = d.Suframa;
  dest.xNome = d.Nome.substr(0, 60);
  dest.enderDest.fone = d.Telefone;
  int cep = 0;
  if (!runtime::TryStrToInt(d.CEP, cep))
    throw runtime::Exception("CEP do destinatário inválido.");
  dest.enderDest.CEP = cep;
  dest.enderDest.xLgr = d.Logradouro.substr(0, 60);
  dest.enderDest.nro = d.Numero;
  dest.enderDest.xCpl = d.Complemento.substr(0, 60);
  dest.enderDest.xBairro = d.Bairro;
  dest.enderDest.cMun = d.CodigoMunicipio;
  dest.enderDest.xMun = d.Municipio;
  dest.enderDest.UF = d.UF;
  dest.enderDest.cPais = d.CodigoPais;
  dest.enderDest.xPais = d.Pais;

  for (int i = 0; i < nfe.AutorizadosXML.Count(); ++i)
    modelo.autXML.New().CNPJCPF = nfe.AutorizadosXML[i];
}

// CRT 1 picks the CSOSN, written with three digits (102 gives "102"); another CRT picks the CST,
// padded to two (0 gives "00"). The one not picked keeps the model's default.
static void PreencherICMS(const TNfe &nfe, const TNfeProdutoItem &item, m::TICMS &icms) {
  if (nfe.Emitente.CRT == 1)
    icms.CSOSN = m::StrToCSOSNIcms(runtime::Format("%.3d", item.CST));
  else
    icms.CST = m::StrToCSTIcms(runtime::Format("%.2d", item.CST));
  icms.orig = m::StrToOrigemMercadoria(IntToStr(item.Origem));
  icms.modBC = Leniente<m::TModBC>(m::StrToModBC, IntToStr(item.ModalidadeBC));
  // The own base, rate and value are rounded by ArredondarMoeda; the substitution, reduction and
  // deferral figures below go in without it.
  icms.vBC = ArredondarMoeda(item.BaseICMS());
  icms.pICMS = ArredondarMoeda(C4d(item.AliquotaICMS));
  icms.vICMS = ArredondarMoeda(item.ValorICMS());
  icms.modBCST = Leniente<m::TModBCST>(m::StrToModBCST, IntToStr(item.ModalidadeBCST));
  icms.pMVAST = C4d(item.PercentualMVAST);
  icms.pRedBCST = C4d(item.PercentualReducaoBCST);
  icms.vBCST = item.BaseICMSST;
  icms.vICMSST = item.ValorICMSST;
  icms.pICMSST = C4d(item.AliquotaICMSST());
  icms.pRedBC = C4d(item.PercentualReducaoBC);
  icms.vBCSTRet = item.BaseICMSSTRetido();
  icms.vICMSSTRet = item.ValorICMSSTRetido();
  icms.pCredSN = C4d(item.PercentualCreditoSN);
  icms.vCredICMSSN = C4d(item.ValorCreditoSN());
  icms.vICMSDeson = item.ValorDesoneracao;
  icms.motDesICMS = Leniente<m::TMotDesICMS>(m::StrToMotDesICMS, item.MotivoDesoneracao);
  if (item.PercentualDiferimento != 0) {
    icms.pDif = C4d(item.PercentualDiferimento);
    icms.vICMSOp = item.ValorICMSOperacao();
    icms.vICMSDif = item.ValorICMSDiferido();
  }
}

static void PreencherIBSCBS(const TNfeProdutoItem &item, m::TIBSCBS &ibscbs) {
  const TUBTrib &ub = item.UBTrib;
  ibscbs.CST = m::StrToCSTIBSCBS(ub.CST);
  ibscbs.cClassTrib = ub.ClassTrib;
  m::TgIBSCBS &g = ibscbs.gIBSCBS;
  g.vBC = ub.BaseCalculo().ToDouble();
  g.vIBS = ub.ValorIBS().ToDouble();
  g.gIBSUF.pIBSUF = ub.AliquotaIBSUF;
  g.gIBSUF.vIBSUF = ub.ValorIBSUF().ToDouble();
  // The reduction group is assigned only for a positive reduction. Its pair is ordered: the
  // reduction percentage first, then the effective rate. The municipal IBS and the CBS below
  // follow the same pattern.
  if (ub.ReducaoIBSUF > 0)
    g.gIBSUF.gRed = {ub.ReducaoIBSUF, ub.AliquotaEfetivaIBSUF()};
  g.gIBSMun.pIBSMun = ub.AliquotaIBSMun;
  g.gIBSMun.vIBSMun = ub.ValorIBSMun().ToDouble();
  if (ub.ReducaoIBSMun > 0)
    g.gIBSMun.gRed = {ub.ReducaoIBSMun, ub.AliquotaEfetivaIBSMun()};
  g.gCBS.pCBS = ub.AliquotaCBS;
  g.gCBS.vCBS = ub.ValorCBS().ToDouble();
  if (ub.ReducaoCBS > 0)
    g.gCBS.gRed = {ub.ReducaoCBS, ub.AliquotaEfetivaCBS()};
}

// Writes one item into det, an entry newly added to modelo.det; n is its number in the document,
// starting at 1. The taxes come from the item's methods, so PreencherNFe must be holding its
// TProdutosFixos while this runs.
static void PreencherItem(const TNfe &nfe, const TNfeProdutoItem &item, int n,
                          m::TDetCollectionItem &det) {
  m::TProd &prod = det.prod;
  prod.nItem = n;
  prod.cProd = item.CodigoProduto();
  const std::string gtin = runtime::Trim(item.CodigoBarras);
  prod.cEAN = gtin.empty() ? "SEM GTIN" : gtin;
  prod.cEANTrib = prod.cEAN;
  prod.xProd = LimparTextoXML(item.Descricao);
  prod.NCM = nfe.NCMItem(item.NCM);
  prod.EXTIPI = "";
  prod.CFOP = IntToStr(item.CFOP);
  // Commercial and taxable unit, quantity and price are the same here, so both pairs give the same
  // product value.
  prod.uCom = prod.uTrib = item.Unidade;
  prod.qCom = prod.qTrib = C4d(item.Quantidade);
  prod.vUnCom = prod.vUnTrib = item.ValorUnitario.ToDouble();
  prod.vProd = item.ValorProduto();
  prod.vFrete = item.ValorFrete;
  prod.vSeg = item.ValorSeguro;
  prod.vDesc = item.ValorDesconto;
  prod.vOutro = item.ValorOutras;
  prod.CEST = item.CEST;
  prod.xPed = runtime::Trim(item.NumeroPedido);
  prod.nItemPed = runtime::Trim(item.ItemPedido);
  if (!runtime::Trim(item.CodigoANP).empty()) {
    prod.comb.cProdANP = runtime::StrToInt(runtime::Trim(item.CodigoANP));
    prod.comb.descANP = item.DescricaoANP;
    prod.comb.UFCons = item.UFConsumo();
  }
  det.infAdProd = item.InformacaoAdicional;
  if (nfe.Devolucao()) {
    // FromRaw takes the scaled integer, so 100 * Scale is exactly 100: the item counts as returned
    // in full.
    det.pDevol = Currency::FromRaw(100 * Currency::Scale);
    det.vIPIDevol = item.ValorIPIDevolvido();
  }

  m::TImposto &imposto = det.imposto;
  imposto.vTotTrib = Currency();
  PreencherICMS(nfe, item, imposto.ICMS);
  imposto.PIS.CST = m::StrToCSTPIS(runtime::Format("%.2d", item.CSTPIS));
  imposto.PIS.vBC = item.BasePIS();
  imposto.PIS.pPIS = C4d(item.AliquotaPIS);
  imposto.PIS.vPIS = item.ValorPIS();
  imposto.COFINS.CST = m::StrToCSTCofins(runtime::Format("%.2d", item.CSTCOFINS));
  imposto.COFINS.vBC = item.BaseCOFINS();
  imposto.COFINS.pCOFINS = C4d(item.AliquotaCOFINS);
  imposto.COFINS.vCOFINS = item.ValorCOFINS();
  if (!item.UBTrib.CST.empty())
    PreencherIBSCBS(item, imposto.IBSCBS);
  // A credit transfer or a return carries no IPI of the application's.
  if (!nfe.TransferenciaCreditoIcms && !nfe.Devolucao()) {
    // CST and clEnq are constants for each item that gets here; only base, rate and value come
    // from the item.
    m::TIPI &ipi = imposto.IPI;
    ipi.CST = Leniente<m::TIPICST>(m::StrToIPICST, "99");
    ipi.clEnq = "999";
    ipi.vBC = item.BaseIPI();
    ipi.pIPI = C4d(item.AliquotaIPI);
    ipi.vIPI = item.ValorIPI();
  }
}

// Takes the sums from Totalizador and adds nothing up from the items already in modelo. Items and
// totals must therefore be filled under the same TProdutosFixos to agree. The IBS/CBS totals are
// written even when no item has that group.
static void PreencherTotais(const TNfe &nfe, m::TNFe &modelo) {
  const TNfeTotalizador &t = nfe.Totalizador;
  m::TICMSTot &tot = modelo.total.ICMSTot;
  tot.vBC = t.BaseICMS();
  tot.vICMS = t.ValorICMS();
  tot.vICMSDeson = t.ValorDesoneracao();
  tot.vBCST = t.BaseICMSST();
  tot.vST = t.ValorICMSST();
  tot.vProd = t.ValorProdutos();
  tot.vFrete = t.ValorFrete;
  tot.vSeg = t.ValorSeguro;
  tot.vDesc = t.ValorDesconto;
  tot.vII = t.ValorII;
  tot.vIPI = t.ValorIPI();
  tot.vIPIDevol = t.ValorIPIDevolvido();
  tot.vPIS = t.ValorPIS();
  tot.vCOFINS = t.ValorCOFINS();
  tot.vOutro = t.ValorOutras;
  tot.vNF = t.ValorNota();
  tot.vTotTrib = Currency();
  m::TIBSCBSTot &ibscbs = modelo.total.IBSCBSTot;
  ibscbs.vBCIBSCBS = t.BaseIBSCBS().ToDouble();
  ibscbs.gCBS.vCBS = t.ValorCBS().ToDouble();
  ibscbs.gIBS.vIBS = t.ValorIBS().ToDouble();
  ibscbs.gIBS.gIBSUF.vIBSUF = t.ValorIBSUF().ToDouble();
  ibscbs.gIBS.gIBSMun.vIBSMun = t.ValorIBSMun().ToDouble();
}

static void PreencherTransporte(const TNfe &nfe, m::TTransp &transp) {
  const TNfeTransporte &t = nfe.Transporte;
  transp.modFrete = Leniente<m::TModFrete>(m::StrToModFrete, IntToStr(t.ModalidadeFrete));
  if (!t.RazaoSocial.empty()) {
    transp.transporta.CNPJCPF = t.Documento();
    transp.transporta.xNome = t.RazaoSocial;
    transp.transporta.IE = t.IE;
    transp.transporta.xEnder = t.Endereco;
    transp.transporta.xMun = t.Municipio;
    transp.transporta.UF = t.UF;
  }
  if (!t.Placa.empty()) {
    transp.veicTransp.placa = t.Placa;
    transp.veicTransp.UF = t.UFVeiculo;
    transp.veicTransp.RNTC = t.RNTC;
  }
  if (!t.PlacaReboque.empty()) {
    m::TReboqueCollectionItem &reboque = transp.reboque.New();
    reboque.placa = t.PlacaReboque;
    reboque.UF = t.UFReboque;
    reboque.RNTC = t.RNTCReboque;
  }
  // Net weight alone does not open a volume entry: it takes a count or a gross weight. With 0
  // volumes and 12.5 gross, an entry with qVol 0 is written.
  if ((t.Volumes > 0 || t.PesoBruto > 0) && !nfe.TransferenciaCreditoIcms) {
    m::TVolCollectionItem &vol = transp.vol.New();
    vol.qVol = t.Volumes;
    vol.esp = "VOLUMES";
    vol.pesoL = C4d(t.PesoLiquido);
    vol.pesoB = C4d(t.PesoBruto);
  }
}

static void PreencherPagamentosECobranca(const TNfe &nfe, m::TNFe &modelo) {
  for (const TNfePagamento &p : nfe.Pagamentos) {
    m::TpagCollectionItem &pag = modelo.pag.New();
    pag.tPag = Leniente<m::TTPag>(m::StrToTPag, p.Forma);
    pag.vPag = p.Valor;
    if (p.Forma == "03" || p.Forma == "04") // a card: not integrated with this system
      pag.tpIntegra = Leniente<m::TTipoIntegracaoPagamento>(m::StrToTpIntegra, "2");
  }
  if (nfe.Faturas.Count() == 0)
    return;
  modelo.cobr.fat.nFat = nfe.NumeroFatura();
  modelo.cobr.fat.vOrig = nfe.ValorFaturas();
  modelo.cobr.fat.vDesc = Currency();
  modelo.cobr.fat.vLiq = nfe.ValorFaturas();
  for (int i = 0; i < nfe.Faturas.Count(); ++i) {
    m::TDupCollectionItem &dup = modelo.cobr.dup.New();
    // Instalments are numbered by position, 1 giving "001" and 12 giving "012"; the stored Numero
    // of the instalment is not used here.
    dup.nDup = runtime::Format("%.3d", i + 1);
    dup.dVenc = nfe.Faturas[i].Vencimento;
    dup.vDup = nfe.Faturas[i].Valor;
  }
}

static std::string InfCpl(const TNfe &nfe) {
  if (!nfe.Devolucao())
    return nfe.InformacoesComplementares;
  Currency devolvido, base;
  for (const TNfeProdutoItem &item : nfe.Itens) {
    devolvido += item.ValorIPIDevolvido();
    base += item.BaseIPI();
  }
  if (devolvido == Currency())
    return nfe.InformacoesComplementares;
  // The program's decimal separator is '.', whatever the machine's.
  runtime::TFormatSettings ponto;
  ponto.DecimalSeparator = '.';
  return runtime::Format(ponto, "IPI Devol.: %.2f / Base Calculo: %.2f.", devolvido.ToDouble(),
                         base.ToDouble()) +
         nfe.InformacoesComplementares;
}

// The collections grow through New(), so a second run on the same model would repeat items,
// payments and instalments; GerarXML clears the component and adds a new invoice first. The
// discount ratio must stay fixed until the last step, so its guard has to live as long as this
// method runs.
void TNfe::PreencherNFe(m::TNFe &modelo) const {
  // Every item tax and total below reads the discount ratio.
  const TNfeTotalizador::TProdutosFixos produtos(Totalizador);
  PreencherIde(*this, modelo);
  PreencherEmitenteEDestinatario(*this, modelo);
  for (int i = 0; i < Itens.Count(); ++i)
    PreencherItem(*this, Itens[i], i + 1, modelo.det.New());
  PreencherTotais(*this, modelo);
  PreencherTransporte(*this, modelo.transp);
  PreencherPagamentosECobranca(*this, modelo);
  modelo.infAdic.infCpl = InfCpl(*this);
}

// Builds the document in the component and copies back the key and both texts. The order matters:
// the list is cleared so that this invoice is Items(0), which Assinar later takes; the model and
// the certificate's serial number are in place before GerarNFe; the key is read after it, from the
// Id. An exception from the filling leaves Chave, XML and XMLAssinado with their earlier values.
void TNfe::GerarXML(const TNfeCertificado &certificado) {
  GravarLog("Gerando XML para a NF id=" + IntToStr(IdNotaFiscal) +
            ", numero=" + IntToStr(Identificacao.Numero));
  fiscal::services::TNotasFiscais &notas = ComponenteNFe->NotasFiscais();
  notas.Clear();
  fiscal::services::NotaFiscal &nota = notas.Add();
  PreencherNFe(nota.NFe);
  ComponenteNFe->Configuracoes().Certificados().SetNumeroSerie(certificado.NumeroSerie);
  notas.GerarNFe();
  // Only the Id's prefix goes: an alphanumeric CNPJ may spell "NFE" too.
  Identificacao.Chave = fiscal::model::LimparChave(nota.NFe.infNFe.Id);
  XML = nota.XMLOriginal();
  XMLAssinado = nota.XMLAssinado();
  GravarLog("Chave NFe: " + Identificacao.Chave);
  // The log is Windows-1252; the documents are UTF-8.
  GravarLog("XML assinado: " + base::ConverterUtf8ParaAnsi(XMLAssinado));
}

// Signs the text now in XML, which menuEnviarClick has replaced with the user's edit. It relies on
// an earlier GerarXML having left the invoice in the component; with an empty list it returns
// quietly and XMLAssinado keeps its earlier text.
void TNfe::Assinar() {
  fiscal::services::TNotasFiscais &notas = ComponenteNFe->NotasFiscais();
  if (notas.Count() == 0)
    return;
  GravarLog("TNFe.Assinar - XML: " + base::ConverterUtf8ParaAnsi(XML));
  fiscal::services::NotaFiscal &nota = notas.Items(0);
  // The component must read the edited text before signing, or it would sign the document GerarXML
  // produced.
  nota.LerXML(XML);
  nota.Assinar();
  GravarLog("TNFe.Assinar - XML Assinado: " + base::ConverterUtf8ParaAnsi(nota.XMLAssinado()));
  XMLAssinado = nota.XMLAssinado();
}
} // namespace vekt::app
