/*
 * Runs the main form against a PostgreSQL sales database, with its window and dialogs replaced by
 * scripted doubles, and checks what the operator would see. The doubles share one log, so a test
 * compares a whole sequence of grid refreshes, messages and dialogs with a single vector. A
 * typical test calls Iniciar, sets the view's dates or filter, calls a handler of the form, then
 * compares the grid with what psql returns for an equivalent query. The clock stands on the
 * sample's base date and the certificate store is a temporary folder, so neither the machine's day
 * nor its certificates decide a result.
 */
#include <gtest/gtest.h>

#include "app/main_form.h"

#include "app/tests/main_form_fixture.h"
#include "app/tests/sales_database.h"
#include "app/tests/scripted_dialogs.h"
#include "platform/certstore/store.h"
#include "platform/certstore/tests/fixtures.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/files.h"
#include "platform/runtime/format_settings.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

namespace vekt::app {
using runtime::EncodeDate;
using test::Env;
using test::PsqlRows;

namespace {
using test::ScriptedMainView;

// The members depend on each other through their declaration order: clock_ must exist before
// scoped_, dialogs_ before view_, and both doubles before form_. Destruction runs the other way,
// so form_ goes before the objects it was given.
class FrmMainTest : public ::testing::Test {
protected:
  void SetUp() override {
    db::postgresql::RegisterPostgreSQLDriver();
    lojaAmbiente_.emplace("VEKTNFE_CERTSTORE", loja_.Path()); // an empty store of its own
  }
  void TearDown() override {
    // As a member, form_ is destroyed only after TearDown, so it is closed here by hand, while the
    // driver is still registered and the store's variable is still set.
    form_.FormClose();
    lojaAmbiente_.reset();
    db::postgresql::DeregisterPostgreSQLDriver();
  }

  // Start-up on the sample's configuration, on the base date, then the log
  // cleared.
  void Iniciar(std::vector<std::pair<std::string, std::string>> trocas = {}) {
    // Each pair in trocas is a text of the sample configuration and the text that takes its place.
    // A successful start-up logs "Grade" itself, which is why the log is cleared after it and not
    // before.
    ASSERT_TRUE(form_.FormCreate({"vektnfe", test::ConfiguracaoVendas(pasta_, std::move(trocas))}));
    dialogs_.Log.clear();
  }
  // The grid's rows as "id status company", from the first.
  std::vector<std::string> Linhas() {
    // Walks the form's own dataset, so it moves the grid's current row and leaves it on the first
    // one. A test that had located an invoice must locate it again afterwards.
    std::vector<std::string> rows;
    for (form_.qryNF.First(); !form_.qryNF.Eof(); form_.qryNF.Next())
      rows.push_back(form_.qryNF.FieldByName("idnotafiscal").AsString() + " " +
                     form_.qryNF.FieldByName("Status").AsString() + " " +
                     form_.qryNF.FieldByName("NomeEmpresa").AsString());
    form_.qryNF.First();
    return rows;
  }
  // psql's ids of the invoices \p where lists, newest first.
  static std::vector<std::string> Ids(const std::string &where) {
    // Sorting by id downwards mirrors the grid's order, so comparing this vector with IdsDaGrade
    // checks the order of the rows as well as which ones are listed.
    std::vector<std::string> ids;
    for (const auto &row :
         PsqlRows("SELECT idnotafiscal FROM vendas.notafiscal WHERE " + where + " ORDER BY 1 DESC",
                  Env("VEKT_TEST_PG_VENDAS")))
      ids.push_back(row[0]);
    return ids;
  }
  // Cuts each row at its first space: "917 Criada Empresa" gives "917". It goes through Linhas, so
  // it too leaves the grid on the first row.
  std::vector<std::string> IdsDaGrade() {
    std::vector<std::string> ids;
    for (const std::string &linha : Linhas())
      ids.push_back(linha.substr(0, linha.find(' ')));
    return ids;
  }

