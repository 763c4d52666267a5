/*
 * Runs the main window as a thin view over Form, which receives the clicks, the menu commands and
 * the closing. NotasModel copies rows from Form.qryNF in lots and keeps each row's bookmark, so
 * the table can scroll without moving the dataset. Cursor and selection follow each other: a new
 * current row in the table goes to IrPara, and a change in the dataset goes through
 * OnRegistroAtual to SeguirLinhaAtual. Form must outlive the grid and its model, which the
 * destructor sees to.
 */
#include "app/qt/main_window.h"

#include "app/qt/dataset_grid.h"
#include "app/qt/history_window.h"
#include "app/qt/inutilizacao_dialog.h"
#include "app/qt/qt_text.h"
#include "db/dataset/db_error.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace vekt::app::qt {
namespace {
// Rows read per request of the view.
constexpr int kLote = 64;
// A column given no width starts with this one and takes its contents' width
// once there are rows.
constexpr int kLarguraPadrao = 64;

// fromRgb ignores the alpha byte, so a plain 0xRRGGBB value comes out opaque.
QColor Cor(unsigned rgb) {
  return QColor::fromRgb(static_cast<QRgb>(rgb));
}

// Finds a column's position by its field name. The -1 for an unknown name equals no valid column,
// so the comparisons in data() simply fail.
int Coluna(const char *campo) {
  for (int i = 0; i < static_cast<int>(std::size(kColunasGrade)); ++i)
    if (std::string(kColunasGrade[i].Campo) == campo)
      return i;
  return -1;
}
} // namespace

// From here on the link receives the notifications of Form's data source, which is why the model
// has to be destroyed before Form.
NotasModel::NotasModel(TFrmMain &form, QObject *parent) : QAbstractTableModel(parent), form_(form) {
  vinculo_.SetDataSource(&form_.dsNF);
}

// Passes a change in the dataset on to the window. While fetchMore walks the rows lendo_ is set
// and the notices are dropped; otherwise SeguirLinhaAtual would call fetchMore again from inside
// itself.
void NotasModel::Vinculo::DataSetChanged() {
  if (!model_.lendo_ && model_.OnRegistroAtual)
    model_.OnRegistroAtual();
}

// Forgets the rows held and reads none: the next fetchMore starts again from the first row of the
// dataset.
void NotasModel::Recarregar() {
  beginResetModel();
  linhas_.clear();
  // A closed query counts as read to its end, so canFetchMore answers no and nothing tries to read
  // it.
  fim_ = !form_.qryNF.Active();
  endResetModel();
}

int NotasModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(linhas_.size());
}

int NotasModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(std::size(kColunasGrade));
}

bool NotasModel::canFetchMore(const QModelIndex &parent) const {
  return !parent.isValid() && !fim_;
}

// Appends the next lot of rows and puts the dataset back where it was. With 150 rows, three calls
// add 64, 64 and 22, and the last one meets the end and sets fim_. The rows are gathered in novas
// first, so the view hears of them only after the cursor is back.
void NotasModel::fetchMore(const QModelIndex &parent) {
  if (parent.isValid() || fim_)
    return;
  db::dataset::TDataSet &notas = form_.qryNF;
  std::vector<Linha> novas;
  lendo_ = true;
  notas.DisableControls();
  // Taken before the first move, since the walk below drags the cursor along; an empty bookmark
  // means there is no row to return to.
  const std::string atual = notas.GetBookmark();
  try {
    if (linhas_.empty())
      notas.First();
    else {
      // The lot resumes from the last row held, not from the cursor, which may have moved to
      // another row since. Next then steps past the row already copied.
      notas.GotoBookmark(linhas_.back().marca);
      notas.Next();
    }
    for (; !notas.Eof() && static_cast<int>(novas.size()) < kLote; notas.Next()) {
      // The bookmark, the display texts and the status are all copied now, so data() can paint any
      // row without touching the dataset.
      Linha linha{notas.GetBookmark(), {}, notas.FieldByName("nfestatus").AsInteger()};
      for (const TColunaGrade &coluna : kColunasGrade)
        linha.textos.push_back(ToQString(TextoCelula(notas.FieldByName(coluna.Campo))));
      novas.push_back(std::move(linha));
    }
    fim_ = notas.Eof();
    if (!atual.empty())
      notas.GotoBookmark(atual);
  } catch (const std::exception &erro) {
    // Ends the reading after a failure. Left false, canFetchMore would go on answering yes and the
    // loop in SeguirLinhaAtual could repeat the failing read without end. Rows copied before the
    // failure are still added below.
    fim_ = true;
    db::dataset::ApplicationHandleException(this, erro);
  }
  // The controls come back while lendo_ is still set, so a notice sent by this call is ignored
  // too.
  notas.EnableControls();
  lendo_ = false;
  // An insertion needs at least one row: with none, the last index announced would lie before the
  // first.
  if (novas.empty())
    return;
  const int primeira = static_cast<int>(linhas_.size());
  // Both ends are inclusive: 22 new rows after 128 are announced as 128 to 149. The announcement
  // must come before linhas_ grows.
  beginInsertRows({}, primeira, primeira + static_cast<int>(novas.size()) - 1);
  for (Linha &linha : novas)
    linhas_.push_back(std::move(linha));
  endInsertRows();
}

