/*
 * Answers the catalog questions of the database metadata by running the server's own catalog
 * procedures and copying their rows into answers of a fixed layout. Each server is described by
 * one table of calls, kMsSql or kSybase, and the metadata class is given one of them at
 * construction. A question quotes its arguments, builds a key and calls Catalog, which formats the
 * statement, copies the listed columns of each row and lets the call's own function fill the rest.
 * Columns and Sybase's procedure columns then get a second query against syscolumns, which
 * corrects the finished answer row by row.
 */
#include "db/drivers/dblib/metadata.h"

#include "db/core/utilities.h"
#include "db/drivers/dblib/utils.h"
#include "platform/runtime/format.h"

#include <optional>
#include <utility>
#include <vector>

namespace vekt::db::dblib {
using enum TDbSQLType;

// An answer column and the procedure's column it is copied from (null: the
// column of the same name).
using Copies = std::vector<std::pair<const char *, const char *>>;

/// How one server answers one catalog question: the statement, formatted with
/// the question's arguments, quoted, in the order TDbDBLibDialect lists them;
/// the answer's columns and the server's they are copied from; what the
/// server does not give as it stands, filled after the copies (or nothing).
struct TDbDBLibCatalogCall {
  // Placeholders carry the argument's index, so "%2:s, %1:s, %0:s" puts the name first and the
  // catalog last. A statement may leave arguments out, and a literal percent sign is written
  // twice.
  const char *sql;
  Copies copies;
  // A plain function pointer, so the lambdas given here cannot capture: what they need must come
  // from the row or the answer.
  void (*rest)(IDbResultSet &row, IDbResultSet &answer) = nullptr;
};

/// A server's catalog procedures. The arguments, in this order: catalog,
/// schema, name, then the column pattern (and for column privileges again,
/// '%' when empty) or the table types; the primary then the foreign
/// catalog, schema and table for the cross reference; catalog, schema,
/// table, then unique and approximate as 'Y'/'N' and 'Q'/'E' and again as
/// '1'/'0' for the index info.
struct TDbDBLibDialect {
  /// The server's names of answer columns, where a call names no column.
  Copies renames;
  // A new question needs an entry in both dialects. The calls are reached by member name, while
  // each passes its arguments by position, so a change of order in a question must be followed in
  // both servers' statements.
  TDbDBLibCatalogCall procedures, procedureColumns, tables, schemas, catalogs, columns, primaryKeys,
      columnPrivileges, tablePrivileges, versionColumns, crossReference, typeInfo, indexInfo;
  /// A server without them answers from the cross reference.
  std::optional<TDbDBLibCatalogCall> importedKeys, exportedKeys;
  /// The second query of the columns, formatted with the quoted table name,
  /// and whether it has the iscomputed column.
  const char *columnMarks;
  // Must be true exactly when columnMarks selects iscomputed, because MarkColumns reads that
  // column by name only then.
  bool computedColumns;
};

namespace {

/// The value of \p from in \p row into \p to of \p answer, read as the
/// answer's column type; a null stays null. Without \p from, the column
/// \p renames gives for \p to, else the column of the same name.
void CopyColumn(IDbResultSet &row, IDbResultSet &answer, int layout, const Copies &renames,
                const char *to, const char *from) {
  // A name given by the call wins, since renames are looked at only while from is null. For MS
  // SQL, TABLE_CAT without a name is read from TABLE_QUALIFIER, while ORDINAL_POSITION of the
  // index info is read from SEQ_IN_INDEX, as its call says.
  for (const auto &[answerColumn, serverColumn] : renames)
    if (!from && std::string_view(answerColumn) == to)
      from = serverColumn;
  const std::string source = from ? from : to;
  // The type is that of the answer's layout, not of the server's column; a name the layout does
  // not have is copied as text.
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
    // Only the number 1 counts as true; 0 and any other number give false.
    answer.UpdateBooleanByName(to, row.GetIntByName(source) == 1);
    break;
  default:
    answer.UpdateStringByName(to, row.GetStringByName(source));
  }
  // WasNull speaks of the column read last, so no other read may come between the switch and this
  // test. The 0, false or empty text written for a null is replaced here.
  if (row.WasNull())
    answer.UpdateNullByName(to);
}

void CopyColumns(IDbResultSet &row, IDbResultSet &answer, int layout, const Copies &renames,
                 const Copies &copies) {
  for (const auto &[to, from] : copies)
    CopyColumn(row, answer, layout, renames, to, from);
}

/// 2, then 0 for IS_NULLABLE "NO" and 1 for "YES".
int16_t Nullable(IDbResultSet &row) {
  // The comparison is by exact case, so an empty text or "yes" in small letters gives 2, the
  // unknown state.
  const std::string isNullable = row.GetStringByName("IS_NULLABLE");
  return isNullable == "NO" ? 0 : isNullable == "YES" ? 1 : 2;
}

/// The second query of the columns: the rows of \p sql matched by position
/// to the answer's; \p computed tells the MS query's iscomputed column.
void MarkColumns(IDbStatement &statement, IDbResultSet &answer, const std::string &sql,
                 bool computed) {
  std::shared_ptr<IDbResultSet> rows = statement.ExecuteQuery(sql);
  // Both sides advance together and the loop ends with the shorter one; rows is tested first
  // because the query may give no result set. The answer must stand before its first row on entry.
  while (rows && rows->Next() && answer.Next()) {
    const int status = rows->GetIntByName("status");
    const int type = rows->GetIntByName("type");
    // The flag is tested first because the Sybase query has no iscomputed column to read.
    const bool isComputed = computed && rows->GetIntByName("iscomputed") != 0;
    // Bit 128 of status decides two marks. With status 128 a column is auto-increment and not
    // writable; with status 0 it is writable unless its type is 37 or it is computed.
    const bool autoIncrement = (status & 0xFF & 128) != 0;
    const bool writable = (status & 128) == 0 && type != 37 && !isComputed;
    answer.UpdateBooleanByName("AUTO_INCREMENT", autoIncrement);
    answer.UpdateNullByName("CASE_SENSITIVE");
    // For MS SQL the call's own function has already set SEARCHABLE from SS_DATA_TYPE, so only
    // computed columns are changed here. For Sybase this is where the mark is set, by the same
    // type numbers 34 and 35.
    if (computed) {
      if (isComputed)
        answer.UpdateBooleanByName("SEARCHABLE", false);
    } else {
      answer.UpdateBooleanByName("SEARCHABLE", type != 34 && type != 35);
    }
    answer.UpdateBooleanByName("WRITABLE", writable);
    answer.UpdateBooleanByName("DEFINITELYWRITABLE", writable);
    answer.UpdateBooleanByName("READONLY", !writable);
    // Overrides the nullability that came from the catalog procedure, in both columns that tell
    // it, so that they agree.
    if (autoIncrement) {
      answer.UpdateIntByName("NULLABLE", 1);
      answer.UpdateStringByName("IS_NULLABLE", "YES");
    }
    // Writes the changes to the current row; it has to come before the loop moves the answer on.
    answer.UpdateRow();
  }
  if (rows)
    rows->Close();
}

/// Procedure column kinds by the procedure's value: [0] is what 0 gives.
int16_t ColumnType(int value, int16_t zero) {
  // Values 1 to 5 give 1, 3, 0, 3 and 4, and a value outside 0 to 5 gives 0. The entry at index 0
  // is only a placeholder: for 0 the caller's zero is returned, which is 0 for MS SQL and 1 for
  // Sybase.
  static constexpr int16_t kinds[] = {0, 1, 3, 0, 3, 4};
  return value == 0 ? zero : value >= 1 && value <= 5 ? kinds[value] : 0;
}

// The server gives an ODBC type number, which has to be converted, so DATA_TYPE stands in none of
// the copy lists. The signature is that of TDbDBLibCatalogCall::rest, so a call with nothing else
// to fill can name this function directly.
void CopyDataType(IDbResultSet &row, IDbResultSet &answer) {
  answer.UpdateShortByName(
      "DATA_TYPE", static_cast<int16_t>(ConvertODBCToSqlType(row.GetIntByName("DATA_TYPE"))));
}

/// The type-info columns; FIXED_PREC_SCALE from \p fixedPrecScale.
Copies TypeInfoCopies(const char *fixedPrecScale) {
  // DATA_TYPE is left out because CopyDataType fills it for both servers. MS SQL is asked for the
  // fixed-precision mark under the column name MONEY, Sybase under the answer's own name.
  return {{"TYPE_NAME", nullptr},          {"PRECISION", nullptr},
          {"LITERAL_PREFIX", nullptr},     {"LITERAL_SUFFIX", nullptr},
          {"CREATE_PARAMS", nullptr},      {"NULLABLE", nullptr},
          {"CASE_SENSITIVE", nullptr},     {"SEARCHABLE", nullptr},
          {"UNSIGNED_ATTRIBUTE", nullptr}, {"FIXED_PREC_SCALE", fixedPrecScale},
          {"AUTO_INCREMENT", nullptr},     {"LOCAL_TYPE_NAME", nullptr},
          {"MINIMUM_SCALE", nullptr},      {"MAXIMUM_SCALE", nullptr},
          {"SQL_DATA_TYPE", nullptr},      {"SQL_DATETIME_SUB", nullptr},
          {"NUM_PREC_RADIX", nullptr}};
}

/// \p copies and then \p column, by its own name.
Copies With(Copies copies, const char *column) {
  // The list is taken by value, so the shared constant it came from stays as it is and calls can
  // be nested.
  copies.emplace_back(column, nullptr);
  return copies;
}

/// \p copies with the server's columns of \p sources in place.
Copies Renamed(Copies copies, const Copies &sources) {
  // The name set here makes CopyColumn skip the dialect's renames for that column. This lets one
  // call differ from the others, as when MS SQL reads NUM_PREC_RADIX from RADIX for the columns
  // but by its own name for the type info.
  for (auto &[to, from] : copies)
    for (const auto &[answerColumn, serverColumn] : sources)
      if (std::string_view(to) == answerColumn)
        from = serverColumn;
  return copies;
}

// The answer columns both servers give, by the answer's names.
const Copies kTableColumns = {{"TABLE_CAT", nullptr},
                              {"TABLE_SCHEM", nullptr},
                              {"TABLE_NAME", nullptr},
                              {"TABLE_TYPE", nullptr},
                              {"REMARKS", nullptr}};
// An answer column that is in no copy list and that no function fills is left as the insert row
// starts it, so a column added to a layout needs an entry here or in the call.
const Copies kPrimaryKeyColumns = {{"TABLE_CAT", nullptr},  {"TABLE_SCHEM", nullptr},
                                   {"TABLE_NAME", nullptr}, {"COLUMN_NAME", nullptr},
                                   {"KEY_SEQ", nullptr},    {"PK_NAME", nullptr}};
const Copies kColumnPrivilegeColumns = {{"TABLE_CAT", nullptr},  {"TABLE_SCHEM", nullptr},
                                        {"TABLE_NAME", nullptr}, {"COLUMN_NAME", nullptr},
                                        {"GRANTOR", nullptr},    {"GRANTEE", nullptr},
                                        {"PRIVILEGE", nullptr},  {"IS_GRANTABLE", nullptr}};
const Copies kTablePrivilegeColumns = {{"TABLE_CAT", nullptr},   {"TABLE_SCHEM", nullptr},
                                       {"TABLE_NAME", nullptr},  {"GRANTOR", nullptr},
                                       {"GRANTEE", nullptr},     {"PRIVILEGE", nullptr},
                                       {"IS_GRANTABLE", nullptr}};
// PROCEDURE_TYPE is missing because the servers differ: MS SQL gets a fixed 0, Sybase's own value
// is copied through With.
const Copies kProcedureColumns = {{"PROCEDURE_CAT", nullptr},
                                  {"PROCEDURE_SCHEM", nullptr},
                                  {"PROCEDURE_NAME", nullptr},
                                  {"REMARKS", nullptr}};
// DEFERRABILITY is not listed: kSybaseKeys adds it as a copy, and for MS SQL it is written as 0.
const Copies kKeyColumns = {
    {"PKTABLE_CAT", nullptr},   {"PKTABLE_SCHEM", nullptr}, {"PKTABLE_NAME", nullptr},
    {"PKCOLUMN_NAME", nullptr}, {"FKTABLE_CAT", nullptr},   {"FKTABLE_SCHEM", nullptr},
    {"FKTABLE_NAME", nullptr},  {"FKCOLUMN_NAME", nullptr}, {"KEY_SEQ", nullptr},
    {"UPDATE_RULE", nullptr},   {"DELETE_RULE", nullptr},   {"FK_NAME", nullptr},
    {"PK_NAME", nullptr}};
// COLUMN_TYPE, DATA_TYPE and NULLABLE are left to the dialects. Both translate the first two,
// while NULLABLE is worked out from IS_NULLABLE for MS SQL and copied for Sybase.
const Copies kProcedureColumnColumns = {{"PROCEDURE_CAT", nullptr},  {"PROCEDURE_SCHEM", nullptr},
                                        {"PROCEDURE_NAME", nullptr}, {"COLUMN_NAME", nullptr},
                                        {"TYPE_NAME", nullptr},      {"PRECISION", nullptr},
                                        {"LENGTH", nullptr},         {"SCALE", nullptr},
                                        {"RADIX", nullptr},          {"REMARKS", nullptr}};
// TABLE_CAT, TABLE_SCHEM and NULLABLE differ by server. MS SQL copies the first two and works out
// the third; Sybase copies the third and gets empty texts for the others.
const Copies kColumnColumns = {
    {"TABLE_NAME", nullptr},       {"COLUMN_NAME", nullptr},      {"TYPE_NAME", nullptr},
    {"COLUMN_SIZE", nullptr},      {"BUFFER_LENGTH", nullptr},    {"DECIMAL_DIGITS", nullptr},
    {"NUM_PREC_RADIX", nullptr},   {"REMARKS", nullptr},          {"COLUMN_DEF", nullptr},
    {"SQL_DATA_TYPE", nullptr},    {"SQL_DATETIME_SUB", nullptr}, {"CHAR_OCTET_LENGTH", nullptr},
    {"ORDINAL_POSITION", nullptr}, {"IS_NULLABLE", nullptr}};
// COLUMN_SIZE, BUFFER_LENGTH and DECIMAL_DIGITS are read under these names from Sybase; for MS SQL
// the dialect's renames turn them into LENGTH, LENGTH and SCALE.
const Copies kVersionColumns = {{"SCOPE", nullptr},         {"COLUMN_NAME", nullptr},
                                {"TYPE_NAME", nullptr},     {"COLUMN_SIZE", nullptr},
                                {"BUFFER_LENGTH", nullptr}, {"DECIMAL_DIGITS", nullptr},
                                {"PSEUDO_COLUMN", nullptr}};
// Sybase answers by these names. MS SQL's call renames two of them and the dialect's renames take
// care of catalog and schema.
const Copies kIndexColumns = {{"TABLE_CAT", nullptr},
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
                              {"FILTER_CONDITION", nullptr}};
/// The key-reference columns of Sybase's procedures.
const Copies kSybaseKeys = With(kKeyColumns, "DEFERRABILITY");

// MS SQL Server names the catalog the qualifier and the schema the owner,
// and gives sizes and scales as LENGTH and SCALE.
const TDbDBLibDialect kMsSql = {
    .renames = {{"TABLE_CAT", "TABLE_QUALIFIER"},
                {"TABLE_SCHEM", "TABLE_OWNER"},
                {"PROCEDURE_CAT", "PROCEDURE_QUALIFIER"},
                {"PROCEDURE_SCHEM", "PROCEDURE_OWNER"},
                {"PKTABLE_CAT", "PKTABLE_QUALIFIER"},
                {"PKTABLE_SCHEM", "PKTABLE_OWNER"},
                {"FKTABLE_CAT", "FKTABLE_QUALIFIER"},
                {"FKTABLE_SCHEM", "FKTABLE_OWNER"},
                {"COLUMN_SIZE", "LENGTH"},
                {"BUFFER_LENGTH", "LENGTH"},
                {"DECIMAL_DIGITS", "SCALE"}},
    .procedures = {"exec sp_stored_procedures %2:s, %1:s, %0:s", kProcedureColumns,
                   [](IDbResultSet &, IDbResultSet &answer) {
                     // The value is the same for each procedure; nothing is read from the server's
                     // row, so the first parameter has no name.
                     answer.UpdateShortByName("PROCEDURE_TYPE", 0);
                   }},
    .procedureColumns = {"exec sp_sproc_columns %2:s, %1:s, %0:s, %3:s", kProcedureColumnColumns,
                         [](IDbResultSet &row, IDbResultSet &answer) {
                           // The zero argument is 0, so a COLUMN_TYPE of 0 stays 0, where Sybase's
                           // call turns it into 1.
                           answer.UpdateShortByName("COLUMN_TYPE",
                                                    ColumnType(row.GetIntByName("COLUMN_TYPE"), 0));
                           CopyDataType(row, answer);
                           answer.UpdateShortByName("NULLABLE", Nullable(row));
                         }},
    .tables = {"exec sp_tables %2:s, %1:s, %0:s, %3:s", kTableColumns},
    .schemas = {"select name as TABLE_OWNER from sysusers where islogin = 1",
                {{"TABLE_SCHEM", nullptr}}},
    .catalogs = {"exec sp_databases", {{"TABLE_CAT", "DATABASE_NAME"}}},
    .columns = {"exec sp_columns %2:s, %1:s, %0:s, %3:s",
                Renamed(With(With(kColumnColumns, "TABLE_CAT"), "TABLE_SCHEM"),
                        {{"NUM_PREC_RADIX", "RADIX"}}),
                [](IDbResultSet &row, IDbResultSet &answer) {
                  answer.UpdateNullByName("DATA_TYPE");
                  // Worked out from the IS_NULLABLE text: "YES" gives 1, "NO" gives 0. MarkColumns
                  // sets it to 1 later for auto-increment columns.
                  answer.UpdateIntByName("NULLABLE", Nullable(row));
                  // This is the first value of SEARCHABLE; MarkColumns only turns it off
                  // afterwards, for computed columns.
                  const int ssType = row.GetIntByName("SS_DATA_TYPE");
                  answer.UpdateBooleanByName("SEARCHABLE", ssType != 34 && ssType != 35);
                }},
    .primaryKeys = {"exec sp_pkeys %2:s, %1:s, %0:s", kPrimaryKeyColumns},
    .columnPrivileges = {"exec sp_column_privileges %2:s, %1:s, %0:s, %3:s",
                         kColumnPrivilegeColumns},
    .tablePrivileges = {"exec sp_table_privileges %2:s, %1:s, %0:s", kTablePrivilegeColumns},
    .versionColumns = {"exec sp_special_columns %2:s, %1:s, %0:s, 'V'", kVersionColumns,
                       CopyDataType},
    .crossReference = {"exec sp_fkeys %2:s, %1:s, %0:s, %5:s, %4:s, %3:s", kKeyColumns,
                       [](IDbResultSet &, IDbResultSet &answer) {
                         answer.UpdateShortByName("DEFERRABILITY", 0);
                       }},
    .typeInfo = {"exec sp_datatype_info", TypeInfoCopies("MONEY"), CopyDataType},
    .indexInfo = {"exec sp_statistics %2:s, %1:s, %0:s, '%%', %3:s, %4:s",
                  Renamed(kIndexColumns,
                          {{"ORDINAL_POSITION", "SEQ_IN_INDEX"}, {"ASC_OR_DESC", "COLLATION"}})},
    .importedKeys = std::nullopt,
    .exportedKeys = std::nullopt,
    .columnMarks = "select c.colid, c.name, c.type, c.prec, c.scale, c.colstat, c.status, "
                   "c.iscomputed from syscolumns c inner join sysobjects o on (o.id = c.id) "
                   "where o.name = %s order by colid",
    .computedColumns = true,
};

// Sybase ASE answers through its JDBC catalog procedures, by the answer's names.
const TDbDBLibDialect kSybase = {
    .renames = {},
    .procedures = {"exec sp_jdbc_stored_procedures %0:s, %1:s, %2:s",
                   With(kProcedureColumns, "PROCEDURE_TYPE")},
    .procedureColumns = {"exec sp_jdbc_getprocedurecolumns %0:s, %1:s, %2:s, %3:s",
                         With(kProcedureColumnColumns, "NULLABLE"),
                         [](IDbResultSet &row, IDbResultSet &answer) {
                           // A provisional kind: TDbSybaseDatabaseMetadata::GetProcedureColumns
                           // overwrites it from syscolumns. The first row, the return value, keeps
                           // what is set here.
                           answer.UpdateShortByName("COLUMN_TYPE",
                                                    ColumnType(row.GetIntByName("COLUMN_TYPE"), 1));
                           CopyDataType(row, answer);
                         }},
    .tables = {"exec sp_jdbc_tables %2:s, %1:s, %0:s, %3:s", kTableColumns},
    .schemas = {"exec sp_jdbc_getschemas", {{"TABLE_SCHEM", nullptr}}},
    .catalogs = {"exec sp_jdbc_getcatalogs", {{"TABLE_CAT", nullptr}}},
    .columns = {"exec sp_jdbc_columns %2:s, %1:s, %0:s, %3:s", With(kColumnColumns, "NULLABLE"),
                [](IDbResultSet &, IDbResultSet &answer) {
                  // An empty text, not a null, stands for the catalog and schema in each row of
                  // this answer.
                  answer.UpdateStringByName("TABLE_CAT", "");
                  answer.UpdateStringByName("TABLE_SCHEM", "");
                }},
    .primaryKeys = {"exec sp_jdbc_primarykey %0:s, %1:s, %2:s", kPrimaryKeyColumns},
    .columnPrivileges = {"exec sp_jdbc_getcolumnprivileges %0:s, %1:s, %2:s, %4:s",
                         kColumnPrivilegeColumns},
    .tablePrivileges = {"exec sp_jdbc_gettableprivileges %0:s, %1:s, %2:s", kTablePrivilegeColumns},
    .versionColumns = {"exec sp_jdbc_getversioncolumns %0:s, %1:s, %2:s", kVersionColumns,
                       CopyDataType},
    .crossReference = {"exec sp_jdbc_getcrossreferences %0:s, %1:s, %2:s, %3:s, %4:s, %5:s",
                       kSybaseKeys},
    .typeInfo = {"exec sp_jdbc_datatype_info", TypeInfoCopies("FIXED_PREC_SCALE"), CopyDataType},
    .indexInfo = {"exec sp_jdbc_getindexinfo %0:s, %1:s, %2:s, %5:s, %6:s", kIndexColumns},
    .importedKeys = TDbDBLibCatalogCall{"exec sp_jdbc_importkey %0:s, %1:s, %2:s", kSybaseKeys},
    .exportedKeys = TDbDBLibCatalogCall{"exec sp_jdbc_exportkey %0:s, %1:s, %2:s", kSybaseKeys},
    .columnMarks = "select c.colid, c.name, c.type, c.prec, c.scale, c.status from syscolumns c "
                   "inner join sysobjects o on (o.id = c.id) where o.name = %s order by colid",
    .computedColumns = false,
};

// Stands outside the dialects because only the Sybase class asks this question. It goes through
// the same Catalog path, with the list of type numbers as its fourth argument.
const TDbDBLibCatalogCall kSybaseUdts = {"exec sp_jdbc_getudts %0:s, %1:s, %2:s, %3:s",
                                         {{"TYPE_CAT", nullptr},
                                          {"TYPE_SCHEM", nullptr},
                                          {"TYPE_NAME", nullptr},
                                          {"CLASS_NAME", "JAVA_CLASS"},
                                          {"REMARKS", nullptr}},
                                         CopyDataType};
} // namespace

