/*
 * Exercises the cached result set: cursor moves, the buffering of row changes, and their posting
 * at once or later. The fixture pairs a three-row set with a test resolver that records each post
 * as text, so a test can compare both what was sent and what the rows look like afterwards. Tests
 * in cached mode gather changes first and send them through PostUpdates or by switching the mode
 * off. The last tests build in-memory sets from column lists alone and use them without a
 * resolver.
 */
#include <gtest/gtest.h>

#include "db/core/cached_result_set.h"
#include "db/core/messages.h"
#include "db/core/tests/test_driver.h"
#include "platform/runtime/format.h"

#include "platform/testing/test_support.h"

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::test;
using vekt::testing::MessageOf;
using enum TDbSQLType;

namespace {
// A cached set of (id integer, nome string(10)) with rows 1/a, 2/b, 3/c,
// scrollable and updatable, posting to a test resolver.
class TNotas : public TDbAbstractCachedResultSet {
public:
  // The rows are written straight through the row accessor rather than by InsertRow, so they start
  // unmodified and leave nothing pending.
  TNotas() : TDbAbstractCachedResultSet(nullptr, "SELECT id, nome FROM notas", nullptr) {
    for (auto [label, type, precision] :
         {std::tuple{"id", stInteger, 0}, std::tuple{"nome", stString, 10}}) {
      auto column = std::make_unique<TDbColumnInfo>();
      column->ColumnLabel = label;
      column->ColumnType = type;
      column->Precision = precision;
      columnsInfo_.push_back(std::move(column));
    }
    SetType(rtScrollInsensitive);
    SetConcurrency(rcUpdatable);
    Open();
    for (auto [id, nome] : {std::pair{1, "a"}, std::pair{2, "b"}, std::pair{3, "c"}}) {
      rowAccessor_->SetRowBuffer(AppendRow());
      rowAccessor_->SetInt(1, id);
      rowAccessor_->SetString(2, nome);
    }
    // Detaches the accessor from the last appended row; until a test moves the cursor, reading a
    // column is refused.
    rowAccessor_->SetRowBuffer(nullptr);
  }
  // Opens the protected list of saved rows to the tests, which count its entries: one for each
  // changed row, however often it changed.
  size_t Pending() const { return savedRows_.size(); }
};

class CachedResultSetTest : public ::testing::Test {
protected:
  // Every test gets its own set and resolver, so recorded calls and the fail flag do not carry
  // over. The set starts in immediate mode; tests of cached updates switch it over themselves.
  void SetUp() override {
    notas_ = std::make_shared<TNotas>();
    resolver_ = std::make_shared<TTestResolver>();
    notas_->SetResolver(resolver_);
  }
  // Every row as "id,nome" with its state letter: u, m, i or d.
  std::vector<std::string> Rows() {
    // Walks with the set's own cursor and puts it back afterwards, so a test can go on from the
    // row it stood on. Deleted rows are visited too. The deleted state is asked first and so wins
    // over the other two.
    std::vector<std::string> rows;
    const int current = notas_->GetRow();
    notas_->BeforeFirst();
    while (notas_->Next()) {
      const char *state = notas_->RowDeleted()    ? "d"
                          : notas_->RowInserted() ? "i"
                          : notas_->RowUpdated()  ? "m"
                                                  : "u";
      rows.push_back(notas_->GetString(1) + "," + notas_->GetString(2) + " " + state);
    }
    notas_->MoveAbsolute(current);
    return rows;
  }
  // Leaves the cursor on the new row when it succeeds. In immediate mode InsertRow also posts, so
  // a failing resolver throws from here.
  void Insert(int id, const std::string &nome) {
    notas_->MoveToInsertRow();
    notas_->UpdateInt(1, id);
    notas_->UpdateString(2, nome);
    notas_->InsertRow();
  }
  std::shared_ptr<TNotas> notas_;
  std::shared_ptr<TTestResolver> resolver_;
};
} // namespace

