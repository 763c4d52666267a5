#pragma once

#include "platform/runtime/currency.h"
#include "platform/runtime/format_settings.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vekt::runtime {
/// One argument of Format: an integer, a floating value, money or text. It
/// refers to the caller's text, so it lives only for the call.
class FormatArg {
public:
  enum class Kind { Integer, Float, Currency, Text };

  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) FormatArg(T value)
      : kind_(Kind::Integer), integer_(static_cast<uint64_t>(value)),
        unsigned_(std::is_unsigned_v<T>), wide_(sizeof(T) > 4) {}
  FormatArg(double value) : kind_(Kind::Float), float_(value) {}
  FormatArg(Currency value) : kind_(Kind::Currency), integer_(static_cast<uint64_t>(value.Raw())) {}
  FormatArg(std::string_view text) : kind_(Kind::Text), text_(text) {}
  FormatArg(const std::string &text) : kind_(Kind::Text), text_(text) {}
  FormatArg(const char *text) : kind_(Kind::Text), text_(text ? text : "") {}
  FormatArg(char c) : kind_(Kind::Text), char_(c), isChar_(true) {}
  FormatArg(bool) = delete; // the platform's Format takes no Boolean either

  Kind GetKind() const { return kind_; }
  /// Integer: the value with its own signedness; Currency: the raw value.
  int64_t Signed() const { return static_cast<int64_t>(integer_); }
  /// Integer as unsigned, a narrow negative one as 32 bits ("%x" of -1 is FFFFFFFF).
  uint64_t Unsigned() const { return wide_ || unsigned_ ? integer_ : integer_ & 0xFFFFFFFFu; }
  bool IsUnsigned() const { return unsigned_; }
  double Float() const { return float_; }
  std::string_view Text() const { return isChar_ ? std::string_view(&char_, 1) : text_; }

private:
  Kind kind_;
  uint64_t integer_ = 0;
  double float_ = 0;
  std::string_view text_;
  char char_ = 0;
  bool isChar_ = false;
  bool unsigned_ = false;
  bool wide_ = true;
};

/// The platform's Format: "%" [index ":"] ["-"] [width] ["." precision] type,
/// where index, width and precision may be '*' (taken from the arguments).
/// Types: d (integer; precision = minimum digits), u, x (upper-case hex), e
/// (precision = significant digits, default 15), f, n (thousands), m (money;
/// precision = decimals, defaults 2, 2 and CurrencyDecimals), g (general), s
/// (precision = maximum length), "%%". Separators come from \p settings.
/// \throws EConvertError "Format '%s' invalid or incompatible with argument"
/// or "No argument for format '%s'", naming the whole format.
std::string FormatList(std::string_view format, std::span<const FormatArg> args,
                       const TFormatSettings &settings);

template <class... Args> std::string Format(std::string_view format, const Args &...args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
  return FormatList(format, list, FormatSettings());
}

template <class... Args>
std::string Format(const TFormatSettings &settings, std::string_view format, const Args &...args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
  return FormatList(format, list, settings);
}
} // namespace vekt::runtime
