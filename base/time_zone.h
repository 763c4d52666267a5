#pragma once

#include "platform/runtime/datetime.h"

#include <functional>
#include <string>
#include <string_view>

// The UTC offset that documents carry beside their date-times ("-03:00"),
// and the ISO 8601 texts written with it.
namespace vekt::base {
/// Where the offset comes from: the computer's time zone, the state table
/// with the Brazilian summer time, or a fixed configured offset.
enum TTimeZoneModoDeteccao { tzSistema, tzPCN, tzManual };

/// How the offset of a state is found. TimeZoneStr is empty unless the mode
/// is tzManual; then it is a checked offset such as "-03:00".
class TTimeZoneConf {
public:
  TTimeZoneConf() = default;
  virtual ~TTimeZoneConf() = default;
  TTimeZoneConf(const TTimeZoneConf &) = default;
  TTimeZoneConf &operator=(const TTimeZoneConf &) = default;

  /// Copies both fields as they stand, without the setters' checks.
  virtual void Assign(const TTimeZoneConf &source);

  TTimeZoneModoDeteccao ModoDeteccao() const { return modoDeteccao_; }
  /// Leaving tzManual empties TimeZoneStr; entering it with an empty
  /// TimeZoneStr takes the computer's offset.
  void SetModoDeteccao(TTimeZoneModoDeteccao value);
  const std::string &TimeZoneStr() const { return timeZoneStr_; }
  /// Outside tzManual the value is ignored (TimeZoneStr stays empty); in
  /// tzManual a blank value takes the computer's offset.
  /// \throws runtime::Exception when the value is not "+hh:mm" or "-hh:mm"
  /// with hours up to 14 and minutes up to 59 (or "-12:00"); TimeZoneStr
  /// is then unchanged.
  void SetTimeZoneStr(const std::string &value);

private:
  TTimeZoneModoDeteccao modoDeteccao_ = tzSistema;
  std::string timeZoneStr_;
};

/// The process-wide configuration, created with tzSistema on first use. The
/// web-service configuration copies its own into it before writing documents.
TTimeZoneConf &ConfiguracaoFusoHorario();

/// Decides both the date-time and the offset of a state in place of this
/// library: (UF, offset out, date-time) -> date-time.
using TAjusteDataHoraUF = std::function<runtime::TDateTime(
    const std::string &uf, std::string &offset, runtime::TDateTime value)>;
/// The process-wide hook, empty at start; assign an empty function to remove it.
TAjusteDataHoraUF &AjusteDataHoraUFExterno();

/// "yyyy-mm-ddThh:nn:ss", milliseconds dropped, no zone.
std::string DataHoraParaISO(runtime::TDateTime value);
/// DataHoraParaISO followed by \p suffix.
std::string DataHoraParaISOComSufixo(std::string_view suffix, runtime::TDateTime value);

/// The offset of the computer's time zone now (runtime clock), "-03:00".
std::string FusoHorarioDoSistema();
/// The offset of a state at \p value from the state table: -04:00 for AM, RR,
/// RO, MT, MS; -05:00 for AC; -03:00 for the others and for unknown text; an
/// hour more in summer time. Empty text, "90" and "91" are DF.
std::string FusoHorarioPelaTabelaUF(std::string_view uf, runtime::TDateTime value);
/// The offset by ConfiguracaoFusoHorario's mode: the computer's, the table's
/// or TimeZoneStr.
std::string FusoHorarioDaUF(std::string_view uf, runtime::TDateTime value);
/// The hook's date-time and offset when it is assigned; otherwise \p value
/// unchanged and FusoHorarioDaUF.
runtime::TDateTime AjustarDataHoraUF(std::string_view uf, std::string &offset,
                                     runtime::TDateTime value);
/// The adjusted date-time as ISO 8601 with the state's offset:
/// "2019-01-15T10:20:30-02:00".
std::string DataHoraISOComFusoUF(std::string_view uf, runtime::TDateTime value);
/// DataHoraISOComFusoUF of the UF of an IBGE state code.
std::string DataHoraISOComFusoCodigoUF(int codigoUF, runtime::TDateTime value);
/// The date-time AjustarDataHoraUF gives, without its offset.
runtime::TDateTime DataHoraLocalUF(std::string_view uf, runtime::TDateTime value);
runtime::TDateTime DataHoraLocalCodigoUF(int codigoUF, runtime::TDateTime value);
} // namespace vekt::base
