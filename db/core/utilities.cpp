#include "db/core/utilities.h"

#include "db/core/messages.h"
#include "platform/runtime/decimal.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <cmath>
#include <cstdlib>

namespace vekt::db {
int FirstDelimiterPos(std::string_view delimiters, std::string_view text) {
  size_t at = text.find_first_of(delimiters);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

int LastDelimiterPos(std::string_view delimiters, std::string_view text) {
  size_t at = text.find_last_of(delimiters);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

bool HasPrefix(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool HasSuffix(std::string_view text, std::string_view suffix) {
  return suffix.size() <= text.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::unique_ptr<runtime::TStringList> SplitByDelimiters(std::string_view text,
                                                        std::string_view delimiters) {
  auto list = std::make_unique<runtime::TStringList>();
  AssignSplitText(*list, text, delimiters);
  return list;
}

void AssignSplitText(runtime::TStringList &list, std::string_view text,
                     std::string_view delimiters) {
  list.Clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(delimiters, start);
    if (end == std::string_view::npos)
      end = text.size();
    if (end > start)
      list.Add(std::string(text.substr(start, end - start)));
    start = end + 1;
  }
}

std::unique_ptr<runtime::TStringList> SplitByString(std::string_view text,
                                                    std::string_view separator) {
  auto list = std::make_unique<runtime::TStringList>();
  AssignSplitByString(*list, text, separator);
  return list;
}

void AssignSplitByString(runtime::TStringList &list, std::string_view text,
                         std::string_view separator) {
  list.Clear();
  size_t start = 0;
  while (!separator.empty()) {
    size_t at = text.find(separator, start);
    if (at == std::string_view::npos)
      break;
    list.Add(std::string(text.substr(start, at - start)));
    start = at + separator.size();
  }
  if (start < text.size())
    list.Add(std::string(text.substr(start)));
}

// Numbers and dates in SQL never follow the user's separators: '.' for
// decimals, '-' and ':' in dates and times. Made once, never changed.
static const runtime::TFormatSettings &SqlSettings() {
  static const runtime::TFormatSettings settings = [] {
    runtime::TFormatSettings made;
    made.DecimalSeparator = '.';
    made.ThousandSeparator = ',';
    made.TimeSeparator = ':';
    made.DateSeparator = '-';
    return made;
  }();
  return settings;
}

// The words for the values no digits write, in any letter case and with an
// optional sign: PostgreSQL's "NaN", "Infinity" and "-Infinity", SQLite's
// "Inf", and FloatToSqlText's own "NAN" and "INF".
static bool TryNonFiniteText(std::string_view text, Extended &value) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+'))
    text.remove_prefix(1);
  const std::string word = runtime::LowerCase(text);
  if (word == "nan")
    value = std::numeric_limits<Extended>::quiet_NaN();
  else if (word == "inf" || word == "infinity")
    value = negative ? -std::numeric_limits<Extended>::infinity()
                     : std::numeric_limits<Extended>::infinity();
  else
    return false;
  return true;
}

Extended SqlTextToFloatDef(std::string_view text, Extended defaultValue) {
  if (!text.empty() && text.front() == '$')
    text.remove_prefix(1);
  double value = 0;
  if (runtime::TryStrToFloat(text, value, SqlSettings()))
    return value;
  // A number past a double's range (PostgreSQL's numeric goes to 1e131072)
  // is the infinity of its sign, not a text that does not read.
  runtime::TFloatRec digits;
  if (runtime::ParseDecimal(text, '.', digits))
    return runtime::DecimalToDouble(digits);
  Extended nonFinite = 0;
  return TryNonFiniteText(text, nonFinite) ? nonFinite : defaultValue;
}

Extended SqlTextToFloat(std::string_view text) {
  return runtime::StrToFloat(text, SqlSettings());
}

std::string FloatToSqlText(Extended value) {
  return runtime::FloatToStr(static_cast<double>(value), SqlSettings());
}

bool TryFourDecimals(Extended value, runtime::Currency &currency) {
  constexpr Extended scale = runtime::Currency::Scale;
  // Past the range the nearest integer of the product is no int64; below
  // it the product's rounding may put the number one off either way.
  const Extended product = std::nearbyintl(value * scale);
  if (!(product >= -9223372036854775808.0L && product < 9223372036854775808.0L))
    return false;
  const auto nearest = static_cast<int64_t>(product);
  for (int64_t step : {int64_t{0}, int64_t{-1}, int64_t{1}}) {
    int64_t raw = 0;
    if (__builtin_add_overflow(nearest, step, &raw))
      continue;
    if (static_cast<Extended>(raw) / scale == value) {
      currency = runtime::Currency::FromRaw(raw);
      return true;
    }
  }
  return false;
}

std::string CurrencyToSqlText(runtime::Currency value) {
  return runtime::CurrToStr(value, SqlSettings());
}

bool TrySqlTextToCurrency(std::string_view text, runtime::Currency &value) {
  return runtime::TryStrToCurr(text, value, SqlSettings());
}

int64_t TruncateFloat(Extended value) {
  if (!(value > -9223372036854775809.0L && value < 9223372036854775808.0L))
    throw runtime::EInvalidOp();
  return static_cast<int64_t>(value);
}

const char *NonFiniteName(Extended value) {
  return std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity";
}

bool TextToBool(std::string_view text) {
  std::string upper = runtime::UpperCase(text);
  if (upper == "Y" || upper == "YES" || upper == "T" || upper == "TRUE")
    return true;
  // A decimal integer of any length: true unless every digit is zero.
  size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size())
    return false;
  bool nonZero = false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    nonZero = nonZero || text[i] != '0';
  }
  return nonZero;
}

TDbDayTime SplitDateTime(runtime::TDateTime value, int64_t unitsPerSecond) {
  // A double stands for every time within half the step to its neighbours,
  // and a value made of a day and a time of day (EncodeDateTime) may sit a
  // time's own rounding further off. Of those times the one with the fewest
  // decimals is meant: from 2079 on the step is coarser than a microsecond,
  // and the microsecond nearest a whole second's double is not whole.
  const double magnitude = std::fabs(value.Value());
  const Extended tolerance =
      (std::nextafter(magnitude, std::numeric_limits<double>::infinity()) - magnitude) / 2 +
      0x1p-52L;
  // The products are taken in the extended float: a double's own rounding of
  // them could move a microsecond of today's dates to the next.
  const Extended days = value.Value();
  int64_t units = 0;
  for (int64_t scale = 1; scale <= unitsPerSecond; scale *= 10) {
    const Extended perDay = 86400.0L * static_cast<Extended>(scale);
    const int64_t count = std::llround(days * perDay);
    units = count * (unitsPerSecond / scale);
    if (std::fabs(static_cast<Extended>(count) / perDay - days) <= tolerance)
      break;
  }
  // Rounded as a whole, so that a time that rounds up to midnight moves the
  // date on; before 1899-12-30 the time counts forward from its day as the
  // date part counts back.
  const int64_t unitsPerDay = 86400 * unitsPerSecond;
  return {runtime::TDateTime(static_cast<double>(units / unitsPerDay)),
          std::llabs(units) % unitsPerDay};
}

runtime::TDateTime JoinDateTime(const TDbDayTime &value, int64_t unitsPerSecond) {
  // The whole time in units, rounded to a double once: the fraction added
  // to the day's double rounded twice, and landed more than half a
  // microsecond off at today's dates.
  const int64_t unitsPerDay = 86400 * unitsPerSecond;
  const int64_t total =
      static_cast<int64_t>(std::fabs(value.Day.Value())) * unitsPerDay + value.Time;
  const Extended days = static_cast<Extended>(total) / static_cast<Extended>(unitsPerDay);
  return runtime::TDateTime(static_cast<double>(value.Day.Value() < 0 ? -days : days));
}

std::string DateTimeToSqlText(runtime::TDateTime value) {
  return DayTimeToSqlText(SplitDateTime(value, kMicrosecondsPerSecond));
}

std::string DayTimeToSqlText(const TDbDayTime &split) {
  const int64_t seconds = split.Time / kMicrosecondsPerSecond,
                fraction = split.Time % kMicrosecondsPerSecond;
  std::string text =
      runtime::FormatDateTime("yyyy-mm-dd", split.Day, SqlSettings()) +
      runtime::Format(" %.2d:%.2d:%.2d", static_cast<int>(seconds / 3600),
                      static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  if (fraction != 0) {
    std::string digits = runtime::Format(".%.6d", static_cast<int>(fraction));
    digits.erase(digits.find_last_not_of('0') + 1);
    text += digits;
  }
  return text;
}

// The \p count characters from 1-based \p index, fewer at the end (runtime
// Copy's rule), without a copy: the fetch of every date cell comes here.
static std::string_view Piece(std::string_view text, int index, int count) {
  const size_t from = static_cast<size_t>(index - 1);
  return from < text.size() ? text.substr(from, static_cast<size_t>(count)) : std::string_view();
}

// A component of a date or time text: not a number reads as 0, one outside
// 16 bits as -1 (the whole text then gives 0).
static int Component(std::string_view text, int index, int count) {
  const std::string_view piece = Piece(text, index, count);
  // All \p count digits, as the server writes them: read in place.
  int value = 0;
  size_t digits = 0;
  for (; digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9'; ++digits)
    value = value * 10 + (piece[digits] - '0');
  if (digits == static_cast<size_t>(count))
    return value;
  value = runtime::StrToIntDef(piece, 0);
  return value < 0 || value > 65535 ? -1 : value;
}

namespace {
// What a text begins with: a day of the calendar, a date that is none (a zero
// or impossible one), a date with a component outside 16 bits, or no date
// at all (a time alone).
enum class TDatePart { Day, NoDay, Unreadable, None };

// A time alone runs past nine characters with a fraction of a second or a
// zone ("10:20:30.5", "10:20:30-03"): a date never has its colon third.
TDatePart ReadDatePart(std::string_view text, runtime::TDateTime &day) {
  if (text.size() <= 9 || text[2] == ':')
    return TDatePart::None;
  const int year = Component(text, 1, 4), month = Component(text, 6, 2),
            date = Component(text, 9, 2);
  if (year < 0 || month < 0 || date < 0)
    return TDatePart::Unreadable;
  return year != 0 && month != 0 && date != 0 && runtime::TryEncodeDate(year, month, date, day)
             ? TDatePart::Day
             : TDatePart::NoDay;
}
} // namespace

runtime::TDateTime SqlTextToDateTime(std::string_view text) {
  runtime::TDateTime result;
  std::string_view rest = text;
  runtime::TDateTime day;
  switch (ReadDatePart(rest, day)) {
  case TDatePart::Unreadable:
    return {};
  case TDatePart::Day:
    result = day;
    [[fallthrough]];
  case TDatePart::NoDay:
    rest = Piece(rest, 12, 8);
    break;
  case TDatePart::None:
    break;
  }
  if (rest.size() > 7) {
    int hour = Component(rest, 1, 2), minute = Component(rest, 4, 2),
        second = Component(rest, 7, 2);
    if (hour < 0 || minute < 0 || second < 0)
      return {};
    // The end of a day, as a time column may hold it: the next midnight,
    // which is one day on whichever side of 1899-12-30 the date lies.
    if (hour == 24 && minute == 0 && second == 0)
      return runtime::TDateTime(result.Value() + 1);
    runtime::TDateTime time;
    if (runtime::TryEncodeTime(hour, minute, second, 0, time))
      result = runtime::TDateTime(result.Value() < 0 ? result.Value() - time.Value()
                                                     : result.Value() + time.Value());
  }
  return result;
}

bool SqlTextHasDay(std::string_view text) {
  runtime::TDateTime day;
  return ReadDatePart(text, day) == TDatePart::Day;
}

int32_t SqlTextMicroseconds(std::string_view text) {
  // The seconds end where SqlTextToDateTime reads them: at the eighth
  // character of the time, which follows a date's first eleven.
  size_t at = (text.size() > 9 && text[2] != ':' ? 11 : 0) + 8;
  if (at >= text.size() || text[at] != '.')
    return 0;
  int32_t value = 0;
  int digits = 0;
  for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6; ++at, ++digits)
    value = value * 10 + (text[at] - '0');
  for (; digits < 6; ++digits)
    value *= 10;
  return value;
}

double TimeOfDayPart(double value) {
  return value == 1 ? value : value - std::trunc(value);
}

std::string CopyBufferToString(const void *buffer, size_t length) {
  return buffer ? std::string(static_cast<const char *>(buffer), length) : std::string();
}

std::string BytesToString(const TByteDynArray &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TByteDynArray StringToBytes(std::string_view text) {
  return TByteDynArray(text.begin(), text.end());
}

runtime::Variant BytesToVar(const TByteDynArray &bytes) {
  std::vector<runtime::Variant> items(bytes.begin(), bytes.end());
  return runtime::Variant::Array(runtime::varByte, 0, std::move(items));
}

TByteDynArray VarToBytes(const runtime::Variant &value) {
  if (value.VarType() != (runtime::varArray | runtime::varByte))
    throw runtime::Exception(SInvalidVarByteArray);
  TByteDynArray bytes;
  for (int i = 0; i <= value.ArrayHighBound(); ++i)
    bytes.push_back(static_cast<uint8_t>(value.ArrayItem(i).AsInteger()));
  return bytes;
}

std::string QuotedSqlString(std::string_view text) {
  std::string literal = "'";
  for (char c : text) {
    literal += c;
    if (c == '\'')
      literal += c;
  }
  return literal + "'";
}

std::string EscapeCString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"' || c == '\'' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\0') {
      out += "\\000";
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeCString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Beyond the end a missing character counts as the digit 0.
  auto digit = [&](size_t i) {
    return i < text.size() ? static_cast<unsigned>(text[i] - '0') : 0u;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i]; // a final backslash stays as it is
      continue;
    }
    char next = text[++i];
    if (next == 'n')
      out += '\n';
    else if (next == 'r')
      out += '\r';
    else if (next == 't')
      out += '\t';
    else if (next >= '0' && next <= '9') {
      out += static_cast<char>((64 * digit(i) + 8 * digit(i + 1) + digit(i + 2)) & 0xFF);
      i += 2;
    } else
      out += next;
  }
  return out;
}

