#pragma once

#include "db/dataset/db_error.h"
#include "db/dataset/field_types.h"
#include "db/dataset/fields.h"
#include "platform/runtime/component.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/variant.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vekt::db::dataset {
class TDataSource;

/// A record buffer: GetRecordSize bytes of whatever layout the dataset keeps.
using TRecordBuffer = char *;
/// A bookmark: the bytes naming one record; empty for none.
using TBookmark = std::string;

using TDataSetNotifyEvent = std::function<void(TDataSet &)>;
using TDataSetErrorEvent = std::function<void(TDataSet &, const EDatabaseError &, TDataAction &)>;
using TFilterRecordEvent = std::function<void(TDataSet &, bool &accept)>;

/// The base of every dataset: a cursor over records with one active record
/// buffer, its fields, states, navigation, editing, bookmarks, searching and
/// the events around each step. A descendant supplies the records by
/// overriding the Internal* operations, GetRecord and the buffer and field
/// data operations; the framework calls them in this order:
///  Open:    BeforeOpen, InternalOpen (which makes the fields: CreateFields,
///           BindFields), the first record read with gmNext, state browse,
///           AfterOpen, AfterScroll (when not empty).
///  Close:   BeforeClose, state inactive, InternalClose, buffers freed,
///           default fields freed, AfterClose.
///  Scroll:  BeforeScroll, GetRecord (into a spare buffer, so a failed read
///           keeps the active record), AfterScroll.
///  Post:    BeforePost, InternalPost (the required-field check first), state
///           browse, the record read again, AfterPost.
///  Cancel:  BeforeCancel, InternalCancel (edit only), state browse, the
///           record read again, AfterCancel.
/// There is one active record buffer, a spare one for reading and a
/// calculation buffer; a grid reads other rows by moving the dataset (with the
/// controls disabled), not from a ring of buffers.
class TDataSet : public runtime::TComponent {
public:
  explicit TDataSet(runtime::TComponent *owner = nullptr);
  ~TDataSet() override;

