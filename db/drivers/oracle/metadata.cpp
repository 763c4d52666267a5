/*
 * Turns catalog questions into SELECT texts over the Oracle data-dictionary views and hands them
 * on with a layout number and a cache key. Where the select list already has the shape of the
 * answer, the text goes to CopiedQuery inside CachedAnswer. Columns and indexes go through
 * CatalogFromQuery instead, with a callback that maps one query row into one inserted answer row.
 * Both ways depend on position, so the order of a select list must agree with its layout.
 * Arguments that change a query's text must also be in its key, or one question would be given
 * another's cached answer.
 */
#include "db/drivers/oracle/metadata.h"

#include "db/core/identifier_convertor.h"
#include "db/core/utilities.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

namespace vekt::db::oracle {
using enum TDbSQLType;

namespace {
// These numbers choose the column layout of an answer. A query passed with one of them has to
// select its columns in that layout's order.
constexpr int TablesLayout = 3;
constexpr int SchemasLayout = 4;
constexpr int ColumnsLayout = 7;
constexpr int ColumnPrivilegesLayout = 8;
constexpr int TablePrivilegesLayout = 9;
constexpr int PrimaryKeysLayout = 12;
constexpr int IndexInfoLayout = 17;

// An empty pattern becomes '%', which matches any value that is not null, so the LIKE condition
// can stay in the query. Matching is case sensitive: a table created as emp without quotes is
// stored as EMP and is not found by "emp".
std::string Pattern(const std::string &pattern) {
  return QuotedSqlString(pattern.empty() ? "%" : pattern);
}

// The query's text or integer in column \p column of the answer's insert
// row, null when the query's was.
void CopyText(IDbResultSet &row, TDbVirtualResultSet &answer, int column) {
  // WasNull speaks of the last value read, so the read has to come before the test.
  const std::string text = row.GetString(column);
  if (row.WasNull())
    answer.UpdateNull(column);
  else
    answer.UpdateString(column, text);
}

void CopyInt(IDbResultSet &row, TDbVirtualResultSet &answer, int column) {
  // The number alone cannot tell a null from a stored 0, which matters for a precision or scale
  // that the dictionary leaves null.
  const int32_t value = row.GetInt(column);
  if (row.WasNull())
    answer.UpdateNull(column);
  else
    answer.UpdateInt(column, value);
}
} // namespace

// Compares the upper-cased name with the dictionary's spellings; precision and scale count for
// NUMBER alone. NUMBER with precision 9 and scale 0 gives stInteger, while precision 9 and scale 2
// gives stDouble. A name that matches nothing ends as stUnknown rather than as an error.
TDbSQLType ConvertOracleTypeToSQLType(const std::string &typeName, int precision, int scale) {
  const std::string name = runtime::UpperCase(typeName);
  if (name == "CHAR" || name == "VARCHAR2")
    return stString;
  if (name == "NCHAR" || name == "NVARCHAR2")
    return stUnicodeString;
  if (name == "FLOAT")
    return stDouble;
  if (name == "DATE")
    return stDate;
  if (name == "BLOB" || name == "RAW" || name == "LONG RAW")
    return stBinaryStream;
  // LONG is Oracle's old long character type, not an integer, so it is read as a text stream like
  // CLOB.
  if (name == "CLOB" || name == "LONG")
    return stAsciiStream;
  if (name == "NCLOB")
    return stUnicodeStream;
  // A prefix test, because the dictionary writes the fractional digits into the name, as in
  // TIMESTAMP(6), sometimes followed by a time zone clause.
  if (name.starts_with("TIMESTAMP"))
    return stTimestamp;
  if (name == "NUMBER") {
    // A negative scale, which rounds to tens or hundreds, also lands here.
    if (scale != 0)
      return stDouble;
    // Has to come before the range tests below, where 0 would pass as at most 2 digits and give
    // stByte.
    if (precision == 0)
      return stLong;
    // The limits are the digit counts that fit whole: 99 fits a signed byte but 999 does not, 9999
    // fits 16 bits but 99999 does not, and 999999999 fits 32 bits while ten digits may not.
    if (precision <= 2)
      return stByte;
    if (precision <= 4)
      return stShort;
    if (precision <= 9)
      return stInteger;
    return stLong;
  }
  return stUnknown;
}

std::string TDbOracleDatabaseMetadata::GetSQLKeywords() {
  // One comma-separated text without blanks. The adjacent literals are joined, so each piece but
  // the last must end in a comma or two words would run together.
  return "ACCESS,ADD,ALTER,AUDIT,CLUSTER,COLUMN,COMMENT,COMPRESS,CONNECT,DATE,DROP,EXCLUSIVE,FILE,"
         "IDENTIFIED,IMMEDIATE,INCREMENT,INDEX,INITIAL,INTERSECT,LEVEL,LOCK,LONG,MAXEXTENTS,MINUS,"
         "MODE,NOAUDIT,NOCOMPRESS,NOWAIT,NUMBER,OFFLINE,ONLINE,PCTFREE,PRIOR";
}

std::string TDbOracleDatabaseMetadata::GetNumericFunctions() {
  return "ABS,ACOS,ASIN,ATAN,ATAN2,CEILING,COS,EXP,FLOOR,LOG,LOG10,MOD,PI,POWER,ROUND,SIGN,SIN,"
         "SQRT,TAN,TRUNCATE";
}

std::string TDbOracleDatabaseMetadata::GetStringFunctions() {
  return "ASCII,CHAR,CONCAT,LCASE,LENGTH,LTRIM,REPLACE,RTRIM,SOUNDEX,SUBSTRING,UCASE";
}

std::string TDbOracleDatabaseMetadata::GetTimeDateFunctions() {
  return "CURDATE,CURTIME,DAYOFMONTH,HOUR,MINUTE,MONTH,NOW,SECOND,YEAR";
}

std::shared_ptr<IDbResultSet>
TDbOracleDatabaseMetadata::GetTables(const std::string &catalog, const std::string &schemaPattern,
                                     const std::string &tableNamePattern,
                                     const TStringDynArray &types) {
  // The requested types decide which selects are sent, so they are part of the key as well.
  const std::string key =
      CacheKey("get-tables", {catalog, schemaPattern, tableNamePattern}) + ListKey(types);
  return CachedAnswer(key, [&] {
    const std::string schema = Pattern(schemaPattern);
    const std::string table = Pattern(tableNamePattern);
    // Only the requested name is upper-cased, so "view" matches "VIEW"; the type given by the
    // caller must already be in upper case.
    const auto included = [&](const char *type) {
      if (types.empty())
        return true;
      for (const std::string &requested : types)
        if (runtime::UpperCase(requested) == type)
          return true;
      return false;
    };
    std::string sql;
    // Puts UNION before each select but the first one taken. For types {"VIEW", "TABLE"} the text
    // is the table select, UNION, the view select: the calls below set the order, not the request.
    const auto add = [&](const char *type, const std::string &select) {
      if (included(type))
        sql += (sql.empty() ? "" : " UNION ") + select;
    };
    // Any of the four selects may come first and so name the result's columns. That is why each
    // repeats the same five aliases in the same order.
    add("TABLE", "SELECT NULL AS TABLE_CAT, OWNER AS TABLE_SCHEM, TABLE_NAME, 'TABLE' AS "
                 "TABLE_TYPE, NULL AS REMARKS FROM SYS.ALL_TABLES WHERE OWNER LIKE " +
                     schema + " AND TABLE_NAME LIKE " + table);
    // OWNER here is the schema of the synonym itself, not of the object it stands for.
    add("SYNONYM", "SELECT NULL AS TABLE_CAT, OWNER AS TABLE_SCHEM, SYNONYM_NAME AS TABLE_NAME, "
                   "'SYNONYM' AS TABLE_TYPE, NULL AS REMARKS FROM SYS.ALL_SYNONYMS WHERE OWNER "
                   "LIKE " +
                       schema + " AND SYNONYM_NAME LIKE " + table);
    add("VIEW", "SELECT NULL AS TABLE_CAT, OWNER AS TABLE_SCHEM, VIEW_NAME AS TABLE_NAME, 'VIEW' "
                "AS TABLE_TYPE, NULL AS REMARKS FROM SYS.ALL_VIEWS WHERE OWNER LIKE " +
                    schema + " AND VIEW_NAME LIKE " + table);
    // This view calls its owner SEQUENCE_OWNER, so both the alias and the condition differ from
    // the other three.
    add("SEQUENCE", "SELECT NULL AS TABLE_CAT, SEQUENCE_OWNER AS TABLE_SCHEM, SEQUENCE_NAME AS "
                    "TABLE_NAME, 'SEQUENCE' AS TABLE_TYPE, NULL AS REMARKS FROM SYS.ALL_SEQUENCES "
                    "WHERE SEQUENCE_OWNER LIKE " +
                        schema + " AND SEQUENCE_NAME LIKE " + table);
    return CopiedQuery(TablesLayout, sql);
  });
}

std::shared_ptr<IDbResultSet> TDbOracleDatabaseMetadata::GetSchemas() {
  // Nothing narrows this question, so a fixed key is enough. In Oracle a user and a schema share
  // one name, so users who own no objects are listed too.
  return CachedAnswer("get-schemas", [&] {
    return CopiedQuery(SchemasLayout, "SELECT USERNAME AS TABLE_SCHEM FROM SYS.ALL_USERS");
  });
}

std::shared_ptr<IDbResultSet> TDbOracleDatabaseMetadata::GetTableTypes() {
  // Keep these names equal to the ones GetTables passes to add; a type listed here alone would
  // select nothing there.
  return TableTypesAnswer({"TABLE", "SYNONYM", "VIEW", "SEQUENCE"});
}

std::shared_ptr<IDbResultSet>
TDbOracleDatabaseMetadata::GetColumns(const std::string &catalog, const std::string &schemaPattern,
                                      const std::string &tableNamePattern,
                                      const std::string &columnNamePattern) {
  const std::string key =
      CacheKey("get-columns", {catalog, schemaPattern, tableNamePattern, columnNamePattern});
  // The select list has 18 entries whose positions are those of the answer, so the callback can
  // use one number for both sides. The NULL entries only hold places; removing one would shift the
  // columns after it.
  const std::string sql =
      "SELECT NULL, OWNER, TABLE_NAME, COLUMN_NAME, NULL, DATA_TYPE, DATA_LENGTH, NULL, "
      "DATA_PRECISION, DATA_SCALE, NULLABLE, NULL, DATA_DEFAULT, NULL, NULL, NULL, COLUMN_ID, "
      "NULLABLE FROM SYS.ALL_TAB_COLUMNS WHERE OWNER LIKE " +
      Pattern(schemaPattern) + " AND TABLE_NAME LIKE " + Pattern(tableNamePattern) +
      " AND COLUMN_NAME LIKE " + Pattern(columnNamePattern);
  std::shared_ptr<IDbIdentifierConvertor> convertor = GetIdentifierConvertor();
  return CatalogFromQuery(
      ColumnsLayout, key, sql, [&](IDbResultSet &row, TDbVirtualResultSet &answer) {
        answer.MoveToInsertRow();
        for (int column : {2, 3, 4, 6, 13})
          CopyText(row, answer, column);
        for (int column : {7, 9, 10, 17})
          CopyInt(row, answer, column);
        // Reads the raw dictionary values from the query row. A column of type NUMBER with
        // precision 4 and scale 0 becomes stShort, and its number goes into column 5.
        const TDbSQLType type =
            ConvertOracleTypeToSQLType(row.GetString(6), row.GetInt(9), row.GetInt(10));
        answer.UpdateShort(5, static_cast<int16_t>(type));
        // The dictionary writes Y or N. Anything but N counts as nullable, and the one result
        // feeds both the number in column 11 and the text in column 18, which keeps them in
        // agreement.
        const bool nullable = runtime::UpperCase(row.GetString(11)) != "N";
        answer.UpdateInt(11, nullable ? 1 : 0);
        answer.UpdateString(18, nullable ? "YES" : "NO");
        // The flags from here on are set by name because they lie outside the 18 selected
        // positions. The four after this one are fixed values, not read from the dictionary.
        answer.UpdateBooleanByName("CASE_SENSITIVE", convertor->NeedsQuoting(row.GetString(4)));
        answer.UpdateBooleanByName("SEARCHABLE", true);
        answer.UpdateBooleanByName("WRITABLE", true);
        answer.UpdateBooleanByName("DEFINITELYWRITABLE", true);
        answer.UpdateBooleanByName("READONLY", false);
        answer.InsertRow();
      });
}

std::shared_ptr<IDbResultSet>
TDbOracleDatabaseMetadata::GetColumnPrivileges(const std::string &catalog,
                                               const std::string &schema, const std::string &table,
                                               const std::string &columnNamePattern) {
  // Schema and table are compared exactly here; only the column name is a pattern.
  const std::string key =
      CacheKey("get-column-privileges", {catalog, schema, table, columnNamePattern});
  return CachedAnswer(key, [&] {
    std::string sql = "SELECT NULL AS TABLE_CAT, TABLE_SCHEMA AS TABLE_SCHEM, TABLE_NAME, "
                      "COLUMN_NAME, GRANTOR, GRANTEE, PRIVILEGE, GRANTABLE AS IS_GRANTABLE FROM "
                      "SYS.ALL_COL_PRIVS WHERE";
    // Each optional condition brings its own trailing AND, so the column condition must stay last
    // and unconditional. With schema HR and no table the text ends in WHERE TABLE_SCHEMA='HR' AND
    // COLUMN_NAME LIKE '%'.
    if (!schema.empty())
      sql += " TABLE_SCHEMA=" + QuotedSqlString(schema) + " AND";
    if (!table.empty())
      sql += " TABLE_NAME=" + QuotedSqlString(table) + " AND";
    sql += " COLUMN_NAME LIKE " + Pattern(columnNamePattern);
    return CopiedQuery(ColumnPrivilegesLayout, sql);
  });
}

std::shared_ptr<IDbResultSet>
TDbOracleDatabaseMetadata::GetTablePrivileges(const std::string &catalog,
                                              const std::string &schemaPattern,
                                              const std::string &tableNamePattern) {
  const std::string key =
      CacheKey("get-table-privileges", {catalog, schemaPattern, tableNamePattern});
  return CachedAnswer(key, [&] {
    return CopiedQuery(TablePrivilegesLayout,
                       "SELECT NULL AS TABLE_CAT, TABLE_SCHEMA AS TABLE_SCHEM, TABLE_NAME, "
                       "GRANTOR, GRANTEE, PRIVILEGE, GRANTABLE AS IS_GRANTABLE FROM "
                       "SYS.ALL_TAB_PRIVS WHERE TABLE_SCHEMA LIKE " +
                           Pattern(schemaPattern) + " AND TABLE_NAME LIKE " +
                           Pattern(tableNamePattern));
  });
}

std::shared_ptr<IDbResultSet> TDbOracleDatabaseMetadata::GetPrimaryKeys(const std::string &catalog,
                                                                        const std::string &schema,
                                                                        const std::string &table) {
  const std::string key = CacheKey("get-primary-keys", {catalog, schema, table});
  return CachedAnswer(key, [&] {
    // The join gives one row for each indexed column, so a key over two columns yields two rows
    // with KEY_SEQ 1 and 2.
    std::string sql =
        "SELECT NULL AS TABLE_CAT, A.OWNER AS TABLE_SCHEM, A.TABLE_NAME, B.COLUMN_NAME, "
        "B.COLUMN_POSITION AS KEY_SEQ, A.INDEX_NAME AS PK_NAME FROM ALL_INDEXES A, "
        "ALL_IND_COLUMNS B WHERE A.OWNER=B.INDEX_OWNER AND A.INDEX_NAME=B.INDEX_NAME AND "
        "A.TABLE_OWNER=B.TABLE_OWNER AND A.TABLE_NAME=B.TABLE_NAME AND A.UNIQUENESS='UNIQUE' AND "
        "A.GENERATED='Y' AND A.INDEX_NAME LIKE 'SYS_%'";
    // The WHERE clause already holds conditions, so an added one starts with AND. An empty schema
    // or table leaves the search wider.
    if (!schema.empty())
      sql += " AND A.OWNER=" + QuotedSqlString(schema);
    if (!table.empty())
      sql += " AND A.TABLE_NAME=" + QuotedSqlString(table);
    // Keeps the columns of one key together and in key order.
    sql += " ORDER BY A.INDEX_NAME, B.COLUMN_POSITION";
    return CopiedQuery(PrimaryKeysLayout, sql);
  });
}

std::shared_ptr<IDbResultSet>
TDbOracleDatabaseMetadata::GetIndexInfo(const std::string &catalog, const std::string &schema,
                                        const std::string &table, bool unique, bool approximate) {
  // The approximate flag enters the key but does not change the query text; the unique flag does
  // both.
  const std::string key =
      CacheKey("get-index-info", {catalog, schema, table, BoolKey(unique), BoolKey(approximate)});
  // Thirteen entries in the answer's order. The literals 3, 0 and 0 come back from the server as
  // columns 7, 11 and 12, so the callback reads them like any other value.
  std::string sql = "SELECT NULL, A.OWNER, A.TABLE_NAME, A.UNIQUENESS, NULL, A.INDEX_NAME, 3, "
                    "B.COLUMN_POSITION, B.COLUMN_NAME, B.DESCEND, 0, 0, NULL FROM ALL_INDEXES A, "
                    "ALL_IND_COLUMNS B WHERE A.OWNER=B.INDEX_OWNER AND A.INDEX_NAME=B.INDEX_NAME "
                    "AND A.TABLE_OWNER=B.TABLE_OWNER AND A.TABLE_NAME=B.TABLE_NAME";
  if (!schema.empty())
    sql += " AND A.TABLE_OWNER=" + QuotedSqlString(schema);
  if (!table.empty())
    sql += " AND A.TABLE_NAME=" + QuotedSqlString(table);
  if (unique)
    sql += " AND A.UNIQUENESS='UNIQUE'";
  // Descending order puts UNIQUE before NONUNIQUE, since U sorts after N. The position comes last
  // so that the columns of a composite index follow each other in order.
  sql += " ORDER BY A.UNIQUENESS DESC, A.INDEX_NAME, B.COLUMN_POSITION";
  return CatalogFromQuery(
      IndexInfoLayout, key, sql, [&](IDbResultSet &row, TDbVirtualResultSet &answer) {
        answer.MoveToInsertRow();
        CopyText(row, answer, 2);
        CopyText(row, answer, 3);
        // The answer's flag is the reverse of the dictionary's word: UNIQUE gives false and
        // NONUNIQUE gives true.
        answer.UpdateBoolean(4, runtime::UpperCase(row.GetString(4)) != "UNIQUE");
        CopyText(row, answer, 6);
        answer.UpdateShort(7, row.GetShort(7));
        answer.UpdateShort(8, row.GetShort(8));
        CopyText(row, answer, 9);
        // The dictionary's ASC is shortened to A, and any other value becomes D.
        answer.UpdateString(10, row.GetString(10) == "ASC" ? "A" : "D");
        answer.UpdateInt(11, row.GetInt(11));
        answer.UpdateInt(12, row.GetInt(12));
        answer.InsertRow();
      });
}
} // namespace vekt::db::oracle
