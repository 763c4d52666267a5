// Rows posted one at a time through the query, as a window posts what the
// person typed, beside the same rows written through libpq's own entry point
// on the same connection: 3,000 inserts, then 3,000 edits found by their
// key, timed turn about; the ratio is the cost of the dataset layer on a
// post. The edits run in autocommit, as the program posts, and again inside
// a transaction of the caller's, where each post goes under a savepoint of
// its own. Each batch is checked by the rows and values the server then
// holds.
// The statements a post sends are counted in the server's own log (the
// session logs every statement it runs); the benchmark skips that count
// where the log cannot be read. Needs the test server of
// scripts/with-postgresql, whose log is server.log in its socket folder.
// Last, a query whose text is given anew with new parameter names, as a
// window that builds its filter from what is typed does: the time of 200,000
// such texts on one query, with no server.

#include "db/components/connection.h"
#include "db/components/query.h"
#include "db/postgresql/connection.h"

#include "bench/check.h"
#include "bench/interleaved.h"
#include "bench/postgresql_server.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {
using namespace vekt::db;
using namespace vekt::db::components;
using vekt::bench::Require;
using vekt::bench::SkippedFor;
using vekt::bench::Variable;

constexpr int kPosts = 3000;
constexpr const char *kTable = "vekt_bench_posts.postagens";

/// One connection to the test server with the schema made, for the whole run.
struct PostServer {
  PostServer() {
    missing = vekt::bench::ToTestServer(connection);
    if (!missing.empty())
      return;
    vekt::bench::RunEach(
        connection,
        {"DROP SCHEMA IF EXISTS vekt_bench_posts CASCADE", "CREATE SCHEMA vekt_bench_posts",
         "CREATE TABLE vekt_bench_posts.postagens (id integer PRIMARY KEY, nome varchar(40), "
         "quantidade integer)"});
    connection.Connect();
    libpq = &dynamic_cast<postgresql::IDbPostgreSQLConnection &>(*connection.DbcConnection());
  }
  /// The first value of \p sql's one row, as text; empty without a row.
  std::string Ask(const std::string &sql) const {
    postgresql::IDbPostgreSQLPlainDriver &pq = *libpq->GetPlainDriver();
    PGresult *result = pq.PQexec(libpq->GetConnectionHandle(), sql.c_str());
    std::string value = pq.PQntuples(result) == 1 ? pq.PQgetvalue(result, 0, 0) : "";
    pq.PQclear(result);
    return value;
  }
  /// Runs \p sql through libpq alone; false when the server refused it.
  bool Exec(const std::string &sql) const {
    postgresql::IDbPostgreSQLPlainDriver &pq = *libpq->GetPlainDriver();
    PGresult *result = pq.PQexec(libpq->GetConnectionHandle(), sql.c_str());
    const bool done = pq.PQresultStatus(result) == PGRES_COMMAND_OK;
    pq.PQclear(result);
    return done;
  }

  std::string missing;
  TDbConnection connection;
  postgresql::IDbPostgreSQLConnection *libpq = nullptr;
};

PostServer &ThePostServer() {
  static PostServer server;
  return server;
}

std::string Name(int id, int round) {
  return "item " + std::to_string(id) + " r" + std::to_string(round);
}

// The rows a batch of \p round left, as the server holds them: each id of
// 1 .. kPosts once, with its name of the round and its quantity.
bool RequireBatch(benchmark::State &state, PostServer &server, int round) {
  const std::string held = server.Ask(
      "SELECT count(*) || ' ' || count(*) FILTER (WHERE nome = 'item ' || id || ' r" +
      std::to_string(round) + "' AND quantidade = id % 97) || ' ' || sum(id) FROM " + kTable);
  const std::string expected = std::to_string(kPosts) + " " + std::to_string(kPosts) + " " +
                               std::to_string(int64_t{kPosts} * (kPosts + 1) / 2);
  return Require(state, held == expected,
                 "the table holds (rows, rows of the round, sum of ids) " + held + ", expected " +
                     expected);
}

/// The query over the table, open on its rows in key order; with \p id, on
/// the row of that key alone.
void OpenRows(TDbQuery &query, PostServer &server, int id = 0) {
  query.SetConnection(&server.connection);
  query.SQL().SetText(std::string("SELECT id, nome, quantidade FROM ") + kTable +
                      (id ? " WHERE id = " + std::to_string(id) : "") + " ORDER BY id");
  query.Open();
}

