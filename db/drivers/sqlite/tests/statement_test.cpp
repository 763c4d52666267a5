// Statements and prepared statements over libvekt_sqlite28.so, with the
// sqlite3 tool as the oracle.
#include "db/drivers/sqlite/statement.h"

#include "db/core/emulated_statement.h"
#include "db/core/messages.h"
#include "db/core/tests/edit_checks.h"
#include "db/drivers/sqlite/tests/fixture.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/format.h"
#include "platform/runtime/format_settings.h"
#include "platform/runtime/stream.h"

#include <limits>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::sqlite;
using namespace vekt::db::sqlite::testing;
using vekt::testing::MessageOf;
using enum TDbSQLType;
using TLevel = TDbTransactIsolationLevel;

namespace {
class DbSQLiteStatement : public DbSQLite {
protected:
  void TearDown() override {
    runtime::FormatSettings().DecimalSeparator = separator_;
    DbSQLite::TearDown();
  }

  std::shared_ptr<TDbSQLitePreparedStatement> Prepare(IDbConnection &connection,
                                                      const std::string &sql) {
    return std::dynamic_pointer_cast<TDbSQLitePreparedStatement>(connection.PrepareStatement(sql));
  }

  char separator_ = runtime::FormatSettings().DecimalSeparator;
};

TEST_F(DbSQLiteStatement, ParametersBecomeLiterals) {
  auto connection = Connect();
  runtime::FormatSettings().DecimalSeparator = ',';
  auto statement = Prepare(*connection, "SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?");
  statement->SetBoolean(1, true);
  statement->SetBoolean(2, false);
  statement->SetNull(3, stInteger);
  statement->SetNull(4, stBinaryStream);
  statement->SetString(5, "O'Brien");
  runtime::TMemoryStream binary(std::string("\0%'", 3));
  statement->SetBinaryStream(6, &binary);
  statement->SetBinaryStream(7, nullptr);
  statement->SetDate(8, runtime::EncodeDateTime(2024, 2, 29, 13, 14, 15, 0));
  statement->SetTime(9, runtime::EncodeDateTime(2024, 2, 29, 13, 14, 15, 0));
  statement->SetTimestamp(10, runtime::EncodeDateTime(2024, 2, 29, 13, 14, 15, 0));
  statement->SetDouble(11, 1.5);
  statement->SetUnicodeString(12, u"A\u00e7\u00e3o \u20ac '");
  runtime::TMemoryStream text("it's");
  statement->SetAsciiStream(13, &text);
  statement->SetLong(14, -9007199254740993LL);
  EXPECT_EQ(statement->BuildSQL(), "SELECT 'Y', 'N', NULL, NULL, 'O''Brien', '%0%%''', NULL, "
                                   "'2024-02-29', '13:14:15', '2024-02-29 13:14:15', 1.5, "
                                   "'A\xe7\xe3o \x80 ''', 'it''s', -9007199254740993");
  // A letter the program's Windows-1252 has no byte for is refused in
  // words, never kept as a "?".
  statement->SetUnicodeString(12, u"\u4e2d");
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->BuildSQL(); }),
            "A text holds the character U+4E2D, which the client encoding WIN1252 has no bytes "
            "for: nothing was run");

  auto tooFew = Prepare(*connection, "SELECT ?, ?");
  tooFew->SetInt(1, 1);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { tooFew->ExecuteQueryPrepared(); }),
            runtime::Format(SInputParamCountUnlike, 1, 2));
}

