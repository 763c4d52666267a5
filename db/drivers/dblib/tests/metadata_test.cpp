// The catalogs of MS SQL Server and Sybase ASE over the test library: the
// texts sent are read from its record, the answers from scripted rows.
#include "db/drivers/dblib/connection.h"
#include "db/drivers/dblib/metadata.h"

#include "db/drivers/dblib/tests/fake_control.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::dblib;
using namespace vekt::db::dblib::testing;
using vekt::testing::MessageOf;

namespace {
std::shared_ptr<IDbConnection> Open(L library) {
  FakeOf(library);
  static auto driver = std::make_shared<TDbDBLibDriver>();
  auto connection =
      driver->Connect(std::string("zdbc:") + (library == L::Sybase ? "sybase" : "mssql") +
                          "://srv/vendas?username=sa;password=pw",
                      nullptr);
  connection->Open();
  FakeOf(library);
  return connection;
}

// A result of a new batch: columns named with a type mark ("#n" an integer,
// "n" a text), rows of values ("~" a null).
void Answer(Fake &fake, const std::vector<std::string> &columns,
            const std::vector<std::vector<std::string>> &rows) {
  fake.batch(1);
  fake.result(static_cast<int>(rows.size()));
  std::vector<bool> numeric;
  for (const std::string &column : columns) {
    numeric.push_back(column[0] == '#');
    if (numeric.back())
      fake.column(column.c_str() + 1, 56, 4);
    else
      fake.column(column.c_str(), 47, 255);
  }
  for (const auto &row : rows) {
    fake.row();
    for (size_t i = 0; i < row.size(); ++i) {
      if (row[i] == "~") {
        fake.value(nullptr, 0);
      } else if (numeric[i]) {
        const int32_t value = std::atoi(row[i].c_str());
        fake.value(&value, sizeof value);
      } else {
        fake.value(row[i].data(), static_cast<int>(row[i].size()));
      }
    }
  }
}

// Answer with \p extra columns more, null in every row: the rest of what the
// procedure answers.
void AnswerWith(Fake &fake, std::vector<std::string> columns,
                std::vector<std::vector<std::string>> rows, const std::vector<std::string> &extra) {
  columns.insert(columns.end(), extra.begin(), extra.end());
  for (auto &row : rows)
    row.insert(row.end(), extra.size(), "~");
  Answer(fake, columns, rows);
}

// The rows of \p rows, each column read as a text ("~" for a null), "|"-joined.
std::vector<std::string> Read(IDbResultSet &rows, const std::vector<std::string> &columns) {
  std::vector<std::string> read;
  while (rows.Next()) {
    std::string line;
    for (const std::string &column : columns) {
      const std::string value = rows.GetStringByName(column);
      line += (line.empty() ? "" : "|") + (rows.WasNull() ? std::string("~") : value);
    }
    read.push_back(line);
  }
  return read;
}

using Lines = std::vector<std::string>;
} // namespace

