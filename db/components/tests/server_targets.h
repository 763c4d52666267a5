#pragma once

// The servers the tests start, and the sessions the components' statements
// run on there: natively in each client encoding that reads texts
// otherwise, and through ADO over the ODBC drivers of PostgreSQL, MariaDB
// and SQLite.

#include "db/components/connection.h"
#include "db/drivers/ado/connection.h"
#include "db/drivers/interbase/connection.h"
#include "db/drivers/mysql/connection.h"
#include "db/drivers/sqlite/connection.h"
#include "db/postgresql/connection.h"
#include "platform/testing/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vekt::db::components::test {
inline std::string TargetEnv(const std::string &name) {
  const char *value = std::getenv(name.c_str());
  if (!value || !*value)
    throw std::runtime_error(name + " is not set: run the tests through scripts/with-postgresql, "
                                    "scripts/with-mariadb and scripts/with-firebird");
  return value;
}

// How a server reads a text: what a statement does depends on it alone.
enum class TReading { PostgreSQL, MariaDB, Firebird, SQLite };

// A server and a session statements run on.
struct TServerTarget {
  std::string name;
  TReading reading;
  /// Points the connection component at the server; \p folder is the test's
  /// scratch folder.
  std::function<void(TDbConnection &, const std::string &folder)> configure;
};

inline void PrintTo(const TServerTarget &target, std::ostream *out) {
  *out << target.name;
}

// Points \p connection at the server of scripts/with-<server>: the
// variables VEKT_TEST_<server>_HOST, _PORT, _USER and _PASSWORD, the database
// of \p database (a variable's name), through \p protocol in the client
// encoding \p codepage.
inline void ConfigureServer(TDbConnection &connection, const char *protocol,
                            const std::string &server, const char *database,
                            const char *codepage) {
  const std::string prefix = "VEKT_TEST_" + server;
  connection.SetProtocol(protocol);
  connection.SetHostName(TargetEnv(prefix + "_HOST"));
  connection.SetPort(std::stoi(TargetEnv(prefix + "_PORT")));
  connection.SetDatabase(TargetEnv(database));
  connection.SetUser(TargetEnv(prefix + "_USER"));
  connection.SetPassword(TargetEnv(prefix + "_PASSWORD"));
  connection.Properties().Add(std::string("codepage=") + codepage);
}

// The server of scripts/with-<server>, natively, as ConfigureServer points
// at it.
inline TServerTarget Native(std::string name, TReading reading, const char *protocol,
                            const char *server, const char *database, const char *codepage) {
  return {std::move(name), reading, [=](TDbConnection &connection, const std::string &) {
            ConfigureServer(connection, protocol, server, database, codepage);
          }};
}

// The same server through ADO and its ODBC driver, \p driver.
inline TServerTarget OverOdbc(std::string name, TReading reading, const char *driver,
                              const char *server, const char *database) {
  return {std::move(name), reading, [=](TDbConnection &connection, const std::string &) {
            const std::string prefix = std::string("VEKT_TEST_") + server;
            connection.SetProtocol("ado");
            connection.SetDatabase(std::string("Driver=") + VEKT_ODBC_DRIVERS "/" + driver +
                                   ";Server=" + TargetEnv(prefix + "_HOST") +
                                   ";Port=" + TargetEnv(prefix + "_PORT") +
                                   ";Database=" + TargetEnv(database) + ";");
            connection.SetUser(TargetEnv(prefix + "_USER"));
            connection.SetPassword(TargetEnv(prefix + "_PASSWORD"));
          }};
}

