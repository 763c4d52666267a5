/*
 * Answers questions about a PostgreSQL database's objects by querying the system catalogs and
 * renaming or decoding what they hold. An answer is built in a lambda handed to CachedAnswer under
 * a key made of the method's arguments. HaveMinimumServerVersion chooses the query text: from 7.3
 * on the texts name pg_catalog and join pg_namespace, while older servers get texts without
 * schemas. Arguments enter the SQL through Literal for exact names and LikeLiteral for patterns,
 * both of which need an open session. Plain rows go through CopiedQuery; where types, access lists
 * or trigger arguments must be decoded, the method fills a virtual result set row by row and
 * rewinds it.
 */
#include "db/postgresql/metadata.h"

#include "db/core/identifier_convertor.h"
#include "db/core/messages.h"
#include "db/postgresql/connection.h"
#include "db/postgresql/types.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <vector>

namespace vekt::db::postgresql {
using enum TDbSQLType;

// The minor number counts only when the majors are equal: for (7, 3) a 7.4 server passes by its
// minor, 9.0 passes by its major alone and 7.2 fails. A version that reads 0.0 fails each check
// made in these methods, so the oldest query text is chosen.
bool TDbPostgreSQLDatabaseMetadata::HaveMinimumServerVersion(int major, int minor) {
  // A cast to a reference throws std::bad_cast when the connection is of another kind, so there is
  // no null to test for.
  auto &connection = dynamic_cast<IDbPostgreSQLConnection &>(*connection_);
  const int serverMajor = connection.GetServerMajorVersion();
  return serverMajor > major ||
         (serverMajor == major && connection.GetServerMinorVersion() >= minor);
}

// One comma-separated list without blanks, made of adjacent literals that the language joins. A
// piece followed by another must end in its comma, or two keywords would run together, as "copy"
// and "database" would.
std::string TDbPostgreSQLDatabaseMetadata::GetSQLKeywords() {
  return "abort,acl,add,aggregate,append,archive,arch_store,backward,binary,change,cluster,copy,"
         "database,delimiter,delimiters,do,extend,explain,forward,heavy,index,inherits,isnull,"
         "light,listen,load,merge,nothing,notify,notnull,oids,purge,rename,replace,retrieve,"
         "returns,rule,recipe,setof,stdin,stdout,store,vacuum,verbose,version,user";
}

// Names the levels that the connection's SetTransactionIsolation accepts besides tiNone, which
// yields false here. The two have to change together.
bool TDbPostgreSQLDatabaseMetadata::SupportsTransactionIsolationLevel(
    TDbTransactIsolationLevel level) {
  return level == TDbTransactIsolationLevel::tiSerializable ||
         level == TDbTransactIsolationLevel::tiReadCommitted;
}

// Takes the width of the type "name" from the server's own pg_type, so a server built with another
// identifier length reports its own value. From 7.3 on the schema condition keeps out a user's
// type that is also called "name".
int TDbPostgreSQLDatabaseMetadata::NameLength() {
  const std::string sql =
      HaveMinimumServerVersion(7, 3)
          ? " SELECT t.typlen FROM pg_catalog.pg_type t, pg_catalog.pg_namespace n WHERE "
            "t.typnamespace=n.oid AND t.typname='name' AND n.nspname='pg_catalog' "
          : " SELECT typlen FROM pg_type WHERE typname='name' ";
  std::shared_ptr<IDbStatement> statement = GetConnection()->CreateStatement();
  std::shared_ptr<IDbResultSet> rows = statement->ExecuteQuery(sql);
  // The value is read before Close, and the exception waits until both Close calls are done, so a
  // missing row leaves neither the result set nor the statement open.
  const bool found = rows->Next();
  const int length = found ? rows->GetIntByName("typlen") : 0;
  rows->Close();
  statement->Close();
  if (!found)
    throw runtime::Exception(SUnknownError);
  return length;
}

// Lets the server divide the width of oidvector by the width of its element type, which typelem
// leads to: a width of 128 over elements of 4 bytes gives 32.
int TDbPostgreSQLDatabaseMetadata::GetMaxColumnsInIndex() {
  const std::string sql =
      std::string(" SELECT t1.typlen/t2.typlen FROM ") +
      (HaveMinimumServerVersion(7, 3)
           ? " pg_catalog.pg_namespace n, pg_catalog.pg_type t1, pg_catalog.pg_type t2 WHERE "
             "t1.typnamespace=n.oid AND n.nspname='pg_catalog' AND "
           : " pg_type t1, pg_type t2 WHERE ") +
      " t1.typelem=t2.oid AND t1.typname='oidvector' ";
  std::shared_ptr<IDbStatement> statement = GetConnection()->CreateStatement();
  std::shared_ptr<IDbResultSet> rows = statement->ExecuteQuery(sql);
  // As in NameLength, the number is read before the closing, and a missing row raises only after
  // it.
  const bool found = rows->Next();
  const int count = found ? rows->GetInt(1) : 0;
  rows->Close();
  statement->Close();
  if (!found)
    throw runtime::Exception(SUnknownError);
  return count;
}

// An empty pattern means "no restriction", which LIKE expresses as %. Passed on as it is, it would
// match only empty names.
static std::string Pattern(const std::string &pattern) {
  return pattern.empty() ? "%" : pattern;
}

// Open, as the query that holds the literal will be: its client encoding is
// the session's.
IDbPostgreSQLConnection &TDbPostgreSQLDatabaseMetadata::Session() const {
  // Escaping needs the live libpq handle, and GetConnectionHandle gives null while the connection
  // is closed. Opening it here lets a query text be built before any statement has run.
  auto &connection = dynamic_cast<IDbPostgreSQLConnection &>(*connection_);
  if (connection.IsClosed())
    connection.Open();
  return connection;
}

// The session is fetched first because that may open the connection, and the handle is asked for
// afterwards. Callers put the result straight into the SQL and add no quotes of their own.
std::string TDbPostgreSQLDatabaseMetadata::Literal(const std::string &text) const {
  IDbPostgreSQLConnection &session = Session();
  return EscapeToSqlLiteral(text, *session.GetPlainDriver(), session.GetConnectionHandle());
}

// The server rejects a pattern that ends in a lone escape character, though
// only once a name matches the text before it: that last backslash stands
// for itself.
std::string TDbPostgreSQLDatabaseMetadata::LikeLiteral(const std::string &pattern) const {
  std::string text = Pattern(pattern);
  IDbPostgreSQLConnection &session = Session();
  if (TrailingBackslashes(text, *session.GetPlainDriver(), session.GetConnectionHandle()) % 2 == 1)
    text += '\\';
  return Literal(text);
}

// Servers before 7.3 have no schemas: relation names tell the kinds apart.
static std::string NameBasedCondition(const std::string &type) {
  // The four backslashes in the source reach the server as two, the E'' literal turns them into
  // one, and LIKE then reads \_ as a real underscore, so a table called pgdata is no system table.
  // The system conditions exclude the toast and temp prefixes because those names begin with pg_
  // too: an index pg_toast_12 belongs to SYSTEM TOAST INDEX alone.
  static const std::pair<const char *, const char *> conditions[] = {
      {"TABLE", " c.relkind = 'r' AND c.relname NOT LIKE E'pg\\\\_%' "},
      {"VIEW", " c.relkind = 'v' AND c.relname NOT LIKE E'pg\\\\_%' "},
      {"INDEX", " c.relkind = 'i' AND c.relname NOT LIKE E'pg\\\\_%' "},
      {"SEQUENCE", " c.relkind = 'S' "},
      {"SYSTEM TABLE", " c.relkind = 'r' AND c.relname LIKE E'pg\\\\_%' AND c.relname NOT LIKE "
                       "E'pg\\\\_toast\\\\_%' AND c.relname NOT LIKE E'pg\\\\_temp\\\\_%' "},
      {"SYSTEM TOAST TABLE", " c.relkind = 'r' AND c.relname LIKE E'pg\\\\_toast\\\\_%' "},
      {"SYSTEM TOAST INDEX", " c.relkind = 'i' AND c.relname LIKE E'pg\\\\_toast\\\\_%' "},
      {"SYSTEM VIEW", "c.relkind = 'v' AND c.relname LIKE E'pg\\\\_%'"},
      {"SYSTEM INDEX", " c.relkind = 'i' AND c.relname LIKE E'pg\\\\_%' AND c.relname NOT LIKE "
                       "E'pg\\\\_toast\\\\_%' AND c.relname NOT LIKE E'pg\\\\_temp\\\\_%' "},
      {"TEMPORARY TABLE", " c.relkind = 'r' AND c.relname LIKE E'pg\\\\_temp\\\\_%' "},
      {"TEMPORARY INDEX", " c.relkind = 'i' AND c.relname LIKE E'pg\\\\_temp\\\\_%' "}};
  for (const auto &[name, condition] : conditions)
    if (type == name)
      return condition;
  // An unknown type becomes a condition that holds for no relation, so the OR chain GetTables
  // builds stays valid SQL.
  return " false ";
}

// Here the schema, not the relation's name, tells the kinds apart: a table pg_notes in schema
// public is a plain TABLE, where NameBasedCondition would call it a SYSTEM TABLE. Both functions
// know the same type names; a new type has to be added to each, to the CASE texts in GetTables and
// to GetTableTypes.
static std::string TableTypeCondition(const std::string &type) {
  // Temporary relations live in numbered schemas such as pg_temp_3, hence a pattern for them,
  // while pg_catalog and pg_toast are fixed names that can be compared with =.
  static const std::pair<const char *, const char *> conditions[] = {
      {"TABLE", " c.relkind = 'r' AND n.nspname NOT LIKE E'pg\\\\_%' "},
      {"VIEW", " c.relkind = 'v' AND n.nspname <> 'pg_catalog' "},
      {"INDEX", " c.relkind = 'i' AND n.nspname NOT LIKE E'pg\\\\_%' "},
      {"SEQUENCE", " c.relkind = 'S' "},
      {"SYSTEM TABLE", " c.relkind = 'r' AND n.nspname = 'pg_catalog' "},
      {"SYSTEM TOAST TABLE", " c.relkind = 'r' AND n.nspname = 'pg_toast' "},
      {"SYSTEM TOAST INDEX", " c.relkind = 'i' AND n.nspname = 'pg_toast' "},
      {"SYSTEM VIEW", " c.relkind = 'v' AND n.nspname = 'pg_catalog' "},
      {"SYSTEM INDEX", " c.relkind = 'i' AND n.nspname = 'pg_catalog' "},
      {"TEMPORARY TABLE", " c.relkind = 'r' AND n.nspname LIKE E'pg\\\\_temp\\\\_%' "},
      {"TEMPORARY INDEX", "c.relkind = 'i' AND n.nspname LIKE E'pg\\\\_temp\\\\_%' "}};
  for (const auto &[name, condition] : conditions)
    if (type == name)
      return condition;
  return " false "; // a type no relation has
}

// Chooses among texts by server version. Descriptions are attached by LEFT JOIN, so a function
// without a comment keeps its row; before 7.1 REMARKS is simply NULL. Before 7.3 there are no
// schemas, so schemaPattern affects the key but not the rows.
std::shared_ptr<IDbResultSet>
TDbPostgreSQLDatabaseMetadata::GetProcedures(const std::string &catalog,
                                             const std::string &schemaPattern,
                                             const std::string &procedureNamePattern) {
  // The catalog is part of the key although no query text uses it, so calls that differ only there
  // are kept apart.
  const std::string key =
      CacheKey("get-procedures", {catalog, schemaPattern, procedureNamePattern});
  // The lambda holds the arguments by reference, so it has to run before this method returns and
  // must not be stored for later. The same goes for the other answers below that take arguments.
  return CachedAnswer(key, [&] {
    const std::string procedure = LikeLiteral(procedureNamePattern);
    if (!HaveMinimumServerVersion(7, 3)) {
      std::string sql;
      if (HaveMinimumServerVersion(7, 1)) {
        sql =
            "SELECT NULL AS PROCEDURE_CAT, NULL AS PROCEDURE_SCHEM, p.proname AS PROCEDURE_NAME, "
            "NULL AS RESERVED1, NULL AS RESERVED2, NULL AS RESERVED3, d.description AS REMARKS, 2 "
            "AS PROCEDURE_TYPE FROM pg_proc p LEFT JOIN pg_description d ON (p.oid=d.objoid) ";
        // This join refers to the alias d of the text before it, so it can only be appended there,
        // ahead of the WHERE.
        if (HaveMinimumServerVersion(7, 2))
          sql += " LEFT JOIN pg_class c ON (d.classoid=c.oid AND c.relname='pg_proc') ";
        sql += " WHERE p.proname LIKE " + procedure + " ORDER BY PROCEDURE_NAME ";
      } else {
        sql = "SELECT NULL AS PROCEDURE_CAT, NULL AS PROCEDURE_SCHEM, p.proname AS PROCEDURE_NAME, "
              "NULL AS RESERVED1, NULL AS RESERVED2, NULL AS RESERVED3, NULL AS REMARKS, 2 AS "
              "PROCEDURE_TYPE FROM pg_proc p WHERE p.proname LIKE " +
              procedure + "  ORDER BY PROCEDURE_NAME ";
      }
      return CopiedQuery(1, sql);
    }
    std::string sql =
        "SELECT NULL AS PROCEDURE_CAT, n.nspname AS PROCEDURE_SCHEM, p.proname AS PROCEDURE_NAME, "
        "NULL AS RESERVED1, NULL AS RESERVED2, NULL AS RESERVED3, d.description AS REMARKS, 2 AS "
        "PROCEDURE_TYPE  FROM pg_catalog.pg_namespace n, pg_catalog.pg_proc p   LEFT JOIN "
        "pg_catalog.pg_description d ON (p.oid=d.objoid)  LEFT JOIN pg_catalog.pg_class c ON "
        "(d.classoid=c.oid AND c.relname='pg_proc') LEFT JOIN pg_catalog.pg_namespace pn ON "
        "(c.relnamespace=pn.oid AND pn.nspname='pg_catalog')  WHERE p.pronamespace=n.oid ";
    // With no schema pattern the condition is left out, which gives the same rows as the % that
    // LikeLiteral would make of it.
    if (!schemaPattern.empty())
      sql += "AND n.nspname LIKE " + LikeLiteral(schemaPattern) + " ";
    sql += " AND p.proname LIKE " + procedure + " ORDER BY PROCEDURE_SCHEM, PROCEDURE_NAME ";
    return CopiedQuery(1, sql);
  });
}

// Builds its rows in C++ because one function yields several: a function of two arguments
// returning int4 gives returnValue, $0 and $1, in that order. A function returning a composite
// type has no returnValue row; the columns of that type come after its arguments instead.
std::shared_ptr<IDbResultSet> TDbPostgreSQLDatabaseMetadata::GetProcedureColumns(
    const std::string &catalog, const std::string &schemaPattern,
    const std::string &procedureNamePattern, const std::string &columnNamePattern) {
  const std::string key = CacheKey(
      "get-procedure-columns", {catalog, schemaPattern, procedureNamePattern, columnNamePattern});
  return CachedAnswer(key, [&] {
    const std::string procedure = LikeLiteral(procedureNamePattern);
    std::string sql;
    if (HaveMinimumServerVersion(7, 3)) {
      sql = "SELECT n.nspname,p.proname,p.prorettype,p.proargtypes,t.typtype,t.typrelid FROM "
            "pg_catalog.pg_proc p, pg_catalog.pg_namespace n, pg_catalog.pg_type t WHERE "
            "p.pronamespace=n.oid AND p.prorettype=t.oid";
      if (!schemaPattern.empty())
        sql += " AND n.nspname LIKE " + LikeLiteral(schemaPattern) + " ";
      sql += " AND p.proname LIKE " + procedure + " ORDER BY n.nspname, p.proname ";
    } else {
      sql = "SELECT NULL AS nspname,p.proname,p.prorettype,p.proargtypes,t.typtype,t.typrelid FROM "
            "pg_proc p, pg_type t WHERE p.prorettype=t.oid AND p.proname LIKE " +
            procedure + " ORDER BY p.proname ";
    }

    auto &connection = dynamic_cast<IDbPostgreSQLConnection &>(*connection_);
    std::shared_ptr<TDbVirtualResultSet> result = NewVirtualResultSet(2);
    // Shared by the three kinds of row, which differ in COLUMN_TYPE: 4 for the return value, 1 for
    // an argument and 5 for a column of a returned row. The oid is turned into a type name once,
    // and both DATA_TYPE and TYPE_NAME rest on it.
    const auto addRow = [&](const std::string &schema, const std::string &procedure,
                            const std::string &column, int columnType, Oid type) {
      const std::string typeName = connection.GetTypeNameByOid(type);
      result->MoveToInsertRow();
      result->UpdateStringByName("PROCEDURE_SCHEM", schema);
      result->UpdateStringByName("PROCEDURE_NAME", procedure);
      result->UpdateStringByName("COLUMN_NAME", column);
      result->UpdateShortByName("COLUMN_TYPE", static_cast<int16_t>(columnType));
      result->UpdateShortByName(
          "DATA_TYPE", static_cast<int16_t>(PostgreSQLTypeNameToSQLType(connection, typeName)));
      result->UpdateStringByName("TYPE_NAME", typeName);
      result->UpdateShortByName("NULLABLE", 2);
      result->InsertRow();
    };
    std::shared_ptr<IDbStatement> statement = GetConnection()->CreateStatement();
    std::shared_ptr<IDbResultSet> rows = statement->ExecuteQuery(sql);
    while (rows->Next()) {
      const std::string schema = rows->GetStringByName("nspname");
      // Hides the outer variable of the same name, which holds the escaped LIKE literal. Within
      // the loop it means the name of the function in the current row.
      const std::string procedure = rows->GetStringByName("proname");
      // In pg_type, typtype 'c' marks a composite type, whose columns are found through typrelid.
      const bool returnsRow = rows->GetStringByName("typtype") == "c";
      if (!returnsRow)
        addRow(schema, procedure, "returnValue", 4,
               static_cast<Oid>(rows->GetLongByName("prorettype")));
      // An oidvector reads as oids parted by blanks: "23 25" gives $0 of type 23 and $1 of type
      // 25. A piece that is no number becomes oid 0.
      std::unique_ptr<runtime::TStringList> arguments =
          SplitByDelimiters(rows->GetStringByName("proargtypes"), " \t\r\n");
      for (int i = 0; i < arguments->Count(); ++i)
        addRow(schema, procedure, "$" + std::to_string(i), 1,
               static_cast<Oid>(runtime::StrToInt64Def(arguments->Get(i), 0)));
      if (returnsRow) {
        // The inner query needs a statement of its own, since the outer rows are still being read
        // and go on to the next function afterwards. typrelid is a number the server itself gave,
        // so it goes into the text without quoting.
        std::shared_ptr<IDbStatement> attributes = GetConnection()->CreateStatement();
        std::shared_ptr<IDbResultSet> columns = attributes->ExecuteQuery(runtime::Format(
            "SELECT a.attname,a.atttypid FROM pg_catalog.pg_attribute a WHERE a.attrelid=%s ORDER "
            "BY a.attnum",
            rows->GetStringByName("typrelid")));
        while (columns->Next())
          addRow(schema, procedure, columns->GetStringByName("attname"), 5,
                 static_cast<Oid>(columns->GetLongByName("atttypid")));
        columns->Close();
        attributes->Close();
      }
    }
    rows->Close();
    statement->Close();
    // Callers read with Next, so the cursor has to stand before the first row and not where the
    // inserts left it.
    result->BeforeFirst();
    return result;
  });
}

// Only the name and the SQL type derived from it differ between the rows; the other columns get
// the same constants for each type, so PRECISION reads 9 for text just as for int4. There are no
// arguments, hence the constant key, and without an ORDER BY the rows keep the order in which the
// server sends them.
std::shared_ptr<IDbResultSet> TDbPostgreSQLDatabaseMetadata::GetTypeInfo() {
  return CachedAnswer("get-type-info", [&] {
    auto &connection = dynamic_cast<IDbPostgreSQLConnection &>(*connection_);
    std::shared_ptr<TDbVirtualResultSet> result = NewVirtualResultSet(16);
    std::shared_ptr<IDbStatement> statement = GetConnection()->CreateStatement();
    std::shared_ptr<IDbResultSet> rows = statement->ExecuteQuery(
        HaveMinimumServerVersion(7, 3) ? " SELECT typname FROM pg_catalog.pg_type "
                                       : " SELECT typname FROM pg_type ");
    while (rows->Next()) {
      const std::string name = rows->GetString(1);
      result->MoveToInsertRow();
      result->UpdateStringByName("TYPE_NAME", name);
      result->UpdateShortByName(
          "DATA_TYPE", static_cast<int16_t>(PostgreSQLTypeNameToSQLType(connection, name)));
      result->UpdateIntByName("PRECISION", 9);
      result->UpdateShortByName("NULLABLE", 0);
      result->UpdateBooleanByName("CASE_SENSITIVE", false);
      result->UpdateShortByName("SEARCHABLE", 0);
      result->UpdateBooleanByName("FIXED_PREC_SCALE", false);
      result->UpdateBooleanByName("AUTO_INCREMENT", false);
      result->UpdateIntByName("NUM_PREC_RADIX", 10);
      result->InsertRow();
    }
    rows->Close();
    statement->Close();
    result->BeforeFirst();
    return result;
  });
}

// Two parts of the SQL work together: a CASE in the select list names each relation's TABLE_TYPE,
// and the conditions of the requested types choose which relations appear. Servers before 7.3 are
// judged by relation names, with schemaPattern unused; later ones by schemas.
std::shared_ptr<IDbResultSet> TDbPostgreSQLDatabaseMetadata::GetTables(
    const std::string &catalog, const std::string &schemaPattern,
    const std::string &tableNamePattern, const TStringDynArray &types) {
  // ListKey gets the types as the caller gave them, before the defaults below replace an empty
  // list.
  const std::string key =
      CacheKey("get-tables", {catalog, schemaPattern, tableNamePattern}) + ListKey(types);
  return CachedAnswer(key, [&] {
    // By default the user's own kinds and temporary tables are listed. System relations, toast
    // relations and temporary indexes come only when asked for by name.
    const TStringDynArray requested =
        types.empty() ? TStringDynArray{"TABLE", "VIEW", "INDEX", "SEQUENCE", "TEMPORARY TABLE"}
                      : types;
    if (!HaveMinimumServerVersion(7, 3)) {
      // The order of the WHEN branches matters, since CASE takes the first that holds: pg_toast_1
      // and pg_temp_1 also match the general pg_ pattern, so that test has to come after both. A
      // combination without a branch, such as a view whose name starts with pg_temp_, gets a null
      // TABLE_TYPE.
      std::string sql =
          "SELECT NULL AS TABLE_CAT, NULL AS TABLE_SCHEM, c.relname AS TABLE_NAME,  CASE  WHEN "
          "c.relname LIKE E'pg\\\\_toast\\\\_%' THEN CASE c.relkind WHEN 'r' THEN 'SYSTEM TOAST "
          "TABLE' "
          "WHEN 'i' THEN 'SYSTEM TOAST INDEX' ELSE NULL END  WHEN c.relname LIKE "
          "E'pg\\\\_temp\\\\_%' "
          "THEN CASE c.relkind WHEN 'r' THEN 'TEMPORARY TABLE' WHEN 'i' THEN 'TEMPORARY INDEX' "
          "ELSE "
          "NULL END  WHEN c.relname LIKE E'pg\\\\_%' THEN CASE c.relkind WHEN 'r' THEN 'SYSTEM "
          "TABLE' "
          "WHEN 'v' THEN 'SYSTEM VIEW' WHEN 'i' THEN 'SYSTEM INDEX' ELSE NULL END  ELSE CASE "
          "c.relkind WHEN 'r' THEN 'TABLE' WHEN 'i' THEN 'INDEX' WHEN 'S' THEN 'SEQUENCE' WHEN 'v' "
          "THEN 'VIEW' ELSE NULL END  END  AS TABLE_TYPE,";
      // objsubid 0 selects the comment on the relation itself. Comments on its columns share the
      // same objoid and would otherwise repeat the table once for each commented column. All three
      // texts end in WHERE true, so the conditions that follow can begin with AND.
      if (HaveMinimumServerVersion(7, 2))
        sql += " d.description AS REMARKS FROM pg_class c  LEFT JOIN pg_description d ON "
               "(c.oid=d.objoid AND d.objsubid = 0) LEFT JOIN pg_class dc ON (d.classoid = dc.oid "
               "AND dc.relname='pg_class') WHERE true ";
      else if (HaveMinimumServerVersion(7, 1))
        sql += " d.description AS REMARKS FROM pg_class c  LEFT JOIN pg_description d ON "
               "(c.oid=d.objoid) WHERE true ";
      else
        sql += " NULL AS REMARKS FROM pg_class c WHERE true ";
      // The leading false is the neutral start of the OR chain, so each type can append its OR
      // without a test for the first. If the list holds only unknown types, the whole chain is
      // false and no row comes back.
      sql += " AND c.relname LIKE " + LikeLiteral(tableNamePattern) + " AND (false ";
      for (const std::string &type : requested)
        sql += " OR ( " + NameBasedCondition(type) + " ) ";
      sql += " ) ORDER BY TABLE_TYPE,TABLE_NAME ";
      return CopiedQuery(3, sql);
    }
    // The outer CASE asks whether the schema is a system one, meaning it begins with pg_ or is
    // information_schema. Within those, the catalog and toast schemas have their own branches and
    // the rest counts as temporary: a table in pg_temp_3 becomes TEMPORARY TABLE. The schema
    // condition is always present here, since LikeLiteral turns an empty pattern into %.
    std::string sql =
        "SELECT NULL AS TABLE_CAT, n.nspname AS TABLE_SCHEM, c.relname AS TABLE_NAME,  CASE "
        "n.nspname "
        "~ '^pg_' OR n.nspname = 'information_schema'  WHEN true THEN CASE  WHEN n.nspname = "
        "'pg_catalog' OR n.nspname = 'information_schema' THEN CASE c.relkind   WHEN 'r' THEN "
        "'SYSTEM "
        "TABLE'   WHEN 'v' THEN 'SYSTEM VIEW'   WHEN 'i' THEN 'SYSTEM INDEX'   ELSE NULL   END  "
        "WHEN "
        "n.nspname = 'pg_toast' THEN CASE c.relkind   WHEN 'r' THEN 'SYSTEM TOAST TABLE'   WHEN "
        "'i' "
        "THEN 'SYSTEM TOAST INDEX'   ELSE NULL   END  ELSE CASE c.relkind   WHEN 'r' THEN "
        "'TEMPORARY "
        "TABLE'   WHEN 'i' THEN 'TEMPORARY INDEX'   ELSE NULL   END  END  WHEN false THEN CASE "
        "c.relkind  WHEN 'r' THEN 'TABLE'  WHEN 'i' THEN 'INDEX'  WHEN 'S' THEN 'SEQUENCE'  WHEN "
        "'v' "
        "THEN 'VIEW'  ELSE NULL  END  ELSE NULL  END  AS TABLE_TYPE, d.description AS REMARKS  "
        "FROM "
        "pg_catalog.pg_namespace n, pg_catalog.pg_class c  LEFT JOIN pg_catalog.pg_description d "
        "ON "
        "(c.oid = d.objoid AND d.objsubid = 0)  LEFT JOIN pg_catalog.pg_class dc ON "
        "(d.classoid=dc.oid AND dc.relname='pg_class')  LEFT JOIN pg_catalog.pg_namespace dn ON "
        "(dn.oid=dc.relnamespace AND dn.nspname='pg_catalog')  WHERE c.relnamespace = n.oid " +
        std::string(" AND n.nspname LIKE ") + LikeLiteral(schemaPattern) + " " +
        " AND c.relname LIKE " + LikeLiteral(tableNamePattern) + " AND (false ";
    for (const std::string &type : requested)
      sql += " OR ( " + TableTypeCondition(type) + " ) ";
    sql += " ) ORDER BY TABLE_TYPE,TABLE_SCHEM,TABLE_NAME ";
    return CopiedQuery(3, sql);
  });
}

// The toast schema and the temporary ones, such as pg_temp_3, are left out, while pg_catalog stays
// in the list. Servers before 7.3 have no pg_namespace to read, so they get a single constant row.
std::shared_ptr<IDbResultSet> TDbPostgreSQLDatabaseMetadata::GetSchemas() {
  return CachedAnswer("get-schemas", [&] {
    return CopiedQuery(
        4, HaveMinimumServerVersion(7, 3)
               ? "SELECT nspname AS TABLE_SCHEM FROM pg_catalog.pg_namespace WHERE "
                 "nspname <> 'pg_toast' AND nspname NOT LIKE E'pg\\\\_temp\\\\_%' ORDER BY "
                 "TABLE_SCHEM"
               : "SELECT ''::text AS TABLE_SCHEM ORDER BY TABLE_SCHEM");
  });
}

// The databases of the server are reported as its catalogs. The version decides only whether
// pg_database is qualified, as there is no pg_catalog schema before 7.3.
std::shared_ptr<IDbResultSet> TDbPostgreSQLDatabaseMetadata::GetCatalogs() {
  return CachedAnswer("get-catalogs", [&] {
    return CopiedQuery(
        5, HaveMinimumServerVersion(7, 3)
               ? "SELECT datname AS TABLE_CAT FROM pg_catalog.pg_database ORDER BY TABLE_CAT"
               : "SELECT datname AS TABLE_CAT FROM pg_database ORDER BY TABLE_CAT");
  });
}

// These are the names GetTables understands. NameBasedCondition and TableTypeCondition compare
// them letter for letter, so the spelling and the capitals have to stay the same in all three
// places.
std::shared_ptr<IDbResultSet> TDbPostgreSQLDatabaseMetadata::GetTableTypes() {
  return TableTypesAnswer({"TABLE", "VIEW", "INDEX", "SEQUENCE", "SYSTEM TABLE",
                           "SYSTEM TOAST TABLE", "SYSTEM TOAST INDEX", "SYSTEM VIEW",
                           "SYSTEM INDEX", "TEMPORARY TABLE", "TEMPORARY INDEX"});
}

// Each version's text gives the same output names in the same order, so AddColumnRow can read any
// of them: what a server lacks is supplied as NULL under the usual alias, such as nspname before
// 7.3 or adsrc before 7.1. Before 7.3 schemaPattern is not used.
std::string TDbPostgreSQLDatabaseMetadata::ColumnsQuery(const std::string &schemaPattern,
                                                        const std::string &tableNamePattern,
                                                        const std::string &columnNamePattern) {
  // adsrc was removed in PostgreSQL 12; pg_get_expr gives the same text.
  const std::string defaultText =
      HaveMinimumServerVersion(8, 0) ? "pg_get_expr(def.adbin, def.adrelid) AS adsrc" : "def.adsrc";
  std::string sql;
  if (HaveMinimumServerVersion(7, 3)) {
    // attnum > 0 leaves out system columns such as ctid, and attisdropped leaves out dropped
    // columns, whose pg_attribute rows stay behind. Defaults and descriptions come by LEFT JOIN,
    // so a column that has neither is still listed.
    sql = "SELECT "
          "n.nspname,c.relname,a.attname,a.atttypid,a.attnotnull,a.atttypmod,a.attlen,a.attnum," +
          defaultText +
          ",dsc.description  FROM pg_catalog.pg_namespace n  JOIN pg_catalog.pg_class c ON "
          "(c.relnamespace = n.oid)  JOIN pg_catalog.pg_attribute a ON (a.attrelid=c.oid)  LEFT "
          "JOIN "
          "pg_catalog.pg_attrdef def ON (a.attrelid=def.adrelid AND a.attnum = def.adnum) LEFT "
          "JOIN "
          "pg_catalog.pg_description dsc ON (c.oid=dsc.objoid AND a.attnum = dsc.objsubid)  LEFT "
          "JOIN "
          "pg_catalog.pg_class dc ON (dc.oid=dsc.classoid AND dc.relname='pg_class') LEFT JOIN "
          "pg_catalog.pg_namespace dn ON (dc.relnamespace=dn.oid AND dn.nspname='pg_catalog')  "
          "WHERE "
          "a.attnum > 0 AND NOT a.attisdropped ";
    if (!schemaPattern.empty())
      sql += " AND n.nspname LIKE " + LikeLiteral(schemaPattern) + " ";
  } else if (HaveMinimumServerVersion(7, 2)) {
    sql = "SELECT NULL::text AS "
          "nspname,c.relname,a.attname,a.atttypid,a.attnotnull,a.atttypmod,a.attlen,a.attnum,def."
          "adsrc,dsc.description  FROM pg_class c JOIN pg_attribute a ON (a.attrelid=c.oid)  LEFT "
          "JOIN pg_attrdef def ON (a.attrelid=def.adrelid AND a.attnum = def.adnum) LEFT JOIN "
          "pg_description dsc ON (c.oid=dsc.objoid AND a.attnum = dsc.objsubid)  LEFT JOIN "
          "pg_class "
          "dc ON (dc.oid=dsc.classoid AND dc.relname='pg_class') WHERE a.attnum > 0 ";
  } else if (HaveMinimumServerVersion(7, 1)) {
    sql = "SELECT NULL::text AS "
          "nspname,c.relname,a.attname,a.atttypid,a.attnotnull,a.atttypmod,a.attlen,a.attnum,def."
          "adsrc,dsc.description  FROM pg_class c JOIN pg_attribute a ON (a.attrelid=c.oid)  LEFT "
          "JOIN pg_attrdef def ON (a.attrelid=def.adrelid AND a.attnum = def.adnum) LEFT JOIN "
          "pg_description dsc ON (a.oid=dsc.objoid) WHERE a.attnum > 0 ";
  } else {
    sql = "SELECT NULL::text AS "
          "nspname,c.relname,a.attname,a.atttypid,a.attnotnull,a.atttypmod,a.attlen,a.attnum,NULL "
          "AS adsrc,NULL AS description FROM pg_class c, pg_attribute a  WHERE a.attrelid=c.oid "
          "AND "
          "a.attnum > 0 ";
  }
  // Each branch above ends inside an open WHERE clause with a blank behind it, and this AND relies
  // on both. The order keeps the columns of one table together, by attnum.
  sql += "AND c.relname LIKE " + LikeLiteral(tableNamePattern) + " AND a.attname LIKE " +
         LikeLiteral(columnNamePattern) + " ORDER BY nspname,relname,attnum ";
  return sql;
}

// One row of the columns answer from one row of the catalog query.
static void AddColumnRow(IDbPostgreSQLConnection &connection, IDbIdentifierConvertor &convertor,
                         IDbResultSet &rows, TDbVirtualResultSet &result) {
  // The catalog row carries only the type's oid; the choice of size below and DATA_TYPE both go by
  // the name found for it.
  const std::string typeName =
      connection.GetTypeNameByOid(static_cast<Oid>(rows.GetLongByName("atttypid")));
  const int typmod = rows.GetIntByName("atttypmod");
  result.MoveToInsertRow();
  result.UpdateNullByName("TABLE_CAT");
  result.UpdateStringByName("TABLE_SCHEM", rows.GetStringByName("nspname"));
  result.UpdateStringByName("TABLE_NAME", rows.GetStringByName("relname"));
  const std::string column = rows.GetStringByName("attname");
  result.UpdateStringByName("COLUMN_NAME", column);
  result.UpdateShortByName("DATA_TYPE",
                           static_cast<int16_t>(PostgreSQLTypeNameToSQLType(connection, typeName)));
  result.UpdateStringByName("TYPE_NAME", typeName);
  int size;
  if (typeName == "bpchar" || typeName == "varchar") {
    // For these types atttypmod is the declared length plus 4, or -1 when none was declared:
    // varchar(20) stores 24 and gives 20, and a varchar without a length gives 0.
    size = typmod == -1 ? 0 : typmod - 4;
  } else if (typeName == "numeric" || typeName == "decimal") {
    // With 4 taken off, the precision is in the upper 16 bits and the scale in the lower:
    // numeric(10,2) stores 655366, less 4 is 655362, from which the shift gives 10 and the mask 2.
    size = ((typmod - 4) >> 16) & 65535;
    result.UpdateIntByName("DECIMAL_DIGITS", (typmod - 4) & 65535);
    result.UpdateIntByName("NUM_PREC_RADIX", 10);
  } else if (typeName == "bit" || typeName == "varbit") {
    // Bit types store their length in bits with nothing added: bit(8) has the modifier 8.
    size = typmod;
    result.UpdateIntByName("NUM_PREC_RADIX", 2);
  } else {
    // attlen is the storage width in bytes, for example 4 for int4; the server marks types of
    // variable length such as text with -1.
    size = rows.GetIntByName("attlen");
    result.UpdateIntByName("NUM_PREC_RADIX", 2);
  }
  result.UpdateIntByName("COLUMN_SIZE", size);
  const bool notNull = rows.GetBooleanByName("attnotnull");
  result.UpdateIntByName("NULLABLE", notNull ? 0 : 1);
  result.UpdateStringByName("IS_NULLABLE", notNull ? "NO" : "YES");
  result.UpdateStringByName("REMARKS", rows.GetStringByName("description"));
  // WasNull speaks of the last value read from rows, so it has to follow its GetStringByName with
  // no other read in between. It replaces the text just written with a null; COLUMN_DEF below is
  // handled by the same pair of steps.
  if (rows.WasNull())
    result.UpdateNullByName("REMARKS");
  result.UpdateStringByName("COLUMN_DEF", rows.GetStringByName("adsrc"));
  if (rows.WasNull())
    result.UpdateNullByName("COLUMN_DEF");
  result.UpdateIntByName("CHAR_OCTET_LENGTH", size);
  result.UpdateIntByName("ORDINAL_POSITION", rows.GetIntByName("attnum"));
  // The convertor's rule for quoting decides this: a name that has to be quoted is reported as
  // case sensitive.
  result.UpdateBooleanByName("CASE_SENSITIVE", convertor.NeedsQuoting(column));
  result.UpdateBooleanByName("SEARCHABLE", true);
  result.UpdateBooleanByName("WRITABLE", true);
  result.UpdateBooleanByName("DEFINITELYWRITABLE", true);
  result.UpdateBooleanByName("READONLY", false);
  result.InsertRow();
}

// The catalog rows cannot be copied as they are, because type name, size and digits have to be
// worked out from atttypid and atttypmod. AddColumnRow does that for each row and inserts it into
// the virtual result set.
std::shared_ptr<IDbResultSet> TDbPostgreSQLDatabaseMetadata::GetColumns(
    const std::string &catalog, const std::string &schemaPattern,
    const std::string &tableNamePattern, const std::string &columnNamePattern) {
  const std::string key =
      CacheKey("get-columns", {catalog, schemaPattern, tableNamePattern, columnNamePattern});
  return CachedAnswer(key, [&] {
    // Building the text escapes the patterns, which opens a closed connection, so a session exists
    // before the statement is made.
    const std::string sql = ColumnsQuery(schemaPattern, tableNamePattern, columnNamePattern);
    auto &connection = dynamic_cast<IDbPostgreSQLConnection &>(*connection_);
    std::shared_ptr<IDbIdentifierConvertor> convertor = GetIdentifierConvertor();
    std::shared_ptr<TDbVirtualResultSet> result = NewVirtualResultSet(7);
    std::shared_ptr<IDbStatement> statement = GetConnection()->CreateStatement();
    std::shared_ptr<IDbResultSet> rows = statement->ExecuteQuery(sql);
    while (rows->Next())
      AddColumnRow(connection, *convertor, *rows, *result);
    rows->Close();
    statement->Close();
    result->BeforeFirst();
    return result;
  });
}

// Both names are compared exactly, not as patterns, and an empty one adds no condition: without a
// table the keys of all tables matched by the schema are listed. Before 7.3 the schema has no
// effect on the rows.
std::shared_ptr<IDbResultSet>
TDbPostgreSQLDatabaseMetadata::GetPrimaryKeys(const std::string &catalog, const std::string &schema,
                                              const std::string &table) {
  const std::string key = CacheKey("get-primary-keys", {catalog, schema, table});
  return CachedAnswer(key, [&] {
    const bool namespaces = HaveMinimumServerVersion(7, 3);
    // The attributes are joined to the index ci and not to the table ct, so attnum is the place
    // within the key: for a key declared as (b, a), b gets KEY_SEQ 1 and a gets 2, whatever their
    // order in the table.
    std::string sql =
        std::string(namespaces ? "SELECT NULL AS TABLE_CAT, n.nspname AS TABLE_SCHEM, "
                               : "SELECT NULL AS TABLE_CAT, NULL AS TABLE_SCHEM, ") +
        " ct.relname AS TABLE_NAME, a.attname AS COLUMN_NAME,  a.attnum AS KEY_SEQ, ci.relname AS "
        "PK_NAME " +
        (namespaces
             ? " FROM pg_catalog.pg_namespace n, pg_catalog.pg_class ct, pg_catalog.pg_class "
               "ci, pg_catalog.pg_attribute a, pg_catalog.pg_index i "
             : " FROM pg_class ct, pg_class ci, pg_attribute a, pg_index i ") +
        " WHERE ct.oid=i.indrelid AND ci.oid=i.indexrelid  AND a.attrelid=ci.oid AND "
        "i.indisprimary ";
    if (!table.empty())
      sql += " AND ct.relname = " + Literal(table) + " ";
    // The alias n exists in the FROM list only with namespaces, so these conditions must be tied
    // to the same flag. Without the join condition each key would repeat once per schema.
    if (namespaces) {
      sql += " AND ct.relnamespace = n.oid ";
      if (!schema.empty())
        sql += " AND n.nspname = " + Literal(schema) + " ";
    }
    sql += " ORDER BY table_name, pk_name, key_seq ";
    return CopiedQuery(12, sql);
  });
}

// The table condition is always added, so an empty name finds no index, unlike in GetPrimaryKeys.
// The flag approximate enters only the key: CARDINALITY and PAGES are the figures stored in
// pg_class, whatever it says.
std::shared_ptr<IDbResultSet>
TDbPostgreSQLDatabaseMetadata::GetIndexInfo(const std::string &catalog, const std::string &schema,
                                            const std::string &table, bool unique,
                                            bool approximate) {
  const std::string key =
      CacheKey("get-index-info", {catalog, schema, table, BoolKey(unique), BoolKey(approximate)});
  return CachedAnswer(key, [&] {
    const bool namespaces = HaveMinimumServerVersion(7, 3);
    // TYPE is 1 for a clustered index, tested first, then 2 for a hash index and 3 for any other
    // access method. As in GetPrimaryKeys, the attributes are those of the index, so
    // ORDINAL_POSITION counts within it.
    std::string sql =
        std::string(namespaces ? "SELECT NULL AS TABLE_CAT, n.nspname AS TABLE_SCHEM, "
                               : "SELECT NULL AS TABLE_CAT, NULL AS TABLE_SCHEM, ") +
        " ct.relname AS TABLE_NAME, NOT i.indisunique AS NON_UNIQUE, NULL AS INDEX_QUALIFIER, "
        "ci.relname AS INDEX_NAME,  CASE i.indisclustered WHEN true THEN 1 ELSE CASE am.amname "
        "WHEN "
        "'hash' THEN 2 ELSE 3 END END AS TYPE,  a.attnum AS ORDINAL_POSITION, a.attname AS "
        "COLUMN_NAME,  NULL AS ASC_OR_DESC, ci.reltuples AS CARDINALITY, ci.relpages AS PAGES, "
        "NULL "
        "AS FILTER_CONDITION " +
        (namespaces
             ? " FROM pg_catalog.pg_namespace n, pg_catalog.pg_class ct, pg_catalog.pg_class "
               "ci, pg_catalog.pg_index i, pg_catalog.pg_attribute a, pg_catalog.pg_am am "
             : " FROM pg_class ct, pg_class ci, pg_index i, pg_attribute a, pg_am am ") +
        " WHERE ct.oid=i.indrelid AND ci.oid=i.indexrelid AND a.attrelid=ci.oid AND "
        "ci.relam=am.oid ";
    if (namespaces) {
      sql += " AND n.oid = ct.relnamespace ";
      if (!schema.empty())
        sql += " AND n.nspname = " + Literal(schema) + " ";
    }
    sql += " AND ct.relname = " + Literal(table) + " ";
    if (unique)
      sql += " AND i.indisunique ";
    // PostgreSQL sorts false before true, so unique indexes, whose NON_UNIQUE is false, come
    // first.
    sql += " ORDER BY NON_UNIQUE, TYPE, INDEX_NAME ";
    return CopiedQuery(17, sql);
  });
}

// Both conditions compare with =, so % and _ stand for themselves here. An empty argument adds no
// condition, and with both empty all sequences of the database are listed.
std::shared_ptr<IDbResultSet>
TDbPostgreSQLDatabaseMetadata::GetSequences(const std::string &catalog,
                                            const std::string &schemaPattern,
                                            const std::string &sequenceNamePattern) {
  const std::string key = CacheKey("get-sequences", {catalog, schemaPattern, sequenceNamePattern});
  return CachedAnswer(key, [&] {
    std::string sql = " SELECT NULL AS SEQUENCE_CAT, nspname AS SEQUENCE_SCHEM, relname AS "
                      "SEQUENCE_NAME FROM pg_catalog.pg_namespace n, pg_catalog.pg_class ct WHERE "
                      "relkind = 'S' AND n.oid = ct.relnamespace";
    if (!sequenceNamePattern.empty())
      sql += " AND relname = " + Literal(sequenceNamePattern) + "";
    if (!schemaPattern.empty())
      sql += " AND nspname = " + Literal(schemaPattern) + "";
    return CopiedQuery(18, sql);
  });
}
// Case carries meaning: r is SELECT but R is RULE, x is REFERENCES but X is EXECUTE, t is TRIGGER
// but T is CREATE TEMP. The letter must therefore not be folded before the call.
std::string TDbPostgreSQLDatabaseMetadata::GetPrivilegeName(char letter) {
  switch (letter) {
  case 'a':
    return "INSERT";
  case 'r':
    return "SELECT";
  case 'w':
    return "UPDATE";
  case 'd':
    return "DELETE";
  case 'R':
    return "RULE";
  case 'x':
    return "REFERENCES";
  case 't':
    return "TRIGGER";
  case 'X':
    return "EXECUTE";
  case 'U':
    return "USAGE";
  case 'C':
    return "CREATE";
  case 'T':
    return "CREATE TEMP";
  default:
    return "UNKNOWN";
  }
}

// The array literal's own quoting: an item holding a quote, a comma or a
// blank comes in quotes with its quotes and backslashes escaped.
void TDbPostgreSQLDatabaseMetadata::ParseAclArray(runtime::TStringList &list,
                                                  const std::string &text) {
  // Empty text adds nothing to the list, whereas "{}" goes on and adds one empty item, which
  // AclGrants then skips because it holds no equals sign.
  if (text.empty())
    return;
  std::vector<std::string> items;
  // Both braces are stepped over: the scan begins behind the opening one, and i + 1 < text.size()
  // stops it before the closing one. For {a,b} the comma at index 2 cuts off "a" and moves start
  // to 3.
  size_t start = 1;
  bool inQuotes = false;
  char previous = ' ';
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    const char c = text[i];
    // A comma inside quotes belongs to its item, so the scan follows whether it is within quotes;
    // a quote right after a backslash does not switch that state. The quotes stay in the items
    // until the second pass.
    if (c == '"' && previous != '\\')
      inQuotes = !inQuotes;
    else if (c == ',' && !inQuotes) {
      items.push_back(text.substr(start, i - start));
      start = i + 1;
    }
    previous = c;
  }
  // No comma follows the last item, so it is added here, its length leaving out the closing brace:
  // for {a,b} one character from index 3 gives "b".
  items.push_back(text.size() > start ? text.substr(start, text.size() - 1 - start) : "");
  for (std::string &item : items) {
    // Removes only the array's own quoting. The item "\"Joe\"=r/pg" becomes "Joe"=r/pg, still with
    // the quotes of the role name, which UnquoteRoleName takes off later.
    if (item.size() >= 2 && item.front() == '"' && item.back() == '"') {
      std::string unescaped;
      for (size_t i = 1; i + 1 < item.size(); ++i) {
        // The backslash is dropped and the character behind it is copied as it stands, so an
        // escaped quote or backslash loses just its escape. The bound makes sure that the
        // character skipped to is still before the closing quote.
        if (item[i] == '\\' && i + 2 < item.size())
          ++i;
        unescaped += item[i];
      }
      item = unescaped;
    } else if (item == "\"") {
      item.clear();
    }
    list.Add(item);
  }
}

