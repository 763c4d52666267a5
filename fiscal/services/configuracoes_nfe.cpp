/*
 * Keeps the settings special to the NF-e component and stores them as keys of one INI section,
 * next to what the base classes handle. TConfiguracoesNFe installs the two specialised settings
 * objects through factories and names the section, which the objects then look up through their
 * owning configuration. Assign, GravarIni and LerIni run the base part first. Reading goes through
 * the setters, so values from a file are normalised just like values set by code. The folder
 * methods turn the stored paths into folders by way of the inherited GetPath.
 */
#include "fiscal/services/configuracoes_nfe.h"

#include "fiscal/services/configuracoes_ini.h"
#include "fiscal/services/dfe.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::services {
using ini::GravarEnum;
using ini::LerEnum;
using ini::SecaoPropria;

// Keeps the enumeration and its numeric code in step, so modeloDF_ must not be assigned without
// this setter. Only moNFCe gives 65; any other value gives 55.
void TGeralConfNFe::SetModeloDF(model::TModeloDF value) {
  modeloDF_ = value;
  modeloDFCodigo_ = value == model::TModeloDF::moNFCe ? 65 : 55;
}

void TGeralConfNFe::SetIdCSC(const std::string &value) {
  // Besides saving work, this keeps an id that was never set empty: past this test an empty text
  // would become "000000".
  if (value == idCSC_)
    return;
  // Blanks around the number are dropped and zeros fill it up, so " 7 " is read as 7 and stored as
  // "000007".
  const int numero = runtime::StrToIntDef(runtime::Trim(value), 0);
  idCSC_ = runtime::Format("%.6d", numero);
}

void TGeralConfNFe::SetCSC(const std::string &value) {
  if (value != csc_)
    csc_ = runtime::Trim(value);
}

void TGeralConfNFe::Assign(const TGeralConf &source) {
  TGeralConf::Assign(source);
  // The source may be a plain TGeralConf; then only the base part is copied and the fields below
  // keep their values.
  if (const auto *nfe = dynamic_cast<const TGeralConfNFe *>(&source)) {
    // The setter carries modeloDFCodigo_ along. The other fields have nothing derived from them
    // and are already in their stored form, so they are copied directly.
    SetModeloDF(nfe->modeloDF_);
    versaoDF_ = nfe->versaoDF_;
    atualizarXMLCancelado_ = nfe->atualizarXMLCancelado_;
    idCSC_ = nfe->idCSC_;
    csc_ = nfe->csc_;
    versaoQRCode_ = nfe->versaoQRCode_;
    camposFatObrigatorios_ = nfe->camposFatObrigatorios_;
    forcar938_ = nfe->forcar938_;
    forcar906_ = nfe->forcar906_;
  }
}

void TGeralConfNFe::GravarIni(runtime::TMemIniFile &ini) const {
  TGeralConf::GravarIni(ini);
  const std::string *secao = SecaoPropria(configuracoes_);
  if (!secao)
    return;
  ini.WriteString(*secao, "IdCSC", idCSC_);
  ini.WriteString(*secao, "CSC", csc_);
  GravarEnum(ini, *secao, "ModeloDF", modeloDF_);
  GravarEnum(ini, *secao, "VersaoDF", versaoDF_);
  ini.WriteBool(*secao, "AtualizarXMLCancelado", atualizarXMLCancelado_);
  GravarEnum(ini, *secao, "VersaoQRCode", versaoQRCode_);
  ini.WriteBool(*secao, "CamposFatObrigatorios", camposFatObrigatorios_);
  // The key does not resemble the field's name. LerIni uses the same text, and both must change
  // together or saved files lose this setting.
  GravarEnum(ini, *secao, "TagNT2018005", forcar938_);
  GravarEnum(ini, *secao, "ForcarGerarTagRejeicao906", forcar906_);
}

void TGeralConfNFe::LerIni(const runtime::TMemIniFile &ini) {
  TGeralConf::LerIni(ini);
  const std::string *secao = SecaoPropria(configuracoes_);
  if (!secao)
    return;
  // The current value is passed as the default in these reads, so a key absent from the file
  // leaves its setting as it was.
  SetIdCSC(ini.ReadString(*secao, "IdCSC", idCSC_));
  SetCSC(ini.ReadString(*secao, "CSC", csc_));
  // ModeloDFCodigo has no key of its own here; the setter derives it again from the enumeration.
  SetModeloDF(LerEnum(ini, *secao, "ModeloDF", modeloDF_));
  SetVersaoDF(LerEnum(ini, *secao, "VersaoDF", versaoDF_));
  SetAtualizarXMLCancelado(ini.ReadBool(*secao, "AtualizarXMLCancelado", atualizarXMLCancelado_));
  SetVersaoQRCode(LerEnum(ini, *secao, "VersaoQRCode", versaoQRCode_));
  SetCamposFatObrigatorios(ini.ReadBool(*secao, "CamposFatObrigatorios", camposFatObrigatorios_));
  SetForcarGerarTagRejeicao938(LerEnum(ini, *secao, "TagNT2018005", forcar938_));
  SetForcarGerarTagRejeicao906(LerEnum(ini, *secao, "ForcarGerarTagRejeicao906", forcar906_));
}

