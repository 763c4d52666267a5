/*
 * Sets up the generic analyser with SQLite's keywords: clauses, select options, joins and join
 * conditions, with * between the words of a two-word clause.
 */
#include "db/drivers/sqlite/tokenizer.h"

namespace vekt::db::sqlite {
TDbSQLiteStatementAnalyser::TDbSQLiteStatementAnalyser()
    : TDbGenericStatementAnalyser(
          {"SELECT", "UPDATE", "DELETE", "INSERT", "FROM", "WHERE", "INTO", "GROUP*BY", "HAVING",
           "ORDER*BY", "OFFSET", "LIMIT"},
          {"DISTINCT", "ALL"},
          {"NATURAL", "RIGHT", "LEFT", "FULL", "INNER", "OUTER", "JOIN", "CROSS"},
          {"ON", "USING"}) {}
} // namespace vekt::db::sqlite
