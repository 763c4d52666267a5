#pragma once

#include "db/core/sql_tokenizers.h"
#include "db/core/statement_analyser.h"

// The lexical rules of SQLite: names in brackets, double or back quotes, "--"
// comments to the next LF and "/* */" comments, the "==", "||", "<<" and ">>"
// operators; '$' is not part of a name. Unquoted names are ASCII: other bytes
// are symbols.
namespace vekt::db::sqlite {
/// "<=", ">=", "<>", "!=", "==", "<<", ">>", "||" and the single characters.
class TDbSQLiteSymbolState : public TDbSymbolState {
public:
  TDbSQLiteSymbolState();
};

class TDbSQLiteNumberState : public TDbPostgreSQLNumberState {};

/// The Sybase quotes, and names in back quotes (ttWord), whose doubled back
/// quotes stand for one.
class TDbSQLiteQuoteState : public TDbSybaseQuoteState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
  std::string EncodeString(std::string_view text, char quote) const override;
  std::string DecodeString(std::string_view text, char quote) const override;
};

/// Letters, digits and '_'.
class TDbSQLiteWordState : public TDbGenericSQLWordState {
public:
  TDbSQLiteWordState();
};

/// "--" to the next LF (SQLite ends no comment at a lone CR) and "/* */".
class TDbSQLiteCommentState : public TDbSybaseCommentState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
};

class TDbSQLiteTokenizer : public TDbTokenizer {
public:
  TDbSQLiteTokenizer();
};

/// The generic analyser with FULL and CROSS joins, USING, and LIMIT and OFFSET
/// as clauses.
class TDbSQLiteStatementAnalyser : public TDbGenericStatementAnalyser {
public:
  TDbSQLiteStatementAnalyser();
};
} // namespace vekt::db::sqlite
