// The driver and its connection against the private MariaDB server of
// scripts/with-mariadb, with the server's session and the mariadb client as
// oracles.
#include <gtest/gtest.h>

#include "db/drivers/mysql/connection.h"

#include "db/core/driver_manager.h"
#include "db/drivers/mysql/analyser.h"
#include "db/drivers/mysql/tests/server_fixture.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <mysql.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::mysql;
using vekt::db::mysql::testing::DbMySQLServer;
using vekt::db::mysql::testing::Env;
using vekt::testing::MessageOf;

namespace {
// Collects the text of logged events in order, so that a test can compare exactly what a
// connection sent.
class TRecorder : public TDbAbstractObject, public virtual IDbLoggingListener {
public:
  void HandleLoggingEvent(const TDbLoggingEvent &event) override {
    Messages.push_back(event.Message);
  }
  // Empties the list as it hands it over, so each check sees only the messages logged since the
  // previous Take.
  std::vector<std::string> Take() { return std::exchange(Messages, {}); }
  std::vector<std::string> Messages;
};

// Remembers the recorder, connections and server user a test made, so that TearDown can undo them
// even when a failed assertion ends the test early.
class DbMySQLConnection : public DbMySQLServer {
protected:
  void TearDown() override {
    // The driver manager outlives the test; a listener left there would go on receiving the events
    // of later tests.
    if (recorder_)
      DriverManager()->RemoveLoggingListener(recorder_);
    for (auto &connection : connections_)
      connection->Close();
    connections_.clear();
    // Dropped through the base fixture's admin_, which is why the base's own TearDown comes last.
    if (!testUser_.empty())
      Execute(admin_, "DROP USER IF EXISTS " + testUser_);
    DbMySQLServer::TearDown();
  }

  std::shared_ptr<TDbMySQLConnection> Open(const std::string &url) {
    auto connection = std::dynamic_pointer_cast<TDbMySQLConnection>(driver_->Connect(url, nullptr));
    // Reached only when Connect did not throw: a refused connection leaves nothing here to close.
    connections_.push_back(connection);
    return connection;
  }

  /// The code and message \p url's connection fails with.
  std::pair<int, std::string> Refusal(const std::string &url) {
    try {
      Open(url);
    } catch (const EDbSQLException &e) {
      return {e.ErrorCode(), e.Message()};
    }
    // Code 0 matches no expected refusal, so an unexpected success fails the caller's comparison
    // and shows this text.
    return {0, "(connected)"};
  }

  std::shared_ptr<TRecorder> Record() {
    // Events logged earlier are not seen: a test that wants the CONNECT line has to call this
    // before Open.
    recorder_ = std::make_shared<TRecorder>();
    DriverManager()->AddLoggingListener(recorder_);
    return recorder_;
  }

  // The driver's opaque handle is the client's own MYSQL, so tests can read its option fields
  // directly. Close ends it: after a reopen the handle must be fetched again.
  static MYSQL *Handle(TDbMySQLConnection &connection) {
    return static_cast<MYSQL *>(connection.GetConnectionHandle());
  }

  std::shared_ptr<TDbMySQLDriver> driver_ = std::make_shared<TDbMySQLDriver>();
  std::vector<std::shared_ptr<TDbMySQLConnection>> connections_;
  std::shared_ptr<TRecorder> recorder_;
  // Kept in the quoted 'name'@'host' form, ready to be put into SQL; empty when the test made no
  // user.
  std::string testUser_;
};
} // namespace

