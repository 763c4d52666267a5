// The native result set, the cached one around it and the resolver over
// libvekt_sqlite28.so.
#include "db/drivers/sqlite/result_set.h"

#include "db/core/cached_result_set.h"
#include "db/drivers/sqlite/statement.h"
#include "db/drivers/sqlite/tests/fixture.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/format_settings.h"

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::sqlite;
using namespace vekt::db::sqlite::testing;
using vekt::testing::MessageOf;
using enum TDbSQLType;
using enum TDbLoggingCategory;

namespace {
// Keeps one connection and one statement per test and holds the latest set made by Native. A
// reference from an earlier call must not be used after the next one, which replaces native_.
class DbSQLiteResultSet : public DbSQLite {
protected:
  void SetUp() override {
    DbSQLite::SetUp();
    connection_ = Connect();
    // A native set is built from the concrete statement class, so the pointer is cast down; a
    // statement of another class would leave statement_ null.
    statement_ = std::dynamic_pointer_cast<TDbSQLiteStatement>(connection_->CreateStatement());
  }
  void TearDown() override {
    // The format settings outlive the test, so the separator is put back here, where it also
    // happens after a failed ASSERT has ended the test early.
    runtime::FormatSettings().DecimalSeparator = separator_;
    // The native set goes before the statement it was built with, and both go before the base
    // fixture's own TearDown.
    native_.reset();
    statement_.reset();
    DbSQLite::TearDown();
  }

  /// A native result set over \p sql, stepped once as the statements do.
  TDbSQLiteResultSet &Native(const std::string &sql) {
    auto &plain = *connection_->GetPlainDriver();
    sqlite_vm *vm = nullptr;
    char *error = nullptr;
    EXPECT_EQ(
        plain.sqlite_compile(connection_->GetConnectionHandle(), sql.c_str(), nullptr, &vm, &error),
        SQLITE_OK);
    int count = 0;
    const char **values = nullptr;
    const char **names = nullptr;
    // The first step has to come before the set is built, because it yields the column count, the
    // names and the first row that the constructor takes. Its code is not checked: a row and an
    // empty result are both valid starts.
    plain.sqlite_step(vm, &count, &values, &names);
    // The vm is handed over here, and the fixture never finalizes it itself.
    native_ = std::make_shared<TDbSQLiteResultSet>(connection_->GetPlainDriver(), statement_, sql,
                                                   connection_->GetConnectionHandle(), vm, count,
                                                   names, values);
    return *native_;
  }

  std::shared_ptr<TDbSQLiteConnection> connection_;
  std::shared_ptr<TDbSQLiteStatement> statement_;
  std::shared_ptr<TDbSQLiteResultSet> native_;
  // Read while the fixture object is built, before SetUp and the test body run, so it holds the
  // value from before a test changes it.
  char separator_ = runtime::FormatSettings().DecimalSeparator;
};

TEST_F(DbSQLiteResultSet, WalksTheStatementAndReleasesItAtTheEnd) {
  statement_->ExecuteUpdate("CREATE TABLE t (a INTEGER, b, c VARCHAR(10), d NUMERIC(8,2));"
                            "INSERT INTO t VALUES (1, 'x', 'y', 1.25);"
                            "INSERT INTO t VALUES (2, NULL, NULL, NULL);"
                            "INSERT INTO t VALUES (3, 'z', 'w', 3)");
  TDbSQLiteResultSet &rows = Native("SELECT a, b, c, d FROM t ORDER BY a");
  rows.Open();
  // The declared types, one per column; b has none.
  auto metadata = rows.GetMetadata();
  EXPECT_EQ(metadata->GetColumnType(1), stInteger);
  EXPECT_EQ(metadata->GetColumnType(2), stString);
  // Without a declared type the column falls back to a string of precision 255.
  EXPECT_EQ(metadata->GetPrecision(2), 255);
  EXPECT_EQ(metadata->GetColumnType(3), stString);
  EXPECT_EQ(metadata->GetPrecision(3), 10);
  // For NUMERIC(8,2) the type becomes a double and the 2 becomes its scale.
  EXPECT_EQ(metadata->GetColumnType(4), stDouble);
  EXPECT_EQ(metadata->GetScale(4), 2);
  EXPECT_EQ(metadata->IsNullable(1), 1);

  // Native has already stepped to the first row, yet nothing can be read until the first Next
  // makes that row current.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows.GetString(1); }), "Row data is not available");
  ASSERT_TRUE(rows.Next());
  EXPECT_EQ(rows.GetInt(1), 1);
  EXPECT_EQ(rows.GetDouble(4), 1.25);
  ASSERT_TRUE(rows.Next());
  EXPECT_TRUE(rows.IsNull(2));
  // A null read as a pointer gives nullptr and sets what WasNull reports; read as a string it
  // gives an empty text, so only WasNull or IsNull tells it from a stored ''.
  EXPECT_EQ(rows.GetPChar(3), nullptr);
  EXPECT_TRUE(rows.WasNull());
  EXPECT_EQ(rows.GetString(3), "");
  ASSERT_TRUE(rows.Next());
  EXPECT_EQ(rows.GetString(2), "z");
  // Reading a real value clears the flag that the nulls of the row before had set.
  EXPECT_FALSE(rows.WasNull());
  EXPECT_FALSE(rows.Next());
  EXPECT_TRUE(rows.IsAfterLast());
  // Next may be called again past the end and keeps answering false, but the last row can no
  // longer be read.
  EXPECT_FALSE(rows.Next());
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows.GetString(1); }), "Row data is not available");
}

