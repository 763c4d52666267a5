#pragma once

#include "db/dataset/field_types.h"
#include "platform/runtime/component.h"

#include <functional>
#include <string>
#include <vector>

namespace vekt::db::dataset {
class TDataSet;
class TDataLink;
class TField;

/// Connects a dataset to the links that follow it (grids, master links,
/// parameter sources). It passes the dataset's events on to every link.
class TDataSource : public runtime::TComponent {
public:
  explicit TDataSource(runtime::TComponent *owner = nullptr);
  ~TDataSource() override;

  TDataSet *DataSet() const { return dataSet_; }
  /// \throws EDatabaseError "Links circulares não são permitidos" when \p
  /// dataSet already takes its values through this source.
  void SetDataSet(TDataSet *dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  /// The dataset's state; inactive without a dataset or while disabled.
  TDataSetState State() const { return state_; }

  std::function<void(TDataSource &)> OnStateChange;
  /// After a field (or, with null, the whole record) changed.
  std::function<void(TDataSource &, const TField *)> OnDataChange;
  std::function<void(TDataSource &)> OnUpdateData;

private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, const TField *field, int info);
  void NotifyLinks(TDataEvent event, const TField *field, int info);
  void UpdateState();

  TDataSet *dataSet_ = nullptr;
  bool enabled_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink *> links_;
};

/// Follows a data source. Descendants override the notifications they need;
/// each arrives only while the link is active (its source enabled, its
/// dataset open), except ActiveChanged, which reports the change itself.
class TDataLink {
public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink &) = delete;
  TDataLink &operator=(const TDataLink &) = delete;

  TDataSource *DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource *source);
  TDataSet *DataSet() const;
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }

protected:
  friend class TDataSource;
  /// The link became active or inactive.
  virtual void ActiveChanged() {}
  /// One field changed (or, with null, the whole record).
  virtual void RecordChanged(const TField * /*field*/) {}
  /// The records changed; the base reports the record changed.
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  /// The dataset moved \p distance records; the base reports a dataset change.
  virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
  /// The fields changed; the base reports a dataset change.
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void EditingChanged() {}
  /// Write what the link holds into the fields (before a post).
  virtual void UpdateData() {}
  /// The dataset is about to leave its record.
  virtual void CheckBrowseMode() {}

private:
  void DataEvent(TDataEvent event, const TField *field, int info);
  void UpdateState();

  TDataSource *dataSource_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
};

/// The link of a detail dataset to its master: it resolves the master's key
/// fields by name and reports when the master moves to another record or one
/// of those fields changes.
class TMasterDataLink : public TDataLink {
public:
  explicit TMasterDataLink(TDataSet &detail) : detail_(detail) {}

  const std::string &FieldNames() const { return fieldNames_; }
  /// Names separated by ';'; resolved again at once.
  void SetFieldNames(const std::string &names);
  /// The master's fields named by FieldNames; empty while inactive.
  const std::vector<TField *> &Fields() const { return fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

protected:
  void ActiveChanged() override;
  void RecordChanged(const TField *field) override;
  void LayoutChanged() override { ActiveChanged(); }
  void CheckBrowseMode() override;

private:
  TDataSet &detail_;
  std::string fieldNames_;
  std::vector<TField *> fields_;
};
} // namespace vekt::db::dataset
