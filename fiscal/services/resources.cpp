#include "fiscal/services/resources.h"

#include "platform/runtime/text.h"

namespace vekt::fiscal::services {
// Each one is a source generated from a data file of this folder.
extern const TRecursoCompilado kRecursoVEKTNFESERVICOS;

std::string_view LerRecursoInterno(std::string_view nome) {
  static const TRecursoCompilado *const kRecursos[] = {&kRecursoVEKTNFESERVICOS};
  for (const TRecursoCompilado *recurso : kRecursos)
    if (runtime::SameText(recurso->Nome, nome))
      return recurso->Bytes;
  throw EResNotFound("Resource " + std::string(nome) + " not found");
}
} // namespace vekt::fiscal::services
