/*
 * Checks text helpers that count characters from 1 and work on Windows-1252 bytes, one byte to a
 * character, so the accented literals here are single bytes too. Positions out of range are
 * clamped or ignored instead of raising. Letter case comes in two families, one for ASCII letters
 * alone and one for accented letters as well. The conversions to and from UTF-8 are tried on
 * chosen texts and then compared with the iconv command.
 */
#include <gtest/gtest.h>

#include "platform/runtime/text.h"

#include "platform/testing/test_support.h"

#include <fstream>

using namespace vekt::runtime;
using vekt::testing::CommandOutput;
using vekt::testing::TempFolder;

TEST(Text, OneBasedHelpersNeverThrowAndClamp) {
  EXPECT_EQ(Pos("b", "abcb"), 2);
  EXPECT_EQ(Pos("", "abc"), 0);
  EXPECT_EQ(Pos("x", "abc"), 0);
  EXPECT_EQ(PosEx("b", "abcb", 3), 4);
  // The start counts from 1 as well, so 0 and 5, just outside the four characters, find nothing.
  EXPECT_EQ(PosEx("b", "abcb", 0), 0);
  EXPECT_EQ(PosEx("b", "abcb", 5), 0);

  struct Case {
    int index, count;
    const char *expected;
  };
  // An index below 1 is raised to 1 without shortening the count: -5 with 2 still gives ab.
  const Case copies[] = {{1, 3, "abc"}, {0, 2, "ab"}, {-5, 2, "ab"}, {4, 10, "def"},
                         {6, 1, "f"},   {7, 1, ""},   {3, 0, ""},    {3, -1, ""}};
  for (const Case &c : copies) {
    SCOPED_TRACE(std::to_string(c.index) + "," + std::to_string(c.count));
    EXPECT_EQ(Copy("abcdef", c.index, c.count), c.expected);
  }
  EXPECT_EQ(Copy("abcdef", 3), "cdef");

  std::string s = "abcdef";
  Delete(s, 2, 2);
  EXPECT_EQ(s, "adef");
  Delete(s, 4, 99);
  EXPECT_EQ(s, "ade");
  Delete(s, 9, 1);
  EXPECT_EQ(s, "ade");
  Insert("XY", s, 2);
  EXPECT_EQ(s, "aXYde");
  // Delete ignores an index past the end, but Insert moves it to the nearest end: 99 appends and
  // -3 puts the text in front.
  Insert("!", s, 99);
  EXPECT_EQ(s, "aXYde!");
  Insert("<", s, -3);
  EXPECT_EQ(s, "<aXYde!");

  EXPECT_EQ(CharAt("abc", 1), 'a');
  EXPECT_EQ(CharAt("abc", 3), 'c');
  // Outside the text the answer is NUL, so a caller cannot tell it from a NUL within the text.
  EXPECT_EQ(CharAt("abc", 0), '\0');
  EXPECT_EQ(CharAt("abc", 4), '\0');
}

