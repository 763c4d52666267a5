#pragma once

#include "base/gerador.h"

#include <string>

namespace vekt::fiscal::model {
/// The values of one enveloped XML-DSig signature of a fiscal document, and
/// their Signature group as text.
class TSignature {
public:
  base::TGerador Gerador; // the writer of GerarXml
  std::string URI;        // "#" and the signed element's Id
  std::string DigestValue;
  std::string SignatureValue;
  std::string X509Certificate;

  /// Copies the four signature values of \p source; Gerador stays as it is.
  void Assign(const TSignature &source);
  /// Writes the Signature group into Gerador.ArquivoFormatoXML, replacing what
  /// it held; alerts are added to Gerador.ListaDeAlertas. Answers whether that
  /// list is empty afterwards.
  bool GerarXml();
};
} // namespace vekt::fiscal::model