  // Opening and closing.
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool value);
  TDataSetState State() const { return state_; }

  // Navigation.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  /// Moves \p distance records (backwards when negative); answers how many
  /// were moved, negative backwards.
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const;
  /// The 1-based number of the active record, -1 when the dataset cannot tell.
  int RecNo() const { return GetRecNo(); }
  void SetRecNo(int value) { SetRecNoValue(value); }
  /// -1 when the dataset cannot tell.
  int RecordCount() const { return GetRecordCount(); }
  void Refresh();
  /// Reads the active record again from the cursor; when it is gone, the next
  /// or the prior one.
  void Resync();

  // Editing.
  void Edit();
  void Insert() { BeginInsertAppend(false); }
  void Append() { BeginInsertAppend(true); }
  void Post();
  void Cancel();
  void Delete();
  /// Posts an edit that changed something and cancels one that did not.
  void CheckBrowseMode();
  bool CanModify() const { return GetCanModify(); }
  bool Modified() const { return modified_; }
  TUpdateStatus UpdateStatus() const { return GetUpdateStatus(); }

  // Bookmarks.
  /// The active record's bookmark; empty when there is none.
  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark &bookmark);
  virtual bool BookmarkValid(const TBookmark &bookmark) const;
  /// Negative, 0 or positive as \p a lies before, at or after \p b.
  virtual int CompareBookmarks(const TBookmark &a, const TBookmark &b) const;

  // Filtering and searching.
  const std::string &Filter() const { return filterText_; }
  void SetFilter(const std::string &text) { SetFilterText(text); }
  bool Filtered() const { return filtered_; }
  void SetFilteredValue(bool value) { SetFiltered(value); }
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  /// Whether the last search found a record.
  bool Found() const { return found_; }
  /// Moves to the first record whose \p keyFields (names separated by ';')
  /// hold \p keyValues: one value, or an array of one value per field. Stays
  /// when no record does. \throws EDatabaseError "Número de valores de busca
  /// incorreto" when the counts differ.
  virtual bool Locate(const std::string &keyFields, const runtime::Variant &keyValues,
                      TLocateOptions options = {});
  /// The \p resultFields of the first record whose \p keyFields hold \p
  /// keyValues, without moving: one value for one field, else an array; Null
  /// when no record matches.
  virtual runtime::Variant Lookup(const std::string &keyFields, const runtime::Variant &keyValues,
                                  const std::string &resultFields);
  /// The values of a key: an array's elements, or the one value.
  static std::vector<runtime::Variant> KeyValueList(const runtime::Variant &keyValues);

  // Controls.
  /// Nested: the links hear nothing until as many EnableControls.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }

  // Fields.
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  /// \throws runtime::EListError outside 0 .. FieldCount - 1.
  TField &Fields(int index) const;
  /// The field named \p name (letter case ignored), or null.
  TField *FindField(const std::string &name) const;
  /// \throws EDatabaseError "Campo '%s' não encontrado".
  TField &FieldByName(const std::string &name) const;
  /// The fields named in \p names, separated by ';'.
  /// \throws EDatabaseError for a name that is no field.
  std::vector<TField *> GetFieldList(const std::string &names) const;
  /// Adds a persistent field, kept until the dataset goes.
  /// \throws EDatabaseError while open, or for a name already taken.
  TField &AddField(std::unique_ptr<TField> field);
  /// Removes and frees a persistent field. \throws EDatabaseError while open.
  TFieldDefs &FieldDefs() { return fieldDefs_; }
  const TFieldDefs &FieldDefs() const { return fieldDefs_; }
  /// True while the fields were made from FieldDefs by the last Open.
  bool DefaultFields() const { return defaultFields_; }
  bool AutoCalcFields = true;
  bool IsUniDirectional() const { return uniDirectional_; }

  // Blob access, for blob fields.
  virtual std::unique_ptr<runtime::TStream> CreateBlobStream(TField &field, TBlobStreamMode mode);

  // Reading and writing field data, for fields.
  virtual bool GetFieldData(TField &field, void *buffer) = 0;
  /// The native form is the stored form here (dates are TDateTime).
  virtual bool GetFieldData(TField &field, void *buffer, bool nativeFormat);
  virtual void SetFieldData(TField &field, const void *buffer) = 0;
  virtual void SetFieldData(TField &field, const void *buffer, bool nativeFormat);

  /// The data source this dataset takes values from (a master), or null.
  virtual TDataSource *GetDataSource() const { return nullptr; }
  /// True when following \p source's dataset and its sources leads back here.
  bool IsLinkedTo(const TDataSource *source) const;

  /// Tells the data sources, and through them the links. A field change also
  /// marks the record modified and runs the field's OnChange.
  void DataEvent(TDataEvent event, const TField *field = nullptr, int info = 0);

  // Events.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TFilterRecordEvent OnFilterRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

