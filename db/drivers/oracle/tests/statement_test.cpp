// Oracle statements, parameters, result sets and large objects over the test
// client library: every number the driver passes read back from its call log,
// every value read back the one its script gave.
#include <gtest/gtest.h>

#include "db/drivers/oracle/statement.h"

#include "db/core/cached_result_set.h"
#include "db/core/driver_manager.h"
#include "db/core/messages.h"
#include "db/core/tests/currency_edges.h"
#include "db/drivers/oracle/result_set.h"
#include "db/drivers/oracle/tests/fake_control.h"
#include "platform/runtime/format.h"
#include "platform/runtime/stream.h"
#include "platform/testing/test_support.h"

#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::oracle;
using vekt::db::oracle::testing::TRecorder;
using vekt::testing::MessageOf;
using enum TDbSQLType;

namespace {
// The handles of one statement call.
const char *const Handles = "OCIHandleAlloc 2 0\nOCIHandleAlloc 4 0\n";
// The handles go in the order in which they were taken. Many expected logs below end with this
// pair, which is how a test shows that a call left nothing behind.
const char *const FreeHandles = "OCIHandleFree 2\nOCIHandleFree 4\n";

// Connects to the scripted client library and watches the driver from two sides: the fake's log
// records the client calls, the recorder the messages sent to the driver manager's listeners. The
// connection is kept as its concrete class, because the large object test needs its plain driver
// and environment handle.
class DbOracleStatement : public ::testing::Test {
protected:
  // The session must be scripted before Connect. The listener is added after it, and Forget then
  // empties both records, so a test starts with nothing logged on either side.
  void SetUp() override {
    fake_.reset();
    fake_.session("XE", "scott", "tiger", nullptr);
    connection_ = std::dynamic_pointer_cast<TDbOracleConnection>(
        driver_->Connect("zdbc:oracle://h/XE?username=scott;password=tiger", nullptr));
    recorder_ = std::make_shared<TRecorder>();
    DriverManager()->AddLoggingListener(recorder_);
    Forget();
  }
  // The recorder was registered with the driver manager, not with the connection, so it has to be
  // taken off by hand or it would go on listening after the test. The connection is closed before
  // the count, as its own handles would otherwise be taken for leaks.
  void TearDown() override {
    DriverManager()->RemoveLoggingListener(recorder_);
    connection_.reset();
    EXPECT_EQ(fake_.liveHandles(), 0) << "handles or descriptors left behind";
  }
  // Both records are emptied together, so that client calls and messages compared afterwards stem
  // from the same step.
  void Forget() {
    fake_.clearLog();
    recorder_->Messages.clear();
  }
  std::string Log() const { return fake_.Log(); }
  // Looks for one unbroken piece of the log. Passing several lines at once therefore also checks
  // that they follow one another directly and in that order.
  bool Logged(const std::string &lines) const { return Log().find(lines) != std::string::npos; }

  oracle::testing::Fake &fake_ = oracle::testing::LoadFake();
  std::shared_ptr<TDbOracleDriver> driver_ = std::make_shared<TDbOracleDriver>();
  std::shared_ptr<TDbOracleConnection> connection_;
  std::shared_ptr<TRecorder> recorder_;
};
} // namespace

TEST_F(DbOracleStatement, MarkersBecomeNumberedNames) {
  // Markers are numbered from left to right, starting at 1. A question mark inside a literal or a
  // comment is neither replaced nor counted: in the second case the quoted one stays and the next
  // becomes :P1. Spaces, tabs and line breaks come through unchanged.
  struct {
    const char *Sql;
    const char *Oracle;
  } cases[] = {
      {"SELECT * FROM T WHERE A = ? AND B = ?", "SELECT * FROM T WHERE A = :P1 AND B = :P2"},
      {"SELECT '?' FROM DUAL WHERE X = ?", "SELECT '?' FROM DUAL WHERE X = :P1"},
      {"SELECT A /* ? */ FROM T WHERE B=?", "SELECT A /* ? */ FROM T WHERE B=:P1"},
      {"SELECT A\r\n  FROM T\tWHERE B = ?", "SELECT A\r\n  FROM T\tWHERE B = :P1"},
      {"SELECT A\r\n  FROM   T", "SELECT A\r\n  FROM   T"},
      // The line break that ends a comment stays: the WHERE is no comment.
      {"UPDATE T SET A = ? -- the note\r\n  WHERE B = ? --",
       "UPDATE T SET A = :P1 -- the note\r\n  WHERE B = :P2 --"},
  };
  for (const auto &row : cases) {
    // The cast is needed because the converted text can be read through the Oracle class, not
    // through the interface returned here.
    auto statement = connection_->PrepareStatement(row.Sql);
    EXPECT_EQ(std::dynamic_pointer_cast<TDbOraclePreparedStatement>(statement)->GetOracleSQL(),
              row.Oracle);
  }
  EXPECT_EQ(Log(), ""); // nothing reaches the client before the first execution
}

