// Statements, prepared statements and result sets against the private
// MariaDB server of scripts/with-mariadb, with the mariadb client as oracle.
#include <gtest/gtest.h>

#include "db/drivers/mysql/connection.h"
#include "db/drivers/mysql/result_set.h"
#include "db/drivers/mysql/statement.h"

#include "db/core/cached_result_set.h"
#include "db/core/messages.h"
#include "db/core/tests/edit_checks.h"
#include "db/drivers/mysql/tests/server_fixture.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/format.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <cstdint>
#include <limits>
#include <map>
#include <sstream>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::mysql;
using vekt::db::mysql::testing::DbMySQLServer;
using vekt::testing::MessageOf;

namespace {
class DbMySQLStatement : public DbMySQLServer {
protected:
  void SetUp() override {
    DbMySQLServer::SetUp();
    connection_ = driver_->Connect(Url(), nullptr);
    // Zero dates are what older data holds; the fixture admits them.
    Run("SET SESSION sql_mode = ''");
  }

  void TearDown() override {
    if (connection_)
      connection_->Close();
    DbMySQLServer::TearDown();
  }

  int Run(const std::string &sql) {
    auto statement = connection_->CreateStatement();
    int count = statement->ExecuteUpdate(sql);
    statement->Close();
    return count;
  }

  /// The rows of \p sql on a statement of \p info's options, kept open.
  std::shared_ptr<IDbResultSet> Query(const std::string &sql, const std::string &options = "") {
    runtime::TStringList info;
    std::istringstream lines(options);
    for (std::string line; std::getline(lines, line, ';');)
      info.Add(line);
    auto statement = connection_->CreateStatementWithInfo(&info);
    statements_.push_back(statement);
    return statement->ExecuteQuery(sql);
  }

  std::shared_ptr<TDbMySQLDriver> driver_ = std::make_shared<TDbMySQLDriver>();
  std::shared_ptr<IDbConnection> connection_;
  std::vector<std::shared_ptr<IDbStatement>> statements_;
};
} // namespace

TEST_F(DbMySQLStatement, ResultSetsAreNativeOrCachedByTheirOptions) {
  Run("CREATE TABLE t (id INT)");
  Run("INSERT INTO t VALUES (1), (2), (3)");
  struct Case {
    const char *options;
    bool cached;
  };
  const Case cases[] = {
      {"", false},
      {"useresult=true", true}, // scrollable over rows that come one by one
      {"useresult=false", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    auto rows = Query("SELECT id FROM t ORDER BY id", c.options);
    EXPECT_EQ(std::dynamic_pointer_cast<TDbCachedResultSet>(rows) != nullptr, c.cached);
    EXPECT_EQ(std::dynamic_pointer_cast<TDbMySQLResultSet>(rows) != nullptr, !c.cached);
    ASSERT_TRUE(rows->Last());
    EXPECT_EQ(rows->GetInt(1), 3);
    rows->Close();
  }
  // Forward only, read as they come: the native set, and the handle is free
  // again once the rows are read.
  auto statement = connection_->CreateStatementWithInfo(nullptr);
  statement->GetParameters().Add("useresult=true");
  auto plain = std::make_shared<TDbMySQLStatement>(
      std::dynamic_pointer_cast<IDbMySQLConnection>(connection_)->GetPlainDriver(),
      std::dynamic_pointer_cast<IDbMySQLConnection>(connection_)->GetConnectionHandle(),
      &statement->GetParameters(), connection_);
  EXPECT_TRUE(plain->IsUseResult());
  plain->SetResultSetType(rtForwardOnly);
  auto rows = plain->ExecuteQuery("SELECT id FROM t ORDER BY id");
  ASSERT_NE(std::dynamic_pointer_cast<TDbMySQLResultSet>(rows), nullptr);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->MoveAbsolute(2); }),
            "Operation is not allowed in FORWARD ONLY mode");
  int count = 0;
  while (rows->Next())
    ++count;
  EXPECT_EQ(count, 3);
  EXPECT_EQ(rows->GetRow(), 4);
  EXPECT_EQ(Run("UPDATE t SET id = id"), 3); // the rows it found
  rows->Close();
  plain->Close();
  statement->Close();
}

TEST_F(DbMySQLStatement, ExecutionsAnswerRowsOrCounts) {
  Run("CREATE TABLE t (id INT)");
  auto statement = connection_->CreateStatement();
  EXPECT_EQ(statement->ExecuteUpdate("INSERT INTO t VALUES (1), (2), (3)"), 3);
  EXPECT_EQ(statement->ExecuteUpdate("SELECT id FROM t"), 3); // the rows selected
  EXPECT_EQ(statement->ExecuteUpdate("UPDATE t SET id = 9 WHERE id = 7"), 0);
  EXPECT_EQ(statement->GetUpdateCount(), 0);

  EXPECT_EQ(statement->ExecuteUpdate("UPDATE t SET id = id + 10 WHERE id < 3"), 2);
  EXPECT_TRUE(statement->Execute("SELECT id FROM t"));
  EXPECT_EQ(statement->GetUpdateCount(), 2); // kept
  ASSERT_NE(statement->GetResultSet(), nullptr);
  EXPECT_TRUE(statement->GetResultSet()->Next());
  EXPECT_FALSE(statement->Execute("DELETE FROM t WHERE id > 10"));
  EXPECT_EQ(statement->GetUpdateCount(), 2);

  // A query without rows has run when it is refused.
  EXPECT_EQ(
      MessageOf<EDbSQLException>([&] { statement->ExecuteQuery("INSERT INTO t VALUES (4)"); }),
      "Can not open a Resultset");
  EXPECT_EQ(Client("SELECT COUNT(*) FROM t"), "2\n");
  try {
    statement->ExecuteUpdate("SELEC 1");
    ADD_FAILURE() << "ran";
  } catch (const EDbSQLException &e) {
    EXPECT_EQ(e.ErrorCode(), 1064);
    EXPECT_TRUE(e.Message().starts_with("SQL Error: You have an error in your SQL syntax"));
  }
  statement->Close();
}

