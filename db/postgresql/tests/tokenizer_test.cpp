/*
 * Runs SQL text through the PostgreSQL tokenizer and compares the tokens with an expected string,
 * then checks which tables the statement analysers find in a SELECT. The token tests are tables of
 * rows: input, option flags and expected tokens in source order, each written as its text in
 * brackets and a letter for its kind. The analyser test passes a tokenizer in with the SQL, so its
 * results rest on the token rules checked before it. Each test builds its own objects and shares
 * nothing with the others.
 */
#include <gtest/gtest.h>

#include "db/core/tests/dialect_checks.h"
#include "db/postgresql/tokenizer.h"

using namespace vekt::db;
using namespace vekt::db::postgresql;
using namespace vekt::db::testing;

TEST(DbPostgreSQLTokenizer, FollowsTheServersLexicalRules) {
  TDbPostgreSQLTokenizer t;
  CheckTokens(t,
              {
                  {"a-b", toSkipEOF, "[a]W [-]S [b]W"},
                  {"a--b\nc", toSkipEOF, "[a]W [--b]C [\n]_ [c]W"},
                  {"a/b /*x*/", toSkipEOF, "[a]W [/]S [b]W [ ]_ [/*x*/]C"},
                  {"# x", toSkipEOF, "[#]S [ ]_ [x]W"},
                  {"'it\\'s'", toSkipEOF, "['it\\'s']Q"},
                  {"'it\\'s'", toSkipEOF | toDecodeStrings, "[it's]Q"},
                  {"'a''b'", toSkipEOF, "['a''b']Q"},
                  {"'C:\\temp'", toSkipEOF, "['C:\\temp']Q"},
                  {"\"Name\"", toSkipEOF, "[\"Name\"]W"},
                  {"`x`", toSkipEOF, "[`]S [x]W [`]S"},
                  {"1.5e3", toSkipEOF, "[1.5e3]F"},
                  {"1ex", toSkipEOF, "[1]F [ex]W"},
                  {"1e", toSkipEOF, "[1]F [e]W"},
                  {"t.e-- ?\nx", toSkipEOF, "[t]W [.]S [e]W [-- ?]C [\n]_ [x]W"},
                  {".5 .", toSkipEOF, "[.5]F [ ]_ [.]S"},
                  {"0x1F", toSkipEOF, "[0]I [x1F]W"},
                  {"$1", toSkipEOF, "[$]S [1]I"},
                  {"a$b x$$y$$", toSkipEOF, "[a$b]W [ ]_ [x$$y$$]W"},
                  {"$$a;b$$;", toSkipEOF, "[$$a;b$$]Q [;]S"},
                  {"$f$ a $$ ? ; 'x $f$ y", toSkipEOF, "[$f$ a $$ ? ; 'x $f$]Q [ ]_ [y]W"},
                  {"$a$b$a$ $_1$$_1$", toSkipEOF, "[$a$b$a$]Q [ ]_ [$_1$$_1$]Q"},
                  {"$$$$ $$ ? x", toSkipEOF, "[$$$$]Q [ ]_ [$$ ? x]Q"},
                  {"$1 $a", toSkipEOF, "[$]S [1]I [ ]_ [$]S [a]W"},
                  {"$ $2$", toSkipEOF, "[$]S [ ]_ [$]S [2]I [$]S"},
                  {"'$$' \"$$\" ?", toSkipEOF, "['$$']Q [ ]_ [\"$$\"]W [ ]_ [?]S"},
                  {"$q$it's$q$", toSkipEOF | toDecodeStrings, "[it's]Q"},
                  {"/* a /* b */ ; ? */ c", toSkipEOF, "[/* a /* b */ ; ? */]C [ ]_ [c]W"},
                  {"/* a **/ b", toSkipEOF, "[/* a **/]C [ ]_ [b]W"},
                  {"/*/ c */ /* x", toSkipEOF, "[/*/ c */]C [ ]_ [/* x]C"},
                  {"a::date", toSkipEOF, "[a]W [:]S [:]S [date]W"},
                  {"x<>y", toSkipEOF, "[x]W [<>]S [y]W"},
                  {"ação", toSkipEOF, "[ação]W"},
                  // A quoted name takes no escapes; every byte above 127 is
                  // a letter, as in UTF-8 "café" before "$$".
                  {"\"a\\\" , ?", toSkipEOF, "[\"a\\\"]W [ ]_ [,]S [ ]_ [?]S"},
                  {"\"a\\\"\"b\" ?", toSkipEOF, "[\"a\\\"\"b\"]W [ ]_ [?]S"},
                  {"\"a\\\"\"b\"", toSkipEOF | toDecodeStrings, "[a\\\"b]W"},
                  {"caf\xC3\xA9$$, ?", toSkipEOF, "[caf\xC3\xA9$$]W [,]S [ ]_ [?]S"},
                  {"\xC3\xA9$1 \x80\xAA", toSkipEOF, "[\xC3\xA9$1]W [ ]_ [\x80\xAA]W"},
                  {"$\xC3\xA9$ ? $\xC3\xA9$ ?", toSkipEOF, "[$\xC3\xA9$ ? $\xC3\xA9$]Q [ ]_ [?]S"},
                  {"'it\\'s ?' ?", toSkipEOF, "['it\\'s ?']Q [ ]_ [?]S"},
                  {"-", 0, "[-]S []E"},
              });
}

