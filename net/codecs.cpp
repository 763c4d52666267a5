/*
 * Encodes and decodes byte strings as escaped triplets and Base64, and computes MD5, SHA-1 and
 * HMAC-MD5 digests. The quoted-printable and URL functions only choose a delimiter and a set of
 * bytes for one shared triplet coder, and both Base64 encoders share a loop that takes the
 * alphabet as a parameter. The digests share the block splitting and padding and pass in their own
 * compression step. The functions keep no state between calls apart from constant tables, some of
 * them built on first use.
 */
#include "net/codecs.h"

#include "platform/runtime/text.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace vekt::net {
std::string TripletDecode(std::string_view text, char delimiter) {
  std::string result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != delimiter) {
      result += c;
      ++i;
      continue;
    }
    // A cut-off escape at the very end carries no byte we could trust.
    if (text.size() - i < 3)
      break;
    // At least two characters follow the delimiter here, so both reads below stay inside the text.
    const char first = text[i + 1];
    if (first == '\n' || first == '\r') {
      // Soft line break: the break in either order, without the delimiter.
      const char other = first == '\n' ? '\r' : '\n';
      // Steps over the delimiter and the first break character; the second is optional, so "=\r\n"
      // and a bare "=\n" both vanish.
      i += 2;
      if (i < text.size() && text[i] == other)
        ++i;
      continue;
    }
    const int high = runtime::HexDigitValue(first), low = runtime::HexDigitValue(text[i + 2]);
    // A malformed escape is not an error: the delimiter is kept as text and reading goes on right
    // behind it, so "=ZZ" comes out unchanged.
    if (high < 0 || low < 0) {
      result += c;
      ++i;
      continue;
    }
    // "=41" gives 4 * 16 + 1 = 65, the letter A.
    result += static_cast<char>(high * 16 + low);
    i += 3;
  }
  return result;
}

std::string QPDecode(std::string_view text) {
  return TripletDecode(text, '=');
}

// Only '%' is special; a '+' stays a '+' and does not become a blank.
std::string URLDecode(std::string_view text) {
  return TripletDecode(text, '%');
}

// The set has to contain the delimiter itself, or TripletDecode could take a literal one in the
// input for an escape.
std::string TripletEncode(std::string_view bytes, char delimiter, const TByteSet &encode) {
  static const char digits[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(bytes.size());
  for (const char c : bytes) {
    // Without the cast a byte from 80 up could be negative as a char and turn into an index far
    // outside the set, for which test throws.
    const auto b = static_cast<unsigned char>(c);
    if (encode.test(b)) {
      result += delimiter;
      result += digits[b >> 4];
      result += digits[b & 15];
    } else {
      result += c;
    }
  }
  return result;
}

// Controls and the upper half: the bytes every triplet encoder escapes.
static TByteSet ControlsAndHighBytes() {
  TByteSet set;
  for (int b = 0; b <= 31; ++b)
    set.set(b);
  for (int b = 127; b <= 255; ++b)
    set.set(b);
  return set;
}

// Takes the set by value, so the caller's set is left as it was and the extended copy is returned.
static TByteSet WithChars(TByteSet set, std::string_view chars) {
  for (const char c : chars)
    set.set(static_cast<unsigned char>(c));
  return set;
}

std::string QPEncode(std::string_view bytes) {
  // CR and LF are controls and get escaped as well, as "=0D=0A"; blanks pass unchanged and no soft
  // line breaks are inserted.
  static const TByteSet set = WithChars(ControlsAndHighBytes(), "=");
  return TripletEncode(bytes, '=', set);
}

std::string QPEncodeSafe(std::string_view bytes) {
  // The blank is not in this set, so it still goes through as it is.
  static const TByteSet set = WithChars(ControlsAndHighBytes(), "\"(),/:;<=>?@[\\]_");
  return TripletEncode(bytes, '=', set);
}

std::string URLEncodeElement(std::string_view bytes) {
  // Meant for one element, not a whole URL, because separators are escaped too: "a/b c" becomes
  // "a%2Fb%20c".
  static const TByteSet set = WithChars(ControlsAndHighBytes(), " \"%<>[\\]^`{|}#&+/:;=?@");
  return TripletEncode(bytes, '%', set);
}

// A character's position is its 6-bit value; Base64Decode builds its reverse table from this same
// string.
static const char standardAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The 65th character is the padding: its place (64) marks "no value".
static const char commaAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,=";

static std::string EncodeTriplets(std::string_view bytes, const char *alphabet) {
  std::string result;
  // This is the exact length with padding: each started group of three bytes takes four
  // characters.
  result.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    result += alphabet[v >> 18];
    result += alphabet[v >> 12 & 63];
    result += alphabet[v >> 6 & 63];
    result += alphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2)
      v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    // One byte left over gives two characters and "==", two give three and "=". The single byte 4D
    // becomes 19 and 16, written "TQ==".
    result += alphabet[v >> 18];
    result += alphabet[v >> 12 & 63];
    result += rest == 2 ? alphabet[v >> 6 & 63] : '=';
    result += '=';
  }
  return result;
}

