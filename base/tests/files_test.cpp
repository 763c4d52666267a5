/*
 * Checks the helpers for versions, scrambled text, paths, file lists, text files and logs. Those
 * that touch the disk run in FilesTest, which gives each test a temporary folder and counts its
 * entries to find files left behind. Names passed in and listed are Windows-1252 text, while the
 * names on disk are UTF-8, and the tests with accents look at both sides. Errors are handled in
 * two ways: writing a text file raises EFCreateError, while writing a log line loses the line and
 * carries on.
 */
#include <gtest/gtest.h>

#include "base/files.h"

#include "base/compress.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/files.h"
#include "platform/testing/test_support.h"

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <optional>
#include <regex>

using namespace vekt::base;
using vekt::runtime::ReadFileBytes;
using vekt::runtime::TStringList;
namespace fs = std::filesystem;
using vekt::testing::MessageOf;
using vekt::testing::TempFolder;

TEST(CompararVersoes, ComparesNumericPartsAsNumbersAndOthersAsText) {
  struct Case {
    const char *a, *b;
    double expected;
    // Cases that leave this out are split at dots.
    char separator = '.';
  };
  // Each part contributes 1, 0 or -1 times a power of ten, with the last part weighing 1, and a
  // missing part counts as 0. For "2.0" against "1.99.99" that is +100 for 2 > 1, then -10 and -1
  // for 0 < 99. Callers should rely on the sign.
  const Case cases[] = {
      {"4.16.0.0", "4.16", 0},
      {"4.16.0.1", "4.16.0.0", 1},
      {"4.9", "4.16", -1},
      {"4.16", "4.9", 1},
      {"1.10", "1.9", 1},
      {"1.0", "1", 0},
      {" 4.00 ", "4.00", 0},
      {"3.10", "4.00", -9},   // -10 + 1
      {"2.0", "1.99.99", 89}, // 100 - 10 - 1: the first difference outweighs the rest
      {"4.00a", "4.00b", -1}, // letters compare as text
      {"4.00", "4. ", 1},     // a blank part trims to empty, below any number
      {"1-2", "1-3", -1, '-'},
      {"1234567890", "1234567891", 0}, // numbers keep their first nine digits
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " x " + c.b);
    EXPECT_EQ(CompararVersoes(c.a, c.b, c.separator), c.expected);
  }
  // Padding to nine digits makes a text comparison order numbers correctly: 000000009 sorts before
  // 000000016, while "9" would sort after "16". Parts that are not numeric are just trimmed.
  EXPECT_EQ(NormalizarParteDeVersao(""), "000000000");
  EXPECT_EQ(NormalizarParteDeVersao(" 16 "), "000000016");
  EXPECT_EQ(NormalizarParteDeVersao(" rc1 "), "rc1");
}

