// The DB-Library connection over the test library: what it sends, read from
// the library's record.
#include <gtest/gtest.h>

#include "db/drivers/dblib/connection.h"

#include "db/core/driver_manager.h"
#include "db/core/tests/registration_checks.h"
#include "db/drivers/dblib/tests/fake_control.h"
#include "db/drivers/dblib/tokenizer.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::dblib;
using namespace vekt::db::dblib::testing;
using vekt::testing::MessageOf;
using enum TDbTransactIsolationLevel;

namespace {
const char *Protocol(L library) {
  // The scheme goes into the URL in lower case because the driver matches it by case: `mssql` is
  // accepted and `MSSQL` refused.
  return library == L::Sybase ? "sybase" : "mssql";
}

// A closed connection to the server "srv", database "vendas", as user "sa".
std::shared_ptr<TDbDBLibConnection> Connection(L library, const std::string &properties = "") {
  // The call is made for its side effect. It names the test libraries as the ones to load and
  // initializes both bindings, so it has to come before the driver connects. It also empties the
  // library's record.
  FakeOf(library);
  static auto driver = std::make_shared<TDbDBLibDriver>();
  // The properties are appended straight after the password, so a non-empty string has to begin
  // with its own semicolon, as in ";appname=vekt".
  auto connection = std::dynamic_pointer_cast<TDbDBLibConnection>(driver->Connect(
      std::string("zdbc:") + Protocol(library) + "://srv/vendas?username=sa;password=pw" +
          properties,
      nullptr));
  if (!connection)
    throw std::runtime_error("no connection");
  return connection;
}

// The batches the library was given, one per line.

class TListener : public IDbLoggingListener {
public:
  void HandleLoggingEvent(const TDbLoggingEvent &event) override {
    // Events without an error text are dropped, so a test can compare the whole list. An entry
    // reads category, blank, message, colon, error: a failed login gives "0 CONNECT TO ...: Unable
    // to connect ...".
    if (!event.Error.empty())
      Errors.push_back(std::to_string(static_cast<int>(event.Category)) + " " + event.Message +
                       ": " + event.Error);
  }
  std::vector<std::string> Errors;
};
} // namespace

TEST(DbDBLibConnection, TheDriverTakesBothProtocols) {
  TDbDBLibDriver driver;
  EXPECT_EQ(driver.GetSupportedProtocols(), (TStringDynArray{"sybase", "mssql"}));
  EXPECT_TRUE(driver.AcceptsURL("zdbc:mssql://srv/db"));
  EXPECT_TRUE(driver.AcceptsURL("zdbc:sybase://srv/db"));
  EXPECT_FALSE(driver.AcceptsURL("zdbc:MSSQL://srv/db"));
  // Comparing the pointers shows that one tokenizer is shared between calls rather than made anew
  // each time; the analyser below is held to the same rule.
  EXPECT_EQ(driver.GetTokenizer(), driver.GetTokenizer());
  EXPECT_NE(std::dynamic_pointer_cast<TDbSybaseTokenizer>(driver.GetTokenizer()), nullptr);
  EXPECT_EQ(driver.GetStatementAnalyser(), driver.GetStatementAnalyser());
}

TEST(DbDBLibConnection, RegistersOneDriverForTheProcessUntilDeregistered) {
  vekt::db::testing::ExpectRegistersOneDriver(RegisterDBLibDriver, DeregisterDBLibDriver,
                                              "zdbc:mssql://srv/db", "zdbc:sybase://srv/db");
}

