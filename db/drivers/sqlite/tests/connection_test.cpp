// The driver and its connection over libvekt_sqlite28.so, with the sqlite3
// tool as the oracle.
#include "db/drivers/sqlite/connection.h"
#include "db/drivers/sqlite/utils.h"

#include "db/drivers/sqlite/tests/fixture.h"
#include "db/core/tests/registration_checks.h"

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::sqlite;
using namespace vekt::db::sqlite::testing;
using vekt::testing::MessageOf;
using enum TDbLoggingCategory;
using TLevel = TDbTransactIsolationLevel;

namespace {
// Most cases open a scratch database file through the driver and judge the connection from three
// sides: what its calls return, what the recorder heard from the driver manager, and what the
// sqlite3 tool reads from the same file. The tool runs as a process of its own, so it sees
// committed data only. MessageOf and CodeOf look at the two halves of a raised EDbSQLException,
// its text and its code; CodeOf gives 0 when nothing was thrown. The recorder gathers from SetUp
// on, so its events are cleared where older entries would spoil a comparison.
int CodeOf(const std::function<void()> &call) {
  try {
    call();
  } catch (const EDbSQLException &error) {
    return error.ErrorCode();
  }
  return 0;
}

TEST(DbSQLiteDriver, RegistersOneDriverForTheProcessUntilDeregistered) {
  vekt::db::testing::ExpectRegistersOneDriver(RegisterSQLiteDriver, DeregisterSQLiteDriver,
                                              "zdbc:sqlite:/vendas.db",
                                              "zdbc:sqlite-2.8:/vendas.db");
}

TEST_F(DbSQLite, BothProtocolsOpenTheSameFileWithOnePlainDriver) {
  EXPECT_EQ(driver_->GetSupportedProtocols(), (TStringDynArray{"sqlite", "sqlite-2.8"}));
  EXPECT_TRUE(driver_->AcceptsURL(Url("sqlite-2.8")));
  EXPECT_FALSE(driver_->AcceptsURL(Url("sqlite-3")));
  auto first = Connect(Url("sqlite"));
  // Opened before the table exists, so the second connection must also take up a schema that
  // changes under it.
  auto second = Connect(Url("sqlite-2.8"));
  EXPECT_FALSE(first->IsClosed());
  EXPECT_EQ(first->GetPlainDriver(), second->GetPlainDriver());
  first->CreateStatement()->ExecuteUpdate("CREATE TABLE t (a TEXT)");
  first->CreateStatement()->ExecuteUpdate("INSERT INTO t VALUES ('from the first')");
  auto rows = second->CreateStatement()->ExecuteQuery("SELECT a FROM t");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(1), "from the first");
  // The file is SQLite's own.
  EXPECT_EQ(Sqlite3("SELECT a FROM t"), "from the first\n");

  // Connected, the pragma asked for, disconnected: all logged.
  first->Close();
  EXPECT_TRUE(first->IsClosed());
  EXPECT_EQ(first->GetConnectionHandle(), nullptr);
  std::vector<std::string> connects = recorder_->Messages(lcConnect);
  // ASSERT and not EXPECT, because the next line indexes the list and an empty one must stop the
  // test here.
  ASSERT_FALSE(connects.empty());
  EXPECT_EQ(connects[0], "CONNECT TO \"" + File() + "\" AS USER \"\"");
  std::vector<std::string> executed = recorder_->Messages(lcExecute);
  ASSERT_FALSE(executed.empty());
  EXPECT_EQ(executed[0], "PRAGMA show_datatypes = ON");
  // Exactly one entry: the second connection is still open and is closed only in TearDown.
  EXPECT_EQ(recorder_->Messages(lcDisconnect),
            (std::vector<std::string>{"DISCONNECT FROM \"" + File() + "\""}));
  // The first connection came in under "sqlite", yet its event says "sqlite-2.8": the log does not
  // repeat the protocol of the URL.
  EXPECT_EQ(recorder_->Events[0].Protocol, "sqlite-2.8");
}

