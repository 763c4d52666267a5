// Which fetched rows a read-only dataset shows and in which order: the
// filter, the record types, the master link, the searches and the sort.
#include "db/components/ro_dataset.h"

#include "db/components/connection.h"
#include "db/components/oem_code_page.h"
#include "db/components/sql_strings.h"
#include "db/core/messages.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <cstring>

namespace vekt::db::components {
using namespace dataset;

namespace {
// Sets a flag for the length of a scope and puts the old value back, also
// when the scope ends by an exception.
class FlagScope {
public:
  // saved_ takes the flag's value in the initialiser list, before the body overwrites it. Scopes
  // on the same flag may therefore nest, each putting back what it found.
  FlagScope(bool &flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
  ~FlagScope() { flag_ = saved_; }
  FlagScope(const FlagScope &) = delete;
  FlagScope &operator=(const FlagScope &) = delete;

private:
  bool &flag_;
  bool saved_;
};

// A record buffer of the row accessor for the length of a scope.
class ScratchBuffer {
public:
  // The accessor is held by reference and also frees the buffer, so it must outlive this object.
  // Copying is deleted because two owners would dispose of the same buffer twice.
  explicit ScratchBuffer(const TDbRowAccessor &accessor)
      : accessor_(accessor), buffer_(accessor.AllocBuffer()) {}
  ~ScratchBuffer() { accessor_.DisposeBuffer(buffer_); }
  ScratchBuffer(const ScratchBuffer &) = delete;
  ScratchBuffer &operator=(const ScratchBuffer &) = delete;
  PDbRowBuffer Get() const { return buffer_; }

private:
  const TDbRowAccessor &accessor_;
  PDbRowBuffer buffer_;
};
} // namespace

// Runs from a default member initialiser while the dataset is still being constructed, so it must
// not rely on members declared after filterExpression_.
std::shared_ptr<IDbExpression> TDbAbstractRODataset::CreateFilterExpression() {
  auto expression = std::make_shared<TDbExpression>();
  // Filters read as SQL conditions: '' doubles a quote, a backslash is a
  // plain character, and "!=" is no operator.
  expression->SetTokenizer(CommonTokenizer());
  return expression;
}

std::unique_ptr<TMasterDataLink> TDbAbstractRODataset::CreateMasterLink() {
  // Both callbacks capture this, and the dataset owns the link. A master change goes through
  // MasterChanged, which checks browse mode and the master's state first; disabling the master
  // filters the rows again directly.
  auto link = std::make_unique<TMasterDataLink>(*this);
  link->OnMasterChange = [this] { MasterChanged(); };
  link->OnMasterDisable = [this] { RereadRows(); };
  return link;
}

void TDbAbstractRODataset::ViewOpened() {
  // A new opening may bring other field objects, so the cached pointers are not reused: FilterRow
  // resolves the filter's fields at the first row that needs them, and the index fields are looked
  // up here.
  filterFieldsReady_ = false;
  indexFields_ = GetFieldList(indexFieldNames_);
  if (!sortedFields_.empty())
    InternalSort();
}

// The tests run in a fixed order and the first refusal ends them: row state, master link,
// OnFilterRecord, filter text. Needs an open result set, which it moves to rowNo; a row that
// cannot be reached does not show.
bool TDbAbstractRODataset::FilterRow(int rowNo) {
  if (resultSet_->GetRow() != rowNo && !resultSet_->MoveAbsolute(rowNo))
    return false;

  TUpdateStatus status = usUnmodified;
  if (resultSet_->RowUpdated())
    status = usModified;
  else if (resultSet_->RowInserted())
    status = usInserted;
  else if (resultSet_->RowDeleted())
    status = usDeleted;
  if (!showRecordTypes_.contains(status))
    return false;

  if (masterLink_->Active()) {
    const std::vector<TField *> &masterFields = masterLink_->Fields();
    // Fields pair up by position and the shorter list sets the number of pairs. With two master
    // fields and one index field only the first pair is compared; with no index fields the link
    // hides nothing.
    for (size_t i = 0; i < masterFields.size() && i < indexFields_.size(); ++i)
      if (!CompareKeyFields(*indexFields_[i], *resultSet_, *masterFields[i]))
        return false;
  }

  if (!filterEnabled_)
    return true;
  // Starts as true, so a handler that never touches it keeps the row. If the handler throws a
  // std::exception, the value it had set by then still counts.
  bool accept = true;
  if (OnFilterRecord) {
    // The handler reads this row through the fields: the shown rows are
    // just this one while it runs, in the new-value state.
    std::vector<int> savedRows;
    // The swap sets the real list aside without copying it. For rowNo 7 the handler sees
    // currentRows_ as {7} and currentRow_ as 1; restore swaps the list back, so a caller may go on
    // appending to it.
    savedRows.swap(currentRows_);
    currentRows_.push_back(rowNo);
    const int savedRow = currentRow_;
    currentRow_ = 1;
    const TDataSetState savedState = SetTempState(dsNewValue);
    auto restore = [&] {
      RestoreState(savedState);
      currentRow_ = savedRow;
      currentRows_.swap(savedRows);
    };
    try {
      OnFilterRecord(*this, accept);
    } catch (const std::exception &e) {
      ApplicationHandleException(this, e);
    } catch (...) {
      restore(); // nothing to report it with: it goes on, the dataset whole
      throw;
    }
    restore();
    // The handler may have moved the result set by reading other rows. The filter text below takes
    // its values from the result set's present row, so it must stand on rowNo again.
    if (resultSet_->GetRow() != rowNo)
      resultSet_->MoveAbsolute(rowNo);
  }
  if (!accept || filterExpression_->GetExpression().empty())
    return accept;

  // Resolved once and reused for every later row, until an opening or a new filter text clears the
  // flag.
  if (!filterFieldsReady_) {
    filterFields_ = DefineFilterFields(*this, *filterExpression_);
    filterFieldsReady_ = true;
  }
  IDbVariablesList &variables = *filterExpression_->GetDefaultVariables();
  CopyDataFieldsToVars(filterFields_, *resultSet_, variables);
  const TDbVariant result = filterExpression_->Evaluate4(
      variables, *filterExpression_->GetDefaultFunctions(), filterStack_);
  return filterExpression_->GetVariantManager()->GetAsBoolean(result);
}

void TDbAbstractRODataset::RereadRows() {
  if (!Active() || !resultSet_ || IsUniDirectional())
    return;
  const int count = static_cast<int>(currentRows_.size());
  // Keeps the row number rather than the position, because positions shift when rows appear or
  // vanish. 0 stands for no row, as row numbers start at 1.
  const int remembered =
      currentRow_ >= 1 && currentRow_ <= count ? currentRows_[currentRow_ - 1] : 0;
  currentRows_.clear();
  // Only rows already fetched are judged again, in row number order, which undoes an earlier sort;
  // that is why InternalSort runs below when SortedFields is set.
  for (int rowNo = 1; rowNo <= lastRowNo_; ++rowNo)
    if (FilterRow(rowNo))
      currentRows_.push_back(rowNo);
  const int shown = static_cast<int>(currentRows_.size());
  // With five rows shown, a PositionOf of 2 gives position 3, and one of -1 gives 1, the first
  // row. With no rows shown the outer min gives 0.
  currentRow_ = std::min(std::max(PositionOf(remembered) + 1, std::min(1, shown)), shown);
  if (!sortedFields_.empty())
    InternalSort();
  else
    Resync();
}

void TDbAbstractRODataset::SetFiltered(bool value) {
  if (value == filterEnabled_)
    return;
  // Comes before any change, so if it throws, the flag, the base class's copy of it and the shown
  // rows stay as they were.
  if (Active())
    CheckBrowseMode();
  filterEnabled_ = value;
  SetFilteredFlag(value);
  RereadRows();
}

void TDbAbstractRODataset::SetFilterText(const std::string &text) {
  if (Active())
    CheckBrowseMode();
  // A text that does not parse leaves the previous filter in force.
  const std::string previous = filterExpression_->GetExpression();
  // Variables belong to one text. Clearing them first keeps names of the old filter from staying
  // beside those of the new one.
  filterExpression_->GetDefaultVariables()->Clear();
  try {
    filterExpression_->SetExpression(text);
  } catch (...) {
    filterExpression_->SetExpression(previous);
    throw;
  }
  SetFilterTextValue(text);
  // filterFields_ runs parallel to the variables list, which the new text has just changed, so the
  // old pointers no longer match it.
  filterFieldsReady_ = false;
  if (filterEnabled_)
    RereadRows();
}

void TDbAbstractRODataset::SetShowRecordTypes(TDbUpdateStatuses value) {
  if (value == showRecordTypes_)
    return;
  showRecordTypes_ = std::move(value);
  RereadRows();
}

void TDbAbstractRODataset::MasterChanged() {
  CheckBrowseMode();
  const TDataSet *master = masterLink_->DataSet();
  // While the master is being edited or inserted, the detail rows stay as they are, unless
  // doAlwaysDetailResync asks for them to follow each change.
  if (options_.contains(doAlwaysDetailResync) || !master ||
      (master->State() != dsEdit && master->State() != dsInsert))
    RereadRows();
}

TDataSource *TDbAbstractRODataset::MasterSource() const {
  return masterLink_->DataSource();
}

void TDbAbstractRODataset::SetMasterSource(TDataSource *value) {
  if (value == MasterSource())
    return;
  if (value && IsLinkedTo(value))
    throw EDbDatabaseError(SCircularLink);
  // The old source's notification has to go before the link is switched, because MasterSource()
  // reads the source from the link.
  if (MasterSource())
    RemoveFreeNotification(MasterSource());
  masterLink_->SetDataSource(value);
  if (value)
    FreeNotification(value);
  RereadRows();
}

const std::string &TDbAbstractRODataset::MasterFields() const {
  return masterLink_->FieldNames();
}

void TDbAbstractRODataset::SetMasterFields(const std::string &value) {
  if (value == masterLink_->FieldNames())
    return;
  masterLink_->SetFieldNames(value);
  RereadRows();
}

void TDbAbstractRODataset::SetIndexFieldNames(const std::string &value) {
  if (value == indexFieldNames_)
    return;
  indexFieldNames_ = value;
  // A closed dataset only stores the names; ViewOpened turns them into fields at the next opening.
  if (!Active())
    return;
  indexFields_ = GetFieldList(indexFieldNames_);
  RereadRows();
}

void TDbAbstractRODataset::MasterSourceRemoved() {
  // Works on the link directly, so unlike SetMasterSource it leaves the source's free notification
  // alone. The rows are then judged without that master.
  masterLink_->SetDataSource(nullptr);
  RereadRows();
}

void TDbAbstractRODataset::DoOnNewRecord() {
  // Runs before the inherited call, so an OnNewRecord handler already finds the link values in
  // place and may replace them.
  if (masterLink_->Active() && !masterLink_->Fields().empty()) {
    const std::vector<TField *> &masterFields = masterLink_->Fields();
    for (size_t i = 0; i < masterFields.size() && i < indexFields_.size(); ++i) {
      TField &index = *indexFields_[i];
      const TField &master = *masterFields[i];
      if (index.DataType() == ftLargeint || master.DataType() == ftLargeint) {
        // 64 bits pass whole, not through a variant's smaller integer.
        const int64_t value = master.AsLargeInt();
        if (index.DataType() == ftLargeint)
          index.SetAsLargeInt(value);
        else
          index.SetAsString(runtime::IntToStr(value));
      } else {
        index.SetAsVariant(master.AsVariant());
      }
    }
  }
  TDataSet::DoOnNewRecord();
}

bool TDbAbstractRODataset::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  // Cleared up front, so a search that ends by an exception does not leave the result of an
  // earlier one.
  SetFound(false);
  int index;
  if (restart) {
    // The last row is known only once everything is fetched. On an empty dataset the backward
    // index is then 0 and the loop below does not run.
    if (!goForward)
      FetchRows(0);
    index = goForward ? 1 : static_cast<int>(currentRows_.size());
  } else {
    index = currentRow_ + (goForward ? 1 : -1);
  }
  // The search applies the filter text even when Filtered is False; rows
  // fetched on the way are shown or hidden by the dataset's own setting, so
  // a fetch may add no shown row and the next one is needed.
  auto fetchUpToIndex = [&] {
    while (goForward && index > static_cast<int>(currentRows_.size()) && FetchOneRow()) {
    }
  };
  fetchUpToIndex();
  bool found = false;
  while (index >= 1 && index <= static_cast<int>(currentRows_.size())) {
    {
      // The inner block ends before fetchUpToIndex runs again, so newly fetched rows are judged
      // with the dataset's own flag. The forced flag brings in OnFilterRecord as well as the text.
      FlagScope force(filterEnabled_, true);
      found = FilterRow(currentRows_[index - 1]);
    }
    if (found)
      break;
    index += goForward ? 1 : -1;
    fetchUpToIndex();
  }
  SetFound(found);
  if (found) {
    // The cursor moves only on a hit; after a failed search it stays on its row, though more rows
    // may have been fetched.
    MoveRecNo(index);
    DoAfterScroll();
  }
  return found;
}

void TDbAbstractRODataset::LoadScratchRow(int rowNo, PDbRowBuffer buffer) {
  if (resultSet_->GetRow() != rowNo)
    resultSet_->MoveAbsolute(rowNo);
  // The same buffer is used for row after row, so it is emptied before the next one is loaded.
  rowAccessor_->ClearBuffer(buffer);
  rowAccessor_->SetRowBuffer(buffer);
  FetchFromResultSet(*resultSet_, fieldsLookupTable_, *rowAccessor_);
  TDbRowAccessor::SetRowIndex(buffer, rowNo);
  GetCalcFields(reinterpret_cast<TRecordBuffer>(buffer));
  // Calculating fields can run a handler and point the accessor at another buffer. Callers read
  // through the accessor straight after this call, so it is set back.
  rowAccessor_->SetRowBuffer(buffer);
}

int TDbAbstractRODataset::LocateRecord(const std::string &keyFields,
                                       const runtime::Variant &keyValues, TLocateOptions options) {
  CheckBrowseMode();
  if (!resultSet_)
    return -1;
  bool onlyDataFields = true;
  const std::vector<TField *> fields = DefineFields(*this, keyFields, onlyDataFields);
  if (fields.empty())
    return -1;
  TDbVariantDynArray keys = PlatformVariantToZVariantArray(keyValues);
  // One value is needed per key field: two fields with a single value throw here, before any row
  // is fetched.
  if (keys.size() != fields.size())
    throw EDbDatabaseError(SIncorrectSearchFieldsNumber);

  // Walks the shown rows, fetching more at the end of the held ones.
  auto nextPosition = [this](int position) {
    // A loop, not a single fetch, because a fetched row may be hidden by the filter and leave the
    // list as short as before.
    while (position > static_cast<int>(currentRows_.size()))
      if (!FetchOneRow())
        return false;
    return true;
  };
  if (onlyDataFields) {
    // The keys are prepared once for the whole walk, and the rows are then compared inside the
    // result set without filling a record buffer.
    PrepareValuesForComparison(fields, keys, *resultSet_, options.caseInsensitive,
                               options.partialKey);
    for (int position = 1; nextPosition(position); ++position) {
      resultSet_->MoveAbsolute(currentRows_[position - 1]);
      if (CompareDataFields(fields, keys, *resultSet_, options.caseInsensitive, options.partialKey))
        return position;
    }
    return -1;
  }
  // At least one key field is not a data field, so its value exists only in a loaded record. Each
  // candidate row is loaded and calculated in this buffer, which is freed on return or exception.
  const ScratchBuffer buffer(*rowAccessor_);
  const std::vector<int> indices = DefineFieldIndices(fieldsLookupTable_, fields);
  for (int position = 1; nextPosition(position); ++position) {
    LoadScratchRow(currentRows_[position - 1], buffer.Get());
    const TDbVariantDynArray values =
        RetrieveDataFieldsFromRowAccessor(fields, indices, *rowAccessor_);
    if (CompareFieldsFromResultSet(keys, values, options.caseInsensitive, options.partialKey))
      return position;
  }
  return -1;
}

bool TDbAbstractRODataset::Locate(const std::string &keyFields, const runtime::Variant &keyValues,
                                  TLocateOptions options) {
  DoBeforeScroll();
  const int position = LocateRecord(keyFields, keyValues, options);
  const bool found = position > 0;
  if (found) {
    MoveRecNo(position);
    DoAfterScroll();
  }
  SetFound(found);
  return found;
}

runtime::Variant TDbAbstractRODataset::Lookup(const std::string &keyFields,
                                              const runtime::Variant &keyValues,
                                              const std::string &resultFields) {
  // Empty options ask for an exact, case-sensitive match. Of the cursor and the fetched rows, only
  // the latter can change: the search may fetch more.
  const int position = LocateRecord(keyFields, keyValues, {});
  if (position <= 0)
    return runtime::Null();
  bool onlyDataFields = true;
  const std::vector<TField *> fields = DefineFields(*this, resultFields, onlyDataFields);
  const ScratchBuffer buffer(*rowAccessor_);
  LoadScratchRow(currentRows_[position - 1], buffer.Get());
  const TDbVariantDynArray values = RetrieveDataFieldsFromRowAccessor(
      fields, DefineFieldIndices(fieldsLookupTable_, fields), *rowAccessor_);
  // One result field gives its bare value; several give an array in the order of resultFields.
  if (values.size() == 1)
    return DbVariantToPlatformVariant(values[0]);
  return DbVariantArrayToPlatformVariant(values);
}

void TDbAbstractRODataset::SetSortedFields(const std::string &value) {
  sortedFields_ = runtime::Trim(value);
  if (Active())
    InternalSort();
}

void TDbAbstractRODataset::InternalSort() {
  if (!resultSet_ || IsUniDirectional())
    return;
  sortedFields_ = runtime::Trim(sortedFields_);
  std::vector<bool> ascending;
  bool onlyDataFields = true;
  // Parsed before any row is touched, so a bad list throws with the present order intact.
  const std::vector<TField *> fields =
      DefineSortedFields(*this, sortedFields_, ascending, onlyDataFields);
  const int count = static_cast<int>(currentRows_.size());
  const int remembered =
      currentRow_ >= 1 && currentRow_ <= count ? currentRows_[currentRow_ - 1] : 0;

  if (fields.empty()) {
    // Without sort fields the plain integer order of the row numbers is the order in which the
    // result set delivered them.
    std::sort(currentRows_.begin(), currentRows_.end());
  } else {
    // Every row must be present before sorting, as a row fetched afterwards would otherwise land
    // outside the order.
    FetchRows(0);
    // A comparison may throw (a calculated field's handler, the result set):
    // the rows are sorted apart and replaced only when the sort ends.
    std::vector<int> sorted = currentRows_;
    if (onlyDataFields) {
      // Data fields compare inside the result set, without record buffers.
      TIntegerDynArray columns;
      for (const TField *field : fields)
        columns.push_back(field->FieldNo());
      // A stable sort keeps rows with equal keys in their present display order: if 3 stands
      // before 1 and their keys match, 3 stays first.
      std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
        return resultSet_->CompareRows(a, b, columns, ascending) < 0;
      });
    } else {
      // Two buffers, because a comparison needs both rows loaded at once while the accessor works
      // on one at a time.
      const ScratchBuffer first(*rowAccessor_), second(*rowAccessor_);
      const std::vector<int> columns = DefineFieldIndices(fieldsLookupTable_, fields);
      std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
        LoadScratchRow(a, first.Get());
        LoadScratchRow(b, second.Get());
        return rowAccessor_->CompareBuffers(first.Get(), second.Get(), columns, ascending) < 0;
      });
    }
    currentRows_ = std::move(sorted);
  }
  const int shown = static_cast<int>(currentRows_.size());
  // The lower bound is 0, not 1 as in RereadRows: when there was no current row, the cursor stays
  // before the first instead of landing on it.
  currentRow_ = std::min(std::max(PositionOf(remembered) + 1, 0), shown);
  // ViewOpened sorts from within the opening, when the dataset may still be inactive and has no
  // records to synchronise.
  if (State() != dsInactive)
    Resync();
}

