/*
 * Checks the fixed-point Currency type, which holds an int64_t count of ten-thousandths, called
 * raw here. Tests mostly build values with FromRaw and compare Raw, which keeps floating point out
 * of the expected results. They cover the ways in from doubles, integers and text, exact
 * arithmetic with its overflow errors, and the formatted output. Rounding depends on the path:
 * conversions and arithmetic send halves to the even neighbour, while formatted text sends them
 * away from zero.
 */
#include <gtest/gtest.h>

#include "platform/runtime/currency.h"

#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <cmath>
#include <limits>

using namespace vekt::runtime;
using vekt::testing::MessageOf;

// Default settings, passed explicitly: decimal comma, dot between thousands and R$ as the currency
// sign.
static const TFormatSettings brazil;

TEST(Currency, FromDoubleRoundsTheScaledProductHalvesToEven) {
  // As fpc rounds a double variable: the product value * 10000 is a double
  // first (0.00015 gives 1.4999999999999998, so 1), then halves go to even.
  struct Case {
    double value;
    int64_t raw;
  };
  // 0.00025 scales to 2.5 and goes to the even 2, and 0.12355 scales to 1235.5 and goes to 1236.
  const Case cases[] = {
      {1.23456, 12346},
      {0.00005, 0},
      {0.00015, 1},
      {0.00025, 2},
      {-0.00005, 0},
      {-0.00015, -1},
      {0.12345, 1234},
      {0.12355, 1236},
      {1.0 / 3, 3333},
      {2.675, 26750},
      {1.005, 10050},
      {-1234.56789, -12345679},
      {123456789.12345, 1234567891234},
      {1.00005, 10001},
      {1.00015, 10002},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Currency(c.value).Raw(), c.raw);
    EXPECT_EQ(FloatToCurr(c.value).Raw(), c.raw);
  }
}

TEST(Currency, RejectsDoublesItCannotHold) {
  // The last two lie just past the range: scaled by 10000 they give about 9223372036854776000 and
  // -9223372036854780000, beyond what int64_t holds.
  const double values[] = {std::nan(""), HUGE_VAL,          -HUGE_VAL,
                           1e15,         922337203685477.6, -922337203685478.0};
  for (double value : values) {
    SCOPED_TRACE(value);
    // The starting 5 shows that a failed try leaves its output untouched.
    Currency c = 5;
    EXPECT_FALSE(TryFloatToCurr(value, c));
    EXPECT_EQ(c, Currency(5));
    // Braces are needed: Currency(value) as a statement would declare a new variable named value
    // and convert nothing. The constructor and FloatToCurr raise different exceptions for the same
    // input.
    EXPECT_THROW(Currency{value}, EInvalidOp);
    EXPECT_THROW(FloatToCurr(value), EConvertError);
  }
  EXPECT_EQ(MessageOf<EConvertError>([&] { FloatToCurr(1e20); }),
            "'1E20' is not a valid currency value");
}

TEST(Currency, ConvertsToDoubleExactlyInDecimal) {
  // EXPECT_EQ compares doubles bit for bit in value, so the result must be the very double that
  // the literal 1.2345 gives.
  EXPECT_EQ(Currency::FromRaw(12345).ToDouble(), 1.2345);
  EXPECT_EQ(Currency::FromRaw(1).ToDouble(), 0.0001);
  EXPECT_EQ(static_cast<double>(Currency::FromRaw(-26750)), -2.675);
  EXPECT_EQ(CurrToFloat(Currency(3)), 3.0);
  // The largest whole amount that fits. One more would scale to 9223372036854780000, above the
  // int64_t limit of 9223372036854775807.
  EXPECT_EQ(Currency(int64_t{922337203685477}).Raw(), 9223372036854770000);
  EXPECT_THROW(Currency(int64_t{922337203685478}), EOverflow);
}

