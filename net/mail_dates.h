#pragma once

#include "platform/runtime/datetime.h"

#include <cstdint>
#include <string>
#include <string_view>

// Times as mail and HTTP write them, the local UTC offset, and the millisecond
// tick count. Every reading of the time goes through the runtime's clock.
namespace vekt::net {
/// Minutes east of UTC of the local time now (-180 in Brasília).
int LocalUtcOffsetMinutes();
/// The local offset as "+hhnn" or "-hhnn" ("-0300").
std::string LocalUtcOffsetText();
/// "Thu, 3 Dec 2026 14:05:09 -0300": English names, the day without a leading
/// zero, and the local offset of now.
/// \throws runtime::EConvertError "Invalid argument to date encode" for a value
/// that is no calendar date (not a number, too far from 1899-12-30).
std::string Rfc822DateTime(runtime::TDateTime value);

/// Reads a zone: "+hhmm"/"-hhmm" or an abbreviation such as "EST" (upper
/// case), setting \p zone in minutes east of UTC; "-0000" means local time.
/// False for an unknown name. A signed text of four characters or fewer is
/// accepted without changing \p zone.
bool DecodeZoneText(std::string_view text, int &zone);
/// 1..12 for a three-letter month name in Portuguese, English, French,
/// German or Czech (Windows-1250 bytes), any case; 0 when unknown.
int MonthNumberOf(std::string_view text);
/// The time of day of "hh:nn[:ss]" (fractions of a second dropped), or -1.
runtime::TDateTime TimeFromText(std::string_view text);
/// Reads a date as mail, HTTP and news headers write it ("Thu, 03 Dec 2026
/// 14:05:09 -0300", "03-Dec-26 14:05:09 GMT"...) and answers it in local time;
/// a date without a zone is taken as UTC. Missing parts default to 1980-01-01
/// 00:00; 0 for an empty text. Never raises.
runtime::TDateTime DecodeMailDateTime(std::string_view text);

/// Milliseconds of the clock's monotonic count, cut to 32 bits: it wraps.
uint32_t TickCountMs();
/// Milliseconds from \p oldTick to \p newTick, across a wrap too.
uint32_t TickDifference(uint32_t oldTick, uint32_t newTick);
/// Suspends the thread through the clock (a test clock moves on instead).
void SleepMs(uint32_t milliseconds);
} // namespace vekt::net
