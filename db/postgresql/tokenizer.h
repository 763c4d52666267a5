#pragma once

#include "db/core/sql_tokenizers.h"
#include "db/core/statement_analyser.h"

// PostgreSQL's statement analyser; its tokenizer, which ADO's sessions
// with a PostgreSQL server share, is the core's TDbPostgreSQLTokenizer.
namespace vekt::db::postgresql {
/// The generic analyser with FULL and CROSS as join words and USING as a
/// join condition.
class TDbPostgreSQLStatementAnalyser : public TDbGenericStatementAnalyser {
public:
  TDbPostgreSQLStatementAnalyser();
};
} // namespace vekt::db::postgresql