// The function lists are fixed text, separated by commas without spaces; no server is asked.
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

// The empty replacement goes into the statement as it stands, so it must be SQL text already:
// "'%'" with its quotes for a pattern that matches everything, "''" for an empty string.
std::string TDbDBLibDatabaseMetadata::Quoted(const std::string &value, const std::string &empty) {
  return value.empty() ? empty : QuotedSqlString(value);
}

// Builds one argument that holds a whole list: each item in single quotes, the list in double
// quotes. TABLE and VIEW become "'TABLE','VIEW'", and an empty list becomes null without quotes.
std::string TDbDBLibDatabaseMetadata::QuotedList(const std::vector<std::string> &items) {
  if (items.empty())
    return "null";
  std::string list = "\"";
  for (const std::string &item : items) {
    // The opening double quote already makes the size 1, so a comma is put before each item but
    // the first. An empty item adds '' and is therefore counted too.
    if (list.size() > 1)
      list += ',';
    // A double quote inside is doubled too, or it would end the list.
    for (char c : Quoted(item, "''")) {
      list += c;
      if (c == '"')
        list += c;
    }
  }
  return list + "\"";
}

std::shared_ptr<IDbStatement> TDbDBLibDatabaseMetadata::GetStatement() {
  return GetConnection()->CreateStatement();
}

