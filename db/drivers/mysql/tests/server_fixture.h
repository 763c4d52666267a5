// The fixture of the tests against the private MariaDB server of
// scripts/with-mariadb: each test makes a database of its own and drops it at
// its end; the mariadb client is the oracle.
#pragma once

#include "db/core/mysql_utils.h"
#include "db/drivers/mysql/plain_driver.h"
#include "platform/testing/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

namespace vekt::db::mysql::testing {
inline std::string Env(const char *name) {
  const char *value = std::getenv(name);
  if (!value)
    throw std::runtime_error(std::string(name) +
                             " is not set: run the tests through scripts/with-mariadb");
  return value;
}

class DbMySQLServer : public ::testing::Test {
protected:
  void SetUp() override {
    host_ = Env("VEKT_TEST_MYSQL_HOST");
    port_ = Env("VEKT_TEST_MYSQL_PORT");
    user_ = Env("VEKT_TEST_MYSQL_USER");
    password_ = Env("VEKT_TEST_MYSQL_PASSWORD");
    std::random_device random;
    database_ = "vekt_t" + std::to_string(random() % 1000000000);
    plain_.Initialize();
    admin_ = Connect(Env("VEKT_TEST_MYSQL_DB"));
    Execute(admin_, "CREATE DATABASE " + database_ + " CHARACTER SET utf8mb4");
  }

  void TearDown() override {
    if (!admin_)
      return;
    Execute(admin_, "DROP DATABASE IF EXISTS " + database_);
    plain_.Close(admin_);
    plain_.FreeHandle(admin_);
  }

  /// A client handle of the test's own, on \p database. \throws
  /// EDbSQLException when it cannot connect.
  PMYSQL Connect(const std::string &database) {
    PMYSQL handle = nullptr;
    plain_.Init(handle);
    if (!plain_.RealConnect(handle, host_.c_str(), user_.c_str(), password_.c_str(),
                            database.c_str(), static_cast<unsigned>(std::stoi(port_)), nullptr,
                            0)) {
      std::string error = plain_.GetLastError(handle);
      plain_.Close(handle);
      plain_.FreeHandle(handle);
      throw EDbSQLException(error);
    }
    return handle;
  }

  void Execute(PMYSQL handle, const std::string &sql) {
    if (plain_.ExecQuery(handle, sql.c_str()) != 0)
      RaiseMySQLError(plain_, handle, TDbLoggingCategory::lcExecute, sql);
  }

  /// The first column of the first row of \p sql on \p handle; "(null)" for
  /// NULL, "(no row)" without one.
  std::string Select(PMYSQL handle, const std::string &sql) {
    Execute(handle, sql);
    PMYSQL_RES result = plain_.StoreResult(handle);
    if (!result)
      RaiseMySQLError(plain_, handle, TDbLoggingCategory::lcExecute, sql);
    std::string value = "(no row)";
    if (PMYSQL_ROW row = plain_.FetchRow(result)) {
      const char *text = plain_.GetFieldData(row, 0);
      value = text ? std::string(text, plain_.FetchLengths(result)[0]) : "(null)";
    }
    plain_.FreeResult(result);
    return value;
  }

  /// What the mariadb client prints for \p sql on the test's database, in
  /// UTF-8, batch mode without column names.
  std::string Client(const std::string &sql) {
    int status = -1;
    std::string output = vekt::testing::CommandOutput(
        "mariadb --no-defaults --protocol=tcp --default-character-set=utf8mb4 --batch --raw "
        "--skip-column-names -h" +
            host_ + " -P" + port_ + " -u" + vekt::testing::ShellQuote(user_) + " -p" +
            vekt::testing::ShellQuote(password_) + " -e " + vekt::testing::ShellQuote(sql) + " " +
            database_ + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << output;
    return output;
  }

  /// The URL of the test's database, the codepage and the login.
  std::string Url(const std::string &protocol = "mysql", const std::string &options = "",
                  const std::string &codepage = "latin1") const {
    return "zdbc:" + protocol + "://" + host_ + ":" + port_ + "/" + database_ +
           "?codepage=" + codepage + ";username=" + user_ + ";password=" + password_ +
           (options.empty() ? "" : ";" + options);
  }

  TDbMySQL41PlainDriver plain_;
  PMYSQL admin_ = nullptr;
  std::string host_, port_, user_, password_, database_;
};
} // namespace vekt::db::mysql::testing
