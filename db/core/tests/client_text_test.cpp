/*
 * Checks how UTF-16 text is written in a session's client encoding, from both sides: texts that
 * must come out byte for byte, and texts that must raise EDbSQLException. Both tests walk a table
 * of cases, and the trace puts the case's name into a failure. The expected bytes stand as hex
 * escapes, so they do not depend on the encoding of this source.
 */
#include <gtest/gtest.h>

#include "db/core/client_text.h"
#include "db/core/interfaces.h"
#include "platform/testing/test_support.h"

#include <string>

using namespace vekt;
using namespace vekt::db;
using vekt::testing::MessageOf;

// A UTF-16 text becomes the bytes of the session's encoding, the program's
// Windows-1252 where the session has none of its own.
TEST(WideTextToClientText, WritesTheBytesOfTheEncoding) {
  const TDbClientEncoding windows1252, utf8{"UTF8", "UTF-8"}, sjis{"SJIS", "CP932"};
  struct Case {
    const char *name;
    std::u16string text;
    TDbClientEncoding encoding;
    std::string bytes;
  };
  // U+1F600 takes two UTF-16 units, and they must join into one four-byte UTF-8 sequence rather
  // than two of three bytes.
  const Case cases[] = {
      {"ASCII", u"abc", windows1252, "abc"},
      {"Windows-1252 letters and signs", u"São € ‰", windows1252, "S\xE3o \x80 \x89"},
      {"UTF-8", u"São 中", utf8, "S\xC3\xA3o \xE4\xB8\xAD"},
      {"a pair in UTF-8", u"\U0001F600", utf8, "\xF0\x9F\x98\x80"},
      {"Shift-JIS", u"中", sjis, "\x92\x86"},
      {"empty", u"", sjis, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WideTextToClientText(c.text, c.encoding), c.bytes);
  }
}

// A character the encoding has no bytes for is refused in words, never
// written as a "?" that the server would keep.
TEST(WideTextToClientText, RefusesACharacterTheEncodingLacks) {
  // The first name of a pair is the one a refusal quotes: SJIS, not CP932.
  const TDbClientEncoding windows1252, utf8{"UTF8", "UTF-8"}, sjis{"SJIS", "CP932"};
  struct Case {
    const char *name;
    std::u16string text;
    TDbClientEncoding encoding;
    std::string message;
  };
  const std::string lacks = "A text holds the character U+";
  // The message gives the code point, not the unit: the pair reads 1F600, and 00E3 is padded to
  // four digits.
  const Case cases[] = {
      {"Chinese in Windows-1252", u"a中", windows1252,
       lacks + "4E2D, which the client encoding WIN1252 has no bytes for: nothing was run"},
      {"a pair in Windows-1252",
       u"\U0001F600",
       {"WIN1252", ""},
       lacks + "1F600, which the client encoding WIN1252 has no bytes for: nothing was run"},
      {"an accent in Shift-JIS", u"中ã", sjis,
       lacks + "00E3, which the client encoding SJIS has no bytes for: nothing was run"},
      {"a lone surrogate", std::u16string(1, u'\xD800') + u"a", utf8,
       lacks + "D800, which the client encoding UTF8 has no bytes for: nothing was run"},
      {"an encoding iconv does not know",
       u"a",
       {"MULE_INTERNAL", "MULE-INTERNAL"},
       "The client encoding MULE_INTERNAL is not known here, so no UTF-16 text can be written "
       "in it: nothing was run"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageOf<EDbSQLException>([&] { WideTextToClientText(c.text, c.encoding); }),
              c.message);
  }
}
