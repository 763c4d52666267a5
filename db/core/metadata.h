#pragma once

#include "db/core/cached_result_set.h"
#include "db/core/interfaces.h"
#include "platform/runtime/format.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The base of every driver's database metadata: a fixed answer to every
// capability question, an empty result of the right shape for every catalog
// query, and a cache of catalog answers per connection.
namespace vekt::db {
/// One column of a catalog answer.
struct TDbMetadataColumnDef {
  const char *Name;
  TDbSQLType SQLType;
  int Length; // 255 for strings, else 0
};
using TDbMetadataColumnDefs = std::vector<TDbMetadataColumnDef>;

/// The 19 catalog layouts, numbered from 1 in the order of the catalog
/// queries (procedures, procedure columns, tables, ... sequences, user types).
const TDbMetadataColumnDefs &CatalogLayout(int layout);
constexpr int kCatalogLayoutCount = 19;

/// One type of a driver's type-info answer.
struct TDbTypeInfoRow {
  const char *Name;
  TDbSQLType SQLType;
  int Precision; // -1: none
};

/// Contained by its connection: references to it count on the connection,
/// and it refers to the connection without a count.
class TDbAbstractDatabaseMetadata : public virtual IDbDatabaseMetadata {
public:
  TDbAbstractDatabaseMetadata(IDbConnection *connection, std::string url)
      : connection_(connection), url_(std::move(url)) {}

#include "db/core/metadata_answers.inc"

  /// The answer kept under \p key to a yes-or-no question about the
  /// catalog; else \p ask's, kept until the cache is cleared. An \p ask
  /// that raises keeps nothing.
  bool CachedFact(const std::string &key, const std::function<bool()> &ask);

protected:
  /// A new empty in-memory result of \p layout, scrollable and updatable.
  std::shared_ptr<TDbVirtualResultSet> NewVirtualResultSet(int layout) const;
  /// Appends the rows of \p source (typed copies; streams as strings), then
  /// rewinds \p destination and makes it read-only.
  std::shared_ptr<TDbVirtualResultSet>
  CopyToVirtualResultSet(IDbResultSet &source,
                         std::shared_ptr<TDbVirtualResultSet> destination) const;
  /// Keeps a read-only copy of \p resultSet under \p key.
  void AddResultSetToCache(const std::string &key, IDbResultSet &resultSet);
  /// A fresh copy of the answer kept under \p key, or null.
  std::shared_ptr<IDbResultSet> GetResultSetFromCache(const std::string &key) const;
  /// The answer cached under \p key; else the one \p fill makes, of which
  /// a copy is cached. A fill that raises caches nothing.
  std::shared_ptr<IDbResultSet>
  CachedAnswer(const std::string &key, const std::function<std::shared_ptr<IDbResultSet>()> &fill);
  /// The rows of \p sql, run on a new statement of the connection, copied
  /// into a new answer of \p layout (rewound, read-only).
  std::shared_ptr<IDbResultSet> CopiedQuery(int layout, const std::string &sql);
  /// The base catalog query: the cached answer, else an empty one, cached.
  std::shared_ptr<IDbResultSet> CatalogQuery(int layout, const std::string &key);
  /// The table-types answer: the cached one, else one row for each of
  /// \p types in this order, cached.
  std::shared_ptr<IDbResultSet> TableTypesAnswer(std::initializer_list<const char *> types);
  /// The type-info answer of \p types, cached: every type nullable, not case
  /// sensitive, not searchable, radix 10; quoted by "'" when its values are
  /// texts, bytes, dates or streams; auto-incrementing when named INTEGER.
  std::shared_ptr<IDbResultSet> TypeInfoAnswer(std::span<const TDbTypeInfoRow> types);
  /// Inserts into \p answer the rows (none, one or more) that one row of a
  /// catalog query gives.
  using TDbCatalogRows = std::function<void(IDbResultSet &row, TDbVirtualResultSet &answer)>;
  /// The cached answer under \p key, else the rows of \p sql, run on a new
  /// statement of the connection, turned by \p add into rows of a new answer
  /// of \p layout; \p then runs on the rewound answer before it is cached.
  /// A failing query raises the statement's exception and caches nothing.
  std::shared_ptr<IDbResultSet>
  CatalogFromQuery(int layout, const std::string &key, const std::string &sql,
                   const TDbCatalogRows &add, const std::function<void(IDbResultSet &)> &then = {});
  /// The rows of \p sql on a new statement of the connection; \p each is
  /// called per row, then the rows and the statement are closed, also when
  /// the query or \p each fails.
  void ForEachRow(const std::string &sql, const std::function<void(IDbResultSet &)> &each);
  /// The key an answer is cached under: the call's name, then each of its
  /// arguments after a ':' ("get-primary-keys:cat:schema:table").
  static std::string CacheKey(std::string_view call,
                              std::initializer_list<std::string_view> arguments);
  /// "-1" for true, "0" for false, as keys write Booleans.
  static std::string BoolKey(bool value) {
    return value ? "-1" : "0";
  }
  /// ":" + each item.
  static std::string ListKey(const TStringDynArray &items);
  static std::string ListKey(const TIntegerDynArray &items);
  /// The connection's parameter lines.
  runtime::TStringList &GetInfo() const {
    return connection_->GetParameters();
  }

  IDbConnection *connection_;
  std::string url_;

private:
  std::shared_ptr<TDbVirtualResultSet> CloneCachedResultSet(IDbResultSet &resultSet) const;

  std::map<std::string, std::shared_ptr<IDbResultSet>> cachedResultSets_;
  std::map<std::string, bool> cachedFacts_;
};
} // namespace vekt::db
