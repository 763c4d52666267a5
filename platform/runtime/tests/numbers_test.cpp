/*
 * Checks conversions between numbers and text: FormatFloat masks, the FloatToStr and FloatToStrF
 * layouts, parsing of floats and integers, and rounding to a decimal place. Most tests walk a
 * table of cases, with SCOPED_TRACE labelling the row that fails, and pass one constant settings
 * object where separators matter. For parsing, the Try, Def and raising forms are run on the same
 * text and must agree. A rule shared by formatting and rounding is that halves are judged on the
 * decimal digits a reader sees, not on the exact binary value.
 */
#include <gtest/gtest.h>

#include "platform/runtime/numbers.h"

#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <cmath>
#include <limits>

namespace {
namespace VEKT_UNITY_ID {
using namespace vekt::runtime;
using vekt::testing::MessageOf;

// Expected texts were taken from fpc 3.2.2 ({$mode delphi}, SysUtils) with ','
// as decimal and '.' as thousands separator, except where a row says why not.
static const TFormatSettings brazil; // the defaults: ',' and '.'

// The value is first taken to 15 significant digits and then rounded at the mask's last decimal.
// 1.005 is stored as slightly less than 1.005, but its 15 digits read 1.00500000000000, a true
// half, so the result is 1,01. The same step turns 123456789012345678 into 123456789012346000.
TEST(FormatFloat, RoundsHalvesAwayFromZeroOnTheDecimalValue) {
  struct Case {
    const char *mask;
    double value;
    const char *expected;
  };
  const Case cases[] = {
      // fpc rounds the binary double here (1,00 and 2,67); people and invoices
      // round the decimal value they see.
      {"0.00", 1.005, "1,01"},
      {"0.00", 0.125, "0,13"},
      {"0.00", 2.675, "2,68"},
      {"0.00", -1.005, "-1,01"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0", 0.5, "1"},
      {"0.0", 99.96, "100,0"},
      {"#,##0.00", 999999.995, "1.000.000,00"},
      // 1.15 * 3 is 3.4499999999999997 in binary, 3,45 in the 15 digits shown.
      {"0.0", 1.15 * 3, "3,5"},
      {"#0.0#", 0.125, "0,13"},
      {"0.##", 1.555, "1,56"},
      {"0.000000000000000000", 0.1, "0,100000000000000000"},
      {"0.00", 123456789012345678.0, "123456789012346000,00"},
      {"0.00", 1e-10, "0,00"},
  };
  for (const Case &c : cases) {
    // std::to_string writes six decimals, so 1e-10 shows up in the trace as 0.000000.
    SCOPED_TRACE(std::string(c.mask) + " " + std::to_string(c.value));
    EXPECT_EQ(FormatFloat(c.mask, c.value, brazil), c.expected);
  }
}

// A comma in the mask switches on thousands grouping wherever it stands, so "#,0", "0," and
// ",0.00" all group. The first dot is the decimal point and later ones are ignored. A 0 forces a
// digit while a # shows one only where the number has it: "#.##" gives ",5" for 0.5 and nothing at
// all for 0.
TEST(FormatFloat, PlacesDigitsSeparatorsAndLiteralsAsTheMaskSays) {
  struct Case {
    const char *mask;
    double value;
    const char *expected;
  };
  // Literals may stand between digit places. Digits fill the places from the right and the
  // leftmost place takes all that remain: 12345 in "#0-00" puts 45 after the dash and 123 before
  // it. A minus goes ahead of a leading literal, as in -R$ 5,00. The percent sign is a plain
  // literal and does not multiply by 100.
  const Case cases[] = {
      {"#,##0.00", 1234567.891, "1.234.567,89"},
      {"#,##0.00", -1234567.891, "-1.234.567,89"},
      {",0.00", 1234.5, "1.234,50"},
      {"#,##0", 999.5, "1.000"},
      {"#,##0", 0, "0"},
      {"#,0", 1234567, "1.234.567"},
      {"0,", 1234567, "1.234.567"},
      {"0.###,", 1234.5, "1.234,5"},
      {"0,00", 1234, "1.234"},
      {"#.##", 0, ""},
      {"#", 0.4, ""},
      {"#.##", 0.5, ",5"},
      {"0.##", 1.5, "1,5"},
      {"0.##", 2, "2"},
      {"0.", 2, "2"},
      {"00000", 42, "00042"},
      {"00000", -42, "-00042"},
      {"00.00", 1.25, "01,25"},
      {"0.0.0", 1.25, "1,25"},
      {"0", 123.456, "123"},
      {"\"R$ \"#,##0.00", 1234.5, "R$ 1.234,50"},
      {"\"R$ \"0.00", -5, "-R$ 5,00"},
      {"'x'0.00'y'", 3.14159, "x3,14y"},
      {"0.00 \"kg\"", 1.5, "1,50 kg"},
      {"0.00%", 12.5, "12,50%"},
      {"x#y0z", 5, "xy5z"},
      {"00-00", 1234, "12-34"},
      {"0000-000", 1234, "0001-234"},
      {"#0-00", 12345, "123-45"},
      {"# ##0", 1234, "1 234"},
      {"abc", 5, "abc"},
      {"'unclosed", 5, "unclosed"},
      {"", 1.5, "1,5"},
      {"", 1e20, "1E20"},
      // More than 18 integer digits: the general layout.
      {"0", 1e20, "1E20"},
      {"0.00", -1e19, "-1E19"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " " + std::to_string(c.value));
    EXPECT_EQ(FormatFloat(c.mask, c.value, brazil), c.expected);
  }
}

// Sections are split at semicolons outside quotes and serve positive, negative and zero values in
// that order; a fourth is ignored. A negative section gets the value without its sign, so the mask
// must supply the mark itself: -1.25 in "(0.0)" gives (1,3). Without a zero section, zero uses the
// first.
TEST(FormatFloat, ChoosesAmongPositiveNegativeAndZeroSections) {
  struct Case {
    const char *mask;
    double value;
    const char *expected;
  };
  // Rounding has to come before the choice of section. With "0.0;(0.0)", choosing by the sign of
  // -0.01 first would print (0,0) instead of 0,0.
  const Case cases[] = {
      {"0.0;(0.0)", -1.25, "(1,3)"},
      {"#,##0.00;(#,##0.00)", -1234.5, "(1.234,50)"},
      {"0.0;(0.0)", 1.25, "1,3"},
      {"0.00;-0.00", 0, "0,00"},
      {"0.0E+00;-0.0E+00;\"z\"", 0, "z"},
      {"0.0;-0.0;zero", 0, "zero"},
      {"a;b;c;d", 0, "c"},
      {"'a;b'0;n", 1, "a;b1"},
      // An empty negative section means the first one with a minus sign (fpc
      // prints the general layout, -1,25).
      {"0.0;;zero", -1.25, "-1,3"},
      {"0.0;", -1.25, "-1,3"},
      // A value that rounds to zero is zero: no "-0,00" on a document, and the
      // zero section when there is one (fpc: -0,00, 0,0 and -0,0).
      {"0.00", -0.004, "0,00"},
      {"#,##0.00", -0.004, "0,00"},
      {"0.0;-0.0;zero", 0.01, "zero"},
      {"0.0;-0.0;zero", -0.01, "zero"},
      {"0.0;(0.0)", -0.01, "0,0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " " + std::to_string(c.value));
    EXPECT_EQ(FormatFloat(c.mask, c.value, brazil), c.expected);
  }
}

// The places before the point fix how many integer digits the mantissa has: "##0.0E+0" has three,
// so 12345.678 becomes 123,5E+2. E+ writes the exponent's sign in both directions, E- just for
// negative exponents. The zeros after it set the minimum exponent length, which stops at four
// digits even when the mask has seven. The mantissa is adjusted again after rounding: 9.96 with
// one decimal becomes 10.0 and is written 1,0E+1.
TEST(FormatFloat, WritesExponentsWithTheMasksDigitsAndSign) {
  struct Case {
    const char *mask;
    double value;
    const char *expected;
  };
  const Case cases[] = {
      {"0.00E+00", 12345.678, "1,23E+04"},
      {"0.00E-00", 12345.678, "1,23E04"},
      {"0.00E-00", 0.00012345, "1,23E-04"},
      {"0.00E+00", 0.00012345, "1,23E-04"},
      {"0.00E+00", -12345, "-1,23E+04"},
      {"0.00e+0", 0, "0,00e+0"},
      {"##0.0E+0", 12345.678, "123,5E+2"},
      {"#.###E+000", 12345.678, "1,235E+004"},
      {"0.00E+0000000", 12345, "1,23E+0004"},
      {"0E+0", 0.5, "5E-1"},
      {"0.0E+0", 9.96, "1,0E+1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " " + std::to_string(c.value));
    EXPECT_EQ(FormatFloat(c.mask, c.value, brazil), c.expected);
  }
}

// Trailing zeros are dropped, and the size of the number picks the layout. Fifteen integer digits
// are still written out, while 1e15, with sixteen, gets an exponent. At the small end 0.0001 is
// the last power of ten written plainly. Negative zero prints without a sign.
TEST(FloatToStr, FifteenDigitsInGeneralLayout) {
  struct Case {
    double value;
    const char *expected;
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {100, "100"},
      {-1.5, "-1,5"},
      {123.456, "123,456"},
      {0.1, "0,1"},
      {0.1 + 0.2, "0,3"},
      {1.15 * 3, "3,45"},
      {1.0 / 3, "0,333333333333333"},
      {2.0 / 3, "0,666666666666667"},
      {1e14, "100000000000000"},
      {999999999999999, "999999999999999"},
      {12345678901234.5, "12345678901234,5"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {1234567890123456, "1,23456789012346E15"},
      {123456789012345678.0, "1,23456789012346E17"},
      {1.7976931348623157e308, "1,79769313486232E308"},
      {0.0001, "0,0001"},
      // Below 0.0001 the platform's Delphi writes exponents (fpc: 0,00001).
      {0.00001, "1E-5"},
      {-0.00001234, "-1,234E-5"},
      {1.5e-7, "1,5E-7"},
      {1e-100, "1E-100"},
      {std::numeric_limits<double>::denorm_min(), "5E-324"}, // its shortest text
      {std::nan(""), "NAN"},
      {HUGE_VAL, "INF"},
      {-HUGE_VAL, "-INF"},
  };
  for (const Case &c : cases) {
    // The expected text labels the row, because std::to_string would show both 1e-100 and the
    // smallest denormal as 0.000000.
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FloatToStr(c.value, brazil), c.expected);
  }
}

TEST(FloatToStrF, LaysOutEachFormat) {
  TFormatSettings settings = brazil;
  struct Case {
    double value;
    TFloatFormat format;
    int precision, digits;
    const char *expected;
  };
  const Case cases[] = {
      {1234.5678, ffFixed, 15, 2, "1234,57"},
      {1.005, ffFixed, 15, 2, "1,01"},
      {-0.001, ffFixed, 15, 2, "0,00"},
      {1234.5678, ffFixed, 5, 2, "1234,60"}, // five significant digits at most
      {1234.5678, ffNumber, 15, 2, "1.234,57"},
      {1234567.891, ffNumber, 15, 0, "1.234.568"},
      {1234.5678, ffCurrency, 15, 2, "R$ 1.234,57"},
      {-1234.5678, ffCurrency, 15, 2, "-R$ 1.234,57"},
      {1234.5678, ffExponent, 5, 2, "1,2346E+03"},
      {1234.5678, ffExponent, 5, 0, "1,2346E+3"},
      {0.00012, ffExponent, 3, 3, "1,20E-004"},
      {1234.5678, ffGeneral, 5, 2, "1234,6"},
      {1e-7, ffGeneral, 15, 0, "1E-7"},
      // Delphi: too many integer digits for the precision turn into the
      // general layout (fpc prints all 21 digits).
      {1e20, ffFixed, 15, 2, "1E20"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, settings), c.expected);
  }
}

TEST(NumberFormatting, FollowsTheProcessSettingsOrTheGivenOnes) {
  // The next two checks expect the default separators, so the changes made further down must end
  // with this test.
  FormatSettingsScope restore;
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1.234,50");
  EXPECT_EQ(FloatToStr(1.5), "1,5");
  FormatSettings().DecimalSeparator = '.';
  FormatSettings().ThousandSeparator = ',';
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1,234.50");
  EXPECT_EQ(FloatToStr(1.5), "1.5");
  // Reading follows the same process settings as writing, so a changed separator affects input as
  // well as output.
  EXPECT_EQ(StrToFloat("1.5"), 1.5);
  EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 1), "1,234.5");
  // Explicit settings win over the process's.
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, brazil), "1.234,50");
  EXPECT_EQ(StrToFloat("1,5", brazil), 1.5);
}

