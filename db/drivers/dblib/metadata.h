/*
 * Answers metadata questions about a connection for two related servers through one shared base
 * class and two thin subclasses. Capabilities and limits are constants returned inline, so they
 * need no round trip. A catalog question goes through the protected Catalog helper, which returns
 * a cached answer when the key is known and otherwise runs one of the dialect's calls, copies its
 * rows and stores the result. A subclass constructor has to supply the dialect, because the base
 * has no constructor without one, and the shared methods then read it through a reference for the
 * life of the object.
 */
#pragma once

#include "db/core/metadata.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

// The catalogs of MS SQL Server and Sybase ASE: the Transact-SQL capability
// answers both servers share, and the catalog questions answered by the
// servers' catalog procedures, copied into in-memory answers and cached.
// The two servers differ only in their procedures, the order of their
// arguments and the names of their columns: data of each server's dialect.
namespace vekt::db::dblib {
// Forward declarations are enough here because both types are used only by reference; code that
// reads their fields needs the full definitions.
struct TDbDBLibCatalogCall;
struct TDbDBLibDialect;

/// What the two servers' metadata share: the fixed answers, argument quoting
/// and every catalog question, asked in the server's dialect.
class TDbDBLibDatabaseMetadata : public TDbAbstractDatabaseMetadata {
public:
  // The three product answers in this base are the SQL Server ones, so a new subclass that does
  // not override them reports itself as that server.
  std::string GetDatabaseProductName() override { return "MS SQL"; }
  std::string GetDatabaseProductVersion() override { return "7+"; }
  std::string GetDriverName() override {
    return "Vekt Database Connectivity Driver for Microsoft SQL Server";
  }
  // Identifiers take double quotes, while Quoted puts values in single quotes; the two must not be
  // mixed. The server reads "x" as a name only while QUOTED_IDENTIFIER is on, and as a string
  // literal otherwise.
  std::string GetIdentifierQuoteString() override { return "\""; }
  std::string GetSQLKeywords() override { return ""; }
  std::string GetNumericFunctions() override;
  std::string GetStringFunctions() override;
  std::string GetSystemFunctions() override;
  std::string GetTimeDateFunctions() override;
  std::string GetSearchStringEscape() override { return "/"; }
  // Characters allowed in an unquoted name besides letters, digits and the underscore. In first
  // position they carry meaning in Transact-SQL: @ starts a variable and # a temporary table.
  std::string GetExtraNameCharacters() override { return "@$#"; }
  // These terms fix how arguments map to the server: a schema argument below carries an owner such
  // as dbo, and a catalog argument carries a database name.
  std::string GetSchemaTerm() override { return "owner"; }
  std::string GetProcedureTerm() override { return "procedure"; }
  std::string GetCatalogTerm() override { return "database"; }
  std::string GetCatalogSeparator() override { return "."; }

