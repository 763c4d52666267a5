#pragma once

#include "base/time_zone.h"
#include "fiscal/model/enums.h"
#include "fiscal/services/ssl_types.h"
#include "net/ssl_type.h"
#include "platform/runtime/component.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/ini_file.h"
#include "platform/runtime/secret.h"
#include "platform/runtime/string_list.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The configuration tree of a fiscal-document component. Setters that matter
// to the security facade pass the new value on at once (configuration ->
// owner component -> SSL); a tree without owner forwards nothing. INI files
// keep Booleans as "1"/"0" and enumerations by ordinal.
namespace vekt::fiscal::services {
class TConfiguracoes;
class TDFeSSL;
class TVektDFe;

/// General behaviour: the plug-in choices, the emission type, what is saved
/// and how the writers work.
class TGeralConf : public runtime::TComponent {
public:
  explicit TGeralConf(TConfiguracoes &owner);

  virtual void Assign(const TGeralConf &source);
  virtual void GravarIni(runtime::TMemIniFile &ini) const;
  virtual void LerIni(const runtime::TMemIniFile &ini);

  TSSLLib SSLLib() const { return sslLib_; }
  /// Sets the three plug-ins of the preset (libCustom changes none), then
  /// SSLLib itself. \throws model::EVektDFeException when the facade refuses
  /// a plug-in; the plug-ins set before it stay.
  void SetSSLLib(TSSLLib value);
  TSSLCryptLib SSLCryptLib() const { return sslCryptLib_; }
  /// The three plug-in setters forward first (a refusal leaves the value),
  /// then make SSLLib the preset the combination matches, or libCustom.
  void SetSSLCryptLib(TSSLCryptLib value);
  TSSLHttpLib SSLHttpLib() const { return sslHttpLib_; }
  void SetSSLHttpLib(TSSLHttpLib value);
  TSSLXmlSignLib SSLXmlSignLib() const { return sslXmlSignLib_; }
  void SetSSLXmlSignLib(TSSLXmlSignLib value);

  model::TVektTipoEmissao FormaEmissao() const { return formaEmissao_; }
  void SetFormaEmissao(model::TVektTipoEmissao value) { formaEmissao_ = value; }
  /// The tpEmis code of FormaEmissao, 1 to 9.
  int FormaEmissaoCodigo() const { return static_cast<int>(formaEmissao_) + 1; }
  bool Salvar() const { return salvar_; }
  void SetSalvar(bool value) { salvar_ = value; }
  bool ExibirErroSchema() const { return exibirErroSchema_; }
  void SetExibirErroSchema(bool value) { exibirErroSchema_ = value; }
  /// The stored format, or the default one when the stored text is empty or
  /// holds none of the placeholders.
  std::string FormatoAlerta() const;
  void SetFormatoAlerta(const std::string &value) { formatoAlerta_ = value; }
  bool RetirarAcentos() const { return retirarAcentos_; }
  void SetRetirarAcentos(bool value) { retirarAcentos_ = value; }
  bool RetirarEspacos() const { return retirarEspacos_; }
  void SetRetirarEspacos(bool value) { retirarEspacos_ = value; }
  bool IdentarXML() const { return identarXML_; }
  void SetIdentarXML(bool value) { identarXML_ = value; }
  bool ValidarDigest() const { return validarDigest_; }
  void SetValidarDigest(bool value) { validarDigest_ = value; }

protected:
  TConfiguracoes &configuracoes_;

private:
  void AjustarSSLLib();

  TSSLLib sslLib_ = libNone;
  TSSLCryptLib sslCryptLib_ = cryNone;
  TSSLHttpLib sslHttpLib_ = httpNone;
  TSSLXmlSignLib sslXmlSignLib_ = xsNone;
  bool aplicandoPreset_ = false; // no recomputation while a preset is applied
  model::TVektTipoEmissao formaEmissao_ = model::TVektTipoEmissao::teNormal;
  bool salvar_ = true;
  bool exibirErroSchema_ = true;
  std::string formatoAlerta_;
  bool retirarAcentos_ = true;
  bool retirarEspacos_ = true;
  bool identarXML_ = false;
  bool validarDigest_ = true;
};

/// How the web services are reached: state, environment, proxy, time-outs,
/// polling, the TLS version and the authority's server certificate.
class TWebServicesConf : public runtime::TComponent {
public:
  explicit TWebServicesConf(TConfiguracoes &owner);

