/*
 * Implements the dataset's life cycle, navigation, editing, searching and calculated fields on top
 * of the record operations its descendants supply. Rows are read into a spare buffer that is
 * swapped with the active one on success, so a failed read leaves the active record as it was.
 * Most public operations first call CheckBrowseMode, which settles a pending edit, then move the
 * descendant's cursor, read again, and report through DataEvent to the attached sources. The
 * cursor and the active buffer can drift apart, so UpdateCursorPos joins them again before work
 * that depends on the position. A temporary state together with calcBuffer_ lets fields read and
 * write a record other than the active one.
 */
#include "db/dataset/dataset.h"

#include "db/dataset/data_source.h"
#include "platform/runtime/format.h"
#include "platform/runtime/object_list.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace vekt::db::dataset {
TDataSet::TDataSet(runtime::TComponent *owner) : runtime::TComponent(owner) {}

// A descendant closes in its own destructor: the cursor and the buffers are
// its own and its overrides are gone by the time this one runs.
TDataSet::~TDataSet() {
  assert(!Active() && "a dataset is closed by its most derived destructor");
  for (TDataSource *source : dataSources_) {
    // The pointer goes first, so UpdateState derives dsInactive and the links let go.
    source->dataSet_ = nullptr;
    source->UpdateState();
  }
}

void TDataSet::RunEvent(const TDataSetNotifyEvent &event) {
  if (event)
    event(*this);
}

void TDataSet::DoBeforeScroll() {
  RunEvent(BeforeScroll);
}

void TDataSet::DoAfterScroll() {
  RunEvent(AfterScroll);
}

void TDataSet::CheckActive() const {
  if (!Active())
    DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (Active())
    DatabaseError(SDataSetOpen, this);
}

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value)
    return;
  state_ = value;
  // Every change of state starts unmodified, so an edit counts as modified only after a field
  // changes within it.
  modified_ = false;
  DataEvent(deUpdateState);
}

// A temporary state hides itself from the links and keeps the edit's
// modified flag as it was.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  // Needs a matching RestoreState on every way out, exceptions included, or the raised count keeps
  // events from the sources.
  const TDataSetState saved = state_;
  state_ = value;
  ++disableCount_;
  return saved;
}

void TDataSet::RestoreState(TDataSetState saved) {
  state_ = saved;
  --disableCount_;
}

void TDataSet::SetActive(bool value) {
  if (value == Active())
    return;
  if (value) {
    RunEvent(BeforeOpen);
    OpenCursor();
    bof_ = true;
    try {
      // The first row is read while the state is still inactive, so links that wake up at SetState
      // already find a record. An empty set ends with bof_ and eof_ both true.
      eof_ = !ReadInto(gmNext);
    } catch (...) {
      // A first row that cannot be read leaves nothing open behind the error.
      try {
        CloseCursor();
      } catch (...) {
        // the read's own error is the one to report
      }
      throw;
    }
    if (eof_)
      ClearActiveRecord();
    SetState(dsBrowse);
    RunEvent(AfterOpen);
    if (!IsEmpty())
      DoAfterScroll();
  } else {
    RunEvent(BeforeClose);
    // The links are told before the cursor closes, while the fields and buffers they may still use
    // exist.
    SetState(dsInactive);
    CloseCursor();
    RunEvent(AfterClose);
  }
}

void TDataSet::OpenCursor() {
  // Fields added before opening survive a close. If there were none, those present at the close
  // are taken as made by the open and are destroyed.
  defaultFields_ = fields_.empty();
  try {
    InternalOpen();
    activeBuffer_ = AllocRecordBuffer();
    spareBuffer_ = AllocRecordBuffer();
  } catch (...) {
    // Either buffer may still be null here, since InternalOpen or an allocation can be what
    // failed; FreeBuffers skips the null ones.
    FreeBuffers();
    try {
      InternalClose();
    } catch (...) {
      // the open's own error is the one to report
    }
    DestroyDefaultFields();
    throw;
  }
  activeRecord_ = false;
}

void TDataSet::CloseCursor() {
  FreeBuffers(); // before InternalClose: the buffers may belong to its row layout
  InternalClose();
  DestroyDefaultFields();
  activeRecord_ = false;
  bof_ = eof_ = true;
}

