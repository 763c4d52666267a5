// The catalogs of MS SQL Server and Sybase ASE over the test library: the
// texts sent are read from its record, the answers from scripted rows.
#include <gtest/gtest.h>

#include "db/drivers/dblib/connection.h"
#include "db/drivers/dblib/metadata.h"
#include "db/drivers/dblib/utils.h"

#include "db/drivers/dblib/tests/fake_control.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::dblib;
using namespace vekt::db::dblib::testing;
using vekt::testing::MessageOf;

namespace {
// Connects through the real driver, the URL's protocol being the only part that depends on the
// library. Tests script their answers after this returns, just before the call that uses them.
std::shared_ptr<IDbConnection> Open(L library) {
  FakeOf(library);
  // A function-local static is built on the first call and then shared, so connections to both
  // servers come from the same driver object.
  static auto driver = std::make_shared<TDbDBLibDriver>();
  auto connection =
      driver->Connect(std::string("zdbc:") + (library == L::Sybase ? "sybase" : "mssql") +
                          "://srv/vendas?username=sa;password=pw",
                      nullptr);
  connection->Open();
  // Asking for the fake again empties its record, so that nothing sent while connecting gets into
  // the texts a test compares with Sent().
  FakeOf(library);
  return connection;
}

// A result of a new batch: columns named with a type mark ("#n" an integer,
// "n" a text), rows of values ("~" a null).
void Answer(Fake &fake, const std::vector<std::string> &columns,
            const std::vector<std::vector<std::string>> &rows) {
  // One Answer stands for one executed statement. A method that sends two, such as GetColumns,
  // needs two Answers beforehand, in the order the statements go out.
  fake.batch(1);
  fake.result(static_cast<int>(rows.size()));
  std::vector<bool> numeric;
  for (const std::string &column : columns) {
    // The mark is looked at once per column and kept by position, because the rows below carry no
    // marks of their own.
    numeric.push_back(column[0] == '#');
    // The mark is not part of the name: "#KEY_SEQ" is declared as KEY_SEQ, with 4 bytes to match
    // the int32_t sent for its values.
    if (numeric.back())
      fake.column(column.c_str() + 1, 56, 4);
    else
      fake.column(column.c_str(), 47, 255);
  }
  for (const auto &row : rows) {
    fake.row();
    // The index walks the values but also reads the marks of the columns, so a row must not hold
    // more values than there are columns.
    for (size_t i = 0; i < row.size(); ++i) {
      // The null is tested before the kind, so "~" works in integer and text columns alike. It
      // also means that a text of just "~" can't be scripted.
      if (row[i] == "~") {
        fake.value(nullptr, 0);
      } else if (numeric[i]) {
        // The value has to be exactly as wide as the column was declared, 4 bytes, whatever the
        // platform's int is. A negative such as "-2" converts too.
        const int32_t value = std::atoi(row[i].c_str());
        fake.value(&value, sizeof value);
      } else {
        // The length goes along with the pointer, so an empty text is a value of length 0 with a
        // real pointer, and not the null pointer used for "~".
        fake.value(row[i].data(), static_cast<int>(row[i].size()));
      }
    }
  }
}

// Answer with \p extra columns more, null in every row: the rest of what the
// procedure answers.
void AnswerWith(Fake &fake, std::vector<std::string> columns,
                std::vector<std::vector<std::string>> rows, const std::vector<std::string> &extra) {
  // Both lists are taken by value, so a caller's own vectors stay as they were. The extra names go
  // last, and keep their "#" marks for Answer to read.
  columns.insert(columns.end(), extra.begin(), extra.end());
  // Padding by the number of extra columns keeps every row as wide as the header: in the MS SQL
  // foreign key test 7 values and 6 extras make 13. With no rows only the header grows.
  for (auto &row : rows)
    row.insert(row.end(), extra.size(), "~");
  Answer(fake, columns, rows);
}

// The rows of \p rows, each column read as a text ("~" for a null), "|"-joined.
std::vector<std::string> Read(IDbResultSet &rows, const std::vector<std::string> &columns) {
  // Reads from the present position to the end and leaves the cursor there. To read a set from its
  // start after moving in it, call BeforeFirst first, as the Sybase column test does.
  std::vector<std::string> read;
  while (rows.Next()) {
    std::string line;
    for (const std::string &column : columns) {
      // The value must be fetched before WasNull is asked, since WasNull speaks of the last column
      // read. Without it a null and an empty text could not be told apart.
      const std::string value = rows.GetStringByName(column);
      line += (line.empty() ? "" : "|") + (rows.WasNull() ? std::string("~") : value);
    }
    read.push_back(line);
  }
  return read;
}

using Lines = std::vector<std::string>;
} // namespace

