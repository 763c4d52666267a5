/*
 * Runs HTTP requests through one owned THTTPSend client and turns the result into text or an
 * exception. RequestGet, RequestPost and RequestPostText lead to HTTPMethod, which builds the URL
 * and headers, hands time limits and certificates to the socket, lets ExecuteFollowingRedirects do
 * the exchange, then decodes the body and judges the status. The request's headers and body live
 * in the client, so a caller's own must be there before HTTPMethod starts. URL, status and body
 * stay in url_, httpResultCode_ and respHTTP_ after the exchange, where ErrorText and the getters
 * read them.
 */
#include "net/vekt_http.h"

#include "base/compress.h"
#include "base/files.h"
#include "base/strings.h"
#include "base/xml_text.h"
#include "net/codecs.h"
#include "net/openssl_ext.h"
#include "net/utilities.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/text.h"

namespace vekt::net {
namespace {
constexpr int kMaxRedirects = 10;

// Zip data is recognised by its first bytes but never unpacked: to a reader
// of the body that is data it cannot decompress, said in the library's words
// with zlib's data error (Z_DATA_ERROR, -3) as the code.
class EZipNaoDescomprimido : public base::EZDecompressionError {
public:
  explicit EZipNaoDescomprimido(const std::string &message) : EZDecompressionError(-3, message) {}
};

runtime::TDateTime LocalNow() { return runtime::UtcToLocal(runtime::NowUtc()); }

// Another 3xx status, such as 304, ends the redirect loop and is then reported by HTTPMethod as an
// error, being outside 200..299.
bool IsRedirect(int code) { return code == 301 || code == 302 || code == 303 || code == 307; }

bool HasListedScheme(std::string_view text) {
  for (std::string_view scheme : {"http://", "https://", "ftp://"})
    if (text.size() >= scheme.size() && runtime::SameText(text.substr(0, scheme.size()), scheme))
      return true;
  return false;
}
} // namespace

std::string ContentEncodingName(THttpContentEncodingCompress value) {
  switch (value) {
  case ecGzip: return "gzip";
  case ecCompress: return "compress";
  case ecDeflate: return "deflate";
  }
  return "";
}

std::string TVektHTTPQueryParams::AsURL() const {
  std::string query;
  for (int i = 0; i < Count(); ++i) {
    const std::string name = Names(i);
    if (name.empty())
      continue;
    // The test is on the text built so far and not on i, so a skipped first line leaves no leading
    // "&".
    if (!query.empty())
      query += "&";
    query += URLEncodeElement(name) + "=" + URLEncodeElement(Values(name));
  }
  return query;
}

// --- module functions ---

bool IsAbsoluteURL(std::string_view text) {
  // "//host/path" has to be tested before the single "/" below, which would turn it away.
  // substr(0, n) is cut to what there is, so short or empty text needs no length check.
  if (text.substr(0, 2) == "//")
    return true;
  if (text.substr(0, 1) == "/")
    return false;
  return HasListedScheme(text) || text.substr(0, 4) == "www.";
}

bool IsRootRelativeURL(std::string_view text) {
  // substr(1, 1) would throw on an empty view; the first comparison has already failed by then.
  // "/" alone counts as root-relative, because the part after it is empty.
  return text.substr(0, 1) == "/" && text.substr(1, 1) != "/";
}

std::string URLDirectory(std::string_view url) {
  const size_t slash = url.rfind('/');
  return slash == std::string_view::npos ? "" : std::string(url.substr(0, slash + 1));
}

std::string URLOrigin(std::string_view url) {
  const size_t scheme = url.find("//");
  const size_t slash = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 2);
  std::string origin(slash == std::string_view::npos ? url : url.substr(0, slash + 1));
  while (!origin.empty() && origin.back() == '/')
    origin.pop_back();
  return origin;
}

std::string URLWithTrailingSlash(std::string_view text) {
  // Empty text gives "/", and slashes already at the end are kept as they are.
  std::string url = runtime::Trim(text);
  if (url.empty() || url.back() != '/')
    url += '/';
  return url;
}

std::string URLWithoutTrailingSlash(std::string_view text) {
  std::string url = runtime::Trim(text);
  while (!url.empty() && url.back() == '/')
    url.pop_back();
  return url;
}