TEST_F(DbSQLiteResultSet, AnEmptyFirstStepAndTheRowLimit) {
  statement_->ExecuteUpdate("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1);"
                            "INSERT INTO t VALUES (2); INSERT INTO t VALUES (3)");
  // The table holds 1 to 3, so the step inside Native finds no row above 5 and the very first Next
  // must answer false.
  TDbSQLiteResultSet &empty = Native("SELECT a FROM t WHERE a > 5");
  empty.Open();
  EXPECT_FALSE(empty.Next());
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { empty.IsNull(1); }), "Row data is not available");

  statement_->SetMaxRows(1);
  TDbSQLiteResultSet &limited = Native("SELECT a FROM t ORDER BY a");
  limited.Open();
  EXPECT_TRUE(limited.Next());
  EXPECT_FALSE(limited.Next());
  // Stopping at the limit differs from reaching the end of the statement: the refused Next leaves
  // row 1 current and readable, where reading past the real end raises an error.
  EXPECT_EQ(limited.GetInt(1), 1);
  // Through the statement: the cached set keeps one row.
  auto rows = statement_->ExecuteQuery("SELECT a FROM t ORDER BY a");
  EXPECT_TRUE(rows->Next());
  EXPECT_FALSE(rows->Next());
}

TEST_F(DbSQLiteResultSet, ReadsTextsAsTheTypesAskedFor) {
  // With a comma as the program's separator, '12.5' must still read as 12.5: stored texts use a
  // point whatever the settings say.
  runtime::FormatSettings().DecimalSeparator = ',';
  statement_->ExecuteUpdate(
      "CREATE TABLE t (flag BOOLEAN, amount DOUBLE, stamp TIMESTAMP, label TEXT);"
      "INSERT INTO t VALUES ('yes', '12.5', '2024-02-29 13:14:15', 'a');"
      "INSERT INTO t VALUES ('0', '$3', '20240229131415', 'b');"
      "INSERT INTO t VALUES ('2', 'many', 'never', 'c')");
  auto rows = statement_->ExecuteQuery("SELECT flag, amount, stamp, stamp AS t2 FROM t");
  const runtime::TDateTime moment = runtime::EncodeDateTime(2024, 2, 29, 13, 14, 15, 0);
  ASSERT_TRUE(rows->Next());
  EXPECT_TRUE(rows->GetBoolean(1));
  EXPECT_EQ(rows->GetDouble(2), 12.5);
  EXPECT_EQ(rows->GetTimestamp(3).Value(), moment.Value());
  ASSERT_TRUE(rows->Next());
  EXPECT_FALSE(rows->GetBoolean(1));
  // The leading sign of '$3' does not spoil the number, while 'many' in the next row has no number
  // in it and reads as 0.
  EXPECT_EQ(rows->GetDouble(2), 3);
  // This row holds the same moment written as fourteen digits without separators. A date-time
  // counts days, so 1e-9 allows a difference of about 0.09 milliseconds.
  EXPECT_NEAR(rows->GetTimestamp(3).Value(), moment.Value(), 1e-9);
  ASSERT_TRUE(rows->Next());
  // A number other than 0 counts as true: '2' reads as true just as 'yes' does, and '0' as false.
  EXPECT_TRUE(rows->GetBoolean(1));
  EXPECT_EQ(rows->GetDouble(2), 0);
  EXPECT_EQ(rows->GetTimestamp(3).Value(), 0);
  // A text that is no timestamp reads as 0 and is reported as null, although the column holds
  // 'never'.
  EXPECT_TRUE(rows->WasNull());

  // The native set itself: the date and the time of a timestamp text.
  TDbSQLiteResultSet &native = Native("SELECT stamp, label FROM t");
  native.Open();
  ASSERT_TRUE(native.Next());
  // One text serves three reads: the date drops the time of day, the time drops the day, and the
  // timestamp keeps both.
  EXPECT_EQ(native.GetDate(1).Value(), runtime::EncodeDate(2024, 2, 29).Value());
  EXPECT_NEAR(native.GetTime(1).Value(), runtime::EncodeTime(13, 14, 15, 0).Value(), 1e-9);
  EXPECT_NEAR(native.GetTimestamp(1).Value(), moment.Value(), 1e-9);
  ASSERT_TRUE(native.Next());
  EXPECT_EQ(native.GetDate(1).Value(), runtime::EncodeDate(2024, 2, 29).Value());
  EXPECT_NEAR(native.GetTime(1).Value(), runtime::EncodeTime(13, 14, 15, 0).Value(), 1e-9);
  ASSERT_TRUE(native.Next());
  EXPECT_EQ(native.GetDate(1).Value(), 0);
  EXPECT_TRUE(native.WasNull());
  // The unreadable stamp does not spoil the row; its other column still gives its text.
  EXPECT_EQ(native.GetString(2), "c");
}

