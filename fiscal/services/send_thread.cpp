/*
 * Runs one HTTP exchange on a worker thread so that the caller can poll it, wait for it or walk
 * away. Caller and worker meet only in a shared Estado, which the worker's own pointer keeps alive
 * after the caller has gone. The gate does two jobs: its lock lets one exchange run at a time, and
 * its counter lets WaitIdle hold until each Begin has had its End.
 */
#include "fiscal/services/send_thread.h"

#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/dfe_ssl.h"

#include <exception>

namespace vekt::fiscal::services {
void TDFeSendGate::Begin() {
  std::lock_guard guard(countLock_);
  ++running_;
}

void TDFeSendGate::End() {
  std::lock_guard guard(countLock_);
  if (--running_ == 0)
    idle_.notify_all();
}

void TDFeSendGate::WaitIdle() {
  std::unique_lock guard(countLock_);
  // The predicate is tested under countLock_, so a spurious wake-up or an End that came earlier is
  // handled.
  idle_.wait(guard, [this] { return running_ == 0; });
}

struct TDFeSendThread::Estado {
  std::shared_ptr<TDFeSendGate> gate;
  std::unique_ptr<TDFeSSLHttpClass> http;
  std::string conteudoXML, url, soapAction, mimeType;
  mutable std::mutex lock; // resultado and erro, written once by the worker
  std::string resultado, erro;
  std::atomic<bool> ocioso{true};
  std::atomic<bool> terminado{false};
  std::atomic<bool> abandonado{false};
};

TDFeSendThread::TDFeSendThread(TDFeSSL *dfeSSL, TDFeSSLHttpClassClass httpClass,
                               const std::string &ConteudoXML, const std::string &URL,
                               const std::string &SoapAction, const std::string &MimeType) {
  if (!dfeSSL || !httpClass || ConteudoXML.empty() || URL.empty())
    throw model::EVektDFeException("TDFeSendThread, parâmetros inválidos");
  estado_ = std::make_shared<Estado>();
  estado_->gate = dfeSSL->SendGate();
  estado_->http = httpClass(*dfeSSL);
  estado_->conteudoXML = ConteudoXML;
  estado_->url = URL;
  estado_->soapAction = SoapAction;
  estado_->mimeType = MimeType;
  // Counted before the worker exists, so the facade cannot miss it.
  estado_->gate->Begin();
  try {
    thread_ = std::thread([estado = estado_] { Executar(estado); });
  } catch (...) {
    // Without a worker nobody else would call End, and WaitIdle would block forever.
    estado_->gate->End();
    throw;
  }
}

TDFeSendThread::~TDFeSendThread() {
  if (thread_.joinable())
    thread_.join();
}

void TDFeSendThread::Executar(const std::shared_ptr<Estado> &estado) {
  estado->ocioso = false;
  std::string resultado, erro;
  {
    std::lock_guard envio(estado->gate->Lock());
    try {
      // Abandoned while it waited for the lock: the exchange is not started.
      if (!estado->abandonado)
        resultado = estado->http->Enviar(estado->conteudoXML, estado->url, estado->soapAction,
                                         estado->mimeType, "", true);
    } catch (const std::exception &e) {
      erro = e.what();
    } catch (...) {
      erro = "Erro desconhecido";
    }
    estado->ocioso = true;
  }
  // From here on nothing reads the facade.
  estado->gate->End();
  {
    // Both texts change under one lock, and terminado is set only afterwards, so a poller that
    // sees it finds them complete.
    std::lock_guard guard(estado->lock);
    estado->resultado = std::move(resultado);
    estado->erro = std::move(erro);
  }
  estado->terminado = true;
}

bool TDFeSendThread::Concluido() const {
  if (estado_->terminado)
    return true;
  // An empty reply without an error satisfies neither test; only terminado reports that one.
  std::lock_guard guard(estado_->lock);
  return !estado_->resultado.empty() || !estado_->erro.empty();
}

std::string TDFeSendThread::Resultado() const {
  std::lock_guard guard(estado_->lock);
  return estado_->resultado;
}

std::string TDFeSendThread::Erro() const {
  std::lock_guard guard(estado_->lock);
  return estado_->erro;
}

void TDFeSendThread::Abandonar() {
  estado_->abandonado = true;
  // The exchange makes a second call skip Abortar, as does a worker that has already finished
  // sending.
  if (!estado_->ocioso.exchange(true))
    estado_->http->Abortar();
  // Once detached, the thread is no longer joinable, so the destructor does not wait.
  if (thread_.joinable())
    thread_.detach();
}
} // namespace vekt::fiscal::services