TDbDBLibDatabaseMetadata::TDbDBLibDatabaseMetadata(IDbConnection *connection, std::string url,
                                                   const TDbDBLibDialect &dialect)
    : TDbAbstractDatabaseMetadata(connection, std::move(url)), dialect_(dialect) {}

// The common path of the catalog questions. The arguments are numbered as they stand in the list,
// from 0, and must already be quoted, because they go into the statement unchanged. The key has to
// tell apart any two questions with different answers. The optional last function gets the answer
// for a second pass.
std::shared_ptr<IDbResultSet> TDbDBLibDatabaseMetadata::Catalog(
    const TDbDBLibCatalogCall &call, int layout, const std::string &key,
    std::initializer_list<std::string> arguments, const std::function<void(IDbResultSet &)> &then) {
  const std::vector<runtime::FormatArg> list(arguments.begin(), arguments.end());
  // The row function refers to this call's locals, so it may run only until CatalogFromQuery
  // returns.
  return CatalogFromQuery(
      layout, key, runtime::FormatList(call.sql, list, runtime::FormatSettings()),
      [&](IDbResultSet &row, TDbVirtualResultSet &answer) {
        // Each server row becomes one answer row: the insert row is opened, filled and then
        // stored. The call's own function runs after the copies, so it may replace a copied value.
        answer.MoveToInsertRow();
        CopyColumns(row, answer, layout, dialect_.renames, call.copies);
        if (call.rest)
          call.rest(row, answer);
        answer.InsertRow();
      },
      then);
}

