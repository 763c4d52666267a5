#include "db/postgresql/tokenizer.h"

namespace vekt::db::postgresql {
using enum TDbTokenType;

TDbPostgreSQLWordState::TDbPostgreSQLWordState() {
  SetWordChars(0, 255, false);
  SetWordChars('a', 'z', true);
  SetWordChars('A', 'Z', true);
  SetWordChars('0', '9', true);
  SetWordChars('_', '_', true);
  SetWordChars(192, 255, true);
}

TDbToken TDbPostgreSQLNumberState::NextToken(runtime::TStream &stream, char first,
                                             const TDbTokenizer &tokenizer) const {
  bool decimal, hex;
  std::string text = ReadNumber(stream, first, false, decimal, hex);
  if (text.empty())
    return tokenizer.SymbolToken(stream, first);
  return {text, decimal ? ttFloat : ttInteger};
}

TDbToken TDbPostgreSQLQuoteState::NextToken(runtime::TStream &stream, char first,
                                            const TDbTokenizer &) const {
  return {ReadQuoted(stream, first), first == '"' ? ttWord : ttQuoted};
}

TDbToken TDbPostgreSQLCommentState::NextToken(runtime::TStream &stream, char first,
                                              const TDbTokenizer &tokenizer) const {
  return SQLCommentToken(stream, first, tokenizer);
}

TDbPostgreSQLTokenizer::TDbPostgreSQLTokenizer() {
  whitespaceState_ = std::make_unique<TDbWhitespaceState>();
  symbolState_ = std::make_unique<TDbPostgreSQLSymbolState>();
  numberState_ = std::make_unique<TDbPostgreSQLNumberState>();
  quoteState_ = std::make_unique<TDbPostgreSQLQuoteState>();
  wordState_ = std::make_unique<TDbPostgreSQLWordState>();
  commentState_ = std::make_unique<TDbPostgreSQLCommentState>();
  SetCharacterState(0, 255, GetSymbolState());
  SetCharacterState(0, 32, GetWhitespaceState());
  SetCharacterState('a', 'z', GetWordState());
  SetCharacterState('A', 'Z', GetWordState());
  SetCharacterState(192, 255, GetWordState());
  SetCharacterState('_', '_', GetWordState());
  SetCharacterState('0', '9', GetNumberState());
  SetCharacterState('.', '.', GetNumberState());
  SetCharacterState('"', '"', GetQuoteState());
  SetCharacterState('\'', '\'', GetQuoteState());
  SetCharacterState('/', '/', GetCommentState());
  SetCharacterState('-', '-', GetCommentState());
}

TDbPostgreSQLStatementAnalyser::TDbPostgreSQLStatementAnalyser()
    : TDbGenericStatementAnalyser(
          {"SELECT", "UPDATE", "DELETE", "INSERT", "FROM", "WHERE", "INTO", "GROUP*BY", "HAVING",
           "ORDER*BY", "FOR*UPDATE", "LIMIT", "OFFSET"},
          {"DISTINCT", "ALL"},
          {"NATURAL", "RIGHT", "LEFT", "INNER", "OUTER", "JOIN", "FULL", "CROSS"},
          {"ON", "USING"}) {}
} // namespace vekt::db::postgresql
