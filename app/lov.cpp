/*
 * Drives a modal row picker over a dataset that the caller owns. Executar resets the search state,
 * keeps a pointer to the dataset and blocks in ShowModal; meanwhile the grid events edit the
 * search text, column and mode. Typed keys and mode switches rebuild the dataset's own filter, so
 * the current row moves with the search. The other events need Dados, which Executar sets first.
 */
#include "app/lov.h"

#include "app/client_dataset.h"
#include "db/dataset/dataset.h"
#include "platform/runtime/text.h"

namespace vekt::app {
using namespace db::dataset;

namespace {
// In single quotes, inner quotes doubled: the filter's literal.
std::string Quoted(const std::string &text) {
  // An inner quote would end the literal early: D'AVILA becomes 'D''AVILA'.
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'')
      quoted += '\'';
  }
  return quoted + "'";
}
} // namespace

void TFormLov::SetCaption(const std::string &caption) {
  caption_ = caption;
  view_.SetCaption(caption);
}

bool TFormLov::TemLinhas() const {
  return Dados && !Dados->IsEmpty();
}

bool TFormLov::Executar(TDataSet &dataset, int colunaBusca, bool selecionarUnico,
                        const std::vector<int> &larguras, const std::vector<std::string> &titulos,
                        std::vector<runtime::Variant> &valores) {
  TextoBusca.clear();
  SetCaption("");
  ModoContem = false;
  Selecionado = false;
  AtualizarTitulo();
  ColunaBusca = colunaBusca;
  Dados = &dataset;
  dataset.SetFilter("");
  dataset.First();
  view_.MostrarDados(dataset);

  if (selecionarUnico && dataset.RecordCount() == 1) {
    Selecionado = true;
  } else {
    // Starts at 20 and adds each column's width: widths 50 and 200 give 270. Fields beyond the end
    // of either list get width 0 or an empty title.
    int clientWidth = 20;
    for (int i = 0; i < dataset.FieldCount(); ++i) {
      const int width = i < static_cast<int>(larguras.size()) ? larguras[i] : 0;
      std::string title = i < static_cast<int>(titulos.size()) ? titulos[i] : "";
      clientWidth += width;
      auto *floatField = dynamic_cast<TFloatField *>(&dataset.Fields(i));
      const bool currency = floatField && !title.empty() && title[0] == '$';
      if (currency) {
        title.erase(0, 1);
        floatField->Currency = true;
      }
      view_.SetColumn(i, width, title, currency);
    }
    view_.SetClientWidth(clientWidth);
    DestacarColunaBusca();
    view_.SetTopLeft(60, (view_.ScreenWidth() - view_.FormWidth()) / 2);
    view_.ShowModal();
  }

  // Read from the dataset's current row after the window closes, even when nothing was chosen, so
  // callers must check the result before using them.
  valores.clear();
  for (int i = 0; i < dataset.FieldCount(); ++i)
    valores.push_back(dataset.Fields(i).Value());
  return Selecionado;
}

void TFormLov::AplicarFiltro() {
  // The wildcard depends on the dataset's class. For "AB" with "*", starts-with mode gives 'AB*'
  // and contains mode '*AB*'.
  const char *wildcard = dynamic_cast<TClientDataSet *>(Dados) ? "%" : "*";
  Dados->SetFilteredValue(!TextoBusca.empty());
  const std::string pattern =
      ModoContem ? wildcard + TextoBusca + wildcard : TextoBusca + wildcard;
  Dados->SetFilter(Dados->Fields(ColunaBusca).FieldName() + " LIKE " + Quoted(pattern));
  Dados->First();
  view_.MostrarDados(*Dados);
}

void TFormLov::AtualizarTitulo() {
  SetCaption((ModoContem ? "Contém: " : "Iniciar: ") + TextoBusca);
}

void TFormLov::AlternarModoBusca() {
  ModoContem = !ModoContem;
  AtualizarTitulo();
  AplicarFiltro();
}

void TFormLov::DestacarColunaBusca() {
  for (int i = 0; i < Dados->FieldCount(); ++i)
    view_.SetColumnBold(i, i == ColunaBusca);
}

void TFormLov::DBGridKeyPress(char &key) {
  constexpr char kEnter = '\r', kEscape = '\x1B', kBackspace = '\b';
  key = runtime::AnsiUpperChar(key);
  // Set anew on each key, so Esc leaves it false.
  Selecionado = key == kEnter;
  if (key == kEnter) {
    if (TemLinhas())
      view_.Close();
    return;
  }
  if (key == kEscape) {
    view_.Close();
    return;
  }
  if (key == kBackspace) {
    if (!TextoBusca.empty())
      TextoBusca.pop_back();
  } else if (static_cast<unsigned char>(key) >= ' ') {
    // The unsigned comparison lets accented Windows-1252 letters through, which are negative where
    // char is signed.
    TextoBusca += key;
  }
  AtualizarTitulo();
  AplicarFiltro();
}

void TFormLov::DBGridKeyDown(int &key) {
  const int count = Dados->FieldCount();
  if (key == VK_LEFT || key == VK_RIGHT) {
    // Adding count - 1 steps left without going negative: with 3 columns, Left from 0 gives (0 +
    // 2) % 3 = 2.
    ColunaBusca = (ColunaBusca + (key == VK_LEFT ? count - 1 : 1)) % count;
    DBGridTitleClick(ColunaBusca);
    key = 0;
  } else if (key == VK_F9) {
    AlternarModoBusca();
    key = 0;
  }
}

void TFormLov::DBGridTitleClick(int column) {
  // A new column starts a new search: the old text is dropped and all rows return until the next
  // key builds a filter.
  TextoBusca.clear();
  Dados->SetFilteredValue(false);
  ColunaBusca = column;
  DestacarColunaBusca();
  view_.MostrarDados(*Dados);
}

void TFormLov::DBGridDblClick() {
  Selecionado = TemLinhas();
  if (Selecionado)
    view_.Close();
}
} // namespace vekt::app
