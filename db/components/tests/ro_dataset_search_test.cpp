/*
 * Runs dataset queries against a PostgreSQL database and checks what they do on the client with
 * rows already fetched: filtering, find, locate and lookup, sorting, master-detail links, pending
 * changes and refresh. The fixture builds the database once, and each test gets a fresh
 * connection, describes its fields, opens a query and walks it with a helper that joins one column
 * into a string. Expected strings are either worked out by hand from the sample rows or asked of
 * the server by a separate route that the command log does not count. Filters, sort orders and
 * links are mostly changed while a query is open, so the tests also cover the move from one state
 * to the next.
 */
#include <gtest/gtest.h>

#include "db/components/connection.h"
#include "db/components/query.h"
#include "db/components/ro_dataset.h"
#include "db/components/tests/components_test.h"
#include "db/core/expression_parser.h"
#include "db/core/messages.h"
#include "db/dataset/data_source.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace VEKT_UNITY_ID {
using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::components;
using namespace vekt::db::dataset;
using vekt::testing::MessageOf;

namespace {
// Invoices of both models and their items, in a database of this test's own.
constexpr const char *kSchema = R"(
CREATE TABLE nota (id integer PRIMARY KEY, codigomodelo char(2) NOT NULL,
  razaosocial varchar(40) NOT NULL, valor numeric(15,2));
INSERT INTO nota VALUES
  (1, '55', 'ABC Comércio', 10.50), (2, '55', 'Mercado ABC', 20), (3, '65', 'abc minúsculo', 30.25),
  (4, '55', 'D''Ávila & Cia', 40), (5, '55', 'Zeta Ltda', NULL), (6, '65', 'Bazar ABCD', 60),
  (7, '55', 'Casa X', 70), (8, '55', 'Ótica Sol', 80), (9, '65', 'Padaria Pão', 90),
  (10, '55', 'ABC Comércio', 100);
CREATE TABLE nota_edicao (LIKE nota INCLUDING ALL);
INSERT INTO nota_edicao SELECT * FROM nota;
CREATE TABLE item (iditem integer PRIMARY KEY, idnota integer NOT NULL, descricao varchar(20));
INSERT INTO item VALUES (1, 1, 'caneta'), (2, 1, 'papel'), (3, 2, 'cola'), (4, 4, 'tinta'),
  (5, 4, 'pincel'), (6, 4, 'tela');
ALTER TABLE nota ADD COLUMN chave bigint;
UPDATE nota SET chave = id + 4294967296;
ALTER TABLE item ADD COLUMN chavenota bigint;
UPDATE item SET chavenota = idnota + 4294967296;
)";

// The sample rows outlive each test, while the fixture object and its connection are new for each
// one. A test that writes to nota must therefore put it back, as the refresh test does. Edits are
// made on nota_edicao and stay in the client or are cancelled.
class DbSearchTest : public test::ComponentsTest {
protected:
  static constexpr const char *kDatabase = "vekt_components_search";

  static void SetUpTestSuite() { CreateDatabase(kDatabase, kSchema); }

  // The base SetUp is called explicitly because gtest runs only the most derived override. The
  // connection is then pointed at this suite's database.
  void SetUp() override {
    ComponentsTest::SetUp();
    Configure(connection_, kDatabase);
  }

  // Answers come back as text, so the tests turn RecordCount into a string before comparing the
  // two.
  static std::string Ask(const std::string &sql) { return AskIn(kDatabase, sql); }

  // SQL is held as a list of lines; the whole statement goes in as one line.
  static void SetText(TDbAbstractRODataset &query, const std::string &sql) {
    runtime::TStringList lines;
    lines.Add(sql);
    query.SetSQL(lines);
  }

  // The invoices with persistent fields and the calculated Descricao, as the
  // program's grid holds them.
  void PrepareInvoices(TDbReadOnlyQuery &query) {
    query.SetConnection(&connection_);
    SetText(query, "SELECT id, codigomodelo, razaosocial, valor FROM nota ORDER BY id");
    Add<TIntegerField>(query, "id");
    AddString(query, "codigomodelo", 2);
    AddString(query, "razaosocial", 40);
    Add<TFloatField>(query, "valor");
    // Descricao is not in the SELECT. Marking it calculated makes its value come from OnCalcFields
    // below instead of from a column.
    AddString(query, "Descricao", 10, fkCalculated);
    // Joins model and number, padding numbers below 10 with a zero: model 65 with id 3 gives
    // "65-03", and model 55 with id 10 gives "55-10". The padding makes text order agree with id
    // order within a model, which the sorting test relies on.
    query.OnCalcFields = [](TDataSet &dataSet) {
      const int id = dataSet.FieldByName("id").AsInteger();
      dataSet.FieldByName("Descricao")
          .SetAsString(dataSet.FieldByName("codigomodelo").AsString() + (id < 10 ? "-0" : "-") +
                       runtime::IntToStr(id));
    };
  }