TEST(StrToFloat, ReadsSignDigitsSeparatorAndExponent) {
  struct Case {
    const char *text;
    double expected;
  };
  // Spaces at either end are skipped, and one side of the separator may be empty. A number too
  // small for a double reads as 0. Longer inputs must still give the nearest double:
  // 9007199254740993 is 2^53 + 1, which lies halfway between two doubles, and the tie goes to the
  // even one, 9007199254740992.
  const Case cases[] = {
      {"1,5", 1.5},
      {" 1,5 ", 1.5},
      {"+1,5", 1.5},
      {"-1,5", -1.5},
      {"1,", 1},
      {",5", 0.5},
      {"1e3", 1000},
      {"1E+3", 1000},
      {"1e-3", 0.001},
      {"1,5e2", 150},
      {"0,1", 0.1},
      {"-0", -0.0},
      {"1e-400", 0},
      {"007", 7},
      {"2,675", 2.675},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"1e-999999999999", 0},
      {"0,30000000000000004", 0.30000000000000004},
      // Either side of fifteen digits, where the short reading gives way to
      // the general one: the nearest double both ways.
      {"123456789012345", 123456789012345.0},
      {"-99999999999999,9", -99999999999999.9},
      {"0,000000000000001", 1e-15},
      {"1234567890123456", 1234567890123456.0},
      {"9007199254740993", 9007199254740992.0},
      {"0,1000000000000001", 0.1000000000000001},
      {"-0,00", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects -99, so a call that reports success without storing a result is caught.
    double value = -99;
    // An assertion here ends the whole test at the first text that is refused, because the value
    // compared next would mean nothing.
    ASSERT_TRUE(TryStrToFloat(c.text, value, brazil));
    // This compares for exact equality, so a result off by one bit fails. Zeros of either sign
    // compare equal.
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(StrToFloat(c.text, brazil), c.expected);
  }
}

