#pragma once

#include "db/core/interfaces.h"

// Quotes and unquotes table and column names by the identifier rules the
// database metadata reports.
namespace vekt::db {
class TDbDefaultIdentifierConvertor : public TDbAbstractObject,
                                      public virtual IDbIdentifierConvertor {
public:
  explicit TDbDefaultIdentifierConvertor(std::shared_ptr<IDbDatabaseMetadata> metadata)
      : metadata_(std::move(metadata)) {}

  /// Special characters always; otherwise a letter case the server does not
  /// store, or a keyword.
  bool NeedsQuoting(const std::string &value) const override;
  bool IsQuoted(const std::string &value) const override;
  /// Quote characters inside are not doubled.
  std::string Quote(const std::string &value) const override;
  /// Strips the quotes, then folds case as the server stores names.
  std::string Unquote(const std::string &value) const override;

private:
  std::shared_ptr<IDbDatabaseMetadata> metadata_;
};

/// A caller's \p name for SQL text through \p convertor, with each \p quote
/// inside it doubled first: the convertor's Quote leaves them as they are, and
/// one would end the quoted name early, the rest of the name read as SQL.
std::string QuotedIdentifier(const IDbIdentifierConvertor &convertor, const std::string &name,
                             char quote);
} // namespace vekt::db
