/*
 * Checks the SQL that a cached result set sends when its rows are changed. A test gives native
 * rows to Open, moves the cursor to a row, edits columns by one-based index and posts with
 * UpdateRow, InsertRow or DeleteRow. The connection keeps two records of that: prepared holds the
 * text with its ? marks, the parameter types and the defaults, and Executed() shows the text with
 * the bound values in angle brackets. The table facts behind the conditions and defaults come from
 * the test catalog, so a test changes the catalog before it posts.
 */
#include <gtest/gtest.h>

#include "db/core/cached_result_set.h"
#include "db/core/resolver.h"
#include "db/core/tests/test_driver.h"

#include "platform/testing/test_support.h"

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::test;
using vekt::testing::MessageOf;
using enum TDbSQLType;

namespace {
// vendas.nfe (id key, status, obs) in the test catalog; queries over it are
// answered by native rows the test gives, wrapped in the row cache.
class ResolverTest : public SessionTest {
protected:
  // The numbers and flags after a column's type are its nullability and whether it can be written,
  // followed by its default. Only id and emissao have a default, which the defaults test depends
  // on.
  void SetUp() override {
    catalog_->AddTable("vendas", "nfe",
                       {{"id", stInteger, 0, true, "nextval('vendas.nfe_id_seq')"},
                        {"status", stShort, 1, true, ""},
                        {"obs", stString, 1, true, ""},
                        {"emissao", stTimestamp, 1, true, "now()"}});
    catalog_->AddTable("vendas", "item", {{"id", stInteger, 0, true, ""}});
    // This key is what reduces a condition to "id=?". Tests that want the longer condition clear
    // it or leave id out of the select list.
    catalog_->primaryKeys["vendas.nfe"] = {"id"};
  }
  // A cached, updatable result of \p sql over \p rows of (id, status, obs).
  std::shared_ptr<TDbCachedResultSet>
  Open(const std::string &sql, std::vector<std::vector<TDbVariant>> rows,
       std::vector<std::string> info = {},
       std::vector<std::pair<std::string, TDbSQLType>> columns = {
           {"id", stInteger}, {"status", stShort}, {"obs", stString}}) {
    // Options travel as "name=value" lines on the statement, for example "where=ALL" or
    // "update=all".
    runtime::TStringList lines;
    for (const std::string &line : info)
      lines.Add(line);
    statement_ = connection_->CreateStatementWithInfo(&lines);
    // A result set in READ ONLY mode refuses updates, so the statement asks for an updatable,
    // scrollable result before any result set is built on it.
    statement_->SetResultSetConcurrency(rcUpdatable);
    statement_->SetResultSetType(rtScrollInsensitive);
    // Kept in the fixture so that TearDown can close it. A second Open in the same test replaces
    // both statement_ and native_, and TearDown then closes only the newer one.
    native_ = std::make_shared<TTestRowsResultSet>(statement_, sql);
    for (const auto &[label, type] : columns)
      native_->AddColumn(label, type);
    for (auto &row : rows)
      native_->AddRow(row);
    native_->Open();
    return std::make_shared<TDbCachedResultSet>(native_, sql, nullptr);
  }
  void TearDown() override {
    // Null in a test that builds its own native rows and does not call Open.
    if (native_)
      native_->Close();
  }
  std::shared_ptr<IDbStatement> statement_;
  std::shared_ptr<TTestRowsResultSet> native_;
};

const char *kQuery = "SELECT id, status, obs FROM vendas.nfe";
} // namespace

TEST_F(ResolverTest, BuildsThePartsExamples) {
  auto rows = Open(kQuery, {{Int(1), Int(1), Null()}, {Int(2), Int(5), Str("x")}});
  ASSERT_TRUE(rows->Next());
  rows->UpdateShort(2, 3);
  rows->UpdateRow();
  ASSERT_EQ(connection_->prepared->size(), 1u);
  // Read this record before the next post: a reference into a container that grows may not outlive
  // the next addition.
  const TPreparedRecord &update = connection_->prepared->back();
  EXPECT_EQ(update.sql, "UPDATE vendas.nfe SET status=? WHERE id=?");
  // Types follow the order of the ? marks: the SET values first, then the condition's. Here that
  // is status as a short, then id as an integer.
  EXPECT_EQ(update.types, (std::vector<TDbSQLType>{stShort, stInteger}));
  EXPECT_EQ(Executed().back(), "UPDATE vendas.nfe SET status=<3> WHERE id=<1>");

  rows->MoveToInsertRow();
  rows->UpdateInt(1, 7);
  rows->UpdateShort(2, 1);
  rows->UpdateString(3, "nova");
  rows->InsertRow();
  const TPreparedRecord &insert = connection_->prepared->back();
  EXPECT_EQ(insert.sql, "INSERT INTO vendas.nfe (id,status,obs) VALUES (?,?,?)");
  EXPECT_EQ(insert.types, (std::vector<TDbSQLType>{stInteger, stShort, stString}));
  EXPECT_EQ(Executed().back(), "INSERT INTO vendas.nfe (id,status,obs) VALUES (<7>,<1>,<nova>)");
  // The defaults run parallel to the column list. The one for id is passed along even though the
  // row supplies 7 for it.
  EXPECT_EQ(insert.defaults, (std::vector<std::string>{"nextval('vendas.nfe_id_seq')", "", ""}));
}