  virtual void Assign(const TWebServicesConf &source);
  virtual void GravarIni(runtime::TMemIniFile &ini) const;
  virtual void LerIni(const runtime::TMemIniFile &ini);

  bool Visualizar() const { return visualizar_; }
  void SetVisualizar(bool value) { visualizar_ = value; }
  const std::string &UF() const { return uf_; }
  /// Taken only when it is one of the 27 abbreviations exactly as written
  /// ("SP", not "sp"); anything else leaves UF and UFCodigo unchanged.
  void SetUF(const std::string &value);
  /// The IBGE code of UF.
  int UFCodigo() const { return ufCodigo_; }
  model::TVektTipoAmbiente Ambiente() const { return ambiente_; }
  void SetAmbiente(model::TVektTipoAmbiente value) { ambiente_ = value; }
  /// 1 production, 2 homologation.
  int AmbienteCodigo() const { return static_cast<int>(ambiente_) + 1; }

  const std::string &ProxyHost() const { return proxyHost_; }
  void SetProxyHost(const std::string &value);
  const std::string &ProxyPort() const { return proxyPort_; }
  void SetProxyPort(const std::string &value);
  const std::string &ProxyUser() const { return proxyUser_; }
  void SetProxyUser(const std::string &value);
  const std::string &ProxyPass() const { return proxyPass_; }
  void SetProxyPass(const std::string &value);

  uint32_t AguardarConsultaRet() const { return aguardarConsultaRet_; }
  void SetAguardarConsultaRet(uint32_t value) { aguardarConsultaRet_ = value; }
  int Tentativas() const { return tentativas_; }
  /// Below 1 becomes 5.
  void SetTentativas(int value) { tentativas_ = value < 1 ? 5 : value; }
  uint32_t IntervaloTentativas() const { return intervaloTentativas_; }
  /// Below 1000 becomes 1000.
  void SetIntervaloTentativas(uint32_t value) {
    intervaloTentativas_ = value < 1000 ? 1000 : value;
  }
  bool AjustaAguardaConsultaRet() const { return ajustaAguardaConsultaRet_; }
  void SetAjustaAguardaConsultaRet(bool value) { ajustaAguardaConsultaRet_ = value; }
  bool Salvar() const { return salvar_; }
  void SetSalvar(bool value) { salvar_ = value; }

  /// The service-address INI text; empty until the first lookup loads it.
  runtime::TStringList &Params() { return params_; }
  const runtime::TStringList &Params() const { return params_; }
  void SetParams(const runtime::TStringList &value);
  /// Fills Params from the file Arquivos.IniServicos when it exists, else
  /// from the text compiled into the program under ResourceName.
  /// \throws EResNotFound when that name is not compiled in.
  void CarregarParams();
  /// Params := the lines of the file Arquivos.IniServicos; empty when there
  /// is no such file.
  void LerParamsIniServicos();
  /// Params := the lines compiled in under ResourceName (letter case ignored).
  /// \throws EResNotFound "Resource <name> not found".
  void LerParamsInterno();
  /// The name the carried service-address INI is compiled in under; also
  /// the default file name of Arquivos.IniServicos.
  const std::string &ResourceName() const { return resourceName_; }
  void SetResourceName(const std::string &value) { resourceName_ = value; }

  int TimeOut() const { return timeOut_; }
  void SetTimeOut(int value);
  bool TimeOutPorThread() const { return timeOutPorThread_; }
  void SetTimeOutPorThread(bool value);
  const std::string &QuebradeLinha() const { return quebradeLinha_; }
  void SetQuebradeLinha(const std::string &value) { quebradeLinha_ = value; }
  base::TTimeZoneConf &TimeZoneConf() { return timeZoneConf_; }
  const base::TTimeZoneConf &TimeZoneConf() const { return timeZoneConf_; }
  net::TSSLType SSLType() const { return sslType_; }
  void SetSSLType(net::TSSLType value);