TEST(DbMySQLDriver, ProtocolsPickTheirClientGeneration) {
  auto driver = std::make_shared<TDbMySQLDriver>();
  EXPECT_EQ(driver->GetSupportedProtocols(),
            (TStringDynArray{"mysql", "mysql-3.20", "mysql-3.23", "mysql-4.0", "mysql-4.1"}));
  EXPECT_TRUE(driver->AcceptsURL("zdbc:mysql://h/db"));
  EXPECT_TRUE(driver->AcceptsURL("zdbc:mysql-3.20://h/db"));
  EXPECT_FALSE(driver->AcceptsURL("zdbc:mysql-5.0://h/db"));
  // The message names the protocol and not the host: the refusal comes before any attempt to
  // connect.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { driver->Connect("zdbc:mysql-5.0://h/db", nullptr); }),
            "Unsupported protocol: mysql-5.0");
  EXPECT_EQ(driver->GetMajorVersion(), 1);
  EXPECT_EQ(driver->GetMinorVersion(), 1);
  // Plain "mysql" stands for the newest generation, 4.1; the other names each pick their own.
  struct Case {
    const char *protocol, *generation;
  } cases[] = {{"mysql", "mysql-4.1"},
               {"mysql-3.20", "mysql-3.20"},
               {"mysql-3.23", "mysql-3.23"},
               {"mysql-4.0", "mysql-4.0"},
               {"mysql-4.1", "mysql-4.1"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.protocol);
    auto plainDriver = driver->GetPlainDriver(std::string("zdbc:") + c.protocol + "://h/db");
    EXPECT_EQ(plainDriver->GetProtocol(), c.generation);
    EXPECT_TRUE(plainDriver->GetDescription().ends_with("+"));
  }
  // The driver keeps one tokenizer and hands out the same object on each call.
  EXPECT_EQ(driver->GetTokenizer(), driver->GetTokenizer());
  EXPECT_NE(std::dynamic_pointer_cast<TDbMySQLStatementAnalyser>(driver->GetStatementAnalyser()),
            nullptr);

  // Without its library a generation cannot be had; once the library is
  // there the next attempt loads it.
  MySQLLoader(TDbMySQLVersion::MySQL323).FreeNativeLibrary();
  // The generation was freed just before, because a library still loaded would not have to be
  // searched for by name.
  SetMySQLLibraryNames(TDbMySQLVersion::MySQL323, {"libvekt-no-mysql.so.3"});
  EXPECT_EQ(MessageOf<runtime::Exception>(
                [&] { driver->Connect("zdbc:mysql-3.23://127.0.0.1/db", nullptr); }),
            "None of the dynamic libraries can be found: libvekt-no-mysql.so.3");
  // The failed attempt must not count as a load, or the retry below would work with a library that
  // is not there.
  EXPECT_FALSE(MySQLLoader(TDbMySQLVersion::MySQL323).IsLoaded());
  // Also puts the loader back in order for other tests, such as the closed port case, which uses
  // mysql-3.23 too.
  SetMySQLLibraryNames(TDbMySQLVersion::MySQL323, {MySQLLibraryName});
  // Asking for the plain driver is enough to load the library; no connection is made.
  EXPECT_EQ(driver->GetPlainDriver("zdbc:mysql-3.23://h/db")->GetProtocol(), "mysql-3.23");
  EXPECT_TRUE(MySQLLoader(TDbMySQLVersion::MySQL323).IsLoaded());
}

TEST(DbMySQLDriver, RegistersWithTheDriverManager) {
  RegisterMySQLDriver();
  auto driver = DriverManager()->GetDriver("zdbc:mysql-4.0://h/db");
  ASSERT_NE(std::dynamic_pointer_cast<TDbMySQLDriver>(driver), nullptr);
  DeregisterMySQLDriver();
  // With the driver gone, the manager answers an unmatched URL with null and does not throw.
  EXPECT_EQ(DriverManager()->GetDriver("zdbc:mysql-4.0://h/db"), nullptr);
}

