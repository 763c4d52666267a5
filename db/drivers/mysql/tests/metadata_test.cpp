// The catalog answers against the private MariaDB server of
// scripts/with-mariadb, information_schema and the mariadb client as oracles;
// and the updates of cached result sets through the resolver.
#include <gtest/gtest.h>

#include "db/drivers/mysql/metadata.h"

#include "db/core/driver_manager.h"
#include "db/core/mysql_utils.h"
#include "db/drivers/mysql/connection.h"
#include "db/drivers/mysql/tests/server_fixture.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <functional>
#include <map>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::mysql;
using vekt::db::mysql::testing::DbMySQLServer;
using vekt::testing::MessageOf;

namespace {
// Checks what the metadata object reports about tables, columns, keys, indexes and privileges, and
// how updatable result sets write back. The fixture opens a fresh driver connection for a test,
// which creates its schema objects over the separate admin_ handle, asks metadata_, and flattens
// the answers to "|"-joined text that can be compared with literals. Results from the command-line
// client serve as a second opinion where they are used. Because answers are cached, objects have
// to exist before metadata_ is first asked about them. A logging listener records executed
// statements, so a test can prove that a call sent none.
class TSqlRecorder : public TDbAbstractObject, public virtual IDbLoggingListener {
public:
  // Messages of other logging categories are dropped, so an empty Messages means that no statement
  // was logged as executed.
  void HandleLoggingEvent(const TDbLoggingEvent &event) override {
    if (event.Category == TDbLoggingCategory::lcExecute)
      Messages.push_back(event.Message);
  }
  std::vector<std::string> Messages;
};

// Holds one connection and its metadata, plus the cleanup state that tests fill in as they go:
// recorder_, users_ and granted_. TearDown acts on these, so a test that registers a listener,
// creates an account or writes privilege rows has to record it here.
class DbMySQLMetadata : public DbMySQLServer {
protected:
  void SetUp() override {
    DbMySQLServer::SetUp();
    connection_ = driver_->Connect(Url(), nullptr);
    metadata_ = std::dynamic_pointer_cast<TDbMySQLDatabaseMetadata>(connection_->GetMetadata());
  }

  // Undoes what a test left outside its own connection. The server cleanup goes through admin_, so
  // it has to come before the base TearDown.
  void TearDown() override {
    // The driver manager outlives the single test, so a listener left registered would go on
    // recording the statements of later tests.
    if (recorder_)
      DriverManager()->RemoveLoggingListener(recorder_);
    for (const std::string &user : users_)
      Execute(admin_, "DROP USER IF EXISTS " + user);
    // Rows inserted straight into the privilege tables belong to a user that was never created and
    // is not in users_, so the DROP USER loop does not cover them. They are found by database name
    // instead.
    if (granted_) {
      Execute(admin_, "DELETE FROM mysql.tables_priv WHERE Db = '" + database_ + "'");
      Execute(admin_, "DELETE FROM mysql.columns_priv WHERE Db = '" + database_ + "'");
    }
    if (connection_)
      connection_->Close();
    DbMySQLServer::TearDown();
  }

  /// The statements of \p sql, split at ";", on the test's database.
  void Run(const std::string &sql) {
    // Repeated on each call so that unqualified names resolve to the test's database whatever
    // admin_ used before.
    Execute(admin_, "USE " + database_);
    size_t start = 0;
    // A plain search that knows nothing of SQL quoting: a ";" inside a string literal would cut
    // the statement in two, so the texts given to Run must not hold one.
    for (size_t end; (end = sql.find(';', start)) != std::string::npos; start = end + 1)
      Execute(admin_, sql.substr(start, end - start));
    // The rest after the last ";" is sent unconditionally. "a; b" runs "a" and then " b", while a
    // text ending in ";" would pass an empty string to Execute, which is why callers leave the
    // last one off.
    Execute(admin_, sql.substr(start));
  }

  /// Each row of \p answer as its \p columns' texts joined by "|" ("-" for
  /// null).
  static std::vector<std::string> Rows(IDbResultSet &answer,
                                       const std::vector<std::string> &columns) {
    std::vector<std::string> rows;
    // Rewinding first lets a result set that was already read, such as a cached one, be flattened
    // from its first row.
    answer.BeforeFirst();
    while (answer.Next()) {
      std::string row;
      // The separator depends on the text gathered so far, not on the column's position. An empty
      // value in the middle shows as "||", distinct from "-" for null, but an empty first column
      // leaves no leading "|".
      for (const std::string &column : columns)
        row += (row.empty() ? "" : "|") +
               (answer.IsNullByName(column) ? std::string("-") : answer.GetStringByName(column));
      rows.push_back(row);
    }
    return rows;
  }

