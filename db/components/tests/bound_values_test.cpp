// Values bound as parameters reach the server as given: a currency with all
// its digits, whichever way it is bound. On every server the tests start
// and through ADO, each server's own text of what it holds as the oracle.
#include <gtest/gtest.h>

#include "db/components/connection.h"
#include "db/components/query.h"
#include "db/components/tests/server_targets.h"
#include "db/components/update_sql.h"
#include "db/core/utilities.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/format.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace VEKT_UNITY_ID {
using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::components;
using namespace vekt::db::components::test;

class DbBoundValues : public TargetTest {
protected:
  /// A table \p name of \p columns, afresh; left for the next run to drop,
  /// as Firebird holds a table in use while the connection that used it
  /// lives.
  void Table(const std::string &name, const std::string &columns) {
    DropTableIfThere(connection_, GetParam().reading, name);
    Run("CREATE TABLE " + name + " (" + columns + ")");
  }

  /// The server's text of the first column of \p sql's first row.
  std::string ServerText(const std::string &sql) {
    auto statement = connection_.DbcConnection()->CreateStatement();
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

INSTANTIATE_TEST_SUITE_P(Servers, DbBoundValues, ::testing::ValuesIn(ServerTargets()),
                         [](const ::testing::TestParamInfo<TServerTarget> &info) {
                           return info.param.name;
                         });
} // namespace VEKT_UNITY_ID
} // namespace
