// The Oracle catalog over the test client library: the query texts read back
// from its call log, the answers mapped from the rows its scripts give.
#include <gtest/gtest.h>

#include "db/drivers/oracle/metadata.h"

#include "db/drivers/oracle/connection.h"
#include "db/drivers/oracle/tests/fake_control.h"
#include "platform/testing/test_support.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::oracle;
using vekt::testing::MessageOf;
using enum TDbSQLType;

namespace {
// A described column of a scripted query: name, Oracle type, size,
// precision, scale.
struct TColumn {
  const char *Name;
  // The five fields are filled by position, both in the helpers below and in literal rows such as
  // {"DATA_DEFAULT", 8, 0, 0, 0}. The last four are plain ints, so a change of their order would
  // compile and silently describe other columns.
  int Type, Size, Precision, Scale;
};
using TRows = std::vector<std::vector<const char *>>;

// A text column, 128 wide. The width matters: the driver sizes its fetch buffer from it, and a
// value that does not fit makes the fetch fail instead of being cut. The longest text scripted
// here, "TIMESTAMP(6) WITH TIME ZONE", has 27 characters.
const TColumn Text(const char *name) {
  return {name, 1, 128, 0, 0};
}
// A NUMBER without declared precision, which is described with scale -127. The driver fetches such
// a column as a double, and whole values still read back as plain digits: a scripted "22" comes
// out as "22".
const TColumn Number(const char *name) {
  return {name, 2, 22, 0, -127};
}

// The expected texts must match to the last space, because the same string is the key under which
// rows are scripted and the entry looked for in the call log. An empty schema pattern shows up
// here as LIKE '%'. The four selects give the same five columns in the same order, as a UNION of
// them requires.
const std::string TableSelect =
    "SELECT NULL AS TABLE_CAT, OWNER AS TABLE_SCHEM, TABLE_NAME, 'TABLE' AS TABLE_TYPE, NULL AS "
    "REMARKS FROM SYS.ALL_TABLES WHERE OWNER LIKE '%' AND TABLE_NAME LIKE 'EMP%'";
// SYNONYM_NAME is renamed to TABLE_NAME because a UNION takes its column names from its first
// select. The alias therefore matters as soon as this select stands first or alone.
const std::string SynonymSelect =
    "SELECT NULL AS TABLE_CAT, OWNER AS TABLE_SCHEM, SYNONYM_NAME AS TABLE_NAME, 'SYNONYM' AS "
    "TABLE_TYPE, NULL AS REMARKS FROM SYS.ALL_SYNONYMS WHERE OWNER LIKE '%' AND SYNONYM_NAME LIKE "
    "'EMP%'";
const std::string ViewSelect =
    "SELECT NULL AS TABLE_CAT, OWNER AS TABLE_SCHEM, VIEW_NAME AS TABLE_NAME, 'VIEW' AS "
    "TABLE_TYPE, NULL AS REMARKS FROM SYS.ALL_VIEWS WHERE OWNER LIKE '%' AND VIEW_NAME LIKE "
    "'EMP%'";
// The owner column has another name in the sequences view, so both the select list and the filter
// use SEQUENCE_OWNER where the other three use OWNER.
const std::string SequenceSelect =
    "SELECT NULL AS TABLE_CAT, SEQUENCE_OWNER AS TABLE_SCHEM, SEQUENCE_NAME AS TABLE_NAME, "
    "'SEQUENCE' AS TABLE_TYPE, NULL AS REMARKS FROM SYS.ALL_SEQUENCES WHERE SEQUENCE_OWNER LIKE "
    "'%' AND SEQUENCE_NAME LIKE 'EMP%'";

// Builds the expected column query from patterns that are already in their final form. Nothing is
// escaped or defaulted here: a caller passes "%" where the driver was given an empty name, and
// "O''Brien" where it was given O'Brien. That way the test states the driver's conversion instead
// of repeating it.
std::string ColumnsQuery(const std::string &schema, const std::string &table,
                         const std::string &column) {
  return "SELECT NULL, OWNER, TABLE_NAME, COLUMN_NAME, NULL, DATA_TYPE, DATA_LENGTH, NULL, "
         "DATA_PRECISION, DATA_SCALE, NULLABLE, NULL, DATA_DEFAULT, NULL, NULL, NULL, COLUMN_ID, "
         "NULLABLE FROM SYS.ALL_TAB_COLUMNS WHERE OWNER LIKE '" +
         schema + "' AND TABLE_NAME LIKE '" + table + "' AND COLUMN_NAME LIKE '" + column + "'";
}
// One entry for each of the 18 selected expressions, in the order of the select list, since the
// driver maps them by position. NULLABLE stands at 11 and again at 18, because the answer gives it
// once as a number and once as YES or NO. DATA_DEFAULT is of type 8, which the driver reads as a
// text stream, so its described size of 0 does no harm.
const std::vector<TColumn> ColumnsColumns = {Text("NULL"),
                                             Text("OWNER"),
                                             Text("TABLE_NAME"),
                                             Text("COLUMN_NAME"),
                                             Text("NULL"),
                                             Text("DATA_TYPE"),
                                             Number("DATA_LENGTH"),
                                             Text("NULL"),
                                             Number("DATA_PRECISION"),
                                             Number("DATA_SCALE"),
                                             Text("NULLABLE"),
                                             Text("NULL"),
                                             {"DATA_DEFAULT", 8, 0, 0, 0},
                                             Text("NULL"),
                                             Text("NULL"),
                                             Text("NULL"),
                                             Number("COLUMN_ID"),
                                             Text("NULLABLE")};

// The fixed part of the key query. A primary key is recognised by its index: unique, generated,
// and named by the pattern SYS_%. The text ends without a space, so whatever a test appends, a
// further AND or the ORDER BY, has to begin with one.
const std::string PrimaryKeysQuery =
    "SELECT NULL AS TABLE_CAT, A.OWNER AS TABLE_SCHEM, A.TABLE_NAME, B.COLUMN_NAME, "
    "B.COLUMN_POSITION AS KEY_SEQ, A.INDEX_NAME AS PK_NAME FROM ALL_INDEXES A, ALL_IND_COLUMNS B "
    "WHERE A.OWNER=B.INDEX_OWNER AND A.INDEX_NAME=B.INDEX_NAME AND A.TABLE_OWNER=B.TABLE_OWNER AND "
    "A.TABLE_NAME=B.TABLE_NAME AND A.UNIQUENESS='UNIQUE' AND A.GENERATED='Y' AND A.INDEX_NAME "
    "LIKE 'SYS_%'";
const std::vector<TColumn> PrimaryKeysColumns = {Text("TABLE_CAT"),  Text("TABLE_SCHEM"),
                                                 Text("TABLE_NAME"), Text("COLUMN_NAME"),
                                                 Number("KEY_SEQ"),  Text("PK_NAME")};

// Thirteen expressions, three of them the constants 3, 0 and 0 at positions 7, 11 and 12.
// UNIQUENESS at 4 and DESCEND at 10 are the two whose words the driver translates, so their
// scripted values differ from the expected ones. As with the key query, restrictions and the ORDER
// BY are appended with a leading space.
const std::string IndexQuery =
    "SELECT NULL, A.OWNER, A.TABLE_NAME, A.UNIQUENESS, NULL, A.INDEX_NAME, 3, B.COLUMN_POSITION, "
    "B.COLUMN_NAME, B.DESCEND, 0, 0, NULL FROM ALL_INDEXES A, ALL_IND_COLUMNS B WHERE "
    "A.OWNER=B.INDEX_OWNER AND A.INDEX_NAME=B.INDEX_NAME AND A.TABLE_OWNER=B.TABLE_OWNER AND "
    "A.TABLE_NAME=B.TABLE_NAME";

// Holds a connection over the scripted client library and the metadata object taken from it. A
// test scripts the answers with Script, calls the metadata, then compares the rows through Rows
// and the query texts through Sent. Because gtest makes a new fixture for each test, the answers
// cached by one test's metadata object cannot reach another.
class DbOracleMetadata : public ::testing::Test {
protected:
  // The order matters. The reset drops what an earlier test scripted, and the session has to be
  // known to the fake before Connect logs in with it. The log is cleared last, so that the calls
  // made while connecting do not count in the tests, one of which expects a wholly empty log.
  void SetUp() override {
    fake_.reset();
    fake_.session("XE", "scott", "tiger", nullptr);
    connection_ = driver_->Connect("zdbc:oracle://h/XE?username=scott;password=tiger", nullptr);
    metadata_ = connection_->GetMetadata();
    fake_.clearLog();
  }
  // Both pointers are let go before the count, metadata first. The members would otherwise be
  // destroyed after TearDown, and the handles of a connection still open would be counted as
  // leaked. Result sets and statements are locals of the test body and are gone by now.
  void TearDown() override {
    metadata_.reset();
    connection_.reset();
    EXPECT_EQ(fake_.liveHandles(), 0) << "handles or descriptors left behind";
  }

