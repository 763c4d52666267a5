#include "fiscal/services/dfe.h"

namespace vekt::fiscal::services {
TVektDFe::TVektDFe(runtime::TComponent *owner)
    : TVektDFe(owner, [](TVektDFe &dfe) { return std::make_unique<TConfiguracoes>(&dfe); }) {}

TVektDFe::TVektDFe(runtime::TComponent *owner, const TCreateConfiguracoes &createConfiguracoes)
    : base::TVektComponent(owner), ssl_(std::make_unique<TDFeSSL>()),
      configuracoes_(createConfiguracoes(*this)) {
  configuracoes_->SetName("Configuracoes");
  // The facade starts from the configuration's values; later changes reach
  // it through the configuration's setters.
  const TCertificadosConf &certificados = configuracoes_->Certificados();
  const TWebServicesConf &webServices = configuracoes_->WebServices();
  const TGeralConf &geral = configuracoes_->Geral();
  ssl_->SetURLPFX(certificados.URLPFX());
  ssl_->SetArquivoPFX(certificados.ArquivoPFX());
  ssl_->SetDadosPFX(certificados.DadosPFX());
  ssl_->SetNameSpaceURI(GetNameSpaceURI());
  ssl_->SetNumeroSerie(certificados.NumeroSerie());
  ssl_->SetSenha(certificados.Senha());
  ssl_->SetProxyHost(webServices.ProxyHost());
  ssl_->SetProxyPass(webServices.ProxyPass());
  ssl_->SetProxyPort(webServices.ProxyPort());
  ssl_->SetProxyUser(webServices.ProxyUser());
  ssl_->SetTimeOut(webServices.TimeOut());
  ssl_->SetTimeOutPorThread(webServices.TimeOutPorThread());
  ssl_->SetSSLType(webServices.SSLType());
  ssl_->SetVerificarCertificadoServidor(webServices.VerificarCertificadoServidor());
  ssl_->SetPathCertificadosConfiaveis(webServices.PathCertificadosConfiaveis());
  ssl_->SetSSLCryptLib(geral.SSLCryptLib());
  ssl_->SetSSLHttpLib(geral.SSLHttpLib());
  ssl_->SetSSLXmlSignLib(geral.SSLXmlSignLib());
}

TVektDFe::~TVektDFe() = default;
} // namespace vekt::fiscal::services