TEST_F(ResolverTest, WhereAllNamesNullsAndDropsTheirParameters) {
  // With "where=ALL" the read value of each selected column enters the condition, although the
  // table has a primary key.
  auto rows = Open(kQuery, {{Int(1), Int(1), Null()}}, {"where=ALL"});
  rows->Next();
  rows->DeleteRow();
  const TPreparedRecord &statement = connection_->prepared->back();
  // A null is written as "IS NULL " with a space after it and takes no ? mark, so three columns
  // leave two parameters. The trailing space is part of the expected text.
  EXPECT_EQ(statement.sql, "DELETE FROM vendas.nfe WHERE id=? AND status=? AND obs IS NULL ");
  EXPECT_EQ(statement.types.size(), 2u);
  EXPECT_EQ(Executed().back(),
            "DELETE FROM vendas.nfe WHERE id=<1> AND status=<1> AND obs IS NULL ");
}

TEST_F(ResolverTest, UpdateSendsChangedColumnsOrAllOfThem) {
  auto rows = Open(kQuery, {{Int(1), Int(1), Str("a")}});
  rows->Next();
  // Changes are found by comparing values, not by noting which setters ran. Writing 1 over 1
  // leaves nothing to set, so no statement goes out.
  rows->UpdateShort(2, 1); // the value it had
  rows->UpdateRow();
  EXPECT_TRUE(Executed().empty());

  // "update=all" skips that comparison: the same edit now sets all three columns, the key
  // included, while the condition still uses the key alone.
  auto all = Open(kQuery, {{Int(1), Int(1), Str("a")}}, {"update=all"});
  all->Next();
  all->UpdateShort(2, 1);
  all->UpdateRow();
  EXPECT_EQ(Executed(),
            TExecutedLog{"UPDATE vendas.nfe SET id=<1>,status=<1>,obs=<a> WHERE id=<1>"});
}

// Found by its read values, a row is changed only while it is the one row
// that holds them: the condition is asked twice, its values bound twice.
TEST_F(ResolverTest, WithoutAPrimaryKeyEveryKeyCandidateIsUsed) {
  catalog_->primaryKeys.clear();
  // The null id shows that a null takes part in the condition as IS NULL, in the outer condition
  // and in the counted one alike.
  auto rows = Open(kQuery, {{Null(), Int(1), Str("a")}});
  rows->Next();
  rows->UpdateString(3, "b");
  rows->UpdateRow();
  // SET carries the new text b while both conditions carry the text that was read, a. The double
  // space before AND is the one that ends "IS NULL " plus the one that starts " AND ".
  EXPECT_EQ(Executed(),
            TExecutedLog{"UPDATE vendas.nfe SET obs=<b> WHERE id IS NULL  AND status=<1> AND "
                         "obs=<a> AND (SELECT vekt_count FROM (SELECT COUNT(*) AS vekt_count "
                         "FROM vendas.nfe WHERE id IS NULL  AND status=<1> AND obs=<a>) "
                         "vekt_rows)=1"});
  EXPECT_EQ(connection_->prepared->back().sql,
            "UPDATE vendas.nfe SET obs=? WHERE id IS NULL  AND status=? AND obs=? AND (SELECT "
            "vekt_count FROM (SELECT COUNT(*) AS vekt_count FROM vendas.nfe WHERE id IS NULL  "
            "AND status=? AND obs=?) vekt_rows)=1");
  // Five parameters: obs for SET, then status and obs for the condition, then status and obs again
  // for the count. The null id adds none.
  EXPECT_EQ(connection_->prepared->back().types,
            (std::vector<TDbSQLType>{stString, stShort, stString, stShort, stString}));
}

