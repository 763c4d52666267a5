#include "fiscal/services/configuracoes.h"

#include "base/files.h"
#include "base/states.h"
#include "base/strings.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/services/configuracoes_ini.h"
#include "fiscal/services/dfe.h"
#include "fiscal/services/resources.h"
#include "net/codecs.h"
#include "platform/runtime/files.h"
#include "platform/runtime/object_list.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::services {
using ini::GravarEnum;
using ini::LerEnum;
using ini::SecaoPropria;
using model::EVektDFeException;

static constexpr const char *kSecaoDFe = "DFe";
static constexpr const char *kSecaoProxy = "Proxy";

// A password in the INI: XORed with the key when there is one, then Base64.
static std::string CifrarSenhaIni(const std::string &senha, const std::string &chave) {
  return net::Base64Encode(base::XorComChave(senha, chave));
}

static std::string DecifrarSenhaIni(const std::string &texto, const std::string &chave) {
  return base::XorComChave(net::Base64Decode(texto), chave);
}

// A folder setting read with its default beside the executable: trimmed,
// with a final "/", and stored so later reads agree.
static std::string PastaComPadrao(std::string &guardada, const char *padrao) {
  if (runtime::Trim(guardada).empty())
    guardada = base::PastaDoAplicativo() + padrao;
  guardada = base::IncluirBarraFinal(guardada);
  return guardada;
}

static const char *const kFormatoAlertaPadrao =
    "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";

struct Preset {
  TSSLLib lib;
  TSSLCryptLib crypt;
  TSSLHttpLib http;
  TSSLXmlSignLib xmlSign;
};
static constexpr Preset kPresets[] = {
    {libNone, cryNone, httpNone, xsNone},
    {libOpenSSL, cryOpenSSL, httpOpenSSL, xsLibXml2},
    {libCapicom, cryCapicom, httpWinINet, xsMsXmlCapicom},
    {libCapicomSoap, cryCapicom, httpIndy, xsMsXmlCapicom},
    {libWinCrypt, cryWinCrypt, httpWinHttp, xsLibXml2},
};

TGeralConf::TGeralConf(TConfiguracoes &owner) : configuracoes_(owner) {
  SetName("GeralConf");
}

void TGeralConf::SetSSLLib(TSSLLib value) {
  for (const Preset &preset : kPresets)
    if (preset.lib == value) {
      aplicandoPreset_ = true;
      try {
        SetSSLCryptLib(preset.crypt);
        SetSSLHttpLib(preset.http);
        SetSSLXmlSignLib(preset.xmlSign);
      } catch (...) {
        aplicandoPreset_ = false;
        AjustarSSLLib();
        throw;
      }
      aplicandoPreset_ = false;
    }
  sslLib_ = value;
}

void TGeralConf::AjustarSSLLib() {
  if (aplicandoPreset_)
    return;
  sslLib_ = libCustom;
  for (const Preset &preset : kPresets)
    if (preset.crypt == sslCryptLib_ && preset.http == sslHttpLib_ &&
        preset.xmlSign == sslXmlSignLib_)
      sslLib_ = preset.lib;
}

void TGeralConf::SetSSLCryptLib(TSSLCryptLib value) {
  if (TDFeSSL *ssl = configuracoes_.SSL())
    ssl->SetSSLCryptLib(value);
  sslCryptLib_ = value;
  AjustarSSLLib();
}

void TGeralConf::SetSSLHttpLib(TSSLHttpLib value) {
  if (TDFeSSL *ssl = configuracoes_.SSL())
    ssl->SetSSLHttpLib(value);
  sslHttpLib_ = value;
  AjustarSSLLib();
}

void TGeralConf::SetSSLXmlSignLib(TSSLXmlSignLib value) {
  if (TDFeSSL *ssl = configuracoes_.SSL())
    ssl->SetSSLXmlSignLib(value);
  sslXmlSignLib_ = value;
  AjustarSSLLib();
}

std::string TGeralConf::FormatoAlerta() const {
  static const char *const kMarcas[] = {"%TAGNIVEL%", "%TAG%", "%ID%", "%MSG%", "%DESCRICAO%"};
  for (const char *marca : kMarcas)
    if (formatoAlerta_.find(marca) != std::string::npos)
      return formatoAlerta_;
  return kFormatoAlertaPadrao;
}