namespace {
// One item of an access list: who was granted which letters.
struct AclGrant {
  std::string item;    // the item, its grantee unquoted
  std::string grantee; // "PUBLIC" for every user
  std::string letters;
};
} // namespace

// A role name that is no plain lower-case identifier is written in quotes,
// its quotes doubled: the name itself is what the rows report.
static std::string UnquoteRoleName(const std::string &name) {
  // Below two characters there cannot be both an opening and a closing quote, and the substr below
  // would have no valid length. With both present, "a""b" becomes a"b.
  if (name.size() < 2 || name.front() != '"' || name.back() != '"')
    return name;
  return runtime::StringReplace(name.substr(1, name.size() - 2), "\"\"", "\"",
                                runtime::rfReplaceAll);
}

// The grants of an access list: items without "=" skipped; for table
// privileges sorted as text without regard to case.
static std::vector<AclGrant> AclGrants(const std::string &acl, bool sorted) {
  runtime::TStringList items;
  TDbPostgreSQLDatabaseMetadata::ParseAclArray(items, acl);
  std::vector<AclGrant> grants;
  for (int i = 0; i < items.Count(); ++i) {
    const std::string &item = items[i];
    // In joe=arw/postgres the grantee is what precedes the equals sign and the rights are what
    // follows it. Text without the sign is no grant, which also disposes of the empty item of an
    // empty list.
    const size_t equals = item.find('=');
    if (equals == std::string::npos)
      continue;
    const std::string grantee = UnquoteRoleName(item.substr(0, equals));
    const std::string rights = item.substr(equals + 1);
    // The slash separates the letters from the role that granted them, so arw/postgres leaves arw;
    // with no slash, find gives npos and substr keeps all of it. An empty grantee, as in
    // =r/postgres, stands for every user and is shown as PUBLIC.
    grants.push_back({grantee + '=' + rights, grantee.empty() ? "PUBLIC" : grantee,
                      rights.substr(0, rights.find('/'))});
  }
  // Items that differ only in case compare as equal here, and the stable sort keeps those in the
  // order of the access list.
  if (sorted)
    std::stable_sort(grants.begin(), grants.end(), [](const AclGrant &a, const AclGrant &b) {
      return runtime::CompareText(a.item, b.item) < 0;
    });
  return grants;
}

