/*
 * Starts a child server or scripts an in-process peer for the network tests, and picks single
 * values out of an echoed request. HttpPeer waits in its constructor for the port to answer, so
 * callers check Ready before the first request. RecordingPeer fills heads from its serving
 * handler, so callers join the peer before reading them.
 */
#include "net/tests/http_peer.h"

#include "net/tests/tls_fixtures.h"

namespace vekt::net::testing {
HttpPeer::HttpPeer(bool tls) : port_(FreeLoopbackPort()) {
  std::vector<std::string> argv = {"/usr/bin/python3", VEKT_TEST_DATA "/http_peer.py",
                                   std::to_string(port_)};
  if (tls) {
    argv.push_back(Fixtures().File("server.pem"));
    argv.push_back(Fixtures().File("server.key"));
    argv.push_back(Fixtures().File("ca.pem"));
  }
  base_ = (tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_);
  process_ = std::make_unique<ChildProcess>(argv, folder_.File("http_peer.log"));
  ready_ = process_->WaitForTcpPort(port_);
}

RecordingPeer::RecordingPeer(std::vector<std::string> answers) : heads(answers.size()) {
  peer.Serve(
      [this, answers](PeerConnection &c) {
        const size_t n = served++;
        heads[n] = c.ReceiveUntil("\r\n\r\n");
        c.Send(answers[n]);
      },
      static_cast<int>(answers.size()));
}

std::string RecordingPeer::Url(const std::string &path) const {
  return "http://127.0.0.1:" + peer.PortText() + path;
}

std::string EchoValue(const std::string &echo, const std::string &name) {
  const std::string key = name + "=";
  for (size_t at = 0; at < echo.size(); at = echo.find('\n', at) + 1) {
    if (echo.compare(at, key.size(), key) == 0) {
      at += key.size();
      return echo.substr(at, echo.find('\n', at) - at);
    }
    // On a last line without a newline, find gives npos, and npos + 1 wraps to 0: without this
    // break the scan would start over forever.
    if (echo.find('\n', at) == std::string::npos)
      break;
  }
  return "";
}
} // namespace vekt::net::testing
