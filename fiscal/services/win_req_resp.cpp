#include "fiscal/services/win_req_resp.h"

#include "base/files.h"
#include "net/utilities.h"
#include "platform/certstore/certificate.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/files.h"
#include "platform/runtime/synchronize.h"
#include "platform/runtime/text.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace vekt::fiscal::services {
namespace {
using runtime::IntToStr;

// WinHTTP's limits when TimeOut is 0, and a cap on the whole exchange that
// leaves room for both: a server that keeps sending a byte now and then must
// not hold the caller for ever.
constexpr long kDefaultConnectMs = 60000;
constexpr long kDefaultSendReceiveMs = 30000;
constexpr long kDefaultTotalMs = 120000;
constexpr int kBlockSize = 32768;
constexpr int kMaxRedirects = 10;
// WinHTTP's limit on a reply's header block; real replies use well under a
// kilobyte. curl refuses a single line above 100 KB on its own.
constexpr std::size_t kMaxCabecalhoResposta = 64 * 1024;
// The longest wait between two looks at the limits and at Abort.
constexpr long kPollMs = 50;

CURL *Handle(void *session) { return static_cast<CURL *>(session); }
CURLM *Multi(void *multi) { return static_cast<CURLM *>(multi); }

/// curl's SSLVERSION value allowing \p lowest to \p highest.
long Versions(long lowest, long highest) { return lowest | highest; }

std::string BoolText(bool value) { return value ? "True" : "False"; }

/// The message of a failing step: its text with the error description in "%s".
std::string StepMessage(const char *message, const std::string &description) {
  std::string text = message;
  const auto at = text.find("%s");
  return at == std::string::npos ? text : text.replace(at, 2, description);
}

/// The program's own texts of the Windows error numbers it reports.
std::string OwnText(int32_t code) {
  switch (code) {
  case 12002: return "TimeOut de Requisição";
  case 12007: return "O nome do servidor não pode ser resolvido";
  case 12029: return "Conexão com o Servidor falhou";
  case 12030:
    return "A conexão com o servidor foi redefinida ou encerrada, ou um protocolo SSL "
           "incompatível foi encontrado";
  case 12031: return "A conexão com o servidor foi redefinida";
  case 12183: return "O cabeçalho da resposta do servidor é maior que o limite aceito";
  case 12184: return "A resposta do servidor é maior que o limite aceito";
  case 12045: return "Certificado raiz não é confiável pelo provedor de confiança";
  case 12057:
    return "Revogação do Certificado não pode ser verificada porque o servidor de revogação "
           "está offline";
  case 12157: return "Erro relacionado ao Canal Seguro";
  case 12175:
    return "Um ou mais erros foram encontrados no certificado Secure Sockets Layer (SSL) enviado "
           "pelo servidor";
  case 12185:
    return "O contexto para o certificado de cliente SSL não tem uma chave privada associada a "
           "ele. O certificado de cliente pode ter sido importado para o computador sem a chave "
           "privada";
  case 12186: return "Falha ao obter a Chave Privada do Certificado para comunicação segura";
  default: return "";
  }
}

/// Verification results that mean "issuer not trusted" rather than any other
/// fault of the server's certificate.
bool UnknownIssuer(long result) {
  return result == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
         result == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ||
         result == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
         result == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
         result == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE;
}

/// Hands \p take every certificate of the PEM file \p path (it owns each).
template <class Take> void ReadPemCertificates(const std::filesystem::path &path, Take take) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  const std::string text = bytes.str();
  BIO *bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  while (X509 *cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
    take(cert);
  BIO_free(bio);
  ERR_clear_error();
}

using OwnedCertificate = std::unique_ptr<X509, decltype(&X509_free)>;
using CertificateList = std::vector<OwnedCertificate>;

/// Every certificate of the PEM files of \p folder (text), parsed again only
/// when a file of it came, went or changed (size or time): parsing them was
/// most of what each new connection spent on its trusted folder. Shared by
/// the process's transports.
std::shared_ptr<const CertificateList> TrustedFolderCertificates(const std::string &folder) {
  std::error_code error;
  const std::string path = runtime::PathOfText(folder);
  if (folder.empty() || !std::filesystem::is_directory(path, error))
    return nullptr;
  std::string state; // name, size and time of each file
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::directory_iterator(path, error)) {
    if (!entry.is_regular_file(error))
      continue;
    const auto size = entry.file_size(error);
    const auto time = entry.last_write_time(error).time_since_epoch().count();
    state += entry.path().string() + '\n' + std::to_string(size) + '\n' + std::to_string(time) + '\n';
    files.push_back(entry.path());
  }
  struct Cached {
    std::string state;
    std::shared_ptr<const CertificateList> certificates;
  };
  static std::mutex lock;
  static std::map<std::string, Cached> cache;
  std::lock_guard guard(lock);
  Cached &cached = cache[path];
  if (!cached.certificates || cached.state != state) {
    auto certificates = std::make_shared<CertificateList>();
    for (const auto &file : files)
      ReadPemCertificates(file, [&](X509 *cert) { certificates->emplace_back(cert, X509_free); });
    cached = {state, std::move(certificates)};
  }
  return cached.certificates;
}

