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
  if (auto cached = GetResultSetFromCache(key))
    return cached;
  std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(layout);
  std::shared_ptr<IDbStatement> statement = GetStatement();
  std::shared_ptr<IDbResultSet> rows = statement->ExecuteQuery(sql);
  while (rows && rows->Next()) {
    answer->MoveToInsertRow();
    fill(*rows, *answer);
    answer->InsertRow();
  }
  if (rows)
    rows->Close();
  answer->BeforeFirst();
  if (then) {
    then(*answer);
    answer->BeforeFirst();
  }
  statement->Close();
  AddResultSetToCache(key, *answer);
  return answer;
}

std::shared_ptr<IDbResultSet> TDbDBLibDatabaseMetadata::GetTableTypes() {
  const std::string key = "get-table-types";
  if (auto cached = GetResultSetFromCache(key))
    return cached;
  std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(6);
  for (const char *type : {"SYSTEM TABLE", "TABLE", "VIEW"}) {
    answer->MoveToInsertRow();
    answer->UpdateStringByName("TABLE_TYPE", type);
    answer->InsertRow();
  }
  AddResultSetToCache(key, *answer);
  return answer;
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
        static constexpr int16_t columnTypes[] = {0, 1, 3, 0, 3, 4};
        const int columnType = row.GetIntByName("COLUMN_TYPE");
        answer.UpdateShortByName("COLUMN_TYPE",
                                 columnType >= 1 && columnType <= 5 ? columnTypes[columnType] : 0);
        answer.UpdateShortByName(
            "DATA_TYPE", static_cast<int16_t>(ConvertODBCToSqlType(row.GetIntByName("DATA_TYPE"))));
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

// ---- Sybase ASE ----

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
} // namespace vekt::db::dblib