inline std::vector<TServerTarget> ServerTargets() {
  using enum TReading;
  return {
      Native("PostgreSQLWin1252", PostgreSQL, "postgresql-8.x", "PG", "VEKT_TEST_PG_DB", "WIN1252"),
      Native("PostgreSQLUtf8", PostgreSQL, "postgresql-8.x", "PG", "VEKT_TEST_PG_DB_UTF8", "UTF8"),
      Native("PostgreSQLSjis", PostgreSQL, "postgresql-8.x", "PG", "VEKT_TEST_PG_DB_UTF8", "SJIS"),
      Native("MariaDB", MariaDB, "mysql", "MYSQL", "VEKT_TEST_MYSQL_DB", "latin1"),
      Native("Firebird", Firebird, "firebird-1.5", "FB", "VEKT_TEST_FB_DB", "WIN1252"),
      {"SQLite", SQLite,
       [](TDbConnection &connection, const std::string &folder) {
         connection.SetProtocol("sqlite");
         connection.SetDatabase(folder + "/texts.db");
       }},
      OverOdbc("AdoPostgreSQL", PostgreSQL, "psqlodbcw.so", "PG", "VEKT_TEST_PG_DB_UTF8"),
      OverOdbc("AdoMariaDB", MariaDB, "libmaodbc.so", "MYSQL", "VEKT_TEST_MYSQL_DB"),
      {"AdoSQLite", SQLite,
       [](TDbConnection &connection, const std::string &folder) {
         connection.SetProtocol("ado");
         connection.SetDatabase(
             "Driver=" VEKT_ODBC_DRIVERS "/libsqlite3odbc.so;Database=" + folder + "/texts.db;");
       }},
  };
}

/// The second MariaDB server of scripts/with-mariadb, natively and through
/// ADO: it reports itself as 10.4 (before INSERT ... RETURNING) and rolls a
/// transaction back on a lock wait timeout.
inline std::vector<TServerTarget> OlderMariaDBTargets() {
  using enum TReading;
  return {Native("MariaDB10_4", MariaDB, "mysql", "MYSQL_OLD", "VEKT_TEST_MYSQL_DB", "latin1"),
          OverOdbc("AdoMariaDB10_4", MariaDB, "libmaodbc.so", "MYSQL_OLD", "VEKT_TEST_MYSQL_DB")};
}

/// The targets \p keep keeps.
inline std::vector<TServerTarget>
ServerTargetsWhere(const std::function<bool(const TServerTarget &)> &keep) {
  std::vector<TServerTarget> targets = ServerTargets();
  std::erase_if(targets, [&](const TServerTarget &target) { return !keep(target); });
  return targets;
}

/// A parameterised test's name for its target.
inline std::string TargetName(const ::testing::TestParamInfo<TServerTarget> &info) {
  return info.param.name;
}

/// The drivers of the servers the tests start, registered while it lives.
class TServerDrivers {
public:
  TServerDrivers() {
    postgresql::RegisterPostgreSQLDriver();
    mysql::RegisterMySQLDriver();
    interbase::RegisterInterbaseDriver();
    sqlite::RegisterSQLiteDriver();
    ado::RegisterAdoDriver();
  }
  ~TServerDrivers() {
    ado::DeregisterAdoDriver();
    sqlite::DeregisterSQLiteDriver();
    interbase::DeregisterInterbaseDriver();
    mysql::DeregisterMySQLDriver();
    postgresql::DeregisterPostgreSQLDriver();
  }
  TServerDrivers(const TServerDrivers &) = delete;
  TServerDrivers &operator=(const TServerDrivers &) = delete;
};

/// A test on each target: the connection component connected to it.
class TargetTest : public ::testing::TestWithParam<TServerTarget> {
protected:
  void SetUp() override {
    GetParam().configure(connection_, folder_.Path());
    connection_.Connect();
  }

  void TearDown() override { connection_.Disconnect(); }

  /// Runs \p sql on a new statement of the connection.
  void Run(const std::string &sql) {
    auto statement = connection_.DbcConnection()->CreateStatement();
    statement->ExecuteUpdate(sql);
    statement->Close();
  }

  TServerDrivers drivers_;
  vekt::testing::TempFolder folder_;
  TDbConnection connection_;
};

/// Drops \p table of the server \p connection reaches if it is there.
inline void DropTableIfThere(TDbConnection &connection, TReading reading,
                             const std::string &table) {
  auto statement = connection.DbcConnection()->CreateStatement();
  if (reading == TReading::Firebird)
    statement->ExecuteUpdate("EXECUTE BLOCK AS BEGIN IF (EXISTS(SELECT 1 FROM RDB$RELATIONS WHERE "
                             "RDB$RELATION_NAME = UPPER('" +
                             table + "'))) THEN EXECUTE STATEMENT 'DROP TABLE " + table + "'; END");
  else
    statement->ExecuteUpdate("DROP TABLE IF EXISTS " + table);
  statement->Close();
}
} // namespace vekt::db::components::test