  // Start-up sets the shared decimal separator to '.', so the format settings get a scope that
  // lasts as long as the fixture.
  runtime::FormatSettingsScope settings_;
  // Dates count in days: 15.0 / 24 adds 0.625 of a day, which is 15:00 on the base date.
  runtime::FakeClock clock_{test::DataBaseVendas() + 15.0 / 24}; // mid-day wherever the machine is
  runtime::ScopedClock scoped_{clock_};
  vekt::testing::TempFolder pasta_, loja_;
  std::optional<vekt::testing::ScopedEnvironment> lojaAmbiente_;
  testing::ScriptedDialogs dialogs_;
  ScriptedMainView view_{dialogs_.Log};
  TFrmMain form_{view_, dialogs_};
};
} // namespace

TEST(FrmMainTextos, StatusNamesVersionCaptionsAndRowColours) {
  EXPECT_EQ(NomeStatus(0), "N/A");
  EXPECT_EQ(NomeStatus(7), "Impressa Contingência");
  // One past the last status in the colour table below: an unknown status gives an empty name, not
  // an error.
  EXPECT_EQ(NomeStatus(9), "");
  // The third number shows only when it is not zero, and the fourth is left out: 4, 16, 0, 0 gives
  // "4.16" and 4, 16, 2, 9 gives "4.16.2".
  EXPECT_EQ(TextoVersao(TVersaoPrograma{4, 16, 0, 0}), "4.16");
  EXPECT_EQ(TextoVersao(TVersaoPrograma{4, 16, 2, 9}), "4.16.2");
  EXPECT_EQ(TextoVersao(std::nullopt), "");
  ASSERT_TRUE(VersaoDoPrograma()); // the project's version
  // An empty optional means that the status sets no colour of its own. Only status 7 sets a
  // background, and it sets the font with it.
  struct Caso {
    int status;
    std::optional<unsigned> fonte, fundo;
  } casos[] = {{0, {}, {}},       {1, {}, {}}, {2, 0x0000FF, {}}, {3, 0x008000, {}},
               {4, 0xFF0000, {}}, {5, {}, {}}, {6, 0xFF8000, {}}, {7, 0xFFFFFF, 0xFF0000},
               {8, 0x808080, {}}};
  for (const Caso &caso : casos) {
    const TCoresLinha cores = CoresLinha(caso.status);
    EXPECT_EQ(cores.Fonte, caso.fonte) << caso.status;
    EXPECT_EQ(cores.Fundo, caso.fundo) << caso.status;
  }
}

TEST_F(FrmMainTest, WithoutAnExistingConfigurationTheProgramEndsWithoutConnecting) {
  // No argument, a path that does not exist, and a path that exists but is a folder: all three
  // count as having no configuration and end with code 0, unlike a file that is there but cannot
  // be used, which ends with 1.
  for (const std::vector<std::string> &args : {std::vector<std::string>{"vektnfe"},
                                               {"vektnfe", pasta_.File("nao-existe.xml")},
                                               {"vektnfe", pasta_.Path()}}) {
    dialogs_.Log.clear();
    EXPECT_FALSE(form_.FormCreate(args));
    EXPECT_EQ(form_.CodigoSaida(), 0);
    EXPECT_EQ(dialogs_.Log, (std::vector<std::string>{
                                "Erro: Este aplicativo deve ser executado a partir do VektWin!"}));
    EXPECT_FALSE(form_.DbConn.Connected());
    // This caption carries no program version; a start-up that gets through replaces it with the
    // one built from VersaoAplicativo.
    EXPECT_EQ(view_.caption, "VektWin NF-e 4.0");
  }
  // The separator is the first thing start-up sets.
  EXPECT_EQ(runtime::FormatSettings().DecimalSeparator, '.');
}

// The sales system passes the configuration's path as the kernel names it.
TEST_F(FrmMainTest, AConfigurationInAnAccentedFolderIsRead) {
  const std::string pasta = pasta_.File("configura\xC3\xA7\xC3\xA3o"); // UTF-8
  ASSERT_TRUE(std::filesystem::create_directory(pasta));
  const std::string arquivo = pasta + "/vendas.xml";
  // The sample is written to pasta_ first and then copied, so the accented folder is the only
  // thing that differs from an ordinary start-up.
  ASSERT_TRUE(std::filesystem::copy_file(test::ConfiguracaoVendas(pasta_), arquivo));
  ASSERT_TRUE(form_.FormCreate({"vektnfe", arquivo}));
  EXPECT_EQ(dialogs_.Log, std::vector<std::string>{"Grade"});
  EXPECT_TRUE(form_.DbConn.Connected());
}

TEST_F(FrmMainTest, AnUnreadableConfigurationIsShownAndEndsWithStatusOne) {
  // Renaming the attribute leaves a file that exists and is still well-formed XML but has no
  // Porta. The leading space ties the match to the start of the attribute's name.
  const std::string arquivo = test::ConfiguracaoVendas(pasta_, {{" Porta=\"", " Portas=\""}});
  EXPECT_FALSE(form_.FormCreate({"vektnfe", arquivo}));
  EXPECT_EQ(form_.CodigoSaida(), 1);
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
  // message is left open.
  EXPECT_EQ(dialogs_.Log[0].rfind("Erro: ", 0), 0u) << dialogs_.Log[0];
  EXPECT_FALSE(form_.DbConn.Connected());
}

TEST_F(FrmMainTest, StartUpListsTodaysInvoicesNewestFirst) {
  ASSERT_TRUE(form_.FormCreate({"vektnfe", test::ConfiguracaoVendas(pasta_)}));
  EXPECT_EQ(dialogs_.Log, std::vector<std::string>{"Grade"}); // no SVC-RS warning
  EXPECT_EQ(runtime::FormatSettings().DecimalSeparator, '.');
  EXPECT_EQ(view_.caption, "VektWin - Emissor de NF-e " + form_.VersaoAplicativo());
  // The clock says 15:00, yet both ends of the range equal the bare base date: start-up drops the
  // time of day.
  EXPECT_EQ(view_.inicial, test::DataBaseVendas());
  EXPECT_EQ(view_.final, test::DataBaseVendas());
  EXPECT_EQ(view_.paineis[0], "Homologação");
  EXPECT_EQ(view_.paineis[1], "");
  EXPECT_EQ(view_.enviarEdicaoXML, true);
  EXPECT_TRUE(form_.DbConn.Connected());
  EXPECT_EQ(form_.DbConn.HostName(), Env("VEKT_TEST_PG_HOST"));
  // The base day, model 55: 907 at 23:59:59 is in; status 0 never is.
  const std::string dia = "dataemissao >= '" + Env("VEKT_TEST_PG_VENDAS_BASE") +
                          "' AND dataemissao < date '" + Env("VEKT_TEST_PG_VENDAS_BASE") +
                          "' + 1 AND nfestatus > 0";
  const std::vector<std::string> ids = IdsDaGrade();
  EXPECT_EQ(ids, Ids(dia + " AND codigomodelo <> '65'"));
  EXPECT_NE(std::find(ids.begin(), ids.end(), "907"), ids.end());
  // The status is read from the database instead of being written here; the grid's text must then
  // be NomeStatus of that number.
  const std::string status =
      test::PsqlRow("SELECT nfestatus FROM vendas.notafiscal WHERE idnotafiscal = 917",
                    Env("VEKT_TEST_PG_VENDAS"))[0];
  EXPECT_EQ(Linhas().front(), "917 " + NomeStatus(std::stoi(status)) + " Comercial Guamá Ltda");
}

TEST_F(FrmMainTest, TheRangeEndsAtTheLastDaysEndAndTheModelFilterSwitchesTheCommands) {
  Iniciar();
  // Forty days back takes in every invoice of the sample, which is why the expected queries below
  // have no date condition.
  view_.inicial = test::DataBaseVendas() - 40;
  // 0.7 of a day is 16:48. If the time counted, invoices issued later on the last day, such as 907
  // at 23:59:59, would drop out of the second search.
  view_.final = test::DataBaseVendas() + 0.7; // only the day counts
  view_.nfce = true;
  form_.rbNFeClick();
  EXPECT_FALSE(view_.comandosNota);
  std::vector<std::string> ids = IdsDaGrade();
  // 908, at 23:59:59.5 of the last day, is the one NFC-e of that day left out.
  EXPECT_EQ(ids, Ids("nfestatus > 0 AND codigomodelo = '65' AND idnotafiscal <> 908"));
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "908"), ids.end());
  // Proves that the sample has NFC-e rows with status 0; without one, the grid's leaving them out
  // would not be tested.
  EXPECT_FALSE(Ids("nfestatus = 0 AND codigomodelo = '65'").empty());

  view_.nfce = false;
  form_.rbNFeClick();
  EXPECT_TRUE(view_.comandosNota);
  EXPECT_EQ(IdsDaGrade(), Ids("nfestatus > 0 AND codigomodelo <> '65'"));
  // One refresh for each of the two clicks; changing the view's fields alone does not search.
  EXPECT_EQ(dialogs_.Log, (std::vector<std::string>{"Grade", "Grade"}));
}