std::string HeaderListValue(std::string_view name, const runtime::TStringList &list) {
  const std::string key = runtime::UpperCase(runtime::Trim(name));
  if (key.empty())
    return "";
  for (int i = 0; i < list.Count(); ++i) {
    const std::string &line = list[i];
    // rfind with position 0 can match just at the start of the line, which makes it a prefix test.
    if (runtime::UpperCase(line).rfind(key, 0) != 0)
      continue;
    // The value is cut from the original line, not the upper-case copy, and so keeps its case.
    // With the 17 characters of "Content-Encoding:", the line "Content-Encoding: gzip" gives
    // "gzip". A line with nothing after the name is passed over in favour of a later one.
    const std::string rest = runtime::Trim(std::string_view(line).substr(key.size()));
    if (!rest.empty())
      return rest;
  }
  return "";
}

bool ContentIsCompressed(const runtime::TStringList &headers) {
  // The names are looked for anywhere in the value, so "x-gzip" or "identity, gzip" count as well.
  // With another coding, such as "br", HTTPMethod keeps the body as it came.
  const std::string encoding = HeaderListValue("Content-Encoding:", headers);
  for (const char *name : {"gzip", "compress", "deflate"})
    if (encoding.find(name) != std::string::npos)
      return true;
  return false;
}

std::string StreamText(runtime::TStream &stream) {
  // A stream just written stands at its end, where a read would find nothing.
  stream.SetPosition(0);
  return StreamReadString(stream, stream.Size());
}

std::string DecompressedStreamText(runtime::TStream &stream, int64_t limit) {
  // Too short to be compressed data (a HEAD answer that names an encoding).
  if (stream.Size() < 4)
    return StreamText(stream);
  // The bytes decide, not the header: a plain body under a Content-Encoding header is returned as
  // it is. Looking at the first bytes can move the position, hence the second rewind before
  // unpacking.
  stream.SetPosition(0);
  if (base::IdentificarCompressao(stream) == base::tcpNenhuma)
    return StreamText(stream);
  stream.SetPosition(0);
  try {
    return base::DescompactarStreamParaTexto(stream, limit);
  } catch (const base::EZLibError &) {
    // zlib's own errors leave with their type and code; what reaches the next handler is given the
    // data error's code and keeps its message.
    throw;
  } catch (const runtime::Exception &e) {
    throw EZipNaoDescomprimido(e.what());
  }
}

// --- the component ---

TVektHTTP::TVektHTTP(runtime::TComponent *owner)
    : base::TVektComponent(owner), http_(std::make_unique<THTTPSend>()) {
  http_->OutputStream = &output_;
  TTCPBlockSocket &sock = http_->Sock();
  // The handlers hold a bare this. They live in the socket of the client that this object owns.
  sock.OnStatus = [this](TBlockSocket *, THookSocketReason reason, const std::string &value) {
    RegistrarLog("  Socket Status: " + HookSocketReasonName(reason) + " - " + value, 4);
  };
  sock.OnCreateSocket = [this](TBlockSocket *) { RegistrarLog("  Socket Created", 4); };
  // Logs the direction and length of a transfer, not its bytes.
  sock.OnMonitor = [this](TBlockSocket *, bool writing, const void *, int length) {
    RegistrarLog("  Socket Monitor, Writing:" + std::string(writing ? "Yes" : "No") +
                     ", Len:" + std::to_string(length),
                 4);
  };
  sock.OnAfterConnect = [this](TTCPBlockSocket *) { RegistrarLog("  Socket Connected", 4); };
}

TVektHTTP::~TVektHTTP() = default;

// An empty value also drops the content held beside it, so one call is enough to remove both. The
// five setters below work the same way.
void TVektHTTP::SetArquivoCertificado(const std::string &value) {
  arquivoCertificado_ = runtime::Trim(value);
  certificado_.clear();
}

void TVektHTTP::SetArquivoChavePrivada(const std::string &value) {
  arquivoChavePrivada_ = runtime::Trim(value);
  chavePrivada_.clear();
}

void TVektHTTP::SetArquivoPFX(const std::string &value) {
  arquivoPFX_ = runtime::Trim(value);
  pfx_.clear();
}

void TVektHTTP::SetCertificado(const std::string &value) {
  // Contents are stored untrimmed, unlike the file names: DER and PKCS#12 are binary, and losing
  // an end byte that looks like a blank would break them.
  certificado_ = value;
  arquivoCertificado_.clear();
}

void TVektHTTP::SetChavePrivada(const std::string &value) {
  chavePrivada_ = value;
  arquivoChavePrivada_.clear();
}

void TVektHTTP::SetPFX(const std::string &value) {
  pfx_ = value;
  arquivoPFX_.clear();
}

