/*
 * Pins down the networking helpers with literal inputs and results: byte and hex conversion, text
 * cutting and searching, header and mail address parsing, URL splitting and stream access. Most
 * tests walk a table of cases and leave a trace, so that a failure points to its row. Several
 * helpers also change an argument, such as the text still to parse, a line index or a stream
 * position, and the tests check that state after the call. Text positions count from 1, while list
 * indexes and stream positions count from 0.
 */
#include <gtest/gtest.h>

#include "net/utilities.h"

#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <cmath>

using namespace vekt::net;
using vekt::runtime::TStringList;
using vekt::testing::MessageOf;

TEST(ByteHelpers, EncodeAndDecodeBigEndianValues) {
  EXPECT_EQ(EncodeWordBE(0x0102), "\x01\x02");
  EXPECT_EQ(EncodeLongBE(0x01020304), "\x01\x02\x03\x04");
  EXPECT_EQ(SwapByteOrder(0x01020304), 0x04030201u);
  struct Case {
    std::string text;
    int index;
    uint16_t expected;
  };
  // Indexes count from 1: in 12 34 56, index 2 joins the second and third bytes into 0x3456. An
  // index of 0 or one without a full pair gives 0 instead of failing.
  const Case cases[] = {
      {"\x12\x34\x56", 1, 0x1234}, {"\x12\x34\x56", 2, 0x3456},
      {"\x12\x34\x56", 3, 0}, // the first byte counts only with one after it
      {"\xFF\xFE", 1, 0xFFFE},     {"", 1, 0},
      {"\x12\x34", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(DecodeWordBE(c.text, c.index), c.expected);
  }
  TByteSet set;
  set.set(0xE9);
  EXPECT_TRUE(ByteInSet(0xE9, set));
  EXPECT_FALSE(ByteInSet(0x41, set));
  char buffer[8];
  EXPECT_EQ(OffsetPointer(buffer, 3), buffer + 3);
}

TEST(ByteHelpers, HexFormsBothWays) {
  // The length is passed because the text begins with a zero byte, where a plain literal would
  // end.
  EXPECT_EQ(BytesToLowerHex(std::string("\x00\xAB\x7F", 3)), "00ab7f");
  EXPECT_EQ(BinaryToHexText(std::string("\x00\xAB\x7F", 3)), "00AB7F");
  struct Case {
    const char *text;
    std::string bytes;
  };
  const Case cases[] = {
      {"00ab7F", std::string("\x00\xAB\x7F", 3)},
      {"  c2 ", "\xC2"},
      {"abc", "\xAB"}, // a last odd digit is ignored
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HexToBinary(c.text), c.bytes);
    // Starting from "old" shows that the result replaces the earlier content, even when the
    // decoded text is empty.
    std::string bytes = "old";
    EXPECT_TRUE(TryHexToBinary(c.text, bytes));
    EXPECT_EQ(bytes, c.bytes);
  }
  // Digits are read in pairs: "41" decodes, then "zz" fails, and the message quotes just that pair
  // after a dollar sign.
  EXPECT_EQ(MessageOf<vekt::runtime::EConvertError>([&] { HexToBinary("41zz"); }),
            "'$zz' não é um valor inteiro válido");
  std::string bytes = "old";
  // Blanks are accepted around the digits but not between them. On failure the output is emptied,
  // not left as it was.
  EXPECT_FALSE(TryHexToBinary("4 1", bytes));
  EXPECT_EQ(bytes, "");
}