  // Columns are added in list order, and that order gives them their positions. The values of a
  // row have to follow it too. A nullptr is a SQL NULL, and an empty list of rows describes a
  // query that runs but yields nothing.
  void Script(const std::string &sql, const std::vector<TColumn> &columns, const TRows &rows) {
    for (const TColumn &column : columns)
      fake_.column(sql.c_str(), column.Name, column.Type, column.Size, column.Precision,
                   column.Scale);
    for (const auto &row : rows)
      fake_.row(sql.c_str(), row.data(), static_cast<int>(row.size()));
  }
  // The texts prepared since the log was last cleared.
  std::vector<std::string> Sent() const {
    std::vector<std::string> texts;
    const std::string log = fake_.Log();
    const std::string head = "OCIStmtPrepare ";
    for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
      // An example with the empty text: the line is "OCIStmtPrepare " (15 characters) followed by
      // " 1 0" (4), so 19 - 15 - 4 leaves a length of 0 and "" is recorded. The refused query of
      // the tables test depends on this. The search stops at the first line break, so a query text
      // that contains one would come out cut; the queries here have none.
      const size_t end = log.find('\n', at);
      // Each line ends with the language and mode: " 1 0".
      texts.push_back(log.substr(at + head.size(), end - at - head.size() - 4));
    }
    return texts;
  }
  // Every row of \p rows as "a|b|..." texts, nulls as "~".
  static std::vector<std::string> Rows(IDbResultSet &rows, int columns) {
    std::vector<std::string> result;
    // Reads from the current position to the end, so the set is used up afterwards.
    while (rows.Next()) {
      std::string line;
      for (int i = 1; i <= columns; ++i) {
        // The value has to be fetched before WasNull is asked, since WasNull speaks of the last
        // value read. A null reads as an empty string, and without the "~" the two could not be
        // told apart in the result.
        const std::string value = rows.GetString(i);
        line += (i > 1 ? "|" : "") + (rows.WasNull() ? std::string("~") : value);
      }
      result.push_back(line);
    }
    return result;
  }

