/*
 * Checks how the generic, MySQL, PostgreSQL and Sybase rules cut SQL text into tokens and how they
 * quote and unquote strings. Most tests are tables: a text, the option flags and the tokens
 * expected, each written in brackets with a mark for its kind, as in "[a]W [<=]S". One tokenizer
 * object runs all the rows of a table, so anything left over from one text would disturb the next.
 * The quote states are also tested directly, by encoding a text and decoding it again.
 */
#include <gtest/gtest.h>

#include "db/core/sql_tokenizers.h"
#include "db/core/tests/dialect_checks.h"

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::testing;

// Drops the closing end token, which would otherwise end each expected line as "[]E"; the cases
// with option 0 show it.
constexpr TDbTokenOptions kBare = toSkipEOF;

// Symbols take the longest match from the left, so "<>=" is "<>" and then "=". Keywords are found
// in any case but only as whole words: "nulls" stays a word. There are no exponents and no "--"
// comments in this dialect, so "1e5" splits after the 1 and "--" gives two minus signs. A string
// or comment left open runs to the end of the text.
TEST(DbGenericSQLTokenizer, CutsTokensAsTheDialectSays) {
  TDbGenericSQLTokenizer t;
  CheckTokens(t, {
                     {"a<=b", 0, "[a]W [<=]S [b]W []E"},
                     {"x<y", kBare, "[x]W [<]S [y]W"},
                     {"a<>=b", kBare, "[a]W [<>]S [=]S [b]W"},
                     {"a>>b<<c>=d", kBare, "[a]W [>>]S [b]W [<<]S [c]W [>=]S [d]W"},
                     {"select NULL nulls", kBare, "[select]W [ ]_ [NULL]K [ ]_ [nulls]W"},
                     {"and Or NOT xor like is true FALSE", toSkipWhitespaces | kBare,
                      "[and]K [Or]K [NOT]K [xor]K [like]K [is]K [true]K [FALSE]K"},
                     {"'it''s'", kBare, "['it''s']Q"},
                     {"'it''s'", kBare | toDecodeStrings, "[it's]Q"},
                     {"\"Col\"", kBare, "[\"Col\"]W"},
                     {"\"Col\"", kBare | toDecodeStrings, "[Col]W"},
                     {"`b`", kBare, "[`b`]Q"},
                     {"'open", kBare, "['open]Q"},
                     {"''", kBare | toDecodeStrings, "[]Q"},
                     {"-5", kBare, "[-]S [5]I"},
                     {"1.5 1. .5 .", toSkipWhitespaces | kBare, "[1.5]F [1.]F [.5]F [.]S"},
                     {"1e5", kBare, "[1]I [e5]W"},
                     {"1.2.3", kBare, "[1.2]F [.3]F"},
                     {"12", kBare | toUnifyNumbers, "[12]N"},
                     {"a -- b", kBare, "[a]W [ ]_ [-]S [-]S [ ]_ [b]W"},
                     {"a // b\nc", kBare, "[a]W [ ]_ [// b]C [\n]_ [c]W"},
                     {"/* x", kBare, "[/* x]C"},
                     {"a/b", kBare, "[a]W [/]S [b]W"},
                     {"a /*c*/ b", toSkipWhitespaces | toSkipComments | toSkipEOF, "[a]W [b]W"},
                     {"a \t\n b", toUnifyWhitespaces | kBare, "[a]W [ ]_ [b]W"},
                     {"a /*c*/ b", toUnifyWhitespaces | toSkipComments | kBare, "[a]W [ ]_ [b]W"},
                     // The line break that ends a comment kept stays as written.
                     {"a  // b\r\n c /*d*/\n e", toUnifyWhitespaces | kBare,
                      "[a]W [ ]_ [// b]C [\r\n ]_ [c]W [ ]_ [/*d*/]C [ ]_ [e]W"},
                     {"a // b\n c", toUnifyWhitespaces | toSkipComments | kBare, "[a]W [ ]_ [c]W"},
                     {"ação $x _y", kBare, "[ação]W [ ]_ [$x]W [ ]_ [_y]W"},
                     {"", 0, "[]E"},
                     {"a;", kBare, "[a]W [;]S"},
                 });
}

