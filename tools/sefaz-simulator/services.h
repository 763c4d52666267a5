#pragma once
// The web services the simulator knows: their address names, SOAP namespaces
// and actions, request documents, and the handlers that answer them.

#include "tools/sefaz-simulator/oracle.h"
#include "tools/sefaz-simulator/state.h"

#include <libxml/tree.h>

#include <functional>
#include <string>
#include <vector>

namespace vekt::sefazsim {
struct ServiceInfo;

/// What a handler sees of one request that passed the checks.
struct ServiceCall {
  PrefixState &prefix;
  const ServiceInfo &service;
  xmlDoc *doc;               ///< the request document
  std::string cUF;           ///< of the request, else "35"
  std::string clientCnpj;    ///< digits of the client certificate's CNPJ
  std::string *details = nullptr; ///< the exchange's logged details, appended to
  std::string section;             ///< the address's section ("NFe_SP_H", "SVRS_H"...)
  Oracle *oracle = nullptr;        ///< the schema checks; null when they are off
};

/// Adds \p line to the exchange's logged details.
void Note(ServiceCall &call, const std::string &line);

/// Returns the reply document (UTF-8, no declaration).
using Handler = std::function<std::string(ServiceCall &)>;
/// Returns the reply document rejecting the request with \p cStat.
using Rejecter = std::function<std::string(ServiceCall &, int cStat, const std::string &xMotivo)>;

struct ServiceInfo {
  std::string name;        ///< the address key stem and the path's last segment
  std::string wsdl;        ///< last part of the namespace ("NFeStatusServico4")
  std::string action;      ///< the operation ("nfeStatusServicoNF"); none: the namespace
  std::string requestRoot; ///< "consStatServ"; none: any
  bool batch = false;      ///< a schema failure is 225, not 215
  bool zip = false;        ///< also takes "nfeDadosMsgZip" (action + "ZIP")
  std::vector<std::string> bodyElements; ///< accepted besides "nfeDadosMsg"
  Handler handler;         ///< none: "serviço não simulado"
  Rejecter reject;         ///< none: rejections are SOAP Faults too
  bool schema = true;      ///< false: no official schema, the handler checks by hand
  bool header = false;     ///< the envelope must carry nfeCabecMsg
  std::string result = "nfeResultMsg"; ///< the reply's body element

  std::string Namespace() const;
  std::string DefaultAction() const;
};

/// The NF-e namespace of request and reply documents.
extern const char *const kNfeNamespace;
/// verAplic of every reply.
extern const char *const kVerAplic;

/// The reason the authority gives for an invoice's protocol status \p cStat.
std::string ProtocolReason(int cStat);

/// The batch authorisation (enviNFe): the protocol at once for a synchronous
/// batch of one invoice, else a receipt (batches.cpp).
std::string Autorizacao(ServiceCall &call);
/// The receipt query (consReciNFe): 105 while the batch is "in processing",
/// then its protocols; 106 for a receipt it never gave.
std::string RetAutorizacao(ServiceCall &call);
/// The receipt query's rejection of a request that failed the checks.
std::string RejeitarRetAutorizacao(ServiceCall &call, int cStat, const std::string &xMotivo);

/// The event batch (envEvento): each detail checked against its type's
/// schema, then one retEvento per event in batch order (events.cpp).
std::string RecepcaoEvento(ServiceCall &call);
/// The processed event: \p evento as the authority received it and its
/// reply \p retEvento.
std::string ProcessedEvent(xmlNode *evento, const std::string &retEvento);
/// The event batch's rejection of a request that failed the checks.
std::string RejeitarEvento(ServiceCall &call, int cStat, const std::string &xMotivo);

/// The NFC-e security codes of a CNPJ root (admCscNFCe): listed, created,
/// revoked; the request checked by hand (csc.cpp).
std::string AdministrarCsc(ServiceCall &call);

/// The protocol consultation (consSitNFe): 217 for a key the authority does
/// not know, else the invoice's status, its protNFe and every event
/// registered on it; a cancelled invoice is 101 (queries.cpp).
std::string ConsultaProtocolo(ServiceCall &call);
std::string RejeitarConsulta(ServiceCall &call, int cStat, const std::string &xMotivo);
/// The voiding of a number range (inutNFe): 102 with a protocol, 241 for a
/// range holding a number authorised, denied or in a batch still in
/// processing, 563 for a range voided before.
std::string Inutilizacao(ServiceCall &call);
std::string RejeitarInutilizacao(ServiceCall &call, int cStat, const std::string &xMotivo);
/// The taxpayer register (ConsCad), checked against its schema by hand: 111
/// for one establishment, 112 for several, 259 for no taxpayer.
std::string ConsultaCadastro(ServiceCall &call);

/// Every service, the handlers built so far attached.
std::vector<ServiceInfo> Services();

/// The opening of a reply whose head is tpAmb, verAplic, cStat, xMotivo, cUF
/// and dhRecbto (retConsStatServ, retEnviNFe), root element left open.
std::string CommonReplyHead(const std::string &root, const std::string &versao, int cStat,
                            const std::string &xMotivo, const std::string &cUF,
                            const std::string &dhRecbto);
} // namespace vekt::sefazsim
