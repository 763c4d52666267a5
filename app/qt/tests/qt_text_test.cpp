#include "app/qt/qt_text.h"

#include "app/qt/tests/qt_test_app.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>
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

TEST(QtText, TheApplicationLeavesTheCNumberFormat) {
  // Qt takes the locale from the environment when its application starts; a
  // machine in Portuguese would otherwise give the C library a "," point.
  // This machine has no such locale, so the test sees the call by its name.
  ::setenv("LC_ALL", "C.UTF-8", 1);
  std::setlocale(LC_ALL, "C.UTF-8");
  int argc = 1;
  char name[] = "second";
  char *argv[] = {name, nullptr};
  if (QApplication::instance()) // one per process: check the constructor's work on a new one
    GTEST_SKIP() << "an application already exists in this process";
  {
    TAplicacao application(argc, argv);
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8"); // the rest follows Qt
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
  }
  ::setenv("LC_ALL", "C", 1);
  std::setlocale(LC_ALL, "C");
}
} // namespace vekt::app::qt
