/*
 * Checks the byte codecs and digests in three ways: tables of fixed inputs and outputs, round
 * trips over the 256 byte values, and comparison with the base64, md5sum, sha1sum and openssl
 * commands. For a comparison, the input goes to a file in a temporary folder, a command reads it,
 * and its printed result is cut to the first word where a file name may follow. The digest
 * functions give raw bytes, so these become lower-case hex before they are held against printed
 * digests. The tests share no state, but the comparisons need those commands on the machine.
 */
#include <gtest/gtest.h>

#include "net/codecs.h"

#include "platform/testing/test_support.h"

#include <fstream>

namespace {
namespace VEKT_UNITY_ID {
using namespace vekt::net;
using vekt::testing::CommandOutput;
using vekt::testing::TempFolder;

static std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    // The cast matters where char is signed: byte 0xE9 would be negative there, and the shift
    // would give an index before the start of the table.
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

static std::string AllBytes() {
  std::string bytes;
  // The counter is an int because an unsigned char wraps from 255 to 0 and would never end the
  // loop.
  for (int b = 0; b < 256; ++b)
    bytes += static_cast<char>(b);
  return bytes;
}

// Runs a command of the system's own tools over \p bytes (given as the file
// named by {}) and answers what it prints.
static std::string RunTool(const std::string &command, std::string_view bytes) {
  const TempFolder temp;
  const std::string file = temp.Path() + "/bytes";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the command opens the file. Binary mode keeps line-end bytes as they are.
  std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  std::string line = command;
  // The command has to contain {}: without it find gives npos and replace throws
  // std::out_of_range. Only the first {} is replaced.
  line.replace(line.find("{}"), 2, file);
  return CommandOutput(line);
}

static std::string FirstWord(const std::string &text) {
  // With no blank or line end in the text, find_first_of gives npos and the whole text is
  // returned, which also covers empty output.
  return text.substr(0, text.find_first_of(" \n"));
}

TEST(TripletDecode, DecodesEscapesSoftBreaksAndStopsAtShortTails) {
  struct Case {
    const char *name;
    std::string text, expected;
  };
  // An escape needs two characters after the delimiter. With fewer left, decoding stops and drops
  // the delimiter and what follows, so "a=4" gives "a". With two that are not both hex digits, the
  // delimiter stays as text and decoding goes on. A soft break takes one line end, in either order
  // of CR and LF, so a second CR LF survives.
  const Case cases[] = {
      {"two escapes", "a=3D=41", "a=A"},
      {"lower-case hex", "=e9=E9", "\xE9\xE9"},
      {"one character after the delimiter: stops", "a=4", "a"},
      {"delimiter alone at the end", "ab=", "ab"},
      {"not hex: delimiter kept", "a=ZZb", "a=ZZb"},
      {"half hex: delimiter kept", "a=4Zb", "a=4Zb"},
      {"soft break CR LF", "ab=\r\ncd", "abcd"},
      {"soft break LF CR", "ab=\n\rcd", "abcd"},
      {"soft break LF alone", "ab=\ncd", "abcd"},
      {"soft break CR alone", "ab=\rcd", "abcd"},
      {"soft break then a second break stays", "ab=\r\n\r\ncd", "ab\r\ncd"},
      {"NUL byte", "=00", std::string(1, '\0')},
      {"empty", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QPDecode(c.text), c.expected);
  }
  EXPECT_EQ(URLDecode("%41%2f%2F"), "A//");
  // URLDecode leaves a plus sign alone; a blank comes only from %20.
  EXPECT_EQ(URLDecode("a+b%20c=1"), "a+b c=1");
  // The delimiter is a parameter: #41 is byte 0x41, the letter A.
  EXPECT_EQ(TripletDecode("x#41", '#'), "xA");
}

TEST(TripletEncode, EncodesExactlyItsSet) {
  struct Case {
    const char *name;
    std::string (*encode)(std::string_view);
    std::string bytes, expected;
  };
  // QPEncode escapes line ends too, so CR LF becomes =0D=0A and not a line break in the output.
  // QPEncodeSafe also escapes the specials and the underscore. Hex digits are written in upper
  // case. The row with the NUL byte passes its length, since a plain literal would end at that
  // byte.
  const Case cases[] = {
      {"qp: CR LF", QPEncode, "a\r\nb", "a=0D=0Ab"},
      {"qp: equals sign", QPEncode, "=", "=3D"},
      {"qp: e acute and DEL", QPEncode, "\xE9\x7F", "=E9=7F"},
      {"qp: specials stay", QPEncode, "a_b?c (d)", "a_b?c (d)"},
      {"qp safe: specials", QPEncodeSafe, "\"(),/:;<=>?@[\\]_",
       "=22=28=29=2C=2F=3A=3B=3C=3D=3E=3F"
       "=40=5B=5C=5D=5F"},
      {"qp safe: letters and blank stay", QPEncodeSafe, "Ol\xE1 mundo!", "Ol=E1 mundo!"},
      {"url: slash and blank", URLEncodeElement, "a/b c", "a%2Fb%20c"},
      {"url: unreserved stay", URLEncodeElement, "A-z.0_9~*'!$", "A-z.0_9~*'!$"},
      {"url: reserved", URLEncodeElement, "#&+/:;=?@", "%23%26%2B%2F%3A%3B%3D%3F%40"},
      {"url: unsafe", URLEncodeElement, "\"%<>[\\]^`{|}", "%22%25%3C%3E%5B%5C%5D%5E%60%7B%7C%7D"},
      {"url: controls and high bytes", URLEncodeElement, std::string("\0\x1F\x7F\xFF", 4),
       "%00%1F%7F%FF"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.encode(c.bytes), c.expected);
  }
  // Here the caller chooses the set: with only digits in it, '1' (0x31) becomes $31 while the
  // letters pass through.
  TByteSet digits;
  for (char c = '0'; c <= '9'; ++c)
    digits.set(static_cast<unsigned char>(c));
  EXPECT_EQ(TripletEncode("a1b2", '$', digits), "a$31b$32");
}

TEST(TripletEncode, EveryEncoderRoundTripsEveryByte) {
  // The input holds both delimiters, so each encoder has to escape its own, = as =3D and % as %25;
  // a bare one followed by two hex digits would be read back as an escape.
  const std::string bytes = AllBytes();
  EXPECT_EQ(QPDecode(QPEncode(bytes)), bytes);
  EXPECT_EQ(QPDecode(QPEncodeSafe(bytes)), bytes);
  EXPECT_EQ(URLDecode(URLEncodeElement(bytes)), bytes);
}

TEST(Base64, BothAlphabetsEncodeAndDecode) {
  struct Case {
    const char *name;
    std::string (*encode)(std::string_view);
    std::string (*decode)(std::string_view);
    std::string bytes, text;
  };
  // The bytes FB FF BF split into the six-bit values 62, 63, 62, 63, which reach the last two
  // places of the alphabet: "+/+/" in the standard one and "+,+," in the other. FF FF gives 63, 63
  // and 60, hence ",,8" and one padding sign.
  const Case cases[] = {
      {"standard: empty", Base64Encode, Base64Decode, "", ""},
      {"standard: one byte", Base64Encode, Base64Decode, "a", "YQ=="},
      {"standard: two bytes", Base64Encode, Base64Decode, "ab", "YWI="},
      {"standard: three bytes", Base64Encode, Base64Decode, "abc", "YWJj"},
      {"standard: four bytes", Base64Encode, Base64Decode, "abcd", "YWJjZA=="},
      {"standard: plus and slash", Base64Encode, Base64Decode, "\xFB\xFF\xBF", "+/+/"},
      {"standard: NUL bytes", Base64Encode, Base64Decode, std::string(3, '\0'), "AAAA"},
      {"comma: empty", Base64CommaEncode, Base64CommaDecode, "", ""},
      {"comma: one byte", Base64CommaEncode, Base64CommaDecode, "a", "YQ=="},
      {"comma: two bytes", Base64CommaEncode, Base64CommaDecode, "ab", "YWI="},
      {"comma: three bytes", Base64CommaEncode, Base64CommaDecode, "abc", "YWJj"},
      {"comma: plus and comma", Base64CommaEncode, Base64CommaDecode, "\xFB\xFF\xBF", "+,+,"},
      {"comma: comma and padding", Base64CommaEncode, Base64CommaDecode, "\xFF\xFF", ",,8="},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.encode(c.bytes), c.text);
    EXPECT_EQ(c.decode(c.text), c.bytes);
  }
}

TEST(Base64, AgreesWithTheBase64Tool) {
  const std::string bytes = AllBytes() + AllBytes();
  // 57 bytes fill exactly one 76-character line of the tool's output, and 58 start a second one.
  // The lengths 0 to 3 go through each size of the last group.
  for (size_t length : {0u, 1u, 2u, 3u, 57u, 58u, 59u, 300u, 512u}) {
    SCOPED_TRACE(length);
    // Pieces come from the end of the bytes, so the short ones hold high values: length 1 is the
    // byte 0xFF.
    const std::string piece = bytes.substr(bytes.size() - length);
    EXPECT_EQ(Base64Encode(piece), FirstWord(RunTool("base64 -w0 {}", piece)));
    // The tool's 76-column lines read back whole.
    EXPECT_EQ(Base64Decode(RunTool("base64 -w76 {}", piece)), piece);
  }
}

TEST(Base64Comma, IsTheStandardAlphabetWithACommaForTheSlash) {
  const std::string bytes = AllBytes();
  std::string standard = Base64Encode(bytes);
  // Only the slash differs between the alphabets, so swapping it in the standard output gives the
  // expected text, padding included.
  for (char &c : standard)
    c = c == '/' ? ',' : c;
  EXPECT_EQ(Base64CommaEncode(bytes), standard);
  EXPECT_EQ(Base64CommaDecode(standard), bytes);
}

// The standard decoder skips what is outside its alphabet and drops a single
// leftover; the comma one works in groups of four that padding ends early.
TEST(Base64, EachDecoderHandlesForeignCharactersAndShortGroupsItsOwnWay) {
  struct Case {
    const char *name;
    std::string (*decode)(std::string_view);
    std::string text, bytes;
  };
  // In "YW?j" the foreign character counts as zero, so the values 24, 22, 0, 35 make the bytes 61
  // 60 23, which is "a`#". A lone "Y" is 24, or 011000, and filled up with zero bits it gives
  // 0x60, the backquote; the standard decoder would drop it.
  const Case cases[] = {
      {"standard: line break after padding", Base64Decode, "YWI=\r\n", "ab"},
      {"standard: line breaks and blanks inside", Base64Decode, "YW\r\nJj Z\tA==", "abcd"},
      {"standard: no padding, three left", Base64Decode, "YWI", "ab"},
      {"standard: no padding, two left", Base64Decode, "YQ", "a"},
      {"standard: single leftover dropped", Base64Decode, "YWJjZ", "abc"},
      {"standard: comma is not in the alphabet", Base64Decode, "YW,Jj", "abc"},
      {"standard: high bytes skipped", Base64Decode, "YW\xE9Jj", "abc"},
      {"standard: nothing but foreign", Base64Decode, "=== \r\n", ""},
      {"comma: missing characters count as padding", Base64CommaDecode, "YQ", "a"},
      {"comma: three characters", Base64CommaDecode, "YWI", "ab"},
      {"comma: padding in third place ends the group", Base64CommaDecode, "YQ=j", "a"},
      {"comma: padding in fourth place", Base64CommaDecode, "YWI=", "ab"},
      {"comma: padding inside the text ends only its group", Base64CommaDecode, "YQ==YWJj", "aabc"},
      {"comma: foreign character counts as A", Base64CommaDecode, "YW?j", "a`#"},
      {"comma: slash is foreign here", Base64CommaDecode, "YW/j", "a`#"},
      {"comma: a lone character gives its six bits", Base64CommaDecode, "Y", "`"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.decode(c.text), c.bytes);
  }
}

TEST(Digests, PassTheStandardVectors) {
  struct Case {
    std::string bytes, md5, sha1;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"a", "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0",
       "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b",
       "32d10c7b8cf96570ca04ce37f2a19d84240d3a89"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f", "761c457bf73b14d27e9e9265c46f4b4dda11f940"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "8215ef0796a20bcaaae116d3876c664a", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
       "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case &c : cases) {
    // The trace is cut to 20 characters so that a failure on the million-byte row does not print
    // all of it.
    SCOPED_TRACE(c.bytes.substr(0, 20));
    EXPECT_EQ(Hex(MD5Digest(c.bytes)), c.md5);
    EXPECT_EQ(Hex(Sha1Digest(c.bytes)), c.sha1);
  }
}

TEST(Digests, AgreeWithMd5sumAndSha1sumAroundBlockEdges) {
  const std::string bytes = AllBytes() + AllBytes() + AllBytes();
  // Both digests work in 64-byte blocks and append one marker byte and an eight-byte length. So 55
  // bytes are the most that fit one block, and 56 need a second; 119 and 120 are the same edge one
  // block later.
  for (size_t length : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 767u}) {
    SCOPED_TRACE(length);
    const std::string piece = bytes.substr(bytes.size() - length);
    EXPECT_EQ(Hex(MD5Digest(piece)), FirstWord(RunTool("md5sum {}", piece)));
    EXPECT_EQ(Hex(Sha1Digest(piece)), FirstWord(RunTool("sha1sum {}", piece)));
  }
}