// SQLite ends a "--" comment at LF only: a marker after a lone CR is inside
// the comment, and a value given for it is refused before anything runs.
TEST_F(DbSQLiteStatement, ALineCommentRunsToItsLineFeed) {
  auto connection = Connect();
  connection->CreateStatement()->ExecuteUpdate("CREATE TABLE t (id INTEGER, note TEXT)");
  Exec("INSERT INTO t VALUES (1, 'a'), (2, 'a'), (3, 'a'), (4, 'a'), (5, 'a')");
  auto update = Prepare(*connection, "UPDATE t SET note = ? --c\rWHERE id = ?");
  update->SetString(1, "b");
  update->SetInt(2, 3);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { update->ExecuteUpdatePrepared(); }),
            runtime::Format(SInputParamCountUnlike, 2, 1));
  EXPECT_EQ(Sqlite3("SELECT count(*) FROM t WHERE note = 'b'"), "0\n");

  for (const char *end : {"\n", "\r\n"}) {
    auto ended =
        Prepare(*connection, std::string("UPDATE t SET note = ? --c") + end + "WHERE id = ?");
    ended->SetString(1, end);
    ended->SetInt(2, 3);
    EXPECT_EQ(ended->ExecuteUpdatePrepared(), 1);
    EXPECT_EQ(Sqlite3("SELECT id FROM t WHERE note <> 'a'"), "3\n");
  }
}

// Names in back quotes are names to SQLite: a "?" or a "--" inside is part
// of the name, and the markers outside take their values.
TEST_F(DbSQLiteStatement, BackQuotedNamesHoldMarkersAndDashes) {
  auto connection = Connect();
  auto statement = Prepare(*connection, "SELECT ? AS `a?`, ? AS `b--c`, 3 AS `d``e`");
  statement->SetInt(1, 1);
  statement->SetInt(2, 2);
  auto rows = statement->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetIntByName("a?"), 1);
  EXPECT_EQ(rows->GetIntByName("b--c"), 2);
  EXPECT_EQ(rows->GetIntByName("d`e"), 3);
  rows->Close();
  statement->Close();
}

TEST_F(DbSQLiteStatement, ValuesWrittenThroughParametersReadTheSameInSqlite3) {
  auto connection = Connect();
  connection->CreateStatement()->ExecuteUpdate("CREATE TABLE t (id INTEGER, name TEXT, data BLOB)");
  auto insert = Prepare(*connection, "INSERT INTO t VALUES (?, ?, ?)");
  insert->SetInt(1, 1);
  insert->SetString(2, "A\xe7\xe3o");
  runtime::TMemoryStream binary(std::string("\0%'\xff", 4));
  insert->SetBinaryStream(3, &binary);
  EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);
  EXPECT_EQ(Sqlite3("SELECT id, hex(name), hex(data) FROM t"), "1|41E7E36F|2530252527FF\n");
  // sqlite3 sees the encoded text; the driver gives the bytes back.
  auto rows = connection->CreateStatement()->ExecuteQuery("SELECT name, data FROM t");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(1), "A\xe7\xe3o");
  std::unique_ptr<runtime::TStream> stream = rows->GetBinaryStream(2);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(dynamic_cast<runtime::TMemoryStream &>(*stream).DataString(),
            std::string("\0%'\xff", 4));
}

// The infinities go as SQLite's own number past a double's range and read
// back as themselves; NaN, which SQLite keeps as NULL, is refused in words.
TEST_F(DbSQLiteStatement, InfinitiesAreWrittenAndNaNIsRefused) {
  auto connection = Connect();
  connection->CreateStatement()->ExecuteUpdate("CREATE TABLE n (id INTEGER, r REAL)");
  auto insert = Prepare(*connection, "INSERT INTO n VALUES (?, ?)");
  const double infinity = std::numeric_limits<double>::infinity();
  for (int id : {1, -1}) {
    insert->SetInt(1, id);
    insert->SetDouble(2, id * infinity);
    EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);
  }
  insert->SetInt(1, 0);
  insert->SetDouble(2, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { insert->ExecuteUpdatePrepared(); }),
            "The number NaN has no literal in this server's SQL");
  EXPECT_EQ(Sqlite3("SELECT id, r FROM n ORDER BY id"), "-1|-Inf\n1|Inf\n");
  auto rows = connection->CreateStatement()->ExecuteQuery("SELECT r FROM n ORDER BY id");
  for (double expected : {-infinity, infinity}) {
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetDouble(1), expected);
  }
  EXPECT_FALSE(rows->Next());
  rows->Close();
}

