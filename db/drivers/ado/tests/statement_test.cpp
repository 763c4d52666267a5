/*
 * Exercises the plain, prepared and callable statements of an ADO connection to SQLite: how SQL is
 * routed by its first word, how parameters reach the command and the table, and how statements and
 * result sets are released. Parameters are set by number from 1 before the statement is executed;
 * the outcome is checked in ADO's Parameters, which count from 0, and in the database through the
 * sqlite3 tool. The fixture's table t starts with n of 1, 2 and 3 and nulls elsewhere, and the
 * expected counts and sums rest on that.
 */
#include "db/drivers/ado/statement.h"

#include "db/core/result_set.h"
#include "db/drivers/ado/tests/fixture.h"
#include "platform/runtime/stream.h"

namespace vekt::db::ado::testing {
namespace {
using enum TDbSQLType;
using vekt::testing::MessageOf;

// Leading blanks and letter case do not matter, but a parenthesis, a comment or WITH in front
// makes the answer false, even for SQL that returns rows. ExecuteQuery then gives no result set,
// as the next test shows for WITH.
TEST(TDbAdoStatement, IsSelectReadsOnlyTheFirstWord) {
  const std::pair<const char *, bool> cases[] = {
      {"  select 1", true},         {"\n\tSELECT * FROM t", true}, {"SeLeCt", true},
      {"(select 1)", false},        {"with x as (select 1) select * from x", false},
      {"/* c */ select 1", false},  {"exec p", false},             {"", false},
      {"selec", false},
  };
  for (const auto &[sql, select] : cases) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(TDbAdoStatement::IsSelect(sql), select);
  }
}

class DbAdoStatement : public DbAdo {
protected:
  void SetUp() override {
    DbAdo::SetUp();
    Sqlite3("CREATE TABLE t (n INTEGER, s VARCHAR(20), w VARCHAR(20), bin BLOB, b BIGINT);"
            "INSERT INTO t (n) VALUES (1), (2), (3);");
    connection_ = OpenWritable();
  }
  std::shared_ptr<TDbAdoConnection> connection_;
};

TEST_F(DbAdoStatement, RunsSelectsAsRecordsetsAndTheRestAsUpdates) {
  auto statement = connection_->CreateStatement();
  auto rows = statement->ExecuteQuery("  select n from t order by n");
  ASSERT_NE(rows, nullptr);
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetInt(1), 1);
  // Not SELECT by its first word: run for no rows.
  EXPECT_EQ(statement->ExecuteQuery("WITH x AS (SELECT n FROM t) SELECT n FROM x"), nullptr);
  EXPECT_EQ(statement->ExecuteUpdate("UPDATE t SET n = n + 10"), 3);
  EXPECT_EQ(statement->ExecuteUpdate("SELECT n FROM t"), -1);
  // ExecuteQuery returns null for an update but still runs it: n went from 1, 2, 3 to 11, 12, 13
  // above and becomes 21, 22, 23 here, whose sum is 66.
  EXPECT_EQ(statement->ExecuteQuery("UPDATE t SET n = n + 10"), nullptr);
  EXPECT_EQ(Sqlite3("SELECT sum(n) FROM t"), "66\n");
  EXPECT_EQ(recorder_->Messages(TDbLoggingCategory::lcExecute).back(), "UPDATE t SET n = n + 10");
  // A failure is logged before it goes on.
  EXPECT_THROW(statement->ExecuteUpdate("UPDATE nowhere SET n = 1"), EAdoError);
  EXPECT_EQ(recorder_->Messages(TDbLoggingCategory::lcExecute).back(), "UPDATE nowhere SET n = 1!");
}

TEST_F(DbAdoStatement, TheRowLimitHolds) {
  auto statement = connection_->CreateStatement();
  statement->SetMaxRows(2);
  auto rows = statement->ExecuteQuery("SELECT n FROM t");
  int count = 0;
  while (rows->Next())
    ++count;
  EXPECT_EQ(count, 2);
  statement->Close(); // the statement and its last result set hold each other
}

TEST_F(DbAdoStatement, PreparedParametersReachTheTable) {
  auto insert = std::dynamic_pointer_cast<TDbAdoPreparedStatement>(
      connection_->PrepareStatement("INSERT INTO t (n, s, w, bin, b) VALUES (?, ?, ?, ?, ?)"));
  insert->SetInt(1, 41);
  insert->SetInt(1, 42); // the same parameter again
  insert->SetString(2, "a\xE7\xE3o \x80");
  insert->SetUnicodeString(3, u"\u20AC uni");
  insert->SetBytes(4, TByteDynArray{0, 1, 0xFF});
  // The shift is done in 64 bits, since moving a 32-bit int by 32 is undefined; the value is
  // 4294967301.
  insert->SetLong(5, (int64_t{1} << 32) + 5);
  EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);
  Parameters &parameters = insert->GetCommand()->Get_Parameters();
  // Five, not six: setting parameter 1 twice replaces its value instead of adding a parameter.
  EXPECT_EQ(parameters.Get_Count(), 5);
  EXPECT_EQ(parameters.Get_Item(0).Get_Value().AsInteger(), 42);
  // Outside 32 bits the value goes whole, as a 64-bit integer.
  EXPECT_EQ(parameters.Get_Item(4).Get_Type(), 20);
  EXPECT_EQ(Sqlite3("SELECT n, s, w, hex(bin), b FROM t WHERE n = 42"),
            "42|a\xC3\xA7\xC3\xA3o \xE2\x82\xAC|\xE2\x82\xAC uni|0001FF|4294967301\n");
}