TEST_F(DbOracleStatement, UpdatesCommitInAutocommitAndFreeTheirHandles) {
  // The fake is told the kind of statement (2 for an update, 3 for a delete, 4 for an insert in
  // these tests) and the number of rows it is to report.
  fake_.statement("UPDATE T SET A = 1", 2, 3);
  auto statement = connection_->CreateStatement();
  EXPECT_EQ(statement->ExecuteUpdate("UPDATE T SET A = 1"), 3);
  // The count is read while the statement handle still exists, then the handles are freed, and the
  // commit comes last. Reading the count after the freeing would use a handle that is gone.
  EXPECT_EQ(Log(), std::string(Handles) +
                       "OCIStmtPrepare UPDATE T SET A = 1 1 0\nOCIStmtExecute 1 0 0\n"
                       "OCIAttrGet 4 9\n" +
                       FreeHandles + "OCITransCommit 0\n");
  EXPECT_EQ(recorder_->Messages, (std::vector<std::string>{"UPDATE T SET A = 1", "COMMIT"}));

  // A failing one: the server's error, the handles freed, nothing committed.
  Forget();
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->ExecuteUpdate("DELETE FROM MISSING"); }),
            "SQL Error: ORA-00942: table or view does not exist");
  // The error text is fetched before the handles are freed. The log ends there, with no commit,
  // although autocommit is on. The same statement object can be used again afterwards, as the next
  // steps do.
  EXPECT_EQ(Log(), std::string(Handles) +
                       "OCIStmtPrepare DELETE FROM MISSING 1 0\nOCIStmtExecute 1 0 0\n"
                       "OCIErrorGet 1 255 2\n" +
                       FreeHandles);

  // Without autocommit nothing is committed.
  connection_->SetAutoCommit(false);
  Forget();
  EXPECT_EQ(statement->ExecuteUpdate("UPDATE T SET A = 1"), 3);
  EXPECT_FALSE(Logged("OCITransCommit"));

  // Execute: an update gives its count, a query its result set with the
  // handles.
  connection_->SetAutoCommit(true);
  Forget();
  // Unlike ExecuteUpdate, Execute does not know what it was given, so the log below has one more
  // attribute read, "OCIAttrGet 4 24", before the execution. Its answer decides between a count
  // and a result set.
  EXPECT_FALSE(statement->Execute("UPDATE T SET A = 1"));
  EXPECT_EQ(statement->GetUpdateCount(), 3);
  EXPECT_EQ(statement->GetResultSet(), nullptr);
  EXPECT_EQ(Log(), std::string(Handles) +
                       "OCIStmtPrepare UPDATE T SET A = 1 1 0\nOCIAttrGet 4 24\n"
                       "OCIStmtExecute 1 0 0\nOCIAttrGet 4 9\n" +
                       FreeHandles + "OCITransCommit 0\n");
  fake_.column("SELECT A FROM T", "A", 1, 10, 0, 0);
  fake_.Row("SELECT A FROM T", {"x"});
  Forget();
  EXPECT_TRUE(statement->Execute("SELECT A FROM T"));
  // For a query the handles pass to the result set, which still has to fetch with them. They must
  // survive Execute, and there is nothing to commit.
  EXPECT_FALSE(Logged("OCIHandleFree"));
  EXPECT_FALSE(Logged("OCITransCommit"));
  std::shared_ptr<IDbResultSet> rows = statement->GetResultSet();
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(1), "x");
  Forget();
  statement->Close();
  // Closing the statement also ends its result set: the handles are freed here although rows still
  // holds a pointer to that set.
  EXPECT_EQ(Log(), FreeHandles);
}