void TGeralConf::Assign(const TGeralConf &source) {
  SetSSLLib(source.SSLLib());
  SetSSLCryptLib(source.SSLCryptLib());
  SetSSLHttpLib(source.SSLHttpLib());
  SetSSLXmlSignLib(source.SSLXmlSignLib());
  formaEmissao_ = source.formaEmissao_;
  salvar_ = source.salvar_;
  exibirErroSchema_ = source.exibirErroSchema_;
  formatoAlerta_ = source.formatoAlerta_;
  retirarAcentos_ = source.retirarAcentos_;
  retirarEspacos_ = source.retirarEspacos_;
  identarXML_ = source.identarXML_;
  validarDigest_ = source.validarDigest_;
}

void TGeralConf::GravarIni(runtime::TMemIniFile &ini) const {
  GravarEnum(ini, kSecaoDFe, "SSLCryptLib", sslCryptLib_);
  GravarEnum(ini, kSecaoDFe, "SSLHttpLib", sslHttpLib_);
  GravarEnum(ini, kSecaoDFe, "SSLXmlSignLib", sslXmlSignLib_);
  const std::string *secao = SecaoPropria(configuracoes_);
  if (!secao)
    return;
  GravarEnum(ini, *secao, "FormaEmissao", formaEmissao_);
  ini.WriteBool(*secao, "SalvarGer", salvar_);
  ini.WriteBool(*secao, "ExibirErroSchema", exibirErroSchema_);
  ini.WriteString(*secao, "FormatoAlerta", FormatoAlerta());
  ini.WriteBool(*secao, "RetirarAcentos", retirarAcentos_);
  ini.WriteBool(*secao, "RetirarEspacos", retirarEspacos_);
  ini.WriteBool(*secao, "IdentarXML", identarXML_);
  ini.WriteBool(*secao, "ValidarDigest", validarDigest_);
}

void TGeralConf::LerIni(const runtime::TMemIniFile &ini) {
  SetSSLCryptLib(LerEnum(ini, kSecaoDFe, "SSLCryptLib", sslCryptLib_));
  SetSSLHttpLib(LerEnum(ini, kSecaoDFe, "SSLHttpLib", sslHttpLib_));
  SetSSLXmlSignLib(LerEnum(ini, kSecaoDFe, "SSLXmlSignLib", sslXmlSignLib_));
  const std::string *secao = SecaoPropria(configuracoes_);
  if (!secao)
    return;
  SetFormaEmissao(LerEnum(ini, *secao, "FormaEmissao", formaEmissao_));
  SetSalvar(ini.ReadBool(*secao, "SalvarGer", salvar_));
  SetExibirErroSchema(ini.ReadBool(*secao, "ExibirErroSchema", exibirErroSchema_));
  SetFormatoAlerta(ini.ReadString(*secao, "FormatoAlerta", FormatoAlerta()));
  SetRetirarAcentos(ini.ReadBool(*secao, "RetirarAcentos", retirarAcentos_));
  SetRetirarEspacos(ini.ReadBool(*secao, "RetirarEspacos", retirarEspacos_));
  SetIdentarXML(ini.ReadBool(*secao, "IdentarXML", identarXML_));
  SetValidarDigest(ini.ReadBool(*secao, "ValidarDigest", validarDigest_));
}

TWebServicesConf::TWebServicesConf(TConfiguracoes &owner) : configuracoes_(owner) {
  SetName("WebServicesConf");
}

void TWebServicesConf::SetUF(const std::string &value) {
  const int codigo = base::CodigoDaUF(value);
  if (codigo == 0)
    return;
  uf_ = value;
  ufCodigo_ = codigo;
}

// The proxy setters forward only a change, as the facade keeps the same values.
void TWebServicesConf::SetProxyHost(const std::string &value) {
  if (value == proxyHost_)
    return;
  proxyHost_ = value;
  if (TDFeSSL *ssl = configuracoes_.SSL())
    ssl->SetProxyHost(value);
}

void TWebServicesConf::SetProxyPort(const std::string &value) {
  if (value == proxyPort_)
    return;
  proxyPort_ = value;
  if (TDFeSSL *ssl = configuracoes_.SSL())
    ssl->SetProxyPort(value);
}

void TWebServicesConf::SetProxyUser(const std::string &value) {
  if (value == proxyUser_)
    return;
  proxyUser_ = value;
  if (TDFeSSL *ssl = configuracoes_.SSL())
    ssl->SetProxyUser(value);
}

