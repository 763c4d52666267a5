#pragma once

#include "base/files.h"
#include "fiscal/services/plugins.h"
#include "fiscal/services/ssl_types.h"
#include "net/ssl_type.h"
#include "platform/runtime/secret.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct _xmlDoc;

namespace vekt::fiscal::services {
/// Called before signing with a copy of the text to sign (which it may
/// change) and the names the signer was given: docElement, infElement,
/// SignatureNode, SelectionNamespaces, IdSignature.
using TDFeSSLAntesDeAssinar =
    std::function<void(std::string &ConteudoXML, const std::string &docElement,
                       const std::string &infElement, const std::string &SignatureNode,
                       const std::string &SelectionNamespaces, const std::string &IdSignature)>;

class TDFeSendGate;

/// The security facade: where the certificate comes from, the crypto plug-in
/// that loads it, the XML signer and the HTTP transport. Its plug-ins read
/// these settings directly. One lock serialises its sends.
class TDFeSSL {
public:
  /// Installs the base ("none") plug-ins.
  TDFeSSL();
  /// Waits for abandoned sends to stop reading it, and unloads the
  /// certificate before the plug-in goes.
  ~TDFeSSL();
  TDFeSSL(const TDFeSSL &) = delete;
  TDFeSSL &operator=(const TDFeSSL &) = delete;

  TSSLCryptLib SSLCryptLib() const { return sslCryptLib_; }
  /// cryWinCrypt installs TDFeWinCrypt, cryOpenSSL TDFeOpenSSL and cryNone
  /// the base plug-in; cryCapicom is refused with a "Suporte a ..." message,
  /// keeping the current plug-in. \throws EVektDFeException.
  void SetSSLCryptLib(TSSLCryptLib value);

  TSSLXmlSignLib SSLXmlSignLib() const { return sslXmlSignLib_; }
  /// xsLibXml2 installs TDFeSSLXmlSignLibXml2 and xsNone the base plug-in.
  /// xsXmlSec, xsMsXml and xsMsXmlCapicom are refused with their "Suporte a
  /// ..." messages after the current plug-in went: the facade then has none
  /// (signing and validating raise) and the selector keeps its value.
  /// \throws EVektDFeException.
  void SetSSLXmlSignLib(TSSLXmlSignLib value);

  TSSLDgst SSLDgst() const { return sslDgst_; }
  void SetSSLDgst(TSSLDgst value) { sslDgst_ = value; }
  TSSLStoreLocation StoreLocation() const { return storeLocation_; }
  void SetStoreLocation(TSSLStoreLocation value) { storeLocation_ = value; }
  const std::string &StoreName() const { return storeName_; }
  void SetStoreName(std::string value) { storeName_ = std::move(value); }
  bool UseCertificateHTTP() const { return useCertificateHTTP_; }
  void SetUseCertificateHTTP(bool value) { useCertificateHTTP_ = value; }

  // The certificate sources exclude one another, except that ArquivoPFX may
  // cache the download of URLPFX: setting one to a new non-empty value
  // clears the others and unloads a loaded certificate.
  const std::string &ArquivoPFX() const { return arquivoPFX_; }
  void SetArquivoPFX(const std::string &value);
  const std::string &DadosPFX() const { return dadosPFX_.Bytes(); }
  void SetDadosPFX(const std::string &value);
  const std::string &URLPFX() const { return urlPfx_; }
  void SetURLPFX(const std::string &value);
  const std::string &NumeroSerie() const { return numeroSerie_; }
  /// Stored without blanks, upper-cased.
  void SetNumeroSerie(const std::string &value);

  /// The PFX password or smart-card PIN; held scrambled, never in clear.
  std::string Senha() const;
  /// A new value unloads a loaded certificate.
  void SetSenha(const std::string &value);

  void CarregarCertificadoSeNecessario();
  void DescarregarCert();
  void LerCertificadosStore();
  /// Unloads, then loads the certificate without key from its base64 DER
  /// form; false for an empty text or an unreadable certificate.
  bool CarregarCertificadoPublico(const std::string &DERBase64);

  /// The digest of \p Stream from its start (with \p Assina, its RSA
  /// signature by the loaded certificate, loading it when needed) by the
  /// crypto plug-in: upper-case hexadecimal, base64 without line breaks, or
  /// the bytes. \throws EVektDFeException "Stream vazio" for an empty stream,
  /// or the plug-in's error.
  std::string CalcHashStream(runtime::TStream &Stream, TSSLDgst Digest, TDFeHashOutput Output,
                             bool Assina);
  /// CalcHashStream over the bytes of \p AText.
  std::string CalcHash(const std::string &AText, TSSLDgst Digest, TDFeHashOutput Output,
                       bool Assina);
  /// Whether \p Hash (bytes) is the digest, or with \p Assinado the
  /// signature, of \p Stream. \throws EVektDFeException "Stream vazio",
  /// "Hash vazio", or the plug-in's error.
  bool ValidarHashStream(runtime::TStream &Stream, TSSLDgst Digest, const std::string &Hash,
                         bool Assinado);
  /// ValidarHashStream over the bytes of \p AText.
  bool ValidarHash(const std::string &AText, TSSLDgst Digest, const std::string &Hash,
                   bool Assinado);

