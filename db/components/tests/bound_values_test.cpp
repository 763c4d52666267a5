// Values bound as parameters reach the server as given: a currency with all
// its digits, whichever way it is bound; a UTF-16 text in the bytes of the
// session's encoding, or refused in words where it has none for a letter,
// where it is ill-formed or where the session would cut it; NaN and the
// infinities where the column holds them, else refused; and a detail query
// follows its master by a text key. On every server the tests start and
// through ADO, each server's own text of what it holds, read in a session
// of its own, as the oracle.
#include <gtest/gtest.h>

#include "db/components/connection.h"
#include "db/components/query.h"
#include "db/components/tests/server_targets.h"
#include "db/components/update_sql.h"
#include "db/core/utilities.h"
#include "db/dataset/data_source.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {
namespace VEKT_UNITY_ID {
using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::components;
using namespace vekt::db::components::test;
using namespace vekt::db::dataset;

class DbBoundValues : public TargetTest {
protected:
  void TearDown() override {
    oracle_.Disconnect();
    TargetTest::TearDown();
  }

  /// A table \p name of \p columns, afresh; left for the next run to drop,
  /// as Firebird holds a table in use while the connection that used it
  /// lives.
  void Table(const std::string &name, const std::string &columns) {
    DropTableIfThere(connection_, GetParam().reading, name);
    Run("CREATE TABLE " + name + " (" + columns + ")");
  }

  /// The server's text of the first column of \p sql's first row, read in
  /// a session of its own, opened once the tables are made (Firebird's
  /// would keep a table dropped since), reading what is committed (rather
  /// than Firebird's snapshot).
  std::string ServerText(const std::string &sql) {
    if (!oracle_.Connected()) {
      GetParam().configure(oracle_, folder_.Path());
      if (GetParam().reading == TReading::Firebird)
        oracle_.SetTransactIsolationLevel(TDbTransactIsolationLevel::tiReadCommitted);
      oracle_.Connect();
    }
    auto statement = oracle_.DbcConnection()->CreateStatement();
    auto rows = statement->ExecuteQuery(sql);
    std::string text = rows->Next() ? rows->GetString(1) : "(no row)";
    rows->Close();
    statement->Close();
    return text;
  }

  /// Runs \p sql, a statement with parameters, through a query component
  /// whose parameters \p set gives their values.
  void ExecSQL(const std::string &sql, const std::function<void(TDbQuery &)> &set) {
    TDbQuery query;
    query.SetConnection(&connection_);
    query.SQL().SetText(sql);
    set(query);
    query.ExecSQL();
  }

  /// The two ways a UTF-16 text \p text is given with \p id for (id, v) of
  /// \p table: a query component's parameter and a prepared statement's.
  void WriteWideText(bool prepared, const std::string &table, int id, const std::u16string &text) {
    if (!prepared) {
      ExecSQL("INSERT INTO " + table + " (id, v) VALUES (:id, :v)", [&](TDbQuery &query) {
        query.ParamByName("id").SetAsInteger(id);
        query.ParamByName("v").SetValue(runtime::Variant(text));
      });
      return;
    }
    auto insert = connection_.DbcConnection()->PrepareStatement("INSERT INTO " + table +
                                                                " (id, v) VALUES (?, ?)");
    insert->SetInt(1, id);
    insert->SetUnicodeString(2, text);
    insert->ExecuteUpdatePrepared();
    insert->Close();
  }