// Nothing is scripted here, as these answers are constants of the metadata. The connection is a
// temporary in each Open call, so the metadata has to stay usable once the caller's pointer to it
// is gone.
TEST(DbDBLibMetadata, FixedAnswers) {
  auto ms = Open(L::MSSql)->GetMetadata();
  auto sybase = Open(L::Sybase)->GetMetadata();
  EXPECT_EQ(ms->GetDatabaseProductName(), "MS SQL");
  EXPECT_EQ(sybase->GetDatabaseProductName(), "Sybase");
  EXPECT_EQ(ms->GetDatabaseProductVersion(), "7+");
  EXPECT_EQ(sybase->GetDatabaseProductVersion(), "12+");
  EXPECT_EQ(ms->GetDriverName(), "Vekt Database Connectivity Driver for Microsoft SQL Server");
  EXPECT_EQ(sybase->GetDriverName(), "Vekt Database Connectivity Driver for Sybase ASE Server");
  // Only the product and driver names and the product version differ between the servers. The rest
  // must be the same for both, so one set of expectations runs over the two.
  for (auto &metadata : {ms, sybase}) {
    EXPECT_EQ(metadata->GetDriverMajorVersion(), 1);
    EXPECT_EQ(metadata->GetDriverMinorVersion(), 0);
    EXPECT_EQ(metadata->GetIdentifierQuoteString(), "\"");
    EXPECT_EQ(metadata->GetSQLKeywords(), "");
    EXPECT_EQ(metadata->GetNumericFunctions(),
              "ABS,ACOS,ASIN,ATAN,ATN2,CEILING,COS,COT,DEGREES,EXP,FLOOR,LOG,LOG10,PI,POWER,"
              "RADIANS,RAND,ROUND,SIGN,SIN,SQUARE,SQRT,TAN");
    EXPECT_EQ(metadata->GetStringFunctions(),
              "ASCII,CHAR,CHARINDEX,DIFFERENCE,LEFT,LEN,LOWER,LTRIM,NCHAR,PATINDEX,REPLACE,"
              "QUOTENAME,REPLICATE,REVERSE,RIGHT,RTRIM,SOUNDEX,SPACE,STR,STUFF,SUBSTRING,UNICODE,"
              "UPPER");
    EXPECT_EQ(metadata->GetSystemFunctions(),
              "APP_NAME,CASE,CAST,CONVERT,COALESCE,CURRENT_TIMESTAMP,CURRENT_USER,DATALENGTH,"
              "@@ERROR,FORMATMESSAGE,GETANSINULL,HOST_ID,HOST_NAME,IDENT_INCR,IDENT_SEED,"
              "@@IDENTITY,IDENTITY,ISDATE,ISNULL,ISNUMERIC,NEWID,NULLIF,PARSENAME,PERMISSIONS,"
              "@@ROWCOUNT,SESSION_USER,STATS_DATE,SYSTEM_USER,@@TRANCOUNT,USER_NAME");
    EXPECT_EQ(metadata->GetTimeDateFunctions(),
              "DATEADD,DATEDIFF,DATENAME,DATEPART,DAY,GETDATE,MONTH,YEAR");
    EXPECT_EQ(metadata->GetSearchStringEscape(), "/");
    EXPECT_EQ(metadata->GetExtraNameCharacters(), "@$#");
    EXPECT_EQ(metadata->GetSchemaTerm(), "owner");
    EXPECT_EQ(metadata->GetProcedureTerm(), "procedure");
    EXPECT_EQ(metadata->GetCatalogTerm(), "database");
    EXPECT_EQ(metadata->GetCatalogSeparator(), ".");
  }
}

// Both servers are held to one table of capabilities, so giving one of them a different value
// means splitting the tables by library.
TEST(DbDBLibMetadata, TransactSqlCapabilities) {
  for (L library : {L::MSSql, L::Sybase}) {
    auto metadata = Open(library)->GetMetadata();
    // Each pair is the actual answer and the expected one. A failure names only the position,
    // counted from 0: "flag 0" is UsesLocalFiles and "flag 6" is SupportsConvert, so inserting a
    // pair shifts the later numbers.
    const std::pair<bool, bool> flags[] = {
        {metadata->UsesLocalFiles(), false},
        {metadata->SupportsMixedCaseIdentifiers(), true},
        {metadata->StoresUpperCaseIdentifiers(), false},
        {metadata->StoresLowerCaseIdentifiers(), false},
        {metadata->StoresMixedCaseIdentifiers(), true},
        {metadata->StoresMixedCaseQuotedIdentifiers(), true},
        {metadata->SupportsConvert(), true},
        {metadata->SupportsDifferentTableCorrelationNames(), true},
        {metadata->SupportsGroupByBeyondSelect(), true},
        {metadata->SupportsIntegrityEnhancementFacility(), true},
        {metadata->SupportsSchemasInDataManipulation(), true},
        {metadata->SupportsSchemasInProcedureCalls(), true},
        {metadata->SupportsSchemasInTableDefinitions(), true},
        {metadata->SupportsSchemasInIndexDefinitions(), true},
        {metadata->SupportsSchemasInPrivilegeDefinitions(), true},
        {metadata->IsCatalogAtStart(), true},
        {metadata->SupportsCatalogsInDataManipulation(), true},
        {metadata->SupportsCatalogsInProcedureCalls(), true},
        {metadata->SupportsCatalogsInTableDefinitions(), true},
        {metadata->SupportsPositionedDelete(), true},
        {metadata->SupportsPositionedUpdate(), true},
        {metadata->SupportsStoredProcedures(), true},
        {metadata->SupportsSubqueriesInComparisons(), true},
        {metadata->SupportsSubqueriesInExists(), true},
        {metadata->SupportsSubqueriesInIns(), true},
        {metadata->SupportsSubqueriesInQuantifieds(), true},
        {metadata->SupportsCorrelatedSubqueries(), true},
        {metadata->SupportsUnion(), true},
        {metadata->SupportsUnionAll(), true},
        {metadata->SupportsANSI92IntermediateSQL(), false},
        {metadata->SupportsANSI92FullSQL(), false},
        {metadata->DoesMaxRowSizeIncludeBlobs(), false},
        {metadata->DataDefinitionCausesTransactionCommit(), false},
    };
    for (size_t i = 0; i < std::size(flags); ++i)
      EXPECT_EQ(flags[i].first, flags[i].second) << "flag " << i;
    // Laid out like the flags, with positions from 0 again: "limit 7" is GetMaxIndexLength,
    // expected to be 900.
    const std::pair<int, int> limits[] = {
        {metadata->GetMaxBinaryLiteralLength(), 16384},
        {metadata->GetMaxCharLiteralLength(), 16384},
        {metadata->GetMaxColumnNameLength(), 30},
        {metadata->GetMaxColumnsInIndex(), 16},
        {metadata->GetMaxColumnsInSelect(), 4096},
        {metadata->GetMaxColumnsInTable(), 1024},
        {metadata->GetMaxCursorNameLength(), 30},
        {metadata->GetMaxIndexLength(), 900},
        {metadata->GetMaxSchemaNameLength(), 30},
        {metadata->GetMaxProcedureNameLength(), 30},
        {metadata->GetMaxCatalogNameLength(), 30},
        {metadata->GetMaxRowSize(), 8060},
        {metadata->GetMaxTableNameLength(), 30},
        {metadata->GetMaxTablesInSelect(), 256},
        {metadata->GetMaxUserNameLength(), 30},
    };
    for (size_t i = 0; i < std::size(limits); ++i)
      EXPECT_EQ(limits[i].first, limits[i].second) << "limit " << i;
  }
}

