#include "db/drivers/sqlite/metadata.h"

#include "db/core/identifier_convertor.h"
#include "db/core/utilities.h"
#include "db/drivers/sqlite/utils.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <array>
#include <string_view>

namespace vekt::db::sqlite {
using enum TDbSQLType;

namespace {
// The catalog's layouts (numbered as the base numbers them).
constexpr int TablesLayout = 3;
constexpr int ColumnsLayout = 7;
constexpr int PrimaryKeysLayout = 12;
constexpr int IndexInfoLayout = 17;

// The columns of the PRAGMAs' answers.
constexpr int InfoNumber = 1, InfoName = 2, InfoType = 3, InfoNotNull = 4, InfoDefault = 5,
              InfoKey = 6;
// Result set columns count from 1, so index_list's leading sequence number is column 1 and goes
// unread here.
constexpr int ListName = 2, ListUnique = 3;
// Column 2 of index_info, the indexed column's number within the table, is skipped: the name in
// column 3 is what the answer needs.
constexpr int IndexSequence = 1, IndexColumnName = 3;

// The array size must follow the rows: one row too many does not compile, but one too few compiles
// and leaves an empty entry at the end.
constexpr std::array<TDbTypeInfoRow, 22> TypeRows = {{
    {"BOOLEAN", stBoolean, -1},    {"TINYINT", stByte, 2},         {"SMALLINT", stShort, 4},
    {"MEDIUMINT", stInteger, 9},   {"INTEGER", stInteger, 9},      {"BIGINT", stLong, 16},
    {"REAL", stFloat, -1},         {"FLOAT", stFloat, -1},         {"NUMERIC", stDouble, -1},
    {"DECIMAL", stDouble, -1},     {"NUMBER", stDouble, -1},       {"DOUBLE", stDouble, -1},
    {"CHAR", stString, -1},        {"VARCHAR", stString, -1},      {"BINARY", stBytes, -1},
    {"VARBINARY", stBytes, -1},    {"DATE", stDate, -1},           {"TIME", stTime, -1},
    {"DATETIME", stTimestamp, -1}, {"TIMESTAMP", stTimestamp, -1}, {"BLOB", stBinaryStream, -1},
    {"TEXT", stAsciiStream, -1},
}};

/// The catalog column: the catalog when given, else null.
void SetCatalog(IDbResultSet &answer, const std::string &catalog) {
  // The value goes to the answer's current row, so callers move to the insert row first.
  if (catalog.empty())
    answer.UpdateNullByName("TABLE_CAT");
  else
    answer.UpdateStringByName("TABLE_CAT", catalog);
}

// Only the requested names are upper-cased, so the type passed in must already be in capitals: a
// request for "view" matches "VIEW". An empty list asks for every type.
bool IncludedTableType(const TStringDynArray &types, const std::string &type) {
  if (types.empty())
    return true;
  for (const std::string &requested : types)
    if (runtime::UpperCase(requested) == type)
      return true;
  return false;
}
} // namespace

// The adjacent literals join into one string, so each line but the last must end with its comma:
// without it, DEFERRABLE and DELETE would fuse into one word.
std::string TDbSQLiteDatabaseMetadata::GetSQLKeywords() {
  return "ALL,AND,AS,BETWEEN,BY,CASE,CHECK,COLLATE,COMMIT,CONSTRAINT,CREATE,DEFAULT,DEFERRABLE,"
         "DELETE,DISTINCT,DROP,ELSE,EXCEPT,FOREIGN,FROM,GLOB,GROUP,HAVING,IN,INDEX,INSERT,"
         "INTERSECT,INTO,IS,ISNULL,JOIN,LIKE,LIMIT,NOT,NOTNULL,NULL,ON,OR,ORDER,PRIMARY,"
         "REFERENCES,ROLLBACK,SELECT,SET,TABLE,THEN,TRANSACTION,UNION,UNIQUE,UPDATE,USING,VALUES,"
         "WHEN,WHERE,ABORT,AFTER,ASC,ATTACH,BEFORE,BEGIN,DEFERRED,CASCADE,CLUSTER,CONFLICT,COPY,"
         "CROSS,DATABASE,DELIMITERS,DESC,DETACH,EACH,END,EXPLAIN,FAIL,FOR,FULL,IGNORE,IMMEDIATE,"
         "INITIALLY,INNER,INSTEAD,KEY,LEFT,MATCH,NATURAL,OF,OFFSET,OUTER,PRAGMA,RAISE,REPLACE,"
         "RESTRICT,RIGHT,ROW,STATEMENT,TEMP,TEMPORARY,TRIGGER,VACUUM,VIEW";
}

bool TDbSQLiteDatabaseMetadata::SupportsTransactionIsolationLevel(TDbTransactIsolationLevel level) {
  return level == TDbTransactIsolationLevel::tiNone ||
         level == TDbTransactIsolationLevel::tiSerializable;
}

bool TDbSQLiteDatabaseMetadata::SupportsResultSetType(int type) {
  return type == rtForwardOnly || type == rtScrollInsensitive;
}

// Both conditions must hold: a refused result set type is refused whatever the concurrency.
bool TDbSQLiteDatabaseMetadata::SupportsResultSetConcurrency(int type, int concurrency) {
  return SupportsResultSetType(type) && (concurrency == rcReadOnly || concurrency == rcUpdatable);
}

std::vector<TDbSQLiteDatabaseMetadata::TTableInfoRow>
TDbSQLiteDatabaseMetadata::ReadTableInfo(const std::string &table) {
  std::vector<TTableInfoRow> rows;
  ForEachRow("PRAGMA table_info(" + QuoteSQLiteString(table) + ")", [&](IDbResultSet &row) {
    // The values are in the order of TTableInfoRow's fields; a change to the struct must be made
    // here too.
    rows.push_back({row.GetInt(InfoNumber), row.GetString(InfoName), row.GetString(InfoType),
                    row.GetInt(InfoNotNull) != 0, row.GetString(InfoDefault), row.GetInt(InfoKey)});
  });
  return rows;
}

std::shared_ptr<IDbResultSet>
TDbSQLiteDatabaseMetadata::GetTables(const std::string &catalog, const std::string &schemaPattern,
                                     const std::string &tableNamePattern,
                                     const TStringDynArray &types) {
  // The types belong in the key because they change the answer: without them, a request for views
  // could get the tables cached under the same names.
  const std::string key =
      CacheKey("get-tables", {catalog, schemaPattern, tableNamePattern}) + ListKey(types);
  return CachedAnswer(key, [&] {
    const bool tables = IncludedTableType(types, "TABLE");
    const bool views = IncludedTableType(types, "VIEW");
    // With neither kind wanted the condition below would stay empty and the SQL would read "WHERE
    // AND", so the empty answer is made without a query.
    if (!tables && !views) {
      std::shared_ptr<TDbVirtualResultSet> none = NewVirtualResultSet(TablesLayout);
      none->SetConcurrency(rcReadOnly);
      // The conversion gives both returns of the lambda the same type, which its deduced result
      // needs.
      return std::shared_ptr<IDbResultSet>(none);
    }
    // With both kinds wanted the OR is put in parentheses, since AND binds tighter: without them,
    // the name filter would apply to the views alone and every table would be listed.
    std::string condition = tables ? "TYPE='table'" : "";
    if (views)
      condition = tables ? "(" + condition + " OR TYPE='view')" : "TYPE='view'";
    std::string master = "SQLITE_MASTER";
    // Only the database name is quoted, and the dot is added outside the quotes, so that it still
    // separates the two names.
    if (!catalog.empty()) {
      master = QuotedIdentifier(*GetIdentifierConvertor(), catalog, '"') + "." + master;
    }
    // SQLITE_MASTER holds the type in small letters, so UPPER turns 'table' into the TABLE that
    // callers ask for. An empty name pattern becomes "%", which matches every name.
    const std::string sql = "SELECT " + QuoteSQLiteString(catalog) +
                            " AS TABLE_CAT, NULL AS TABLE_SCHEM, TBL_NAME AS TABLE_NAME,"
                            " UPPER(TYPE) AS TABLE_TYPE, NULL AS REMARKS FROM " +
                            master + " WHERE " + condition + " AND TBL_NAME LIKE " +
                            QuoteSQLiteString(tableNamePattern.empty() ? "%" : tableNamePattern);
    return CopiedQuery(TablesLayout, sql);
  });
}

std::shared_ptr<IDbResultSet> TDbSQLiteDatabaseMetadata::GetTableTypes() {
  return TableTypesAnswer({"TABLE", "VIEW"});
}

std::shared_ptr<IDbResultSet>
TDbSQLiteDatabaseMetadata::GetColumns(const std::string &catalog, const std::string &schemaPattern,
                                      const std::string &tableNamePattern,
                                      const std::string &columnNamePattern) {
  const std::string key =
      CacheKey("get-columns", {catalog, schemaPattern, tableNamePattern, columnNamePattern});
  return CachedAnswer(key, [&] {
    const std::vector<TTableInfoRow> info = ReadTableInfo(tableNamePattern);
    // The row id stands for a key of one INTEGER column only.
    int keyColumns = 0;
    // Counted over the whole table, before the name filter: for PRIMARY KEY (a, b) and the pattern
    // "a", counting just the matches would give 1 and could report a as the row id.
    for (const TTableInfoRow &row : info)
      keyColumns += row.Key != 0;
    std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(ColumnsLayout);
    for (const TTableInfoRow &row : info) {
      if (!columnNamePattern.empty() &&
          !SqlLikeMatch(row.Name, columnNamePattern, SqlLikeLetters::SQLiteUtf8))
        continue;
      const TDbSQLiteColumnType type = ConvertSQLiteTypeToSQLType(row.Type);
      // The name ends before the bracket, so "varchar(20)" gives VARCHAR; without a bracket, find
      // returns npos and substr keeps the whole text.
      const std::string typeName = runtime::UpperCase(row.Type.substr(0, row.Type.find('(')));
      answer->MoveToInsertRow();
      SetCatalog(*answer, catalog);
      answer->UpdateNullByName("TABLE_SCHEM");
      answer->UpdateStringByName("TABLE_NAME", tableNamePattern);
      answer->UpdateStringByName("COLUMN_NAME", row.Name);
      answer->UpdateShortByName("DATA_TYPE", static_cast<int16_t>(type.SQLType));
      answer->UpdateStringByName("TYPE_NAME", typeName);
      answer->UpdateIntByName("COLUMN_SIZE", type.Precision);
      answer->UpdateNullByName("BUFFER_LENGTH");
      answer->UpdateIntByName("DECIMAL_DIGITS", type.Decimals);
      answer->UpdateIntByName("NUM_PREC_RADIX", 0);
      answer->UpdateIntByName("NULLABLE", row.NotNull ? 0 : 1);
      answer->UpdateNullByName("REMARKS");
      // Trimming is for the test only: a blank default is reported as null, and any other is
      // quoted untrimmed, so abc becomes 'abc'.
      if (runtime::Trim(row.Default).empty())
        answer->UpdateNullByName("COLUMN_DEF");
      else
        answer->UpdateStringByName("COLUMN_DEF", QuoteSQLiteString(row.Default));
      answer->UpdateNullByName("SQL_DATA_TYPE");
      answer->UpdateNullByName("SQL_DATETIME_SUB");
      answer->UpdateNullByName("CHAR_OCTET_LENGTH");
      answer->UpdateIntByName("ORDINAL_POSITION", row.Number + 1);
      answer->UpdateStringByName("IS_NULLABLE", row.NotNull ? "NO" : "YES");
      // Only a key declared exactly INTEGER is the row id: INTEGER(8) is an
      // ordinary column, which a new row leaves null.
      answer->UpdateBooleanByName("AUTO_INCREMENT",
                                  row.Key == 1 && keyColumns == 1 &&
                                      runtime::UpperCase(runtime::Trim(row.Type)) == "INTEGER");
      answer->UpdateBooleanByName("CASE_SENSITIVE", false);
      answer->UpdateBooleanByName("SEARCHABLE", true);
      answer->UpdateBooleanByName("WRITABLE", true);
      answer->UpdateBooleanByName("DEFINITELYWRITABLE", true);
      answer->UpdateBooleanByName("READONLY", false);
      answer->InsertRow();
    }
    return answer;
  });
}

std::shared_ptr<IDbResultSet> TDbSQLiteDatabaseMetadata::GetPrimaryKeys(const std::string &catalog,
                                                                        const std::string &schema,
                                                                        const std::string &table) {
  const std::string key = CacheKey("get-primary-keys", {catalog, schema, table});
  return CachedAnswer(key, [&] {
    std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(PrimaryKeysLayout);
    // Counts key columns alone, from 1, in the order table_info lists them: if the second and
    // fourth columns form the key, they get 1 and 2.
    int16_t sequence = 0;
    for (const TTableInfoRow &row : ReadTableInfo(table)) {
      if (row.Key == 0)
        continue;
      answer->MoveToInsertRow();
      SetCatalog(*answer, catalog);
      answer->UpdateNullByName("TABLE_SCHEM");
      answer->UpdateStringByName("TABLE_NAME", table);
      answer->UpdateStringByName("COLUMN_NAME", row.Name);
      answer->UpdateShortByName("KEY_SEQ", ++sequence);
      answer->UpdateNullByName("PK_NAME");
      answer->InsertRow();
    }
    return answer;
  });
}

std::shared_ptr<IDbResultSet> TDbSQLiteDatabaseMetadata::GetTypeInfo() {
  return TypeInfoAnswer(TypeRows);
}

std::shared_ptr<IDbResultSet>
TDbSQLiteDatabaseMetadata::GetIndexInfo(const std::string &catalog, const std::string &schema,
                                        const std::string &table, bool unique, bool approximate) {
  // The approximate flag only separates cache entries; CARDINALITY and PAGES are 0 either way.
  const std::string key =
      CacheKey("get-index-info", {catalog, schema, table, BoolKey(unique), BoolKey(approximate)});
  return CachedAnswer(key, [&] {
    std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(IndexInfoLayout);
    ForEachRow("PRAGMA index_list(" + QuoteSQLiteString(table) + ")", [&](IDbResultSet &index) {
      const std::string name = index.GetString(ListName);
      const bool uniqueIndex = index.GetInt(ListUnique) != 0;
      // Automatic indexes are known by the text in their names alone. The return leaves just this
      // index out; the next ones are still visited.
      if (name.find(" autoindex ") != std::string::npos || (unique && !uniqueIndex))
        return;
      ForEachRow("PRAGMA index_info(" + QuoteSQLiteString(name) + ")", [&](IDbResultSet &column) {
        answer->MoveToInsertRow();
        SetCatalog(*answer, catalog);
        answer->UpdateNullByName("TABLE_SCHEM");
        answer->UpdateStringByName("TABLE_NAME", table);
        answer->UpdateBooleanByName("NON_UNIQUE", !uniqueIndex);
        answer->UpdateNullByName("INDEX_QUALIFIER");
        answer->UpdateStringByName("INDEX_NAME", name);
        answer->UpdateNullByName("TYPE");
        // index_info numbers the columns from 0, so an index on (a, b) reports 1 and 2.
        answer->UpdateShortByName("ORDINAL_POSITION",
                                  static_cast<int16_t>(column.GetInt(IndexSequence) + 1));
        answer->UpdateStringByName("COLUMN_NAME", column.GetString(IndexColumnName));
        answer->UpdateStringByName("ASC_OR_DESC", "A");
        answer->UpdateIntByName("CARDINALITY", 0);
        answer->UpdateIntByName("PAGES", 0);
        answer->UpdateNullByName("FILTER_CONDITION");
        answer->InsertRow();
      });
    });
    return answer;
  });
}
} // namespace vekt::db::sqlite
