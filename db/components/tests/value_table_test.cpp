// The value table: texts and values that quoting, client encodings and
// string settings get wrong, written through parameters, through the
// driver's own literals and through the dataset, then read back byte for
// byte through the dataset's fields, filters, Locate and parameters; and the
// values each server holds at the edges of what the program's types hold,
// which read as held or are refused in words. It runs on every server the
// tests start, in each session setting that changes how text is quoted, and
// on SQLite through its shim.
#include <gtest/gtest.h>

#include "db/components/connection.h"
#include "db/components/query.h"
#include "db/components/ro_dataset.h"
#include "db/components/tests/server_targets.h"
#include "db/components/update_sql.h"
#include "db/core/driver_manager.h"
#include "db/core/utilities.h"
#include "db/drivers/interbase/connection.h"
#include "db/drivers/interbase/utils.h"
#include "db/drivers/mysql/connection.h"
#include "db/drivers/mysql/statement.h"
#include "db/drivers/sqlite/connection.h"
#include "db/drivers/sqlite/utils.h"
#include "db/postgresql/connection.h"
#include "db/postgresql/types.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/format.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::components;
using namespace vekt::db::dataset;
using enum TDbSQLType;
using vekt::testing::MessageOf;

namespace {
using TLiteral = std::function<std::string(IDbConnection &, const std::string &)>;

// A value a server holds at an edge of what the program's types hold: the
// type of its column, its SQL literal, the getter of its kind (stTime,
// stDate, stTimestamp, stDouble or stString) and what that reads.
struct TEdgeValue {
  TEdgeValue(std::string name, std::string columnType, std::string literal, TDbSQLType read,
             double number, std::string text = "", bool refused = false)
      : name(std::move(name)), columnType(std::move(columnType)), literal(std::move(literal)),
        read(read), number(number), text(std::move(text)), refused(refused) {}

