// The queries and the voiding: the consultation of an invoice's protocol and
// events, the voiding of a number range, and the taxpayer register.

#include "tools/sefaz-simulator/services.h"

#include "tools/sefaz-simulator/text.h"
#include "tools/sefaz-simulator/xml.h"

#include <map>

namespace vekt::sefazsim {
namespace {
std::string InvoiceReason(int cStat) {
  switch (cStat) {
  case 101:
    return "Cancelamento de NF-e homologado";
  case 151:
    return "Cancelamento de NF-e homologado fora de prazo";
  case 155:
    return "Cancelamento homologado fora de prazo";
  case 108:
    return "Serviço Paralisado Momentaneamente (curto prazo)";
  case 109:
    return "Serviço Paralisado sem Previsão";
  case 217:
    return "Rejeição: NF-e não consta na base de dados da SEFAZ";
  case 656:
    return "Rejeição: Consumo Indevido";
  case 999:
    return "Rejeição: Erro não catalogado";
  default:
    return ProtocolReason(cStat);
  }
}

/// The state code of an access key (its first two digits), else \p fallback.
std::string StateOfKey(const std::string &key, const std::string &fallback) {
  return key.size() >= 2 && Digits(key.substr(0, 2)) == key.substr(0, 2) ? key.substr(0, 2)
                                                                         : fallback;
}

/// \p key with its last digit changed: the key of another invoice.
std::string OtherKey(std::string key) {
  if (!key.empty() && key.back() >= '0' && key.back() <= '9')
    key.back() = static_cast<char>('0' + (key.back() - '0' + 1) % 10);
  return key;
}

/// The protocol of a known invoice as the scenario spoils it ("ilegivel"
/// spoils the reply around it); \p replyKey
/// becomes the key the reply names.
std::string SpoiltProtocol(const std::string &fault, std::string protocol, std::string &replyKey) {
  if (fault == "outra-chave") {
    const std::string other = OtherKey(replyKey);
    for (auto at = protocol.find(replyKey); at != std::string::npos;
         at = protocol.find(replyKey, at + other.size()))
      protocol.replace(at, replyKey.size(), other);
    replyKey = other;
  } else if (fault == "outro-digest") {
    const auto start = protocol.find("<digVal>");
    const auto end = protocol.find("</digVal>");
    if (start != std::string::npos && end != std::string::npos)
      protocol.replace(start + 8, end - start - 8, "AAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  } else if (fault == "sem-protocolo") {
    protocol.clear();
  }
  return protocol;
}

std::string ConsultaReply(ServiceCall &call, const std::string &key, int cStat,
                          const std::string &xMotivo, const std::string &rest) {
  Note(call, "consulta=" + key + " " + std::to_string(cStat));
  return CommonReplyHead("retConsSitNFe", "4.00", cStat, xMotivo, StateOfKey(key, call.cUF),
                         PrefixState::FormatTime(call.prefix.Now())) +
         "<chNFe>" + XmlEscape(key) + "</chNFe>" + rest + "</retConsSitNFe>";
}

/// The state code of the letters \p uf; empty when they name no state.
std::string StateCode(const std::string &uf) {
  static const std::map<std::string, std::string> codes = {
      {"RO", "11"}, {"AC", "12"}, {"AM", "13"}, {"RR", "14"}, {"PA", "15"}, {"AP", "16"},
      {"TO", "17"}, {"MA", "21"}, {"PI", "22"}, {"CE", "23"}, {"RN", "24"}, {"PB", "25"},
      {"PE", "26"}, {"AL", "27"}, {"SE", "28"}, {"BA", "29"}, {"MG", "31"}, {"ES", "32"},
      {"RJ", "33"}, {"SP", "35"}, {"PR", "41"}, {"SC", "42"}, {"RS", "43"}, {"MS", "50"},
      {"MT", "51"}, {"GO", "52"}, {"DF", "53"}};
  const auto found = codes.find(uf);
  return found == codes.end() ? "" : found->second;
}

/// The CNPJ of another branch of \p cnpj's company: branch 0002, or 0001 for
/// 0002, with its check digits (letters count by their code less 48).
std::string OtherBranch(const std::string &cnpj) {
  if (cnpj.size() != 14)
    return cnpj;
  std::string other = cnpj.substr(0, 8) + (cnpj.substr(8, 4) == "0002" ? "0001" : "0002");
  for (int length : {12, 13}) {
    int sum = 0;
    for (int i = 0; i < length; ++i)
      sum += (other[i] - '0') * (2 + (length - 1 - i) % 8);
    other += static_cast<char>('0' + (sum % 11 < 2 ? 0 : 11 - sum % 11));
  }
  return other;
}

/// A field of the range asked for as the scenario spoils it: "outra-faixa"
/// names the range after it, "outro-cnpj" another branch.
std::string SpoiltVoidingField(const std::string &fault, const std::string &name,
                               const std::string &value) {
  if (fault == "outra-faixa" && (name == "nNFIni" || name == "nNFFin") && !value.empty() &&
      Digits(value) == value && value.size() <= 9)
    return std::to_string(std::stol(value) % 999999999 + 1);
  if (fault == "outro-cnpj" && name == "CNPJ")
    return OtherBranch(value);
  return value;
}

/// Whether the reply names the field \p name of the range as the scenario
/// has it: "cnpj-e-ano" names the issuer and the year alone, "sem-faixa"
/// nothing of the range (the schema lets a reply leave out each).
bool Named(const std::string &fault, const std::string &name) {
  if (fault == "sem-faixa")
    return false;
  return fault != "cnpj-e-ano" || name == "ano" || name == "CNPJ" || name == "CPF";
}

/// \p text as the nine digits of a number; empty when it is none.
std::string NineDigits(const std::string &text) {
  if (text.empty() || text.size() > 9 || Digits(text) != text)
    return {};
  return std::string(9 - text.size(), '0') + text;
}

/// The issuer, model and series of a voiding request as the digits of a key
/// name them (AuthorityData::numbers): a CPF zero-padded to 14; empty when
/// the request names no such thing.
std::string IssuerSeries(xmlNode *inf) {
  std::string issuer = ChildText(inf, "CNPJ") + ChildText(inf, "CPF");
  if (issuer.size() == 11)
    issuer = "000" + issuer;
  const auto model = ChildText(inf, "mod");
  const auto series = ChildText(inf, "serie");
  if (issuer.size() != 14 || model.size() != 2 || series.empty() || series.size() > 3 ||
      Digits(series) != series)
    return {};
  return issuer + model + std::string(3 - series.size(), '0') + series;
}

/// The first number from \p first to \p last (nine digits each) of
/// \p issuerSeries that the authority authorised or denied, or holds in a
/// batch still in processing; empty when there is none. A voiding must not
/// void an invoice.
std::string UsedNumber(const AuthorityData &data, const std::string &issuerSeries,
                       const std::string &first, const std::string &last) {
  const std::string low = issuerSeries + first, high = issuerSeries + last;
  std::string used; // the whole key digits: all of one length, they sort as numbers
  if (const auto found = data.numbers.lower_bound(low);
      found != data.numbers.end() && found->first <= high)
    used = found->first;
  for (const auto &[nRec, receipt] : data.receipts)
    if (receipt.remaining105 > 0)
      for (const auto &number : receipt.numbers)
        if (number >= low && number <= high && (used.empty() || number < used))
          used = number;
  return used.empty() ? used : used.substr(issuerSeries.size());
}

std::string InutReply(ServiceCall &call, int cStat, const std::string &xMotivo,
                      const std::string &echo, const std::string &nProt) {
  Note(call, "inutilizacao=" + std::to_string(cStat));
  return std::string("<retInutNFe xmlns=\"") + kNfeNamespace + "\" versao=\"4.00\"><infInut" +
         (nProt.empty() ? "" : " Id=\"ID" + nProt + "\"") + "><tpAmb>2</tpAmb><verAplic>" +
         kVerAplic + "</verAplic><cStat>" + std::to_string(cStat) + "</cStat><xMotivo>" +
         XmlEscape(xMotivo) + "</xMotivo><cUF>" + call.cUF + "</cUF>" + echo + "<dhRecbto>" +
         PrefixState::FormatTime(call.prefix.Now()) + "</dhRecbto>" +
         (nProt.empty() ? "" : "<nProt>" + nProt + "</nProt>") + "</infInut></retInutNFe>";
}
} // namespace

std::string ConsultaProtocolo(ServiceCall &call) {
  const auto key = ChildText(xmlDocGetRootElement(call.doc), "chNFe");
  if (const int forced = call.prefix.ForcedCStat(call.service.name); forced != 0)
    return ConsultaReply(call, key, forced, InvoiceReason(forced), "");
  const Scenario scenario = call.prefix.Peek();
  struct Found {
    bool known = false;
    Authorised invoice;
    std::vector<std::string> events;
  };
  const Found found = call.prefix.WithData([&](AuthorityData &data) {
    Found result;
    const auto invoice = data.invoices.find(key);
    if (invoice == data.invoices.end())
      return result;
    result.known = true;
    result.invoice = invoice->second;
    if (const auto events = data.events.find(key); events != data.events.end())
      result.events = events->second;
    return result;
  });
  if (!found.known || call.prefix.TakeUnknownKey(key))
    return ConsultaReply(call, key, 217, InvoiceReason(217), "");
  const Authorised &invoice = found.invoice;
  std::string replyKey = key;
  std::string rest = SpoiltProtocol(scenario.consultationFault, invoice.protXml, replyKey);
  if (invoice.cStat == 101 && scenario.oldCancellation) {
    rest += "<retCancNFe versao=\"2.00\"><infCanc Id=\"ID" + invoice.cancelProt +
            "\"><tpAmb>2</tpAmb><verAplic>" + kVerAplic + "</verAplic><cStat>101</cStat><xMotivo>" +
            InvoiceReason(101) + "</xMotivo><cUF>" + StateOfKey(key, call.cUF) + "</cUF><chNFe>" +
            XmlEscape(key) + "</chNFe><dhRecbto>" + invoice.cancelTime + "</dhRecbto><nProt>" +
            invoice.cancelProt + "</nProt></infCanc></retCancNFe>";
  } else {
    for (const auto &event : found.events)
      rest += event;
  }
  const int cStat = invoice.cStat == 101 ? scenario.cancelledCStat : invoice.cStat;
  std::string reply = ConsultaReply(call, replyKey, cStat, InvoiceReason(cStat), rest);
  if (scenario.consultationFault == "ilegivel") {
    // The reply's own time, after its status and before its protocol.
    const auto start = reply.find("<dhRecbto>") + 10;
    reply.replace(start, reply.find("</dhRecbto>") - start, "ontem");
  }
  return reply;
}

std::string RejeitarConsulta(ServiceCall &call, int cStat, const std::string &xMotivo) {
  return ConsultaReply(call, ChildText(xmlDocGetRootElement(call.doc), "chNFe"), cStat, xMotivo,
                       "");
}

std::string Inutilizacao(ServiceCall &call) {
  xmlNode *inf = Child(xmlDocGetRootElement(call.doc), "infInut");
  const Scenario scenario = call.prefix.Peek();
  const std::string &fault = scenario.voidingFault;
  std::string echo;
  for (const char *name : {"ano", "CNPJ", "CPF", "mod", "serie", "nNFIni", "nNFFin"})
    if (xmlNode *element = Child(inf, name); element && Named(fault, name))
      echo += std::string("<") + name + ">" +
              XmlEscape(name == scenario.voidingField
                            ? scenario.voidingFieldText
                            : SpoiltVoidingField(fault, name, Trim(TextOf(element)))) +
              "</" + name + ">";
  if (const int forced = call.prefix.ForcedCStat(call.service.name); forced != 0)
    return InutReply(call, forced, "Rejeição: situação simulada", "", "");
  const auto range = ChildText(inf, "CNPJ") + ChildText(inf, "CPF") + " " + ChildText(inf, "mod") +
                     " " + ChildText(inf, "serie") + " " + ChildText(inf, "ano") + " " +
                     ChildText(inf, "nNFIni") + "-" + ChildText(inf, "nNFFin");
  const auto issuerSeries = IssuerSeries(inf);
  const auto first = NineDigits(ChildText(inf, "nNFIni"));
  const auto last = NineDigits(ChildText(inf, "nNFFin"));
  std::string used;
  const bool repeated = call.prefix.WithData([&](AuthorityData &data) {
    if (!issuerSeries.empty() && !first.empty() && !last.empty())
      used = UsedNumber(data, issuerSeries, first, last);
    return used.empty() && !data.voidedRanges.insert(range).second;
  });
  if (!used.empty()) {
    Note(call, "numero-utilizado=" + std::to_string(std::stol(used)));
    return InutReply(call, 241, "Rejeição: Um número da faixa já foi utilizado", echo, "");
  }
  if (repeated)
    return InutReply(call, 563,
                     "Rejeição: Já existe pedido de Inutilização com a mesma faixa de "
                     "inutilização",
                     echo, "");
  return InutReply(call, 102, "Inutilização de número homologado", echo,
                   call.prefix.NextProtocol(call.cUF));
}

std::string RejeitarInutilizacao(ServiceCall &call, int cStat, const std::string &xMotivo) {
  return InutReply(call, cStat, xMotivo, "", "");
}

std::string ConsultaCadastro(ServiceCall &call) {
  xmlNode *root = xmlDocGetRootElement(call.doc);
  xmlNode *inf = Child(root, "infCons");
  const auto uf = ChildText(inf, "UF");
  std::string kind = "CNPJ";
  for (const char *name : {"IE", "CNPJ", "CPF"})
    if (Child(inf, name))
      kind = name;
  const auto document = ChildText(inf, kind);
  const auto reply = [&](int cStat, const std::string &xMotivo, const std::string &rest) {
    Note(call, "cadastro=" + document + " " + std::to_string(cStat));
    return std::string("<retConsCad xmlns=\"") + kNfeNamespace +
           "\" versao=\"2.00\"><infCons><verAplic>" + kVerAplic + "</verAplic><cStat>" +
           std::to_string(cStat) + "</cStat><xMotivo>" + XmlEscape(xMotivo) + "</xMotivo><UF>" +
           XmlEscape(uf) + "</UF><" + kind + ">" + XmlEscape(document) + "</" + kind + "><dhCons>" +
           PrefixState::FormatTime(call.prefix.Now()) + "</dhCons><cUF>" + StateCode(uf) +
           "</cUF>" + rest + "</infCons></retConsCad>";
  };
  if (call.oracle) {
    const auto why = Attribute(root, "versao") != "2.00"
                         ? "versao diferente de 2.00"
                         : call.oracle->ValidateSchema(call.doc, "consCad_v2.00.xsd");
    if (!why.empty()) {
      Note(call, "rejeicao=215 " + why);
      return reply(215, "Rejeição: Falha no schema XML", "");
    }
    Note(call, "verificado=schema");
  }
  if (const int forced = call.prefix.ForcedCStat(call.service.name); forced != 0)
    return reply(forced, "Rejeição: situação simulada", "");
  const auto registered = call.prefix.Peek().registered;
  const auto found = registered.find(document);
  if (found == registered.end())
    return reply(259, "Rejeição: CNPJ da consulta não cadastrado como contribuinte na UF", "");
  std::string establishments;
  for (int i = 1; i <= found->second; ++i) {
    const std::string ie = kind == "IE" ? document : "11000000" + std::to_string(i);
    const std::string holder = kind == "CPF" ? "CPF" : "CNPJ";
    const std::string holderDocument = kind == "IE" ? "11222333000181" : document;
    establishments += "<infCad><IE>" + XmlEscape(ie) + "</IE><" + holder + ">" +
                      XmlEscape(holderDocument) + "</" + holder + "><UF>" + XmlEscape(uf) +
                      "</UF><cSit>1</cSit><indCredNFe>1</indCredNFe><indCredCTe>4</indCredCTe>"
                      "<xNome>Contribuinte Simulado " +
                      std::to_string(i) +
                      "</xNome><xRegApur>NORMAL</xRegApur><CNAE>4711302</CNAE>"
                      "<dIniAtiv>2010-03-01</dIniAtiv><ender><xLgr>Rua São Bento</xLgr>"
                      "<nro>" +
                      std::to_string(100 * i) +
                      "</nro><xBairro>Centro</xBairro><cMun>3550308</cMun><xMun>São Paulo</xMun>"
                      "<CEP>01011000</CEP></ender></infCad>";
  }
  return reply(found->second == 1 ? 111 : 112,
               found->second == 1 ? "Consulta cadastro com uma ocorrência"
                                  : "Consulta cadastro com mais de uma ocorrência",
               establishments);
}
} // namespace vekt::sefazsim