std::string Base64Encode(std::string_view bytes) {
  return EncodeTriplets(bytes, standardAlphabet);
}

std::string Base64CommaEncode(std::string_view bytes) {
  return EncodeTriplets(bytes, commaAlphabet);
}

std::string Base64Decode(std::string_view text) {
  // Characters outside the alphabet map to -1. They include '=' and line breaks, so the loop below
  // skips both alike.
  static const std::array<int8_t, 256> values = [] {
    std::array<int8_t, 256> table;
    table.fill(-1);
    for (int v = 0; v < 64; ++v)
      table[static_cast<unsigned char>(standardAlphabet[v])] = static_cast<int8_t>(v);
    return table;
  }();
  std::string result;
  result.reserve(text.size() / 4 * 3 + 2);
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int v = values[static_cast<unsigned char>(c)];
    if (v < 0)
      continue;
    bits = bits << 6 | static_cast<uint32_t>(v);
    if (++count == 4) {
      result += static_cast<char>(bits >> 16);
      result += static_cast<char>(bits >> 8);
      result += static_cast<char>(bits);
      bits = 0;
      count = 0;
    }
  }
  // Three characters left over hold 18 bits, two bytes and 2 spare bits; two hold 12 bits, one
  // byte and 4 spare. "TQ" gives 0x4D0, and shifted right by 4 that is 4D. A single character is
  // too short for a byte and is dropped.
  if (count == 3) {
    result += static_cast<char>(bits >> 10);
    result += static_cast<char>(bits >> 2);
  } else if (count == 2) {
    result += static_cast<char>(bits >> 4);
  }
  return result;
}

std::string Base64CommaDecode(std::string_view text) {
  std::string result;
  result.reserve(text.size() / 4 * 3 + 3);
  // Groups are taken by position and nothing is skipped, unlike in Base64Decode: a line break
  // would count as a character with value 0.
  for (size_t i = 0; i < text.size(); i += 4) {
    unsigned d[4];
    for (size_t n = 0; n < 4; ++n) {
      if (i + n >= text.size()) {
        // Places past the end count as padding, so text without its '=' decodes too.
        d[n] = 64;
        continue;
      }
      // strchr also finds the terminating zero, so a zero byte in the text needs the separate test
      // below; otherwise it would give 65.
      const char *hit = std::strchr(commaAlphabet, text[i + n]);
      d[n] = hit && text[i + n] != '\0' ? static_cast<unsigned>(hit - commaAlphabet) : 0;
    }
    // Masks keep a padding value (64) from leaking bits into a byte.
    result += static_cast<char>((d[0] & 63) << 2 | (d[1] & 0x30) >> 4);
    // Padding in the third place ends the group after one byte, and padding in the fourth after
    // two.
    if (d[2] != 64) {
      result += static_cast<char>((d[1] & 15) << 4 | (d[2] & 0x3C) >> 2);
      if (d[3] != 64)
        result += static_cast<char>((d[2] & 3) << 6 | (d[3] & 63));
    }
  }
  return result;
}