  // The Transact-SQL dialect both servers speak.
  bool UsesLocalFiles() override { return false; }
  bool SupportsMixedCaseIdentifiers() override { return true; }
  // Names are kept as written, so of the upper, lower and mixed storage answers just the mixed one
  // is true. Keep them consistent: a caller that folds case by these flags would otherwise look up
  // a name in the wrong case.
  bool StoresUpperCaseIdentifiers() override { return false; }
  bool StoresLowerCaseIdentifiers() override { return false; }
  bool StoresMixedCaseIdentifiers() override { return true; }
  bool StoresMixedCaseQuotedIdentifiers() override { return true; }
  bool SupportsConvert() override { return true; }
  bool SupportsDifferentTableCorrelationNames() override { return true; }
  bool SupportsGroupByBeyondSelect() override { return true; }
  bool SupportsIntegrityEnhancementFacility() override { return true; }
  bool SupportsSchemasInDataManipulation() override { return true; }
  bool SupportsSchemasInProcedureCalls() override { return true; }
  bool SupportsSchemasInTableDefinitions() override { return true; }
  bool SupportsSchemasInIndexDefinitions() override { return true; }
  bool SupportsSchemasInPrivilegeDefinitions() override { return true; }
  // Together with the "." separator this puts the database first in a full name, as in
  // pubs.dbo.authors.
  bool IsCatalogAtStart() override { return true; }
  bool SupportsCatalogsInDataManipulation() override { return true; }
  bool SupportsCatalogsInProcedureCalls() override { return true; }
  bool SupportsCatalogsInTableDefinitions() override { return true; }
  bool SupportsPositionedDelete() override { return true; }
  bool SupportsPositionedUpdate() override { return true; }
  bool SupportsStoredProcedures() override { return true; }
  bool SupportsSubqueriesInComparisons() override { return true; }
  bool SupportsSubqueriesInExists() override { return true; }
  bool SupportsSubqueriesInIns() override { return true; }
  bool SupportsSubqueriesInQuantifieds() override { return true; }
  bool SupportsCorrelatedSubqueries() override { return true; }
  bool SupportsUnion() override { return true; }
  bool SupportsUnionAll() override { return true; }
  bool SupportsANSI92IntermediateSQL() override { return false; }
  bool SupportsANSI92FullSQL() override { return false; }
  int GetMaxBinaryLiteralLength() override { return 16384; }
  int GetMaxCharLiteralLength() override { return 16384; }
  int GetMaxColumnNameLength() override { return 30; }
  int GetMaxColumnsInIndex() override { return 16; }
  int GetMaxColumnsInSelect() override { return 4096; }
  int GetMaxColumnsInTable() override { return 1024; }
  int GetMaxCursorNameLength() override { return 30; }
  // The limit covers the whole key, not one column: an index using all 16 allowed columns has
  // about 56 bytes for each (900 / 16).
  int GetMaxIndexLength() override { return 900; }
  int GetMaxSchemaNameLength() override { return 30; }
  int GetMaxProcedureNameLength() override { return 30; }
  int GetMaxCatalogNameLength() override { return 30; }
  // Read this together with the next answer: text and image data does not count towards the 8060
  // bytes, since the row holds only a pointer to it.
  int GetMaxRowSize() override { return 8060; }
  bool DoesMaxRowSizeIncludeBlobs() override { return false; }
  int GetMaxTableNameLength() override { return 30; }
  int GetMaxTablesInSelect() override { return 256; }
  int GetMaxUserNameLength() override { return 30; }
  // A DDL statement does not end the open transaction, so uncommitted work done before it can
  // still be rolled back.
  bool DataDefinitionCausesTransactionCommit() override { return false; }

  std::shared_ptr<IDbResultSet> GetTableTypes() override;
  // Arguments become part of the statement's text, which is why Quoted doubles inner quotes:
  // O'Brien turns into 'O''Brien'. An empty argument turns into the bare word null unless the
  // caller of Quoted passes another replacement.
  std::shared_ptr<IDbResultSet> GetProcedures(const std::string &catalog,
                                              const std::string &schemaPattern,
                                              const std::string &procedureNamePattern) override;
  // Shares its work with ProcedureColumns, whose extra callback lets an override adjust the rows
  // before they are cached. The callback runs when an answer is built, not when it is found in the
  // cache.
  std::shared_ptr<IDbResultSet> GetProcedureColumns(const std::string &catalog,
                                                    const std::string &schemaPattern,
                                                    const std::string &procedureNamePattern,
                                                    const std::string &columnNamePattern) override;
  // QuotedList renders a type list such as TABLE and VIEW as "'TABLE','VIEW'", a single argument
  // holding the whole list.
  std::shared_ptr<IDbResultSet> GetTables(const std::string &catalog,
                                          const std::string &schemaPattern,
                                          const std::string &tableNamePattern,
                                          const TStringDynArray &types) override;
  std::shared_ptr<IDbResultSet> GetSchemas() override;
  std::shared_ptr<IDbResultSet> GetCatalogs() override;
  // The cache key has to tell apart every argument that changes the rows. If it left out the
  // column pattern, asking for a% and then b% would return the first answer twice. A cached answer
  // also does not show a column added after it was built.
  std::shared_ptr<IDbResultSet> GetColumns(const std::string &catalog,
                                           const std::string &schemaPattern,
                                           const std::string &tableNamePattern,
                                           const std::string &columnNamePattern) override;
  std::shared_ptr<IDbResultSet> GetPrimaryKeys(const std::string &catalog,
                                               const std::string &schema,
                                               const std::string &table) override;
  std::shared_ptr<IDbResultSet> GetColumnPrivileges(const std::string &catalog,
                                                    const std::string &schema,
                                                    const std::string &table,
                                                    const std::string &columnNamePattern) override;
  std::shared_ptr<IDbResultSet> GetTablePrivileges(const std::string &catalog,
                                                   const std::string &schemaPattern,
                                                   const std::string &tableNamePattern) override;
  std::shared_ptr<IDbResultSet> GetVersionColumns(const std::string &catalog,
                                                  const std::string &schema,
                                                  const std::string &table) override;
  // Imported and exported keys view one relation from its two ends. If orders refers to customers,
  // the same key is imported for orders and exported for customers; GetCrossReference names both
  // tables, primary side first.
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
  std::shared_ptr<IDbResultSet> GetTypeInfo() override;
  // The unique flag selects which indexes belong in the answer, so results for true and false must
  // not share a cache key.
  std::shared_ptr<IDbResultSet> GetIndexInfo(const std::string &catalog, const std::string &schema,
                                             const std::string &table, bool unique,
                                             bool approximate) override;

