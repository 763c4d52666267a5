/*
 * Runs real ADO connections over SQLite's ODBC driver and checks three things after each step: the
 * state the connection reports, the settings that reached the ADO object beneath it, and the
 * messages logged. Connect gives an unopened connection; the access mode, auto-commit and
 * isolation level set on it are in place before Open, where the tests look for their effect. The
 * recorder gathers the events of all connections within a test, so the log assertions depend on
 * the order of the calls.
 */
#include "db/drivers/ado/connection.h"

#include "db/drivers/ado/tests/fixture.h"
#include "platform/runtime/string_list.h"

#include <sql.h>
#include <sqlext.h>

namespace vekt::db::ado::testing {
namespace {
using enum TDbLoggingCategory;
using enum TDbTransactIsolationLevel;
using vekt::testing::MessageOf;

using DbAdoConnection = DbAdo;

TEST_F(DbAdoConnection, TakesTheConnectionStringOfBothUrlForms) {
  auto plain = Connect();
  EXPECT_EQ(plain->GetDatabase(), ConnectionString());
  EXPECT_TRUE(plain->IsClosed()); // connecting does not open
  plain->Open();
  EXPECT_EQ(plain->GetAdoConnection()->Get_State(), adStateOpen);
  EXPECT_EQ(recorder_->Messages(lcConnect),
            std::vector<std::string>{"CONNECT TO \"" + ConnectionString() + "\" AS USER \"\""});

  // In the long form the database is what stands between the host's slash and the question mark.
  // UID and PWD after it become the user and password and stay out of GetDatabase.
  auto component =
      Connect("zdbc:ado://localhost:0/" + ConnectionString() + "?UID=ana;PWD=s3nha");
  EXPECT_EQ(component->GetDatabase(), ConnectionString());
  EXPECT_EQ(component->GetUser(), "ana");
  EXPECT_EQ(component->GetPassword(), "s3nha");
  component->Open(); // SQLite's driver takes UID and PWD and ignores them
  EXPECT_FALSE(component->IsClosed());
}

TEST_F(DbAdoConnection, APasswordWithASemicolonAddsNoKeyword) {
  // Unbraced, "Driver=" inside the password would come first and win.
  runtime::TStringList info;
  info.Add("PWD=x;Driver=/nonexistent/driver.so");
  auto connection = Connect("", &info);
  // Opening is the real check: had the path inside the password been taken as the driver, loading
  // it would fail and Open would throw.
  connection->Open();
  EXPECT_FALSE(connection->IsClosed());
}

TEST_F(DbAdoConnection, OpensInTheAccessModeOfTheReadOnlyFlag) {
  // SQLite's driver takes the access mode but does not report it back: the
  // mode is checked on the ADO connection.
  for (bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly);
    auto connection = Connect();
    connection->SetReadOnly(readOnly);
    connection->Open();
    // With the flag off the expected mode is 0, not an explicit read-write mode.
    EXPECT_EQ(connection->GetAdoConnection()->Get_Mode(), readOnly ? adModeRead : 0);
  }
}

TEST_F(DbAdoConnection, KeepsOneTransactionRunningWhileAutoCommitIsOff) {
  auto connection = Connect();
  connection->SetAutoCommit(false);
  connection->SetTransactionIsolation(tiSerializable);
  connection->Open();
  EXPECT_EQ(connection->GetAdoConnection()->Get_IsolationLevel(), adXactSerializable);
  connection->Commit();
  connection->SetTransactionIsolation(tiSerializable); // the same level: nothing
  connection->Rollback();
  connection->SetAutoCommit(true);
  // Open begins the first transaction; Commit and Rollback each end the running one and begin the
  // next at once; turning auto-commit on commits the last without a successor. That makes three
  // pairs, and the repeated level adds nothing between them.
  EXPECT_EQ(recorder_->Messages(lcExecute),
            (std::vector<std::string>{"BEGIN TRANSACTION", "COMMIT", "BEGIN TRANSACTION",
                                      "ROLLBACK", "BEGIN TRANSACTION", "COMMIT"}));
}

TEST_F(DbAdoConnection, WithoutALevelNoTransactionIsBegun) {
  auto connection = Connect();
  connection->SetAutoCommit(false);
  connection->Open();
  EXPECT_EQ(connection->GetAdoConnection()->Get_IsolationLevel(), adXactChaos);
  EXPECT_TRUE(recorder_->Messages(lcExecute).empty());
  // No transaction to commit: the layer's error, logged first.
  EXPECT_EQ(MessageOf<EAdoError>([&] { connection->SetAutoCommit(true); }),
            "No transaction is active.");
  // A failed commit is recorded as "COMMIT!", where a successful one reads "COMMIT".
  EXPECT_EQ(recorder_->Messages(lcExecute), std::vector<std::string>{"COMMIT!"});
}

TEST_F(DbAdoConnection, ALevelTheDriverLacksIsRefusedAndLeavesItClosed) {
  SQLUINTEGER offered = 0;
  {
    // SQLGetInfo needs a connected handle to report the driver's isolation levels, so a separate
    // connection is opened just to ask.
    auto probe = Connect();
    probe->Open();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(probe->GetAdoConnection()->Handle(),
                                         SQL_TXN_ISOLATION_OPTION, &offered, sizeof offered,
                                         nullptr)));
  }
  // Guards the premise: with a driver that offers this level, Open would have no reason to throw.
  ASSERT_EQ(offered & SQL_TXN_READ_COMMITTED, 0u) << "SQLite's driver offers read committed";
  auto connection = Connect();
  connection->SetTransactionIsolation(tiReadCommitted);
  EXPECT_THROW(connection->Open(), EAdoError);
  EXPECT_TRUE(connection->IsClosed());
  // The ADO object is checked too, since it could stay open beneath a connection that reports
  // itself closed.
  EXPECT_EQ(connection->GetAdoConnection()->Get_State(), adStateClosed);
}

