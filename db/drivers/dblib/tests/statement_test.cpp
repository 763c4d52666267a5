// The DB-Library statements and result sets over the test library.
#include <gtest/gtest.h>

#include "db/drivers/dblib/result_set.h"
#include "db/drivers/dblib/statement.h"

#include "db/core/messages.h"
#include "db/drivers/dblib/tests/fake_control.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/testing/test_support.h"

#include <cstdint>
#include <limits>

namespace {
namespace VEKT_UNITY_ID {
using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::dblib;
using namespace vekt::db::dblib::testing;
using vekt::testing::MessageOf;

namespace {
const char *Protocol(L library) {
  return library == L::Sybase ? "sybase" : "mssql";
}

// The results of both FakeOf() calls are dropped: they are made for their effect, one before the
// driver connects and one after the opening. Tests that compare Sent() in full expect nothing in
// it from the opening.
std::shared_ptr<IDbConnection> Open(L library) {
  FakeOf(library);
  // One driver serves all the calls, for either protocol; the URL chooses the library.
  static auto driver = std::make_shared<TDbDBLibDriver>();
  auto connection = driver->Connect(
      std::string("zdbc:") + Protocol(library) + "://srv/vendas?username=sa;password=pw", nullptr);
  connection->Open();
  FakeOf(library);
  return connection;
}

// Scripts a fixed-size value as its raw bytes in the machine's own order. An int32_t of 7 becomes
// 07 00 00 00 on a little-endian machine.
template <class T> void Value(Fake &fake, T value) {
  fake.value(&value, sizeof value);
}

// An insert's count, then the rows of a select: (1, "ab  "), (null, "   ").
void InsertThenSelect(Fake &fake) {
  // The script is built in the order the server would answer: a batch, its results, and for a
  // result with rows the columns first, then each row followed by its values in column order. A
  // result without columns is a bare count.
  fake.batch(1);
  fake.result(1);
  fake.result(2);
  fake.column("id", 56, 4);
  fake.column("name", 47, 10);
  fake.row();
  Value(fake, int32_t(1));
  fake.value("ab  ", 4);
  fake.row();
  // A null pointer with length 0 stands for NULL. The blanks in the next value are real data, so
  // the two cases can be told apart.
  fake.value(nullptr, 0);
  fake.value("   ", 3);
}
} // namespace

TEST(DbDBLibStatement, AQueryGivesTheRowsAndAnUpdateTheCount) {
  for (L library : {L::Sybase, L::MSSql}) {
    auto connection = Open(library);
    Fake &fake = FakeOf(library);
    auto statement = connection->CreateStatement();
    // Each execution uses up the script, so it is written anew before each of the three ways of
    // running the statement.
    InsertThenSelect(fake);
    auto rows = statement->ExecuteQuery("insert into t values (1) select id, name from t");
    ASSERT_NE(rows, nullptr);
    // The rows are read whole into a cache before they are returned, which is why First() works
    // after the end was reached.
    EXPECT_EQ(rows->GetType(), rtScrollInsensitive);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetInt(1), 1);
    // Trailing blanks are cut from the value: "ab  " is read as "ab".
    EXPECT_EQ(rows->GetString(2), "ab");
    ASSERT_TRUE(rows->Next());
    EXPECT_TRUE(rows->IsNull(1));
    EXPECT_EQ(rows->GetString(2), ""); // blanks only: empty, not null
    EXPECT_FALSE(rows->WasNull());
    EXPECT_FALSE(rows->Next());
    EXPECT_TRUE(rows->First()); // scrollable: read whole
    EXPECT_EQ(rows->GetInt(1), 1);

    InsertThenSelect(fake);
    // The result is the insert's count, the first in the batch, not the 2 of the select that
    // follows it.
    EXPECT_EQ(statement->ExecuteUpdate("insert into t values (1) select id, name from t"), 1);

    // Execute: the first result, then the next ones.
    InsertThenSelect(fake);
    // False says that the first result is a count and not rows; GetUpdateCount() then gives it.
    EXPECT_FALSE(statement->Execute("insert into t values (1) select id, name from t"));
    EXPECT_EQ(statement->GetUpdateCount(), 1);
    EXPECT_TRUE(statement->GetMoreResults());
    ASSERT_NE(statement->GetResultSet(), nullptr);
    EXPECT_TRUE(statement->GetResultSet()->Last());
    EXPECT_EQ(statement->GetResultSet()->GetRow(), 2);
    // The end of the results takes both answers to recognize: false from GetMoreResults() and a
    // count of -1. False alone would also be given for a further count.
    EXPECT_FALSE(statement->GetMoreResults());
    EXPECT_EQ(statement->GetUpdateCount(), -1);
  }
}

TEST(DbDBLibStatement, TwoSelectsGiveTheSecond) {
  auto connection = Open(L::MSSql);
  Fake &fake = FakeOf(L::MSSql);
  fake.batch(1);
  for (int32_t value : {10, 20}) {
    fake.result(1);
    fake.column("n", 56, 4);
    fake.row();
    Value(fake, value);
  }
  // The statement is a temporary and the caller's pointer to it is gone after this line, but the
  // rows must still be readable.
  auto rows = connection->CreateStatement()->ExecuteQuery("select 10 select 20");
  ASSERT_TRUE(rows && rows->Next());
  EXPECT_EQ(rows->GetInt(1), 20);
}

TEST(DbDBLibStatement, SybaseLosesTheAlwaysTrueNullTest) {
  for (L library : {L::Sybase, L::MSSql}) {
    auto connection = Open(library);
    Fake &fake = FakeOf(library);
    // On Sybase the condition is cut out together with the AND before it, which leaves "where a =
    // 1". The MS binding sends the text unchanged.
    connection->CreateStatement()->ExecuteUpdate("delete from t where a = 1 AND NULL IS NULL");
    EXPECT_EQ(fake.Sent(), library == L::Sybase ? "delete from t where a = 1\n"
                                                : "delete from t where a = 1 AND NULL IS NULL\n");
  }
}

// A count of -1 makes the driver send a query of its own, so two batches are scripted: one for the
// procedure and one for the answer to "select @@rowcount", a single unnamed column holding 7.
TEST(DbDBLibStatement, AnUnknownCountIsAskedOfTheServer) {
  auto connection = Open(L::Sybase);
  Fake &fake = FakeOf(L::Sybase);
  fake.batch(1);
  fake.result(-1);
  fake.batch(1);
  fake.result(1);
  fake.column("", 56, 4);
  fake.row();
  Value(fake, int32_t(7));
  EXPECT_EQ(connection->CreateStatement()->ExecuteUpdate("exec p"), 7);
  EXPECT_EQ(fake.Sent(), "exec p\nselect @@rowcount\n");
  // The last nine characters of the log are "dbcancel" and its newline: whatever is left of the
  // driver's own query is cancelled before the handle is used again.
  EXPECT_EQ(fake.Log().substr(fake.Log().size() - 9), "dbcancel\n");
}

// The count of 3 is complete when the error arrives. The select has given one row but is not
// finished, so it does not get into the list.
TEST(DbDBLibStatement, AFailureWhileCachingKeepsTheResultsSoFar) {
  auto connection = Open(L::MSSql);
  Fake &fake = FakeOf(L::MSSql);
  fake.batch(1);
  fake.result(3);
  fake.result(1);
  fake.column("n", 56, 4);
  fake.row();
  Value(fake, int32_t(1));
  // Severity 16 is enough for CheckError() to raise; it is scripted after the row, so the failure
  // comes while the rows are being read.
  fake.message(8115, 2, 16, "Arithmetic overflow error", "srv", "", 1);
  auto statement = connection->CreateStatement();
  // ResultList() is not part of the general statement interface, so the test needs the concrete
  // class.
  auto *dblib = dynamic_cast<TDbDBLibStatement *>(statement.get());
  ASSERT_NE(dblib, nullptr);
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { statement->ExecuteQuery("update t select n"); }),
            "Arithmetic overflow error \r");
  ASSERT_EQ(dblib->ResultList().size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<IDbUpdateCount>(dblib->ResultList()[0])->GetCount(), 3);
  // A new execution starts from an empty list: with no results in this batch, the count kept from
  // the failed one must be gone.
  fake.batch(1);
  statement->ExecuteUpdate("select 1");
  EXPECT_TRUE(dblib->ResultList().empty());
}