TEST_F(DbSQLite, AFileThatDoesNotOpenLeavesNoConnection) {
  struct Case {
    std::string File;
    std::string Message;
  };
  // The file needs content that is no database; SQLite takes a file of zero length for a new,
  // empty one.
  vekt::testing::WriteBytes(folder_.File("text.db"), std::string(4096, 't'));
  // SQLite creates a missing file but not a missing folder, so the first case has to name a folder
  // that is not there.
  const Case cases[] = {
      {folder_.File("missing/test.db"), "SQL Error: unable to open database file"},
      {folder_.File("text.db"), "SQL Error: file is not a database"},
  };
  for (const Case &c : cases) {
    // Declared anew for each case and assigned inside the call, so a null afterwards shows that
    // Connect raised before it handed anything out.
    std::shared_ptr<IDbConnection> connection;
    EXPECT_EQ(MessageOf<EDbSQLException>(
                  [&] { connection = driver_->Connect(Url("sqlite", c.File), nullptr); }),
              c.Message);
    EXPECT_EQ(connection, nullptr);
    // Connects a second time, since one attempt yields either the message or the code; each case
    // therefore leaves the log of two failures.
    EXPECT_EQ(CodeOf([&] { driver_->Connect(Url("sqlite", c.File), nullptr); }), 1);
  }
  // The errors went to the log with the connect text.
  ASSERT_FALSE(recorder_->Events.empty());
  EXPECT_EQ(recorder_->Events[0].Category, lcConnect);
  // The log keeps the library's bare text; the "SQL Error: " in front belongs to the exception
  // alone.
  EXPECT_EQ(recorder_->Events[0].Message, "unable to open database file");
  EXPECT_EQ(recorder_->Events[0].ErrorCode, 1);
  EXPECT_EQ(recorder_->Events[0].Error,
            "CONNECT TO \"" + folder_.File("missing/test.db") + "\" AS USER \"\"");
}

TEST_F(DbSQLite, TransactionsFollowTheIsolationLevel) {
  auto connection = Connect();
  connection->CreateStatement()->ExecuteUpdate("CREATE TABLE t (a INTEGER)");
  // Drops the entries of connecting and of CREATE TABLE, so the empty list below speaks for Commit
  // and Rollback alone.
  recorder_->Events.clear();
  // tiNone: each statement is its own transaction; nothing to send.
  connection->Commit();
  connection->Rollback();
  EXPECT_TRUE(recorder_->Messages(lcExecute).empty());

  connection->SetTransactionIsolation(TLevel::tiSerializable);
  // Leaving tiNone opens a transaction at once, with none to end before it.
  EXPECT_EQ(recorder_->Messages(lcExecute), (std::vector<std::string>{"BEGIN TRANSACTION"}));
  recorder_->Events.clear();
  // Setting the level already in force is not a no-op: the open transaction is rolled back and a
  // new one begun, so uncommitted changes would be lost.
  connection->SetTransactionIsolation(TLevel::tiSerializable);
  EXPECT_EQ(recorder_->Messages(lcExecute),
            (std::vector<std::string>{"ROLLBACK TRANSACTION", "BEGIN TRANSACTION"}));

  // Without this the insert would commit itself, and the tool would count 1 before Commit is
  // called.
  connection->SetAutoCommit(false);
  connection->CreateStatement()->ExecuteUpdate("INSERT INTO t VALUES (1)");
  EXPECT_EQ(Sqlite3("SELECT count(*) FROM t"), "0\n");
  recorder_->Events.clear();
  connection->Commit();
  EXPECT_EQ(recorder_->Messages(lcExecute),
            (std::vector<std::string>{"COMMIT TRANSACTION", "BEGIN TRANSACTION"}));
  EXPECT_EQ(Sqlite3("SELECT count(*) FROM t"), "1\n");
  // The next transaction is open already: this row goes with the rollback.
  connection->CreateStatement()->ExecuteUpdate("INSERT INTO t VALUES (2)");
  connection->Rollback();
  connection->Close();
  // The "1" is the value of the row that was kept, not a count.
  EXPECT_EQ(Sqlite3("SELECT a FROM t"), "1\n");
}

