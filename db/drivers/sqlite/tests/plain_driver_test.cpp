/*
 * Checks that a driver for SQLite 2.8 reaches the library through one shared loader, so a second
 * driver finds the handle the first one opened. An entry point the library does not export leaves
 * its slot null, and calling it raises an EDbSQLException that names the entry and the library
 * files.
 */
#include <gtest/gtest.h>

#include "db/drivers/sqlite/plain_driver.h"

#include "db/core/interfaces.h"
#include "platform/testing/test_support.h"

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::sqlite;
using vekt::testing::MessageOf;

TEST(DbSQLitePlainDriver, LoadsOnceAndRaisesForWhatTheLibraryLacks) {
  TDbSQLite28PlainDriver driver;
  EXPECT_EQ(driver.GetProtocol(), "sqlite-2.8");
  EXPECT_EQ(driver.GetDescription(), "Native Plain Driver for SQLite 2.8");
  driver.Initialize();
  void *handle = SQLiteLoader().GetHandle();
  ASSERT_NE(handle, nullptr);
  TDbSQLite28PlainDriver second;
  second.Initialize(); // loads nothing more
  EXPECT_EQ(SQLiteLoader().GetHandle(), handle);

  // The operations are the library's own.
  EXPECT_EQ(driver.sqlite_complete("SELECT 1;"), 1);
  EXPECT_EQ(std::string(driver.sqlite_error_string(SQLITE_NOTADB)), "file is not a database");
  int bound = 0;
  // Only slots holding an address are counted, so adding or dropping an export in the library
  // changes the 23.
  for (size_t i = 0; i < SQLiteEntryCount; ++i)
    bound += SQLiteLoader().Slot(static_cast<TDbSQLiteEntry>(i)) != nullptr;
  EXPECT_EQ(bound, 23);

  EXPECT_EQ(MessageOf<EDbSQLException>([&] { driver.sqlite_rekey(nullptr, "key", 3); }),
            "Entry point sqlite_rekey is not found in libsqlite.so.0, libvekt_sqlite28.so");
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { driver.sqlite_user_data(nullptr); }),
            "Entry point sqlite_user_data is not found in libsqlite.so.0, libvekt_sqlite28.so");
}
