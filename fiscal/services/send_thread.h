#pragma once
// A send bounded by a thread: the exchange runs on a worker that the caller
// polls, and that it may abandon to an aborting exchange.

#include "fiscal/services/plugins.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vekt::fiscal::services {
/// What a facade shares with its send threads, alive as long as the last of
/// them: the lock that serialises the exchanges, and the count of exchanges
/// that may still read the facade (its settings, its certificate).
class TDFeSendGate {
public:
  std::mutex &Lock() { return lock_; }
  void Begin();
  void End();
  /// Returns once no exchange reads the facade any more.
  void WaitIdle();

private:
  std::mutex lock_;
  std::mutex countLock_;
  std::condition_variable idle_;
  int running_ = 0;
};

/// One exchange on a worker thread, with its own HTTP plug-in. Destroying it
/// waits for the worker; after Abandonar the worker owns what it uses and
/// frees it when the aborted exchange returns.
class TDFeSendThread {
public:
  /// Starts at once. \p httpClass makes the thread's plug-in, with the
  /// facade as owner. \throws EVektDFeException "TDFeSendThread, parâmetros
  /// inválidos" without a facade, a text or an address.
  TDFeSendThread(TDFeSSL *dfeSSL, TDFeSSLHttpClassClass httpClass, const std::string &ConteudoXML,
                 const std::string &URL, const std::string &SoapAction,
                 const std::string &MimeType);
  ~TDFeSendThread();
  TDFeSendThread(const TDFeSendThread &) = delete;
  TDFeSendThread &operator=(const TDFeSendThread &) = delete;

  /// True once the worker ended, or has a reply or an error.
  bool Concluido() const;
  std::string Resultado() const;
  std::string Erro() const;
  /// Lets the worker go: a running exchange is aborted through the plug-in,
  /// and nothing it answers afterwards is kept. The object may then be
  /// destroyed at once.
  void Abandonar();

private:
  struct Estado;
  static void Executar(const std::shared_ptr<Estado> &estado);

  std::shared_ptr<Estado> estado_;
  std::thread thread_;
};
} // namespace vekt::fiscal::services
