#pragma once

#include "db/core/resolver.h"
#include "db/drivers/ado/command.h"

#include <memory>

// The generic resolver plus the server's identity of an inserted row.
namespace vekt::db::ado {
class TDbAdoCachedResolver : public TDbGenericCachedResolver {
public:
  /// Takes the first auto-increment column of an integer type, if any, and
  /// a command "SELECT @@IDENTITY" on \p adoConnection.
  TDbAdoCachedResolver(std::shared_ptr<Connection15> adoConnection,
                       const std::shared_ptr<IDbStatement> &statement,
                       std::shared_ptr<IDbResultSetMetadata> metadata);

  /// After an insert that left the auto-increment column null, the identity
  /// goes into it. \throws EDbWrittenRowException when the identity query
  /// fails, after the row was posted.
  void PostUpdates(const std::shared_ptr<IDbCachedResultSet> &sender, TDbRowUpdateType updateType,
                   TDbRowAccessor &oldRowAccessor, TDbRowAccessor &newRowAccessor) override;

private:
  std::shared_ptr<_Command> identityCommand_;
  int autoColumnIndex_ = 0;
};
} // namespace vekt::db::ado