  // Creates a field and hands it to the dataset, which owns it from then on. The returned
  // reference is valid only as long as the dataset keeps the field.
  template <class Field>
  static Field &Add(TDataSet &dataSet, const std::string &name, TFieldKind kind = fkData) {
    auto field = std::make_unique<Field>();
    field->SetFieldName(name);
    field->SetFieldKind(kind);
    return static_cast<Field &>(dataSet.AddField(std::move(field)));
  }

  // String fields need their size at construction, so they cannot go through the template above,
  // which builds a field without arguments.
  static TStringField &AddString(TDataSet &dataSet, const std::string &name, int size,
                                 TFieldKind kind = fkData) {
    auto field = std::make_unique<TStringField>(size);
    field->SetFieldName(name);
    field->SetFieldKind(kind);
    return static_cast<TStringField &>(dataSet.AddField(std::move(field)));
  }

  static std::vector<std::string> Split(const std::string &text) {
    std::vector<std::string> parts;
    for (size_t start = 0; start < text.size();) {
      // With no further blank, find returns npos, and min turns that into the end of the text. For
      // "10 6" the parts are "10" (0 to 2) and "6" (3 to 4); start then becomes 5, past the size
      // of 4, and the loop ends. Two blanks in a row would give an empty part.
      const size_t end = std::min(text.find(' ', start), text.size());
      parts.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return parts;
  }

  // The values of \p field over the shown rows, joined by blanks; the cursor
  // ends on the last row.
  static std::string Column(TDataSet &dataSet, const std::string &field = "id") {
    // First rewinds before the walk, so the result does not depend on where the cursor stood. A
    // dataset showing no rows gives an empty string.
    std::string out;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
      out += (out.empty() ? "" : " ") + dataSet.FieldByName(field).AsString();
    return out;
  }

  TDbConnection connection_;
};

TEST_F(DbSearchTest, GridFilterRereadsTheHeldRowsWithoutANewQuery) {
  TDbReadOnlyQuery query;
  PrepareInvoices(query);
  query.SetFilteredValue(true);
  // The filter compares the char column with a bare number, while the SQL sent to the server needs
  // the quoted '65'. Both must pick the same rows.
  query.SetFilter("codigomodelo = 65");
  query.Open();
  EXPECT_EQ(runtime::IntToStr(query.RecordCount()),
            Ask("SELECT count(*) FROM nota WHERE codigomodelo = '65'"));
  EXPECT_EQ(Column(query), "3 6 9");
  EXPECT_EQ(Column(query, "Descricao"), "65-03 65-06 65-09");

  // The count is taken after the query has been opened and walked, so any later growth would come
  // from changing the filter or switching it off. The Ask call below does not go through this log.
  const size_t executed = log_->commands.size();
  query.SetFilter("codigomodelo <> 65");
  EXPECT_EQ(runtime::IntToStr(query.RecordCount()),
            Ask("SELECT count(*) FROM nota WHERE codigomodelo <> '65'"));
  EXPECT_EQ(Column(query), "1 2 4 5 7 8 10");
  query.SetFilteredValue(false);
  EXPECT_EQ(query.RecordCount(), 10);
  EXPECT_EQ(log_->commands.size(), executed); // nothing asked of the server again
}

// The framework's own questions to the dataset, asked as a grid would.
class TGridQuery : public TDbReadOnlyQuery {
public:
  using TDbReadOnlyQuery::IsCursorOpen;
  using TDbReadOnlyQuery::IsSequenced;
};

TEST_F(DbSearchTest, AFilteredDatasetIsNoLongerSequenced) {
  TGridQuery query;
  PrepareInvoices(query);
  EXPECT_FALSE(query.IsCursorOpen());
  query.Open();
  EXPECT_TRUE(query.IsCursorOpen());
  EXPECT_TRUE(query.IsSequenced()); // record numbers are row numbers
  // The filter text is set first and then switched on separately; it is Filtered that ends the
  // sequence. With it on, id 3 is the first row shown though it is the third one fetched, so
  // position and row number part ways.
  query.SetFilter("codigomodelo = 65");
  query.SetFilteredValue(true);
  EXPECT_FALSE(query.IsSequenced());
  query.SetFilteredValue(false);
  EXPECT_TRUE(query.IsSequenced());
  query.Close();
  EXPECT_FALSE(query.IsCursorOpen());
}

// Every text goes to the same open query, so each case also shows that the previous filter is
// fully replaced. The cases fix the dialect: LIKE takes * as its wildcard and ignores case (hence
// id 3, "abc minúsculo"), field names ignore case, a doubled quote stands for one quote, and NOT
// applies to the whole comparison after it. The last case, an empty text, shows all ten rows
// although Filtered is still on.
TEST_F(DbSearchTest, FilterTextsReadAsSqlConditions) {
  struct Case {
    const char *filter;
    const char *ids;
  };
  const Case cases[] = {
      {"codigomodelo <> '55' AND valor > 50", "6 9"},
      {"razaosocial = 'D''Ávila & Cia'", "4"},
      {"razaosocial LIKE 'D''*'", "4"},
      {"RazaoSocial LIKE 'ABC*'", "1 3 10"}, // the list dialog's starts-with
      {"RazaoSocial LIKE '*ABC*'", "1 2 3 6 10"},
      {"\"razaosocial\" = 'Casa X'", "7"},
      {"razaosocial <> 'x\\' AND id < 3", "1 2"}, // a backslash is a plain character
      {"valor IS NULL", "5"},
      {"semcampo IS NULL", "1 2 3 4 5 6 7 8 9 10"}, // names no field: stays null
      {"UPPER(razaosocial) = 'ZETA LTDA' OR id = 8", "5 8"},
      {"id % 2 = 0 AND NOT codigomodelo = 65", "2 4 8 10"},
      {"", "1 2 3 4 5 6 7 8 9 10"},
  };
  TDbReadOnlyQuery query;
  PrepareInvoices(query);
  query.SetFilteredValue(true);
  query.Open();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.filter);
    query.SetFilter(c.filter);
    EXPECT_EQ(Column(query), c.ids);
  }
}

