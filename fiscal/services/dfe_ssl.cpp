#include "fiscal/services/dfe_ssl.h"

#include "base/files.h"
#include "base/xml_text.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/libxml2_signer.h"
#include "fiscal/services/win_crypt.h"
#include "net/codecs.h"
#include "net/utilities.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/files.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::services {
using model::EVektDFeException;

TDFeSSL::TDFeSSL()
    : SSLCryptClass_(std::make_unique<TDFeSSLCryptClass>(*this)),
      SSLXmlSignClass_(std::make_unique<TDFeSSLXmlSignClass>(*this)) {}

TDFeSSL::~TDFeSSL() {
  SSLCryptClass_->DescarregarCert();
}

void TDFeSSL::SetSSLCryptLib(TSSLCryptLib value) {
  if (value == SSLCryptLib_)
    return;
  std::unique_ptr<TDFeSSLCryptClass> plugin;
  switch (value) {
  case cryWinCrypt:
    plugin = std::make_unique<TDFeWinCrypt>(*this);
    break;
  case cryNone:
    plugin = std::make_unique<TDFeSSLCryptClass>(*this);
    break;
  case cryCapicom:
    throw EVektDFeException(
        "Suporte a libCapicom foi desativado por compilação {$DEFINE DFE_SEM_CAPICOM}");
  case cryOpenSSL:
    throw EVektDFeException("Suporte a \"cryOpenSSL\" não disponível nesta versão");
  }
  SSLCryptClass_->DescarregarCert();
  SSLCryptClass_ = std::move(plugin);
  SSLCryptLib_ = value;
}

void TDFeSSL::SetSSLXmlSignLib(TSSLXmlSignLib value) {
  if (value == SSLXmlSignLib_)
    return;
  SSLXmlSignClass_.reset();
  switch (value) {
  case xsXmlSec:
    throw EVektDFeException("Suporte a \"xsXmlSec\" foi desativado por compilação {$DEFINE "
                            "DFE_SEM_OPENSSL} ou {$DEFINE DFE_SEM_XMLSEC}");
  case xsMsXml:
    throw EVektDFeException(
        "Suporte a \"xsMsXml\" foi desativado por compilação {$DEFINE DFE_SEM_MSXML}");
  case xsMsXmlCapicom:
    throw EVektDFeException("Suporte a \"xsMsXmlCapicom\" disponível apenas em MSWINDOWS, e sem a "
                            "diretiva de compilação {$DEFINE DFE_SEM_MSXML}");
  case xsLibXml2:
    SSLXmlSignClass_ = std::make_unique<TDFeSSLXmlSignLibXml2>(*this);
    break;
  case xsNone:
    SSLXmlSignClass_ = std::make_unique<TDFeSSLXmlSignClass>(*this);
    break;
  }
  SSLXmlSignLib_ = value;
}

TDFeSSLXmlSignClass &TDFeSSL::SSLXmlSignClass() {
  if (!SSLXmlSignClass_)
    throw EVektDFeException("Nenhum plug-in de assinatura XML instalado");
  return *SSLXmlSignClass_;
}

std::string TDFeSSL::Assinar(const std::string &ConteudoXML, const std::string &docElement,
                             const std::string &infElement, const std::string &SignatureNode,
                             const std::string &SelectionNamespaces,
                             const std::string &IdSignature, const std::string &IdAttr,
                             const std::string &IdSignatureValue) {
  const std::string declaracao =
      base::DeclaraUtf8(ConteudoXML) ? base::ObterDeclaracaoXML(ConteudoXML) : "";
  if (AntesDeAssinar) {
    std::string copia = ConteudoXML;
    AntesDeAssinar(copia, docElement, infElement, SignatureNode, SelectionNamespaces,
                   IdSignature);
    if (copia != ConteudoXML)
      return copia;
  }
  std::string assinado =
      SSLXmlSignClass().Assinar(ConteudoXML, docElement, infElement, SignatureNode,
                                SelectionNamespaces, IdSignature, IdAttr, IdSignatureValue);
  if (declaracao.empty())
    return assinado;
  const std::string nova = base::ObterDeclaracaoXML(assinado);
  if (nova.empty())
    return declaracao + assinado;
  if (nova != declaracao)
    assinado.replace(assinado.find(nova), nova.size(), declaracao);
  return assinado;
}

bool TDFeSSL::Validar(const std::string &ConteudoXML, const std::string &ArqSchema,
                      std::string &MsgErro) {
  if (ArqSchema.empty())
    throw EVektDFeException("Arquivo de Schema não especificado");
  if (!runtime::FileExists(ArqSchema))
    throw EVektDFeException("Arquivo \r\n" + ArqSchema + "\r\nNão encontrado");
  MsgErro.clear();
  return SSLXmlSignClass().Validar(ConteudoXML, ArqSchema, MsgErro);
}

