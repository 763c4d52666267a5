// The Interbase/Firebird catalog and generators against the private Firebird
// 3 server of scripts/with-firebird: a schema made by isql-fb, read through
// the catalog and compared with isql-fb's SHOW commands.
#include <gtest/gtest.h>

#include "db/drivers/interbase/metadata.h"

#include "db/core/driver_manager.h"
#include "db/drivers/interbase/connection.h"
#include "db/drivers/interbase/tests/server_fixture.h"
#include "db/drivers/interbase/utils.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <functional>
#include <map>
#include <set>
#include <sstream>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::interbase;
using vekt::db::interbase::testing::DbInterbaseDriver;
using vekt::db::interbase::testing::TRecorder;
using vekt::testing::MessageOf;

namespace {
using Metadata = TDbInterbase6DatabaseMetadata;

// Every row of \p rows as column name -> text ("(null)" for null).
std::vector<std::map<std::string, std::string>> Rows(const std::shared_ptr<IDbResultSet> &rows) {
  // Reads the set once from start to end and closes it, so a caller must keep the returned copy.
  // Rows keep the order of the server, while columns are sorted by label. Two columns with the
  // same label would collapse into one, the later value winning.
  std::vector<std::map<std::string, std::string>> all;
  auto metadata = rows->GetMetadata();
  while (rows->Next()) {
    std::map<std::string, std::string> row;
    for (int i = 1; i <= metadata->GetColumnCount(); ++i) {
      std::string text = rows->GetString(i);
      // WasNull speaks of the value read last, so GetString has to come before it for each column.
      // A field that really holds the text (null) would look the same as a null here.
      row[metadata->GetColumnLabel(i)] = rows->WasNull() ? "(null)" : text;
    }
    all.push_back(row);
  }
  rows->Close();
  return all;
}

// The rows whose \p column is \p value.
std::vector<std::map<std::string, std::string>>
Where(const std::vector<std::map<std::string, std::string>> &rows, const std::string &column,
      const std::string &value) {
  // Compares through at(), which throws when a row has no such column, so a misspelt column name
  // fails the test instead of quietly matching nothing. With no rows at all the name is never
  // checked. The order of the rows is kept.
  std::vector<std::map<std::string, std::string>> found;
  for (const auto &row : rows)
    if (row.at(column) == value)
      found.push_back(row);
  return found;
}

// A metadata whose server version text the test sets.
class TVersionedMetadata : public TDbInterbase6DatabaseMetadata {
public:
  // Takes a bare pointer, so the connection has to outlive this object. The test that uses it
  // holds the connection in the fixture and this object as a local, which goes first.
  TVersionedMetadata(IDbConnection *connection, const std::string &version)
      : TDbInterbase6DatabaseMetadata(connection, "") {
    // An inherited member cannot stand in the initializer list, so it is set here, after the base
    // is built and before any catalog call can choose a query by it.
    serverVersion_ = version;
  }
};

// Gives each test the same small schema: a two-column primary key, a foreign key onto it, a domain
// default, a quoted mixed-case column, a view, a procedure, a sequence and grants to another user.
// The expected counts in the tests (2 tables, 7 columns, 2 unique key columns) follow from this
// script, so a change to it must be carried into them.
class DbInterbaseCatalog : public DbInterbaseDriver {
protected:
  void SetUp() override {
    DbInterbaseDriver::SetUp();
    // SET TERM changes the terminator to ^ while the procedure is defined. Otherwise isql-fb would
    // end the statement at the first semicolon inside the procedure body.
    std::string output = RunIsql(
        "CREATE DOMAIN d_amount AS NUMERIC(18,4) DEFAULT 0;\n"
        "CREATE TABLE customers (id INTEGER NOT NULL, region INTEGER NOT NULL, "
        "name VARCHAR(40) DEFAULT 'abc', code CHAR(3), amount d_amount, qty INTEGER DEFAULT 0, "
        "\"Mixed\" INTEGER, PRIMARY KEY (id, region));\n"
        "CREATE TABLE orders (id INTEGER NOT NULL PRIMARY KEY, customer INTEGER, region "
        "INTEGER, note VARCHAR(20), FOREIGN KEY (customer, region) REFERENCES customers (id, "
        "region) ON DELETE CASCADE);\n"
        "CREATE UNIQUE INDEX orders_note ON orders (note);\n"
        "CREATE VIEW order_view AS SELECT o.id, c.name FROM orders o JOIN customers c "
        "ON c.id = o.customer AND c.region = o.region;\n"
        "SET TERM ^;\n"
        "CREATE PROCEDURE calc (x INTEGER, y INTEGER) RETURNS (r INTEGER, s INTEGER) AS "
        "BEGIN r = x + y; s = x * y; SUSPEND; END^\n"
        "SET TERM ;^\n"
        "CREATE SEQUENCE gen_orders;\n"
        "GRANT SELECT ON customers TO clerk;\n"
        "GRANT UPDATE (name) ON customers TO clerk;\n"
        "COMMIT;\n");
    // isql-fb prints nothing when such a script succeeds, so any output is an error message. The
    // fatal check leaves SetUp, and googletest then does not run the test body against half a
    // schema.
    ASSERT_EQ(output, "");
    // Opened only after the script has committed, so that the connection's first transaction can
    // already see the schema.
    connection_ = Open();
  }

  // The reference is good only while connection_ holds the connection. Calls made one after
  // another are meant to reach the same metadata with its cache, which the test that counts column
  // queries relies on.
  IDbDatabaseMetadata &Catalog() { return *connection_->GetMetadata(); }

  // The words of isql-fb's output for \p script.
  std::set<std::string> IsqlWords(const std::string &script) {
    // Splits at white space, because SHOW lists names side by side in columns. This suits names
    // without blanks only, and the set drops both order and repetition.
    std::set<std::string> words;
    std::istringstream output(RunIsql(script));
    for (std::string word; output >> word;)
      words.insert(word);
    return words;
  }

