#include "db/drivers/oracle/tokenizer.h"

namespace vekt::db::oracle {
TDbOracleSymbolState::TDbOracleSymbolState() {
  for (const char *symbol : {"<=", ">=", "<>", "!=", "||"})
    AddSymbol(symbol);
}

TDbOracleWordState::TDbOracleWordState() {
  SetWordChars(0, 255, false);
  SetWordChars('a', 'z', true);
  SetWordChars('A', 'Z', true);
  SetWordChars('0', '9', true);
  for (char c : {'_', '$', '#', '@'})
    SetWordChars(c, c, true);
}

TDbOracleTokenizer::TDbOracleTokenizer() {
  whitespaceState_ = std::make_unique<TDbWhitespaceState>();
  symbolState_ = std::make_unique<TDbOracleSymbolState>();
  numberState_ = std::make_unique<TDbOracleNumberState>();
  quoteState_ = std::make_unique<TDbOracleQuoteState>();
  wordState_ = std::make_unique<TDbOracleWordState>();
  commentState_ = std::make_unique<TDbOracleCommentState>();
  SetCharacterState(0, 255, GetSymbolState());
  SetCharacterState(0, 32, GetWhitespaceState());
  SetCharacterState('a', 'z', GetWordState());
  SetCharacterState('A', 'Z', GetWordState());
  for (char c : {'_', '$', '#'})
    SetCharacterState(c, c, GetWordState());
  SetCharacterState('0', '9', GetNumberState());
  SetCharacterState('.', '.', GetNumberState());
  SetCharacterState('"', '"', GetQuoteState());
  SetCharacterState('\'', '\'', GetQuoteState());
  SetCharacterState('/', '/', GetCommentState());
  SetCharacterState('-', '-', GetCommentState());
}

TDbOracleStatementAnalyser::TDbOracleStatementAnalyser()
    : TDbGenericStatementAnalyser(
          {"SELECT", "UPDATE", "DELETE", "INSERT", "FROM", "WHERE", "INTO", "GROUP*BY", "HAVING",
           "ORDER*BY", "ORDER*SIBLINGS*BY", "FOR*UPDATE", "START*WITH", "CONNECT*BY"},
          {"DISTINCT", "ALL", "UNIQUE"},
          {"NATURAL", "RIGHT", "LEFT", "FULL", "INNER", "OUTER", "JOIN", "CROSS"},
          {"ON", "USING"}) {}
} // namespace vekt::db::oracle