  /// \p value in single quotes with inner quotes doubled; empty: \p empty.
  static std::string Quoted(const std::string &value, const std::string &empty = "null");
  /// Each of \p items in single quotes, joined with ",", in double quotes;
  /// "null" when there is none.
  static std::string QuotedList(const std::vector<std::string> &items);

protected:
  /// \p dialect: the server's catalog procedures, which outlive the metadata.
  TDbDBLibDatabaseMetadata(IDbConnection *connection, std::string url,
                           const TDbDBLibDialect &dialect);
  /// A new statement of the connection.
  std::shared_ptr<IDbStatement> GetStatement();
  /// The cached answer under \p key, else the rows of \p call's statement
  /// (formatted with \p arguments), each copied into a new answer of
  /// \p layout; \p then runs on the rewound answer before it is cached.
  std::shared_ptr<IDbResultSet> Catalog(const TDbDBLibCatalogCall &call, int layout,
                                        const std::string &key,
                                        std::initializer_list<std::string> arguments,
                                        const std::function<void(IDbResultSet &)> &then = {});
  /// GetProcedureColumns, with \p then run on the answer before it is cached.
  std::shared_ptr<IDbResultSet>
  ProcedureColumns(const std::string &catalog, const std::string &schemaPattern,
                   const std::string &procedureNamePattern, const std::string &columnNamePattern,
                   const std::function<void(IDbResultSet &)> &then = {});

private:
  // Not owned. A temporary passed to the constructor would leave this dangling, so the dialect
  // needs a longer lifetime than the metadata. Being const, one dialect can serve many metadata
  // objects, and the reference member rules out copy assignment.
  const TDbDBLibDialect &dialect_;
};

// Adds no overrides: the base's answers already fit, and only the dialect handed to the base sets
// this class apart.
class TDbMsSqlDatabaseMetadata : public TDbDBLibDatabaseMetadata {
public:
  TDbMsSqlDatabaseMetadata(IDbConnection *connection, std::string url);
};

// Besides its own product names, this class checks the procedure's group number before asking:
// myproc;2 passes, while myproc;2x raises the exception and no statement is sent.
class TDbSybaseDatabaseMetadata : public TDbDBLibDatabaseMetadata {
public:
  TDbSybaseDatabaseMetadata(IDbConnection *connection, std::string url);

  std::string GetDatabaseProductName() override { return "Sybase"; }
  std::string GetDatabaseProductVersion() override { return "12+"; }
  std::string GetDriverName() override {
    return "Vekt Database Connectivity Driver for Sybase ASE Server";
  }

  /// The procedure pattern's group number (after its last ";") must be
  /// decimal digits, else EDbSQLException before anything is sent.
  std::shared_ptr<IDbResultSet> GetProcedureColumns(const std::string &catalog,
                                                    const std::string &schemaPattern,
                                                    const std::string &procedureNamePattern,
                                                    const std::string &columnNamePattern) override;
  // Declared only for this server; the SQL Server class keeps what it inherits from the abstract
  // metadata. Types are integer codes here, unlike the names GetTables takes, so QuotedList does
  // not accept them as they are.
  std::shared_ptr<IDbResultSet> GetUDTs(const std::string &catalog,
                                        const std::string &schemaPattern,
                                        const std::string &typeNamePattern,
                                        const TIntegerDynArray &types) override;
};
} // namespace vekt::db::dblib
