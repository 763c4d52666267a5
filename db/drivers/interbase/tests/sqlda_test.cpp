// The descriptor areas on areas laid out by hand, and against the private
// Firebird 3 server of scripts/with-firebird through raw prepares, with
// isql-fb reading what was written.
#include <gtest/gtest.h>

#include "db/drivers/interbase/sqlda.h"

#include "db/core/messages.h"
#include "db/core/result_set.h"
#include "db/drivers/interbase/tests/server_fixture.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/format.h"
#include "platform/testing/test_support.h"

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::interbase;
using vekt::db::interbase::testing::DbInterbaseServer;
using vekt::db::interbase::testing::Env;
using vekt::testing::MessageOf;
using enum TDbSQLType;

namespace {
// Type is a raw sqltype, so adding 1 to it marks the column as one that may be null. Scale is
// negative for decimals, as in the descriptor: -2 means two decimal places.
struct TColumn {
  short Type;
  short Scale = 0;
  short Length = 0;
};

// An area described by hand, as the client would describe it, with buffers.
template <class Area> std::shared_ptr<Area> MakeArea(std::initializer_list<TColumn> columns) {
  // The database and transaction pointers are null, so such an area suits tests that store and
  // read in memory, not those that fetch or create blobs.
  auto area =
      std::make_shared<Area>(std::make_shared<TDbFirebird15PlainDriver>(), nullptr, nullptr);
  // sqld has to be set before ResizeToDescribed, which makes room for that many columns; only then
  // may sqlvar be written.
  area->GetDescriptor()->sqld = static_cast<short>(columns.size());
  area->ResizeToDescribed();
  short i = 0;
  for (const TColumn &column : columns) {
    XSQLVAR &var = area->GetDescriptor()->sqlvar[i++];
    var.sqltype = column.Type;
    var.sqlscale = column.Scale;
    var.sqllen = column.Length;
    // Each column gets the same alias, without a terminating NUL; aliasname_length tells where it
    // ends.
    std::memcpy(var.aliasname, "COL", 3);
    var.aliasname_length = 3;
  }
  // Buffers come last because their sizes follow from the types and lengths just written. The flag
  // is true for parameter areas, which gives each column a null indicator, and false for result
  // areas.
  area->PrepareBuffers(std::is_same_v<Area, TDbParamsSQLDA>);
  return area;
}

// Writes a raw value as the client library would. T must match the width of the column's buffer,
// so callers name it, as in Put<int32_t> for SQL_LONG.
template <class T> void Put(IDbSQLDA &area, int index, T value) {
  std::memcpy(area.GetDescriptor()->sqlvar[index].sqldata, &value, sizeof value);
}

// Reads the buffer's bytes without conversion or scale, so a test sees exactly what a setter left
// there.
template <class T> T Get(const IDbSQLDA &area, int index) {
  T value;
  std::memcpy(&value, area.GetDescriptor()->sqlvar[index].sqldata, sizeof value);
  return value;
}
} // namespace

TEST(DbInterbaseSQLDA, NewAreaIsEmptyAndGrowsToTheDescribedCount) {
  TDbParamsSQLDA empty(std::make_shared<TDbFirebird15PlainDriver>(), nullptr, nullptr);
  EXPECT_EQ(empty.GetDescriptor()->version, SQLDA_VERSION1);
  EXPECT_EQ(empty.GetDescriptor()->sqln, 0);
  EXPECT_EQ(empty.GetColumnCount(), 0);
  // Access by index asserts its range, while a lookup by name raises an ordinary exception that
  // tells the name.
  EXPECT_EQ(MessageOf<runtime::EAssertionFailed>([&] { empty.GetColumnName(0); }), "Out of Range.");
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { empty.FindColumn("ID"); }),
            "Field \"ID\" was not found");

  // Two columns are described as not null and one as nullable, and the loop below expects the low
  // bit to be set on each of them.
  auto area =
      MakeArea<TDbParamsSQLDA>({{SQL_LONG, -2, 4}, {SQL_VARYING, 0, 10}, {SQL_BLOB + 1, 0, 8}});
  EXPECT_EQ(area->GetDescriptor()->sqln, 3);
  EXPECT_EQ(area->GetColumnCount(), 3);
  EXPECT_EQ(MessageOf<runtime::EAssertionFailed>([&] { area->GetColumnIscType(3); }),
            "Out of Range.");
  // Every parameter may be null and starts not null.
  for (int i = 0; i < 3; ++i) {
    const XSQLVAR &var = area->GetDescriptor()->sqlvar[i];
    EXPECT_EQ(var.sqltype & 1, 1) << i;
    ASSERT_NE(var.sqlind, nullptr) << i;
    EXPECT_EQ(*var.sqlind, 0) << i;
    EXPECT_NE(var.sqldata, nullptr) << i;
  }
  // The lookup ignores case, and among three columns with the alias COL it returns the first.
  EXPECT_EQ(area->FindColumn("col"), 0);
  // A result column that cannot be null gets no indicator.
  auto result = MakeArea<TDbResultSQLDA>({{SQL_LONG, 0, 4}, {SQL_LONG + 1, 0, 4}});
  EXPECT_EQ(result->GetDescriptor()->sqlvar[0].sqlind, nullptr);
  EXPECT_NE(result->GetDescriptor()->sqlvar[1].sqlind, nullptr);
  EXPECT_FALSE(result->IsNullableColumn(0));
  EXPECT_TRUE(result->IsNullableColumn(1));
}

