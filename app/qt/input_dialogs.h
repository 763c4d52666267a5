#pragma once

#include <QDialog>

#include <string>

class QPlainTextEdit;
class QPushButton;

namespace vekt::app::qt {
/// The multi-line input: a memo over "&OK" (the default) and "&Cancelar";
/// Tab moves the focus out of the memo.
class TFrmInputMultlines : public QDialog {
public:
  explicit TFrmInputMultlines(QWidget *parent = nullptr);

  /// Shows \p texto under \p caption modally; on OK \p texto takes the memo's
  /// text with CR LF line breaks and the answer is true; otherwise false with
  /// \p texto unchanged. An OK on a text with characters Windows-1252 lacks
  /// is refused in a box naming them (TextoAceito) and the memo shown again.
  bool Executar(const std::string &caption, std::string &texto);

  QPlainTextEdit *memoTexto;
  QPushButton *btOk, *btCancelar;
};

/// The XML editor: the document pretty-printed in a memo, "&Salvar" accepts.
class TFrmEdicaoXML : public QDialog {
public:
  explicit TFrmEdicaoXML(QWidget *parent = nullptr);

  /// Puts the UTF-8 document \p xmlUtf8 in the memo, pretty-printed.
  /// \throws fiscal::model::EVektXmlException when it does not parse; the
  /// memo is then left as it was.
  void CarregarXML(const std::string &xmlUtf8);
  /// Replaces the memo's text by the same document pretty-printed.
  /// \throws as CarregarXML.
  void FormatarXML();
  /// The memo's text as UTF-8, composed (QStringToUtf8).
  std::string XML() const;

  QPlainTextEdit *memoXML;
  QPushButton *btnSalvar;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
};
} // namespace vekt::app::qt
