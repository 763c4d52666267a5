/*
 * Checks the PostgreSQL driver from pure text functions up to live sessions. The TEST cases work
 * without a server: type mapping, literal escaping, money parsing, the connection text and the
 * choice of client library. The TEST_F cases open connections to the test server named by the
 * VEKT_TEST_PG environment values and judge them in three ways: by the commands gathered in log_,
 * by the error messages, and by what Psql reads back from the database. Those tests clear
 * log_->commands before the step they measure where earlier commands would blur the answer, and
 * they drop leftovers first where an interrupted run could have left objects behind.
 */
#include <gtest/gtest.h>

#include "db/postgresql/connection.h"
#include "db/postgresql/tests/server.h"
#include "db/postgresql/tokenizer.h"
#include "db/postgresql/types.h"
#include "platform/runtime/text.h"

#include "db/core/driver_manager.h"
#include "platform/testing/test_support.h"

#include <cstdlib>
#include <dlfcn.h>
#include <functional>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::postgresql;
using namespace vekt::db::postgresql::test;
using vekt::testing::MessageOf;
using enum TDbSQLType;

namespace {
// A plain connection's type answers need only the flag.
class TFlag : public TDbPostgreSQLConnection {
public:
  // The list that Info returns lives only until the base constructor returns, because the
  // temporary unique_ptr is destroyed at the end of that initializer. No driver, host or port here
  // is real, so such an object must not be opened.
  TFlag(bool oidAsBlob)
      : TDbPostgreSQLConnection(nullptr, "", std::make_shared<TDbPostgreSQL8xPlainDriver>(), "h", 0,
                                "d", "u", "p", Info(oidAsBlob).get()) {}
  static std::unique_ptr<runtime::TStringList> Info(bool oidAsBlob) {
    auto info = std::make_unique<runtime::TStringList>();
    // An entry with an empty value counts as false, which the plain expectations below depend on:
    // with it "oid" maps to stInteger and not to stBinaryStream.
    info->Add(oidAsBlob ? "oidasblob=true" : "oidasblob=");
    return info;
  }
};
} // namespace

// Type names are matched without regard to case, as BYTEA and Timestamptz show. The oidasblob flag
// moves two types at once: when it is on, oid becomes the binary stream and bytea becomes stBytes,
// so that the two kinds of binary data stay distinct.
TEST(PostgreSQLTypes, MapNamesAndOids) {
  auto plain = std::make_shared<TFlag>(false);
  auto blobs = std::make_shared<TFlag>(true);
  EXPECT_EQ(PostgreSQLTypeNameToSQLType(*plain, "BYTEA"), stBinaryStream);
  EXPECT_EQ(PostgreSQLTypeNameToSQLType(*blobs, "bytea"), stBytes);
  EXPECT_EQ(PostgreSQLTypeNameToSQLType(*plain, "oid"), stInteger);
  EXPECT_EQ(PostgreSQLTypeNameToSQLType(*blobs, "oid"), stBinaryStream);
  EXPECT_EQ(PostgreSQLTypeNameToSQLType(*plain, "money"), stDouble);
  EXPECT_EQ(PostgreSQLTypeNameToSQLType(*plain, "cidr"), stString);
  EXPECT_EQ(PostgreSQLTypeNameToSQLType(*plain, "Timestamptz"), stTimestamp);
  EXPECT_EQ(PostgreSQLTypeNameToSQLType(*plain, "_aclitem"), stAsciiStream);
  // A name the mapping does not list gives stUnknown instead of an exception.
  EXPECT_EQ(PostgreSQLTypeNameToSQLType(*plain, "jsonb"), stUnknown);
  // Pairs checked with the flag off. Several OIDs share one SQL type, and the last two stand for
  // OIDs without a mapping, which answer stUnknown.
  const std::pair<Oid, TDbSQLType> oids[] = {
      {16, stBoolean},     {17, stBinaryStream}, {18, stString},      {20, stLong},
      {21, stShort},       {23, stInteger},      {25, stAsciiStream}, {26, stInteger},
      {700, stFloat},      {790, stDouble},      {701, stDouble},     {1700, stDouble},
      {1114, stTimestamp}, {1184, stTimestamp},  {1082, stDate},      {1083, stTime},
      {1043, stString},    {1186, stString},     {650, stUnknown},    {10000, stUnknown}};
  for (const auto &[oid, type] : oids)
    EXPECT_EQ(PostgreSQLTypeOidToSQLType(*plain, oid), type) << oid;
  // OIDs 26 and 17 follow the flag in the same way as the names oid and bytea above, so a change
  // to one mapping needs the same change in the other.
  EXPECT_EQ(PostgreSQLTypeOidToSQLType(*blobs, 26), stBinaryStream);
  EXPECT_EQ(PostgreSQLTypeOidToSQLType(*blobs, 17), stBytes);
}