  std::string name;
  std::string columnType;
  std::string literal;
  TDbSQLType read;
  /// What the getter gives; NaN for NaN.
  double number;
  /// The server's text, which GetString gives and a text field shows (for a
  /// number or a time, when given); or, for a value refused, the refusal.
  std::string text;
  bool refused;
};

// A kind of text column, and whether it keeps a zero byte inside (a blob of
// text does; a string column refuses to be read into).
struct TTextKind {
  std::string columnType;
  bool keepsZeroBytes;
};

// A driver and a session setting the table runs under.
struct TValueTarget {
  std::string name;
  /// Points the connection component at the server; \p folder is the test's
  /// scratch folder.
  std::function<void(TDbConnection &, const std::string &folder)> configure;
  /// Statements run once connected: the session's settings, then the table
  /// dropped if it is there.
  std::vector<std::string> prepare;
  std::string blobType, moneyType;
  /// The server's count of a text column's characters (%s: the column),
  /// which is its length in the program's Windows-1252 bytes.
  std::string textLength;
  /// The server's count of a blob's bytes; empty where blobs are kept in an
  /// encoded form.
  std::string blobLength;
  /// The driver's literal for a text and for bytes; no bytes literal where
  /// the driver writes none.
  TLiteral textLiteral, bytesLiteral;
  /// The start of the driver's refusal of a text with a zero byte inside;
  /// empty where the server keeps it.
  std::string zeroByteRefusal;
  /// A byte-array parameter fills a blob column (on SQLite it is a text).
  bool bytesIntoBlobs;
  /// A catalog call may refuse a name the server cannot take (with
  /// EDbSQLException); else it answers no rows.
  bool catalogMayRefuse;
  std::vector<TEdgeValue> edges;
  /// The server's kinds of text column.
  std::vector<TTextKind> textKinds;
  /// The codepage of a UTF-8 session; empty where the driver has none.
  std::string utf8CodePage;
};

// gtest names a target by its name.
void PrintTo(const TValueTarget &target, std::ostream *out) {
  *out << target.name;
}

std::string Quoted(const std::string &text) {
  return "'" + runtime::StringReplace(text, "'", "''", runtime::rfReplaceAll) + "'";
}

double TimeOfDay(int hour, int minute, int second) {
  return runtime::EncodeTime(hour, minute, second, 0).Value();
}

// Five letters of two bytes each in UTF-8, one in Windows-1252.
const std::string kLetters = "ççççç";

// A JSON text past the 255 bytes unsized texts once got.
std::string LongJson() {
  std::string items;
  for (int i = 1; i <= 30; ++i)
    items +=
        runtime::Format("%s{\"nItem\": %d, \"xProd\": \"PRODUTO %d\"}", i > 1 ? ", " : "", i, i);
  return "{\"det\": [" + items + "]}";
}

// The edges every server with the types has: a time with a fraction of a
// second, the last time of a day, a JSON text and letters that fill their
// varchar; and, where a time holds it, 24:00:00, the end of a day.
std::vector<TEdgeValue> CommonEdges(const std::string &timeType, const std::string &jsonType,
                                    bool endOfDay) {
  std::vector<TEdgeValue> edges = {
      {"a time with a fraction of a second", timeType, "'10:20:30.5'", stTime,
       TimeOfDay(10, 20, 30)},
      {"the last time of a day", timeType, "'23:59:59.9999'", stTime, TimeOfDay(23, 59, 59)},
      {"letters full to the size", "VARCHAR(5)", "'" + kLetters + "'", stString, 0, kLetters}};
  if (!jsonType.empty())
    edges.push_back(
        {"JSON past 255 bytes", jsonType, "'" + LongJson() + "'", stString, 0, LongJson()});
  if (endOfDay)
    edges.push_back({"the end of a day", timeType, "'24:00:00'", stTime, 1});
  return edges;
}

// A value PostgreSQL holds that no TDateTime does: \p shown is its text as
// the server writes it, \p typeName the library's name of its type.
TEdgeValue OutsideTheYears(const char *name, const char *columnType, const std::string &shown,
                           TDbSQLType read, const char *typeName) {
  return {name,
          columnType,
          "'" + shown + "'",
          read,
          0,
          runtime::Format("Column 1: the %s value \"%s\" is outside the years 1 to 9999", typeName,
                          shown),
          true};
}

std::vector<TEdgeValue> PostgreSQLEdges() {
  std::string uuids, numbers;
  for (int i = 0; i < 8; ++i)
    uuids += std::string(i ? "," : "") + "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a1" + std::to_string(i);
  for (int i = 1; i <= 100; ++i)
    numbers += runtime::Format("%s%d", i > 1 ? "," : "", i);
  const std::string xml = "<NFe><infNFe>" + std::string(300, 'x') + "</infNFe></NFe>";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  std::vector<TEdgeValue> edges = CommonEdges("time", "json", true);
  const std::vector<TEdgeValue> own = {
      {"a time with its zone", "timetz", "'10:20:30-03'", stTime, TimeOfDay(10, 20, 30),
       "10:20:30-03"},
      {"xml past 255 bytes", "xml", "'" + xml + "'", stString, 0, xml},
      {"uuids past 255 bytes", "uuid[]", "'{" + uuids + "}'", stString, 0, "{" + uuids + "}"},
      {"an array past 255 bytes", "integer[]", "'{" + numbers + "}'", stString, 0,
       "{" + numbers + "}"},
      {"NaN", "float8", "'NaN'", stDouble, nan},
      {"infinity", "float8", "'Infinity'", stDouble, infinity},
      {"minus infinity", "float8", "'-Infinity'", stDouble, -infinity},
      {"a real infinity", "real", "'Infinity'", stDouble, infinity},
      {"a numeric NaN", "numeric", "'NaN'", stDouble, nan},
      {"a numeric minus infinity", "numeric", "'-Infinity'", stDouble, -infinity},
      {"a numeric past a double", "numeric", "'1e400'", stDouble, infinity,
       "1" + std::string(400, '0')},
      {"a numeric just past a double", "numeric", "'1.8e308'", stDouble, infinity,
       "18" + std::string(307, '0')},
      {"a numeric past minus a double", "numeric", "'-1e400'", stDouble, -infinity,
       "-1" + std::string(400, '0')},
      {"the end of a day as a moment", "time", "'24:00:00'", stTimestamp, 1, "24:00:00"},
      {"the end of a day with its zone", "timetz", "'24:00:00+00'", stTime, 1, "24:00:00+00"},
      {"a time with a fraction as a moment", "time", "'23:59:59.999999'", stTimestamp,
       TimeOfDay(23, 59, 59), "23:59:59.999999"},
      {"a time with its zone as a moment", "timetz", "'10:20:30-03'", stTimestamp,
       TimeOfDay(10, 20, 30), "10:20:30-03"},
      {"money", "money", "'1234.56'", stDouble, 1234.56},
      {"money below zero", "money", "'-1.50'", stDouble, -1.5},
      {"money in millions", "money", "'-1234567.89'", stDouble, -1234567.89},
      {"the first day", "date", "'0001-01-01'", stDate, runtime::EncodeDate(1, 1, 1).Value()},
      {"the last day", "date", "'9999-12-31'", stDate, runtime::EncodeDate(9999, 12, 31).Value()},
      OutsideTheYears("a date before Christ", "date", "0044-03-15 BC", stDate, "Date"),
      OutsideTheYears("a moment before Christ", "timestamp", "0001-12-31 23:59:59 BC", stTimestamp,
                      "Timestamp"),
      OutsideTheYears("the year 10000", "date", "10000-01-01", stDate, "Date"),
      OutsideTheYears("a moment of the year 10000", "timestamp", "10000-01-01 01:00:00",
                      stTimestamp, "Timestamp"),
      OutsideTheYears("an infinite date", "date", "infinity", stDate, "Date"),
      OutsideTheYears("minus infinity as a moment", "timestamp", "-infinity", stTimestamp,
                      "Timestamp"),
  };
  edges.insert(edges.end(), own.begin(), own.end());
  return edges;
}

TValueTarget PostgreSQL(const char *name, const char *database, const char *setting) {
  return {name,
          [database](TDbConnection &connection, const std::string &) {
            test::ConfigureServer(connection, "postgresql-8.x", "PG", database, "WIN1252");
          },
          {std::string("SET standard_conforming_strings = ") + setting,
           "DROP TABLE IF EXISTS vekt_value_table"},
          "bytea",
          "numeric(18,4)",
          "char_length(%s)",
          "octet_length(%s)",
          [](IDbConnection &connection, const std::string &text) {
            auto &session = dynamic_cast<postgresql::IDbPostgreSQLConnection &>(connection);
            return postgresql::EscapeToSqlLiteral(text, *session.GetPlainDriver(),
                                                  session.GetConnectionHandle());
          },
          [](IDbConnection &, const std::string &bytes) {
            return postgresql::ByteaToSqlLiteral(bytes);
          },
          "SQL Error: ERROR:  invalid byte sequence",
          true,
          false,
          PostgreSQLEdges(),
          {{"VARCHAR(40)", false}, {"text", true}},
          "UTF8"};
}

std::string MySQLLiteral(IDbConnection &connection, const std::string &text) {
  auto &mysql = dynamic_cast<mysql::IDbMySQLConnection &>(connection);
  return mysql::EscapeMySQLQuoted(*mysql.GetPlainDriver(), mysql.GetConnectionHandle(), text);
}

TValueTarget MariaDB(const char *name, const char *mode) {
  return {name,
          [](TDbConnection &connection, const std::string &) {
            test::ConfigureServer(connection, "mysql", "MYSQL", "VEKT_TEST_MYSQL_DB", "latin1");
          },
          {std::string("SET SESSION sql_mode = '") + mode + "'",
           "DROP TABLE IF EXISTS vekt_value_table"},
          "LONGBLOB",
          "DECIMAL(18,4)",
          "CHAR_LENGTH(%s)",
          "LENGTH(%s)",
          MySQLLiteral,
          [](IDbConnection &connection, const std::string &bytes) {
            return "_binary " + MySQLLiteral(connection, bytes);
          },
          "",
          true,
          true,
          CommonEdges("TIME(6)", "JSON", true),
          {{"VARCHAR(40)", false}, {"TEXT", true}},
          "utf8mb4"};
}

TValueTarget Firebird(const char *name, const char *database) {
  return {name,
          [database](TDbConnection &connection, const std::string &) {
            test::ConfigureServer(connection, "firebird-1.5", "FB", database, "WIN1252");
          },
          {"EXECUTE BLOCK AS BEGIN IF (EXISTS(SELECT 1 FROM RDB$RELATIONS WHERE "
           "RDB$RELATION_NAME = 'VEKT_VALUE_TABLE')) THEN EXECUTE STATEMENT 'DROP TABLE "
           "VEKT_VALUE_TABLE'; END"},
          "BLOB SUB_TYPE 0",
          "NUMERIC(18,4)",
          "CHAR_LENGTH(%s)",
          "OCTET_LENGTH(%s)",
          [](IDbConnection &, const std::string &text) {
            return "'" + interbase::DoubleInterbaseQuotes(text) + "'";
          },
          nullptr,
          "",
          true,
          true,
          CommonEdges("TIME", "", false),
          {{"VARCHAR(40)", false},
           {"BLOB SUB_TYPE TEXT", true},
           {"VARCHAR(40) CHARACTER SET UNICODE_FSS", false}},
          "UTF8"};
}

std::vector<TEdgeValue> SQLiteEdges() {
  std::vector<TEdgeValue> edges = CommonEdges("TIME", "JSON", true);
  const double infinity = std::numeric_limits<double>::infinity();
  edges.push_back({"infinity", "REAL", "9e999", stDouble, infinity});
  edges.push_back({"minus infinity", "REAL", "-9e999", stDouble, -infinity});
  return edges;
}

TValueTarget SQLite() {
  return {
      "SQLite",
      [](TDbConnection &connection, const std::string &folder) {
        connection.SetProtocol("sqlite");
        connection.SetDatabase(folder + "/values.db");
      },
      {"DROP TABLE IF EXISTS vekt_value_table"},
      "BLOB",
      "NUMERIC(18,4)",
      "length(CAST(%s AS BLOB))",
      "",
      [](IDbConnection &, const std::string &text) { return sqlite::QuoteSQLiteString(text); },
      [](IDbConnection &, const std::string &bytes) { return sqlite::EncodeSQLiteString(bytes); },
      "Parameter 1: a text with a zero byte inside",
      false,
      true,
      SQLiteEdges(),
      {{"VARCHAR(40)", false}, {"TEXT", true}},
      ""};
}

std::vector<TValueTarget> Targets() {
  return {PostgreSQL("PostgreSQLWin1252StringsOff", "VEKT_TEST_PG_DB", "off"),
          PostgreSQL("PostgreSQLWin1252StringsOn", "VEKT_TEST_PG_DB", "on"),
          PostgreSQL("PostgreSQLUtf8StringsOff", "VEKT_TEST_PG_DB_UTF8", "off"),
          PostgreSQL("PostgreSQLUtf8StringsOn", "VEKT_TEST_PG_DB_UTF8", "on"),
          MariaDB("MariaDB", ""),
          MariaDB("MariaDBNoBackslashEscapes", "NO_BACKSLASH_ESCAPES"),
          Firebird("FirebirdWin1252", "VEKT_TEST_FB_DB"),
          Firebird("FirebirdUtf8", "VEKT_TEST_FB_DB_UTF8"),
          SQLite()};
}

// Texts quoting gets wrong, Windows-1252 letters and the empty text.
const std::string kTexts[] = {"O'Brien", "it\\'s",  "''",       "ends in \\", "a -- b", "a /* b",
                              "a; b",    "$$ a $$", "ação ç €", "100%",       ""};

class DbValueTable : public ::testing::TestWithParam<TValueTarget> {
protected:
  void SetUp() override {
    const TValueTarget &target = GetParam();
    target.configure(connection_, folder_.Path());
    connection_.Connect();
    for (const std::string &sql : target.prepare)
      Run(sql);
    // The edge values in columns v1, v2..., the kinds of text in k1, k2...
    std::string columns =
        "id INTEGER NOT NULL PRIMARY KEY, txt VARCHAR(40), word VARCHAR(5), bin " +
        target.blobType + ", price " + target.moneyType;
    for (size_t i = 0; i < target.edges.size(); ++i)
      columns += runtime::Format(", v%d ", static_cast<int>(i) + 1) + target.edges[i].columnType;
    for (size_t i = 0; i < target.textKinds.size(); ++i)
      columns +=
          runtime::Format(", k%d ", static_cast<int>(i) + 1) + target.textKinds[i].columnType;
    Run("CREATE TABLE vekt_value_table (" + columns + ")");
  }

