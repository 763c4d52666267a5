#include <gtest/gtest.h>

#include "app/qt/tests/qt_test_app.h"

#include "app/qt/qt_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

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

namespace {
// Zero-time timers run once the event loop of exec() turns; until the window
// is there, try again on the next turn.
void WhenShown(QWidget *(*find)(), std::function<void(QWidget &)> user) {
  QTimer::singleShot(0, [find, user = std::move(user)]() mutable {
    QWidget *window = find();
    if (!window || !window->isVisible()) {
      WhenShown(find, std::move(user));
      return;
    }
    user(*window);
  });
}
} // namespace

void WhenModal(std::function<void(QWidget &)> user) {
  WhenShown(&QApplication::activeModalWidget, std::move(user));
}

void WhenPopup(std::function<void(QWidget &)> user) {
  WhenShown(&QApplication::activePopupWidget, std::move(user));
}

namespace {
void WhenModalFrom(std::vector<std::function<void(QWidget &)>> users, std::size_t i) {
  if (i >= users.size())
    return;
  WhenModal([users, i](QWidget &modal) {
    WhenModalFrom(users, i + 1); // it runs once this window is gone
    users[i](modal);
  });
}
} // namespace

void WhenModals(std::vector<std::function<void(QWidget &)>> users) {
  WhenModalFrom(std::move(users), 0);
}

std::function<void(QWidget &)> ReadBox(QString &text) {
  return [&text](QWidget &modal) {
    auto &box = dynamic_cast<QMessageBox &>(modal);
    text = box.text();
    box.buttons().first()->click();
  };
}
} // namespace vekt::app::qt
