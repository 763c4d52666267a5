/*
 * Drives TClientDataSet through its public calls: creating fields, keeping rows in index order,
 * bookmarks, LIKE filters and the refusals on opening or filtering. The fixture opens a set of two
 * fields, Add posts rows into it and Names walks it from first to last, so expectations are lists
 * of names in the order a user would see. The two plain tests build sets of their own because they
 * look at a set that is not open yet.
 */
#include <gtest/gtest.h>

#include "app/client_dataset.h"

#include "db/dataset/db_error.h"
#include "platform/runtime/datetime.h"
#include "platform/testing/test_support.h"

namespace vekt::app {
using db::dataset::EDatabaseError;
using db::dataset::fkData;
using runtime::EncodeDate;

namespace {
// Name and expiry, indexed on the expiry as the certificate list is.
class ClientDataSetTest : public ::testing::Test {
protected:
  // The fields have to exist before CreateDataSet, which refuses a set without fields and checks
  // the index names against them.
  void SetUp() override {
    CriarCampoTexto(fkData, data_, 30, "Nome");
    CriarCampoData(fkData, data_, "DataVenc");
    data_.SetIndexFieldNames("DataVenc");
    data_.CreateDataSet();
  }
  void Add(const std::string &nome, runtime::TDateTime venc) {
    data_.Append();
    data_.FieldByName("Nome").SetAsString(nome);
    data_.FieldByName("DataVenc").SetAsDateTime(venc);
    data_.Post();
  }
  // Walks the rows the filter lets through, in index order, and leaves the cursor past the last
  // one; a test that needs a current row afterwards has to move to it.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (data_.First(); !data_.Eof(); data_.Next())
      names.push_back(data_.FieldByName("Nome").AsString());
    return names;
  }
  TClientDataSet data_;
};
} // namespace

TEST(CriarCampo, MakesTypedFieldsOwnedByTheDataSet) {
  TClientDataSet data;
  auto &texto = CriarCampoTexto(db::dataset::fkCalculated, data, 255, "CNPJ");
  auto &venc = CriarCampoData(fkData, data, "DataVenc");
  EXPECT_EQ(texto.FieldName(), "CNPJ");
  EXPECT_EQ(texto.Size(), 255);
  EXPECT_EQ(texto.FieldKind(), db::dataset::fkCalculated);
  EXPECT_EQ(texto.DataType(), db::dataset::ftString);
  EXPECT_EQ(venc.DataType(), db::dataset::ftDate);
  EXPECT_EQ(data.FieldCount(), 2);
  // Comparing addresses shows that the returned reference is the set's own field, at position 1
  // because it was created second.
  EXPECT_EQ(&data.Fields(1), &venc);
  EXPECT_THROW(CriarCampoData(fkData, data, "cnpj"), EDatabaseError); // names ignore case
}

TEST_F(ClientDataSetTest, KeepsRowsInIndexOrderAndEqualKeysInPostingOrder) {
  // Posted out of date order; B1 and B2 share 1 June 2026, so only their posting order can
  // separate them.
  Add("C", EncodeDate(2027, 3, 1));
  Add("A", EncodeDate(2026, 1, 1));
  Add("B1", EncodeDate(2026, 6, 1));
  Add("B2", EncodeDate(2026, 6, 1));
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B1", "B2", "C"}));
  EXPECT_EQ(data_.RecordCount(), 4);

  // An edited key moves its row; its bookmark still finds it.
  data_.First();
  const auto mark = data_.GetBookmark();
  data_.Edit();
  // A goes from 1 January 2026 to 1 January 2028, past C's 1 March 2027, and so from first place
  // to last.
  data_.FieldByName("DataVenc").SetAsDateTime(EncodeDate(2028, 1, 1));
  data_.Post();
  EXPECT_EQ(Names(), (std::vector<std::string>{"B1", "B2", "C", "A"}));
  // Names left the cursor at the end, so the bookmark alone brings A back; RecNo counts from 1 in
  // index order, which makes the moved row 4.
  data_.GotoBookmark(mark);
  EXPECT_EQ(data_.FieldByName("Nome").AsString(), "A");
  EXPECT_EQ(data_.RecNo(), 4);

  // On an open set a new index reorders the rows at once, so First now stands on A by name and
  // Delete removes it.
  data_.SetIndexFieldNames("Nome");
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B1", "B2", "C"}));
  data_.First();
  data_.Delete();
  EXPECT_EQ(Names(), (std::vector<std::string>{"B1", "B2", "C"}));
}

