#pragma once

#include "app/inutilizacao.h"

#include <QDialog>

#include <exception>
#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace vekt::app::qt {
/// The number voiding window over TFrmInutilizacao: the edits in tab order,
/// then OK (the default button), Cancelar and the company list. Enter in an
/// edit or the list moves to the next control, on a button presses it; Esc
/// closes like Cancelar. Each failure of OK is shown and the window stays,
/// OK focused again (the default); a close asked for while OK runs is
/// refused, and one while the logic holds an answer of the authority not
/// stored yet asks first (TFrmInutilizacao::PodeFechar).
class TFrmInutilizacaoDialog : public QDialog, public InutilizacaoView {
public:
  /// The window and its logic's FormCreate. \p mostrarErro shows a failure
  /// of OK as the program shows any handler's; \p mostrarEspera shows the
  /// text of the wait where the main window shows its commands' ("" ends it).
  /// \throws what FormCreate raises.
  TFrmInutilizacaoDialog(const TContextoAplicacao &contexto, UserDialogs &dialogs,
                         TFrmInutilizacao::VerificarCertificado verificarCertificado,
                         std::function<void(const std::exception &)> mostrarErro,
                         std::function<void(const std::string &)> mostrarEspera,
                         QWidget *parent = nullptr);
  ~TFrmInutilizacaoDialog() override;

  // InutilizacaoView.
  std::string Texto(TCampoInutilizacao campo) const override;
  void SetTexto(TCampoInutilizacao campo, const std::string &texto) override;
  void SetEmpresas(const std::vector<std::string> &nomes) override;
  int EmpresaSelecionada() const override;
  void SetOkHabilitado(bool habilitado) override;
  void MostrarEspera(const std::string &mensagem) override { mostrarEspera_(mensagem); }
  void Fechar() override;

  QLineEdit *edNumInicial, *edNumFinal, *edAno, *edModelo, *edSerie, *edJustificativa;
  QPushButton *btOk, *btCancelar;
  QComboBox *cbEmpresas;
  std::unique_ptr<TFrmInutilizacao> Form;

  /// Esc and the window's close button: closes when TFrmInutilizacao::PodeFechar.
  void reject() override;

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  QLineEdit *Campo(TCampoInutilizacao campo) const;
  /// The text of \p campo as read: a number's without the blanks around it.
  QString TextoDoCampo(TCampoInutilizacao campo) const;
  void btOkClick();

  std::function<void(const std::exception &)> mostrarErro_;
  std::function<void(const std::string &)> mostrarEspera_;
  bool emOk_ = false;
};
} // namespace vekt::app::qt