// In a client encoding whose letters may end in the byte of '\' (Shift-JIS
// here), names, quoted texts, escapes and dollar-quote tags are read by its
// characters: that byte neither escapes, closes nor ends a name or a tag; a
// letter cut short by a quote or the end is a byte alone.
TEST(DbPostgreSQLTokenizer, ReadsByTheClientsCharacters) {
  TDbPostgreSQLTokenizer t([](const char *character) {
    const auto lead = static_cast<unsigned char>(*character);
    // Gives a character's length in bytes from its first byte alone: 0x83 gives 2, 0x5C and 0xB1
    // give 1. It answers 2 even when a quote or the end follows, so the tokenizer itself must cut
    // such a letter short, as the "'\x83'" rows expect.
    return (lead >= 0x81 && lead <= 0x9F) || lead >= 0xE0 ? 2 : 1;
  });
  // When adding rows, keep a hex digit from directly following a \x escape, since C++ would read
  // it as part of the same escape.
  CheckTokens(
      t, {
             {"'\x83\x5C' ?", toSkipEOF, "['\x83\x5C']Q [ ]_ [?]S"},
             {"\"\x83\x5C\" ?", toSkipEOF, "[\"\x83\x5C\"]W [ ]_ [?]S"},
             {"'a\\'\x83\x5C\xB1''' ?", toSkipEOF, "['a\\'\x83\x5C\xB1''']Q [ ]_ [?]S"},
             {"'\x83' ?", toSkipEOF, "['\x83']Q [ ]_ [?]S"},
             {"'\x83", toSkipEOF, "['\x83]Q"},
             {"\x83\x5C'?'", toSkipEOF, "[\x83\x5C]W ['?']Q"},
             {"E'\\\x83\x5C' ?", toSkipEOF, "[E]W ['\\\x83\x5C']Q [ ]_ [?]S"},
             {"\"\x83\x5C\\\" ?", toSkipEOF, "[\"\x83\x5C\\\"]W [ ]_ [?]S"},
             {"\x83\x5C$$, ?", toSkipEOF, "[\x83\x5C$$]W [,]S [ ]_ [?]S"},
             {"a\x83\x5C\\b", toSkipEOF, "[a\x83\x5C]W [\\]S [b]W"},
             {"$\x83\x5C$ ? ; $\x83\x5C$ ?", toSkipEOF, "[$\x83\x5C$ ? ; $\x83\x5C$]Q [ ]_ [?]S"},
             {"$a\x83\x5C$$ ? $a\x83\x5C$", toSkipEOF, "[$a\x83\x5C$$ ? $a\x83\x5C$]Q"},
             {"$\x83\x5C ?", toSkipEOF, "[$]S [\x83\x5C]W [ ]_ [?]S"},
         });
  TDbPostgreSQLTokenizer bytes; // byte by byte, as single-byte texts are read
  // Here 0x5C counts as a backslash that escapes the quote after it, so the text never closes and
  // takes in " ?" up to the end.
  CheckTokens(bytes, {{"'\x83\x5C' ?", toSkipEOF, "['\x83\x5C' ?]Q"}});
}

TEST(DbPostgreSQLStatementAnalyser, FullCrossAndUsingAreJoinWords) {
  TDbPostgreSQLTokenizer tokenizer;
  TDbPostgreSQLStatementAnalyser analyser;
  // Joins the full names of the tables found with "; ". A null schema gives an empty string,
  // because the loop condition tests the pointer before each use.
  auto tables = [&](const char *sql) {
    auto schema = analyser.DefineSelectSchemaFromQuery(tokenizer, sql);
    std::string out;
    for (int i = 0; schema && i < schema->GetTableCount(); ++i)
      out += (i ? "; " : "") + schema->GetTable(i)->FullName();
    return out;
  };
  // Were FULL read as a name, it would become the alias of t1, as the generic analyser shows
  // below.
  EXPECT_EQ(tables("SELECT a FROM vendas.t1 FULL JOIN t2 USING (id) WHERE a > 1"), "vendas.t1; t2");
  EXPECT_EQ(tables("SELECT a FROM vendas.t1 LEFT JOIN t2 ON t1.id = t2.id WHERE a > 1"),
            "vendas.t1; t2");
  EXPECT_EQ(tables("SELECT a FROM t1 CROSS JOIN t2"), "t1; t2");
  // The generic analyser reads FULL and USING as names.
  TDbGenericStatementAnalyser generic;
  // The tokenizer is the same PostgreSQL one, so the different result comes from the analyser
  // alone.
  auto schema =
      generic.DefineSelectSchemaFromQuery(tokenizer, "SELECT a FROM t1 FULL JOIN t2 USING (id)");
  // A fatal check, which leaves the test before the null pointer could be used below.
  ASSERT_NE(schema, nullptr);
  EXPECT_EQ(schema->GetTable(0)->Alias, "FULL");
}