TEST_F(DbAdoConnection, ASecondConnectionSeesACommitButNotARollbackOrAClose) {
  OpenWritable()->ExecuteDirect("CREATE TABLE t (n INTEGER)");
  struct Case {
    const char *name;
    int value;
    void (*end)(TDbAdoConnection &);
    bool seen;
  };
  // Each case inserts its own number, so a row left by one cannot be counted for another.
  const Case cases[] = {
      {"commit", 1, [](TDbAdoConnection &c) { c.Commit(); }, true},
      {"rollback", 2, [](TDbAdoConnection &c) { c.Rollback(); }, false},
      {"close", 3, [](TDbAdoConnection &c) { c.Close(); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = Connect();
    connection->SetReadOnly(false);
    connection->SetAutoCommit(false);
    connection->SetTransactionIsolation(tiSerializable);
    connection->Open();
    connection->ExecuteDirect("INSERT INTO t VALUES (" + std::to_string(c.value) + ")");
    c.end(*connection);
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM t WHERE n = " + std::to_string(c.value)),
              c.seen ? "1\n" : "0\n");
  }
  EXPECT_TRUE(Connect()->GetAutoCommit());
  const std::vector<std::string> execute = recorder_->Messages(lcExecute);
  // The tail of the log belongs to the close case: closing rolls the open transaction back first,
  // then logs the close. The connection made just above is never opened and adds nothing here.
  EXPECT_EQ(std::vector<std::string>(execute.end() - 4, execute.end()),
            (std::vector<std::string>{"BEGIN TRANSACTION", "INSERT INTO t VALUES (3)", "ROLLBACK",
                                      "CLOSE CONNECTION TO \"" + ConnectionString() + "\""}));
}

TEST_F(DbAdoConnection, TheCatalogOfAClosedConnection) {
  auto connection = Connect();
  EXPECT_EQ(connection->GetCatalog(), "");
  connection->SetCatalog("main"); // nothing while closed
  EXPECT_TRUE(recorder_->Events.empty());
}

TEST_F(DbAdoConnection, AWrongDriverOrFileGivesItsTextAndStaysClosed) {
  struct Case {
    const char *name;
    std::string connectionString;
    // Empty where the exact text is not pinned down; the test then only requires that an EAdoError
    // came.
    std::string message;
  };
  const Case cases[] = {
      {"no driver", "Driver=/nonexistent/odbc.so;Database=" + File(),
       "[unixODBC][Driver Manager]Can't open lib '/nonexistent/odbc.so' : file not found"},
      {"no folder", "Driver=" + SqliteDriver() + ";Database=/nonexistent/folder/x.db", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = Connect("zdbc:ado:" + c.connectionString);
    const std::string message = MessageOf<EAdoError>([&] { connection->Open(); });
    if (!c.message.empty())
      EXPECT_EQ(message, c.message);
    else
      EXPECT_NE(message, "(no exception)");
    EXPECT_TRUE(connection->IsClosed());
    ASSERT_FALSE(recorder_->Events.empty());
    EXPECT_EQ(recorder_->Events.back().Category, lcConnect);
    // The logged error must carry the same text as the exception. Events pile up over both cases,
    // hence the last one is read.
    EXPECT_EQ(recorder_->Events.back().Error, message);
  }
}

TEST_F(DbAdoConnection, TheDriverAcceptsOnlyAdo) {
  EXPECT_EQ(driver_->GetSupportedProtocols(), TStringDynArray{"ado"});
  EXPECT_TRUE(driver_->AcceptsURL("zdbc:ado:Driver=x"));
  EXPECT_FALSE(driver_->AcceptsURL("zdbc:odbc:Driver=x"));
  // The protocol must match whole: "adox" begins with "ado" and is still refused.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { driver_->Connect("zdbc:adox:Driver=x", nullptr); }),
            "Unsupported protocol: adox");
  RegisterAdoDriver();
  EXPECT_NE(DriverManager()->GetDriver("zdbc:ado:" + ConnectionString()), nullptr);
  // The driver manager is shared beyond this test, so the registration is taken back here, and the
  // lookup then gives null.
  DeregisterAdoDriver();
  EXPECT_EQ(DriverManager()->GetDriver("zdbc:ado:" + ConnectionString()), nullptr);
}

TEST_F(DbAdoConnection, VersionIsTheDriverManagers) {
  auto connection = Connect();
  // Read without opening the connection; only the major version is compared, so minor releases of
  // the driver manager do not matter.
  EXPECT_EQ(connection->GetAdoConnection()->Get_Version().substr(0, 3), "03.");
}
} // namespace
} // namespace vekt::db::ado::testing