  // Members are initialised in this order, so the test library is in place before the driver is
  // made. This is a reference to an object that lives outside the fixture, which is why SetUp has
  // to reset it.
  oracle::testing::Fake &fake_ = oracle::testing::LoadFake();
  std::shared_ptr<TDbOracleDriver> driver_ = std::make_shared<TDbOracleDriver>();
  std::shared_ptr<IDbConnection> connection_;
  std::shared_ptr<IDbDatabaseMetadata> metadata_;
};
} // namespace

TEST_F(DbOracleMetadata, AnswersOfOracle) {
  // The lambdas below capture this reference, so they must not outlive metadata_. They run in the
  // loop of this same test.
  IDbDatabaseMetadata &m = *metadata_;
  using T = TDbTransactIsolationLevel;
  // The question is kept as a function, not as its result, so it is asked inside the loop and a
  // mismatch is reported under its Name. Related flags are joined into one string of digits, which
  // shows in a single failure message which of them changed.
  struct {
    const char *Name;
    std::function<std::string()> Answer;
    std::string Expected;
  } cases[] = {
      {"product", [&] { return m.GetDatabaseProductName(); }, "Oracle"},
      {"version", [&] { return m.GetDatabaseProductVersion(); }, ""},
      {"driver", [&] { return m.GetDriverName(); }, "Vekt Database Connectivity Driver for Oracle"},
      {"driver version", [&] { return m.GetDriverVersion(); }, "1.0"},
      {"keywords", [&] { return m.GetSQLKeywords(); },
       "ACCESS,ADD,ALTER,AUDIT,CLUSTER,COLUMN,COMMENT,COMPRESS,CONNECT,DATE,DROP,EXCLUSIVE,FILE,"
       "IDENTIFIED,IMMEDIATE,INCREMENT,INDEX,INITIAL,INTERSECT,LEVEL,LOCK,LONG,MAXEXTENTS,MINUS,"
       "MODE,NOAUDIT,NOCOMPRESS,NOWAIT,NUMBER,OFFLINE,ONLINE,PCTFREE,PRIOR"},
      {"numeric functions", [&] { return m.GetNumericFunctions(); },
       "ABS,ACOS,ASIN,ATAN,ATAN2,CEILING,COS,EXP,FLOOR,LOG,LOG10,MOD,PI,POWER,ROUND,SIGN,SIN,SQRT,"
       "TAN,TRUNCATE"},
      {"string functions", [&] { return m.GetStringFunctions(); },
       "ASCII,CHAR,CONCAT,LCASE,LENGTH,LTRIM,REPLACE,RTRIM,SOUNDEX,SUBSTRING,UCASE"},
      {"system functions", [&] { return m.GetSystemFunctions(); }, "USER"},
      {"date functions", [&] { return m.GetTimeDateFunctions(); },
       "CURDATE,CURTIME,DAYOFMONTH,HOUR,MINUTE,MONTH,NOW,SECOND,YEAR"},
      {"escape", [&] { return m.GetSearchStringEscape(); }, "//"},
      {"extra characters", [&] { return m.GetExtraNameCharacters(); }, "$#"},
      {"terms",
       [&] {
         return m.GetSchemaTerm() + "/" + m.GetProcedureTerm() + "/" + m.GetCatalogTerm() + "/" +
                m.GetCatalogSeparator();
       },
       "schema/procedure//"},
      {"quote", [&] { return m.GetIdentifierQuoteString(); }, "\""},
      {"result set types: forward-only, scroll-insensitive",
       [&] {
         // std::to_string turns a bool into "1" or "0". The expected "10" says that scrolling is
         // not offered natively; a statement asked for a scrolling set wraps the rows in the row
         // cache instead.
         return std::to_string(m.SupportsResultSetType(rtForwardOnly)) +
                std::to_string(m.SupportsResultSetType(rtScrollInsensitive));
       },
       "10"},
      {"concurrency: forward-only read-only and updatable, scrolling read-only",
       [&] {
         return std::to_string(m.SupportsResultSetConcurrency(rtForwardOnly, rcReadOnly)) +
                std::to_string(m.SupportsResultSetConcurrency(rtForwardOnly, rcUpdatable)) +
                std::to_string(m.SupportsResultSetConcurrency(rtScrollInsensitive, rcReadOnly));
       },
       "100"},
      {"isolation levels: none, uncommitted, committed, repeatable, serializable",
       [&] {
         std::string flags;
         // The digits follow the order of this list: "10111" means that read uncommitted, the
         // second, is the one level refused.
         for (T level : {T::tiNone, T::tiReadUncommitted, T::tiReadCommitted, T::tiRepeatableRead,
                         T::tiSerializable})
           flags += m.SupportsTransactionIsolationLevel(level) ? "1" : "0";
         return flags;
       },
       "10111"},
      {"default isolation",
       [&] { return std::to_string(static_cast<int>(m.GetDefaultTransactionIsolation())); },
       std::to_string(static_cast<int>(T::tiReadCommitted))},
      {"identifiers: upper, lower, mixed; quoted upper, lower, mixed",
       [&] {
         // "100001" reads as two groups of three. Unquoted names are stored in upper case and
         // quoted ones keep their mixed case. This is the rule by which a column named Doc is
         // reported as case-sensitive further down.
         return std::to_string(m.StoresUpperCaseIdentifiers()) +
                std::to_string(m.StoresLowerCaseIdentifiers()) +
                std::to_string(m.StoresMixedCaseIdentifiers()) +
                std::to_string(m.StoresUpperCaseQuotedIdentifiers()) +
                std::to_string(m.StoresLowerCaseQuotedIdentifiers()) +
                std::to_string(m.StoresMixedCaseQuotedIdentifiers());
       },
       "100001"},
      {"nulls sort high, low, at start, at end",
       [&] {
         return std::to_string(m.NullsAreSortedHigh()) + std::to_string(m.NullsAreSortedLow()) +
                std::to_string(m.NullsAreSortedAtStart()) + std::to_string(m.NullsAreSortedAtEnd());
       },
       "1000"},
      {"schemas in: manipulation, calls, tables, indexes, privileges; catalogs in the same",
       [&] {
         // The first five digits are the schema answers, the last five the catalog answers in the
         // same order. Schemas are accepted in all five places and catalogs in none, which agrees
         // with the empty catalog term above.
         return std::to_string(m.SupportsSchemasInDataManipulation()) +
                std::to_string(m.SupportsSchemasInProcedureCalls()) +
                std::to_string(m.SupportsSchemasInTableDefinitions()) +
                std::to_string(m.SupportsSchemasInIndexDefinitions()) +
                std::to_string(m.SupportsSchemasInPrivilegeDefinitions()) +
                std::to_string(m.SupportsCatalogsInDataManipulation()) +
                std::to_string(m.SupportsCatalogsInProcedureCalls()) +
                std::to_string(m.SupportsCatalogsInTableDefinitions()) +
                std::to_string(m.SupportsCatalogsInIndexDefinitions()) +
                std::to_string(m.SupportsCatalogsInPrivilegeDefinitions());
       },
       "1111100000"},
      {"SQL: select for update, procedures, subqueries x5, union, union all, multiple results",
       [&] {
         // Ten flags in the order of the row's name. The single 0 at the end is for multiple
         // result sets.
         return std::to_string(m.SupportsSelectForUpdate()) +
                std::to_string(m.SupportsStoredProcedures()) +
                std::to_string(m.SupportsSubqueriesInComparisons()) +
                std::to_string(m.SupportsSubqueriesInExists()) +
                std::to_string(m.SupportsSubqueriesInIns()) +
                std::to_string(m.SupportsSubqueriesInQuantifieds()) +
                std::to_string(m.SupportsCorrelatedSubqueries()) +
                std::to_string(m.SupportsUnion()) + std::to_string(m.SupportsUnionAll()) +
                std::to_string(m.SupportsMultipleResultSets());
       },
       "1111111110"},
      {"grammar: group by beyond select, integrity, ANSI-92 intermediate and full",
       [&] {
         return std::to_string(m.SupportsGroupByBeyondSelect()) +
                std::to_string(m.SupportsIntegrityEnhancementFacility()) +
                std::to_string(m.SupportsANSI92IntermediateSQL()) +
                std::to_string(m.SupportsANSI92FullSQL());
       },
       "1100"},
      {"definitions and transactions: both, manipulation only, commits, local files",
       [&] {
         // The answers depend on one another: a definition commits the running transaction, so
         // definitions and manipulation cannot share one, and manipulation alone is supported.
         // Hence "0110".
         return std::to_string(m.SupportsDataDefinitionAndDataManipulationTransactions()) +
                std::to_string(m.SupportsDataManipulationTransactionsOnly()) +
                std::to_string(m.DataDefinitionCausesTransactionCommit()) +
                std::to_string(m.UsesLocalFiles());
       },
       "0110"},
      {"limits: binary and char literal, column, index columns, table columns, schema, "
       "procedure, table, user names",
       [&] {
         std::string limits;
         // Nine limits, each followed by a space, so the expected text ends with one as well.
         for (int limit :
              {m.GetMaxBinaryLiteralLength(), m.GetMaxCharLiteralLength(),
               m.GetMaxColumnNameLength(), m.GetMaxColumnsInIndex(), m.GetMaxColumnsInTable(),
               m.GetMaxSchemaNameLength(), m.GetMaxProcedureNameLength(), m.GetMaxTableNameLength(),
               m.GetMaxUserNameLength()})
           limits += std::to_string(limit) + " ";
         return limits;
       },
       "2000 4000 30 32 1000 30 30 30 30 "},
  };
  for (const auto &row : cases)
    EXPECT_EQ(row.Answer(), row.Expected) << row.Name;
  EXPECT_EQ(fake_.Log(), ""); // nothing asked of the server
}

