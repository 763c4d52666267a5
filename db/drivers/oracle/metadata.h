#pragma once

#include "db/core/metadata.h"

#include <memory>
#include <string>

// The Oracle catalog: the capability answers of Oracle 9i, and the catalog
// questions answered from the data-dictionary views, copied or mapped into
// in-memory answers and cached.
namespace vekt::db::oracle {
/// The driver's type of a catalog column type: \p typeName as the data
/// dictionary writes it, with a NUMBER's \p precision and \p scale.
TDbSQLType ConvertOracleTypeToSQLType(const std::string &typeName, int precision, int scale);

/// Patterns and names go into the queries as literals with their single
/// quotes doubled. Oracle has no catalogs: that argument only enters the
/// cache keys.
class TDbOracleDatabaseMetadata : public TDbAbstractDatabaseMetadata {
public:
  using TDbAbstractDatabaseMetadata::TDbAbstractDatabaseMetadata;

  std::string GetDatabaseProductName() override { return "Oracle"; }
  std::string GetDatabaseProductVersion() override { return ""; }
  std::string GetDriverName() override { return "Vekt Database Connectivity Driver for Oracle"; }
  std::string GetSQLKeywords() override;
  std::string GetNumericFunctions() override;
  std::string GetStringFunctions() override;
  std::string GetSystemFunctions() override { return "USER"; }
  std::string GetTimeDateFunctions() override;
  std::string GetSearchStringEscape() override { return "//"; }
  std::string GetExtraNameCharacters() override { return "$#"; }
  std::string GetSchemaTerm() override { return "schema"; }
  std::string GetProcedureTerm() override { return "procedure"; }
  std::string GetCatalogTerm() override { return ""; }
  std::string GetCatalogSeparator() override { return ""; }
  /// Forward-only only.
  bool SupportsResultSetType(int type) override { return type == rtForwardOnly; }
  /// Forward-only and read-only only.
  bool SupportsResultSetConcurrency(int type, int concurrency) override {
    return type == rtForwardOnly && concurrency == rcReadOnly;
  }

  // What Oracle 9i is, through this driver.
  bool UsesLocalFiles() override { return false; }
  bool NullsAreSortedHigh() override { return true; }
  bool StoresLowerCaseIdentifiers() override { return false; }
  bool StoresMixedCaseIdentifiers() override { return false; }
  bool StoresMixedCaseQuotedIdentifiers() override { return true; }
  bool SupportsGroupByBeyondSelect() override { return true; }
  bool SupportsMultipleResultSets() override { return false; }
  bool SupportsIntegrityEnhancementFacility() override { return true; }
  bool SupportsANSI92IntermediateSQL() override { return false; }
  bool SupportsANSI92FullSQL() override { return false; }
  bool SupportsSchemasInDataManipulation() override { return true; }
  bool SupportsSchemasInProcedureCalls() override { return true; }
  bool SupportsSchemasInTableDefinitions() override { return true; }
  bool SupportsSchemasInIndexDefinitions() override { return true; }
  bool SupportsSchemasInPrivilegeDefinitions() override { return true; }
  bool SupportsCatalogsInDataManipulation() override { return false; }
  bool SupportsCatalogsInProcedureCalls() override { return false; }
  bool SupportsCatalogsInTableDefinitions() override { return false; }
  bool SupportsCatalogsInIndexDefinitions() override { return false; }
  bool SupportsCatalogsInPrivilegeDefinitions() override { return false; }
  bool SupportsSelectForUpdate() override { return true; }
  bool SupportsStoredProcedures() override { return true; }
  bool SupportsSubqueriesInComparisons() override { return true; }
  bool SupportsSubqueriesInExists() override { return true; }
  bool SupportsSubqueriesInIns() override { return true; }
  bool SupportsSubqueriesInQuantifieds() override { return true; }
  bool SupportsCorrelatedSubqueries() override { return true; }
  bool SupportsUnion() override { return true; }
  bool SupportsUnionAll() override { return true; }
  int GetMaxBinaryLiteralLength() override { return 2000; }
  int GetMaxCharLiteralLength() override { return 4000; }
  int GetMaxColumnNameLength() override { return 30; }
  int GetMaxColumnsInIndex() override { return 32; }
  int GetMaxColumnsInTable() override { return 1000; }
  int GetMaxSchemaNameLength() override { return 30; }
  int GetMaxProcedureNameLength() override { return 30; }
  int GetMaxTableNameLength() override { return 30; }
  int GetMaxUserNameLength() override { return 30; }
  TDbTransactIsolationLevel GetDefaultTransactionIsolation() override {
    return TDbTransactIsolationLevel::tiReadCommitted;
  }
  /// Every level but read-uncommitted, which the connection refuses.
  bool SupportsTransactionIsolationLevel(TDbTransactIsolationLevel level) override {
    return level != TDbTransactIsolationLevel::tiReadUncommitted;
  }
  // A definition commits the work before it.
  bool SupportsDataDefinitionAndDataManipulationTransactions() override { return false; }
  bool SupportsDataManipulationTransactionsOnly() override { return true; }
  bool DataDefinitionCausesTransactionCommit() override { return true; }

  /// TABLE, SYNONYM, VIEW and SEQUENCE, each when asked for (all when no
  /// type is), in that order. Types naming none of them send an empty text,
  /// which the server refuses.
  std::shared_ptr<IDbResultSet> GetTables(const std::string &catalog,
                                          const std::string &schemaPattern,
                                          const std::string &tableNamePattern,
                                          const TStringDynArray &types) override;
  std::shared_ptr<IDbResultSet> GetSchemas() override;
  std::shared_ptr<IDbResultSet> GetTableTypes() override;
  std::shared_ptr<IDbResultSet> GetColumns(const std::string &catalog,
                                           const std::string &schemaPattern,
                                           const std::string &tableNamePattern,
                                           const std::string &columnNamePattern) override;
  std::shared_ptr<IDbResultSet> GetColumnPrivileges(const std::string &catalog,
                                                    const std::string &schema,
                                                    const std::string &table,
                                                    const std::string &columnNamePattern) override;
  std::shared_ptr<IDbResultSet> GetTablePrivileges(const std::string &catalog,
                                                   const std::string &schemaPattern,
                                                   const std::string &tableNamePattern) override;
  /// The system-made unique indexes named SYS_...: a key on an index of a
  /// chosen name is not seen.
  std::shared_ptr<IDbResultSet> GetPrimaryKeys(const std::string &catalog,
                                               const std::string &schema,
                                               const std::string &table) override;
  std::shared_ptr<IDbResultSet> GetIndexInfo(const std::string &catalog, const std::string &schema,
                                             const std::string &table, bool unique,
                                             bool approximate) override;
};
} // namespace vekt::db::oracle