TEST_F(DbOracleStatement, QueriesDescribeDefineAndFetchOneRowAtATime) {
  const char *sql = "SELECT * FROM KINDS";
  // Define holds the buffer size and the external type. Character columns get one byte more than
  // their size (30 gives 31), a ROWID twice its size plus one (10 gives 21), and long values four
  // bytes more (4000 gives 4004, and a LONG of unknown size 131072 + 4 = 131076). Integer types
  // share a 4-byte buffer, other numbers an 8-byte double. Type 108 is unknown to the driver and
  // gets no buffer.
  struct {
    const char *Name;
    int Type, Size, Precision, Scale;
    TDbSQLType Expected;
    const char *Define; // size and external type
    const char *Value;
  } columns[] = {
      {"I5", 2, 22, 5, 0, stInteger, "4 3", "12345"},
      {"L12", 2, 22, 12, 0, stLong, "4 3", "1234567890"},
      {"D", 2, 22, 10, 2, stDouble, "8 4", "1.5"},
      {"N", 2, 22, 0, -127, stDouble, "8 4", "2.25"},
      {"B", 2, 22, 2, 0, stByte, "4 3", "7"},
      {"S", 2, 22, 4, 0, stShort, "4 3", "300"},
      {"V", 1, 30, 0, 0, stString, "31 5", "text"},
      {"R", 11, 10, 0, 0, stString, "21 5", "AAAAR3AAEAAAACXAAA"},
      {"DT", 12, 7, 0, 0, stDate, "8 187", "2005-10-13 14:30:00"},
      {"TS", 187, 11, 0, 0, stTimestamp, "8 187", "2005-10-13 14:30:00.123000000"},
      {"C", 112, 4000, 0, 0, stAsciiStream, "4004 94", "clob text"},
      {"BL", 113, 4000, 0, 0, stBinaryStream, "4004 95", "blob bytes"},
      {"LG", 8, 0, 0, 0, stAsciiStream, "131076 94", "long text"},
      {"X", 108, 4000, 0, 0, stUnknown, "0 0", "<x/>"},
  };
  // Two rows over the same columns: one with a value in each, one with nothing but nulls.
  std::vector<const char *> values, nulls;
  for (const auto &column : columns) {
    fake_.column(sql, column.Name, column.Type, column.Size, column.Precision, column.Scale);
    values.push_back(column.Value);
    nulls.push_back(nullptr);
  }
  fake_.row(sql, values.data(), static_cast<int>(values.size()));
  fake_.row(sql, nulls.data(), static_cast<int>(nulls.size()));

  auto statement = connection_->CreateStatement();
  std::shared_ptr<IDbResultSet> rows = statement->ExecuteQuery(sql);
  auto native = std::dynamic_pointer_cast<TDbOracleResultSet>(rows);
  ASSERT_NE(native, nullptr);
  // Described, defined, not run yet.
  std::string described = std::string(Handles) + "OCIStmtPrepare SELECT * FROM KINDS 1 0\n" +
                          "OCIStmtExecute 1 0 16\nOCIAttrGet 4 18\n";
  // Builds the expected log column by column. Numbers need two attributes more, precision and
  // scale. Columns fetched as type 187, DATE among them, need a descriptor, which must exist
  // before the define that points to it.
  for (size_t i = 0; i < std::size(columns); ++i) {
    const auto &column = columns[i];
    const std::string position = std::to_string(i + 1);
    described += "OCIParamGet 4 " + position + "\nOCIAttrGet 53 1\nOCIAttrGet 53 2\n";
    if (column.Type == 2)
      described += "OCIAttrGet 53 5\nOCIAttrGet 53 6\n";
    if (std::string(column.Define).ends_with(" 187"))
      described += "OCIDescriptorAlloc 68\n";
    described += "OCIDefineByPos " + position + " " + column.Define + " 0\nOCIAttrGet 53 4\n";
    SCOPED_TRACE(column.Name);
    const TDbColumnInfo &info = *native->GetColumnsInfo()[i];
    EXPECT_EQ(info.ColumnLabel, column.Name);
    EXPECT_EQ(info.ColumnType, column.Expected);
  }
  EXPECT_EQ(Log(), described);
  // The precision reported is the width of the text, not of the buffer: 30 where the buffer has 31
  // bytes, and 20 where it has 21.
  EXPECT_EQ(native->GetColumnsInfo()[6]->Precision, 30);
  EXPECT_EQ(native->GetColumnsInfo()[7]->Precision, 20);
  // After ExecuteQuery the set stands before its first row, so reading a value is refused until
  // Next has been called.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->GetString(1); }), "Row data is not available");

  Forget();
  ASSERT_TRUE(rows->Next());
  // The first Next runs the statement, and that call already brings the first row. Later calls
  // fetch, as the next log shows.
  EXPECT_EQ(Log(), "OCIStmtExecute 1 0 0\n");
  EXPECT_EQ(rows->GetInt(1), 12345);
  EXPECT_EQ(rows->GetLong(2), 1234567890);
  EXPECT_EQ(rows->GetDouble(3), 1.5);
  EXPECT_EQ(rows->GetString(3), "1.5"); // the process's separator is ','
  EXPECT_EQ(rows->GetString(4), "2.25");
  EXPECT_EQ(rows->GetByte(5), 7);
  EXPECT_EQ(rows->GetShort(6), 300);
  EXPECT_EQ(rows->GetString(7), "text");
  EXPECT_EQ(rows->GetString(8), "AAAAR3AAEAAAACXAAA");
  // A DATE reads as its day.
  EXPECT_EQ(rows->GetTimestamp(9), runtime::EncodeDate(2005, 10, 13));
  // The scripted value has the time 14:30, but the driver drops it for a DATE column. The
  // TIMESTAMP column that follows keeps its time, down to the milliseconds.
  EXPECT_EQ(rows->GetString(9), "2005-10-13 00:00:00");
  EXPECT_EQ(rows->GetTimestamp(10), runtime::EncodeDateTime(2005, 10, 13, 14, 30, 0, 123));
  EXPECT_EQ(rows->GetString(11), "clob text");
  EXPECT_EQ(rows->GetBlob(12)->GetString(), "blob bytes");
  std::unique_ptr<runtime::TStream> stream = rows->GetAsciiStream(13);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Size(), 9);
  EXPECT_TRUE(rows->IsNull(14)); // no buffer for a type the driver does not know
  EXPECT_FALSE(rows->IsNull(1));
  // Columns are counted from 1, so 0 is already out of range.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->IsNull(0); }),
            "Column with index 0 is not accessable");

  Forget();
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(Log(), "OCIStmtFetch 1 2 0\n");
  for (int i = 1; i <= 14; ++i)
    EXPECT_TRUE(rows->IsNull(i)) << i;
  // A null reads as the zero of the type asked for. WasNull has to be called right after the read
  // to tell it from a real 0.
  EXPECT_EQ(rows->GetInt(1), 0);
  EXPECT_TRUE(rows->WasNull());
  EXPECT_EQ(rows->GetString(7), "");
  EXPECT_TRUE(rows->GetBlob(12)->IsEmpty());

  Forget();
  EXPECT_FALSE(rows->Next());
  EXPECT_FALSE(rows->Next());
  EXPECT_EQ(Log(), "OCIStmtFetch 1 2 0\n"); // once: the end is kept
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->GetString(1); }), "Row data is not available");

  Forget();
  rows->Close();
  // Two descriptors, one for DT and one for TS, are freed before the handles.
  EXPECT_EQ(Log(), "OCIDescriptorFree 68\nOCIDescriptorFree 68\n" + std::string(FreeHandles));
}