TUpdateStatus TDbAbstractRODataset::GetUpdateStatus() const {
  // Before the first row, past the last or when closed there is no row to ask, and the answer is
  // usUnmodified.
  if (!resultSet_ || currentRow_ < 1 || currentRow_ > static_cast<int>(currentRows_.size()))
    return usUnmodified;
  const int rowNo = currentRows_[currentRow_ - 1];
  if (resultSet_->GetRow() != rowNo)
    resultSet_->MoveAbsolute(rowNo);
  if (resultSet_->RowInserted())
    return usInserted;
  if (resultSet_->RowUpdated())
    return usModified;
  if (resultSet_->RowDeleted())
    return usDeleted;
  return usUnmodified;
}

void TDbAbstractRODataset::ClearCalcFields(TRecordBuffer buffer) {
  if (!rowAccessor_)
    return;
  // The accessor is left on this buffer, so code that was working on another one must set it
  // again, as LoadScratchRow does.
  rowAccessor_->SetRowBuffer(reinterpret_cast<PDbRowBuffer>(buffer));
  for (int i = 0; i < FieldCount(); ++i) {
    const TField &field = Fields(i);
    if (field.FieldKind() == fkCalculated || field.FieldKind() == fkLookup)
      rowAccessor_->SetNull(DefineFieldIndex(fieldsLookupTable_, &field));
  }
}