// XOR with the same key undoes itself, so the call that scrambled the password also restores it.
std::string TVektHTTP::SenhaPFX() const { return base::XorComChave(senhaCifrada_, senhaChave_); }

void TVektHTTP::SetSenhaPFX(const std::string &value) {
  // Setting the same password again keeps the present key, and SenhaPFXCifrada and SenhaPFXChave
  // do not change.
  if (!senhaChave_.empty() && base::XorComChave(value, senhaChave_) == senhaCifrada_)
    return;
  // At 14:05:09.123 the key is "140509123". It must be stored before the next line scrambles with
  // it.
  senhaChave_ = runtime::FormatDateTime("hhnnsszzz", LocalNow());
  senhaCifrada_ = base::XorComChave(value, senhaChave_);
}

bool TVektHTTP::PFXInformado() { return !pfx_.empty() || !arquivoPFX_.empty(); }

bool TVektHTTP::CertificadoInformado() {
  return !certificado_.empty() || !arquivoCertificado_.empty();
}

bool TVektHTTP::ChavePrivadaInformada() {
  return !chavePrivada_.empty() || !arquivoChavePrivada_.empty();
}

bool TVektHTTP::GetRespIsUTF8() {
  if (respHTTP_.empty())
    return false;
  // The order of the tests matters: "application/xhtml+xml" also contains "html" and would
  // otherwise be searched for an HTML head instead of its XML declaration.
  const std::string contentType = runtime::LowerCase(HeaderValue("Content-Type:"));
  if (contentType.find("utf-8") != std::string::npos)
    return true;
  if (contentType.find("xhtml+xml") != std::string::npos)
    return base::DeclaraUtf8(respHTTP_);
  if (contentType.find("html") != std::string::npos)
    return base::ExtrairTextoEntre(runtime::LowerCase(respHTTP_), "<head>", "</head>", false)
               .find("charset=\"utf-8\"") != std::string::npos;
  return false;
}

std::string TVektHTTP::HeaderValue(const std::string &name) {
  const runtime::TStringList &headers = http_->Headers();
  // A line that contains the name is at least as long as it, so the substr below stays in range.
  for (int i = 0; i < headers.Count(); ++i)
    if (headers[i].find(name) != std::string::npos)
      return runtime::Trim(std::string_view(headers[i]).substr(name.size()));
  return "";
}

void TVektHTTP::RegistrarLog(const std::string &text, uint8_t level) {
  // With NivelLog 3, lines of levels 0 to 3 pass and the socket's level 4 lines are dropped. Level
  // 0 passes with any setting, since NivelLog is unsigned.
  if (NivelLog < level)
    return;
  bool tratado = false;
  if (OnQuandoGravarLog)
    OnQuandoGravarLog(text, tratado);
  if (tratado || ArqLOG.empty())
    return;
  // The quotes keep the separators as written; in Delphi's format strings a bare "/" or ":" stands
  // for the locale's own. "nn" is minutes.
  const std::string time = runtime::FormatDateTime("dd'/'mm'/'yy hh':'nn':'ss':'zzz", LocalNow());
  base::GravarLinhaDeLog(ArqLOG, time + " - " + text);
}

void TVektHTTP::ConfigurarCertificado() {
  TCustomSSL &ssl = http_->Sock().SSL();
  const std::string senha = SenhaPFX();
  // The plug-in's Certificate and PrivateKey are given DER, so PEM text is converted first; other
  // content passes unchanged.
  auto content = [](const std::string &value) {
    return IsPEMText(value) ? PEMToDER(value) : value;
  };
  // A PFX carries both certificate and key, so it takes precedence and the separate settings are
  // then not looked at.
  if (PFXInformado()) {
    if (!pfx_.empty())
      ssl.PFX.Set(pfx_);
    else
      ssl.PFXfile = arquivoPFX_;
  } else {
    if (CertificadoInformado()) {
      if (!certificado_.empty())
        ssl.Certificate = content(certificado_);
      else
        ssl.CertificateFile = arquivoCertificado_;
    }
    if (ChavePrivadaInformada()) {
      if (!chavePrivada_.empty())
        ssl.PrivateKey.Set(content(chavePrivada_));
      else
        ssl.PrivateKeyFile = arquivoChavePrivada_;
    }
  }
  // An empty password is not written, so one set directly on the client's socket stays in force.
  if (!senha.empty())
    ssl.KeyPassword.Set(senha);
}

