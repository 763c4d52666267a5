/*
 * Turns dates, times and zones into mail header text and back, and reads the clock for the tick
 * helpers. Writing goes through Rfc822DateTime, which adds the current local offset. Reading goes
 * through DecodeMailDateTime, which tries each word of the text as a zone, a number, a time and a
 * month in turn, then moves the result from the writer's zone to the local one. Zones are held as
 * minutes east of UTC throughout.
 */
#include "net/mail_dates.h"

#include "base/months.h"
#include "net/utilities.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format_settings.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace vekt::net {
using runtime::TDateTime;

int LocalUtcOffsetMinutes() {
  return runtime::LocalZoneNow().OffsetMinutes;
}

std::string LocalUtcOffsetText() {
  // The sign is taken from the whole offset and the digits from its absolute value, so -210 gives
  // "-0330" and -30 still shows its minus as "-0030".
  const int offset = LocalUtcOffsetMinutes();
  char text[16];
  std::snprintf(text, sizeof text, "%c%.2d%.2d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                std::abs(offset) % 60);
  return text;
}

// Fixed English names, whatever the locale, as mail headers require. Sunday stands first because
// DayOfWeek counts from 1 at Sunday.
static const char *const englishDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char *const englishMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string Rfc822DateTime(TDateTime value) {
  int year, month, day;
  runtime::DecodeDate(value, year, month, day);
  // Not a calendar date (not a number, or too far from 1899-12-30): there is
  // no day or month name to write.
  if (month < 1)
    throw runtime::EConvertError("Invalid argument to date encode");
  // The colons are quoted: the settings' time separator must not creep in.
  return std::string(englishDays[runtime::DayOfWeek(value) - 1]) + ", " + std::to_string(day) +
         " " + englishMonths[month - 1] + " " +
         runtime::FormatDateTime("yyyy hh\":\"nn\":\"ss", value) + " " + LocalUtcOffsetText();
}

namespace {
// A zone abbreviation in capitals and its whole hours east of UTC; names are compared exactly, so
// callers must uppercase first.
struct ZoneName {
  const char *name;
  int hours;
};
} // namespace

static constexpr ZoneName zoneNames[] = {
    {"UT", 0},     {"UTC", 0},   {"GMT", 0},   {"WET", 0},    {"CET", 1},   {"FWT", 1},
    {"MET", 1},    {"MEWT", 1},  {"SWT", 1},   {"EET", 2},    {"MEST", 2},  {"MESZ", 2},
    {"SST", 2},    {"FST", 2},   {"CEST", 2},  {"BT", 3},     {"ZP4", 4},   {"ZP5", 5},
    {"ZP6", 6},    {"WAST", 7},  {"CCT", 8},   {"WADT", 8},   {"JST", 9},   {"GST", 10},
    {"EADT", 11},  {"IDLE", 12}, {"NZST", 12}, {"NZT", 12},   {"NZDT", 13}, {"WAT", -1},
    {"BST", -1},   {"AT", -2},   {"ADT", -3},  {"AST", -4},   {"EDT", -4},  {"EST", -5},
    {"CDT", -5},   {"CST", -6},  {"MDT", -6},  {"MST", -7},   {"PDT", -7},  {"PST", -8},
    {"YDT", -8},   {"YST", -9},  {"HDT", -9},  {"AHST", -10}, {"CAT", -10}, {"HST", -10},
    {"EAST", -10}, {"NT", -11},  {"IDLW", -12}};

// Two decimal digits, or 0 when either is not a digit.
static int TwoDigits(std::string_view text, size_t at) {
  // The length is checked before either character is read, so a short text gives 0 instead of
  // reading past its end.
  if (text.size() < at + 2 || !std::isdigit(static_cast<unsigned char>(text[at])) ||
      !std::isdigit(static_cast<unsigned char>(text[at + 1])))
    return 0;
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

bool DecodeZoneText(std::string_view text, int &zone) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    // Tested before the digits are read, since as plain digits it would come out as offset 0,
    // which is UTC and not local time.
    if (text == "-0000") {
      zone = LocalUtcOffsetMinutes();
    } else if (text.size() > 4) {
      // The sign is applied to the sum, not to the hours alone: "-0330" reads 3 * 60 + 30 = 210
      // and becomes -210.
      const int minutes = TwoDigits(text, 1) * 60 + TwoDigits(text, 3);
      zone = text[0] == '-' ? -minutes : minutes;
    }
    return true;
  }
  for (const ZoneName &z : zoneNames)
    if (text == z.name) {
      zone = z.hours * 60;
      return true;
    }
  return false;
}