void TArquivosConfNFe::Assign(const TArquivosConf &source) {
  TArquivosConf::Assign(source);
  // With a source of another type the folders and flags below stay unchanged.
  if (const auto *nfe = dynamic_cast<const TArquivosConfNFe *>(&source)) {
    emissaoPathNFe_ = nfe->emissaoPathNFe_;
    salvarEvento_ = nfe->salvarEvento_;
    salvarApenasNFeProcessadas_ = nfe->salvarApenasNFeProcessadas_;
    normatizarMunicipios_ = nfe->normatizarMunicipios_;
    pathNFe_ = nfe->pathNFe_;
    pathInu_ = nfe->pathInu_;
    pathEvento_ = nfe->pathEvento_;
    pathArquivoMunicipios_ = nfe->pathArquivoMunicipios_;
  }
}

void TArquivosConfNFe::GravarIni(runtime::TMemIniFile &ini) const {
  TArquivosConf::GravarIni(ini);
  const std::string *secao = SecaoPropria(configuracoes_);
  if (!secao)
    return;
  // These key names must match the ones in LerIni; under a differing name the read would quietly
  // fall back to the current value.
  ini.WriteBool(*secao, "SalvarEvento", salvarEvento_);
  ini.WriteBool(*secao, "SalvarApenasNFeProcessadas", salvarApenasNFeProcessadas_);
  ini.WriteBool(*secao, "EmissaoPathNFe", emissaoPathNFe_);
  ini.WriteBool(*secao, "NormatizarMunicipios", normatizarMunicipios_);
  ini.WriteString(*secao, "PathNFe", pathNFe_);
  ini.WriteString(*secao, "PathInu", pathInu_);
  ini.WriteString(*secao, "PathEvento", pathEvento_);
  ini.WriteString(*secao, "PathArquivoMunicipios", pathArquivoMunicipios_);
}

void TArquivosConfNFe::LerIni(const runtime::TMemIniFile &ini) {
  TArquivosConf::LerIni(ini);
  const std::string *secao = SecaoPropria(configuracoes_);
  if (!secao)
    return;
  SetSalvarEvento(ini.ReadBool(*secao, "SalvarEvento", salvarEvento_));
  SetSalvarApenasNFeProcessadas(
      ini.ReadBool(*secao, "SalvarApenasNFeProcessadas", salvarApenasNFeProcessadas_));
  SetEmissaoPathNFe(ini.ReadBool(*secao, "EmissaoPathNFe", emissaoPathNFe_));
  SetNormatizarMunicipios(ini.ReadBool(*secao, "NormatizarMunicipios", normatizarMunicipios_));
  SetPathNFe(ini.ReadString(*secao, "PathNFe", pathNFe_));
  SetPathInu(ini.ReadString(*secao, "PathInu", pathInu_));
  SetPathEvento(ini.ReadString(*secao, "PathEvento", pathEvento_));
  SetPathArquivoMunicipios(ini.ReadString(*secao, "PathArquivoMunicipios", pathArquivoMunicipios_));
}

std::string TArquivosConfNFe::GetPathNFe(runtime::TDateTime AData, const std::string &ACNPJ,
                                         const std::string &AIE, int AModelo) {
  std::string modelo;
  // A configuration can exist without a component, so DFe() is tested before it is asked for the
  // model name.
  if (AModelo == 0)
    modelo = configuracoes_.DFe() ? configuracoes_.DFe()->GetNomeModeloDFe() : "NFe";
  else if (AModelo == 55)
    modelo = "NFe";
  else if (AModelo == 65)
    modelo = "NFCe";
  return GetPath(pathNFe_, modelo, ACNPJ, AIE, AData, modelo);
}

std::string TArquivosConfNFe::GetPathInu(const std::string &ACNPJ, const std::string &AIE,
                                         const std::string &AModelo) {
  return GetPath(pathInu_, "Inu", ACNPJ, AIE, runtime::TDateTime(), AModelo);
}

std::string TArquivosConfNFe::GetPathEvento(model::TtpEvento tipoEvento, const std::string &ACNPJ,
                                            const std::string &AIE, runtime::TDateTime AData) {
  // Events pass no model part. The folder for the event type goes beneath the finished path, not
  // into GetPath.
  const std::string folder = GetPath(pathEvento_, "Evento", ACNPJ, AIE, AData, "");
  return AdicionarLiteral() ? PastaDoEvento(folder, tipoEvento) : folder;
}

// Geral() and Arquivos() downcast with static_cast, which checks nothing at run time, so these
// factories must go on building these types or types derived from them.
TConfiguracoesNFe::TConfiguracoesNFe(runtime::TComponent *owner)
    : TConfiguracoes(owner,
                     TFabricas{
                         [](TConfiguracoes &c) { return std::make_unique<TGeralConfNFe>(c); },
                         [](TConfiguracoes &c) { return std::make_unique<TArquivosConfNFe>(c); },
                     }) {
  // A section name is what lets SecaoPropria return a section; with an empty one the NF-e keys are
  // neither written nor read.
  SetSessaoIni("NFe");
  WebServices().SetResourceName("VektNFeServicos");
}
} // namespace vekt::fiscal::services
