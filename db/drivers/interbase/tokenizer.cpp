#include "db/drivers/interbase/tokenizer.h"

namespace vekt::db::interbase {
TDbInterbaseSymbolState::TDbInterbaseSymbolState() {
  for (const char *symbol : {"<=", ">=", "<>", "!=", "!<", "!>"})
    AddSymbol(symbol);
}

TDbInterbaseWordState::TDbInterbaseWordState() {
  SetWordChars(0, 255, false);
  SetWordChars('a', 'z', true);
  SetWordChars('A', 'Z', true);
  SetWordChars('0', '9', true);
  SetWordChars('_', '_', true);
  SetWordChars('$', '$', true);
}

TDbInterbaseTokenizer::TDbInterbaseTokenizer() {
  whitespaceState_ = std::make_unique<TDbWhitespaceState>();
  symbolState_ = std::make_unique<TDbInterbaseSymbolState>();
  numberState_ = std::make_unique<TDbInterbaseNumberState>();
  quoteState_ = std::make_unique<TDbInterbaseQuoteState>();
  wordState_ = std::make_unique<TDbInterbaseWordState>();
  commentState_ = std::make_unique<TDbInterbaseCommentState>();
  SetCharacterState(0, 255, GetSymbolState());
  SetCharacterState(0, 32, GetWhitespaceState());
  SetCharacterState('a', 'z', GetWordState());
  SetCharacterState('A', 'Z', GetWordState());
  SetCharacterState('_', '_', GetWordState());
  SetCharacterState('$', '$', GetWordState());
  SetCharacterState('0', '9', GetNumberState());
  SetCharacterState('.', '.', GetNumberState());
  SetCharacterState('"', '"', GetQuoteState());
  SetCharacterState('\'', '\'', GetQuoteState());
  SetCharacterState('/', '/', GetCommentState());
}
} // namespace vekt::db::interbase
