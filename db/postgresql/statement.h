#pragma once

#include "db/core/connection.h"
#include "db/core/emulated_statement.h"
#include "db/core/resolver.h"
#include "db/postgresql/connection.h"

#include <memory>
#include <string>
#include <vector>

// Statements that run SQL text through PQexec, the prepared statement that
// writes each parameter as a SQL literal (bytes bound to the text where the
// server can type them), the update resolver and sequences.
namespace vekt::db::postgresql {
class IDbPostgreSQLStatement : public virtual IDbStatement {
public:
  virtual bool IsOidAsBlob() const = 0;
};

/// Scrollable by default; an updatable request gets the row cache over the
/// read-only libpq result, with the PostgreSQL resolver.
class TDbPostgreSQLStatement : public TDbAbstractStatement, public virtual IDbPostgreSQLStatement {
public:
  /// "oidasblob" of \p info, else the connection's.
  TDbPostgreSQLStatement(std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver, PGconn *handle,
                         const runtime::TStringList *info,
                         std::shared_ptr<IDbConnection> connection);
  ~TDbPostgreSQLStatement() override;

  /// Never commits. \throws EDbSQLException "SQL Error: %s", after a
  /// rollback when the connection is in autocommit.
  std::shared_ptr<IDbResultSet> ExecuteQuery(const std::string &sql) override;
  /// Commits through the connection in autocommit; -1 without a result.
  int ExecuteUpdate(const std::string &sql) override;
  bool Execute(const std::string &sql) override;
  bool IsOidAsBlob() const override { return oidAsBlob_; }
  /// \p bytes become the values of the markers $1, $2... of the next text
  /// this statement runs, and of that one only: sent beside it in binary
  /// form, each typed by the server as its place in the text requires when
  /// the text runs. \throws runtime::ERangeError for a value over 2 GB.
  void BindBytesToNextText(std::vector<std::string> bytes);

private:
  PGresult *Run(const std::string &sql);
  std::shared_ptr<IDbResultSet> CreateResultSet(const std::string &sql, PGresult *result);
  void CommitWhenAutoCommit();

  PGconn *handle_;
  std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver_;
  bool oidAsBlob_;
  std::vector<std::string> nextBytes_;
};

class TDbPostgreSQLPreparedStatement : public TDbEmulatedPreparedStatement {
public:
  TDbPostgreSQLPreparedStatement(std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver,
                                 PGconn *handle, const runtime::TStringList *info,
                                 const std::string &sql, std::shared_ptr<IDbConnection> connection);
  ~TDbPostgreSQLPreparedStatement() override;

  /// The text with a literal for each marker, or, for bytes the server can
  /// type in their place, a marker $1, $2... whose value is bound when the
  /// statement runs.
  std::string BuildSQL() override;
  /// Run the built text with its bytes bound to it.
  std::shared_ptr<IDbResultSet> ExecuteQueryPrepared() override;
  int ExecuteUpdatePrepared() override;
  bool ExecutePrepared() override;

protected:
  std::shared_ptr<IDbStatement> MakeExecStatement() override;
  /// NULL, numbers as they are, texts escaped and quoted, typed date-time
  /// literals; binary streams as a new large object's OID ("oidasblob");
  /// bytes as the next marker $n (the server reads them as their column
  /// reads bytes: as they are for bytea and its domains, as a text in the
  /// client's encoding for a text column), or, in a text the server cannot
  /// prepare, as a bytea literal.
  /// \throws EDbSQLException "Input parameter count is less then expected".
  std::string GetParamLiteral(int paramIndex) override;

private:
  /// Whether input parameter \p paramIndex holds bytes to write as such.
  bool IsByteMarker(size_t paramIndex) const;
  /// Whether the bytes of the current parameters can be bound to the text.
  bool BindsBytes();
  /// Whether the server types every marker of the text with the markers of
  /// \p byteMarkers numbered and the other markers taken as NULL.
  bool CanBindByteMarkers(const std::vector<bool> &byteMarkers);
  /// BuildSQL, its bound bytes handed to the plain statement that runs it.
  std::string BuildBoundSQL();

  PGconn *handle_;
  std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver_;
  /// The byte markers last asked about, and the server's yes.
  std::vector<bool> askedMarkers_;
  bool bindsBytes_ = false;
  /// The bytes of the markers $1, $2... of the text BuildSQL wrote last.
  std::vector<std::string> boundBytes_;
};

/// Text columns may stand in the WHERE clause; the defaults are evaluated
/// once, not once per row of the table.
class TDbPostgreSQLCachedResolver : public TDbGenericCachedResolver {
public:
  using TDbGenericCachedResolver::TDbGenericCachedResolver;

protected:
  bool IsKeyCandidate(int columnIndex) override;
  /// "SELECT <defaults>": one row even from an empty table.
  std::string BuildDefaultsQuery(const TDbResolverParameters &defaultColumns) override;
};

/// CURRVAL and NEXTVAL of the named sequence.
class TDbPostgreSQLSequence : public TDbAbstractSequence {
public:
  using TDbAbstractSequence::TDbAbstractSequence;
  int64_t GetCurrentValue() override;
  int64_t GetNextValue() override;

private:
  int64_t Ask(const char *function);
};
} // namespace vekt::db::postgresql
