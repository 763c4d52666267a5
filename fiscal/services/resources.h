#pragma once

#include "platform/runtime/exception.h"

#include <string_view>

namespace vekt::fiscal::services {
/// A resource that is not compiled into the program.
class EResNotFound : public runtime::Exception {
public:
  using runtime::Exception::Exception;
};

/// A data file compiled into the program (cmake/embed_resource.cmake).
struct TRecursoCompilado {
  std::string_view Nome;
  std::string_view Bytes;
};

/// The bytes of the resource named \p nome (letter case ignored).
/// \throws EResNotFound "Resource <nome> not found".
std::string_view LerRecursoInterno(std::string_view nome);
} // namespace vekt::fiscal::services
