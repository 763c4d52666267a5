#pragma once
// The national environment's distribution of documents of interest
// (distDFeInt): what the authorisations and events leave for the recipient of
// each invoice, numbered per recipient by NSU and handed out packed.

#include "tools/sefaz-simulator/services.h"

#include <libxml/tree.h>

#include <string>

namespace vekt::sefazsim {
/// Keeps the summary (resNFe) and the processed invoice (nfeProc) of the
/// authorised invoice \p nfe with its protocol \p protXml for its recipient.
void DistribuirNFe(ServiceCall &call, xmlNode *nfe, const std::string &protXml, int cStat);
/// Keeps the summary (resEvento) and the processed event (procEventoNFe) of
/// the registered event \p evento with its reply \p retEvento for the
/// recipient of its invoice; nothing for an invoice the authority never saw.
void DistribuirEvento(ServiceCall &call, xmlNode *evento, const std::string &retEvento);

/// The distribution (distDFeInt) to the requesting CNPJ or CPF: after
/// ultNSU (at most 50, 137 when there is nothing after it), one NSU, or the
/// documents of one access key. Every document is checked against its
/// official schema before it is packed (gzip, or zlib when told).
std::string DistribuicaoDFe(ServiceCall &call);
std::string RejeitarDistribuicao(ServiceCall &call, int cStat, const std::string &xMotivo);
} // namespace vekt::sefazsim
