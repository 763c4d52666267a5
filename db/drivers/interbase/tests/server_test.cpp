// Against the private Firebird 3 server of scripts/with-firebird.
#include <gtest/gtest.h>

#include "db/drivers/interbase/tests/server_fixture.h"

#include "platform/testing/test_support.h"

#include <cstring>
#include <vector>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::interbase;
using vekt::db::interbase::testing::DbInterbaseServer;
using vekt::db::interbase::testing::Env;
using vekt::testing::MessageOf;

// The role has to exist and be granted before the attach that names it, so two committed
// transactions come first. The server's own answers then show which entries of the block took
// effect.
TEST_F(DbInterbaseServer, AttachesWithTheBuiltBlock) {
  isc_tr_handle setup = Start(databases_[0], {"isc_tpb_version3", "isc_tpb_concurrency"});
  Execute(databases_[0], setup, "CREATE ROLE AUDITOR");
  Commit(setup);
  setup = Start(databases_[0], {"isc_tpb_version3", "isc_tpb_concurrency"});
  Execute(databases_[0], setup, "GRANT AUDITOR TO SYSDBA");
  Commit(setup);
  std::vector<std::string> lines = Login(password_);
  // The last line does not name an isc_dpb_ entry; it must not upset the block or keep the attach
  // from succeeding.
  lines.insert(lines.end(), {"isc_dpb_lc_ctype=WIN1252", "isc_dpb_sql_role_name=AUDITOR",
                             "isc_dpb_num_buffers=300", "codepage=ignored"});
  isc_db_handle &database = Attach(lines);
  isc_tr_handle transaction = Start(database, {"isc_tpb_version3", "isc_tpb_concurrency"});
  EXPECT_EQ(
      Select(database, transaction, "SELECT CAST(CURRENT_ROLE AS VARCHAR(63)) FROM RDB$DATABASE"),
      "AUDITOR");
  // The server is asked for the character set of this very connection. TRIM removes the padding of
  // the system table's fixed-width name.
  EXPECT_EQ(Select(database, transaction,
                   "SELECT CAST(TRIM(c.RDB$CHARACTER_SET_NAME) AS VARCHAR(63)) "
                   "FROM MON$ATTACHMENTS a JOIN RDB$CHARACTER_SETS c "
                   "ON c.RDB$CHARACTER_SET_ID = a.MON$CHARACTER_SET_ID "
                   "WHERE a.MON$ATTACHMENT_ID = CURRENT_CONNECTION"),
            "WIN1252");
  // Committed before TearDown, since the server refuses to detach while a transaction is open.
  Commit(transaction);
  std::string version = GetInterbaseVersionString(driver_, &database);
  EXPECT_NE(version.find("Firebird 3"), std::string::npos) << version;
}

TEST_F(DbInterbaseServer, ReportsTheServersErrors) {
  // Attach gets no SQL text here, unlike the next call, which passes ATTACH so that it can be
  // found at the end of the message.
  std::string message = MessageOf<EDbSQLException>([&] { Attach(Login("wrong")); });
  EXPECT_TRUE(message.starts_with("SQL Error:  Your user name and password are not defined"))
      << message;
  EXPECT_NE(message.find(". Error Code: "), std::string::npos) << message;

  // The second argument replaces the test's own file with one that does not exist, while the login
  // stays valid.
  message = MessageOf<EDbSQLException>(
      [&] { Attach(Login(password_), Env("VEKT_TEST_FB_DIR") + "/missing.fdb", "ATTACH"); });
  EXPECT_TRUE(message.starts_with("SQL Error:  I/O error")) << message;
  EXPECT_NE(message.find(". Error Code: -902. "), std::string::npos) << message;
  EXPECT_TRUE(message.ends_with(" The SQL: ATTACH; ")) << message;

  // Without a statement the message ends with the SQL error text.
  ISC_STATUS_ARRAY status = {};
  isc_db_handle none = 0;
  std::string name = server_ + Env("VEKT_TEST_FB_DIR") + "/missing.fdb";
  // Called directly, so the failure stays in status and can be handed to CheckInterbaseError
  // without a statement text.
  driver_.isc_attach_database(status, 0, name.c_str(), &none, 0, nullptr);
  message = MessageOf<EDbSQLException>(
      [&] { CheckInterbaseError(driver_, status, TDbLoggingCategory::lcConnect); });
  EXPECT_EQ(message.find("The SQL:"), std::string::npos) << message;
  char sqlText[1025] = {};
  // The expected ending is fetched from the library itself rather than written out. The buffer is
  // one byte longer than the length passed and zeroed, so the text always ends in a NUL.
  driver_.isc_sql_interprete(static_cast<short>(driver_.isc_sqlcode(status)), sqlText, 1024);
  EXPECT_TRUE(message.ends_with(std::string(". Error Code: -902. ") + sqlText)) << message;

  // Entry 0 at 1 with entry 1 at 0 is a success.
  ISC_STATUS_ARRAY success = {1, 0};
  EXPECT_NO_THROW(CheckInterbaseError(driver_, success, TDbLoggingCategory::lcOther, "x"));
}

