/*
 * Covers what database drivers have in common: the process-wide driver manager with its logging,
 * URL parsing, the abstract driver, connection and sequence, the SQL type conversions and the
 * MySQL helpers. A URL names a protocol, the manager looks for a driver that accepts it, and a
 * connection then attaches to its server before it sets up its session. Small test classes take
 * the server's place and note which steps ran. The manager outlives a single test, so drivers and
 * listeners are registered through a fixture that removes them again.
 */
#include <gtest/gtest.h>

#include "db/core/connection.h"
#include "db/core/driver_manager.h"
#include "db/core/messages.h"
#include "db/core/mysql_utils.h"
#include "db/core/sql_tokenizers.h"
#include "db/core/tests/test_driver.h"
#include "platform/runtime/clock.h"

#include "platform/testing/test_support.h"

#include <utility>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::test;
using vekt::testing::MessageOf;
using enum TDbSQLType;

namespace {
// Keeps the address and the text of an event. The address does not keep the event alive, so it
// serves for comparing objects; the text is copied for reading later.
class TRecordingListener : public TDbAbstractObject, public virtual IDbLoggingListener {
public:
  explicit TRecordingListener(bool raise) : raise_(raise) {}
  void HandleLoggingEvent(const TDbLoggingEvent &event) override {
    events.push_back(&event);
    messages.push_back(event.Message);
    // Thrown after the event is recorded, so a failing listener still shows that it was called.
    if (raise_)
      throw runtime::Exception("listener failed");
  }
  std::vector<const TDbLoggingEvent *> events;
  std::vector<std::string> messages;

private:
  bool raise_;
};

// Registers drivers with the process-wide manager for one test, and takes
// them away again at its end.
class DriverManagerTest : public ::testing::Test {
protected:
  // Remembers the driver for TearDown as well. One registered with the manager directly would stay
  // there for later tests in the same process.
  std::shared_ptr<TTestDriver> Register(TStringDynArray protocols) {
    auto driver = std::make_shared<TTestDriver>(std::move(protocols));
    DriverManager()->RegisterDriver(driver);
    drivers_.push_back(driver);
    return driver;
  }
  // Runs after a failed assertion too. A driver the test has already deregistered does no harm
  // here, as removing an unknown one changes nothing.
  void TearDown() override {
    for (auto &driver : drivers_)
      DriverManager()->DeregisterDriver(driver);
    for (auto &listener : listeners_)
      DriverManager()->RemoveLoggingListener(listener);
  }
  std::shared_ptr<TRecordingListener> Listen(bool raise) {
    auto listener = std::make_shared<TRecordingListener>(raise);
    DriverManager()->AddLoggingListener(listener);
    listeners_.push_back(listener);
    return listener;
  }
  std::vector<std::shared_ptr<TTestDriver>> drivers_;
  std::vector<std::shared_ptr<TRecordingListener>> listeners_;
};

// A connection whose open steps note themselves, failing where told.
class TStepConnection : public TDbAbstractConnection {
public:
  // The database vendas and the user ana are the two names that the expected connect text quotes.
  TStepConnection()
      : TDbAbstractConnection(nullptr, "zdbc:t://h/vendas", "h", 0, "vendas", "ana", "", nullptr,
                              nullptr) {}
  // OpenConnection in the base runs the steps overridden below: attach, then session set-up, with
  // a detach if the set-up fails.
  void Open() override { OpenConnection("t"); }
  std::vector<std::string> steps;
  bool failAttach = false, failSetUp = false;

protected:
  void AttachToServer(const std::string &logText) override {
    // Noted before the failure, so a failed attach still leaves its step behind.
    steps.push_back("attach " + logText);
    if (failAttach)
      throw EDbSQLException("no server");
  }
  void SetUpSession() override {
    // Writes down what IsClosed says at this very moment. The connection has to count as open by
    // now, though it is closed again if the set-up fails.
    steps.push_back(IsClosed() ? "set up closed" : "set up open");
    if (failSetUp)
      throw EDbSQLException("no session");
  }
  void DetachFromServer() override { steps.push_back("detach"); }
};
} // namespace

