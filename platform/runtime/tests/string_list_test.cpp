/*
 * Checks a list of texts that can be edited by index, kept sorted, read as name and value pairs,
 * and turned into one text and back. The settings for letter case, sorting, duplicates, separator,
 * delimiter and quote belong to the list and steer later calls, so several tests change them
 * halfway and go on with the same lines. Small lists are built by one helper and compared as plain
 * vectors by another, and tables of cases cover the splitting and quoting rules. The file tests
 * work in a temporary folder.
 */
#include <gtest/gtest.h>

#include "platform/runtime/string_list.h"

#include "platform/runtime/files.h"
#include "platform/testing/test_support.h"

#include <filesystem>
#include <functional>
#include <vector>

using namespace vekt::runtime;
namespace fs = std::filesystem;
using vekt::testing::MessageOf;
using vekt::testing::TempFolder;

// Copies the lines into a vector, so that one comparison covers count, order and content, and a
// failure prints both sides.
static std::vector<std::string> Lines(const TStringList &list) {
  return {list.begin(), list.end()};
}

// Adds to a list with default settings, which is unsorted: the lines keep the order given, and
// duplicates stay.
static TStringList ListOf(std::initializer_list<const char *> texts) {
  TStringList list;
  for (const char *s : texts)
    list.Add(s);
  return list;
}

TEST(TStringList, AddInsertDeleteAndIndexOf) {
  TStringList list;
  EXPECT_EQ(list.Add("Beta"), 0);
  EXPECT_EQ(list.Add("ação"), 1);
  list.Insert(0, "alfa");
  // An index equal to the count, 3 here, is still allowed and appends; one higher raises.
  list.Insert(3, "beta");
  EXPECT_EQ(Lines(list), std::vector<std::string>({"alfa", "Beta", "ação", "beta"}));
  EXPECT_EQ(list.IndexOf("BETA"), 1); // letter case ignored, first match
  EXPECT_EQ(list.IndexOf("AÇÃO"), 2); // accented letters too
  EXPECT_EQ(list.IndexOf("gama"), -1);
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf("beta"), 3);
  EXPECT_EQ(list.IndexOf("AÇÃO"), -1);
  list.Put(0, "ALFA");
  list.Delete(1);
  EXPECT_EQ(Lines(list), std::vector<std::string>({"ALFA", "ação", "beta"}));
  EXPECT_EQ(list[2], "beta");
  TStringList more = ListOf({"x", "y"});
  list.AddStrings(more);
  // The list is its own source here: 3 lines and 2 more make 5, and these must become exactly 10,
  // so the loop must not run on into the lines it is adding.
  list.AddStrings(list);
  EXPECT_EQ(list.Count(), 10);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(TStringList, BadIndexAndSortedListRulesRaise) {
  TStringList list = ListOf({"a", "b"});
  TStringList sorted = ListOf({"b", "a"});
  // Turning sorting on also sorts the lines already there: b, a becomes a, b.
  sorted.SetSorted(true);
  struct Case {
    const char *name;
    std::function<void()> call;
    const char *message;
  };
  // Exchange and Move get one good and one bad index, and the message must name the bad one. The
  // calls on the sorted list use good indexes, so only the rule about sorting can raise.
  const Case cases[] = {
      {"get", [&] { (void)list[2]; }, "List index out of bounds (2)"},
      {"put", [&] { list.Put(-1, "x"); }, "List index out of bounds (-1)"},
      {"delete", [&] { list.Delete(2); }, "List index out of bounds (2)"},
      {"insert", [&] { list.Insert(3, "x"); }, "List index out of bounds (3)"},
      {"names", [&] { (void)list.Names(5); }, "List index out of bounds (5)"},
      {"exchange", [&] { list.Exchange(1, 2); }, "List index out of bounds (2)"},
      {"move", [&] { list.Move(0, -1); }, "List index out of bounds (-1)"},
      {"insert into sorted", [&] { sorted.Insert(0, "c"); },
       "Operation not allowed on sorted list"},
      {"put into sorted", [&] { sorted.Put(0, "c"); }, "Operation not allowed on sorted list"},
      {"move in sorted", [&] { sorted.Move(0, 1); }, "Operation not allowed on sorted list"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageOf<EListError>(c.call), c.message);
  }
  // A call that raises must leave the lines as they were, so the checks have to come before the
  // first change.
  EXPECT_EQ(Lines(list), std::vector<std::string>({"a", "b"}));
  EXPECT_EQ(Lines(sorted), std::vector<std::string>({"a", "b"}));
}

