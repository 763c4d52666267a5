#pragma once

#include <QWidget>

#include <functional>
#include <vector>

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
/// Runs each of \p users on the next modal window in turn: a dialog, then
/// the box it shows, then the dialog again...
void WhenModals(std::vector<std::function<void(QWidget &)>> users);
/// A user of WhenModal for a message box: keeps its text in \p text and
/// presses its first button.
std::function<void(QWidget &)> ReadBox(QString &text);
} // namespace vekt::app::qt