  /// Signs \p ConteudoXML through the XML-signature plug-in (see
  /// TDFeSSLXmlSignClass::Assinar). When AntesDeAssinar changes the text, the
  /// changed text is the result and nothing is signed. A text that declares
  /// UTF-8 comes back with its own declaration, as it was written.
  /// \throws EVektDFeException, also when no XML-signature plug-in is installed.
  std::string Assinar(const std::string &ConteudoXML, const std::string &docElement,
                      const std::string &infElement, const std::string &SignatureNode = "",
                      const std::string &SelectionNamespaces = "",
                      const std::string &IdSignature = "", const std::string &IdAttr = "",
                      const std::string &IdSignatureValue = "");
  /// Signs in place the document a writer of this process built, as Assinar
  /// signs \p declaracao (a UTF-8 one) followed by the document's text, and
  /// answers the text Assinar would (TDFeSSLXmlSignLibXml2::AssinarDocumento).
  /// Nothing, and the document unsigned, unless the libxml2 plug-in is
  /// installed and AntesDeAssinar (which edits texts) is not set, or when the
  /// plug-in cannot sign the tree as it would its text.
  /// \throws EVektDFeException as Assinar.
  std::optional<std::string> AssinarDocumento(_xmlDoc *documento, const std::string &declaracao,
                                              const std::string &docElement,
                                              const std::string &infElement);
  /// Validates against the XSD file \p ArqSchema through the plug-in.
  /// \throws EVektDFeException "Arquivo de Schema não especificado" or
  /// "Arquivo \r\n<file>\r\nNão encontrado".
  bool Validar(const std::string &ConteudoXML, const std::string &ArqSchema, std::string &MsgErro);
  /// Validar for the document a writer of this process built, as for its
  /// text; nothing unless the libxml2 plug-in is installed and the tree reads
  /// back from its text as it stands. \throws EVektDFeException as Validar.
  std::optional<bool> ValidarDocumento(_xmlDoc *documento, const std::string &ArqSchema,
                                       std::string &MsgErro);
  TDFeSSLAntesDeAssinar AntesDeAssinar;

  /// POSTs \p ConteudoXML to \p URL (GET when empty) through the HTTP
  /// plug-in, under the facade's lock, and answers the reply body. The
  /// certificate is loaded first when UseCertificateHTTP; an empty \p MimeType
  /// sends "application/soap+xml; charset=utf-8". With TimeOutPorThread the
  /// exchange runs on a TDFeSendThread, always with the status check and
  /// without \p AuthorizationHeader, and is abandoned after TimeOut
  /// milliseconds. \throws EVektDFeException: the plug-in's report, "Erro na
  /// thread de envio: " + the thread's error, or "Timeout - Não foi possível
  /// obter a resposta do servidor".
  std::string Enviar(const std::string &ConteudoXML, const std::string &URL,
                     const std::string &SoapAction, const std::string &MimeType = "",
                     const std::string &AuthorizationHeader = "", bool CheckResponseCode = true);
  /// The body of a GET of \p URL, whatever its status (see HTTPResultCode);
  /// not under the lock. \throws the transport's error.
  std::string HTTPGet(const std::string &URL);
  /// Nothing unless both the document's and the certificate's letters and
  /// digits (LimparCNPJCPF) are 14: an alphanumeric CNPJ is a CNPJ too.
  /// \throws EVektDFeException "Erro CNPJ Documento: " + the validator's
  /// message, or "O CNPJ do Documento é diferente do CNPJ do Certificado
  /// Digital" when the company roots (first 8 characters) differ.
  void ValidarCNPJCertificado(const std::string &CNPJDocumento);

