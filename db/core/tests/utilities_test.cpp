/*
 * Fixes the exact results of the helpers that turn SQL text into values and back: splitting,
 * numbers, booleans, dates, bytes, escapes, patterns and a sorted list. Most tests run a table of
 * inputs with their expected results, with a trace that names the failing one. Where a pair of
 * functions writes and reads the same form, a round trip checks them against each other. Dates are
 * read in two parts: one function gives the time to the second, a second one the microseconds that
 * the first leaves out.
 */
#include <gtest/gtest.h>

#include "db/core/utilities.h"

#include "platform/runtime/format.h"
#include "platform/runtime/format_settings.h"
#include "platform/testing/test_support.h"

#include <cmath>
#include <limits>

using namespace vekt;
using namespace vekt::db;
using vekt::testing::MessageOf;

// Copies a list into a vector, so that a whole split is compared at once and printed when it
// differs.
static std::vector<std::string> Lines(const runtime::TStringList &list) {
  return std::vector<std::string>(list.begin(), list.end());
}

TEST(DbUtilities, DelimitersPrefixesAndSplitting) {
  // Positions count from 1 and 0 means not found. In "ab:c/d" the colon is at 3 and the slash at
  // 5, and the order of the delimiters in the first argument does not matter.
  EXPECT_EQ(FirstDelimiterPos("/:?", "ab:c/d"), 3);
  EXPECT_EQ(LastDelimiterPos("/:?", "ab:c/d"), 5);
  EXPECT_EQ(FirstDelimiterPos("/:?", "abc"), 0);
  EXPECT_EQ(LastDelimiterPos("/:?", "abc"), 0);
  EXPECT_TRUE(HasPrefix("abc", ""));
  EXPECT_TRUE(HasPrefix("abc", "ab"));
  EXPECT_FALSE(HasPrefix("ab", "abc"));
  EXPECT_TRUE(HasSuffix("abc", "bc"));
  EXPECT_FALSE(HasSuffix("bc", "abc"));

  using V = std::vector<std::string>;
  // Here each character of the second argument is a delimiter by itself, and empty pieces are
  // dropped.
  EXPECT_EQ(Lines(*SplitByDelimiters("a;;b;", ";")), (V{"a", "b"}));
  EXPECT_EQ(Lines(*SplitByDelimiters(";a, b", ";, ")), (V{"a", "b"}));
  // Here the second argument is one separator as a whole. An empty piece between two separators is
  // kept, but the one after a final separator is not.
  EXPECT_EQ(Lines(*SplitByString("a,,b", ",")), (V{"a", "", "b"}));
  EXPECT_EQ(Lines(*SplitByString("a,b,", ",")), (V{"a", "b"}));
  EXPECT_EQ(Lines(*SplitByString("abc", ",")), (V{"abc"}));
  EXPECT_EQ(Lines(*SplitByString("", ",")), V{});
  EXPECT_EQ(Lines(*SplitByString("a<>b", "<>")), (V{"a", "b"}));
  runtime::TStringList list;
  // The old entry is there to show that assigning replaces the content of the list and does not
  // add to it.
  list.Add("old");
  AssignSplitText(list, "x y", " ");
  EXPECT_EQ(Lines(list), (V{"x", "y"}));
  AssignSplitByString(list, "p::q", "::");
  EXPECT_EQ(Lines(list), (V{"p", "q"}));
}