std::shared_ptr<IDbResultSet> TDbDBLibDatabaseMetadata::GetTableTypes() {
  return TableTypesAnswer({"SYSTEM TABLE", "TABLE", "VIEW"});
}

std::shared_ptr<IDbResultSet>
TDbDBLibDatabaseMetadata::GetProcedures(const std::string &catalog,
                                        const std::string &schemaPattern,
                                        const std::string &procedureNamePattern) {
  // The number is that of the answer's layout, by which CopyColumn looks up the column types. The
  // key is made from the raw arguments and the statement from the quoted ones; both lists must
  // name the same values.
  return Catalog(dialect_.procedures, 1,
                 CacheKey("get-procedures", {catalog, schemaPattern, procedureNamePattern}),
                 {Quoted(catalog), Quoted(schemaPattern), Quoted(procedureNamePattern)});
}

std::shared_ptr<IDbResultSet> TDbDBLibDatabaseMetadata::GetProcedureColumns(
    const std::string &catalog, const std::string &schemaPattern,
    const std::string &procedureNamePattern, const std::string &columnNamePattern) {
  return ProcedureColumns(catalog, schemaPattern, procedureNamePattern, columnNamePattern);
}

// Shared by both servers and kept apart from GetProcedureColumns, so that the Sybase class can add
// its second pass through then.
std::shared_ptr<IDbResultSet> TDbDBLibDatabaseMetadata::ProcedureColumns(
    const std::string &catalog, const std::string &schemaPattern,
    const std::string &procedureNamePattern, const std::string &columnNamePattern,
    const std::function<void(IDbResultSet &)> &then) {
  return Catalog(dialect_.procedureColumns, 2,
                 CacheKey("get-procedure-columns",
                          {catalog, schemaPattern, procedureNamePattern, columnNamePattern}),
                 {Quoted(catalog), Quoted(schemaPattern), Quoted(procedureNamePattern),
                  Quoted(columnNamePattern)},
                 then);
}