void TDataSet::FreeBuffers() {
  if (activeBuffer_)
    FreeRecordBuffer(activeBuffer_);
  if (spareBuffer_)
    FreeRecordBuffer(spareBuffer_);
  // calcBuffer_ only borrows a buffer, so it is cleared and not freed.
  activeBuffer_ = spareBuffer_ = calcBuffer_ = nullptr;
}

void TDataSet::DestroyDefaultFields() {
  if (!defaultFields_)
    return;
  fields_.clear();
  defaultFields_ = false;
}

TRecordBuffer TDataSet::AllocRecordBuffer() {
  // The trailing parentheses fill the new buffer with zeros.
  return new char[GetRecordSize()]();
}

void TDataSet::FreeRecordBuffer(TRecordBuffer &buffer) {
  delete[] buffer;
  buffer = nullptr;
}

bool TDataSet::ReadInto(TGetMode mode) {
  if (GetRecord(spareBuffer_, mode, true) != grOK)
    return false;
  // Only the pointers change places, so no row is copied; the former active row stays in the spare
  // buffer until the next read.
  std::swap(activeBuffer_, spareBuffer_);
  activeRecord_ = true;
  return true;
}

void TDataSet::ClearActiveRecord() {
  activeRecord_ = false;
  bof_ = eof_ = true;
}

bool TDataSet::IsEmpty() const {
  return !activeRecord_;
}

void TDataSet::UpdateCursorPos() {
  // A record still being inserted is not flagged bfCurrent and has no row to go to, so the cursor
  // stays where it is.
  if (activeRecord_ && GetBookmarkFlag(activeBuffer_) == bfCurrent)
    InternalSetToRecord(activeBuffer_);
}

void TDataSet::Resync() {
  // Tries the cursor's own row, then the next, then the previous, stopping at the first that
  // reads. After the last row is deleted this can settle on the one before it. When all three
  // fail, the dataset counts as empty.
  if (GetRecord(spareBuffer_, gmCurrent, false) == grOK ||
      GetRecord(spareBuffer_, gmNext, false) == grOK ||
      GetRecord(spareBuffer_, gmPrior, false) == grOK) {
    std::swap(activeBuffer_, spareBuffer_);
    activeRecord_ = true;
    bof_ = eof_ = false;
  } else {
    ClearActiveRecord();
  }
  DataEvent(deDataSetChange);
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalFirst();
  // InternalFirst must leave the cursor before the first row, because gmNext is what fetches that
  // row.
  if (!ReadInto(gmNext))
    ClearActiveRecord();
  bof_ = true;
  // With a single row eof_ stays false here; it turns true when a later move forward fails.
  eof_ = !activeRecord_;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalLast();
  // The mirror of First: InternalLast must leave the cursor after the last row, so that gmPrior
  // fetches it.
  if (!ReadInto(gmPrior))
    ClearActiveRecord();
  eof_ = true;
  bof_ = !activeRecord_;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = eof_ = false;
    // With three rows ahead, MoveBy(5) reads three, fails on the fourth, sets eof_ and returns 3.
    // The distance left is then 2, so the backward loop does not run. A backward move counts down:
    // two rows back gives -2.
    for (; distance > 0; --distance, ++moved)
      if (!ReadInto(gmNext)) {
        eof_ = true;
        break;
      }
    for (; distance < 0; ++distance, --moved)
      if (!ReadInto(gmPrior)) {
        bof_ = true;
        break;
      }
    if (moved != 0)
      DataEvent(deDataSetScroll, nullptr, moved);
    DoAfterScroll();
  }
  return moved;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  RunEvent(BeforeRefresh);
  // Puts the cursor on the active record first, so that Resync looks for the same row after the
  // refresh.
  UpdateCursorPos();
  InternalRefresh();
  Resync();
  RunEvent(AfterRefresh);
}

