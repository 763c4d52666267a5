#pragma once

#include "db/dataset/dataset.h"

#include <string>
#include <vector>

namespace vekt::db::dataset {
/// A dataset over rows held in memory, one variant per column definition,
/// for driving the framework. Every hook it overrides is written to Log.
/// Its record buffer: a 4-byte row index (the bookmark), a bookmark flag,
/// then per field a null byte and the field's slot (a blob: a 4-byte index
/// into the dataset's blob store).
class TMemoryDataSet : public TDataSet {
public:
  TMemoryDataSet();
  ~TMemoryDataSet() override;

  /// The columns: FieldDefs().Add before opening; one value per column.
  std::vector<std::vector<runtime::Variant>> Rows;
  bool ReadOnlyData = false;
  std::vector<std::string> Log;

  using TDataSet::GetCalcFields;
  using TDataSet::SetUniDirectional;

  bool GetFieldData(TField &field, void *buffer) override;
  void SetFieldData(TField &field, const void *buffer) override;
  std::unique_ptr<runtime::TStream> CreateBlobStream(TField &field, TBlobStreamMode mode) override;
  bool BookmarkValid(const TBookmark &bookmark) const override;
  int CompareBookmarks(const TBookmark &a, const TBookmark &b) const override;
  /// Stores a blob's bytes and answers their index.
  int StoreBlob(const std::string &bytes);

protected:
  int GetRecordSize() const override { return recordSize_; }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override { return open_; }
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const TBookmark &bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalRefresh() override { Log.push_back("InternalRefresh"); }
  void InternalEdit() override { Log.push_back("InternalEdit"); }
  void InternalInsert() override { Log.push_back("InternalInsert"); }
  void InternalCancel() override { Log.push_back("InternalCancel"); }
  void InternalPost() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalDelete() override;
  bool GetCanModify() const override { return !ReadOnlyData; }
  TBookmark GetBookmarkData(TRecordBuffer buffer) const override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  int GetRecordCount() const override;
  int GetRecNo() const override;
  void SetRecNoValue(int value) override;
  bool FindRecord(bool restart, bool goForward) override;

private:
  TRecordBuffer BufferOfState() const;
  int Offset(const TField &field) const;
  bool Visible(int row);
  void Fill(TRecordBuffer buffer, int row);
  std::vector<runtime::Variant> RowOf(TRecordBuffer buffer);

  bool open_ = false;
  int current_ = -1; // 0-based; -1 before the first row, Rows.size() after the last
  int recordSize_ = 0;
  std::vector<int> offsets_; // per field, of its null byte
  std::vector<std::string> blobs_;
  TRecordBuffer filterBuffer_ = nullptr;
};
} // namespace vekt::db::dataset
