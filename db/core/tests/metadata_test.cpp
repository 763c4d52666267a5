/*
 * Checks the metadata a connection answers about its driver and database, against a test catalog
 * that counts calls and can be filled by hand. Fixed answers are compared as tables of pairs.
 * Catalog questions pass through a cache keyed by the question's name and arguments, so a repeated
 * question gets a copy without asking the catalog again. Tests that change the catalog for the
 * same question must clear that cache first.
 */
#include <gtest/gtest.h>

#include "db/core/metadata.h"
#include "db/core/tests/test_driver.h"

#include "platform/testing/test_support.h"

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::test;
using enum TDbSQLType;

namespace {
// Adds the metadata object and a column reader to the session fixture, which supplies the
// connection and the catalog. GoogleTest builds a new fixture object for each test.
class MetadataTest : public SessionTest {
protected:
  void SetUp() override { metadata_ = connection_->GetMetadata(); }
  static std::vector<std::string> Column(IDbResultSet &rows, const char *name) {
    std::vector<std::string> values;
    // Rewinds first, so the whole column is read wherever the cursor stood. Afterwards the cursor
    // is past the last row, and a caller that wants to walk the rows again must rewind.
    rows.BeforeFirst();
    while (rows.Next())
      values.push_back(rows.GetStringByName(name));
    return values;
  }
  std::shared_ptr<IDbDatabaseMetadata> metadata_;
};
} // namespace

TEST_F(MetadataTest, BaseAnswers) {
  auto &m = *metadata_;
  const std::pair<std::string, std::string> texts[] = {
      {m.GetDriverName(), "Vekt Database Connectivity Driver"},
      {m.GetDriverVersion(), "1.0"},
      {m.GetIdentifierQuoteString(), "\""},
      {m.GetSearchStringEscape(), "%"},
      {m.GetSchemaTerm(), "Schema"},
      {m.GetProcedureTerm(), "Procedure"},
      {m.GetCatalogTerm(), "Catalog"},
      {m.GetCatalogSeparator(), "."},
      {m.GetDatabaseProductName(), ""},
      {m.GetURL(), "zdbc:test-1://h/d"},
  };
  for (const auto &[answer, expected] : texts)
    EXPECT_EQ(answer, expected);
  // Expected flags are matched by position, and a failure prints the index counted from 0: "flag
  // 3" is UsesLocalFilePerTable.
  const std::pair<bool, bool> flags[] = {
      {m.AllProceduresAreCallable(), true},
      {m.IsReadOnly(), false},
      {m.UsesLocalFiles(), true},
      {m.UsesLocalFilePerTable(), false},
      {m.SupportsMixedCaseIdentifiers(), false},
      {m.SupportsMixedCaseQuotedIdentifiers(), true},
      {m.SupportsConvert(), false},
      {m.SupportsGroupByBeyondSelect(), false},
      {m.SupportsANSI92FullSQL(), true},
      {m.SupportsIntegrityEnhancementFacility(), false},
      {m.SupportsLimitedOuterJoins(), true},
      {m.IsCatalogAtStart(), false},
      {m.SupportsUnionAll(), false},
      {m.SupportsOpenCursorsAcrossRollback(), false},
      {m.SupportsOpenStatementsAcrossCommit(), true},
      {m.DoesMaxRowSizeIncludeBlobs(), true},
      {m.SupportsTransactions(), true},
      {m.SupportsTransactionIsolationLevel(TDbTransactIsolationLevel::tiSerializable), true},
      {m.SupportsDataManipulationTransactionsOnly(), false},
      {m.DataDefinitionCausesTransactionCommit(), true},
      {m.SupportsResultSetConcurrency(1, 1), true},
      {m.SupportsBatchUpdates(), true},
      {m.SupportsConvertBetween(stString, stInteger), false},
  };
  for (size_t i = 0; i < std::size(flags); ++i)
    EXPECT_EQ(flags[i].first, flags[i].second) << "flag " << i;
  // Sizes and lengths without a figure of their own answer 0.
  EXPECT_EQ(m.GetMaxRowSize(), 0);
  EXPECT_EQ(m.GetMaxUserNameLength(), 0);
  EXPECT_EQ(m.GetDriverMajorVersion(), 1);
  EXPECT_EQ(m.GetDefaultTransactionIsolation(), TDbTransactIsolationLevel::tiReadCommitted);
  EXPECT_EQ(m.GetConnection(), connection_);
  EXPECT_NE(m.GetIdentifierConvertor(), m.GetIdentifierConvertor()); // a new one each time
}

