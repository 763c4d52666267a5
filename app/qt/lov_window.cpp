#include "app/qt/lov_window.h"

#include "app/qt/dataset_grid.h"
#include "app/qt/qt_dialogs.h"
#include "app/qt/qt_text.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>

namespace vekt::app::qt {
LovWindow::LovWindow(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      grid_(new DataSetGrid(this)), statusBar_(new QStatusBar(this)) {
  setWindowTitle(ToQString("Lista de Valores"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(grid_);
  layout->addWidget(statusBar_);
  const QString f9 = ToQString("F9: Alternar INICIAR / CONTÉM");
  statusBar_->showMessage(f9);
  statusBar_->setToolTip(f9);
  statusBar_->setSizeGripEnabled(false);
  grid_->installEventFilter(this);
  grid_->OnError = [this](const std::exception &e) {
    if (OnError)
      OnError(e);
  };
  connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { Guarded([&] { form_.DBGridTitleClick(column); }); });
  connect(grid_, &QTableWidget::cellDoubleClicked, this,
          [this](int, int) { Guarded([&] { form_.DBGridDblClick(); }); });
}

void LovWindow::Guarded(const std::function<void()> &action) {
  try {
    action();
  } catch (const std::exception &e) {
    if (OnError)
      OnError(e);
  }
}

void LovWindow::SetCaption(const std::string &caption) {
  setWindowTitle(ToQString(caption));
}

void LovWindow::MostrarDados(db::dataset::TDataSet &dados) {
  grid_->Carregar(dados);
}

// The form gives the width alone: the height shows ten rows under the titles,
// and the status bar.
void LovWindow::SetClientWidth(int width) {
  constexpr int kLinhas = 10;
  const int altura = 2 * grid_->frameWidth() + grid_->horizontalHeader()->sizeHint().height() +
                     kLinhas * grid_->verticalHeader()->defaultSectionSize() +
                     grid_->horizontalScrollBar()->sizeHint().height() +
                     statusBar_->sizeHint().height();
  resize(LarguraNaFonte(*grid_, width), altura);
}

int LovWindow::FormWidth() const {
  return frameGeometry().width();
}

int LovWindow::ScreenWidth() const {
  const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->geometry().width() : 0;
}

void LovWindow::SetTopLeft(int top, int left) {
  move(left, top);
}

// Money display is the field's own (TFloatField::Currency), which the grid's
// texts already follow.
void LovWindow::SetColumn(int index, int width, const std::string &title, bool /*currency*/) {
  grid_->setHorizontalHeaderItem(index, new QTableWidgetItem(ToQString(title)));
  // 0: unseen, but the arrows still reach it
  grid_->setColumnWidth(index, LarguraNaFonte(*grid_, width));
}

void LovWindow::SetColumnBold(int index, bool bold) {
  QTableWidgetItem *header = grid_->horizontalHeaderItem(index);
  if (!header) {
    header = new QTableWidgetItem();
    grid_->setHorizontalHeaderItem(index, header);
  }
  QFont font = header->font();
  font.setBold(bold);
  header->setFont(font);
}

void LovWindow::ShowModal() {
  grid_->setFocus();
  exec();
}

void LovWindow::Close() {
  done(QDialog::Accepted); // the form's Selecionado says what happened
}

// The grid's keys as the form knows them: arrows left and right, F9, and the
// typed characters with Enter, Esc and Backspace. Up, down and the rest move
// the grid as usual.
bool LovWindow::eventFilter(QObject *watched, QEvent *event) {
  if (watched != grid_ || event->type() != QEvent::KeyPress)
    return QDialog::eventFilter(watched, event);
  auto *keyEvent = static_cast<QKeyEvent *>(event);
  int keyDown = 0;
  switch (keyEvent->key()) {
  case Qt::Key_Left:
    keyDown = TFormLov::VK_LEFT;
    break;
  case Qt::Key_Right:
    keyDown = TFormLov::VK_RIGHT;
    break;
  case Qt::Key_F9:
    keyDown = TFormLov::VK_F9;
    break;
  default:
    break;
  }
  if (keyDown) {
    Guarded([&] { form_.DBGridKeyDown(keyDown); });
    return true;
  }
  char key = 0;
  switch (keyEvent->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    key = '\r';
    break;
  case Qt::Key_Escape:
    key = '\x1B';
    break;
  case Qt::Key_Backspace:
    key = '\b';
    break;
  default: {
    // The search never holds a character it could not look for.
    if (!TextoAceito(this, keyEvent->text(), "A busca"))
      return true;
    const std::string text = FromQString(keyEvent->text());
    if (text.size() != 1 || static_cast<unsigned char>(text[0]) < ' ')
      return QDialog::eventFilter(watched, event);
    key = text[0];
  }
  }
  Guarded([&] { form_.DBGridKeyPress(key); });
  return true;
}
} // namespace vekt::app::qt