/// Adds \p certificates to \p store (which takes its own references).
void AddCertificates(X509_STORE *store, const CertificateList &certificates) {
  for (const OwnedCertificate &cert : certificates)
    X509_STORE_add_cert(store, cert.get()); // a duplicate is refused harmlessly
  ERR_clear_error();
}

/// The system's trusted certificates, as curl names them. Its hashed folder
/// when it has one: OpenSSL then reads, at each verification, only the
/// certificates the server's chain asks for, where parsing the whole bundle
/// was most of a first connection's cost. Else the bundle, read once for the
/// whole process and added to each connection's store. Neither when curl
/// names none (then curl reads its own).
struct SystemTrust {
  std::string folder;
  CertificateList bundle;
};
const SystemTrust &SystemCertificates() {
  static const SystemTrust trust = [] {
    SystemTrust found;
    CURL *curl = curl_easy_init();
    char *folder = nullptr, *bundle = nullptr;
    std::error_code error;
    if (curl && curl_easy_getinfo(curl, CURLINFO_CAPATH, &folder) == CURLE_OK && folder &&
        std::filesystem::is_directory(folder, error))
      found.folder = folder;
    else if (curl && curl_easy_getinfo(curl, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle)
      ReadPemCertificates(bundle, [&found](X509 *cert) { found.bundle.emplace_back(cert, X509_free); });
    curl_easy_cleanup(curl);
    return found;
  }();
  return trust;
}
} // namespace

/// What one curl run shares with its callbacks. Its limits count on the
/// program's clock. The handle's callbacks are given the transport, which
/// outlives the handle, and find the running exchange through it: once the
/// run ends the kept handle points at nothing that has gone, and a callback
/// called without a run refuses.
struct CurlExchange {
  CurlExchange(TVektWinReqResp &owner, const std::string &body)
      : owner(owner), body(body), started(runtime::CurrentClock().MonotonicMs()),
        lastActivity(started) {}

  TVektWinReqResp &owner;
  const std::string &body;
  std::size_t sent = 0;
  bool headersDone = false;
  std::size_t headerBytes = 0; // of the response being read (a 1xx starts again)
  const uint64_t started;
  uint64_t lastActivity;
  bool connected = false;
  bool tooLarge = false;
  bool headersTooLarge = false;
  int32_t certError = 0;

  /// The run \p self (the transport) is in; null between runs.
  static CurlExchange *Running(void *self) {
    return static_cast<TVektWinReqResp *>(self)->exchange_;
  }

  /// Bytes moved: the idle limit starts again.
  void Touch() { lastActivity = runtime::CurrentClock().MonotonicMs(); }

  /// Stops the transfer (curl's write error) at the first byte past the
  /// limit, so memory stays bounded whatever the server sends.
  static size_t Write(char *data, size_t size, size_t count, void *self) {
    CurlExchange *exchange = Running(self);
    if (!exchange)
      return 0;
    exchange->Touch();
    std::string &body = exchange->owner.responseBody_;
    if (static_cast<int64_t>(body.size() + size * count) > exchange->owner.maxResponseSize_) {
      exchange->tooLarge = true;
      return 0;
    }
    body.append(data, size * count);
    return size * count;
  }

