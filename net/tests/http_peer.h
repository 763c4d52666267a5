#pragma once
// The Python HTTP/1.1 server of tests/data/http_peer.py on a free loopback
// port, plain or with TLS 1.2 that requires a client certificate of the test
// CA; ended when the object goes.
#include "net/tests/peer.h"
#include "platform/testing/test_support.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace vekt::net::testing {
class HttpPeer {
public:
  explicit HttpPeer(bool tls = false);
  bool Ready() const { return ready_; }
  int Port() const { return port_; }
  /// "http://127.0.0.1:port" or "https://localhost:port".
  std::string Base() const { return base_; }

private:
  vekt::testing::TempFolder folder_;
  int port_;
  std::string base_;
  std::unique_ptr<ChildProcess> process_;
  bool ready_ = false;
};

/// A scripted peer that records each request head and answers connection n
/// with \p answers[n], then closes it.
struct RecordingPeer {
  explicit RecordingPeer(std::vector<std::string> answers);
  /// "http://127.0.0.1:port" + \p path.
  std::string Url(const std::string &path) const;
  ScriptedPeer peer;
  std::vector<std::string> heads;
  std::atomic<size_t> served{0};
};

/// The value of "name=" among the lines an echoing answer lists.
std::string EchoValue(const std::string &echo, const std::string &name);
} // namespace vekt::net::testing
