/*
 * Checks how SelecionarCertificadoStore chooses among certificates imported from PFX fixtures on a
 * day the test fixes. A test fills the store, moves the fake clock if the default day does not
 * suit, and puts the user's part in dialogs_.lovView.user, which runs while the list is open. The
 * serial goes in and out through one string: a choice replaces it, while an escape or an error
 * leaves it alone.
 */
#include <gtest/gtest.h>

#include "app/certificate_picker.h"

#include "app/configuration.h"
#include "app/tests/scripted_dialogs.h"
#include "db/dataset/dataset.h"
#include "platform/certstore/store.h"
#include "platform/certstore/tests/fixtures.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/datetime.h"
#include "platform/testing/test_support.h"

namespace vekt::app {
using certstore::testing::Fixture;
using runtime::EncodeDate;

namespace {
// The store of the certificates the openssl fixtures hold, in a root of its
// own. Expiry, local time: ecnpj 31/12/2034 23:59:59, rsa4096 31/12/2034
// 21:00; expired 15/01/2021; nodoc has no CNPJ.
class SelecionarCertificadoTest : public certstore::testing::StoreRootTest {
protected:
  void Importar(std::initializer_list<const char *> names) {
    for (const char *name : names)
      certstore::ImportPfx(Fixture(std::string(name) + ".pfx"), "1234");
  }
  // Noon, local time (UTC-3), of the given day.
  void Hoje(int year, int month, int day) {
    // Dates count in days, so 15.0 / 24 adds fifteen hours: 15:00 UTC, which is 12:00 at UTC-3.
    clock_.SetUtc(EncodeDate(year, month, day) + 15.0 / 24);
  }
  // The rows the list shows, as "serial CNPJ name".
  std::vector<std::string> Linhas(db::dataset::TDataSet &dados) {
    std::vector<std::string> rows;
    for (dados.First(); !dados.Eof(); dados.Next())
      rows.push_back(dados.Fields(0).AsString() + " " + dados.Fields(1).AsString() + " " +
                     dados.Fields(2).AsString());
    // Reading the rows moves the cursor to the end; going back to the first leaves the list ready
    // for the keys typed next.
    dados.First();
    return rows;
  }
  TConfiguracao configuracao_{std::string(VEKT_TEST_DATA) + "/configuracao.xml"};
  testing::ScriptedDialogs dialogs_;
  // On this default day the 2034 certificates are valid and the 2021 one has expired. The clock is
  // declared before scoped_, which refers to it, so it is built first and destroyed last.
  runtime::FakeClock clock_{EncodeDate(2030, 6, 1)};
  runtime::ScopedClock scoped_{clock_};
};
} // namespace

TEST_F(SelecionarCertificadoTest, OneValidCertificateIsChosenWithoutTheList) {
  // Only ecnpj qualifies: expired is past its date and nodoc has no CNPJ. With a single candidate
  // the list is never shown.
  Importar({"ecnpj", "expired", "nodoc"});
  std::string serie = "anterior";
  ASSERT_TRUE(SelecionarCertificadoStore(configuracao_, dialogs_, serie));
  EXPECT_EQ(serie, "0080A1B2C3D4");
  EXPECT_EQ(dialogs_.lovView.shown, 0);
}

TEST_F(SelecionarCertificadoTest, ListsByExpiryAndFiltersOnTheCompanyName) {
  Importar({"ecnpj", "rsa4096", "expired", "nodoc"});
  Hoje(2034, 12, 31); // both expire today: still listed
  std::vector<std::string> rows;
  dialogs_.lovView.user = [&](TFormLov &form) {
    // The rows are read before typing, since the filter then narrows them to one.
    rows = Linhas(*form.Dados);
    // Typed in lower case, the text filters as "EM": EMPRESA TESTE LTDA matches, CHAVE GRANDE does
    // not, and Enter takes the row that is left.
    testing::Type(form, "em");
    EXPECT_EQ(form.Caption(), "Iniciar: EM");
    EXPECT_EQ(form.Dados->Filter(), "RazaoSocial LIKE 'EM%'");
    EXPECT_EQ(form.Dados->RecordCount(), 1);
    testing::Type(form, "\r");
  };
  std::string serie;
  ASSERT_TRUE(SelecionarCertificadoStore(configuracao_, dialogs_, serie));
  EXPECT_EQ(serie, "0080A1B2C3D4");
  // Both expire on the same day, so the time decides the order: 21:00 comes before 23:59:59.
  EXPECT_EQ(rows, (std::vector<std::string>{"4096 11444777000161 CHAVE GRANDE",
                                            "0080A1B2C3D4 11222333000181 EMPRESA TESTE LTDA"}));
  const auto &columns = dialogs_.lovView.columns;
  ASSERT_EQ(columns.size(), 5u);
  const int widths[] = {0, 110, 300, 80, 120};
  const char *titles[] = {"", "CNPJ", "Certificado Digital", "Vencimento", "Certificadora"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(columns[i].width, widths[i]) << i;
    EXPECT_EQ(columns[i].title, titles[i]) << i;
    EXPECT_EQ(columns[i].bold, i == 2) << i;
  }
}

TEST_F(SelecionarCertificadoTest, ExpiredYesterdayIsNotListedAndEscapeKeepsTheSerial) {
  Importar({"ecnpj", "rsa4096"});
  Hoje(2035, 1, 1);
  // Starts at -1 so that a list that never opens fails the check for 0 rows below.
  int rows = -1;
  dialogs_.lovView.user = [&](TFormLov &form) {
    rows = form.Dados->RecordCount();
    testing::Type(form, "\r"); // nothing to choose: the list stays
    EXPECT_TRUE(dialogs_.lovView.open);
    testing::Type(form, "\x1B");
  };
  // A real serial, already chosen before the call: it must survive the escape even though its
  // certificate has now expired and is not listed.
  std::string serie = "0080A1B2C3D4";
  EXPECT_FALSE(SelecionarCertificadoStore(configuracao_, dialogs_, serie));
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(serie, "0080A1B2C3D4");
}

TEST_F(SelecionarCertificadoTest, WithoutWinHttpTheComponentRefuses) {
  Importar({"ecnpj"});
  // With this setting off the call throws before any dialog: the log stays empty and the earlier
  // serial is kept.
  configuracao_.UtilizarWinHttp = false;
  std::string serie = "anterior";
  EXPECT_EQ(vekt::testing::MessageOf<std::exception>(
                [&] { (void)SelecionarCertificadoStore(configuracao_, dialogs_, serie); }),
            "Suporte a libCapicom foi desativado por compilação {$DEFINE DFE_SEM_CAPICOM}");
  EXPECT_EQ(serie, "anterior");
  EXPECT_TRUE(dialogs_.Log.empty());
}
} // namespace vekt::app
