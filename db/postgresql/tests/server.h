#pragma once

// The test server of scripts/with-postgresql, reached through the driver
// registered with the manager, and a listener that records the commands.

#include "db/core/driver_manager.h"
#include "db/postgresql/connection.h"
#include "platform/testing/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace vekt::db::postgresql::test {
// Records every logged command of the driver.
class TCommandLog : public TDbAbstractObject, public virtual IDbLoggingListener {
public:
  void HandleLoggingEvent(const TDbLoggingEvent &event) override {
    if (event.Category == TDbLoggingCategory::lcExecute)
      commands.push_back(event.Message);
  }
  std::vector<std::string> commands;
};

inline std::string Env(const char *name) {
  const char *value = std::getenv(name);
  if (!value || !*value)
    throw std::runtime_error(std::string(name) +
                             " is not set: run the tests through scripts/with-postgresql");
  return value;
}

/// What the test server's own psql prints of \p sql on database \p db,
/// unaligned, one row a line: an independent reader.
inline std::string PsqlOutput(const std::string &sql, const std::string &db) {
  return vekt::testing::CommandOutput("PGCLIENTENCODING=UTF8 PGPASSWORD=" +
                                      vekt::testing::ShellQuote(Env("VEKT_TEST_PG_PASSWORD")) +
                                      " " + vekt::testing::ShellQuote(Env("VEKT_TEST_PG_PSQL")) +
                                      " -X -At -h 127.0.0.1 -p " + Env("VEKT_TEST_PG_PORT") +
                                      " -U " + Env("VEKT_TEST_PG_USER") + " -d " + db + " -c " +
                                      vekt::testing::ShellQuote(sql));
}

// The test server of scripts/with-postgresql, reached through the driver
// registered with the manager.
class PostgreSQLTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterPostgreSQLDriver();
    log_ = std::make_shared<TCommandLog>();
    DriverManager()->AddLoggingListener(log_);
  }
  void TearDown() override {
    DriverManager()->RemoveLoggingListener(log_);
    DeregisterPostgreSQLDriver();
  }
  std::string Url(const std::string &protocol = "postgresql-8.x", const std::string &db = "") {
    return "zdbc:" + protocol + "://" + Env("VEKT_TEST_PG_HOST") + ":" + Env("VEKT_TEST_PG_PORT") +
           "/" + (db.empty() ? Env("VEKT_TEST_PG_DB") : db);
  }
  /// A closed connection to \p db, the WIN1252 test database when empty.
  std::shared_ptr<TDbPostgreSQLConnection> Connect(std::vector<std::string> options = {},
                                                   const std::string &password = "",
                                                   const std::string &db = "") {
    runtime::TStringList info;
    info.Add("username=" + Env("VEKT_TEST_PG_USER"));
    info.Add("password=" + (password.empty() ? Env("VEKT_TEST_PG_PASSWORD") : password));
    for (const std::string &option : options)
      info.Add(option);
    return std::dynamic_pointer_cast<TDbPostgreSQLConnection>(
        DriverManager()->GetConnectionWithParams(Url("postgresql-8.x", db), &info));
  }
  // A psql query on the test server, as an independent reader.
  static std::string Psql(const std::string &sql, const std::string &db) {
    return PsqlOutput(sql, db);
  }
  /// Runs \p sql on \p connection's handle, checked.
  static void Exec(TDbPostgreSQLConnection &connection, const std::string &sql) {
    IDbPostgreSQLPlainDriver &pq = *connection.GetPlainDriver();
    pq.PQclear(pq.PQexec(connection.GetConnectionHandle(), sql.c_str()));
    CheckPostgreSQLError(nullptr, pq, connection.GetConnectionHandle(),
                         TDbLoggingCategory::lcExecute, sql);
  }
  std::shared_ptr<TCommandLog> log_;
};
} // namespace vekt::db::postgresql::test
