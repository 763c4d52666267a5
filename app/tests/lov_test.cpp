/*
 * Drives the list-of-values dialog without a window. Executar hands control to a scripted view,
 * whose user function plays the person by sending keys to the form; the form turns them into a
 * filter on the dataset and into captions and bold columns on the view, which the tests read back.
 * Enter or a double click fills the values from the current row, and Esc gives up. One form and
 * one dataset serve a whole test, so a second Run also shows what is reset between calls.
 */
#include <gtest/gtest.h>

#include "app/lov.h"

#include "app/client_dataset.h"
#include "app/tests/scripted_dialogs.h"
#include "db/dataset/dataset.h"
#include "platform/runtime/datetime.h"

#include <functional>

namespace vekt::app {
using db::dataset::fkData;
using runtime::EncodeDate;

namespace {
using testing::KeyDown;
using testing::ScriptedLovView;
using testing::Type;

// The certificate list's shape: serial, CNPJ, company, expiry, issuer.
class TFormLovTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The view is built first because the form takes it in its constructor, so the link back to
    // the form can be set only here.
    view_.form = &form_;
    CriarCampoTexto(fkData, data_, 255, "NumeroSerie");
    CriarCampoTexto(fkData, data_, 255, "CNPJ");
    CriarCampoTexto(fkData, data_, 1000, "RazaoSocial");
    CriarCampoData(fkData, data_, "DataVenc");
    CriarCampoTexto(fkData, data_, 1000, "Certificadora");
    // Rows are ordered by expiry, so the day given to Add decides which one comes first.
    data_.SetIndexFieldNames("DataVenc");
    data_.CreateDataSet();
  }
  // Fields are filled by position, in the order SetUp creates them; the day falls in January 2027.
  void Add(const std::string &serie, const std::string &razao, int day) {
    data_.Append();
    data_.Fields(0).SetAsString(serie);
    data_.Fields(1).SetAsString("11222333000181");
    data_.Fields(2).SetAsString(razao);
    data_.Fields(3).SetAsDateTime(EncodeDate(2027, 1, day));
    data_.Fields(4).SetAsString("AC Teste");
    data_.Post();
  }
  // The search starts on column 2, RazaoSocial. Widths and titles go by field position, and the
  // serial gets width 0 and no title. With single true, a lone row is taken without asking.
  bool Run(std::vector<runtime::Variant> &values, bool single = true) {
    return form_.Executar(data_, 2, single, {0, 110, 300, 80, 120},
                          {"", "CNPJ", "Certificado Digital", "Vencimento", "Certificadora"},
                          values);
  }
  ScriptedLovView view_;
  TFormLov form_{view_};
  TClientDataSet data_;
};
} // namespace

TEST_F(TFormLovTest, OneRowIsChosenWithoutShowingTheDialog) {
  Add("01AB", "Empresa Única", 5);
  std::vector<runtime::Variant> values;
  EXPECT_TRUE(Run(values));
  EXPECT_EQ(view_.shown, 0);
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[0].AsString(), "01AB");
  EXPECT_EQ(values[2].AsString(), "Empresa Única");

  // Without the single-row rule the dialog shows, laid out by the widths.
  view_.user = [](TFormLov &form) { Type(form, "\r"); };
  EXPECT_TRUE(Run(values, false));
  EXPECT_EQ(view_.shown, 1);
  // The client width is the sum of the column widths, 630, plus 20.
  EXPECT_EQ(view_.clientWidth, 20 + 0 + 110 + 300 + 80 + 120);
  EXPECT_EQ(view_.top, 60);
  // Centred on a width of 1367 with 8 added to the columns: (1367 - 638) / 2 is 364 in whole
  // numbers.
  EXPECT_EQ(view_.left, (1367 - (630 + 8)) / 2);
  ASSERT_EQ(view_.columns.size(), 5u);
  EXPECT_EQ(view_.columns[0].width, 0); // hidden by width, still reachable
  EXPECT_EQ(view_.columns[2].title, "Certificado Digital");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(view_.columns[i].bold, i == 2) << i;
  EXPECT_EQ(view_.captions.back(), "Iniciar: ");
}

