// Reading 10,000 rows of ten columns from the MariaDB test server through the
// MySQL driver: the native result set over a stored result, over rows read
// as they come ("useresult"), and the cached result set wrapping the stored
// one; every cell read by its type. Needs the server of scripts/with-mariadb
// (run as scripts/with-mariadb build/.../bench/vekt_bench); without its
// variables the benchmarks report themselves skipped and measure nothing.

#include "db/drivers/mysql/connection.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {
using namespace vekt::db;

constexpr const char *kQuery = "SELECT id, numero, modelo, cliente, emissao, status, valor, "
                               "desconto, chave, obs FROM vekt_bench_mysql.notas ORDER BY id";

const char *Variable(const char *name) {
  const char *value = std::getenv(name);
  return value && *value ? value : nullptr;
}

/// One connection to the test server with the table filled, for the whole run.
struct Server {
  Server() {
    for (const char *name : {"VEKT_TEST_MYSQL_HOST", "VEKT_TEST_MYSQL_PORT", "VEKT_TEST_MYSQL_USER",
                             "VEKT_TEST_MYSQL_PASSWORD", "VEKT_TEST_MYSQL_DB"})
      if (!Variable(name)) {
        missing = std::string(name) + " is not set: run under scripts/with-mariadb";
        return;
      }
    auto driver = std::make_shared<mysql::TDbMySQLDriver>();
    connection = driver->Connect(
        std::string("zdbc:mysql://") + Variable("VEKT_TEST_MYSQL_HOST") + ":" +
            Variable("VEKT_TEST_MYSQL_PORT") + "/" + Variable("VEKT_TEST_MYSQL_DB") +
            "?codepage=latin1;username=" + Variable("VEKT_TEST_MYSQL_USER") +
            ";password=" + Variable("VEKT_TEST_MYSQL_PASSWORD"),
        nullptr);
    auto statement = connection->CreateStatement();
    for (const char *sql :
         {"DROP DATABASE IF EXISTS vekt_bench_mysql", "CREATE DATABASE vekt_bench_mysql",
          "CREATE TABLE vekt_bench_mysql.notas (id INT PRIMARY KEY, numero INT, modelo CHAR(2), "
          "cliente VARCHAR(60), emissao DATETIME, status SMALLINT, valor DECIMAL(15,2), "
          "desconto DOUBLE, chave CHAR(44), obs TEXT)",
          "INSERT INTO vekt_bench_mysql.notas SELECT seq, 100000 + seq, IF(seq % 3 = 0, '65', "
          "'55'), CONCAT('José da Conceição Ação ', seq), '2026-01-01 08:00:00' + INTERVAL seq * "
          "17 MINUTE, seq % 9, seq * 3.17, seq / 7, LPAD(seq, 44, '3'), IF(seq % 5 = 0, NULL, "
          "'observação') FROM seq_1_to_10000"})
      statement->ExecuteUpdate(sql);
    statement->Close();
  }
  ~Server() {
    if (!connection)
      return;
    auto statement = connection->CreateStatement();
    statement->ExecuteUpdate("DROP DATABASE IF EXISTS vekt_bench_mysql");
    statement->Close();
    connection->Close();
  }
  std::shared_ptr<IDbConnection> connection;
  std::string missing;
};

Server &TheServer() {
  static Server server;
  return server;
}

/// Reads every row of the query, every cell by its type, on a statement of
/// the given options.
void ReadRows(benchmark::State &state, bool useResult, int concurrency, int type) {
  Server &server = TheServer();
  if (!server.missing.empty()) {
    state.SkipWithError(server.missing.c_str());
    return;
  }
  vekt::runtime::TStringList info;
  if (useResult)
    info.Add("useresult=true");
  int64_t rows = 0;
  for (auto _ : state) {
    auto statement = server.connection->CreateStatementWithInfo(&info);
    statement->SetResultSetConcurrency(concurrency);
    statement->SetResultSetType(type);
    auto result = statement->ExecuteQuery(kQuery);
    double sum = 0;
    while (result->Next()) {
      sum += result->GetInt(1) + result->GetInt(2) + result->GetShort(6) + result->GetDouble(7) +
             result->GetDouble(8) + result->GetTimestamp(5).Value();
      benchmark::DoNotOptimize(result->GetString(3));
      benchmark::DoNotOptimize(result->GetString(4));
      benchmark::DoNotOptimize(result->GetString(9));
      benchmark::DoNotOptimize(result->GetString(10));
      ++rows;
    }
    benchmark::DoNotOptimize(sum);
    result->Close();
    statement->Close();
  }
  state.SetItemsProcessed(rows);
}

void BM_MySQLNativeStoredResult(benchmark::State &state) {
  ReadRows(state, false, rcReadOnly, rtScrollInsensitive);
}
BENCHMARK(BM_MySQLNativeStoredResult)->Unit(benchmark::kMillisecond);

// Forward only: the rows come from the server as they are read, uncached.
void BM_MySQLNativeUseResult(benchmark::State &state) {
  ReadRows(state, true, rcReadOnly, rtForwardOnly);
}
BENCHMARK(BM_MySQLNativeUseResult)->Unit(benchmark::kMillisecond);

// Updatable: the cached result set over the stored one.
void BM_MySQLCachedResult(benchmark::State &state) {
  ReadRows(state, false, rcUpdatable, rtScrollInsensitive);
}
BENCHMARK(BM_MySQLCachedResult)->Unit(benchmark::kMillisecond);
} // namespace