TEST(DbUtilities, NumbersUseAPointWhateverTheSettingsSay) {
  // The format settings are shared by the whole program, so the scope puts them back when the test
  // ends; otherwise the comma would reach other tests.
  runtime::FormatSettingsScope restore;
  runtime::FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(SqlTextToFloatDef("$12.50", 0), 12.5L);
  // The comma is refused although the settings name it as the separator, so the default of 7 is
  // returned.
  EXPECT_EQ(SqlTextToFloatDef("12,50", 7), 7);
  EXPECT_EQ(SqlTextToFloatDef("", 3), 3);
  // The words servers write for values without digits.
  EXPECT_TRUE(std::isnan(SqlTextToFloatDef("NaN", 0)));
  EXPECT_EQ(SqlTextToFloatDef("Infinity", 0), std::numeric_limits<Extended>::infinity());
  EXPECT_EQ(SqlTextToFloatDef("-Inf", 0), -std::numeric_limits<Extended>::infinity());
  // NaN is not equal to itself, so this is tested with isnan and not by comparison.
  EXPECT_TRUE(std::isnan(SqlTextToFloatDef(FloatToSqlText(std::nan("")), 0)));
  EXPECT_EQ(SqlTextToFloatDef(FloatToSqlText(-HUGE_VAL), 0), -HUGE_VAL);
  // One stray character after a valid word spoils the whole text, and the default comes back.
  EXPECT_EQ(SqlTextToFloatDef("Infinity!", 7), 7);
  // Past a double's range: the infinity of the sign, never the default.
  EXPECT_EQ(SqlTextToFloatDef("1e400", 7), std::numeric_limits<Extended>::infinity());
  // The largest double is about 1.7977e308, so this value lies just past it.
  EXPECT_EQ(SqlTextToFloatDef("-1.8e308", 7), -std::numeric_limits<Extended>::infinity());
  // Too small for a double is not an error either: the result is zero, not the default.
  EXPECT_EQ(SqlTextToFloatDef("1e-400", 7), 0);
  EXPECT_EQ(SqlTextToFloatDef("1e400x", 7), 7);
  EXPECT_EQ(SqlTextToFloat("-1.5e3"), -1500);
  // The form without a default has nothing to fall back on, so it throws.
  EXPECT_THROW(SqlTextToFloat("1,5"), runtime::EConvertError);
  EXPECT_EQ(FloatToSqlText(2.5L), "2.5");
  EXPECT_EQ(FloatToSqlText(-0.0001L), "-0.0001");
  EXPECT_EQ(FloatToSqlText(1e20L), "1E20");
  EXPECT_EQ(runtime::FormatSettings().DecimalSeparator, ','); // untouched
}

TEST(DbUtilities, TextToBool) {
  // Besides the words, a whole number other than zero is true, with a sign or leading zeros
  // allowed: "007" is 7.
  for (const char *yes : {"yes", "t", "TRUE", "Y", "1", "-2", "007"})
    EXPECT_TRUE(TextToBool(yes)) << yes;
  // Text that is neither a known word nor a whole number is false. "1.5" is no whole number, and
  // "true " fails because blanks are not trimmed.
  for (const char *no : {"no", "0", "", "x", "-", "00", "1.5", "true "})
    EXPECT_FALSE(TextToBool(no)) << no;
}