/// Rows \p first .. \p first + \p rows - 1 of \p round, appended and posted.
void InsertThroughDataset(TDbQuery &query, int round, int rows = kPosts, int first = 1) {
  for (int id = first; id < first + rows; ++id) {
    query.Append();
    query.Fields(0).SetAsInteger(id);
    query.Fields(1).SetAsString(Name(id, round));
    query.Fields(2).SetAsInteger(id % 97);
    query.Post();
  }
}

void EditThroughDataset(TDbQuery &query, int round) {
  query.First();
  while (!query.Eof()) {
    query.Edit();
    query.Fields(1).SetAsString(Name(query.Fields(0).AsInteger(), round));
    query.Post();
    query.Next();
  }
}

bool InsertThroughLibpq(PostServer &server, int round) {
  bool done = true;
  for (int id = 1; id <= kPosts && done; ++id)
    done = server.Exec(std::string("INSERT INTO ") + kTable + " VALUES (" + std::to_string(id) +
                       ", '" + Name(id, round) + "', " + std::to_string(id % 97) + ")");
  return done;
}

bool EditThroughLibpq(PostServer &server, int round) {
  bool done = true;
  for (int id = 1; id <= kPosts && done; ++id)
    done = server.Exec(std::string("UPDATE ") + kTable + " SET nome = '" + Name(id, round) +
                       "' WHERE id = " + std::to_string(id));
  return done;
}

// 3,000 rows inserted through the query and through libpq, turn about, the
// table emptied between (not timed); "ratio" is the query's time over
// libpq's. With the argument 1 each row is posted by a query of its own,
// opened for it and closed after, as a window that posts one row: what
// the catalog is asked once per table and connection is asked once, what
// is asked per query, for each row.
void BM_InsertPostsOverPlainLibpq(benchmark::State &state) {
  PostServer &server = ThePostServer();
  if (SkippedFor(state, server.missing))
    return;
  const bool queryPerRow = state.range(0) != 0;
  vekt::bench::Interleaved timing;
  int round = 0;
  for (auto _ : state) {
    server.Exec(std::string("TRUNCATE ") + kTable);
    TDbQuery query;
    if (queryPerRow) {
      ++round;
      timing.First([&] {
        for (int id = 1; id <= kPosts; ++id) {
          OpenRows(query, server, id);
          InsertThroughDataset(query, round, 1, id);
          query.Close();
        }
      });
    } else {
      OpenRows(query, server);
      timing.First([&] { InsertThroughDataset(query, ++round); });
      query.Close();
    }
    if (!RequireBatch(state, server, round))
      break;
    server.Exec(std::string("TRUNCATE ") + kTable);
    bool done = false;
    timing.Second([&] { done = InsertThroughLibpq(server, ++round); });
    if (!Require(state, done, "libpq's INSERT was refused") || !RequireBatch(state, server, round))
      break;
  }
  state.SetItemsProcessed(state.iterations() * kPosts);
  timing.Report(state, "dataset", "libpq", "ratio");
}
BENCHMARK(BM_InsertPostsOverPlainLibpq)
    ->ArgName("query_per_row")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// 3,000 rows, each given a new name through the query (found by its key)
// and through libpq, turn about; "ratio" is the query's time over libpq's.
// With the argument 1 both run inside a transaction of the caller's,
// committed after each turn (not timed).
void BM_EditPostsOverPlainLibpq(benchmark::State &state) {
  PostServer &server = ThePostServer();
  if (SkippedFor(state, server.missing))
    return;
  const bool inTransaction = state.range(0) != 0;
  int round = 0;
  server.Exec(std::string("TRUNCATE ") + kTable);
  if (!InsertThroughLibpq(server, round) || !RequireBatch(state, server, round))
    return;
  if (inTransaction)
    server.connection.SetTransactIsolationLevel(TDbTransactIsolationLevel::tiReadCommitted);
  vekt::bench::Interleaved timing;
  for (auto _ : state) {
    if (inTransaction)
      server.connection.StartTransaction();
    TDbQuery query;
    OpenRows(query, server);
    query.Last(); // every row held before the clock starts
    timing.First([&] { EditThroughDataset(query, ++round); });
    query.Close();
    if (!RequireBatch(state, server, round))
      break;
    bool done = false;
    timing.Second([&] { done = EditThroughLibpq(server, ++round); });
    if (inTransaction)
      server.connection.Commit();
    if (!Require(state, done, "libpq's UPDATE was refused") || !RequireBatch(state, server, round))
      break;
  }
  server.connection.SetTransactIsolationLevel(TDbTransactIsolationLevel::tiNone);
  state.SetItemsProcessed(state.iterations() * kPosts);
  timing.Report(state, "dataset", "libpq", "ratio");
}
BENCHMARK(BM_EditPostsOverPlainLibpq)
    ->ArgName("in_transaction")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

