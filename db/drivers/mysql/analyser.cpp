/*
 * Hands the generic statement analyser MySQL's word lists and adds no parsing of its own.
 */
#include "db/drivers/mysql/analyser.h"

namespace vekt::db::mysql {
// STRAIGHT_JOIN stands in two lists because MySQL takes it both as a select option and as a join
// word.
TDbMySQLStatementAnalyser::TDbMySQLStatementAnalyser()
    : TDbGenericStatementAnalyser(
          {"SELECT", "UPDATE", "DELETE", "INSERT", "FROM", "WHERE", "INTO", "GROUP*BY", "HAVING",
           "ORDER*BY", "FOR*UPDATE", "LIMIT", "OFFSET", "INTO*OUTFILE", "INTO*DUMPFILE",
           "PROCEDURE", "LOCK*IN*SHARE"},
          {"DISTINCT", "ALL", "DISTINCTROW", "STRAIGHT_JOIN", "SQL_SMALL_RESULT", "SQL_BIG_RESULT",
           "SQL_BUFFER_RESULT", "HIGH_PRIORITY"},
          {"NATURAL", "RIGHT", "LEFT", "INNER", "OUTER", "JOIN", "STRAIGHT_JOIN", "CROSS"},
          {"ON", "USING", "USE", "IGNORE"}) {}
} // namespace vekt::db::mysql
