#pragma once

// The HTTP client: one HTTP/1.0 or 1.1 exchange at a time over a
// TTCPBlockSocket, TLS for https, an HTTP proxy (absolute URI for http, a
// CONNECT tunnel for https), connection reuse and cookies kept between
// requests.
#include "net/tcp_socket.h"
#include "net/utilities.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/string_list.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vekt::net {
enum TBodyFraming { BodyUnknown, BodyIdentity, BodyChunked };

class THTTPSend : public TNetClient {
public:
  THTTPSend();
  ~THTTPSend() override;
  THTTPSend(const THTTPSend &) = delete;
  THTTPSend &operator=(const THTTPSend &) = delete;

  TTCPBlockSocket &Sock() { return *sock_; }
  /// Before a request: the caller's extra header lines; after it: the status
  /// line(s) and the response headers.
  runtime::TStringList &Headers() { return headers_; }
  /// name=value lines, sent with every request.
  runtime::TStringList &Cookies() { return cookies_; }
  /// The default request body and response body.
  runtime::TMemoryStream &Document() { return document_; }

  std::string MimeType = "text/html";
  std::string Protocol = "1.0";
  bool KeepAlive = true;
  int KeepAliveTimeout = 300;
  bool Status100 = false;
  std::string ProxyHost;
  std::string ProxyPort = "8080";
  std::string ProxyUser;
  std::string ProxyPass;
  std::string UserAgent = "Mozilla/4.0 (compatible; VektNet)";
  int64_t RangeStart = 0;
  int64_t RangeEnd = 0;
  bool AddPortNumberToHost = true;
  /// The largest response body taken, in bytes: a larger one ends the
  /// exchange with socket error 10055 before it is all read. The largest
  /// real answers (distribution batches of 50 documents) are a few MB.
  int64_t MaxResponseSize = 50 * 1024 * 1024;
  /// When not 0, an instant of the program clock's monotonic count
  /// (runtime::CurrentClock().MonotonicMs()) that no exchange outlasts: the
  /// limit of each is cut to it, and one that would start after it fails at
  /// once with 10060, nothing sent. The HTTP component sets it for a request
  /// and the redirects it follows.
  uint64_t Deadline = 0;
  /// Not owned; null means Document.
  runtime::TStream *InputStream = nullptr;
  runtime::TStream *OutputStream = nullptr;

  int ResultCode() const { return resultCode_; }
  const std::string &ResultString() const { return resultString_; }
  int64_t DownloadSize() const { return downloadSize_; }
  int64_t UploadSize() const { return uploadSize_; }
  TBodyFraming BodyFraming() const { return bodyFraming_; }
  const std::string &ConnectedHost() const { return connectedHost_; }
  const std::string &ConnectedPort() const { return connectedPort_; }

  runtime::TStream &RequestStream() { return InputStream ? *InputStream : document_; }
  runtime::TStream &ResponseStream() { return OutputStream ? *OutputStream : document_; }

  /// Empties the per-request data: range, Document, both streams, Headers,
  /// MimeType back to "text/html". Cookies, settings and the connection stay.
  void ResetState();
  /// One whole exchange. True when it completed without a socket error,
  /// whatever the status; the response is then in ResultCode, Headers,
  /// MimeType and the response stream (at position 0). A failure closes the
  /// connection, so the next request connects afresh. Timeout limits each
  /// wait and the whole exchange, connection and handshake included (10060
  /// when it runs out); without one the exchange has five minutes. The
  /// exchange's limit counts on the program's clock, and Deadline cuts it
  /// shorter. A header block above 64 KiB, or a line above 1 MiB while the
  /// socket's MaxLineLength is 0, ends it with 10055.
  bool ExecuteRequest(const std::string &method, const std::string &url);
  /// The limit of one exchange: Timeout, or five minutes without one.
  int ExchangeLimitMs() const;
  /// ResultCode and ResultString from a status line.
  void DecodeStatusLine(const std::string &line);
  /// The head as sent: every line of Headers followed by CR LF (only the
  /// first with protocol "0.9").
  std::string PrepareHeaderText();
  /// Takes every Set-Cookie of Headers into Cookies (an empty value removes).
  void ParseCookies();

protected:
  virtual bool ReadBodyUntilClose();
  virtual bool ReadBodySized(int64_t size);
  /// Writes a piece of the body unless it takes the body past
  /// MaxResponseSize; then the socket's error is 10055 and the answer false.
  bool TakeBody(const std::string &piece);
  virtual bool ReadBodyChunked();

private:
  /// What an exchange's preparation found in its URL and settings.
  struct TRequestPlan {
    TUrlParts parts;
    std::string user, password; // percent-decoded, or UserName/Password
    bool https = false, http = false;
    bool viaProxy = false; // an absolute URI and proxy headers (not a tunnel)
    int64_t bodySize = 0;
    bool expect = false; // "Expect: 100-continue"
  };
  /// A final status that came in place of "100 Continue" (the body then
  /// unsent), with its header block.
  struct TInterimReply {
    std::string status;
    runtime::TStringList headers;
  };

  // The steps of ExecuteRequest.
  /// ExchangeLimitMs() cut to the Deadline; 0 once that has passed.
  int LimitLeftMs() const;
  TRequestPlan PrepareRequest(const std::string &url);
  /// Puts the request head on top of Headers; sets TargetHost/TargetPort.
  void BuildRequestHead(const std::string &method, const TRequestPlan &plan);
  /// The open connection when it serves the target and is quiet, else a
  /// new one (TLS when \p tls); false, the connection forgotten, on failure.
  bool ReuseOrOpenConnection(bool tls);
  /// False on a socket error (the caller then disconnects).
  bool SendRequest(const TRequestPlan &plan, TInterimReply &interim);
  /// The next line that is not empty; empty on a socket error.
  std::string RecvNonEmptyLine();
  /// Skips empty lines up to the first status other than 100; a line that
  /// is no status line starts the body (ResultCode 0).
  void ReadStatusLine();
  bool ReceiveResponse(const std::string &method, bool viaProxy, const TInterimReply &interim);

  bool OpenConnection(bool tls);
  void Disconnect();
  /// Header lines up to and with the empty one, or up to an error (10055
  /// once they pass 64 KiB).
  void ReadHeaderBlock(runtime::TStringList &lines);
  /// Adds one header line to Headers, noting what it says of the body and
  /// the connection.
  void TakeHeaderLine(const std::string &line, int64_t &length, bool &closeAfter, bool viaProxy);

  std::unique_ptr<TTCPBlockSocket> sock_;
  runtime::TStringList headers_;
  runtime::TStringList cookies_;
  runtime::TMemoryStream document_;
  TBodyFraming bodyFraming_ = BodyUnknown;
  std::string connectedHost_, connectedPort_;
  int resultCode_ = 0;
  std::string resultString_;
  int64_t downloadSize_ = 0;
  int64_t uploadSize_ = 0;
};
} // namespace vekt::net
