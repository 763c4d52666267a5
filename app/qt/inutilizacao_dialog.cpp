#include "app/qt/inutilizacao_dialog.h"

#include "app/qt/qt_dialogs.h"
#include "app/qt/qt_text.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vekt::app::qt {
TFrmInutilizacaoDialog::TFrmInutilizacaoDialog(
    const TContextoAplicacao &contexto, UserDialogs &dialogs,
    TFrmInutilizacao::VerificarCertificado verificarCertificado,
    std::function<void(const std::exception &)> mostrarErro,
    std::function<void(const std::string &)> mostrarEspera, QWidget *parent)
    : QDialog(parent), edNumInicial(new QLineEdit(ToQString("1"), this)),
      edNumFinal(new QLineEdit(ToQString("1"), this)),
      edAno(new QLineEdit(ToQString("2011"), this)), edModelo(new QLineEdit(ToQString("55"), this)),
      edSerie(new QLineEdit(ToQString("1"), this)), edJustificativa(new QLineEdit(this)),
      btOk(new QPushButton(ToQString("OK"), this)),
      btCancelar(new QPushButton(ToQString("Cancelar"), this)), cbEmpresas(new QComboBox(this)),
      mostrarErro_(std::move(mostrarErro)), mostrarEspera_(std::move(mostrarEspera)) {
  setWindowTitle(ToQString("Inutilização de Numeração"));
  auto *layout = new QVBoxLayout(this);
  auto *campos = new QGridLayout();
  auto rotulo = [this](const char *texto, QWidget *controle) {
    auto *label = new QLabel(ToQString(texto), this);
    label->setBuddy(controle);
    return label;
  };
  campos->addWidget(rotulo("Num. Inicial:", edNumInicial), 0, 0);
  campos->addWidget(edNumInicial, 0, 1);
  campos->addWidget(rotulo("Num. Final:", edNumFinal), 0, 2);
  campos->addWidget(edNumFinal, 0, 3);
  campos->addWidget(rotulo("Ano:", edAno), 1, 0);
  campos->addWidget(edAno, 1, 1);
  campos->addWidget(rotulo("Mod.:", edModelo), 1, 2);
  campos->addWidget(edModelo, 1, 3);
  campos->addWidget(rotulo("Série:", edSerie), 1, 4);
  campos->addWidget(edSerie, 1, 5);
  campos->addWidget(rotulo("Empresa:", cbEmpresas), 2, 0);
  campos->addWidget(cbEmpresas, 2, 1, 1, 5);
  campos->addWidget(rotulo("Justificativa:", edJustificativa), 3, 0);
  campos->addWidget(edJustificativa, 3, 1, 1, 5);
  layout->addLayout(campos);
  auto *botoes = new QHBoxLayout();
  botoes->addStretch();
  botoes->addWidget(btOk);
  botoes->addWidget(btCancelar);
  layout->addLayout(botoes);
  cbEmpresas->setMinimumContentsLength(40);

  // The tab order of the form, the companies last.
  QWidget *ordem[] = {edNumInicial,    edNumFinal, edAno,      edModelo,  edSerie,
                      edJustificativa, btOk,       btCancelar, cbEmpresas};
  for (size_t i = 1; i < std::size(ordem); ++i)
    setTabOrder(ordem[i - 1], ordem[i]);
  btOk->setDefault(true);
  connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
  connect(btCancelar, &QPushButton::clicked, this, [this] { Form->btCancelarClick(); });

  Form =
      std::make_unique<TFrmInutilizacao>(*this, contexto, dialogs, std::move(verificarCertificado));
  edNumInicial->setFocus();
}

TFrmInutilizacaoDialog::~TFrmInutilizacaoDialog() = default;

QLineEdit *TFrmInutilizacaoDialog::Campo(TCampoInutilizacao campo) const {
  switch (campo) {
  case TCampoInutilizacao::edNumInicial:
    return edNumInicial;
  case TCampoInutilizacao::edNumFinal:
    return edNumFinal;
  case TCampoInutilizacao::edAno:
    return edAno;
  case TCampoInutilizacao::edModelo:
    return edModelo;
  case TCampoInutilizacao::edSerie:
    return edSerie;
  case TCampoInutilizacao::edJustificativa:
    break;
  }
  return edJustificativa;
}

QString TFrmInutilizacaoDialog::TextoDoCampo(TCampoInutilizacao campo) const {
  const QString texto = Campo(campo)->text();
  // Around a number, a blank of any kind (a figure space, a narrow no-break
  // space, copied with the number) is a blank: no one can tell them apart.
  return campo == TCampoInutilizacao::edJustificativa ? texto : texto.trimmed();
}

std::string TFrmInutilizacaoDialog::Texto(TCampoInutilizacao campo) const {
  return FromQString(TextoDoCampo(campo));
}

void TFrmInutilizacaoDialog::SetTexto(TCampoInutilizacao campo, const std::string &texto) {
  Campo(campo)->setText(ToQString(texto));
}

void TFrmInutilizacaoDialog::SetEmpresas(const std::vector<std::string> &nomes) {
  cbEmpresas->clear();
  for (const std::string &nome : nomes)
    cbEmpresas->addItem(ToQString(nome));
  cbEmpresas->setCurrentIndex(nomes.empty() ? -1 : 0);
}

int TFrmInutilizacaoDialog::EmpresaSelecionada() const {
  return cbEmpresas->currentIndex();
}

void TFrmInutilizacaoDialog::SetOkHabilitado(bool habilitado) {
  btOk->setEnabled(habilitado);
  // Disabled, OK gave the focus (and with it the default) to Cancelar: the
  // Enter that answers a box after the attempt repeats it, as the box may
  // ask, rather than closing the window.
  if (habilitado)
    btOk->setFocus();
}

void TFrmInutilizacaoDialog::Fechar() {
  accept();
}

void TFrmInutilizacaoDialog::btOkClick() {
  // A character Windows-1252 lacks is named before anything is read.
  for (const TCampoInutilizacao campo :
       {TCampoInutilizacao::edNumInicial, TCampoInutilizacao::edNumFinal, TCampoInutilizacao::edAno,
        TCampoInutilizacao::edModelo, TCampoInutilizacao::edSerie,
        TCampoInutilizacao::edJustificativa})
    if (!TextoAceito(this, TextoDoCampo(campo),
                     std::string("O campo \"") + NomeDoCampo(campo) + "\"")) {
      Campo(campo)->setFocus();
      return;
    }
  emOk_ = true;
  try {
    Form->btOkClick();
  } catch (const std::exception &e) {
    emOk_ = false;
    mostrarErro_(e);
  }
  emOk_ = false;
}

void TFrmInutilizacaoDialog::reject() {
  // Esc and the desktop's close button: an answer of the authority not
  // stored yet is not left behind without the person knowing.
  if (Form->PodeFechar())
    QDialog::reject();
}

void TFrmInutilizacaoDialog::closeEvent(QCloseEvent *event) {
  // The desktop's close button still works while the voiding waits for the
  // authority: closing then would hide a failure the window stays open for.
  if (emOk_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TFrmInutilizacaoDialog::keyPressEvent(QKeyEvent *event) {
  // A focused button takes Enter itself; anywhere else Enter is Tab.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    focusNextChild();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event); // Esc closes like Cancelar
}
} // namespace vekt::app::qt
