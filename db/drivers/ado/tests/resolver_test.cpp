#include "db/drivers/ado/resolver.h"

#include "db/core/messages.h"
#include "db/core/tests/edit_checks.h"
#include "db/drivers/ado/tests/fixture.h"

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

namespace vekt::db::ado::testing {
namespace {
using vekt::testing::CommandOutput;
using vekt::testing::ShellQuote;

using DbAdoResolver = DbAdo;

// SQLite's driver reports the AUTOINCREMENT column, and SQLite tells the
// row id of the session's last insert: each new row takes the key the file
// holds for it, at once and in cached updates, and is posted, not pending
// to be inserted again by the next post.
TEST_F(DbAdoResolver, ANewRowTakesTheKeyOfItsInsert) {
  Sqlite3("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, nome VARCHAR(20));"
          "INSERT INTO t (id, nome) VALUES (41, 'before')");
  auto connection = OpenWritable();
  auto statement = connection->CreateStatement();
  statement->SetResultSetConcurrency(rcUpdatable);
  auto rows = std::dynamic_pointer_cast<IDbCachedResultSet>(
      statement->ExecuteQuery("SELECT id, nome FROM t"));
  ASSERT_NE(rows, nullptr);
  rows->MoveToInsertRow();
  rows->UpdateString(2, "at once");
  rows->InsertRow();
  EXPECT_FALSE(rows->IsPendingUpdates());
  EXPECT_EQ(rows->GetLong(1), 42);
  rows->SetCachedUpdates(true);
  rows->MoveToInsertRow();
  rows->UpdateString(2, "cached");
  rows->InsertRow();
  rows->PostUpdates();
  EXPECT_FALSE(rows->IsPendingUpdates());
  EXPECT_EQ(rows->GetLong(1), 43);
  EXPECT_NO_THROW(rows->PostUpdates()); // nothing left to write
  EXPECT_EQ(Sqlite3("SELECT id, nome FROM t ORDER BY id"), "41|before\n42|at once\n43|cached\n");
  rows->Close();
  statement->Close();
}

// The MariaDB server of scripts/with-mariadb, through MariaDB's ODBC driver;
// the mariadb client is the oracle.
class DbAdoMariaDB : public DbAdo {
protected:
  void SetUp() override {
    DbAdo::SetUp();
    const char *host = std::getenv("VEKT_TEST_MYSQL_HOST");
    ASSERT_NE(host, nullptr) << "run the tests through scripts/with-mariadb";
    client_ = "mariadb -N -B -h " + std::string(host) + " -P " +
              std::getenv("VEKT_TEST_MYSQL_PORT") + " -u " +
              ShellQuote(std::getenv("VEKT_TEST_MYSQL_USER")) + " -p" +
              ShellQuote(std::getenv("VEKT_TEST_MYSQL_PASSWORD"));
    std::random_device random;
    database_ = "vekt_ado" + std::to_string(random() % 1000000000);
    Client("CREATE DATABASE " + database_);
    connectionString_ = "Driver=" VEKT_ODBC_DRIVERS "/libmaodbc.so;Server=" + std::string(host) +
                        ";Port=" + std::getenv("VEKT_TEST_MYSQL_PORT") + ";Database=" + database_ +
                        ";";
  }
  void TearDown() override {
    if (!database_.empty())
      Client("DROP DATABASE IF EXISTS " + database_);
    DbAdo::TearDown();
  }
  std::string Client(const std::string &sql, const std::string &database = "") {
    int status = 0;
    std::string output =
        CommandOutput(client_ + " " + database + " -e " + ShellQuote(sql), &status);
    EXPECT_EQ(status, 0) << sql;
    return output;
  }
  std::shared_ptr<TDbAdoConnection> Open() {
    runtime::TStringList info;
    info.Add(std::string("UID=") + std::getenv("VEKT_TEST_MYSQL_USER"));
    info.Add(std::string("PWD=") + std::getenv("VEKT_TEST_MYSQL_PASSWORD"));
    auto connection = Connect("zdbc:ado:" + connectionString_, &info);
    connection->SetReadOnly(false);
    connection->Open();
    return connection;
  }
  std::string client_, database_, connectionString_;
};

// Times through ADO carry their microseconds both ways: a change finds the
// row of its microsecond, never the one beside it holding the whole second,
// at every date a double's days carry microseconds to and past.
TEST_F(DbAdoMariaDB, EditsFindTheRowOfEveryMicrosecond) {
  auto connection = Open();
  vekt::db::testing::CheckEditsFindTheRowOfAFraction(
      *connection, {{"400 microseconds in 2026", "DATETIME(6)", "'2026-12-16 08:00:00.000400'",
                     "'2026-12-16 08:00:00'"},
                    {"a microsecond of a time", "TIME(6)", "'10:20:30.000001'", "'10:20:30'"},
                    {"a microsecond in 2079", "DATETIME(6)", "'2079-06-06 00:00:00.000001'",
                     "'2079-06-06 00:00:00'"},
                    {"a microsecond in 0001", "DATETIME(6)", "'0001-01-01 10:20:30.000001'",
                     "'0001-01-01 10:20:30'"},
                    {"the last microsecond of 9999", "DATETIME(6)", "'9999-12-31 23:59:59.999999'",
                     "'9999-12-31 23:59:59'"}});
  vekt::db::testing::CheckEditsOfRandomMicroseconds(*connection, "DATETIME(6)",
                                                    {1, 2026, 2079, 9999}, 40);
  connection->Close();
}

TEST_F(DbAdoMariaDB, AnInsertedRowGetsTheServersIdentity) {
  Client("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, nome VARCHAR(20));"
         "INSERT INTO t (id, nome) VALUES (41, 'before')",
         database_);
  auto connection = Open();
  auto statement = connection->CreateStatement();
  statement->SetResultSetConcurrency(rcUpdatable);
  auto rows = statement->ExecuteQuery("SELECT id, nome FROM t");
  ASSERT_NE(rows, nullptr);
  rows->MoveToInsertRow();
  rows->UpdateString(2, "novo");
  rows->InsertRow();
  EXPECT_EQ(std::to_string(rows->GetLong(1)) + "\n",
            Client("SELECT id FROM t WHERE nome = 'novo'", database_));
  EXPECT_EQ(rows->GetLong(1), 42);
  // The column is the server's: an id given is not written, and the row
  // shows the key the server gave it.
  rows->MoveToInsertRow();
  rows->UpdateInt(1, 100);
  rows->UpdateString(2, "dado");
  rows->InsertRow();
  EXPECT_EQ(Client("SELECT id FROM t WHERE nome = 'dado'", database_), "43\n");
  EXPECT_EQ(rows->GetLong(1), 43);
  rows->Close();
  statement->Close();
}
// A BIGINT UNSIGNED reads as the number the server holds, 2^63 and past it
// too, and an edit finds its row by it, never the row beside it that a
// double would not tell from it. A new row's key there is not told: an edit
// of the row is refused in words.
TEST_F(DbAdoMariaDB, UnsignedBigIntegersKeepTheirValue) {
  Client("CREATE TABLE u (id BIGINT UNSIGNED PRIMARY KEY, nome VARCHAR(20));"
         "INSERT INTO u VALUES (9223372036854775808, 'a'), (18446744073709550000, 'b'), "
         "(18446744073709550001, 'c'), (18446744073709551615, 'd');"
         "CREATE TABLE k (id BIGINT UNSIGNED AUTO_INCREMENT PRIMARY KEY, nome VARCHAR(20)) "
         "AUTO_INCREMENT = 18446744073709551000",
         database_);
  const std::string held = Client("SELECT id, nome FROM u ORDER BY id", database_);
  auto connection = Open();
  auto statement = connection->CreateStatement();
  auto plain = statement->ExecuteQuery("SELECT id, nome FROM u ORDER BY id");
  EXPECT_EQ(plain->GetMetadata()->GetColumnType(1), TDbSQLType::stBigDecimal);
  std::string read;
  while (plain->Next())
    read += plain->GetString(1) + "\t" + plain->GetString(2) + "\n";
  EXPECT_EQ(read, held);
  plain->Close();

  statement->SetResultSetConcurrency(rcUpdatable);
  auto rows = statement->ExecuteQuery("SELECT id, nome FROM u ORDER BY id");
  read.clear();
  while (rows->Next()) {
    read += std::to_string(static_cast<uint64_t>(rows->GetBigDecimal(1))) + "\t" +
            rows->GetString(2) + "\n";
    if (rows->GetString(2) == "c") {
      rows->UpdateString(2, "editado");
      rows->UpdateRow();
    }
  }
  EXPECT_EQ(read, held);
  EXPECT_EQ(Client("SELECT nome FROM u ORDER BY id", database_), "a\nb\neditado\nd\n");
  rows->Close();

  rows = statement->ExecuteQuery("SELECT id, nome FROM k");
  rows->MoveToInsertRow();
  rows->UpdateString(2, "novo");
  rows->InsertRow();
  EXPECT_EQ(Client("SELECT id, nome FROM k", database_), "18446744073709551000\tnovo\n");
  EXPECT_TRUE(rows->IsNull(1));
  rows->UpdateString(2, "editado");
  EXPECT_EQ(vekt::testing::MessageOf<EDbSQLException>([&] { rows->UpdateRow(); }), SRowKeyNotKnown);
  EXPECT_EQ(Client("SELECT id, nome FROM k", database_), "18446744073709551000\tnovo\n");
  rows->Close();
  statement->Close();
  connection->Close();
}
} // namespace
} // namespace vekt::db::ado::testing