  // isql-fb's output lines for \p script that contain \p text.
  std::vector<std::string> IsqlLines(const std::string &script, const std::string &text) {
    // The match is case-sensitive and may lie anywhere in the line, so callers pick a text that
    // headings and unrelated lines do not contain.
    std::vector<std::string> lines;
    std::istringstream output(RunIsql(script));
    for (std::string line; std::getline(output, line);)
      if (line.find(text) != std::string::npos)
        lines.push_back(line);
    return lines;
  }

  std::shared_ptr<TDbInterbase6Connection> connection_;
};
} // namespace

TEST(DbInterbaseMetadata, NameConditionsOfPatterns) {
  // A name without an active wildcard becomes an equality; one with a wildcard becomes a like with
  // a further % appended. In the source, "A\\_B" is the pattern A\_B, whose backslash makes the
  // underscore plain and is then dropped. "A\\\\_B" is A\\_B: the first backslash is used up on
  // the second, the underscore stays a wildcard, and the result is like 'A\_B%'.
  struct {
    const char *Name;
    std::string Pattern;
    std::string Condition;
  } cases[] = {
      {"a beginning: like, its own % and the appended one", "ABC%", "X || '' like 'ABC%%'"},
      {"an escaped underscore: equality without the backslash", "A\\_B", "X = 'A_B'"},
      {"an unescaped underscore: like", "A_B", "X || '' like 'A_B%'"},
      {"an escaped backslash escapes nothing", "A\\\\_B", "X || '' like 'A\\_B%'"},
      {"empty: no condition", "", ""},
      {"%: no condition", "%", ""},
      {"a quote is doubled", "O'X", "X = 'O''X'"},
      {"62 characters pass", std::string(62, 'N'), "X = '" + std::string(62, 'N') + "'"},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(Metadata::ConstructNameCondition(row.Pattern, "X"), row.Condition);
  }
  // One character more than the longest accepted pattern in the table above, so both sides of the
  // limit are held: 62 passes, 63 throws.
  EXPECT_EQ(MessageOf<EDbSQLException>(
                [] { Metadata::ConstructNameCondition(std::string(63, 'N'), "X"); }),
            "Pattern is too long");

  // Codes are case-sensitive, and an unknown or empty code gives an empty name instead of an
  // exception.
  struct {
    const char *Code;
    const char *Name;
  } privileges[] = {{"S", "SELECT"},    {"I", "INSERT"}, {"U", "UPDATE"}, {"D", "DELETE"},
                    {"R", "REFERENCE"}, {"s", ""},       {"X", ""},       {"", ""}};
  for (const auto &row : privileges)
    EXPECT_EQ(Metadata::PrivilegeName(row.Code), row.Name) << row.Code;
}

// The fixed answers and those chosen for Firebird 3, as one table.
TEST(DbInterbaseMetadata, AnswersOfFirebird) {
  auto driver = std::make_shared<TDbInterbase6Driver>();
  // Open is never called on this connection, and its address is not that of the test server, so
  // the answers below have to come without running a query.
  auto connection = driver->Connect("zdbc:firebird-1.5://h/db", nullptr);
  IDbDatabaseMetadata &m = *connection->GetMetadata();
  using T = TDbTransactIsolationLevel;
  // Each answer is a function returning text, so strings, numbers and flags fit one table. Nothing
  // is asked until the loop below runs, and a failure there names its row.
  struct {
    const char *Name;
    std::function<std::string()> Answer;
    std::string Expected;
  } cases[] = {
      {"product", [&] { return m.GetDatabaseProductName(); }, "Interbase/Firebird"},
      {"version", [&] { return m.GetDatabaseProductVersion(); }, "6.0+"},
      {"driver", [&] { return m.GetDriverName(); },
       "Vekt Database Connectivity Driver for Interbase and Firebird"},
      {"escape", [&] { return m.GetSearchStringEscape(); }, "\\"},
      {"extra characters", [&] { return m.GetExtraNameCharacters(); }, "$"},
      {"procedure term", [&] { return m.GetProcedureTerm(); }, "PROCEDURE"},
      {"quote", [&] { return m.GetIdentifierQuoteString(); }, "\""},
      {"functions", [&] { return m.GetNumericFunctions() + m.GetStringFunctions(); }, ""},
      {"isolation levels: none, uncommitted, committed, repeatable, serializable",
       [&] {
         // One digit for each level in the order listed: 00111 means that none and uncommitted
         // reads are refused, while the three stronger levels are accepted.
         std::string flags;
         for (T level : {T::tiNone, T::tiReadUncommitted, T::tiReadCommitted, T::tiRepeatableRead,
                         T::tiSerializable})
           flags += m.SupportsTransactionIsolationLevel(level) ? "1" : "0";
         return flags;
       },
       "00111"},
      {"default isolation",
       [&] { return std::to_string(static_cast<int>(m.GetDefaultTransactionIsolation())); },
       std::to_string(static_cast<int>(T::tiRepeatableRead))},
      {"result set types: forward-only, scroll-insensitive, scroll-sensitive",
       [&] {
         // std::to_string turns a bool into 1 or 0, so a group of flags compares as one string.
         // The last type is given as the bare number 2 and must be refused.
         return std::to_string(m.SupportsResultSetType(rtForwardOnly)) +
                std::to_string(m.SupportsResultSetType(rtScrollInsensitive)) +
                std::to_string(m.SupportsResultSetType(2));
       },
       "110"},
      {"concurrency: forward-only read-only and updatable, cached read-only and updatable",
       [&] {
         // The single 0 in 1011 is the second pair: a forward-only set cannot be updatable, while
         // a scroll-insensitive one can.
         return std::to_string(m.SupportsResultSetConcurrency(rtForwardOnly, rcReadOnly)) +
                std::to_string(m.SupportsResultSetConcurrency(rtForwardOnly, rcUpdatable)) +
                std::to_string(m.SupportsResultSetConcurrency(rtScrollInsensitive, rcReadOnly)) +
                std::to_string(m.SupportsResultSetConcurrency(rtScrollInsensitive, rcUpdatable));
       },
       "1011"},
      {"identifiers stored upper-case only",
       [&] {
         // The last flag is about quoted names: they keep their case, as the column "Mixed" of the
         // catalog schema does, while unquoted names are stored in upper case.
         return std::to_string(m.StoresUpperCaseIdentifiers()) +
                std::to_string(m.StoresLowerCaseIdentifiers()) +
                std::to_string(m.StoresMixedCaseIdentifiers()) +
                std::to_string(m.StoresMixedCaseQuotedIdentifiers());
       },
       "1001"},
      {"procedures, unions, subqueries, outer joins",
       [&] {
         return std::to_string(m.SupportsStoredProcedures()) +
                std::to_string(m.SupportsUnionAll()) +
                std::to_string(m.SupportsCorrelatedSubqueries()) +
                std::to_string(m.SupportsFullOuterJoins());
       },
       "1111"},
      {"cursors across retaining commit and rollback; DDL in transactions",
       [&] {
         // The last digit is 0 because a DDL statement does not commit the transaction it runs in.
         return std::to_string(m.SupportsOpenCursorsAcrossCommit()) +
                std::to_string(m.SupportsOpenCursorsAcrossRollback()) +
                std::to_string(m.DataDefinitionCausesTransactionCommit());
       },
       "110"},
      {"name lengths", [&] { return std::to_string(m.GetMaxTableNameLength()); }, "31"},
      {"statement length", [&] { return std::to_string(m.GetMaxStatementLength()); }, "10485760"},
  };
  for (const auto &row : cases)
    EXPECT_EQ(row.Answer(), row.Expected) << row.Name;
  const std::string keywords = m.GetSQLKeywords();
  EXPECT_TRUE(keywords.starts_with("ACTIVE,AFTER,")) << keywords;
  // The blank before MESSAGE is part of the text. Code that splits this list at commas has to trim
  // the words, or it will look for one with a leading blank.
  EXPECT_NE(keywords.find(",MERGE, MESSAGE,"), std::string::npos);
  EXPECT_TRUE(keywords.ends_with(",WHILE,WORK"));
}

