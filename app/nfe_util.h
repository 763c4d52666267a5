#pragma once

#include <string>

namespace vekt::app {
/// What the application reads out of stored invoice documents.
class TNfeUtil {
public:
  /// The "versao" attribute of the first child node of the document element
  /// of \p xml (UTF-8); "" when there is no document element.
  /// \throws fiscal::model::EVektXmlException when \p xml does not parse;
  /// runtime::EVariantTypeCastError when the first child has no "versao".
  static std::string VersaoPrimeiroFilho(const std::string &xml);
};
} // namespace vekt::app