TEST(DbInterbaseSQLDA, SettersRetypeAndStore) {
  auto area = MakeArea<TDbParamsSQLDA>({{SQL_LONG, -2, 4}, {SQL_LONG, 0, 4}});
  // The column was described with two decimals. The setter resets the scale to 0 along with the
  // type; otherwise the server would read 1234 as 12.34.
  area->StoreInteger(0, 1234);
  const XSQLVAR &first = area->GetDescriptor()->sqlvar[0];
  EXPECT_EQ(first.sqltype, SQL_LONG + 1);
  EXPECT_EQ(first.sqlscale, 0);
  EXPECT_EQ(Get<int32_t>(*area, 0), 1234);

  // Text is not parsed into a numeric parameter, even if it is a plain number.
  EXPECT_EQ(MessageOf<EDbIBConvertError>([&] { area->StoreString(1, "12"); }), "Convertion error");

  // Four decimals from the decimal text: no ten-thousandth lost in binary.
  struct {
    Extended Value;
    int64_t Stored;
  } decimals[] = {{1.23456L, 12345},
                  {0.29L, 2900},
                  {19.99L, 199900},
                  {-0.29L, -2900},
                  {0.00009L, 0},
                  {5, 50000},
                  {-1234567.8901L, -12345678901}};
  // The first pass turns the four-byte SQL_LONG into an eight-byte SQL_INT64, so the buffer has to
  // have room for that. Digits past the fourth are cut, not rounded: 1.23456 gives 12345 and
  // 0.00009 gives 0. The last row needs more than 32 bits.
  for (const auto &row : decimals) {
    area->StoreBigDecimal(1, row.Value);
    const XSQLVAR &var = area->GetDescriptor()->sqlvar[1];
    EXPECT_EQ(var.sqltype, SQL_INT64 + 1);
    EXPECT_EQ(var.sqlscale, -4);
    EXPECT_EQ(Get<int64_t>(*area, 1), row.Stored) << static_cast<double>(row.Value);
  }
  // Messages count parameters from 1, so index 1 appears as Parameter 2. The value is refused
  // before anything is sent.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { area->StoreBigDecimal(1, 1e300L); }),
            "Parameter 2: the number 1e+300 is past the range of NUMERIC(18,4): nothing was run");

  // A null parameter keeps its indicator and gets no value.
  area->StoreNull(0, true);
  // The indicator wins over the later store: neither the 7 nor the earlier 1234 is left in the
  // buffer.
  area->StoreShort(0, 7);
  EXPECT_EQ(*first.sqlind, -1);
  EXPECT_EQ(Get<int16_t>(*area, 0), 0);
  // The check of the column type applies even while the parameter is null.
  EXPECT_EQ(MessageOf<EDbIBConvertError>([&] {
              area->StoreQuad(0, ISC_QUAD{1, 2});
            }),
            "Unsupported data type");
  // Clearing the null flag makes the parameter writable again. The byte is stored as a SQL_SHORT
  // and keeps its sign.
  area->StoreNull(0, false);
  area->StoreByte(0, -5);
  EXPECT_EQ(first.sqltype, SQL_SHORT + 1);
  EXPECT_EQ(Get<int16_t>(*area, 0), -5);
}

TEST(DbInterbaseSQLDA, PCharsGoInAsTextAndTheLengthFollowsThem) {
  auto area = MakeArea<TDbParamsSQLDA>({{SQL_VARYING, 0, 10}, {SQL_BLOB, 0, 8}});
  // TColumn has no subtype, so it is set on the finished area.
  area->GetDescriptor()->sqlvar[1].sqlsubtype = 1; // a text blob
  EXPECT_EQ(area->GetColumnIscLength(0), 10);
  EXPECT_EQ(area->GetColumnIscLength(1), 8);
  EXPECT_EQ(area->GetColumnIscSubType(0), 0);
  EXPECT_EQ(area->GetColumnIscSubType(1), 1);

  // Storing replaces the declared length 10 with the length of the text, and the two-byte count at
  // the start of the buffer must agree with it.
  area->StorePChar(0, "nota");
  EXPECT_EQ(area->GetColumnIscLength(0), 4);
  EXPECT_EQ(Get<uint16_t>(*area, 0), 4);
  EXPECT_EQ(std::string(area->GetDescriptor()->sqlvar[0].sqldata + 2, 4), "nota");
  area->StorePChar(0, nullptr); // an empty text
  EXPECT_EQ(area->GetColumnIscLength(0), 0);
  EXPECT_EQ(Get<uint16_t>(*area, 0), 0);
  // A blob parameter holds an identifier, not characters, so the text is refused even for a text
  // blob.
  EXPECT_EQ(MessageOf<EDbIBConvertError>([&] { area->StorePChar(1, "x"); }), "Convertion error");
}

