/*
 * Answers questions about a database's procedures, tables, columns, keys, privileges, indices and
 * generators by querying the server's RDB$ system tables. A catalog method typically turns its
 * name patterns into SQL conditions with ConstructNameCondition, then hands the query, a cache key
 * and a row callback to CatalogFromQuery; the callback copies a source row into the virtual result
 * set under the answer's column names. Source columns are mostly read by name, so a query and its
 * callback have to change together. WasNull speaks of the last value read from the row, which
 * fixes the order of many reads below.
 */
#include "db/drivers/interbase/metadata.h"

#include "db/drivers/interbase/connection.h"
#include "db/drivers/interbase/utils.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <set>

namespace vekt::db::interbase {
namespace {
// Counted on the pattern as the caller gave it, escaping backslashes included: 62 characters pass,
// 63 make ConstructNameCondition throw.
constexpr size_t MaxPatternLength = 62;

/// \p conditions joined by " AND ", the empty ones left out.
std::string JoinConditions(std::initializer_list<std::string> conditions) {
  // With every condition empty the result is empty too, and Where then adds no clause. {"", "x =
  // 1"} gives "x = 1" with no stray AND.
  std::string joined;
  for (const std::string &condition : conditions)
    if (!condition.empty())
      joined += (joined.empty() ? "" : " AND ") + condition;
  return joined;
}

/// " WHERE " and \p condition, or nothing.
std::string Where(const std::string &condition) {
  return condition.empty() ? "" : " WHERE " + condition;
}

/// The column \p from of \p row into \p to of \p answer as a number; a null
/// stays null.
void CopyShort(IDbResultSet &row, const char *from, IDbResultSet &answer, const char *to) {
  // The null test has to follow this read directly, since another read from the row would change
  // what WasNull reports.
  const int16_t value = row.GetShortByName(from);
  if (row.WasNull())
    answer.UpdateNullByName(to);
  else
    answer.UpdateShortByName(to, value);
}

/// The referential rule's code: RESTRICT 1, NO ACTION 3, SET DEFAULT 4,
/// CASCADE 0, SET NULL 2; null for any other text.
void UpdateRule(IDbResultSet &answer, const char *column, const std::string &rule) {
  static const std::pair<const char *, int16_t> rules[] = {
      {"RESTRICT", 1}, {"NO ACTION", 3}, {"SET DEFAULT", 4}, {"CASCADE", 0}, {"SET NULL", 2}};
  // The match is exact, in case and in length, so a rule padded with blanks would end as null.
  for (const auto &[name, code] : rules)
    if (rule == name) {
      answer.UpdateShortByName(column, code);
      return;
    }
  answer.UpdateNullByName(column);
}

/// A row of the key references: the nine columns of both key queries.
void AddKeyRow(IDbResultSet &row, TDbVirtualResultSet &answer) {
  // The source columns are read by position, so the select lists of GetImportedKeys and
  // GetExportedKeys must both keep this order: primary table and column, foreign table and column,
  // position, update rule, delete rule, foreign constraint, primary constraint.
  answer.MoveToInsertRow();
  answer.UpdateStringByName("PKTABLE_NAME", row.GetString(1));
  answer.UpdateStringByName("PKCOLUMN_NAME", row.GetString(2));
  answer.UpdateStringByName("FKTABLE_NAME", row.GetString(3));
  answer.UpdateStringByName("FKCOLUMN_NAME", row.GetString(4));
  // Segment positions count from 0 in the system tables and KEY_SEQ from 1, so the first column of
  // a key, at position 0, is answered as 1.
  answer.UpdateShortByName("KEY_SEQ", static_cast<int16_t>(row.GetShort(5) + 1));
  UpdateRule(answer, "UPDATE_RULE", row.GetString(6));
  UpdateRule(answer, "DELETE_RULE", row.GetString(7));
  answer.UpdateStringByName("FK_NAME", row.GetString(8));
  answer.UpdateStringByName("PK_NAME", row.GetString(9));
  answer.InsertRow();
}

/// A privilege row of the relation \p table (and \p column, when given).
void AddPrivilegeRow(IDbResultSet &row, TDbVirtualResultSet &answer, const std::string &table,
                     const std::string *column) {
  // Only the grantor, grantee and privilege come from the row. The relation and column are passed
  // in because GetColumnPrivileges writes several answer rows, each with another column, from one
  // row of a grant on a whole relation.
  const std::string grantor = row.GetStringByName("RDB$GRANTOR");
  const std::string grantee = row.GetStringByName("RDB$USER");
  answer.MoveToInsertRow();
  answer.UpdateStringByName("TABLE_NAME", table);
  // GetTablePrivileges passes null here, and COLUMN_NAME is then not written at all.
  if (column)
    answer.UpdateStringByName("COLUMN_NAME", *column);
  answer.UpdateStringByName("GRANTOR", grantor);
  answer.UpdateStringByName("GRANTEE", grantee);
  answer.UpdateStringByName("PRIVILEGE", TDbInterbase6DatabaseMetadata::PrivilegeName(
                                             row.GetStringByName("RDB$PRIVILEGE")));
  answer.UpdateStringByName("IS_GRANTABLE", grantor == grantee ? "YES" : "NO");
  answer.InsertRow();
}

// Expects the query to call RDB$TYPES "b". It limits the grants to relations, views and fields,
// leaving out those on other kinds of object.
const char *const GrantedObjects = " b.RDB$TYPE_NAME IN ('RELATION', 'VIEW',"
                                   " 'COMPUTED_FIELD', 'FIELD' )";
} // namespace

std::string TDbInterbase6DatabaseMetadata::GetSQLKeywords() {
  // The adjacent literals form a single string, so a piece followed by another must end with its
  // own comma, or two keywords would run together.
  return "ACTIVE,AFTER,ASCENDING,BASE_NAME,BEFORE,BLOB,CACHE,CHECK_POINT_LENGTH,COMPUTED,"
         "CONDITIONAL,CONTAINING,CSTRING,DATABASE,RDB$DB_KEY,DEBUG,DESCENDING,DO,ENTRY_POINT,"
         "EXIT,FILE,FILTER,FUNCTION,GDSCODE,GENERATOR,GEN_ID,GROUP_COMMIT_WAIT_TIME,IF,"
         "INACTIVE,INPUT_TYPE,INDEX,LOGFILE,LOG_BUFFER_SIZE,MANUAL,MAXIMUM_SEGMENT,MERGE, "
         "MESSAGE,MODULE_NAME,NCHAR,NUM_LOG_BUFFERS,OUTPUT_TYPE,OVERFLOW,PAGE,PAGES,PAGE_SIZE,"
         "PARAMETER,PASSWORD,PLAN,POST_EVENT,PROTECTED,RAW_PARTITIONS,RESERV,RESERVING,RETAIN,"
         "RETURNING_VALUES,RETURNS,SEGMENT,SHADOW,SHARED,SINGULAR,SNAPSHOT,SORT,STABILITY,"
         "STARTS,STARTING,STATISTICS,SUB_TYPE,SUSPEND,TRIGGER,VARIABLE,RECORD_VERSION,WAIT,"
         "WHILE,WORK";
}

bool TDbInterbase6DatabaseMetadata::SupportsTransactionIsolationLevel(
    TDbTransactIsolationLevel level) {
  // Every other level is answered with false, tiReadUncommitted among them, which agrees with the
  // connection's Open refusing that level.
  return level == TDbTransactIsolationLevel::tiReadCommitted ||
         level == TDbTransactIsolationLevel::tiRepeatableRead ||
         level == TDbTransactIsolationLevel::tiSerializable;
}

bool TDbInterbase6DatabaseMetadata::SupportsResultSetType(int type) {
  return type == rtForwardOnly || type == rtScrollInsensitive;
}

bool TDbInterbase6DatabaseMetadata::SupportsResultSetConcurrency(int type, int concurrency) {
  if (!SupportsResultSetType(type))
    return false;
  // Read-only goes with both supported types, updatable only with the scrollable one:
  // rtForwardOnly with rcUpdatable is false, rtScrollInsensitive with rcUpdatable is true.
  return concurrency == rcReadOnly || (concurrency == rcUpdatable && type == rtScrollInsensitive);
}

const std::string &TDbInterbase6DatabaseMetadata::ServerVersion() {
  // The server is asked once and the text kept for later calls; an empty answer would be asked for
  // again. The returned reference points into this object and must not outlive it.
  if (serverVersion_.empty()) {
    // IDbConnection is a virtual base of IDbInterbase6Connection, so only a dynamic cast can lead
    // down to it. The metadata must belong to a connection of this driver, as the result is used
    // without a null test.
    auto connection = std::dynamic_pointer_cast<IDbInterbase6Connection>(GetConnection());
    // The version is read through the database handle, which exists only while attached, so asking
    // for it may open a closed connection as a side effect.
    if (connection->IsClosed())
      connection->Open();
    serverVersion_ =
        GetInterbaseVersionString(*connection->GetPlainDriver(), connection->GetDatabaseHandle());
  }
  return serverVersion_;
}

// ---- names and patterns ----

std::string TDbInterbase6DatabaseMetadata::ConstructNameCondition(const std::string &pattern,
                                                                  const std::string &column) {
  // Checked before anything else, so a pattern that is too long throws even where its unescaped
  // form would fit.
  if (pattern.size() > MaxPatternLength)
    throw EDbSQLException("Pattern is too long");
  // An empty pattern and a lone "%" both mean any name. The empty condition that results is
  // dropped by JoinConditions and Where, or tested for by the methods that build their clause by
  // hand.
  if (pattern.empty() || pattern == "%")
    return "";
  // The escapes are removed before the name goes between quotes, so the SQL holds the plain name:
  // EMP\_NO becomes EMP_NO.
  const std::string name = DoubleInterbaseQuotes(StripEscape(pattern));
  // The test needs the pattern with its backslashes, for they alone tell an escaped "_" from a
  // wildcard. EMP\_NO gives = 'EMP_NO', while EMP% gives a like on 'EMP%%', its own wildcard
  // followed by the appended one.
  if (HasNoWildcards(pattern))
    return runtime::Format("%s = '%s'", column, name);
  // The appended "%" matches the blanks that pad the system tables' names.
  return runtime::Format("%s || '%s' like '%s%s%%'", column, "", name, "");
}

bool TDbInterbase6DatabaseMetadata::HasNoWildcards(const std::string &pattern) {
  // A\_B has no wildcard because its underscore is escaped; A_B has one; A\\_B has one too, as the
  // second backslash is itself escaped and leaves the underscore bare.
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A backslash escapes unless it is itself escaped.
    const bool escaped = i > 0 && pattern[i - 1] == '\\' && !(i > 1 && pattern[i - 2] == '\\');
    if (!escaped && (pattern[i] == '_' || pattern[i] == '%'))
      return false;
  }
  return true;
}

