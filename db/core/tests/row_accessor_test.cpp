/*
 * Checks the accessor that stores typed column values in one flat row buffer. The buffer starts
 * with a header holding the row index and update type, and for each column a null byte and a slot
 * follow. Getters and setters work on the current row, which Alloc or SetRowBuffer provides, and
 * convert between the column's type and the one asked for. Copying, cloning and comparing take
 * buffers directly. Buffers have to be disposed explicitly, which also matters for the blobs that
 * stream slots refer to.
 */
#include <gtest/gtest.h>

#include "db/core/row_accessor.h"

#include "platform/runtime/format_settings.h"
#include "platform/testing/test_support.h"

using namespace vekt;
using namespace vekt::db;
using vekt::testing::MessageOf;
using enum TDbSQLType;

namespace {
// The number beside a type is its precision, which sets the size of string and byte slots.
TDbColumnInfoList Columns(std::vector<std::pair<TDbSQLType, int>> types) {
  TDbColumnInfoList columns;
  for (const auto &[type, precision] : types) {
    auto column = std::make_unique<TDbColumnInfo>();
    column->ColumnType = type;
    column->Precision = precision;
    columns.push_back(std::move(column));
  }
  return columns;
}

// An accessor over its own row, disposed at the end.
class Row {
public:
  explicit Row(std::vector<std::pair<TDbSQLType, int>> types) : accessor(Columns(types)) {
    accessor.Alloc();
  }
  // Runs even when an ASSERT leaves the test early, so the row and its blob references are still
  // released.
  ~Row() { accessor.Dispose(); }
  TDbRowAccessor accessor;
};

// Looks at the slots as well as the null bytes: a cleared row is filled with 1 throughout, and 1
// in a null byte means null.
bool AllNull(const TDbRowAccessor &accessor, const uint8_t *buffer) {
  for (int i = 0; i < accessor.GetColumnsSize(); ++i)
    if (buffer[TDbRowAccessor::RowHeaderSize + i] != 1)
      return false;
  return true;
}
} // namespace

TEST(RowAccessor, LaysOutColumnsAfterTheHeader) {
  TDbRowAccessor accessor(Columns({{stInteger, 0}, {stString, 10}, {stBoolean, 0}}));
  // The string takes 10 characters plus a terminator. Each offset adds one null byte and the slot
  // before it: 0, then 0+1+4=5, then 5+1+11=17. The columns end at 17+1+2=20, and a header of 6
  // bytes makes the row 26.
  EXPECT_EQ(accessor.GetColumnLengths(), (std::vector<int>{4, 11, 2}));
  EXPECT_EQ(accessor.GetColumnOffsets(), (std::vector<int>{0, 5, 17}));
  EXPECT_EQ(accessor.GetColumnsSize(), 20);
  EXPECT_EQ(accessor.GetRowSize(), 26);
  EXPECT_FALSE(accessor.GetHasBlobs());

  // Every type's slot; a blob slot holds one pointer (8 bytes here).
  TDbRowAccessor all(Columns({{stUnknown, 0},
                              {stByte, 0},
                              {stShort, 0},
                              {stLong, 0},
                              {stFloat, 0},
                              {stDouble, 0},
                              {stBigDecimal, 0},
                              {stUnicodeString, 3},
                              {stBytes, 5},
                              {stDate, 0},
                              {stTime, 0},
                              {stTimestamp, 0},
                              {stAsciiStream, 0},
                              {stUnicodeStream, 0},
                              {stBinaryStream, 0},
                              {stString, 0}}));
  // A time or moment keeps the microseconds read beside it.
  EXPECT_EQ(all.GetColumnLengths(),
            (std::vector<int>{0, 1, 2, 8, 4, 8, 10, 8, 7, 8, 12, 12, 8, 8, 8, 1}));
  // True because of the three stream columns. In the lengths above, a Unicode string of 3 takes
  // (3+1)*2=8 bytes, a byte column of 5 takes 7, and a string of precision 0 keeps just its
  // terminator.
  EXPECT_TRUE(all.GetHasBlobs());
}