TEST(DbInterbaseSQLDA, BooleansGoIntoTheDescribedType) {
  // True is stored as 1 in the column's own scale: with two decimals 100, or 0x64, and with three
  // 1000, or E8 03 with the low byte first. The texts carry explicit lengths because they contain
  // zero bytes, and the VARCHAR literal is split so that \0 and 1 do not merge into one octal
  // escape.
  struct {
    TColumn Column;
    std::string Stored; // the buffer's bytes after storing True
  } cases[] = {
      {{SQL_LONG, -2, 4}, std::string("\x64\0\0\0", 4)},
      {{SQL_SHORT, 0, 2}, std::string("\x01\0", 2)},
      {{SQL_INT64, -3, 8}, std::string("\xE8\x03\0\0\0\0\0\0", 8)},
      {{SQL_BOOLEAN, 0, 1}, std::string("\x01", 1)},
      {{590, 0, 2}, std::string("\x01\0", 2)},
      {{SQL_VARYING, 0, 5},
       std::string("\x01\0"
                   "1",
                   3)}, // the count, then the text
      {{SQL_TEXT, 0, 1}, std::string("1\0", 2)},
  };
  for (const auto &row : cases) {
    auto area = MakeArea<TDbParamsSQLDA>({row.Column});
    area->StoreBoolean(0, true);
    // Unlike StoreInteger, this setter keeps the described type. The area has set the null bit in
    // sqltype, so the comparison also shows that GetColumnIscType leaves that bit out.
    EXPECT_EQ(area->GetColumnIscType(0), row.Column.Type);
    EXPECT_EQ(std::string(area->GetDescriptor()->sqlvar[0].sqldata, row.Stored.size()), row.Stored)
        << row.Column.Type;
  }
  auto area = MakeArea<TDbParamsSQLDA>({{SQL_DOUBLE, 0, 8}, {SQL_TIMESTAMP, 0, 8}});
  area->StoreBoolean(0, true);
  EXPECT_EQ(Get<double>(*area, 0), 1.0);
  EXPECT_EQ(MessageOf<EDbIBConvertError>([&] { area->StoreBoolean(1, true); }),
            "Unsupported parameter type");
  // One times 10 to the 16th would fit into 64 bits, so it is the scale itself that is out of
  // range here.
  auto huge = MakeArea<TDbParamsSQLDA>({{SQL_INT64, -16, 8}});
  EXPECT_THROW(huge->StoreBoolean(0, true), runtime::ERangeError);
  auto text = MakeArea<TDbParamsSQLDA>({{SQL_VARYING, 0, 10}});
  // The length ends up in a signed short, so 32,767 bytes is the most a text may have. The
  // declared length of 10 does not limit the store.
  EXPECT_THROW(text->StoreString(0, std::string(32768, 'x')), runtime::ERangeError);
  text->StoreString(0, std::string(32767, 'x'));
  EXPECT_EQ(text->GetColumnLength(0), 32767);
}

