#pragma once
// A loopback server that misbehaves the same way on every connection (the
// Python program misbehaving_server.py beside this file), for the tests of
// the network library, the HTTPS transport and the application: each such
// test checks that the exchange ends, within the limit it set, with the error
// the person would read.
#include "platform/runtime/clock.h"
#include "platform/testing/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace vekt::testing {
enum class Misbehaviour {
  Silent,             ///< accepts, never reads or writes (with TLS: no handshake either)
  SilentAfterHandshake, ///< finishes the TLS handshake (1.3 when the client allows), then silence
  Drip,               ///< reads the request, sends the data's head (up to and with its first
                      ///< empty line) at once, then the rest one byte a second
  Oversized,          ///< reads the request, then a 200 reply with a body of the data's size
  Raw,                ///< reads the request, sends the data as it stands, closes
  EndlessHeaders,     ///< reads the request, then a status line and headers without end:
                      ///< many lines (data "lines") or one line that never ends ("line")
  GzipWithoutHeader,  ///< reads the request, then a 200 reply without Content-Encoding whose
                      ///< body is a gzip member of as many blanks as the data says
  RedirectChain,      ///< sends each request on with a 302 to the next "salto-N" (relative),
                      ///< as many times as the data says, then a 200 "ok"
  DocZips,            ///< reads the request, then a SOAP distribution reply (cStat 138) with
                      ///< as many docZips as the data says, each a summary that unpacks to
                      ///< just under 2 MiB, keys ending in 1, 2, 3...
};

class MisbehavingServer {
public:
  /// \p data: the bytes Drip and Raw send, the kind EndlessHeaders sends;
  /// for the others their count (bytes, hops, docZips) as decimal text. With
  /// \p tls the server has a self-signed certificate for 127.0.0.1 and
  /// localhost and asks for none.
  explicit MisbehavingServer(Misbehaviour what, const std::string &data = "", bool tls = false);
  ~MisbehavingServer();
  MisbehavingServer(const MisbehavingServer &) = delete;
  MisbehavingServer &operator=(const MisbehavingServer &) = delete;

  bool Ready() const { return ready_; }
  int Port() const { return port_; }
  /// "http://127.0.0.1:port" (or https) + \p path.
  std::string Url(const std::string &path = "/") const;
  /// How many requests the server has read whole so far: each is counted
  /// before anything of its answer is sent.
  int Requests() const;
  /// A folder holding only the server's certificate (PEM), to trust it.
  std::string TrustedFolder() const { return folder_.File("trusted"); }
  /// Ends the server and every connection it holds.
  void Stop();

  /// Runs \p call on a thread of its own and answers its result. When it has
  /// not ended after a bound far above any limit a test sets, the server is
  /// stopped, which ends an exchange still waiting on it, and the test fails:
  /// a client that waits without limit fails the test instead of hanging it.
  template <class Call> auto Bounded(Call call) {
    auto result = std::async(std::launch::async, std::move(call));
    if (result.wait_for(kBound) != std::future_status::ready) {
      ADD_FAILURE() << "the exchange was still waiting after " << kBound.count() << " s";
      Stop();
    }
    return result.get();
  }

  /// Room for a loaded two-core machine under the sanitizers; the tests' own
  /// limits are a second or two.
  static constexpr std::chrono::seconds kBound{60};
  /// The processor time the server may use. Each misbehaviour is cheap to
  /// make (well under a second): a server that prepared for longer would
  /// race the wait for its port on a loaded machine; here it ends at once,
  /// on any machine, and the test fails every time instead of sometimes.
  static constexpr int kCpuSeconds = 5;

private:
  TempFolder folder_;
  int port_ = 0;
  bool tls_ = false;
  bool ready_ = false;
  std::unique_ptr<ChildProcess> process_;
};

/// A clock whose monotonic count moves \p msPerRequest for each request
/// \p server has read (its wall time is the machine's, its Sleep returns at
/// once): a limit under test runs out after so many requests, however fast
/// or slow the machine.
class RequestClock : public runtime::Clock {
public:
  RequestClock(const MisbehavingServer &server, uint64_t msPerRequest)
      : server_(server), msPerRequest_(msPerRequest) {}
  runtime::SystemTimePoint UtcNow() override { return machine_.UtcNow(); }
  uint64_t MonotonicMs() override {
    return msPerRequest_ * static_cast<uint64_t>(server_.Requests());
  }
  void Sleep(std::chrono::milliseconds) override {}

private:
  const MisbehavingServer &server_;
  const uint64_t msPerRequest_;
  runtime::SystemClock machine_;
};
} // namespace vekt::testing
