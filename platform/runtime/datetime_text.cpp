// Dates and times to text by a mask, and back from text.
#include "platform/runtime/datetime.h"

#include "platform/runtime/read_text.h"
#include "platform/runtime/text.h"

#include <algorithm>

namespace vekt::runtime {
static char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

namespace {
// Writes one value by a mask. The value is decoded once, so every field of the
// text comes from the same rounding to the millisecond.
class DateTimeWriter {
public:
  DateTimeWriter(TDateTime value, const TFormatSettings &settings) : settings_(settings) {
    DecodeDateTime(value, year_, month_, day_, hour_, minute_, second_, msec_);
    dayOfWeek_ = DayOfWeek(value);
  }

  std::string Write(std::string_view format) {
    Append(format.empty() ? "c" : format);
    return std::move(out_);
  }

private:
  void Append(std::string_view format);
  // The steps of Append, one per kind of mask token.
  void WriteDate(char token, int count);
  void WriteHour(std::string_view rest, int count, bool &twelveHour);
  size_t WriteMarker(std::string_view format, size_t start, size_t next, bool &twelveHour);
  size_t WriteQuoted(std::string_view format, size_t next, char quote);
  void Number(int value, int digits) { out_ += ZeroPadLeft(IntToStr(value), digits); }
  const std::string &MonthName(const std::array<std::string, 12> &names) const {
    static const std::string none;
    return month_ >= 1 && month_ <= 12 ? names[month_ - 1] : none;
  }
  // A value that is no calendar date (month 0) has no day name either.
  const std::string &DayName(const std::array<std::string, 7> &names) const {
    static const std::string none;
    return month_ >= 1 && dayOfWeek_ >= 1 && dayOfWeek_ <= 7 ? names[dayOfWeek_ - 1] : none;
  }