TEST(DbDBLibMetadata, ArgumentsAreQuotedOrNull) {
  // A quote inside the text is doubled, so the literal ends only at its own closing quote. An
  // empty argument becomes the bare word null, which the catalog procedures receive as an argument
  // not given.
  EXPECT_EQ(TDbDBLibDatabaseMetadata::Quoted("o'brien"), "'o''brien'");
  EXPECT_EQ(TDbDBLibDatabaseMetadata::Quoted(""), "null");
  // The second argument replaces an empty text exactly as written, without being quoted again, so
  // it must already be valid SQL. The '%' in the Sybase texts for column privileges and user types
  // has this form.
  EXPECT_EQ(TDbDBLibDatabaseMetadata::Quoted("", "'%'"), "'%'");
  // A list is quoted twice: each item as a literal in single quotes, then the whole in double
  // quotes, so that the procedure gets one string argument containing the quoted items.
  EXPECT_EQ(TDbDBLibDatabaseMetadata::QuotedList({"TABLE", "VIEW"}), "\"'TABLE','VIEW'\"");
  // Neither kind of quote in an item ends its literal or the list.
  EXPECT_EQ(TDbDBLibDatabaseMetadata::QuotedList({"A\"B", "C'D", ""}),
            "\"'A\"\"B','C''D',''\"");
  // Only a list with no items turns into null. An empty item in a list stays as the literal '', as
  // the expectation above shows.
  EXPECT_EQ(TDbDBLibDatabaseMetadata::QuotedList({}), "null");
}

