// The driver, its connection, statements and result sets against the private
// Firebird 3 server of scripts/with-firebird, with isql-fb as the oracle.
#include <gtest/gtest.h>

#include "db/drivers/interbase/connection.h"
#include "db/drivers/interbase/result_set.h"
#include "db/drivers/interbase/statement.h"

#include "db/core/cached_result_set.h"
#include "db/core/driver_manager.h"
#include "db/core/tests/edit_checks.h"
#include "db/core/tests/registration_checks.h"
#include "db/drivers/interbase/tests/server_fixture.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <limits>
#include <map>
#include <sstream>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::interbase;
using vekt::db::interbase::testing::DbInterbaseDriver;
using vekt::db::interbase::testing::Env;
using vekt::db::interbase::testing::TRecorder;
using vekt::testing::MessageOf;

// The shared check gets the two registration functions and one URL of each protocol family,
// Firebird and InterBase, both served by this one driver.
TEST(DbInterbaseConnection, RegistersOneDriverForTheProcessUntilDeregistered) {
  vekt::db::testing::ExpectRegistersOneDriver(RegisterInterbaseDriver, DeregisterInterbaseDriver,
                                              "zdbc:firebird-1.5://h/db",
                                              "zdbc:interbase-5://h/db");
}

// Runs without a server: Connect just builds a closed connection from the URL, and each Open below
// is expected to fail.
TEST(DbInterbaseConnection, ReadsItsOptions) {
  auto driver = std::make_shared<TDbInterbase6Driver>();
  EXPECT_EQ(driver->GetSupportedProtocols(),
            (TStringDynArray{"interbase-5", "interbase-6", "firebird-1.0", "firebird-1.5"}));
  EXPECT_TRUE(driver->AcceptsURL("zdbc:firebird-1.5://h/db"));
  EXPECT_FALSE(driver->AcceptsURL("zdbc:firebird-3://h/db"));
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { driver->Connect("zdbc:firebird-3://h/db", nullptr); }),
            "Unsupported protocol: firebird-3");
  // The dialect comes from the URL when it is a number, blanks around it allowed, else from the
  // protocol: 1 for interbase-5 and 3 for the others here. So "dialect=x" gives 1 on interbase-5
  // and 3 on interbase-6.
  struct {
    const char *Url;
    uint16_t Dialect;
  } cases[] = {
      {"zdbc:firebird-1.5://h/db", 3},
      {"zdbc:interbase-5://h/db", 1},
      {"zdbc:interbase-6://h/db?dialect= 1 ", 1},
      {"zdbc:interbase-5://h/db?dialect=x", 1},
      {"zdbc:interbase-6://h/db?dialect=x", 3},
  };
  for (const auto &row : cases) {
    auto connection =
        std::dynamic_pointer_cast<TDbInterbase6Connection>(driver->Connect(row.Url, nullptr));
    EXPECT_EQ(connection->GetDialect(), row.Dialect) << row.Url;
    EXPECT_TRUE(connection->IsClosed());
    // None of these URLs names a port, so the default stands.
    EXPECT_EQ(connection->GetPort(), 3050);
  }
  // The friendly option names turn up as the client's isc_dpb names. Character set and role are
  // put in upper case on the way, user and password stay as given.
  auto connection = std::dynamic_pointer_cast<TDbInterbase6Connection>(driver->Connect(
      "zdbc:firebird-1.5://h:3051/db?codepage=win1252;rolename=auditor;username=u;password=p",
      nullptr));
  EXPECT_EQ(connection->GetPlainDriver()->GetProtocol(), "firebird-1.5");
  runtime::TStringList &info = connection->GetParameters();
  EXPECT_EQ(info.Values("isc_dpb_lc_ctype"), "WIN1252");
  EXPECT_EQ(info.Values("isc_dpb_sql_role_name"), "AUDITOR");
  EXPECT_EQ(info.Values("isc_dpb_username"), "u");
  EXPECT_EQ(info.Values("isc_dpb_password"), "p");
  // Unlike the text x, which falls back to the default, a number too large for the 16-bit dialect
  // is an error: 70000 is past 65535 and would otherwise wrap to 4464.
  EXPECT_THROW(driver->Connect("zdbc:firebird-1.5://h/db?dialect=70000", nullptr),
               runtime::ERangeError);

  // Refused before anything is attached.
  connection->SetTransactionIsolation(TDbTransactIsolationLevel::tiReadUncommitted);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { connection->Open(); }),
            "Isolation level do not capable");
  EXPECT_TRUE(connection->IsClosed());
  // Connect accepts the name of 600 characters; it is Open that refuses it, and the connection
  // must still count as closed afterwards.
  auto longName = driver->Connect("zdbc:firebird-1.5://h/" + std::string(600, 'd'), nullptr);
  EXPECT_THROW(longName->Open(), EDbSQLException);
  EXPECT_TRUE(longName->IsClosed());
}

