// Against the private Firebird 3 server of scripts/with-firebird: each test
// makes its own database and drops it at its end.
#include "db/drivers/interbase/param_blocks.h"
#include "db/drivers/interbase/plain_driver.h"
#include "db/drivers/interbase/utils.h"

#include "platform/testing/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::interbase;
using vekt::testing::MessageOf;

namespace {
std::string Env(const char *name) {
  const char *value = std::getenv(name);
  if (!value)
    throw std::runtime_error(std::string(name) +
                             " is not set: run the tests through scripts/with-firebird");
  return value;
}

class DbInterbaseServer : public ::testing::Test {
protected:
  void SetUp() override {
    driver_.Initialize();
    server_ = Env("VEKT_TEST_FB_HOST") + "/" + Env("VEKT_TEST_FB_PORT") + ":";
    password_ = Env("VEKT_TEST_FB_PASSWORD");
    file_ = Env("VEKT_TEST_FB_DIR") + "/t" + RandomDigitString(12) + ".fdb";
    ISC_STATUS_ARRAY status = {};
    isc_db_handle database = 0;
    isc_tr_handle transaction = 0;
    std::string create = "CREATE DATABASE '" + server_ + file_ + "' USER 'SYSDBA' PASSWORD '" +
                         password_ + "' DEFAULT CHARACTER SET WIN1252";
    driver_.isc_dsql_execute_immediate(status, &database, &transaction, 0, create.c_str(), 3,
                                       nullptr);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcConnect, create);
    databases_.push_back(database);
  }

  void TearDown() override {
    ISC_STATUS_ARRAY status = {};
    for (size_t i = 1; i < databases_.size(); ++i)
      driver_.isc_detach_database(status, &databases_[i]);
    if (!databases_.empty())
      driver_.isc_drop_database(status, &databases_[0]);
  }

  std::vector<std::string> Login(const std::string &password) const {
    return {"isc_dpb_username=SYSDBA", "isc_dpb_password=" + password};
  }

  // Attaches to \p file (the test's database) with the block of \p lines.
  isc_db_handle &Attach(const std::vector<std::string> &lines, const std::string &file = "",
                        const std::string &sql = "") {
    runtime::TStringList list;
    for (const std::string &line : lines)
      list.Add(line);
    uint16_t length = 0;
    uint16_t dialect = 3;
    std::string dpb = BuildDatabaseParamBlock(list, length, dialect);
    std::string name = server_ + (file.empty() ? file_ : file);
    ISC_STATUS_ARRAY status = {};
    isc_db_handle database = 0;
    driver_.isc_attach_database(status, 0, name.c_str(), &database, static_cast<short>(length),
                                dpb.c_str());
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcConnect, sql);
    databases_.push_back(database);
    return databases_.back();
  }

  isc_tr_handle Start(isc_db_handle &database, std::initializer_list<const char *> lines) {
    runtime::TStringList list;
    for (const char *line : lines)
      list.Add(line);
    auto block = BuildTransactionParamBlock(list, &database);
    ISC_STATUS_ARRAY status = {};
    isc_tr_handle transaction = 0;
    driver_.isc_start_multiple(status, &transaction, 1, &block->Teb);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcTransaction);
    return transaction;
  }

  void Commit(isc_tr_handle &transaction) {
    ISC_STATUS_ARRAY status = {};
    driver_.isc_commit_transaction(status, &transaction);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcTransaction);
  }

  void Execute(isc_db_handle &database, isc_tr_handle &transaction, const std::string &sql) {
    ISC_STATUS_ARRAY status = {};
    driver_.isc_dsql_execute_immediate(status, &database, &transaction, 0, sql.c_str(), 3, nullptr);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcExecute, sql);
  }

  // The one VARCHAR column of the first row of \p sql.
  std::string Select(isc_db_handle &database, isc_tr_handle &transaction, const std::string &sql) {
    isc_stmt_handle statement = 0;
    PrepareInterbaseStatement(driver_, &database, &transaction, 3, sql, &statement);
    std::vector<char> area(XSQLDA_LENGTH(1));
    auto *columns = reinterpret_cast<XSQLDA *>(area.data());
    columns->version = SQLDA_VERSION1;
    columns->sqln = 1;
    ISC_STATUS_ARRAY status = {};
    driver_.isc_dsql_describe(status, &statement, 1, columns);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcExecute, sql);
    EXPECT_EQ(columns->sqlvar[0].sqltype & ~1, SQL_VARYING);
    std::vector<char> buffer(static_cast<size_t>(columns->sqlvar[0].sqllen) + 2);
    short null = 0;
    columns->sqlvar[0].sqldata = buffer.data();
    columns->sqlvar[0].sqlind = &null;
    driver_.isc_dsql_execute(status, &transaction, &statement, 1, nullptr);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcExecute, sql);
    std::string value = "(no row)";
    if (driver_.isc_dsql_fetch(status, &statement, 1, columns) == 0) {
      short size;
      std::memcpy(&size, buffer.data(), sizeof size);
      value = null ? "(null)" : std::string(buffer.data() + 2, static_cast<size_t>(size));
    }
    FreeInterbaseStatement(driver_, statement);
    return value;
  }

  std::string Count(isc_db_handle &database, isc_tr_handle &transaction) {
    return Select(database, transaction, "SELECT CAST(COUNT(*) AS VARCHAR(10)) FROM t");
  }

  TDbFirebird15PlainDriver driver_;
  std::string server_;
  std::string password_;
  std::string file_;
  std::deque<isc_db_handle> databases_; // the creating attachment first; references stay valid
};
} // namespace

