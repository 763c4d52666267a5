#pragma once
// The HTTP/1.1 framing the simulator speaks: a request head parsed from the
// bytes received, and a response put together byte for byte.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vekt::sefazsim {
/// Bounds of one request: a larger head or body is refused without parsing it.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

struct HttpRequest {
  std::string method;
  std::string target; ///< as received: path and query
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers; ///< in order, values trimmed
  std::string body;

  /// The value of the first header named \p name (case-insensitive), if any.
  std::optional<std::string> Header(const std::string &name) const;
  /// The target without its query.
  std::string Path() const;
  /// The value of \p name in the query, if present.
  std::optional<std::string> Query(const std::string &name) const;
  /// Whether the connection stays open after the reply.
  bool KeepAlive() const;
};

/// What reading a request head gave.
enum class HeadStatus {
  Incomplete,  ///< no blank line yet
  Complete,    ///< parsed; `bodyLength` holds the announced length
  Malformed,   ///< 400
  TooLarge,    ///< head over the bound: 431
  NoLength,    ///< a body without Content-Length (chunked): 411
  BodyTooLarge ///< Content-Length over the bound: 413
};

struct HeadResult {
  HeadStatus status = HeadStatus::Incomplete;
  std::size_t headBytes = 0;  ///< bytes of the head, blank line included
  std::size_t bodyLength = 0; ///< announced body length
};

/// Parses the head at the start of \p received into \p request (method,
/// target, version, headers).
HeadResult ParseHead(const std::string &received, HttpRequest &request);

/// The reason phrase of \p status ("OK", "Found"...).
std::string ReasonPhrase(int status);

/// A whole response: status line, Content-Type (when not empty), the extra
/// header lines, Content-Length, Connection, and the body.
std::string BuildResponse(int status, const std::string &contentType, const std::string &body,
                          bool keepAlive,
                          const std::vector<std::pair<std::string, std::string>> &extra = {});
} // namespace vekt::sefazsim
