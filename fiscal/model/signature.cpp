#include "fiscal/model/signature.h"

namespace vekt::fiscal::model {
void TSignature::Assign(const TSignature &source) {
  URI = source.URI;
  DigestValue = source.DigestValue;
  SignatureValue = source.SignatureValue;
  X509Certificate = source.X509Certificate;
}
} // namespace vekt::fiscal::model
