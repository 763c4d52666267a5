#include "db/drivers/sqlite/tokenizer.h"

namespace vekt::db::sqlite {
TDbSQLiteSymbolState::TDbSQLiteSymbolState() {
  for (const char *symbol : {"<=", ">=", "<>", "!=", "==", "<<", ">>", "||"})
    AddSymbol(symbol);
}

TDbToken TDbSQLiteQuoteState::NextToken(runtime::TStream &stream, char first,
                                        const TDbTokenizer &tokenizer) const {
  TDbToken token = TDbSybaseQuoteState::NextToken(stream, first, tokenizer);
  if (first == '`')
    token.TokenType = TDbTokenType::ttWord;
  return token;
}

// A back-quoted name doubles its back quotes, as a double-quoted one its
// double quotes.
std::string TDbSQLiteQuoteState::EncodeString(std::string_view text, char quote) const {
  return quote == '`' ? TDbGenericSQLQuoteState().EncodeString(text, quote)
                      : TDbSybaseQuoteState::EncodeString(text, quote);
}

std::string TDbSQLiteQuoteState::DecodeString(std::string_view text, char quote) const {
  return quote == '`' ? TDbGenericSQLQuoteState().DecodeString(text, quote)
                      : TDbSybaseQuoteState::DecodeString(text, quote);
}

TDbSQLiteWordState::TDbSQLiteWordState() {
  SetNameChars("_", false);
}

TDbToken TDbSQLiteCommentState::NextToken(runtime::TStream &stream, char first,
                                          const TDbTokenizer &tokenizer) const {
  return SQLCommentToken(stream, first, tokenizer, TLineEnd::LfOnly);
}

TDbSQLiteTokenizer::TDbSQLiteTokenizer() {
  whitespaceState_ = std::make_unique<TDbWhitespaceState>();
  symbolState_ = std::make_unique<TDbSQLiteSymbolState>();
  numberState_ = std::make_unique<TDbSQLiteNumberState>();
  quoteState_ = std::make_unique<TDbSQLiteQuoteState>();
  wordState_ = std::make_unique<TDbSQLiteWordState>();
  commentState_ = std::make_unique<TDbSQLiteCommentState>();
  MapCharacters({.wordChars = "_", .quoteChars = "\"'[]`", .commentChars = "/-"});
}

TDbSQLiteStatementAnalyser::TDbSQLiteStatementAnalyser()
    : TDbGenericStatementAnalyser(
          {"SELECT", "UPDATE", "DELETE", "INSERT", "FROM", "WHERE", "INTO", "GROUP*BY", "HAVING",
           "ORDER*BY", "OFFSET", "LIMIT"},
          {"DISTINCT", "ALL"},
          {"NATURAL", "RIGHT", "LEFT", "FULL", "INNER", "OUTER", "JOIN", "CROSS"},
          {"ON", "USING"}) {}
} // namespace vekt::db::sqlite
