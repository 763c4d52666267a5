/*
 * Turns a batch of invoice events into the XML text sent to the authority, gathering alerts about
 * bad values instead of stopping at them. GerarXml builds the envEvento root and has GerarEvento
 * add one evento per item, which leads through GerarInfEvento to GerarDetEvento, where the event
 * type alone decides which detail elements are written. Elements come out in the order they are
 * appended, so the order of statements is the order of the document. The document, the alert list
 * and the accent option are shared by the whole run. Each Id must be set before infEvento is
 * built, and the accent option before detEvento.
 */
#include "fiscal/messages/event_writer.h"

#include "base/strings.h"
#include "base/time_zone.h"
#include "fiscal/model/dfe_texts.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/model/nfe_writer.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::messages {
using namespace model;

// Written as xCondUso only when tpAutorizacao is "1". The pieces are joined by the compiler, so
// the space ending the first two keeps the words apart. The text contains an accent, one reason
// AtorInteressadoNFe is listed in MantemAcentos.
static const char *const kCondUsoAtorInteressado =
    "O emitente ou destinatário da NF-e, declara que permite o transportador declarado no campo "
    "CNPJ/CPF deste evento a autorizar os transportadores subcontratados ou redespachados a terem "
    "acesso ao download da NF-e";

// Starts with default options. One of them, RetirarAcentos, is changed later by GerarInfEvento, so
// an instance's options depend on the events it has already written.
TEventoNFe::TEventoNFe() : TVektXmlWriter(std::make_unique<TVektXmlWriterOptions>()) {}

// Letters kept: an alphanumeric CNPJ is part of the key and of the Id.
static std::string Alfanumericos(const std::string &texto) {
  // Separators go and letters become capitals, so a formatted 12.345.678/0001-95 is reduced to 14
  // characters. The length tests that choose between CNPJ and CPF rely on this, as does the length
  // check on the Id.
  return runtime::UpperCase(base::ExtrairAlfanumericos(texto));
}

// The zero date is no value: a required field is then reported empty.
static std::string DataHoraComFuso(const std::string &uf, TDateTime valor) {
  return valor.IsZero() ? "" : base::DataHoraISOComFusoUF(uf, valor);
}

// Takes the offset from a numeric state or agency code, where the overload above takes it from the
// state's letters. The argument's type selects the overload: cOrgao and cOrgaoAutor come here,
// while d.UF goes to the other.
static std::string DataHoraComFuso(int codigoUF, TDateTime valor) {
  return valor.IsZero() ? "" : base::DataHoraISOComFusoCodigoUF(codigoUF, valor);
}

// The recipient's manifestations are signed by the recipient, whose CNPJ
// stays whole whatever the key's series says.
static bool EhManifestacaoDestinatario(TtpEvento tipo) {
  // GerarAutor uses this to leave a 14-character document untouched for these four types, even
  // when the key's series falls between 910 and 969.
  return tipo == TtpEvento::ManifDestConfirmacao || tipo == TtpEvento::ManifDestCiencia ||
         tipo == TtpEvento::ManifDestDesconhecimento ||
         tipo == TtpEvento::ManifDestOperNaoRealizada;
}

// The tax-reform events close the enumeration, from 112110 to 112150.
static bool EhReforma(TtpEvento tipo) {
  // A comparison of enumerator positions, not of event codes. An enumerator inserted between these
  // two counts as a tax-reform event at once: it keeps accents and gets the P19 description ID.
  return tipo >= TtpEvento::PagIntegLibCredPresAdq &&
         tipo <= TtpEvento::AtualizacaoDataPrevisaoEntrega;
}

// Events whose texts carry accents on the wire.
static bool MantemAcentos(TtpEvento tipo) {
  // Read for each event just before its detail is built. A type missing here can still come out
  // with accents if an earlier event of the same writer turned their removal off.
  return EhReforma(tipo) || tipo == TtpEvento::AtorInteressadoNFe ||
         tipo == TtpEvento::CancConcFinanceira;
}

// The events whose detail IDs are of the P family (descEvento P19).
static bool DetalheP(TtpEvento tipo) {
  // Together with DetalheHP this is the gate to detEvento: a type in neither gets no detail. A new
  // event type therefore needs an entry in one of the two and a case in one of the four
  // GerarDetalhe methods.
  return EhReforma(tipo) || tipo == TtpEvento::ConcFinanceira ||
         tipo == TtpEvento::CancConcFinanceira;
}

// The events with a detail of the HP family (descEvento HP19).
static bool DetalheHP(TtpEvento tipo) {
  // Decides only the ID of descEvento and that a detail exists. The fields below may use the other
  // family: InsucessoEntregaNFe is listed here, yet its own fields carry P20 to P37.
  switch (tipo) {
  case TtpEvento::CCe:
  case TtpEvento::Cancelamento:
  case TtpEvento::ManifDestConfirmacao:
  case TtpEvento::ManifDestCiencia:
  case TtpEvento::ManifDestDesconhecimento:
  case TtpEvento::ManifDestOperNaoRealizada:
  case TtpEvento::EPECNFe:
  case TtpEvento::PedProrrog1:
  case TtpEvento::PedProrrog2:
  case TtpEvento::CanPedProrrog1:
  case TtpEvento::CanPedProrrog2:
  case TtpEvento::CancelamentoPorSubstituicao:
  case TtpEvento::ComprEntregaNFe:
  case TtpEvento::CancComprEntregaNFe:
  case TtpEvento::AtorInteressadoNFe:
  case TtpEvento::InsucessoEntregaNFe:
  case TtpEvento::CancInsucessoEntregaNFe:
  case TtpEvento::CancGenerico:
    return true;
  default:
    return false;
  }
}

