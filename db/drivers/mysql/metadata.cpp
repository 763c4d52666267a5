/*
 * Answers questions about a MySQL server's catalog: databases, tables, columns, keys, indexes,
 * privileges and types. A question that returns server rows makes a text key from its arguments
 * and hands CachedAnswer a function, which runs a SHOW or SELECT and copies the rows into a
 * virtual result set of a numbered layout. In that SQL, object names pass through Identifier and
 * values through Literal, and CatalogOr picks the database. Foreign keys have two sources, chosen
 * by AtLeast: information_schema from server 5.0 on, and the text of InnoDB table comments before.
 */
#include "db/drivers/mysql/metadata.h"

#include "db/core/connection.h"
#include "db/core/identifier_convertor.h"
#include "db/core/messages.h"
#include "db/core/mysql_utils.h"
#include "db/core/utilities.h"
#include "db/drivers/mysql/connection.h"
#include "db/drivers/mysql/statement.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <array>

namespace vekt::db::mysql {
using enum TDbSQLType;

namespace {
// The catalog's layouts (numbered as the base numbers them).
constexpr int TablesLayout = 3;
constexpr int CatalogsLayout = 5;
constexpr int ColumnsLayout = 7;
constexpr int ColumnPrivilegesLayout = 8;
constexpr int TablePrivilegesLayout = 9;
constexpr int PrimaryKeysLayout = 12;
constexpr int ImportedKeysLayout = 13;
constexpr int ExportedKeysLayout = 14;
constexpr int CrossReferenceLayout = 15;
constexpr int IndexInfoLayout = 17;

// The fixed rule of every foreign key: "no action".
constexpr int16_t KeyRule = 4;

// 33 rows.
constexpr std::array<TDbTypeInfoRow, 33> TypeRows = {{
    {"BIT", stByte, 1},
    {"BOOL", stBoolean, -1},
    {"TINYINT", stShort, 4},
    {"BIGINT", stLong, 16},
    {"MEDIUMBLOB", stBinaryStream, 16777215},
    {"LONG VARBINARY", stBinaryStream, 16777215},
    {"LONGBLOB", stBinaryStream, 65535},
    {"BLOB", stBinaryStream, 65535},
    {"TINYBLOB", stBinaryStream, 255},
    {"VARBINARY", stBytes, 255},
    {"BINARY", stBytes, 255},
    {"LONG VARCHAR", stString, 16777215},
    {"MEDIUMTEXT", stAsciiStream, 16777215},
    {"LONGTEXT", stAsciiStream, 2147483647},
    {"TEXT", stAsciiStream, 65535},
    {"TINYTEXT", stAsciiStream, 255},
    {"CHAR", stString, 255},
    {"VARCHAR", stString, 255},
    {"NUMERIC", stBigDecimal, 17},
    {"DECIMAL", stBigDecimal, 17},
    {"INTEGER", stInteger, 10},
    {"INT", stInteger, 10},
    {"MEDIUMINT", stInteger, 7},
    {"SMALLINT", stShort, 4},
    {"DOUBLE", stDouble, 17},
    {"FLOAT", stFloat, 10},
    {"REAL", stFloat, 10},
    {"ENUM", stString, 65535},
    {"SET", stString, 64},
    {"DATE", stDate, -1},
    {"TIME", stTime, -1},
    {"DATETIME", stTimestamp, -1},
    {"TIMESTAMP", stTimestamp, -1},
}};

// One row of the column sizes used when the server names a type without brackets. DefaultSize
// lowers the case of the name it is asked for but not of these rows, so TypeName has to be in
// lower case to be found.
struct TDefaultSize {
  const char *TypeName;
  int Size;
};

// The medium sizes are 16277215 as the catalog has always answered them.
constexpr std::array<TDefaultSize, 27> DefaultSizes = {{
    {"tinyint", 1},
    {"smallint", 6},
    {"mediumint", 6},
    {"int", 11},
    {"integer", 11},
    {"bigint", 25},
    {"int24", 25},
    {"real", 12},
    {"float", 12},
    {"decimal", 12},
    {"numeric", 12},
    {"double", 22},
    {"char", 1},
    {"varchar", 255},
    {"date", 10},
    {"time", 8},
    {"timestamp", 19},
    {"datetime", 19},
    {"tinyblob", 255},
    {"blob", 65535},
    {"mediumblob", 16277215},
    {"longblob", 2147483647},
    {"tinytext", 255},
    {"text", 65535},
    {"mediumtext", 16277215},
    {"enum", 255},
    {"set", 255},
}};

// "DATE" gives 10; a name without a row, such as "json", gives 0. The count in the array's type
// must equal the number of rows: a surplus row would hold a null TypeName, which the comparison
// cannot take.
int DefaultSize(const std::string &typeName) {
  const std::string name = runtime::LowerCase(typeName);
  for (const TDefaultSize &row : DefaultSizes)
    if (name == row.TypeName)
      return row.Size;
  return 0;
}

// Copies the split text into a vector, because the list itself is freed on return. Callers must
// test the size before taking a piece by index.
std::vector<std::string> Pieces(std::string_view text, std::string_view delimiters) {
  std::unique_ptr<runtime::TStringList> list = SplitByDelimiters(text, delimiters);
  std::vector<std::string> pieces;
  for (int i = 0; i < list->Count(); ++i)
    pieces.push_back(list->Get(i));
  return pieces;
}

// CURRENT_TIMESTAMP in any letter case, with or without its parentheses and
// precision, as MariaDB writes it ("current_timestamp()").
bool IsCurrentTimestamp(const std::string &text) {
  const std::string upper = runtime::UpperCase(text);
  if (!upper.starts_with("CURRENT_TIMESTAMP"))
    return false;
  // 17 is the length of "CURRENT_TIMESTAMP". "current_timestamp(6)" leaves "(6)" and is accepted;
  // a longer word such as "CURRENT_TIMESTAMPS" leaves "S" and is not.
  const std::string rest = upper.substr(17);
  return rest.empty() || (rest.front() == '(' && rest.back() == ')');
}

// Doubles each single quote and puts quotes around the whole: it's becomes 'it''s', and an empty
// value becomes ''.
std::string QuotedDefault(const std::string &value) {
  std::string quoted = "'";
  for (char c : value)
    quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// COLUMN_DEF of a column's default as SHOW COLUMNS gives it.
std::string ColumnDefault(TDbSQLType type, const std::string &typeName, const std::string &value) {
  // The value must not be null; GetColumns tests that before calling. Text comes back as a quoted
  // literal, while numbers and the remaining types go through as the server wrote them.
  switch (type) {
  case stString:
  case stUnicodeString:
    return QuotedDefault(value);
  case stDate:
  case stTime:
  case stTimestamp:
    // CURRENT_TIMESTAMP is an expression, and in quotes it would be a mere string. A fixed value
    // is quoted: 2000-01-01 becomes '2000-01-01'.
    return IsCurrentTimestamp(value) ? value : QuotedDefault(value);
  case stBoolean:
    // A boolean kept in an enum has letters for values: y or Y becomes 1 and other text 0. Other
    // boolean types already hold a number.
    if (runtime::LowerCase(typeName) == "enum")
      return value == "y" || value == "Y" ? "1" : "0";
    return value;
  default:
    return value;
  }
}

// The key and index questions call this before they build any SQL, since an empty name would give
// a broken statement there. It throws the general runtime::Exception, not EDbSQLException.
void RequireTable(const std::string &table) {
  if (table.empty())
    throw runtime::Exception(STableIsNotSpecified);
}

// "user@host", or the user alone without a host; "%" for no user.
std::string Grantee(const std::string &user, const std::string &host) {
  const std::string name = user.empty() ? "%" : user;
  return host.empty() ? name : name + "@" + host;
}
} // namespace

// Reads the foreign keys that old servers write into the comment of an InnoDB table. The text is
// cut at semicolons, and fewer than five pieces give an empty list.
std::vector<TDbMySQLForeignKeyClause> ParseMySQLForeignKeyComment(const std::string &comment) {
  std::vector<TDbMySQLForeignKeyClause> clauses;
  const std::vector<std::string> pieces = Pieces(comment, ";");
  if (pieces.size() < 5)
    return clauses;
  // Every clause is read from the second piece, as the catalog always has.
  const std::vector<std::string> parts = Pieces(pieces[1], "() /");
  for (const std::string &piece : pieces) {
    // The match is case-sensitive, and each piece that holds the word adds one clause, so these
    // pieces decide how many clauses there are.
    if (piece.find("REFER") == std::string::npos)
      continue;
    TDbMySQLForeignKeyClause clause;
    // A part that is not there becomes an empty string instead of a read past the end of the
    // vector.
    const auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::string(); };
    // Part 1 is the word between the two sides and is passed over. With the parts parent_id,
    // REFER, shop, parent, id the column is parent_id, the database shop, the table parent and the
    // referenced column id.
    clause.Column = part(0);
    clause.ReferencedDatabase = part(2);
    clause.ReferencedTable = part(3);
    clause.ReferencedColumn = part(4);
    clauses.push_back(clause);
  }
  return clauses;
}

// Of the URL only the database is kept, as the last choice of CatalogOr; the other parts go into
// locals and are dropped.
TDbMySQLDatabaseMetadata::TDbMySQLDatabaseMetadata(IDbConnection *connection,
                                                   const std::string &url)
    : TDbAbstractDatabaseMetadata(connection, url) {
  std::string host, user, password;
  int port = 0;
  runtime::TStringList info;
  ParseConnectionUrl(url, nullptr, host, port, database_, user, password, info);
}

// This list and the function lists below are fixed text, separated by commas without blanks; the
// server is not asked for them.
std::string TDbMySQLDatabaseMetadata::GetSQLKeywords() {
  return "AUTO_INCREMENT,BINARY,BLOB,ENUM,INFILE,LOAD,MEDIUMINT,OPTION,OUTFILE,REPLACE,SET,TEXT,"
         "UNSIGNED,ZEROFILL";
}

std::string TDbMySQLDatabaseMetadata::GetNumericFunctions() {
  return "ABS,ACOS,ASIN,ATAN,ATAN2,BIT_COUNT,CEILING,COS,COT,DEGREES,EXP,FLOOR,LOG,LOG10,MAX,MIN,"
         "MOD,PI,POW,POWER,RADIANS,RAND,ROUND,SIN,SQRT,TAN,TRUNCATE";
}

std::string TDbMySQLDatabaseMetadata::GetStringFunctions() {
  return "ASCII,CHAR,CHAR_LENGTH,CHARACTER_LENGTH,CONCAT,ELT,FIELD,FIND_IN_SET,INSERT,INSTR,"
         "INTERVAL,LCASE,LEFT,LENGTH,LOCATE,LOWER,LTRIM,MID,POSITION,OCTET_LENGTH,REPEAT,REPLACE,"
         "REVERSE,RIGHT,RTRIM,SPACE,SOUNDEX,SUBSTRING,SUBSTRING_INDEX,TRIM,UCASE,UPPER";
}

std::string TDbMySQLDatabaseMetadata::GetSystemFunctions() {
  return "DATABASE,USER,SYSTEM_USER,SESSION_USER,PASSWORD,ENCRYPT,LAST_INSERT_ID,VERSION";
}

std::string TDbMySQLDatabaseMetadata::GetTimeDateFunctions() {
  return "DAYOFWEEK,WEEKDAY,DAYOFMONTH,DAYOFYEAR,MONTH,DAYNAME,MONTHNAME,QUARTER,WEEK,YEAR,HOUR,"
         "MINUTE,SECOND,PERIOD_ADD,PERIOD_DIFF,TO_DAYS,FROM_DAYS,DATE_FORMAT,TIME_FORMAT,CURDATE,"
         "CURRENT_DATE,CURTIME,CURRENT_TIME,NOW,SYSDATE,CURRENT_TIMESTAMP,UNIX_TIMESTAMP,"
         "FROM_UNIXTIME,SEC_TO_TIME,TIME_TO_SEC";
}

bool TDbMySQLDatabaseMetadata::SupportsTransactions() {
  return connection_->GetTransactionIsolation() != TDbTransactIsolationLevel::tiNone;
}

// Runs its query on each call; AtLeast is the one that remembers the numbers.
void TDbMySQLDatabaseMetadata::GetVersion(int &major, int &minor) {
  std::string text;
  ForEachRow("SELECT VERSION()", [&](IDbResultSet &row) {
    // Only the first row that holds text counts; with no row the parser gets an empty string.
    if (text.empty())
      text = row.GetString(1);
  });
  ParseMySQLVersion(text, major, minor);
}

// A negative majorVersion_ means that the server has not been asked yet, so the query runs at the
// first use and the later calls compare kept numbers. Against (5, 0), a 5.7 server passes because
// 7 >= 0, an 8.0 server by its major number alone, and a 4.1 server fails both tests.
bool TDbMySQLDatabaseMetadata::AtLeast(int major, int minor) {
  if (majorVersion_ < 0)
    GetVersion(majorVersion_, minorVersion_);
  return majorVersion_ > major || (majorVersion_ == major && minorVersion_ >= minor);
}

// MySQL has one level of databases where the interface has catalog and schema, so either argument
// may name it and the catalog wins. ("", "shop") gives shop, and two empty strings give the URL's
// database.
std::string TDbMySQLDatabaseMetadata::CatalogOr(const std::string &catalog,
                                                const std::string &schema) const {
  if (!catalog.empty())
    return catalog;
  return schema.empty() ? database_ : schema;
}

// Turns text into a quoted SQL string for LIKE and comparisons. The escaping works through the
// client handle, which is null while the connection is closed, so a closed connection is opened
// first.
std::string TDbMySQLDatabaseMetadata::Literal(const std::string &text) {
  if (connection_->IsClosed())
    connection_->Open();
  // A cast to a reference throws std::bad_cast when the connection is not a MySQL one, so no null
  // test is needed after it.
  auto &connection = dynamic_cast<IDbMySQLConnection &>(*connection_);
  return EscapeMySQLQuoted(*connection.GetPlainDriver(), connection.GetConnectionHandle(), text);
}

// For names of databases and tables, which MySQL quotes with backticks. Values belong in Literal:
// SHOW TABLES FROM takes a name, the LIKE after it a string.
std::string TDbMySQLDatabaseMetadata::Identifier(const std::string &name) {
  return QuotedIdentifier(*GetIdentifierConvertor(), name, '`');
}

std::shared_ptr<IDbResultSet>
TDbMySQLDatabaseMetadata::GetTables(const std::string &catalog, const std::string &schemaPattern,
                                    const std::string &tableNamePattern,
                                    const TStringDynArray &types) {
  // The key must contain every argument that the question was asked with, or two different
  // questions would share one cached answer. The list of types is joined on separately because it
  // varies in length.
  const std::string key =
      CacheKey("get-tables", {catalog, schemaPattern, tableNamePattern}) + ListKey(types);
  // The function captures the arguments and locals by reference, so it may only run during this
  // call and must not be stored.
  return CachedAnswer(key, [&] {
    std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(TablesLayout);
    const std::string database = CatalogOr(catalog, schemaPattern);
    // An empty pattern stands for all tables: it is sent as '%', because LIKE '' would match no
    // table name.
    ForEachRow("SHOW TABLES FROM " + Identifier(database) + " LIKE " +
                   Literal(tableNamePattern.empty() ? "%" : tableNamePattern),
               [&](IDbResultSet &row) {
                 // Each row is filled on the insert row and becomes part of the answer at
                 // InsertRow, so the updates have to stand between these two calls.
                 answer->MoveToInsertRow();
                 answer->UpdateStringByName("TABLE_CAT", database);
                 // Result columns count from 1 here. The name is read by position because the
                 // server's heading for this column contains the database name.
                 answer->UpdateStringByName("TABLE_NAME", row.GetString(1));
                 answer->UpdateStringByName("TABLE_TYPE", "TABLE");
                 answer->InsertRow();
               });
    return answer;
  });
}

std::shared_ptr<IDbResultSet> TDbMySQLDatabaseMetadata::GetCatalogs() {
  // The question has no arguments, so a constant is the whole key.
  const std::string key = "get-catalogs";
  return CachedAnswer(key, [&] {
    std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(CatalogsLayout);
    ForEachRow("SHOW DATABASES", [&](IDbResultSet &row) {
      answer->MoveToInsertRow();
      answer->UpdateStringByName("TABLE_CAT", row.GetString(1));
      answer->InsertRow();
    });
    return answer;
  });
}

std::shared_ptr<IDbResultSet> TDbMySQLDatabaseMetadata::GetTableTypes() {
  // The same word that GetTables writes into TABLE_TYPE; the two have to change together.
  return TableTypesAnswer({"TABLE"});
}

// Works in two steps, since SHOW COLUMNS takes one table and not a pattern: GetTables resolves the
// table pattern, then each table found gets a query of its own. With no table found the answer is
// an empty result set.
std::shared_ptr<IDbResultSet>
TDbMySQLDatabaseMetadata::GetColumns(const std::string &catalog, const std::string &schemaPattern,
                                     const std::string &tableNamePattern,
                                     const std::string &columnNamePattern) {
  const std::string key =
      CacheKey("get-columns", {catalog, schemaPattern, tableNamePattern, columnNamePattern});
  return CachedAnswer(key, [&] {
    // The names are copied out first, so the table list can be closed before the column queries
    // start.
    std::vector<std::string> tables;
    std::shared_ptr<IDbResultSet> found = GetTables(catalog, schemaPattern, tableNamePattern, {});
    while (found->Next())
      tables.push_back(found->GetStringByName("TABLE_NAME"));
    found->Close();

    const std::string database = CatalogOr(catalog, schemaPattern);
    std::shared_ptr<IDbIdentifierConvertor> convertor = GetIdentifierConvertor();
    std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(ColumnsLayout);
    for (const std::string &table : tables) {
      // Declared inside the loop, so the positions start at 1 again for each table.
      int position = 0;
      ForEachRow(
          "SHOW COLUMNS FROM " + Identifier(database) + "." + Identifier(table) + " LIKE " +
              Literal(columnNamePattern.empty() ? "%" : columnNamePattern),
          [&](IDbResultSet &row) {
            const std::string field = row.GetStringByName("Field");
            const std::string fullType = row.GetStringByName("Type");
            // The type text is split at its brackets: "int(10) unsigned" gives the name int and
            // the size 10, while "date" stays whole with an empty size.
            std::string typeName = fullType, size;
            if (fullType.find('(') != std::string::npos) {
              const std::vector<std::string> pieces = Pieces(fullType, "()");
              typeName = pieces.empty() ? "" : pieces[0];
              size = pieces.size() > 1 ? pieces[1] : "";
            }
            // Gets the full text besides the bare name, because words after the brackets, such as
            // unsigned, are no longer in typeName.
            const TDbSQLType type = MySQLTypeNameToSQLType(typeName, fullType);
            int columnSize = 0, decimals = 0;
            // Has to be tested before the comma below, because a list of enum values contains
            // commas too. The longest entry of the list gives the size.
            if (runtime::LowerCase(typeName) == "enum") {
              for (const std::string &value : Pieces(size, ","))
                columnSize = std::max(columnSize, static_cast<int>(value.size()));
            } else if (fullType.find(',') != std::string::npos) {
              // For "decimal(10,2)" the size text is "10,2" and the comma is at 2: the part before
              // it gives the column size 10, the part from 3 on gives 2 decimals. If the comma was
              // outside the brackets, the whole size text is read and the decimals are 0.
              const size_t comma = size.find(',');
              columnSize = runtime::StrToIntDef(size.substr(0, comma), 0);
              decimals =
                  comma == std::string::npos ? 0 : runtime::StrToIntDef(size.substr(comma + 1), 0);
            } else {
              // One number or none in brackets: "varchar(20)" gives 20, while "text" has no size
              // text and takes 65535 from the table of defaults.
              columnSize = size.empty() ? DefaultSize(typeName) : runtime::StrToIntDef(size, 0);
            }
            // Only the exact word YES counts as nullable; an empty answer means no.
            const bool nullable = row.GetStringByName("Null") == "YES";
            const std::string extra = row.GetStringByName("Extra");

            answer->MoveToInsertRow();
            answer->UpdateStringByName("TABLE_CAT", database);
            answer->UpdateStringByName("TABLE_NAME", table);
            answer->UpdateStringByName("COLUMN_NAME", field);
            answer->UpdateShortByName("DATA_TYPE", static_cast<int16_t>(type));
            answer->UpdateStringByName("TYPE_NAME", typeName);
            answer->UpdateIntByName("COLUMN_SIZE", columnSize);
            answer->UpdateIntByName("BUFFER_LENGTH", 65535);
            answer->UpdateIntByName("DECIMAL_DIGITS", decimals);
            answer->UpdateIntByName("NULLABLE", nullable ? 1 : 0);
            answer->UpdateStringByName("IS_NULLABLE", nullable ? "YES" : "NO");
            answer->UpdateStringByName("REMARKS", extra);
            // A null here means that the server reported no default, and COLUMN_DEF is then not
            // set. An empty string is a real default, and a text column stores it as two quotes,
            // so the two cases can be told apart.
            if (!row.IsNullByName("Default"))
              answer->UpdateStringByName(
                  "COLUMN_DEF", ColumnDefault(type, typeName, row.GetStringByName("Default")));
            answer->UpdateIntByName("ORDINAL_POSITION", ++position);
            // Compared as a whole after trimming, so another remark in Extra, such as one about
            // updates, gives false.
            answer->UpdateBooleanByName(
                "AUTO_INCREMENT", runtime::LowerCase(runtime::Trim(extra)) == "auto_increment");
            // A column counts as case-sensitive when its name would need quoting in SQL.
            answer->UpdateBooleanByName("CASE_SENSITIVE", convertor->NeedsQuoting(field));
            answer->UpdateBooleanByName("SEARCHABLE", true);
            answer->UpdateBooleanByName("WRITABLE", true);
            answer->UpdateBooleanByName("DEFINITELYWRITABLE", true);
            answer->UpdateBooleanByName("READONLY", false);
            answer->InsertRow();
          });
    }
    return answer;
  });
}

// Reads the server's own grant tables, so the connected user needs the right to select from the
// mysql database. The inner join lists a column grant only if tables_priv has a row for the same
// host, database, table and user.
std::shared_ptr<IDbResultSet>
TDbMySQLDatabaseMetadata::GetColumnPrivileges(const std::string &catalog, const std::string &schema,
                                              const std::string &table,
                                              const std::string &columnNamePattern) {
  const std::string key =
      CacheKey("get-column-privileges", {catalog, schema, table, columnNamePattern});
  return CachedAnswer(key, [&] {
    const std::string database = CatalogOr(catalog, schema);
    std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(ColumnPrivilegesLayout);
    // The grantor is the table grant's of the same user.
    ForEachRow("SELECT c.host, c.db, t.grantor, c.user, c.table_name, c.column_name, c.column_priv"
               " FROM mysql.columns_priv c, mysql.tables_priv t WHERE c.host=t.host AND"
               " c.db=t.db AND c.table_name=t.table_name AND c.user=t.user AND c.db=" +
                   Literal(database) + " AND c.table_name=" + Literal(table) +
                   " AND c.column_name LIKE " +
                   Literal(columnNamePattern.empty() ? "%" : columnNamePattern),
               [&](IDbResultSet &row) {
                 // The numbers follow the select list, counted from 1: host, db, grantor, user,
                 // table, column, privileges. A change to the list moves the numbers used below.
                 const std::string grantee = Grantee(row.GetString(4), row.GetString(1));
                 // One grant holds its privileges as a comma-separated set, and the answer has a
                 // row for each: "Select,Insert" gives two rows with the same grantee and grantor.
                 for (const std::string &privilege : Pieces(row.GetString(7), ",")) {
                   answer->MoveToInsertRow();
                   answer->UpdateStringByName("TABLE_CAT", database);
                   answer->UpdateStringByName("TABLE_NAME", table);
                   answer->UpdateStringByName("COLUMN_NAME", row.GetString(6));
                   answer->UpdateStringByName("GRANTOR", row.GetString(3));
                   answer->UpdateStringByName("GRANTEE", grantee);
                   answer->UpdateStringByName("PRIVILEGE", runtime::Trim(privilege));
                   answer->InsertRow();
                 }
               });
    return answer;
  });
}

// Reads mysql.tables_priv, with the same need for rights on the mysql database as the column
// privileges. The database is compared exactly, while the table is a pattern.
std::shared_ptr<IDbResultSet>
TDbMySQLDatabaseMetadata::GetTablePrivileges(const std::string &catalog,
                                             const std::string &schemaPattern,
                                             const std::string &tableNamePattern) {
  const std::string key =
      CacheKey("get-table-privileges", {catalog, schemaPattern, tableNamePattern});
  return CachedAnswer(key, [&] {
    const std::string database = CatalogOr(catalog, schemaPattern);
    std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(TablePrivilegesLayout);
    ForEachRow(
        "SELECT host,db,table_name,grantor,user,table_priv from mysql.tables_priv WHERE db=" +
            Literal(database) + " AND table_name LIKE " +
            Literal(tableNamePattern.empty() ? "%" : tableNamePattern),
        [&](IDbResultSet &row) {
          // This select list has another order than the one for columns: the user is number 5
          // here, the grantor 4 and the privileges 6.
          const std::string grantee = Grantee(row.GetString(5), row.GetString(1));
          for (const std::string &privilege : Pieces(row.GetString(6), ",")) {
            answer->MoveToInsertRow();
            answer->UpdateStringByName("TABLE_CAT", row.GetString(2));
            // Taken from the row and not from the argument, because the argument may be a pattern
            // that matches several tables.
            answer->UpdateStringByName("TABLE_NAME", row.GetString(3));
            answer->UpdateStringByName("GRANTOR", row.GetString(4));
            answer->UpdateStringByName("GRANTEE", grantee);
            answer->UpdateStringByName("PRIVILEGE", runtime::Trim(privilege));
            answer->InsertRow();
          }
        });
    return answer;
  });
}

// SHOW KEYS returns one row for each column of each index of the table, and the answer keeps the
// same one-row-per-column form.
std::shared_ptr<IDbResultSet> TDbMySQLDatabaseMetadata::GetPrimaryKeys(const std::string &catalog,
                                                                       const std::string &schema,
                                                                       const std::string &table) {
  const std::string key = CacheKey("get-primary-keys", {catalog, schema, table});
  return CachedAnswer(key, [&] {
    RequireTable(table);
    const std::string database = CatalogOr(catalog, schema);
    std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(PrimaryKeysLayout);
    ForEachRow("SHOW KEYS FROM " + Identifier(database) + "." + Identifier(table),
               [&](IDbResultSet &row) {
                 if (!runtime::UpperCase(row.GetStringByName("Key_name")).starts_with("PRI"))
                   return;
                 answer->MoveToInsertRow();
                 answer->UpdateStringByName("TABLE_CAT", database);
                 answer->UpdateStringByName("TABLE_SCHEM", "");
                 answer->UpdateStringByName("TABLE_NAME", table);
                 answer->UpdateStringByName("COLUMN_NAME", row.GetStringByName("Column_name"));
                 // The column's place within the key, from 1: a key over two columns gives two
                 // rows with 1 and 2.
                 answer->UpdateShortByName("KEY_SEQ", row.GetShortByName("Seq_in_index"));
                 answer->InsertRow();
               });
    return answer;
  });
}

// Shared by the three foreign key questions, which differ only in layout and condition. The
// condition is put into the SQL as it is, so callers must pass its values through Literal. The
// test for a referenced table leaves out primary and unique keys, which this view lists too.
std::shared_ptr<TDbVirtualResultSet>
TDbMySQLDatabaseMetadata::ReadKeyColumnUsage(int layout, const std::string &where) {
  std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(layout);
  ForEachRow("SELECT REFERENCED_TABLE_SCHEMA, REFERENCED_TABLE_NAME, REFERENCED_COLUMN_NAME,"
             " TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, CONSTRAINT_NAME"
             " FROM information_schema.KEY_COLUMN_USAGE WHERE REFERENCED_TABLE_NAME IS NOT NULL"
             " AND " +
                 where + " ORDER BY TABLE_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, ORDINAL_POSITION",
             [&](IDbResultSet &row) {
               answer->MoveToInsertRow();
               // The first three columns describe the referenced side, which the answer calls PK;
               // the next three are the table that holds the key, called FK. If
               // shop.child.parent_id refers to shop.parent.id, the row reads shop, parent, id,
               // shop, child, parent_id.
               answer->UpdateStringByName("PKTABLE_CAT", row.GetString(1));
               answer->UpdateStringByName("PKTABLE_NAME", row.GetString(2));
               answer->UpdateStringByName("PKCOLUMN_NAME", row.GetString(3));
               answer->UpdateStringByName("FKTABLE_CAT", row.GetString(4));
               answer->UpdateStringByName("FKTABLE_NAME", row.GetString(5));
               answer->UpdateStringByName("FKCOLUMN_NAME", row.GetString(6));
               // The sort order keeps the columns of one constraint together, and this number
               // gives each one's place in it: 1 and 2 for a key over two columns.
               answer->UpdateShortByName("KEY_SEQ", row.GetShort(7));
               answer->UpdateShortByName("UPDATE_RULE", KeyRule);
               answer->UpdateShortByName("DELETE_RULE", KeyRule);
               answer->UpdateStringByName("FK_NAME", row.GetString(8));
               answer->UpdateShortByName("DEFERRABILITY", KeyRule);
               answer->InsertRow();
             });
  return answer;
}

namespace {
// One row of a foreign key read from an old table comment.
void AddCommentKey(TDbVirtualResultSet &answer, const TDbMySQLForeignKeyClause &clause,
                   int sequence) {
  // The caller must have moved to the insert row already, and calls InsertRow afterwards. Only the
  // values taken the same way by each caller are set here; the table names are left to the caller.
  answer.UpdateStringByName("PKTABLE_CAT", clause.ReferencedDatabase);
  answer.UpdateStringByName("FKCOLUMN_NAME", clause.Column);
  answer.UpdateShortByName("KEY_SEQ", static_cast<int16_t>(sequence));
  answer.UpdateShortByName("UPDATE_RULE", KeyRule);
  answer.UpdateShortByName("DELETE_RULE", KeyRule);
  answer.UpdateShortByName("DEFERRABILITY", KeyRule);
}

// Keeps the parser to tables that can have keys in their comment: the type must be InnoDB in any
// letter case, and the comment must not be empty.
bool HasCommentKeys(IDbResultSet &row) {
  return runtime::LowerCase(row.GetStringByName("Type")) == "innodb" &&
         !row.GetStringByName("Comment").empty();
}
} // namespace

// Finds the keys that the given table holds itself, so the table is matched on the TABLE_ side of
// the view and the PK columns name the other tables.
std::shared_ptr<IDbResultSet> TDbMySQLDatabaseMetadata::GetImportedKeys(const std::string &catalog,
                                                                        const std::string &schema,
                                                                        const std::string &table) {
  const std::string key = CacheKey("get-imported-keys", {catalog, schema, table});
  return CachedAnswer(key, [&] {
    RequireTable(table);
    const std::string database = CatalogOr(catalog, schema);
    // Since 5.0 the keys are in information_schema; comments no longer carry them.
    if (AtLeast(5, 0))
      return ReadKeyColumnUsage(ImportedKeysLayout, "TABLE_SCHEMA=" + Literal(database) +
                                                        " AND TABLE_NAME=" + Literal(table));
    // The function has two return statements and a deduced type, so both have to give a shared_ptr
    // to TDbVirtualResultSet, as ReadKeyColumnUsage does.
    std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(ImportedKeysLayout);
    ForEachRow("SHOW TABLE STATUS FROM " + Identifier(database) + " LIKE " + Literal(table),
               [&](IDbResultSet &row) {
                 if (!HasCommentKeys(row))
                   return;
                 // Counts the clauses of one table's comment; the increment before use makes the
                 // first one 1.
                 int sequence = 0;
                 for (const auto &clause :
                      ParseMySQLForeignKeyComment(row.GetStringByName("Comment"))) {
                   answer->MoveToInsertRow();
                   AddCommentKey(*answer, clause, ++sequence);
                   answer->UpdateStringByName("PKTABLE_NAME", clause.ReferencedTable);
                   answer->UpdateStringByName("PKCOLUMN_NAME", clause.ReferencedColumn);
                   answer->UpdateStringByName("FKTABLE_CAT", database);
                   answer->UpdateStringByName("FKTABLE_NAME", table);
                   answer->InsertRow();
                 }
               });
    return answer;
  });
}

// Looks from the other end than GetImportedKeys: on servers from 5.0 the given table is matched on
// the REFERENCED_ side. For shop.parent the condition is REFERENCED_TABLE_SCHEMA='shop' AND
// REFERENCED_TABLE_NAME='parent', and the FK columns name the tables that point to it.
std::shared_ptr<IDbResultSet> TDbMySQLDatabaseMetadata::GetExportedKeys(const std::string &catalog,
                                                                        const std::string &schema,
                                                                        const std::string &table) {
  const std::string key = CacheKey("get-exported-keys", {catalog, schema, table});
  return CachedAnswer(key, [&] {
    RequireTable(table);
    const std::string database = CatalogOr(catalog, schema);
    if (AtLeast(5, 0))
      return ReadKeyColumnUsage(ExportedKeysLayout,
                                "REFERENCED_TABLE_SCHEMA=" + Literal(database) +
                                    " AND REFERENCED_TABLE_NAME=" + Literal(table));
    std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(ExportedKeysLayout);
    ForEachRow("SHOW TABLE STATUS FROM " + Identifier(database), [&](IDbResultSet &row) {
      if (!HasCommentKeys(row))
        return;
      int sequence = 0;
      for (const auto &clause : ParseMySQLForeignKeyComment(row.GetStringByName("Comment"))) {
        answer->MoveToInsertRow();
        AddCommentKey(*answer, clause, ++sequence);
        answer->UpdateStringByName("PKTABLE_NAME", table);
        answer->UpdateStringByName("FKTABLE_CAT", database);
        answer->UpdateStringByName("FKTABLE_NAME", row.GetStringByName("Name"));
        answer->InsertRow();
      }
    });
    return answer;
  });
}

std::shared_ptr<IDbResultSet> TDbMySQLDatabaseMetadata::GetCrossReference(
    const std::string &primaryCatalog, const std::string &primarySchema,
    const std::string &primaryTable, const std::string &foreignCatalog,
    const std::string &foreignSchema, const std::string &foreignTable) {
  const std::string key =
      CacheKey("get-cross-reference", {primaryCatalog, primarySchema, primaryTable, foreignCatalog,
                                       foreignSchema, foreignTable});
  return CachedAnswer(key, [&] {
    RequireTable(primaryTable);
    // The foreign side sets the database to search, and the URL's database serves when no foreign
    // catalog is given.
    const std::string database = foreignCatalog.empty() ? database_ : foreignCatalog;
    // Without a primary catalog the referenced table is looked for in the foreign table's
    // database: with foreignCatalog "shop" alone, both schema conditions compare with 'shop'. A
    // key between two databases is found only if both catalogs are given, or the foreign one is
    // the URL's.
    if (AtLeast(5, 0))
      return ReadKeyColumnUsage(
          CrossReferenceLayout,
          "REFERENCED_TABLE_SCHEMA=" + Literal(primaryCatalog.empty() ? database : primaryCatalog) +
              " AND REFERENCED_TABLE_NAME=" + Literal(primaryTable) + " AND TABLE_SCHEMA=" +
              Literal(database) + " AND TABLE_NAME=" + Literal(foreignTable));
    std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(CrossReferenceLayout);
    ForEachRow("SHOW TABLE STATUS FROM " + Identifier(database), [&](IDbResultSet &row) {
      if (!HasCommentKeys(row) || row.GetStringByName("Name") != foreignTable)
        return;
      int sequence = 0;
      for (const auto &clause : ParseMySQLForeignKeyComment(row.GetStringByName("Comment"))) {
        if (clause.ReferencedTable == primaryTable)
          continue;
        answer->MoveToInsertRow();
        AddCommentKey(*answer, clause, ++sequence);
        // The schema columns are set only from arguments that were given, as MySQL itself reports
        // no schema besides the database.
        if (!primarySchema.empty())
          answer->UpdateStringByName("PKTABLE_SCHEM", primarySchema);
        answer->UpdateStringByName("PKTABLE_NAME", primaryTable);
        answer->UpdateStringByName("PKCOLUMN_NAME", clause.ReferencedColumn);
        answer->UpdateStringByName("FKTABLE_CAT", database);
        if (!foreignSchema.empty())
          answer->UpdateStringByName("FKTABLE_SCHEM", foreignSchema);
        answer->UpdateStringByName("FKTABLE_NAME", row.GetStringByName("Name"));
        answer->InsertRow();
      }
    });
    return answer;
  });
}

std::shared_ptr<IDbResultSet> TDbMySQLDatabaseMetadata::GetTypeInfo() {
  // The answer comes from the fixed table of types. A type added there also needs the count in the
  // array's type raised, or it does not compile.
  return TypeInfoAnswer(TypeRows);
}

// Gives one row for each column of each index, so an index over two columns appears twice under
// the same INDEX_NAME.
std::shared_ptr<IDbResultSet>
TDbMySQLDatabaseMetadata::GetIndexInfo(const std::string &catalog, const std::string &schema,
                                       const std::string &table, bool unique, bool approximate) {
  const std::string key =
      CacheKey("get-index-info", {catalog, schema, table, BoolKey(unique), BoolKey(approximate)});
  return CachedAnswer(key, [&] {
    RequireTable(table);
    const std::string database = CatalogOr(catalog, schema);
    std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(IndexInfoLayout);
    ForEachRow("SHOW INDEX FROM " + Identifier(database) + "." + Identifier(table),
               [&](IDbResultSet &row) {
                 // The server's flag is 0 for an index that allows no duplicates, the primary key
                 // included. Asking for unique indexes skips the rest; otherwise all are listed.
                 const bool nonUnique = row.GetIntByName("Non_unique") != 0;
                 if (unique && nonUnique)
                   return;
                 answer->MoveToInsertRow();
                 answer->UpdateStringByName("TABLE_CAT", database);
                 answer->UpdateStringByName("TABLE_NAME", row.GetStringByName("Table"));
                 answer->UpdateBooleanByName("NON_UNIQUE", nonUnique);
                 answer->UpdateStringByName("INDEX_NAME", row.GetStringByName("Key_name"));
                 answer->UpdateShortByName("TYPE", 3);
                 // The column's place within its index, not within the table.
                 answer->UpdateShortByName("ORDINAL_POSITION", row.GetShortByName("Seq_in_index"));
                 answer->UpdateStringByName("COLUMN_NAME", row.GetStringByName("Column_name"));
                 answer->UpdateStringByName("ASC_OR_DESC", row.GetStringByName("Collation"));
                 answer->UpdateIntByName("CARDINALITY", row.GetIntByName("Cardinality"));
                 answer->UpdateIntByName("PAGES", 0);
                 answer->InsertRow();
               });
    return answer;
  });
}
} // namespace vekt::db::mysql
