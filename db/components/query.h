#pragma once

#include "db/components/ro_dataset.h"
#include "db/core/cached_result_set.h"

#include <memory>
#include <string>

// The updatable dataset: its query asks for a cached result set whose
// resolver writes changed rows back, and the query component commands use.
namespace vekt::db::components {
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

protected:
  std::shared_ptr<IDbPreparedStatement> CreateStatement(const std::string &sql,
                                                        const runtime::TStringList &info) override;
  /// Remembers the cached view of the result and its resolver.
  std::shared_ptr<IDbResultSet> CreateResultSet(const std::string &sql, int maxRows) override;
  void InternalClose() override;

  std::shared_ptr<IDbCachedResultSet> cachedResultSet_;
  /// The result set's own resolver, saved when it opened.
  std::shared_ptr<IDbCachedResolver> cachedResolver_;

private:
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