// Runs the query of either privilege method and spreads each access list over rows. Layout 8 means
// column privileges: it adds COLUMN_NAME and keeps the grants in the order of the list, while the
// other layout gets them sorted. The query has to deliver usename and relacl, attname for layout
// 8, and nspname and relname where the matching pointer is null.
std::shared_ptr<IDbResultSet>
TDbPostgreSQLDatabaseMetadata::PrivilegeRows(int layout, const std::string &sql,
                                             const std::string *schema, const std::string *table) {
  const bool columns = layout == 8;
  std::shared_ptr<TDbVirtualResultSet> result = NewVirtualResultSet(layout);
  std::shared_ptr<IDbStatement> statement = GetConnection()->CreateStatement();
  std::shared_ptr<IDbResultSet> rows = statement->ExecuteQuery(sql);
  while (rows->Next()) {
    const std::string owner = rows->GetStringByName("usename");
    // The null test below concerns this read, so nothing else may be read from rows between the
    // two.
    const std::string acl = rows->GetStringByName("relacl");
    if (rows->WasNull())
      continue; // the default rights: nothing granted
    // A name the caller passes replaces the catalog's; a null pointer means that the name is taken
    // from the row.
    const std::string schemaName = schema ? *schema : rows->GetStringByName("nspname");
    const std::string tableName = table ? *table : rows->GetStringByName("relname");
    const std::string column = columns ? rows->GetStringByName("attname") : "";
    // One row per grantee and letter: {joe=arw/pg,=r/pg} gives joe INSERT, SELECT and UPDATE, and
    // PUBLIC SELECT. In the sorted order the PUBLIC row comes first, since "=" sorts before "j". A
    // grant without letters gives no row.
    for (const AclGrant &grant : AclGrants(acl, !columns))
      for (char letter : grant.letters) {
        result->MoveToInsertRow();
        result->UpdateNullByName("TABLE_CAT");
        result->UpdateStringByName("TABLE_SCHEM", schemaName);
        result->UpdateStringByName("TABLE_NAME", tableName);
        if (columns)
          result->UpdateStringByName("COLUMN_NAME", column);
        result->UpdateStringByName("GRANTOR", owner);
        result->UpdateStringByName("GRANTEE", grant.grantee);
        result->UpdateStringByName("PRIVILEGE", GetPrivilegeName(letter));
        // Decided by the names alone: YES for a grant whose grantee is the table's owner, NO for
        // the others.
        result->UpdateStringByName("IS_GRANTABLE", grant.grantee == owner ? "YES" : "NO");
        result->InsertRow();
      }
  }
  rows->Close();
  statement->Close();
  result->BeforeFirst();
  return result;
}

