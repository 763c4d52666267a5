// Opening and reading 10,000 invoice rows of the grid's shape through the
// read-only query, every field read by its type, beside the same query
// through libpq's own entry points on the same connection, every cell
// converted to the same type: the ratio of the two, timed turn about in one
// benchmark, is the cost of the dataset layer. Each reader checks the row
// count and the sum of the values against the server's. Needs the test server
// of scripts/with-postgresql (run as scripts/with-postgresql
// build/.../bench/vekt_bench); without its variables the benchmarks report
// themselves skipped. The grid's model filter is measured switching over
// the held rows, each switch checked by the rows it keeps. Rows with a bytes
// parameter (as the program stores an invoice's XML) are written through
// the prepared statement, which binds the bytes to its text, beside the same
// rows sent as texts with a bytea literal, the form such bytes took before;
// the server then counts the rows that hold the bytes.

#include "db/components/connection.h"
#include "db/components/ro_dataset.h"
#include "db/postgresql/connection.h"
#include "db/postgresql/types.h"

#include "bench/check.h"
#include "bench/interleaved.h"
#include "bench/postgresql_server.h"
#include "db/core/utilities.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/datetime.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <string>

namespace {
using namespace vekt::db;
using namespace vekt::db::components;
using vekt::bench::Require;
using vekt::bench::RequireTotals;
using vekt::bench::SkippedFor;
using vekt::bench::Totals;

constexpr int64_t kRows = 10000;
constexpr const char *kQuery = "SELECT idnotafiscal, numeronotafiscal, codigomodelo, nomecliente, "
                               "dataemissao, nfestatus, valor FROM vekt_bench.notas ORDER BY 1";

/// One connection to the test server with the table filled, for the whole run.
struct Server {
  Server() {
    missing = vekt::bench::ToTestServer(connection);
    if (!missing.empty())
      return;
    vekt::bench::RunEach(
        connection,
        {"DROP SCHEMA IF EXISTS vekt_bench CASCADE", "CREATE SCHEMA vekt_bench",
         "CREATE TABLE vekt_bench.notas (idnotafiscal integer PRIMARY KEY, numeronotafiscal "
         "integer, codigomodelo char(2), nomecliente varchar(60), dataemissao timestamp, "
         "nfestatus smallint, valor numeric(15,2))",
         "INSERT INTO vekt_bench.notas SELECT i, 100000 + i, CASE WHEN i % 3 = 0 THEN '65' ELSE "
         "'55' END, 'José da Conceição Ação ' || i, timestamp '2026-01-01 08:00' + i * interval "
         "'17 minutes', i % 9, i * 3.17 FROM generate_series(1, 10000) AS i"});
  }
  std::string missing;
  TDbConnection connection;
};

Server &TheServer() {
  static Server server;
  return server;
}

// What both readers add up per row, so that each checks the other: the
// integers, the two texts' lengths, the timestamp's whole days and the
// amount's scaled count. Added as integers: the sum is exact.
Totals ReadThroughDataset(TDbReadOnlyQuery &query) {
  int64_t rows = 0, sum = 0;
  query.Open();
  while (!query.Eof()) {
    sum += query.Fields(0).AsInteger() + query.Fields(1).AsInteger();
    sum += static_cast<int64_t>(query.Fields(2).AsString().size());
    sum += static_cast<int64_t>(query.Fields(3).AsString().size());
    sum += static_cast<int64_t>(query.Fields(4).AsDateTime().Value());
    sum += query.Fields(5).AsInteger();
    sum += query.Fields(6).AsCurrency().Raw();
    ++rows;
    query.Next();
  }
  query.Close();
  return {rows, static_cast<double>(sum)};
}

int64_t Integer(const char *text) {
  int64_t value = 0;
  std::from_chars(text, text + std::strlen(text), value);
  return value;
}

// "2026-01-01 08:17:00" as the dataset's TDateTime.
vekt::runtime::TDateTime Timestamp(const char *text) {
  int part[6] = {};
  const char *at = text;
  const char *const end = text + std::strlen(text);
  for (int &value : part) {
    at = std::from_chars(at, end, value).ptr;
    if (at < end)
      ++at; // the separator
  }
  return vekt::runtime::EncodeDateTime(part[0], part[1], part[2], part[3], part[4], part[5], 0);
}

// "31.7" (numeric's text: '.' and the digits it has) as the four-decimal
// scaled count.
int64_t Amount(const char *text) {
  const char *const end = text + std::strlen(text);
  const bool negative = *text == '-';
  int64_t units = 0;
  const char *at = std::from_chars(text + (negative ? 1 : 0), end, units).ptr;
  int64_t fraction = 0;
  int digits = 0;
  if (at < end && *at == '.')
    for (++at; at < end && digits < 4; ++at, ++digits)
      fraction = fraction * 10 + (*at - '0');
  for (; digits < 4; ++digits)
    fraction *= 10;
  const int64_t raw = units * vekt::runtime::Currency::Scale + fraction;
  return negative ? -raw : raw;
}

// The same query through libpq alone, every cell converted to the type the
// dataset gives it: integers, texts copied out, the timestamp and the amount.
Totals ReadThroughLibpq(postgresql::IDbPostgreSQLConnection &connection) {
  postgresql::IDbPostgreSQLPlainDriver &pq = *connection.GetPlainDriver();
  int64_t sum = 0;
  PGresult *result = pq.PQexec(connection.GetConnectionHandle(), kQuery);
  const int rows = pq.PQntuples(result);
  for (int row = 0; row < rows; ++row) {
    sum += Integer(pq.PQgetvalue(result, row, 0)) + Integer(pq.PQgetvalue(result, row, 1));
    sum += static_cast<int64_t>(
        std::string(pq.PQgetvalue(result, row, 2), pq.PQgetlength(result, row, 2)).size());
    sum += static_cast<int64_t>(
        std::string(pq.PQgetvalue(result, row, 3), pq.PQgetlength(result, row, 3)).size());
    sum += static_cast<int64_t>(Timestamp(pq.PQgetvalue(result, row, 4)).Value());
    sum += Integer(pq.PQgetvalue(result, row, 5));
    sum += Amount(pq.PQgetvalue(result, row, 6));
  }
  pq.PQclear(result);
  return {rows, static_cast<double>(sum)};
}

// The count and the sum as the server computes them from the table.
Totals Expected(postgresql::IDbPostgreSQLConnection &connection) {
  postgresql::IDbPostgreSQLPlainDriver &pq = *connection.GetPlainDriver();
  PGresult *result = pq.PQexec(
      connection.GetConnectionHandle(),
      "SELECT count(*), sum(idnotafiscal + numeronotafiscal + octet_length(codigomodelo) + "
      "octet_length(nomecliente) + floor(extract(epoch FROM dataemissao - timestamp "
      "'1899-12-30') / 86400)::bigint + nfestatus + (valor * 10000)::bigint) FROM "
      "vekt_bench.notas");
  Totals totals;
  if (pq.PQntuples(result) == 1) {
    totals.rows = Integer(pq.PQgetvalue(result, 0, 0));
    totals.sum = static_cast<double>(Integer(pq.PQgetvalue(result, 0, 1)));
  }
  pq.PQclear(result);
  return totals;
}

// The server's totals, which every reader must match; false (the benchmark
// failed) when the table does not hold every row it was filled with.
bool ExpectedTotals(benchmark::State &state, postgresql::IDbPostgreSQLConnection &connection,
                    Totals &expected) {
  expected = Expected(connection);
  return Require(state, expected.rows == kRows,
                 "the table holds " + std::to_string(expected.rows) + " rows, not " +
                     std::to_string(kRows));
}

postgresql::IDbPostgreSQLConnection &Libpq(Server &server) {
  server.connection.Connect();
  return dynamic_cast<postgresql::IDbPostgreSQLConnection &>(*server.connection.DbcConnection());
}

void BM_ReadOnlyQueryReadsEveryField(benchmark::State &state) {
  Server &server = TheServer();
  if (SkippedFor(state, server.missing))
    return;
  TDbReadOnlyQuery query;
  query.SetConnection(&server.connection);
  query.SQL().SetText(kQuery);
  Totals expected;
  if (!ExpectedTotals(state, Libpq(server), expected))
    return;
  for (auto _ : state)
    if (!RequireTotals(state, ReadThroughDataset(query), expected))
      break;
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadOnlyQueryReadsEveryField)->Unit(benchmark::kMillisecond);

// The dataset and plain libpq read the same rows turn about; "ratio" is the
// dataset's time over libpq's.
void BM_ReadOnlyQueryOverPlainLibpq(benchmark::State &state) {
  Server &server = TheServer();
  if (SkippedFor(state, server.missing))
    return;
  TDbReadOnlyQuery query;
  query.SetConnection(&server.connection);
  query.SQL().SetText(kQuery);
  postgresql::IDbPostgreSQLConnection &libpq = Libpq(server);
  Totals expected;
  if (!ExpectedTotals(state, libpq, expected))
    return;
  vekt::bench::Interleaved timing;
  for (auto _ : state) {
    Totals dataset, plain;
    timing.First([&] { dataset = ReadThroughDataset(query); });
    timing.Second([&] { plain = ReadThroughLibpq(libpq); });
    if (!RequireTotals(state, dataset, expected) || !RequireTotals(state, plain, expected))
      break;
  }
  timing.Report(state, "dataset", "libpq", "ratio");
}
BENCHMARK(BM_ReadOnlyQueryOverPlainLibpq)->Unit(benchmark::kMillisecond);

// The grid's model filter switched over the 10,000 held rows: each switch
// evaluates the filter once per row on the dataset's one stack, with no query.
void BM_GridFilterRereadsHeldRows(benchmark::State &state) {
  Server &server = TheServer();
  if (SkippedFor(state, server.missing))
    return;
  TDbReadOnlyQuery query;
  query.SetConnection(&server.connection);
  query.SQL().SetText(kQuery);
  query.Open();
  query.Last(); // every row held
  query.SetFilteredValue(true);
  // Every third row is an NFC-e (model 65).
  bool nfce = false;
  for (auto _ : state) {
    nfce = !nfce;
    query.SetFilter(nfce ? "codigomodelo = 65" : "codigomodelo <> 65");
    const int64_t held = query.RecordCount(), expected = nfce ? kRows / 3 : kRows - kRows / 3;
    if (!Require(state, held == expected,
                 "the filter holds " + std::to_string(held) + " rows, expected " +
                     std::to_string(expected)))
      break;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_GridFilterRereadsHeldRows)->Unit(benchmark::kMillisecond);

void BM_PlainLibpqConvertsEveryCell(benchmark::State &state) {
  Server &server = TheServer();
  if (SkippedFor(state, server.missing))
    return;
  postgresql::IDbPostgreSQLConnection &libpq = Libpq(server);
  Totals expected;
  if (!ExpectedTotals(state, libpq, expected))
    return;
  for (auto _ : state)
    if (!RequireTotals(state, ReadThroughLibpq(libpq), expected))
      break;
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainLibpqConvertsEveryCell)->Unit(benchmark::kMillisecond);

// 100 rows of the argument's bytes (NUL, quote and backslash among them)
// into an empty table of their own, through one prepared statement or as
// literal texts on one plain statement.
class ByteRows {
public:
  static constexpr int kRows = 100;

  ByteRows(Server &server, int64_t size)
      : connection_(Libpq(server)), bytes_(static_cast<size_t>(size), '\0') {
    for (size_t i = 0; i < bytes_.size(); ++i)
      bytes_[i] = static_cast<char>(i * 7 % 256);
    parameter_ = StringToBytes(bytes_);
    plain_ = connection_.CreateStatement();
    plain_->ExecuteUpdate("DROP TABLE IF EXISTS vekt_bench.escritas");
    plain_->ExecuteUpdate("CREATE TABLE vekt_bench.escritas (id integer, dados bytea)");
    insert_ = connection_.PrepareStatement("INSERT INTO vekt_bench.escritas VALUES (?, ?)");
  }
  ~ByteRows() {
    insert_->Close();
    plain_->Close();
  }

  void WriteBound() {
    for (int id = 1; id <= kRows; ++id) {
      insert_->SetInt(1, id);
      insert_->SetBytes(2, parameter_);
      insert_->ExecuteUpdatePrepared();
    }
  }
  void WriteLiteral() {
    for (int id = 1; id <= kRows; ++id)
      plain_->ExecuteUpdate("INSERT INTO vekt_bench.escritas VALUES (" + std::to_string(id) + ", " +
                            postgresql::ByteaToSqlLiteral(bytes_) + ")");
  }
  /// Empties the table; false (the benchmark failed) unless it held the
  /// rows, each of them the bytes.
  bool RequireWritten(benchmark::State &state) {
    auto result = plain_->ExecuteQuery(
        "SELECT count(*), count(*) FILTER (WHERE dados = " + postgresql::ByteaToSqlLiteral(bytes_) +
        ") FROM vekt_bench.escritas");
    const bool read = result && result->Next();
    const int64_t all = read ? result->GetLong(1) : -1, same = read ? result->GetLong(2) : -1;
    result->Close();
    plain_->ExecuteUpdate("TRUNCATE vekt_bench.escritas");
    return Require(state, all == kRows && same == kRows,
                   "the table holds " + std::to_string(all) + " rows, " + std::to_string(same) +
                       " of them the bytes written, expected " + std::to_string(kRows));
  }

private:
  IDbConnection &connection_;
  std::string bytes_;
  TByteDynArray parameter_;
  std::shared_ptr<IDbStatement> plain_;
  std::shared_ptr<IDbPreparedStatement> insert_;
};

// The rows through the prepared statement alone.
void BM_BytesRowsWritten(benchmark::State &state) {
  Server &server = TheServer();
  if (SkippedFor(state, server.missing))
    return;
  ByteRows rows(server, state.range(0));
  for (auto _ : state) {
    rows.WriteBound();
    state.PauseTiming();
    const bool written = rows.RequireWritten(state);
    state.ResumeTiming();
    if (!written)
      break;
  }
  state.SetItemsProcessed(state.iterations() * ByteRows::kRows);
}
BENCHMARK(BM_BytesRowsWritten)->Arg(256)->Arg(16 << 10)->Unit(benchmark::kMillisecond);

// The rows bound and as literal texts, turn about; "ratio" is the bound
// rows' time over the literal ones'. The literal way is timed without the
// prepared statement's own work, so the ratio leans against the bound way.
void BM_BytesRowsBoundOverLiteral(benchmark::State &state) {
  Server &server = TheServer();
  if (SkippedFor(state, server.missing))
    return;
  ByteRows rows(server, state.range(0));
  vekt::bench::Interleaved timing;
  for (auto _ : state) {
    timing.First([&] { rows.WriteBound(); });
    if (!rows.RequireWritten(state))
      break;
    timing.Second([&] { rows.WriteLiteral(); });
    if (!rows.RequireWritten(state))
      break;
  }
  timing.Report(state, "bound", "literal", "ratio");
}
BENCHMARK(BM_BytesRowsBoundOverLiteral)->Arg(256)->Arg(16 << 10)->Unit(benchmark::kMillisecond);
} // namespace
