/*
 * Holds a number as a sign, a digit string and a decimal exponent, so that rounding and layout
 * work on decimal digits. Doubles, scaled integers and parsed text enter this form and pass
 * through Normalise, whose result the zero test, the rounding and the layouts rely on.
 * DecimalToText lays it out in fixed styles; FormatDecimal splits a mask, parses one section,
 * rounds to its places and fills them in. Both must round before they call the digit helpers,
 * which only cut or pad, and both fall back to General when the integer part is too long.
 */
#include "platform/runtime/decimal.h"

#include "platform/runtime/text.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <vector>

namespace vekt::runtime {
// Brings the digits to the one form the other functions expect. Each leading zero dropped lowers
// the exponent by one, while trailing zeros cost nothing because the exponent counts from the
// front: "00120" with exponent 3 becomes "12" with exponent 1, still 1.2. Empty or all-zero digits
// reset the whole record, which also clears the sign.
static void Normalise(TFloatRec &value) {
  size_t first = value.Digits.find_first_not_of('0');
  if (first == std::string::npos) {
    value = TFloatRec{};
    return;
  }
  value.Digits.erase(0, first);
  value.Exponent -= static_cast<int>(first);
  value.Digits.erase(value.Digits.find_last_not_of('0') + 1);
}

// Takes the digits from the shortest round-trip text and only then rounds them to the precision.
// 1234.5 prints as 1.2345e+03 and becomes digits "12345" with exponent 4. Negative zero compares
// equal to 0 and so returns as plain zero.
TFloatRec FloatToDecimal(double value, int precision) {
  assert(std::isfinite(value) && "FloatToDecimal needs a finite value");
  TFloatRec result;
  if (value == 0)
    return result;
  // The shortest text that reads back as the same double: "d.ddde-XX".
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific);
  assert(error == std::errc());
  std::string_view text(buffer, end - buffer);
  size_t e = text.find('e');
  for (char c : text.substr(0, e))
    if (c != '.')
      result.Digits += c;
  int exponent = 0;
  // std::from_chars accepts a minus but no leading plus, so the plus is stepped over while a minus
  // is left in place.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), end, exponent);
  // The text has one digit before its point and the record has none, hence one more.
  result.Exponent = exponent + 1;
  result.Negative = value < 0;
  Normalise(result);
  return RoundDigits(result, precision);
}

// No floating point is involved, so nothing is lost: raw -12345 with scale 2 gives "12345" and
// exponent 5 - 2 = 3, which is -123.45.
TFloatRec ScaledToDecimal(int64_t raw, int scale) {
  TFloatRec result;
  // Negating in unsigned arithmetic keeps the lowest int64_t defined; its magnitude does not fit
  // the signed type.
  uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  result.Digits = std::to_string(magnitude);
  result.Exponent = static_cast<int>(result.Digits.size()) - scale;
  result.Negative = raw < 0;
  Normalise(result);
  return result;
}

// Writes the digits as a whole number with an adjusted exponent, so no decimal point is needed:
// "12345" with exponent 3 becomes 12345e-2. std::from_chars ignores the locale and does the
// rounding to binary.
double DecimalToDouble(const TFloatRec &value) {
  if (value.IsZero())
    return 0;
  std::string text = (value.Negative ? "-" : "") + value.Digits + 'e' +
                     std::to_string(value.Exponent - static_cast<int>(value.Digits.size()));
  double result = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  // On this error std::from_chars leaves result untouched, so the exponent's sign tells underflow
  // to a signed zero from overflow to a signed infinity.
  if (error == std::errc::result_out_of_range) // only the exponent can be that far out
    return value.Exponent < 0 ? (value.Negative ? -0.0 : 0.0)
                              : (value.Negative ? -HUGE_VAL : HUGE_VAL);
  return result;
}