TEST_F(FrmMainTest, CellsShowMoneyAndDatesTheBrazilianWay) {
  Iniciar();
  // The cells below must show a decimal comma although the shared separator is a point, so
  // TextoCelula cannot simply follow the shared settings.
  ASSERT_EQ(runtime::FormatSettings().DecimalSeparator, '.');
  ASSERT_TRUE(form_.qryNF.Locate("idnotafiscal", runtime::Variant(907)));
  // Computes the expected texts in SQL, apart from the form. Each item is cut to two places before
  // the sum: 3 x 0.335 = 1.005 counts as 1.00. An invoice that transfers ICMS credit counts each
  // quantity as 1. The nested replaces swap the separators by way of '#': "1,234.50" becomes
  // "1#234.50", then "1#234,50", then "1.234,50". Without the placeholder, both separators would
  // end up the same.
  const std::vector<std::string> row = test::PsqlRow(
      "SELECT to_char(dataemissao, 'DD/MM/YYYY HH24:MI:SS'), "
      "'R$ ' || replace(replace(replace(to_char(valor, 'FM999G999G990D00'), ',', '#'), '.', ','),"
      " '#', '.') FROM (SELECT dataemissao, (SELECT SUM(TRUNC(CASE WHEN nf.transferenciacreditoicms"
      " THEN 1 ELSE inf.quantidade END * inf.valorunidade, 2)) FROM vendas.itemnotafiscal inf WHERE"
      " inf.idnotafiscal = nf.idnotafiscal) + valoricmssubstituicao + valortotalipi + valorfrete +"
      " valordespesasacessorias + valorseguro - desconto - (SELECT SUM(valordesoneracaoicms) FROM"
      " vendas.itemnotafiscal inf WHERE inf.idnotafiscal = nf.idnotafiscal) AS valor FROM"
      " vendas.notafiscal nf WHERE idnotafiscal = 907) x",
      Env("VEKT_TEST_PG_VENDAS"));
  EXPECT_EQ(TextoCelula(form_.qryNF.FieldByName("dataemissao")), row[0]);
  EXPECT_EQ(TextoCelula(form_.qryNF.FieldByName("valor")), row[1]);
  EXPECT_EQ(TextoCelula(form_.qryNF.FieldByName("Status")),
            NomeStatus(form_.qryNF.FieldByName("nfestatus").AsInteger()));
}

