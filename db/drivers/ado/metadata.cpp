/*
 * Answers the library's catalog questions (tables, columns, keys, indexes, types and so on) from
 * ADO's schema rowsets. Most methods only name a layout, a cache key, a schema number, the
 * restrictions and a function that copies one row; SchemaQuery does the rest, from the cache
 * lookup through the rowset to the stored answer. GetVersionColumns walks its rowset itself
 * because it drops rows, and GetTableTypes and the function lists are fixed texts. The provider's
 * list of supported schemas is loaded at the first question and decides which restrictions are
 * sent. A schema the provider lacks gives an empty answer, not an error.
 */
#include "db/drivers/ado/metadata.h"

#include "db/core/result_set.h"
#include "db/drivers/ado/connection.h"
#include "db/drivers/ado/result_set.h"
#include "db/drivers/ado/utils.h"
#include "platform/runtime/format.h"

namespace vekt::db::ado {
// The library's catalog layouts, by their numbers in the base.
constexpr int ProceduresLayout = 1;
constexpr int ProcedureColumnsLayout = 2;
constexpr int TablesLayout = 3;
constexpr int SchemasLayout = 4;
constexpr int CatalogsLayout = 5;
constexpr int ColumnsLayout = 7;
constexpr int ColumnPrivilegesLayout = 8;
constexpr int TablePrivilegesLayout = 9;
constexpr int VersionColumnsLayout = 11;
constexpr int PrimaryKeysLayout = 12;
constexpr int CrossReferenceLayout = 15;
constexpr int TypeInfoLayout = 16;
constexpr int IndexInfoLayout = 17;

// ADO's schema numbers of the rowsets read here.
constexpr int adSchemaCatalogs = 1;
constexpr int adSchemaColumns = 4;
constexpr int adSchemaIndexes = 12;
constexpr int adSchemaColumnPrivileges = 13;
constexpr int adSchemaTablePrivileges = 14;
constexpr int adSchemaProcedures = 16;
constexpr int adSchemaSchemata = 17;
constexpr int adSchemaTables = 20;
constexpr int adSchemaProviderTypes = 22;
constexpr int adSchemaProcedureParameters = 26;
constexpr int adSchemaForeignKeys = 27;
constexpr int adSchemaPrimaryKeys = 28;

// This list and the three after it are fixed and hold Transact-SQL names such as ATN2, CHARINDEX
// and GETDATE; they do not change with the server behind the connection.
std::string TDbAdoDatabaseMetadata::GetNumericFunctions() {
  return "ABS,ACOS,ASIN,ATAN,ATN2,CEILING,COS,COT,DEGREES,EXP,FLOOR,LOG,LOG10,PI,POWER,RADIANS,"
         "RAND,ROUND,SIGN,SIN,SQUARE,SQRT,TAN";
}

std::string TDbAdoDatabaseMetadata::GetStringFunctions() {
  return "ASCII,CHAR,CHARINDEX,DIFFERENCE,LEFT,LEN,LOWER,LTRIM,NCHAR,PATINDEX,REPLACE,QUOTENAME,"
         "REPLICATE,REVERSE,RIGHT,RTRIM,SOUNDEX,SPACE,STR,STUFF,SUBSTRING,UNICODE,UPPER";
}

std::string TDbAdoDatabaseMetadata::GetSystemFunctions() {
  // Entries are not all callable with parentheses: the list mixes functions with @@ variables such
  // as @@ROWCOUNT and with keywords such as CASE.
  return "APP_NAME,CASE,CAST,CONVERT,COALESCE,CURRENT_TIMESTAMP,CURRENT_USER,DATALENGTH,@@ERROR,"
         "FORMATMESSAGE,GETANSINULL,HOST_ID,HOST_NAME,IDENT_INCR,IDENT_SEED,@@IDENTITY,IDENTITY,"
         "ISDATE,ISNULL,ISNUMERIC,NEWID,NULLIF,PARSENAME,PERMISSIONS,@@ROWCOUNT,SESSION_USER,"
         "STATS_DATE,SYSTEM_USER,@@TRANCOUNT,USER_NAME";
}

std::string TDbAdoDatabaseMetadata::GetTimeDateFunctions() {
  return "DATEADD,DATEDIFF,DATENAME,DATEPART,DAY,GETDATE,MONTH,YEAR";
}

std::shared_ptr<Connection15> TDbAdoDatabaseMetadata::AdoConnection() const {
  // A cast to a reference throws std::bad_cast if the connection is not an ADO one, so callers
  // never get a null from the cast.
  return dynamic_cast<IDbAdoConnection &>(*connection_).GetAdoConnection();
}

std::string TDbAdoDatabaseMetadata::GetDatabaseProductVersion() {
  return AdoConnection()->Get_Version();
}

int TDbAdoDatabaseMetadata::IdentifierCase() const {
  const Properties properties = AdoConnection()->Get_Properties();
  // The properties are searched one by one because asking ADO for a missing name raises an error,
  // and providers differ in what they offer. Without the property the answer is 8.
  for (int i = 0; i < properties.Get_Count(); ++i)
    if (properties.Get_Item(i).Get_Name() == "Identifier Case Sensitivity")
      return properties.Get_Item(i).Get_Value().AsInteger();
  return 8;
}

void TDbAdoDatabaseMetadata::LoadSupportedSchemas() {
  // ADO lists schemas only on an open connection, so the first catalog question may open one that
  // was still closed.
  if (AdoConnection()->Get_State() != adStateOpen)
    connection_->Open();
  // An earlier load that failed halfway may have left entries; without clearing they would appear
  // twice.
  supportedSchemas_.clear();
  // The namespace is spelled out because this class has a GetSchemas of its own, which would hide
  // the free function. Each entry keeps the provider's description beside the ADO number found for
  // its GUID, which is what FindSchema compares.
  for (const TAdoSchemaInfo &info : ado::GetSchemas(*AdoConnection()))
    supportedSchemas_.push_back({info, SchemaGuidToAdoSchema(info.Guid)});
  // Set last, so an exception above leaves it false and the next question loads the list again.
  schemasLoaded_ = true;
}

// Searches only what is already loaded and gives -1 otherwise, so callers go through
// SupportsSchema first.
int TDbAdoDatabaseMetadata::FindSchema(int schema) const {
  for (size_t i = 0; i < supportedSchemas_.size(); ++i)
    if (supportedSchemas_[i].AdoSchema == schema)
      return static_cast<int>(i);
  return -1;
}

bool TDbAdoDatabaseMetadata::SupportsSchema(int schema) {
  // Loaded once for this object; later calls only search the list.
  if (!schemasLoaded_)
    LoadSupportedSchemas();
  return FindSchema(schema) >= 0;
}

// Turns texts into the positional restrictions ADO expects, where bit p of the provider's mask
// says whether position p is supported. With mask 5 (bits 0 and 2) and the texts "db", "dbo", "T",
// the result is "db", an empty variant, "T": the schema is dropped and does not narrow the rows.
// Positions must stay below 32, the width of the mask.
std::vector<TAdoVariant> TDbAdoDatabaseMetadata::BuildRestrictions(
    int schema, const std::vector<std::string> &texts, int highest) {
  std::vector<TAdoVariant> restrictions;
  const int index = FindSchema(schema);
  if (index < 0)
    return restrictions;
  const uint32_t mask = supportedSchemas_[static_cast<size_t>(index)].Info.RestrictionSupport;
  // A highest of -1 runs the loop not once and gives an empty list, which is how questions without
  // restrictions arrive.
  for (int p = 0; p <= highest; ++p) {
    // Positions past the end of the texts read as empty, so highest may exceed what the caller
    // filled in.
    const std::string text = static_cast<size_t>(p) < texts.size() ? texts[static_cast<size_t>(p)]
                                                                   : std::string();
    // An unused position still gets an empty variant, since leaving it out would shift the later
    // ones. An empty text means no restriction, so it cannot be used to ask for objects whose
    // catalog or schema is empty.
    restrictions.push_back((mask & (1u << p)) && !text.empty() ? TAdoVariant::WideText(text)
                                                               : TAdoVariant());
  }
  return restrictions;
}

std::shared_ptr<Recordset15>
TDbAdoDatabaseMetadata::OpenSchemaRowset(int schema, const std::vector<std::string> &texts,
                                         int highest) {
  // Must come first: it loads the list that BuildRestrictions reads the mask from. Null tells the
  // caller that the provider has no such rowset.
  if (!SupportsSchema(schema))
    return nullptr;
  return OpenSchema(*AdoConnection(), schema, BuildRestrictions(schema, texts, highest));
}

// The shared path of the catalog questions. The key has to hold whatever changes the rows, because
// a hit returns at once without asking the provider. copy is called once per provider row with the
// answer already on its insert row, and should only set columns.
std::shared_ptr<IDbResultSet>
TDbAdoDatabaseMetadata::SchemaQuery(int layout, const std::string &key, int schema,
                                    const std::vector<std::string> &restrictions,
                                    const TCopyRow &copy, const std::string &sort) {
  if (auto cached = GetResultSetFromCache(key))
    return cached;
  std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(layout);
  // The highest position follows from the list's length: three restrictions give 2, an empty list
  // gives -1.
  if (auto recordset =
          OpenSchemaRowset(schema, restrictions, static_cast<int>(restrictions.size()) - 1)) {
    // ADO sorts a recordset only with a client-side cursor, which this driver's connections use.
    // Sorting here, before the copy, fixes the order of the answer's rows.
    if (!sort.empty())
      recordset->Set_Sort(sort);
    TDbAdoResultSet rows(nullptr, recordset, "");
    while (rows.Next()) {
      // Column updates belong to the insert row, and InsertRow makes them a row of the answer, so
      // the three calls keep this order for each provider row.
      answer->MoveToInsertRow();
      copy(rows, *answer);
      answer->InsertRow();
    }
    rows.Close();
  }
  // Back before the first row, so that the caller's first Next lands on it. The answer becomes
  // read-only only after the last insert.
  answer->BeforeFirst();
  answer->SetConcurrency(rcReadOnly);
  // Stored even when empty, so a schema the provider lacks is not asked for again while the entry
  // stays in the cache.
  AddResultSetToCache(key, *answer);
  return answer;
}

// Copies the provider's column \p from into the answer's \p to, by type; a
// null stays null.
static void CopyText(IDbResultSet &source, const char *from, IDbResultSet &answer, const char *to) {
  if (!source.IsNullByName(from))
    answer.UpdateStringByName(to, source.GetStringByName(from));
}

static void CopyInteger(IDbResultSet &source, const char *from, IDbResultSet &answer,
                        const char *to) {
  if (!source.IsNullByName(from))
    answer.UpdateIntByName(to, source.GetIntByName(from));
}

static void CopyShort(IDbResultSet &source, const char *from, IDbResultSet &answer,
                      const char *to) {
  // Read as a 32-bit integer and cut to 16 bits, so values above 32767 wrap: 65535 becomes -1.
  if (!source.IsNullByName(from))
    answer.UpdateShortByName(to, static_cast<int16_t>(source.GetIntByName(from)));
}

static void CopyBoolean(IDbResultSet &source, const char *from, IDbResultSet &answer,
                        const char *to) {
  if (!source.IsNullByName(from))
    answer.UpdateBooleanByName(to, source.GetBooleanByName(from));
}

// The provider gives a type as ADO's code, which means nothing to the library's callers, so it is
// translated instead of copied. A null type leaves the answer's column untouched.
static void SqlType(IDbResultSet &source, const char *from, IDbResultSet &answer, const char *to) {
  if (!source.IsNullByName(from))
    answer.UpdateShortByName(
        to, static_cast<int16_t>(AdoTypeToSqlType(static_cast<int16_t>(source.GetIntByName(from)))));
}

std::shared_ptr<IDbResultSet>
TDbAdoDatabaseMetadata::GetProcedures(const std::string &catalog, const std::string &schemaPattern,
                                      const std::string &procedureNamePattern) {
  // The fourth restriction stays empty, so procedures of each type are returned.
  return SchemaQuery(
      ProceduresLayout, CacheKey("get-procedures", {catalog, schemaPattern, procedureNamePattern}),
      adSchemaProcedures, {catalog, schemaPattern, procedureNamePattern, ""},
      [](IDbResultSet &s, IDbResultSet &a) {
        CopyText(s, "PROCEDURE_CATALOG", a, "PROCEDURE_CAT");
        CopyText(s, "PROCEDURE_SCHEMA", a, "PROCEDURE_SCHEM");
        CopyText(s, "PROCEDURE_NAME", a, "PROCEDURE_NAME");
        CopyText(s, "DESCRIPTION", a, "REMARKS");
        // The provider counts the types from 1 and the library from 0: 1, 2 and 3 become 0, 1 and
        // 2.
        a.UpdateShortByName("PROCEDURE_TYPE",
                            static_cast<int16_t>(s.GetShortByName("PROCEDURE_TYPE") - 1));
      });
}

std::shared_ptr<IDbResultSet> TDbAdoDatabaseMetadata::GetProcedureColumns(
    const std::string &catalog, const std::string &schemaPattern,
    const std::string &procedureNamePattern, const std::string &columnNamePattern) {
  return SchemaQuery(
      ProcedureColumnsLayout,
      CacheKey("get-procedure-columns",
               {catalog, schemaPattern, procedureNamePattern, columnNamePattern}),
      adSchemaProcedureParameters, {catalog, schemaPattern, procedureNamePattern},
      [](IDbResultSet &s, IDbResultSet &a) {
        CopyText(s, "PROCEDURE_CATALOG", a, "PROCEDURE_CAT");
        CopyText(s, "PROCEDURE_SCHEMA", a, "PROCEDURE_SCHEM");
        CopyText(s, "PROCEDURE_NAME", a, "PROCEDURE_NAME");
        CopyText(s, "PARAMETER_NAME", a, "COLUMN_NAME");
        // OLE DB's 2 is input-output and 3 output; the library's the reverse.
        const int kind = s.GetIntByName("PARAMETER_TYPE");
        // Kinds 1 and 4 keep their numbers, and a kind outside 1 to 4 becomes 0.
        a.UpdateShortByName("COLUMN_TYPE", static_cast<int16_t>(kind == 1   ? 1
                                                                : kind == 2 ? 3
                                                                : kind == 3 ? 2
                                                                : kind == 4 ? 4
                                                                            : 0));
        SqlType(s, "DATA_TYPE", a, "DATA_TYPE");
        CopyText(s, "TYPE_NAME", a, "TYPE_NAME");
        CopyInteger(s, "NUMERIC_PRECISION", a, "PRECISION");
        CopyInteger(s, "CHARACTER_OCTET_LENGTH", a, "LENGTH");
        CopyShort(s, "NUMERIC_SCALE", a, "SCALE");
        // Three answers: 2 when the provider does not say, 1 when nulls are allowed, 0 when they
        // are not. The null test comes first, because reading a null as a boolean would lose the
        // difference.
        a.UpdateShortByName("NULLABLE", static_cast<int16_t>(s.IsNullByName("IS_NULLABLE") ? 2
                                                             : s.GetBooleanByName("IS_NULLABLE")
                                                                 ? 1
                                                                 : 0));
        CopyText(s, "DESCRIPTION", a, "REMARKS");
      });
}

std::shared_ptr<IDbResultSet> TDbAdoDatabaseMetadata::GetTables(const std::string &catalog,
                                                                const std::string &schemaPattern,
                                                                const std::string &tableNamePattern,
                                                                const TStringDynArray &types) {
  // The types travel as one restriction text: "TABLE" and "VIEW" become "TABLE,VIEW". With no
  // types the text is empty, BuildRestrictions sends none, and tables of each type come back.
  std::string joined;
  for (const std::string &type : types)
    joined += (joined.empty() ? "" : ",") + type;
  return SchemaQuery(TablesLayout,
                     CacheKey("get-tables", {catalog, schemaPattern, tableNamePattern}) +
                         ListKey(types),
                     adSchemaTables, {catalog, schemaPattern, tableNamePattern, joined},
                     [](IDbResultSet &s, IDbResultSet &a) {
                       CopyText(s, "TABLE_CATALOG", a, "TABLE_CAT");
                       CopyText(s, "TABLE_SCHEMA", a, "TABLE_SCHEM");
                       CopyText(s, "TABLE_NAME", a, "TABLE_NAME");
                       CopyText(s, "TABLE_TYPE", a, "TABLE_TYPE");
                       CopyText(s, "DESCRIPTION", a, "REMARKS");
                     });
}

std::shared_ptr<IDbResultSet> TDbAdoDatabaseMetadata::GetSchemas() {
  // Nothing narrows this question, so its key is a constant and the empty list leaves the rowset
  // unrestricted.
  return SchemaQuery(
      SchemasLayout, "get-schemas", adSchemaSchemata, {},
      [](IDbResultSet &s, IDbResultSet &a) { CopyText(s, "SCHEMA_NAME", a, "TABLE_SCHEM"); });
}

std::shared_ptr<IDbResultSet> TDbAdoDatabaseMetadata::GetCatalogs() {
  return SchemaQuery(
      CatalogsLayout, "get-catalogs", adSchemaCatalogs, {},
      [](IDbResultSet &s, IDbResultSet &a) { CopyText(s, "CATALOG_NAME", a, "TABLE_CAT"); });
}

// A fixed list, given without asking the provider; a type in it need not exist on the server
// behind.
std::shared_ptr<IDbResultSet> TDbAdoDatabaseMetadata::GetTableTypes() {
  return TableTypesAnswer({"ALIAS", "TABLE", "SYNONYM", "SYSTEM TABLE", "VIEW", "GLOBAL TEMPORARY",
                           "LOCAL TEMPORARY", "SYSTEM VIEW"});
}

std::shared_ptr<IDbResultSet> TDbAdoDatabaseMetadata::GetColumns(
    const std::string &catalog, const std::string &schemaPattern,
    const std::string &tableNamePattern, const std::string &columnNamePattern) {
  // The one question that passes a sort: the rows come in the order of the table's columns, while
  // the others keep the provider's order.
  return SchemaQuery(
      ColumnsLayout,
      CacheKey("get-columns", {catalog, schemaPattern, tableNamePattern, columnNamePattern}),
      adSchemaColumns, {catalog, schemaPattern, tableNamePattern, columnNamePattern},
      [](IDbResultSet &s, IDbResultSet &a) {
        // Catalog and schema are set to empty texts, neither null nor the provider's values, so
        // callers must take them from their own question.
        a.UpdateStringByName("TABLE_CAT", "");
        a.UpdateStringByName("TABLE_SCHEM", "");
        CopyText(s, "TABLE_NAME", a, "TABLE_NAME");
        CopyText(s, "COLUMN_NAME", a, "COLUMN_NAME");
        // Size and buffer length both come from the length in characters: a VARCHAR(50) gives 50
        // twice. A column without such a length, such as an integer, leaves both null.
        CopyInteger(s, "CHARACTER_MAXIMUM_LENGTH", a, "COLUMN_SIZE");
        CopyInteger(s, "CHARACTER_MAXIMUM_LENGTH", a, "BUFFER_LENGTH");
        CopyInteger(s, "NUMERIC_SCALE", a, "DECIMAL_DIGITS");
        CopyShort(s, "NUMERIC_PRECISION", a, "NUM_PREC_RADIX");
        // NULLABLE is the number 1 or 0 made from the provider's boolean, while IS_NULLABLE
        // further down is the same value as text.
        a.UpdateIntByName("NULLABLE", s.GetBooleanByName("IS_NULLABLE") ? 1 : 0);
        CopyText(s, "DESCRIPTION", a, "REMARKS");
        CopyText(s, "COLUMN_DEFAULT", a, "COLUMN_DEF");
        CopyShort(s, "DATETIME_PRECISION", a, "SQL_DATETIME_SUB");
        CopyInteger(s, "CHARACTER_OCTET_LENGTH", a, "CHAR_OCTET_LENGTH");
        CopyInteger(s, "ORDINAL_POSITION", a, "ORDINAL_POSITION");
        CopyText(s, "IS_NULLABLE", a, "IS_NULLABLE");
      },
      "ORDINAL_POSITION");
}

// The columns that both privilege rowsets share. GetTablePrivileges passes this function itself as
// its row copy, and GetColumnPrivileges calls it and adds the column's name, so a change here
// reaches both answers.
static void CopyPrivilege(IDbResultSet &s, IDbResultSet &a) {
  CopyText(s, "TABLE_CATALOG", a, "TABLE_CAT");
  CopyText(s, "TABLE_SCHEMA", a, "TABLE_SCHEM");
  CopyText(s, "TABLE_NAME", a, "TABLE_NAME");
  CopyText(s, "GRANTOR", a, "GRANTOR");
  CopyText(s, "GRANTEE", a, "GRANTEE");
  CopyText(s, "PRIVILEGE_TYPE", a, "PRIVILEGE");
  // The provider's boolean becomes a word, since the library's column is a text.
  a.UpdateStringByName("IS_GRANTABLE", s.GetBooleanByName("IS_GRANTABLE") ? "YES" : "NO");
}

std::shared_ptr<IDbResultSet> TDbAdoDatabaseMetadata::GetColumnPrivileges(
    const std::string &catalog, const std::string &schema, const std::string &table,
    const std::string &columnNamePattern) {
  return SchemaQuery(ColumnPrivilegesLayout,
                     CacheKey("get-column-privileges", {catalog, schema, table, columnNamePattern}),
                     adSchemaColumnPrivileges, {catalog, schema, table, columnNamePattern},
                     [](IDbResultSet &s, IDbResultSet &a) {
                       CopyPrivilege(s, a);
                       CopyText(s, "COLUMN_NAME", a, "COLUMN_NAME");
                     });
}

std::shared_ptr<IDbResultSet>
TDbAdoDatabaseMetadata::GetTablePrivileges(const std::string &catalog,
                                           const std::string &schemaPattern,
                                           const std::string &tableNamePattern) {
  return SchemaQuery(TablePrivilegesLayout,
                     CacheKey("get-table-privileges", {catalog, schemaPattern, tableNamePattern}),
                     adSchemaTablePrivileges, {catalog, schemaPattern, tableNamePattern},
                     CopyPrivilege);
}

// Reads the columns rowset and keeps only some rows. SchemaQuery inserts a row for each one it
// reads, so its steps are repeated here with a test in front; a change to caching or finishing
// there has to be made here too.
std::shared_ptr<IDbResultSet> TDbAdoDatabaseMetadata::GetVersionColumns(const std::string &catalog,
                                                                        const std::string &schema,
                                                                        const std::string &table) {
  const std::string key = CacheKey("get-version-columns", {catalog, schema, table});
  if (auto cached = GetResultSetFromCache(key))
    return cached;
  std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(VersionColumnsLayout);
  // Restrictions stop at position 2, the table, so that each column of it comes back to be tested.
  if (auto recordset = OpenSchemaRowset(adSchemaColumns, {catalog, schema, table}, 2)) {
    TDbAdoResultSet s(nullptr, recordset, "");
    while (s.Next()) {
      // Flags of 0x210 have the bit and are kept; flags of 0x10 are passed over. The test stands
      // before MoveToInsertRow, so a skipped column leaves no half-filled row.
      if ((s.GetIntByName("COLUMN_FLAGS") & 0x200) == 0) // only row-version columns
        continue;
      answer->MoveToInsertRow();
      answer->UpdateShortByName("SCOPE", 0);
      CopyText(s, "COLUMN_NAME", *answer, "COLUMN_NAME");
      SqlType(s, "DATA_TYPE", *answer, "DATA_TYPE");
      CopyText(s, "TYPE_NAME", *answer, "TYPE_NAME");
      CopyInteger(s, "CHARACTER_OCTET_LENGTH", *answer, "COLUMN_SIZE");
      CopyInteger(s, "CHARACTER_OCTET_LENGTH", *answer, "BUFFER_LENGTH");
      CopyShort(s, "NUMERIC_SCALE", *answer, "DECIMAL_DIGITS");
      answer->UpdateShortByName("PSEUDO_COLUMN", 0);
      answer->InsertRow();
    }
    s.Close();
  }
  // The same ending as in SchemaQuery; a table without a row-version column is stored as an empty
  // answer.
  answer->BeforeFirst();
  answer->SetConcurrency(rcReadOnly);
  AddResultSetToCache(key, *answer);
  return answer;
}

std::shared_ptr<IDbResultSet> TDbAdoDatabaseMetadata::GetPrimaryKeys(const std::string &catalog,
                                                                     const std::string &schema,
                                                                     const std::string &table) {
  return SchemaQuery(PrimaryKeysLayout, CacheKey("get-primary-keys", {catalog, schema, table}),
                     adSchemaPrimaryKeys, {catalog, schema, table},
                     [](IDbResultSet &s, IDbResultSet &a) {
                       CopyText(s, "TABLE_CATALOG", a, "TABLE_CAT");
                       CopyText(s, "TABLE_SCHEMA", a, "TABLE_SCHEM");
                       CopyText(s, "TABLE_NAME", a, "TABLE_NAME");
                       CopyText(s, "COLUMN_NAME", a, "COLUMN_NAME");
                       CopyShort(s, "ORDINAL", a, "KEY_SEQ");
                       // The column is looked up first because not each provider's rowset has
                       // PK_NAME, and reading a missing column by name would fail the whole
                       // question. Without it the answer's name stays null.
                       if (s.FindColumn("PK_NAME") > 0)
                         CopyText(s, "PK_NAME", a, "PK_NAME");
                     });
}

std::shared_ptr<IDbResultSet> TDbAdoDatabaseMetadata::GetImportedKeys(const std::string &catalog,
                                                                      const std::string &schema,
                                                                      const std::string &table) {
  // The given table is the one holding the foreign keys, so it fills the last three places, and
  // the empty primary side restricts nothing. The answer shares its cache entry with the equal
  // GetCrossReference call.
  return GetCrossReference("", "", "", catalog, schema, table);
}

std::shared_ptr<IDbResultSet> TDbAdoDatabaseMetadata::GetExportedKeys(const std::string &catalog,
                                                                      const std::string &schema,
                                                                      const std::string &table) {
  // The mirror of GetImportedKeys: the given table is the referenced one, and the keys pointing at
  // it may come from other tables.
  return GetCrossReference(catalog, schema, table, "", "", "");
}

std::shared_ptr<IDbResultSet> TDbAdoDatabaseMetadata::GetCrossReference(
    const std::string &primaryCatalog, const std::string &primarySchema,
    const std::string &primaryTable, const std::string &foreignCatalog,
    const std::string &foreignSchema, const std::string &foreignTable) {
  // The list follows the rowset's own order, primary side at positions 0 to 2 and foreign side at
  // 3 to 5. For the imported keys of "orders" only positions 3 to 5 can carry text, and of those
  // only the ones the provider supports.
  return SchemaQuery(
      CrossReferenceLayout,
      CacheKey("get-cross-reference", {primaryCatalog, primarySchema, primaryTable, foreignCatalog,
                                       foreignSchema, foreignTable}),
      adSchemaForeignKeys,
      {primaryCatalog, primarySchema, primaryTable, foreignCatalog, foreignSchema, foreignTable},
      [](IDbResultSet &s, IDbResultSet &a) {
        CopyText(s, "PK_TABLE_CATALOG", a, "PKTABLE_CAT");
        CopyText(s, "PK_TABLE_SCHEMA", a, "PKTABLE_SCHEM");
        CopyText(s, "PK_TABLE_NAME", a, "PKTABLE_NAME");
        CopyText(s, "PK_COLUMN_NAME", a, "PKCOLUMN_NAME");
        CopyText(s, "FK_TABLE_CATALOG", a, "FKTABLE_CAT");
        CopyText(s, "FK_TABLE_SCHEMA", a, "FKTABLE_SCHEM");
        CopyText(s, "FK_TABLE_NAME", a, "FKTABLE_NAME");
        CopyText(s, "FK_COLUMN_NAME", a, "FKCOLUMN_NAME");
        // A key over several columns gives one row per column, and the ordinal tells their order
        // within the key.
        CopyShort(s, "ORDINAL", a, "KEY_SEQ");
        CopyText(s, "FK_NAME", a, "FK_NAME");
        CopyText(s, "PK_NAME", a, "PK_NAME");
        CopyInteger(s, "DEFERRABILITY", a, "DEFERRABILITY");
      });
}

std::shared_ptr<IDbResultSet> TDbAdoDatabaseMetadata::GetTypeInfo() {
  return SchemaQuery(TypeInfoLayout, "get-type-info", adSchemaProviderTypes, {},
                     [](IDbResultSet &s, IDbResultSet &a) {
                       CopyText(s, "TYPE_NAME", a, "TYPE_NAME");
                       // Goes through the same translation as in the column answers, so a caller
                       // can match a column's type with an entry of this list.
                       SqlType(s, "DATA_TYPE", a, "DATA_TYPE");
                       // PRECISION here and AUTO_INCREMENT below are constants, not read from the
                       // rowset: the 0 says nothing about a type's real limit.
                       a.UpdateIntByName("PRECISION", 0);
                       CopyText(s, "LITERAL_PREFIX", a, "LITERAL_PREFIX");
                       CopyText(s, "LITERAL_SUFFIX", a, "LITERAL_SUFFIX");
                       CopyText(s, "CREATE_PARAMS", a, "CREATE_PARAMS");
                       a.UpdateShortByName("NULLABLE", s.GetBooleanByName("IS_NULLABLE") ? 1 : 0);
                       CopyBoolean(s, "CASE_SENSITIVE", a, "CASE_SENSITIVE");
                       CopyShort(s, "SEARCHABLE", a, "SEARCHABLE");
                       CopyBoolean(s, "UNSIGNED_ATTRIBUTE", a, "UNSIGNED_ATTRIBUTE");
                       CopyBoolean(s, "FIXED_PREC_SCALE", a, "FIXED_PREC_SCALE");
                       a.UpdateBooleanByName("AUTO_INCREMENT", false);
                       CopyText(s, "LOCAL_TYPE_NAME", a, "LOCAL_TYPE_NAME");
                       CopyShort(s, "MINIMUM_SCALE", a, "MINIMUM_SCALE");
                       CopyShort(s, "MAXIMUM_SCALE", a, "MAXIMUM_SCALE");
                     });
}

std::shared_ptr<IDbResultSet> TDbAdoDatabaseMetadata::GetIndexInfo(const std::string &catalog,
                                                                   const std::string &schema,
                                                                   const std::string &table,
                                                                   bool unique, bool approximate) {
  // The table is the fifth restriction of the indexes rowset, after the index's name and type.
  // Those two are held by empty texts; without them the table's name would be taken for an index's
  // name.
  return SchemaQuery(
      IndexInfoLayout,
      CacheKey("get-index-info", {catalog, schema, table, BoolKey(unique), BoolKey(approximate)}),
      adSchemaIndexes, {catalog, schema, "", "", table}, [](IDbResultSet &s, IDbResultSet &a) {
        CopyText(s, "TABLE_CATALOG", a, "TABLE_CAT");
        CopyText(s, "TABLE_SCHEMA", a, "TABLE_SCHEM");
        CopyText(s, "TABLE_NAME", a, "TABLE_NAME");
        // The provider says whether the index is unique and the library asks the opposite, so the
        // value is turned round.
        a.UpdateBooleanByName("NON_UNIQUE", !s.GetBooleanByName("UNIQUE"));
        CopyText(s, "INDEX_CATALOG", a, "INDEX_QUALIFIER");
        CopyText(s, "INDEX_NAME", a, "INDEX_NAME");
        CopyShort(s, "TYPE", a, "TYPE");
        CopyShort(s, "ORDINAL_POSITION", a, "ORDINAL_POSITION");
        CopyText(s, "COLUMN_NAME", a, "COLUMN_NAME");
        CopyInteger(s, "CARDINALITY", a, "CARDINALITY");
        CopyInteger(s, "PAGES", a, "PAGES");
        CopyText(s, "FILTER_CONDITION", a, "FILTER_CONDITION");
      });
}
} // namespace vekt::db::ado
