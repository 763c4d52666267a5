#pragma once

#include "platform/runtime/text.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The two families of code converters, written once over constant tables.
//
// Strict family: one code per value, in value order. Text to value compares
// exactly (case and spaces count) and the first equal code wins; an unlisted
// code is an error (EVektException). Value to text takes the code at the
// value's ordinal.
//
// Lookup family: a list of (text, value) pairs. Text to value ignores letter
// case and lets the last equal text win; an unlisted text gives the value of
// the first pair with ok false. Value to text lets the last pair naming the
// value win and gives "" when none does. It never raises.
namespace vekt::fiscal::model {
template <typename E> struct EnumPair {
  std::string_view Text;
  E Value;
};

template <typename E> struct EnumName {
  E Value;
  std::string_view Name;
};

/// The value names of an enumeration, beside its declaration: TypeName and
/// Names (every value with its name, in value order).
template <typename E> struct EnumInfo;

template <typename E> constexpr std::uint8_t Ordinal(E value) {
  return static_cast<std::uint8_t>(value);
}

/// The entry of \p table at the value's ordinal; \p fallback past its end.
template <typename T, std::size_t N, typename E>
constexpr T AtOrdinal(const T (&table)[N], E value, T fallback) {
  return Ordinal(value) < N ? table[Ordinal(value)] : fallback;
}

/// The value named \p name (compared exactly); false when no value has it.
template <typename E> bool TryNameToEnum(std::string_view name, E &value) {
  for (const EnumName<E> &entry : EnumInfo<E>::Names)
    if (entry.Name == name) {
      value = entry.Value;
      return true;
    }
  return false;
}

/// The name of \p value, or "" for a number that is no value of E.
template <typename E> std::string_view EnumToName(E value) {
  for (const EnumName<E> &entry : EnumInfo<E>::Names)
    if (entry.Value == value)
      return entry.Name;
  return {};
}

/// Lookup text to value: the last pair whose text equals \p text ignoring
/// letter case (Windows-1252 letters included); otherwise the first pair's
/// value and \p ok false.
template <typename E>
E BuscarEnumPorTexto(bool &ok, std::string_view text, std::span<const EnumPair<E>> pairs) {
  ok = false;
  E result = pairs.empty() ? E{} : pairs.front().Value;
  for (const EnumPair<E> &pair : pairs) // no early stop: the last match wins
    if (runtime::AnsiSameText(text, pair.Text)) {
      result = pair.Value;
      ok = true;
    }
  return result;
}

/// Lookup value to text: the text of the last pair naming \p value, or "".
template <typename E> std::string BuscarTextoPorEnum(E value, std::span<const EnumPair<E>> pairs) {
  std::string_view result;
  for (const EnumPair<E> &pair : pairs)
    if (pair.Value == value)
      result = pair.Text;
  return std::string(result);
}

/// The text at the value's ordinal; "" for an ordinal past the list, so a
/// stray number read from a file cannot index outside the table.
template <typename E>
std::string BuscarTextoPorIndice(E value, std::span<const std::string_view> texts) {
  const std::size_t ordinal = Ordinal(value);
  return ordinal < texts.size() ? std::string(texts[ordinal]) : std::string();
}

/// Strict text to value: the first code equal to \p text byte for byte.
/// False (and \p value untouched) when no code is.
template <typename E>
bool TryCodeToEnum(std::string_view text, std::span<const std::string_view> codes, E &value) {
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (codes[i] == text) {
      value = static_cast<E>(i);
      return true;
    }
  return false;
}

/// Raises EVektException "Valor string inválido para <typeName>: <text>".
[[noreturn]] void RaiseInvalidCode(std::string_view typeName, std::string_view text);

/// Strict text to value. \throws EVektException naming E when no code is equal.
template <typename E> E CodeToEnum(std::string_view text, std::span<const std::string_view> codes) {
  E value{};
  if (!TryCodeToEnum(text, codes, value))
    RaiseInvalidCode(EnumInfo<E>::TypeName, text);
  return value;
}
} // namespace vekt::fiscal::model
