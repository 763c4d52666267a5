// The value table: texts and values that quoting, client encodings and
// string settings get wrong, written through parameters, through the
// driver's own literals and through the dataset, then read back byte for
// byte through the dataset's fields, filters, Locate and parameters. It runs
// on every server the tests start, in each session setting that changes how
// text is quoted, and on SQLite through its shim.
#include "db/components/connection.h"
#include "db/components/query.h"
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

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::components;
using namespace vekt::db::dataset;
using vekt::testing::MessageOf;

namespace {
std::string ServerEnv(const char *name) {
  const char *value = std::getenv(name);
  if (!value || !*value)
    throw std::runtime_error(std::string(name) + " is not set: run the tests through "
                                                 "scripts/with-postgresql, scripts/with-mariadb "
                                                 "and scripts/with-firebird");
  return value;
}

using TLiteral = std::function<std::string(IDbConnection &, const std::string &)>;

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
};

// gtest names a target by its name.
void PrintTo(const TValueTarget &target, std::ostream *out) {
  *out << target.name;
}

std::string Quoted(const std::string &text) {
  return "'" + runtime::StringReplace(text, "'", "''", runtime::rfReplaceAll) + "'";
}

// Points \p connection at the server of scripts/with-<server>: the
// variables VEKT_TEST_<server>_HOST, _PORT, _USER and _PASSWORD, the database
// of \p database (a variable's name) and the program's code page.
void ConfigureServer(TDbConnection &connection, const char *protocol, const std::string &server,
                     const char *database, const char *codepage) {
  auto variable = [&](const char *name) {
    return ServerEnv(("VEKT_TEST_" + server + name).c_str());
  };
  connection.SetProtocol(protocol);
  connection.SetHostName(variable("_HOST"));
  connection.SetPort(std::stoi(variable("_PORT")));
  connection.SetDatabase(ServerEnv(database));
  connection.SetUser(variable("_USER"));
  connection.SetPassword(variable("_PASSWORD"));
  connection.Properties().Add(std::string("codepage=") + codepage);
}

TValueTarget PostgreSQL(const char *name, const char *database, const char *setting) {
  return {
      name,
      [database](TDbConnection &connection, const std::string &) {
        ConfigureServer(connection, "postgresql-8.x", "PG", database, "WIN1252");
      },
      {std::string("SET standard_conforming_strings = ") + setting,
       "DROP TABLE IF EXISTS vekt_value_table"},
      "bytea",
      "numeric(18,4)",
      "char_length(%s)",
      "octet_length(%s)",
      [](IDbConnection &, const std::string &text) { return postgresql::EscapeToSqlLiteral(text); },
      [](IDbConnection &, const std::string &bytes) {
        return postgresql::ByteaToSqlLiteral(bytes);
      },
      "SQL Error: ERROR:  invalid byte sequence",
      true,
      false};
}

std::string MySQLLiteral(IDbConnection &connection, const std::string &text) {
  auto &mysql = dynamic_cast<mysql::IDbMySQLConnection &>(connection);
  return mysql::EscapeMySQLQuoted(*mysql.GetPlainDriver(), mysql.GetConnectionHandle(), text);
}

