// What a refusal inside the caller's transaction and a refused post tell is
// what the server then holds, on every server the tests start and through
// ADO; a separate session reads the server's rows. After a refusal (a
// CHECK, a repeated key, a trigger's) and more statements, the caller's
// Commit writes everything the transaction held but the refused statement,
// or raises and writes nothing of it. An update object of two statements
// whose second fails is undone whole where the connection can hold the two
// to one outcome; elsewhere the row is named as written, in part, and shows
// what the server holds.
#include <gtest/gtest.h>

#include "db/components/connection.h"
#include "db/components/query.h"
#include "db/components/tests/server_targets.h"
#include "db/components/update_sql.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace VEKT_UNITY_ID {
using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::components;
using namespace vekt::db::components::test;
using enum TReading;
using vekt::testing::MessageOf;

// How the server is made to refuse a new row (id, v).
struct TRefusal {
  const char *name;
  int id, v;
  /// Whether the refusal ends the transaction it happens in, on SQLite.
  bool endsSQLiteTransaction;
};

// The table holds row 1; the trigger refuses a v of 99, and on SQLite a v
// of 98 by RAISE(ROLLBACK).
const TRefusal kRefusals[] = {
    {"a CHECK", 2, -1, false},
    {"a repeated key", 1, 5, false},
    {"a trigger", 2, 99, false},
    {"a trigger that ends the transaction", 2, 98, true},
};

// The targets, and psqlODBC told not to keep the transaction going past a
// failed statement: the server then aborts it (level 0), or the driver
// rolls it back (level 1).
std::vector<TServerTarget> OutcomeTargets() {
  std::vector<TServerTarget> targets = ServerTargets();
  for (const char *level : {"0", "1"}) {
    TServerTarget target = OverOdbc(std::string("AdoPostgreSQLRollbackLevel") + level, PostgreSQL,
                                    "psqlodbcw.so", "PG", "VEKT_TEST_PG_DB_UTF8");
    target.configure = [configure = target.configure, level](TDbConnection &connection,
                                                             const std::string &folder) {
      configure(connection, folder);
      connection.SetDatabase(connection.Database() + "Protocol=7.4-" + level + ";");
    };
    targets.push_back(std::move(target));
  }
  return targets;
}

class TransactionOutcomeTest : public TargetTest {
protected:
  TReading Reading() const { return GetParam().reading; }
  bool Ado() const { return GetParam().name.starts_with("Ado"); }
  bool OdbcEndsTransactions() const {
    return GetParam().name.starts_with("AdoPostgreSQLRollbackLevel");
  }
  /// Whether \p refusal of a statement ends the caller's transaction.
  bool Ends(const TRefusal &refusal, bool posted) const {
    return OdbcEndsTransactions() || (Reading() == SQLite && refusal.endsSQLiteTransaction) ||
           (Reading() == PostgreSQL && !Ado() && !posted);
  }
  /// SQLite's ODBC driver offers serializable alone.
  TDbTransactIsolationLevel Level() const {
    return Reading() == SQLite ? TDbTransactIsolationLevel::tiSerializable
                               : TDbTransactIsolationLevel::tiReadCommitted;
  }
  std::vector<TRefusal> Refusals() const {
    std::vector<TRefusal> refusals;
    for (const TRefusal &refusal : kRefusals)
      if (Reading() == SQLite || !refusal.endsSQLiteTransaction)
        refusals.push_back(refusal);
    return refusals;
  }

