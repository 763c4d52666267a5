#include "net/utilities.h"

#include "base/strings.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/read_text.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vekt::net {
std::string EncodeWordBE(uint16_t value) {
  return {static_cast<char>(value >> 8), static_cast<char>(value)};
}

uint16_t DecodeWordBE(std::string_view text, int index) {
  const auto byteAt = [&](int position) {
    return static_cast<uint16_t>(static_cast<unsigned char>(text[position - 1]));
  };
  const int length = static_cast<int>(text.size());
  if (index < 1)
    return 0;
  const uint16_t high = length > index ? byteAt(index) : 0;
  const uint16_t low = length >= index + 1 ? byteAt(index + 1) : 0;
  return static_cast<uint16_t>(high << 8 | low);
}

std::string EncodeLongBE(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

uint32_t SwapByteOrder(uint32_t value) {
  return value >> 24 | (value >> 8 & 0xFF00) | (value << 8 & 0xFF0000) | value << 24;
}

bool ByteInSet(uint8_t value, const TByteSet &set) {
  return set.test(value);
}

void *OffsetPointer(void *pointer, std::ptrdiff_t n) {
  return static_cast<char *>(pointer) + n;
}

static std::string Hex(std::string_view bytes, const char *digits) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

std::string BytesToLowerHex(std::string_view bytes) {
  return Hex(bytes, "0123456789abcdef");
}

std::string BinaryToHexText(std::string_view bytes) {
  return Hex(bytes, "0123456789ABCDEF");
}

std::string HexToBinary(std::string_view text) {
  const std::string hex = runtime::Trim(text);
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = runtime::HexDigitValue(hex[i]), low = runtime::HexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0)
      runtime::RaiseNotInteger("$" + hex.substr(i, 2));
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

bool TryHexToBinary(std::string_view text, std::string &bytes) {
  try {
    bytes = HexToBinary(text);
    return true;
  } catch (const runtime::EConvertError &) {
    bytes.clear();
    return false;
  }
}

std::string IntToBinaryText(int64_t value, int digits) {
  std::string text;
  auto bits = static_cast<uint64_t>(value);
  do {
    text.insert(text.begin(), static_cast<char>('0' + (bits & 1)));
    bits >>= 1;
  } while (bits != 0);
  if (static_cast<int>(text.size()) < digits)
    text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
  return text;
}

int64_t BinaryTextToInt(std::string_view text) {
  // Unsigned, so that digits beyond 64 push the oldest bits out instead of
  // overflowing; IntToBinaryText's 64 digits of a negative value read back.
  uint64_t value = 0;
  for (const char c : text) {
    if (c != '0' && c != '1')
      break;
    value = value << 1 | static_cast<uint64_t>(c - '0');
  }
  return static_cast<int64_t>(value);
}

int64_t TruncRounded(double value) {
  // Rounding at the ninth decimal first keeps 2.9999999999 (a sum of cents
  // gone astray in binary) from being cut to 2.
  const double nanos = std::trunc(value / 1e-9 + (value < 0 ? -0.5 : 0.5));
  const double whole = std::trunc(nanos * 1e-9);
  // Converting a value no int64_t holds would be undefined.
  if (!(whole >= -0x1p63 && whole < 0x1p63))
    throw runtime::ERangeError();
  return static_cast<int64_t>(whole);
}

void CopyTextBounded(char *destination, const char *source, size_t max) {
  const size_t length = ::strnlen(source, max);
  std::memcpy(destination, source, length);
  destination[length] = '\0';
}

std::string TrimBlanksLeft(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? "" : std::string(text.substr(first));
}

std::string TrimBlanksRight(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? "" : std::string(text.substr(0, last + 1));
}

std::string TrimBlanks(std::string_view text) {
  return TrimBlanksLeft(TrimBlanksRight(text));
}

std::string TextBeforeDelimiter(std::string_view text, std::string_view delimiter) {
  const size_t at = delimiter.empty() ? std::string_view::npos : text.find(delimiter);
  return std::string(text.substr(0, at));
}

std::string TextAfterDelimiter(std::string_view text, std::string_view delimiter) {
  const size_t at = delimiter.empty() ? std::string_view::npos : text.find(delimiter);
  return std::string(at == std::string_view::npos ? text : text.substr(at + delimiter.size()));
}

// Splits \p text at \p at, where a delimiter of \p length starts (npos: none).
static std::string TakeUpTo(std::string &text, size_t at, size_t length) {
  std::string part = text.substr(0, at);
  text = at == std::string::npos ? "" : text.substr(at + length);
  return part;
}

std::string FetchRaw(std::string &text, std::string_view delimiter) {
  const size_t at = delimiter.empty() ? std::string::npos : text.find(delimiter);
  return TakeUpTo(text, at, delimiter.size());
}

std::string FetchPart(std::string &text, std::string_view delimiter) {
  std::string part = TrimBlanks(FetchRaw(text, delimiter));
  text = TrimBlanks(text);
  return part;
}

std::string FetchQuoted(std::string &text, std::string_view delimiter, char quote) {
  size_t at = std::string::npos;
  bool quoted = false;
  for (size_t i = 0; i < text.size() && !delimiter.empty(); ++i) {
    if (text[i] == quote) {
      quoted = !quoted;
    } else if (!quoted && text.compare(i, delimiter.size(), delimiter) == 0) {
      at = i;
      break;
    }
  }
  return TakeUpTo(text, at, delimiter.size());
}

std::string ReplaceAll(std::string_view text, std::string_view search,
                       std::string_view replacement) {
  return runtime::StringReplace(text, search, replacement, runtime::rfReplaceAll);
}

int LastPos(std::string_view sub, std::string_view text) {
  return base::PosicaoDaUltimaOcorrencia(sub, text);
}

int LastPosBefore(std::string_view sub, std::string_view text, int from) {
  return from < 1 ? 0 : LastPos(sub, text.substr(0, std::min<size_t>(text.size(), from)));
}

int FindFrom(std::string_view sub, std::string_view text, int from) {
  return runtime::PosEx(sub, text, std::max(from, 1));
}

int CountChar(std::string_view text, char c) {
  return static_cast<int>(std::count(text.begin(), text.end(), c));
}

int FindLineEnd(std::string_view text, std::string &terminator) {
  const size_t at = text.find_first_of("\r\n");
  if (at == std::string_view::npos) {
    terminator.clear();
    return -1;
  }
  const char other = text[at] == '\r' ? '\n' : '\r';
  const bool pair = at + 1 < text.size() && text[at + 1] == other;
  terminator = std::string(text.substr(at, pair ? 2 : 1));
  return static_cast<int>(at) + 1;
}

std::string QuoteText(std::string_view text, char quote) {
  std::string result(1, quote);
  for (const char c : text) {
    result += c;
    if (c == quote)
      result += c;
  }
  return result + quote;
}

std::string UnquoteText(std::string_view text, char quote) {
  std::string result;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != quote) {
      result += text[i];
    } else if (quoted && i + 1 < text.size() && text[i + 1] == quote) {
      result += quote;
      ++i;
    } else {
      quoted = !quoted;
    }
  }
  return result;
}