TEST_F(DbInterbaseDriver, AttachesCommitsRetainingAndLogs) {
  auto recorder = std::make_shared<TRecorder>();
  // The listener is added before Open so that the connect and transaction messages are heard as
  // well.
  DriverManager()->AddLoggingListener(recorder);
  auto connection = Open();
  EXPECT_FALSE(connection->IsClosed());
  isc_tr_handle transaction = *connection->GetTransactionHandle();
  EXPECT_NE(transaction, 0u);
  auto statement = connection->CreateStatement();
  statement->ExecuteUpdate("CREATE TABLE t (id INTEGER)");
  connection->Commit();
  // Commit keeps the same transaction handle instead of starting a new transaction, so statements
  // and cursors made before it can go on using that handle.
  EXPECT_EQ(*connection->GetTransactionHandle(), transaction);
  EXPECT_EQ(statement->ExecuteUpdate("INSERT INTO t VALUES (1)"), 1);
  statement->Close();
  connection->Close();
  DriverManager()->RemoveLoggingListener(recorder);
  // Close must zero both handles, since the code takes zero to mean that nothing is attached.
  EXPECT_EQ(*connection->GetDatabaseHandle(), 0u);
  EXPECT_EQ(*connection->GetTransactionHandle(), 0u);
  // The list fixes both order and wording, odd spelling included. Under autocommit a statement's
  // commit is logged before its own text, because the run commits first and the statement logs
  // last. The second commit in a row after the CREATE TABLE is the explicit one, and the third
  // belongs to the INSERT.
  std::vector<std::string> expected = {"CONNECT TO \"" + file_ + "\" AS USER \"SYSDBA\"",
                                       "TRANSACTION STARTED.",
                                       "TRANSACTION COMMIT", // autocommit, then the log
                                       "CREATE TABLE t (id INTEGER)",
                                       "TRANSACTION COMMIT",
                                       "TRANSACTION COMMIT",
                                       "INSERT INTO t VALUES (1)",
                                       "COMMITT TRANSACTION \"" + file_ + "\"",
                                       "DISCONNECT FROM \"" + file_ + "\""};
  EXPECT_EQ(recorder->Messages, expected);
}

TEST_F(DbInterbaseDriver, CloseCommitsOnlyWithAutocommit) {
  auto setup = Open();
  setup->CreateStatement()->ExecuteUpdate("CREATE TABLE t (id INTEGER)");
  setup->Close();
  for (bool autoCommit : {false, true}) {
    auto connection = Open();
    connection->SetAutoCommit(autoCommit);
    // The id tells which mode left a row behind: 1 is inserted without autocommit, 2 with it.
    connection->CreateStatement()->ExecuteUpdate(autoCommit ? "INSERT INTO t VALUES (2)"
                                                            : "INSERT INTO t VALUES (1)");
    connection->Close();
  }
  // isql-fb has its own connection and so sees committed rows alone: "2", not "1,2". LIST returns
  // a blob, and the cast makes isql-fb print it as text.
  EXPECT_EQ(IsqlColumns("SELECT CAST(LIST(id) AS VARCHAR(20)) AS ids FROM t")["IDS"], "2");
}

