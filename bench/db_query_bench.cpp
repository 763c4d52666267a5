// Opening and reading 10,000 invoice rows of the grid's shape through the
// read-only query, every field read by its type, beside the same query
// through libpq's own entry points (PQexec, then PQgetvalue and PQgetlength
// of every cell) on the same connection: the ratio of the two is the cost of
// the dataset layer. Needs the test server of scripts/with-postgresql (run
// as scripts/with-postgresql build/.../bench/vekt_bench); without its
// variables the benchmarks report themselves skipped. The grid's model
// filter is measured switching over the held rows.

#include "db/components/connection.h"
#include "db/components/query.h"
#include "db/components/ro_dataset.h"
#include "db/postgresql/connection.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {
using namespace vekt::db;
using namespace vekt::db::components;

constexpr const char *kQuery = "SELECT idnotafiscal, numeronotafiscal, codigomodelo, nomecliente, "
                               "dataemissao, nfestatus, valor FROM vekt_bench.notas ORDER BY 1";

const char *Variable(const char *name) {
  const char *value = std::getenv(name);
  return value && *value ? value : nullptr;
}

/// One connection to the test server with the table filled, for the whole run.
struct Server {
  Server() {
    for (const char *name : {"VEKT_TEST_PG_HOST", "VEKT_TEST_PG_PORT", "VEKT_TEST_PG_USER",
                             "VEKT_TEST_PG_PASSWORD", "VEKT_TEST_PG_DB"})
      if (!Variable(name)) {
        missing = std::string(name) + " is not set: run under scripts/with-postgresql";
        return;
      }
    postgresql::RegisterPostgreSQLDriver();
    connection.SetProtocol("postgresql-8.x");
    connection.SetHostName(Variable("VEKT_TEST_PG_HOST"));
    connection.SetPort(std::atoi(Variable("VEKT_TEST_PG_PORT")));
    connection.SetDatabase(Variable("VEKT_TEST_PG_DB"));
    connection.SetUser(Variable("VEKT_TEST_PG_USER"));
    connection.SetPassword(Variable("VEKT_TEST_PG_PASSWORD"));
    TDbQuery fill;
    fill.SetConnection(&connection);
    for (const char *sql :
         {"DROP SCHEMA IF EXISTS vekt_bench CASCADE", "CREATE SCHEMA vekt_bench",
          "CREATE TABLE vekt_bench.notas (idnotafiscal integer PRIMARY KEY, numeronotafiscal "
          "integer, codigomodelo char(2), nomecliente varchar(60), dataemissao timestamp, "
          "nfestatus smallint, valor numeric(15,2))",
          "INSERT INTO vekt_bench.notas SELECT i, 100000 + i, CASE WHEN i % 3 = 0 THEN '65' ELSE "
          "'55' END, 'José da Conceição Ação ' || i, timestamp '2026-01-01 08:00' + i * interval "
          "'17 minutes', i % 9, i * 3.17 FROM generate_series(1, 10000) AS i"}) {
      fill.SQL().SetText(sql);
      fill.ExecSQL();
    }
  }
  TDbConnection connection;
  std::string missing;
};

Server &TheServer() {
  static Server server;
  return server;
}

void BM_ReadOnlyQueryReadsEveryField(benchmark::State &state) {
  Server &server = TheServer();
  if (!server.missing.empty()) {
    state.SkipWithError(server.missing.c_str());
    return;
  }
  TDbReadOnlyQuery query;
  query.SetConnection(&server.connection);
  query.SQL().SetText(kQuery);
  for (auto _ : state) {
    query.Open();
    int64_t sum = 0;
    while (!query.Eof()) {
      sum += query.Fields(0).AsInteger() + query.Fields(1).AsInteger();
      sum += static_cast<int64_t>(query.Fields(2).AsString().size());
      sum += static_cast<int64_t>(query.Fields(3).AsString().size());
      sum += static_cast<int64_t>(query.Fields(4).AsDateTime().Value());
      sum += query.Fields(5).AsInteger();
      sum += query.Fields(6).AsCurrency().Raw();
      query.Next();
    }
    benchmark::DoNotOptimize(sum);
    query.Close();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ReadOnlyQueryReadsEveryField)->Unit(benchmark::kMillisecond);

// The grid's model filter switched over the 10,000 held rows: each switch
// evaluates the filter once per row on the dataset's one stack, with no query.
void BM_GridFilterRereadsHeldRows(benchmark::State &state) {
  Server &server = TheServer();
  if (!server.missing.empty()) {
    state.SkipWithError(server.missing.c_str());
    return;
  }
  TDbReadOnlyQuery query;
  query.SetConnection(&server.connection);
  query.SQL().SetText(kQuery);
  query.Open();
  query.Last(); // every row held
  query.SetFilteredValue(true);
  bool nfce = false;
  for (auto _ : state) {
    nfce = !nfce;
    query.SetFilter(nfce ? "codigomodelo = 65" : "codigomodelo <> 65");
    benchmark::DoNotOptimize(query.RecordCount());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_GridFilterRereadsHeldRows)->Unit(benchmark::kMillisecond);

void BM_PlainLibpqReadsEveryCell(benchmark::State &state) {
  Server &server = TheServer();
  if (!server.missing.empty()) {
    state.SkipWithError(server.missing.c_str());
    return;
  }
  server.connection.Connect();
  auto &connection =
      dynamic_cast<postgresql::IDbPostgreSQLConnection &>(*server.connection.DbcConnection());
  postgresql::IDbPostgreSQLPlainDriver &pq = *connection.GetPlainDriver();
  for (auto _ : state) {
    PGresult *result = pq.PQexec(connection.GetConnectionHandle(), kQuery);
    int64_t sum = 0;
    const int rows = pq.PQntuples(result), columns = pq.PQnfields(result);
    for (int row = 0; row < rows; ++row)
      for (int column = 0; column < columns; ++column)
        sum += pq.PQgetlength(result, row, column) + *pq.PQgetvalue(result, row, column);
    benchmark::DoNotOptimize(sum);
    pq.PQclear(result);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PlainLibpqReadsEveryCell)->Unit(benchmark::kMillisecond);
} // namespace