  /// Stops the transfer when the header block passes WinHTTP's limit: a
  /// server sending headers without end holds no more memory than that.
  static size_t Header(char *data, size_t size, size_t count, void *self) {
    CurlExchange *exchange = Running(self);
    if (!exchange)
      return 0;
    exchange->Touch();
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) { // a new response (after a 1xx)
      exchange->owner.responseHeaders_.clear();
      exchange->headersDone = false;
      exchange->headerBytes = 0;
    }
    exchange->headerBytes += line.size();
    if (exchange->headerBytes > kMaxCabecalhoResposta) {
      exchange->headersTooLarge = true;
      return 0;
    }
    if (line == "\r\n" || line == "\n")
      exchange->headersDone = true;
    else
      exchange->owner.responseHeaders_ += line;
    return size * count;
  }

  static size_t Read(char *buffer, size_t size, size_t count, void *self) {
    CurlExchange *exchange = Running(self);
    if (!exchange)
      return CURL_READFUNC_ABORT;
    exchange->Touch();
    const std::size_t n = std::min(size * count, exchange->body.size() - exchange->sent);
    exchange->body.copy(buffer, n, exchange->sent);
    exchange->sent += n;
    return n;
  }

  /// Whether a limit ran out at \p now: the connection's (TCP and TLS)
  /// until it stands, then the silence's, restarted by every byte; and the
  /// whole Execute's, redirects included, which neither a server sending a
  /// byte now and then nor one sending the caller from address to address
  /// can restart.
  bool Expired(uint64_t now) {
    TVektWinReqResp &o = owner;
    if (!connected) {
      curl_off_t pretransfer = 0;
      curl_easy_getinfo(Handle(o.session_), CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      connected = pretransfer > 0;
      if (connected)
        lastActivity = now;
      else if (now - started > static_cast<uint64_t>(o.connectLimitMs_))
        return true;
    }
    if (connected && now - lastActivity > static_cast<uint64_t>(o.idleLimitMs_))
      return true;
    return OutOfTime(now);
  }

  /// Whether the whole Execute's limit ran out at \p now.
  bool OutOfTime(uint64_t now) const {
    return now - owner.executeStarted_ > static_cast<uint64_t>(owner.totalLimitMs_);
  }

  /// Installs the client certificate, its key and chain, and the trusted
  /// folder, in the TLS context curl is about to use. No key touches the disk.
  static CURLcode SslContext(CURL *, void *context, void *self) {
    CurlExchange *running = Running(self);
    if (!running)
      return CURLE_ABORTED_BY_CALLBACK;
    CurlExchange &exchange = *running;
    auto *ssl = static_cast<SSL_CTX *>(context);
    X509_STORE *store = SSL_CTX_get_cert_store(ssl);
    AddCertificates(store, SystemCertificates().bundle);
    if (const auto trusted = TrustedFolderCertificates(exchange.owner.TrustedFolder()))
      AddCertificates(store, *trusted);
    const certstore::Certificate *cert = exchange.owner.CertContext();
    if (!cert)
      return CURLE_OK;
    if (!cert->NativeKey()) {
      exchange.certError = kErroCertificadoSemChave;
      return CURLE_SSL_CERTPROBLEM;
    }
    if (SSL_CTX_use_certificate(ssl, cert->NativeCertificate()) != 1 ||
        SSL_CTX_use_PrivateKey(ssl, cert->NativeKey()) != 1 ||
        SSL_CTX_check_private_key(ssl) != 1) {
      ERR_clear_error();
      exchange.certError = kErroChavePrivada;
      return CURLE_SSL_CERTPROBLEM;
    }
    if (STACK_OF(X509) *chain = cert->NativeChain())
      for (int i = 0; i < sk_X509_num(chain); ++i)
        SSL_CTX_add1_chain_cert(ssl, sk_X509_value(chain, i));
    return CURLE_OK;
  }
};

TVektWinReqResp::TVektWinReqResp() { curl_global_init(CURL_GLOBAL_DEFAULT); }

TVektWinReqResp::~TVektWinReqResp() {
  Abort();
  CloseHandles();
  ForgetConnections();
}

void TVektWinReqResp::ForgetConnections() {
  if (curl_)
    curl_easy_cleanup(Handle(curl_));
  if (multi_)
    curl_multi_cleanup(Multi(multi_)); // closes the kept connections
  curl_ = multi_ = nullptr;
  curlSettings_.clear();
}

std::string TVektWinReqResp::ConnectionSettings() const {
  return userAgent_ + "\n" + ProxyText() + "\n" + proxyUser_ + "\n" + proxyPass_ + "\n" +
         IntToStr(timeOut_) + "\n" + IntToStr(static_cast<int>(sslType_)) + "\n" + BoolText(verifyServer_) + "\n" +
         trustedFolder_ + "\n" + (certContext_ ? certContext_->Thumbprint() : std::string());
}

void TVektWinReqResp::RestoreDefaults() {
  certContext_ = nullptr;
  headerReq_.Clear();
  headerResp_.Clear();
  internalErrorCode_ = httpResultCode_ = lastError_ = 0;
  encodeDataToUTF8_ = false;
  logFile_.clear();
  method_ = "GET";
  soapAction_.clear();
  mimeType_ = "text/html";
  charset_ = "utf-8";
  data_.clear();
  proxyHost_.clear();
  proxyPass_.clear();
  proxyPort_.clear();
  proxyUser_.clear();
  sslType_ = net::LT_all;
  timeOut_ = 10000;
  SetURL("");
  redirects_ = 0;
  verifyServer_ = true;
  trustedFolder_.clear();
  maxResponseSize_ = kMaxRespostaPadrao;
}

void TVektWinReqResp::SetMethod(const std::string &value) { method_ = runtime::UpperCase(value); }