  void TearDown() override {
    if (connection_.Connected())
      Run("DROP TABLE vekt_value_table");
    connection_.Disconnect();
  }

  IDbConnection &Dbc() { return *connection_.DbcConnection(); }

  void Run(const std::string &sql) {
    auto statement = Dbc().CreateStatement();
    statement->ExecuteUpdate(sql);
    statement->Close();
  }

  /// Inserts \p values (SQL texts) into \p columns of the row \p id.
  void InsertLiterals(int id, const std::string &columns, const std::string &values) {
    Run("INSERT INTO vekt_value_table (id, " + columns + ") VALUES (" + std::to_string(id) + ", " +
        values + ")");
  }

  void Open(TDbQuery &query, const std::string &sql) {
    query.SetConnection(&connection_);
    query.SQL().SetText(sql);
    query.Open();
  }

  /// The ids of the rows shown, joined by blanks.
  static std::string Ids(TDataSet &dataSet) {
    std::string ids;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
      ids += (ids.empty() ? "" : " ") + dataSet.FieldByName("id").AsString();
    return ids;
  }

  /// Persistent fields "id" and \p column, a wide string field of 40
  /// characters, as a form that keeps national texts declares them.
  static void DeclareWideText(TDataSet &dataSet, const std::string &column) {
    auto id = std::make_unique<TIntegerField>();
    id->SetFieldName("id");
    dataSet.AddField(std::move(id));
    auto text = std::make_unique<TWideStringField>(40);
    text->SetFieldName(column);
    dataSet.AddField(std::move(text));
  }

