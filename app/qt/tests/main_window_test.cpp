#include "app/qt/main_window.h"

#include "app/qt/tests/main_window_fixture.h"

#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace vekt::app::qt {
using db::postgresql::test::Env;
namespace apptest = app::test;

namespace {
class MainWindowTest : public test::MainWindowFixture {
protected:
  static int Contar(const std::string &where) {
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
  const int total = Contar("nfestatus > 0 AND codigomodelo <> '65' AND dataemissao >= date '" +
                           Env("VEKT_TEST_PG_VENDAS_BASE") + "' - 30 AND dataemissao < date '" +
                           Env("VEKT_TEST_PG_VENDAS_BASE") + "' + 1");
  ASSERT_GT(total, 64);
  EXPECT_LT(notas.rowCount(), total);
  LerTudo(notas);
  EXPECT_EQ(notas.rowCount(), total);
  EXPECT_EQ(janela.dbgNotas->currentIndex().row(), 0);

  // The view's row is the dataset's record, both ways.
  janela.dbgNotas->setCurrentIndex(notas.index(70, 0));
  EXPECT_EQ(janela.Form.qryNF.FieldByName("numeronotafiscal").AsString(),
            Texto(notas, 70, "numeronotafiscal"));
  ASSERT_TRUE(janela.Form.qryNF.Locate("idnotafiscal", runtime::Variant(907)));
  const int linha = janela.dbgNotas->currentIndex().row();
  EXPECT_EQ(Texto(notas, linha, "numeronotafiscal"),
            janela.Form.qryNF.FieldByName("numeronotafiscal").AsString());
  EXPECT_EQ(Texto(notas, linha, "dataemissao").substr(11), "23:59:59");
}

TEST_F(MainWindowTest, RowsAreColouredByStatusAndTheStatusIsBold) {
  MainWindow &janela = Iniciar();
  Periodo(janela, apptest::DataBaseVendas() - 30, apptest::DataBaseVendas());
  NotasModel &notas = *janela.Notas;
  LerTudo(notas);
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
      const QVariant fonte = notas.data(cell, Qt::FontRole);
      EXPECT_EQ(fonte.isValid() && fonte.value<QFont>().bold(), column == Coluna("Status"));
    }
  }
  EXPECT_EQ(notas.headerData(Coluna("dataemissao"), Qt::Horizontal, Qt::DisplayRole).toString(),
            ToQString("Data Emissão"));
  EXPECT_GE(janela.dbgNotas->columnWidth(Coluna("Status")), 144);
}

TEST_F(MainWindowTest, NfceListsOnlyModel65AndDisablesTheInvoiceCommandsButTheHistory) {
  MainWindow &janela = Iniciar();
  Periodo(janela, apptest::DataBaseVendas() - 30, apptest::DataBaseVendas());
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
  janela.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
  const QRect cell = janela.dbgNotas->visualRect(notas.index(row, 0));
  ASSERT_TRUE(cell.isValid());
  QString titulo;
  WhenModal([&](QWidget &modal) {
    titulo = modal.windowTitle();
    modal.close();
  });
  QTest::mouseClick(janela.dbgNotas->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(janela.dbgNotas->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(titulo, ToQString("Detalhes Comunicação"));
  EXPECT_EQ(janela.dbgNotas->currentIndex().row(), row);

  QTest::mouseClick(janela.rbNFe, Qt::LeftButton);
  for (QAction *item : janela.pmGrid->actions())
    EXPECT_TRUE(item->isEnabled()) << FromQString(item->text());
  EXPECT_TRUE(janela.menuNotaFiscalEletronica->menuAction()->isEnabled());
}

TEST_F(MainWindowTest, TheAboutBoxShowsOneAmpersand) {
  MainWindow &janela = Iniciar({{"Comercial Guamá Ltda", "Guamá &amp; Cia"}});
  QString texto;
  WhenModal([&](QWidget &modal) {
    texto = dynamic_cast<QMessageBox &>(modal).text();
    modal.close();
  });
  janela.Sobre1->trigger();
  EXPECT_TRUE(texto.contains(ToQString("\nGuamá & Cia\n"))) << texto.toStdString();
}

TEST_F(MainWindowTest, AFailingDatabaseAtStartUpIsShownAndTheWindowStays) {
  QString texto;
  WhenModal([&](QWidget &modal) {
    texto = dynamic_cast<QMessageBox &>(modal).text();
    modal.close();
  });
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
  ASSERT_TRUE(janela.Form.DbConn.Connected());
  janela.Sair2->trigger();
  EXPECT_FALSE(janela.isVisible());
  EXPECT_FALSE(janela.Form.DbConn.Connected());
  EXPECT_FALSE(janela.Form.qryNF.Active());
}
} // namespace vekt::app::qt