TEST(XorComChave, ScramblesReversiblyWithoutMakingNuls) {
  struct Case {
    const char *name;
    std::string text, key;
  };
  const Case cases[] = {
      {"password, short key", "senha123", "k9"},
      {"key longer than text", "ab", "chave-longa"},
      {"accented text", "Ação Ú", "\xFF"},
      {"characters equal to the key", "kkkk", "k"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string scrambled = XorComChave(c.text, c.key);
    // A character equal to its key character would become NUL under XOR, so it is left unchanged.
    // The "kkkk" case consists of nothing else.
    EXPECT_EQ(scrambled.find('\0'), std::string::npos);
    // The same call undoes the scrambling. A scrambled character equals its key character just
    // when it was left alone, as long as the text holds no NUL.
    EXPECT_EQ(XorComChave(scrambled, c.key), c.text);
  }
  // The key is walked along with the text: 0x61 ^ 0x01 and 0x62 ^ 0x02 are both 0x60.
  EXPECT_EQ(XorComChave("ab", "\x01\x02"), "\x60\x60");
  EXPECT_EQ(XorComChave("kxk", "k"), std::string("k\x13k")); // equal characters stay
  EXPECT_EQ(XorComChave("texto", ""), "texto");
  EXPECT_EQ(XorComChave("", "chave"), "");
  // A NUL takes the key character, and stays it on the way back.
  EXPECT_EQ(XorComChave(std::string("a\0", 2), "k"), "\x0Ak");
  EXPECT_EQ(XorComChave("\x0Ak", "k"), "ak");
}

TEST(IncluirBarraFinal, AddsOneSlashToTrimmedPaths) {
  EXPECT_EQ(IncluirBarraFinal(" /opt/vekt "), "/opt/vekt/");
  EXPECT_EQ(IncluirBarraFinal("/opt/vekt/ "), "/opt/vekt/");
  // A blank path stays empty, because a slash added to it would name the root folder.
  EXPECT_EQ(IncluirBarraFinal("   "), "");
  EXPECT_EQ(IncluirBarraFinal(""), "");
}

TEST(PastaDoAplicativo, IsTheFolderOfTheRunningProgram) {
  const std::string folder = PastaDoAplicativo();
  // Asserted, since back() on an empty string is undefined.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // Depends on the test program's file name, so renaming the program means changing this test, the
  // next one and VersaoDoArquivo.
  EXPECT_TRUE(vekt::runtime::FileExists(folder + "vekt_base_tests"));
}

// The program installed in "Aplicação": its folder is text, and the files
// named from it are found (the two tests above, run by the copy).
TEST(PastaDoAplicativo, AnAccentedFolderIsText) {
  TempFolder temp;
  const std::string folder = temp.File("Aplica\xC3\xA7\xC3\xA3o");
  fs::create_directory(folder);
  // The link gives the path of the running program. The copy keeps the file name because the tests
  // it runs look for that name.
  fs::copy_file(fs::read_symlink("/proc/self/exe"), folder + "/vekt_base_tests");
  // Starts as a failure, so a status that is not filled in cannot pass for success.
  int status = -1;
  // The filter leaves out this very test; otherwise each copy would start another one.
  const std::string output = vekt::testing::CommandOutput(
      vekt::testing::ShellQuote(folder + "/vekt_base_tests") +
          " --gtest_filter=PastaDoAplicativo.IsTheFolderOfTheRunningProgram:VersaoDoArquivo.*",
      &status);
  EXPECT_EQ(status, 0) << output;
  // A filter that matches nothing also ends with status 0, so the count is checked as well. Adding
  // a test to VersaoDoArquivo changes this number.
  EXPECT_NE(output.find("[  PASSED  ] 2 tests."), std::string::npos) << output;
}

TEST(VersaoDoArquivo, AnswersTheBuiltVersionForTheProgramOnly) {
  const std::string version = VersaoDoArquivo(PastaDoAplicativo() + "vekt_base_tests");
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << version;
  // The link leads to the same program, so the answer depends on the file reached and not on how
  // its path is spelled.
  EXPECT_EQ(VersaoDoArquivo("/proc/self/exe"), version);
  // Other programs, missing files and an empty path share one answer, the empty text, and none of
  // them raises.
  EXPECT_EQ(VersaoDoArquivo("/bin/sh"), "");
  EXPECT_EQ(VersaoDoArquivo("/nao/existe"), "");
  EXPECT_EQ(VersaoDoArquivo(""), "");
}

TEST(TraduzirCaracteresDeControle, SpellsOutEveryCharacterOutsidePrintableAscii) {
  struct Case {
    std::string text, expected;
  };
  // Characters from the blank to "~" stay. Others become a name where one is known and the decimal
  // code otherwise, so 0x1D is [GS] but 0x1E is [30]. The code must be taken as unsigned: "é" is
  // 233, not -23.
  const Case cases[] = {
      {"a\r\nb", "a[CR][LF]b"},
      {"\x11", "[WAK]"},
      {"\x04", "[4]"},
      {"\x7F", "[127]"},
      {"é", "[233]"},
      {std::string("\0\t\x1B~ ", 5), "[NUL][TAB][ESC]~ "},
      {"\x1C\x1D\x1E\x1F", "[FS][GS][30][31]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(TraduzirCaracteresDeControle(c.text), c.expected);
  }
}

TEST(CodigoDeErroHex, WritesEightHexDigitsOfTheCodeOrOfErrno) {
  EXPECT_EQ(CodigoDeErroHex(5), "00000005");
  EXPECT_EQ(CodigoDeErroHex(-1), "FFFFFFFF");
  EXPECT_EQ(CodigoDeErroHex(0x7FFFFFFF), "7FFFFFFF");
  // Set directly before the call, because a library call in between could overwrite it. A code of
  // 0 asks for errno, and ENOENT is 2.
  errno = ENOENT;
  EXPECT_EQ(CodigoDeErroHex(0), "00000002");
}

TEST(DescompactarTexto, ForwardsToTheDecompression) {
  EXPECT_EQ(DescompactarTexto(ComprimirTextoGZip("nota")), "nota");
  vekt::runtime::TMemoryStream stream(ComprimirTextoGZip("nfe"));
  EXPECT_EQ(DescompactarStreamParaTexto(stream), "nfe");
}

class FilesTest : public ::testing::Test {
protected:
  void Touch(const std::string &name, int minutesAgo) {
    const std::string path = dir_ + "/" + name;
    vekt::runtime::WriteFileAtomically(path, name);
    // Has to follow the write, which would set the time to now again.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
  }
  std::vector<std::string> List(const std::string &mask, bool withFolder, uint8_t sort,
                                uint8_t order) {
    TStringList list;
    // An entry from before the call shows that ListarArquivos empties the list first instead of
    // adding to it.
    list.Add("stale");
    ListarArquivos(dir_ + "/" + mask, list, withFolder, sort, order);
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); ++i)
      items.push_back(list[i]);
    return items;
  }
  // Counts folders as well as files, but not what lies inside them.
  size_t EntryCount() const { return std::distance(fs::directory_iterator(dir_), {}); }

  TempFolder temp_;
  // Initialised from temp_, so it must stay declared after it.
  const std::string dir_ = temp_.Path();
};

