/*
 * Answers ADO's schema queries with ODBC's catalog functions. A static table describes each
 * supported rowset: the ODBC function behind it and, for each output column, the ODBC column it
 * comes from and how to convert it. GetSchemas reports the rowsets whose function the driver
 * offers. OpenSchema finds the rowset, runs its function, reads the whole result as text, frees
 * the statement and only then converts the rows into typed variants for a new recordset. For the
 * columns rowset it also asks ODBC for each table's row-version columns.
 */
#include "db/drivers/ado/schema.h"

#include "db/drivers/ado/odbc.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <array>
#include <map>
#include <optional>
#include <set>

namespace vekt::db::ado {
namespace {
/// How one OLE DB column is made from one ODBC column.
enum class TConversion : uint8_t {
  // The conversion fixes two things that have to agree: the field type FieldType declares and the
  // kind of variant Convert makes.
  Text,
  Integer,
  Short,
  YesNo,        // "YES"/"NO" or a nullable code (0 no, 1 yes) as a Boolean
  NotFlag,      // ODBC's NON_UNIQUE as OLE DB's UNIQUE
  AdoType,      // an ODBC SQL type as the ADO type code
  ParameterType, // ODBC's column type as OLE DB's parameter type
  ProcedureType, // ODBC's procedure type + 1
  IndexType,    // ODBC's index type as OLE DB's (1 B-tree, 2 hash, 4 other)
  ColumnFlags,  // made from nullability and row-version columns
};

// One output column. Several may share a source: in the columns rowset, ODBC column 11 feeds both
// COLUMN_FLAGS and IS_NULLABLE.
struct TColumn {
  const char *Name;
  int Source; // 1-based ODBC column; 0: null
  TConversion Conversion;
};

struct TRowset {
  // The number a caller passes to OpenSchema, which also picks the case in RunCatalogFunction.
  int Schema;
  uint8_t GuidByte;
  // Used only to ask the driver whether it has the function; the call itself is written out in
  // RunCatalogFunction.
  SQLUSMALLINT Function;
  // Bit n stands for restriction n, counted from 0. The indexes rowset has 0x13, bits 0, 1 and 4:
  // catalog, schema and table.
  uint32_t Restrictions;
  // Their order is the field order of the recordset.
  std::vector<TColumn> Columns;
};

// A catalog function's argument: null for no restriction.
struct TArgument {
  // Pointer points into this text, so the argument has to outlive the ODBC call it is passed to.
  std::optional<std::u16string> text;
  SQLWCHAR *Pointer() { return text ? reinterpret_cast<SQLWCHAR *>(text->data()) : nullptr; }
  SQLSMALLINT Length() const { return text ? static_cast<SQLSMALLINT>(text->size()) : 0; }
};
} // namespace

using enum TConversion;

// The twelve rowsets, with OLE DB's columns in OLE DB's order.
static const std::vector<TRowset> &Rowsets() {
  // Built once, on the first call, and never changed, so the pointers FindRowset hands out stay
  // valid. A new entry also needs a case in RunCatalogFunction. Source numbers are positions in
  // the ODBC function's result, not in this list: ORDINAL_POSITION of the columns rowset is fifth
  // here but comes from ODBC column 17.
  static const std::vector<TRowset> rowsets = {
      {1, 0x11, SQL_API_SQLTABLES, 0x1, {{"CATALOG_NAME", 1, Text}, {"DESCRIPTION", 5, Text}}},
      {4, 0x14, SQL_API_SQLCOLUMNS, 0xF,
       {{"TABLE_CATALOG", 1, Text},          {"TABLE_SCHEMA", 2, Text},
        {"TABLE_NAME", 3, Text},             {"COLUMN_NAME", 4, Text},
        {"ORDINAL_POSITION", 17, Integer},   {"COLUMN_DEFAULT", 13, Text},
        {"COLUMN_FLAGS", 11, ColumnFlags},   {"IS_NULLABLE", 11, YesNo},
        {"DATA_TYPE", 5, AdoType},           {"TYPE_NAME", 6, Text},
        {"CHARACTER_MAXIMUM_LENGTH", 7, Integer}, {"CHARACTER_OCTET_LENGTH", 16, Integer},
        {"NUMERIC_PRECISION", 7, Short},     {"NUMERIC_SCALE", 9, Short},
        {"DATETIME_PRECISION", 15, Integer}, {"DESCRIPTION", 12, Text}}},
      {12, 0x1E, SQL_API_SQLSTATISTICS, 0x13,
       {{"TABLE_CATALOG", 1, Text},    {"TABLE_SCHEMA", 2, Text},  {"TABLE_NAME", 3, Text},
        {"INDEX_CATALOG", 5, Text},    {"INDEX_SCHEMA", 0, Text},  {"INDEX_NAME", 6, Text},
        {"UNIQUE", 4, NotFlag},        {"TYPE", 7, IndexType},     {"ORDINAL_POSITION", 8, Integer},
        {"COLUMN_NAME", 9, Text},      {"COLLATION", 10, Text},    {"CARDINALITY", 11, Integer},
        {"PAGES", 12, Integer},        {"FILTER_CONDITION", 13, Text}}},
      {13, 0x21, SQL_API_SQLCOLUMNPRIVILEGES, 0xF,
       {{"GRANTOR", 5, Text}, {"GRANTEE", 6, Text}, {"TABLE_CATALOG", 1, Text},
        {"TABLE_SCHEMA", 2, Text}, {"TABLE_NAME", 3, Text}, {"COLUMN_NAME", 4, Text},
        {"PRIVILEGE_TYPE", 7, Text}, {"IS_GRANTABLE", 8, YesNo}}},
      {14, 0x22, SQL_API_SQLTABLEPRIVILEGES, 0x7,
       {{"GRANTOR", 4, Text}, {"GRANTEE", 5, Text}, {"TABLE_CATALOG", 1, Text},
        {"TABLE_SCHEMA", 2, Text}, {"TABLE_NAME", 3, Text}, {"PRIVILEGE_TYPE", 6, Text},
        {"IS_GRANTABLE", 7, YesNo}}},
      {16, 0x24, SQL_API_SQLPROCEDURES, 0x7,
       {{"PROCEDURE_CATALOG", 1, Text}, {"PROCEDURE_SCHEMA", 2, Text},
        {"PROCEDURE_NAME", 3, Text}, {"PROCEDURE_TYPE", 8, ProcedureType},
        {"DESCRIPTION", 7, Text}}},
      {17, 0x25, SQL_API_SQLTABLES, 0x0,
       {{"CATALOG_NAME", 1, Text}, {"SCHEMA_NAME", 2, Text}, {"SCHEMA_OWNER", 0, Text}}},
      {20, 0x29, SQL_API_SQLTABLES, 0xF,
       {{"TABLE_CATALOG", 1, Text}, {"TABLE_SCHEMA", 2, Text}, {"TABLE_NAME", 3, Text},
        {"TABLE_TYPE", 4, Text}, {"DESCRIPTION", 5, Text}}},
      {22, 0x2C, SQL_API_SQLGETTYPEINFO, 0x0,
       {{"TYPE_NAME", 1, Text},          {"DATA_TYPE", 2, AdoType},
        {"COLUMN_SIZE", 3, Integer},     {"LITERAL_PREFIX", 4, Text},
        {"LITERAL_SUFFIX", 5, Text},     {"CREATE_PARAMS", 6, Text},
        {"IS_NULLABLE", 7, YesNo},       {"CASE_SENSITIVE", 8, YesNo},
        {"SEARCHABLE", 9, Integer},      {"UNSIGNED_ATTRIBUTE", 10, YesNo},
        {"FIXED_PREC_SCALE", 11, YesNo}, {"AUTO_UNIQUE_VALUE", 12, YesNo},
        {"LOCAL_TYPE_NAME", 13, Text},   {"MINIMUM_SCALE", 14, Short},
        {"MAXIMUM_SCALE", 15, Short}}},
      {26, 0xB8, SQL_API_SQLPROCEDURECOLUMNS, 0xF,
       {{"PROCEDURE_CATALOG", 1, Text},  {"PROCEDURE_SCHEMA", 2, Text},
        {"PROCEDURE_NAME", 3, Text},     {"PARAMETER_NAME", 4, Text},
        {"ORDINAL_POSITION", 18, Integer}, {"PARAMETER_TYPE", 5, ParameterType},
        {"PARAMETER_DEFAULT", 14, Text}, {"IS_NULLABLE", 12, YesNo},
        {"DATA_TYPE", 6, AdoType},       {"CHARACTER_MAXIMUM_LENGTH", 8, Integer},
        {"CHARACTER_OCTET_LENGTH", 17, Integer}, {"NUMERIC_PRECISION", 8, Short},
        {"NUMERIC_SCALE", 10, Short},    {"DESCRIPTION", 13, Text},
        {"TYPE_NAME", 7, Text}}},
      {27, 0xC4, SQL_API_SQLFOREIGNKEYS, 0x3F,
       {{"PK_TABLE_CATALOG", 1, Text}, {"PK_TABLE_SCHEMA", 2, Text}, {"PK_TABLE_NAME", 3, Text},
        {"PK_COLUMN_NAME", 4, Text},   {"FK_TABLE_CATALOG", 5, Text}, {"FK_TABLE_SCHEMA", 6, Text},
        {"FK_TABLE_NAME", 7, Text},    {"FK_COLUMN_NAME", 8, Text},   {"ORDINAL", 9, Integer},
        {"UPDATE_RULE", 10, Text},     {"DELETE_RULE", 11, Text},     {"PK_NAME", 13, Text},
        {"FK_NAME", 12, Text},         {"DEFERRABILITY", 14, Short}}},
      {28, 0xC5, SQL_API_SQLPRIMARYKEYS, 0x7,
       {{"TABLE_CATALOG", 1, Text}, {"TABLE_SCHEMA", 2, Text}, {"TABLE_NAME", 3, Text},
        {"COLUMN_NAME", 4, Text}, {"ORDINAL", 5, Integer}, {"PK_NAME", 6, Text}}},
  };
  return rowsets;
}

// Null for a schema number that is not in the table.
static const TRowset *FindRowset(int schema) {
  for (const TRowset &rowset : Rowsets())
    if (rowset.Schema == schema)
      return &rowset;
  return nullptr;
}

static TArgument Argument(const std::vector<TAdoVariant> &restrictions, size_t position) {
  TArgument argument;
  // A restriction that is missing, Empty or Null does not restrict. An empty text is still passed
  // on as one, because ODBC tells an empty name from a null pointer.
  if (position < restrictions.size() && !restrictions[position].IsEmpty() &&
      !restrictions[position].IsNull())
    argument.text = restrictions[position].AsWideString();
  return argument;
}

std::vector<TAdoSchemaInfo> GetSchemas(Connection15 &connection) {
  if (connection.Get_State() != adStateOpen)
    throw EAdoError("Operation is not allowed when the object is closed.");
  std::vector<TAdoSchemaInfo> schemas;
  for (const TRowset &rowset : Rowsets()) {
    // Reset for each rowset, so a failed call cannot leave the answer of the one before.
    SQLUSMALLINT offered = SQL_FALSE;
    // A driver that lacks the function, or fails to answer, just shortens the list. Rowsets 1, 17
    // and 20 all rest on SQLTables and so are listed or left out together.
    if (SQL_SUCCEEDED(SQLGetFunctions(connection.Handle(), rowset.Function, &offered)) &&
        offered == SQL_TRUE)
      schemas.push_back({SchemaRowsetGuid(rowset.GuidByte), rowset.Restrictions});
  }
  return schemas;
}

// Runs the rowset's catalog function on \p statement.
static SQLRETURN RunCatalogFunction(SQLHSTMT statement, const TRowset &rowset,
                                    const std::vector<TAdoVariant> &restrictions) {
  // Six is the most a function takes here, for foreign keys. Positions the caller did not give
  // become null arguments, so each case can index freely.
  std::array<TArgument, 6> a;
  for (size_t i = 0; i < a.size(); ++i)
    a[i] = Argument(restrictions, i);
  switch (rowset.Schema) {
  case 1: { // every catalog
    // ODBC lists catalogs only for this exact form: "%" as the catalog, with the schema and table
    // names empty strings rather than null pointers.
    SQLWCHAR all[] = {'%', 0}, none[] = {0};
    return SQLTablesW(statement, all, SQL_NTS, none, 0, none, 0, nullptr, 0);
  }
  case 17: { // every schema
    // The same special form with "%" in the schema's place lists the schemas.
    SQLWCHAR all[] = {'%', 0}, none[] = {0};
    return SQLTablesW(statement, none, 0, all, SQL_NTS, none, 0, nullptr, 0);
  }
  case 20:
    return SQLTablesW(statement, a[0].Pointer(), a[0].Length(), a[1].Pointer(), a[1].Length(),
                      a[2].Pointer(), a[2].Length(), a[3].Pointer(), a[3].Length());
  case 4:
    return SQLColumnsW(statement, a[0].Pointer(), a[0].Length(), a[1].Pointer(), a[1].Length(),
                       a[2].Pointer(), a[2].Length(), a[3].Pointer(), a[3].Length());
  case 12: // OLE DB's restrictions: catalog, schema, index, type, table
    // SQLStatistics has no argument for an index name or type, so a[2] and a[3] are passed over
    // and the table comes from a[4]. SQL_QUICK lets the driver leave out cardinality and pages it
    // does not have at hand.
    return SQLStatisticsW(statement, a[0].Pointer(), a[0].Length(), a[1].Pointer(),
                          a[1].Length(), a[4].Pointer(), a[4].Length(), SQL_INDEX_ALL, SQL_QUICK);
  case 13:
    return SQLColumnPrivilegesW(statement, a[0].Pointer(), a[0].Length(), a[1].Pointer(),
                                a[1].Length(), a[2].Pointer(), a[2].Length(), a[3].Pointer(),
                                a[3].Length());
  case 14:
    return SQLTablePrivilegesW(statement, a[0].Pointer(), a[0].Length(), a[1].Pointer(),
                               a[1].Length(), a[2].Pointer(), a[2].Length());
  case 16:
    return SQLProceduresW(statement, a[0].Pointer(), a[0].Length(), a[1].Pointer(), a[1].Length(),
                          a[2].Pointer(), a[2].Length());
  case 22:
    return SQLGetTypeInfoW(statement, SQL_ALL_TYPES);
  case 26:
    return SQLProcedureColumnsW(statement, a[0].Pointer(), a[0].Length(), a[1].Pointer(),
                                a[1].Length(), a[2].Pointer(), a[2].Length(), a[3].Pointer(),
                                a[3].Length());
  case 27:
    // The first three restrictions name the primary key's table, the last three the foreign key's.
    return SQLForeignKeysW(statement, a[0].Pointer(), a[0].Length(), a[1].Pointer(),
                           a[1].Length(), a[2].Pointer(), a[2].Length(), a[3].Pointer(),
                           a[3].Length(), a[4].Pointer(), a[4].Length(), a[5].Pointer(),
                           a[5].Length());
  case 28:
    return SQLPrimaryKeysW(statement, a[0].Pointer(), a[0].Length(), a[1].Pointer(),
                           a[1].Length(), a[2].Pointer(), a[2].Length());
  default:
    // Reached only by a rowset that is in the table but has no case here, since OpenSchema refuses
    // unknown numbers earlier. The caller turns it into an exception.
    return SQL_ERROR;
  }
}

// Every column of the current row as text, null where ODBC says so.
static std::vector<std::optional<std::string>> ReadRow(SQLHSTMT statement, SQLSMALLINT count) {
  std::vector<std::optional<std::string>> row;
  // Columns are read in ascending order, the only order ODBC guarantees for SQLGetData. ODBC
  // column i ends up at row[i - 1].
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
    SQLWCHAR text[1024] = {};
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(statement, i, SQL_C_WCHAR, text, sizeof text, &indicator);
    // A column that cannot be read counts as null and does not fail the row.
    if (!SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA) {
      row.emplace_back();
      continue;
    }
    // The indicator counts bytes: "id" gives 4, hence 2 units. When the length is unknown or does
    // not fit the buffer, the text is cut to 1023 units, the last place being the terminator's.
    size_t units = indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof text)
                       ? 1023
                       : static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
    row.emplace_back(runtime::Utf16ToCp1252(
        std::u16string_view(reinterpret_cast<const char16_t *>(text), units)));
  }
  return row;
}