// A back-quoted name takes no backslash escapes, as the server reads it:
// the name closes, and the markers after it take their values.
TEST_F(DbMySQLStatement, ABackslashEndsNoBackQuotedName) {
  auto statement = connection_->PrepareStatement("SELECT 1 AS `a\\`, ? AS b, ? AS `c``d`");
  statement->SetString(1, "x");
  statement->SetInt(2, 2);
  auto rows = statement->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetIntByName("a\\"), 1);
  EXPECT_EQ(rows->GetStringByName("b"), "x");
  EXPECT_EQ(rows->GetIntByName("c`d"), 2);
  rows->Close();
  statement->Close();
}

TEST_F(DbMySQLStatement, ParametersBecomeLiterals) {
  auto prepared = std::dynamic_pointer_cast<TDbMySQLPreparedStatement>(
      connection_->PrepareStatement("SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?"));
  ASSERT_NE(prepared, nullptr);
  prepared->SetBoolean(1, true);
  prepared->SetBoolean(2, false);
  prepared->SetInt(3, -7);
  prepared->SetDouble(4, 1.5);
  prepared->SetString(5, "O'Brien");
  prepared->SetDate(6, runtime::EncodeDateTime(2024, 2, 9, 13, 4, 5, 999));
  prepared->SetTime(7, runtime::EncodeDateTime(2024, 2, 9, 13, 4, 5, 999));
  prepared->SetTimestamp(8, runtime::EncodeDateTime(2024, 2, 9, 13, 4, 5, 999));
  prepared->SetNull(9, TDbSQLType::stInteger);
  prepared->SetDefaultValue(9, "42");
  prepared->SetNull(10, TDbSQLType::stString);
  prepared->SetBinaryStream(11, nullptr); // an empty blob
  EXPECT_EQ(prepared->BuildSQL(), "SELECT 'Y', 'N', -7, 1.5, 'O\\'Brien', '2024-02-09', "
                                  "'13:04:05.999', '2024-02-09 13:04:05.999', 42, NULL, NULL");
  prepared->SetUnicodeString(10, u"a\u00e7\u00e3o \u20ac");
  EXPECT_TRUE(prepared->BuildSQL().ends_with(", 42, 'ação €', NULL")) << prepared->BuildSQL();
  prepared->GetParameters().Add("defaults=false");
  EXPECT_TRUE(prepared->BuildSQL().ends_with(", NULL, 'ação €', NULL"));
  prepared->Close();

  auto short_ = connection_->PrepareStatement("SELECT ?, ?");
  short_->SetInt(1, 1);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { short_->ExecuteQueryPrepared(); }),
            runtime::Format(SInputParamCountUnlike, 1, 2));
  short_->Close();
}

// MySQL's DOUBLE holds neither NaN nor the infinities, and its SQL has no
// word for them: they are refused in words and nothing is stored, in a
// column of floats, decimals or integers.
TEST_F(DbMySQLStatement, NonFiniteNumbersAreRefused) {
  Run("CREATE TEMPORARY TABLE n (d DOUBLE, f FLOAT, m DECIMAL(20,4), i INT, b BIGINT, "
      "s SMALLINT)");
  vekt::db::testing::CheckNonFiniteNumbersAreRefused(
      *connection_, 6, [](int, const std::string &name) {
        return "The number " + name + " has no literal in this server's SQL";
      });
}

TEST_F(DbMySQLStatement, EscapedValuesComeBackUnchangedInEitherQuotingMode) {
  Run("CREATE TABLE t (id INT, v VARBINARY(64))");
  const std::string values[] = {"it's", "back\\slash", std::string("zero\0byte", 9), "\\'",
                                "x' OR '1'='1"};
  for (const char *mode : {"", "NO_BACKSLASH_ESCAPES"}) {
    SCOPED_TRACE(mode);
    Run(std::string("SET SESSION sql_mode = '") + mode + "'");
    Run("DELETE FROM t");
    auto insert = connection_->PrepareStatement("INSERT INTO t VALUES (?, ?)");
    for (int i = 0; i < 5; ++i) {
      insert->SetInt(1, i);
      insert->SetString(2, values[i]);
      EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);
    }
    insert->Close();
    auto select = connection_->PrepareStatement("SELECT v FROM t WHERE v = ?");
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      select->SetString(1, values[i]);
      auto rows = select->ExecuteQueryPrepared();
      ASSERT_TRUE(rows->Next());
      EXPECT_EQ(rows->GetString(1), values[i]);
      EXPECT_FALSE(rows->Next()); // exactly one row: nothing ran as SQL
      rows->Close();
    }
    select->Close();
  }
}