// Moves the dataset to the row made current in the table. The range test also takes in the -1 of
// an invalid index, which the view reports when no row is current.
void NotasModel::IrPara(int row) {
  if (row < 0 || row >= static_cast<int>(linhas_.size()))
    return;
  try {
    form_.qryNF.GotoBookmark(linhas_[row].marca);
  } catch (const std::exception &erro) {
    db::dataset::ApplicationHandleException(this, erro);
  }
}

// Looks for the dataset's current row among the rows held, by bookmark. The answer -1 covers a
// closed or empty query and also a row not fetched yet, which SeguirLinhaAtual takes as a reason
// to read on.
int NotasModel::LinhaAtual() const {
  if (!form_.qryNF.Active() || form_.qryNF.IsEmpty())
    return -1;
  const std::string atual = form_.qryNF.GetBookmark();
  for (size_t i = 0; i < linhas_.size(); ++i)
    if (linhas_[i].marca == atual)
      return static_cast<int>(i);
  return -1;
}

QVariant NotasModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(linhas_.size()))
    return {};
  const Linha &linha = linhas_[index.row()];
  // Derived from the status stored with the row, so colours change only when the rows are read
  // again.
  const TCoresLinha cores = CoresLinha(linha.status);
  switch (role) {
  case Qt::DisplayRole:
    return linha.textos[index.column()];
  case Qt::ForegroundRole:
    // An empty QVariant leaves the colour to the view's own palette.
    return cores.Fonte ? QVariant(Cor(*cores.Fonte)) : QVariant();
  case Qt::BackgroundRole:
    return cores.Fundo ? QVariant(Cor(*cores.Fundo)) : QVariant();
  case Qt::TextAlignmentRole:
    // Money lines up by its units.
    if (index.column() == Coluna("valor"))
      return QVariant(static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
    return {};
  case Qt::FontRole:
    if (index.column() == Coluna(kColunaNegrito)) {
      QFont negrito;
      // Only the weight is set here; Qt's item delegate takes the family and size from the view's
      // font.
      negrito.setBold(true);
      return negrito;
    }
    return {};
  default:
    return {};
  }
}

QVariant NotasModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= static_cast<int>(std::size(kColunasGrade)))
    return QAbstractTableModel::headerData(section, orientation, role);
  return ToQString(kColunasGrade[section].Titulo);
}

MainWindow::MainWindow() : Dialogs(this, kTituloAplicacao), Form(*this, Dialogs) {
  setWindowTitle(ToQString("VektWin NF-e 4.0"));
  auto *central = new QWidget(this);
  auto *layout = new QVBoxLayout(central);
  setCentralWidget(central);
  CriarBarraPesquisa();
  CriarGrade();
  CriarMenus();
  for (int i = 0; i < 2; ++i) {
    Paineis[i] = new QLabel(this);
    Paineis[i]->setMinimumWidth(i == 0 ? 80 : 50);
    // The index doubles as the stretch factor: panel 0 keeps its own width and panel 1 takes the
    // spare room.
    statusBar()->addWidget(Paineis[i], i);
  }
  // CriarBarraPesquisa keeps no pointer to the group box, so it is found by object name; the name
  // must be the same in both places.
  layout->addWidget(findChild<QGroupBox *>("grpPesquisa"));
  layout->addWidget(dbgNotas, 1);
}

// Left to Qt, child widgets would be deleted by the base class destructor, after the member Form
// is gone. The view is deleted before the model it reads from.
MainWindow::~MainWindow() {
  // The grid's model follows Form's data source: it goes first.
  delete dbgNotas;
  delete Notas;
}

