#include "platform/runtime/clock.h"

#include "platform/runtime/synchronize.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace vekt::runtime {
using std::chrono::milliseconds;

// The millisecond line (DateTimeToMilliseconds) at 1970-01-01 00:00 UTC.
constexpr int64_t UnixEpochMSecs = (int64_t{DateDelta} + 25569) * MSecsPerDay;

static int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

SystemTimePoint SystemClock::UtcNow() {
  return std::chrono::floor<milliseconds>(std::chrono::system_clock::now());
}

uint64_t SystemClock::MonotonicMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void SystemClock::Sleep(milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

FakeClock::FakeClock(SystemTimePoint utc, milliseconds step) : utc_(utc), step_(step) {}

FakeClock::FakeClock(TDateTime utc, milliseconds step) : FakeClock(ToTimePoint(utc), step) {}

// The wall time and the tick count move together; called with lock_ held.
void FakeClock::MoveOn(milliseconds duration) {
  utc_ += duration;
  monotonicMs_ += duration.count();
}

SystemTimePoint FakeClock::UtcNow() {
  std::lock_guard guard(lock_);
  const SystemTimePoint now = utc_;
  MoveOn(step_);
  return now;
}

uint64_t FakeClock::MonotonicMs() {
  std::lock_guard guard(lock_);
  const uint64_t now = monotonicMs_;
  MoveOn(step_);
  return now;
}

void FakeClock::Sleep(milliseconds duration) {
  std::lock_guard guard(lock_);
  MoveOn(duration);
  slept_ += duration;
}

void FakeClock::SetUtc(SystemTimePoint utc) {
  std::lock_guard guard(lock_);
  utc_ = utc;
}

void FakeClock::SetUtc(TDateTime utc) {
  SetUtc(ToTimePoint(utc));
}

void FakeClock::SetMonotonicMs(uint64_t ms) {
  std::lock_guard guard(lock_);
  monotonicMs_ = ms;
}

void FakeClock::Advance(milliseconds duration) {
  std::lock_guard guard(lock_);
  MoveOn(duration);
}

milliseconds FakeClock::Slept() const {
  std::lock_guard guard(lock_);
  return slept_;
}

static std::atomic<Clock *> &InstalledClock() {
  static std::atomic<Clock *> clock{nullptr};
  return clock;
}

Clock &CurrentClock() {
  static SystemClock machine;
  Clock *installed = InstalledClock().load();
  return installed ? *installed : machine;
}

ScopedClock::ScopedClock(Clock &clock) : previous_(InstalledClock().exchange(&clock)) {}

ScopedClock::~ScopedClock() {
  InstalledClock().store(previous_);
}

TimeZoneScope::TimeZoneScope(const std::string &tz) {
  if (const char *current = std::getenv("TZ"))
    saved_ = current;
  ::setenv("TZ", tz.c_str(), 1);
  ::tzset();
}

TimeZoneScope::~TimeZoneScope() {
  if (saved_)
    ::setenv("TZ", saved_->c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// Seconds east of UTC at a Unix second, with the summer-time flag. Some old
// offsets have seconds (local mean time), so seconds are kept here.
static std::pair<int64_t, bool> LocalOffsetAt(int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm fields{};
  if (!::localtime_r(&t, &fields))
    return {0, false};
  return {fields.tm_gmtoff, fields.tm_isdst > 0};
}

LocalZone LocalZoneAt(SystemTimePoint utc) {
  const int64_t seconds = FloorDiv(utc.time_since_epoch().count(), MSecsPerSec);
  const auto [offset, daylight] = LocalOffsetAt(seconds);
  return {static_cast<int>(offset / SecsPerMin), daylight};
}

LocalZone LocalZoneNow() {
  return LocalZoneAt(CurrentClock().UtcNow());
}

TDateTime ToDateTime(SystemTimePoint point) {
  // Far beyond the year 9999 either way, and still safe to add: the
  // conversion refuses it with its own error.
  constexpr int64_t limit = int64_t{1} << 50;
  return MillisecondsToDateTime(UnixEpochMSecs +
                                std::clamp(point.time_since_epoch().count(), -limit, limit));
}

SystemTimePoint ToTimePoint(TDateTime value) {
  return SystemTimePoint(milliseconds(DateTimeToMilliseconds(value) - UnixEpochMSecs));
}

TDateTime NowUtc() {
  return ToDateTime(CurrentClock().UtcNow());
}

void Sleep(uint32_t ms) {
  // The main thread's wait handler runs between steps of the pause.
  constexpr milliseconds step(50);
  Clock &clock = CurrentClock();
  milliseconds left(ms);
  while (left > step && WhileWaiting()) {
    clock.Sleep(step);
    left -= step;
  }
  clock.Sleep(left);
}

TDateTime UtcToLocal(TDateTime utc) {
  const int64_t msecs = DateTimeToMilliseconds(utc);
  const int64_t offset = LocalOffsetAt(FloorDiv(msecs - UnixEpochMSecs, MSecsPerSec)).first;
  return MillisecondsToDateTime(msecs + offset * MSecsPerSec);
}

TDateTime LocalToUtc(TDateTime local) {
  const int64_t msecs = DateTimeToMilliseconds(local);
  const int64_t seconds = FloorDiv(msecs - UnixEpochMSecs, MSecsPerSec); // as if it were UTC
  // The offsets in force a day before and a day after: a local time can only
  // mean one of these two, and zones change offset far less often than daily.
  const int64_t before = LocalOffsetAt(seconds - SecsPerDay).first;
  const int64_t after = LocalOffsetAt(seconds + SecsPerDay).first;
  const auto fits = [&](int64_t offset) { return LocalOffsetAt(seconds - offset).first == offset; };
  int64_t offset = before; // also for a time in the gap: it lands after the change
  if (before != after) {
    if (fits(before) && fits(after))
      offset = std::max(before, after); // the earlier of the two instants
    else if (fits(after))
      offset = after;
  }
  return MillisecondsToDateTime(msecs - offset * MSecsPerSec);
}

int64_t DateTimeToUnix(TDateTime value, bool inputIsUtc) {
  if (!inputIsUtc)
    value = LocalToUtc(value);
  return FloorDiv(DateTimeToMilliseconds(value) - UnixEpochMSecs, MSecsPerSec);
}

TDateTime UnixToDateTime(int64_t seconds, bool returnUtc) {
  constexpr int64_t limit = int64_t{1} << 40; // as in ToDateTime, safe to multiply
  const milliseconds msecs(std::clamp(seconds, -limit, limit) * MSecsPerSec);
  const TDateTime utc = ToDateTime(SystemTimePoint(msecs));
  return returnUtc ? utc : UtcToLocal(utc);
}
} // namespace vekt::runtime