TEST_F(ResolverTest, AKeyOutsideTheSelectListFallsBackToTheCandidates) {
  // The catalog still names id as the key, but the row has no value for it. The condition falls
  // back to the selected columns and gains the count check.
  auto rows = Open("SELECT status, obs FROM vendas.nfe", {{Int(1), Str("a")}}, {},
                   {{"status", stShort}, {"obs", stString}});
  rows->Next();
  rows->DeleteRow();
  EXPECT_EQ(Executed(),
            TExecutedLog{"DELETE FROM vendas.nfe WHERE status=<1> AND obs=<a> AND (SELECT "
                         "vekt_count FROM (SELECT COUNT(*) AS vekt_count FROM vendas.nfe WHERE "
                         "status=<1> AND obs=<a>) vekt_rows)=1"});
}

TEST_F(ResolverTest, RefusesWhatItCannotUpdateBeforeAnySQL) {
  struct Case {
    std::string sql;
    std::vector<std::pair<std::string, TDbSQLType>> columns;
    std::string message;
  };
  // The first query reads two tables and the second reads none, so neither leads to a single table
  // to change.
  const Case cases[] = {
      {"SELECT n.id, i.id FROM vendas.nfe n, vendas.item i",
       {{"id", stInteger}, {"id", stInteger}},
       "Cannot update a complex query with more then one table"},
      {"SELECT 1 AS um, 2 AS dois",
       {{"um", stInteger}, {"dois", stInteger}},
       "Cannot update this query type"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    auto rows = Open(c.sql, {{Int(1), Int(2)}}, {}, c.columns);
    rows->Next();
    EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->DeleteRow(); }), c.message);
    // The exception must leave the row unmarked, or the cache would show a deletion that did not
    // reach the database.
    EXPECT_FALSE(rows->RowDeleted());
  }
  EXPECT_TRUE(Executed().empty());
}

TEST_F(ResolverTest, NoWhereColumnMeansNoUpdate) {
  // Only a stream column and a key outside the list: nothing to find a row by.
  catalog_->AddTable("vendas", "anexo",
                     {{"id", stInteger, 0, true, ""}, {"xml", stAsciiStream, 1, true, "", true}});
  catalog_->primaryKeys["vendas.anexo"] = {"id"};
  auto rows = Open("SELECT xml FROM vendas.anexo", {{Str("<a/>")}}, {}, {{"xml", stAsciiStream}});
  rows->Next();
  rows->UpdateString(1, "<b/>");
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->UpdateRow(); }),
            "Cannot update this query type");
  EXPECT_TRUE(Executed().empty());
  // After the refused post the row reads its native text again, so the edit does not linger in the
  // cache.
  EXPECT_EQ(rows->GetString(1), "<a/>");
}

TEST_F(ResolverTest, DefaultsAreFilledFromOneQueryBeforeTheInsert) {
  connection_->answer = [](const std::string &sql) -> std::shared_ptr<IDbResultSet> {
    // Both missing defaults are asked for in one query, in column order. Status has a value and no
    // default, so it is absent. Only this exact text gets the prepared answer.
    if (sql != "SELECT nextval('vendas.nfe_id_seq'),now() FROM vendas.nfe")
      return nullptr;
    TDbColumnInfoList columns;
    for (auto type : {stString, stBoolean}) {
      columns.push_back(std::make_unique<TDbColumnInfo>());
      columns.back()->ColumnType = type;
      // A string slot holds as many characters as its precision, so "41" needs one above zero.
      columns.back()->Precision = 30;
    }
    auto rows = std::make_shared<TDbVirtualResultSet>(columns, sql);
    // Type and concurrency come before MoveToInsertRow, which is refused in READ ONLY mode.
    rows->SetType(rtScrollInsensitive);
    rows->SetConcurrency(rcUpdatable);
    rows->MoveToInsertRow();
    rows->UpdateString(1, "41");
    rows->UpdateBoolean(2, true); // cannot be read as a timestamp: skipped
    rows->InsertRow();
    // Rewinds the cursor so that the reader's first Next lands on the row just inserted.
    rows->BeforeFirst();
    return rows;
  };
  const std::vector<std::pair<std::string, TDbSQLType>> columns = {
      {"id", stInteger}, {"status", stShort}, {"emissao", stTimestamp}};
  auto rows = Open("SELECT id, status, emissao FROM vendas.nfe", {}, {}, columns);
  rows->MoveToInsertRow();
  rows->UpdateShort(2, 1);
  rows->InsertRow();
  // The text "41" is converted to the integer id, while the boolean is dropped and emissao goes
  // out as NULL instead of failing the insert.
  EXPECT_EQ(Executed(),
            (TExecutedLog{"SELECT nextval('vendas.nfe_id_seq'),now() FROM vendas.nfe",
                          "INSERT INTO vendas.nfe (id,status,emissao) VALUES (<41>,<1>,NULL)"}));
  // The fetched default is also written back to the cached row.
  EXPECT_EQ(rows->GetInt(1), 41);

  // Empties the log so that the next comparison sees the second insert alone.
  connection_->executed->clear();
  auto off = Open("SELECT id, status, emissao FROM vendas.nfe", {}, {"defaults=false"}, columns);
  off->MoveToInsertRow();
  off->UpdateShort(2, 1);
  off->InsertRow();
  EXPECT_EQ(Executed(),
            TExecutedLog{"INSERT INTO vendas.nfe (id,status,emissao) VALUES (NULL,<1>,NULL)"});
}

