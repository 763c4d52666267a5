/*
 * Turns byte strings from one character set into another, and maps charset names and code-page
 * numbers to kinds and back. A conversion has two halves, source to big-endian UCS-2 and UCS-2 to
 * target; each half uses iconv if a handle opens for it and the built-in tables if not. On the
 * built-in route UTF-8 and UTF-7 pass through fixed-size units, so that the same loops serve them
 * and the plain kinds. ConvertCharsetFull sets up the iconv binding on demand and switches it off
 * if that fails.
 */
#include "net/charsets.h"

#include "net/codecs.h"
#include "net/iconv_binding.h"

#include <algorithm>
#include <array>

namespace vekt::net {
namespace {
// The table holds only the upper half, since bytes below 80 are taken as ASCII in every one-byte
// kind; byte B is found at high[B - 0x80].
struct CodePage {
  TMimeChar kind;
  uint16_t high[128]; // bytes 80..FF
};
} // namespace

#include "net/charset_tables.inc"

// Marks a table place that has no character. Ucs4ToUtf8 also writes it for values beyond the
// Unicode range.
static constexpr uint16_t kUndefined = 0xFFFD;

// The names come from the same list that builds the enum in the header, so position and enumerator
// value agree by construction. A value outside the list, possible after a cast from an integer,
// gives its number in digits.
std::string MimeCharName(TMimeChar kind) {
  static const char *const names[] = {
#define VEKT_MIME_CHAR(kind) #kind,
#include "net/charset_kinds.inc"
#undef VEKT_MIME_CHAR
  };
  const size_t index = static_cast<size_t>(kind);
  return index < std::size(names) ? names[index] : std::to_string(index);
}

// Changes a to z only and does not ask the locale, so bytes from 80 up stay as they are.
static std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char &c : upper)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// The four tests cover a row's only name, its first, its last and one in the middle. The blanks in
// the patterns keep a name from matching inside a longer one: "CP125" does not hit "CP1250". The
// name must already be in upper case, as the rows are.
static bool HasWord(std::string_view names, const std::string &name) {
  return names == name || names.starts_with(name + ' ') || names.ends_with(' ' + name) ||
         names.find(' ' + name + ' ') != std::string_view::npos;
}

TMimeChar CharsetForName(std::string_view name) {
  const std::string upper = UpperAscii(name);
  for (const TIconvChar &row : charsetNames)
    if (HasWord(row.Names, upper))
      return row.Charset;
  // This fallback looks the same as a real match, so a caller cannot tell an unknown name from
  // ISO-8859-1 itself.
  return TMimeChar::ISO_8859_1;
}

TMimeChar CharsetForIconvName(std::string_view name) {
  const std::string upper = UpperAscii(name);
  // These are substring tests, made before the word lookup so that they take precedence over the
  // rows. They also bring back the two special names IconvCharsetName writes, "CP-895" and
  // "mUTF-7", once upper-cased.
  if (upper.find("KAMENICKY") != std::string::npos || upper.find("895") != std::string::npos)
    return TMimeChar::CP895;
  if (upper.find("MUTF-7") != std::string::npos)
    return TMimeChar::UTF_7mod;
  return CharsetForName(upper);
}

std::string CanonicalCharsetName(TMimeChar kind) {
  for (const TIconvChar &row : charsetNames)
    if (row.Charset == kind) {
      const std::string_view names = row.Names;
      // For a row with a single name, find gives npos and substr takes the whole string.
      return std::string(names.substr(0, names.find(' ')));
    }
  return "ISO-8859-1";
}

std::string IconvCharsetName(TMimeChar kind) {
  if (kind == TMimeChar::CP895)
    return "CP-895";
  if (kind == TMimeChar::UTF_7mod)
    return "mUTF-7";
  return CanonicalCharsetName(kind);
}

