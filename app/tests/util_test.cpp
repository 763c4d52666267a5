/*
 * Checks the text, rounding and file helpers of the application, mostly with tables of input and
 * expected output. The rounding tests pin the results on halves, on which the invoice amounts
 * depend. The file tests work in scratch folders and ask outside commands such as iconv and stat
 * what was really written. The tests of the temporary folder change the process environment and
 * the file system, so their fixture saves the variables first and puts them back at the end.
 */
#include <gtest/gtest.h>

#include "app/util.h"

#include "platform/runtime/exception.h"
#include "platform/runtime/files.h"
#include "platform/testing/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vekt::app {
namespace {
using runtime::Currency;
using vekt::testing::MessageOf;

TEST(SomenteNumeros, KeepsDigitsInOrder) {
  EXPECT_EQ(SomenteNumeros("(91) 3222-1234"), "9132221234");
  EXPECT_EQ(SomenteNumeros("sem dígitos"), "");
  // ASCII letters only: accented letters go with the punctuation.
  EXPECT_EQ(SomenteAlfanumericos("Ação-12 b/Ç"), "Ao12b");
}

// Punctuation is dropped first and the remaining digits are counted: 8, 12, 13 or 14 of them stay,
// other lengths give an empty text. The length decides and not the check digit: 7891234567890
// would need a final 5 and is still kept.
TEST(LimparGTIN, KeepsOnlyTheLengthsOfAGtin) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"789-1234-567890", "7891234567890"},
      {"12345", ""},
      {"", ""},
      {"sem", ""},
      {"1234 5670", "12345670"},
      {"012345678905", "012345678905"},
      {"17891234567899", "17891234567899"},
      {"123456789012345", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(LimparGTIN(c.in), c.out);
  }
}

// The zero is dropped before the digits are counted: 09132221234 becomes 9132221234, which has its
// area code already. 0032221234 loses one zero and is left with nine digits, so it gets no prefix.
// A lone 0 stays, or nothing would remain.
TEST(FormatarTelefone, DropsOneLeadingZeroAndPrefixesEightDigits) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"3222-1234", "9132221234"},
      {"091 3222-1234", "9132221234"}, // twelve characters with blank and dash
      {"0", "0"},
      {"98765-4321", "987654321"},   // nine digits: no area code
      {"00 3222-1234", "032221234"}, // one zero only
      {"", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(FormatarTelefone(c.in, "91"), c.out);
  }
}

// A carriage return followed by a line feed is one break and gives one semicolon; the reverse
// order counts as two, as in "c;;d". The & of an entity produced here must not be escaped again,
// so < gives &lt; and not &amp;lt;, while an entity already in the input is plain text and does
// get its & escaped.
TEST(TratarTextoXML, FoldsAccentsBreaksLinesAndEscapes) {
  const struct {
    const char *name;
    std::string in;
    std::string out;
  } cases[] = {
      {"issue's example", "Pão & Cia\r\n<1>", "Pao &amp; Cia;&lt;1&gt;"},
      {"every folded letter", "àèìòùâêîôûãõáéíóúçñÀÈÌÒÙÂÊÎÔÛÃÕÁÉÍÓÚÇÑ",
       "aeiouaeiouaoaeioucnAEIOUAEIOUAOAEIOUCN"},
      {"other accents stay", "Müller ä", "Müller ä"},
      {"lone breaks", "a\rb\nc\n\rd", "a;b;c;;d"},
      {"quotes", "\"x\" 'y'", "&quot;x&quot; &#39;y&#39;"},
      {"an entity is escaped once", "&lt;", "&amp;lt;"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TratarTextoXML(c.in), c.out);
  }
  // Without the escaping, for the invoice model, whose writer escapes.
  EXPECT_EQ(LimparTextoXML("Pão & Cia\r\n<1> \"D'Ávila\""), "Pao & Cia;<1> \"D'Avila\"");
}

// Decimal halves do not go one way: 1.005 falls to 1 while 50.005 rises to 50.01, and 0.125, exact
// in binary, falls to 0.12. The instalments of 100.01 rest on the 50.005 case, so another rounding
// rule would move cents between them.
TEST(ArredondarMoeda, FollowsTheBinaryStepsNotDecimalHalves) {
  const struct {
    double in; // money to four decimals
    double out;
  } cases[] = {
      {0.9999, 1},          {2.3449, 2.34},  {-1.005, -1},     {1.005, 1},
      {0.125, 0.12},        {50.005, 50.01}, {100.005, 100},   {0.135, 0.14},
      {1234.5678, 1234.57}, {0, 0},          {-2.3451, -2.35},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ArredondarMoeda(Currency(c.in)), Currency(c.out));
  }
}