TEST_F(FrmMainTest, ARowOfACompanyTheConfigurationLacksHasNoCompanyName) {
  // The sample's third company removed: its invoices (tipolayout 3) are still listed.
  const std::string xml = test::ConfiguracaoVendasXml();
  const size_t inicio = xml.find("  <Empresa CNPJ=\"45572343000169\"");
  // The end lies past the closing tag and its line break, so the whole element goes and the XML
  // around it stays well-formed.
  const size_t fim = xml.find("</Empresa>", inicio) + std::string("</Empresa>\n").size();
  // The sample's text comes in UTF-8 while replacements are matched in Windows-1252. Without the
  // conversion, an accented letter in the element would keep it from being found.
  Iniciar({{runtime::Utf8ToCp1252(xml.substr(inicio, fim - inicio)), ""}});
  std::vector<std::string> linhas = Linhas();
  // The trailing space is the separator before an empty company name. Row 906, whose company is
  // still configured, shows that the other names are kept.
  EXPECT_NE(std::find(linhas.begin(), linhas.end(), "904 Criada "), linhas.end());
  EXPECT_NE(std::find(linhas.begin(), linhas.end(), "906 Criada Comercial Guamá Ltda"),
            linhas.end());
}

TEST_F(FrmMainTest, TheRunnerRefreshesFromTheCommandsStepBeforeShowingItsFailure) {
  Iniciar();
  struct Caso {
    const char *nome;
    std::function<void(TComando &)> corpo;
    std::vector<std::string> log;
  } casos[] = {
      {"failure after the hourglass",
       [](TComando &c) {
         // The first call starts the wait and marks the command as one that ends with a refresh.
         // The second changes neither the count, which stays 1, nor the text shown.
         c.IniciarEspera("Aguarde...");
         c.IniciarEspera("Outra espera: a primeira vale");
         throw runtime::Exception("Falhou.");
       },
       {"Grade", "Erro: Falhou."}},
      {"failure before the hourglass",
       [](TComando &c) {
         // Thrown before any wait started, so the error is shown and the grid is not read again.
         throw runtime::Exception("Antes.");
         c.IniciarEspera("Aguarde...");
       },
       {"Erro: Antes."}},
      {"silent abort after the hourglass",
       [](TComando &c) {
         c.IniciarEspera("Aguarde...");
         // An abort ends the command without a message, but the refresh that the wait asked for
         // still takes place.
         throw runtime::EAbort();
       },
       {"Grade"}},
      {"success without the hourglass", [](TComando &) {}, {}},
      {"printing: refresh without the hourglass",
       [this](TComando &c) {
         // Asks for the refresh without starting a wait. It happens when the command ends, hence
         // "Grade" after the message in the log.
         c.AtualizarAoTerminar();
         EXPECT_EQ(dialogs_.Espera, 0);
         dialogs_.MostrarInformacao("Impresso.");
       },
       {"Informacao: Impresso.", "Grade"}},
  };
  for (Caso &caso : casos) {
    dialogs_.Log.clear();
    view_.esperas.clear();
    // Stays -1 if the runner never calls the command, which fails the check below for either
    // expected value.
    int espera = -1;
    std::vector<std::string> esperasNoComando;
    form_.ExecutarComando([&](TComando &c) {
      // Takes the state of the wait while the command is still running, on success and on failure
      // alike, because the runner clears it afterwards. The rethrow lets the runner handle the
      // failure as usual.
      try {
        caso.corpo(c);
      } catch (...) {
        espera = dialogs_.Espera;
        esperasNoComando = view_.esperas;
        throw;
      }
      espera = dialogs_.Espera;
      esperasNoComando = view_.esperas;
    });
    // The order counts: "Grade" comes before "Erro: Falhou.", so the operator reads the error over
    // an up-to-date grid.
    EXPECT_EQ(dialogs_.Log, caso.log) << caso.nome;
    EXPECT_EQ(dialogs_.Espera, 0) << caso.nome;
    // The case's name decides what is expected, so renaming a case can change its test. "before
    // the hourglass" and "without the hourglass" do not match.
    const bool espera1 = std::string(caso.nome).find("after the hourglass") != std::string::npos;
    EXPECT_EQ(espera, espera1 ? 1 : 0) << caso.nome;
    // The wait's text shows while the command runs and goes when it ends.
    EXPECT_EQ(esperasNoComando, espera1 ? std::vector<std::string>{"Aguarde..."}
                                        : std::vector<std::string>{})
        << caso.nome;
    // The empty text at the end is the view being told to take the wait's message away.
    EXPECT_EQ(view_.esperas, espera1 ? (std::vector<std::string>{"Aguarde...", ""})
                                     : std::vector<std::string>{})
        << caso.nome;
  }
}

