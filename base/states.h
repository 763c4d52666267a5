#pragma once

#include <string>
#include <string_view>

// The IBGE state codes and the two-letter state abbreviations (UF).
namespace vekt::base {
/// The UF of an IBGE state code; 90 and 91 also give "DF". Empty for a code
/// that is not a state's.
std::string SiglaDaUF(int code);
/// The IBGE code of one of the 27 UFs (exact, upper-case match); 0 for
/// anything else, "90" and "91" included.
int CodigoDaUF(std::string_view uf);
} // namespace vekt::base
