#include "db/drivers/ado/connection.h"
#include "db/drivers/ado/result_set.h"
#include "platform/testing/test_support.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace vekt;
using namespace vekt::db;

namespace {
constexpr int AdoRows = 10000;

/// A file of \p AdoRows rows of five columns, written in one transaction
/// through SQLite 3's ODBC driver.
class TAdoBenchDatabase {
public:
  TAdoBenchDatabase() {
    auto driver = std::make_shared<ado::TDbAdoDriver>();
    connection_ = std::dynamic_pointer_cast<ado::TDbAdoConnection>(
        driver->Connect("zdbc:ado:Driver=" VEKT_ODBC_DRIVERS "/libsqlite3odbc.so;Database=" +
                            folder_.File("bench.db") + ";",
                        nullptr));
    connection_->SetReadOnly(false);
    connection_->Open();
    connection_->ExecuteDirect("CREATE TABLE item (id INTEGER PRIMARY KEY, code VARCHAR(20),"
                               " description VARCHAR(120), price DOUBLE, issued TIMESTAMP)");
    std::string sql = "BEGIN;";
    for (int i = 1; i <= AdoRows; ++i)
      sql += "INSERT INTO item VALUES (" + std::to_string(i) + ", 'P" + std::to_string(i) +
             "', 'Produto de teste n\xfamero " + std::to_string(i) + "', " +
             std::to_string(i % 1000) + ".25, '2024-02-29 13:14:15');";
    connection_->ExecuteDirect(sql + "COMMIT;");
  }
  ~TAdoBenchDatabase() {
    connection_->Close();
  }
  ado::TDbAdoConnection &Connection() { return *connection_; }

private:
  vekt::testing::TempFolder folder_;
  std::shared_ptr<ado::TDbAdoConnection> connection_;
};
} // namespace

// The client-side recordset fetches every row at Open; the result set then
// reads each value through its variant.
static void AdoQueryThroughResultSet(benchmark::State &state) {
  TAdoBenchDatabase database;
  const std::string sql = "SELECT id, code, description, price, issued FROM item";
  for (auto _ : state) {
    auto recordset = ado::CoRecordset::Create();
    recordset->Open(sql, database.Connection().GetAdoConnection(), 3, 3, 32);
    ado::TDbAdoResultSet rows(nullptr, recordset, sql);
    double total = 0;
    size_t text = 0;
    while (rows.Next()) {
      total += rows.GetDouble(4) + rows.GetInt(1) + rows.GetTimestamp(5).Value();
      text += rows.GetString(2).size() + rows.GetString(3).size();
    }
    benchmark::DoNotOptimize(total);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * AdoRows);
}
BENCHMARK(AdoQueryThroughResultSet)->Unit(benchmark::kMillisecond);
