/*
 * Checks how TDbAdoResultSet reads an ADO recordset over SQLite: moving between rows, getters by
 * type, nulls, column descriptions and recordsets it must refuse. A test fills table t, mostly
 * through the sqlite3 tool so that the data does not come from the driver under test, then opens
 * it with Select and compares the getters with literals. Next or a move has to land on a row
 * before a getter is used. Columns count from 1 here, while ADO's own field collection counts from
 * 0.
 */
#include "db/drivers/ado/result_set.h"

#include "db/core/messages.h"
#include "db/drivers/ado/tests/fixture.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/text.h"

namespace vekt::db::ado::testing {
namespace {
using enum TDbSQLType;
using vekt::testing::MessageOf;

class DbAdoResultSet : public DbAdo {
protected:
  void SetUp() override {
    DbAdo::SetUp();
    connection_ = OpenWritable();
  }
  // Builds the result set straight on a recordset, with a null statement, so these tests do not
  // pass through ExecuteQuery. The SQL text is handed over as well and comes back from GetSQL.
  std::shared_ptr<TDbAdoResultSet> Select(const std::string &sql) {
    return std::make_shared<TDbAdoResultSet>(nullptr, Query(*connection_, sql), sql);
  }
  std::shared_ptr<TDbAdoConnection> connection_;
};

TEST_F(DbAdoResultSet, NoRows) {
  connection_->ExecuteDirect("CREATE TABLE t (n INTEGER)");
  auto rs = Select("SELECT n FROM t");
  EXPECT_FALSE(rs->Next());
  EXPECT_EQ(rs->GetRow(), -1);
}

TEST_F(DbAdoResultSet, TheFirstNextStaysOnTheFirstRow) {
  Sqlite3("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (10), (20), (30);");
  auto rs = Select("SELECT n FROM t ORDER BY n");
  // ADO opens a recordset already standing on its first row, so the first Next must not advance:
  // if it did, 10 would be skipped and the read below would give 20.
  ASSERT_TRUE(rs->Next());
  EXPECT_EQ(rs->GetRow(), 1);
  EXPECT_EQ(rs->GetInt(1), 10);
  ASSERT_TRUE(rs->Next());
  EXPECT_EQ(rs->GetInt(1), 20);
  struct Case {
    int row;
    bool found;
    int value;
  };
  // Rows below 1 count back from the last: -1 the last, 0 the one before.
  for (const Case &c : {Case{3, true, 30}, Case{1, true, 10}, Case{-1, true, 30},
                        Case{0, true, 20}, Case{4, false, 0}, Case{-3, false, 0}}) {
    SCOPED_TRACE(c.row);
    // Moves are absolute, so a case does not depend on where the one before it left the cursor.
    // The value of a case that is not found is not read.
    EXPECT_EQ(rs->MoveAbsolute(c.row), c.found);
    if (c.found) {
      EXPECT_EQ(rs->GetInt(1), c.value);
    }
  }
  rs->MoveAbsolute(3);
  EXPECT_FALSE(rs->Next());
  EXPECT_EQ(rs->GetRow(), -1);
}

TEST_F(DbAdoResultSet, ReadsEachTypeAsTheSqlite3ToolShowsIt) {
  // These numbers compare exactly: 4294967301 is 2^32 + 5, which 32 bits would cut to 5, and 2.5
  // and 12345678.25 have exact binary forms, so EXPECT_EQ needs no tolerance.
  Sqlite3("CREATE TABLE t (i INTEGER, b BIGINT, s VARCHAR(10), x TEXT, r REAL, n NUMERIC(10,2),"
          " d DATE, ts TIMESTAMP, bin BLOB, f BOOLEAN);"
          "INSERT INTO t VALUES (-7, 4294967301, '  abc  ', 'long text', 2.5, 12345678.25,"
          " '2024-02-29', '2024-02-29 13:45:30', x'00010203040506070809', 1);");
  auto rs = Select("SELECT i, b, s, x, r, n, d, ts, bin, f FROM t");
  ASSERT_TRUE(rs->Next());
  EXPECT_EQ(rs->GetInt(1), -7);
  EXPECT_EQ(rs->GetLong(2), 4294967301);
  EXPECT_EQ(rs->GetString(3), "  abc"); // trailing blanks go, leading stay
  EXPECT_EQ(rs->GetString(4), "long text");
  EXPECT_EQ(rs->GetDouble(5), 2.5);
  EXPECT_EQ(rs->GetBigDecimal(6), 12345678.25);
  EXPECT_EQ(rs->GetDate(7).Value(), runtime::EncodeDate(2024, 2, 29).Value());
  // The date getter keeps the time of day.
  EXPECT_DOUBLE_EQ(rs->GetDate(8).Value(),
                   runtime::EncodeDateTime(2024, 2, 29, 13, 45, 30, 0).Value());
  // The length is given because the data starts with a zero byte, where a plain C string would
  // end.
  const std::string ten("\0\1\2\3\4\5\6\7\x08\x09", 10);
  EXPECT_EQ(rs->GetBlob(9)->GetString(), ten);
  const TByteDynArray bytes = rs->GetBytes(9);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ten);
  EXPECT_TRUE(rs->GetBoolean(10));
  EXPECT_EQ(Sqlite3("SELECT typeof(b), hex(bin) FROM t"), "integer|00010203040506070809\n");