// Looks at the first dropped digit to decide the direction, then carries through the kept ones. A
// count of 0 is valid: 0.6 keeps no digits, rounds up and becomes 1. Below 0 the first dropped
// place is a zero in front of the digits, so the result is zero in either mode.
TFloatRec RoundDigits(const TFloatRec &value, int count, DecimalRounding rounding) {
  if (count >= static_cast<int>(value.Digits.size()))
    return value;
  if (count < 0)
    return TFloatRec{};
  const std::string &d = value.Digits;
  bool up = d[count] > '5';
  if (d[count] == '5') {
    // Under HalfEven only an exact tie looks at the digit before it: 2.5 goes to 2 and 3.5 to 4,
    // but 2.51 goes to 3 because something follows the five. With no digit kept, the one before
    // counts as an even 0.
    bool beyond = d.find_first_not_of('0', count + 1) != std::string::npos;
    bool odd = count > 0 && (d[count - 1] - '0') % 2 == 1;
    up = rounding == DecimalRounding::HalfAwayFromZero || beyond || odd;
  }
  TFloatRec result{d.substr(0, count), value.Exponent, value.Negative};
  if (up) {
    int i = count - 1;
    // The carry turns nines into zeros until a digit can take it: 1995 kept to three digits goes
    // from "199" to "200".
    while (i >= 0 && result.Digits[i] == '9')
      result.Digits[i--] = '0';
    if (i >= 0) {
      ++result.Digits[i];
    } else { // 999 became 1000: one more digit in front
      result.Digits.insert(result.Digits.begin(), '1');
      ++result.Exponent;
    }
  }
  // Strips zeros the carry or the cut left at the end, and turns an empty result into an unsigned
  // zero, so a small negative value loses its minus when it rounds away.
  Normalise(result);
  return result;
}

// Converts places after the point to a count of significant digits. 123.456 to 2 decimals keeps 3
// + 2 = 5 digits and gives 123.46; 1250 to -2 decimals keeps 4 - 2 = 2 and gives 1300.
TFloatRec RoundDecimals(const TFloatRec &value, int decimals, DecimalRounding rounding) {
  if (value.IsZero())
    return value;
  return RoundDigits(value, value.Exponent + decimals, rounding);
}

// Reads left to right and leaves value untouched unless the whole text fits. The exponent counts
// the digits before the separator, leading zeros included, and Normalise corrects for those:
// "-012.50e1" collects "01250" with exponent 4 and ends as "125" with exponent 3.
bool ParseDecimal(std::string_view text, char decimalSeparator, TFloatRec &value) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos)
    return false;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  size_t i = 0;
  auto isDigit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  TFloatRec result;
  if (text[i] == '+' || text[i] == '-')
    result.Negative = text[i++] == '-';
  size_t digits = 0;
  while (isDigit(i)) {
    result.Digits += text[i++];
    ++result.Exponent;
    ++digits;
  }
  if (i < text.size() && text[i] == decimalSeparator) {
    ++i;
    while (isDigit(i)) {
      result.Digits += text[i++];
      ++digits;
    }
  }
  // Digits on either side of the separator are enough, so "5." and ".5" pass while a lone
  // separator or sign fails.
  if (digits == 0)
    return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      negative = text[i++] == '-';
    if (!isDigit(i))
      return false;
    // Far beyond any double either way; capping keeps the sum from overflowing.
    int exponent = 0;
    // The cap applies after each digit, so the product stays near a million at most, and the
    // remaining digits are still consumed.
    while (isDigit(i))
      exponent = std::min(exponent * 10 + (text[i++] - '0'), 100000);
    result.Exponent += negative ? -exponent : exponent;
  }
  // Any leftover character fails the parse, thousand separators among them.
  if (i != text.size())
    return false;
  Normalise(result);
  value = result;
  return true;
}

