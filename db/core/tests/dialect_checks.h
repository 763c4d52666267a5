#pragma once

#include "db/core/statement_analyser.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

// Checks shared by the SQL dialects' tests: tokens and statement analyses
// written as short texts and compared from tables of cases.
namespace vekt::db::testing {
/// Tokens as "[text]T", T one letter per type, joined by blanks: U unknown,
/// E end, F float, I integer, H hexadecimal, N number, S symbol, Q quoted,
/// W word, K keyword, _ whitespace, C comment.
inline std::string RenderTokens(const TDbTokenDynArray &tokens) {
  static const char letters[] = "UEFIHNSQWK_C";
  std::string out;
  for (const TDbToken &token : tokens) {
    if (!out.empty())
      out += ' ';
    out += "[" + token.Value + "]" + letters[static_cast<int>(token.TokenType)];
  }
  return out;
}

struct TokenCase {
  const char *input;
  TDbTokenOptions options;
  const char *tokens;
};

inline void CheckTokens(const IDbTokenizer &tokenizer, std::initializer_list<TokenCase> cases) {
  for (const TokenCase &c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(RenderTokens(tokenizer.TokenizeBufferToList(c.input, c.options)), c.tokens);
  }
}

/// A table as "s.t alias".
inline std::string RenderTable(const TDbTableRef &t) {
  return t.FullName() + (t.Alias.empty() ? "" : " " + t.Alias);
}

/// A field as "s.t.f AS a", "expr AS a" for an expression, with "@table"
/// once tied to a table.
inline std::string RenderField(const TDbFieldRef &f) {
  TDbTableRef name{f.Catalog, f.Schema, f.Table, ""};
  std::string text =
      f.IsField ? name.FullName() + (name.FullName().empty() ? "" : ".") + f.Field : "expr";
  if (!f.Alias.empty())
    text += " AS " + f.Alias;
  if (f.TableRef)
    text += "@" + f.TableRef->FullName();
  return text;
}

inline std::string RenderFields(const IDbSelectSchema &s) {
  std::string out;
  for (int i = 0; i < s.GetFieldCount(); ++i)
    out += (i ? "; " : "") + RenderField(*s.GetField(i));
  return out;
}

inline std::string RenderTables(const IDbSelectSchema &s) {
  std::string out;
  for (int i = 0; i < s.GetTableCount(); ++i)
    out += (i ? "; " : "") + RenderTable(*s.GetTable(i));
  return out;
}

/// Section names joined by "|", "-" for the unnamed one.
inline std::string RenderSectionNames(const TDbStatementSections &sections) {
  std::string out;
  for (const auto &section : sections)
    out += (out.empty() ? "" : "|") + (section.Name.empty() ? std::string("-") : section.Name);
  return out;
}

struct AnalyserCase {
  const char *sql;
  const char *sections;
  const char *fields; // nullptr: no schema
  const char *tables;
  const char *linked;
};

/// Each SQL's sections, then its schema before and after linking; composing
/// the sections must give the cleaned text back.
inline void CheckAnalyser(const IDbStatementAnalyser &analyser, const IDbTokenizer &tokenizer,
                          std::initializer_list<AnalyserCase> cases) {
  for (const AnalyserCase &c : cases) {
    SCOPED_TRACE(c.sql);
    TDbTokenDynArray tokens = analyser.TokenizeQuery(tokenizer, c.sql, true);
    TDbStatementSections sections = analyser.SplitSections(tokens);
    EXPECT_EQ(RenderSectionNames(sections), c.sections);
    EXPECT_EQ(analyser.ComposeSections(sections), analyser.ComposeTokens(tokens));
    auto schema = analyser.DefineSelectSchemaFromSections(sections);
    if (!c.fields) {
      EXPECT_EQ(schema, nullptr);
      continue;
    }
    ASSERT_NE(schema, nullptr);
    EXPECT_EQ(RenderFields(*schema), c.fields);
    EXPECT_EQ(RenderTables(*schema), c.tables);
    schema->LinkReferences(nullptr);
    EXPECT_EQ(RenderFields(*schema), c.linked);
  }
}
} // namespace vekt::db::testing