// The only value returned is true, even when alerts were raised. A caller that wants to know
// whether the batch is fit to send has to look at the alert list after the call.
bool TEventoNFe::GerarXml() {
  // Both are emptied first so that a second call on the same writer reports and contains only its
  // own batch. The options are not reset here.
  ListaDeAlertas().Clear();
  Document().Clear();

  TVektXmlNodePtr raiz = CreateElement("envEvento", NFeNamespace);
  raiz->SetAttribute("versao", versao);
  // The reference is taken before the root is moved into the document, because raiz no longer
  // holds the node afterwards. The events are then appended through the reference.
  TVektXmlNode &envEvento = *raiz;
  Document().SetRoot(std::move(raiz));
  envEvento.AppendChild(
      AddNode(tcInt64, "#1", "idLote", 1, 15, kObrigatorio, idLote, "Numero do Lote"));
  for (TInfEventoCollectionItem &item : Evento)
    envEvento.AppendChild(GerarEvento(item));
  // The count is checked after the loop, so nothing is cut off: with 21 events all 21 are in the
  // text and one alert is added.
  if (Evento.Count() > 20)
    AddAlert("#1", "evento", "", LimiteExcedido(20));

  xml_ = Document().GetXml();
  // Puts the whole text on one line, and also removes line breaks inside field values. Working
  // byte by byte on UTF-8 cannot split a character, since neither byte occurs within a multi-byte
  // sequence; the conversion to ANSI follows for that reason.
  std::erase_if(xml_, [](char c) { return c == '\r' || c == '\n'; });
  // From here on xml_ is no longer UTF-8. Code that edits the text as UTF-8 belongs before this
  // step.
  xml_ = base::ConverterUtf8ParaAnsi(xml_);
  return true;
}

// Changes the item as well as reading it: the computed Id is stored in the caller's event,
// replacing any value it had, and GerarInfEvento then writes it as the attribute.
TVektXmlNodePtr TEventoNFe::GerarEvento(TInfEventoCollectionItem &item) {
  TInfEvento &evento = item.InfEvento;
  // The Id is "ID", the event type, the key and the sequence in two places. For type 210200 and
  // sequence 1 it is "ID210200", the 44 characters of the key, then "01": 2 + 6 + 44 + 2 = 54.
  evento.Id = "ID" + evento.TipoEvento() + Alfanumericos(evento.chNFe) +
              base::InteiroComZeros(evento.nSeqEvento, 2);
  // Catches mainly a short or empty key: one of 43 characters gives an Id of 53. The event is
  // still written with that Id.
  if (evento.Id.size() < 54)
    AddAlert("HP07", "ID", "", "ID de Evento inválido");

  TVektXmlNodePtr node = CreateElement("evento", NFeNamespace);
  node->SetAttribute("versao", versao);
  node->AppendChild(GerarInfEvento(evento));
  // An item whose signature has no URI is written unsigned, without a Signature element. When
  // present, the signature follows infEvento as its sibling, not inside it.
  if (!item.Signature.URI.empty())
    node->AppendChild(AddSignature(item.Signature));
  return node;
}

// Expects evento.Id to have been filled by GerarEvento. The common fields come first, then the
// type-specific detail as the last child.
TVektXmlNodePtr TEventoNFe::GerarInfEvento(TInfEvento &evento) {
  TVektXmlNodePtr node = CreateElement("infEvento");
  node->SetAttribute("Id", evento.Id);
  node->AppendChild(AddNode(tcInt, "HP08", "cOrgao", 1, 2, kObrigatorio, evento.cOrgao()));
  node->AppendChild(
      AddNode(tcStr, "HP09", "tpAmb", 1, 1, kObrigatorio, TpAmbToStr(evento.tpAmb), DscTpAmb));
  node->AppendChild(GerarAutor(evento));
  node->AppendChild(AddNode(tcStr, "HP12", "chNFe", 44, 44, kObrigatorio, evento.chNFe, DscChave));
  // The length limits on the field say nothing about the key's content, so that is checked
  // separately. An invalid key stays in the document and is only reported.
  if (!ChaveAcessoValida(evento.chNFe))
    AddAlert("HP12", "chNFe", DscChave, "Chave de NF-e inválida");
  // The offset follows the agency code of the event, not the clock settings of the machine or the
  // state in the detail.
  node->AppendChild(AddNode(tcStr, "HP13", "dhEvento", 1, 50, kObrigatorio,
                            DataHoraComFuso(evento.cOrgao(), evento.dhEvento)));
  node->AppendChild(AddNode(tcInt, "HP14", "tpEvento", 6, 6, kObrigatorio, evento.TipoEvento()));
  node->AppendChild(AddNode(tcInt, "HP15", "nSeqEvento", 1, 2, kObrigatorio, evento.nSeqEvento));
  // The layout version of the writer is reused here; the same versao is also the attribute of
  // envEvento, evento and detEvento, so one batch cannot mix versions.
  node->AppendChild(AddNode(tcStr, "HP16", "verEvento", 1, 4, kObrigatorio, versao));
  // Deliberately never switched back: later events and batches of this
  // writer keep their accents too.
  if (MantemAcentos(evento.tpEvento))
    Opcoes().RetirarAcentos = false;
  node->AppendChild(GerarDetEvento(evento));
  return node;
}

