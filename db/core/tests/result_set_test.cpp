/*
 * Checks the base result set, its blobs and column descriptions, the metadata read from the
 * catalog, and the quoting of identifiers. The first tests need no connection: they add columns to
 * a test row set and read messages, cursor positions and values. The CatalogTest cases run queries
 * against a test catalog that counts how often its columns are asked for. Metadata starts from the
 * result set's own column descriptions and turns to the catalog when a fact is needed that only
 * the catalog has, so the order of the getters in those tests matters.
 */
#include <gtest/gtest.h>

#include "db/core/identifier_convertor.h"
#include "db/core/result_set.h"
#include "db/core/tests/test_driver.h"

#include "platform/testing/test_support.h"

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::test;
using vekt::testing::MessageOf;
using enum TDbSQLType;

namespace {
// Records the update a variant was turned into.
class TUpdateRecorder : public TDbAbstractResultSet {
public:
  // No statement and no SQL are needed, because the overrides below only note the call and touch
  // no row.
  TUpdateRecorder() : TDbAbstractResultSet(nullptr, "") {}
  void UpdateNull(int) override { calls.push_back("Null"); }
  void UpdateLong(int, int64_t) override { calls.push_back("Long"); }
  // Keeps the text as well, so the test sees that the value arrived and not only which setter was
  // chosen.
  void UpdateString(int, const std::string &value) override { calls.push_back("String " + value); }
  void UpdateTimestamp(int, runtime::TDateTime) override { calls.push_back("Timestamp"); }
  std::vector<std::string> calls;
};

// Columns are added before Open. The tests append their rows afterwards and then move the cursor.
std::shared_ptr<TTestRowsResultSet> Rows(std::vector<std::pair<std::string, TDbSQLType>> columns) {
  auto rows = std::make_shared<TTestRowsResultSet>(nullptr, "");
  for (const auto &[label, type] : columns)
    rows->AddColumn(label, type);
  rows->Open();
  return rows;
}
} // namespace

TEST(AbstractResultSet, BaseAnswersAndRefusals) {
  auto base = std::make_shared<TDbAbstractResultSet>(nullptr, "SELECT 1");
  EXPECT_TRUE(base->IsBeforeFirst());
  EXPECT_FALSE(base->IsAfterLast());
  EXPECT_EQ(base->GetRow(), 0);
  EXPECT_TRUE(base->WasNull());
  EXPECT_EQ(base->GetType(), rtForwardOnly);
  // The closed state is checked before the column: this result set has no column 1 either, yet the
  // message speaks of the closed dataset.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { base->GetString(1); }),
            "Operation is not allowed for closed dataset");
  base->Open();
  base->SetFetchDirection(fdForward);
  // Run after Open, so what refuses these calls is the mode, the missing support or the index.
  // Columns count from 1, which makes 0 an invalid index.
  const std::pair<std::function<void()>, const char *> refusals[] = {
      {[&] { base->Next(); }, "Operation is not allowed in FORWARD ONLY mode"},
      {[&] { base->UpdateInt(1, 5); }, "Operation is not allowed in READ ONLY mode"},
      {[&] { base->InsertRow(); }, "Operation is not allowed in READ ONLY mode"},
      {[&] { base->MoveToInsertRow(); }, "Operation is not allowed in READ ONLY mode"},
      {[&] { base->RefreshRow(); }, "Unsupported operation"},
      {[&] { base->SetFetchDirection(1); }, "Unsupported operation"},
      {[&] { base->GetString(0); }, "Column with index 0 is not accessable"},
  };
  for (const auto &[call, message] : refusals)
    EXPECT_EQ(MessageOf<EDbSQLException>(call), message);
  // Unlike MoveToInsertRow, going back to the current row is accepted in READ ONLY mode and does
  // nothing visible here.
  base->MoveToCurrentRow();
  EXPECT_FALSE(base->RowUpdated());
}