void TDataSet::CheckOperation(const std::function<void()> &operation,
                              const TDataSetErrorEvent &onError) {
  // Repeats the operation until it succeeds or the handler gives up. daFail, the default, passes
  // the error on, daAbort raises EAbort in its place, and any other action tries again. Exceptions
  // that are not EDatabaseError skip the handler.
  for (;;) {
    try {
      operation();
      return;
    } catch (const EDatabaseError &e) {
      if (!onError)
        throw;
      TDataAction action = daFail;
      onError(*this, e, action);
      if (action == daFail)
        throw;
      if (action == daAbort)
        throw runtime::EAbort();
    }
  }
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert)
    return;
  if (!activeRecord_) {
    Insert(); // nothing to edit: a new record instead
    return;
  }
  CheckBrowseMode();
  if (!CanModify())
    DatabaseError(SDataSetReadOnly, this);
  RunEvent(BeforeEdit);
  UpdateCursorPos();
  // Runs before the state changes, so a refused edit leaves the dataset browsing.
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(activeBuffer_);
  SetState(dsEdit);
  DataEvent(deRecordChange);
  RunEvent(AfterEdit);
}

void TDataSet::BeginInsertAppend(bool append) {
  CheckBrowseMode();
  if (!CanModify())
    DatabaseError(SDataSetReadOnly, this);
  RunEvent(BeforeInsert);
  DoBeforeScroll();
  if (append)
    InternalLast();
  else
    UpdateCursorPos();
  // The new record takes over the active buffer, overwriting the row held there; Resync reads a
  // row back if the insert is dropped.
  InternalInitRecord(activeBuffer_);
  // Neither flag is bfCurrent, which is how UpdateCursorPos and GetBookmark recognise a record
  // without a row.
  SetBookmarkFlag(activeBuffer_, append ? bfEOF : bfInserted);
  activeRecord_ = true;
  bof_ = eof_ = false;
  InternalInsert();
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // A failing handler must not leave a half-prepared record, so the insert is dropped before the
    // error goes on.
    SetState(dsBrowse);
    Resync();
    throw;
  }
  // Defaults set in OnNewRecord do not count as changes. A new record that is left untouched is
  // therefore cancelled, not posted, by CheckBrowseMode.
  modified_ = false;
  DataEvent(deDataSetChange);
  RunEvent(AfterInsert);
  DoAfterScroll();
}

void TDataSet::DoOnNewRecord() {
  RunEvent(OnNewRecord);
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
    DatabaseError(SNotEditing, this);
  // Asks the links to write what they hold into the fields, so the code that follows sees the
  // latest input.
  DataEvent(deUpdateRecord);
}

void TDataSet::Post() {
  UpdateRecord();
  // In dsSetKey the work ends once the links have written their values; there is no record to
  // store.
  if (state_ != dsEdit && state_ != dsInsert)
    return;
  DataEvent(deCheckBrowseMode);
  RunEvent(BeforePost);
  // If this raises, the state is still dsEdit or dsInsert and the input is kept for another
  // attempt.
  CheckOperation([this] { InternalPost(); }, OnPostError);
  SetState(dsBrowse);
  Resync();
  RunEvent(AfterPost);
}

void TDataSet::InternalPost() {
  // The base only checks required fields. Read-only fields are skipped, as are those that are not
  // fkData.
  for (const auto &field : fields_)
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData && field->IsNull())
      DatabaseError(runtime::Format(SFieldRequired, field->DisplayName()), this);
}

void TDataSet::InternalAddRecord(TRecordBuffer, bool) {
  DatabaseError(SNotSupported, this);
}

void TDataSet::InternalDelete() {
  DatabaseError(SNotSupported, this);
}

void TDataSet::InternalHandleException() {
  try {
    // Rethrows the exception being handled to learn its type, so this may be called only from
    // inside a catch block; elsewhere the bare throw ends the program.
    throw;
  } catch (const std::exception &e) {
    ApplicationHandleException(this, e);
  }
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert)
    return;
  DataEvent(deCheckBrowseMode);
  RunEvent(BeforeCancel);
  UpdateCursorPos();
  // An inserted record has no edit to undo in the descendant; the Resync below replaces it with an
  // existing row.
  if (state_ == dsEdit)
    InternalCancel();
  SetState(dsBrowse);
  Resync();
  RunEvent(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  if (state_ == dsInsert || state_ == dsSetKey) {
    // A record not yet stored has nothing to delete, so deleting it means dropping it.
    Cancel();
    return;
  }
  if (!activeRecord_)
    DatabaseError(SDataSetEmpty, this);
  DataEvent(deCheckBrowseMode);
  RunEvent(BeforeDelete);
  DoBeforeScroll();
  UpdateCursorPos();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  // Deleting is allowed during an edit, so the state returns to browsing before another row takes
  // the deleted one's place.
  SetState(dsBrowse);
  Resync();
  RunEvent(AfterDelete);
  DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  if (state_ == dsEdit || state_ == dsInsert) {
    // Must come before modified_ is tested: a link may still hold typed text, and writing it to a
    // field is what sets the flag.
    UpdateRecord();
    if (modified_)
      Post();
    else
      Cancel();
  }
}