TEST_F(DbOracleMetadata, TypeNamesMapToTheDriversTypes) {
  // Precision and scale decide the type for NUMBER. With scale 0, precision 2 gives a byte, 3 and
  // 4 a short, 9 an integer, 10 a long, and 0 (none declared) a long too; a scale of 2 gives a
  // double. The lower-case varchar2 shows that case is ignored, and the TIMESTAMP rows that a
  // precision or zone inside the name does not hinder the match. A name not known gives stUnknown
  // instead of an error.
  struct {
    const char *Name;
    int Precision, Scale;
    TDbSQLType Expected;
  } cases[] = {
      {"CHAR", 0, 0, stString},
      {"varchar2", 0, 0, stString},
      {"NCHAR", 0, 0, stUnicodeString},
      {"NVARCHAR2", 0, 0, stUnicodeString},
      {"FLOAT", 126, 0, stDouble},
      {"DATE", 0, 0, stDate},
      {"BLOB", 0, 0, stBinaryStream},
      {"RAW", 0, 0, stBinaryStream},
      {"LONG RAW", 0, 0, stBinaryStream},
      {"CLOB", 0, 0, stAsciiStream},
      {"LONG", 0, 0, stAsciiStream},
      {"NCLOB", 0, 0, stUnicodeStream},
      {"TIMESTAMP(6)", 0, 0, stTimestamp},
      {"TIMESTAMP(6) WITH TIME ZONE", 0, 0, stTimestamp},
      {"NUMBER", 8, 2, stDouble},
      {"NUMBER", 0, 0, stLong},
      {"NUMBER", 2, 0, stByte},
      {"NUMBER", 3, 0, stShort},
      {"NUMBER", 4, 0, stShort},
      {"NUMBER", 9, 0, stInteger},
      {"NUMBER", 10, 0, stLong},
      {"XMLTYPE", 0, 0, stUnknown},
  };
  for (const auto &row : cases)
    EXPECT_EQ(ConvertOracleTypeToSQLType(row.Name, row.Precision, row.Scale), row.Expected)
        << row.Name << " " << row.Precision << "," << row.Scale;
}