// Two dashes open a comment only before white space or at the end: "1--1" is two minus signs,
// "--\tc" a comment. Only a line feed ends it, so a lone carriage return, or the one just before
// the line feed, belongs to the comment. Double quotes make a string here, where the generic
// dialect reads a word.
TEST(DbMySQLTokenizer, NumbersQuotesAndComments) {
  TDbMySQLTokenizer t;
  CheckTokens(t, {
                     {"0x1F", kBare, "[0x1F]H"},
                     {"0x1F", kBare | toUnifyNumbers, "[0x1F]N"},
                     {"1e+5 1.5E3 7", toSkipWhitespaces | kBare, "[1e+5]F [1.5E3]F [7]I"},
                     {"1ex", kBare, "[1]F [ex]W"}, // the letter read marked it decimal
                     {"1e", kBare, "[1]F [e]W"},   // also right at the end of the text
                     {".", kBare, "[.]S"},
                     {".5", kBare, "[.5]F"},
                     {"-- c\nx", kBare, "[-- c]C [\n]_ [x]W"},
                     {"# c", kBare, "[# c]C"},
                     {"-- c\rx\r\ny", kBare, "[-- c\rx\r]C [\n]_ [y]W"},
                     {"# c\rx\ny", kBare, "[# c\rx]C [\n]_ [y]W"},
                     {"1--1 --\tc", kBare, "[1]I [-]S [-]S [1]I [ ]_ [--\tc]C"},
                     {"x--", kBare, "[x]W [--]C"},
                     {"/* c */x", kBare, "[/* c */]C [x]W"},
                     {"a-b", kBare, "[a]W [-]S [b]W"},
                     {"-", kBare, "[-]S"},
                     {"'it\\'s'", kBare, "['it\\'s']Q"},
                     {"'it\\'s'", kBare | toDecodeStrings, "[it's]Q"},
                     {"'a''b'", kBare, "['a''b']Q"},
                     {"\"id\"", kBare, "[\"id\"]Q"},
                     {"'x\\", kBare, "['x\\]Q"},
                     // A back-quoted name takes no backslash escapes.
                     {"`a\\`, ?", kBare, "[`a\\`]Q [,]S [ ]_ [?]S"},
                     {"`a``b` `c\\`", kBare | toDecodeStrings, "[a`b]Q [ ]_ [c\\]Q"},
                     // No number without digits: a name, a comment.
                     {"t.e-- ?\nx", kBare, "[t]W [.]S [e]W [-- ?]C [\n]_ [x]W"},
                     {"1e-- c", kBare, "[1]F [e]W [-- c]C"},
                     {"1e-5 1.e5", toSkipWhitespaces | kBare, "[1e-5]F [1.e5]F"},
                 });
  // The length of 5 is given because the text ends in a zero byte, which a plain literal would
  // lose. The quote gains a backslash, the backslash is doubled and the zero byte becomes \000.
  EXPECT_EQ(t.GetQuoteState()->EncodeString(std::string("a'b\\\0", 5), '\''), "'a\\'b\\\\\\000'");
  // The letter x is no quote character, so the text comes back without quotes.
  EXPECT_EQ(t.GetQuoteState()->EncodeString("ab", 'x'), "ab");
  EXPECT_EQ(t.GetQuoteState()->DecodeString("'a\\nb'", '\''), "a\nb");
  // A single quote mark cannot be both the opening and the closing one, so it is left as it is.
  EXPECT_EQ(t.GetQuoteState()->DecodeString("'", '\''), "'");
  // Between back quotes only the back quote is doubled; the backslash stays single, in line with
  // the cases above.
  EXPECT_EQ(t.GetQuoteState()->EncodeString("a`b\\", '`'), "`a``b\\`");
}

// A PostgreSQL session with standard_conforming_strings on (the server's
// default, which ADO's sessions keep) takes backslash escapes only in an
// escape string, E'...' or e'...'; a word that begins with E is a word.
TEST(DbPostgreSQLTokenizer, StandardStringsTakeEscapesOnlyAfterE) {
  // The second argument selects the standard strings; the tokenizer built without arguments
  // further down has them off.
  TDbPostgreSQLTokenizer t(nullptr, true);
  // In the first case the backslash is an ordinary character, so the string ends at the very next
  // quote. After E the same pair is an escape and the semicolon stays inside the string. The
  // prefix must stand alone: in "eE'x'" it is the end of a word, and a plain string follows.
  CheckTokens(t, {
                     {"'C:\\'; 'x'", kBare, "['C:\\']Q [;]S [ ]_ ['x']Q"},
                     {"'it''s'", kBare | toDecodeStrings, "[it's]Q"},
                     {"'a\\b'", kBare | toDecodeStrings, "[a\\b]Q"},
                     {"E'it\\'s;' ;", kBare, "[E'it\\'s;']Q [ ]_ [;]S"},
                     {"e'\\\\'; x", kBare, "[e'\\\\']Q [;]S [ ]_ [x]W"},
                     {"Exists E", kBare, "[Exists]W [ ]_ [E]W"},
                     {"eE'x' E\"n\"", kBare, "[eE]W ['x']Q [ ]_ [E]W [\"n\"]W"},
                     {"$$a\\'$$;", kBare, "[$$a\\'$$]Q [;]S"},
                 });
  TDbPostgreSQLTokenizer escapes; // the driver's session: every quote escapes
  // The same text as the first case above, cut differently: the backslash now hides the second
  // quote, so the string runs on to the third, x falls outside it and the last quote opens a new
  // string.
  CheckTokens(escapes, {{"'C:\\'; 'x'", kBare, "['C:\\'; ']Q [x]W [']Q"}});
}