// The rights come from relacl, the access list of the whole table, and the join with pg_attribute
// repeats it for each matching column. A table with two columns and one grant of two letters thus
// gives four rows.
std::shared_ptr<IDbResultSet> TDbPostgreSQLDatabaseMetadata::GetColumnPrivileges(
    const std::string &catalog, const std::string &schema, const std::string &table,
    const std::string &columnNamePattern) {
  const std::string key =
      CacheKey("get-column-privileges", {catalog, schema, table, columnNamePattern});
  return CachedAnswer(key, [&] {
    const std::string tableName = Pattern(table);
    std::string sql;
    if (HaveMinimumServerVersion(7, 3)) {
      sql = "SELECT n.nspname,c.relname,u.usename,c.relacl,a.attname  FROM pg_catalog.pg_namespace "
            "n, pg_catalog.pg_class c, pg_catalog.pg_user u, pg_catalog.pg_attribute a  WHERE "
            "c.relnamespace = n.oid AND u.usesysid = c.relowner  AND c.oid = a.attrelid AND "
            "c.relkind = 'r'  AND a.attnum > 0 AND NOT a.attisdropped ";
      if (!schema.empty())
        sql += "AND n.nspname = " + Literal(schema) + " ";
    } else {
      sql = "SELECT NULL::text AS nspname,c.relname,u.usename,c.relacl,a.attname FROM pg_class c, "
            "pg_user u,pg_attribute a  WHERE u.usesysid = c.relowner AND c.oid = a.attrelid  AND "
            "a.attnum > 0 AND c.relkind = 'r' ";
    }
    sql += " AND c.relname = " + Literal(tableName) + " AND a.attname LIKE " +
           LikeLiteral(columnNamePattern) + " ORDER BY attname ";
    // PrivilegeRows uses the two pointers only during the call, so the addresses of an argument
    // and of a local are enough.
    return PrivilegeRows(8, sql, &schema, &tableName);
  });
}