TEST_F(DbOracleStatement, FetchFailuresAndLimits) {
  // A NUMBER(12) is reported as a long, yet its buffer has 4 bytes. The second row, 4294967296, is
  // 2 to the power of 32 and does not fit.
  fake_.column("SELECT N FROM BIG", "N", 2, 22, 12, 0);
  fake_.Row("SELECT N FROM BIG", {"1"});
  fake_.Row("SELECT N FROM BIG", {"4294967296"});
  fake_.column("SELECT V FROM WIDE", "V", 1, 3, 0, 0);
  fake_.Row("SELECT V FROM WIDE", {"abcdef"});
  fake_.column("SELECT V FROM NONE", "V", 1, 3, 0, 0);
  fake_.column("SELECT V FROM MANY", "V", 1, 3, 0, 0);
  for (const char *value : {"a", "b", "c"})
    fake_.Row("SELECT V FROM MANY", {value});
  auto statement = connection_->CreateStatement();

  // A NUMBER(12) beyond 32 bits: the client refuses the fetch.
  auto rows = statement->ExecuteQuery("SELECT N FROM BIG");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetLong(1), 1);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->Next(); }),
            "SQL Error: ORA-01455: converting column overflows integer datatype");
  // The recorder's message has the step and the server's text, without the "SQL Error" prefix that
  // the exception carries.
  EXPECT_EQ(recorder_->Messages.back(),
            "FETCH ROW | ORA-01455: converting column overflows integer datatype");
  rows->Close();

  // A value longer than its column's buffer is never cut silently.
  rows = statement->ExecuteQuery("SELECT V FROM WIDE");
  // Six characters against a column described as 3 wide. The client merely warns in such a case,
  // and the driver turns that warning into an error.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->Next(); }), "SQL Error: OCI_SUCCESS_WITH_INFO");
  rows->Close();

  rows = statement->ExecuteQuery("SELECT V FROM NONE");
  // With no rows, the end is reached by the first Next itself, and asking again is allowed.
  EXPECT_FALSE(rows->Next());
  EXPECT_FALSE(rows->Next());
  rows->Close();

  // At most two rows: the third Next does not reach the server.
  statement->SetMaxRows(2);
  rows = statement->ExecuteQuery("SELECT V FROM MANY");
  ASSERT_TRUE(rows->Next());
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(1), "b");
  // Cleared once both permitted rows have been read, so any call made by the third Next would
  // show.
  Forget();
  EXPECT_FALSE(rows->Next());
  EXPECT_EQ(Log(), "");
  rows->Close();

  // A failing describe frees the handles it took.
  Forget();
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->ExecuteQuery("SELECT * FROM MISSING"); }),
            "SQL Error: ORA-00942: table or view does not exist");
  EXPECT_TRUE(Logged("OCIStmtExecute 1 0 16\nOCIErrorGet 1 255 2\n" + std::string(FreeHandles)))
      << Log();

  // Scrolling or updates ask for the row cache.
  statement->SetMaxRows(0);
  // The limit of two was lifted just before by setting it to 0. That is why Last reaches "c", the
  // third row.
  statement->SetResultSetType(rtScrollInsensitive);
  rows = statement->ExecuteQuery("SELECT V FROM MANY");
  EXPECT_NE(std::dynamic_pointer_cast<TDbCachedResultSet>(rows), nullptr);
  EXPECT_TRUE(rows->Last());
  EXPECT_EQ(rows->GetString(1), "c");
  rows->Close();
}

