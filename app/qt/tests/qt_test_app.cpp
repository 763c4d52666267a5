#include "app/qt/tests/qt_test_app.h"

#include "app/qt/qt_text.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace vekt::app::qt {
QApplication &TestApplication() {
  static int argc = 1;
  static char name[] = "vekt_app_qt_tests";
  static char *argv[] = {name, nullptr};
  // Never destroyed: Qt's own statics are gone by the time a static object
  // would be, so the application lives until the process ends.
  static TAplicacao *application = new TAplicacao(argc, argv);
  return *application;
}

void WhenModal(std::function<void(QWidget &)> user) {
  // Zero-time timers run once the event loop of exec() turns; until the
  // dialog is the active modal window, try again on the next turn.
  QTimer::singleShot(0, [user = std::move(user)]() mutable {
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
      WhenModal(std::move(user));
      return;
    }
    user(*modal);
  });
}
} // namespace vekt::app::qt