TEST_F(DbSearchTest, AFilterThatDoesNotParseIsRefusedAndThePreviousOneStays) {
  struct Case {
    const char *filter;
    const char *message;
  };
  // Each text fails at a different stage: a character that no symbol starts with, a number
  // followed directly by a name, and a bracket left open at the end.
  const Case cases[] = {
      {"codigomodelo != 65", "Unknown symbol \"!\""},
      {"valor = 1e5", "Syntax error near \"e5\""}, // no exponents in SQL filters
      {"(id = 1", "Unexpected end of expression"},
  };
  TDbReadOnlyQuery query;
  PrepareInvoices(query);
  query.SetFilteredValue(true);
  query.SetFilter("codigomodelo = 65");
  query.Open();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.filter);
    // The new text has to be parsed before it replaces the old one. Otherwise the exception would
    // leave the dataset with a text that does not match the rows it shows.
    EXPECT_EQ(MessageOf<TDbParseError>([&] { query.SetFilter(c.filter); }), c.message);
    EXPECT_EQ(query.Filter(), "codigomodelo = 65");
    EXPECT_EQ(Column(query), "3 6 9");
  }
}

TEST_F(DbSearchTest, UnfilteredDatasetIgnoresTheFilterButFindAppliesIt) {
  TDbReadOnlyQuery query;
  PrepareInvoices(query);
  int handled = 0;
  // Rejects every row, so a single call made while the dataset is unfiltered would show up in the
  // counter and could hide a row.
  query.OnFilterRecord = [&](TDataSet &, bool &accept) {
    ++handled;
    accept = false;
  };
  query.SetFilter("codigomodelo = 65");
  query.Open();
  EXPECT_EQ(query.RecordCount(), 10);
  EXPECT_EQ(handled, 0);
  query.Close();

  // The handler would reject any row it was asked about, so it is removed to let the filter text
  // alone decide what the find calls match.
  query.OnFilterRecord = nullptr;
  query.Open(); // one row fetched: the search fetches the rest as it walks
  ASSERT_TRUE(query.FindFirst());
  EXPECT_EQ(query.FieldByName("id").AsInteger(), 3);
  ASSERT_TRUE(query.FindNext());
  EXPECT_EQ(query.FieldByName("id").AsInteger(), 6);
  ASSERT_TRUE(query.FindNext());
  EXPECT_EQ(query.FieldByName("id").AsInteger(), 9);
  // A search that runs out of matches clears Found and leaves the cursor on the last match, id 9.
  // That is why the FindPrior below lands on 6.
  EXPECT_FALSE(query.FindNext());
  EXPECT_FALSE(query.Found());
  EXPECT_EQ(query.FieldByName("id").AsInteger(), 9);
  ASSERT_TRUE(query.FindPrior());
  EXPECT_EQ(query.FieldByName("id").AsInteger(), 6);
  ASSERT_TRUE(query.FindLast());
  EXPECT_EQ(query.FieldByName("id").AsInteger(), 9);
  // The rows the search fetched and passed over are still shown.
  EXPECT_EQ(query.RecordCount(), 10);
  EXPECT_EQ(Column(query), "1 2 3 4 5 6 7 8 9 10");

  // Filtered, the next match lies beyond fetched rows that stay hidden.
  query.Close();
  query.SetFilteredValue(true);
  query.Open();
  // Opening with the filter on places the cursor on the first match. FindNext must then pass over
  // ids 4 and 5 to reach 6.
  ASSERT_EQ(query.FieldByName("id").AsInteger(), 3);
  ASSERT_TRUE(query.FindNext());
  EXPECT_EQ(query.FieldByName("id").AsInteger(), 6);
}

