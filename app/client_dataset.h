#pragma once

#include "db/dataset/dataset.h"

#include <string>
#include <vector>

namespace vekt::app {
/// A dataset whose rows live only in memory, for lists the application builds
/// itself (the certificates of the store). Its fields are the persistent ones
/// given before CreateDataSet; blobs are not kept. Rows stay in the order of
/// IndexFieldNames, and the filter text "<field> LIKE '<pattern>'" ("%" any
/// run, "_" one character, letters without case) limits them while Filtered.
class TClientDataSet : public db::dataset::TDataSet {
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

  bool GetFieldData(db::dataset::TField &field, void *buffer) override;
  void SetFieldData(db::dataset::TField &field, const void *buffer) override;
  bool BookmarkValid(const db::dataset::TBookmark &bookmark) const override;
  int CompareBookmarks(const db::dataset::TBookmark &a,
                       const db::dataset::TBookmark &b) const override;

protected:
  int GetRecordSize() const override { return recordSize_; }
  db::dataset::TGetResult GetRecord(db::dataset::TRecordBuffer buffer, db::dataset::TGetMode mode,
                                    bool doCheck) override;
  void InternalInitRecord(db::dataset::TRecordBuffer buffer) override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override { return open_; }
  void InternalFirst() override { current_ = -1; }
  void InternalLast() override { current_ = static_cast<int>(rows_.size()); }
  void InternalGotoBookmark(const db::dataset::TBookmark &bookmark) override;
  void InternalSetToRecord(db::dataset::TRecordBuffer buffer) override;
  void InternalPost() override;
  void InternalAddRecord(db::dataset::TRecordBuffer buffer, bool append) override;
  void InternalDelete() override;
  db::dataset::TBookmark GetBookmarkData(db::dataset::TRecordBuffer buffer) const override;
  db::dataset::TBookmarkFlag GetBookmarkFlag(db::dataset::TRecordBuffer buffer) const override;
  void SetBookmarkFlag(db::dataset::TRecordBuffer buffer,
                       db::dataset::TBookmarkFlag flag) override;
  int GetRecordCount() const override;
  int GetRecNo() const override;
  void SetFiltered(bool value) override;
  void SetFilterText(const std::string &text) override;

private:
  struct LikeFilter {
    db::dataset::TField *field = nullptr;
    std::string pattern; // upper case
  };
  db::dataset::TRecordBuffer BufferOfState() const;
  int Offset(const db::dataset::TField &field) const { return offsets_.at(field.Index()); }
  std::string RowOf(db::dataset::TRecordBuffer buffer) const;
  bool Visible(int row) const;
  bool RowBefore(const std::string &a, const std::string &b) const;
  void Place(const std::string &row, int id); // in index order; current_ names it
  LikeFilter ParseFilter(const std::string &text) const;
  void Reread(); // after the filter or the order changed

  bool open_ = false;
  int current_ = -1; // 0-based; -1 before the first row, rows_.size() after the last
  int recordSize_ = 0;
  std::vector<int> offsets_; // per field, of its null byte in a record buffer
  std::vector<std::string> rows_; // each a record buffer without its header
  std::vector<int> rowIds_;       // per row: the id its bookmark carries
  int nextId_ = 0;
  std::string indexFieldNames_;
  std::vector<db::dataset::TField *> indexFields_;
  LikeFilter filter_;
  mutable db::dataset::TRecordBuffer filterBuffer_ = nullptr;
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