TMimeChar CharsetOfCodePage(int codePage) {
  using enum TMimeChar;
  // Several numbers may share a kind, such as 28598 and 38598, and 437, 850 and 20127 are read as
  // ISO-8859-1. 1252 has no row of its own.
  static const std::pair<int, TMimeChar> table[] = {
      {0, UCS_2LE},         {1200, UCS_2LE},       {1201, UCS_2},         {12000, UCS_4LE},
      {12001, UCS_4},       {65000, UTF_7},        {65001, UTF_8},        {437, ISO_8859_1},
      {850, ISO_8859_1},    {20127, ISO_8859_1},   {28591, ISO_8859_1},   {28592, ISO_8859_2},
      {28593, ISO_8859_3},  {28594, ISO_8859_4},   {28595, ISO_8859_5},   {708, ISO_8859_6},
      {28596, ISO_8859_6},  {28597, ISO_8859_7},   {28598, ISO_8859_8},   {38598, ISO_8859_8},
      {28599, ISO_8859_9},  {28605, ISO_8859_15},  {874, CP874},          {1250, CP1250},
      {1251, CP1251},       {1253, CP1253},        {1254, CP1254},        {1255, CP1255},
      {1256, CP1256},       {1257, CP1257},        {1258, CP1258},        {20866, KOI8_R},
      {21866, KOI8_U},      {895, CP895},          {737, CP737},          {775, CP775},
      {852, CP852},         {855, CP855},          {857, CP857},          {858, CP858},
      {860, CP860},         {861, CP861},          {862, CP862},          {863, CP863},
      {864, CP864},         {865, CP865},          {866, CP866},          {869, CP869},
      {932, CP932},         {936, CP936},          {949, CP949},          {950, CP950},
      {1361, CP1361},       {10000, MAC},          {10004, MACAR},        {10005, MACHEB},
      {10006, MACGR},       {10007, MACCYR},       {10010, MACRO},        {10017, MACUK},
      {10021, MACTH},       {10029, MACCE},        {10079, MACICE},       {10081, MACTU},
      {10082, MACCRO},      {20932, JIS_X0208},    {20936, GB2312},       {51936, GB2312},
      {50220, ISO_2022_JP}, {50221, ISO_2022_JP1}, {50222, ISO_2022_JP2}, {50225, ISO_2022_KR},
      {50227, ISO_2022_CN}, {50229, ISO_2022_CNE}, {51932, EUC_JP},       {51949, EUC_KR},
      {52936, HZ},          {54936, GB18030},
  };
  for (const auto &[number, kind] : table)
    if (number == codePage)
      return kind;
  return CP1252;
}

// The program works in Windows-1252 whatever the machine's locale says.
TMimeChar SystemCharset() {
  // 1252 gets its kind from the fallback of CharsetOfCodePage, so changing that fallback would
  // change the program's own charset too.
  return CharsetOfCodePage(1252);
}

std::string ByteOrderMark(TMimeChar kind) {
  switch (kind) {
  case TMimeChar::UCS_2:
    return "\xFE\xFF";
  case TMimeChar::UCS_4:
    // The length is spelt out because the mark holds zero bytes; as a plain C string it would end
    // at the first of them.
    return std::string("\0\0\xFE\xFF", 4);
  case TMimeChar::UTF_8:
    return "\xEF\xBB\xBF";
  case TMimeChar::UCS_2LE:
    return "\xFF\xFE";
  case TMimeChar::UCS_4LE:
    return std::string("\xFF\xFE\0\0", 4);
  default:
    return "";
  }
}

// The built-in converter knows three unit sizes; every kind it does not list
// is taken as a one-byte code page.
static int UnitSize(TMimeChar kind) {
  // For UTF-7 and UTF-8 this is the unit of the transformed text, not of the encoded bytes:
  // Utf7ToUcs2 gives 2-byte units and Utf8ToUcs4 gives 4-byte units, and the functions for the way
  // back expect the same.
  switch (kind) {
  case TMimeChar::UCS_2:
  case TMimeChar::UTF_7:
  case TMimeChar::UTF_7mod:
  case TMimeChar::UCS_2LE:
    return 2;
  case TMimeChar::UCS_4:
  case TMimeChar::UTF_8:
  case TMimeChar::UCS_4LE:
    return 4;
  default:
    return 1;
  }
}

// UTF-7 and UTF-8 count as big-endian, the order in which their transformations read and write
// units.
static bool LittleEndian(TMimeChar kind) {
  return kind == TMimeChar::UCS_2LE || kind == TMimeChar::UCS_4LE;
}

// Bytes 80..FF of a one-byte kind; null for the identity (ISO-8859-1 and every
// kind without a table).
static const uint16_t *HighHalf(TMimeChar kind) {
  for (const CodePage &page : codePages)
    if (page.kind == kind)
      return page.high;
  return nullptr;
}

