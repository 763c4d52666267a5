#pragma once

#include "app/user_dialogs.h"
#include "platform/runtime/synchronize.h"

#include <memory>

class QString;
class QWidget;

namespace vekt::app::qt {
class LovWindow;

/// Whether \p texto, typed into \p oQue ("O texto", "O campo \"Série\""),
/// has nothing Windows-1252 lacks (CaracteresNaoAceitos); otherwise an error
/// box over \p parent names those characters (as shown and by code point)
/// and the answer is false.
bool TextoAceito(QWidget *parent, const QString &texto, const std::string &oQue);

/// The program's boxes and dialogs: the application title on every box, its
/// text shown as plain text (an XML or a "<" appears as written), buttons
/// labelled "OK", "Sim", "Não", "Cancelar". An answer typed into a dialog
/// (a text, the XML, a file's name) with characters Windows-1252 lacks is
/// refused in a box naming them (TextoAceito) and the dialog shown again as
/// the person left it. One list-of-values window is made on first use and
/// reused.
class QtUserDialogs : public UserDialogs {
public:
  QtUserDialogs(QWidget *parent, std::string tituloAplicacao);
  ~QtUserDialogs() override;

  void MostrarErro(const std::string &texto) override;
  void MostrarInformacao(const std::string &texto) override;
  void MostrarMensagem(const std::string &texto) override;
  bool Perguntar(const std::string &texto) override;
  bool InputBox(const std::string &titulo, const std::string &prompt, std::string &texto) override;
  bool InputMultilinhas(const std::string &titulo, std::string &texto) override;
  bool EditarXML(std::string &xml) override;
  bool SalvarArquivo(const std::string &titulo, const std::string &filtro,
                     std::string &arquivo) override;
  bool ListaDeValores(db::dataset::TDataSet &dados, int colunaBusca, bool selecionarUnico,
                      const std::vector<int> &larguras, const std::vector<std::string> &titulos,
                      std::vector<runtime::Variant> &valores) override;

  LovWindow &Lov();
  /// Whether an hourglass is up: a command is running.
  bool EmEspera() const { return esperas_ > 0; }

protected:
  /// The hourglass; while it is up, every wait of the command for the
  /// authority lets the windows draw themselves and answer the desktop (its
  /// pings, its close requests), the user's input held until the command ends.
  void IniciarEspera() override;
  void TerminarEspera() noexcept override;

private:
  void Caixa(int icon, const std::string &texto);

  QWidget *parent_;
  std::string titulo_;
  std::unique_ptr<LovWindow> lov_;
  int esperas_ = 0;
  std::unique_ptr<runtime::WaitHandlerScope> tratadorEspera_;
};
} // namespace vekt::app::qt