TEST_F(ResolverTest, AnInsertNeverPostedThenDeletedSendsNothing) {
  auto rows = Open(kQuery, {});
  // Cached updates hold the insert back, and DeleteRow then acts on that same row. The log is read
  // after the mode ends, so a change held until then would show.
  rows->SetCachedUpdates(true);
  rows->MoveToInsertRow();
  rows->UpdateInt(1, 9);
  rows->InsertRow();
  rows->DeleteRow();
  rows->SetCachedUpdates(false);
  EXPECT_TRUE(Executed().empty());
}

TEST_F(ResolverTest, FetchesOnlyAsFarAsTheCursorGoes) {
  std::vector<std::vector<TDbVariant>> native;
  // Each third status is null, so row 15, the last one, has a null there for the check below.
  for (int i = 1; i <= 15; ++i)
    native.push_back({Int(i), i % 3 ? Int(i) : Null(), Str(std::to_string(i))});
  auto rows = Open(kQuery, native);
  EXPECT_EQ(rows->GetMetadata(), native_->GetMetadata());
  EXPECT_TRUE(rows->MoveAbsolute(2));
  // Moving to row 2 reads two native rows and leaves the other 13 unread.
  EXPECT_EQ(rows->GetLastRowNo(), 2);
  EXPECT_TRUE(rows->MoveAbsolute(-1)); // everything, then the last
  EXPECT_EQ(rows->GetInt(1), 15);
  EXPECT_TRUE(rows->IsNull(2)); // a native null stays null
  // Negative positions count from the end: -15 would be the first of 15 rows, so -16 falls before
  // it and the cursor goes there.
  EXPECT_FALSE(rows->MoveAbsolute(-16));
  EXPECT_TRUE(rows->IsBeforeFirst());
  EXPECT_TRUE(rows->MoveAbsolute(15));
  EXPECT_FALSE(rows->MoveAbsolute(17));
  // Unlike the move to -16, the refused move to 17 leaves the cursor where it was.
  EXPECT_EQ(rows->GetRow(), 15);

  statement_ = nullptr;
  auto limited = Open(kQuery, native);
  limited->Close();
  auto statement = connection_->CreateStatement();
  // The limit is set before the native rows are built on this statement. Of the 15 rows added, the
  // cache then ends at row 10.
  statement->SetMaxRows(10);
  statement->SetResultSetType(rtScrollInsensitive);
  auto nativeRows = std::make_shared<TTestRowsResultSet>(statement, kQuery);
  nativeRows->AddColumn("id", stInteger);
  for (int i = 1; i <= 15; ++i)
    nativeRows->AddRow({Int(i)});
  nativeRows->Open();
  auto capped = std::make_shared<TDbCachedResultSet>(nativeRows, kQuery, nullptr);
  EXPECT_TRUE(capped->Last());
  EXPECT_EQ(capped->GetRow(), 10);
  EXPECT_TRUE(nativeRows->IsAfterLast()); // read to its end
  EXPECT_FALSE(capped->MoveAbsolute(11));
  // These native rows are not the fixture's, so the test closes them itself, the cache first.
  capped->Close();
  nativeRows->Close();
}

TEST_F(ResolverTest, NativeStreamsAreKeptByReference) {
  auto blob = std::make_shared<TDbAbstractBlob>();
  blob->SetString("<NFe/>");
  TDbVariant value;
  // The variant carries the blob as a shared interface pointer, so the row and the test refer to
  // one object.
  value.VType = TDbVariantType::vtInterface;
  value.VInterface = blob;
  auto native = std::make_shared<TTestRowsResultSet>(nullptr, "SELECT xml FROM t");
  native->AddColumn("xml", stAsciiStream);
  native->AddRow({value});
  native->Open();
  auto rows = std::make_shared<TDbCachedResultSet>(native, "SELECT xml FROM t", nullptr);
  ASSERT_TRUE(rows->Next());
  // Compares pointers: the cache must hand back the same blob, not a copy with equal text.
  EXPECT_EQ(rows->GetBlob(1), blob);
  EXPECT_EQ(rows->GetString(1), "<NFe/>");
  rows->Close();
  native->Close();
}