void TVektWinReqResp::SetURL(const std::string &value) {
  url_ = value;
  const auto parts = net::SplitUrl(value);
  protocol_ = parts.Protocol;
  host_ = parts.Host;
  port_ = parts.Port;
  pathWithQuery_ = parts.PathWithQuery;
}

bool TVektWinReqResp::UseSSL() const { return runtime::UpperCase(protocol_) == "HTTPS"; }

void TVektWinReqResp::CheckNotAborted() {
  if (!IsSessionOpen())
    throw EVektWinReqResp("Conexão foi abortada");
}

void TVektWinReqResp::Trace(const std::string &text) {
  if (logFile_.empty())
    return;
  base::GravarLinhaDeLog(logFile_,
                         runtime::FormatDateTime("hh:nn:ss:zzz", runtime::Now()) + " - " + text);
}

int32_t TVektWinReqResp::GetHttpResultCode() { return 0; }

bool TVektWinReqResp::IsSessionOpen() { return session_ != nullptr && !aborted_; }

void TVektWinReqResp::Clear() {
  CloseHandles();
  headerResp_.Clear();
  redirects_ = 0;
}

bool TVektWinReqResp::OpenSession() { return true; }

bool TVektWinReqResp::OpenConnection() {
  CheckNotAborted();
  return true;
}

bool TVektWinReqResp::OpenRequest() {
  CheckNotAborted();
  return true;
}

std::string TVektWinReqResp::RequestHeaderText() const {
  base::THttpHeader header;
  header.AddStrings(headerReq_);
  const bool defaultPort = (UseSSL() && port_ == "443") || (!UseSSL() && port_ == "80");
  header.Insert(0, "Host: " + host_ + (defaultPort ? "" : ":" + port_));
  if (!mimeType_.empty())
    header.PutField("Content-Type",
                    mimeType_ + (charset_.empty() ? std::string() : "; charset=" + charset_));
  if (!charset_.empty())
    header.PutField("Accept-Charset", charset_);
  if (!soapAction_.empty()) {
    std::string quoted;
    for (char c : soapAction_)
      quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    header.PutField("SOAPAction", "\"" + quoted + "\"");
  }
  std::string text;
  for (int i = 0; i < header.Count(); ++i)
    text += (i ? "\r\n" : "") + header[i];
  return text;
}

bool TVektWinReqResp::SetHeaderReq() {
  headerText_ = RequestHeaderText();
  Trace("  SetHeaderReq:\r\n" + headerText_);
  CheckNotAborted();
  return requestOpen_;
}

bool TVektWinReqResp::SendData(const std::string &body) {
  Trace("  SendData: " + IntToStr(static_cast<int64_t>(body.size())) + " bytes\r\n" + body);
  CheckNotAborted();
  return requestOpen_;
}

bool TVektWinReqResp::ReceiveResponse() {
  Trace("  ReceiveResponse");
  CheckNotAborted();
  return requestOpen_;
}

int TVektWinReqResp::ReadData(char *, int size) {
  Trace("  ReadData, BufferSize: " + IntToStr(size));
  CheckNotAborted();
  return requestOpen_ ? 0 : -1;
}

bool TVektWinReqResp::SetConnectionTimeOut() {
  Trace("  SetConnectionTimeOut " + IntToStr(timeOut_));
  CheckNotAborted();
  return session_ != nullptr;
}

bool TVektWinReqResp::SetConnectionSSL() {
  Trace("  SetConnectionSSL, UseSSL: " + BoolText(UseSSL()));
  return session_ != nullptr;
}

bool TVektWinReqResp::SetConnectionCertificate() {
  Trace("  SetConnectionCertificate, UseSSL: " + BoolText(UseSSL()));
  return requestOpen_;
}

bool TVektWinReqResp::SetConnectionSecurityFlags() {
  Trace("  SetConnectionSecurityFlags, UseSSL: " + BoolText(UseSSL()));
  return requestOpen_;
}

bool TVektWinReqResp::SetProxyUser() {
  Trace("  SetProxyUser, User: " + proxyUser_);
  return requestOpen_;
}

void TVektWinReqResp::CloseHandles() {}

std::string TVektWinReqResp::GetErrorMessage(int32_t code) {
  std::string text = OwnText(code);
  // A curl failure without a Windows number is reported with curl's text.
  if (text.empty() && code > 0 && code < CURL_LAST)
    text = curl_easy_strerror(static_cast<CURLcode>(code));
  if (code != 0)
    text = IntToStr(code) + " - " + text;
  return text.empty() ? text : "Erro: " + text;
}

void TVektWinReqResp::Abort() {
  // Only the flag: the exchange's own thread closes the handles when the
  // running step returns.
  aborted_ = true;
}

