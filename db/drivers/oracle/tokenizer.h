#pragma once

#include "db/core/sql_tokenizers.h"
#include "db/core/statement_analyser.h"

// The lexical rules of Oracle: names that start with a letter, '_', '$' or
// '#' and go on with '@' too ("emp@link"), double-quoted names, "--" and
// "/* */" comments, the "!=" and "||" operators. Unquoted names are ASCII:
// other bytes are symbols.
namespace vekt::db::oracle {
/// "<=", ">=", "<>", "!=", "||" and the single characters.
class TDbOracleSymbolState : public TDbSymbolState {
public:
  TDbOracleSymbolState();
};

/// Letters, digits, '_', '$', '#' and '@'.
class TDbOracleWordState : public TDbGenericSQLWordState {
public:
  TDbOracleWordState();
};

class TDbOracleNumberState : public TDbPostgreSQLNumberState {};

class TDbOracleQuoteState : public TDbGenericSQLQuoteState {};

class TDbOracleCommentState : public TDbSybaseCommentState {};

class TDbOracleTokenizer : public TDbTokenizer {
public:
  TDbOracleTokenizer();
};

/// The generic analyser with the hierarchical-query clauses (START WITH,
/// CONNECT BY, ORDER SIBLINGS BY), UNIQUE, FULL and CROSS joins and USING.
class TDbOracleStatementAnalyser : public TDbGenericStatementAnalyser {
public:
  TDbOracleStatementAnalyser();
};
} // namespace vekt::db::oracle
