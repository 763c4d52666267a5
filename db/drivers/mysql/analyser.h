#pragma once

#include "db/core/statement_analyser.h"

namespace vekt::db::mysql {
/// The generic analyser with MySQL's clauses (LIMIT, OFFSET, INTO OUTFILE,
/// LOCK IN SHARE MODE...), select options (STRAIGHT_JOIN, SQL_BIG_RESULT...)
/// and join words (STRAIGHT_JOIN, USE and IGNORE index hints).
class TDbMySQLStatementAnalyser : public TDbGenericStatementAnalyser {
public:
  TDbMySQLStatementAnalyser();
};
} // namespace vekt::db::mysql
