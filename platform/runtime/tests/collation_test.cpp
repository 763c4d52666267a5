/*
 * Checks the conversions between Windows-1252 and UTF-16 and the two text comparisons built on the
 * same character set. The byte table is compared with the system's iconv, so that test needs a
 * shell and the iconv command. The collation tests give the narrow and the wide comparison the
 * same texts and expect the same order from both.
 */
#include <gtest/gtest.h>

#include "platform/runtime/text.h"

#include "platform/testing/test_support.h"

using namespace vekt::runtime;

// Every byte through iconv, as the independent table. iconv refuses the five
// bytes Windows-1252 leaves unassigned; ours gives the control of that number.
TEST(Utf16, EveryWindows1252ByteAgreesWithIconv) {
  vekt::testing::TempFolder folder;
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string in = folder.File("in");
    // The byte goes through a file because a zero byte cannot be passed as a command argument.
    vekt::testing::WriteBytes(in, std::string(1, static_cast<char>(byte)));
    int status = 0;
    std::string utf16le = vekt::testing::CommandOutput(
        "iconv -f CP1252 -t UTF-16LE " + vekt::testing::ShellQuote(in) + " 2>/dev/null", &status);
    std::u16string ours = Cp1252ToUtf16(std::string(1, static_cast<char>(byte)));
    ASSERT_EQ(ours.size(), 1u);
    // A refusal is accepted for the five unassigned bytes alone; a failed command for another byte
    // fails the test here.
    if (status != 0) {
      EXPECT_TRUE(byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D);
      EXPECT_EQ(ours[0], static_cast<char16_t>(byte));
    } else {
      ASSERT_EQ(utf16le.size(), 2u);
      // The low byte comes first: the euro sign U+20AC arrives as AC 20. Without the unsigned
      // casts, AC could be widened as a negative number and spoil the high bits.
      char16_t expected = static_cast<char16_t>(static_cast<unsigned char>(utf16le[0]) |
                                                static_cast<unsigned char>(utf16le[1]) << 8);
      EXPECT_EQ(ours[0], expected);
    }
    EXPECT_EQ(Utf16ToCp1252(ours), std::string(1, static_cast<char>(byte))); // and back
  }
}

TEST(Utf16, CharactersOutsideWindows1252BecomeOneQuestionMark) {
  EXPECT_EQ(Utf16ToCp1252(u"a\u4E2Db"), "a?b");
  EXPECT_EQ(Utf16ToCp1252(u"a\U0001F600b"), "a?b"); // a surrogate pair is one character
  EXPECT_EQ(Utf16ToCp1252(std::u16string(u"a") + char16_t(0xD800)), "a?"); // lone, at the end
  EXPECT_EQ(Utf16ToCp1252(std::u16string(1, char16_t(0xDC00)) + u"b"), "?b");
  // Holds when the compiler stores narrow literals as Windows-1252; UTF-8 bytes would not match.
  EXPECT_EQ(Utf16ToCp1252(u"ação €"), "ação €");
  EXPECT_EQ(Cp1252ToUtf16(""), u"");
}

TEST(Collation, LettersThenAccentsThenCase) {
  // Each text sorts strictly before the next, in both forms.
  const char *ordered[] = {"",  " ", "1", "a", "A", "á", "Á", "ab", "acao", "ação", "Ação", "acb",
                           "b", "B", "c", "ç", "Ç", "e", "é", "É",  "Œ",    "oe",   "z",    "Ž"};
  const int n = static_cast<int>(std::size(ordered));
  // Runs through the 576 ordered pairs, so both directions and equality with itself are covered,
  // and the expected sign follows from the positions.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      SCOPED_TRACE(std::string(ordered[i]) + " / " + ordered[j]);
      int expected = i < j ? -1 : (i > j ? 1 : 0);
      int narrow = AnsiCompareStr(ordered[i], ordered[j]);
      int wide = WideCompareStr(Cp1252ToUtf16(ordered[i]), Cp1252ToUtf16(ordered[j]));
      // Reduced to -1, 0 or 1, since the order lies in the sign and not in the size of the result.
      EXPECT_EQ((narrow > 0) - (narrow < 0), expected);
      EXPECT_EQ((wide > 0) - (wide < 0), expected);
    }
}

TEST(Collation, TextsDifferingOnlyInCaseOrAccentNeverCompareEqual) {
  const std::pair<const char *, const char *> pairs[] = {
      {"abc", "ABC"}, {"ação", "acao"}, {"SÃO", "são"}, {"Œ", "œ"}, {"ß", "s"}};
  for (auto [a, b] : pairs) {
    SCOPED_TRACE(std::string(a) + " / " + b);
    EXPECT_NE(AnsiCompareStr(a, b), 0);
    // Swapping the arguments must flip the sign and keep the size, or a sort could see two texts
    // as both before and after one another.
    EXPECT_EQ(AnsiCompareStr(a, b), -AnsiCompareStr(b, a));
  }
  EXPECT_EQ(AnsiCompareStr("ação", "ação"), 0);
  // Characters Windows-1252 lacks come after its letters.
  EXPECT_GT(WideCompareStr(u"\u4E2D", u"z"), 0);
  // Both would become a question mark in Windows-1252 and tie, so the wide form has to order them
  // by their own codes.
  EXPECT_LT(WideCompareStr(u"\u4E2D", u"\u4E2E"), 0);
}