void TVektHTTP::LogTlsSettings() {
  // RegistrarLog would drop the text anyway; testing here spares building it.
  if (NivelLog < 4)
    return;
  // Reads the socket's plug-in and not this object's fields, so it shows what the connection will
  // use and must run after ConfigurarCertificado. Contents appear as sizes, and the password is
  // not listed.
  const TCustomSSL &ssl = http_->Sock().SSL();
  std::string text;
  auto add = [&text](const std::string &line) { text += line + "\r\n"; };
  auto bytes = [](const std::string &value) {
    return "-- " + std::to_string(value.size()) + " bytes --";
  };
  if (!ssl.PFXfile.empty())
    add("Http.Sock.SSL.PFXfile: " + ssl.PFXfile);
  if (!ssl.PFX.Bytes().empty())
    add("Http.Sock.SSL.PFX: " + bytes(ssl.PFX.Bytes()));
  if (!ssl.PrivateKey.Bytes().empty())
    add("Http.Sock.SSL.PrivateKey: " + bytes(ssl.PrivateKey.Bytes()));
  if (!ssl.Certificate.empty())
    add("Http.Sock.SSL.Certificate: " + bytes(ssl.Certificate));
  if (!ssl.PrivateKeyFile.empty())
    add("Http.Sock.SSL.PrivateKeyFile: " + ssl.PrivateKeyFile);
  if (!ssl.CertificateFile.empty())
    add("Http.Sock.SSL.CertificateFile: " + ssl.CertificateFile);
  if (!text.empty())
    RegistrarLog("\r\n" + text, 4);
}

// Reads httpResultCode_ and respHTTP_, which the caller must have filled. The URL shown is the one
// given to HTTPMethod, before parameters and redirects.
std::string TVektHTTP::ErrorText(const std::string &url) {
  const TTCPBlockSocket &sock = http_->Sock();
  return "Erro HTTP: " + std::to_string(httpResultCode_) + " " + http_->ResultString() +
         "\r\nSocket Error: " + std::to_string(sock.LastError()) + " " + sock.LastErrorDesc() +
         "\r\nURL: " + url + "\r\n\r\nResposta HTTP:\r\n" +
         base::QuebrarEmLinhas(respHTTP_, 80, 20, false);
}

void TVektHTTP::RequestGet(const std::string &url) {
  // Drops the body and type left in the client by an earlier request, which would otherwise go out
  // with this GET.
  http_->ResetState();
  HTTPMethod("GET", url);
}

// There is no reset here: the body waiting in the client's document is what is to be sent.
void TVektHTTP::RequestPost(const std::string &url) { HTTPMethod("POST", url); }

void TVektHTTP::RequestPostText(const std::string &url, const std::string &body) {
  // The reset must come before the body is written, since it empties the document.
  http_->ResetState();
  StreamWriteString(http_->Document(), body);
  RegistrarLog("Req.Body: " + body, 0);
  RequestPost(url);
}

bool TVektHTTP::ExecuteFollowingRedirects(const std::string &method) {
  // One limit for the whole request: the redirects share what is left of
  // it, so a server sending the caller on and on cannot make it wait longer.
  struct WholeRequest {
    THTTPSend &http;
    // Runs on an exception too, so that an expired limit is not left behind for a later use of the
    // client.
    ~WholeRequest() { http.Deadline = 0; }
  } whole{*http_};
  // The deadline is a point on the monotonic clock, which changes to the wall clock do not move:
  // at 5000 ms with a limit of 90000 ms it is 95000.
  http_->Deadline = runtime::CurrentClock().MonotonicMs() + http_->ExchangeLimitMs();
  // Copied before the exchange, because the same list holds the answer's headers afterwards, where
  // Location is read.
  const std::string headerText = http_->Headers().Text();
  // A 307 repeats the request as it was: its body and type are kept here,
  // since the client's reset empties them.
  std::string body = StreamText(http_->RequestStream());
  const std::string mimeType = http_->MimeType;
  std::string current = method;
  bool completed = http_->ExecuteRequest(current, url_);
  for (int count = 0; completed && count <= kMaxRedirects && IsRedirect(http_->ResultCode());
       ++count) {
    // Status and Location belong to the last answer and are read before ResetState.
    const int code = http_->ResultCode();
    const std::string location = runtime::Trim(TextBeforeDelimiter(HeaderValue("Location:"), ";"));
    if (IsAbsoluteURL(location))
      url_ = location;
    else if (IsRootRelativeURL(location))
      url_ = URLOrigin(url_) + location;
    else
      url_ = URLDirectory(url_) + location;
    http_->ResetState();
    http_->Headers().SetText(headerText);
    // A 303 turns the request into a GET whatever it was, a 301 or 302 just a POST. The kept body
    // is emptied too, so that a 307 later in the same chain does not send it again.
    if (code == 303 || ((code == 301 || code == 302) && current == "POST")) {
      current = "GET";
      body.clear();
    } else if (code == 307) {
      StreamWriteString(http_->RequestStream(), body);
      http_->MimeType = mimeType;
    }
    completed = http_->ExecuteRequest(current, url_);
  }
  return completed;
}