void TWebServicesConf::SetProxyPass(const std::string &value) {
  if (value == proxyPass_)
    return;
  proxyPass_ = value;
  if (TDFeSSL *ssl = configuracoes_.SSL())
    ssl->SetProxyPass(value);
}

void TWebServicesConf::SetParams(const runtime::TStringList &value) {
  params_.Clear();
  params_.AddStrings(value);
}

void TWebServicesConf::CarregarParams() {
  const std::string arquivo = runtime::Trim(configuracoes_.Arquivos().IniServicos());
  if (!arquivo.empty() && runtime::FileExists(arquivo))
    LerParamsIniServicos();
  else
    LerParamsInterno();
}

void TWebServicesConf::LerParamsIniServicos() {
  const std::string arquivo = runtime::Trim(configuracoes_.Arquivos().IniServicos());
  params_.Clear();
  if (!arquivo.empty() && runtime::FileExists(arquivo))
    params_.SetText(runtime::ReadFileBytes(arquivo));
}

void TWebServicesConf::LerParamsInterno() {
  params_.SetText(LerRecursoInterno(resourceName_));
}

void TWebServicesConf::SetTimeOut(int value) {
  timeOut_ = value;
  if (TDFeSSL *ssl = configuracoes_.SSL())
    ssl->SetTimeOut(value);
}

void TWebServicesConf::SetTimeOutPorThread(bool value) {
  timeOutPorThread_ = value;
  if (TDFeSSL *ssl = configuracoes_.SSL())
    ssl->SetTimeOutPorThread(value);
}

void TWebServicesConf::SetSSLType(net::TSSLType value) {
  sslType_ = value;
  if (TDFeSSL *ssl = configuracoes_.SSL())
    ssl->SetSSLType(value);
}

void TWebServicesConf::SetVerificarCertificadoServidor(bool value) {
  verificarCertificadoServidor_ = value;
  if (TDFeSSL *ssl = configuracoes_.SSL())
    ssl->SetVerificarCertificadoServidor(value);
}

std::string TWebServicesConf::PathCertificadosConfiaveis() const {
  return PastaComPadrao(pathCertificadosConfiaveis_, "ICP-Brasil");
}

void TWebServicesConf::SetPathCertificadosConfiaveis(const std::string &value) {
  pathCertificadosConfiaveis_ = value;
  if (TDFeSSL *ssl = configuracoes_.SSL())
    ssl->SetPathCertificadosConfiaveis(PathCertificadosConfiaveis());
}

void TWebServicesConf::Assign(const TWebServicesConf &source) {
  SetVisualizar(source.visualizar_);
  SetUF(source.uf_);
  SetAmbiente(source.ambiente_);
  SetProxyHost(source.proxyHost_);
  SetProxyPort(source.proxyPort_);
  SetProxyUser(source.proxyUser_);
  SetProxyPass(source.proxyPass_);
  SetAguardarConsultaRet(source.aguardarConsultaRet_);
  SetTentativas(source.tentativas_);
  SetIntervaloTentativas(source.intervaloTentativas_);
  SetAjustaAguardaConsultaRet(source.ajustaAguardaConsultaRet_);
  SetSalvar(source.salvar_);
  SetParams(source.params_);
  SetResourceName(source.resourceName_);
  SetTimeOut(source.timeOut_);
  SetTimeOutPorThread(source.timeOutPorThread_);
  SetQuebradeLinha(source.quebradeLinha_);
  timeZoneConf_.Assign(source.timeZoneConf_);
  SetSSLType(source.sslType_);
  SetVerificarCertificadoServidor(source.verificarCertificadoServidor_);
  SetPathCertificadosConfiaveis(source.pathCertificadosConfiaveis_);
}

// The proxy password's INI key: the configured one, else the proxy host.
static std::string ChaveSenhaProxy(const TConfiguracoes &configuracoes, const std::string &host) {
  const std::string &chave = configuracoes.ChaveCriptIni();
  return runtime::Trim(chave).empty() ? host : chave;
}