TEST(DbDBLibConnection, OpeningLogsInAndSetsTheSessionUp) {
  // Indexed by the library's enum value, so the Sybase record has to stay first and the MS SQL one
  // second. The two differ in the login calls, the arguments of dbsetopt and the way the isolation
  // level is written.
  const char *expected[] = {
      "dblogin\n"
      "dbsetlname 5 vekt\n"
      "dbsetlogintime 60\n"
      "dbsetlname 10 cp850\n"
      "dbsetlname 2 sa\n"
      "dbsetlname 3 pw\n"
      "dbopen srv\n"
      "dbloginfree\n"
      "dbuse vendas\n"
      "dbsetopt 4 2147483647 -1\n"
      "dbcancel\n"
      "dbcmd set textsize 2147483647 set quoted_identifier on\n"
      "dbsqlexec\n"
      "dbcancel\n"
      "dbcmd SET TRANSACTION ISOLATION LEVEL 1\n"
      "dbsqlexec\n",
      "dblogin\n"
      "dbsetlname 4 vekt\n"
      "dbsetlogintime 60\n"
      "dbsetlname 7 (null)\n"
      "dbopen srv\n"
      "dbfreelogin\n"
      "dbuse vendas\n"
      "dbsetopt 4 2147483647\n"
      "dbcancel\n"
      "dbcmd set textsize 2147483647 set quoted_identifier on\n"
      "dbsqlexec\n"
      "dbcancel\n"
      "dbcmd SET TRANSACTION ISOLATION LEVEL READ COMMITTED\n"
      "dbsqlexec\n",
  };
  // One property string serves both libraries, and each takes its own part. With NTAuth the MS SQL
  // login carries no user or password line, while Sybase still sends "sa" and "pw". The timeout
  // "x" is no number, and the login time comes out as 60 on both.
  for (L library : {L::Sybase, L::MSSql}) {
    // Windows authentication is MS SQL's; the code page Sybase's.
    auto connection = Connection(library, ";appname=vekt;timeout=x;NTAuth=YES;codepage=cp850");
    // FakeOf empties the record on each call, so it is fetched before Open here: the log then
    // holds exactly what opening did. The reference stays good afterwards, since the Fake is a
    // static.
    Fake &fake = FakeOf(library);
    EXPECT_TRUE(connection->IsClosed());
    connection->Open();
    EXPECT_FALSE(connection->IsClosed());
    EXPECT_EQ(fake.Log(), expected[static_cast<int>(library)]);
    connection->Open(); // once
    EXPECT_EQ(fake.Log(), expected[static_cast<int>(library)]);
    fake.reset();
    connection->Close();
    EXPECT_TRUE(connection->IsClosed());
    // The rollback is conditional on the server's own transaction count, so closing needs no
    // knowledge of whether a transaction is open. It has to go out before dbclose gives the handle
    // up.
    EXPECT_EQ(fake.Log(), "dbcancel\ndbcmd if @@trancount > 0 rollback\ndbsqlexec\ndbclose\n");
  }
}

TEST(DbDBLibConnection, TransactionsFollowAutocommitAndTheLevel) {
  for (L library : {L::Sybase, L::MSSql}) {
    auto connection = Connection(library);
    connection->Open();
    // Fetched after Open this time, which drops the login and session batches from the record and
    // leaves only what the calls below send.
    Fake &fake = FakeOf(library);
    EXPECT_EQ(MessageOf<runtime::Exception>([&] { connection->Commit(); }),
              "You cannot use COMMIT in AUTOCOMMIT mode");
    EXPECT_EQ(MessageOf<runtime::Exception>([&] { connection->Rollback(); }),
              "You cannot use ROLLBACK in AUTOCOMMIT mode");
    connection->SetAutoCommit(false); // at tiNone: nothing
    EXPECT_EQ(fake.Sent(), "");
    connection->Commit();
    connection->Rollback();
    // Each end of a transaction is followed at once by the next begin, so with autocommit off
    // later statements run inside a transaction without a further call.
    EXPECT_EQ(fake.Sent(), "commit\nbegin transaction\nrollback\nbegin transaction\n");
    fake.reset();
    connection->SetTransactionIsolation(tiSerializable);
    // Sybase takes the level as a number and MS SQL as words: serializable is 3 against
    // SERIALIZABLE, read uncommitted 0 against READ UNCOMMITTED.
    EXPECT_EQ(fake.Sent(), std::string("SET TRANSACTION ISOLATION LEVEL ") +
                              (library == L::Sybase ? "3" : "SERIALIZABLE") +
                              "\nbegin transaction\n");
    fake.reset();
    connection->SetTransactionIsolation(tiReadUncommitted); // ends the open transaction first
    EXPECT_EQ(fake.Sent(), std::string("commit\nSET TRANSACTION ISOLATION LEVEL ") +
                              (library == L::Sybase ? "0" : "READ UNCOMMITTED") +
                              "\nbegin transaction\n");
    fake.reset();
    connection->SetAutoCommit(true);
    // Turning autocommit on commits the open transaction rather than discarding it, and begins no
    // new one.
    EXPECT_EQ(fake.Sent(), "commit\n");
    fake.reset();
    connection->SetAutoCommit(false); // at a level: a transaction
    EXPECT_EQ(fake.Sent(), "begin transaction\n");
  }
}