  /// Each text written three ways, in rows 10i+1 (parameter), 10i+2 (the
  /// driver's literal) and 10i+3 (the dataset); NULL the same three ways
  /// after them.
  void WriteTexts() {
    auto insert = Dbc().PrepareStatement("INSERT INTO vekt_value_table (id, txt) VALUES (?, ?)");
    TDbQuery writer;
    Open(writer, "SELECT id, txt FROM vekt_value_table");
    for (int i = 0; i <= static_cast<int>(std::size(kTexts)); ++i) {
      const bool isNull = i == static_cast<int>(std::size(kTexts));
      const std::string text = isNull ? "" : kTexts[i];
      insert->SetInt(1, 10 * i + 1);
      if (isNull)
        insert->SetNull(2, stString);
      else
        insert->SetString(2, text);
      insert->ExecuteUpdatePrepared();
      InsertLiterals(10 * i + 2, "txt", isNull ? "NULL" : GetParam().textLiteral(Dbc(), text));
      writer.Append();
      writer.FieldByName("id").SetAsInteger(10 * i + 3);
      if (!isNull)
        writer.FieldByName("txt").SetAsString(text);
      writer.Post();
    }
    insert->Close();
  }

  /// Row 1's value through the getter of the \p read kind, as a number.
  static double ReadNumber(IDbResultSet &rows, TDbSQLType read) {
    switch (read) {
    case stTime:
      return rows.GetTime(1).Value();
    case stDate:
      return rows.GetDate(1).Value();
    case stTimestamp:
      return rows.GetTimestamp(1).Value();
    default:
      return rows.GetDouble(1);
    }
  }

  /// NaN and the infinities as themselves; date-times within a tenth of a
  /// millisecond.
  static void ExpectNumber(double actual, double expected) {
    if (std::isnan(expected))
      EXPECT_TRUE(std::isnan(actual)) << actual;
    else if (std::isinf(expected))
      EXPECT_EQ(actual, expected);
    else
      EXPECT_NEAR(actual, expected, 1e-9);
  }

  /// The ids of the rows whose txt the server holds as \p text, joined by blanks.
  std::string IdsHolding(const std::string &text) {
    auto statement = Dbc().CreateStatement();
    auto rows = statement->ExecuteQuery("SELECT id FROM vekt_value_table WHERE txt = '" + text +
                                        "' ORDER BY id");
    std::string ids;
    while (rows->Next())
      ids += (ids.empty() ? "" : " ") + std::to_string(rows->GetInt(1));
    rows->Close();
    statement->Close();
    return ids;
  }

