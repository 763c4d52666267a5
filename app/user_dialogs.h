#pragma once

#include "platform/runtime/variant.h"

#include <string>
#include <vector>

namespace vekt::db::dataset {
class TDataSet;
}

namespace vekt::app {
/// Every box and dialog a command shows to the user, and the hourglass. The
/// commands talk only to this, so each can be tested without a window: the
/// program gives them the Qt implementation (app/qt), the tests a scripted one.
/// Texts are the program's own (Windows-1252; a CR LF is a line break); XML
/// texts are as the caller holds them.
class UserDialogs {
public:
  virtual ~UserDialogs() = default;

  virtual void MostrarErro(const std::string &texto) = 0;
  virtual void MostrarInformacao(const std::string &texto) = 0;
  /// A box with no icon.
  virtual void MostrarMensagem(const std::string &texto) = 0;
  /// "Sim" / "Não": true for "Sim".
  virtual bool Perguntar(const std::string &texto) = 0;
  /// A one-line input under \p titulo and \p prompt, starting with \p texto;
  /// on OK \p texto takes the answer and the result is true, on cancel it stays.
  virtual bool InputBox(const std::string &titulo, const std::string &prompt,
                        std::string &texto) = 0;
  /// The multi-line input: \p texto starts the memo and, on OK, receives it
  /// with CR LF line breaks; on cancel it stays and the result is false.
  virtual bool InputMultilinhas(const std::string &titulo, std::string &texto) = 0;
  /// The XML editor over \p xml, pretty-printed first; true when the user
  /// saved, with \p xml as edited. \throws the formatter's error when \p xml
  /// does not parse (no editor is shown).
  virtual bool EditarXML(std::string &xml) = 0;
  /// The save-file dialog starting at \p arquivo; true with the chosen path.
  virtual bool SalvarArquivo(const std::string &titulo, const std::string &filtro,
                             std::string &arquivo) = 0;
  /// The list of values over \p dados (see TFormLov::Executar).
  virtual bool ListaDeValores(db::dataset::TDataSet &dados, int colunaBusca, bool selecionarUnico,
                              const std::vector<int> &larguras,
                              const std::vector<std::string> &titulos,
                              std::vector<runtime::Variant> &valores) = 0;

  /// The hourglass while a guard lives; guards nest.
  class Ampulheta {
  public:
    explicit Ampulheta(UserDialogs &dialogs) : dialogs_(dialogs) { dialogs_.IniciarEspera(); }
    ~Ampulheta() { dialogs_.TerminarEspera(); }
    Ampulheta(const Ampulheta &) = delete;
    Ampulheta &operator=(const Ampulheta &) = delete;

  private:
    UserDialogs &dialogs_;
  };

protected:
  virtual void IniciarEspera() = 0;
  /// Never throws: it runs in the guard's destructor.
  virtual void TerminarEspera() noexcept = 0;
};
} // namespace vekt::app