void TVektHTTP::HTTPMethod(const std::string &method, const std::string &url) {
  // Cleared first, so that a failure cannot leave the previous answer's body to be read as this
  // one's.
  respHTTP_.clear();
  url_ = url;

  std::string acceptEncoding;
  // The set iterates in the order of the enum: gzip and deflate give "Accept-Encoding:gzip,
  // deflate".
  for (THttpContentEncodingCompress encoding : ContentsEncodingCompress)
    acceptEncoding += (acceptEncoding.empty() ? "Accept-Encoding:" : ", ") +
                      ContentEncodingName(encoding);
  if (!acceptEncoding.empty())
    http_->Headers().Add(acceptEncoding);
  for (int i = 0; i < pathParams_.Count(); ++i)
    url_ = URLWithTrailingSlash(url_) + URLEncodeElement(pathParams_[i]);
  const std::string query = queryParams_.AsURL();
  if (!query.empty())
    url_ += "?" + query;
  // The handler sees the URL with path and query in place, and the log below shows what it made of
  // it. Redirect targets do not pass through it.
  if (OnAntesAbrirHTTP)
    OnAntesAbrirHTTP(url_);

  RegistrarLog("HTTPMethod( " + method + ", URL: " + url_ + " )", 0);
  RegistrarLog(" - Req.Headers: " + http_->Headers().Text(), 3);
  if (http_->Document().Size() > 0)
    RegistrarLog(" - Req.Body: \r\n" + StreamText(http_->Document()), 0);

  TTCPBlockSocket &sock = http_->Sock();
  // Must precede the exchange, whose overall deadline is worked out from the client's limits. At 0
  // or below the client keeps its own values.
  if (TimeOut > 0) {
    http_->Timeout = TimeOut;
    sock.ConnectionTimeout = TimeOut;
    sock.NonblockSendTimeout = TimeOut;
    sock.SocksTimeout = TimeOut;
    sock.HTTPTunnelTimeout = TimeOut;
    sock.InterPacketTimeout = false;
  }
  ConfigurarCertificado();
  LogTlsSettings();
  const bool completed = ExecuteFollowingRedirects(method);

  // Stored before the checks below, since ErrorText prints it.
  httpResultCode_ = http_->ResultCode();
  RegistrarLog("  ResultCode: " + std::to_string(httpResultCode_) + " - " + http_->ResultString(),
               2);
  if (sock.LastError() > 0)
    RegistrarLog("  Sock.LastError: " + std::to_string(sock.LastError()) + " - " +
                     sock.LastErrorDesc(),
                 4);
  // The status of an exchange cut short (a 200 whose body stopped half way)
  // says nothing of the body: that is a failure, whatever the status.
  if (!completed) {
    // Whatever part of the body arrived goes into the message, still as received.
    respHTTP_ = StreamText(http_->ResponseStream());
    const std::string text = ErrorText(url);
    RegistrarLog(text, 0);
    throw EVektHTTPError(text);
  }
  if (ContentIsCompressed(http_->Headers())) {
    RegistrarLog("    Decompress Content", 3);
    try {
      // The limit on received bytes also bounds the unpacked text. If unpacking throws, respHTTP_
      // stays empty and the message shows no body.
      respHTTP_ = DecompressedStreamText(http_->ResponseStream(), http_->MaxResponseSize);
    } catch (const runtime::Exception &e) {
      const std::string text = "Erro ao descompactar a resposta HTTP: " + std::string(e.what()) +
                               "\r\n" + ErrorText(url);
      RegistrarLog(text, 0);
      throw EVektHTTPError(text);
    }
  } else {
    respHTTP_ = StreamText(http_->ResponseStream());
  }
  RegistrarLog("  Resp.Body: \r\n" + respHTTP_, 3);
  // Tested last, when the body has been unpacked, so that a server's explanation of a 4xx or 5xx
  // is readable in the message.
  if (httpResultCode_ < 200 || httpResultCode_ > 299) {
    const std::string text = ErrorText(url);
    RegistrarLog(text, 0);
    throw EVektHTTPError(text);
  }
}
} // namespace vekt::net