TEST_F(DbInterbaseCatalog, TablesOncePerRelationByType) {
  // Empty patterns and an empty list of types restrict nothing, so system tables come back too.
  auto all = Rows(Catalog().GetTables("", "", "", {}));
  std::map<std::string, std::string> types;
  for (const auto &row : all) {
    // Checked before the assignment below, which would hide a second row of the same name. A join
    // that multiplies relations would show up here.
    EXPECT_EQ(types.count(row.at("TABLE_NAME")), 0u) << row.at("TABLE_NAME") << " twice";
    types[row.at("TABLE_NAME")] = row.at("TABLE_TYPE");
  }
  // operator[] yields an empty string for a missing name, so a missing relation fails the
  // comparison instead of throwing. The empty entry it leaves behind is neither TABLE nor VIEW and
  // stays out of the sets below.
  EXPECT_EQ(types["CUSTOMERS"], "TABLE");
  EXPECT_EQ(types["ORDER_VIEW"], "VIEW");
  EXPECT_EQ(types["RDB$RELATIONS"], "SYSTEM TABLE");

  // The user's tables and views as isql-fb shows them.
  std::set<std::string> tables, views;
  // System tables are left out, because SHOW TABLES and SHOW VIEWS list only the user's relations.
  for (const auto &[name, type] : types) {
    if (type == "TABLE")
      tables.insert(name);
    if (type == "VIEW")
      views.insert(name);
  }
  EXPECT_EQ(tables, IsqlWords("SHOW TABLES;\n"));
  EXPECT_EQ(views, IsqlWords("SHOW VIEWS;\n"));

  auto onlyTables = Rows(Catalog().GetTables("", "", "%", {"TABLE"}));
  // If the rows of type TABLE are as many as all the rows, no other type slipped through. The 2 on
  // the next line are CUSTOMERS and ORDERS.
  EXPECT_EQ(Where(onlyTables, "TABLE_TYPE", "TABLE").size(), onlyTables.size());
  EXPECT_EQ(onlyTables.size(), 2u);
  auto beginning = Rows(Catalog().GetTables("", "", "ORDER%", {}));
  // Fatal, because the rows are indexed next. ORDERS comes first whether the sort goes by type or
  // by name, since S precedes an underscore in ASCII, so this check does not tell the two sorts
  // apart.
  ASSERT_EQ(beginning.size(), 2u);
  EXPECT_EQ(beginning[0].at("TABLE_NAME"), "ORDERS");
  EXPECT_EQ(beginning[1].at("TABLE_NAME"), "ORDER_VIEW");
  // A quote in a name is a character of the name, not the end of the literal.
  EXPECT_TRUE(Rows(Catalog().GetTables("", "", "O'X", {})).empty());
  auto kinds = Rows(Catalog().GetTableTypes());
  ASSERT_EQ(kinds.size(), 3u);
  EXPECT_EQ(kinds[0].at("TABLE_TYPE") + "," + kinds[1].at("TABLE_TYPE") + "," +
                kinds[2].at("TABLE_TYPE"),
            "TABLE,VIEW,SYSTEM TABLE");
}

