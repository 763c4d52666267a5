/*
 * Drives the list-of-values window with real key events and checks how it searches, chooses and
 * gives up. Each test hands its keys to WhenModal before it calls Run, since Run opens the window
 * and returns only when it has closed. What the window shows is copied into locals inside the
 * callback and compared afterwards. The rows and the dialogs object are built anew for each test,
 * so no search carries over to the next.
 */
#include <gtest/gtest.h>

#include "app/qt/lov_window.h"

#include "app/client_dataset.h"
#include "app/qt/dataset_grid.h"
#include "app/qt/qt_dialogs.h"
#include "app/qt/tests/qt_test_app.h"
#include "platform/runtime/datetime.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>

namespace vekt::app::qt {
using db::dataset::fkData;

namespace {
class LovWindowTest : public ::testing::Test {
protected:
  // The months run backwards, 3 - i: S0 Gama is due on 1 March, S1 Alfa on 1 February and S2 Beta
  // on 1 January 2027. Under the DataVenc index they list as S2, S1, S0, the reverse of the order
  // they are appended in.
  void SetUp() override {
    TestApplication();
    CriarCampoTexto(fkData, data_, 20, "NumeroSerie");
    CriarCampoTexto(fkData, data_, 100, "RazaoSocial");
    CriarCampoData(fkData, data_, "DataVenc");
    data_.SetIndexFieldNames("DataVenc");
    data_.CreateDataSet();
    const char *names[] = {"Gama Ltda", "Alfa Comércio", "Beta Serviços"};
    for (int i = 0; i < 3; ++i) {
      data_.Append();
      data_.Fields(0).SetAsString("S" + std::to_string(i));
      data_.Fields(1).SetAsString(names[i]);
      data_.Fields(2).SetAsDateTime(runtime::EncodeDate(2027, 3 - i, 1));
      data_.Post();
    }
  }
  bool Run(std::vector<runtime::Variant> &values) {
    // The search starts on column 1, the name. Width 0 keeps the serial number out of sight, yet
    // values still receives it in values[0].
    return dialogs_.ListaDeValores(data_, 1, true, {0, 200, 80}, {"", "Nome", "Vencimento"},
                                   values);
  }
  QtUserDialogs dialogs_{nullptr, "VektNFe"};
  TClientDataSet data_;
};
} // namespace

TEST_F(LovWindowTest, KeysFilterAndEnterChoosesTheCurrentRow) {
  QString captionAfterB, captionAfterF9, status, tip, boldTitle;
  // -1 is no possible count or width, so a callback that never ran cannot pass for a filter that
  // found 0 rows.
  int rowsAfterB = -1, rowsAfterF9 = -1, serialWidth = -1;
  Qt::WindowFlags flags;
  WhenModal([&](QWidget &modal) {
    auto &window = dynamic_cast<LovWindow &>(modal);
    DataSetGrid &grid = window.Grid();
    flags = window.windowFlags();
    status = window.findChild<QStatusBar *>()->currentMessage();
    tip = window.findChild<QStatusBar *>()->toolTip();
    serialWidth = grid.columnWidth(0);
    for (int i = 0; i < grid.columnCount(); ++i)
      if (grid.horizontalHeaderItem(i)->font().bold())
        boldTitle += grid.horizontalHeaderItem(i)->text();
    // No name begins with L, so 0 rows stay. F9 keeps the typed letter and looks for it anywhere
    // in the name, which finds Alfa and Gama but not Beta.
    QTest::keyClicks(&grid, "l");
    captionAfterB = window.windowTitle();
    rowsAfterB = grid.rowCount();
    QTest::keyClick(&grid, Qt::Key_F9);
    captionAfterF9 = window.windowTitle();
    rowsAfterF9 = grid.rowCount();
    QTest::keyClick(&grid, Qt::Key_Down); // the grid moves, the dataset follows
    QTest::keyClick(&grid, Qt::Key_Return);
  });
  std::vector<runtime::Variant> values;
  EXPECT_TRUE(Run(values));
  EXPECT_TRUE(flags.testFlag(Qt::Tool));
  EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_EQ(status, QString::fromUtf8("F9: Alternar INICIAR / CONT\xC3\x89M"));
  EXPECT_EQ(tip, status);
  EXPECT_EQ(serialWidth, 0);
  EXPECT_EQ(boldTitle, "Nome");
  EXPECT_EQ(captionAfterB, "Iniciar: L");
  EXPECT_EQ(rowsAfterB, 0);
  EXPECT_EQ(captionAfterF9, QString::fromUtf8("Cont\xC3\xA9m: L"));
  EXPECT_EQ(rowsAfterF9, 2); // Alfa Comércio, Gama Ltda, by expiry
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[1].AsString(), "Gama Ltda");
}

