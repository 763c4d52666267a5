// The items of TNFeXmlReader: product, its specific groups and every tax.

#include "fiscal/messages/nfe_reader.h"

#include "base/date_text.h"
#include "fiscal/model/enums.h"

namespace vekt::fiscal::messages {
using namespace model;

namespace {
/// "YYYY-MM" as the first day of that month; "" is the zero date.
runtime::TDateTime Competencia(const XmlElement &g) {
  // A missing competApur gives the zero date. The test has to come before the day is appended,
  // since an empty text would otherwise reach the parser as "-01".
  const std::string texto = g.Str("competApur");
  if (texto.empty())
    return runtime::TDateTime();
  // The day is appended to fill the parser's mask: "2026-03" is read as "2026-03-01".
  return base::TextoParaDataHora(texto + "-01", "YYYY-MM-DD");
}

// PIS and COFINS share their layout; only the names of the rate and value differ.
template <class Grupo, class Conversor>
void LerContribuicao(XmlElement grupo, const std::string &nome, Grupo &c, Conversor converter,
                     runtime::Currency &valorAliquota, runtime::Currency &valor) {
  // The element names are built from nome: "PIS" gives pPIS and vPIS, "COFINS" gives pCOFINS and
  // vCOFINS. The group names below follow the same pattern, as in PISAliq and COFINSAliq.
  const std::string pAliq = "p" + nome, vValor = "v" + nome;
  // The four groups are tested independently, without an else. A contribution normally has one of
  // them; if several are present, the later one overwrites the fields they share. Fields that
  // belong to none of the groups found keep the value they had.
  if (const XmlElement g = grupo[nome + "Aliq"]) {
    c.CST = Codigo(converter, g.Str("CST"));
    c.vBC = g.Cur("vBC");
    valorAliquota = g.Cur(pAliq);
    valor = g.Cur(vValor);
  }
  // The tax by quantity has a value per unit instead of a percentage, so vBC and valorAliquota are
  // left untouched here.
  if (const XmlElement g = grupo[nome + "Qtde"]) {
    c.CST = Codigo(converter, g.Str("CST"));
    c.qBCProd = g.Cur("qBCProd");
    c.vAliqProd = g.Cur("vAliqProd");
    valor = g.Cur(vValor);
  }
  if (const XmlElement g = grupo[nome + "NT"])
    c.CST = Codigo(converter, g.Str("CST"));
  // This group may state the tax by percentage or by quantity, so both sets of fields are read
  // without first finding out which one was used.
  if (const XmlElement g = grupo[nome + "Outr"]) {
    c.CST = Codigo(converter, g.Str("CST"));
    c.vBC = g.Cur("vBC");
    valorAliquota = g.Cur(pAliq);
    c.qBCProd = g.Cur("qBCProd");
    c.vAliqProd = g.Cur("vAliqProd");
    valor = g.Cur(vValor);
  }
}

/// PISST and COFINSST, named the same way.
template <class Grupo, class Conversor, class Indicador>
void LerContribuicaoST(XmlElement st, const std::string &nome, Grupo &c,
                       runtime::Currency &valorAliquota, runtime::Currency &valor,
                       Conversor converter, Indicador &indSoma) {
  // Unlike PIS and COFINS, the ST variants have no CST and no inner groups: the fields lie
  // directly under the element, and the same names serve both ways of calculating.
  c.vBC = st.Cur("vBC");
  valorAliquota = st.Cur("p" + nome);
  c.qBCProd = st.Cur("qBCProd");
  c.vAliqProd = st.Cur("vAliqProd");
  valor = st.Cur("v" + nome);
  // Only the indicator's name ends in ST: for nome "PIS" the rate and value are pPIS and vPIS, but
  // the indicator is indSomaPISST.
  indSoma = Codigo(converter, st.Str("indSoma" + nome + "ST"));
}

/// gIBSUF, gIBSMun and gCBS: a rate, the deferral, returned-tax and rate
/// reduction sub-groups, and a value.
void LerAliquotaIBSCBS(XmlElement x, const std::string &sufixo, double &p, TgDif &d, TgDevTrib &dt,
                       TgRed &r, double &v) {
  // Callers pass the result of a lookup without testing it. An absent group returns here and
  // leaves the fields of the model as they were.
  if (!x)
    return;
  // The suffix completes the names of the rate and the value: "IBSMun" reads pIBSMun here and
  // vIBSMun at the end. The names inside the sub-groups are the same for the three taxes and take
  // no suffix.
  p = x.Dbl("p" + sufixo);
  if (const XmlElement dif = x["gDif"]) {
    d.pDif = dif.Dbl("pDif");
    d.vDif = dif.Dbl("vDif");
  }
  if (const XmlElement dev = x["gDevTrib"])
    dt.vDevTrib = dev.Dbl("vDevTrib");
  if (const XmlElement red = x["gRed"]) {
    r.pRedAliq = red.Dbl("pRedAliq");
    r.pAliqEfet = red.Dbl("pAliqEfet");
  }
  v = x.Dbl("v" + sufixo);
}

/// gMonoReten and gMonoRet: the same values, their names ending in \p sufixo.
void LerMonoRetido(XmlElement y, const std::string &sufixo, double &qBCMono, double &adRemIBS,
                   double &vIBSMono, double &adRemCBS, double &vCBSMono) {
  if (!y)
    return;
  // With sufixo "Reten" this reads qBCMonoReten, with "Ret" qBCMonoRet. The five outputs are all
  // double references, so two arguments swapped in a call would compile and silently mix up IBS
  // and CBS.
  qBCMono = y.Dbl("qBCMono" + sufixo);
  adRemIBS = y.Dbl("adRemIBS" + sufixo);
  vIBSMono = y.Dbl("vIBSMono" + sufixo);
  adRemCBS = y.Dbl("adRemCBS" + sufixo);
  vCBSMono = y.Dbl("vCBSMono" + sufixo);
}

/// gIBSCredPres and gCBSCredPres.
void LerCredPres(XmlElement y, TgIBSCBSCredPres &cp) {
  if (!y)
    return;
  cp.pCredPres = y.Dbl("pCredPres");
  cp.vCredPres = y.Dbl("vCredPres");
  cp.vCredPresCondSus = y.Dbl("vCredPresCondSus");
}
} // namespace

// Appends one item to the invoice and fills it in place through the reference. When a conversion
// raises halfway, the partly filled item therefore stays in the list. The groups of det are
// optional, and one that is absent leaves its part of the item at the initial values.
void TNFeXmlReader::LerDet(XmlElement g) {
  TDetCollectionItem &item = NFe->det.New();
  // The number is the item's position in the list, not a number taken from the document. New has
  // already added the item, so Count gives 1 for the first det and 3 for the third.
  item.prod.nItem = NFe->det.Count();
  item.infAdProd = g.Str("infAdProd");
  if (const XmlElement prod = g["prod"])
    LerProd(prod, item.prod);
  if (const XmlElement imposto = g["imposto"])
    LerImposto(imposto, item.imposto);
  if (const XmlElement devol = g["impostoDevol"]) {
    item.pDevol = devol.Cur("pDevol");
    // vIPIDevol lies one level deeper than pDevol, inside an IPI element that has nothing to do
    // with the IPI group of imposto.
    if (const XmlElement ipi = devol["IPI"])
      item.vIPIDevol = ipi.Cur("vIPIDevol");
  }
  if (const XmlElement obs = g["obsItem"]) {
    // obsCont and obsFisco have the same shape: xCampo is an attribute and xTexto a child element.
    // The lambda does the test for an absent element, so both lookups can be passed to it
    // directly.
    auto observacao = [](const XmlElement &o, TobsItem &campos) {
      if (!o)
        return;
      if (o.TemAtributo("xCampo"))
        campos.xCampo = o.Atributo("xCampo");
      campos.xTexto = o.Str("xTexto");
    };
    observacao(obs["obsCont"], item.obsCont);
    observacao(obs["obsFisco"], item.obsFisco);
  }
  item.vItem = g.Cur("vItem");
  if (const XmlElement ref = g["DFeReferenciado"]) {
    item.DFeReferenciado.chaveAcesso = ref.Str("chaveAcesso");
    item.DFeReferenciado.nItem = ref.Int("nItem");
  }
}

// Fills the product from the children of prod. p should be a newly added item, as LerDet passes
// it: gCred and NVE are appended to without being emptied, unlike the lists handed to the helper
// methods at the end.
void TNFeXmlReader::LerProd(XmlElement g, TProd &p) {
  p.cProd = g.Str("cProd");
  p.cEAN = g.Str("cEAN");
  p.cBarra = g.Str("cBarra");
  p.xProd = g.Str("xProd");
  p.NCM = g.Str("NCM");
  p.CEST = g.Str("CEST");
  // The layout version decides, not the presence of the elements: in a 3.10 document this block is
  // skipped even if they are there. infNFe.versao must therefore be set before the items are read.
  if (VersaoAoMenos(4)) {
    p.indEscala = Codigo(StrToIndEscala, g.Str("indEscala"));
    p.CNPJFab = g.Str("CNPJFab");
    p.cBenef = g.Str("cBenef");
    for (const XmlElement &cred : g.Todos("gCred")) {
      // The children of gCred are looked up with Busca::PorNomeLocal, whatever search mode the
      // product element itself carries.
      const XmlElement c = cred.Com(Busca::PorNomeLocal);
      TCredPresumidoCollectionItem &item = p.gCred.New();
      item.cCredPresumido = c.Str("cCredPresumido");
      item.pCredPresumido = c.Dbl("pCredPresumido");
      item.vCredPresumido = c.Dbl("vCredPresumido");
    }
  }
  p.tpCredPresIBSZFM = StrToTpCredPresIBSZFM(g.Str("tpCredPresIBSZFM"));
  p.EXTIPI = g.Str("EXTIPI");
  p.SetCFOP(g.Str("CFOP"));
  p.uCom = g.Str("uCom");
  p.qCom = g.Cur("qCom");
  // Unit prices, here and in vUnTrib, are read as double, while quantities and totals are
  // Currency. The layout lets a unit price have up to ten decimal places, so the two types should
  // not be exchanged without checking the precision.
  p.vUnCom = g.Dbl("vUnCom");
  p.vProd = g.Cur("vProd");
  p.cEANTrib = g.Str("cEANTrib");
  p.cBarraTrib = g.Str("cBarraTrib");
  p.uTrib = g.Str("uTrib");
  p.qTrib = g.Cur("qTrib");
  p.vUnTrib = g.Dbl("vUnTrib");
  p.vFrete = g.Cur("vFrete");
  p.vSeg = g.Cur("vSeg");
  p.vDesc = g.Cur("vDesc");
  p.vOutro = g.Cur("vOutro");
  p.indTot = Codigo(StrToIndTot, g.Str("indTot"));
  p.xPed = g.Str("xPed");
  p.nItemPed = g.Str("nItemPed");
  p.nRECOPI = g.Str("nRECOPI");
  p.nFCI = g.Str("nFCI");
  p.indBemMovelUsado = Codigo(StrToIndicadorOpcional, g.Str("indBemMovelUsado"));
  // NVE repeats directly under prod and has no children, so the value is the text of the element
  // itself.
  for (const XmlElement &nve : g.Todos("NVE"))
    p.NVE.New().NVE = nve.Texto();

  // The list readers receive prod itself, because they loop over its repeated children and must
  // empty their list even when there are none. veicProd and comb occur once, so they are looked up
  // and tested here and their readers get the group.
  LerDI(g, p.DI);
  LerDetExport(g, p.detExport);
  LerRastro(g, p.rastro);
  if (const XmlElement v = g["veicProd"])
    LerVeicProd(v, p.veicProd);
  LerMed(g, p.med);
  LerArma(g, p.arma);
  if (const XmlElement comb = g["comb"])
    LerComb(comb, p.comb);
}

void TNFeXmlReader::LerDI(XmlElement g, TDICollection &lista) {
  lista.Clear();
  for (const XmlElement &di : g.Todos("DI")) {
    TDICollectionItem &d = lista.New();
    d.nDI = di.Str("nDI");
    d.dDI = di.Dat("dDI");
    d.xLocDesemb = di.Str("xLocDesemb");
    d.UFDesemb = di.Str("UFDesemb");
    d.dDesemb = di.Dat("dDesemb");
    d.tpViaTransp = Codigo(StrToTpViaTransp, di.Str("tpViaTransp"));
    d.vAFRMM = di.Cur("vAFRMM");
    d.tpIntermedio = Codigo(StrToTpIntermedio, di.Str("tpIntermedio"));
    // The helper gets the raw node instead of a tag name, because it finds the element to read by
    // itself.
    d.CNPJCPF = ReadCNPJCPF(di.Node());
    d.UFTerceiro = di.Str("UFTerceiro");
    d.cExportador = di.Str("cExportador");
    // The adi list belongs to the DI just added, and the loop searches only under that DI, so
    // additions of different declarations are not mixed.
    d.adi.Clear();
    for (const XmlElement &adi : di.Todos("adi")) {
      TAdiCollectionItem &a = d.adi.New();
      a.nAdicao = adi.Int("nAdicao");
      a.nSeqAdic = adi.Int("nSeqAdic");
      a.cFabricante = adi.Str("cFabricante");
      a.vDescDI = adi.Cur("vDescDI");
      a.nDraw = adi.Str("nDraw");
    }
  }
}

void TNFeXmlReader::LerDetExport(XmlElement g, TdetExportCollection &lista) {
  lista.Clear();
  for (const XmlElement &exp : g.Todos("detExport")) {
    TdetExportCollectionItem &e = lista.New();
    e.nDraw = exp.Str("nDraw");
    // Only nDraw lies directly under detExport. Without an exportInd group the other three fields
    // keep their initial values.
    if (const XmlElement ind = exp["exportInd"]) {
      e.nRE = ind.Str("nRE");
      e.chNFe = ind.Str("chNFe");
      e.qExport = ind.Cur("qExport");
    }
  }
}

void TNFeXmlReader::LerRastro(XmlElement g, TRastroCollection &lista) {
  lista.Clear();
  for (const XmlElement &rastro : g.Todos("rastro")) {
    TRastroCollectionItem &r = lista.New();
    r.nLote = rastro.Str("nLote");
    r.qLote = rastro.Cur("qLote");
    r.dFab = rastro.Dat("dFab");
    r.dVal = rastro.Dat("dVal");
    r.cAgreg = rastro.Str("cAgreg");
  }
}

void TNFeXmlReader::LerVeicProd(XmlElement v, TveicProd &vp) {
  // Most fields stay text, which keeps leading zeros and the form the issuer wrote. Those read
  // with Int do not: a tpVeic of "06" becomes 6, so whoever writes it back has to restore the
  // padding.
  vp.tpOp = Codigo(StrToTpOp, v.Str("tpOp"));
  vp.chassi = v.Str("chassi");
  vp.cCor = v.Str("cCor");
  vp.xCor = v.Str("xCor");
  vp.pot = v.Str("pot");
  vp.cilin = v.Str("cilin");
  vp.pesoL = v.Str("pesoL");
  vp.pesoB = v.Str("pesoB");
  vp.nSerie = v.Str("nSerie");
  vp.tpComb = v.Str("tpComb");
  vp.nMotor = v.Str("nMotor");
  vp.CMT = v.Str("CMT");
  vp.dist = v.Str("dist");
  vp.anoMod = v.Int("anoMod");
  vp.anoFab = v.Int("anoFab");
  vp.tpPint = v.Str("tpPint");
  vp.tpVeic = v.Int("tpVeic");
  vp.espVeic = v.Int("espVeic");
  vp.VIN = v.Str("VIN");
  vp.condVeic = Codigo(StrToCondVeic, v.Str("condVeic"));
  vp.cMod = v.Str("cMod");
  vp.cCorDENATRAN = v.Str("cCorDENATRAN");
  vp.lota = v.Int("lota");
  vp.tpRest = v.Int("tpRest");
}

void TNFeXmlReader::LerMed(XmlElement g, TMedCollection &lista) {
  lista.Clear();
  for (const XmlElement &med : g.Todos("med")) {
    TMedCollectionItem &m = lista.New();
    // No version is tested here: lot, quantity and dates are taken from med when they are there.
    // Lots given in rastro elements go to their own list through LerRastro, and the two are not
    // merged.
    m.cProdANVISA = med.Str("cProdANVISA");
    m.xMotivoIsencao = med.Str("xMotivoIsencao");
    m.nLote = med.Str("nLote");
    m.qLote = med.Cur("qLote");
    m.dFab = med.Dat("dFab");
    m.dVal = med.Dat("dVal");
    m.vPMC = med.Cur("vPMC");
  }
}

void TNFeXmlReader::LerArma(XmlElement g, TArmaCollection &lista) {
  lista.Clear();
  for (const XmlElement &arma : g.Todos("arma")) {
    TArmaCollectionItem &a = lista.New();
    a.tpArma = Codigo(StrToTpArma, arma.Str("tpArma"));
    a.nSerie = arma.Str("nSerie");
    a.nCano = arma.Str("nCano");
    a.descr = arma.Str("descr");
  }
}

void TNFeXmlReader::LerComb(XmlElement g, TComb &c) {
  c.cProdANP = g.Int("cProdANP");
  // Written pMixGN by the writer and by the current layout, qMixGN by older programs.
  c.pMixGN = g["pMixGN"] ? g.Cur("pMixGN") : g.Cur("qMixGN");
  c.descANP = g.Str("descANP");
  c.pGLP = g.Cur("pGLP");
  c.pGNn = g.Cur("pGNn");
  c.pGNi = g.Cur("pGNi");
  c.vPart = g.Cur("vPart");
  c.CODIF = g.Str("CODIF");
  c.qTemp = g.Cur("qTemp");
  c.UFCons = g.Str("UFCons");
  // This tag differs from the UFCons read above only in the case of one letter, and it fills
  // another field, ICMSCons.UFCons. When an ICMSCons group follows, its own UFCons replaces this
  // value.
  if (const XmlElement uf = g["UFcons"])
    c.ICMSCons.UFCons = uf.Texto();
  if (const XmlElement cide = g["CIDE"]) {
    c.CIDE.qBCProd = cide.Cur("qBCProd");
    c.CIDE.vAliqProd = cide.Cur("vAliqProd");
    c.CIDE.vCIDE = cide.Cur("vCIDE");
  }
  if (const XmlElement enc = g["encerrante"]) {
    c.encerrante.nBico = enc.Int("nBico");
    c.encerrante.nBomba = enc.Int("nBomba");
    c.encerrante.nTanque = enc.Int("nTanque");
    c.encerrante.vEncIni = enc.Cur("vEncIni");
    c.encerrante.vEncFin = enc.Cur("vEncFin");
  }
  c.pBio = g.Cur("pBio");
  // comb is a single member of the product, so its nested list is emptied here, just as the list
  // readers called by LerProd empty theirs. A second read into the same item then does not double
  // the origins.
  c.origComb.Clear();
  for (const XmlElement &orig : g.Todos("origComb")) {
    TorigCombCollectionItem &o = c.origComb.New();
    o.indImport = Codigo(StrToIndImport, orig.Str("indImport"));
    o.cUFOrig = orig.Int("cUFOrig");
    o.pOrig = orig.Cur("pOrig");
  }
  // These three groups belong to the fuel data and are stored in TComb. They are separate from the
  // ICMS tax group, which LerImposto reads into TImposto.
  if (const XmlElement icms = g["ICMSComb"]) {
    c.ICMSComb.vBCICMS = icms.Cur("vBCICMS");
    c.ICMSComb.vICMS = icms.Cur("vICMS");
    c.ICMSComb.vBCICMSST = icms.Cur("vBCICMSST");
    c.ICMSComb.vICMSST = icms.Cur("vICMSST");
  }
  if (const XmlElement icms = g["ICMSInter"]) {
    c.ICMSInter.vBCICMSSTDest = icms.Cur("vBCICMSSTDest");
    c.ICMSInter.vICMSSTDest = icms.Cur("vICMSSTDest");
  }
  if (const XmlElement icms = g["ICMSCons"]) {
    c.ICMSCons.vBCICMSSTCons = icms.Cur("vBCICMSSTCons");
    c.ICMSCons.vICMSSTCons = icms.Cur("vICMSSTCons");
    c.ICMSCons.UFCons = icms.Str("UFCons");
  }
}

// Hands each tax group found to its reader. The groups do not depend on one another, so their
// order here is free, and a group that is absent leaves its part of i unchanged.
void TNFeXmlReader::LerImposto(XmlElement g, TImposto &i) {
  i.vTotTrib = g.Cur("vTotTrib");
  if (const XmlElement icms = g["ICMS"])
    LerICMS(icms, i.ICMS);
  if (const XmlElement u = g["ICMSUFDest"])
    LerICMSUFDest(u, i.ICMSUFDest);
  if (const XmlElement ipi = g["IPI"])
    LerIPI(ipi, i.IPI);
  if (const XmlElement ii = g["II"]) {
    i.II.vBC = ii.Cur("vBC");
    i.II.vDespAdu = ii.Cur("vDespAdu");
    i.II.vII = ii.Cur("vII");
    i.II.vIOF = ii.Cur("vIOF");
  }
  // The group is passed whole and its rate and value once more as references, because those two
  // members are named differently in PIS and COFINS. Here valorAliquota refers to i.PIS.pPIS, so
  // the template writes straight into the model.
  if (const XmlElement pis = g["PIS"])
    LerContribuicao(pis, "PIS", i.PIS, StrToPISCST, i.PIS.pPIS, i.PIS.vPIS);
  if (const XmlElement st = g["PISST"])
    LerContribuicaoST(st, "PIS", i.PISST, i.PISST.pPIS, i.PISST.vPIS, StrToIndSomaPISST,
                      i.PISST.indSomaPISST);
  if (const XmlElement cofins = g["COFINS"])
    LerContribuicao(cofins, "COFINS", i.COFINS, StrToCOFINSCST, i.COFINS.pCOFINS, i.COFINS.vCOFINS);
  if (const XmlElement st = g["COFINSST"])
    LerContribuicaoST(st, "COFINS", i.COFINSST, i.COFINSST.pCOFINS, i.COFINSST.vCOFINS,
                      StrToIndSomaCOFINSST, i.COFINSST.indSomaCOFINSST);
  if (const XmlElement iss = g["ISSQN"])
    LerISSQN(iss, i.ISSQN);
  if (const XmlElement is = g["IS"])
    LerIS(is, i.IS);
  if (const XmlElement ibscbs = g["IBSCBS"])
    LerIBSCBS(ibscbs, i.IBSCBS);
}

void TNFeXmlReader::LerICMSUFDest(XmlElement u, TICMSUFDest &d) {
  d.vBCUFDest = u.Cur("vBCUFDest");
  d.vBCFCPUFDest = u.Cur("vBCFCPUFDest");
  d.pFCPUFDest = u.Cur("pFCPUFDest");
  d.pICMSUFDest = u.Cur("pICMSUFDest");
  d.pICMSInter = u.Cur("pICMSInter");
  d.pICMSInterPart = u.Cur("pICMSInterPart");
  d.vFCPUFDest = u.Cur("vFCPUFDest");
  d.vICMSUFDest = u.Cur("vICMSUFDest");
  d.vICMSUFRemet = u.Cur("vICMSUFRemet");
}

void TNFeXmlReader::LerISSQN(XmlElement iss, TISSQN &s) {
  s.vBC = iss.Cur("vBC");
  s.vAliq = iss.Cur("vAliq");
  s.vISSQN = iss.Cur("vISSQN");
  s.cMunFG = iss.Int("cMunFG");
  // Kept as text because a service code such as "14.01" contains a point and may begin with a
  // zero.
  s.cListServ = iss.Str("cListServ");
  s.cSitTrib = Codigo(StrToCSitTrib, iss.Str("cSitTrib"));
  s.vDeducao = iss.Cur("vDeducao");
  s.vOutro = iss.Cur("vOutro");
  s.vDescIncond = iss.Cur("vDescIncond");
  s.vDescCond = iss.Cur("vDescCond");
  s.vISSRet = iss.Cur("vISSRet");
  s.indISS = Codigo(StrToIndISS, iss.Str("indISS"));
  s.cServico = iss.Str("cServico");
  s.cMun = iss.Int("cMun");
  s.cPais = iss.Int("cPais");
  s.nProcesso = iss.Str("nProcesso");
  s.indIncentivo = Codigo(StrToIndIncentivo, iss.Str("indIncentivo"));
}

void TNFeXmlReader::LerIS(XmlElement is, TgIS &s) {
  s.CSTIS = StrToCSTIS(is.Str("CSTIS"));
  s.cClassTribIS = is.Str("cClassTribIS");
  s.vBCIS = is.Dbl("vBCIS");
  s.pIS = is.Dbl("pIS");
  s.pISEspec = is.Dbl("pISEspec");
  s.uTrib = is.Str("uTrib");
  s.qTrib = is.Dbl("qTrib");
  s.vIS = is.Dbl("vIS");
}

void TNFeXmlReader::LerICMS(XmlElement icms, TICMS &c) {
  // The group names an ICMS element may contain. A name missing from this table is passed over
  // without an error, so a new tax situation with its own group has to be added here.
  static const char *const grupos[] = {
      "ICMS00",    "ICMS02",    "ICMS10",    "ICMS15",    "ICMS20",    "ICMS30",    "ICMS40",
      "ICMS51",    "ICMS53",    "ICMS60",    "ICMS61",    "ICMS70",    "ICMS90",    "ICMSSN101",
      "ICMSSN102", "ICMSSN201", "ICMSSN202", "ICMSSN500", "ICMSSN900", "ICMSPart",  "ICMSST"};
  // One set of reads serves every group: a field has the same name wherever it occurs, and those a
  // group does not use are simply not found. There is no break after a match, so if two listed
  // groups were present, the one later in the table would overwrite the earlier.
  for (const char *nome : grupos) {
    const XmlElement g = icms[nome];
    if (!g)
      continue;
    c.orig = Codigo(StrToOrig, g.Str("orig"));
    // Both codes are read for every group, though a group normally has just one: the ICMSSN groups
    // carry CSOSN and the others CST.
    c.CST = Codigo(StrToICMSCST, g.Str("CST"));
    c.CSOSN = Codigo(StrToCSOSN, g.Str("CSOSN"));
    c.modBC = Codigo(StrToModBC, g.Str("modBC"));
    c.pRedBC = g.Cur("pRedBC");
    c.vBC = g.Cur("vBC");
    c.pICMS = g.Cur("pICMS");
    c.vICMSOp = g.Cur("vICMSOp");
    c.pDif = g.Cur("pDif");
    c.vICMSDif = g.Cur("vICMSDif");
    c.vICMS = g.Cur("vICMS");
    c.vBCFCP = g.Cur("vBCFCP");
    c.pFCP = g.Cur("pFCP");
    c.vFCP = g.Cur("vFCP");
    c.modBCST = Codigo(StrToModBCST, g.Str("modBCST"));
    c.pMVAST = g.Cur("pMVAST");
    c.pRedBCST = g.Cur("pRedBCST");
    c.vBCST = g.Cur("vBCST");
    c.pICMSST = g.Cur("pICMSST");
    c.vICMSST = g.Cur("vICMSST");
    c.vBCFCPST = g.Cur("vBCFCPST");
    c.pFCPST = g.Cur("pFCPST");
    c.vFCPST = g.Cur("vFCPST");
    c.UFST = g.Str("UFST");
    c.pBCOp = g.Cur("pBCOp");
    c.vBCSTRet = g.Cur("vBCSTRet");
    c.vICMSSTRet = g.Cur("vICMSSTRet");
    c.vICMSDeson = g.Cur("vICMSDeson");
    c.vBCFCPSTRet = g.Cur("vBCFCPSTRet");
    c.pFCPSTRet = g.Cur("pFCPSTRet");
    c.vFCPSTRet = g.Cur("vFCPSTRet");
    c.pST = g.Cur("pST");
    c.motDesICMS = Codigo(StrToMotDesICMS, g.Str("motDesICMS"));
    c.pCredSN = g.Cur("pCredSN");
    c.vCredICMSSN = g.Cur("vCredICMSSN");
    c.vBCSTDest = g.Cur("vBCSTDest");
    c.vICMSSTDest = g.Cur("vICMSSTDest");
    c.pRedBCEfet = g.Cur("pRedBCEfet");
    c.vBCEfet = g.Cur("vBCEfet");
    c.pICMSEfet = g.Cur("pICMSEfet");
    c.vICMSEfet = g.Cur("vICMSEfet");
    c.vICMSSubstituto = g.Cur("vICMSSubstituto");
    c.vICMSSTDeson = g.Cur("vICMSSTDeson");
    // The ST reason uses the same code table as motDesICMS, hence the same converter.
    c.motDesICMSST = Codigo(StrToMotDesICMS, g.Str("motDesICMSST"));
    c.pFCPDif = g.Cur("pFCPDif");
    c.vFCPDif = g.Cur("vFCPDif");
    c.vFCPEfet = g.Cur("vFCPEfet");
    c.adRemICMS = g.Cur("adRemICMS");
    c.vICMSMono = g.Cur("vICMSMono");
    c.adRemICMSReten = g.Cur("adRemICMSReten");
    c.vICMSMonoReten = g.Cur("vICMSMonoReten");
    c.vICMSMonoDif = g.Cur("vICMSMonoDif");
    c.adRemICMSRet = g.Cur("adRemICMSRet");
    c.vICMSMonoRet = g.Cur("vICMSMonoRet");
    c.qBCMono = g.Cur("qBCMono");
    c.qBCMonoReten = g.Cur("qBCMonoReten");
    c.pRedAdRem = g.Cur("pRedAdRem");
    // The reason is converted only when there is a reduction. With pRedAdRem at zero its text is
    // not looked at, and motRedAdRem keeps its value.
    if (c.pRedAdRem != runtime::Currency())
      c.motRedAdRem = Codigo(StrToMotRedAdRem, g.Str("motRedAdRem"));
    c.qBCMonoRet = g.Cur("qBCMonoRet");
    c.vICMSMonoOp = g.Cur("vICMSMonoOp");
    // Compared by hand so that an absent or unexpected text becomes opcNenhum instead of failing.
    // "0" remains distinct from not informed.
    const std::string deduz = g.Str("indDeduzDeson");
    c.indDeduzDeson = deduz == "1"   ? TIndicadorOpcional::opc1
                      : deduz == "0" ? TIndicadorOpcional::opc0
                                     : TIndicadorOpcional::opcNenhum;
    c.cBenefRBC = g.Str("cBenefRBC");
  }
  // The partition and the ST-repasse groups carry their own CST forms.
  const std::string cst = ICMSCSTToStr(c.CST);
  // The document holds the plain code in these groups, so the group name must supply the
  // difference. In ICMSPart, "10" becomes "10part" and "90" becomes "90part"; other codes stay as
  // the loop read them.
  if (icms.Com(Busca::PorNomeLocal)["ICMSPart"]) {
    if (cst == "10" || cst == "90")
      c.CST = Codigo(StrToICMSCST, cst + "part");
  } else if (icms.Com(Busca::PorNomeLocal)["ICMSST"]) {
    // In ICMSST, "41" becomes "41rep" and "60" becomes "60rep". This branch is reached only when
    // there is no ICMSPart.
    if (cst == "41" || cst == "60")
      c.CST = Codigo(StrToICMSCST, cst + "rep");
  }
}

void TNFeXmlReader::LerIPI(XmlElement g, TIPI &c) {
  c.clEnq = g.Str("clEnq");
  c.CNPJProd = g.Str("CNPJProd");
  c.cSelo = g.Str("cSelo");
  c.qSelo = g.Int64("qSelo");
  c.cEnq = g.Str("cEnq");
  if (NFe->ide.tpNF == TTipoNFe::tn0)
    c.CST = Codigo(StrToIPICST, "53");
  else if (NFe->ide.tpNF == TTipoNFe::tn1)
    c.CST = Codigo(StrToIPICST, "03");
  // A CST from the document replaces whatever was set before. IPINT is tested last, so its code
  // would win if both groups were present.
  if (const XmlElement trib = g["IPITrib"]) {
    c.CST = Codigo(StrToIPICST, trib.Str("CST"));
    c.vBC = trib.Cur("vBC");
    c.qUnid = trib.Cur("qUnid");
    c.vUnid = trib.Cur("vUnid");
    c.pIPI = trib.Cur("pIPI");
    c.vIPI = trib.Cur("vIPI");
  }
  if (const XmlElement nt = g["IPINT"])
    c.CST = Codigo(StrToIPICST, nt.Str("CST"));
}

// Reads the classification first, then whichever groups are present. They are tested
// independently, so none excludes another, and the values of an absent group are left as they
// were.
void TNFeXmlReader::LerIBSCBS(XmlElement g, TIBSCBS &c) {
  c.CST = StrToCSTIBSCBS(g.Str("CST"));
  c.cClassTrib = g.Str("cClassTrib");
  c.indDoacao = Codigo(StrToIndicadorOpcional, g.Str("indDoacao"));
  if (const XmlElement x = g["gIBSCBS"])
    LerGIBSCBS(x, c.gIBSCBS);
  if (const XmlElement x = g["gIBSCBSMono"])
    LerGIBSCBSMono(x, c.gIBSCBSMono);
  if (const XmlElement x = g["gTransfCred"]) {
    c.gTransfCred.vIBS = x.Dbl("vIBS");
    c.gTransfCred.vCBS = x.Dbl("vCBS");
  }
  if (const XmlElement x = g["gAjusteCompet"]) {
    c.gAjusteCompet.competApur = Competencia(x);
    c.gAjusteCompet.vIBS = x.Dbl("vIBS");
    c.gAjusteCompet.vCBS = x.Dbl("vCBS");
  }
  if (const XmlElement x = g["gEstornoCred"]) {
    c.gEstornoCred.vIBSEstCred = x.Dbl("vIBSEstCred");
    c.gEstornoCred.vCBSEstCred = x.Dbl("vCBSEstCred");
  }
  if (const XmlElement x = g["gCredPresOper"]) {
    TgCredPresOper &o = c.gCredPresOper;
    o.vBCCredPres = x.Dbl("vBCCredPres");
    o.cCredPres = StrToCCredPres(x.Str("cCredPres"));
    // No test is needed around these two calls, since LerCredPres returns at once for an absent
    // group.
    LerCredPres(x["gIBSCredPres"], o.gIBSCredPres);
    LerCredPres(x["gCBSCredPres"], o.gCBSCredPres);
  }
  if (const XmlElement x = g["gCredPresIBSZFM"]) {
    c.gCredPresIBSZFM.competApur = Competencia(x);
    // This is the field of the IBSCBS group. The product has one of the same name, read in
    // LerProd, and the two are kept apart.
    c.gCredPresIBSZFM.tpCredPresIBSZFM = StrToTpCredPresIBSZFM(x.Str("tpCredPresIBSZFM"));
    c.gCredPresIBSZFM.vCredPresIBSZFM = x.Dbl("vCredPresIBSZFM");
  }
}

void TNFeXmlReader::LerGIBSCBS(XmlElement x, TgIBSCBS &t) {
  t.vBC = x.Dbl("vBC");
  TgIBSUF &uf = t.gIBSUF;
  // The rate goes first and the value last, both as double references, so they must keep their
  // places in the three calls.
  LerAliquotaIBSCBS(x["gIBSUF"], "IBSUF", uf.pIBSUF, uf.gDif, uf.gDevTrib, uf.gRed, uf.vIBSUF);
  TgIBSMun &mun = t.gIBSMun;
  LerAliquotaIBSCBS(x["gIBSMun"], "IBSMun", mun.pIBSMun, mun.gDif, mun.gDevTrib, mun.gRed,
                    mun.vIBSMun);
  // The total is taken as written; it is not computed from, or compared with, the state and
  // municipal values.
  t.vIBS = x.Dbl("vIBS");
  TgCBS &cbs = t.gCBS;
  LerAliquotaIBSCBS(x["gCBS"], "CBS", cbs.pCBS, cbs.gDif, cbs.gDevTrib, cbs.gRed, cbs.vCBS);
  if (const XmlElement r = x["gTribRegular"]) {
    TgTribRegular &tr = t.gTribRegular;
    tr.CSTReg = StrToCSTIBSCBS(r.Str("CSTReg"));
    tr.cClassTribReg = r.Str("cClassTribReg");
    tr.pAliqEfetRegIBSUF = r.Dbl("pAliqEfetRegIBSUF");
    tr.vTribRegIBSUF = r.Dbl("vTribRegIBSUF");
    tr.pAliqEfetRegIBSMun = r.Dbl("pAliqEfetRegIBSMun");
    tr.vTribRegIBSMun = r.Dbl("vTribRegIBSMun");
    tr.pAliqEfetRegCBS = r.Dbl("pAliqEfetRegCBS");
    tr.vTribRegCBS = r.Dbl("vTribRegCBS");
  }
  if (const XmlElement r = x["gTribCompraGov"]) {
    TgTribCompraGov &tg = t.gTribCompraGov;
    tg.pAliqIBSUF = r.Dbl("pAliqIBSUF");
    tg.vTribIBSUF = r.Dbl("vTribIBSUF");
    tg.pAliqIBSMun = r.Dbl("pAliqIBSMun");
    tg.vTribIBSMun = r.Dbl("vTribIBSMun");
    tg.pAliqCBS = r.Dbl("pAliqCBS");
    tg.vTribCBS = r.Dbl("vTribCBS");
  }
}

void TNFeXmlReader::LerGIBSCBSMono(XmlElement x, TgIBSCBSMono &m) {
  // The names in this group have no suffix and gMonoDif holds other fields, so neither goes
  // through LerMonoRetido.
  if (const XmlElement y = x["gMonoPadrao"]) {
    m.gMonoPadrao.qBCMono = y.Dbl("qBCMono");
    m.gMonoPadrao.adRemIBS = y.Dbl("adRemIBS");
    m.gMonoPadrao.adRemCBS = y.Dbl("adRemCBS");
    m.gMonoPadrao.vIBSMono = y.Dbl("vIBSMono");
    m.gMonoPadrao.vCBSMono = y.Dbl("vCBSMono");
  }
  TgMonoReten &reten = m.gMonoReten;
  LerMonoRetido(x["gMonoReten"], "Reten", reten.qBCMonoReten, reten.adRemIBSReten,
                reten.vIBSMonoReten, reten.adRemCBSReten, reten.vCBSMonoReten);
  TgMonoRet &ret = m.gMonoRet;
  LerMonoRetido(x["gMonoRet"], "Ret", ret.qBCMonoRet, ret.adRemIBSRet, ret.vIBSMonoRet,
                ret.adRemCBSRet, ret.vCBSMonoRet);
  if (const XmlElement y = x["gMonoDif"]) {
    m.gMonoDif.pDifIBS = y.Dbl("pDifIBS");
    m.gMonoDif.vIBSMonoDif = y.Dbl("vIBSMonoDif");
    m.gMonoDif.pDifCBS = y.Dbl("pDifCBS");
    m.gMonoDif.vCBSMonoDif = y.Dbl("vCBSMonoDif");
  }
  // The item's totals lie directly under gIBSCBSMono, beside the groups, and are stored as the
  // issuer wrote them.
  m.vTotIBSMonoItem = x.Dbl("vTotIBSMonoItem");
  m.vTotCBSMonoItem = x.Dbl("vTotCBSMonoItem");
}
} // namespace vekt::fiscal::messages