// The event's own CNPJ field wins, and the key is consulted only when that field has no letters or
// digits. Exactly one of the two elements, CNPJ or CPF, is returned.
TVektXmlNodePtr TEventoNFe::GerarAutor(const TInfEvento &evento) {
  std::string documento = Alfanumericos(evento.CNPJ);
  if (documento.empty())
    documento = CNPJCPFDaChave(evento.chNFe);
  // An individual issuer (series 910 to 969) signs with the CPF that the
  // key carries in the last 11 places of its CNPJ field.
  const int serie = SerieDaChave(evento.chNFe);
  // Dropping the first 3 of 14 characters leaves the 11 of a CPF: "00011122233344" becomes
  // "11122233344". The length test keeps a document already given as 11 characters from being cut
  // again. The cut must precede the length test below, which then picks the CPF element.
  if (documento.size() == 14 && serie >= 910 && serie <= 969 &&
      !EhManifestacaoDestinatario(evento.tpEvento))
    documento = documento.substr(3);
  // Length alone selects the element. Anything that is not 14 characters, an empty document
  // included, goes on to the CPF branch and is checked there.
  if (documento.size() == 14) {
    TVektXmlNodePtr node = AddNode(tcStr, "HP10", "CNPJ", 14, 14, kObrigatorio, documento, DscCNPJ);
    if (!CNPJValido(documento))
      AddAlert("HP10", "CNPJ", DscCNPJ, ErrMsgInvalido);
    return node;
  }
  TVektXmlNodePtr node = AddNode(tcStr, "HP11", "CPF", 11, 11, kObrigatorio, documento, DscCPF);
  if (!CPFValido(documento))
    AddAlert("HP11", "CPF", DscCPF, ErrMsgInvalido);
  return node;
}

// The same three elements have different field IDs from one event to another, so the caller
// supplies them. The author type comes from the detail, unlike in GerarBlocoEmitente.
void TEventoNFe::GerarBlocoAutor(TVektXmlNode &det, const TDetEvento &d, const char *idOrgao,
                                 const char *idTpAutor, const char *idVerAplic) {
  det.AppendChild(AddNode(tcInt, idOrgao, "cOrgaoAutor", 1, 2, kObrigatorio, d.cOrgaoAutor));
  det.AppendChild(
      AddNode(tcStr, idTpAutor, "tpAutor", 1, 1, kObrigatorio, TpAutorToStr(d.tpAutor)));
  det.AppendChild(AddNode(tcStr, idVerAplic, "verAplic", 1, 20, kObrigatorio, d.verAplic));
}

// The block of the events the issuer signs: tpAutor is always "1".
static void GerarBlocoEmitente(TEventoNFe &w, TVektXmlNode &det, const TDetEvento &d) {
  det.AppendChild(w.AddNode(tcInt, "HP20", "cOrgaoAutor", 1, 2, kObrigatorio, d.cOrgaoAutor));
  det.AppendChild(w.AddNode(tcStr, "HP21", "tpAutor", 1, 1, kObrigatorio, "1"));
  det.AppendChild(w.AddNode(tcStr, "HP22", "verAplic", 1, 20, kObrigatorio, d.verAplic));
}

// ---- The IBS/CBS groups: nItem, vIBS and vCBS, then a stock-control group
// of a quantity and its unit.

namespace {
/// The IDs of one family of groups, in the order of their elements.
struct IdsGrupo {
  // Filled by position in the constants below, so the order of these members must match the order
  // of the IDs listed there.
  const char *vIBS, *vCBS, *quantidade, *unidade;
};
/// The quantity and unit of one group's stock control.
struct Estoque {
  const char *tagQuantidade;
  double quantidade;
  const char *tagUnidade;
  // A reference into the list item, not a copy. The callers build this struct as a temporary in
  // the call to GrupoEstoque, which uses it before returning; keeping it beyond that call would
  // need a copy.
  const std::string &unidade;
};
} // namespace

constexpr IdsGrupo kIdsAdquirente{"HP25", "HP26", "HP28", "HP29"};
constexpr IdsGrupo kIdsFornecedor{"P25", "P26", "P28", "P29"};
// Numbered one lower than the supplier family for the two taxes, P24 and P25, but the same for
// quantity and unit.
constexpr IdsGrupo kIdsNaoFornecido{"P24", "P25", "P28", "P29"};

// The part common to groups with and without stock control. The tax tags are parameters because
// gCredito names them vCredIBS and vCredCBS instead of vIBS and vCBS.
static TVektXmlNodePtr GrupoItem(TEventoNFe &w, const char *tag, int nItem, const char *idIBS,
                                 const char *tagIBS, double vIBS, const char *idCBS,
                                 const char *tagCBS, double vCBS) {
  TVektXmlNodePtr node = w.CreateElement(tag);
  node->SetAttribute("nItem", runtime::IntToStr(nItem));
  node->AppendChild(w.AddNode(tcDe2, idIBS, tagIBS, 1, 15, kObrigatorio, vIBS));
  node->AppendChild(w.AddNode(tcDe2, idCBS, tagCBS, 1, 15, kObrigatorio, vCBS));
  return node;
}

/// \p item is any of the IBS/CBS items with nItem, vIBS and vCBS.
template <class Item>
static TVektXmlNodePtr GrupoEstoque(TEventoNFe &w, const char *tag, const IdsGrupo &ids,
                                    const Item &item, const Estoque &e,
                                    int16_t maxQuantidade = 15) {
  // The taxes come first, then the stock control. The finished group is handed back still
  // unattached, which lets a caller add to it: the supplier's loss event extends gControleEstoque
  // and the personal-consumption event appends DFeReferenciado.
  TVektXmlNodePtr node =
      GrupoItem(w, tag, item.nItem, ids.vIBS, "vIBS", item.vIBS, ids.vCBS, "vCBS", item.vCBS);
  TVektXmlNode &estoque = *node->AppendChild(w.CreateElement("gControleEstoque"));
  estoque.AppendChild(w.AddNode(tcDe4, ids.quantidade, e.tagQuantidade, 1, maxQuantidade,
                                kObrigatorio, e.quantidade));
  estoque.AppendChild(w.AddNode(tcStr, ids.unidade, e.tagUnidade, 1, 6, kObrigatorio, e.unidade));
  return node;
}