void TWebServicesConf::GravarIni(runtime::TMemIniFile &ini) const {
  ini.WriteString(kSecaoDFe, "UF", uf_);
  GravarEnum(ini, kSecaoDFe, "TimeZone.Modo", timeZoneConf_.ModoDeteccao());
  ini.WriteString(kSecaoDFe, "TimeZone.Str", timeZoneConf_.TimeZoneStr());
  ini.WriteString(kSecaoProxy, "Servidor", proxyHost_);
  ini.WriteString(kSecaoProxy, "Porta", proxyPort_);
  ini.WriteString(kSecaoProxy, "Usuario", proxyUser_);
  ini.WriteString(kSecaoProxy, "Senha",
                  CifrarSenhaIni(proxyPass_, ChaveSenhaProxy(configuracoes_, proxyHost_)));
  const std::string *secao = SecaoPropria(configuracoes_);
  if (!secao)
    return;
  GravarEnum(ini, *secao, "Ambiente", ambiente_);
  ini.WriteBool(*secao, "SalvarWS", salvar_);
  ini.WriteInteger(*secao, "Timeout", timeOut_);
  ini.WriteBool(*secao, "TimeoutPorThread", timeOutPorThread_);
  ini.WriteBool(*secao, "Visualizar", visualizar_);
  ini.WriteBool(*secao, "AjustaAguardaConsultaRet", ajustaAguardaConsultaRet_);
  ini.WriteInteger(*secao, "AguardarConsultaRet", static_cast<int>(aguardarConsultaRet_));
  ini.WriteInteger(*secao, "IntervaloTentativas", static_cast<int>(intervaloTentativas_));
  ini.WriteInteger(*secao, "Tentativas", tentativas_);
  GravarEnum(ini, *secao, "SSLType", sslType_);
  ini.WriteString(*secao, "QuebradeLinha", quebradeLinha_);
  ini.WriteBool(*secao, "VerificarCertificadoServidor", verificarCertificadoServidor_);
  ini.WriteString(*secao, "PathCertificadosConfiaveis", PathCertificadosConfiaveis());
}

void TWebServicesConf::LerIni(const runtime::TMemIniFile &ini) {
  SetUF(ini.ReadString(kSecaoDFe, "UF", uf_));
  timeZoneConf_.SetModoDeteccao(
      LerEnum(ini, kSecaoDFe, "TimeZone.Modo", timeZoneConf_.ModoDeteccao()));
  timeZoneConf_.SetTimeZoneStr(
      ini.ReadString(kSecaoDFe, "TimeZone.Str", timeZoneConf_.TimeZoneStr()));
  // The host first: it may be the key of the password.
  SetProxyHost(ini.ReadString(kSecaoProxy, "Servidor", proxyHost_));
  SetProxyPort(ini.ReadString(kSecaoProxy, "Porta", proxyPort_));
  SetProxyUser(ini.ReadString(kSecaoProxy, "Usuario", proxyUser_));
  const std::string chave = ChaveSenhaProxy(configuracoes_, proxyHost_);
  if (ini.ValueExists(kSecaoProxy, "Senha"))
    SetProxyPass(DecifrarSenhaIni(ini.ReadString(kSecaoProxy, "Senha", ""), chave));
  const std::string *secao = SecaoPropria(configuracoes_);
  if (!secao)
    return;
  SetAmbiente(LerEnum(ini, *secao, "Ambiente", ambiente_));
  SetSalvar(ini.ReadBool(*secao, "SalvarWS", salvar_));
  SetTimeOut(ini.ReadInteger(*secao, "Timeout", timeOut_));
  SetTimeOutPorThread(ini.ReadBool(*secao, "TimeoutPorThread", timeOutPorThread_));
  SetVisualizar(ini.ReadBool(*secao, "Visualizar", visualizar_));
  SetAjustaAguardaConsultaRet(
      ini.ReadBool(*secao, "AjustaAguardaConsultaRet", ajustaAguardaConsultaRet_));
  SetAguardarConsultaRet(static_cast<uint32_t>(
      ini.ReadInteger(*secao, "AguardarConsultaRet", static_cast<int>(aguardarConsultaRet_))));
  SetIntervaloTentativas(static_cast<uint32_t>(
      ini.ReadInteger(*secao, "IntervaloTentativas", static_cast<int>(intervaloTentativas_))));
  SetTentativas(ini.ReadInteger(*secao, "Tentativas", tentativas_));
  SetSSLType(LerEnum(ini, *secao, "SSLType", sslType_));
  SetQuebradeLinha(ini.ReadString(*secao, "QuebradeLinha", quebradeLinha_));
  SetVerificarCertificadoServidor(
      ini.ReadBool(*secao, "VerificarCertificadoServidor", verificarCertificadoServidor_));
  SetPathCertificadosConfiaveis(
      ini.ReadString(*secao, "PathCertificadosConfiaveis", pathCertificadosConfiaveis_));
}

