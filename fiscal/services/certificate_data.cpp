#include "fiscal/services/certificate_data.h"

#include "base/validator.h"
#include "fiscal/model/dfe_util.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::services {
using runtime::Copy;
using runtime::Pos;
using runtime::PosEx;

void TDadosCertificado::Clear() {
  numeroSerie_.clear();
  thumbPrint_.clear();
  subjectName_.clear();
  razaoSocial_.clear();
  cnpj_.clear();
  issuerName_.clear();
  certificadora_.clear();
  derBase64_.clear();
  dataVenc_ = runtime::TDateTime();
  dataInicioValidade_ = runtime::TDateTime();
  tipo_ = tpcDesconhecido;
}

// ICP-Brasil writes the holder as "CN=NAME:DOCUMENT".
void TDadosCertificado::SetSubjectName(const std::string &value) {
  if (value == subjectName_)
    return;
  subjectName_ = value;
  razaoSocial_.clear();
  cnpj_.clear();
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
  razaoSocial_ = Copy(value, start, end - start);
  if (colon == 0)
    return;
  // The document ends with the CN: the letters of a next part (",O=X") would
  // pass for an alphanumeric CNPJ's.
  int fim = PosEx(",", value, colon + 1);
  if (fim == 0)
    fim = static_cast<int>(value.size()) + 1;
  const std::string documento =
      model::LimparCNPJCPF(Copy(Copy(value, colon + 1, fim - colon - 1), 1, 14));
  if (base::VerificarCNPJ(documento).empty() || base::VerificarCPF(documento).empty())
    cnpj_ = documento;
}

void TDadosCertificado::SetIssuerName(const std::string &value) {
  if (value == issuerName_)
    return;
  issuerName_ = value;
  certificadora_.clear();
  const int cn = Pos("CN=", value);
  if (cn == 0)
    return;
  const int start = cn + 3;
  int end = PosEx("RFB", value, start);
  if (end == 0)
    end = PosEx(",", value, start);
  if (end == 0)
    end = static_cast<int>(value.size()) + 1;
  certificadora_ = runtime::Trim(Copy(value, start, end - start));
}

TDadosCertificado &TListaCertificados::New() {
  auto record = std::make_unique<TDadosCertificado>();
  TDadosCertificado &added = *record;
  Add(std::move(record));
  return added;
}
} // namespace vekt::fiscal::services
