/*
 * Translates between state codes and UFs by scanning one table in either direction. SiglaDaUF
 * reads every row, CodigoDaUF only the first StateCount, so the rows for 90 and 91 must stay last.
 */
#include "base/states.h"

#include <array>
#include <string_view>

namespace vekt::base {
namespace {
struct State {
  int code;
  std::string_view uf;
};
} // namespace

// The 27 states, then the two codes that only lead to a UF.
static constexpr std::array<State, 29> States = {{
    {12, "AC"}, {27, "AL"}, {16, "AP"}, {13, "AM"}, {29, "BA"}, {23, "CE"}, {53, "DF"}, {32, "ES"},
    {52, "GO"}, {51, "MT"}, {31, "MG"}, {15, "PA"}, {25, "PB"}, {41, "PR"}, {26, "PE"}, {22, "PI"},
    {33, "RJ"}, {24, "RN"}, {21, "MA"}, {50, "MS"}, {43, "RS"}, {11, "RO"}, {14, "RR"}, {42, "SC"},
    {35, "SP"}, {28, "SE"}, {17, "TO"}, {90, "DF"}, {91, "DF"},
}};
// A row added for a UF goes before 90 and 91 and raises this count and the array size.
static constexpr size_t StateCount = 27;

std::string SiglaDaUF(int code) {
  for (const State &state : States)
    if (state.code == code)
      return std::string(state.uf);
  return "";
}

int CodigoDaUF(std::string_view uf) {
  for (size_t i = 0; i < StateCount; ++i)
    if (States[i].uf == uf)
      return States[i].code;
  return 0;
}
} // namespace vekt::base