TEST_F(DbSearchTest, FilterRecordHandlerReadsEachRowAndItsErrorsStayInside) {
  std::vector<std::string> reported;
  // Exceptions thrown by the filter handler are passed here instead of reaching the caller of Open
  // or Next.
  SetApplicationExceptionHandler(
      [&](const void *, const std::exception &e) { reported.push_back(e.what()); });
  TDbReadOnlyQuery query;
  PrepareInvoices(query);
  query.OnFilterRecord = [](TDataSet &dataSet, bool &accept) {
    if (dataSet.FieldByName("valor").IsNull())
      throw runtime::Exception("sem valor"); // accept stays as it was: True
    accept = dataSet.FieldByName("valor").AsFloat() > 50;
  };
  query.SetFilteredValue(true);
  // A row must pass both the text and the handler. The handler accepts 6 to 10 by value and 5
  // because its null makes it throw with accept still true; the text then removes 9, leaving 5 6 7
  // 8 10.
  query.SetFilter("id <> 9");
  query.Open();
  EXPECT_EQ(Column(query), "5 6 7 8 10");
  EXPECT_EQ(Column(query, "razaosocial"), "Zeta Ltda Bazar ABCD Casa X Ótica Sol ABC Comércio");
  // Only the presence and text of the first report are checked, since row 5 may be evaluated more
  // than once while the rows are read and walked twice.
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported[0], "sem valor");
  SetApplicationExceptionHandler(nullptr);
}

TEST_F(DbSearchTest, LocateFindsKeysAndLookupLeavesTheCursor) {
  TDbReadOnlyQuery query;
  PrepareInvoices(query);
  query.Open();
  struct Case {
    const char *fields;
    runtime::Variant values;
    TLocateOptions options;
    int id; // 0: not found
  };
  // As the first cases show, the first option ignores case and the second accepts a key that is
  // only the start of the value. "abc" finds id 1 with both, id 3 when case counts, and nothing
  // when the whole value must match.
  const Case cases[] = {
      {"razaosocial", runtime::Variant("abc"), {true, true}, 1},
      {"razaosocial", runtime::Variant("abc"), {false, true}, 3},
      {"razaosocial", runtime::Variant("abc"), {true, false}, 0},
      {"razaosocial", runtime::Variant("MERCADO abc"), {true, false}, 2},
      {"RAZAOSOCIAL", runtime::Variant("Ótica Sol"), {}, 8},
      {"codigomodelo;id",
       runtime::Variant::Array(runtime::varVariant, 0,
                               {runtime::Variant("65"), runtime::Variant(9)}),
       {},
       9},
      {"valor", runtime::Variant(30.25), {}, 3},
      {"valor", runtime::Null(), {}, 5},
      {"Descricao", runtime::Variant("55-07"), {}, 7}, // a calculated key
      {"Descricao", runtime::Variant("65-1"), {false, true}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fields);
    // Starting from the first row makes a failed search visible: the cursor must still be on id 1
    // afterwards.
    query.First();
    EXPECT_EQ(query.Locate(c.fields, c.values, c.options), c.id != 0);
    EXPECT_EQ(query.Found(), c.id != 0);
    EXPECT_EQ(query.FieldByName("id").AsInteger(), c.id != 0 ? c.id : 1);
  }
  // Two field names with a single value are refused; several fields need an array with one value
  // for each, as in the codigomodelo;id case.
  EXPECT_EQ(MessageOf<EDbDatabaseError>([&] { query.Locate("id;valor", runtime::Variant(1)); }),
            SIncorrectSearchFieldsNumber);

  // Moves to the second row, so that a lookup that disturbed the cursor would be noticed at the
  // end.
  query.First();
  query.Next();
  EXPECT_EQ(query.Lookup("id", runtime::Variant(4), "razaosocial").AsString(), "D'Ávila & Cia");
  // Several result fields come back as an array in the order they are named, taken from the first
  // matching row, here id 3. A key that matches nothing gives null.
  const runtime::Variant pair =
      query.Lookup("codigomodelo", runtime::Variant("65"), "id;Descricao");
  ASSERT_TRUE(pair.IsArray());
  EXPECT_EQ(pair.ArrayItem(0).AsInteger(), 3);
  EXPECT_EQ(pair.ArrayItem(1).AsString(), "65-03");
  EXPECT_TRUE(query.Lookup("id", runtime::Variant(99), "razaosocial").IsNull());
  EXPECT_EQ(query.FieldByName("id").AsInteger(), 2); // the cursor stayed
  EXPECT_EQ(query.RecNo(), 2);
}

