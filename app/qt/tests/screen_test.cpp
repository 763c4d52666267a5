// The real main window and its dialogs on an X server (Xvfb, platform xcb),
// driven by keyboard and mouse; each window and dialog is written as a PNG
// into VEKT_SCREENSHOTS.

#include "app/qt/lov_window.h"
#include "app/qt/main_window.h"
#include "app/qt/tests/main_window_fixture.h"
#include "platform/certstore/store.h"
#include "platform/certstore/tests/fixtures.h"

#include "app/qt/dataset_grid.h"
#include <QApplication>
#include <QContextMenuEvent>

#include <QDateEdit>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSet>
#include <QTableView>
#include <QWindow>

#include <cstdlib>
#include <optional>

namespace vekt::app::qt {
namespace apptest = app::test;

namespace {
class ScreenTest : public test::MainWindowFixture {
protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    ASSERT_EQ(QApplication::platformName(), "xcb");
    lojaAmbiente_.emplace("VEKTNFE_CERTSTORE", loja_.Path());
  }
  void TearDown() override {
    MainWindowFixture::TearDown();
    lojaAmbiente_.reset();
  }

  // The window as it draws itself, written as <nome>.png; it must have the
  // window's size and more than one colour.
  static QImage Foto(QWidget &janela, const char *nome) {
    const char *pasta = std::getenv("VEKT_SCREENSHOTS");
    EXPECT_NE(pasta, nullptr);
    QDir().mkpath(pasta);
    const QImage imagem = janela.grab().toImage();
    const QString arquivo = QString(pasta) + "/" + nome + ".png";
    EXPECT_TRUE(imagem.save(arquivo)) << nome;
    const QImage lida(arquivo);
    EXPECT_EQ(lida.size(), janela.size() * janela.devicePixelRatio()) << nome;
    QSet<QRgb> cores;
    for (int y = 0; y < lida.height(); y += 3)
      for (int x = 0; x < lida.width() && cores.size() < 3; x += 3)
        cores.insert(lida.pixel(x, y));
    EXPECT_GE(cores.size(), 3) << nome << " is blank";
    return lida;
  }
  // Photographs the next modal window as <nome>, then closes it.
  static void FotografarModal(const char *nome, QString *texto = nullptr) {
    WhenModal([nome, texto](QWidget &modal) {
      Foto(modal, nome);
      if (texto)
        *texto = modal.windowTitle();
      modal.close();
    });
  }

  vekt::testing::TempFolder loja_;
  std::optional<vekt::testing::ScopedEnvironment> lojaAmbiente_;
};

} // namespace

