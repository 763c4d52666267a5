#pragma once

#include <string>

namespace vekt::fiscal::model {
/// The values of one enveloped XML-DSig signature of a fiscal document.
class TSignature {
public:
  std::string URI; // "#" and the signed element's Id
  std::string DigestValue;
  std::string SignatureValue;
  std::string X509Certificate;

  /// Copies the four signature values of \p source.
  void Assign(const TSignature &source);
};
} // namespace vekt::fiscal::model