TEST_F(MetadataTest, CatalogLayoutsAreShapedAsTheirRowsSay) {
  // Pairs of a layout number and its count of columns, for layouts 1 to 19. A column added to a
  // layout has to be counted here too.
  const std::pair<int, size_t> counts[] = {
      {1, 8},  {2, 13}, {3, 5},   {4, 1},   {5, 1},   {6, 1},   {7, 24},  {8, 8},  {9, 7}, {10, 8},
      {11, 8}, {12, 6}, {13, 14}, {14, 14}, {15, 14}, {16, 18}, {17, 13}, {18, 3}, {19, 6}};
  for (const auto &[layout, count] : counts)
    EXPECT_EQ(CatalogLayout(layout).size(), count) << "layout " << layout;
  auto tables = metadata_->GetTables("", "vendas", "nfe", {});
  std::shared_ptr<IDbResultSetMetadata> columns = tables->GetMetadata();
  // Result set columns are numbered from 1, so 4 is the fourth column.
  EXPECT_EQ(columns->GetColumnLabel(4), "TABLE_TYPE");
  EXPECT_EQ(columns->GetPrecision(4), 255);
  auto types = metadata_->GetTypeInfo()->GetMetadata();
  EXPECT_EQ(types->GetColumnLabel(8), "CASE_SENSITIVE");
  EXPECT_EQ(types->GetColumnType(8), stBoolean);
  // A boolean column has no length, so its precision is 0, against 255 for the text column above.
  EXPECT_EQ(types->GetPrecision(8), 0);
}

TEST_F(MetadataTest, CatalogAnswersAreCachedUnderTheirKeys) {
  // The test catalog files its keys under "schema.table", the two names joined by a dot.
  catalog_->primaryKeys["vendas.nfe"] = {"id"};
  metadata_->GetTables("", "vendas", "nfe", {"TABLE", "VIEW"});
  metadata_->GetTables("", "vendas", "nfe", {});
  metadata_->GetIndexInfo("", "vendas", "nfe", true, false);
  metadata_->GetBestRowIdentifier("", "vendas", "nfe", 2, true);
  metadata_->GetUDTs("", "", "t", {1, 22});
  // A key is the question's name and its arguments joined by colons. An empty catalog leaves two
  // colons in a row, and an empty catalog and schema three. Booleans are written as -1 for true
  // and 0 for false: unique true and approximate false end in ":-1:0". List entries are appended
  // one by one, and an empty list adds nothing.
  for (const char *key : {"get-tables::vendas:nfe:TABLE:VIEW", "get-tables::vendas:nfe",
                          "get-index-info::vendas:nfe:-1:0",
                          "get-best-row-identifier::vendas:nfe:2:-1", "get-udts:::t:1:22"})
    EXPECT_NE(catalog_->Cached(key), nullptr) << key;
  // Asking for TABLE and VIEW does not also store an answer for TABLE alone.
  EXPECT_EQ(catalog_->Cached("get-tables::vendas:nfe:TABLE"), nullptr);
  EXPECT_EQ(Column(*metadata_->GetPrimaryKeys("", "vendas", "nfe"), "COLUMN_NAME"),
            std::vector<std::string>{"id"});
  EXPECT_EQ(Column(*metadata_->GetPrimaryKeys("", "vendas", "nfe"), "COLUMN_NAME"),
            std::vector<std::string>{"id"});
  // Two questions, one call: the second answer came from the cache.
  EXPECT_EQ(catalog_->getPrimaryKeysCalls, 1);
  // Key parts are compared with their case, so "Vendas" misses the entry for "vendas" and reaches
  // the catalog again.
  metadata_->GetPrimaryKeys("", "Vendas", "nfe"); // another key
  EXPECT_EQ(catalog_->getPrimaryKeysCalls, 2);
  metadata_->ClearCache();
  // The same question as at the start, but the cleared cache makes it the third call.
  metadata_->GetPrimaryKeys("", "vendas", "nfe");
  EXPECT_EQ(catalog_->getPrimaryKeysCalls, 3);
}