TEST_F(DbInterbaseDriver, TransactionOptionsOfTheProperties) {
  auto setup = Open();
  setup->CreateStatement()->ExecuteUpdate("CREATE TABLE t (id INTEGER)");
  // A snapshot from the properties does not see a later commit.
  auto snapshot = Open("isc_tpb_version3;isc_tpb_concurrency;isc_tpb_nowait");
  auto other = Open();
  // Autocommit makes this row permanent after the snapshot connection was opened. The order
  // matters: a snapshot begun after the insert would count 1 instead of 0.
  other->CreateStatement()->ExecuteUpdate("INSERT INTO t VALUES (1)");
  auto statement = snapshot->CreateStatement();
  statement->SetResultSetType(rtForwardOnly);
  auto rows = statement->ExecuteQuery("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetInt(1), 0);
  rows->Close();
  auto committed = Open();
  // The level is set on an open connection, which is then closed and opened again so that its
  // transaction starts under the new level.
  committed->SetTransactionIsolation(TDbTransactIsolationLevel::tiReadCommitted);
  committed->Close();
  committed->Open();
  auto count = committed->CreateStatement();
  count->SetResultSetType(rtForwardOnly);
  rows = count->ExecuteQuery("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetInt(1), 1);
  rows->Close();
}

TEST_F(DbInterbaseDriver, CreatesANewDatabase) {
  // The random name keeps runs apart, since creating a database over an existing file fails.
  std::string file = Env("VEKT_TEST_FB_DIR") + "/n" + RandomDigitString(12) + ".fdb";
  std::string create = "CREATE DATABASE '" + server_ + file + "' USER 'SYSDBA' PASSWORD '" +
                       password_ + "' DEFAULT CHARACTER SET WIN1252";
  auto recorder = std::make_shared<TRecorder>();
  DriverManager()->AddLoggingListener(recorder);
  auto connection = Connect(Url("firebird-1.5", file));
  // The property holds the whole CREATE DATABASE statement, which Open runs instead of a plain
  // attach.
  connection->GetParameters().Add("createNewDatabase=" + create);
  connection->Open();
  DriverManager()->RemoveLoggingListener(recorder);
  ASSERT_GE(recorder->Messages.size(), 1u);
  // The message is compared letter by letter, so its spelling here has to follow the driver's.
  EXPECT_EQ(recorder->Messages[0], "CRATE DATABSE \"" + create + "\" AS USER \"SYSDBA\"");
  EXPECT_FALSE(connection->IsClosed());
  connection->Close();
  // The property is still set, so a second Open tries to create the same file again; it must fail
  // and leave the connection closed.
  std::string message = MessageOf<EDbSQLException>([&] { connection->Open(); });
  EXPECT_TRUE(message.starts_with("SQL Error: ")) << message;
  EXPECT_TRUE(connection->IsClosed());
  // Dropped by the next one to attach.
  connection->GetParameters().Delete(connection->GetParameters().IndexOfName("createNewDatabase"));
  connection->Open();
  // The drop goes straight to the client library, behind the connection's back. Database and
  // transaction are gone afterwards, so both handles are zeroed by hand to keep the connection
  // from using them when it is closed or destroyed.
  ISC_STATUS_ARRAY status = {};
  connection->GetPlainDriver()->isc_drop_database(status, connection->GetDatabaseHandle());
  *connection->GetDatabaseHandle() = 0;
  *connection->GetTransactionHandle() = 0;
}

// One URL reaches the test server with a wrong password, the other goes to port 1 of the local
// machine, where no server is expected. The two failures must look alike: an error of the server's
// kind, a closed connection and a zero handle.
TEST_F(DbInterbaseDriver, BadLoginAndDeadPortLeaveItClosed) {
  for (const std::string &url :
       {"zdbc:firebird-1.5://" + Env("VEKT_TEST_FB_HOST") + ":" + Env("VEKT_TEST_FB_PORT") + "/" +
            file_ + "?username=SYSDBA;password=wrong",
        "zdbc:firebird-1.5://127.0.0.1:1/" + file_ + "?username=SYSDBA;password=x"}) {
    auto connection = Connect(url);
    std::string message = MessageOf<EDbSQLException>([&] { connection->Open(); });
    EXPECT_TRUE(message.starts_with("SQL Error: ")) << message;
    EXPECT_TRUE(connection->IsClosed());
    EXPECT_EQ(*connection->GetDatabaseHandle(), 0u);
  }
}

TEST_F(DbInterbaseDriver, StatementsAnswerByStatementType) {
  auto connection = Open();
  auto statement = connection->CreateStatement();
  statement->ExecuteUpdate("CREATE TABLE t (id INTEGER, name VARCHAR(20), price NUMERIC(18,4))");
  // For a change Execute answers false and the count is read with GetUpdateCount; for the SELECT
  // below it answers true and the rows are kept for GetResultSet.
  EXPECT_FALSE(statement->Execute("INSERT INTO t VALUES (1, 'um', 1.5)"));
  EXPECT_EQ(statement->GetUpdateCount(), 1);
  EXPECT_EQ(statement->GetResultSet(), nullptr);
  EXPECT_TRUE(statement->Execute("SELECT id FROM t"));
  ASSERT_NE(statement->GetResultSet(), nullptr);

  // Scrollable by default: cached; forward-only and read-only: native.
  auto rows = statement->ExecuteQuery("SELECT id, name FROM t");
  EXPECT_NE(std::dynamic_pointer_cast<IDbCachedResultSet>(rows), nullptr);
  // Going to the last row needs the cache, as the native set reads forward from the cursor.
  ASSERT_TRUE(rows->Last());
  EXPECT_EQ(rows->GetString(2), "um");
  rows->Close();
  statement->SetResultSetType(rtForwardOnly);
  rows = statement->ExecuteQuery("SELECT id, name FROM t");
  EXPECT_NE(std::dynamic_pointer_cast<TDbInterbase6ResultSet>(rows), nullptr);
  rows->Close();

  // A DELETE has no columns to fetch, so the query call throws instead of handing out an empty
  // set.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->ExecuteQuery("DELETE FROM t"); }),
            "Cannot retrieve Resultset data");
  // The column x does not exist, so preparing fails. Execute drops the earlier result set before
  // it prepares, which is why GetResultSet gives null afterwards and not the rows of the first
  // SELECT.
  std::string message = MessageOf<EDbSQLException>([&] { statement->Execute("SELECT x FROM t"); });
  EXPECT_TRUE(message.starts_with("SQL Error: ")) << message;
  EXPECT_EQ(statement->GetResultSet(), nullptr);
  statement->Close();
  // A COMMIT has no row count, so the answer is -1 and not 0, which would mean a change that
  // touched no rows.
  EXPECT_EQ(connection->CreateStatement()->ExecuteUpdate("COMMIT"), -1);
}

// A zero byte inside a text comes whole from the native set; the row cache
// keeps texts zero-terminated, so it refuses the row instead of cutting it.
TEST_F(DbInterbaseDriver, AZeroByteInsideATextIsNeverCut) {
  auto connection = Open();
  auto statement = connection->CreateStatement();
  statement->ExecuteUpdate("CREATE TABLE z (v VARCHAR(20))");
  // The length is given because a string built from the literal alone would end at the zero byte
  // and hold just "a".
  const std::string text("a\0b", 3);
  auto insert = connection->PrepareStatement("INSERT INTO z VALUES (?)");
  insert->SetString(1, text);
  insert->ExecuteUpdatePrepared();
  insert->Close();
  statement->SetResultSetType(rtForwardOnly);
  // OCTET_LENGTH is worked out by the server: 3 shows that the whole text was stored, so a shorter
  // text could come from reading alone.
  auto rows = statement->ExecuteQuery("SELECT v, OCTET_LENGTH(v) FROM z");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetInt(2), 3);
  EXPECT_EQ(rows->GetString(1), text);
  rows->Close();
  statement->SetResultSetType(rtScrollInsensitive);
  std::shared_ptr<IDbResultSet> cached;
  // The row may be refused when the query is opened or when the first row is fetched, so both
  // calls stand inside the check. cached stays null in the first case, hence the test before
  // Close.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] {
              cached = statement->ExecuteQuery("SELECT v FROM z");
              cached->Next();
            }),
            "Column 1: a text with a zero byte inside cannot be kept in a string column");
  if (cached)
    cached->Close();
  statement->Close();
}