  /// A table (id, v) whose v must be above 0, holding row (1, 1), and the
  /// trigger of kRefusals. Each test's tables have names of their own:
  /// Firebird holds a table in use while a connection that wrote it lives.
  void MakeTable(const std::string &table, const std::string &options = "") {
    DropTableIfThere(connection_, Reading(), table);
    Run("CREATE TABLE " + table + " (id INTEGER NOT NULL PRIMARY KEY, v INTEGER CHECK (v > 0))" +
        options);
    Run("INSERT INTO " + table + " (id, v) VALUES (1, 1)");
    const std::string trigger = table + "_refuses";
    switch (Reading()) {
    case PostgreSQL:
      Run("CREATE OR REPLACE FUNCTION " + trigger +
          "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.v = 99 THEN RAISE EXCEPTION "
          "'refused by the trigger'; END IF; RETURN NEW; END $$");
      Run("CREATE TRIGGER " + trigger + " BEFORE INSERT OR UPDATE ON " + table +
          " FOR EACH ROW EXECUTE FUNCTION " + trigger + "()");
      break;
    case MariaDB:
      Run("CREATE TRIGGER " + trigger + " BEFORE INSERT ON " + table +
          " FOR EACH ROW IF NEW.v = 99 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused "
          "by the trigger'; END IF");
      break;
    case Firebird:
      Run("CREATE OR ALTER EXCEPTION vekt_refused 'refused by the trigger'");
      Run("CREATE TRIGGER " + trigger + " FOR " + table +
          " BEFORE INSERT AS BEGIN IF (NEW.v = 99) THEN EXCEPTION vekt_refused; END");
      break;
    case SQLite:
      Run("CREATE TRIGGER " + trigger + " BEFORE INSERT ON " + table +
          " WHEN NEW.v = 99 BEGIN SELECT RAISE(ABORT, 'refused by the trigger'); END");
      Run("CREATE TRIGGER " + trigger + "2 BEFORE INSERT ON " + table +
          " WHEN NEW.v = 98 BEGIN SELECT RAISE(ROLLBACK, 'refused by the trigger'); END");
      break;
    }
  }

  /// The caller's transaction begun: autocommit off at a level.
  void BeginTransaction() {
    connection_.SetTransactIsolationLevel(Level());
    connection_.StartTransaction();
  }

  /// For each refusal of the server: a table of its own, named \p prefix
  /// and a number, and the caller's transaction begun with row (3, 3)
  /// inserted; then \p check.
  void ForEachRefusal(const std::string &prefix,
                      const std::function<void(const TRefusal &, const std::string &)> &check) {
    int number = 0;
    for (const TRefusal &refusal : Refusals()) {
      SCOPED_TRACE(refusal.name);
      const std::string table = prefix + std::to_string(++number);
      MakeTable(table);
      BeginTransaction();
      Run("INSERT INTO " + table + " (id, v) VALUES (3, 3)");
      check(refusal, table);
    }
  }

  /// Row 2 of a new \p table (made with \p options) edited to v = 7
  /// through an update object whose second statement, an insert into a log
  /// table, repeats a key; in the caller's transaction, committed after,
  /// when \p callersTransaction. The post's message, and the v the query
  /// shows after, in \p shown.
  std::string PostHalfWritten(const std::string &table, const std::string &options,
                              bool callersTransaction, int &shown) {
    MakeTable(table, options);
    Run("INSERT INTO " + table + " (id, v) VALUES (2, 2)");
    DropTableIfThere(connection_, Reading(), table + "_log");
    Run("CREATE TABLE " + table + "_log (id INTEGER NOT NULL PRIMARY KEY)" + options);
    Run("INSERT INTO " + table + "_log (id) VALUES (2)");
    if (callersTransaction)
      BeginTransaction();
    TDbUpdateSQL update;
    update.ModifySQL().SetText("UPDATE " + table + " SET v = :v WHERE id = :OLD_id; INSERT INTO " +
                               table + "_log (id) VALUES (:OLD_id)");
    TDbQuery query;
    query.SetConnection(&connection_);
    query.SQL().SetText("SELECT id, v FROM " + table + " ORDER BY id");
    query.Open();
    query.SetUpdateObject(&update);
    EXPECT_TRUE(query.Locate("id", runtime::Variant(2)));
    query.Edit();
    query.FieldByName("v").SetAsInteger(7);
    const std::string message = MessageOf<std::exception>([&] { query.Post(); });
    query.Cancel();
    shown = query.FieldByName("v").AsInteger();
    query.Close();
    if (callersTransaction)
      connection_.Commit();
    return message;
  }