TEST(DbDBLibMetadata, FixedAnswers) {
  auto ms = Open(L::MSSql)->GetMetadata();
  auto sybase = Open(L::Sybase)->GetMetadata();
  EXPECT_EQ(ms->GetDatabaseProductName(), "MS SQL");
  EXPECT_EQ(sybase->GetDatabaseProductName(), "Sybase");
  EXPECT_EQ(ms->GetDatabaseProductVersion(), "7+");
  EXPECT_EQ(sybase->GetDatabaseProductVersion(), "12+");
  EXPECT_EQ(ms->GetDriverName(), "Vekt Database Connectivity Driver for Microsoft SQL Server");
  EXPECT_EQ(sybase->GetDriverName(), "Vekt Database Connectivity Driver for Sybase ASE Server");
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

TEST(DbDBLibMetadata, TransactSqlCapabilities) {
  for (L library : {L::MSSql, L::Sybase}) {
    auto metadata = Open(library)->GetMetadata();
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
  EXPECT_EQ(TDbDBLibDatabaseMetadata::Quoted("o'brien"), "'o''brien'");
  EXPECT_EQ(TDbDBLibDatabaseMetadata::Quoted(""), "null");
  EXPECT_EQ(TDbDBLibDatabaseMetadata::Quoted("", "'%'"), "'%'");
  EXPECT_EQ(TDbDBLibDatabaseMetadata::QuotedList({"TABLE", "VIEW"}), "\"'TABLE','VIEW'\"");
  EXPECT_EQ(TDbDBLibDatabaseMetadata::QuotedList({}), "null");
}

TEST(DbDBLibMetadata, MsSqlTablesAreAskedOnceAndCached) {
  auto metadata = Open(L::MSSql)->GetMetadata();
  Fake &fake = FakeOf(L::MSSql);
  Answer(fake, {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE", "REMARKS"},
         {{"vendas", "dbo", "it's", "TABLE", "~"}, {"vendas", "dbo", "v", "VIEW", "a view"}});
  const Lines expected = {"vendas|dbo|it's|TABLE|~", "vendas|dbo|v|VIEW|a view"};
  const Lines columns = {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"};
  EXPECT_EQ(Read(*metadata->GetTables("", "dbo", "it's%", {"TABLE", "VIEW"}), columns), expected);
  EXPECT_EQ(fake.Sent(), "exec sp_tables 'it''s%', 'dbo', null, \"'TABLE','VIEW'\"\n");
  FakeOf(L::MSSql);
  EXPECT_EQ(Read(*metadata->GetTables("", "dbo", "it's%", {"TABLE", "VIEW"}), columns), expected);
  EXPECT_EQ(fake.Sent(), ""); // from the cache
  Answer(fake, {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}, {});
  EXPECT_TRUE(Read(*metadata->GetTables("c", "", "", {}), columns).empty());
  EXPECT_EQ(fake.Sent(), "exec sp_tables null, null, 'c', null\n");
}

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
  Answer(fake, {"#colid", "name", "#type", "#status", "#iscomputed"},
         {{"1", "id", "56", "128", "0"},
          {"2", "total", "60", "8", "1"},
          {"3", "memo", "35", "8", "0"},
          {"4", "name", "39", "0", "0"}});
  auto columns = metadata->GetColumns("", "", "t", "");
  EXPECT_EQ(fake.Sent(),
            "exec sp_columns 't', null, null, null\n"
            "select c.colid, c.name, c.type, c.prec, c.scale, c.colstat, c.status, c.iscomputed "
            "from syscolumns c inner join sysobjects o on (o.id = c.id) where o.name = 't' order "
            "by colid\n");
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
  Answer(fake, {"DATABASE_NAME", "#DATABASE_SIZE"}, {{"master", "10"}, {"vendas", "20"}});
  EXPECT_EQ(Read(*metadata->GetCatalogs(), {"TABLE_CAT"}), (Lines{"master", "vendas"}));
  EXPECT_EQ(fake.Sent(), "exec sp_pkeys 't', 'dbo', 'vendas'\n"
                         "select name as TABLE_OWNER from sysusers where islogin = 1\n"
                         "exec sp_databases\n");
  FakeOf(L::MSSql);
  EXPECT_EQ(Read(*metadata->GetTableTypes(), {"TABLE_TYPE"}),
            (Lines{"SYSTEM TABLE", "TABLE", "VIEW"}));
  EXPECT_EQ(fake.Sent(), "");
}

TEST(DbDBLibMetadata, MsSqlProcedureColumnsMapTheirKinds) {
  auto metadata = Open(L::MSSql)->GetMetadata();
  Fake &fake = FakeOf(L::MSSql);
  std::vector<std::vector<std::string>> rows;
  for (const char *type : {"0", "1", "2", "3", "4", "5", "7"})
    rows.push_back({"vendas", "dbo", "p;1", type, "4", "int", "YES"});
  AnswerWith(fake,
             {"PROCEDURE_QUALIFIER", "PROCEDURE_OWNER", "PROCEDURE_NAME", "#COLUMN_TYPE",
              "#DATA_TYPE", "TYPE_NAME", "IS_NULLABLE"},
             rows, {"COLUMN_NAME", "#PRECISION", "#LENGTH", "#SCALE", "#RADIX", "REMARKS"});
  EXPECT_EQ(Read(*metadata->GetProcedureColumns("", "", "p", "@a"),
                 {"PROCEDURE_CAT", "COLUMN_TYPE", "DATA_TYPE", "NULLABLE"}),
            [] { // ODBC's 4 is an integer
              Lines lines;
              const std::string integer = std::to_string(static_cast<int>(TDbSQLType::stInteger));
              for (const char *type : {"0", "1", "3", "0", "3", "4", "0"})
                lines.push_back(std::string("vendas|") + type + "|" + integer + "|1");
              return lines;
            }());
  EXPECT_EQ(fake.Sent(), "exec sp_sproc_columns 'p', null, null, '@a'\n");
  Answer(fake, {"PROCEDURE_QUALIFIER", "PROCEDURE_OWNER", "PROCEDURE_NAME", "REMARKS"},
         {{"vendas", "dbo", "p;1", "~"}});
  EXPECT_EQ(
      Read(*metadata->GetProcedures("", "", "p%"),
           {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "REMARKS", "PROCEDURE_TYPE"}),
      Lines{"vendas|dbo|p;1|~|0"});
}

TEST(DbDBLibMetadata, AFailingProcedureCachesNothing) {
  auto metadata = Open(L::MSSql)->GetMetadata();
  Fake &fake = FakeOf(L::MSSql);
  fake.batch(1);
  fake.message(2812, 1, 16, "Could not find stored procedure 'sp_pkeys'.", "srv", "", 1);
  EXPECT_THROW(metadata->GetPrimaryKeys("", "", "t"), runtime::Exception);
  Answer(fake,
         {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "#KEY_SEQ", "PK_NAME"},
         {{"vendas", "dbo", "t", "id", "1", "pk_t"}});
  EXPECT_EQ(Read(*metadata->GetPrimaryKeys("", "", "t"), {"COLUMN_NAME"}), Lines{"id"});
  EXPECT_EQ(fake.Sent(), "exec sp_pkeys 't', null, null\nexec sp_pkeys 't', null, null\n");
}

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
  EXPECT_EQ(fake.Sent(), "exec sp_jdbc_tables 't%', null, 'vendas', \"'TABLE'\"\n"
                         "exec sp_jdbc_getschemas\n"
                         "exec sp_jdbc_getcatalogs\n"
                         "exec sp_jdbc_primarykey 'vendas', 'dbo', 't'\n");
}

TEST(DbDBLibMetadata, SybaseColumnsLeaveCatalogAndSchemaEmpty) {
  auto metadata = Open(L::Sybase)->GetMetadata();
  Fake &fake = FakeOf(L::Sybase);
  AnswerWith(fake,
             {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "#COLUMN_SIZE", "#NULLABLE",
              "IS_NULLABLE", "#ORDINAL_POSITION"},
             {{"vendas", "dbo", "t", "id", "4", "0", "NO", "1"},
              {"vendas", "dbo", "t", "memo", "16", "1", "YES", "2"},
              {"vendas", "dbo", "t", "ts", "8", "0", "NO", "3"}},
             {"#DATA_TYPE", "TYPE_NAME", "#BUFFER_LENGTH", "#DECIMAL_DIGITS", "#NUM_PREC_RADIX",
              "REMARKS", "COLUMN_DEF", "#SQL_DATA_TYPE", "#SQL_DATETIME_SUB",
              "#CHAR_OCTET_LENGTH"});
  Answer(fake, {"#colid", "name", "#type", "#status"},
         {{"1", "id", "56", "128"}, {"2", "memo", "34", "8"}, {"3", "ts", "37", "0"}});
  auto columns = metadata->GetColumns("", "", "t", "");
  EXPECT_EQ(fake.Sent(), "exec sp_jdbc_columns 't', null, null, null\n"
                         "select c.colid, c.name, c.type, c.prec, c.scale, c.status from "
                         "syscolumns c inner join sysobjects o on (o.id = c.id) where o.name = "
                         "'t' order by colid\n");
  ASSERT_TRUE(columns->Next());
  EXPECT_EQ(columns->GetStringByName("TABLE_CAT"), "");
  EXPECT_FALSE(columns->WasNull());
  EXPECT_EQ(columns->GetStringByName("TABLE_SCHEM"), "");
  EXPECT_FALSE(columns->WasNull());
  columns->BeforeFirst();
  EXPECT_EQ(Read(*columns, {"COLUMN_NAME", "DATA_TYPE", "COLUMN_SIZE", "NULLABLE", "IS_NULLABLE",
                            "AUTO_INCREMENT", "SEARCHABLE", "WRITABLE", "READONLY"}),
            (Lines{"id|~|4|1|YES|True|True|False|True", "memo|~|16|1|YES|False|False|True|False",
                   "ts|~|8|0|NO|False|True|False|True"}));
}