std::string TDbInterbase6DatabaseMetadata::StripEscape(const std::string &pattern) {
  std::string stripped;
  // Looks back into the pattern, not into the result: a backslash is dropped unless another stands
  // right before it. A\_B becomes A_B, and A\\B becomes A\B.
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != '\\' || (i > 0 && pattern[i - 1] == '\\'))
      stripped += pattern[i];
  return stripped;
}

std::string TDbInterbase6DatabaseMetadata::PrivilegeName(const std::string &code) {
  static const std::pair<const char *, const char *> names[] = {
      {"S", "SELECT"}, {"I", "INSERT"}, {"U", "UPDATE"}, {"D", "DELETE"}, {"R", "REFERENCE"}};
  // The code must be exactly the one letter, without padding. An unknown code gives an empty name,
  // not an error, so the grant still appears in the answer.
  for (const auto &[letter, name] : names)
    if (code == letter)
      return name;
  return "";
}

// ---- catalog questions ----

std::shared_ptr<IDbResultSet>
TDbInterbase6DatabaseMetadata::GetProcedures(const std::string &catalog,
                                             const std::string &schemaPattern,
                                             const std::string &procedureNamePattern) {
  // Catalog and schema do not narrow the query; they only take part in the cache key below. The
  // same holds for the other catalog methods that accept them.
  const std::string sql =
      "SELECT RDB$PROCEDURE_NAME, RDB$PROCEDURE_OUTPUTS, RDB$DESCRIPTION FROM RDB$PROCEDURES" +
      Where(ConstructNameCondition(procedureNamePattern, "RDB$PROCEDURE_NAME"));
  return CatalogFromQuery(
      1, CacheKey("get-procedures", {catalog, schemaPattern, procedureNamePattern}), sql,
      [](IDbResultSet &row, TDbVirtualResultSet &answer) {
        answer.MoveToInsertRow();
        answer.UpdateStringByName("PROCEDURE_NAME", row.GetStringByName("RDB$PROCEDURE_NAME"));
        answer.UpdateStringByName("REMARKS", row.GetStringByName("RDB$DESCRIPTION"));
        // This test still concerns the description, the last value read from the row, since
        // writing to the answer does not read from it. A missing description thus replaces the
        // text just written with a null.
        if (row.WasNull())
          answer.UpdateNullByName("REMARKS");
        // Read only for its null test; the number itself is dropped. A null count of outputs gives
        // type 1, and any stored count, such as 3, gives type 2.
        row.GetShortByName("RDB$PROCEDURE_OUTPUTS");
        answer.UpdateShortByName("PROCEDURE_TYPE", row.WasNull() ? 1 : 2);
        answer.InsertRow();
      });
}

