#pragma once

#include "db/drivers/ado/plain_ado.h"
#include "db/drivers/ado/utils.h"

#include <memory>
#include <vector>

// ADO's schema rowsets over ODBC's catalog functions: the rowsets the
// metadata opens, under OLE DB's column names and meanings, and the
// session's list of the rowsets the driver offers.
namespace vekt::db::ado {
/// One entry of the session's schema list (IDBSchemaRowset.GetSchemas).
struct TAdoSchemaInfo {
  TAdoGuid Guid;
  /// Bit p set when restriction p (0-based) is honoured.
  uint32_t RestrictionSupport = 0;
};

/// The rowsets whose catalog function the driver of \p connection offers.
/// \throws EAdoError while closed.
std::vector<TAdoSchemaInfo> GetSchemas(Connection15 &connection);

/// Connection.OpenSchema: the rows of ADO schema \p schema under
/// \p restrictions, one per restriction position (Empty: none); an ADO
/// schema the layer does not offer raises. \throws EAdoError.
std::shared_ptr<Recordset15> OpenSchema(Connection15 &connection, int schema,
                                        const std::vector<TAdoVariant> &restrictions);
} // namespace vekt::db::ado