TEST_F(DriverManagerTest, AnOpenAttachesLogsAndSetsUpOrLeavesNothingOpen) {
  const std::string connect = "CONNECT TO \"vendas\" AS USER \"ana\"";
  auto log = Listen(false);
  auto opened = std::make_shared<TStepConnection>();
  opened->Open();
  opened->Open(); // open already: nothing runs again
  EXPECT_FALSE(opened->IsClosed());
  EXPECT_EQ(opened->steps, (std::vector<std::string>{"attach " + connect, "set up open"}));
  EXPECT_EQ(log->messages, std::vector<std::string>{connect});

  auto unreached = std::make_shared<TStepConnection>();
  unreached->failAttach = true;
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { unreached->Open(); }), "no server");
  EXPECT_TRUE(unreached->IsClosed());
  // There is no detach step here, because no server was reached.
  EXPECT_EQ(unreached->steps, std::vector<std::string>{"attach " + connect});
  EXPECT_EQ(log->messages.size(), 1u); // no connect line for a failed attach

  auto refused = std::make_shared<TStepConnection>();
  refused->failSetUp = true;
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { refused->Open(); }), "no session");
  EXPECT_TRUE(refused->IsClosed());
  // The attach had succeeded when the set-up failed, so the server is let go again before the
  // caller sees the error. The error itself arrives unchanged.
  EXPECT_EQ(refused->steps,
            (std::vector<std::string>{"attach " + connect, "set up open", "detach"}));
  refused->failSetUp = false;
  refused->Open(); // closed again, so it opens anew
  EXPECT_FALSE(refused->IsClosed());
}

TEST_F(DriverManagerTest, FindsTheFirstRegisteredDriverThatAcceptsTheUrl) {
  // Both drivers accept postgresql-8.x, and the one registered earlier wins. The 7.4 protocol
  // passes over the first driver and finds the second.
  auto first = Register({"postgresql-8.x"});
  auto second = Register({"postgresql-7.4", "postgresql-8.x"});
  EXPECT_EQ(DriverManager()->GetDriver("zdbc:postgresql-8.x://h/d"), first);
  EXPECT_EQ(DriverManager()->GetDriver("zdbc:postgresql-7.4://h/d"), second);
  EXPECT_EQ(DriverManager()->GetDriver("zdbc:oracle-9i://h/d"), nullptr);
  // GetDriver answers an unknown protocol with null, whereas GetConnection raises.
  EXPECT_EQ(
      MessageOf<EDbSQLException>([] { DriverManager()->GetConnection("zdbc:oracle-9i://h/d"); }),
      "Requested database driver was not found");
  // MessageOf hands back just the text, so the call is repeated to read the error code.
  try {
    DriverManager()->GetConnection("zdbc:oracle-9i://h/d");
  } catch (const EDbSQLException &e) {
    EXPECT_EQ(e.ErrorCode(), -1);
  }
}

TEST_F(DriverManagerTest, RegistersOnceAndShowsTheLiveListReadOnly) {
  std::shared_ptr<IDbCollection> view = DriverManager()->GetDrivers();
  // Counts from what is already there, since the manager may hold drivers registered elsewhere in
  // the process.
  const int before = view->GetCount();
  auto driver = Register({"test-1"});
  // The same driver registered twice is still listed once, so a single deregistration takes it
  // away.
  DriverManager()->RegisterDriver(driver);
  EXPECT_EQ(view->GetCount(), before + 1); // the view shows later changes
  EXPECT_THROW(view->Clear(), runtime::EInvalidOperation);
  DriverManager()->DeregisterDriver(driver);
  DriverManager()->DeregisterDriver(driver); // not registered: nothing changes
  EXPECT_EQ(view->GetCount(), before);
}