// Both digests take 64-byte blocks padded the same way: a 1 bit, zeros, and
// the bit length in the last 8 bytes (little-endian for MD5, big for SHA-1).
template <typename Compress>
static void HashBlocks(std::string_view bytes, bool bigEndianLength, Compress compress) {
  // Holds the 0 to 63 bytes behind the last whole block. The whole blocks are compressed first,
  // because the state carries over from one block to the next.
  std::string tail(bytes.substr(bytes.size() / 64 * 64));
  for (size_t i = 0; i + 64 <= bytes.size(); i += 64)
    compress(reinterpret_cast<const unsigned char *>(bytes.data() + i));
  tail += '\x80';
  // With the 8 length bytes the tail must fill one block or two. 55 bytes plus the marker are
  // exactly 56 and need no zeros; 56 bytes make 57, too many for one block, so zeros run up to
  // 120.
  tail.append((tail.size() <= 56 ? 56 : 120) - tail.size(), '\0');
  const uint64_t bitLength = static_cast<uint64_t>(bytes.size()) * 8;
  for (int k = 0; k < 8; ++k)
    tail += static_cast<char>(bitLength >> (bigEndianLength ? 56 - 8 * k : 8 * k));
  for (size_t i = 0; i < tail.size(); i += 64)
    compress(reinterpret_cast<const unsigned char *>(tail.data() + i));
}

// n must be 1 to 31, since a shift by 32 is undefined; the callers here keep to that.
static uint32_t RotateLeft(uint32_t x, int n) {
  return x << n | x >> (32 - n);
}

// Returns the 16 raw bytes, not hex digits.
std::string MD5Digest(std::string_view bytes) {
  // floor(abs(sin(i + 1)) * 2^32), as RFC 1321 defines the table.
  static constexpr uint32_t k[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
      0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
      0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
      0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
      0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
      0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
      0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
      0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
      0xeb86d391};
  // One row for each round of 16 steps; the four amounts repeat within the round.
  static const int shifts[4][4] = {
      {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  HashBlocks(bytes, false, [&](const unsigned char *block) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
      m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 |
             uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24;
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      // Each round reads all 16 message words once, in an order of its own, as the factors 5, 3
      // and 7 are odd. Step 16 starts the second round with word (5 * 16 + 1) % 16 = 1.
      switch (i / 16) {
      case 0:
        f = (b & c) | (~b & d);
        g = i;
        break;
      case 1:
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
        break;
      }
      // Needs all four old values, so it is computed before they move along.
      const uint32_t next = b + RotateLeft(a + f + k[i] + m[g], shifts[i / 16][i % 4]);
      a = d;
      d = c;
      c = b;
      b = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
  });
  std::string digest(16, '\0');
  // The low byte of each word comes first, matching the way the words were read from the block.
  for (int i = 0; i < 16; ++i)
    digest[i] = static_cast<char>(h[i / 4] >> (8 * (i % 4)));
  return digest;
}

std::string HMACMD5(std::string_view text, std::string_view key) {
  // A key of exactly 64 bytes is used as it is; a longer one shrinks to its 16-byte digest. Either
  // way the loop below stays within the 64-byte pads.
  const std::string shortKey = key.size() > 64 ? MD5Digest(key) : std::string(key);
  // Places beyond the end of the key keep the bare pad byte, which is the same as filling the key
  // up with zeros.
  std::string inner(64, '\x36'), outer(64, '\x5C');
  for (size_t i = 0; i < shortKey.size(); ++i) {
    inner[i] = static_cast<char>(inner[i] ^ shortKey[i]);
    outer[i] = static_cast<char>(outer[i] ^ shortKey[i]);
  }
  inner.append(text);
  // The inner digest has to be complete before the outer one can take it in behind its own pad.
  outer += MD5Digest(inner);
  return MD5Digest(outer);
}

// Returns the 20 raw bytes. Words are read and written high byte first, the reverse of MD5Digest.
std::string Sha1Digest(std::string_view bytes) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  HashBlocks(bytes, true, [&](const unsigned char *block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
             uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
    // Each new word depends on earlier ones, down to 16 places back, so the schedule is filled in
    // rising order.
    for (int i = 16; i < 80; ++i)
      w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      // Uses the old values of a and e, so it has to come before the shift of the five variables.
      const uint32_t next = RotateLeft(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = RotateLeft(b, 30);
      b = a;
      a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  });
  std::string digest(20, '\0');
  for (int i = 0; i < 20; ++i)
    digest[i] = static_cast<char>(h[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}
} // namespace vekt::net
