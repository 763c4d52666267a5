/*
 * Runs the main window against the sales sample database and checks it from outside, through its
 * buttons, menus, grid and boxes. Iniciar builds the window, Periodo sets the dates and presses
 * the select button, and the Notas model then hands out its rows in portions, so LerTudo comes
 * before any reliance on a distant row or on the full count. A command that opens a modal window
 * holds its caller until that window closes; the answers are therefore queued with WhenModal, or
 * given by Reacao's timer, before the command is triggered.
 */
#include <gtest/gtest.h>

#include "app/qt/main_window.h"

#include "app/qt/dataset_grid.h"
#include "app/qt/history_window.h"
#include "app/qt/inutilizacao_dialog.h"
#include "app/qt/tests/main_window_fixture.h"

#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>
#include <vector>

namespace vekt::app::qt {
using db::postgresql::test::Env;
namespace apptest = app::test;

namespace {
// Adds to the fixture a way to see what a menu item opens, a walk over the menus and a row count
// taken straight from the database.
class MainWindowTest : public test::MainWindowFixture {
protected:
  // What triggering \p item shows: each modal window's title and, for a box,
  // its text, closed at once; "" when nothing shows.
  static QString Reacao(QAction *item) {
    QString vista;
    // trigger() does not return while a modal window is open, so the watching is left to a timer,
    // which the modal window's own event loop keeps serving.
    QTimer olhar;
    QObject::connect(&olhar, &QTimer::timeout, [&] {
      QWidget *modal = QApplication::activeModalWidget();
      if (!modal || !modal->isVisible())
        return;
      // A command that shows two windows in turn leaves both here, the first one in front, which
      // is the part a startsWith check reads.
      vista += modal->windowTitle();
      if (auto *box = qobject_cast<QMessageBox *>(modal))
        vista += ": " + box->text();
      modal->close();
    });
    // Interval 0 fires each time the event loop has nothing else to do. It must start before
    // trigger(), as nothing after that line runs until the windows are closed.
    olhar.start(0);
    item->trigger();
    return vista;
  }
  // Every command item of \p menu and of its submenus.
  static void Itens(QList<QAction *> acoes, std::vector<QAction *> &itens) {
    // A submenu's own action only opens it, so its contents are taken in its place, at whatever
    // depth; separators run nothing and are left out.
    for (QAction *acao : acoes)
      if (acao->menu())
        Itens(acao->menu()->actions(), itens);
      else if (!acao->isSeparator())
        itens.push_back(acao);
  }
  static int Contar(const std::string &where) {
    // The condition is pasted into the SQL as it stands, so the caller writes its own quotes. The
    // count comes back as text in the first column.
    return std::stoi(app::test::PsqlRow("SELECT count(*) FROM vendas.notafiscal WHERE " + where,
                                        Env("VEKT_TEST_PG_VENDAS"))[0]);
  }
};
} // namespace

TEST_F(MainWindowTest, StartsOnTodayAndReadsTheGridAsTheViewAsks) {
  MainWindow &janela = Iniciar();
  EXPECT_EQ(FromQString(janela.windowTitle()),
            "VektWin - Emissor de NF-e " + janela.Form.VersaoAplicativo());
  EXPECT_EQ(janela.dateIni->date(), janela.dateFim->date());
  // The fixture's clock stands at 15:00 of the base date; the range keeps the day and drops the
  // hours.
  EXPECT_EQ(janela.DataInicial(), apptest::DataBaseVendas());
  EXPECT_EQ(janela.dateIni->displayFormat(), "dd/MM/yyyy");
  EXPECT_TRUE(janela.dateIni->calendarPopup());
  EXPECT_EQ(FromQString(janela.Paineis[0]->text()), "Homologação");
  EXPECT_TRUE(janela.rbNFe->isChecked());
  EXPECT_TRUE(janela.Form.Configuracao().PermitirEdicaoXML);
  EXPECT_TRUE(janela.menuEnviarEdicaoXML->isVisible());
  EXPECT_EQ(janela.Selecionar1->shortcut(), QKeySequence(Qt::Key_F12));

  // A month: more rows than one read brings.
  Periodo(janela, apptest::DataBaseVendas() - 30, apptest::DataBaseVendas());
  NotasModel &notas = *janela.Notas;
  // The window's own choice, counted independently in SQL. Issue dates carry a time, so the last
  // day is taken whole with "< base + 1"; "<= base" would lose all of it after midnight. With the
  // 30 days before it the range spans 31 days.
  const int total = Contar("nfestatus > 0 AND codigomodelo <> '65' AND dataemissao >= date '" +
                           Env("VEKT_TEST_PG_VENDAS_BASE") + "' - 30 AND dataemissao < date '" +
                           Env("VEKT_TEST_PG_VENDAS_BASE") + "' + 1");
  ASSERT_GT(total, 64);
  // rowCount() tells only the rows read so far, so it must still be short of the total here and
  // reach it after LerTudo.
  EXPECT_LT(notas.rowCount(), total);
  LerTudo(notas);
  EXPECT_EQ(notas.rowCount(), total);
  EXPECT_EQ(janela.dbgNotas->currentIndex().row(), 0);

  // The view's row is the dataset's record, both ways.
  janela.dbgNotas->setCurrentIndex(notas.index(70, 0));
  EXPECT_EQ(janela.Form.qryNF.FieldByName("numeronotafiscal").AsString(),
            Texto(notas, 70, "numeronotafiscal"));
  // Now the other way round: moving the dataset must move the grid's current row with it.
  ASSERT_TRUE(janela.Form.qryNF.Locate("idnotafiscal", runtime::Variant(907)));
  const int linha = janela.dbgNotas->currentIndex().row();
  EXPECT_EQ(Texto(notas, linha, "numeronotafiscal"),
            janela.Form.qryNF.FieldByName("numeronotafiscal").AsString());
  // The text begins with the date and a blank, 10 + 1 characters, so the time starts at 11. This
  // invoice falls in the last second of its day.
  EXPECT_EQ(Texto(notas, linha, "dataemissao").substr(11), "23:59:59");
}

// The refresh that ends a command shows the row the user chose again, past
// the rows of the first read too.
TEST_F(MainWindowTest, AfterACommandTheGridShowsTheChosenRowAgain) {
  MainWindow &janela = Iniciar();
  Periodo(janela, apptest::DataBaseVendas() - 30, apptest::DataBaseVendas());
  NotasModel &notas = *janela.Notas;
  // Row 70 lies past the first read; without this its index would not be valid and the grid could
  // not stand on it.
  LerTudo(notas);
  janela.dbgNotas->setCurrentIndex(notas.index(70, 0));
  const int id = janela.Form.qryNF.FieldByName("idnotafiscal").AsInteger();
  // The command only announces a wait and changes no data, so whatever moves the current row is
  // the refresh at its end.
  janela.Form.ExecutarComando([](TComando &comando) { comando.IniciarEspera("Aguarde..."); });
  EXPECT_EQ(janela.dbgNotas->currentIndex().row(), 70);
  // The row number alone could hold a different invoice after the refresh; the id proves it is the
  // same one.
  EXPECT_EQ(janela.Form.qryNF.FieldByName("idnotafiscal").AsInteger(), id);
}

TEST_F(MainWindowTest, RowsAreColouredByStatusAndTheStatusIsBold) {
  MainWindow &janela = Iniciar();
  Periodo(janela, apptest::DataBaseVendas() - 30, apptest::DataBaseVendas());
  NotasModel &notas = *janela.Notas;
  LerTudo(notas);
  // An empty QVariant means the model gives no colour of its own and the view keeps its default.
  // Status 7 alone sets a background: white text on red.
  struct Caso {
    int status;
    QVariant fonte, fundo;
  } casos[] = {{1, {}, {}},
               {2, QColor(0, 0, 255), {}},
               {3, QColor(0, 0x80, 0), {}},
               {4, QColor(255, 0, 0), {}},
               {5, {}, {}},
               {6, QColor(255, 0x80, 0), {}},
               {7, QColor(255, 255, 255), QColor(255, 0, 0)},
               {8, QColor(0x80, 0x80, 0x80), {}}};
  for (const Caso &caso : casos) {
    const int row = LinhaDoStatus(notas, caso.status);
    ASSERT_GE(row, 0) << caso.status;
    for (int column = 0; column < notas.columnCount(); ++column) {
      const QModelIndex cell = notas.index(row, column);
      EXPECT_EQ(notas.data(cell, Qt::ForegroundRole), caso.fonte) << caso.status;
      EXPECT_EQ(notas.data(cell, Qt::BackgroundRole), caso.fundo) << caso.status;
      // Cells outside the Status column may return no font at all, so validity is asked first;
      // bold must then be true in that column and false in the others.
      const QVariant fonte = notas.data(cell, Qt::FontRole);
      EXPECT_EQ(fonte.isValid() && fonte.value<QFont>().bold(), column == Coluna("Status"));
    }
  }
  // Money to the right, lined up by its units; the rest as the grid has it.
  EXPECT_EQ(notas.data(notas.index(0, Coluna("valor")), Qt::TextAlignmentRole).toInt(),
            static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
  EXPECT_FALSE(notas.data(notas.index(0, Coluna("nomecliente")), Qt::TextAlignmentRole).isValid());
  EXPECT_EQ(notas.headerData(Coluna("dataemissao"), Qt::Horizontal, Qt::DisplayRole).toString(),
            ToQString("Data Emissão"));
  EXPECT_GE(janela.dbgNotas->columnWidth(Coluna("Status")), 144);
  // Every column shows its title and its rows whole: "Tapajós & Filhos
  // Comércio ME" too.
  QAbstractItemView &vista = *janela.dbgNotas;
  // The width has to cover the larger of the two hints, the one for the contents and the one for
  // the title with the header's own margins.
  for (int column = 0; column < notas.columnCount(); ++column)
    EXPECT_GE(janela.dbgNotas->columnWidth(column),
              std::max(vista.sizeHintForColumn(column),
                       janela.dbgNotas->horizontalHeader()->sectionSizeHint(column)))
        << column;
}

TEST_F(MainWindowTest, NfceListsOnlyModel65AndDisablesTheInvoiceCommandsButTheHistory) {
  MainWindow &janela = Iniciar();
  Periodo(janela, apptest::DataBaseVendas() - 30, apptest::DataBaseVendas());
  // The list changes on this click alone; the select button is not pressed again.
  QTest::mouseClick(janela.rbNFCe, Qt::LeftButton);
  ASSERT_TRUE(janela.rbNFCe->isChecked());
  NotasModel &notas = *janela.Notas;
  LerTudo(notas);
  ASSERT_GT(notas.rowCount(), 0);
  for (int row = 0; row < notas.rowCount(); ++row)
    EXPECT_EQ(Texto(notas, row, "codigomodelo"), "65");
  for (QAction *item : janela.pmGrid->actions())
    EXPECT_FALSE(item->isEnabled()) << FromQString(item->text());
  EXPECT_FALSE(janela.menuNotaFiscalEletronica->menuAction()->isEnabled());
  EXPECT_TRUE(janela.Sobre1->isEnabled());

  // The double click still opens the current row's history.
  const int row = 2;
  // The cell's rectangle and the mouse clicks below need a window that is laid out and on screen.
  janela.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
  const QRect cell = janela.dbgNotas->visualRect(notas.index(row, 0));
  ASSERT_TRUE(cell.isValid());
  QString titulo;
  WhenModal([&](QWidget &modal) {
    titulo = modal.windowTitle();
    // Every column in sight, the protocol's fifteen digits whole.
    auto &historico = dynamic_cast<TFrmComunicacaoDetalhes &>(modal);
    DataSetGrid &grade = *historico.dbgComunic;
    const int protocolo = historico.Dados.qryComunic.FieldByName("numeroprotocolo").Index();
    // The right edge of the protocol column, its position plus its width, must fall inside the
    // viewport, or the reader would have to scroll sideways to see it.
    EXPECT_LE(grade.columnViewportPosition(protocolo) + grade.columnWidth(protocolo),
              grade.viewport()->width());
    // Measured in the grid's own font, so the check holds whatever font the machine has; 6 pixels
    // are left over beside the fifteen digits.
    EXPECT_GE(grade.columnWidth(protocolo),
              grade.fontMetrics().horizontalAdvance("135260000012345") + 6);
    modal.close();
  });
  // The click makes row 2 current and the double click opens its history. The callback above was
  // queued first because the history window is modal.
  QTest::mouseClick(janela.dbgNotas->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(janela.dbgNotas->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(titulo, ToQString("Detalhes Comunicação"));
  EXPECT_EQ(janela.dbgNotas->currentIndex().row(), row);

  // Going back to model 55's button must enable again everything the other one disabled.
  QTest::mouseClick(janela.rbNFe, Qt::LeftButton);
  for (QAction *item : janela.pmGrid->actions())
    EXPECT_TRUE(item->isEnabled()) << FromQString(item->text());
  EXPECT_TRUE(janela.menuNotaFiscalEletronica->menuAction()->isEnabled());
}

TEST_F(MainWindowTest, TheAboutBoxShowsOneAmpersand) {
  // The replacement goes into the configuration's XML, hence &amp;. Once read it is a single &,
  // and the box must show it neither doubled nor swallowed as a shortcut mark.
  MainWindow &janela = Iniciar({{"Comercial Guamá Ltda", "Guamá &amp; Cia"}});
  QString texto;
  WhenModal([&](QWidget &modal) {
    texto = dynamic_cast<QMessageBox &>(modal).text();
    modal.close();
  });
  janela.Sobre1->trigger();
  EXPECT_TRUE(texto.contains(ToQString("\nGuamá & Cia\n"))) << texto.toStdString();
}

// The server ends the window's session: the next command's box tells it in
// the program's words, the server's after them, and the one after that
// finds the database again.
TEST_F(MainWindowTest, ALostConnectionIsToldInPortugueseAndTheNextCommandReconnects) {
  MainWindow &janela = Iniciar();
  janela.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
  // A null action stands for the select button, which is pressed with the mouse instead of
  // triggered.
  const std::vector<std::pair<const char *, QAction *>> comandos = {
      {"Selecionar", nullptr}, {"Ver Detalhes Envio", janela.menuVerDetalhesEnvio}};
  for (const auto &[nome, item] : comandos) {
    SCOPED_TRACE(nome);
    const int linhas = janela.Notas->rowCount();
    ASSERT_GT(linhas, 0);
    // On the second pass this ends the session that the reconnection of the first pass opened, so
    // both commands start from a live connection that is then lost.
    app::test::EncerrarSessao(janela.Form.DbConn, Env("VEKT_TEST_PG_VENDAS"));
    QString texto;
    WhenModal([&](QWidget &modal) {
      // Any other modal window is closed as well, leaving the text empty, so the checks below fail
      // instead of the test hanging.
      if (auto *box = qobject_cast<QMessageBox *>(&modal))
        texto = box->text();
      modal.close();
    });
    if (item)
      item->trigger();
    else
      QTest::mouseClick(janela.btSelecionar, Qt::LeftButton);
    EXPECT_TRUE(texto.startsWith(ToQString("A conexão com o banco de dados foi perdida.\n"
                                           "O comando parou: nada mais foi gravado nem "
                                           "impresso.\n")))
        << texto.toStdString();
    EXPECT_TRUE(texto.contains("terminating connection")) << texto.toStdString();

    // No box is expected this time: the command connects again and brings back as many rows as
    // before the loss.
    QTest::mouseClick(janela.btSelecionar, Qt::LeftButton);
    EXPECT_EQ(janela.Notas->rowCount(), linhas);
  }
}

// The voiding window finds the main window's connection lost and connects
// anew, which closes the list: when it closes, the list shows again what it
// showed, on the invoice the person chose. The range holds an invoice sent,
// so nothing goes to the authority.
TEST_F(MainWindowTest, AVoidingThatReconnectedLeavesTheListOnTheChosenInvoice) {
  MainWindow &janela = Iniciar();
  janela.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
  const int linhas = janela.Notas->rowCount();
  ASSERT_GT(linhas, 3);
  // Row 3 and not row 0, so that a list that merely reopened at its top would be noticed.
  janela.dbgNotas->setCurrentIndex(janela.Notas->index(3, 0));
  const int id = janela.Form.qryNF.FieldByName("idnotafiscal").AsInteger();
  janela.Form.Certificado = TNfeCertificado("1");
  app::test::EncerrarSessao(janela.Form.DbConn, Env("VEKT_TEST_PG_VENDAS"));

  // Each box of the voiding window, answered; the window closed after two.
  std::vector<QString> caixas;
  // A std::function, not auto, because the lambda names itself to queue another turn when it meets
  // the voiding window instead of a box.
  std::function<void(QWidget &)> responder = [&](QWidget &modal) {
    auto *box = qobject_cast<QMessageBox *>(&modal);
    if (!box) { // the voiding window itself, still waiting for its box
      WhenModal(responder);
      return;
    }
    caixas.push_back(box->text());
    box->close();
  };
  WhenModal([&](QWidget &modal) {
    auto &inutilizacao = dynamic_cast<TFrmInutilizacaoDialog &>(modal);
    inutilizacao.edJustificativa->setText("Numeracao pulada por falha no sistema");
    // First and last number are the same, so the range holds the single number 1039.
    inutilizacao.edNumInicial->setText("1039");
    inutilizacao.edNumFinal->setText("1039");
    // The first Return meets the lost connection, the second, on the new connection, gets as far
    // as the check of used numbers. The responder is queued anew for each, since every box takes
    // one.
    for (int vez = 0; vez < 2; ++vez) {
      WhenModal(responder);
      QTest::keyClick(inutilizacao.btOk, Qt::Key_Return);
    }
    QTest::keyClick(inutilizacao.edSerie, Qt::Key_Escape);
  });
  janela.Inutilizacao1->trigger();
  ASSERT_EQ(caixas.size(), 2u);
  EXPECT_TRUE(caixas[0].startsWith(ToQString("A conexão com o banco de dados foi perdida.")))
      << caixas[0].toStdString();
  EXPECT_TRUE(caixas[1].startsWith(ToQString("A numeração informada inclui notas já usadas")))
      << caixas[1].toStdString();
  EXPECT_EQ(janela.Notas->rowCount(), linhas);
  // Position and id are both checked: the list must show the same row again, and the dataset must
  // stand on the same invoice.
  EXPECT_EQ(janela.dbgNotas->currentIndex().row(), 3);
  ASSERT_TRUE(janela.Form.qryNF.Active());
  EXPECT_EQ(janela.Form.qryNF.FieldByName("idnotafiscal").AsInteger(), id);
}

TEST_F(MainWindowTest, AFailingDatabaseAtStartUpIsShownAndTheWindowStays) {
  QString texto;
  // Queued before Iniciar, because the box already shows while the window is starting.
  WhenModal([&](QWidget &modal) {
    texto = dynamic_cast<QMessageBox &>(modal).text();
    modal.close();
  });
  // The closing quote is part of the text replaced, so only a value that ends in the database's
  // name is changed. Iniciar still has to return true.
  MainWindow &janela = Iniciar({{Env("VEKT_TEST_PG_VENDAS") + "\"", "vekt_nao_existe\""}});
  EXPECT_TRUE(texto.contains("vekt_nao_existe")) << texto.toStdString();
  EXPECT_EQ(janela.Notas->rowCount(), 0);
  EXPECT_EQ(FromQString(janela.Paineis[0]->text()), "Homologação");
}
} // namespace vekt::app::qt

namespace vekt::app::qt {
TEST_F(MainWindowTest, SairClosesTheWindowAndItsConnection) {
  MainWindow &janela = Iniciar({{"PermitirEdicaoXML=\"True\"", "PermitirEdicaoXML=\"False\""}});
  EXPECT_FALSE(janela.menuEnviarEdicaoXML->isVisible());
  janela.show();
  // Without a connection open here, the check after Sair that it is closed would prove nothing.
  ASSERT_TRUE(janela.Form.DbConn.Connected());
  janela.Sair2->trigger();
  EXPECT_FALSE(janela.isVisible());
  EXPECT_FALSE(janela.Form.DbConn.Connected());
  EXPECT_FALSE(janela.Form.qryNF.Active());
}
} // namespace vekt::app::qt

namespace vekt::app::qt {
// Every item of the menu bar and of the grid's popup reaches its command: on
// an empty grid each invoice command says so, the printing ones first miss
// the printing program, and the rest open their windows. An item added
// without a command shows nothing and fails here.
TEST_F(MainWindowTest, EveryMenuItemReachesItsCommand) {
  // Declared before the window and kept to the end of the test, so each command run below finds
  // the same empty store.
  vekt::testing::TempFolder loja;
  std::filesystem::create_directories(loja.File("current-user/My")); // an empty store
  vekt::testing::ScopedEnvironment semCertificados("VEKTNFE_CERTSTORE", loja.Path());
  MainWindow &janela = Iniciar();
  // A single day in 1990 holds no invoice, which gives the empty grid that the expected texts
  // depend on.
  Periodo(janela, runtime::EncodeDate(1990, 1, 1), runtime::EncodeDate(1990, 1, 1));
  ASSERT_EQ(janela.Notas->rowCount(), 0);
  janela.show();

  const QString titulo = ToQString(kTituloAplicacao);
  // Written the way Reacao joins a box: its title, a colon and a blank, then its text.
  const QString nenhuma = titulo + ": " + ToQString("Nenhuma Nota Fiscal Selecionada.");
  const QString semUnidanfe = titulo + ": " + ToQString("O aplicativo Unidanfe não foi encontrado!");
  // Each value is only the beginning of what Reacao returns, so a box may say more after it.
  const std::map<QAction *, QString> esperado = {
      {janela.Selecionar1, "Iniciar: "},
      {janela.menuEnviar, nenhuma},
      {janela.menuEnviarP, nenhuma},
      {janela.menuEnviarEdicaoXML, nenhuma},
      {janela.menuImprimirDanfe, semUnidanfe},
      {janela.menuImprimirDanfeP, semUnidanfe},
      {janela.menuImprimirDanfeContingencia, semUnidanfe},
      {janela.menuImprimirDanfeEmContingencia, semUnidanfe},
      {janela.menuEnviarCartaCorrecao, nenhuma},
      {janela.menuEnviarCartaCorrecaoP, nenhuma},
      {janela.menuImprimirCartaCorrecao, semUnidanfe},
      {janela.menuImprimirCartaCorrecaoP, semUnidanfe},
      {janela.menuCancelarNFe, nenhuma},
      {janela.menuCancelarNFeP, nenhuma},
      {janela.menuVerDetalhesEnvio, ToQString("Detalhes Comunicação")},
      {janela.menuVerDetalhesEnvioP, ToQString("Detalhes Comunicação")},
      {janela.menuConsultarNFenaSefaz, nenhuma},
      {janela.menuConsultarNFenaSefazP, nenhuma},
      {janela.menuSalvarXML, nenhuma},
      {janela.Inutilizacao1, ToQString("Inutilização de Numeração")},
      {janela.Sobre1, titulo + ": VektNFe " + ToQString(janela.Form.VersaoAplicativo())},
  };
  std::vector<QAction *> itens;
  Itens(janela.menuBar()->actions(), itens);
  Itens(janela.pmGrid->actions(), itens);
  // Sair is the one item left out of the map, hence + 1. An item dropped from the menus makes the
  // count fall short, just as a new one makes it too high.
  ASSERT_EQ(itens.size(), esperado.size() + 1); // and Sair
  for (QAction *item : itens) {
    SCOPED_TRACE(FromQString(item->text()));
    // Sair closes the window that the other items still need, so it is triggered after the loop.
    if (item == janela.Sair2)
      continue;
    ASSERT_TRUE(esperado.count(item)) << "an item this test does not know";
    const QString vista = Reacao(item);
    EXPECT_TRUE(vista.startsWith(esperado.at(item))) << vista.toStdString();
  }
  EXPECT_TRUE(janela.isVisible());
  EXPECT_EQ(Reacao(janela.Sair2), "");
  EXPECT_FALSE(janela.isVisible());
}

// A command that waits for the authority shows the busy cursor and its text
// in the status bar, with the menu it came from closed, before the call; both
// go when it ends, whatever way it ends.
TEST_F(MainWindowTest, AWaitShowsTheBusyCursorAndItsTextBeforeTheCall) {
  MainWindow &janela = Iniciar();
  janela.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
  const QString painel = janela.Paineis[0]->text();
  // popup() returns at once and leaves the menu open, so the command below starts with it still on
  // screen.
  janela.pmGrid->popup(janela.dbgNotas->viewport()->mapToGlobal(QPoint(10, 10)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.pmGrid));
  // The checks inside the command count for nothing if it never runs; this flag shows that it did.
  bool chamado = false;
  janela.Form.ExecutarComando([&](TComando &comando) {
    comando.IniciarEspera("Consultando a NF-e na Sefaz, aguarde...");
    chamado = true;
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(janela.statusBar()->currentMessage(),
              ToQString("Consultando a NF-e na Sefaz, aguarde..."));
    EXPECT_FALSE(janela.pmGrid->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // The command ends by an exception, the harder way out. ExecutarComando must not let it
    // through, and must still clear the cursor and the message.
    throw runtime::EAbort();
  });
  EXPECT_TRUE(chamado);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(janela.statusBar()->currentMessage(), "");
  // The wait's message took the status bar over for a while; the panel must come back with its old
  // text.
  EXPECT_EQ(janela.Paineis[0]->text(), painel);
  EXPECT_TRUE(janela.Paineis[0]->isVisible());
}
} // namespace vekt::app::qt
