#pragma once

#include "platform/runtime/exception.h"
#include "platform/runtime/format_settings.h"

#include <string>
#include <string_view>

// The raising and defaulting forms of the runtime's Try readers (StrToFloat
// and StrToFloatDef over TryStrToFloat, and their kin): one body for every kind
// of value, so each kind only writes its Try reader.
namespace vekt::runtime {
/// \throws EConvertError "'<text>' is not a valid <what>".
[[noreturn]] inline void RaiseNotValid(std::string_view text, std::string_view what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + std::string(what));
}

/// \throws EConvertError "'<text>' não é um valor inteiro válido": the
/// integer conversion's text as the Brazilian platform gives it, which the
/// application shows its users and its messages quote.
[[noreturn]] inline void RaiseNotInteger(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' não é um valor inteiro válido");
}

template <typename T>
using TTryRead = bool (*)(std::string_view text, T &value, const TFormatSettings &settings);

/// What \p tryRead reads from \p text. \throws EConvertError "'<text>' is not
/// a valid <what>" when it reads nothing.
template <typename T>
T ReadOrRaise(TTryRead<T> tryRead, std::string_view text, const TFormatSettings &settings,
              std::string_view what) {
  T value{};
  if (!tryRead(text, value, settings))
    RaiseNotValid(text, what);
  return value;
}

/// What \p tryRead reads from \p text, or \p fallback when it reads nothing.
template <typename T>
T ReadOrDefault(TTryRead<T> tryRead, std::string_view text, const TFormatSettings &settings,
                T fallback) {
  T value{};
  return tryRead(text, value, settings) ? value : fallback;
}
} // namespace vekt::runtime