  std::shared_ptr<TDbMySQLDriver> driver_ = std::make_shared<TDbMySQLDriver>();
  std::shared_ptr<IDbConnection> connection_;
  std::shared_ptr<TDbMySQLDatabaseMetadata> metadata_;
  // Null unless a test counts statements; TearDown takes a non-null pointer to mean that the
  // listener was registered.
  std::shared_ptr<TSqlRecorder> recorder_;
  // Accounts in the quoted 'name'@'host' form, since TearDown appends them unchanged to DROP USER.
  std::vector<std::string> users_;
  bool granted_ = false;
};
} // namespace

// Needs no server and so does without the fixture: both parsers work on plain strings.
TEST(DbMySQLMetadataParsers, ReadVersionsAndOldForeignKeyComments) {
  struct Version {
    const char *text;
    int major, minor;
  };
  // A part that is not a number reads as 0: "x" gives 0 and 0, "5.x" gives 5 and 0. Anything after
  // the minor number is ignored, as in "4.1.22-log".
  const Version versions[] = {
      {"4.1.22-log", 4, 1}, {"10.11.6-MariaDB-0+deb12u1", 10, 11}, {"x", 0, 0}, {"5.x", 5, 0}};
  for (const Version &v : versions) {
    SCOPED_TRACE(v.text);
    // Starting from -1 tells an output the parser never wrote from a parsed 0.
    int major = -1, minor = -1;
    ParseMySQLVersion(v.text, major, minor);
    EXPECT_EQ(major, v.major);
    EXPECT_EQ(minor, v.minor);
  }

  struct Comment {
    const char *text;
    std::vector<std::string> clauses; // column|database|table|referenced column
  };
  // The comment is cut at ";" and the free-space text counts as a piece, so the first sample has
  // only two. The reference is split at "/" with its backquotes left on, which turns `shop/parent`
  // into "`shop" and "parent`".
  const Comment comments[] = {
      {"InnoDB free: 4096 kB; (`pid`) REFER `shop/parent`(`id`)", {}}, // fewer than five pieces
      {"InnoDB free: 4096 kB; (`pid`) REFER `shop/parent`(`id`); a; b; c",
       {"`pid`|`shop|parent`|`id`"}},
      {"InnoDB free: 1 kB; (`pid`) REFER `shop/parent`(`id`); (`x`) REFER `shop/other`(`y`); b; c",
       {"`pid`|`shop|parent`|`id`", "`pid`|`shop|parent`|`id`"}}, // each read from the second
      {"InnoDB free: 1 kB; no; keys; here; at all", {}},
  };
  for (const Comment &c : comments) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> clauses;
    for (const TDbMySQLForeignKeyClause &clause : ParseMySQLForeignKeyComment(c.text))
      clauses.push_back(clause.Column + "|" + clause.ReferencedDatabase + "|" +
                        clause.ReferencedTable + "|" + clause.ReferencedColumn);
    EXPECT_EQ(clauses, c.clauses);
  }
}