TEST_F(DbSearchTest, SortedFieldsOrderTheShownRows) {
  TDbReadOnlyQuery query;
  PrepareInvoices(query);
  // Outer blanks are dropped when the list is stored. Model 65 comes first, and id decides within
  // each model: 3 6 9, then the rest.
  query.SetSortedFields(" codigomodelo DESC, id ");
  EXPECT_EQ(query.SortedFields(), "codigomodelo DESC, id");
  query.Open();
  EXPECT_EQ(Column(query), "3 6 9 1 2 4 5 7 8 10");

  // Semicolons separate entries as well as commas, and the direction may be in lower case. No two
  // values are equal, so the second entry never decides the order.
  query.SetSortedFields("valor desc; 0");
  EXPECT_EQ(Column(query), "10 9 8 7 6 4 3 2 1 5"); // null first ascending, last here

  query.SetSortedFields("Descricao DESC"); // a calculated field: rows compared in buffers
  EXPECT_EQ(Column(query), "9 6 3 10 8 7 5 4 2 1");

  query.SetFilteredValue(true); // re-reading keeps the order
  query.SetFilter("valor > 50");
  EXPECT_EQ(Column(query), "9 6 10 8 7");

  // An empty list returns the rows to the order in which the server sent them, with the filter
  // still applied.
  query.SetSortedFields("");
  EXPECT_EQ(Column(query), "6 7 8 9 10");

  // A calculated field that fails at any point while the rows are compared
  // leaves every row shown once.
  int calls = 0, failAt = 0;
  // A copy of the original calculation, so the counting wrapper below can still call it.
  const TDataSetNotifyEvent calc = query.OnCalcFields;
  query.OnCalcFields = [&](TDataSet &dataSet) {
    if (++calls == failAt)
      throw runtime::Exception("falhou");
    calc(dataSet);
  };
  // Each round lets the calculation fail at one later call, from the first to the twentieth, so
  // the sort is interrupted at different points.
  for (failAt = 1; failAt <= 20; ++failAt) {
    SCOPED_TRACE(failAt);
    calls = 0;
    try {
      // Both outcomes are accepted: the sort throws if it reaches the chosen call, and finishes if
      // it needs fewer calls than that.
      query.SetSortedFields("Descricao");
    } catch (const runtime::Exception &e) {
      EXPECT_STREQ(e.what(), "falhou");
    }
    // The counter only climbs from zero, so it can never equal a negative number. The sign is
    // turned back further down, before the loop increments it.
    failAt = -failAt; // no failure while the rows are listed
    std::vector<std::string> ids = Split(Column(query));
    // An interrupted sort may leave the rows in any order, so only the set is compared. It is
    // sorted as text, which puts "10" before "6".
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"10", "6", "7", "8", "9"}));
    failAt = -failAt;
    query.SetSortedFields("");
  }
  // The wrapper refers to calls and failAt, which are destroyed before query, so the original
  // calculation is put back.
  query.OnCalcFields = calc;

  // The first word of an entry is read as a field name, so a leading DESC is looked up as a field
  // and not found. The "+" in the next case is refused earlier, by the parser of the list, with
  // another exception type.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { query.SetSortedFields("DESC, id"); }),
            "Campo 'DESC' não encontrado");
  EXPECT_EQ(MessageOf<EDbDatabaseError>([&] { query.SetSortedFields("id + valor"); }),
            "Incorrect symbol in field list \"+\".");
}