// The refresh that ends a command puts the grid back on the invoice the
// command was chosen for, so that the next command acts on it too; on the
// first row when the invoice is no longer listed. A new search starts on the
// first row.
TEST_F(FrmMainTest, TheRefreshKeepsTheChosenInvoiceWhileItIsListed) {
  Iniciar();
  const auto atual = [this] { return form_.qryNF.FieldByName("idnotafiscal").AsInteger(); };
  // Selects 913 and makes sure it is not the first row; otherwise keeping the row and falling back
  // to the first could not be told apart. IdsDaGrade moves the grid to the first row, hence the
  // second Locate.
  const auto escolher = [&] {
    ASSERT_TRUE(form_.qryNF.Locate("idnotafiscal", runtime::Variant(913)));
    ASSERT_NE(IdsDaGrade().front(), "913");
    ASSERT_TRUE(form_.qryNF.Locate("idnotafiscal", runtime::Variant(913)));
  };
  struct Caso {
    const char *nome;
    std::function<void(TComando &)> corpo;
  } casos[] = {{"after the hourglass", [](TComando &c) { c.IniciarEspera("Aguarde..."); }},
               {"printing", [](TComando &c) { c.AtualizarAoTerminar(); }},
               {"failure after the hourglass",
                [](TComando &c) {
                  c.IniciarEspera("Aguarde...");
                  throw runtime::Exception("Falhou.");
                }},
               // The grid moved by the command itself: the refresh goes back.
               {"moved", [this](TComando &c) {
                  c.IniciarEspera("Aguarde...");
                  form_.qryNF.First();
                }}};
  for (Caso &caso : casos) {
    escolher();
    dialogs_.Log.clear();
    form_.ExecutarComando(caso.corpo);
    ASSERT_FALSE(dialogs_.Log.empty()) << caso.nome;
    // The refresh is logged first even in the failing case, where the error follows it.
    EXPECT_EQ(dialogs_.Log[0], "Grade") << caso.nome;
    EXPECT_EQ(atual(), 913) << caso.nome;
    // Loads the invoice as the next command would, so the kept row is checked through the form and
    // not just in the dataset.
    EXPECT_EQ(form_.CarregarNotaSelecionada()->IdNotaFiscal, 913) << caso.nome;
  }

  // Out of the list after the command: the first row.
  escolher();
  // The range changes while the command runs, so its closing refresh searches up to the day before
  // the base date and 913, an invoice of the base date, drops out.
  form_.ExecutarComando([this](TComando &c) {
    c.IniciarEspera("Aguarde...");
    view_.inicial = test::DataBaseVendas() - 40;
    view_.final = test::DataBaseVendas() - 1;
  });
  // Must be read before IdsDaGrade, which would itself move the grid to the first row.
  const int primeira = atual();
  const std::vector<std::string> ids = IdsDaGrade();
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "913"), ids.end());
  EXPECT_EQ(std::to_string(primeira), ids.front());

  // A new search.
  view_.inicial = view_.final = test::DataBaseVendas();
  // Brings the base date's invoices back, so that 913 can be chosen again before the search under
  // test.
  form_.btSelecionarClick();
  escolher();
  form_.btSelecionarClick();
  EXPECT_EQ(std::to_string(atual()), IdsDaGrade().front());
}

