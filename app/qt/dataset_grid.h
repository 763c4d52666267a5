#pragma once

#include <QTableWidget>

#include <functional>
#include <string>
#include <vector>

namespace vekt::db::dataset {
class TDataSet;
}

namespace vekt::app::qt {
/// A column width chosen for the 8-point font of 5-pixel characters the
/// windows were drawn with, grown to \p widget's font (never narrowed).
int LarguraNaFonte(const QWidget &widget, int largura);

/// A read-only grid over a dataset's visible rows, one column per field: it
/// shows what the rows hold when Carregar runs, and moves the dataset to the
/// row the user makes current. The dataset outlives the grid's use of it.
class DataSetGrid : public QTableWidget {
public:
  explicit DataSetGrid(QWidget *parent = nullptr);

  /// Reads every visible row of \p dados (from the first) and puts the
  /// dataset back on the row it was on, which becomes the grid's current row.
  void Carregar(db::dataset::TDataSet &dados);
  /// Runs after the dataset moved to the grid's current row.
  std::function<void()> OnRowChanged;
  /// Runs with a failure of the dataset while following the grid.
  std::function<void(const std::exception &)> OnError;

private:
  void FollowRow(int row);

  db::dataset::TDataSet *dados_ = nullptr;
  std::vector<std::string> bookmarks_;
  bool loading_ = false;
};
} // namespace vekt::app::qt