std::shared_ptr<IDbResultSet> TDbInterbase6DatabaseMetadata::GetProcedureColumns(
    const std::string &catalog, const std::string &schemaPattern,
    const std::string &procedureNamePattern, const std::string &columnNamePattern) {
  const std::string conditions =
      JoinConditions({ConstructNameCondition(procedureNamePattern, "P.RDB$PROCEDURE_NAME"),
                      ConstructNameCondition(columnNamePattern, "PP.RDB$PARAMETER_NAME")});
  // Both queries must offer the same column names to the one callback. The interbase-5 form
  // selects the scale under the name RDB$FIELD_PRECISION, so there PRECISION carries the scale.
  const std::string select =
      IsInterbase5()
          ? " SELECT P.RDB$PROCEDURE_NAME, PP.RDB$PARAMETER_NAME, PP.RDB$PARAMETER_TYPE, "
            "F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, F.RDB$FIELD_SCALE, F.RDB$FIELD_LENGTH, "
            "F.RDB$NULL_FLAG, PP.RDB$DESCRIPTION, F.RDB$FIELD_SCALE as RDB$FIELD_PRECISION, "
            "F.RDB$NULL_FLAG FROM RDB$PROCEDURES P JOIN RDB$PROCEDURE_PARAMETERS PP ON "
            "P.RDB$PROCEDURE_NAME=PP.RDB$PROCEDURE_NAME JOIN RDB$FIELDS F ON "
            "PP.RDB$FIELD_SOURCE=F.RDB$FIELD_NAME "
          : " SELECT P.RDB$PROCEDURE_NAME, PP.RDB$PARAMETER_NAME, PP.RDB$PARAMETER_TYPE, "
            "F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, F.RDB$FIELD_SCALE, F.RDB$FIELD_LENGTH, "
            "F.RDB$NULL_FLAG, PP.RDB$DESCRIPTION, F.RDB$FIELD_PRECISION, F.RDB$NULL_FLAG  FROM "
            "RDB$PROCEDURES P JOIN RDB$PROCEDURE_PARAMETERS PP ON P.RDB$PROCEDURE_NAME = "
            "PP.RDB$PROCEDURE_NAME  JOIN RDB$FIELDS F ON PP.RDB$FIELD_SOURCE = F.RDB$FIELD_NAME ";
  // The parameter type is sorted downwards, which puts a procedure's output parameters (1) before
  // its inputs (0), each group in the order of declaration.
  const std::string sql = select + Where(conditions) + " ORDER BY  P.RDB$PROCEDURE_NAME," +
                          " PP.RDB$PARAMETER_TYPE desc, PP.RDB$PARAMETER_NUMBER";
  return CatalogFromQuery(
      2,
      CacheKey("get-procedure-columns",
               {catalog, schemaPattern, procedureNamePattern, columnNamePattern}),
      sql, [](IDbResultSet &row, TDbVirtualResultSet &answer) {
        answer.MoveToInsertRow();
        answer.UpdateStringByName("PROCEDURE_NAME", row.GetStringByName("RDB$PROCEDURE_NAME"));
        answer.UpdateStringByName("COLUMN_NAME", row.GetStringByName("RDB$PARAMETER_NAME"));
        const int kind = row.GetIntByName("RDB$PARAMETER_TYPE");
        // The system table's 0 for an input becomes 1 and its 1 for an output becomes 4; any other
        // value is answered as 0.
        answer.UpdateShortByName("COLUMN_TYPE", kind == 0 ? 1 : kind == 1 ? 4 : 0);
        const int type = row.GetIntByName("RDB$FIELD_TYPE");
        answer.UpdateShortByName("DATA_TYPE", static_cast<int16_t>(InterbaseTypeToSQLType(
                                                  type, row.GetIntByName("RDB$FIELD_SUB_TYPE"))));
        // The type's name is here its number as text, "37" for a VARCHAR, because this query does
        // not join RDB$TYPES. GetColumns does and gives the real name.
        answer.UpdateStringByName("TYPE_NAME", std::to_string(type));
        // Read into a local first, so that the null test comes straight after the read and before
        // the value is used.
        const int precision = row.GetIntByName("RDB$FIELD_PRECISION");
        if (row.WasNull())
          answer.UpdateNullByName("PRECISION");
        else
          answer.UpdateIntByName("PRECISION", precision);
        // The scale keeps its stored sign, so two decimals stay -2, whereas GetColumns turns the
        // same value into 2.
        CopyShort(row, "RDB$FIELD_SCALE", answer, "SCALE");
        answer.UpdateShortByName("RADIX", 10);
        CopyShort(row, "RDB$NULL_FLAG", answer, "NULLABLE");
        answer.InsertRow();
      });
}