// Each item of \p lista through \p gerar, then the count alert.
template <class Lista, class Gerar>
static void GerarLista(TEventoNFe &w, TVektXmlNode &det, const Lista &lista, const char *tag,
                       int limite, Gerar gerar) {
  // An empty list adds neither elements nor an alert. Items over the limit are written all the
  // same: 991 items with a limit of 990 give 991 groups and one alert. The tag passed in serves
  // the alert only; gerar names the elements.
  for (const auto &item : lista)
    det.AppendChild(gerar(item));
  if (lista.Count() > limite)
    w.AddAlert("#1", tag, "", LimiteExcedido(limite));
}

TVektXmlNodePtr TEventoNFe::GerarDetEvento(const TInfEvento &evento) {
  const TtpEvento tipo = evento.tpEvento;
  const bool hp = DetalheHP(tipo);
  // Tested before anything is created, so an unlisted type yields a null node instead of a
  // detEvento holding just a description. No alert is raised here.
  if (!hp && !DetalheP(tipo))
    return nullptr; // a type this writer has no detail for

  TVektXmlNodePtr node = CreateElement("detEvento");
  node->SetAttribute("versao", versao);
  TVektXmlNode &det = *node;
  // Up to 100: the tax-reform descriptions are longer than the older 60.
  det.AppendChild(
      AddNode(tcStr, hp ? "HP19" : "P19", "descEvento", 4, 100, kObrigatorio, evento.DescEvento()));
  // Each type is written by the one of these that lists it; 210200 and 210210
  // have nothing after descEvento.
  GerarDetalheNFe(det, evento);
  // All four methods are called for every type that gets this far. No type is a case in more than
  // one of them, so at most one writes and the order of the four calls has no effect.
  GerarDetalheEntrega(det, evento);
  GerarDetalheFornecedor(det, evento);
  GerarDetalheAdquirente(det, evento);
  return node;
}

// Appends at the end of det, so within each case the calls must stay in the order in which the
// elements are to appear.
void TEventoNFe::AddCampo(TVektXmlNode &det, uint8_t tipoCampo, const char *id, const char *tag,
                          int16_t min, int16_t max, int16_t ocorrencia,
                          const runtime::Variant &valor, const std::string &dsc) {
  det.AppendChild(AddNode(tipoCampo, id, tag, min, max, ocorrencia, valor, dsc));
}

// The events of the invoice itself: correction, cancellation, the recipient's
// manifestations, EPEC, the extension requests and the substitution.
void TEventoNFe::GerarDetalheNFe(TVektXmlNode &det, const TInfEvento &evento) {
  const TDetEvento &d = evento.detEvento;
  switch (evento.tpEvento) {
  case TtpEvento::CCe:
    AddCampo(det, tcStr, "HP20", "xCorrecao", 15, 1000, kObrigatorio, d.xCorrecao);
    AddCampo(det, tcStr, "HP20a", "xCondUso", 1, 5000, kObrigatorio, d.xCondUso());
    break;
  case TtpEvento::Cancelamento:
    AddCampo(det, tcStr, "HP20", "nProt", 15, 15, kObrigatorio, d.nProt);
    AddCampo(det, tcStr, "HP21", "xJust", 15, 255, kObrigatorio, d.xJust);
    break;
  case TtpEvento::ManifDestDesconhecimento:
    // Optional for this manifestation, whereas ManifDestOperNaoRealizada requires the same element
    // with the same limits.
    AddCampo(det, tcStr, "HP20", "xJust", 15, 255, kOpcional, d.xJust);
    break;
  case TtpEvento::ManifDestOperNaoRealizada:
    AddCampo(det, tcStr, "HP20", "xJust", 15, 255, kObrigatorio, d.xJust);
    break;
  case TtpEvento::EPECNFe:
    GerarEPEC(det, evento);
    break;
  case TtpEvento::PedProrrog1:
  case TtpEvento::PedProrrog2:
    AddCampo(det, tcStr, "HP20", "nProt", 15, 15, kObrigatorio, d.nProt);
    GerarItemPedido(det, d);
    break;
  case TtpEvento::CanPedProrrog1:
  case TtpEvento::CanPedProrrog2:
    // The length of 54 is that of the Id built in GerarEvento: 2 + 6 + 44 + 2.
    AddCampo(det, tcStr, "HP20", "idPedidoCancelado", 54, 54, kObrigatorio, d.idPedidoCancelado);
    AddCampo(det, tcStr, "HP21", "nProt", 15, 15, kObrigatorio, d.nProt);
    break;
  case TtpEvento::CancelamentoPorSubstituicao:
    GerarBlocoEmitente(*this, det, d);
    AddCampo(det, tcStr, "HP23", "nProt", 15, 15, kObrigatorio, d.nProt);
    AddCampo(det, tcStr, "HP24", "xJust", 15, 255, kObrigatorio, d.xJust);
    AddCampo(det, tcStr, "HP25", "chNFeRef", 44, 44, kObrigatorio, d.chNFeRef, DscChave);
    // The replacing invoice's key gets the same check as the event's own key. It is a separate
    // field, so a valid chNFe does not cover it.
    if (!ChaveAcessoValida(d.chNFeRef))
      AddAlert("HP31", "chNFeRef", DscChave, "Chave de NF-e Refenciada inválida");
    break;
  default:
    break;
  }
}