  /// Whether the authority's server certificate and host name are checked
  /// against the trusted certificates [True]. Off only for a server that
  /// cannot be verified: anyone on the path could then answer for it.
  bool VerificarCertificadoServidor() const { return verificarCertificadoServidor_; }
  void SetVerificarCertificadoServidor(bool value);
  /// The folder of the trusted CA certificates, trimmed with a final "/";
  /// when empty, the application folder + "ICP-Brasil/" (stored on read).
  std::string PathCertificadosConfiaveis() const;
  void SetPathCertificadosConfiaveis(const std::string &value);

protected:
  TConfiguracoes &configuracoes_;

private:
  bool visualizar_ = false;
  std::string uf_ = "SP";
  int ufCodigo_ = 35;
  model::TVektTipoAmbiente ambiente_ = model::TVektTipoAmbiente::taHomologacao;
  std::string proxyHost_, proxyPort_, proxyUser_, proxyPass_;
  uint32_t aguardarConsultaRet_ = 0;
  int tentativas_ = 5;
  uint32_t intervaloTentativas_ = 1000;
  bool ajustaAguardaConsultaRet_ = false;
  bool salvar_ = false;
  runtime::TStringList params_;
  std::string resourceName_ = "VektServicos";
  int timeOut_ = 5000;
  bool timeOutPorThread_ = false;
  std::string quebradeLinha_ = "|";
  base::TTimeZoneConf timeZoneConf_;
  net::TSSLType sslType_ = net::LT_TLSv1_2;
  bool verificarCertificadoServidor_ = true;
  mutable std::string pathCertificadosConfiaveis_;
};

/// Where the certificate comes from, and its password (held scrambled).
class TCertificadosConf : public runtime::TComponent {
public:
  explicit TCertificadosConf(TConfiguracoes &owner);

  /// Copies DadosPFX, Senha, NumeroSerie, ArquivoPFX, URLPFX and
  /// VerificarValidade through the setters, in that order.
  virtual void Assign(const TCertificadosConf &source);
  virtual void GravarIni(runtime::TMemIniFile &ini) const;
  virtual void LerIni(const runtime::TMemIniFile &ini);

  const std::string &URLPFX() const { return urlPFX_; }
  void SetURLPFX(const std::string &value);
  const std::string &ArquivoPFX() const { return arquivoPFX_; }
  void SetArquivoPFX(const std::string &value);
  /// The bytes of a PFX file.
  const std::string &DadosPFX() const { return dadosPFX_.Bytes(); }
  void SetDadosPFX(const std::string &value);
  const std::string &NumeroSerie() const { return numeroSerie_; }
  /// Stored without blanks, upper-cased, trimmed; forwarded when changed.
  void SetNumeroSerie(const std::string &value);
  std::string Senha() const;
  /// The same password again changes nothing; a new one is scrambled with a
  /// new key (the time of the change) and forwarded in clear.
  void SetSenha(const std::string &value);
  bool VerificarValidade() const { return verificarValidade_; }
  void SetVerificarValidade(bool value) { verificarValidade_ = value; }

protected:
  TConfiguracoes &configuracoes_;

private:
  std::string urlPFX_, arquivoPFX_, numeroSerie_;
  runtime::KeyBytes dadosPFX_;
  std::string senhaCifrada_, chaveSenha_;
  bool verificarValidade_ = true;
};

/// One part of the saving folders' layout.
enum TTagOrdenacaoPath { opNenhum, opCNPJ, opModelo, opData, opLiteral, opIE };

class TOrdenacaoPathItem {
public:
  TTagOrdenacaoPath Item() const { return item_; }
  void SetItem(TTagOrdenacaoPath value) { item_ = value; }
  /// "(nenhum)", "CNPJ", "Modelo", "Data", "Literal"; empty for opIE.
  std::string GetDisplayName() const;

private:
  TTagOrdenacaoPath item_ = opNenhum;
};

/// The order of the parts of a saving folder.
class TOrdenacaoPath {
public:
  /// A new item (opNenhum) at the end.
  TOrdenacaoPathItem &New();
  /// \throws runtime::EListError for an index outside 0 .. Count-1.
  TOrdenacaoPathItem &GetItem(int index) const;
  TOrdenacaoPathItem &operator[](int index) const { return GetItem(index); }
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear() { items_.clear(); }

private:
  std::vector<std::unique_ptr<TOrdenacaoPathItem>> items_;
};

/// Where the distribution service's documents are saved.
class TDownloadConf {
public:
  const std::string &PathDownload() const { return pathDownload_; }
  void SetPathDownload(const std::string &value) { pathDownload_ = value; }
  bool SepararPorNome() const { return separarPorNome_; }
  void SetSepararPorNome(bool value) { separarPorNome_ = value; }

private:
  std::string pathDownload_;
  bool separarPorNome_ = false;
};

/// Files and folders: where documents and schemas are, the carried INI's
/// replacement, and how saving folders are divided.
class TArquivosConf : public runtime::TComponent {
public:
  explicit TArquivosConf(TConfiguracoes &owner);

