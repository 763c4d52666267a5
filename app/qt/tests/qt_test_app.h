#pragma once

#include <QWidget>

#include <functional>

class QApplication;

namespace vekt::app::qt {
/// The tests' one QApplication, made as the program makes its own.
QApplication &TestApplication();

/// Runs \p user on the next modal window, once it is shown: the way a test
/// answers a dialog whose exec() it is about to call. Polls the event loop
/// rather than waiting for time.
void WhenModal(std::function<void(QWidget &)> user);
/// The same for the next popup menu.
void WhenPopup(std::function<void(QWidget &)> user);
} // namespace vekt::app::qt
