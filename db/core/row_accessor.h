#pragma once

#include "db/core/result_set.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Rows as flat byte blocks, and typed access to the columns of one of them.
// A block is a 4-byte row index, an update-state byte, a bookmark-flag byte,
// then per column a null byte (1 = no value) and its value slot. Slots sit
// at odd offsets, so they are read and written only through memcpy.
namespace vekt::db {
using PDbRowBuffer = uint8_t *;

class TDbRowAccessor {
public:
  /// Bytes before the first column.
  static constexpr int RowHeaderSize = 6;
  /// A stream column's slot: a pointer to a heap cell that holds one counted
  /// reference to its IDbBlob.
  static constexpr int BlobSlotSize = sizeof(void *);
  /// A time or moment column's slot: the value as read, a double, then the
  /// microseconds past its second that the server holds beyond it.
  static constexpr int TimeSlotSize = sizeof(double) + sizeof(int32_t);

  /// The layout of \p columnsInfo. \throws runtime::EIntOverflow when a row
  /// would not fit in 32 signed bits.
  explicit TDbRowAccessor(const TDbColumnInfoList &columnsInfo);
  /// Frees no row buffer: owners Dispose what they allocated.
  ~TDbRowAccessor() = default;
  TDbRowAccessor(const TDbRowAccessor &) = delete;
  TDbRowAccessor &operator=(const TDbRowAccessor &) = delete;

  static int32_t GetRowIndex(const uint8_t *buffer);
  static void SetRowIndex(uint8_t *buffer, int32_t rowIndex);
  static uint8_t GetUpdateType(const uint8_t *buffer) { return buffer[4]; }
  static void SetUpdateType(uint8_t *buffer, uint8_t updateType) { buffer[4] = updateType; }
  static uint8_t GetBookmarkFlag(const uint8_t *buffer) { return buffer[5]; }
  static void SetBookmarkFlag(uint8_t *buffer, uint8_t flag) { buffer[5] = flag; }

  /// A new buffer, every column null, row index 0; freed with DisposeBuffer.
  PDbRowBuffer AllocBuffer() const;
  void InitBuffer(PDbRowBuffer buffer) const;
  /// Releases the buffer's blobs; every column null, row index -1.
  void ClearBuffer(PDbRowBuffer buffer) const;
  void DisposeBuffer(PDbRowBuffer buffer) const;
  /// The destination shares the source's blobs.
  void CopyBuffer(const uint8_t *source, PDbRowBuffer dest) const;
  /// CopyBuffer, then the source is cleared.
  void MoveBuffer(PDbRowBuffer source, PDbRowBuffer dest) const;
  /// The destination gets copies of the source's blobs.
  void CloneBuffer(const uint8_t *source, PDbRowBuffer dest) const;
  /// Negative when \p buffer1 sorts first over the listed columns (nulls
  /// first, each descending when its flag is False), 0 when equal.
  int CompareBuffers(const uint8_t *buffer1, const uint8_t *buffer2,
                     const TIntegerDynArray &columnIndices,
                     const TBooleanDynArray &columnDirs) const;
  /// Null when the column's null byte is 1.
  std::shared_ptr<IDbBlob> GetBlobObject(const uint8_t *buffer, int columnIndex) const;
  void SetBlobObject(PDbRowBuffer buffer, int columnIndex, std::shared_ptr<IDbBlob> blob) const;

  void Alloc() { rowBuffer_ = AllocBuffer(); }
  void Dispose();
  void Clear() { ClearBuffer(rowBuffer_); }
  void MoveFrom(PDbRowBuffer buffer) { MoveBuffer(buffer, rowBuffer_); }
  void CloneFrom(const uint8_t *buffer) { CloneBuffer(buffer, rowBuffer_); }
  /// The column's slot in the current row.
  uint8_t *GetColumnData(int columnIndex, bool &isNull);
  int GetColumnDataSize(int columnIndex);

  // Typed access to the current row. Every getter reports a null value
  // through \p isNull and returns its type's zero value for it. A getter or
  // setter of type T works only on columns CanConvertSQLType allows to T:
  // "Convertion is not possible for column %d from %s to %s".

  bool IsNull(int columnIndex);
  /// Into the row for a string column, else into a buffer of the accessor.
  const char *GetPChar(int columnIndex, bool &isNull);
  std::string GetString(int columnIndex, bool &isNull);
  std::u16string GetUnicodeString(int columnIndex, bool &isNull);
  bool GetBoolean(int columnIndex, bool &isNull);
  int8_t GetByte(int columnIndex, bool &isNull);
  int16_t GetShort(int columnIndex, bool &isNull);
  int32_t GetInt(int columnIndex, bool &isNull);
  int64_t GetLong(int columnIndex, bool &isNull);
  float GetFloat(int columnIndex, bool &isNull);
  double GetDouble(int columnIndex, bool &isNull);
  Extended GetBigDecimal(int columnIndex, bool &isNull);
  TByteDynArray GetBytes(int columnIndex, bool &isNull);
  runtime::TDateTime GetDate(int columnIndex, bool &isNull);
  runtime::TDateTime GetTime(int columnIndex, bool &isNull);
  runtime::TDateTime GetTimestamp(int columnIndex, bool &isNull);
  /// The microseconds past the second that the server holds beyond the
  /// time or moment the column shows (0 to 999999), kept to find its row
  /// again; 0 for a column of another type and for a value set since.
  int32_t GetMicroseconds(int columnIndex, bool &isNull);
  std::unique_ptr<runtime::TStream> GetAsciiStream(int columnIndex, bool &isNull);
  std::unique_ptr<runtime::TStream> GetUnicodeStream(int columnIndex, bool &isNull);
  std::unique_ptr<runtime::TStream> GetBinaryStream(int columnIndex, bool &isNull);
  /// The column's blob; a null column gets a new empty one stored (its null
  /// byte becomes 0) while \p isNull reports True.
  /// \throws EDbSQLException "Cannot access blob record in column %d with type %s".
  std::shared_ptr<IDbBlob> GetBlob(int columnIndex, bool &isNull);