TCertificadosConf::TCertificadosConf(TConfiguracoes &owner) : configuracoes_(owner) {
  SetName("CertificadosConf");
}

void TCertificadosConf::SetURLPFX(const std::string &value) {
  if (value == urlPFX_)
    return;
  urlPFX_ = value;
  if (TDFeSSL *ssl = configuracoes_.SSL())
    ssl->SetURLPFX(value);
}

void TCertificadosConf::SetArquivoPFX(const std::string &value) {
  if (value == arquivoPFX_)
    return;
  arquivoPFX_ = value;
  if (TDFeSSL *ssl = configuracoes_.SSL())
    ssl->SetArquivoPFX(value);
}

// A PFX and its password open the key: while one is held here the process
// cannot be dumped.
void TCertificadosConf::SetDadosPFX(const std::string &value) {
  if (value == dadosPFX_.Bytes())
    return;
  dadosPFX_.Set(value);
  if (TDFeSSL *ssl = configuracoes_.SSL())
    ssl->SetDadosPFX(value);
}

void TCertificadosConf::SetNumeroSerie(const std::string &value) {
  if (value == numeroSerie_)
    return;
  numeroSerie_ = runtime::Trim(
      runtime::UpperCase(runtime::StringReplace(value, " ", "", runtime::rfReplaceAll)));
  if (TDFeSSL *ssl = configuracoes_.SSL())
    ssl->SetNumeroSerie(numeroSerie_);
}

std::string TCertificadosConf::Senha() const {
  return base::XorComChave(senhaCifrada_, chaveSenha_);
}

void TCertificadosConf::SetSenha(const std::string &value) {
  if (value == Senha())
    return;
  chaveSenha_ = runtime::FormatDateTime("hhnnsszzz", runtime::Now());
  senhaCifrada_ = base::XorComChave(value, chaveSenha_);
  if (TDFeSSL *ssl = configuracoes_.SSL())
    ssl->SetSenha(value);
}

void TCertificadosConf::Assign(const TCertificadosConf &source) {
  SetDadosPFX(source.DadosPFX());
  SetSenha(source.Senha());
  SetNumeroSerie(source.NumeroSerie());
  SetArquivoPFX(source.ArquivoPFX());
  SetURLPFX(source.URLPFX());
  SetVerificarValidade(source.VerificarValidade());
}

void TCertificadosConf::GravarIni(runtime::TMemIniFile &ini) const {
  ini.WriteString(kSecaoDFe, "URLPFX", urlPFX_);
  ini.WriteString(kSecaoDFe, "ArquivoPFX", arquivoPFX_);
  ini.WriteString(kSecaoDFe, "DadosPFX", net::Base64Encode(dadosPFX_.Bytes()));
  ini.WriteString(kSecaoDFe, "Senha", CifrarSenhaIni(Senha(), configuracoes_.ChaveCriptIni()));
  ini.WriteString(kSecaoDFe, "NumeroSerie", numeroSerie_);
  ini.WriteBool(kSecaoDFe, "VerificarValidade", verificarValidade_);
}

void TCertificadosConf::LerIni(const runtime::TMemIniFile &ini) {
  SetURLPFX(ini.ReadString(kSecaoDFe, "URLPFX", urlPFX_));
  SetArquivoPFX(ini.ReadString(kSecaoDFe, "ArquivoPFX", arquivoPFX_));
  if (ini.ValueExists(kSecaoDFe, "DadosPFX"))
    SetDadosPFX(net::Base64Decode(ini.ReadString(kSecaoDFe, "DadosPFX", "")));
  if (ini.ValueExists(kSecaoDFe, "Senha"))
    SetSenha(
        DecifrarSenhaIni(ini.ReadString(kSecaoDFe, "Senha", ""), configuracoes_.ChaveCriptIni()));
  SetNumeroSerie(ini.ReadString(kSecaoDFe, "NumeroSerie", numeroSerie_));
  SetVerificarValidade(ini.ReadBool(kSecaoDFe, "VerificarValidade", verificarValidade_));
}

