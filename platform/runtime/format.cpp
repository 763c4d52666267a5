/*
 * Builds text from a format, whose specifiers start with '%', and a list of typed arguments.
 * FormatList hands both to a Formatter, whose Run copies plain characters and parses each
 * specifier in the order index, '-', width, precision, type letter. Convert turns the chosen
 * argument into text, which Run then pads with spaces. Run and its reading helpers share a
 * position in the format and a cursor into the arguments, so the order of reading decides which
 * argument each piece gets. A malformed specifier or an argument of the wrong kind raises
 * EConvertError.
 */
#include "platform/runtime/format.h"

#include "platform/runtime/exception.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vekt::runtime {
// Widths and precisions beyond this are taken as a broken format rather than
// a request for that many bytes.
static constexpr int MaxWidth = 65535;

namespace {
// Holds only views and a reference, so format, arguments and settings must outlive it. It serves
// one Run, which leaves at_ at the end of the format.
class Formatter {
public:
  Formatter(std::string_view format, std::span<const FormatArg> args,
            const TFormatSettings &settings)
      : format_(format), args_(args), settings_(settings) {}

  std::string Run();

private:
  [[noreturn]] void Invalid() const {
    throw EConvertError("Format '" + std::string(format_) +
                        "' invalid or incompatible with argument");
  }
  const FormatArg &NextArg() {
    if (next_ >= args_.size())
      throw EConvertError("No argument for format '" + std::string(format_) + "'");
    return args_[next_++];
  }
  std::optional<int> ReadNumber();
  std::string Convert(char type, const FormatArg &arg, std::optional<int> precision) const;

  std::string_view format_;
  std::span<const FormatArg> args_;
  const TFormatSettings &settings_;
  size_t at_ = 0;
  // An explicit index moves this cursor and later specifiers go on from there: "%1:s %s" takes
  // arguments 1 and 2, counted from 0.
  size_t next_ = 0;
};
} // namespace

// A run of digits or '*' (the next argument, an integer); none when neither.
std::optional<int> Formatter::ReadNumber() {
  if (at_ < format_.size() && format_[at_] == '*') {
    ++at_;
    const FormatArg &arg = NextArg();
    if (arg.GetKind() != FormatArg::Kind::Integer)
      Invalid();
    int64_t value = arg.Signed();
    // Checked in 64 bits, before narrowing to int could change the value.
    if (value > MaxWidth)
      Invalid();
    return static_cast<int>(std::max<int64_t>(value, 0)); // the platform takes negative as 0
  }
  if (at_ >= format_.size() || format_[at_] < '0' || format_[at_] > '9')
    return std::nullopt;
  int value = 0;
  while (at_ < format_.size() && format_[at_] >= '0' && format_[at_] <= '9') {
    value = value * 10 + (format_[at_++] - '0');
    // Checked after each digit: value is at most 65535 before the next multiplication, so int
    // cannot overflow however long the run is.
    if (value > MaxWidth)
      Invalid();
  }
  return value;
}

// Digits with a minimum count; the sign stays in front of the zeros.
static std::string PadDigits(std::string digits, std::optional<int> minimum, bool negative) {
  if (minimum)
    digits = ZeroPadLeft(digits, *minimum);
  return negative ? "-" + digits : digits;
}

