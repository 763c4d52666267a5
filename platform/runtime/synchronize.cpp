#include "platform/runtime/synchronize.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace vekt::runtime {
namespace {
struct PendingCall {
  std::function<void()> call;
  std::exception_ptr error;
  bool done = false;
};

struct CallQueue {
  std::mutex lock;
  std::condition_variable queued; // the main thread waits here
  std::condition_variable ran;    // the queuing threads wait here
  std::deque<PendingCall *> calls;
  std::function<void()> poster;
};
} // namespace

// Never destroyed: threads still ending while the program's statics go may
// queue calls up to the last moment.
static CallQueue &Queue() {
  static CallQueue &queue = *new CallQueue;
  return queue;
}

bool IsMainThread() {
  return ::gettid() == ::getpid();
}

void Synchronize(std::function<void()> call) {
  if (IsMainThread()) {
    call();
    return;
  }
  CallQueue &q = Queue();
  PendingCall pending;
  pending.call = std::move(call);
  std::function<void()> poster;
  {
    std::lock_guard guard(q.lock);
    q.calls.push_back(&pending);
    poster = q.poster;
  }
  q.queued.notify_all();
  if (poster)
    poster();
  std::unique_lock guard(q.lock);
  q.ran.wait(guard, [&pending] { return pending.done; });
  if (pending.error)
    std::rethrow_exception(pending.error);
}

bool CheckSynchronize(int timeoutMs) {
  if (!IsMainThread())
    return false;
  CallQueue &q = Queue();
  std::unique_lock guard(q.lock);
  if (q.calls.empty() && timeoutMs > 0)
    q.queued.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                      [&q] { return !q.calls.empty(); });
  bool any = false;
  while (!q.calls.empty()) {
    PendingCall *pending = q.calls.front();
    q.calls.pop_front();
    guard.unlock(); // the call may itself queue or wait for others
    try {
      pending->call();
    } catch (...) {
      pending->error = std::current_exception();
    }
    guard.lock();
    pending->done = true;
    q.ran.notify_all();
    any = true;
  }
  return any;
}

void SetSynchronizePoster(std::function<void()> poster) {
  CallQueue &q = Queue();
  std::lock_guard guard(q.lock);
  q.poster = std::move(poster);
}

namespace {
// The main thread's alone: no lock.
std::function<void()> waitHandler;
bool inWaitHandler = false;
} // namespace

WaitHandlerScope::WaitHandlerScope(std::function<void()> handler)
    : previous_(std::exchange(waitHandler, std::move(handler))) {}

WaitHandlerScope::~WaitHandlerScope() {
  waitHandler = std::move(previous_);
}

bool WhileWaiting() {
  // A wait inside the handler (an event it handles) must not handle events
  // again under itself.
  if (!waitHandler || inWaitHandler || !IsMainThread())
    return false;
  inWaitHandler = true;
  struct Leave {
    ~Leave() { inWaitHandler = false; }
  } leave;
  waitHandler();
  return true;
}
} // namespace vekt::runtime