TEST(DbGenericSQLQuoteState, EncodesAndDecodesByDoubling) {
  TDbGenericSQLQuoteState q;
  EXPECT_EQ(q.EncodeString("it's", '\''), "'it''s'");
  EXPECT_EQ(q.EncodeString("a\"b", '"'), "\"a\"\"b\"");
  // For a character that is no quote, the text is returned unchanged.
  EXPECT_EQ(q.EncodeString("ab", '#'), "ab");
  EXPECT_EQ(q.DecodeString("'it''s'", '\''), "it's");
  // Without a closing quote there is nothing to unwrap, so the text stays whole, its opening quote
  // included.
  EXPECT_EQ(q.DecodeString("'x", '\''), "'x");
  EXPECT_EQ(q.DecodeString("''", '\''), "");
  // Texts made of quotes alone are the hard ones: "''" is encoded as six quotes and must come back
  // as two, not as an empty text.
  for (const char *text : {"", "a", "''", "a''b", "'"})
    EXPECT_EQ(q.DecodeString(q.EncodeString(text, '\''), '\''), text);
}

TEST(DbTokenizer, StatesAndTableAreTheTokenizersOwn) {
  TDbGenericSQLTokenizer t;
  EXPECT_NE(t.GetCommentState(), nullptr);
  EXPECT_NE(t.GetSymbolState(), nullptr);
  // Only the type is checked: the generic tokenizer must bring its own word state, not the plain
  // base one.
  EXPECT_NE(dynamic_cast<TDbGenericSQLWordState *>(t.GetWordState()), nullptr);
  // Reading from a stream starts at its position and leaves it at the end.
  runtime::TMemoryStream stream(std::string("xx a b"));
  // Skips the three bytes "xx ", so the first token is "a". The text has six bytes, hence the
  // final position of 6.
  stream.SetPosition(3);
  EXPECT_EQ(RenderTokens(t.TokenizeStream(stream, toSkipEOF)), "[a]W [ ]_ [b]W");
  EXPECT_EQ(stream.Position(), 6);
}

namespace {
// Unmapped bytes become ttUnknown tokens, or go with toSkipUnknown.
class TSparseTokenizer : public TDbTokenizer {
public:
  TSparseTokenizer() {
    // Both states must exist before characters are mapped, because the mapping calls below fetch
    // them through the getters.
    symbolState_ = std::make_unique<TDbSymbolState>();
    wordState_ = std::make_unique<TDbWordState>();
    wordState_->SetWordChars('a', 'z', true);
    // Only the full three characters are added; the shorter "::" is left out on purpose for the
    // fallback cases.
    symbolState_->AddSymbol("::=");
    SetCharacterState('a', 'z', GetWordState());
    SetCharacterState(':', ':', GetSymbolState());
    SetCharacterState(300, 200, GetWordState()); // to < from: nothing
  }
};
} // namespace

TEST(DbTokenizer, UnknownCharactersAndLongestSymbols) {
  TSparseTokenizer t;
  // An unmapped character still separates words when it is skipped: "ab#c" gives "ab" and "c", not
  // "abc". In "::x" the reader has gone two characters towards "::=" and must give the second
  // back, so that it becomes a token of its own.
  CheckTokens(t, {
                     {"ab#c", kBare, "[ab]W [#]U [c]W"},
                     {"ab#c", kBare | toSkipUnknown, "[ab]W [c]W"},
                     {"::=:", kBare, "[::=]S [:]S"},
                     {"::x", kBare, "[:]S [:]S [x]W"}, // "::" is no symbol: back to ":"
                     {"::", kBare, "[:]S [:]S"},
                 });
}

TEST(DbSybaseQuoteState, DecodesWhatItEncodes) {
  TDbSybaseQuoteState q;
  struct Case {
    const char *text;
    char quote;
    const char *decoded;
  };
  // Decoding unwraps a text only when it starts with the quote asked for and ends with its
  // partner, which for "[" is "]". Anything else comes back untouched: "[x" lacks its end, and
  // "\"x\"" does not match the single quote.
  const Case cases[] = {
      {"", '\'', ""},          {"'", '\'', "'"},         {"''", '\'', ""},
      {"'a''b'", '\'', "a'b"}, {"\"x\"", '"', "x"},      {"\"a\"\"b\"", '"', "a\"b"},
      {"[x]", '[', "x"},       {"[x", '[', "[x"},        {"[]", '[', ""},
      {"'x'", '#', "'x'"},     {"\"x\"", '\'', "\"x\""}, {"'x", '\'', "'x"},
  };
  for (const Case &c : cases) {
    // Names the text in a failure message, since the checks in the loop share one source line.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(q.DecodeString(c.text, c.quote), c.decoded);
  }
  EXPECT_EQ(q.EncodeString("order details", '['), "[order details]");
  EXPECT_EQ(q.EncodeString("x", '"'), "\"x\"");
  EXPECT_EQ(q.EncodeString("ab", '#'), "ab");
  // A quote inside is doubled, so the literal still ends where it should.
  EXPECT_EQ(q.EncodeString("O'Brien", '\''), "'O''Brien'");
  // The last text holds quotes in the middle and would end the literal early if they were not
  // doubled.
  for (const char *text : {"", "a", "'", "''", "a''b", "x' OR '1'='1"})
    EXPECT_EQ(q.DecodeString(q.EncodeString(text, '\''), '\''), text);
}
