#include "db/components/query.h"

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
  temp.AddStrings(info);
  temp.SetValues("update", updateMode_ == umUpdateAll ? "all" : "changed");
  temp.SetValues("where", whereMode_ == wmWhereAll ? "all" : "keyonly");
  return TDbAbstractRODataset::CreateStatement(sql, temp);
}

std::shared_ptr<IDbResultSet> TDbAbstractDataset::CreateResultSet(const std::string &sql,
                                                                  int maxRows) {
  std::shared_ptr<IDbResultSet> resultSet = TDbAbstractRODataset::CreateResultSet(sql, maxRows);
  cachedResultSet_ = std::dynamic_pointer_cast<IDbCachedResultSet>(resultSet);
  if (cachedResultSet_) {
    cachedResolver_ = cachedResultSet_->GetResolver();
    cachedResultSet_->SetCachedUpdates(cachedUpdates_);
  }
  return resultSet;
}

void TDbAbstractDataset::InternalClose() {
  TDbAbstractRODataset::InternalClose();
  if (cachedResultSet_)
    cachedResultSet_->Close();
  cachedResultSet_.reset();
  cachedResolver_.reset();
}
} // namespace vekt::db::components