  test::TServerDrivers drivers_;
  vekt::testing::TempFolder folder_;
  TDbConnection connection_;
};

// Each text, written three ways, reads back whole through the dataset's
// fields, its filters, Locate and the server's comparison with a parameter.
TEST_P(DbValueTable, TextsComeBackWholeThroughFiltersLocateAndParameters) {
  const int nullRow = 10 * static_cast<int>(std::size(kTexts));
  WriteTexts();

  // Every row as the dataset reads it, and its length as the server counts.
  TDbQuery query;
  Open(query, "SELECT id, txt, " + runtime::Format(GetParam().textLength.c_str(), "txt") +
                  " AS n FROM vekt_value_table ORDER BY id");
  query.First();
  for (int i = 0; i <= static_cast<int>(std::size(kTexts)); ++i)
    for (int path = 1; path <= 3; ++path, query.Next()) {
      const bool isNull = i == static_cast<int>(std::size(kTexts));
      const std::string text = isNull ? "(null)" : kTexts[i];
      SCOPED_TRACE(text + ", path " + std::to_string(path));
      ASSERT_FALSE(query.Eof());
      EXPECT_EQ(query.FieldByName("id").AsInteger(), 10 * i + path);
      EXPECT_EQ(query.FieldByName("txt").IsNull(), isNull);
      if (!isNull) {
        EXPECT_EQ(query.FieldByName("txt").AsString(), text);
        EXPECT_EQ(query.FieldByName("n").AsInteger(), static_cast<int>(text.size()));
      }
    }
  EXPECT_TRUE(query.Eof());

  // A filter and Locate find exactly the rows of a text, never a NULL one.
  query.SetFilteredValue(true);
  for (int i = 0; i < static_cast<int>(std::size(kTexts)); ++i) {
    SCOPED_TRACE(kTexts[i]);
    const std::string ids = runtime::Format("%d %d %d", 10 * i + 1, 10 * i + 2, 10 * i + 3);
    query.SetFilter("txt = " + Quoted(kTexts[i]));
    EXPECT_EQ(Ids(query), ids);
    query.SetFilter("");
    query.Last();
    ASSERT_TRUE(query.Locate("txt", runtime::Variant(kTexts[i])));
    EXPECT_EQ(query.FieldByName("id").AsInteger(), 10 * i + 1);
    EXPECT_EQ(query.FieldByName("txt").AsString(), kTexts[i]);
    EXPECT_EQ(query.Lookup("txt", runtime::Variant(kTexts[i]), "id").AsString(),
              std::to_string(10 * i + 1));
    if (kTexts[i].empty())
      continue;
    // In any letter case (Windows-1252's), and by all but the last character.
    query.Last();
    ASSERT_TRUE(query.Locate("txt", runtime::Variant(runtime::AnsiUpperCase(kTexts[i])),
                             {.caseInsensitive = true}));
    EXPECT_EQ(query.FieldByName("id").AsInteger(), 10 * i + 1);
    query.Last();
    ASSERT_TRUE(query.Locate("txt", runtime::Variant(kTexts[i].substr(0, kTexts[i].size() - 1)),
                             {.partialKey = true}));
    EXPECT_EQ(query.FieldByName("id").AsInteger(), 10 * i + 1);
  }
  query.SetFilter("txt IS NULL");
  EXPECT_EQ(Ids(query), runtime::Format("%d %d %d", nullRow + 1, nullRow + 2, nullRow + 3));
  query.SetFilter("txt = ''");
  EXPECT_EQ(Ids(query), runtime::Format("%d %d %d", nullRow - 9, nullRow - 8, nullRow - 7));
  query.Close();

  // The server compares each text with a parameter of the dataset: the same rows.
  TDbQuery search;
  search.SetConnection(&connection_);
  search.SQL().SetText("SELECT id FROM vekt_value_table WHERE txt = :txt ORDER BY id");
  for (int i = 0; i < static_cast<int>(std::size(kTexts)); ++i) {
    SCOPED_TRACE(kTexts[i]);
    search.ParamByName("txt").SetAsString(kTexts[i]);
    search.Open();
    EXPECT_EQ(Ids(search), runtime::Format("%d %d %d", 10 * i + 1, 10 * i + 2, 10 * i + 3));
    search.Close();
  }
}

// The same texts through a wide string field, as the read-only dataset
// reads the driver's rows.
TEST_P(DbValueTable, TextsComeBackWholeThroughWideStringFields) {
  WriteTexts();
  TDbReadOnlyQuery wide;
  wide.SetConnection(&connection_);
  wide.SQL().SetText("SELECT id, txt FROM vekt_value_table ORDER BY id");
  DeclareWideText(wide, "txt");
  wide.Open();
  for (int i = 0; i <= static_cast<int>(std::size(kTexts)); ++i)
    for (int path = 1; path <= 3; ++path, wide.Next()) {
      const bool isNull = i == static_cast<int>(std::size(kTexts));
      SCOPED_TRACE((isNull ? "(null)" : kTexts[i]) + ", path " + std::to_string(path));
      ASSERT_FALSE(wide.Eof());
      EXPECT_EQ(wide.FieldByName("txt").IsNull(), isNull);
      EXPECT_EQ(wide.FieldByName("txt").AsString(), isNull ? "" : kTexts[i]);
    }
  wide.Close();
}

// A zero byte inside a text is never cut silently, in any kind of text
// column: the driver refuses it, or the server keeps it and a blob of text
// reads it whole while string and wide string fields refuse to be read into
// or given it.
TEST_P(DbValueTable, AZeroByteInsideATextIsKeptWholeOrRefusedInWords) {
  const std::string text("a\0b", 3);
  const std::string &refusal = GetParam().zeroByteRefusal;
  for (size_t k = 0; k < GetParam().textKinds.size(); ++k) {
    const TTextKind &kind = GetParam().textKinds[k];
    SCOPED_TRACE(kind.columnType);
    const std::string column = "k" + std::to_string(k + 1), row = std::to_string(k + 1);
    auto insert = Dbc().PrepareStatement("INSERT INTO vekt_value_table (id, " + column +
                                         ") VALUES (" + row + ", ?)");
    runtime::TMemoryStream stream(text);
    if (kind.keepsZeroBytes)
      insert->SetAsciiStream(1, &stream);
    else
      insert->SetString(1, text);
    if (refusal.empty()) {
      insert->ExecuteUpdatePrepared();
    } else {
      EXPECT_EQ(MessageOf<EDbSQLException>([&] {
                  insert->ExecuteUpdatePrepared();
                }).substr(0, refusal.size()),
                refusal);
    }
    insert->Close();
    // Whole or not at all, as the server counts.
    TDbQuery stored;
    Open(stored, "SELECT COUNT(*) AS n, MAX(" +
                     runtime::Format(GetParam().textLength.c_str(), column) +
                     ") AS size FROM vekt_value_table WHERE id = " + row);
    EXPECT_EQ(stored.FieldByName("n").AsInteger(), refusal.empty() ? 1 : 0);
    if (refusal.empty()) {
      EXPECT_EQ(stored.FieldByName("size").AsInteger(), 3);
    }
    if (kind.keepsZeroBytes) {
      if (refusal.empty()) {
        TDbQuery query;
        Open(query, "SELECT " + column + " FROM vekt_value_table WHERE id = " + row);
        EXPECT_EQ(query.Fields(0).AsString(), text);
      }
      continue;
    }
    // The dataset's string field and a wide string field (the unicode
    // string column of national texts) each refuse to be read into, as the
    // read-only dataset reads the driver's rows, or given the text.
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(wide ? "wide string field" : "string field");
      const auto prepare = [&](TDbAbstractRODataset &query, const std::string &id) {
        query.SetConnection(&connection_);
        query.SQL().SetText("SELECT id, " + column + " FROM vekt_value_table WHERE id = " + id);
        if (wide)
          DeclareWideText(query, column);
      };
      if (refusal.empty()) {
        TDbReadOnlyQuery query;
        prepare(query, row);
        EXPECT_EQ(MessageOf<std::exception>([&] { query.Open(); }),
                  "Column 2: a text with a zero byte inside cannot be kept in a string column");
        EXPECT_FALSE(query.Active());
      }
      TDbQuery writer;
      prepare(writer, "0");
      writer.Open();
      writer.Append();
      TField &field = writer.Fields(1);
      EXPECT_EQ(MessageOf<EDatabaseError>([&] { field.SetAsString(text); }),
                "Campo '" + field.DisplayName() + "' não guarda um texto com byte zero no meio");
      writer.Cancel();
    }
  }
}