// The patterns may match many tables, so PrivilegeRows gets null pointers and takes schema and
// table from each row. The order by schema and relation holds across tables, and the sorting of
// grants applies within one table.
std::shared_ptr<IDbResultSet>
TDbPostgreSQLDatabaseMetadata::GetTablePrivileges(const std::string &catalog,
                                                  const std::string &schemaPattern,
                                                  const std::string &tableNamePattern) {
  const std::string key =
      CacheKey("get-table-privileges", {catalog, schemaPattern, tableNamePattern});
  return CachedAnswer(key, [&] {
    std::string sql;
    if (HaveMinimumServerVersion(7, 3)) {
      sql = "SELECT n.nspname,c.relname,u.usename,c.relacl  FROM pg_catalog.pg_namespace n, "
            "pg_catalog.pg_class c, pg_catalog.pg_user u WHERE c.relnamespace = n.oid  AND "
            "u.usesysid = c.relowner AND c.relkind = 'r' ";
      if (!schemaPattern.empty())
        sql += "AND n.nspname LIKE " + LikeLiteral(schemaPattern) + " ";
    } else {
      sql = "SELECT NULL::text AS nspname,c.relname,u.usename,c.relacl  FROM pg_class c, pg_user u "
            "WHERE u.usesysid = c.relowner  AND c.relkind = 'r' ";
    }
    sql += " AND c.relname LIKE " + LikeLiteral(tableNamePattern) + " ORDER BY nspname, relname ";
    return PrivilegeRows(9, sql, nullptr, nullptr);
  });
}

