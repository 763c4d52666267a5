/*
 * Posts the caller's XMLEnvio as it stands: address, SOAP action and body come from the caller's
 * fields, and one value, the data version, is read out of the document for the SOAP header.
 */
#include "fiscal/services/nfe_envio_ws.h"

#include "base/leitor.h"

namespace vekt::fiscal::services {
TNFeEnvioWebService::TNFeEnvioWebService(TVektNFe &AOwner) : TNFeWebService(AOwner) {
  TNFeEnvioWebService::Clear();
}

void TNFeEnvioWebService::Clear() {
  // XMLEnvio and URLEnvio are input and are not emptied here.
  TNFeWebService::Clear();
  status_ = TStatusNFe::stEnvioWebService;
  ArqEnv.clear();
  ArqResp.clear();
  VersaoDados.clear();
}

void TNFeEnvioWebService::DefinirURL() { URL = URLEnvio; }

void TNFeEnvioWebService::DefinirServicoEAction() { Servico = SoapAction; }

void TNFeEnvioWebService::DefinirDadosMsg() {
  base::TLeitor leitor;
  leitor.Grupo = XMLEnvio;
  VersaoDados = leitor.LerAtributo("versao");
  DadosMsg = XMLEnvio;
}

// DefinirDadosMsg must run first, since it fills VersaoDados.
std::string TNFeEnvioWebService::GerarVersaoDadosSoap() {
  return "<versaoDados>" + VersaoDados + "</versaoDados>";
}

bool TNFeEnvioWebService::TratarResposta() {
  ExtrairRetWS({"soap:Body"}, true);
  return true;
}

std::string TNFeEnvioWebService::GerarMsgErro(const std::exception &) {
  return "WebService: " + Servico + "\r\n- Inativo ou Inoperante tente novamente.";
}
} // namespace vekt::fiscal::services