// A zero byte inside a text comes whole from the native set; the row cache
// keeps texts zero-terminated, so it refuses the row instead of cutting it.
TEST_F(DbMySQLStatement, AZeroByteInsideATextIsNeverCut) {
  Run("CREATE TABLE z (v VARCHAR(20))");
  const std::string text("a\0b", 3);
  auto insert = connection_->PrepareStatement("INSERT INTO z VALUES (?)");
  insert->SetString(1, text);
  insert->ExecuteUpdatePrepared();
  insert->Close();
  EXPECT_EQ(Client("SELECT HEX(v) FROM z"), "610062\n");
  auto rows = Query("SELECT v FROM z");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(1), text);
  rows->Close();
  rows = Query("SELECT v FROM z", "useresult=true");
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->Next(); }),
            "Column 1: a text with a zero byte inside cannot be kept in a string column");
  rows->Close();
}

TEST_F(DbMySQLStatement, EveryByteAndTheCodePageGoThrough) {
  Run("CREATE TABLE b (v BLOB)");
  Run("CREATE TABLE u (v VARCHAR(20)) CHARACTER SET utf8mb4");
  TByteDynArray bytes(256);
  std::string hex;
  for (int i = 0; i < 256; ++i) {
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    hex += runtime::Format("%.2X", i);
  }
  auto insert = connection_->PrepareStatement("INSERT INTO b VALUES (?)");
  insert->SetBytes(1, bytes);
  insert->ExecuteUpdatePrepared();
  insert->Close();
  EXPECT_EQ(Client("SELECT HEX(v) FROM b"), hex + "\n");
  auto rows = Query("SELECT v FROM b");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetBytes(1), bytes);
  EXPECT_EQ(rows->GetBlob(1)->GetBytes(), bytes);
  rows->Close();

  auto text = connection_->PrepareStatement("INSERT INTO u VALUES (?)");
  text->SetString(1, "ação €");
  text->ExecuteUpdatePrepared();
  text->Close();
  EXPECT_EQ(Client("SELECT v FROM u"), "a\xC3\xA7\xC3\xA3o \xE2\x82\xAC\n");
  rows = Query("SELECT v FROM u");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(1), "ação €");
  rows->Close();
}

TEST_F(DbMySQLStatement, GettersReadWhatTheClientPrints) {
  Run("CREATE TABLE k (d DECIMAL(10,2), u BIGINT UNSIGNED, dt DATETIME, tm TIME, e ENUM('a','bc'), "
      "tx TEXT, bl BLOB, i INT, f DOUBLE, da DATE, v VARCHAR(10), n INT)");
  Run("INSERT INTO k VALUES (-12.34, 18446744073709551615, '2024-02-29 23:59:58', '-12:30:01', "
      "'bc', 'texto', 'blob', -2147483648, 2.5e-3, '1999-12-31', 'abc', NULL)");
  const std::string columns = "d, u, dt, tm, e, tx, bl, i, f, da, v, n";
  std::string expected = Client("SELECT " + columns + " FROM k");
  auto rows = Query("SELECT " + columns + " FROM k");
  ASSERT_TRUE(rows->Next());
  std::string read;
  for (int i = 1; i <= 12; ++i)
    read += (i > 1 ? "\t" : "") + (rows->IsNull(i) ? std::string("NULL") : rows->GetString(i));
  EXPECT_EQ(read + "\n", expected);

  using enum TDbSQLType;
  auto metadata = rows->GetMetadata();
  // The catalog's types: an unsigned BIGINT needs more than 63 bits.
  const TDbSQLType types[] = {stDouble, stBigDecimal,  stTimestamp,    stTime,
                              stString, stAsciiStream, stBinaryStream, stInteger,
                              stDouble, stDate,        stString,       stInteger};
  for (int i = 1; i <= 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(metadata->GetColumnType(i), types[i - 1]);
  }
  EXPECT_DOUBLE_EQ(rows->GetDouble(1), -12.34);
  EXPECT_EQ(rows->GetInt(8), INT32_MIN);
  EXPECT_EQ(rows->GetLong(8), INT32_MIN);
  EXPECT_DOUBLE_EQ(rows->GetDouble(9), 0.0025);
  EXPECT_EQ(rows->GetTimestamp(3), runtime::EncodeDateTime(2024, 2, 29, 23, 59, 58, 0));
  EXPECT_EQ(rows->GetDate(10), runtime::EncodeDate(1999, 12, 31));
  EXPECT_EQ(rows->GetDate(3), runtime::EncodeDate(2024, 2, 29));
  EXPECT_FALSE(rows->WasNull());
  EXPECT_EQ(rows->GetInt(12), 0);
  EXPECT_TRUE(rows->WasNull());
  EXPECT_FALSE(rows->GetBoolean(11));
  auto stream = rows->GetAsciiStream(6);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(static_cast<runtime::TMemoryStream &>(*stream).DataString(), "texto");
  EXPECT_EQ(rows->GetUnicodeStream(6), nullptr);
  EXPECT_EQ(rows->GetBlob(7)->GetString(), "blob");
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->GetBlob(8); }),
            "Cannot access blob record in column 8 with type Integer");
  rows->Close();
}

