#pragma once

// Calls run on the main thread (the process's first thread) for other
// threads. A worker hands a call to Synchronize and waits until the main
// thread has run it; the main thread runs what is queued whenever it calls
// CheckSynchronize (from its event loop, or a test pumping the queue).
#include <functional>

namespace vekt::runtime {
/// Whether the calling thread is the process's first thread.
bool IsMainThread();

/// Runs \p call on the main thread: at once when called there; from any
/// other thread it is queued, the poster (if any) is told, and the caller
/// waits until the main thread has run it. An exception the call raises is
/// raised again in the calling thread.
void Synchronize(std::function<void()> call);

/// On the main thread: runs every queued call in order, first waiting up to
/// \p timeoutMs for one when none is queued; true when any ran. On another
/// thread it does nothing and answers false.
bool CheckSynchronize(int timeoutMs = 0);

/// \p poster is called, on the queuing thread, each time a call is queued,
/// so an event loop can wake up and call CheckSynchronize. Empty: none.
void SetSynchronizePoster(std::function<void()> poster);

/// While it lives, \p handler is what the main thread does whenever it waits
/// for something outside the program (a transfer, the pause between two
/// polls): a window draws itself and answers its desktop there, with its
/// user's input held. Made and ended on the main thread; scopes nest, the
/// innermost one counts.
class WaitHandlerScope {
public:
  explicit WaitHandlerScope(std::function<void()> handler);
  ~WaitHandlerScope();
  WaitHandlerScope(const WaitHandlerScope &) = delete;
  WaitHandlerScope &operator=(const WaitHandlerScope &) = delete;

private:
  std::function<void()> previous_;
};

/// Called at least every 50 ms by the waits that may last (an HTTPS
/// exchange, Sleep): on the main thread it runs the wait handler, never
/// inside itself, and answers true when it ran one; anywhere else it does
/// nothing and answers false.
bool WhileWaiting();
} // namespace vekt::runtime