std::shared_ptr<IDbResultSet> TDbInterbase6DatabaseMetadata::GetTables(
    const std::string &catalog, const std::string &schemaPattern,
    const std::string &tableNamePattern, const TStringDynArray &types) {
  // The system flag is taken from the relation's fields through an inner join, so a relation
  // without fields gives no row.
  const std::string sql =
      "SELECT DISTINCT a.RDB$RELATION_NAME, b.RDB$SYSTEM_FLAG, b.RDB$VIEW_CONTEXT, "
      "a.RDB$VIEW_SOURCE FROM RDB$RELATIONS a JOIN RDB$RELATION_FIELDS b ON "
      "a.RDB$RELATION_NAME=b.RDB$RELATION_NAME" +
      Where(ConstructNameCondition(tableNamePattern, "a.RDB$RELATION_NAME"));
  // DISTINCT leaves a row per relation and field flags (a view over a join
  // has fields from two contexts): the relation's first row stands.
  std::set<std::string> seen;
  // The wanted types are not part of the SQL but are applied row by row in the callback, so the
  // key must include them, or two calls with different types would share one answer. The callback
  // holds references to types and seen, which are good only until this method returns.
  return CatalogFromQuery(3,
                          CacheKey("get-tables", {catalog, schemaPattern, tableNamePattern}) +
                              ListKey(types),
                          sql, [&types, &seen](IDbResultSet &row, TDbVirtualResultSet &answer) {
                            const std::string name = row.GetStringByName("RDB$RELATION_NAME");
                            // The name is marked before the type filter runs, so a relation whose
                            // first row is not of a wanted type is not looked at again in later
                            // rows.
                            if (!seen.insert(name).second)
                              return;
                            std::string type;
                            // The system flag is tested before the view source, so a system
                            // relation is a SYSTEM TABLE even if it is a view.
                            if (row.GetIntByName("RDB$SYSTEM_FLAG") != 0)
                              type = "SYSTEM TABLE";
                            else if (row.GetStringByName("RDB$VIEW_SOURCE").empty())
                              type = "TABLE";
                            else
                              type = "VIEW";
                            auto add = [&] {
                              answer.MoveToInsertRow();
                              answer.UpdateStringByName("TABLE_NAME", name);
                              answer.UpdateStringByName("TABLE_TYPE", type);
                              answer.InsertRow();
                            };
                            // No types means every type. Otherwise the row is added once for each
                            // match, so a type listed twice adds it twice, and an unknown type
                            // matches nothing.
                            if (types.empty())
                              add();
                            for (const std::string &wanted : types)
                              if (wanted == type)
                                add();
                          });
}

std::shared_ptr<IDbResultSet> TDbInterbase6DatabaseMetadata::GetTableTypes() {
  // These are the very words GetTables writes and compares with, in upper case; a type added in
  // one place must be added in the other.
  return TableTypesAnswer({"TABLE", "VIEW", "SYSTEM TABLE"});
}