TEST_F(DbInterbaseServer, AttachesWithTheBuiltBlock) {
  isc_tr_handle setup = Start(databases_[0], {"isc_tpb_version3", "isc_tpb_concurrency"});
  Execute(databases_[0], setup, "CREATE ROLE AUDITOR");
  Commit(setup);
  setup = Start(databases_[0], {"isc_tpb_version3", "isc_tpb_concurrency"});
  Execute(databases_[0], setup, "GRANT AUDITOR TO SYSDBA");
  Commit(setup);
  std::vector<std::string> lines = Login(password_);
  lines.insert(lines.end(), {"isc_dpb_lc_ctype=WIN1252", "isc_dpb_sql_role_name=AUDITOR",
                             "isc_dpb_num_buffers=300", "codepage=ignored"});
  isc_db_handle &database = Attach(lines);
  isc_tr_handle transaction = Start(database, {"isc_tpb_version3", "isc_tpb_concurrency"});
  EXPECT_EQ(
      Select(database, transaction, "SELECT CAST(CURRENT_ROLE AS VARCHAR(63)) FROM RDB$DATABASE"),
      "AUDITOR");
  EXPECT_EQ(Select(database, transaction,
                   "SELECT CAST(TRIM(c.RDB$CHARACTER_SET_NAME) AS VARCHAR(63)) "
                   "FROM MON$ATTACHMENTS a JOIN RDB$CHARACTER_SETS c "
                   "ON c.RDB$CHARACTER_SET_ID = a.MON$CHARACTER_SET_ID "
                   "WHERE a.MON$ATTACHMENT_ID = CURRENT_CONNECTION"),
            "WIN1252");
  Commit(transaction);
  std::string version = GetInterbaseVersionString(driver_, &database);
  EXPECT_NE(version.find("Firebird 3"), std::string::npos) << version;
}

TEST_F(DbInterbaseServer, ReportsTheServersErrors) {
  std::string message = MessageOf<EDbSQLException>([&] { Attach(Login("wrong")); });
  EXPECT_TRUE(message.starts_with("SQL Error:  Your user name and password are not defined"))
      << message;
  EXPECT_NE(message.find(". Error Code: "), std::string::npos) << message;

  message = MessageOf<EDbSQLException>(
      [&] { Attach(Login(password_), Env("VEKT_TEST_FB_DIR") + "/missing.fdb", "ATTACH"); });
  EXPECT_TRUE(message.starts_with("SQL Error:  I/O error")) << message;
  EXPECT_NE(message.find(". Error Code: -902. "), std::string::npos) << message;
  EXPECT_TRUE(message.ends_with(" The SQL: ATTACH; ")) << message;

  // Without a statement the message ends with the SQL error text.
  ISC_STATUS_ARRAY status = {};
  isc_db_handle none = 0;
  std::string name = server_ + Env("VEKT_TEST_FB_DIR") + "/missing.fdb";
  driver_.isc_attach_database(status, 0, name.c_str(), &none, 0, nullptr);
  message = MessageOf<EDbSQLException>(
      [&] { CheckInterbaseError(driver_, status, TDbLoggingCategory::lcConnect); });
  EXPECT_EQ(message.find("The SQL:"), std::string::npos) << message;
  char sqlText[1025] = {};
  driver_.isc_sql_interprete(static_cast<short>(driver_.isc_sqlcode(status)), sqlText, 1024);
  EXPECT_TRUE(message.ends_with(std::string(". Error Code: -902. ") + sqlText)) << message;

  // Entry 0 at 1 with entry 1 at 0 is a success.
  ISC_STATUS_ARRAY success = {1, 0};
  EXPECT_NO_THROW(CheckInterbaseError(driver_, success, TDbLoggingCategory::lcOther, "x"));
}

