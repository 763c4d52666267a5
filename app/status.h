#pragma once

#include <string>

namespace vekt::app {
/// The invoice status names, by notafiscal.nfestatus (TNfe::Status) 0..8.
inline constexpr const char *kNomesStatus[] = {"N/A",
                                               "Criada",
                                               "Enviada",
                                               "Processada OK",
                                               "Processada ERRO",
                                               "Impressa",
                                               "Cancelada",
                                               "Impressa Contingência",
                                               "Denegada"};
/// The name of a status; "" outside 0..8.
inline std::string NomeStatus(int status) {
  return status >= 0 && status < static_cast<int>(std::size(kNomesStatus)) ? kNomesStatus[status]
                                                                           : "";
}
/// A status the authority settled: authorised (then perhaps printed),
/// cancelled or denied. Any other (created, sent, rejected, printed in
/// contingency) an answer of the authority may still settle.
constexpr bool StatusDecidido(int status) {
  return status == 3 || status == 5 || status == 6 || status == 8;
}
} // namespace vekt::app
