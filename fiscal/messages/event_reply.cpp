/*
 * Reads an event XML, or the authority's reply to events, into memory. The root's local name
 * decides which parts are read: the event goes into the single InfEvento, while each reply found
 * is appended to retEvento, and the signature is looked up last. The event's detail is read in two
 * stages, first the fields common to all types and then the groups chosen by tpEvento, so the type
 * has to be stored before the detail is read. Parse and conversion exceptions end in LerXml, which
 * turns them into MsgErro and a false result.
 */
#include "fiscal/messages/event_reply.h"

#include "fiscal/model/xml_reader.h"
#include "platform/runtime/numbers.h"

#include <exception>

namespace vekt::fiscal::messages {
using namespace model;

namespace {
TtpEvento TipoDoCodigo(const std::string &codigo) {
  return Codigo(StrToTpEventoNFe, codigo); // an unknown code gives NaoMapeado (-99999)
}

/// The element's children found by local name, its repeated groups by the
/// exact name.
XmlElement Local(TVektXmlNode *node) {
  return XmlElement(node, Busca::PorNomeLocal);
}
std::vector<XmlElement> Grupos(const XmlElement &pai, const std::string &nome) {
  std::vector<XmlElement> grupos;
  // Only the search for the groups is by exact name; each one found goes back to local-name
  // lookup, so its fields are read as in the rest of the reader.
  for (const XmlElement &g : pai.Com(Busca::PorNome).Todos(nome))
    grupos.push_back(g.Com(Busca::PorNomeLocal));
  return grupos;
}

// The IBS/CBS groups \p nome of \p g into \p lista, each read by \p ler; items
// are numbered by their position among the groups.
template <class Lista, class Ler>
void LerGruposNumerados(const XmlElement &g, const std::string &nome, Lista &lista, Ler ler) {
  // The count starts again with every call and is raised before use, so three groups get nItem 1,
  // 2 and 3.
  int n = 0;
  for (const XmlElement &x : Grupos(g, nome)) {
    auto &item = lista.New();
    item.nItem = ++n;
    ler(x, item);
  }
}

// Works for any item type with vIBS and vCBS members. Items that carry other amounts, such as
// TgCreditoCollectionItem, cannot use it and read their own fields.
template <class Item> void LerValoresIBSCBS(const XmlElement &x, Item &item) {
  item.vIBS = x.Dbl("vIBS");
  item.vCBS = x.Dbl("vCBS");
}
} // namespace

bool TRetEventoNFe::LerXml() {
  MsgErro.clear();
  // MsgErro has just been cleared, so false with an empty MsgErro means there was nothing to read:
  // no text here, or an NFeDFe without its inner event further down.
  if (XmlRetorno.empty())
    return false;
  try {
    // The elements below wrap nodes of document_'s tree, so the document must not be loaded again
    // while they are in use.
    document_.LoadFromXml(XmlRetorno);
    const XmlElement raiz = Local(document_.Root());
    // A missing root gives an empty name, which matches none of the branches. Any name outside
    // them leads only to the signature search and still returns true, so true says the XML was
    // read, not that an event was found in it.
    const std::string nome = raiz.Node() ? raiz.Node()->LocalName() : "";
    XmlElement evento; // the evento read, whose signature counts when the root has none
    if (nome == "procEventoNFe" || nome == "envEvento") {
      versao = raiz.Atributo("versao");
      // A missing child comes back as an empty element, which the Ler methods test for, so these
      // lookups can be chained without a check at each step.
      evento = raiz["evento"];
      LerInfEvento(evento["infEvento"]);
      LerRetEnvEvento(raiz);
    }
    if (nome == "NFeDFe") {
      // Here the processed event sits inside an outer element of the same name, hence the double
      // lookup. Versao and evento are taken from the inner one.
      const XmlElement proc = raiz["procEventoNFe"]["procEventoNFe"];
      if (!proc)
        return false;
      versao = proc.Atributo("versao");
      evento = proc["evento"];
      LerInfEvento(evento["infEvento"]);
      LerRetEnvEvento(raiz);
    }
    if (nome == "retEnvEvento")
      LerRetEnvEvento(raiz);
    if (nome == "evento")
      LerInfEvento(raiz["infEvento"]);
    // Found by its namespace: other programs write it under a prefix.
    TVektXmlNode *assinatura = FindSignatureNode(raiz.Node());
    // For a bare evento the root itself is the signed element and this variable is still empty.
    // The second search serves the wrapped forms, where evento was set above.
    if (!assinatura)
      assinatura = FindSignatureNode(evento.Node());
    ReadSignatureNode(assinatura, Signature);
    return true;
  } catch (const std::exception &e) {
    // Fields and list items filled before the exception keep their values, so a caller should not
    // use the result after false.
    MsgErro = MotivoDaFalha(e);
    return false;
  }
}

// Takes either a batch reply or the root that wraps an event together with its reply, since both
// are searched for retEvento in the same way.
void TRetEventoNFe::LerRetEnvEvento(XmlElement g) {
  if (!g)
    return;
  versao = g.Atributo("versao");
  idLote = g.Int64("idLote");
  // An absent tpAmb leaves the current value alone. The fields that follow are assigned whether or
  // not their element is there.
  if (const std::string amb = g.Str("tpAmb"); !amb.empty())
    tpAmb = Codigo(StrToTpAmb, amb);
  verAplic = g.Str("verAplic");
  cOrgao = g.Codigo("cOrgao");
  cStat = g.Codigo("cStat");
  xMotivo = g.Str("xMotivo");
  // One list entry results from each retEvento that has an infEvento; one without it adds nothing,
  // because the callee returns before it creates the entry.
  for (const XmlElement &ret : g.Com(Busca::PorNome).Todos("retEvento"))
    LerRetInfEvento(ret.Com(Busca::PorNomeLocal)["infEvento"]);
}

void TRetEventoNFe::LerRetInfEvento(XmlElement g) {
  if (!g)
    return;
  // The entry joins the list before its fields are read, so an exception further down leaves it
  // there partly filled.
  TRetInfEvento &r = retEvento.New().RetInfEvento;
  r.XML = g.OuterXml();
  r.Id = g.Atributo("Id");
  r.tpAmb = Codigo(StrToTpAmb, g.Str("tpAmb"));
  r.verAplic = g.Str("verAplic");
  r.cOrgao = g.Codigo("cOrgao");
  r.cStat = g.Codigo("cStat");
  r.xMotivo = g.Str("xMotivo");
  r.chNFe = g.Str("chNFe");
  r.tpEvento = TipoDoCodigo(g.Str("tpEvento"));
  r.xEvento = g.Str("xEvento");
  r.nSeqEvento = g.Codigo("nSeqEvento");
  r.CNPJDest = g.Str("CNPJDest");
  // The recipient is named by one of two elements but stored in one field; CNPJDest wins, and
  // CPFDest is consulted only when that is empty.
  if (r.CNPJDest.empty())
    r.CNPJDest = g.Str("CPFDest");
  r.emailDest = g.Str("emailDest");
  r.cOrgaoAutor = g.Codigo("cOrgaoAutor");
  r.dhRegEvento = g.Dat("dhRegEvento");
  r.nProt = g.Str("nProt");
  for (const XmlElement &pend : g.Com(Busca::PorNome).Todos("chNFePend"))
    r.chNFePend.New().ChavePend = pend.Com(Busca::PorNomeLocal).Str("chNFePend");
}

void TRetEventoNFe::LerInfEvento(XmlElement g) {
  if (!g)
    return;
  TInfEvento &e = InfEvento;
  e.Id = g.Atributo("Id");
  // When the code read is 0, cOrgao() falls back to the first two digits of the chNFe stored
  // below.
  e.SetcOrgao(g.Codigo("cOrgao"));
  e.tpAmb = Codigo(StrToTpAmb, g.Str("tpAmb"));
  e.CNPJ = ReadNodeCNPJCPF(g.Node());
  e.chNFe = g.Str("chNFe");
  e.dhEvento = g.Dat("dhEvento");
  // Must come before LerDetalhe: three of the methods it calls switch on this field, and with a
  // stale type they would read the wrong groups or none.
  e.tpEvento = TipoDoCodigo(g.Str("tpEvento"));
  e.nSeqEvento = g.Codigo("nSeqEvento");
  e.versaoEvento = g.Str("verEvento");
  // Without detEvento the detail is not touched at all, so xCondUso does not receive the standard
  // conditions either.
  if (const XmlElement det = g["detEvento"])
    LerDetalhe(det);
}

// The first two methods run for every event type. The other three switch on InfEvento.tpEvento,
// and no type has a case in more than one of them, so their order among themselves does not
// matter. A new type-specific group needs a case in just one of the three.
void TRetEventoNFe::LerDetalhe(XmlElement g) {
  LerCamposDetalhe(g);
  LerGruposDetalhe(g);
  LerCamposReforma(g);
  LerGruposFornecedor(g);
  LerGruposAdquirente(g);
}

// The fields of the detail that any event type may carry.
void TRetEventoNFe::LerCamposDetalhe(XmlElement g) {
  TDetEvento &d = InfEvento.detEvento;
  d.descEvento = g.Str("descEvento");
  d.xCorrecao = g.Str("xCorrecao");
  // Through the setter for every event: without xCondUso the detail holds the
  // correction letter's conditions.
  d.SetxCondUso(g.Str("xCondUso"));
  d.nProt = g.Str("nProt");
  d.xJust = g.Str("xJust");
  d.cOrgaoAutor = g.Int("cOrgaoAutor");
  // Optional codes are converted only when there is text, so an absent element keeps the value the
  // field already had. The same test guards tpNF and tpAutorizacao.
  if (const std::string autor = g.Str("tpAutor"); !autor.empty())
    d.tpAutor = Codigo(StrToTpAutor, autor);
  d.verAplic = g.Str("verAplic");
  d.dhEmi = g.Dat("dhEmi");
  if (const std::string tpNF = g.Str("tpNF"); !tpNF.empty())
    d.tpNF = Codigo(StrToTpNF, tpNF);
  d.IE = g.Str("IE");
  d.dhEntrega = g.Dat("dhEntrega");
  d.nDoc = g.Str("nDoc");
  d.xNome = g.Str("xNome");
  d.latGPS = g.Dbl("latGPS");
  d.longGPS = g.Dbl("longGPS");
  d.hashComprovante = g.Str("hashComprovante");
  d.dhHashComprovante = g.Dat("dhHashComprovante");
  d.nProtEvento = g.Str("nProtEvento");
  d.idPedidoCancelado = g.Str("idPedidoCancelado");
  // The guard matters here because the default, tpautNenhum, marks the field as not chosen; an
  // absent element has to leave that mark in place.
  if (const std::string tipo = g.Str("tpAutorizacao"); !tipo.empty())
    d.tpAutorizacao = Codigo(StrToTpAutorizacao, tipo);
  d.dhTentativaEntrega = g.Dat("dhTentativaEntrega");
  d.nTentativa = g.Int("nTentativa");
  d.tpMotivo = Codigo(StrToTpMotivo, g.Str("tpMotivo"));
  d.xJustMotivo = g.Str("xJustMotivo");
  d.hashTentativaEntrega = g.Str("hashTentativaEntrega");
  d.dhHashTentativaEntrega = g.Dat("dhHashTentativaEntrega");
}

// The repeated groups of the older events: recipient, authorised downloaders,
// requested items, payments.
void TRetEventoNFe::LerGruposDetalhe(XmlElement g) {
  TDetEvento &d = InfEvento.detEvento;
  // The three amounts are children of dest in the XML but are stored on the detail itself, not in
  // d.dest. Without a dest element they are not assigned.
  if (const XmlElement dest = g["dest"]) {
    d.dest.UF = dest.Str("UF");
    d.dest.CNPJCPF = ReadNodeCNPJCPF(dest.Node());
    d.dest.idEstrangeiro = dest.Str("idEstrangeiro");
    d.dest.IE = dest.Str("IE");
    d.vNF = dest.Cur("vNF");
    d.vICMS = dest.Cur("vICMS");
    d.vST = dest.Cur("vST");
  }
  if (const XmlElement aut = g["autXML"])
    d.autXML.New().CNPJCPF = ReadNodeCNPJCPF(aut.Node());
  for (const XmlElement &item : Grupos(g, "itemPedido")) {
    TitemPedidoCollectionItem &i = d.itemPedido.New();
    // The writer sends numItem as an attribute; a child element is read too.
    i.numItem = item.TemAtributo("numItem") ? runtime::StrToInt(item.Atributo("numItem"))
                                            : item.Int("numItem");
    i.qtdeItem = item.Cur("qtdeItem");
  }
  for (const XmlElement &pag : Grupos(g, "detPag")) {
    TdetPagCollectionItem &p = d.detPag.New();
    p.indPag = StrToIndicadorPagamento(pag.Str("indPag"));
    if (const std::string tPag = pag.Str("tPag"); !tPag.empty())
      p.tPag = Codigo(StrToTPag, tPag);
    p.xPag = pag.Str("xPag");
    p.vPag = pag.Cur("vPag");
    p.dPag = pag.Dat("dPag");
    p.CNPJPag = pag.Str("CNPJPag");
    p.UFPag = pag.Str("UFPag");
    p.CNPJIF = pag.Str("CNPJIF");
    // Without the element tBand keeps its default of 255, which lies outside the brands and means
    // none was given.
    if (const std::string tBand = pag.Str("tBand"); !tBand.empty())
      p.tBand = Codigo(StrToTBand, tBand);
    p.cAut = pag.Str("cAut");
    p.CNPJReceb = pag.Str("CNPJReceb");
    p.UFReceb = pag.Str("UFReceb");
  }
}

// The single fields of some event types: the generic cancellation, the
// acceptances and the delivery forecast.
void TRetEventoNFe::LerCamposReforma(XmlElement g) {
  TDetEvento &d = InfEvento.detEvento;
  // Relies on the type stored by LerInfEvento; types not listed leave these fields as they are.
  switch (InfEvento.tpEvento) {
  case TtpEvento::CancGenerico:
    d.tpEventoAut = g.Str("tpEventoAut");
    // LerCamposDetalhe has already read this same element for every type, so the second assignment
    // stores the same value.
    d.nProtEvento = g.Str("nProtEvento");
    break;
  case TtpEvento::AceiteDebitoApuracaoNotaCredito:
  case TtpEvento::ManifPedTransfCredIBSSucessao:
  case TtpEvento::ManifPedTransfCredCBSSucessao:
    // The three acceptance types share one field, which is set through its setter because it is
    // private.
    d.SetindAceitacao(StrToIndAceitacao(g.Str("indAceitacao")));
    break;
  case TtpEvento::AtualizacaoDataPrevisaoEntrega:
    d.dPrevEntrega = g.Dat("dPrevEntrega");
    break;
  default:
    break;
  }
}

// The IBS/CBS groups of the supplier's events (112xxx).
void TRetEventoNFe::LerGruposFornecedor(XmlElement g) {
  TDetEvento &d = InfEvento.detEvento;
  // The type picks the destination list, since element names repeat between events: gConsumo goes
  // to gConsumoZFM here but to d.gConsumo for DestItemConsPessoal, and gPerecimento is likewise
  // split between supplier and acquirer.
  switch (InfEvento.tpEvento) {
  case TtpEvento::ImporALCZFM:
    LerGruposNumerados(g, "gConsumo", d.gConsumoZFM,
                       [&](const XmlElement &x, TgConsumoZFMCollectionItem &i) {
                         LerValoresIBSCBS(x, i);
                         const XmlElement e = x["gControleEstoque"];
                         i.gControleEstoque.qtde = e.Dbl("qtde");
                         i.gControleEstoque.unidade = e.Str("unidade");
                       });
    break;
  case TtpEvento::PerecPerdaRouboFurtoTranspContratFornec:
    LerGruposNumerados(g, "gPerecimento", d.gPerecimentoForn,
                       [&](const XmlElement &x, TgPerecimentoFornCollectionItem &i) {
                         LerValoresIBSCBS(x, i);
                         const XmlElement e = x["gControleEstoque"];
                         i.gControleEstoque.qPerecimento = e.Dbl("qPerecimento");
                         i.gControleEstoque.uPerecimento = e.Str("uPerecimento");
                         // The stock group of this event has a vIBS and a vCBS of its own, apart
                         // from the item's amounts of the same names read above. The acquirer's
                         // loss event has only quantity and unit there.
                         i.gControleEstoque.vIBS = e.Dbl("vIBS");
                         i.gControleEstoque.vCBS = e.Dbl("vCBS");
                       });
    break;
  case TtpEvento::FornecNaoRealizPagAntec:
    LerGruposNumerados(g, "gItemNaoFornecido", d.gItemNaoFornecido,
                       [&](const XmlElement &x, TgItemNaoFornecidoCollectionItem &i) {
                         LerValoresIBSCBS(x, i);
                         const XmlElement e = x["gControleEstoque"];
                         i.gControleEstoque.qNaoFornecida = e.Dbl("qNaoFornecida");
                         i.gControleEstoque.uNaoFornecida = e.Str("uNaoFornecida");
                       });
    break;
  default:
    break;
  }
}

// The IBS/CBS groups of the acquirer's events (211xxx).
void TRetEventoNFe::LerGruposAdquirente(XmlElement g) {
  TDetEvento &d = InfEvento.detEvento;
  switch (InfEvento.tpEvento) {
  case TtpEvento::SolicApropCredPres:
    LerGruposNumerados(g, "gCredPres", d.gCredPres,
                       [&](const XmlElement &x, TgCredPresCollectionItem &i) {
                         // This item holds a calculation base and two credit parts instead of the
                         // plain vIBS and vCBS, so the shared helper does not apply.
                         i.vBC = x.Dbl("vBC");
                         // Reads one part, and is used for both because gIBS and gCBS have the
                         // same fields. A missing part returns early and keeps its defaults, so a
                         // group with only gIBS leaves the rates and amounts of gCBS at 0.
                         auto parte = [](const XmlElement &y, TgIBSgCBS &p) {
                           if (!y)
                             return;
                           p.cCredPres = StrToCCredPres(y.Str("cCredPres"));
                           p.pCredPres = y.Dbl("pCredPres");
                           p.vCredPres = y.Dbl("vCredPres");
                         };
                         parte(x["gIBS"], i.gIBS);
                         parte(x["gCBS"], i.gCBS);
                       });
    break;
  case TtpEvento::DestItemConsPessoal:
    LerGruposNumerados(g, "gConsumo", d.gConsumo,
                       [&](const XmlElement &x, TgConsumoCollectionItem &i) {
                         LerValoresIBSCBS(x, i);
                         const XmlElement e = x["gControleEstoque"];
                         i.gControleEstoque.qConsumo = e.Dbl("qConsumo");
                         i.gControleEstoque.uConsumo = e.Str("uConsumo");
                         const XmlElement ref = x["DFeReferenciado"];
                         // This nItem belongs to the referenced document and is read from the XML,
                         // unlike i.nItem, which is the position of the group.
                         i.DFeReferenciado.nItem = ref.Int("nItem");
                         i.DFeReferenciado.chaveAcesso = ref.Str("chaveAcesso");
                       });
    break;
  case TtpEvento::PerecPerdaRouboFurtoTranspContratAqu:
    // Same element name as in the supplier's event, but a different item type and list, so the two
    // lambdas cannot be exchanged.
    LerGruposNumerados(g, "gPerecimento", d.gPerecimento,
                       [&](const XmlElement &x, TgPerecimentoCollectionItem &i) {
                         LerValoresIBSCBS(x, i);
                         const XmlElement e = x["gControleEstoque"];
                         i.gControleEstoque.qPerecimento = e.Dbl("qPerecimento");
                         i.gControleEstoque.uPerecimento = e.Str("uPerecimento");
                       });
    break;
  case TtpEvento::ImobilizacaoItem:
    LerGruposNumerados(g, "gImobilizacao", d.gImobilizacao,
                       [&](const XmlElement &x, TgImobilizacaoCollectionItem &i) {
                         LerValoresIBSCBS(x, i);
                         const XmlElement e = x["gControleEstoque"];
                         i.gControleEstoque.qImobilizado = e.Dbl("qImobilizado");
                         i.gControleEstoque.uImobilizado = e.Str("uImobilizado");
                       });
    break;
  case TtpEvento::SolicApropCredCombustivel:
    LerGruposNumerados(g, "gConsumoComb", d.gConsumoComb,
                       [&](const XmlElement &x, TgConsumoCombCollectionItem &i) {
                         LerValoresIBSCBS(x, i);
                         const XmlElement e = x["gControleEstoque"];
                         i.gControleEstoque.qComb = e.Dbl("qComb");
                         i.gControleEstoque.uComb = e.Str("uComb");
                       });
    break;
  case TtpEvento::SolicApropCredBensServicos:
    // The credit item has no stock group, only its two amounts, so nothing beyond the group's
    // direct children is read.
    LerGruposNumerados(g, "gCredito", d.gCredito,
                       [](const XmlElement &x, TgCreditoCollectionItem &i) {
                         i.vCredIBS = x.Dbl("vCredIBS");
                         i.vCredCBS = x.Dbl("vCredCBS");
                       });
    break;
  // Every other type, the supplier's included, passes through without adding to any list.
  default:
    break;
  }
}
} // namespace vekt::fiscal::messages