std::string TVektWinReqResp::ProxyText() const {
  const int port = std::atoi(proxyPort_.c_str());
  return proxyHost_ + (port != 0 ? ":" + proxyPort_ : std::string());
}

void TVektWinReqResp::Step(bool ok, const char *message) {
  if (ok)
    return;
  internalErrorCode_ = lastError_;
  httpResultCode_ = GetHttpResultCode();
  throw EVektWinReqResp(StepMessage(message, GetErrorMessage(internalErrorCode_)));
}

void TVektWinReqResp::Execute(runtime::TStream &response) {
  Clear();
  aborted_ = false;
  lastError_ = 0;
  executeStarted_ = runtime::CurrentClock().MonotonicMs();
  try {
    Trace("OpenSession, URL: " + url_ + ", Proxy: " + ProxyText());
    if (proxyHost_.empty()) {
      // The browser's proxy of this platform: the environment.
      std::string text;
      for (const char *name : {"https_proxy", "HTTPS_PROXY", "http_proxy"})
        if (text.empty())
          text = runtime::EnvironmentText(name);
      if (!text.empty()) {
        if (const auto scheme = text.find("://"); scheme != std::string::npos)
          text.erase(0, scheme + 3);
        if (const auto at = text.rfind('@'); at != std::string::npos)
          text.erase(0, at + 1);
        if (const auto slash = text.find('/'); slash != std::string::npos)
          text.erase(slash);
        Trace("  FindIEProxy: " + text);
        const auto colon = text.find(':');
        proxyHost_ = text.substr(0, colon);
        if (colon != std::string::npos)
          proxyPort_ = text.substr(colon + 1);
      }
    }
    Trace("  CheckProxyParams: " + ProxyText());
    Step(OpenSession(), "Falha abrindo Sessão HTTP. %s");
    Step(SetConnectionTimeOut(), "Falha ajustando Timeout da Conexão. %s");
    Step(SetConnectionSSL(), "Falha ajustando SSL. %s");
    for (;;) {
      Trace("OpenConnection, Port: " + port_ + ", Host: " + host_);
      Step(OpenConnection(), "Falha abrindo Conexão HTTP. %s");
      Trace("OpenRequest, Method: " + method_ + ", URI: " + pathWithQuery_ +
            ", UseSSL: " + BoolText(UseSSL()));
      Step(OpenRequest(), "Falha abrindo Requisição HTTP. %s");
      Step(SetConnectionCertificate(), "Falha ajustando certificado na Conexão. %s");
      Step(SetConnectionSecurityFlags(),
           "Falha ajustando parâmetros de segurança na Conexão. %s");
      Step(SetProxyUser(), "Falha ajustando Usuário no Proxy. %s");
      Pass(response);
      const int32_t status = httpResultCode_;
      if ((status != 301 && status != 302 && status != 303 && status != 307) ||
          redirects_ >= kMaxRedirects)
        break;
      AdjustForRedirection();
      requestOpen_ = false;
      connectionOpen_ = false;
    }
  } catch (...) {
    // Nothing of a failed exchange is reused: the next one connects afresh.
    CloseHandles();
    ForgetConnections();
    throw;
  }
  CloseHandles();
}

void TVektWinReqResp::Pass(runtime::TStream &response) {
  Trace("Send");
  Step(SetHeaderReq(), "Falha ajustando o Cabeçalho da Requisição. %s");
  const std::string body = encodeDataToUTF8_ ? runtime::Cp1252ToUtf8(data_) : data_;
  Step(SendData(body), "Falha Enviando a Requisição. %s");
  headerReq_.Clear();
  Trace("Receive");
  Step(ReceiveResponse(), "Falha ao Receber Resposta. %s");
  const std::string headers = headerResp_.Text();
  Trace("  Response Header: " + IntToStr(static_cast<int64_t>(headers.size())) + " bytes\r\n" +
        headers);
  response.SetSize(0); // the body of this pass only
  response.SetPosition(0);
  std::string block(kBlockSize, '\0');
  for (;;) {
    const int count = ReadData(block.data(), kBlockSize);
    if (count < 0) {
      response.SetPosition(0);
      Step(false, "Falha ao Ler Dados da Resposta. %s");
    }
    if (count == 0)
      break;
    response.WriteBuffer(block.data(), count);
    Trace("  BytesRead: " + IntToStr(count));
  }
  response.SetPosition(0);
  const int64_t size = response.Size();
  if (size > 0 && !logFile_.empty()) {
    Trace("  Response Data: " + IntToStr(size) + " bytes\r\n" + net::StreamReadString(response, size));
    response.SetPosition(0);
  }
  internalErrorCode_ = lastError_;
  httpResultCode_ = GetHttpResultCode();
}

