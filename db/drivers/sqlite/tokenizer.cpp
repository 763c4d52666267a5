#include "db/drivers/sqlite/tokenizer.h"

namespace vekt::db::sqlite {
TDbSQLiteSymbolState::TDbSQLiteSymbolState() {
  for (const char *symbol : {"<=", ">=", "<>", "!=", "==", "<<", ">>", "||"})
    AddSymbol(symbol);
}

TDbSQLiteWordState::TDbSQLiteWordState() {
  SetWordChars(0, 255, false);
  SetWordChars('a', 'z', true);
  SetWordChars('A', 'Z', true);
  SetWordChars('0', '9', true);
  SetWordChars('_', '_', true);
}

TDbSQLiteTokenizer::TDbSQLiteTokenizer() {
  whitespaceState_ = std::make_unique<TDbWhitespaceState>();
  symbolState_ = std::make_unique<TDbSQLiteSymbolState>();
  numberState_ = std::make_unique<TDbSQLiteNumberState>();
  quoteState_ = std::make_unique<TDbSQLiteQuoteState>();
  wordState_ = std::make_unique<TDbSQLiteWordState>();
  commentState_ = std::make_unique<TDbSQLiteCommentState>();
  SetCharacterState(0, 255, GetSymbolState());
  SetCharacterState(0, 32, GetWhitespaceState());
  SetCharacterState('a', 'z', GetWordState());
  SetCharacterState('A', 'Z', GetWordState());
  SetCharacterState('_', '_', GetWordState());
  SetCharacterState('0', '9', GetNumberState());
  SetCharacterState('.', '.', GetNumberState());
  for (char c : {'"', '\'', '[', ']'})
    SetCharacterState(c, c, GetQuoteState());
  SetCharacterState('/', '/', GetCommentState());
  SetCharacterState('-', '-', GetCommentState());
}

TDbSQLiteStatementAnalyser::TDbSQLiteStatementAnalyser()
    : TDbGenericStatementAnalyser(
          {"SELECT", "UPDATE", "DELETE", "INSERT", "FROM", "WHERE", "INTO", "GROUP*BY", "HAVING",
           "ORDER*BY", "OFFSET", "LIMIT"},
          {"DISTINCT", "ALL"},
          {"NATURAL", "RIGHT", "LEFT", "FULL", "INNER", "OUTER", "JOIN", "CROSS"},
          {"ON", "USING"}) {}
} // namespace vekt::db::sqlite
