/*
 * Sets up the tokenizer for the server's SQL: the constructor installs one state object per kind
 * of token, then maps the characters that lead to them.
 */
#include "db/drivers/dblib/tokenizer.h"

namespace vekt::db::dblib {
TDbSybaseSymbolState::TDbSybaseSymbolState() {
  for (const char *symbol : {"<=", ">=", "<>", "!<", "!>", "!="})
    AddSymbol(symbol);
}

TDbSybaseWordState::TDbSybaseWordState() {
  SetNameChars("$_@#", true);
}

TDbSybaseTokenizer::TDbSybaseTokenizer() {
  whitespaceState_ = std::make_unique<TDbWhitespaceState>();
  symbolState_ = std::make_unique<TDbSybaseSymbolState>();
  numberState_ = std::make_unique<TDbSybaseNumberState>();
  quoteState_ = std::make_unique<TDbSybaseQuoteState>();
  wordState_ = std::make_unique<TDbSybaseWordState>();
  commentState_ = std::make_unique<TDbSybaseCommentState>();
  // A '-' or '/' that opens no comment still comes out as a symbol: "-1" gives '-' and 1.
  MapCharacters(
      {.wordChars = "_$@#", .accentedWords = true, .quoteChars = "\"'[]", .commentChars = "/-"});
}
} // namespace vekt::db::dblib
