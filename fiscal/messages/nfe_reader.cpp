/*
 * Turns the XML text of an NF-e into the fields of the caller's TNFe object. LerXml parses the
 * text, unwraps an optional nfeProc envelope, takes the Id and layout version, then hands each
 * child group of infNFe to the section reader that copies it into NFe. That object and the version
 * test VersaoAoMenos are what the readers share; nothing is returned but success. A section reader
 * handed an absent group returns without touching the model, apart from LerDest, which still sets
 * one field. Supplementary data and the signature come last, from the NFe element rather than from
 * infNFe.
 */
#include "fiscal/messages/nfe_reader.h"

#include "base/numbers.h"
#include "fiscal/model/enums.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/numbers.h"

namespace vekt::fiscal::messages {
using namespace model;

// Needs both NFe and Arquivo set beforehand and throws runtime::Exception otherwise, or when
// infNFe, its Id or its versao is absent. The only value it returns is true, so failure is
// reported by exception alone. Fields are written as they are read, so an exception part way
// leaves NFe partly filled.
bool TNFeXmlReader::LerXml() {
  if (!NFe)
    throw runtime::Exception("Destino não informado, informe a classe [TNFe] de destino.");
  if (Arquivo.empty())
    throw runtime::Exception("Arquivo xml da Nfe não carregado.");
  Document().Clear();
  Document().LoadFromXml(Arquivo);

  // The root may be the nfeProc envelope or the NFe itself. In an envelope the protocol is read
  // first and then the cursor moves to the inner NFe; an envelope with no NFe still succeeds, with
  // only procNFe filled. Any other root name is accepted here and has to prove itself by
  // containing infNFe.
  XmlElement nfe(Document().Root());
  if (nfe.Node() && nfe.Node()->Name() == "nfeProc") {
    LerProtNFe(nfe["protNFe"]);
    nfe = nfe["NFe"];
    if (!nfe)
      return true;
  }
  const XmlElement infNFe = nfe["infNFe"];
  if (!infNFe)
    throw runtime::Exception("Arquivo xml incorreto.");
  // Only the presence of the attribute is checked: an Id that is there but empty passes and is
  // stored empty.
  if (!infNFe.TemAtributo("Id"))
    throw runtime::Exception("Não encontrei o atributo: Id");
  NFe->infNFe.Id = infNFe.Atributo("Id");
  if (!infNFe.TemAtributo("versao"))
    throw runtime::Exception("Não encontrei o atributo: versao");
  // Stored as a number, before any section is read, because the sections below choose their tags
  // by layout version through VersaoAoMenos. Keep this ahead of LerIde.
  NFe->infNFe.versao = base::TextoParaFloat(infNFe.Atributo("versao"));

  LerIde(infNFe["ide"]);
  LerEmit(infNFe["emit"]);
  LerAvulsa(infNFe["avulsa"]);
  LerDest(infNFe["dest"]);
  LerLocal(infNFe["retirada"], NFe->retirada);
  LerLocal(infNFe["entrega"], NFe->entrega);
  // autXML repeats directly under infNFe with no enclosing list element, so each occurrence
  // becomes its own item, in document order. The det items are walked the same way.
  for (const XmlElement &aut : infNFe.Todos("autXML"))
    NFe->autXML.New().CNPJCPF = ReadCNPJCPF(aut.Node());
  for (const XmlElement &det : infNFe.Todos("det"))
    LerDet(det);
  LerTotal(infNFe["total"]);
  LerTransp(infNFe["transp"]);
  // Receives the whole infNFe, not one group, because cobr and pag are separate children of it.
  LerCobrPag(infNFe);
  if (const XmlElement g = infNFe["infIntermed"]) {
    NFe->infIntermed.CNPJ = g.Str("CNPJ");
    NFe->infIntermed.idCadIntTran = g.Str("idCadIntTran");
  }
  LerInfAdic(infNFe["infAdic"]);
  if (const XmlElement g = infNFe["exporta"]) {
    TExporta &e = NFe->exporta;
    e.UFEmbarq = g.Str("UFEmbarq");
    e.xLocEmbarq = g.Str("xLocEmbarq");
    e.UFSaidaPais = g.Str("UFSaidaPais");
    e.xLocExporta = g.Str("xLocExporta");
    e.xLocDespacho = g.Str("xLocDespacho");
  }
  if (const XmlElement g = infNFe["compra"]) {
    NFe->compra.xNEmp = g.Str("xNEmp");
    NFe->compra.xPed = g.Str("xPed");
    NFe->compra.xCont = g.Str("xCont");
  }
  LerCana(infNFe["cana"]);
  if (const XmlElement g = infNFe["infRespTec"]) {
    TinfRespTec &r = NFe->infRespTec;
    r.CNPJ = g.Str("CNPJ");
    r.xContato = g.Str("xContato");
    r.email = g.Str("email");
    r.fone = g.Str("fone");
    r.idCSRT = g.Int("idCSRT");
    r.hashCSRT = g.Str("hashCSRT");
  }
  LerAgropecuario(infNFe["agropecuario"]);

  // infNFeSupl is a sibling of infNFe, so it is looked up on nfe.
  if (const XmlElement supl = nfe["infNFeSupl"]) {
    std::string qrCode = supl.Str("qrCode");
    // The QR code text can carry literal CDATA markers as ordinary characters. The first opening
    // marker and the first closing marker are cut out wherever they stand, each independently of
    // the other, so a wrapped abc becomes plain abc and text without markers is kept unchanged.
    for (const std::string marcador : {"<![CDATA[", "]]>"})
      if (const size_t at = qrCode.find(marcador); at != std::string::npos)
        qrCode.erase(at, marcador.size());
    NFe->infNFeSupl.qrCode = qrCode;
    NFe->infNFeSupl.urlChave = supl.Str("urlChave");
  }
  // The search starts at the NFe element, not at the document root, so it also works from the
  // right place when the root is an nfeProc envelope.
  ReadSignatureNode(FindSignatureNode(nfe.Node()), NFe->Signature);
  return true;
}

void TNFeXmlReader::LerProtNFe(XmlElement protNFe) {
  // Only the step to infProt uses the PorNomeLocal lookup; the mode is set back to PorNome for the
  // fields below. The single test that follows covers both a missing protNFe and a missing
  // infProt, and in either case procNFe is left as it was.
  const XmlElement inf = protNFe.Com(Busca::PorNomeLocal)["infProt"].Com(Busca::PorNome);
  if (!inf)
    return;
  TProcNFe &p = NFe->procNFe;
  p.tpAmb = Codigo(StrToTpAmb, inf.Str("tpAmb"));
  p.verAplic = inf.Str("verAplic");
  p.chNFe = inf.Str("chNFe");
  p.dhRecbto = inf.Dat("dhRecbto");
  p.nProt = inf.Str("nProt");
  p.digVal = inf.Str("digVal");
  p.cStat = inf.Int("cStat");
  p.xMotivo = inf.Str("xMotivo");
  p.cMsg = inf.Int("cMsg");
  p.xMsg = inf.Str("xMsg");
}

// Several fields depend on the layout version. Where a version test fails, the field is not
// assigned at all and keeps the value the model already had, so a default for older layouts has to
// come from the model.
void TNFeXmlReader::LerIde(XmlElement g) {
  if (!g)
    return;
  TIde &ide = NFe->ide;
  ide.cUF = g.Int("cUF");
  ide.cNF = g.Int("cNF");
  // A code that reads as 0 is stored as -2, so this reader never leaves 0 in cNF when ide is
  // present. A value of 00000012 is simply 12.
  if (ide.cNF == 0)
    ide.cNF = -2;
  ide.natOp = g.Str("natOp");
  ide.indPag = StrToIndicadorPagamento(g.Str("indPag"));
  ide.mod = g.Int("mod");
  ide.serie = g.Int("serie");
  ide.nNF = g.Int("nNF");
  // From version 3 on, emission and exit are read from dhEmi and dhSaiEnt, and hSaiEnt is not
  // assigned. Older layouts use dEmi and dSaiEnt and carry the exit time in its own tag, hence the
  // third read in the else branch.
  if (VersaoAoMenos(3)) {
    ide.dEmi = g.Dat("dhEmi");
    ide.dSaiEnt = g.Dat("dhSaiEnt");
  } else {
    ide.dEmi = g.Dat("dEmi");
    ide.dSaiEnt = g.Dat("dSaiEnt");
    ide.hSaiEnt = g.Hor("hSaiEnt");
  }
  ide.dPrevEntrega = g.Dat("dPrevEntrega");
  ide.tpNF = Codigo(StrToTpNF, g.Str("tpNF"));
  if (VersaoAoMenos(3))
    ide.idDest = Codigo(StrToIdDest, g.Str("idDest"));
  ide.cMunFG = g.Int("cMunFG");
  ide.cMunFGIBS = g.Int("cMunFGIBS");
  ide.tpImp = Codigo(StrToTpImp, g.Str("tpImp"));
  ide.tpEmis = Codigo(StrToTpEmis, g.Str("tpEmis"));
  ide.cDV = g.Int("cDV");
  ide.tpAmb = Codigo(StrToTpAmb, g.Str("tpAmb"));
  ide.finNFe = Codigo(StrToFinNFe, g.Str("finNFe"));
  if (VersaoAoMenos(4)) {
    ide.tpNFDebito = StrToTpNFDebito(g.Str("tpNFDebito"));
    ide.tpNFCredito = StrToTpNFCredito(g.Str("tpNFCredito"));
  }
  if (VersaoAoMenos(3)) {
    ide.indFinal = Codigo(StrToIndFinal, g.Str("indFinal"));
    ide.indPres = Codigo(StrToIndPres, g.Str("indPres"));
  }
  if (VersaoAoMenos(4))
    ide.indIntermed = Codigo(StrToIndIntermed, g.Str("indIntermed"));
  ide.procEmi = Codigo(StrToProcEmi, g.Str("procEmi"));
  ide.verProc = g.Str("verProc");
  ide.dhCont = g.Dat("dhCont");
  ide.xJust = g.Str("xJust");
  for (const XmlElement &ref : g.Todos("NFref"))
    LerNFref(ref);
  if (const XmlElement compra = g["gCompraGov"]) {
    ide.gCompraGov.tpEnteGov = StrToTpEnteGov(compra.Str("tpEnteGov"));
    ide.gCompraGov.pRedutor = compra.Dbl("pRedutor");
    ide.gCompraGov.tpOperGov = StrToTpOperGov(compra.Str("tpOperGov"));
  }
  // Each refNFe is a leaf element, so its own text is taken with Texto instead of looking up a
  // child. Two refNFe elements give two gPagAntecipado items.
  if (const XmlElement antecipado = g["gPagAntecipado"])
    for (const XmlElement &ref : antecipado.Todos("refNFe"))
      ide.gPagAntecipado.New().refNFe = ref.Texto();
}

// Adds exactly one item per NFref element, whichever kind of reference it holds. The kinds are
// tested independently, and the nested records whose element is absent keep the defaults of the
// new item.
void TNFeXmlReader::LerNFref(XmlElement g) {
  TNFrefCollectionItem &ref = NFe->ide.NFref.New();
  ref.refNFe = g.Str("refNFe");
  ref.refNFeSig = g.Str("refNFeSig");
  if (const XmlElement nf = g["refNF"]) {
    ref.refNF.cUF = nf.Int("cUF");
    ref.refNF.AAMM = nf.Str("AAMM");
    ref.refNF.CNPJ = nf.Str("CNPJ");
    ref.refNF.mod = nf.Int("mod");
    ref.refNF.serie = nf.Int("serie");
    ref.refNF.nNF = nf.Int("nNF");
  }
  if (const XmlElement nfp = g["refNFP"]) {
    ref.refNFP.cUF = nfp.Int("cUF");
    ref.refNFP.AAMM = nfp.Str("AAMM");
    ref.refNFP.CNPJCPF = ReadCNPJCPF(nfp.Node());
    ref.refNFP.IE = nfp.Str("IE");
    // The model keeps this mod as text, unlike refNF.mod. Passing through an integer drops leading
    // zeros: 04 is read as 4 and stored as "4".
    ref.refNFP.mod = std::to_string(nfp.Int("mod"));
    ref.refNFP.serie = nfp.Int("serie");
    ref.refNFP.nNF = nfp.Int("nNF");
  }
  ref.refCTe = g.Str("refCTe");
  if (const XmlElement ecf = g["refECF"]) {
    ref.refECF.mod = Codigo(StrToRefECFMod, ecf.Str("mod"));
    ref.refECF.nECF = ecf.Str("nECF");
    ref.refECF.nCOO = ecf.Str("nCOO");
  }
}

/// The issuer's and recipient's address; a missing country is Brazil.
static void LerEndereco(XmlElement g, AddressFields &e) {
  e.xLgr = g.Str("xLgr");
  e.nro = g.Str("nro");
  e.xCpl = g.Str("xCpl");
  e.xBairro = g.Str("xBairro");
  e.cMun = g.Int("cMun");
  e.xMun = g.Str("xMun");
  e.UF = g.Str("UF");
  e.CEP = g.Int("CEP");
  e.cPais = g.Int("cPais");
  // The country code and the country name are defaulted separately, each only when its own value
  // is 0 or empty. Both defaults apply to enderEmit and enderDest only; LerLocal reads the same
  // two tags without them.
  if (e.cPais == 0)
    e.cPais = 1058;
  e.xPais = g.Str("xPais");
  if (e.xPais.empty())
    e.xPais = "BRASIL";
  e.fone = g.Str("fone");
}

void TNFeXmlReader::LerEmit(XmlElement g) {
  if (!g)
    return;
  TEmit &emit = NFe->emit;
  emit.CNPJCPF = ReadCNPJCPF(g.Node());
  emit.xNome = g.Str("xNome");
  emit.xFant = g.Str("xFant");
  emit.IE = g.Str("IE");
  emit.IEST = g.Str("IEST");
  emit.IM = g.Str("IM");
  emit.CNAE = g.Str("CNAE");
  emit.CRT = Codigo(StrToCRT, g.Str("CRT"));
  // The address reader runs only when the group exists, so without enderEmit the Brazil defaults
  // are not applied either.
  if (const XmlElement ender = g["enderEmit"])
    LerEndereco(ender, emit.enderEmit);
}

void TNFeXmlReader::LerAvulsa(XmlElement g) {
  if (!g)
    return;
  TAvulsa &a = NFe->avulsa;
  a.CNPJ = g.Str("CNPJ");
  a.xOrgao = g.Str("xOrgao");
  a.matr = g.Str("matr");
  a.xAgente = g.Str("xAgente");
  a.fone = g.Str("fone");
  a.UF = g.Str("UF");
  a.nDAR = g.Str("nDAR");
  a.dEmi = g.Dat("dEmi");
  a.vDAR = g.Cur("vDAR");
  a.repEmi = g.Str("repEmi");
  a.dPag = g.Dat("dPag");
}

// An absent recipient is a valid case that still leaves a mark: indIEDest is set from code "9" and
// everything else in dest stays untouched. When dest is present, indIEDest comes from its tag from
// version 3 on; in older layouts it is not assigned.
void TNFeXmlReader::LerDest(XmlElement g) {
  TDest &dest = NFe->dest;
  if (!g) {
    dest.indIEDest = Codigo(StrToDestIndIEDest, "9");
    return;
  }
  dest.CNPJCPF = ReadCNPJCPF(g.Node());
  if (VersaoAoMenos(3))
    dest.idEstrangeiro = g.Str("idEstrangeiro");
  dest.xNome = g.Str("xNome");
  if (VersaoAoMenos(3))
    dest.indIEDest = Codigo(StrToDestIndIEDest, g.Str("indIEDest"));
  dest.IE = g.Str("IE");
  dest.ISUF = g.Str("ISUF");
  if (VersaoAoMenos(3))
    dest.IM = g.Str("IM");
  dest.email = g.Str("email");
  if (const XmlElement ender = g["enderDest"])
    LerEndereco(ender, dest.enderDest);
}

// Serves both retirada and entrega: the caller passes the record to fill, and an absent group
// leaves that record unchanged.
void TNFeXmlReader::LerLocal(XmlElement g, PlaceFields &l) {
  if (!g)
    return;
  l.CNPJCPF = ReadCNPJCPF(g.Node());
  l.xNome = g.Str("xNome");
  l.xLgr = g.Str("xLgr");
  l.nro = g.Str("nro");
  l.xCpl = g.Str("xCpl");
  l.xBairro = g.Str("xBairro");
  l.cMun = g.Int("cMun");
  l.xMun = g.Str("xMun");
  l.UF = g.Str("UF");
  l.CEP = g.Int("CEP");
  l.cPais = g.Int("cPais");
  l.xPais = g.Str("xPais");
  l.fone = g.Str("fone");
  l.email = g.Str("email");
  l.IE = g.Str("IE");
}

// Each subgroup is optional and handled on its own, so a document carrying only ICMSTot fills just
// that record.
void TNFeXmlReader::LerTotal(XmlElement g) {
  if (!g)
    return;
  TTotal &total = NFe->total;
  if (const XmlElement t = g["ICMSTot"])
    LerICMSTot(t, total.ICMSTot);
  if (const XmlElement t = g["ISSQNtot"])
    LerISSQNtot(t, total.ISSQNtot);
  if (const XmlElement t = g["retTrib"]) {
    TretTrib &r = total.retTrib;
    r.vRetPIS = t.Cur("vRetPIS");
    r.vRetCOFINS = t.Cur("vRetCOFINS");
    r.vRetCSLL = t.Cur("vRetCSLL");
    r.vBCIRRF = t.Cur("vBCIRRF");
    r.vIRRF = t.Cur("vIRRF");
    r.vBCRetPrev = t.Cur("vBCRetPrev");
    r.vRetPrev = t.Cur("vRetPrev");
  }
  if (const XmlElement t = g["ISTot"])
    total.ISTot.vIS = t.Dbl("vIS");
  if (const XmlElement t = g["IBSCBSTot"])
    LerIBSCBSTot(t, total.IBSCBSTot);
  // vNFTot is a direct child of total, not part of any subgroup, so it is read even if all of the
  // groups above are absent. It is distinct from the vNF inside ICMSTot.
  total.vNFTot = g.Dbl("vNFTot");
}

// Copies tag to field of the same name, with no sums or cross-checks: vNF is what the document
// states, not a value recomputed from the others. The qBCMono quantities go through Cur just like
// the amounts.
void TNFeXmlReader::LerICMSTot(XmlElement t, TICMSTot &i) {
  i.vBC = t.Cur("vBC");
  i.vICMS = t.Cur("vICMS");
  i.vICMSDeson = t.Cur("vICMSDeson");
  i.vFCPUFDest = t.Cur("vFCPUFDest");
  i.vICMSUFDest = t.Cur("vICMSUFDest");
  i.vICMSUFRemet = t.Cur("vICMSUFRemet");
  i.vFCP = t.Cur("vFCP");
  i.vBCST = t.Cur("vBCST");
  i.vST = t.Cur("vST");
  i.vFCPST = t.Cur("vFCPST");
  i.vFCPSTRet = t.Cur("vFCPSTRet");
  i.qBCMono = t.Cur("qBCMono");
  i.vICMSMono = t.Cur("vICMSMono");
  i.qBCMonoReten = t.Cur("qBCMonoReten");
  i.vICMSMonoReten = t.Cur("vICMSMonoReten");
  i.qBCMonoRet = t.Cur("qBCMonoRet");
  i.vICMSMonoRet = t.Cur("vICMSMonoRet");
  i.vProd = t.Cur("vProd");
  i.vFrete = t.Cur("vFrete");
  i.vSeg = t.Cur("vSeg");
  i.vDesc = t.Cur("vDesc");
  i.vII = t.Cur("vII");
  i.vIPI = t.Cur("vIPI");
  i.vIPIDevol = t.Cur("vIPIDevol");
  i.vPIS = t.Cur("vPIS");
  i.vCOFINS = t.Cur("vCOFINS");
  i.vOutro = t.Cur("vOutro");
  i.vNF = t.Cur("vNF");
  i.vTotTrib = t.Cur("vTotTrib");
}

void TNFeXmlReader::LerISSQNtot(XmlElement t, TISSQNtot &i) {
  i.vServ = t.Cur("vServ");
  i.vBC = t.Cur("vBC");
  i.vISS = t.Cur("vISS");
  i.vPIS = t.Cur("vPIS");
  i.vCOFINS = t.Cur("vCOFINS");
  // The remaining tags are read from version 3 on; older layouts leave these fields as they were.
  if (VersaoAoMenos(3)) {
    i.dCompet = t.Dat("dCompet");
    i.vDeducao = t.Cur("vDeducao");
    i.vOutro = t.Cur("vOutro");
    i.vDescIncond = t.Cur("vDescIncond");
    i.vDescCond = t.Cur("vDescCond");
    i.vISSRet = t.Cur("vISSRet");
    const std::string regime = t.Str("cRegTrib");
    // An empty cRegTrib is converted as "0", so the converter receives a code even when the tag
    // gives no text; a value such as "3" is passed on as it is.
    i.cRegTrib = Codigo(StrToCRegTrib, regime.empty() ? "0" : regime);
  }
}

// Mirrors the nesting of IBSCBSTot, testing each level before going into it, so a missing inner
// group only skips its own fields.
void TNFeXmlReader::LerIBSCBSTot(XmlElement t, TIBSCBSTot &r) {
  r.vBCIBSCBS = t.Dbl("vBCIBSCBS");
  if (const XmlElement ibs = t["gIBS"]) {
    if (const XmlElement uf = ibs["gIBSUF"]) {
      r.gIBS.gIBSUF.vDif = uf.Dbl("vDif");
      r.gIBS.gIBSUF.vDevTrib = uf.Dbl("vDevTrib");
      r.gIBS.gIBSUF.vIBSUF = uf.Dbl("vIBSUF");
    }
    if (const XmlElement mun = ibs["gIBSMun"]) {
      r.gIBS.gIBSMun.vDif = mun.Dbl("vDif");
      r.gIBS.gIBSMun.vDevTrib = mun.Dbl("vDevTrib");
      r.gIBS.gIBSMun.vIBSMun = mun.Dbl("vIBSMun");
    }
    // These three values belong to gIBS itself, beside gIBSUF and gIBSMun. They are read as
    // stated, not added up from the two parts, and are read even when both parts are absent.
    r.gIBS.vIBS = ibs.Dbl("vIBS");
    r.gIBS.vCredPres = ibs.Dbl("vCredPres");
    r.gIBS.vCredPresCondSus = ibs.Dbl("vCredPresCondSus");
  }
  if (const XmlElement cbs = t["gCBS"]) {
    r.gCBS.vDif = cbs.Dbl("vDif");
    r.gCBS.vDevTrib = cbs.Dbl("vDevTrib");
    r.gCBS.vCBS = cbs.Dbl("vCBS");
    r.gCBS.vCredPres = cbs.Dbl("vCredPres");
    r.gCBS.vCredPresCondSus = cbs.Dbl("vCredPresCondSus");
  }
  if (const XmlElement mono = t["gMono"]) {
    r.gMono.vIBSMono = mono.Dbl("vIBSMono");
    r.gMono.vCBSMono = mono.Dbl("vCBSMono");
    r.gMono.vIBSMonoReten = mono.Dbl("vIBSMonoReten");
    r.gMono.vCBSMonoReten = mono.Dbl("vCBSMonoReten");
    r.gMono.vIBSMonoRet = mono.Dbl("vIBSMonoRet");
    r.gMono.vCBSMonoRet = mono.Dbl("vCBSMonoRet");
  }
  if (const XmlElement estorno = t["gEstornoCred"]) {
    r.gEstornoCred.vIBSEstCred = estorno.Dbl("vIBSEstCred");
    r.gEstornoCred.vCBSEstCred = estorno.Dbl("vCBSEstCred");
  }
}

// Carrier, withheld tax and towing vehicle occur at most once and are overwritten in place, while
// reboque and vol repeat and add one item per element.
void TNFeXmlReader::LerTransp(XmlElement g) {
  if (!g)
    return;
  TTransp &t = NFe->transp;
  t.modFrete = Codigo(StrToModFrete, g.Str("modFrete"));
  t.vagao = g.Str("vagao");
  t.balsa = g.Str("balsa");
  if (const XmlElement r = g["transporta"]) {
    t.transporta.CNPJCPF = ReadCNPJCPF(r.Node());
    t.transporta.xNome = r.Str("xNome");
    t.transporta.IE = r.Str("IE");
    t.transporta.xEnder = r.Str("xEnder");
    t.transporta.xMun = r.Str("xMun");
    t.transporta.UF = r.Str("UF");
  }
  if (const XmlElement r = g["retTransp"]) {
    t.retTransp.vServ = r.Cur("vServ");
    t.retTransp.vBCRet = r.Cur("vBCRet");
    t.retTransp.pICMSRet = r.Cur("pICMSRet");
    t.retTransp.vICMSRet = r.Cur("vICMSRet");
    t.retTransp.CFOP = r.Str("CFOP");
    t.retTransp.cMunFG = r.Int("cMunFG");
  }
  // One copier for the towing vehicle and the trailers, which share placa, UF and RNTC. The target
  // is taken by reference, so it can fill either the single veicTransp or an item just created by
  // New.
  auto veiculo = [](XmlElement v, VehicleFields &f) {
    f.placa = v.Str("placa");
    f.UF = v.Str("UF");
    f.RNTC = v.Str("RNTC");
  };
  if (const XmlElement v = g["veicTransp"])
    veiculo(v, t.veicTransp);
  for (const XmlElement &v : g.Todos("reboque"))
    veiculo(v, t.reboque.New());
  for (const XmlElement &v : g.Todos("vol")) {
    TVolCollectionItem &vol = t.vol.New();
    vol.qVol = v.Int64("qVol");
    vol.esp = v.Str("esp");
    vol.marca = v.Str("marca");
    vol.nVol = v.Str("nVol");
    vol.pesoL = v.Cur("pesoL");
    vol.pesoB = v.Cur("pesoB");
    vol.lacres.Clear();
    // The lacres element itself repeats, each holding one nLacre; it is not a container with many.
    // Three seals therefore mean three lacres elements and three items.
    for (const XmlElement &lacre : v.Todos("lacres"))
      vol.lacres.New().nLacre = lacre.Str("nLacre");
  }
}

// Reads billing for every layout version and payments from version 3 on. All lookups start from an
// element in PorNomeLocal mode, which is not switched back here as it is in LerProtNFe.
void TNFeXmlReader::LerCobrPag(XmlElement infNFe) {
  const XmlElement raiz = infNFe.Com(Busca::PorNomeLocal);
  if (const XmlElement cobr = raiz["cobr"]) {
    if (const XmlElement fat = cobr["fat"]) {
      TFat &f = NFe->cobr.fat;
      f.nFat = fat.Str("nFat");
      f.vOrig = fat.Cur("vOrig");
      f.vDesc = fat.Cur("vDesc");
      f.vLiq = fat.Cur("vLiq");
    }
    // Old instalments are dropped only when the document has a cobr group. Without one, dup keeps
    // whatever it held, whereas pag below is cleared from version 3 on even if no payment follows.
    NFe->cobr.dup.Clear();
    for (const XmlElement &dup : cobr.Todos("dup")) {
      TDupCollectionItem &d = NFe->cobr.dup.New();
      d.nDup = dup.Str("nDup");
      d.dVenc = dup.Dat("dVenc");
      d.vDup = dup.Cur("vDup");
    }
  }
  // Older layouts stop here, before the Clear, so their NFe->pag is left alone.
  if (!VersaoAoMenos(3))
    return;
  NFe->pag.Clear();
  // The two layouts nest payments differently, so the elements are gathered first and one loop
  // reads them. From version 4, a single pag holds vTroco and repeated detPag children; in version
  // 3 each pag is itself a payment. One pag with two detPag and two version 3 pag elements both
  // give two items.
  std::vector<XmlElement> pagamentos;
  if (VersaoAoMenos(4)) {
    if (const XmlElement pag = raiz["pag"]) {
      // Must come after the Clear above, since the change amount is stored on the same pag object
      // that is being emptied.
      NFe->pag.vTroco = pag.Cur("vTroco");
      pagamentos = pag.Todos("detPag");
    }
  } else {
    pagamentos = raiz.Todos("pag");
  }
  for (const XmlElement &g : pagamentos) {
    TpagCollectionItem &p = NFe->pag.New();
    p.indPag = StrToIndicadorPagamento(g.Str("indPag"));
    p.tPag = Codigo(StrToTPag, g.Str("tPag"));
    p.xPag = g.Str("xPag");
    p.vPag = g.Cur("vPag");
    p.dPag = g.Dat("dPag");
    p.CNPJPag = g.Str("CNPJPag");
    p.UFPag = g.Str("UFPag");
    if (const XmlElement card = g["card"]) {
      p.tpIntegra = Codigo(StrToTpIntegra, card.Str("tpIntegra"));
      p.CNPJ = card.Str("CNPJ");
      // A card without a brand keeps "no brand" rather than the first one.
      if (card["tBand"])
        p.tBand = Codigo(StrToTBand, card.Str("tBand"));
      p.cAut = card.Str("cAut");
      p.CNPJReceb = card.Str("CNPJReceb");
      p.idTermPag = card.Str("idTermPag");
    }
  }
}

// When the group is present, its three lists are replaced by the document's; when it is absent,
// they are not cleared.
void TNFeXmlReader::LerInfAdic(XmlElement g) {
  if (!g)
    return;
  TInfAdic &a = NFe->infAdic;
  a.infAdFisco = g.Str("infAdFisco");
  a.infCpl = g.Str("infCpl");
  a.obsCont.Clear();
  a.obsFisco.Clear();
  a.procRef.Clear();
  // Shared by obsCont and obsFisco. The field name is an attribute and the text a child element,
  // so they are read in different ways. An element with no attributes leaves xCampo at the new
  // item's default.
  auto observacao = [](const XmlElement &obs, ObservationFields &o) {
    if (obs.TemAtributos())
      o.xCampo = obs.Atributo("xCampo");
    o.xTexto = obs.Str("xTexto");
  };
  for (const XmlElement &obs : g.Todos("obsCont"))
    observacao(obs, a.obsCont.New());
  for (const XmlElement &obs : g.Todos("obsFisco"))
    observacao(obs, a.obsFisco.New());
  for (const XmlElement &ref : g.Todos("procRef")) {
    TprocRefCollectionItem &p = a.procRef.New();
    p.nProc = ref.Str("nProc");
    p.indProc = Codigo(StrToIndProc, ref.Str("indProc"));
    p.tpAto = Codigo(StrToTpAto, ref.Str("tpAto"));
  }
}

void TNFeXmlReader::LerCana(XmlElement g) {
  if (!g)
    return;
  Tcana &c = NFe->cana;
  c.safra = g.Str("safra");
  c.ref = g.Str("ref");
  c.qTotMes = g.Dbl("qTotMes");
  c.qTotAnt = g.Dbl("qTotAnt");
  c.qTotGer = g.Dbl("qTotGer");
  c.vFor = g.Cur("vFor");
  c.vTotDed = g.Cur("vTotDed");
  c.vLiqFor = g.Cur("vLiqFor");
  // Both lists of cana are emptied before refilling, so reading again into the same object
  // replaces the days and deductions instead of adding to them.
  c.forDia.Clear();
  for (const XmlElement &dia : g.Todos("forDia")) {
    TForDiaCollectionItem &d = c.forDia.New();
    // The day is an attribute of forDia, not a child element, so it is fetched with Atributo and
    // converted explicitly; qtde beside it is an ordinary child.
    d.dia = runtime::StrToInt(dia.Atributo("dia"));
    d.qtde = dia.Cur("qtde");
  }
  c.deduc.Clear();
  for (const XmlElement &deduc : g.Todos("deduc")) {
    TDeducCollectionItem &d = c.deduc.New();
    d.xDed = deduc.Str("xDed");
    d.vDed = deduc.Cur("vDed");
  }
}

// Pesticide entries and the transit guide are read independently, so either may appear without the
// other. The PorNomeLocal mode is set once on the group and used to find both.
void TNFeXmlReader::LerAgropecuario(XmlElement g) {
  if (!g)
    return;
  const XmlElement agro = g.Com(Busca::PorNomeLocal);
  for (const XmlElement &d : agro.Todos("defensivo")) {
    TdefensivoCollectionItem &item = NFe->agropecuario.defensivo.New();
    item.nReceituario = d.Str("nReceituario");
    item.CPFRespTec = d.Str("CPFRespTec");
  }
  // The guide is found in PorNomeLocal mode, but its fields are then read in PorNome mode, the
  // same pattern as infProt in LerProtNFe.
  if (const XmlElement guia = agro["guiaTransito"].Com(Busca::PorNome)) {
    TguiaTransito &t = NFe->agropecuario.guiaTransito;
    t.UFGuia = guia.Str("UFGuia");
    t.tpGuia = StrToTpGuia(guia.Str("tpGuia"));
    t.serieGuia = guia.Str("serieGuia");
    // Kept as text in the model but normalised through an integer, so 00123 is stored as "123".
    t.nGuia = std::to_string(guia.Int("nGuia"));
  }
}
} // namespace vekt::fiscal::messages
