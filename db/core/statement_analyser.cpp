/*
 * Turns a token list into sections, each opened by a keyword, and reads the SELECT and FROM
 * sections into a select schema, working on the text alone. DefineSelectSchemaFromQuery is the
 * whole path: TokenizeQuery, then SplitSections, then DefineSelectSchemaFromSections, which hands
 * the two sections to FillFieldRefs and FillTableRefs. The analyser's only state is its four word
 * lists, set at construction, so one object can serve many queries. Both Fill methods walk the
 * tokens once with a NameReader that gathers the parts of one name until a comma, a join word or
 * the end emits it.
 */
#include "db/core/statement_analyser.h"

#include "platform/runtime/text.h"

#include <algorithm>

namespace vekt::db {

// An exact, case-sensitive match: callers pass upper-cased words, so the word lists must be upper
// case too.
static bool Contains(const std::vector<std::string> &list, const std::string &word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Only the copy used for comparing is upper-cased; the token keeps its spelling, which is what
// ends up in sections and schema names.
static std::string Upper(const TDbToken &token) {
  return runtime::AnsiUpperCase(token.Value);
}

static bool IsBlank(const TDbToken &token) {
  return token.TokenType == TDbTokenType::ttWhitespace ||
         token.TokenType == TDbTokenType::ttComment;
}

// Past the "(" at \p position and its matching ")" (or to the end); false,
// with the position unchanged, when no "(" stands there.
static bool SkipBracketTokens(const TDbTokenDynArray &tokens, size_t &position) {
  if (position >= tokens.size() || tokens[position].Value != "(")
    return false;
  int depth = 0;
  // The first pass always meets the "(" tested above, so depth is 1 before it is first checked.
  // For "(a(b))" it runs 1, 1, 2, 2, 1, 0 and the position ends just past the last ")".
  do {
    if (tokens[position].Value == "(")
      ++depth;
    else if (tokens[position].Value == ")")
      --depth;
    ++position;
  } while (depth > 0 && position < tokens.size());
  return true;
}

// Past every blank, comment and word of \p words.
static bool SkipOptionTokens(const TDbTokenDynArray &tokens, size_t &position,
                             const std::vector<std::string> &words) {
  bool skipped = false;
  while (position < tokens.size() &&
         (IsBlank(tokens[position]) || Contains(words, Upper(tokens[position])))) {
    ++position;
    skipped = true;
  }
  return skipped;
}

// Keywords of several words are written with "*" between them, the form CheckForKeyword builds.
// "FOR*UPDATE" is matched from its first word, so the UPDATE in it does not open a section of its
// own.
TDbGenericStatementAnalyser::TDbGenericStatementAnalyser()
    : TDbGenericStatementAnalyser(
          {"SELECT", "UPDATE", "DELETE", "INSERT", "FROM", "WHERE", "INTO", "GROUP*BY", "HAVING",
           "ORDER*BY", "FOR*UPDATE", "LIMIT", "OFFSET"},
          {"DISTINCT", "ALL"}, {"NATURAL", "RIGHT", "LEFT", "INNER", "OUTER", "JOIN"}, {"ON"}) {}

TDbGenericStatementAnalyser::TDbGenericStatementAnalyser(std::vector<std::string> sectionNames,
                                                         std::vector<std::string> selectOptions,
                                                         std::vector<std::string> fromJoins,
                                                         std::vector<std::string> fromClauses)
    : sectionNames_(std::move(sectionNames)), selectOptions_(std::move(selectOptions)),
      fromJoins_(std::move(fromJoins)), fromClauses_(std::move(fromClauses)) {}

TDbTokenDynArray TDbGenericStatementAnalyser::TokenizeQuery(const IDbTokenizer &tokenizer,
                                                            std::string_view sql,
                                                            bool cleanup) const {
  return tokenizer.TokenizeBufferToList(
      sql, cleanup ? (toSkipComments | toSkipEOF | toUnifyWhitespaces) : toSkipEOF);
}

// Joins up to three words from the position and stops at the first joined form in the list, so a
// shorter keyword wins over a longer one that begins with it. For "GROUP BY", "GROUP" is not
// listed, the blank is passed, and "GROUP*BY" matches with a count of 3 tokens. A blank at the
// position itself gives no match.
bool TDbGenericStatementAnalyser::CheckForKeyword(const TDbTokenDynArray &tokens, size_t position,
                                                  const std::vector<std::string> &keywords,
                                                  std::string &keyword, size_t &count) const {
  std::string words;
  size_t used = 0;
  for (int word = 0; word < 3 && position < tokens.size(); ++word) {
    if (tokens[position].TokenType != TDbTokenType::ttWord)
      break;
    words += (words.empty() ? "" : "*") + Upper(tokens[position]);
    ++used;
    if (Contains(keywords, words)) {
      keyword = words;
      count = used;
      return true;
    }
    ++position;
    // Blanks between the words are counted as well, so that the caller can copy and skip the whole
    // keyword by its count.
    while (position < tokens.size() && IsBlank(tokens[position])) {
      ++position;
      ++used;
    }
  }
  keyword.clear();
  count = 0;
  return false;
}

// "SELECT id FROM notas" gives SELECT with "SELECT", " ", "id", " " and FROM with the rest: each
// section begins with its own keyword tokens and keeps the blank before the next one. An empty
// list gives one unnamed, empty section.
TDbStatementSections
TDbGenericStatementAnalyser::SplitSections(const TDbTokenDynArray &tokens) const {
  TDbStatementSections sections;
  size_t position = 0;
  std::string keyword;
  size_t count = 0;
  bool found = CheckForKeyword(tokens, position, sectionNames_, keyword, count);
  sections.push_back({keyword, {}}); // always one, named when a keyword opens the text
  while (position < tokens.size()) {
    if (found) {
      // A keyword at position 0 belongs to the section already pushed above; a second push would
      // leave an empty one in front.
      if (position > 0)
        sections.push_back({keyword, {}});
      auto &section = sections.back().Tokens;
      section.insert(section.end(), tokens.begin() + static_cast<long>(position),
                     tokens.begin() + static_cast<long>(position + count));
      position += count;
    } else {
      // Nothing inside parentheses starts a section: a subquery stays whole.
      int depth = 0;
      // Takes at least one token, so the outer loop always advances. An unclosed "(" puts the rest
      // of the text into the current section.
      do {
        const TDbToken &token = tokens[position++];
        sections.back().Tokens.push_back(token);
        if (token.Value == "(")
          ++depth;
        else if (token.Value == ")")
          --depth;
      } while (depth >= 1 && position < tokens.size());
    }
    found = CheckForKeyword(tokens, position, sectionNames_, keyword, count);
  }
  return sections;
}

std::string TDbGenericStatementAnalyser::ComposeTokens(const TDbTokenDynArray &tokens) const {
  std::string text;
  for (const TDbToken &token : tokens)
    text += token.Value;
  return text;
}

// SplitSections copies each token once and in order, so composing its result gives the same text
// as composing the tokens it was given.
std::string
TDbGenericStatementAnalyser::ComposeSections(const TDbStatementSections &sections) const {
  std::string text;
  for (const TDbStatementSection &section : sections)
    text += ComposeTokens(section.Tokens);
  return text;
}

// The first section of that name counts. The pointer leads into the caller's sections and holds
// only while they are unchanged.
static const TDbTokenDynArray *FindSectionTokens(const TDbStatementSections &sections,
                                                 const std::string &name) {
  for (const TDbStatementSection &section : sections)
    if (section.Name == name)
      return &section.Tokens;
  return nullptr;
}

std::shared_ptr<IDbSelectSchema> TDbGenericStatementAnalyser::DefineSelectSchemaFromSections(
    const TDbStatementSections &sections) const {
  // An unnamed section may come first, for instance a leading blank. "INSERT INTO t SELECT ..." is
  // refused because its first section is INSERT.
  if (sections.size() < 2 ||
      !(sections[0].Name == "SELECT" || (sections[0].Name.empty() && sections[1].Name == "SELECT")))
    return nullptr;
  const TDbTokenDynArray *selectTokens = FindSectionTokens(sections, "SELECT");
  const TDbTokenDynArray *fromTokens = FindSectionTokens(sections, "FROM");
  if (!selectTokens || !fromTokens)
    return nullptr;
  auto schema = std::make_shared<TDbSelectSchema>();
  FillFieldRefs(*schema, *selectTokens);
  FillTableRefs(*schema, *fromTokens);
  return schema;
}

// Cleanup matters here: FillFieldRefs takes only whitespace as a separator, and a comment token
// after a column would send it into the expression branch.
std::shared_ptr<IDbSelectSchema>
TDbGenericStatementAnalyser::DefineSelectSchemaFromQuery(const IDbTokenizer &tokenizer,
                                                         std::string_view sql) const {
  return DefineSelectSchemaFromSections(SplitSections(TokenizeQuery(tokenizer, sql, true)));
}

namespace {
// The names read so far of one field or table; the flag says a name (not
// yet an alias) is being read.
struct NameReader {
  std::string catalog, schema, table, field, alias;
  bool readingName = true;

  void Clear() { *this = NameReader(); }
  // A blank keeps reading the name only before any part was read; "AS" ends it.
  void Separator(bool isAs, const std::string &lastPart) {
    readingName = readingName && !isAs && lastPart.empty();
  }
};
} // namespace

void TDbGenericStatementAnalyser::FillFieldRefs(IDbSelectSchema &schema,
                                                const TDbTokenDynArray &tokens) const {
  NameReader r;
  // A reader without a field adds nothing, so the final call is harmless after an expression or an
  // empty list.
  auto emit = [&] {
    if (!r.field.empty())
      schema.AddField(std::make_unique<TDbFieldRef>(
          TDbFieldRef{true, r.catalog, r.schema, r.table, r.field, r.alias, nullptr, false}));
  };
  // Token 0 is the SELECT keyword itself.
  size_t position = 1;
  SkipOptionTokens(tokens, position, selectOptions_);
  while (position < tokens.size()) {
    const TDbToken &token = tokens[position];
    std::string upper = Upper(token);
    bool word = token.TokenType == TDbTokenType::ttWord;
    if (upper == "AS" || token.TokenType == TDbTokenType::ttWhitespace) {
      r.Separator(upper == "AS", r.field);
    } else if (r.readingName && (word || token.Value == "*")) {
      // Each new part moves the earlier ones one place left, as the number of parts is not known
      // in advance: "s.t.f" ends as schema s, table t, field f, and "t.*" as table t, field "*".
      r.catalog = r.schema;
      r.schema = r.table;
      r.table = r.field;
      r.field = token.Value;
    } else if (r.readingName && token.Value == ".") {
    } else if (!r.readingName && word) {
      r.alias = token.Value;
    } else if (token.Value == ",") {
      emit();
      r.Clear();
    } else {
      // An expression (a call, an operator, a literal): known only by the
      // last word before the next "," at this level, if that is its alias.
      r.Clear();
      // For "COUNT(*) AS total, id", COUNT was first read as a field and has just been cleared;
      // the brackets are passed whole and the last word, total, becomes the alias. Without an
      // alias, "COUNT(*)" adds no field.
      std::string alias;
      while (position < tokens.size()) {
        if (SkipBracketTokens(tokens, position))
          continue;
        const TDbToken &part = tokens[position++];
        if (part.Value == ",")
          break;
        if (part.TokenType == TDbTokenType::ttWord)
          alias = part.Value;
        else if (!IsBlank(part))
          alias.clear();
      }
      if (!alias.empty())
        schema.AddField(std::make_unique<TDbFieldRef>(
            TDbFieldRef{false, "", "", "", "", alias, nullptr, false}));
      // The loop above has already consumed the ",", so the common step forward must not run.
      continue;
    }
    ++position;
  }
  // The last field has no "," after it to emit it.
  emit();
}

void TDbGenericStatementAnalyser::FillTableRefs(IDbSelectSchema &schema,
                                                const TDbTokenDynArray &tokens) const {
  NameReader r;
  auto emit = [&] {
    if (!r.table.empty())
      schema.AddTable(
          std::make_unique<TDbTableRef>(TDbTableRef{r.catalog, r.schema, r.table, r.alias}));
  };
  size_t position = 1;
  while (position < tokens.size()) {
    const TDbToken &token = tokens[position];
    std::string upper = Upper(token);
    // For "notas n LEFT JOIN itens i ON ...", LEFT emits notas with alias n, and LEFT, JOIN and
    // the blanks around them are then passed together, so JOIN does not end a second name.
    if (Contains(fromJoins_, upper)) {
      emit();
      r.Clear();
      SkipOptionTokens(tokens, position, fromJoins_);
      continue;
    }
    if (Contains(fromClauses_, upper)) {
      // The join condition, up to the next join or "," at this level.
      ++position;
      // The table read before ON stays in the reader and is emitted by the join, "," or end that
      // follows. Brackets are passed whole, so the comma in "ON f(a, b) = 1" does not end the
      // condition.
      while (position < tokens.size()) {
        if (SkipBracketTokens(tokens, position))
          continue;
        if (Contains(fromJoins_, Upper(tokens[position])) || tokens[position].Value == ",")
          break;
        ++position;
      }
      continue;
    }
    bool word = token.TokenType == TDbTokenType::ttWord;
    if (upper == "AS" || token.TokenType == TDbTokenType::ttWhitespace) {
      r.Separator(upper == "AS", r.table);
    } else if (r.readingName && word) {
      r.catalog = r.schema;
      r.schema = r.table;
      r.table = token.Value;
    } else if (r.readingName && token.Value == ".") {
    } else if (!r.readingName && word) {
      r.alias = token.Value;
    } else if (token.Value == ",") {
      emit();
      r.Clear();
    }
    if (!SkipBracketTokens(tokens, position))
      ++position; // a derived table in parentheses is passed over whole
  }
  emit();
}
} // namespace vekt::db