std::string TOrdenacaoPathItem::GetDisplayName() const {
  static const char *const kNomes[] = {"(nenhum)", "CNPJ", "Modelo", "Data", "Literal"};
  return item_ < opIE ? kNomes[item_] : "";
}

TOrdenacaoPathItem &TOrdenacaoPath::New() {
  return *items_.emplace_back(std::make_unique<TOrdenacaoPathItem>());
}

TOrdenacaoPathItem &TOrdenacaoPath::GetItem(int index) const {
  if (index < 0 || index >= Count())
    runtime::RaiseListIndexError(index);
  return *items_[index];
}

TArquivosConf::TArquivosConf(TConfiguracoes &owner) : configuracoes_(owner) {
  SetName("ArquivosConf");
}

std::string TArquivosConf::PathSalvar() const {
  return PastaComPadrao(pathSalvar_, "Docs");
}

std::string TArquivosConf::PathSchemas() const {
  return PastaComPadrao(pathSchemas_, "Schemas");
}

std::string TArquivosConf::IniServicos() const {
  if (iniServicos_.empty())
    iniServicos_ = base::PastaDoAplicativo() + configuracoes_.WebServices().ResourceName() + ".ini";
  return iniServicos_;
}

void TArquivosConf::SetSepararPorMes(bool value) {
  separarPorMes_ = value;
  if (!value)
    separarPorDia_ = false;
}

void TArquivosConf::SetSepararPorDia(bool value) {
  separarPorDia_ = value;
  if (value)
    separarPorMes_ = true;
}

void TArquivosConf::Assign(const TArquivosConf &source) {
  pathSalvar_ = source.PathSalvar();
  pathSchemas_ = source.PathSchemas();
  iniServicos_ = source.IniServicos();
  salvar_ = source.salvar_;
  adicionarLiteral_ = source.adicionarLiteral_;
  separarPorCNPJ_ = source.separarPorCNPJ_;
  separarPorIE_ = source.separarPorIE_;
  separarPorModelo_ = source.separarPorModelo_;
  separarPorAno_ = source.separarPorAno_;
  separarPorMes_ = source.separarPorMes_;
  separarPorDia_ = source.separarPorDia_;
  downloadDFe_ = source.downloadDFe_;
  ordenacaoPath_.Clear();
  for (int i = 0; i < source.ordenacaoPath_.Count(); ++i)
    ordenacaoPath_.New().SetItem(source.ordenacaoPath_[i].Item());
}

void TArquivosConf::GravarIni(runtime::TMemIniFile &ini) const {
  const std::string *secao = SecaoPropria(configuracoes_);
  if (!secao)
    return;
  ini.WriteString(*secao, "PathSalvar", PathSalvar());
  ini.WriteString(*secao, "PathSchemas", PathSchemas());
  ini.WriteString(*secao, "IniServicos", IniServicos());
  ini.WriteBool(*secao, "SalvarArq", salvar_);
  ini.WriteBool(*secao, "AdicionarLiteral", adicionarLiteral_);
  ini.WriteBool(*secao, "SepararPorCNPJ", separarPorCNPJ_);
  ini.WriteBool(*secao, "SepararPorIE", separarPorIE_);
  ini.WriteBool(*secao, "SepararPorModelo", separarPorModelo_);
  ini.WriteBool(*secao, "SepararPorAno", separarPorAno_);
  ini.WriteBool(*secao, "SepararPorMes", separarPorMes_);
  ini.WriteBool(*secao, "SepararPorDia", separarPorDia_);
  ini.WriteString(*secao, "Download.PathDownload", downloadDFe_.PathDownload());
  ini.WriteBool(*secao, "Download.SepararPorNome", downloadDFe_.SepararPorNome());
}