// The server ends the transaction a deadlock chose and goes on committing
// each statement alone: after a failure the connection asks, begins the
// next transaction at once, and the caller's Commit rolls back what ran
// since and is refused. A refusal the transaction outlives costs nothing.
TEST(DbDBLibConnection, ACommitAfterTheServerEndedTheTransactionIsRefused) {
  for (L library : {L::Sybase, L::MSSql}) {
    auto connection = Connection(library);
    connection->Open();
    connection->SetAutoCommit(false);
    // Autocommit off at tiNone sends nothing by itself; choosing a level is what begins the
    // transaction the cases below rely on.
    connection->SetTransactionIsolation(tiReadCommitted);
    Fake &fake = FakeOf(library);
    // Scripts two batches in the order the connection will send them: the update, refused with a
    // message, then "select @@trancount", answered by one row holding the given count. The value
    // is an int32_t to fill the column's 4 bytes, and the statement runs before the lambda
    // returns, while its parameter still exists.
    const auto refused = [&](int32_t transactions) {
      fake.batch(0);
      fake.message(1205, 51, 13, "Transaction was deadlocked", "srv", "", 1);
      fake.batch(1); // the count of open transactions
      fake.result(1);
      fake.column("", 56, 4);
      fake.row();
      fake.value(&transactions, sizeof transactions);
      EXPECT_THROW(connection->CreateStatement()->ExecuteUpdate("update t set a = 1"),
                   runtime::Exception);
    };
    fake.reset();
    // A count of 1 means the transaction survived the error, so the commit goes through normally
    // and the only extra cost is the one query.
    refused(1);
    connection->Commit();
    EXPECT_EQ(fake.Sent(), "update t set a = 1\nselect @@trancount\ncommit\nbegin transaction\n");
    fake.reset();
    // A count of 0 makes the connection begin a transaction right away, so the second update does
    // not commit on its own. Commit then rolls that update back, begins afresh and raises, since
    // the first part of the work is already lost.
    refused(0);
    connection->CreateStatement()->ExecuteUpdate("update t set a = 2");
    EXPECT_EQ(MessageOf<EDbSQLException>([&] { connection->Commit(); }),
              "The server rolled back the transaction, which an error in it had ended: nothing "
              "of the transaction was written");
    EXPECT_EQ(fake.Sent(), "update t set a = 1\nselect @@trancount\nbegin transaction\n"
                           "update t set a = 2\nrollback\nbegin transaction\n");
    fake.reset();
    connection->Commit(); // the next transaction, as usual
    EXPECT_EQ(fake.Sent(), "commit\nbegin transaction\n");
  }
}

TEST(DbDBLibConnection, MSSqlDoublesABackslashBeforeALineEnd) {
  for (L library : {L::Sybase, L::MSSql}) {
    auto connection = Connection(library);
    connection->Open();
    Fake &fake = FakeOf(library);
    // In the text sent, three single backslashes each stand directly before a carriage return, two
    // of them in neighbouring pairs. MS SQL gets six, with the second neighbour doubled as well;
    // Sybase gets the text unchanged.
    connection->InternalExecuteStatement("select 'a\\\rb', 'c\\\r\\\r'");
    EXPECT_EQ(fake.Sent(), library == L::Sybase ? "select 'a\\\rb', 'c\\\r\\\r'\n"
                                               : "select 'a\\\\\rb', 'c\\\\\r\\\\\r'\n");
  }
}

TEST(DbDBLibConnection, TheCatalogIsTheServersCurrentDatabase) {
  for (L library : {L::Sybase, L::MSSql}) {
    auto connection = Connection(library);
    // A name set while closed is not kept for later either: after Open the catalog is still
    // "vendas" from the URL.
    connection->SetCatalog("other"); // closed: nothing
    connection->Open();
    EXPECT_EQ(connection->GetCatalog(), "vendas");
    Fake &fake = FakeOf(library);
    connection->SetCatalog("other");
    connection->SetCatalog("");
    // The single line covers both calls: an empty name sends nothing and leaves "other" current.
    EXPECT_EQ(fake.Log(), "dbuse other\n");
    EXPECT_EQ(connection->GetCatalog(), "other");
  }
}

TEST(DbDBLibConnection, ADeadHandleIsClosedWithoutRollback) {
  for (L library : {L::Sybase, L::MSSql}) {
    auto connection = Connection(library);
    connection->Open();
    Fake &fake = FakeOf(library);
    fake.dead(1);
    connection->Close();
    // Neither the cancel nor the conditional rollback of a normal close is sent on a dead handle;
    // dbclose is still called for it.
    EXPECT_EQ(fake.Log(), "dbclose\n");
    EXPECT_TRUE(connection->IsClosed());
  }
}