// The integer digits of \p value (empty for |value| < 1), grouped by three
// when \p separator is given.
static std::string IntegerDigits(const TFloatRec &value, char separator = '\0') {
  if (value.Exponent <= 0)
    return "";
  // substr stops at the digits there are and resize supplies the rest: "12" with exponent 4
  // becomes "1200".
  std::string digits = value.Digits.substr(0, value.Exponent);
  digits.resize(value.Exponent, '0');
  if (!separator)
    return digits;
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    size_t left = digits.size() - i; // digits still to write, this one included
    // The first digit never gets a separator before it, so 123 stays bare and 1234567 breaks
    // before the 2 and the 5.
    if (i > 0 && left % 3 == 0)
      grouped += separator;
    grouped += digits[i];
  }
  return grouped;
}

// \p count fraction digits of \p value, zeros where it has none.
static std::string FractionDigits(const TFloatRec &value, int count) {
  std::string digits;
  for (int i = 0; i < count; ++i) {
    // Negative for zeros between the point and the first digit: 0.05 has exponent -1, so the first
    // place gives '0' and the second '5'.
    int at = value.Exponent + i;
    digits += at >= 0 && at < static_cast<int>(value.Digits.size()) ? value.Digits[at] : '0';
  }
  return digits;
}

// d.dddE+XX with \p mantissaDigits digits (0: as many as the value has).
static std::string Scientific(const TFloatRec &value, int mantissaDigits, bool plusSign,
                              int exponentDigits, const TFormatSettings &settings) {
  std::string digits = value.IsZero() ? "0" : value.Digits;
  // Pads with zeros, but would also cut without rounding, so the caller must already have rounded
  // to this many digits.
  if (mantissaDigits > 0)
    digits.resize(mantissaDigits, '0');
  std::string text = value.Negative ? "-" : "";
  text += digits[0];
  if (digits.size() > 1)
    text += settings.DecimalSeparator + digits.substr(1);
  // One digit stands before the point here and none in the record: 1234.5 has exponent 4 and
  // prints 3.
  int exponent = value.IsZero() ? 0 : value.Exponent - 1;
  text += 'E';
  if (exponent < 0)
    text += '-';
  else if (plusSign)
    text += '+';
  return text + ZeroPadLeft(std::to_string(std::abs(exponent)), std::clamp(exponentDigits, 0, 4));
}

// Chooses between plain and scientific layout after rounding, since rounding can add an integer
// digit: 999.9 at precision 3 becomes 1000, needs four places and prints as 1E3. On the small side
// 0.0001 stays plain and 0.00001 becomes 1E-5.
static std::string General(const TFloatRec &value, int precision, int exponentDigits,
                           const TFormatSettings &settings) {
  TFloatRec rounded = RoundDigits(value, precision);
  if (rounded.IsZero())
    return "0";
  if (rounded.Exponent > precision || rounded.Exponent < -3)
    return Scientific(rounded, 0, false, exponentDigits, settings);
  std::string text = rounded.Negative ? "-" : "";
  std::string integer = IntegerDigits(rounded);
  text += integer.empty() ? "0" : integer;
  // Digits left over after the integer part: 12.5 has 3 - 2 = 1, while 1200 has 2 - 4 and so shows
  // no point.
  int decimals = static_cast<int>(rounded.Digits.size()) - rounded.Exponent;
  if (decimals > 0)
    text += settings.DecimalSeparator + FractionDigits(rounded, decimals);
  return text;
}

// "R$ 1.234,50" and the other placements of the currency string.
static std::string PlaceCurrency(const std::string &number, bool negative,
                                 const TFormatSettings &settings) {
  // In these patterns '$' stands for the currency string and '1' for the number; other characters
  // are copied. The position in each table is the setting's value, so the order must not change.
  static const char *const positive[] = {"$1", "1$", "$ 1", "1 $"};
  static const char *const negativeForms[] = {"($1)", "-$1",  "$-1",   "$1-",  "(1$)", "-1$",
                                              "1-$",  "1$-",  "-1 $",  "-$ 1", "1 $-", "$ 1-",
                                              "$ -1", "1- $", "($ 1)", "(1 $)"};
  std::string_view form = negative ? negativeForms[std::clamp(settings.NegCurrFormat, 0, 15)]
                                   : positive[std::clamp(settings.CurrencyFormat, 0, 3)];
  std::string text;
  for (char c : form) {
    if (c == '$')
      text += settings.CurrencyString;
    else if (c == '1')
      text += number;
    else
      text += c;
  }
  return text;
}