TEST_F(DbOracleMetadata, TablesUnionTheKindsAskedFor) {
  const std::vector<TColumn> columns = {Text("TABLE_CAT"), Text("TABLE_SCHEM"), Text("TABLE_NAME"),
                                        Text("TABLE_TYPE"), Text("REMARKS")};
  // An empty list of kinds means all four, in this fixed order.
  const std::string all =
      TableSelect + " UNION " + SynonymSelect + " UNION " + ViewSelect + " UNION " + SequenceSelect;
  Script(all, columns, {{nullptr, "SCOTT", "EMP", "TABLE", nullptr}});
  auto tables = metadata_->GetTables("", "", "EMP%", {});
  EXPECT_EQ(Rows(*tables, 5), std::vector<std::string>{"~|SCOTT|EMP|TABLE|~"});
  EXPECT_EQ(Sent(), std::vector<std::string>{all});

  // Asked again: the cached answer; "%" for "" is another key, the same text.
  fake_.clearLog();
  tables = metadata_->GetTables("", "", "EMP%", {});
  EXPECT_EQ(Rows(*tables, 5).size(), 1u);
  EXPECT_EQ(Sent(), std::vector<std::string>{});
  metadata_->GetTables("", "%", "EMP%", {});
  EXPECT_EQ(Sent(), std::vector<std::string>{all});

  // Two kinds in lower case: TABLE first.
  fake_.clearLog();
  // The kinds are passed as view, table, yet TABLE comes first: neither the order nor the case of
  // the caller's list reaches the query text.
  Script(TableSelect + " UNION " + ViewSelect, columns, {});
  EXPECT_FALSE(metadata_->GetTables("", "", "EMP%", {"view", "table"})->Next());
  EXPECT_EQ(Sent(), std::vector<std::string>{TableSelect + " UNION " + ViewSelect});

  // None of the four: the empty text, refused, and nothing cached.
  for (int i = 0; i < 2; ++i) {
    // The second pass is what proves that nothing was cached. Had the failure left an entry under
    // this key, the log would stay empty on that pass instead of showing the empty text again.
    fake_.clearLog();
    EXPECT_EQ(MessageOf<EDbSQLException>([&] { metadata_->GetTables("", "", "EMP%", {"INDEX"}); }),
              "SQL Error: ORA-00900: invalid SQL statement");
    EXPECT_EQ(Sent(), std::vector<std::string>{""});
  }

  auto types = metadata_->GetTableTypes();
  EXPECT_EQ(Rows(*types, 1), (std::vector<std::string>{"TABLE", "SYNONYM", "VIEW", "SEQUENCE"}));
  Script("SELECT USERNAME AS TABLE_SCHEM FROM SYS.ALL_USERS", {Text("TABLE_SCHEM")},
         {{"SCOTT"}, {"SYS"}});
  // The temporary result set lives until the end of the full expression, so it is safe to
  // dereference it while Rows reads it.
  EXPECT_EQ(Rows(*metadata_->GetSchemas(), 1), (std::vector<std::string>{"SCOTT", "SYS"}));
}