std::string HeaderParameter(std::string_view headerValue, std::string_view name) {
  std::string rest(headerValue);
  while (!rest.empty()) {
    const std::string part = runtime::Trim(FetchQuoted(rest, ";", '"'));
    if (!runtime::StartsText(name, part))
      continue;
    const std::string afterName = runtime::Trim(std::string_view(part).substr(name.size()));
    if (afterName.empty())
      return "";
    if (afterName[0] == '=')
      return UnquoteText(runtime::Trim(std::string_view(afterName).substr(1)), '"');
  }
  return "";
}

int IndexOfPrefix(std::string_view text, const runtime::TStringList &lines) {
  for (int i = 0; i < lines.Count(); ++i)
    if (runtime::StartsText(text, lines[i]))
      return i;
  return -1;
}

std::string EmailAddressOf(std::string_view text) {
  if (text.find('<') == std::string_view::npos)
    return runtime::Trim(text);
  return runtime::Trim(TextBeforeDelimiter(TextAfterDelimiter(text, "<"), ">"));
}

std::string EmailDescriptionOf(std::string_view text) {
  std::string value = runtime::Trim(text);
  if (value.find('"') != std::string::npos) {
    value = TextBeforeDelimiter(TextAfterDelimiter(value, "\""), "\"");
  } else if (value.find('<') != std::string::npos) {
    value = TextBeforeDelimiter(value, "<");
  } else if (value.find('(') != std::string::npos) {
    value = TextBeforeDelimiter(TextAfterDelimiter(value, "("), ")");
  } else {
    value.clear();
  }
  return runtime::Trim(value);
}

