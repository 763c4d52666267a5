#pragma once

#include "db/core/interfaces.h"

#include <string>

// What PostgreSQL's native driver and ADO over psqlODBC ask of the server
// alike.
namespace vekt::db {
/// Whether an insert into \p table (quoted, as a statement names it) of a
/// PostgreSQL server of version \p major.\p minor may ask the new row back
/// by RETURNING: the server has it (from 8.2) and no rule rewrites the
/// table's inserts (a rule's insert returns only what the rule's own
/// RETURNING gives, a view's most often nothing, and the server refuses the
/// insert). The catalog is asked once per table and \p connection, and the
/// answer kept with its other answers.
bool PostgreSQLInsertMayReturn(IDbConnection &connection, int major, int minor,
                               const std::string &table);
} // namespace vekt::db
