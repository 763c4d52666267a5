#pragma once

#include "platform/runtime/variant.h"

#include <string>
#include <vector>

namespace vekt::db::dataset {
class TDataSet;
}

namespace vekt::app {
/// What TFormLov needs of its window: a grid over the dataset with sized and
/// titled columns, a caption, a place on the screen and a modal loop.
class LovView {
public:
  virtual ~LovView() = default;
  virtual void SetCaption(const std::string &caption) = 0;
  /// Binds the grid to \p dados; also called when its rows or filter changed.
  virtual void MostrarDados(db::dataset::TDataSet &dados) = 0;
  virtual void SetClientWidth(int width) = 0;
  virtual int FormWidth() const = 0;
  virtual int ScreenWidth() const = 0;
  virtual void SetTopLeft(int top, int left) = 0;
  /// Column \p index: its width (0 keeps it reachable but unseen), its title,
  /// and money display for a floating-point field.
  virtual void SetColumn(int index, int width, const std::string &title, bool currency) = 0;
  virtual void SetColumnBold(int index, bool bold) = 0;
  /// Runs until Close; the keys reach TFormLov's grid events meanwhile.
  virtual void ShowModal() = 0;
  virtual void Close() = 0;
};

/// The list-of-values dialog: picks one row of any dataset by keyboard,
/// filtering on a chosen column as the user types, in starts-with or contains
/// mode. The logic lives here; the window is a LovView.
class TFormLov {
public:
  /// Keys of DBGridKeyDown, as the platform numbers them.
  enum : int { VK_LEFT = 0x25, VK_RIGHT = 0x27, VK_F9 = 0x78 };

  explicit TFormLov(LovView &view) : view_(view) {}

  std::string TextoBusca;
  int ColunaBusca = 0;
  bool Selecionado = false;
  bool ModoContem = false;
  db::dataset::TDataSet *Dados = nullptr;
  const std::string &Caption() const { return caption_; }

  /// Shows \p dataset (filtering on field \p colunaBusca) and answers whether
  /// a row was chosen; with \p selecionarUnico a dataset of exactly one row is
  /// chosen without showing anything. \p larguras and \p titulos have one entry
  /// per field; a floating-point field whose title starts with "$" is shown as
  /// money without it. \p valores always receives the current row's values, in
  /// field order (Null for an empty dataset).
  bool Executar(db::dataset::TDataSet &dataset, int colunaBusca, bool selecionarUnico,
                const std::vector<int> &larguras, const std::vector<std::string> &titulos,
                std::vector<runtime::Variant> &valores);

  /// The filter "<field> LIKE '<pattern>'" of the typed text, on only when
  /// there is text; back to the first row.
  void AplicarFiltro();
  void AtualizarTitulo();
  void AlternarModoBusca();
  void DestacarColunaBusca();

  /// A typed character (Windows-1252), upper-cased here: Enter chooses, Esc
  /// closes, Backspace and the rest edit the search text.
  void DBGridKeyPress(char &key);
  /// Left and Right arrows move the search column (wrapping), F9 switches the
  /// mode; these keys are swallowed (set to 0).
  void DBGridKeyDown(int &key);
  void DBGridTitleClick(int column);
  void DBGridDblClick();

private:
  void SetCaption(const std::string &caption);
  bool TemLinhas() const;

  LovView &view_;
  std::string caption_;
};
} // namespace vekt::app