// SQLite keeps an infinity in a column of any declared type, integers
// included; read as an integer it is refused in words, never taken as 0.
TEST_F(DbSQLiteStatement, AnInfinityInAnIntegerColumnIsNoInteger) {
  auto connection = Connect();
  connection->CreateStatement()->ExecuteUpdate(
      "CREATE TABLE n (id INTEGER, i INTEGER, b BIGINT, s SMALLINT)");
  auto insert = Prepare(*connection, "INSERT INTO n VALUES (?, ?, ?, ?)");
  const double infinity = std::numeric_limits<double>::infinity();
  insert->SetInt(1, 1);
  for (int column = 2; column <= 4; ++column)
    insert->SetDouble(column, column == 3 ? -infinity : infinity);
  EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);
  EXPECT_EQ(Sqlite3("SELECT i, b, s FROM n"), "Inf|-Inf|Inf\n");
  // The rows are read as their columns' types when the query runs.
  for (const char *column : {"i", "b", "s"}) {
    SCOPED_TRACE(column);
    EXPECT_EQ(MessageOf<EDbSQLException>([&] {
                connection->CreateStatement()->ExecuteQuery(std::string("SELECT id, ") + column +
                                                            " FROM n");
              }),
              std::string("Column 2: the number ") + (*column == 'b' ? "-" : "") +
                  "Infinity is not an integer");
  }
  auto rows = connection->CreateStatement()->ExecuteQuery("SELECT CAST(i AS REAL) FROM n");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetDouble(1), infinity);
  rows->Close();
}

// A row is found again by its key, or, in a table without one, by the
// values it was read with: a time (its fraction of a second kept beside what
// is read), the day 1899-12-30 (the date-time 0) and an infinity are found.
TEST_F(DbSQLiteStatement, EditsAreSavedOnlyOnTheirOwnRow) {
  auto connection = Connect();
  vekt::db::testing::CheckEditsFindTheirRows(
      *connection, {{"the day 1899-12-30", "DATE", "'1899-12-30'", true},
                    {"midnight of 1899-12-30", "TIMESTAMP", "'1899-12-30 00:00:00'", true},
                    {"a time", "TIME", "'10:20:30'", true},
                    {"a time with half a second", "TIME", "'10:20:30.5'", true},
                    {"infinity", "REAL", "9e999", true},
                    {"a text", "VARCHAR(10)", "'O''Brien'", true}});
}

// A time is read to the second, but a change finds the row that holds its
// fraction, never the one beside it holding the whole second.
TEST_F(DbSQLiteStatement, EditsFindTheRowOfAFractionOfASecond) {
  auto connection = Connect();
  vekt::db::testing::CheckEditsFindTheRowOfAFraction(
      *connection,
      {{"half a second", "TIMESTAMP", "'2024-02-29 10:20:30.5'", "'2024-02-29 10:20:30'"},
       {"a microsecond", "TIME", "'10:20:30.000001'", "'10:20:30'"},
       {"a microsecond no double carries", "TIMESTAMP", "'2079-06-05 12:47:00.421936'",
        "'2079-06-05 12:47:00'"}});
}

// Posting the row cache is all or nothing where statements commit one by
// one; in the caller's transaction, which this SQLite cannot hold a
// savepoint in, the message names the rows written.
TEST_F(DbSQLiteStatement, PostingTheRowCacheIsAllOrNothing) {
  auto connection = Connect();
  using enum TDbTransactIsolationLevel;
  vekt::db::testing::CheckPostsAllOrNothing(
      *connection, {{"autocommit", true, tiNone, true},
                    {"autocommit, a level", true, tiReadCommitted, true},
                    {"autocommit off, no level", false, tiNone, true},
                    {"the caller's transaction", false, tiReadCommitted, false}});
}