TEST_F(DbInterbaseCatalog, ColumnsWithDefaultsOnceAskedOnceQueried) {
  auto recorder = std::make_shared<TRecorder>();
  // The listener is registered with the driver manager, not with this connection, so it is taken
  // off again as soon as the calls of interest are done.
  DriverManager()->AddLoggingListener(recorder);
  auto columns = Rows(Catalog().GetColumns("", "", "CUSTOMERS", ""));
  // Rows has read the first result to its end and closed it, so the equal second answer shows that
  // a kept result can be read again from the start.
  EXPECT_EQ(Rows(Catalog().GetColumns("", "", "CUSTOMERS", "")), columns);
  DriverManager()->RemoveLoggingListener(recorder);
  int queries = 0;
  // Each message that contains the FROM clause of the column query adds 1. Two requests with the
  // same arguments must leave the total at 1.
  for (const std::string &message : recorder->Messages)
    queries += message.find("FROM RDB$RELATION_FIELDS a") != std::string::npos;
  EXPECT_EQ(queries, 1);

  // Fatal, because the loop below indexes the expected table by the number of columns returned.
  ASSERT_EQ(columns.size(), 7u);
  // In the order of the table's definition. NUMERIC(18,4) gives 4 decimal digits, VARCHAR(40) an
  // octet length of 40 and CHAR(3) one of 3, while numeric columns have a null there. Booleans
  // read as text are True and False.
  struct {
    const char *Column;
    const char *Default;
    const char *Nullable;
    const char *IsNullable;
    const char *DecimalDigits;
    const char *OctetLength;
    const char *CaseSensitive;
  } expected[] = {
      {"ID", "(null)", "0", "NO", "0", "(null)", "False"},
      {"REGION", "(null)", "0", "NO", "0", "(null)", "False"},
      {"NAME", "'abc'", "1", "YES", "0", "40", "False"},
      {"CODE", "(null)", "1", "YES", "0", "3", "False"},
      {"AMOUNT", "0", "1", "YES", "4", "(null)", "False"}, // the domain's default
      {"QTY", "0", "1", "YES", "0", "(null)", "False"},
      {"Mixed", "(null)", "1", "YES", "0", "(null)", "True"},
  };
  for (size_t i = 0; i < columns.size(); ++i) {
    const auto &row = columns[i];
    SCOPED_TRACE(expected[i].Column);
    EXPECT_EQ(row.at("TABLE_NAME"), "CUSTOMERS");
    EXPECT_EQ(row.at("COLUMN_NAME"), expected[i].Column);
    // Positions count from 1, so the first row, at index 0, must say 1.
    EXPECT_EQ(row.at("ORDINAL_POSITION"), std::to_string(i + 1));
    EXPECT_EQ(row.at("COLUMN_DEF"), expected[i].Default);
    EXPECT_EQ(row.at("NULLABLE"), expected[i].Nullable);
    EXPECT_EQ(row.at("IS_NULLABLE"), expected[i].IsNullable);
    EXPECT_EQ(row.at("DECIMAL_DIGITS"), expected[i].DecimalDigits);
    EXPECT_EQ(row.at("CHAR_OCTET_LENGTH"), expected[i].OctetLength);
    EXPECT_EQ(row.at("CASE_SENSITIVE"), expected[i].CaseSensitive);
    EXPECT_EQ(row.at("WRITABLE"), "True");
  }
  EXPECT_EQ(columns[0].at("DATA_TYPE"), std::to_string(static_cast<int>(TDbSQLType::stInteger)));
  // The type names are the engine's own words, not those of the SQL declaration: INTEGER reads as
  // LONG and VARCHAR as VARYING.
  EXPECT_EQ(columns[0].at("TYPE_NAME"), "LONG");
  EXPECT_EQ(columns[2].at("TYPE_NAME"), "VARYING");
  EXPECT_EQ(columns[2].at("COLUMN_SIZE"), "40");

  // isql-fb's SHOW TABLE agrees on nullability and defaults.
  std::vector<std::string> shown = IsqlLines("SHOW TABLE customers;\n", "Null");
  // The text Null occurs in both "Nullable" and "Not Null", so each column gives one line and the
  // line of the primary key constraint gives none. The lines can then be paired with the columns
  // by index.
  ASSERT_EQ(shown.size(), columns.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(shown[i]);
    // The blank after the name keeps a longer name with the same beginning from passing.
    EXPECT_TRUE(shown[i].starts_with(columns[i].at("COLUMN_NAME") + " "));
    EXPECT_EQ(shown[i].find("Not Null") != std::string::npos, columns[i].at("IS_NULLABLE") == "NO");
    const std::string def = columns[i].at("COLUMN_DEF");
    // Works for both cases: for 'abc' the line must end in DEFAULT 'abc'; for a null default the
    // left side is false, and no line may end in DEFAULT (null).
    EXPECT_EQ(def != "(null)", shown[i].ends_with("DEFAULT " + def));
  }

  // Both patterns hold a wildcard, so both become like conditions. NAM_ turns into 'NAM_%', which
  // would also accept a longer name; of the seven columns only NAME fits.
  auto one = Rows(Catalog().GetColumns("", "", "CUST%", "NAM_"));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].at("COLUMN_NAME"), "NAME");
  auto view = Rows(Catalog().GetColumns("", "", "ORDER_VIEW", ""));
  EXPECT_EQ(view.size(), 2u);
}