TEST_F(FrmMainTest, TheDatasetFrameworksUncaughtErrorsAreShownAsACommandsAre) {
  // FormCreate has not been called here: the handler already reaches the form's dialogs. The abort
  // that follows adds nothing to the log.
  db::dataset::ApplicationHandleException(nullptr, db::dataset::EDatabaseError("Filtro inválido"));
  db::dataset::ApplicationHandleException(nullptr, runtime::EAbort());
  EXPECT_EQ(dialogs_.Log, (std::vector<std::string>{"Erro: Filtro inválido"}));
}

TEST_F(FrmMainTest, AFailingRefreshIsShownUnlessTheCommandsOwnFailureIs) {
  Iniciar();
  // Closing the form and then naming a database that does not exist makes the next refresh fail
  // when it needs a connection.
  form_.FormClose();
  form_.DbConn.SetDatabase("vekt_nao_existe");
  // Here both the command and its refresh fail, and only the command's error is shown. The search
  // further down has no failure of its own, so the refresh's error, which names the database,
  // comes through.
  form_.ExecutarComando([](TComando &c) {
    c.IniciarEspera("Aguarde...");
    throw runtime::Exception("Falha do comando.");
  });
  EXPECT_EQ(dialogs_.Log, (std::vector<std::string>{"Erro: Falha do comando."}));

  dialogs_.Log.clear();
  form_.btSelecionarClick();
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_NE(dialogs_.Log[0].find("vekt_nao_existe"), std::string::npos) << dialogs_.Log[0];
  EXPECT_EQ(dialogs_.Espera, 0);
}

