#pragma once

#include "app/qt/main_window.h"
#include "app/qt/qt_text.h"
#include "app/qt/tests/qt_test_app.h"
#include "app/tests/main_form_fixture.h"
#include "app/tests/sales_database.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/format_settings.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vekt::app::qt::test {
using db::postgresql::test::Env;

/// The main window on the sales sample, started on its base date (mid-day
/// wherever the machine is).
class MainWindowFixture : public ::testing::Test {
protected:
  void SetUp() override {
    TestApplication();
    db::postgresql::RegisterPostgreSQLDriver();
  }
  void TearDown() override {
    janela_.reset();
    db::postgresql::DeregisterPostgreSQLDriver();
  }

  MainWindow &Iniciar(std::vector<std::pair<std::string, std::string>> trocas = {}) {
    janela_ = std::make_unique<MainWindow>();
    EXPECT_TRUE(
        janela_->Iniciar({"vektnfe", app::test::ConfiguracaoVendas(pasta_, std::move(trocas))}));
    return *janela_;
  }
  /// Every row, read as the view would ask for them.
  static void LerTudo(NotasModel &notas) {
    while (notas.canFetchMore({}))
      notas.fetchMore({});
  }
  static int Coluna(const char *campo) {
    for (int i = 0; i < static_cast<int>(std::size(kColunasGrade)); ++i)
      if (std::string(kColunasGrade[i].Campo) == campo)
        return i;
    throw std::runtime_error(campo);
  }
  static std::string Texto(NotasModel &notas, int row, const char *campo) {
    return FromQString(notas.data(notas.index(row, Coluna(campo)), Qt::DisplayRole).toString());
  }
  /// The first row of status \p status (by its name in the grid), -1 for none.
  static int LinhaDoStatus(NotasModel &notas, int status) {
    for (int row = 0; row < notas.rowCount(); ++row)
      if (Texto(notas, row, "Status") == NomeStatus(status))
        return row;
    return -1;
  }
  /// The search bar's range, then "&Selecionar".
  static void Periodo(MainWindow &janela, runtime::TDateTime inicial, runtime::TDateTime final) {
    janela.SetDatas(inicial, final);
    QTest::mouseClick(janela.btSelecionar, Qt::LeftButton);
  }

  runtime::FormatSettingsScope settings_;
  runtime::FakeClock clock_{app::test::DataBaseVendas() + 15.0 / 24};
  runtime::ScopedClock scoped_{clock_};
  vekt::testing::TempFolder pasta_;
  std::unique_ptr<MainWindow> janela_;
};
} // namespace vekt::app::qt::test