TEST_F(MetadataTest, ClonesFromTheCacheAreIndependent) {
  catalog_->primaryKeys["vendas.nfe"] = {"id", "serie"};
  // Fills the cache, so that both answers taken below are copies of the stored rows.
  metadata_->GetPrimaryKeys("", "vendas", "nfe");
  auto first = metadata_->GetPrimaryKeys("", "vendas", "nfe");
  EXPECT_EQ(first->GetConcurrency(), rcReadOnly);
  EXPECT_TRUE(first->IsBeforeFirst());
  ASSERT_TRUE(first->Next());
  // The first copy has been moved and is now closed. If copies shared their cursor or rows with
  // the cache, the second could not be read in full.
  first->Close();
  auto second = metadata_->GetPrimaryKeys("", "vendas", "nfe");
  EXPECT_EQ(Column(*second, "COLUMN_NAME"), (std::vector<std::string>{"id", "serie"}));
  // The sequence numbers of the key's columns start at 1 and follow the order in the catalog.
  EXPECT_EQ(Column(*second, "KEY_SEQ"), (std::vector<std::string>{"1", "2"}));

  // The base answer: first the empty updatable set itself, then read-only copies.
  auto procedures = metadata_->GetProcedures("", "", "");
  EXPECT_EQ(procedures->GetConcurrency(), rcUpdatable);
  EXPECT_EQ(metadata_->GetProcedures("", "", "")->GetConcurrency(), rcReadOnly);
}

TEST_F(MetadataTest, BestRowIdentifierPrefersThePrimaryKeyThenAUniqueIndex) {
  // The last two columns, the bytes foto and the character stream xml, are there to be left out
  // when the answer has to fall back on ordinary columns.
  catalog_->AddTable("vendas", "nfe",
                     {{"id", stInteger, 0, true, ""},
                      {"chave", stString, 0, true, ""},
                      {"serie", stShort, 0, true, ""},
                      {"foto", stBytes, 1, true, ""},
                      {"xml", stAsciiStream, 1, true, "", true}});
  struct Case {
    std::vector<std::string> primaryKey;
    // Index name and column, one pair for each column of an index.
    std::vector<std::pair<std::string, std::string>> indexes;
    std::vector<std::string> columns;
  };
  // The key wins even when a unique index exists. Without a key, the first index answers with all
  // its columns: nfe_chave gives chave and serie, and nfe_outro is ignored. With neither, the row
  // is identified by the columns that are not large values: id, chave and serie.
  const Case cases[] = {
      {{"id"}, {{"nfe_chave", "chave"}}, {"id"}},
      {{},
       {{"nfe_chave", "chave"}, {"nfe_chave", "serie"}, {"nfe_outro", "id"}},
       {"chave", "serie"}},
      {{}, {}, {"id", "chave", "serie"}},
  };
  for (const Case &c : cases) {
    // All cases ask with the same arguments and so share one cache key. Without this, the second
    // case would still see the first one's answer, id.
    metadata_->ClearCache();
    catalog_->primaryKeys["vendas.nfe"] = c.primaryKey;
    catalog_->uniqueIndexes["vendas.nfe"] = c.indexes;
    auto rows = metadata_->GetBestRowIdentifier("", "vendas", "nfe", 0, false);
    EXPECT_EQ(Column(*rows, "COLUMN_NAME"), c.columns);
    // Column left the cursor at the end; without rewinding, the loop would run zero times and
    // check nothing.
    rows->BeforeFirst();
    while (rows->Next()) {
      // The rows report scope 2 although the question was asked with 0.
      EXPECT_EQ(rows->GetShortByName("SCOPE"), 2);
      EXPECT_EQ(rows->GetShortByName("PSEUDO_COLUMN"), 1);
    }
  }
  // Asks again after the last case, which has neither key nor index, so the first row is id.
  // DATA_TYPE holds the number of the SQL type, and the size of an Integer is its 4 bytes.
  auto rows = metadata_->GetBestRowIdentifier("", "vendas", "nfe", 0, false);
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetShortByName("DATA_TYPE"), static_cast<int16_t>(stInteger));
  EXPECT_EQ(rows->GetStringByName("TYPE_NAME"), "Integer");
  EXPECT_EQ(rows->GetIntByName("COLUMN_SIZE"), 4);
}

TEST_F(MetadataTest, UserNameComesFromUidElseUsername) {
  connection_->GetParameters().Add("username=bia");
  EXPECT_EQ(metadata_->GetUserName(), "bia");
  connection_->GetParameters().Add("UID=ana");
  // With both present UID is preferred, although username was added first.
  EXPECT_EQ(metadata_->GetUserName(), "ana");
}