// The declared type has to match what Convert returns: 2 goes with its vtI2 values, 3 with
// Integer, 11 with Boolean and 202 with WideText.
static int FieldType(TConversion conversion) {
  switch (conversion) {
  case Text:
    return 202;
  case Short:
  case ProcedureType:
  case ParameterType:
  case IndexType:
  case AdoType:
    return 2;
  case Integer:
  case ColumnFlags:
    return 3;
  case YesNo:
  case NotFlag:
    return 11;
  }
  return 202;
}

static TAdoVariant Convert(const TColumn &column, const std::optional<std::string> &value,
                           bool rowVersion) {
  // Handled before the null test, because the flags are a number even when the nullability is
  // null. A nullable row-version column gives 0x20 + 0x200 = 0x220; any code other than
  // SQL_NO_NULLS counts as nullable.
  if (column.Conversion == ColumnFlags) {
    uint32_t flags = value && runtime::StrToIntDef(*value, 0) != SQL_NO_NULLS ? 0x20 : 0; // ISNULLABLE
    if (rowVersion)
      flags |= 0x200; // ROWVER
    return TAdoVariant::Integer(static_cast<int32_t>(flags));
  }
  if (!value || column.Source == 0)
    return TAdoVariant::Null();
  // Text that is no number becomes 0, so "YES" and "NO" both give 0 here and YesNo has to compare
  // the text as well.
  const int number = runtime::StrToIntDef(*value, 0);
  switch (column.Conversion) {
  case Text:
    return TAdoVariant::WideText(*value);
  case Integer:
    return TAdoVariant::Integer(number);
  case Short:
    return {vtI2, int64_t{number}};
  case YesNo:
    // "YES"/"NO", or ODBC's codes (SQL_TRUE; SQL_NULLABLE) where they are numbers.
    return TAdoVariant::Boolean(runtime::SameText(*value, "YES") || number == 1);
  case NotFlag:
    // ODBC's column says non-unique, so 0 there means UNIQUE is True.
    return TAdoVariant::Boolean(number == 0);
  case AdoType:
    return {vtI2, int64_t{AdoTypeOfOdbc(static_cast<short>(number), false)}};
  case ParameterType: {
    // AdoParamDirection uses 2 for output and 3 for input-output, the reverse of OLE DB, so those
    // two change places while 1 and 4 pass unchanged.
    const int direction = AdoParamDirection(static_cast<short>(number));
    // OLE DB: 1 input, 2 input-output, 3 output, 4 return value.
    return {vtI2, int64_t{direction == 3 ? 2 : direction == 2 ? 3 : direction}};
  }
  case ProcedureType:
    // OLE DB numbers the kinds from 1 and ODBC from 0: a procedure, 1 in ODBC, becomes 2, and a
    // function becomes 3.
    return {vtI2, int64_t{number + 1}};
  case IndexType:
    // A clustered index has no value of its own here and comes out as 1.
    return {vtI2, int64_t{number == SQL_INDEX_HASHED ? 2 : number == SQL_INDEX_OTHER ? 4 : 1}};
  // Dealt with at the top; named here so that the switch covers each conversion.
  case ColumnFlags:
    break;
  }
  return TAdoVariant::Null();
}

