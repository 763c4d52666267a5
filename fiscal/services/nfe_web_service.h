#pragma once
// The NF-e form of the web-service call: the address of its layout from the
// component, the versaoDados header of the older layouts, the component's
// status while it runs; and the service-status query.

#include "fiscal/model/enums.h"
#include "fiscal/services/nfe_component.h"
#include "fiscal/services/web_service.h"
#include "platform/runtime/datetime.h"

#include <string>

namespace vekt::fiscal::services {
class TConfiguracoesNFe;

/// Base of the NF-e services.
class TNFeWebService : public TDFeWebService {
public:
  explicit TNFeWebService(TVektNFe &AOwner);
  std::string ClassName() const override { return "TNFeWebService"; }

  /// Also sets the status to idle and makes HTTPS present the certificate.
  void Clear() override;
  /// Layout 4.00 sends no SOAP header; the component takes the service's status.
  void InicializarServico() override;
  /// Restores what InicializarServico changed; the component goes idle.
  void FinalizarServico() override;
  /// The address, namespace and action of the service's layout.
  void DefinirURL() override;
  void DefinirDadosIntegrador() override;
  std::string GerarVersaoDadosSoap() override;
  /// An NF-e (model 55) never goes through the Integrador.
  void EnviarDados() override;

  /// The model of access key \p AChaveNFe (its characters 21-22), else the
  /// configured one.
  model::TModeloDF ExtrairModeloChaveAcesso(const std::string &AChaveNFe) const;

  TStatusNFe Status() const { return status_; }
  model::TLayoutNFe Layout() const { return layout_; }

protected:
  /// Puts back the facade's certificate flag and the SOAP header element.
  void RestaurarOpcoes();
  /// The Integrador's method \p AMetodo ("H" in front in homologation).
  void DefinirMetodoIntegrador(const std::string &AMetodo);
  /// With an Integrador: "versaoDados" := the configured layout version and
  /// the method \p AMetodo.
  void DefinirVersaoEMetodoIntegrador(const std::string &AMetodo);
  /// The Integrador's parameters that describe an NFC-e (its version, number,
  /// moment of issue and value), shared by the batch and its events.
  void DefinirParametrosNFCeIntegrador(TVektIntegrador &integrador, const model::TNFe &nfe);
  /// At layout 4.00: what the address INI left empty becomes the namespace
  /// GetUrlWsd() + \p AWsdl and the action Servico + "/" + \p AOperacao.
  void DefinirServicoPadrao(const std::string &AWsdl, const std::string &AOperacao);
  /// Bahia kept the first names of its services for the 3.10 NF-e issued
  /// normally.
  bool ServicoAntigoDaBahia() const;
  /// The address, namespace, action and VersaoServico of the service's
  /// layout for model \p AModelo ("NFe", "NFCe"), authority \p AUF and
  /// environment \p AAmbiente, at the configured layout version.
  void LerEndereco(const std::string &AModelo, const std::string &AUF,
                   model::TVektTipoAmbiente AAmbiente);
  /// A date-time as the log messages write it: empty for 0.
  static std::string TextoDataHora(runtime::TDateTime AValue);
  /// An authorisation (\p cStat 100 or 150) that came without its protocol
  /// (\p nProt empty) names no invoice, so it is none.
  /// \throws EVektNFeException "Autorização sem o protocolo (protNFe)."
  static void ConferirProtocoloDaAutorizacao(int cStat, const std::string &nProt);

  TVektNFe &vektNFe_;
  TConfiguracoesNFe &configuracoesNFe_;
  TStatusNFe status_ = TStatusNFe::stIdle;
  model::TLayoutNFe layout_ = model::TLayoutNFe::lsNfeStatusServico;
  std::string headerElement_; // as it was before InicializarServico

private:
  bool oldUseCert_ = true;
};

/// Whether the authority's services are running (cStat 107).
class TNFeStatusServico : public TNFeWebService {
public:
  explicit TNFeStatusServico(TVektNFe &AOwner);
  std::string ClassName() const override { return "TNFeStatusServico"; }

  void Clear() override;
  void DefinirServicoEAction() override;
  void DefinirDadosIntegrador() override;
  void DefinirDadosMsg() override;
  /// Reads the reply; true for 107. With WebServices.AjustaAguardaConsultaRet
  /// the receipt wait becomes the reply's average time.
  bool TratarResposta() override;
  std::string GerarMsgLog() override;
  std::string GerarMsgErro(const std::exception &E) override;

  std::string versao;
  model::TVektTipoAmbiente tpAmb{};
  std::string verAplic;
  int cStat = 0;
  std::string xMotivo;
  int cUF = 0;
  runtime::TDateTime dhRecbto;
  int TMed = 0; // seconds
  runtime::TDateTime dhRetorno;
  std::string xObs;
};

/// The host-name fragment of the SVRS virtual authority's servers, whose
/// status replies may come an hour ahead.
inline constexpr const char *HostSVRS = "svrs.rs.gov.br";
} // namespace vekt::fiscal::services
