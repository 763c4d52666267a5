#pragma once

#include "db/dataset/memory_rows.h"

#include <string>
#include <vector>

namespace vekt::app {
/// A dataset whose rows live only in memory, for lists the application builds
/// itself (the certificates of the store). Its fields are the persistent ones
/// given before CreateDataSet; blobs are not kept. Rows stay in the order of
/// IndexFieldNames, and the filter text "<field> LIKE '<pattern>'" ("%" any
/// run, "_" one character, letters without case) limits them while Filtered.
class TClientDataSet : public db::dataset::TMemoryRowsDataSet {
public:
  explicit TClientDataSet(runtime::TComponent *owner = nullptr);
  ~TClientDataSet() override;

  /// Opens the dataset empty, with one column per persistent field.
  /// \throws db::dataset::EDatabaseError without fields, or for a blob field.
  void CreateDataSet();

  /// Field names separated by ';': rows are kept ascending on them, equal keys
  /// in the order they were posted. Empty keeps that order alone.
  const std::string &IndexFieldNames() const { return indexFieldNames_; }
  /// \throws db::dataset::EDatabaseError for a name that is no field (when open).
  void SetIndexFieldNames(const std::string &names);

  bool BookmarkValid(const db::dataset::TBookmark &bookmark) const override;
  int CompareBookmarks(const db::dataset::TBookmark &a,
                       const db::dataset::TBookmark &b) const override;

protected:
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override { return open_; }
  void InternalGotoBookmark(const db::dataset::TBookmark &bookmark) override;
  void InternalPost() override;
  void InternalAddRecord(db::dataset::TRecordBuffer buffer, bool append) override;
  void InternalDelete() override;
  int GetRecNo() const override;
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  int32_t BookmarkOf(int row) const override { return rowIds_[row]; }
  void FillRow(db::dataset::TRecordBuffer buffer, int row) override;
  bool Filters() const override;
  bool Accepts() override;
  void SetFiltered(bool value) override;
  void SetFilterText(const std::string &text) override;

private:
  struct LikeFilter {
    db::dataset::TField *field = nullptr;
    std::string pattern; // upper case
  };
  std::string RowOf(db::dataset::TRecordBuffer buffer) const;
  bool RowBefore(const std::string &a, const std::string &b) const;
  void Place(const std::string &row, int id); // in index order; current_ names it
  LikeFilter ParseFilter(const std::string &text) const;
  void Reread(); // after the filter or the order changed

  bool open_ = false;
  std::vector<std::string> rows_; // each a record buffer without its header
  std::vector<int> rowIds_;       // per row: the id its bookmark carries
  int nextId_ = 0;
  std::string indexFieldNames_;
  std::vector<db::dataset::TField *> indexFields_;
  LikeFilter filter_;
};

/// A text field of \p size characters named \p fieldName, of \p kind (data or
/// calculated), added to \p dataset, which owns it.
/// \throws db::dataset::EDatabaseError while the dataset is open or for a taken name.
db::dataset::TStringField &CriarCampoTexto(db::dataset::TFieldKind kind,
                                           db::dataset::TDataSet &dataset, int size,
                                           const std::string &fieldName);
/// The same for a date field.
db::dataset::TDateField &CriarCampoData(db::dataset::TFieldKind kind,
                                        db::dataset::TDataSet &dataset,
                                        const std::string &fieldName);
} // namespace vekt::app
