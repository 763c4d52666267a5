#pragma once

#include "db/core/resolver.h"
#include "db/drivers/ado/connection.h"

#include <memory>
#include <string>

// The generic resolver plus the key the server gave an inserted row.
namespace vekt::db::ado {
class TDbAdoCachedResolver : public TDbGenericCachedResolver {
public:
  /// Takes the first auto-increment column of an integer type, if any, and
  /// how the server \p connection (open) talks to tells the key of a new
  /// row, by the name and version its ODBC driver gives.
  TDbAdoCachedResolver(const IDbAdoConnection &connection,
                       const std::shared_ptr<IDbStatement> &statement,
                       std::shared_ptr<IDbResultSetMetadata> metadata);

  /// An insert puts into the auto-increment column, which it does not
  /// write, the key the server gave the row: returned by the insert where
  /// the server can (PostgreSQL where no rule makes the table's inserts,
  /// MariaDB from 10.5), else asked after it (MySQL's LAST_INSERT_ID(), set
  /// to 0 before the insert; SQLite's last_insert_rowid(); "SELECT
  /// @@IDENTITY" of a server not known). Where the server tells none (an
  /// insert that wrote no row, a key a trigger set on MySQL, PostgreSQL's
  /// rule), the column is left null and an edit of the row is refused. \throws
  /// EDbWrittenRowException when reading the key fails, after the row was posted.
  void PostUpdates(const std::shared_ptr<IDbCachedResultSet> &sender, TDbRowUpdateType updateType,
                   TDbRowAccessor &oldRowAccessor, TDbRowAccessor &newRowAccessor) override;

private:
  /// Asks keyQuery_ after the insert.
  void AskKey(TDbRowAccessor &row);
  /// The auto-increment column of \p row: the first value of \p keys' first
  /// row when there is one row and the value is neither null nor, for
  /// \p zeroIsNone, 0; null otherwise. After the row's insert.
  void TakeKey(IDbResultSet *keys, bool zeroIsNone, TDbRowAccessor &row);

  int autoColumnIndex_ = 0;
  /// The server's version, as its ODBC driver tells it.
  int major_ = 0, minor_ = 0;
  /// RETURNING is asked of every insert (MariaDB from 10.5).
  bool returning_ = false;
  /// RETURNING is asked where the table's inserts allow it.
  bool postgresql_ = false;
  /// Run before the insert, so that the key query tells none when the
  /// insert made no key; empty when none is needed.
  std::string keyReset_;
  /// Asked after the insert when the insert cannot return the key.
  std::string keyQuery_;
};
} // namespace vekt::db::ado