bool IsIpAddress(std::string_view text) {
  int parts = 0;
  size_t start = 0;
  while (true) {
    size_t end = text.find('.', start);
    std::string_view part =
        text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    if (part.empty() || part.size() > 3)
      return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9')
        return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || ++parts > 4)
      return false;
    if (end == std::string_view::npos)
      break;
    start = end + 1;
  }
  return parts == 4;
}

namespace {
enum class MatchResult { Match, NoMatch, PatternError };
} // namespace

static MatchResult MatchFrom(std::string_view p, size_t pi, std::string_view t, size_t ti);

// A set "[...]" at p[pi]; on success pi is left on its closing ']'.
static MatchResult MatchSet(std::string_view p, size_t &pi, char c) {
  size_t i = pi + 1;
  bool negate = i < p.size() && (p[i] == '!' || p[i] == '^');
  if (negate)
    ++i;
  if (i >= p.size() || p[i] == ']')
    return MatchResult::PatternError; // an empty set
  bool found = false;
  while (i < p.size() && p[i] != ']') {
    unsigned char low = static_cast<unsigned char>(p[i]);
    if (i + 1 < p.size() && p[i + 1] == '-') {
      if (i + 2 >= p.size() || p[i + 2] == ']')
        return MatchResult::PatternError;
      unsigned char high = static_cast<unsigned char>(p[i + 2]);
      unsigned char ch = static_cast<unsigned char>(c);
      found = found || (ch >= low && ch <= high);
      i += 3;
    } else {
      found = found || p[i] == c;
      ++i;
    }
  }
  if (i >= p.size())
    return MatchResult::PatternError; // no closing ']'
  pi = i;
  return found != negate ? MatchResult::Match : MatchResult::NoMatch;
}

