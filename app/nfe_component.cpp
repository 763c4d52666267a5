/*
 * Puts the configuration and the chosen environment into the NF-e component before a command uses
 * it. ConfigurarComponenteNFe applies the security libraries first and then the general and
 * web-service settings, all on the component it is given. Nothing is kept here between calls, so a
 * changed configuration reaches a component only when it is configured again.
 */
#include "app/nfe_component.h"

#include "fiscal/services/nfe_component.h"

namespace vekt::app {
using namespace fiscal::services;

// The component's version from the configuration's text; what it does not
// know is 2.00.
static fiscal::model::TVersaoDF VersaoDF(const std::string &texto) {
  bool ok = false;
  const fiscal::model::TVersaoDF versao = fiscal::model::StrToVersaoDF(ok, texto);
  return ok ? versao : fiscal::model::TVersaoDF::ve200;
}

void ConfigurarBibliotecasSeguranca(TVektNFe &componente, const TConfiguracao &configuracao) {
  TConfiguracoesNFe &c = componente.Configuracoes();
  if (configuracao.UtilizarWinHttp) {
    c.Geral().SetSSLCryptLib(cryWinCrypt);
    c.Geral().SetSSLHttpLib(httpWinHttp);
    c.Geral().SetSSLXmlSignLib(xsLibXml2);
    c.WebServices().SetSSLType(net::LT_TLSv1_2);
  } else {
    c.Geral().SetSSLLib(libCapicom);
  }
}

void ConfigurarComponenteNFe(TVektNFe &componente, const TConfiguracao &configuracao,
                             int ambiente) {
  // This step comes first and throws without UtilizarWinHttp; the component then keeps its earlier
  // model, state, time-outs and environment.
  ConfigurarBibliotecasSeguranca(componente, configuracao);
  TConfiguracoesNFe &c = componente.Configuracoes();
  c.Geral().SetRetirarAcentos(true);
  c.Geral().SetModeloDF(fiscal::model::TModeloDF::moNFe);
  c.Geral().SetVersaoDF(VersaoDF(configuracao.VersaoLayout));
  c.Geral().SetCamposFatObrigatorios(true);
  c.WebServices().SetUF(configuracao.Empresas[0].Uf);
  c.WebServices().SetAguardarConsultaRet(180000);
  c.WebServices().SetTimeOut(180000);
  c.WebServices().SetAjustaAguardaConsultaRet(true);
  c.WebServices().SetAmbiente(ambiente == 1 ? fiscal::model::TVektTipoAmbiente::taProducao
                                            : fiscal::model::TVektTipoAmbiente::taHomologacao);
}
} // namespace vekt::app
