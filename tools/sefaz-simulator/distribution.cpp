/*
 * Builds the documents each recipient can fetch and answers the requests that fetch them.
 * DistribuirNFe and DistribuirEvento each append a pair, a summary and then the full document, to
 * the shared `data.distributed` list through Keep. An event finds its recipient by looking up its
 * access key among what is already kept, so its invoice must have been distributed first.
 * DistribuicaoDFe copies one party's documents out of that list, picks some by NSU or key, checks
 * and packs them, and wraps them with DistributionReply.
 */
#include "tools/sefaz-simulator/distribution.h"

#include "tools/sefaz-simulator/codec.h"
#include "tools/sefaz-simulator/text.h"
#include "tools/sefaz-simulator/xml.h"

#include <algorithm>
#include <optional>

namespace vekt::sefazsim {
namespace {
// Upper bound of one batch; with 120 documents and ultNSU 50, the reply holds 51 to 100 and the
// client asks again from 100.
constexpr std::size_t kMaxDocuments = 50;

// Escapes the value but not the name, so \p name must be a plain literal.
std::string Element(const std::string &name, const std::string &value) {
  return "<" + name + ">" + XmlEscape(value) + "</" + name + ">";
}

/// The CNPJ, else the CPF, of \p node, as an element.
std::string Party(xmlNode *node) {
  const auto cnpj = ChildText(node, "CNPJ");
  return cnpj.empty() ? Element("CPF", ChildText(node, "CPF")) : Element("CNPJ", cnpj);
}

// Must prefer CNPJ over CPF at both ends: documents are stored under this text and looked up by
// comparing it with the requester's.
std::string PartyDigits(xmlNode *node) {
  const auto cnpj = ChildText(node, "CNPJ");
  return cnpj.empty() ? ChildText(node, "CPF") : cnpj;
}

// Pads to 15 digits: 7 gives "000000000000007". The min() keeps the unsigned subtraction from
// wrapping when the number is longer than that.
std::string Nsu(std::size_t number) {
  std::string text = std::to_string(number);
  return std::string(15 - std::min<std::size_t>(15, text.size()), '0') + text;
}

// Appends both documents in one WithData call. An NSU is only a position among the party's
// documents, so the list must grow at its end: removing or inserting an entry would renumber the
// later ones.
void Keep(ServiceCall &call, Distributed first, Distributed second) {
  call.prefix.WithData([&](AuthorityData &data) {
    data.distributed.push_back(std::move(first));
    data.distributed.push_back(std::move(second));
    return 0;
  });
}

// Every outcome goes through here, rejections included. \p lote is pasted unescaped, so it must be
// finished XML or empty.
std::string DistributionReply(ServiceCall &call, int cStat, const std::string &xMotivo,
                              const std::string &ultNSU, const std::string &maxNSU,
                              const std::string &lote) {
  Note(call, "resposta=" + std::to_string(cStat));
  return std::string("<retDistDFeInt xmlns=\"") + kNfeNamespace +
         "\" versao=\"1.01\"><tpAmb>2</tpAmb><verAplic>" + kVerAplic + "</verAplic><cStat>" +
         std::to_string(cStat) + "</cStat><xMotivo>" + XmlEscape(xMotivo) + "</xMotivo><dhResp>" +
         PrefixState::FormatTime(call.prefix.Now()) + "</dhResp><ultNSU>" + ultNSU +
         "</ultNSU><maxNSU>" + maxNSU + "</maxNSU>" + lote + "</retDistDFeInt>";
}

/// The 15-digit number of \p text; none when it is not one.
std::optional<std::size_t> NsuValue(const std::string &text) {
  // The length bound also keeps stoull within range, since 15 digits fit in 64 bits. An empty text
  // gives none, which is how DistribuicaoDFe tells which kind of query it received.
  if (text.empty() || text.size() > 15 || Digits(text) != text)
    return std::nullopt;
  return static_cast<std::size_t>(std::stoull(text));
}
} // namespace

void DistribuirNFe(ServiceCall &call, xmlNode *nfe, const std::string &protXml, int cStat) {
  xmlNode *inf = Child(nfe, "infNFe");
  xmlNode *dest = Child(inf, "dest");
  const auto party = PartyDigits(dest);
  // An invoice without a CNPJ or CPF in `dest` has nobody to be handed to, so nothing is kept.
  if (party.empty())
    return;
  const auto id = Attribute(inf, "Id");
  // The Id attribute is "NFe" followed by the key; events and key queries carry the bare key, so
  // the prefix has to go for them to match.
  const auto key = id.rfind("NFe", 0) == 0 ? id.substr(3) : id;
  // `infProt` points into this tree, so `prot` must stay alive until the summary is built.
  auto prot = ParseXml(protXml);
  xmlNode *infProt = Child(xmlDocGetRootElement(prot.get()), "infProt");
  xmlNode *emit = Child(inf, "emit");
  const auto digVal = ChildText(infProt, "digVal");
  const std::string ns = std::string(" xmlns=\"") + kNfeNamespace + "\"";
  // cSitNFe is "1" for status 100 or 150 and "2" for every other one. digVal is left out when the
  // protocol has none, instead of being written empty.
  const std::string summary =
      "<resNFe" + ns + " versao=\"1.01\">" + Element("chNFe", key) + Party(emit) +
      Element("xNome", ChildText(emit, "xNome")) + Element("IE", ChildText(emit, "IE")) +
      Element("dhEmi", ChildText(inf, "ide/dhEmi")) + Element("tpNF", ChildText(inf, "ide/tpNF")) +
      Element("vNF", ChildText(inf, "total/ICMSTot/vNF")) +
      (digVal.empty() ? "" : Element("digVal", digVal)) +
      Element("dhRecbto", ChildText(infProt, "dhRecbto")) +
      Element("nProt", ChildText(infProt, "nProt")) +
      Element("cSitNFe", cStat == 100 || cStat == 150 ? "1" : "2") + "</resNFe>";
  // The protocol goes in as the text received, not as a new serialisation of the parsed tree.
  const std::string processed =
      "<nfeProc" + ns + " versao=\"4.00\">" + NodeText(nfe) + protXml + "</nfeProc>";
  Keep(call, {party, key, "resNFe_v1.01.xsd", summary},
       {party, key, "procNFe_v4.00.xsd", processed});
}

void DistribuirEvento(ServiceCall &call, xmlNode *evento, const std::string &retEvento) {
  xmlNode *inf = Child(evento, "infEvento");
  const auto key = ChildText(inf, "chNFe");
  // The event itself doesn't name the recipient, so it is taken from the first document kept under
  // the same key.
  const auto party = call.prefix.WithData([&](AuthorityData &data) {
    for (const auto &kept : data.distributed)
      if (kept.key == key)
        return kept.party;
    return std::string();
  });
  if (party.empty())
    return;
  auto reply = ParseXml(retEvento);
  xmlNode *infReply = Child(xmlDocGetRootElement(reply.get()), "infEvento");
  auto xEvento = ChildText(inf, "detEvento/descEvento");
  // Counts bytes, not characters; a missing or very short description is replaced by a generic
  // text.
  if (xEvento.size() < 5)
    xEvento = "Evento da NF-e";
  const std::string ns = std::string(" xmlns=\"") + kNfeNamespace + "\"";
  const std::string summary =
      "<resEvento" + ns + " versao=\"1.01\">" + Element("cOrgao", ChildText(inf, "cOrgao")) +
      Party(inf) + Element("chNFe", key) + Element("dhEvento", ChildText(inf, "dhEvento")) +
      Element("tpEvento", ChildText(inf, "tpEvento")) +
      Element("nSeqEvento", ChildText(inf, "nSeqEvento")) + Element("xEvento", xEvento) +
      Element("dhRecbto", ChildText(infReply, "dhRegEvento")) +
      Element("nProt", ChildText(infReply, "nProt")) + "</resEvento>";
  Keep(call, {party, key, "resEvento_v1.01.xsd", summary},
       {party, key, "procEventoNFe_v1.00.xsd", ProcessedEvent(evento, retEvento)});
}

std::string DistribuicaoDFe(ServiceCall &call) {
  xmlNode *root = xmlDocGetRootElement(call.doc);
  const auto party = PartyDigits(root);
  const auto ultNSU = ChildText(root, "distNSU/ultNSU");
  const auto nsu = ChildText(root, "consNSU/NSU");
  const auto key = ChildText(root, "consChNFe/chNFe");
  // Works on a copy, so validation and packing happen outside the WithData call.
  const std::vector<Distributed> mine = call.prefix.WithData([&](AuthorityData &data) {
    std::vector<Distributed> found;
    for (const auto &kept : data.distributed)
      if (kept.party == party)
        found.push_back(kept);
    return found;
  });
  Note(call, "interessado=" + party + " documentos=" + std::to_string(mine.size()));

  // NSU n is the party's n-th document.
  std::vector<std::size_t> chosen;
  // Tried in order: a valid ultNSU wins, then a valid NSU, then the access key. An ultNSU of all
  // zeros counts as valid and starts at document 1.
  if (const auto after = NsuValue(ultNSU)) {
    for (std::size_t n = *after + 1; n <= mine.size() && chosen.size() < kMaxDocuments; ++n)
      chosen.push_back(n);
  } else if (const auto one = NsuValue(nsu)) {
    // Zero has to be excluded because `mine` is indexed with n - 1 below.
    if (*one >= 1 && *one <= mine.size())
      chosen.push_back(*one);
  } else {
    for (std::size_t n = 1; n <= mine.size() && chosen.size() < kMaxDocuments; ++n)
      if (mine[n - 1].key == key)
        chosen.push_back(n);
  }
  const auto maxNSU = Nsu(mine.size());
  // With nothing new, ultNSU is echoed back so the client keeps its place; queries by NSU or key
  // sent none and get maxNSU.
  if (chosen.empty())
    return DistributionReply(call, 137, "Nenhum documento localizado",
                             ultNSU.empty() ? maxNSU : ultNSU, maxNSU, "");

  const std::string fault = call.prefix.Peek().distributionFault;
  std::string lote = "<loteDistDFeInt>";
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const Distributed &kept = mine[chosen[i] - 1];
    // One document that fails its schema turns the whole reply into 999 without a batch, and the
    // note says which schema and why. The check runs on the text as kept, before the simulated
    // faults below are applied.
    if (call.oracle) {
      auto doc = ParseXml(kept.document);
      const auto why = doc ? call.oracle->ValidateSchema(doc.get(), kept.schema) : "não é XML";
      if (!why.empty()) {
        Note(call, "invalido=" + kept.schema + " " + why);
        return DistributionReply(call, 999, "Rejeição: Erro não catalogado", maxNSU, maxNSU, "");
      }
    }
    // "zlib" changes the packing of every document, while "schema" and "corrompido" spoil only the
    // last one, so those before it stay readable.
    const bool last = i + 1 == chosen.size();
    std::string packed = Pack(kept.document, fault != "zlib");
    std::string schema = kept.schema;
    if (last && fault == "schema")
      schema = "resDesconhecido_v1.01.xsd";
    // Spoiled before the Base64 step, so the text still decodes and the failure appears on
    // unpacking: 200 packed bytes become 100 plus 8 filler bytes.
    if (last && fault == "corrompido")
      packed = packed.substr(0, packed.size() / 2) + std::string(8, '\x7f');
    lote += "<docZip NSU=\"" + Nsu(chosen[i]) + "\" schema=\"" + schema + "\">" +
            Base64Encode(packed) + "</docZip>";
  }
  if (call.oracle)
    Note(call, "verificado=documentos");
  Note(call, "nsu=" + Nsu(chosen.front()) + "-" + Nsu(chosen.back()));
  // ultNSU is the last number handed out and maxNSU the party's total; while they differ, a client
  // reading by ultNSU has more to fetch.
  return DistributionReply(call, 138, "Documento(s) localizado(s)", Nsu(chosen.back()), maxNSU,
                           lote + "</loteDistDFeInt>");
}

// Refuses with both NSU fields at zero, without looking at any kept document.
std::string RejeitarDistribuicao(ServiceCall &call, int cStat, const std::string &xMotivo) {
  return DistributionReply(call, cStat, xMotivo, Nsu(0), Nsu(0), "");
}
} // namespace vekt::sefazsim