TEST(AbstractResultSet, ChecksColumnsAndFindsThemByLabel) {
  auto rows = Rows({{"ID", stInteger}, {"id", stString}, {"flag", stBoolean}});
  EXPECT_EQ(rows->FindColumn("id"), 2); // the exact label first
  EXPECT_EQ(rows->FindColumn("Id"), 1); // then the first that differs only in case
  // Since columns count from 1, 0 can stand for "not found". The ByName getters turn it into an
  // exception.
  EXPECT_EQ(rows->FindColumn("nome"), 0);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->GetIntByName("nome"); }),
            "Column with name \"nome\" was not found");
  // No row exists yet, so the conversion is judged from the column's type alone, before any value
  // is looked at.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->GetDate(3); }),
            "Convertion is not possible for column 3 from Boolean to Date");
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->GetBlob(2); }),
            "Cannot access blob record in column 2 with type String");
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->GetValue(4); }),
            "Column with index 4 is not accessable");
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->GetBinaryStream(2); }),
            "Convertion is not possible for column 2 from String to BinaryStream");

  rows->AddRow({Int(7), Str("sete"), Bool(true)});
  rows->AddRow({Null(), Null(), Null()});
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetStringByName("id"), "sete");
  EXPECT_STREQ(rows->GetPCharByName("id"), "sete");
  TDbVariant value = rows->GetValue(1);
  // The variant's kind follows the column's type, so an integer column gives vtInteger.
  EXPECT_EQ(value.VType, TDbVariantType::vtInteger);
  EXPECT_EQ(value.VInteger, 7);
  EXPECT_EQ(rows->GetValue(3).VType, TDbVariantType::vtBoolean);
  ASSERT_TRUE(rows->Next());
  // A null gives vtNull whatever the column's type is, here a string column.
  EXPECT_EQ(rows->GetValue(2).VType, TDbVariantType::vtNull);
  EXPECT_FALSE(rows->Next());
  EXPECT_TRUE(rows->IsAfterLast());

  rows->Close();
  rows->Close(); // twice is harmless
  // Closing resets the row number and drops the column descriptions, so nothing about columns can
  // be read from it afterwards.
  EXPECT_EQ(rows->GetRow(), 0);
  EXPECT_TRUE(rows->GetColumnsInfo().empty());
}

TEST(AbstractResultSet, UpdateValueDispatchesOnTheVariantKind) {
  auto recorder = std::make_shared<TUpdateRecorder>();
  // A raw pointer has no column value to become, so the expected list shows it recorded as Null.
  TDbVariant pointer;
  pointer.VType = TDbVariantType::vtPointer;
  TDbVariant date;
  date.VType = TDbVariantType::vtDateTime;
  // One variant for each branch under test, in the order of the expected calls. An integer goes
  // through UpdateLong whatever its size.
  for (const TDbVariant &v : {Null(), Int(3), Str("x"), date, pointer})
    recorder->UpdateValue(1, v);
  // The C string setter ends in UpdateString, so a subclass that overrides the latter covers both.
  recorder->UpdatePChar(1, "abc");
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"Null", "Long", "String x", "Timestamp",
                                                       "Null", "String abc"}));
}

TEST(AbstractResultSet, CompareRowsPutsNullsFirstAndKeepsTheCursor) {
  // A 64-bit column, because the values of rows 3 and 4 do not fit in 32 bits. Cut to 32 bits,
  // -3000000000 would become 1294967296 and 3000000000 would become -1294967296, and their order
  // would flip.
  auto rows = Rows({{"n", stLong}, {"s", stString}});
  rows->AddRow({Null(), Str("b")});
  rows->AddRow({Int(5), Str("a")});
  rows->AddRow({Int(-3000000000), Str("a")});
  rows->AddRow({Int(3000000000), Str("a")});
  // CompareRows has to visit other rows to read them. Starting on row 2 makes it visible if the
  // cursor is not put back.
  rows->MoveAbsolute(2);
  struct Case {
    int row1, row2;
    TIntegerDynArray columns;
    TBooleanDynArray ascending;
    int expected;
  };
  // Columns are compared in the listed order until one differs. For rows 2 and 3 with {2, 1}, s is
  // "a" in both, so n decides: 5 against -3000000000 gives 1, and descending order on n turns that
  // into -1. Descending order also moves the null of row 1 behind 5. With no columns listed, two
  // rows count as equal.
  const Case cases[] = {
      {1, 2, {1}, {true}, -1},         {1, 2, {1}, {false}, 1},
      {3, 4, {1}, {true}, -1},         {4, 3, {1}, {true}, 1},
      {2, 3, {2, 1}, {true, true}, 1}, {2, 3, {2, 1}, {true, false}, -1},
      {1, 1, {1, 2}, {true, true}, 0}, {1, 2, {}, {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.row1) + " vs " + std::to_string(c.row2));
    EXPECT_EQ(rows->CompareRows(c.row1, c.row2, c.columns, c.ascending), c.expected);
    EXPECT_EQ(rows->GetRow(), 2);
  }
}