TEST_F(DbInterbaseCatalog, ProceduresOutputsFirst) {
  auto procedures = Rows(Catalog().GetProcedures("", "", "CALC"));
  ASSERT_EQ(procedures.size(), 1u);
  EXPECT_EQ(procedures[0].at("PROCEDURE_NAME"), "CALC");
  EXPECT_EQ(procedures[0].at("PROCEDURE_TYPE"), "2");
  auto columns = Rows(Catalog().GetProcedureColumns("", "", "CALC", ""));
  std::string names, kinds;
  for (const auto &row : columns) {
    names += row.at("COLUMN_NAME") + ",";
    kinds += row.at("COLUMN_TYPE") + ",";
    EXPECT_EQ(row.at("DATA_TYPE"), std::to_string(static_cast<int>(TDbSQLType::stInteger)));
    // For parameters the type name is a number as text, unlike GetColumns, which gives a word such
    // as LONG for the same SQL type.
    EXPECT_EQ(row.at("TYPE_NAME"), "8");
    EXPECT_EQ(row.at("RADIX"), "10");
  }
  // Joining the names into one string checks order and number at once. Outputs R and S come before
  // inputs X and Y, each pair in the order of its declaration; the kinds are 4 for an output and 1
  // for an input.
  EXPECT_EQ(names, "R,S,X,Y,");
  EXPECT_EQ(kinds, "4,4,1,1,");
  // isql-fb's SHOW PROCEDURE lists the same parameters.
  std::vector<std::string> shown = IsqlLines("SHOW PROCEDURE calc;\n", "PUT INTEGER");
  // The search text "PUT INTEGER" fits both INPUT and OUTPUT lines. The name is everything before
  // the first blank, and a set is used because only the names are compared, not their order.
  std::set<std::string> shownNames;
  for (const std::string &line : shown)
    shownNames.insert(line.substr(0, line.find(' ')));
  EXPECT_EQ(shownNames, (std::set<std::string>{"R", "S", "X", "Y"}));
  EXPECT_TRUE(Rows(Catalog().GetProcedures("", "", "NOPE")).empty());
}

TEST_F(DbInterbaseCatalog, KeysAndIndexes) {
  auto primary = Rows(Catalog().GetPrimaryKeys("", "", "CUSTOMERS"));
  ASSERT_EQ(primary.size(), 2u);
  // Column and sequence number are joined, so ID1 means column ID at position 1. The order within
  // a composite key matters to whoever builds a foreign key or a WHERE clause from it.
  EXPECT_EQ(primary[0].at("COLUMN_NAME") + primary[0].at("KEY_SEQ"), "ID1");
  EXPECT_EQ(primary[1].at("COLUMN_NAME") + primary[1].at("KEY_SEQ"), "REGION2");
  EXPECT_EQ(primary[0].at("TABLE_NAME"), "CUSTOMERS");
  EXPECT_EQ(primary[0].at("TABLE_CAT"), "(null)");

  auto imported = Rows(Catalog().GetImportedKeys("", "", "ORDERS"));
  auto exported = Rows(Catalog().GetExportedKeys("", "", "CUSTOMERS"));
  // The schema has one foreign key, seen here from both of its ends, so the two answers must agree
  // in every column and in order.
  EXPECT_EQ(imported, exported);
  ASSERT_EQ(imported.size(), 2u);
  // Primary key column, foreign key column, position. The columns of a composite key must be
  // paired by position: ID with CUSTOMER and REGION with REGION. A join that ignored the position
  // would give 4 rows instead of 2.
  const char *pairs[][3] = {{"ID", "CUSTOMER", "1"}, {"REGION", "REGION", "2"}};
  for (size_t i = 0; i < 2; ++i) {
    const auto &row = imported[i];
    EXPECT_EQ(row.at("PKTABLE_NAME"), "CUSTOMERS");
    EXPECT_EQ(row.at("FKTABLE_NAME"), "ORDERS");
    EXPECT_EQ(row.at("PKCOLUMN_NAME"), pairs[i][0]);
    EXPECT_EQ(row.at("FKCOLUMN_NAME"), pairs[i][1]);
    EXPECT_EQ(row.at("KEY_SEQ"), pairs[i][2]);
    // The foreign key was declared without an ON UPDATE clause, so this is the rule for the
    // default; only ON DELETE CASCADE was written out.
    EXPECT_EQ(row.at("UPDATE_RULE"), "1"); // RESTRICT
    EXPECT_EQ(row.at("DELETE_RULE"), "0"); // CASCADE
    EXPECT_EQ(row.at("DEFERRABILITY"), "(null)");
  }
  EXPECT_TRUE(Rows(Catalog().GetImportedKeys("", "", "CUSTOMERS")).empty());

  // Only the unique indexes, as isql-fb's SHOW INDEX tells them apart.
  std::set<std::string> unique, all;
  // Names go into a set, so an index over two columns, such as the one behind the foreign key,
  // counts once however many rows describe it.
  for (const auto &row : Rows(Catalog().GetIndexInfo("", "", "ORDERS", true, false))) {
    EXPECT_EQ(row.at("NON_UNIQUE"), "False");
    unique.insert(row.at("INDEX_NAME"));
  }
  for (const auto &row : Rows(Catalog().GetIndexInfo("", "", "ORDERS", false, false)))
    all.insert(row.at("INDEX_NAME"));
  std::set<std::string> shownUnique, shownAll;
  for (const std::string &line : IsqlLines("SHOW INDEX orders;\n", " INDEX ON ")) {
    const std::string name = line.substr(0, line.find(' '));
    shownAll.insert(name);
    // The blanks on both sides make UNIQUE a word of its own, so an index whose name merely
    // contains it is not taken for a unique one.
    if (line.find(" UNIQUE INDEX ") != std::string::npos)
      shownUnique.insert(name);
  }
  EXPECT_EQ(unique, shownUnique);
  EXPECT_EQ(all, shownAll);
  // Two empty sets would also be equal, so one index known to exist is asked for by name.
  EXPECT_EQ(unique.count("ORDERS_NOTE"), 1u);
  EXPECT_TRUE(Rows(Catalog().GetIndexInfo("", "", "O'X", false, false)).empty());

  bool boolean = false;
  for (const auto &row : Rows(Catalog().GetTypeInfo()))
    if (row.at("TYPE_NAME") == "BOOLEAN") {
      // Without this flag the loop would pass silently if the list had no BOOLEAN row. The
      // expected type comes from the same function that maps field types, so the type list and
      // that mapping must agree.
      boolean = true;
      EXPECT_EQ(row.at("DATA_TYPE"),
                std::to_string(static_cast<int>(InterbaseTypeToSQLType(23, 0))));
      EXPECT_EQ(row.at("NUM_PREC_RADIX"), "10");
    }
  EXPECT_TRUE(boolean);
}

