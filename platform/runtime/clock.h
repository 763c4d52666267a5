#pragma once

#include "platform/runtime/datetime.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// The one source of time of the program, and the local time zone. Everything
// that reads the time goes through CurrentClock(), so a test puts a FakeClock
// in its place (ScopedClock) and never waits or ages. The local time zone is
// the C library's (the TZ variable), never the locale.
namespace vekt::runtime {
/// A UTC instant to the millisecond (a wide enough range for every date).
using SystemTimePoint =
    std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>;

class Clock {
public:
  virtual ~Clock() = default;
  /// The current instant.
  virtual SystemTimePoint UtcNow() = 0;
  /// Milliseconds from an arbitrary origin; never goes back, whatever is done
  /// to the wall clock.
  virtual uint64_t MonotonicMs() = 0;
  /// Suspends the calling thread for \p duration (a fake clock moves on instead).
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

/// The machine's clock.
class SystemClock final : public Clock {
public:
  SystemTimePoint UtcNow() override;
  uint64_t MonotonicMs() override;
  void Sleep(std::chrono::milliseconds duration) override;
};

/// A clock that moves only when told to: by Advance, by Sleep, or by \p step
/// after every reading (UtcNow or MonotonicMs), so that a loop waiting for time
/// to pass ends without sleeping. The wall time and the tick count move together.
/// Safe to use from several threads.
class FakeClock final : public Clock {
public:
  explicit FakeClock(SystemTimePoint utc, std::chrono::milliseconds step = {});
  explicit FakeClock(TDateTime utc, std::chrono::milliseconds step = {});

  SystemTimePoint UtcNow() override;
  uint64_t MonotonicMs() override;
  void Sleep(std::chrono::milliseconds duration) override;

  void SetUtc(SystemTimePoint utc);
  void SetUtc(TDateTime utc);
  void SetMonotonicMs(uint64_t ms);
  void Advance(std::chrono::milliseconds duration);
  /// The total of every Sleep so far.
  std::chrono::milliseconds Slept() const;

private:
  void MoveOn(std::chrono::milliseconds duration);

  mutable std::mutex lock_;
  SystemTimePoint utc_;
  uint64_t monotonicMs_ = 0;
  std::chrono::milliseconds step_;
  std::chrono::milliseconds slept_{0};
};

/// The process-wide clock: the machine's, unless a ScopedClock replaced it.
Clock &CurrentClock();

/// Puts \p clock in place of the process-wide clock until it goes out of
/// scope, then restores the previous one. Nest them in stack order.
class ScopedClock {
public:
  explicit ScopedClock(Clock &clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock &) = delete;
  ScopedClock &operator=(const ScopedClock &) = delete;

private:
  Clock *previous_;
};

/// Sets TZ (and tzset) for the scope, then restores it (tests). Not for use
/// while other threads read local times.
class TimeZoneScope {
public:
  explicit TimeZoneScope(const std::string &tz);
  ~TimeZoneScope();
  TimeZoneScope(const TimeZoneScope &) = delete;
  TimeZoneScope &operator=(const TimeZoneScope &) = delete;

private:
  std::optional<std::string> saved_;
};

/// What the local time zone says of one instant: the offset in minutes east of
/// UTC (-180 for Brasília; the Windows bias is its negative) and whether that
/// offset is summer time.
struct LocalZone {
  int OffsetMinutes = 0;
  bool Daylight = false;
};
LocalZone LocalZoneAt(SystemTimePoint utc);
/// LocalZoneAt the current clock's instant.
LocalZone LocalZoneNow();

/// Exact both ways. \throws EConvertError "Invalid argument to date encode" outside the
/// years 1..9999.
TDateTime ToDateTime(SystemTimePoint point);
SystemTimePoint ToTimePoint(TDateTime value);

/// The current UTC date and time from the process clock, to the millisecond.
TDateTime NowUtc();
/// Sleeps through the process clock; on the main thread the wait handler
/// (WaitHandlerScope) runs every 50 ms of the pause.
void Sleep(uint32_t milliseconds);

/// Local date-times of the C library's time zone. A local time that happens
/// twice (summer time ending) is read as the first of the two; one that never
/// happens (summer time starting) is read with the offset in force before the
/// change, so it lands after the gap.
TDateTime UtcToLocal(TDateTime utc);
TDateTime LocalToUtc(TDateTime local);

/// Whole seconds since 1970-01-01 UTC, rounded toward the past. With
/// \p inputIsUtc false the value is local time and is converted first.
int64_t DateTimeToUnix(TDateTime value, bool inputIsUtc = true);
/// \throws EConvertError "Invalid argument to date encode" outside the years 1..9999.
TDateTime UnixToDateTime(int64_t seconds, bool returnUtc = true);
} // namespace vekt::runtime