  const TFormatSettings &settings_;
  int year_, month_, day_, hour_, minute_, second_, msec_, dayOfWeek_;
  int depth_ = 0;
  std::string out_;
};
} // namespace

void DateTimeWriter::Append(std::string_view format) {
  // The settings' own masks (c, ddddd, t...) are followed one level deep: a
  // mask that names itself cannot loop.
  if (depth_ >= 2)
    return;
  ++depth_;
  char lastLetter = ' ';
  bool twelveHour = false;
  size_t i = 0;
  while (i < format.size()) {
    const size_t start = i;
    const char starter = format[i++];
    char token = UpperAscii(starter);
    if (token >= 'A' && token <= 'Z') {
      if (token == 'M' && lastLetter == 'H') // "hh:mm": minutes, not the month
        token = 'N';
      lastLetter = token;
    }
    const auto count = [&] {
      int n = 1;
      while (i < format.size() && UpperAscii(format[i]) == UpperAscii(starter)) {
        ++i;
        ++n;
      }
      return n;
    };
    switch (token) {
    case 'Y':
    case 'M':
    case 'D':
      WriteDate(token, count());
      break;
    case 'H': {
      const int n = count();
      WriteHour(format.substr(i), n, twelveHour);
      break;
    }
    case 'N':
      Number(minute_, std::min(count(), 2));
      break;
    case 'S':
      Number(second_, std::min(count(), 2));
      break;
    case 'Z':
      Number(msec_, std::min(count(), 3));
      break;
    case 'T':
      Append(count() == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat);
      break;
    case 'C':
      count();
      Append(settings_.ShortDateFormat);
      if (hour_ != 0 || minute_ != 0 || second_ != 0 || msec_ != 0) {
        out_ += ' ';
        Append(settings_.LongTimeFormat);
      }
      break;
    case 'A':
      i = WriteMarker(format, start, i, twelveHour);
      break;
    case '/':
      if (settings_.DateSeparator != '\0')
        out_ += settings_.DateSeparator;
      break;
    case ':':
      if (settings_.TimeSeparator != '\0')
        out_ += settings_.TimeSeparator;
      break;
    case '\'':
    case '"':
      i = WriteQuoted(format, i, starter);
      break;
    default:
      out_ += starter;
    }
  }
  --depth_;
}

void DateTimeWriter::WriteDate(char token, int count) {
  if (token == 'Y') {
    if (count <= 2)
      Number(year_ % 100, 2);
    else
      Number(year_, 4);
  } else if (token == 'M') {
    if (count <= 2)
      Number(month_, count);
    else
      out_ += MonthName(count == 3 ? settings_.ShortMonthNames : settings_.LongMonthNames);
  } else if (count <= 2) {
    Number(day_, count);
  } else if (count == 3) {
    out_ += DayName(settings_.ShortDayNames);
  } else if (count == 4) {
    out_ += DayName(settings_.LongDayNames);
  } else {
    Append(count == 5 ? settings_.ShortDateFormat : settings_.LongDateFormat);
  }
}

// \p rest is the mask after the hour's letters.
void DateTimeWriter::WriteHour(std::string_view rest, int count, bool &twelveHour) {
  // A 12-hour clock when an am/pm marker follows before the next hour
  // (quoted text does not count).
  bool quoted = false;
  for (size_t p = 0; p < rest.size(); ++p) {
    const char c = rest[p];
    if (c == 'h' || c == 'H')
      break;
    if (c == '\'' || c == '"')
      quoted = !quoted;
    else if ((c == 'a' || c == 'A') && !quoted) {
      const std::string_view marker = rest.substr(p);
      if (StartsText("am/pm", marker) || StartsText("a/p", marker) || StartsText("ampm", marker))
        twelveHour = true;
      break;
    }
  }
  int hour = hour_;
  if (twelveHour && hour == 0)
    hour = 12;
  else if (twelveHour && hour > 12)
    hour -= 12;
  Number(hour, std::min(count, 2));
}

// An "a" at \p start: an am/pm marker or a day name; the index after it.
size_t DateTimeWriter::WriteMarker(std::string_view format, size_t start, size_t next,
                                   bool &twelveHour) {
  const auto startsHere = [&](std::string_view word) {
    return SameText(format.substr(start, word.size()), word);
  };
  // The markers copy their letters from the mask, so "AM/PM" writes "PM" and
  // "am/pm" writes "pm".
  if (startsHere("am/pm")) {
    out_ += format.substr(start + (hour_ >= 12 ? 3 : 0), 2);
    twelveHour = true;
    return start + 5;
  }
  if (startsHere("a/p")) {
    out_ += format[start + (hour_ >= 12 ? 2 : 0)];
    twelveHour = true;
    return start + 3;
  }
  if (startsHere("ampm")) {
    out_ += hour_ < 12 ? settings_.TimeAMString : settings_.TimePMString;
    twelveHour = true;
    return start + 4;
  }
  if (startsHere("aaaa")) {
    out_ += DayName(settings_.LongDayNames);
    return start + 4;
  }
  if (startsHere("aaa")) {
    out_ += DayName(settings_.ShortDayNames);
    return start + 3;
  }
  out_ += format[start];
  return next;
}

// Quoted text from \p next, as it stands; the index after the closing quote.
size_t DateTimeWriter::WriteQuoted(std::string_view format, size_t next, char quote) {
  // An unclosed quote runs to the end of the mask.
  const size_t close = format.find(quote, next);
  const size_t end = close == std::string_view::npos ? format.size() : close;
  out_.append(format.substr(next, end - next));
  return std::min(format.size(), end + 1);
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
  return FormatDateTime(format, value, FormatSettings());
}

std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings &settings) {
  return DateTimeWriter(value, settings).Write(format);
}

std::string DateToStr(TDateTime value) {
  return DateToStr(value, FormatSettings());
}

std::string DateToStr(TDateTime value, const TFormatSettings &settings) {
  return FormatDateTime("ddddd", value, settings);
}

std::string TimeToStr(TDateTime value) {
  return TimeToStr(value, FormatSettings());
}

std::string TimeToStr(TDateTime value, const TFormatSettings &settings) {
  return FormatDateTime("tt", value, settings);
}

std::string DateTimeToStr(TDateTime value) {
  return DateTimeToStr(value, FormatSettings());
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings &settings) {
  return FormatDateTime("c", value, settings);
}

