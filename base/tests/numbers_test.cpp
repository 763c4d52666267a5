/*
 * Covers the conversions between numbers and text that must give the same result whatever
 * separators the process uses. The parsing tests repeat their cases with a dot and with a comma as
 * the process setting, and the formatting tests change both separators. These settings are global,
 * so each change is made inside a scope object. The remaining tests pin down masks, zero padding,
 * text positions and the checks for empty and zero.
 */
#include <gtest/gtest.h>

#include "base/numbers.h"

#include "base/tests/program_separators.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format_settings.h"

using namespace vekt::base;
using vekt::runtime::EConvertError;
using vekt::runtime::FormatSettings;
using vekt::runtime::FormatSettingsScope;

TEST(TextoParaFloat, TakesTheLastSeparatorAsDecimalInEitherStyle) {
  struct Case {
    const char *text;
    double value;
  };
  // The separator that comes last is the decimal one and earlier ones are grouping: "1.234,56" and
  // "1,234.56" both give 1234.56. A single separator is always taken as decimal, so "0,001" is a
  // thousandth.
  const Case cases[] = {
      {"10,5", 10.5},
      {"10.5", 10.5},
      {"1.234.567,89", 1234567.89},
      {"1,234.56", 1234.56},
      {"1.234,56", 1234.56},
      {"  -3,25 ", -3.25},
      {"1,5E3", 1500},
      {"42", 42},
      {"0,001", 0.001},
  };
  for (char decimal : {'.', ','}) {
    ProgramSeparators separators;
    FormatSettings().DecimalSeparator = decimal;
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.text) + " with decimal separator " + decimal);
      EXPECT_DOUBLE_EQ(TextoParaFloat(c.text), c.value);
      // The default of -1 is not among the expected values, so a silent fallback would show up as
      // a failure.
      EXPECT_DOUBLE_EQ(TextoParaFloatPadrao(c.text, -1), c.value);
    }
  }
}

TEST(TextoParaFloat, RaisesOnTextThatIsNoNumberWhereTheDefaultVersionAnswersTheDefault) {
  ProgramSeparators separators;
  // Blanks are accepted around a number, as "  -3,25 " shows above, but not inside it, and a text
  // of blanks alone is no number.
  for (const char *text : {"", "   ", "abc", "1,2x", "1 000", "R$ 5"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(TextoParaFloat(text), EConvertError);
    EXPECT_DOUBLE_EQ(TextoParaFloatPadrao(text, 7.5), 7.5);
  }
}

TEST(TextoInteiroParaFloat, PlacesTheImpliedDecimals) {
  struct Case {
    const char *text;
    int16_t decimals;
    double value;
  };
  // The last digits become the decimals, with zeros filled in when there are too few: "5" with 2
  // places is 0.05. Empty text counts as 0 when places are asked for.
  const Case cases[] = {
      {"12345", 2, 123.45}, {"5", 2, 0.05}, {"7", 3, 0.007},       {"12345", 0, 12345},
      {"", 2, 0},           {"100", 2, 1},  {"12345", 5, 0.12345},
  };
  for (char decimal : {'.', ','}) {
    FormatSettingsScope scope;
    FormatSettings().DecimalSeparator = decimal;
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.decimals) + " with " + decimal);
      EXPECT_DOUBLE_EQ(TextoInteiroParaFloat(c.text, c.decimals), c.value);
    }
  }
  EXPECT_THROW(TextoInteiroParaFloat("12a45", 2), EConvertError);
  // Without implied places empty text raises, unlike the case with 2 places above, which gives 0.
  EXPECT_THROW(TextoInteiroParaFloat("", 0), EConvertError);
}

