// The catalog over libvekt_sqlite28.so, against what sqlite3 itself reports.
#include "db/drivers/sqlite/metadata.h"

#include "db/drivers/sqlite/tests/fixture.h"

#include <sstream>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::sqlite;
using namespace vekt::db::sqlite::testing;
using enum TDbSQLType;
using enum TDbLoggingCategory;

namespace {
/// The named columns of every row, "|" between values, "<null>" for nulls.
std::vector<std::string> Rows(IDbResultSet &rows, const std::vector<std::string> &columns) {
  std::vector<std::string> out;
  // Reads the set to its end, so a result set can be passed in only once.
  while (rows.Next()) {
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) {
      // WasNull speaks of the value read last, so the text is fetched first; without it a null
      // would look like an empty text.
      std::string value = rows.GetStringByName(columns[i]);
      line += (i ? "|" : "") + (rows.WasNull() ? "<null>" : value);
    }
    out.push_back(line);
  }
  return out;
}

// Brings the tool's output into the shape Rows gives. The newline at the end adds no empty entry,
// and empty output gives an empty list, which equals a result set without rows.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The schema is made by the sqlite3 tool, so the catalog is asked about tables the driver had no
// part in creating.
class DbSQLiteMetadata : public DbSQLite {
protected:
  void SetUp() override {
    DbSQLite::SetUp();
    // items has a single INTEGER key, an automatic index from UNIQUE, two indexes made by name and
    // a default with a quote in it. pair has a key of two columns and a column without a type.
    // O'Brien breaks a query that does not double the quote in a name.
    Sqlite3(
        "CREATE TABLE items (id INTEGER PRIMARY KEY, code TEXT UNIQUE,"
        " qty INTEGER NOT NULL DEFAULT 0, price NUMERIC(10,2), note VARCHAR(20) DEFAULT 'it''s');"
        "CREATE UNIQUE INDEX items_price ON items (price, qty);"
        "CREATE INDEX items_note ON items (note);"
        "CREATE TABLE pair (a INTEGER, b TEXT, c, PRIMARY KEY (a, b));"
        "CREATE TABLE \"O'Brien\" (name TEXT PRIMARY KEY);"
        "CREATE TABLE item_x (v); CREATE TABLE itemsX (v);"
        "CREATE VIEW items_view AS SELECT id FROM items;");
    // Connects through the fixture, which keeps the connection in its own list too and closes it
    // in TearDown.
    connection_ = Connect();
    metadata_ = connection_->GetMetadata();
  }

  std::shared_ptr<TDbSQLiteConnection> connection_;
  std::shared_ptr<IDbDatabaseMetadata> metadata_;
};

TEST_F(DbSQLiteMetadata, TablesByTypeAndPattern) {
  const std::vector<std::string> columns = {"TABLE_NAME", "TABLE_TYPE"};
  EXPECT_EQ(Rows(*metadata_->GetTables("", "", "item%", {"TABLE"}), columns),
            (std::vector<std::string>{"items|TABLE", "item_x|TABLE", "itemsX|TABLE"}));
  // An empty list of types takes tables and views alike, with the view after the tables.
  EXPECT_EQ(
      Rows(*metadata_->GetTables("", "", "item%", {}), columns),
      (std::vector<std::string>{"items|TABLE", "item_x|TABLE", "itemsX|TABLE", "items_view|VIEW"}));
  // An empty name pattern takes every name, and the type is matched in either case.
  EXPECT_EQ(Rows(*metadata_->GetTables("", "", "", {"view"}), columns),
            (std::vector<std::string>{"items_view|VIEW"}));
  // "_" is LIKE's single character.
  EXPECT_EQ(Rows(*metadata_->GetTables("", "", "item_", {"TABLE"}), columns),
            (std::vector<std::string>{"items|TABLE"}));
  EXPECT_EQ(Rows(*metadata_->GetTables("", "", "O'Brien", {}), columns),
            (std::vector<std::string>{"O'Brien|TABLE"}));
  recorder_->Events.clear();
  EXPECT_TRUE(Rows(*metadata_->GetTables("", "", "%", {"SYSTEM TABLE"}), columns).empty());
  // No table can be of this type, and the empty log shows that the answer is given without asking
  // the database.
  EXPECT_TRUE(recorder_->Messages(lcExecute).empty());
  // An attached database is the catalog.
  Sqlite3("CREATE TABLE remote (r)", folder_.File("other.db"));
  connection_->CreateStatement()->ExecuteUpdate("ATTACH DATABASE '" + folder_.File("other.db") +
                                                "' AS \"other db\"");
  // ATTACH holds for one connection only, so the table is found because the metadata works on the
  // connection that attached the file. The blank in the name makes quoting necessary.
  EXPECT_EQ(Rows(*metadata_->GetTables("other db", "", "", {"TABLE"}),
                 {"TABLE_CAT", "TABLE_NAME", "TABLE_TYPE"}),
            (std::vector<std::string>{"other db|remote|TABLE"}));

  EXPECT_EQ(Rows(*metadata_->GetTableTypes(), {"TABLE_TYPE"}),
            (std::vector<std::string>{"TABLE", "VIEW"}));
}