TEST(DbUtilities, DateTimeTexts) {
  using runtime::EncodeDate;
  using runtime::EncodeTime;
  const runtime::TDateTime moment = EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 10, 0).Value();
  // A value's fraction of a second, to the microsecond, without trailing
  // zeros; whole seconds as before. (From 2079 on a double's days are
  // coarser than a microsecond.)
  const auto at = [](int64_t days, int64_t microseconds) {
    return runtime::TDateTime(static_cast<double>(
        static_cast<long double>(days * 86400000000 + microseconds) / 86400000000));
  };
  const int64_t leapDay = static_cast<int64_t>(EncodeDate(2024, 2, 29).Value());
  // 13:45:10 is 49,510 seconds, or 49,510,000,000 microseconds. That is too large for a 32-bit
  // int, hence the int64_t factor.
  const int64_t ofMoment = (13 * 3600 + 45 * 60 + 10) * int64_t{1000000};
  struct Written {
    runtime::TDateTime value;
    const char *text;
  };
  // A date before 1899-12-30 has a negative day number, but its fraction still counts forward from
  // midnight: -1.25 is the day -1, 1899-12-29, at 06:00.
  const Written written[] = {
      {moment, "2024-02-29 13:45:10"},
      {at(leapDay, ofMoment + 500000), "2024-02-29 13:45:10.5"},
      {at(leapDay, ofMoment + 125), "2024-02-29 13:45:10.000125"},
      {at(leapDay, ofMoment + 123456), "2024-02-29 13:45:10.123456"},
      {EncodeDate(2024, 2, 29) + EncodeTime(13, 14, 15, 16).Value(), "2024-02-29 13:14:15.016"},
      {at(0, 86399999999), "1899-12-30 23:59:59.999999"},
      {runtime::TDateTime(EncodeDate(2024, 2, 29).Value() + 1 - 1e-12), "2024-03-01 00:00:00"},
      {runtime::TDateTime(-1.25), "1899-12-29 06:00:00"},
      {runtime::TDateTime(-1.25 - 0.5 / 86400), "1899-12-29 06:00:00.5"},
      // Where a double's days are coarser than a microsecond, a whole second
      // stays whole and a fraction keeps the digits it was given.
      {runtime::EncodeDateTime(1, 1, 4, 5, 38, 36, 0), "0001-01-04 05:38:36"},
      {runtime::EncodeDateTime(1600, 3, 1, 12, 0, 1, 0), "1600-03-01 12:00:01"},
      {runtime::EncodeDateTime(2079, 12, 9, 1, 18, 50, 0), "2079-12-09 01:18:50"},
      {runtime::EncodeDateTime(2100, 1, 1, 0, 0, 1, 0), "2100-01-01 00:00:01"},
      {runtime::EncodeDateTime(2100, 6, 30, 23, 59, 59, 500), "2100-06-30 23:59:59.5"},
      {runtime::EncodeDateTime(2100, 6, 30, 10, 20, 30, 125), "2100-06-30 10:20:30.125"},
      {runtime::EncodeDateTime(9999, 12, 31, 23, 59, 59, 0), "9999-12-31 23:59:59"},
      {runtime::EncodeDateTime(9999, 12, 31, 23, 59, 59, 999), "9999-12-31 23:59:59.999"},
      {runtime::EncodeDateTime(1600, 3, 1, 12, 0, 1, 7), "1600-03-01 12:00:01.007"},
  };
  for (const Written &w : written) {
    SCOPED_TRACE(w.text);
    EXPECT_EQ(DateTimeToSqlText(w.value), w.text);
  }
  // Every whole second, on days across the years a date can hold.
  for (double day = EncodeDate(1, 1, 1).Value(); day <= EncodeDate(9999, 12, 31).Value();
       day += 997)
    for (int second : {0, 1, 37230, 86399}) {
      int year, month, dayOfMonth;
      // The expected text is built from the decoded day and the plain second count, not from the
      // combined value under test.
      runtime::DecodeDate(runtime::TDateTime(day), year, month, dayOfMonth);
      // For example, 37230 seconds give hour 10, minute 620 % 60 = 20 and second 30.
      const int hour = second / 3600, minute = second / 60 % 60;
      // The parts are joined with ComposeDateTime because adding fails for negative days: -1 +
      // 0.25 is -0.75, which means 18:00 on 1899-12-30 and not 06:00 on the day before.
      EXPECT_EQ(DateTimeToSqlText(runtime::ComposeDateTime(
                    runtime::TDateTime(day), EncodeTime(hour, minute, second % 60, 0))),
                runtime::Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", year, month, dayOfMonth, hour,
                                minute, second % 60));
    }
  struct Case {
    const char *text;
    double expected;
  };
  // The date and the time are judged apart: a part that cannot be valid counts as zero and the
  // other one is kept. Hour 24 is accepted only with zero minutes and seconds, and it means the
  // next midnight.
  const Case cases[] = {
      {"2024-02-29 13:45:10", moment.Value()},
      {"2024-02-29", EncodeDate(2024, 2, 29).Value()},
      {"13:45:10", EncodeTime(13, 45, 10, 0).Value()},
      {"2024-02-30", 0},                                       // no such day
      {"2024-02-30 06:00:00", 0.25},                           // the time alone stays
      {"2024-01-01 25:00:00", EncodeDate(2024, 1, 1).Value()}, // no such hour
      {"1:2:3", 0},                                            // too short
      {"", 0},
      {"abcd-ef-gh", 0},
      {"1899-12-29 06:00:00", -1.25},                         // before 1899-12-30
      {"-001-01-01 10:00:00", 0},                             // a negative component
      {"10:20:30.5", EncodeTime(10, 20, 30, 0).Value()},      // a time to the second
      {"23:59:59.999999", EncodeTime(23, 59, 59, 0).Value()}, // never the next day
      {"10:20:30-03", EncodeTime(10, 20, 30, 0).Value()},     // its zone left out
      {"24:00:00", 1},                                        // the end of a day
      {"24:00:00+00", 1},
      {"2024-02-29 24:00:00", EncodeDate(2024, 3, 1).Value()},
      {"1899-12-29 24:00:00", 0}, // the next midnight before 1899-12-30 too
      {"24:00:01", 0},
      {"24:01:00", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Compared with a tolerance of a few units in the last place, since date and time are summed
    // as doubles.
    EXPECT_DOUBLE_EQ(SqlTextToDateTime(c.text).Value(), c.expected);
  }
}

