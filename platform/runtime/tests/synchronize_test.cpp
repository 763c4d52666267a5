/*
 * Checks how worker threads get calls run on the main thread, and what that thread does while it
 * waits. A worker's Synchronize queues the call, tells the poster and blocks until
 * CheckSynchronize on the main thread has run it; an exception travels back to the worker. A wait
 * handler, set for a scope, is separate from that queue and runs from WhileWaiting and from long
 * pauses.
 */
#include <gtest/gtest.h>

#include "platform/runtime/synchronize.h"

#include "platform/runtime/clock.h"
#include "platform/runtime/exception.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace vekt::runtime;

// Pumps the queue until \p done; a broken dispatcher fails after many rounds
// instead of hanging.
template <class Done> static bool PumpUntil(Done done) {
  for (int round = 0; round < 3000 && !done(); ++round)
    CheckSynchronize(10);
  // Asks once more, because the last round may have been the one that finished the work.
  return done();
}

TEST(Synchronize, OnTheMainThreadTheCallRunsAtOnce) {
  ASSERT_TRUE(IsMainThread());
  int runs = 0;
  Synchronize([&runs] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(CheckSynchronize()); // nothing was queued
}

TEST(Synchronize, AWorkerWaitsUntilTheMainThreadRanItsCalls) {
  std::vector<std::string> log; // touched only on the main thread
  std::atomic<bool> workerDone{false};
  // A plain bool is enough, because it is read only after join, which orders the worker's write
  // before the read.
  bool workerIsMain = true;
  std::thread worker([&] {
    workerIsMain = IsMainThread();
    EXPECT_FALSE(CheckSynchronize()); // only the main thread pumps
    Synchronize([&log] { log.push_back(IsMainThread() ? "first on main" : "first elsewhere"); });
    Synchronize([&log] { log.push_back(IsMainThread() ? "second on main" : "second elsewhere"); });
    workerDone = true;
  });
  // Pumping has to come before join: the worker is blocked until this thread runs its calls, so
  // joining first would leave both waiting forever.
  EXPECT_TRUE(PumpUntil([&] { return workerDone.load(); }));
  worker.join();
  EXPECT_FALSE(workerIsMain);
  EXPECT_EQ(log, (std::vector<std::string>{"first on main", "second on main"}));
}

TEST(Synchronize, AnExceptionOfTheCallReachesTheWorker) {
  std::string caught;
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    try {
      Synchronize([] { throw EAbort(); });
    } catch (const EAbort &e) {
      // Reached only if the exception crossed the threads with its type intact.
      caught = e.what();
    }
    workerDone = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return workerDone.load(); }));
  worker.join();
  EXPECT_EQ(caught, "Operation aborted");
}

TEST(Synchronize, ThePosterHearsOfEveryQueuedCall) {
  std::atomic<int> posted{0};
  SetSynchronizePoster([&posted] { ++posted; });
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    Synchronize([] {});
    Synchronize([] {});
    workerDone = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return workerDone.load(); }));
  worker.join();
  // The poster refers to the local counter, so it is taken off before the counter goes, and after
  // join, when the worker can no longer call it.
  SetSynchronizePoster(nullptr);
  EXPECT_EQ(posted.load(), 2);
}

TEST(Synchronize, TheWaitHandlerRunsOnTheMainThreadOnlyNeverInsideItself) {
  EXPECT_FALSE(WhileWaiting()); // none set
  std::vector<std::string> log;
  {
    WaitHandlerScope outer([&log] { log.push_back("outer"); });
    EXPECT_TRUE(WhileWaiting());
    {
      // The handler waits in turn: that wait handles nothing.
      WaitHandlerScope inner([&log] {
        log.push_back("inner");
        log.push_back(WhileWaiting() ? "nested" : "not nested");
      });
      EXPECT_TRUE(WhileWaiting());
    }
    // With the inner scope gone, the outer handler is back in force, which gives the last entry of
    // the log.
    EXPECT_TRUE(WhileWaiting());
    // Starts as true, so that false can only come from the worker's own call.
    bool ranElsewhere = true;
    std::thread worker([&ranElsewhere] { ranElsewhere = WhileWaiting(); });
    worker.join();
    EXPECT_FALSE(ranElsewhere);
  }
  EXPECT_FALSE(WhileWaiting());
  EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner", "not nested", "outer"}));
}

TEST(Synchronize, APauseOfTheMainThreadRunsTheWaitHandlerEveryFiftyMilliseconds) {
  FakeClock clock(SystemTimePoint{});
  ScopedClock scoped(clock);
  std::vector<uint64_t> at; // when the handler ran, on the pause's clock
  WaitHandlerScope scope([&] { at.push_back(clock.MonotonicMs()); });
  Sleep(120);
  // The handler runs while more than 50 ms are left: at 0 with 120 to go and at 50 with 70 to go,
  // but not in the rest, nor in a pause of just 50.
  EXPECT_EQ(at, (std::vector<uint64_t>{0, 50}));
  EXPECT_EQ(clock.Slept(), std::chrono::milliseconds(120));
  at.clear();
  Sleep(50); // no step of its own
  EXPECT_TRUE(at.empty());
  // Another thread's pause is one piece, its handler none.
  std::thread worker([] { Sleep(200); });
  worker.join();
  EXPECT_TRUE(at.empty());
  // The fake clock adds up the pauses of both threads: 120, 50 and 200.
  EXPECT_EQ(clock.Slept(), std::chrono::milliseconds(370));
}