// A TIME column holds durations; read as a time of day, one past a day or
// below zero is refused in words, never read as the midnight it is not.
// 24:00:00 is the end of a day; a time of day is read to the second.
TEST_F(DbMySQLStatement, TimesOutsideADayAreRefusedInWords) {
  struct Case {
    const char *held;
    double day; // the time of day; -1 when refused
  };
  const double second = 1.0 / 86400;
  const Case cases[] = {
      {"25:00:00", -1},           {"-01:00:00", -1},
      {"838:59:59", -1},          {"-00:00:01", -1},
      {"24:00:00.5", -1},         {"24:00:00", 1},
      {"23:59:59.5", 1 - second}, {"10:20:30", (10 * 3600 + 20 * 60 + 30) * second}};
  Run("CREATE TEMPORARY TABLE d (id INT, t TIME(1))");
  for (size_t i = 0; i < std::size(cases); ++i)
    Run(runtime::Format("INSERT INTO d VALUES (%d, '%s')", static_cast<int>(i), cases[i].held));
  auto rows = Query("SELECT t FROM d ORDER BY id");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.held);
    ASSERT_TRUE(rows->Next());
    const std::string text = rows->GetString(1);
    if (c.day < 0)
      EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->GetTime(1); }),
                "Column 1: the time \"" + text + "\" is outside a day (00:00:00 to 24:00:00)");
    else
      EXPECT_NEAR(rows->GetTime(1).Value(), c.day, 1e-11);
  }
  rows->Close();
}

// A row is found again by its key, or, in a table without one, by the
// values it was read with, a time's fraction of a second kept beside what
// is read; 1899-12-30, the date-time 0, is a day like any other.
TEST_F(DbMySQLStatement, EditsAreSavedOnlyOnTheirOwnRow) {
  vekt::db::testing::CheckEditsFindTheirRows(
      *connection_,
      {{"the day 1899-12-30", "DATE", "'1899-12-30'", true},
       {"midnight of 1899-12-30", "DATETIME", "'1899-12-30 00:00:00'", true},
       {"a time to the second", "TIME(6)", "'10:20:30'", true},
       {"a moment to the second", "DATETIME(6)", "'2024-02-29 13:45:10'", true},
       {"a time with half a second", "TIME(6)", "'10:20:30.5'", true},
       {"a moment to the microsecond", "DATETIME(6)", "'2024-02-29 13:45:10.123456'", true},
       {"a double", "DOUBLE", "0.1", true}});
}

// A time is read to the second, but a change finds the row that holds its
// fraction, never the one beside it holding the whole second.
TEST_F(DbMySQLStatement, EditsFindTheRowOfAFractionOfASecond) {
  vekt::db::testing::CheckEditsFindTheRowOfAFraction(
      *connection_,
      {{"half a second", "DATETIME(6)", "'2024-02-29 10:20:30.5'", "'2024-02-29 10:20:30'"},
       {"a microsecond", "TIME(6)", "'10:20:30.000001'", "'10:20:30'"},
       {"a moment past 2079", "DATETIME(3)", "'2100-01-01 10:20:30.125'", "'2100-01-01 10:20:30'"},
       {"a microsecond no double carries", "DATETIME(6)", "'2079-06-05 12:47:00.421936'",
        "'2079-06-05 12:47:00'"}});
}

// Posting the row cache is all or nothing: a transaction of its own in
// autocommit, a savepoint in the caller's transaction.
TEST_F(DbMySQLStatement, PostingTheRowCacheIsAllOrNothing) {
  using enum TDbTransactIsolationLevel;
  vekt::db::testing::CheckPostsAllOrNothing(
      *connection_, {{"autocommit", true, tiNone, true},
                     {"the caller's transaction", false, tiReadCommitted, true}});
}