// Each value at an edge of what the program's types hold reads as the
// server holds it, through the driver's getter of its kind and through the
// dataset's field, or both refuse it naming the column and its type.
TEST_P(DbValueTable, EdgeValuesReadAsHeldOrAreRefusedInWords) {
  const std::vector<TEdgeValue> &edges = GetParam().edges;
  for (size_t i = 0; i < edges.size(); ++i)
    InsertLiterals(static_cast<int>(i) + 1, "v" + std::to_string(i + 1), edges[i].literal);
  for (size_t i = 0; i < edges.size(); ++i) {
    const TEdgeValue &edge = edges[i];
    SCOPED_TRACE(edge.name);
    const int row = static_cast<int>(i) + 1;
    const std::string sql =
        runtime::Format("SELECT v%d AS v FROM vekt_value_table WHERE id = %d", row, row);
    auto statement = Dbc().CreateStatement();
    std::shared_ptr<IDbResultSet> rows = statement->ExecuteQuery(sql);
    ASSERT_TRUE(rows && rows->Next());
    if (edge.refused) {
      EXPECT_EQ(MessageOf<EDbSQLException>([&] { ReadNumber(*rows, edge.read); }), edge.text);
    } else {
      if (edge.read != stString)
        ExpectNumber(ReadNumber(*rows, edge.read), edge.number);
      // The string getter gives the server's own text.
      if (edge.read == stString || !edge.text.empty()) {
        EXPECT_EQ(rows->GetString(1), edge.text);
      }
    }
    rows->Close();
    statement->Close();

    TDbQuery query;
    query.SetConnection(&connection_);
    query.SQL().SetText(sql);
    if (edge.refused) {
      EXPECT_EQ(MessageOf<std::exception>([&] { query.Open(); }), edge.text);
      EXPECT_FALSE(query.Active());
      continue;
    }
    query.Open();
    TField &field = query.Fields(0);
    switch (field.DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime:
      ExpectNumber(field.AsDateTime().Value(), edge.number);
      break;
    case ftFloat:
      ExpectNumber(field.AsFloat(), edge.number);
      break;
    default: // text: a zone, a JSON document...
      EXPECT_EQ(field.AsString(), edge.text);
    }
  }
}

// Letters of two bytes each in UTF-8 fill a VARCHAR(5) in a UTF-8 session:
// the dataset's field takes all ten bytes, even before any row holds them,
// and reads them back; the program's own session reads the five letters.
TEST_P(DbValueTable, LettersFillTheirVarcharInAUtf8Session) {
  if (GetParam().utf8CodePage.empty())
    GTEST_SKIP() << "the driver has no session encoding";
  std::string utf8;
  for (int i = 0; i < 5; ++i)
    utf8 += "\xC3\xA7";
  TDbConnection session;
  GetParam().configure(session, folder_.Path());
  session.Properties().SetValues("codepage", GetParam().utf8CodePage);
  session.Connect();
  {
    TDbQuery writer;
    writer.SetConnection(&session);
    writer.SQL().SetText("SELECT id, word FROM vekt_value_table");
    writer.Open();
    writer.Append();
    writer.FieldByName("id").SetAsInteger(1);
    writer.FieldByName("word").SetAsString(utf8);
    writer.Post();
    auto insert =
        session.DbcConnection()->PrepareStatement("INSERT INTO vekt_value_table (id, word) VALUES "
                                                  "(2, ?)");
    insert->SetString(1, utf8);
    insert->ExecuteUpdatePrepared();
    insert->Close();
    TDbQuery rows;
    rows.SetConnection(&session);
    rows.SQL().SetText("SELECT id, word FROM vekt_value_table ORDER BY id");
    rows.Open();
    EXPECT_EQ(Ids(rows), "1 2");
    for (rows.First(); !rows.Eof(); rows.Next())
      EXPECT_EQ(rows.FieldByName("word").AsString(), utf8);
  }
  session.Disconnect();
  // Afresh: a Firebird transaction sees only what was committed before it.
  connection_.Disconnect();
  connection_.Connect();
  TDbQuery rows;
  Open(rows, "SELECT id, word, " + runtime::Format(GetParam().textLength.c_str(), "word") +
                 " AS n FROM vekt_value_table ORDER BY id");
  EXPECT_EQ(Ids(rows), "1 2");
  for (rows.First(); !rows.Eof(); rows.Next()) {
    EXPECT_EQ(rows.FieldByName("word").AsString(), kLetters);
    EXPECT_EQ(rows.FieldByName("n").AsInteger(), 5);
  }
}

// A byte-array parameter fills a blob column with its bytes and a text
// column with the same bytes as text, never with the hex text of a literal;
// the server compares it with either.
TEST_P(DbValueTable, BytesFillTextAndBlobColumnsAsBytes) {
  // ASCII: MariaDB takes a byte-array's bytes in the column's character set.
  const std::string bytes = "O'Brien \\x4F27";
  auto insert =
      Dbc().PrepareStatement("INSERT INTO vekt_value_table (id, txt, bin) VALUES (?, ?, ?)");
  insert->SetInt(1, 1);
  insert->SetBytes(2, StringToBytes(bytes));
  insert->SetBytes(3, StringToBytes(bytes));
  insert->ExecuteUpdatePrepared();
  insert->Close();
  TDbQuery query;
  Open(query, "SELECT id, txt, bin FROM vekt_value_table");
  EXPECT_EQ(query.FieldByName("txt").AsString(), bytes);
  EXPECT_EQ(query.FieldByName("bin").AsString(), bytes);
  query.Close();
  if (!GetParam().bytesIntoBlobs)
    return; // a byte-array parameter is a text on SQLite
  auto search = Dbc().PrepareStatement("SELECT id FROM vekt_value_table WHERE txt = ? AND bin = ?");
  search->SetBytes(1, StringToBytes(bytes));
  search->SetBytes(2, StringToBytes(bytes));
  std::shared_ptr<IDbResultSet> rows = search->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetInt(1), 1);
  rows->Close();
  search->Close();
}