TEST(AbstractBlob, EmptyZeroLengthAndClones) {
  TDbAbstractBlob blob;
  // A length of -1 means that there is no value, while 0 means a value that is present and has no
  // characters. IsEmpty is true only for the first.
  EXPECT_EQ(blob.GetLength(), -1);
  EXPECT_TRUE(blob.IsEmpty());
  EXPECT_FALSE(blob.IsUpdated());
  EXPECT_TRUE(blob.GetBytes().empty());
  blob.SetString("");
  EXPECT_EQ(blob.GetLength(), 0);
  EXPECT_FALSE(blob.IsEmpty());
  // The explicit length keeps the zero byte, where a plain C string would stop after "a". The blob
  // must store all three bytes.
  blob.SetString(std::string("a\0b", 3));
  EXPECT_EQ(blob.GetLength(), 3);
  std::shared_ptr<IDbBlob> clone = blob.Clone();
  // A clone takes over the content but starts without the updated mark.
  EXPECT_FALSE(clone->IsUpdated());
  EXPECT_EQ(clone->GetString(), std::string("a\0b", 3));
  blob.Clear();
  EXPECT_TRUE(blob.IsEmpty());
  // Clearing counts as a change, so an emptied blob can be told from one that was empty from the
  // start.
  EXPECT_TRUE(blob.IsUpdated());
  EXPECT_EQ(clone->GetLength(), 3); // independent
  EXPECT_TRUE(TDbAbstractBlob().Clone()->IsEmpty());

  blob.SetBytes({});
  // An empty byte array means no value, whereas the empty text above gave length 0.
  EXPECT_EQ(blob.GetLength(), -1);
  blob.SetUnicodeString(u"ação €");
  // UTF-16 text is kept as UTF-8, so both getters give the same characters back.
  EXPECT_EQ(blob.GetString(), "ação €");
  EXPECT_EQ(blob.GetUnicodeString(), u"ação €");
  runtime::TMemoryStream stream("xml");
  stream.SetPosition(2); // read from the start whatever the position
  TDbAbstractBlob fromStream(&stream);
  EXPECT_EQ(fromStream.GetString(), "xml");
  EXPECT_EQ(static_cast<runtime::TMemoryStream &>(*fromStream.GetStream()).DataString(), "xml");
  blob.SetStream(nullptr);
  // A null stream is accepted and leaves the blob without a value.
  EXPECT_TRUE(blob.IsEmpty());
}

TEST(AbstractResultSet, StreamGettersReportNullWhenNoStreamCame) {
  auto rows = Rows({{"xml", stAsciiStream}});
  rows->AddRow({Null()});
  rows->Next();
  // A stream getter answers a null with a null pointer and sets WasNull, so a caller has to test
  // the pointer. GetBlob below returns an object even then.
  EXPECT_EQ(rows->GetAsciiStream(1), nullptr);
  EXPECT_TRUE(rows->WasNull());
  EXPECT_TRUE(rows->GetBlob(1)->IsEmpty()); // the base answers an empty blob
}