TEST_F(DbMySQLConnection, AppliesItsOptionsBeforeConnecting) {
  struct Case {
    const char *options;
    unsigned timeout;
    bool compressed;
    const char *database; // what the session uses; "" for the test's
    bool withDatabaseFlag;
  };
  // A timeout that is no usable number ends like no timeout at all: both "-1" and "x" leave
  // connect_timeout at 0. With dbless=true no database is chosen on connecting, so DATABASE()
  // gives NULL, which is read here as "(null)".
  const Case cases[] = {
      {"", 0, false, "", true},
      {"timeout=7", 7, false, "", true},
      {"timeout=-1", 0, false, "", true}, // the client's own: none
      {"timeout=x", 0, false, "", true},
      {"compress=true", 0, true, "", true},
      {"dbless=true", 0, false, "(null)", false},
      {"dbless=false", 0, false, "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    // The newest and the oldest generation must treat the options alike: seven cases over two
    // protocols make 14 connections.
    for (const char *protocol : {"mysql", "mysql-3.20"}) {
      SCOPED_TRACE(protocol);
      auto connection = Open(Url(protocol, c.options));
      ASSERT_FALSE(connection->IsClosed());
      EXPECT_EQ(connection->GetPlainDriver()->GetProtocol(),
                protocol == std::string("mysql") ? "mysql-4.1" : protocol);
      MYSQL *handle = Handle(*connection);
      EXPECT_EQ(handle->options.connect_timeout, c.timeout);
      EXPECT_EQ(handle->options.compress != 0, c.compressed);
      EXPECT_EQ((handle->client_flag & CLIENT_CONNECT_WITH_DB) != 0, c.withDatabaseFlag);
      // With this flag an UPDATE that sets three rows to the values they already hold counts 3,
      // not 0.
      EXPECT_NE(handle->client_flag & CLIENT_FOUND_ROWS, 0u); // the rows an UPDATE found
      EXPECT_EQ(Select(handle, "SELECT DATABASE()"), *c.database ? c.database : database_);
      // Asks the server whether the traffic is really compressed; the client's option above only
      // shows that it was requested.
      EXPECT_EQ(Select(handle, "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
                               "WHERE VARIABLE_NAME = 'COMPRESSION'"),
                c.compressed ? "ON" : "OFF");
      connection->Close();
      EXPECT_EQ(connection->GetConnectionHandle(), nullptr);
    }
  }
}

TEST_F(DbMySQLConnection, TheCharacterSetIsTheClientsAndTheSessions) {
  auto log = Record();
  // The blanks around latin1 are deliberate: the log below must show the name trimmed.
  auto connection = Open("zdbc:mysql://" + host_ + ":" + port_ + "/" + database_ +
                         "?codepage= latin1 ;username=" + user_ + ";password=" + password_);
  EXPECT_EQ(log->Take(),
            (std::vector<std::string>{"CONNECT TO \"" + database_ + "\" AS USER \"" + user_ + "\"",
                                      "SET CHARACTER SET latin1"}));
  MYSQL *handle = Handle(*connection);
  // Both sides are checked because they do separate work: the client escapes by its own character
  // set, and the server decodes by the session's. The two have to agree.
  EXPECT_STREQ(handle->options.charset_name, "latin1");
  EXPECT_EQ(Select(handle, "SELECT @@character_set_client"), "latin1");
  // Our text is Windows-1252, which is MySQL's latin1, euro sign included.
  Execute(handle, "CREATE TABLE u (v VARCHAR(20)) CHARACTER SET utf8mb4");
  Execute(handle, "INSERT INTO u VALUES ('ação €')");
  // The outside client answers in UTF-8, where ç is C3 A7, ã is C3 A3 and the euro sign E2 82 AC.
  // This proves that the server converted the text and did not just store our bytes.
  EXPECT_EQ(Client("SELECT v FROM u"), "a\xC3\xA7\xC3\xA3o \xE2\x82\xAC\n");
  // Read through the session, the same letters have to come back as the bytes that were sent.
  EXPECT_EQ(Select(handle, "SELECT v FROM u"), "ação €");

  // Without a character set nothing is sent after connecting.
  auto plain = Open("zdbc:mysql://" + host_ + ":" + port_ + "/" + database_ + "?username=" + user_ +
                    ";password=" + password_);
  EXPECT_EQ(log->Take().size(), 1u);
}

// A session in "utf8" is one in utf8mb4: letters of four bytes (an emoji)
// go to the server and come back whole, never as '?'.
TEST_F(DbMySQLConnection, AUtf8SessionHoldsEveryLetterOfUtf8) {
  // The literal is split because b is a hexadecimal digit: written in one piece, \x80b would be
  // read as a single escape.
  const std::string emoji = "a\xF0\x9F\x98\x80"
                            "b\xC3\xA7";
  Execute(admin_, "CREATE TABLE " + database_ + ".u (id INT, v VARCHAR(20)) CHARACTER SET utf8mb4");
  // Row 0 is written from hexadecimal, independent of any session's character set, so it tests
  // reading alone; rows 1 to 3 go through the driver and test writing too.
  Execute(admin_, "INSERT INTO " + database_ + ".u VALUES (0, _utf8mb4 x'61F09F988062C3A7')");
  auto log = Record();
  int id = 0;
  // "utf8" in capitals and between blanks has to give the same session as "utf8mb4".
  for (const char *codepage : {"utf8", " UTF8 ", "utf8mb4"}) {
    SCOPED_TRACE(codepage);
    auto connection =
        Open("zdbc:mysql://" + host_ + ":" + port_ + "/" + database_ + "?codepage=" + codepage +
             ";username=" + user_ + ";password=" + password_);
    // The CONNECT line comes first, so the last message is the one that sets the character set.
    // Take also clears the list for the next round.
    EXPECT_EQ(log->Take().back(), "SET CHARACTER SET utf8mb4");
    MYSQL *handle = Handle(*connection);
    EXPECT_STREQ(handle->options.charset_name, "utf8mb4");
    EXPECT_EQ(Select(handle, "SELECT @@character_set_client"), "utf8mb4");
    // A prepared insert, so that the emoji passes through the driver's own escaping on its way
    // into the SQL text.
    auto insert = connection->PrepareStatement("INSERT INTO u VALUES (?, ?)");
    insert->SetInt(1, ++id);
    insert->SetString(2, emoji);
    insert->ExecuteUpdatePrepared();
    insert->Close();
    auto statement = connection->CreateStatement();
    // Fetches row 0 and the row just inserted. No ORDER BY is needed, as both must hold the same
    // text.
    auto rows =
        statement->ExecuteQuery("SELECT v FROM u WHERE id IN (0, " + std::to_string(id) + ")");
    for (int row = 0; row < 2; ++row) {
      ASSERT_TRUE(rows->Next());
      EXPECT_EQ(rows->GetString(1), emoji);
    }
    rows->Close();
    statement->Close();
    connection->Close();
  }
  // Four rows collapse into one line only if their bytes are identical. HEX keeps the outside
  // client's character set from affecting the comparison.
  EXPECT_EQ(Client("SELECT DISTINCT HEX(v) FROM u"), "61F09F988062C3A7\n");
}

TEST_F(DbMySQLConnection, SendsOnlyWhatChangesTheSession) {
  auto log = Record();
  auto connection = Open(Url());
  const std::string connect = "CONNECT TO \"" + database_ + "\" AS USER \"" + user_ + "\"";
  EXPECT_EQ(log->Take(), (std::vector<std::string>{connect, "SET CHARACTER SET latin1"}));
  connection->Open(); // open already: connects once
  connection->Commit();
  connection->Rollback(); // autocommit on: nothing to end
  connection->SetAutoCommit(true);
  // The name is only remembered: nothing is logged, and the session's DATABASE() stays what it
  // was.
  connection->SetCatalog("elsewhere");
  EXPECT_EQ(connection->GetCatalog(), "elsewhere");
  EXPECT_EQ(log->Take(), std::vector<std::string>{});
  MYSQL *handle = Handle(*connection);
  EXPECT_EQ(Select(handle, "SELECT DATABASE()"), database_);

  connection->SetAutoCommit(false);
  EXPECT_EQ(log->Take(), std::vector<std::string>{"SET AUTOCOMMIT=0"});
  EXPECT_EQ(Select(handle, "SELECT @@autocommit"), "0");

  using enum TDbTransactIsolationLevel;
  struct Case {
    TDbTransactIsolationLevel level;
    const char *statement, *session;
  };
  // Each level differs from the one before, so there is a change to send each time. tiNone shares
  // READ UNCOMMITTED with tiReadUncommitted, and coming after SERIALIZABLE it visibly changes the
  // session.
  const Case cases[] = {
      {tiReadCommitted, "READ COMMITTED", "READ-COMMITTED"},
      {tiRepeatableRead, "REPEATABLE READ", "REPEATABLE-READ"},
      {tiReadUncommitted, "READ UNCOMMITTED", "READ-UNCOMMITTED"},
      {tiSerializable, "SERIALIZABLE", "SERIALIZABLE"},
      {tiNone, "READ UNCOMMITTED", "READ-UNCOMMITTED"}, // after tiSerializable
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.statement);
    connection->SetTransactionIsolation(c.level);
    EXPECT_EQ(log->Take(),
              std::vector<std::string>{std::string("SET SESSION TRANSACTION ISOLATION LEVEL ") +
                                       c.statement});
    EXPECT_EQ(Select(handle, "SELECT @@SESSION.tx_isolation"), c.session);
  }

  // A reconnection brings the level and autocommit back.
  connection->SetTransactionIsolation(tiRepeatableRead);
  connection->Close();
  // Drops the messages of the level change and the disconnection, leaving only those of the
  // reconnection to compare.
  log->Take();
  connection->Open();
  // The order counts as well: character set, then isolation level, then autocommit. REPEATABLE
  // READ is the server's usual default, so it is this log, more than the session's value, that
  // proves the level was sent again.
  EXPECT_EQ(log->Take(),
            (std::vector<std::string>{connect, "SET CHARACTER SET latin1",
                                      "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ",
                                      "SET AUTOCOMMIT=0"}));
  // The reopened connection has a new client handle; the pointer taken before Close must not be
  // used.
  handle = Handle(*connection);
  EXPECT_EQ(Select(handle, "SELECT @@SESSION.tx_isolation"), "REPEATABLE-READ");
  EXPECT_EQ(Select(handle, "SELECT @@autocommit"), "0");
  connection->Close();
  EXPECT_EQ(log->Take(), std::vector<std::string>{"DISCONNECT FROM \"" + database_ + "\""});
}