namespace {
enum class DateOrder { MDY, DMY, YMD };

// Reads dates and times from the front of a text, skipping blanks between
// the parts; a failed read may leave the position anywhere.
class DateTimeReader {
public:
  DateTimeReader(std::string_view text, const TFormatSettings &settings)
      : text_(text), settings_(settings) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  bool ReadDate(TDateTime &value);
  bool ReadTime(TDateTime &value);

private:
  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ')
      ++pos_;
  }
  // The whole run of digits, so "20190" is a wrong year rather than 2019
  // followed by something else; a huge number stays out of every range.
  bool ReadNumber(int &value, int &digits) {
    SkipBlanks();
    size_t p = pos_;
    int n = 0;
    for (; p < text_.size() && IsDigit(text_[p]); ++p)
      n = std::min(n * 10 + (text_[p] - '0'), 100000);
    if (p == pos_)
      return false;
    digits = static_cast<int>(p - pos_);
    value = n;
    pos_ = p;
    return true;
  }
  bool ReadNumber(int &value) {
    int digits;
    return ReadNumber(value, digits);
  }
  // The digits after the decimal separator are a fraction of a second:
  // ",5" is 500 ms. Digits past the millisecond are dropped.
  bool ReadMilliseconds(int &msec) {
    size_t p = pos_;
    msec = 0;
    for (int scale = 100; p < text_.size() && IsDigit(text_[p]); ++p, scale /= 10)
      msec += (text_[p] - '0') * scale;
    if (p == pos_)
      return false;
    pos_ = p;
    return true;
  }
  bool ReadChar(char c) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool ReadSymbol(std::string_view symbol) {
    if (symbol.empty())
      return false;
    SkipBlanks();
    if (!AnsiSameText(symbol, text_.substr(pos_, symbol.size())))
      return false;
    pos_ += symbol.size();
    return true;
  }
  // 0 for AM, 12 for PM, -1 when neither stands here.
  int ReadHalfOfDay() {
    if (ReadSymbol(settings_.TimeAMString) || ReadSymbol("AM"))
      return 0;
    if (ReadSymbol(settings_.TimePMString) || ReadSymbol("PM"))
      return 12;
    return -1;
  }

  std::string_view text_;
  const TFormatSettings &settings_;
  size_t pos_ = 0;
};
} // namespace

// The first of the letters d, m and y (or e, the era year) in the mask decides.
static DateOrder OrderOf(std::string_view shortDateFormat) {
  for (char c : shortDateFormat) {
    switch (UpperAscii(c)) {
    case 'E':
    case 'Y':
      return DateOrder::YMD;
    case 'M':
      return DateOrder::MDY;
    case 'D':
      return DateOrder::DMY;
    }
  }
  return DateOrder::MDY;
}

bool DateTimeReader::ReadDate(TDateTime &value) {
  const char separator = settings_.DateSeparator;
  const DateOrder order = OrderOf(settings_.ShortDateFormat);
  int n1, n2, n3, digits1, digits3;
  int year, month, day;
  if (!ReadNumber(n1, digits1) || !ReadChar(separator) || !ReadNumber(n2))
    return false;
  if (ReadChar(separator)) {
    if (!ReadNumber(n3, digits3))
      return false;
    int yearDigits = digits3;
    switch (order) {
    case DateOrder::MDY:
      year = n3, month = n1, day = n2;
      break;
    case DateOrder::DMY:
      year = n3, month = n2, day = n1;
      break;
    case DateOrder::YMD:
      year = n1, month = n2, day = n3, yearDigits = digits1;
      break;
    }
    if (yearDigits <= 2) {
      const int window = settings_.TwoDigitYearCenturyWindow;
      const int first = CurrentYear() - window;
      year += first / 100 * 100;
      if (window > 0 && year < first)
        year += 100;
    }
  } else {
    year = CurrentYear();
    if (order == DateOrder::DMY)
      day = n1, month = n2;
    else
      month = n1, day = n2;
  }
  ReadChar(separator); // a trailing separator is allowed
  SkipBlanks();
  return TryEncodeDate(year, month, day, value);
}

