/*
 * Drives the connection component first without a server, checking URL text, defaults, switches
 * and the wait cursor count, then against the test server through a fixture. The fixture wires the
 * component's events to one log and the two wait cursor hooks to counters, so a test makes a call
 * and then compares what fired and in which order. Reading the log empties it, so a check sees
 * just the events since the previous read. Table contents are read back through psql, a session
 * apart from the component's own, which therefore sees only committed rows.
 */
#include <gtest/gtest.h>

#include "db/components/connection.h"
#include "db/core/messages.h"
#include "db/dataset/tests/memory_dataset.h"
#include "db/postgresql/tests/server.h"
#include "platform/runtime/text.h"

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::components;
using vekt::db::postgresql::test::Env;
using vekt::testing::MessageOf;

// No port has been set for the first URL, so the host is followed directly by the database with no
// colon. PWD stands last, and its semicolon and blank go in unescaped.
TEST(DbConnectionUrl, PortUserAndPasswordAsGiven) {
  TDbConnection connection;
  connection.SetProtocol("postgresql-8.x");
  connection.SetHostName("db.local");
  connection.SetDatabase("vendas");
  EXPECT_EQ(connection.ConstructURL("ana", "x"),
            "zdbc:postgresql-8.x://db.local/vendas?UID=ana;PWD=x");
  connection.SetPort(5432);
  EXPECT_EQ(connection.ConstructURL("ana", "a;b c"),
            "zdbc:postgresql-8.x://db.local:5432/vendas?UID=ana;PWD=a;b c");
  // Empty values keep their keys: UID= and PWD= stay in the URL instead of being dropped.
  EXPECT_EQ(connection.ConstructURL("", ""),
            "zdbc:postgresql-8.x://db.local:5432/vendas?UID=;PWD=");
}

TEST(DbConnection, DefaultsAndVersion) {
  TDbConnection connection;
  EXPECT_TRUE(connection.AutoCommit());
  EXPECT_FALSE(connection.ReadOnly());
  EXPECT_EQ(connection.TransactIsolationLevel(), TDbTransactIsolationLevel::tiNone);
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(connection.DbcConnection(), nullptr);
  // Setting the version is accepted without an error but has no effect: the getter still gives the
  // built-in text.
  connection.SetVersion("7.0");
  EXPECT_EQ(connection.Version(), "6.5.1 alpha CVS as of 13/10/2005");
  runtime::TStringList properties;
  properties.Add("codepage=WIN1252");
  connection.SetProperties(&properties);
  EXPECT_EQ(connection.Properties().Text(), properties.Text());
  // A null list is a valid argument and empties the properties.
  connection.SetProperties(nullptr);
  EXPECT_EQ(connection.Properties().Count(), 0);
  // Without a connection nothing reaches a server, and only checks fail.
  EXPECT_EQ(MessageOf<EDbDatabaseError>([&] { connection.Commit(); }), SConnectionIsNotOpened);
  // Disconnecting what was never connected does nothing, unlike Commit, which insists on an open
  // connection.
  EXPECT_NO_THROW(connection.Disconnect());
}

TEST(DbConnection, ItsSwitchesStartOff) {
  TDbConnection connection;
  EXPECT_FALSE(connection.LoginPrompt());
  EXPECT_FALSE(connection.DesignConnection());
  EXPECT_FALSE(connection.SQLHourGlass());
  connection.SetLoginPrompt(true);
  connection.SetDesignConnection(true);
  connection.SetSQLHourGlass(true);
  EXPECT_TRUE(connection.LoginPrompt());
  EXPECT_TRUE(connection.DesignConnection());
  EXPECT_TRUE(connection.SQLHourGlass());
}

// The components share one count of wait cursor requests, and the hooks run only when it leaves
// zero and when it returns there. Here it goes 1, 2, 1, 0: first's show runs the show hook,
// second's does not, first's hide leaves one request open, and second's hide restores the cursor.
TEST(DbConnection, SqlHourGlassNestsAcrossComponents) {
  int shown = 0, restored = 0;
  dataset::SetSqlWaitCursorHooks([&] { ++shown; }, [&] { ++restored; });
  TDbConnection first, second, quiet;
  first.SetSQLHourGlass(true);
  second.SetSQLHourGlass(true);
  first.ShowSQLHourGlass();
  second.ShowSQLHourGlass();
  quiet.ShowSQLHourGlass(); // its own flag is off: no part in the count
  quiet.HideSQLHourGlass();
  first.HideSQLHourGlass();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(restored, 0);
  second.HideSQLHourGlass();
  EXPECT_EQ(restored, 1);
  // The hooks are global and hold references to this test's locals, so they must be cleared before
  // the test returns.
  dataset::SetSqlWaitCursorHooks(nullptr, nullptr);
}

