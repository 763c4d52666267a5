#pragma once

#include "db/dataset/memory_rows.h"

#include <string>
#include <vector>

namespace vekt::db::dataset {
/// A dataset over rows held in memory, one variant per column definition,
/// for driving the framework. Every hook it overrides is written to Log.
/// A row's bookmark is its index; a blob's slot, an index into the
/// dataset's blob store.
class TMemoryDataSet : public TMemoryRowsDataSet {
public:
  TMemoryDataSet();
  ~TMemoryDataSet() override;

  /// The columns: FieldDefs().Add before opening; one value per column.
  std::vector<std::vector<runtime::Variant>> Rows;
  bool ReadOnlyData = false;
  std::vector<std::string> Log;

  using TDataSet::GetCalcFields;
  using TDataSet::SetUniDirectional;

  std::unique_ptr<runtime::TStream> CreateBlobStream(TField &field, TBlobStreamMode mode) override;
  bool BookmarkValid(const TBookmark &bookmark) const override;
  int CompareBookmarks(const TBookmark &a, const TBookmark &b) const override;
  /// Stores a blob's bytes and answers their index.
  int StoreBlob(const std::string &bytes);

protected:
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override { return open_; }
  void InternalGotoBookmark(const TBookmark &bookmark) override;
  void InternalRefresh() override { Log.push_back("InternalRefresh"); }
  void InternalEdit() override { Log.push_back("InternalEdit"); }
  void InternalInsert() override { Log.push_back("InternalInsert"); }
  void InternalCancel() override { Log.push_back("InternalCancel"); }
  void InternalPost() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalDelete() override;
  bool GetCanModify() const override { return !ReadOnlyData; }
  int GetRecNo() const override;
  void SetRecNoValue(int value) override;
  bool FindRecord(bool restart, bool goForward) override;
  int RowCount() const override { return static_cast<int>(Rows.size()); }
  int32_t BookmarkOf(int row) const override { return row; }
  void FillRow(TRecordBuffer buffer, int row) override;
  bool Accepts() override;

private:
  std::vector<runtime::Variant> RowOf(TRecordBuffer buffer);

  bool open_ = false;
  std::vector<std::string> blobs_;
};
} // namespace vekt::db::dataset