// The fraction SqlTextToDateTime leaves out, read where it reads the seconds.
TEST(DbUtilities, TheMicrosecondsOfATimeText) {
  // The digits are a decimal fraction, so ".5" is 500000 and not 5. Those after the sixth are cut
  // off, not rounded: ".1234567" gives 123456. A sign that opens a time zone ends the fraction.
  const std::pair<const char *, int32_t> cases[] = {
      {"2024-02-29 13:45:10.5", 500000},
      {"2024-02-29 13:45:10.000001", 1},
      {"10:20:30.123456", 123456},
      {"10:20:30.1234567", 123456}, // to the sixth digit
      {"10:20:30.5-03", 500000},
      {"2024-02-29 13:45:10.25+05:30", 250000},
      {"2024-02-29 13:45:10", 0},
      {"10:20:30", 0},
      {"24:00:00", 0},
      {"20240229134510", 0},
      {"2024-02-29", 0},
      {"", 0},
      {"0044-03-15 10:20:30.75 BC", 750000}};
  for (const auto &[text, microseconds] : cases)
    EXPECT_EQ(SqlTextMicroseconds(text), microseconds) << text;
}

TEST(DbUtilities, BytesAndVariants) {
  // Holds a zero byte and 0xFF with an explicit length, to catch any step that stops at a zero or
  // changes high bytes.
  const std::string bytes("a\0\xFF", 3);
  EXPECT_EQ(CopyBufferToString(bytes.data(), 3), bytes);
  // A null buffer gives an empty string even though a length of 3 is passed.
  EXPECT_EQ(CopyBufferToString(nullptr, 3), "");
  EXPECT_EQ(BytesToString(StringToBytes(bytes)), bytes);
  runtime::Variant v = BytesToVar(StringToBytes(bytes));
  EXPECT_EQ(v.ArrayLowBound(), 0);
  // The upper bound is inclusive, so three bytes run from 0 to 2.
  EXPECT_EQ(v.ArrayHighBound(), 2);
  EXPECT_EQ(VarToBytes(v), StringToBytes(bytes));
  EXPECT_TRUE(VarToBytes(BytesToVar({})).empty());
  // The last value is an array, but of variants and not of bytes, so it is refused with the same
  // message as a text, a number or null.
  for (const runtime::Variant &wrong :
       {runtime::Variant("abc"), runtime::Variant(1), runtime::Null(),
        runtime::Variant::Array(runtime::varVariant, 0, {runtime::Variant(1)})})
    EXPECT_EQ(MessageOf<runtime::Exception>([&] { VarToBytes(wrong); }), "Invalid VarByte array");
}

