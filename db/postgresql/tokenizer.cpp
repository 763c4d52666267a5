#include "db/postgresql/tokenizer.h"

namespace vekt::db::postgresql {
using enum TDbTokenType;

TDbPostgreSQLWordState::TDbPostgreSQLWordState(TDbCharacterLength characterLength) {
  SetNameChars("_$", true);
  SetWordChars(128, 255, true);
  ReadByCharacters(std::move(characterLength));
}

// A dollar quote's tag: as a name, bytes above 127 included, no '$'.
static bool IsTagChar(char c, bool first) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_' ||
         byte >= 128 || (!first && byte >= '0' && byte <= '9');
}

std::string TDbPostgreSQLQuoteState::DollarDelimiter(runtime::TStream &stream) const {
  std::string delimiter = "$";
  char c;
  while (ReadChar(stream, c)) {
    delimiter += c;
    if (c == '$')
      return delimiter;
    if (!IsTagChar(c, delimiter.size() == 2))
      break;
    if (characterLength_ && static_cast<unsigned char>(c) >= 0x80)
      ReadCharacterTail(stream, delimiter, '$', characterLength_);
  }
  UnreadChars(stream, static_cast<int>(delimiter.size()) - 1);
  return "";
}

TDbToken TDbPostgreSQLQuoteState::NextToken(runtime::TStream &stream, char first,
                                            const TDbTokenizer &tokenizer) const {
  // A quoted name takes no backslash escapes, whatever
  // standard_conforming_strings says.
  if (first != '$')
    return first == '"' ? TDbToken{ReadQuoted(stream, first, characterLength_, false), ttWord}
                        : TDbToken{ReadQuoted(stream, first, characterLength_), ttQuoted};
  const std::string delimiter = DollarDelimiter(stream);
  if (delimiter.empty())
    return tokenizer.SymbolToken(stream, first);
  std::string text = delimiter;
  char c;
  while (ReadChar(stream, c)) {
    text += c;
    if (c == '$' && text.size() >= 2 * delimiter.size() && text.ends_with(delimiter))
      break;
  }
  return {text, ttQuoted};
}

std::string TDbPostgreSQLQuoteState::DecodeString(std::string_view text, char quote) const {
  if (quote == '"') // a name: doubled quotes only
    return TDbGenericSQLQuoteState().DecodeString(text, quote);
  if (quote != '$')
    return TDbMySQLQuoteState::DecodeString(text, quote);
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
  return {text, ttComment};
}

TDbPostgreSQLTokenizer::TDbPostgreSQLTokenizer(TDbCharacterLength characterLength) {
  whitespaceState_ = std::make_unique<TDbWhitespaceState>();
  symbolState_ = std::make_unique<TDbPostgreSQLSymbolState>();
  numberState_ = std::make_unique<TDbPostgreSQLNumberState>();
  quoteState_ = std::make_unique<TDbPostgreSQLQuoteState>(characterLength);
  wordState_ = std::make_unique<TDbPostgreSQLWordState>(std::move(characterLength));
  commentState_ = std::make_unique<TDbPostgreSQLNestingCommentState>();
  MapCharacters(
      {.wordChars = "_", .accentedWords = true, .quoteChars = "\"'$", .commentChars = "/-"});
  SetCharacterState(128, 255, GetWordState()); // every byte above 127 is a letter
}

TDbPostgreSQLStatementAnalyser::TDbPostgreSQLStatementAnalyser()
    : TDbGenericStatementAnalyser(
          {"SELECT", "UPDATE", "DELETE", "INSERT", "FROM", "WHERE", "INTO", "GROUP*BY", "HAVING",
           "ORDER*BY", "FOR*UPDATE", "LIMIT", "OFFSET"},
          {"DISTINCT", "ALL"},
          {"NATURAL", "RIGHT", "LEFT", "INNER", "OUTER", "JOIN", "FULL", "CROSS"},
          {"ON", "USING"}) {}
} // namespace vekt::db::postgresql
