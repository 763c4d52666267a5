#pragma once
// The raw post: a caller-given document sent to a caller-given address with
// a caller-given SOAP action, inside the standard envelope.

#include "fiscal/services/nfe_web_service.h"

#include <string>

namespace vekt::fiscal::services {
class TNFeEnvioWebService : public TNFeWebService {
public:
  explicit TNFeEnvioWebService(TVektNFe &AOwner);
  std::string ClassName() const override { return "TNFeEnvioWebService"; }

  /// No request or reply files.
  void Clear() override;
  /// The address is URLEnvio.
  void DefinirURL() override;
  /// The caller's SoapAction is also the body element's namespace.
  void DefinirServicoEAction() override;
  /// VersaoDados from the document's versao; the document goes unchanged.
  void DefinirDadosMsg() override;
  std::string GerarVersaoDadosSoap() override;
  /// RetWS is the content of soap:Body; any reply with one is success.
  bool TratarResposta() override;
  std::string GerarMsgErro(const std::exception &E) override;

  std::string XMLEnvio;
  std::string URLEnvio;
  std::string VersaoDados; // taken from XMLEnvio
};
} // namespace vekt::fiscal::services