TBookmark TDataSet::GetBookmark() const {
  // A closed or empty dataset, or a record not yet stored, gives an empty bookmark, which
  // GotoBookmark ignores.
  if (!Active() || !activeRecord_ || GetBookmarkFlag(activeBuffer_) != bfCurrent)
    return {};
  return GetBookmarkData(activeBuffer_);
}

void TDataSet::GotoBookmark(const TBookmark &bookmark) {
  if (bookmark.empty())
    return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync();
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark &) const {
  // The base accepts no bookmark as valid; a descendant that can check one overrides this.
  return false;
}

int TDataSet::CompareBookmarks(const TBookmark &, const TBookmark &) const {
  // The base reports every pair as equal.
  return 0;
}

void TDataSet::SetFiltered(bool value) {
  if (Active()) {
    // A pending edit is settled under the old filter, before the new setting can hide its row.
    CheckBrowseMode();
    if (filtered_ != value) {
      filtered_ = value;
      First();
    }
  } else {
    filtered_ = value;
  }
}

void TDataSet::SetFilterText(const std::string &text) {
  if (Active()) {
    CheckBrowseMode();
    filterText_ = text;
    // While filtering is off the text is only stored, and the current row stays.
    if (filtered_)
      First();
  } else {
    filterText_ = text;
  }
}

bool TDataSet::FindRecord(bool, bool) {
  SetFound(false);
  return false;
}

std::vector<TField *> TDataSet::KeyFieldList(const std::string &keyFields,
                                             size_t valueCount) const {
  std::vector<TField *> fields = GetFieldList(keyFields);
  // Two field names with one value raise. An empty field list passes whatever the count, and
  // ScanFor then finds nothing.
  if (!fields.empty() && fields.size() != valueCount)
    DatabaseError(SKeyValueCount, this);
  return fields;
}

static bool IsTextType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftMemo ||
         type == ftFmtMemo || IsBlobType(type);
}

// One key per field: a null key matches a null value only; texts follow the
// options; numbers compare as numbers (floats within 0.00001).
bool TDataSet::RecordMatches(const std::vector<TField *> &fields,
                             const std::vector<runtime::Variant> &values,
                             TLocateOptions options) const {
  // Every field must match, and the first difference ends the test. Indexing values by i relies on
  // the count check in KeyFieldList.
  for (size_t i = 0; i < fields.size(); ++i) {
    const TField &field = *fields[i];
    const runtime::Variant &key = values[i];
    const bool keyNull = key.IsNull() || key.IsEmpty();
    if (field.IsNull() || keyNull) {
      if (field.IsNull() != keyNull)
        return false;
      continue;
    }
    const TFieldType type = field.DataType();
    bool equal;
    if (IsTextType(type)) {
      std::string text = field.AsString(), wanted = key.AsString();
      if (options.caseInsensitive) {
        text = runtime::AnsiUpperCase(text);
        wanted = runtime::AnsiUpperCase(wanted);
      }
      // With partialKey the field's text must begin with the key: "Jo" finds "John", but "John"
      // does not find "Jo".
      equal = options.partialKey ? text.starts_with(wanted) : text == wanted;
    } else if (type == ftBoolean) {
      equal = field.AsBoolean() == key.AsBoolean();
    } else if (type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc ||
               type == ftLargeint) {
      // Compared as 64-bit integers, so large keys lose no digits to a float.
      equal = field.AsLargeInt() == key.AsInt64();
    } else if (type == ftFloat || type == ftCurrency || type == ftBCD || type == ftFMTBcd) {
      // A key of 10 matches 10.000001 but not 10.0001.
      equal = std::fabs(field.AsFloat() - key.AsDouble()) < 0.00001;
    } else if (type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp) {
      equal = field.AsDateTime() == key.AsDateTime();
    } else {
      equal = field.AsString() == key.AsString();
    }
    if (!equal)
      return false;
  }
  return true;
}