std::string Formatter::Convert(char type, const FormatArg &arg,
                               std::optional<int> precision) const {
  using Kind = FormatArg::Kind;
  switch (type) {
  case 'D':
    if (arg.GetKind() != Kind::Integer)
      Invalid();
    if (arg.IsUnsigned())
      return PadDigits(std::to_string(arg.Unsigned()), precision, false);
    // Negated as unsigned, because the lowest int64_t has no positive counterpart in its own type;
    // here it gives 9223372036854775808.
    return PadDigits(std::to_string(arg.Signed() < 0 ? 0 - static_cast<uint64_t>(arg.Signed())
                                                     : static_cast<uint64_t>(arg.Signed())),
                     precision, arg.Signed() < 0);
  case 'U':
    if (arg.GetKind() != Kind::Integer)
      Invalid();
    return PadDigits(std::to_string(arg.Unsigned()), precision, false);
  case 'X':
    if (arg.GetKind() != Kind::Integer)
      Invalid();
    return PadDigits(IntToHex(arg.Unsigned(), 1), precision, false);
  case 'S':
    if (arg.GetKind() != Kind::Text)
      Invalid();
    // Precision is a maximum length here: 2 turns "abc" into "ab", and one beyond the end leaves
    // the text whole.
    return std::string(precision ? arg.Text().substr(0, *precision) : arg.Text());
  case 'E':
  case 'F':
  case 'G':
  case 'N':
  case 'M':
    break;
  default:
    Invalid();
  }
  TFloatRec value;
  int maxPrecision = 19; // money carries exact digits
  if (arg.GetKind() == Kind::Float) {
    // Returned before precision or type letter matter; Run still pads it to the width.
    if (!std::isfinite(arg.Float()))
      return NonFiniteText(arg.Float());
    value = FloatToDecimal(arg.Float());
    maxPrecision = FloatPrecision;
  } else if (arg.GetKind() == Kind::Currency) {
    value = CurrencyToDecimal(Currency::FromRaw(arg.Signed()));
  } else {
    // Integers end here too: "%f" does not convert one.
    Invalid();
  }
  switch (type) {
  case 'E':
    return DecimalToText(value, ffExponent, std::clamp(precision.value_or(15), 1, maxPrecision), 3,
                         settings_);
  case 'G':
    return DecimalToText(value, ffGeneral, std::clamp(precision.value_or(15), 1, maxPrecision), 0,
                         settings_);
  case 'F':
    return DecimalToText(value, ffFixed, maxPrecision, precision.value_or(2), settings_);
  case 'N':
    return DecimalToText(value, ffNumber, maxPrecision, precision.value_or(2), settings_);
  default:
    return DecimalToText(value, ffCurrency, maxPrecision,
                         precision.value_or(settings_.CurrencyDecimals), settings_);
  }
}

std::string Formatter::Run() {
  std::string out;
  while (at_ < format_.size()) {
    char c = format_[at_++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (at_ < format_.size() && format_[at_] == '%') {
      out += '%';
      ++at_;
      continue;
    }
    // Index or width: only a following ':' tells. In "%0:5d" the 0 is the index, and width is
    // reset so that 5 can be read as the width.
    std::optional<int> width = ReadNumber();
    if (width && at_ < format_.size() && format_[at_] == ':') {
      ++at_;
      // An index equal to the count passes here and fails in NextArg.
      if (static_cast<size_t>(*width) > args_.size())
        Invalid();
      next_ = static_cast<size_t>(*width);
      width.reset();
    }
    bool left = false;
    if (!width && at_ < format_.size() && format_[at_] == '-') {
      left = true;
      ++at_;
    }
    if (!width)
      width = ReadNumber();
    std::optional<int> precision;
    if (at_ < format_.size() && format_[at_] == '.') {
      ++at_;
      // A '.' without a number means precision 0, while no '.' leaves the type's default.
      precision = ReadNumber().value_or(0);
    }
    if (at_ >= format_.size())
      Invalid();
    char type = AnsiUpperChar(format_[at_++]);
    // The value comes after any '*' arguments: "%*.*f" with 8, 2 and 3.14159 gives 3.14 behind
    // four spaces.
    std::string text = Convert(type, NextArg(), precision);
    // Negative when the text is longer than the width, which never cuts it.
    int pad = width.value_or(0) - static_cast<int>(text.size());
    if (pad > 0)
      text.insert(left ? text.size() : 0, pad, ' ');
    out += text;
  }
  return out;
}

std::string FormatList(std::string_view format, std::span<const FormatArg> args,
                       const TFormatSettings &settings) {
  return Formatter(format, args, settings).Run();
}
} // namespace vekt::runtime