  TDbConnection oracle_;
};

// The server's text of a NUMERIC(19,4) column, with its four decimals; on
// SQLite, which keeps it as a double, that double's.
std::string MoneyText(TReading reading, const std::string &column) {
  switch (reading) {
  case TReading::PostgreSQL:
    return "CAST(" + column + " AS TEXT)";
  case TReading::MariaDB:
    return "CAST(" + column + " AS CHAR)";
  case TReading::Firebird:
    return "CAST(" + column + " AS VARCHAR(30))";
  case TReading::SQLite:
    return "printf('%.4f', " + column + ")";
  }
  return column;
}

// A currency of 16 to 19 digits, bound as a query's parameter, through a
// prepared statement and as an update object's own parameter, is what the
// server holds: every digit, where a double keeps 15 (SQLite keeps the
// double nearest all of them). A query's WHERE finds each by its value.
TEST_P(DbBoundValues, CurrenciesReachTheServerWithEveryDigit) {
  const TReading reading = GetParam().reading;
  // Firebird's NUMERIC holds 18 digits and, in 64 bits, the currency's 19.
  Table("vekt_money", std::string("id INTEGER, price ") +
                          (reading == TReading::Firebird ? "NUMERIC(18,4)" : "NUMERIC(19,4)") +
                          ", note VARCHAR(10)");
  const runtime::Currency values[] = {
      runtime::Currency::FromRaw(1234567890123456),   // 123456789012.3456
      runtime::Currency::FromRaw(123456789012345678), // 12345678901234.5678
      runtime::Currency::FromRaw(std::numeric_limits<int64_t>::max()),
      runtime::Currency::FromRaw(std::numeric_limits<int64_t>::min()),
  };
  struct TPath {
    const char *name;
    std::function<void(int id, runtime::Currency value)> write;
  };
  const TPath paths[] = {
      {"a query's parameter",
       [&](int id, runtime::Currency value) {
         ExecSQL("INSERT INTO vekt_money (id, price) VALUES (:id, :price)", [&](TDbQuery &query) {
           query.ParamByName("id").SetAsInteger(id);
           query.ParamByName("price").SetAsCurrency(value);
         });
       }},
      {"a prepared statement",
       [&](int id, runtime::Currency value) {
         auto insert = connection_.DbcConnection()->PrepareStatement(
             "INSERT INTO vekt_money (id, price) VALUES (?, ?)");
         insert->SetInt(1, id);
         insert->SetBigDecimal(2, static_cast<Extended>(value.Raw()) / runtime::Currency::Scale);
         insert->ExecuteUpdatePrepared();
         insert->Close();
       }},
      {"an update object's parameter",
       [&](int id, runtime::Currency value) {
         Run("INSERT INTO vekt_money (id, note) VALUES (" + std::to_string(id) + ", 'a')");
         TDbUpdateSQL update;
         update.ModifySQL().SetText(
             "UPDATE vekt_money SET price = :price, note = :note WHERE id = :OLD_id");
         update.Params().ParamByName("price").SetAsCurrency(value);
         TDbQuery query;
         query.SetConnection(&connection_);
         query.SQL().SetText("SELECT id, note FROM vekt_money WHERE id = " + std::to_string(id));
         query.Open();
         query.SetUpdateObject(&update);
         query.Edit();
         query.FieldByName("note").SetAsString("b");
         query.Post();
         query.Close();
       }},
  };
  for (size_t v = 0; v < std::size(values); ++v)
    for (size_t p = 0; p < std::size(paths); ++p)
      paths[p].write(static_cast<int>(10 * v + p + 1), values[v]);

  for (size_t v = 0; v < std::size(values); ++v) {
    const std::string digits = CurrencyToSqlText(values[v]);
    SCOPED_TRACE(digits);
    const std::string held =
        reading == TReading::SQLite ? ServerText("SELECT printf('%.4f', " + digits + ")") : digits;
    for (size_t p = 0; p < std::size(paths); ++p) {
      SCOPED_TRACE(paths[p].name);
      EXPECT_EQ(ServerText("SELECT " + MoneyText(reading, "price") +
                           " FROM vekt_money WHERE id = " + std::to_string(10 * v + p + 1)),
                held);
    }
    TDbQuery found;
    found.SetConnection(&connection_);
    found.SQL().SetText("SELECT id FROM vekt_money WHERE price = :price ORDER BY id");
    found.ParamByName("price").SetAsCurrency(values[v]);
    found.Open();
    std::string ids;
    for (; !found.Eof(); found.Next())
      ids += (ids.empty() ? "" : " ") + found.FieldByName("id").AsString();
    EXPECT_EQ(ids, runtime::Format("%d %d %d", static_cast<int>(10 * v + 1),
                                   static_cast<int>(10 * v + 2), static_cast<int>(10 * v + 3)));
  }
}

// The bytes of \p bytes as hexadecimal digits, upper-case.
std::string Hex(const std::string &bytes) {
  std::string hex;
  for (char c : bytes)
    hex += runtime::IntToHex(static_cast<unsigned char>(c), 2);
  return hex;
}

// What the server holds of a text column, as the hexadecimal digits of its
// UTF-8 bytes; SQLite keeps the bytes it was given, of whatever encoding.
std::string HeldBytes(TReading reading, const std::string &column) {
  switch (reading) {
  case TReading::PostgreSQL:
    return "UPPER(encode(convert_to(" + column + ", 'UTF8'), 'hex'))";
  case TReading::MariaDB:
    return "HEX(CONVERT(" + column + " USING utf8mb4))";
  case TReading::Firebird: // the UTF8 column's own bytes, which octets keep
    return "CAST(" + column + " AS VARCHAR(80) CHARACTER SET OCTETS)";
  case TReading::SQLite:
    return "hex(" + column + ")";
  }
  return column;
}

// A UTF-16 text given as a parameter, as a query component's variant or to
// a prepared statement, is written in the session's encoding: accents and a
// Chinese letter reach a UTF-8 session, and through ADO every server, as
// those letters. Where the session's encoding has no bytes for a letter the
// text is refused in words and nothing is written.
TEST_P(DbBoundValues, WideTextsAreWrittenInTheSessionsEncoding) {
  const TReading reading = GetParam().reading;
  const std::string name = GetParam().name;
  Table("vekt_wide", std::string("id INTEGER, v VARCHAR(20)") +
                         (reading == TReading::Firebird  ? " CHARACTER SET UTF8"
                          : reading == TReading::MariaDB ? " CHARACTER SET utf8mb4"
                                                         : ""));
  // The sessions without bytes for some letter: their encoding's name.
  const std::set<std::string> noChinese = {"PostgreSQLWin1252", "MariaDB", "Firebird", "SQLite"};
  const std::string encoding = name == "PostgreSQLSjis" ? "SJIS"
                               : name == "MariaDB"      ? "latin1"
                                                        : "WIN1252";
  struct TCase {
    const char *name;
    std::u16string text;
    std::string utf8;
    bool refused;
    const char *character;
  };
  const TCase cases[] = {
      {"accents", u"S\u00e3o Jo\u00e3o", "S\xC3\xA3o Jo\xC3\xA3o", name == "PostgreSQLSjis",
       "00E3"},
      {"a Chinese letter", u"\u4e2d a", "\xE4\xB8\xAD a", noChinese.contains(name), "4E2D"},
  };
  int id = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refusal = "A text holds the character U+" + std::string(c.character) +
                                ", which the client encoding " + encoding +
                                " has no bytes for: nothing was run";
    for (const bool prepared : {false, true}) {
      ++id;
      const auto write = [&] { WriteWideText(prepared, "vekt_wide", id, c.text); };
      const std::string held =
          "SELECT " + HeldBytes(reading, "v") + " FROM vekt_wide WHERE id = " + std::to_string(id);
      if (c.refused) {
        EXPECT_EQ(vekt::testing::MessageOf<std::exception>(write), refusal);
        EXPECT_EQ(ServerText(held), "(no row)");
        continue;
      }
      write();
      // SQLite natively keeps the program's Windows-1252 bytes.
      const std::string bytes = name == "SQLite" ? runtime::Utf8ToCp1252(c.utf8) : c.utf8;
      const std::string text = ServerText(held);
      EXPECT_EQ(reading == TReading::Firebird ? Hex(text) : text, Hex(bytes));
    }
  }
}