// A value with four decimals, 1.2345, comes back whole, and so does the smallest negative one;
// nothing is cut to cents.
TEST(ArredondarMoeda, TruncarMoedaKeepsMoneyAsItIs) {
  EXPECT_EQ(TruncarMoeda(Currency::FromRaw(12345)), Currency::FromRaw(12345));
  EXPECT_EQ(TruncarMoeda(Currency::FromRaw(-1)), Currency::FromRaw(-1));
}

TEST(C4, RoundsToTenThousandthsWithHalvesToEven) {
  // Powers of two keep the halves exact in binary.
  EXPECT_EQ(C4(0.03125L), Currency::FromRaw(312)); // 312.5
  // The even neighbour lies above this time, so the pair tells halves to even from halves always
  // cut down.
  EXPECT_EQ(C4(0.09375L), Currency::FromRaw(938)); // 937.5
  EXPECT_EQ(C4(-0.03125L), Currency::FromRaw(-312));
  EXPECT_EQ(C4(ParaExtended(Currency::FromRaw(-987654321))), Currency::FromRaw(-987654321));
  // 0.9999 rounds to 1.00 even though the factor was typed with four decimals.
  EXPECT_EQ(R2(3 * 0.3333L), Currency(1));
  // 1e16 would be 1e20 ten-thousandths, more than a signed 64-bit integer holds. That and NaN have
  // to raise, since converting either to an integer has no defined result.
  EXPECT_EQ(MessageOf<runtime::EInvalidOp>([] { (void)C4(1e16L); }),
            "Invalid floating point operation");
  EXPECT_EQ(MessageOf<runtime::EInvalidOp>([] { (void)C4(__builtin_nanl("")); }),
            "Invalid floating point operation");
}

