#pragma once

#include "db/core/emulated_statement.h"
#include "db/core/plain_driver.h"
#include "db/core/statement.h"

#include <memory>
#include <optional>
#include <string>

// The MySQL statements: SQL text run on the connection's client handle, and
// the prepared statement that writes its parameters into the text as
// literals, since the client takes no "?" parameters.
namespace vekt::db::mysql {
/// \p text escaped by the client in the character set of \p handle (and its
/// server's quoting mode), between single quotes; % and _ stay as they are.
std::string EscapeMySQLQuoted(IDbMySQLPlainDriver &plainDriver, PMYSQL handle,
                              const std::string &text);

class IDbMySQLStatement : public virtual IDbStatement {
public:
  /// Rows are read from the server as they are asked for ("useresult").
  virtual bool IsUseResult() const = 0;
};

/// Scrollable by default. Option "useresult" (false): rows come from the
/// server one by one, and the handle is busy until they are all read or the
/// result set is closed.
class TDbMySQLStatement : public TDbAbstractStatement, public virtual IDbMySQLStatement {
public:
  /// \p handle stays the connection's.
  TDbMySQLStatement(std::shared_ptr<IDbMySQLPlainDriver> plainDriver, PMYSQL handle,
                    const runtime::TStringList *info, std::shared_ptr<IDbConnection> connection);
  ~TDbMySQLStatement() override;

  /// \throws EDbSQLException "SQL Error: %s" with the server's code; "Can
  /// not open a Resultset" when \p sql gave no rows (it has run then).
  std::shared_ptr<IDbResultSet> ExecuteQuery(const std::string &sql) override;
  /// The rows changed, or the rows a query selected. \throws
  /// runtime::ERangeError past 32 bits, after the SQL has run.
  int ExecuteUpdate(const std::string &sql) override;
  /// True when \p sql gave rows (GetResultSet); else the update count.
  bool Execute(const std::string &sql) override;
  bool IsUseResult() const override { return useResult_; }

  /// The rows of the SQL just run: the native result set when read-only and
  /// stored (or forward only), else a cached one over it with the resolver.
  virtual std::shared_ptr<IDbResultSet> CreateResultSet(const std::string &sql);

private:
  /// Runs \p sql, checked and logged; true when rows wait to be read.
  bool Run(const std::string &sql);
  /// The affected rows as an update count.
  int AffectedRows();

  PMYSQL handle_;
  std::shared_ptr<IDbMySQLPlainDriver> plainDriver_;
  bool useResult_;
};

/// Option "defaults" (true): a null parameter with a default text gets the
/// text.
class TDbMySQLPreparedStatement : public TDbEmulatedPreparedStatement {
public:
  TDbMySQLPreparedStatement(std::shared_ptr<IDbMySQLPlainDriver> plainDriver, PMYSQL handle,
                            const std::string &sql, const runtime::TStringList *info,
                            std::shared_ptr<IDbConnection> connection);
  ~TDbMySQLPreparedStatement() override;

  /// \p text escaped by the client in the connection's character set (and
  /// its server's quoting mode), between single quotes.
  std::string EscapeQuoted(const std::string &text);

protected:
  std::shared_ptr<IDbStatement> MakeExecStatement() override;
  /// \throws EDbSQLException "Input parameter count is less then expected".
  std::string GetParamLiteral(int paramIndex) override;

private:
  /// The session's character set, in which UTF-16 texts are quoted: asked
  /// of the server once, when the first such text is bound.
  const TDbClientEncoding &ClientEncoding();

  PMYSQL handle_;
  std::shared_ptr<IDbMySQLPlainDriver> plainDriver_;
  std::optional<TDbClientEncoding> clientEncoding_;
};

/// The encoding of texts of a session in MySQL's character set \p name:
/// latin1 (MySQL's is Windows-1252) and binary, which takes bytes as they
/// come, are the program's own.
TDbClientEncoding MySQLClientEncoding(const std::string &name);
} // namespace vekt::db::mysql
