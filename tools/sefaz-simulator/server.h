#pragma once
// The TLS listener on 127.0.0.1: OpenSSL 3 linked directly, client
// certificates required and verified, HTTP/1.1 with keep-alive, a bounded
// number of connections each on its own thread.

#include "tools/sefaz-simulator/simulator.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace vekt::sefazsim {
struct ServerOptions {
  std::string certFile;  ///< the server's certificate (PEM, chain after it)
  std::string keyFile;   ///< its key (PEM)
  std::vector<std::string> clientCaPem; ///< CAs a client certificate must chain to
  int port = 0;          ///< 0: a free one
  bool tls13Only = false;
  /// A client certificate is asked for, checked when given, but not required
  /// (a download without one).
  bool clientOptional = false;
  int maxConnections = 32;
  int readTimeoutMs = 10000;
};

/// Every PEM certificate of \p path (a file, or every file of a folder), each
/// as its own PEM text. \throws std::runtime_error when there is none.
std::vector<std::string> ReadPemCertificates(const std::string &path);

class TlsServer {
public:
  /// Binds and listens. \throws std::runtime_error with the reason.
  TlsServer(ServerOptions options, Simulator &simulator);
  ~TlsServer();
  TlsServer(const TlsServer &) = delete;
  TlsServer &operator=(const TlsServer &) = delete;

  int Port() const { return port_; }
  /// Accepts connections until \p stop is set; then closes every connection
  /// and returns when their threads are done.
  void Run(const std::atomic<bool> &stop);

private:
  void Serve(int fd, std::string address);
  bool WaitOrStop(int delayMs);

  ServerOptions options_;
  Simulator &simulator_;
  SSL_CTX *context_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<int> open_;
  int running_ = 0;
  bool stopping_ = false;
};
} // namespace vekt::sefazsim