TEST(DbDBLibConnection, ALostMSSqlConnectionOpensAgainAndSaysWhenATransactionWentWithIt) {
  auto connection = Connection(L::MSSql);
  connection->Open();
  Fake &fake = FakeOf(L::MSSql);
  fake.dead(1);
  connection->InternalExecuteStatement("update t set a = 1"); // autocommit: silently again
  // The new session starts from the server's defaults, so the text size, quoted identifiers and
  // isolation level are set again before the statement is sent.
  EXPECT_EQ(fake.Sent(), "set textsize 2147483647 set quoted_identifier on\n"
                        "SET TRANSACTION ISOLATION LEVEL READ COMMITTED\n"
                        "update t set a = 1\n");
  // Sent lists batches only, so the order of the handles is read from the full log: the dead one
  // is closed before the new login starts.
  EXPECT_NE(fake.Log().find("dbclose\ndblogin\n"), std::string::npos) << fake.Log();

  connection->SetAutoCommit(false);
  connection->SetTransactionIsolation(tiSerializable);
  fake.reset();
  fake.dead(1);
  // Inside a transaction the loss has to be raised. Running the update alone on the new connection
  // would keep it without the earlier statements it belongs with.
  EXPECT_EQ(MessageOf<EDbSQLException>(
                [&] { connection->InternalExecuteStatement("update t set a = 2"); }),
            "Connection to the server was lost; the open transaction was rolled back");
  // Open again, in a new transaction; the statement did not run.
  EXPECT_FALSE(connection->IsClosed());
  EXPECT_EQ(fake.Sent(), "set textsize 2147483647 set quoted_identifier on\n"
                        "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE\n"
                        "begin transaction\n");

  // Sybase keeps its handle as it is.
  auto sybase = Connection(L::Sybase);
  sybase->Open();
  FakeOf(L::Sybase).dead(1);
  EXPECT_EQ(sybase->GetConnectionHandle(), sybase->GetConnectionHandle());
  EXPECT_EQ(FakeOf(L::Sybase).Log(), "");
}

TEST(DbDBLibConnection, AFailedStepIsLoggedAndRaisedAndLeavesNothingOpen) {
  auto listener = std::make_shared<TListener>();
  DriverManager()->AddLoggingListener(listener);
  for (L library : {L::Sybase, L::MSSql}) {
    // One listener serves both libraries, so the errors of the previous round are cleared first.
    listener->Errors.clear();
    auto connection = Connection(library);
    Fake &fake = FakeOf(library);
    fake.error(9, 20009, 111, "Unable to connect", "Connection refused");
    fake.openFails();
    // The library's two error texts are joined by a blank and closed with a blank and a carriage
    // return. The same string is both raised and logged.
    EXPECT_EQ(MessageOf<runtime::Exception>([&] { connection->Open(); }),
              "Unable to connect Connection refused \r");
    EXPECT_TRUE(connection->IsClosed());
    EXPECT_EQ(listener->Errors,
              std::vector<std::string>{"0 CONNECT TO \"srv\" AS USER \"sa\": Unable to connect "
                                       "Connection refused \r"});
    // A batch the server refuses after the login, after \p passing batches
    // went through: the server connection goes.
    const auto refusedAfter = [&](int passing, const std::string &text) {
      fake.reset();
      listener->Errors.clear();
      // Accepted batches are queued ahead of the refused one to choose the step that fails: with 0
      // it is the text size batch, with 1 that batch passes and the isolation level is refused.
      for (int i = 0; i < passing; ++i)
        fake.batch(1);
      fake.batch(0);
      fake.message(2812, 62, 16, text.c_str(), "srv", "", 1);
      EXPECT_EQ(MessageOf<runtime::Exception>([&] { connection->Open(); }), text + " \r");
      EXPECT_TRUE(connection->IsClosed());
      // "dbclose" and its line end are 8 characters, so this checks that closing the handle is the
      // very last call after the failure.
      EXPECT_EQ(fake.Log().substr(fake.Log().size() - 8), "dbclose\n");
    };
    refusedAfter(0, "Could not find stored procedure");
    EXPECT_EQ(listener->Errors,
              std::vector<std::string>{"3 set textsize 2147483647 set quoted_identifier on: "
                                       "Could not find stored procedure \r"});
    refusedAfter(1, "Isolation level refused"); // the last step of the open
  }
  // The driver manager is shared by the whole process, so a listener left in it would go on
  // collecting errors from later tests.
  DriverManager()->RemoveLoggingListener(listener);
}