TEST(DbUtilities, QuotedSqlStrings) {
  EXPECT_EQ(QuotedSqlString(""), "''");
  EXPECT_EQ(QuotedSqlString("O'Brien"), "'O''Brien'");
  // Each of the two quotes is doubled and one is put in front, which makes five before the
  // semicolon.
  EXPECT_EQ(QuotedSqlString("'';--"), "''''';--'");
}

TEST(DbUtilities, CEscapes) {
  // The zero byte takes three octal digits, so that the letter after it cannot be read as part of
  // the escape.
  EXPECT_EQ(EscapeCString(std::string("a\0b", 3)), "a\\000b");
  // Both kinds of quote and the backslash gain a backslash, while the line feed is left as it is.
  EXPECT_EQ(EscapeCString("\"it's\\\"\n"), "\\\"it\\'s\\\\\\\"\n");
  struct Case {
    std::string in, out;
  };
  // Octal digits fill three places from the left, and missing ones count as zero: "\1" is 1 * 64 =
  // 64, the "@", and "\12" is 64 + 2 * 8 = 80. "\777" is 511, of which the low eight bits, 255,
  // remain. An unknown escape loses its backslash, and a single one at the end stays.
  const Case cases[] = {
      {"a\\nb", "a\nb"},  {"\\r\\t", "\r\t"}, {"\\101", "A"},
      {"\\q\\\\", "q\\"}, {"\\777", "\xFF"},  {"ab\\", "ab\\"},
      {"\\1", "@"},       {"\\12", "\x50"},   {"x\\000y", std::string("x\0y", 3)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(UnescapeCString(c.in), c.out);
  }
  // Builds a string of all 256 byte values, so the round trip covers each byte that can occur.
  const std::string all = [] {
    std::string s;
    for (int i = 0; i < 256; ++i)
      s += static_cast<char>(i);
    return s;
  }();
  EXPECT_EQ(UnescapeCString(EscapeCString(all)), all);
}

TEST(DbUtilities, IsIpAddress) {
  // Each part may run from 0 to 255, and a leading zero is accepted.
  for (const char *yes : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "010.1.1.1"})
    EXPECT_TRUE(IsIpAddress(yes)) << yes;
  // Exactly four parts made only of digits are needed: empty parts, blanks, signs and a closing
  // point are refused.
  for (const char *no :
       {"256.1.1.1", "1.256.1.1", "1.1.256.1", "1.1.1.256", "1.1.1", "1.1.1.1.1", "a.b.c.d",
        "localhost", "1..1.1", "1.1.1.1.", "", "1234.1.1.1", " 1.1.1.1", "1.1.1.-1"})
    EXPECT_FALSE(IsIpAddress(no)) << no;
}

TEST(DbUtilities, WildcardMatch) {
  struct Case {
    const char *pattern, *text;
    bool match;
  };
  const Case cases[] = {
      {"*.txt", "README.TXT", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"[a-c]x", "Bx", true},
      {"[!a-c]x", "bx", false},
      {"*a", "b", false},
      {"*a", "ba", true},
      {"*", "", true},
      {"a*", "a", true},
      {"a**", "a", false},
      {"[]", "x", false},
      {"[!]", "x", false},
      {"[^a]x", "bx", true},
      {"[a-]", "a", false},
      {"[a-", "a", false},
      {"[ab", "a", false},
      {"[c-a]", "b", false},
      {"?\?\?\?-?\?-?\?*", "2024-01-31", true},
      {"?\?\?\?-?\?-?\?*", "2024-01-3", false},
      {"*?", "", false},
      {"a*?c", "abxc", true},
      {"*[0-9]", "ab7", true},
      {"AÇÃO", "ação", true},
      {"", "", true},
      {"", "a", false},
      {"abc", "ab", false},
      {"*b*", "abc", true},
      {"*x*", "abc", false},
      {"a*?", "a", false},
  };
  for (const Case &c : cases) {
    // Shows pattern and text together, as several cases share the same pattern.
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
    EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match);
  }
}

