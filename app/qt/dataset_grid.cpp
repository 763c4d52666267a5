/*
 * Shows a dataset as a read-only table and keeps the dataset on the row the user picks. Carregar
 * copies the display texts and stores one bookmark per row; FollowRow uses the row number to find
 * the bookmark and move the dataset. The grid keeps a pointer to the dataset, which has to outlive
 * its use here.
 */
#include "app/qt/dataset_grid.h"

#include "app/qt/qt_text.h"
#include "db/dataset/dataset.h"

#include <QHeaderView>

#include <algorithm>
#include <cmath>

namespace vekt::app::qt {
int LarguraNaFonte(const QWidget &widget, int largura) {
  // A font averaging 7 pixels gives 7 / 5 = 1.4, so 50 becomes 70; a font of 5 or less leaves the
  // width as it is.
  const double escala = std::max(1.0, widget.fontMetrics().averageCharWidth() / 5.0);
  return static_cast<int>(std::lround(largura * escala));
}

DataSetGrid::DataSetGrid(QWidget *parent) : QTableWidget(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->hide();
  connect(this, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) { FollowRow(row); });
}

void DataSetGrid::Carregar(db::dataset::TDataSet &dados) {
  dados_ = &dados;
  loading_ = true;
  bookmarks_.clear();
  const std::string current = dados.GetBookmark();
  int currentRow = -1;
  setColumnCount(dados.FieldCount());
  setRowCount(0);
  dados.DisableControls();
  try {
    for (dados.First(); !dados.Eof(); dados.Next()) {
      const int row = rowCount();
      insertRow(row);
      bookmarks_.push_back(dados.GetBookmark());
      if (bookmarks_.back() == current)
        currentRow = row;
      for (int i = 0; i < dados.FieldCount(); ++i)
        setItem(row, i, new QTableWidgetItem(ToQString(dados.Fields(i).DisplayText())));
    }
    if (currentRow >= 0)
      dados.GotoBookmark(current);
    else
      dados.First();
  } catch (...) {
    dados.EnableControls();
    loading_ = false;
    throw;
  }
  dados.EnableControls();
  // loading_ is still set, so this selection does not move the dataset or call OnRowChanged; the
  // dataset already stands on that row.
  if (rowCount() > 0)
    setCurrentCell(currentRow >= 0 ? currentRow : 0, std::max(currentColumn(), 0));
  loading_ = false;
}

void DataSetGrid::FollowRow(int row) {
  if (loading_ || !dados_ || row < 0 || row >= static_cast<int>(bookmarks_.size()))
    return;
  try {
    dados_->GotoBookmark(bookmarks_[row]);
    if (OnRowChanged)
      OnRowChanged();
  } catch (const std::exception &e) { // never out of a slot
    if (OnError)
      OnError(e);
  }
}
} // namespace vekt::app::qt