void TArquivosConf::LerIni(const runtime::TMemIniFile &ini) {
  const std::string *secao = SecaoPropria(configuracoes_);
  if (!secao)
    return;
  SetPathSalvar(ini.ReadString(*secao, "PathSalvar", PathSalvar()));
  SetPathSchemas(ini.ReadString(*secao, "PathSchemas", PathSchemas()));
  SetIniServicos(ini.ReadString(*secao, "IniServicos", IniServicos()));
  SetSalvar(ini.ReadBool(*secao, "SalvarArq", salvar_));
  SetAdicionarLiteral(ini.ReadBool(*secao, "AdicionarLiteral", adicionarLiteral_));
  SetSepararPorCNPJ(ini.ReadBool(*secao, "SepararPorCNPJ", separarPorCNPJ_));
  SetSepararPorIE(ini.ReadBool(*secao, "SepararPorIE", separarPorIE_));
  SetSepararPorModelo(ini.ReadBool(*secao, "SepararPorModelo", separarPorModelo_));
  SetSepararPorAno(ini.ReadBool(*secao, "SepararPorAno", separarPorAno_));
  // Month before day: clearing the month clears the day, setting the day sets the month.
  SetSepararPorMes(ini.ReadBool(*secao, "SepararPorMes", separarPorMes_));
  SetSepararPorDia(ini.ReadBool(*secao, "SepararPorDia", separarPorDia_));
  downloadDFe_.SetPathDownload(
      ini.ReadString(*secao, "Download.PathDownload", downloadDFe_.PathDownload()));
  downloadDFe_.SetSepararPorNome(
      ini.ReadBool(*secao, "Download.SepararPorNome", downloadDFe_.SepararPorNome()));
}

static std::string Acrescentar(const std::string &folder, const std::string &part) {
  return base::IncluirBarraFinal(folder) + part;
}

std::string TArquivosConf::GetPath(const std::string &APath, const std::string &ALiteral,
                                   const std::string &ACNPJ, const std::string &AIE,
                                   runtime::TDateTime AData, const std::string &AModeloDescr) {
  std::string folder = APath.empty() ? PathSalvar() : APath;
  if (ordenacaoPath_.Count() == 0) {
    if (separarPorCNPJ_)
      ordenacaoPath_.New().SetItem(opCNPJ);
    if (separarPorIE_)
      ordenacaoPath_.New().SetItem(opIE);
    if (separarPorModelo_)
      ordenacaoPath_.New().SetItem(opModelo);
    if (separarPorAno_ || separarPorMes_ || separarPorDia_)
      ordenacaoPath_.New().SetItem(opData);
    if (adicionarLiteral_)
      ordenacaoPath_.New().SetItem(opLiteral);
  }
  for (int i = 0; i < ordenacaoPath_.Count(); ++i) {
    switch (ordenacaoPath_[i].Item()) {
    case opCNPJ: {
      // Letters and digits: two alphanumeric CNPJs may share their digits.
      std::string cnpj = model::LimparCNPJCPF(ACNPJ);
      if (cnpj.empty())
        if (TDFeSSL *ssl = configuracoes_.SSL())
          cnpj = model::LimparCNPJCPF(ssl->CertCNPJ());
      if (!cnpj.empty())
        folder = Acrescentar(folder, cnpj);
      break;
    }
    case opModelo: {
      std::string modelo = AModeloDescr;
      if (modelo.empty() && configuracoes_.DFe())
        modelo = configuracoes_.DFe()->GetNomeModeloDFe();
      folder = Acrescentar(folder, modelo);
      break;
    }
    case opData: {
      const runtime::TDateTime data = AData.Value() == 0 ? runtime::Date() : AData;
      const std::string ano = runtime::FormatDateTime("yyyy", data);
      const std::string mes = runtime::FormatDateTime("mm", data);
      if (separarPorAno_)
        folder = Acrescentar(folder, ano);
      if (separarPorMes_) {
        folder = Acrescentar(folder, separarPorAno_ ? mes : ano + mes);
        if (separarPorDia_)
          folder = Acrescentar(folder, runtime::FormatDateTime("dd", data));
      }
      break;
    }
    case opLiteral: {
      std::string semBarra = folder;
      while (!semBarra.empty() && semBarra.back() == '/')
        semBarra.pop_back();
      if (!ALiteral.empty() && !semBarra.ends_with(ALiteral))
        folder = Acrescentar(folder, ALiteral);
      break;
    }
    case opIE: {
      const std::string ie = base::ExtrairDigitos(AIE);
      if (!ie.empty())
        folder = Acrescentar(folder, ie);
      break;
    }
    case opNenhum:
      break;
    }
  }
  runtime::ForceDirectories(folder);
  return folder;
}

std::string TArquivosConf::BaseDownload(const std::string &xNome) {
  if (downloadDFe_.PathDownload().empty())
    downloadDFe_.SetPathDownload(PathSalvar());
  if (downloadDFe_.SepararPorNome() && !xNome.empty())
    return Acrescentar(downloadDFe_.PathDownload(), base::ExtrairDigitos(xNome));
  return downloadDFe_.PathDownload();
}

