#pragma once

#include "db/core/metadata.h"
#include "platform/runtime/string_list.h"

#include <functional>
#include <string>

// The catalog of a PostgreSQL connection: PostgreSQL's capability answers and
// catalog queries through pg_catalog (7.3 and later) or the older tables.
namespace vekt::db::postgresql {
class IDbPostgreSQLConnection;

/// A text as a literal of a session.
using TLiteralOf = std::function<std::string(const std::string &text)>;

class TDbPostgreSQLDatabaseMetadata : public TDbAbstractDatabaseMetadata {
public:
  using TDbAbstractDatabaseMetadata::TDbAbstractDatabaseMetadata;

  /// The server's version is \p major.\p minor or later.
  bool HaveMinimumServerVersion(int major, int minor);

  std::string GetDatabaseProductName() override { return "PostgreSQL"; }
  std::string GetDriverName() override {
    return "Vekt Database Connectivity Driver for PostgreSQL";
  }
  int GetDriverMinorVersion() override { return 1; }
  bool StoresUpperCaseIdentifiers() override { return false; }
  bool StoresLowerCaseIdentifiers() override { return true; }
  bool StoresMixedCaseIdentifiers() override { return false; }
  bool StoresMixedCaseQuotedIdentifiers() override { return true; }
  std::string GetSQLKeywords() override;
  std::string GetSearchStringEscape() override { return "\\"; }
  bool SupportsOrderByUnrelated() override { return HaveMinimumServerVersion(6, 4); }
  bool SupportsGroupByUnrelated() override { return HaveMinimumServerVersion(6, 4); }
  bool SupportsGroupByBeyondSelect() override { return HaveMinimumServerVersion(6, 4); }
  std::string GetSchemaTerm() override { return "schema"; }
  std::string GetProcedureTerm() override { return "function"; }
  std::string GetCatalogTerm() override { return "database"; }
  bool SupportsSchemasInDataManipulation() override { return HaveMinimumServerVersion(7, 3); }
  bool SupportsSchemasInProcedureCalls() override { return HaveMinimumServerVersion(7, 3); }
  bool SupportsSchemasInTableDefinitions() override { return HaveMinimumServerVersion(7, 3); }
  bool SupportsSchemasInIndexDefinitions() override { return HaveMinimumServerVersion(7, 3); }
  bool SupportsSchemasInPrivilegeDefinitions() override { return HaveMinimumServerVersion(7, 3); }
  bool SupportsSelectForUpdate() override { return HaveMinimumServerVersion(6, 5); }
  bool SupportsSubqueriesInComparisons() override { return true; }
  bool SupportsSubqueriesInExists() override { return true; }
  bool SupportsSubqueriesInIns() override { return true; }
  bool SupportsSubqueriesInQuantifieds() override { return true; }
  bool SupportsUnion() override { return true; }
  bool SupportsCorrelatedSubqueries() override { return HaveMinimumServerVersion(7, 1); }
  bool SupportsUnionAll() override { return HaveMinimumServerVersion(7, 1); }
  int GetMaxColumnNameLength() override { return NameLength(); }
  int GetMaxCursorNameLength() override { return NameLength(); }
  int GetMaxSchemaNameLength() override { return NameLength(); }
  int GetMaxProcedureNameLength() override { return NameLength(); }
  int GetMaxCatalogNameLength() override { return NameLength(); }
  int GetMaxTableNameLength() override { return NameLength(); }
  int GetMaxUserNameLength() override { return NameLength(); }
  /// From the oidvector type; "Unknown error" without an answer.
  int GetMaxColumnsInIndex() override;
  int GetMaxColumnsInTable() override { return 1600; }
  int GetMaxConnections() override { return 8192; }
  int GetMaxRowSize() override { return HaveMinimumServerVersion(7, 1) ? 1073741824 : 8192; }
  int GetMaxStatementLength() override { return HaveMinimumServerVersion(7, 0) ? 0 : 16348; }
  int GetMaxStatements() override { return 1; }
  bool SupportsTransactionIsolationLevel(TDbTransactIsolationLevel level) override;
  bool DataDefinitionCausesTransactionCommit() override { return false; }
  bool SupportsResultSetType(int type) override { return type == rtScrollInsensitive; }
  bool SupportsResultSetConcurrency(int type, int concurrency) override {
    return type == rtScrollInsensitive && concurrency == rcReadOnly;
  }

