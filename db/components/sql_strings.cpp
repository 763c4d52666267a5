#include "db/components/sql_strings.h"

#include "db/components/connection.h"
#include "db/core/messages.h"
#include "db/core/sql_tokenizers.h"
#include "platform/runtime/text.h"

namespace vekt::db::components {
std::string TDbSQLStatement::ParamNames(int index) const {
  if (paramIndexes_.empty())
    return "";
  return (*params_)[paramIndexes_.at(static_cast<size_t>(index))];
}

std::vector<std::string> TDbSQLStatement::ParamNamesArray() const {
  std::vector<std::string> names;
  for (int index : paramIndexes_)
    names.push_back((*params_)[index]);
  return names;
}

const std::shared_ptr<IDbTokenizer> &CommonTokenizer() {
  static const std::shared_ptr<IDbTokenizer> tokenizer = std::make_shared<TDbGenericSQLTokenizer>();
  return tokenizer;
}

void TDbSQLStrings::SetText(std::string_view text) {
  text_ = text;
  lineOpen_ = !text_.empty() && text_.back() != '\n' && text_.back() != '\r';
  Changed();
}

void TDbSQLStrings::Add(std::string_view line) {
  if (lineOpen_)
    text_ += '\n';
  text_ += line;
  lineOpen_ = true;
  Changed();
}

void TDbSQLStrings::Clear() {
  text_.clear();
  lineOpen_ = false;
  Changed();
}

void TDbSQLStrings::Assign(const runtime::TStringList &strings) {
  BeginUpdate();
  Clear();
  for (int i = 0; i < strings.Count(); ++i)
    Add(strings[i]);
  EndUpdate();
}

void TDbSQLStrings::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0)
    Changed();
}

void TDbSQLStrings::SetParamCheck(bool value) {
  if (value == paramCheck_)
    return;
  paramCheck_ = value;
  RebuildAll();
}

void TDbSQLStrings::SetMultiStatements(bool value) {
  if (value == multiStatements_)
    return;
  multiStatements_ = value;
  RebuildAll();
}

void TDbSQLStrings::SetConnectionSource(TConnectionSource source) {
  connectionSource_ = std::move(source);
  RebuildAll();
}

const TDbSQLStatement &TDbSQLStrings::Statements(int index) const {
  return *statements_.at(static_cast<size_t>(index));
}

int TDbSQLStrings::FindParam(std::string_view name) const {
  for (int i = 0; i < params_.Count(); ++i)
    if (runtime::AnsiSameText(params_[i], name))
      return i;
  return -1;
}

void TDbSQLStrings::Changed() {
  if (updateCount_ > 0)
    return;
  RebuildAll();
  if (OnChange)
    OnChange();
}

std::shared_ptr<IDbTokenizer> TDbSQLStrings::Tokenizer() const {
  if (TDbConnection *connection = connectionSource_ ? connectionSource_() : nullptr) {
    // An open session may read texts otherwise than its driver does.
    if (auto session = std::dynamic_pointer_cast<IDbSessionTokenizer>(connection->DbcConnection()))
      return session->GetSessionTokenizer();
    // Before it opens, the session its info would open.
    if (std::shared_ptr<IDbDriver> driver = connection->DbcDriver()) {
      if (auto byInfo = std::dynamic_pointer_cast<IDbInfoTokenizer>(driver))
        return byInfo->GetInfoTokenizer(connection->ConstructURL("", ""),
                                        &connection->Properties());
      return driver->GetTokenizer();
    }
  }
  return CommonTokenizer();
}

void TDbSQLStrings::Recut() {
  if (cutWith_ && cutWith_ != Tokenizer())
    Changed();
}

// What a statement holds besides blanks and comments: a text of nothing
// else runs nothing.
static bool IsCode(const TDbToken &token) {
  using enum TDbTokenType;
  return token.TokenType != ttWhitespace && token.TokenType != ttComment &&
         token.TokenType != ttEOF;
}

void TDbSQLStrings::RebuildAll() {
  params_.Clear();
  statements_.clear();
  cutWith_.reset();
  const std::string &text = text_;
  const bool tokenized = (paramCheck_ && text.find(':') != std::string::npos) ||
                         (multiStatements_ && text.find(';') != std::string::npos);
  if (!tokenized) {
    if (!runtime::Trim(text).empty())
      statements_.push_back(std::make_unique<TDbSQLStatement>(text, std::vector<int>{}, params_));
    return;
  }

  const std::shared_ptr<IDbTokenizer> tokenizer = Tokenizer();
  cutWith_ = tokenizer; // a text refused by one tokenizer is tried again by the next
  // A text for a server not known is never cut at a guess: it runs whole.
  const bool cuts = multiStatements_ && tokenizer->ReadsStatementEnds();
  // The server runs the text as written, only the markers replaced: a
  // comment or a line break read otherwise by the server than by the
  // tokenizer then still means what the writer meant.
  const std::vector<TDbTextToken> tokens = TokenizeInPlace(*tokenizer, text);
  // The token after the one at \p i, comments passed over.
  auto following = [&tokens](size_t i) {
    do
      ++i;
    while (i + 1 < tokens.size() && tokens[i].Token.TokenType == TDbTokenType::ttComment);
    return i;
  };
  std::string sql;
  size_t copied = 0; // the text up to here is in sql, or left out
  bool hasCode = false;
  std::vector<int> indexes;
  auto copyUpTo = [&](size_t at) {
    sql.append(text, copied, at - copied);
    copied = at;
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (paramCheck_ && tokens[i].Token.Value == ":" && i + 1 < tokens.size()) {
      const size_t n = following(i);
      const TDbToken &next = tokens[n].Token;
      copyUpTo(tokens[i].Begin);
      if (next.TokenType == TDbTokenType::ttEOF || next.Value == ":") {
        // "::" keeps one ":"; the second is plain text, never a marker
        copied = tokens[i].End;
        i = n;
      } else {
        if (next.TokenType != TDbTokenType::ttQuoted && next.TokenType != TDbTokenType::ttWord)
          throw EDbDatabaseError(SIncorrectToken);
        std::string name = next.Value;
        if (!name.empty() &&
            (name[0] == '"' || name[0] == '\'' || name[0] == '[' || name[0] == '`'))
          name = tokenizer->GetQuoteState()->DecodeString(name, name[0]);
        int index = FindParam(name);
        if (index < 0)
          index = params_.Add(name);
        indexes.push_back(index);
        sql += '?';
        hasCode = true;
        copied = tokens[n].End;
        i = n;
        continue;
      }
    }
    const TDbTextToken &token = tokens[i];
    if (token.Token.TokenType == TDbTokenType::ttEOF || (cuts && token.Token.Value == ";")) {
      copyUpTo(token.Begin);
      copied = token.End; // the ";" itself is not kept
      std::string statement(runtime::Trim(sql));
      if (hasCode)
        statements_.push_back(
            std::make_unique<TDbSQLStatement>(std::move(statement), std::move(indexes), params_));
      sql.clear();
      indexes.clear();
      hasCode = false;
    } else {
      hasCode = hasCode || IsCode(token.Token);
    }
  }
}
} // namespace vekt::db::components