std::shared_ptr<IDbResultSet> TDbInterbase6DatabaseMetadata::GetColumns(
    const std::string &catalog, const std::string &schemaPattern,
    const std::string &tableNamePattern, const std::string &columnNamePattern) {
  const std::string conditions =
      JoinConditions({ConstructNameCondition(tableNamePattern, "a.RDB$RELATION_NAME"),
                      ConstructNameCondition(columnNamePattern, "a.RDB$FIELD_NAME")});
  // RDB$TYPES names the codes of several system fields, hence its filter on 'RDB$FIELD_TYPE'. That
  // filter stands in the join's ON part: moved to WHERE, it would undo the LEFT JOIN and drop
  // columns whose type has no name. As in GetProcedureColumns, the interbase-5 form selects the
  // scale as RDB$FIELD_PRECISION.
  const std::string select =
      IsInterbase5()
          ? "SELECT a.RDB$RELATION_NAME, a.RDB$FIELD_NAME, a.RDB$FIELD_POSITION, "
            "a.RDB$NULL_FLAG, b. RDB$FIELD_LENGTH, b.RDB$FIELD_SCALE, c.RDB$TYPE_NAME, "
            "b.RDB$FIELD_TYPE, b.RDB$FIELD_SUB_TYPE, b.RDB$DESCRIPTION, b.RDB$CHARACTER_LENGTH, "
            "b.RDB$FIELD_SCALE as RDB$FIELD_PRECISION, a.RDB$DEFAULT_SOURCE, b.RDB$DEFAULT_SOURCE "
            "as RDB$DEFAULT_SOURCE_DOMAIN FROM RDB$RELATION_FIELDS a JOIN RDB$FIELDS b ON "
            "(b.RDB$FIELD_NAME = a.RDB$FIELD_SOURCE) LEFT JOIN RDB$TYPES c ON b.RDB$FIELD_TYPE = "
            "c.RDB$TYPE and c.RDB$FIELD_NAME = 'RDB$FIELD_TYPE'"
          : " SELECT a.RDB$RELATION_NAME, a.RDB$FIELD_NAME, a.RDB$FIELD_POSITION, "
            "a.RDB$NULL_FLAG, a.RDB$DEFAULT_VALUE, b. RDB$FIELD_LENGTH, b.RDB$FIELD_SCALE, "
            "c.RDB$TYPE_NAME, b.RDB$FIELD_TYPE, b.RDB$FIELD_SUB_TYPE, b.RDB$DESCRIPTION, "
            "b.RDB$CHARACTER_LENGTH, b.RDB$FIELD_PRECISION, a.RDB$DEFAULT_SOURCE, "
            "b.RDB$DEFAULT_SOURCE as RDB$DEFAULT_SOURCE_DOMAIN FROM RDB$RELATION_FIELDS a JOIN "
            "RDB$FIELDS b ON (b.RDB$FIELD_NAME = a.RDB$FIELD_SOURCE) LEFT JOIN RDB$TYPES c ON "
            "(b.RDB$FIELD_TYPE = c.RDB$TYPE and c.RDB$FIELD_NAME = 'RDB$FIELD_TYPE')";
  const std::string sql =
      select + Where(conditions) + " ORDER BY a.RDB$RELATION_NAME, a.RDB$FIELD_POSITION";
  return CatalogFromQuery(
      7, CacheKey("get-columns", {catalog, schemaPattern, tableNamePattern, columnNamePattern}),
      sql, [](IDbResultSet &row, TDbVirtualResultSet &answer) {
        answer.MoveToInsertRow();
        answer.UpdateStringByName("TABLE_NAME", row.GetStringByName("RDB$RELATION_NAME"));
        const std::string name = row.GetStringByName("RDB$FIELD_NAME");
        answer.UpdateStringByName("COLUMN_NAME", name);
        const int type = row.GetIntByName("RDB$FIELD_TYPE");
        answer.UpdateShortByName("DATA_TYPE", static_cast<int16_t>(InterbaseTypeToSQLType(
                                                  type, row.GetIntByName("RDB$FIELD_SUB_TYPE"))));
        answer.UpdateStringByName("TYPE_NAME", row.GetStringByName("RDB$TYPE_NAME"));
        const int length = row.GetIntByName("RDB$FIELD_LENGTH");
        answer.UpdateIntByName("COLUMN_SIZE", length);
        // Decimals are stored as a negative power of ten: -2 gives 2 digits, while zero and
        // positive scales give 0.
        const int scale = row.GetIntByName("RDB$FIELD_SCALE");
        answer.UpdateIntByName("DECIMAL_DIGITS", scale < 0 ? -scale : 0);
        answer.UpdateIntByName("NUM_PREC_RADIX", 10);
        const int nullFlag = row.GetIntByName("RDB$NULL_FLAG");
        // Kept at once, because the description and default are read from the same row further
        // down.
        const bool noNullFlag = row.WasNull();
        answer.UpdateIntByName("NULLABLE", nullFlag != 0 ? 0 : 1);
        answer.UpdateStringByName("IS_NULLABLE", noNullFlag ? "YES" : "NO");
        const std::string remarks = row.GetStringByName("RDB$DESCRIPTION");
        if (!row.WasNull())
          answer.UpdateStringByName("REMARKS", remarks);
        // A default set on the column itself wins; only when it is empty does the default of the
        // column's domain count.
        std::string source = row.GetStringByName("RDB$DEFAULT_SOURCE");
        if (source.empty())
          source = row.GetStringByName("RDB$DEFAULT_SOURCE_DOMAIN");
        // The stored source includes the keyword, 7 characters long. Upper case serves only the
        // comparison, so the value keeps its own: "default 'Abc'" becomes 'Abc'. With no default
        // at all, COLUMN_DEF is left unwritten.
        if (runtime::UpperCase(source).starts_with("DEFAULT"))
          source = runtime::Trim(source.substr(7));
        if (!source.empty())
          answer.UpdateStringByName("COLUMN_DEF", source);
        // Text columns: CHAR, VARCHAR and CSTRING.
        if (type == 14 || type == 37 || type == 40)
          answer.UpdateIntByName("CHAR_OCTET_LENGTH", length);
        // The system table counts fields from 0 and the answer from 1.
        answer.UpdateIntByName("ORDINAL_POSITION", row.GetIntByName("RDB$FIELD_POSITION") + 1);
        // A name differs from its upper-case form only if it was created quoted with small
        // letters: "Name" gives true, NAME gives false.
        answer.UpdateBooleanByName("CASE_SENSITIVE", name != runtime::UpperCase(name));
        // These four flags are constants, not looked up: columns of views and computed columns get
        // them as well.
        answer.UpdateBooleanByName("SEARCHABLE", true);
        answer.UpdateBooleanByName("WRITABLE", true);
        answer.UpdateBooleanByName("DEFINITELYWRITABLE", true);
        answer.UpdateBooleanByName("READONLY", false);
        answer.InsertRow();
      });
}