TEST_F(DbInterbaseCatalog, PrivilegesOfAnotherUser) {
  auto tables = Where(Rows(Catalog().GetTablePrivileges("", "", "CUSTOMERS")), "GRANTEE", "CLERK");
  // UPDATE was granted on the column NAME only, so it is no privilege on the table, and SELECT is
  // the single row left for CLERK.
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].at("PRIVILEGE"), "SELECT");
  EXPECT_EQ(tables[0].at("GRANTOR"), "SYSDBA");
  EXPECT_EQ(tables[0].at("IS_GRANTABLE"), "NO");

  // SELECT on the whole table, one row for each of its fields; UPDATE on NAME.
  auto columns =
      Where(Rows(Catalog().GetColumnPrivileges("", "", "CUSTOMERS", "")), "GRANTEE", "CLERK");
  // A multiset, so a privilege reported twice fails the comparison. The grants come to 7 rows of
  // SELECT, one for each column, and 1 of UPDATE.
  std::multiset<std::string> granted;
  for (const auto &row : columns) {
    granted.insert(row.at("PRIVILEGE") + " " + row.at("COLUMN_NAME"));
    EXPECT_EQ(row.at("IS_GRANTABLE"), "NO");
  }
  EXPECT_EQ(granted, (std::multiset<std::string>{"SELECT ID", "SELECT REGION", "SELECT NAME",
                                                 "SELECT CODE", "SELECT AMOUNT", "SELECT QTY",
                                                 "SELECT Mixed", "UPDATE NAME"}));
  auto name =
      Where(Rows(Catalog().GetColumnPrivileges("", "", "CUSTOMERS", "NAME")), "GRANTEE", "CLERK");
  granted.clear();
  for (const auto &row : name)
    granted.insert(row.at("PRIVILEGE") + " " + row.at("COLUMN_NAME"));
  // Asking for one column still finds the SELECT granted on the whole table, narrowed to that
  // column.
  EXPECT_EQ(granted, (std::multiset<std::string>{"SELECT NAME", "UPDATE NAME"}));
  // The owner holds every privilege with the grant option.
  auto owner = Where(Rows(Catalog().GetTablePrivileges("", "", "CUSTOMERS")), "GRANTEE", "SYSDBA");
  // Needed because the loop below checks nothing when there are no rows.
  EXPECT_FALSE(owner.empty());
  for (const auto &row : owner)
    EXPECT_EQ(row.at("IS_GRANTABLE"), "YES");

  // isql-fb's SHOW GRANTS says the same of CLERK.
  std::vector<std::string> shown = IsqlLines("SHOW GRANTS customers;\n", "TO USER CLERK");
  // isql-fb folds both grants into one line, with the column of the narrower one in brackets.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "GRANT SELECT, UPDATE (NAME) ON CUSTOMERS TO USER CLERK");
}

TEST_F(DbInterbaseCatalog, SequencesAndGenerators) {
  auto sequences = Rows(Catalog().GetSequences("", "", "GEN%"));
  ASSERT_EQ(sequences.size(), 1u);
  EXPECT_EQ(sequences[0].at("SEQUENCE_NAME"), "GEN_ORDERS");
  // The comma ends the name, so a generator whose name only begins with GEN_ORDERS would not
  // match.
  EXPECT_EQ(IsqlLines("SHOW GENERATORS;\n", "Generator GEN_ORDERS,").size(), 1u);

  auto sequence = connection_->CreateSequence("GEN_ORDERS", 1);
  // A new generator stands at 0, and each next value adds the block size: 0 + 1 = 1, then 1 + 10 =
  // 11. Asking twice for the current value shows that reading it does not advance the generator.
  EXPECT_EQ(sequence->GetNextValue(), 1);
  sequence->SetBlockSize(10);
  EXPECT_EQ(sequence->GetNextValue(), 11);
  EXPECT_EQ(sequence->GetCurrentValue(), 11);
  EXPECT_EQ(sequence->GetCurrentValue(), 11);
  // Read through isql-fb, outside this connection. Generators stand outside transactions, so the
  // step is visible there without a commit. A step of 0 reads the value without changing it, and
  // the unquoted alias v comes back as V.
  EXPECT_EQ(IsqlColumns("SELECT GEN_ID(gen_orders, 0) AS v FROM RDB$DATABASE")["V"], "11");

  // GEN_ID reads gen_orders as GEN_ORDERS, the literal does not: nothing
  // advances, and no 0 comes back as if it were a value.
  auto lower = connection_->CreateSequence("gen_orders", 5);
  for (auto ask : {&IDbSequence::GetNextValue, &IDbSequence::GetCurrentValue}) {
    // A shared_ptr has no ->* operator, hence the dereference before the member pointer is
    // applied. Both calls must throw, with the name of the sequence in the message.
    std::string message = MessageOf<EDbSQLException>([&] { ((*lower).*ask)(); });
    EXPECT_NE(message.find("gen_orders"), std::string::npos) << message;
  }
  // Had one of the refused calls advanced the generator by its block of 5, this would read 16.
  EXPECT_EQ(sequence->GetCurrentValue(), 11);
}