TEST_F(DbOracleMetadata, ColumnsMapRowByRow) {
  // The column pattern is passed as "" below and appears in the query as "%".
  const std::string sql = ColumnsQuery("SCOTT", "EMP", "%");
  // Each row brings another path of the type mapping. ID is NUMBER(3,0) and becomes a short.
  // COUNTER has neither precision nor scale, both read as 0, and becomes a long. HIRED carries its
  // precision inside the type name, and Doc has a type the driver does not know.
  Script(sql, ColumnsColumns,
         {
             {nullptr, "SCOTT", "EMP", "ID", nullptr, "NUMBER", "22", nullptr, "3", "0", "N",
              nullptr, nullptr, nullptr, nullptr, nullptr, "1", "N"},
             {nullptr, "SCOTT", "EMP", "SALARY", nullptr, "NUMBER", "22", nullptr, "8", "2", "Y",
              nullptr, "0", nullptr, nullptr, nullptr, "2", "Y"},
             {nullptr, "SCOTT", "EMP", "COUNTER", nullptr, "NUMBER", "22", nullptr, nullptr,
              nullptr, "Y", nullptr, nullptr, nullptr, nullptr, nullptr, "3", "Y"},
             {nullptr, "SCOTT", "EMP", "HIRED", nullptr, "TIMESTAMP(6) WITH TIME ZONE", "13",
              nullptr, nullptr, "6", "Y", nullptr, nullptr, nullptr, nullptr, nullptr, "4", "Y"},
             {nullptr, "SCOTT", "EMP", "NAME", nullptr, "NVARCHAR2", "60", nullptr, nullptr,
              nullptr, "Y", nullptr, nullptr, nullptr, nullptr, nullptr, "5", "Y"},
             {nullptr, "SCOTT", "EMP", "NOTES", nullptr, "NCLOB", "4000", nullptr, nullptr, nullptr,
              "Y", nullptr, nullptr, nullptr, nullptr, nullptr, "6", "Y"},
             {nullptr, "SCOTT", "EMP", "Doc", nullptr, "XMLTYPE", "2000", nullptr, nullptr, nullptr,
              "Y", nullptr, nullptr, nullptr, nullptr, nullptr, "7", "Y"},
         });
  auto columns = metadata_->GetColumns("", "SCOTT", "EMP", "");
  EXPECT_EQ(Sent(), std::vector<std::string>{sql});
  // Columns 1 to 18 as texts, then the six flags as 0/1.
  std::vector<std::string> rows;
  // Rows is not used here because the flags that follow column 18 are read by name.
  while (columns->Next()) {
    std::string line;
    for (int i = 1; i <= 18; ++i) {
      const std::string value = columns->GetString(i);
      line += (columns->WasNull() ? std::string("~") : value) + "|";
    }
    for (const char *flag : {"AUTO_INCREMENT", "CASE_SENSITIVE", "SEARCHABLE", "WRITABLE",
                             "DEFINITELYWRITABLE", "READONLY"}) {
      const bool value = columns->GetBooleanByName(flag);
      // The flags take one character each, without separators. "~01110" means AUTO_INCREMENT is
      // null, CASE_SENSITIVE is 0, the next three are 1 and READONLY is 0.
      line += columns->WasNull() ? "~" : std::to_string(value);
    }
    rows.push_back(line);
  }
  const auto type = [](TDbSQLType t) { return std::to_string(static_cast<int>(t)); };
  // Taking ID as the example: the null at position 5 is filled with the mapped type, "N" becomes 0
  // at position 11 and NO at position 18, and the other columns pass through unchanged. For a "Y"
  // the same two positions read 1 and YES.
  EXPECT_EQ(
      rows,
      (std::vector<std::string>{
          "~|SCOTT|EMP|ID|" + type(stShort) + "|NUMBER|22|~|3|0|0|~|~|~|~|~|1|NO|~01110",
          "~|SCOTT|EMP|SALARY|" + type(stDouble) + "|NUMBER|22|~|8|2|1|~|0|~|~|~|2|YES|~01110",
          "~|SCOTT|EMP|COUNTER|" + type(stLong) + "|NUMBER|22|~|~|~|1|~|~|~|~|~|3|YES|~01110",
          "~|SCOTT|EMP|HIRED|" + type(stTimestamp) +
              "|TIMESTAMP(6) WITH TIME ZONE|13|~|~|6|1|~|~|~|~|~|4|YES|~01110",
          "~|SCOTT|EMP|NAME|" + type(stUnicodeString) +
              "|NVARCHAR2|60|~|~|~|1|~|~|~|~|~|5|YES|~01110",
          "~|SCOTT|EMP|NOTES|" + type(stUnicodeStream) +
              "|NCLOB|4000|~|~|~|1|~|~|~|~|~|6|YES|~01110",
          // a mixed-case name is case-sensitive
          "~|SCOTT|EMP|Doc|" + type(stUnknown) + "|XMLTYPE|2000|~|~|~|1|~|~|~|~|~|7|YES|~11110",
      }));

  // A quote in a name is doubled in the text.
  fake_.clearLog();
  // Scripted under the doubled quote but asked for with a single one, so the two meet only if the
  // driver does the doubling.
  Script(ColumnsQuery("%", "O''Brien", "%"), ColumnsColumns, {});
  EXPECT_FALSE(metadata_->GetColumns("", "", "O'Brien", "")->Next());
  EXPECT_EQ(Sent(), std::vector<std::string>{ColumnsQuery("%", "O''Brien", "%")});
}

