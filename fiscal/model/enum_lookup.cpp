/*
 * Builds and throws the one error of the strict code converters, outside the header's templates.
 */
#include "fiscal/model/enum_lookup.h"

#include "base/exception.h"

namespace vekt::fiscal::model {
void RaiseInvalidCode(std::string_view typeName, std::string_view text) {
  throw base::EVektException("Valor string inválido para " + std::string(typeName) + ": " +
                             std::string(text));
}
} // namespace vekt::fiscal::model
