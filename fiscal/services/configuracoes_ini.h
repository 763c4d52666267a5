#pragma once

#include "fiscal/services/configuracoes.h"

#include <string>

// How the configuration objects keep their values in an INI file; for the
// configuration sources only.
namespace vekt::fiscal::services::ini {
/// The section of the component's own keys, or null when none are written.
inline const std::string *SecaoPropria(const TConfiguracoes &configuracoes) {
  return configuracoes.SessaoIni().empty() ? nullptr : &configuracoes.SessaoIni();
}

/// Enumerations are kept by ordinal.
template <class E>
E LerEnum(const runtime::TMemIniFile &ini, const std::string &secao, const char *chave, E atual) {
  return static_cast<E>(ini.ReadInteger(secao, chave, static_cast<int>(atual)));
}

template <class E>
void GravarEnum(runtime::TMemIniFile &ini, const std::string &secao, const char *chave, E valor) {
  ini.WriteInteger(secao, chave, static_cast<int>(valor));
}
} // namespace vekt::fiscal::services::ini
