/*
 * Assembles the Oracle lexer from one state object per token kind and feeds the generic analyser
 * its clause lists. The character map picks a state by a token's first character, and that state
 * then reads the rest. In the clause lists '*' joins the words of one section.
 */
#include "db/drivers/oracle/tokenizer.h"

namespace vekt::db::oracle {
TDbOracleSymbolState::TDbOracleSymbolState() {
  for (const char *symbol : {"<=", ">=", "<>", "!=", "||"})
    AddSymbol(symbol);
}

TDbOracleWordState::TDbOracleWordState() {
  SetNameChars("_$#@", false);
}

TDbOracleTokenizer::TDbOracleTokenizer() {
  whitespaceState_ = std::make_unique<TDbWhitespaceState>();
  symbolState_ = std::make_unique<TDbOracleSymbolState>();
  numberState_ = std::make_unique<TDbOracleNumberState>();
  quoteState_ = std::make_unique<TDbOracleQuoteState>();
  wordState_ = std::make_unique<TDbOracleWordState>();
  commentState_ = std::make_unique<TDbOracleCommentState>();
  // '@' is missing here although the word state accepts it, because it may continue a name but not
  // begin one.
  MapCharacters({.wordChars = "_$#", .quoteChars = "\"'", .commentChars = "/-"});
}

TDbOracleStatementAnalyser::TDbOracleStatementAnalyser()
    : TDbGenericStatementAnalyser(
          {"SELECT", "UPDATE", "DELETE", "INSERT", "FROM", "WHERE", "INTO", "GROUP*BY", "HAVING",
           "ORDER*BY", "ORDER*SIBLINGS*BY", "FOR*UPDATE", "START*WITH", "CONNECT*BY"},
          {"DISTINCT", "ALL", "UNIQUE"},
          {"NATURAL", "RIGHT", "LEFT", "FULL", "INNER", "OUTER", "JOIN", "CROSS"},
          {"ON", "USING"}) {}
} // namespace vekt::db::oracle
