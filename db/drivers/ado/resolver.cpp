#include "db/drivers/ado/resolver.h"

#include "db/core/connection.h"
#include "db/core/mysql_utils.h"
#include "db/core/postgresql_utils.h"
#include "db/core/row_accessor.h"
#include "platform/runtime/text.h"

namespace vekt::db::ado {
TDbAdoCachedResolver::TDbAdoCachedResolver(const IDbAdoConnection &connection,
                                           const std::shared_ptr<IDbStatement> &statement,
                                           std::shared_ptr<IDbResultSetMetadata> metadata)
    : TDbGenericCachedResolver(statement, std::move(metadata)) {
  autoColumnIndex_ = FirstIntegerAutoIncrementColumn();
  const std::string &server = connection.GetServerName();
  // A key asked after the insert must be the insert's own: the session's
  // last key is an earlier insert's when this one made none (a trigger set
  // the key or skipped the row), and PostgreSQL's lastval() may be a
  // trigger's. SQLite's ODBC driver returns no rows of an INSERT.
  if (runtime::SameText(server, "PostgreSQL")) {
    // Whether RETURNING may be asked is known at the first insert.
    postgresql_ = true;
    ParseMySQLVersion(connection.GetServerVersion(), major_, minor_);
  } else if (runtime::SameText(server, "MariaDB") || runtime::SameText(server, "MySQL")) {
    ParseMySQLVersion(connection.GetServerVersion(), major_, minor_);
    // INSERT ... RETURNING came with MariaDB 10.5.
    returning_ =
        runtime::SameText(server, "MariaDB") && (major_ > 10 || (major_ == 10 && minor_ >= 5));
    keyReset_ = "SELECT LAST_INSERT_ID(0)";
    keyQuery_ = "SELECT LAST_INSERT_ID()";
  } else if (runtime::SameText(server, "SQLite")) {
    keyQuery_ = "SELECT last_insert_rowid()";
  } else {
    keyQuery_ = "SELECT @@IDENTITY";
  }
}

void TDbAdoCachedResolver::PostUpdates(const std::shared_ptr<IDbCachedResultSet> &sender,
                                       TDbRowUpdateType updateType, TDbRowAccessor &oldRowAccessor,
                                       TDbRowAccessor &newRowAccessor) {
  if (updateType != TDbRowUpdateType::utInserted || autoColumnIndex_ == 0) {
    TDbGenericCachedResolver::PostUpdates(sender, updateType, oldRowAccessor, newRowAccessor);
    return;
  }
  // The auto-increment column is not written, whatever the row holds there
  // (a value of the caller's, a default computed): the server makes the key.
  TDbResolverParameters parameters;
  std::string sql = BuildInsertStatement(parameters);
  if (sql.empty())
    return;
  // A rule that makes PostgreSQL's insert returns nothing of it.
  const bool returning =
      returning_ ||
      (postgresql_ && PostgreSQLInsertMayReturn(*connection_, major_, minor_, ResolveTableName()));
  if (returning)
    sql += " RETURNING " + identifierConvertor_->Quote(metadata_->GetColumnName(autoColumnIndex_));
  else if (!keyReset_.empty())
    ForEachRow(*connection_, keyReset_, [](IDbResultSet &) {});
  std::shared_ptr<IDbPreparedStatement> statement = connection_->PrepareStatement(sql);
  BindParameters(*statement, parameters, oldRowAccessor, newRowAccessor);
  if (returning) {
    // A row a trigger skipped returns no key: none is known.
    std::shared_ptr<IDbResultSet> keys = statement->ExecuteQueryPrepared();
    TakeKey(keys.get(), false, newRowAccessor);
    if (keys)
      keys->Close();
  } else if (statement->ExecuteUpdatePrepared() == 0 || keyQuery_.empty()) {
    // Nothing written (a trigger skipped the row): the last key is another
    // insert's. PostgreSQL's rule tells no key.
    newRowAccessor.SetNull(autoColumnIndex_);
  } else {
    AskKey(newRowAccessor);
  }
  statement->Close();
}

void TDbAdoCachedResolver::AskKey(TDbRowAccessor &row) {
  std::shared_ptr<IDbStatement> statement = connection_->CreateStatement();
  std::shared_ptr<IDbResultSet> keys;
  AfterWrite([&] { keys = statement->ExecuteQuery(keyQuery_); });
  TakeKey(keys.get(), !keyReset_.empty(), row);
  if (keys)
    keys->Close();
  statement->Close();
}

void TDbAdoCachedResolver::TakeKey(IDbResultSet *keys, bool zeroIsNone, TDbRowAccessor &row) {
  AfterWrite([&] {
    bool known = keys && keys->Next();
    const int64_t key = known ? keys->GetLong(1) : 0;
    known = known && !keys->WasNull() && !(zeroIsNone && key == 0) && !keys->Next();
    if (known)
      row.SetLong(autoColumnIndex_, key);
    else
      row.SetNull(autoColumnIndex_);
  });
}
} // namespace vekt::db::ado