// The row-version columns of one table (SQLSpecialColumns with SQL_ROWVER).
static std::set<std::string> RowVersionColumns(Connection15 &connection,
                                               const std::optional<std::string> &catalog,
                                               const std::optional<std::string> &schema,
                                               const std::optional<std::string> &table) {
  std::set<std::string> names;
  // SQLSpecialColumns needs a table name, so without one no column is marked.
  if (!table)
    return names;
  SQLHSTMT statement = connection.NewStatementHandle();
  // These strings have to live until the call returns, as it gets pointers into them. A missing
  // catalog or schema is passed as a null pointer, not as the empty string made here.
  std::u16string c = runtime::Cp1252ToUtf16(catalog.value_or("")),
                 s = runtime::Cp1252ToUtf16(schema.value_or("")),
                 t = runtime::Cp1252ToUtf16(*table);
  auto w = [](std::u16string &text) { return reinterpret_cast<SQLWCHAR *>(text.data()); };
  // A driver that refuses the call leaves the set empty: the columns are still listed, only
  // without the row-version flag.
  if (SQL_SUCCEEDED(SQLSpecialColumnsW(statement, SQL_ROWVER, catalog ? w(c) : nullptr,
                                       static_cast<SQLSMALLINT>(c.size()),
                                       schema ? w(s) : nullptr, static_cast<SQLSMALLINT>(s.size()),
                                       w(t), static_cast<SQLSMALLINT>(t.size()), SQL_SCOPE_CURROW,
                                       SQL_NULLABLE))) {
    while (SQL_SUCCEEDED(SQLFetch(statement))) {
      // The first two columns are enough: the scope, then the column name at row[1].
      auto row = ReadRow(statement, 2);
      if (row[1])
        names.insert(*row[1]);
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, statement);
  return names;
}

std::shared_ptr<Recordset15> OpenSchema(Connection15 &connection, int schema,
                                        const std::vector<TAdoVariant> &restrictions) {
  // Looked up before a statement handle exists, so an unknown schema throws with nothing to free.
  const TRowset *rowset = FindRowset(schema);
  if (!rowset)
    throw EAdoError("Object or provider is not capable of performing requested operation.");
  SQLHSTMT statement = connection.NewStatementHandle();
  std::vector<std::vector<std::optional<std::string>>> source;
  // The handle is a raw ODBC one that no object owns, so any exception in here has to pass through
  // the catch below.
  try {
    SQLRETURN rc = RunCatalogFunction(statement, *rowset, restrictions);
    // The diagnostic belongs to the statement and is read before the catch block frees it.
    if (!SQL_SUCCEEDED(rc))
      throw EAdoError(OdbcDiagnostic(SQL_HANDLE_STMT, statement));
    SQLSMALLINT count = 0;
    // The driver's own column count is used, which may be smaller than the table expects; the
    // lambda at() below copes with that.
    SQLNumResultCols(statement, &count);
    for (;;) {
      rc = SQLFetch(statement);
      if (rc == SQL_NO_DATA)
        break;
      if (!SQL_SUCCEEDED(rc))
        throw EAdoError(OdbcDiagnostic(SQL_HANDLE_STMT, statement));
      auto row = ReadRow(statement, count);
      // ODBC's table statistics row and a procedure's result columns are
      // no rows of OLE DB's rowsets.
      if (schema == 12 && row.size() > 6 && row[6] && *row[6] == "0")
        continue;
      // row[4] is ODBC column 5, the parameter's kind. A direction of 0 marks a row that describes
      // no parameter.
      if (schema == 26 && row.size() > 4 && row[4] &&
          AdoParamDirection(static_cast<short>(runtime::StrToIntDef(*row[4], 0))) == 0)
        continue;
      source.push_back(std::move(row));
    }
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    throw;
  }
  // Freed before the conversion, which may open further statements in RowVersionColumns: some
  // drivers allow only one active statement per connection.
  SQLFreeHandle(SQL_HANDLE_STMT, statement);

  std::vector<TAdoFieldDef> fields;
  // Fields and, further down, values are built from the same list in the same order, so they match
  // by position.
  for (const TColumn &column : rowset->Columns)
    fields.push_back({column.Name, FieldType(column.Conversion)});
  std::vector<std::vector<TAdoVariant>> rows;
  std::map<std::string, std::set<std::string>> rowVersions; // by table
  for (const auto &row : source) {
    // Takes ODBC's column numbers, from 1. Source 0 and columns the driver did not return give
    // null: with 12 columns returned, COLUMN_DEFAULT from column 13 is null.
    auto at = [&row](int source) -> std::optional<std::string> {
      return source > 0 && static_cast<size_t>(source) <= row.size()
                 ? row[static_cast<size_t>(source - 1)]
                 : std::nullopt;
    };
    bool rowVersion = false;
    if (schema == 4) {
      // One lookup serves a whole table: 30 columns of one table share a key such as
      // "db.dbo.orders" and cost a single SQLSpecialColumns call.
      const std::string key = at(1).value_or("") + '.' + at(2).value_or("") + '.' + at(3).value_or("");
      auto found = rowVersions.find(key);
      if (found == rowVersions.end())
        found = rowVersions.emplace(key, RowVersionColumns(connection, at(1), at(2), at(3))).first;
      // A column is marked when its own name, ODBC column 4, is among the table's row-version
      // columns.
      rowVersion = at(4) && found->second.count(*at(4)) > 0;
    }
    std::vector<TAdoVariant> values;
    for (const TColumn &column : rowset->Columns)
      values.push_back(Convert(column, at(column.Source), rowVersion));
    rows.push_back(std::move(values));
  }
  auto recordset = CoRecordset::Create();
  // The recordset receives finished rows and needs no ODBC statement. shared_from_this requires
  // that the connection is already held by a shared_ptr; otherwise it throws.
  recordset->OpenRows(connection.shared_from_this(), std::move(fields), std::move(rows));
  return recordset;
}
} // namespace vekt::db::ado