// What a text the server holds reads as: "null" for a null, a zero
// character as "~" (PostgreSQL holds none).
std::string HeldText(TReading reading, const std::string &column) {
  const std::string zero = reading == TReading::MariaDB    ? "CHAR(0)"
                           : reading == TReading::Firebird ? "ASCII_CHAR(0)"
                                                           : "char(0)";
  return "CASE WHEN " + column + " IS NULL THEN 'null' ELSE " +
         (reading == TReading::PostgreSQL ? column : "REPLACE(" + column + ", " + zero + ", '~')") +
         " END";
}

// A UTF-16 text reaches the server whole, or is refused in words with
// nothing written: a lone surrogate, which no encoding has bytes for (over
// ADO psqlODBC made one character of it and the letter after it, SQLite's
// driver stored it as it was); a zero character where the session cannot
// take it (over ADO psqlODBC and SQLite's driver cut the text there), kept
// where it can. As a query component's parameter and to a prepared
// statement.
TEST_P(DbBoundValues, TextsReachTheServerWholeOrAreRefused) {
  const TReading reading = GetParam().reading;
  const std::string name = GetParam().name;
  const bool ado = name.starts_with("Ado");
  Table("vekt_text", std::string("id INTEGER, v VARCHAR(20)") +
                         (reading == TReading::Firebird  ? " CHARACTER SET UTF8"
                          : reading == TReading::MariaDB ? " CHARACTER SET utf8mb4"
                                                         : ""));
  const std::string encoding = ado                        ? "UTF-16"
                               : name == "PostgreSQLUtf8" ? "UTF8"
                               : name == "PostgreSQLSjis" ? "SJIS"
                               : name == "MariaDB"        ? "latin1"
                                                          : "WIN1252";
  const auto lone = [&](const char *unit) {
    return "A text holds the character U+" + std::string(unit) + ", which the client encoding " +
           encoding + " has no bytes for: nothing was run";
  };
  // Where the zero character is not kept: the refusal's beginning.
  const std::string zeroRefused =
      reading == TReading::PostgreSQL
          ? (ado ? "Parameter 2: the ODBC driver of PostgreSQL would cut a text at the zero "
                   "character inside it"
                 : "SQL Error: ERROR:  invalid byte sequence for encoding")
      : reading == TReading::SQLite
          ? (ado ? "Parameter 2: the ODBC driver of SQLite would cut a text at the zero character "
                   "inside it"
                 : "Parameter 2: a text with a zero byte inside cannot be written into the SQL "
                   "text")
          : "";
  struct TCase {
    const char *name;
    std::u16string text;
    std::string refusal; // its beginning; empty: written
    std::string held;    // as HeldText reads it
  };
  const TCase cases[] = {
      {"a lone high surrogate",
       u"a\xD800"
       u"b",
       lone("D800"), ""},
      {"a lone low surrogate at the end", u"a\xDC00", lone("DC00"), ""},
      {"a zero character inside", std::u16string(u"a\0b", 3), zeroRefused, "a~b"},
      // ADO binds an empty text as a null.
      {"an empty text", u"", "", ado ? "null" : ""},
  };
  int id = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool prepared : {false, true}) {
      ++id;
      const auto write = [&] { WriteWideText(prepared, "vekt_text", id, c.text); };
      const std::string message = vekt::testing::MessageOf<std::exception>(write);
      const std::string held = ServerText("SELECT " + HeldText(reading, "v") +
                                          " FROM vekt_text WHERE id = " + std::to_string(id));
      if (c.refusal.empty()) {
        EXPECT_EQ(message, "(no exception)");
        EXPECT_EQ(held, c.held);
      } else {
        EXPECT_TRUE(message.starts_with(c.refusal)) << message;
        EXPECT_EQ(held, "(no row)");
      }
    }
  }
}

