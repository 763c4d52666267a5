#pragma once
// The HTTPS request/response transport: one whole exchange (session,
// connection, request, headers, client certificate, TLS version, time-outs,
// proxy, send, receive, redirects) as a fixed sequence of steps, over libcurl
// in place of the Windows HTTP stacks.

#include "base/http_header.h"
#include "net/ssl_type.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vekt::certstore {
class Certificate;
}

namespace vekt::fiscal::services {
struct CurlExchange;

/// The error of a failed step of the exchange.
class EVektWinReqResp : public runtime::Exception {
public:
  using runtime::Exception::Exception;
};

/// The Windows error numbers this transport reports as InternalErrorCode.
enum : int32_t {
  kErroTimeOut = 12002,
  kErroNomeNaoResolvido = 12007,
  kErroConexaoFalhou = 12029,
  kErroConexaoEncerrada = 12030,
  kErroConexaoRedefinida = 12031,
  kErroCertificadoRaiz = 12045,
  kErroCanalSeguro = 12157,
  kErroCertificadoServidor = 12175,
  kErroCabecalhoGrande = 12183,
  kErroRespostaGrande = 12184,
  kErroCertificadoSemChave = 12185,
  kErroChavePrivada = 12186,
};

/// The largest reply body the transport takes by default: the largest real
/// replies (distribution batches of 50 documents) are a few MB.
constexpr int64_t kMaxRespostaPadrao = 50 * 1024 * 1024;

/// One request/response exchange. The base runs the sequence and builds the
/// request headers; the two subclasses do the platform work of each step.
class TVektWinReqResp {
public:
  TVektWinReqResp();
  /// Aborts and releases the handles.
  virtual ~TVektWinReqResp();
  TVektWinReqResp(const TVektWinReqResp &) = delete;
  TVektWinReqResp &operator=(const TVektWinReqResp &) = delete;

  virtual int32_t GetHttpResultCode();
  virtual bool IsSessionOpen();
  virtual void Clear();
  virtual bool OpenSession();
  virtual bool OpenConnection();
  virtual bool OpenRequest();
  virtual bool SetHeaderReq();
  virtual bool SendData(const std::string &body);
  virtual bool ReceiveResponse();
  /// Up to \p size bytes of the body; 0 at its end, -1 on failure.
  virtual int ReadData(char *buffer, int size);
  virtual bool SetConnectionTimeOut();
  virtual bool SetConnectionSSL();
  virtual bool SetConnectionCertificate();
  virtual bool SetConnectionSecurityFlags();
  virtual bool SetProxyUser();
  virtual void CloseHandles();
  /// "Erro: <code> - <text>" for a failure code; empty for 0.
  virtual std::string GetErrorMessage(int32_t code);
  /// Runs the exchange, the body into \p response (its position back at 0).
  /// \throws EVektWinReqResp with the failing step's message.
  virtual void Execute(runtime::TStream &response);
  /// From any thread: the running step fails and the next raises
  /// "Conexão foi abortada".
  virtual void Abort();

  const certstore::Certificate *CertContext() const { return certContext_; }
  void SetCertContext(const certstore::Certificate *value) { certContext_ = value; }
  base::THttpHeader &HeaderReq() { return headerReq_; }
  base::THttpHeader &HeaderResp() { return headerResp_; }
  int32_t InternalErrorCode() const { return internalErrorCode_; }
  int32_t HttpResultCode() const { return httpResultCode_; }
  bool EncodeDataToUTF8() const { return encodeDataToUTF8_; }
  void SetEncodeDataToUTF8(bool value) { encodeDataToUTF8_ = value; }
  const std::string &LogFile() const { return logFile_; }
  void SetLogFile(std::string value) { logFile_ = std::move(value); }
  const std::string &Method() const { return method_; }
  /// Stored upper-cased.
  void SetMethod(const std::string &value);
  const std::string &SOAPAction() const { return soapAction_; }
  void SetSOAPAction(std::string value) { soapAction_ = std::move(value); }
  const std::string &MimeType() const { return mimeType_; }
  void SetMimeType(std::string value) { mimeType_ = std::move(value); }
  const std::string &Charset() const { return charset_; }
  void SetCharset(std::string value) { charset_ = std::move(value); }
  const std::string &Data() const { return data_; }
  void SetData(std::string value) { data_ = std::move(value); }
  const std::string &ProxyHost() const { return proxyHost_; }
  void SetProxyHost(std::string value) { proxyHost_ = std::move(value); }
  const std::string &ProxyPort() const { return proxyPort_; }
  void SetProxyPort(std::string value) { proxyPort_ = std::move(value); }
  const std::string &ProxyUser() const { return proxyUser_; }
  void SetProxyUser(std::string value) { proxyUser_ = std::move(value); }
  const std::string &ProxyPass() const { return proxyPass_; }
  void SetProxyPass(std::string value) { proxyPass_ = std::move(value); }
  net::TSSLType SSLType() const { return sslType_; }
  void SetSSLType(net::TSSLType value) { sslType_ = value; }
  /// Milliseconds: the limit of the connection, of each wait for the server
  /// and of the whole Execute, redirects included; 0 keeps the stack's own
  /// limits (a minute to connect, half a minute of silence, two minutes in
  /// all).
  int32_t TimeOut() const { return timeOut_; }
  void SetTimeOut(int32_t value) { timeOut_ = value; }
  const std::string &URL() const { return url_; }
  /// Splits the address into protocol, host, port and path with query.
  void SetURL(const std::string &value);
  const std::string &Protocol() const { return protocol_; }
  const std::string &Host() const { return host_; }
  const std::string &Port() const { return port_; }
  const std::string &PathWithQuery() const { return pathWithQuery_; }
  /// Whether the server's chain and host name are checked (the lenient
  /// choice accepts any server certificate).
  bool VerifyServer() const { return verifyServer_; }
  void SetVerifyServer(bool value) { verifyServer_ = value; }
  /// The largest reply body taken, in bytes; a larger one ends the exchange
  /// with kErroRespostaGrande before it is all read.
  int64_t MaxResponseSize() const { return maxResponseSize_; }
  void SetMaxResponseSize(int64_t value) { maxResponseSize_ = value; }
  /// A folder whose PEM certificates are trusted besides the system's.
  const std::string &TrustedFolder() const { return trustedFolder_; }
  void SetTrustedFolder(std::string value) { trustedFolder_ = std::move(value); }