TUrlParts SplitUrl(std::string_view url) {
  TUrlParts parts{"http", "", "", "", "80", "", "", ""};
  std::string rest(url);
  if (const size_t scheme = rest.find("://"); scheme != std::string::npos) {
    parts.Protocol = rest.substr(0, scheme);
    rest.erase(0, scheme + 3);
  }
  if (runtime::SameText(parts.Protocol, "HTTPS"))
    parts.Port = "443";
  else if (runtime::SameText(parts.Protocol, "FTP"))
    parts.Port = "21";

  const size_t at = rest.find('@');
  if (at != std::string::npos && at < rest.find('/')) {
    std::string userInfo = FetchRaw(rest, "@");
    const bool withPassword = userInfo.find(':') != std::string::npos;
    parts.User = FetchRaw(userInfo, ":");
    parts.Password = withPassword ? userInfo : "";
  }
  std::string hostPart = FetchRaw(rest, "/");
  if (!hostPart.empty() && hostPart[0] == '[') {
    const size_t close = hostPart.find(']');
    parts.Host = hostPart.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    const std::string afterBracket = close == std::string::npos ? "" : hostPart.substr(close + 1);
    if (!afterBracket.empty() && afterBracket[0] == ':')
      parts.Port = afterBracket.substr(1);
  } else if (const size_t colon = hostPart.find(':'); colon != std::string::npos) {
    parts.Host = hostPart.substr(0, colon);
    parts.Port = hostPart.substr(colon + 1);
  } else {
    parts.Host = hostPart;
  }
  parts.PathWithQuery = "/" + rest;
  if (const size_t question = rest.find('?'); question != std::string::npos) {
    parts.Path = parts.PathWithQuery.substr(0, question + 1);
    parts.Query = rest.substr(question + 1);
  } else {
    parts.Path = "/" + rest;
  }
  if (parts.Host.empty())
    parts.Host = "localhost";
  return parts;
}

std::string UnfoldHeaderLine(const runtime::TStringList &lines, int &index) {
  std::string line = lines[index++];
  if (!line.empty()) {
    // Every following line counts, the list's last one too: a header block
    // need not end with its empty line.
    while (index < lines.Count()) {
      std::string next = lines[index];
      std::replace(next.begin(), next.end(), '\t', ' ');
      if (next.empty() || std::string_view(" \":=").find(next[0]) == std::string_view::npos)
        break;
      line += ' ' + runtime::Trim(next);
      ++index;
    }
  }
  return runtime::TrimRight(line);
}

std::string StreamReadString(runtime::TStream &stream, int64_t count) {
  // In pieces, so that a count far beyond the data (a length field gone
  // wrong) takes no memory it will not fill. A short piece means the stream
  // gave what it had, as one read of the whole count would.
  std::string bytes;
  char piece[65536];
  while (count > 0) {
    const int64_t asked = std::min<int64_t>(count, sizeof piece);
    const int64_t got = stream.Read(piece, asked);
    if (got > 0)
      bytes.append(piece, static_cast<size_t>(got));
    if (got < asked)
      break;
    count -= got;
  }
  return bytes;
}

void StreamWriteString(runtime::TStream &stream, std::string_view bytes) {
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}
} // namespace vekt::net
