/*
 * Forwards certificate loading, hashing, XML signing and validation, and HTTP sends to three
 * plug-ins that each hold a reference back to the facade and read its settings. The Set...Lib
 * methods swap a plug-in, and the certificate-source setters unload what was loaded so that a
 * later load uses the new source. A send loads the certificate if wanted, then runs either
 * directly under the gate's lock or on a thread with a deadline. A thread that misses the deadline
 * is abandoned but may still be reading, so replacing the crypto plug-in, unloading and
 * destruction first wait on the shared gate.
 */
#include "fiscal/services/dfe_ssl.h"

#include "base/files.h"
#include "base/strings.h"
#include "base/validator.h"
#include "base/xml_text.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/services/http_indy.h"
#include "fiscal/services/http_openssl.h"
#include "fiscal/services/http_win_http.h"
#include "fiscal/services/libxml2_signer.h"
#include "fiscal/services/openssl_crypt.h"
#include "fiscal/services/send_thread.h"
#include "fiscal/services/win_crypt.h"
#include "net/codecs.h"
#include "net/utilities.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/files.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::services {
using model::EVektDFeException;

// Each instantiation is a plain function with the same signature, so its address can be stored in
// httpClassClass_ and used later to build further transports of the installed class.
template <class Plugin> static std::unique_ptr<TDFeSSLHttpClass> CriarHttp(TDFeSSL &dfeSSL) {
  return std::make_unique<Plugin>(dfeSSL);
}

// sslCryptClass_ is declared first, so its plug-in is built before the facade's other fields are
// initialised. A plug-in constructed here may keep the reference but must not read settings from
// it yet. The three plug-ins match the cryNone, xsNone and httpNone defaults of the selectors.
TDFeSSL::TDFeSSL()
    : sslCryptClass_(std::make_unique<TDFeSSLCryptClass>(*this)),
      sslXmlSignClass_(std::make_unique<TDFeSSLXmlSignClass>(*this)),
      sendGate_(std::make_shared<TDFeSendGate>()),
      sslHttpClass_(std::make_unique<TDFeSSLHttpClass>(*this)),
      httpClassClass_(&CriarHttp<TDFeSSLHttpClass>) {}

TDFeSSL::~TDFeSSL() {
  // The wait comes before the unload because an abandoned exchange may still be presenting the
  // certificate.
  WaitForAbandonedSends();
  sslCryptClass_->DescarregarCert();
}

// An abandoned send was aborted, but until its exchange returns it may still
// read the settings and present the loaded certificate: neither may go before.
void TDFeSSL::WaitForAbandonedSends() {
  sendGate_->WaitIdle();
}

void TDFeSSL::SetSSLCryptLib(TSSLCryptLib value) {
  if (value == sslCryptLib_)
    return;
  // The new plug-in is built before the current one is touched, so a refused value or a failing
  // constructor leaves plug-in, certificate and selector as they were.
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
    plugin = std::make_unique<TDFeOpenSSL>(*this);
    break;
  }
  // From here the order matters: wait until no abandoned send reads the certificate, unload it
  // through the plug-in that loaded it, and only then destroy that plug-in by the assignment.
  WaitForAbandonedSends();
  sslCryptClass_->DescarregarCert();
  sslCryptClass_ = std::move(plugin);
  sslCryptLib_ = value;
}

void TDFeSSL::SetSSLXmlSignLib(TSSLXmlSignLib value) {
  if (value == sslXmlSignLib_)
    return;
  // The old signer goes before the value is examined, so the branches that throw leave the pointer
  // null. SSLXmlSignClass() checks for that instead of dereferencing it.
  sslXmlSignClass_.reset();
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
    sslXmlSignClass_ = std::make_unique<TDFeSSLXmlSignLibXml2>(*this);
    break;
  case xsNone:
    sslXmlSignClass_ = std::make_unique<TDFeSSLXmlSignClass>(*this);
    break;
  }
  sslXmlSignLib_ = value;
}

TDFeSSLXmlSignClass &TDFeSSL::SSLXmlSignClass() {
  if (!sslXmlSignClass_)
    throw EVektDFeException("Nenhum plug-in de assinatura XML instalado");
  return *sslXmlSignClass_;
}