TEST(Text, TrimRemovesEveryCodeUpTo32) {
  EXPECT_EQ(Trim("\t\r\n \x01 a b \x1F\x20"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0"); // no-break space is a character like any other
  EXPECT_EQ(Trim(" \t "), "");
}

TEST(Text, CaseMappingFollowsWindows1252WithoutLocale) {
  EXPECT_EQ(UpperCase("ação"), "AçãO");
  EXPECT_EQ(AnsiUpperCase("ação šœžÿ"), "AÇÃO ŠŒŽŸ");
  EXPECT_EQ(AnsiLowerCase("AÇÃO ŠŒŽŸ"), "ação šœžÿ");
  // Mapping by a fixed distance would fail here: ÷ (F7) and × (D7) lie 0x20 apart just as letter
  // pairs do, and so do ÿ (FF) and ß (DF), though the capital of ÿ is 9F.
  EXPECT_EQ(AnsiUpperCase("×÷ßµ"), "×÷ßµ");
  EXPECT_TRUE(AnsiSameText("São Paulo", "SÃO PAULO"));
  EXPECT_FALSE(SameText("São", "SÃO"));
  EXPECT_TRUE(SameText("NFe", "nfE"));
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_GT(CompareStr("b", "a"), 0);
  EXPECT_LT(CompareStr("ab", "abc"), 0);
  EXPECT_TRUE(StartsText("content-", "Content-Type"));
  EXPECT_TRUE(EndsText(".XML", "nota.xml"));
}

TEST(Text, StringReplace) {
  struct Case {
    const char *s, *from, *to;
    TReplaceFlags flags;
    const char *expected;
  };
  // Matches are taken from the left and do not overlap: in aaa the first two letters become b and
  // the third stays. An empty search text matches nothing, so the text comes back unchanged.
  const Case cases[] = {
      {"ababab", "ab", "x", rfReplaceAll, "xxx"},
      {"ababab", "ab", "x", 0, "xabab"},
      {"aAa", "A", "b", rfReplaceAll | rfIgnoreCase, "bbb"},
      {"aAa", "A", "b", rfReplaceAll, "aba"},
      {"Ação AÇÃO", "ção", "-", rfReplaceAll | rfIgnoreCase, "A- A-"},
      {"aaa", "aa", "b", rfReplaceAll, "ba"},
      {"abc", "", "x", rfReplaceAll, "abc"},
      {"", "a", "x", rfReplaceAll, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(StringReplace(c.s, c.from, c.to, c.flags), c.expected);
  }
}

TEST(Text, Numbers) {
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The digit count is a minimum; a longer number keeps all its digits.
  EXPECT_EQ(IntToHex(0x1234ABCD, 2), "1234ABCD");
  EXPECT_EQ(StringOfChar('0', 3), "000");
  EXPECT_EQ(StringOfChar('0', -1), "");
  EXPECT_EQ(ZeroPadLeft("42", 5), "00042");
  EXPECT_EQ(ZeroPadLeft("-5", 3), "0-5");      // zeros go in front of anything
  EXPECT_EQ(ZeroPadLeft("12345", 3), "12345"); // never cut
  EXPECT_EQ(ZeroPadLeft("", 2), "00");
  EXPECT_EQ(ZeroPadLeft("7", -1), "7");
}

TEST(Text, HexDigitValueReadsBothCasesAndNothingElse) {
  // Every byte against the digit strings: exactly these 22 characters count.
  const std::string upper = "0123456789ABCDEF", lower = "0123456789abcdef";
  for (int b = 0; b < 256; ++b) {
    // Where char is signed, codes from 128 up become negative, and these too must give -1.
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    const size_t u = upper.find(c), l = lower.find(c);
    const int expected = u != std::string::npos ? int(u) : l != std::string::npos ? int(l) : -1;
    EXPECT_EQ(HexDigitValue(c), expected);
  }
}

TEST(Text, Utf8Conversions) {
  EXPECT_EQ(Cp1252ToUtf8("São €"), "S\xC3\xA3o \xE2\x82\xAC");
  EXPECT_EQ(Utf8ToCp1252("S\xC3\xA3o \xE2\x82\xAC"), "São €");
  // A well-formed character that Windows-1252 lacks becomes one question mark, however many bytes
  // it takes. Only malformed UTF-8 makes the conversion fail.
  EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");     // CJK: outside Windows-1252
  EXPECT_EQ(Utf8ToCp1252("\xF0\x9F\x98\x80"), "?"); // emoji
  // The five bytes without a character map to the control codes of the same number, so that a
  // round trip loses nothing.
  EXPECT_EQ(Cp1252ToUtf8("\x81\x8D\x8F\x90\x9D"), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
  // In order: a lead byte followed by a plain letter, a cut-off sequence, an overlong slash, a
  // surrogate, a code above 10FFFF and a stray continuation byte.
  const char *invalid[] = {"S\xE3o",           "\xC3", "\xC0\xAF", "\xED\xA0\x80",
                           "\xF4\x90\x80\x80", "a\x80"};
  for (const char *text : invalid) {
    SCOPED_TRACE(text);
    // Filled beforehand to show that a failure empties the result.
    std::string out = "x";
    EXPECT_FALSE(TryUtf8ToCp1252(text, out));
    EXPECT_EQ(out, "");
  }
}

// The conversion tables against the system's iconv for every byte.
TEST(Text, EveryByteRoundTripsAndAgreesWithIconv) {
  std::string all;
  for (int i = 1; i < 256; ++i)
    all += static_cast<char>(i);
  const std::string utf8 = Cp1252ToUtf8(all);
  EXPECT_EQ(Utf8ToCp1252(utf8), all);

  // iconv's CP1252 leaves the five unassigned bytes out; compare the others.
  std::string assigned;
  for (char c : all)
    if (c != '\x81' && c != '\x8D' && c != '\x8F' && c != '\x90' && c != '\x9D')
      assigned += c;
  const TempFolder temp;
  const std::string path = temp.Path() + "/cp1252.txt";
  // The stream is a temporary that closes at the end of this statement, so the bytes are in the
  // file before iconv reads it.
  std::ofstream(path, std::ios::binary) << assigned;
  EXPECT_EQ(CommandOutput("iconv -f CP1252 -t UTF-8 " + path), Cp1252ToUtf8(assigned));
}
