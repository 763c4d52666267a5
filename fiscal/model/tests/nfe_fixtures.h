#pragma once

// Whole invoices, small and telling, that the writer must turn into documents
// the official schemas accept. Each fills a fresh TNFe; the writer options a
// fixture needs are in its Fixture entry.

#include "fiscal/model/dfe_util.h"
#include "fiscal/model/nfe.h"
#include "fiscal/model/nfe_writer.h"
#include "fiscal/model/tests/nfe_writer_fixture.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/datetime.h"

#include <cmath>
#include <string>
#include <vector>

namespace vekt::fiscal::model::testing {
using runtime::Currency;

/// \p valor rounded to cents, as the program computes money.
inline double Centavos(double valor) {
  return std::round(valor * 100) / 100;
}

/// A São Paulo issuer, its numbering and an emission in May 2026.
inline void PreencherCabecalho(TNFe &nfe, int modelo, TRegimeTributario crt) {
  PreencherEmissorSP(nfe);
  TIde &ide = nfe.ide;
  ide.cNF = 20260510;
  ide.natOp = "VENDA DE MERCADORIA";
  ide.mod = modelo;
  ide.nNF = modelo == 55 ? 1001 : 501;
  ide.dEmi = runtime::EncodeDateTime(2026, 5, 10, 14, 30, 0, 0);
  ide.tpImp = modelo == 55 ? TVektTipoImpressao::tiRetrato : TVektTipoImpressao::tiNFCe;
  ide.tpAmb = TVektTipoAmbiente::taHomologacao;
  ide.indFinal = modelo == 55 ? TIndFinal::ifin0 : TIndFinal::ifin1;
  ide.indIntermed = TIndIntermed::iint0;

  TEmit &emit = nfe.emit;
  emit.xNome = "VEKT COMERCIO DE TESTES LTDA";
  emit.xFant = "VEKT";
  emit.enderEmit.fone = "1133334444";
  emit.CRT = crt;
}

/// A company recipient in Rio de Janeiro.
inline void PreencherDestinatario(TNFe &nfe) {
  TDest &dest = nfe.dest;
  dest.CNPJCPF = "11444777000161";
  dest.xNome = "CLIENTE DE TESTES SA";
  dest.enderDest.xLgr = "AVENIDA BRASIL";
  dest.enderDest.nro = "2000";
  dest.enderDest.xBairro = "PENHA";
  dest.enderDest.cMun = 3304557;
  dest.enderDest.xMun = "RIO DE JANEIRO";
  dest.enderDest.UF = "RJ";
  dest.enderDest.CEP = 21020000;
  dest.indIEDest = TindIEDest::ied9;
  dest.email = "compras@cliente.com.br";
}

/// One item of \p valor: taxed by ICMS 00 at 18% under the normal regime,
/// CSOSN 102 under the simple one, PIS and COFINS by rate.
inline TDetCollectionItem &NovoItem(TNFe &nfe, const std::string &codigo,
                                    const std::string &descricao, int valor) {
  TDetCollectionItem &item = nfe.det.New();
  TProd &prod = item.prod;
  prod.nItem = nfe.det.Count();
  prod.cProd = codigo;
  prod.cEAN = "SEM GTIN";
  prod.xProd = descricao;
  prod.NCM = "94036000";
  prod.CFOP = nfe.ide.idDest == TIdDest::idd2 ? "6102" : "5102";
  prod.uCom = "UN";
  prod.qCom = Currency(1);
  prod.vUnCom = valor;
  prod.vProd = Currency(valor);
  prod.cEANTrib = "SEM GTIN";
  prod.uTrib = "UN";
  prod.qTrib = Currency(1);
  prod.vUnTrib = valor;
  prod.indTot = TIndTot::itot1;

  TImposto &imposto = item.imposto;
  imposto.vTotTrib = Currency(Centavos(valor * 0.3));
  TICMS &icms = imposto.ICMS;
  icms.orig = TOrigemMercadoria::orig0;
  if (nfe.emit.CRT == TRegimeTributario::crt1) {
    icms.CSOSN = TCSOSNIcms::csosn102;
  } else {
    icms.CST = TCSTIcms::cst00;
    icms.modBC = TModBC::mbc3;
    icms.vBC = Currency(valor);
    icms.pICMS = Currency(18);
    icms.vICMS = Currency(Centavos(valor * 0.18));
  }
  imposto.PIS.CST = TCSTPIS::pis01;
  imposto.PIS.vBC = Currency(valor);
  imposto.PIS.pPIS = Currency(1.65);
  imposto.PIS.vPIS = Currency(Centavos(valor * 0.0165));
  imposto.COFINS.CST = TCSTCofins::cof01;
  imposto.COFINS.vBC = Currency(valor);
  imposto.COFINS.pCOFINS = Currency(7.6);
  imposto.COFINS.vCOFINS = Currency(Centavos(valor * 0.076));
  return item;
}

/// The totals of the items, one cash payment of the whole and the transport.
inline void Fechar(TNFe &nfe, TModFrete modFrete) {
  TICMSTot &tot = nfe.total.ICMSTot;
  for (int i = 0; i < nfe.det.Count(); ++i) {
    const TDetCollectionItem &item = nfe.det.Items(i);
    tot.vBC += item.imposto.ICMS.vBC;
    tot.vICMS += item.imposto.ICMS.vICMS;
    tot.vProd += item.prod.vProd;
    tot.vPIS += item.imposto.PIS.vPIS;
    tot.vCOFINS += item.imposto.COFINS.vCOFINS;
    tot.vTotTrib += item.imposto.vTotTrib;
  }
  tot.vNF = tot.vProd;
  nfe.transp.modFrete = modFrete;
  TpagCollectionItem &pag = nfe.pag.New();
  pag.indPag = TIndicadorPagamento::ipag0;
  pag.tPag = TTPag::pag01;
  pag.vPag = tot.vNF;
}

/// NF-e of the normal regime (CRT 3) with carrier, volumes, billing and the
/// technical responsible.
inline void NFeRegimeNormal(TNFe &nfe) {
  PreencherCabecalho(nfe, 55, TRegimeTributario::crt3);
  PreencherDestinatario(nfe);
  NovoItem(nfe, "MESA01", "MESA DE JANTAR", 1500);
  NovoItem(nfe, "CAD01", "CADEIRA", 250).infAdProd = "COR NATURAL";
  Fechar(nfe, TModFrete::frete0);
  TTransp &transp = nfe.transp;
  transp.transporta.CNPJCPF = "11222333000181";
  transp.transporta.xNome = "TRANSPORTES RAPIDOS LTDA";
  transp.transporta.IE = "ISENTO";
  transp.transporta.xEnder = "RODOVIA DOS TESTES KM 10";
  transp.transporta.xMun = "GUARULHOS";
  transp.transporta.UF = "SP";
  transp.veicTransp.placa = "ABC1D23";
  transp.veicTransp.UF = "SP";
  TVolCollectionItem &vol = transp.vol.New();
  vol.qVol = 2;
  vol.esp = "CAIXA";
  vol.pesoL = Currency(40);
  vol.pesoB = Currency(42.5);
  vol.lacres.New().nLacre = "LACRE001";
  nfe.cobr.fat.nFat = "1001";
  nfe.cobr.fat.vOrig = Currency(1750);
  nfe.cobr.fat.vLiq = Currency(1750);
  for (int i = 1; i <= 2; ++i) {
    TDupCollectionItem &dup = nfe.cobr.dup.New();
    dup.nDup = "00" + std::to_string(i);
    dup.dVenc = runtime::EncodeDate(2026, 5 + i, 10);
    dup.vDup = Currency(875);
  }
  nfe.pag.Items(0).tPag = TTPag::pag15; // boleto
  nfe.infAdic.infCpl = "PEDIDO 4711";
  TobsContCollectionItem &obs = nfe.infAdic.obsCont.New();
  obs.xCampo = "Vendedor";
  obs.xTexto = "MARIA";
  nfe.compra.xPed = "4711";
  nfe.infRespTec.CNPJ = "11222333000181";
  nfe.infRespTec.xContato = "SUPORTE VEKT";
  nfe.infRespTec.email = "suporte@vekt.com.br";
  nfe.infRespTec.fone = "1133334444";
}

/// The same NF-e, authorised: written as nfeProc.
inline void NFeAutorizada(TNFe &nfe) {
  NFeRegimeNormal(nfe);
  TProcNFe &proc = nfe.procNFe;
  proc.tpAmb = TVektTipoAmbiente::taHomologacao;
  proc.verAplic = "SP_NFE_PL009_V4";
  proc.chNFe = "35260511222333000181550010000010011202605103"; // replaced by the written key
  proc.dhRecbto = runtime::EncodeDateTime(2026, 5, 10, 14, 31, 2, 0);
  proc.nProt = "135260000000001";
  proc.digVal = "l6Q2nV0TGPXfh7FQB0vxDjT6Jgo=";
  proc.cStat = 100;
  proc.xMotivo = "Autorizado o uso da NF-e";
}

/// NFC-e of the simple regime (CRT 1) to an unnamed consumer, paid by card.
inline void NFCeSimplesNacional(TNFe &nfe) {
  PreencherCabecalho(nfe, 65, TRegimeTributario::crt1);
  NovoItem(nfe, "789", "REFRIGERANTE LATA", 6);
  Fechar(nfe, TModFrete::frete9);
  TpagCollectionItem &pag = nfe.pag.Items(0);
  pag.tPag = TTPag::pag03;
  pag.vPag = Currency(10);
  pag.tpIntegra = TTipoIntegracaoPagamento::tip2;
  pag.tBand = TTBand::band01;
  pag.cAut = "123456";
  nfe.pag.vTroco = Currency(4);
}

/// NF-e with the tax-reform groups: a government purchase, IBS and CBS by
/// item and their totals.
inline void NFeReformaTributaria(TNFe &nfe) {
  NFeRegimeNormal(nfe);
  nfe.ide.cMunFGIBS = 3550308;
  nfe.ide.gCompraGov = {TtpEnteGov::eg3, 10, TtpOperGov::og1};
  nfe.dest.CNPJCPF = "46395000000139"; // a municipality
  TIBSCBSTot &tot = nfe.total.IBSCBSTot;
  for (int i = 0; i < nfe.det.Count(); ++i) {
    TDetCollectionItem &item = nfe.det.Items(i);
    const double base = item.prod.vProd.ToDouble();
    TIBSCBS &ibscbs = item.imposto.IBSCBS;
    ibscbs.CST = TCSTIBSCBS::cib000;
    ibscbs.cClassTrib = "000001";
    TgIBSCBS &g = ibscbs.gIBSCBS;
    g.vBC = base;
    g.gIBSUF.pIBSUF = 0.1;
    g.gIBSUF.gRed = {10, 0.09};
    g.gIBSUF.vIBSUF = Centavos(base * 0.0009);
    g.gIBSMun.gRed = {10, 0};
    g.vIBS = g.gIBSUF.vIBSUF;
    g.gCBS.pCBS = 0.9;
    g.gCBS.gRed = {10, 0.81};
    g.gCBS.vCBS = Centavos(base * 0.0081);
    g.gTribCompraGov = {0.1, Centavos(base * 0.001), 0, 0, 0.9, Centavos(base * 0.009)};
    tot.vBCIBSCBS += base;
    tot.gIBS.gIBSUF.vIBSUF += g.gIBSUF.vIBSUF;
    tot.gIBS.vIBS += g.vIBS;
    tot.gCBS.vCBS += g.gCBS.vCBS;
  }
  // An earlier invoice of the same issuer.
  nfe.det.Items(1).DFeReferenciado = {MontarChaveAcesso(35, "11222333000181", 1,
                                                        runtime::EncodeDate(2026, 4, 10), 998, 1,
                                                        20260410, 55),
                                      1};
  nfe.total.vNFTot = nfe.total.ICMSTot.vNF.ToDouble();
}

/// NF-e of imports and specific products: an imported item with its DI, a
/// fuel and a new vehicle.
inline void NFeImportacaoCombustivelVeiculo(TNFe &nfe) {
  PreencherCabecalho(nfe, 55, TRegimeTributario::crt3);
  PreencherDestinatario(nfe);
  nfe.ide.idDest = TIdDest::idd2;

  TDetCollectionItem &importado = NovoItem(nfe, "IMP01", "MOTOR ELETRICO IMPORTADO", 3000);
  importado.prod.NCM = "85015210";
  TDICollectionItem &di = importado.prod.DI.New();
  di.nDI = "2612345678";
  di.dDI = runtime::EncodeDate(2026, 4, 20);
  di.xLocDesemb = "SANTOS";
  di.UFDesemb = "SP";
  di.dDesemb = runtime::EncodeDate(2026, 4, 22);
  di.tpViaTransp = TTpViaTransp::via1;
  di.vAFRMM = Currency(120);
  di.tpIntermedio = TTpIntermedio::intm1;
  di.cExportador = "EXP001";
  TAdiCollectionItem &adi = di.adi.New();
  adi.nAdicao = 1;
  adi.nSeqAdic = 1;
  adi.cFabricante = "FAB01";
  importado.imposto.ICMS.orig = TOrigemMercadoria::orig1;
  importado.imposto.II.vBC = Currency(2500);
  importado.imposto.II.vDespAdu = Currency(100);
  importado.imposto.II.vII = Currency(350);

  TDetCollectionItem &combustivel = NovoItem(nfe, "GAS01", "GASOLINA COMUM", 600);
  combustivel.prod.NCM = "27101259";
  combustivel.prod.uCom = "L";
  combustivel.prod.uTrib = "L";
  combustivel.prod.qCom = Currency(100);
  combustivel.prod.qTrib = Currency(100);
  combustivel.prod.vUnCom = 6;
  combustivel.prod.vUnTrib = 6;
  combustivel.prod.comb.cProdANP = 320102001;
  combustivel.prod.comb.descANP = "GASOLINA C COMUM";
  combustivel.prod.comb.UFCons = "RJ";

  TDetCollectionItem &veiculo = NovoItem(nfe, "VEI01", "AUTOMOVEL 1.0 FLEX", 80000);
  veiculo.prod.NCM = "87032100";
  TveicProd &v = veiculo.prod.veicProd;
  v.tpOp = TTpOp::top1;
  v.chassi = "9BWZZZ377VT004251";
  v.cCor = "01";
  v.xCor = "BRANCO";
  v.pot = "75";
  v.cilin = "0999";
  v.pesoL = "950";
  v.pesoB = "1000";
  v.nSerie = "000004251";
  v.tpComb = "16";
  v.nMotor = "MOT12345";
  v.CMT = "0001.4000";
  v.dist = "2470";
  v.anoMod = 2026;
  v.anoFab = 2026;
  v.tpPint = "S";
  v.tpVeic = 6;
  v.espVeic = 1;
  v.VIN = "N";
  v.condVeic = TCondVeic::cvei1;
  v.cMod = "123456";
  v.cCorDENATRAN = "16";
  v.lota = 5;
  v.tpRest = 0;

  Fechar(nfe, TModFrete::frete1);
  nfe.total.ICMSTot.vII = Currency(350);
}

/// An NF-e whose texts keep their accents: accent removal is switched off.
inline void NFeComAcentos(TNFe &nfe) {
  PreencherCabecalho(nfe, 55, TRegimeTributario::crt3);
  PreencherDestinatario(nfe);
  nfe.ide.natOp = "VENDA DE PRODUÇÃO DO ESTABELECIMENTO";
  nfe.emit.enderEmit.xLgr = "AVENIDA SÃO JOÃO";
  nfe.dest.xNome = "CONFEITARIA PÃO & AÇÚCAR LTDA";
  nfe.dest.enderDest.xBairro = "JARDIM BOTÂNICO";
  NovoItem(nfe, "PAO01", "PÃO DE QUEIJO CONGELADO <1 KG>", 30);
  Fechar(nfe, TModFrete::frete9);
  nfe.infAdic.infCpl = "Observação: entregar às 8h; não dobrar.";
}
/// The text of \p nfe as the program writes it for signing: with the
/// Signature template and the technical responsible's CSRT. What depends on
/// the access key (a protocol's key, the NFC-e QR code) is filled once the key
/// is known, and the invoice written again. The writer's alerts go to
/// \p alertas.
inline std::string EscreverParaAssinar(TNFe &nfe, std::vector<std::string> &alertas,
                                       bool retirarAcentos = true,
                                       const std::string &pastaMunicipios = "") {
  TNFeXmlWriter writer(nfe);
  writer.Opcoes().ModoAssinatura = TGeracaoAssinatura::gaSempre;
  writer.Opcoes().RetirarAcentos = retirarAcentos;
  writer.Opcoes().NormatizarMunicipios = !pastaMunicipios.empty();
  writer.Opcoes().PathArquivoMunicipios = pastaMunicipios;
  writer.idCSRT = 1;
  writer.CSRT = "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO";
  writer.GerarXml();
  const bool processada = !nfe.procNFe.nProt.empty();
  if (processada)
    nfe.procNFe.chNFe = writer.ChaveNFe;
  if (nfe.ide.mod == 65) {
    nfe.infNFeSupl.qrCode =
        "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsulta/qrcode?p=" +
        writer.ChaveNFe + "|2|2|1|0F3D6A3D93C3E7E3B2BC8F0C0A8A2D38C7A1B2E4";
    nfe.infNFeSupl.urlChave = "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta";
  }
  if (processada || nfe.ide.mod == 65)
    writer.GerarXml();
  alertas = Alertas(writer);
  return writer.Document().GetXml();
}
} // namespace vekt::fiscal::model::testing