protected:
  // Records.
  virtual TRecordBuffer AllocRecordBuffer();
  virtual void FreeRecordBuffer(TRecordBuffer &buffer);
  virtual int GetRecordSize() const = 0;
  /// Reads the record \p mode names into \p buffer (with its calculated
  /// fields). A failed gmNext or gmPrior leaves the cursor where it was.
  /// \p doCheck asks for an exception instead of grError.
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;

  // Cursor.
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalGotoBookmark(const TBookmark &bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalRefresh() {}
  virtual void InternalHandleException();

  // Editing.
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  /// The base checks the required fields.
  virtual void InternalPost();
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append);
  virtual void InternalDelete();
  virtual bool GetCanModify() const { return true; }
  virtual TUpdateStatus GetUpdateStatus() const { return usUnmodified; }
  virtual void DoOnNewRecord();

  // Bookmarks.
  virtual TBookmark GetBookmarkData(TRecordBuffer buffer) const = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;

  // Counting and positions.
  virtual int GetRecordCount() const { return -1; }
  virtual int GetRecNo() const { return -1; }
  virtual void SetRecNoValue(int /*value*/) {}
  virtual bool IsSequenced() const { return true; }

  // Filtering and searching.
  virtual void SetFiltered(bool value);
  virtual void SetFilterText(const std::string &text);
  /// Behind the four find operations; the base finds nothing.
  virtual bool FindRecord(bool restart, bool goForward);

  // Fields.
  /// Makes one field per definition of a known type (default fields).
  void CreateFields();
  /// Gives every data field its column number, checking it against its definition.
  void BindFields();
  /// \throws EDatabaseError with the type or size mismatch texts.
  virtual void CheckFieldCompatibility(TField &field, const TFieldDef &def);
  /// Nulls the calculated and lookup fields of \p buffer; the base has none
  /// stored of its own.
  virtual void ClearCalcFields(TRecordBuffer buffer);
  /// Computes the calculated and lookup fields of \p buffer: clears them,
  /// then runs OnCalcFields in the calculation state.
  void GetCalcFields(TRecordBuffer buffer);
  virtual void CalculateFields(TRecordBuffer buffer);
  bool HasCalcFields() const;

  // Framework state, for descendants.
  TRecordBuffer ActiveBuffer() const { return activeBuffer_; }
  TRecordBuffer CalcBuffer() const { return calcBuffer_; }
  void SetState(TDataSetState value);
  /// Enters a state for the length of one call; RestoreState puts it back.
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState saved);
  void SetFound(bool value) { found_ = value; }
  void SetUniDirectional(bool value) { uniDirectional_ = value; }
  /// Sets the framework's flags without re-reading (for overrides of SetFiltered).
  void SetFilteredFlag(bool value) { filtered_ = value; }
  void SetFilterTextValue(const std::string &text) { filterText_ = text; }
  /// Puts the cursor back on the active record (it may have moved for a search).
  void UpdateCursorPos();
  void CheckActive() const;
  void CheckInactive() const;
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();
  /// Runs \p operation; an EDatabaseError goes to \p onError, which may ask
  /// for a retry, an abort (EAbort) or the failure (the default).
  void CheckOperation(const std::function<void()> &operation, const TDataSetErrorEvent &onError);

private:
  friend class TDataSource;
  friend class TField;
  void OpenCursor();
  void CloseCursor();
  void FreeBuffers();
  void DestroyDefaultFields();
  bool ReadInto(TGetMode mode); // into the spare buffer; swapped in on success
  void ClearActiveRecord();
  void BeginInsertAppend(bool append);
  void UpdateRecord();
  void CalculateLookupField(TField &field);
  void RunEvent(const TDataSetNotifyEvent &event);
  void RegisterDataSource(TDataSource *source);
  void UnregisterDataSource(TDataSource *source);
  std::vector<TField *> KeyFieldList(const std::string &keyFields, size_t valueCount) const;
  bool RecordMatches(const std::vector<TField *> &fields,
                     const std::vector<runtime::Variant> &values, TLocateOptions options) const;
  bool ScanFor(const std::vector<TField *> &fields, const std::vector<runtime::Variant> &values,
               TLocateOptions options, TBookmark &found);

  TDataSetState state_ = dsInactive;
  std::vector<std::unique_ptr<TField>> fields_;
  TFieldDefs fieldDefs_;
  bool defaultFields_ = false;
  TRecordBuffer activeBuffer_ = nullptr;
  TRecordBuffer spareBuffer_ = nullptr;
  TRecordBuffer calcBuffer_ = nullptr;
  bool activeRecord_ = false;
  bool bof_ = true, eof_ = true;
  bool modified_ = false;
  bool found_ = false;
  bool filtered_ = false;
  std::string filterText_;
  bool uniDirectional_ = false;
  int disableCount_ = 0;
  TDataSetState disableState_ = dsInactive;
  bool enableEvent_ = false;
  std::vector<TDataSource *> dataSources_;
};
} // namespace vekt::db::dataset