namespace {
// Supplies a component set up for the test server but not yet connected, so a test can still
// change the user, the password or the handlers before it calls Connect.
class DbConnectionTest : public vekt::db::postgresql::test::PostgreSQLTest {
protected:
  void SetUp() override {
    PostgreSQLTest::SetUp();
    connection_.SetProtocol("postgresql-8.x");
    connection_.SetHostName(Env("VEKT_TEST_PG_HOST"));
    connection_.SetPort(std::stoi(Env("VEKT_TEST_PG_PORT")));
    connection_.SetDatabase(Env("VEKT_TEST_PG_DB"));
    connection_.SetUser(Env("VEKT_TEST_PG_USER"));
    connection_.SetPassword(Env("VEKT_TEST_PG_PASSWORD"));
    // The lambda copies the pointer to the event's name, a string literal, so it stays valid after
    // the loop ends.
    for (const char *event : {"BeforeConnect", "AfterConnect", "BeforeDisconnect",
                              "AfterDisconnect", "OnCommit", "OnRollback", "OnStartTransaction"})
      Event(event) = [this, event](TDbConnection &) { events_.push_back(event); };
    dataset::SetSqlWaitCursorHooks([this] { ++shown_; }, [this] { ++restored_; });
    // The flag is off by default, and without it shown_ and restored_ would stay at zero whatever
    // the component did.
    connection_.SetSQLHourGlass(true);
  }
  void TearDown() override {
    // Disconnect comes first, while the log and the counters that the handlers write to still
    // exist. The members are destroyed in reverse order, events_ before connection_, so a
    // disconnect left until then could reach a dead log.
    connection_.Disconnect();
    // These hooks and the login dialog are global: left in place, they would call into a fixture
    // that is gone when the next test runs.
    dataset::SetSqlWaitCursorHooks(nullptr, nullptr);
    dataset::SetLoginDialogProc(nullptr);
    PostgreSQLTest::TearDown();
  }
  // Finds a handler by its name. The two arrays are matched by position, so a new event must be
  // added at the same place in both, and a misspelt name throws instead of quietly wiring nothing.
  TDbNotifyEvent &Event(const std::string &name) {
    TDbNotifyEvent *events[] = {&connection_.BeforeConnect,     &connection_.AfterConnect,
                                &connection_.BeforeDisconnect,  &connection_.AfterDisconnect,
                                &connection_.OnCommit,          &connection_.OnRollback,
                                &connection_.OnStartTransaction};
    const char *names[] = {"BeforeConnect", "AfterConnect", "BeforeDisconnect",  "AfterDisconnect",
                           "OnCommit",      "OnRollback",   "OnStartTransaction"};
    for (size_t i = 0; i < std::size(names); ++i)
      if (name == names[i])
        return *events[i];
    throw std::logic_error(name);
  }
  // Hides the base class's Psql to fix the database to the component's own, and trims the answer
  // so that a count compares as plain "0" or "1".
  std::string Psql(const std::string &sql) {
    return runtime::Trim(PostgreSQLTest::Psql(sql, Env("VEKT_TEST_PG_DB")));
  }
  // Gives the names logged since the last call, parted by blanks, and clears the log. An empty
  // answer means that nothing fired.
  std::string Events() {
    std::string text;
    for (const std::string &event : events_)
      text += (text.empty() ? "" : " ") + event;
    events_.clear();
    return text;
  }

  TDbConnection connection_;
  std::vector<std::string> events_;
  int shown_ = 0, restored_ = 0;
};
} // namespace

TEST_F(DbConnectionTest, ConnectsOnceAndDisconnectsOnce) {
  EXPECT_NE(connection_.DbcDriver(), nullptr); // found without connecting
  connection_.SetConnected(true);
  EXPECT_TRUE(connection_.Connected());
  EXPECT_EQ(Events(), "BeforeConnect AfterConnect");
  // Connecting again while connected fires no events and shows no cursor, so the counters below
  // still stand at one for both calls.
  connection_.Connect();
  EXPECT_EQ(Events(), "");
  EXPECT_EQ(connection_.DbcDriver(), connection_.DbcConnection()->GetDriver());
  EXPECT_EQ(shown_, 1);
  EXPECT_EQ(restored_, 1);
  connection_.SetConnected(false);
  EXPECT_FALSE(connection_.Connected());
  EXPECT_EQ(connection_.DbcConnection(), nullptr);
  EXPECT_EQ(Events(), "BeforeDisconnect AfterDisconnect");
  connection_.Disconnect();
  EXPECT_EQ(Events(), "");

  // The driver is looked up by protocol. An unknown one gives null when merely asked for, and
  // becomes an error only on Connect.
  connection_.SetProtocol("nosuchdb");
  EXPECT_EQ(connection_.DbcDriver(), nullptr);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { connection_.Connect(); }), SDriverWasNotFound);
}