TEST_F(DbSQLiteMetadata, ColumnsFromTableInfo) {
  const std::vector<std::string> columns = {
      "TABLE_CAT",        "TABLE_NAME",     "COLUMN_NAME", "DATA_TYPE",   "TYPE_NAME",
      "COLUMN_SIZE",      "DECIMAL_DIGITS", "NULLABLE",    "IS_NULLABLE", "COLUMN_DEF",
      "ORDINAL_POSITION", "AUTO_INCREMENT", "SEARCHABLE",  "READONLY"};
  // DATA_TYPE comes back as the number of the enum value, so the expected text is built from the
  // enum and not from fixed digits.
  auto type = [](TDbSQLType t) { return std::to_string(static_cast<int>(t)); };
  // Size and digits are taken from the declared type: NUMERIC(10,2) gives NUMERIC, 10 and 2,
  // VARCHAR(20) gives 20 and 0, a bare TEXT gives 0 and 0. Defaults come as SQL literals, so 0
  // reads '0' and it's keeps its doubled quote, while a column without a default gives null. Only
  // NOT NULL makes a column not nullable; the key id still says YES.
  EXPECT_EQ(
      Rows(*metadata_->GetColumns("", "", "items", ""), columns),
      (std::vector<std::string>{
          "<null>|items|id|" + type(stInteger) + "|INTEGER|0|0|1|YES|<null>|1|True|True|False",
          "<null>|items|code|" + type(stAsciiStream) + "|TEXT|0|0|1|YES|<null>|2|False|True|False",
          "<null>|items|qty|" + type(stInteger) + "|INTEGER|0|0|0|NO|'0'|3|False|True|False",
          "<null>|items|price|" + type(stDouble) + "|NUMERIC|10|2|1|YES|<null>|4|False|True|False",
          "<null>|items|note|" + type(stString) +
              "|VARCHAR|20|0|1|YES|'it''s'|5|False|True|False"}));
  // A key of TEXT, and a key of two columns, give no auto-increment.
  EXPECT_EQ(Rows(*metadata_->GetColumns("", "", "O'Brien", ""), {"COLUMN_NAME", "AUTO_INCREMENT"}),
            (std::vector<std::string>{"name|False"}));
  // The column a is INTEGER and part of the key, but shares the key with b, so it does not count
  // as auto-increment.
  EXPECT_EQ(Rows(*metadata_->GetColumns("", "", "pair", ""), {"COLUMN_NAME", "AUTO_INCREMENT"}),
            (std::vector<std::string>{"a|False", "b|False", "c|False"}));

  // A repeated question is answered from the cache.
  recorder_->Events.clear();
  // The same four arguments as in the first question of this test; five rows with no statement in
  // the log can only come from the cache.
  EXPECT_EQ(Rows(*metadata_->GetColumns("", "", "items", ""), {"COLUMN_NAME"}).size(), 5u);
  EXPECT_TRUE(recorder_->Messages(lcExecute).empty());
}