// Walks the records from the first in the spare buffer, reading the fields
// there in the calculation state, and puts the cursor back on the active
// record. On success the spare buffer holds the record found.
bool TDataSet::ScanFor(const std::vector<TField *> &fields,
                       const std::vector<runtime::Variant> &values, TLocateOptions options,
                       TBookmark &found) {
  if (fields.empty())
    return false;
  bool matched = false;
  try {
    InternalFirst();
    while (!matched && GetRecord(spareBuffer_, gmNext, true) == grOK) {
      // The temporary state lasts for one comparison only, so each GetRecord runs in the dataset's
      // own state.
      const TDataSetState saved = SetTempState(dsCalcFields);
      calcBuffer_ = spareBuffer_;
      try {
        matched = RecordMatches(fields, values, options);
      } catch (...) {
        RestoreState(saved);
        throw;
      }
      RestoreState(saved);
    }
    if (matched)
      found = GetBookmarkData(spareBuffer_);
  } catch (...) {
    UpdateCursorPos();
    throw;
  }
  // The scan has moved the cursor, while MoveBy reads relative to it without repositioning;
  // without this step the next move would start from the wrong row.
  UpdateCursorPos();
  return matched;
}

std::vector<runtime::Variant> TDataSet::KeyValueList(const runtime::Variant &keyValues) {
  if (!keyValues.IsArray())
    return {keyValues};
  std::vector<runtime::Variant> list;
  // Follows the array's own bounds, so one running from 1 to 3 gives three keys in order. A plain
  // value gives a list of one.
  for (int i = keyValues.ArrayLowBound(); i <= keyValues.ArrayHighBound(); ++i)
    list.push_back(keyValues.ArrayItem(i));
  return list;
}

bool TDataSet::Locate(const std::string &keyFields, const runtime::Variant &keyValues,
                      TLocateOptions options) {
  CheckBrowseMode();
  const std::vector<runtime::Variant> values = KeyValueList(keyValues);
  const std::vector<TField *> fields = KeyFieldList(keyFields, values.size());
  DoBeforeScroll();
  TBookmark bookmark;
  // The scan leaves the active buffer alone, so when nothing matches the current record stays.
  const bool found = ScanFor(fields, values, options, bookmark);
  if (found) {
    InternalGotoBookmark(bookmark);
    Resync();
    DoAfterScroll();
  }
  SetFound(found);
  return found;
}

