#pragma once

// The library's HTTP component: one THTTPSend with URL building, redirects,
// decompression of the answer, client certificates, a password kept
// scrambled, a levelled log to a file or an event, and one exception for
// every answer outside 2xx.
#include "base/component.h"
#include "net/http_send.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/string_list.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace vekt::net {
/// An answer outside 200..299 (or no answer at all).
class EVektHTTPError : public runtime::Exception {
public:
  using runtime::Exception::Exception;
};

/// name=value lines rendered as a URL query.
class TVektHTTPQueryParams : public runtime::TStringList {
public:
  /// "name=value" pairs joined by "&", each part encoded as a URL element;
  /// lines without a name are skipped and a name gives its first value.
  std::string AsURL() const;
};

enum THttpContentEncodingCompress { ecGzip, ecCompress, ecDeflate };
using THttpContentsEncodingCompress = std::set<THttpContentEncodingCompress>;
/// "gzip", "compress" or "deflate".
std::string ContentEncodingName(THttpContentEncodingCompress value);

using TVektGravarLog = std::function<void(const std::string &ALogLine, bool &Tratado)>;
using TVektOnAntesAbrirHTTP = std::function<void(std::string &AURL)>;

class TVektHTTP : public base::TVektComponent {
public:
  explicit TVektHTTP(runtime::TComponent *owner = nullptr);
  ~TVektHTTP() override;

  // Straight through to the client.
  const std::string &ProxyHost() const { return http_->ProxyHost; }
  void SetProxyHost(const std::string &value) { http_->ProxyHost = value; }
  const std::string &ProxyPort() const { return http_->ProxyPort; }
  void SetProxyPort(const std::string &value) { http_->ProxyPort = value; }
  const std::string &ProxyUser() const { return http_->ProxyUser; }
  void SetProxyUser(const std::string &value) { http_->ProxyUser = value; }
  const std::string &ProxyPass() const { return http_->ProxyPass; }
  void SetProxyPass(const std::string &value) { http_->ProxyPass = value; }

  /// Milliseconds; applied to the client and its socket before every request
  /// when above 0.
  int TimeOut = 90000;
  THttpContentsEncodingCompress ContentsEncodingCompress;
  std::string ArqLOG;
  uint8_t NivelLog = 0;
  /// Receives every logged line first; setting Tratado keeps it out of ArqLOG.
  TVektGravarLog OnQuandoGravarLog;
  /// May rewrite the URL before each first request.
  TVektOnAntesAbrirHTTP OnAntesAbrirHTTP;

  // Certificate settings: a file and its content empty each other.
  const std::string &ArquivoCertificado() const { return arquivoCertificado_; }
  void SetArquivoCertificado(const std::string &value);
  const std::string &ArquivoChavePrivada() const { return arquivoChavePrivada_; }
  void SetArquivoChavePrivada(const std::string &value);
  const std::string &ArquivoPFX() const { return arquivoPFX_; }
  void SetArquivoPFX(const std::string &value);
  /// PEM text or DER bytes.
  const std::string &Certificado() const { return certificado_; }
  void SetCertificado(const std::string &value);
  const std::string &ChavePrivada() const { return chavePrivada_; }
  void SetChavePrivada(const std::string &value);
  /// PKCS#12 bytes.
  const std::string &PFX() const { return pfx_; }
  void SetPFX(const std::string &value);
  /// Kept scrambled with a key made from the time of day.
  std::string SenhaPFX() const;
  void SetSenhaPFX(const std::string &value);
  const std::string &SenhaPFXCifrada() const { return senhaCifrada_; }
  const std::string &SenhaPFXChave() const { return senhaChave_; }

  THTTPSend &HTTPSend() { return *http_; }
  runtime::TStringList &URLPathParams() { return pathParams_; }
  TVektHTTPQueryParams &URLQueryParams() { return queryParams_; }
  /// The URL of the request in progress or last made.
  const std::string &URL() const { return url_; }
  /// The answer's body, decompressed when it came compressed.
  const std::string &RespHTTP() const { return respHTTP_; }
  int HTTPResultCode() const { return httpResultCode_; }
  bool RespIsUTF8() { return GetRespIsUTF8(); }

  virtual bool PFXInformado();
  virtual bool CertificadoInformado();
  virtual bool ChavePrivadaInformada();
  virtual bool GetRespIsUTF8();
  virtual void RequestGet(const std::string &url);
  virtual void RequestPost(const std::string &url);
  virtual void RequestPostText(const std::string &url, const std::string &body);
  /// One logged exchange with redirects and decompression, all within one
  /// limit (TimeOut, else the client's): a redirect still to follow when it
  /// has run out is not sent (socket error 10060). \throws EVektHTTPError for a status outside
  /// 200..299, for an exchange that failed on the way (a body cut short, a
  /// time-out, a body above the client's MaxResponseSize: the socket's error
  /// is in the message) and for a compressed body that is corrupt or unpacks
  /// to more than MaxResponseSize.
  virtual void HTTPMethod(const std::string &method, const std::string &url);

  /// The rest of the first response header line that contains \p name
  /// (case-sensitive), after as many characters as \p name has, trimmed.
  std::string HeaderValue(const std::string &name);
  void RegistrarLog(const std::string &text, uint8_t level);
  /// Moves the certificate settings onto the socket's TLS plug-in; nothing
  /// there is cleared.
  void ConfigurarCertificado();

private:
  void LogTlsSettings();
  /// The request and the redirects it follows; whether the last exchange
  /// completed (ExecuteRequest).
  bool ExecuteFollowingRedirects(const std::string &method);
  std::string ErrorText(const std::string &url);

  runtime::TMemoryStream output_; // before the client, which writes into it until it goes
  std::unique_ptr<THTTPSend> http_;
  runtime::TStringList pathParams_;
  TVektHTTPQueryParams queryParams_;
  std::string url_, respHTTP_;
  int httpResultCode_ = 0;
  std::string arquivoCertificado_, arquivoChavePrivada_, arquivoPFX_;
  std::string certificado_, chavePrivada_, pfx_;
  std::string senhaCifrada_, senhaChave_;
};

bool IsAbsoluteURL(std::string_view text);
bool IsRootRelativeURL(std::string_view text);
/// Up to and with the last "/"; empty without one.
std::string URLDirectory(std::string_view url);
/// Scheme and host: up to the first "/" after "//", trailing "/" removed.
std::string URLOrigin(std::string_view url);
std::string URLWithTrailingSlash(std::string_view text);
std::string URLWithoutTrailingSlash(std::string_view text);
/// The rest of the first line of \p list that begins with \p name (any case)
/// and has a non-empty rest, trimmed.
std::string HeaderListValue(std::string_view name, const runtime::TStringList &list);
/// Whether Content-Encoding names gzip, compress or deflate.
bool ContentIsCompressed(const runtime::TStringList &headers);
/// The whole stream from position 0.
std::string StreamText(runtime::TStream &stream);
/// The stream decompressed when it starts as gzip or zlib data; otherwise as
/// it is. \throws base::EZDecompressionError for corrupt or cut data, data
/// that unpacks to more than \p limit bytes (0: no limit), and zip data,
/// which is not unpacked ("O seu compilador não tem suporte nativo a
/// ZipFile.").
std::string DecompressedStreamText(runtime::TStream &stream, int64_t limit = 0);
} // namespace vekt::net
