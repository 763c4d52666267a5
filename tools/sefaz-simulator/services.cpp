/*
 * Holds the table that ties each service name to its SOAP action, request root, handler and
 * rejecter, along with two short handlers, the status service and the echo. The simulator looks a
 * request's service up in the list from Services, checks the request against the entry's fields
 * and calls its handler or rejecter with a ServiceCall. Replies are built by joining strings, and
 * CommonReplyHead opens a root element that its caller must close.
 */
#include "tools/sefaz-simulator/services.h"

#include "tools/sefaz-simulator/distribution.h"
#include "tools/sefaz-simulator/text.h"
#include "tools/sefaz-simulator/xml.h"

#include <ctime>

namespace vekt::sefazsim {
const char *const kNfeNamespace = "http://www.portalfiscal.inf.br/nfe";
const char *const kVerAplic = "SIMULADOR-VEKT-1.0";

std::string ServiceInfo::Namespace() const {
  return std::string(kNfeNamespace) + "/wsdl/" + wsdl;
}

// For "NFeStatusServico4" with "nfeStatusServicoNF" the result ends in
// "/wsdl/NFeStatusServico4/nfeStatusServicoNF"; without an action there is no trailing slash. Soap
// compares the client's action with this text exactly.
std::string ServiceInfo::DefaultAction() const {
  return action.empty() ? Namespace() : Namespace() + "/" + action;
}

// Only xMotivo is escaped. The other texts go in as they are, so callers must pass values that
// need no escaping.
std::string CommonReplyHead(const std::string &root, const std::string &versao, int cStat,
                            const std::string &xMotivo, const std::string &cUF,
                            const std::string &dhRecbto) {
  return "<" + root + " xmlns=\"" + kNfeNamespace + "\" versao=\"" + versao + "\"><tpAmb>2</tpAmb>" +
         "<verAplic>" + kVerAplic + "</verAplic><cStat>" + std::to_string(cStat) + "</cStat>" +
         "<xMotivo>" + XmlEscape(xMotivo) + "</xMotivo><cUF>" + cUF + "</cUF><dhRecbto>" +
         dhRecbto + "</dhRecbto>";
}

void Note(ServiceCall &call, const std::string &line) {
  if (call.details)
    *call.details += line + "\n";
}

namespace {
/// A rejection with the common head and nothing after it.
Rejecter CommonRejecter(const std::string &root) {
  // root is captured by value because the returned function outlives the parameter.
  return [root](ServiceCall &call, int cStat, const std::string &xMotivo) {
    return CommonReplyHead(root, "4.00", cStat, xMotivo, call.cUF,
                           PrefixState::FormatTime(call.prefix.Now())) +
           "</" + root + ">";
  };
}

/// The status service: 107 running, or the forced 108 or 109.
std::string StatusServico(ServiceCall &call) {
  const std::time_t now = call.prefix.Now();
  // Zero means that nothing is forced, which is answered as 107. Any other code is passed on, with
  // a generic reason if it is not 107, 108 or 109.
  int cStat = call.prefix.ForcedCStat(call.service.name);
  if (cStat == 0)
    cStat = 107;
  std::string xMotivo = "Serviço em Operação";
  if (cStat == 108)
    xMotivo = "Serviço Paralisado Momentaneamente (curto prazo)";
  else if (cStat == 109)
    xMotivo = "Serviço Paralisado sem Previsão";
  else if (cStat != 107)
    xMotivo = "Situação simulada";
  std::string reply = CommonReplyHead("retConsStatServ", "4.00", cStat, xMotivo, call.cUF,
                                      PrefixState::FormatTime(now));
  reply += "<tMed>" + std::to_string(call.prefix.Peek().tMed) + "</tMed>";
  // Both times come from the same now, so the announced return is exactly one hour after dhRecbto:
  // received at 10:00, back at 11:00. The optional elements must follow tMed in this order.
  if (cStat == 108)
    reply += "<dhRetorno>" + PrefixState::FormatTime(now + 3600) + "</dhRetorno>";
  if (cStat == 108 || cStat == 109)
    reply += "<xObs>Simulação de indisponibilidade</xObs>";
  return reply + "</retConsStatServ>";
}
/// The echo of a raw post: the request document sent back as it came.
std::string Eco(ServiceCall &call) {
  Note(call, "eco=" + LocalName(xmlDocGetRootElement(call.doc)));
  return NodeText(xmlDocGetRootElement(call.doc));
}
} // namespace

std::vector<ServiceInfo> Services() {
  // The entries are filled by position, so reordering the members of ServiceInfo silently changes
  // their meaning; values left out at the end take the defaults declared there. An empty rejecter
  // turns rejections into SOAP Faults, and an entry with neither handler nor rejecter is refused
  // as not simulated. RecepcaoEvento and EventoEPEC share handlers but keep separate names,
  // because forced statuses are looked up by service name.
  std::vector<ServiceInfo> services = {
      {"NfeStatusServico", "NFeStatusServico4", "nfeStatusServicoNF", "consStatServ", false, false,
       {}, StatusServico, CommonRejecter("retConsStatServ")},
      {"NfeAutorizacao", "NFeAutorizacao4", "nfeAutorizacaoLote", "enviNFe", true, true, {},
       Autorizacao, CommonRejecter("retEnviNFe")},
      {"NFeRetAutorizacao", "NFeRetAutorizacao4", "nfeRetAutorizacaoLote", "consReciNFe", false,
       false, {}, RetAutorizacao, RejeitarRetAutorizacao},
      {"NfeConsultaProtocolo", "NFeConsultaProtocolo4", "nfeConsultaNF", "consSitNFe", false, false,
       {}, ConsultaProtocolo, RejeitarConsulta},
      {"NfeInutilizacao", "NFeInutilizacao4", "nfeInutilizacaoNF", "inutNFe", false, false, {},
       Inutilizacao, RejeitarInutilizacao},
      // The request's root (ConsCad) does not name its schema file (consCad).
      {"NfeConsultaCadastro", "CadConsultaCadastro4", "consultaCadastro", "ConsCad", false, false,
       {"consultaCadastro"}, ConsultaCadastro, {}, false},
      {"RecepcaoEvento", "NFeRecepcaoEvento4", "nfeRecepcaoEvento", "envEvento", false, false, {},
       RecepcaoEvento, RejeitarEvento},
      {"EventoEPEC", "NFeRecepcaoEvento4", "nfeRecepcaoEvento", "envEvento", false, false, {},
       RecepcaoEvento, RejeitarEvento},
      {"NFeDistribuicaoDFe", "NFeDistribuicaoDFe", "nfeDistDFeInteresse", "distDFeInt", false,
       false, {"nfeDistDFeInteresse"}, DistribuicaoDFe, RejeitarDistribuicao, true, false,
       "nfeDistDFeInteresseResult"},
      {"AdministrarCSCNFCe", "CscNFCe", "admCscNFCe", "admCscNFCe", false, false, {},
       AdministrarCsc, {}, false, true, "admCscNFCeResult"},
      // Any document; the action is the namespace itself, as a raw post sends it.
      {"Eco", "Eco", "", "", false, false, {}, Eco, {}, false},
      {"NfeDownloadNF", "NfeDownloadNF", "nfeDownloadNF", "downloadNFe", false, false, {}, {}, {}},
  };
  return services;
}
} // namespace vekt::sefazsim
