/*
 * Works on Windows-1252 text one byte per character: searching and editing by position, trimming,
 * case mapping, comparing, padding and conversion to and from UTF-8. The editing functions check
 * the caller's 1-based position first and only then subtract one for the 0-based std::string
 * calls. The comparisons share one loop that takes a folding function, and the Ansi variants draw
 * on a single pair of case tables built on first use. Both directions of the UTF-8 conversion go
 * through a code point and share the table for bytes 80..9F. Apart from those constant tables
 * nothing is kept between calls, so no order of calls is needed.
 */
#include "platform/runtime/text.h"

#include <algorithm>
#include <array>

namespace vekt::runtime {
int PosEx(std::string_view sub, std::string_view s, int offset) {
  // The lower bound is tested before the cast to size_t, where a negative offset would turn into a
  // huge one. An empty text always ends here, since no offset from 1 up fits in it.
  if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size())
    return 0;
  // The search starts at the 0-based offset - 1 and the result is shifted back: "b" in "abcb" from
  // offset 3 searches from 2, finds 3 and answers 4.
  size_t found = s.find(sub, static_cast<size_t>(offset - 1));
  return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
}

int Pos(std::string_view sub, std::string_view s) {
  return PosEx(sub, s, 1);
}

std::string Copy(std::string_view s, int index, int count) {
  // Raising the index does not shorten the count: Copy("abc", -1, 2) gives "ab".
  if (index < 1)
    index = 1;
  if (count <= 0 || static_cast<size_t>(index) > s.size())
    return {};
  return std::string(s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)));
}

void Delete(std::string &s, int index, int count) {
  // Unlike Copy, an index below 1 is not raised to 1: the text is left untouched.
  if (index < 1 || count <= 0 || static_cast<size_t>(index) > s.size())
    return;
  s.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

void Insert(std::string_view sub, std::string &s, int index) {
  // Clamped in 64 bits so that length + 1 is computed without int overflow. For "ab" an index of 9
  // becomes 3, which inserts at offset 2 and so appends; 0 or less inserts in front.
  size_t at =
      static_cast<size_t>(std::clamp<int64_t>(index, 1, static_cast<int64_t>(s.size()) + 1));
  s.insert(at - 1, sub);
}

char CharAt(std::string_view s, int index) {
  return index < 1 || static_cast<size_t>(index) > s.size() ? '\0'
                                                            : s[static_cast<size_t>(index - 1)];
}

std::string TrimLeft(std::string_view s) {
  size_t first = 0;
  // IsBlank looks at the unsigned byte, so accented letters, which are negative where char is
  // signed, are not taken for blanks.
  while (first < s.size() && IsBlank(s[first]))
    ++first;
  return std::string(s.substr(first));
}

std::string TrimRight(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && IsBlank(s[end - 1]))
    --end;
  return std::string(s.substr(0, end));
}

// Both ends found first: one copy, as every field of every document is trimmed.
std::string Trim(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && IsBlank(s[end - 1]))
    --end;
  size_t first = 0;
  // Bounded by end rather than the size: for an all-blank text end is already 0, so first stays 0
  // and end - first cannot wrap around.
  while (first < end && IsBlank(s[first]))
    ++first;
  return std::string(s.substr(first, end - first));
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char &c : r)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char &c : r)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return r;
}