// Runs no catalog query of its own: the answer is one fixed row for ctid, the system column
// holding a row version's physical place, which an update changes. The arguments matter only for
// the key, so the same row is given whatever the table.
std::shared_ptr<IDbResultSet> TDbPostgreSQLDatabaseMetadata::GetVersionColumns(
    const std::string &catalog, const std::string &schema, const std::string &table) {
  const std::string key = CacheKey("get-version-columns", {catalog, schema, table});
  return CachedAnswer(key, [&] {
    auto &connection = dynamic_cast<IDbPostgreSQLConnection &>(*connection_);
    std::shared_ptr<TDbVirtualResultSet> result = NewVirtualResultSet(11);
    result->MoveToInsertRow();
    result->UpdateNullByName("SCOPE");
    result->UpdateStringByName("COLUMN_NAME", "ctid");
    result->UpdateShortByName("DATA_TYPE",
                              static_cast<int16_t>(PostgreSQLTypeNameToSQLType(connection, "tid")));
    result->UpdateStringByName("TYPE_NAME", "tid");
    result->UpdateNullByName("COLUMN_SIZE");
    result->UpdateNullByName("BUFFER_LENGTH");
    result->UpdateNullByName("DECIMAL_DIGITS");
    result->UpdateShortByName("PSEUDO_COLUMN", 2);
    result->InsertRow();
    result->BeforeFirst();
    return result;
  });
}

