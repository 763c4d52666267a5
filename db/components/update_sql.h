#pragma once

#include "db/components/sql_strings.h"
#include "db/core/cached_result_set.h"
#include "db/dataset/params.h"
#include "platform/runtime/component.h"
#include "platform/runtime/string_list.h"

#include <functional>
#include <memory>

// Statements of the application's own that post a dataset's changed rows in
// place of the generated ones.
namespace vekt::db::dataset {
class TDataSet;
}

namespace vekt::db::components {
class TDbUpdateSQL;
using TDbUpdateSQLEvent = std::function<void(TDbUpdateSQL &sender)>;

/// The resolver of an updatable dataset's cached result set while it is the
/// dataset's UpdateObject. A marker ":NEW_x" binds column x of the row as
/// changed, ":OLD_x" as before the change, ":x" the changed row's column x,
/// or, for a name of no column, the parameter of that name.
class TDbUpdateSQL : public runtime::TComponent, public virtual IDbCachedResolver {
public:
  explicit TDbUpdateSQL(runtime::TComponent *owner = nullptr);

  TDbSQLStrings &DeleteSQL() { return *deleteSQL_; }
  TDbSQLStrings &InsertSQL() { return *insertSQL_; }
  TDbSQLStrings &ModifySQL() { return *modifySQL_; }
  /// The parameters of the three texts: a name that stays across a change
  /// or a new cut keeps its object, type, direction and value.
  dataset::TParams &Params() { return params_; }
  void SetParams(const dataset::TParams &value) { params_.AssignValues(value); }
  bool ParamCheck() const { return modifySQL_->ParamCheck(); }
  void SetParamCheck(bool value);
  bool MultiStatements() const { return modifySQL_->MultiStatements(); }
  void SetMultiStatements(bool value);
  /// The dataset served; its connection tokenizes the texts, cut again when
  /// it changes.
  dataset::TDataSet *DataSet() const { return dataSet_; }
  void SetDataSet(dataset::TDataSet *value);

  TDbUpdateSQLEvent BeforeDeleteSQL, BeforeInsertSQL, BeforeModifySQL;
  TDbUpdateSQLEvent AfterDeleteSQL, AfterInsertSQL, AfterModifySQL;

  /// Nothing: the statements give their own defaults.
  void CalculateDefaults(const std::shared_ptr<IDbCachedResultSet> &sender,
                         TDbRowAccessor &rowAccessor) override;
  /// Runs the statements of the row's kind of change, in order; an error
  /// skips the after event and reaches the result set unchanged. A row
  /// inserted and deleted before it was posted runs nothing.
  void PostUpdates(const std::shared_ptr<IDbCachedResultSet> &sender, TDbRowUpdateType updateType,
                   TDbRowAccessor &oldRowAccessor, TDbRowAccessor &newRowAccessor) override;
  /// The statements of the text of the row's kind of change.
  int StatementsPerRow(TDbRowUpdateType updateType) override;

private:
  void RebuildParams();
  /// Each text cut again by its connection's tokenizer when that changed.
  void Recut();
  void BindParams(IDbPreparedStatement &statement, const TDbSQLStatement &sql,
                  IDbCachedResultSet &sender, TDbRowAccessor &oldRow, TDbRowAccessor &newRow);

  std::unique_ptr<TDbSQLStrings> deleteSQL_, insertSQL_, modifySQL_;
  dataset::TParams params_;
  dataset::TDataSet *dataSet_ = nullptr;
};
} // namespace vekt::db::components