  virtual void Assign(const TArquivosConf &source);
  virtual void GravarIni(runtime::TMemIniFile &ini) const;
  virtual void LerIni(const runtime::TMemIniFile &ini);

  /// Trimmed, with a final "/"; when empty, the application folder + "Docs/".
  /// The computed text is stored, so later reads give the same.
  std::string PathSalvar() const;
  void SetPathSalvar(const std::string &value) { pathSalvar_ = value; }
  /// As PathSalvar, with "Schemas/".
  std::string PathSchemas() const;
  void SetPathSchemas(const std::string &value) { pathSchemas_ = value; }
  /// When empty, the application folder + the resource name + ".ini" (stored).
  std::string IniServicos() const;
  void SetIniServicos(const std::string &value) { iniServicos_ = value; }
  bool Salvar() const { return salvar_; }
  void SetSalvar(bool value) { salvar_ = value; }
  bool AdicionarLiteral() const { return adicionarLiteral_; }
  void SetAdicionarLiteral(bool value) { adicionarLiteral_ = value; }
  bool SepararPorCNPJ() const { return separarPorCNPJ_; }
  void SetSepararPorCNPJ(bool value) { separarPorCNPJ_ = value; }
  bool SepararPorIE() const { return separarPorIE_; }
  void SetSepararPorIE(bool value) { separarPorIE_ = value; }
  bool SepararPorModelo() const { return separarPorModelo_; }
  void SetSepararPorModelo(bool value) { separarPorModelo_ = value; }
  bool SepararPorAno() const { return separarPorAno_; }
  void SetSepararPorAno(bool value) { separarPorAno_ = value; }
  bool SepararPorMes() const { return separarPorMes_; }
  /// False also clears SepararPorDia.
  void SetSepararPorMes(bool value);
  bool SepararPorDia() const { return separarPorDia_; }
  /// True also sets SepararPorMes.
  void SetSepararPorDia(bool value);
  /// The folder parts in order; filled from the flags by the first GetPath
  /// that finds it empty.
  TOrdenacaoPath &OrdenacaoPath() { return ordenacaoPath_; }
  const TOrdenacaoPath &OrdenacaoPath() const { return ordenacaoPath_; }
  TDownloadConf &DownloadDFe() { return downloadDFe_; }
  const TDownloadConf &DownloadDFe() const { return downloadDFe_; }

  /// \p APath (PathSalvar when empty) divided by OrdenacaoPath: the CNPJ's
  /// letters and digits (LimparCNPJCPF; the certificate's when \p ACNPJ is
  /// empty), the model (the owner's when \p AModeloDescr is empty), the date
  /// (\p AData, today when 0) by year, month and day, \p ALiteral (unless the
  /// folder already ends with it), IE digits. The folder is created.
  /// \throws runtime::Exception when the certificate's CNPJ is needed and
  /// cannot be loaded.
  std::string GetPath(const std::string &APath, const std::string &ALiteral,
                      const std::string &ACNPJ = "", const std::string &AIE = "",
                      runtime::TDateTime AData = {}, const std::string &AModeloDescr = "");
  /// The distribution folder (PathSalvar when not set), by name digits when
  /// SepararPorNome, then GetPath with the literal "Down".
  std::string GetPathDownload(const std::string &xNome = "", const std::string &ACNPJ = "",
                              const std::string &AIE = "", runtime::TDateTime AData = {});
  /// As GetPathDownload with the literal "Evento", and with AdicionarLiteral
  /// one more folder named by the event type ("Cancelamento").
  std::string GetPathDownloadEvento(model::TtpEvento tipoEvento, const std::string &xNome = "",
                                    const std::string &ACNPJ = "", const std::string &AIE = "",
                                    runtime::TDateTime AData = {});

protected:
  /// \p folder with a final "/" + the event type's name, created.
  static std::string PastaDoEvento(const std::string &folder, model::TtpEvento tipoEvento);

