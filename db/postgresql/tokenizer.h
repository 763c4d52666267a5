#pragma once

#include "db/core/sql_tokenizers.h"
#include "db/core/statement_analyser.h"

// PostgreSQL's lexical rules where they differ from generic SQL: "--" and
// "/* */" comments, backslash escapes in quotes, double-quoted identifiers,
// no '$' in words, no back-quoted strings, no hexadecimal numbers.
namespace vekt::db::postgresql {
class TDbPostgreSQLSymbolState : public TDbGenericSQLSymbolState {};

/// Letters, digits, '_' and 192 to 255.
class TDbPostgreSQLWordState : public TDbGenericSQLWordState {
public:
  TDbPostgreSQLWordState();
};

/// The MySQL quote; a double-quoted text is an identifier (ttWord).
class TDbPostgreSQLQuoteState : public TDbMySQLQuoteState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
};

class TDbPostgreSQLTokenizer : public TDbTokenizer {
public:
  TDbPostgreSQLTokenizer();
};

/// The generic analyser with FULL and CROSS as join words and USING as a
/// join condition.
class TDbPostgreSQLStatementAnalyser : public TDbGenericStatementAnalyser {
public:
  TDbPostgreSQLStatementAnalyser();
};
} // namespace vekt::db::postgresql
