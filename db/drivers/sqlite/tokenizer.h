#pragma once

#include "db/core/sql_tokenizers.h"
#include "db/core/statement_analyser.h"

// SQLite's statement analyser; its tokenizer, which ADO's sessions with a
// SQLite database share, is the core's TDbSQLiteTokenizer.
namespace vekt::db::sqlite {
/// The generic analyser with FULL and CROSS joins, USING, and LIMIT and OFFSET
/// as clauses.
class TDbSQLiteStatementAnalyser : public TDbGenericStatementAnalyser {
public:
  TDbSQLiteStatementAnalyser();
};
} // namespace vekt::db::sqlite
