#pragma once

#include "db/core/metadata.h"

#include <memory>
#include <string>

// The Interbase/Firebird catalog: the capability answers of Firebird 3, and
// the catalog questions answered from the server's RDB$ system tables,
// copied into in-memory answers and cached.
namespace vekt::db::interbase {
/// Names and patterns go into the queries as literals with their single
/// quotes doubled. Interbase has neither catalogs nor schemas: those
/// arguments only enter the cache keys.
class TDbInterbase6DatabaseMetadata : public TDbAbstractDatabaseMetadata {
public:
  using TDbAbstractDatabaseMetadata::TDbAbstractDatabaseMetadata;

  std::string GetDatabaseProductName() override { return "Interbase/Firebird"; }
  std::string GetDatabaseProductVersion() override { return "6.0+"; }
  std::string GetDriverName() override {
    return "Vekt Database Connectivity Driver for Interbase and Firebird";
  }
  std::string GetSQLKeywords() override;
  std::string GetSearchStringEscape() override { return "\\"; }
  std::string GetExtraNameCharacters() override { return "$"; }
  std::string GetProcedureTerm() override { return "PROCEDURE"; }
  /// Read committed, repeatable read and serializable.
  bool SupportsTransactionIsolationLevel(TDbTransactIsolationLevel level) override;

  // What Firebird 3 is, through this driver.
  bool UsesLocalFiles() override { return false; }
  bool NullsAreSortedLow() override { return true; }
  bool StoresLowerCaseIdentifiers() override { return false; }
  bool StoresMixedCaseIdentifiers() override { return false; }
  bool StoresMixedCaseQuotedIdentifiers() override { return true; }
  bool SupportsGroupByBeyondSelect() override { return true; }
  bool SupportsMultipleResultSets() override { return false; }
  bool SupportsIntegrityEnhancementFacility() override { return true; }
  bool SupportsANSI92IntermediateSQL() override { return false; }
  bool SupportsANSI92FullSQL() override { return false; }
  bool SupportsSelectForUpdate() override { return true; }
  bool SupportsStoredProcedures() override { return true; }
  bool SupportsSubqueriesInComparisons() override { return true; }
  bool SupportsSubqueriesInExists() override { return true; }
  bool SupportsSubqueriesInIns() override { return true; }
  bool SupportsSubqueriesInQuantifieds() override { return true; }
  bool SupportsCorrelatedSubqueries() override { return true; }
  bool SupportsUnion() override { return true; }
  bool SupportsUnionAll() override { return true; }
  // Commit and rollback are retaining: cursors stay open.
  bool SupportsOpenCursorsAcrossCommit() override { return true; }
  bool SupportsOpenCursorsAcrossRollback() override { return true; }
  int GetMaxCharLiteralLength() override { return 32765; }
  int GetMaxColumnNameLength() override { return 31; }
  int GetMaxColumnsInIndex() override { return 16; }
  int GetMaxCursorNameLength() override { return 31; }
  int GetMaxProcedureNameLength() override { return 31; }
  int GetMaxRowSize() override { return 65535; }
  bool DoesMaxRowSizeIncludeBlobs() override { return false; }
  int GetMaxStatementLength() override { return 10485760; }
  int GetMaxTableNameLength() override { return 31; }
  int GetMaxTablesInSelect() override { return 255; }
  int GetMaxUserNameLength() override { return 31; }
  // With no isolation level, the server's default: a snapshot.
  TDbTransactIsolationLevel GetDefaultTransactionIsolation() override {
    return TDbTransactIsolationLevel::tiRepeatableRead;
  }
  bool DataDefinitionCausesTransactionCommit() override { return false; }
  /// Forward-only (the native result set) and scroll-insensitive (cached).
  bool SupportsResultSetType(int type) override;
  /// Read-only both ways; updatable only when cached.
  bool SupportsResultSetConcurrency(int type, int concurrency) override;

  std::shared_ptr<IDbResultSet> GetProcedures(const std::string &catalog,
                                              const std::string &schemaPattern,
                                              const std::string &procedureNamePattern) override;
  std::shared_ptr<IDbResultSet> GetProcedureColumns(const std::string &catalog,
                                                    const std::string &schemaPattern,
                                                    const std::string &procedureNamePattern,
                                                    const std::string &columnNamePattern) override;
  /// One row per relation, typed "TABLE", "VIEW" or "SYSTEM TABLE".
  std::shared_ptr<IDbResultSet> GetTables(const std::string &catalog,
                                          const std::string &schemaPattern,
                                          const std::string &tableNamePattern,
                                          const TStringDynArray &types) override;
  std::shared_ptr<IDbResultSet> GetTableTypes() override;
  std::shared_ptr<IDbResultSet> GetColumns(const std::string &catalog,
                                           const std::string &schemaPattern,
                                           const std::string &tableNamePattern,
                                           const std::string &columnNamePattern) override;
  /// A grant on a whole relation gives a row for each of its fields that
  /// matches \p columnNamePattern.
  std::shared_ptr<IDbResultSet> GetColumnPrivileges(const std::string &catalog,
                                                    const std::string &schema,
                                                    const std::string &table,
                                                    const std::string &columnNamePattern) override;
  std::shared_ptr<IDbResultSet> GetTablePrivileges(const std::string &catalog,
                                                   const std::string &schemaPattern,
                                                   const std::string &tableNamePattern) override;
  std::shared_ptr<IDbResultSet> GetPrimaryKeys(const std::string &catalog,
                                               const std::string &schema,
                                               const std::string &table) override;
  std::shared_ptr<IDbResultSet> GetImportedKeys(const std::string &catalog,
                                                const std::string &schema,
                                                const std::string &table) override;
  std::shared_ptr<IDbResultSet> GetExportedKeys(const std::string &catalog,
                                                const std::string &schema,
                                                const std::string &table) override;
  std::shared_ptr<IDbResultSet> GetTypeInfo() override;
  std::shared_ptr<IDbResultSet> GetIndexInfo(const std::string &catalog, const std::string &schema,
                                             const std::string &table, bool unique,
                                             bool approximate) override;
  std::shared_ptr<IDbResultSet> GetSequences(const std::string &catalog,
                                             const std::string &schemaPattern,
                                             const std::string &sequenceNamePattern) override;

  /// The condition on \p column for a name pattern: none for "" and "%",
  /// equality without wildcards, else a LIKE with one "%" appended (names
  /// in the system tables are blank-padded). \throws EDbSQLException
  /// "Pattern is too long" past 62 characters.
  static std::string ConstructNameCondition(const std::string &pattern, const std::string &column);
  /// No "_" or "%" but those escaped by a backslash.
  static bool HasNoWildcards(const std::string &pattern);
  /// \p pattern without its escaping backslashes.
  static std::string StripEscape(const std::string &pattern);
  /// "SELECT" for "S", ... "REFERENCE" for "R"; "" for any other code.
  static std::string PrivilegeName(const std::string &code);

protected:
  /// The server's version text, asked once ("LI-V3.0.11.33703 Firebird
  /// 3.0"); "Interbase 5" in it selects the older catalog queries.
  const std::string &ServerVersion();
  bool IsInterbase5() { return ServerVersion().find("Interbase 5") != std::string::npos; }

  std::string serverVersion_;
};
} // namespace vekt::db::interbase