TEST_F(DbSearchTest, DetailFollowsItsMasterAndNewRowsTakeTheMasterKey) {
  // A detail that may insert, to see the master's key arrive.
  class LiveQuery : public TDbReadOnlyQuery {
  public:
    LiveQuery() { requestLive_ = true; }
  };
  // The key as the master's type, and as large integers, which pass whole.
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large);
    TDbReadOnlyQuery master;
    PrepareInvoices(master);
    if (large) {
      // The key chave is id + 4294967296 and does not fit in 32 bits. Cut to 32 bits, 4294967297
      // would become 1, so a lossy link would show in the inserted row below.
      SetText(master, "SELECT id, codigomodelo, razaosocial, valor, chave FROM nota ORDER BY id");
      Add<TLargeintField>(master, "chave");
    }
    // Held by pointer so that the test can destroy the source while the detail is still linked to
    // it.
    auto source = std::make_unique<TDataSource>();
    source->SetDataSet(&master);
    LiveQuery detail;
    detail.SetConnection(&connection_);
    SetText(detail, "SELECT iditem, idnota, chavenota, descricao FROM item ORDER BY iditem");
    detail.SetMasterSource(source.get());
    // Master fields and index fields are paired: the detail shows the rows whose index field
    // equals the master field of the current row.
    detail.SetMasterFields(large ? "chave" : "id");
    detail.SetIndexFieldNames(large ? "chavenota" : "idnota");
    master.Open();
    detail.Open();

    // Invoices 3 and 5 have no items, so the loop also covers an empty detail between filled ones;
    // both sides then give an empty string. Moving the master is enough, and the detail is not
    // reopened.
    for (int id = 1; id <= 5; ++id) {
      SCOPED_TRACE(id);
      ASSERT_EQ(master.FieldByName("id").AsInteger(), id);
      const std::string items = Ask("SELECT string_agg(iditem::text, ' ' ORDER BY iditem) FROM "
                                    "item WHERE idnota = " +
                                    runtime::IntToStr(id));
      EXPECT_EQ(Column(detail, "iditem"), items);
      master.Next();
    }

    master.First();
    // An inserted detail row starts with its link field already filled from the master's current
    // row, here invoice 1. It is cancelled afterwards, so nothing is stored.
    detail.Insert();
    EXPECT_EQ(detail.FieldByName(large ? "chavenota" : "idnota").AsLargeInt(),
              large ? 4294967297 : 1);
    detail.Cancel();

    TDataSource own;
    // This source reads from the detail itself, so using it as the detail's master would make the
    // detail follow its own cursor.
    own.SetDataSet(&detail);
    EXPECT_EQ(MessageOf<EDbDatabaseError>([&] { detail.SetMasterSource(&own); }), SCircularLink);
    source.reset(); // the detail hears of it and follows no master
    EXPECT_EQ(detail.MasterSource(), nullptr);
    // Without a master the restriction is lifted and all six items are shown.
    EXPECT_EQ(detail.RecordCount(), 6);
  }
}

