#pragma once

#include "db/dataset/dataset.h"

#include <cstdint>
#include <vector>

namespace vekt::db::dataset {
/// The record handling of a dataset whose rows live in memory. A record
/// buffer is a 4-byte bookmark and the bookmark flag, then per field a null
/// byte and the field's slot (a blob's slot: a 4-byte index the subclass
/// gives meaning to). The subclass keeps the rows: how many there are, the
/// bookmark of each, its fields in a buffer, and what is posted or deleted;
/// this class walks them, through the filter, and reads and writes fields.
class TMemoryRowsDataSet : public TDataSet {
public:
  using TDataSet::TDataSet;

  bool GetFieldData(TField &field, void *buffer) override;
  void SetFieldData(TField &field, const void *buffer) override;

protected:
  static constexpr int kHeader = 5; // the bookmark, the bookmark flag

  /// The rows, in the order the cursor walks them.
  virtual int RowCount() const = 0;
  /// The 4 bytes that name \p row (0-based) in its bookmark.
  virtual int32_t BookmarkOf(int row) const = 0;
  /// Writes the fields of \p row into \p buffer, after its header.
  virtual void FillRow(TRecordBuffer buffer, int row) = 0;
  /// Whether anything filters the rows while Filtered: OnFilterRecord.
  virtual bool Filters() const { return static_cast<bool>(OnFilterRecord); }
  /// Whether the record in the filter's buffer passes: OnFilterRecord's answer.
  virtual bool Accepts();

  /// The buffer layout from the fields just bound: call from InternalOpen.
  void LayOut();
  int Offset(const TField &field) const { return offsets_.at(field.Index()); }
  /// Whether \p row passes the filter (every row while not Filtered).
  bool Visible(int row) const;

  int GetRecordSize() const override { return recordSize_; }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalFirst() override { current_ = -1; }
  void InternalLast() override { current_ = RowCount(); }
  void InternalSetToRecord(TRecordBuffer buffer) override;
  TBookmark GetBookmarkData(TRecordBuffer buffer) const override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  int GetRecordCount() const override;

  int current_ = -1; // 0-based; -1 before the first row, RowCount() after the last

  /// The record the fields read and write in the current state, or null.
  TRecordBuffer BufferOfState() const;

private:
  int recordSize_ = 0;
  std::vector<int> offsets_; // per field, of its null byte
  TRecordBuffer filterBuffer_ = nullptr;
};
} // namespace vekt::db::dataset