static MatchResult MatchStar(std::string_view p, size_t pi, std::string_view t, size_t ti) {
  for (; pi < p.size() && (p[pi] == '*' || p[pi] == '?'); ++pi)
    if (p[pi] == '?' && ti++ >= t.size())
      return MatchResult::NoMatch;
  if (pi == p.size())
    return MatchResult::Match;
  for (size_t k = ti; k < t.size(); ++k) {
    if (t[k] != p[pi] && p[pi] != '[')
      continue;
    MatchResult result = MatchFrom(p, pi, t, k);
    if (result != MatchResult::NoMatch)
      return result;
  }
  return MatchResult::NoMatch;
}

static MatchResult MatchFrom(std::string_view p, size_t pi, std::string_view t, size_t ti) {
  for (; pi < p.size(); ++pi, ++ti) {
    if (ti >= t.size())
      return p.size() - pi == 1 && p[pi] == '*' ? MatchResult::Match : MatchResult::NoMatch;
    if (p[pi] == '*')
      return MatchStar(p, pi, t, ti);
    if (p[pi] == '[') {
      MatchResult result = MatchSet(p, pi, t[ti]);
      if (result != MatchResult::Match)
        return result;
    } else if (p[pi] != '?' && p[pi] != t[ti]) {
      return MatchResult::NoMatch;
    }
  }
  return ti == t.size() ? MatchResult::Match : MatchResult::NoMatch;
}