  void SetNull(int columnIndex);
  void SetNotNull(int columnIndex);
  void SetBoolean(int columnIndex, bool value);
  void SetByte(int columnIndex, int8_t value);
  void SetShort(int columnIndex, int16_t value);
  void SetInt(int columnIndex, int32_t value);
  void SetLong(int columnIndex, int64_t value);
  void SetFloat(int columnIndex, float value);
  void SetDouble(int columnIndex, double value);
  void SetBigDecimal(int columnIndex, Extended value);
  /// Null for a null pointer.
  void SetPChar(int columnIndex, const char *value);
  /// Cut at the column's precision; zero bytes at the end are dropped.
  /// \throws EDbSQLException for a zero byte inside the text of a string
  /// or unicode string column.
  void SetString(int columnIndex, std::string_view value);
  /// As SetString, in characters.
  void SetUnicodeString(int columnIndex, const std::u16string &value);
  /// An empty array makes the column null.
  void SetBytes(int columnIndex, const TByteDynArray &value);
  void SetDate(int columnIndex, runtime::TDateTime value);
  void SetTime(int columnIndex, runtime::TDateTime value);
  /// A time set to the one the column shows keeps its microseconds; any
  /// other drops them.
  void SetTimestamp(int columnIndex, runtime::TDateTime value);
  /// Keeps \p value beside the time or moment of the column.
  /// \throws EDbSQLException for a column of another type.
  void SetMicroseconds(int columnIndex, int32_t value);
  void SetAsciiStream(int columnIndex, runtime::TStream *value);
  void SetUnicodeStream(int columnIndex, runtime::TStream *value);
  void SetBinaryStream(int columnIndex, runtime::TStream *value);
  /// Shares \p value; null makes the column null.
  void SetBlob(int columnIndex, std::shared_ptr<IDbBlob> value);

  int GetRowSize() const { return rowSize_; }
  int GetColumnsSize() const { return columnsSize_; }
  int GetColumnCount() const { return columnCount_; }
  const std::vector<int> &GetColumnLengths() const { return columnLengths_; }
  const std::vector<int> &GetColumnOffsets() const { return columnOffsets_; }
  bool GetHasBlobs() const { return hasBlobs_; }
  PDbRowBuffer GetRowBuffer() const { return rowBuffer_; }
  void SetRowBuffer(PDbRowBuffer buffer) { rowBuffer_ = buffer; }

private:
  // Every access checks its column: inline, the raising out of line.
  void CheckColumnIndex(int columnIndex) const {
    if (!rowBuffer_ || columnIndex < 1 || columnIndex > columnCount_)
      RaiseColumnIndex(columnIndex);
  }
  void CheckColumnConversion(int columnIndex, TDbSQLType resultType) const {
    CheckColumnIndex(columnIndex);
    if (!(convertibleTo_[columnIndex - 1] >> static_cast<unsigned>(resultType) & 1))
      RaiseConversion(columnIndex, resultType);
  }
  [[noreturn]] void RaiseColumnIndex(int columnIndex) const;
  [[noreturn]] void RaiseConversion(int columnIndex, TDbSQLType resultType) const;
  void CheckBlobColumn(int columnIndex) const;
  static bool IsStream(TDbSQLType type);
  /// Column \p columnIndex's null byte in \p buffer; its slot follows.
  uint8_t *NullByte(const uint8_t *buffer, int columnIndex) const;
  uint8_t *Slot(int columnIndex) const { return NullByte(rowBuffer_, columnIndex) + 1; }
  TDbSQLType TypeOf(int columnIndex) const { return columnTypes_[columnIndex - 1]; }
  int PrecisionOf(int columnIndex) const;
  /// The blob a non-null stream slot refers to.
  static std::shared_ptr<IDbBlob> *BlobCell(const uint8_t *slot);
  /// The blob of a non-null stream slot, or null.
  static std::shared_ptr<IDbBlob> BlobAt(const uint8_t *slot);
  static void ReleaseBlob(uint8_t *slot);
  static void StoreBlob(uint8_t *slot, std::shared_ptr<IDbBlob> blob);
  /// Raw values of the current row's column, whatever its numeric type.
  int64_t ReadInteger(int columnIndex) const;
  Extended ReadFloat(int columnIndex) const;
  double ReadDateTime(int columnIndex) const;
  /// Stores into a column of integer or float type, cutting as its width asks.
  void StoreInteger(int columnIndex, int64_t value);
  void StoreFloat(int columnIndex, Extended value);
  void StoreDateTime(int columnIndex, double value);
  std::unique_ptr<runtime::TStream> StreamOf(int columnIndex, TDbSQLType type, bool &isNull);
  void SetStream(int columnIndex, TDbSQLType type, runtime::TStream *value);

  int rowSize_ = 0;
  int columnsSize_ = 0;
  int columnCount_ = 0;
  std::vector<TDbSQLType> columnTypes_;
  /// Per column, bit t set when CanConvertSQLType allows its type to type t.
  std::vector<uint32_t> convertibleTo_;
  std::vector<int> columnLengths_;
  std::vector<int> columnOffsets_;
  PDbRowBuffer rowBuffer_ = nullptr;
  bool hasBlobs_ = false;
  std::string temporaryBuffer_;
};
} // namespace vekt::db