TEST_F(DbOracleStatement, ParametersBindByPositionWithTheirTypes) {
  const char *sql = "INSERT INTO T VALUES (:P1, :P2, :P3, :P4, :P5, :P6, :P7, :P8, :P9, :P10)";
  fake_.statement(sql, 4, 1);
  auto statement =
      connection_->PrepareStatement("INSERT INTO T VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  statement->SetInt(1, -42);
  statement->SetString(2, "abc");
  statement->SetDouble(3, 2.5);
  statement->SetTimestamp(4, runtime::EncodeDateTime(2005, 10, 13, 14, 30, 15, 123));
  statement->SetBoolean(5, true);
  statement->SetBigDecimal(6, 0.25);
  statement->SetUnicodeString(7, u"caf\u00e9");
  statement->SetBytes(8, TByteDynArray{'r', 'a', 'w'});
  statement->SetNull(9, stInteger);
  statement->SetValue(10, TDbVariant());
  EXPECT_EQ(statement->ExecuteUpdatePrepared(), 1);
  EXPECT_EQ(statement->GetUpdateCount(), 1);
  // First comes a bind for each parameter, then the values are written into the buffers, then the
  // execution. Texts start with 1024 bytes plus one for the terminator. A boolean travels as the
  // integer 1, and an empty variant as a null text. The three raw bytes are bound a second time
  // with size 3, because raw data has no terminator that would mark its end.
  EXPECT_EQ(Log(), std::string(Handles) + "OCIStmtPrepare " + sql +
                       " 1 0\n"
                       "OCIBindByPos 1 4 3 0 0\nOCIBindByPos 2 1025 5 0 0\n"
                       "OCIBindByPos 3 8 4 0 0\nOCIDescriptorAlloc 68\n"
                       "OCIBindByPos 4 8 187 0 0\nOCIBindByPos 5 4 3 0 0\n"
                       "OCIBindByPos 6 22 6 0 0\nOCIBindByPos 7 1025 5 0 0\n"
                       "OCIBindByPos 8 1024 23 0 0\nOCIBindByPos 9 4 3 0 0\n"
                       "OCIBindByPos 10 1025 5 0 0\n"
                       // the values: the fraction of a second in nanoseconds,
                       // raw bytes bound again at their own size
                       "OCIDateTimeConstruct 2005 10 13 14 30 15 123000000 0\n"
                       "OCIBindByPos 8 3 23 0 0\nOCIAttrGet 4 24\nOCIStmtExecute 1 0 0\n"
                       "  :1 -42\n  :2 'abc'\n  :3 2.5\n  :4 2005-10-13 14:30:15.123000000\n"
                       "  :5 1\n  :6 0.25\n  :7 'caf\xE9'\n  :8 'raw'\n  :9 null\n  :10 null\n"
                       "OCIAttrGet 4 9\nOCITransCommit 0\n");
  // The text is recorded twice: as the caller wrote it, with question marks, and as sent to the
  // server, with numbered names.
  EXPECT_EQ(recorder_->Messages,
            (std::vector<std::string>{"INSERT INTO T VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", sql,
                                      "COMMIT"}));

  // Run again with other values: no new prepare, the same buffers.
  statement->SetString(2, std::string(5000, 'x')); // longer than its buffer
  statement->SetNull(4, stTimestamp);
  Forget();
  EXPECT_EQ(statement->ExecuteUpdatePrepared(), 1);
  EXPECT_FALSE(Logged("OCIStmtPrepare"));
  // 5000 characters and a terminator exceed the 1025 bytes bound at first, so this one parameter
  // is bound again at 5001. The statement itself is not prepared anew.
  EXPECT_TRUE(Logged("OCIBindByPos 2 5001 5 0 0\n")) << Log();
  EXPECT_TRUE(Logged("  :2 '" + std::string(5000, 'x') + "'\n"));
  EXPECT_TRUE(Logged("  :4 null\n"));

  // A number beyond 32 bits is refused before anything runs.
  statement->SetLong(1, int64_t(1) << 32);
  Forget();
  // 2 to the power of 32 does not fit the 4-byte integer in which a long is bound. An exception is
  // raised instead of sending the number cut.
  EXPECT_THROW(statement->ExecuteUpdatePrepared(), runtime::ERangeError);
  EXPECT_FALSE(Logged("OCIStmtExecute"));
  statement->Close();
}

TEST_F(DbOracleStatement, NullsOfEveryTypeBindWithIndicatorMinusOne) {
  fake_.statement("UPDATE T SET A = :P1", 2, 0);
  // A null still needs a bind of the right type and size, so the table gives the same pairs that a
  // value of that type would have. Stream types are bound as 8-byte locators, 112 for text and 113
  // for binary.
  const struct {
    TDbSQLType Type;
    const char *Bind; // size and external type
  } cases[] = {
      {stBoolean, "4 3"},          {stByte, "4 3"},           {stShort, "4 3"},
      {stInteger, "4 3"},          {stLong, "4 3"},           {stFloat, "8 4"},
      {stDouble, "8 4"},           {stBigDecimal, "22 6"},    {stString, "1025 5"},
      {stUnicodeString, "1025 5"}, {stBytes, "1024 23"},      {stDate, "8 187"},
      {stTime, "8 187"},           {stTimestamp, "8 187"},    {stAsciiStream, "8 112"},
      {stUnicodeStream, "8 112"},  {stBinaryStream, "8 113"}, {stUnknown, "1025 5"},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(static_cast<int>(row.Type));
    auto statement = connection_->PrepareStatement("UPDATE T SET A = ?");
    statement->SetNull(1, row.Type);
    // Called after SetNull, so what is searched below belongs to this type's execution.
    Forget();
    statement->ExecuteUpdatePrepared();
    EXPECT_TRUE(Logged("OCIBindByPos 1 " + std::string(row.Bind) + " 0 0\n")) << Log();
    EXPECT_TRUE(Logged("OCIStmtExecute 1 0 0\n  :1 null\n")) << Log();
  }
}

// A currency goes as a NUMBER with every digit, which no double holds and no
// NLS setting reads otherwise; another big decimal as its float's digits.
TEST_F(DbOracleStatement, BigDecimalsBindAsExactNumbers) {
  fake_.statement("UPDATE T SET A = :P1", 2, 1);
  // The shared edge values are copied into a vector, so that cases beyond the currency range can
  // be added to them.
  std::vector<db::testing::TCurrencyEdge> cases(std::begin(db::testing::kCurrencyEdges),
                                                std::end(db::testing::kCurrencyEdges));
  // These show the form of the digits: no trailing zeros after 100, and no exponent however large
  // or small the number is, so 1.5e20 is written out in full and -1.25e-7 becomes -0.000000125.
  cases.insert(cases.end(), {
                                {-0.0001L, "-0.0001"},
                                {100, "100"},
                                {0, "0"},
                                {1.5e20, "150000000000000000000"},
                                {-1.25e-7, "-0.000000125"},
                            });
  auto statement = connection_->PrepareStatement("UPDATE T SET A = ?");
  for (const db::testing::TCurrencyEdge &c : cases) {
    SCOPED_TRACE(c.digits);
    statement->SetBigDecimal(1, c.value);
    Forget();
    statement->ExecuteUpdatePrepared();
    // The line break at the end belongs to the check. Without it, an expected "100" would also be
    // found at the start of "1000".
    EXPECT_TRUE(Logged(std::string("OCIStmtExecute 1 0 0\n  :1 ") + c.digits + "\n")) << Log();
  }
  statement->SetBigDecimal(1, std::numeric_limits<Extended>::infinity());
  // The setter accepts infinity; the refusal comes at execution and names the parameter by its
  // position.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->ExecuteUpdatePrepared(); }),
            "Parameter 1: the number Infinity has no value as an integer or a fixed-point number");
}

