#pragma once

#include "db/core/metadata.h"

#include <memory>
#include <string>
#include <vector>

// The catalog of a MySQL server: its SHOW statements, the privilege tables of
// the "mysql" database and, since 5.0, information_schema, run on statements
// of the connection, copied into in-memory answers and cached. Texts go into
// the SQL escaped by the client, names as identifiers quoted where needed.
namespace vekt::db::mysql {
/// One foreign key clause of an old InnoDB table comment, its pieces as the
/// comment writes them (quotes kept).
struct TDbMySQLForeignKeyClause {
  std::string Column;
  std::string ReferencedDatabase;
  std::string ReferencedTable;
  std::string ReferencedColumn;
};

/// The foreign keys of an InnoDB table comment of servers before 5.0
/// ("InnoDB free: ...; (`a`) REFER `db/t`(`b`)"): no clause for a comment of
/// fewer than five pieces between ";"; otherwise one per piece holding
/// "REFER", each read from the second piece.
std::vector<TDbMySQLForeignKeyClause> ParseMySQLForeignKeyComment(const std::string &comment);

class TDbMySQLDatabaseMetadata : public TDbAbstractDatabaseMetadata {
public:
  /// The URL's database is the catalog of every question that names none.
  TDbMySQLDatabaseMetadata(IDbConnection *connection, const std::string &url);

  std::string GetDatabaseProductName() override { return "MySQL"; }
  std::string GetDatabaseProductVersion() override { return "3+"; }
  std::string GetDriverName() override { return "Vekt Database Connectivity Driver for MySQL"; }
  int GetDriverMajorVersion() override { return 1; }
  int GetDriverMinorVersion() override { return 1; }
  std::string GetIdentifierQuoteString() override { return "`"; }
  std::string GetSQLKeywords() override;
  std::string GetNumericFunctions() override;
  std::string GetStringFunctions() override;
  std::string GetSystemFunctions() override;
  std::string GetTimeDateFunctions() override;
  std::string GetSearchStringEscape() override { return "\\"; }
  std::string GetExtraNameCharacters() override { return ""; }
  std::string GetSchemaTerm() override { return ""; }
  std::string GetProcedureTerm() override { return ""; }
  std::string GetCatalogTerm() override { return "Database"; }

  // The server's own capabilities: outer joins since 3.22, UNION since 4,
  // transactions when the connection asks for an isolation level.
  bool SupportsOuterJoins() override { return AtLeast(3, 22); }
  bool SupportsUnion() override { return AtLeast(4, 0); }
  bool SupportsUnionAll() override { return AtLeast(4, 0); }
  bool SupportsTransactions() override;
  bool SupportsFullOuterJoins() override { return false; }
  bool SupportsCatalogsInDataManipulation() override { return true; }
  bool SupportsCatalogsInTableDefinitions() override { return true; }
  bool SupportsCatalogsInIndexDefinitions() override { return true; }
  bool SupportsCatalogsInPrivilegeDefinitions() override { return true; }
  bool StoresUpperCaseIdentifiers() override { return false; }
  bool StoresLowerCaseIdentifiers() override { return false; }
  bool StoresMixedCaseIdentifiers() override { return true; }
  bool StoresMixedCaseQuotedIdentifiers() override { return true; }
  int GetMaxColumnNameLength() override { return 64; }
  int GetMaxTableNameLength() override { return 64; }
  int GetMaxCatalogNameLength() override { return 64; }
  int GetMaxColumnsInIndex() override { return 16; }
  TDbTransactIsolationLevel GetDefaultTransactionIsolation() override {
    return TDbTransactIsolationLevel::tiRepeatableRead;
  }

  /// Every table and view of the catalog, each as "TABLE"; \p types do not
  /// filter.
  std::shared_ptr<IDbResultSet> GetTables(const std::string &catalog,
                                          const std::string &schemaPattern,
                                          const std::string &tableNamePattern,
                                          const TStringDynArray &types) override;
  std::shared_ptr<IDbResultSet> GetCatalogs() override;
  /// The one type, "TABLE".
  std::shared_ptr<IDbResultSet> GetTableTypes() override;
  std::shared_ptr<IDbResultSet> GetColumns(const std::string &catalog,
                                           const std::string &schemaPattern,
                                           const std::string &tableNamePattern,
                                           const std::string &columnNamePattern) override;
  /// One row per privilege; reads mysql.columns_priv and mysql.tables_priv.
  std::shared_ptr<IDbResultSet> GetColumnPrivileges(const std::string &catalog,
                                                    const std::string &schema,
                                                    const std::string &table,
                                                    const std::string &columnNamePattern) override;
  std::shared_ptr<IDbResultSet> GetTablePrivileges(const std::string &catalog,
                                                   const std::string &schemaPattern,
                                                   const std::string &tableNamePattern) override;
  /// \throws runtime::Exception "Table is not specified" for an empty
  /// \p table, before anything is sent; so do the other table questions.
  std::shared_ptr<IDbResultSet> GetPrimaryKeys(const std::string &catalog,
                                               const std::string &schema,
                                               const std::string &table) override;
  std::shared_ptr<IDbResultSet> GetImportedKeys(const std::string &catalog,
                                                const std::string &schema,
                                                const std::string &table) override;
  std::shared_ptr<IDbResultSet> GetExportedKeys(const std::string &catalog,
                                                const std::string &schema,
                                                const std::string &table) override;
  std::shared_ptr<IDbResultSet>
  GetCrossReference(const std::string &primaryCatalog, const std::string &primarySchema,
                    const std::string &primaryTable, const std::string &foreignCatalog,
                    const std::string &foreignSchema, const std::string &foreignTable) override;
  /// The 33 types of the type table.
  std::shared_ptr<IDbResultSet> GetTypeInfo() override;
  /// With \p unique only the unique indexes.
  std::shared_ptr<IDbResultSet> GetIndexInfo(const std::string &catalog, const std::string &schema,
                                             const std::string &table, bool unique,
                                             bool approximate) override;

  /// The server's major and minor version, from "SELECT VERSION()".
  void GetVersion(int &major, int &minor);

private:
  bool AtLeast(int major, int minor);
  /// \p catalog, else \p schema, else the URL's database.
  std::string CatalogOr(const std::string &catalog, const std::string &schema) const;
  /// \p text escaped and quoted as a string literal of the connection.
  std::string Literal(const std::string &text);
  /// \p name as an identifier, back-quoted (inner back quotes doubled) when
  /// it needs it.
  std::string Identifier(const std::string &name);
  /// The foreign keys since 5.0 from information_schema, \p where choosing
  /// the rows of KEY_COLUMN_USAGE.
  std::shared_ptr<TDbVirtualResultSet> ReadKeyColumnUsage(int layout, const std::string &where);

  std::string database_;
  int majorVersion_ = -1; // not asked yet
  int minorVersion_ = 0;
};
} // namespace vekt::db::mysql
