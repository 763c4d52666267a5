#pragma once

#include "base/http_header.h"
#include "fiscal/services/certificate_data.h"
#include "fiscal/services/ssl_types.h"
#include "platform/runtime/stream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vekt::certstore {
class Certificate;
}

namespace vekt::fiscal::services {
class TDFeSSL;

/// "\"Operation\" não suportado em: TClass": what a plug-in that cannot do
/// an operation raises (as EVektDFeException).
[[noreturn]] void RaiseNaoSuportado(const std::string &operacao, const std::string &classe);

/// The crypto plug-in base, and the "none" plug-in: it knows which
/// certificate source to load and reads PFX files; every operation that needs
/// a concrete library raises. It reads the certificate sources and the
/// password from its facade, which outlives it.
class TDFeSSLCryptClass {
public:
  explicit TDFeSSLCryptClass(TDFeSSL &dfeSSL);
  virtual ~TDFeSSLCryptClass() = default;
  TDFeSSLCryptClass(const TDFeSSLCryptClass &) = delete;
  TDFeSSLCryptClass &operator=(const TDFeSSLCryptClass &) = delete;

  /// The class name that messages carry.
  virtual std::string ClassName() const { return "TDFeSSLCryptClass"; }

  /// The loaded certificate as the TLS transport presents it; null here.
  virtual const certstore::Certificate *GetCertContextWinApi();
  /// The facade's DadosPFX.
  virtual std::string GetDadosPFX();
  /// Reads the facade's ArquivoPFX into its DadosPFX, then loads those.
  /// \throws EVektDFeException "Arquivo: <path> não encontrado".
  virtual void CarregarCertificadoDeArquivoPFX();
  /// Loads the facade's ArquivoPFX as the cache of URLPFX when its
  /// certificate expires in more than 15 days, or when it was written today;
  /// otherwise downloads URLPFX (without the client certificate), loads it
  /// and writes it to the cache file (mode 0600, folders created).
  /// \throws EVektDFeException "Http erro %d, baixando Certificado de %s",
  /// "Certificado obtido de %s é inválido", "CNPJ do Certificado obtido de
  /// %s é diferente do CNPJ atual" (a cached certificate of another CNPJ).
  virtual void CarregarCertificadoDeURLPFX();
  virtual void CarregarCertificadoDeDadosPFX();
  virtual void CarregarCertificadoDeNumeroSerie();
  virtual void LerInfoCertificadoCarregado() {}
  /// Empties the certificate data and the list.
  virtual void Clear();
  virtual std::string Versao() { return ""; }
  /// The digest of \p AStream (from its start), or with \p Assina its RSA
  /// signature made with the loaded certificate's key.
  virtual std::string CalcHash(runtime::TStream &AStream, TSSLDgst Digest, bool Assina);
  /// Whether \p Hash is the digest (or, with \p Assinado, the signature) of
  /// \p AStream.
  virtual bool ValidarHash(runtime::TStream &AStream, TSSLDgst Digest, const std::string &Hash,
                           bool Assinado);
  /// Clear, and not loaded.
  virtual void DescarregarCert();
  /// The serial number of a certificate the user picks; empty when none.
  virtual std::string SelecionarCertificado();
  /// Fills ListaCertificados from the configured store.
  virtual void LerCertificadosStore();
  /// Loads a certificate without key from its base64 DER form.
  virtual bool CarregarCertificadoPublico(const std::string &DERBase64);

  /// Unloads, loads from the first source set in the facade (URLPFX,
  /// DadosPFX, ArquivoPFX, NumeroSerie) and reads its data.
  /// \throws EVektDFeException when no source is set.
  void CarregarCertificado();
  void CarregarCertificadoSeNecessario();
  runtime::TDateTime GetCertDataVenc();
  std::string GetCertCNPJ();

  TDadosCertificado &DadosCertificado() { return dadosCertificado_; }
  TListaCertificados &ListaCertificados() { return listaCertificados_; }
  bool CertificadoLido() const { return certificadoLido_; }

protected:
  [[noreturn]] void RaiseNaoSuportado(const std::string &operacao) const;
  TDFeSSL &dfeSSL_;
  bool certificadoLido_ = false;

private:
  void BaixarCertificadoDeURLPFX();