namespace {
// Windows-1252 case pairs: ASCII, the accented block C0..DE / E0..FE (the
// multiplication and division signs excepted), and the four letters of 80..9F.
struct CaseTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
  CaseTables() {
    // Every byte first maps to itself, so digits, signs and letters without a partner, such as DF,
    // pass through both tables unchanged. The pairs below then overwrite only their own entries.
    for (int i = 0; i < 256; ++i)
      upper[i] = lower[i] = static_cast<unsigned char>(i);
    // Sets both directions at once, which keeps the two tables inverse to each other for each
    // pair.
    auto pair = [this](int up, int low) {
      upper[low] = static_cast<unsigned char>(up);
      lower[up] = static_cast<unsigned char>(low);
    };
    for (int c = 'A'; c <= 'Z'; ++c)
      pair(c, c + 32);
    for (int c = 0xC0; c <= 0xDE; ++c)
      if (c != 0xD7)
        pair(c, c + 32);
    pair(0x8A, 0x9A); // Š š
    pair(0x8C, 0x9C); // Œ œ
    pair(0x8E, 0x9E); // Ž ž
    // This pair lies outside the 32 offset of the accented block, which is why the loop above
    // stops at DE and leaves FF to be set here.
    pair(0x9F, 0xFF); // Ÿ ÿ
  }
};
} // namespace

// The tables are a function-local static: they are built once, on the first call, even when
// several threads arrive together, and are ready for callers that run during static
// initialization.
static const CaseTables &Cases() {
  static const CaseTables tables;
  return tables;
}

char AnsiUpperChar(char c) {
  return static_cast<char>(Cases().upper[static_cast<unsigned char>(c)]);
}

static std::string MapBytes(std::string_view s, const std::array<unsigned char, 256> &table) {
  std::string r(s);
  // The cast to unsigned char is needed for the index: where char is signed, a byte from 80 up
  // would otherwise give a negative one.
  for (char &c : r)
    c = static_cast<char>(table[static_cast<unsigned char>(c)]);
  return r;
}

std::string AnsiUpperCase(std::string_view s) {
  return MapBytes(s, Cases().upper);
}
std::string AnsiLowerCase(std::string_view s) {
  return MapBytes(s, Cases().lower);
}

// Returns the difference of the first pair of folded bytes that differ, taken as unsigned so that
// bytes from 80 up sort after ASCII. When one text is the start of the other the shorter comes
// first: "ab" against "abc" gives -1. Callers may rely on the sign only, not on the size of the
// result.
template <typename Fold>
static int CompareFolded(std::string_view a, std::string_view b, Fold fold) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = static_cast<unsigned char>(fold(a[i]));
    int y = static_cast<unsigned char>(fold(b[i]));
    if (x != y)
      return x - y;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

static char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

int CompareStr(std::string_view a, std::string_view b) {
  return CompareFolded(a, b, [](char c) { return c; });
}
int CompareText(std::string_view a, std::string_view b) {
  return CompareFolded(a, b, AsciiUpper);
}
bool SameText(std::string_view a, std::string_view b) {
  // Folding maps one byte to one byte, so texts of different lengths can never match and the
  // comparison is skipped.
  return a.size() == b.size() && CompareText(a, b) == 0;
}
int AnsiCompareText(std::string_view a, std::string_view b) {
  return CompareFolded(a, b, AnsiUpperChar);
}
bool AnsiSameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AnsiCompareText(a, b) == 0;
}
bool StartsText(std::string_view prefix, std::string_view s) {
  return prefix.size() <= s.size() && SameText(prefix, s.substr(0, prefix.size()));
}
bool EndsText(std::string_view suffix, std::string_view s) {
  return suffix.size() <= s.size() && SameText(suffix, s.substr(s.size() - suffix.size()));
}

std::string StringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, TReplaceFlags flags) {
  // An empty pattern would be found at every position without moving from forward, so a
  // replace-all would never end.
  if (oldPattern.empty())
    return std::string(s);
  const bool ignoreCase = flags & rfIgnoreCase;
  // Positions found in the upper-case copy hold for the original: same length.
  const std::string haystack = ignoreCase ? AnsiUpperCase(s) : std::string(s);
  const std::string needle = ignoreCase ? AnsiUpperCase(oldPattern) : std::string(oldPattern);
  std::string result;
  size_t from = 0;
  while (from <= s.size()) {
    size_t hit = haystack.find(needle, from);
    if (hit == std::string::npos)
      break;
    // The kept text is taken from s, not from the haystack, so its original case survives when
    // case is ignored.
    result.append(s.substr(from, hit - from)).append(newPattern);
    // Continues behind the hit in the source, so the inserted text is never searched again:
    // replacing every "aa" in "aaa" by "b" gives "ba".
    from = hit + needle.size();
    if (!(flags & rfReplaceAll))
      break;
  }
  if (from < s.size())
    result.append(s.substr(from));
  return result;
}