runtime::Variant TDataSet::Lookup(const std::string &keyFields, const runtime::Variant &keyValues,
                                  const std::string &resultFields) {
  CheckBrowseMode();
  const std::vector<runtime::Variant> values = KeyValueList(keyValues);
  const std::vector<TField *> fields = KeyFieldList(keyFields, values.size());
  const std::vector<TField *> results = GetFieldList(resultFields);
  TBookmark bookmark;
  if (!ScanFor(fields, values, {}, bookmark))
    return runtime::Null();
  std::vector<runtime::Variant> found;
  const TDataSetState saved = SetTempState(dsCalcFields);
  // ScanFor left the matching row in the spare buffer, so the results must be taken before
  // anything else is read into it. The active record does not move.
  calcBuffer_ = spareBuffer_;
  try {
    for (TField *result : results)
      found.push_back(result->AsVariant());
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  // One result field gives its bare value; two give an array with bounds 0 to 1.
  if (found.size() == 1)
    return found[0];
  return runtime::Variant::Array(runtime::varVariant, 0, std::move(found));
}

void TDataSet::DisableControls() {
  // Only the outermost call notes the state, which EnableControls later compares with the current
  // one.
  if (disableCount_ == 0) {
    disableState_ = state_;
    enableEvent_ = false;
  }
  ++disableCount_;
}

void TDataSet::EnableControls() {
  // Calls nest: after two disables the first enable only lowers the count to 1. A call without a
  // matching disable does nothing.
  if (disableCount_ == 0 || --disableCount_ > 0)
    return;
  if (disableState_ != state_)
    DataEvent(deUpdateState);
  // One event stands in for all those held back: a layout change if the fields may differ,
  // otherwise a change of records.
  if (disableState_ != dsInactive && state_ != dsInactive)
    DataEvent(enableEvent_ ? deLayoutChange : deDataSetChange);
}

void TDataSet::DataEvent(TDataEvent event, const TField *field, int info) {
  if (event == deFieldChange && field) {
    TField &changed = const_cast<TField &>(*field);
    // Calculated and lookup values are derived from the record, so changing them does not make it
    // count as modified.
    if (changed.FieldKind() == fkData || changed.FieldKind() == fkInternalCalc)
      modified_ = true;
    if (state_ != dsSetKey) {
      // Derived fields are worked out again before the sources hear of the change, so the links
      // read matching values.
      if (AutoCalcFields && changed.FieldKind() == fkData && activeRecord_)
        GetCalcFields(activeBuffer_);
      changed.Change();
    }
  }
  if (!ControlsDisabled()) {
    // A copy: a handler may attach or detach sources.
    const std::vector<TDataSource *> sources = dataSources_;
    for (TDataSource *source : sources)
      source->DataEvent(event, field, info);
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    enableEvent_ = true; // the layout may have changed: the links rebuild
  }
}

TField &TDataSet::Fields(int index) const {
  if (index < 0 || index >= FieldCount())
    runtime::RaiseListIndexError(index);
  return *fields_[index];
}

TField *TDataSet::FindField(const std::string &name) const {
  for (const auto &field : fields_)
    if (runtime::AnsiSameText(field->FieldName(), name))
      return field.get();
  return nullptr;
}

TField &TDataSet::FieldByName(const std::string &name) const {
  TField *field = FindField(name);
  if (!field)
    DatabaseError(runtime::Format(SFieldNotFound, name), this);
  return *field;
}

std::vector<TField *> TDataSet::GetFieldList(const std::string &names) const {
  std::vector<TField *> list;
  for (const std::string &name : SplitNames(names))
    list.push_back(&FieldByName(name));
  return list;
}

TField &TDataSet::AddField(std::unique_ptr<TField> field) {
  CheckInactive();
  // Fields are found by name alone, so a second one with the same name could not be reached.
  if (FindField(field->FieldName()))
    DatabaseError(runtime::Format(SDuplicateFieldName, field->FieldName()), this);
  field->dataSet_ = this;
  fields_.push_back(std::move(field));
  DataEvent(deFieldListChange);
  return *fields_.back();
}

void TDataSet::CreateFields() {
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    const TFieldDef &def = fieldDefs_[i];
    if (def.DataType == ftUnknown)
      continue; // a column of a type the framework cannot show
    std::unique_ptr<TField> field = CreateFieldOfType(def.DataType, def.Size);
    if (!field)
      DatabaseError(runtime::Format("Campo '%s' é de um tipo desconhecido", def.Name), this);
    field->fieldName_ = def.Name;
    field->required_ = def.Required;
    field->readOnly_ = def.ReadOnly;
    field->fieldNo_ = def.FieldNo;
    field->dataSet_ = this;
    fields_.push_back(std::move(field));
  }
}

void TDataSet::BindFields() {
  for (const auto &field : fields_) {
    if (field->FieldKind() != fkData) {
      // Such a field has no column behind it, so it gets number 0. Data fields are matched by
      // name, so their order may differ from that of the columns.
      field->fieldNo_ = 0;
      continue;
    }
    const TFieldDef *def = fieldDefs_.Find(field->FieldName());
    if (!def)
      DatabaseError(runtime::Format(SFieldNotFound, field->DisplayName()), this);
    CheckFieldCompatibility(*field, *def);
    field->fieldNo_ = def->FieldNo;
  }
}

// The kinds of data a field may read whatever the exact column type.
static TFieldType BaseFieldType(TFieldType type) {
  // A field fits a column when both map to the same kind: an ftSmallint field can read an
  // ftAutoInc column, since both become ftInteger, but not an ftFloat one.
  switch (type) {
  case ftSmallint:
  case ftInteger:
  case ftWord:
  case ftAutoInc:
    return ftInteger;
  case ftFloat:
  case ftCurrency:
    return ftFloat;
  case ftDate:
  case ftTime:
  case ftDateTime:
    return ftDateTime;
  case ftCursor:
    return ftUnknown;
  case ftFixedChar:
  case ftWideString:
  case ftGuid:
    return ftString;
  case ftIDispatch:
    return ftInterface;
  default:
    return IsBlobType(type) ? ftBlob : type;
  }
}