// In the caller's transaction a trigger's RAISE(ROLLBACK) undoes the whole
// transaction: the message says none of the post was written and the
// caller's own changes went too, every change stays pending, the next
// transaction is begun (the caller's Commit works), and the next post
// writes them all. RAISE(ABORT) undoes its statement alone: the rows
// written before it are named and stay.
TEST_F(DbSQLiteStatement, APostTellsWhatTheTransactionStillHolds) {
  auto connection = Connect();
  using vekt::db::testing::RunSql;
  using vekt::db::testing::SelectText;
  for (const char *raise : {"ROLLBACK", "ABORT"}) {
    SCOPED_TRACE(raise);
    const bool rollback = std::string(raise) == "ROLLBACK";
    RunSql(*connection, "DROP TABLE IF EXISTS r");
    RunSql(*connection, "CREATE TABLE r (tag INTEGER NOT NULL PRIMARY KEY, v VARCHAR(10))");
    RunSql(*connection, "INSERT INTO r VALUES (1, 'a')");
    RunSql(*connection, "INSERT INTO r VALUES (2, 'b')");
    RunSql(*connection, "INSERT INTO r VALUES (3, 'c')");
    RunSql(*connection, std::string("CREATE TRIGGER r_refuses BEFORE UPDATE ON r WHEN NEW.v = "
                                    "'bad' BEGIN SELECT RAISE(") +
                            raise + ", 'refused by r_refuses'); END");
    connection->SetTransactionIsolation(TLevel::tiReadCommitted);
    connection->SetAutoCommit(false);
    RunSql(*connection, "CREATE TABLE own (n INTEGER)"); // the caller's own change
    auto rows = vekt::db::testing::OpenUpdatable(*connection, "SELECT tag, v FROM r ORDER BY tag");
    auto cached = std::dynamic_pointer_cast<IDbCachedResultSet>(rows);
    ASSERT_TRUE(cached);
    cached->SetCachedUpdates(true);
    for (const char *value : {"x", "y", "bad"}) {
      ASSERT_TRUE(rows->Next());
      rows->UpdateString(2, value);
      rows->UpdateRow();
    }
    const std::string message = MessageOf<EDbSQLException>([&] { cached->PostUpdates(); });
    EXPECT_EQ(message, std::string("SQL Error: refused by r_refuses") +
                           (rollback ? ". The server ended the transaction and undid every "
                                       "change it held, those made before this post included: "
                                       "none of these 3 changes was written"
                                     : ". This connection cannot undo the changes posted with "
                                       "it: 2 of these 3 were written before it and stay "
                                       "written (row 1 updated, row 2 updated)"));
    EXPECT_TRUE(cached->IsPendingUpdates());
    rows->UpdateString(2, "z"); // the refused change mended
    rows->UpdateRow();
    cached->PostUpdates();
    EXPECT_FALSE(cached->IsPendingUpdates());
    rows->Close();
    connection->Commit();
    connection->SetAutoCommit(true);
    connection->SetTransactionIsolation(TLevel::tiNone);
    EXPECT_EQ(SelectText(*connection, "SELECT group_concat(v, '') FROM (SELECT v FROM r ORDER BY "
                                      "tag)"),
              "xyz");
    EXPECT_EQ(SelectText(*connection, "SELECT count(*) FROM sqlite_master WHERE name = 'own'"),
              rollback ? "0" : "1");
    RunSql(*connection, "DROP TABLE IF EXISTS own");
  }
}

// Texts that quoting gets wrong come back byte for byte; a zero byte inside
// a text, which SQL text cannot carry here, is refused and nothing stored.
TEST_F(DbSQLiteStatement, HostileTextsRoundTripAndAZeroByteIsRefused) {
  auto connection = Connect();
  auto statement = connection->CreateStatement();
  statement->ExecuteUpdate("CREATE TABLE h (id INTEGER, v TEXT)");
  const std::string texts[] = {"O'Brien", "it\\'s", "''",      "ends in \\",           "a -- b",
                               "a /* b",  "a; b",   "$$ a $$", "a\xE7\xE3o \xE7 \x80", "100%",
                               ""};
  auto insert = Prepare(*connection, "INSERT INTO h VALUES (?, ?)");
  for (int i = 0; i < static_cast<int>(std::size(texts)); ++i) {
    insert->SetInt(1, i);
    insert->SetString(2, texts[i]);
    EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);
  }
  insert->SetInt(1, 99);
  insert->SetString(2, std::string("a\0b", 3));
  EXPECT_THROW(insert->ExecuteUpdatePrepared(), EDbSQLException);
  auto rows = statement->ExecuteQuery("SELECT v FROM h ORDER BY id");
  for (const std::string &text : texts) {
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetString(1), text);
  }
  EXPECT_FALSE(rows->Next());
  rows->Close();
  statement->Close();
}