TEST_F(DbMySQLConnection, CommitAndRollbackEndTheServersTransactionAtEveryLevel) {
  // InnoDB is named because an engine without transactions, such as MyISAM, would keep rows that
  // were rolled back.
  Execute(admin_, "CREATE TABLE " + database_ + ".t (id INT) ENGINE=InnoDB");
  for (auto level :
       {TDbTransactIsolationLevel::tiNone, TDbTransactIsolationLevel::tiReadCommitted}) {
    SCOPED_TRACE(static_cast<int>(level));
    // The first round leaves its committed row behind, and the counts below start from an empty
    // table.
    Execute(admin_, "DELETE FROM " + database_ + ".t");
    auto connection = Open(Url());
    connection->SetTransactionIsolation(level);
    connection->SetAutoCommit(false);
    Execute(Handle(*connection), "INSERT INTO t VALUES (1)");
    // Client looks from a session of its own, so it sees 0 until the insert is committed.
    EXPECT_EQ(Client("SELECT COUNT(*) FROM t"), "0\n");
    connection->Commit();
    EXPECT_EQ(Client("SELECT COUNT(*) FROM t"), "1\n");
    Execute(Handle(*connection), "INSERT INTO t VALUES (2)");
    connection->Rollback();
    // Still the 1 of the committed row: the second insert is gone.
    EXPECT_EQ(Client("SELECT COUNT(*) FROM t"), "1\n");
    Execute(Handle(*connection), "INSERT INTO t VALUES (3)");
    connection->Close(); // uncommitted work goes with the session
    EXPECT_EQ(Client("SELECT COUNT(*) FROM t"), "1\n");
    connection->Commit(); // closed: nothing to send
  }
}