// Delivery, interested parties, financial reconciliation and the generic
// cancellation.
void TEventoNFe::GerarDetalheEntrega(TVektXmlNode &det, const TInfEvento &evento) {
  const TDetEvento &d = evento.detEvento;
  switch (evento.tpEvento) {
  case TtpEvento::ComprEntregaNFe:
    GerarBlocoEmitente(*this, det, d);
    // A date and time with its offset has a fixed length: 10 for the date, 1 for the T, 8 for the
    // time and 6 for the offset make 25. The offset here follows cOrgaoAutor.
    AddCampo(det, tcStr, "HP23", "dhEntrega", 25, 25, kObrigatorio,
             DataHoraComFuso(d.cOrgaoAutor, d.dhEntrega));
    AddCampo(det, tcStr, "HP24", "nDoc", 2, 20, kObrigatorio, d.nDoc);
    AddCampo(det, tcStr, "HP25", "xNome", 2, 60, kObrigatorio, d.xNome);
    // With six decimals the widest latitude, -90.000000, takes 10 characters and the widest
    // longitude, -180.000000, takes 11, hence the different limits.
    AddCampo(det, tcDe6, "HP26", "latGPS", 1, 10, kOpcional, d.latGPS);
    AddCampo(det, tcDe6, "HP27", "longGPS", 1, 11, kOpcional, d.longGPS);
    AddCampo(det, tcStr, "HP28", "hashComprovante", 28, 28, kObrigatorio, d.hashComprovante);
    AddCampo(det, tcStr, "HP29", "dhHashComprovante", 25, 25, kObrigatorio,
             DataHoraComFuso(d.cOrgaoAutor, d.dhHashComprovante));
    break;
  case TtpEvento::CancComprEntregaNFe:
    GerarBlocoAutor(det, d, "HP20", "HP21", "HP22");
    AddCampo(det, tcStr, "HP23", "nProtEvento", 15, 15, kObrigatorio, d.nProtEvento);
    break;
  case TtpEvento::AtorInteressadoNFe: {
    GerarBlocoAutor(det, d, "HP20", "HP21", "HP22");
    GerarAutXML(det, d);
    // Converted once because the text is both written and tested. The conditions of use go with
    // code "1" alone; with another code or an empty text the element is left out.
    const std::string tpAutorizacao = TpAutorizacaoToStr(d.tpAutorizacao);
    AddCampo(det, tcStr, "HP27", "tpAutorizacao", 1, 1, kOpcional, tpAutorizacao);
    if (tpAutorizacao == "1")
      AddCampo(det, tcStr, "HP28", "xCondUso", 1, 255, kObrigatorio, kCondUsoAtorInteressado);
    break;
  }
  case TtpEvento::InsucessoEntregaNFe: {
    // This event has no tpAutor, so the author block cannot come from GerarBlocoAutor and its two
    // fields are written directly. Its times also take their offset from d.UF instead of from
    // cOrgaoAutor.
    AddCampo(det, tcInt, "P20", "cOrgaoAutor", 1, 2, kObrigatorio, d.cOrgaoAutor);
    AddCampo(det, tcStr, "P21", "verAplic", 1, 20, kObrigatorio, d.verAplic);
    AddCampo(det, tcStr, "P30", "dhTentativaEntrega", 1, 50, kObrigatorio,
             DataHoraComFuso(d.UF, d.dhTentativaEntrega));
    AddCampo(det, tcInt, "P31", "nTentativa", 3, 3, kOpcional, d.nTentativa);
    const std::string tpMotivo = TpMotivoToStr(d.tpMotivo);
    AddCampo(det, tcStr, "P32", "tpMotivo", 1, 1, kObrigatorio, tpMotivo);
    // A justification held with another reason code is left out without an alert.
    if (tpMotivo == "4")
      AddCampo(det, tcStr, "P33", "xJustMotivo", 25, 250, kOpcional, d.xJustMotivo);
    AddCampo(det, tcDe6, "P34", "latGPS", 1, 10, kOpcional, d.latGPS);
    AddCampo(det, tcDe6, "P35", "longGPS", 1, 11, kOpcional, d.longGPS);
    // The hash is a SHA-1 in Base64: 20 bytes are 28 characters.
    AddCampo(det, tcStr, "P36", "hashTentativaEntrega", 28, 28, kObrigatorio,
             d.hashTentativaEntrega);
    AddCampo(det, tcStr, "P37", "dhHashTentativaEntrega", 25, 25, kOpcional,
             DataHoraComFuso(d.UF, d.dhHashTentativaEntrega));
    break;
  }
  case TtpEvento::CancInsucessoEntregaNFe:
    AddCampo(det, tcInt, "P20", "cOrgaoAutor", 1, 2, kObrigatorio, d.cOrgaoAutor);
    AddCampo(det, tcStr, "P21", "verAplic", 1, 20, kObrigatorio, d.verAplic);
    AddCampo(det, tcStr, "HP23", "nProtEvento", 15, 15, kObrigatorio, d.nProtEvento);
    break;
  case TtpEvento::ConcFinanceira:
    AddCampo(det, tcStr, "P20", "verAplic", 1, 20, kObrigatorio, d.verAplic);
    GerarDetPag(det, d);
    break;
  case TtpEvento::CancConcFinanceira:
    AddCampo(det, tcStr, "P22", "verAplic", 1, 20, kObrigatorio, d.verAplic);
    AddCampo(det, tcStr, "P23", "nProtEvento", 15, 15, kObrigatorio, d.nProtEvento);
    break;
  case TtpEvento::CancGenerico:
    AddCampo(det, tcInt, "HP20", "cOrgaoAutor", 1, 2, kObrigatorio, d.cOrgaoAutor);
    AddCampo(det, tcStr, "P21", "verAplic", 1, 20, kObrigatorio, d.verAplic);
    AddCampo(det, tcStr, "HP22", "tpEventoAut", 6, 6, kObrigatorio, d.tpEventoAut);
    AddCampo(det, tcStr, "HP23", "nProtEvento", 15, 255, kObrigatorio, d.nProtEvento);
    break;
  default:
    break;
  }
}

