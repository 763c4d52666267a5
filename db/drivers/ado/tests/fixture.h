// What the ADO tests share: a scratch SQLite file reached through SQLite 3's
// ODBC driver (named by its file: no ODBC set-up on the machine), the
// sqlite3 tool as the oracle, and a recorder of what the driver logs.
#pragma once

#include "db/core/driver_manager.h"
#include "db/drivers/ado/connection.h"
#include "platform/testing/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vekt::db::ado::testing {
class TRecorder : public IDbLoggingListener {
public:
  void HandleLoggingEvent(const TDbLoggingEvent &event) override { Events.push_back(event); }
  /// "message" for a message, "message!" for an error, of \p category.
  std::vector<std::string> Messages(TDbLoggingCategory category) const {
    std::vector<std::string> messages;
    for (const TDbLoggingEvent &event : Events)
      if (event.Category == category)
        messages.push_back(event.Message + (event.Error.empty() ? "" : "!"));
    return messages;
  }
  std::vector<TDbLoggingEvent> Events;
};

class DbAdo : public ::testing::Test {
protected:
  void SetUp() override {
    recorder_ = std::make_shared<TRecorder>();
    DriverManager()->AddLoggingListener(recorder_);
  }
  void TearDown() override { DriverManager()->RemoveLoggingListener(recorder_); }

  std::string File() const { return folder_.File("test.db"); }
  static std::string SqliteDriver() { return VEKT_ODBC_DRIVERS "/libsqlite3odbc.so"; }
  std::string ConnectionString() const {
    return "Driver=" + SqliteDriver() + ";Database=" + File() + ";";
  }

  /// A connection (not open) through the driver.
  std::shared_ptr<TDbAdoConnection> Connect(const std::string &url = "",
                                            const runtime::TStringList *info = nullptr) {
    return std::dynamic_pointer_cast<TDbAdoConnection>(
        driver_->Connect(url.empty() ? "zdbc:ado:" + ConnectionString() : url, info));
  }
  /// An open, writable connection.
  std::shared_ptr<TDbAdoConnection> OpenWritable() {
    auto connection = Connect();
    connection->SetReadOnly(false);
    connection->Open();
    return connection;
  }

  /// The sqlite3 tool's output for \p sql on the test's file.
  std::string Sqlite3(const std::string &sql) const {
    int status = 0;
    std::string output = vekt::testing::CommandOutput(
        "sqlite3 " + vekt::testing::ShellQuote(File()) + " " + vekt::testing::ShellQuote(sql),
        &status);
    EXPECT_EQ(status, 0) << sql;
    return output;
  }

  /// A client-side recordset of \p sql on \p connection's ADO connection.
  static std::shared_ptr<Recordset15> Query(TDbAdoConnection &connection, const std::string &sql) {
    auto recordset = CoRecordset::Create();
    recordset->Open(sql, connection.GetAdoConnection(), 3, 3, 32);
    return recordset;
  }

  vekt::testing::TempFolder folder_;
  std::shared_ptr<TDbAdoDriver> driver_ = std::make_shared<TDbAdoDriver>();
  std::shared_ptr<TRecorder> recorder_;
};
} // namespace vekt::db::ado::testing