std::shared_ptr<IDbResultSet> TDbPostgreSQLDatabaseMetadata::GetImportedKeys(
    const std::string &catalog, const std::string &schema, const std::string &table) {
  // Empty names for the referenced side add no condition, so the given table's foreign keys are
  // found whichever tables they point to, ordered by the referenced table.
  return GetCrossReference("", "", "", catalog, schema, table);
}

std::shared_ptr<IDbResultSet> TDbPostgreSQLDatabaseMetadata::GetExportedKeys(
    const std::string &catalog, const std::string &schema, const std::string &table) {
  // The mirror image of GetImportedKeys: only the referenced side is restricted, and the rows are
  // ordered by the referencing table.
  return GetCrossReference(catalog, schema, table, "", "", "");
}

// The rule number of a referential action named in a trigger function.
static int ActionRule(const std::string &action) {
  // Gives the same numbers as ConstraintActionRule, so callers see one coding on old and new
  // servers. "noaction" has no test of its own and falls to the final 3, as does any other text,
  // including an empty one.
  if (action == "cascade")
    return 0;
  if (action == "restrict")
    return 1;
  if (action == "setnull")
    return 2;
  if (action == "setdefault")
    return 4;
  return 3;
}

// pg_constraint's action letters.
static int ConstraintActionRule(const std::string &letter) {
  // The letters stand for cascade, restrict, set null, no action and set default, in the order
  // listed. A letter not in the table is reported like no action.
  static const std::pair<const char *, int> rules[] = {
      {"c", 0}, {"r", 1}, {"n", 2}, {"a", 3}, {"d", 4}};
  for (const auto &[code, rule] : rules)
    if (letter == code)
      return rule;
  return 3;
}

// Gives 7 for a constraint that cannot be deferred, whatever the second flag says, 5 for one that
// starts deferred and 6 for one that starts immediate.
static int Deferrability(bool deferrable, bool initiallyDeferred) {
  return !deferrable ? 7 : initiallyDeferred ? 5 : 6;
}

// The conditions and order both texts share.
static std::string CrossReferenceTail(bool namespaces, const TLiteralOf &literal,
                                      const std::string &primarySchema,
                                      const std::string &primaryTable,
                                      const std::string &foreignSchema,
                                      const std::string &foreignTable) {
  // The text is appended to an open WHERE clause that must end in a blank, as the table conditions
  // start directly with AND. It relies on the aliases both queries share: n1 and c1 for the
  // referenced table, n2 and c2 for the referencing one.
  std::string sql;
  if (namespaces && !primarySchema.empty())
    sql += " AND n1.nspname = " + literal(primarySchema) + " ";
  if (namespaces && !foreignSchema.empty())
    sql += " AND n2.nspname = " + literal(foreignSchema) + " ";
  if (!primaryTable.empty())
    sql += "AND c1.relname=" + literal(primaryTable) + " ";
  if (!foreignTable.empty())
    sql += "AND c2.relname=" + literal(foreignTable) + " ";
  sql += "ORDER BY ";
  // With a referenced table given, that side is fixed and the rows are sorted by the referencing
  // side; otherwise by the referenced side. No blank or comma follows, since both callers append
  // ", keyseq" to the list.
  if (!primaryTable.empty())
    sql += std::string(namespaces ? "fnspname, " : "") + "frelname";
  else
    sql += std::string(namespaces ? "pnspname, " : "") + "prelname";
  return sql;
}

// Servers 9.0 and later keep foreign keys in pg_constraint (the RI triggers'
// tgisconstraint is gone and their arguments are empty): one row per key
// column, in the layout the trigger texts give.
std::string TDbPostgreSQLDatabaseMetadata::ConstraintCrossReferenceQuery(
    const TLiteralOf &literal, const std::string &primarySchema, const std::string &primaryTable,
    const std::string &foreignSchema, const std::string &foreignTable) {
  // conkey and confkey are parallel arrays of column numbers, and k.n walks them together: conkey
  // {3,5} with confkey {1,2} gives a row pairing 3 with 1 and another pairing 5 with 2. The series
  // ends at 32, so later positions would give no rows. The index is joined by LEFT JOIN, so a
  // missing one costs only its name. Two keys between the same tables interleave, sorted by keyseq
  // before conname.
  return "SELECT n1.nspname AS pnspname, n2.nspname AS fnspname, c1.relname AS prelname, "
         "c2.relname AS frelname, a1.attname AS pkcolumn, a2.attname AS fkcolumn, k.n AS keyseq, "
         "con.conname, ic.relname AS fkeyname, con.confupdtype, con.confdeltype, "
         "con.condeferrable, con.condeferred FROM pg_catalog.pg_constraint con JOIN "
         "pg_catalog.pg_class c1 ON (c1.oid = con.confrelid) JOIN pg_catalog.pg_namespace n1 ON "
         "(n1.oid = c1.relnamespace) JOIN pg_catalog.pg_class c2 ON (c2.oid = con.conrelid) JOIN "
         "pg_catalog.pg_namespace n2 ON (n2.oid = c2.relnamespace) JOIN "
         "pg_catalog.generate_series(1, 32) AS k(n) ON (k.n <= array_upper(con.conkey, 1)) JOIN "
         "pg_catalog.pg_attribute a1 ON (a1.attrelid = con.confrelid AND a1.attnum = "
         "con.confkey[k.n]) JOIN pg_catalog.pg_attribute a2 ON (a2.attrelid = con.conrelid AND "
         "a2.attnum = con.conkey[k.n]) LEFT JOIN pg_catalog.pg_class ic ON (ic.oid = "
         "con.conindid) WHERE con.contype = 'f' " +
         CrossReferenceTail(true, literal, primarySchema, primaryTable, foreignSchema,
                            foreignTable) +
         ", keyseq, con.conname";
}