// On a table without transactions (MyISAM) a failed post cannot be undone:
// its message names each row written before the failure, those rows are no
// longer pending, and the next post writes the rest. The third of three
// edits or inserts is refused for a null in a column that takes none, by a
// trigger, or for a key taken; in autocommit and in the caller's transaction.
TEST_F(DbMySQLStatement, APostATableWithoutTransactionsKeepsNamesWhatItWrote) {
  Run("SET SESSION sql_mode = 'STRICT_ALL_TABLES'");
  struct Refusal {
    const char *name;
    bool keyTaken;
    int value; // -1: null
    const char *error;
  };
  const Refusal refusals[] = {{"a null", false, -1, "Column 'n' cannot be null"},
                              {"a trigger", false, 66, "refused by a trigger"},
                              {"a key taken", true, 3, "Duplicate entry"}};
  using enum TDbTransactIsolationLevel;
  for (const bool inTransaction : {false, true})
    for (const bool inserts : {false, true})
      for (const Refusal &r : refusals) {
        SCOPED_TRACE(std::string(inTransaction ? "in the caller's transaction, " : "") +
                     (inserts ? "inserts, " : "edits, ") + r.name);
        Run("DROP TABLE IF EXISTS m");
        Run("CREATE TABLE m (tag INT NOT NULL PRIMARY KEY, n INT NOT NULL) ENGINE=MyISAM");
        for (const char *event : {"INSERT", "UPDATE"})
          Run(std::string("CREATE TRIGGER m_") + event + " BEFORE " + event +
              " ON m FOR EACH ROW IF NEW.n = 66 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
              "'refused by a trigger'; END IF");
        Run("INSERT INTO m VALUES (1, 0), (2, 0), (3, 0)");
        connection_->SetTransactionIsolation(inTransaction ? tiReadCommitted : tiNone);
        connection_->SetAutoCommit(!inTransaction);
        auto rows = vekt::db::testing::OpenUpdatable(*connection_, "SELECT tag, n FROM m");
        auto cached = std::dynamic_pointer_cast<IDbCachedResultSet>(rows);
        ASSERT_TRUE(cached);
        ASSERT_TRUE(rows->Last()); // every row read: new ones come after
        cached->SetCachedUpdates(true);
        const int first = inserts ? 6 : 1; // the tags of the rows changed
        const auto change = [&](int row, int tag, int value) {
          if (inserts)
            rows->MoveToInsertRow();
          else
            rows->MoveAbsolute(row);
          rows->UpdateInt(1, tag);
          if (value < 0)
            rows->UpdateNull(2);
          else
            rows->UpdateInt(2, value);
          if (inserts)
            rows->InsertRow();
          else
            rows->UpdateRow();
        };
        change(1, first, 1);
        change(2, first + 1, 2);
        change(3, r.keyTaken ? first : first + 2, r.value);
        const std::string message = MessageOf<EDbSQLException>([&] { cached->PostUpdates(); });
        EXPECT_NE(message.find(r.error), std::string::npos) << message;
        EXPECT_NE(message.find(std::string(". The server could not undo the changes posted with "
                                           "it (a table without transactions keeps them): 2 of "
                                           "these 3 were written before it and stay written (") +
                               (inserts ? "row 4 inserted, row 5 inserted)"
                                        : "row 1 updated, row 2 updated)")),
                  std::string::npos)
            << message;
        EXPECT_TRUE(cached->IsPendingUpdates());
        // The refused change mended: the next post writes it alone.
        rows->MoveAbsolute(inserts ? 6 : 3);
        rows->UpdateInt(1, first + 2);
        rows->UpdateInt(2, 3);
        rows->UpdateRow();
        cached->PostUpdates();
        EXPECT_FALSE(cached->IsPendingUpdates());
        rows->Close();
        if (inTransaction)
          connection_->Commit();
        EXPECT_EQ(Client("SELECT tag, n FROM m ORDER BY tag"),
                  inserts ? "1\t0\n2\t0\n3\t0\n6\t1\n7\t2\n8\t3\n" : "1\t1\n2\t2\n3\t3\n");
        connection_->SetAutoCommit(true);
        connection_->SetTransactionIsolation(tiNone);
      }
}

// A change refused after it wrote (a trigger that runs after the row is
// written) stays written in a table without transactions: a post of two
// changes that fails on the first says so and keeps both pending.
TEST_F(DbMySQLStatement, APostSaysWhatItsRefusedChangeLeft) {
  Run("CREATE TABLE m (tag INT NOT NULL PRIMARY KEY, n INT NOT NULL) ENGINE=MyISAM");
  Run("CREATE TRIGGER m_after AFTER UPDATE ON m FOR EACH ROW IF NEW.n = 66 THEN SIGNAL "
      "SQLSTATE '45000' SET MESSAGE_TEXT = 'refused after it was written'; END IF");
  Run("INSERT INTO m VALUES (1, 0), (2, 0)");
  auto rows = vekt::db::testing::OpenUpdatable(*connection_, "SELECT tag, n FROM m ORDER BY tag");
  auto cached = std::dynamic_pointer_cast<IDbCachedResultSet>(rows);
  ASSERT_TRUE(cached);
  cached->SetCachedUpdates(true);
  for (const int value : {66, 2}) {
    ASSERT_TRUE(rows->Next());
    rows->UpdateInt(2, value);
    rows->UpdateRow();
  }
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { cached->PostUpdates(); }),
            "SQL Error: refused after it was written. The server could not undo what the failed "
            "change wrote before it failed (a table without transactions keeps it)");
  EXPECT_TRUE(cached->IsPendingUpdates());
  rows->Close();
  EXPECT_EQ(Client("SELECT tag, n FROM m ORDER BY tag"), "1\t66\n2\t0\n");
}

// Times with microseconds at random, the year's edge cases among them: a
// change finds its row at every date.
TEST_F(DbMySQLStatement, EditsFindTheRowOfEveryMicrosecond) {
  vekt::db::testing::CheckEditsOfRandomMicroseconds(*connection_, "DATETIME(6)",
                                                    {1900, 2026, 2078, 2079, 2100, 9999}, 200);
}