TEST_F(DbInterbaseServer, PreparesStatementsOfEachType) {
  isc_db_handle &database = databases_[0];
  isc_tr_handle transaction = Start(database, {"isc_tpb_version3", "isc_tpb_concurrency"});
  Execute(database, transaction, "CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, v INTEGER)");
  Execute(database, transaction, "CREATE GENERATOR g");
  Execute(database, transaction,
          "CREATE PROCEDURE p RETURNS (r INTEGER) AS BEGIN r = 1; SUSPEND; END");
  Commit(transaction);
  transaction = Start(database, {"isc_tpb_version3", "isc_tpb_concurrency"});
  const std::pair<const char *, int> statements[] = {
      {"SELECT id FROM t", 1},
      {"INSERT INTO t (id) VALUES (1)", 2},
      {"UPDATE t SET v = 1", 3},
      {"DELETE FROM t", 4},
      {"CREATE TABLE u (id INTEGER)", 5},
      {"EXECUTE PROCEDURE p", 8},
      {"COMMIT", 10},
      {"ROLLBACK", 11},
      {"SELECT id FROM t FOR UPDATE", 12},
      {"SET GENERATOR g TO 5", 13},
  };
  for (auto [sql, type] : statements) {
    isc_stmt_handle statement = 0;
    EXPECT_EQ(PrepareInterbaseStatement(driver_, &database, &transaction, 3, sql, &statement), type)
        << sql;
    EXPECT_EQ(GetInterbaseStatementType(driver_, statement), type) << sql;
    FreeInterbaseStatement(driver_, statement);
  }
  isc_stmt_handle refused = 0;
  EXPECT_EQ(MessageOf<EDbSQLException>([&] {
              PrepareInterbaseStatement(driver_, &database, &transaction, 3, "SET TRANSACTION",
                                        &refused);
            }),
            "Statement is not allowed");
  EXPECT_THROW(GetInterbaseStatementType(driver_, refused), EDbSQLException);
  FreeInterbaseStatement(driver_, 0);
  Commit(transaction);
}

TEST_F(DbInterbaseServer, CountsTheRowsAStatementChanged) {
  isc_db_handle &database = databases_[0];
  isc_tr_handle transaction = Start(database, {"isc_tpb_version3", "isc_tpb_concurrency"});
  Execute(database, transaction, "CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, v INTEGER)");
  Commit(transaction);
  transaction = Start(database, {"isc_tpb_version3", "isc_tpb_concurrency"});
  Execute(database, transaction, "INSERT INTO t VALUES (1, 0)");
  Execute(database, transaction, "INSERT INTO t VALUES (2, 0)");
  Execute(database, transaction, "INSERT INTO t VALUES (3, 5)");
  const std::pair<const char *, int> statements[] = {
      {"INSERT INTO t SELECT id + 10, v FROM t WHERE v = 0", 2},
      {"UPDATE t SET v = 7 WHERE id < 3", 2},
      {"UPDATE t SET v = 8 WHERE id = 99", 0},
      {"DELETE FROM t WHERE id > 2", 3},
      {"SELECT id FROM t", -1},
  };
  for (auto [sql, count] : statements) {
    isc_stmt_handle statement = 0;
    int type = PrepareInterbaseStatement(driver_, &database, &transaction, 3, sql, &statement);
    ISC_STATUS_ARRAY status = {};
    driver_.isc_dsql_execute(status, &transaction, &statement, 1, nullptr);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcExecute, sql);
    EXPECT_EQ(GetInterbaseAffectedRows(driver_, statement, type), count) << sql;
    FreeInterbaseStatement(driver_, statement);
  }
  Commit(transaction);
}