std::string StringOfChar(char c, int count) {
  return count > 0 ? std::string(static_cast<size_t>(count), c) : std::string();
}

std::string ZeroPadLeft(std::string_view text, int width) {
  // A text already at or over the width makes the count zero or negative, for which StringOfChar
  // gives an empty text.
  std::string padded = StringOfChar('0', width - static_cast<int>(text.size()));
  padded += text;
  return padded;
}

std::string IntToStr(int64_t value) {
  return std::to_string(value);
}

std::string IntToHex(uint64_t value, int digits) {
  static const char hex[] = "0123456789ABCDEF";
  std::string r;
  // The body runs at least once so that 0 yields "0". Digits come lowest first and are put in
  // front: 0x1F gives "F", then "1F", and with four digits "001F".
  do {
    r.insert(r.begin(), hex[value & 0xF]);
    value >>= 4;
  } while (value);
  return ZeroPadLeft(r, digits);
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// 0x80..0x9F; the unassigned bytes map to the C1 control of the same number.
static constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Outside 80..9F the byte and its code point are the same number, so only that range needs the
// table.
char32_t Cp1252ToCodePoint(unsigned char c) {
  return c >= 0x80 && c <= 0x9F ? kHighControls[c - 0x80] : static_cast<char32_t>(c);
}

int CodePointToCp1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
    return static_cast<int>(cp);
  // Reverse lookup in the same table: 0x20AC is found at index 0 and gives byte 80. Code point
  // 0x80 itself is not in the table and gives -1, while 0x81 maps to itself.
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] == cp)
      return 0x80 + i;
  return -1;
}

// Stops at three bytes, enough because the code points passed in come from Cp1252ToCodePoint and
// stay below 0x10000. 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
static void AppendUtf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size() + cp1252.size() / 4);
  for (char c : cp1252) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x80) // the same byte in both
      out += c;
    else
      AppendUtf8(out, Cp1252ToCodePoint(byte));
  }
  return out;
}

// Decodes one character per round: the lead byte gives the number of following bytes and the top
// bits, and each following byte adds six bits. E2 82 AC builds 2, 0x82, 0x20AC and ends as byte
// 80. The output is cleared before the input is read, so utf8 must not view the buffer of out.
// Empty input is valid and returns true.
bool TryUtf8ToCp1252(std::string_view utf8, std::string &out) {
  out.clear();
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    int extra;
    char32_t cp;
    if (lead < 0x80) {
      extra = 0;
      // C0 and C1 are left out because they could only begin overlong forms of ASCII.
      cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      cp = lead & 0x07;
    } else {
      out.clear();
      return false;
    }
    // Makes sure the whole sequence is present before the loop below reads it; a text cut off in
    // mid-character is refused.
    if (i + static_cast<size_t>(extra) >= utf8.size() && extra > 0) {
      out.clear();
      return false;
    }
    for (int k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) {
        out.clear();
        return false;
      }
      cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // The minimum is indexed by the number of following bytes: E0 80 80 decodes to 0, below the
    // 0x800 that a three-byte form must reach, and is refused.
    if (cp < kMinimum[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      out.clear();
      return false;
    }
    int byte = CodePointToCp1252(cp);
    out += byte < 0 ? '?' : static_cast<char>(byte);
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  // An empty result can mean either empty or invalid input; callers that must tell them apart need
  // TryUtf8ToCp1252.
  return TryUtf8ToCp1252(utf8, out) ? out : std::string();
}
} // namespace vekt::runtime
