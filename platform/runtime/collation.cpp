#include "platform/runtime/text.h"

#include <vector>

namespace vekt::runtime {
std::u16string Cp1252ToUtf16(std::string_view cp1252) {
  std::u16string out;
  out.reserve(cp1252.size());
  for (char c : cp1252)
    out += static_cast<char16_t>(Cp1252ToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf16ToCp1252(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char16_t unit = utf16[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF)
      ++i; // a pair is one character, and none of them is in Windows-1252
    int byte = unit >= 0xD800 && unit <= 0xDFFF ? -1 : CodePointToCp1252(unit);
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return out;
}

namespace {
// The three levels at which two characters can differ.
struct CollationKey {
  uint32_t letter; // the character with accent and case folded
  uint32_t accent; // 0 for none
  uint32_t upper;  // 1 for an upper-case letter
  auto operator<=>(const CollationKey &) const = default;
};
} // namespace

// The base letter of each Windows-1252 byte from C0 on; '*' marks the two
// signs among them.
static constexpr char kLatinBase[] = "aaaaaaaceeeeiiiidnooooo*ouuuuyts"
                                     "aaaaaaaceeeeiiiidnooooo*ouuuuyty";
static constexpr uint32_t kLetters = 0x20000; // after every sign of the BMP
static constexpr uint32_t kForeign = 0x30000; // characters Windows-1252 lacks

static CollationKey KeyOf(char32_t cp) {
  int byte = CodePointToCp1252(cp);
  if (byte < 0)
    return {kForeign + cp, 0, 0};
  unsigned char b = static_cast<unsigned char>(byte);
  if (b >= 'a' && b <= 'z')
    return {kLetters + b, 0, 0};
  if (b >= 'A' && b <= 'Z')
    return {kLetters + b + 32u, 0, 1};
  if (b >= 0xC0 && kLatinBase[b - 0xC0] != '*') {
    bool upper = b < 0xE0 && b != 0xDF;
    unsigned char lower = upper ? static_cast<unsigned char>(b + 0x20) : b;
    return {kLetters + static_cast<unsigned char>(kLatinBase[b - 0xC0]), lower, upper ? 1u : 0u};
  }
  switch (b) {
  case 0x8A: // Š š
  case 0x9A:
    return {kLetters + 's', 0x9A, b == 0x8A ? 1u : 0u};
  case 0x8C: // Œ œ
  case 0x9C:
    return {kLetters + 'o', 0x9C, b == 0x8C ? 1u : 0u};
  case 0x8E: // Ž ž
  case 0x9E:
    return {kLetters + 'z', 0x9E, b == 0x8E ? 1u : 0u};
  case 0x9F: // Ÿ
    return {kLetters + 'y', 0xFF, 1};
  case 0x83: // ƒ
    return {kLetters + 'f', b, 0};
  case 0xAA: // ª
    return {kLetters + 'a', b, 0};
  case 0xBA: // º
    return {kLetters + 'o', b, 0};
  case 0xB5: // µ
    return {kLetters + 'm', b, 0};
  default:
    return {cp, 0, 0};
  }
}

template <class Text>
static int Collate(const Text &a, const Text &b, char32_t (*codeOf)(typename Text::value_type)) {
  std::vector<CollationKey> ka, kb;
  ka.reserve(a.size());
  kb.reserve(b.size());
  for (auto c : a)
    ka.push_back(KeyOf(codeOf(c)));
  for (auto c : b)
    kb.push_back(KeyOf(codeOf(c)));
  // Level by level over the whole texts: an accent decides only between
  // texts whose letters are all equal, case only after accents.
  for (uint32_t CollationKey::*level :
       {&CollationKey::letter, &CollationKey::accent, &CollationKey::upper}) {
    size_t n = std::min(ka.size(), kb.size());
    for (size_t i = 0; i < n; ++i)
      if (ka[i].*level != kb[i].*level)
        return ka[i].*level < kb[i].*level ? -1 : 1;
    if (ka.size() != kb.size())
      return ka.size() < kb.size() ? -1 : 1;
  }
  // Equal at every level, yet not the same characters (a sign and a
  // foreign character never fold together, so this is rare): by code.
  return a == b ? 0 : (a < b ? -1 : 1);
}

static char32_t CodeOfByte(char c) {
  return Cp1252ToCodePoint(static_cast<unsigned char>(c));
}

static char32_t CodeOfUnit(char16_t c) {
  return c;
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
  return Collate(a, b, CodeOfByte);
}

int WideCompareStr(std::u16string_view a, std::u16string_view b) {
  return Collate(a, b, CodeOfUnit);
}
} // namespace vekt::runtime