// Servers before 9.0: the referential-integrity triggers, one row per column
// of the referenced primary key.
static std::string TriggerCrossReferenceQuery(bool namespaces, const TLiteralOf &literal,
                                              const std::string &primarySchema,
                                              const std::string &primaryTable,
                                              const std::string &foreignSchema,
                                              const std::string &foreignTable) {
  // t1 is the update trigger and t2 the delete trigger, both on the referenced table, so one row
  // carries both rules. keyseq is the column's attnum within the primary-key index, and
  // FillTriggerKeyColumns uses it to find the names in tgargs. PostgreSQL wants the sort columns
  // of a SELECT DISTINCT in its select list, so those named in the ORDER BY must stay selected.
  return std::string(namespaces ? "SELECT DISTINCT n1.nspname as pnspname,n2.nspname as "
                                  "fnspname, "
                                : "SELECT DISTINCT NULL::text as pnspname, NULL::text as "
                                  "fnspname, ") +
         "c1.relname as prelname, c2.relname as frelname, t1.tgconstrname, a.attnum as keyseq, "
         "ic.relname as fkeyname, t1.tgdeferrable, t1.tginitdeferred, t1.tgnargs,t1.tgargs, "
         "p1.proname as updaterule, p2.proname as deleterule " +
         (namespaces
              ? " FROM pg_catalog.pg_namespace n1 JOIN pg_catalog.pg_class c1 ON (c1.relnamespace "
                "= n1.oid) JOIN pg_catalog.pg_index i ON (c1.oid=i.indrelid) JOIN "
                "pg_catalog.pg_class ic ON (i.indexrelid=ic.oid) JOIN pg_catalog.pg_attribute a "
                "ON (ic.oid=a.attrelid), pg_catalog.pg_namespace n2  JOIN pg_catalog.pg_class c2 "
                "ON (c2.relnamespace=n2.oid),  pg_catalog.pg_trigger t1 JOIN pg_catalog.pg_proc "
                "p1 ON (t1.tgfoid=p1.oid), pg_catalog.pg_trigger t2  JOIN pg_catalog.pg_proc p2 "
                "ON (t2.tgfoid=p2.oid) "
              : " FROM pg_class c1 JOIN pg_index i ON (c1.oid=i.indrelid)  JOIN pg_class ic ON "
                "(i.indexrelid=ic.oid) JOIN pg_attribute a ON (ic.oid=a.attrelid), pg_class c2, "
                "pg_trigger t1  JOIN pg_proc p1 ON (t1.tgfoid=p1.oid), pg_trigger t2  JOIN "
                "pg_proc p2 ON (t2.tgfoid=p2.oid) ") +
         "WHERE (t1.tgrelid=c1.oid AND t1.tgisconstraint AND t1.tgconstrrelid=c2.oid AND "
         "p1.proname LIKE E'RI\\\\_FKey\\\\_%\\\\_upd') AND (t2.tgrelid=c1.oid AND "
         "t2.tgisconstraint AND t2.tgconstrrelid=c2.oid AND p2.proname LIKE "
         "E'RI\\\\_FKey\\\\_%\\\\_del') AND i.indisprimary " +
         CrossReferenceTail(namespaces, literal, primarySchema, primaryTable, foreignSchema,
                            foreignTable) +
         ", keyseq";
}

// The columns a pg_constraint row gives.
static void FillConstraintKeyColumns(IDbResultSet &rows, TDbVirtualResultSet &result) {
  // Unlike a trigger row, a constraint row already names its column pair, so no position has to be
  // worked out here.
  result.UpdateStringByName("PKCOLUMN_NAME", rows.GetStringByName("pkcolumn"));
  result.UpdateStringByName("FKCOLUMN_NAME", rows.GetStringByName("fkcolumn"));
  result.UpdateShortByName("UPDATE_RULE", static_cast<int16_t>(ConstraintActionRule(
                                              rows.GetStringByName("confupdtype"))));
  result.UpdateShortByName("DELETE_RULE", static_cast<int16_t>(ConstraintActionRule(
                                              rows.GetStringByName("confdeltype"))));
  result.UpdateStringByName("FK_NAME", rows.GetStringByName("conname"));
  result.UpdateShortByName(
      "DEFERRABILITY", static_cast<int16_t>(Deferrability(rows.GetBooleanByName("condeferrable"),
                                                          rows.GetBooleanByName("condeferred"))));
}

// The columns a trigger row gives: the rules by the triggers' function names,
// the column and key names from their arguments.
static void FillTriggerKeyColumns(IDbResultSet &rows, TDbVirtualResultSet &result, int keySeq) {
  for (const auto &[column, name] :
       {std::pair{"UPDATE_RULE", "updaterule"}, std::pair{"DELETE_RULE", "deleterule"}}) {
    const std::string function = rows.GetStringByName(name);
    // Cuts off the 8 characters of RI_FKey_ and the 4 of _upd or _del: RI_FKey_cascade_upd has 19,
    // so 7 characters from position 8 give "cascade". A name of 12 or fewer has no action between
    // them and is passed on as empty text, which ActionRule maps to 3.
    if (!function.empty()) // RI_FKey_<action>_upd
      result.UpdateShortByName(
          column, static_cast<int16_t>(ActionRule(
                      function.size() > 12 ? function.substr(8, function.size() - 12) : "")));
  }
  // The trigger's arguments come as one bytea value, each ended by a zero byte that its text form
  // shows as the four characters \000. The separator is therefore searched for as text, and end +
  // 4 steps over it.
  std::vector<std::string> pieces;
  const std::string args = rows.GetStringByName("tgargs");
  for (size_t start = 0;;) {
    const size_t end = args.find("\\000", start);
    // After the last separator end is npos, and npos - start is still larger than what is left, so
    // substr takes the rest. Arguments that end in a separator leave an empty last piece, which
    // does no harm to the positions before it.
    pieces.push_back(args.substr(start, end - start));
    if (end == std::string::npos)
      break;
    start = end + 4;
  }
  // A position beyond the arguments gives empty text, so a keyseq larger than the list of pairs
  // does not read past the vector.
  const auto piece = [&pieces](size_t i) { return i < pieces.size() ? pieces[i] : ""; };
  // Four pieces come before the columns: the constraint name, the two table names and the match
  // type. Pairs follow, the foreign column first: keySeq 1 reads pieces 4 and 5, keySeq 2 reads 6
  // and 7.
  result.UpdateStringByName("FKCOLUMN_NAME", piece(2 * keySeq + 2));
  result.UpdateStringByName("PKCOLUMN_NAME", piece(2 * keySeq + 3));
  // The server writes <unnamed> for a constraint without a name; FK_NAME is then left unset
  // instead of showing that word.
  if (piece(0) != "<unnamed>")
    result.UpdateStringByName("FK_NAME", piece(0));
  result.UpdateShortByName("DEFERRABILITY", static_cast<int16_t>(Deferrability(
                                                rows.GetBooleanByName("tgdeferrable"),
                                                rows.GetBooleanByName("tginitdeferred"))));
}

// Also serves GetImportedKeys and GetExportedKeys, which leave one side empty. The version decides
// the source of the keys, and the row filler must match it, since the two queries deliver
// different columns beyond the shared names. The catalogs enter the key alone.
std::shared_ptr<IDbResultSet> TDbPostgreSQLDatabaseMetadata::GetCrossReference(
    const std::string &primaryCatalog, const std::string &primarySchema,
    const std::string &primaryTable, const std::string &foreignCatalog,
    const std::string &foreignSchema, const std::string &foreignTable) {
  const std::string key =
      CacheKey("get-cross-reference", {primaryCatalog, primarySchema, primaryTable, foreignCatalog,
                                       foreignSchema, foreignTable});
  return CachedAnswer(key, [&] {
    const bool constraints = HaveMinimumServerVersion(9, 0);
    // Hands the escaping to the query builders as a function, so they can quote names without
    // knowing the session it depends on.
    const TLiteralOf literal = [this](const std::string &text) { return Literal(text); };
    const std::string sql =
        constraints
            ? ConstraintCrossReferenceQuery(literal, primarySchema, primaryTable, foreignSchema,
                                            foreignTable)
            : TriggerCrossReferenceQuery(HaveMinimumServerVersion(7, 3), literal, primarySchema,
                                         primaryTable, foreignSchema, foreignTable);
    std::shared_ptr<TDbVirtualResultSet> result = NewVirtualResultSet(15);
    std::shared_ptr<IDbStatement> statement = GetConnection()->CreateStatement();
    std::shared_ptr<IDbResultSet> rows = statement->ExecuteQuery(sql);
    while (rows->Next()) {
      result->MoveToInsertRow();
      result->UpdateNullByName("PKTABLE_CAT");
      result->UpdateNullByName("FKTABLE_CAT");
      result->UpdateStringByName("PKTABLE_SCHEM", rows->GetStringByName("pnspname"));
      result->UpdateStringByName("FKTABLE_SCHEM", rows->GetStringByName("fnspname"));
      result->UpdateStringByName("PKTABLE_NAME", rows->GetStringByName("prelname"));
      result->UpdateStringByName("FKTABLE_NAME", rows->GetStringByName("frelname"));
      // Counts from 1 in both queries; besides being reported it selects the column pair in the
      // trigger arguments.
      const int keySeq = rows->GetIntByName("keyseq");
      result->UpdateShortByName("KEY_SEQ", static_cast<int16_t>(keySeq));
      // Despite its alias, fkeyname holds the name of the index behind the referenced key, which
      // is why it goes to PK_NAME. The foreign key's own name is set by the fillers.
      result->UpdateStringByName("PK_NAME", rows->GetStringByName("fkeyname"));
      // The same flag chose the query above. Reading a trigger row with the constraint filler, or
      // the reverse, would ask for columns that the query did not select.
      if (constraints)
        FillConstraintKeyColumns(*rows, *result);
      else
        FillTriggerKeyColumns(*rows, *result, keySeq);
      result->InsertRow();
    }
    rows->Close();
    statement->Close();
    result->BeforeFirst();
    return result;
  });
}
} // namespace vekt::db::postgresql
