#pragma once

// The PostgreSQL test server of scripts/with-postgresql as the dataset
// benchmarks reach it: through the connection component.

#include "bench/server.h"
#include "db/components/connection.h"
#include "db/components/query.h"
#include "db/postgresql/connection.h"

#include <cstdlib>
#include <initializer_list>
#include <string>

namespace vekt::bench {
/// Sets \p connection to the test server (not connected yet); empty, or
/// what is missing to reach it, as MissingVariable says it.
inline std::string ToTestServer(db::components::TDbConnection &connection) {
  const std::string missing =
      MissingVariable({"VEKT_TEST_PG_HOST", "VEKT_TEST_PG_PORT", "VEKT_TEST_PG_USER",
                       "VEKT_TEST_PG_PASSWORD", "VEKT_TEST_PG_DB"},
                      "scripts/with-postgresql");
  if (!missing.empty())
    return missing;
  db::postgresql::RegisterPostgreSQLDriver();
  connection.SetProtocol("postgresql-8.x");
  connection.SetHostName(Variable("VEKT_TEST_PG_HOST"));
  connection.SetPort(std::atoi(Variable("VEKT_TEST_PG_PORT")));
  connection.SetDatabase(Variable("VEKT_TEST_PG_DB"));
  connection.SetUser(Variable("VEKT_TEST_PG_USER"));
  connection.SetPassword(Variable("VEKT_TEST_PG_PASSWORD"));
  return "";
}

/// Runs \p statements in order through one query on \p connection.
inline void RunEach(db::components::TDbConnection &connection,
                    std::initializer_list<const char *> statements) {
  db::components::TDbQuery query;
  query.SetConnection(&connection);
  for (const char *sql : statements) {
    query.SQL().SetText(sql);
    query.ExecSQL();
  }
}
} // namespace vekt::bench