// The tax-reform (IBS/CBS) events of the supplier (112xxx): the author block,
// then each type's groups.
void TEventoNFe::GerarDetalheFornecedor(TVektXmlNode &det, const TInfEvento &evento) {
  const TDetEvento &d = evento.detEvento;
  switch (evento.tpEvento) {
  case TtpEvento::PagIntegLibCredPresAdq:
    GerarBlocoAutor(det, d, "HP20", "HP21", "P22");
    // Fixed at "1"; nothing in the event detail can change it.
    AddCampo(det, tcStr, "P23", "indQuitacao", 1, 1, kObrigatorio, "1");
    break;
  case TtpEvento::ImporALCZFM:
    GerarBlocoAutor(det, d, "P20", "P21", "P22");
    // Same gConsumo tag as the personal-consumption event of the acquirer, but from another list
    // and with qtde and unidade inside. A reader has to tell them apart by the event type.
    GerarLista(*this, det, d.gConsumoZFM, "gConsumo", 990, [&](const auto &i) {
      const auto &e = i.gControleEstoque;
      return GrupoEstoque(*this, "gConsumo", kIdsFornecedor, i,
                          {"qtde", e.qtde, "unidade", e.unidade});
    });
    break;
  case TtpEvento::PerecPerdaRouboFurtoTranspContratFornec:
    GerarBlocoAutor(det, d, "P20", "P21", "P22");
    GerarLista(*this, det, d.gPerecimentoForn, "gPerecimento", 990, [&](const auto &i) {
      const auto &e = i.gControleEstoque;
      TVektXmlNodePtr g =
          GrupoEstoque(*this, "gPerecimento", kIdsFornecedor, i,
                       {"qPerecimento", e.qPerecimento, "uPerecimento", e.uPerecimento});
      // The carrier's own share, inside the stock control.
      TVektXmlNode &estoque = *g->Children().FindByName("gControleEstoque");
      // These go after the quantity and unit that GrupoEstoque has already placed in
      // gControleEstoque, a group it creates for each item, so the lookup finds it. The group
      // therefore has vIBS and vCBS at two levels, with P25 and P26 outside and P31 and P32
      // inside.
      estoque.AppendChild(AddNode(tcDe2, "P31", "vIBS", 1, 15, kObrigatorio, e.vIBS));
      estoque.AppendChild(AddNode(tcDe2, "P32", "vCBS", 1, 15, kObrigatorio, e.vCBS));
      return g;
    });
    break;
  case TtpEvento::FornecNaoRealizPagAntec:
    GerarBlocoAutor(det, d, "P20", "P21", "P22");
    GerarLista(*this, det, d.gItemNaoFornecido, "gItemNaoFornecido", 990, [&](const auto &i) {
      const auto &e = i.gControleEstoque;
      return GrupoEstoque(*this, "gItemNaoFornecido", kIdsNaoFornecido, i,
                          {"qNaoFornecida", e.qNaoFornecida, "uNaoFornecida", e.uNaoFornecida}, 14);
    });
    break;
  case TtpEvento::AtualizacaoDataPrevisaoEntrega:
    GerarBlocoAutor(det, d, "P20", "P21", "P22");
    // A plain date of 10 characters, passed on as a date value; no time zone is involved, unlike
    // the other date fields built through DataHoraComFuso.
    AddCampo(det, tcDat, "P23", "dPrevEntrega", 10, 10, kObrigatorio, d.dPrevEntrega);
    break;
  default:
    break;
  }
}

// The tax-reform (IBS/CBS) events of the acquirer (211xxx, 212xxx): the author
// block, then each type's groups.
void TEventoNFe::GerarDetalheAdquirente(TVektXmlNode &det, const TInfEvento &evento) {
  const TDetEvento &d = evento.detEvento;
  switch (evento.tpEvento) {
  case TtpEvento::SolicApropCredPres:
    GerarBlocoAutor(det, d, "HP20", "HP21", "P22");
    GerarCredPres(det, d);
    break;
  case TtpEvento::DestItemConsPessoal:
    GerarBlocoAutor(det, d, "HP20", "HP21", "P22");
    GerarLista(*this, det, d.gConsumo, "gConsumo", 990, [&](const auto &i) {
      const auto &e = i.gControleEstoque;
      TVektXmlNodePtr g = GrupoEstoque(*this, "gConsumo", kIdsAdquirente, i,
                                       {"qConsumo", e.qConsumo, "uConsumo", e.uConsumo});
      // Appended to the group itself, after gControleEstoque and beside it. The nItem element
      // inside comes from the referenced document's data and is independent of the nItem attribute
      // on the group.
      TVektXmlNode &ref = *g->AppendChild(CreateElement("DFeReferenciado"));
      ref.AppendChild(AddNode(tcStr, "HP31", "chaveAcesso", 1, 44, kObrigatorio,
                              i.DFeReferenciado.chaveAcesso));
      ref.AppendChild(AddNode(tcInt, "HP32", "nItem", 1, 3, kObrigatorio, i.DFeReferenciado.nItem));
      return g;
    });
    break;
  case TtpEvento::PerecPerdaRouboFurtoTranspContratAqu:
    GerarBlocoAutor(det, d, "HP20", "HP21", "P22");
    GerarLista(*this, det, d.gPerecimento, "gPerecimento", 990, [&](const auto &i) {
      const auto &e = i.gControleEstoque;
      return GrupoEstoque(*this, "gPerecimento", kIdsAdquirente, i,
                          {"qPerecimento", e.qPerecimento, "uPerecimento", e.uPerecimento});
    });
    break;
  case TtpEvento::AceiteDebitoApuracaoNotaCredito:
    GerarBlocoAutor(det, d, "HP20", "HP21", "P22");
    AddCampo(det, tcInt, "P23", "indAceitacao", 1, 2, kObrigatorio,
             IndAceitacaoToStr(d.indAceitacao()));
    break;
  case TtpEvento::ImobilizacaoItem:
    GerarBlocoAutor(det, d, "HP20", "HP21", "P22");
    GerarLista(*this, det, d.gImobilizacao, "gImobilizacao", 990, [&](const auto &i) {
      const auto &e = i.gControleEstoque;
      return GrupoEstoque(*this, "gImobilizacao", kIdsAdquirente, i,
                          {"qImobilizado", e.qImobilizado, "uImobilizado", e.uImobilizado});
    });
    break;
  case TtpEvento::SolicApropCredCombustivel:
    GerarBlocoAutor(det, d, "HP20", "HP21", "P22");
    GerarLista(*this, det, d.gConsumoComb, "gConsumoComb", 990, [&](const auto &i) {
      const auto &e = i.gControleEstoque;
      return GrupoEstoque(*this, "gConsumoComb", kIdsAdquirente, i,
                          {"qComb", e.qComb, "uComb", e.uComb});
    });
    break;
  case TtpEvento::SolicApropCredBensServicos:
    GerarBlocoAutor(det, d, "HP20", "HP21", "P22");
    GerarLista(*this, det, d.gCredito, "gCredito", 990, [&](const auto &i) {
      // Uses GrupoItem directly because a credit item has no quantity or unit, so no
      // gControleEstoque is written.
      return GrupoItem(*this, "gCredito", i.nItem, "HP25", "vCredIBS", i.vCredIBS, "HP26",
                       "vCredCBS", i.vCredCBS);
    });
    break;
  case TtpEvento::ManifPedTransfCredIBSSucessao:
  case TtpEvento::ManifPedTransfCredCBSSucessao:
    // One body for both types: they differ only in the event code and description, which are
    // written before this point.
    GerarBlocoAutor(det, d, "P20", "P21", "P22");
    AddCampo(det, tcStr, "P23", "indAceitacao", 1, 1, kObrigatorio,
             IndAceitacaoToStr(d.indAceitacao()));
    break;
  default:
    break;
  }
}

