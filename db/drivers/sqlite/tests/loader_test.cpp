// Its own executable: the binding loads once per process.
#include <gtest/gtest.h>

#include "db/drivers/sqlite/plain_driver.h"

#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

using namespace vekt;
using namespace vekt::db::sqlite;
using vekt::testing::MessageOf;

// Initialize fails on a library name that does not exist, leaves the loader unloaded, and succeeds
// on the same driver object once the usual names are set. The failure has to come first, since a
// binding already loaded would leave nothing to retry.
TEST(DbSQLiteLoader, AMissingLibraryRaisesAndTheNextInitializeRetries) {
  SetSQLiteLibraryNames({"libsqlite-missing.so.9"});
  TDbSQLite28PlainDriver driver;
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { driver.Initialize(); }),
            "None of the dynamic libraries can be found: libsqlite-missing.so.9");
  EXPECT_FALSE(SQLiteLoader().IsLoaded());
  SetSQLiteLibraryNames(SQLiteLibraryNames());
  driver.Initialize();
  EXPECT_TRUE(SQLiteLoader().IsLoaded());
  EXPECT_NE(SQLiteLoader().Slot(TDbSQLiteEntry::sqlite_open), nullptr);
  EXPECT_EQ(std::string(driver.sqlite_libversion()).substr(0, 2), "3.");
}