// Through a session whose character set cannot carry a letter (latin1 an
// emoji or "ş", utf8mb3 an emoji) the server sends "?" in its place: such a
// row reads as one that holds "?". Neither is ever changed or deleted for
// the other, with or without a key: while both are there each is refused in
// words, and so is the row of the lost letter alone; the row holding "?"
// alone is found.
TEST_F(DbMySQLStatement, ARowWhoseLettersTheSessionLostIsNeverTakenForAnother) {
  using namespace vekt::db::testing;
  const std::string lost = "A \"?\" in the row's text may stand for a letter the session's "
                           "character set could not carry: the row cannot be found exactly by "
                           "its values, nothing was changed";
  struct Case {
    const char *codepage;
    const char *letterHex; // in UTF-8
  };
  const Case cases[] = {{"latin1", "F09F9880"}, {"latin1", "C59F"}, {"utf8mb3", "F09F9880"}};
  int number = 0;
  for (const Case &c : cases)
    for (const bool keyed : {false, true}) {
      SCOPED_TRACE(std::string(c.codepage) + " " + c.letterHex + (keyed ? " keyed" : ""));
      auto connection = driver_->Connect(Url("mysql", "", c.codepage), nullptr);
      const std::string table = "vekt_lost" + std::to_string(++number);
      const std::string letter = std::string("CONVERT(X'78") + c.letterHex + "79' USING utf8mb4)";
      Client("CREATE TABLE " + table + " (v VARCHAR(10)" + (keyed ? " PRIMARY KEY" : "") +
             ", tag INTEGER) CHARACTER SET utf8mb4; INSERT INTO " + table + " VALUES (" + letter +
             ", 1), ('x?y', 1)");
      const std::string rows = "SELECT HEX(v), tag FROM " + table + " ORDER BY HEX(v) DESC";
      const std::string both = std::string("78") + c.letterHex + "79\t1\n783F79\t1\n";
      const auto open = [&] {
        return OpenUpdatable(*connection, "SELECT v, tag FROM " + table + " ORDER BY HEX(v) DESC");
      };
      auto read = open();
      for (int row = 1; row <= 2; ++row) { // the lost letter's, then the "?"'s
        ASSERT_TRUE(read->Next());
        EXPECT_EQ(read->GetString(1), "x?y");
        read->UpdateInt(2, 9);
        EXPECT_EQ(MessageOf<EDbSQLException>([&] { read->UpdateRow(); }), lost);
        read->CancelRowUpdates();
        EXPECT_EQ(MessageOf<EDbSQLException>([&] { read->DeleteRow(); }), lost);
      }
      read->Close();
      EXPECT_EQ(Client(rows), both);

      Client("DELETE FROM " + table + " WHERE v <> 'x?y'");
      read = open();
      ASSERT_TRUE(read->Next());
      read->UpdateInt(2, 3); // "?" held, alone: found
      read->UpdateRow();
      read->Close();
      EXPECT_EQ(Client(rows), "783F79\t3\n");

      Client("DELETE FROM " + table + "; INSERT INTO " + table + " VALUES (" + letter + ", 1)");
      read = open();
      ASSERT_TRUE(read->Next());
      read->UpdateInt(2, 3);
      EXPECT_EQ(MessageOf<EDbSQLException>([&] { read->UpdateRow(); }), lost);
      read->Close();
      EXPECT_EQ(Client(rows), std::string("78") + c.letterHex + "79\t1\n");
      connection->Close();
    }
}

// A change that sets every column, each to the value it had, finds its row
// though MySQL counts it among the rows it changed none of, whatever the
// language the server speaks.
TEST_F(DbMySQLStatement, AChangeToTheValuesHeldFindsItsRow) {
  using namespace vekt::db::testing;
  for (const char *language : {"en_US", "pt_BR", "de_DE"}) {
    SCOPED_TRACE(language);
    Run(std::string("SET lc_messages = '") + language + "'");
    for (const char *table : {"vekt_same", "vekt_same_keyed"}) {
      SCOPED_TRACE(table);
      const bool keyed = std::string(table) == "vekt_same_keyed";
      RunSql(*connection_, std::string("CREATE TABLE ") + table + " (tag INTEGER" +
                               (keyed ? " PRIMARY KEY" : "") + ", v VARCHAR(10))");
      RunSql(*connection_, std::string("INSERT INTO ") + table + " VALUES (1, 'a')");
      auto rows = OpenEditable(*connection_, table, "update=all");
      rows->UpdateString(2, "a");
      rows->UpdateRow();
      rows->Close();
      EXPECT_EQ(TagsOf(*connection_, table), "1");
      RunSql(*connection_, std::string("DROP TABLE ") + table);
    }
  }
}