TEST(DbDBLibStatement, PreparedParametersAreWrittenAsLiterals) {
  auto connection = Open(L::Sybase);
  Fake &fake = FakeOf(L::Sybase);
  auto statement = connection->PrepareStatement("insert into t values (?, ?, ?, ?, ?)");
  statement->SetInt(1, 5);
  statement->SetString(2, "O'Brien");
  statement->SetNull(3, TDbSQLType::stDate);
  statement->SetBytes(4, TByteDynArray{1, 171});
  statement->SetNull(5, TDbSQLType::stString);
  // No result was scripted, so there is no count to give, and -1 says so.
  EXPECT_EQ(statement->ExecuteUpdatePrepared(), -1);
  // The quote inside the text is doubled, the bytes 1 and 171 become 0x01AB, and a null is written
  // as NULL whatever type it was set with.
  EXPECT_EQ(fake.Sent(), "insert into t values (5, 'O''Brien', NULL, 0x01AB, NULL)\n");
}

// A value without its marker, or a marker without its value, is a text read
// otherwise than its writer meant (a marker inside a comment): refused in
// words, nothing sent. Around the markers the text goes as written.
TEST(DbDBLibStatement, ValuesUnlikeTheMarkersSendNothing) {
  auto connection = Open(L::MSSql);
  Fake &fake = FakeOf(L::MSSql);
  // Holds how many values the test sets and how many markers the driver should count. In the
  // second case the text has two question marks, but the one after "--" is in a comment, so one
  // marker counts against two values.
  struct Case {
    const char *sql;
    int values, markers;
  };
  const Case cases[] = {
      {"update t set v = ? where id = 2", 2, 1},
      {"update t set v = ? -- c where id = ?", 2, 1},
      {"update t set v = ? where id = ?", 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    auto statement = connection->PrepareStatement(c.sql);
    for (int i = 1; i <= c.values; ++i)
      statement->SetInt(i, i);
    EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->ExecuteUpdatePrepared(); }),
              runtime::Format(SInputParamCountUnlike, c.values, c.markers));
    // The same fake serves all the cases, so a statement sent by an earlier one would show here
    // too.
    EXPECT_EQ(fake.Sent(), "");
  }
  // Three markers and a highest index of 3 agree in number, so this has to be caught by looking
  // for the gap: parameter 2 was not set, and the message names it.
  auto sparse = connection->PrepareStatement("update t set v = ?, w = ? where id = ?");
  sparse->SetInt(1, 1);
  sparse->SetInt(3, 3);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { sparse->ExecuteUpdatePrepared(); }),
            runtime::Format(SInputParamNotSet, 2, 3));
  EXPECT_EQ(fake.Sent(), "");
  // The comment, the tab and the double blank must come through untouched; just the two markers
  // are replaced.
  auto statement = connection->PrepareStatement("update t set v = ? /* c */\t where  id = ?");
  statement->SetString(1, "x");
  statement->SetInt(2, 2);
  EXPECT_EQ(statement->ExecuteUpdatePrepared(), -1);
  EXPECT_EQ(fake.Sent(), "update t set v = 'x' /* c */\t where  id = 2\n");
}

