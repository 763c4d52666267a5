#include "db/drivers/dblib/metadata.h"

#include "db/drivers/dblib/utils.h"
#include "platform/runtime/format.h"

#include <initializer_list>
#include <utility>

namespace vekt::db::dblib {
using enum TDbSQLType;

namespace {
// An answer column and the procedure's column it is copied from (null: the
// column of the same name).
using Copies = std::initializer_list<std::pair<const char *, const char *>>;

/// The value of \p from in \p row into \p to of \p answer, read as the
/// answer's column type; a null stays null.
void CopyColumn(IDbResultSet &row, IDbResultSet &answer, int layout, const char *to,
                const char *from) {
  const std::string source = from ? from : to;
  TDbSQLType type = stString;
  for (const TDbMetadataColumnDef &def : CatalogLayout(layout))
    if (std::string(def.Name) == to)
      type = def.SQLType;
  switch (type) {
  case stShort:
    answer.UpdateShortByName(to, row.GetShortByName(source));
    break;
  case stInteger:
    answer.UpdateIntByName(to, row.GetIntByName(source));
    break;
  case stBoolean:
    answer.UpdateBooleanByName(to, row.GetIntByName(source) == 1);
    break;
  default:
    answer.UpdateStringByName(to, row.GetStringByName(source));
  }
  if (row.WasNull())
    answer.UpdateNullByName(to);
}

void CopyColumns(IDbResultSet &row, IDbResultSet &answer, int layout, Copies copies) {
  for (const auto &[to, from] : copies)
    CopyColumn(row, answer, layout, to, from);
}

/// 2, then 0 for IS_NULLABLE "NO" and 1 for "YES".
int16_t Nullable(IDbResultSet &row) {
  const std::string isNullable = row.GetStringByName("IS_NULLABLE");
  return isNullable == "NO" ? 0 : isNullable == "YES" ? 1 : 2;
}

/// The second query of the columns: the rows of \p sql matched by position
/// to the answer's; \p computed tells the MS query's iscomputed column.
void MarkColumns(IDbStatement &statement, IDbResultSet &answer, const std::string &sql,
                 bool computed) {
  std::shared_ptr<IDbResultSet> rows = statement.ExecuteQuery(sql);
  while (rows && rows->Next() && answer.Next()) {
    const int status = rows->GetIntByName("status");
    const int type = rows->GetIntByName("type");
    const bool isComputed = computed && rows->GetIntByName("iscomputed") != 0;
    const bool autoIncrement = (status & 0xFF & 128) != 0;
    const bool writable = (status & 128) == 0 && type != 37 && !isComputed;
    answer.UpdateBooleanByName("AUTO_INCREMENT", autoIncrement);
    answer.UpdateNullByName("CASE_SENSITIVE");
    if (computed) {
      if (isComputed)
        answer.UpdateBooleanByName("SEARCHABLE", false);
    } else {
      answer.UpdateBooleanByName("SEARCHABLE", type != 34 && type != 35);
    }
    answer.UpdateBooleanByName("WRITABLE", writable);
    answer.UpdateBooleanByName("DEFINITELYWRITABLE", writable);
    answer.UpdateBooleanByName("READONLY", !writable);
    if (autoIncrement) {
      answer.UpdateIntByName("NULLABLE", 1);
      answer.UpdateStringByName("IS_NULLABLE", "YES");
    }
    answer.UpdateRow();
  }
  if (rows)
    rows->Close();
}

/// Procedure column kinds by the procedure's value: [0] is what 0 gives.
int16_t ColumnType(int value, int16_t zero) {
  static constexpr int16_t kinds[] = {0, 1, 3, 0, 3, 4};
  return value == 0 ? zero : value >= 1 && value <= 5 ? kinds[value] : 0;
}

void CopyDataType(IDbResultSet &row, IDbResultSet &answer) {
  answer.UpdateShortByName(
      "DATA_TYPE", static_cast<int16_t>(ConvertODBCToSqlType(row.GetIntByName("DATA_TYPE"))));
}

/// The type-info columns; FIXED_PREC_SCALE from \p fixedPrecScale.
void CopyTypeInfo(IDbResultSet &row, IDbResultSet &answer, const char *fixedPrecScale) {
  CopyColumns(row, answer, 16,
              {{"TYPE_NAME", nullptr},
               {"PRECISION", nullptr},
               {"LITERAL_PREFIX", nullptr},
               {"LITERAL_SUFFIX", nullptr},
               {"CREATE_PARAMS", nullptr},
               {"NULLABLE", nullptr},
               {"CASE_SENSITIVE", nullptr},
               {"SEARCHABLE", nullptr},
               {"UNSIGNED_ATTRIBUTE", nullptr},
               {"FIXED_PREC_SCALE", fixedPrecScale},
               {"AUTO_INCREMENT", nullptr},
               {"LOCAL_TYPE_NAME", nullptr},
               {"MINIMUM_SCALE", nullptr},
               {"MAXIMUM_SCALE", nullptr},
               {"SQL_DATA_TYPE", nullptr},
               {"SQL_DATETIME_SUB", nullptr},
               {"NUM_PREC_RADIX", nullptr}});
  CopyDataType(row, answer);
}

/// The key-reference columns of Sybase's procedures, all by the same names.
void CopySybaseKeys(IDbResultSet &row, IDbResultSet &answer) {
  CopyColumns(row, answer, 15,
              {{"PKTABLE_CAT", nullptr},
               {"PKTABLE_SCHEM", nullptr},
               {"PKTABLE_NAME", nullptr},
               {"PKCOLUMN_NAME", nullptr},
               {"FKTABLE_CAT", nullptr},
               {"FKTABLE_SCHEM", nullptr},
               {"FKTABLE_NAME", nullptr},
               {"FKCOLUMN_NAME", nullptr},
               {"KEY_SEQ", nullptr},
               {"UPDATE_RULE", nullptr},
               {"DELETE_RULE", nullptr},
               {"FK_NAME", nullptr},
               {"PK_NAME", nullptr},
               {"DEFERRABILITY", nullptr}});
}
} // namespace

std::string TDbDBLibDatabaseMetadata::GetNumericFunctions() {
  return "ABS,ACOS,ASIN,ATAN,ATN2,CEILING,COS,COT,DEGREES,EXP,FLOOR,LOG,LOG10,PI,POWER,RADIANS,"
         "RAND,ROUND,SIGN,SIN,SQUARE,SQRT,TAN";
}

std::string TDbDBLibDatabaseMetadata::GetStringFunctions() {
  return "ASCII,CHAR,CHARINDEX,DIFFERENCE,LEFT,LEN,LOWER,LTRIM,NCHAR,PATINDEX,REPLACE,QUOTENAME,"
         "REPLICATE,REVERSE,RIGHT,RTRIM,SOUNDEX,SPACE,STR,STUFF,SUBSTRING,UNICODE,UPPER";
}

std::string TDbDBLibDatabaseMetadata::GetSystemFunctions() {
  return "APP_NAME,CASE,CAST,CONVERT,COALESCE,CURRENT_TIMESTAMP,CURRENT_USER,DATALENGTH,@@ERROR,"
         "FORMATMESSAGE,GETANSINULL,HOST_ID,HOST_NAME,IDENT_INCR,IDENT_SEED,@@IDENTITY,IDENTITY,"
         "ISDATE,ISNULL,ISNUMERIC,NEWID,NULLIF,PARSENAME,PERMISSIONS,@@ROWCOUNT,SESSION_USER,"
         "STATS_DATE,SYSTEM_USER,@@TRANCOUNT,USER_NAME";
}

std::string TDbDBLibDatabaseMetadata::GetTimeDateFunctions() {
  return "DATEADD,DATEDIFF,DATENAME,DATEPART,DAY,GETDATE,MONTH,YEAR";
}

std::string TDbDBLibDatabaseMetadata::Quoted(const std::string &value, const std::string &empty) {
  if (value.empty())
    return empty;
  std::string quoted = "'";
  for (char c : value) {
    quoted += c;
    if (c == '\'')
      quoted += c;
  }
  return quoted + "'";
}

std::string TDbDBLibDatabaseMetadata::QuotedList(const std::vector<std::string> &items) {
  if (items.empty())
    return "null";
  std::string list;
  for (const std::string &item : items)
    list += (list.empty() ? "" : ",") + Quoted(item, "''");
  return "\"" + list + "\"";
}

std::shared_ptr<IDbStatement> TDbDBLibDatabaseMetadata::GetStatement() {
  return GetConnection()->CreateStatement();
}

std::shared_ptr<IDbResultSet>
TDbDBLibDatabaseMetadata::Catalog(int layout, const std::string &key, const std::string &sql,
                                  const Filler &fill,
                                  const std::function<void(IDbResultSet &)> &then) {
  return CatalogFromQuery(
      layout, key, sql,
      [&](IDbResultSet &row, TDbVirtualResultSet &answer) {
        answer.MoveToInsertRow();
        fill(row, answer);
        answer.InsertRow();
      },
      then);
}

std::shared_ptr<IDbResultSet> TDbDBLibDatabaseMetadata::GetTableTypes() {
  return TableTypesAnswer({"SYSTEM TABLE", "TABLE", "VIEW"});
}

// ---- MS SQL Server ----

std::shared_ptr<IDbResultSet>
TDbMsSqlDatabaseMetadata::GetProcedures(const std::string &catalog,
                                        const std::string &schemaPattern,
                                        const std::string &procedureNamePattern) {
  return Catalog(
      1, runtime::Format("get-procedures:%s:%s:%s", catalog, schemaPattern, procedureNamePattern),
      runtime::Format("exec sp_stored_procedures %s, %s, %s", Quoted(procedureNamePattern),
                      Quoted(schemaPattern), Quoted(catalog)),
      [](IDbResultSet &row, IDbResultSet &answer) {
        CopyColumns(row, answer, 1,
                    {{"PROCEDURE_CAT", "PROCEDURE_QUALIFIER"},
                     {"PROCEDURE_SCHEM", "PROCEDURE_OWNER"},
                     {"PROCEDURE_NAME", nullptr},
                     {"REMARKS", nullptr}});
        answer.UpdateShortByName("PROCEDURE_TYPE", 0);
      });
}

std::shared_ptr<IDbResultSet> TDbMsSqlDatabaseMetadata::GetProcedureColumns(
    const std::string &catalog, const std::string &schemaPattern,
    const std::string &procedureNamePattern, const std::string &columnNamePattern) {
  return Catalog(
      2,
      runtime::Format("get-procedure-columns:%s:%s:%s:%s", catalog, schemaPattern,
                      procedureNamePattern, columnNamePattern),
      runtime::Format("exec sp_sproc_columns %s, %s, %s, %s", Quoted(procedureNamePattern),
                      Quoted(schemaPattern), Quoted(catalog), Quoted(columnNamePattern)),
      [](IDbResultSet &row, IDbResultSet &answer) {
        CopyColumns(row, answer, 2,
                    {{"PROCEDURE_CAT", "PROCEDURE_QUALIFIER"},
                     {"PROCEDURE_SCHEM", "PROCEDURE_OWNER"},
                     {"PROCEDURE_NAME", nullptr},
                     {"COLUMN_NAME", nullptr},
                     {"TYPE_NAME", nullptr},
                     {"PRECISION", nullptr},
                     {"LENGTH", nullptr},
                     {"SCALE", nullptr},
                     {"RADIX", nullptr},
                     {"REMARKS", nullptr}});
        answer.UpdateShortByName("COLUMN_TYPE", ColumnType(row.GetIntByName("COLUMN_TYPE"), 0));
        CopyDataType(row, answer);
        answer.UpdateShortByName("NULLABLE", Nullable(row));
      });
}

std::shared_ptr<IDbResultSet>
TDbMsSqlDatabaseMetadata::GetTables(const std::string &catalog, const std::string &schemaPattern,
                                    const std::string &tableNamePattern,
                                    const TStringDynArray &types) {
  return Catalog(3,
                 runtime::Format("get-tables:%s:%s:%s%s", catalog, schemaPattern, tableNamePattern,
                                 ListKey(types)),
                 runtime::Format("exec sp_tables %s, %s, %s, %s", Quoted(tableNamePattern),
                                 Quoted(schemaPattern), Quoted(catalog), QuotedList(types)),
                 [](IDbResultSet &row, IDbResultSet &answer) {
                   CopyColumns(row, answer, 3,
                               {{"TABLE_CAT", "TABLE_QUALIFIER"},
                                {"TABLE_SCHEM", "TABLE_OWNER"},
                                {"TABLE_NAME", nullptr},
                                {"TABLE_TYPE", nullptr},
                                {"REMARKS", nullptr}});
                 });
}

std::shared_ptr<IDbResultSet> TDbMsSqlDatabaseMetadata::GetSchemas() {
  return Catalog(4, "get-schemas", "select name as TABLE_OWNER from sysusers where islogin = 1",
                 [](IDbResultSet &row, IDbResultSet &answer) {
                   CopyColumns(row, answer, 4, {{"TABLE_SCHEM", "TABLE_OWNER"}});
                 });
}

std::shared_ptr<IDbResultSet> TDbMsSqlDatabaseMetadata::GetCatalogs() {
  return Catalog(5, "get-catalogs", "exec sp_databases",
                 [](IDbResultSet &row, IDbResultSet &answer) {
                   CopyColumns(row, answer, 5, {{"TABLE_CAT", "DATABASE_NAME"}});
                 });
}

std::shared_ptr<IDbResultSet>
TDbMsSqlDatabaseMetadata::GetColumns(const std::string &catalog, const std::string &schemaPattern,
                                     const std::string &tableNamePattern,
                                     const std::string &columnNamePattern) {
  return Catalog(
      7,
      runtime::Format("get-columns:%s:%s:%s:%s", catalog, schemaPattern, tableNamePattern,
                      columnNamePattern),
      runtime::Format("exec sp_columns %s, %s, %s, %s", Quoted(tableNamePattern),
                      Quoted(schemaPattern), Quoted(catalog), Quoted(columnNamePattern)),
      [](IDbResultSet &row, IDbResultSet &answer) {
        CopyColumns(row, answer, 7,
                    {{"TABLE_CAT", "TABLE_QUALIFIER"},
                     {"TABLE_SCHEM", "TABLE_OWNER"},
                     {"TABLE_NAME", nullptr},
                     {"COLUMN_NAME", nullptr},
                     {"TYPE_NAME", nullptr},
                     {"COLUMN_SIZE", "LENGTH"},
                     {"BUFFER_LENGTH", "LENGTH"},
                     {"DECIMAL_DIGITS", "SCALE"},
                     {"NUM_PREC_RADIX", "RADIX"},
                     {"REMARKS", nullptr},
                     {"COLUMN_DEF", nullptr},
                     {"SQL_DATA_TYPE", nullptr},
                     {"SQL_DATETIME_SUB", nullptr},
                     {"CHAR_OCTET_LENGTH", nullptr},
                     {"ORDINAL_POSITION", nullptr},
                     {"IS_NULLABLE", nullptr}});
        answer.UpdateNullByName("DATA_TYPE");
        answer.UpdateIntByName("NULLABLE", Nullable(row));
        const int ssType = row.GetIntByName("SS_DATA_TYPE");
        answer.UpdateBooleanByName("SEARCHABLE", ssType != 34 && ssType != 35);
      },
      [&](IDbResultSet &answer) {
        MarkColumns(
            *GetStatement(), answer,
            runtime::Format("select c.colid, c.name, c.type, c.prec, c.scale, c.colstat, "
                            "c.status, c.iscomputed from syscolumns c inner join "
                            "sysobjects o on (o.id = c.id) where o.name = %s order by colid",
                            Quoted(tableNamePattern)),
            true);
      });
}

std::shared_ptr<IDbResultSet> TDbMsSqlDatabaseMetadata::GetPrimaryKeys(const std::string &catalog,
                                                                       const std::string &schema,
                                                                       const std::string &table) {
  return Catalog(
      12, runtime::Format("get-primary-keys:%s:%s:%s", catalog, schema, table),
      runtime::Format("exec sp_pkeys %s, %s, %s", Quoted(table), Quoted(schema), Quoted(catalog)),
      [](IDbResultSet &row, IDbResultSet &answer) {
        CopyColumns(row, answer, 12,
                    {{"TABLE_CAT", "TABLE_QUALIFIER"},
                     {"TABLE_SCHEM", "TABLE_OWNER"},
                     {"TABLE_NAME", nullptr},
                     {"COLUMN_NAME", nullptr},
                     {"KEY_SEQ", nullptr},
                     {"PK_NAME", nullptr}});
      });
}

std::shared_ptr<IDbResultSet>
TDbMsSqlDatabaseMetadata::GetColumnPrivileges(const std::string &catalog, const std::string &schema,
                                              const std::string &table,
                                              const std::string &columnNamePattern) {
  return Catalog(8,
                 runtime::Format("get-column-privileges:%s:%s:%s:%s", catalog, schema, table,
                                 columnNamePattern),
                 runtime::Format("exec sp_column_privileges %s, %s, %s, %s", Quoted(table),
                                 Quoted(schema), Quoted(catalog), Quoted(columnNamePattern)),
                 [](IDbResultSet &row, IDbResultSet &answer) {
                   CopyColumns(row, answer, 8,
                               {{"TABLE_CAT", "TABLE_QUALIFIER"},
                                {"TABLE_SCHEM", "TABLE_OWNER"},
                                {"TABLE_NAME", nullptr},
                                {"COLUMN_NAME", nullptr},
                                {"GRANTOR", nullptr},
                                {"GRANTEE", nullptr},
                                {"PRIVILEGE", nullptr},
                                {"IS_GRANTABLE", nullptr}});
                 });
}

std::shared_ptr<IDbResultSet>
TDbMsSqlDatabaseMetadata::GetTablePrivileges(const std::string &catalog,
                                             const std::string &schemaPattern,
                                             const std::string &tableNamePattern) {
  return Catalog(
      9, runtime::Format("get-table-privileges:%s:%s:%s", catalog, schemaPattern, tableNamePattern),
      runtime::Format("exec sp_table_privileges %s, %s, %s", Quoted(tableNamePattern),
                      Quoted(schemaPattern), Quoted(catalog)),
      [](IDbResultSet &row, IDbResultSet &answer) {
        CopyColumns(row, answer, 9,
                    {{"TABLE_CAT", "TABLE_QUALIFIER"},
                     {"TABLE_SCHEM", "TABLE_OWNER"},
                     {"TABLE_NAME", nullptr},
                     {"GRANTOR", nullptr},
                     {"GRANTEE", nullptr},
                     {"PRIVILEGE", nullptr},
                     {"IS_GRANTABLE", nullptr}});
      });
}

std::shared_ptr<IDbResultSet>
TDbMsSqlDatabaseMetadata::GetVersionColumns(const std::string &catalog, const std::string &schema,
                                            const std::string &table) {
  return Catalog(11, runtime::Format("get-version-columns:%s:%s:%s", catalog, schema, table),
                 runtime::Format("exec sp_special_columns %s, %s, %s, %s", Quoted(table),
                                 Quoted(schema), Quoted(catalog), "'V'"),
                 [](IDbResultSet &row, IDbResultSet &answer) {
                   CopyColumns(row, answer, 11,
                               {{"SCOPE", nullptr},
                                {"COLUMN_NAME", nullptr},
                                {"TYPE_NAME", nullptr},
                                {"COLUMN_SIZE", "LENGTH"},
                                {"BUFFER_LENGTH", "LENGTH"},
                                {"DECIMAL_DIGITS", "SCALE"},
                                {"PSEUDO_COLUMN", nullptr}});
                   CopyDataType(row, answer);
                 });
}

std::shared_ptr<IDbResultSet> TDbMsSqlDatabaseMetadata::GetImportedKeys(const std::string &catalog,
                                                                        const std::string &schema,
                                                                        const std::string &table) {
  return GetCrossReference("", "", "", catalog, schema, table);
}

std::shared_ptr<IDbResultSet> TDbMsSqlDatabaseMetadata::GetExportedKeys(const std::string &catalog,
                                                                        const std::string &schema,
                                                                        const std::string &table) {
  return GetCrossReference(catalog, schema, table, "", "", "");
}

std::shared_ptr<IDbResultSet> TDbMsSqlDatabaseMetadata::GetCrossReference(
    const std::string &primaryCatalog, const std::string &primarySchema,
    const std::string &primaryTable, const std::string &foreignCatalog,
    const std::string &foreignSchema, const std::string &foreignTable) {
  return Catalog(
      15,
      runtime::Format("get-cross-reference:%s:%s:%s:%s:%s:%s", primaryCatalog, primarySchema,
                      primaryTable, foreignCatalog, foreignSchema, foreignTable),
      runtime::Format("exec sp_fkeys %s, %s, %s, %s, %s, %s", Quoted(primaryTable),
                      Quoted(primarySchema), Quoted(primaryCatalog), Quoted(foreignTable),
                      Quoted(foreignSchema), Quoted(foreignCatalog)),
      [](IDbResultSet &row, IDbResultSet &answer) {
        CopyColumns(row, answer, 15,
                    {{"PKTABLE_CAT", "PKTABLE_QUALIFIER"},
                     {"PKTABLE_SCHEM", "PKTABLE_OWNER"},
                     {"PKTABLE_NAME", nullptr},
                     {"PKCOLUMN_NAME", nullptr},
                     {"FKTABLE_CAT", "FKTABLE_QUALIFIER"},
                     {"FKTABLE_SCHEM", "FKTABLE_OWNER"},
                     {"FKTABLE_NAME", nullptr},
                     {"FKCOLUMN_NAME", nullptr},
                     {"KEY_SEQ", nullptr},
                     {"UPDATE_RULE", nullptr},
                     {"DELETE_RULE", nullptr},
                     {"FK_NAME", nullptr},
                     {"PK_NAME", nullptr}});
        answer.UpdateShortByName("DEFERRABILITY", 0);
      });
}

std::shared_ptr<IDbResultSet> TDbMsSqlDatabaseMetadata::GetTypeInfo() {
  return Catalog(
      16, "get-type-info", "exec sp_datatype_info",
      [](IDbResultSet &row, IDbResultSet &answer) { CopyTypeInfo(row, answer, "MONEY"); });
}

std::shared_ptr<IDbResultSet>
TDbMsSqlDatabaseMetadata::GetIndexInfo(const std::string &catalog, const std::string &schema,
                                       const std::string &table, bool unique, bool approximate) {
  return Catalog(17,
                 runtime::Format("get-index-info:%s:%s:%s:%s:%s", catalog, schema, table,
                                 BoolKey(unique), BoolKey(approximate)),
                 runtime::Format("exec sp_statistics %s, %s, %s, '%%', %s, %s", Quoted(table),
                                 Quoted(schema), Quoted(catalog), unique ? "'Y'" : "'N'",
                                 approximate ? "'Q'" : "'E'"),
                 [](IDbResultSet &row, IDbResultSet &answer) {
                   CopyColumns(row, answer, 17,
                               {{"TABLE_CAT", "TABLE_QUALIFIER"},
                                {"TABLE_SCHEM", "TABLE_OWNER"},
                                {"TABLE_NAME", nullptr},
                                {"NON_UNIQUE", nullptr},
                                {"INDEX_QUALIFIER", nullptr},
                                {"INDEX_NAME", nullptr},
                                {"TYPE", nullptr},
                                {"ORDINAL_POSITION", "SEQ_IN_INDEX"},
                                {"COLUMN_NAME", nullptr},
                                {"ASC_OR_DESC", "COLLATION"},
                                {"CARDINALITY", nullptr},
                                {"PAGES", nullptr},
                                {"FILTER_CONDITION", nullptr}});
                 });
}

// ---- Sybase ASE ----

std::shared_ptr<IDbResultSet>
TDbSybaseDatabaseMetadata::GetProcedures(const std::string &catalog,
                                         const std::string &schemaPattern,
                                         const std::string &procedureNamePattern) {
  return Catalog(
      1, runtime::Format("get-procedures:%s:%s:%s", catalog, schemaPattern, procedureNamePattern),
      runtime::Format("exec sp_jdbc_stored_procedures %s, %s, %s", Quoted(catalog),
                      Quoted(schemaPattern), Quoted(procedureNamePattern)),
      [](IDbResultSet &row, IDbResultSet &answer) {
        CopyColumns(row, answer, 1,
                    {{"PROCEDURE_CAT", nullptr},
                     {"PROCEDURE_SCHEM", nullptr},
                     {"PROCEDURE_NAME", nullptr},
                     {"REMARKS", nullptr},
                     {"PROCEDURE_TYPE", nullptr}});
      });
}

std::shared_ptr<IDbResultSet> TDbSybaseDatabaseMetadata::GetProcedureColumns(
    const std::string &catalog, const std::string &schemaPattern,
    const std::string &procedureNamePattern, const std::string &columnNamePattern) {
  const std::string key = runtime::Format("get-procedure-columns:%s:%s:%s:%s", catalog,
                                          schemaPattern, procedureNamePattern, columnNamePattern);
  // The group number goes into the text unquoted: decimal digits only.
  const size_t semicolon = procedureNamePattern.rfind(';');
  const std::string name = procedureNamePattern.substr(0, semicolon);
  std::string group =
      semicolon == std::string::npos ? "" : procedureNamePattern.substr(semicolon + 1);
  if (group.empty())
    group = "1";
  if (group.find_first_not_of("0123456789") != std::string::npos)
    throw EDbSQLException(runtime::Format("Invalid procedure group number \"%s\" in \"%s\"", group,
                                          procedureNamePattern));
  return Catalog(
      2, key,
      runtime::Format("exec sp_jdbc_getprocedurecolumns %s, %s, %s, %s", Quoted(catalog),
                      Quoted(schemaPattern), Quoted(procedureNamePattern),
                      Quoted(columnNamePattern)),
      [](IDbResultSet &row, IDbResultSet &answer) {
        CopyColumns(row, answer, 2,
                    {{"PROCEDURE_CAT", nullptr},
                     {"PROCEDURE_SCHEM", nullptr},
                     {"PROCEDURE_NAME", nullptr},
                     {"COLUMN_NAME", nullptr},
                     {"TYPE_NAME", nullptr},
                     {"PRECISION", nullptr},
                     {"LENGTH", nullptr},
                     {"SCALE", nullptr},
                     {"RADIX", nullptr},
                     {"NULLABLE", nullptr},
                     {"REMARKS", nullptr}});
        answer.UpdateShortByName("COLUMN_TYPE", ColumnType(row.GetIntByName("COLUMN_TYPE"), 1));
        CopyDataType(row, answer);
      },
      [&](IDbResultSet &answer) {
        std::shared_ptr<IDbStatement> statement = GetStatement();
        std::shared_ptr<IDbResultSet> rows = statement->ExecuteQuery(
            runtime::Format("select c.* from syscolumns c inner join sysobjects o on (o.id = "
                            "c.id) where o.name = %s and c.number = %s order by colid",
                            Quoted(name, "''"), group));
        answer.Next(); // the return value: not in syscolumns
        const int status2 = rows ? rows->FindColumn("status2") : 0;
        while (rows && rows->Next() && answer.Next()) {
          answer.UpdateShortByName("COLUMN_TYPE",
                                   ColumnType(status2 ? rows->GetInt(status2) : 0, 1));
          answer.UpdateRow();
        }
        if (rows)
          rows->Close();
        statement->Close();
      });
}

std::shared_ptr<IDbResultSet>
TDbSybaseDatabaseMetadata::GetTables(const std::string &catalog, const std::string &schemaPattern,
                                     const std::string &tableNamePattern,
                                     const TStringDynArray &types) {
  return Catalog(3,
                 runtime::Format("get-tables:%s:%s:%s%s", catalog, schemaPattern, tableNamePattern,
                                 ListKey(types)),
                 runtime::Format("exec sp_jdbc_tables %s, %s, %s, %s", Quoted(tableNamePattern),
                                 Quoted(schemaPattern), Quoted(catalog), QuotedList(types)),
                 [](IDbResultSet &row, IDbResultSet &answer) {
                   CopyColumns(row, answer, 3,
                               {{"TABLE_CAT", nullptr},
                                {"TABLE_SCHEM", nullptr},
                                {"TABLE_NAME", nullptr},
                                {"TABLE_TYPE", nullptr},
                                {"REMARKS", nullptr}});
                 });
}

std::shared_ptr<IDbResultSet> TDbSybaseDatabaseMetadata::GetSchemas() {
  return Catalog(4, "get-schemas", "exec sp_jdbc_getschemas",
                 [](IDbResultSet &row, IDbResultSet &answer) {
                   CopyColumns(row, answer, 4, {{"TABLE_SCHEM", nullptr}});
                 });
}

std::shared_ptr<IDbResultSet> TDbSybaseDatabaseMetadata::GetCatalogs() {
  return Catalog(5, "get-catalogs", "exec sp_jdbc_getcatalogs",
                 [](IDbResultSet &row, IDbResultSet &answer) {
                   CopyColumns(row, answer, 5, {{"TABLE_CAT", nullptr}});
                 });
}

std::shared_ptr<IDbResultSet>
TDbSybaseDatabaseMetadata::GetColumns(const std::string &catalog, const std::string &schemaPattern,
                                      const std::string &tableNamePattern,
                                      const std::string &columnNamePattern) {
  return Catalog(
      7,
      runtime::Format("get-columns:%s:%s:%s:%s", catalog, schemaPattern, tableNamePattern,
                      columnNamePattern),
      runtime::Format("exec sp_jdbc_columns %s, %s, %s, %s", Quoted(tableNamePattern),
                      Quoted(schemaPattern), Quoted(catalog), Quoted(columnNamePattern)),
      [](IDbResultSet &row, IDbResultSet &answer) {
        answer.UpdateStringByName("TABLE_CAT", "");
        answer.UpdateStringByName("TABLE_SCHEM", "");
        CopyColumns(row, answer, 7,
                    {{"TABLE_NAME", nullptr},
                     {"COLUMN_NAME", nullptr},
                     {"TYPE_NAME", nullptr},
                     {"COLUMN_SIZE", nullptr},
                     {"BUFFER_LENGTH", nullptr},
                     {"DECIMAL_DIGITS", nullptr},
                     {"NUM_PREC_RADIX", nullptr},
                     {"NULLABLE", nullptr},
                     {"REMARKS", nullptr},
                     {"COLUMN_DEF", nullptr},
                     {"SQL_DATA_TYPE", nullptr},
                     {"SQL_DATETIME_SUB", nullptr},
                     {"CHAR_OCTET_LENGTH", nullptr},
                     {"ORDINAL_POSITION", nullptr},
                     {"IS_NULLABLE", nullptr}});
      },
      [&](IDbResultSet &answer) {
        MarkColumns(*GetStatement(), answer,
                    runtime::Format("select c.colid, c.name, c.type, c.prec, c.scale, c.status "
                                    "from syscolumns c inner join sysobjects o on (o.id = c.id) "
                                    "where o.name = %s order by colid",
                                    Quoted(tableNamePattern)),
                    false);
      });
}

std::shared_ptr<IDbResultSet> TDbSybaseDatabaseMetadata::GetPrimaryKeys(const std::string &catalog,
                                                                        const std::string &schema,
                                                                        const std::string &table) {
  return Catalog(12, runtime::Format("get-primary-keys:%s:%s:%s", catalog, schema, table),
                 runtime::Format("exec sp_jdbc_primarykey %s, %s, %s", Quoted(catalog),
                                 Quoted(schema), Quoted(table)),
                 [](IDbResultSet &row, IDbResultSet &answer) {
                   CopyColumns(row, answer, 12,
                               {{"TABLE_CAT", nullptr},
                                {"TABLE_SCHEM", nullptr},
                                {"TABLE_NAME", nullptr},
                                {"COLUMN_NAME", nullptr},
                                {"KEY_SEQ", nullptr},
                                {"PK_NAME", nullptr}});
                 });
}
std::shared_ptr<IDbResultSet>
TDbSybaseDatabaseMetadata::GetColumnPrivileges(const std::string &catalog,
                                               const std::string &schema, const std::string &table,
                                               const std::string &columnNamePattern) {
  return Catalog(8,
                 runtime::Format("get-column-privileges:%s:%s:%s:%s", catalog, schema, table,
                                 columnNamePattern),
                 runtime::Format("exec sp_jdbc_getcolumnprivileges %s, %s, %s, %s", Quoted(catalog),
                                 Quoted(schema), Quoted(table), Quoted(columnNamePattern, "'%'")),
                 [](IDbResultSet &row, IDbResultSet &answer) {
                   CopyColumns(row, answer, 8,
                               {{"TABLE_CAT", nullptr},
                                {"TABLE_SCHEM", nullptr},
                                {"TABLE_NAME", nullptr},
                                {"COLUMN_NAME", nullptr},
                                {"GRANTOR", nullptr},
                                {"GRANTEE", nullptr},
                                {"PRIVILEGE", nullptr},
                                {"IS_GRANTABLE", nullptr}});
                 });
}

std::shared_ptr<IDbResultSet>
TDbSybaseDatabaseMetadata::GetTablePrivileges(const std::string &catalog,
                                              const std::string &schemaPattern,
                                              const std::string &tableNamePattern) {
  return Catalog(
      9, runtime::Format("get-table-privileges:%s:%s:%s", catalog, schemaPattern, tableNamePattern),
      runtime::Format("exec sp_jdbc_gettableprivileges %s, %s, %s", Quoted(catalog),
                      Quoted(schemaPattern), Quoted(tableNamePattern)),
      [](IDbResultSet &row, IDbResultSet &answer) {
        CopyColumns(row, answer, 9,
                    {{"TABLE_CAT", nullptr},
                     {"TABLE_SCHEM", nullptr},
                     {"TABLE_NAME", nullptr},
                     {"GRANTOR", nullptr},
                     {"GRANTEE", nullptr},
                     {"PRIVILEGE", nullptr},
                     {"IS_GRANTABLE", nullptr}});
      });
}

std::shared_ptr<IDbResultSet>
TDbSybaseDatabaseMetadata::GetVersionColumns(const std::string &catalog, const std::string &schema,
                                             const std::string &table) {
  return Catalog(11, runtime::Format("get-version-columns:%s:%s:%s", catalog, schema, table),
                 runtime::Format("exec sp_jdbc_getversioncolumns %s, %s, %s", Quoted(catalog),
                                 Quoted(schema), Quoted(table)),
                 [](IDbResultSet &row, IDbResultSet &answer) {
                   CopyColumns(row, answer, 11,
                               {{"SCOPE", nullptr},
                                {"COLUMN_NAME", nullptr},
                                {"TYPE_NAME", nullptr},
                                {"COLUMN_SIZE", nullptr},
                                {"BUFFER_LENGTH", nullptr},
                                {"DECIMAL_DIGITS", nullptr},
                                {"PSEUDO_COLUMN", nullptr}});
                   CopyDataType(row, answer);
                 });
}

std::shared_ptr<IDbResultSet> TDbSybaseDatabaseMetadata::GetImportedKeys(const std::string &catalog,
                                                                         const std::string &schema,
                                                                         const std::string &table) {
  return Catalog(13, runtime::Format("get-imported-keys:%s:%s:%s", catalog, schema, table),
                 runtime::Format("exec sp_jdbc_importkey %s, %s, %s", Quoted(catalog),
                                 Quoted(schema), Quoted(table)),
                 CopySybaseKeys);
}

std::shared_ptr<IDbResultSet> TDbSybaseDatabaseMetadata::GetExportedKeys(const std::string &catalog,
                                                                         const std::string &schema,
                                                                         const std::string &table) {
  return Catalog(14, runtime::Format("get-exported-keys:%s:%s:%s", catalog, schema, table),
                 runtime::Format("exec sp_jdbc_exportkey %s, %s, %s", Quoted(catalog),
                                 Quoted(schema), Quoted(table)),
                 CopySybaseKeys);
}

std::shared_ptr<IDbResultSet> TDbSybaseDatabaseMetadata::GetCrossReference(
    const std::string &primaryCatalog, const std::string &primarySchema,
    const std::string &primaryTable, const std::string &foreignCatalog,
    const std::string &foreignSchema, const std::string &foreignTable) {
  return Catalog(
      15,
      runtime::Format("get-cross-reference:%s:%s:%s:%s:%s:%s", primaryCatalog, primarySchema,
                      primaryTable, foreignCatalog, foreignSchema, foreignTable),
      runtime::Format("exec sp_jdbc_getcrossreferences %s, %s, %s, %s, %s, %s",
                      Quoted(primaryCatalog), Quoted(primarySchema), Quoted(primaryTable),
                      Quoted(foreignCatalog), Quoted(foreignSchema), Quoted(foreignTable)),
      CopySybaseKeys);
}

std::shared_ptr<IDbResultSet> TDbSybaseDatabaseMetadata::GetTypeInfo() {
  return Catalog(16, "get-type-info", "exec sp_jdbc_datatype_info",
                 [](IDbResultSet &row, IDbResultSet &answer) {
                   CopyTypeInfo(row, answer, "FIXED_PREC_SCALE");
                 });
}

std::shared_ptr<IDbResultSet>
TDbSybaseDatabaseMetadata::GetIndexInfo(const std::string &catalog, const std::string &schema,
                                        const std::string &table, bool unique, bool approximate) {
  return Catalog(17,
                 runtime::Format("get-index-info:%s:%s:%s:%s:%s", catalog, schema, table,
                                 BoolKey(unique), BoolKey(approximate)),
                 runtime::Format("exec sp_jdbc_getindexinfo %s, %s, %s, %s, %s", Quoted(catalog),
                                 Quoted(schema), Quoted(table), unique ? "'1'" : "'0'",
                                 approximate ? "'1'" : "'0'"),
                 [](IDbResultSet &row, IDbResultSet &answer) {
                   CopyColumns(row, answer, 17,
                               {{"TABLE_CAT", nullptr},
                                {"TABLE_SCHEM", nullptr},
                                {"TABLE_NAME", nullptr},
                                {"NON_UNIQUE", nullptr},
                                {"INDEX_QUALIFIER", nullptr},
                                {"INDEX_NAME", nullptr},
                                {"TYPE", nullptr},
                                {"ORDINAL_POSITION", nullptr},
                                {"COLUMN_NAME", nullptr},
                                {"ASC_OR_DESC", nullptr},
                                {"CARDINALITY", nullptr},
                                {"PAGES", nullptr},
                                {"FILTER_CONDITION", nullptr}});
                 });
}

std::shared_ptr<IDbResultSet> TDbSybaseDatabaseMetadata::GetUDTs(const std::string &catalog,
                                                                 const std::string &schemaPattern,
                                                                 const std::string &typeNamePattern,
                                                                 const TIntegerDynArray &types) {
  std::vector<std::string> numbers;
  for (int type : types)
    numbers.push_back(std::to_string(type));
  return Catalog(19,
                 runtime::Format("get-udts:%s:%s:%s%s", catalog, schemaPattern, typeNamePattern,
                                 ListKey(types)),
                 runtime::Format("exec sp_jdbc_getudts %s, %s, %s, %s", Quoted(catalog),
                                 Quoted(schemaPattern, "'%'"), Quoted(typeNamePattern, "'%'"),
                                 QuotedList(numbers)),
                 [](IDbResultSet &row, IDbResultSet &answer) {
                   CopyColumns(row, answer, 19,
                               {{"TYPE_CAT", nullptr},
                                {"TYPE_SCHEM", nullptr},
                                {"TYPE_NAME", nullptr},
                                {"CLASS_NAME", "JAVA_CLASS"},
                                {"REMARKS", nullptr}});
                   CopyDataType(row, answer);
                 });
}
} // namespace vekt::db::dblib