void TVektWinReqResp::AdjustForRedirection() {
  ++redirects_;
  Trace("AdjustForRedirection - " + IntToStr(redirects_));
  std::string location = headerResp_.FieldValue("Location");
  location = runtime::Trim(location.substr(0, location.find(';')));
  Trace("  Location: " + location);
  const bool absolute = location.rfind("//", 0) == 0 || location.rfind("www.", 0) == 0 ||
                        location.find("://") != std::string::npos;
  if (location.rfind("//", 0) == 0)
    SetURL(protocol_ + ":" + location);
  else if (absolute)
    SetURL(location);
  else
    SetURL(url_.substr(0, url_.rfind('/') + 1) + location);
  const int32_t status = httpResultCode_;
  // A 307 repeats the same request: its body and type stay.
  if (status != 307) {
    data_.clear();
    mimeType_ = "text/html";
  }
  headerReq_.Clear();
  headerResp_.Clear();
  if (method_ != "GET" && (status == 303 || (method_ == "POST" && (status == 301 || status == 302))))
    method_ = "GET";
}

namespace {
/// The request's header lines for curl, without curl's own Expect and
/// Accept: the header text is the request's.
curl_slist *HeaderList(const std::string &text) {
  curl_slist *headers = nullptr;
  for (std::size_t start = 0; start <= text.size();) {
    const auto end = std::min(text.find("\r\n", start), text.size());
    if (end > start)
      headers = curl_slist_append(headers, text.substr(start, end - start).c_str());
    start = end + 2;
  }
  headers = curl_slist_append(headers, "Expect:");
  return curl_slist_append(headers, "Accept:");
}

/// The Windows number of a failed curl run.
int32_t FailureCode(CURLcode result, const CurlExchange &exchange, long verify,
                    const std::string &reason) {
  switch (result) {
  case CURLE_OPERATION_TIMEDOUT: return kErroTimeOut;
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_RESOLVE_PROXY: return kErroNomeNaoResolvido;
  case CURLE_COULDNT_CONNECT: return kErroConexaoFalhou;
  case CURLE_WRITE_ERROR:
    if (exchange.headersTooLarge)
      return kErroCabecalhoGrande;
    return exchange.tooLarge ? kErroRespostaGrande : static_cast<int32_t>(result);
  case CURLE_OUT_OF_MEMORY:
    // What curl answers for a header line above its own limit.
    return exchange.headersDone ? static_cast<int32_t>(result) : kErroCabecalhoGrande;
  case CURLE_GOT_NOTHING:
  case CURLE_SEND_FAIL_REWIND: return kErroConexaoEncerrada;
  case CURLE_SSL_CONNECT_ERROR: return kErroCanalSeguro;
  case CURLE_PEER_FAILED_VERIFICATION:
    return UnknownIssuer(verify) ? kErroCertificadoRaiz : kErroCertificadoServidor;
  case CURLE_SSL_CERTPROBLEM:
    return exchange.certError ? exchange.certError : kErroCertificadoSemChave;
  case CURLE_SEND_ERROR:
  case CURLE_RECV_ERROR:
    // A TLS alert (TLS 1.3 refuses a missing client certificate after the
    // handshake) is a secure-channel failure; anything else a reset.
    return reason.find("alert") != std::string::npos ? kErroCanalSeguro : kErroConexaoRedefinida;
  default: return result;
  }
}
} // namespace

void TVektWinReqResp::SetExchangeOptions(CurlExchange &exchange, void *headerList, char *detail) {
  CURL *curl = Handle(session_);
  const std::string &body = exchange.body;
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist *>(headerList));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlExchange::Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CurlExchange::Header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
  // The system's certificates: its hashed folder, or the process's copy of
  // the bundle (added in SslContext).
  const SystemTrust &system = SystemCertificates();
  if (!system.folder.empty() || !system.bundle.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, system.folder.empty() ? nullptr : system.folder.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &CurlExchange::SslContext);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, this);
  if (method_ == "GET" && body.empty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
  } else {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // No seek function: curl cannot send the body a second time on its own
    // (a kept connection found dead after the request left); that exchange
    // fails instead, since the authority may have received it.
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &CurlExchange::Read);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_ == "POST" ? nullptr : method_.c_str());
  }
}

int TVektWinReqResp::RunTransfer(CurlExchange &exchange) {
  CURL *curl = Handle(session_);
  CURLM *multi = Multi(multi_);
  if (curl_multi_add_handle(multi, curl) != CURLM_OK)
    return CURLE_FAILED_INIT;
  runtime::Clock &clock = runtime::CurrentClock();
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      const CURLMsg *message = curl_multi_info_read(multi, &left);
      result = message && message->msg == CURLMSG_DONE ? message->data.result : CURLE_FAILED_INIT;
      break;
    }
    if (aborted_) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (exchange.Expired(clock.MonotonicMs())) {
      result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    // On the main thread its window keeps drawing and answering its desktop.
    runtime::WhileWaiting();
    curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
  }
  // The connection goes back to the multi handle's cache (or is closed when
  // the run ended half-way).
  curl_multi_remove_handle(multi, curl);
  return result;
}