TEST(DbInterbaseSQLDA, ReadersConvertByTypeAndScale) {
  // The columns are numbered 0 to 7 in this order, and the reads below refer to them by index.
  // Column 7 gets no value, because reading it must fail whatever it holds.
  auto area = MakeArea<TDbResultSQLDA>({{SQL_LONG, -1, 4},
                                        {590, 0, 2},
                                        {SQL_BOOLEAN + 1, 0, 1},
                                        {SQL_INT64 + 1, 0, 8},
                                        {SQL_TEXT, 0, 5},
                                        {SQL_VARYING + 1, 0, 10},
                                        {SQL_DOUBLE, -2, 8},
                                        {SQL_INT64, -16, 8}});
  Put<int32_t>(*area, 0, -75);
  Put<int16_t>(*area, 1, 2);
  Put<int8_t>(*area, 2, 1);
  // A value just above 32 bits, 4294967301, to tell a full read from a narrowed one.
  Put<int64_t>(*area, 3, (int64_t{1} << 32) + 5);
  std::memcpy(area->GetDescriptor()->sqlvar[4].sqldata, "ab   ", 5);
  std::memcpy(area->GetDescriptor()->sqlvar[5].sqldata,
              "\x03\0"
              "-42",
              5);
  Put<double>(*area, 6, 0.75);

  // -75 with one decimal is -7.5, and the integer reader cuts toward zero, giving -7 and not -8.
  EXPECT_EQ(area->ReadLong(0), -7);
  EXPECT_EQ(area->ReadDouble(0), -7.5);
  EXPECT_EQ(area->ReadString(0), "-7,5"); // the platform's separator
  // A negative number counts as true as well.
  EXPECT_TRUE(area->ReadBoolean(0));
  // Column 1 holds 2, which is not taken as YES although it is not zero.
  EXPECT_EQ(area->ReadString(1), "NO");
  EXPECT_EQ(area->ReadString(2), "YES");
  EXPECT_EQ(area->ReadInteger(2), 1);
  EXPECT_EQ(area->ReadValue(3), runtime::Variant((int64_t{1} << 32) + 5));
  // Narrowing keeps the low 32 bits: 4294967301 becomes 5, without an error.
  EXPECT_EQ(area->ReadInteger(3), 5);
  EXPECT_EQ(area->ReadString(4), "ab");
  // Bytes keep the blanks that pad a CHAR column, while ReadString has just removed them.
  TByteDynArray padded = area->ReadBytes(4);
  EXPECT_EQ(std::string(padded.begin(), padded.end()), "ab   ");
  // Unlike the setters, which refuse text for a number, the readers parse a number out of text.
  EXPECT_EQ(area->ReadLong(5), -42);
  EXPECT_EQ(area->ReadShort(5), -42);
  EXPECT_EQ(std::string(area->ReadPChar(5)), "-42");
  // A scaled double is kept as stored; as a boolean only above zero counts.
  EXPECT_EQ(area->ReadDouble(6), 0.75);
  EXPECT_FALSE(area->ReadBoolean(6));
  EXPECT_THROW(area->ReadDouble(7), runtime::ERangeError);

  // The message gives the type without its null bit: the column is described as 449 and reported
  // as 448.
  EXPECT_EQ(MessageOf<EDbIBConvertError>([&] { area->ReadQuad(5); }), "Unsupported data type 448");
  EXPECT_EQ(MessageOf<EDbIBConvertError>([&] { area->ReadValue(1); }), "Unsupported data type");

  *area->GetDescriptor()->sqlvar[3].sqlind = -1;
  // The old value still lies in the buffer, so these reads show that the indicator is looked at
  // first. Plain readers then give zero, an empty text or an empty variant; readers of identifiers
  // and blobs raise.
  EXPECT_TRUE(area->IsColumnNull(3));
  EXPECT_TRUE(area->ReadValue(3).IsEmpty());
  EXPECT_EQ(area->ReadLong(3), 0);
  EXPECT_EQ(area->ReadString(3), "");
  EXPECT_EQ(MessageOf<EDbIBConvertError>([&] { area->ReadQuad(3); }), "Invalid State.");
  EXPECT_EQ(MessageOf<EDbIBConvertError>([&] { area->ReadBlobAsString(3); }), "Invalid State.");
}

namespace {
// A WIN1252 attachment with one open transaction, statements prepared on it
// and freed at the end.
class DbInterbaseSQLDAServer : public DbInterbaseServer {
protected:
  // The base class must run first: it creates the database and sets password_. The tests then work
  // on a second attachment, whose character set is fixed so that accented text converts
  // predictably.
  void SetUp() override {
    DbInterbaseServer::SetUp();
    std::vector<std::string> lines = Login(password_);
    lines.push_back("isc_dpb_lc_ctype=WIN1252");
    database_ = &Attach(lines);
    transaction_ = Start(*database_, {"isc_tpb_version3", "isc_tpb_concurrency"});
  }

  // Statements are freed and the transaction is committed before the base class detaches, which
  // would fail with a transaction open. A handle still at zero, after a failed prepare or SetUp,
  // is harmless in both steps.
  void TearDown() override {
    for (isc_stmt_handle statement : statements_)
      FreeInterbaseStatement(driver_, statement);
    if (transaction_)
      Commit(transaction_);
    DbInterbaseServer::TearDown();
  }

  // The commit in Restart makes the new table usable for the statements that follow.
  void Ddl(const std::string &sql) {
    Execute(*database_, transaction_, sql);
    Restart();
  }

  // A new snapshot: it sees what came before.
  void Restart() {
    Commit(transaction_);
    transaction_ = Start(*database_, {"isc_tpb_version3", "isc_tpb_concurrency"});
  }

  isc_stmt_handle &Prepare(const std::string &sql) {
    // The zero entry is added before the prepare, so a statement that raises leaves something
    // TearDown can free. The returned reference stays valid as more statements are added.
    statements_.push_back(0);
    PrepareInterbaseStatement(driver_, database_, &transaction_, 3, sql, &statements_.back());
    return statements_.back();
  }

  // The area gets the address of transaction_, not its value, so it follows the new handle after a
  // Restart.
  std::shared_ptr<TDbParamsSQLDA> Params() {
    return std::make_shared<TDbParamsSQLDA>(plain_, database_, &transaction_);
  }

  // Binds \p values to \p sql and runs it.
  void Run(const std::string &sql, const TDbVariantDynArray &values,
           const std::vector<TDbSQLType> &types) {
    // values and types run in parallel, one type for each parameter. The area has to live through
    // the execute, because the descriptor points into its buffers.
    isc_stmt_handle &statement = Prepare(sql);
    auto params = Params();
    BindInterbaseParameters(driver_, sql, values, *params, &statement, 3,
                            static_cast<int>(values.size()), types);
    ISC_STATUS_ARRAY status = {};
    driver_.isc_dsql_execute(status, &transaction_, &statement, 3, params->GetDescriptor());
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcExecute, sql);
  }

