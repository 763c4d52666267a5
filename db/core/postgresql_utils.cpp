/*
 * Decides whether an insert may use RETURNING, first by server version and then by a catalog query
 * for insert rules on the table. The answer is cached by table name when the connection's metadata
 * object can keep it.
 */
#include "db/core/postgresql_utils.h"

#include "db/core/metadata.h"

#include <memory>

namespace vekt::db {
bool PostgreSQLInsertMayReturn(IDbConnection &connection, int major, int minor,
                               const std::string &table) {
  // 8.1 and 7.4 stop here without a query; 8.2 and 9.0 go on.
  if (major < 8 || (major == 8 && minor < 2))
    return false;
  const auto ask = [&] {
    // The name as a parameter: the session decides how a literal escapes.
    std::shared_ptr<IDbPreparedStatement> statement =
        connection.PrepareStatement("SELECT COUNT(*) FROM pg_rewrite WHERE ev_class = "
                                    "CAST(CAST(? AS text) AS regclass) AND ev_type = '3'");
    bool rewritten = false;
    try {
      statement->SetString(1, table);
      std::shared_ptr<IDbResultSet> rules = statement->ExecuteQueryPrepared();
      rewritten = rules->Next() && rules->GetLong(1) > 0;
      rules->Close();
    } catch (...) {
      // Closed on failure too, before the error goes on to the caller.
      statement->Close();
      throw;
    }
    statement->Close();
    return !rewritten;
  };
  std::shared_ptr<IDbDatabaseMetadata> metadata = connection.GetMetadata();
  auto *answers = dynamic_cast<TDbAbstractDatabaseMetadata *>(metadata.get());
  // Metadata of another class has no cache, so the catalog is then asked on each call.
  return answers ? answers->CachedFact("insert-may-return:" + table, ask) : ask();
}
} // namespace vekt::db