TEST_F(DbSQLiteStatement, ExecuteTellsRowsFromCounts) {
  auto connection = Connect();
  auto statement = connection->CreateStatement();
  statement->ExecuteUpdate("CREATE TABLE t (a INTEGER)");
  EXPECT_EQ(statement->ExecuteUpdate("INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)"), 1);
  EXPECT_EQ(statement->ExecuteUpdate("INSERT INTO t SELECT a + 10 FROM t"), 2);
  EXPECT_FALSE(statement->Execute("DELETE FROM t WHERE a > 1"));
  EXPECT_EQ(statement->GetUpdateCount(), 3);
  EXPECT_EQ(statement->GetResultSet(), nullptr);
  EXPECT_TRUE(statement->Execute("SELECT a FROM t WHERE a > 1"));
  auto rows = statement->GetResultSet();
  ASSERT_NE(rows, nullptr);
  EXPECT_FALSE(rows->Next());
  EXPECT_EQ(rows->GetMetadata()->GetColumnLabel(1), "a");
  // Queries come back scrollable.
  auto all = statement->ExecuteQuery("SELECT a FROM t");
  EXPECT_TRUE(all->Last());
  EXPECT_EQ(all->GetRow(), 1);
  EXPECT_TRUE(all->First());
  EXPECT_EQ(all->GetInt(1), 1);
  statement->Close(); // it and its last result set hold each other till then
}

TEST_F(DbSQLiteStatement, AFailingFirstStepReleasesItsStatement) {
  // Under AddressSanitizer a VM left behind would leak.
  auto connection = Connect();
  auto statement = connection->CreateStatement();
  statement->ExecuteUpdate("CREATE TABLE t (a TEXT UNIQUE); INSERT INTO t VALUES ('x')");
  EXPECT_EQ(
      MessageOf<EDbSQLException>([&] { statement->ExecuteQuery("INSERT INTO t VALUES ('x')"); }),
      "SQL Error: UNIQUE constraint failed: t.a");
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->Execute("SELECT * FROM missing"); }),
            "SQL Error: no such table: missing");
  // The connection goes on.
  EXPECT_EQ(statement->ExecuteUpdate("INSERT INTO t VALUES ('y')"), 1);
}

TEST_F(DbSQLiteStatement, AutocommitHoldsUnderATransactionLevel) {
  Exec("CREATE TABLE t (a INTEGER)");
  for (bool autoCommit : {true, false}) {
    auto connection = Connect();
    connection->SetTransactionIsolation(TLevel::tiSerializable);
    connection->SetAutoCommit(autoCommit);
    auto statement = connection->CreateStatement();
    statement->ExecuteUpdate("INSERT INTO t VALUES (1)");
    EXPECT_FALSE(statement->Execute("INSERT INTO t VALUES (2)"));
    auto insert = connection->PrepareStatement("INSERT INTO t VALUES (?)");
    insert->SetInt(1, 3);
    insert->ExecuteUpdatePrepared();
    connection->Close();
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM t"), autoCommit ? "3\n" : "0\n") << autoCommit;
    Exec("DELETE FROM t");
  }
}
} // namespace

namespace {
TEST_F(DbSQLiteStatement, AStatementOutlivesItsConnectionsClose) {
  // The handle it was made with is freed by Close: under AddressSanitizer a
  // statement that kept it would fail here.
  auto connection = Connect();
  auto statement = connection->CreateStatement();
  auto insert = connection->PrepareStatement("INSERT INTO t VALUES (?)");
  statement->ExecuteUpdate("CREATE TABLE t (a INTEGER)");
  connection->Close();
  EXPECT_EQ(statement->ExecuteUpdate("INSERT INTO t VALUES (1)"), 1);
  EXPECT_FALSE(connection->IsClosed());
  connection->Close();
  insert->SetInt(1, 2);
  EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);
  connection->Close();
  auto rows = statement->ExecuteQuery("SELECT count(*) FROM t");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetInt(1), 2);
  EXPECT_EQ(Sqlite3("SELECT a FROM t ORDER BY a"), "1\n2\n");
}
} // namespace
