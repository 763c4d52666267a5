#pragma once

#include "app/communication_history.h"

#include <QDialog>

#include <functional>

class QPlainTextEdit;

namespace vekt::app::qt {
class DataSetGrid;

/// The communication history of one invoice: the grid of qryComunic above a
/// memo with the current row's whole message; Esc closes.
class TFrmComunicacaoDetalhes : public QDialog {
public:
  TFrmComunicacaoDetalhes(db::components::TDbConnection &conexao, QWidget *parent = nullptr);

  /// Reads the history of invoice \p id and shows it in the grid.
  /// \throws the database layer's error (the window is not shown then).
  void Abrir(int id);

  TComunicacaoDetalhes Dados;
  DataSetGrid *dbgComunic;
  QPlainTextEdit *DBMemo1;
  std::function<void(const std::exception &)> OnError;

private:
  void MostrarMensagem();
};
} // namespace vekt::app::qt