TEST_F(DbMySQLStatement, UnsignedBigIntegersBeyond63BitsKeepTheirValue) {
  Run("CREATE TABLE ub (id INT, u BIGINT UNSIGNED, s BIGINT)");
  Run("INSERT INTO ub VALUES (1, 18446744073709551615, -9223372036854775808), "
      "(2, 9223372036854775808, 9223372036854775807)");
  const double unsignedValues[] = {18446744073709551615.0, 9223372036854775808.0};
  const int64_t signedValues[] = {INT64_MIN, INT64_MAX};
  // Native rows hand over the server's text; cached ones keep the value as
  // a big decimal, no longer wrapped to a negative 64-bit integer.
  for (const char *options : {"", "useresult=true"}) {
    SCOPED_TRACE(options);
    auto rows = Query("SELECT u, s FROM ub ORDER BY id", options);
    EXPECT_EQ(rows->GetMetadata()->GetColumnType(1), TDbSQLType::stBigDecimal);
    EXPECT_EQ(rows->GetMetadata()->GetColumnType(2), TDbSQLType::stLong);
    for (int row = 0; row < 2; ++row) {
      ASSERT_TRUE(rows->Next());
      EXPECT_DOUBLE_EQ(static_cast<double>(rows->GetBigDecimal(1)), unsignedValues[row]);
      EXPECT_EQ(rows->GetLong(2), signedValues[row]);
    }
    rows->Close();
  }
  auto rows = Query("SELECT u FROM ub ORDER BY id");
  std::string read;
  while (rows->Next())
    read += rows->GetString(1) + "\n";
  EXPECT_EQ(read, Client("SELECT u FROM ub ORDER BY id"));
  rows->Close();
}

TEST_F(DbMySQLStatement, ANewCachedRowGetsTheKeyTheServerMade) {
  Run("CREATE TABLE ai (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(10))");
  Run("INSERT INTO ai VALUES (41, 'first')");
  auto statement = connection_->CreateStatement();
  statements_.push_back(statement);
  statement->SetResultSetConcurrency(rcUpdatable);
  auto rows = statement->ExecuteQuery("SELECT id, name FROM ai");
  rows->MoveToInsertRow();
  rows->UpdateString(2, "second");
  rows->InsertRow();
  EXPECT_EQ(rows->GetLong(1), 42);
  rows->Close();
  EXPECT_EQ(Client("SELECT id, name FROM ai ORDER BY id"), "41\tfirst\n42\tsecond\n");
}

// A new row's key is the one the server's answer to its insert gave: no
// statement follows the insert that could fail with the row written,
// leaving it pending to be inserted again by the next post. The session's
// own counts of what it ran tell; a key past 32 bits comes whole.
TEST_F(DbMySQLStatement, ANewRowsKeyComesWithTheAnswerToItsInsert) {
  Run("CREATE TABLE ak (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(10) NOT NULL) "
      "AUTO_INCREMENT = 1099511627776");
  // The session's counts of the statements of each kind it ran.
  const auto counts = [&] {
    std::map<std::string, int64_t> counts;
    auto rows = Query("SHOW SESSION STATUS WHERE Variable_name IN "
                      "('Com_select', 'Com_insert', 'Com_begin', 'Com_commit', 'Com_savepoint')");
    while (rows->Next())
      counts[rows->GetString(1)] = rows->GetLong(2);
    rows->Close();
    return counts;
  };
  auto statement = connection_->CreateStatement();
  statements_.push_back(statement);
  statement->SetResultSetConcurrency(rcUpdatable);
  auto rows = statement->ExecuteQuery("SELECT id, name FROM ak");
  std::string sent;
  for (const char *name : {"first", "second"}) {
    const auto before = counts();
    rows->MoveToInsertRow();
    rows->UpdateString(2, name);
    rows->InsertRow();
    sent.clear();
    for (const auto &[kind, count] : counts())
      if (count != before.at(kind))
        sent += runtime::Format("%s %d; ", kind, static_cast<int>(count - before.at(kind)));
  }
  EXPECT_EQ(sent, "Com_insert 1; "); // the second: the column looked up by the first
  EXPECT_EQ(rows->GetLong(1), (int64_t{1} << 40) + 1);
  rows->Close();
  EXPECT_EQ(Client("SELECT id, name FROM ak ORDER BY id"),
            "1099511627776\tfirst\n1099511627777\tsecond\n");
}

TEST_F(DbMySQLStatement, ZeroDatesAndCompactTimestamps) {
  Run("CREATE TABLE z (d DATE, t TIME, ts DATETIME, c CHAR(14))");
  Run("INSERT INTO z VALUES ('0000-00-00', '00:00:00', '0000-00-00 00:00:00', '20240131123456')");
  auto rows = Query("SELECT d, t, ts, c, 'x' AS expr FROM z");
  ASSERT_TRUE(rows->Next());
  EXPECT_TRUE(rows->IsNull(1));
  EXPECT_EQ(rows->GetDate(1).Value(), 0);
  EXPECT_TRUE(rows->WasNull());
  EXPECT_FALSE(rows->IsNull(2)); // only dates and timestamps
  EXPECT_EQ(rows->GetTime(2).Value(), 0);
  EXPECT_TRUE(rows->WasNull());
  EXPECT_TRUE(rows->IsNull(3));
  EXPECT_EQ(rows->GetTimestamp(3).Value(), 0);
  EXPECT_TRUE(rows->WasNull());
  EXPECT_EQ(rows->GetTimestamp(4), runtime::EncodeDateTime(2024, 1, 31, 12, 34, 56, 0));
  EXPECT_FALSE(rows->WasNull());
  rows->Close();
}

