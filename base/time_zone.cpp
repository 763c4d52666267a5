/*
 * Writes a date and time as ISO text with the UTC offset of a Brazilian state. The state-based
 * date functions lead to AjustarDataHoraUF, where an installed hook decides both date and offset;
 * otherwise FusoHorarioDaUF takes the offset from the state table, the manual setting or the
 * system. The configuration and the hook are single process-wide objects, handed out by reference
 * without a lock here, so a change affects later calls from other code too.
 */
#include "base/time_zone.h"

#include "base/states.h"
#include "base/summer_time.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace vekt::base {
using runtime::TDateTime;

// Copies the fields directly, because SetTimeZoneStr would discard the text unless the mode were
// already manual.
void TTimeZoneConf::Assign(const TTimeZoneConf &source) {
  modoDeteccao_ = source.modoDeteccao_;
  timeZoneStr_ = source.timeZoneStr_;
}

void TTimeZoneConf::SetModoDeteccao(TTimeZoneModoDeteccao value) {
  if (value == modoDeteccao_)
    return;
  modoDeteccao_ = value;
  // Leaving manual mode empties the text; entering it without a text starts from the system's
  // offset.
  if (value != tzManual)
    timeZoneStr_.clear();
  else if (timeZoneStr_.empty())
    timeZoneStr_ = FusoHorarioDoSistema();
}

// Two digits as a number, or -99: no sign, blank or hexadecimal form may pass
// for hours or minutes.
static int TwoDigits(std::string_view text) {
  if (text.size() != 2 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -99;
  return (text[0] - '0') * 10 + (text[1] - '0');
}

void TTimeZoneConf::SetTimeZoneStr(const std::string &value) {
  if (value == timeZoneStr_)
    return;
  // The mode has to be tzManual before the text is set, or the text is dropped without an error.
  if (modoDeteccao_ != tzManual) {
    timeZoneStr_.clear();
    return;
  }
  if (runtime::Trim(value).empty()) {
    timeZoneStr_ = FusoHorarioDoSistema();
    return;
  }
  if (value.size() != 6)
    throw runtime::Exception("Tamanho de TimeZone deve ser 6. Ex: -03:00");
  if (value[0] != '+' && value[0] != '-')
    throw runtime::Exception("Primeiro caractere deve ser \"+,-\". Ex: -03:00");
  if (value[3] != ':')
    throw runtime::Exception("Quarto caractere deve ser \":\". Ex: -03:00");
  // The hours are read without their sign, so -12:00 passes and +15:00 does not.
  const int hours = TwoDigits(std::string_view(value).substr(1, 2));
  // The lower bound catches the -99 that TwoDigits returns for bad text, so "+ 3:00" is refused
  // here. A throw leaves the old value in place.
  if (hours < -11 || hours > 14)
    throw runtime::Exception("Hora deve estar entre -11 a +14. Ex: -03:00");
  const int minutes = TwoDigits(std::string_view(value).substr(4, 2));
  if (minutes < 0 || minutes > 59)
    throw runtime::Exception("Minuto deve estar entre 0 a 59. Ex: -03:00");
  timeZoneStr_ = value;
}

TTimeZoneConf &ConfiguracaoFusoHorario() {
  static TTimeZoneConf conf;
  return conf;
}

TAjusteDataHoraUF &AjusteDataHoraUFExterno() {
  static TAjusteDataHoraUF hook;
  return hook;
}

std::string DataHoraParaISO(TDateTime value) {
  int year, month, day, hour, minute, second, msec;
  runtime::DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  return runtime::Format("%.4d-%.2d-%.2dT%.2d:%.2d:%.2d", year, month, day, hour, minute, second);
}

std::string DataHoraParaISOComSufixo(std::string_view suffix, TDateTime value) {
  return DataHoraParaISO(value) + std::string(suffix);
}

std::string FusoHorarioDoSistema() {
  const int offset = runtime::LocalZoneNow().OffsetMinutes;
  // The sign is written separately because -30 / 60 is 0 and would lose it; -210 gives -03:30.
  return runtime::Format("%s%.2d:%.2d", offset < 0 ? "-" : "+", std::abs(offset) / 60,
                         std::abs(offset) % 60);
}

std::string FusoHorarioPelaTabelaUF(std::string_view uf, TDateTime value) {
  static constexpr std::array<std::string_view, 5> FourHoursBehind = {"AM", "RR", "RO", "MT", "MS"};
  if (uf.empty() || uf == "90" || uf == "91")
    uf = "DF";
  // Returns before the summer time lookup, so the date has no effect for this state.
  if (uf == "AC")
    return "-05:00";
  const bool summer = EmHorarioDeVerao(uf, value);
  if (std::find(FourHoursBehind.begin(), FourHoursBehind.end(), uf) != FourHoursBehind.end())
    return summer ? "-03:00" : "-04:00";
  return summer ? "-02:00" : "-03:00";
}

std::string FusoHorarioDaUF(std::string_view uf, TDateTime value) {
  const TTimeZoneConf &conf = ConfiguracaoFusoHorario();
  switch (conf.ModoDeteccao()) {
  case tzPCN:
    return FusoHorarioPelaTabelaUF(uf, value);
  case tzManual:
    return conf.TimeZoneStr();
  case tzSistema:
    break;
  }
  return FusoHorarioDoSistema();
}

TDateTime AjustarDataHoraUF(std::string_view uf, std::string &offset, TDateTime value) {
  // The hook has to fill offset itself, and the date it returns replaces value. Without a hook the
  // date is not shifted.
  if (const TAjusteDataHoraUF &hook = AjusteDataHoraUFExterno())
    return hook(std::string(uf), offset, value);
  offset = FusoHorarioDaUF(uf, value);
  return value;
}

std::string DataHoraISOComFusoUF(std::string_view uf, TDateTime value) {
  std::string offset;
  // Kept as its own statement: offset must be filled before it is read, and passing both as
  // arguments of one call would not fix that order.
  const TDateTime local = AjustarDataHoraUF(uf, offset, value);
  return DataHoraParaISOComSufixo(offset, local);
}

std::string DataHoraISOComFusoCodigoUF(int codigoUF, TDateTime value) {
  return DataHoraISOComFusoUF(SiglaDaUF(codigoUF), value);
}

TDateTime DataHoraLocalUF(std::string_view uf, TDateTime value) {
  std::string offset;
  return AjustarDataHoraUF(uf, offset, value);
}

TDateTime DataHoraLocalCodigoUF(int codigoUF, TDateTime value) {
  return DataHoraLocalUF(SiglaDaUF(codigoUF), value);
}
} // namespace vekt::base
