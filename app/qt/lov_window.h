#pragma once

#include "app/lov.h"

#include <QDialog>

#include <functional>

class QStatusBar;

namespace vekt::app::qt {
class DataSetGrid;

/// TFormLov's window: a tool window without border icons, the grid over the
/// whole client area and a status bar naming F9. The grid's keys, title clicks
/// and double clicks go to the form; a failure in them goes to OnError and
/// the window stays. A typed character Windows-1252 lacks is refused in a
/// box naming it (TextoAceito) and never reaches the search.
class LovWindow : public QDialog, public LovView {
public:
  explicit LovWindow(QWidget *parent = nullptr);

  TFormLov &Form() { return form_; }
  DataSetGrid &Grid() { return *grid_; }
  std::function<void(const std::exception &)> OnError;

  void SetCaption(const std::string &caption) override;
  void MostrarDados(db::dataset::TDataSet &dados) override;
  void SetClientWidth(int width) override;
  int FormWidth() const override;
  int ScreenWidth() const override;
  void SetTopLeft(int top, int left) override;
  void SetColumn(int index, int width, const std::string &title, bool currency) override;
  void SetColumnBold(int index, bool bold) override;
  void ShowModal() override;
  void Close() override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void Guarded(const std::function<void()> &action);

  TFormLov form_{*this};
  DataSetGrid *grid_;
  QStatusBar *statusBar_;
};
} // namespace vekt::app::qt