std::shared_ptr<IDbResultSet> TDbInterbase6DatabaseMetadata::GetColumnPrivileges(
    const std::string &catalog, const std::string &schema, const std::string &table,
    const std::string &columnNamePattern) {
  const std::string tableCondition = ConstructNameCondition(table, "a.RDB$RELATION_NAME");
  std::string columnCondition = ConstructNameCondition(columnNamePattern, "a.RDB$FIELD_NAME");
  // A grant on the whole relation (no field) is one for each of its fields:
  // the pattern picks among those below.
  if (!columnCondition.empty())
    columnCondition = "(" + columnCondition + " OR a.RDB$FIELD_NAME IS NULL)";
  std::string sql = "SELECT a.RDB$USER, a.RDB$GRANTOR, a.RDB$PRIVILEGE, a.RDB$GRANT_OPTION, "
                    "a.RDB$RELATION_NAME, a.RDB$FIELD_NAME  FROM RDB$USER_PRIVILEGES a, "
                    "RDB$TYPES b  WHERE a.RDB$OBJECT_TYPE = b.RDB$TYPE AND ";
  // Each optional condition brings its own trailing AND, which is sound because the condition on
  // the granted objects always follows.
  if (!tableCondition.empty())
    sql += tableCondition + " AND ";
  if (!columnCondition.empty())
    sql += columnCondition + " AND ";
  // RDB$TYPES also numbers the values of other fields, so without this condition an object type
  // could match a name that belongs to another field.
  sql += std::string(GrantedObjects) + " AND b.RDB$FIELD_NAME" +
         "='RDB$OBJECT_TYPE' ORDER BY a.RDB$FIELD_NAME, a.RDB$PRIVILEGE  ";
  // The same pattern again, but without the "a." prefix, since the inner query below reads a
  // single table that has no alias.
  const std::string fieldCondition = ConstructNameCondition(columnNamePattern, "RDB$FIELD_NAME");
  // The callback runs queries through this object's connection and uses fieldCondition by
  // reference, so it has to finish before the method returns.
  return CatalogFromQuery(
      8, CacheKey("get-column-privileges", {catalog, schema, table, columnNamePattern}), sql,
      [this, &fieldCondition](IDbResultSet &row, TDbVirtualResultSet &answer) {
        const std::string relation = row.GetStringByName("RDB$RELATION_NAME");
        const std::string field = row.GetStringByName("RDB$FIELD_NAME");
        // The field must be the last value read before this test. A named field is a grant on that
        // column and gives one row; a null one is a grant on the whole relation and is spread over
        // its fields below.
        if (!row.WasNull()) {
          AddPrivilegeRow(row, answer, relation, &field);
          return;
        }
        // A statement of its own, because the outer query's row is still needed while the fields
        // are read.
        std::shared_ptr<IDbStatement> statement = GetConnection()->CreateStatement();
        statement->SetResultSetType(rtForwardOnly);
        std::shared_ptr<IDbResultSet> fields = statement->ExecuteQuery(
            "SELECT RDB$FIELD_NAME FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = '" +
            DoubleInterbaseQuotes(relation) + "'" +
            (fieldCondition.empty() ? "" : " AND " + fieldCondition) +
            " ORDER BY RDB$FIELD_POSITION");
        // The row stays on the same grant throughout the loop: a SELECT granted on a table of five
        // columns gives five answer rows, or fewer when the column pattern excludes some.
        while (fields->Next()) {
          const std::string name = fields->GetString(1);
          AddPrivilegeRow(row, answer, relation, &name);
        }
        // Closed for each grant, so that a long list of grants does not pile up open cursors.
        fields->Close();
        statement->Close();
      });
}

std::shared_ptr<IDbResultSet>
TDbInterbase6DatabaseMetadata::GetTablePrivileges(const std::string &catalog,
                                                  const std::string &schemaPattern,
                                                  const std::string &tableNamePattern) {
  const std::string condition = ConstructNameCondition(tableNamePattern, "a.RDB$RELATION_NAME");
  // Only grants without a field name are taken, those on a whole relation; grants on single
  // columns appear in GetColumnPrivileges alone.
  const std::string sql =
      "SELECT a.RDB$USER, a.RDB$GRANTOR, a.RDB$PRIVILEGE, a.RDB$GRANT_OPTION, "
      "a.RDB$RELATION_NAME FROM RDB$USER_PRIVILEGES a, RDB$TYPES b WHERE a.RDB$OBJECT_TYPE = "
      "b.RDB$TYPE AND  b.RDB$TYPE_NAME IN ('RELATION', 'VIEW', 'COMPUTED_FIELD', 'FIELD' ) AND "
      "a.RDB$FIELD_NAME IS NULL " +
      (condition.empty() ? "" : " AND " + condition) +
      " ORDER BY a.RDB$RELATION_NAME, a.RDB$PRIVILEGE";
  return CatalogFromQuery(
      9, CacheKey("get-table-privileges", {catalog, schemaPattern, tableNamePattern}), sql,
      [](IDbResultSet &row, TDbVirtualResultSet &answer) {
        AddPrivilegeRow(row, answer, row.GetStringByName("RDB$RELATION_NAME"), nullptr);
      });
}

std::shared_ptr<IDbResultSet>
TDbInterbase6DatabaseMetadata::GetPrimaryKeys(const std::string &catalog, const std::string &schema,
                                              const std::string &table) {
  const std::string condition = ConstructNameCondition(table, "a.RDB$RELATION_NAME");
  // KEY_SEQ already has 1 added in the SQL, so the callback copies it as it is. The rows are
  // sorted by column name, not by place in the key: for a key on (ZIP, CITY), CITY comes first
  // with 2, then ZIP with 1. PK_NAME is the name of the index behind the constraint.
  const std::string sql =
      " SELECT null as TABLE_CAT, null as TABLE_SCHEM, a.RDB$RELATION_NAME as TABLE_NAME, "
      "b.RDB$FIELD_NAME as COLUMN_NAME, b.RDB$FIELD_POSITION+1 as KEY_SEQ, a.RDB$INDEX_NAME as "
      "PK_NAME FROM RDB$RELATION_CONSTRAINTS a JOIN RDB$INDEX_SEGMENTS b ON (a.RDB$INDEX_NAME = "
      "b.RDB$INDEX_NAME) WHERE  RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'" +
      (condition.empty() ? "" : " AND " + condition) +
      " ORDER BY a.RDB$RELATION_NAME, b.RDB$FIELD_NAME";
  return CatalogFromQuery(
      12, CacheKey("get-primary-keys", {catalog, schema, table}), sql,
      [](IDbResultSet &row, TDbVirtualResultSet &answer) {
        answer.MoveToInsertRow();
        answer.UpdateStringByName("TABLE_NAME", row.GetStringByName("TABLE_NAME"));
        answer.UpdateStringByName("COLUMN_NAME", row.GetStringByName("COLUMN_NAME"));
        answer.UpdateShortByName("KEY_SEQ", row.GetShortByName("KEY_SEQ"));
        answer.UpdateStringByName("PK_NAME", row.GetStringByName("PK_NAME"));
        answer.InsertRow();
      });
}