TEST_F(ClientDataSetTest, LikeFilterMatchesRunsAndCharactersWithoutCase) {
  // The dates rise in the order of adding, so the lists below can follow that order.
  Add("São João Ltda", EncodeDate(2026, 1, 1));
  Add("SAO PAULO", EncodeDate(2026, 1, 2));
  Add("Empresa D'Ávila", EncodeDate(2026, 1, 3));
  Add("100% Algodão", EncodeDate(2026, 1, 4));
  struct Case {
    const char *filter;
    std::vector<std::string> names;
  };
  // "_" stands for one character, not one byte: 's_o%' takes both "São" and "SAO". Case is ignored
  // but accents count, so 'SÃO%' leaves "SAO PAULO" out. A doubled quote inside the literal means
  // one quote.
  const Case cases[] = {
      {"Nome LIKE 'SÃO%'", {"São João Ltda"}},
      {"Nome LIKE 's_o%'", {"São João Ltda", "SAO PAULO"}},
      {"Nome LIKE '%LTDA'", {"São João Ltda"}},
      {"Nome LIKE '%D''ÁV%'", {"Empresa D'Ávila"}},
      {"nome like '%O%O%'", {"São João Ltda", "SAO PAULO", "100% Algodão"}},
      {"Nome LIKE '%'", {"São João Ltda", "SAO PAULO", "Empresa D'Ávila", "100% Algodão"}},
      // A "%" of the pattern is a run even where the text has a "%" itself.
      {"Nome LIKE '100%ALGOD%'", {"100% Algodão"}},
      {"Nome LIKE 'PAULO%'", {}},
      {"", {"São João Ltda", "SAO PAULO", "Empresa D'Ávila", "100% Algodão"}},
  };
  data_.SetFilteredValue(true);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.filter);
    data_.SetFilter(c.filter);
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(data_.RecordCount(), static_cast<int>(c.names.size()));
  }
  // Off, the same text lets every row through.
  data_.SetFilter("Nome LIKE 'PAULO%'");
  data_.SetFilteredValue(false);
  EXPECT_EQ(data_.RecordCount(), 4);
}

TEST_F(ClientDataSetTest, FilterOnADateMatchesItsText) {
  Add("A", EncodeDate(2026, 1, 15));
  Add("B", EncodeDate(2026, 2, 15));
  // The pattern is held against the date written as text, with a two-digit month between slashes,
  // so only the February row matches.
  data_.SetFilter("DataVenc LIKE '%/02/%'");
  data_.SetFilteredValue(true);
  EXPECT_EQ(Names(), std::vector<std::string>{"B"});
}

TEST_F(ClientDataSetTest, RefusesABadFilterAndKeepsTheOldOne) {
  Add("A", EncodeDate(2026, 1, 15));
  data_.SetFilter("Nome LIKE 'B%'");
  data_.SetFilteredValue(true);
  // In turn: an operator other than LIKE, a text without quotes, a single quote inside the
  // literal, and a field the set does not have.
  for (const char *bad : {"Nome = 'A'", "Nome LIKE A", "Nome LIKE 'it's'", "Outro LIKE 'A'"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(data_.SetFilter(bad), EDatabaseError);
    EXPECT_EQ(data_.Filter(), "Nome LIKE 'B%'");
    // Row A does not match 'B%', so an empty set proves the old filter is still applied and not
    // merely still reported.
    EXPECT_TRUE(data_.IsEmpty());
  }
}

TEST(ClientDataSet, NeedsFieldsOfKeptTypes) {
  TClientDataSet semCampos;
  EXPECT_THROW(semCampos.CreateDataSet(), EDatabaseError);
  TClientDataSet data;
  CriarCampoTexto(fkData, data, 10, "Nome");
  data.SetIndexFieldNames("Outro"); // a closed set checks the names as it opens
  EXPECT_EQ(data.IndexFieldNames(), "Outro");
  EXPECT_THROW(data.CreateDataSet(), EDatabaseError);
  // A refused opening leaves the set closed, so its index can be changed and the opening tried
  // again.
  EXPECT_FALSE(data.Active());
  data.SetIndexFieldNames("");
  data.CreateDataSet();
  EXPECT_TRUE(data.IsEmpty());
  // Open, a name that is no field is refused and the order kept.
  EXPECT_THROW(data.SetIndexFieldNames("Outro"), EDatabaseError);
  EXPECT_EQ(data.IndexFieldNames(), "");
}
} // namespace vekt::app