TEST(FloatParaTexto, DropsGroupingAndWritesTheAskedDecimalCharacter) {
  struct Case {
    const char *name;
    char decimalSeparator, thousandSeparator;
    double value;
    char decimalChar;
    std::string mask;
    std::string text;
  };
  // Grouping is dropped before the decimal separator is exchanged. With Brazilian settings 1234.5
  // is first "1.234,50", then "1234,50", then "1234.50"; the other order would leave two dots that
  // look alike.
  const Case cases[] = {
      {"grouping removed", '.', ',', 1234.5, ',', ",0.00", "1234,50"},
      {"brazilian settings to a dot", ',', '.', 1234.5, '.', ",0.00", "1234.50"},
      {"general form", '.', '.', 2.5, ',', "", "2,5"},
      {"decimal mask", '.', '.', 2.5, ',', MascaraDecimal(3, false), "2,500"},
      {"same character kept", '.', '.', 1234.5, '.', "0.00", "1234.50"},
      {"rounded by the mask", '.', ',', 2.345, '.', "0.00", "2.35"},
      // With equal separators the grouping cannot be told from the decimal
      // separator: every one of them becomes the asked character.
      {"equal separators with grouping", '.', '.', 1234567.5, ',', ",0.00", "1,234,567,50"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FormatSettingsScope scope;
    FormatSettings().DecimalSeparator = c.decimalSeparator;
    FormatSettings().ThousandSeparator = c.thousandSeparator;
    EXPECT_EQ(FloatParaTexto(c.value, c.decimalChar, c.mask), c.text);
  }
}

TEST(FormatarFloatBrasileiro, UsesCommaAndDotWithoutTouchingTheProcessSettings) {
  ProgramSeparators separators;
  EXPECT_EQ(FormatarFloatBrasileiro(1234.5), "1.234,50");
  EXPECT_EQ(FormatarFloatBrasileiro(1234567.891, ",0.000"), "1.234.567,891");
  EXPECT_EQ(FormatarFloatBrasileiro(-0.5, "0.0"), "-0,5");
  // Both separators are dots under ProgramSeparators, so these checks would catch a comma left
  // behind by the formatting.
  EXPECT_EQ(FormatSettings().DecimalSeparator, '.');
  EXPECT_EQ(FormatSettings().ThousandSeparator, '.');
}

TEST(MascaraDecimal, BuildsTheNumberMask) {
  EXPECT_EQ(MascaraDecimal(0, true), "0");
  // A negative number of places is treated as none.
  EXPECT_EQ(MascaraDecimal(-3, false), "0");
  // The leading comma asks for grouping and appears only when there are decimals: with 0 places
  // the flag changes nothing.
  EXPECT_EQ(MascaraDecimal(2, true), ",0.00");
  EXPECT_EQ(MascaraDecimal(3, false), "0.000");
  EXPECT_EQ(MascaraDecimal(10, false), "0.0000000000");
}

TEST(NumberHelpers, PositionsZerosAndEmptiness) {
  // Positions count from 1 and the start is included in the search. In "banana" the letter a
  // stands at 2, 4 and 6, so starting at 3 gives 4, and starting past the end gives 0.
  EXPECT_EQ(PosicaoAPartirDe("a", "banana", 3), 4);
  EXPECT_EQ(PosicaoAPartirDe("a", "banana"), 2);
  EXPECT_EQ(PosicaoAPartirDe("x", "banana", 1), 0);
  EXPECT_EQ(PosicaoAPartirDe("a", "banana", 7), 0);
  EXPECT_EQ(NumeroComZeros(42, 5), "00042");
  // The value needs more than 32 bits; its 13 digits get a single zero to reach 14.
  EXPECT_EQ(NumeroComZeros(1234567890123LL, 14), "01234567890123");
  EXPECT_TRUE(EhVazio(""));
  // A blank counts as content, so callers that want to ignore blanks must trim first.
  EXPECT_FALSE(EhVazio(" "));
  EXPECT_TRUE(NaoEhVazio(" "));
  EXPECT_FALSE(NaoEhVazio(""));
  EXPECT_TRUE(EhZero(0));
  EXPECT_FALSE(EhZero(-1));
  EXPECT_TRUE(NaoEhZero(7));
  EXPECT_FALSE(NaoEhZero(0));
}
