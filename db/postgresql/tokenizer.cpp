/*
 * Supplies PostgreSQL's keyword lists to the generic statement analyser; the class adds no
 * behaviour of its own, so the analysing itself stays in the base.
 */
#include "db/postgresql/tokenizer.h"

namespace vekt::db::postgresql {
TDbPostgreSQLStatementAnalyser::TDbPostgreSQLStatementAnalyser()
    : TDbGenericStatementAnalyser(
          {"SELECT", "UPDATE", "DELETE", "INSERT", "FROM", "WHERE", "INTO", "GROUP*BY", "HAVING",
           "ORDER*BY", "FOR*UPDATE", "LIMIT", "OFFSET"},
          {"DISTINCT", "ALL"},
          {"NATURAL", "RIGHT", "LEFT", "INNER", "OUTER", "JOIN", "FULL", "CROSS"},
          {"ON", "USING"}) {}
} // namespace vekt::db::postgresql