namespace {
// The native result set over the handle's next result.
std::shared_ptr<TDbDBLibResultSet> Native(const std::shared_ptr<IDbConnection> &connection,
                                          IDbDBLibPlainDriver &driver) {
  // The calls below go straight to the driver, past the statement's own execution and its cache,
  // so the result set reads row by row from the handle. Command, execution and dbResults() must
  // run in this order before it is built, as it takes its columns from the current result.
  auto statement = connection->CreateStatement();
  auto dblib = std::dynamic_pointer_cast<IDbDBLibConnection>(connection);
  void *handle = dblib->GetConnectionHandle();
  driver.dbCmd(handle, "select");
  driver.dbSqlExec(handle);
  driver.dbResults(handle);
  return std::make_shared<TDbDBLibResultSet>(statement, "select");
}
} // namespace

TEST(DbDBLibResultSet, ReadsTheLibrarysValues) {
  auto connection = Open(L::MSSql);
  Fake &fake = FakeOf(L::MSSql);
  fake.batch(1);
  fake.result(1);
  fake.column("stamp", 61, 8);
  fake.column("price", 60, 8);
  fake.column("small", 48, 1);
  fake.column("hex", 45, 2100);
  fake.column("flag", 50, 1);
  fake.row();
  // Two 32-bit halves: days since 1900-01-01, then ticks of 1/300 second. Day 0 is 2.0 as a
  // TDateTime, which counts from 1899-12-30.
  fake.value("\0\0\0\0\0\0\0\0", 8);                  // 1900-01-01 00:00
  // Money has its high half first, each half in little-endian order. Here the high half is 0 and
  // the low half 0x3A98, that is 15000 ten-thousandths.
  fake.value("\0\0\0\0\x98\x3a\0\0", 8);              // 1.5000
  fake.value("\xc8", 1);                              // 200
  fake.value(std::string(2100, '\xab').data(), 2100); // 4200 hexadecimal digits
  fake.value("\1", 1);
  fake.row();
  fake.value("\0\0\0\0\1\0\0\0", 8); // one tick later
  for (int i = 0; i < 4; ++i)
    fake.value(nullptr, 0);
  auto rows = Native(connection, Driver(L::MSSql));
  auto metadata = rows->GetMetadata();
  EXPECT_EQ(metadata->GetColumnCount(), 5);
  EXPECT_EQ(metadata->GetColumnName(2), "price");
  EXPECT_EQ(metadata->GetColumnType(1), TDbSQLType::stTimestamp);
  EXPECT_TRUE(metadata->IsCurrency(2));
  EXPECT_FALSE(metadata->IsCurrency(1));
  EXPECT_FALSE(metadata->IsSigned(3));
  EXPECT_TRUE(metadata->IsSigned(2));
  EXPECT_EQ(metadata->GetPrecision(4), 2100);

  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetTimestamp(1).Value(), 2.0);
  EXPECT_EQ(rows->GetDouble(2), 1.5);
  EXPECT_EQ(rows->GetString(2), "1.5000");
  // The one-byte integer is unsigned: 0xC8 must read as 200 and not as -56, in line with
  // IsSigned(3) being false.
  EXPECT_EQ(rows->GetInt(3), 200);
  // As text the value would have 4200 digits, but GetString() stops at 4001 characters. GetBytes()
  // gives all 2100 bytes.
  EXPECT_EQ(rows->GetString(4).size(), 4001u);
  EXPECT_EQ(rows->GetBytes(4).size(), 2100u);
  EXPECT_TRUE(rows->GetBoolean(5));
  // Columns count from 1 to 5, so these are the indexes just outside either end.
  for (int column : {0, 6})
    EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->GetInt(column); }),
              "Column with index " + std::to_string(column) + " is not accessable");
  // Rows read straight from the handle go forward only, unlike the cached ones that a statement
  // returns.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->MoveAbsolute(1); }), "Unsupported operation");

  ASSERT_TRUE(rows->Next());
  // A day has 300 * 86400 = 25920000 ticks, so one tick adds that fraction to 2.0. GetDate() below
  // drops the time again.
  EXPECT_DOUBLE_EQ(rows->GetTimestamp(1).Value(), 2.0 + 1 / 25920000.0);
  EXPECT_DOUBLE_EQ(rows->GetDate(1).Value(), 2.0);
  EXPECT_EQ(rows->GetDouble(2), 0);
  // WasNull() speaks of the value read last, so it has to follow the GetDouble() directly; the 0
  // alone could be a real price.
  EXPECT_TRUE(rows->WasNull());
  EXPECT_EQ(rows->GetString(4), "");
  EXPECT_FALSE(rows->Next());
}