// A "--" comment ends at its line: the WHERE clause after it holds, in a
// text with markers ("?") and in the dataset's text with parameters
// (":name"), whatever the comment holds; a "--" inside a text is the text's.
TEST_P(DbValueTable, ALineCommentEndsAtItsLine) {
  for (int id = 1; id <= 3; ++id)
    InsertLiterals(id, "txt", "'a'");
  auto update = Dbc().PrepareStatement(
      "UPDATE vekt_value_table SET txt = ? -- the note? it's\nWHERE id = ? --");
  update->SetString(1, "b -- c");
  update->SetInt(2, 1);
  update->ExecuteUpdatePrepared();
  update->Close();
  TDbQuery query;
  query.SetConnection(&connection_);
  query.SQL().SetText("UPDATE vekt_value_table SET txt = :txt -- the note\r\n  WHERE id = :id --");
  query.ParamByName("txt").SetAsString("d");
  query.ParamByName("id").SetAsInteger(2);
  query.ExecSQL();
  EXPECT_EQ(query.RowsAffected(), 1);
  Open(query, "SELECT id, txt FROM vekt_value_table ORDER BY id");
  std::string rows;
  for (; !query.Eof(); query.Next())
    rows += query.FieldByName("id").AsString() + "=" + query.FieldByName("txt").AsString() + ";";
  EXPECT_EQ(rows, "1=b -- c;2=d;3=a;");
}

// Bytes with zeros, bytes no text encoding holds, a text that looks like
// bytea's hex form and a megabyte, each through a stream parameter, the
// driver's literal, the dataset and a byte-array parameter (rows 10i+1 to
// 10i+4); money with four decimals the same ways.
TEST_P(DbValueTable, BlobsAndMoneyComeBackWhole) {
  std::string megabyte(1 << 20, '\0');
  for (size_t i = 0; i < megabyte.size(); ++i)
    megabyte[i] = static_cast<char>(i * 7 % 251);
  const std::string blobs[] = {std::string("a\0b", 3), std::string("\x81\x8D\x00\xFF\\'", 6),
                               "\\x41", megabyte};
  const char *const prices[] = {"1234.5678", "-0.0001", "99999.9999", "0"};
  const runtime::Currency money[] = {runtime::Currency::FromRaw(12345678),
                                     runtime::Currency::FromRaw(-1),
                                     runtime::Currency::FromRaw(999999999), 0};
  auto insert =
      Dbc().PrepareStatement("INSERT INTO vekt_value_table (id, bin, price) VALUES (?, ?, ?)");
  TDbQuery writer;
  Open(writer, "SELECT id, bin, price FROM vekt_value_table");
  for (int i = 0; i < 4; ++i) {
    runtime::TMemoryStream stream(blobs[i]);
    insert->SetInt(1, 10 * i + 1);
    insert->SetBinaryStream(2, &stream);
    insert->SetBigDecimal(3, money[i].ToDouble());
    insert->ExecuteUpdatePrepared();
    if (GetParam().bytesLiteral)
      InsertLiterals(10 * i + 2, "bin, price",
                     GetParam().bytesLiteral(Dbc(), blobs[i]) + ", " + prices[i]);
    writer.Append();
    writer.FieldByName("id").SetAsInteger(10 * i + 3);
    writer.FieldByName("bin").SetAsString(blobs[i]);
    writer.FieldByName("price").SetAsCurrency(money[i]);
    writer.Post();
    if (GetParam().bytesIntoBlobs) {
      insert->SetInt(1, 10 * i + 4);
      insert->SetBytes(2, StringToBytes(blobs[i]));
      insert->ExecuteUpdatePrepared();
    }
  }
  insert->Close();
  writer.Close();

  const std::string &length = GetParam().blobLength;
  TDbQuery query;
  Open(query, "SELECT id, bin, price, " +
                  (length.empty() ? "0" : runtime::Format(length.c_str(), "bin")) +
                  " AS n FROM vekt_value_table ORDER BY id");
  for (int i = 0; i < 4; ++i)
    for (int path = 1; path <= 4; ++path) {
      if ((path == 2 && !GetParam().bytesLiteral) || (path == 4 && !GetParam().bytesIntoBlobs))
        continue;
      SCOPED_TRACE(std::string(prices[i]) + ", path " + std::to_string(path));
      ASSERT_TRUE(query.Locate("id", 10 * i + path));
      EXPECT_TRUE(query.FieldByName("bin").AsString() == blobs[i]); // not printed: a megabyte
      EXPECT_EQ(query.FieldByName("bin").AsString().size(), blobs[i].size());
      if (!length.empty()) {
        EXPECT_EQ(query.FieldByName("n").AsInteger(), static_cast<int>(blobs[i].size()));
      }
      EXPECT_EQ(query.FieldByName("price").AsCurrency().Raw(), money[i].Raw());
    }
  query.SetFilteredValue(true);
  query.SetFilter("price = -0.0001");
  EXPECT_EQ(Ids(query), std::string("11") + (GetParam().bytesLiteral ? " 12" : "") + " 13" +
                            (GetParam().bytesIntoBlobs ? " 14" : ""));
}