TEST(TStringList, SortIgnoresWindows1252CaseAndSortedListKeepsOrder) {
  TStringList list = ListOf({"banana", "Água", "abacate", "ÉPOCA", "zebra", "Epa", "água"});
  list.Sort();
  // Á and É sort after every ASCII letter, as AnsiCompareText orders them.
  const std::vector<std::string> caseless = {"abacate", "banana", "Epa",  "zebra",
                                             "Água",    "água",   "ÉPOCA"};
  // Água and água are equal when case is ignored, and they stay in the order in which they were
  // added.
  EXPECT_EQ(Lines(list), caseless);

  TStringList sorted;
  sorted.SetSorted(true);
  struct Case {
    TDuplicates duplicates;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {dupIgnore, {"a", "B", "c"}},
      {dupAccept, {"a", "b", "B", "c"}}, // a duplicate goes before its equals
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.duplicates);
    // Clearing drops the lines but not the sorting, so the next case starts empty and still in
    // sorted mode.
    sorted.Clear();
    sorted.SetDuplicates(c.duplicates);
    for (const char *s : {"c", "B", "a", "b"})
      sorted.Add(s);
    EXPECT_EQ(Lines(sorted), c.expected);
    int index = -1;
    EXPECT_TRUE(sorted.Find("b", index));
    EXPECT_EQ(index, 1); // the first of equal texts
    // A failed search still sets the index, to the place where the text would go: after a, b, B it
    // is 3, after a, B it is 2.
    EXPECT_FALSE(sorted.Find("bb", index));
    EXPECT_EQ(index, c.duplicates == dupAccept ? 3 : 2);
    EXPECT_EQ(sorted.IndexOf("C"), static_cast<int>(c.expected.size()) - 1);
  }
  // The list still holds a, b, B, c from the last case, so A counts as a duplicate of a, and d
  // goes in at the end, at 4.
  sorted.SetDuplicates(dupError);
  EXPECT_THROW(sorted.Add("A"), EStringListError);
  EXPECT_EQ(sorted.Add("d"), 4);

  // Case-sensitive order is by byte value.
  sorted.SetCaseSensitive(true);
  // Changing the case rule must sort the lines again, or later searches would rely on the old
  // order. B is 0x42 and a is 0x61, so B moves to the front.
  EXPECT_EQ(Lines(sorted), std::vector<std::string>({"B", "a", "b", "c", "d"}));
}

