// The connection component's host, database, user and password reach the
// driver as given, whatever characters they hold: a PostgreSQL socket
// folder as the host, as PostgreSQL's own tools take it; a database or a
// file name holding what a URL uses to part its pieces. The server's
// activity view, read by psql, and the files made are the oracles.
#include <gtest/gtest.h>

#include "db/components/connection.h"
#include "db/components/tests/server_targets.h"
#include "db/postgresql/tests/server.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <filesystem>
#include <string>

namespace {
namespace VEKT_UNITY_ID {
using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::components;
using vekt::db::postgresql::test::Env;
using vekt::testing::MessageOf;

// Hosts, ports and databases with nothing a URL parts its pieces with give
// the URL they always gave; what would end the host or the database goes
// escaped.
TEST(DbConnectionUrlEscapes, OnlyWhatWouldEndTheHostOrTheDatabase) {
  struct Case {
    const char *name;
    std::string host;
    int port;
    std::string database, url;
  };
  const Case cases[] = {
      {"plain", "db.local", 5432, "vendas",
       "zdbc:postgresql-8.x://db.local:5432/vendas?UID=ana;PWD=x"},
      {"a socket folder", "/var/run/postgresql", 5432, "vendas",
       "zdbc:postgresql-8.x://%2Fvar%2Frun%2Fpostgresql:5432/vendas?UID=ana;PWD=x"},
      {"an IPv6 address", "::1", 0, "vendas", "zdbc:postgresql-8.x://%3A%3A1/vendas?UID=ana;PWD=x"},
      {"a file path", "", 0, "/dados/loja 1/vendas.db",
       "zdbc:postgresql-8.x:////dados/loja 1/vendas.db?UID=ana;PWD=x"},
      {"a database holding ? and %", "h", 0, "a?b%3F:c/d",
       "zdbc:postgresql-8.x://h/a%3Fb%253F:c/d?UID=ana;PWD=x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TDbConnection connection;
    connection.SetProtocol("postgresql-8.x");
    connection.SetHostName(c.host);
    connection.SetPort(c.port);
    connection.SetDatabase(c.database);
    const std::string url = connection.ConstructURL("ana", "x");
    EXPECT_EQ(url, c.url);
    std::string host, database, user, password;
    int port = -1;
    runtime::TStringList info;
    ParseConnectionUrl(url, nullptr, host, port, database, user, password, info);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(database, c.database);
  }
}

// The test server of scripts/with-postgresql through the connection
// component; psql tells what the server made of each session.
class DbConnectionUrlServer : public vekt::db::postgresql::test::PostgreSQLTest {
protected:
  void SetUp() override {
    PostgreSQLTest::SetUp();
    connection_.SetProtocol("postgresql-8.x");
    connection_.SetPort(std::stoi(Env("VEKT_TEST_PG_PORT")));
  }
  void TearDown() override {
    connection_.Disconnect();
    PostgreSQLTest::TearDown();
  }
  /// The database, the user and whether over a socket, of the component's
  /// session, as the server's activity view has them.
  std::string Session() {
    auto statement = connection_.DbcConnection()->CreateStatement();
    auto pid = statement->ExecuteQuery("SELECT pg_backend_pid()");
    EXPECT_TRUE(pid->Next());
    const std::string id = pid->GetString(1);
    pid->Close();
    statement->Close();
    return runtime::Trim(Psql("SELECT datname || '|' || usename || '|' || (client_addr IS NULL) "
                              "FROM pg_stat_activity WHERE pid = " +
                                  id,
                              "postgres"));
  }

  TDbConnection connection_;
};

TEST_F(DbConnectionUrlServer, HostDatabaseUserAndPasswordReachTheServerAsGiven) {
  const std::string user = Env("VEKT_TEST_PG_USER");
  const std::string database = "vekt_url db?a/b%3F:c";
  const std::string password = "a;b?c/d:e%3Ff=g";
  Psql("DROP DATABASE IF EXISTS \"" + database + "\"", "postgres");
  Psql("CREATE DATABASE \"" + database + "\"", "postgres");
  Psql("DROP ROLE IF EXISTS \"vekt url\"", "postgres");
  Psql("CREATE ROLE \"vekt url\" LOGIN PASSWORD '" + password + "'", "postgres");
  struct Case {
    const char *name;
    std::string host, database, user, password, session;
  };
  const Case cases[] = {
      {"a socket folder as the host", Env("VEKT_TEST_PG_SOCKET"), Env("VEKT_TEST_PG_DB"), user, "",
       Env("VEKT_TEST_PG_DB") + "|" + user + "|true"},
      {"a database holding ? / % :", "127.0.0.1", database, user, Env("VEKT_TEST_PG_PASSWORD"),
       database + "|" + user + "|false"},
      {"a password holding ; ? / : % =", "127.0.0.1", Env("VEKT_TEST_PG_DB"), "vekt url", password,
       Env("VEKT_TEST_PG_DB") + "|vekt url|false"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    connection_.SetHostName(c.host);
    connection_.SetDatabase(c.database);
    connection_.SetUser(c.user);
    connection_.SetPassword(c.password);
    connection_.Connect();
    EXPECT_EQ(Session(), c.session);
    connection_.Disconnect();
  }
  Psql("DROP DATABASE \"" + database + "\" WITH (FORCE)", "postgres");
  Psql("DROP ROLE \"vekt url\"", "postgres");
}

// A folder with no server in it is the one the refusal names.
TEST_F(DbConnectionUrlServer, ARefusalNamesTheSocketFolderGiven) {
  vekt::testing::TempFolder folder;
  connection_.SetHostName(folder.Path());
  connection_.SetDatabase(Env("VEKT_TEST_PG_DB"));
  connection_.SetUser(Env("VEKT_TEST_PG_USER"));
  const std::string message = MessageOf<EDbSQLException>([&] { connection_.Connect(); });
  EXPECT_NE(message.find(folder.Path() + "/.s.PGSQL." + Env("VEKT_TEST_PG_PORT")),
            std::string::npos)
      << message;
  EXPECT_FALSE(connection_.Connected());
}

// A file named with what a URL parts its pieces with is the file opened,
// natively and through ADO's connection string.
TEST(DbConnectionUrlFiles, AFileNameHoldingUrlSignsIsTheFileOpened) {
  components::test::TServerDrivers drivers;
  vekt::testing::TempFolder folder;
  struct Case {
    const char *protocol;
    std::string file, database;
  };
  const std::string native = folder.Path() + "/a?b%3F:c.db";
  const std::string odbc = folder.Path() + "/d?e%3F.db";
  const Case cases[] = {
      {"sqlite", native, native},
      {"ado", odbc, "Driver=" VEKT_ODBC_DRIVERS "/libsqlite3odbc.so;Database=" + odbc + ";"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.protocol);
    TDbConnection connection;
    connection.SetProtocol(c.protocol);
    connection.SetDatabase(c.database);
    connection.SetReadOnly(false);
    connection.Connect();
    auto statement = connection.DbcConnection()->CreateStatement();
    statement->ExecuteUpdate("CREATE TABLE t (v INTEGER)");
    statement->Close();
    connection.Disconnect();
    EXPECT_EQ(
        vekt::testing::CommandOutput("sqlite3 " + vekt::testing::ShellQuote(c.file) + " .tables"),
        "t\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                            std::filesystem::directory_iterator()),
              &c - cases + 1); // no other file
  }
}
} // namespace VEKT_UNITY_ID
} // namespace