TEST_F(DbSQLiteResultSet, RefusesToBeUpdatable) {
  statement_->ExecuteUpdate("CREATE TABLE t (a INTEGER)");
  TDbSQLiteResultSet &rows = Native("SELECT a FROM t");
  // The concurrency must be set before Open, since Open is the call that refuses it.
  rows.SetConcurrency(rcUpdatable);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows.Open(); }),
            "Live query is not supported by this class");
}

TEST_F(DbSQLiteResultSet, ANewRowGetsItsRowIdOnlyWhereTheTableHasOne) {
  statement_->ExecuteUpdate("CREATE TABLE keyed (id INTEGER PRIMARY KEY, name TEXT);"
                            "INSERT INTO keyed VALUES (41, 'first');"
                            "CREATE TABLE plain (code TEXT PRIMARY KEY, name TEXT)");
  statement_->SetResultSetConcurrency(rcUpdatable);
  auto rows = statement_->ExecuteQuery("SELECT id, name FROM keyed");
  rows->MoveToInsertRow();
  rows->UpdateString(2, "second");
  rows->InsertRow();
  // The insert left the key out, so SQLite took one more than the largest, 41 + 1 = 42, and the
  // cached row shows it without being read again by the test.
  EXPECT_EQ(rows->GetLong(1), 42);
  EXPECT_EQ(Sqlite3("SELECT id, name FROM keyed ORDER BY id"), "41|first\n42|second\n");

  // Drops what the insert into keyed logged, so that the search below sees only the statements run
  // for the table with a text key.
  recorder_->Events.clear();
  auto other = statement_->ExecuteQuery("SELECT code, name FROM plain");
  other->MoveToInsertRow();
  other->UpdateString(1, "k");
  other->UpdateString(2, "v");
  other->InsertRow();
  for (const std::string &sql : recorder_->Messages(lcExecute))
    EXPECT_EQ(sql.find("LAST_INSERT_ROWID"), std::string::npos) << sql;
  EXPECT_EQ(Sqlite3("SELECT code, name FROM plain"), "k|v\n");

  // A key declared INTEGER(8) is no row id: the server keeps the new row's
  // key null, and so does the row.
  statement_->ExecuteUpdate("CREATE TABLE sized (id INTEGER(8) PRIMARY KEY, name TEXT)");
  auto sized = statement_->ExecuteQuery("SELECT id, name FROM sized");
  sized->MoveToInsertRow();
  sized->UpdateString(2, "third");
  sized->InsertRow();
  EXPECT_TRUE(sized->IsNull(1));
  // The sqlite3 tool prints a null as an empty text by default, so coalesce is needed to tell a
  // null key from an empty one.
  EXPECT_EQ(Sqlite3("SELECT coalesce(id, 'null'), name FROM sized"), "null|third\n");
}

