#pragma once

#include "platform/runtime/currency.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/string_list.h"
#include "platform/runtime/variant.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Small text, number and date helpers of the database library. Positions are
// 1-based, comparisons exact. Numbers and dates in SQL text use '.' and
// "yyyy-mm-dd hh:nn:ss" whatever the process's format settings say.
namespace vekt::db {
/// The library's extended float: the x87 80-bit type of the platform.
using Extended = long double;

/// -1, 0 or 1 as \p a is below, equal to or above \p b.
template <class T> int Sign(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}
static_assert(std::numeric_limits<Extended>::digits == 64 &&
                  std::numeric_limits<Extended>::max_exponent == 16384,
              "the extended float must be the 80-bit x87 type");

using TByteDynArray = std::vector<uint8_t>;

/// The smallest position in \p text of any character of \p delimiters; 0 for none.
int FirstDelimiterPos(std::string_view delimiters, std::string_view text);
/// The largest such position; 0 for none.
int LastDelimiterPos(std::string_view delimiters, std::string_view text);
/// An empty prefix always matches.
bool HasPrefix(std::string_view text, std::string_view prefix);
bool HasSuffix(std::string_view text, std::string_view suffix);

/// The pieces between delimiter characters, empty pieces dropped.
std::unique_ptr<runtime::TStringList> SplitByDelimiters(std::string_view text,
                                                        std::string_view delimiters);
/// Replaces every line of \p list by SplitByDelimiters' pieces.
void AssignSplitText(runtime::TStringList &list, std::string_view text,
                     std::string_view delimiters);
/// The pieces between occurrences of \p separator; an empty piece between two
/// separators stays, an empty last piece does not ("a,b," gives a and b).
std::unique_ptr<runtime::TStringList> SplitByString(std::string_view text,
                                                    std::string_view separator);
void AssignSplitByString(runtime::TStringList &list, std::string_view text,
                         std::string_view separator);

/// \p text read with '.' as decimal separator, one leading "$" dropped;
/// "NaN", "Inf" and "Infinity" (any case, signed) as those values, and a
/// number past a double's range as the infinity of its sign;
/// \p defaultValue when it does not read.
Extended SqlTextToFloatDef(std::string_view text, Extended defaultValue);
/// \throws runtime::EConvertError when \p text does not read with '.'.
Extended SqlTextToFloat(std::string_view text);
/// The general float text (15 significant digits) with '.'.
std::string FloatToSqlText(Extended value);
/// Whether \p value is the Extended nearest a number of four decimals, as a
/// currency set as a big decimal is; \p currency gets that number. A double
/// holds 15 digits of it, this type all of a currency's 19.
[[nodiscard]] bool TryFourDecimals(Extended value, runtime::Currency &currency);
/// Every digit of \p value, with '.' and no trailing zeros after it:
/// "-922337203685477.5808", "12.5", "3".
std::string CurrencyToSqlText(runtime::Currency value);
/// \p text read with '.' exactly, rounded to four decimals (halves to
/// even); false when it does not read or is out of the currency's range.
[[nodiscard]] bool TrySqlTextToCurrency(std::string_view text, runtime::Currency &value);
/// Truncation toward zero that, like the platform's, refuses what 64 bits
/// cannot hold instead of giving an arbitrary number.
/// \throws runtime::EInvalidOp for NaN and values beyond 64 bits.
int64_t TruncateFloat(Extended value);
/// "NaN", "Infinity" or "-Infinity": the name of a number that is not finite.
const char *NonFiniteName(Extended value);
/// True for "Y", "YES", "T", "TRUE" in any case, or a non-zero integer.
bool TextToBool(std::string_view text);

/// The units of a TDbDayTime's time where it counts microseconds.
inline constexpr int64_t kMicrosecondsPerSecond = 1000000;

/// A moment as its day and its time of day.
struct TDbDayTime {
  /// Whole days from 1899-12-30, counted toward it.
  runtime::TDateTime Day;
  /// From the day's start, forward on either side of 1899-12-30.
  int64_t Time;
};
/// \p value's day and time of day in units of 1 / \p unitsPerSecond (a
/// power of ten up to a million): of the times the double stands for, the
/// one with the fewest decimals, so that a whole second is whole at any
/// date. A double's days hold every microsecond until 2079, every tenth of
/// a millisecond until 9999.
TDbDayTime SplitDateTime(runtime::TDateTime value, int64_t unitsPerSecond);
/// The double nearest \p value, its time in units of 1 / \p unitsPerSecond:
/// SplitDateTime's inverse wherever a double's days hold the time.
runtime::TDateTime JoinDateTime(const TDbDayTime &value, int64_t unitsPerSecond);
/// "yyyy-mm-dd hh:nn:ss", then the fraction of a second the value holds,
/// to the microsecond and without trailing zeros (".5", ".000125").
std::string DateTimeToSqlText(runtime::TDateTime value);
/// The same text of a day and its time in microseconds, exact at any date.
std::string DayTimeToSqlText(const TDbDayTime &microseconds);
/// Reads "yyyy-mm-dd", "hh:nn:ss" or "yyyy-mm-dd hh:nn:ss" by fixed
/// positions, to the second: what follows the seconds (a fraction, a zone)
/// is left out. "24:00:00", the end of a day, is a whole day. An invalid
/// date or time leaves its part 0, and so does a component outside
/// 0..65535.
runtime::TDateTime SqlTextToDateTime(std::string_view text);
/// Whether \p text begins with a date that is a day of the calendar, as
/// SqlTextToDateTime reads it: 1899-12-30, whose value is 0, as any other;
/// not a zero or impossible date ("0000-00-00"), nor a time alone.
bool SqlTextHasDay(std::string_view text);
/// The microseconds past the second (0 to 999999) of a text that
/// SqlTextToDateTime reads: the digits after the point that follows the
/// seconds, to the sixth; 0 without them.
int32_t SqlTextMicroseconds(std::string_view text);
/// The time of day \p value holds: its fraction of a day, save that a whole
/// day alone (1, read from "24:00:00") stays the end of the day it is.
double TimeOfDayPart(double value);

/// Exactly \p length bytes; empty for null.
std::string CopyBufferToString(const void *buffer, size_t length);
std::string BytesToString(const TByteDynArray &bytes);
TByteDynArray StringToBytes(std::string_view text);
/// A variant array of bytes with bounds 0 .. n-1.
runtime::Variant BytesToVar(const TByteDynArray &bytes);
/// \throws runtime::Exception "Invalid VarByte array" unless \p value is a
/// one-dimensional array of bytes.
TByteDynArray VarToBytes(const runtime::Variant &value);

/// \p text between single quotes, each quote inside doubled: an SQL string
/// literal.
std::string QuotedSqlString(std::string_view text);
/// A backslash before each ", ' and \, and "\000" for a zero byte.
std::string EscapeCString(std::string_view text);
/// \n, \r, \t, three octal digits after a backslash, any other escaped
/// character as itself. Missing digits at the end count as zeros.
std::string UnescapeCString(std::string_view text);

/// True for a dotted IPv4 address: four parts of 1 to 3 digits, each <= 255.
bool IsIpAddress(std::string_view text);

/// Case-blind match of \p text against \p pattern: '*' any run, '?' one
/// character, "[a-c]" and "[!a-c]" (or "[^a-c]") sets. A malformed pattern
/// matches nothing.
bool WildcardMatch(std::string_view pattern, std::string_view text);

/// What SqlLikeMatch takes for one letter, and which letters are equal.
enum class SqlLikeLetters {
  /// One byte a letter, equal when the bytes are (Windows-1252 text).
  Bytes,
  /// As SQLite's LIKE reads UTF-8 text: a byte from 0xC0 up and the
  /// continuation bytes (0x80 to 0xBF) after it are one letter, and A to Z
  /// match a to z.
  SQLiteUtf8,
};

/// SQL's LIKE without an escape: '%' any run of letters (none too), '_'
/// one letter, letters read as \p letters says.
bool SqlLikeMatch(std::string_view text, std::string_view pattern,
                  SqlLikeLetters letters = SqlLikeLetters::Bytes);

/// A list of untyped pointers that sorts in place (not stably).
class TDbSortedList {
public:
  /// Negative, 0 or positive, as \p a sorts before, with or after \p b.
  using TCompare = std::function<int(void *a, void *b)>;

  int Count() const { return static_cast<int>(items_.size()); }
  int Add(void *item);
  /// \throws runtime::EListError "List index out of bounds (%d)".
  void *Get(int index) const;
  void Delete(int index);
  void Clear() { items_.clear(); }
  void Sort(const TCompare &compare);

private:
  void QuickSort(int low, int high, const TCompare &compare);
  std::vector<void *> items_;
};
} // namespace vekt::db