  std::shared_ptr<IDbResultSet> GetProcedures(const std::string &catalog,
                                              const std::string &schemaPattern,
                                              const std::string &procedureNamePattern) override;
  /// A return value (unless the function returns a row), then $0, $1 ...
  /// for the arguments, then the columns of a returned row.
  std::shared_ptr<IDbResultSet> GetProcedureColumns(const std::string &catalog,
                                                    const std::string &schemaPattern,
                                                    const std::string &procedureNamePattern,
                                                    const std::string &columnNamePattern) override;
  std::shared_ptr<IDbResultSet> GetTypeInfo() override;
  std::shared_ptr<IDbResultSet> GetTables(const std::string &catalog,
                                          const std::string &schemaPattern,
                                          const std::string &tableNamePattern,
                                          const TStringDynArray &types) override;
  std::shared_ptr<IDbResultSet> GetSchemas() override;
  std::shared_ptr<IDbResultSet> GetCatalogs() override;
  std::shared_ptr<IDbResultSet> GetTableTypes() override;
  /// For servers 8.0 and later the default comes from pg_get_expr (adsrc is
  /// gone since PostgreSQL 12).
  std::shared_ptr<IDbResultSet> GetColumns(const std::string &catalog,
                                           const std::string &schemaPattern,
                                           const std::string &tableNamePattern,
                                           const std::string &columnNamePattern) override;
  std::shared_ptr<IDbResultSet> GetPrimaryKeys(const std::string &catalog,
                                               const std::string &schema,
                                               const std::string &table) override;
  std::shared_ptr<IDbResultSet> GetIndexInfo(const std::string &catalog, const std::string &schema,
                                             const std::string &table, bool unique,
                                             bool approximate) override;
  /// The names are escaped like every other catalog argument.
  std::shared_ptr<IDbResultSet> GetSequences(const std::string &catalog,
                                             const std::string &schemaPattern,
                                             const std::string &sequenceNamePattern) override;

  /// One row per grantee and privilege letter of each table's access list
  /// (none for default rights). A role name the server quotes is reported
  /// without its quotes.
  std::shared_ptr<IDbResultSet> GetColumnPrivileges(const std::string &catalog,
                                                    const std::string &schema,
                                                    const std::string &table,
                                                    const std::string &columnNamePattern) override;
  /// As GetColumnPrivileges, each table's items sorted without regard to case.
  std::shared_ptr<IDbResultSet> GetTablePrivileges(const std::string &catalog,
                                                   const std::string &schemaPattern,
                                                   const std::string &tableNamePattern) override;
  /// The ctid pseudo column, for any table.
  std::shared_ptr<IDbResultSet> GetVersionColumns(const std::string &catalog,
                                                  const std::string &schema,
                                                  const std::string &table) override;
  /// GetCrossReference with \p table on the foreign side.
  std::shared_ptr<IDbResultSet> GetImportedKeys(const std::string &catalog,
                                                const std::string &schema,
                                                const std::string &table) override;
  /// GetCrossReference with \p table on the primary side.
  std::shared_ptr<IDbResultSet> GetExportedKeys(const std::string &catalog,
                                                const std::string &schema,
                                                const std::string &table) override;
  /// One row per key column. Servers 9.0 and later answer from pg_constraint;
  /// older ones from the referential-integrity triggers.
  std::shared_ptr<IDbResultSet>
  GetCrossReference(const std::string &primaryCatalog, const std::string &primarySchema,
                    const std::string &primaryTable, const std::string &foreignCatalog,
                    const std::string &foreignSchema, const std::string &foreignTable) override;

  /// Adds the items of the access-list text \p text ("{a=r/o,...}") to \p
  /// list, the array's quoting undone; empty items stay.
  static void ParseAclArray(runtime::TStringList &list, const std::string &text);
  /// "SELECT" for 'r' and so on; "UNKNOWN" for a letter of no privilege.
  static std::string GetPrivilegeName(char letter);

private:
  IDbPostgreSQLConnection &Session() const;
  /// \p text as a literal of the connection's session.
  std::string Literal(const std::string &text) const;
  /// A name pattern as the literal LIKE reads; empty matches everything.
  std::string LikeLiteral(const std::string &pattern) const;
  int NameLength();
  /// The privilege rows of the access lists \p sql reads; column privileges
  /// (layout 8) name \p schema and \p table, table privileges the rows' own.
  std::shared_ptr<IDbResultSet> PrivilegeRows(int layout, const std::string &sql,
                                              const std::string *schema, const std::string *table);
  /// The catalog query of GetColumns, by server version.
  std::string ColumnsQuery(const std::string &schemaPattern, const std::string &tableNamePattern,
                           const std::string &columnNamePattern);
  static std::string ConstraintCrossReferenceQuery(const TLiteralOf &literal,
                                                   const std::string &primarySchema,
                                                   const std::string &primaryTable,
                                                   const std::string &foreignSchema,
                                                   const std::string &foreignTable);
};
} // namespace vekt::db::postgresql