namespace {
// \p texto typed into \p grid as one key, as an input method gives it.
void Digitar(QWidget &grid, const QString &texto) {
  QKeyEvent tecla(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, texto);
  QApplication::sendEvent(&grid, &tecla);
}
} // namespace

// The search takes the code page's characters exactly; one it lacks is named
// in a box and the search stays as it was, never looking for "?".
TEST_F(LovWindowTest, TheSearchRefusesWhatTheCodePageLacks) {
  // The only name with a €, so a search for it leaves exactly one row.
  data_.Append();
  data_.Fields(0).SetAsString("S3");
  data_.Fields(1).SetAsString("Œuvres € Ltda");
  data_.Fields(2).SetAsDateTime(runtime::EncodeDate(2027, 4, 1));
  data_.Post();
  QString caixa, antes, depois;
  int linhas = -1;
  WhenModal([&](QWidget &modal) {
    auto &window = dynamic_cast<LovWindow &>(modal);
    DataSetGrid &grid = window.Grid();
    QTest::keyClick(&grid, Qt::Key_F9); // contains
    Digitar(grid, QString::fromUtf8("\xE2\x82\xAC"));
    antes = window.windowTitle();
    // Armed before the refused key is sent: the box opens while that key is being handled and has
    // to be closed from here.
    WhenModal([&](QWidget &box) {
      caixa = dynamic_cast<QMessageBox &>(box).text();
      box.close();
    });
    Digitar(grid, QString::fromUtf8("\xE5\x8F\x91"));
    depois = window.windowTitle();
    linhas = grid.rowCount();
    QTest::keyClick(&grid, Qt::Key_Return);
  });
  std::vector<runtime::Variant> values;
  EXPECT_TRUE(Run(values));
  EXPECT_EQ(antes, QString::fromUtf8("Cont\xC3\xA9m: \xE2\x82\xAC"));
  EXPECT_EQ(depois, antes);
  EXPECT_EQ(caixa.toStdString(),
            "A busca tem caracteres que o programa n\xC3\xA3o pode gravar nem enviar: "
            "\"\xE5\x8F\x91\" (U+53D1).\nApague-os ou troque-os por outros.");
  // The refused character left the filter alone too, so the € row is still there for Return to
  // choose.
  EXPECT_EQ(linhas, 1);
  EXPECT_EQ(values[1].AsString(), "Œuvres € Ltda");
}

TEST_F(LovWindowTest, EscapeChoosesNothingAndTheWindowIsReused) {
  std::vector<runtime::Variant> values;
  // Return goes to whichever widget has the focus, so the window must open ready for the keyboard.
  WhenModal([](QWidget &modal) { QTest::keyClick(modal.focusWidget(), Qt::Key_Return); });
  ASSERT_TRUE(Run(values));
  EXPECT_EQ(values[0].AsString(), "S2"); // the earliest expiry comes first
  LovWindow *first = &dialogs_.Lov();

  WhenModal([](QWidget &modal) {
    auto &window = dynamic_cast<LovWindow &>(modal);
    QTest::keyClick(&window.Grid(), Qt::Key_Right); // to the date column
    QTest::keyClick(&window.Grid(), Qt::Key_Escape);
  });
  EXPECT_FALSE(Run(values));
  EXPECT_EQ(&dialogs_.Lov(), first);
  // Right moved the search from column 1 to column 2, and Escape does not undo that.
  EXPECT_EQ(dialogs_.Lov().Form().ColunaBusca, 2);
}
} // namespace vekt::app::qt