TEST_F(ScreenTest, TheMainWindowByKeyboardAndEveryDialog) {
  certstore::ImportPfx(certstore::testing::Fixture("ecnpj.pfx"), "1234");
  certstore::ImportPfx(certstore::testing::Fixture("rsa4096.pfx"), "1234");
  MainWindow &janela = Iniciar();
  janela.resize(1400, 900);
  janela.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
  janela.activateWindow(); // no window manager: the window takes the focus itself
  ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));

  // Keys go to the window, which hands them to its focus as the X server's would.
  QWindow *tela = janela.windowHandle();
  // A date typed section by section, then "&Selecionar" by its key.
  janela.dateIni->setFocus();
  const QDate inicio = janela.dateIni->date().addDays(-9);
  const std::pair<QDateTimeEdit::Section, QString> secoes[] = {
      {QDateTimeEdit::DaySection, inicio.toString("dd")},
      {QDateTimeEdit::MonthSection, inicio.toString("MM")},
      {QDateTimeEdit::YearSection, inicio.toString("yyyy")}};
  for (const auto &[secao, digitos] : secoes) {
    janela.dateIni->setSelectedSection(secao);
    for (QChar digito : digitos)
      QTest::keyClick(tela, digito.toLatin1());
  }
  EXPECT_EQ(janela.dateIni->date(), inicio);
  EXPECT_EQ(janela.btSelecionar->shortcut(), QKeySequence(Qt::ALT | Qt::Key_S));
  janela.btSelecionar->setFocus();
  QTest::keyClick(tela, Qt::Key_Space);
  EXPECT_EQ(janela.Form.qryNF.ParamByName("dataini").AsDateTime(), janela.DataInicial());
  NotasModel &notas = *janela.Notas;
  LerTudo(notas);
  for (int status = 1; status <= 8; ++status)
    EXPECT_GE(LinhaDoStatus(notas, status), 0) << status;

  // The status-7 row is drawn white on red.
  const int contingencia = LinhaDoStatus(notas, 7);
  ASSERT_GT(contingencia, 0); // not the current row, which is drawn selected
  janela.dbgNotas->scrollTo(notas.index(contingencia, 0));
  QApplication::processEvents();
  const QImage principal = Foto(janela, "main_window");
  const QRect celula =
      janela.dbgNotas->visualRect(notas.index(contingencia, Coluna("tiponotafiscal")));
  const QPoint ponto = janela.dbgNotas->viewport()->mapTo(&janela, celula.topLeft() + QPoint(2, 2));
  EXPECT_EQ(QColor(principal.pixel(ponto * janela.devicePixelRatio())), QColor(255, 0, 0));

  // F12: two certificates, so the list of values; Enter takes the first.
  WhenModal([](QWidget &modal) {
    Foto(modal, "list_of_values");
    // Both certificates whole: every row and every visible column's text in
    // sight, and room for ten rows.
    DataSetGrid &grade = dynamic_cast<LovWindow &>(modal).Grid();
    EXPECT_EQ(grade.rowCount(), 2);
    const QRect vista = grade.viewport()->rect();
    for (int row = 0; row < grade.rowCount(); ++row)
      for (int column = 0; column < grade.columnCount(); ++column) {
        if (grade.columnWidth(column) == 0)
          continue;
        const QRect celula = grade.visualRect(grade.model()->index(row, column));
        EXPECT_TRUE(vista.contains(celula)) << row << "," << column;
        EXPECT_LE(grade.fontMetrics().horizontalAdvance(grade.item(row, column)->text()) + 6,
                  celula.width())
            << grade.item(row, column)->text().toStdString();
      }
    EXPECT_GE(vista.height(), 10 * grade.verticalHeader()->defaultSectionSize());
    QTest::keyClick(&grade, Qt::Key_Return);
  });
  QTest::keyClick(tela, Qt::Key_F12);
  ASSERT_TRUE(janela.Form.Certificado);
  EXPECT_EQ(FromQString(janela.Paineis[1]->text()),
            "Certificado Selecionado: " + janela.Form.Certificado->NumeroSerie);

  // Down to the first processed invoice, which has a history; the popup by
  // its key, and its "&Ver Detalhes Envio" by its letter.
  janela.dbgNotas->setFocus();
  const int processada = LinhaDoStatus(notas, 3);
  while (janela.dbgNotas->currentIndex().row() < processada)
    QTest::keyClick(tela, Qt::Key_Down);
  EXPECT_EQ(janela.Form.qryNF.FieldByName("nfestatus").AsInteger(), 3);
  QString historico;
  WhenPopup([&](QWidget &popup) {
    FotografarModal("history", &historico);
    QTest::keyClick(popup.windowHandle(), Qt::Key_V);
  });
  // What the context-menu key makes of itself.
  QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(10, 10),
                            janela.dbgNotas->viewport()->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(janela.dbgNotas->viewport(), &menuKey);
  EXPECT_EQ(historico, ToQString("Detalhes Comunicação"));

  // NFC-e by the keyboard: Space on its radio button.
  janela.rbNFCe->setFocus();
  QTest::keyClick(tela, Qt::Key_Space);
  EXPECT_TRUE(janela.rbNFCe->isChecked());
  EXPECT_FALSE(janela.menuNotaFiscalEletronica->menuAction()->isEnabled());
  LerTudo(notas);
  for (int row = 0; row < notas.rowCount(); ++row)
    EXPECT_EQ(Texto(notas, row, "codigomodelo"), "65");

  FotografarModal("about");
  janela.Sobre1->trigger();
  QString inutilizacao;
  FotografarModal("number_voiding", &inutilizacao);
  janela.Inutilizacao1->trigger();
  EXPECT_EQ(inutilizacao, ToQString("Inutilização de Numeração"));
  FotografarModal("error_box");
  janela.Dialogs.MostrarErro("Nenhuma Nota Fiscal Selecionada.");
  FotografarModal("confirmation_box");
  janela.Dialogs.Perguntar("Deseja imprimir o DANFE?");
  FotografarModal("input_box");
  std::string texto = "1";
  janela.Dialogs.InputBox("Carta de Correção", "Sequencial:", texto);
  FotografarModal("multi_line_input");
  texto = "Justificativa de cancelamento\r\nem duas linhas";
  janela.Dialogs.InputMultilinhas("Justificativa", texto);
  FotografarModal("xml_editor");
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe><infNFe versao=\"4.00\">"
                    "<ide><nNF>1001</nNF></ide></infNFe></NFe>";
  janela.Dialogs.EditarXML(xml);
}
} // namespace vekt::app::qt
