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

  const std::string &NumeroSerie() const { return NumeroSerie_; }
  void SetNumeroSerie(std::string value) { NumeroSerie_ = std::move(value); }
  const std::string &ThumbPrint() const { return ThumbPrint_; }
  void SetThumbPrint(std::string value) { ThumbPrint_ = std::move(value); }
  const std::string &SubjectName() const { return SubjectName_; }
  /// RazaoSocial: the CN up to a ':', or else a ',', or the end. CNPJ: the
  /// digits of the 14 characters after that ':', kept when they are a valid
  /// CNPJ or CPF; empty otherwise.
  void SetSubjectName(const std::string &value);
  const std::string &RazaoSocial() const { return RazaoSocial_; }
  void SetRazaoSocial(std::string value) { RazaoSocial_ = std::move(value); }
  const std::string &CNPJ() const { return CNPJ_; }
  void SetCNPJ(std::string value) { CNPJ_ = std::move(value); }
  const std::string &IssuerName() const { return IssuerName_; }
  /// Certificadora: the CN, trimmed, up to "RFB", or else a ',', or the end.
  void SetIssuerName(const std::string &value);
  const std::string &Certificadora() const { return Certificadora_; }
  void SetCertificadora(std::string value) { Certificadora_ = std::move(value); }
  runtime::TDateTime DataVenc() const { return DataVenc_; }
  void SetDataVenc(runtime::TDateTime value) { DataVenc_ = value; }
  runtime::TDateTime DataInicioValidade() const { return DataInicioValidade_; }
  void SetDataInicioValidade(runtime::TDateTime value) { DataInicioValidade_ = value; }
  TTipoCertificado Tipo() const { return Tipo_; }
  void SetTipo(TTipoCertificado value) { Tipo_ = value; }
  const std::string &DERBase64() const { return DERBase64_; }
  void SetDERBase64(std::string value) { DERBase64_ = std::move(value); }

private:
  std::string NumeroSerie_, ThumbPrint_, SubjectName_, RazaoSocial_, CNPJ_, IssuerName_,
      Certificadora_, DERBase64_;
  runtime::TDateTime DataVenc_, DataInicioValidade_;
  TTipoCertificado Tipo_ = tpcDesconhecido;
};

/// The certificates read from a store; the list owns its records.
class TListaCertificados : public base::TVektObjectList<TDadosCertificado> {
public:
  /// A new empty record, appended; the list keeps it.
  TDadosCertificado &New();
};
} // namespace vekt::fiscal::services
