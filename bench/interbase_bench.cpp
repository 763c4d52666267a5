// 10,000 rows of four columns (INTEGER, VARCHAR(40), NUMERIC(18,4),
// TIMESTAMP) read through the Interbase/Firebird driver: the native
// forward-only result set and the cached one over it. The database is made
// by path through the embedded engine (no server), once per run, in a
// temporary folder removed at exit. Run from a Release build.

#include "bench/check.h"
#include "db/drivers/interbase/connection.h"
#include "platform/runtime/datetime.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {
using namespace vekt;
using namespace vekt::db;

constexpr int kRows = 10000;

/// The database file of the run, filled once.
struct BenchDatabase {
  BenchDatabase() {
    folder = std::filesystem::temp_directory_path() /
             ("vekt-interbase-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    file = (folder / "bench.fdb").string();
    auto connection = Connect("createNewDatabase=CREATE DATABASE '" + file +
                              "' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252");
    connection->Open();
    connection->CreateStatement()->ExecuteUpdate("CREATE TABLE rows_ (id INTEGER, name "
                                                 "VARCHAR(40), price NUMERIC(18,4), moment "
                                                 "TIMESTAMP)");
    // One transaction for the whole fill.
    connection->SetAutoCommit(false);
    auto insert = connection->PrepareStatement("INSERT INTO rows_ VALUES (?, ?, ?, ?)");
    for (int i = 1; i <= kRows; ++i) {
      insert->SetInt(1, i);
      insert->SetString(2, "Produto de número " + std::to_string(i));
      insert->SetBigDecimal(3, i * 1.2345L);
      insert->SetTimestamp(4, runtime::EncodeDateTime(2026, 12, 12, 8, 30, i % 60, 0));
      insert->ExecuteUpdatePrepared();
    }
    insert->Close();
    connection->Commit();
    connection->Close();
  }
  // The engine's own exit handlers may already have run: files only here.
  ~BenchDatabase() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  /// A closed connection to the file through the embedded engine (no host).
  std::shared_ptr<IDbConnection> Connect(const std::string &options = "") const {
    static auto driver = std::make_shared<interbase::TDbInterbase6Driver>();
    return driver->Connect("zdbc:firebird-1.5:///" + file + "?username=SYSDBA" +
                               (options.empty() ? "" : ";" + options),
                           nullptr);
  }

  std::filesystem::path folder;
  std::string file;
};

const BenchDatabase &Database() {
  static BenchDatabase database;
  return database;
}

/// Every row read, each column by its type; \p forwardOnly gives the native
/// result set, else the cached one. Every id, 1 to kRows, must come back.
void ReadRows(benchmark::State &state, bool forwardOnly) {
  auto connection = Database().Connect();
  connection->Open();
  auto statement = connection->CreateStatement();
  if (forwardOnly)
    statement->SetResultSetType(rtForwardOnly);
  const bench::Totals expected{kRows, kRows * (kRows + 1.0) / 2};
  for (auto _ : state) {
    auto rows = statement->ExecuteQuery("SELECT id, name, price, moment FROM rows_");
    bench::Totals read;
    for (; rows->Next(); ++read.rows) {
      read.sum += rows->GetInt(1);
      benchmark::DoNotOptimize(rows->GetString(2));
      benchmark::DoNotOptimize(rows->GetBigDecimal(3));
      benchmark::DoNotOptimize(rows->GetTimestamp(4));
    }
    rows->Close();
    if (!bench::RequireTotals(state, read, expected))
      break;
  }
  statement->Close();
  connection->Close();
  state.SetItemsProcessed(state.iterations() * kRows);
}

void InterbaseNativeRows(benchmark::State &state) {
  ReadRows(state, true);
}
void InterbaseCachedRows(benchmark::State &state) {
  ReadRows(state, false);
}
} // namespace

BENCHMARK(InterbaseNativeRows)->Unit(benchmark::kMillisecond);
BENCHMARK(InterbaseCachedRows)->Unit(benchmark::kMillisecond);