  TSSLHttpLib SSLHttpLib() const { return sslHttpLib_; }
  /// httpWinINet and httpWinHttp install TDFeHttpWinHttp (with the request
  /// object of the value), httpOpenSSL TDFeHttpOpenSSL, httpIndy
  /// TDFeHttpIndy, httpNone the base plug-in.
  void SetSSLHttpLib(TSSLHttpLib value);
  TDFeSSLHttpClass &SSLHttpClass() { return *sslHttpClass_; }
  /// Makes HTTP plug-ins of the class SSLHttpLib installed.
  TDFeSSLHttpClassClass SSLHttpClassClass() const { return httpClassClass_; }
  /// Status and transport error number of the plug-in's last exchange.
  int32_t HTTPResultCode() const { return sslHttpClass_->HTTPResultCode(); }
  int32_t InternalErrorCode() const { return sslHttpClass_->InternalErrorCode(); }
  /// The lock and lifetime shared with the send threads.
  const std::shared_ptr<TDFeSendGate> &SendGate() const { return sendGate_; }

  // The transport's settings, read by the HTTP plug-in at each exchange.
  net::TSSLType SSLType() const { return sslType_; }
  void SetSSLType(net::TSSLType value) { sslType_ = value; }
  const std::string &ProxyHost() const { return proxyHost_; }
  void SetProxyHost(std::string value) { proxyHost_ = std::move(value); }
  const std::string &ProxyPort() const { return proxyPort_; }
  void SetProxyPort(std::string value) { proxyPort_ = std::move(value); }
  const std::string &ProxyUser() const { return proxyUser_; }
  void SetProxyUser(std::string value) { proxyUser_ = std::move(value); }
  const std::string &ProxyPass() const { return proxyPass_; }
  void SetProxyPass(std::string value) { proxyPass_ = std::move(value); }
  /// Milliseconds.
  int TimeOut() const { return timeOut_; }
  void SetTimeOut(int value) { timeOut_ = value; }
  bool TimeOutPorThread() const { return timeOutPorThread_; }
  void SetTimeOutPorThread(bool value) { timeOutPorThread_ = value; }
  /// Carried for the callers; this layer does not read it.
  const std::string &NameSpaceURI() const { return nameSpaceURI_; }
  void SetNameSpaceURI(std::string value) { nameSpaceURI_ = std::move(value); }
  /// Whether the server's certificate chain and host name are checked
  /// against the trusted certificates (the system's and those of
  /// PathCertificadosConfiaveis).
  bool VerificarCertificadoServidor() const { return verificarCertificadoServidor_; }
  void SetVerificarCertificadoServidor(bool value) { verificarCertificadoServidor_ = value; }
  /// The folder of the trusted CA certificates.
  const std::string &PathCertificadosConfiaveis() const { return pathCertificadosConfiaveis_; }
  void SetPathCertificadosConfiaveis(std::string value) {
    pathCertificadosConfiaveis_ = std::move(value);
  }

  bool CertificadoLido() const;
  /// These load the certificate first when its data has no serial number.
  runtime::TDateTime CertDataVenc();
  std::string CertCNPJ();
  const certstore::Certificate *CertContextWinApi();
  TDadosCertificado &DadosCertificado() { return sslCryptClass_->DadosCertificado(); }
  TListaCertificados &ListaCertificados() { return sslCryptClass_->ListaCertificados(); }
  TDFeSSLCryptClass &SSLCryptClass() { return *sslCryptClass_; }
  /// \throws EVektDFeException after a refused SSLXmlSignLib, when there is none.
  TDFeSSLXmlSignClass &SSLXmlSignClass();

private:
  void UnloadIfLoaded();
  void WaitForAbandonedSends();

  std::unique_ptr<TDFeSSLCryptClass> sslCryptClass_;
  TSSLCryptLib sslCryptLib_ = cryNone;
  std::unique_ptr<TDFeSSLXmlSignClass> sslXmlSignClass_;
  TSSLXmlSignLib sslXmlSignLib_ = xsNone;
  TSSLDgst sslDgst_ = dgstSHA1;
  TSSLStoreLocation storeLocation_ = slCurrentUser;
  std::string storeName_ = "My";
  bool useCertificateHTTP_ = true;
  std::string arquivoPFX_, urlPfx_, numeroSerie_;
  runtime::KeyBytes dadosPFX_;
  std::string senhaCifrada_, chaveSenha_;
  std::shared_ptr<TDFeSendGate> sendGate_;
  std::unique_ptr<TDFeSSLHttpClass> sslHttpClass_;
  TDFeSSLHttpClassClass httpClassClass_;
  TSSLHttpLib sslHttpLib_ = httpNone;
  net::TSSLType sslType_ = net::LT_TLSv1_2;
  std::string proxyHost_, proxyPort_, proxyUser_, proxyPass_;
  int timeOut_ = 5000;
  bool timeOutPorThread_ = false;
  std::string nameSpaceURI_;
  bool verificarCertificadoServidor_ = true;
  std::string pathCertificadosConfiaveis_ = base::PastaDoAplicativo() + "ICP-Brasil/";
};
} // namespace vekt::fiscal::services
