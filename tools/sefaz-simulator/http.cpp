/*
 * Turns received bytes into a request and a reply into bytes, without touching a socket. ParseHead
 * can be called again on the growing buffer until it stops answering Incomplete; its result then
 * tells where the body starts and how long it is. It fills everything in HttpRequest but `body`,
 * and the lookup methods work on those stored fields.
 */
#include "tools/sefaz-simulator/http.h"

#include "tools/sefaz-simulator/text.h"

#include <charconv>

namespace vekt::sefazsim {
namespace {
// The unsigned type matters: bytes above 127 would be negative as signed char. Spaces, control
// characters, separators and non-ASCII bytes are all refused.
bool IsToken(const std::string &text) {
  if (text.empty())
    return false;
  for (unsigned char c : text)
    if (c <= 32 || c >= 127 || std::string("()<>@,;:\\\"/[]?={}").find(c) != std::string::npos)
      return false;
  return true;
}
} // namespace

std::optional<std::string> HttpRequest::Header(const std::string &name) const {
  for (const auto &[key, value] : headers)
    if (EqualsNoCase(key, name))
      return value;
  return std::nullopt;
}

std::string HttpRequest::Path() const { return target.substr(0, target.find('?')); }

// Values come back as sent, without percent-decoding. A name without "=" counts as present and
// empty: for "/a?wsdl", Query("wsdl") gives "", not nullopt.
std::optional<std::string> HttpRequest::Query(const std::string &name) const {
  const auto mark = target.find('?');
  if (mark == std::string::npos)
    return std::nullopt;
  for (const auto &pair : Split(target.substr(mark + 1), '&')) {
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) == name)
      return eq == std::string::npos ? std::string() : pair.substr(eq + 1);
  }
  return std::nullopt;
}

// HTTP/1.1 stays open unless told "close"; HTTP/1.0 closes unless told "keep-alive".
bool HttpRequest::KeepAlive() const {
  const auto connection = Header("Connection");
  if (connection && EqualsNoCase(Trim(*connection), "close"))
    return false;
  if (version == "HTTP/1.0")
    return connection && EqualsNoCase(Trim(*connection), "keep-alive");
  return true;
}

HeadResult ParseHead(const std::string &received, HttpRequest &request) {
  HeadResult result;
  const auto end = received.find("\r\n\r\n");
  if (end == std::string::npos) {
    // Without this bound, a peer that never sends the blank line would keep the buffer growing.
    result.status = received.size() > kMaxHeadBytes ? HeadStatus::TooLarge : HeadStatus::Incomplete;
    return result;
  }
  // The 4 bytes of the blank-line mark belong to the head, so the body starts at this offset.
  result.headBytes = end + 4;
  if (result.headBytes > kMaxHeadBytes) {
    result.status = HeadStatus::TooLarge;
    return result;
  }
  // Set in advance, so each plain return below means 400 until a later step changes it. \p request
  // may be partly filled by then.
  result.status = HeadStatus::Malformed;
  const auto lines = Split(received.substr(0, end), "\r\n");
  const auto requestLine = Split(lines[0], ' ');
  if (requestLine.size() != 3 || !IsToken(requestLine[0]) || requestLine[1].empty() ||
      requestLine[1][0] != '/' || (requestLine[2] != "HTTP/1.1" && requestLine[2] != "HTTP/1.0"))
    return result;
  request.method = requestLine[0];
  request.target = requestLine[1];
  request.version = requestLine[2];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto &line = lines[i];
    const auto colon = line.find(':');
    // A space before the colon, or a folded line that starts with one, fails the token test. The
    // search for CR or LF catches line breaks that are not a full CRLF pair.
    if (colon == std::string::npos || !IsToken(line.substr(0, colon)) ||
        line.find_first_of("\r\n") != std::string::npos)
      return result;
    request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
  }
  if (request.version == "HTTP/1.1" && !request.Header("Host"))
    return result;
  // Tested before Content-Length, so a request with both is refused as having no usable length.
  if (request.Header("Transfer-Encoding")) {
    result.status = HeadStatus::NoLength;
    return result;
  }
  const auto length = request.Header("Content-Length");
  if (!length) {
    // Only POST and PUT must announce a length; other methods are complete with a body of 0 bytes.
    result.status = request.method == "POST" || request.method == "PUT" ? HeadStatus::NoLength
                                                                         : HeadStatus::Complete;
    return result;
  }
  unsigned long long value = 0;
  const auto *first = length->data();
  const auto *last = first + length->size();
  const auto [ptr, ec] = std::from_chars(first, last, value);
  // "12x" stops before the end and "-1" doesn't parse as unsigned, so both are malformed. A number
  // too big for the type passes this test and becomes BodyTooLarge below.
  if (length->empty() || ec == std::errc::invalid_argument || (ec == std::errc() && ptr != last))
    return result;
  if (ec == std::errc::result_out_of_range || value > kMaxBodyBytes) {
    result.status = HeadStatus::BodyTooLarge;
    return result;
  }
  result.bodyLength = static_cast<std::size_t>(value);
  result.status = HeadStatus::Complete;
  return result;
}

std::string ReasonPhrase(int status) {
  switch (status) {
  case 200: return "OK";
  case 301: return "Moved Permanently";
  case 302: return "Found";
  case 303: return "See Other";
  case 307: return "Temporary Redirect";
  case 400: return "Bad Request";
  case 403: return "Forbidden";
  case 404: return "Not Found";
  case 405: return "Method Not Allowed";
  case 411: return "Length Required";
  case 413: return "Payload Too Large";
  case 431: return "Request Header Fields Too Large";
  case 500: return "Internal Server Error";
  case 503: return "Service Unavailable";
  default: return "Status";
  }
}

// Content-Length and Connection are written here, so \p extra must not repeat them; the length
// counts bytes, not characters.
std::string BuildResponse(int status, const std::string &contentType, const std::string &body,
                          bool keepAlive,
                          const std::vector<std::pair<std::string, std::string>> &extra) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
  if (!contentType.empty())
    out += "Content-Type: " + contentType + "\r\n";
  for (const auto &[name, value] : extra)
    out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += std::string("Connection: ") + (keepAlive ? "keep-alive" : "close") + "\r\n\r\n";
  return out + body;
}
} // namespace vekt::sefazsim