TEST(ByteHelpers, BinaryTextAndRounding) {
  // The second argument is a minimum width: 5 is padded to eight digits, while 6 keeps its three
  // digits at width 2.
  EXPECT_EQ(IntToBinaryText(5, 8), "00000101");
  EXPECT_EQ(IntToBinaryText(0, 0), "0");
  EXPECT_EQ(IntToBinaryText(6, 2), "110");
  // Reading stops at the first character that is not a binary digit, so "0110" before the x gives
  // 6.
  EXPECT_EQ(BinaryTextToInt("0110x1"), 6);
  EXPECT_EQ(BinaryTextToInt("x1"), 0);
  // Longer texts keep their last 64 digits instead of overflowing.
  EXPECT_EQ(BinaryTextToInt(std::string(70, '1')), -1);
  // These are 68 digits; the last 64 are 61 zeros and "101", so the leading 1 drops out and 5
  // remains.
  EXPECT_EQ(BinaryTextToInt("1" + std::string(64, '0') + "101"), 5);
  EXPECT_EQ(IntToBinaryText(-2, 0), std::string(63, '1') + "0");
  EXPECT_EQ(BinaryTextToInt(IntToBinaryText(INT64_MIN, 0)), INT64_MIN);
  struct Case {
    double value;
    int64_t expected;
  };
  // A value a hair short of a whole number goes to that number, so 2.9999999999 gives 3, while
  // 2.99 is cut to 2. Negative values mirror this towards zero.
  const Case cases[] = {{2.9999999999, 3},   {2.99, 2},      {-2.5, -2},
                        {-2.9999999999, -3}, {0.1 + 0.2, 0}, {1e12 + 0.5, 1000000000000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TruncRounded(c.value), c.expected);
  }
  // 1e19 lies beyond the int64_t range of about 9.22e18, and NaN has no integer value, so these
  // raise instead of converting.
  for (double value : {1e19, -1e19, std::nan("")}) {
    SCOPED_TRACE(value);
    EXPECT_THROW(TruncRounded(value), vekt::runtime::ERangeError);
  }
  // The limit of 4 leaves out the terminator, so the buffer needs 5 bytes.
  char buffer[5];
  CopyTextBounded(buffer, "abcdef", 4);
  EXPECT_STREQ(buffer, "abcd");
  CopyTextBounded(buffer, "ab", 4);
  EXPECT_STREQ(buffer, "ab");
}