int TDbAbstractRODataset::Translate(const char *source, char *target, bool toOem) const {
  if (!source)
    return 0;
  const size_t length = std::strlen(source);
  if (options_.contains(doOemTranslate)) {
    // One byte becomes one byte, so the length never changes, and source and target may be the
    // same buffer.
    for (size_t i = 0; i < length; ++i)
      target[i] = toOem ? AnsiToOemChar(source[i]) : OemToAnsiChar(source[i]);
    target[length] = '\0';
  } else if (source != target) {
    // The extra byte carries the closing zero: "abc" moves 4 bytes and answers 3. memmove also
    // allows the two ranges to overlap.
    std::memmove(target, source, length + 1);
  }
  return static_cast<int>(length);
}

void TDbAbstractRODataset::InternalRefresh() {
  if (!Active() || !resultSet_)
    return;
  // A KeyFields line in Properties takes precedence over the key worked out from the dataset.
  std::string keyFields = properties_.Values("KeyFields");
  if (keyFields.empty())
    keyFields = DefineKeyFields(*this);
  const int count = static_cast<int>(currentRows_.size());
  const bool haveRow = currentRow_ >= 1 && currentRow_ <= count;
  runtime::Variant keyValues = runtime::Null();
  if (haveRow) {
    // The key values must be read before InternalClose, since the present rows are gone afterwards
    // and row numbers need not match in the new result.
    resultSet_->MoveAbsolute(currentRows_[currentRow_ - 1]);
    bool onlyDataFields = true;
    const TDbVariantDynArray values = RetrieveDataFieldsFromResultSet(
        DefineFields(*this, keyFields, onlyDataFields), *resultSet_);
    // Takes the shape LocateRecord expects: a bare value for one key field, an array for several.
    keyValues = values.size() == 1 ? DbVariantToPlatformVariant(values[0])
                                   : DbVariantArrayToPlatformVariant(values);
  }
  // Paired with EnableControls on both the normal and the exception path, so bound controls
  // neither follow the intermediate states nor stay disabled.
  DisableControls();
  bool found = false;
  try {
    InternalClose();
    InternalOpen();
    DoBeforeScroll();
    found = haveRow && Locate(keyFields, keyValues, {});
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
  // Locate raises the scroll events itself on a hit. Without one, the cursor is where the opening
  // left it, and the events are raised here.
  if (!found) {
    DoBeforeScroll();
    DoAfterScroll();
  }
}
} // namespace vekt::db::components