TEST_F(DbMySQLConnection, RefusalsCarryTheServersCodeAndLeaveNothingOpen) {
  const int closedPort = vekt::testing::FreeLoopbackPort();
  struct Case {
    const char *name;
    std::string url;
    int code;
    std::string message;
  };
  // The codes tell who refused: 1045 and 1049 come from the server, 2002 and 2019 from the client
  // library before any session exists.
  const Case cases[] = {
      {"wrong password",
       "zdbc:mysql://" + host_ + ":" + port_ + "/" + database_ + "?username=" + user_ +
           ";password=wrong",
       1045, "SQL Error: Access denied for user '" + user_ + "'@'localhost' (using password: YES)"},
      {"unknown database",
       "zdbc:mysql://" + host_ + ":" + port_ + "/vekt_no_such_db?username=" + user_ +
           ";password=" + password_,
       1049, "SQL Error: Unknown database 'vekt_no_such_db'"},
      {"closed port",
       "zdbc:mysql-3.23://127.0.0.1:" + std::to_string(closedPort) + "/" + database_ +
           "?username=" + user_,
       2002, "SQL Error: Can't connect to server on '127.0.0.1'"},
      {"unknown character set",
       "zdbc:mysql://" + host_ + ":" + port_ + "/" + database_ +
           "?codepage=nosuch;username=" + user_ + ";password=" + password_,
       2019, "SQL Error: Can't initialize character set nosuch"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto [code, message] = Refusal(c.url);
    EXPECT_EQ(code, c.code) << message;
    // Only the beginning is compared, since the client may append details such as the system's
    // error number.
    EXPECT_TRUE(message.starts_with(c.message)) << message;
  }
}

TEST_F(DbMySQLConnection, AFailedReopenLeavesTheConnectionClosed) {
  // Set before the user is created, so that TearDown drops it whichever later step fails.
  testUser_ = "'" + database_ + "'@'127.0.0.1'";
  Execute(admin_, "CREATE USER " + testUser_ + " IDENTIFIED BY 'first'");
  Execute(admin_, "GRANT ALL ON " + database_ + ".* TO " + testUser_);
  auto connection = Open("zdbc:mysql://" + host_ + ":" + port_ + "/" + database_ +
                         "?username=" + database_ + ";password=first");
  connection->Close();
  // The connection still holds the old password, so its next Open must be refused.
  Execute(admin_, "ALTER USER " + testUser_ + " IDENTIFIED BY 'second'");
  // Recording starts after the Close above, so the log holds the failed attempt alone.
  auto log = Record();
  try {
    connection->Open();
    ADD_FAILURE() << "connected";
  } catch (const EDbSQLException &e) {
    EXPECT_EQ(e.ErrorCode(), 1045);
  }
  EXPECT_TRUE(connection->IsClosed());
  EXPECT_EQ(connection->GetConnectionHandle(), nullptr);
  // The attempt itself is logged, but no SET and no DISCONNECT line may follow it.
  EXPECT_EQ(log->Take(), std::vector<std::string>{"CONNECT TO \"" + database_ + "\" AS USER \"" +
                                                  database_ + "\""});
}

TEST_F(DbMySQLConnection, WithoutAPortTheClientDialsTheStandardOne) {
  // A listener of our own on 3306 that hangs up at once: the refusal shows
  // the client reached it.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // Lets the port be bound again soon after an earlier run, while old connections to it are still
  // winding down.
  int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(3306);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0) {
    ::close(listener);
    // With something else on the port, an answer would not prove that this listener was reached,
    // so the test gives no verdict.
    GTEST_SKIP() << "127.0.0.1:3306 is taken on this machine";
  }
  // accept blocks until the client dials, and the client dials from the main thread, so the
  // listener needs a thread of its own.
  std::thread peer([listener] {
    int client = ::accept(listener, nullptr, nullptr);
    if (client >= 0)
      ::close(client);
  });
  // The URL names no port, which is the point of the test; the timeout keeps a silent peer from
  // holding it up for long.
  auto [code, message] =
      Refusal("zdbc:mysql://127.0.0.1/" + database_ + "?username=" + user_ + ";timeout=5");
  // The thread still uses the listener, so it has to end before the socket is closed.
  peer.join();
  ::close(listener);
  // 2013 means that a connection was made and then lost; a port nobody answers would give a "can't
  // connect" code such as 2002.
  EXPECT_EQ(code, 2013) << message;
  EXPECT_TRUE(message.starts_with("SQL Error: Lost connection to server")) << message;
}