// The older text is longer than the new one, so leftover bytes at the end would show if the file
// were not cut. iconv from UTF-8 to UTF-8 fails on malformed bytes, which makes its exit status
// the proof of the encoding.
TEST(SalvarArquivoUTF8, WritesTheBytesWholeWithoutMarkOrBreak) {
  vekt::testing::TempFolder folder;
  const std::string file = folder.File("nota.xml");
  vekt::testing::WriteBytes(file, "um texto antigo e mais longo");
  const std::string utf8 = "<a>a\xC3\xA7\xC3\xA3o</a>";
  SalvarArquivoUTF8(file, utf8);
  EXPECT_EQ(vekt::testing::ReadBytes(file), utf8);
  int status = -1;
  const std::string back = vekt::testing::CommandOutput(
      "iconv -f UTF-8 -t UTF-8 " + vekt::testing::ShellQuote(file), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(back, utf8);

  // The parent folder is missing. The error has to name the path and the system's reason, and the
  // call must not create the folder.
  const std::string missing = folder.File("falta/nota.xml");
  const std::string message =
      MessageOf<runtime::EInOutError>([&] { SalvarArquivoUTF8(missing, utf8); });
  EXPECT_NE(message.find(missing), std::string::npos) << message;
  EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
  EXPECT_FALSE(std::filesystem::exists(folder.File("falta")));
}

// Points the temporary folder at a scratch folder and puts the environment back.
class DiretorioTemporarioTest : public ::testing::Test {
protected:
  // The variables are read in the initializers, before the body replaces one of them; the other
  // way round, the destructor would restore the scratch path.
  DiretorioTemporarioTest() : xdg_(Get("XDG_RUNTIME_DIR")), tmp_(Get("TMPDIR")) {
    setenv("XDG_RUNTIME_DIR", folder_.Path().c_str(), 1);
  }
  ~DiretorioTemporarioTest() override {
    Put("XDG_RUNTIME_DIR", xdg_);
    Put("TMPDIR", tmp_);
  }
  // Copies the value, because a later setenv may invalidate the pointer getenv returned. An unset
  // variable gives nullopt, which differs from one set to an empty text.
  static std::optional<std::string> Get(const char *name) {
    const char *v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  // Removes a variable that was unset before instead of leaving it empty.
  static void Put(const char *name, const std::optional<std::string> &v) {
    if (v)
      setenv(name, v->c_str(), 1);
    else
      unsetenv(name);
  }
  // The refusal, and the folder is not given as existing either.
  std::string Refused() {
    // Called first, so that the query sees the folder in the state the test prepared, before
    // DiretorioTemporario touches it.
    EXPECT_EQ(DiretorioTemporarioExistente(), "");
    return MessageOf<runtime::EInOutError>([] { DiretorioTemporario(); });
  }

  vekt::testing::TempFolder folder_;
  std::optional<std::string> xdg_, tmp_;
};

TEST_F(DiretorioTemporarioTest, MakesAFolderOnlyTheUserReaches) {
  const std::string expected = folder_.Path() + "/vektnfe/";
  EXPECT_EQ(DiretorioTemporarioExistente(), ""); // which makes nothing
  EXPECT_FALSE(std::filesystem::exists(expected));
  EXPECT_EQ(DiretorioTemporario(), expected);
  EXPECT_EQ(
      vekt::testing::CommandOutput("stat -c '%a %u %F' " + vekt::testing::ShellQuote(expected)),
      "700 " + std::to_string(geteuid()) + " directory\n");
  EXPECT_EQ(DiretorioTemporario(), expected); // the second use finds it
  EXPECT_EQ(DiretorioTemporarioExistente(), expected);

  // Without XDG_RUNTIME_DIR the folder goes under TMPDIR. The name then carries the user id, so
  // users who share one TMPDIR get separate folders.
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", folder_.Path().c_str(), 1);
  const std::string fallback = folder_.Path() + "/vektnfe-" + std::to_string(geteuid()) + "/";
  EXPECT_EQ(DiretorioTemporario(), fallback);
  EXPECT_EQ(vekt::testing::CommandOutput("stat -c '%a' " + vekt::testing::ShellQuote(fallback)),
            "700\n");

  // An accented folder of the environment (UTF-8) comes back as text, and
  // the folder is made where the kernel names it.
  const std::string acentuada = folder_.File("sess\xC3\xA3o");
  ASSERT_EQ(mkdir(acentuada.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", acentuada.c_str(), 1);
  EXPECT_EQ(DiretorioTemporario(), runtime::TextOfPath(acentuada) + "/vektnfe/");
  EXPECT_EQ(vekt::testing::CommandOutput("stat -c '%a' " +
                                         vekt::testing::ShellQuote(acentuada + "/vektnfe")),
            "700\n");
}

// Each refusal is set up with a single thing wrong, so the message shows which check answered. The
// link leads to a folder of the same user with mode 0700, which leaves the link itself as the
// reason. A check on the path with its final slash would follow the link and see a folder.
TEST_F(DiretorioTemporarioTest, RefusesALinkAFolderOpenToOthersOrAnotherOwner) {
  const std::string path = folder_.Path() + "/vektnfe/";
  const std::string other = folder_.File("outra");
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  ASSERT_EQ(symlink(other.c_str(), folder_.File("vektnfe").c_str()), 0);
  EXPECT_EQ(Refused(), "A pasta temporária \"" + path + "\" não pode ser usada: não é uma pasta.");

  ASSERT_EQ(unlink(folder_.File("vektnfe").c_str()), 0);
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  // chmod and not the mode of mkdir, because the process's umask would take bits away from the
  // latter.
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  EXPECT_EQ(Refused(), "A pasta temporária \"" + path +
                           "\" não pode ser usada: está aberta a outros usuários.");

  // Closing the folder again makes it usable, which shows that the mode was the sole reason for
  // the refusal.
  ASSERT_EQ(chmod(path.c_str(), 0700), 0);
  EXPECT_EQ(DiretorioTemporario(), path);
  // Mode 0700 is still in place here, so the owner is what fails. Root could write there all the
  // same, which is why the owner has to be compared and a trial write would not do.
  if (geteuid() == 0) { // only root can give a folder away
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(Refused(),
              "A pasta temporária \"" + path + "\" não pode ser usada: pertence a outro usuário.");
  }

  // A missing XDG_RUNTIME_DIR folder is an error with the system's reason; it is neither created
  // nor replaced by TMPDIR.
  setenv("XDG_RUNTIME_DIR", folder_.File("nao-existe").c_str(), 1);
  EXPECT_NE(Refused().find("No such file or directory"), std::string::npos);
}
} // namespace
} // namespace vekt::app
