/*
 * Two dialogs for editing text in a plain memo. The first runs itself through Executar, asking
 * again until the text is accepted or the person cancels, and hands the result back in the
 * caller's string. The second is filled by CarregarXML and read by XML(), both in UTF-8, and its
 * save button merely accepts the dialog, so storing the document is left to the caller.
 */
#include "app/qt/input_dialogs.h"

#include "app/qt/qt_dialogs.h"
#include "app/qt/qt_text.h"
#include "app/xml_dom.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vekt::app::qt {
TFrmInputMultlines::TFrmInputMultlines(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      memoTexto(new QPlainTextEdit(this)), btOk(new QPushButton(ToQString("&OK"), this)),
      btCancelar(new QPushButton(ToQString("&Cancelar"), this)) {
  setWindowTitle(ToQString("FrmInputMultlines"));
  resize(322, 151);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(memoTexto);
  auto *buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(btOk);
  buttons->addWidget(btCancelar);
  layout->addLayout(buttons);
  btOk->setDefault(true);
  btOk->setAutoDefault(true);
  // Tab goes on to the buttons, as in the other dialogs: a tab typed into
  // the text could not be sent.
  memoTexto->setTabChangesFocus(true);
  connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

bool TFrmInputMultlines::Executar(const std::string &caption, std::string &texto) {
  setWindowTitle(ToQString(caption));
  // Widens for a long caption and never shrinks, so a width the window already has is kept.
  resize(std::max(width(), LarguraDoTitulo(windowTitle())), height());
  memoTexto->setPlainText(ToQString(texto));
  memoTexto->setFocus();
  // A text refused comes back to the person as typed, to be mended.
  do {
    if (exec() != QDialog::Accepted)
      return false;
  } while (!TextoAceito(parentWidget(), memoTexto->toPlainText(), "O texto"));
  // Qt ends lines with LF; the program's texts (and their lengths) use CR LF.
  QString text = memoTexto->toPlainText();
  // "a\nb" with 3 characters goes back as "a\r\nb" with 4. The memo's plain text holds LF alone,
  // so no CR is doubled.
  text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  texto = FromQString(text);
  return true;
}

TFrmEdicaoXML::TFrmEdicaoXML(QWidget *parent)
    : QDialog(parent), memoXML(new QPlainTextEdit(this)),
      btnSalvar(new QPushButton(ToQString("&Salvar"), this)) {
  setWindowTitle(ToQString("Edição XML"));
  resize(870, 572);
  auto *layout = new QVBoxLayout(this);
  auto *top = new QHBoxLayout();
  top->addWidget(btnSalvar);
  top->addStretch();
  layout->addLayout(top);
  layout->addWidget(memoXML);
  memoXML->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoXML->setLineWrapMode(QPlainTextEdit::NoWrap);
  memoXML->installEventFilter(this);
  // A button in a QDialog is auto-default unless told otherwise, and Enter could then press it and
  // accept the dialog.
  btnSalvar->setAutoDefault(false);
  connect(btnSalvar, &QPushButton::clicked, this, &QDialog::accept);
}

void TFrmEdicaoXML::CarregarXML(const std::string &xmlUtf8) {
  // Formatting finishes before the memo is touched, so an exception leaves the old text in place.
  memoXML->setPlainText(Utf8ToQString(FormatXml(xmlUtf8)));
}

void TFrmEdicaoXML::FormatarXML() {
  CarregarXML(XML());
}

std::string TFrmEdicaoXML::XML() const {
  return QStringToUtf8(memoXML->toPlainText());
}

bool TFrmEdicaoXML::eventFilter(QObject *watched, QEvent *event) {
  // The type test comes first because the cast is valid only for key events. Returning true keeps
  // the memo from handling the same key again.
  if (watched == memoXML && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(event)->matches(QKeySequence::SelectAll)) {
    memoXML->selectAll();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
} // namespace vekt::app::qt
