#include "db/drivers/ado/resolver.h"

#include "db/core/row_accessor.h"

namespace vekt::db::ado {
using enum TDbSQLType;

TDbAdoCachedResolver::TDbAdoCachedResolver(std::shared_ptr<Connection15> adoConnection,
                                           const std::shared_ptr<IDbStatement> &statement,
                                           std::shared_ptr<IDbResultSetMetadata> metadata)
    : TDbGenericCachedResolver(statement, std::move(metadata)),
      identityCommand_(CoCommand::Create()) {
  identityCommand_->Set_ActiveConnection(std::move(adoConnection));
  identityCommand_->Set_CommandText("SELECT @@IDENTITY");
  identityCommand_->Set_CommandType(adCmdText);
  autoColumnIndex_ = FirstIntegerAutoIncrementColumn();
}

void TDbAdoCachedResolver::PostUpdates(const std::shared_ptr<IDbCachedResultSet> &sender,
                                       TDbRowUpdateType updateType, TDbRowAccessor &oldRowAccessor,
                                       TDbRowAccessor &newRowAccessor) {
  TDbGenericCachedResolver::PostUpdates(sender, updateType, oldRowAccessor, newRowAccessor);
  if (updateType != TDbRowUpdateType::utInserted || autoColumnIndex_ == 0 ||
      !oldRowAccessor.IsNull(autoColumnIndex_))
    return;
  AfterWrite([&] {
    TAdoVariant recordsAffected;
    std::shared_ptr<Recordset15> identity = identityCommand_->Execute(recordsAffected, 0);
    if (identity && identity->Get_State() == adStateOpen && identity->Get_RecordCount() > 0)
      newRowAccessor.SetLong(autoColumnIndex_,
                             identity->Get_Fields().Get_Item(0).Get_Value().AsInt64());
  });
}
} // namespace vekt::db::ado
