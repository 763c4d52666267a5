/*
 * Checks how header text becomes encoded words, such as =?UTF-8?Q?...?=, and how such words are
 * read back. Fixed tables cover decoding, the choice of what needs encoding, the cutting of long
 * text and addresses with names; a last test exchanges words with Python's email package in both
 * directions. The accented literals are taken as CP1252, one byte per character, so this source
 * has to stay in that encoding.
 */
#include <gtest/gtest.h>

#include "net/encoded_words.h"

#include "net/iconv_binding.h"
#include "platform/testing/test_support.h"

#include <optional>

using namespace vekt::net;
using vekt::testing::CommandOutput;
using vekt::testing::PythonOutput;
using vekt::testing::ShellQuote;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

TEST(DecodeEncodedWords, DecodesQAndBWordsIntoTheTarget) {
  struct Case {
    const char *name;
    const char *text;
    const char *expected;
  };
  // Expected texts are CP1252 bytes. In the first row =E9 is already that byte for é, while w6k=
  // decodes to C3 A9, the UTF-8 form of the same letter, and is converted. A word that is cut
  // short or has an unknown encoding letter comes back unchanged.
  const Case cases[] = {
      {"blanks between words go", "=?ISO-8859-1?Q?a=E9?= =?UTF-8?B?w6k=?=", "aéé"},
      {"text around words stays", "Re: =?utf-8?q?S=C3=A3o_Paulo?= (SP)", "Re: São Paulo (SP)"},
      {"language tag", "=?ISO-8859-1*pt-BR?Q?Jos=E9?=", "José"},
      {"lower-case encoding", "=?iso-8859-1?b?Sm9z6Q==?=", "José"},
      {"folded between words", "=?UTF-8?Q?a?=\r\n =?UTF-8?Q?b?=", "ab"},
      {"unknown charset read as Latin-1", "=?x-unknown?Q?=E9?=", "é"},
      {"Kamenicky", "=?x-kamenicky?Q?=81?=", "ü"},
      {"word without its end", "=?ISO-8859-1?Q?a=E9", "=?ISO-8859-1?Q?a=E9"},
      {"unknown encoding kept", "x =?UTF-8?X?abc?= y", "x =?UTF-8?X?abc?= y"},
      {"no word", "Nota fiscal 123", "Nota fiscal 123"},
      {"empty", "", ""},
  };
  for (const bool iconv : {true, false}) {
    // The optional lets the object exist only in the second pass, where it lasts through all the
    // cases and is destroyed at the end of that pass.
    std::optional<ScopedIconvUnavailable> builtIn;
    if (!iconv)
      builtIn.emplace();
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (iconv ? " (iconv)" : " (built-in)"));
      EXPECT_EQ(DecodeEncodedWords(c.text, TMimeChar::CP1252), c.expected);
    }
  }
}

TEST(NeedsEncodedWords, ControlsHighBytesQuotesAndSpecials) {
  EXPECT_FALSE(NeedsEncodedWords("Nota fiscal_123 - ok!"));
  EXPECT_FALSE(NeedsEncodedWords(""));
  for (const char *text : {"é", "a\tb", "\x7F", "\"", "(", ")", ",", "/", ":", ";", "<", "=", ">",
                           "?", "@", "[", "\\", "]"})
    EXPECT_TRUE(NeedsEncodedWords(text)) << text;
}

TEST(EncodeHeaderText, WritesQWordsOnlyWhenNeeded) {
  EXPECT_EQ(EncodeHeaderText("Nota fiscal", TMimeChar::CP1252, TMimeChar::ISO_8859_1),
            "Nota fiscal");
  // The charset named in the word is the target one, so º is written as its UTF-8 bytes C2 BA.
  // Blanks become underscores and the colon is escaped.
  EXPECT_EQ(EncodeHeaderText("Nota nº 5: ação", TMimeChar::CP1252, TMimeChar::UTF_8),
            "=?UTF-8?Q?Nota_n=C2=BA_5=3A_a=C3=A7=C3=A3o?=");
  // EncodeAsEncodedWords writes a word even for text that needs none. The underscore must become
  // =5F, since a bare one reads back as a blank.
  EXPECT_EQ(EncodeAsEncodedWords("a_b", TMimeChar::CP1252, TMimeChar::ISO_8859_1),
            "=?ISO-8859-1?Q?a=5Fb?=");
}