TEST_F(DbInterbaseServer, PreparesStatementsOfEachType) {
  isc_db_handle &database = databases_[0];
  isc_tr_handle transaction = Start(database, {"isc_tpb_version3", "isc_tpb_concurrency"});
  // The table, generator and procedure must be committed before the statements below can be
  // prepared against them.
  Execute(database, transaction, "CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, v INTEGER)");
  Execute(database, transaction, "CREATE GENERATOR g");
  Execute(database, transaction,
          "CREATE PROCEDURE p RETURNS (r INTEGER) AS BEGIN r = 1; SUSPEND; END");
  Commit(transaction);
  transaction = Start(database, {"isc_tpb_version3", "isc_tpb_concurrency"});
  // Each number is the statement type the server reports. The statements are only prepared, not
  // executed, so COMMIT and ROLLBACK leave the transaction open and the table stays empty.
  const std::pair<const char *, int> statements[] = {
      {"SELECT id FROM t", 1},
      {"INSERT INTO t (id) VALUES (1)", 2},
      {"UPDATE t SET v = 1", 3},
      {"DELETE FROM t", 4},
      {"CREATE TABLE u (id INTEGER)", 5},
      {"EXECUTE PROCEDURE p", 8},
      {"COMMIT", 10},
      {"ROLLBACK", 11},
      {"SELECT id FROM t FOR UPDATE", 12},
      {"SET GENERATOR g TO 5", 13},
  };
  for (auto [sql, type] : statements) {
    isc_stmt_handle statement = 0;
    // The type is obtained twice, as the result of the prepare and by asking for the finished
    // handle, and the two must agree.
    EXPECT_EQ(PrepareInterbaseStatement(driver_, &database, &transaction, 3, sql, &statement), type)
        << sql;
    EXPECT_EQ(GetInterbaseStatementType(driver_, statement), type) << sql;
    FreeInterbaseStatement(driver_, statement);
  }
  // SET TRANSACTION is turned down by the driver. Asking for the type of the handle left behind
  // then raises as well.
  isc_stmt_handle refused = 0;
  EXPECT_EQ(MessageOf<EDbSQLException>([&] {
              PrepareInterbaseStatement(driver_, &database, &transaction, 3, "SET TRANSACTION",
                                        &refused);
            }),
            "Statement is not allowed");
  EXPECT_THROW(GetInterbaseStatementType(driver_, refused), EDbSQLException);
  // A zero handle must be accepted without an exception, because cleanup code may free a statement
  // that was not prepared.
  FreeInterbaseStatement(driver_, 0);
  Commit(transaction);
}

TEST_F(DbInterbaseServer, CountsTheRowsAStatementChanged) {
  isc_db_handle &database = databases_[0];
  isc_tr_handle transaction = Start(database, {"isc_tpb_version3", "isc_tpb_concurrency"});
  Execute(database, transaction, "CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, v INTEGER)");
  Commit(transaction);
  transaction = Start(database, {"isc_tpb_version3", "isc_tpb_concurrency"});
  Execute(database, transaction, "INSERT INTO t VALUES (1, 0)");
  Execute(database, transaction, "INSERT INTO t VALUES (2, 0)");
  Execute(database, transaction, "INSERT INTO t VALUES (3, 5)");
  // The counts depend on the order. From rows (1,0), (2,0), (3,5) the insert adds 11 and 12, so 2;
  // the update reaches ids 1 and 2, so 2; id 99 matches nothing, so 0; the delete removes 3, 11
  // and 12, so 3. A SELECT changes nothing and gives -1 rather than 0.
  const std::pair<const char *, int> statements[] = {
      {"INSERT INTO t SELECT id + 10, v FROM t WHERE v = 0", 2},
      {"UPDATE t SET v = 7 WHERE id < 3", 2},
      {"UPDATE t SET v = 8 WHERE id = 99", 0},
      {"DELETE FROM t WHERE id > 2", 3},
      {"SELECT id FROM t", -1},
  };
  for (auto [sql, count] : statements) {
    isc_stmt_handle statement = 0;
    int type = PrepareInterbaseStatement(driver_, &database, &transaction, 3, sql, &statement);
    ISC_STATUS_ARRAY status = {};
    driver_.isc_dsql_execute(status, &transaction, &statement, 1, nullptr);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcExecute, sql);
    // The count belongs to the last execution of this statement handle, so it is read after the
    // execute and before the free.
    EXPECT_EQ(GetInterbaseAffectedRows(driver_, statement, type), count) << sql;
    FreeInterbaseStatement(driver_, statement);
  }
  Commit(transaction);
}