void MainWindow::CriarBarraPesquisa() {
  auto *grupo = new QGroupBox(ToQString("Pesquisar Nota Fiscal"), this);
  grupo->setObjectName("grpPesquisa");
  auto *linha = new QHBoxLayout(grupo);
  linha->addWidget(new QLabel(ToQString("Período:"), grupo));
  dateIni = new QDateEdit(grupo);
  dateFim = new QDateEdit(grupo);
  for (QDateEdit *data : {dateIni, dateFim}) {
    data->setDisplayFormat("dd/MM/yyyy");
    data->setCalendarPopup(true);
  }
  linha->addWidget(dateIni);
  linha->addWidget(new QLabel(ToQString("a"), grupo));
  linha->addWidget(dateFim);
  btSelecionar = new QPushButton(ToQString("&Selecionar"), grupo);
  linha->addWidget(btSelecionar);
  rbNFe = new QRadioButton(ToQString("NF / NF-e [55]"), grupo);
  rbNFCe = new QRadioButton(ToQString("NFC-e [65]"), grupo);
  rbNFe->setChecked(true);
  linha->addWidget(rbNFe);
  linha->addWidget(rbNFCe);
  linha->addStretch(1);
  connect(btSelecionar, &QPushButton::clicked, this, [this] { Form.btSelecionarClick(); });
  // clicked reports only the person's action; toggled would also fire for a change made by code,
  // and once for each of the two buttons.
  for (QRadioButton *radio : {rbNFe, rbNFCe})
    connect(radio, &QRadioButton::clicked, this, [this] { Form.rbNFeClick(); });
}

void MainWindow::CriarGrade() {
  dbgNotas = new QTableView(this);
  Notas = new NotasModel(Form, this);
  // setModel creates the selection model connected below, so it has to run first; setting another
  // model later would lose that connection.
  dbgNotas->setModel(Notas);
  dbgNotas->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgNotas->setSelectionMode(QAbstractItemView::SingleSelection);
  dbgNotas->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbgNotas->setContextMenuPolicy(Qt::CustomContextMenu);
  dbgNotas->verticalHeader()->setDefaultSectionSize(dbgNotas->fontMetrics().height() + 4);
  for (int i = 0; i < static_cast<int>(std::size(kColunasGrade)); ++i)
    dbgNotas->setColumnWidth(
        i, LarguraNaFonte(*dbgNotas, kColunasGrade[i].Largura > 0 ? kColunasGrade[i].Largura
                                                                  : kLarguraPadrao));
  Notas->OnRegistroAtual = [this] { SeguirLinhaAtual(); };
  connect(dbgNotas->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex &atual) { Notas->IrPara(atual.row()); });
  connect(dbgNotas, &QTableView::doubleClicked, this, [this] { Form.dbgNotasDblClick(); });
  // pmGrid does not exist yet: CriarMenus makes it later, and the lambda reads the member only
  // when a menu is asked for. The point comes in viewport coordinates, hence the mapping through
  // the viewport.
  connect(dbgNotas, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &ponto) { pmGrid->exec(dbgNotas->viewport()->mapToGlobal(ponto)); });
}