void TDFeSSL::UnloadIfLoaded() {
  if (SSLCryptClass_->CertificadoLido())
    SSLCryptClass_->DescarregarCert();
}

void TDFeSSL::SetArquivoPFX(const std::string &value) {
  if (value == ArquivoPFX_)
    return;
  ArquivoPFX_ = value;
  if (value.empty())
    return;
  NumeroSerie_.clear();
  DadosPFX_.clear();
  UnloadIfLoaded();
}

void TDFeSSL::SetDadosPFX(const std::string &value) {
  if (value == DadosPFX_)
    return;
  DadosPFX_ = value;
  if (value.empty())
    return;
  ArquivoPFX_.clear();
  URLPFX_.clear();
  NumeroSerie_.clear();
  UnloadIfLoaded();
}

void TDFeSSL::SetURLPFX(const std::string &value) {
  if (value == URLPFX_)
    return;
  URLPFX_ = value;
  if (value.empty())
    return;
  NumeroSerie_.clear();
  DadosPFX_.clear();
  UnloadIfLoaded();
}

// The comparison is made before the blanks go, as the value was given.
void TDFeSSL::SetNumeroSerie(const std::string &value) {
  if (value == NumeroSerie_)
    return;
  std::string serie;
  for (char c : value)
    if (static_cast<unsigned char>(c) > ' ') // blanks and tabs, wherever they are
      serie += c;
  NumeroSerie_ = runtime::UpperCase(serie);
  if (NumeroSerie_.empty())
    return;
  ArquivoPFX_.clear();
  DadosPFX_.clear();
  URLPFX_.clear();
  UnloadIfLoaded();
}

std::string TDFeSSL::Senha() const {
  return base::XorComChave(senhaCifrada_, chaveSenha_);
}

void TDFeSSL::SetSenha(const std::string &value) {
  if (!chaveSenha_.empty() && base::XorComChave(value, chaveSenha_) == senhaCifrada_)
    return;
  chaveSenha_ = runtime::FormatDateTime("hhnnsszzz", runtime::Now());
  senhaCifrada_ = base::XorComChave(value, chaveSenha_);
  UnloadIfLoaded();
}

void TDFeSSL::CarregarCertificadoSeNecessario() {
  SSLCryptClass_->CarregarCertificadoSeNecessario();
}

void TDFeSSL::DescarregarCert() {
  SSLCryptClass_->DescarregarCert();
}

void TDFeSSL::LerCertificadosStore() {
  SSLCryptClass_->LerCertificadosStore();
}

bool TDFeSSL::CarregarCertificadoPublico(const std::string &DERBase64) {
  DescarregarCert();
  if (DERBase64.empty())
    return false;
  return SSLCryptClass_->CarregarCertificadoPublico(DERBase64);
}

std::string TDFeSSL::CalcHashStream(runtime::TStream &Stream, TSSLDgst Digest,
                                    TDFeHashOutput Output, bool Assina) {
  if (Stream.Size() == 0)
    throw EVektDFeException("Stream vazio");
  std::string bytes = SSLCryptClass_->CalcHash(Stream, Digest, Assina);
  switch (Output) {
  case hoHex:
    return net::BinaryToHexText(bytes);
  case hoBase64:
    return runtime::Trim(net::Base64Encode(bytes));
  default:
    return bytes;
  }
}

std::string TDFeSSL::CalcHash(const std::string &AText, TSSLDgst Digest, TDFeHashOutput Output,
                              bool Assina) {
  runtime::TMemoryStream stream(AText);
  return CalcHashStream(stream, Digest, Output, Assina);
}

bool TDFeSSL::ValidarHashStream(runtime::TStream &Stream, TSSLDgst Digest, const std::string &Hash,
                                bool Assinado) {
  if (Stream.Size() == 0)
    throw EVektDFeException("Stream vazio");
  if (Hash.empty())
    throw EVektDFeException("Hash vazio");
  return SSLCryptClass_->ValidarHash(Stream, Digest, Hash, Assinado);
}

bool TDFeSSL::ValidarHash(const std::string &AText, TSSLDgst Digest, const std::string &Hash,
                          bool Assinado) {
  runtime::TMemoryStream stream(AText);
  return ValidarHashStream(stream, Digest, Hash, Assinado);
}

bool TDFeSSL::CertificadoLido() const {
  return SSLCryptClass_->CertificadoLido();
}

runtime::TDateTime TDFeSSL::CertDataVenc() {
  return SSLCryptClass_->GetCertDataVenc();
}

std::string TDFeSSL::CertCNPJ() {
  return SSLCryptClass_->GetCertCNPJ();
}

const certstore::Certificate *TDFeSSL::CertContextWinApi() {
  CarregarCertificadoSeNecessario();
  return SSLCryptClass_->GetCertContextWinApi();
}
} // namespace vekt::fiscal::services