TEST_F(DbAdoStatement, EmptyValuesBindAsTypedNulls) {
  auto insert = std::dynamic_pointer_cast<TDbAdoPreparedStatement>(
      connection_->PrepareStatement("INSERT INTO t (s, w, bin, n) VALUES (?, ?, ?, ?)"));
  insert->SetString(1, "");
  insert->SetUnicodeString(2, u"");
  insert->SetBytes(3, TByteDynArray{});
  insert->SetInt(4, 7);
  insert->ExecuteUpdatePrepared();
  Parameters &parameters = insert->GetCommand()->Get_Parameters();
  // ADO type and size expected for the first three parameters: the empty string, wide string and
  // byte array become NULL yet keep the type that goes with their setter. The 7 in n is what finds
  // the row again.
  const std::pair<int, int> expected[] = {{200, 1}, {202, 1}, {204, 0}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(parameters.Get_Item(i).Get_Value().IsNull());
    EXPECT_EQ(parameters.Get_Item(i).Get_Type(), expected[i].first);
    EXPECT_EQ(parameters.Get_Item(i).Get_Size(), expected[i].second);
  }
  EXPECT_EQ(Sqlite3("SELECT s IS NULL, w IS NULL, bin IS NULL FROM t WHERE n = 7"), "1|1|1\n");
}

TEST_F(DbAdoStatement, StreamParametersGoThroughTheirBlob) {
  auto insert =
      connection_->PrepareStatement("INSERT INTO t (n, s, bin) VALUES (8, ?, ?)");
  runtime::TMemoryStream text, bytes;
  text.Write("texto", 5);
  bytes.Write("\x00\x10\x20", 3);
  // Writing leaves the position at the end of the stream, so it goes back to 0 to put the whole
  // content ahead of the reader.
  text.SetPosition(0);
  bytes.SetPosition(0);
  insert->SetAsciiStream(1, &text);
  insert->SetBinaryStream(2, &bytes);
  insert->ExecuteUpdatePrepared();
  EXPECT_EQ(Sqlite3("SELECT s, hex(bin) FROM t WHERE n = 8"), "texto|001020\n");
}

TEST_F(DbAdoStatement, APreparedSelectReadsItsRows) {
  auto select = connection_->PrepareStatement("SELECT n FROM t WHERE n >= ? ORDER BY n");
  select->SetInt(1, 2);
  auto rows = select->ExecuteQueryPrepared();
  ASSERT_NE(rows, nullptr);
  std::vector<int> values;
  while (rows->Next())
    values.push_back(rows->GetInt(1));
  EXPECT_EQ(values, (std::vector<int>{2, 3}));
  select->Close();
}

// A result set and the statement that keeps it as its last one do not keep
// each other alive, the row cache's neither: closing the rows and letting
// the statement go frees both.
TEST_F(DbAdoStatement, AResultSetAndItsStatementFreeEachOther) {
  Sqlite3("CREATE TABLE k (id INTEGER PRIMARY KEY, v VARCHAR(10)); INSERT INTO k VALUES (1, 'a')");
  for (const int concurrency : {rcReadOnly, rcUpdatable}) {
    SCOPED_TRACE(concurrency);
    // A weak pointer does not own the statement, so it expires at the end of the block unless
    // something, such as a cycle with the result set, still holds the statement.
    std::weak_ptr<IDbStatement> watched;
    {
      auto statement = connection_->CreateStatement();
      statement->SetResultSetConcurrency(concurrency);
      watched = statement;
      auto rows = statement->ExecuteQuery("SELECT id, v FROM k");
      ASSERT_TRUE(rows->Next());
      // The updatable round also edits a row, which brings the row cache into play before the
      // objects are let go; the b read at the end proves the edit was stored.
      if (concurrency == rcUpdatable) {
        rows->UpdateString(2, "b");
        rows->UpdateRow();
      }
      rows->Close();
    }
    EXPECT_TRUE(watched.expired());
  }
  EXPECT_EQ(Sqlite3("SELECT v FROM k"), "b\n");
}

TEST_F(DbAdoStatement, AnOutputPastTheRegisteredOnesIsNull) {
  // The call is prepared but not executed, so the missing procedure raises no error. No output was
  // registered, which puts index 1 past the end: it reads as an empty string, and WasNull marks it
  // as null.
  auto call = connection_->PrepareCall("no_such_procedure");
  EXPECT_EQ(call->GetString(1), "");
  EXPECT_TRUE(call->WasNull());
  EXPECT_EQ(std::dynamic_pointer_cast<TDbAdoCallableStatement>(call)
                ->GetCommand()
                ->Get_CommandType(),
            adCmdStoredProc);
}
} // namespace
} // namespace vekt::db::ado::testing