void MainWindow::CriarMenus() {
  auto acao = [this](QMenu *menu, const char *texto) { return menu->addAction(ToQString(texto)); };
  QMenu *certificados = menuBar()->addMenu(ToQString("&Certificados"));
  Selecionar1 = acao(certificados, "&Selecionar Certificado");
  Selecionar1->setShortcut(Qt::Key_F12);
  Selecionar1->setShortcutContext(Qt::ApplicationShortcut);

  menuNotaFiscalEletronica = menuBar()->addMenu(ToQString("&Nota Fiscal Eletrônica"));
  QMenu *nf = menuNotaFiscalEletronica;
  menuEnviar = acao(nf, "&Enviar");
  nf->addSeparator();
  menuImprimirDanfe = acao(nf, "&Imprimir &Danfe");
  menuImprimirDanfeContingencia = acao(nf, "Imprimir Danfe em Co&ntingência");
  nf->addSeparator();
  menuEnviarCartaCorrecao = acao(nf, "Enviar Carta de Correção");
  menuImprimirCartaCorrecao = acao(nf, "Imprimir Carta de Correção");
  nf->addSeparator();
  menuCancelarNFe = acao(nf, "&Cancelar NF-e");
  nf->addSeparator();
  menuVerDetalhesEnvio = acao(nf, "&Ver Detalhes Envio");
  menuConsultarNFenaSefaz = acao(nf, "Consultar NF-e na &Sefaz");

  QMenu *outras = menuBar()->addMenu(ToQString("Outras Funções"));
  Inutilizacao1 = acao(outras, "Inutilização de Numeração");
  outras->addSeparator();
  Sobre1 = acao(outras, "Sobre...");
  QMenu *janela = menuBar()->addMenu(ToQString("&Janela"));
  Sair2 = acao(janela, "Sai&r");

  pmGrid = new QMenu(this);
  menuEnviarP = acao(pmGrid, "&Enviar");
  menuEnviarEdicaoXML = acao(pmGrid, "Enviar c/ Ed&ição de XML");
  pmGrid->addSeparator();
  menuImprimirDanfeP = acao(pmGrid, "Imprimir &Danfe");
  menuImprimirDanfeEmContingencia = acao(pmGrid, "Imprimir Danfe em Co&ntingência");
  pmGrid->addSeparator();
  menuEnviarCartaCorrecaoP = acao(pmGrid, "Enviar Carta de Correção");
  menuImprimirCartaCorrecaoP = acao(pmGrid, "Imprimir Carta de Correção");
  pmGrid->addSeparator();
  menuCancelarNFeP = acao(pmGrid, "&Cancelar NF-e");
  pmGrid->addSeparator();
  menuVerDetalhesEnvioP = acao(pmGrid, "&Ver Detalhes Envio");
  menuConsultarNFenaSefazP = acao(pmGrid, "Consultar NF-e na &Sefaz");
  pmGrid->addSeparator();
  menuSalvarXML = acao(pmGrid, "Salvar &XML");

  // Ties every action in the list to one handler of Form, so a command in the menu bar and its
  // twin in the grid's popup run the same code. The handler is captured by value because the
  // lambda outlives this call.
  auto ligar = [this](std::initializer_list<QAction *> acoes, void (TFrmMain::*handler)()) {
    for (QAction *item : acoes)
      connect(item, &QAction::triggered, this, [this, handler] { (Form.*handler)(); });
  };
  ligar({Selecionar1}, &TFrmMain::Selecionar1Click);
  ligar({menuVerDetalhesEnvio, menuVerDetalhesEnvioP}, &TFrmMain::VerDetalhes1Click);
  ligar({Sobre1}, &TFrmMain::Sobre1Click);
  ligar({menuCancelarNFe, menuCancelarNFeP}, &TFrmMain::menuCancelarNFeClick);
  ligar({menuEnviarCartaCorrecao, menuEnviarCartaCorrecaoP},
        &TFrmMain::menuEnviarCartaCorrecaoClick);
  ligar({menuImprimirCartaCorrecao, menuImprimirCartaCorrecaoP},
        &TFrmMain::ImprimirCartadeCorreo1Click);
  ligar({menuImprimirDanfe, menuImprimirDanfeP}, &TFrmMain::menuImprimirDanfeClick);
  ligar({menuImprimirDanfeContingencia, menuImprimirDanfeEmContingencia},
        &TFrmMain::menuImprimirDanfeEmContingenciaClick);
  ligar({menuSalvarXML}, &TFrmMain::menuSalvarXMLClick);
  ligar({Inutilizacao1}, &TFrmMain::InutilizaodeNumerao1Click);
  ligar({menuConsultarNFenaSefaz, menuConsultarNFenaSefazP},
        &TFrmMain::menuConsultarNFenaSefazClick);
  // menuEnviarClick takes an argument and so does not fit ligar; true is passed by the entry with
  // XML editing alone.
  for (QAction *item : {menuEnviar, menuEnviarP})
    connect(item, &QAction::triggered, this, [this] { Form.menuEnviarClick(false); });
  connect(menuEnviarEdicaoXML, &QAction::triggered, this, [this] { Form.menuEnviarClick(true); });
  ligar({Sair2}, &TFrmMain::Sair2Click);
}

// False makes main leave without showing the window or entering the event loop, with CodigoSaida
// as the exit code.
bool MainWindow::Iniciar(const std::vector<std::string> &args) {
  Dialogs.Lov(); // made at start, lives as long as the window
  return Form.FormCreate(args);
}

runtime::TDateTime MainWindow::DataInicial() const {
  const QDate data = dateIni->date();
  return runtime::EncodeDate(data.year(), data.month(), data.day());
}

runtime::TDateTime MainWindow::DataFinal() const {
  const QDate data = dateFim->date();
  return runtime::EncodeDate(data.year(), data.month(), data.day());
}

// Only the day is kept: a time of day in either argument is lost, and DataInicial and DataFinal
// encode year, month and day alone.
void MainWindow::SetDatas(runtime::TDateTime inicial, runtime::TDateTime final) {
  int y, m, d;
  runtime::DecodeDate(inicial, y, m, d);
  dateIni->setDate(QDate(y, m, d));
  runtime::DecodeDate(final, y, m, d);
  dateFim->setDate(QDate(y, m, d));
}