TEST_F(DbOracleMetadata, PrivilegesKeysAndIndexes) {
  // Ends in WHERE with no condition, so each expected condition list starts with a space.
  const std::string columnPrivileges =
      "SELECT NULL AS TABLE_CAT, TABLE_SCHEMA AS TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, GRANTOR, "
      "GRANTEE, PRIVILEGE, GRANTABLE AS IS_GRANTABLE FROM SYS.ALL_COL_PRIVS WHERE";
  const std::vector<TColumn> privilegeColumns = {
      Text("TABLE_CAT"), Text("TABLE_SCHEM"), Text("TABLE_NAME"), Text("COLUMN_NAME"),
      Text("GRANTOR"),   Text("GRANTEE"),     Text("PRIVILEGE"),  Text("IS_GRANTABLE")};
  // Schema and table are compared with =, the column with LIKE, and an empty column pattern
  // becomes '%'.
  Script(columnPrivileges + " TABLE_SCHEMA='SCOTT' AND TABLE_NAME='O''Brien' AND COLUMN_NAME "
                            "LIKE '%'",
         privilegeColumns, {{nullptr, "SCOTT", "O'Brien", "ID", "SCOTT", "ADAMS", "SELECT", "NO"}});
  Script(columnPrivileges + " COLUMN_NAME LIKE 'ID'", privilegeColumns, {});
  EXPECT_EQ(Rows(*metadata_->GetColumnPrivileges("", "SCOTT", "O'Brien", ""), 8),
            std::vector<std::string>{"~|SCOTT|O'Brien|ID|SCOTT|ADAMS|SELECT|NO"});
  // An empty schema or table drops its condition entirely, leaving the column pattern as the sole
  // one. The table privileges below behave differently: there an empty schema stays in the text as
  // LIKE '%'.
  EXPECT_FALSE(metadata_->GetColumnPrivileges("", "", "", "ID")->Next());
  const std::string tablePrivileges =
      "SELECT NULL AS TABLE_CAT, TABLE_SCHEMA AS TABLE_SCHEM, TABLE_NAME, GRANTOR, GRANTEE, "
      "PRIVILEGE, GRANTABLE AS IS_GRANTABLE FROM SYS.ALL_TAB_PRIVS WHERE TABLE_SCHEMA LIKE '%' "
      "AND TABLE_NAME LIKE 'EMP'";
  Script(tablePrivileges,
         {Text("TABLE_CAT"), Text("TABLE_SCHEM"), Text("TABLE_NAME"), Text("GRANTOR"),
          Text("GRANTEE"), Text("PRIVILEGE"), Text("IS_GRANTABLE")},
         {{nullptr, "SCOTT", "EMP", "SCOTT", "ADAMS", "UPDATE", "YES"}});
  EXPECT_EQ(Rows(*metadata_->GetTablePrivileges("", "", "EMP"), 7),
            std::vector<std::string>{"~|SCOTT|EMP|SCOTT|ADAMS|UPDATE|YES"});

  // Primary keys: restricted by schema and table when given.
  const std::string keys = PrimaryKeysQuery + " AND A.OWNER='SCOTT' AND A.TABLE_NAME='EMP' ORDER "
                                              "BY A.INDEX_NAME, B.COLUMN_POSITION";
  Script(keys, PrimaryKeysColumns, {{nullptr, "SCOTT", "EMP", "ID", "1", "SYS_C001"}});
  Script(PrimaryKeysQuery + " ORDER BY A.INDEX_NAME, B.COLUMN_POSITION", PrimaryKeysColumns, {});
  fake_.clearLog();
  EXPECT_EQ(Rows(*metadata_->GetPrimaryKeys("", "SCOTT", "EMP"), 6),
            std::vector<std::string>{"~|SCOTT|EMP|ID|1|SYS_C001"});
  // With neither schema nor table given, the ORDER BY follows the fixed part directly.
  EXPECT_FALSE(metadata_->GetPrimaryKeys("", "", "")->Next());
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        keys, PrimaryKeysQuery + " ORDER BY A.INDEX_NAME, B.COLUMN_POSITION"}));

  // Index columns: uniqueness read from UNIQUE/NONUNIQUE, A only for exactly ASC.
  const std::string unique = IndexQuery + " AND A.TABLE_OWNER='SCOTT' AND A.TABLE_NAME='EMP' AND "
                                          "A.UNIQUENESS='UNIQUE' ORDER BY A.UNIQUENESS DESC, "
                                          "A.INDEX_NAME, B.COLUMN_POSITION";
  const std::string any = IndexQuery + " AND A.TABLE_NAME='EMP' ORDER BY A.UNIQUENESS DESC, "
                                       "A.INDEX_NAME, B.COLUMN_POSITION";
  const std::vector<TColumn> indexColumns = {
      Text("NULL"),        Text("OWNER"),      Text("TABLE_NAME"), Text("UNIQUENESS"),
      Text("NULL"),        Text("INDEX_NAME"), Number("3"),        Number("COLUMN_POSITION"),
      Text("COLUMN_NAME"), Text("DESCEND"),    Number("0"),        Number("0"),
      Text("NULL")};
  Script(unique, indexColumns,
         {{nullptr, "SCOTT", "EMP", "UNIQUE", nullptr, "SYS_C001", "3", "1", "ID", "ASC", "0", "0",
           nullptr}});
  Script(any, indexColumns,
         {{nullptr, "SCOTT", "EMP", "UNIQUE", nullptr, "SYS_C001", "3", "1", "ID", "ASC", "0", "0",
           nullptr},
          {nullptr, "SCOTT", "EMP", "NONUNIQUE", nullptr, "EMP_NAME", "3", "1", "NAME", "DESC", "0",
           "0", nullptr},
          {nullptr, "SCOTT", "EMP", "NONUNIQUE", nullptr, "EMP_NAME", "3", "2", "CITY", "asc", "0",
           "0", nullptr}});
  fake_.clearLog();
  // The fourth column answers the opposite question of its source: UNIQUE becomes False and
  // NONUNIQUE becomes True.
  EXPECT_EQ(Rows(*metadata_->GetIndexInfo("", "SCOTT", "EMP", true, false), 13),
            std::vector<std::string>{"~|SCOTT|EMP|False|~|SYS_C001|3|1|ID|A|0|0|~"});
  // CITY was scripted with "asc" in lower case and comes out as D, since the comparison with ASC
  // is exact.
  EXPECT_EQ(Rows(*metadata_->GetIndexInfo("", "", "EMP", false, true), 13),
            (std::vector<std::string>{"~|SCOTT|EMP|False|~|SYS_C001|3|1|ID|A|0|0|~",
                                      "~|SCOTT|EMP|True|~|EMP_NAME|3|1|NAME|D|0|0|~",
                                      "~|SCOTT|EMP|True|~|EMP_NAME|3|2|CITY|D|0|0|~"}));
  // The approximate flag only enters the key.
  EXPECT_EQ(Rows(*metadata_->GetIndexInfo("", "", "EMP", false, false), 13).size(), 3u);
  // The query text of the last two calls is the same, yet it was sent twice, so the two
  // approximate flags made two cache entries.
  EXPECT_EQ(Sent(), (std::vector<std::string>{unique, any, any}));
}

