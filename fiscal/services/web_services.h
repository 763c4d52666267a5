#pragma once
// The web-service objects of the NF-e component, one per service, and the
// send that ties the authorisation to the polling of its receipt.

#include "fiscal/services/event_service.h"
#include "fiscal/services/nfe_authorisation.h"
#include "fiscal/services/nfe_csc.h"
#include "fiscal/services/nfe_distribution.h"
#include "fiscal/services/nfe_envio_ws.h"
#include "fiscal/services/nfe_queries.h"
#include "fiscal/services/nfe_web_service.h"

#include <memory>
#include <string>

namespace vekt::fiscal::services {
class TWebServices {
public:
  explicit TWebServices(TVektNFe &AOwner);
  TWebServices(const TWebServices &) = delete;
  TWebServices &operator=(const TWebServices &) = delete;

  /// Sends the component's invoices as batch \p ALote. A refused batch or an
  /// unfinished polling is reported with the service's message through
  /// GerarException: handled, the result is still true, and the outcome is
  /// read from the status codes. A receipt is polled; a synchronous batch
  /// (\p ASincrono, or an NFC-e) that got its protocol is not.
  bool Envia(const std::string &ALote, bool ASincrono = false, bool AZipado = false);
  /// Voids numbers \p ANumInicial to \p ANumFinal of series \p ASerie.
  /// \throws EVektNFeException "CNPJ: <document>, inválido." when the letters
  /// and digits of \p ACNPJ (LimparCNPJCPF) are no valid CNPJ, alphanumeric
  /// or not, or CPF. A refusal is reported with the
  /// service's message through GerarException.
  void Inutiliza(const std::string &ACNPJ, const std::string &AJustificativa, int AAno, int AModelo,
                 int ASerie, int ANumInicial, int ANumFinal);

  TNFeStatusServico &StatusServico() { return *statusServico_; }
  TNFeRecepcao &Recepcao() { return *recepcao_; }
  TNFeRetRecepcao &RetRecepcao() { return *retRecepcao_; }
  TNFeRecibo &Recibo() { return *recibo_; }
  TNFeConsulta &Consulta() { return *consulta_; }
  TNFeInutilizacao &Inutilizacao() { return *inutilizacao_; }
  TNFeConsultaCadastro &ConsultaCadastro() { return *consultaCadastro_; }
  TNFeEnvEvento &EnvEvento() { return *envEvento_; }
  TAdministrarCSCNFCe &AdministrarCSCNFCe() { return *administrarCSCNFCe_; }
  TDistribuicaoDFe &DistribuicaoDFe() { return *distribuicaoDFe_; }
  TNFeEnvioWebService &EnvioWebService() { return *envioWebService_; }

private:
  TVektNFe &owner_;
  std::unique_ptr<TNFeStatusServico> statusServico_;
  std::unique_ptr<TNFeRecepcao> recepcao_;
  std::unique_ptr<TNFeRetRecepcao> retRecepcao_;
  std::unique_ptr<TNFeRecibo> recibo_;
  std::unique_ptr<TNFeConsulta> consulta_;
  std::unique_ptr<TNFeInutilizacao> inutilizacao_;
  std::unique_ptr<TNFeConsultaCadastro> consultaCadastro_;
  std::unique_ptr<TNFeEnvEvento> envEvento_;
  std::unique_ptr<TAdministrarCSCNFCe> administrarCSCNFCe_;
  std::unique_ptr<TDistribuicaoDFe> distribuicaoDFe_;
  std::unique_ptr<TNFeEnvioWebService> envioWebService_;
};
} // namespace vekt::fiscal::services