bool MainWindow::ModeloNFCe() const {
  return rbNFCe->isChecked();
}

void MainWindow::SetCaption(const std::string &caption) {
  setWindowTitle(ToQString(caption));
}

// painel is 0 or 1, the index of one of the two labels made in the constructor.
void MainWindow::SetPainelStatus(int painel, const std::string &texto) {
  Paineis[painel]->setText(ToQString(texto));
}

void MainWindow::SetEnviarEdicaoXMLVisivel(bool visivel) {
  menuEnviarEdicaoXML->setVisible(visivel);
}

// Switches the commands that act on a note. The popup can still open with its entries greyed,
// while the menu in the bar is switched as a whole; the certificate, other functions and window
// menus stay usable.
void MainWindow::SetComandosNotaHabilitados(bool habilitados) {
  for (QAction *item : pmGrid->actions())
    item->setEnabled(habilitados);
  menuNotaFiscalEletronica->setEnabled(habilitados);
  menuNotaFiscalEletronica->menuAction()->setEnabled(habilitados);
}

void MainWindow::GradeAtualizada() {
  // Comes first because it may fetch rows, and the widths below are measured from the rows held.
  SeguirLinhaAtual();
  if (Notas->rowCount() == 0)
    return;
  // Each column as wide as its title and the rows in sight, never narrower
  // than its width: a long company name was cut at 120.
  for (int i = 0; i < static_cast<int>(std::size(kColunasGrade)); ++i) {
    // With a minimum of 120 after scaling, contents of 180 keep 180 and contents of 70 are raised
    // to 120. A column given no width just keeps that of its contents.
    dbgNotas->resizeColumnToContents(i);
    if (kColunasGrade[i].Largura > 0)
      dbgNotas->setColumnWidth(i, std::max(dbgNotas->columnWidth(i),
                                           LarguraNaFonte(*dbgNotas, kColunasGrade[i].Largura)));
  }
}

// Shows the text of a wait in the status bar, or ends it when the text is empty.
void MainWindow::MostrarEspera(const std::string &mensagem) {
  if (mensagem.empty()) {
    statusBar()->clearMessage();
    return;
  }
  // Drawn now, before the command goes on. A menu the command came from
  // goes first.
  for (QWidget *menu = QApplication::activePopupWidget(); menu && menu->close();
       menu = QApplication::activePopupWidget()) {
  }
  statusBar()->showMessage(ToQString(mensagem));
  // Lets the window repaint but leaves clicks and keys queued, so no second command starts inside
  // the one running.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Selects the dataset's current row in the table, reading lots until it turns up. For the 100th
// row two lots are read, giving 128 rows, and index 99 is selected. The loop ends because
// fetchMore sets fim_ at the last row or on a failure; if the row is not found, the selection
// stays as it is.
void MainWindow::SeguirLinhaAtual() {
  while (Notas->canFetchMore({}) && Notas->LinhaAtual() < 0)
    Notas->fetchMore({});
  const int linha = Notas->LinhaAtual();
  if (linha >= 0)
    dbgNotas->setCurrentIndex(Notas->index(linha, 0));
}

void MainWindow::MostrarHistorico(int idNotaFiscal) {
  TFrmComunicacaoDetalhes historico(Form.DbConn, this);
  historico.OnError = [this](const std::exception &erro) { Form.MostrarExcecao(erro); };
  // Reads before exec, so an exception leaves this method with the window never shown.
  historico.Abrir(idNotaFiscal);
  historico.exec();
}

void MainWindow::MostrarInutilizacao() {
  TFrmInutilizacaoDialog janela(
      Form.Contexto(), Dialogs,
      [this]() -> const TNfeCertificado * {
        // Checked on each request, before the member is read. The pointer returned refers to the
        // certificate Form holds, not to a copy, and null means there is none.
        Form.VerificarCertificado();
        return Form.Certificado ? &*Form.Certificado : nullptr;
      },
      [this](const std::exception &erro) { Form.MostrarExcecao(erro); },
      [this](const std::string &mensagem) { MostrarEspera(mensagem); }, this);
  janela.exec();
}

// Goes through closeEvent like the desktop's button, so it too is refused while a command is
// waiting.
void MainWindow::Fechar() {
  close();
}

void MainWindow::closeEvent(QCloseEvent *event) {
  // Closing would close the database connection under the running command:
  // the desktop's close button does nothing until the command ends.
  if (Dialogs.EmEspera()) {
    event->ignore();
    return;
  }
  // Form does its closing work while the window and its widgets still exist.
  Form.FormClose();
  event->accept();
}
} // namespace vekt::app::qt
