#include <gtest/gtest.h>

#include "app/qt/qt_text.h"

#include "app/qt/tests/qt_test_app.h"
#include "platform/testing/test_support.h"

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace vekt::app::qt {
TEST(QtText, CrossesTheEdgeExactlyOnce) {
  // "São" in our text is 53 E3 6F; on the screen its UTF-8 is 53 C3 A3 6F.
  const QString screen = ToQString("São");
  EXPECT_EQ(screen.toUtf8().toStdString(), "\x53\xC3\xA3\x6F");
  EXPECT_EQ(FromQString(screen), "São");
  EXPECT_EQ(FromQString(ToQString("Ação € ÿ")), "Ação € ÿ");
  // A document is UTF-8 already: no second conversion.
  const std::string xmlUtf8 = "<x>S\xC3\xA3o</x>";
  EXPECT_EQ(Utf8ToQString(xmlUtf8).size(), 10);
  EXPECT_EQ(QStringToUtf8(Utf8ToQString(xmlUtf8)), xmlUtf8);
}

// What Windows-1252 lacks is refused, named by code point, never turned into
// "?"; a letter typed as its base and a combining accent is the letter.
TEST(QtText, TakesTypedTextExactlyOrRefusesIt) {
  const struct {
    const char *name, *utf8, *cp1252;
  } taken[] = {
      {"the code page's edges", "\xE2\x82\xAC \xC5\x92 \xC3\xBF \xC2\xA0", "€ Œ ÿ \xA0"},
      {"combining accents composed",
       "Corre\xC3\xA7"
       "a\xCC\x83o e\xCC\x81 C\xCC\xA7",
       "Correção é Ç"},
  };
  for (const auto &caso : taken) {
    SCOPED_TRACE(caso.name);
    EXPECT_EQ(FromQString(QString::fromUtf8(caso.utf8)), caso.cp1252);
    EXPECT_TRUE(CaracteresNaoAceitos(QString::fromUtf8(caso.utf8)).isEmpty());
  }
  const struct {
    const char *name, *utf8, *codes;
    QStringList chars;
  } refused[] = {
      {"a check mark", "\xE2\x9C\x93 ok", "U+2713", {QString::fromUtf8("\xE2\x9C\x93")}},
      {"CJK, each once",
       "\xE5\x8F\x91\xE7\xA5\xA8\xE5\x8F\x91",
       "U+53D1, U+7968",
       {QString::fromUtf8("\xE5\x8F\x91"), QString::fromUtf8("\xE7\xA5\xA8")}},
      {"Hebrew",
       "\xD7\xA2\xD7\x91",
       "U+05E2, U+05D1",
       {QString::fromUtf8("\xD7\xA2"), QString::fromUtf8("\xD7\x91")}},
      {"an emoji, one character",
       "a\xF0\x9F\x98\x80",
       "U+1F600",
       {QString::fromUtf8("\xF0\x9F\x98\x80")}},
      {"an accent no letter carries", "q\xCC\x81", "U+0301", {QString::fromUtf8("\xCC\x81")}},
      {"zero-width no-break spaces inside and last",
       "o\xEF\xBB\xBFk\xEF\xBB\xBF",
       "U+FEFF",
       {QString(QChar(0xFEFF))}},
  };
  for (const auto &caso : refused) {
    SCOPED_TRACE(caso.name);
    try {
      FromQString(QString::fromUtf8(caso.utf8));
      ADD_FAILURE() << "taken";
    } catch (const ECaracteresNaoAceitos &e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("O texto tem caracteres que o programa não pode gravar nem enviar: ") +
                    caso.codes + ".");
    }
    EXPECT_EQ(CaracteresNaoAceitos(QString::fromUtf8(caso.utf8)), caso.chars);
  }
  // Typed first it is no byte-order mark but a character of the text, as
  // the screen has it (fromUtf8 would drop it).
  const QString marca(QChar(0xFEFF));
  EXPECT_EQ(CaracteresNaoAceitos(marca + "ok"), QStringList{marca});
  EXPECT_EQ(
      vekt::testing::MessageOf<ECaracteresNaoAceitos>([&] { (void)FromQString(marca + "ok"); }),
      "O texto tem caracteres que o programa não pode gravar nem enviar: U+FEFF.");
}

TEST(QtText, ShowsCrLfAsOneLineBreak) {
  EXPECT_EQ(ToQString("Linha 1\r\nLinha 2\nLinha 3"), QStringLiteral("Linha 1\nLinha 2\nLinha 3"));
}

namespace {
// Makes an application under a C.UTF-8 environment, writes the C library's
// locale as it is then to standard error, and ends the process.
[[noreturn]] void ReportTheLocaleOfANewApplication() {
  ::setenv("LC_ALL", "C.UTF-8", 1);
  std::setlocale(LC_ALL, "C.UTF-8");
  int argc = 1;
  char name[] = "second";
  char *argv[] = {name, nullptr};
  TAplicacao application(argc, argv);
  std::fprintf(stderr, "numeric=%s ctype=%s point=%s\n", std::setlocale(LC_NUMERIC, nullptr),
               std::setlocale(LC_CTYPE, nullptr), std::localeconv()->decimal_point);
  std::_Exit(0);
}
} // namespace

TEST(QtText, TheApplicationLeavesTheCNumberFormat) {
  // Qt takes the locale from the environment when its application starts; a
  // machine in Portuguese would otherwise give the C library a "," point.
  // This machine has no such locale, so the test sees the call by its name.
  // One application per process, and the other tests make theirs: the new one
  // is made in a process of its own (the test binary started again to run
  // this test alone), whatever ran before. The rest follows Qt: LC_CTYPE
  // stays the environment's.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ReportTheLocaleOfANewApplication(), ::testing::ExitedWithCode(0),
              "numeric=C ctype=C\\.UTF-8 point=\\.\n");
}
} // namespace vekt::app::qt
