// Run under VEKT_TEST_LOCALE=pt_BR.UTF-8 (the tests' main sets LC_ALL=C; this
// puts the machine's locale back), where the C library's decimal point is ",":
// once the program's application is made, numbers read and written by us and
// by the libraries under us are as under C.

#include <gtest/gtest.h>

#include "app/configuration.h"
#include "app/qt/tests/qt_test_app.h"
#include "app/tests/main_form_fixture.h"
#include "app/tests/sales_database.h"
#include "fiscal/model/nfe.h"
#include "fiscal/services/nfe_component.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace vekt::app {
namespace {
class LocalePtBrTest : public test::VendasTest {
protected:
  static void SetUpTestSuite() {
    // What Qt will find: the machine's locale, in Portuguese.
    const char *locale = std::getenv("VEKT_TEST_LOCALE");
    ASSERT_NE(locale, nullptr);
    ::setenv("LC_ALL", locale, 1);
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr) << "pt_BR.UTF-8 is not generated";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    qt::TestApplication();
  }
};
} // namespace

TEST_F(LocalePtBrTest, TheCLibrarysDecimalPointIsAPointAfterTheApplication) {
  EXPECT_STREQ(std::localeconv()->decimal_point, ".");
  EXPECT_EQ(std::strtod("1.25", nullptr), 1.25);
}

TEST_F(LocalePtBrTest, AConfigurationRealIsReadAsUnderC) {
  vekt::testing::TempFolder pasta;
  const TConfiguracao configuracao(test::ConfiguracaoVendas(
      pasta, {{"PercentualCreditoSN=\"0\"", "PercentualCreditoSN=\"1.25\""}}));
  EXPECT_DOUBLE_EQ(configuracao.Empresas[0].PercentualCreditoSN, 1.25);
  EXPECT_DOUBLE_EQ(configuracao.Empresas[2].PercentualCreditoSN, 2.56); // "2,56"
}

TEST_F(LocalePtBrTest, TheReturnedIpiTextIsWrittenAsUnderC) {
  std::unique_ptr<TNfe> nfe = Carregar(902);
  fiscal::services::TNotasFiscais &notas = nfe->ComponenteNFe->NotasFiscais();
  notas.Clear();
  fiscal::model::TNFe &modelo = notas.Add().NFe;
  nfe->PreencherNFe(modelo);
  EXPECT_EQ(modelo.infAdic.infCpl.rfind("IPI Devol.: 378.75 / Base Calculo: 2588.00.", 0), 0u)
      << modelo.infAdic.infCpl;
}
} // namespace vekt::app