// Has two layouts, chosen by the document model in the key. Model 55 puts the totals inside a
// mandatory dest; other models put them directly under detEvento, after a dest that may be absent.
void TEventoNFe::GerarEPEC(TVektXmlNode &det, const TInfEvento &evento) {
  const TDetEvento &d = evento.detEvento;
  GerarBlocoEmitente(*this, det, d);
  det.AppendChild(AddNode(tcStr, "HP23", "dhEmi", 1, 50, kObrigatorio,
                          DataHoraComFuso(d.cOrgaoAutor, d.dhEmi)));
  det.AppendChild(AddNode(tcStr, "HP24", "tpNF", 1, 1, kObrigatorio, TpNFToStr(d.tpNF)));
  det.AppendChild(AddNode(tcStr, "HP25", "IE", 2, 14, kObrigatorio, d.IE));

  // The parent is a parameter because the same amounts belong under dest in one layout and under
  // detEvento in the other.
  auto valor = [&](TVektXmlNode &pai, const char *id, const char *tag, runtime::Currency v,
                   const char *dsc) {
    pai.AppendChild(AddNode(tcDe2, id, tag, 1, 15, kObrigatorio, v, dsc));
  };
  const TDestinatario &dest = d.dest;
  // Positions count from 1. The key starts with 2 characters of state, 4 of year and month and 14
  // of CNPJ, 20 in all, so the model occupies places 21 and 22. The key is cleaned first because a
  // separator would shift them.
  if (runtime::Copy(Alfanumericos(evento.chNFe), 21, 2) == "55") {
    TVektXmlNode &node = *det.AppendChild(CreateElement("dest"));
    node.AppendChild(AddNode(tcStr, "HP27", "UF", 2, 2, kObrigatorio, dest.UF));
    GerarIdentificacaoDest(node, dest);
    node.AppendChild(AddNode(tcStr, "HP31", "IE", 2, 14, kOpcional, dest.IE));
    valor(node, "HP32", "vNF", d.vNF, DscVDF);
    valor(node, "HP33", "vICMS", d.vICMS, "Valor do ICMS");
    valor(node, "HP34", "vST", d.vST, "Valor TOTAL Icms substituição Tributária");
    return;
  }
  // The recipient needs a state and some identification to be written at all. A state alone, or a
  // document without a state, leaves dest out with no alert, and the totals still follow.
  if (!dest.UF.empty() && (!dest.CNPJCPF.empty() || !dest.idEstrangeiro.empty())) {
    TVektXmlNode &node = *det.AppendChild(CreateElement("dest"));
    node.AppendChild(AddNode(tcStr, "HP27", "UF", 2, 2, kObrigatorio, dest.UF));
    GerarIdentificacaoDest(node, dest);
  }
  valor(det, "HP32", "vNF", d.vNF, DscVDF);
  valor(det, "HP33", "vICMS", d.vICMS, "Valor do ICMS");
}

void TEventoNFe::GerarIdentificacaoDest(TVektXmlNode &dest, const TDestinatario &d) {
  // The foreign identification takes precedence over any CNPJ or CPF also filled in. State "EX"
  // comes here even with an empty identification, so the required idEstrangeiro is written instead
  // of an empty CPF.
  if (!d.idEstrangeiro.empty() || d.UF == "EX") {
    dest.AppendChild(AddNode(tcStr, "HP30", "idEstrangeiro", 5, 20, kObrigatorio, d.idEstrangeiro));
    return;
  }
  const std::string documento = Alfanumericos(d.CNPJCPF);
  if (documento.size() == 14) {
    dest.AppendChild(AddNode(tcStr, "HP28", "CNPJ", 14, 14, kObrigatorio, documento, DscCNPJ));
    if (!CNPJValido(documento))
      AddAlert("HP28", "CNPJ", DscCNPJ, ErrMsgInvalido);
    return;
  }
  // Reached by every length other than 14, including an empty document, which is then checked as a
  // CPF.
  dest.AppendChild(AddNode(tcStr, "HP29", "CPF", 11, 11, kObrigatorio, documento, DscCPF));
  if (!CPFValido(documento))
    AddAlert("HP29", "CPF", DscCPF, ErrMsgInvalido);
}