// A signed text comes back with the UTF-8 declaration its text was given.
static std::string ComDeclaracao(const std::string &declaracao, std::string assinado) {
  // An empty declaration means that the source text did not declare UTF-8, and the signer's output
  // is then passed on untouched.
  if (declaracao.empty())
    return assinado;
  const std::string nova = base::ObterDeclaracaoXML(assinado);
  if (nova.empty())
    return declaracao + assinado;
  // The signer may have written the declaration differently, for instance with other quotes or
  // without the encoding; the original wording is put back in its place. This relies on nova being
  // an exact piece of assinado, since replace throws when find has no match.
  if (nova != declaracao)
    assinado.replace(assinado.find(nova), nova.size(), declaracao);
  return assinado;
}

std::string TDFeSSL::Assinar(const std::string &ConteudoXML, const std::string &docElement,
                             const std::string &infElement, const std::string &SignatureNode,
                             const std::string &SelectionNamespaces,
                             const std::string &IdSignature, const std::string &IdAttr,
                             const std::string &IdSignatureValue) {
  // Taken from the text as given, before the signer can rewrite or drop it.
  const std::string declaracao =
      base::DeclaraUtf8(ConteudoXML) ? base::ObterDeclaracaoXML(ConteudoXML) : "";
  if (AntesDeAssinar) {
    // The handler edits a copy, so comparing it with the untouched original shows whether it
    // changed anything. An unchanged copy falls through to normal signing.
    std::string copia = ConteudoXML;
    AntesDeAssinar(copia, docElement, infElement, SignatureNode, SelectionNamespaces,
                   IdSignature);
    if (copia != ConteudoXML)
      return copia;
  }
  return ComDeclaracao(declaracao, SSLXmlSignClass().Assinar(
                                       ConteudoXML, docElement, infElement, SignatureNode,
                                       SelectionNamespaces, IdSignature, IdAttr, IdSignatureValue));
}

std::optional<std::string> TDFeSSL::AssinarDocumento(_xmlDoc *documento,
                                                     const std::string &declaracao,
                                                     const std::string &docElement,
                                                     const std::string &infElement) {
  // An empty result here, as below, tells the caller that the tree was not signed, leaving it free
  // to sign the text through Assinar. The handler works on text, so a tree cannot be offered to
  // it.
  if (AntesDeAssinar || !base::DeclaraUtf8(declaracao))
    return std::nullopt;
  // Only the libxml2 signer can work on a tree. With no signer installed at all, SSLXmlSignClass()
  // raises instead of giving an empty result.
  auto *libXml2 = dynamic_cast<TDFeSSLXmlSignLibXml2 *>(&SSLXmlSignClass());
  if (!libXml2)
    return std::nullopt;
  std::optional<std::string> assinado =
      libXml2->AssinarDocumento(documento, docElement, infElement);
  if (!assinado)
    return std::nullopt;
  return ComDeclaracao(declaracao, std::move(*assinado));
}

// The schema file named, and there.
static void ExigirSchema(const std::string &ArqSchema) {
  if (ArqSchema.empty())
    throw EVektDFeException("Arquivo de Schema não especificado");
  if (!runtime::FileExists(ArqSchema))
    throw EVektDFeException("Arquivo \r\n" + ArqSchema + "\r\nNão encontrado");
}

bool TDFeSSL::Validar(const std::string &ConteudoXML, const std::string &ArqSchema,
                      std::string &MsgErro) {
  ExigirSchema(ArqSchema);
  MsgErro.clear();
  return SSLXmlSignClass().Validar(ConteudoXML, ArqSchema, MsgErro);
}

std::optional<bool> TDFeSSL::ValidarDocumento(_xmlDoc *documento, const std::string &ArqSchema,
                                              std::string &MsgErro) {
  // Checked before the plug-in's type, so a missing schema raises even where the answer would have
  // been empty.
  ExigirSchema(ArqSchema);
  auto *libXml2 = dynamic_cast<TDFeSSLXmlSignLibXml2 *>(&SSLXmlSignClass());
  if (!libXml2)
    return std::nullopt;
  MsgErro.clear();
  return libXml2->ValidarDocumento(documento, ArqSchema, MsgErro);
}

// DescarregarCert waits for abandoned sends even when there is nothing to unload; testing first
// spares the setters that wait.
void TDFeSSL::UnloadIfLoaded() {
  if (sslCryptClass_->CertificadoLido())
    DescarregarCert();
}

void TDFeSSL::SetArquivoPFX(const std::string &value) {
  if (value == arquivoPFX_)
    return;
  arquivoPFX_ = value;
  // Emptying a source only forgets it: the other sources and a certificate already loaded stay.
  // The other source setters do the same.
  if (value.empty())
    return;
  numeroSerie_.clear();
  dadosPFX_.Set("");
  UnloadIfLoaded();
}