TEST(DbDBLibResultSet, ADeadMSSqlHandleEndsTheRows) {
  auto connection = Open(L::MSSql);
  Fake &fake = FakeOf(L::MSSql);
  fake.batch(1);
  fake.result(2);
  fake.column("n", 56, 4);
  for (int32_t value : {1, 2}) {
    fake.row();
    Value(fake, value);
  }
  auto rows = Native(connection, Driver(L::MSSql));
  ASSERT_TRUE(rows->Next());
  // One row is still waiting when the handle is reported dead. Next() must then answer false
  // rather than read from it or raise an error.
  fake.dead(1);
  EXPECT_FALSE(rows->Next());
}

TEST(DbDBLibCallableStatement, TheReturnStatusIsParameterOne) {
  for (L library : {L::Sybase, L::MSSql}) {
    auto connection = Open(library);
    Fake &fake = FakeOf(library);
    fake.batch(1);
    fake.returnStatus(5);
    // The blanks around the name are removed, as the logged dbrpcinit call shows.
    auto call = connection->PrepareCall("  proc_a ");
    EXPECT_FALSE(call->ExecutePrepared());
    EXPECT_EQ(call->GetInt(1), 5);
    EXPECT_FALSE(call->WasNull());
    EXPECT_EQ(fake.Calls("dbrpcinit"), "proc_a 0\n");
    // Sybase needs two calls, dbrpcsend and then dbsqlok to wait for the answer; the MS library
    // does both with dbrpcexec.
    EXPECT_NE(fake.Log().find(library == L::Sybase ? "dbrpcsend\ndbsqlok\n" : "dbrpcexec\n"),
              std::string::npos);
    // No status: null.
    fake.reset();
    fake.batch(1);
    call->ExecutePrepared();
    EXPECT_TRUE(call->IsNull(1));
  }
}

