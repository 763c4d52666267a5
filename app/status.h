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
} // namespace vekt::app