TEST(EncodeHeaderText, LongTextIsCutAtBlanksPast32Characters) {
  const std::string name = "José Antônio da Silva Pereira Gonçalves de Albuquerque Netto";
  // Holds only while the literal has one byte per character; saved as UTF-8 it would have 63
  // bytes.
  ASSERT_EQ(name.size(), 60u);
  const std::string encoded = EncodeHeaderText(name, TMimeChar::CP1252, TMimeChar::ISO_8859_1);
  // The limit counts encoded characters: the first part has 30 characters of text but 34 once
  // encoded. Its last blank stays inside the word as an underscore, because blanks between two
  // words are dropped in decoding.
  EXPECT_EQ(encoded, "=?ISO-8859-1?Q?Jos=E9_Ant=F4nio_da_Silva_Pereira_?= "
                     "=?ISO-8859-1?Q?Gon=E7alves_de_Albuquerque_Netto?=");
  EXPECT_EQ(DecodeEncodedWords(encoded, TMimeChar::CP1252), name);
}

TEST(EncodeAddressWithName, QuotesTheEncodedName) {
  struct Case {
    const char *text;
    const char *expected;
  };
  // Quotes already around a plain name do not make it count as needing encoding, and they are not
  // doubled. Without a name only the address is left, without its angle brackets.
  const Case cases[] = {
      {"José Silva <jose@example.com>", "\"=?ISO-8859-1?Q?Jos=E9_Silva?=\" <jose@example.com>"},
      {"\"Jose Silva\" <jose@example.com>", "\"Jose Silva\" <jose@example.com>"},
      {"jose@example.com", "jose@example.com"},
      {"<jose@example.com>", "jose@example.com"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(EncodeAddressWithName(c.text, TMimeChar::CP1252, TMimeChar::ISO_8859_1), c.expected)
        << c.text;
}

// Python's email package as the other side (PythonOutput): it reads our
// words back to the text, and we read the words it writes. Texts travel as
// UTF-8 hex, so the commands stay ASCII.

static std::string HexOf(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

TEST(EncodedWords, PythonReadsOursAndWeReadPythons) {
  const std::string texts[] = {
      "Nota fiscal nº 123 – São Paulo", // 1252 has the en dash, Latin-1 not
      "José Antônio da Silva Pereira Gonçalves de Albuquerque Neto <x@y>",
      "Fatura: R$ 1.234,56 (vencida)",
  };
  for (const std::string &text : texts) {
    SCOPED_TRACE(text);
    const std::string utf8 = ConvertCharset(text, TMimeChar::CP1252, TMimeChar::UTF_8);
    const std::string ours = EncodeAsEncodedWords(text, TMimeChar::CP1252, TMimeChar::UTF_8);
    // Python decodes our words and prints the text as UTF-8 hex, so the comparison does not depend
    // on the output encoding of Python.
    EXPECT_EQ(PythonOutput(
                  "import sys\n"
                  "from email.header import decode_header, make_header\n"
                  "sys.stdout.write(str(make_header(decode_header(sys.argv[1]))).encode().hex())\n",
                  ours),
              HexOf(utf8));
    for (const char *charset : {"utf-8", "iso-8859-1"}) {
      // 0x96 is the en dash in CP1252. Python cannot encode it as ISO-8859-1, so that pair is left
      // out.
      if (std::string(charset) == "iso-8859-1" && text.find('\x96') != std::string::npos)
        continue;
      const std::string theirs = PythonOutput("import sys\n"
                                              "from email.header import Header\n"
                                              "text = bytes.fromhex(sys.argv[1]).decode()\n"
                                              "sys.stdout.write(Header(text, '" +
                                                  std::string(charset) + "').encode())\n",
                                              HexOf(utf8));
      // Makes sure Python really wrote encoded words: plain text would pass through our decoder
      // unchanged, and the next check would prove nothing.
      EXPECT_NE(theirs.find("=?"), std::string::npos) << theirs;
      EXPECT_EQ(DecodeEncodedWords(theirs, TMimeChar::CP1252), text) << theirs;
    }
  }
}