// A PFX and its password open the key: while the facade holds a PFX the
// process cannot be dumped, as while a plug-in holds the key itself.
void TDFeSSL::SetDadosPFX(const std::string &value) {
  if (value == dadosPFX_.Bytes())
    return;
  dadosPFX_.Set(value);
  if (value.empty())
    return;
  arquivoPFX_.clear();
  urlPfx_.clear();
  numeroSerie_.clear();
  UnloadIfLoaded();
}

void TDFeSSL::SetURLPFX(const std::string &value) {
  if (value == urlPfx_)
    return;
  urlPfx_ = value;
  if (value.empty())
    return;
  numeroSerie_.clear();
  dadosPFX_.Set("");
  UnloadIfLoaded();
}

// The comparison is made before the blanks go, as the value was given.
void TDFeSSL::SetNumeroSerie(const std::string &value) {
  if (value == numeroSerie_)
    return;
  std::string serie;
  for (char c : value)
    if (static_cast<unsigned char>(c) > ' ') // blanks and tabs, wherever they are
      serie += c;
  numeroSerie_ = runtime::UpperCase(serie);
  // A value made only of blanks ends up empty here, and so counts as clearing the serial number.
  if (numeroSerie_.empty())
    return;
  arquivoPFX_.clear();
  dadosPFX_.Set("");
  urlPfx_.clear();
  UnloadIfLoaded();
}

std::string TDFeSSL::Senha() const {
  return base::XorComChave(senhaCifrada_, chaveSenha_);
}

void TDFeSSL::SetSenha(const std::string &value) {
  // The new value is scrambled with the current key and compared in that form, so the stored
  // password is not unscrambled for it. Before the first call there is no key, so even an empty
  // password is stored and gets one.
  if (!chaveSenha_.empty() && base::XorComChave(value, chaveSenha_) == senhaCifrada_)
    return;
  chaveSenha_ = runtime::FormatDateTime("hhnnsszzz", runtime::Now());
  senhaCifrada_ = base::XorComChave(value, chaveSenha_);
  UnloadIfLoaded();
}

void TDFeSSL::CarregarCertificadoSeNecessario() {
  sslCryptClass_->CarregarCertificadoSeNecessario();
}

void TDFeSSL::DescarregarCert() {
  WaitForAbandonedSends();
  sslCryptClass_->DescarregarCert();
}

void TDFeSSL::LerCertificadosStore() {
  sslCryptClass_->LerCertificadosStore();
}

bool TDFeSSL::CarregarCertificadoPublico(const std::string &DERBase64) {
  // The unload comes before the check for empty text, so a call that returns false has still
  // dropped the previous certificate.
  DescarregarCert();
  if (DERBase64.empty())
    return false;
  return sslCryptClass_->CarregarCertificadoPublico(DERBase64);
}