std::shared_ptr<IDbResultSet>
TDbDBLibDatabaseMetadata::GetTables(const std::string &catalog, const std::string &schemaPattern,
                                    const std::string &tableNamePattern,
                                    const TStringDynArray &types) {
  // The types are part of the key, because the same names with other table types give another
  // answer.
  return Catalog(
      dialect_.tables, 3,
      CacheKey("get-tables", {catalog, schemaPattern, tableNamePattern}) + ListKey(types),
      {Quoted(catalog), Quoted(schemaPattern), Quoted(tableNamePattern), QuotedList(types)});
}

std::shared_ptr<IDbResultSet> TDbDBLibDatabaseMetadata::GetSchemas() {
  // The question has no arguments, so the bare name is key enough.
  return Catalog(dialect_.schemas, 4, "get-schemas", {});
}

std::shared_ptr<IDbResultSet> TDbDBLibDatabaseMetadata::GetCatalogs() {
  return Catalog(dialect_.catalogs, 5, "get-catalogs", {});
}

std::shared_ptr<IDbResultSet>
TDbDBLibDatabaseMetadata::GetColumns(const std::string &catalog, const std::string &schemaPattern,
                                     const std::string &tableNamePattern,
                                     const std::string &columnNamePattern) {
  // Two queries make this answer: the catalog procedure gives the rows, then MarkColumns reads
  // syscolumns for the marks that the procedure does not give. The second one is formatted from
  // the table name alone.
  return Catalog(
      dialect_.columns, 7,
      CacheKey("get-columns", {catalog, schemaPattern, tableNamePattern, columnNamePattern}),
      {Quoted(catalog), Quoted(schemaPattern), Quoted(tableNamePattern), Quoted(columnNamePattern)},
      [&](IDbResultSet &answer) {
        // The temporary pointer from GetStatement lives to the end of this whole expression, so
        // the statement stays valid while MarkColumns uses it.
        MarkColumns(*GetStatement(), answer,
                    runtime::Format(dialect_.columnMarks, Quoted(tableNamePattern)),
                    dialect_.computedColumns);
      });
}

