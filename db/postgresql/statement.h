#pragma once

#include "db/core/connection.h"
#include "db/core/emulated_statement.h"
#include "db/core/resolver.h"
#include "db/postgresql/connection.h"

#include <memory>
#include <string>
#include <vector>

// Statements that run SQL text through PQexec, the prepared statement that
// writes each parameter as a SQL literal (bytes bound to the text where a
// guard keeps them to places that take bytes, else written as the server
// answers for their places), the update resolver and sequences.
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
  /// the text runs, in one exchange with the description of \p guard (see
  /// GetByteMarkersGuard), which runs first: when it fails, the text does
  /// not run. \throws runtime::ERangeError for a value over 2 GB.
  void BindBytesToNextText(std::vector<std::string> bytes, std::string guard);

private:
  PGresult *Run(const std::string &sql);
  /// The guard's description and \p sql with the bytes bound, in one
  /// exchange; the text's result (null when none came and the connection
  /// reports no error). \throws EDbSQLException (the guard's own kind when
  /// it failed), after the rollback in autocommit.
  PGresult *RunGuarded(const std::string &sql, const std::vector<std::string> &bytes,
                       const std::string &guard);
  std::shared_ptr<IDbResultSet> CreateResultSet(const std::string &sql, PGresult *result);
  void CommitWhenAutoCommit();

  PGconn *handle_;
  std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver_;
  bool oidAsBlob_;
  std::vector<std::string> nextBytes_;
  std::string nextGuard_;
};

class TDbPostgreSQLPreparedStatement : public TDbEmulatedPreparedStatement {
public:
  TDbPostgreSQLPreparedStatement(std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver,
                                 PGconn *handle, const runtime::TStringList *info,
                                 const std::string &sql, std::shared_ptr<IDbConnection> connection);
  ~TDbPostgreSQLPreparedStatement() override;

  /// The text with a literal for each marker, bytes as markers $1, $2...
  /// for their values to be bound when the statement runs.
  std::string BuildSQL() override;
  /// Run the built text, its bytes bound to it, or, where the text has no
  /// guard, written in the forms the server answers at this run.
  std::shared_ptr<IDbResultSet> ExecuteQueryPrepared() override;
  int ExecuteUpdatePrepared() override;
  bool ExecutePrepared() override;

protected:
  std::shared_ptr<IDbStatement> MakeExecStatement() override;
  /// The connection's tokenizer of the session's texts.
  std::shared_ptr<IDbTokenizer> GetSqlTokenizer() override;
  /// NULL, numbers as they are (NaN and the infinities as PostgreSQL's
  /// words), texts escaped and quoted, typed date-time literals; binary
  /// streams as a new large object's OID ("oidasblob"); bytes as the next
  /// marker $n, or, in a text written with the forms the server answered,
  /// as a bytea literal or the escaped text they spell.
  /// \throws EDbSQLException "Input parameter count is less then expected".
  std::string GetParamLiteral(int paramIndex) override;

private:
  /// Whether input parameter \p paramIndex holds bytes to write as such.
  bool IsByteMarker(size_t paramIndex) const;
  /// The text with its byte markers as $1, $2... and its other markers as
  /// NULL: what its guard is kept by.
  const std::string &ShapeOfByteMarkers();
  /// BuildSQL, its bytes bound to the plain statement that runs it when the
  /// text has a guard; else the text with the forms the server answers now.
  std::string BuildBoundSQL();
  /// \p run of BuildBoundSQL's text, once more, written in the forms asked
  /// anew, when the guard refused it and the connection commits each
  /// statement (in a transaction the refusal stands).
  template <class TRun> auto RunBound(TRun run) -> decltype(run(std::string()));

  PGconn *handle_;
  std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver_;
  /// The bytes of the markers $1, $2... of the text BuildSQL wrote last,
  /// and where in it each stands.
  std::vector<std::string> boundBytes_;
  std::vector<size_t> byteMarkerOffsets_;
  /// The forms BuildSQL writes the bytes in; none: as markers.
  std::vector<TDbByteForm> byteForms_;
  /// The shape of the text BuildBoundSQL wrote last, and which markers
  /// held bytes in it.
  std::string shape_;
  std::vector<bool> shapeMarkers_;
};

/// Text columns may stand in the WHERE clause; the defaults are evaluated
/// once, not once per row of the table; a new row takes the key its insert
/// returns.
class TDbPostgreSQLCachedResolver : public TDbGenericCachedResolver {
public:
  using TDbGenericCachedResolver::TDbGenericCachedResolver;

  /// An insert (from PostgreSQL 8.2) leaves out a key column the row holds
  /// null, for the server to make (an identity, a default, a trigger), and
  /// the row takes its key and its columns with a default as the insert
  /// returns them, as the server stored them; when the insert returns no
  /// row (a trigger skipped it: nothing was written), its key is null, so
  /// that an edit of it is refused. Committed in autocommit as any update
  /// is. \throws EDbWrittenRowException when a value returned cannot be
  /// taken, after the row was written.
  void PostUpdates(const std::shared_ptr<IDbCachedResultSet> &sender, TDbRowUpdateType updateType,
                   TDbRowAccessor &oldRowAccessor, TDbRowAccessor &newRowAccessor) override;

protected:
  bool IsKeyCandidate(int columnIndex) override;
  /// "SELECT <defaults>": one row even from an empty table.
  std::string BuildDefaultsQuery(const TDbResolverParameters &defaultColumns) override;

private:
  /// The columns an insert returns: the key and the columns with a default,
  /// not streams; empty when there is none or the server returns none.
  const TDbResolverParameters &ReturnedColumns();
  /// Sets the returned columns of \p row from \p values' one row; none:
  /// the key null. After the row's insert, as AfterWrite.
  void TakeReturned(IDbResultSet *values, TDbRowAccessor &row);

  TDbResolverParameters returnedColumns_;
  bool returnedColumnsKnown_ = false;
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