std::string DecimalToText(const TFloatRec &value, TFloatFormat format, int precision, int digits,
                          const TFormatSettings &settings) {
  precision = std::max(precision, 1);
  switch (format) {
  case TFloatFormat::ffGeneral:
    return General(value, precision, digits, settings);
  case TFloatFormat::ffExponent:
    return Scientific(RoundDigits(value, precision), precision, true, digits, settings);
  case TFloatFormat::ffFixed:
  case TFloatFormat::ffNumber:
  case TFloatFormat::ffCurrency:
    break;
  }
  digits = std::clamp(digits, 0, 18);
  // The tighter of the two limits wins. 1234.567 with 2 decimals keeps 6 digits at precision 15
  // and shows 1234.57; at precision 5 it keeps 5 and shows 1234.60.
  TFloatRec rounded = RoundDigits(value, std::min(precision, value.Exponent + digits));
  // More integer digits than the precision holds: the general layout says it.
  if (rounded.Exponent > precision)
    return General(value, precision, 0, settings);
  std::string integer =
      IntegerDigits(rounded, format == TFloatFormat::ffFixed ? '\0' : settings.ThousandSeparator);
  std::string number = integer.empty() ? "0" : integer;
  if (digits > 0)
    number += settings.DecimalSeparator + FractionDigits(rounded, digits);
  // The number goes in without a sign because the negative patterns carry their own. A value
  // rounded to zero is no longer negative and takes the positive pattern.
  if (format == TFloatFormat::ffCurrency)
    return PlaceCurrency(number, rounded.Negative, settings);
  return rounded.Negative ? "-" + number : number;
}

namespace {
// One section of a number mask, taken apart.
struct Mask {
  enum class Kind { Literal, IntegerDigit, FractionDigit, Point, Exponent };
  struct Token {
    Kind kind;
    std::string text; // Literal: the text; Exponent: 'E' or 'e'
  };
  std::vector<Token> tokens;
  int integerPlaces = 0; // '0' and '#' before the point
  int fractionPlaces = 0;
  int minInteger = 0;  // from the first '0' before the point on, every place shows
  int minFraction = 0; // up to the last '0' after the point
  // Set by an unquoted ',' wherever it stands before an exponent; scientific masks ignore it.
  bool thousands = false;
  bool scientific = false;
  bool exponentPlus = false;
  int exponentDigits = 0;
};
} // namespace

// The sections of a mask split on ';' outside quotes, three at most.
static std::vector<std::string_view> SplitSections(std::string_view format) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (quote) {
      if (c == quote)
        quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
      if (sections.size() == 2)
        break;
    }
  }
  sections.push_back(format.substr(start));
  if (sections.size() == 3 && sections[2].find(';') != std::string_view::npos)
    sections[2] = sections[2].substr(0, sections[2].find(';')); // a fourth section is ignored
  return sections;
}