TEST(RowAccessor, AllocatedAndClearedBuffers) {
  Row row({{stInteger, 0}, {stString, 0}});
  PDbRowBuffer buffer = row.accessor.GetRowBuffer();
  // A fresh buffer has row index 0, while a cleared one has -1, as checked further down.
  EXPECT_EQ(TDbRowAccessor::GetRowIndex(buffer), 0);
  EXPECT_TRUE(AllNull(row.accessor, buffer));
  row.accessor.SetInt(1, 5);
  row.accessor.SetString(2, "abc"); // precision 0: only the empty text fits
  bool isNull = true;
  EXPECT_EQ(row.accessor.GetString(2, isNull), "");
  // The text was cut to nothing, but the column was still written, so it holds an empty text and
  // not a null.
  EXPECT_FALSE(isNull);
  TDbRowAccessor::SetUpdateType(buffer, 2);
  TDbRowAccessor::SetRowIndex(buffer, 7);
  row.accessor.Clear();
  EXPECT_EQ(TDbRowAccessor::GetRowIndex(buffer), -1);
  EXPECT_EQ(TDbRowAccessor::GetUpdateType(buffer), 0);
  EXPECT_TRUE(AllNull(row.accessor, buffer));
  EXPECT_TRUE(row.accessor.IsNull(1));
}

TEST(RowAccessor, CopySharesBlobsCloneSeparatesThemMoveClears) {
  Row row({{stInteger, 0}, {stBinaryStream, 0}});
  TDbRowAccessor &a = row.accessor;
  a.SetInt(1, 42);
  bool isNull;
  // GetBlob on a null column puts a new blob into the row and returns it, so writing to the result
  // changes the row.
  a.GetBlob(2, isNull)->SetString("<NFe/>");
  std::shared_ptr<IDbBlob> original = a.GetBlobObject(a.GetRowBuffer(), 2);

  PDbRowBuffer copy = a.AllocBuffer();
  PDbRowBuffer clone = a.AllocBuffer();
  // CopyBuffer shares the blob, so a change through one row shows in the other. CloneBuffer gives
  // the target its own blob with the same content.
  a.CopyBuffer(a.GetRowBuffer(), copy);
  a.CloneBuffer(a.GetRowBuffer(), clone);
  EXPECT_EQ(a.GetBlobObject(copy, 2), original);
  EXPECT_NE(a.GetBlobObject(clone, 2), original);
  EXPECT_EQ(a.GetBlobObject(clone, 2)->GetString(), "<NFe/>");

  a.Clear(); // the source goes: both rows keep their blobs
  // Drops the test's own reference too, so that the copy can only be read if its row really holds
  // one.
  original.reset();
  EXPECT_EQ(a.GetBlobObject(copy, 2)->GetString(), "<NFe/>");
  EXPECT_EQ(a.GetBlobObject(clone, 2)->GetString(), "<NFe/>");

  // Moves the content into the accessor's current row and leaves the source cleared. The source
  // buffer itself stays allocated and is disposed below like the clone.
  a.MoveFrom(copy);
  EXPECT_EQ(TDbRowAccessor::GetRowIndex(copy), -1);
  EXPECT_TRUE(AllNull(a, copy));
  EXPECT_EQ(a.GetInt(1, isNull), 42);
  EXPECT_EQ(a.GetString(2, isNull), "<NFe/>");
  a.DisposeBuffer(copy);
  a.DisposeBuffer(clone);
  a.DisposeBuffer(nullptr);
}