// Some refused texts are ones the writers can produce: INF, NAN and numbers with thousands
// separators such as 1.234,5. Overflow is refused too, although underflow reads as 0. Spaces may
// surround a number, but a tab may not.
TEST(StrToFloat, RejectsEverythingElseWithTheConversionError) {
  // fpc reads "," and "e5" as 0 and "1e+" as 1; none of them is a number.
  const char *const texts[] = {"",    "  ",  "1.5",   ",",   "1,5x",  "1.234,5",       "--1",
                               "- 1", "1e",  "1e+",   "e5",  "1e400", "1e99999999999", "INF",
                               "NAN", "$10", "1 000", "\t1", "1\t",   "0x10",          "1,5,0"};
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    double value = -99;
    EXPECT_FALSE(TryStrToFloat(text, value, brazil));
    EXPECT_EQ(value, -99); // untouched
    EXPECT_EQ(StrToFloatDef(text, 7.5, brazil), 7.5);
    // The message quotes the text exactly as passed in, with its spaces and tabs.
    EXPECT_EQ(MessageOf<EConvertError>([&] { StrToFloat(text, brazil); }),
              std::string("'") + text + "' is not a valid floating point value");
  }
}

TEST(StrToFloat, ReadsBackWhatFloatToStrWrote) {
  const double values[] = {0.1, 1.0 / 3, -1234.5678, 1e20, 1e-5, 2.675, 123456789.125};
  for (double value : values) {
    SCOPED_TRACE(value);
    // FloatToStr keeps 15 digits, so the number read back may differ from the original: 1.0 / 3
    // returns as 0.333333333333333. The text must therefore match exactly, while the value need
    // only be within a relative 1e-14.
    double back = StrToFloat(FloatToStr(value, brazil), brazil);
    EXPECT_EQ(FloatToStr(back, brazil), FloatToStr(value, brazil));
    EXPECT_NEAR(back, value, std::fabs(value) * 1e-14);
  }
}