// Every null the statement offers binds as a NULL in its place: a stream
// given no blob too.
TEST_F(DbOracleStatement, StreamsGivenNoBlobBindAsNulls) {
  fake_.statement("UPDATE T SET A = :P1, B = :P2, C = :P3", 2, 1);
  auto statement = connection_->PrepareStatement("UPDATE T SET A = ?, B = ?, C = ?");
  statement->SetBlob(1, stBinaryStream, nullptr);
  statement->SetBlob(2, stAsciiStream, nullptr);
  // The third parameter has a value, to show that the two nulls before it keep their places and do
  // not shift it.
  statement->SetInt(3, 3);
  statement->ExecuteUpdatePrepared();
  EXPECT_TRUE(Logged("OCIStmtExecute 1 0 0\n  :1 null\n  :2 null\n  :3 3\n")) << Log();
}

// A UTF-16 text goes in Windows-1252, in which the driver sends texts; a
// letter that has no byte there is refused in words.
TEST_F(DbOracleStatement, WideTextsBindInWindows1252) {
  fake_.statement("UPDATE T SET A = :P1", 2, 1);
  auto statement = connection_->PrepareStatement("UPDATE T SET A = ?");
  statement->SetUnicodeString(1, u"a\u00e7\u00e3o \u20ac");
  statement->ExecuteUpdatePrepared();
  // The three letters outside ASCII become one byte each: U+00E7 is E7, U+00E3 is E3, and the euro
  // sign U+20AC is 80, a place where Windows-1252 differs from Latin-1.
  EXPECT_TRUE(Logged("OCIStmtExecute 1 0 0\n  :1 'a\xE7\xE3o \x80'\n")) << Log();
  statement->SetUnicodeString(1, u"\u4e2d");
  Forget();
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->ExecuteUpdatePrepared(); }),
            "A text holds the character U+4E2D, which the client encoding WIN1252 has no bytes "
            "for: nothing was run");
  // The conversion takes place before the execution, so the failed text never reaches the server,
  // and the value sent earlier is not sent again in its stead.
  EXPECT_FALSE(Logged("OCIStmtExecute"));
}

// A value without its marker, or a marker without its value, is a text read
// otherwise than its writer meant (a marker inside a comment): refused in
// words before anything reaches the client.
TEST_F(DbOracleStatement, ValuesUnlikeTheMarkersRunNothing) {
  // Markers is the number the driver finds, not the number of question marks. In the second case
  // the later one stands in a comment, so two values meet one marker.
  struct {
    const char *Sql;
    int Values, Markers;
  } cases[] = {
      {"UPDATE T SET A = ? WHERE B = 2", 2, 1},
      {"UPDATE T SET A = ? -- note WHERE B = ?", 2, 1},
      {"UPDATE T SET A = ? WHERE B = ?", 1, 2},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.Sql);
    auto statement = connection_->PrepareStatement(row.Sql);
    // The setters take a position beyond the last marker without complaint. Values and markers are
    // compared when the statement is executed.
    for (int i = 1; i <= row.Values; ++i)
      statement->SetInt(i, i);
    Forget();
    const std::string refusal = runtime::Format(SInputParamCountUnlike, row.Values, row.Markers);
    // Each of the three ways to run a prepared statement has to make the check itself, before it
    // takes handles, hence the empty log after them.
    EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->ExecuteUpdatePrepared(); }), refusal);
    EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->ExecutePrepared(); }), refusal);
    EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->ExecuteQueryPrepared(); }), refusal);
    EXPECT_EQ(Log(), "");
  }
  // A value left out in the middle would run as NULL.
  auto statement = connection_->PrepareStatement("UPDATE T SET A = ?, B = ? WHERE C = ?");
  statement->SetInt(1, 1);
  // Setting position 3 makes the number of values equal to the number of markers, so the count
  // check passes. A separate check finds the gap and names it: 2 of 3.
  statement->SetInt(3, 3);
  Forget();
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->ExecuteUpdatePrepared(); }),
            runtime::Format(SInputParamNotSet, 2, 3));
  EXPECT_EQ(Log(), "");
}