std::string TDFeSSL::CalcHashStream(runtime::TStream &Stream, TSSLDgst Digest,
                                    TDFeHashOutput Output, bool Assina) {
  if (Stream.Size() == 0)
    throw EVektDFeException("Stream vazio");
  std::string bytes = sslCryptClass_->CalcHash(Stream, Digest, Assina);
  switch (Output) {
  case hoHex:
    return net::BinaryToHexText(bytes);
  case hoBase64:
    // Trim removes blanks and line breaks at the ends of the encoded text.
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
  // Hash is compared as bytes, so a hexadecimal or base64 result of CalcHashStream has to be
  // decoded before it is passed here.
  return sslCryptClass_->ValidarHash(Stream, Digest, Hash, Assinado);
}

bool TDFeSSL::ValidarHash(const std::string &AText, TSSLDgst Digest, const std::string &Hash,
                          bool Assinado) {
  runtime::TMemoryStream stream(AText);
  return ValidarHashStream(stream, Digest, Hash, Assinado);
}

void TDFeSSL::SetSSLHttpLib(TSSLHttpLib value) {
  if (value == sslHttpLib_)
    return;
  TDFeSSLHttpClassClass classe = nullptr;
  switch (value) {
  case httpWinINet:
  case httpWinHttp:
    classe = &CriarHttp<TDFeHttpWinHttp>;
    break;
  case httpNone:
    classe = &CriarHttp<TDFeSSLHttpClass>;
    break;
  case httpOpenSSL:
    classe = &CriarHttp<TDFeHttpOpenSSL>;
    break;
  case httpIndy:
    classe = &CriarHttp<TDFeHttpIndy>;
    break;
  }
  // The transport picks its request object from the value, so it goes first.
  const TSSLHttpLib anterior = sslHttpLib_;
  // The selector is set early for the constructor's sake and put back if that throws. The
  // assignment happens only after construction succeeds, so a failure keeps the old transport,
  // selector and factory in step.
  sslHttpLib_ = value;
  try {
    sslHttpClass_ = classe(*this);
  } catch (...) {
    sslHttpLib_ = anterior;
    throw;
  }
  httpClassClass_ = classe;
}

std::string TDFeSSL::Enviar(const std::string &ConteudoXML, const std::string &URL,
                            const std::string &SoapAction, const std::string &MimeType,
                            const std::string &AuthorizationHeader, bool CheckResponseCode) {
  // Loaded on the calling thread, before any send thread starts, so a certificate error reaches
  // the caller directly.
  if (useCertificateHTTP_)
    CarregarCertificadoSeNecessario();
  const std::string tipo = MimeType.empty() ? "application/soap+xml; charset=utf-8" : MimeType;
  if (!timeOutPorThread_) {
    // Held for the whole exchange, because direct sends share the single sslHttpClass_ and its
    // reply state.
    std::lock_guard envio(sendGate_->Lock());
    return sslHttpClass_->Enviar(ConteudoXML, URL, SoapAction, tipo, AuthorizationHeader,
                                 CheckResponseCode);
  }

  // The wait is counted in milliseconds, so 1500 waits 1.5 s and 500 half a
  // second, not whole seconds only.
  runtime::Clock &clock = runtime::CurrentClock();
  // With timeOut_ at 5000 and the clock at 10000 the deadline is 15000. Polling every 50 ms means
  // the wait can overrun it by about one step. A negative timeout counts as 0.
  const uint64_t prazo = clock.MonotonicMs() + static_cast<uint64_t>(std::max(timeOut_, 0));
  auto thread =
      std::make_unique<TDFeSendThread>(this, httpClassClass_, ConteudoXML, URL, SoapAction, tipo);
  while (!thread->Concluido() && clock.MonotonicMs() <= prazo)
    clock.Sleep(std::chrono::milliseconds(50));
  // Decided once: a reply that comes after this is not taken.
  const bool concluido = thread->Concluido();
  std::string resultado, erro;
  if (concluido) {
    resultado = thread->Resultado();
    erro = thread->Erro();
    thread.reset();
  } else {
    // The exchange may outlive this call. Both strings stay empty, so the timeout error below is
    // raised.
    thread->Abandonar();
  }
  if (!erro.empty())
    throw EVektDFeException("Erro na thread de envio: " + erro);
  if (resultado.empty())
    throw EVektDFeException("Timeout - Não foi possível obter a resposta do servidor");
  return resultado;
}

std::string TDFeSSL::HTTPGet(const std::string &URL) {
  // This uses the same plug-in object as direct sends, so the status codes read afterwards belong
  // to this GET.
  sslHttpClass_->Clear();
  sslHttpClass_->ExecutarMetodo("GET", URL);
  return sslHttpClass_->DataResp().DataString();
}

void TDFeSSL::ValidarCNPJCertificado(const std::string &CNPJDocumento) {
  // Letters and digits: an alphanumeric CNPJ is checked and compared too.
  const std::string documento = model::LimparCNPJCPF(CNPJDocumento);
  // An 11-digit CPF, for example, leaves here without the certificate being consulted.
  if (documento.size() != 14)
    return;
  const std::string certificado = model::LimparCNPJCPF(CertCNPJ());
  if (certificado.size() != 14)
    return;
  if (const std::string erro = base::VerificarCNPJ(documento); !erro.empty())
    throw EVektDFeException("Erro CNPJ Documento: " + erro);
  // Only the first 8 characters count: 12345678000195 and 12345678000276 share the root 12345678,
  // so a branch may use the head office's certificate.
  if (documento.compare(0, 8, certificado, 0, 8) != 0)
    throw EVektDFeException("O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
}

bool TDFeSSL::CertificadoLido() const {
  return sslCryptClass_->CertificadoLido();
}

runtime::TDateTime TDFeSSL::CertDataVenc() {
  return sslCryptClass_->GetCertDataVenc();
}

std::string TDFeSSL::CertCNPJ() {
  return sslCryptClass_->GetCertCNPJ();
}

const certstore::Certificate *TDFeSSL::CertContextWinApi() {
  // Loading comes first so that the plug-in has a certificate whose context it can hand out.
  CarregarCertificadoSeNecessario();
  return sslCryptClass_->GetCertContextWinApi();
}
} // namespace vekt::fiscal::services