TEST(HMACMD5, PassesTheRfc2202Vectors) {
  struct Case {
    const char *name;
    std::string key, text, mac;
  };
  const Case cases[] = {
      {"1", std::string(16, '\x0B'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"2", "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {"3", std::string(16, '\xAA'), std::string(50, '\xDD'), "56be34521d144c88dbb8c733f0e8b3f6"},
      {"4",
       "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14"
       "\x15\x16\x17\x18\x19",
       std::string(50, '\xCD'), "697eaf0aca3a3aea3a75164746ffaa79"},
      {"5", std::string(16, '\x0C'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
      {"6: 80-byte key", std::string(80, '\xAA'),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {"7: 80-byte key", std::string(80, '\xAA'),
       "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "6f630fad67cda0ee1fb1f562db3aa53e"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The text is the first argument and the key the second. Both are strings, so swapping them
    // compiles and gives another digest.
    EXPECT_EQ(Hex(HMACMD5(c.text, c.key)), c.mac);
  }
}

TEST(HMACMD5, HashesKeysLongerThanOneBlockAndAgreesWithOpenssl) {
  const std::string bytes = AllBytes();
  // openssl takes no empty key: that one is pinned from python3's hmac module.
  EXPECT_EQ(Hex(HMACMD5(bytes, "")), "9590b4e62f58e618d2c80e08eba0358c");
  for (size_t keyLength : {1u, 63u, 64u, 65u, 200u}) {
    SCOPED_TRACE(keyLength);
    const std::string key = bytes.substr(bytes.size() - keyLength);
    // A key longer than the 64-byte block is replaced by its MD5 digest, so passing that digest as
    // the key must give the same result. A key of exactly 64 bytes is used as it is, and the two
    // results must differ.
    if (keyLength > 64) {
      EXPECT_EQ(HMACMD5("text", key), HMACMD5("text", MD5Digest(key)));
    } else if (keyLength == 64) {
      EXPECT_NE(HMACMD5("text", key), HMACMD5("text", MD5Digest(key)));
    }
    // The key goes in as hex because its bytes are mostly unprintable. With -r openssl prints the
    // digest first, which is what FirstWord relies on.
    const std::string command = "openssl dgst -md5 -r -mac HMAC -macopt hexkey:" + Hex(key) + " {}";
    EXPECT_EQ(Hex(HMACMD5(bytes, key)), FirstWord(RunTool(command, bytes)));
  }
}
} // namespace VEKT_UNITY_ID
} // namespace