TEST_F(DbSQLite, ASecondConnectionWaitsForTheFirstToCommit) {
  Exec("CREATE TABLE t (a INTEGER)");
  auto writer = Connect();
  writer->SetAutoCommit(false);
  writer->SetTransactionIsolation(TLevel::tiSerializable);
  // BEGIN alone takes no lock in SQLite; this insert makes the writer hold the write lock until
  // its Commit.
  writer->CreateStatement()->ExecuteUpdate("INSERT INTO t VALUES (1)");
  auto reader = Connect();
  // Each call runs a new query, which is read whole before it is handed out, so the reader is not
  // halfway through one when the writer commits.
  auto count = [&] {
    auto rows = reader->CreateStatement()->ExecuteQuery("SELECT count(*) FROM t");
    EXPECT_TRUE(rows->Next());
    return rows->GetInt(1);
  };
  // Reading still works beside the open write and does not show the uncommitted row; only a second
  // writer is refused.
  EXPECT_EQ(count(), 0);
  auto statement = reader->CreateStatement();
  EXPECT_EQ(
      MessageOf<EDbSQLException>([&] { statement->ExecuteUpdate("INSERT INTO t VALUES (2)"); }),
      "SQL Error: database is locked");
  EXPECT_EQ(CodeOf([&] { statement->ExecuteUpdate("INSERT INTO t VALUES (2)"); }), SQLITE_BUSY);
  writer->Commit();
  // One row and not two or three: both refused inserts left nothing behind.
  EXPECT_EQ(count(), 1);
}

TEST_F(DbSQLite, CheckSQLiteErrorRaisesForErrorsOnly) {
  auto connection = Connect();
  const IDbSQLitePlainDriver &plain = *connection->GetPlainDriver();
  // SQLITE_ROW and SQLITE_DONE are not zero, so a check for "anything but SQLITE_OK" would raise
  // on ordinary steps.
  for (int code : {SQLITE_OK, SQLITE_ROW, SQLITE_DONE})
    EXPECT_NO_THROW(CheckSQLiteError(plain, code, nullptr, lcOther, "checked"));
  // Without a text: the code's own.
  EXPECT_EQ(MessageOf<EDbSQLException>(
                [&] { CheckSQLiteError(plain, SQLITE_BUSY, nullptr, lcOther, "checked"); }),
            "SQL Error: database is locked");
  ASSERT_FALSE(recorder_->Events.empty());
  // A reference into the recorder's vector: another logged event may move the elements, so it must
  // be read before the next statement runs.
  const TDbLoggingEvent &event = recorder_->Events.back();
  EXPECT_EQ(event.Protocol, "sqlite-2.8");
  EXPECT_EQ(event.Category, lcOther);
  EXPECT_EQ(event.ErrorCode, SQLITE_BUSY);
  EXPECT_EQ(event.Error, "checked");

  // The library's text, trimmed; under AddressSanitizer a text not released
  // would leak.
  connection->CreateStatement()->ExecuteUpdate(
      "CREATE TABLE t (a); CREATE TRIGGER refuse BEFORE INSERT ON t"
      " BEGIN SELECT RAISE(ABORT, '  refused here  '); END");
  char *error = nullptr;
  int code = plain.sqlite_exec(connection->GetConnectionHandle(), "INSERT INTO t VALUES (1)",
                               nullptr, nullptr, &error);
  // With a null text the check below would fall back to the code's own message and never show the
  // trimming of the two blanks on either side.
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(MessageOf<EDbSQLException>(
                [&] { CheckSQLiteError(plain, code, error, lcExecute, "INSERT"); }),
            "SQL Error: refused here");
  // A text with a success code is released too.
  error = nullptr;
  // The misspelt statement only serves to make the library allocate a text; its return code is
  // ignored and SQLITE_OK is passed on in its place.
  plain.sqlite_exec(connection->GetConnectionHandle(), "SELEC", nullptr, nullptr, &error);
  ASSERT_NE(error, nullptr);
  EXPECT_NO_THROW(CheckSQLiteError(plain, SQLITE_OK, error, lcOther, ""));
}
} // namespace
