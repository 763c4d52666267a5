// Event batches: every event's detail is checked against the schema of its
// type before any of them is registered, then each event gets its own
// retEvento, in batch order. Registered events are kept per access key, and a
// cancellation marks its invoice cancelled.

#include "tools/sefaz-simulator/services.h"

#include "tools/sefaz-simulator/distribution.h"
#include "tools/sefaz-simulator/text.h"
#include "tools/sefaz-simulator/xml.h"

namespace vekt::sefazsim {
namespace {
const char *const kCancelamento = "110111";
const char *const kEPEC = "110140";

// The default text serves codes that a scenario can force through `eventCStats` but that have no
// wording here.
std::string EventReason(int cStat) {
  switch (cStat) {
  case 135:
    return "Evento registrado e vinculado a NF-e";
  case 136:
    return "Evento registrado, mas não vinculado a NF-e";
  case 155:
    return "Cancelamento homologado fora de prazo";
  case 222:
    return "Rejeição: Protocolo de Autorização de Uso difere do cadastrado";
  case 491:
    return "Rejeição: O tpEvento informado inválido";
  case 573:
    return "Rejeição: Duplicidade de Evento";
  default:
    return "Rejeição: situação simulada";
  }
}

// Decides for both Judge and RecepcaoEvento what counts as registered: such an event uses up its
// sequence number, gets a protocol, is kept and is passed on for distribution.
bool Registers(int cStat) { return cStat == 135 || cStat == 136 || cStat == 155; }

// Leaves `retEnvEvento` open so that replies can follow; every caller has to append the closing
// tag.
std::string ReplyHead(ServiceCall &call, int cStat, const std::string &xMotivo) {
  xmlNode *root = xmlDocGetRootElement(call.doc);
  auto idLote = ChildText(root, "idLote");
  // The batch number is written unescaped, so anything but 1 to 15 digits is replaced by "0".
  if (idLote.empty() || idLote.size() > 15 || Digits(idLote) != idLote)
    idLote = "0";
  Note(call, "resposta=" + std::to_string(cStat));
  return std::string("<retEnvEvento xmlns=\"") + kNfeNamespace + "\" versao=\"1.00\"><idLote>" +
         idLote + "</idLote><tpAmb>2</tpAmb><verAplic>" + kVerAplic + "</verAplic><cOrgao>" +
         call.cUF + "</cOrgao><cStat>" + std::to_string(cStat) + "</cStat><xMotivo>" +
         XmlEscape(xMotivo) + "</xMotivo>";
}

/// The schema file of the detail of \p infEvento: by its type and version;
/// the EPEC has one per model of the invoice.
std::string DetailSchema(xmlNode *infEvento) {
  // Type 110111 with versao 1.00 gives "e110111_v1.00.xsd". For the EPEC, characters 21 and 22 of
  // the key hold the model: "65" gives "e110140NFCe_v1.00.xsd", anything else the NFe one. The
  // size test comes first because substr throws when it starts past the end.
  const auto type = ChildText(infEvento, "tpEvento");
  const auto key = ChildText(infEvento, "chNFe");
  std::string name = "e" + type;
  if (type == kEPEC)
    name += key.size() >= 22 && key.substr(20, 2) == "65" ? "NFCe" : "NFe";
  return name + "_v" + Attribute(Child(infEvento, "detEvento"), "versao") + ".xsd";
}

/// Why the detail of \p infEvento fails its type's schema; empty when it
/// passes or its type has no schema (judged per event).
std::string CheckDetail(ServiceCall &call, xmlNode *infEvento) {
  xmlNode *detail = Child(infEvento, "detEvento");
  const auto file = DetailSchema(infEvento);
  // A type without a schema passes here, so it doesn't fail the batch; Judge later gives that
  // event alone 491.
  if (!call.oracle || !detail || !call.oracle->HasSchema(file))
    return {};
  // The detail alone, its namespace declared on itself.
  XmlDocPtr alone(xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0")));
  // Validates a deep copy owned by the new document, leaving the request's tree as it was for
  // ProcessedEvent to serialise later.
  xmlDocSetRootElement(alone.get(), xmlDocCopyNode(detail, alone.get(), 1));
  auto why = call.oracle->ValidateSchema(alone.get(), file);
  return why.empty() ? why : file + ": " + why;
}

/// The status of one event; a registered one is recorded.
int Judge(ServiceCall &call, const Scenario &scenario, xmlNode *infEvento) {
  const auto key = ChildText(infEvento, "chNFe");
  const auto type = ChildText(infEvento, "tpEvento");
  // Identity of an event for the duplicate check: the same key and type with nSeqEvento 2 is a new
  // event, with 1 again a duplicate.
  const auto sequence = key + " " + type + " " + ChildText(infEvento, "nSeqEvento");
  const auto forced = scenario.eventCStats.find(type);
  // Without an oracle no type can be ruled out, so 491 arises only when schemas are loaded or a
  // scenario forces it.
  const bool hasSchema = !call.oracle || call.oracle->HasSchema(DetailSchema(infEvento));
  return call.prefix.WithData([&](AuthorityData &data) {
    const auto invoice = data.invoices.find(key);
    const bool known = invoice != data.invoices.end();
    // An unknown invoice doesn't block registration; the event is only reported as not linked to
    // it.
    int cStat = known ? 135 : 136;
    // The first match wins. A forced status skips all the checks below it, so a scenario can
    // register even a repeated event; 573 comes before 222, so a repeated cancellation is called a
    // duplicate whatever protocol it cites.
    if (forced != scenario.eventCStats.end())
      cStat = forced->second;
    else if (!hasSchema)
      cStat = 491;
    else if (data.eventSequences.count(sequence))
      cStat = 573;
    else if (known && type == kCancelamento &&
             ChildText(infEvento, "detEvento/nProt") != invoice->second.nProt)
      cStat = 222;
    // A refused event leaves no trace: after a 222 the same nSeqEvento can be sent again with the
    // right protocol.
    if (Registers(cStat)) {
      data.eventSequences.insert(sequence);
      if (known && type == kCancelamento)
        invoice->second.cStat = 101;
    }
    return cStat;
  });
}
} // namespace

std::string RecepcaoEvento(ServiceCall &call) {
  PrefixState &prefix = call.prefix;
  // Read once, so one scenario governs the whole batch.
  const Scenario scenario = prefix.Peek();
  xmlNode *root = xmlDocGetRootElement(call.doc);
  std::vector<xmlNode *> events;
  for (xmlNode *child = root->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE && LocalName(child) == "evento")
      events.push_back(child);
  Note(call, "lote=" + ChildText(root, "idLote") + " eventos=" + std::to_string(events.size()));
  const int forced = prefix.ForcedCStat(call.service.name);
  // 0 means nothing is forced and 128 is the normal result, so both go on; any other code answers
  // for the batch before an event is looked at.
  if (forced != 0 && forced != 128)
    return ReplyHead(call, forced, forced == 215 ? "Rejeição: Falha no schema XML"
                                                 : "Rejeição: situação simulada") +
           "</retEnvEvento>";
  // A detail out of its schema fails the whole batch, as the envelope would.
  for (xmlNode *evento : events)
    if (const auto why = CheckDetail(call, Child(evento, "infEvento")); !why.empty()) {
      Note(call, "rejeicao=215 " + why);
      return ReplyHead(call, 215, "Rejeição: Falha no schema XML") + "</retEnvEvento>";
    }
  if (!events.empty() && call.oracle)
    Note(call, "verificado=detalhes");

  // Taken once, so all events of a batch carry the same registration time.
  const auto dhRegEvento = PrefixState::FormatTime(prefix.Now());
  std::string replies;
  for (xmlNode *evento : events) {
    xmlNode *inf = Child(evento, "infEvento");
    const auto key = ChildText(inf, "chNFe");
    const auto type = ChildText(inf, "tpEvento");
    const auto nSeq = ChildText(inf, "nSeqEvento");
    const int cStat = Judge(call, scenario, inf);
    // Only registered events draw a protocol number. From here on an empty `nProt` stands for "not
    // registered" and leaves out the Id, the nProt element, the storage and the distribution.
    const std::string nProt =
        Registers(cStat) ? prefix.NextProtocol(key.substr(0, 2)) : std::string();
    const auto xEvento = ChildText(inf, "detEvento/descEvento");
    // Carries no xmlns of its own: it takes the namespace of the element it is placed in,
    // `retEnvEvento` in the reply or `procEventoNFe` when kept.
    std::string xml = std::string("<retEvento versao=\"1.00\"><infEvento") +
                      (nProt.empty() ? "" : " Id=\"ID" + nProt + "\"") +
                      "><tpAmb>2</tpAmb><verAplic>" + kVerAplic + "</verAplic><cOrgao>" +
                      XmlEscape(ChildText(inf, "cOrgao")) + "</cOrgao><cStat>" +
                      std::to_string(cStat) + "</cStat><xMotivo>" +
                      XmlEscape(EventReason(cStat)) + "</xMotivo><chNFe>" +
                      XmlEscape(key) + "</chNFe><tpEvento>" + XmlEscape(type) +
                      "</tpEvento>" +
                      (xEvento.empty() ? "" : "<xEvento>" + XmlEscape(xEvento) + "</xEvento>") +
                      "<nSeqEvento>" + XmlEscape(nSeq) + "</nSeqEvento><dhRegEvento>" +
                      dhRegEvento + "</dhRegEvento>" +
                      (nProt.empty() ? "" : "<nProt>" + nProt + "</nProt>") +
                      "</infEvento></retEvento>";
    if (!nProt.empty())
      prefix.WithData([&](AuthorityData &data) {
        // Kept as a consultation gives it back: the event as signed, and its reply.
        data.events[key].push_back(ProcessedEvent(evento, xml));
        const auto invoice = data.invoices.find(key);
        // Judge has already set the invoice to 101; the protocol and time are added here because
        // the number is drawn only after the judgement.
        if (type == kCancelamento && invoice != data.invoices.end()) {
          invoice->second.cancelProt = nProt;
          invoice->second.cancelTime = dhRegEvento;
        }
        return 0;
      });
    Note(call, "evento=" + key + " " + type + " " + nSeq + " " + std::to_string(cStat) +
                   " secao=" + call.section);
    // Called once the WithData block above is over, as it makes WithData calls of its own.
    if (!nProt.empty())
      DistribuirEvento(call, evento, xml);
    replies += xml;
  }
  // 128 speaks for the batch alone; it is given even when each event inside was refused.
  return ReplyHead(call, 128, "Lote de Evento Processado") + replies + "</retEnvEvento>";
}

// Used both for the copy kept under the access key and for the one distributed, so the two have
// the same text.
std::string ProcessedEvent(xmlNode *evento, const std::string &retEvento) {
  return std::string("<procEventoNFe xmlns=\"") + kNfeNamespace + "\" versao=\"1.00\">" +
         NodeText(evento) + retEvento + "</procEventoNFe>";
}

// Refuses a batch as a whole: a head with the status, and no retEvento inside.
std::string RejeitarEvento(ServiceCall &call, int cStat, const std::string &xMotivo) {
  return ReplyHead(call, cStat, xMotivo) + "</retEnvEvento>";
}
} // namespace vekt::sefazsim
