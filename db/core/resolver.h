#pragma once

#include "db/core/cached_result_set.h"
#include "db/core/interfaces.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Turns one changed row of a cached result set into an INSERT, UPDATE or
// DELETE with "?" parameters, prepared on the connection and executed, and
// fills the server's defaults into new rows.
namespace vekt::db {
/// A column taking part in a statement.
class TDbResolverParameter {
public:
  TDbResolverParameter(int columnIndex, std::string columnName, TDbSQLType columnType,
                       bool newValue, std::string defaultValue)
      : ColumnIndex(columnIndex), ColumnName(std::move(columnName)), ColumnType(columnType),
        NewValue(newValue), DefaultValue(std::move(defaultValue)) {}

  int ColumnIndex;
  std::string ColumnName;
  TDbSQLType ColumnType;
  /// The bound value comes from the new row, else from the old one.
  bool NewValue;
  std::string DefaultValue;
};

using TDbResolverParameters = std::vector<TDbResolverParameter>;

/// Binds column \p column of \p row, read by its type \p type, to parameter
/// \p index of \p statement; null as a null of that type, a stream as the
/// row's blob. A time goes as the server holds it, with the microseconds
/// read beside it. \throws EDbSQLException, naming \p columnName, for a time
/// \p statement cannot take exactly.
void BindColumnValue(IDbPreparedStatement &statement, int index, TDbRowAccessor &row, int column,
                     TDbSQLType type, const std::string &columnName);
/// Sets column \p column of \p row, of type \p type, to the value of column
/// \p from of \p values' row, or null; unicode and binary streams are left
/// as they are.
void CopyColumnValue(IDbResultSet &values, int from, TDbRowAccessor &row, int column,
                     TDbSQLType type);

/// Options from the statement's (else the connection's) info: "defaults"
/// (true), "update" (changed; ALL sets every writable column), "where"
/// (keyonly; ALL uses every key candidate).
class TDbGenericCachedResolver : public TDbAbstractObject, public virtual IDbCachedResolver {
public:
  TDbGenericCachedResolver(const std::shared_ptr<IDbStatement> &statement,
                           std::shared_ptr<IDbResultSetMetadata> metadata);

  /// \throws EDbSQLException "Cannot update a complex query with more then
  /// one table", "Cannot update this query type" (no table, or an UPDATE or
  /// DELETE left without a WHERE column), or that the row's key is not known
  /// (null in an auto-increment or a key column that holds no null) before
  /// anything is prepared; after an UPDATE or DELETE that changed nothing
  /// because its row was not found (or, found by read values, was not the
  /// only row holding them), "The row was changed or deleted by another
  /// user", the count of the rows holding its values, or, where a value read
  /// may have lost letters, that it cannot be found exactly.
  void PostUpdates(const std::shared_ptr<IDbCachedResultSet> &sender, TDbRowUpdateType updateType,
                   TDbRowAccessor &oldRowAccessor, TDbRowAccessor &newRowAccessor) override;
  /// Fills null columns that have a default from one query; a value that
  /// cannot be copied is skipped.
  void CalculateDefaults(const std::shared_ptr<IDbCachedResultSet> &sender,
                         TDbRowAccessor &rowAccessor) override;
  /// One INSERT, UPDATE or DELETE: what is read before or after it writes
  /// nothing.
  int StatementsPerRow(TDbRowUpdateType) override { return 1; }

  /// The statements the builders make, for drivers and tests.
  std::string BuildInsertStatement(TDbResolverParameters &parameters);
  std::string BuildUpdateStatement(TDbResolverParameters &parameters,
                                   TDbRowAccessor &oldRowAccessor, TDbRowAccessor &newRowAccessor);
  std::string BuildDeleteStatement(TDbResolverParameters &parameters,
                                   TDbRowAccessor &oldRowAccessor);

protected:
  /// A table and column name, searchable, and not a stream.
  virtual bool IsKeyCandidate(int columnIndex);
  /// "SELECT <defaults> FROM <table>"; empty for no column.
  virtual std::string BuildDefaultsQuery(const TDbResolverParameters &defaultColumns);

  /// What a WHERE clause compares, for the column \p quotedName of the old
  /// row \p row, to find the rows that read as its value where the value
  /// read may differ from the one stored (letters the session could not
  /// carry); empty where the value read is the one stored, always in the
  /// base.
  virtual std::string ColumnAsRead(const std::string &quotedName, TDbRowAccessor &row,
                                   int columnIndex);