// The caller makes sure that size bytes exist from at on. Bytes 01 02 give 0x0102 big-endian and
// 0x0201 little-endian. The cast to unsigned char keeps a byte such as E4 from spreading its sign
// into the higher bits.
static uint32_t ReadUnit(std::string_view text, size_t at, int size, bool littleEndian) {
  uint32_t value = 0;
  for (int k = 0; k < size; ++k) {
    const uint32_t b = static_cast<unsigned char>(text[at + static_cast<size_t>(k)]);
    value |= littleEndian ? b << (8 * k) : b << (8 * (size - 1 - k));
  }
  return value;
}

// Appends the low size bytes of the value; anything above them is cut off.
static void WriteUnit(std::string &out, uint32_t value, int size, bool littleEndian) {
  for (int k = 0; k < size; ++k)
    out += static_cast<char>(value >> (littleEndian ? 8 * k : 8 * (size - 1 - k)));
}

// Reads \p text in whole units of the source's size; a last partial unit is
// dropped rather than padded into a character the text never held.
static std::string CharsetToUcs2BE(std::string_view text, TMimeChar from) {
  std::string source;
  if (from == TMimeChar::UTF_8)
    source = Utf8ToUcs4(text);
  else if (from == TMimeChar::UTF_7 || from == TMimeChar::UTF_7mod)
    source = Utf7ToUcs2(text, from == TMimeChar::UTF_7mod);
  else
    source = text;
  const int size = UnitSize(from);
  // Not const, because a swapped mark in the text overrides the order the kind implies.
  bool littleEndian = LittleEndian(from);
  const uint16_t *high = HighHalf(from);
  std::string ucs2;
  ucs2.reserve(source.size() / static_cast<size_t>(size) * 2);
  for (size_t at = 0; at + static_cast<size_t>(size) <= source.size();
       at += static_cast<size_t>(size)) {
    uint32_t value = ReadUnit(source, at, size, littleEndian);
    // Marks are dropped wherever they stand, not just at the start. The test sees the raw unit,
    // before the code-page table, so a one-byte source cannot trigger it.
    if (value == 0xFEFF)
      continue;
    // With UCS_2 as the source, bytes FF FE 41 00 first read as 0xFFFE; the order flips, and the
    // next unit gives 0x0041 instead of 0x4100.
    if (value == 0xFFFE) { // a mark read the wrong way round
      littleEndian = !littleEndian;
      continue;
    }
    // Without a table the byte is its own character, so E4 becomes 0x00E4.
    if (size == 1 && value >= 0x80 && high)
      value = high[value - 0x80];
    WriteUnit(ucs2, value & 0xFFFF, 2, false);
  }
  return ucs2;
}

// A one-byte target: the byte whose table value is \p value, or -1. FFFD
// marks the table's undefined places and is never written as one of them.
static int ByteFor(uint16_t value, TMimeChar to) {
  if (value < 0x80)
    return value;
  const uint16_t *high = HighHalf(to);
  if (!high)
    return value <= 0xFF ? value : -1;
  if (value == kUndefined)
    return -1;
  // If a value stands in the table twice, the lowest byte wins. A hit at index 2 gives 0x82.
  const uint16_t *hit = std::find(high, high + 128, value);
  return hit == high + 128 ? -1 : 0x80 + static_cast<int>(hit - high);
}

// glibc's UTF-7 keeps a base64 run open at the end of a call; a '-' after the
// text makes it close the run, and the '-' itself is then taken off again.
static std::string IconvFromUcs2(TIconvHandle handle, std::string_view ucs2, TMimeChar to) {
  std::string out;
  if (to != TMimeChar::UTF_7) {
    IconvConvert(handle, ucs2, out);
    return out;
  }
  // The '-' goes in as a UCS-2BE unit, 00 2D; its length is given because the first byte is zero.
  IconvConvert(handle, std::string(ucs2) + std::string("\0-", 2), out);
  // pop_back on an empty string is undefined, so an empty result is left alone.
  if (!out.empty())
    out.pop_back();
  return out;
}