TEST_F(DbMySQLMetadata, IdentityTypesAndVersion) {
  EXPECT_EQ(metadata_->GetDatabaseProductName(), "MySQL");
  EXPECT_EQ(metadata_->GetDriverVersion(), "1.1");
  EXPECT_EQ(metadata_->GetIdentifierQuoteString(), "`");
  EXPECT_EQ(metadata_->GetCatalogTerm(), "Database");
  EXPECT_EQ(metadata_->GetSearchStringEscape(), "\\");

  auto types = metadata_->GetTypeInfo();
  const std::vector<std::string> rows =
      Rows(*types, {"TYPE_NAME", "DATA_TYPE", "PRECISION", "LITERAL_PREFIX", "AUTO_INCREMENT"});
  // Fatal, unlike the checks after it, because rows is indexed up to 32 below.
  ASSERT_EQ(rows.size(), 33u);
  EXPECT_EQ(rows[0], "BIT|2|1|-|False");
  EXPECT_EQ(rows[1], "BOOL|1|-|-|False");
  EXPECT_EQ(rows[6], "LONGBLOB|17|65535|'|False");
  EXPECT_EQ(rows[13], "LONGTEXT|15|2147483647|'|False");
  EXPECT_EQ(rows[18], "NUMERIC|8|17|-|False");
  EXPECT_EQ(rows[20], "INTEGER|4|10|-|True");
  EXPECT_EQ(rows[32], "TIMESTAMP|14|-|'|False");

  int major = 0, minor = 0;
  metadata_->GetVersion(major, minor);
  // The expected values start at -1 and the actual ones at 0, so two calls that both left their
  // outputs alone could not compare equal.
  int expectedMajor = -1, expectedMinor = -1;
  ParseMySQLVersion(Client("SELECT VERSION()"), expectedMajor, expectedMinor);
  EXPECT_EQ(major, expectedMajor);
  EXPECT_EQ(minor, expectedMinor);
  // Both sides may rest on the same parsing, and a text it could not read would give 0 twice and
  // still match. The lower bound rules that out.
  EXPECT_GE(major, 10);
  EXPECT_TRUE(metadata_->SupportsUnion());
  EXPECT_FALSE(metadata_->SupportsTransactions()); // tiNone
  // The answer follows the connection's current isolation level rather than the server's
  // abilities, so the same metadata object changes its reply after this call.
  connection_->SetTransactionIsolation(TDbTransactIsolationLevel::tiSerializable);
  EXPECT_TRUE(metadata_->SupportsTransactions());
}

TEST_F(DbMySQLMetadata, TablesOfTheUrlsDatabaseViewsIncluded) {
  Run("CREATE TABLE a (x INT); CREATE TABLE b (y INT); CREATE VIEW v AS SELECT x FROM a");
  // Views carry the type TABLE here, in line with GetTableTypes listing that single type. Asking
  // for {"VIEW"} below therefore expects the same three rows as an empty type list.
  const std::vector<std::string> expected = {database_ + "|a|TABLE", database_ + "|b|TABLE",
                                             database_ + "|v|TABLE"};
  const std::vector<std::string> columns = {"TABLE_CAT", "TABLE_NAME", "TABLE_TYPE"};
  EXPECT_EQ(Rows(*metadata_->GetTables("", "", "", {}), columns), expected);
  EXPECT_EQ(Rows(*metadata_->GetTables("", "", "", {"VIEW"}), columns), expected);
  // The table name is a LIKE pattern: "a%" keeps a and leaves out b and v.
  EXPECT_EQ(Rows(*metadata_->GetTables("", "", "a%", {}), columns),
            std::vector<std::string>{database_ + "|a|TABLE"});
  // An empty catalog with a schema names the schema.
  EXPECT_EQ(Rows(*metadata_->GetTables("", "mysql", "user", {}), columns),
            std::vector<std::string>{"mysql|user|TABLE"});

  auto catalogs = Rows(*metadata_->GetCatalogs(), {"TABLE_CAT"});
  // Only membership is checked, since the server holds other databases as well, mysql among them.
  EXPECT_NE(std::find(catalogs.begin(), catalogs.end(), database_), catalogs.end());
  EXPECT_EQ(Rows(*metadata_->GetTableTypes(), {"TABLE_TYPE"}), std::vector<std::string>{"TABLE"});
}

