#pragma once

#include "fiscal/model/enums.h"

#include <functional>
#include <string>
#include <string_view>

// Event codes mean different events for different document kinds, so a code is
// read by the reader registered for its kind. The registry is process-wide and
// starts with the NF-e reader under "NFE"; registering is meant for start-up,
// before other threads read it (it has no lock).
namespace vekt::fiscal::model {
/// Reads an event code of one document kind; \p ok tells whether it knew it.
using TStrToTpEvento = std::function<TtpEvento(bool &ok, std::string_view code)>;

struct TStrToTpEventoDFe {
  TStrToTpEvento StrToTpEvento;
  std::string TipoDFe; // upper case
};

/// Adds \p reader for \p kind (ASCII case ignored) unless the kind has one: the
/// first registration stays. An empty reader is not registered.
void RegistrarStrToTpEventoDFe(TStrToTpEvento reader, std::string_view kind);

/// \p code read by the reader of \p kind (ASCII case ignored); NaoMapeado with
/// \p ok false when no reader is registered for the kind.
TtpEvento StrToTpEventoDFe(bool &ok, std::string_view code, std::string_view kind);

/// Puts the registry back to its start-up state (the NF-e reader only), for tests.
void ResetTpEventoDFeRegistry();
} // namespace vekt::fiscal::model