TEST(TextHelpers, TrimAndFetch) {
  // Just spaces are trimmed: the outer tabs stay, and they shield the blanks behind them.
  EXPECT_EQ(TrimBlanks("\t a b \t"), "\t a b \t");
  EXPECT_EQ(TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(TrimBlanksLeft("  a "), "a ");
  EXPECT_EQ(TrimBlanksRight("  a "), "  a");
  EXPECT_EQ(TextBeforeDelimiter("a:b:c", ":"), "a");
  EXPECT_EQ(TextAfterDelimiter("a:b:c", ":"), "b:c");
  // Without the delimiter both halves return the whole text, so equal results can mean that
  // nothing was split.
  EXPECT_EQ(TextBeforeDelimiter("abc", ":"), "abc");
  EXPECT_EQ(TextAfterDelimiter("abc", ":"), "abc");

  struct Case {
    const char *name;
    // The first argument is both input and output: the part is returned, and the part with its
    // delimiter is removed from the text.
    std::string (*fetch)(std::string &, std::string_view);
    std::string text, part, rest;
  };
  const Case cases[] = {
      {"part trims both", FetchPart, " a , b ", "a", "b"},
      {"part without delimiter", FetchPart, "abc", "abc", ""},
      {"raw keeps blanks", FetchRaw, " a , b ", " a ", " b "},
      {"raw without delimiter", FetchRaw, "abc", "abc", ""},
      {"raw, longer delimiter", FetchRaw, "a\r\nb\r\nc", "a", "b\r\nc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    EXPECT_EQ(c.fetch(text, c.text.find("\r\n") == std::string::npos ? "," : "\r\n"), c.part);
    EXPECT_EQ(text, c.rest);
  }
  // The semicolon between the quotes does not split. The next one does and is consumed, which
  // leaves " b=2" with its blank.
  std::string quoted = "a=\"x;y\"; b=2";
  EXPECT_EQ(FetchQuoted(quoted, ";", '"'), "a=\"x;y\"");
  EXPECT_EQ(quoted, " b=2");
  EXPECT_EQ(FetchQuoted(quoted, ";", '"'), " b=2");
  EXPECT_EQ(quoted, "");
}

TEST(TextHelpers, SearchReplaceAndCount) {
  // Matches are taken from the right: the last two letters of "aaa" become "b" and the first one
  // stays.
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAll("", "a", "x"), "");
  EXPECT_EQ(LastPos("ab", "abxab"), 4);
  EXPECT_EQ(LastPos("zz", "abxab"), 0);
  EXPECT_EQ(LastPosBefore("ab", "abxab", 5), 4);
  // The limit bounds the end of the match, not its start. With limit 5 the match on 4 and 5 fits;
  // with limit 4 just the one at 1 does.
  EXPECT_EQ(LastPosBefore("ab", "abxab", 4), 1); // the one at 4 ends at 5
  EXPECT_EQ(LastPosBefore("ab", "abxab", 0), 0);
  EXPECT_EQ(FindFrom("ab", "abxab", 2), 4);
  // A start below 1 is treated as 1.
  EXPECT_EQ(FindFrom("ab", "abxab", -3), 1);
  EXPECT_EQ(FindFrom("AB", "abxab", 1), 0); // byte-exact
  EXPECT_EQ(FindFrom("", "abxab", 1), 0);
  EXPECT_EQ(CountChar("a:b:c", ':'), 2);

  struct Case {
    std::string text;
    int position;
    std::string terminator;
  };
  // A CR and LF side by side count as one line end in either order, but two LFs are two line ends.
  // A text without a line end gives -1, not 0, and empties the terminator.
  const Case cases[] = {{"ab\r", 3, "\r"},   {"a\n\rb", 2, "\n\r"}, {"a\r\nb", 2, "\r\n"},
                        {"a\n\nb", 2, "\n"}, {"a\rb", 2, "\r"},     {"ab", -1, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.position);
    std::string terminator = "old";
    EXPECT_EQ(FindLineEnd(c.text, terminator), c.position);
    EXPECT_EQ(terminator, c.terminator);
  }
}

TEST(TextHelpers, QuotesAndHeaderParameters) {
  EXPECT_EQ(QuoteText("a\"b", '"'), "\"a\"\"b\"");
  EXPECT_EQ(UnquoteText("\"a\"\"b\"", '"'), "a\"b");
  EXPECT_EQ(UnquoteText(QuoteText("x''y", '\''), '\''), "x''y");
  // A lone quote is an opening quote with nothing after it, so the result is empty.
  EXPECT_EQ(UnquoteText("\"", '"'), "");
  EXPECT_EQ(UnquoteText("plain", '"'), "plain");

  struct Case {
    const char *value, *name, *expected;
  };
  // The name is compared without case and as a whole, so "charsetx" is passed over. Blanks around
  // the equals sign are dropped, and a quoted value may hold a semicolon.
  const Case cases[] = {
      {"text/xml; charset=utf-8", "charset", "utf-8"},
      {"text/xml; CharSet = \"ISO-8859-1\" ; x=1", "charset", "ISO-8859-1"},
      {"multipart/mixed; boundary=\"a;b\"", "boundary", "a;b"},
      {"a; charsetx=1; charset=2", "charset", "2"},
      {"a; charset; charset=2", "charset", ""}, // a bare name ends the search
      {"text/plain", "charset", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(HeaderParameter(c.value, c.name), c.expected);
  }
}

TEST(TextHelpers, LinesAndMailAddresses) {
  TStringList lines;
  lines.SetText("Content-Type: a\r\nX-Mailer: b\r\ncontent-length: 3");
  // The first line with the prefix wins, whatever its case; -1 means that no line has it.
  EXPECT_EQ(IndexOfPrefix("CONTENT-", lines), 0);
  EXPECT_EQ(IndexOfPrefix("content-l", lines), 2);
  EXPECT_EQ(IndexOfPrefix("Date", lines), -1);

  EXPECT_EQ(EmailAddressOf(" Fulano <fulano@x.com.br> "), "fulano@x.com.br");
  EXPECT_EQ(EmailAddressOf(" fulano@x.com.br "), "fulano@x.com.br");
  // The description is the text before the angle brackets, without its quotes, or else the text in
  // parentheses after the address.
  EXPECT_EQ(EmailDescriptionOf("\"Fulano de Tal\" <f@x.com>"), "Fulano de Tal");
  EXPECT_EQ(EmailDescriptionOf("Fulano <f@x.com>"), "Fulano");
  EXPECT_EQ(EmailDescriptionOf("f@x.com (Fulano)"), "Fulano");
  EXPECT_EQ(EmailDescriptionOf("f@x.com"), "");
}

TEST(SplitUrl, SplitsEveryPart) {
  struct Case {
    const char *url;
    TUrlParts expected;
  };
  // Missing parts get defaults: protocol http, port 80, 443 or 21 by protocol, path "/" and host
  // localhost. IPv6 brackets are removed, percent escapes stay encoded, an @ after the first path
  // slash is not user data, and a second question mark belongs to the query.
  const Case cases[] = {
      {"https://u:p@[::1]:8443/x/y?z=1",
       {"https", "u", "p", "::1", "8443", "/x/y", "z=1", "/x/y?z=1"}},
      {"nfe.fazenda.sp.gov.br", {"http", "", "", "nfe.fazenda.sp.gov.br", "80", "/", "", "/"}},
      {"HTTPS://host/ws/NFeAutorizacao4.asmx",
       {"HTTPS", "", "", "host", "443", "/ws/NFeAutorizacao4.asmx", "",
        "/ws/NFeAutorizacao4.asmx"}},
      {"ftp://user@host", {"ftp", "user", "", "host", "21", "/", "", "/"}},
      {"http://host:8080/a?b=1?c", {"http", "", "", "host", "8080", "/a", "b=1?c", "/a?b=1?c"}},
      {"http://host/a@b", {"http", "", "", "host", "80", "/a@b", "", "/a@b"}},
      {"http://[fe80::1]/", {"http", "", "", "fe80::1", "80", "/", "", "/"}},
      {"http://u%40x:p%3A@h", {"http", "u%40x", "p%3A", "h", "80", "/", "", "/"}},
      {"http:///x", {"http", "", "", "localhost", "80", "/x", "", "/x"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    const TUrlParts parts = SplitUrl(c.url);
    EXPECT_EQ(parts.Protocol, c.expected.Protocol);
    EXPECT_EQ(parts.User, c.expected.User);
    EXPECT_EQ(parts.Password, c.expected.Password);
    EXPECT_EQ(parts.Host, c.expected.Host);
    EXPECT_EQ(parts.Port, c.expected.Port);
    EXPECT_EQ(parts.Path, c.expected.Path);
    EXPECT_EQ(parts.Query, c.expected.Query);
    EXPECT_EQ(parts.PathWithQuery, c.expected.PathWithQuery);
  }
}

TEST(UnfoldHeaderLine, JoinsContinuationLines) {
  TStringList lines;
  for (const char *line : {"Subject: a", "\tb", "  c", "To: x", "Content-Type: y;", "=z", "",
                           " not a continuation", "Last: 1", "\tend"})
    lines.Add(line);
  int index = 0;
  EXPECT_EQ(UnfoldHeaderLine(lines, index), "Subject: a b c");
  EXPECT_EQ(index, 3);
  EXPECT_EQ(UnfoldHeaderLine(lines, index), "To: x");
  EXPECT_EQ(UnfoldHeaderLine(lines, index), "Content-Type: y; =z");
  // The empty line at index 6 is returned alone. It takes no continuation, so the indented line
  // after it comes back by itself with its blank.
  EXPECT_EQ(UnfoldHeaderLine(lines, index), "");
  EXPECT_EQ(index, 7);
  EXPECT_EQ(UnfoldHeaderLine(lines, index), " not a continuation");
  EXPECT_EQ(UnfoldHeaderLine(lines, index), "Last: 1 end");
  EXPECT_EQ(index, 10);
}

TEST(StreamHelpers, ReadUpToAndWriteAll) {
  vekt::runtime::TMemoryStream stream("abcdef");
  stream.SetPosition(4);
  EXPECT_EQ(StreamReadString(stream, 10), "ef");
  EXPECT_EQ(StreamReadString(stream, 10), "");
  // A count far beyond the data reads what is there, without asking for the
  // memory of the whole count first.
  const std::string big(200000, 'x');
  vekt::runtime::TMemoryStream bigStream(big);
  bigStream.SetPosition(1);
  // From position 1 a request for 2^40 bytes returns the 199999 that are left.
  EXPECT_EQ(StreamReadString(bigStream, int64_t{1} << 40), big.substr(1));
  EXPECT_EQ(StreamReadString(bigStream, INT64_MAX), "");
  bigStream.SetPosition(0);
  EXPECT_EQ(StreamReadString(bigStream, 70000), big.substr(0, 70000));
  EXPECT_EQ(bigStream.Position(), 70000);
  EXPECT_EQ(StreamReadString(bigStream, -1), "");
  stream.SetPosition(1);
  // Writing overwrites in place: three bytes at position 1 replace "bcd", "ef" stays, and the
  // position ends at 4.
  StreamWriteString(stream, std::string("X\0Y", 3));
  EXPECT_EQ(stream.DataString(), std::string("aX\0Yef", 6));
  EXPECT_EQ(stream.Position(), 4);
}
