/*
 * Stands in for the user in command tests: dialog calls are logged, then answered from queues the
 * test fills beforehand. Questions take from Respostas, while the text dialogs and the save dialog
 * share Entradas through Entrar, so its entries must be queued in the order the command makes
 * those calls. The list of values uses neither queue; its answer comes from the script in
 * lovView.user.
 */
#include <gtest/gtest.h>

#include "app/tests/scripted_dialogs.h"

namespace vekt::app::testing {
void ScriptedLovView::SetColumn(int index, int width, const std::string &title, bool currency) {
  columns.resize(std::max<size_t>(columns.size(), index + 1));
  // Carries over the bold flag, so SetColumn and SetColumnBold may come in either order.
  columns[index] = {width, title, currency, columns[index].bold};
}

void ScriptedLovView::SetColumnBold(int index, bool bold) {
  columns.resize(std::max<size_t>(columns.size(), index + 1));
  columns[index].bold = bold;
}

// The script runs synchronously and must lead to Close; with no user set, open stays true and the
// expectation fails.
void ScriptedLovView::ShowModal() {
  ++shown;
  open = true;
  if (user)
    user(*form);
  EXPECT_FALSE(open) << "the script left the list of values open";
  open = false;
}

void ScriptedLovView::Close() {
  EXPECT_TRUE(open) << "closed while not shown";
  open = false;
}

void Type(TFormLov &form, const std::string &keys) {
  for (char key : keys)
    form.DBGridKeyPress(key);
}

void KeyDown(TFormLov &form, int key) {
  form.DBGridKeyDown(key);
  EXPECT_EQ(key, 0) << "the key was not swallowed";
}

bool ScriptedDialogs::Perguntar(const std::string &texto) {
  Log.push_back("Perguntar: " + texto);
  if (Respostas.empty()) {
    ADD_FAILURE() << "unexpected question: " << texto;
    return false;
  }
  const bool answer = Respostas.front();
  Respostas.pop_front();
  return answer;
}

bool ScriptedDialogs::Entrar(const std::string &call, std::string &texto) {
  Log.push_back(call);
  if (Entradas.empty()) {
    ADD_FAILURE() << "unexpected " << call;
    return false;
  }
  // Copied because pop_front destroys the queued element.
  const Entrada entrada = Entradas.front();
  Entradas.pop_front();
  // A cancel leaves texto untouched. With editar set, entrada.texto is ignored: an editar
  // appending "0" turns "5" into "50".
  if (entrada.ok)
    texto = entrada.editar ? entrada.editar(texto) : entrada.texto;
  return entrada.ok;
}

bool ScriptedDialogs::InputBox(const std::string &titulo, const std::string &prompt,
                               std::string &texto) {
  // The log entry holds the text as offered, before any answer replaces it.
  return Entrar("InputBox: " + titulo + " / " + prompt + " / " + texto, texto);
}

bool ScriptedDialogs::InputMultilinhas(const std::string &titulo, std::string &texto) {
  return Entrar("InputMultilinhas: " + titulo + " / " + texto, texto);
}

bool ScriptedDialogs::EditarXML(std::string &xml) {
  return Entrar("EditarXML: " + xml, xml);
}

bool ScriptedDialogs::SalvarArquivo(const std::string &titulo, const std::string &filtro,
                                    std::string &arquivo) {
  return Entrar("SalvarArquivo: " + titulo + " / " + filtro + " / " + arquivo, arquivo);
}

bool ScriptedDialogs::ListaDeValores(db::dataset::TDataSet &dados, int colunaBusca,
                                     bool selecionarUnico, const std::vector<int> &larguras,
                                     const std::vector<std::string> &titulos,
                                     std::vector<runtime::Variant> &valores) {
  Log.push_back("ListaDeValores");
  return lov.Executar(dados, colunaBusca, selecionarUnico, larguras, titulos, valores);
}
} // namespace vekt::app::testing