TEST_F(DbInterbaseServer, StartsATransactionOnOneDatabase) {
  // The variable list: one database handle, block length and block.
  ISC_STATUS_ARRAY status = {};
  isc_tr_handle transaction = 0;
  driver_.isc_start_transaction(status, &transaction, 1, &databases_[0], 0, nullptr);
  CheckInterbaseError(driver_, status, TDbLoggingCategory::lcTransaction);
  EXPECT_NE(transaction, 0u);
  Execute(databases_[0], transaction, "CREATE TABLE t (id INTEGER)");
  Commit(transaction);
  transaction = Start(databases_[0], {"isc_tpb_version3", "isc_tpb_read_committed"});
  EXPECT_EQ(Count(databases_[0], transaction), "0");
  Commit(transaction);
}

TEST_F(DbInterbaseServer, ReadsWholeBlobs) {
  isc_db_handle &database = databases_[0];
  isc_tr_handle transaction = Start(database, {"isc_tpb_version3", "isc_tpb_concurrency"});
  // A blob written in two segments of 20,000 bytes, and an empty one.
  std::string data;
  for (int i = 0; i < 40000; ++i)
    data += static_cast<char>(i * 7 % 251);
  auto write = [&](const std::string &bytes, size_t segment) {
    ISC_STATUS_ARRAY status = {};
    isc_blob_handle blob = 0;
    ISC_QUAD id{};
    driver_.isc_create_blob2(status, &database, &transaction, &blob, &id, 0, nullptr);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcOther);
    for (size_t at = 0; at < bytes.size(); at += segment) {
      driver_.isc_put_segment(status, &blob, static_cast<unsigned short>(segment),
                              bytes.data() + at);
      CheckInterbaseError(driver_, status, TDbLoggingCategory::lcOther);
    }
    driver_.isc_close_blob(status, &blob);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcOther);
    return id;
  };
  ISC_QUAD big = write(data, 20000);
  ISC_QUAD empty = write("", 1);
  EXPECT_EQ(ReadInterbaseBlob(driver_, &database, &transaction, big), data);
  EXPECT_EQ(ReadInterbaseBlob(driver_, &database, &transaction, empty), "");
  Commit(transaction);
}

TEST_F(DbInterbaseServer, TransactionsFollowTheirBlocks) {
  isc_db_handle &first = databases_[0];
  isc_tr_handle setup = Start(first, {"isc_tpb_version3", "isc_tpb_concurrency"});
  Execute(first, setup, "CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, v INTEGER)");
  Commit(setup);
  isc_db_handle &second = Attach(Login(password_));
  auto insert = [&](int id) {
    isc_tr_handle other = Start(second, {"isc_tpb_version3", "isc_tpb_concurrency"});
    Execute(second, other, "INSERT INTO t VALUES (" + std::to_string(id) + ", 0)");
    Commit(other);
  };

  // Read committed sees what another attachment committed; a snapshot does not.
  isc_tr_handle committed =
      Start(first, {"isc_tpb_version3", "isc_tpb_read_committed", "isc_tpb_rec_version"});
  isc_tr_handle snapshot = Start(first, {"isc_tpb_version3", "isc_tpb_concurrency"});
  EXPECT_EQ(Count(first, committed), "0");
  EXPECT_EQ(Count(first, snapshot), "0");
  insert(1);
  EXPECT_EQ(Count(first, committed), "1");
  EXPECT_EQ(Count(first, snapshot), "0");
  Commit(committed);
  Commit(snapshot);

  // With nowait, a row another transaction holds is refused at once.
  isc_tr_handle holder = Start(second, {"isc_tpb_version3", "isc_tpb_concurrency"});
  Execute(second, holder, "UPDATE t SET v = 1 WHERE id = 1");
  isc_tr_handle waiter = Start(first, {"isc_tpb_version3", "isc_tpb_read_committed",
                                       "isc_tpb_rec_version", "isc_tpb_nowait"});
  std::string message = MessageOf<EDbSQLException>(
      [&] { Execute(first, waiter, "UPDATE t SET v = 2 WHERE id = 1"); });
  EXPECT_NE(message.find("update conflicts with concurrent update"), std::string::npos) << message;
  Commit(waiter);
  Commit(holder);
}