TEST_F(TFormLovTest, TypingFiltersOnTheSearchColumnInEitherMode) {
  Add("1", "ABC Comércio", 1);
  Add("2", "XABC Serviços", 2);
  Add("3", "ABD Indústria", 3);
  struct Step {
    std::function<void(TFormLov &)> action;
    std::string caption, filter;
    bool filtered;
    int rows;
  };
  // The steps build on one another. Typed text is put in capitals; AB at the start matches rows 1
  // and 3, ABC just row 1. F9 keeps the text but searches anywhere, which adds XABC. Erasing
  // everything leaves the filter text '%%' but switches filtering off. The quote is doubled inside
  // the filter, and D' matches no row.
  const Step steps[] = {
      {[](TFormLov &f) { Type(f, "ab"); }, "Iniciar: AB", "RazaoSocial LIKE 'AB%'", true, 2},
      {[](TFormLov &f) { Type(f, "c"); }, "Iniciar: ABC", "RazaoSocial LIKE 'ABC%'", true, 1},
      {[](TFormLov &f) { KeyDown(f, TFormLov::VK_F9); }, "Contém: ABC",
       "RazaoSocial LIKE '%ABC%'", true, 2},
      {[](TFormLov &f) { Type(f, "\b"); }, "Contém: AB", "RazaoSocial LIKE '%AB%'", true, 3},
      {[](TFormLov &f) { Type(f, "\b\b"); }, "Contém: ", "RazaoSocial LIKE '%%'", false, 3},
      {[](TFormLov &f) { Type(f, "d'"); }, "Contém: D'", "RazaoSocial LIKE '%D''%'", true, 0},
  };
  view_.user = [&](TFormLov &form) {
    for (const Step &step : steps) {
      SCOPED_TRACE(step.caption);
      step.action(form);
      EXPECT_EQ(form.Caption(), step.caption);
      EXPECT_EQ(view_.captions.back(), step.caption);
      EXPECT_EQ(data_.Filter(), step.filter);
      EXPECT_EQ(data_.Filtered(), step.filtered);
      EXPECT_EQ(data_.RecordCount(), step.rows);
    }
    Type(form, "\r"); // nothing to choose: stays open
    EXPECT_TRUE(view_.open);
    // Esc is what ends the dialog here, since Enter was refused on an empty list.
    Type(form, "\x1B");
  };
  std::vector<runtime::Variant> values;
  EXPECT_FALSE(Run(values));
  // Giving up still sizes the values to one per field, and the first is checked to be null.
  ASSERT_EQ(values.size(), 5u);
  EXPECT_TRUE(values[0].IsNull());
}

TEST_F(TFormLovTest, ArrowsMoveTheSearchColumnAroundAndClearTheText) {
  Add("1", "Alfa", 1);
  Add("2", "Beta", 2);
  view_.user = [&](TFormLov &form) {
    Type(form, "b");
    // A failed ASSERT here leaves the lambda only; the test goes on after Run.
    ASSERT_EQ(data_.RecordCount(), 1);
    // Changing column drops the text and the filter, so both rows are listed again. From column 2
    // the keys go to 3, 4, round to 0, back to 4 and to 0 again.
    KeyDown(form, TFormLov::VK_RIGHT);
    EXPECT_EQ(form.ColunaBusca, 3);
    EXPECT_EQ(form.TextoBusca, "");
    EXPECT_FALSE(data_.Filtered());
    EXPECT_EQ(form.Caption(), "Iniciar: B"); // refreshed by the next key only
    KeyDown(form, TFormLov::VK_RIGHT);
    KeyDown(form, TFormLov::VK_RIGHT); // from the last column to the hidden serial
    EXPECT_EQ(form.ColunaBusca, 0);
    EXPECT_TRUE(view_.columns[0].bold);
    EXPECT_FALSE(view_.columns[4].bold);
    KeyDown(form, TFormLov::VK_LEFT); // and back to the last
    EXPECT_EQ(form.ColunaBusca, 4);
    KeyDown(form, TFormLov::VK_RIGHT);
    Type(form, "2");
    EXPECT_EQ(data_.Filter(), "NumeroSerie LIKE '2%'");
    EXPECT_EQ(form.Caption(), "Iniciar: 2");
    int other = 'A';
    form.DBGridKeyDown(other); // any other key passes on
    EXPECT_EQ(other, 'A');
    // Picks the current row as Enter does; the filter on serial 2 has left Beta alone.
    form.DBGridDblClick();
  };
  std::vector<runtime::Variant> values;
  EXPECT_TRUE(Run(values));
  EXPECT_EQ(values[2].AsString(), "Beta");
}

TEST_F(TFormLovTest, EscapeAfterAnEarlierPickChoosesNothing) {
  Add("1", "Alfa", 1);
  Add("2", "Beta", 2);
  std::vector<runtime::Variant> values;
  view_.user = [](TFormLov &form) { Type(form, "\r"); };
  ASSERT_TRUE(Run(values));
  // Enter with nothing typed takes the first row, the one with the earliest expiry.
  EXPECT_EQ(values[0].AsString(), "1");

  // The search state is reset; Esc answers false.
  view_.user = [&](TFormLov &form) {
    EXPECT_EQ(form.TextoBusca, "");
    EXPECT_FALSE(form.ModoContem);
    EXPECT_FALSE(data_.Filtered());
    Type(form, "\x1B");
  };
  EXPECT_FALSE(Run(values));
  // The earlier pick must not linger in the reused form, or Esc would look like a choice.
  EXPECT_FALSE(form_.Selecionado);
}
} // namespace vekt::app