  // Opens \p sql; Fetch moves to each row.
  std::shared_ptr<TDbResultSQLDA> Open(const std::string &sql, isc_stmt_handle *&statement) {
    // Describes the result before executing, so that the buffers are ready for the first fetch. No
    // row is loaded yet when this returns: reads make sense after Fetch has given true.
    statement = &Prepare(sql);
    auto columns = std::make_shared<TDbResultSQLDA>(plain_, database_, &transaction_);
    DescribeResultColumns(driver_, database_, 3, sql, statement, *columns);
    ISC_STATUS_ARRAY status = {};
    driver_.isc_dsql_execute(status, &transaction_, statement, 3, nullptr);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcExecute, sql);
    return columns;
  }

  bool Fetch(isc_stmt_handle *statement, IDbResultSQLDA &columns) {
    ISC_STATUS_ARRAY status = {};
    ISC_STATUS result = driver_.isc_dsql_fetch(status, statement, 3, columns.GetDescriptor());
    // 100 is the library's code for the end of the rows. It has to be told apart before the status
    // is checked for errors, and the area then holds no new row.
    if (result == 100)
      return false;
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcOther);
    return true;
  }

  // isql-fb's reading of \p select, after what this attachment wrote.
  std::map<std::string, std::string> Isql(const std::string &select) {
    // isql-fb attaches on its own and sees committed rows only, so the work is committed first.
    // Statements already open belong to the transaction that ends here.
    Restart();
    return IsqlColumns(select);
  }

  isc_db_handle *database_ = nullptr;
  isc_tr_handle transaction_ = 0;
  // A deque, because Prepare and Open hand out references and pointers to entries while later
  // calls add more.
  std::deque<isc_stmt_handle> statements_;
};

TDbVariant Value(const runtime::Variant &value) {
  return PlatformVariantToZVariant(value);
}

// Wraps the bytes with an explicit length, so zero bytes inside do not end the blob early.
TDbVariant BlobValue(const std::string &bytes) {
  TDbVariant value;
  DefaultVariantManager()->SetAsInterface(
      value, std::make_shared<TDbAbstractBlob>(bytes.data(), static_cast<int>(bytes.size())));
  return value;
}
} // namespace

TEST_F(DbInterbaseSQLDAServer, DescribesEveryColumnType) {
  // Scale is the number of decimals as a positive count, the opposite sign of the descriptor's
  // sqlscale. The SQL type of a NUMERIC depends on both storage and scale: NUMERIC(18,2) reads as
  // a double, NUMERIC(18,6) as a big decimal.
  struct {
    const char *Definition;
    int IscType;
    int Scale;
    TDbSQLType Type;
  } cases[] = {
      {"INTEGER", SQL_LONG, 0, stInteger},
      {"SMALLINT", SQL_SHORT, 0, stShort},
      {"NUMERIC(4,1)", SQL_SHORT, 1, stFloat},
      {"NUMERIC(9,2)", SQL_LONG, 2, stFloat},
      {"NUMERIC(18,2)", SQL_INT64, 2, stDouble},
      {"NUMERIC(18,6)", SQL_INT64, 6, stBigDecimal},
      {"BIGINT", SQL_INT64, 0, stLong},
      {"DOUBLE PRECISION", SQL_DOUBLE, 0, stDouble},
      {"FLOAT", SQL_FLOAT, 0, stFloat},
      {"DATE", SQL_TYPE_DATE, 0, stDate},
      {"TIME", SQL_TYPE_TIME, 0, stTime},
      {"TIMESTAMP", SQL_TIMESTAMP, 0, stTimestamp},
      {"CHAR(5)", SQL_TEXT, 0, stString},
      {"VARCHAR(20)", SQL_VARYING, 0, stString},
      {"BLOB SUB_TYPE 0", SQL_BLOB, 0, stBinaryStream},
      {"BLOB SUB_TYPE 1", SQL_BLOB, 53, stAsciiStream}, // a text blob's scale: WIN1252
      {"BOOLEAN", SQL_BOOLEAN, 0, stString},
  };
  std::string create = "CREATE TABLE t (";
  std::string select = "SELECT ";
  // Builds "c0 INTEGER, c1 SMALLINT" and so on beside the matching select list, so that case i is
  // also result column i.
  for (size_t i = 0; i < std::size(cases); ++i) {
    create += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].Definition;
    select += (i ? ", c" : "c") + std::to_string(i);
  }
  // The extra column n comes last, is the one that cannot be null, and gets a quoted alias to keep
  // its mixed case. The table stays empty, as describing needs no rows.
  Ddl(create + ", n INTEGER NOT NULL)");
  isc_stmt_handle *statement;
  auto columns = Open(select + ", n AS \"Total\" FROM t", statement);
  // Stops the test here on a wrong count, since the loop below would index past the columns.
  ASSERT_EQ(columns->GetColumnCount(), static_cast<int>(std::size(cases)) + 1);
  for (int16_t i = 0; i < static_cast<int16_t>(std::size(cases)); ++i) {
    EXPECT_EQ(columns->GetColumnIscType(i), cases[i].IscType) << cases[i].Definition;
    EXPECT_EQ(columns->GetColumnScale(i), cases[i].Scale) << cases[i].Definition;
    EXPECT_EQ(columns->GetColumnSQLType(i), cases[i].Type) << cases[i].Definition;
    EXPECT_TRUE(columns->IsNullableColumn(i));
  }
  EXPECT_EQ(columns->GetColumnLength(16), 1); // Firebird 3's boolean is one byte
  // Indexes 14 and 16 are positions in cases: the binary blob and the boolean.
  EXPECT_TRUE(columns->IsBlobColumn(14));
  int16_t last = static_cast<int16_t>(std::size(cases));
  EXPECT_FALSE(columns->IsNullableColumn(last));
  // Name and alias differ: the server stores the unquoted n in upper case, while the quoted alias
  // keeps its form. FindColumn below matches that alias without regard to case.
  EXPECT_EQ(columns->GetColumnName(last), "N");
  EXPECT_EQ(columns->GetColumnAlias(last), "Total");
  EXPECT_EQ(columns->GetColumnTable(last), "T");
  EXPECT_EQ(columns->GetColumnOwner(last), "SYSDBA");
  EXPECT_EQ(columns->FindColumn("TOTAL"), last);
}