  TDadosCertificado dadosCertificado_;
  TListaCertificados listaCertificados_;
};

/// The most of a reply body an error text quotes: an authority's fault whole,
/// never a whole document.
constexpr std::size_t kMaxRespostaEmMensagem = 4096;

/// The HTTP plug-in base: the POST/GET frame with its error report around
/// Executar, which a transport overrides to run the exchange.
class TDFeSSLHttpClass {
public:
  explicit TDFeSSLHttpClass(TDFeSSL &dfeSSL) : dfeSSL_(dfeSSL) {}
  virtual ~TDFeSSLHttpClass() = default;
  TDFeSSLHttpClass(const TDFeSSLHttpClass &) = delete;
  TDFeSSLHttpClass &operator=(const TDFeSSLHttpClass &) = delete;

  virtual std::string ClassName() const { return "TDFeSSLHttpClass"; }

  /// Empties the response and both codes; a transport adds its set-up.
  virtual void ConfigurarConexao();
  /// The transport's text for InternalErrorCode.
  virtual std::string GetDescricaoErro() { return ""; }
  /// Runs Method on URL with DataReq and HeaderReq, filling DataResp,
  /// HeaderResp and the codes.
  virtual void Executar() { ConfigurarConexao(); }
  virtual void Abortar() {}

  void Clear();
  void ExecutarMetodo(const std::string &Method, const std::string &URL);
  /// POSTs \p ConteudoXML (GET when empty) and answers the reply body. With
  /// \p CheckResponseCode a status outside 200..202 fails. Every failure is
  /// raised as one EVektDFeException with the codes, the address, the
  /// transport's description and the start of the body (kMaxRespostaEmMensagem).
  std::string Enviar(const std::string &ConteudoXML, const std::string &URL,
                     const std::string &SoapAction, const std::string &MimeType,
                     const std::string &AuthorizationHeader = "", bool CheckResponseCode = true);

  runtime::TMemoryStream &DataReq() { return dataReq_; }
  runtime::TMemoryStream &DataResp() { return dataResp_; }
  base::THttpHeader &HeaderReq() { return headerReq_; }
  base::THttpHeader &HeaderResp() { return headerResp_; }
  const std::string &URL() const { return url_; }
  const std::string &Method() const { return method_; }
  const std::string &MimeType() const { return mimeType_; }
  const std::string &SoapAction() const { return soapAction_; }
  int32_t HTTPResultCode() const { return httpResultCode_; }
  int32_t InternalErrorCode() const { return internalErrorCode_; }

protected:
  TDFeSSL &dfeSSL_;
  runtime::TMemoryStream dataReq_, dataResp_;
  base::THttpHeader headerReq_, headerResp_;
  std::string url_, method_, mimeType_, soapAction_;
  int32_t httpResultCode_ = 0;
  int32_t internalErrorCode_ = 0;
};

/// Makes an HTTP plug-in of one class for a facade: the class the facade's
/// SSLHttpLib installed, for the send threads that need one of their own.
using TDFeSSLHttpClassClass = std::unique_ptr<TDFeSSLHttpClass> (*)(TDFeSSL &dfeSSL);

/// The XML-signature plug-in base: every operation raises.
class TDFeSSLXmlSignClass {
public:
  explicit TDFeSSLXmlSignClass(TDFeSSL &dfeSSL) : dfeSSL_(dfeSSL) {}
  virtual ~TDFeSSLXmlSignClass() = default;
  TDFeSSLXmlSignClass(const TDFeSSLXmlSignClass &) = delete;
  TDFeSSLXmlSignClass &operator=(const TDFeSSLXmlSignClass &) = delete;

  virtual std::string ClassName() const { return "TDFeSSLXmlSignClass"; }

  virtual std::string Assinar(const std::string &ConteudoXML, const std::string &docElement,
                              const std::string &infElement, const std::string &SignatureNode,
                              const std::string &SelectionNamespaces,
                              const std::string &IdSignature, const std::string &IdAttr,
                              const std::string &IdSignatureValue);
  virtual bool Validar(const std::string &ConteudoXML, const std::string &ArqSchema,
                       std::string &MsgErro);
  virtual bool ValidarAssinatura(const std::string &ConteudoXML, std::string &MsgErro,
                                 const std::string &infElement, const std::string &SignatureNode,
                                 const std::string &SelectionNamespaces,
                                 const std::string &IdSignature, const std::string &IdAttr);

  /// The digest of the signature method of a signed XML (XML-DSig or the
  /// RFC 4051 identifiers). \throws EVektDFeException when absent or not
  /// RSA with SHA-1, SHA-256 or SHA-512.
  TSSLDgst LerDigestAlgorithm(const std::string &XML);

protected:
  TDFeSSL &dfeSSL_;
};
} // namespace vekt::fiscal::services
