#include "db/postgresql/tokenizer.h"

namespace vekt::db::postgresql {
using enum TDbTokenType;

TDbPostgreSQLWordState::TDbPostgreSQLWordState() {
  SetNameChars("_", true);
}

TDbToken TDbPostgreSQLQuoteState::NextToken(runtime::TStream &stream, char first,
                                            const TDbTokenizer &) const {
  return {ReadQuoted(stream, first), first == '"' ? ttWord : ttQuoted};
}

TDbPostgreSQLTokenizer::TDbPostgreSQLTokenizer() {
  whitespaceState_ = std::make_unique<TDbWhitespaceState>();
  symbolState_ = std::make_unique<TDbPostgreSQLSymbolState>();
  numberState_ = std::make_unique<TDbPostgreSQLNumberState>();
  quoteState_ = std::make_unique<TDbPostgreSQLQuoteState>();
  wordState_ = std::make_unique<TDbPostgreSQLWordState>();
  commentState_ = std::make_unique<TDbPostgreSQLCommentState>();
  MapCharacters(
      {.wordChars = "_", .accentedWords = true, .quoteChars = "\"'", .commentChars = "/-"});
}

TDbPostgreSQLStatementAnalyser::TDbPostgreSQLStatementAnalyser()
    : TDbGenericStatementAnalyser(
          {"SELECT", "UPDATE", "DELETE", "INSERT", "FROM", "WHERE", "INTO", "GROUP*BY", "HAVING",
           "ORDER*BY", "FOR*UPDATE", "LIMIT", "OFFSET"},
          {"DISTINCT", "ALL"},
          {"NATURAL", "RIGHT", "LEFT", "INNER", "OUTER", "JOIN", "FULL", "CROSS"},
          {"ON", "USING"}) {}
} // namespace vekt::db::postgresql
