/*
 * Checks charset names, code pages, byte order marks and text conversion, setting the conversions
 * against fixed bytes and against iconv, recode and Python run as commands. The conversion tests
 * run one shared table twice, once with the iconv binding and once while a ScopedIconvUnavailable
 * object forces the built-in converter, and then check separately the answers in which the two
 * differ. That switch is shared state which lasts as long as the object lives, so it has to be
 * created before the first conversion it should affect. Results that may hold control or non-ASCII
 * bytes are mostly compared as hex text, and UCS-2 is handled as big-endian bytes.
 */
#include <gtest/gtest.h>

#include "net/charsets.h"

#include "net/iconv_binding.h"
#include "platform/testing/test_support.h"

#include <optional>
#include <vector>

using namespace vekt::net;
using vekt::testing::CommandOutput;
using vekt::testing::ShellQuote;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

// Gives upper-case byte pairs parted by spaces, "\xC3\xA9" becoming "C3 A9", and an empty string
// for empty input.
static std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char c : bytes) {
    if (!hex.empty())
      hex += ' ';
    // The cast matters where char is signed: a byte from 80 up would otherwise shift to a negative
    // index into digits.
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

// Writes each 16-bit unit high byte first, the order of TMimeChar::UCS_2, so é becomes 00 E9.
// Surrogates are not joined: a character beyond FFFF gives two units and four bytes.
static std::string Ucs2(std::u16string_view text) {
  std::string bytes;
  for (const char16_t c : text) {
    bytes += static_cast<char>(c >> 8);
    bytes += static_cast<char>(c & 0xFF);
  }
  return bytes;
}

// Runs \p command with the file holding \p bytes as its standard input.
static std::string Filter(const std::string &command, const std::string &bytes) {
  // The folder has to outlive the command, which reads its input from there; it goes only when the
  // function returns.
  const TempFolder temp;
  WriteBytes(temp.File("in"), bytes);
  int status = 0;
  // Only the path is quoted. The command goes to the shell as it stands, so callers can pass
  // arguments and must do their own quoting.
  std::string out = CommandOutput(command + " < " + ShellQuote(temp.File("in")), &status);
  EXPECT_EQ(status, 0) << command;
  return out;
}

// A name that matches no row, the empty one included, gives ISO_8859_1 and not an error.
TEST(CharsetNames, FindTheKindOfAWholeNameInAnyCase) {
  struct Case {
    const char *name;
    TMimeChar kind;
  };
  const Case cases[] = {
      {"latin1", TMimeChar::ISO_8859_1},
      {"cp1252", TMimeChar::CP1252},
      {"utf8", TMimeChar::UTF_8},
      {"Windows-1252", TMimeChar::CP1252},
      {"iso_8859-1:1987", TMimeChar::ISO_8859_1},
      {"ISO-8859-8-I", TMimeChar::ISO_8859_8}, // neither first nor last in its row
      {"UnicodeBig", TMimeChar::UCS_2},
      {"ucs-2le", TMimeChar::UCS_2LE},
      {"us-ascii", TMimeChar::ISO_8859_1},
      {"850", TMimeChar::ISO_8859_1},
      {"852", TMimeChar::CP852},
      {"koi8-r", TMimeChar::KOI8_R},
      {"cp1125", TMimeChar::CP1125},
      {"utf", TMimeChar::ISO_8859_1},    // only part of "UTF-8"
      {"8859-2", TMimeChar::ISO_8859_1}, // only part of "ISO-8859-2"
      {"utf-8 utf8", TMimeChar::UTF_8},  // the whole list of a row matches too
      {"no-such-charset", TMimeChar::ISO_8859_1},
      {"", TMimeChar::ISO_8859_1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the names of the kinds makes a failure print readable text instead of bare enum
    // values.
    EXPECT_EQ(MimeCharName(CharsetForName(c.name)), MimeCharName(c.kind));
  }
}

// The iconv names cover two kinds the canonical names do not: CP895 and UTF_7mod have their own
// iconv name, while the canonical lookup answers ISO-8859-1 for CP895. Reading takes more
// spellings than writing gives: "x-kamenicky" and "cp895" both lead to CP895, which is written
// "CP-895".
TEST(CharsetNames, IconvNamesKnowKamenickyAndModifiedUtf7) {
  EXPECT_EQ(CharsetForIconvName("x-kamenicky"), TMimeChar::CP895);
  EXPECT_EQ(CharsetForIconvName("cp895"), TMimeChar::CP895);
  EXPECT_EQ(CharsetForIconvName("x-mutf-7"), TMimeChar::UTF_7mod);
  EXPECT_EQ(CharsetForIconvName("utf-7"), TMimeChar::UTF_7);
  EXPECT_EQ(CharsetForIconvName("iso-8859-15"), TMimeChar::ISO_8859_15);

  EXPECT_EQ(CanonicalCharsetName(TMimeChar::CP1252), "WINDOWS-1252");
  EXPECT_EQ(CanonicalCharsetName(TMimeChar::UCS_2), "ISO-10646-UCS-2");
  EXPECT_EQ(CanonicalCharsetName(TMimeChar::CP895), "ISO-8859-1"); // no row of its own
  EXPECT_EQ(IconvCharsetName(TMimeChar::CP895), "CP-895");
  EXPECT_EQ(IconvCharsetName(TMimeChar::UTF_7mod), "mUTF-7");
  EXPECT_EQ(IconvCharsetName(TMimeChar::ISO_8859_1), "ISO-8859-1");
}

// The name written for a kind must lead back to that kind, or a part written
// in it would be read in another.
TEST(CharsetNames, EveryWrittenNameReadsBackAsItsKind) {
  int withRows = 0;
  // Walks the kinds by number, 0 to 107. A kind added to the enum needs this bound and the count
  // of 106 below changed with it.
  for (int k = 0; k < 108; ++k) {
    const auto kind = static_cast<TMimeChar>(k);
    const std::string name = CanonicalCharsetName(kind);
    // ISO-8859-1 is also the answer for a kind without a row, so that name counts only for
    // ISO_8859_1 itself. Two of the 108 kinds are skipped here, which leaves 106.
    if (name == "ISO-8859-1" && kind != TMimeChar::ISO_8859_1)
      continue;
    ++withRows;
    EXPECT_EQ(MimeCharName(CharsetForName(name)), MimeCharName(kind)) << name;
  }
  EXPECT_EQ(withRows, 106); // all but CP895 and UTF_7mod have a row
  EXPECT_EQ(MimeCharName(TMimeChar::CP1125), "CP1125");
}

// A page number that is not known, such as 4711 or -1, gives CP1252, but 0 gives UCS_2LE as 1200
// does. Pages 1200 and 1201 differ only in byte order.
TEST(CharsetNames, CodePagesGiveTheirKind) {
  struct Case {
    int codePage;
    TMimeChar kind;
  };
  const Case cases[] = {
      {0, TMimeChar::UCS_2LE},        {1200, TMimeChar::UCS_2LE},     {1201, TMimeChar::UCS_2},
      {28591, TMimeChar::ISO_8859_1}, {1251, TMimeChar::CP1251},      {1252, TMimeChar::CP1252},
      {20866, TMimeChar::KOI8_R},     {65001, TMimeChar::UTF_8},      {65000, TMimeChar::UTF_7},
      {895, TMimeChar::CP895},        {38598, TMimeChar::ISO_8859_8}, {54936, TMimeChar::GB18030},
      {4711, TMimeChar::CP1252},      {-1, TMimeChar::CP1252},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MimeCharName(CharsetOfCodePage(c.codePage)), MimeCharName(c.kind)) << c.codePage;
  EXPECT_EQ(SystemCharset(), TMimeChar::CP1252);
}

TEST(CharsetNames, ByteOrderMarks) {
  EXPECT_EQ(ByteOrderMark(TMimeChar::UCS_2), "\xFE\xFF");
  // Marks with zero bytes need the explicit length: built from the bare literal, this string would
  // end at its first zero and be empty.
  EXPECT_EQ(ByteOrderMark(TMimeChar::UCS_4), std::string("\0\0\xFE\xFF", 4));
  EXPECT_EQ(ByteOrderMark(TMimeChar::UTF_8), "\xEF\xBB\xBF");
  EXPECT_EQ(ByteOrderMark(TMimeChar::UCS_2LE), "\xFF\xFE");
  EXPECT_EQ(ByteOrderMark(TMimeChar::UCS_4LE), std::string("\xFF\xFE\0\0", 4));
  // Kinds without a mark give an empty string, and UTF_16 is one of them although both UCS-2
  // orders have one.
  EXPECT_EQ(ByteOrderMark(TMimeChar::CP1252), "");
  EXPECT_EQ(ByteOrderMark(TMimeChar::UTF_16), "");
}

// The built-in tables against the system's converters: iconv for every code
// page glibc has, recode for Kamenicky. Each byte goes on a line of its own,
// so an undefined one (FFFD in our table) leaves an empty line.
TEST(BuiltInConverter, CodePageTablesMatchTheSystemConverters) {
  // Has to stand before the conversions: with iconv on, the loop would not be testing the built-in
  // tables.
  const ScopedIconvUnavailable builtIn;
  struct Page {
    TMimeChar kind;
    const char *command;
  };
  // The -c option makes iconv leave out what it cannot convert and go on, so an undefined byte
  // yields an empty line and the line count stays the same.
  const Page pages[] = {
      {TMimeChar::ISO_8859_2, "iconv -c -f ISO-8859-2 -t UTF-8"},
      {TMimeChar::ISO_8859_3, "iconv -c -f ISO-8859-3 -t UTF-8"},
      {TMimeChar::ISO_8859_4, "iconv -c -f ISO-8859-4 -t UTF-8"},
      {TMimeChar::ISO_8859_5, "iconv -c -f ISO-8859-5 -t UTF-8"},
      {TMimeChar::ISO_8859_6, "iconv -c -f ISO-8859-6 -t UTF-8"},
      {TMimeChar::ISO_8859_7, "iconv -c -f ISO-8859-7 -t UTF-8"},
      {TMimeChar::ISO_8859_8, "iconv -c -f ISO-8859-8 -t UTF-8"},
      {TMimeChar::ISO_8859_9, "iconv -c -f ISO-8859-9 -t UTF-8"},
      {TMimeChar::ISO_8859_10, "iconv -c -f ISO-8859-10 -t UTF-8"},
      {TMimeChar::ISO_8859_13, "iconv -c -f ISO-8859-13 -t UTF-8"},
      {TMimeChar::ISO_8859_14, "iconv -c -f ISO-8859-14 -t UTF-8"},
      {TMimeChar::ISO_8859_15, "iconv -c -f ISO-8859-15 -t UTF-8"},
      {TMimeChar::CP1250, "iconv -c -f WINDOWS-1250 -t UTF-8"},
      {TMimeChar::CP1251, "iconv -c -f WINDOWS-1251 -t UTF-8"},
      {TMimeChar::CP1252, "iconv -c -f WINDOWS-1252 -t UTF-8"},
      {TMimeChar::CP1253, "iconv -c -f WINDOWS-1253 -t UTF-8"},
      {TMimeChar::CP1254, "iconv -c -f WINDOWS-1254 -t UTF-8"},
      {TMimeChar::CP1255, "iconv -c -f WINDOWS-1255 -t UTF-8"},
      {TMimeChar::CP1256, "iconv -c -f WINDOWS-1256 -t UTF-8"},
      {TMimeChar::CP1257, "iconv -c -f WINDOWS-1257 -t UTF-8"},
      {TMimeChar::CP1258, "iconv -c -f WINDOWS-1258 -t UTF-8"},
      {TMimeChar::KOI8_R, "iconv -c -f KOI8-R -t UTF-8"},
      {TMimeChar::CP852, "iconv -c -f CP852 -t UTF-8"},
      {TMimeChar::CP895, "recode KEYBCS2..UTF-8"},
      {TMimeChar::ISO_8859_1, "iconv -c -f ISO-8859-1 -t UTF-8"},
  };
  std::string input;
  // Gives 128 lines of two bytes, for the upper half of the page only. Line b - 0x80 of the output
  // belongs to byte b, so E9 is found at index 105.
  for (int b = 0x80; b <= 0xFF; ++b)
    input += std::string(1, static_cast<char>(b)) + "\n";
  for (const Page &page : pages) {
    SCOPED_TRACE(MimeCharName(page.kind));
    std::vector<std::string> expected;
    std::string rest = Filter(page.command, input);
    // Takes one line a round; the erase runs after the push and removes the line with its newline.
    // Bytes after the last newline would not be counted.
    for (size_t end; (end = rest.find('\n')) != std::string::npos; rest.erase(0, end + 1))
      expected.push_back(rest.substr(0, end));
    // Must stop the test on a mismatch, as the code below indexes expected with b - 0x80 up to
    // 127.
    ASSERT_EQ(expected.size(), 128u);
    // The 1987 edition of ISO-8859-7 left A4, A5 and AA undefined; glibc has
    // the 2003 one.
    if (page.kind == TMimeChar::ISO_8859_7)
      for (const int b : {0xA4, 0xA5, 0xAA}) {
        // Confirms that the system's converter does define these bytes before its answers are
        // blanked to agree with the built-in table.
        EXPECT_NE(expected[b - 0x80], "");
        expected[b - 0x80] = "";
      }
    for (int b = 0x80; b <= 0xFF; ++b) {
      const std::string utf8 =
          ConvertCharset(std::string(1, static_cast<char>(b)), page.kind, TMimeChar::UTF_8);
      // The built-in table turns an undefined byte into U+FFFD, which is EF BF BD in UTF-8. It is
      // mapped to the empty string here to equal the empty line the command leaves.
      EXPECT_EQ(Hex(utf8 == "\xEF\xBF\xBD" ? "" : utf8), Hex(expected[b - 0x80]))
          << "byte " << Hex(std::string(1, static_cast<char>(b)));
    }
  }
}

// Conversions whose answer is the same with iconv and without it.
static void ExpectCommonConversions() {
  struct Case {
    const char *name;
    std::string text;
    TMimeChar from, to;
    std::string expected;
  };
  // Accented letters in the plain literals must be compiled to single CP1252 bytes, é to E9,
  // because they are passed and expected as CP1252. Literals are split after a hex escape when the
  // next character is itself a hex digit, which the escape would otherwise take in. In the UTF-7
  // rows é is 00E9, whose 16 bits padded to 18 make the base64 digits AOk.
  const Case cases[] = {
      {"e acute to UTF-8", "\xE9", TMimeChar::CP1252, TMimeChar::UTF_8, "\xC3\xA9"},
      {"UTF-8 to 1252", "S\xC3\xA3o Jo\xC3\xA3o", TMimeChar::UTF_8, TMimeChar::CP1252, "São João"},
      {"euro to 1252", "\xE2\x82\xAC 5", TMimeChar::UTF_8, TMimeChar::CP1252, "\x80 5"},
      {"1252 to Latin-2", "Žšéý", TMimeChar::CP1252, TMimeChar::ISO_8859_2, "\xAE\xB9\xE9\xFD"},
      {"1252 to UCS-2LE", "Aé", TMimeChar::CP1252, TMimeChar::UCS_2LE, std::string("A\0\xE9\0", 4)},
      {"1252 to UCS-4", "é", TMimeChar::CP1252, TMimeChar::UCS_4, std::string("\0\0\0\xE9", 4)},
      {"UTF-8 mark dropped",
       "\xEF\xBB\xBF"
       "a",
       TMimeChar::UTF_8, TMimeChar::CP1252, "a"},
      {"UCS-2LE mark dropped",
       std::string("\xFF\xFE"
                   "A\0\xE9\0",
                   6),
       TMimeChar::UCS_2LE, TMimeChar::CP1252, "Aé"},
      {"same kind", "\x81\x80", TMimeChar::CP1252, TMimeChar::CP1252, "\x81\x80"},
      {"Cyrillic", "\xCF\xF0\xE8", TMimeChar::CP1251, TMimeChar::KOI8_R, "\xF0\xD2\xC9"},
      {"Kamenicky", "\x80\x87", TMimeChar::CP895, TMimeChar::UTF_8, "\xC4\x8C\xC4\x8D"},
      {"to modified UTF-7", "Olá & mais", TMimeChar::CP1252, TMimeChar::UTF_7mod,
       "Ol&AOE- &- mais"},
      {"from modified UTF-7", "Ol&AOE- &- mais", TMimeChar::UTF_7mod, TMimeChar::CP1252,
       "Olá & mais"},
      {"to UTF-7", "Olá + 1-", TMimeChar::CP1252, TMimeChar::UTF_7, "Ol+AOE- +- 1-"},
      {"to UTF-7, a run at the end", "é", TMimeChar::CP1252, TMimeChar::UTF_7, "+AOk-"},
      {"from UTF-7", "Ol+AOE +- 1, +IKw.", TMimeChar::UTF_7, TMimeChar::CP1252, "Olá + 1, \x80."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(ConvertCharset(c.text, c.from, c.to)), Hex(c.expected));
  }
}

TEST(ConvertCharset, WithIconv) {
  // Stops the test if iconv cannot be bound, since the checks below expect answers that the
  // built-in converter does not give.
  ASSERT_TRUE(InitIconvBinding());
  ExpectCommonConversions();
  // Iconv spells out a euro sign that Latin-1 lacks. With false as the last argument, as in the
  // next check, the character is left out instead.
  EXPECT_EQ(ConvertCharset("\x80", TMimeChar::CP1252, TMimeChar::ISO_8859_1), "EUR");
  EXPECT_EQ(ConvertCharsetFull("a\x80"
                               "b",
                               TMimeChar::CP1252, TMimeChar::ISO_8859_1, {}, false),
            "ab");
  // The cut UTF-8 sequence at the end is dropped, and such input must not switch iconv off for
  // later conversions.
  EXPECT_EQ(ConvertCharset("a\xC3", TMimeChar::UTF_8, TMimeChar::ISO_8859_1), "a");
  EXPECT_FALSE(IconvSwitchedOff());
}

TEST(ConvertCharset, WithoutIconv) {
  const ScopedIconvUnavailable builtIn;
  ExpectCommonConversions();
  EXPECT_TRUE(IconvSwitchedOff());
  // The built-in converter does not spell characters out: one that the target lacks becomes an
  // underscore. With false as the last argument it is left out, as with iconv.
  EXPECT_EQ(ConvertCharset("\x80", TMimeChar::CP1252, TMimeChar::ISO_8859_1), "_");
  EXPECT_EQ(ConvertCharsetFull("a\x80"
                               "b",
                               TMimeChar::CP1252, TMimeChar::ISO_8859_1, {}, false),
            "ab");
  // Undefined bytes of a code page are no character a target could hold.
  EXPECT_EQ(ConvertCharset("\x81", TMimeChar::CP1252, TMimeChar::ISO_8859_2), "_");
  // The same undefined byte gives no underscore here, because UTF-8 can hold the U+FFFD it is read
  // as.
  EXPECT_EQ(Hex(ConvertCharset("\x81", TMimeChar::CP1252, TMimeChar::UTF_8)), "EF BF BD");
  // A UCS-2 text read the other way round from its reversed mark on.
  EXPECT_EQ(ConvertCharset(std::string("\0A\xFF\xFE"
                                       "B\0C\0",
                                       8),
                           TMimeChar::UCS_2, TMimeChar::CP1252),
            "ABC");
  // A last odd byte of a two-byte source is no character.
  EXPECT_EQ(ConvertCharset(std::string("\0A\0", 3), TMimeChar::UCS_2, TMimeChar::CP1252), "A");
  // A cut UTF-8 sequence gives the bits it has, read without going past the end.
  EXPECT_EQ(ConvertCharset("a\xC3", TMimeChar::UTF_8, TMimeChar::ISO_8859_1), "a\x03");
  // Kinds the built-in converter has no table for are read byte for byte.
  EXPECT_EQ(ConvertCharset("\xE9", TMimeChar::ISO_8859_16, TMimeChar::UTF_8), "\xC3\xA9");
}

TEST(ConvertCharset, ScopedSwitchLeavesIconvOnAfterwards) {
  { const ScopedIconvUnavailable builtIn; }
  // "EUR" shows that iconv did the work again; the built-in converter would answer "_".
  EXPECT_EQ(ConvertCharset("\x80", TMimeChar::CP1252, TMimeChar::ISO_8859_1), "EUR");
  EXPECT_FALSE(IconvSwitchedOff());
}

TEST(ConvertCharset, ReplacementsComeBeforeTheTargetTable) {
  // 00E9 is listed twice on purpose of the check: the first entry wins, so é becomes e and not x.
  const TCharsetReplacements replacements = {{0x20AC, 'E'}, {0x00E9, 'e'}, {0x00E9, 'x'}};
  for (const bool iconv : {true, false}) {
    SCOPED_TRACE(iconv ? "with iconv" : "without iconv");
    // The optional lets the switch be made in the second round only, and still ends it with that
    // round.
    std::optional<ScopedIconvUnavailable> builtIn;
    if (!iconv)
      builtIn.emplace();
    EXPECT_EQ(ConvertCharsetReplacing("\x80 café", TMimeChar::CP1252, TMimeChar::ISO_8859_1,
                                      replacements),
              "E cafe");
    // Equal source and target kinds normally return the text unchanged, yet replacements still
    // apply. In the UTF-8 check below, ç is not in the list and stays.
    EXPECT_EQ(ConvertCharsetReplacing("é", TMimeChar::CP1252, TMimeChar::CP1252, replacements),
              "e");
    EXPECT_EQ(ConvertCharsetReplacing("\xC3\xA7\xC3\xA9", TMimeChar::UTF_8, TMimeChar::UTF_8,
                                      replacements),
              "\xC3\xA7"
              "e");
  }
}

TEST(Utf8, ToUcs4AndBack) {
  // One character each of one, two, three and four bytes. For the euro sign, E2 82 AC carries the
  // bits 0010, 000010 and 101100, which join to 20AC.
  const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::string ucs4 = Utf8ToUcs4(utf8);
  EXPECT_EQ(Hex(ucs4), "00 00 00 61 00 00 00 E9 00 00 20 AC 00 01 F6 00");
  EXPECT_EQ(Ucs4ToUtf8(ucs4), utf8);
  // No validation: a cut sequence keeps the bits it has, a stray continuation
  // byte gives 0, and nothing is read past the end.
  EXPECT_EQ(Hex(Utf8ToUcs4("\xE2\x82")), "00 00 00 82");
  EXPECT_EQ(Hex(Utf8ToUcs4("\x80")), "00 00 00 00");
  // Six bytes hold one whole UCS-4 character and half of another; the incomplete one is dropped.
  EXPECT_EQ(Hex(Ucs4ToUtf8(std::string("\0\0\0A\0\0", 6))), "41");
}

TEST(Utf7, DecodesShiftedRunsAndTheirOddCases) {
  struct Case {
    const char *name;
    const char *utf7;
    bool modified;
    std::u16string text;
  };
  const Case cases[] = {
      {"plain", "abc", false, u"abc"},
      {"run closed by '-'", "a+AOk-b", false, u"a\u00E9b"},
      {"run closed by another character", "a+AOk.", false, u"a\u00E9."},
      {"run closed by '='", "+AOk=", false, u"\u00E9="},
      {"two characters", "+AOkgrA-", false, u"\u00E9\u20AC"},
      {"empty run", "1 +- 1", false, u"1 + 1"},
      {"shift at the end", "1+", false, u"1+"},
      {"odd run kept raw", "+AOkA-x", false, u"+AOkAx"},
      {"modified", "&AOk-&-", true, u"\u00E9&"},
      {"modified comma alphabet", "&2D3eAA-", true, u"\xD83D\xDE00"},
      {"plus is plain when modified", "1+1", true, u"1+1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(Utf7ToUcs2(c.utf7, c.modified)), Hex(Ucs2(c.text)));
  }
  // The flag picks the shift character, & when modified and + otherwise. That character standing
  // for itself is written with a '-' after it, so the plain form turns "a+b" into "a+-b".
  EXPECT_EQ(Ucs2ToUtf7(Ucs2(u"\xD83D\xDE00 &"), true), "&2D3eAA- &-");
  EXPECT_EQ(Ucs2ToUtf7(Ucs2(u"a+b"), false), "a+-b");
}

// Our UTF-7 read by iconv and by Python, and theirs read by us.
TEST(Utf7, AgreesWithIconvAndPython) {
  const std::u16string texts[] = {u"Ol\u00E1 + 1, \u20AC.", u"S\u00E3o Paulo - SP",
                                  u"\u65E5\u672C\u8A9E", u"a+-b", u""};
  for (const std::u16string &text : texts) {
    // UTF-8 is the common form here, since both commands read or write it on the side that is not
    // UTF-7.
    const std::string utf8 = ConvertCharset(Ucs2(text), TMimeChar::UCS_2, TMimeChar::UTF_8);
    SCOPED_TRACE(utf8);
    const std::string ours = Ucs2ToUtf7(Ucs2(text), false);
    EXPECT_EQ(Filter("iconv -f UTF-7 -t UTF-8", ours), utf8);
    EXPECT_EQ(Filter("/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write("
                     "sys.stdin.buffer.read().decode(\"utf-7\").encode())'",
                     ours),
              utf8);
    // Their UTF-7 is decoded before comparing, not matched byte for byte with ours, because
    // encoders may differ in which characters they put into a base64 run.
    EXPECT_EQ(Hex(Utf7ToUcs2(Filter("iconv -f UTF-8 -t UTF-7", utf8), false)), Hex(Ucs2(text)));
    EXPECT_EQ(Hex(Utf7ToUcs2(Filter("/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write("
                                    "sys.stdin.buffer.read().decode().encode(\"utf-7\"))'",
                                    utf8),
                             false)),
              Hex(Ucs2(text)));
  }
}