TEST_F(FilesTest, ListarArquivosSortsByNameOrTimeAndReverses) {
  Touch("b.xml", 30);
  Touch("A.xml", 10);
  Touch("c.xml", 20);
  Touch("d.xml", 20); // same time as c: then by name
  Touch("e.txt", 0);
  Touch("f..xml", 0); // ".." in the name: never listed
  // Folders that match the mask are listed like files. This one is made last, which puts it at the
  // newest end of the lists by time.
  fs::create_directory(dir_ + "/g.xml");
  using Items = std::vector<std::string>;
  struct Case {
    const char *name;
    uint8_t sort, order;
    Items expected;
  };
  // Sort 1 goes by time, and both 2 and 5 go by name here. Order 2 reverses the list, while 0 and
  // 1 leave it ascending.
  const Case cases[] = {
      {"by name", 2, 0, {"A.xml", "b.xml", "c.xml", "d.xml", "g.xml"}},
      {"by name, reversed", 5, 2, {"g.xml", "d.xml", "c.xml", "b.xml", "A.xml"}},
      {"by time", 1, 1, {"b.xml", "c.xml", "d.xml", "A.xml", "g.xml"}},
      {"newest first", 1, 2, {"g.xml", "A.xml", "d.xml", "c.xml", "b.xml"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(List("*.xml", false, c.sort, c.order), c.expected);
  }
  Items unsorted = List("*.xml", false, 0, 0);
  // With sort 0 the entries come in whatever order the file system gives, so they are sorted here
  // before comparing.
  std::sort(unsorted.begin(), unsorted.end());
  EXPECT_EQ(unsorted, (Items{"A.xml", "b.xml", "c.xml", "d.xml", "g.xml"}));
  // With withFolder set, the folder from the mask is put in front of each name.
  EXPECT_EQ(List("?.txt", true, 2, 0), Items{dir_ + "/e.txt"});
  EXPECT_EQ(List("nada*", true, 2, 0), Items{});
  // "*" matches the folder's own entry ".", as a directory search does.
  EXPECT_EQ(List("*", false, 2, 0).front(), ".");
}

TEST_F(FilesTest, ExisteArquivoMatchesMasks) {
  EXPECT_FALSE(ExisteArquivo(dir_ + "/*.xml"));
  EXPECT_TRUE(ExisteArquivo(dir_ + "/*")); // "." counts
  Touch("nfe-35.xml", 0);
  Touch("x..xml", 0);
  EXPECT_TRUE(ExisteArquivo(dir_ + "/*.xml"));
  EXPECT_TRUE(ExisteArquivo(dir_ + "/nfe-[0-9][0-9].xml"));
  // "x..xml" exists and fits the mask, but names with ".." are passed over here just as in
  // ListarArquivos.
  EXPECT_FALSE(ExisteArquivo(dir_ + "/x*"));
  EXPECT_FALSE(ExisteArquivo(dir_ + "/nao-existe/*"));
  EXPECT_FALSE(ExisteArquivo(""));
}

TEST_F(FilesTest, EscreverArquivoTextoAppendsReplacesOrLeavesAlone) {
  struct Case {
    const char *name;
    // No value means that the file does not exist before the call, which differs from an empty
    // file.
    std::optional<std::string> before;
    std::string text;
    bool append, lineBreak;
    std::optional<std::string> after;
  };
  // Empty text creates a missing file but leaves an existing one untouched, even when a line break
  // is asked for. Append on a missing file simply creates it.
  const Case cases[] = {
      {"new file", std::nullopt, "abc", false, false, "abc"},
      {"new file, append asked", std::nullopt, "abc", true, true, "abc\r\n"},
      {"new file, empty text", std::nullopt, "", false, false, ""},
      {"replace", "old", "new", false, true, "new\r\n"},
      {"append", "old", "new", true, false, "oldnew"},
      {"append with break", "old\r\n", "new", true, true, "old\r\nnew\r\n"},
      {"empty text leaves it", "old", "", false, true, "old"},
      {"empty text leaves it when appending", "old", "", true, true, "old"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/nota.txt";
    // Each case starts without the file, so nothing carries over from the case before.
    fs::remove(path);
    if (c.before)
      vekt::runtime::WriteFileAtomically(path, *c.before);
    EscreverArquivoTexto(path, c.text, c.append, c.lineBreak, false);
    EXPECT_EQ(ReadFileBytes(path), c.after);
    EXPECT_EQ(EntryCount(), 1u); // no temporary file left beside it
  }
  // An empty path is ignored, even with folder creation asked for; an exception here would fail
  // the test.
  EscreverArquivoTexto("", "abc", false, false, true);
}

TEST_F(FilesTest, EscreverArquivoTextoCreatesFoldersOnlyWhenAsked) {
  const std::string path = dir_ + "/a/b/nota.xml";
  EXPECT_EQ(MessageOf<vekt::runtime::EFCreateError>([&] { GravarArquivoTexto(path, "<NFe/>"); }),
            "Cannot create file \"" + path + "\". No such file or directory");
  // The failed call must not have created part of the path, such as "a".
  EXPECT_EQ(EntryCount(), 0u);
  GravarArquivoTexto(path, "<NFe/>", true);
  EXPECT_EQ(ReadFileBytes(path), "<NFe/>");
  // A plain file stands where a folder is needed. Creating folders cannot help then, and the
  // failure still arrives as EFCreateError.
  vekt::runtime::WriteFileAtomically(dir_ + "/file", "x");
  EXPECT_THROW(GravarArquivoTexto(dir_ + "/file/sub/nota.xml", "x", true),
               vekt::runtime::EFCreateError);
}

// File names are text: a mask and the names listed are Windows-1252, the
// files on disk are named in UTF-8.
TEST_F(FilesTest, AccentedNamesAreListedAndWrittenAsText) {
  fs::create_directory(dir_ + "/Relat\xC3\xB3rios");
  vekt::testing::WriteBytes(dir_ + "/Relat\xC3\xB3rios/A\xC3\xA7\xC3\xA3o.xml", "<a/>");
  vekt::testing::WriteBytes(dir_ + "/Relat\xC3\xB3rios/nota.xml", "<b/>");
  TStringList list;
  // The mask has one byte for the accented letter, 0xF3, where the folder on disk has two, C3 B3,
  // so it must be converted before the folder is opened.
  ListarArquivos(dir_ + "/Relat\xF3rios/*.xml", list, false, 2, 0);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], "A\xE7\xE3o.xml");
  EXPECT_EQ(list[1], "nota.xml");
  // The mask itself contains an accent, so it has to be matched against the converted name. The
  // folder in the result is Windows-1252 again.
  ListarArquivos(dir_ + "/Relat\xF3rios/*\xE7*", list, true, 1, 0);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], dir_ + "/Relat\xF3rios/A\xE7\xE3o.xml");
  EXPECT_TRUE(ExisteArquivo(dir_ + "/Relat\xF3rios/A\xE7\xE3o.*"));

  const std::string log = dir_ + "/Logs de Opera\xE7\xE3o/VektNfe.log";
  GravarArquivoTexto(log, "linha", true);
  // The text written before has no line break, so this call continues the same line and then ends
  // it.
  GravarLinhaDeLog(log, " 2");
  EXPECT_EQ(vekt::testing::ReadBytes(dir_ + "/Logs de Opera\xC3\xA7\xC3\xA3o/VektNfe.log"),
            "linha 2\r\n");
}

TEST_F(FilesTest, GravarLinhaDeLogAppendsLinesAndSwallowsErrors) {
  const std::string path = dir_ + "/VektNfe.log";
  GravarLinhaDeLog(path, "linha 1");
  GravarLinhaDeLog(path, "a\r\nb\x11", true);
  GravarLinhaDeLog(path, "a\r\nb");
  // With the third argument the control characters are spelled out and the entry stays on one
  // line; without it they are written raw. The closing line break is added afterwards in both
  // cases, so it is not translated.
  EXPECT_EQ(ReadFileBytes(path), "linha 1\r\na[CR][LF]b[WAK]\r\na\r\nb\r\n");
  // Lines that cannot be written are lost quietly, leaving nothing behind.
  GravarLinhaDeLog(dir_ + "/sem-pasta/x.log", "perdida");
  GravarLinhaDeLog(dir_, "a folder");
  GravarLinhaDeLog("", "sem arquivo");
  // The one entry is the log written above, so the lost lines left neither a folder nor a
  // temporary file.
  EXPECT_EQ(EntryCount(), 1u);
  EXPECT_TRUE(fs::is_directory(dir_));
}