// The program's invoice grid over the sales sample: its model filter against
// psql with the same condition in SQL, and each invoice's items as a detail.
TEST_F(DbSearchTest, SalesGridFilterAndInvoiceItemsAgreeWithPsql) {
  const std::string vendas = postgresql::test::Env("VEKT_TEST_PG_VENDAS");
  const std::string base = postgresql::test::Env("VEKT_TEST_PG_VENDAS_BASE"); // yyyy-mm-dd
  TDbConnection sales;
  Configure(sales, vendas);
  TDbReadOnlyQuery grid;
  grid.SetConnection(&sales);
  SetText(grid, "SELECT idnotafiscal, nomecliente, nfestatus, codigomodelo FROM vendas.notafiscal "
                "nf WHERE nfestatus > 0 AND nf.dataemissao BETWEEN :dataini AND :datafim "
                "ORDER BY 1 DESC");
  Add<TIntegerField>(grid, "idnotafiscal");
  AddString(grid, "nomecliente", 60);
  Add<TSmallintField>(grid, "nfestatus");
  AddString(grid, "codigomodelo", 2);
  AddString(grid, "Status", 20, fkCalculated);
  grid.OnCalcFields = [](TDataSet &dataSet) {
    dataSet.FieldByName("Status").SetAsString(
        dataSet.FieldByName("nfestatus").AsInteger() == 1 ? "Criada" : "Outra");
  };
  // Cuts year, month and day from positions 0, 5 and 8 of the yyyy-mm-dd text.
  const runtime::TDateTime day = runtime::EncodeDate(
      std::stoi(base.substr(0, 4)), std::stoi(base.substr(5, 2)), std::stoi(base.substr(8, 2)));
  grid.ParamByName("dataini").SetAsDateTime(runtime::TDateTime(day.Value() - 30));
  // BETWEEN includes its upper end, so the limit stays just below the next midnight. A date value
  // counts days, which makes 1e-9 about 86 microseconds. The SQL condition below says the same
  // with a strict "less than" on the following day.
  grid.ParamByName("datafim").SetAsDateTime(runtime::TDateTime(day.Value() + 1 - 1e-9));
  grid.SetFilteredValue(true);
  grid.SetFilter("codigomodelo = 65");
  grid.Open();

  const std::string where = "nfestatus > 0 AND dataemissao >= DATE '" + base +
                            "' - 30 AND dataemissao < DATE '" + base + "' + 1";
  for (const char *model : {"= 65", "<> 65"}) {
    SCOPED_TRACE(model);
    grid.SetFilter(std::string("codigomodelo ") + model);
    // The cast to integer makes the server compare models as numbers, like the grid's filter, and
    // the descending order matches the grid's own ORDER BY.
    const std::string ids =
        AskIn(vendas, "SELECT string_agg(idnotafiscal::text, ' ' ORDER BY idnotafiscal DESC) FROM "
                      "vendas.notafiscal WHERE " +
                          where + " AND codigomodelo::integer " + model);
    // With no invoices in the period both sides would be empty and agree without proving anything,
    // so the test stops here.
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(Column(grid, "idnotafiscal"), ids);
    EXPECT_EQ(runtime::IntToStr(grid.RecordCount()),
              AskIn(vendas, "SELECT count(*) FROM vendas.notafiscal WHERE " + where +
                                " AND codigomodelo::integer " + model));
    EXPECT_EQ(Column(grid, "Status"),
              AskIn(vendas, "SELECT string_agg(CASE nfestatus WHEN 1 THEN 'Criada' ELSE 'Outra' "
                            "END, ' ' ORDER BY idnotafiscal DESC) FROM vendas.notafiscal WHERE " +
                                where + " AND codigomodelo::integer " + model));
  }

  TDataSource source;
  source.SetDataSet(&grid);
  TDbReadOnlyQuery items;
  items.SetConnection(&sales);
  SetText(items, "SELECT iditemnotafiscal, idnotafiscal, descricao FROM vendas.itemnotafiscal "
                 "ORDER BY iditemnotafiscal");
  items.SetMasterSource(&source);
  items.SetMasterFields("idnotafiscal");
  items.SetIndexFieldNames("idnotafiscal");
  items.Open();
  grid.First();
  // At most three invoices are checked. Each step of the grid moves the items along with it; the
  // grid still has the "<> 65" filter from the loop above.
  for (int i = 0; i < 3 && !grid.Eof(); ++i, grid.Next()) {
    const std::string id = grid.FieldByName("idnotafiscal").AsString();
    SCOPED_TRACE(id);
    EXPECT_EQ(Column(items, "iditemnotafiscal"),
              AskIn(vendas, "SELECT string_agg(iditemnotafiscal::text, ' ' ORDER BY "
                            "iditemnotafiscal) FROM vendas.itemnotafiscal WHERE idnotafiscal = " +
                                id));
  }
}

TEST_F(DbSearchTest, ShowRecordTypesPicksRowsByTheirPendingChange) {
  TDbQuery query;
  query.SetConnection(&connection_);
  SetText(query, "SELECT id, codigomodelo, razaosocial, valor FROM nota_edicao ORDER BY id");
  query.SetReadOnly(false);
  // Deletes and posts are kept in the client as pending changes, so a deleted row is still held
  // and can be shown again by its status.
  query.SetCachedUpdates(true); // nothing reaches the server
  query.Open();
  EXPECT_EQ(query.UpdateStatus(), usUnmodified);
  ASSERT_TRUE(query.Locate("id", runtime::Variant(2)));
  query.Delete();
  ASSERT_TRUE(query.Locate("id", runtime::Variant(3)));
  query.Edit();
  query.FieldByName("razaosocial").SetAsString("Alterada");
  query.Post();
  EXPECT_EQ(query.UpdateStatus(), usModified);
  EXPECT_EQ(Column(query), "1 3 4 5 6 7 8 9 10"); // deleted rows hidden by default

  // The set replaces the default choice, so only the deleted row is left. Column leaves the cursor
  // on it, which lets UpdateStatus read its state.
  query.SetShowRecordTypes({usDeleted});
  EXPECT_EQ(Column(query), "2");
  EXPECT_EQ(query.UpdateStatus(), usDeleted);
  // Both changed rows appear in their original places, not in the order in which they were
  // changed.
  query.SetShowRecordTypes({usModified, usDeleted});
  EXPECT_EQ(Column(query), "2 3");
  query.SetShowRecordTypes({usUnmodified});
  EXPECT_EQ(Column(query), "1 4 5 6 7 8 9 10");
  query.Close();
  EXPECT_EQ(Ask("SELECT count(*) FROM nota_edicao WHERE razaosocial = 'Alterada' OR id = 2"), "1");
}

