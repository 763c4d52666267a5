// Reading 10,000 rows of ten columns from the MariaDB test server through the
// MySQL driver: the native result set over a stored result, over rows read
// as they come ("useresult"), and the cached result set wrapping the stored
// one; every cell read by its type. Beside them the same rows through
// libmariadb's own entry points on the same connection, every cell converted
// to the same type, timed turn about with the stored result; every reader
// checks the row count and the sum of the values. Needs the server of scripts/with-mariadb
// (run as scripts/with-mariadb build/.../bench/vekt_bench); without its
// variables the benchmarks report themselves skipped and measure nothing.

#include "bench/check.h"
#include "bench/interleaved.h"
#include "bench/server.h"
#include "db/drivers/mysql/connection.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/string_list.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {
using namespace vekt::db;
using vekt::bench::MissingVariable;
using vekt::bench::Require;
using vekt::bench::RequireTotals;
using vekt::bench::SkippedFor;
using vekt::bench::Totals;
using vekt::bench::Variable;

constexpr int64_t kRows = 10000;
constexpr const char *kQuery = "SELECT id, numero, modelo, cliente, emissao, status, valor, "
                               "desconto, chave, obs FROM vekt_bench_mysql.notas ORDER BY id";

/// One connection to the test server with the table filled, for the whole run.
struct Server {
  Server()
      : missing(
            MissingVariable({"VEKT_TEST_MYSQL_HOST", "VEKT_TEST_MYSQL_PORT", "VEKT_TEST_MYSQL_USER",
                             "VEKT_TEST_MYSQL_PASSWORD", "VEKT_TEST_MYSQL_DB"},
                            "scripts/with-mariadb")) {
    if (!missing.empty())
      return;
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
  std::string missing;
  std::shared_ptr<IDbConnection> connection;
};

Server &TheServer() {
  static Server server;
  return server;
}

/// Every row of the query, every cell by its type, on a statement of the
/// given options.
Totals ReadThroughDriver(Server &server, const vekt::runtime::TStringList &info, int concurrency,
                         int type) {
  auto statement = server.connection->CreateStatementWithInfo(&info);
  statement->SetResultSetConcurrency(concurrency);
  statement->SetResultSetType(type);
  auto result = statement->ExecuteQuery(kQuery);
  // Per row the numbers, the timestamp and the texts' lengths.
  Totals totals;
  while (result->Next()) {
    totals.sum += result->GetInt(1) + result->GetInt(2) + result->GetShort(6) +
                  result->GetDouble(7) + result->GetDouble(8) + result->GetTimestamp(5).Value();
    totals.sum += static_cast<double>(result->GetString(3).size() + result->GetString(4).size() +
                                      result->GetString(9).size() + result->GetString(10).size());
    ++totals.rows;
  }
  result->Close();
  statement->Close();
  return totals;
}

int Integer(const char *text, unsigned long length) {
  int value = 0;
  std::from_chars(text, text + length, value);
  return value;
}

// "2026-01-01 08:17:00" as the driver's TDateTime.
vekt::runtime::TDateTime Timestamp(const char *text, unsigned long length) {
  int part[6] = {};
  const char *at = text;
  const char *const end = text + length;
  for (int &value : part) {
    at = std::from_chars(at, end, value).ptr;
    if (at < end)
      ++at; // the separator
  }
  return vekt::runtime::EncodeDateTime(part[0], part[1], part[2], part[3], part[4], part[5], 0);
}

std::string Text(const char *text, unsigned long length) {
  return text ? std::string(text, length) : std::string();
}

/// The same rows through libmariadb alone on the driver's connection: a
/// stored result, every cell converted to the type the driver gives it.
Totals ReadThroughClient(Server &server) {
  auto &connection = dynamic_cast<mysql::IDbMySQLConnection &>(*server.connection);
  IDbMySQLPlainDriver &client = *connection.GetPlainDriver();
  const PMYSQL handle = connection.GetConnectionHandle();
  Totals totals;
  if (client.ExecRealQuery(handle, kQuery, std::strlen(kQuery)) != 0)
    return totals;
  const PMYSQL_RES result = client.StoreResult(handle);
  if (!result)
    return totals;
  while (const PMYSQL_ROW row = client.FetchRow(result)) {
    const unsigned long *length = client.FetchLengths(result);
    totals.sum += Integer(row[0], length[0]) + Integer(row[1], length[1]) +
                  Integer(row[5], length[5]) + std::strtod(row[6], nullptr) +
                  std::strtod(row[7], nullptr) + Timestamp(row[4], length[4]).Value();
    totals.sum +=
        static_cast<double>(Text(row[2], length[2]).size() + Text(row[3], length[3]).size() +
                            Text(row[8], length[8]).size() + Text(row[9], length[9]).size());
    ++totals.rows;
  }
  client.FreeResult(result);
  return totals;
}

/// The row count the server gives, with the sum of the plain client's read.
Totals Expected(Server &server) {
  auto statement = server.connection->CreateStatement();
  auto result = statement->ExecuteQuery("SELECT count(*) FROM vekt_bench_mysql.notas");
  Totals totals;
  if (result->Next())
    totals.rows = result->GetInt(1);
  result->Close();
  statement->Close();
  totals.sum = ReadThroughClient(server).sum;
  return totals;
}

// The totals every reader must match: the server's row count, which must be
// every row the table was filled with, and the plain client's sum. False when
// the benchmark failed.
bool ExpectedTotals(benchmark::State &state, Server &server, Totals &expected) {
  expected = Expected(server);
  return Require(state, expected.rows == kRows,
                 "the table holds " + std::to_string(expected.rows) + " rows, not " +
                     std::to_string(kRows));
}

// The drivers add the floating values up in another order than the client.
constexpr double kSumTolerance = 1e-9;

/// Reads every row of the query, every cell by its type, on a statement of
/// the given options.
void ReadRows(benchmark::State &state, bool useResult, int concurrency, int type) {
  Server &server = TheServer();
  if (SkippedFor(state, server.missing))
    return;
  vekt::runtime::TStringList info;
  if (useResult)
    info.Add("useresult=true");
  Totals expected;
  if (!ExpectedTotals(state, server, expected))
    return;
  for (auto _ : state)
    if (!RequireTotals(state, ReadThroughDriver(server, info, concurrency, type), expected,
                       kSumTolerance))
      break;
  state.SetItemsProcessed(state.iterations() * kRows);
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

// The native stored result and the plain client read the same rows turn
// about; "ratio" is the driver's time over the client's.
void BM_MySQLStoredResultOverPlainClient(benchmark::State &state) {
  Server &server = TheServer();
  if (SkippedFor(state, server.missing))
    return;
  const vekt::runtime::TStringList info;
  Totals expected;
  if (!ExpectedTotals(state, server, expected))
    return;
  vekt::bench::Interleaved timing;
  for (auto _ : state) {
    Totals driver, client;
    timing.First(
        [&] { driver = ReadThroughDriver(server, info, rcReadOnly, rtScrollInsensitive); });
    timing.Second([&] { client = ReadThroughClient(server); });
    if (!RequireTotals(state, driver, expected, kSumTolerance) ||
        !RequireTotals(state, client, expected, kSumTolerance))
      break;
  }
  timing.Report(state, "driver", "libmariadb", "ratio");
}
BENCHMARK(BM_MySQLStoredResultOverPlainClient)->Unit(benchmark::kMillisecond);
} // namespace
