#pragma once

// Two pieces of work timed turn about inside one benchmark's loop: a machine
// busy with other work slows both alike, so their ratio holds where two
// benchmarks run one after the other would not compare.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>

namespace vekt::bench {
class Interleaved {
public:
  /// Runs \p work once and adds its times to the first of the pair.
  template <class Work> void First(Work &&work) { Timed(work, first_); }
  /// Runs \p work once and adds its times to the second of the pair.
  template <class Work> void Second(Work &&work) { Timed(work, second_); }

  /// Counters: each one's mean elapsed time per iteration in milliseconds
  /// (\p first and \p second name them), \p ratio, the first's elapsed time
  /// over the second's, and "cpu_" + \p ratio, the same for the time this
  /// thread ran: on a loaded machine the one to read for work done within the
  /// process, where the elapsed ratio holds for work that waits on a server.
  void Report(benchmark::State &state, const std::string &first, const std::string &second,
              const std::string &ratio) const {
    const double iterations = static_cast<double>(state.iterations());
    if (iterations == 0 || second_.elapsed == 0 || second_.cpu == 0)
      return;
    state.counters[first + "_ms"] = first_.elapsed / iterations;
    state.counters[second + "_ms"] = second_.elapsed / iterations;
    state.counters[ratio] = first_.elapsed / second_.elapsed;
    state.counters["cpu_" + ratio] = first_.cpu / second_.cpu;
  }

private:
  struct Times {
    double elapsed = 0, cpu = 0; // milliseconds
  };
  static double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  }
  template <class Work> static void Timed(Work &work, Times &times) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const double cpu = ThreadCpuMs();
    work();
    times.cpu += ThreadCpuMs() - cpu;
    times.elapsed += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  Times first_, second_;
};
} // namespace vekt::bench