TEST(DbDBLibMetadata, MsSqlTablesAreAskedOnceAndCached) {
  auto metadata = Open(L::MSSql)->GetMetadata();
  Fake &fake = FakeOf(L::MSSql);
  // The procedure calls the first two columns TABLE_QUALIFIER and TABLE_OWNER, while the
  // metadata's result has TABLE_CAT and TABLE_SCHEM in their place, so the test scripts one set of
  // names and reads the other.
  Answer(fake, {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE", "REMARKS"},
         {{"vendas", "dbo", "it's", "TABLE", "~"}, {"vendas", "dbo", "v", "VIEW", "a view"}});
  const Lines expected = {"vendas|dbo|it's|TABLE|~", "vendas|dbo|v|VIEW|a view"};
  const Lines columns = {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"};
  EXPECT_EQ(Read(*metadata->GetTables("", "dbo", "it's%", {"TABLE", "VIEW"}), columns), expected);
  // The order of arguments turns round: GetTables takes catalog, schema, name and types, but
  // sp_tables is sent name, owner, qualifier and types. The empty catalog is the null in third
  // place.
  EXPECT_EQ(fake.Sent(), "exec sp_tables 'it''s%', 'dbo', null, \"'TABLE','VIEW'\"\n");
  // This empties the record without scripting a new answer, so equal rows from the next call can
  // only have been kept from the first one.
  FakeOf(L::MSSql);
  EXPECT_EQ(Read(*metadata->GetTables("", "dbo", "it's%", {"TABLE", "VIEW"}), columns), expected);
  EXPECT_EQ(fake.Sent(), ""); // from the cache
  // Other arguments are another entry in the cache, so this call reaches the server and needs its
  // own answer. The catalog "c" must come out as the third argument.
  Answer(fake, {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}, {});
  EXPECT_TRUE(Read(*metadata->GetTables("c", "", "", {}), columns).empty());
  EXPECT_EQ(fake.Sent(), "exec sp_tables null, null, 'c', null\n");
}

// GetColumns joins two answers: sp_columns gives names and sizes, and syscolumns gives the status
// and type that decide the nullable, identity, searchable and writable marks.
TEST(DbDBLibMetadata, MsSqlColumnsMarkIdentityComputedAndText) {
  auto metadata = Open(L::MSSql)->GetMetadata();
  Fake &fake = FakeOf(L::MSSql);
  AnswerWith(fake,
             {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "TYPE_NAME", "#LENGTH",
              "#SCALE", "#RADIX", "IS_NULLABLE", "#ORDINAL_POSITION", "#SS_DATA_TYPE"},
             {{"vendas", "dbo", "t", "id", "int identity", "4", "0", "10", "NO", "1", "56"},
              {"vendas", "dbo", "t", "total", "money", "8", "4", "10", "YES", "2", "60"},
              {"vendas", "dbo", "t", "memo", "text", "16", "~", "~", "YES", "3", "35"},
              {"vendas", "dbo", "t", "name", "varchar", "20", "~", "~", "NO", "4", "39"}},
             {"#DATA_TYPE", "#PRECISION", "#NULLABLE", "REMARKS", "COLUMN_DEF", "#SQL_DATA_TYPE",
              "#SQL_DATETIME_SUB", "#CHAR_OCTET_LENGTH"});
  // Rows come in colid order, as the query asks, matching the ordinal positions above. The values
  // to follow are status 128 on id, iscomputed 1 on total, type 35 on memo and status 0 on name.
  Answer(fake, {"#colid", "name", "#type", "#status", "#iscomputed"},
         {{"1", "id", "56", "128", "0"},
          {"2", "total", "60", "8", "1"},
          {"3", "memo", "35", "8", "0"},
          {"4", "name", "39", "0", "0"}});
  auto columns = metadata->GetColumns("", "", "t", "");
  // The texts are compared before any row is read, so both statements must have been sent by the
  // time GetColumns returns.
  EXPECT_EQ(fake.Sent(),
            "exec sp_columns 't', null, null, null\n"
            "select c.colid, c.name, c.type, c.prec, c.scale, c.colstat, c.status, c.iscomputed "
            "from syscolumns c inner join sysobjects o on (o.id = c.id) where o.name = 't' order "
            "by colid\n");
  // For id, IS_NULLABLE comes out as YES though sp_columns said NO, because status 128 counts as
  // nullable as well as identity. The computed total is neither searchable nor writable; memo is
  // writable but not searchable. LENGTH fills both COLUMN_SIZE and BUFFER_LENGTH, so name reads 20
  // twice.
  EXPECT_EQ(Read(*columns, {"TABLE_CAT", "TABLE_SCHEM", "COLUMN_NAME", "DATA_TYPE", "COLUMN_SIZE",
                            "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE",
                            "IS_NULLABLE", "ORDINAL_POSITION", "AUTO_INCREMENT", "CASE_SENSITIVE",
                            "SEARCHABLE", "WRITABLE", "DEFINITELYWRITABLE", "READONLY"}),
            (Lines{"vendas|dbo|id|~|4|4|0|10|1|YES|1|True|~|True|False|False|True",
                   "vendas|dbo|total|~|8|8|4|10|1|YES|2|False|~|False|False|False|True",
                   "vendas|dbo|memo|~|16|16|~|~|1|YES|3|False|~|False|True|True|False",
                   "vendas|dbo|name|~|20|20|~|~|0|NO|4|False|~|True|True|True|False"}));
}

TEST(DbDBLibMetadata, MsSqlPrimaryKeysSchemasCatalogsAndTypes) {
  auto metadata = Open(L::MSSql)->GetMetadata();
  Fake &fake = FakeOf(L::MSSql);
  Answer(fake,
         {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "#KEY_SEQ", "PK_NAME"},
         {{"vendas", "dbo", "t", "id", "1", "pk_t"}});
  EXPECT_EQ(Read(*metadata->GetPrimaryKeys("vendas", "dbo", "t"),
                 {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"}),
            Lines{"vendas|dbo|t|id|1|pk_t"});
  Answer(fake, {"TABLE_OWNER"}, {{"dbo"}, {"guest"}});
  EXPECT_EQ(Read(*metadata->GetSchemas(), {"TABLE_SCHEM"}), (Lines{"dbo", "guest"}));
  // The size is part of what sp_databases answers but has no place in the catalogs' result, where
  // only the name is read, as TABLE_CAT.
  Answer(fake, {"DATABASE_NAME", "#DATABASE_SIZE"}, {{"master", "10"}, {"vendas", "20"}});
  EXPECT_EQ(Read(*metadata->GetCatalogs(), {"TABLE_CAT"}), (Lines{"master", "vendas"}));
  // The record gathers the texts of all three calls in order, as nothing emptied it in between.
  // sp_pkeys takes the table first and the catalog last, the reverse of GetPrimaryKeys.
  EXPECT_EQ(fake.Sent(), "exec sp_pkeys 't', 'dbo', 'vendas'\n"
                         "select name as TABLE_OWNER from sysusers where islogin = 1\n"
                         "exec sp_databases\n");
  // Table types are a fixed list, so no answer is scripted and the record must stay empty.
  FakeOf(L::MSSql);
  EXPECT_EQ(Read(*metadata->GetTableTypes(), {"TABLE_TYPE"}),
            (Lines{"SYSTEM TABLE", "TABLE", "VIEW"}));
  EXPECT_EQ(fake.Sent(), "");
}

TEST(DbDBLibMetadata, MsSqlProcedureColumnsMapTheirKinds) {
  auto metadata = Open(L::MSSql)->GetMetadata();
  Fake &fake = FakeOf(L::MSSql);
  std::vector<std::vector<std::string>> rows;
  // One row for each kind of parameter, equal in everything else, so that a difference between the
  // rows read can only come from COLUMN_TYPE.
  for (const char *type : {"0", "1", "2", "3", "4", "5", "7"})
    rows.push_back({"vendas", "dbo", "p;1", type, "4", "int", "YES"});
  // No NULLABLE column is scripted: the 1 expected below has to be derived from the YES in
  // IS_NULLABLE.
  AnswerWith(fake,
             {"PROCEDURE_QUALIFIER", "PROCEDURE_OWNER", "PROCEDURE_NAME", "#COLUMN_TYPE",
              "#DATA_TYPE", "TYPE_NAME", "IS_NULLABLE"},
             rows, {"COLUMN_NAME", "#PRECISION", "#LENGTH", "#SCALE", "#RADIX", "REMARKS"});
  // The kinds are renumbered on the way: 0, 1, 2, 3, 4, 5 and 7 are read as 0, 1, 3, 0, 3, 4 and
  // 0. The last shows that a kind outside the known ones falls back to 0.
  EXPECT_EQ(Read(*metadata->GetProcedureColumns("", "", "p", "@a"),
                 {"PROCEDURE_CAT", "COLUMN_TYPE", "DATA_TYPE", "NULLABLE"}),
            [] { // ODBC's 4 is an integer
              Lines lines;
              // Taken from the enumeration and not written as a number, so the expectation
              // survives a change in the order of its values.
              const std::string integer = std::to_string(static_cast<int>(TDbSQLType::stInteger));
              for (const char *type : {"0", "1", "3", "0", "3", "4", "0"})
                lines.push_back(std::string("vendas|") + type + "|" + integer + "|1");
              return lines;
            }());
  EXPECT_EQ(fake.Sent(), "exec sp_sproc_columns 'p', null, null, '@a'\n");
  // The procedure's answer has no PROCEDURE_TYPE, so the 0 expected is the metadata's own
  // constant. The ";1" after the name is left in place.
  Answer(fake, {"PROCEDURE_QUALIFIER", "PROCEDURE_OWNER", "PROCEDURE_NAME", "REMARKS"},
         {{"vendas", "dbo", "p;1", "~"}});
  EXPECT_EQ(
      Read(*metadata->GetProcedures("", "", "p%"),
           {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "REMARKS", "PROCEDURE_TYPE"}),
      Lines{"vendas|dbo|p;1|~|0"});
}

// An error must leave no empty or partial result in the cache, or every later call with the same
// arguments would get it instead of asking again.
TEST(DbDBLibMetadata, AFailingProcedureCachesNothing) {
  auto metadata = Open(L::MSSql)->GetMetadata();
  Fake &fake = FakeOf(L::MSSql);
  // A batch with a message and no result: the error is all there is to read, and it has to surface
  // as an exception.
  fake.batch(1);
  fake.message(2812, 1, 16, "Could not find stored procedure 'sp_pkeys'.", "srv", "", 1);
  EXPECT_THROW(metadata->GetPrimaryKeys("", "", "t"), runtime::Exception);
  Answer(fake,
         {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "#KEY_SEQ", "PK_NAME"},
         {{"vendas", "dbo", "t", "id", "1", "pk_t"}});
  EXPECT_EQ(Read(*metadata->GetPrimaryKeys("", "", "t"), {"COLUMN_NAME"}), Lines{"id"});
  // The same text twice proves that the second call went to the server and did not find a result
  // kept from the failed one.
  EXPECT_EQ(fake.Sent(), "exec sp_pkeys 't', null, null\nexec sp_pkeys 't', null, null\n");
}

// The sp_jdbc procedures already answer with the names TABLE_CAT and TABLE_SCHEM, so here the
// scripted columns and those read are the same.
TEST(DbDBLibMetadata, SybaseTablesSchemasCatalogsAndKeys) {
  auto metadata = Open(L::Sybase)->GetMetadata();
  Fake &fake = FakeOf(L::Sybase);
  Answer(fake, {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"},
         {{"vendas", "dbo", "t", "TABLE", "~"}});
  EXPECT_EQ(Read(*metadata->GetTables("vendas", "", "t%", {"TABLE"}),
                 {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}),
            Lines{"vendas|dbo|t|TABLE|~"});
  Answer(fake, {"TABLE_SCHEM"}, {{"dbo"}});
  EXPECT_EQ(Read(*metadata->GetSchemas(), {"TABLE_SCHEM"}), Lines{"dbo"});
  Answer(fake, {"TABLE_CAT"}, {{"vendas"}});
  EXPECT_EQ(Read(*metadata->GetCatalogs(), {"TABLE_CAT"}), Lines{"vendas"});
  Answer(fake, {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "#KEY_SEQ", "PK_NAME"},
         {{"vendas", "dbo", "t", "id", "1", "pk_t"}});
  EXPECT_EQ(Read(*metadata->GetPrimaryKeys("vendas", "dbo", "t"),
                 {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"}),
            Lines{"vendas|dbo|t|id|1|pk_t"});
  // The order of arguments differs by procedure: sp_jdbc_tables takes the name first and the
  // catalog third, while sp_jdbc_primarykey takes catalog, schema and table, the reverse of
  // sp_pkeys on MS SQL.
  EXPECT_EQ(fake.Sent(), "exec sp_jdbc_tables 't%', null, 'vendas', \"'TABLE'\"\n"
                         "exec sp_jdbc_getschemas\n"
                         "exec sp_jdbc_getcatalogs\n"
                         "exec sp_jdbc_primarykey 'vendas', 'dbo', 't'\n");
}

TEST(DbDBLibMetadata, SybaseColumnsLeaveCatalogAndSchemaEmpty) {
  auto metadata = Open(L::Sybase)->GetMetadata();
  Fake &fake = FakeOf(L::Sybase);
  // The catalog and schema are filled in on purpose: the empty texts read below must come from the
  // metadata and not from an empty answer.
  AnswerWith(fake,
             {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "#COLUMN_SIZE", "#NULLABLE",
              "IS_NULLABLE", "#ORDINAL_POSITION"},
             {{"vendas", "dbo", "t", "id", "4", "0", "NO", "1"},
              {"vendas", "dbo", "t", "memo", "16", "1", "YES", "2"},
              {"vendas", "dbo", "t", "ts", "8", "0", "NO", "3"}},
             {"#DATA_TYPE", "TYPE_NAME", "#BUFFER_LENGTH", "#DECIMAL_DIGITS", "#NUM_PREC_RADIX",
              "REMARKS", "COLUMN_DEF", "#SQL_DATA_TYPE", "#SQL_DATETIME_SUB",
              "#CHAR_OCTET_LENGTH"});
  // Compared with MS SQL there is no iscomputed, and the query selects neither that nor colstat.
  // Status and type alone decide the marks of each column.
  Answer(fake, {"#colid", "name", "#type", "#status"},
         {{"1", "id", "56", "128"}, {"2", "memo", "34", "8"}, {"3", "ts", "37", "0"}});
  auto columns = metadata->GetColumns("", "", "t", "");
  EXPECT_EQ(fake.Sent(), "exec sp_jdbc_columns 't', null, null, null\n"
                         "select c.colid, c.name, c.type, c.prec, c.scale, c.status from "
                         "syscolumns c inner join sysobjects o on (o.id = c.id) where o.name = "
                         "'t' order by colid\n");
  // Checked by hand because the point is an empty text as opposed to a null, which WasNull settles
  // right after each read.
  ASSERT_TRUE(columns->Next());
  EXPECT_EQ(columns->GetStringByName("TABLE_CAT"), "");
  EXPECT_FALSE(columns->WasNull());
  EXPECT_EQ(columns->GetStringByName("TABLE_SCHEM"), "");
  EXPECT_FALSE(columns->WasNull());
  // The checks above moved onto the first row, and Read starts with Next, so without going back
  // the id row would be skipped.
  columns->BeforeFirst();
  // Status 128 makes id identity, nullable and read only, against the NO in the first answer. With
  // type 34, memo is not searchable but writable. With status 0, ts is not nullable, yet with its
  // type 37 it is expected to be read only.
  EXPECT_EQ(Read(*columns, {"COLUMN_NAME", "DATA_TYPE", "COLUMN_SIZE", "NULLABLE", "IS_NULLABLE",
                            "AUTO_INCREMENT", "SEARCHABLE", "WRITABLE", "READONLY"}),
            (Lines{"id|~|4|1|YES|True|True|False|True", "memo|~|16|1|YES|False|False|True|False",
                   "ts|~|8|0|NO|False|True|False|True"}));
}

TEST(DbDBLibMetadata, MsSqlKeysPrivilegesIndexesAndTypes) {
  auto metadata = Open(L::MSSql)->GetMetadata();
  Fake &fake = FakeOf(L::MSSql);
  AnswerWith(
      fake,
      {"PKTABLE_QUALIFIER", "PKTABLE_OWNER", "PKTABLE_NAME", "FKTABLE_QUALIFIER", "FKTABLE_OWNER",
       "FKTABLE_NAME", "#KEY_SEQ"},
      {{"vendas", "dbo", "cliente", "vendas", "dbo", "pedido", "1"}},
      {"PKCOLUMN_NAME", "FKCOLUMN_NAME", "#UPDATE_RULE", "#DELETE_RULE", "FK_NAME", "PK_NAME"});
  // The final 0 is DEFERRABILITY, which sp_fkeys is not scripted to answer, so the metadata
  // supplies it.
  const Lines keys = {"vendas|dbo|cliente|vendas|dbo|pedido|1|0"};
  const Lines keyColumns = {"PKTABLE_CAT",   "PKTABLE_SCHEM", "PKTABLE_NAME", "FKTABLE_CAT",
                            "FKTABLE_SCHEM", "FKTABLE_NAME",  "KEY_SEQ",      "DEFERRABILITY"};
  EXPECT_EQ(Read(*metadata->GetImportedKeys("vendas", "dbo", "pedido"), keyColumns), keys);
  // Imported keys are a cross reference with an empty primary side: one key.
  EXPECT_EQ(Read(*metadata->GetCrossReference("", "", "", "vendas", "dbo", "pedido"), keyColumns),
            keys);
  // No rows, but the columns must still be there, and a new answer is needed because filling in
  // the primary side makes this a different cross reference from the one kept.
  AnswerWith(fake, {"PKTABLE_QUALIFIER", "PKTABLE_OWNER", "PKTABLE_NAME"}, {},
             {"FKTABLE_QUALIFIER", "FKTABLE_OWNER", "FKTABLE_NAME", "#KEY_SEQ", "PKCOLUMN_NAME",
              "FKCOLUMN_NAME", "#UPDATE_RULE", "#DELETE_RULE", "FK_NAME", "PK_NAME"});
  EXPECT_TRUE(Read(*metadata->GetExportedKeys("vendas", "dbo", "cliente"), keyColumns).empty());
  const std::vector<std::string> indexColumns = {
      "TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME",      "#NON_UNIQUE", "INDEX_QUALIFIER",
      "INDEX_NAME",      "#TYPE",       "#SEQ_IN_INDEX",   "COLUMN_NAME", "COLLATION",
      "#CARDINALITY",    "#PAGES",      "FILTER_CONDITION"};
  // The two rows differ in the flag, order and cardinality: NON_UNIQUE 0 and 1 must read as False
  // and True, SEQ_IN_INDEX as ORDINAL_POSITION, COLLATION as ASC_OR_DESC, and the null cardinality
  // must remain null.
  Answer(fake, indexColumns,
         {{"vendas", "dbo", "t", "0", "t", "pk_t", "1", "1", "id", "A", "10", "1", "~"},
          {"vendas", "dbo", "t", "1", "t", "ix_n", "3", "2", "n", "D", "~", "~", "~"}});
  EXPECT_EQ(Read(*metadata->GetIndexInfo("", "", "t", true, true),
                 {"NON_UNIQUE", "INDEX_NAME", "ORDINAL_POSITION", "ASC_OR_DESC", "CARDINALITY"}),
            (Lines{"False|pk_t|1|A|10", "True|ix_n|2|D|~"}));
  // Only the text sent matters for this call, so the answer is empty and the result is dropped.
  // The two calls set both flags together: true gives 'Y' and 'Q', false gives 'N' and 'E'.
  Answer(fake, indexColumns, {});
  metadata->GetIndexInfo("", "", "t", false, false);
  Answer(fake,
         {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "GRANTOR", "GRANTEE",
          "PRIVILEGE", "IS_GRANTABLE"},
         {{"vendas", "dbo", "t", "id", "dbo", "ana", "SELECT", "YES"}});
  EXPECT_EQ(Read(*metadata->GetColumnPrivileges("", "", "t", ""),
                 {"TABLE_CAT", "COLUMN_NAME", "GRANTEE", "PRIVILEGE"}),
            Lines{"vendas|id|ana|SELECT"});
  Answer(fake,
         {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE",
          "IS_GRANTABLE"},
         {{"vendas", "dbo", "t", "dbo", "ana", "INSERT", "NO"}});
  EXPECT_EQ(Read(*metadata->GetTablePrivileges("", "", "t%"), {"TABLE_SCHEM", "PRIVILEGE"}),
            Lines{"dbo|INSERT"});
  // The single LENGTH of 8 is expected in both COLUMN_SIZE and BUFFER_LENGTH. The type -2 is an
  // ODBC code that the metadata converts, so the expectation runs the same conversion.
  Answer(
      fake,
      {"#SCOPE", "COLUMN_NAME", "#DATA_TYPE", "TYPE_NAME", "#LENGTH", "#SCALE", "#PSEUDO_COLUMN"},
      {{"~", "ts", "-2", "timestamp", "8", "~", "1"}});
  EXPECT_EQ(Read(*metadata->GetVersionColumns("", "", "t"),
                 {"COLUMN_NAME", "DATA_TYPE", "COLUMN_SIZE", "BUFFER_LENGTH", "PSEUDO_COLUMN"}),
            Lines{"ts|" + std::to_string(static_cast<int>(ConvertODBCToSqlType(-2))) + "|8|8|1"});
  // MONEY is read back under the name FIXED_PREC_SCALE. Each row sets a different flag to 1, so
  // two mixed up columns would show.
  AnswerWith(fake, {"TYPE_NAME", "#DATA_TYPE", "#CASE_SENSITIVE", "#MONEY", "#AUTO_INCREMENT"},
             {{"money", "3", "0", "1", "0"}, {"int identity", "4", "0", "0", "1"}},
             {"#PRECISION", "LITERAL_PREFIX", "LITERAL_SUFFIX", "CREATE_PARAMS", "#NULLABLE",
              "#SEARCHABLE", "#UNSIGNED_ATTRIBUTE", "LOCAL_TYPE_NAME", "#MINIMUM_SCALE",
              "#MAXIMUM_SCALE", "#SQL_DATA_TYPE", "#SQL_DATETIME_SUB", "#NUM_PREC_RADIX"});
  EXPECT_EQ(Read(*metadata->GetTypeInfo(),
                 {"TYPE_NAME", "CASE_SENSITIVE", "FIXED_PREC_SCALE", "AUTO_INCREMENT"}),
            (Lines{"money|False|True|False", "int identity|False|False|True"}));
  // Nine calls but eight texts: the cross reference was answered from the imported keys. sp_fkeys
  // takes the primary side first, so imported keys have nulls in the first three places and
  // exported keys in the last three.
  EXPECT_EQ(fake.Sent(), "exec sp_fkeys null, null, null, 'pedido', 'dbo', 'vendas'\n"
                         "exec sp_fkeys 'cliente', 'dbo', 'vendas', null, null, null\n"
                         "exec sp_statistics 't', null, null, '%', 'Y', 'Q'\n"
                         "exec sp_statistics 't', null, null, '%', 'N', 'E'\n"
                         "exec sp_column_privileges 't', null, null, null\n"
                         "exec sp_table_privileges 't%', null, null\n"
                         "exec sp_special_columns 't', null, null, 'V'\n"
                         "exec sp_datatype_info\n");
  // No query: user types are empty, sequences the base's.
  FakeOf(L::MSSql);
  EXPECT_FALSE(metadata->GetUDTs("", "", "", {2000, 2002})->Next());
  EXPECT_FALSE(metadata->GetSequences("", "", "")->Next());
  EXPECT_EQ(fake.Sent(), "");
}

TEST(DbDBLibMetadata, SybaseProcedureColumnsAskTheirGroup) {
  const std::vector<std::string> procedureColumns = {
      "PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "COLUMN_NAME", "#COLUMN_TYPE",
      "#DATA_TYPE",    "TYPE_NAME",       "#PRECISION",     "#LENGTH",     "#SCALE",
      "#RADIX",        "#NULLABLE",       "REMARKS"};
  // The number after the semicolon chooses one procedure of a group sharing a name. Without a
  // number, or with nothing after the semicolon, it is 1. "o'p;12" checks that the name is quoted
  // only after the split.
  const struct {
    const char *pattern, *name, *group;
  } cases[] = {
      {"p;2", "'p'", "2"}, {"p", "'p'", "1"}, {"p;", "'p'", "1"}, {"o'p;12", "'o''p'", "12"}};
  // Each case opens a connection of its own, which also empties the record, so Sent() holds just
  // the two texts of that case.
  for (const auto &c : cases) {
    auto metadata = Open(L::Sybase)->GetMetadata();
    Fake &fake = FakeOf(L::Sybase);
    Answer(fake, procedureColumns,
           {{"vendas", "dbo", "p", "RETURN_VALUE", "5", "4", "int", "10", "4", "0", "10", "0", "~"},
            {"vendas", "dbo", "p", "@a", "0", "4", "int", "10", "4", "0", "10", "1", "~"},
            {"vendas", "dbo", "p", "@b", "1", "4", "int", "10", "4", "0", "10", "1", "~"},
            {"vendas", "dbo", "p", "@c", "2", "4", "int", "10", "4", "0", "10", "1", "~"}});
    // Only @a and @b have a row here, so @c shows what happens to a parameter the second answer
    // does not mention.
    Answer(fake, {"#colid", "name", "#status2"}, {{"1", "@a", "0"}, {"2", "@b", "2"}});
    // RETURN_VALUE goes from 5 to 4. @a, kind 0 with status2 0, reads as 1, and @b, kind 1 with
    // status2 2, reads as 3. @c, with kind 2 and no status2, reads as 3 too.
    EXPECT_EQ(Read(*metadata->GetProcedureColumns("", "", c.pattern, ""),
                   {"COLUMN_NAME", "COLUMN_TYPE", "NULLABLE"}),
              (Lines{"RETURN_VALUE|4|0", "@a|1|1", "@b|3|1", "@c|3|1"}))
        << c.pattern;
    // The procedure gets the pattern whole, such as 'p;2', while the query on syscolumns gets it
    // split into the name 'p' and the number 2.
    EXPECT_EQ(fake.Sent(),
              "exec sp_jdbc_getprocedurecolumns null, null, " +
                  TDbDBLibDatabaseMetadata::Quoted(c.pattern) +
                  ", null\nselect c.* from syscolumns c inner join sysobjects o on (o.id = c.id) "
                  "where o.name = " +
                  c.name + " and c.number = " + c.group + " order by colid\n")
        << c.pattern;
  }
  auto metadata = Open(L::Sybase)->GetMetadata();
  Fake &fake = FakeOf(L::Sybase);
  // The group goes into the query without quotes, so it has to be a number. "1 or 1=1" is refused
  // before the first statement, which the empty record confirms, and not just before the second.
  EXPECT_THROW(metadata->GetProcedureColumns("", "", "p;1 or 1=1", ""), EDbSQLException);
  EXPECT_EQ(fake.Sent(), "");
}

TEST(DbDBLibMetadata, SybaseKeysPrivilegesIndexesTypesAndUserTypes) {
  auto metadata = Open(L::Sybase)->GetMetadata();
  Fake &fake = FakeOf(L::Sybase);
  const std::vector<std::string> keyColumns = {
      "PKTABLE_CAT",   "PKTABLE_SCHEM", "PKTABLE_NAME",  "PKCOLUMN_NAME", "FKTABLE_CAT",
      "FKTABLE_SCHEM", "FKTABLE_NAME",  "FKCOLUMN_NAME", "#KEY_SEQ",      "#UPDATE_RULE",
      "#DELETE_RULE",  "FK_NAME",       "PK_NAME",       "#DEFERRABILITY"};
  // The last value, 7, is there to be recognised: Sybase answers DEFERRABILITY itself and it must
  // pass through, unlike the fixed 0 on MS SQL.
  const std::vector<std::string> key = {"vendas", "dbo",    "cliente",    "id", "vendas",
                                        "dbo",    "pedido", "cliente_id", "1",  "1",
                                        "1",      "fk",     "pk",         "7"};
  const Lines read = {"cliente|pedido|1|7"};
  const Lines columns = {"PKTABLE_NAME", "FKTABLE_NAME", "KEY_SEQ", "DEFERRABILITY"};
  Answer(fake, keyColumns, {key});
  EXPECT_EQ(Read(*metadata->GetImportedKeys("vendas", "dbo", "pedido"), columns), read);
  Answer(fake, keyColumns, {key});
  EXPECT_EQ(Read(*metadata->GetExportedKeys("vendas", "dbo", "cliente"), columns), read);
  // Imported keys and cross references have separate procedures here, so the same foreign side is
  // asked again and needs an answer of its own.
  Answer(fake, keyColumns, {key});
  EXPECT_EQ(Read(*metadata->GetCrossReference("", "", "", "vendas", "dbo", "pedido"), columns),
            read);
  const std::vector<std::string> indexColumns = {
      "TABLE_CAT",    "TABLE_SCHEM", "TABLE_NAME",        "#NON_UNIQUE", "INDEX_QUALIFIER",
      "INDEX_NAME",   "#TYPE",       "#ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC",
      "#CARDINALITY", "#PAGES",      "FILTER_CONDITION"};
  Answer(fake, indexColumns,
         {{"vendas", "dbo", "t", "1", "t", "ix", "3", "1", "n", "A", "5", "1", "~"}});
  // The flags are set apart in the two calls, so their order is checked: true and false give '1',
  // '0', and the call below gives '0', '1'.
  EXPECT_EQ(Read(*metadata->GetIndexInfo("", "", "t", true, false), {"NON_UNIQUE", "INDEX_NAME"}),
            Lines{"True|ix"});
  Answer(fake, indexColumns, {});
  metadata->GetIndexInfo("", "", "t", false, true);
  Answer(fake,
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "GRANTOR", "GRANTEE",
          "PRIVILEGE", "IS_GRANTABLE"},
         {});
  // From here on some results are dropped, since just their texts are compared at the end. An
  // empty column pattern is sent as '%' on Sybase, where MS SQL gets null.
  metadata->GetColumnPrivileges("vendas", "dbo", "t", "");
  Answer(
      fake,
      {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE", "IS_GRANTABLE"},
      {});
  metadata->GetTablePrivileges("", "dbo", "t");
  Answer(fake,
         {"#SCOPE", "COLUMN_NAME", "#DATA_TYPE", "TYPE_NAME", "#COLUMN_SIZE", "#BUFFER_LENGTH",
          "#DECIMAL_DIGITS", "#PSEUDO_COLUMN"},
         {});
  metadata->GetVersionColumns("", "", "t");
  // MONEY and FIXED_PREC_SCALE hold opposite values in each row, so True for money and False for
  // int can only come from FIXED_PREC_SCALE, not from MONEY as on MS SQL.
  AnswerWith(fake, {"TYPE_NAME", "#DATA_TYPE", "#MONEY", "#FIXED_PREC_SCALE"},
             {{"money", "3", "0", "1"}, {"int", "4", "1", "0"}},
             {"#PRECISION", "LITERAL_PREFIX", "LITERAL_SUFFIX", "CREATE_PARAMS", "#NULLABLE",
              "#CASE_SENSITIVE", "#SEARCHABLE", "#UNSIGNED_ATTRIBUTE", "#AUTO_INCREMENT",
              "LOCAL_TYPE_NAME", "#MINIMUM_SCALE", "#MAXIMUM_SCALE", "#SQL_DATA_TYPE",
              "#SQL_DATETIME_SUB", "#NUM_PREC_RADIX"});
  EXPECT_EQ(Read(*metadata->GetTypeInfo(), {"TYPE_NAME", "FIXED_PREC_SCALE"}),
            (Lines{"money|True", "int|False"}));
  // The class is answered as JAVA_CLASS and read as CLASS_NAME. The numeric types asked for, 2000
  // and 2002, are sent as a quoted list of texts.
  Answer(fake, {"TYPE_CAT", "TYPE_SCHEM", "TYPE_NAME", "JAVA_CLASS", "#DATA_TYPE", "REMARKS"},
         {{"vendas", "dbo", "addr", "com.x.Addr", "2000", "~"}});
  EXPECT_EQ(Read(*metadata->GetUDTs("", "", "", {2000, 2002}), {"TYPE_NAME", "CLASS_NAME"}),
            Lines{"addr|com.x.Addr"});
  // Ten calls and ten texts, since none of them shares a cached result. For user types the empty
  // catalog becomes null, but the empty schema and name become '%'.
  EXPECT_EQ(fake.Sent(), "exec sp_jdbc_importkey 'vendas', 'dbo', 'pedido'\n"
                         "exec sp_jdbc_exportkey 'vendas', 'dbo', 'cliente'\n"
                         "exec sp_jdbc_getcrossreferences null, null, null, 'vendas', 'dbo', "
                         "'pedido'\n"
                         "exec sp_jdbc_getindexinfo null, null, 't', '1', '0'\n"
                         "exec sp_jdbc_getindexinfo null, null, 't', '0', '1'\n"
                         "exec sp_jdbc_getcolumnprivileges 'vendas', 'dbo', 't', '%'\n"
                         "exec sp_jdbc_gettableprivileges null, 'dbo', 't'\n"
                         "exec sp_jdbc_getversioncolumns null, null, 't'\n"
                         "exec sp_jdbc_datatype_info\n"
                         "exec sp_jdbc_getudts null, '%', '%', \"'2000','2002'\"\n");
  // Sybase answers the type of the procedure itself, so the scripted 1 must be read back, where MS
  // SQL has a constant 0.
  Answer(fake, {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "REMARKS", "#PROCEDURE_TYPE"},
         {{"vendas", "dbo", "p", "~", "1"}});
  EXPECT_EQ(Read(*metadata->GetProcedures("", "", "p%"), {"PROCEDURE_NAME", "PROCEDURE_TYPE"}),
            Lines{"p|1"});
}
