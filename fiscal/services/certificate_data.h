#pragma once

#include "base/object_list.h"
#include "platform/runtime/datetime.h"

#include <string>

namespace vekt::fiscal::services {
enum TTipoCertificado {
  tpcDesconhecido, // the key could not be reached
  tpcA1,           // key in software
  tpcA3            // key in hardware
};

/// One certificate's data as the crypto plug-ins read it. Setting SubjectName
/// derives RazaoSocial and CNPJ; setting IssuerName derives Certificadora.
class TDadosCertificado {
public:
  TDadosCertificado() { Clear(); }
  /// Empties every field: texts empty, dates 0, Tipo tpcDesconhecido.
  void Clear();

  const std::string &NumeroSerie() const { return numeroSerie_; }
  void SetNumeroSerie(std::string value) { numeroSerie_ = std::move(value); }
  const std::string &ThumbPrint() const { return thumbPrint_; }
  void SetThumbPrint(std::string value) { thumbPrint_ = std::move(value); }
  const std::string &SubjectName() const { return subjectName_; }
  /// RazaoSocial: the CN up to a ':', or else a ',', or the end. CNPJ: the
  /// letters and digits (LimparCNPJCPF) of the first 14 characters after that
  /// ':' and before the next ',', kept when they are a valid CNPJ
  /// (alphanumeric or not) or CPF; empty otherwise.
  void SetSubjectName(const std::string &value);
  const std::string &RazaoSocial() const { return razaoSocial_; }
  const std::string &CNPJ() const { return cnpj_; }
  void SetCNPJ(std::string value) { cnpj_ = std::move(value); }
  const std::string &IssuerName() const { return issuerName_; }
  /// Certificadora: the CN, trimmed, up to "RFB", or else a ',', or the end.
  void SetIssuerName(const std::string &value);
  const std::string &Certificadora() const { return certificadora_; }
  runtime::TDateTime DataVenc() const { return dataVenc_; }
  void SetDataVenc(runtime::TDateTime value) { dataVenc_ = value; }
  runtime::TDateTime DataInicioValidade() const { return dataInicioValidade_; }
  void SetDataInicioValidade(runtime::TDateTime value) { dataInicioValidade_ = value; }
  TTipoCertificado Tipo() const { return tipo_; }
  void SetTipo(TTipoCertificado value) { tipo_ = value; }
  const std::string &DERBase64() const { return derBase64_; }
  void SetDERBase64(std::string value) { derBase64_ = std::move(value); }

private:
  std::string numeroSerie_, thumbPrint_, subjectName_, razaoSocial_, cnpj_, issuerName_,
      certificadora_, derBase64_;
  runtime::TDateTime dataVenc_, dataInicioValidade_;
  TTipoCertificado tipo_ = tpcDesconhecido;
};

/// The certificates read from a store; the list owns its records.
class TListaCertificados : public base::TVektObjectList<TDadosCertificado> {
public:
  /// A new empty record, appended; the list keeps it.
  TDadosCertificado &New();
};
} // namespace vekt::fiscal::services
