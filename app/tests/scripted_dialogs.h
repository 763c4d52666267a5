#pragma once

#include "app/lov.h"
#include "app/user_dialogs.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vekt::app::testing {
/// TFormLov's window in a test: records what the form asks of it and, when
/// shown, plays the user's part from a script.
class ScriptedLovView : public LovView {
public:
  void SetCaption(const std::string &caption) override { captions.push_back(caption); }
  void MostrarDados(db::dataset::TDataSet &) override { ++refreshes; }
  void SetClientWidth(int width) override { clientWidth = width; }
  int FormWidth() const override { return clientWidth + 8; } // the frame
  int ScreenWidth() const override { return 1367; }
  void SetTopLeft(int t, int l) override {
    top = t;
    left = l;
  }
  void SetColumn(int index, int width, const std::string &title, bool currency) override;
  void SetColumnBold(int index, bool bold) override;
  /// Runs `user` on the form; it must close the window.
  void ShowModal() override;
  void Close() override;

  struct Column {
    int width = -1;
    std::string title;
    bool currency = false, bold = false;
  };
  TFormLov *form = nullptr;
  std::function<void(TFormLov &)> user;
  std::vector<std::string> captions;
  std::vector<Column> columns;
  int clientWidth = 0, top = 0, left = 0, shown = 0, refreshes = 0;
  bool open = false;
};

/// Types \p keys into the form's grid, one DBGridKeyPress each.
void Type(TFormLov &form, const std::string &keys);
/// One DBGridKeyDown, which must swallow the key.
void KeyDown(TFormLov &form, int key);

/// The seam for commands under test: every text given is recorded in Log as
/// "<call>: <text>", and the answers come from the queues, in order (a call
/// whose queue is empty fails the test and answers false). The list of values
/// runs a real TFormLov over a ScriptedLovView.
class ScriptedDialogs : public UserDialogs {
public:
  ScriptedDialogs() { lovView.form = &lov; }

  void MostrarErro(const std::string &texto) override { Log.push_back("Erro: " + texto); }
  void MostrarInformacao(const std::string &texto) override {
    Log.push_back("Informacao: " + texto);
  }
  void MostrarMensagem(const std::string &texto) override { Log.push_back("Mensagem: " + texto); }
  bool Perguntar(const std::string &texto) override;
  bool InputBox(const std::string &titulo, const std::string &prompt,
                std::string &texto) override;
  bool InputMultilinhas(const std::string &titulo, std::string &texto) override;
  bool EditarXML(std::string &xml) override;
  bool SalvarArquivo(const std::string &titulo, const std::string &filtro,
                     std::string &arquivo) override;
  bool ListaDeValores(db::dataset::TDataSet &dados, int colunaBusca, bool selecionarUnico,
                      const std::vector<int> &larguras, const std::vector<std::string> &titulos,
                      std::vector<runtime::Variant> &valores) override;

  /// Answers to Perguntar.
  std::deque<bool> Respostas;
  /// Answers to the input calls and the save dialog: false is a cancel; on
  /// true the text replaces the caller's. EditarXML receives the text as given.
  struct Entrada {
    bool ok;
    std::string texto;
    /// When set, the caller's text edited by it in place of texto.
    std::function<std::string(const std::string &)> editar = {};
  };
  std::deque<Entrada> Entradas;
  std::vector<std::string> Log;
  ScriptedLovView lovView;
  TFormLov lov{lovView};
  int Espera = 0; // hourglass depth

protected:
  void IniciarEspera() override { ++Espera; }
  void TerminarEspera() noexcept override { --Espera; }

private:
  bool Entrar(const std::string &call, std::string &texto);
};
} // namespace vekt::app::testing