// Turns a section into tokens and counts its places in the same pass; ApplyMask needs the totals
// before it can place the first digit.
static Mask ParseMask(std::string_view section) {
  Mask mask;
  bool afterPoint = false;
  int firstZero = -1;
  auto literal = [&](std::string_view text) {
    if (!mask.tokens.empty() && mask.tokens.back().kind == Mask::Kind::Literal)
      mask.tokens.back().text += text;
    else
      mask.tokens.push_back({Mask::Kind::Literal, std::string(text)});
  };
  for (size_t i = 0; i < section.size(); ++i) {
    char c = section[i];
    if (c == '\'' || c == '"') {
      size_t close = section.find(c, i + 1);
      if (close == std::string_view::npos)
        close = section.size(); // an unclosed quote runs to the end
      literal(section.substr(i + 1, close - i - 1));
      i = close;
    } else if (mask.scientific) {
      literal(std::string_view(&c, 1)); // after the exponent nothing is a placeholder
    } else if (c == '0' || c == '#') {
      if (!afterPoint) {
        if (c == '0' && firstZero < 0)
          firstZero = mask.integerPlaces;
        ++mask.integerPlaces;
        mask.tokens.push_back({Mask::Kind::IntegerDigit, ""});
      } else {
        ++mask.fractionPlaces;
        // The last '0' wins, so "0.0#0" requires three fraction digits.
        if (c == '0')
          mask.minFraction = mask.fractionPlaces;
        mask.tokens.push_back({Mask::Kind::FractionDigit, ""});
      }
    } else if (c == '.') {
      if (!afterPoint)
        mask.tokens.push_back({Mask::Kind::Point, ""});
      afterPoint = true; // a second '.' is dropped
    } else if (c == ',') {
      mask.thousands = true;
    } else if ((c == 'E' || c == 'e') && i + 1 < section.size() &&
               (section[i + 1] == '+' || section[i + 1] == '-')) {
      mask.scientific = true;
      mask.exponentPlus = section[i + 1] == '+';
      i += 2;
      int zeros = 0;
      while (i < section.size() && section[i] == '0') {
        ++zeros;
        ++i;
      }
      // Steps back onto the last character consumed, because the loop advances once more.
      --i;
      mask.exponentDigits = std::min(zeros, 4);
      mask.tokens.push_back({Mask::Kind::Exponent, std::string(1, c)});
    } else {
      literal(std::string_view(&c, 1));
    }
  }
  // "#,##0" has four places with the first '0' at index 3, so at least one digit shows; "0##"
  // shows at least three.
  mask.minInteger = firstZero < 0 ? 0 : mask.integerPlaces - firstZero;
  return mask;
}

// A scientific mask fixes the significant digits, so "0.00E+00" keeps three; other masks fix the
// decimals. At least one digit is kept even when the mask has no places.
static TFloatRec RoundForMask(const TFloatRec &value, const Mask &mask) {
  if (mask.scientific)
    return RoundDigits(value, std::max(1, mask.integerPlaces + mask.fractionPlaces));
  return RoundDecimals(value, mask.fractionPlaces);
}

