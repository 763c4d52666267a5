/*
 * Sets up the Interbase lexical rules by giving the shared tokenizer its own states and
 * characters.
 */
#include "db/drivers/interbase/tokenizer.h"

namespace vekt::db::interbase {
TDbInterbaseSymbolState::TDbInterbaseSymbolState() {
  for (const char *symbol : {"<=", ">=", "<>", "!=", "!<", "!>"})
    AddSymbol(symbol);
}

TDbInterbaseWordState::TDbInterbaseWordState() {
  SetNameChars("_$", false);
}

TDbInterbaseTokenizer::TDbInterbaseTokenizer() {
  whitespaceState_ = std::make_unique<TDbWhitespaceState>();
  symbolState_ = std::make_unique<TDbInterbaseSymbolState>();
  numberState_ = std::make_unique<TDbInterbaseNumberState>();
  quoteState_ = std::make_unique<TDbInterbaseQuoteState>();
  wordState_ = std::make_unique<TDbInterbaseWordState>();
  commentState_ = std::make_unique<TDbInterbaseCommentState>();
  // '-' and '/' go to the comment state even when they stand alone; it has to hand back a symbol
  // then, as in "a-b".
  MapCharacters({.wordChars = "_$", .quoteChars = "\"'", .commentChars = "/-"});
}
} // namespace vekt::db::interbase