// The column pattern is read as the library's own LIKE reads it ("%", "_",
// letters in either case); an empty pattern takes every column.
TEST_F(DbSQLiteMetadata, ColumnsMatchTheColumnPatternAsLikeDoes) {
  // The tool's LIKE supplies the expected names, so the patterns need no list of answers. "PRI%"
  // finds price across case, "p_i%e" mixes both wildcards, and "none" must give nothing on either
  // side.
  for (const std::string pattern :
       {"", "%", "q%", "%e", "_ty", "PRI%", "p_i%e", "%o%e", "i_", "%%d", "note_", "none"}) {
    SCOPED_TRACE(pattern);
    // An empty pattern means every column here, but LIKE '' would match none, so the condition is
    // left out.
    const std::string where = pattern.empty() ? "" : " WHERE name LIKE '" + pattern + "'";
    EXPECT_EQ(Rows(*metadata_->GetColumns("", "", "items", pattern), {"COLUMN_NAME"}),
              Lines(Sqlite3("SELECT name FROM pragma_table_info('items')" + where)));
  }
  // A column picked out keeps its place in the table.
  EXPECT_EQ(Rows(*metadata_->GetColumns("", "", "items", "NOTE"),
                 {"TABLE_NAME", "COLUMN_NAME", "ORDINAL_POSITION"}),
            (std::vector<std::string>{"items|note|5"}));

  // Names in UTF-8, as the library keeps them: "_" is one letter of any
  // length, and only A to Z match their other case.
  Sqlite3("CREATE TABLE letters (\"pre\xC3\xA7o\", \"\xC3\xA7x\", prexo, xx, \"\xC3\x87X\")");
  // "\xC3\xA7" is one letter of two bytes. "pre_o" must find both five-letter names, while
  // "pre__o" and "__x" must find nothing; a match by bytes would wrongly take the first and second
  // column for them. The patterns with that letter and its capital must not find each other's
  // columns.
  for (const std::string pattern : {"pre_o", "_x", "PRE_O", "__x", "%\xC3\xA7%", "%\xC3\x87%",
                                    "pre%o", "_", "%_x", "pre__o", "\xC3\xA7_"}) {
    SCOPED_TRACE(pattern);
    EXPECT_EQ(Rows(*metadata_->GetColumns("", "", "letters", pattern), {"COLUMN_NAME"}),
              Lines(Sqlite3("SELECT name FROM pragma_table_info('letters') WHERE name LIKE '" +
                            pattern + "'")));
  }
}

TEST_F(DbSQLiteMetadata, KeysAndIndexes) {
  // KEY_SEQ counts from 1 through the columns of the key; c is not part of it and gives no row.
  EXPECT_EQ(
      Rows(*metadata_->GetPrimaryKeys("", "", "pair"), {"TABLE_NAME", "COLUMN_NAME", "KEY_SEQ"}),
      (std::vector<std::string>{"pair|a|1", "pair|b|2"}));
  EXPECT_EQ(Rows(*metadata_->GetPrimaryKeys("", "", "O'Brien"), {"COLUMN_NAME", "KEY_SEQ"}),
            (std::vector<std::string>{"name|1"}));
  const std::vector<std::string> columns = {"INDEX_NAME", "NON_UNIQUE", "ORDINAL_POSITION",
                                            "COLUMN_NAME", "ASC_OR_DESC"};
  // The automatic index of the UNIQUE constraint is left out.
  EXPECT_EQ(Rows(*metadata_->GetIndexInfo("", "", "items", false, false), columns),
            (std::vector<std::string>{"items_note|True|1|note|A", "items_price|False|1|price|A",
                                      "items_price|False|2|qty|A"}));
  // Asking for unique indexes drops items_note. An index of two columns gives one row for each,
  // told apart by ORDINAL_POSITION.
  EXPECT_EQ(Rows(*metadata_->GetIndexInfo("", "", "items", true, false), columns),
            (std::vector<std::string>{"items_price|False|1|price|A", "items_price|False|2|qty|A"}));
  // The TEXT key has an automatic index as well, and that is left out like the one of a UNIQUE
  // constraint.
  EXPECT_TRUE(Rows(*metadata_->GetIndexInfo("", "", "O'Brien", false, false), columns).empty());
}

TEST_F(DbSQLiteMetadata, AnswersMatchSqlite3sOwnCatalog) {
  for (const char *table : {"items", "pair", "O'Brien"}) {
    // Only the tool's SQL needs the doubled quote; the metadata calls below get the plain name and
    // must do their own quoting.
    std::string quoted =
        std::string(table) == "O'Brien" ? "'O''Brien'" : "'" + std::string(table) + "'";
    std::vector<std::string> names;
    for (const std::string &line :
         Lines(Sqlite3("SELECT name FROM pragma_table_info(" + quoted + ")")))
      names.push_back(line);
    EXPECT_EQ(Rows(*metadata_->GetColumns("", "", table, ""), {"COLUMN_NAME"}), names) << table;
    std::vector<std::string> keys;
    // Ordered by cid, so key columns are expected in the order of the table, which for pair is
    // also the order of the key.
    for (const std::string &line : Lines(Sqlite3("SELECT name FROM pragma_table_info(" + quoted +
                                                 ") WHERE pk > 0 ORDER BY cid")))
      keys.push_back(line);
    EXPECT_EQ(Rows(*metadata_->GetPrimaryKeys("", "", table), {"COLUMN_NAME"}), keys) << table;
  }
  std::vector<std::string> indexed;
  // Origin 'c' keeps the indexes made by CREATE INDEX and leaves out those SQLite makes for UNIQUE
  // and PRIMARY KEY. The order by name and then seqno is the one GetIndexInfo has to answer in, as
  // the lists are compared in sequence.
  for (const std::string &line :
       Lines(Sqlite3("SELECT l.name || '|' || i.name FROM pragma_index_list('items') l,"
                     " pragma_index_info(l.name) i WHERE l.origin = 'c' ORDER BY l.name, i.seqno")))
    indexed.push_back(line);
  EXPECT_EQ(
      Rows(*metadata_->GetIndexInfo("", "", "items", false, false), {"INDEX_NAME", "COLUMN_NAME"}),
      indexed);
}