std::shared_ptr<IDbResultSet> TDbDBLibDatabaseMetadata::GetPrimaryKeys(const std::string &catalog,
                                                                       const std::string &schema,
                                                                       const std::string &table) {
  return Catalog(dialect_.primaryKeys, 12, CacheKey("get-primary-keys", {catalog, schema, table}),
                 {Quoted(catalog), Quoted(schema), Quoted(table)});
}

std::shared_ptr<IDbResultSet>
TDbDBLibDatabaseMetadata::GetColumnPrivileges(const std::string &catalog, const std::string &schema,
                                              const std::string &table,
                                              const std::string &columnNamePattern) {
  // The column pattern is passed twice: MS SQL's statement takes the fourth argument, Sybase's the
  // fifth, where an empty pattern becomes '%'.
  return Catalog(dialect_.columnPrivileges, 8,
                 CacheKey("get-column-privileges", {catalog, schema, table, columnNamePattern}),
                 {Quoted(catalog), Quoted(schema), Quoted(table), Quoted(columnNamePattern),
                  Quoted(columnNamePattern, "'%'")});
}

std::shared_ptr<IDbResultSet>
TDbDBLibDatabaseMetadata::GetTablePrivileges(const std::string &catalog,
                                             const std::string &schemaPattern,
                                             const std::string &tableNamePattern) {
  return Catalog(dialect_.tablePrivileges, 9,
                 CacheKey("get-table-privileges", {catalog, schemaPattern, tableNamePattern}),
                 {Quoted(catalog), Quoted(schemaPattern), Quoted(tableNamePattern)});
}

