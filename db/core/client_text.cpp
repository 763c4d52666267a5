#include "db/core/client_text.h"

#include "db/core/interfaces.h"
#include "db/core/messages.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <iconv.h>

#include <algorithm>
#include <bit>

namespace vekt::db {
static bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

static bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The character at \p at (a pair as one), or a lone surrogate's unit.
static char32_t CharacterAt(std::u16string_view text, size_t at) {
  if (IsHighSurrogate(text[at]) && at + 1 < text.size() && IsLowSurrogate(text[at + 1]))
    return 0x10000 + ((static_cast<char32_t>(text[at]) - 0xD800) << 10) +
           (static_cast<char32_t>(text[at + 1]) - 0xDC00);
  return text[at];
}

static std::string EncodingName(const TDbClientEncoding &encoding) {
  return encoding.Name.empty() ? std::string("WIN1252") : encoding.Name;
}

[[noreturn]] static void RefuseCharacter(char32_t character, const TDbClientEncoding &encoding) {
  throw EDbSQLException(runtime::Format(SCharacterNotInEncoding, runtime::IntToHex(character, 4),
                                        EncodingName(encoding)));
}

// Where iconv would take a lone surrogate for a character of its own or
// stop at it without saying which.
void RefuseLoneSurrogates(std::u16string_view text, const TDbClientEncoding &encoding) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
      ++i;
    else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i]))
      RefuseCharacter(text[i], encoding);
  }
}

static std::string ToWindows1252(std::u16string_view text, const TDbClientEncoding &encoding) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t character = CharacterAt(text, i);
    const int byte = character > 0xFFFF ? -1 : runtime::CodePointToCp1252(character);
    if (byte < 0)
      RefuseCharacter(character, encoding);
    bytes += static_cast<char>(byte);
  }
  return bytes;
}

namespace {
struct TIconv {
  iconv_t handle;
  ~TIconv() { iconv_close(handle); }
};
} // namespace

static std::string ThroughIconv(std::u16string_view text, const TDbClientEncoding &encoding) {
  const char *wide = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
  const iconv_t handle = iconv_open(encoding.Iconv.c_str(), wide);
  if (handle == reinterpret_cast<iconv_t>(-1))
    throw EDbSQLException(runtime::Format(SEncodingNotKnown, EncodingName(encoding)));
  TIconv closer{handle};
  std::string bytes(text.size() * 4 + 4, '\0');
  char *in = const_cast<char *>(reinterpret_cast<const char *>(text.data()));
  size_t inLeft = text.size() * sizeof(char16_t);
  char *out = bytes.data();
  size_t outLeft = bytes.size();
  // Four bytes a unit and the shift back to the initial state are room for
  // every encoding iconv has: a stop short of the end is a character that
  // has no bytes there.
  if (iconv(handle, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) ||
      iconv(handle, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1)) {
    const size_t at = (text.size() * sizeof(char16_t) - inLeft) / sizeof(char16_t);
    RefuseCharacter(CharacterAt(text, std::min(at, text.size() - 1)), encoding);
  }
  bytes.resize(bytes.size() - outLeft);
  return bytes;
}

std::string WideTextToClientText(std::u16string_view text, const TDbClientEncoding &encoding) {
  RefuseLoneSurrogates(text, encoding);
  if (encoding.Iconv.empty())
    return ToWindows1252(text, encoding);
  return ThroughIconv(text, encoding);
}

std::string ParamText(const TDbVariant &value, const TDbClientEncoding &encoding) {
  if (value.VType == TDbVariantType::vtUnicodeString)
    return WideTextToClientText(value.VUnicodeString, encoding);
  return SoftVariantManager()->GetAsString(value);
}
} // namespace vekt::db
