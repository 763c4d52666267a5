#include "db/postgresql/tokenizer.h"

namespace vekt::db::postgresql {
using enum TDbTokenType;

TDbPostgreSQLWordState::TDbPostgreSQLWordState() {
  SetNameChars("_$", true);
}

// A dollar quote's tag: as a name, bytes above 127 included, no '$'.
static bool IsTagChar(char c, bool first) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_' ||
         byte >= 128 || (!first && byte >= '0' && byte <= '9');
}

// The delimiter ("$$", "$tag$") that opens at the '$' just read; empty,
// with nothing read, when none does.
static std::string DollarDelimiter(runtime::TStream &stream) {
  std::string delimiter = "$";
  char c;
  while (ReadChar(stream, c)) {
    delimiter += c;
    if (c == '$')
      return delimiter;
    if (!IsTagChar(c, delimiter.size() == 2))
      break;
  }
  UnreadChars(stream, static_cast<int>(delimiter.size()) - 1);
  return "";
}

TDbToken TDbPostgreSQLQuoteState::NextToken(runtime::TStream &stream, char first,
                                            const TDbTokenizer &tokenizer) const {
  if (first != '$')
    return {ReadQuoted(stream, first, characterLength_), first == '"' ? ttWord : ttQuoted};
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
  quoteState_ = std::make_unique<TDbPostgreSQLQuoteState>(std::move(characterLength));
  wordState_ = std::make_unique<TDbPostgreSQLWordState>();
  commentState_ = std::make_unique<TDbPostgreSQLNestingCommentState>();
  MapCharacters(
      {.wordChars = "_", .accentedWords = true, .quoteChars = "\"'$", .commentChars = "/-"});
}

TDbPostgreSQLStatementAnalyser::TDbPostgreSQLStatementAnalyser()
    : TDbGenericStatementAnalyser(
          {"SELECT", "UPDATE", "DELETE", "INSERT", "FROM", "WHERE", "INTO", "GROUP*BY", "HAVING",
           "ORDER*BY", "FOR*UPDATE", "LIMIT", "OFFSET"},
          {"DISTINCT", "ALL"},
          {"NATURAL", "RIGHT", "LEFT", "INNER", "OUTER", "JOIN", "FULL", "CROSS"},
          {"ON", "USING"}) {}
} // namespace vekt::db::postgresql