// Values cross in both directions: a row written through the driver is read by isql-fb, and one
// written by isql-fb is read through the driver, so an error made alike in writing and reading
// cannot hide.
TEST_F(DbInterbaseDriver, PreparedRowsRoundTripWithIsql) {
  auto connection = Open();
  connection->CreateStatement()->ExecuteUpdate(
      "CREATE TABLE t (id INTEGER, name VARCHAR(20), price NUMERIC(18,4), moment TIMESTAMP, "
      "data BLOB SUB_TYPE 0, note BLOB SUB_TYPE 1)");
  // One byte of each value from 0 to 255, so a blob cut at a zero byte or changed by a character
  // set conversion would show.
  std::string bytes;
  for (int i = 0; i < 256; ++i)
    bytes += static_cast<char>(i);
  auto insert = connection->PrepareStatement("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)");
  insert->SetInt(1, 7);
  insert->SetString(2, "ação €");
  insert->SetBigDecimal(3, 19.99L);
  insert->SetTimestamp(4, runtime::EncodeDateTime(2026, 12, 12, 8, 30, 15, 0));
  runtime::TMemoryStream data(bytes);
  insert->SetBinaryStream(5, &data);
  // The null is given with a stream type, as the column is a text blob; isql-fb must show it as
  // null, not as an empty text.
  insert->SetNull(6, TDbSQLType::stAsciiStream);
  EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);
  insert->Close();
  RunIsql(
      "INSERT INTO t (id, name, price, note) VALUES (8, 'pão', 0.29, 'nota de isql');\nCOMMIT;\n");
  connection->Close(); // a new snapshot sees isql-fb's row
  connection->Open();

  // What the server really holds: the price padded to the four decimals of its column, and a blob
  // length of 256, one for each byte value.
  std::map<std::string, std::string> isql = IsqlColumns(
      "SELECT name, price, moment, OCTET_LENGTH(data) AS len, note FROM t WHERE id = 7");
  EXPECT_EQ(isql["NAME"], "ação €");
  EXPECT_EQ(isql["PRICE"], "19.9900");
  EXPECT_EQ(isql["MOMENT"], "2026-12-12 08:30:15.0000");
  EXPECT_EQ(isql["LEN"], "256");
  EXPECT_EQ(isql["NOTE"], "<null>");

  // The order is fixed so that the driver's row, id 7, comes before isql-fb's row, id 8.
  auto select = connection->PrepareStatement("SELECT * FROM t WHERE id >= ? ORDER BY id");
  select->SetResultSetType(rtForwardOnly);
  select->SetInt(1, 0);
  auto rows = select->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetInt(1), 7);
  EXPECT_EQ(rows->GetString(2), "ação €");
  EXPECT_EQ(rows->GetBigDecimal(3), 19.99L);
  EXPECT_EQ(rows->GetTimestamp(4), runtime::EncodeDateTime(2026, 12, 12, 8, 30, 15, 0));
  EXPECT_EQ(rows->GetBlob(5)->GetString(), bytes);
  // A null blob column gives a null pointer, not an empty blob, and WasNull tells of the column
  // read last.
  EXPECT_EQ(rows->GetBlob(6), nullptr);
  EXPECT_TRUE(rows->WasNull());
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(2), "pão");
  // The column holds 0.29 as the whole number 2900 at scale 4; scaled back it must be the very
  // double that the literal 0.29 gives.
  EXPECT_EQ(rows->GetDouble(3), 0.29);
  EXPECT_EQ(rows->GetString(6), "nota de isql");
  // Asked twice on purpose: Next past the end must go on answering false and not fail on a
  // finished cursor.
  EXPECT_FALSE(rows->Next());
  EXPECT_FALSE(rows->Next());
  rows->Close();
}

// A time is read to the second, but a change finds the row that holds its
// fraction (tenths of a millisecond here), never the one beside it holding
// the whole second.
TEST_F(DbInterbaseDriver, EditsFindTheRowOfAFractionOfASecond) {
  auto connection = Open();
  // Each case gives a label, a column type, a value with a fraction and its neighbour at the whole
  // second. The .0001 is one ten-thousandth of a second, the smallest step a Firebird time can
  // hold, so losing even that much would match the neighbour's row.
  vekt::db::testing::CheckEditsFindTheRowOfAFraction(
      *connection,
      {{"half a second", "TIMESTAMP", "'2024-02-29 10:20:30.5'", "'2024-02-29 10:20:30'"},
       {"a tenth of a millisecond", "TIME", "'10:20:30.0001'", "'10:20:30'"},
       {"a moment past 2079", "TIMESTAMP", "'9999-12-31 23:59:59.9999'", "'9999-12-31 23:59:59'"}});
}

// Posting the row cache is all or nothing: in autocommit the open
// transaction, committed only once every row went in; in the caller's
// transaction a savepoint.
TEST_F(DbInterbaseDriver, PostingTheRowCacheIsAllOrNothing) {
  auto connection = Open();
  using enum TDbTransactIsolationLevel;
  // The three cases differ in who ends the transaction and in its isolation level: autocommit, the
  // caller's transaction at the default level, and the caller's under read committed.
  vekt::db::testing::CheckPostsAllOrNothing(
      *connection, {{"autocommit", true, tiNone, true},
                    {"the caller's transaction", false, tiNone, true},
                    {"the caller's transaction, read committed", false, tiReadCommitted, true}});
}

// NaN and the infinities are no integer nor fixed-point number: given for
// such a column they are refused in words and nothing is stored, whatever
// the float type they come in.
TEST_F(DbInterbaseDriver, NonFiniteNumbersAreRefusedForExactColumns) {
  auto connection = Open();
  connection->CreateStatement()->ExecuteUpdate(
      "CREATE TABLE n (i INTEGER, b BIGINT, s SMALLINT, m NUMERIC(9,2))");
  // The 4 is the number of columns in the table, three integer widths and one fixed-point. The
  // function builds the refusal expected for a column: the second one begins "Parameter 2: the
  // number".
  vekt::db::testing::CheckNonFiniteNumbersAreRefused(
      *connection, 4, [](int column, const std::string &name) {
        return "Parameter " + std::to_string(column) + ": the number " + name +
               " has no value as an integer or a fixed-point number";
      });
}