  /// Every field back to its default, for the next exchange.
  void RestoreDefaults();

  /// The header text SetHeaderReq sends: Host first, the content type, the
  /// charset, the quoted SOAP action, then HeaderReq's own lines.
  std::string RequestHeaderText() const;
  /// The proxy as "host[:port]"; empty when none.
  std::string ProxyText() const;

protected:
  /// \throws EVektWinReqResp "Conexão foi abortada" once aborted.
  void CheckNotAborted();
  void Trace(const std::string &text);
  bool UseSSL() const;
  /// Keeps the step's failure code for InternalErrorCode.
  void SetLastError(int32_t code) { lastError_ = code; }
  int32_t LastError() const { return lastError_; }
  /// Runs the whole HTTP exchange with curl (step SendData) with the
  /// settings the steps before it made. Records where it failed.
  bool Perform(const std::string &body);

  // Settings of the session, taken by the steps before Perform.
  std::string userAgent_;
  bool bypassLocalProxy_ = false;
  long connectLimitMs_ = 0;
  long idleLimitMs_ = 0;
  long totalLimitMs_ = 0;
  /// The program clock's time when Execute began: the whole exchange's
  /// limit counts from it, whatever redirects follow.
  uint64_t executeStarted_ = 0;

  /// Drops the kept handle with its connections and TLS sessions: the next
  /// exchange connects afresh.
  void ForgetConnections();
  /// What the kept handle's connections were made with: the proxy, the
  /// time-out, the TLS choices and the client certificate.
  std::string ConnectionSettings() const;

  // Kept between exchanges, so that connections and TLS sessions are reused
  // and the system's certificates are read once: the CURL*, the CURLM* that
  // runs it and keeps its connections, and the settings they were made with.
  void *curl_ = nullptr;
  void *multi_ = nullptr;
  std::string curlSettings_;
  // The exchange: the handle while it runs, and what the last Perform got.
  void *session_ = nullptr; // CURL*
  bool connectionOpen_ = false;
  bool requestOpen_ = false;
  enum class FailedAt { None, Send, Receive, Read };
  FailedAt failedAt_ = FailedAt::None;
  std::string responseHeaders_;
  std::string responseBody_;
  std::size_t bodyRead_ = 0;

private:
  /// Perform's steps: the request's options (\p headerList a curl_slist*,
  /// \p detail curl's error buffer), then the run under the limits and
  /// Abort, answering curl's result code.
  void SetExchangeOptions(CurlExchange &exchange, void *headerList, char *detail);
  int RunTransfer(CurlExchange &exchange);
  void AdjustForRedirection();
  void Pass(runtime::TStream &response);
  void Step(bool ok, const char *message);

  const certstore::Certificate *certContext_ = nullptr;
  base::THttpHeader headerReq_, headerResp_;
  int32_t internalErrorCode_ = 0, httpResultCode_ = 0, lastError_ = 0;
  bool encodeDataToUTF8_ = false;
  std::string logFile_;
  std::string method_ = "GET";
  std::string soapAction_;
  std::string mimeType_ = "text/html";
  std::string charset_ = "utf-8";
  std::string data_;
  std::string proxyHost_, proxyPass_, proxyPort_, proxyUser_;
  net::TSSLType sslType_ = net::LT_all;
  int32_t timeOut_ = 10000;
  std::string url_, protocol_, host_, port_, pathWithQuery_;
  int redirects_ = 0;
  bool verifyServer_ = true;
  std::string trustedFolder_;
  int64_t maxResponseSize_ = kMaxRespostaPadrao;
  std::atomic<bool> aborted_{false};
  std::string headerText_;
  // The run under way, found by the handle's callbacks through this object;
  // null between runs.
  CurlExchange *exchange_ = nullptr;

  friend struct CurlExchange;
};

/// The WinHTTP-like transport: "WinHTTP Vekt/1.0", the TLS version of
/// SSLType pinned, a named proxy bypassing the local host.
class TVektWinHTTPReqResp : public TVektWinReqResp {
public:
  TVektWinHTTPReqResp();
  int32_t GetHttpResultCode() override;
  bool OpenSession() override;
  bool OpenConnection() override;
  bool OpenRequest() override;
  bool SetConnectionTimeOut() override;
  bool SetConnectionSSL() override;
  bool SetConnectionCertificate() override;
  bool SetConnectionSecurityFlags() override;
  bool SetProxyUser() override;
  bool SendData(const std::string &body) override;
  bool ReceiveResponse() override;
  int ReadData(char *buffer, int size) override;
  void CloseHandles() override;
};

/// The WinINet-like transport: "WinINet Vekt/1.0", no TLS version set.
class TVektWinINetReqResp : public TVektWinHTTPReqResp {
public:
  TVektWinINetReqResp();
  bool SetConnectionSSL() override;
};
} // namespace vekt::fiscal::services
