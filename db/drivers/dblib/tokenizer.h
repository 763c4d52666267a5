#pragma once

#include "db/core/sql_tokenizers.h"
#include "db/core/statement_analyser.h"

// The lexical rules of Sybase ASE and MS SQL Server: names in brackets or
// double quotes, variables and temporary tables ("@x", "#t") as words, 0x
// hexadecimal numbers, "--" and "/* */" comments, and the "!<", "!>" and "!="
// comparisons. The quote and comment states (TDbSybaseQuoteState,
// TDbSybaseCommentState) are db/core's, shared with SQLite and Oracle.
namespace vekt::db::dblib {
/// Digits, '.', an exponent and the 0x form, as MySQL reads them.
class TDbSybaseNumberState : public TDbMySQLNumberState {};

/// The one-character symbols and "<=", ">=", "<>", "!<", "!>", "!=".
class TDbSybaseSymbolState : public TDbSymbolState {
public:
  TDbSybaseSymbolState();
};

/// Letters, digits, '$', '_', '@', '#' and 192 to 255.
class TDbSybaseWordState : public TDbGenericSQLWordState {
public:
  TDbSybaseWordState();
};

class TDbSybaseTokenizer : public TDbTokenizer {
public:
  TDbSybaseTokenizer();
};

class TDbSybaseStatementAnalyser : public TDbGenericStatementAnalyser {};
} // namespace vekt::db::dblib