std::shared_ptr<IDbResultSet>
TDbDBLibDatabaseMetadata::GetVersionColumns(const std::string &catalog, const std::string &schema,
                                            const std::string &table) {
  return Catalog(dialect_.versionColumns, 11,
                 CacheKey("get-version-columns", {catalog, schema, table}),
                 {Quoted(catalog), Quoted(schema), Quoted(table)});
}

std::shared_ptr<IDbResultSet> TDbDBLibDatabaseMetadata::GetImportedKeys(const std::string &catalog,
                                                                        const std::string &schema,
                                                                        const std::string &table) {
  // MS SQL has no call of its own here: the cross reference is asked with the given table on the
  // foreign side and the primary side empty. The answer then has the layout and the key of the
  // cross reference.
  if (!dialect_.importedKeys)
    return GetCrossReference("", "", "", catalog, schema, table);
  return Catalog(*dialect_.importedKeys, 13,
                 CacheKey("get-imported-keys", {catalog, schema, table}),
                 {Quoted(catalog), Quoted(schema), Quoted(table)});
}

std::shared_ptr<IDbResultSet> TDbDBLibDatabaseMetadata::GetExportedKeys(const std::string &catalog,
                                                                        const std::string &schema,
                                                                        const std::string &table) {
  // The mirror image of the imported keys: the given table takes the primary side and the foreign
  // side stays empty.
  if (!dialect_.exportedKeys)
    return GetCrossReference(catalog, schema, table, "", "", "");
  return Catalog(*dialect_.exportedKeys, 14,
                 CacheKey("get-exported-keys", {catalog, schema, table}),
                 {Quoted(catalog), Quoted(schema), Quoted(table)});
}

std::shared_ptr<IDbResultSet> TDbDBLibDatabaseMetadata::GetCrossReference(
    const std::string &primaryCatalog, const std::string &primarySchema,
    const std::string &primaryTable, const std::string &foreignCatalog,
    const std::string &foreignSchema, const std::string &foreignTable) {
  // The arguments are 0 to 2 for the primary table and 3 to 5 for the foreign one. MS SQL's
  // statement reads each group backwards, table first; Sybase's takes them as they stand.
  return Catalog(dialect_.crossReference, 15,
                 CacheKey("get-cross-reference", {primaryCatalog, primarySchema, primaryTable,
                                                  foreignCatalog, foreignSchema, foreignTable}),
                 {Quoted(primaryCatalog), Quoted(primarySchema), Quoted(primaryTable),
                  Quoted(foreignCatalog), Quoted(foreignSchema), Quoted(foreignTable)});
}

