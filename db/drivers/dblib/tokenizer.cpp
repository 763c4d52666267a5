#include "db/drivers/dblib/tokenizer.h"

#include "platform/runtime/text.h"

namespace vekt::db::dblib {
using enum TDbTokenType;

TDbToken TDbSybaseQuoteState::NextToken(runtime::TStream &stream, char first,
                                        const TDbTokenizer &) const {
  std::string text(1, first);
  // The character before the one read; none at the start and after a doubled
  // quote, so that the pair stays inside the token.
  bool havePrevious = false;
  char previous = '\0';
  char c;
  while (ReadChar(stream, c)) {
    if (havePrevious &&
        ((first != '[' && previous == first && c != first) || (first == '[' && previous == ']'))) {
      UnreadChars(stream);
      break;
    }
    text += c;
    havePrevious = !(havePrevious && previous == first && c == first);
    previous = c;
  }
  return {text, first == '"' || first == '[' ? ttWord : ttQuoted};
}

std::string TDbSybaseQuoteState::EncodeString(std::string_view text, char quote) const {
  if (quote == '[')
    return "[" + std::string(text) + "]";
  if (quote != '"' && quote != '\'')
    return std::string(text);
  std::string single(1, quote);
  return quote + runtime::StringReplace(text, single, single + quote, runtime::rfReplaceAll) +
         quote;
}

std::string TDbSybaseQuoteState::DecodeString(std::string_view text, char quote) const {
  if (text.size() <= 1)
    return std::string(text);
  if ((quote == '"' || quote == '\'') && text.front() == quote && text.back() == quote) {
    if (text.size() < 3)
      return "";
    std::string single(1, quote);
    return runtime::StringReplace(text.substr(1, text.size() - 2), single + quote, single,
                                  runtime::rfReplaceAll);
  }
  if (quote == '[' && text.front() == '[' && text.back() == ']')
    return std::string(text.substr(1, text.size() - 2));
  return std::string(text);
}

TDbSybaseSymbolState::TDbSybaseSymbolState() {
  for (const char *symbol : {"<=", ">=", "<>", "!<", "!>", "!="})
    AddSymbol(symbol);
}

TDbSybaseWordState::TDbSybaseWordState() {
  SetWordChars(0, 255, false);
  SetWordChars('a', 'z', true);
  SetWordChars('A', 'Z', true);
  SetWordChars('0', '9', true);
  SetWordChars('$', '$', true);
  SetWordChars('_', '_', true);
  SetWordChars('@', '@', true);
  SetWordChars('#', '#', true);
  SetWordChars(192, 255, true);
}

TDbSybaseTokenizer::TDbSybaseTokenizer() {
  whitespaceState_ = std::make_unique<TDbWhitespaceState>();
  symbolState_ = std::make_unique<TDbSybaseSymbolState>();
  numberState_ = std::make_unique<TDbSybaseNumberState>();
  quoteState_ = std::make_unique<TDbSybaseQuoteState>();
  wordState_ = std::make_unique<TDbSybaseWordState>();
  commentState_ = std::make_unique<TDbSybaseCommentState>();
  SetCharacterState(0, 255, GetSymbolState());
  SetCharacterState(0, 32, GetWhitespaceState());
  SetCharacterState('a', 'z', GetWordState());
  SetCharacterState('A', 'Z', GetWordState());
  SetCharacterState(192, 255, GetWordState());
  for (char c : {'_', '$', '@', '#'})
    SetCharacterState(c, c, GetWordState());
  SetCharacterState('0', '9', GetNumberState());
  SetCharacterState('.', '.', GetNumberState());
  for (char c : {'"', '\'', '[', ']'})
    SetCharacterState(c, c, GetQuoteState());
  SetCharacterState('/', '/', GetCommentState());
  SetCharacterState('-', '-', GetCommentState());
}
} // namespace vekt::db::dblib