std::string ConvertCharsetFull(std::string_view text, TMimeChar from, TMimeChar to,
                               const TCharsetReplacements &replacements, bool transliterate) {
  // This step may switch iconv off, so withIconv has to be read after it.
  if (!IconvSwitchedOff() && !InitIconvBinding())
    SwitchIconvOff();
  const bool withIconv = !IconvSwitchedOff();
  // Equal kinds can skip the work only if nothing is to be replaced; otherwise the text still has
  // to pass through UCS-2, where replacements are matched.
  if (replacements.empty() && from == to)
    return std::string(text);

  std::string ucs2;
  // Either route leaves big-endian UCS-2 behind, so the second half need not know which one was
  // taken.
  TIconvHandle handle =
      withIconv ? IconvOpenIgnore("UCS-2BE", IconvCharsetName(from)) : IconvInvalidHandle();
  if (handle != IconvInvalidHandle())
    IconvConvert(handle, text, ucs2);
  else
    ucs2 = CharsetToUcs2BE(text, from);
  IconvClose(handle);

  // The first handle is closed by now. With iconv on, it is overwritten here before any further
  // use; with iconv off, it still holds the invalid value from the start, which steers the rest to
  // the built-in tables.
  if (withIconv)
    handle = transliterate ? IconvOpenTranslit(IconvCharsetName(to), "UCS-2BE")
                           : IconvOpenIgnore(IconvCharsetName(to), "UCS-2BE");
  std::string result;
  if (handle != IconvInvalidHandle() && replacements.empty()) {
    result = IconvFromUcs2(handle, ucs2, to);
    IconvClose(handle);
    return result;
  }
  const int size = UnitSize(to);
  const bool littleEndian = LittleEndian(to);
  // Goes unit by unit, since each value must be checked against the replacements before it is
  // encoded. The same loop is the built-in converter when no target handle opened.
  for (size_t at = 0; at + 2 <= ucs2.size(); at += 2) {
    auto value = static_cast<uint16_t>(ReadUnit(ucs2, at, 2, false));
    const auto pair = std::find_if(replacements.begin(), replacements.end(),
                                   [value](const auto &p) { return p.first == value; });
    // A replacement is applied once; its result is not looked up again.
    if (pair != replacements.end())
      value = pair->second;
    if (handle != IconvInvalidHandle()) {
      std::string unit;
      WriteUnit(unit, value, 2, false);
      result += IconvFromUcs2(handle, unit, to);
    } else if (size > 1) {
      // For UTF-8 and UTF-7 targets these units are only an intermediate form, packed at the end
      // of the function.
      WriteUnit(result, value, size, littleEndian);
    } else if (const int byte = ByteFor(value, to); byte >= 0) {
      result += static_cast<char>(byte);
    } else if (transliterate) {
      result += '_';
    }
  }
  if (handle != IconvInvalidHandle()) {
    IconvClose(handle);
    return result;
  }
  // Only the built-in route gets here. UCS-2, UCS-4 and one-byte results are already final, and no
  // byte-order mark is added to them.
  if (to == TMimeChar::UTF_7 || to == TMimeChar::UTF_7mod)
    return Ucs2ToUtf7(result, to == TMimeChar::UTF_7mod);
  if (to == TMimeChar::UTF_8)
    return Ucs4ToUtf8(result);
  return result;
}

std::string ConvertCharset(std::string_view text, TMimeChar from, TMimeChar to) {
  return ConvertCharsetFull(text, from, to, {}, true);
}

std::string ConvertCharsetReplacing(std::string_view text, TMimeChar from, TMimeChar to,
                                    const TCharsetReplacements &replacements) {
  return ConvertCharsetFull(text, from, to, replacements, true);
}

std::string Utf8ToUcs4(std::string_view text) {
  std::string ucs4;
  // Plain ASCII grows the most, from one byte to four, so this room is enough.
  ucs4.reserve(text.size() * 4);
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    uint32_t value = lead;
    // The mask strips the length bits from the lead byte; the old five- and six-byte forms are
    // accepted too. A stray continuation byte, FE or FF starts from 0.
    if (lead >= 0x80) {
      if ((lead & 0xE0) == 0xC0)
        value = lead & 0x1F;
      else if ((lead & 0xF0) == 0xE0)
        value = lead & 0x0F;
      else if ((lead & 0xF8) == 0xF0)
        value = lead & 0x07;
      else if ((lead & 0xFC) == 0xF8)
        value = lead & 0x03;
      else if ((lead & 0xFE) == 0xFC)
        value = lead & 0x01;
      else
        value = 0;
      // Takes the continuation bytes that are there, not the number the lead byte announces. E2 82
      // AC goes 0x02, 0x82, 0x20AC; cut after 82 it gives 0x82.
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        value = value << 6 | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    WriteUnit(ucs4, value, 4, false);
  }
  return ucs4;
}

