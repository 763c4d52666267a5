#pragma once

#include <string>

namespace vekt::app {
class TConfiguracao;
class UserDialogs;

/// The certificate command's list: the certificates of the user's store that
/// carry a CNPJ and have not expired before today (the clock's day), by expiry
/// date, offered by the list of values on the company name; a list of one is
/// chosen without showing it. True with the chosen serial number in \p
/// numeroSerie; false (and \p numeroSerie untouched) when none was chosen.
/// \throws the component's error without UtilizarWinHttp or when the store
/// cannot be read.
bool SelecionarCertificadoStore(const TConfiguracao &configuracao, UserDialogs &dialogs,
                                std::string &numeroSerie);
} // namespace vekt::app