TEST_F(DbOracleStatement, AThousandAndTwentyFiveParametersAreTooMany) {
  // The text starts with one marker and the loop adds the rest from 2 on, which gives exactly one
  // more than the limit.
  std::string text = "SELECT 1 FROM DUAL WHERE 1 IN (?";
  for (int i = 2; i <= MaxOracleVars + 1; ++i)
    text += ",?";
  auto statement = connection_->PrepareStatement(text + ")");
  // The values are needed: with a differing count the statement would be refused for that reason,
  // and the limit would not be tested.
  for (int i = 1; i <= MaxOracleVars + 1; ++i)
    statement->SetInt(i, i);
  EXPECT_THROW(statement->ExecuteQueryPrepared(), runtime::ERangeError);
  EXPECT_FALSE(Logged("OCIBindByPos"));
}

TEST_F(DbOracleStatement, StreamsTravelAsTemporaryLobs) {
  const char *sql = "INSERT INTO DOCS VALUES (:P1, :P2, :P3)";
  fake_.statement(sql, 4, 1);
  auto statement = connection_->PrepareStatement("INSERT INTO DOCS VALUES (?, ?, ?)");
  runtime::TMemoryStream text(std::string("some text"));
  // The length is given explicitly so that the stream holds exactly these three bytes.
  runtime::TMemoryStream bytes(std::string("\x01\x02\x03", 3));
  runtime::TMemoryStream empty;
  statement->SetAsciiStream(1, &text);
  statement->SetBinaryStream(2, &bytes);
  statement->SetAsciiStream(3, &empty);
  EXPECT_EQ(statement->ExecuteUpdatePrepared(), 1);
  // Kept so that the checks below can print the whole log on failure, before it is cleared.
  const std::string log = Log();
  // Written before the execution, kind 2 for text and 1 for bytes, freed
  // after it; the empty one trimmed to nothing.
  EXPECT_TRUE(Logged("OCILobCreateTemporary 0 0 2 0 8\nOCILobOpen 2\nOCILobWrite 9 1 9 0 0 1\n"
                     "OCILobClose\n"
                     "OCILobCreateTemporary 0 0 1 0 8\nOCILobOpen 2\nOCILobWrite 3 1 3 0 0 1\n"
                     "OCILobClose\n"
                     "OCILobCreateTemporary 0 0 2 0 8\nOCILobOpen 2\nOCILobTrim 0\nOCILobClose\n"
                     "OCIAttrGet 4 24\nOCIStmtExecute 1 0 0\n"
                     "  :1 temporary lob 2 'some text'\n"
                     "  :2 temporary lob 1 '\x01\x02\x03'\n"
                     "  :3 temporary lob 2 ''\n"
                     "OCIAttrGet 4 9\n"
                     "OCILobFreeTemporary\nOCILobFreeTemporary\nOCILobFreeTemporary\n"))
      << log;
  // Each stream parameter gets its own locator, allocated before the bind that refers to it.
  EXPECT_TRUE(Logged("OCIDescriptorAlloc 50\nOCIBindByPos 1 8 112 0 0\n"
                     "OCIDescriptorAlloc 50\nOCIBindByPos 2 8 113 0 0\n"))
      << log;
  Forget();
  statement->Close();
  // The temporary objects were freed after the execution, but the locators stay with the statement
  // until Close, so that it could run again without allocating them.
  EXPECT_EQ(Log(), std::string(FreeHandles) +
                       "OCIDescriptorFree 50\nOCIDescriptorFree 50\nOCIDescriptorFree 50\n");
}

TEST_F(DbOracleStatement, AQueryResultSetTakesTheHandlesAndTheStatementPreparesAnew) {
  const char *sql = "SELECT V FROM T WHERE K = :P1";
  fake_.column(sql, "V", 1, 5, 0, 0);
  fake_.Row(sql, {"a"});
  fake_.Row(sql, {"b"});
  auto statement = connection_->PrepareStatement("SELECT V FROM T WHERE K = ?");
  statement->SetString(1, "k");
  // The rows a query yields are its count.
  EXPECT_EQ(statement->ExecuteUpdatePrepared(), 2);
  EXPECT_TRUE(Logged("OCIStmtExecute 1 0 0\n  :1 'k'\nOCIStmtFetch 1 2 0\nOCIStmtFetch 1 2 0\n"))
      << Log();

  Forget();
  std::shared_ptr<IDbResultSet> rows = statement->ExecuteQueryPrepared();
  // Position 0 means that the log starts with new handles, so the statement did not go on using
  // the earlier ones.
  EXPECT_EQ(Log().find(Handles), 0u) << Log(); // new handles, prepared and bound again
  EXPECT_TRUE(Logged("OCIStmtPrepare SELECT V FROM T WHERE K = :P1 1 0\n"));
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(1), "a");
  rows->Close();

  Forget();
  EXPECT_TRUE(statement->ExecutePrepared());
  // The result set closed above took its handles with it, so this run has to prepare once more.
  EXPECT_TRUE(Logged("OCIStmtPrepare"));
  EXPECT_FALSE(Logged("OCITransCommit"));
  rows = statement->GetResultSet();
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(1), "a");
  statement->Close();
}