// The Interbase 5 forms of the two queries that have one run on Firebird 3
// too, and give the same columns.
TEST_F(DbInterbaseCatalog, InterbaseFiveForms) {
  // The server is still Firebird 3; only the version text differs, and that text makes the
  // metadata choose the older form of its queries.
  TVersionedMetadata older(connection_.get(), "WI-V5.6.0.29 Interbase 5.6");
  auto recorder = std::make_shared<TRecorder>();
  DriverManager()->AddLoggingListener(recorder);
  auto columns = Rows(older.GetColumns("", "", "CUSTOMERS", "N%"));
  auto parameters = Rows(older.GetProcedureColumns("", "", "CALC", "X"));
  DriverManager()->RemoveLoggingListener(recorder);
  // Compared character for character with the logged statement, blanks included. The doubled % in
  // 'N%%' is the pattern's own and the appended one. The scale is selected a second time under the
  // name of the precision.
  const std::string columnsQuery =
      "SELECT a.RDB$RELATION_NAME, a.RDB$FIELD_NAME, a.RDB$FIELD_POSITION, a.RDB$NULL_FLAG, b. "
      "RDB$FIELD_LENGTH, b.RDB$FIELD_SCALE, c.RDB$TYPE_NAME, b.RDB$FIELD_TYPE, "
      "b.RDB$FIELD_SUB_TYPE, b.RDB$DESCRIPTION, b.RDB$CHARACTER_LENGTH, b.RDB$FIELD_SCALE as "
      "RDB$FIELD_PRECISION, a.RDB$DEFAULT_SOURCE, b.RDB$DEFAULT_SOURCE as "
      "RDB$DEFAULT_SOURCE_DOMAIN FROM RDB$RELATION_FIELDS a JOIN RDB$FIELDS b ON "
      "(b.RDB$FIELD_NAME = a.RDB$FIELD_SOURCE) LEFT JOIN RDB$TYPES c ON b.RDB$FIELD_TYPE = "
      "c.RDB$TYPE and c.RDB$FIELD_NAME = 'RDB$FIELD_TYPE' WHERE a.RDB$RELATION_NAME = "
      "'CUSTOMERS' AND a.RDB$FIELD_NAME || '' like 'N%%' ORDER BY a.RDB$RELATION_NAME, "
      "a.RDB$FIELD_POSITION";
  // The leading blank and the double blanks before WHERE and after ORDER BY belong to the text.
  // Sorting by parameter type in descending order is what puts outputs before inputs.
  const std::string parametersQuery =
      " SELECT P.RDB$PROCEDURE_NAME, PP.RDB$PARAMETER_NAME, PP.RDB$PARAMETER_TYPE, "
      "F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, F.RDB$FIELD_SCALE, F.RDB$FIELD_LENGTH, "
      "F.RDB$NULL_FLAG, PP.RDB$DESCRIPTION, F.RDB$FIELD_SCALE as RDB$FIELD_PRECISION, "
      "F.RDB$NULL_FLAG FROM RDB$PROCEDURES P JOIN RDB$PROCEDURE_PARAMETERS PP ON "
      "P.RDB$PROCEDURE_NAME=PP.RDB$PROCEDURE_NAME JOIN RDB$FIELDS F ON "
      "PP.RDB$FIELD_SOURCE=F.RDB$FIELD_NAME  WHERE P.RDB$PROCEDURE_NAME = 'CALC' AND "
      "PP.RDB$PARAMETER_NAME = 'X' ORDER BY  P.RDB$PROCEDURE_NAME, PP.RDB$PARAMETER_TYPE desc, "
      "PP.RDB$PARAMETER_NUMBER";
  // std::count compares whole messages, so the log entry must be the bare statement, and it must
  // have been sent exactly once.
  EXPECT_EQ(std::count(recorder->Messages.begin(), recorder->Messages.end(), columnsQuery), 1);
  EXPECT_EQ(std::count(recorder->Messages.begin(), recorder->Messages.end(), parametersQuery), 1);

  auto current = Rows(Catalog().GetColumns("", "", "CUSTOMERS", "N%"));
  // The older and the current form must give the same rows, labels and nulls included, so callers
  // need not know which one ran.
  EXPECT_EQ(columns, current);
  ASSERT_EQ(parameters.size(), 1u);
  EXPECT_EQ(parameters[0].at("COLUMN_NAME"), "X");
  EXPECT_EQ(parameters[0].at("COLUMN_TYPE"), "1");
  // The older form has no precision: the scale stands in.
  EXPECT_EQ(parameters[0].at("PRECISION"), "0");
}