// Refuses every call of last_insert_rowid() in a statement (31: SQLite 3's
// code for a function call, which the library hands its authorizer).
int RefuseLastInsertRowId(void *, int action, const char *, const char *function, const char *,
                          const char *) {
  // An authorizer that returns 1 denies the action, which makes the statement fail to compile;
  // SQLITE_OK lets it pass.
  constexpr int functionCall = 31, deny = 1;
  // The name is tested before it becomes a std::string, because SQLite passes null for arguments
  // an action does not use, and building a string from null is undefined.
  return action == functionCall && function &&
                 std::string(function).find("last_insert_rowid") != std::string::npos
             ? deny
             : SQLITE_OK;
}

// A new row's id is what the library kept of its insert: no statement after
// the insert could fail with the row written, which would stay pending and
// be inserted again by the next post. In autocommit and in the caller's
// transaction, with the library refusing last_insert_rowid() in SQL.
TEST_F(DbSQLiteResultSet, ANewRowsIdIsReadWithoutAStatement) {
  for (const bool autoCommit : {true, false}) {
    SCOPED_TRACE(autoCommit ? "autocommit" : "the caller's transaction");
    // Each pass has a table of its own, so both start at key 41 and expect 42.
    const std::string table = autoCommit ? "keyed1" : "keyed2";
    Sqlite3("CREATE TABLE " + table +
            " (id INTEGER PRIMARY KEY, name TEXT);"
            "INSERT INTO " +
            table + " VALUES (41, 'first')");
    auto connection = Connect();
    if (!autoCommit) {
      connection->SetAutoCommit(false);
      connection->SetTransactionIsolation(TDbTransactIsolationLevel::tiReadCommitted);
    }
    // SQLite asks the authorizer while it compiles a statement, so it must be in place before the
    // query and the insert are compiled.
    connection->GetPlainDriver()->sqlite_set_authorizer(connection->GetConnectionHandle(),
                                                        RefuseLastInsertRowId, nullptr);
    auto statement = connection->CreateStatement();
    statement->SetResultSetConcurrency(rcUpdatable);
    auto rows = statement->ExecuteQuery("SELECT id, name FROM " + table);
    rows->MoveToInsertRow();
    rows->UpdateString(2, "second");
    EXPECT_NO_THROW(rows->InsertRow());
    EXPECT_EQ(rows->GetLong(1), 42);
    rows->Close();
    statement->Close();
    // The sqlite3 tool reads the file through its own connection and would not see the new row
    // before this commit.
    if (!autoCommit)
      connection->Commit();
    EXPECT_EQ(Sqlite3("SELECT id, name FROM " + table + " ORDER BY id"), "41|first\n42|second\n");
    connection->Close();
  }
}
} // namespace

namespace {
TEST_F(DbSQLiteResultSet, TextsLongerThanTheirDeclaredSizeComeWhole) {
  // SQLite keeps what it is given, whatever the declared size.
  const std::string longText(300, 'x');
  statement_->ExecuteUpdate("CREATE TABLE t (code VARCHAR(3), data BINARY(2));"
                            "INSERT INTO t VALUES ('abcdef', 'bytes beyond two')");
  statement_->SetResultSetConcurrency(rcUpdatable);
  // The third column is an expression without a declared type. Such a column reports a precision
  // of 255, so the 300 letters go past that size too.
  auto rows = statement_->ExecuteQuery("SELECT code, data, '" + longText + "' AS expr FROM t");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(1), "abcdef");
  EXPECT_EQ(rows->GetString(2), "bytes beyond two");
  EXPECT_EQ(rows->GetString(3), longText);
  // Posting the row back writes it whole.
  rows->UpdateString(2, "changed");
  rows->UpdateRow();
  // Only data was changed, but code must stay whole as well. Had the cache cut it to three
  // letters, the update could miss its row, which has no key to be found by, or store 'abc'.
  EXPECT_EQ(Sqlite3("SELECT code, data FROM t"), "abcdef|changed\n");
}
} // namespace
