// The authorisation of invoice batches and the query of their receipts: the
// protocols are decided when the batch arrives and kept with its receipt.

#include "tools/sefaz-simulator/services.h"

#include "tools/sefaz-simulator/distribution.h"
#include "tools/sefaz-simulator/text.h"
#include "tools/sefaz-simulator/xml.h"

#include <algorithm>
#include <utility>

namespace vekt::sefazsim {
// Serves the decided codes and those a scenario dictates. A code without a text of its own reads
// as a simulated rejection.
std::string ProtocolReason(int cStat) {
  switch (cStat) {
  case 100:
    return "Autorizado o uso da NF-e";
  case 110:
    return "Uso Denegado";
  case 150:
    return "Autorizado o uso da NF-e, autorização fora de prazo";
  case 301:
    return "Uso Denegado: Irregularidade fiscal do emitente";
  case 302:
    return "Uso Denegado: Irregularidade fiscal do destinatário";
  default:
    return "Rejeição: situação simulada";
  }
}

namespace {
/// Authorised and denied invoices get a protocol number; rejected ones do not.
bool GetsNumber(int cStat) {
  // Denied invoices (110, 301, 302) count as well: they are stored like authorised ones, so their
  // key and number are used up.
  return cStat == 100 || cStat == 150 || cStat == 110 || cStat == 301 || cStat == 302;
}

/// How far in the future an emission time may be: the issuer's clock may run
/// a little ahead of the authority's.
constexpr std::time_t kEmissionTolerance = 5 * 60;

/// The digits of an access key that name the issuer's number: CNPJ, model,
/// series and number; empty for a key of another length.
std::string NumberOf(const std::string &key) {
  // Skips the state (2 digits) and the year and month (4), then takes CNPJ 14 + model 2 + series 3
  // + number 9 = 28 digits. The emission type, numeric code and check digit after them stay out,
  // so two keys that differ only there or in the month name the same number.
  return key.size() == 44 ? key.substr(6, 28) : std::string();
}

/// The access key of invoice \p nfe: its Id without "NFe".
std::string KeyOf(xmlNode *nfe) {
  const auto id = Attribute(Child(nfe, "infNFe"), "Id");
  // rfind from position 0 only tests the start of the text. An Id without the prefix is used as it
  // is.
  return id.rfind("NFe", 0) == 0 ? id.substr(3) : id;
}

/// The protNFe of the \p index-th invoice \p nfe of a batch.
std::string Protocol(ServiceCall &call, const Scenario &scenario, xmlNode *nfe, std::size_t index,
                     const std::string &dhRecbto) {
  const auto key = KeyOf(nfe);
  const auto digests = Descendants(nfe, "DigestValue");
  std::string digest = digests.empty() ? "" : Trim(TextOf(digests.front()));
  if (scenario.wrongDigest)
    digest = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  const std::string number = NumberOf(key);
  // Asks both questions in one visit to the data and takes copies: the protocol number of this
  // very key, and the key that first used its issuer's number. Either is empty when there is none.
  const auto [earlier, firstKey] = call.prefix.WithData([&](AuthorityData &data) {
    const auto found = data.invoices.find(key);
    const auto numbered = data.numbers.find(number);
    return std::pair(found == data.invoices.end() ? std::string() : found->second.nProt,
                     numbered == data.numbers.end() ? std::string() : numbered->second);
  });
  const auto dhEmi = ParseTime(ChildText(Child(nfe, "infNFe"), "ide/dhEmi"));
  // The first rule that applies decides: codes dictated by the scenario, then a key already
  // stored, then its number under another key, then an emission time too far ahead. An emission
  // time that cannot be read does not reject the invoice.
  int cStat = 100;
  std::string xMotivo;
  if (!scenario.protocolCStats.empty()) {
    // The last code repeats for the invoices beyond the list: with codes 100 and 302, a batch of
    // three gets 100, 302 and 302.
    cStat = scenario.protocolCStats[std::min(index, scenario.protocolCStats.size() - 1)];
    xMotivo = ProtocolReason(cStat);
  } else if (!earlier.empty()) {
    cStat = 204;
    xMotivo = "Rejeição: Duplicidade de NF-e [nProt:" + earlier + "]";
  } else if (!firstKey.empty()) {
    // The scenario picks the code for a number used under another key. 562 has its own wording;
    // any other code is worded as a duplicate with a different key.
    cStat = scenario.otherKeyCStat;
    xMotivo = cStat == 562 ? "Rejeição: Código Numérico informado na Chave de Acesso difere do "
                             "Código Numérico da NF-e [chNFe:" +
                                 firstKey + "]"
                           : "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso "
                             "[chNFe: " +
                                 firstKey + "]";
  } else if (dhEmi && *dhEmi > call.prefix.Now() + kEmissionTolerance) {
    cStat = 703;
    xMotivo = "Rejeição: Data-Hora de Emissão posterior ao horário de recebimento";
  } else {
    xMotivo = ProtocolReason(cStat);
  }
  // The number is drawn only for a code that earns one, with the key's first two digits, the
  // state. Where it stays empty, the Id attribute and the nProt element are left out below.
  const std::string nProt =
      GetsNumber(cStat) ? call.prefix.NextProtocol(key.substr(0, 2)) : std::string();
  std::string xml = std::string("<protNFe versao=\"4.00\"><infProt") +
                    (nProt.empty() ? "" : " Id=\"ID" + nProt + "\"") + "><tpAmb>2</tpAmb>" +
                    "<verAplic>" + kVerAplic + "</verAplic><chNFe>" + XmlEscape(key) +
                    "</chNFe><dhRecbto>" + (scenario.unreadableProtocol ? "ontem" : dhRecbto) +
                    "</dhRecbto>" + (nProt.empty() ? "" : "<nProt>" + nProt + "</nProt>") +
                    (digest.empty() ? "" : "<digVal>" + XmlEscape(digest) + "</digVal>") +
                    "<cStat>" + std::to_string(cStat) + "</cStat><xMotivo>" + XmlEscape(xMotivo) +
                    "</xMotivo></infProt></protNFe>";
  // Only numbered invoices are remembered. A rejected one leaves no trace, so it can be sent again
  // under the same key. As this happens before the next invoice is looked at, a key repeated
  // within one batch gets 204 the second time.
  if (!nProt.empty())
    call.prefix.WithData([&](AuthorityData &data) {
      data.invoices[key] = Authorised{nProt, digest, cStat, xml, {}, {}};
      // emplace keeps the first key of a number, the one later rejections quote, while the
      // assignment above replaces the record of a key authorised again by a scenario.
      if (!number.empty())
        data.numbers.emplace(number, key);
      return 0;
    });
  Note(call, "protocolo=" + key + " " + std::to_string(cStat));
  if (!nProt.empty())
    DistribuirNFe(call, nfe, xml, cStat);
  return xml;
}

// Leaves retConsReciNFe open: the caller appends the protocols, if there are any, and the closing
// tag.
std::string ReceiptHead(const std::string &nRec, int cStat, const std::string &xMotivo,
                        const std::string &cUF, const std::string &dhRecbto) {
  return std::string("<retConsReciNFe xmlns=\"") + kNfeNamespace +
         "\" versao=\"4.00\"><tpAmb>2</tpAmb><verAplic>" + kVerAplic + "</verAplic><nRec>" +
         nRec + "</nRec><cStat>" + std::to_string(cStat) + "</cStat><xMotivo>" +
         XmlEscape(xMotivo) + "</xMotivo><cUF>" + cUF + "</cUF><dhRecbto>" + dhRecbto +
         "</dhRecbto>";
}
} // namespace

// Refusals of the whole batch come first, before any invoice is decided, so they store nothing.
// After that every invoice gets its protocol, and the only question left is whether the protocols
// go out now or wait under a receipt.
std::string Autorizacao(ServiceCall &call) {
  PrefixState &prefix = call.prefix;
  // Taken once, so the whole batch is answered under the same scenario; dhRecbto is likewise
  // shared by the reply and its protocols.
  const Scenario scenario = prefix.Peek();
  const auto dhRecbto = PrefixState::FormatTime(prefix.Now());
  xmlNode *root = xmlDocGetRootElement(call.doc);
  std::vector<xmlNode *> invoices;
  for (xmlNode *child = root->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE && LocalName(child) == "NFe")
      invoices.push_back(child);
  const bool sync = ChildText(root, "indSinc") == "1";
  Note(call, "lote=" + ChildText(root, "idLote") + " indSinc=" + (sync ? "1" : "0") +
                 " notas=" + std::to_string(invoices.size()));
  // Notes the code and leaves retEnviNFe open, so each return adds its own content and the closing
  // tag.
  const auto head = [&](int cStat, const std::string &xMotivo) {
    Note(call, "resposta=" + std::to_string(cStat));
    return CommonReplyHead("retEnviNFe", "4.00", cStat, xMotivo, call.cUF, dhRecbto);
  };
  // 103 and 104 are not refusals. 103 makes a synchronous batch get a receipt; 104 changes
  // nothing, and a batch without indSinc=1 still gets its receipt.
  const int forced = prefix.ForcedCStat(call.service.name);
  if (forced != 0 && forced != 103 && forced != 104)
    return head(forced, forced == 225 ? "Rejeição: Falha no Schema XML do lote de NFe"
                                      : "Rejeição: situação simulada") +
           "</retEnviNFe>";
  if (sync && invoices.size() > 1)
    return head(452, "Rejeição: Solicitada resposta síncrona para Lote com mais de uma NF-e "
                     "(indSinc=1)") +
           "</retEnviNFe>";

  std::string protocols;
  for (std::size_t i = 0; i < invoices.size(); ++i)
    protocols += Protocol(call, scenario, invoices[i], i, dhRecbto);
  // Told to, the authority answers a synchronous batch with a receipt too.
  if (sync && forced != 103)
    return head(104, "Lote processado") + protocols + "</retEnviNFe>";

  // The finished protocols are stored under the receipt, so the later query only hands them out
  // and decides nothing.
  const auto nRec = prefix.NextReceipt(call.cUF);
  std::vector<std::string> numbers;
  for (xmlNode *nfe : invoices)
    if (auto number = NumberOf(KeyOf(nfe)); !number.empty())
      numbers.push_back(std::move(number));
  prefix.WithData([&](AuthorityData &data) {
    data.receipts[nRec] = Receipt{scenario.answers105, call.cUF, protocols, numbers};
    return 0;
  });
  Note(call, "recibo=" + nRec);
  return head(103, "Lote recebido com sucesso") + "<infRec><nRec>" + nRec + "</nRec><tMed>" +
         std::to_string(scenario.tMed) + "</tMed></infRec></retEnviNFe>";
}

// Repeats the protocols stored by Autorizacao. The receipt is not removed, so asking again after a
// 104 gives the same answer.
std::string RetAutorizacao(ServiceCall &call) {
  PrefixState &prefix = call.prefix;
  const auto dhRecbto = PrefixState::FormatTime(prefix.Now());
  const auto nRec = ChildText(xmlDocGetRootElement(call.doc), "nRec");
  struct Answer {
    bool found = false;
    int remaining105 = 0;
    Receipt receipt;
  };
  // Look-up and countdown happen in one visit to the data, and the reply is built from the copy.
  const Answer answer = prefix.WithData([&](AuthorityData &data) {
    Answer result;
    const auto found = data.receipts.find(nRec);
    if (found == data.receipts.end())
      return result;
    result.found = true;
    // The count is copied before it is lowered. With 2 stored, two queries see 2 and 1 and get
    // 105; the third sees 0 and gets 104.
    result.remaining105 = found->second.remaining105;
    if (found->second.remaining105 > 0)
      --found->second.remaining105;
    result.receipt = found->second;
    return result;
  });
  const auto reply = [&](int cStat, const std::string &xMotivo, const std::string &cUF,
                         const std::string &rest) {
    Note(call, "recibo=" + nRec + " resposta=" + std::to_string(cStat));
    return ReceiptHead(nRec, cStat, xMotivo, cUF, dhRecbto) + rest + "</retConsReciNFe>";
  };
  if (!answer.found)
    return reply(106, "Rejeição: Lote não localizado", call.cUF, "");
  if (answer.remaining105 > 0)
    return reply(105, "Lote em processamento", answer.receipt.cUF, "");
  return reply(104, "Lote processado", answer.receipt.cUF, answer.receipt.protocols);
}

// Refuses a query without looking the receipt up, so its countdown of 105 replies stays as it was.
std::string RejeitarRetAutorizacao(ServiceCall &call, int cStat, const std::string &xMotivo) {
  auto nRec = ChildText(xmlDocGetRootElement(call.doc), "nRec");
  // Echoes the receipt number only when it is 15 digits; anything else, or none, becomes 15 zeros,
  // so the reply's nRec keeps its form.
  if (nRec.size() != 15 || Digits(nRec) != nRec)
    nRec = std::string(15, '0');
  return ReceiptHead(nRec, cStat, xMotivo, call.cUF, PrefixState::FormatTime(call.prefix.Now())) +
         "</retConsReciNFe>";
}
} // namespace vekt::sefazsim