// The day 1899-12-30, whose date-time is 0, reads as a value beside the
// zero date, which stands for none.
TEST_F(DbMySQLStatement, TheDayOfTheDateTimeZeroIsNoNull) {
  Run("CREATE TABLE d (d DATE, ts DATETIME, z DATE)");
  Run("INSERT INTO d VALUES ('1899-12-30', '1899-12-30 00:00:00', '0000-00-00')");
  auto rows = Query("SELECT d, ts, z FROM d");
  ASSERT_TRUE(rows->Next());
  EXPECT_FALSE(rows->IsNull(1));
  EXPECT_EQ(rows->GetDate(1).Value(), 0);
  EXPECT_FALSE(rows->WasNull());
  EXPECT_FALSE(rows->IsNull(2));
  EXPECT_EQ(rows->GetTimestamp(2).Value(), 0);
  EXPECT_FALSE(rows->WasNull());
  EXPECT_TRUE(rows->IsNull(3));
  rows->GetDate(3);
  EXPECT_TRUE(rows->WasNull());
  rows->Close();
}

TEST_F(DbMySQLStatement, ColumnFactsComeFromTheFields) {
  Run("CREATE TABLE c (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, u INT UNSIGNED, "
      "s SMALLINT NOT NULL)");
  auto rows = Query("SELECT id, u, s, id * 2 AS twice FROM c");
  auto &native = dynamic_cast<TDbMySQLResultSet &>(*rows);
  const TDbColumnInfoList &columns = native.GetColumnsInfo();
  ASSERT_EQ(columns.size(), 4u);
  EXPECT_TRUE(columns[0]->AutoIncrement);
  EXPECT_EQ(columns[0]->Nullable, 0);
  EXPECT_EQ(columns[0]->TableName, "c");
  EXPECT_FALSE(columns[0]->ReadOnly);
  EXPECT_FALSE(columns[1]->Signed);
  EXPECT_EQ(columns[1]->ColumnType, TDbSQLType::stLong);
  EXPECT_TRUE(columns[2]->Signed);
  EXPECT_EQ(columns[2]->Nullable, 0);
  EXPECT_EQ(columns[3]->TableName, "");
  EXPECT_TRUE(columns[3]->ReadOnly);
  EXPECT_EQ(columns[3]->ColumnLabel, "twice");
  auto metadata = rows->GetMetadata();
  EXPECT_EQ(metadata->IsNullable(1), 1); // the server fills it when left null
  EXPECT_EQ(metadata->IsNullable(3), 0);
  rows->Close();
}

TEST_F(DbMySQLStatement, MovesOverStoredRows) {
  Run("CREATE TABLE m (id INT, b BLOB)");
  Run("INSERT INTO m VALUES (1, 'a\\0b'), (2, NULL), (3, '')");
  auto rows = Query("SELECT id, b FROM m ORDER BY id");
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->GetInt(1); }), "Row data is not available");
  struct Move {
    int to;
    bool found;
    int row;
  };
  const Move moves[] = {{-1, true, 3}, {0, false, 0}, {4, false, 4},
                        {2, true, 2},  {9, true, 2},  {-5, false, 0}};
  for (const Move &m : moves) {
    SCOPED_TRACE(m.to);
    EXPECT_EQ(rows->MoveAbsolute(m.to), m.found);
    EXPECT_EQ(rows->GetRow(), m.row);
    if (m.found) {
      EXPECT_EQ(rows->GetInt(1), m.row);
    }
  }
  ASSERT_TRUE(rows->First());
  EXPECT_EQ(rows->GetString(2), std::string("a\0b", 3));
  ASSERT_TRUE(rows->Next());
  EXPECT_TRUE(rows->GetBlob(2)->IsEmpty());
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(2), "");
  EXPECT_FALSE(rows->IsNull(2));
  EXPECT_FALSE(rows->Next());
  EXPECT_EQ(rows->GetRow(), 4);
  EXPECT_FALSE(rows->Next());
  EXPECT_EQ(rows->GetRow(), 4);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->GetString(1); }), "Row data is not available");
  rows->Close();

  auto statement = connection_->CreateStatement();
  statement->SetMaxRows(2);
  rows = statement->ExecuteQuery("SELECT id FROM m ORDER BY id");
  int count = 0;
  while (rows->Next())
    ++count;
  EXPECT_EQ(count, 2);
  rows->Close();
  statement->Close();
}

// The tokenizer reads a comment where MariaDB does: the "AND 1 = 0" after
// each is read by both, and the row is gone, or by neither.
TEST_F(DbMySQLStatement, CommentsAreReadAsTheServerReadsThem) {
  for (const char *tail : {" -- c\nAND 1 = 0", " -- c\r\nAND 1 = 0", " -- c\rAND 1 = 0",
                           " # c\rAND 1 = 0", "--1 AND 1 = 0", " --\nAND 1 = 0"}) {
    const std::string sql = std::string("SELECT 1 FROM DUAL WHERE 0 <= 1") + tail;
    auto rows = Query(sql);
    const bool serverReadsAnd = !rows->Next();
    bool tokenizerReadsAnd = false;
    for (const TDbToken &token : driver_->GetTokenizer()->TokenizeBuffer(sql, 0))
      tokenizerReadsAnd |= token.Value == "AND";
    EXPECT_EQ(tokenizerReadsAnd, serverReadsAnd)
        << runtime::StringReplace(sql, "\r", "\\r", runtime::rfReplaceAll);
  }
}