TEST(DbDBLibCallableStatement, ArgumentsGoByPositionWithTheirTypes) {
  auto connection = Open(L::MSSql);
  Fake &fake = FakeOf(L::MSSql);
  fake.batch(1);
  auto call = connection->PrepareCall("p");
  // Arguments start at 2, as 1 is the return status. An empty text goes as one zero byte with
  // length 1, since a length of 0 would make it a NULL.
  call->SetString(2, "");
  call->SetInt(3, 7);
  call->SetNull(4, TDbSQLType::stInteger);
  call->SetBytes(5, TByteDynArray{1, 171});
  call->SetUnicodeString(6, u"a\u00e7\u00e3o");
  call->SetString(7, "ab");
  // Registering does not discard the value already set: the parameter is marked as output and
  // still sends "ab".
  call->RegisterOutParameter(7, TDbSQLType::stString);
  call->SetBytes(8, TByteDynArray{});
  // A date goes as text of eight digits without separators: the bytes expected last spell
  // 20240131.
  call->SetDate(9, runtime::TDateTime(45322)); // 2024-01-31
  call->ExecutePrepared();
  // The fields are the name, 1 for an output parameter or else 0, the type, the maximum length,
  // the data length and the bytes in hexadecimal. Fixed-size types have -1 for the maximum length,
  // and for the data length too unless they are null.
  EXPECT_EQ(fake.Calls("dbrpcparam"), "(null) 0 47 2147483647 1 00\n"
                                      "(null) 0 56 -1 -1 07000000\n"
                                      "(null) 0 56 -1 0 (null)\n"
                                      "(null) 0 45 2147483647 2 01ab\n"
                                      "(null) 0 47 2147483647 4 61e7e36f\n"
                                      "(null) 1 47 2147483647 2 6162\n"
                                      "(null) 0 45 0 0 (null)\n"
                                      "(null) 0 47 2147483647 8 3230323430313331\n");
}

