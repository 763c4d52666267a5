#pragma once

#include <array>
#include <string_view>

// The library's month-name tables, January first.
namespace vekt::base {
inline constexpr std::array<std::string_view, 12> NomesDosMeses = {
    "Janeiro", "Fevereiro", "Março",    "Abril",   "Maio",     "Junho",
    "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};
/// Upper-case abbreviations as dates in documents and replies write them.
inline constexpr std::array<std::string_view, 12> MesesAbreviados = {
    "JAN", "FEV", "MAR", "ABR", "MAI", "JUN", "JUL", "AGO", "SET", "OUT", "NOV", "DEZ"};
inline constexpr std::array<std::string_view, 12> MesesAbreviadosEmIngles = {
    "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
} // namespace vekt::base