// A row of every type written through the parameter area, read by isql-fb
// and by the result area.
TEST_F(DbInterbaseSQLDAServer, RowOfEveryTypeRoundTrips) {
  Ddl("CREATE TABLE t (i INTEGER, s SMALLINT, n1 NUMERIC(4,1), n2 NUMERIC(9,2), "
      "n3 NUMERIC(18,2), n4 NUMERIC(18,6), b BIGINT, d DOUBLE PRECISION, f FLOAT, "
      "dt DATE, tm TIME, ts TIMESTAMP, c CHAR(5), v VARCHAR(20), bin BLOB SUB_TYPE 0, "
      "txt BLOB SUB_TYPE 1, bo BOOLEAN, vd VARCHAR(30), nul INTEGER)");
  // The 750 milliseconds follow the fraction through both readers: isql-fb prints it as .7500, and
  // ReadMicroseconds returns 750000.
  runtime::TDateTime stamp = runtime::EncodeDateTime(2026, 12, 12, 12, 0, 0, 750);
  // 9007199254740993 is 2 to the 53rd plus 1, which a double cannot hold, so a detour through
  // floating point would change it. The second date goes into the VARCHAR column vd, to show its
  // text form.
  Run("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {Value(-123456), Value(-32000), Value(-7.5), Value(19.99), Value(123456789012.34),
       Value(0.29), Value(int64_t{9007199254740993}), Value(3.25), Value(1.5), Value(stamp),
       Value(stamp), Value(stamp), Value("ab"), Value("ação €"),
       BlobValue(std::string("\0\1\2", 3)), BlobValue("texto ação"), Value(true), Value(stamp),
       Value(runtime::Variant::Null())},
      {stInteger, stShort, stFloat, stDouble, stDouble, stBigDecimal, stLong, stDouble, stFloat,
       stDate, stTime, stTimestamp, stString, stUnicodeString, stBinaryStream, stAsciiStream,
       stBoolean, stDate, stInteger});

  // The blobs are made printable by their length or a cast, and the null integer is turned into
  // -1, a value that was not inserted.
  std::map<std::string, std::string> isql =
      Isql("SELECT i, s, n1, n2, n3, n4, b, d, f, dt, tm, ts, c, v, OCTET_LENGTH(bin) AS binlen, "
           "CAST(txt AS VARCHAR(40)) AS txt, bo, vd, COALESCE(nul, -1) AS nul FROM t");
  // The names are in upper case because the server folds unquoted names. C keeps its padding here,
  // while ReadString further down drops it.
  std::map<std::string, std::string> expected = {{"I", "-123456"},
                                                 {"S", "-32000"},
                                                 {"N1", "-7.5"},
                                                 {"N2", "19.99"},
                                                 {"N3", "123456789012.34"},
                                                 {"N4", "0.290000"},
                                                 {"B", "9007199254740993"},
                                                 {"D", "3.250000000000000"},
                                                 {"F", "1.5"},
                                                 {"DT", "2026-12-12"},
                                                 {"TM", "12:00:00.7500"},
                                                 {"TS", "2026-12-12 12:00:00.7500"},
                                                 {"C", "ab   "},
                                                 {"V", "ação €"},
                                                 {"BINLEN", "3"},
                                                 {"TXT", "texto ação"},
                                                 {"BO", "<true>"},
                                                 {"VD", "2026-12-12"},
                                                 {"NUL", "-1"}};
  // A column missing from the output is looked up as an empty text, so it fails the comparison
  // instead of being skipped.
  for (const auto &[name, text] : expected)
    EXPECT_EQ(isql[name], text) << name;

  isc_stmt_handle *statement;
  // Runs in the transaction that Isql has just started, which sees the committed row.
  auto row = Open("SELECT * FROM t", statement);
  ASSERT_TRUE(Fetch(statement, *row));
  EXPECT_EQ(row->ReadInteger(0), -123456);
  EXPECT_EQ(row->ReadShort(1), -32000);
  EXPECT_EQ(row->ReadDouble(2), -7.5);
  // Cut toward zero, as in the area laid out by hand.
  EXPECT_EQ(row->ReadLong(2), -7);
  EXPECT_EQ(row->ReadDouble(3), 19.99);
  EXPECT_EQ(row->ReadDouble(4), 123456789012.34);
  // 0.29 was stored as 2900 with four decimals and rescaled by the server to six; it has to come
  // back equal.
  EXPECT_EQ(row->ReadValue(5), runtime::Variant(0.29));
  EXPECT_EQ(row->ReadLong(6), 9007199254740993);
  EXPECT_EQ(row->ReadValue(6), runtime::Variant(int64_t{9007199254740993}));
  EXPECT_EQ(row->ReadDouble(7), 3.25);
  EXPECT_EQ(row->ReadFloat(8), 1.5f);
  EXPECT_EQ(row->ReadDate(9), runtime::EncodeDate(2026, 12, 12));
  EXPECT_EQ(row->ReadTimestamp(9), runtime::EncodeDate(2026, 12, 12)); // at midnight
  EXPECT_EQ(row->ReadTime(10), runtime::EncodeTime(12, 0, 0, 0));
  // Times are read to the second, their fraction apart; the time of a
  // timestamp is its time of day.
  EXPECT_EQ(row->ReadMicroseconds(9), 0);
  EXPECT_EQ(row->ReadMicroseconds(10), 750000);
  EXPECT_EQ(row->ReadMicroseconds(11), 750000);
  // The fraction is dropped from the value, so the expected time ends in 0 milliseconds although
  // 750 were written.
  EXPECT_EQ(row->ReadTimestamp(11), runtime::EncodeDateTime(2026, 12, 12, 12, 0, 0, 0));
  EXPECT_EQ(row->ReadTime(11), runtime::EncodeTime(12, 0, 0, 0));
  EXPECT_EQ(row->ReadValue(11),
            runtime::Variant(runtime::EncodeDateTime(2026, 12, 12, 12, 0, 0, 0)));
  // A timestamp has no text form in this reader. The error names the field by its alias, which
  // helps to find it in a wide row.
  EXPECT_EQ(MessageOf<EDbIBConvertError>([&] { row->ReadString(11); }),
            "Conversion error for field \"TS\" to SQLType \"SQL_TIMESTAMP\"");
  EXPECT_EQ(row->ReadString(12), "ab");
  EXPECT_EQ(row->ReadValue(12), runtime::Variant("ab"));
  EXPECT_EQ(row->ReadString(13), "ação €");
  EXPECT_EQ(MessageOf<EDbIBConvertError>([&] { row->ReadQuad(13); }), "Unsupported data type 448");
  EXPECT_EQ(row->ReadString(14), std::string("\0\1\2", 3));
  // A binary blob comes back as a variant of bytes, a CHAR as a variant of text.
  EXPECT_EQ(row->ReadValue(14), BytesToVar({0, 1, 2}));
  EXPECT_EQ(row->ReadString(15), "texto ação");
  EXPECT_EQ(row->ReadString(16), "YES");
  EXPECT_TRUE(row->ReadBoolean(16));
  EXPECT_EQ(row->ReadString(17), "2026-12-12");
  EXPECT_TRUE(row->IsColumnNull(18));
  EXPECT_TRUE(row->ReadValue(18).IsEmpty());
  EXPECT_EQ(MessageOf<EDbIBConvertError>([&] { row->ReadQuad(18); }), "Invalid State.");
  // One row was inserted, so the second fetch has to report the end and not an error.
  EXPECT_FALSE(Fetch(statement, *row));
}