  /// \p other connected to the server as a second session, in a
  /// transaction of its own.
  void BeginOtherTransaction(TDbConnection &other) {
    GetParam().configure(other, folder_.Path());
    other.Connect();
    other.SetTransactIsolationLevel(Level());
    other.StartTransaction();
  }

  /// Runs \p sql on a new statement of \p session.
  static void RunIn(TDbConnection &session, const std::string &sql) {
    auto statement = session.DbcConnection()->CreateStatement();
    statement->ExecuteUpdate(sql);
    statement->Close();
  }

  /// The rows of \p table as the server holds them, "id:v" in key order,
  /// read by a session of its own.
  std::string Held(const std::string &table) {
    TDbConnection reader;
    GetParam().configure(reader, folder_.Path());
    reader.Connect();
    auto statement = reader.DbcConnection()->CreateStatement();
    auto rows = statement->ExecuteQuery("SELECT id, v FROM " + table + " ORDER BY id");
    std::string held;
    while (rows->Next())
      held += (held.empty() ? "" : ",") + rows->GetString(1) + ":" + rows->GetString(2);
    rows->Close();
    statement->Close();
    reader.Disconnect();
    return held;
  }
};

const char *const kNone = "(no exception)"; // MessageOf's answer
const char *const kRolledBack = "The server rolled back the transaction, which an error in it had "
                                "ended: nothing of the transaction was written";

// The refused statement, then a good one, then the caller's Commit: the
// server keeps the transaction going past the refusal, or the Commit is
// refused and nothing of the transaction is written. PostgreSQL aborts
// the transaction on any refusal; SQLite ends it on RAISE(ROLLBACK).
TEST_P(TransactionOutcomeTest, ACommitAfterARefusedStatementWritesAllOrRaises) {
  ForEachRefusal("vekt_outcome_exec", [&](const TRefusal &refusal, const std::string &table) {
    EXPECT_NE(MessageOf<std::exception>([&] {
                Run("INSERT INTO " + table + " (id, v) VALUES (" + std::to_string(refusal.id) +
                    ", " + std::to_string(refusal.v) + ")");
              }),
              kNone);
    MessageOf<std::exception>([&] { Run("INSERT INTO " + table + " (id, v) VALUES (4, 4)"); });
    const bool ends = Ends(refusal, false);
    EXPECT_EQ(MessageOf<std::exception>([&] { connection_.Commit(); }), ends ? kRolledBack : kNone);
    EXPECT_EQ(Held(table), ends ? "1:1" : "1:1,3:3,4:4");
    // The next transaction is the caller's as usual.
    BeginTransaction();
    Run("INSERT INTO " + table + " (id, v) VALUES (5, 5)");
    connection_.Commit();
    EXPECT_EQ(Held(table), ends ? "1:1,5:5" : "1:1,3:3,4:4,5:5");
  });
}

// A refused post of one row, then a good statement, then the caller's
// Commit: the post never costs the caller's transaction its rows, but where
// the refusal ended the transaction, which its message then says; the
// Commit writes what came after.
TEST_P(TransactionOutcomeTest, ARefusedPostKeepsTheCallersTransaction) {
  ForEachRefusal("vekt_outcome_post", [&](const TRefusal &refusal, const std::string &table) {
    TDbQuery query;
    query.SetConnection(&connection_);
    query.SQL().SetText("SELECT id, v FROM " + table + " ORDER BY id");
    query.Open();
    query.Append();
    query.FieldByName("id").SetAsInteger(refusal.id);
    query.FieldByName("v").SetAsInteger(refusal.v);
    const std::string message = MessageOf<std::exception>([&] { query.Post(); });
    query.Cancel();
    query.Close();
    const bool ends = Ends(refusal, true);
    EXPECT_NE(message, kNone);
    EXPECT_EQ(message.find("The server ended the transaction and undid every change it held") !=
                  std::string::npos,
              ends)
        << message;
    Run("INSERT INTO " + table + " (id, v) VALUES (4, 4)");
    EXPECT_EQ(MessageOf<std::exception>([&] { connection_.Commit(); }), kNone);
    EXPECT_EQ(Held(table), ends ? "1:1,4:4" : "1:1,3:3,4:4");
  });
}