bool DateTimeReader::ReadTime(TDateTime &value) {
  const char separator = settings_.TimeSeparator;
  int base = ReadHalfOfDay();
  int hour, minute = 0, second = 0, msec = 0;
  if (!ReadNumber(hour))
    return false;
  if (ReadChar(separator)) {
    if (!ReadNumber(minute))
      return false;
    if (ReadChar(separator)) {
      if (!ReadNumber(second))
        return false;
      if (ReadChar(settings_.DecimalSeparator) && !ReadMilliseconds(msec))
        return false;
    }
  }
  if (base < 0)
    base = ReadHalfOfDay();
  if (base >= 0) {
    if (hour == 0 || hour > 12)
      return false;
    hour = hour % 12 + base; // 12 AM is midnight, 12 PM noon
  }
  SkipBlanks();
  return TryEncodeTime(hour, minute, second, msec, value);
}

bool TryStrToDate(std::string_view text, TDateTime &value) {
  return TryStrToDate(text, value, FormatSettings());
}

// \p text read whole by one of the reader's parts.
static bool ReadWhole(std::string_view text, const TFormatSettings &settings,
                      bool (DateTimeReader::*read)(TDateTime &), TDateTime &value) {
  DateTimeReader reader(text, settings);
  TDateTime result;
  if (!(reader.*read)(result) || !reader.AtEnd())
    return false;
  value = result;
  return true;
}

bool TryStrToDate(std::string_view text, TDateTime &value, const TFormatSettings &settings) {
  return ReadWhole(text, settings, &DateTimeReader::ReadDate, value);
}

bool TryStrToTime(std::string_view text, TDateTime &value) {
  return TryStrToTime(text, value, FormatSettings());
}

bool TryStrToTime(std::string_view text, TDateTime &value, const TFormatSettings &settings) {
  return ReadWhole(text, settings, &DateTimeReader::ReadTime, value);
}

bool TryStrToDateTime(std::string_view text, TDateTime &value) {
  return TryStrToDateTime(text, value, FormatSettings());
}

bool TryStrToDateTime(std::string_view text, TDateTime &value, const TFormatSettings &settings) {
  DateTimeReader reader(text, settings);
  TDateTime date, time;
  if (reader.ReadDate(date) && (reader.AtEnd() || (reader.ReadTime(time) && reader.AtEnd()))) {
    value = ComposeDateTime(date, time);
    return true;
  }
  return TryStrToTime(text, value, settings);
}

TDateTime StrToDate(std::string_view text) {
  return StrToDate(text, FormatSettings());
}

TDateTime StrToDate(std::string_view text, const TFormatSettings &settings) {
  return ReadOrRaise(TryStrToDate, text, settings, "date");
}

TDateTime StrToTime(std::string_view text) {
  return StrToTime(text, FormatSettings());
}

TDateTime StrToTime(std::string_view text, const TFormatSettings &settings) {
  return ReadOrRaise(TryStrToTime, text, settings, "time");
}

TDateTime StrToDateTime(std::string_view text) {
  return StrToDateTime(text, FormatSettings());
}

TDateTime StrToDateTime(std::string_view text, const TFormatSettings &settings) {
  return ReadOrRaise(TryStrToDateTime, text, settings, "date and time");
}

TDateTime StrToDateDef(std::string_view text, TDateTime fallback) {
  return StrToDateDef(text, fallback, FormatSettings());
}

TDateTime StrToDateDef(std::string_view text, TDateTime fallback, const TFormatSettings &settings) {
  return ReadOrDefault(TryStrToDate, text, settings, fallback);
}

TDateTime StrToTimeDef(std::string_view text, TDateTime fallback) {
  return StrToTimeDef(text, fallback, FormatSettings());
}

TDateTime StrToTimeDef(std::string_view text, TDateTime fallback, const TFormatSettings &settings) {
  return ReadOrDefault(TryStrToTime, text, settings, fallback);
}

TDateTime StrToDateTimeDef(std::string_view text, TDateTime fallback) {
  return StrToDateTimeDef(text, fallback, FormatSettings());
}

TDateTime StrToDateTimeDef(std::string_view text, TDateTime fallback,
                           const TFormatSettings &settings) {
  return ReadOrDefault(TryStrToDateTime, text, settings, fallback);
}
} // namespace vekt::runtime
