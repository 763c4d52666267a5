#pragma once
// The administration of a taxpayer's NFC-e security codes (CSC) at its state
// authority: query, new code, revocation.

#include "fiscal/messages/csc.h"
#include "fiscal/services/nfe_web_service.h"

#include <memory>
#include <string>

namespace vekt::fiscal::services {
class TAdministrarCSCNFCe : public TNFeWebService {
public:
  explicit TAdministrarCSCNFCe(TVektNFe &AOwner);
  std::string ClassName() const override { return "TAdministrarCSCNFCe"; }

  /// Also a new reply reader.
  void Clear() override;
  /// Whatever the layout, this service sends its SOAP header.
  void InicializarServico() override;
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  /// True for 150 to 153.
  bool TratarResposta() override;
  std::string GerarMsgLog() override;
  std::string GerarMsgErro(const std::exception &E) override;

  std::string RaizCNPJ;
  model::TIndOp indOp{};
  int idCsc = 0;
  std::string codigoCsc;

  messages::TRetAdmCSCNFCe &RetAdmCSCNFCe() { return *retAdmCSCNFCe_; }

private:
  std::unique_ptr<messages::TRetAdmCSCNFCe> retAdmCSCNFCe_;
};
} // namespace vekt::fiscal::services