TEST_F(DbMySQLMetadata, ColumnsSizesDefaultsAndPositions) {
  // Each column of c1 stands for a case of its own: auto-increment key, scale, unsigned, text, a
  // general enum, a Y/N enum, and quoted, numeric, function and quote-bearing defaults. c2 shows
  // that the pattern "c%" spans tables and that positions start again at 1.
  Run("CREATE TABLE c1 (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, d DECIMAL(10,2), "
      "u INT(11) UNSIGNED, t TEXT, e ENUM('a','bc'), yn ENUM('Y','N') DEFAULT 'Y', "
      "s VARCHAR(10) NOT NULL DEFAULT 'abc', n INT DEFAULT 5, "
      "ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, q VARCHAR(5) DEFAULT 'it''s');"
      "CREATE TABLE c2 (x INT, y INT)");
  auto answer = metadata_->GetColumns("", "", "c%", "");
  // The enum sizes agree with the values joined by commas: "a,bc" is 4 and "Y,N" is 3. The Y/N
  // enum has type 1, the number BOOL has in the type list, and its default 'Y' becomes 1. String
  // defaults keep their quotes, with inner ones doubled, while 5 and current_timestamp() stay
  // bare. A "-" means that no default is reported.
  const std::vector<std::string> expected = {
      "c1|id|4|int|11|0|0|-|1|True",
      "c1|d|7|decimal|10|2|1|-|2|False",
      "c1|u|5|int|11|0|1|-|3|False",
      "c1|t|15|text|65535|0|1|-|4|False",
      "c1|e|9|enum|4|0|1|-|5|False",
      "c1|yn|1|enum|3|0|1|1|6|False",
      "c1|s|9|varchar|10|0|0|'abc'|7|False",
      "c1|n|4|int|11|0|1|5|8|False",
      "c1|ts|14|timestamp|19|0|0|current_timestamp()|9|False",
      "c1|q|9|varchar|5|0|1|'it''s'|10|False",
      "c2|x|4|int|11|0|1|-|1|False",
      "c2|y|4|int|11|0|1|-|2|False"};
  EXPECT_EQ(Rows(*answer, {"TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE",
                           "DECIMAL_DIGITS", "NULLABLE", "COLUMN_DEF", "ORDINAL_POSITION",
                           "AUTO_INCREMENT"}),
            expected);
  // information_schema agrees on the order and the nulls.
  EXPECT_EQ(Client("SELECT GROUP_CONCAT(CONCAT(COLUMN_NAME, IS_NULLABLE) ORDER BY "
                   "ORDINAL_POSITION) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                   "DATABASE() AND TABLE_NAME = 'c1'"),
            "idNO,dYES,uYES,tYES,eYES,ynYES,sNO,nYES,tsNO,qYES\n");

  // Names holding quotes go into the SQL safely.
  Run("CREATE TABLE `o'q` (`it``s` INT)");
  EXPECT_EQ(Rows(*metadata_->GetColumns("", "", "o'q", ""), {"TABLE_NAME", "COLUMN_NAME"}),
            std::vector<std::string>{"o'q|it`s"});
  // If the quote ended the literal, the OR would hold for every row and bring back columns of the
  // tables above. As plain text the pattern matches no table name.
  EXPECT_EQ(Rows(*metadata_->GetColumns("", "", "x' OR '1'='1", ""), {"COLUMN_NAME"}),
            std::vector<std::string>{});
}

TEST_F(DbMySQLMetadata, KeysAndIndexes) {
  // Two-column keys on both sides make the order of the columns matter: pa has to pair with a and
  // pb with b. The keys un and plain differ in uniqueness, which the index filter below relies on.
  Run("CREATE TABLE p (a INT, b INT, name VARCHAR(10), PRIMARY KEY (a, b), UNIQUE KEY un (name), "
      "KEY plain (b)) ENGINE=InnoDB;"
      "CREATE TABLE ch (id INT PRIMARY KEY, pa INT, pb INT, CONSTRAINT fk_p FOREIGN KEY (pa, pb) "
      "REFERENCES p (a, b)) ENGINE=InnoDB");
  EXPECT_EQ(Rows(*metadata_->GetPrimaryKeys("", "", "p"),
                 {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ"}),
            (std::vector<std::string>{database_ + "||p|a|1", database_ + "||p|b|2"}));

  const std::vector<std::string> indexColumns = {"INDEX_NAME", "NON_UNIQUE", "COLUMN_NAME",
                                                 "ORDINAL_POSITION"};
  EXPECT_EQ(Rows(*metadata_->GetIndexInfo("", "", "p", false, false), indexColumns),
            (std::vector<std::string>{"PRIMARY|False|a|1", "PRIMARY|False|b|2", "un|False|name|1",
                                      "plain|True|b|1"}));
  // With the unique argument set, the non-unique index plain drops out and the rest keeps its
  // order.
  EXPECT_EQ(
      Rows(*metadata_->GetIndexInfo("", "", "p", true, false), indexColumns),
      (std::vector<std::string>{"PRIMARY|False|a|1", "PRIMARY|False|b|2", "un|False|name|1"}));

  const std::vector<std::string> keyColumns = {"PKTABLE_CAT",  "PKTABLE_NAME",  "PKCOLUMN_NAME",
                                               "FKTABLE_NAME", "FKCOLUMN_NAME", "KEY_SEQ",
                                               "FK_NAME",      "UPDATE_RULE"};
  // One row per column pair, numbered by KEY_SEQ within the constraint, so the two-column key fk_p
  // gives rows 1 and 2.
  const std::vector<std::string> keys = {database_ + "|p|a|ch|pa|1|fk_p|4",
                                         database_ + "|p|b|ch|pb|2|fk_p|4"};
  // The same relation is asked for from the child, from the parent and from both ends, and all
  // three have to give identical rows. With the roles swapped nothing is left, as p does not refer
  // to ch.
  EXPECT_EQ(Rows(*metadata_->GetImportedKeys("", "", "ch"), keyColumns), keys);
  EXPECT_EQ(Rows(*metadata_->GetExportedKeys("", "", "p"), keyColumns), keys);
  EXPECT_EQ(Rows(*metadata_->GetCrossReference("", "", "p", "", "", "ch"), keyColumns), keys);
  EXPECT_EQ(Rows(*metadata_->GetCrossReference("", "", "ch", "", "", "p"), keyColumns),
            std::vector<std::string>{});
  // The oracle.
  EXPECT_EQ(Client("SELECT GROUP_CONCAT(CONCAT(COLUMN_NAME, '>', REFERENCED_COLUMN_NAME) ORDER BY "
                   "ORDINAL_POSITION) FROM information_schema.KEY_COLUMN_USAGE WHERE "
                   "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'ch' AND "
                   "REFERENCED_TABLE_NAME = 'p'"),
            "pa>a,pb>b\n");
  EXPECT_EQ(Rows(*metadata_->GetVersionColumns("", "", "p"), {"COLUMN_NAME"}),
            std::vector<std::string>{});
}

TEST_F(DbMySQLMetadata, TableQuestionsNeedATable) {
  // Wrapped in lambdas so that the exception is thrown inside the try block of the loop. The last
  // call names the foreign table but leaves the primary one empty, which is refused too.
  const std::function<void()> calls[] = {
      [&] { metadata_->GetPrimaryKeys("", "", ""); },
      [&] { metadata_->GetImportedKeys("", "", ""); },
      [&] { metadata_->GetExportedKeys("", "", ""); },
      [&] { metadata_->GetIndexInfo("", "", "", false, false); },
      [&] { metadata_->GetCrossReference("", "", "", "", "", "t"); },
  };
  // Registered before the calls, so the final check shows that the empty name was refused before
  // any statement was executed.
  recorder_ = std::make_shared<TSqlRecorder>();
  DriverManager()->AddLoggingListener(recorder_);
  for (const auto &call : calls) {
    try {
      call();
      ADD_FAILURE() << "answered";
    } catch (const EDbSQLException &e) {
      // An SQL error would mean that something other than the argument check turned the call down,
      // so it counts as a failure even though the call did not answer.
      ADD_FAILURE() << "an SQL error: " << e.what();
    } catch (const runtime::Exception &e) {
      EXPECT_STREQ(e.what(), "Table is not specified");
    }
  }
  EXPECT_EQ(recorder_->Messages, std::vector<std::string>{});
}

TEST_F(DbMySQLMetadata, AnswersAreCachedAndFailuresAreNot) {
  Run("CREATE TABLE k (id INT PRIMARY KEY)");
  recorder_ = std::make_shared<TSqlRecorder>();
  DriverManager()->AddLoggingListener(recorder_);
  metadata_->GetColumns("", "", "k", "");
  metadata_->GetPrimaryKeys("", "", "k");
  // Shows that the listener does see metadata statements. Without this, the empty list expected
  // after the repeated calls would prove nothing.
  EXPECT_FALSE(recorder_->Messages.empty());
  recorder_->Messages.clear();
  // Same arguments as the first call, so the answer has to come from the cache and still hold its
  // row.
  EXPECT_EQ(Rows(*metadata_->GetColumns("", "", "k", ""), {"COLUMN_NAME"}),
            std::vector<std::string>{"id"});
  metadata_->GetPrimaryKeys("", "", "k");
  EXPECT_EQ(recorder_->Messages, std::vector<std::string>{}); // nothing sent

  try {
    metadata_->GetIndexInfo("", "", "missing", false, false);
    ADD_FAILURE() << "answered";
  } catch (const EDbSQLException &e) {
    // 1146 is MySQL's error code for a table that does not exist.
    EXPECT_EQ(e.ErrorCode(), 1146);
    EXPECT_TRUE(e.Message().starts_with("SQL Error: Table '")) << e.Message();
  }
  // The table now exists and the same question is asked again with no ClearCache between. Had the
  // failure been remembered, index i would not show up.
  Run("CREATE TABLE missing (id INT, KEY i (id))");
  EXPECT_EQ(Rows(*metadata_->GetIndexInfo("", "", "missing", false, false), {"INDEX_NAME"}),
            std::vector<std::string>{"i"});
}

TEST_F(DbMySQLMetadata, PrivilegesPerGranteeAndPrivilege) {
  Run("CREATE TABLE g (a INT, b INT)");
  const std::string withHost = "'" + database_ + "h'@'127.0.0.1'";
  Execute(admin_, "CREATE USER " + withHost);
  // Recorded only once CREATE USER has gone through, and before the grants, so the account is
  // dropped even if a later step fails.
  users_.push_back(withHost);
  Execute(admin_, "GRANT SELECT, INSERT ON " + database_ + ".g TO " + withHost);
  Execute(admin_, "GRANT UPDATE (a) ON " + database_ + ".g TO " + withHost);
  // GRANT writes an empty host as "%": grants of old servers, written as
  // they stored them.
  Execute(admin_, "INSERT INTO mysql.tables_priv (Host, Db, User, Table_name, Grantor, "
                  "Table_priv, Column_priv) VALUES ('', '" +
                      database_ + "', '" + database_ +
                      "n', 'g', 'root@localhost', 'Select,Insert', 'Update')");
  // Companion to the tables_priv row above: that one says that some column privilege exists, this
  // one names the column it applies to.
  Execute(admin_, "INSERT INTO mysql.columns_priv (Host, Db, User, Table_name, Column_name, "
                  "Column_priv) VALUES ('', '" +
                      database_ + "', '" + database_ + "n', 'g', 'a', 'Update')");
  granted_ = true;
  // UPDATE was given on column a alone, so it is absent here and turns up among the column
  // privileges. A grantee with an empty host is shown as the bare user name, without "@".
  std::vector<std::string> tables = Rows(*metadata_->GetTablePrivileges("", "", "g"),
                                         {"TABLE_CAT", "TABLE_NAME", "GRANTEE", "PRIVILEGE"});
  // Sorted so that the comparison does not depend on the order in which grantees and privileges
  // come back.
  std::sort(tables.begin(), tables.end());
  const std::string prefix = database_ + "|g|" + database_;
  EXPECT_EQ(tables,
            (std::vector<std::string>{prefix + "h@127.0.0.1|Insert", prefix + "h@127.0.0.1|Select",
                                      prefix + "n|Insert", prefix + "n|Select"}));
  std::vector<std::string> columns = Rows(*metadata_->GetColumnPrivileges("", "", "g", ""),
                                          {"COLUMN_NAME", "GRANTEE", "PRIVILEGE"});
  std::sort(columns.begin(), columns.end());
  EXPECT_EQ(columns, (std::vector<std::string>{"a|" + database_ + "h@127.0.0.1|Update",
                                               "a|" + database_ + "n|Update"}));
  // The oracle sees the grants GRANT made.
  EXPECT_EQ(Client("SELECT GROUP_CONCAT(PRIVILEGE_TYPE ORDER BY PRIVILEGE_TYPE) FROM "
                   "information_schema.TABLE_PRIVILEGES WHERE TABLE_SCHEMA = DATABASE() AND "
                   "TABLE_NAME = 'g' AND GRANTEE LIKE '%127.0.0.1%'"),
            "INSERT,SELECT\n");
}

TEST_F(DbMySQLMetadata, UpdatableResultSetsWriteThroughTheResolver) {
  Run("CREATE TABLE r (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20))");
  Run("INSERT INTO r (name) VALUES ('one'), ('two')");
  auto statement = connection_->CreateStatement();
  // Has to be set before ExecuteQuery, since the result set is created there with the statement's
  // settings.
  statement->SetResultSetConcurrency(rcUpdatable);
  auto rows = statement->ExecuteQuery("SELECT id, name FROM r ORDER BY id");
  rows->MoveToInsertRow();
  // Column indexes count from 1, so 2 is name. The id is left unset for AUTO_INCREMENT to fill;
  // the two rows inserted before took 1 and 2, hence the 3 expected below.
  rows->UpdateString(2, "three");
  rows->InsertRow();
  EXPECT_EQ(rows->GetInt(1), 3); // the id the server gave
  // Read by the client in a session of its own, so it shows that the row reached the server and
  // not just the cached rows. The client separates columns with tabs and ends the row with a
  // newline.
  EXPECT_EQ(Client("SELECT id, name FROM r WHERE name = 'three'"), "3\tthree\n");

  rows->BeforeFirst();
  // Rows are changed while the cursor walks over them, so updating row 1 and deleting row 2 must
  // not upset Next. Row 3 is left alone and has to survive.
  while (rows->Next()) {
    if (rows->GetInt(1) == 1) {
      rows->UpdateString(2, "uno");
      rows->UpdateRow();
    } else if (rows->GetInt(1) == 2) {
      rows->DeleteRow();
    }
  }
  EXPECT_EQ(Client("SELECT id, name FROM r ORDER BY id"), "1\tuno\n3\tthree\n");
  rows->Close();
  statement->Close();
}

// Texts an attacker may pass as patterns and names, in either quoting mode
// of the session: a call answers nothing or is refused, and the canary
// table keeps its rows.
TEST_F(DbMySQLMetadata, HostilePatternsStayTexts) {
  Run("CREATE TABLE canary (id INT); INSERT INTO canary VALUES (1), (2)");
  // The texts try out each kind of quoting. If only the quote were doubled, a backslash before it
  // would escape the first of the pair and the second would end the literal. A trailing backslash
  // would swallow the closing quote, and the backquote matters where a name is written as an
  // identifier.
  const std::string hostile[] = {"x\\'; DROP TABLE canary; --",
                                 "nosuch\\' OR true --",
                                 "x'; DROP TABLE canary; --",
                                 "nosuch' OR 'a'='a",
                                 "x\\",
                                 "x` ; DROP TABLE canary; --"};
  using TCall = std::function<std::shared_ptr<IDbResultSet>(const std::string &)>;
  // Calls that take a column pattern receive the text there as well, and the cross reference gets
  // it for both tables, so each place where a name enters the SQL is covered.
  const std::pair<const char *, TCall> calls[] = {
      {"tables", [&](auto &t) { return metadata_->GetTables("", "", t, {}); }},
      {"columns", [&](auto &t) { return metadata_->GetColumns("", "", t, t); }},
      {"columns of any table", [&](auto &t) { return metadata_->GetColumns("", "", "", t); }},
      {"primary keys", [&](auto &t) { return metadata_->GetPrimaryKeys("", "", t); }},
      {"index info", [&](auto &t) { return metadata_->GetIndexInfo("", "", t, false, true); }},
      {"table privileges", [&](auto &t) { return metadata_->GetTablePrivileges("", "", t); }},
      {"column privileges", [&](auto &t) { return metadata_->GetColumnPrivileges("", "", t, t); }},
      {"imported keys", [&](auto &t) { return metadata_->GetImportedKeys("", "", t); }},
      {"exported keys", [&](auto &t) { return metadata_->GetExportedKeys("", "", t); }},
      {"cross reference",
       [&](auto &t) { return metadata_->GetCrossReference("", "", t, "", "", t); }},
  };
  // By default a backslash escapes the next character; under NO_BACKSLASH_ESCAPES it is an
  // ordinary one. Escaping that suits one mode can end the literal early in the other, so both are
  // run.
  for (const char *mode : {"", "NO_BACKSLASH_ESCAPES"}) {
    auto statement = connection_->CreateStatement();
    // The mode belongs to the session, so it is set on connection_, the one metadata_ came from,
    // and not through admin_.
    statement->ExecuteUpdate(std::string("SET SESSION sql_mode = '") + mode + "'");
    statement->Close();
    // The same texts are asked in both modes. An answer kept from the first pass would be returned
    // without building any SQL under the second mode.
    metadata_->ClearCache();
    for (const std::string &text : hostile)
      for (const auto &[name, call] : calls) {
        SCOPED_TRACE(std::string(name) + " with " + text + " in mode " + mode);
        // Declared outside the try block so that a refused call leaves 0 and passes just like an
        // empty answer.
        int count = 0;
        try {
          std::shared_ptr<IDbResultSet> rows = call(text);
          // A null result is accepted as no answer.
          while (rows && rows->Next())
            ++count;
        } catch (const EDbSQLException &) {
          // A name the server does not know may be refused.
        }
        EXPECT_EQ(count, 0);
      }
  }
  // Fails if the table was dropped as well as if its rows changed, since the client could not give
  // "2" in either case.
  EXPECT_EQ(Client("SELECT COUNT(*) FROM canary"), "2\n");
}