TEST_F(DriverManagerTest, LoginPassesExactlyUserAndPasswordLines) {
  auto driver = Register({"test-1"});
  auto connection = DriverManager()->GetConnectionWithLogin("zdbc:test-1://h/d", "ana", "");
  // The login reaches the driver as name=value lines, each ended by CR LF. An empty password still
  // gets its line.
  EXPECT_EQ(driver->lastInfo, "username=ana\r\npassword=\r\n");
  EXPECT_EQ(DriverManager()->GetLoginTimeout(), 0);
}

TEST_F(DriverManagerTest, KeepsTheLoginTimeoutItIsGiven) {
  DriverManager()->SetLoginTimeout(30);
  EXPECT_EQ(DriverManager()->GetLoginTimeout(), 30);
  DriverManager()->SetLoginTimeout(0); // the manager is the process's
  EXPECT_EQ(DriverManager()->GetLoginTimeout(), 0);
}

TEST_F(DriverManagerTest, LoggingServesEveryListenerTheSameEvent) {
  // Without listeners nothing is made: the clock is never read.
  runtime::FakeClock clock(runtime::TDateTime(46368.5));
  {
    const runtime::ScopedClock scoped(clock);
    DriverManager()->LogMessage(TDbLoggingCategory::lcExecute, "test-1", "SELECT 1");
  }
  // The failing listener is added first. The quiet one receives its event because the manager
  // swallows the exception and goes on, and the logging caller does not see it either.
  auto raising = Listen(true);
  auto quiet = Listen(false);
  const runtime::ScopedClock scoped(clock);
  DriverManager()->LogError(TDbLoggingCategory::lcExecute, "test-1", "SELECT x", 42, "no x");
  ASSERT_EQ(quiet->events.size(), 1u);
  ASSERT_EQ(raising->events.size(), 1u);
  EXPECT_EQ(raising->events[0], quiet->events[0]); // one event object for all
  DriverManager()->LogMessage(TDbLoggingCategory::lcConnect, "test-1", "CONNECT TO d");
  EXPECT_EQ(quiet->messages, (std::vector<std::string>{"SELECT x", "CONNECT TO d"}));

  // An event stamps itself when it is made, from the current clock, and converts UTC to local
  // time. The scoped clock stands still at noon UTC (the .5), so the expected stamp can be worked
  // out exactly.
  TDbLoggingEvent event(TDbLoggingCategory::lcOther, "p", "m", 7, "e");
  EXPECT_EQ(event.Timestamp, runtime::UtcToLocal(runtime::TDateTime(46368.5)));
  EXPECT_EQ(event.ErrorCode, 7);
}