// Texts an attacker may pass as patterns and names, with the table's own:
// each catalog call runs its catalog query only, answering no rows (or, where
// the server cannot take the name, refusing it), and the table keeps its rows.
TEST_P(DbValueTable, CatalogCallsTakeHostilePatternsAsTexts) {
  InsertLiterals(1, "txt", "NULL");
  InsertLiterals(2, "txt", "NULL");
  std::vector<std::string> hostile = {"x\\'; DROP TABLE vekt_value_table; --",
                                      "nosuch\\' OR true --",
                                      "x'; DROP TABLE vekt_value_table; --",
                                      "nosuch' OR 'a'='a",
                                      "x` ; DROP TABLE vekt_value_table; --",
                                      "\" OR 1=1 --",
                                      "main\".sqlite_master WHERE 0 UNION SELECT 1, 2, 3, 4, 5 --",
                                      "$$; DROP TABLE vekt_value_table; $$"};
  for (const std::string &text : kTexts)
    if (!text.empty()) // the empty pattern is every name
      hostile.push_back(text);
  IDbDatabaseMetadata &catalog = *Dbc().GetMetadata();
  using TCall = std::function<std::shared_ptr<IDbResultSet>(const std::string &)>;
  const std::pair<const char *, TCall> calls[] = {
      {"tables", [&](auto &t) { return catalog.GetTables("", t, t, {}); }},
      {"tables by catalog", [&](auto &t) { return catalog.GetTables(t, "", t, {"TABLE"}); }},
      {"columns", [&](auto &t) { return catalog.GetColumns("", t, t, t); }},
      {"columns of any table", [&](auto &t) { return catalog.GetColumns("", "", "", t); }},
      {"procedures", [&](auto &t) { return catalog.GetProcedures("", t, t); }},
      {"procedure columns", [&](auto &t) { return catalog.GetProcedureColumns("", t, t, t); }},
      {"primary keys", [&](auto &t) { return catalog.GetPrimaryKeys("", t, t); }},
      {"index info", [&](auto &t) { return catalog.GetIndexInfo("", t, t, false, true); }},
      {"sequences", [&](auto &t) { return catalog.GetSequences("", t, t); }},
      {"table privileges", [&](auto &t) { return catalog.GetTablePrivileges("", t, t); }},
      {"column privileges", [&](auto &t) { return catalog.GetColumnPrivileges("", t, t, t); }},
      {"best row", [&](auto &t) { return catalog.GetBestRowIdentifier("", t, t, 0, true); }},
      {"imported keys", [&](auto &t) { return catalog.GetImportedKeys("", t, t); }},
      {"exported keys", [&](auto &t) { return catalog.GetExportedKeys("", t, t); }},
      {"cross reference", [&](auto &t) { return catalog.GetCrossReference("", t, t, "", t, t); }},
      {"user types", [&](auto &t) { return catalog.GetUDTs("", t, t, {}); }},
  };
  for (const std::string &text : hostile)
    for (const auto &[name, call] : calls) {
      SCOPED_TRACE(std::string(name) + " with " + text);
      int count = 0;
      try {
        std::shared_ptr<IDbResultSet> rows = call(text);
        while (rows && rows->Next())
          ++count;
      } catch (const EDbSQLException &e) {
        if (!GetParam().catalogMayRefuse)
          ADD_FAILURE() << e.what();
      }
      EXPECT_EQ(count, 0);
    }
  TDbQuery count;
  Open(count, "SELECT COUNT(*) AS n FROM vekt_value_table");
  EXPECT_EQ(count.FieldByName("n").AsInteger(), 2);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DbValueTable, ::testing::ValuesIn(Targets()),
                         [](const ::testing::TestParamInfo<TValueTarget> &info) {
                           return info.param.name;
                         });
} // namespace

// Whatever the order in which a query gets its text and its connection, and
// an update object its dataset, the server runs the text as written: a
// comment ends where the server ends it and parts the tokens around it, and
// only the row the WHERE names changes.
TEST_P(DbValueTable, StatementsChangeOnlyTheRowsTheirTextNames) {
  const std::string texts[] = {
      "UPDATE vekt_value_table SET txt = :v -- note\nWHERE id = :id",
      "UPDATE vekt_value_table SET txt = :v -- note\r\nWHERE id = :id",
      "UPDATE vekt_value_table SET txt = :v /* a */ -- note\nWHERE id = :id -- end",
      "UPDATE vekt_value_table SET txt = :v, word = 1-/* c */-1 WHERE id = :id",
  };
  for (const std::string &text : texts) {
    for (const bool textFirst : {true, false}) {
      SCOPED_TRACE(text + (textFirst ? " (text first)" : " (connection first)"));
      Run("DELETE FROM vekt_value_table");
      for (int id = 1; id <= 3; ++id)
        InsertLiterals(id, "txt", "'old'");
      TDbQuery query;
      if (textFirst)
        query.SQL().SetText(text);
      query.SetConnection(&connection_);
      if (!textFirst)
        query.SQL().SetText(text);
      query.ParamByName("v").SetAsString("new");
      query.ParamByName("id").SetAsInteger(2);
      query.ExecSQL();
      EXPECT_EQ(query.RowsAffected(), 1);
      EXPECT_EQ(IdsHolding("new"), "2");
      EXPECT_EQ(IdsHolding("old"), "1 3");
    }
  }

  TDbQuery select;
  select.SQL().SetText("SELECT id/* c */FROM vekt_value_table WHERE id = :id -- note");
  select.SetConnection(&connection_);
  select.ParamByName("id").SetAsInteger(3);
  select.Open();
  EXPECT_EQ(Ids(select), "3");
  select.Close();

  // An update object given its text before it is attached to the dataset.
  TDbUpdateSQL update;
  update.ModifySQL().SetText("UPDATE vekt_value_table SET txt = :txt -- note\nWHERE id = :OLD_id");
  TDbQuery edit;
  Open(edit, "SELECT id, txt FROM vekt_value_table WHERE id = 1");
  edit.SetUpdateObject(&update);
  edit.Edit();
  edit.FieldByName("txt").SetAsString("late");
  edit.Post();
  EXPECT_EQ(IdsHolding("late"), "1");
  EXPECT_EQ(IdsHolding("new"), "2");
}
