#pragma once

#include "platform/runtime/datetime.h"

#include <string_view>

// The Brazilian summer time as it was kept until it was abolished in 2019.
// Dates are at midnight; 0 means "no such day".
namespace vekt::base {
/// Whether \p uf is one of the states that kept summer time (MT, MS, GO, MG,
/// ES, RJ, SP, PR, SC, RS, DF; exact, upper-case) and \p value lies in the
/// season around it: from the start Sunday, whole, to the first instant of
/// the end Sunday. Nothing from October 2019 on is in summer time.
bool EmHorarioDeVerao(std::string_view uf, runtime::TDateTime value);
/// The start of the season of \p year: the third Sunday of October before
/// 2018, the first Sunday of November in 2018, 0 afterwards.
runtime::TDateTime InicioHorarioDeVerao(int year);
/// The end of the season that began the year before: the third Sunday of
/// February, a week later when that is Carnival Sunday; 0 from 2020 on.
runtime::TDateTime FimHorarioDeVerao(int year);
runtime::TDateTime PrimeiroDomingoDoMes(int year, int month);
runtime::TDateTime TerceiroDomingoDoMes(int year, int month);
/// Carnival Tuesday, 47 days before Easter; Carnival Sunday is two days earlier.
runtime::TDateTime TercaDeCarnaval(int year);
/// Easter Sunday by Gauss's rule, with its two exceptions, for 1900 to 2099.
runtime::TDateTime DomingoDePascoa(int year);
} // namespace vekt::base
