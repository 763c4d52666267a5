/*
 * Carries a dataset's events to the links that follow it and keeps the pointers between dataset,
 * source and links in step on both sides. An event enters the source's DataEvent, goes through
 * NotifyLinks to each attached link, and becomes one of the link's virtual notifications. State
 * changes take a separate path: source and link each derive their state again, compare it with the
 * cached one and stay quiet when it is the same. A master link ends that path by turning events
 * into OnMasterChange or OnMasterDisable for its detail dataset.
 */
#include "db/dataset/data_source.h"

#include "db/dataset/dataset.h"

#include <algorithm>

namespace vekt::db::dataset {
TDataSource::TDataSource(runtime::TComponent *owner) : runtime::TComponent(owner) {}

TDataSource::~TDataSource() {
  // The links forget this source; the dataset stops telling it anything.
  const std::vector<TDataLink *> links = links_;
  // Each call erases the link from links_, so the loop needs the copy.
  for (TDataLink *link : links)
    link->SetDataSource(nullptr);
  if (dataSet_)
    dataSet_->UnregisterDataSource(this);
}

void TDataSource::SetDataSet(TDataSet *dataSet) {
  if (dataSet == dataSet_)
    return;
  if (dataSet && dataSet->IsLinkedTo(this))
    DatabaseError(SCircularDataLink, this);
  // Leaves the old dataset's list before joining the new one, so only the dataset in dataSet_
  // sends events here.
  if (dataSet_)
    dataSet_->UnregisterDataSource(this);
  dataSet_ = dataSet;
  if (dataSet_)
    dataSet_->RegisterDataSource(this);
  UpdateState();
}

void TDataSource::SetEnabled(bool value) {
  enabled_ = value;
  UpdateState();
}

// The state the links see changed: each link works out whether it became
// active or started or stopped editing.
void TDataSource::UpdateState() {
  const TDataSetState state = enabled_ && dataSet_ ? dataSet_->State() : dsInactive;
  if (state == state_)
    return;
  // Stored before the links are told, because they read State() to work out their own flags.
  state_ = state;
  NotifyLinks(deUpdateState, nullptr, 0);
  if (OnStateChange)
    OnStateChange(*this);
}

void TDataSource::NotifyLinks(TDataEvent event, const TField *field, int info) {
  const std::vector<TDataLink *> links = links_; // a link may detach itself
  for (TDataLink *link : links)
    if (std::find(links_.begin(), links_.end(), link) != links_.end())
      link->DataEvent(event, field, info);
}

void TDataSource::DataEvent(TDataEvent event, const TField *field, int info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (state_ == dsInactive)
    return;
  NotifyLinks(event, field, info);
  switch (event) {
  case deFieldChange:
  case deRecordChange:
  case deDataSetChange:
  case deDataSetScroll:
  case deLayoutChange:
    // The links have already handled the event when the handler runs.
    if (OnDataChange)
      OnDataChange(*this, event == deFieldChange ? field : nullptr);
    break;
  case deUpdateRecord:
    if (OnUpdateData)
      OnUpdateData(*this);
    break;
  default:
    break;
  }
}

TDataLink::~TDataLink() {
  // Derived overrides no longer run at this point; the call only takes the link off its source's
  // list.
  SetDataSource(nullptr);
}

void TDataLink::SetDataSource(TDataSource *source) {
  if (source == dataSource_)
    return;
  if (dataSource_)
    std::erase(dataSource_->links_, this);
  dataSource_ = source;
  if (dataSource_)
    dataSource_->links_.push_back(this);
  UpdateState();
}

TDataSet *TDataLink::DataSet() const {
  return dataSource_ ? dataSource_->DataSet() : nullptr;
}

void TDataLink::UpdateState() {
  // From dsBrowse to dsEdit only EditingChanged runs; closing during an edit runs ActiveChanged
  // first, then EditingChanged.
  const bool active = dataSource_ && dataSource_->State() != dsInactive;
  if (active != active_) {
    active_ = active;
    ActiveChanged();
  }
  const bool editing =
      active_ && (dataSource_->State() == dsEdit || dataSource_->State() == dsInsert);
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::DataEvent(TDataEvent event, const TField *field, int info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_)
    return;
  switch (event) {
  case deFieldChange:
    RecordChanged(field);
    break;
  case deRecordChange:
    RecordChanged(nullptr);
    break;
  case deDataSetChange:
    DataSetChanged();
    break;
  case deDataSetScroll:
    DataSetScrolled(info);
    break;
  case deLayoutChange:
  case deFieldListChange:
    LayoutChanged();
    break;
  case deUpdateRecord:
    UpdateData();
    break;
  case deCheckBrowseMode:
    CheckBrowseMode();
    break;
  default:
    break;
  }
}

void TMasterDataLink::SetFieldNames(const std::string &names) {
  if (names == fieldNames_)
    return;
  fieldNames_ = names;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // Cleared first, so a name that raises leaves an empty list and no pointers to old fields.
  fields_.clear();
  if (Active()) {
    fields_ = DataSet()->GetFieldList(fieldNames_); // raises for a name that is no field
  }
  if (!detail_.Active())
    return;
  if (Active() && !fields_.empty()) {
    if (OnMasterChange)
      OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::RecordChanged(const TField *field) {
  // In dsSetKey the fields hold search values, not a record the detail could follow.
  if (DataSource()->State() == dsSetKey || !detail_.Active() || fields_.empty())
    return;
  if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end())
    return; // not a key field: the detail rows stay
  if (OnMasterChange)
    OnMasterChange();
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_.Active())
    detail_.CheckBrowseMode();
}
} // namespace vekt::db::dataset
