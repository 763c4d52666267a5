#pragma once

// The municipality lookups of the invoice writer, through one IBGE lookup
// shared by the whole process and its cache file.
#include "net/ibge.h"

#include <string>

namespace vekt::fiscal::model {
/// The shared lookup, created on first use, its cache file pointed at
/// \p pasta (the program's folder when empty): the last caller's folder wins.
net::TVektIBGE &IBGECompartilhado(const std::string &pasta);
/// Frees the shared lookup (at program end, and between tests).
void LiberarIBGECompartilhado();

/// The name and state of municipality \p codigo; both empty when it is not
/// found, and without a lookup when its first two digits name no state.
/// \throws EVektDFeException with the lookup's message when \p gerarErro is
/// set (the error is swallowed otherwise).
std::string MunicipioPorCodigo(int codigo, std::string &uf, const std::string &pasta,
                               bool gerarErro);
/// The code of the first municipality of \p uf whose name begins with
/// \p nome (case and accents counting), 0 when none. Lookup errors pass.
int CodigoMunicipioPorNome(const std::string &nome, const std::string &uf,
                           const std::string &pasta);
} // namespace vekt::fiscal::model