  /// A column of a table, with a name, that a WHERE clause may compare.
  bool IsSearchableColumn(int columnIndex);
  /// The one table every column with a table belongs to, quoted.
  std::string ResolveTableName();
  std::string ComposeTableName(const std::string &catalog, const std::string &schema,
                               const std::string &table) const;
  void BindParameters(IDbPreparedStatement &statement, const TDbResolverParameters &parameters,
                      TDbRowAccessor &oldRowAccessor, TDbRowAccessor &newRowAccessor);
  /// Adds the columns an INSERT writes to \p parameters.
  void CollectInsertColumns(TDbResolverParameters &parameters);
  /// "INSERT INTO <table> (<columns>) VALUES (<markers>)" of the columns of
  /// \p parameters; of none, the row of the table's defaults.
  std::string InsertStatementOf(const std::string &table,
                                const TDbResolverParameters &parameters) const;
  /// The quoted names of the columns of \p parameters, joined by ",".
  std::string QuotedNames(const TDbResolverParameters &parameters) const;
  /// The table's primary key, when the select list holds all of it; else
  /// empty. Asked of the catalog once. \throws EDbSQLException as
  /// ResolveTableName.
  const TDbResolverParameters &KeyColumns();
  /// Whether column \p columnIndex is one of KeyColumns.
  bool IsKeyColumn(int columnIndex);

  /// The first auto-increment column of an integer type, or 0.
  int FirstIntegerAutoIncrementColumn() const;
  /// Sets column \p columnIndex of \p rowAccessor to the first value of
  /// \p sql's row (the key the server made for an inserted row), run on a
  /// new statement of the connection, as a 64-bit integer; no row leaves it
  /// as it is. After the row's insert, as AfterWrite.
  void ReadGeneratedKey(const std::string &sql, int columnIndex, TDbRowAccessor &rowAccessor);
  /// Runs \p step, which follows the write of the row's change: its failure
  /// raises EDbWrittenRowException with the failure's code and text.
  static void AfterWrite(const std::function<void()> &step);

  std::shared_ptr<IDbConnection> connection_;
  std::shared_ptr<IDbResultSetMetadata> metadata_;
  std::shared_ptr<IDbDatabaseMetadata> databaseMetadata_;
  std::shared_ptr<IDbIdentifierConvertor> identifierConvertor_;
  TDbResolverParameters insertColumns_;
  TDbResolverParameters updateColumns_;
  TDbResolverParameters whereColumns_;
  bool calcDefaults_;
  bool whereAll_;
  bool updateAll_;

private:
  /// The WHERE columns are the table's primary key, not read values.
  bool whereByKey_ = false;
  TDbResolverParameters keyColumns_;
  bool keyColumnsRead_ = false;
  TDbResolverParameters keyCandidateColumns_;
  /// The last UPDATE or DELETE built finds its row by a key without null.
  bool rowByKey_ = false;
  /// The table, condition and parameters that found the row of the last
  /// UPDATE or DELETE built.
  std::string rowTable_;
  std::string rowCondition_;
  /// The condition of the rows that read as the row's values; empty when
  /// every value read is the one stored.
  std::string rowAsRead_;
  TDbResolverParameters rowParameters_;

  bool IsWritableColumn(int columnIndex);
  void CollectUpdateColumns(TDbResolverParameters &parameters, TDbRowAccessor &oldRowAccessor,
                            TDbRowAccessor &newRowAccessor);
  /// Adds the columns that find the old row to \p parameters and returns
  /// how many: the key, or every key candidate where there is none or
  /// "where" is ALL; the key and every key candidate when the old row's key
  /// holds null.
  size_t CollectWhereKeyColumns(TDbResolverParameters &parameters, TDbRowAccessor &oldRowAccessor);
  /// The columns a WHERE clause may compare, found once.
  const TDbResolverParameters &KeyCandidateColumns();
  /// " WHERE <condition>" that finds the old row of \p table, its values
  /// the last \p whereCount of \p parameters; without a key, the condition
  /// holds only while one row holds them.
  std::string BuildWhereClause(const std::string &table, TDbResolverParameters &parameters,
                               size_t whereCount, TDbRowAccessor &oldRowAccessor);
  /// The rows of the last table built that \p condition holds for, with
  /// the row's parameters bound \p bindings times over.
  int64_t CountRows(const std::string &condition, int bindings, TDbRowAccessor &oldRowAccessor,
                    TDbRowAccessor &newRowAccessor);
  /// \throws EDbSQLException when a row that reads as the row's values
  /// does not hold them.
  void CheckReadAsStored(TDbRowAccessor &oldRowAccessor, TDbRowAccessor &newRowAccessor);
  [[noreturn]] void RefuseRowNotFound(TDbRowAccessor &oldRowAccessor,
                                      TDbRowAccessor &newRowAccessor);
};
} // namespace vekt::db
