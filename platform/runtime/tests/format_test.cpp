/*
 * Checks the texts Format produces for integer, float, money and text specifiers, and the
 * EConvertError messages for formats it refuses. Most calls pass one constant settings object, so
 * their separators do not depend on process state. The last test leaves that argument out and
 * edits the process-wide settings under a scope object. Errors go through MessageOf, so one
 * comparison covers both the exception class and its text.
 */
#include <gtest/gtest.h>

#include "platform/runtime/format.h"

#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <cmath>
#include <cstdint>

namespace {
namespace VEKT_UNITY_ID {
using namespace vekt::runtime;
using vekt::testing::MessageOf;

// Expected texts from fpc 3.2.2 with ',' and '.' as separators, R$ money.
static const TFormatSettings brazil;

TEST(Format, IntegersWithWidthPrecisionAndFlags) {
  // Precision on an integer is a minimum digit count that leaves out the sign: -7 with %.3d gives
  // -007, and 255 with %.4x gives 00FF. Width counts all characters and pads with spaces.
  EXPECT_EQ(Format(brazil, "%d|%5d|%-5d|%.3d|%x|%.4x|%u", 42, 42, 42, -7, 255, 255, 42),
            "42|   42|42   |-007|FF|00FF|42");
  // The argument's type sets the hex length: an int gives 8 digits, an int64_t 16. %u reads -5 as
  // 2^64 - 5.
  EXPECT_EQ(Format(brazil, "%x", -1), "FFFFFFFF");
  EXPECT_EQ(Format(brazil, "%u|%x", int64_t{-5}, int64_t{-5}),
            "18446744073709551611|FFFFFFFFFFFFFFFB");
  EXPECT_EQ(Format(brazil, "%d", INT64_MAX), "9223372036854775807");
  EXPECT_EQ(Format(brazil, "%d", INT64_MIN), "-9223372036854775808");
  // %d follows the signedness of the argument, so the largest unsigned value does not turn into
  // -1.
  EXPECT_EQ(Format(brazil, "%d", UINT64_MAX), "18446744073709551615");
  EXPECT_EQ(Format(brazil, "%05d", -7), "   -7"); // "05" is a width: no zero flag
  EXPECT_EQ(Format(brazil, "%.3d|%.2d", 5, 123), "005|123");
  EXPECT_EQ(Format(brazil, "%s (%d)", "List index out of bounds", 3),
            "List index out of bounds (3)");
}

TEST(Format, FloatsUseTheSettingsSeparators) {
  // Without a precision %f writes two decimals. The sign and the separator count towards the
  // width: -1,500 is six characters, so %10.3f adds four spaces.
  EXPECT_EQ(Format(brazil, "%f|%.1f|%10.3f|%-10.1f|", 1234.5678, 1234.5678, -1.5, 2.25),
            "1234,57|1234,6|    -1,500|2,3       |");
  EXPECT_EQ(Format(brazil, "%n|%.0n|%.3n", 1234567.891, 1234567.891, -0.5),
            "1.234.567,89|1.234.568|-0,500");
  // %e keeps 15 significant digits as the platform's Delphi (fpc prints 17).
  EXPECT_EQ(Format(brazil, "%e|%.3e|%g|%g|%g|%.3g", 1234.5678, 1234.5678, 1234.5678, 1e20, 1e-7,
                   1234.5678),
            "1,23456780000000E+003|1,23E+003|1234,5678|1E20|1E-7|1,23E3");
  // The minus goes before the currency symbol, not between symbol and number.
  EXPECT_EQ(Format(brazil, "%m|%m|%.0m", 1234.5, -1234.5, 2.5), "R$ 1.234,50|-R$ 1.234,50|R$ 3");
  EXPECT_EQ(Format(brazil, "%.2f|%.2f|%.2f", 0.125, 1.005, 2.675), "0,13|1,01|2,68");
  // -0.001 rounds to zero and loses its sign, while -0.5 rounds away from zero to -1 and keeps it.
  EXPECT_EQ(Format(brazil, "%f|%.0f|%.0f", -0.001, 0.5, -0.5), "0,00|1|-1");
  EXPECT_EQ(Format(brazil, "%g|%g|%.15g", 0.00001, 0.0001, 0.1 + 0.2), "1E-5|0,0001|0,3");
  EXPECT_EQ(Format(brazil, "%f|%e", std::nan(""), -HUGE_VAL), "NAN|-INF");
  EXPECT_EQ(Format(brazil, "IPI Devol.: %.2f / Base Calculo: %.2f.", 10.5, 100.0),
            "IPI Devol.: 10,50 / Base Calculo: 100,00.");
  // A raw Currency counts ten-thousandths: -50 is -0.0050, a half that rounds to -0,01, and
  // 12345000 is 1234.5. The plain constructor takes whole units.
  EXPECT_EQ(Format(brazil, "%.2f|%m|%n", Currency::FromRaw(-50), Currency::FromRaw(12345000),
                   Currency(2)),
            "-0,01|R$ 1.234,50|2,00");
  float single = 0.5f;
  EXPECT_EQ(Format(brazil, "%.1f", single), "0,5");
}

TEST(Format, TextIndexesAndStars) {
  // For text the precision cuts and the width then pads: %5.1s turns abc into a with four spaces
  // before it.
  EXPECT_EQ(Format(brazil, "%s|%10s|%-10s|%.2s|%%|%5.1s|", "abc", std::string("abc"),
                   std::string_view("abc"), "abc", "abc"),
            "abc|       abc|abc       |ab|%|    a|");
  // An index also moves the position for what follows: after %0:s took "a", the plain %s takes
  // argument 1, "b". The unused "c" is no error.
  EXPECT_EQ(Format(brazil, "%1:s %0:s %s", "a", "b", "c"), "b a b");
  // Each star takes its number from the argument list just before the value: 5 is the width for
  // 42, then 8 and 2 are the width and precision for 3.14159.
  EXPECT_EQ(Format(brazil, "%*d|%-*.*f", 5, 42, 8, 2, 3.14159), "   42|3,14    ");
  EXPECT_EQ(Format(brazil, "%s%s", 'x', "ão"), "xão");
  EXPECT_EQ(Format(brazil, "%s", static_cast<const char *>(nullptr)), "");
  EXPECT_EQ(Format(brazil, "no arguments"), "no arguments");
  EXPECT_EQ(Format(brazil, "%D %S %X", 10, "t", 10), "10 t A");
}

TEST(Format, BrokenFormatsAndWrongArgumentsRaise) {
  // Argument types are not converted: %d refuses a double, and %s and %f refuse an int, so a
  // caller must pass 1.0 to print a whole number with %f.
  EXPECT_EQ(MessageOf<EConvertError>([] { Format(brazil, "%d", 1.5); }),
            "Format '%d' invalid or incompatible with argument");
  EXPECT_EQ(MessageOf<EConvertError>([] { Format(brazil, "%s", 12); }),
            "Format '%s' invalid or incompatible with argument");
  EXPECT_EQ(MessageOf<EConvertError>([] { Format(brazil, "%f", 1); }),
            "Format '%f' invalid or incompatible with argument");
  EXPECT_EQ(MessageOf<EConvertError>([] { Format(brazil, "%k", 1); }),
            "Format '%k' invalid or incompatible with argument");
  EXPECT_EQ(MessageOf<EConvertError>([] { Format(brazil, "abc %", 1); }),
            "Format 'abc %' invalid or incompatible with argument");
  EXPECT_EQ(MessageOf<EConvertError>([] { Format(brazil, "%*d", "x", 1); }),
            "Format '%*d' invalid or incompatible with argument");
  EXPECT_EQ(MessageOf<EConvertError>([] { Format(brazil, "%99999999d", 1); }),
            "Format '%99999999d' invalid or incompatible with argument");
  EXPECT_EQ(MessageOf<EConvertError>([] { Format(brazil, "%5:d", 1); }),
            "Format '%5:d' invalid or incompatible with argument");
  // Running out of arguments has a message of its own, which quotes the whole format and not just
  // the specifier that failed.
  EXPECT_EQ(MessageOf<EConvertError>([] { Format(brazil, "%d %d", 1); }),
            "No argument for format '%d %d'");
  EXPECT_EQ(MessageOf<EConvertError>([] { Format(brazil, "%1:d", 1); }),
            "No argument for format '%1:d'");
}

TEST(Format, UsesTheProcessSettingsByDefault) {
  // The first check expects the default separators, so the edits below must not outlive this test
  // or a repeated run would fail.
  FormatSettingsScope restore;
  EXPECT_EQ(Format("%.2n", 1234.5), "1.234,50");
  FormatSettings().DecimalSeparator = '.';
  FormatSettings().ThousandSeparator = ',';
  EXPECT_EQ(Format("%.2n|%.1f", 1234.5, 2.25), "1,234.50|2.3");
}
} // namespace VEKT_UNITY_ID
} // namespace
