/*
 * Cuts text into tokens by sending each starting byte, through a table of 256 entries, to a state
 * object that reads on from there. A state takes bytes one at a time and seeks back over those
 * that are not its own, so the stream must be seekable and stand just after the token when the
 * state returns. Number and comment states that find no number or comment hand the first byte on
 * to the symbol state, which picks the longest known symbol. The tokenizing loop then applies the
 * options that drop, merge or rename tokens. The table and the states must be set up before that
 * loop runs.
 */
#include "db/core/tokenizer.h"

#include "platform/runtime/text.h"

#include <algorithm>

namespace vekt::db {

// Returns false at the end of the stream; c then holds nothing to use.
bool ReadChar(runtime::TStream &stream, char &c) {
  return stream.Read(&c, 1) == 1;
}

// Moves relative to the current position, so a count of 0 leaves the stream where it is.
void UnreadChars(runtime::TStream &stream, int count) {
  stream.Seek(-count, runtime::soCurrent);
}

// Completes a multi-byte character whose first byte is already the last one in text, which
// therefore must not be empty. If the character is cut short, or its tail holds the stop byte or a
// zero byte, the whole tail is put back and the first byte stands alone.
void ReadCharacterTail(runtime::TStream &stream, std::string &text, char stop,
                       const TDbCharacterLength &characterLength) {
  std::string tail;
  char c;
  if (!ReadChar(stream, c))
    return;
  tail += c;
  // The length is judged from the first two bytes, ended by a zero so that the callback can read
  // them as a C string.
  const char head[] = {text.back(), c, '\0'};
  // The clamp keeps length - 1 from wrapping below zero. At length 1 the tail already holds one
  // byte too many, so the check below puts it back; at length 3 the loop reads one byte more.
  const size_t length = static_cast<size_t>(std::clamp(characterLength(head), 1, 4));
  while (tail.size() < length - 1 && ReadChar(stream, c))
    tail += c;
  if (tail.size() != length - 1 || tail.find(stop) != std::string::npos ||
      tail.find('\0') != std::string::npos) {
    UnreadChars(stream, static_cast<int>(tail.size()));
    return;
  }
  text += tail;
}

using runtime::IsDigit;

void ReadDigits(runtime::TStream &stream, std::string &text) {
  char c;
  while (ReadChar(stream, c)) {
    if (!IsDigit(c)) {
      UnreadChars(stream);
      return;
    }
    text += c;
  }
}

// Reads an optional minus, digits, and an optional point with more digits. "5." and ".5" are
// floats, and "1.2.3" gives "1.2" first, because the second point ends the digits.
TDbToken TDbNumberState::NextToken(runtime::TStream &stream, char first,
                                   const TDbTokenizer &tokenizer) const {
  std::string text;
  char c = first;
  bool haveChar = true;
  if (first == '-') {
    text = "-";
    haveChar = ReadChar(stream, c);
  }
  // Counts digits on both sides of the point, as one digit anywhere is enough to make a number.
  int digits = 0;
  bool point = false;
  if (haveChar) {
    if (IsDigit(c)) {
      text += c;
      size_t before = text.size();
      ReadDigits(stream, text);
      digits = 1 + static_cast<int>(text.size() - before);
    } else {
      // The byte may be the point itself, as in ".5" or "-.5". Putting it back lets the read below
      // treat it like a point after digits.
      UnreadChars(stream);
    }
    char next;
    if (ReadChar(stream, next)) {
      if (next == '.') {
        point = true;
        text += '.';
        size_t before = text.size();
        ReadDigits(stream, text);
        digits += static_cast<int>(text.size() - before);
      } else {
        UnreadChars(stream);
      }
    }
  }
  if (digits > 0)
    return {text, point ? TDbTokenType::ttFloat : TDbTokenType::ttInteger};
  // No digits: "-", "." or "-." is not a number. Back to just after the
  // first character, and the symbol state reads from there.
  UnreadChars(stream, static_cast<int>(text.size()) - 1);
  return tokenizer.SymbolToken(stream, first);
}

// Ends at the next byte equal to the opening one, so a doubled quote does not continue the text:
// 'it''s' comes out as two tokens, 'it' and 's'.
TDbToken TDbQuoteState::NextToken(runtime::TStream &stream, char first,
                                  const TDbTokenizer &) const {
  std::string text(1, first);
  char c;
  while (ReadChar(stream, c)) {
    text += c;
    if (c == first)
      return {text, TDbTokenType::ttQuoted};
  }
  return {text + first, TDbTokenType::ttQuoted}; // closed as if read
}

// Adds the outer quotes and leaves any quote inside the text as it is.
std::string TDbQuoteState::EncodeString(std::string_view text, char quote) const {
  return quote + std::string(text) + quote;
}

std::string TDbQuoteState::DecodeString(std::string_view text, char quote) const {
  // The size check keeps a lone quote from counting as both opening and closing. Text without a
  // matching pair is returned unchanged.
  if (text.size() > 1 && text.front() == quote && text.back() == quote)
    return std::string(text.substr(1, text.size() - 2));
  return std::string(text);
}

std::string TDbCommentState::ReadBlockCommentTail(runtime::TStream &stream) {
  std::string text;
  char c;
  while (ReadChar(stream, c)) {
    text += c;
    if (c == '/' && text.size() >= 2 && text[text.size() - 2] == '*')
      break;
  }
  return text;
}

std::string TDbCommentState::ReadLineCommentTail(runtime::TStream &stream, TLineEnd lineEnd) {
  std::string text;
  char c;
  while (ReadChar(stream, c)) {
    // The line break is put back and becomes part of the next token. Unless CrOrLf is given, a
    // '\r' before the '\n' stays in the comment.
    if (c == '\n' || (c == '\r' && lineEnd == TLineEnd::CrOrLf)) {
      UnreadChars(stream);
      break;
    }
    text += c;
  }
  return text;
}

TDbToken TDbCommentState::NextToken(runtime::TStream &stream, char first,
                                    const TDbTokenizer &) const {
  return {first + ReadLineCommentTail(stream), TDbTokenType::ttComment};
}

TDbToken TDbCommentState::SQLCommentToken(runtime::TStream &stream, char first,
                                          const TDbTokenizer &tokenizer, TLineEnd lineEnd) {
  char c;
  if (ReadChar(stream, c)) {
    if (first == '-' && c == '-')
      return {"--" + ReadLineCommentTail(stream, lineEnd), TDbTokenType::ttComment};
    if (first == '/' && c == '*')
      return {"/*" + ReadBlockCommentTail(stream), TDbTokenType::ttComment};
    UnreadChars(stream);
  }
  return tokenizer.SymbolToken(stream, first);
}

// Does not look at first, yet starts the returned text with a slash, so map only '/' to this
// state.
TDbToken TDbCppCommentState::NextToken(runtime::TStream &stream, char first,
                                       const TDbTokenizer &tokenizer) const {
  char c;
  if (ReadChar(stream, c)) {
    if (c == '*')
      return {"/*" + ReadBlockCommentTail(stream), TDbTokenType::ttComment};
    if (c == '/')
      return {"//" + ReadLineCommentTail(stream), TDbTokenType::ttComment};
    UnreadChars(stream);
  }
  return tokenizer.SymbolToken(stream, first);
}

// Knows block comments only; "//" is left to the symbol state. As above, the returned text takes
// it for granted that first is '/'.
TDbToken TDbCCommentState::NextToken(runtime::TStream &stream, char first,
                                     const TDbTokenizer &tokenizer) const {
  char c;
  if (ReadChar(stream, c)) {
    if (c == '*')
      return {"/*" + ReadBlockCommentTail(stream), TDbTokenType::ttComment};
    UnreadChars(stream);
  }
  return tokenizer.SymbolToken(stream, first);
}

TDbSymbolNode *TDbSymbolNode::FindChild(char c) const {
  for (const auto &child : children_)
    if (child->character_ == c)
      return child.get();
  return nullptr;
}

// Spells the symbol by asking the parent first and then adding its own character, so the
// characters come out in reading order.
std::string TDbSymbolNode::Ancestry() const {
  return (parent_ ? parent_->Ancestry() : std::string()) + character_;
}

// Reuses an existing child, so symbols with a common beginning share nodes. Whether the node ends
// a symbol is left to the caller.
TDbSymbolNode *TDbSymbolNode::EnsureChild(char c) {
  if (TDbSymbolNode *child = FindChild(c))
    return child;
  children_.push_back(std::make_unique<TDbSymbolNode>(this, c));
  return children_.back().get();
}

TDbSymbolRootNode::TDbSymbolRootNode() : TDbSymbolNode(nullptr, '\0') {
  // One child per byte value, added in order so that FindChild can use the byte as an index. Each
  // is valid, because any single byte may stand as a symbol; this is also what stops the climb in
  // NextSymbol before it reaches the root.
  for (int c = 0; c < 256; ++c) {
    children_.push_back(std::make_unique<TDbSymbolNode>(this, static_cast<char>(c)));
    children_.back()->SetValid(true);
  }
}

TDbSymbolNode *TDbSymbolRootNode::FindChild(char c) const {
  // Without the cast, a byte above 127 would be a negative index where char is signed.
  return children_[static_cast<unsigned char>(c)].get();
}

// Marks only the last node as a whole symbol. Adding "<=>" does not make "<=" one; that needs a
// call of its own.
void TDbSymbolRootNode::Add(std::string_view symbol) {
  TDbSymbolNode *node = this;
  for (char c : symbol)
    node = node->EnsureChild(c);
  node->SetValid(true);
}

std::string TDbSymbolRootNode::NextSymbol(runtime::TStream &stream, char first) const {
  TDbSymbolNode *node = FindChild(first);
  char c;
  // Down the tree as far as the text goes, then back up to the last node
  // that spells a whole symbol, putting back what lies beyond it.
  while (ReadChar(stream, c)) {
    TDbSymbolNode *child = node->FindChild(c);
    if (!child) {
      UnreadChars(stream);
      break;
    }
    node = child;
  }
  // Each step up gives back one byte. With "<=>" known but not "<=", the text "<=5" descends to
  // '=', puts back the '5', then puts back the '=' and returns "<".
  while (!node->Valid()) {
    UnreadChars(stream);
    node = node->Parent();
  }
  return node->Ancestry();
}

TDbToken TDbSymbolState::NextToken(runtime::TStream &stream, char first,
                                   const TDbTokenizer &) const {
  return {root_.NextSymbol(stream, first), TDbTokenType::ttSymbol};
}

void TDbSymbolState::AddSymbol(std::string_view symbol) {
  root_.Add(symbol);
}

TDbWhitespaceState::TDbWhitespaceState() {
  SetWhitespaceChars(0, 32, true);
}

// Limits outside 0 to 255 are cut to the table, and a range that runs backwards changes nothing.
void TDbWhitespaceState::SetWhitespaceChars(int from, int to, bool enable) {
  for (int c = std::max(from, 0); c <= std::min(to, 255); ++c)
    whitespace_[static_cast<size_t>(c)] = enable;
}

TDbToken TDbWhitespaceState::NextToken(runtime::TStream &stream, char first,
                                       const TDbTokenizer &) const {
  // The first byte is taken without consulting the table, since the tokenizer has already chosen
  // this state for it.
  std::string text(1, first);
  char c;
  while (ReadChar(stream, c)) {
    if (!whitespace_[static_cast<unsigned char>(c)]) {
      UnreadChars(stream);
      break;
    }
    text += c;
  }
  return {text, TDbTokenType::ttWhitespace};
}

void TDbWordState::SetWordChars(int from, int to, bool enable) {
  for (int c = std::max(from, 0); c <= std::min(to, 255); ++c)
    word_[static_cast<size_t>(c)] = enable;
}

// Clears the whole table first, so it replaces earlier settings. Extra ranges set through
// SetWordChars must come after this call.
void TDbWordState::SetNameChars(std::string_view extraChars, bool accented) {
  SetWordChars(0, 255, false);
  SetWordChars('a', 'z', true);
  SetWordChars('A', 'Z', true);
  SetWordChars('0', '9', true);
  for (char c : extraChars)
    SetWordChars(static_cast<uint8_t>(c), static_cast<uint8_t>(c), true);
  if (accented)
    SetWordChars(192, 255, true);
}

TDbToken TDbWordState::NextToken(runtime::TStream &stream, char first, const TDbTokenizer &) const {
  std::string text(1, first);
  for (char c = first;;) {
    // Takes the rest of a multi-byte character without testing it against the table. In UTF-8 "ç"
    // is the bytes 195 and 167: the first lies in the accented range 192 to 255, but the second
    // does not and would end the word.
    if (characterLength_ && static_cast<unsigned char>(c) >= 0x80)
      ReadCharacterTail(stream, text, '\0', characterLength_);
    if (!ReadChar(stream, c))
      break;
    if (!word_[static_cast<unsigned char>(c)]) {
      UnreadChars(stream);
      break;
    }
    text += c;
  }
  return {text, TDbTokenType::ttWord};
}

// The last call for a byte wins. A null state is allowed and makes the byte an unknown token.
void TDbTokenizer::SetCharacterState(int from, int to, TDbTokenizerState *state) {
  for (int c = std::max(from, 0); c <= std::min(to, 255); ++c)
    characterStates_[static_cast<size_t>(c)] = state;
}

void TDbTokenizer::MapCharacters(const TDbCharacterMap &map) {
  auto each = [this](std::string_view chars, TDbTokenizerState *state) {
    // The cast matters for bytes above 127: as a negative number the range would be empty after
    // clamping, and the byte would keep its old state.
    for (char c : chars)
      SetCharacterState(static_cast<uint8_t>(c), static_cast<uint8_t>(c), state);
  };
  // Order matters, as each step overrides the ones before. Symbols are the fallback for every
  // byte, digits go to the number state even if listed in wordChars, and comment characters win
  // over all others. The states must be in place by now, because their pointers are copied into
  // the table.
  SetCharacterState(0, 255, GetSymbolState());
  SetCharacterState(0, 32, GetWhitespaceState());
  SetCharacterState('a', 'z', GetWordState());
  SetCharacterState('A', 'Z', GetWordState());
  if (map.accentedWords)
    SetCharacterState(192, 255, GetWordState());
  each(map.wordChars, GetWordState());
  SetCharacterState('0', '9', GetNumberState());
  SetCharacterState('.', '.', GetNumberState());
  each(map.quoteChars, GetQuoteState());
  each(map.commentChars, GetCommentState());
}

// The fallback for states that cannot use their first byte. The stream must stand just after that
// byte.
TDbToken TDbTokenizer::SymbolToken(runtime::TStream &stream, char first) const {
  return symbolState_->NextToken(stream, first, *this);
}

TDbTokenDynArray TDbTokenizer::TokenizeStreamToList(runtime::TStream &stream,
                                                    TDbTokenOptions options) const {
  TDbTokenDynArray tokens;
  TDbTokenType lastType = TDbTokenType::ttUnknown;
  // The whitespace after a kept comment that runs to the end of its line
  // holds the line break that ends it: kept as written, never unified.
  bool afterLineComment = false;
  char c;
  while (ReadChar(stream, c)) {
    TDbTokenizerState *state = characterStates_[static_cast<unsigned char>(c)];
    if (!state) {
      if (!(options & toSkipUnknown)) {
        tokens.push_back({std::string(1, c), TDbTokenType::ttUnknown});
        lastType = TDbTokenType::ttUnknown;
      }
      continue;
    }
    TDbToken token = state->NextToken(stream, c, *this);
    if (options & toDecodeStrings) {
      // Goes by the state and not by the token type, so that the state which read the quotes also
      // removes them; c is still the opening quote.
      if (auto *quote = dynamic_cast<const TDbQuoteState *>(state))
        token.Value = quote->DecodeString(token.Value, c);
    }
    if (token.TokenType == TDbTokenType::ttComment && (options & toSkipComments))
      continue;
    if (token.TokenType == TDbTokenType::ttWhitespace) {
      if (options & toSkipWhitespaces)
        continue;
      if ((options & toUnifyWhitespaces) && !afterLineComment) {
        if (lastType == TDbTokenType::ttWhitespace)
          continue;
        token.Value = " ";
      }
    }
    afterLineComment = token.TokenType == TDbTokenType::ttComment && !token.Value.starts_with("/*");
    if ((options & toUnifyNumbers) &&
        (token.TokenType == TDbTokenType::ttFloat || token.TokenType == TDbTokenType::ttInteger ||
         token.TokenType == TDbTokenType::ttHexDecimal))
      token.TokenType = TDbTokenType::ttNumber;
    lastType = token.TokenType;
    tokens.push_back(std::move(token));
  }
  if (!(options & toSkipEOF))
    tokens.push_back({"", TDbTokenType::ttEOF});
  return tokens;
}

TDbTokenDynArray TDbTokenizer::TokenizeBufferToList(std::string_view text,
                                                    TDbTokenOptions options) const {
  runtime::TMemoryStream stream{std::string(text)};
  return TokenizeStreamToList(stream, options);
}

std::vector<TDbTextToken> TokenizeInPlace(const IDbTokenizer &tokenizer, std::string_view text) {
  std::vector<TDbTextToken> placed;
  size_t at = 0;
  // Options 0 matter here: a dropped, merged or decoded token would make the sum of the sizes
  // drift away from the real positions. The final end token gets an empty range at the end of the
  // text.
  for (TDbToken &token : tokenizer.TokenizeBufferToList(text, 0)) {
    // Every state gives the bytes it read, except that a quote left open is
    // closed as if read: past the end of the text.
    const size_t end = std::min(at + token.Value.size(), text.size());
    // The end is worked out before the token is moved from. For the open quote 'ab the value has 4
    // bytes but the text only 3, so the end is cut to 3.
    placed.push_back({std::move(token), at, end});
    at = end;
  }
  return placed;
}

TDbTokenDynArray TDbTokenizer::TokenizeBuffer(std::string_view text,
                                              TDbTokenOptions options) const {
  return TokenizeBufferToList(text, options);
}

TDbTokenDynArray TDbTokenizer::TokenizeStream(runtime::TStream &stream,
                                              TDbTokenOptions options) const {
  return TokenizeStreamToList(stream, options);
}
} // namespace vekt::db