bool WildcardMatch(std::string_view pattern, std::string_view text) {
  return MatchFrom(runtime::AnsiLowerCase(pattern), 0, runtime::AnsiLowerCase(text), 0) ==
         MatchResult::Match;
}

bool SqlLikeMatch(std::string_view text, std::string_view pattern, SqlLikeLetters letters) {
  const bool utf8 = letters == SqlLikeLetters::SQLiteUtf8;
  // The letter at \p at, read as SQLite reads UTF-8: a lead byte takes every
  // continuation byte after it, whether or not the sequence is well formed.
  const auto letterAt = [utf8](std::string_view s, size_t at) {
    size_t end = at + 1;
    if (utf8 && static_cast<unsigned char>(s[at]) >= 0xC0)
      while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        ++end;
    return s.substr(at, end - at);
  };
  const auto fold = [utf8](std::string_view letter) {
    return utf8 && letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z'
               ? static_cast<char>(letter[0] - 'A' + 'a')
               : letter[0];
  };
  const auto same = [&](std::string_view a, std::string_view b) {
    return a.size() == 1 && b.size() == 1 ? fold(a) == fold(b) : a == b;
  };
  // The last '%' seen and the place in the text it was tried from: on a
  // mismatch it takes one more letter and the rest is tried again.
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '%') {
      star = p++;
      resume = t;
      continue;
    }
    if (p < pattern.size()) {
      const std::string_view wanted = letterAt(pattern, p), found = letterAt(text, t);
      if (wanted == "_" || same(wanted, found)) {
        p += wanted.size();
        t += found.size();
        continue;
      }
    }
    if (star == std::string_view::npos)
      return false;
    p = star + 1;
    resume += letterAt(text, resume).size();
    t = resume;
  }
  while (p < pattern.size() && pattern[p] == '%')
    ++p;
  return p == pattern.size();
}

int TDbSortedList::Add(void *item) {
  items_.push_back(item);
  return Count() - 1;
}

void *TDbSortedList::Get(int index) const {
  if (index < 0 || index >= Count())
    throw runtime::EListError(runtime::Format(SListIndexError, index));
  return items_[static_cast<size_t>(index)];
}

void TDbSortedList::Delete(int index) {
  Get(index);
  items_.erase(items_.begin() + index);
}

void TDbSortedList::Sort(const TCompare &compare) {
  if (!items_.empty())
    QuickSort(0, Count() - 1, compare);
}

void TDbSortedList::QuickSort(int low, int high, const TCompare &compare) {
  while (low < high) {
    int i = low, j = high;
    void *pivot = items_[static_cast<size_t>((low + high) / 2)];
    while (i <= j) {
      while (compare(items_[static_cast<size_t>(i)], pivot) < 0)
        ++i;
      while (compare(items_[static_cast<size_t>(j)], pivot) > 0)
        --j;
      if (i <= j)
        std::swap(items_[static_cast<size_t>(i++)], items_[static_cast<size_t>(j--)]);
    }
    if (low < j)
      QuickSort(low, j, compare);
    low = i;
  }
}
} // namespace vekt::db