TEST(RowAccessor, CompareBuffersOrdersNullsFirstOverWholeRanges) {
  // No row is allocated for the accessor itself. The test points it at b1 or b2 before setting
  // values.
  TDbRowAccessor a(Columns({{stInteger, 0},
                            {stUnicodeStream, 0},
                            {stString, 5},
                            {stBytes, 4},
                            {stBoolean, 0},
                            {stBigDecimal, 0}}));
  PDbRowBuffer b1 = a.AllocBuffer();
  PDbRowBuffer b2 = a.AllocBuffer();
  const auto compare = [&](TIntegerDynArray columns, TBooleanDynArray dirs) {
    return a.CompareBuffers(b1, b2, columns, dirs);
  };
  EXPECT_EQ(compare({1}, {true}), 0); // two nulls
  a.SetRowBuffer(b1);
  a.SetInt(1, 7);
  EXPECT_EQ(compare({1}, {true}), 1);
  EXPECT_EQ(compare({1}, {false}), -1);
  // The difference of these two values, 4000000000, does not fit in 32 bits, so a comparison by
  // plain subtraction could come out negative.
  a.SetInt(1, 2000000000);
  a.SetRowBuffer(b2);
  a.SetInt(1, -2000000000);
  EXPECT_GT(compare({1}, {true}), 0);
  EXPECT_EQ(compare({}, {}), 0);

  a.SetRowBuffer(b1);
  a.SetUnicodeString(2, u"ação");
  EXPECT_EQ(compare({2}, {true}), 1); // the other stream holds nothing
  a.SetRowBuffer(b2);
  // The texts differ at the second letter, where ç sorts after c, so b1 is the greater.
  a.SetUnicodeString(2, u"acao");
  EXPECT_EQ(compare({2}, {true}), 1);

  a.SetRowBuffer(b1);
  a.SetString(3, "b");
  a.SetBytes(4, {1, 2});
  a.SetBoolean(5, true);
  a.SetBigDecimal(6, 1.5L);
  a.SetRowBuffer(b2);
  a.SetString(3, "B");
  a.SetBytes(4, {1, 2, 0});
  a.SetBoolean(5, false);
  a.SetBigDecimal(6, 1.25L);
  // Text is not ordered by byte value here, since that would put "B" (66) before "b" (98).
  EXPECT_EQ(compare({3}, {true}), -1); // lower case first
  EXPECT_EQ(compare({4}, {true}), -1); // a prefix first
  EXPECT_EQ(compare({5}, {true}), 1);
  // 1.5 is greater than 1.25, and the descending direction turns 1 into -1.
  EXPECT_EQ(compare({6}, {false}), -1);
  a.DisposeBuffer(b1);
  a.DisposeBuffer(b2);
}

TEST(RowAccessor, ChecksTheRowAndTheConversion) {
  TDbRowAccessor a(Columns({{stBoolean, 0}, {stTime, 0}, {stString, 4}, {stUnicodeString, 4}}));
  bool isNull;
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { a.GetInt(1, isNull); }), "Row buffer is not assigned");
  a.Alloc();
  // Each call must fail before it changes the row. A text with a zero byte inside is refused
  // because string slots end at a zero: "a\0b" would read back as "a". Zeros at the end lose
  // nothing and are accepted below.
  const std::pair<std::function<void()>, const char *> refusals[] = {
      {[&] { a.GetInt(5, isNull); }, "Column with index 5 is not accessable"},
      {[&] { a.GetDate(1, isNull); },
       "Convertion is not possible for column 1 from Boolean to Date"},
      {[&] { a.SetDate(2, runtime::TDateTime(3)); },
       "Convertion is not possible for column 2 from Time to Date"},
      {[&] { a.GetBlob(3, isNull); }, "Cannot access blob record in column 3 with type String"},
      {[&] { a.SetBlob(1, nullptr); }, "Cannot access blob record in column 1 with type Boolean"},
      {[&] { a.SetString(3, std::string("a\0b", 3)); },
       "Column 3: a text with a zero byte inside cannot be kept in a string column"},
      {[&] { a.SetUnicodeString(4, std::u16string(u"a\0b", 3)); },
       "Column 4: a text with a zero byte inside cannot be kept in a string column"},
      {[&] { a.SetString(4, std::string("a\0b", 3)); },
       "Column 4: a text with a zero byte inside cannot be kept in a string column"},
  };
  for (const auto &[call, message] : refusals)
    EXPECT_EQ(MessageOf<EDbSQLException>(call), message);
  a.SetString(3, std::string("ab\0\0", 4)); // a C buffer's padding is no text
  EXPECT_EQ(a.GetString(3, isNull), "ab");
  a.SetUnicodeString(4, std::u16string(u"ab\0", 3));
  EXPECT_EQ(a.GetUnicodeString(4, isNull), u"ab");
  a.Dispose();
}

