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
  /// \throws EVektNFeException "CNPJ: <digits>, inválido." when the digits of
  /// \p ACNPJ are no valid CNPJ or CPF. A refusal is reported with the
  /// service's message through GerarException.
  void Inutiliza(const std::string &ACNPJ, const std::string &AJustificativa, int AAno, int AModelo,
                 int ASerie, int ANumInicial, int ANumFinal);

  TNFeStatusServico &StatusServico() { return *FStatusServico; }
  TNFeRecepcao &Recepcao() { return *FRecepcao; }
  TNFeRetRecepcao &RetRecepcao() { return *FRetRecepcao; }
  TNFeRecibo &Recibo() { return *FRecibo; }
  TNFeConsulta &Consulta() { return *FConsulta; }
  TNFeInutilizacao &Inutilizacao() { return *FInutilizacao; }
  TNFeConsultaCadastro &ConsultaCadastro() { return *FConsultaCadastro; }
  TNFeEnvEvento &EnvEvento() { return *FEnvEvento; }
  TAdministrarCSCNFCe &AdministrarCSCNFCe() { return *FAdministrarCSCNFCe; }
  TDistribuicaoDFe &DistribuicaoDFe() { return *FDistribuicaoDFe; }
  TNFeEnvioWebService &EnvioWebService() { return *FEnvioWebService; }

private:
  TVektNFe &FOwner;
  std::unique_ptr<TNFeStatusServico> FStatusServico;
  std::unique_ptr<TNFeRecepcao> FRecepcao;
  std::unique_ptr<TNFeRetRecepcao> FRetRecepcao;
  std::unique_ptr<TNFeRecibo> FRecibo;
  std::unique_ptr<TNFeConsulta> FConsulta;
  std::unique_ptr<TNFeInutilizacao> FInutilizacao;
  std::unique_ptr<TNFeConsultaCadastro> FConsultaCadastro;
  std::unique_ptr<TNFeEnvEvento> FEnvEvento;
  std::unique_ptr<TAdministrarCSCNFCe> FAdministrarCSCNFCe;
  std::unique_ptr<TDistribuicaoDFe> FDistribuicaoDFe;
  std::unique_ptr<TNFeEnvioWebService> FEnvioWebService;
};
} // namespace vekt::fiscal::services
