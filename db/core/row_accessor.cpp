/*
 * Lays out a table row as a flat byte buffer and reads and writes its columns with type
 * conversion. After a header, each column has a null byte (1 null, 0 set) and a fixed-size slot,
 * at offsets worked out once by the constructor. Getters and setters check the column, then work
 * on its slot in rowBuffer_ or hand the value to the method for the column's own type. A stream
 * slot holds a raw pointer to a heap-allocated shared_ptr, so copying and clearing rows must also
 * create and free those cells, with the null byte telling which exist.
 */
#include "db/core/row_accessor.h"

#include "db/core/connection.h"
#include "db/core/messages.h"
#include "db/core/utilities.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <climits>
#include <cmath>

namespace vekt::db {
using enum TDbSQLType;

// The x87 extended value occupies the first 10 bytes of a long double.
constexpr int kExtendedSize = 10;

// Slots follow a one-byte null flag and are packed, so a value may sit at an odd address. Copying
// its bytes avoids a misaligned access that a pointer cast would make.
template <class T> static T Load(const uint8_t *at) {
  T value{};
  std::memcpy(&value, at, sizeof(T));
  return value;
}

template <class T> static void Store(uint8_t *at, T value) {
  std::memcpy(at, &value, sizeof(T));
}

// Starts from 0 because only the first 10 bytes are then overwritten.
static Extended LoadExtended(const uint8_t *at) {
  Extended value = 0;
  std::memcpy(&value, at, kExtendedSize);
  return value;
}

// Copying sizeof(Extended) instead would run past the 10-byte slot into the next column's null
// byte.
static void StoreExtended(uint8_t *at, Extended value) {
  std::memcpy(at, &value, kExtendedSize);
}

// A time or moment, read to the second, with what the server holds beyond.
static bool TypeKeepsMicroseconds(TDbSQLType type) {
  return type == stTime || type == stTimestamp;
}

// Bytes a column's value takes, without its null byte. Precision matters only for texts and byte
// arrays: at precision 10, stString takes 11 (a terminator), stUnicodeString 22 (two bytes a
// character and a two-byte terminator) and stBytes 12 (a two-byte count in front). PrecisionOf
// inverts these formulas, so the two must change together.
static int SlotSize(TDbSQLType type, int precision) {
  switch (type) {
  case stBoolean:
  case stShort:
    return 2;
  case stByte:
    return 1;
  case stInteger:
  case stFloat:
    return 4;
  case stLong:
  case stDouble:
  case stDate:
    return 8;
  case stTime:
  case stTimestamp:
    return TDbRowAccessor::TimeSlotSize;
  case stBigDecimal:
    return kExtendedSize;
  case stString:
    return precision + 1;
  case stUnicodeString:
    return 2 * precision + 2;
  case stBytes:
    return precision + 2;
  case stAsciiStream:
  case stUnicodeStream:
  case stBinaryStream:
    return TDbRowAccessor::BlobSlotSize;
  case stUnknown:
    break;
  }
  // An stUnknown column has no value bytes, yet the constructor still gives it a null byte.
  return 0;
}

// Truncation toward zero of a value that must fit in 64 bits.
static int64_t TruncToInt64(Extended value) {
  // The test is written as a negated range so that NaN, for which both comparisons are false,
  // throws as well. The upper bound is exclusive because 2 to the 63rd is one more than the
  // largest int64_t.
  if (!(value > -9223372036854775808.0L - 1 && value < 9223372036854775808.0L))
    throw runtime::EInvalidOp();
  return static_cast<int64_t>(value);
}

// The length of \p text without the zeros at its end, a C buffer's padding.
// A zero inside would end the stored, terminated text early and lose what
// follows it. \throws EDbSQLException naming column \p columnIndex.
template <class Char> static size_t TextEnd(std::basic_string_view<Char> text, int columnIndex) {
  // If the text is empty or all zeros, the search returns npos and adding 1 wraps to 0, which is
  // the wanted length. For "ab" followed by two zeros the end is 2 and the first zero is at 2, so
  // it passes; for "a", zero, "b" the end is 3 and the zero at 1 throws.
  const size_t end = text.find_last_not_of(Char(0)) + 1;
  if (text.find(Char(0)) < end)
    throw EDbSQLException(runtime::Format(SStringHoldsZeroByte, columnIndex));
  return end;
}

// Case does not matter, but other texts count as false, including "1". The "True" that SetBoolean
// writes into text columns is read back as true here.
static bool IsTrueText(std::string_view text) {
  const std::string upper = runtime::UpperCase(text);
  return upper == "T" || upper == "Y" || upper == "TRUE" || upper == "YES";
}

// A date-time is a count of days with the time as its fraction: 45000.75 gives 45000. Truncation
// goes toward zero, so -1.25 gives -1, not -2.
static double WholeDays(double value) {
  return std::trunc(value);
}

// Computes the row layout. An stInteger column followed by an stString of precision 10 gets
// offsets 0 and 5 and slot lengths 4 and 11, for a columnsSize_ of 17 with the two null bytes.
TDbRowAccessor::TDbRowAccessor(const TDbColumnInfoList &columnsInfo)
    : columnCount_(static_cast<int>(columnsInfo.size())) {
  int64_t size = 0;
  for (const auto &column : columnsInfo) {
    const int slot = SlotSize(column->ColumnType, column->Precision);
    columnTypes_.push_back(column->ColumnType);
    // Bit n is set when the column converts to the type numbered n. A 32-bit mask has room for
    // type numbers up to 31, and the loop takes stBinaryStream as the last one.
    uint32_t convertible = 0;
    for (unsigned type = 0; type <= static_cast<unsigned>(stBinaryStream); ++type)
      if (CanConvertSQLType(column->ColumnType, static_cast<TDbSQLType>(type)))
        convertible |= uint32_t{1} << type;
    convertibleTo_.push_back(convertible);
    columnLengths_.push_back(slot);
    columnOffsets_.push_back(static_cast<int>(size));
    // Rows without stream columns let the clear, copy and clone methods skip their loop over the
    // columns.
    hasBlobs_ = hasBlobs_ || IsStream(column->ColumnType);
    size += static_cast<int64_t>(slot) + 1;
    // Tested after each column while the sum is still 64 bits wide, so the offsets and the row
    // size stored as int cannot overflow.
    if (size > INT_MAX - RowHeaderSize)
      throw runtime::EIntOverflow();
  }
  columnsSize_ = static_cast<int>(size);
  rowSize_ = columnsSize_ + RowHeaderSize;
}

// The row index fills the first four bytes of the header, in the machine's byte order.
int32_t TDbRowAccessor::GetRowIndex(const uint8_t *buffer) {
  return Load<int32_t>(buffer);
}

void TDbRowAccessor::SetRowIndex(uint8_t *buffer, int32_t rowIndex) {
  Store(buffer, rowIndex);
}

bool TDbRowAccessor::IsStream(TDbSQLType type) {
  return type == stAsciiStream || type == stUnicodeStream || type == stBinaryStream;
}

// Columns count from 1. The value's slot starts at the byte after the returned one. The const_cast
// lets readers of const buffers share this with writers, and nothing is checked here, so the index
// must already be valid.
uint8_t *TDbRowAccessor::NullByte(const uint8_t *buffer, int columnIndex) const {
  return const_cast<uint8_t *>(buffer) + RowHeaderSize + columnOffsets_[columnIndex - 1];
}

// Turns the slot length back into the largest number of characters or bytes the column can hold,
// which the setters use to cut long values. Types without such a limit give 0.
int TDbRowAccessor::PrecisionOf(int columnIndex) const {
  const int length = columnLengths_[columnIndex - 1];
  switch (TypeOf(columnIndex)) {
  case stString:
    return length - 1;
  case stUnicodeString:
    return (length - 2) / 2;
  case stBytes:
    return length - 2;
  default:
    return 0;
  }
}

// Valid only for a stream column whose null byte is 0; otherwise the slot's bytes are no pointer.
std::shared_ptr<IDbBlob> *TDbRowAccessor::BlobCell(const uint8_t *slot) {
  return Load<std::shared_ptr<IDbBlob> *>(slot);
}

std::shared_ptr<IDbBlob> TDbRowAccessor::BlobAt(const uint8_t *slot) {
  std::shared_ptr<IDbBlob> *cell = BlobCell(slot);
  return cell ? *cell : nullptr; // SetNotNull leaves a slot without a cell
}

// Drops the row's own reference; the blob lives on while others hold it. Clearing the pointer
// makes a second release harmless, since deleting a null pointer does nothing.
void TDbRowAccessor::ReleaseBlob(uint8_t *slot) {
  delete BlobCell(slot);
  Store<std::shared_ptr<IDbBlob> *>(slot, nullptr);
}

// Overwrites the slot without freeing what it held, so a caller replacing the row's own cell must
// call ReleaseBlob first. The null byte is left to the caller.
void TDbRowAccessor::StoreBlob(uint8_t *slot, std::shared_ptr<IDbBlob> blob) {
  Store(slot, new std::shared_ptr<IDbBlob>(std::move(blob)));
}

// The caller owns the result and gives it back through DisposeBuffer, which also frees the blob
// cells that a bare delete[] would leak.
PDbRowBuffer TDbRowAccessor::AllocBuffer() const {
  auto buffer = new uint8_t[static_cast<size_t>(rowSize_)];
  InitBuffer(buffer);
  return buffer;
}

// For memory that holds no row yet: it frees no blob cells, so a row in use must go through
// ClearBuffer instead.
void TDbRowAccessor::InitBuffer(PDbRowBuffer buffer) const {
  if (!buffer)
    return;
  SetRowIndex(buffer, 0);
  buffer[4] = 0;
  buffer[5] = 0;
  // Filling the whole area with 1 marks every column null in one step. The slots get the same
  // filler, so a null stream slot must not be read as a pointer.
  std::memset(buffer + RowHeaderSize, 1, static_cast<size_t>(columnsSize_));
}

// Empties a row that was initialised before, since its null bytes decide which cells to delete.
// The row index becomes -1, where InitBuffer sets 0.
void TDbRowAccessor::ClearBuffer(PDbRowBuffer buffer) const {
  SetRowIndex(buffer, -1);
  buffer[4] = 0;
  buffer[5] = 0;
  // Must run before the fill below, which overwrites both the null bytes and the cell pointers and
  // would leak the blobs.
  if (hasBlobs_)
    for (int i = 1; i <= columnCount_; ++i) {
      uint8_t *nullByte = NullByte(buffer, i);
      if (IsStream(TypeOf(i)) && *nullByte == 0)
        ReleaseBlob(nullByte + 1);
    }
  std::memset(buffer + RowHeaderSize, 1, static_cast<size_t>(columnsSize_));
}

void TDbRowAccessor::DisposeBuffer(PDbRowBuffer buffer) const {
  if (!buffer)
    return;
  ClearBuffer(buffer);
  delete[] buffer;
}

// Copies a row so that both rows share the same blob objects; CloneBuffer gives the copy blobs of
// its own. The two buffers must differ, because dest is cleared before source is read.
void TDbRowAccessor::CopyBuffer(const uint8_t *source, PDbRowBuffer dest) const {
  ClearBuffer(dest);
  // From here until the loop is done, dest's stream slots hold the source's cell pointers. They
  // must be replaced, not released: deleting them would free cells that source still owns.
  std::memcpy(dest, source, static_cast<size_t>(rowSize_));
  if (hasBlobs_)
    for (int i = 1; i <= columnCount_; ++i) {
      uint8_t *nullByte = NullByte(dest, i);
      if (IsStream(TypeOf(i)) && *nullByte == 0)
        StoreBlob(nullByte + 1, BlobAt(nullByte + 1)); // a reference of its own
    }
}

// The copy takes its own references before the source drops its own, so blobs survive the move.
// The source stays allocated, with all columns null and row index -1.
void TDbRowAccessor::MoveBuffer(PDbRowBuffer source, PDbRowBuffer dest) const {
  CopyBuffer(source, dest);
  ClearBuffer(source);
}

// Works like CopyBuffer, except that each blob is replaced by the result of its Clone.
void TDbRowAccessor::CloneBuffer(const uint8_t *source, PDbRowBuffer dest) const {
  ClearBuffer(dest);
  std::memcpy(dest, source, static_cast<size_t>(rowSize_));
  if (hasBlobs_)
    for (int i = 1; i <= columnCount_; ++i) {
      uint8_t *nullByte = NullByte(dest, i);
      if (IsStream(TypeOf(i)) && *nullByte == 0) {
        const std::shared_ptr<IDbBlob> blob = BlobAt(nullByte + 1);
        // A column marked not null without a blob stays that way: its new cell holds an empty
        // pointer.
        StoreBlob(nullByte + 1, blob ? blob->Clone() : nullptr);
      }
    }
}

// Orders two rows by the listed columns, the first difference deciding. A false entry in
// columnDirs reverses its column, and columns beyond the end of columnDirs sort ascending. Only
// the sign of the result has meaning, because text comparisons may return values other than 1 and
// -1.
int TDbRowAccessor::CompareBuffers(const uint8_t *buffer1, const uint8_t *buffer2,
                                   const TIntegerDynArray &columnIndices,
                                   const TBooleanDynArray &columnDirs) const {
  for (size_t i = 0; i < columnIndices.size(); ++i) {
    const int column = columnIndices[i];
    const TDbSQLType type = TypeOf(column);
    const uint8_t *null1 = NullByte(buffer1, column);
    const uint8_t *null2 = NullByte(buffer2, column);
    const uint8_t *value1 = null1 + 1;
    const uint8_t *value2 = null2 + 1;
    int result = 0;
    if (*null1 == 1 && *null2 == 1)
      continue;
    // A null sorts before a value. Streams are left out because a null stream must equal an empty
    // blob, which only the stream case below can tell.
    if (*null1 != *null2 && !IsStream(type)) {
      result = *null1 == 1 ? -1 : 1;
    } else {
      switch (type) {
      case stBoolean: {
        // Any non-zero value is true, so a stored -1 and a stored 1 compare equal. False sorts
        // before true.
        const bool b1 = Load<int16_t>(value1) != 0;
        const bool b2 = Load<int16_t>(value2) != 0;
        result = b1 == b2 ? 0 : (b1 ? 1 : -1);
        break;
      }
      case stByte:
        result = Sign(Load<int8_t>(value1), Load<int8_t>(value2));
        break;
      case stShort:
        result = Sign(Load<int16_t>(value1), Load<int16_t>(value2));
        break;
      case stInteger:
        result = Sign(Load<int32_t>(value1), Load<int32_t>(value2));
        break;
      case stLong:
        result = Sign(Load<int64_t>(value1), Load<int64_t>(value2));
        break;
      case stFloat:
        result = Sign(Load<float>(value1), Load<float>(value2));
        break;
      case stDouble:
      case stDate:
      case stTime:
      case stTimestamp:
        result = Sign(Load<double>(value1), Load<double>(value2));
        // Equal seconds are not yet equal moments: of two rows at 10:00:00 with 100 and 250
        // microseconds, the first sorts lower.
        if (result == 0 && TypeKeepsMicroseconds(type)) // what the server holds
          result =
              Sign(Load<int32_t>(value1 + sizeof(double)), Load<int32_t>(value2 + sizeof(double)));
        break;
      case stBigDecimal:
        result = Sign(LoadExtended(value1), LoadExtended(value2));
        break;
      case stString:
        result = runtime::AnsiCompareStr(reinterpret_cast<const char *>(value1),
                                         reinterpret_cast<const char *>(value2));
        break;
      case stUnicodeString: {
        std::u16string w1, w2;
        for (const uint8_t *p = value1; Load<char16_t>(p) != 0; p += 2)
          w1 += Load<char16_t>(p);
        for (const uint8_t *p = value2; Load<char16_t>(p) != 0; p += 2)
          w2 += Load<char16_t>(p);
        result = runtime::WideCompareStr(w1, w2);
        break;
      }
      case stBytes: {
        // The two-byte count comes first and the data after it, so zeros inside the data take
        // part. Bytes compare as unsigned, and an array that is the beginning of a longer one
        // sorts first.
        const std::string_view b1(reinterpret_cast<const char *>(value1 + 2),
                                  static_cast<size_t>(Load<int16_t>(value1)));
        const std::string_view b2(reinterpret_cast<const char *>(value2 + 2),
                                  static_cast<size_t>(Load<int16_t>(value2)));
        result = b1.compare(b2) < 0 ? -1 : (b1 == b2 ? 0 : 1);
        break;
      }
      case stAsciiStream:
      case stUnicodeStream:
      case stBinaryStream: {
        // A null slot holds arbitrary bytes: only a 0 null byte has a blob.
        std::shared_ptr<IDbBlob> blob1 = *null1 == 0 ? BlobAt(value1) : nullptr;
        std::shared_ptr<IDbBlob> blob2 = *null2 == 0 ? BlobAt(value2) : nullptr;
        const bool empty1 = !blob1 || blob1->IsEmpty();
        const bool empty2 = !blob2 || blob2->IsEmpty();
        // Null, missing and empty blobs are all equal here, so the next column decides.
        if (empty1 && empty2)
          continue;
        // Past this test both blobs exist and hold data, so the branches below can use them
        // without a check.
        if (empty1 != empty2)
          result = empty1 ? -1 : 1;
        else if (type == stAsciiStream)
          result = runtime::AnsiCompareStr(blob1->GetString(), blob2->GetString());
        else if (type == stBinaryStream)
          result = Sign(blob1->GetString().compare(blob2->GetString()), 0);
        else
          result = runtime::WideCompareStr(blob1->GetUnicodeString(), blob2->GetUnicodeString());
        break;
      }
      case stUnknown:
        break;
      }
    }
    if (result != 0)
      return i < columnDirs.size() && !columnDirs[i] ? -result : result;
  }
  return 0;
}

// Works on any row buffer, not just rowBuffer_, and checks neither the index nor the column type.
// The result can be null even when the column is marked not null.
std::shared_ptr<IDbBlob> TDbRowAccessor::GetBlobObject(const uint8_t *buffer,
                                                       int columnIndex) const {
  const uint8_t *nullByte = NullByte(buffer, columnIndex);
  return *nullByte == 1 ? nullptr : BlobAt(nullByte + 1);
}

// Takes a share in the blob, or makes the column null if there is none. The caller makes sure that
// this is a stream column.
void TDbRowAccessor::SetBlobObject(PDbRowBuffer buffer, int columnIndex,
                                   std::shared_ptr<IDbBlob> blob) const {
  uint8_t *nullByte = NullByte(buffer, columnIndex);
  // The old cell is released while the null byte still tells that there is one. Setting the blob
  // the row already holds is fine, because the parameter keeps its own reference meanwhile.
  if (*nullByte == 0)
    ReleaseBlob(nullByte + 1);
  *nullByte = blob ? 0 : 1;
  if (blob)
    StoreBlob(nullByte + 1, std::move(blob));
}

// Clearing the pointer makes a repeated call do nothing, as DisposeBuffer ignores null.
void TDbRowAccessor::Dispose() {
  DisposeBuffer(rowBuffer_);
  rowBuffer_ = nullptr;
}

// The pointer leads straight into the row buffer and lasts no longer than that buffer. It is
// returned for a null column too, when the bytes behind it mean nothing.
uint8_t *TDbRowAccessor::GetColumnData(int columnIndex, bool &isNull) {
  CheckColumnConversion(columnIndex, stString);
  isNull = *NullByte(rowBuffer_, columnIndex) == 1;
  return Slot(columnIndex);
}

// The size of the whole slot, including a text's terminator or a byte array's count: 11 for an
// stString of precision 10.
int TDbRowAccessor::GetColumnDataSize(int columnIndex) {
  CheckColumnConversion(columnIndex, stString);
  return columnLengths_[columnIndex - 1];
}

// The missing row buffer is tested first, so that it is not reported as a wrong column index.
void TDbRowAccessor::RaiseColumnIndex(int columnIndex) const {
  if (!rowBuffer_)
    throw EDbSQLException(SRowBufferIsNotAssigned);
  throw EDbSQLException(runtime::Format(SColumnIsNotAccessable, columnIndex));
}

void TDbRowAccessor::RaiseConversion(int columnIndex, TDbSQLType resultType) const {
  throw EDbSQLException(runtime::Format(SConvertionIsNotPossible, columnIndex,
                                        SQLTypeName(TypeOf(columnIndex)), SQLTypeName(resultType)));
}

void TDbRowAccessor::CheckBlobColumn(int columnIndex) const {
  CheckColumnIndex(columnIndex);
  if (!IsStream(TypeOf(columnIndex)))
    throw EDbSQLException(
        runtime::Format(SCanNotAccessBlobRecord, columnIndex, SQLTypeName(TypeOf(columnIndex))));
}

// Reads boolean and integer slots itself and leaves the others to ReadFloat, dropping the
// fraction: 3.9 gives 3 and -3.9 gives -3. The two methods fall back on each other, so the column
// must be of a type that one of them lists. Callers deal with nulls, texts and dates before.
int64_t TDbRowAccessor::ReadInteger(int columnIndex) const {
  const uint8_t *slot = Slot(columnIndex);
  switch (TypeOf(columnIndex)) {
  case stBoolean:
    return Load<int16_t>(slot) != 0 ? 1 : 0;
  case stByte:
    return Load<int8_t>(slot);
  case stShort:
    return Load<int16_t>(slot);
  case stInteger:
    return Load<int32_t>(slot);
  case stLong:
    return Load<int64_t>(slot);
  default:
    return TruncToInt64(ReadFloat(columnIndex));
  }
}

Extended TDbRowAccessor::ReadFloat(int columnIndex) const {
  const uint8_t *slot = Slot(columnIndex);
  switch (TypeOf(columnIndex)) {
  case stFloat:
    return Load<float>(slot);
  case stDouble:
    return Load<double>(slot);
  case stBigDecimal:
    return LoadExtended(slot);
  default:
    return static_cast<Extended>(ReadInteger(columnIndex));
  }
}

// Reads only the days and fraction, which date, time and timestamp slots alike keep in their first
// eight bytes.
double TDbRowAccessor::ReadDateTime(int columnIndex) const {
  return Load<double>(Slot(columnIndex));
}

// Writes integer slots itself and passes other types to StoreFloat, which sends the types it does
// not list back here. Boolean is in neither switch, so SetBoolean, SetLong and SetBigDecimal
// handle that type before they get here.
void TDbRowAccessor::StoreInteger(int columnIndex, int64_t value) {
  uint8_t *slot = Slot(columnIndex);
  switch (TypeOf(columnIndex)) {
  case stByte:
    Store(slot, static_cast<int8_t>(value)); // the low bits: 300 stores 44
    break;
  case stShort:
    Store(slot, static_cast<int16_t>(value));
    break;
  case stInteger:
    Store(slot, static_cast<int32_t>(value));
    break;
  case stLong:
    Store(slot, value);
    break;
  default:
    // StoreFloat clears the null byte on this path.
    return StoreFloat(columnIndex, static_cast<Extended>(value));
  }
  *NullByte(rowBuffer_, columnIndex) = 0;
}

void TDbRowAccessor::StoreFloat(int columnIndex, Extended value) {
  uint8_t *slot = Slot(columnIndex);
  switch (TypeOf(columnIndex)) {
  case stFloat:
    Store(slot, static_cast<float>(value));
    break;
  case stDouble:
    Store(slot, static_cast<double>(value));
    break;
  case stBigDecimal:
    StoreExtended(slot, value);
    break;
  default:
    // The fraction is dropped, so 2.7 is stored as 2, and a value beyond 64 bits throws before the
    // slot is touched.
    return StoreInteger(columnIndex, TruncToInt64(value));
  }
  *NullByte(rowBuffer_, columnIndex) = 0;
}

void TDbRowAccessor::StoreDateTime(int columnIndex, double value) {
  uint8_t *slot = Slot(columnIndex);
  uint8_t *null = NullByte(rowBuffer_, columnIndex);
  // The value shown, set again (a dataset posts every field), keeps the
  // microseconds read beside it; any other is a value of its own.
  if (TypeKeepsMicroseconds(TypeOf(columnIndex)) && (*null == 1 || Load<double>(slot) != value))
    Store<int32_t>(slot + sizeof(double), 0);
  // Has to follow the comparison above, which needs the old value. With 10:00:00 and 250000
  // microseconds in the slot, storing 10:00:00 keeps the 250000, while storing 10:00:01 sets them
  // to 0.
  Store(slot, value);
  *null = 0;
}

// Column types that keep no microseconds give 0 here, while SetMicroseconds throws for them.
int32_t TDbRowAccessor::GetMicroseconds(int columnIndex, bool &isNull) {
  CheckColumnIndex(columnIndex);
  isNull = *NullByte(rowBuffer_, columnIndex) == 1;
  return isNull || !TypeKeepsMicroseconds(TypeOf(columnIndex))
             ? 0
             : Load<int32_t>(Slot(columnIndex) + sizeof(double));
}

// Call it after the time itself is stored, because storing a different time, or any time into a
// null column, resets the microseconds. The null byte is left alone, so this does not make a null
// column non-null.
void TDbRowAccessor::SetMicroseconds(int columnIndex, int32_t value) {
  CheckColumnIndex(columnIndex);
  if (!TypeKeepsMicroseconds(TypeOf(columnIndex)))
    RaiseConversion(columnIndex, stTimestamp);
  Store(Slot(columnIndex) + sizeof(double), value);
}

bool TDbRowAccessor::IsNull(int columnIndex) {
  CheckColumnConversion(columnIndex, stString);
  if (*NullByte(rowBuffer_, columnIndex) == 1)
    return true;
  // A stream column also counts as null while its blob is missing or empty, even if its null byte
  // is 0.
  if (IsStream(TypeOf(columnIndex))) {
    const std::shared_ptr<IDbBlob> blob = BlobAt(Slot(columnIndex));
    return !blob || blob->IsEmpty();
  }
  return false;
}

// For stString the pointer leads into the row buffer and follows later changes to the column.
// Other types are converted into temporaryBuffer_, which the next such call for any column
// overwrites, so copy the text if it must last.
const char *TDbRowAccessor::GetPChar(int columnIndex, bool &isNull) {
  CheckColumnConversion(columnIndex, stString);
  if (TypeOf(columnIndex) == stString) {
    isNull = *NullByte(rowBuffer_, columnIndex) == 1;
    return isNull ? "" : reinterpret_cast<const char *>(Slot(columnIndex));
  }
  temporaryBuffer_ = GetString(columnIndex, isNull);
  return temporaryBuffer_.c_str();
}

// Converts any column to text. Types with a reader of their own go through it, and those readers
// come back here only for other types, so the calls do not loop.
std::string TDbRowAccessor::GetString(int columnIndex, bool &isNull) {
  CheckColumnConversion(columnIndex, stString);
  isNull = *NullByte(rowBuffer_, columnIndex) == 1;
  if (isNull)
    return "";
  const uint8_t *slot = Slot(columnIndex);
  switch (TypeOf(columnIndex)) {
  case stString:
    return reinterpret_cast<const char *>(slot);
  case stBoolean:
    return Load<int16_t>(slot) != 0 ? "True" : "False";
  case stByte:
  case stShort:
  case stInteger:
  case stLong:
    return runtime::IntToStr(ReadInteger(columnIndex));
  case stFloat:
  case stDouble:
  case stBigDecimal:
    return FloatToSqlText(ReadFloat(columnIndex));
  case stUnicodeString:
  case stUnicodeStream:
    // Characters that code page 1252 lacks do not survive this; GetUnicodeString returns them
    // intact.
    return runtime::Utf16ToCp1252(GetUnicodeString(columnIndex, isNull));
  case stBytes:
    return BytesToString(GetBytes(columnIndex, isNull));
  case stDate:
    // Relies on the text starting with a ten-character date, then one separator, then the time
    // from position 11, which the stTime case takes.
    return DateTimeToSqlText(runtime::TDateTime(ReadDateTime(columnIndex))).substr(0, 10);
  case stTime:
    return DateTimeToSqlText(runtime::TDateTime(ReadDateTime(columnIndex))).substr(11);
  case stTimestamp:
    return DateTimeToSqlText(runtime::TDateTime(ReadDateTime(columnIndex)));
  case stAsciiStream:
  case stBinaryStream: {
    const std::shared_ptr<IDbBlob> blob = BlobAt(slot);
    return blob && !blob->IsEmpty() ? blob->GetString() : std::string();
  }
  case stUnknown:
    break;
  }
  return "";
}

// Reads the two Unicode types directly; the others become code page 1252 text in GetString first
// and are widened from that.
std::u16string TDbRowAccessor::GetUnicodeString(int columnIndex, bool &isNull) {
  CheckColumnConversion(columnIndex, stUnicodeString);
  isNull = *NullByte(rowBuffer_, columnIndex) == 1;
  if (isNull)
    return u"";
  const uint8_t *slot = Slot(columnIndex);
  if (TypeOf(columnIndex) == stUnicodeString) {
    std::u16string result;
    for (const uint8_t *p = slot; Load<char16_t>(p) != 0; p += 2)
      result += Load<char16_t>(p);
    return result;
  }
  if (TypeOf(columnIndex) == stUnicodeStream) {
    const std::shared_ptr<IDbBlob> blob = BlobAt(slot);
    return blob && !blob->IsEmpty() ? blob->GetUnicodeString() : std::u16string();
  }
  return runtime::Cp1252ToUtf16(GetString(columnIndex, isNull));
}

bool TDbRowAccessor::GetBoolean(int columnIndex, bool &isNull) {
  CheckColumnConversion(columnIndex, stBoolean);
  isNull = *NullByte(rowBuffer_, columnIndex) == 1;
  if (isNull)
    return false;
  switch (TypeOf(columnIndex)) {
  case stFloat:
  case stDouble:
  case stBigDecimal:
    return ReadFloat(columnIndex) != 0;
  case stString:
  case stUnicodeString:
    return IsTrueText(GetString(columnIndex, isNull));
  default:
    return ReadInteger(columnIndex) != 0;
  }
}

// GetByte, GetShort and GetInt narrow this result, so the column must convert to stLong as well as
// to their own type.
int64_t TDbRowAccessor::GetLong(int columnIndex, bool &isNull) {
  CheckColumnConversion(columnIndex, stLong);
  isNull = *NullByte(rowBuffer_, columnIndex) == 1;
  if (isNull)
    return 0;
  const TDbSQLType type = TypeOf(columnIndex);
  if (type == stString || type == stUnicodeString) // read as a 32-bit integer, as stored texts were
    return runtime::StrToIntDef(GetString(columnIndex, isNull), 0);
  return ReadInteger(columnIndex);
}

int8_t TDbRowAccessor::GetByte(int columnIndex, bool &isNull) {
  CheckColumnConversion(columnIndex, stByte);
  // Keeps the low 8 bits without a range check: an integer column holding 300 reads as 44.
  return static_cast<int8_t>(GetLong(columnIndex, isNull));
}

int16_t TDbRowAccessor::GetShort(int columnIndex, bool &isNull) {
  CheckColumnConversion(columnIndex, stShort);
  return static_cast<int16_t>(GetLong(columnIndex, isNull));
}

int32_t TDbRowAccessor::GetInt(int columnIndex, bool &isNull) {
  CheckColumnConversion(columnIndex, stInteger);
  return static_cast<int32_t>(GetLong(columnIndex, isNull));
}

// GetFloat and GetDouble narrow this result. Text that is not a number gives the default 0 with
// isNull false, so it looks like a stored 0.
Extended TDbRowAccessor::GetBigDecimal(int columnIndex, bool &isNull) {
  CheckColumnConversion(columnIndex, stBigDecimal);
  isNull = *NullByte(rowBuffer_, columnIndex) == 1;
  if (isNull)
    return 0;
  const TDbSQLType type = TypeOf(columnIndex);
  if (type == stString || type == stUnicodeString)
    return SqlTextToFloatDef(GetString(columnIndex, isNull), 0);
  return ReadFloat(columnIndex);
}

float TDbRowAccessor::GetFloat(int columnIndex, bool &isNull) {
  CheckColumnConversion(columnIndex, stFloat);
  return static_cast<float>(GetBigDecimal(columnIndex, isNull));
}

double TDbRowAccessor::GetDouble(int columnIndex, bool &isNull) {
  CheckColumnConversion(columnIndex, stDouble);
  return static_cast<double>(GetBigDecimal(columnIndex, isNull));
}

TByteDynArray TDbRowAccessor::GetBytes(int columnIndex, bool &isNull) {
  CheckColumnConversion(columnIndex, stBytes);
  isNull = *NullByte(rowBuffer_, columnIndex) == 1;
  if (isNull)
    return {};
  if (TypeOf(columnIndex) == stBytes) {
    const uint8_t *slot = Slot(columnIndex);
    const int16_t count = Load<int16_t>(slot);
    // A negative count is read as an empty array, not as a range that ends before it starts.
    return TByteDynArray(slot + 2, slot + 2 + std::max<int16_t>(count, 0));
  }
  return StringToBytes(GetString(columnIndex, isNull));
}

// GetDate and GetTime take their part from this result. For a null column it returns a default
// date-time, and isNull is what tells the two cases apart.
runtime::TDateTime TDbRowAccessor::GetTimestamp(int columnIndex, bool &isNull) {
  CheckColumnConversion(columnIndex, stTimestamp);
  isNull = *NullByte(rowBuffer_, columnIndex) == 1;
  if (isNull)
    return {};
  const TDbSQLType type = TypeOf(columnIndex);
  if (type == stString || type == stUnicodeString)
    return SqlTextToDateTime(GetString(columnIndex, isNull));
  return runtime::TDateTime(ReadDateTime(columnIndex));
}

runtime::TDateTime TDbRowAccessor::GetDate(int columnIndex, bool &isNull) {
  CheckColumnConversion(columnIndex, stDate);
  return runtime::TDateTime(WholeDays(GetTimestamp(columnIndex, isNull).Value()));
}

runtime::TDateTime TDbRowAccessor::GetTime(int columnIndex, bool &isNull) {
  CheckColumnConversion(columnIndex, stTime);
  return runtime::TDateTime(TimeOfDayPart(GetTimestamp(columnIndex, isNull).Value()));
}

// Returns no stream for a null column and for a missing or empty blob. isNull is taken from the
// result itself, so it is true exactly when there is no stream. The caller owns the stream.
std::unique_ptr<runtime::TStream> TDbRowAccessor::StreamOf(int columnIndex, TDbSQLType type,
                                                           bool &isNull) {
  CheckColumnConversion(columnIndex, type);
  std::unique_ptr<runtime::TStream> result;
  if (*NullByte(rowBuffer_, columnIndex) == 0) {
    const std::shared_ptr<IDbBlob> blob = BlobAt(Slot(columnIndex));
    if (blob && !blob->IsEmpty())
      result = blob->GetStream();
  }
  isNull = !result;
  return result;
}

std::unique_ptr<runtime::TStream> TDbRowAccessor::GetAsciiStream(int columnIndex, bool &isNull) {
  return StreamOf(columnIndex, stAsciiStream, isNull);
}

std::unique_ptr<runtime::TStream> TDbRowAccessor::GetUnicodeStream(int columnIndex, bool &isNull) {
  return StreamOf(columnIndex, stUnicodeStream, isNull);
}

std::unique_ptr<runtime::TStream> TDbRowAccessor::GetBinaryStream(int columnIndex, bool &isNull) {
  return StreamOf(columnIndex, stBinaryStream, isNull);
}

// The result is the object the row itself holds, so writing to it changes the row, and also any
// row that shares the blob through CopyBuffer. When a blob is created, isNull is true for that
// call and false for the next one.
std::shared_ptr<IDbBlob> TDbRowAccessor::GetBlob(int columnIndex, bool &isNull) {
  CheckBlobColumn(columnIndex);
  uint8_t *nullByte = NullByte(rowBuffer_, columnIndex);
  std::shared_ptr<IDbBlob> blob = *nullByte == 0 ? BlobAt(nullByte + 1) : nullptr;
  isNull = !blob;
  if (!blob) {
    // An empty blob to write into: the column is no longer null, yet it
    // reads as null until the blob is given a value.
    blob = std::make_shared<TDbAbstractBlob>();
    // SetNotNull can leave the column non-null without a blob; whatever cell the slot has is freed
    // before the new one replaces it.
    if (*nullByte == 0)
      ReleaseBlob(nullByte + 1);
    StoreBlob(nullByte + 1, blob);
    *nullByte = 0;
  }
  return blob;
}

void TDbRowAccessor::SetNull(int columnIndex) {
  CheckColumnIndex(columnIndex);
  uint8_t *nullByte = NullByte(rowBuffer_, columnIndex);
  // Must come before the null byte is set to 1: after that nothing would see the cell any more,
  // and it would leak.
  if (IsStream(TypeOf(columnIndex)) && *nullByte == 0)
    ReleaseBlob(nullByte + 1);
  *nullByte = 1;
}

void TDbRowAccessor::SetNotNull(int columnIndex) {
  CheckColumnIndex(columnIndex);
  uint8_t *nullByte = NullByte(rowBuffer_, columnIndex);
  // A null stream slot holds leftover bytes. With the null byte at 0 they would be taken for a
  // cell pointer and later deleted, so the pointer is cleared first.
  if (IsStream(TypeOf(columnIndex)) && *nullByte == 1)
    Store<std::shared_ptr<IDbBlob> *>(nullByte + 1, nullptr);
  *nullByte = 0;
}

void TDbRowAccessor::SetBoolean(int columnIndex, bool value) {
  CheckColumnConversion(columnIndex, stBoolean);
  switch (TypeOf(columnIndex)) {
  case stBoolean:
    // True is stored as -1, that is with all 16 bits set, but the readers here only test for
    // non-zero.
    Store<int16_t>(Slot(columnIndex), value ? -1 : 0);
    *NullByte(rowBuffer_, columnIndex) = 0;
    break;
  case stString:
  case stUnicodeString:
    SetString(columnIndex, value ? "True" : "False");
    break;
  default:
    StoreInteger(columnIndex, value ? 1 : 0);
  }
}

// The common path for the integer setters. Boolean and text columns are taken out first, because
// StoreInteger handles only numeric slots.
void TDbRowAccessor::SetLong(int columnIndex, int64_t value) {
  CheckColumnConversion(columnIndex, stLong);
  switch (TypeOf(columnIndex)) {
  case stBoolean:
    SetBoolean(columnIndex, value != 0);
    break;
  case stString:
  case stUnicodeString:
    SetString(columnIndex, runtime::IntToStr(value));
    break;
  default:
    StoreInteger(columnIndex, value);
  }
}

void TDbRowAccessor::SetByte(int columnIndex, int8_t value) {
  CheckColumnConversion(columnIndex, stByte);
  SetLong(columnIndex, value);
}

void TDbRowAccessor::SetShort(int columnIndex, int16_t value) {
  CheckColumnConversion(columnIndex, stShort);
  SetLong(columnIndex, value);
}

void TDbRowAccessor::SetInt(int columnIndex, int32_t value) {
  CheckColumnConversion(columnIndex, stInteger);
  SetLong(columnIndex, value);
}

// The common path for SetFloat and SetDouble. An integer column receives the value through
// StoreFloat, which cuts off the fraction.
void TDbRowAccessor::SetBigDecimal(int columnIndex, Extended value) {
  CheckColumnConversion(columnIndex, stBigDecimal);
  switch (TypeOf(columnIndex)) {
  case stBoolean:
    SetBoolean(columnIndex, value != 0);
    break;
  case stString:
  case stUnicodeString:
    SetString(columnIndex, FloatToSqlText(value));
    break;
  default:
    StoreFloat(columnIndex, value);
  }
}

void TDbRowAccessor::SetFloat(int columnIndex, float value) {
  CheckColumnConversion(columnIndex, stFloat);
  SetBigDecimal(columnIndex, value);
}

void TDbRowAccessor::SetDouble(int columnIndex, double value) {
  CheckColumnConversion(columnIndex, stDouble);
  SetBigDecimal(columnIndex, value);
}

// A null pointer makes the column null, whereas an empty string is stored as a value.
void TDbRowAccessor::SetPChar(int columnIndex, const char *value) {
  CheckColumnConversion(columnIndex, stString);
  if (!value)
    SetNull(columnIndex);
  else
    SetString(columnIndex, value);
}

// Parses or converts the text to the column's own type. Text that is no number is stored as 0 in a
// numeric column instead of throwing.
void TDbRowAccessor::SetString(int columnIndex, std::string_view value) {
  CheckColumnConversion(columnIndex, stString);
  switch (TypeOf(columnIndex)) {
  case stString: {
    // Longer text is cut without an error: at precision 5, "abcdef" is stored as "abcde" with its
    // terminator in the sixth and last byte. TextEnd looks at the whole text first, so a zero
    // inside throws even if it lies beyond the cut.
    const size_t length =
        std::min(TextEnd(value, columnIndex), static_cast<size_t>(PrecisionOf(columnIndex)));
    uint8_t *slot = Slot(columnIndex);
    if (length > 0) // an empty view may have no data pointer
      std::memcpy(slot, value.data(), length);
    slot[length] = 0;
    *NullByte(rowBuffer_, columnIndex) = 0;
    break;
  }
  case stBoolean:
    SetBoolean(columnIndex, IsTrueText(value));
    break;
  case stByte:
  case stShort:
  case stInteger:
  case stLong:
    StoreInteger(columnIndex, runtime::StrToIntDef(value, 0));
    break;
  case stFloat:
  case stDouble:
  case stBigDecimal:
    StoreFloat(columnIndex, SqlTextToFloatDef(value, 0));
    break;
  case stUnicodeString:
    SetUnicodeString(columnIndex, runtime::Cp1252ToUtf16(value));
    break;
  case stBytes:
    SetBytes(columnIndex, StringToBytes(value));
    break;
  case stDate:
    SetDate(columnIndex, SqlTextToDateTime(value));
    break;
  case stTime:
    SetTime(columnIndex, SqlTextToDateTime(value));
    break;
  case stTimestamp:
    SetTimestamp(columnIndex, SqlTextToDateTime(value));
    break;
  case stAsciiStream:
  case stUnicodeStream:
  case stBinaryStream: {
    bool isNull;
    // GetBlob creates a blob if the column has none, so there is an object to write to, and its
    // isNull answer is not needed.
    GetBlob(columnIndex, isNull)->SetString(std::string(value));
    break;
  }
  case stUnknown:
    break;
  }
}

// Only stUnicodeString is stored here; other types take the code page 1252 text through SetString.
// That method calls back only for stUnicodeString, so the two do not loop.
void TDbRowAccessor::SetUnicodeString(int columnIndex, const std::u16string &value) {
  CheckColumnConversion(columnIndex, stString);
  if (TypeOf(columnIndex) != stUnicodeString)
    return SetString(columnIndex, runtime::Utf16ToCp1252(value));
  const size_t length = std::min(TextEnd(std::u16string_view(value), columnIndex),
                                 static_cast<size_t>(PrecisionOf(columnIndex)));
  uint8_t *slot = Slot(columnIndex);
  std::memcpy(slot, value.data(), 2 * length);
  // At precision 3 the slot has 8 bytes: up to three characters in the first 6 and the two-byte
  // terminator in the last 2.
  Store<char16_t>(slot + 2 * length, 0);
  *NullByte(rowBuffer_, columnIndex) = 0;
}

void TDbRowAccessor::SetBytes(int columnIndex, const TByteDynArray &value) {
  CheckColumnConversion(columnIndex, stBytes);
  // An empty array makes the column null, so an empty value and a null cannot be told apart
  // afterwards.
  if (value.empty())
    return SetNull(columnIndex);
  if (TypeOf(columnIndex) != stBytes)
    return SetString(columnIndex, BytesToString(value));
  // Bytes beyond the precision are dropped: six bytes set at precision 4 store a count of 4 and
  // the first four.
  const size_t count = std::min(value.size(), static_cast<size_t>(PrecisionOf(columnIndex)));
  uint8_t *slot = Slot(columnIndex);
  Store<int16_t>(slot, static_cast<int16_t>(count));
  std::memcpy(slot + 2, value.data(), count);
  *NullByte(rowBuffer_, columnIndex) = 0;
}

// The time of day is dropped for all column types, so a timestamp column ends up at the start of
// the day.
void TDbRowAccessor::SetDate(int columnIndex, runtime::TDateTime value) {
  CheckColumnConversion(columnIndex, stDate);
  switch (TypeOf(columnIndex)) {
  case stDate:
    StoreDateTime(columnIndex, WholeDays(value.Value()));
    break;
  case stTimestamp:
    SetTimestamp(columnIndex, runtime::TDateTime(WholeDays(value.Value())));
    break;
  default:
    SetString(columnIndex, DateTimeToSqlText(value).substr(0, 10));
  }
}

void TDbRowAccessor::SetTime(int columnIndex, runtime::TDateTime value) {
  CheckColumnConversion(columnIndex, stTime);
  switch (TypeOf(columnIndex)) {
  case stTime:
    StoreDateTime(columnIndex, TimeOfDayPart(value.Value()));
    break;
  case stTimestamp:
    // Only the fraction of the day is stored, so the day count becomes 0 and the column's earlier
    // date is not kept.
    SetTimestamp(columnIndex, runtime::TDateTime(TimeOfDayPart(value.Value())));
    break;
  default:
    SetString(columnIndex, DateTimeToSqlText(value).substr(11));
  }
}

// Date and time columns keep just their part of the value. SetDate and SetTime call back here only
// for stTimestamp, which is stored directly, so the calls end.
void TDbRowAccessor::SetTimestamp(int columnIndex, runtime::TDateTime value) {
  CheckColumnConversion(columnIndex, stTimestamp);
  switch (TypeOf(columnIndex)) {
  case stTimestamp:
    StoreDateTime(columnIndex, value.Value());
    break;
  case stDate:
    SetDate(columnIndex, value);
    break;
  case stTime:
    SetTime(columnIndex, value);
    break;
  default:
    SetString(columnIndex, DateTimeToSqlText(value));
  }
}

// GetBlob accepts only stream columns and throws for others, even where the conversion check lets
// them pass. The content goes into the existing blob, so rows sharing it see the new content too.
void TDbRowAccessor::SetStream(int columnIndex, TDbSQLType type, runtime::TStream *value) {
  CheckColumnConversion(columnIndex, type);
  bool isNull;
  GetBlob(columnIndex, isNull)->SetStream(value);
}

void TDbRowAccessor::SetAsciiStream(int columnIndex, runtime::TStream *value) {
  SetStream(columnIndex, stAsciiStream, value);
}

void TDbRowAccessor::SetUnicodeStream(int columnIndex, runtime::TStream *value) {
  SetStream(columnIndex, stUnicodeStream, value);
}

void TDbRowAccessor::SetBinaryStream(int columnIndex, runtime::TStream *value) {
  SetStream(columnIndex, stBinaryStream, value);
}

// Replaces the blob object instead of writing into it, so rows that share the old one keep it. A
// null value makes the column null.
void TDbRowAccessor::SetBlob(int columnIndex, std::shared_ptr<IDbBlob> value) {
  CheckBlobColumn(columnIndex);
  SetBlobObject(rowBuffer_, columnIndex, std::move(value));
}
} // namespace vekt::db