TEST(RowAccessor, ConvertsBetweenColumnTypes) {
  const runtime::FormatSettingsScope settings;
  // A comma here would turn 2.5 into "2,5" if the conversions followed the global settings. The
  // setting is shared by the process, so it is changed only after the scope object exists.
  runtime::FormatSettings().DecimalSeparator = ','; // SQL text keeps its '.'
  Row row({{stByte, 0},
           {stString, 4},
           {stDouble, 0},
           {stTimestamp, 0},
           {stBoolean, 0},
           {stString, 12},
           {stInteger, 0},
           {stUnicodeString, 3},
           {stLong, 0},
           {stDate, 0},
           {stBytes, 3}});
  TDbRowAccessor &a = row.accessor;
  bool isNull = true;

  a.SetInt(1, 300);
  // 300 is 256+44, and a byte keeps the 44.
  EXPECT_EQ(a.GetByte(1, isNull), 44); // the low 8 bits
  EXPECT_FALSE(isNull);
  a.SetString(2, "abcdef");
  // Text beyond the precision is cut without an error: six characters go in and four come out.
  EXPECT_EQ(a.GetString(2, isNull), "abcd");
  a.SetBoolean(2, true);
  EXPECT_EQ(a.GetString(2, isNull), "True");
  // The refusal comes before the write, so the column still reads "True" afterwards.
  EXPECT_THROW(a.SetString(2, std::string("a\0b", 3)), EDbSQLException); // not cut at the zero
  EXPECT_EQ(a.GetString(2, isNull), "True");

  a.SetDouble(3, 2.5);
  EXPECT_EQ(a.GetString(3, isNull), "2.5");
  a.SetBoolean(3, true);
  EXPECT_EQ(a.GetDouble(3, isNull), 1.0);
  a.SetString(3, "7.25");
  // The text "7.25" is parsed with a point, and reading it as an integer drops the fraction.
  EXPECT_EQ(a.GetInt(3, isNull), 7);

  a.SetTimestamp(4, runtime::TDateTime(3.75));
  // A moment is a count of days with the time as a fraction: 3.75 is day 3 at 18:00. The date is
  // the whole part and the time is the rest.
  EXPECT_EQ(a.GetDate(4, isNull).Value(), 3);
  EXPECT_EQ(a.GetTime(4, isNull).Value(), 0.75);
  a.SetString(4, "2024-01-31 08:05:09");
  EXPECT_EQ(a.GetString(4, isNull), "2024-01-31 08:05:09");
  a.SetDate(4, runtime::TDateTime(45322.5));
  // SetDate drops the half day before storing, so even the full timestamp getter finds midnight.
  EXPECT_EQ(a.GetTimestamp(4, isNull).Value(), 45322);

  a.SetString(5, "yes");
  EXPECT_TRUE(a.GetBoolean(5, isNull));
  EXPECT_EQ(a.GetString(5, isNull), "True");
  EXPECT_EQ(a.GetInt(5, isNull), 1);
  a.SetInt(5, 0);
  EXPECT_FALSE(a.GetBoolean(5, isNull));

  a.SetString(6, "1");
  // In a string column "1" does not read as true, while "yes" does in any mix of case.
  EXPECT_FALSE(a.GetBoolean(6, isNull));
  a.SetString(6, "YeS");
  EXPECT_TRUE(a.GetBoolean(6, isNull));
  a.SetString(6, "12x");
  // Text that is not wholly a number gives 0, not 12, and isNull stays false, so a caller cannot
  // tell it from a stored 0.
  EXPECT_EQ(a.GetInt(6, isNull), 0);
  EXPECT_FALSE(isNull);
  a.SetString(6, "5000000000");
  EXPECT_EQ(a.GetLong(6, isNull), 0); // read as a 32-bit integer
  a.SetDate(6, runtime::EncodeDate(2024, 1, 31));
  EXPECT_EQ(a.GetString(6, isNull), "2024-01-31");
  a.SetTime(6, runtime::EncodeTime(8, 5, 9, 0));
  EXPECT_EQ(a.GetString(6, isNull), "08:05:09");
  EXPECT_EQ(a.GetTime(6, isNull).Value(), runtime::EncodeTime(8, 5, 9, 0).Value());

  a.SetString(7, "-5");
  EXPECT_EQ(a.GetString(7, isNull), "-5");
  a.SetDouble(7, -7.9);
  // Fractions are cut toward zero, so -7.9 becomes -7 and not -8.
  EXPECT_EQ(a.GetInt(7, isNull), -7);
  EXPECT_EQ(a.GetBigDecimal(7, isNull), -7);

  a.SetUnicodeString(8, u"ação€");
  // The precision counts UTF-16 characters, not UTF-8 bytes: three are kept, though they take five
  // bytes as UTF-8.
  EXPECT_EQ(a.GetUnicodeString(8, isNull), u"açã");
  EXPECT_EQ(a.GetString(8, isNull), "açã");
  a.SetString(8, "€");
  EXPECT_EQ(a.GetUnicodeString(8, isNull), u"€");

  a.SetLong(9, 5000000000);
  EXPECT_EQ(a.GetLong(9, isNull), 5000000000);
  // 5000000000 less 4294967296 is 705032704.
  EXPECT_EQ(a.GetInt(9, isNull), 705032704); // cut to 32 bits
  EXPECT_EQ(a.GetFloat(9, isNull), 5e9f);

  a.SetTimestamp(10, runtime::TDateTime(45322.75));
  EXPECT_EQ(a.GetDate(10, isNull).Value(), 45322);

  a.SetBytes(11, {0x41, 0x00, 0x5C, 0x27});
  // The fourth byte is beyond the precision and is cut. Unlike a string column, a byte column
  // keeps a zero inside, even when read as text.
  EXPECT_EQ(a.GetBytes(11, isNull), (TByteDynArray{0x41, 0x00, 0x5C}));
  EXPECT_EQ(a.GetString(11, isNull), std::string("A\0\\", 3));
  a.SetBytes(11, {});
  // An empty array is stored as null, so the two cannot be told apart later.
  EXPECT_TRUE(a.IsNull(11));
  EXPECT_TRUE(a.GetBytes(11, isNull).empty());
  EXPECT_TRUE(isNull);

  a.SetPChar(2, nullptr);
  EXPECT_TRUE(a.IsNull(2));
  a.SetPChar(2, "xy");
  EXPECT_STREQ(a.GetPChar(2, isNull), "xy");
  // An integer slot has no text to point into, so the number is written out as text first.
  EXPECT_STREQ(a.GetPChar(7, isNull), "-7"); // through the accessor's own buffer
  a.SetNull(7);
  EXPECT_EQ(a.GetString(7, isNull), "");
  // The text alone would look like an empty string, and only the flag tells that it is null.
  EXPECT_TRUE(isNull);
}

