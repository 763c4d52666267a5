/*
 * Runs QuickReplace over a table of texts and then over a text with many hits. The table covers
 * replacements shorter than, longer than and equal to the pattern, since each changes the size of
 * the result differently, and the empty inputs.
 */
#include <gtest/gtest.h>

#include "base/quick_replace.h"

using namespace vekt::base;
using vekt::runtime::rfIgnoreCase;
using vekt::runtime::rfReplaceAll;

TEST(QuickReplace, ReplacesLikeStringReplace) {
  struct Case {
    const char *name, *text, *oldPattern, *newPattern;
    // Without rfReplaceAll only the first hit is replaced, so 0 turns "ababab" into "xabab".
    unsigned flags;
    const char *expected;
  };
  const Case cases[] = {
      {"all, shorter", "ababab", "ab", "x", rfReplaceAll, "xxx"},
      {"first only", "ababab", "ab", "x", 0, "xabab"},
      {"all, longer", "a.b.c", ".", "::", rfReplaceAll, "a::b::c"},
      {"all, same length", "a.b.c", ".", ",", rfReplaceAll, "a,b,c"},
      {"all, removed", "a.b.c.", ".", "", rfReplaceAll, "abc"},
      {"hits never overlap", "aaaa", "aa", "b", rfReplaceAll, "bb"},
      {"ignore case", "aAa", "A", "b", rfReplaceAll | rfIgnoreCase, "bbb"},
      {"case matters without the flag", "aAa", "A", "b", rfReplaceAll, "aba"},
      {"accented letters ignore case", "AÇÃO ação", "ção", "cao", rfReplaceAll | rfIgnoreCase,
       "Acao acao"},
      {"pattern without letters", "1.5.2", ".", ",", rfReplaceAll | rfIgnoreCase, "1,5,2"},
      {"no hit", "abc", "x", "y", rfReplaceAll, "abc"},
      {"empty pattern", "abc", "", "y", rfReplaceAll, "abc"},
      {"empty text", "", "a", "y", rfReplaceAll, ""},
      {"whole text", "abc", "abc", "", rfReplaceAll, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuickReplace(c.text, c.oldPattern, c.newPattern, c.flags), c.expected);
  }
}

TEST(QuickReplace, HandlesMoreHitsThanTheFirstAllocation) {
  // 32 entries first, then doubling: 1000 hits cross several growths.
  std::string text, expected;
  // Doubling from 32 entries takes five growths, to 1024, before 1000 hits fit.
  for (int i = 0; i < 1000; ++i) {
    text += "<br>x";
    expected += "\r\nx";
  }
  EXPECT_EQ(QuickReplace(text, "<BR>", "\r\n", rfReplaceAll | rfIgnoreCase), expected);
  // The way back replaces two characters by four, so the result grows where the first call made it
  // shrink.
  EXPECT_EQ(QuickReplace(expected, "\r\n", "<br>", rfReplaceAll), text);
}
