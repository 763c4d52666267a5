/*
 * Fills a dialog with the rows of a query and keeps a memo in step with the grid's current row.
 * Abrir runs the query through Dados, loads the grid, then shows, titles, orders and sizes just
 * the columns listed in kColunas before widening the window. Grid and memo share one dataset
 * cursor: the grid moves it, then its OnRowChanged callback rereads the message from it.
 */
#include "app/qt/history_window.h"

#include "app/qt/dataset_grid.h"
#include "app/qt/qt_text.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace vekt::app::qt {
namespace {
// The grid's columns: field, title, width (0: Qt's own).
struct Coluna {
  const char *campo, *titulo;
  int largura;
};
constexpr Coluna kColunas[] = {
    {"TipoComunicacao", "Tipo", 104}, {"dataregistro", "Data", 0},
    {"matricula", "Usuário", 112},    {"codigoretorno", "Ret.", 32},
    {"mensagemretorno", "Mensagem", 240}, {"numeroprotocolo", "Protocolo", 112},
};
} // namespace

TFrmComunicacaoDetalhes::TFrmComunicacaoDetalhes(db::components::TDbConnection &conexao,
                                                 QWidget *parent)
    : QDialog(parent), Dados(conexao), dbgComunic(new DataSetGrid(this)),
      DBMemo1(new QPlainTextEdit(this)) {
  setWindowTitle(ToQString("Detalhes Comunicação"));
  resize(743, 453);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(dbgComunic);
  layout->addWidget(DBMemo1);
  DBMemo1->setFixedHeight(69);
  DBMemo1->setReadOnly(true);
  dbgComunic->OnRowChanged = [this] { MostrarMensagem(); };
  dbgComunic->OnError = [this](const std::exception &e) {
    // The member is looked up when a failure arrives, so the owner may set it after construction;
    // unset, the failure is dropped.
    if (OnError)
      OnError(e);
  };
}

void TFrmComunicacaoDetalhes::Abrir(int id) {
  Dados.Abrir(id);
  db::dataset::TDataSet &query = Dados.qryComunic;
  dbgComunic->Carregar(query);
  // The grid shows every field in order; the Part's columns are a view of them.
  for (int i = 0; i < query.FieldCount(); ++i)
    dbgComunic->setColumnHidden(i, true);
  for (int column = 0; column < static_cast<int>(std::size(kColunas)); ++column) {
    const int field = query.FieldByName(kColunas[column].campo).Index();
    dbgComunic->setColumnHidden(field, false);
    dbgComunic->setHorizontalHeaderItem(field,
                                        new QTableWidgetItem(ToQString(kColunas[column].titulo)));
    // The section moves but the field's index stays valid. Columns already placed lie further
    // left, so a later move never shifts them.
    dbgComunic->horizontalHeader()->moveSection(
        dbgComunic->horizontalHeader()->visualIndex(field), column);
    if (kColunas[column].largura > 0)
      dbgComunic->setColumnWidth(field, LarguraNaFonte(*dbgComunic, kColunas[column].largura));
    else
      dbgComunic->resizeColumnToContents(field);
  }
  // Every column in sight, the protocol at the end too.
  int largura = 2 * dbgComunic->frameWidth() + dbgComunic->verticalScrollBar()->sizeHint().width();
  for (const Coluna &coluna : kColunas)
    largura += dbgComunic->columnWidth(query.FieldByName(coluna.campo).Index());
  const QMargins margens = layout()->contentsMargins();
  // The window only grows: a 900-pixel window stays at 900 when the columns need 800.
  resize(std::max(width(), largura + margens.left() + margens.right()), height());
  MostrarMensagem();
}

void TFrmComunicacaoDetalhes::MostrarMensagem() {
  db::dataset::TDataSet &query = Dados.qryComunic;
  // Without a current row there is no field to read, so the memo is emptied.
  DBMemo1->setPlainText(query.Active() && !query.IsEmpty()
                            ? ToQString(query.FieldByName("mensagemretorno").AsString())
                            : QString());
}
} // namespace vekt::app::qt