// With the catalog, the cached result set writes its changes back: the key
// in the WHERE clause, the defaults computed before the INSERT.
TEST_F(DbInterbaseCatalog, CachedRowsPostedThroughTheResolver) {
  RunIsql("CREATE TABLE items (id INTEGER NOT NULL PRIMARY KEY, label VARCHAR(20) DEFAULT 'x', "
          "made DATE DEFAULT CURRENT_DATE, qty INTEGER);\n"
          "INSERT INTO items (id, label, made, qty) VALUES (1, 'um', '2026-01-02', 1);\n"
          "INSERT INTO items (id, label, made, qty) VALUES (2, 'dois', '2026-01-02', 2);\n"
          "COMMIT;\n");
  connection_->Close(); // a new snapshot sees the rows
  connection_->Open();
  auto recorder = std::make_shared<TRecorder>();
  DriverManager()->AddLoggingListener(recorder);
  auto statement = connection_->CreateStatement();
  // Asked for before the query runs, so that the result set is created with support for the
  // changes below.
  statement->SetResultSetConcurrency(rcUpdatable);
  auto rows = statement->ExecuteQuery("SELECT id, label, made, qty FROM items ORDER BY id");
  ASSERT_TRUE(rows->Next());
  // Columns count from 1, so 4 is qty. The new value stays in the row until UpdateRow posts it.
  rows->UpdateInt(4, 10);
  rows->UpdateRow();
  ASSERT_TRUE(rows->Next());
  rows->DeleteRow();
  // Only id and qty are set on the new row. label and made are left out, so that their defaults
  // have to be found for them.
  rows->MoveToInsertRow();
  rows->UpdateInt(1, 3);
  rows->UpdateInt(4, 30);
  rows->InsertRow();
  // The default is already in the row after InsertRow, without reading the table again.
  EXPECT_EQ(rows->GetString(2), "x");
  EXPECT_FALSE(rows->WasNull());
  rows->Close();
  statement->Close();
  DriverManager()->RemoveLoggingListener(recorder);

  // Keeps the three kinds of change and the query on RDB$DATABASE that computes the defaults, in
  // the order they were sent. The SELECT that filled the result set matches none of these and
  // drops out.
  std::vector<std::string> changes;
  for (const std::string &message : recorder->Messages)
    if (message.starts_with("UPDATE") || message.starts_with("DELETE") ||
        message.starts_with("INSERT") || message.find("RDB$DATABASE") != std::string::npos)
      changes.push_back(message);
  // One UPDATE, one DELETE, one query for the defaults of both label and made, and one INSERT. The
  // checks below fix that order, with the key alone found in the WHERE clause.
  ASSERT_EQ(changes.size(), 4u) << ::testing::PrintToString(recorder->Messages);
  EXPECT_NE(changes[0].find("WHERE ID=?"), std::string::npos) << changes[0];
  EXPECT_NE(changes[1].find("WHERE ID=?"), std::string::npos) << changes[1];
  EXPECT_TRUE(changes[2].ends_with(" FROM RDB$DATABASE")) << changes[2];
  EXPECT_TRUE(changes[3].starts_with("INSERT")) << changes[3];

  auto rowsNow = IsqlLines("SET LIST ON;\nSELECT id || ':' || label || ':' || qty || ':' || "
                           "IIF(made = CURRENT_DATE, 'today', made) AS r FROM items ORDER BY id;\n",
                           "R ");
  // isql-fb works on a connection of its own, so it sees only committed changes: row 1 has qty 10,
  // row 2 is gone and row 3 is new. IIF replaces the current date with a word, which keeps the
  // expected text the same on any day.
  ASSERT_EQ(rowsNow.size(), 2u);
  EXPECT_EQ(runtime::Trim(rowsNow[0].substr(2)), "1:um:10:2026-01-02");
  EXPECT_EQ(runtime::Trim(rowsNow[1].substr(2)), "3:x:30:today");
}

// Texts an attacker may pass as patterns and names: a call answers nothing
// or is refused, and the customers table keeps its rows.
TEST_F(DbInterbaseCatalog, HostilePatternsStayTexts) {
  // With one row present, a condition that wrongly matched everything would have something to
  // find, and a lost row would show in the final count.
  ASSERT_EQ(RunIsql("INSERT INTO customers (id, region) VALUES (1, 1);\nCOMMIT;\n"), "");
  // The texts try the quoting in different places: a quote after a backslash, a quote that could
  // close the literal early, a backslash with nothing after it, and a double quote, which is an
  // ordinary character inside a literal.
  const std::string hostile[] = {"x\\'; DELETE FROM customers; --", "nosuch' OR 'a'='a",
                                 "x'; DELETE FROM customers; --", "x\\", "\" OR 1=1 --"};
  using TCall = std::function<std::shared_ptr<IDbResultSet>(const std::string &)>;
  // The text goes into every name argument a call has, the schema included. The entry for columns
  // of any table leaves the table empty, so the condition on the column name has to exclude
  // everything by itself.
  const std::pair<const char *, TCall> calls[] = {
      {"tables", [&](auto &t) { return Catalog().GetTables("", t, t, {}); }},
      {"columns", [&](auto &t) { return Catalog().GetColumns("", t, t, t); }},
      {"columns of any table", [&](auto &t) { return Catalog().GetColumns("", "", "", t); }},
      {"procedures", [&](auto &t) { return Catalog().GetProcedures("", t, t); }},
      {"procedure columns", [&](auto &t) { return Catalog().GetProcedureColumns("", t, t, t); }},
      {"primary keys", [&](auto &t) { return Catalog().GetPrimaryKeys("", t, t); }},
      {"index info", [&](auto &t) { return Catalog().GetIndexInfo("", t, t, false, true); }},
      {"table privileges", [&](auto &t) { return Catalog().GetTablePrivileges("", t, t); }},
      {"column privileges", [&](auto &t) { return Catalog().GetColumnPrivileges("", t, t, t); }},
      {"imported keys", [&](auto &t) { return Catalog().GetImportedKeys("", t, t); }},
      {"exported keys", [&](auto &t) { return Catalog().GetExportedKeys("", t, t); }},
  };
  // Five texts with eleven calls make 55 combinations, and the trace names the pair that failed.
  for (const std::string &text : hostile)
    for (const auto &[name, call] : calls) {
      SCOPED_TRACE(std::string(name) + " with " + text);
      // Starts at 0, so a call refused with EDbSQLException counts as one that found nothing. An
      // exception of another type is not caught here and fails the test.
      size_t count = 0;
      try {
        count = Rows(call(text)).size();
      } catch (const EDbSQLException &) {
        // A name the server cannot take may be refused.
      }
      EXPECT_EQ(count, 0u);
    }
  connection_->Close(); // a new snapshot
  connection_->Open();
  auto statement = connection_->CreateStatement();
  auto rows = statement->ExecuteQuery("SELECT COUNT(*) FROM customers");
  ASSERT_TRUE(rows->Next());
  // Exactly the row inserted at the start: none deleted and none added by the calls above.
  EXPECT_EQ(rows->GetInt(1), 1);
  rows->Close();
  statement->Close();
}