std::string TArquivosConf::GetPathDownload(const std::string &xNome, const std::string &ACNPJ,
                                           const std::string &AIE, runtime::TDateTime AData) {
  return GetPath(BaseDownload(xNome), "Down", ACNPJ, AIE, AData);
}

std::string TArquivosConf::PastaDoEvento(const std::string &folder, model::TtpEvento tipoEvento) {
  const std::string result = Acrescentar(folder, model::TpEventoToNome(tipoEvento));
  runtime::ForceDirectories(result);
  return result;
}

std::string TArquivosConf::GetPathDownloadEvento(model::TtpEvento tipoEvento,
                                                 const std::string &xNome, const std::string &ACNPJ,
                                                 const std::string &AIE, runtime::TDateTime AData) {
  const std::string folder = GetPath(BaseDownload(xNome), "Evento", ACNPJ, AIE, AData);
  return adicionarLiteral_ ? PastaDoEvento(folder, tipoEvento) : folder;
}

TRespTecConf::TRespTecConf(TConfiguracoes &owner) : configuracoes_(owner) {
  SetName("RespTecConf");
}

void TRespTecConf::Assign(const TRespTecConf &source) {
  idCSRT_ = source.idCSRT_;
  csrt_ = source.csrt_;
}

void TRespTecConf::GravarIni(runtime::TMemIniFile &ini) const {
  if (const std::string *secao = SecaoPropria(configuracoes_)) {
    ini.WriteInteger(*secao, "IdCSRT", idCSRT_);
    ini.WriteString(*secao, "CSRT", csrt_);
  }
}

void TRespTecConf::LerIni(const runtime::TMemIniFile &ini) {
  if (const std::string *secao = SecaoPropria(configuracoes_)) {
    SetIdCSRT(ini.ReadInteger(*secao, "IdCSRT", idCSRT_));
    SetCSRT(ini.ReadString(*secao, "CSRT", csrt_));
  }
}

static TVektDFe *DonoDFe(runtime::TComponent *owner) {
  if (!owner)
    return nullptr;
  auto *dfe = dynamic_cast<TVektDFe *>(owner);
  if (!dfe)
    throw EVektDFeException("Owner de TConfiguracoes deve ser do tipo TVektDFe");
  return dfe;
}

TConfiguracoes::TConfiguracoes(runtime::TComponent *owner) : TConfiguracoes(owner, TFabricas{}) {}

TConfiguracoes::TConfiguracoes(runtime::TComponent *owner, const TFabricas &fabricas)
    : dfe_(DonoDFe(owner)) {
  geral_ = fabricas.CreateGeralConf ? fabricas.CreateGeralConf(*this)
                                    : std::make_unique<TGeralConf>(*this);
  webServices_ = std::make_unique<TWebServicesConf>(*this);
  certificados_ = std::make_unique<TCertificadosConf>(*this);
  arquivos_ = fabricas.CreateArquivosConf ? fabricas.CreateArquivosConf(*this)
                                          : std::make_unique<TArquivosConf>(*this);
  respTec_ = std::make_unique<TRespTecConf>(*this);
}

TConfiguracoes::~TConfiguracoes() = default;

TDFeSSL *TConfiguracoes::SSL() const {
  return dfe_ ? &dfe_->SSL() : nullptr;
}

void TConfiguracoes::Assign(const TConfiguracoes &source) {
  geral_->Assign(*source.geral_);
  webServices_->Assign(*source.webServices_);
  certificados_->Assign(*source.certificados_);
  arquivos_->Assign(*source.arquivos_);
  respTec_->Assign(*source.respTec_);
}

void TConfiguracoes::GravarIni(runtime::TMemIniFile &ini) const {
  geral_->GravarIni(ini);
  webServices_->GravarIni(ini);
  certificados_->GravarIni(ini);
  arquivos_->GravarIni(ini);
  respTec_->GravarIni(ini);
}

void TConfiguracoes::LerIni(const runtime::TMemIniFile &ini) {
  geral_->LerIni(ini);
  webServices_->LerIni(ini);
  certificados_->LerIni(ini);
  arquivos_->LerIni(ini);
  respTec_->LerIni(ini);
}
} // namespace vekt::fiscal::services
