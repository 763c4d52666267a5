#include "fiscal/model/event_registry.h"

#include "platform/runtime/text.h"

#include <vector>

namespace vekt::fiscal::model {
static std::vector<TStrToTpEventoDFe> StartUpEntries() {
  return {{StrToTpEventoNFe, "NFE"}};
}

// Filled on first use, so the NF-e reader is there before any code is read,
// whatever the order in which the program's parts start.
static std::vector<TStrToTpEventoDFe> &Registry() {
  static std::vector<TStrToTpEventoDFe> registry = StartUpEntries();
  return registry;
}

void RegistrarStrToTpEventoDFe(TStrToTpEvento reader, std::string_view kind) {
  if (!reader)
    return;
  const std::string tipo = runtime::UpperCase(kind);
  for (const TStrToTpEventoDFe &entry : Registry())
    if (entry.TipoDFe == tipo)
      return;
  Registry().push_back({std::move(reader), tipo});
}

TtpEvento StrToTpEventoDFe(bool &ok, std::string_view code, std::string_view kind) {
  ok = false;
  const std::string tipo = runtime::UpperCase(kind);
  for (const TStrToTpEventoDFe &entry : Registry())
    if (entry.TipoDFe == tipo)
      return entry.StrToTpEvento(ok, code);
  return TtpEvento::NaoMapeado;
}

void ResetTpEventoDFeRegistry() {
  Registry() = StartUpEntries();
}
} // namespace vekt::fiscal::model