TEST_F(DbSQLiteMetadata, TypeInfoAndFixedAnswers) {
  auto types = metadata_->GetTypeInfo();
  int rows = 0;
  std::vector<std::string> autoIncrement;
  while (types->Next()) {
    ++rows;
    if (types->GetBooleanByName("AUTO_INCREMENT"))
      autoIncrement.push_back(types->GetStringByName("TYPE_NAME"));
    if (types->GetStringByName("TYPE_NAME") == "VARCHAR") {
      EXPECT_EQ(types->GetStringByName("LITERAL_PREFIX"), "'");
      EXPECT_EQ(types->GetShortByName("DATA_TYPE"), static_cast<int16_t>(stString));
    }
    if (types->GetStringByName("TYPE_NAME") == "BIGINT") {
      EXPECT_EQ(types->GetIntByName("PRECISION"), 16);
      // Numbers are written without quotes, so the prefix is null and not an empty text.
      EXPECT_TRUE(types->IsNullByName("LITERAL_PREFIX"));
    }
  }
  // The total catches a type added or dropped that the checks by name in the loop would pass over.
  EXPECT_EQ(rows, 22);
  EXPECT_EQ(autoIncrement, (std::vector<std::string>{"INTEGER"}));

  // All answers are turned into text so that one loop can compare them: to_string makes a bool "1"
  // or "0". The keyword list is compared by its first 21 characters only, the length of the
  // expected text.
  const std::pair<std::string, std::string> answers[] = {
      {metadata_->GetDatabaseProductName(), "SQLite"},
      {metadata_->GetDatabaseProductVersion(), ""},
      {metadata_->GetDriverName(), "Vekt Database Connectivity Driver for SQLite"},
      {metadata_->GetNumericFunctions(), "ABS,MAX,MIN,RANDOM,ROUND"},
      {metadata_->GetStringFunctions(), "LENGTH,LIKE,LOWER,SOUNDEX,SUBSTRING,UPPER"},
      {metadata_->GetSystemFunctions(), "LAST_INSERT_ROWID,SQLITE_VERSION,TYPEOF"},
      {metadata_->GetTimeDateFunctions(), ""},
      {metadata_->GetSearchStringEscape(), "//"},
      {metadata_->GetCatalogTerm(), "database"},
      {metadata_->GetCatalogSeparator(), "."},
      {metadata_->GetSQLKeywords().substr(0, 21), "ALL,AND,AS,BETWEEN,BY"},
      // Ours: names keep their case and need no quotes for it.
      {std::to_string(metadata_->StoresMixedCaseIdentifiers()), "1"},
      {std::to_string(metadata_->StoresUpperCaseIdentifiers()), "0"},
      {std::to_string(
           metadata_->SupportsTransactionIsolationLevel(TDbTransactIsolationLevel::tiSerializable)),
       "1"},
      {std::to_string(metadata_->SupportsTransactionIsolationLevel(
           TDbTransactIsolationLevel::tiReadCommitted)),
       "0"},
      {std::to_string(metadata_->SupportsResultSetConcurrency(rtScrollInsensitive, rcUpdatable)),
       "1"},
      {std::to_string(metadata_->SupportsFullOuterJoins()), "0"},
      {std::to_string(metadata_->GetMaxConnections()), "1"},
      {std::to_string(metadata_->GetMaxCharLiteralLength()), "65535"},
  };
  for (const auto &[answer, expected] : answers)
    EXPECT_EQ(answer, expected);
}
} // namespace