TEST(ColumnInfo, DefaultsAndCopies) {
  TDbColumnInfo info;
  EXPECT_EQ(info.Nullable, 2);
  EXPECT_TRUE(info.ReadOnly);
  EXPECT_FALSE(info.Writable);
  EXPECT_EQ(info.ColumnType, stUnknown);
  TDbColumnInfoList source, copies;
  auto column = std::make_unique<TDbColumnInfo>();
  column->ColumnLabel = "status";
  column->Precision = 3;
  column->ColumnType = stInteger;
  column->DefaultValue = "1";
  source.push_back(std::move(column));
  // One entry is already there, so the copy must land at index 1 and leave index 0 alone.
  copies.push_back(std::make_unique<TDbColumnInfo>());
  CopyColumnInfoList(source, copies);
  ASSERT_EQ(copies.size(), 2u); // appended
  EXPECT_EQ(copies[1]->ColumnLabel, "status");
  EXPECT_EQ(copies[1]->Precision, 3);
  EXPECT_EQ(copies[1]->GetColumnTypeName(), "Integer");
  // The default is not carried over: the source says "1" and the copy stays blank.
  EXPECT_EQ(copies[1]->DefaultValue, "");
}

namespace {
// A connection with a test catalog holding vendas.nfe and vendas.item.
class CatalogTest : public SessionTest {
protected:
  // The nullability, writable flag and default given here are what the metadata tests read back.
  // Column obs is the one that cannot be written.
  void SetUp() override {
    catalog_->AddTable("vendas", "nfe",
                       {{"id", stInteger, 0, true, "nextval('nfe_seq')"},
                        {"status", stShort, 1, true, ""},
                        {"obs", stString, 1, false, ""}});
    catalog_->AddTable("vendas", "item",
                       {{"id", stInteger, 0, true, ""}, {"nfe", stInteger, 1, true, ""}});
  }
  std::shared_ptr<TTestRowsResultSet>
  Query(const std::string &sql, std::vector<std::pair<std::string, TDbSQLType>> columns) {
    // Built from the SQL text and the database metadata, the two things a lookup needs to trace a
    // result column to its table.
    auto rows = std::make_shared<TTestRowsResultSet>(sql, connection_->GetMetadata());
    for (const auto &[label, type] : columns)
      rows->AddColumn(label, type);
    rows->Open();
    return rows;
  }
};
} // namespace

TEST(ResultSetMetadata, LabelsAreMadeUnique) {
  struct Case {
    std::vector<std::string> labels, unique;
  };
  // A repeated label gets _1, _2 and so on, and the first one stays as it is: "a", "a", "a" become
  // a, a_1 and a_2. Blank labels are called Column. The comparison is case-sensitive, so "a" and
  // "A" both stay.
  const Case cases[] = {
      {{"", "", "id"}, {"Column", "Column_1", "id"}},
      {{"a", "a", "a"}, {"a", "a_1", "a_2"}},
      {{"Column", ""}, {"Column", "Column"}},
      {{"a", "A"}, {"a", "A"}},
  };
  for (const Case &c : cases) {
    auto rows = std::make_shared<TTestRowsResultSet>(nullptr, "");
    for (const std::string &label : c.labels)
      rows->AddColumn(label, stString);
    std::shared_ptr<IDbResultSetMetadata> metadata = rows->GetMetadata();
    std::vector<std::string> unique;
    for (int i = 1; i <= metadata->GetColumnCount(); ++i)
      unique.push_back(metadata->GetColumnLabel(i));
    EXPECT_EQ(unique, c.unique);
  }
}