// Hexadecimal may start with $, 0x or x. It may fill all the bits of the target and is then read
// as a signed pattern: $FFFFFFFF is -1 as an int but 4294967295 as an int64_t. Decimal text gets
// no such reading, so 2147483648 is refused as an int. A leading space is accepted but a trailing
// one is not, unlike in StrToFloat.
TEST(StrToInt, ReadsDecimalAndHexadecimal) {
  struct Case {
    const char *text;
    bool validInt;
    int intValue;
    bool validInt64;
    int64_t int64Value;
  };
  // In C++ the minus is applied after the literal is read, and 9223372036854775808 does not fit a
  // signed 64-bit type, so the minimum is taken from numeric_limits.
  const int64_t int64Min = std::numeric_limits<int64_t>::min();
  const Case cases[] = {
      {"42", true, 42, true, 42},
      {" 42", true, 42, true, 42},
      {"+42", true, 42, true, 42},
      {"-42", true, -42, true, -42},
      {"00012", true, 12, true, 12},
      {"$FF", true, 255, true, 255},
      {"$ff", true, 255, true, 255},
      {"0x1F", true, 31, true, 31},
      {"0X1f", true, 31, true, 31},
      {"x1F", true, 31, true, 31},
      {"-$10", true, -16, true, -16},
      {"$FFFFFFFF", true, -1, true, 4294967295},
      {"$FFFFFFFFFFFFFFFF", false, 0, true, -1},
      {"2147483647", true, 2147483647, true, 2147483647},
      {"-2147483648", true, -2147483647 - 1, true, -2147483648LL},
      // fpc wraps these around; a number out of range is not a valid value.
      {"2147483648", false, 0, true, 2147483648LL},
      {"-2147483649", false, 0, true, -2147483649LL},
      {"9223372036854775807", false, 0, true, 9223372036854775807LL},
      {"-9223372036854775808", false, 0, true, int64Min},
      {"9223372036854775808", false, 0, false, 0},
      {"$10000000000000000", false, 0, false, 0},
      {"", false, 0, false, 0},
      {"-", false, 0, false, 0},
      {"$", false, 0, false, 0},
      {"0x", false, 0, false, 0},
      {"42 ", false, 0, false, 0},
      {"1,5", false, 0, false, 0},
      {"#12", false, 0, false, 0},
      {"$G", false, 0, false, 0},
      {"1e3", false, 0, false, 0},
      // Nine digits and ten, either side of the short reading.
      {"999999999", true, 999999999, true, 999999999},
      {"-999999999", true, -999999999, true, -999999999},
      {"1000000000", true, 1000000000, true, 1000000000},
      {"000000000042", true, 42, true, 42},
      {"+0", true, 0, true, 0},
      {"+", false, 0, false, 0},
      {"12a", false, 0, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    int i = -99;
    int64_t i64 = -99;
    EXPECT_EQ(TryStrToInt(c.text, i), c.validInt);
    EXPECT_EQ(TryStrToInt64(c.text, i64), c.validInt64);
    // No row has -7 as its value, so the fallback cannot be mistaken for a parsed number.
    EXPECT_EQ(StrToIntDef(c.text, -7), c.validInt ? c.intValue : -7);
    EXPECT_EQ(StrToInt64Def(c.text, -7), c.validInt64 ? c.int64Value : -7);
    if (c.validInt)
      EXPECT_EQ(StrToInt(c.text), c.intValue);
    else
      EXPECT_THROW(StrToInt(c.text), EConvertError);
    if (c.validInt64)
      EXPECT_EQ(StrToInt64(c.text), c.int64Value);
    else
      EXPECT_THROW(StrToInt64(c.text), EConvertError);
  }
  // This message is in Portuguese while the one from StrToFloat is in English. The comparison is
  // by bytes, so the accented letters need the same encoding here as in the library.
  EXPECT_EQ(MessageOf<EConvertError>([&] { StrToInt("abc"); }),
            "'abc' não é um valor inteiro válido");
}

// The digit is a power of ten: -2 rounds to hundredths, 3 to thousands. On an exact half RoundTo
// goes to the even neighbour and SimpleRoundTo away from zero: 1.245 gives 1.24 and 1.25, and
// 1232500 gives 1232000 and 1233000. With 1.235 both give 1.24, as the even neighbour is also the
// one farther from zero.
TEST(RoundTo, RoundsOnTheDecimalValue) {
  struct Case {
    double value;
    int digit;
    double roundTo, simpleRoundTo;
  };
  const Case cases[] = {
      {1.234, -2, 1.23, 1.23},
      {1.235, -2, 1.24, 1.24},
      {1.245, -2, 1.24, 1.25},
      {2.675, -2, 2.68, 2.68},
      {1.005, -2, 1.0, 1.01},
      {-1.245, -2, -1.24, -1.25},
      {1234567, 3, 1235000, 1235000},
      {1232500, 3, 1232000, 1233000},
      {2.5, 0, 2, 3},
      {-2.5, 0, -2, -3},
      {0.0049, -2, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " " + std::to_string(c.digit));
    // Exact equality asks for the very double that the literal stands for, so an error in the last
    // bit left by scaling would fail.
    EXPECT_EQ(RoundTo(c.value, c.digit), c.roundTo);
    EXPECT_EQ(SimpleRoundTo(c.value, c.digit), c.simpleRoundTo);
  }
  // Without a digit argument SimpleRoundTo rounds to hundredths.
  EXPECT_EQ(SimpleRoundTo(2.675), 2.68);
  EXPECT_TRUE(std::isnan(RoundTo(std::nan(""), -2)));
  // Extreme digits must not overflow the scaling. A place far below the value's last digit leaves
  // it unchanged, and one far above its size gives 0.
  EXPECT_EQ(RoundTo(1.5, std::numeric_limits<int>::min()), 1.5);
  EXPECT_EQ(SimpleRoundTo(1.5, std::numeric_limits<int>::max()), 0);
}
} // namespace VEKT_UNITY_ID
} // namespace