// An update object whose second statement fails after its first wrote the
// row: in the post's own transaction, and inside the caller's.
TEST_P(TransactionOutcomeTest, AnUpdateObjectHalfWrittenIsUndoneOrNamed) {
  struct Mode {
    const char *name;
    bool callersTransaction;
  };
  int number = 0;
  for (const Mode &mode : {Mode{"autocommit", false}, Mode{"the caller's transaction", true}}) {
    SCOPED_TRACE(mode.name);
    const std::string table = "vekt_outcome_half" + std::to_string(++number);
    int shown = 0;
    const std::string message = PostHalfWritten(table, "", mode.callersTransaction, shown);
    // SQLite and ADO hold no savepoint in the caller's transaction.
    const bool undone =
        !mode.callersTransaction || (Reading() != SQLite && !Ado()) || OdbcEndsTransactions();
    EXPECT_NE(message, kNone);
    EXPECT_EQ(message.find("row 2 updated in part (1 of its 2 statements)") != std::string::npos,
              !undone)
        << message;
    EXPECT_EQ(shown, undone ? 2 : 7);
    EXPECT_EQ(Held(table), undone ? "1:1,2:2" : "1:1,2:7");
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, TransactionOutcomeTest, ::testing::ValuesIn(OutcomeTargets()),
                         TargetName);

using MariaDBOutcomeTest = TransactionOutcomeTest;

// InnoDB ends the transaction a deadlock chose, rolling back all it held,
// and the session goes on in a new one: the caller's Commit after is
// refused and writes nothing of the transaction. The other session has
// written more, so the caller's transaction is the one chosen.
TEST_P(MariaDBOutcomeTest, ACommitAfterADeadlockRaises) {
  const std::string table = "vekt_outcome_deadlock";
  MakeTable(table);
  Run("INSERT INTO " + table + " (id, v) VALUES (2, 2)");
  BeginTransaction();
  Run("INSERT INTO " + table + " (id, v) VALUES (10, 10)");
  Run("UPDATE " + table + " SET v = 3 WHERE id = 1");
  TDbConnection other;
  BeginOtherTransaction(other);
  const auto ask = [&](TDbConnection &session, const std::string &sql) {
    auto statement = session.DbcConnection()->CreateStatement();
    auto rows = statement->ExecuteQuery(sql);
    const std::string answer = rows->Next() ? rows->GetString(1) : "";
    rows->Close();
    statement->Close();
    return answer;
  };
  const auto otherRun = [&](const std::string &sql) { RunIn(other, sql); };
  const std::string otherSession = ask(other, "SELECT CONNECTION_ID()");
  for (int id = 100; id < 120; ++id)
    otherRun("INSERT INTO " + table + " (id, v) VALUES (" + std::to_string(id) + ", 1)");
  otherRun("UPDATE " + table + " SET v = 4 WHERE id = 2");
  // Its message, should the other session be the one refused: an error
  // must not leave the thread.
  std::string otherMessage;
  std::atomic<bool> otherDone = false;
  std::thread waiting([&] {
    otherMessage = MessageOf<std::exception>([&] {
      otherRun("UPDATE " + table + " SET v = 4 WHERE id = 1"); // waits for the caller's row
      other.Rollback();
    });
    otherDone = true;
  });
  // The other session inside its update, which can only wait for the
  // caller's row (InnoDB's own view of the waits, INNODB_TRX, is a copy
  // that asking often keeps from being renewed).
  TDbConnection reader;
  GetParam().configure(reader, folder_.Path());
  reader.Connect();
  const std::string inUpdate =
      "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + otherSession +
      " AND INFO LIKE 'UPDATE%'";
  while (!otherDone && ask(reader, inUpdate) != "1") {
  }
  reader.Disconnect();
  const std::string message =
      MessageOf<std::exception>([&] { Run("UPDATE " + table + " SET v = 3 WHERE id = 2"); });
  waiting.join();
  EXPECT_NE(message.find("Deadlock"), std::string::npos) << message;
  EXPECT_EQ(otherMessage, kNone);
  Run("INSERT INTO " + table + " (id, v) VALUES (11, 11)");
  EXPECT_EQ(MessageOf<std::exception>([&] { connection_.Commit(); }), kRolledBack);
  EXPECT_EQ(Held(table), "1:1,2:2");
  other.Disconnect();
}

// On tables without transactions the post's own transaction cannot undo
// the statement written: the row is named as written, and shows it.
TEST_P(MariaDBOutcomeTest, AnUpdateObjectHalfWrittenWithoutTransactionsIsNamed) {
  int shown = 0;
  const std::string message =
      PostHalfWritten("vekt_outcome_myisam", " ENGINE=MyISAM", false, shown);
  EXPECT_NE(message.find("The server could not undo the changes posted with it (a table without "
                         "transactions keeps them): 1 of these 1 were written before it and stay "
                         "written (row 2 updated in part (1 of its 2 statements))"),
            std::string::npos)
      << message;
  EXPECT_EQ(shown, 7);
  EXPECT_EQ(Held("vekt_outcome_myisam"), "1:1,2:7");
}

using MariaDBTimeoutOutcomeTest = TransactionOutcomeTest;

// A lock wait timeout ends the transaction where the server rolls back on
// one (the second server of the test script): the caller's Commit after is
// refused and writes nothing of it. Elsewhere the transaction goes on past
// the refused statement, and the Commit writes the rest.
TEST_P(MariaDBTimeoutOutcomeTest, ACommitAfterALockWaitTimeoutRaisesWhereTheServerRollsBack) {
  const bool rollsBack = GetParam().name.ends_with("10_4");
  const std::string table = "vekt_outcome_timeout";
  MakeTable(table);
  Run("SET SESSION innodb_lock_wait_timeout = 0"); // refused at once
  BeginTransaction();
  Run("INSERT INTO " + table + " (id, v) VALUES (3, 3)");
  TDbConnection other;
  BeginOtherTransaction(other);
  RunIn(other, "UPDATE " + table + " SET v = 4 WHERE id = 1");
  const std::string message =
      MessageOf<std::exception>([&] { Run("UPDATE " + table + " SET v = 3 WHERE id = 1"); });
  other.Rollback();
  other.Disconnect();
  EXPECT_NE(message.find("Lock wait timeout"), std::string::npos) << message;
  Run("INSERT INTO " + table + " (id, v) VALUES (4, 4)");
  EXPECT_EQ(MessageOf<std::exception>([&] { connection_.Commit(); }),
            rollsBack ? kRolledBack : kNone);
  EXPECT_EQ(Held(table), rollsBack ? "1:1" : "1:1,3:3,4:4");
}

// The MariaDB targets, and those of the server that rolls back on a lock
// wait timeout.
std::vector<TServerTarget> TimeoutTargets() {
  std::vector<TServerTarget> targets =
      ServerTargetsWhere([](const TServerTarget &target) { return target.reading == MariaDB; });
  for (TServerTarget &target : OlderMariaDBTargets())
    targets.push_back(std::move(target));
  return targets;
}

INSTANTIATE_TEST_SUITE_P(Servers, MariaDBOutcomeTest,
                         ::testing::ValuesIn(ServerTargetsWhere([](const TServerTarget &target) {
                           return target.reading == MariaDB;
                         })),
                         TargetName);

INSTANTIATE_TEST_SUITE_P(Servers, MariaDBTimeoutOutcomeTest, ::testing::ValuesIn(TimeoutTargets()),
                         TargetName);
} // namespace VEKT_UNITY_ID
} // namespace