TEST(Currency, ArithmeticIsExactOrRoundsHalvesToEven) {
  const Currency a = Currency::FromRaw(12345); // 1.2345
  const Currency b = Currency::FromRaw(20000); // 2
  EXPECT_EQ((a + b).Raw(), 32345);
  EXPECT_EQ((a - b).Raw(), -7655);
  EXPECT_EQ((-a).Raw(), -12345);
  EXPECT_EQ((a * 3).Raw(), 37035);
  EXPECT_EQ((3 * a).Raw(), 37035);
  // The product of two raw values carries the scale twice: 12345 * 20000 / 10000 is 24690. A plain
  // integer factor, as in a * 3, needs no such division.
  EXPECT_EQ((a * b).Raw(), 24690);
  EXPECT_EQ((a / b).Raw(), 6172);                        // 0.61725: the even neighbour
  EXPECT_EQ((Currency::FromRaw(12355) / 2).Raw(), 6178); // 0.61775 up to the even 8
  EXPECT_EQ((Currency(1) / 3).Raw(), 3333);
  EXPECT_EQ((Currency(-2) / 3).Raw(), -6667);
  // 15 * 5000 / 10000 is 7.5 and goes to 8, while 25 on the next line gives 12.5 and goes down to
  // 12.
  EXPECT_EQ((Currency::FromRaw(15) * Currency::FromRaw(5000)).Raw(), 8);  // 0.00075
  EXPECT_EQ((Currency::FromRaw(25) * Currency::FromRaw(5000)).Raw(), 12); // 0.00125
  EXPECT_EQ((Currency::FromRaw(-25) * Currency::FromRaw(5000)).Raw(), -12);
  Currency sum;
  for (int i = 0; i < 10; ++i)
    sum += FloatToCurr(0.1);
  EXPECT_EQ(sum, Currency(1)); // exact where doubles drift
  sum -= 1;
  EXPECT_EQ(sum, Currency());
  EXPECT_LT(a, b);
  EXPECT_EQ(Currency(2), b);
  EXPECT_TRUE(2 == b);
}

TEST(Currency, OverflowAndDivisionByZeroRaise) {
  const Currency max = Currency::FromRaw(std::numeric_limits<int64_t>::max());
  const Currency min = Currency::FromRaw(std::numeric_limits<int64_t>::min());
  EXPECT_THROW(max + Currency::FromRaw(1), EOverflow);
  EXPECT_THROW(min - Currency::FromRaw(1), EOverflow);
  // The negative side holds one raw unit more than the positive, so the lowest value has no
  // opposite. Dividing it by -1 fails for the same reason.
  EXPECT_THROW(-min, EOverflow);
  EXPECT_THROW(max * 2, EOverflow);
  EXPECT_THROW(max * Currency(2), EOverflow);
  EXPECT_THROW(Currency(1) / Currency(), EZeroDivide);
  EXPECT_THROW(Currency(1) / 0, EZeroDivide);
  EXPECT_THROW(min / -1, EOverflow);
  EXPECT_EQ(MessageOf<EZeroDivide>([] { (void)(Currency(1) / 0); }),
            "Floating point division by zero");
}