  // SQLite's driver reports NUMERIC as DOUBLE (ADO 5).
  auto metadata = rs->GetMetadata();
  const std::pair<int, TDbSQLType> types[] = {{1, stInteger}, {2, stLong},   {3, stString},
                                              {5, stDouble},  {6, stDouble}, {7, stDate},
                                              {8, stTimestamp}, {9, stBinaryStream}};
  for (const auto &[column, type] : types) {
    SCOPED_TRACE(column);
    EXPECT_EQ(metadata->GetColumnType(column), type);
  }
}

TEST_F(DbAdoResultSet, NullsReadAsEmptyValues) {
  Sqlite3("CREATE TABLE t (i INTEGER, s VARCHAR(5), bin BLOB); INSERT INTO t VALUES (NULL, NULL, NULL);");
  auto rs = Select("SELECT i, s, bin FROM t");
  ASSERT_TRUE(rs->Next());
  for (int column = 1; column <= 3; ++column) {
    SCOPED_TRACE(column);
    EXPECT_TRUE(rs->IsNull(column));
    EXPECT_EQ(rs->GetString(column), "");
    // WasNull speaks of the latest getter call, so it has to follow GetString directly.
    EXPECT_TRUE(rs->WasNull());
    EXPECT_EQ(rs->GetInt(column), 0);
    EXPECT_EQ(rs->GetBlob(column), nullptr);
  }
}

TEST_F(DbAdoResultSet, AccentsAndEveryByteRoundTrip) {
  connection_->ExecuteDirect("CREATE TABLE t (s VARCHAR(20), bin BLOB)");
  std::string all;
  for (int i = 0; i < 256; ++i)
    all += static_cast<char>(i);
  Sqlite3("INSERT INTO t VALUES ('a\xC3\xA7\xC3\xA3o \xE2\x82\xAC', x'" +
          [&] {
            std::string hex;
            // The bytes are taken as unsigned char: from 0x80 up a signed char would be negative
            // and index before the digits. 0xE7 gives E, then 7.
            for (unsigned char c : all) {
              const char *digits = "0123456789ABCDEF";
              hex += digits[c >> 4];
              hex += digits[c & 15];
            }
            return hex;
          }() + "')");
  auto rs = Select("SELECT s, bin FROM t");
  ASSERT_TRUE(rs->Next());
  // The tool was given UTF-8; GetString returns one Windows-1252 byte per character, with the euro
  // sign as 0x80, and GetUnicodeString the same text in UTF-16.
  EXPECT_EQ(rs->GetString(1), "a\xE7\xE3o \x80");
  EXPECT_EQ(rs->GetUnicodeString(1), u"a\u00E7\u00E3o \u20AC");
  const TByteDynArray bytes = rs->GetBytes(2);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), all);
}