std::string Ucs4ToUtf8(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (size_t at = 0; at + 4 <= text.size(); at += 4) {
    uint32_t value = ReadUnit(text, at, 4, false);
    // The cap also keeps the output at four bytes per unit at most, which the reserve above counts
    // on.
    if (value > 0x10FFFF)
      value = kUndefined;
    if (value < 0x80) {
      utf8 += static_cast<char>(value);
    } else if (value < 0x800) {
      utf8 += static_cast<char>(0xC0 | value >> 6);
      utf8 += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
      // 0x20AC takes this branch and gives E2 82 AC.
      utf8 += static_cast<char>(0xE0 | value >> 12);
      utf8 += static_cast<char>(0x80 | (value >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (value & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | value >> 18);
      utf8 += static_cast<char>(0x80 | (value >> 12 & 0x3F));
      utf8 += static_cast<char>(0x80 | (value >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (value & 0x3F));
    }
  }
  return utf8;
}

// A character's position is its 6-bit value, so the order is part of the encoding. The two forms
// differ only in the last character.
static const char *Utf7Alphabet(bool modified) {
  return modified ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,"
                  : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string Utf7ToUcs2(std::string_view text, bool modified) {
  const char shift = modified ? '&' : '+';
  const std::string_view alphabet = Utf7Alphabet(modified);
  std::string ucs2;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != shift) {
      ucs2 += '\0';
      ucs2 += text[i++];
      continue;
    }
    const size_t start = ++i;
    while (i < text.size() && alphabet.find(text[i]) != std::string_view::npos)
      ++i;
    const std::string_view run = text.substr(start, i - start);
    // A '-' ends the run and is swallowed; any other character that ends it is ordinary text and
    // stays for the next round.
    if (i < text.size() && text[i] == '-')
      ++i;
    std::string decoded;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : run) {
      // find cannot fail here, because the run was cut to characters of the alphabet.
      bits = bits << 6 | static_cast<uint32_t>(alphabet.find(c));
      // count is the number of bits not yet written and is below 8 after each step. In "+AOQ-" the
      // values 0, 14 and 16 give the bytes 00 E4; the two bits left over are dropped.
      if ((count += 6) >= 8) {
        count -= 8;
        decoded += static_cast<char>(bits >> count);
      }
    }
    // An empty run, as in "+-", stands for the shift character itself. An odd number of bytes
    // cannot be whole UCS-2 units, so the shift and the run are kept as literal text.
    if (run.empty() || decoded.size() % 2 != 0) {
      ucs2 += '\0';
      ucs2 += shift;
      for (const char c : run) {
        ucs2 += '\0';
        ucs2 += c;
      }
    } else {
      ucs2 += decoded;
    }
  }
  return ucs2;
}

std::string Ucs2ToUtf7(std::string_view text, bool modified) {
  const char shift = modified ? '&' : '+';
  std::string utf7;
  for (size_t at = 0; at + 2 <= text.size();) {
    const uint32_t value = ReadUnit(text, at, 2, false);
    if (value >= 0x80) {
      // Neighbouring units from 80 up share one run, so the shift and the closing '-' are written
      // once for all of them.
      size_t end = at;
      while (end + 2 <= text.size() && ReadUnit(text, end, 2, false) >= 0x80)
        end += 2;
      const std::string_view run = text.substr(at, end - at);
      std::string encoded = modified ? Base64CommaEncode(run) : Base64Encode(run);
      // Runs carry no padding: 00 E4 encodes as "AOQ=" and is written "+AOQ-", or "&AOQ-" in the
      // modified form. The closing '-' keeps a letter that follows from being read as part of the
      // run.
      encoded.erase(encoded.find_last_not_of('=') + 1);
      utf7 += shift + encoded + '-';
      at = end;
      continue;
    }
    utf7 += static_cast<char>(value);
    // A literal shift character is followed by '-', the empty run that Utf7ToUcs2 turns back into
    // it.
    if (value == static_cast<unsigned char>(shift))
      utf7 += '-';
    at += 2;
  }
  return utf7;
}
} // namespace vekt::net