bool TVektWinReqResp::Perform(const std::string &body) {
  CURL *curl = Handle(session_);
  responseHeaders_.clear();
  responseBody_.clear();
  bodyRead_ = 0;
  failedAt_ = FailedAt::None;
  lastError_ = 0;
  CurlExchange exchange{*this, body};
  // A redirect that comes when the whole exchange's time has run out is
  // not sent.
  if (exchange.OutOfTime(runtime::CurrentClock().MonotonicMs())) {
    lastError_ = kErroTimeOut;
    failedAt_ = FailedAt::Send;
    return false;
  }
  char detail[CURL_ERROR_SIZE] = {};
  curl_slist *headers = HeaderList(headerText_);
  SetExchangeOptions(exchange, headers, detail);
  exchange_ = &exchange;
  const auto result = static_cast<CURLcode>(RunTransfer(exchange));
  exchange_ = nullptr;
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);
  if (result == CURLE_OK && exchange.headersDone)
    return true;
  // curl takes a connection closed inside the headers for a reply with no
  // body: it is a reply cut short, as WinHTTP reports it.
  if (result == CURLE_OK) {
    lastError_ = kErroConexaoEncerrada;
    failedAt_ = FailedAt::Receive;
    return false;
  }

  long verify = 0;
  curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify);
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  const int32_t code = FailureCode(result, exchange, verify, detail);
  lastError_ = code;
  const bool requestSent = pretransfer > 0 && exchange.sent == body.size();
  if (code == kErroCabecalhoGrande)
    failedAt_ = FailedAt::Receive;
  else if (exchange.headersDone)
    failedAt_ = FailedAt::Read;
  else if (requestSent && !responseHeaders_.empty())
    failedAt_ = FailedAt::Read;
  else if (requestSent && (code == kErroTimeOut || code == kErroConexaoEncerrada ||
                           code == kErroConexaoRedefinida))
    failedAt_ = FailedAt::Receive;
  else
    failedAt_ = FailedAt::Send;
  return false;
}

TVektWinHTTPReqResp::TVektWinHTTPReqResp() {
  userAgent_ = "WinHTTP Vekt/1.0";
  bypassLocalProxy_ = true;
}

int32_t TVektWinHTTPReqResp::GetHttpResultCode() {
  if (!session_ || !requestOpen_)
    return 0;
  long code = 0;
  curl_easy_getinfo(Handle(session_), CURLINFO_RESPONSE_CODE, &code);
  return static_cast<int32_t>(code);
}

bool TVektWinHTTPReqResp::OpenSession() {
  if (!TVektWinReqResp::OpenSession())
    return false;
  // A kept connection serves only the settings it was made with: another
  // certificate, proxy, time-out or TLS choice connects afresh.
  const std::string settings = ConnectionSettings();
  if (curl_ && settings != curlSettings_)
    ForgetConnections();
  if (!curl_) {
    curl_ = curl_easy_init();
    multi_ = curl_multi_init();
    curlSettings_ = settings;
  }
  if (!curl_ || !multi_)
    return false;
  session_ = curl_;
  CURL *curl = Handle(session_);
  curl_easy_reset(curl); // options only: connections, TLS sessions and CA cache stay
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent_.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L); // redirects are followed by Execute
  // The proxy is ours to choose: curl reads no environment of its own.
  const std::string proxy = ProxyText();
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  if (!proxy.empty() && bypassLocalProxy_)
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  return true;
}

bool TVektWinHTTPReqResp::OpenConnection() {
  if (!TVektWinReqResp::OpenConnection())
    return false;
  connectionOpen_ = true;
  return true;
}

bool TVektWinHTTPReqResp::OpenRequest() {
  if (!TVektWinReqResp::OpenRequest() || !connectionOpen_)
    return false;
  const int port = std::atoi(Port().c_str());
  const std::string scheme = UseSSL() ? "https" : "http";
  const std::string portText =
      port > 0 ? std::to_string(port) : std::string(UseSSL() ? "443" : "80");
  const std::string host = Host().find(':') != std::string::npos ? "[" + Host() + "]" : Host();
  const std::string address = scheme + "://" + host + ":" + portText + PathWithQuery();
  curl_easy_setopt(Handle(session_), CURLOPT_URL, address.c_str());
  requestOpen_ = true;
  return true;
}

