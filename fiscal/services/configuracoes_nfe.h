#pragma once

#include "fiscal/services/configuracoes.h"

namespace vekt::fiscal::services {
/// The general settings with the NF-e model, layout and NFC-e CSC.
class TGeralConfNFe : public TGeralConf {
public:
  explicit TGeralConfNFe(TConfiguracoes &owner) : TGeralConf(owner) {}

  void Assign(const TGeralConf &source) override;
  void GravarIni(runtime::TMemIniFile &ini) const override;
  void LerIni(const runtime::TMemIniFile &ini) override;

  model::TModeloDF ModeloDF() const { return modeloDF_; }
  /// Also sets ModeloDFCodigo (55 or 65).
  void SetModeloDF(model::TModeloDF value);
  int ModeloDFCodigo() const { return modeloDFCodigo_; }
  model::TVersaoDF VersaoDF() const { return versaoDF_; }
  void SetVersaoDF(model::TVersaoDF value) { versaoDF_ = value; }
  bool AtualizarXMLCancelado() const { return atualizarXMLCancelado_; }
  void SetAtualizarXMLCancelado(bool value) { atualizarXMLCancelado_ = value; }
  /// Six digits; a text that is no number reads "000000".
  const std::string &IdCSC() const { return idCSC_; }
  void SetIdCSC(const std::string &value);
  /// Stored trimmed.
  const std::string &CSC() const { return csc_; }
  void SetCSC(const std::string &value);
  model::TVersaoQrCode VersaoQRCode() const { return versaoQRCode_; }
  void SetVersaoQRCode(model::TVersaoQrCode value) { versaoQRCode_ = value; }
  bool CamposFatObrigatorios() const { return camposFatObrigatorios_; }
  void SetCamposFatObrigatorios(bool value) { camposFatObrigatorios_ = value; }
  model::TForcarGeracaoTag ForcarGerarTagRejeicao938() const { return forcar938_; }
  void SetForcarGerarTagRejeicao938(model::TForcarGeracaoTag value) { forcar938_ = value; }
  model::TForcarGeracaoTag ForcarGerarTagRejeicao906() const { return forcar906_; }
  void SetForcarGerarTagRejeicao906(model::TForcarGeracaoTag value) { forcar906_ = value; }

private:
  model::TModeloDF modeloDF_ = model::TModeloDF::moNFe;
  int modeloDFCodigo_ = 55;
  model::TVersaoDF versaoDF_ = model::TVersaoDF::ve400;
  bool atualizarXMLCancelado_ = false;
  std::string idCSC_, csc_;
  model::TVersaoQrCode versaoQRCode_ = model::TVersaoQrCode::veqr200;
  bool camposFatObrigatorios_ = true;
  model::TForcarGeracaoTag forcar938_ = model::TForcarGeracaoTag::fgtNunca;
  model::TForcarGeracaoTag forcar906_ = model::TForcarGeracaoTag::fgtNunca;
};

/// The file settings with the folders of invoices, voidings and events.
class TArquivosConfNFe : public TArquivosConf {
public:
  explicit TArquivosConfNFe(TConfiguracoes &owner) : TArquivosConf(owner) {}

  void Assign(const TArquivosConf &source) override;
  void GravarIni(runtime::TMemIniFile &ini) const override;
  void LerIni(const runtime::TMemIniFile &ini) override;

  /// Invoice folders by the emission date instead of today.
  bool EmissaoPathNFe() const { return emissaoPathNFe_; }
  void SetEmissaoPathNFe(bool value) { emissaoPathNFe_ = value; }
  bool SalvarEvento() const { return salvarEvento_; }
  void SetSalvarEvento(bool value) { salvarEvento_ = value; }
  bool SalvarApenasNFeProcessadas() const { return salvarApenasNFeProcessadas_; }
  void SetSalvarApenasNFeProcessadas(bool value) { salvarApenasNFeProcessadas_ = value; }
  bool NormatizarMunicipios() const { return normatizarMunicipios_; }
  void SetNormatizarMunicipios(bool value) { normatizarMunicipios_ = value; }
  const std::string &PathNFe() const { return pathNFe_; }
  void SetPathNFe(const std::string &value) { pathNFe_ = value; }
  const std::string &PathInu() const { return pathInu_; }
  void SetPathInu(const std::string &value) { pathInu_ = value; }
  const std::string &PathEvento() const { return pathEvento_; }
  void SetPathEvento(const std::string &value) { pathEvento_ = value; }
  const std::string &PathArquivoMunicipios() const { return pathArquivoMunicipios_; }
  void SetPathArquivoMunicipios(const std::string &value) { pathArquivoMunicipios_ = value; }

  /// The invoice folder (GetPath over PathNFe): the model text is the
  /// owner's model name for \p AModelo 0 ("NFe" without owner), "NFe" for
  /// 55, "NFCe" for 65, empty for other codes; it is both the literal and
  /// the model part.
  std::string GetPathNFe(runtime::TDateTime AData = {}, const std::string &ACNPJ = "",
                         const std::string &AIE = "", int AModelo = 0);
  /// The voiding folder (PathInu, literal "Inu", today).
  std::string GetPathInu(const std::string &ACNPJ = "", const std::string &AIE = "",
                         const std::string &AModelo = "");
  /// The event folder (PathEvento, literal "Evento"), with AdicionarLiteral
  /// one more folder named by the event type.
  std::string GetPathEvento(model::TtpEvento tipoEvento, const std::string &ACNPJ = "",
                            const std::string &AIE = "", runtime::TDateTime AData = {});

private:
  bool emissaoPathNFe_ = false;
  bool salvarEvento_ = false;
  bool salvarApenasNFeProcessadas_ = false;
  bool normatizarMunicipios_ = false;
  std::string pathNFe_, pathInu_, pathEvento_, pathArquivoMunicipios_;
};

/// The NF-e component's configuration: INI section "NFe", carried service
/// addresses "VektNFeServicos".
class TConfiguracoesNFe : public TConfiguracoes {
public:
  explicit TConfiguracoesNFe(runtime::TComponent *owner);

  TGeralConfNFe &Geral() const { return static_cast<TGeralConfNFe &>(TConfiguracoes::Geral()); }
  TArquivosConfNFe &Arquivos() const {
    return static_cast<TArquivosConfNFe &>(TConfiguracoes::Arquivos());
  }
};
} // namespace vekt::fiscal::services
