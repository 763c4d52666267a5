/*
 * Cuts SQL text into tokens for a generic dialect, MySQL, PostgreSQL and SQLite, and converts text
 * to and from its quoted form. Each tokenizer's constructor creates one state per kind of token
 * and maps first characters to those states. A state's NextToken receives the first character
 * already read, takes the rest of its token from the stream and puts back what it read too far.
 * When that character turns out not to start its kind of token, the state hands it to the symbol
 * or word state, which relies on the stream standing right behind it.
 */
#include "db/core/sql_tokenizers.h"

#include "db/core/utilities.h"
#include "platform/runtime/text.h"

namespace vekt::db {

static bool IsQuoteChar(char c) {
  return c == '"' || c == '\'' || c == '`';
}

TDbGenericSQLSymbolState::TDbGenericSQLSymbolState() {
  for (const char *symbol : {"<=", ">=", "<>", "<<", ">>"})
    AddSymbol(symbol);
}

TDbGenericSQLWordState::TDbGenericSQLWordState() {
  SetNameChars("$_", true);
}

TDbToken TDbGenericSQLWordState::NextToken(runtime::TStream &stream, char first,
                                           const TDbTokenizer &tokenizer) const {
  TDbToken token = TDbWordState::NextToken(stream, first, tokenizer);
  // Only the copy is upper-cased: "null" becomes a keyword token but keeps its spelling.
  std::string upper = runtime::AnsiUpperCase(token.Value);
  for (const char *keyword : {"AND", "OR", "NOT", "XOR", "LIKE", "IS", "NULL", "TRUE", "FALSE"})
    if (upper == keyword) {
      token.TokenType = TDbTokenType::ttKeyword;
      break;
    }
  return token;
}

// Reads up to the closing quote, or to the end of the text when there is none. In 'it''s' the
// second quote is followed by a third, so both are kept and reading goes on; the last one is
// followed by something else, which is put back. Only double quotes give a word token.
TDbToken TDbGenericSQLQuoteState::NextToken(runtime::TStream &stream, char first,
                                            const TDbTokenizer &) const {
  std::string text(1, first);
  char c;
  while (ReadChar(stream, c)) {
    if (c != first) {
      text += c;
      continue;
    }
    text += c;
    char next;
    if (!ReadChar(stream, next))
      break;
    if (next != first) {
      UnreadChars(stream);
      break;
    }
    text += next; // a doubled quote does not end the text
  }
  return {text, first == '"' ? TDbTokenType::ttWord : TDbTokenType::ttQuoted};
}

std::string TDbGenericSQLQuoteState::EncodeString(std::string_view text, char quote) const {
  if (!IsQuoteChar(quote))
    return std::string(text);
  std::string doubled(1, quote);
  // With a single quote, it's becomes 'it''s'.
  return quote + runtime::StringReplace(text, doubled, doubled + quote, runtime::rfReplaceAll) +
         quote;
}

std::string TDbGenericSQLQuoteState::DecodeString(std::string_view text, char quote) const {
  // The length check keeps a lone quote character, which is both front and back, from being taken
  // for a quoted text.
  if (!IsQuoteChar(quote) || text.size() < 2 || text.front() != quote || text.back() != quote)
    return std::string(text);
  std::string single(1, quote);
  return runtime::StringReplace(text.substr(1, text.size() - 2), single + quote, single,
                                runtime::rfReplaceAll);
}

TDbGenericSQLTokenizer::TDbGenericSQLTokenizer() {
  numberState_ = std::make_unique<TDbNumberState>();
  quoteState_ = std::make_unique<TDbGenericSQLQuoteState>();
  whitespaceState_ = std::make_unique<TDbWhitespaceState>();
  commentState_ = std::make_unique<TDbCppCommentState>();
  symbolState_ = std::make_unique<TDbGenericSQLSymbolState>();
  wordState_ = std::make_unique<TDbGenericSQLWordState>();
  MapCharacters(
      {.wordChars = "_$", .accentedWords = true, .quoteChars = "\"'`", .commentChars = "/"});
}

using runtime::IsDigit;

static bool IsHexDigit(char c) {
  return runtime::HexDigitValue(c) >= 0;
}

// Appends the characters that pass \p accept; the first other one is put back
// and answered ('\0' at the end of the text).
static char ReadWhile(runtime::TStream &stream, std::string &text, bool (*accept)(char)) {
  char c;
  while (ReadChar(stream, c)) {
    if (!accept(c)) {
      UnreadChars(stream);
      return c;
    }
    text += c;
  }
  return '\0';
}

// The exponent of a number whose digits were read, its letter next: the
// letter, a sign and digits. Without a digit after the letter or its sign
// no server reads one, and nothing is read.
static void ReadExponent(runtime::TStream &stream, std::string &text) {
  // The caller has seen the letter through ReadWhile, which put it back, so this read succeeds.
  char c;
  (void)ReadChar(stream, c);
  std::string exponent(1, c);
  if (ReadChar(stream, c)) {
    exponent += c;
    // A character is appended only after a successful read, so the length of exponent is exactly
    // the number of characters to put back. "e+x" returns three, "e-" at the end of the text two.
    if ((c == '+' || c == '-') && ReadChar(stream, c))
      exponent += c;
  }
  if (!IsDigit(exponent.back())) {
    // "1e", "1e-" or "t.e--": the letter starts a name, the signs are
    // symbols or the start of a comment.
    UnreadChars(stream, static_cast<int>(exponent.size()));
    return;
  }
  text += exponent;
  ReadWhile(stream, text, IsDigit);
}

// Reads digits, an optional point with more digits, then an exponent or a hexadecimal tail. For
// "12.5e3" text grows from "12" to "12." and "12.5", and the exponent completes it. An empty
// result means that first was a lone point and nothing after it was consumed.
std::string TDbMySQLNumberState::ReadNumber(runtime::TStream &stream, char first, bool allowHex,
                                            bool &decimal, bool &hex) {
  std::string text(1, first);
  decimal = first == '.';
  hex = false;
  char next = '\0';
  if (!decimal) {
    // The character returned is still in the stream; the branches that accept it must read it
    // again.
    next = ReadWhile(stream, text, IsDigit);
    if (next == '.') {
      char c;
      (void)ReadChar(stream, c);
      text += '.';
      decimal = true;
    }
  }
  if (decimal)
    next = ReadWhile(stream, text, IsDigit);
  // Only a leading point can get here without digits; "1." stays a number.
  if (text == ".")
    return ""; // a point without digits is no number, whatever follows
  if (next == 'e' || next == 'E') {
    decimal = true; // the letter alone marks it, as it always did
    ReadExponent(stream, text);
  }
  // Text must be exactly "0", so "0x1F" is hexadecimal, while "10x1" ends as the integer 10 with
  // "x1" left in the stream.
  if (allowHex && text == "0" && (next == 'x' || next == 'X')) {
    char x;
    (void)ReadChar(stream, x);
    text += x;
    ReadWhile(stream, text, IsHexDigit);
    hex = true;
  }
  return text;
}

TDbToken TDbMySQLNumberState::NextToken(runtime::TStream &stream, char first,
                                        const TDbTokenizer &tokenizer) const {
  bool decimal, hex;
  std::string text = ReadNumber(stream, first, true, decimal, hex);
  // In "t.name" the point arrives here and goes on as a symbol.
  if (text.empty())
    return tokenizer.SymbolToken(stream, first);
  return {text, hex ? TDbTokenType::ttHexDecimal
                    : (decimal ? TDbTokenType::ttFloat : TDbTokenType::ttInteger)};
}

// Reads a quoted text with its quotes. A doubled quote stays inside, and with escapes set so does
// any character after a backslash. Without a closing quote the token runs to the end of the text.
std::string TDbMySQLQuoteState::ReadQuoted(runtime::TStream &stream, char first,
                                           const TDbCharacterLength &characterLength,
                                           bool escapes) {
  std::string text(1, first);
  // In encodings such as GBK a later byte of a character can equal a backslash, so the rest of the
  // character is read as a unit. Without a length function the bytes are taken one by one.
  const auto readTail = [&](char c) {
    if (characterLength && static_cast<unsigned char>(c) >= 0x80)
      ReadCharacterTail(stream, text, first, characterLength);
  };
  char c;
  while (ReadChar(stream, c)) {
    text += c;
    if (static_cast<unsigned char>(c) >= 0x80) {
      readTail(c);
      continue;
    }
    // Without escapes a backslash falls through to the quote test as an ordinary character, so the
    // quote after it can close the text.
    if (c == '\\' && escapes) {
      if (ReadChar(stream, c)) {
        text += c; // escaped: never a closing quote
        readTail(c);
      }
      continue;
    }
    if (c != first)
      continue;
    char next;
    if (!ReadChar(stream, next))
      break;
    if (next != first) {
      UnreadChars(stream);
      break;
    }
    text += next;
  }
  return text;
}

// A back-quoted name takes no backslash escapes: "`a\`" is the name a\.
TDbToken TDbMySQLQuoteState::NextToken(runtime::TStream &stream, char first,
                                       const TDbTokenizer &) const {
  // All quote characters give a quoted token here, double and back quotes included. No length
  // function is passed, so bytes above 127 are read singly.
  return {ReadQuoted(stream, first, nullptr, first != '`'), TDbTokenType::ttQuoted};
}

std::string TDbMySQLQuoteState::EncodeString(std::string_view text, char quote) const {
  // Back-quoted names are doubled instead of escaped, to match NextToken, which reads a backslash
  // in them literally.
  if (quote == '`')
    return TDbGenericSQLQuoteState().EncodeString(text, quote);
  if (!IsQuoteChar(quote))
    return std::string(text);
  return quote + EscapeCString(text) + quote;
}

std::string TDbMySQLQuoteState::DecodeString(std::string_view text, char quote) const {
  if (quote == '`')
    return TDbGenericSQLQuoteState().DecodeString(text, quote);
  if (text.size() < 2 || !IsQuoteChar(quote) || text.front() != quote || text.back() != quote)
    return std::string(text);
  return UnescapeCString(text.substr(1, text.size() - 2));
}

// MariaDB and MySQL end "#" and "--" comments at LF only, and read "--" as
// a comment only before a blank or a control character: "1--1" is 1 - -1.
TDbToken TDbMySQLCommentState::NextToken(runtime::TStream &stream, char first,
                                         const TDbTokenizer &tokenizer) const {
  if (first == '#')
    return {"#" + ReadLineCommentTail(stream, TLineEnd::LfOnly), TDbTokenType::ttComment};
  if (first != '-')
    return SQLCommentToken(stream, first, tokenizer);
  char second, third;
  // Looks up to two characters ahead. For "--1" the third character is put back first and the
  // second one after the checks, so the symbol state gets the first minus with "-1" still ahead of
  // it.
  if (ReadChar(stream, second)) {
    if (second == '-') {
      if (!ReadChar(stream, third))
        return {"--", TDbTokenType::ttComment};
      UnreadChars(stream);
      // Where char is signed, a byte above 127 would be negative and pass as a control character
      // without the cast.
      const auto byte = static_cast<unsigned char>(third);
      if (byte <= ' ' || byte == 127)
        return {"--" + ReadLineCommentTail(stream, TLineEnd::LfOnly), TDbTokenType::ttComment};
    }
    UnreadChars(stream);
  }
  return tokenizer.SymbolToken(stream, first);
}

TDbMySQLTokenizer::TDbMySQLTokenizer() {
  whitespaceState_ = std::make_unique<TDbWhitespaceState>();
  symbolState_ = std::make_unique<TDbMySQLSymbolState>();
  numberState_ = std::make_unique<TDbMySQLNumberState>();
  quoteState_ = std::make_unique<TDbMySQLQuoteState>();
  wordState_ = std::make_unique<TDbMySQLWordState>();
  commentState_ = std::make_unique<TDbMySQLCommentState>();
  // "-" is mapped to the comment state, so plain minus signs pass through it on their way to the
  // symbol state.
  MapCharacters(
      {.wordChars = "_$", .accentedWords = true, .quoteChars = "\"'`", .commentChars = "/#-"});
}

TDbToken TDbPostgreSQLNumberState::NextToken(runtime::TStream &stream, char first,
                                             const TDbTokenizer &tokenizer) const {
  bool decimal, hex;
  // Hexadecimal is off: "0x1F" gives the integer 0 and leaves "x1F" in the stream.
  std::string text = ReadNumber(stream, first, false, decimal, hex);
  if (text.empty())
    return tokenizer.SymbolToken(stream, first);
  return {text, decimal ? TDbTokenType::ttFloat : TDbTokenType::ttInteger};
}

TDbToken TDbPostgreSQLCommentState::NextToken(runtime::TStream &stream, char first,
                                              const TDbTokenizer &tokenizer) const {
  return SQLCommentToken(stream, first, tokenizer);
}

TDbToken TDbSybaseQuoteState::NextToken(runtime::TStream &stream, char first,
                                        const TDbTokenizer &) const {
  std::string text(1, first);
  // The character before the one read; none at the start and after a doubled
  // quote, so that the pair stays inside the token.
  bool havePrevious = false;
  char previous = '\0';
  char c;
  while (ReadChar(stream, c)) {
    // The end is noticed one character late: the token is complete when the previous character was
    // the closing quote and this one does not double it, so this one goes back. A bracketed name
    // ends after its "]".
    if (havePrevious &&
        ((first != '[' && previous == first && c != first) || (first == '[' && previous == ']'))) {
      UnreadChars(stream);
      break;
    }
    text += c;
    // In 'a''b' the second quote of the pair clears the flag, so the b after it does not see a
    // closing quote before it. Without this the token would end at 'a''.
    havePrevious = !(havePrevious && previous == first && c == first);
    previous = c;
  }
  return {text, first == '"' || first == '[' ? TDbTokenType::ttWord : TDbTokenType::ttQuoted};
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
  // Also keeps front and back from being called on an empty text.
  if (text.size() <= 1)
    return std::string(text);
  if ((quote == '"' || quote == '\'') && text.front() == quote && text.back() == quote) {
    // Two quotes with nothing between them.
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

TDbPostgreSQLWordState::TDbPostgreSQLWordState(TDbCharacterLength characterLength) {
  SetNameChars("_$", true);
  // Keeps names with non-ASCII letters in one piece.
  SetWordChars(128, 255, true);
  ReadByCharacters(std::move(characterLength));
}

// A dollar quote's tag: as a name, bytes above 127 included, no '$'.
static bool IsTagChar(char c, bool first) {
  // The cast makes bytes above 127 compare as 128 to 255 where char is signed.
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_' ||
         byte >= 128 || (!first && byte >= '0' && byte <= '9');
}

// Returns the whole opening delimiter, such as "$$" or "$fn$", or an empty string with the stream
// back where it was. "$1" fails at once, because a tag cannot start with a digit.
std::string TDbPostgreSQLQuoteState::DollarDelimiter(runtime::TStream &stream) const {
  std::string delimiter = "$";
  char c;
  while (ReadChar(stream, c)) {
    delimiter += c;
    if (c == '$')
      return delimiter;
    // The length is 2 just for the character right behind the opening "$".
    if (!IsTagChar(c, delimiter.size() == 2))
      break;
    if (characterLength_ && static_cast<unsigned char>(c) >= 0x80)
      ReadCharacterTail(stream, delimiter, '$', characterLength_);
  }
  // One less than the length, since the caller read the opening "$" and it must not go back.
  UnreadChars(stream, static_cast<int>(delimiter.size()) - 1);
  return "";
}

TDbToken TDbPostgreSQLQuoteState::NextToken(runtime::TStream &stream, char first,
                                            const TDbTokenizer &tokenizer) const {
  if (first == 'E' || first == 'e') {
    char quote;
    // Looks at the character after the E: a single quote makes it an escape string, anything else
    // a word such as "END". The peeked character is put back so that the word state reads the
    // whole word.
    if (!ReadChar(stream, quote))
      return tokenizer.GetWordState()->NextToken(stream, first, tokenizer);
    UnreadChars(stream);
    if (quote != '\'')
      return tokenizer.GetWordState()->NextToken(stream, first, tokenizer);
    (void)ReadChar(stream, quote);
    // The E stays at the front of the token's text.
    return {first + ReadQuoted(stream, quote, characterLength_), TDbTokenType::ttQuoted};
  }
  // A quoted name takes no backslash escapes, whatever
  // standard_conforming_strings says.
  if (first != '$')
    return first == '"'
               ? TDbToken{ReadQuoted(stream, first, characterLength_, false), TDbTokenType::ttWord}
               : TDbToken{ReadQuoted(stream, first, characterLength_, !standardStrings_),
                          TDbTokenType::ttQuoted};
  const std::string delimiter = DollarDelimiter(stream);
  // Without a tag, as in "$1", the "$" is a symbol of its own.
  if (delimiter.empty())
    return tokenizer.SymbolToken(stream, first);
  std::string text = delimiter;
  char c;
  while (ReadChar(stream, c)) {
    text += c;
    // The length test keeps the two delimiters from overlapping: after "$$", one more "$" gives
    // "$$$", which ends with "$$" but is shorter than 4. Other tags are plain content, so "$b$"
    // inside "$a$" does not close it.
    if (c == '$' && text.size() >= 2 * delimiter.size() && text.ends_with(delimiter))
      break;
  }
  return {text, TDbTokenType::ttQuoted};
}

std::string TDbPostgreSQLQuoteState::DecodeString(std::string_view text, char quote) const {
  // With standard strings a backslash is an ordinary character, as in NextToken; without them
  // single-quoted text goes to the MySQL decoding below.
  if (quote == '"' || (quote == '\'' && standardStrings_)) // doubled quotes only
    return TDbGenericSQLQuoteState().DecodeString(text, quote);
  if (quote != '$')
    return TDbMySQLQuoteState::DecodeString(text, quote);
  // Searching from 1 skips the opening "$": in "$fn$body$fn$" it finds position 3, the delimiter
  // is "$fn$" and the result is "body".
  const size_t tagEnd = text.find('$', 1);
  if (tagEnd == std::string_view::npos)
    return std::string(text);
  const std::string_view delimiter = text.substr(0, tagEnd + 1);
  if (text.size() < 2 * delimiter.size() || !text.ends_with(delimiter))
    return std::string(text); // open to the end of the text
  return std::string(text.substr(delimiter.size(), text.size() - 2 * delimiter.size()));
}

TDbToken TDbPostgreSQLNestingCommentState::NextToken(runtime::TStream &stream, char first,
                                                     const TDbTokenizer &tokenizer) const {
  char c;
  // Peeks for "*" and puts the character back before falling back, since the base state expects to
  // find it in the stream.
  if (first != '/' || !ReadChar(stream, c))
    return TDbPostgreSQLCommentState::NextToken(stream, first, tokenizer);
  UnreadChars(stream);
  if (c != '*')
    return TDbPostgreSQLCommentState::NextToken(stream, first, tokenizer);
  (void)ReadChar(stream, c);
  std::string text = "/*";
  int depth = 1;
  while (depth > 0 && ReadChar(stream, c)) {
    text += c;
    char next;
    if ((c != '/' && c != '*') || !ReadChar(stream, next))
      continue;
    if (c == '/' && next == '*')
      ++depth;
    else if (c == '*' && next == '/')
      --depth;
    else {
      UnreadChars(stream);
      continue;
    }
    text += next;
  }
  return {text, TDbTokenType::ttComment};
}

TDbPostgreSQLTokenizer::TDbPostgreSQLTokenizer(TDbCharacterLength characterLength,
                                               bool standardStrings) {
  whitespaceState_ = std::make_unique<TDbWhitespaceState>();
  symbolState_ = std::make_unique<TDbPostgreSQLSymbolState>();
  numberState_ = std::make_unique<TDbPostgreSQLNumberState>();
  // Must come before the word state is made, which moves characterLength away.
  quoteState_ = std::make_unique<TDbPostgreSQLQuoteState>(characterLength, standardStrings);
  wordState_ = std::make_unique<TDbPostgreSQLWordState>(std::move(characterLength));
  commentState_ = std::make_unique<TDbPostgreSQLNestingCommentState>();
  // "$" goes to the quote state, which tells dollar quotes from symbols; inside a name it is still
  // a name character.
  MapCharacters(
      {.wordChars = "_", .accentedWords = true, .quoteChars = "\"'$", .commentChars = "/-"});
  SetCharacterState(128, 255, GetWordState()); // every byte above 127 is a letter
  // An escape string's E or e; the quote state hands a word to the word state.
  if (standardStrings) {
    // Without standard strings E stays a word character, and the quoted text after it is read with
    // backslash escapes anyway.
    SetCharacterState('E', 'E', GetQuoteState());
    SetCharacterState('e', 'e', GetQuoteState());
  }
}

TDbSQLiteSymbolState::TDbSQLiteSymbolState() {
  for (const char *symbol : {"<=", ">=", "<>", "!=", "==", "<<", ">>", "||"})
    AddSymbol(symbol);
}

TDbToken TDbSQLiteQuoteState::NextToken(runtime::TStream &stream, char first,
                                        const TDbTokenizer &tokenizer) const {
  TDbToken token = TDbSybaseQuoteState::NextToken(stream, first, tokenizer);
  // The Sybase state reads back quotes by its doubling rule but labels them as quoted text; here
  // they enclose a name.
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
  // A carriage return alone does not end a "--" comment.
  return SQLCommentToken(stream, first, tokenizer, TLineEnd::LfOnly);
}

TDbSQLiteTokenizer::TDbSQLiteTokenizer() {
  whitespaceState_ = std::make_unique<TDbWhitespaceState>();
  symbolState_ = std::make_unique<TDbSQLiteSymbolState>();
  numberState_ = std::make_unique<TDbSQLiteNumberState>();
  quoteState_ = std::make_unique<TDbSQLiteQuoteState>();
  wordState_ = std::make_unique<TDbSQLiteWordState>();
  commentState_ = std::make_unique<TDbSQLiteCommentState>();
  // "[" is mapped to the quote state as well, whose inherited reading makes "[my table]" one word
  // token.
  MapCharacters({.wordChars = "_", .quoteChars = "\"'[]`", .commentChars = "/-"});
}

} // namespace vekt::db
