#pragma once

// The components' tests: a database of a suite's own on the test server of
// scripts/with-postgresql, so that other test programs there cannot disturb
// it, and a connection component that reaches it.

#include "db/components/connection.h"
#include "db/postgresql/tests/server.h"
#include "platform/runtime/text.h"

#include <string>

namespace vekt::db::components::test {
class ComponentsTest : public postgresql::test::PostgreSQLTest {
protected:
  /// Makes \p database anew (Windows-1252, collation C) from \p schema, a
  /// script in this program's Windows-1252 text.
  static void CreateDatabase(const std::string &database, const char *schema) {
    Psql("DROP DATABASE IF EXISTS " + database, "postgres");
    Psql("CREATE DATABASE " + database +
             " TEMPLATE template0 ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C'",
         "postgres");
    Psql(runtime::Cp1252ToUtf8(schema), database);
  }
  /// psql's answer to \p sql in \p database, in Windows-1252 text without
  /// its last line breaks.
  static std::string AskIn(const std::string &database, const std::string &sql) {
    std::string answer = runtime::Utf8ToCp1252(Psql(runtime::Cp1252ToUtf8(sql), database));
    while (!answer.empty() && answer.back() == '\n')
      answer.pop_back();
    return answer;
  }
  /// Points \p connection at \p database on the test server.
  static void Configure(TDbConnection &connection, const std::string &database) {
    using postgresql::test::Env;
    connection.SetProtocol("postgresql-8.x");
    connection.SetHostName(Env("VEKT_TEST_PG_HOST"));
    connection.SetPort(std::stoi(Env("VEKT_TEST_PG_PORT")));
    connection.SetDatabase(database);
    connection.SetUser(Env("VEKT_TEST_PG_USER"));
    connection.SetPassword(Env("VEKT_TEST_PG_PASSWORD"));
  }
};
} // namespace vekt::db::components::test