TEST_F(FrmMainTest, AnUnreachableDatabaseAtStartUpLeavesTheWindowUp) {
  // Start-up still returns true when connecting fails: the error is shown, then the SVC-RS
  // warning, and the window stays. The closing quote in the database's pair ties the match to the
  // end of the attribute's value.
  ASSERT_TRUE(form_.FormCreate(
      {"vektnfe",
       test::ConfiguracaoVendas(
           pasta_, {{"UtilizarWebServiceSVCRS=\"False\"", "UtilizarWebServiceSVCRS=\"True\""},
                    {"Ambiente=\"2\"", "Ambiente=\"3\""},
                    {Env("VEKT_TEST_PG_VENDAS") + "\"", "vekt_nao_existe\""}})}));
  ASSERT_EQ(dialogs_.Log.size(), 2u);
  EXPECT_EQ(dialogs_.Log[0].rfind("Erro: ", 0), 0u) << dialogs_.Log[0];
  EXPECT_EQ(dialogs_.Log[1],
            "Mensagem: ATENÇÃO!\r\nO sistema está configurado para usar \"Modo de contingência "
            "SVC-RS\" e não o serviço da Sefaz Local.\r\n\r\nPara alterar isto, utilize "
            "\"Administração - Parâmetros\" no VektWin.");
  // Ambiente 3 gives the same panel text as the sample's 2.
  EXPECT_EQ(view_.paineis[0], "Homologação");
}

TEST_F(FrmMainTest, CommandsOnAnEmptyGridHaveNoInvoice) {
  Iniciar();
  view_.inicial = view_.final = test::DataBaseVendas() + 400;
  form_.btSelecionarClick();
  dialogs_.Log.clear();
  // With no current row, NotaSelecionada returns null, while CarregarNotaSelecionada throws a
  // message for the operator. Callers of the first must test for null.
  EXPECT_EQ(form_.NotaSelecionada(), nullptr);
  form_.dbgNotasDblClick(); // the history of no invoice: empty
  EXPECT_EQ(dialogs_.Log, (std::vector<std::string>{"Historico: 0"}));
  EXPECT_EQ(vekt::testing::MessageOf<runtime::Exception>([&] { form_.CarregarNotaSelecionada(); }),
            "Nenhuma Nota Fiscal Selecionada.");
}

TEST_F(FrmMainTest, TheSelectedRowMakesTheInvoiceAndTheDoubleClickOpensItsHistory) {
  Iniciar();
  ASSERT_TRUE(form_.qryNF.Locate("idnotafiscal", runtime::Variant(913)));
  std::unique_ptr<TNfe> nfe = form_.CarregarNotaSelecionada();
  EXPECT_EQ(nfe->IdNotaFiscal, 913);
  EXPECT_EQ(nfe->Identificacao.Modelo, 55);
  EXPECT_EQ(std::to_string(nfe->Identificacao.Numero),
            test::PsqlRow("SELECT numeronotafiscal FROM vendas.notafiscal WHERE idnotafiscal = 913",
                          Env("VEKT_TEST_PG_VENDAS"))[0]);
  // Loading the invoice above left the grid on 913, so the double click opens the history of that
  // same row.
  form_.dbgNotasDblClick();
  EXPECT_EQ(dialogs_.Log, std::vector<std::string>{"Historico: 913"});
}