// Registered for output and never given a value: the output type's empty
// value goes, not NULL.
TEST(DbDBLibCallableStatement, OutputOnlyParametersSendTheirTypesEmptyValue) {
  auto connection = Open(L::MSSql);
  Fake &fake = FakeOf(L::MSSql);
  fake.batch(1);
  auto call = connection->PrepareCall("p");
  call->RegisterOutParameter(2, TDbSQLType::stInteger);
  call->RegisterOutParameter(3, TDbSQLType::stString);
  call->RegisterOutParameter(4, TDbSQLType::stDouble);
  call->RegisterOutParameter(5, TDbSQLType::stBinaryStream);
  call->SetNull(5, TDbSQLType::stInteger); // an input NULL stays NULL
  call->ExecutePrepared();
  // Four and eight zero bytes for the numbers, one zero byte for the text. The last line has the
  // integer's type, from SetNull(), and not the registered binary one.
  EXPECT_EQ(fake.Calls("dbrpcparam"), "(null) 1 56 -1 -1 00000000\n"
                                      "(null) 1 47 2147483647 1 00\n"
                                      "(null) 1 62 -1 -1 0000000000000000\n"
                                      "(null) 1 56 -1 0 (null)\n");
}

// Every null the statement offers goes as a NULL in its place, of a type the
// library takes: one set with no type (stUnknown) on a parameter registered
// for output too, and a wide text's, which has no code of its own.
TEST(DbDBLibCallableStatement, NullsGoAsNullsInTheirPlace) {
  auto connection = Open(L::MSSql);
  Fake &fake = FakeOf(L::MSSql);
  fake.batch(1);
  auto call = connection->PrepareCall("p");
  call->RegisterOutParameter(2, TDbSQLType::stInteger);
  // With no type of its own the null takes the registered one, so it goes as an integer. Parameter
  // 3 has no registration to fall back on and goes as a char.
  call->SetNull(2, TDbSQLType::stUnknown);
  call->SetNull(3, TDbSQLType::stUnknown);
  call->SetNull(4, TDbSQLType::stUnicodeString);
  // A real value after the nulls shows that none of them was left out, which would have moved it
  // to an earlier position.
  call->SetInt(5, 1);
  call->ExecutePrepared();
  EXPECT_EQ(fake.Calls("dbrpcparam"), "(null) 1 56 -1 0 (null)\n"
                                      "(null) 0 47 0 0 (null)\n"
                                      "(null) 0 47 -1 0 (null)\n"
                                      "(null) 0 56 -1 -1 01000000\n");
}

// A currency goes as the server's money, every digit of it (a float keeps
// 15); any other big decimal as a float.
TEST(DbDBLibCallableStatement, CurrenciesGoAsMoney) {
  auto connection = Open(L::Sybase);
  Fake &fake = FakeOf(L::Sybase);
  fake.batch(1);
  auto call = connection->PrepareCall("p");
  // The L suffix matters: a double of this size has steps of about 0.002 and would lose the last
  // digits before the call. The high half 01B69B4B goes first, then A630F34E, each with its lowest
  // byte in front.
  call->SetBigDecimal(2, 12345678901234.5678L); // 0x01B69B4BA630F34E ten-thousandths
  // The lowest amount money can hold: only the top bit of the high half is set.
  call->SetBigDecimal(3, static_cast<Extended>(std::numeric_limits<int64_t>::min()) / 10000);
  call->SetBigDecimal(4, 0.5L);
  // More than four decimals do not fit ten-thousandths, so this one is not a currency and goes as
  // a float.
  call->SetBigDecimal(5, 1.23456789L);
  call->ExecutePrepared();
  EXPECT_EQ(fake.Calls("dbrpcparam"), "(null) 0 60 -1 -1 4b9bb6014ef330a6\n"
                                      "(null) 0 60 -1 -1 0000008000000000\n"
                                      "(null) 0 60 -1 -1 0000000088130000\n"
                                      "(null) 0 62 -1 -1 1bde8342cac0f33f\n"); // the double's bytes
}