TEST(PostgreSQLTypes, EscapesAndUnescapes) {
  // Without a session, byte by byte.
  TDbPostgreSQL8xPlainDriver pq;
  // The plain driver is used directly here, without a connection to prepare it, so the test has to
  // initialize it.
  pq.Initialize();
  // The null handle selects the escaping that needs no session. Three bytes are rewritten as a
  // backslash and three octal digits: NUL, the quote (0x27, octal 047) and the backslash (0x5C,
  // octal 134). Others, such as 0xE7, pass through unchanged.
  const auto escape = [&](const std::string &text) {
    return EscapeToSqlLiteral(text, pq, nullptr);
  };
  EXPECT_EQ(escape("abc"), "E'abc'");
  EXPECT_EQ(escape("O'Brien"), "E'O\\047Brien'");
  EXPECT_EQ(escape("''"), "E'\\047\\047'");
  EXPECT_EQ(escape(std::string(1, '\0')), "E'\\000'");
  EXPECT_EQ(escape("C:\\temp\xE7"), "E'C:\\134temp\xE7'");
  EXPECT_EQ(escape(""), "E''");
  // The explicit length 4 keeps the leading NUL in the string. The SQL text holds two backslashes
  // before the x, which the E'' literal reads as one, so bytea receives \x00815C27, its hex input
  // form.
  EXPECT_EQ(ByteaToSqlLiteral(std::string("\x00\x81\\'", 4)), "E'\\\\x00815C27'");
  // Both escape forms are undone in one pass: \000 becomes a NUL and a doubled backslash becomes
  // one, giving the four bytes A, NUL, backslash, B.
  EXPECT_EQ(UnescapeSqlText("A\\000\\\\B"), std::string("A\0\\B", 4));
  EXPECT_EQ(UnescapeSqlText("\\'"), "'");
  EXPECT_EQ(UnescapeSqlText("\\\\"), "\\");
  EXPECT_EQ(UnescapeSqlText("\\047x"), "'x");
  EXPECT_EQ(UnescapeSqlText("ab\\0"), "ab\\0"); // cut short: nothing read past the end
  EXPECT_EQ(UnescapeSqlText("\\"), "\\");
  std::string all;
  for (int b = 0; b < 256; ++b)
    all += static_cast<char>(b);
  const std::string literal = escape(all);
  // Three characters for E and the two quotes, 256 for the bytes, and three more for each of the
  // three bytes that grow from one character to four: 268 in all.
  EXPECT_EQ(literal.size(), 3 + 256 + 3 * 3u);
  // Skipping the first two characters and dropping the closing quote leaves the escaped body, 265
  // of the 268 characters, because UnescapeSqlText expects the text without its E'' frame.
  EXPECT_EQ(UnescapeSqlText(literal.substr(2, literal.size() - 3)), all);
  // The leading digits are the number and what follows them is ignored; a text without leading
  // digits gives 0. A number too large for the result, such as 70000, raises ERangeError instead
  // of being cut.
  EXPECT_EQ(ParseMinorVersion("4beta2"), 4);
  EXPECT_EQ(ParseMinorVersion("rc1"), 0);
  EXPECT_EQ(ParseMinorVersion("18"), 18);
  EXPECT_THROW(ParseMinorVersion("70000"), runtime::ERangeError);
}