/// What the server logs from \p offset on: its lines of the backend \p pid
/// that say it ran a statement.
int LoggedStatements(const std::string &log, std::streamoff offset, int pid) {
  std::ifstream file(log);
  file.seekg(offset);
  const std::string mark = "[" + std::to_string(pid) + "] LOG:  statement: ";
  int count = 0;
  for (std::string line; std::getline(file, line);)
    count += line.find(mark) != std::string::npos;
  return count;
}

std::streamoff LogSize(const std::string &log) {
  std::ifstream file(log, std::ios::ate);
  return file ? static_cast<std::streamoff>(file.tellg()) : -1;
}

// 100 posts of each kind with the session logging every statement it runs:
// the statements the server ran per insert and per edit (libpq's own write
// is one statement), the catalog's answers read before.
void BM_PostStatementsInTheServerLog(benchmark::State &state) {
  PostServer &server = ThePostServer();
  if (SkippedFor(state, server.missing))
    return;
  const char *folder = Variable("VEKT_TEST_PG_SOCKET");
  const std::string log = folder ? std::string(folder) + "/server.log" : "";
  if (!Require(state, !log.empty() && LogSize(log) >= 0, "the server's log cannot be read"))
    return;
  constexpr int kCounted = 100;
  const int pid = server.libpq->GetPlainDriver()->PQbackendPID(server.libpq->GetConnectionHandle());
  vekt::bench::RunEach(server.connection, {"SET log_statement = 'all'"});
  int inserts = 0, edits = 0;
  for (auto _ : state) {
    server.Exec(std::string("TRUNCATE ") + kTable);
    TDbQuery query;
    OpenRows(query, server);
    std::streamoff start = LogSize(log);
    InsertThroughDataset(query, 0, kCounted);
    inserts = LoggedStatements(log, start, pid);
    // The first edit of a table asks the catalog for its key, once.
    query.First();
    query.Edit();
    query.Fields(1).SetAsString("asked");
    query.Post();
    start = LogSize(log);
    EditThroughDataset(query, 1);
    edits = LoggedStatements(log, start, pid);
    query.Close();
  }
  vekt::bench::RunEach(server.connection, {"RESET log_statement"});
  if (!Require(state, inserts >= kCounted && edits >= kCounted,
               "the log holds " + std::to_string(inserts) + " statements of " +
                   std::to_string(kCounted) + " inserts, " + std::to_string(edits) +
                   " of as many edits"))
    return;
  state.counters["statements_per_insert"] = static_cast<double>(inserts) / kCounted;
  state.counters["statements_per_edit"] = static_cast<double>(edits) / kCounted;
}
BENCHMARK(BM_PostStatementsInTheServerLog)->Iterations(1);

// One query given the argument's count of texts, each naming a parameter
// never named before beside one every text names, whose value is set after
// each new text: the seconds of the whole run.
void BM_QueryTextsWithNewParameterNames(benchmark::State &state) {
  const int64_t texts = state.range(0);
  for (auto _ : state) {
    TDbQuery query;
    for (int64_t i = 0; i < texts; ++i) {
      query.SQL().SetText("SELECT * FROM notas WHERE modelo = :modelo AND numero > :n" +
                          std::to_string(i));
      query.ParamByName("modelo").SetAsInteger(55);
    }
    if (!Require(state, query.Params().Count() == 2,
                 "the last text has " + std::to_string(query.Params().Count()) +
                     " parameters, not 2"))
      break;
  }
  state.SetItemsProcessed(state.iterations() * texts);
}
BENCHMARK(BM_QueryTextsWithNewParameterNames)
    ->Arg(20000)
    ->Arg(200000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
} // namespace