TEST(RowAccessor, StreamColumnsHoldBlobs) {
  Row row({{stAsciiStream, 0}, {stBinaryStream, 0}, {stUnicodeStream, 0}});
  TDbRowAccessor &a = row.accessor;
  bool isNull = false;
  std::shared_ptr<IDbBlob> blob = a.GetBlob(1, isNull);
  // The flag reports the state before the call. The call has put an empty blob into the row, so
  // the null byte is now 0, and IsNull must look at the blob as well.
  EXPECT_TRUE(isNull);
  EXPECT_TRUE(blob->IsEmpty());
  EXPECT_EQ(a.GetRowBuffer()[TDbRowAccessor::RowHeaderSize], 0); // the null byte
  EXPECT_TRUE(a.IsNull(1));                                      // yet it reads as null
  EXPECT_EQ(a.GetAsciiStream(1, isNull), nullptr);
  EXPECT_TRUE(isNull);

  a.SetString(1, "texto");
  EXPECT_EQ(blob->GetString(), "texto"); // written into the same blob
  EXPECT_FALSE(a.IsNull(1));
  auto stream = a.GetAsciiStream(1, isNull);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(static_cast<runtime::TMemoryStream &>(*stream).DataString(), "texto");
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { a.GetBinaryStream(1, isNull); }),
            "Convertion is not possible for column 1 from AsciiStream to BinaryStream");

  // The length is given because the first byte is zero and would end a plain C string at once.
  runtime::TMemoryStream bytes(std::string("\x00\xFF", 2));
  a.SetBinaryStream(2, &bytes);
  EXPECT_EQ(a.GetBytes(2, isNull), (TByteDynArray{0x00, 0xFF}));
  auto shared = std::make_shared<TDbAbstractBlob>();
  shared->SetUnicodeString(u"ação");
  a.SetBlob(3, shared);
  EXPECT_EQ(a.GetUnicodeString(3, isNull), u"ação");
  EXPECT_EQ(a.GetString(3, isNull), "ação");
  a.SetNull(3);
  // One reference is left, the test's own. SetNull must release the pointer and not only set the
  // null byte, or the blob would leak.
  EXPECT_EQ(shared.use_count(), 1); // the row let its reference go
  a.SetNotNull(3);
  // SetNotNull changes the null byte but creates no blob. The GetBlob call below does that.
  EXPECT_TRUE(a.IsNull(3)); // no blob yet
  EXPECT_TRUE(a.GetBlob(3, isNull)->IsEmpty());
}
