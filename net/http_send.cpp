/*
 * Runs one HTTP exchange at a time over a socket that may be kept for the next one. ExecuteRequest
 * plans the request from the URL and the settings, writes the head into headers_, gets a
 * connection, sends, and then reads the reply. headers_ and the body streams serve both ways: they
 * hold the request until ReceiveResponse empties them for the reply, so a caller sets them anew
 * for each request. Errors travel as the socket's LastError, which ends the loops that read.
 * connectedHost_ and connectedPort_ are set only once a connection is fully open, and they decide
 * whether it can be reused.
 */
#include "net/http_send.h"

#include "net/codecs.h"
#include "net/socket_api.h"
#include "net/utilities.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <sys/socket.h>
#include <sys/time.h>

namespace vekt::net {
namespace {
constexpr int64_t kOneSendLimit = 65536;
// The whole exchange's limit when Timeout is none: room for the largest
// answers on a slow line.
constexpr int kExchangeCapMs = 300000;
// The most a reply's header block may take (WinHTTP's limit; real replies
// use well under a kilobyte), and the longest line the socket assembles
// while the owner sets no limit of its own: a server sending headers without
// end holds no more memory than that. The socket counts the bytes of a read
// beyond the line too, so the line limit stays well above one read.
constexpr int64_t kMaxHeaderBlock = 64 * 1024;
constexpr int kMaxLineLength = 1024 * 1024;

bool StartsWithNoCase(const std::string &text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         runtime::SameText(std::string_view(text).substr(0, prefix.size()), prefix);
}

bool Contains(const std::string &text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

std::string HeaderValueOf(const std::string &line) { return runtime::Trim(TextAfterDelimiter(line, ":")); }

// A hexadecimal chunk size; 0 when unreadable.
int64_t HexSize(const std::string &text) {
  // Fifteen hex digits are 60 bits, which fit int64_t without overflow. "1A" gives 1 * 16 + 10 =
  // 26.
  if (text.empty() || text.size() > 15)
    return 0;
  int64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return 0;
    value = value * 16 + digit;
  }
  return value;
}

// The socket's send or receive time-out in ms; 0 without one or a handle.
int SocketTimeout(int handle, int option) {
  timeval value{};
  socklen_t size = sizeof value;
  if (handle == -1 || ::getsockopt(handle, SOL_SOCKET, option, &value, &size) != 0)
    return 0;
  return static_cast<int>(value.tv_sec * 1000 + value.tv_usec / 1000);
}
} // namespace

THTTPSend::THTTPSend() : sock_(std::make_unique<TTCPBlockSocket>()) {
  sock_->Owner = this;
  sock_->ConvertLineEnd = true;
  sock_->SetReceiveBufferSize(65536);
  sock_->SetSendBufferSize(65536);
  Timeout = 90000;
  TargetPort = "80";
}

THTTPSend::~THTTPSend() = default;

// ReceiveResponse calls this after sending and before reading, so the request body is gone once
// the reply starts. Without InputStream and OutputStream both streams are document_; with them the
// caller's own streams are emptied.
void THTTPSend::ResetState() {
  RangeStart = 0;
  RangeEnd = 0;
  document_.SetSize(0);
  RequestStream().SetSize(0);
  ResponseStream().SetSize(0);
  headers_.Clear();
  MimeType = "text/html";
}

// "HTTP/1.1 404 Not Found" gives 404 and "Not Found". A line without a blank, or with an
// unreadable number, gives code 0.
void THTTPSend::DecodeStatusLine(const std::string &line) {
  const size_t blank = line.find(' ');
  std::string rest = blank == std::string::npos ? "" : runtime::Trim(line.substr(blank + 1));
  const size_t next = rest.find(' ');
  resultCode_ = static_cast<int>(
      runtime::StrToInt64Def(runtime::Trim(rest.substr(0, next)), 0));
  resultString_ = next == std::string::npos ? "" : runtime::Trim(rest.substr(next + 1));
}

// The blank line that ends a head is not added here: it is the empty last entry that
// BuildRequestHead leaves in headers_.
std::string THTTPSend::PrepareHeaderText() {
  std::string head;
  if (Protocol == "0.9") {
    if (headers_.Count() > 0)
      head = headers_[0] + "\r\n";
    return head;
  }
  for (int i = 0; i < headers_.Count(); ++i)
    head += headers_[i] + "\r\n";
  return head;
}

void THTTPSend::ParseCookies() {
  for (int i = 0; i < headers_.Count(); ++i) {
    if (!StartsWithNoCase(headers_[i], "set-cookie:"))
      continue;
    // Only the part before the first ";" counts, so attributes are dropped: "Set-Cookie: id=7;
    // Path=/" stores id=7. Without "=" the whole text serves as both name and value.
    const std::string pair =
        runtime::Trim(TextBeforeDelimiter(TextAfterDelimiter(headers_[i], ":"), ";"));
    std::string name = pair, value = pair;
    if (const size_t equals = pair.find('='); equals != std::string::npos) {
      name = runtime::Trim(pair.substr(0, equals));
      value = runtime::Trim(pair.substr(equals + 1));
    }
    cookies_.SetValues(name, value);
  }
}

void THTTPSend::Disconnect() {
  sock_->CloseSocket();
  connectedHost_.clear();
  connectedPort_.clear();
}

bool THTTPSend::OpenConnection(bool tls) {
  // Time-outs the owner set on the previous connection carry over to the new
  // one; queued ones (no connection yet) stay queued.
  const int handle = sock_->Handle();
  // Both are read before CloseSocket, because the handle they are asked from is gone afterwards.
  const int recvMs = SocketTimeout(handle, SO_RCVTIMEO);
  const int sendMs = SocketTimeout(handle, SO_SNDTIMEO);
  if (handle != -1) {
    sock_->CloseSocket();
    if (recvMs > 0)
      sock_->SetRecvTimeout(recvMs);
    if (sendMs > 0)
      sock_->SetSendTimeout(sendMs);
  }
  connectedHost_.clear();
  connectedPort_.clear();
  sock_->BindAddress(IPInterface, "0");
  if (sock_->LastError() != 0)
    return false;
  sock_->Connect(TargetHost, TargetPort);
  if (sock_->LastError() != 0)
    return false;
  if (tls) {
    TCustomSSL &ssl = sock_->SSL();
    // A name the caller set wins for this handshake only. It is cleared even when the handshake
    // fails, so the next connection falls back to its own TargetHost.
    if (ssl.SNIHost.empty())
      ssl.SNIHost = TargetHost;
    sock_->StartTLS();
    ssl.SNIHost.clear();
    if (sock_->LastError() != 0)
      return false;
  }
  connectedHost_ = TargetHost;
  connectedPort_ = TargetPort;
  return true;
}

void THTTPSend::TakeHeaderLine(const std::string &line, int64_t &length, bool &closeAfter,
                               bool viaProxy) {
  headers_.Add(line);
  const std::string upper = runtime::UpperCase(line);
  if (upper.rfind("CONTENT-LENGTH:", 0) == 0) {
    // -1 stands for an unreadable length and leaves the framing as it was. A usable length never
    // replaces chunked framing, while chunked replaces a length, so the order of the two headers
    // does not matter.
    length = runtime::StrToInt64Def(HeaderValueOf(line), -1);
    if (length != -1 && bodyFraming_ == BodyUnknown)
      bodyFraming_ = BodyIdentity;
  } else if (upper.rfind("CONTENT-TYPE:", 0) == 0) {
    MimeType = HeaderValueOf(line);
  } else if (upper.rfind("TRANSFER-ENCODING:", 0) == 0) {
    if (Contains(upper, "CHUNKED"))
      bodyFraming_ = BodyChunked;
  } else if (upper.rfind(viaProxy ? "PROXY-CONNECTION:" : "CONNECTION:", 0) == 0) {
    if (Contains(upper, "CLOSE"))
      closeAfter = true;
  }
}

bool THTTPSend::ExecuteRequest(const std::string &method, const std::string &url) {
  // A close from another thread waits for this exchange to leave.
  TBlockSocket::OperationScope busy(*sock_);
  // Each wait has its own limit, which a server sending a byte now and then
  // restarts for ever: the exchange as a whole has one too. Its lines are
  // bounded as well.
  struct Limits {
    TTCPBlockSocket &sock;
    // Taken before the default limit goes in, so the owner's value comes back on every return.
    // limits is destroyed before busy, so the socket is still held while this is restored.
    const int lineLength = sock.MaxLineLength;
    ~Limits() {
      sock.SetDeadline(0);
      sock.MaxLineLength = lineLength;
    }
  } limits{*sock_};
  const int limit = LimitLeftMs();
  if (sock_->MaxLineLength == 0)
    sock_->MaxLineLength = kMaxLineLength;

  // Runs even when no time is left, so that ResultCode and the byte counts no longer show the
  // previous exchange.
  const TRequestPlan plan = PrepareRequest(url);
  if (limit == 0) { // the time given for it is spent: nothing goes out
    Disconnect();
    sock_->SetLastError(kTimedOut);
    sock_->ReportError();
    return false;
  }
  sock_->SetDeadline(limit);
  BuildRequestHead(method, plan);
  if (!ReuseOrOpenConnection(plan.https))
    return false;
  TInterimReply interim;
  if (!SendRequest(plan, interim)) {
    Disconnect();
    return false;
  }
  return ReceiveResponse(method, plan.viaProxy, interim);
}

int THTTPSend::ExchangeLimitMs() const { return Timeout > 0 ? Timeout : kExchangeCapMs; }

int THTTPSend::LimitLeftMs() const {
  const int limit = ExchangeLimitMs();
  if (Deadline == 0)
    return limit;
  const uint64_t now = runtime::CurrentClock().MonotonicMs();
  // Deadline is compared before subtracting because both values are unsigned. With Timeout 90000,
  // a Deadline 20000 ms away gives 20000 and one 200000 ms away gives 90000.
  return Deadline > now ? static_cast<int>(std::min<uint64_t>(Deadline - now, limit)) : 0;
}

THTTPSend::TRequestPlan THTTPSend::PrepareRequest(const std::string &url) {
  // 500 stands until a status line is decoded, so a failed connection shows it too.
  resultCode_ = 500;
  resultString_.clear();
  downloadSize_ = 0;
  uploadSize_ = 0;

  TRequestPlan plan;
  plan.parts = SplitUrl(runtime::Trim(url));
  plan.user = URLDecode(plan.parts.User);
  plan.password = URLDecode(plan.parts.Password);
  // The URL's credentials are taken as a pair: with a user in the URL, an absent password stays
  // empty and Password is not used.
  if (plan.parts.User.empty()) {
    plan.user = UserName;
    plan.password = Password;
  }
  plan.https = runtime::SameText(plan.parts.Protocol, "HTTPS");
  plan.http = runtime::SameText(plan.parts.Protocol, "HTTP");
  if (plan.https) {
    sock_->HTTPTunnelIP = ProxyHost;
    sock_->HTTPTunnelPort = ProxyPort;
    sock_->HTTPTunnelUser = ProxyUser;
    sock_->HTTPTunnelPass = ProxyPass;
  } else {
    // These are fields of the socket and outlast a request: the tunnel of an earlier https request
    // would otherwise still be set for this one.
    sock_->HTTPTunnelIP.clear();
    sock_->HTTPTunnelPort.clear();
    sock_->HTTPTunnelUser.clear();
    sock_->HTTPTunnelPass.clear();
  }
  plan.viaProxy = !ProxyHost.empty() && !plan.https;
  plan.bodySize = RequestStream().Size();
  plan.expect = Status100 && plan.bodySize > 0 && Protocol == "1.1";
  return plan;
}

// headers_ is not cleared first, so whatever it holds follows the generated lines. The request
// line is inserted last because it must be first on the wire. TargetHost and TargetPort are set
// here for ReuseOrOpenConnection, which has to run afterwards.
void THTTPSend::BuildRequestHead(const std::string &method, const TRequestPlan &plan) {
  const bool hasBody = plan.bodySize > 0;
  // Each line goes on top: the head reads in the reverse order, above the
  // caller's own lines.
  auto top = [this](std::string line) { headers_.Insert(0, std::move(line)); };
  if (plan.expect)
    top("Expect: 100-continue");
  if (hasBody) {
    top("Content-Length: " + std::to_string(plan.bodySize));
    if (!MimeType.empty())
      top("Content-Type: " + MimeType);
  }
  if (!UserAgent.empty())
    top("User-Agent: " + UserAgent);
  // A RangeEnd below RangeStart means open-ended: 500 and 0 give "bytes=500-", while 0 and 499
  // give "bytes=0-499".
  if (RangeStart > 0 || RangeEnd > 0)
    top("Range: bytes=" + std::to_string(RangeStart) + "-" +
        (RangeEnd >= RangeStart ? std::to_string(RangeEnd) : ""));
  if (cookies_.Count() > 0) {
    std::string joined;
    for (int i = 0; i < cookies_.Count(); ++i)
      joined += (i ? "; " : "") + cookies_[i];
    top("Cookie: " + joined);
  }
  const std::string prefix = plan.viaProxy ? "Proxy-" : "";
  if (KeepAlive) {
    top(prefix + "Connection: keep-alive");
    top("Keep-Alive: " + std::to_string(KeepAliveTimeout));
  } else {
    top(prefix + "Connection: close");
  }
  if (!plan.user.empty())
    top("Authorization: Basic " + Base64Encode(plan.user + ":" + plan.password));
  if (plan.viaProxy && !ProxyUser.empty())
    top("Proxy-Authorization: Basic " + Base64Encode(ProxyUser + ":" + ProxyPass));
  const TUrlParts &parts = plan.parts;
  const std::string host = IsIPv6Text(parts.Host) ? "[" + parts.Host + "]" : parts.Host;
  const bool otherPort =
      (plan.http && parts.Port != "80") || (plan.https && parts.Port != "443");
  top("Host: " + host + (AddPortNumberToHost && otherPort ? ":" + parts.Port : ""));
  std::string uri = parts.PathWithQuery;
  if (plan.viaProxy)
    uri = parts.Protocol + "://" + host + ":" + parts.Port + uri;
  if (uri == "/*")
    uri = "*";
  const std::string verb = runtime::UpperCase(method);
  top(Protocol == "0.9" ? verb + " " + uri : verb + " " + uri + " HTTP/" + Protocol);
  // The request line is in the list by now, so there is always a last entry to look at. A list
  // that already ends in an empty line gets no second one, which would count as body.
  if (!headers_[headers_.Count() - 1].empty())
    headers_.Add("");
  TargetHost = plan.viaProxy ? ProxyHost : parts.Host;
  TargetPort = plan.viaProxy ? ProxyPort : parts.Port;
}

bool THTTPSend::ReuseOrOpenConnection(bool tls) {
  // An idle connection should have nothing to read: readable means leftover data or the peer's
  // close, and both rule out a new exchange.
  const bool reuse = sock_->Handle() != -1 && connectedHost_ == TargetHost &&
                     connectedPort_ == TargetPort && !sock_->CanRead(0);
  if (reuse || OpenConnection(tls))
    return true;
  connectedHost_.clear();
  connectedPort_.clear();
  return false;
}

bool THTTPSend::SendRequest(const TRequestPlan &plan, TInterimReply &interim) {
  const std::string head = PrepareHeaderText();
  runtime::TStream &request = RequestStream();
  request.SetPosition(0);
  if (plan.expect) {
    // The head goes out alone and the body waits for the answer. A 1xx status lets the body go,
    // and interim.status stays empty so that ReceiveResponse reads the final status from the wire.
    // Another status is itself the final one and is handed over with its headers.
    sock_->SendText(head);
    if (sock_->LastError() != 0)
      return false;
    const std::string status = RecvNonEmptyLine();
    DecodeStatusLine(status);
    ReadHeaderBlock(interim.headers);
    if (sock_->LastError() == 0 && resultCode_ >= 100 && resultCode_ <= 199) {
      uploadSize_ = plan.bodySize;
      sock_->SendStreamPlain(request);
      interim.headers.Clear();
    } else {
      interim.status = status;
    }
  } else if (plan.bodySize > 0 && plan.bodySize < kOneSendLimit) {
    const std::string all = head + StreamReadString(request, plan.bodySize);
    // The head is counted here as well; the branches that stream the body count the body alone.
    uploadSize_ = static_cast<int64_t>(all.size());
    sock_->SendText(all);
  } else if (plan.bodySize > 0) {
    sock_->SendText(head);
    uploadSize_ = plan.bodySize;
    if (sock_->LastError() == 0)
      sock_->SendStreamPlain(request);
  } else {
    sock_->SendText(head);
  }
  return sock_->LastError() == 0;
}

std::string THTTPSend::RecvNonEmptyLine() {
  std::string line;
  do
    line = sock_->RecvLine(Timeout);
  while (line.empty() && sock_->LastError() == 0);
  return line;
}

void THTTPSend::ReadStatusLine() {
  runtime::TStream &response = ResponseStream();
  while (true) {
    const std::string line = RecvNonEmptyLine();
    if (sock_->LastError() != 0)
      break;
    if (StartsWithNoCase(line, "HTTP/")) {
      headers_.Add(line);
      DecodeStatusLine(line);
      if (resultCode_ != 100)
        break;
    } else {
      // The line was read as text, so its line end is put back and it becomes the start of the
      // body.
      StreamWriteString(response, line + "\r\n");
      resultCode_ = 0;
      break;
    }
  }
}

bool THTTPSend::ReceiveResponse(const std::string &method, bool viaProxy,
                                const TInterimReply &interim) {
  ResetState();
  int64_t length = -1;
  bodyFraming_ = BodyUnknown;
  if (!interim.status.empty())
    headers_.Add(interim.status);
  else
    ReadStatusLine();
  // With a protocol other than "1.1" the connection is closed after the exchange even when
  // KeepAlive is set, since nothing turns this back to false.
  bool closeAfter = Protocol != "1.1";
  if (headers_.Count() > 0) {
    runtime::TStringList raw;
    if (!interim.status.empty())
      raw.AddStrings(interim.headers);
    else
      ReadHeaderBlock(raw);
    // The loop has no step of its own: UnfoldHeaderLine moves index past the lines it joined.
    for (int index = 0; index < raw.Count();)
      TakeHeaderLine(UnfoldHeaderLine(raw, index), length, closeAfter, viaProxy);
  }
  if (sock_->LastError() != 0) {
    Disconnect();
    return false;
  }

  bool result = true;
  // These replies have no body; reading for one would wait until the time-out or the peer's close.
  if (method != "HEAD" && resultCode_ != 204 && resultCode_ != 304) {
    switch (bodyFraming_) {
    case BodyUnknown: result = ReadBodyUntilClose(); break;
    case BodyIdentity: result = ReadBodySized(length); break;
    case BodyChunked: result = ReadBodyChunked(); break;
    }
  }
  ResponseStream().SetPosition(0);
  // A body read that failed leaves the rest of that body on the wire: the
  // connection cannot carry another exchange.
  if (closeAfter || !result)
    Disconnect();
  ParseCookies();
  return result;
}

void THTTPSend::ReadHeaderBlock(runtime::TStringList &lines) {
  int64_t size = 0;
  while (sock_->LastError() == 0) {
    const std::string line = sock_->RecvLine(Timeout);
    if (sock_->LastError() != 0)
      break;
    size += static_cast<int64_t>(line.size()) + 2;
    if (size > kMaxHeaderBlock) {
      sock_->SetLastError(kNoBuffers);
      break;
    }
    lines.Add(line);
    if (line.empty())
      break;
  }
}

bool THTTPSend::TakeBody(const std::string &piece) {
  runtime::TStream &response = ResponseStream();
  // Checked before writing and against the whole stream, so the limit holds for all chunks
  // together and not for each one.
  if (response.Size() + static_cast<int64_t>(piece.size()) > MaxResponseSize) {
    sock_->SetLastError(kNoBuffers);
    return false;
  }
  StreamWriteString(response, piece);
  return true;
}

bool THTTPSend::ReadBodyUntilClose() {
  while (true) {
    const std::string piece = sock_->RecvAvailable(Timeout);
    // The piece is stored before the error is looked at, so bytes that arrive along with the close
    // are not lost.
    if (!TakeBody(piece) || sock_->LastError() != 0)
      break;
  }
  // The peer's close is the normal end of such a body, so kReset becomes success; a time-out or a
  // passed size limit stays an error.
  if (sock_->LastError() != kReset)
    return false;
  sock_->ClearLastError();
  return true;
}

bool THTTPSend::ReadBodySized(int64_t size) {
  if (size <= 0)
    return true;
  downloadSize_ = size;
  runtime::TStream &response = ResponseStream();
  // At least 1, or the loop would never advance. With SendMaxChunk 32768, 70000 bytes are read as
  // 32768, 32768 and 4464.
  const int chunk = std::max(sock_->SendMaxChunk, 1);
  for (int64_t left = size; left > 0;) {
    const int piece = static_cast<int>(std::min<int64_t>(left, chunk));
    const std::string bytes = sock_->RecvExactText(piece, Timeout);
    if (sock_->LastError() != 0 || !TakeBody(bytes))
      break;
    left -= piece;
  }
  response.Seek(0, runtime::soEnd);
  return sock_->LastError() == 0;
}

bool THTTPSend::ReadBodyChunked() {
  while (true) {
    // Skipping empty lines also steps over the line end that follows the previous chunk's data.
    // The size stops at a blank or ";", so "1A;name=x" gives 26, and size 0 is the last chunk.
    const std::string line = RecvNonEmptyLine();
    if (sock_->LastError() != 0)
      break;
    const int64_t size =
        HexSize(runtime::Trim(TextBeforeDelimiter(TextBeforeDelimiter(line, " "), ";")));
    if (size == 0 || !ReadBodySized(size))
      break;
  }
  return sock_->LastError() == 0;
}
} // namespace vekt::net