// money as lc_monetary 'C' writes it reads as its amount; the forms of other
// locales, where '.' and ',' may swap, read as none rather than a guess.
TEST(PostgreSQLTypes, MoneyTextsOfTheCLocale) {
  // A refused text has read set to false and amount 0, so the same two checks serve both outcomes.
  struct Case {
    const char *text;
    bool read;
    Extended amount;
  };
  // Commas must separate groups of exactly three digits after a first group of one to three. So
  // "$1,23.00" fails on its group of two and "$1234,567.00" on its first group of four; "$1.2.3"
  // has two decimal points, and "$" has no digits.
  const Case cases[] = {{"$1,234.56", true, 1234.56L},
                        {"-$1.50", true, -1.5L},
                        {"$0.00", true, 0},
                        {"$12", true, 12},
                        {"-$1,234,567.89", true, -1234567.89L},
                        {"R$ 1.234,56", false, 0},
                        {"1.234,56 \x80", false, 0},
                        {"$1,23.00", false, 0},
                        {"$1234,567.00", false, 0},
                        {"$1.2.3", false, 0},
                        {"$", false, 0},
                        {"", false, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from 0 lets the refused cases show that no half-read amount is left behind.
    Extended amount = 0;
    EXPECT_EQ(TryMoneyTextToFloat(c.text, amount), c.read);
    // The tolerance is needed because amounts such as 1234.56 have no exact binary form.
    EXPECT_NEAR(static_cast<double>(amount), static_cast<double>(c.amount), 1e-6);
  }
  // The answer is the widest character of the encoding in bytes. A null encoding name gives 4, the
  // same as UTF8, so a size worked out from it is not too small.
  EXPECT_EQ(MaxCharacterBytes("UTF8"), 4);
  EXPECT_EQ(MaxCharacterBytes("SJIS"), 2);
  EXPECT_EQ(MaxCharacterBytes("WIN1252"), 1);
  EXPECT_EQ(MaxCharacterBytes(nullptr), 4);
}

// Only the text is built; nothing is opened. A numeric address is written as hostaddr and a name
// as host, port 0 becomes 5432, and quotes and backslashes inside values get a backslash in front,
// as libpq's connection strings require. Without the quoting, the blank in the third password
// would end the value and sslmode=disable would be read as an option.
TEST(PostgreSQLConnection, BuildsAQuotedConnectionText) {
  struct Case {
    std::string host, user, password;
    int port;
    std::string timeout;
    std::string text;
  };
  const Case cases[] = {
      {"127.0.0.1", "vekt", "pw", 0, "",
       "hostaddr='127.0.0.1' port=5432 dbname='vendas' user='vekt' password='pw'"},
      {"localhost", "vekt", "pw", 5433, "0",
       "host='localhost' port=5433 dbname='vendas' user='vekt' password='pw' connect_timeout=0"},
      {"", "", "it's x sslmode=disable", 1, "-1",
       "host='' port=1 dbname='vendas' user='' password='it\\'s x sslmode=disable'"},
      {"db", "a\\b", "", 1, "x", "host='db' port=1 dbname='vendas' user='a\\\\b' password=''"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    runtime::TStringList info;
    // An empty timeout adds no entry at all. Among the given ones "0" is written as
    // connect_timeout=0, while "-1" and "x" leave the option out.
    if (!c.timeout.empty())
      info.Add("timeout=" + c.timeout);
    TDbPostgreSQLConnection connection(nullptr, "", std::make_shared<TDbPostgreSQL8xPlainDriver>(),
                                       c.host, c.port, "vendas", c.user, c.password, &info);
    EXPECT_EQ(connection.BuildConnectString(), c.text);
  }
}

TEST(PostgreSQLDriver, ChoosesTheLibraryByProtocol) {
  auto driver = std::make_shared<TDbPostgreSQLDriver>();
  EXPECT_EQ(driver->GetSupportedProtocols(),
            (TStringDynArray{"postgresql", "postgresql-7.3", "postgresql-7.4", "postgresql-8.x"}));
  // The protocol without a version selects the 8.x plain driver; a version in the URL selects its
  // own.
  EXPECT_EQ(driver->SelectPlainDriver("zdbc:postgresql://h/d")->GetProtocol(), "postgresql-8.x");
  EXPECT_EQ(driver->SelectPlainDriver("zdbc:postgresql-7.4://h/d")->GetProtocol(),
            "postgresql-7.4");
  EXPECT_EQ(driver->SelectPlainDriver("zdbc:postgresql-7.3://h/d")->GetDescription(),
            "Native Plain Driver for PostgreSQL 7.3");
  // A version that is not in the supported list is refused, not mapped to the nearest one.
  EXPECT_FALSE(driver->AcceptsURL("zdbc:postgresql-9://h/d"));
  EXPECT_EQ(driver->GetMinorVersion(), 3);
  EXPECT_NE(std::dynamic_pointer_cast<TDbPostgreSQLTokenizer>(driver->GetTokenizer()), nullptr);
  // This holds only on a machine without libpq.so.3. The failure comes from Connect, before any
  // attempt to open, because the library is loaded there.
  EXPECT_EQ(
      MessageOf<runtime::Exception>([&] { driver->Connect("zdbc:postgresql-7.3://h/d", nullptr); }),
      "None of the dynamic libraries can be found: libpq.so.3");
  // 7.4 falls back to the library the system has; nothing is linked.
  auto connection = driver->Connect("zdbc:postgresql-7.4://h/d", nullptr);
  // Connect loads the library and returns a connection that is still closed; the host "h" is not
  // contacted.
  EXPECT_TRUE(connection->IsClosed());
  EXPECT_TRUE(LibPQ74Loader().IsLoaded());
  EXPECT_NE(LibPQ74Loader().api.PQconnectdb, nullptr);
  // The handle is kept before the second Connect, since an equal handle afterwards is what shows
  // that the loader was reused.
  void *handle = LibPQ74Loader().GetHandle();
  driver->Connect("zdbc:postgresql-7.4://h/d", nullptr);
  EXPECT_EQ(LibPQ74Loader().GetHandle(), handle); // loaded once
}

TEST_F(PostgreSQLTest, OpensAndClosesWithTheSessionSettings) {
  auto connection = Connect();
  ASSERT_TRUE(connection);
  EXPECT_TRUE(connection->IsClosed());
  connection->Open();
  EXPECT_FALSE(connection->IsClosed());
  // Open sends exactly these commands in this order. With standard_conforming_strings off the
  // server also reads backslashes in plain '...' literals as escapes, the second setting silences
  // its warnings about them, and the ISO style fixes the form in which dates arrive.
  EXPECT_EQ(log_->commands,
            (std::vector<std::string>{"SET standard_conforming_strings = off",
                                      "SET escape_string_warning = off", "SET DateStyle = 'ISO'"}));
  // The major version is fixed, so the test server has to be a PostgreSQL 15; the minor version
  // may vary.
  EXPECT_EQ(connection->GetServerMajorVersion(), 15);
  EXPECT_GE(connection->GetServerMinorVersion(), 0);
  EXPECT_EQ(connection->GetTypeNameByOid(23), "int4");
  // An OID the server does not know gives an empty name and no exception.
  EXPECT_EQ(connection->GetTypeNameByOid(10000), "");
  connection->Close();
  // The second Close must be harmless, and the handle must read as null afterwards.
  connection->Close();
  EXPECT_TRUE(connection->IsClosed());
  EXPECT_EQ(connection->GetConnectionHandle(), nullptr);
}

TEST_F(PostgreSQLTest, TransactionCommandsFollowTheLevel) {
  using enum TDbTransactIsolationLevel;
  auto connection = Connect({"beginreq=N"});
  connection->SetTransactionIsolation(tiReadCommitted);
  connection->Open();
  // Cleared after the first opening, so that the check reads what the second one sent: the level
  // set before the first Open has to survive Close and be applied again.
  log_->commands.clear();
  connection->Close();
  connection->Open();
  EXPECT_EQ(log_->commands.back(), "SET TRANSACTION ISOLATION LEVEL READ COMMITTED");

  auto serial = Connect();
  serial->Open();
  log_->commands.clear();
  serial->Commit(); // tiNone: nothing
  EXPECT_TRUE(log_->commands.empty());
  // Setting a level on an open connection begins a transaction at once. Of the five commands
  // expected below, BEGIN and SET TRANSACTION come from this call; Commit then sends COMMIT and
  // the same pair again, because SET TRANSACTION holds for one transaction only.
  serial->SetTransactionIsolation(tiSerializable);
  serial->Commit();
  EXPECT_EQ(log_->commands, (std::vector<std::string>{
                                "BEGIN", "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", "COMMIT",
                                "BEGIN", "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"}));
  log_->commands.clear();
  // An unsupported level must throw before it is stored, which is why the old level is still
  // reported afterwards.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { serial->SetTransactionIsolation(tiRepeatableRead); }),
            "Transaction isolation level is not supported");
  EXPECT_EQ(serial->GetTransactionIsolation(), tiSerializable);
  serial->SetTransactionIsolation(tiReadCommitted);
  // Changing the level first ends the running transaction, here with END, since its level cannot
  // be carried into the next one.
  EXPECT_EQ(log_->commands.front(), "END");
  serial->Rollback();
  // ROLLBACK is third from the end because the BEGIN and SET TRANSACTION of the next transaction
  // follow it.
  EXPECT_EQ(log_->commands[log_->commands.size() - 3], "ROLLBACK");
}

// A failed statement aborts the caller's transaction, and the server
// answers its end (COMMIT, or the END of a change of level) with a
// rollback and no error: the end is refused in words, nothing of the
// transaction written, and the next transaction goes on as usual.
TEST_F(PostgreSQLTest, AnEndOfATransactionAnErrorAbortedIsRefused) {
  using enum TDbTransactIsolationLevel;
  const std::string db = Env("VEKT_TEST_PG_DB");
  Psql("DROP TABLE IF EXISTS vekt_aborted; CREATE TABLE vekt_aborted (id int PRIMARY KEY)", db);
  auto connection = Connect();
  connection->SetTransactionIsolation(tiReadCommitted);
  // With auto-commit off the inserts of one case share a transaction, so that an error in one of
  // them spoils the others.
  connection->SetAutoCommit(false);
  connection->Open();
  const auto run = [&](const std::string &sql) {
    auto statement = connection->CreateStatement();
    statement->ExecuteUpdate(sql);
    statement->Close();
  };
  struct Case {
    const char *name;
    std::function<void()> end;
  };
  int id = 0;
  for (const Case &c : {Case{"commit", [&] { connection->Commit(); }},
                        Case{"a change of level", [&] {
                               // Asks for whichever of the two levels is not in force, so that the
                               // call is a real change and has a transaction to end.
                               connection->SetTransactionIsolation(
                                   connection->GetTransactionIsolation() == tiSerializable
                                       ? tiReadCommitted
                                       : tiSerializable);
                             }}}) {
    SCOPED_TRACE(c.name);
    // Each pass uses two new ids: 1 and 2, then 3 and 4. The first is inserted twice to break the
    // primary key.
    const std::string first = std::to_string(++id);
    run("INSERT INTO vekt_aborted VALUES (" + first + ")");
    EXPECT_THROW(run("INSERT INTO vekt_aborted VALUES (" + first + ")"), EDbSQLException);
    // This id is new and would be accepted in a healthy transaction, so its refusal shows that the
    // earlier error aborted the whole of it.
    const std::string message = MessageOf<EDbSQLException>(
        [&] { run("INSERT INTO vekt_aborted VALUES (" + std::to_string(++id) + ")"); });
    EXPECT_NE(message.find("current transaction is aborted"), std::string::npos) << message;
    EXPECT_EQ(MessageOf<EDbSQLException>(c.end),
              "The server rolled back the transaction, which an error in it had ended: nothing "
              "of the transaction was written");
    EXPECT_EQ(Psql("SELECT count(*) FROM vekt_aborted", db), "0\n");
    // The same id is accepted now: the first insert is gone and a new transaction is already
    // running, without any call to begin one.
    run("INSERT INTO vekt_aborted VALUES (" + first + ")");
    connection->Commit();
    EXPECT_EQ(Psql("SELECT string_agg(id::text, ',') FROM vekt_aborted", db), first + "\n");
    // Empties the table for the next case, which expects a count of 0 after its refused end.
    run("DELETE FROM vekt_aborted");
    connection->Commit();
  }
  // The change of level took effect although its call threw, because only the old transaction was
  // refused.
  EXPECT_EQ(connection->GetTransactionIsolation(), tiSerializable);
  connection->Close();
}

TEST_F(PostgreSQLTest, ConnectionFailuresLeaveItClosed) {
  // The wrong password shows only in Open. The server has to ask for passwords, or this connection
  // would succeed.
  auto wrong = Connect({}, "not-the-password");
  std::string message = MessageOf<EDbSQLException>([&] { wrong->Open(); });
  EXPECT_TRUE(message.starts_with("SQL Error: ")) << message;
  EXPECT_NE(message.find("password authentication failed"), std::string::npos) << message;
  EXPECT_TRUE(wrong->IsClosed());

  runtime::TStringList info;
  info.Add("username=" + Env("VEKT_TEST_PG_USER"));
  info.Add("password=" + Env("VEKT_TEST_PG_PASSWORD"));
  auto missing = DriverManager()->GetConnectionWithParams(Url("postgresql", "no_such_db"), &info);
  message = MessageOf<EDbSQLException>([&] { missing->Open(); });
  EXPECT_NE(message.find("no_such_db"), std::string::npos) << message;
  EXPECT_TRUE(missing->IsClosed());

  // Nothing is expected to listen on port 1, so this failure arises before any server answers; it
  // must still carry the same "SQL Error: " prefix.
  auto closedPort =
      DriverManager()->GetConnectionWithParams("zdbc:postgresql://127.0.0.1:1/x", &info);
  message = MessageOf<EDbSQLException>([&] { closedPort->Open(); });
  EXPECT_TRUE(message.starts_with("SQL Error: ")) << message;
  EXPECT_TRUE(closedPort->IsClosed());
}

// A connection whose session the server ended is lost, though still open,
// until it is closed.
TEST_F(PostgreSQLTest, AConnectionTheServerEndedIsLost) {
  auto connection = Connect();
  EXPECT_FALSE(connection->IsLost());
  connection->Open();
  EXPECT_FALSE(connection->IsLost());
  // The query ends its own session, so the error arrives as the answer to the very statement that
  // caused it.
  const std::string message = MessageOf<EDbSQLException>([&] {
    connection->CreateStatement()->ExecuteQuery("SELECT pg_terminate_backend(pg_backend_pid())");
  });
  EXPECT_NE(message.find("terminating connection"), std::string::npos) << message;
  EXPECT_FALSE(connection->IsClosed());
  EXPECT_TRUE(connection->IsLost());
  // Close must work on a dead session too, and it clears the lost state.
  connection->Close();
  EXPECT_FALSE(connection->IsLost());
}

TEST_F(PostgreSQLTest, PasswordsAndOptionsMeanTheirText) {
  auto admin = Connect();
  admin->Open();
  // Roles whose passwords hold a blank, a quote and a keyword.
  const std::string password = "it's x sslmode=disable";
  // Both commands go in one PQexec, and the result is freed unread; a role that was not created
  // shows later, when its login fails. The password passes through EscapeToSqlLiteral because it
  // contains a quote.
  admin->GetPlainDriver()->PQclear(admin->GetPlainDriver()->PQexec(
      admin->GetConnectionHandle(),
      ("DROP ROLE IF EXISTS vekt_quoted; CREATE ROLE vekt_quoted LOGIN PASSWORD " +
       EscapeToSqlLiteral(password, *admin->GetPlainDriver(), admin->GetConnectionHandle()))
          .c_str()));
  runtime::TStringList info;
  info.Add("username=vekt_quoted");
  info.Add("password=" + password);
  auto quoted = DriverManager()->GetConnectionWithParams(Url(), &info);
  // Succeeds only if the whole password reached the server. Cut at the blank, it would not match
  // the one the role was created with.
  quoted->Open();
  EXPECT_FALSE(quoted->IsClosed());
  quoted->Close();
  // Roles belong to the whole server, not to one database, so the test has to drop its own.
  admin->GetPlainDriver()->PQclear(
      admin->GetPlainDriver()->PQexec(admin->GetConnectionHandle(), "DROP ROLE vekt_quoted"));
}

TEST_F(PostgreSQLTest, LiteralsRoundTripThroughTheServer) {
  auto connection = Connect();
  connection->Open();
  auto &pq = *connection->GetPlainDriver();
  PGconn *handle = connection->GetConnectionHandle();
  // The result can be freed before the check because CheckPostgreSQLError is given the connection
  // handle, not the result.
  const auto exec = [&](const std::string &sql) {
    PGresult *result = pq.PQexec(handle, sql.c_str());
    pq.PQclear(result);
    CheckPostgreSQLError(nullptr, pq, handle, TDbLoggingCategory::lcExecute, sql);
  };
  exec("DROP SCHEMA IF EXISTS vekt_literals CASCADE");
  exec("CREATE SCHEMA vekt_literals");
  exec("CREATE TABLE vekt_literals.t (id int, txt varchar(60), bin bytea)");
  const std::string text = "O'Brien C:\\temp a\xE7\xE3o \x80";
  // bytea's own escape form, each byte as \ooo, then written as a literal.
  std::string bytea;
  // The explicit length keeps the leading NUL. Each byte gives its top two bits, then three, then
  // three: 0x27 becomes \047 and 0xFF becomes \377.
  for (unsigned char b : std::string("\x00\x27\x5C\xFF", 4))
    bytea += "\\" + std::to_string(b >> 6) + std::to_string((b >> 3) & 7) + std::to_string(b & 7);
  // The bytea text is decoded twice on the server, first as an E'' literal and then by the cast,
  // so its backslashes have to survive the first reading.
  exec("INSERT INTO vekt_literals.t VALUES (1, " + EscapeToSqlLiteral(text, pq, handle) + ", " +
       EscapeToSqlLiteral(bytea, pq, handle) + "::bytea)");
  // The text was sent as Windows-1252 bytes and psql's answer is compared as UTF-8, so the
  // expected value is converted first.
  EXPECT_EQ(Psql("SELECT txt FROM vekt_literals.t", Env("VEKT_TEST_PG_DB")),
            runtime::Cp1252ToUtf8(text) + "\n");
  EXPECT_EQ(Psql("SELECT encode(bin, 'hex') FROM vekt_literals.t", Env("VEKT_TEST_PG_DB")),
            "00275cff\n");
  // The first 27 characters are enough to show the prefix and the server's own message, without
  // depending on the rest of its wording.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { exec("SELEC 1"); }).substr(0, 27),
            "SQL Error: ERROR:  syntax e");
  exec("DROP SCHEMA vekt_literals CASCADE");
}