bool TVektWinHTTPReqResp::SetConnectionTimeOut() {
  if (!TVektWinReqResp::SetConnectionTimeOut())
    return false;
  connectLimitMs_ = TimeOut() > 0 ? TimeOut() : kDefaultConnectMs;
  idleLimitMs_ = TimeOut() > 0 ? TimeOut() : kDefaultSendReceiveMs;
  totalLimitMs_ = TimeOut() > 0 ? TimeOut() : kDefaultTotalMs;
  return true;
}

bool TVektWinHTTPReqResp::SetConnectionSSL() {
  if (!TVektWinReqResp::SetConnectionSSL())
    return false;
  if (!UseSSL())
    return true;
  long version = Versions(CURL_SSLVERSION_TLSv1_0, CURL_SSLVERSION_MAX_TLSv1_2);
  switch (SSLType()) {
  case net::LT_SSLv2: version = CURL_SSLVERSION_SSLv2; break;
  case net::LT_SSLv3: version = CURL_SSLVERSION_SSLv3; break;
  case net::LT_TLSv1: version = Versions(CURL_SSLVERSION_TLSv1_0, CURL_SSLVERSION_MAX_TLSv1_0); break;
  case net::LT_TLSv1_1: version = Versions(CURL_SSLVERSION_TLSv1_1, CURL_SSLVERSION_MAX_TLSv1_1); break;
  case net::LT_TLSv1_2: version = Versions(CURL_SSLVERSION_TLSv1_2, CURL_SSLVERSION_MAX_TLSv1_2); break;
  case net::LT_TLSv1_3: version = Versions(CURL_SSLVERSION_TLSv1_3, CURL_SSLVERSION_MAX_TLSv1_3); break;
  default: break; // LT_all, LT_SSHv2: TLS 1.0 to 1.2 (OpenSSL 3 has no SSL 2 or 3)
  }
  curl_easy_setopt(Handle(session_), CURLOPT_SSLVERSION, version);
  return true;
}

bool TVektWinHTTPReqResp::SetConnectionCertificate() {
  // The certificate itself is installed in curl's TLS context at the handshake.
  return TVektWinReqResp::SetConnectionCertificate();
}

bool TVektWinHTTPReqResp::SetConnectionSecurityFlags() {
  if (!TVektWinReqResp::SetConnectionSecurityFlags())
    return false;
  const long verify = VerifyServer() ? 1L : 0L;
  curl_easy_setopt(Handle(session_), CURLOPT_SSL_VERIFYPEER, verify);
  curl_easy_setopt(Handle(session_), CURLOPT_SSL_VERIFYHOST, verify * 2);
  return true;
}

bool TVektWinHTTPReqResp::SetProxyUser() {
  if (!TVektWinReqResp::SetProxyUser())
    return false;
  if (!runtime::Trim(ProxyUser()).empty()) {
    curl_easy_setopt(Handle(session_), CURLOPT_PROXYUSERNAME, ProxyUser().c_str());
    if (!runtime::Trim(ProxyPass()).empty())
      curl_easy_setopt(Handle(session_), CURLOPT_PROXYPASSWORD, ProxyPass().c_str());
  }
  return true;
}

bool TVektWinHTTPReqResp::SendData(const std::string &body) {
  if (!TVektWinReqResp::SendData(body))
    return false;
  const bool sent = Perform(body) || failedAt_ != FailedAt::Send;
  CheckNotAborted();
  return sent;
}

bool TVektWinHTTPReqResp::ReceiveResponse() {
  if (!TVektWinReqResp::ReceiveResponse())
    return false;
  if (failedAt_ == FailedAt::Receive)
    return false;
  std::string headers = responseHeaders_;
  while (!headers.empty() && (headers.back() == '\n' || headers.back() == '\r'))
    headers.pop_back();
  HeaderResp().SetText(headers);
  return true;
}

int TVektWinHTTPReqResp::ReadData(char *buffer, int size) {
  if (TVektWinReqResp::ReadData(buffer, size) < 0)
    return -1;
  const std::size_t left = responseBody_.size() - bodyRead_;
  if (left == 0)
    return failedAt_ == FailedAt::Read ? -1 : 0;
  const std::size_t count = std::min(left, static_cast<std::size_t>(size));
  responseBody_.copy(buffer, count, bodyRead_);
  bodyRead_ += count;
  return static_cast<int>(count);
}

void TVektWinHTTPReqResp::CloseHandles() {
  requestOpen_ = false;
  connectionOpen_ = false;
  session_ = nullptr; // the handle itself is kept (curl_)
}

TVektWinINetReqResp::TVektWinINetReqResp() {
  userAgent_ = "WinINet Vekt/1.0";
  bypassLocalProxy_ = false;
}

bool TVektWinINetReqResp::SetConnectionSSL() {
  // WinINet leaves the TLS version to the system.
  return TVektWinReqResp::SetConnectionSSL();
}
} // namespace vekt::fiscal::services