TEST_F(CatalogTest, LoadsOnceAndOnlyForCatalogFacts) {
  auto rows = Query("SELECT id, status AS situacao FROM vendas.nfe",
                    {{"id", stLong}, {"situacao", stShort}});
  // Changed before the metadata is asked for: the metadata must read the result set's own
  // description, giving 9 without a catalog query.
  rows->GetColumnsInfo()[0]->Precision = 9;
  std::shared_ptr<IDbResultSetMetadata> metadata = rows->GetMetadata();
  EXPECT_EQ(metadata->GetPrecision(1), 9);
  EXPECT_EQ(metadata->GetColumnType(1), stLong);
  EXPECT_EQ(metadata->GetColumnLabel(2), "situacao");
  EXPECT_EQ(catalog_->getColumnsCalls, 0);
  // Whether a column can be written is known only to the catalog, so this call triggers the load.
  // It covers all the columns at once, and the later getters add no query.
  EXPECT_FALSE(metadata->IsReadOnly(1));
  EXPECT_FALSE(metadata->IsReadOnly(2));
  EXPECT_EQ(catalog_->getColumnsCalls, 1);
  EXPECT_EQ(metadata->GetColumnType(1), stInteger); // the catalog's type now
  // The label is the alias situacao, while the name is the catalog's own, status.
  EXPECT_EQ(metadata->GetColumnName(2), "status");
  EXPECT_EQ(metadata->GetTableName(2), "nfe");
  EXPECT_EQ(metadata->GetSchemaName(2), "vendas");
  EXPECT_EQ(metadata->IsNullable(1), 0);
  EXPECT_EQ(metadata->GetDefaultValue(1), "nextval('nfe_seq')");
  EXPECT_EQ(catalog_->getColumnsCalls, 1);
  // The metadata counts on its result set.
  std::weak_ptr<TTestRowsResultSet> watch = rows;
  // With the test's own reference gone, the metadata alone keeps the result set alive. Once the
  // metadata is released too, both must go, which would fail if they held each other in a cycle.
  rows.reset();
  EXPECT_FALSE(watch.expired());
  metadata.reset();
  EXPECT_TRUE(watch.expired());
}

// Before the catalog is read a column is neither case-sensitive nor
// definitely writable; the catalog's answer replaces that.
TEST_F(CatalogTest, CaseAndWritabilityComeFromTheCatalog) {
  auto rows = Query("SELECT id, obs FROM vendas.nfe", {{"id", stInteger}, {"obs", stString}});
  std::shared_ptr<IDbResultSetMetadata> metadata = rows->GetMetadata();
  // This first call already reads the catalog, so all three answers come from it. Column obs is
  // catalogued as not writable, which makes the last one false.
  EXPECT_TRUE(metadata->IsCaseSensitive(1));
  EXPECT_TRUE(metadata->IsDefinitelyWritable(1));
  EXPECT_FALSE(metadata->IsDefinitelyWritable(2));
  EXPECT_EQ(catalog_->getColumnsCalls, 1);
}

TEST_F(CatalogTest, AFailedLoadIsTriedAgain) {
  auto rows = Query("SELECT obs FROM vendas.nfe", {{"obs", stString}});
  catalog_->failGetColumns = true;
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->GetMetadata()->GetTableName(1); }),
            "catalog unavailable");
  // A failed load must not be remembered as done, or the second GetTableName would have no table
  // to report.
  catalog_->failGetColumns = false;
  EXPECT_EQ(rows->GetMetadata()->GetTableName(1), "nfe");
  EXPECT_TRUE(rows->GetMetadata()->IsReadOnly(1));
}

TEST_F(CatalogTest, StarExpandsInCatalogOrder) {
  // The columns are declared as strings on purpose: the integer and short types checked below can
  // only have come from the catalog.
  auto rows = Query("SELECT * FROM vendas.nfe",
                    {{"id", stString}, {"status", stString}, {"obs", stString}});
  std::shared_ptr<IDbResultSetMetadata> metadata = rows->GetMetadata();
  EXPECT_EQ(metadata->GetColumnName(3), "obs");
  EXPECT_EQ(metadata->GetColumnType(1), stInteger);
  EXPECT_EQ(metadata->GetColumnType(2), stShort);
  EXPECT_EQ(metadata->GetTableName(3), "nfe");
  EXPECT_EQ(metadata->IsNullable(1), 0);
}

