#include "bench/check.h"
#include "db/drivers/sqlite/connection.h"
#include "platform/testing/test_support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

using namespace vekt;
using namespace vekt::db;

namespace {
constexpr int Rows = 10000;
// The prices written: (i % 1000) + 0.25 for i from 1 to Rows, exact in a
// double.
constexpr double PriceSum = 1000.0 * 999 * 10 / 2 + 0.25 * Rows;

/// A database of \p Rows invoice-like rows in a file of its own, written in
/// one transaction through the driver. Their prices add up to PriceSum.
class TBenchDatabase {
public:
  TBenchDatabase() {
    connection_ = driver_->Connect("zdbc:sqlite:" + folder_.File("bench.db"), nullptr);
    auto statement = connection_->CreateStatement();
    statement->ExecuteUpdate("CREATE TABLE item (id INTEGER PRIMARY KEY, code VARCHAR(20),"
                             " description VARCHAR(120), quantity NUMERIC(12,4),"
                             " price NUMERIC(12,2), issued TIMESTAMP)");
    std::string sql = "BEGIN;";
    for (int i = 1; i <= Rows; ++i)
      sql += "INSERT INTO item VALUES (" + std::to_string(i) + ", 'P" + std::to_string(i) +
             "', 'Produto de teste n\xfamero " + std::to_string(i) + "', " +
             std::to_string(i % 97) + ".5, " + std::to_string(i % 1000) +
             ".25, '2024-02-29 13:14:15');";
    statement->ExecuteUpdate(sql + "COMMIT;");
    statement->Close();
  }
  ~TBenchDatabase() { connection_->Close(); }
  IDbConnection &Connection() { return *connection_; }

private:
  vekt::testing::TempFolder folder_;
  std::shared_ptr<IDbDriver> driver_ = std::make_shared<sqlite::TDbSQLiteDriver>();
  std::shared_ptr<IDbConnection> connection_;
};
} // namespace

// The whole query read into the cached result set, then walked once.
static void SQLiteQueryIntoCachedResultSet(benchmark::State &state) {
  TBenchDatabase database;
  for (auto _ : state) {
    auto statement = database.Connection().CreateStatement();
    auto rows = statement->ExecuteQuery("SELECT id, code, description, quantity, price, issued"
                                        " FROM item");
    bench::Totals read;
    for (; rows->Next(); ++read.rows)
      read.sum += rows->GetDouble(5);
    rows->Close();
    statement->Close();
    if (!bench::RequireTotals(state, read, {Rows, PriceSum}))
      break;
  }
  state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(SQLiteQueryIntoCachedResultSet)->Unit(benchmark::kMillisecond);
