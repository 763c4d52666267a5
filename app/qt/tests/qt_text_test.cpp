#include <gtest/gtest.h>

#include "app/qt/qt_text.h"

#include "app/qt/tests/qt_test_app.h"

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
  // A character Windows-1252 lacks comes back as "?".
  EXPECT_EQ(FromQString(QString::fromUtf8("\xE2\x9C\x93 ok")), "? ok");
  // A document is UTF-8 already: no second conversion.
  const std::string xmlUtf8 = "<x>S\xC3\xA3o</x>";
  EXPECT_EQ(Utf8ToQString(xmlUtf8).size(), 10);
  EXPECT_EQ(QStringToUtf8(Utf8ToQString(xmlUtf8)), xmlUtf8);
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
