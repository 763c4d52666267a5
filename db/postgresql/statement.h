#pragma once

#include "db/core/connection.h"
#include "db/core/emulated_statement.h"
#include "db/core/resolver.h"
#include "db/postgresql/connection.h"

#include <memory>
#include <string>
#include <vector>

// Statements that run SQL text through PQexec, the prepared statement that
// writes each parameter as a SQL literal, the update resolver and sequences.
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

private:
  PGresult *Run(const std::string &sql);
  std::shared_ptr<IDbResultSet> CreateResultSet(const std::string &sql, PGresult *result);
  void CommitWhenAutoCommit();

  PGconn *handle_;
  std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver_;
  bool oidAsBlob_;
};

class TDbPostgreSQLPreparedStatement : public TDbEmulatedPreparedStatement {
public:
  TDbPostgreSQLPreparedStatement(std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver,
                                 PGconn *handle, const runtime::TStringList *info,
                                 const std::string &sql, std::shared_ptr<IDbConnection> connection);
  ~TDbPostgreSQLPreparedStatement() override;

protected:
  std::shared_ptr<IDbStatement> MakeExecStatement() override;
  /// NULL, numbers as they are, texts escaped and quoted, typed date-time
  /// literals; binary streams as a new large object's OID ("oidasblob");
  /// bytes as a bytea literal, or, where the server gives their marker
  /// another type (a text column), as a text of the same bytes.
  /// \throws EDbSQLException "Input parameter count is less then expected".
  std::string GetParamLiteral(int paramIndex) override;

private:
  /// Whether input parameter \p paramIndex holds bytes to write as such.
  bool IsByteMarker(size_t paramIndex) const;
  /// Whether the byte parameter \p paramIndex goes where bytea does, as far
  /// as the server can tell.
  bool TakesBytea(size_t paramIndex);
  /// The types the server gives the markers of \p byteMarkers, the other
  /// markers taken as NULL; none when it cannot tell.
  std::vector<Oid> DescribeByteMarkers(const std::vector<bool> &byteMarkers);

  PGconn *handle_;
  std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver_;
  /// The byte markers last described, and their types.
  std::vector<bool> describedMarkers_;
  std::vector<Oid> markerTypes_;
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