// A number past the range of its exact column at the column's scale is
// refused in words and nothing is stored (the server stored the double
// nearest the currency's largest value, given for a NUMERIC(18,4), as its
// lowest), or the server refuses it; the numbers at the range's ends are
// stored whole. Through a prepared statement's double and big decimal, and
// a changed row of the row cache, whose NUMERIC(18,4) is a double.
TEST_F(DbInterbaseDriver, NumbersPastAnExactColumnsRangeAreRefused) {
  auto connection = Open();
  // The server keeps NUMERIC as a scaled integer: 16 bits for (4,2), 32 for (9,2), 64 for (18,x).
  // The ends are those of the integer and not of the declared digits: 327.68 would be 32768, one
  // past 32767, and is refused, while -327.68 is -32768 and fits.
  connection->CreateStatement()->ExecuteUpdate(
      "CREATE TABLE t (id INTEGER, m NUMERIC(18,4), c NUMERIC(18,2), i NUMERIC(9,2), "
      "s NUMERIC(4,2), b BIGINT)");
  // The three ways a number gets in: SetDouble, SetBigDecimal, and UpdateDouble on an updatable
  // result set.
  enum TPath { Double, BigDecimal, RowCache };
  // Doubles near 922337203685477 lie 0.125 apart, so .5807 becomes .625, past the end of
  // NUMERIC(18,4), and is refused; as a big decimal the same number keeps its decimals and is
  // stored. Likewise 9223372036854775807 becomes 9223372036854775808 as a double, one past BIGINT.
  // The large numbers stored through a double, such as 562949953421312, are powers of two, which a
  // double holds exactly.
  struct {
    const char *Column;
    TPath Path;
    Extended Value;
    const char *Stored; // as isql-fb reads it; else the refusal begins so
  } cases[] = {
      {"m", RowCache, 922337203685477.5807L,
       "the number 922337203685477.6 is past the range of NUMERIC(18,4)"},
      {"m", Double, 922337203685477.62L,
       "the number 922337203685477.6 is past the range of NUMERIC(18,4)"},
      {"m", Double, -922337203685477.5808L,
       "the number -922337203685477.6 is past the range of NUMERIC(18,4)"},
      {"m", RowCache, 562949953421312.0L, "562949953421312.0000"},
      {"m", Double, -562949953421312.0L, "-562949953421312.0000"},
      {"m", BigDecimal, 922337203685477.5807L, "922337203685477.5807"},
      {"m", BigDecimal, -922337203685477.5808L, "-922337203685477.5808"},
      {"m", BigDecimal, 922337203685477.625L,
       "the number 922337203685477.6 is past the range of NUMERIC(18,4)"},
      {"m", BigDecimal, -922337203685477.625L,
       "the number -922337203685477.6 is past the range of NUMERIC(18,4)"},
      {"c", Double, 92233720368547758.07L,
       "the number 92233720368547760 is past the range of NUMERIC(18,2)"},
      {"c", RowCache, 72057594037927936.0L, "72057594037927936.00"},
      {"i", Double, 21474836.48L, "the number 21474836.48 is past the range of NUMERIC(9,2)"},
      {"i", Double, -21474836.48L, "-21474836.48"},
      {"s", Double, 327.68L, "the number 327.68 is past the range of NUMERIC(4,2)"},
      {"s", RowCache, -327.68L, "-327.68"},
      {"b", Double, 9223372036854775807.0L,
       "the number 9223372036854775808 is past the range of BIGINT"},
      {"b", Double, -9223372036854775808.0L, "-9223372036854775808"},
  };
  int id = 0;
  for (const auto &row : cases) {
    SCOPED_TRACE(std::string(row.Column) + " " + std::to_string(static_cast<double>(row.Value)));
    const std::string column = row.Column;
    // Each case has a row of its own, so what isql-fb reads below cannot come from another case.
    ++id;
    std::string refusal;
    // The row cache can only change a row that exists, so one is inserted first with the tested
    // column left null.
    if (row.Path == RowCache) {
      connection->CreateStatement()->ExecuteUpdate("INSERT INTO t (id) VALUES (" +
                                                   std::to_string(id) + ")");
      auto statement = connection->CreateStatement();
      statement->SetResultSetConcurrency(rcUpdatable);
      auto rows = statement->ExecuteQuery("SELECT id, " + column +
                                          " FROM t WHERE id = " + std::to_string(id));
      ASSERT_TRUE(rows->Next());
      rows->UpdateDouble(2, static_cast<double>(row.Value));
      refusal = MessageOf<EDbSQLException>([&] { rows->UpdateRow(); });
      rows->Close();
    } else {
      auto insert =
          connection->PrepareStatement("INSERT INTO t (id, " + column + ") VALUES (?, ?)");
      insert->SetInt(1, id);
      if (row.Path == Double)
        insert->SetDouble(2, static_cast<double>(row.Value));
      else
        insert->SetBigDecimal(2, row.Value);
      refusal = MessageOf<EDbSQLException>([&] { insert->ExecuteUpdatePrepared(); });
      insert->Close();
    }
    // A missing row leaves the key "V" out of the map, and the lookup then gives an empty string,
    // which tells "no row" from a null value.
    const std::string held = IsqlColumns("SELECT " + column +
                                         " AS v, COUNT(*) OVER () AS n FROM t "
                                         "WHERE id = " +
                                         std::to_string(id))["V"];
    // The expected text itself says which outcome the case wants: one that begins "the number" is
    // a refusal, another is the stored value.
    if (std::string(row.Stored).starts_with("the number")) {
      // The changed column is the first parameter of the row cache's update but the second of the
      // insert, after the id.
      EXPECT_EQ(refusal, (row.Path == RowCache ? "Parameter 1: " : "Parameter 2: ") +
                             std::string(row.Stored) + ": nothing was run");
      // A refused change leaves the earlier row with its null; a refused insert leaves no row at
      // all.
      EXPECT_EQ(held, row.Path == RowCache ? "<null>" : "");
    } else {
      EXPECT_EQ(refusal, "(no exception)");
      EXPECT_EQ(held, row.Stored);
    }
  }
}