// A wide text goes in Windows-1252, as the server's char; a letter that has
// no byte there is refused in words, never sent as a "?".
TEST(DbDBLibCallableStatement, WideTextsGoInWindows1252) {
  auto connection = Open(L::MSSql);
  Fake &fake = FakeOf(L::MSSql);
  fake.batch(1);
  auto call = connection->PrepareCall("p");
  // The euro sign shows that the encoding is Windows-1252 and not Latin-1: it goes as the byte 80.
  call->SetUnicodeString(2, u"\u00e7\u20ac");
  call->ExecutePrepared();
  EXPECT_EQ(fake.Calls("dbrpcparam"), "(null) 0 47 2147483647 2 e780\n");
  call->SetUnicodeString(2, u"\u4e2d");
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { call->ExecutePrepared(); }),
            "A text holds the character U+4E2D, which the client encoding WIN1252 has no bytes "
            "for: nothing was run");
}

TEST(DbDBLibCallableStatement, ALongBeyond32BitsIsRefused) {
  auto connection = Open(L::Sybase);
  Fake &fake = FakeOf(L::Sybase);
  auto call = connection->PrepareCall("p");
  // The cast comes before the shift, as shifting a 32-bit 1 by 40 places is undefined.
  call->SetLong(2, int64_t(1) << 40);
  EXPECT_EQ(MessageOf<runtime::ERangeError>([&] { call->ExecutePrepared(); }),
            "Range check error: parameter 2 does not fit 32 bits");
  // The range is checked before the parameter reaches the library. The refusal leaves the call
  // usable: after a new value of -5 it runs.
  EXPECT_EQ(fake.Calls("dbrpcparam"), "");
  fake.batch(1);
  call->SetLong(2, -5);
  call->ExecutePrepared();
  EXPECT_EQ(fake.Calls("dbrpcparam"), "(null) 0 56 -1 -1 fbffffff\n");
}

TEST(DbDBLibCallableStatement, OutputParametersReadTheirTypes) {
  auto connection = Open(L::MSSql);
  Fake &fake = FakeOf(L::MSSql);
  fake.batch(1);
  fake.returnStatus(0);
  const char money[] = "\0\0\0\0\x10\x27\0\0"; // 1.0000: high half 0, low half 10000
  fake.returnValue(60, money, 8);
  fake.returnValue(50, "\1", 1);
  // One bit above the 32-bit range, so GetLong() must take all eight bytes.
  const int64_t big = int64_t(1) << 40;
  fake.returnValue(127, &big, 8);
  fake.returnValue(61, "\0\0\0\0\0\0\0\0", 8);
  fake.returnValue(47, nullptr, 0);
  fake.returnValue(47, "abc", 3);
  auto call = connection->PrepareCall("p");
  const TDbSQLType types[] = {TDbSQLType::stDouble, TDbSQLType::stBoolean, TDbSQLType::stLong,
                              TDbSQLType::stTimestamp, TDbSQLType::stString};
  for (int i = 0; i < 5; ++i)
    call->RegisterOutParameter(2 + i, types[i]);
  // Six values come back for six registered parameters, and they are matched in order of
  // registration, not by position: the sixth goes to 8, and 7 reads as null.
  call->RegisterOutParameter(8, TDbSQLType::stString); // 7 stays unregistered
  call->ExecutePrepared();
  EXPECT_EQ(call->GetDouble(2), 1.0);
  EXPECT_TRUE(call->GetBoolean(3));
  EXPECT_EQ(call->GetLong(4), big);
  EXPECT_EQ(call->GetTimestamp(5).Value(), 2.0);
  EXPECT_TRUE(call->IsNull(6));
  EXPECT_TRUE(call->IsNull(7));
  EXPECT_EQ(call->GetString(8), "abc");
}