// With the catalog in place, a query asked for as updatable comes cached, and
// its changes go to the server keyed by the primary key.
TEST_F(DbOracleMetadata, AnUpdatableQueryPostsByItsPrimaryKey) {
  const char *select = "SELECT ID, NAME FROM EMP";
  Script(select, {{"ID", 2, 22, 9, 0}, {"NAME", 1, 30, 0, 0}}, {{"1", "Ann"}, {"2", "Bob"}});
  // The select names no schema, so the catalog is asked with "%" for it. The owner SCOTT found in
  // these rows is what the key query and both posted statements then use.
  Script(ColumnsQuery("%", "EMP", "%"), ColumnsColumns,
         {{nullptr, "SCOTT", "EMP", "ID", nullptr, "NUMBER", "22", nullptr, "9", "0", "N", nullptr,
           nullptr, nullptr, nullptr, nullptr, "1", "N"},
          {nullptr, "SCOTT", "EMP", "NAME", nullptr, "VARCHAR2", "30", nullptr, nullptr, nullptr,
           "Y", nullptr, nullptr, nullptr, nullptr, nullptr, "2", "Y"}});
  const std::string keys = PrimaryKeysQuery + " AND A.OWNER='SCOTT' AND A.TABLE_NAME='EMP' ORDER "
                                              "BY A.INDEX_NAME, B.COLUMN_POSITION";
  Script(keys, PrimaryKeysColumns, {{nullptr, "SCOTT", "EMP", "ID", "1", "SYS_C001"}});
  // NAME alone is set because it is the one column changed. Markers are numbered through the whole
  // text, so the key in the WHERE is :P2 here and :P1 in the delete.
  const char *update = "UPDATE SCOTT.EMP SET NAME=:P1 WHERE ID=:P2";
  const char *remove = "DELETE FROM SCOTT.EMP WHERE ID=:P1";
  fake_.statement(update, 2, 1);
  fake_.statement(remove, 3, 1);

  auto statement = connection_->CreateStatement();
  // Must be set before the query runs, since it decides what kind of result set ExecuteQuery
  // returns.
  statement->SetResultSetConcurrency(rcUpdatable);
  auto rows = statement->ExecuteQuery(select);
  ASSERT_TRUE(rows->Next());
  rows->UpdateString(2, "Eve");
  // Cleared after the query and before the post, so the log below holds the traffic of UpdateRow
  // alone.
  fake_.clearLog();
  rows->UpdateRow();
  // The catalog is consulted at the first post, not when the query is run: columns first, then the
  // key, then the update itself.
  EXPECT_EQ(Sent(), (std::vector<std::string>{ColumnsQuery("%", "EMP", "%"), keys, update}));
  // Texts are logged in quotes and numbers without, so this also checks that the key is bound as a
  // number.
  EXPECT_NE(fake_.Log().find("OCIStmtExecute 1 0 0\n  :1 'Eve'\n  :2 1\n"), std::string::npos)
      << fake_.Log();
  ASSERT_TRUE(rows->Next());
  fake_.clearLog();
  rows->DeleteRow();
  // The delete is the sole text sent: what was learned about columns and key for the update is
  // used again.
  EXPECT_EQ(Sent(), std::vector<std::string>{remove});
  EXPECT_NE(fake_.Log().find("OCIStmtExecute 1 0 0\n  :1 2\n"), std::string::npos) << fake_.Log();
  rows->Close();
  statement->Close();
}
