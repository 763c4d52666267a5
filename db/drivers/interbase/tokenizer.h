#pragma once

#include "db/core/sql_tokenizers.h"
#include "db/core/statement_analyser.h"

// The lexical rules of Interbase and Firebird: '$' inside names, double-quoted
// names, "/* */" comments and Firebird's "--" comments to the end of the
// line, and the "!<", "!>" and "!=" comparisons. Unquoted names are ASCII:
// other bytes are symbols.
namespace vekt::db::interbase {
/// "<=", ">=", "<>", "!=", "!<", "!>" and the single characters.
class TDbInterbaseSymbolState : public TDbSymbolState {
public:
  TDbInterbaseSymbolState();
};

class TDbInterbaseNumberState : public TDbPostgreSQLNumberState {};

class TDbInterbaseQuoteState : public TDbGenericSQLQuoteState {};

/// Letters, digits, '_' and '$'.
class TDbInterbaseWordState : public TDbGenericSQLWordState {
public:
  TDbInterbaseWordState();
};

/// "--" to the end of the line and "/* ... */"; a single '-' or '/' is a
/// symbol.
class TDbInterbaseCommentState : public TDbPostgreSQLCommentState {};

class TDbInterbaseTokenizer : public TDbTokenizer {
public:
  TDbInterbaseTokenizer();
};

class TDbInterbaseStatementAnalyser : public TDbGenericStatementAnalyser {};
} // namespace vekt::db::interbase