// With three rows, position 4 is the place after the last: moving there returns false but does
// move, whereas 5 and -1 leave the cursor where it is. That is why Previous then lands on row 3.
TEST_F(CachedResultSetTest, MovesOverTheRowsAndRefusesWhatItCannot) {
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { notas_->GetInt(1); }), "Row data is not available");
  EXPECT_TRUE(notas_->MoveAbsolute(3));
  EXPECT_EQ(notas_->GetString(2), "c");
  EXPECT_FALSE(notas_->MoveAbsolute(4)); // after the last
  EXPECT_EQ(notas_->GetRow(), 4);
  EXPECT_TRUE(notas_->IsAfterLast());
  EXPECT_FALSE(notas_->MoveAbsolute(5)); // refused in place
  EXPECT_EQ(notas_->GetRow(), 4);
  EXPECT_FALSE(notas_->MoveAbsolute(-1));
  EXPECT_TRUE(notas_->Previous());
  EXPECT_EQ(notas_->GetInt(1), 3);
  // Compares rows 1 and 2 by column 1, where 1 is less than 2: -1 ascending, and the sign turns
  // when the flag is false.
  EXPECT_EQ(notas_->CompareRows(1, 2, {1}, {true}), -1);
  EXPECT_EQ(notas_->CompareRows(1, 2, {1}, {false}), 1);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { notas_->Open(); }), "Resultset is already open");
  // Two different refusals: before the first row there is no row data at all, while the insert row
  // exists but is still empty.
  notas_->BeforeFirst();
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { notas_->UpdateRow(); }), "Row data is not available");
  notas_->MoveToInsertRow();
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { notas_->UpdateRow(); }), "Cannot update an empty row");
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { notas_->DeleteRow(); }), "Cannot delete an empty row");

  notas_->SetConcurrency(rcReadOnly);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { notas_->UpdateInt(1, 9); }),
            "Operation is not allowed in READ ONLY mode");
  // The cursor is put on row 2 before the type changes, so First would have to go backwards.
  notas_->MoveAbsolute(2);
  notas_->SetType(rtForwardOnly);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { notas_->First(); }),
            "Operation is not allowed in FORWARD ONLY mode");
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { notas_->CompareRows(1, 2, {1}, {true}); }),
            "Operation is not allowed in FORWARD ONLY mode");
  notas_->Close();
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { notas_->MoveAbsolute(1); }),
            "Operation is not allowed for closed dataset");
}

// Each recorded call shows the old row, then the new one; an insert or a delete shows the same
// values on both sides. The resolver is asked for defaults before the insert is posted.
TEST_F(CachedResultSetTest, ImmediateUpdatesPostAtOnce) {
  notas_->MoveAbsolute(2);
  notas_->UpdateRow(); // no setter: nothing to post
  EXPECT_TRUE(resolver_->calls.empty());
  notas_->UpdateString(2, "bb");
  EXPECT_EQ(notas_->GetString(2), "bb");
  notas_->UpdateRow();
  Insert(4, "d");
  notas_->MoveAbsolute(1);
  notas_->DeleteRow();
  EXPECT_EQ(resolver_->calls, (std::vector<std::string>{"upd 2,b -> 2,bb", "defaults 4,d",
                                                        "ins 4,d -> 4,d", "del 1,a -> 1,a"}));
  // Once posted, the updated and the inserted row count as unmodified. The deleted row stays in
  // the list, and Rows returns the cursor to it, so the UpdateRow below is refused.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1,a d", "2,bb u", "3,c u", "4,d u"}));
  EXPECT_FALSE(notas_->IsPendingUpdates());
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { notas_->UpdateRow(); }),
            "Cannot update a deleted row");
}

// Row 3 changes, then row 1, then row 3 again. Row 3 keeps its first place in the order and its
// first saved values, so one update goes from c to c2 and the middle value c1 is never sent.
TEST_F(CachedResultSetTest, CachedUpdatesPostOnceInTheOrderOfTheChanges) {
  notas_->SetCachedUpdates(true);
  notas_->MoveAbsolute(3);
  notas_->UpdateString(2, "c1");
  notas_->UpdateRow();
  notas_->MoveAbsolute(1);
  notas_->UpdateString(2, "a1");
  notas_->UpdateRow();
  notas_->MoveAbsolute(3);
  notas_->UpdateString(2, "c2");
  notas_->UpdateRow();
  EXPECT_TRUE(resolver_->calls.empty());
  EXPECT_EQ(notas_->Pending(), 2u); // one entry per row

  notas_->MoveToInitialRow();
  EXPECT_EQ(notas_->GetString(2), "c"); // before the first change
  // Leaving cached mode posts whatever is pending.
  notas_->SetCachedUpdates(false);
  EXPECT_EQ(resolver_->calls, (std::vector<std::string>{"upd 3,c -> 3,c2", "upd 1,a -> 1,a1"}));
  // The saved copy shown by MoveToInitialRow is gone: the row is shown again.
  EXPECT_EQ(notas_->GetString(2), "c2");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1,a1 u", "2,b u", "3,c2 u"}));
}