// Letters as bytes (the program's Windows-1252 text) or as SQLite reads
// UTF-8, where a letter may be several bytes and only A to Z have two cases.
TEST(DbUtilities, SqlLikeMatch) {
  using enum SqlLikeLetters;
  // The text comes before the pattern here, the other way round from the wildcard cases above.
  struct Case {
    const char *text, *pattern;
    SqlLikeLetters letters;
    bool match;
  };
  // The same bytes give different results by mode: C3 A7 is one letter in UTF-8, so "pre_o"
  // matches it, but two letters when read as bytes. Ignoring case also belongs to the SQLite mode
  // alone, where "ABC" matches "a%c".
  const Case cases[] = {
      {"SÃO PAULO", "S_O%", Bytes, true},
      {"Ç€", "_€", Bytes, true}, // C7 80: two letters in Windows-1252
      {"Ç€", "_€", SQLiteUtf8, false},
      {"Ç€", "_", SQLiteUtf8, true},
      {"pre\xC3\xA7o", "pre_o", SQLiteUtf8, true},
      {"pre\xC3\xA7o", "pre_o", Bytes, false},
      {"pre\xC3\xA7o", "pre__o", SQLiteUtf8, false},
      {"\xC3\xA7x", "_x", SQLiteUtf8, true},
      {"\xC3\xA7x", "__x", SQLiteUtf8, false},
      {"\xC3\xA7x", "%x", SQLiteUtf8, true},
      {"x\xF0\x9F\x98\x80y", "x_y", SQLiteUtf8, true},
      {"x\xF0\x9F\x98\x80y", "%\xF0\x9F\x98\x80%", SQLiteUtf8, true},
      {"\xC3\xA7\xC3\xA7x", "%_\xC3\xA7x", SQLiteUtf8, true},
      {"\xC3\x87", "\xC3\xA7", SQLiteUtf8, false}, // no case beyond A to Z
      {"ABC", "a%c", SQLiteUtf8, true},
      {"ABC", "a%c", Bytes, false},
      {"100%", "100%", Bytes, true},
      {"abc", "a%%c", SQLiteUtf8, true},
      {"", "%", Bytes, true},
      {"", "_", SQLiteUtf8, false},
      {"ab", "a_c", SQLiteUtf8, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " LIKE " + c.pattern);
    EXPECT_EQ(SqlLikeMatch(c.text, c.pattern, c.letters), c.match);
  }
}

TEST(DbSortedList, SortsInPlace) {
  // The 3 appears twice, to show that equal values are both kept.
  int values[] = {5, 3, 9, 1, 3, 7, 2, 8, 6, 4};
  // The list holds pointers to the array's elements, so sorting reorders the pointers and leaves
  // the array as it is.
  TDbSortedList list;
  list.Sort([](void *, void *) { return 0; }); // empty: nothing happens
  for (int &v : values)
    list.Add(&v);
  // The difference gives the sign the sort expects; with values this small the subtraction cannot
  // overflow.
  list.Sort([](void *a, void *b) { return *static_cast<int *>(a) - *static_cast<int *>(b); });
  std::vector<int> sorted;
  for (int i = 0; i < list.Count(); ++i)
    sorted.push_back(*static_cast<int *>(list.Get(i)));
  EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 3, 4, 5, 6, 7, 8, 9}));
  // Ten entries have the indexes 0 to 9, so 10 is the first one out of range.
  EXPECT_THROW(list.Get(10), runtime::EListError);
}