TEST_F(DbInterbaseDriver, NativeColumnsAndLimits) {
  // With the option off, blobs are read on first use, which is what the cast to TDbInterbase6Blob
  // below relies on.
  auto connection = Open("cashedblob=false");
  auto statement = connection->CreateStatement();
  statement->ExecuteUpdate("CREATE TABLE t (id INTEGER, name VARCHAR(20), b BLOB SUB_TYPE 1)");
  for (int i = 1; i <= 3; ++i)
    statement->ExecuteUpdate("INSERT INTO t VALUES (" + std::to_string(i) + ", 'n', 'blob " +
                             std::to_string(i) + "')");
  statement->SetResultSetType(rtForwardOnly);
  // The first two are plain table columns and can be written; the computed column and the row key
  // cannot. Precision is the declared length for the text, 20, and 0 for the integer.
  auto rows = statement->ExecuteQuery("SELECT id, name, id + 1 AS next, RDB$DB_KEY, b FROM t");
  auto metadata = rows->GetMetadata();
  EXPECT_FALSE(metadata->IsReadOnly(1));
  EXPECT_FALSE(metadata->IsReadOnly(2));
  EXPECT_TRUE(metadata->IsReadOnly(3));
  EXPECT_TRUE(metadata->IsReadOnly(4));
  EXPECT_EQ(metadata->GetPrecision(2), 20);
  EXPECT_EQ(metadata->GetPrecision(1), 0);
  ASSERT_TRUE(rows->Next());
  auto blob = rows->GetBlob(5);
  EXPECT_NE(std::dynamic_pointer_cast<TDbInterbase6Blob>(blob), nullptr);
  // Length, text, stream and clone are each asked for, as each may be what first makes a deferred
  // blob read its six bytes.
  EXPECT_EQ(blob->GetLength(), 6);
  EXPECT_EQ(blob->GetString(), "blob 1");
  EXPECT_EQ(blob->GetStream()->Size(), 6);
  EXPECT_EQ(blob->Clone()->GetString(), "blob 1");
  rows->Close();

  // The limit is set on the statement before the query and cuts three rows down to two.
  statement->SetMaxRows(2);
  rows = statement->ExecuteQuery("SELECT id FROM t ORDER BY id");
  int count = 0;
  while (rows->Next())
    ++count;
  EXPECT_EQ(count, 2);
  // Left open: closing the connection first must not make its close fail.
  auto open = statement->ExecuteQuery("SELECT id FROM t");
  ASSERT_TRUE(open->Next());
  // Both result sets are still open here. Detaching ends their server statements, so the closes
  // that follow must find nothing left to free and stay quiet.
  connection->Close();
  EXPECT_NO_THROW(open->Close());
  EXPECT_NO_THROW(rows->Close());
}

TEST_F(DbInterbaseDriver, CodepageOnTheUtf8Database) {
  std::string utf8 = Env("VEKT_TEST_FB_DB_UTF8");
  // The UTF-8 database is shared and outlives the test, so the table gets a random name and is
  // dropped at the end.
  std::string table = "t" + RandomDigitString(9);
  auto setup = Connect(Url("firebird-1.5", utf8));
  setup->CreateStatement()->ExecuteUpdate("CREATE TABLE " + table + " (s VARCHAR(20))");
  setup->Close();
  // Windows-1252 bytes are not UTF-8: the server refuses them.
  auto plain = Connect(Url("firebird-1.5", utf8));
  // No codepage is given, so nothing tells the server that the bytes are Windows-1252.
  auto refused = plain->PrepareStatement("INSERT INTO " + table + " VALUES (?)");
  refused->SetString(1, "ação €");
  std::string message = MessageOf<EDbSQLException>([&] { refused->ExecuteUpdatePrepared(); });
  EXPECT_TRUE(message.starts_with("SQL Error: ")) << message;
  EXPECT_NE(message.find("Malformed string"), std::string::npos) << message;
  refused->Close();
  plain->Close();

  // With the codepage named, the same bytes are accepted and converted on their way into the
  // column.
  auto converted = Connect(Url("firebird-1.5", utf8, "codepage=WIN1252"));
  auto insert = converted->PrepareStatement("INSERT INTO " + table + " VALUES (?)");
  insert->SetString(1, "ação €");
  EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);
  insert->Close();
  converted->Close();
  // Read back as UTF-8 and compared byte by byte: the two accented letters take two bytes each and
  // the euro sign three.
  EXPECT_EQ(IsqlColumns("SELECT s FROM " + table, utf8, "UTF8")["S"],
            "a\xC3\xA7\xC3\xA3o \xE2\x82\xAC");
  auto drop = Connect(Url("firebird-1.5", utf8));
  drop->CreateStatement()->ExecuteUpdate("DROP TABLE " + table);
  drop->Close();
}

TEST_F(DbInterbaseDriver, CallsProceduresWithTheSetParameters) {
  auto connection = Open();
  auto statement = connection->CreateStatement();
  // The sum gives each argument its own decimal digit, so the total tells where a value arrived. b
  // and c have defaults, which makes a call with fewer arguments legal. The four outputs cover an
  // integer, a text, a date and a blob.
  statement->ExecuteUpdate(
      "CREATE PROCEDURE sums (a INTEGER, b INTEGER = 0, c INTEGER = 0) "
      "RETURNS (total INTEGER, label VARCHAR(20), stamp DATE, raw BLOB SUB_TYPE 0) AS BEGIN "
      "total = a + b * 10 + c * 100; label = 'soma'; stamp = DATE '2026-12-12'; raw = 'xy'; END");
  // This one never suspends, so it is called with EXECUTE PROCEDURE. Its neighbour below does
  // suspend and can be selected from, which is what ExecuteQueryPrepared needs.
  statement->ExecuteUpdate("CREATE PROCEDURE answer RETURNS (x INTEGER) AS BEGIN x = 42; END");
  statement->ExecuteUpdate(
      "CREATE PROCEDURE answers RETURNS (x INTEGER) AS BEGIN x = 42; SUSPEND; END");
  statement->ExecuteUpdate("CREATE TABLE t (id INTEGER)");
  statement->ExecuteUpdate("CREATE PROCEDURE quiet (v INTEGER) AS BEGIN "
                           "INSERT INTO t VALUES (:v); END");

  // The unset second of three: two are sent, the third moving to the second place.
  auto call = connection->PrepareCall("sums");
  call->SetInt(1, 1);
  call->SetInt(3, 3);
  call->ExecuteUpdatePrepared();
  // 1 + 3 * 10 + 0 * 100 = 31: the value given as third came in as b. Had it stayed third, the
  // total would be 301.
  EXPECT_EQ(call->GetInt(1), 31);
  EXPECT_EQ(call->GetString(2), "soma");
  EXPECT_EQ(call->GetDate(3), runtime::EncodeDate(2026, 12, 12));
  EXPECT_EQ(call->GetString(4), "xy");
  call->Close();

  // No parameters, no parentheses.
  auto answer = connection->PrepareCall("answer");
  // True because EXECUTE PROCEDURE is not among the changing types, even though a procedure may
  // change rows.
  EXPECT_TRUE(answer->ExecutePrepared());
  answer->Close();
  auto select = connection->PrepareCall("answers");
  select->SetResultSetType(rtForwardOnly);
  auto rows = select->ExecuteQueryPrepared();
  ASSERT_NE(rows, nullptr);
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetInt(1), 42);
  rows->Close();
  select->Close();

  auto quiet = connection->PrepareCall("quiet");
  quiet->SetInt(1, 5);
  quiet->ExecuteUpdatePrepared();
  // A procedure without outputs must end with no output parameters. The cast to the concrete class
  // is there to reach the count.
  EXPECT_EQ(std::dynamic_pointer_cast<TDbInterbase6CallableStatement>(quiet)->GetOutParamCount(),
            0);
  quiet->Close();
  // The row shows that the call took effect and was committed by autocommit, although it gave
  // nothing back.
  EXPECT_EQ(IsqlColumns("SELECT CAST(LIST(id) AS VARCHAR(20)) AS ids FROM t")["IDS"], "5");
}

