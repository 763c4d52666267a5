/*
 * Checks the single-byte conversions between CP1252 and CP850 in both directions, first against
 * iconv over the 256 byte values, then on a Portuguese phrase with known bytes. A byte without a
 * counterpart must come out as '?', the mark IconvByte gives it.
 */
#include <gtest/gtest.h>

#include "db/components/oem_code_page.h"

#include <cerrno>
#include <iconv.h>
#include <string>

using namespace vekt::db::components;

namespace {
// One byte through the C library's iconv; '?' where the target lacks it.
char IconvByte(const char *from, const char *to, char c) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv cannot convert " << from << " to " << to;
    return '\0';
  }
  char in[1] = {c}, out[4] = {};
  char *inPtr = in, *outPtr = out;
  size_t inLeft = 1, outLeft = sizeof out;
  const size_t done = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  ::iconv_close(cd);
  // iconv reports an unconvertible byte as -1; the length test also turns an answer of zero or
  // several bytes into '?'.
  return done == static_cast<size_t>(-1) || outLeft != sizeof out - 1 ? '?' : out[0];
}
} // namespace

TEST(OemCodePage, AgreesWithIconvOnEveryByte) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const char c = static_cast<char>(byte);
    EXPECT_EQ(AnsiToOemChar(c), IconvByte("CP1252", "CP850", c));
    EXPECT_EQ(OemToAnsiChar(c), IconvByte("CP850", "CP1252", c));
  }
}

TEST(OemCodePage, CarriesPortugueseLettersBothWays) {
  const std::string ansi = "Ação São José Ç ü";
  std::string oem, back;
  for (char c : ansi)
    oem += AnsiToOemChar(c);
  EXPECT_EQ(oem, "A\x87\xC6o S\xC6o Jos\x82 \x80 \x81");
  for (char c : oem)
    back += OemToAnsiChar(c);
  EXPECT_EQ(back, ansi);
}