TEST_F(DbConnectionTest, BeforeConnectAbortsSilentlyOrFails) {
  // Replaces the fixture's logging handler. EAbort means a silent stop: Connect returns normally
  // and the caller has to ask Connected. Any other exception, as in the second half, passes
  // through to the caller.
  connection_.BeforeConnect = [](TDbConnection &) { throw runtime::EAbort("stop"); };
  EXPECT_NO_THROW(connection_.Connect());
  EXPECT_FALSE(connection_.Connected());
  connection_.BeforeConnect = [](TDbConnection &) { throw std::runtime_error("refused"); };
  EXPECT_THROW(connection_.Connect(), std::runtime_error);
  EXPECT_FALSE(connection_.Connected());
  // The handler runs before the wait cursor is shown, so a refusal there leaves nothing to
  // restore.
  EXPECT_EQ(shown_, 0);
}

TEST_F(DbConnectionTest, BadPasswordLeavesNoConnectionAndRestoresTheCursor) {
  connection_.SetPassword("wrong");
  const std::string message = MessageOf<EDbSQLException>([&] { connection_.Connect(); });
  EXPECT_NE(message.find("password authentication failed"), std::string::npos) << message;
  EXPECT_EQ(connection_.DbcConnection(), nullptr);
  // AfterConnect is missing because the login failed after BeforeConnect had run. The cursor was
  // already shown by then and has to be restored on the error path too.
  EXPECT_EQ(Events(), "BeforeConnect");
  EXPECT_EQ(shown_, 1);
  EXPECT_EQ(restored_, 1);
}

TEST_F(DbConnectionTest, LoginPromptAsksTheHandlerOrTheDialog) {
  connection_.SetLoginPrompt(true);
  connection_.SetUser("");
  connection_.SetPassword("");
  // With the prompt on but neither OnLogin nor a dialog set, there is nobody to ask, and Connect
  // fails.
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { connection_.Connect(); }), SLoginPromptFailure);

  // The dialog gets the database and the users from the properties, and what
  // it answers logs in.
  connection_.Properties().Add("username=" + Env("VEKT_TEST_PG_USER"));
  std::string asked;
  bool accept = false;
  dataset::SetLoginDialogProc(
      [&](const std::string &database, std::string &user, std::string &password) {
        asked = database + "/" + user + "/" + password;
        password = Env("VEKT_TEST_PG_PASSWORD");
        return accept;
      });
  connection_.Connect(); // given up: no connection, no error
  EXPECT_FALSE(connection_.Connected());
  // The component's own user is empty, so the name shown here came from the username property. The
  // password part is empty because none had been given yet.
  EXPECT_EQ(asked, Env("VEKT_TEST_PG_DB") + "/" + Env("VEKT_TEST_PG_USER") + "/");
  // The dialog holds accept by reference, so the same procedure now agrees and the password it
  // fills in is used.
  accept = true;
  connection_.Connect();
  EXPECT_TRUE(connection_.Connected());
  connection_.Disconnect();

  // OnLogin only hears the values: the properties' password is the one used.
  connection_.Properties().Add("password=" + Env("VEKT_TEST_PG_PASSWORD"));
  connection_.OnLogin = [&](TDbConnection &, const std::string &user, const std::string &password) {
    asked = user + "/" + password;
  };
  connection_.Connect();
  EXPECT_TRUE(connection_.Connected());
  // Two parts, not three: the dialog is still installed, but with OnLogin set it was not the one
  // asked.
  EXPECT_EQ(asked, Env("VEKT_TEST_PG_USER") + "/" + Env("VEKT_TEST_PG_PASSWORD"));
}

// The password itself contains ;PWD=x, so a driver that split the URL at each semicolon would log
// in with the wrong text.
TEST_F(DbConnectionTest, PasswordWithSemicolonsAndBlanksLogsIn) {
  Psql("DROP ROLE IF EXISTS \"vekt semi\"");
  Psql("CREATE ROLE \"vekt semi\" LOGIN PASSWORD 'a b;c=d;PWD=x'");
  connection_.SetUser("vekt semi");
  connection_.SetPassword("a b;c=d;PWD=x");
  connection_.Connect();
  ASSERT_TRUE(connection_.Connected());
  auto result = connection_.DbcConnection()->CreateStatement()->ExecuteQuery("SELECT current_user");
  ASSERT_TRUE(result->Next());
  EXPECT_EQ(result->GetString(1), "vekt semi");
  result->Close();
  connection_.Disconnect();
  // This is the real password cut at its first semicolon. Its refusal shows that the server does
  // check passwords and that the earlier login carried the whole text.
  connection_.SetPassword("a b");
  EXPECT_THROW(connection_.Connect(), EDbSQLException);
  EXPECT_FALSE(connection_.Connected());
}