// The two changes cancel out: the entry goes away, so not even the defaults are asked for. The row
// itself stays in the set, marked as deleted.
TEST_F(CachedResultSetTest, InsertThenDeleteSendsNothing) {
  notas_->SetCachedUpdates(true);
  Insert(4, "d");
  EXPECT_TRUE(notas_->RowInserted());
  notas_->DeleteRow();
  EXPECT_TRUE(notas_->RowDeleted());
  EXPECT_FALSE(notas_->IsPendingUpdates());
  notas_->PostUpdates();
  EXPECT_TRUE(resolver_->calls.empty());
  EXPECT_EQ(Rows().back(), "4,d d");
}

// Four rows are changed: one inserted, two updated, one deleted. RevertRecord gives back only the
// current row, which leaves three entries; CancelUpdates then gives back the others.
TEST_F(CachedResultSetTest, CancelAndRevertGiveTheSavedStateBack) {
  notas_->SetCachedUpdates(true);
  Insert(4, "d");
  notas_->MoveAbsolute(2);
  notas_->UpdateString(2, "bb");
  notas_->UpdateRow();
  notas_->MoveAbsolute(1);
  notas_->DeleteRow();
  notas_->MoveAbsolute(3);
  notas_->UpdateString(2, "cc");
  notas_->UpdateRow();
  notas_->RevertRecord();
  EXPECT_EQ(notas_->GetString(2), "c");
  EXPECT_EQ(notas_->Pending(), 3u);
  notas_->MoveAbsolute(2);
  // Shows the saved copy of row 2 just before CancelUpdates drops the saved rows, so the set has
  // to return to the row's own buffer.
  notas_->MoveToInitialRow();
  notas_->CancelUpdates();
  EXPECT_EQ(notas_->GetString(2), "b"); // not left on a freed copy
  // A cancelled insert has no earlier state to return to, so its row is marked as deleted instead
  // of being removed.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1,a u", "2,b u", "3,c u", "4,d d"}));
  EXPECT_FALSE(notas_->IsPendingUpdates());
  EXPECT_TRUE(resolver_->calls.empty());
}

// The insert row has a buffer of its own: what is typed there is dropped on leaving it without
// InsertRow, and row 2 still reads b. Edits to row 2 also go to a copy first, which
// CancelRowUpdates discards.
TEST_F(CachedResultSetTest, TheInsertRowLeavesTheCurrentRowAlone) {
  notas_->MoveAbsolute(2);
  notas_->MoveToInsertRow();
  notas_->UpdateString(2, "novo");
  EXPECT_EQ(notas_->GetString(2), "novo");
  notas_->MoveToCurrentRow();
  EXPECT_EQ(notas_->GetString(2), "b");
  notas_->UpdateString(2, "edit");
  notas_->CancelRowUpdates(); // the edit copy is dropped
  EXPECT_EQ(notas_->GetString(2), "b");
  EXPECT_TRUE(resolver_->calls.empty());
}

TEST_F(CachedResultSetTest, AFailedImmediatePostLeavesThingsAsTheyWere) {
  resolver_->fail = true;
  notas_->MoveAbsolute(2);
  // Caught by hand because the error code is checked as well as the text. If nothing were thrown,
  // the message would stay empty and the comparison below would fail.
  std::string message;
  try {
    Insert(4, "d");
  } catch (const EDbSQLException &e) {
    message = e.Message();
    EXPECT_EQ(e.ErrorCode(), -1);
  }
  EXPECT_EQ(message, "post failed");
  // The row added for the insert has been taken out again, so the count is back at three.
  EXPECT_EQ(notas_->GetLastRowNo(), 3);
  notas_->MoveToInsertRow();
  EXPECT_TRUE(notas_->IsNull(1)); // the insert row is empty
  EXPECT_TRUE(notas_->IsNull(2));

  notas_->MoveAbsolute(2);
  notas_->UpdateString(2, "bb");
  EXPECT_THROW(notas_->UpdateRow(), EDbSQLException);
  // The failed update has restored the old value, and the failed delete below leaves the row
  // undeleted; neither leaves an entry pending.
  EXPECT_EQ(notas_->GetString(2), "b");
  EXPECT_THROW(notas_->DeleteRow(), EDbSQLException);
  EXPECT_FALSE(notas_->RowDeleted());
  EXPECT_FALSE(notas_->IsPendingUpdates());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1,a u", "2,b u", "3,c u"}));
}

