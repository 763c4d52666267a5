#include "bench/check.h"
#include "db/drivers/ado/connection.h"
#include "db/drivers/ado/result_set.h"
#include "platform/runtime/datetime.h"
#include "platform/testing/test_support.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace vekt;
using namespace vekt::db;

namespace {
constexpr int AdoRows = 10000;

/// A file of \p AdoRows rows of five columns, written in one transaction
/// through SQLite 3's ODBC driver; written holds what a reader of every row
/// must add up (AddRow). The texts are ASCII: Debian's build of that driver
/// has no wide entry points, so the driver manager narrows each UTF-16 unit
/// to one byte, which the driver reads back as UTF-8 ("número" comes back
/// "nmero").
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
    const double issued = runtime::EncodeDateTime(2024, 2, 29, 13, 14, 15, 0).Value();
    std::string sql = "BEGIN;";
    for (int i = 1; i <= AdoRows; ++i) {
      const std::string code = "P" + std::to_string(i),
                        description = "Produto de teste numero " + std::to_string(i);
      const double price = i % 1000 + 0.25;
      sql += "INSERT INTO item VALUES (" + std::to_string(i) + ", '" + code + "', '" + description +
             "', " + std::to_string(price) + ", '2024-02-29 13:14:15');";
      AddRow(written, i, code, description, price, issued);
    }
    connection_->ExecuteDirect(sql + "COMMIT;");
  }
  /// Adds one row's values to \p totals: the numbers, the time and the
  /// texts' lengths.
  static void AddRow(bench::Totals &totals, int id, const std::string &code,
                     const std::string &description, double price, double issued) {
    totals.sum += price + id + issued + static_cast<double>(code.size() + description.size());
    ++totals.rows;
  }
  ~TAdoBenchDatabase() { connection_->Close(); }
  ado::TDbAdoConnection &Connection() { return *connection_; }
  bench::Totals written;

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
    bench::Totals read;
    while (rows.Next())
      TAdoBenchDatabase::AddRow(read, rows.GetInt(1), rows.GetString(2), rows.GetString(3),
                                rows.GetDouble(4), rows.GetTimestamp(5).Value());
    if (!bench::RequireTotals(state, read, database.written, 1e-9))
      break;
  }
  state.SetItemsProcessed(state.iterations() * AdoRows);
}
BENCHMARK(AdoQueryThroughResultSet)->Unit(benchmark::kMillisecond);