TEST(Currency, TextUsesTheExactDigits) {
  struct Case {
    int64_t raw;
    const char *general, *fixed2, *number2, *money, *mask;
  };
  const Case cases[] = {
      {12345600, "1234,56", "1234,56", "1.234,56", "R$ 1.234,56", "1.234,56"},
      {12345000, "1234,5", "1234,50", "1.234,50", "R$ 1.234,50", "1.234,50"},
      {-12345000, "-1234,5", "-1234,50", "-1.234,50", "-R$ 1.234,50", "(1.234,50)"},
      {1, "0,0001", "0,00", "0,00", "R$ 0,00", "0,00"},
      {-50, "-0,005", "-0,01", "-0,01", "-R$ 0,01", "(0,01)"},
      {25, "0,0025", "0,00", "0,00", "R$ 0,00", "0,00"},
      {0, "0", "0,00", "0,00", "R$ 0,00", "0,00"},
      {std::numeric_limits<int64_t>::max(), "922337203685477,5807", "922337203685477,58",
       "922.337.203.685.477,58", "R$ 922.337.203.685.477,58", "922.337.203.685.477,58"},
      {std::numeric_limits<int64_t>::min(), "-922337203685477,5808", "-922337203685477,58",
       "-922.337.203.685.477,58", "-R$ 922.337.203.685.477,58", "(922.337.203.685.477,58)"},
  };
  // Raw -50 is -0.005 and prints as -0,01, so formatting rounds halves away from zero; half to
  // even would give zero. Raw 25 is 0.0025, below the half, and prints as 0,00.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.general);
    const Currency value = Currency::FromRaw(c.raw);
    EXPECT_EQ(CurrToStr(value, brazil), c.general);
    EXPECT_EQ(CurrToStrF(value, ffFixed, 2, brazil), c.fixed2);
    EXPECT_EQ(CurrToStrF(value, ffNumber, 2, brazil), c.number2);
    EXPECT_EQ(CurrToStrF(value, ffCurrency, 2, brazil), c.money);
    EXPECT_EQ(FormatCurr("#,##0.00;(#,##0.00)", value, brazil), c.mask);
    // The general form keeps all four places, so reading it back gives the same value even at both
    // ends of the range.
    EXPECT_EQ(StrToCurr(CurrToStr(value, brazil), brazil), value);
  }
  // An empty mask falls back to the general form.
  EXPECT_EQ(FormatCurr("", Currency::FromRaw(25000), brazil), "2,5");
}

TEST(Currency, CurrencyLayoutsFollowTheSettings) {
  // A copy, so that the changes below do not reach the shared settings.
  TFormatSettings settings = brazil;
  settings.CurrencyString = "$";
  const Currency value = Currency::FromRaw(15000);
  const char *const positive[] = {"$1,50", "1,50$", "$ 1,50", "1,50 $"};
  // The position in each table is the format number: 0 to 3 for positive amounts and 0 to 15 for
  // negative ones.
  for (int form = 0; form < 4; ++form) {
    settings.CurrencyFormat = form;
    EXPECT_EQ(CurrToStrF(value, ffCurrency, 2, settings), positive[form]);
  }
  const char *const negative[] = {"($1,50)", "-$1,50",  "$-1,50",   "$1,50-",  "(1,50$)", "-1,50$",
                                  "1,50-$",  "1,50$-",  "-1,50 $",  "-$ 1,50", "1,50 $-", "$ 1,50-",
                                  "$ -1,50", "1,50- $", "($ 1,50)", "(1,50 $)"};
  for (int form = 0; form < 16; ++form) {
    SCOPED_TRACE(form);
    settings.NegCurrFormat = form;
    EXPECT_EQ(CurrToStrF(-value, ffCurrency, 2, settings), negative[form]);
  }
}

TEST(StrToCurr, ReadsExactlyAndRoundsToFourPlaces) {
  struct Case {
    const char *text;
    int64_t raw;
  };
  // The decimal digits are rounded directly: 0,00015 is exactly 1.5 units and gives 2, whereas the
  // double 0.00015 above gives 1.
  const Case cases[] = {
      {"1,5", 15000},
      {" -2,675 ", -26750},
      {"0,00005", 0},
      {"0,00015", 2},
      {"0,000151", 2},
      {"1e2", 1000000},
      {"922337203685477,5807", std::numeric_limits<int64_t>::max()},
      {"-922337203685477,5808", std::numeric_limits<int64_t>::min()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToCurr(c.text, brazil).Raw(), c.raw);
  }
  // "1.5" fails because the dot is not the decimal separator here, and the long number is one raw
  // unit above the maximum.
  const char *const invalid[] = {"", "abc", "1.5", "922337203685477,5808", "1e20"};
  for (const char *text : invalid) {
    SCOPED_TRACE(text);
    Currency value = 9;
    EXPECT_FALSE(TryStrToCurr(text, value, brazil));
    EXPECT_EQ(value, Currency(9));
    EXPECT_EQ(StrToCurrDef(text, Currency(4), brazil), Currency(4));
    EXPECT_EQ(MessageOf<EConvertError>([&] { StrToCurr(text, brazil); }),
              std::string("'") + text + "' is not a valid currency value");
  }
}
