// What the driver's tests share: a scratch database file, connections made
// through the driver, a recorder of what the driver logs, and the sqlite3
// tool as the oracle.
#pragma once

#include "db/core/driver_manager.h"
#include "db/drivers/sqlite/connection.h"
#include "platform/testing/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vekt::db::sqlite::testing {
/// Every event the driver manager hands out while it is registered.
class TRecorder : public IDbLoggingListener {
public:
  void HandleLoggingEvent(const TDbLoggingEvent &event) override { Events.push_back(event); }
  std::vector<std::string> Messages(TDbLoggingCategory category) const {
    std::vector<std::string> messages;
    for (const TDbLoggingEvent &event : Events)
      if (event.Category == category)
        messages.push_back(event.Message);
    return messages;
  }
  std::vector<TDbLoggingEvent> Events;
};

class DbSQLite : public ::testing::Test {
protected:
  void SetUp() override {
    recorder_ = std::make_shared<TRecorder>();
    DriverManager()->AddLoggingListener(recorder_);
  }

  void TearDown() override {
    for (auto &connection : connections_)
      connection->Close();
    connections_.clear();
    DriverManager()->RemoveLoggingListener(recorder_);
  }

  std::string Url(const std::string &protocol = "sqlite", const std::string &file = "") const {
    return "zdbc:" + protocol + ":" + (file.empty() ? File() : file);
  }

  std::string File() const { return folder_.File("test.db"); }

  std::shared_ptr<TDbSQLiteConnection> Connect(const std::string &url = "") {
    auto connection = std::dynamic_pointer_cast<TDbSQLiteConnection>(
        driver_->Connect(url.empty() ? Url() : url, nullptr));
    connections_.push_back(connection);
    return connection;
  }

  /// Runs \p sql in the sqlite3 tool on the test's file (or \p file): its
  /// output, one line per row, columns split by "|".
  std::string Sqlite3(const std::string &sql, const std::string &file = "") const {
    int status = 0;
    std::string output = vekt::testing::CommandOutput(
        "sqlite3 " + vekt::testing::ShellQuote(file.empty() ? File() : file) + " " +
            vekt::testing::ShellQuote(sql),
        &status);
    EXPECT_EQ(status, 0) << sql;
    return output;
  }

  /// Updates run on a connection of their own.
  void Exec(const std::string &sql) {
    auto connection = Connect();
    connection->CreateStatement()->ExecuteUpdate(sql);
    connection->Close();
  }

  vekt::testing::TempFolder folder_;
  std::shared_ptr<TDbSQLiteDriver> driver_ = std::make_shared<TDbSQLiteDriver>();
  std::shared_ptr<TRecorder> recorder_;
  std::vector<std::shared_ptr<TDbSQLiteConnection>> connections_;
};
} // namespace vekt::db::sqlite::testing