// The month rows a date may be written with. The Brazilian names stand first,
// where the program's own settings would be; the Czech row is Windows-1250.
static const std::array<std::array<std::string_view, 12>, 7> &MonthRows() {
  // Some Czech literals are split because a hex escape swallows every hex digit after it: "\xF8"
  // followed directly by "e" would be read as one longer escape.
  static const std::array<std::array<std::string_view, 12>, 7> rows = {{
      base::MesesAbreviados,
      {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
      {"jan", "fév", "mar", "avr", "mai", "jun", "jul", "aoû", "sep", "oct", "nov", "déc"},
      {"jan", "fev", "mar", "avr", "mai", "jun", "jul", "aou", "sep", "oct", "nov", "dec"},
      {"Jan", "Feb", "Mar", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
      {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
      {"Led",
       "\xDA"
       "no",
       "B\xF8"
       "e",
       "Dub", "Kv\xEC",
       "\xC8"
       "en",
       "\xC8"
       "ec",
       "Srp", "Z\xE1\xF8", "\xD8\xEDj", "Lis", "Pro"},
  }};
  return rows;
}

int MonthNumberOf(std::string_view text) {
  // Both sides are uppercased by the same function, so "dec", "Dec" and "DEC" all match. The whole
  // text must equal a name; "December" gives 0.
  const std::string upper = runtime::AnsiUpperCase(text);
  for (int month = 0; month < 12; ++month)
    for (const auto &row : MonthRows())
      if (runtime::AnsiUpperCase(row[month]) == upper)
        return month + 1;
  return 0;
}

TDateTime TimeFromText(std::string_view text) {
  std::string time(text);
  // Whatever follows two digits after the last colon is cut: "14:05:09.123" becomes "14:05:09",
  // while "14:05" is left alone.
  const size_t colon = time.rfind(':');
  if (colon != std::string::npos && time.size() - colon - 1 > 2)
    time.erase(colon + 3);
  const runtime::TFormatSettings &settings = runtime::FormatSettings();
  // The parser expects the separator from the settings, so a locale that doesn't use a colon would
  // otherwise reject mail times.
  for (char &c : time)
    if (c == ':')
      c = settings.TimeSeparator;
  TDateTime value;
  // Failure is -1 because 0 is a valid answer, midnight.
  return runtime::TryStrToTime(time, value, settings) ? value : TDateTime(-1);
}

static int PositiveNumber(const std::string &token) {
  // Nine digits at most always fit an int. Zero, signs and mixed text all give 0, which the caller
  // takes as "not a number".
  if (token.empty() || token.size() > 9)
    return 0;
  for (const char c : token)
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return 0;
  return std::atoi(token.c_str());
}

TDateTime DecodeMailDateTime(std::string_view text) {
  if (text.empty())
    return TDateTime();
  // "10-Dec-2026" splits into three tokens, while " -0300" stays a zone.
  std::string rest(text);
  // The look back is into the untouched text: in the changed copy, a dash just turned into a blank
  // would make a second dash look like the start of a zone.
  for (size_t i = 0; i < rest.size(); ++i)
    if (rest[i] == '-' && (i == 0 || text[i - 1] != ' '))
      rest[i] = ' ';

  int year = 0, month = 0, day = 0, zone = 0;
  TDateTime time;
  while (!rest.empty()) {
    // Each pass takes one word off the front, and the loop ends when none is left. Words are
    // uppercased because the zone table is in capitals; repeated blanks give empty words, which
    // are skipped.
    const std::string token = runtime::AnsiUpperCase(FetchPart(rest, " "));
    if (token.empty())
      continue;
    if (DecodeZoneText(token, zone))
      continue;
    if (const int number = PositiveNumber(token)) {
      // The first number below 32 is the day. A later one is the year if it is above 12 or the
      // month is already known, so in "3 Dec 26" the 3 is the day and 26 becomes 2026. 98 becomes
      // 1998, and four digits stay as they are.
      if (day == 0 && number < 32) {
        day = number;
      } else if (year == 0 && (number > 12 || month > 0)) {
        year = number;
        if (year < 32)
          year += 2000;
        if (year < 1000)
          year += 1900;
      }
    } else if (CountChar(token, ':') >= 2) {
      const TDateTime t = TimeFromText(token);
      // An unreadable time is ignored, leaving midnight or the time read before it.
      if (t.Value() != -1)
        time = t;
    } else if (token.find(':') != std::string::npos) {
      // A time without seconds is not trusted to be one.
    } else if (token == "DST") {
      // Adds to the zone read so far, so it counts only after the zone name: "EST DST" gives -300
      // + 60 = -240.
      zone += 60;
    } else if (month == 0) {
      // Weekday names also land here; they give 0, which leaves the month open for a later word.
      month = MonthNumberOf(token);
    }
  }
  year = year ? year : 1980;
  month = month ? std::min(month, 12) : 1;
  // The day is cut to the month's length, so 31 Nov becomes 30 Nov instead of failing to encode.
  day = std::min(day ? day : 1, runtime::DaysInAMonth(year, month));
  TDateTime date;
  if (!runtime::TryEncodeDate(year, month, day, date))
    return TDateTime();
  // From the writer's zone to ours.
  zone -= LocalUtcOffsetMinutes();
  // A day has 1440 minutes. For 14:05 GMT read at local offset -180, zone is 0 + 180, so 180 /
  // 1440 = 0.125 day is taken off and the answer is 11:05.
  return TDateTime(date.Value() + time.Value() - zone / 1440.0);
}

uint32_t TickCountMs() {
  // Only the low 32 bits are kept, so the count restarts about every 49.7 days; compare two
  // readings through TickDifference, not with < or >.
  return static_cast<uint32_t>(runtime::CurrentClock().MonotonicMs());
}

// From 0xFFFFFFF0 to 0x10 the answer is 32, although the new reading is the smaller number.
uint32_t TickDifference(uint32_t oldTick, uint32_t newTick) {
  return newTick - oldTick; // unsigned: modulo 2^32, so a wrap still counts forward
}

void SleepMs(uint32_t milliseconds) {
  runtime::Sleep(milliseconds);
}
} // namespace vekt::net