TEST_F(FrmMainTest, TheAboutBoxShowsTheConfigurationAsItIs) {
  // The new name is written escaped, as XML needs, and the box must show "Guamá & Cia" with a
  // plain ampersand.
  Iniciar({{"Comercial Guamá Ltda", "Guamá &amp; Cia"}});
  form_.Sobre1Click();
  EXPECT_EQ(dialogs_.Log,
            std::vector<std::string>{
                "Mensagem: VektNFe " + form_.VersaoAplicativo() +
                "\r\n\r\nGuamá & Cia\r\nCNPJ: 11.222.333/0001-81\r\n\r\nAmbiente: "
                "Homologação\r\nBanco: " +
                Env("VEKT_TEST_PG_VENDAS") +
                "\r\nVersão Layout: 4.00\r\nUsar WinHttp: Sim\r\nUsar SVC-RS: Não\r\nUsar Ref. "
                "Produtos: Não"});
}
} // namespace vekt::app

namespace vekt::app {
TEST_F(FrmMainTest, TheOnlyValidCertificateIsChosenSilentlyAndKeptForTheRun) {
  Iniciar();
  certstore::ImportPfx(certstore::testing::Fixture("ecnpj.pfx"), "1234");
  certstore::ImportPfx(certstore::testing::Fixture("expired.pfx"), "1234");
  // The expired certificate is not offered, which leaves one candidate. The list of values is
  // called, as the log shows, but takes the single entry without opening, so shown stays 0.
  form_.VerificarCertificado();
  ASSERT_TRUE(form_.Certificado);
  EXPECT_EQ(form_.Certificado->NumeroSerie, "0080A1B2C3D4");
  EXPECT_EQ(view_.paineis[1], "Certificado Selecionado: 0080A1B2C3D4");
  EXPECT_EQ(dialogs_.lovView.shown, 0);
  EXPECT_EQ(dialogs_.Log, std::vector<std::string>{"ListaDeValores"});
  // Chosen: no second look at the store.
  certstore::ImportPfx(certstore::testing::Fixture("rsa4096.pfx"), "1234");
  // The store now holds two valid certificates, so a new search would have to open the list. That
  // shown stays 0 proves the earlier choice was reused.
  form_.ExigirCertificado();
  EXPECT_EQ(dialogs_.lovView.shown, 0);
  EXPECT_EQ(form_.Certificado->NumeroSerie, "0080A1B2C3D4");
  // F12 again: two to choose from now; Esc keeps the one chosen before.
  dialogs_.lovView.user = [](TFormLov &lov) { testing::Type(lov, "\x1b"); };
  form_.Selecionar1Click();
  EXPECT_EQ(dialogs_.lovView.shown, 1);
  EXPECT_EQ(form_.Certificado->NumeroSerie, "0080A1B2C3D4");
  EXPECT_EQ(view_.paineis[1], "Certificado Selecionado: 0080A1B2C3D4");
}

TEST_F(FrmMainTest, WithoutACertificateChosenACommandCannotGoOn) {
  Iniciar();
  certstore::ImportPfx(certstore::testing::Fixture("expired.pfx"), "1234"); // not listed
  dialogs_.lovView.user = [](TFormLov &lov) {
    testing::Type(lov, "\x1b");
  }; // Esc on the empty list
  // Requiring a certificate offers the choice first and throws only when nothing was chosen. An
  // empty list does open, unlike a list of one.
  EXPECT_EQ(vekt::testing::MessageOf<runtime::Exception>([&] { form_.ExigirCertificado(); }),
            "É necessário selecionar o certificado digital.");
  EXPECT_EQ(dialogs_.Log, std::vector<std::string>{"ListaDeValores"});
  EXPECT_EQ(dialogs_.lovView.shown, 1);
  EXPECT_FALSE(form_.Certificado);
  EXPECT_EQ(view_.paineis[1], "");
}
} // namespace vekt::app