// NaN and the infinities are no fixed-point number: given as a big decimal
// they are refused in words, nothing sent (over ADO MariaDB's driver stored
// 0, SQLite's NULL), or refused by the server. Given as a double they are
// kept where the column holds them, else refused, never stored as another
// value (over ADO MariaDB's driver stored 0 in a DECIMAL, SQLite's NULL for
// NaN). PostgreSQL's NUMERIC holds a NaN, and SQLite keeps an infinity as
// its double.
TEST_P(DbBoundValues, NonFiniteNumbersAreKeptOrRefused) {
  const TReading reading = GetParam().reading;
  const bool ado = GetParam().name.starts_with("Ado");
  Table("vekt_nonfinite", "id INTEGER, m NUMERIC(18,4), d DOUBLE PRECISION");
  const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  struct TKind {
    const char *name;
    const char *column;
    bool decimal; // given as a big decimal, else as a double
  };
  const TKind kinds[] = {{"a big decimal", "m", true},
                         {"a double for a NUMERIC", "m", false},
                         {"a double for a DOUBLE PRECISION", "d", false}};
  int id = 0;
  for (const TKind &kind : kinds)
    for (const double value : values) {
      const std::string number = NonFiniteName(value);
      SCOPED_TRACE(std::string(kind.name) + " " + number);
      const std::string column = kind.column;
      ++id;
      auto insert = connection_.DbcConnection()->PrepareStatement(
          "INSERT INTO vekt_nonfinite (id, " + column + ") VALUES (?, ?)");
      const std::string message = vekt::testing::MessageOf<std::exception>([&] {
        insert->SetInt(1, id);
        kind.decimal ? insert->SetBigDecimal(2, value) : insert->SetDouble(2, value);
        insert->ExecuteUpdatePrepared();
      });
      insert->Close();
      const std::string held = ServerText("SELECT " + MoneyText(reading, column) +
                                          " FROM vekt_nonfinite WHERE id = " + std::to_string(id));
      std::string refusal, kept = "(no row)";
      if ((kind.decimal && ado) || (column == "m" && reading == TReading::Firebird))
        refusal = "Parameter 2: the number " + number +
                  " has no value as an integer or a fixed-point number";
      else if (reading == TReading::MariaDB || (reading == TReading::SQLite && number == "NaN"))
        refusal = "The number " + number + " has no literal in this server's SQL";
      else if (reading == TReading::PostgreSQL && column == "m" && number != "NaN")
        refusal = "numeric field overflow";
      else // each server's own text of it
        kept = reading == TReading::PostgreSQL ? number
               : reading == TReading::SQLite   ? (value > 0 ? "Inf" : "-Inf")
               : std::isnan(value)             ? "nan"
                                               : (value > 0 ? "inf" : "-inf");
      if (refusal.empty())
        EXPECT_EQ(message, "(no exception)");
      else
        EXPECT_NE(message.find(refusal), std::string::npos) << message;
      EXPECT_EQ(held, kept);
    }
}