TEST_F(DbConnectionTest, NestedExplicitTransactions) {
  Psql("DROP TABLE IF EXISTS conn_tx; CREATE TABLE conn_tx (id integer)");
  connection_.SetTransactIsolationLevel(TDbTransactIsolationLevel::tiReadCommitted);
  connection_.Connect();
  auto statement = connection_.DbcConnection()->CreateStatement();
  // Throws away the events of connecting, so the checks below begin with an empty log.
  Events();

  // Explicit transactions are counted. Two starts make two levels, the first Commit only steps
  // back to one, and the second reaches the server, fires OnCommit and turns AutoCommit on again.
  connection_.StartTransaction();
  connection_.StartTransaction();
  EXPECT_FALSE(connection_.AutoCommit());
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { connection_.SetAutoCommit(true); }),
            SInvalidOperationInTrans);
  statement->ExecuteUpdate("INSERT INTO conn_tx VALUES (1)");
  connection_.Commit(); // the inner level only
  EXPECT_EQ(Events(), "OnStartTransaction OnStartTransaction");
  // The row is still uncommitted, so psql's separate session counts none.
  EXPECT_EQ(Psql("SELECT count(*) FROM conn_tx"), "0");
  connection_.Commit();
  EXPECT_EQ(Events(), "OnCommit");
  EXPECT_TRUE(connection_.AutoCommit());
  EXPECT_EQ(Psql("SELECT count(*) FROM conn_tx"), "1");

  connection_.StartTransaction();
  statement->ExecuteUpdate("INSERT INTO conn_tx VALUES (2)");
  // With a single level open, Rollback ends the transaction at once: row 2 is gone and AutoCommit
  // is back on.
  connection_.Rollback();
  EXPECT_EQ(Events(), "OnStartTransaction OnRollback");
  EXPECT_TRUE(connection_.AutoCommit());
  EXPECT_EQ(Psql("SELECT string_agg(id::text, ',') FROM conn_tx"), "1");

  EXPECT_EQ(MessageOf<EDbDatabaseError>([&] { connection_.Commit(); }), SInvalidOpInAutoCommit);
  // AutoCommit off by hand: Commit reaches the server and leaves it off.
  connection_.SetAutoCommit(false);
  // StartTransaction needs AutoCommit on, so the explicit and the manual style cannot be mixed.
  EXPECT_EQ(MessageOf<EDbDatabaseError>([&] { connection_.StartTransaction(); }),
            SInvalidOpInNonAutoCommit);
  statement->ExecuteUpdate("INSERT INTO conn_tx VALUES (3)");
  connection_.Commit();
  EXPECT_FALSE(connection_.AutoCommit());
  EXPECT_EQ(Psql("SELECT string_agg(id::text, ',' ORDER BY id) FROM conn_tx"), "1,3");
  // However many times the cursor was shown on the way, failed calls included, it was restored as
  // often.
  EXPECT_EQ(shown_, restored_);
}

TEST_F(DbConnectionTest, DisconnectClosesEveryDatasetEvenWhenOneFails) {
  dataset::TMemoryDataSet failing, plain;
  for (dataset::TMemoryDataSet *dataSet : {&failing, &plain}) {
    dataSet->FieldDefs().Add("id", dataset::ftInteger);
    dataSet->Open();
    connection_.RegisterDataSet(dataSet);
  }
  connection_.RegisterDataSet(&plain); // once only
  EXPECT_EQ(connection_.DataSetCount(), 2);
  // The dataset refuses to close by throwing. Disconnect does not pass that on: it goes on to
  // close plain and drops the connection, while failing stays open.
  failing.BeforeClose = [](dataset::TDataSet &) { throw std::runtime_error("busy"); };
  connection_.Connect();
  connection_.Disconnect();
  EXPECT_TRUE(failing.Active());
  EXPECT_FALSE(plain.Active());
  EXPECT_FALSE(connection_.Connected());
  connection_.UnregisterDataSet(&failing);
  EXPECT_EQ(connection_.DataSetCount(), 1);
  // The dataset is still open here, so the throwing handler is removed before a later close can
  // run it.
  failing.BeforeClose = nullptr;
}