TEST(DbSQLException, CarriesItsCode) {
  EXPECT_EQ(EDbSQLException::Create("x").ErrorCode(), -1);
  // A code of 0 is kept as given and is not mistaken for a missing one, which reads -1.
  EXPECT_EQ(EDbSQLException::CreateWithCode(0, "x").ErrorCode(), 0);
  EXPECT_EQ(EDbSQLException::CreateWithCode(23505, "dup").Message(), "dup");

  struct Case {
    std::function<void()> raise;
    int code;
    std::string message;
  };
  // An exception that already is an EDbSQLException keeps its code. Others, whether from the
  // runtime or the standard library, become one with code -1 and the same text.
  const Case cases[] = {
      {[] { throw EDbSQLException::CreateWithCode(5, "five"); }, 5, "five"},
      {[] { throw runtime::EConvertError("'x' não é um valor inteiro válido"); }, -1,
       "'x' não é um valor inteiro válido"},
      {[] { throw std::runtime_error("plain"); }, -1, "plain"},
  };
  for (const Case &c : cases) {
    try {
      // The inner handler passes the caught exception on to be raised again, and the outer one
      // catches what comes out of that.
      try {
        c.raise();
      } catch (const std::exception &e) {
        ReraiseAsSQLException(e);
      }
      // Reached when no exception came out, so a silent return counts as a failure.
      ADD_FAILURE() << "nothing raised";
    } catch (const EDbSQLException &e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(ConnectionUrl, ParsesTheGrammar) {
  // After the protocol comes either //host:port/database or a bare database, then optional
  // properties behind a "?", parted by semicolons. With no // part the host is localhost, while an
  // empty host, as in ///D, stays empty. A missing port reads as 0.
  struct Case {
    std::string url;
    std::string infoLine; // a line of the caller's info, or empty for none
    std::string host;
    int port;
    std::string database, user, password;
    std::string resultInfo; // the result lines joined by '|'
  };
  // The URL's properties come before the caller's and win: uid=a beats username=b, though both
  // lines stay in the result. An empty value does not win, so PWD=;password=p gives p. Empty
  // pieces between semicolons are dropped. In the // form, escapes of the URL's own signs are
  // undone, in either letter case: %3a%3a1 is ::1, but %20 stays as written. The bare form keeps
  // its text, %3F included.
  const Case cases[] = {
      {"zdbc:postgresql-8.x://H:5433/vendas?UID=ana", "", "H", 5433, "vendas", "ana", "",
       "UID=ana"},
      {"zdbc:postgresql-8.x:vendas", "", "localhost", 0, "vendas", "", "", ""},
      {"zdbc:postgresql-8.x://H/D", "", "H", 0, "D", "", "", ""},
      {"zdbc:postgresql-8.x:///D", "", "", 0, "D", "", "", ""},
      {"zdbc:postgresql-8.x://H/D?;;a=1;", "", "H", 0, "D", "", "", "a=1"},
      {"zdbc:postgresql-8.x://H/D?uid=a", "username=b", "H", 0, "D", "a", "", "uid=a|username=b"},
      {"zdbc:postgresql-8.x://H/D?PWD=;password=p", "", "H", 0, "D", "", "p", "PWD=|password=p"},
      {"zdbc:postgresql-8.x://H:1/D?x=1", "PWD=s", "H", 1, "D", "", "s", "x=1|PWD=s"},
      {"zdbc:postgresql-8.x://%2Frun%2Fpg:5432/a%3Fb%25?UID=u", "", "/run/pg", 5432, "a?b%", "u",
       "", "UID=u"},
      {"zdbc:postgresql-8.x://%3a%3a1/a%20b%2f", "", "::1", 0, "a%20b/", "", "", ""},
      {"zdbc:ado:Driver=x;Database=a%3Fb", "", "localhost", 0, "Driver=x;Database=a%3Fb", "", "",
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    runtime::TStringList info, result;
    // A line left over from earlier must not survive: the parser empties the result list before it
    // fills it.
    result.Add("stale");
    if (!c.infoLine.empty())
      info.Add(c.infoLine);
    std::string host, database, user, password;
    // Starts at -1, so an expected 0 shows that the parser wrote the port itself.
    int port = -1;
    ParseConnectionUrl(c.url, c.infoLine.empty() ? nullptr : &info, host, port, database, user,
                       password, result);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(database, c.database);
    EXPECT_EQ(user, c.user);
    EXPECT_EQ(password, c.password);
    std::string lines;
    for (const std::string &line : result)
      lines += (lines.empty() ? "" : "|") + line;
    EXPECT_EQ(lines, c.resultInfo);
  }
}

// Every character of a host or a database comes back from the URL that
// escapes it, beside the signs the URL parts its pieces with.
TEST(ConnectionUrl, EscapedHostsAndDatabasesReadBackWhole) {
  for (int c = 1; c < 256; ++c) {
    // The value holds a literal %2F, which has to come back as those three characters and not as a
    // slash. That works only if the escaping also escapes the percent sign. The signs after the
    // changing character would each split the URL if they were left bare.
    const std::string value = std::string("a%2F") + static_cast<char>(c) + "/:?;%=b";
    SCOPED_TRACE(c);
    std::string host, database, user, password;
    int port = -1;
    runtime::TStringList result;
    // The port and the user beside the escaped parts show that nothing spilled over into its
    // neighbours.
    ParseConnectionUrl("zdbc:p://" + EscapeUrlHost(value) + ":7/" + EscapeUrlDatabase(value) +
                           "?UID=u",
                       nullptr, host, port, database, user, password, result);
    EXPECT_EQ(host, value);
    EXPECT_EQ(port, 7);
    EXPECT_EQ(database, value);
    EXPECT_EQ(user, "u");
  }
}

TEST(ConnectionUrl, RefusesMalformedUrlsNamingThemWhole) {
  // The last two have properties but no slash after the host or port. A "?" does not stand in for
  // that slash, so they are malformed rather than URLs with an empty database.
  const char *bad[] = {
      "zdbc:postgresql-8.x",          // no ':' after the prefix
      "zdbc:postgresql-8.x://H",      // nothing after the host
      "zdbc:postgresql-8.x://H:5432", // nothing after the port
      "zdbc:postgresql-8.x://H:5432?x=1",
      "zdbc:postgresql-8.x://H?x=1",
  };
  for (const char *url : bad) {
    SCOPED_TRACE(url);
    std::string host, database, user, password;
    int port;
    runtime::TStringList result;
    EXPECT_EQ(MessageOf<EDbSQLException>([&] {
                ParseConnectionUrl(url, nullptr, host, port, database, user, password, result);
              }),
              std::string("Incorrect connection URL: ") + url);
  }
  std::string host, database, user, password;
  int port;
  runtime::TStringList result;
  // The port text goes whole to the integer conversion, so 54x raises that conversion's own error
  // type and message and not the URL error.
  EXPECT_EQ(MessageOf<runtime::EConvertError>([&] {
              ParseConnectionUrl("zdbc:p://H:54x/D", nullptr, host, port, database, user, password,
                                 result);
            }),
            "'54x' não é um valor inteiro válido");
}

TEST(ConnectionUrl, ResolvesTheProtocolExactly) {
  const TStringDynArray protocols = {"postgresql-7.4", "postgresql-8.x"};
  // The match respects letter case, and the refusal quotes the protocol as the caller wrote it.
  EXPECT_EQ(ResolveConnectionProtocol("zdbc:postgresql-8.x://h/d", protocols), "postgresql-8.x");
  EXPECT_EQ(MessageOf<EDbSQLException>(
                [&] { ResolveConnectionProtocol("zdbc:PostgreSQL-8.x://h/d", protocols); }),
            "Unsupported protocol: PostgreSQL-8.x");
  // The protocol needs a colon on both sides and at least one character between them. Without that
  // the URL counts as malformed, not as an unsupported protocol.
  for (const char *url : {"zdbc", "zdbc:postgresql-8.x", "zdbc::x"})
    EXPECT_EQ(MessageOf<EDbSQLException>([&] { ResolveConnectionProtocol(url, protocols); }),
              std::string("Incorrect connection URL: ") + url);
}

TEST(AbstractDriver, AcceptsItsProtocolsFollowedByAColon) {
  auto driver = std::make_shared<TTestDriver>(TStringDynArray{"postgresql-8.x"});
  EXPECT_TRUE(driver->AcceptsURL("zdbc:postgresql-8.x://H/D"));
  EXPECT_FALSE(driver->AcceptsURL("zdbc:PostgreSQL-8.x://H/D"));
  // The colon after the protocol is part of the match. Without it, postgresql-8.x would also
  // accept postgresql-8.xy as a mere prefix.
  EXPECT_FALSE(driver->AcceptsURL("zdbc:postgresql-8.xy://H/D"));
  EXPECT_FALSE(std::make_shared<TTestDriver>(TStringDynArray{})->AcceptsURL("zdbc:x://H/D"));
  EXPECT_EQ(driver->GetMajorVersion(), 1);
  EXPECT_EQ(driver->GetMinorVersion(), 0);
  EXPECT_EQ(driver->GetPropertyInfo("zdbc:postgresql-8.x://H/D", nullptr), nullptr);
  // One tokenizer and one analyser, lent to every caller.
  EXPECT_EQ(driver->GetTokenizer(), driver->GetTokenizer());
  EXPECT_NE(std::dynamic_pointer_cast<TDbGenericSQLTokenizer>(driver->GetTokenizer()), nullptr);
  EXPECT_EQ(driver->GetStatementAnalyser(), driver->GetStatementAnalyser());
}

TEST(AbstractConnection, StartsClosedReadOnlyAndAutoCommitted) {
  runtime::TStringList info;
  info.Add("username=bia");
  info.Add("password=segredo");
  auto connection = std::make_shared<TDbAbstractConnection>(nullptr, "zdbc:t://h/d", "h", 5432, "d",
                                                            "", "", &info, nullptr);
  EXPECT_TRUE(connection->IsClosed());
  EXPECT_TRUE(connection->GetAutoCommit());
  EXPECT_TRUE(connection->IsReadOnly());
  EXPECT_EQ(connection->GetTransactionIsolation(), TDbTransactIsolationLevel::tiNone);
  // User and password are read out of the info lines username and password.
  EXPECT_EQ(connection->GetUser(), "bia");
  EXPECT_EQ(connection->GetPassword(), "segredo");
  info.Clear(); // the connection keeps its own copy
  EXPECT_EQ(connection->GetParameters().Values("username"), "bia");
  EXPECT_EQ(connection->GetMetadata(), nullptr);
  EXPECT_EQ(connection->NativeSQL("SELECT 1"), "SELECT 1");
  // The base takes a catalog without an error and does not keep it, whereas the isolation level
  // set below is kept.
  connection->SetCatalog("x");
  EXPECT_EQ(connection->GetCatalog(), "");
  connection->SetTransactionIsolation(TDbTransactIsolationLevel::tiSerializable);
  EXPECT_EQ(connection->GetTransactionIsolation(), TDbTransactIsolationLevel::tiSerializable);

  // The base leaves these to the drivers. A driver that does not override one fails with this text
  // at the call, instead of returning an empty result.
  const std::function<void()> unsupported[] = {
      [&] { connection->CreateStatement(); },
      [&] { connection->PrepareStatementWithInfo("x", nullptr); },
      [&] { connection->PrepareCall("x"); },
      [&] { connection->PrepareCallWithInfo("x", nullptr); },
      [&] { connection->CreateEventNotifier("x"); },
      [&] { connection->CreateSequence("x", 1); },
      [&] { connection->Commit(); },
      [&] { connection->Rollback(); },
  };
  for (const auto &call : unsupported)
    EXPECT_EQ(MessageOf<EDbSQLException>(call), "Unsupported operation");
}

TEST(AbstractConnection, DestructionClosesOnlyAnOpenConnection) {
  auto neverOpened =
      std::make_shared<TTestConnection>(nullptr, "", "h", 0, "d", "u", "p", nullptr, nullptr);
  // Taken out before the reset, because the count is read after the connection is gone.
  auto disconnects = neverOpened->disconnects;
  neverOpened.reset();
  EXPECT_EQ(*disconnects, 0);

  auto opened =
      std::make_shared<TTestConnection>(nullptr, "", "h", 0, "d", "u", "p", nullptr, nullptr);
  disconnects = opened->disconnects;
  opened->Open();
  // The first Close counts one disconnect and the second none. The connection is then opened again
  // and destroyed while open, which makes two.
  opened->Close();
  opened->Close(); // twice is harmless
  opened->Open();
  opened.reset();
  EXPECT_EQ(*disconnects, 2);
}

TEST(AbstractSequence, KeepsItsConnectionAlive) {
  auto connection =
      std::make_shared<TTestConnection>(nullptr, "", "h", 0, "d", "u", "p", nullptr, nullptr);
  // Watches the connection without holding it, so after the reset the sequence alone can be
  // keeping it alive. Once the sequence goes, the connection goes too.
  std::weak_ptr<TTestConnection> watch = connection;
  auto sequence = std::make_shared<TDbAbstractSequence>(connection, "seq_nfe", 10);
  connection.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(sequence->GetName(), "seq_nfe");
  EXPECT_EQ(sequence->GetBlockSize(), 10);
  sequence->SetName("seq_item");
  sequence->SetBlockSize(1);
  EXPECT_EQ(sequence->GetName(), "seq_item");
  EXPECT_EQ(sequence->GetBlockSize(), 1);
  // The base has no server to ask, so both values read 0 until a driver's class supplies them.
  EXPECT_EQ(sequence->GetNextValue(), 0);
  EXPECT_EQ(sequence->GetCurrentValue(), 0);
  sequence.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(SQLTypes, ConversionTableAndNames) {
  struct Case {
    TDbSQLType column, requested;
    bool allowed;
  };
  // Reads as column type, then requested type. A type is not convertible to itself as a matter of
  // course: Unknown to String is allowed, Unknown to Unknown is not. A timestamp can be read as a
  // date and a time as a timestamp, but a date has no time to give. An AsciiStream goes to Bytes
  // yet not to a BinaryStream.
  const Case cases[] = {
      {stDate, stTime, false},
      {stTimestamp, stDate, true},
      {stUnknown, stString, true},
      {stBinaryStream, stBinaryStream, true},
      {stUnknown, stUnknown, false},
      {stUnicodeString, stInteger, true},
      {stBytes, stInteger, false},
      {stDate, stDouble, false},
      {stAsciiStream, stBytes, true},
      {stInteger, stBytes, false},
      {stTime, stTimestamp, true},
      {stDate, stUnicodeString, true},
      {stAsciiStream, stBinaryStream, false},
      {stBoolean, stBigDecimal, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(SQLTypeName(c.column) + " as " + SQLTypeName(c.requested));
    EXPECT_EQ(CanConvertSQLType(c.column, c.requested), c.allowed);
  }
  std::string names;
  // Walks the enumeration by number, so the expected text pins the order of the types as well as
  // their names. A type inserted or moved changes it.
  for (int t = 0; t <= static_cast<int>(stBinaryStream); ++t)
    names += SQLTypeName(static_cast<TDbSQLType>(t)) + " ";
  EXPECT_EQ(names, "Unknown Boolean Byte Short Integer Long Float Double BigDecimal String "
                   "UnicodeString Bytes Date Time Timestamp AsciiStream UnicodeStream "
                   "BinaryStream ");
}

TEST(MySQLUtils, MapsTypeNames) {
  struct Case {
    const char *name, *full;
    TDbSQLType expected;
  };
  // The full text carries what the bare name lacks. Unsigned moves a type up one size, tinyint
  // from Byte to Short and bigint from Long to BigDecimal, but int(5) unsigned stays Integer
  // because its width is small. A decimal without fraction digits goes by its precision, 9 to
  // Integer and 10 to Long; with them it is Double. An enum of Y and N, in either order, is
  // Boolean, while S and N stay a String. An unlisted name gives Unknown and raises nothing.
  const Case cases[] = {
      {"int", "int(11) unsigned", stLong},
      {"int", "int(11)", stInteger},
      {"int", "int(5) unsigned", stInteger},
      {"integer", "integer unsigned", stLong},
      {"tinyint", "tinyint(3) unsigned", stShort},
      {"tinyint", "tinyint(1)", stByte},
      {"smallint", "smallint unsigned", stInteger},
      {"year", "year(4)", stShort},
      {"mediumint", "mediumint(9)", stInteger},
      {"bigint", "bigint(20)", stLong},
      {"bigint", "bigint(20) unsigned", stBigDecimal},
      {"float", "float unsigned", stDouble},
      {"real", "real", stFloat},
      {"decimal", "decimal(10,0)", stLong},
      {"decimal", "decimal(9,0)", stInteger},
      {"decimal", "decimal(10,2)", stDouble},
      {"double", "double", stDouble},
      {"varchar", "varchar(60)", stString},
      {"binary", "binary(8)", stBytes},
      {"date", "date", stDate},
      {"time", "time", stTime},
      {"datetime", "datetime", stTimestamp},
      {"longblob", "longblob", stBinaryStream},
      {"text", "text", stAsciiStream},
      {"enum", "enum('Y','N')", stBoolean},
      {"enum", "enum('N','Y')", stBoolean},
      {"enum", "enum('S','N')", stString},
      {"set", "set('a')", stString},
      {"int unsigned", "int(10) unsigned", stLong},
      {"geometry", "geometry", stUnknown},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.full);
    EXPECT_EQ(MySQLTypeNameToSQLType(c.name, c.full), c.expected);
  }
  // A precision that is no number raises the conversion's own error. The capital X in the message
  // shows that the type text is upper-cased before it is taken apart.
  EXPECT_EQ(
      MessageOf<runtime::EConvertError>([] { MySQLTypeNameToSQLType("decimal", "decimal(x,0)"); }),
      "'X' não é um valor inteiro válido");
}

TEST(MySQLUtils, ReadsCompactTimestamps) {
  struct Case {
    const char *text;
    runtime::TDateTime expected;
  };
  // The length picks the layout: 14 digits are a full date and time, 8 a date, 6 a date with a
  // two-digit year, 10 that date with hours and minutes. A two-digit year is taken as it stands,
  // so 24 is the year 24. The ISO text has ten characters and is cut as 20, 24, -0, 1-, 31: no
  // valid date and no valid hour, which leaves 31 minutes past midnight. Date and time fail
  // separately, so a bad time still keeps its day.
  const Case cases[] = {
      {"20240131235959", runtime::EncodeDateTime(2024, 1, 31, 23, 59, 59, 0)},
      {"20240131", runtime::EncodeDate(2024, 1, 31)},
      {"240131", runtime::EncodeDate(24, 1, 31)},
      // The time is added to the day count, even before 1899-12-30.
      {"2401312359", runtime::EncodeDate(24, 1, 31) + runtime::EncodeTime(23, 59, 0, 0).Value()},
      {"2024-01-31", runtime::EncodeTime(0, 31, 0, 0)}, // ISO is not compact
      {"00000000", runtime::TDateTime(0)},
      {"20240231", runtime::TDateTime(0)},                  // no such day
      {"20240131256000", runtime::EncodeDate(2024, 1, 31)}, // no such time
      {"", runtime::TDateTime(0)},
      {"ab", runtime::TDateTime(0)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // The results are sums of days and day fractions, so a few units in the last place are
    // allowed.
    EXPECT_DOUBLE_EQ(CompactTimestampToDateTime(c.text).Value(), c.expected.Value());
  }
}

// A date text names a day whether or not its date-time is 0 (1899-12-30);
// a zero date, an impossible one and a time alone name none.
TEST(MySQLUtils, TellsADayFromNone) {
  // As a number, 1899-12-30 is 0, the same value that a text without a valid day converts to, so
  // the converted value cannot tell the two apart. Dashed and compact forms are both read. Year 1
  // counts as a day and year 0 does not, and 29 February passes in 2024 because it is a leap year.
  const std::pair<const char *, bool> cases[] = {{"1899-12-30", true},
                                                 {"1899-12-30 00:00:00", true},
                                                 {"18991230000000", true},
                                                 {"18991230", true},
                                                 {"2024-02-29 10:20:30", true},
                                                 {"0001-01-01", true},
                                                 {"0000-00-00", false},
                                                 {"0000-00-00 00:00:00", false},
                                                 {"2024-02-30", false},
                                                 {"00000000000000", false},
                                                 {"20240231", false},
                                                 {"10:20:30", false},
                                                 {"10:20:30.123456", false},
                                                 {"", false},
                                                 {"ab", false}};
  for (const auto &[text, day] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(DateTextHasDay(text), day);
  }
}