TEST(DbDBLibCallableStatement, AQueryCallGivesItsRows) {
  auto connection = Open(L::Sybase);
  Fake &fake = FakeOf(L::Sybase);
  fake.batch(1);
  fake.result(2);
  fake.result(1);
  fake.column("n", 56, 4);
  fake.row();
  Value(fake, int32_t(9));
  auto call = connection->PrepareCall("p");
  // The count of 2 comes first and is passed over; the caller gets the rows of the second result.
  auto rows = call->ExecuteQueryPrepared();
  ASSERT_TRUE(rows && rows->Next());
  EXPECT_EQ(rows->GetInt(1), 9);
  fake.batch(1);
  fake.result(4);
  // The same call can run again in the other way, and then the count is what it returns.
  EXPECT_EQ(call->ExecuteUpdatePrepared(), 4);
  EXPECT_NE(fake.Log().find("dbrpcinit p 0\n"), std::string::npos);
}

TEST(DbDBLibCallableStatement, EveryReturnTypeTheServerSends) {
  auto connection = Open(L::Sybase);
  Fake &fake = FakeOf(L::Sybase);
  fake.batch(1);
  auto bytes = [](auto value) {
    return std::string(reinterpret_cast<const char *>(&value), sizeof value);
  };
  // The layout is precision, scale, a sign byte (0 here) and the magnitude with its highest byte
  // first: 0x003039 is 12345, and scale 2 makes it 123.45.
  std::string numeric(35, '\0'); // 123.45: precision 5, scale 2, magnitude 12345
  numeric[0] = 5;
  numeric[1] = 2;
  numeric[3] = 0;
  numeric[4] = 0x30;
  numeric[5] = 0x39;
  // Each pair is a type code and the raw bytes sent under it. The -12345 counts ten-thousandths
  // and reads as -1.2345. The last one is 16-bit days and 16-bit minutes: 1 day and 720 minutes
  // give 2.0 + 1 + 0.5 = 3.5.
  const std::pair<int, std::string> values[] = {
      {48, bytes(uint8_t(200))},
      {52, bytes(int16_t(-7))},
      {56, bytes(int32_t(70000))},
      {59, bytes(1.25f)},
      {62, bytes(2.5)},
      {106, numeric},
      {108, numeric},
      {122, bytes(int32_t(-12345))},
      {45, "ab"},
      {58, bytes(uint16_t(1)) + bytes(uint16_t(720))}, // 1900-01-02 12:00
  };
  // Goes with the first eight pairs by index. The other two are read as a text and a time and
  // checked on their own at the end.
  const double expected[] = {200, -7, 70000, 1.25, 2.5, 123.45, 123.45, -1.2345};
  auto call = connection->PrepareCall("p");
  // Value i belongs to parameter 2 + i, so the text at index 8 is parameter 10 and the time at
  // index 9 is parameter 11.
  for (int i = 0; i < 10; ++i) {
    fake.returnValue(values[i].first, values[i].second.data(), int(values[i].second.size()));
    call->RegisterOutParameter(2 + i, i < 8    ? TDbSQLType::stDouble
                                      : i == 8 ? TDbSQLType::stString
                                               : TDbSQLType::stTimestamp);
  }
  call->ExecutePrepared();
  for (int i = 0; i < 8; ++i)
    EXPECT_DOUBLE_EQ(call->GetDouble(2 + i), expected[i]) << values[i].first;
  EXPECT_EQ(call->GetString(10), "ab");
  EXPECT_DOUBLE_EQ(call->GetTimestamp(11).Value(), 3.5);
}
} // namespace VEKT_UNITY_ID
} // namespace