// Every null the statements offer binds as a NULL in its place: a call's
// value set null with no type stays the parameter it was given for (were
// it dropped, the later ones would move up and the server refuse the call),
// and a stream given no blob is a NULL.
TEST_F(DbInterbaseDriver, NullsBindInTheirPlace) {
  auto connection = Open();
  auto statement = connection->CreateStatement();
  statement->ExecuteUpdate(
      "CREATE TABLE t (id INTEGER, a INTEGER, b INTEGER, data BLOB SUB_TYPE 0, "
      "note BLOB SUB_TYPE 1)");
  // The three arguments land in id, a and b in that order, so a value that moved up would show in
  // the wrong column.
  statement->ExecuteUpdate("CREATE PROCEDURE keep (a INTEGER, b INTEGER, c INTEGER) AS BEGIN "
                           "INSERT INTO t (id, a, b) VALUES (:a, :b, :c); END");
  statement->Close();
  auto call = connection->PrepareCall("keep");
  call->SetInt(1, 1);
  // Setting a null counts as setting the parameter, so three markers are sent and the 3 stays
  // third.
  call->SetNull(2, TDbSQLType::stUnknown);
  call->SetInt(3, 3);
  call->ExecuteUpdatePrepared();
  call->Close();
  auto insert = connection->PrepareStatement("INSERT INTO t (id, data, note) VALUES (2, ?, ?)");
  insert->SetBlob(1, TDbSQLType::stBinaryStream, nullptr);
  insert->SetBlob(2, TDbSQLType::stAsciiStream, nullptr);
  insert->ExecuteUpdatePrepared();
  insert->Close();
  connection->Close(); // isql-fb sees what was committed

  // The null is in the second place and the 3 still in the third.
  std::map<std::string, std::string> one = IsqlColumns("SELECT a, b FROM t WHERE id = 1");
  EXPECT_EQ(one["A"], "<null>");
  EXPECT_EQ(one["B"], "3");
  std::map<std::string, std::string> two =
      IsqlColumns("SELECT data, note, COUNT(*) OVER () AS n FROM t WHERE id = 2");
  EXPECT_EQ(two["DATA"], "<null>");
  EXPECT_EQ(two["NOTE"], "<null>");
  EXPECT_EQ(two["N"], "1");
}

// "interbase-5" speaks dialect 1 to the dialect-3 test database: double
// quotes delimit strings, a division is a double, and what dialect 1 cannot
// name (TIME, BIGINT) is the server's error.
TEST_F(DbInterbaseDriver, InterbaseFiveSpeaksDialectOne) {
  // The table is made through a dialect 3 connection, so that d is a plain date without a time;
  // under dialect 1 DATE means a timestamp.
  auto setup = Open();
  setup->CreateStatement()->ExecuteUpdate("CREATE TABLE t (id INTEGER, name VARCHAR(20), "
                                          "price NUMERIC(18,4), moment TIMESTAMP, d DATE)");
  setup->Close();
  auto connection = Connect(Url("interbase-5"));
  connection->Open();
  EXPECT_EQ(connection->GetDialect(), 1);
  auto statement = connection->CreateStatement();
  statement->SetResultSetType(rtForwardOnly);
  // Both columns depend on the dialect: in dialect 3 "abc" in double quotes would name a column
  // and 7/2 would be the integer 3.
  auto rows = statement->ExecuteQuery("SELECT \"abc\", 7/2 FROM RDB$DATABASE");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(1), "abc");
  EXPECT_EQ(rows->GetDouble(2), 3.5);
  rows->Close();
  struct {
    const char *Sql;
    const char *Refusal;
  } refused[] = {
      {"SELECT CURRENT_TIME FROM RDB$DATABASE",
       "Client SQL dialect 1 does not support reference to TIME datatype"},
      {"SELECT CAST(1 AS BIGINT) FROM RDB$DATABASE",
       "Client SQL dialect 1 does not support reference to BIGINT datatype"},
  };
  // The server's sentence is looked for anywhere in the message, since other text stands before
  // it.
  for (const auto &row : refused) {
    std::string message = MessageOf<EDbSQLException>([&] { statement->Execute(row.Sql); });
    EXPECT_TRUE(message.starts_with("SQL Error: ")) << message;
    EXPECT_NE(message.find(row.Refusal), std::string::npos) << message;
  }

  // Rows both ways; DATE here is the timestamp the client encodes itself.
  auto insert = connection->PrepareStatement("INSERT INTO t (id, name, price, moment, d) "
                                             "VALUES (?, ?, ?, ?, CAST('2026-12-12' AS DATE))");
  insert->SetInt(1, 1);
  insert->SetString(2, "ação €");
  insert->SetBigDecimal(3, 19.99L);
  insert->SetTimestamp(4, runtime::EncodeDateTime(2026, 12, 12, 8, 30, 15, 0));
  EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);
  insert->Close();
  // isql-fb confirms what was stored before the driver reads the same row back, so a wrong
  // timestamp could be traced to writing or to reading.
  std::map<std::string, std::string> isql =
      IsqlColumns("SELECT name, price, moment FROM t WHERE id = 1");
  EXPECT_EQ(isql["NAME"], "ação €");
  EXPECT_EQ(isql["PRICE"], "19.9900");
  EXPECT_EQ(isql["MOMENT"], "2026-12-12 08:30:15.0000");
  rows = statement->ExecuteQuery("SELECT name, price, moment, d FROM t");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(1), "ação €");
  EXPECT_EQ(rows->GetBigDecimal(2), 19.99L);
  EXPECT_EQ(rows->GetTimestamp(3), runtime::EncodeDateTime(2026, 12, 12, 8, 30, 15, 0));
  // The SQL DATE of a dialect-3 column needs a codec Interbase 5 lacks.
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { rows->GetDate(4); }),
            "This version does not support isc_decode_sql_date");
  rows->Close();

  // Rolling back retaining is the library's own, when it has it.
  connection->SetAutoCommit(false);
  statement->ExecuteUpdate("INSERT INTO t (id) VALUES (2)");
  // The row with id 2 is taken back while the first, committed earlier, stays, so the count is 1.
  // The same statement goes on working after the rollback.
  connection->Rollback();
  rows = statement->ExecuteQuery("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetInt(1), 1);
  rows->Close();
  statement->Close();
}