std::shared_ptr<IDbResultSet> TDbDBLibDatabaseMetadata::GetTypeInfo() {
  return Catalog(dialect_.typeInfo, 16, "get-type-info", {});
}

std::shared_ptr<IDbResultSet>
TDbDBLibDatabaseMetadata::GetIndexInfo(const std::string &catalog, const std::string &schema,
                                       const std::string &table, bool unique, bool approximate) {
  // Both flags are passed in two spellings, and each server's statement picks its own: MS SQL
  // takes arguments 3 and 4, Sybase 5 and 6. For unique and not approximate that is 'Y', 'E'
  // against '1', '0'.
  return Catalog(
      dialect_.indexInfo, 17,
      CacheKey("get-index-info", {catalog, schema, table, BoolKey(unique), BoolKey(approximate)}),
      {Quoted(catalog), Quoted(schema), Quoted(table), unique ? "'Y'" : "'N'",
       approximate ? "'Q'" : "'E'", unique ? "'1'" : "'0'", approximate ? "'1'" : "'0'"});
}

// ---- The two servers ----

TDbMsSqlDatabaseMetadata::TDbMsSqlDatabaseMetadata(IDbConnection *connection, std::string url)
    : TDbDBLibDatabaseMetadata(connection, std::move(url), kMsSql) {}

TDbSybaseDatabaseMetadata::TDbSybaseDatabaseMetadata(IDbConnection *connection, std::string url)
    : TDbDBLibDatabaseMetadata(connection, std::move(url), kSybase) {}

// Sybase's procedure columns come without their kinds: those are read from
// syscolumns, by the procedure's name and group.
std::shared_ptr<IDbResultSet> TDbSybaseDatabaseMetadata::GetProcedureColumns(
    const std::string &catalog, const std::string &schemaPattern,
    const std::string &procedureNamePattern, const std::string &columnNamePattern) {
  // The group number goes into the text unquoted: decimal digits only.
  const size_t semicolon = procedureNamePattern.rfind(';');
  // Without a semicolon the position is npos and substr takes the whole text. "calc;2" gives the
  // name "calc" and group "2"; "calc" and "calc;" both end up with group "1".
  const std::string name = procedureNamePattern.substr(0, semicolon);
  std::string group =
      semicolon == std::string::npos ? "" : procedureNamePattern.substr(semicolon + 1);
  if (group.empty())
    group = "1";
  // Has to come before the query below is formatted, since the group is put there without quotes:
  // "calc;2x" raises the exception and no statement is sent.
  if (group.find_first_not_of("0123456789") != std::string::npos)
    throw EDbSQLException(runtime::Format("Invalid procedure group number \"%s\" in \"%s\"", group,
                                          procedureNamePattern));
  // The catalog procedure gets the name with its group, as the caller wrote it; only the query on
  // syscolumns needs the two apart.
  return ProcedureColumns(
      catalog, schemaPattern, procedureNamePattern, columnNamePattern, [&](IDbResultSet &answer) {
        std::shared_ptr<IDbStatement> statement = GetStatement();
        std::shared_ptr<IDbResultSet> rows = statement->ExecuteQuery(
            runtime::Format("select c.* from syscolumns c inner join sysobjects o on (o.id = "
                            "c.id) where o.name = %s and c.number = %s order by colid",
                            Quoted(name, "''"), group));
        // Steps past the first answer row, so that the first row of syscolumns meets the second
        // row of the answer. Without it each kind would land one row too early.
        answer.Next(); // the return value: not in syscolumns
        // Position 0 stands for a missing status2 column. ColumnType then gets 0 for each row and
        // returns 1.
        const int status2 = rows ? rows->FindColumn("status2") : 0;
        while (rows && rows->Next() && answer.Next()) {
          // With status2 equal to 2 the kind becomes 3, with 1 it stays 1.
          answer.UpdateShortByName("COLUMN_TYPE",
                                   ColumnType(status2 ? rows->GetInt(status2) : 0, 1));
          // Stores the change before the loop condition moves the answer to its next row.
          answer.UpdateRow();
        }
        if (rows)
          rows->Close();
        statement->Close();
      });
}

std::shared_ptr<IDbResultSet> TDbSybaseDatabaseMetadata::GetUDTs(const std::string &catalog,
                                                                 const std::string &schemaPattern,
                                                                 const std::string &typeNamePattern,
                                                                 const TIntegerDynArray &types) {
  // The type numbers are turned into text so that QuotedList can pass them as one argument: 1 and
  // 2 become "'1','2'", and no types at all become null.
  std::vector<std::string> numbers;
  for (int type : types)
    numbers.push_back(std::to_string(type));
  // An empty schema or type name pattern is sent as '%', while the key keeps it empty as the
  // caller gave it.
  return Catalog(kSybaseUdts, 19,
                 CacheKey("get-udts", {catalog, schemaPattern, typeNamePattern}) + ListKey(types),
                 {Quoted(catalog), Quoted(schemaPattern, "'%'"), Quoted(typeNamePattern, "'%'"),
                  QuotedList(numbers)});
}
} // namespace vekt::db::dblib