// A post that fails while switching modes must lose nothing: the set stays in cached mode with
// both entries, and a later switch sends them.
TEST_F(CachedResultSetTest, AFailedSwitchKeepsTheRowsPendingInCachedMode) {
  notas_->SetCachedUpdates(true);
  notas_->MoveAbsolute(1);
  notas_->UpdateString(2, "a1");
  notas_->UpdateRow();
  notas_->MoveAbsolute(2);
  notas_->UpdateString(2, "b1");
  notas_->UpdateRow();
  resolver_->fail = true;
  EXPECT_THROW(notas_->SetCachedUpdates(false), std::runtime_error);
  EXPECT_TRUE(notas_->IsCachedUpdates());
  EXPECT_EQ(notas_->Pending(), 2u);
  // Changing a pending row again touches only its own entry.
  notas_->MoveAbsolute(1);
  notas_->UpdateString(2, "a2");
  notas_->UpdateRow();
  // Row 1 is now updated twice and deleted, all in its one entry: a single delete goes out, with
  // the original a as the old value, still ahead of row 2. The failed attempt left no call in the
  // resolver's list.
  notas_->DeleteRow();
  resolver_->fail = false;
  notas_->SetCachedUpdates(false);
  EXPECT_EQ(resolver_->calls, (std::vector<std::string>{"del 1,a -> 1,a2", "upd 2,b -> 2,b1"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1,a2 d", "2,b1 u", "3,c u"}));
}

// A failure after the row's change was written (reading the key the
// server gave it) leaves the change posted and says so, at once and in
// cached updates: nothing stays pending to be written again.
TEST_F(CachedResultSetTest, AFailureAfterTheWriteLeavesTheRowPosted) {
  // Lets the base class record the post first and only then throws, so the row counts as written
  // although the call fails. The exception type is what sets this case apart from a plain failure,
  // where the change is taken back or stays pending.
  class TKeyNotRead : public TTestResolver {
  public:
    void PostUpdates(const std::shared_ptr<IDbCachedResultSet> &sender, TDbRowUpdateType updateType,
                     TDbRowAccessor &oldRow, TDbRowAccessor &newRow) override {
      TTestResolver::PostUpdates(sender, updateType, oldRow, newRow);
      throw EDbWrittenRowException(-1, "key not read");
    }
  };
  auto resolver = std::make_shared<TKeyNotRead>();
  notas_->SetResolver(resolver);
  // Builds the expected text from the same format constant as the set uses; only the row number
  // differs between the two cases.
  const auto written = [](int row) {
    return runtime::Format(SPostPartlyWritten, "key not read", 1, 1,
                           runtime::Format("row %d inserted", row));
  };
  // In immediate mode the exception comes out of InsertRow, yet row 4 stays in the set as posted.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { Insert(4, "d"); }), written(4));
  EXPECT_FALSE(notas_->IsPendingUpdates());
  notas_->SetCachedUpdates(true);
  // In cached mode the insert itself succeeds and the same failure appears only at PostUpdates.
  Insert(5, "e");
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { notas_->PostUpdates(); }), written(5));
  EXPECT_FALSE(notas_->IsPendingUpdates());
  EXPECT_NO_THROW(notas_->PostUpdates()); // nothing left to write
  EXPECT_EQ(resolver->calls, (std::vector<std::string>{"defaults 4,d", "ins 4,d -> 4,d",
                                                       "defaults 5,e", "ins 5,e -> 5,e"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1,a u", "2,b u", "3,c u", "4,d u", "5,e u"}));
}

// Type and concurrency start as forward-only and read-only, so both are changed before rows are
// added and visited in any order. Without a resolver, changes take effect in memory at once.
TEST(VirtualResultSet, KeepsRowsInMemoryWithoutAResolver) {
  TDbColumnInfoList columns;
  columns.push_back(std::make_unique<TDbColumnInfo>());
  columns[0]->ColumnLabel = "TABLE_NAME";
  columns[0]->ColumnType = stString;
  columns[0]->Precision = 255;
  auto rows = std::make_shared<TDbVirtualResultSet>(columns, "");
  EXPECT_EQ(rows->GetType(), rtForwardOnly);
  EXPECT_EQ(rows->GetConcurrency(), rcReadOnly);
  rows->SetType(rtScrollInsensitive);
  rows->SetConcurrency(rcUpdatable);
  for (const char *name : {"nfe", "item", "fatura"}) {
    rows->MoveToInsertRow();
    rows->UpdateString(1, name);
    rows->InsertRow();
  }
  rows->BeforeFirst();
  rows->Last();
  EXPECT_EQ(rows->GetRow(), 3);
  rows->MoveAbsolute(2);
  // Deleting only marks the row: it can still be read and still counts among the three.
  rows->DeleteRow();
  EXPECT_TRUE(rows->RowDeleted());
  EXPECT_EQ(rows->GetString(1), "item");
  EXPECT_EQ(rows->GetLastRowNo(), 3);
  rows->MoveAbsolute(1);
  EXPECT_FALSE(rows->RowInserted()); // posted at once: unmodified
}

// Every byte a stream has left.
static std::string StreamBytes(runtime::TStream &stream) {
  // Reads from the stream's current position in chunks of up to 64 bytes until a read returns
  // nothing, and appends by length so that zero bytes are kept.
  std::string bytes;
  char chunk[64];
  for (int64_t n; (n = stream.Read(chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<size_t>(n));
  return bytes;
}

// The by-name forms reach the column whose label matches, in any case,
// wherever it stands: a row written only by name reads back only by name.
TEST(VirtualResultSet, WritesAndReadsEachKindByColumnName) {
  // Labels are lower case here, while the updates below use upper or mixed case, so a lookup that
  // minds case would fail. Each column has its own kind, so a value that reached the wrong column
  // would show.
  TDbColumnInfoList columns;
  for (auto [label, type] :
       {std::pair{"byte", stByte}, std::pair{"float", stFloat}, std::pair{"double", stDouble},
        std::pair{"decimal", stBigDecimal}, std::pair{"long", stLong}, std::pair{"pchar", stString},
        std::pair{"unicode", stUnicodeString}, std::pair{"bytes", stBytes},
        std::pair{"date", stDate}, std::pair{"time", stTime}, std::pair{"stamp", stTimestamp},
        std::pair{"ascii", stAsciiStream}, std::pair{"wide", stUnicodeStream},
        std::pair{"binary", stBinaryStream}, std::pair{"value", stInteger}}) {
    auto column = std::make_unique<TDbColumnInfo>();
    column->ColumnLabel = label;
    column->ColumnType = type;
    column->Precision = 20;
    columns.push_back(std::move(column));
  }
  auto rows = std::make_shared<TDbVirtualResultSet>(columns, "");
  rows->SetType(rtScrollInsensitive);
  rows->SetConcurrency(rcUpdatable);
  // A whole number for the date, a fraction for the time, and both together for the timestamp.
  const runtime::TDateTime date(46000), time(0.75), stamp(46000.5);
  // The lengths are given because these bytes contain zeros, at which a plain C string would end.
  runtime::TMemoryStream ascii("texto"), wide(std::string("w\0i\0", 4)),
      binary(std::string("\x01\x00\xff", 3));
  rows->MoveToInsertRow();
  rows->UpdateByteByName("BYTE", -7);
  rows->UpdateFloatByName("Float", 1.5f);
  rows->UpdateDoubleByName("DOUBLE", -2.25);
  rows->UpdateBigDecimalByName("decimal", 1234.5678);
  // Larger than a 32-bit integer can hold, so a narrowing on the way in or out would change it.
  rows->UpdateLongByName("LONG", 3000000000);
  rows->UpdatePCharByName("PCHAR", "ação");
  rows->UpdateUnicodeStringByName("UNICODE", u"ação");
  rows->UpdateBytesByName("BYTES", TByteDynArray{0, 1, 255});
  rows->UpdateDateByName("DATE", date);
  rows->UpdateTimeByName("TIME", time);
  rows->UpdateTimestampByName("STAMP", stamp);
  rows->UpdateAsciiStreamByName("ASCII", &ascii);
  rows->UpdateUnicodeStreamByName("WIDE", &wide);
  rows->UpdateBinaryStreamByName("BINARY", &binary);
  rows->UpdateValueByName("VALUE", Int(42));
  rows->InsertRow();

  ASSERT_TRUE(rows->First());
  EXPECT_EQ(rows->GetByteByName("byte"), -7);
  EXPECT_EQ(rows->GetFloatByName("float"), 1.5f);
  EXPECT_EQ(rows->GetDoubleByName("double"), -2.25);
  EXPECT_EQ(rows->GetBigDecimalByName("decimal"), 1234.5678);
  EXPECT_EQ(rows->GetLongByName("long"), 3000000000);
  EXPECT_EQ(rows->GetStringByName("pchar"), "ação");
  EXPECT_EQ(rows->GetUnicodeStringByName("unicode"), u"ação");
  EXPECT_EQ(rows->GetBytesByName("bytes"), (TByteDynArray{0, 1, 255}));
  EXPECT_EQ(rows->GetDateByName("date"), date);
  EXPECT_EQ(rows->GetTimeByName("time"), time);
  EXPECT_EQ(rows->GetTimestampByName("stamp"), stamp);
  EXPECT_EQ(StreamBytes(*rows->GetAsciiStreamByName("ascii")), "texto");
  EXPECT_EQ(StreamBytes(*rows->GetUnicodeStreamByName("wide")), std::string("w\0i\0", 4));
  EXPECT_EQ(StreamBytes(*rows->GetBinaryStreamByName("binary")), std::string("\x01\x00\xff", 3));
  // The blob and the stream are two ways to the same column and must give the same bytes.
  EXPECT_EQ(rows->GetBlobByName("binary")->GetString(), std::string("\x01\x00\xff", 3));
  EXPECT_EQ(rows->GetIntByName("value"), 42);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->UpdateByteByName("nenhuma", 1); }),
            "Column with name \"nenhuma\" was not found");
}

// Moves count from the current row: 1 + 2 is row 3, then 3 - 1 is row 2. From there 2 + 2 is 4,
// one past the last of the three rows, so the move returns false and the cursor stands after the
// last.
TEST(VirtualResultSet, MovesRelativelyAndKnowsTheFirstRow) {
  TDbColumnInfoList columns;
  columns.push_back(std::make_unique<TDbColumnInfo>());
  columns[0]->ColumnType = stInteger;
  auto rows = std::make_shared<TDbVirtualResultSet>(columns, "");
  rows->SetType(rtScrollInsensitive);
  rows->SetConcurrency(rcUpdatable);
  for (int n : {10, 20, 30}) {
    rows->MoveToInsertRow();
    rows->UpdateInt(1, n);
    rows->InsertRow();
  }
  ASSERT_TRUE(rows->First());
  EXPECT_TRUE(rows->IsFirst());
  EXPECT_TRUE(rows->MoveRelative(2));
  EXPECT_EQ(rows->GetInt(1), 30);
  EXPECT_FALSE(rows->IsFirst());
  EXPECT_TRUE(rows->MoveRelative(-1));
  EXPECT_EQ(rows->GetInt(1), 20);
  EXPECT_FALSE(rows->MoveRelative(2)); // past the last row
  EXPECT_TRUE(rows->IsAfterLast());
}

// Moving to the insert row is allowed; the refusal comes from InsertRow, and no row is left
// behind.
TEST(CachedResultSet, AReadOnlySetWithoutResolverRefusesToInsert) {
  TDbColumnInfoList columns;
  columns.push_back(std::make_unique<TDbColumnInfo>());
  columns[0]->ColumnType = stInteger;
  auto rows = std::make_shared<TDbAbstractCachedResultSet>(columns, "");
  rows->MoveToInsertRow();
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->InsertRow(); }),
            "Resolver is not specified for this ResultSet");
  EXPECT_EQ(rows->GetLastRowNo(), 0);
}