// No host: the path alone, opened by the embedded engine in this process
// (no server); the file is then a database isql-fb's own embedded engine
// reads.
TEST_F(DbInterbaseDriver, EmptyHostAttachesThroughTheEmbeddedEngine) {
  std::string file = Env("VEKT_TEST_FB_DIR") + "/e" + RandomDigitString(12) + ".fdb";
  auto recorder = std::make_shared<TRecorder>();
  DriverManager()->AddLoggingListener(recorder);
  auto connection = Connect("zdbc:firebird-1.5:///" + file +
                            "?username=SYSDBA;createNewDatabase=CREATE DATABASE '" + file +
                            "' USER 'SYSDBA' DEFAULT CHARACTER SET WIN1252");
  // Three slashes in a row leave the host empty, and what follows them is the file's path.
  EXPECT_EQ(connection->GetHostName(), "");
  connection->Open();
  DriverManager()->RemoveLoggingListener(recorder);
  // Creating the database does not replace the usual messages: the connect message comes second
  // and names the path.
  ASSERT_EQ(recorder->Messages.size(), 3u);
  EXPECT_EQ(recorder->Messages[1], "CONNECT TO \"" + file + "\" AS USER \"SYSDBA\"");
  auto statement = connection->CreateStatement();
  statement->ExecuteUpdate("CREATE TABLE t (id INTEGER, name VARCHAR(20))");
  statement->ExecuteUpdate("INSERT INTO t VALUES (1, 'ação')");
  statement->Close();
  // Closed before isql-fb opens the same file from a process of its own.
  connection->Close();
  std::string path = file + ".sql";
  vekt::testing::WriteBytes(path, "SET LIST ON;\nSELECT name FROM t;\n");
  // The script is read with the database's character set, so the accented name comes back in the
  // same bytes as the literal. Error output is joined in so that a failure shows its cause.
  std::string output = vekt::testing::CommandOutput("isql-fb -q -ch WIN1252 -u SYSDBA -i " +
                                                    vekt::testing::ShellQuote(path) + " " +
                                                    vekt::testing::ShellQuote(file) + " 2>&1");
  std::remove(path.c_str());
  // Stays as it is when no line begins with NAME, so the failure says that the row was missing. In
  // list mode isql-fb prints the column name, blanks and the value; the text after the first five
  // characters is trimmed.
  std::string name = "(no row)";
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("NAME "))
      name = runtime::Trim(line.substr(5));
  EXPECT_EQ(name, "ação") << output;
  std::remove(file.c_str());
}

// The tokenizer ends a "--" comment where the server does: a WHERE after the
// line break is read by both, or by neither.
TEST_F(DbInterbaseDriver, ALineCommentEndsWhereTheServerEndsIt) {
  auto connection = Open();
  // The three line ends a text may have: line feed, carriage return with line feed, and carriage
  // return alone.
  for (const char *end : {"\n", "\r\n", "\r"}) {
    // RDB$DATABASE has one row. If the comment ends at the line break, WHERE 1 = 0 applies and no
    // row comes; if it runs on, the WHERE is part of it and the row is returned.
    const std::string sql = std::string("SELECT 1 FROM RDB$DATABASE --c") + end + "WHERE 1 = 0";
    auto statement = connection->CreateStatement();
    auto rows = statement->ExecuteQuery(sql);
    const bool serverReadsWhere = !rows->Next();
    rows->Close();
    statement->Close();
    bool tokenizerReadsWhere = false;
    // A WHERE inside the comment is part of the comment's token, so a token that is just WHERE
    // shows that the comment ended before it.
    for (const TDbToken &token : driver_->GetTokenizer()->TokenizeBuffer(sql, 0))
      tokenizerReadsWhere |= token.Value == "WHERE";
    // The two are compared with each other and not with a fixed answer, so the server remains the
    // judge of each line end. The carriage return is spelled out to be visible in a failure.
    EXPECT_EQ(tokenizerReadsWhere, serverReadsWhere)
        << runtime::StringReplace(sql, "\r", "\\r", runtime::rfReplaceAll);
  }
}
