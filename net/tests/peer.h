#pragma once
// A scripted TCP peer on a free loopback port: it accepts connections on a
// thread of its own and runs the test's script on each, with the bytes sent
// as separate packets (TCP_NODELAY). Gates let the test decide when the
// script goes on, so nothing waits on time.
#include "platform/testing/test_support.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vekt::net::testing {
/// A one-way signal between the test and a peer's script.
class Gate {
public:
  void Open();
  /// Waits until opened (at most 30 s, so a broken test fails instead of hanging).
  bool Wait();

private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

/// One accepted connection, seen from the peer's script.
class PeerConnection {
public:
  explicit PeerConnection(int fd) : fd_(fd) {}
  void Send(const std::string &bytes);
  /// Reads until \p terminator has arrived (it is included) or the peer
  /// closed; what was read.
  std::string ReceiveUntil(const std::string &terminator);
  /// Reads exactly \p count bytes, or less when the other side closed.
  std::string Receive(size_t count);
  /// Reads until the other side closes.
  std::string ReceiveAll();
  int Fd() const { return fd_; }

private:
  int fd_;
};

class ScriptedPeer {
public:
  using Script = std::function<void(PeerConnection &)>;
  /// Listens on 127.0.0.1 (or ::1 with \p ipv6), with \p backlog.
  explicit ScriptedPeer(bool ipv6 = false, int backlog = 16);
  ~ScriptedPeer();
  int Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }
  /// Accepts \p connections connections in turn and runs \p script on each;
  /// each is closed when its script returns.
  void Serve(Script script, int connections = 1);
  /// Waits for the scripts to end.
  void Join();
  int ListenFd() const { return listenFd_; }

private:
  int listenFd_ = -1;
  int port_ = 0;
  std::thread thread_;
};
/// An SMTP server's side of a dialogue: greets with the first reply, then
/// answers each line the client sends with the next reply (multi-line replies
/// hold their own CR LFs); after a 354 the message up to its closing dot is
/// taken before the next reply. Everything the client sent, until it closes,
/// lands in \p received.
ScriptedPeer::Script Converse(std::vector<std::string> replies, std::string &received);

// Shared with the other libraries' tests.
using vekt::testing::ChildProcess;
using vekt::testing::FreeLoopbackPort;
} // namespace vekt::net::testing