  TConfiguracoes &configuracoes_;

private:
  std::string BaseDownload(const std::string &xNome);

  mutable std::string pathSalvar_, pathSchemas_, iniServicos_;
  bool salvar_ = true;
  bool adicionarLiteral_ = false;
  bool separarPorCNPJ_ = false;
  bool separarPorIE_ = false;
  bool separarPorModelo_ = false;
  bool separarPorAno_ = false;
  bool separarPorMes_ = false;
  bool separarPorDia_ = false;
  TOrdenacaoPath ordenacaoPath_;
  TDownloadConf downloadDFe_;
};

/// The technical responsible's CSRT.
class TRespTecConf : public runtime::TComponent {
public:
  explicit TRespTecConf(TConfiguracoes &owner);

  virtual void Assign(const TRespTecConf &source);
  virtual void GravarIni(runtime::TMemIniFile &ini) const;
  virtual void LerIni(const runtime::TMemIniFile &ini);

  int IdCSRT() const { return idCSRT_; }
  void SetIdCSRT(int value) { idCSRT_ = value; }
  const std::string &CSRT() const { return csrt_; }
  void SetCSRT(const std::string &value) { csrt_ = value; }

protected:
  TConfiguracoes &configuracoes_;

private:
  int idCSRT_ = 0;
  std::string csrt_;
};

/// The whole configuration of a fiscal-document component.
class TConfiguracoes : public runtime::TComponent {
public:
  /// \throws model::EVektDFeException "Owner de TConfiguracoes deve ser do
  /// tipo TVektDFe" when \p owner is given and is no TVektDFe.
  explicit TConfiguracoes(runtime::TComponent *owner);
  ~TConfiguracoes() override;

  TGeralConf &Geral() const { return *geral_; }
  TWebServicesConf &WebServices() const { return *webServices_; }
  TCertificadosConf &Certificados() const { return *certificados_; }
  TArquivosConf &Arquivos() const { return *arquivos_; }
  TRespTecConf &RespTec() const { return *respTec_; }
  /// The section of the component's own INI keys; none are written when empty.
  const std::string &SessaoIni() const { return sessaoIni_; }
  void SetSessaoIni(const std::string &value) { sessaoIni_ = value; }
  /// The key that scrambles passwords in the INI; blank by default.
  const std::string &ChaveCriptIni() const { return chaveCriptIni_; }
  void SetChaveCriptIni(const std::string &value) { chaveCriptIni_ = value; }

  /// Copies each sub-object's settings from \p source's.
  virtual void Assign(const TConfiguracoes &source);
  /// The sub-objects' keys in the order Geral, WebServices, Certificados,
  /// Arquivos, RespTec. Nothing reaches the file before ini.UpdateFile().
  virtual void GravarIni(runtime::TMemIniFile &ini) const;
  /// Reads each key with the current value as default, through the setters.
  virtual void LerIni(const runtime::TMemIniFile &ini);

  /// The owner component, or null.
  TVektDFe *DFe() const { return dfe_; }
  /// The owner's security facade, or null without owner.
  TDFeSSL *SSL() const;

protected:
  /// The sub-objects a derived configuration replaces.
  struct TFabricas {
    std::function<std::unique_ptr<TGeralConf>(TConfiguracoes &)> CreateGeralConf;
    std::function<std::unique_ptr<TArquivosConf>(TConfiguracoes &)> CreateArquivosConf;
  };
  TConfiguracoes(runtime::TComponent *owner, const TFabricas &fabricas);

private:
  TVektDFe *dfe_ = nullptr;
  std::string sessaoIni_, chaveCriptIni_;
  std::unique_ptr<TGeralConf> geral_;
  std::unique_ptr<TWebServicesConf> webServices_;
  std::unique_ptr<TCertificadosConf> certificados_;
  std::unique_ptr<TArquivosConf> arquivos_;
  std::unique_ptr<TRespTecConf> respTec_;
};
} // namespace vekt::fiscal::services
