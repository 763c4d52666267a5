#pragma once

#include "platform/runtime/datetime.h"

#include <string>
#include <string_view>

// Dates and date-times to text for display, and back from the many forms
// found in documents and replies. Masks use the runtime's FormatDateTime
// letters (yyyy, mm, dd, hh, nn, ss, zzz; '/' and ':' the separators).
namespace vekt::base {
/// \p value by \p mask ("DD/MM/YYYY hh:nn:ss" when empty), with '/' and ':'
/// as separators whatever the process-wide settings say.
std::string DataHoraParaTexto(std::string_view mask, runtime::TDateTime value);
/// DataHoraParaTexto of the date alone; "DD/MM/YYYY" when \p mask is empty.
std::string DataParaTexto(std::string_view mask, runtime::TDateTime value);
/// "yyyymmddhhnnss".
std::string DataHoraCompacta(runtime::TDateTime value);
/// Reads "yyyymmddhhnnss" by position; a part missing or not a number counts
/// 0. An impossible date or time gives 0.
runtime::TDateTime TextoCompactoParaDataHora(std::string_view text);

/// "Z" or "z" alone, or "+hh:mm" / "-hh:mm" (the digits' ranges unchecked).
bool EhDesignadorDeFuso(std::string_view text);
/// Whether the text ends with a zone designator; false when empty.
bool TerminaComFuso(std::string_view text);
/// The trimmed text without its trailing zone designator. An offset is
/// removed wherever else the same six characters occur in the text too.
std::string RemoverFusoDoTexto(std::string_view text);
/// RemoverFusoDoTexto, then '.', '-' and '/' become \p dateSeparator and ':'
/// becomes \p timeSeparator.
std::string NormalizarSeparadoresDataHora(std::string_view text, char dateSeparator,
                                          char timeSeparator);

/// Reads a date, optionally followed by a blank and h:n[:s], in the
/// day-month-year order of \p dateMask (the process-wide short date format
/// when empty); any trailing zone is dropped and '.', '-', '/' all separate
/// the date. An empty text or "0" gives 0.
/// \throws runtime::EConvertError when the text is not such a date.
runtime::TDateTime TextoParaDataHora(std::string_view text, std::string_view dateMask = "");
/// A date with '/' as "yyyy/mm/dd" (year first) or "dd/mm/yyyy", two-digit
/// years in the 2000s; "yyyy/mm" and "mm/yyyy" get day 1. Text without '/'
/// is returned unchanged.
/// \throws runtime::EConvertError when a part is not a number.
std::string NormalizarData(std::string_view text);
/// Upper-case month abbreviations, Portuguese (JAN..DEZ) or English
/// (JAN..DEC), replaced by the month's two digits. Text without letters is
/// returned unchanged.
std::string TrocarNomesDeMeses(std::string_view text);
/// A date-time of any form found in documents brought to "date time zone":
/// month names become numbers, 'Z' and fractions of a second go, the date
/// goes through NormalizarData.
/// \throws runtime::EConvertError as NormalizarData.
std::string NormalizarDataHora(std::string_view text);
/// NormalizarDataHora, then "yyyymm", "yyyymmdd" and the 7-character forms
/// completed, then TextoParaDataHora with \p dateMask ("YYYY/MM/DD" when
/// empty; day-first texts need "DD/MM/YYYY"). Empty text or a zero year gives 0.
/// \throws runtime::EConvertError for text that cannot be read.
runtime::TDateTime InterpretarDataHora(std::string_view text, std::string_view dateMask = "");
} // namespace vekt::base