TEST_F(DbAdoResultSet, DescribesColumnsFromTheFieldsAndTheirFlags) {
  Sqlite3("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, s VARCHAR(10), x TEXT);"
          "INSERT INTO t (s, x) VALUES ('a', 'b');");
  auto rs = Select("SELECT id, s, x, s || 'z' AS computed FROM t");
  const TDbColumnInfoList &columns = rs->GetColumnsInfo();
  ASSERT_EQ(columns.size(), 4u);
  EXPECT_EQ(columns[1]->ColumnLabel, "s");
  EXPECT_EQ(columns[1]->Precision, 10);
  EXPECT_EQ(columns[1]->Nullable, 2); // not asked
  // What SQLite's driver tells through the column attributes and properties.
  auto recordset = Query(*connection_, rs->GetSQL());
  std::vector<TAdoColumnInfo> records = recordset->GetColumnInfo();
  // Four columns give five records: the one with ordinal 0 is the bookmark column, so record i
  // describes columns[i - 1].
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].Ordinal, 0);
  for (size_t i = 1; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    const TDbColumnInfo &column = *columns[i - 1];
    const bool mayWrite = records[i].Flags & (DBCOLUMNFLAGS_WRITE | DBCOLUMNFLAGS_WRITEUNKNOWN);
    const bool hasBase = !recordset->Get_Fields()
                              .Get_Item(static_cast<int>(i - 1))
                              .Get_Properties()
                              .Get_Item("BASECOLUMNNAME")
                              .Get_Value()
                              .IsNull();
    // ReadOnly and Writable are not opposites. A column that may be written but has no base column
    // is neither, while an AUTOINCREMENT column is read-only whatever its flags say.
    EXPECT_EQ(column.ReadOnly, !(mayWrite && !column.AutoIncrement));
    EXPECT_EQ(column.Writable, mayWrite && hasBase && !column.AutoIncrement);
    EXPECT_EQ(column.Searchable, !(records[i].Flags & DBCOLUMNFLAGS_ISLONG));
  }
  EXPECT_TRUE(columns[0]->AutoIncrement);
  EXPECT_FALSE(columns[0]->Writable);
  EXPECT_TRUE(columns[0]->ReadOnly);
  EXPECT_TRUE(columns[1]->Writable);
  // SQLite's driver flags its TEXT columns long: an ascii stream, not searchable.
  EXPECT_EQ(columns[2]->ColumnType, stAsciiStream);
  EXPECT_FALSE(columns[2]->Searchable);
  // A computed column: SQLite's driver calls it writable, so it is not read-only.
  EXPECT_FALSE(columns[3]->ReadOnly);
}

TEST_F(DbAdoResultSet, AClosedRecordsetCannotBeRead) {
  auto recordset = CoRecordset::Create();
  // The check sits in the constructor, so a recordset that was created but not opened, or a null
  // one, fails before there is a result set to use.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { TDbAdoResultSet(nullptr, recordset, ""); }),
            SCanNotRetrieveResultsetData);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { TDbAdoResultSet(nullptr, nullptr, ""); }),
            SCanNotRetrieveResultsetData);
  // A statement without rows leaves ADO's recordset closed.
  TAdoVariant affected;
  auto none = connection_->GetAdoConnection()->Execute("CREATE TABLE t (n INTEGER)", affected, 0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->Get_State(), adStateClosed);
  EXPECT_THROW(TDbAdoResultSet(nullptr, none, ""), EDbSQLException);
}
} // namespace
} // namespace vekt::db::ado::testing