TEST_F(DbInterbaseServer, StartsATransactionOnOneDatabase) {
  // The variable list: one database handle, block length and block.
  ISC_STATUS_ARRAY status = {};
  isc_tr_handle transaction = 0;
  // A zero length with a null block asks for the library's default transaction settings.
  driver_.isc_start_transaction(status, &transaction, 1, &databases_[0], 0, nullptr);
  CheckInterbaseError(driver_, status, TDbLoggingCategory::lcTransaction);
  EXPECT_NE(transaction, 0u);
  // Using the handle for real work shows that it is a live transaction; the count afterwards
  // proves that its commit took effect.
  Execute(databases_[0], transaction, "CREATE TABLE t (id INTEGER)");
  Commit(transaction);
  transaction = Start(databases_[0], {"isc_tpb_version3", "isc_tpb_read_committed"});
  EXPECT_EQ(Count(databases_[0], transaction), "0");
  Commit(transaction);
}

TEST_F(DbInterbaseServer, ReadsWholeBlobs) {
  isc_db_handle &database = databases_[0];
  isc_tr_handle transaction = Start(database, {"isc_tpb_version3", "isc_tpb_concurrency"});
  // A blob written in two segments of 20,000 bytes, and an empty one.
  std::string data;
  // The pattern repeats after 251 bytes, which does not divide 20,000: the second segment starts
  // at position 171 of the pattern, with 171 * 7 % 251 = 193. Segments swapped or read twice would
  // therefore differ from data.
  for (int i = 0; i < 40000; ++i)
    data += static_cast<char>(i * 7 % 251);
  // Passes segment as the length each time, so the size of bytes must be a multiple of it: 40,000
  // takes two passes of 20,000, an empty text none. The length is an unsigned short, which caps a
  // segment at 65,535 bytes.
  auto write = [&](const std::string &bytes, size_t segment) {
    ISC_STATUS_ARRAY status = {};
    isc_blob_handle blob = 0;
    ISC_QUAD id{};
    driver_.isc_create_blob2(status, &database, &transaction, &blob, &id, 0, nullptr);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcOther);
    for (size_t at = 0; at < bytes.size(); at += segment) {
      driver_.isc_put_segment(status, &blob, static_cast<unsigned short>(segment),
                              bytes.data() + at);
      CheckInterbaseError(driver_, status, TDbLoggingCategory::lcOther);
    }
    driver_.isc_close_blob(status, &blob);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcOther);
    // The identifier was filled in by the create call and can be read back in the same transaction
    // once the blob is closed.
    return id;
  };
  ISC_QUAD big = write(data, 20000);
  ISC_QUAD empty = write("", 1);
  EXPECT_EQ(ReadInterbaseBlob(driver_, &database, &transaction, big), data);
  EXPECT_EQ(ReadInterbaseBlob(driver_, &database, &transaction, empty), "");
  Commit(transaction);
}

TEST_F(DbInterbaseServer, TransactionsFollowTheirBlocks) {
  isc_db_handle &first = databases_[0];
  isc_tr_handle setup = Start(first, {"isc_tpb_version3", "isc_tpb_concurrency"});
  Execute(first, setup, "CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, v INTEGER)");
  Commit(setup);
  // Appending this attachment leaves the reference first valid, since databases_ is a deque.
  isc_db_handle &second = Attach(Login(password_));
  // Inserts and commits on the second attachment, so the row is fully visible to whoever is
  // allowed to see it.
  auto insert = [&](int id) {
    isc_tr_handle other = Start(second, {"isc_tpb_version3", "isc_tpb_concurrency"});
    Execute(second, other, "INSERT INTO t VALUES (" + std::to_string(id) + ", 0)");
    Commit(other);
  };

  // Read committed sees what another attachment committed; a snapshot does not.
  isc_tr_handle committed =
      Start(first, {"isc_tpb_version3", "isc_tpb_read_committed", "isc_tpb_rec_version"});
  // Both readers must start before the insert: the snapshot's view is fixed at its start, while
  // the read committed one looks anew for each statement.
  isc_tr_handle snapshot = Start(first, {"isc_tpb_version3", "isc_tpb_concurrency"});
  EXPECT_EQ(Count(first, committed), "0");
  EXPECT_EQ(Count(first, snapshot), "0");
  insert(1);
  EXPECT_EQ(Count(first, committed), "1");
  EXPECT_EQ(Count(first, snapshot), "0");
  Commit(committed);
  Commit(snapshot);

  // With nowait, a row another transaction holds is refused at once.
  isc_tr_handle holder = Start(second, {"isc_tpb_version3", "isc_tpb_concurrency"});
  // Left uncommitted on purpose for the next step: the row stays held by this transaction until
  // the commit at the end.
  Execute(second, holder, "UPDATE t SET v = 1 WHERE id = 1");
  // Without nowait the update below would wait for holder, which this same thread commits only
  // later, so the test would hang.
  isc_tr_handle waiter = Start(first, {"isc_tpb_version3", "isc_tpb_read_committed",
                                       "isc_tpb_rec_version", "isc_tpb_nowait"});
  std::string message = MessageOf<EDbSQLException>(
      [&] { Execute(first, waiter, "UPDATE t SET v = 2 WHERE id = 1"); });
  EXPECT_NE(message.find("update conflicts with concurrent update"), std::string::npos) << message;
  // A refused statement does not end its transaction, so waiter needs a commit as much as holder
  // does.
  Commit(waiter);
  Commit(holder);
}