TEST_F(DbOracleStatement, TextsRunOnTheExecStatementWithTheSettings) {
  fake_.statement("DELETE FROM T", 3, 4);
  auto statement = std::dynamic_pointer_cast<TDbOraclePreparedStatement>(
      connection_->PrepareStatement("SELECT 1 FROM DUAL"));
  // Set before the inner statement is asked for, each to a value of its own, so that a setting
  // copied into the wrong place would show.
  statement->SetMaxFieldSize(10);
  statement->SetMaxRows(20);
  statement->SetQueryTimeout(30);
  statement->SetCursorName("C1");
  statement->SetFetchSize(40);
  statement->SetResultSetConcurrency(rcUpdatable);
  statement->SetResultSetType(rtScrollInsensitive);
  auto exec = std::dynamic_pointer_cast<TDbOracleStatement>(statement->GetExecStatement());
  ASSERT_NE(exec, nullptr);
  // A second request gives the same object, so texts run one after another share a single inner
  // statement.
  EXPECT_EQ(statement->GetExecStatement(), exec);
  EXPECT_EQ(exec->GetMaxFieldSize(), 10);
  EXPECT_EQ(exec->GetMaxRows(), 20);
  EXPECT_EQ(exec->GetQueryTimeout(), 30);
  EXPECT_EQ(exec->GetCursorName(), "C1");
  EXPECT_EQ(exec->GetFetchSize(), 40);
  EXPECT_EQ(exec->GetResultSetConcurrency(), rcUpdatable);
  EXPECT_EQ(exec->GetResultSetType(), rtScrollInsensitive);
  // The inner statement takes no handle when it is made, but when it runs a text.
  EXPECT_EQ(exec->GetStatementHandle(), nullptr);

  EXPECT_EQ(statement->ExecuteUpdate("DELETE FROM T"), 4);
  // The count arises in the inner statement and is handed on, so callers can ask the prepared
  // statement for it.
  EXPECT_EQ(statement->GetUpdateCount(), 4);
  EXPECT_FALSE(statement->Execute("DELETE FROM T"));
  EXPECT_EQ(statement->GetUpdateCount(), 4);
  statement->Close();
}

TEST_F(DbOracleStatement, LobsReadInPiecesOfAKilobyte) {
  auto plain = connection_->GetPlainDriver();
  OCILobLocator *locator = nullptr;
  // The locator is allocated by the test and stays its own. The blob uses it without freeing it,
  // so it has to be freed at the end or TearDown would count it.
  plain->OCIDescriptorAlloc(connection_->GetEnvironmentHandle(),
                            reinterpret_cast<void **>(&locator), OCI_DTYPE_LOB, 0, nullptr);
  std::string content;
  // 2500 is not a multiple of 1024, so the last piece is a short one: 1024 + 1024 + 452.
  for (int i = 0; i < 2500; ++i)
    content += static_cast<char>('a' + i % 26);
  fake_.lob(locator, content.data(), static_cast<int>(content.size()));
  {
    TDbOracleBlob blob(plain, stAsciiStream, locator, connection_, nullptr, -1);
    EXPECT_EQ(blob.GetLobLocator(), locator); // the caller's, never a copy
    Forget();
    // Offsets count from 1, which gives the reads at 1, 1025 and 2049. The third asks for a full
    // kilobyte as well and gets the remaining 452 bytes, which ends the reading.
    EXPECT_EQ(blob.GetString(), content);
    EXPECT_EQ(Log(), "OCILobOpen 1\nOCILobRead 1024 1 1024 0 1\nOCILobRead 1024 1025 1024 0 1\n"
                     "OCILobRead 1024 2049 1024 0 1\nOCILobClose\n");
    Forget();
    EXPECT_EQ(blob.GetStream()->Size(), 2500); // read once
    EXPECT_FALSE(blob.IsEmpty());
    // The content was kept by the first read, so the stream and the test for emptiness need no
    // further call.
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(blob.Clone()->GetString(), content);
  }
  // A failing open raises its text.
  fake_.fail("OCILobOpen", OCI_ERROR, 22275, "ORA-22275: invalid LOB locator specified");
  // A new blob is needed for the failure, since the earlier one had its content already and would
  // not open the locator again.
  TDbOracleBlob blob(plain, stBinaryStream, locator, connection_, nullptr, -1);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { blob.GetString(); }),
            "SQL Error: ORA-22275: invalid LOB locator specified");
  EXPECT_EQ(recorder_->Messages.back(),
            "Open Large Object | ORA-22275: invalid LOB locator specified");
  plain->OCIDescriptorFree(locator, OCI_DTYPE_LOB);
}