TEST_F(DbInterbaseSQLDAServer, BlobsRoundTripByteForByte) {
  Ddl("CREATE TABLE t (id INTEGER, b BLOB SUB_TYPE 0, txt BLOB SUB_TYPE 1)");
  // 102,400 bytes are more than one segment can carry, so both directions have to work in pieces.
  // As 7 is odd, the pattern runs through all 256 byte values, zero included.
  std::string bytes(100 * 1024, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 7 % 256);
  Run("INSERT INTO t VALUES (1, ?, ?)", {BlobValue(bytes), BlobValue("ação €")},
      {stBinaryStream, stAsciiStream});
  // No stream stores null; an empty blob leaves the parameter as prepared.
  Run("INSERT INTO t VALUES (2, ?, ?)", {Value(runtime::Variant::Null()), BlobValue("segunda")},
      {stBinaryStream, stAsciiStream});

  std::map<std::string, std::string> isql =
      Isql("SELECT OCTET_LENGTH(b) AS len, CAST(txt AS VARCHAR(20)) AS txt FROM t WHERE id = 1");
  EXPECT_EQ(isql["LEN"], "102400");
  EXPECT_EQ(isql["TXT"], "ação €");

  isc_stmt_handle *statement;
  auto rows = Open("SELECT b, txt FROM t ORDER BY id", statement);
  ASSERT_TRUE(Fetch(statement, *rows));
  EXPECT_EQ(rows->ReadBlobAsString(0), bytes);
  EXPECT_EQ(BytesToString(rows->ReadBytes(0)), bytes);
  // The stream starts out longer than the blob, so leftover x bytes would show if the read did not
  // replace the old content. Its position must be back at the start afterwards.
  runtime::TMemoryStream stream(std::string(200000, 'x'));
  rows->ReadBlobIntoStream(0, stream);
  EXPECT_EQ(stream.DataString(), bytes);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(rows->ReadBlobAsVariant(0), BytesToVar(StringToBytes(bytes)));
  // The cached first row gives way to the second row's own blob.
  EXPECT_EQ(rows->ReadValue(1), BytesToVar(StringToBytes("ação €")));
  EXPECT_EQ(rows->ReadString(1), "ação €");
  ASSERT_TRUE(Fetch(statement, *rows));
  EXPECT_EQ(rows->ReadString(1), "segunda");
  EXPECT_EQ(rows->ReadValue(1), BytesToVar(StringToBytes("segunda")));
  // The blob column of the second row is null, so the first row's content must not be returned for
  // it.
  EXPECT_TRUE(rows->IsColumnNull(0));
  EXPECT_EQ(MessageOf<EDbIBConvertError>([&] { rows->ReadBlobAsString(0); }), "Invalid State.");
}