TEST(TStringList, TextUsesCrLfAndSplitsOnAnyLineBreak) {
  struct Case {
    const char *name;
    std::string text;
    std::vector<std::string> lines;
  };
  // A line break ends a line instead of parting two, so the four breaks around x give four lines.
  // The text with the NUL is built with its length, 5, because a plain literal would stop at the
  // NUL.
  const Case cases[] = {
      {"empty", "", {}},
      {"one line, no break", "abc", {"abc"}},
      {"trailing break adds no line", "a\r\nb\r\n", {"a", "b"}},
      {"CR, LF and CR LF", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
      {"empty lines kept", "\r\n\r\nx\n\n", {"", "", "x", ""}},
      {"NUL is an ordinary byte", std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The old line shows that the new text replaces the content and is not added to it.
    TStringList list = ListOf({"old"});
    list.SetText(c.text);
    EXPECT_EQ(Lines(list), c.lines);
    // Written back, the last line gets a break as well, and other breaks turn into CR LF: abc
    // returns as abc and CR LF, so text does not always come back byte for byte.
    std::string expected;
    for (const std::string &line : c.lines)
      expected += line + "\r\n";
    EXPECT_EQ(list.Text(), expected);
  }
}

TEST(TStringList, NamesAndValuesUseTheFirstSeparatorAndTheFirstMatch) {
  TStringList list = ListOf({"semnome", "UF=SP", "url=http://a?b=c", "=vazio", "uf=RJ"});
  EXPECT_EQ(list.Names(0), "");
  EXPECT_EQ(list.ValueFromIndex(0), "");
  EXPECT_EQ(list.Names(2), "url");
  EXPECT_EQ(list.ValueFromIndex(2), "http://a?b=c");
  EXPECT_EQ(list.Values("uf"), "SP"); // first match, letter case ignored
  EXPECT_EQ(list.IndexOfName("UF"), 1);
  // A line without a separator has no name at all, while =vazio has an empty one. Names gives an
  // empty text for both, but the search finds only the second, at 3.
  EXPECT_EQ(list.IndexOfName(""), 3);
  EXPECT_EQ(list.IndexOfName("semnome"), -1);
  EXPECT_EQ(list.Values("nada"), "");

  // The whole line is replaced, name included, so UF=SP takes the lower case of the call.
  list.SetValues("uf", "MG");
  EXPECT_EQ(list[1], "uf=MG");
  list.SetValues("novo", "1");
  EXPECT_EQ(list[5], "novo=1");
  // An empty value deletes the line, which brings the six lines down to five; a name that is not
  // there adds nothing.
  list.SetValues("url", "");
  EXPECT_EQ(list.IndexOfName("url"), -1);
  EXPECT_EQ(list.Count(), 5);
  list.SetValues("ausente", ""); // nothing to delete
  EXPECT_EQ(list.Count(), 5);

  list.SetNameValueSeparator(':');
  list.Add("Content-Type: text/xml");
  // The value starts right after the separator, so the blank stays in it.
  EXPECT_EQ(list.Values("content-type"), " text/xml");

  TStringList sorted = ListOf({"b=1", "c=2"});
  sorted.SetSorted(true);
  // Put and Insert raise on a sorted list, yet setting a value has to work there and keep the
  // order: a=0 comes in last but ends up first.
  sorted.SetValues("b", "9");
  sorted.SetValues("a", "0");
  EXPECT_EQ(Lines(sorted), std::vector<std::string>({"a=0", "b=9", "c=2"}));
}

TEST(TStringList, DelimitedTextQuotesWhatNeedsItAndReadsItBack) {
  struct Case {
    const char *name;
    std::vector<std::string> lines;
    std::string text;
  };
  // A single empty text is written as a pair of quotes, since written bare it would look like an
  // empty list. Texts with a blank, delimiter, quote or control character are quoted, with inner
  // quotes doubled, so that reading gives the same lines again.
  const Case written[] = {
      {"plain", {"a", "b", "c"}, "a,b,c"},
      {"empty texts", {"a", "", "b"}, "a,,b"},
      {"one empty text", {""}, "\"\""},
      {"nothing", {}, ""},
      {"blank, delimiter and quote", {"a b", "c,d", "e\"f"}, "\"a b\",\"c,d\",\"e\"\"f\""},
      {"control character", {"a\tb"}, "\"a\tb\""},
  };
  for (const Case &c : written) {
    SCOPED_TRACE(c.name);
    TStringList list;
    for (const std::string &s : c.lines)
      list.Add(s);
    EXPECT_EQ(list.CommaText(), c.text);
    TStringList back;
    back.SetCommaText(c.text);
    EXPECT_EQ(Lines(back), c.lines);
  }

  const Case read[] = {
      {"blanks separate", {"a", "b", "c"}, "  a b,c  "},
      {"blanks around delimiters", {"a", "b"}, "a , b"},
      {"leading delimiter", {"", "a"}, ",a"},
      {"trailing delimiter", {"a", ""}, "a,"},
      {"trailing delimiter then blank", {"a"}, "a, "},
      {"consecutive delimiters", {"a", "", "b"}, "a,,b"},
      {"quote ends the text", {"ab", "cd"}, "\"ab\"cd"},
      {"unclosed quote runs to the end", {"ab,c"}, "\"ab,c"},
      {"doubled quote", {"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {"NUL separates like a blank", {"a", "b"}, std::string("a\0b", 3)},
  };
  for (const Case &c : read) {
    SCOPED_TRACE(c.name);
    TStringList list = ListOf({"old"});
    list.SetCommaText(c.text);
    EXPECT_EQ(Lines(list), c.lines);
  }
}

TEST(TStringList, DelimitedTextFollowsDelimiterQuoteAndStrictness) {
  TStringList list;
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  // Outside strict mode blanks separate too: the one after the closing quote makes x a third line,
  // while the comma and blanks within the quotes stay text.
  list.SetDelimitedText("a@b.com; 'Fulano, de Tal' x");
  EXPECT_EQ(Lines(list), std::vector<std::string>({"a@b.com", "Fulano, de Tal", "x"}));
  EXPECT_EQ(list.DelimitedText(), "a@b.com;'Fulano, de Tal';x");
  // Comma text brings its own comma and double quote, whatever the list is set to. It must leave
  // those settings alone, because the strict part below still splits at the semicolon.
  EXPECT_EQ(list.CommaText(), "a@b.com,\"Fulano, de Tal\",x");

  list.SetStrictDelimiter(true);
  // Strict mode splits at the delimiter alone, so blanks survive, and three semicolons give four
  // lines, the last two empty. Blanks then need no quotes when written.
  list.SetDelimitedText(" a b ;c;;");
  EXPECT_EQ(Lines(list), std::vector<std::string>({" a b ", "c", "", ""}));
  EXPECT_EQ(list.DelimitedText(), " a b ;c;;");
}

class TStringListFileTest : public ::testing::Test {
protected:
  // Must stand before dir_, since members are initialised in the order of declaration and dir_
  // reads the path from here.
  TempFolder temp_;
  const std::string dir_ = temp_.Path();
};

TEST_F(TStringListFileTest, SavesAndLoadsBytesAsTheyAre) {
  const std::string path = dir_ + "/lista.txt";
  TStringList list = ListOf({"São Paulo", "\x80 10"});
  list.SaveToFile(path);
  // The letter ã is the single byte E3 both in memory and in the file: saving converts nothing and
  // adds only the line breaks.
  EXPECT_EQ(ReadFileBytes(path), "S\xE3o Paulo\r\n\x80 10\r\n");
  WriteFileAtomically(path, "um\ndois\r\ntr\xEAs");
  list.LoadFromFile(path);
  EXPECT_EQ(Lines(list), std::vector<std::string>({"um", "dois", "três"}));
}

TEST_F(TStringListFileTest, FileErrorsNameTheFileAndTheReason) {
  TStringList list = ListOf({"kept"});
  const std::string missing = dir_ + "/nada.txt";
  EXPECT_EQ(MessageOf<EFOpenError>([&] { list.LoadFromFile(missing); }),
            "Cannot open file \"" + missing + "\". No such file or directory");
  // A failed load keeps the old lines, so the content may be replaced only once the file has been
  // opened.
  EXPECT_EQ(Lines(list), std::vector<std::string>({"kept"}));

  const std::string inMissingFolder = dir_ + "/sem/pasta.txt";
  EXPECT_EQ(MessageOf<EFCreateError>([&] { list.SaveToFile(inMissingFolder); }),
            "Cannot create file \"" + inMissingFolder + "\". No such file or directory");
}
