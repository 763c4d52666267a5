#pragma once

#include "db/core/metadata.h"

#include <memory>
#include <string>
#include <vector>

// The catalog of an SQLite database: SQLITE_MASTER and the table_info,
// index_list and index_info PRAGMAs, run on statements of the connection,
// copied into in-memory answers and cached. Names go into the catalog's
// texts as quoted literals; an attached database (the catalog) is quoted as
// an identifier where it needs it.
namespace vekt::db::sqlite {
class TDbSQLiteDatabaseMetadata : public TDbAbstractDatabaseMetadata {
public:
  using TDbAbstractDatabaseMetadata::TDbAbstractDatabaseMetadata;

  std::string GetDatabaseProductName() override { return "SQLite"; }
  std::string GetDatabaseProductVersion() override { return ""; }
  std::string GetDriverName() override { return "Vekt Database Connectivity Driver for SQLite"; }
  std::string GetSQLKeywords() override;
  std::string GetNumericFunctions() override { return "ABS,MAX,MIN,RANDOM,ROUND"; }
  std::string GetStringFunctions() override { return "LENGTH,LIKE,LOWER,SOUNDEX,SUBSTRING,UPPER"; }
  std::string GetSystemFunctions() override { return "LAST_INSERT_ROWID,SQLITE_VERSION,TYPEOF"; }
  std::string GetTimeDateFunctions() override { return ""; }
  std::string GetSearchStringEscape() override { return "//"; }
  std::string GetExtraNameCharacters() override { return ""; }
  std::string GetCatalogTerm() override { return "database"; }
  std::string GetCatalogSeparator() override { return "."; }
  std::string GetProcedureTerm() override { return ""; }
  std::string GetSchemaTerm() override { return ""; }

  // SQLite's own rules: names keep the case they were written in and are
  // compared without it; one file, one writer at a time, serializable.
  bool SupportsMixedCaseIdentifiers() override { return false; }
  bool StoresUpperCaseIdentifiers() override { return false; }
  bool StoresLowerCaseIdentifiers() override { return false; }
  bool StoresMixedCaseIdentifiers() override { return true; }
  bool SupportsMixedCaseQuotedIdentifiers() override { return false; }
  bool StoresMixedCaseQuotedIdentifiers() override { return true; }
  bool SupportsAlterTableWithDropColumn() override { return false; }
  bool SupportsFullOuterJoins() override { return false; }
  bool SupportsGroupByUnrelated() override { return true; }
  bool SupportsSubqueriesInComparisons() override { return true; }
  bool SupportsSubqueriesInExists() override { return true; }
  bool SupportsSubqueriesInIns() override { return true; }
  bool SupportsCorrelatedSubqueries() override { return true; }
  bool SupportsUnion() override { return true; }
  bool SupportsUnionAll() override { return true; }
  bool SupportsCatalogsInDataManipulation() override { return true; }
  bool SupportsCatalogsInTableDefinitions() override { return true; }
  bool SupportsCatalogsInIndexDefinitions() override { return true; }
  bool SupportsMultipleTransactions() override { return false; }
  bool SupportsMultipleResultSets() override { return false; }
  bool DataDefinitionCausesTransactionCommit() override { return false; }
  int GetMaxConnections() override { return 1; }
  int GetMaxStatements() override { return 0; }
  int GetMaxColumnsInTable() override { return 2000; }
  int GetMaxColumnsInSelect() override { return 2000; }
  int GetMaxCharLiteralLength() override { return 65535; }
  TDbTransactIsolationLevel GetDefaultTransactionIsolation() override {
    return TDbTransactIsolationLevel::tiNone;
  }
  /// tiNone (each statement its own transaction) and tiSerializable.
  bool SupportsTransactionIsolationLevel(TDbTransactIsolationLevel level) override;
  /// Forward-only and scrollable: results are read whole.
  bool SupportsResultSetType(int type) override;
  /// Read-only, and updatable through the cached result set.
  bool SupportsResultSetConcurrency(int type, int concurrency) override;

  /// TABLE and VIEW from SQLITE_MASTER; without either, an empty answer.
  std::shared_ptr<IDbResultSet> GetTables(const std::string &catalog,
                                          const std::string &schemaPattern,
                                          const std::string &tableNamePattern,
                                          const TStringDynArray &types) override;
  std::shared_ptr<IDbResultSet> GetTableTypes() override;
  /// The columns of the table named by \p tableNamePattern (no wildcards)
  /// whose names match \p columnNamePattern as LIKE matches them.
  std::shared_ptr<IDbResultSet> GetColumns(const std::string &catalog,
                                           const std::string &schemaPattern,
                                           const std::string &tableNamePattern,
                                           const std::string &columnNamePattern) override;
  std::shared_ptr<IDbResultSet> GetPrimaryKeys(const std::string &catalog,
                                               const std::string &schema,
                                               const std::string &table) override;
  /// The 22 types of the type table.
  std::shared_ptr<IDbResultSet> GetTypeInfo() override;
  /// The indexes made by CREATE INDEX; those the library made for
  /// constraints are left out.
  std::shared_ptr<IDbResultSet> GetIndexInfo(const std::string &catalog, const std::string &schema,
                                             const std::string &table, bool unique,
                                             bool approximate) override;

private:
  /// One row of "PRAGMA table_info".
  struct TTableInfoRow {
    int Number; // from 0
    std::string Name;
    std::string Type;
    bool NotNull;
    std::string Default; // unquoted
    int Key;             // 0, or 1 for a key column
  };
  std::vector<TTableInfoRow> ReadTableInfo(const std::string &table);
};
} // namespace vekt::db::sqlite