TEST_F(CatalogTest, AJoinFillsEachColumnFromItsOwnTable) {
  // Two columns share the name id, so the prefixes n and i have to decide which table describes
  // which column. The expression belongs to neither and keeps a blank table and name.
  auto rows = Query("SELECT n.id, i.id, i.nfe, 1 + 1 AS dois FROM vendas.nfe n, vendas.item i",
                    {{"id", stString}, {"id", stString}, {"nfe", stString}, {"dois", stInteger}});
  std::shared_ptr<IDbResultSetMetadata> metadata = rows->GetMetadata();
  EXPECT_EQ(metadata->GetTableName(1), "nfe");
  EXPECT_EQ(metadata->GetTableName(2), "item");
  EXPECT_EQ(metadata->GetDefaultValue(1), "nextval('nfe_seq')");
  EXPECT_EQ(metadata->GetDefaultValue(2), "");
  // Labels are made unique across the whole result, even when the equal names come from different
  // tables.
  EXPECT_EQ(metadata->GetColumnLabel(2), "id_1");
  EXPECT_EQ(metadata->GetTableName(4), ""); // an expression
  EXPECT_EQ(metadata->GetColumnName(4), "");
  EXPECT_EQ(catalog_->getColumnsCalls, 2); // one query per table
}

TEST_F(CatalogTest, IdentifierConvertorFollowsTheCatalogsRules) {
  auto convertor = std::make_shared<TDbDefaultIdentifierConvertor>(connection_->GetMetadata());
  struct Case {
    const char *name, *quoted;
  };
  // Quotes are added for a space, a quote mark or a reserved word in either case. A leading digit
  // or an empty name does not call for them. Quote leaves an inner quote mark single, and
  // QuotedIdentifier below is what doubles it.
  const Case baseRules[] = {{"notafiscal", "notafiscal"},
                            {"Order Date", "\"Order Date\""},
                            {"order", "\"order\""},
                            {"ORDER", "\"ORDER\""},
                            {"a\"b", "\"a\"b\""},
                            {"", ""},
                            {"1nota", "1nota"}};
  for (const Case &c : baseRules)
    EXPECT_EQ(convertor->Quote(c.name), c.quoted) << c.name;
  // A caller's name doubles the quotes inside before it is quoted.
  EXPECT_EQ(QuotedIdentifier(*convertor, "a\"b", '"'), "\"a\"\"b\"");
  EXPECT_EQ(QuotedIdentifier(*convertor, "notafiscal", '"'), "notafiscal");
  EXPECT_EQ(convertor->Unquote("\"Order Date\""), "Order Date");
  // A lone quote mark is both the first and the last character, so the length must be handled
  // without going below zero.
  EXPECT_EQ(convertor->Unquote("\""), "");
  // Only the opening mark is looked at, so a name without a closing one still counts as quoted.
  EXPECT_TRUE(convertor->IsQuoted("\"x"));
  EXPECT_FALSE(convertor->IsQuoted(""));

  // The same convertor sees this change and those below, so it asks the catalog again on later
  // calls. The list is separated by commas and matched without regard to case.
  catalog_->keywords = "LIMIT,OFFSET";
  EXPECT_EQ(convertor->Quote("limit"), "\"limit\"");
  // Lower-case storage, as PostgreSQL reports it.
  catalog_->storesUpper = catalog_->storesMixed = false;
  catalog_->storesMixedQuoted = true;
  // With lower-case storage an unquoted NotaFiscal would be stored as notafiscal, so capitals now
  // call for quotes. Unquote follows the same rule: quoted text keeps its case and unquoted text
  // is folded to lower case.
  EXPECT_EQ(convertor->Quote("NotaFiscal"), "\"NotaFiscal\"");
  EXPECT_EQ(convertor->Quote("notafiscal"), "notafiscal");
  EXPECT_EQ(convertor->Unquote("\"NotaFiscal\""), "NotaFiscal");
  EXPECT_EQ(convertor->Unquote("NOTAFISCAL"), "notafiscal");
  // With two characters, the first opens and the second closes. With none, as below, names stay
  // bare even where quotes would be called for.
  catalog_->quote = "[]";
  EXPECT_EQ(convertor->Quote("Nota"), "[Nota]");
  catalog_->quote = "";
  EXPECT_EQ(convertor->Quote("Nota"), "Nota");
}