TEST_F(PostgreSQLTest, CodepageConvertsForAUtf8Database) {
  runtime::TStringList info;
  info.Add("username=" + Env("VEKT_TEST_PG_USER"));
  info.Add("password=" + Env("VEKT_TEST_PG_PASSWORD"));
  info.Add("codepage=WIN1252");
  auto connection =
      std::dynamic_pointer_cast<TDbPostgreSQLConnection>(DriverManager()->GetConnectionWithParams(
          Url("postgresql-8.x", Env("VEKT_TEST_PG_DB_UTF8")), &info));
  connection->Open();
  // The codepage option becomes a client encoding command, the last one Open sends. From then on
  // the server converts between WIN1252 and the UTF-8 of the database.
  EXPECT_EQ(log_->commands.back(), "SET CLIENT_ENCODING = 'WIN1252'");
  auto &pq = *connection->GetPlainDriver();
  PGconn *handle = connection->GetConnectionHandle();
  for (const std::string sql :
       {"DROP TABLE IF EXISTS vekt_codepage", "CREATE TABLE vekt_codepage (txt text)",
        "INSERT INTO vekt_codepage VALUES ('a\xE7\xE3o \x80')"}) {
    pq.PQclear(pq.PQexec(handle, sql.c_str()));
    CheckPostgreSQLError(nullptr, pq, handle, TDbLoggingCategory::lcExecute, sql);
  }
  // Stored as UTF-8, the three single bytes have grown: E7 to C3 A7, E3 to C3 A3, and 80, the euro
  // sign, to E2 82 AC.
  EXPECT_EQ(Psql("SELECT txt FROM vekt_codepage", Env("VEKT_TEST_PG_DB_UTF8")),
            "a\xC3\xA7\xC3\xA3o \xE2\x82\xAC\n");
  pq.PQclear(pq.PQexec(handle, "DROP TABLE vekt_codepage"));
}
