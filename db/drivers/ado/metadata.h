#pragma once

#include "db/core/metadata.h"
#include "db/drivers/ado/plain_ado.h"
#include "db/drivers/ado/schema.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The catalog of an ADO connection: no SQL, every answer from one of the
// schema rowsets the driver offers, copied under the library's column names
// and cached. The fixed answers describe Microsoft SQL Server's dialect.
namespace vekt::db::ado {
class TDbAdoDatabaseMetadata : public TDbAbstractDatabaseMetadata {
public:
  using TDbAbstractDatabaseMetadata::TDbAbstractDatabaseMetadata;

  std::string GetDatabaseProductName() override { return "ado"; }
  /// ADO's version, asked each time.
  std::string GetDatabaseProductVersion() override;
  std::string GetDriverName() override {
    return "Vekt Database Connectivity Driver for Microsoft ADO";
  }
  int GetDriverMajorVersion() override { return 1; }
  int GetDriverMinorVersion() override { return 0; }
  std::string GetIdentifierQuoteString() override { return "[]"; }
  std::string GetSQLKeywords() override { return ""; }
  std::string GetNumericFunctions() override;
  std::string GetStringFunctions() override;
  std::string GetSystemFunctions() override;
  std::string GetTimeDateFunctions() override;
  std::string GetSearchStringEscape() override { return "/"; }
  std::string GetExtraNameCharacters() override { return "@$#"; }
  std::string GetSchemaTerm() override { return "owner"; }
  std::string GetProcedureTerm() override { return "procedure"; }
  std::string GetCatalogTerm() override { return "database"; }
  std::string GetCatalogSeparator() override { return "."; }

  // How unquoted names are kept comes from the provider's "Identifier Case
  // Sensitivity": a name of a case the database keeps as written needs no
  // quotes (only a database that folds to one case quotes the other).
  bool SupportsMixedCaseIdentifiers() override { return IdentifierCase() == 4; }
  bool StoresUpperCaseIdentifiers() override { return IdentifierCase() != 2; }
  bool StoresLowerCaseIdentifiers() override { return IdentifierCase() != 1; }
  bool StoresMixedCaseIdentifiers() override { return IdentifierCase() >= 4; }
  // The rest as SQL Server: batches and several result sets per connection.
  bool SupportsMixedCaseQuotedIdentifiers() override { return false; }
  bool StoresMixedCaseQuotedIdentifiers() override { return true; }
  bool UsesLocalFiles() override { return false; }
  bool SupportsMultipleResultSets() override { return true; }
  bool SupportsStoredProcedures() override { return true; }
  bool SupportsFullOuterJoins() override { return true; }
  bool DataDefinitionCausesTransactionCommit() override { return false; }
  int GetMaxColumnNameLength() override { return 128; }
  int GetMaxTableNameLength() override { return 128; }
  int GetMaxColumnsInTable() override { return 1024; }

  std::shared_ptr<IDbResultSet> GetProcedures(const std::string &catalog,
                                              const std::string &schemaPattern,
                                              const std::string &procedureNamePattern) override;
  std::shared_ptr<IDbResultSet> GetProcedureColumns(const std::string &catalog,
                                                    const std::string &schemaPattern,
                                                    const std::string &procedureNamePattern,
                                                    const std::string &columnNamePattern) override;
  std::shared_ptr<IDbResultSet> GetTables(const std::string &catalog,
                                          const std::string &schemaPattern,
                                          const std::string &tableNamePattern,
                                          const TStringDynArray &types) override;
  std::shared_ptr<IDbResultSet> GetSchemas() override;
  std::shared_ptr<IDbResultSet> GetCatalogs() override;
  /// The eight fixed types.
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
  std::shared_ptr<IDbResultSet> GetVersionColumns(const std::string &catalog,
                                                  const std::string &schema,
                                                  const std::string &table) override;
  std::shared_ptr<IDbResultSet> GetPrimaryKeys(const std::string &catalog,
                                               const std::string &schema,
                                               const std::string &table) override;
  /// Both answer the cross reference, cached under its key.
  std::shared_ptr<IDbResultSet> GetImportedKeys(const std::string &catalog,
                                                const std::string &schema,
                                                const std::string &table) override;
  std::shared_ptr<IDbResultSet> GetExportedKeys(const std::string &catalog,
                                                const std::string &schema,
                                                const std::string &table) override;
  std::shared_ptr<IDbResultSet> GetCrossReference(const std::string &primaryCatalog,
                                                  const std::string &primarySchema,
                                                  const std::string &primaryTable,
                                                  const std::string &foreignCatalog,
                                                  const std::string &foreignSchema,
                                                  const std::string &foreignTable) override;
  std::shared_ptr<IDbResultSet> GetTypeInfo() override;
  std::shared_ptr<IDbResultSet> GetIndexInfo(const std::string &catalog, const std::string &schema,
                                             const std::string &table, bool unique,
                                             bool approximate) override;
  /// The restrictions of \p schema from \p texts at positions 0 .. \p
  /// highest: a text where the driver honours the position and the text is
  /// not empty, else Empty. No restrictions (none at all) for a schema the
  /// driver does not offer.
  std::vector<TAdoVariant> BuildRestrictions(int schema, const std::vector<std::string> &texts,
                                             int highest);
  /// The schema rowset, or null when the driver does not offer it.
  std::shared_ptr<Recordset15> OpenSchemaRowset(int schema, const std::vector<std::string> &texts,
                                                int highest);
  /// Whether the driver offers \p schema (the list is read once).
  bool SupportsSchema(int schema);

private:
  /// OLE DB's identifier case code (8, mixed, while closed).
  int IdentifierCase() const;
  struct TSupportedSchema {
    TAdoSchemaInfo Info;
    int AdoSchema;
  };
  std::shared_ptr<Connection15> AdoConnection() const;
  void LoadSupportedSchemas();
  int FindSchema(int schema) const;
  /// One row of a provider's rowset into one row of the answer.
  using TCopyRow = std::function<void(IDbResultSet &from, IDbResultSet &to)>;
  /// The cached answer under \p key, else the rows of \p schema copied by
  /// \p copy into a new answer of \p layout, cached.
  std::shared_ptr<IDbResultSet> SchemaQuery(int layout, const std::string &key, int schema,
                                            const std::vector<std::string> &restrictions,
                                            const TCopyRow &copy, const std::string &sort = "");

  // Kept per metadata object: a list shared by the process would answer one
  // connection with another driver's rowsets.
  std::vector<TSupportedSchema> supportedSchemas_;
  bool schemasLoaded_ = false;
};
} // namespace vekt::db::ado
