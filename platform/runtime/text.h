#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text helpers of the runtime layer. Text is Windows-1252 bytes; positions are
// 1-based and 0 means "not found". None of these depend on the machine's locale.
namespace vekt::runtime {
/// Position of the first \p sub in \p s, or 0; an empty \p sub is never found.
int Pos(std::string_view sub, std::string_view s);
/// Like Pos, searching from \p offset on; 0 when \p offset is outside 1..length.
int PosEx(std::string_view sub, std::string_view s, int offset = 1);
/// \p count characters from \p index on. An index below 1 is taken as 1, one
/// past the end gives an empty text, the count is clamped; never throws.
std::string Copy(std::string_view s, int index, int count = INT32_MAX);
/// Removes \p count characters from \p index on; out-of-range parts are ignored.
void Delete(std::string &s, int index, int count);
/// Inserts \p sub before position \p index (clamped to 1..length+1).
void Insert(std::string_view sub, std::string &s, int index);
/// The character at \p index, or '\0' outside 1..length.
char CharAt(std::string_view s, int index);

/// Trimming removes every character with a code up to 32.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

/// ASCII-only case mapping: accented letters are kept as they are.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
/// Windows-1252 case mapping, accented letters included.
char AnsiUpperChar(char c);
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

/// Comparisons answering <0, 0 or >0 by byte value.
int CompareStr(std::string_view a, std::string_view b);
/// ASCII case-insensitive comparison.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
/// Windows-1252 case-insensitive comparison.
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s); // ASCII case-insensitive
bool EndsText(std::string_view suffix, std::string_view s);

enum class TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = unsigned;
constexpr TReplaceFlags rfReplaceAll = static_cast<unsigned>(TReplaceFlag::rfReplaceAll);
constexpr TReplaceFlags rfIgnoreCase = static_cast<unsigned>(TReplaceFlag::rfIgnoreCase);
/// Replaces the first (or every, with rfReplaceAll) occurrence of \p oldPattern;
/// rfIgnoreCase compares with the Windows-1252 case mapping. Hits never overlap.
std::string StringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, TReplaceFlags flags);

std::string StringOfChar(char c, int count);
/// \p text with zeros in front up to \p width characters; a longer text is
/// left whole.
std::string ZeroPadLeft(std::string_view text, int width);
std::string IntToStr(int64_t value);
/// Upper-case hexadecimal, at least \p digits long.
std::string IntToHex(uint64_t value, int digits);
/// The value 0..15 of a hexadecimal digit in either case, or -1.
int HexDigitValue(char c);
/// Whether \p c is one of '0' to '9', whatever the locale.
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
/// Whether \p c is a blank or a control character (code 32 or below).
inline bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

/// Windows-1252 to UTF-8. The five unassigned bytes (81, 8D, 8F, 90, 9D) map to
/// the control characters of the same number.
std::string Cp1252ToUtf8(std::string_view cp1252);
/// UTF-8 to Windows-1252; a character outside Windows-1252 becomes '?'.
/// False (and \p out empty) when \p utf8 is not valid UTF-8.
[[nodiscard]] bool TryUtf8ToCp1252(std::string_view utf8, std::string &out);
/// TryUtf8ToCp1252's text, or an empty text when the input is not valid UTF-8.
std::string Utf8ToCp1252(std::string_view utf8);
/// The Unicode code point of a Windows-1252 byte, and back (-1 when the code
/// point has no Windows-1252 byte).
char32_t Cp1252ToCodePoint(unsigned char c);
int CodePointToCp1252(char32_t cp);
/// Windows-1252 to UTF-16, one code unit per byte (see Cp1252ToCodePoint).
std::u16string Cp1252ToUtf16(std::string_view cp1252);
/// UTF-16 to Windows-1252; a character outside Windows-1252 (a surrogate pair
/// counts as one, a lone surrogate too) becomes '?'.
std::string Utf16ToCp1252(std::u16string_view utf16);

/// The program's one collation, the same on every machine: letters compare
/// first with accents and case folded, then by accent (none first), then by
/// case (lower first); characters that are not letters come before letters,
/// by code point. Texts compare 0 only when they are equal code for code:
/// "acao" < "ação" < "acb", "b" < "B" < "c".
int AnsiCompareStr(std::string_view a, std::string_view b);
/// The same collation over UTF-16; characters Windows-1252 lacks come after
/// its letters, by code point.
int WideCompareStr(std::u16string_view a, std::u16string_view b);
} // namespace vekt::runtime