std::shared_ptr<IDbResultSet> TDbInterbase6DatabaseMetadata::GetImportedKeys(
    const std::string &catalog, const std::string &schema, const std::string &table) {
  const std::string condition = ConstructNameCondition(table, "RELC_FOR.RDB$RELATION_NAME");
  // Goes from the foreign key to its reference entry, from there to the primary key it names, and
  // from both to their index segments. Equal field positions pair the columns, so a two-column key
  // gives two rows instead of four. REFC_PRIM is joined on the foreign key's name, so the rules
  // are those of the foreign key. References to a UNIQUE constraint are left out, as the target
  // must be a PRIMARY KEY.
  const std::string sql =
      "SELECT RELC_PRIM.RDB$RELATION_NAME,  IS_PRIM.RDB$FIELD_NAME,  "
      "RELC_FOR.RDB$RELATION_NAME,  IS_FOR.RDB$FIELD_NAME,  IS_FOR.RDB$FIELD_POSITION,  "
      "REFC_PRIM.RDB$UPDATE_RULE,  REFC_PRIM.RDB$DELETE_RULE,  RELC_FOR.RDB$CONSTRAINT_NAME,  "
      "RELC_PRIM.RDB$CONSTRAINT_NAME  FROM RDB$RELATION_CONSTRAINTS RELC_FOR, "
      "RDB$REF_CONSTRAINTS REFC_FOR,  RDB$RELATION_CONSTRAINTS RELC_PRIM, RDB$REF_CONSTRAINTS "
      "REFC_PRIM,  RDB$INDEX_SEGMENTS IS_PRIM,  RDB$INDEX_SEGMENTS IS_FOR  WHERE "
      "RELC_FOR.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' AND " +
      (condition.empty() ? "" : condition + " AND ") +
      " RELC_FOR.RDB$CONSTRAINT_NAME=REFC_FOR.RDB$CONSTRAINT_NAME"
      " and REFC_FOR.RDB$CONST_NAME_UQ = RELC_PRIM.RDB$CONSTRAINT_NAME and "
      " RELC_PRIM.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' and "
      " RELC_PRIM.RDB$INDEX_NAME = IS_PRIM.RDB$INDEX_NAME and "
      " IS_FOR.RDB$INDEX_NAME = RELC_FOR.RDB$INDEX_NAME   and "
      " IS_PRIM.RDB$FIELD_POSITION = IS_FOR.RDB$FIELD_POSITION  and "
      " REFC_PRIM.RDB$CONSTRAINT_NAME = RELC_FOR.RDB$CONSTRAINT_NAME "
      " ORDER BY RELC_PRIM.RDB$RELATION_NAME, IS_FOR.RDB$FIELD_POSITION ";
  return CatalogFromQuery(13, CacheKey("get-imported-keys", {catalog, schema, table}), sql,
                          AddKeyRow);
}

std::shared_ptr<IDbResultSet> TDbInterbase6DatabaseMetadata::GetExportedKeys(
    const std::string &catalog, const std::string &schema, const std::string &table) {
  const std::string condition = ConstructNameCondition(table, "RC_PRIM.RDB$RELATION_NAME");
  // The same joins as in GetImportedKeys seen from the other end: the table condition falls on the
  // primary key's side, and the rows are sorted by the referencing table. The select list keeps
  // the order AddKeyRow reads by.
  const std::string sql =
      " SELECT RC_PRIM.RDB$RELATION_NAME,  IS_PRIM.RDB$FIELD_NAME,  RC_FOR.RDB$RELATION_NAME,  "
      "IS_FOR.RDB$FIELD_NAME,  IS_FOR.RDB$FIELD_POSITION,  REFC_PRIM.RDB$UPDATE_RULE,  "
      "REFC_PRIM.RDB$DELETE_RULE,  RC_FOR.RDB$CONSTRAINT_NAME,  RC_PRIM.RDB$CONSTRAINT_NAME  "
      "FROM RDB$RELATION_CONSTRAINTS RC_FOR, RDB$REF_CONSTRAINTS REFC_FOR,  "
      "RDB$RELATION_CONSTRAINTS RC_PRIM, RDB$REF_CONSTRAINTS REFC_PRIM,  RDB$INDEX_SEGMENTS "
      "IS_PRIM, RDB$INDEX_SEGMENTS IS_FOR  WHERE RC_PRIM.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
      "and " +
      (condition.empty() ? "" : condition + " AND ") +
      " REFC_FOR.RDB$CONST_NAME_UQ = RC_PRIM.RDB$CONSTRAINT_NAME"
      " and RC_FOR.RDB$CONSTRAINT_NAME = REFC_FOR.RDB$CONSTRAINT_NAME and "
      " RC_FOR.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' and "
      " RC_PRIM.RDB$INDEX_NAME = IS_PRIM.RDB$INDEX_NAME and "
      " IS_FOR.RDB$INDEX_NAME = RC_FOR.RDB$INDEX_NAME   and "
      " IS_PRIM.RDB$FIELD_POSITION = IS_FOR.RDB$FIELD_POSITION  and "
      " REFC_PRIM.RDB$CONSTRAINT_NAME = RC_FOR.RDB$CONSTRAINT_NAME "
      " ORDER BY RC_FOR.RDB$RELATION_NAME, IS_FOR.RDB$FIELD_POSITION ";
  return CatalogFromQuery(14, CacheKey("get-exported-keys", {catalog, schema, table}), sql,
                          AddKeyRow);
}