// A detail query whose parameter a master's text field gives finds the
// master's rows, a key with accents too: through ADO the field is a UTF-16
// text. The master's keys are written as UTF-16 texts, in each session's
// encoding.
TEST_P(DbBoundValues, ADetailFollowsItsMasterByAText) {
  if (GetParam().name == "PostgreSQLSjis")
    GTEST_SKIP() << "Shift-JIS has no accented Latin letters";
  Table("vekt_master", "code VARCHAR(10) NOT NULL PRIMARY KEY");
  Table("vekt_detail", "code VARCHAR(10), item INTEGER");
  auto master =
      connection_.DbcConnection()->PrepareStatement("INSERT INTO vekt_master (code) VALUES (?)");
  auto detail = connection_.DbcConnection()->PrepareStatement(
      "INSERT INTO vekt_detail (code, item) VALUES (?, ?)");
  const std::pair<std::u16string, int> items[] = {{u"S\u00e3o", 1}, {u"S\u00e3o", 2}, {u"Ano", 3}};
  for (const std::u16string code : {u"S\u00e3o", u"Ano"}) {
    master->SetUnicodeString(1, code);
    master->ExecuteUpdatePrepared();
  }
  for (const auto &[code, item] : items) {
    detail->SetUnicodeString(1, code);
    detail->SetInt(2, item);
    detail->ExecuteUpdatePrepared();
  }
  master->Close();
  detail->Close();

  TDbQuery masters;
  masters.SetConnection(&connection_);
  masters.SQL().SetText("SELECT code FROM vekt_master ORDER BY code");
  TDataSource source;
  source.SetDataSet(&masters);
  TDbQuery details;
  details.SetConnection(&connection_);
  details.SQL().SetText("SELECT item FROM vekt_detail WHERE code = :code ORDER BY item");
  details.SetDataSource(&source);
  masters.Open();
  details.Open();
  std::string found; // each master's items, the masters in their order
  for (; !masters.Eof(); masters.Next()) {
    found += found.empty() ? "" : ";";
    for (details.First(); !details.Eof(); details.Next())
      found += " " + details.FieldByName("item").AsString();
  }
  EXPECT_EQ(found, " 3; 1 2");
}

INSTANTIATE_TEST_SUITE_P(Servers, DbBoundValues, ::testing::ValuesIn(ServerTargets()),
                         [](const ::testing::TestParamInfo<TServerTarget> &info) {
                           return info.param.name;
                         });
} // namespace VEKT_UNITY_ID
} // namespace
