#pragma once

#include "db/core/statement.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A prepared statement for clients without server-side parameters: the text
// is cut once at its "?" markers, and each execution puts the driver's SQL
// literal of each parameter in its marker's place and runs the text on a
// plain statement of the driver, made once and reused.
namespace vekt::db {
class TDbEmulatedPreparedStatement : public TDbAbstractPreparedStatement {
public:
  using TDbAbstractPreparedStatement::TDbAbstractPreparedStatement;

  /// On the plain statement; its result set is not kept as this one's.
  std::shared_ptr<IDbResultSet> ExecuteQuery(const std::string &sql) override;
  int ExecuteUpdate(const std::string &sql) override;
  /// Closes the last result set and the last plain statement; the plain
  /// statement stays for the next execution.
  void Close() override;
  /// The result set of a query becomes this statement's last one (closing
  /// the previous); an update keeps its count.
  bool Execute(const std::string &sql) override;
  std::shared_ptr<IDbResultSet> ExecuteQueryPrepared() override;
  int ExecuteUpdatePrepared() override;
  bool ExecutePrepared() override;

  /// The text with each marker replaced by its parameter's literal.
  virtual std::string BuildSQL();
  /// The text in literal pieces and "?" marker pieces.
  const std::vector<std::string> &GetSqlPieces();

protected:
  /// A new plain statement of the driver on the same connection, with this
  /// statement's info lines.
  virtual std::shared_ptr<IDbStatement> MakeExecStatement() = 0;
  /// The SQL literal of input parameter \p paramIndex, counted from 0.
  virtual std::string GetParamLiteral(int paramIndex) = 0;
  /// Turns a text into a string literal of the client: the content of a
  /// stream or a value of \p type.
  using TDbQuoteText = std::function<std::string(const std::string &text, TDbSQLType type)>;
  /// The literal of input parameter \p paramIndex, counted from 0, that is
  /// not null: 'Y' or 'N' for Booleans, numbers as their text, dates, times
  /// and timestamps quoted in ISO form, NULL for an empty stream; a stream's
  /// content and any other value's text go through \p quote.
  std::string ValueLiteral(size_t paramIndex, const TDbQuoteText &quote) const;
  /// The plain statement, made on first use with this statement's limits
  /// and fetch settings copied once.
  std::shared_ptr<IDbStatement> GetExecStatement();

private:
  void SetLastStatement(std::shared_ptr<IDbStatement> statement);

  std::shared_ptr<IDbStatement> execStatement_;
  std::unique_ptr<std::vector<std::string>> sqlPieces_;
  std::shared_ptr<IDbStatement> lastStatement_;
};
} // namespace vekt::db