TValueTarget MariaDB(const char *name, const char *mode) {
  return {name,
          [](TDbConnection &connection, const std::string &) {
            ConfigureServer(connection, "mysql", "MYSQL", "VEKT_TEST_MYSQL_DB", "latin1");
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
          true};
}

TValueTarget Firebird(const char *name, const char *database) {
  return {name,
          [database](TDbConnection &connection, const std::string &) {
            ConfigureServer(connection, "firebird-1.5", "FB", database, "WIN1252");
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
          true};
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
      true};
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
    postgresql::RegisterPostgreSQLDriver();
    mysql::RegisterMySQLDriver();
    interbase::RegisterInterbaseDriver();
    sqlite::RegisterSQLiteDriver();
    const TValueTarget &target = GetParam();
    target.configure(connection_, folder_.Path());
    connection_.Connect();
    for (const std::string &sql : target.prepare)
      Run(sql);
    Run("CREATE TABLE vekt_value_table (id INTEGER NOT NULL PRIMARY KEY, txt VARCHAR(40), bin " +
        target.blobType + ", price " + target.moneyType + ")");
  }

  void TearDown() override {
    if (connection_.Connected())
      Run("DROP TABLE vekt_value_table");
    connection_.Disconnect();
    sqlite::DeregisterSQLiteDriver();
    interbase::DeregisterInterbaseDriver();
    mysql::DeregisterMySQLDriver();
    postgresql::DeregisterPostgreSQLDriver();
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

  vekt::testing::TempFolder folder_;
  TDbConnection connection_;
};

// Each text is written three ways, in rows 10i+1 (parameter), 10i+2 (the
// driver's literal) and 10i+3 (the dataset); NULL the same three ways after
// them.
TEST_P(DbValueTable, TextsComeBackWholeThroughFiltersLocateAndParameters) {
  const int nullRow = 10 * static_cast<int>(std::size(kTexts));
  {
    auto insert = Dbc().PrepareStatement("INSERT INTO vekt_value_table (id, txt) VALUES (?, ?)");
    TDbQuery writer;
    Open(writer, "SELECT id, txt FROM vekt_value_table");
    for (int i = 0; i <= static_cast<int>(std::size(kTexts)); ++i) {
      const bool isNull = i == static_cast<int>(std::size(kTexts));
      const std::string text = isNull ? "" : kTexts[i];
      insert->SetInt(1, 10 * i + 1);
      if (isNull)
        insert->SetNull(2, TDbSQLType::stString);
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

// A zero byte inside a text is never cut silently: the driver refuses it, or
// the server keeps it and the dataset's string field refuses to read it; the
// field refuses to be given it.
TEST_P(DbValueTable, AZeroByteInsideATextIsRefusedInWords) {
  const std::string text("a\0b", 3);
  auto insert = Dbc().PrepareStatement("INSERT INTO vekt_value_table (id, txt) VALUES (1, ?)");
  insert->SetString(1, text);
  if (GetParam().zeroByteRefusal.empty()) {
    insert->ExecuteUpdatePrepared();
  } else {
    const std::string refusal = GetParam().zeroByteRefusal;
    EXPECT_EQ(MessageOf<EDbSQLException>([&] {
                insert->ExecuteUpdatePrepared();
              }).substr(0, refusal.size()),
              refusal);
  }
  insert->Close();
  // Whole or not at all, as the server counts.
  TDbQuery stored;
  Open(stored, "SELECT COUNT(*) AS n, MAX(" +
                   runtime::Format(GetParam().textLength.c_str(), "txt") +
                   ") AS size FROM vekt_value_table");
  EXPECT_EQ(stored.FieldByName("n").AsInteger(), GetParam().zeroByteRefusal.empty() ? 1 : 0);
  if (GetParam().zeroByteRefusal.empty()) {
    EXPECT_EQ(stored.FieldByName("size").AsInteger(), 3);
    TDbQuery query;
    query.SetConnection(&connection_);
    query.SQL().SetText("SELECT txt FROM vekt_value_table");
    EXPECT_EQ(MessageOf<std::exception>([&] { query.Open(); }),
              "Column 1: a text with a zero byte inside cannot be kept in a string column");
    EXPECT_FALSE(query.Active());
  }
  TDbQuery writer;
  Open(writer, "SELECT id, txt FROM vekt_value_table WHERE id = 2");
  writer.Append();
  writer.FieldByName("id").SetAsInteger(2);
  TField &field = writer.FieldByName("txt");
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { field.SetAsString(text); }),
            "Campo '" + field.DisplayName() + "' não guarda um texto com byte zero no meio");
  writer.Cancel();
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