TEST_F(DbSearchTest, EditingTheMasterKeyMovesTheDetailOnlyWhenAskedTo) {
  for (const bool always : {false, true}) {
    SCOPED_TRACE(always);
    TDbQuery master;
    master.SetConnection(&connection_);
    SetText(master, "SELECT id, razaosocial FROM nota_edicao ORDER BY id");
    master.SetReadOnly(false);
    TDataSource source;
    source.SetDataSet(&master);
    TDbReadOnlyQuery detail;
    detail.SetConnection(&connection_);
    SetText(detail, "SELECT iditem, idnota FROM item ORDER BY iditem");
    detail.SetMasterSource(&source);
    detail.SetMasterFields("id");
    detail.SetIndexFieldNames("idnota");
    if (always)
      detail.SetOptions({doCalcDefaults, doAlwaysDetailResync});
    master.Open();
    detail.Open();
    // Confirms the starting point: the master stands on invoice 1, which has items 1 and 2.
    ASSERT_EQ(Column(detail, "iditem"), "1 2");
    master.Edit();
    // The key changes only in the edit buffer. With the resync option the detail moves at once to
    // invoice 4 and its items 4 5 6; without it the detail stays with the stored key.
    master.FieldByName("id").SetAsInteger(4); // not posted
    EXPECT_EQ(Column(detail, "iditem"), always ? "4 5 6" : "1 2");
    // Cancelling restores key 1, and the detail must return to it in both variants.
    master.Cancel();
    EXPECT_EQ(Column(detail, "iditem"), "1 2");
  }
}

TEST_F(DbSearchTest, RefreshReturnsToTheSameInvoice) {
  TDbReadOnlyQuery query;
  PrepareInvoices(query);
  query.Open();
  ASSERT_TRUE(query.Locate("id", runtime::Variant(6)));
  EXPECT_EQ(query.RecNo(), 6);
  // Id 0 sorts ahead of all the others, so after the refresh invoice 6 moves from record 6 to
  // record 7. A refresh that only restored the record number would land on invoice 5.
  Ask("INSERT INTO nota VALUES (0, '55', 'Nova', 1)");
  query.Refresh();
  // Removed before the checks so that a failed one cannot leave the row to other tests. The query
  // already holds its eleven rows and does not notice.
  Ask("DELETE FROM nota WHERE id = 0");
  EXPECT_EQ(query.FieldByName("id").AsInteger(), 6);
  EXPECT_EQ(query.RecNo(), 7);
  EXPECT_EQ(query.RecordCount(), 11);
}

TEST_F(DbSearchTest, PersistentFieldOfAnotherTypeIsRefused) {
  TDbReadOnlyQuery query;
  query.SetConnection(&connection_);
  SetText(query, "SELECT id, razaosocial FROM nota");
  // This field fits its column, so the refusal can only come from the second one, an integer field
  // over a varchar column.
  Add<TIntegerField>(query, "id");
  Add<TIntegerField>(query, "razaosocial");
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { query.Open(); }),
            "Campo 'razaosocial' não é do tipo esperado");
  // The refused Open must leave the dataset closed, not half open.
  EXPECT_FALSE(query.Active());
}

TEST_F(DbSearchTest, TranslateGoesThroughTheOemCodePageOnlyWhenAsked) {
  TDbReadOnlyQuery query;
  char target[16] = {};
  // Without the option the text is copied unchanged, and a null source gives length 0.
  EXPECT_EQ(query.Translate("Ação", target, true), 4);
  EXPECT_STREQ(target, "Ação");
  EXPECT_EQ(query.Translate(nullptr, target, true), 0);
  query.SetOptions({doOemTranslate});
  EXPECT_EQ(query.Translate("Ação", target, true), 4);
  // In the OEM code page ç is 0x87 and ã is 0xC6. The second escape ends at the "o", which is not
  // a hexadecimal digit.
  EXPECT_STREQ(target, "A\x87\xC6o");
  char back[16] = {};
  // The last argument gives the direction: true goes to the OEM code page and false comes back, so
  // the round trip restores the text.
  EXPECT_EQ(query.Translate(target, back, false), 4);
  EXPECT_STREQ(back, "Ação");
}
} // namespace
} // namespace VEKT_UNITY_ID
} // namespace