std::shared_ptr<IDbResultSet> TDbInterbase6DatabaseMetadata::GetTypeInfo() {
  // The question has no arguments, so a fixed key is enough.
  return CatalogFromQuery(
      16, "get-type-info",
      " SELECT RDB$TYPE, RDB$TYPE_NAME FROM RDB$TYPES  WHERE RDB$FIELD_NAME = 'RDB$FIELD_TYPE' ",
      [](IDbResultSet &row, TDbVirtualResultSet &answer) {
        answer.MoveToInsertRow();
        answer.UpdateStringByName("TYPE_NAME", row.GetStringByName("RDB$TYPE_NAME"));
        // The list has no subtypes, so each type is mapped with subtype 0; a column with another
        // subtype may get a different DATA_TYPE from GetColumns.
        answer.UpdateShortByName("DATA_TYPE", static_cast<int16_t>(InterbaseTypeToSQLType(
                                                  row.GetIntByName("RDB$TYPE"), 0)));
        // From here on the values are the same for every type and say nothing about the single
        // one.
        answer.UpdateIntByName("PRECISION", 9);
        answer.UpdateShortByName("NULLABLE", 0);
        answer.UpdateBooleanByName("CASE_SENSITIVE", false);
        answer.UpdateShortByName("SEARCHABLE", 0);
        answer.UpdateBooleanByName("FIXED_PREC_SCALE", false);
        answer.UpdateBooleanByName("AUTO_INCREMENT", false);
        answer.UpdateIntByName("NUM_PREC_RADIX", 10);
        answer.InsertRow();
      });
}

std::shared_ptr<IDbResultSet>
TDbInterbase6DatabaseMetadata::GetIndexInfo(const std::string &catalog, const std::string &schema,
                                            const std::string &table, bool unique,
                                            bool approximate) {
  // The table is compared as an exact name, not as a pattern, so "%" and "_" are plain characters
  // and an empty name does not mean all tables. The page count is an aggregate, so every other
  // selected column must also stand in GROUP BY. ORDER BY 2,3,4 refers to places in the select
  // list (unique flag, index name, field position), so a column inserted near its front would
  // change the sorting.
  const std::string sql =
      std::string(" SELECT I.RDB$RELATION_NAME, I.RDB$UNIQUE_FLAG, I.RDB$INDEX_NAME, "
                  "ISGMT.RDB$FIELD_POSITION,\tISGMT.RDB$FIELD_NAME, I.RDB$INDEX_TYPE, "
                  "I.RDB$SEGMENT_COUNT, COUNT (DISTINCT P.RDB$PAGE_NUMBER)  FROM RDB$INDICES I "
                  "JOIN RDB$INDEX_SEGMENTS ISGMT ON I.RDB$INDEX_NAME = ISGMT.RDB$INDEX_NAME JOIN "
                  "RDB$RELATIONS R ON (R.RDB$RELATION_NAME = I.RDB$RELATION_NAME) JOIN RDB$PAGES "
                  "P ON (P.RDB$RELATION_ID = R.RDB$RELATION_ID AND P.RDB$PAGE_TYPE = 7 OR "
                  "P.RDB$PAGE_TYPE = 6) WHERE ") +
      (unique ? " I.RDB$UNIQUE_FLAG = 1 AND " : "") + " I.RDB$RELATION_NAME = '" +
      DoubleInterbaseQuotes(table) + "' GROUP BY " +
      " I.RDB$INDEX_NAME, I.RDB$RELATION_NAME, I.RDB$UNIQUE_FLAG, " +
      " ISGMT.RDB$FIELD_POSITION, ISGMT.RDB$FIELD_NAME, I.RDB$INDEX_TYPE, " +
      " I.RDB$SEGMENT_COUNT ORDER BY 2,3,4";
  return CatalogFromQuery(
      17,
      CacheKey("get-index-info", {catalog, schema, table, BoolKey(unique), BoolKey(approximate)}),
      sql, [](IDbResultSet &row, TDbVirtualResultSet &answer) {
        answer.MoveToInsertRow();
        answer.UpdateStringByName("TABLE_NAME", row.GetStringByName("RDB$RELATION_NAME"));
        // The stored flag says the opposite of the answer's column: 1 for a unique index becomes
        // false, 0 becomes true.
        answer.UpdateBooleanByName("NON_UNIQUE", row.GetIntByName("RDB$UNIQUE_FLAG") == 0);
        answer.UpdateStringByName("INDEX_NAME", row.GetStringByName("RDB$INDEX_NAME"));
        answer.UpdateShortByName("TYPE", 0);
        answer.UpdateShortByName("ORDINAL_POSITION",
                                 static_cast<int16_t>(row.GetIntByName("RDB$FIELD_POSITION") + 1));
        answer.UpdateStringByName("COLUMN_NAME", row.GetStringByName("RDB$FIELD_NAME"));
        answer.UpdateIntByName("PAGES", row.GetIntByName("RDB$SEGMENT_COUNT"));
        answer.InsertRow();
      });
}

std::shared_ptr<IDbResultSet>
TDbInterbase6DatabaseMetadata::GetSequences(const std::string &catalog,
                                            const std::string &schemaPattern,
                                            const std::string &sequenceNamePattern) {
  const std::string condition = ConstructNameCondition(sequenceNamePattern, "RDB$GENERATOR_NAME");
  // User generators have 0 in their system flag, not null.
  const std::string sql = " SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE "
                          "(RDB$SYSTEM_FLAG IS NULL OR RDB$SYSTEM_FLAG = 0)" +
                          (condition.empty() ? "" : " AND " + condition);
  return CatalogFromQuery(
      18, CacheKey("get-sequences", {catalog, schemaPattern, sequenceNamePattern}), sql,
      [](IDbResultSet &row, TDbVirtualResultSet &answer) {
        answer.MoveToInsertRow();
        answer.UpdateStringByName("SEQUENCE_NAME", row.GetStringByName("RDB$GENERATOR_NAME"));
        answer.InsertRow();
      });
}
} // namespace vekt::db::interbase
