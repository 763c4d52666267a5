#include "fiscal/services/certificate_data.h"

#include "base/strings.h"
#include "base/validator.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::services {
using runtime::Copy;
using runtime::Pos;
using runtime::PosEx;

void TDadosCertificado::Clear() {
  NumeroSerie_.clear();
  ThumbPrint_.clear();
  SubjectName_.clear();
  RazaoSocial_.clear();
  CNPJ_.clear();
  IssuerName_.clear();
  Certificadora_.clear();
  DERBase64_.clear();
  DataVenc_ = runtime::TDateTime();
  DataInicioValidade_ = runtime::TDateTime();
  Tipo_ = tpcDesconhecido;
}

// ICP-Brasil writes the holder as "CN=NAME:DOCUMENT".
void TDadosCertificado::SetSubjectName(const std::string &value) {
  if (value == SubjectName_)
    return;
  SubjectName_ = value;
  RazaoSocial_.clear();
  CNPJ_.clear();
  const int cn = Pos("CN=", value);
  if (cn == 0)
    return;
  const int start = cn + 3;
  const int colon = PosEx(":", value, start);
  int end = colon;
  if (end == 0)
    end = PosEx(",", value, start);
  if (end == 0)
    end = static_cast<int>(value.size()) + 1;
  RazaoSocial_ = Copy(value, start, end - start);
  if (colon == 0)
    return;
  const std::string digits = base::ExtrairDigitos(Copy(value, colon + 1, 14));
  if (base::VerificarCNPJ(digits).empty() || base::VerificarCPF(digits).empty())
    CNPJ_ = digits;
}

void TDadosCertificado::SetIssuerName(const std::string &value) {
  if (value == IssuerName_)
    return;
  IssuerName_ = value;
  Certificadora_.clear();
  const int cn = Pos("CN=", value);
  if (cn == 0)
    return;
  const int start = cn + 3;
  int end = PosEx("RFB", value, start);
  if (end == 0)
    end = PosEx(",", value, start);
  if (end == 0)
    end = static_cast<int>(value.size()) + 1;
  Certificadora_ = runtime::Trim(Copy(value, start, end - start));
}

TDadosCertificado &TListaCertificados::New() {
  auto record = std::make_unique<TDadosCertificado>();
  TDadosCertificado &added = *record;
  Add(std::move(record));
  return added;
}
} // namespace vekt::fiscal::services