void TEventoNFe::GerarItemPedido(TVektXmlNode &det, const TDetEvento &d) {
  GerarLista(*this, det, d.itemPedido, "itemPedido", 990, [&](const auto &i) {
    TVektXmlNodePtr node = CreateElement("itemPedido");
    // The item number is an attribute, so the quantity is the only child element.
    node->SetAttribute("numItem", runtime::IntToStr(i.numItem));
    node->AppendChild(AddNode(tcDe2, "HP22", "qtdeItem", 1, 15, kObrigatorio, i.qtdeItem));
    return node;
  });
}

void TEventoNFe::GerarAutXML(TVektXmlNode &det, const TDetEvento &d) {
  // The limit of 1 does not stop a second authorised party from being written; it only adds the
  // alert. AddNodeCNPJCPF receives both field IDs, since either kind of document may be given.
  GerarLista(*this, det, d.autXML, "autXML", 1, [&](const auto &i) {
    TVektXmlNodePtr node = CreateElement("autXML");
    node->AppendChild(AddNodeCNPJCPF("HP24", "HP25", i.CNPJCPF));
    return node;
  });
}

void TEventoNFe::GerarDetPag(TVektXmlNode &det, const TDetEvento &d) {
  // The alert names the list "dePag", as the authority's manuals print it.
  GerarLista(*this, det, d.detPag, "dePag", 100, [&](const TdetPagCollectionItem &p) {
    TVektXmlNodePtr node = CreateElement("detPag");
    auto add = [&](uint8_t tipo, const char *id, const char *tag, int16_t min, int16_t max,
                   int16_t ocorrencia, const runtime::Variant &valor, const char *dsc) {
      node->AppendChild(AddNode(tipo, id, tag, min, max, ocorrencia, valor, dsc));
    };
    add(tcStr, "P22", "indPag", 1, 1, kOpcional, IndicadorPagamentoToStr(p.indPag),
        "Indicador da forma de pagamento");
    add(tcStr, "P23", "tPag", 2, 2, kObrigatorio, TPagToStr(p.tPag), "Forma de Pagamento");
    add(tcStr, "P24", "xPag", 2, 60, kOpcional, p.xPag, "Descrição da forma de Pagamento");
    add(tcDe2, "P25", "vPag", 1, 15, kObrigatorio, p.vPag, "Valor do Pagamento");
    add(tcDat, "P26", "dPag", 10, 10, kObrigatorio, p.dPag,
        "Data de pagamento do Documento de Arrecadação");
    // Either field opens the block, and both are then required, so a CNPJ without its state is
    // still written with the state as a required field. CNPJIF, tBand and cAut depend on this too:
    // without CNPJPag and UFPag they are left out even when filled.
    if (!p.CNPJPag.empty() || !p.UFPag.empty()) {
      add(tcStr, "P28", "CNPJPag", 14, 14, kObrigatorio, p.CNPJPag,
          "CNPJ transacional do pagamento");
      add(tcStr, "P29", "UFPag", 2, 2, kObrigatorio, p.UFPag,
          "UF do CNPJ do estabelecimento onde o pagamento foi processado");
      add(tcStr, "P30", "CNPJIF", 14, 14, kOpcional, p.CNPJIF,
          "CNPJ da instituição financeira, de pagamento, adquirente ou subadquirente.");
      add(tcStr, "P31", "tBand", 2, 2, kOpcional, TBandToStr(p.tBand),
          "Bandeira da Operadora de Cartão");
      add(tcStr, "P32", "cAut", 1, 128, kOpcional, p.cAut, "Número da Autorização");
    }
    // Independent of the paying side: a payment may carry both blocks, one or neither. As above,
    // one filled field makes the pair required.
    if (!p.CNPJReceb.empty() || !p.UFReceb.empty()) {
      add(tcStr, "P28", "CNPJReceb", 14, 14, kObrigatorio, p.CNPJReceb,
          "CNPJ do beneficiário do pagamento");
      add(tcStr, "P29", "UFReceb", 2, 2, kObrigatorio, p.UFReceb,
          "UF do CNPJ do estabelecimento beneficiário do pagamento.");
    }
    return node;
  });
}

// Each item holds its base value and then up to two groups, gIBS before gCBS, that share one
// layout.
void TEventoNFe::GerarCredPres(TVektXmlNode &det, const TDetEvento &d) {
  GerarLista(*this, det, d.gCredPres, "gCredPres", 990, [&](const TgCredPresCollectionItem &i) {
    TVektXmlNodePtr node = CreateElement("gCredPres");
    node->SetAttribute("nItem", runtime::IntToStr(i.nItem));
    node->AppendChild(AddNode(tcDe2, "HP22", "vBC", 1, 15, kObrigatorio, i.vBC));
    auto grupo = [&](const char *tag, const TgIBSgCBS &g) {
      const std::string codigo = CCredPresToStr(g.cCredPres);
      // The credit code decides whether a group exists. With an empty code the group is omitted,
      // along with any rate and value it holds, so an item may have gIBS, gCBS, both or only vBC.
      if (codigo.empty())
        return;
      TVektXmlNode &node2 = *node->AppendChild(CreateElement(tag));
      node2.AppendChild(AddNode(tcStr, "HP27", "cCredPres", 2, 2, kObrigatorio, codigo));
      node2.AppendChild(AddNode(tcDe2, "HP28", "pCredPres", 1, 7, kObrigatorio, g.pCredPres));
      node2.AppendChild(AddNode(tcDe2, "HP29", "vCredPres", 1, 15, kObrigatorio, g.vCredPres));
    };
    grupo("gIBS", i.gIBS);
    grupo("gCBS", i.gCBS);
    return node;
  });
}
} // namespace vekt::fiscal::messages
