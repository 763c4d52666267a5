// An update object's statements take the row's values as the row cache
// holds them: a time keeps the fraction of a second read beside it, so an
// edit or a delete keyed by the time finds its own row; and its own
// parameters reach the server whole. On every server the tests start and
// through ADO.
#include <gtest/gtest.h>

#include "db/components/connection.h"
#include "db/components/query.h"
#include "db/components/tests/server_targets.h"
#include "db/components/update_sql.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/datetime.h"

#include <string>
#include <vector>

namespace {
namespace VEKT_UNITY_ID {
using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::components;
using namespace vekt::db::components::test;

// A time with a fraction of a second, and the whole second before it, as
// the server's literals.
struct TFractionCase {
  const char *name;
  std::string columnType;
  std::string fraction, whole;
};

// Past 2079-06-05 a double's days no longer carry every microsecond.
// Firebird keeps tenths of a millisecond; SQLite keeps a time as its text,
// which a statement writes without the fraction's last zeros.
std::vector<TFractionCase> FractionCases(TReading reading) {
  using enum TReading;
  const bool firebird = reading == Firebird;
  const std::string stamp = reading == PostgreSQL ? "timestamp(6)"
                            : reading == MariaDB  ? "DATETIME(6)"
                                                  : "TIMESTAMP";
  const std::string time = reading == PostgreSQL ? "time(6)"
                           : reading == MariaDB  ? "TIME(6)"
                                                 : "TIME";
  return {
      {"400 microseconds in 2026", stamp,
       firebird || reading == SQLite ? "'2026-12-16 08:00:00.0004'"
                                     : "'2026-12-16 08:00:00.000400'",
       "'2026-12-16 08:00:00'"},
      {"a moment past 2079", stamp,
       firebird ? "'2079-06-06 00:00:00.0001'" : "'2079-06-06 00:00:00.000001'",
       "'2079-06-06 00:00:00'"},
      {"the last moment of 9999", stamp,
       firebird ? "'9999-12-31 23:59:59.9999'" : "'9999-12-31 23:59:59.999999'",
       "'9999-12-31 23:59:59'"},
      {"a moment of a time of day", time, firebird ? "'10:20:30.0001'" : "'10:20:30.000001'",
       "'10:20:30'"},
  };
}

class DbUpdateSQLTimes : public TargetTest {
protected:
  /// The v of the rows of \p table whose time is \p literal, as the server
  /// holds them.
  std::string ValuesAt(const std::string &table, const std::string &literal) {
    auto statement = connection_.DbcConnection()->CreateStatement();
    auto rows = statement->ExecuteQuery("SELECT v FROM " + table + " WHERE t = " + literal);
    std::string values;
    while (rows->Next())
      values += (values.empty() ? "" : " ") + rows->GetString(1);
    rows->Close();
    statement->Close();
    return values.empty() ? "(no row)" : values;
  }
};

// The row of a time with a fraction beside the row of its whole second: the
// row read is the one edited, twice (its time written back as it was read),
// then deleted; the other row stays as it was.
TEST_P(DbUpdateSQLTimes, EditsAndDeletesFindTheRowOfTheirTime) {
  int number = 0;
  for (const TFractionCase &c : FractionCases(GetParam().reading)) {
    SCOPED_TRACE(c.name);
    // A name of its own: the catalog's answers are kept by name.
    const std::string table = "vekt_times" + std::to_string(++number);
    DropTableIfThere(connection_, GetParam().reading, table);
    Run("CREATE TABLE " + table + " (t " + c.columnType + ", v VARCHAR(10))");
    Run("INSERT INTO " + table + " (t, v) VALUES (" + c.fraction + ", 'a')");
    Run("INSERT INTO " + table + " (t, v) VALUES (" + c.whole + ", 'a')");
    TDbUpdateSQL update;
    update.ModifySQL().SetText("UPDATE " + table + " SET t = :NEW_t, v = :v WHERE t = :OLD_t");
    update.DeleteSQL().SetText("DELETE FROM " + table + " WHERE t = :OLD_t");
    TDbQuery query;
    query.SetConnection(&connection_);
    query.SQL().SetText("SELECT t, v FROM " + table + " ORDER BY t DESC");
    query.Open();
    query.SetUpdateObject(&update); // on the fraction's row, the first
    for (const char *value : {"b", "c"}) {
      query.Edit();
      query.FieldByName("v").SetAsString(value);
      query.Post();
      EXPECT_EQ(ValuesAt(table, c.fraction), value);
      EXPECT_EQ(ValuesAt(table, c.whole), "a");
    }
    query.Delete();
    EXPECT_EQ(ValuesAt(table, c.fraction), "(no row)");
    EXPECT_EQ(ValuesAt(table, c.whole), "a");
    query.Close();
    DropTableIfThere(connection_, GetParam().reading, table);
  }
}

using DbUpdateSQLParams = DbUpdateSQLTimes;

// The update object's own parameters (no column of the row) reach the server
// as whole as the dataset's: a fixed-point amount, a time stamp, a double no
// single-precision float holds and an integer past 32 bits.
TEST_P(DbUpdateSQLParams, ItsOwnParametersReachTheServerWhole) {
  const TReading reading = GetParam().reading;
  // Left for the next run to drop: Firebird holds it in use while this
  // connection lives.
  const std::string table = "vekt_update_params";
  DropTableIfThere(connection_, reading, table);
  Run("CREATE TABLE " + table + " (id INTEGER, c NUMERIC(18,4), ts " +
      (reading == TReading::MariaDB ? "DATETIME" : "TIMESTAMP") +
      ", f DOUBLE PRECISION, big BIGINT, v VARCHAR(10))");
  Run("INSERT INTO " + table + " (id, v) VALUES (1, 'a')");
  const runtime::TDateTime when = runtime::EncodeDateTime(2026, 12, 16, 8, 30, 15, 0);
  TDbUpdateSQL update;
  update.ModifySQL().SetText(
      "UPDATE " + table + " SET v = :v, c = :c, ts = :ts, f = :f, big = :big WHERE id = :OLD_id");
  update.Params().ParamByName("c").SetAsCurrency(runtime::Currency::FromRaw(12345678912));
  update.Params().ParamByName("ts").SetAsDateTime(when);
  update.Params().ParamByName("ts").DataType = dataset::ftTimeStamp;
  update.Params().ParamByName("f").SetAsFloat(123456.789);
  update.Params().ParamByName("big").SetAsLargeInt(1099511627777);
  TDbQuery query;
  query.SetConnection(&connection_);
  query.SQL().SetText("SELECT id, v FROM " + table);
  query.Open();
  query.SetUpdateObject(&update);
  query.Edit();
  query.FieldByName("v").SetAsString("b");
  query.Post();
  query.Close();

  auto statement = connection_.DbcConnection()->CreateStatement();
  auto row = statement->ExecuteQuery("SELECT c, ts, f, big, v FROM " + table + " WHERE id = 1");
  ASSERT_TRUE(row->Next());
  EXPECT_DOUBLE_EQ(row->GetDouble(1), 1234567.8912);
  EXPECT_NEAR(row->GetTimestamp(2).Value(), when.Value(), 1e-8);
  EXPECT_DOUBLE_EQ(row->GetDouble(3), 123456.789);
  EXPECT_EQ(row->GetLong(4), 1099511627777);
  EXPECT_EQ(row->GetString(5), "b");
  row->Close();
  statement->Close();
}

INSTANTIATE_TEST_SUITE_P(Servers, DbUpdateSQLParams, ::testing::ValuesIn(ServerTargets()),
                         [](const ::testing::TestParamInfo<TServerTarget> &info) {
                           return info.param.name;
                         });

// SQLite's ODBC driver writes a time given to it as a text of its own, to
// the millisecond, which is the text of no row written otherwise.
std::vector<TServerTarget> TimeTargets() {
  std::vector<TServerTarget> targets = ServerTargets();
  std::erase_if(targets, [](const TServerTarget &target) { return target.name == "AdoSQLite"; });
  return targets;
}

INSTANTIATE_TEST_SUITE_P(Servers, DbUpdateSQLTimes, ::testing::ValuesIn(TimeTargets()),
                         [](const ::testing::TestParamInfo<TServerTarget> &info) {
                           return info.param.name;
                         });
} // namespace VEKT_UNITY_ID
} // namespace