// Expects a value already rounded by RoundForMask, and builds the integer and fraction strings
// before walking the tokens.
static std::string ApplyMask(const Mask &mask, const TFloatRec &value, bool minusSign,
                             const TFormatSettings &settings) {
  std::string integer;
  std::string fraction;
  int exponent = 0;
  if (mask.scientific) {
    // The mantissa has as many integer digits as the mask has places there.
    if (value.IsZero()) {
      fraction.assign(mask.fractionPlaces, '0');
    } else {
      // 12345 in "0.00E+00" arrives as "123" with exponent 5, and 5 - 1 gives 1.23E+04; in
      // "00.0E+0" the same digits give 12.3E+3.
      exponent = value.Exponent - mask.integerPlaces;
      std::string digits = value.Digits;
      digits.resize(mask.integerPlaces + mask.fractionPlaces, '0');
      integer = digits.substr(0, mask.integerPlaces);
      fraction = digits.substr(mask.integerPlaces);
    }
  } else {
    integer = IntegerDigits(value);
    fraction = FractionDigits(value, mask.fractionPlaces);
  }
  if (static_cast<int>(integer.size()) < mask.minInteger)
    integer.insert(0, mask.minInteger - integer.size(), '0');
  // Drops zeros only down to the required places: 1.5 in "0.0##" starts as "500" and ends as "5".
  while (static_cast<int>(fraction.size()) > mask.minFraction && fraction.back() == '0')
    fraction.pop_back();

  const bool group = mask.thousands && !mask.scientific;
  const int digitCount = static_cast<int>(integer.size());
  std::string text = minusSign ? "-" : "";
  // Integer digits fill the places from the right; those beyond the places
  // all go where the first place is.
  auto putDigit = [&](int at) {
    text += integer[at];
    int left = digitCount - 1 - at; // digits still to come
    if (group && left > 0 && left % 3 == 0)
      text += settings.ThousandSeparator;
  };
  int place = 0;
  int fractionAt = 0;
  for (const Mask::Token &token : mask.tokens) {
    switch (token.kind) {
    case Mask::Kind::Literal:
      text += token.text;
      break;
    case Mask::Kind::IntegerDigit: {
      // 12345 in "0-00" writes "123" at the first place, then the dash, then "4" and "5". A number
      // shorter than the mask writes nothing at its leftmost places.
      int fromRight = mask.integerPlaces - 1 - place++;
      if (fromRight == mask.integerPlaces - 1) {
        for (int at = 0; at <= digitCount - 1 - fromRight; ++at)
          putDigit(at);
      } else if (fromRight < digitCount) {
        putDigit(digitCount - 1 - fromRight);
      }
      break;
    }
    case Mask::Kind::Point:
      // With no place before the point, the integer digits are written here, so 12.5 in ".00"
      // still shows 12.50. A section with neither places nor a point shows only its text.
      if (mask.integerPlaces == 0)
        for (int at = 0; at < digitCount; ++at)
          putDigit(at);
      // 2 in "0.##" has no fraction left and shows no separator either.
      if (!fraction.empty())
        text += settings.DecimalSeparator;
      break;
    case Mask::Kind::FractionDigit:
      if (fractionAt < static_cast<int>(fraction.size()))
        text += fraction[fractionAt];
      ++fractionAt;
      break;
    case Mask::Kind::Exponent:
      text += token.text;
      if (exponent < 0)
        text += '-';
      else if (mask.exponentPlus)
        text += '+';
      text += ZeroPadLeft(std::to_string(std::abs(exponent)), mask.exponentDigits);
      break;
    }
  }
  return text;
}

// Picks a section by sign, rounds to that section's places, then checks for zero again, since only
// the mask tells how far to round. An empty section counts as absent, so "0.0;;none" sends
// negatives to the first.
std::string FormatDecimal(std::string_view format, const TFloatRec &value, int precision,
                          const TFormatSettings &settings) {
  if (format.empty())
    return General(value, precision, 0, settings);
  std::vector<std::string_view> sections = SplitSections(format);
  auto has = [&](size_t index) { return index < sections.size() && !sections[index].empty(); };
  // A negative value without a section of its own takes the first one and a
  // minus sign; the zero section serves values that round to zero as well, so
  // -0.004 in "0.00" shows 0,00 and never -0,00.
  size_t index = value.IsZero() ? 2 : value.Negative ? 1 : 0;
  if (!has(index))
    index = 0;
  Mask mask = ParseMask(sections[index]);
  TFloatRec rounded = RoundForMask(value, mask);
  if (rounded.IsZero() && !value.IsZero()) {
    // The rounded value is already zero, so the new mask needs no second rounding.
    index = has(2) ? 2 : 0;
    mask = ParseMask(sections[index]);
  }
  // Fixed layout stops at 18 integer digits, like the platform's.
  if (!mask.scientific && rounded.Exponent > 18)
    return General(value, precision, 0, settings);
  // A negative section shows its own sign, as "(0.00)" does for -5, so the minus is added only
  // when the first section stands in.
  return ApplyMask(mask, rounded, rounded.Negative && index == 0, settings);
}

// Serves as the check before FloatToDecimal, which asserts a finite value. NaN is tested first and
// shows no sign.
std::string NonFiniteText(double value) {
  if (std::isnan(value))
    return "NAN";
  if (std::isinf(value))
    return value < 0 ? "-INF" : "INF";
  return "";
}
} // namespace vekt::runtime