TEST_F(DbInterbaseSQLDAServer, BindingChecksCountAndTypes) {
  Ddl("CREATE TABLE t (v VARCHAR(10), b BLOB SUB_TYPE 0)");
  const std::string sql = "INSERT INTO t VALUES (?, ?)";
  isc_stmt_handle &statement = Prepare(sql);
  auto params = Params();
  // The statement has two parameters and one value is given. The message takes the given count
  // first and the expected one second.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] {
              BindInterbaseParameters(driver_, sql, {Value("a")}, *params, &statement, 3, 1,
                                      {stString});
            }),
            runtime::Format(SInputParamCountUnlike, 1, 2));
  // The failed call had already described the statement: the area has its two columns, which is
  // how the mismatch was found.
  EXPECT_EQ(params->GetColumnCount(), 2);
  EXPECT_EQ(MessageOf<EDbIBConvertError>([&] {
              // The count is right this time, and the unknown type of the second value is what
              // raises.
              BindInterbaseParameters(driver_, sql, {Value("a"), Value(1)}, *params, &statement, 3,
                                      2, {stString, stUnknown});
            }),
            "Unsupported parameter type");
  // An empty blob stores nothing: the identifier stays zero and not null.
  TDbVariant empty;
  DefaultVariantManager()->SetAsInterface(empty, std::make_shared<TDbAbstractBlob>());
  // The same statement and area are bound again after two failures, so a refused bind must leave
  // both usable.
  BindInterbaseParameters(driver_, sql, {Value("a"), empty}, *params, &statement, 3, 2,
                          {stString, stBinaryStream});
  const XSQLVAR &blob = params->GetDescriptor()->sqlvar[1];
  EXPECT_EQ(blob.sqltype, SQL_BLOB + 1);
  EXPECT_EQ(*blob.sqlind, 0);
  // A blob identifier takes eight bytes, so it is read here as one 64-bit number.
  EXPECT_EQ(Get<int64_t>(*params, 1), 0);
  // Bytes go into text as they are and into a blob as a blob.
  Run(sql, {Value("raw"), Value(std::string("\0\xFF", 2))}, {stBytes, stBytes});
  isc_stmt_handle *select;
  auto row = Open("SELECT v, b FROM t", select);
  // The row comes from Run, which uses an area of its own; the parameters bound above were not
  // executed.
  ASSERT_TRUE(Fetch(select, *row));
  EXPECT_EQ(row->ReadString(0), "raw");
  EXPECT_EQ(BytesToString(row->ReadBytes(1)), std::string("\0\xFF", 2));
  auto number = MakeArea<TDbParamsSQLDA>({{SQL_LONG, 0, 4}});
  // Bytes fit text and blob parameters; a number refuses them.
  EXPECT_EQ(MessageOf<EDbIBConvertError>([&] { number->StoreBytes(0, {1}); }),
            "Unsupported parameter type");
  // A null blob value is a null parameter.
  BindInterbaseParameters(driver_, sql, {Value("a"), Value(runtime::Variant::Null())}, *params,
                          &statement, 3, 2, {stString, stBinaryStream});
  // blob still refers to the descriptor taken before, so binding again has to leave the area in
  // place. The indicator moves from 0 to -1.
  EXPECT_EQ(*blob.sqlind, -1);
}