namespace {
// The client calls that read the server's lists and state, on a handle of
// the test's own.
class DbMySQLPlainDriverOnServer : public DbMySQLServer {
protected:
  // The first column of every row of \p result, which is freed.
  std::vector<std::string> FirstColumn(PMYSQL_RES result) {
    std::vector<std::string> values;
    // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded here
    // and the null is handled by the early return.
    EXPECT_NE(result, nullptr);
    if (!result)
      return values;
    while (PMYSQL_ROW row = plain_.FetchRow(result))
      values.push_back(plain_.GetFieldData(row, 0) ? plain_.GetFieldData(row, 0) : "(null)");
    plain_.FreeResult(result);
    return values;
  }
};
} // namespace

TEST_F(DbMySQLPlainDriverOnServer, ReadsTheServersListsAndState) {
  // Opened by the test and not by a TDbMySQLConnection, so the test also has to close and free it
  // at the end.
  PMYSQL handle = Connect(database_);
  Execute(handle, "CREATE TABLE nota (id INT, serie INT)");
  Execute(handle, "INSERT INTO nota VALUES (1, 1), (2, 1), (3, 2)");
  plain_.Debug(""); // a no-op in the release client library
  EXPECT_EQ(plain_.Ping(handle), 0);
  EXPECT_EQ(plain_.DumpDebugInfo(handle), 0); // the test user may
  // Moves the session to another database and, below, back again, because the table lists that
  // follow read the current one.
  EXPECT_EQ(plain_.SelectDatabase(handle, Env("VEKT_TEST_MYSQL_DB").c_str()), 0);
  EXPECT_EQ(Select(handle, "SELECT DATABASE()"), Env("VEKT_TEST_MYSQL_DB"));
  EXPECT_NE(plain_.SelectDatabase(handle, "vekt_no_such_db"), 0);
  EXPECT_EQ(plain_.GetLastErrorCode(handle), 1049); // unknown database
  EXPECT_EQ(plain_.SelectDatabase(handle, database_.c_str()), 0);
  EXPECT_NE(std::string(plain_.GetServerInfo(handle)).find("MariaDB"), std::string::npos);
  EXPECT_EQ(std::string(plain_.GetHostInfo(handle)), "127.0.0.1 via TCP/IP");
  EXPECT_EQ(plain_.GetProtoInfo(handle), 10u);
  // rfind with position 0 looks only at the start, so a result of 0 means that the text begins
  // with "Uptime: ".
  EXPECT_EQ(std::string(plain_.GetStatInfo(handle)).rfind("Uptime: ", 0), 0u);

  EXPECT_EQ(FirstColumn(plain_.GetListDatabases(handle, database_.c_str())),
            std::vector<std::string>{database_});
  // The second argument is a LIKE pattern: "no%" finds nota.
  EXPECT_EQ(FirstColumn(plain_.GetListTables(handle, "no%")), std::vector<std::string>{"nota"});
  // No pattern means all columns. The result describes the columns id and serie, hence the field
  // count of 2.
  PMYSQL_RES fields = plain_.GetListFields(handle, "nota", nullptr);
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(plain_.GetFieldCount(fields), 2u);
  plain_.FreeResult(fields);
  // This session is itself a process on the server, so the list cannot be empty.
  EXPECT_FALSE(FirstColumn(plain_.GetListProcesses(handle)).empty());

  // A stored result goes back to a row it passed.
  Execute(handle, "SELECT id FROM nota ORDER BY id");
  PMYSQL_RES rows = plain_.StoreResult(handle);
  ASSERT_NE(rows, nullptr);
  ASSERT_NE(plain_.FetchRow(rows), nullptr);
  // Seeking returns the position it leaves. One row has been fetched, so that is row 2, and going
  // back to it makes the next fetch give "2".
  PMYSQL_ROW_OFFSET second = plain_.SeekRow(rows, nullptr); // nullptr: past the end
  EXPECT_EQ(plain_.FetchRow(rows), nullptr);
  plain_.SeekRow(rows, second);
  PMYSQL_ROW row = plain_.FetchRow(rows);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(plain_.GetFieldData(row, 0), "2");
  plain_.FreeResult(rows);

  char escaped[32] = {};
  // The text is 7 bytes, with á as a single byte. The quote and the line feed each gain a
  // backslash, which makes 9; the buffer's 32 bytes exceed the 15 that the worst case needs.
  EXPECT_EQ(plain_.EscapeString(escaped, "d'água\n", 7), 9u);
  EXPECT_STREQ(escaped, "d\\'água\\n");

  // Another session ends when this one kills it.
  PMYSQL other = Connect(database_);
  EXPECT_EQ(plain_.Kill(handle, plain_.GetThreadId(other)), 0);
  // The failure also shows that the client does not quietly reconnect a session that was ended.
  EXPECT_NE(plain_.Ping(other), 0);
  // The killed session is gone on the server only; its client handle still has to be closed and
  // freed like the other.
  for (PMYSQL h : {other, handle}) {
    plain_.Close(h);
    plain_.FreeHandle(h);
  }
}