void TDataSet::CheckFieldCompatibility(TField &field, const TFieldDef &def) {
  if (BaseFieldType(field.DataType()) != BaseFieldType(def.DataType))
    DatabaseError(runtime::Format(SFieldTypeMismatch, field.DisplayName(),
                                  FieldTypeName(field.DataType()), FieldTypeName(def.DataType)),
                  this);
  const TFieldType type = field.DataType();
  // For these types the declared size must equal the column's; for other types it may differ.
  if ((type == ftBCD || type == ftBytes || type == ftVarBytes || type == ftReference) &&
      field.Size() != def.Size)
    DatabaseError(runtime::Format(SFieldSizeMismatch, field.DisplayName(), field.Size(), def.Size),
                  this);
}

bool TDataSet::HasCalcFields() const {
  return std::any_of(fields_.begin(), fields_.end(), [](const std::unique_ptr<TField> &f) {
    return f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup;
  });
}

void TDataSet::ClearCalcFields(TRecordBuffer) {
  for (const auto &field : fields_)
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup)
      field->SetData(nullptr);
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (!HasCalcFields())
    return;
  const TDataSetState saved = SetTempState(dsCalcFields);
  // Calculations can nest inside another use of calcBuffer_, so the earlier pointer is kept and
  // put back on both ways out.
  TRecordBuffer savedCalc = calcBuffer_;
  calcBuffer_ = buffer;
  try {
    ClearCalcFields(buffer);
    CalculateFields(buffer);
  } catch (...) {
    calcBuffer_ = savedCalc;
    RestoreState(saved);
    throw;
  }
  calcBuffer_ = savedCalc;
  RestoreState(saved);
}

void TDataSet::CalculateFields(TRecordBuffer) {
  for (const auto &field : fields_)
    if (field->FieldKind() == fkLookup)
      CalculateLookupField(*field);
  RunEvent(OnCalcFields);
}

void TDataSet::CalculateLookupField(TField &field) {
  TDataSet *lookup = field.LookupDataSet;
  if (!lookup || !lookup->Active())
    return;
  std::vector<runtime::Variant> keys;
  for (TField *key : GetFieldList(field.KeyFields))
    keys.push_back(key->AsVariant());
  // Several keys travel as one array, which Lookup takes apart again. Lookup first settles any
  // edit pending in the lookup dataset.
  const runtime::Variant result = lookup->Lookup(
      field.LookupKeyFields,
      keys.size() == 1 ? keys[0] : runtime::Variant::Array(runtime::varVariant, 0, keys),
      field.LookupResultField);
  // Without a match the field stays null, as ClearCalcFields left it.
  if (!result.IsNull())
    field.SetAsVariant(result);
}

std::unique_ptr<runtime::TStream> TDataSet::CreateBlobStream(TField &, TBlobStreamMode) {
  DatabaseError(SNotSupported, this);
}

bool TDataSet::GetFieldData(TField &field, void *buffer, bool) {
  // The base ignores the flag and uses the two-argument form.
  return GetFieldData(field, buffer);
}

void TDataSet::SetFieldData(TField &field, const void *buffer, bool) {
  SetFieldData(field, buffer);
}

bool TDataSet::IsLinkedTo(const TDataSource *source) const {
  std::vector<const TDataSet *> seen;
  // Climbs from the source to its dataset, on to that dataset's own source, and so on, until this
  // dataset turns up or the chain ends. The list of datasets already seen keeps a loop from
  // running forever.
  while (source) {
    const TDataSet *dataSet = source->DataSet();
    if (!dataSet)
      return false;
    if (dataSet == this)
      return true;
    if (std::find(seen.begin(), seen.end(), dataSet) != seen.end())
      return false; // a loop that does not pass here
    seen.push_back(dataSet);
    source = dataSet->GetDataSource();
  }
  return false;
}

void TDataSet::RegisterDataSource(TDataSource *source) {
  // The list does not own its sources. SetDataSet and the destructors on both sides keep it free
  // of stale pointers.
  dataSources_.push_back(source);
}

void TDataSet::UnregisterDataSource(TDataSource *source) {
  std::erase(dataSources_, source);
}
} // namespace vekt::db::dataset
