#pragma once

#include "db/core/select_schema.h"
#include "db/core/tokenizer.h"

#include <memory>
#include <string>
#include <vector>

// Cuts a statement into sections at its top-level keywords and reads the
// SELECT and FROM sections into a select schema, without asking the server.
// The reading is heuristic and never fails.
namespace vekt::db {
/// A keyword and its tokens; the name is empty for text before the first
/// keyword, and words are joined by "*" ("GROUP*BY").
struct TDbStatementSection {
  std::string Name;
  TDbTokenDynArray Tokens;
};

using TDbStatementSections = std::vector<TDbStatementSection>;

class IDbStatementAnalyser : public virtual IInterface {
public:
  /// With \p cleanup comments go and whitespace runs become one blank; the
  /// end token is always left out.
  virtual TDbTokenDynArray TokenizeQuery(const IDbTokenizer &tokenizer, std::string_view sql,
                                         bool cleanup) const = 0;
  virtual TDbStatementSections SplitSections(const TDbTokenDynArray &tokens) const = 0;
  virtual std::string ComposeTokens(const TDbTokenDynArray &tokens) const = 0;
  virtual std::string ComposeSections(const TDbStatementSections &sections) const = 0;
  /// Null unless the sections are a SELECT with a FROM.
  virtual std::shared_ptr<IDbSelectSchema>
  DefineSelectSchemaFromSections(const TDbStatementSections &sections) const = 0;
  virtual std::shared_ptr<IDbSelectSchema>
  DefineSelectSchemaFromQuery(const IDbTokenizer &tokenizer, std::string_view sql) const = 0;
};

class TDbGenericStatementAnalyser : public TDbAbstractObject, public virtual IDbStatementAnalyser {
public:
  /// The generic keyword lists.
  TDbGenericStatementAnalyser();

  TDbTokenDynArray TokenizeQuery(const IDbTokenizer &tokenizer, std::string_view sql,
                                 bool cleanup) const override;
  TDbStatementSections SplitSections(const TDbTokenDynArray &tokens) const override;
  std::string ComposeTokens(const TDbTokenDynArray &tokens) const override;
  std::string ComposeSections(const TDbStatementSections &sections) const override;
  std::shared_ptr<IDbSelectSchema>
  DefineSelectSchemaFromSections(const TDbStatementSections &sections) const override;
  std::shared_ptr<IDbSelectSchema> DefineSelectSchemaFromQuery(const IDbTokenizer &tokenizer,
                                                               std::string_view sql) const override;

protected:
  /// A dialect's own lists, upper case.
  TDbGenericStatementAnalyser(std::vector<std::string> sectionNames,
                              std::vector<std::string> selectOptions,
                              std::vector<std::string> fromJoins,
                              std::vector<std::string> fromClauses);

private:
  /// The keyword of up to three words at \p position: found, its name and the
  /// number of tokens it covers (words and the blanks between them).
  bool CheckForKeyword(const TDbTokenDynArray &tokens, size_t position,
                       const std::vector<std::string> &keywords, std::string &keyword,
                       size_t &count) const;
  void FillFieldRefs(IDbSelectSchema &schema, const TDbTokenDynArray &tokens) const;
  void FillTableRefs(IDbSelectSchema &schema, const TDbTokenDynArray &tokens) const;

  std::vector<std::string> sectionNames_;
  std::vector<std::string> selectOptions_;
  std::vector<std::string> fromJoins_;
  std::vector<std::string> fromClauses_;
};
} // namespace vekt::db
