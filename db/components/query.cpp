/*
 * Adds writing to the read-only dataset by sending changes through the cached view of its result
 * set. Opening stores that view and its own resolver; posting and deleting then move the view to
 * the row behind currentRow_, change it there and bring currentRows_ into line with the filter.
 * currentRow_ is a 1-based position among the shown rows, while the entries of currentRows_ are
 * row numbers of the result set, so the two must not be mixed. With requestLive_ off, post, add
 * and delete fall back to the refusing base methods.
 */
#include "db/components/query.h"

#include "db/components/connection.h"
#include "db/components/sequence.h"
#include "db/components/update_sql.h"
#include "db/core/messages.h"

#include <algorithm>

namespace vekt::db::components {
TDbAbstractDataset::TDbAbstractDataset(runtime::TComponent *owner) : TDbAbstractRODataset(owner) {
  requestLive_ = true;
}

// Closed here, while this class's InternalClose still runs.
TDbAbstractDataset::~TDbAbstractDataset() {
  try {
    Close();
  } catch (...) {
    // a dataset going away cannot report; its cursor is gone either way
  }
  if (updateObject_)
    updateObject_->SetDataSet(nullptr);
}

// The update component is no owned resolver: the result set refers to it
// without keeping it alive, and the free notification drops it first.
static std::shared_ptr<IDbCachedResolver> Unowned(TDbUpdateSQL *updateObject) {
  // The aliasing constructor over an empty owner gives a non-null pointer with a use count of
  // zero: releasing it never deletes the component, and it does not keep the component alive
  // either.
  return std::shared_ptr<IDbCachedResolver>(std::shared_ptr<void>(), updateObject);
}

void TDbAbstractDataset::SetUpdateObject(TDbUpdateSQL *value) {
  if (value == updateObject_)
    return;
  // The old component is detached completely before the new one is stored, so at no time do two of
  // them point back to this dataset.
  if (updateObject_) {
    RemoveFreeNotification(updateObject_);
    updateObject_->SetDataSet(nullptr);
  }
  updateObject_ = value;
  if (updateObject_) {
    FreeNotification(updateObject_);
    updateObject_->SetDataSet(this);
  }
  // An open result set switches at once. Setting null brings back the resolver saved at opening,
  // so cachedResolver_ must keep the result set's own one and never the update component.
  if (Active() && cachedResultSet_)
    cachedResultSet_->SetResolver(updateObject_ ? Unowned(updateObject_) : cachedResolver_);
}

void TDbAbstractDataset::SetSequence(TDbSequence *value) {
  if (value == sequence_)
    return;
  if (sequence_)
    RemoveFreeNotification(sequence_);
  sequence_ = value;
  if (sequence_)
    FreeNotification(sequence_);
}

void TDbAbstractDataset::Notification(runtime::TComponent *component,
                                      runtime::TOperation operation) {
  TDbAbstractRODataset::Notification(component, operation);
  if (operation != runtime::opRemove)
    return;
  if (component == updateObject_) {
    // Closing comes first because the open result set still holds an unowned pointer to the
    // component, which would dangle once the component is gone.
    Close();
    updateObject_ = nullptr;
  }
  if (component == sequence_)
    sequence_ = nullptr;
}

void TDbAbstractDataset::SetCachedUpdates(bool value) {
  if (cachedUpdates_ == value)
    return;
  cachedUpdates_ = value;
  if (Active() && cachedResultSet_)
    cachedResultSet_->SetCachedUpdates(value);
}

void TDbAbstractDataset::SetUpdateMode(TDbUpdateMode value) {
  if (updateMode_ == value)
    return;
  if (Active())
    Close();
  updateMode_ = value;
}

void TDbAbstractDataset::SetWhereMode(TDbWhereMode value) {
  if (whereMode_ == value)
    return;
  if (Active())
    Close();
  whereMode_ = value;
}

std::shared_ptr<IDbPreparedStatement>
TDbAbstractDataset::CreateStatement(const std::string &sql, const runtime::TStringList &info) {
  runtime::TStringList temp;
  // Works on a copy, so the caller's list, which is the dataset's own properties, does not pick up
  // these entries. The base method adds its own entry in the same way.
  temp.AddStrings(info);
  temp.SetValues("update", updateMode_ == umUpdateAll ? "all" : "changed");
  temp.SetValues("where", whereMode_ == wmWhereAll ? "all" : "keyonly");
  return TDbAbstractRODataset::CreateStatement(sql, temp);
}

std::shared_ptr<IDbResultSet> TDbAbstractDataset::CreateResultSet(const std::string &sql,
                                                                  int maxRows) {
  std::shared_ptr<IDbResultSet> resultSet = TDbAbstractRODataset::CreateResultSet(sql, maxRows);
  // Null when the result is missing or not cached; update, insert and delete then return without
  // writing.
  cachedResultSet_ = std::dynamic_pointer_cast<IDbCachedResultSet>(resultSet);
  if (cachedResultSet_) {
    // Read before SetResolver below replaces it, or the generated statements could not be restored
    // later.
    cachedResolver_ = cachedResultSet_->GetResolver();
    cachedResultSet_->SetCachedUpdates(cachedUpdates_);
    if (updateObject_)
      cachedResultSet_->SetResolver(Unowned(updateObject_));
  }
  return resultSet;
}

void TDbAbstractDataset::InternalClose() {
  // The base closes and releases resultSet_, but cachedResultSet_ is a second reference to the
  // same object, which lives on until that is reset as well.
  TDbAbstractRODataset::InternalClose();
  if (cachedResultSet_)
    cachedResultSet_->Close();
  cachedResultSet_.reset();
  cachedResolver_.reset();
}

void TDbAbstractDataset::Resolve(const std::function<void()> &change) {
  try {
    // Only EDbSQLThrowable is translated; other exceptions pass through unchanged.
    change();
  } catch (const EDbSQLThrowable &e) {
    throw EDbDatabaseError(e.what(), e.ErrorCode());
  }
}

// Expects rowNo to be the entry at currentRow_, which must be at least 1. After the erase
// currentRow_ names the row that followed: with {4, 7, 9} and position 2, hiding 7 leaves {4, 9}
// and position 2 is row 9. The callers correct a position that now lies past the end.
bool TDbAbstractDataset::HideWhenFiltered(int rowNo) {
  if (FilterRow(rowNo))
    return false;
  currentRows_.erase(currentRows_.begin() + (currentRow_ - 1));
  return true;
}

// A query made read-only refuses changes as the read-only dataset does.
void TDbAbstractDataset::InternalPost() {
  if (!requestLive_)
    return TDbAbstractRODataset::InternalPost();
  // Filled before the base check below, so a required key taken from the sequence is no longer
  // null when it is checked.
  if (!sequenceField_.empty() && sequence_) {
    dataset::TField &field = FieldByName(sequenceField_);
    if (field.IsNull())
      field.SetAsLargeInt(sequence_->GetNextValue());
  }
  TDataSet::InternalPost(); // the required fields
  if (!ActiveRowBuffer())
    throw EDbDatabaseError(SInternalError);
  SqlHourGlassScope hourGlass(Connection());
  if (State() == dataset::dsInsert)
    InternalAddRecord(ActiveBuffer(), false);
  else
    InternalUpdate();
}

void TDbAbstractDataset::InternalUpdate() {
  const dataset::TRecordBuffer buffer = ActiveRowBuffer();
  if (!cachedResultSet_ || !buffer || currentRow_ < 1)
    return;
  const int rowNo = currentRows_[currentRow_ - 1];
  Resolve([&] {
    cachedResultSet_->MoveAbsolute(rowNo);
    rowAccessor_->SetRowBuffer(reinterpret_cast<PDbRowBuffer>(buffer));
    PostToResultSet(*cachedResultSet_, fieldsLookupTable_, *rowAccessor_);
    cachedResultSet_->UpdateRow();
  });
  // An edit can make the row fail the filter. If it was the last of three shown rows, the position
  // drops from 3 to 2.
  if (HideWhenFiltered(rowNo))
    currentRow_ = std::min(currentRow_, static_cast<int>(currentRows_.size()));
}

void TDbAbstractDataset::InternalAddRecord(dataset::TRecordBuffer buffer, bool append) {
  if (!requestLive_)
    return TDbAbstractRODataset::InternalAddRecord(buffer, append);
  // Only the active buffer is accepted, as the row's values are taken from there.
  if (buffer != ActiveBuffer())
    throw EDbDatabaseError(SInternalError);
  // Reads the remaining rows first, so that the end of currentRows_ is the real end of the result.
  if (append)
    FetchRows(0);
  if (!cachedResultSet_)
    return;
  Resolve([&] {
    cachedResultSet_->MoveToInsertRow();
    rowAccessor_->SetRowBuffer(reinterpret_cast<PDbRowBuffer>(buffer));
    PostToResultSet(*cachedResultSet_, fieldsLookupTable_, *rowAccessor_);
    cachedResultSet_->InsertRow();
  });
  const int rowNo = cachedResultSet_->GetRow();
  // The inserted row counts as read, so that fetching does not deliver it a second time.
  ++lastRowNo_;
  // A row the filter rejects stays in the result set but gets no shown position, and currentRow_
  // keeps its value.
  if (!FilterRow(rowNo))
    return;
  const int count = static_cast<int>(currentRows_.size());
  if (append) {
    currentRows_.push_back(rowNo);
    currentRow_ = count + 1;
  } else {
    // Clamped to 1 through count + 1. An empty dataset at position 0 inserts at 1; with three rows
    // and position 2 the new row takes position 2 and the old second row moves to 3; position 4
    // puts it at the end.
    const int position = std::min(std::max(currentRow_, 1), count + 1);
    currentRows_.insert(currentRows_.begin() + (position - 1), rowNo);
    currentRow_ = position;
  }
}

void TDbAbstractDataset::InternalDelete() {
  if (!requestLive_)
    return TDbAbstractRODataset::InternalDelete();
  if (!cachedResultSet_ || !ActiveRowBuffer() || currentRow_ < 1)
    return;
  SqlHourGlassScope hourGlass(Connection());
  const int rowNo = currentRows_[currentRow_ - 1];
  Resolve([&] {
    cachedResultSet_->MoveAbsolute(rowNo);
    cachedResultSet_->DeleteRow();
  });
  // The next row moves up into the gap, and is fetched if it has not been read yet. Only when none
  // is left does the position step back to the last shown row.
  if (HideWhenFiltered(rowNo) && !FetchRows(currentRow_))
    currentRow_ = std::min(currentRow_, static_cast<int>(currentRows_.size()));
}

// Only an insert begun from the edit state loads the row being edited; the
// framework's own insert starts in browse and leaves the buffer new.
void TDbAbstractDataset::InternalInsert() {
  const dataset::TRecordBuffer buffer = ActiveRowBuffer();
  if (!cachedResultSet_ || !buffer || currentRow_ < 1 || State() != dataset::dsEdit)
    return;
  cachedResultSet_->MoveAbsolute(currentRows_[currentRow_ - 1]);
  rowAccessor_->SetRowBuffer(reinterpret_cast<PDbRowBuffer>(buffer));
  FetchFromResultSet(*cachedResultSet_, fieldsLookupTable_, *rowAccessor_);
}
} // namespace vekt::db::components
