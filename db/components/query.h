#pragma once

#include "db/components/ro_dataset.h"
#include "db/core/cached_result_set.h"

#include <functional>
#include <memory>
#include <string>

// The updatable dataset: its query asks for a cached result set whose
// resolver writes changed rows back, and the query component commands use.
namespace vekt::db::components {
class TDbSequence;
class TDbUpdateSQL;

enum TDbUpdateMode { umUpdateChanged, umUpdateAll };
enum TDbWhereMode { wmWhereKeyOnly, wmWhereAll };

/// A dataset over an updatable, cached result set; the statement info tells
/// its resolver which columns to write ("update") and to look for ("where").
class TDbAbstractDataset : public TDbAbstractRODataset {
public:
  explicit TDbAbstractDataset(runtime::TComponent *owner = nullptr);
  ~TDbAbstractDataset() override;

  bool CachedUpdates() const { return cachedUpdates_; }
  /// Passed to an open result set; switching it off posts what is pending.
  void SetCachedUpdates(bool value);
  TDbUpdateMode UpdateMode() const { return updateMode_; }
  /// Closes an open dataset: the statement info changes at the next open.
  void SetUpdateMode(TDbUpdateMode value);
  TDbWhereMode WhereMode() const { return whereMode_; }
  void SetWhereMode(TDbWhereMode value);
  /// Statements of the application's own that post the changes; null for
  /// the generated ones.
  TDbUpdateSQL *UpdateObject() const { return updateObject_; }
  void SetUpdateObject(TDbUpdateSQL *value);
  /// A new row whose SequenceField is null gets the sequence's next value
  /// when it is posted.
  TDbSequence *Sequence() const { return sequence_; }
  void SetSequence(TDbSequence *value);
  const std::string &SequenceField() const { return sequenceField_; }
  void SetSequenceField(const std::string &value) { sequenceField_ = value; }

protected:
  std::shared_ptr<IDbPreparedStatement> CreateStatement(const std::string &sql,
                                                        const runtime::TStringList &info) override;
  /// Remembers the cached view of the result and its resolver.
  std::shared_ptr<IDbResultSet> CreateResultSet(const std::string &sql, int maxRows) override;
  void InternalClose() override;
  /// Posts through the cached result set; its errors become EDbDatabaseError
  /// with their code. \throws EDbDatabaseError "Internal error" without row data.
  void InternalPost() override;
  /// Writes the edited row into the cached result set.
  virtual void InternalUpdate();
  /// Inserts the new row before the current one (or at the end).
  void InternalAddRecord(dataset::TRecordBuffer buffer, bool append) override;
  void InternalDelete() override;
  void InternalInsert() override;
  void Notification(runtime::TComponent *component, runtime::TOperation operation) override;

  std::shared_ptr<IDbCachedResultSet> cachedResultSet_;
  /// The result set's own resolver, saved when it opened.
  std::shared_ptr<IDbCachedResolver> cachedResolver_;

private:
  /// Runs \p change, a database-layer error made an EDbDatabaseError.
  void Resolve(const std::function<void()> &change);
  /// Drops the shown row at currentRow_ when the change hid it.
  bool HideWhenFiltered(int rowNo);

  TDbUpdateSQL *updateObject_ = nullptr;
  TDbSequence *sequence_ = nullptr;
  std::string sequenceField_;
  bool cachedUpdates_ = false;
  TDbUpdateMode updateMode_ = umUpdateChanged;
  TDbWhereMode whereMode_ = wmWhereKeyOnly;
};

/// The query the program's commands run: set SQL, the parameters by name,
/// then Open or ExecSQL.
class TDbQuery : public TDbAbstractDataset {
public:
  using TDbAbstractDataset::TDbAbstractDataset;

  bool ReadOnly() const { return !requestLive_; }
  void SetReadOnly(bool value) { requestLive_ = !value; }
};
} // namespace vekt::db::components
