#include "app/qt/qt_dialogs.h"

#include "app/qt/input_dialogs.h"
#include "app/qt/lov_window.h"
#include "app/qt/qt_text.h"
#include "platform/runtime/text.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>

namespace vekt::app::qt {
QtUserDialogs::QtUserDialogs(QWidget *parent, std::string tituloAplicacao)
    : parent_(parent), titulo_(std::move(tituloAplicacao)) {}

QtUserDialogs::~QtUserDialogs() = default;

namespace {
// A box as wide as its title needs: Qt sizes it by its text and buttons, and
// a short text left the title cut in the title bar.
void LarguraMinima(QMessageBox &box) {
  auto *grade = qobject_cast<QGridLayout *>(box.layout());
  if (grade)
    grade->addItem(new QSpacerItem(LarguraDoTitulo(box.windowTitle()), 0, QSizePolicy::Minimum,
                                   QSizePolicy::Minimum),
                   grade->rowCount(), 0, 1, grade->columnCount());
}

// A box with an OK button, its text shown as written.
void ExibirCaixa(QWidget *parent, const QString &titulo, int icon, const QString &texto) {
  QMessageBox box(static_cast<QMessageBox::Icon>(icon), titulo, texto, QMessageBox::NoButton,
                  parent);
  box.setTextFormat(Qt::PlainText);
  LarguraMinima(box);
  box.addButton(ToQString("OK"), QMessageBox::AcceptRole);
  box.exec();
}
} // namespace

bool TextoAceito(QWidget *parent, const QString &texto, const std::string &oQue) {
  const QStringList fora = CaracteresNaoAceitos(texto);
  if (fora.isEmpty())
    return true;
  QStringList nomes;
  for (const QString &caractere : fora)
    nomes << "\"" + caractere + "\" (U+" +
                 ToQString(runtime::IntToHex(caractere.toUcs4().value(0), 4)) + ")";
  ExibirCaixa(parent, QApplication::applicationName(), QMessageBox::Critical,
              ToQString(oQue + " tem caracteres que o programa não pode gravar nem enviar: ") +
                  nomes.join(", ") + ToQString(".\nApague-os ou troque-os por outros."));
  return false;
}

void QtUserDialogs::Caixa(int icon, const std::string &texto) {
  ExibirCaixa(parent_, ToQString(titulo_), icon, ToQString(texto));
}

void QtUserDialogs::MostrarErro(const std::string &texto) {
  Caixa(QMessageBox::Critical, texto);
}

void QtUserDialogs::MostrarInformacao(const std::string &texto) {
  Caixa(QMessageBox::Information, texto);
}

void QtUserDialogs::MostrarMensagem(const std::string &texto) {
  Caixa(QMessageBox::NoIcon, texto);
}

bool QtUserDialogs::Perguntar(const std::string &texto) {
  QMessageBox box(QMessageBox::Question, ToQString(titulo_), ToQString(texto),
                  QMessageBox::NoButton, parent_);
  box.setTextFormat(Qt::PlainText);
  LarguraMinima(box);
  QPushButton *sim = box.addButton(ToQString("Sim"), QMessageBox::YesRole);
  box.addButton(ToQString("Não"), QMessageBox::NoRole);
  box.setDefaultButton(sim);
  box.exec();
  return box.clickedButton() == sim;
}

bool QtUserDialogs::InputBox(const std::string &titulo, const std::string &prompt,
                             std::string &texto) {
  QInputDialog dialog(parent_);
  dialog.setWindowTitle(ToQString(titulo));
  dialog.setLabelText(ToQString(prompt));
  dialog.setTextValue(ToQString(texto));
  dialog.setOkButtonText(ToQString("OK"));
  dialog.setCancelButtonText(ToQString("Cancelar"));
  // A text refused comes back to the person as typed, to be mended.
  do {
    if (dialog.exec() != QDialog::Accepted)
      return false;
  } while (!TextoAceito(parent_, dialog.textValue(), "O texto"));
  texto = FromQString(dialog.textValue());
  return true;
}

bool QtUserDialogs::InputMultilinhas(const std::string &titulo, std::string &texto) {
  TFrmInputMultlines dialog(parent_);
  return dialog.Executar(titulo, texto);
}

bool QtUserDialogs::EditarXML(std::string &xml) {
  TFrmEdicaoXML editor(parent_);
  editor.CarregarXML(xml); // a text that does not parse raises before anything shows
  // Its copy in the database is Windows-1252 text.
  do {
    if (editor.exec() != QDialog::Accepted)
      return false;
  } while (!TextoAceito(parent_, editor.memoXML->toPlainText(), "O XML"));
  xml = editor.XML();
  return true;
}

namespace {
// The file list's sizes and dates as the program writes them: Qt writes
// them in the machine's own language, whatever the program's.
class ArquivosNoBrasil : public QIdentityProxyModel {
public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex &index, int role) const override {
    const auto *arquivos = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (role != Qt::DisplayRole || !arquivos || (index.column() != 1 && index.column() != 3))
      return QIdentityProxyModel::data(index, role);
    const QModelIndex origem = mapToSource(index);
    if (index.column() == 3)
      return QLocale().toString(arquivos->lastModified(origem), QLocale::ShortFormat);
    return arquivos->isDir(origem) ? QString()
                                   : QLocale().formattedDataSize(arquivos->size(origem));
  }
};
} // namespace

bool QtUserDialogs::SalvarArquivo(const std::string &titulo, const std::string &filtro,
                                  std::string &arquivo) {
  QFileDialog dialog(parent_, ToQString(titulo), ToQString(arquivo), ToQString(filtro));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Qt's own dialog, in the program's language whatever the desktop's.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setProxyModel(new ArquivosNoBrasil(&dialog));
  // The name takes the room left; size, type and date are never cut.
  if (auto *lista = dialog.findChild<QTreeView *>("treeView")) {
    QHeaderView *titulos = lista->header();
    titulos->setStretchLastSection(false);
    titulos->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int coluna = 1; coluna < titulos->count(); ++coluna)
      titulos->setSectionResizeMode(coluna, QHeaderView::ResizeToContents);
  }
  // The program holds a file's name as Windows-1252 text.
  do {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return false;
  } while (!TextoAceito(parent_, dialog.selectedFiles().first(), "O nome do arquivo"));
  arquivo = FromQString(dialog.selectedFiles().first());
  return true;
}

LovWindow &QtUserDialogs::Lov() {
  if (!lov_) {
    lov_ = std::make_unique<LovWindow>(parent_);
    lov_->OnError = [this](const std::exception &e) { MostrarErro(e.what()); };
  }
  return *lov_;
}

bool QtUserDialogs::ListaDeValores(db::dataset::TDataSet &dados, int colunaBusca,
                                   bool selecionarUnico, const std::vector<int> &larguras,
                                   const std::vector<std::string> &titulos,
                                   std::vector<runtime::Variant> &valores) {
  return Lov().Form().Executar(dados, colunaBusca, selecionarUnico, larguras, titulos, valores);
}

void QtUserDialogs::IniciarEspera() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Keys and clicks stay queued until the command ends.
  if (esperas_++ == 0)
    tratadorEspera_ = std::make_unique<runtime::WaitHandlerScope>(
        [] { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
  // The cursor is sent to the screen now, before the command goes on.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtUserDialogs::TerminarEspera() noexcept {
  if (--esperas_ == 0)
    tratadorEspera_.reset();
  QApplication::restoreOverrideCursor();
}
} // namespace vekt::app::qt
