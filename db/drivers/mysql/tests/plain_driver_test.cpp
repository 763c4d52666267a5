// The four client bindings over the real libmariadb, and the shared MySQL
// helpers reading the client's own records.
#include <gtest/gtest.h>

#include "db/drivers/mysql/plain_driver.h"

#include "db/core/driver_manager.h"
#include "db/core/mysql_utils.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <mysql.h>

#include <cstring>
#include <memory>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::mysql;
using vekt::testing::MessageOf;

namespace {
// Checks the four client bindings and the shared MySQL helpers without a server connection. Some
// tests call Initialize and look at which entry points each driver generation bound, or which
// calls raise because one is absent; others fill the client's own structures by hand and read them
// back through the driver's getters. The last tests pass such records to the field type mapping
// and to the error helpers, whose events a listener collects. The order of the list below matters:
// the first test uses a driver's position both as the index of its expected values and as its
// TDbMySQLVersion.
std::vector<std::shared_ptr<TDbMySQLPlainDriverBase>> AllGenerations() {
  return {std::make_shared<TDbMySQL320PlainDriver>(), std::make_shared<TDbMySQL323PlainDriver>(),
          std::make_shared<TDbMySQL40PlainDriver>(), std::make_shared<TDbMySQL41PlainDriver>()};
}

// Flattens each event to one string, "message | code error", so that a test can compare the whole
// log, order included, with a plain vector.
class TRecordingListener : public TDbAbstractObject, public virtual IDbLoggingListener {
public:
  void HandleLoggingEvent(const TDbLoggingEvent &event) override {
    Messages.push_back(event.Message + " | " + std::to_string(event.ErrorCode) + " " + event.Error);
  }
  std::vector<std::string> Messages;
};
} // namespace

TEST(DbMySQLPlainDriver, EachGenerationBindsItsOwnListOfTheLibrary) {
  struct Case {
    const char *protocol, *description;
    size_t entries;
  };
  const Case cases[] = {
      {"mysql-3.20", "Native Plain Driver for MySQL 3.20+", 35},
      {"mysql-3.23", "Native Plain Driver for MySQL 3.23+", 35},
      {"mysql-4.0", "Native Plain Driver for MySQL 4.0+", 64},
      {"mysql-4.1", "Native Plain Driver for MySQL 4.1+", 84},
  };
  auto drivers = AllGenerations();
  for (size_t i = 0; i < drivers.size(); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.protocol);
    auto &driver = *drivers[i];
    EXPECT_EQ(driver.GetProtocol(), c.protocol);
    EXPECT_EQ(driver.GetDescription(), c.description);
    driver.Initialize();
    // The cast holds only while the enumerators of TDbMySQLVersion count up from 0 in the order of
    // AllGenerations.
    const auto &loader = MySQLLoader(static_cast<TDbMySQLVersion>(i));
    EXPECT_EQ(loader.EntryCount(), c.entries);
    EXPECT_EQ(loader.GetLibraryNames(), std::vector<std::string>{"libmariadb.so.3"});
    // Bound: what the list names and the library has, and the escaping
    // every generation needs.
    EXPECT_NE(loader.Slot(TDbMySQLEntry::mysql_real_connect), nullptr);
    EXPECT_NE(loader.Slot(TDbMySQLEntry::mysql_real_escape_string), nullptr);
    // The size of the list stands in for the generation: 64 and 84 entries pass, the two lists of
    // 35 do not.
    EXPECT_EQ(loader.Slot(TDbMySQLEntry::mysql_thread_safe) != nullptr, c.entries >= 64);
    // Only the 4.1 list binds mysql_errno, yet the later tests expect GetLastErrorCode to answer
    // for the older generations too.
    EXPECT_EQ(loader.Slot(TDbMySQLEntry::mysql_errno) != nullptr, c.entries == 84);
    EXPECT_EQ(loader.Slot(TDbMySQLEntry::mysql_connect), nullptr); // gone from libmariadb
    EXPECT_STRNE(driver.GetClientInfo(), "");
  }
  EXPECT_EQ(MySQLEntryName(TDbMySQLEntry::mysql_get_server_version),
            std::string("mysql_get_server_version"));
}

// The handle is initialised but never connected, so no server is needed: each call has to fail on
// the absent entry point, before any network error could arise.
TEST(DbMySQLPlainDriver, EntryPointsTheLibraryLacksRaiseNamingThem) {
  TDbMySQL41PlainDriver driver;
  driver.Initialize();
  PMYSQL handle = nullptr;
  ASSERT_NE(driver.Init(handle), nullptr);
  const auto text = [](const char *name) {
    return std::string("Entry point ") + name + " is not found in libmariadb.so.3";
  };
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { driver.Connect(handle, "127.0.0.1", "u", "p"); }),
            text("mysql_connect"));
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { driver.CreateDatabase(handle, "x"); }),
            text("mysql_create_db"));
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { driver.DropDatabase(handle, "x"); }),
            text("mysql_drop_db"));
  // Here the library does export the function, but the 4.0 list does not name it; the caller gets
  // the same message in both cases.
  EXPECT_EQ(MessageOf<EDbSQLException>([] {
              TDbMySQL40PlainDriver older;
              older.Initialize();
              older.EntryPoint(TDbMySQLEntry::mysql_sqlstate);
            }),
            text("mysql_sqlstate"));
  // Close ends the use of the handle but leaves the variable set; FreeHandle comes second and
  // resets it to null.
  driver.Close(handle);
  driver.FreeHandle(handle);
  EXPECT_EQ(handle, nullptr);
}

TEST(DbMySQLPlainDriver, OlderGenerationsOwnTheRecordTheyHandTheClient) {
  for (const auto &driver : AllGenerations()) {
    SCOPED_TRACE(driver->GetProtocol());
    driver->Initialize();
    PMYSQL handle = nullptr;
    // Init takes the variable by reference: it goes in as null and comes out holding the same
    // pointer that is returned.
    PMYSQL initialised = driver->Init(handle);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(initialised, handle); // the record given, or the library's own for 4.1
    EXPECT_EQ(driver->GetLastErrorCode(handle), 0);
    EXPECT_EQ(driver->GetStatus(handle), 0);
    driver->Close(handle);
    driver->FreeHandle(handle); // the sanitizer sees a leak or a double free
    EXPECT_EQ(handle, nullptr);
    // Freeing a handle that is already null must do nothing, so cleanup code may call FreeHandle
    // twice.
    driver->FreeHandle(handle);
    EXPECT_EQ(handle, nullptr);
  }
}

TEST(DbMySQLPlainDriver, ReadsErrorsAndCountsFromTheRecords) {
  for (const auto &driver : AllGenerations()) {
    SCOPED_TRACE(driver->GetProtocol());
    driver->Initialize();
    // Zeroed and kept on the stack: this record never goes through Init, so it must not be passed
    // to Close or FreeHandle either.
    MYSQL record{};
    record.net.last_errno = 1045;
    std::strcpy(record.net.last_error, "Access denied");
    record.thread_id = 77;
    record.affected_rows = 12;
    // 2^40 does not fit in 32 bits, so this shows that the insert id comes back whole in every
    // generation, unlike the affected rows below.
    record.insert_id = uint64_t{1} << 40;
    record.status = MYSQL_STATUS_GET_RESULT;
    EXPECT_EQ(driver->GetLastErrorCode(&record), 1045);
    EXPECT_EQ(driver->GetLastError(&record), "Access denied");
    EXPECT_EQ(driver->GetThreadId(&record), 77u);
    EXPECT_EQ(driver->GetAffectedRows(&record), 12u);
    EXPECT_EQ(driver->GetInsertId(&record), uint64_t{1} << 40);
    EXPECT_EQ(driver->GetStatus(&record), 1);
    // Before 4.1 the count had 32 bits.
    record.affected_rows = uint64_t{1} << 32;
    // 2^32 is one more than 32 bits can hold and would be cut to 0. The older generations must
    // raise instead of reporting that no row was affected.
    if (driver->GetProtocol() == "mysql-4.1")
      EXPECT_EQ(driver->GetAffectedRows(&record), uint64_t{1} << 32);
    else
      EXPECT_EQ(MessageOf<runtime::ERangeError>([&] { driver->GetAffectedRows(&record); }),
                "Range check error");
  }
}

TEST(DbMySQLPlainDriver, ReadsFieldsResultsAndRows) {
  TDbMySQL41PlainDriver driver;
  char name[] = "id", table[] = "t", empty[] = "";
  MYSQL_FIELD field{};
  field.name = name;
  field.table = table;
  // This is 2^32 - 1, which would turn negative if it passed through a signed 32-bit integer.
  field.length = 4294967295UL; // a LONGBLOB's
  field.max_length = 7;
  field.flags = kMySQLBinaryFlag;
  field.decimals = 2;
  field.type = MYSQL_TYPE_BLOB;
  EXPECT_STREQ(driver.GetFieldName(&field), "id");
  EXPECT_STREQ(driver.GetFieldTable(&field), "t");
  EXPECT_EQ(driver.GetFieldLength(&field), 4294967295UL);
  EXPECT_EQ(driver.GetFieldMaxLength(&field), 7u);
  EXPECT_EQ(driver.GetFieldFlags(&field), kMySQLBinaryFlag);
  EXPECT_EQ(driver.GetFieldDecimals(&field), 2);
  // The type code must stay unsigned: 252 read as a signed byte would be -4.
  EXPECT_EQ(driver.GetFieldType(&field), 252);
  field.table = empty; // a computed column
  // An empty table name is turned into a null pointer, so callers have a single test for a column
  // that belongs to no table.
  EXPECT_EQ(driver.GetFieldTable(&field), nullptr);

  MYSQL_RES result{};
  result.row_count = 3;
  result.field_count = 10;
  EXPECT_EQ(driver.GetRowCount(&result), 3u);
  EXPECT_EQ(driver.GetFieldCount(&result), 10u);

  // A null pointer in a row means SQL NULL, while a pointer to an empty string is a value. The
  // array has 256 slots because 255 is the highest index GetFieldData accepts; 256 raises.
  char value[] = "", *row[256] = {};
  row[1] = value;
  EXPECT_EQ(driver.GetFieldData(row, 0), nullptr); // NULL
  EXPECT_STREQ(driver.GetFieldData(row, 1), "");
  EXPECT_EQ(driver.GetFieldData(row, 255), nullptr);
  EXPECT_EQ(MessageOf<runtime::ERangeError>([&] { driver.GetFieldData(row, 256); }),
            "Range check error");
}

TEST(MySQLUtils, MapsFieldDescriptions) {
  struct Case {
    enum_field_types type;
    unsigned long length;
    unsigned decimals;
    unsigned flags;
    TDbSQLType expected;
  };
  using enum TDbSQLType;
  // A decimal with a fraction becomes a double; without one its length decides, 10 giving
  // stInteger and 11 stLong. The unsigned flag moves an integer to the next wider type, so an
  // unsigned LONGLONG, which can exceed a signed 64-bit value, becomes stBigDecimal. For blobs the
  // binary flag chooses between a binary and a text stream.
  const Case cases[] = {
      {MYSQL_TYPE_DECIMAL, 12, 2, 0, stDouble},
      {MYSQL_TYPE_DECIMAL, 11, 0, 0, stLong},
      {MYSQL_TYPE_DECIMAL, 10, 0, 0, stInteger},
      {MYSQL_TYPE_NEWDECIMAL, 12, 2, 0, stDouble}, // what servers since 5.0 send
      {MYSQL_TYPE_NEWDECIMAL, 11, 0, 0, stLong},
      {MYSQL_TYPE_NEWDECIMAL, 10, 0, 0, stInteger},
      {MYSQL_TYPE_TINY, 4, 0, 0, stByte},
      {MYSQL_TYPE_TINY, 4, 0, kMySQLUnsignedFlag, stShort},
      {MYSQL_TYPE_SHORT, 6, 0, kMySQLUnsignedFlag, stInteger},
      {MYSQL_TYPE_YEAR, 4, 0, 0, stShort},
      {MYSQL_TYPE_LONG, 11, 0, kMySQLUnsignedFlag, stLong},
      {MYSQL_TYPE_INT24, 8, 0, 0, stInteger},
      {MYSQL_TYPE_FLOAT, 12, 0, 0, stFloat},
      {MYSQL_TYPE_DOUBLE, 22, 0, 0, stDouble},
      {MYSQL_TYPE_TIMESTAMP, 19, 0, 0, stTimestamp},
      {MYSQL_TYPE_DATETIME, 19, 0, 0, stTimestamp},
      {MYSQL_TYPE_LONGLONG, 20, 0, kMySQLUnsignedFlag, stBigDecimal},
      {MYSQL_TYPE_LONGLONG, 20, 0, 0, stLong},
      {MYSQL_TYPE_DATE, 10, 0, 0, stDate},
      {MYSQL_TYPE_NEWDATE, 10, 0, 0, stDate},
      {MYSQL_TYPE_TIME, 8, 0, 0, stTime},
      {MYSQL_TYPE_BLOB, 65535, 0, kMySQLBinaryFlag, stBinaryStream},
      {MYSQL_TYPE_TINY_BLOB, 255, 0, 0, stAsciiStream},
      {MYSQL_TYPE_LONG_BLOB, 4294967295UL, 0, 0, stAsciiStream},
      {MYSQL_TYPE_VAR_STRING, 40, 0, 0, stString},
      {MYSQL_TYPE_NULL, 0, 0, 0, stString},
      {MYSQL_TYPE_ENUM, 1, 0, 0, stString},
  };
  TDbMySQL41PlainDriver driver;
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    MYSQL_FIELD field{};
    field.type = c.type;
    field.length = c.length;
    field.decimals = c.decimals;
    // The flags go in as an argument while field.flags stays zero, so the result must follow from
    // the argument.
    EXPECT_EQ(MySQLFieldToSQLType(driver, &field, c.flags), c.expected);
  }
}

TEST(MySQLUtils, ErrorsAreLoggedAndRaisedWithTheirCode) {
  auto listener = std::make_shared<TRecordingListener>();
  // The driver manager is shared, so the listener has to be removed again below, or it would go on
  // receiving the events of later tests.
  DriverManager()->AddLoggingListener(listener);
  TDbMySQL41PlainDriver driver;
  driver.Initialize();
  MYSQL record{};
  // First a code without a text, then a text with code 0: CheckMySQLError raises only when the
  // record holds both.
  record.net.last_errno = 1064;
  // The check after any call passes what names no error ...
  CheckMySQLError(driver, &record, TDbLoggingCategory::lcExecute, "SELEC 1");
  record.net.last_errno = 0;
  std::strcpy(record.net.last_error, "stale");
  CheckMySQLError(driver, &record, TDbLoggingCategory::lcExecute, "SELECT 1");
  EXPECT_TRUE(listener->Messages.empty());
  // ... while a call known to have failed always raises.
  EDbSQLException unknown = EDbSQLException("(none)");
  // With the code already 0 and the text now empty, RaiseMySQLError has nothing to report and
  // falls back to code -1 and "Unknown error".
  record.net.last_error[0] = '\0';
  try {
    RaiseMySQLError(driver, &record, TDbLoggingCategory::lcExecute, "SET AUTOCOMMIT=0");
  } catch (const EDbSQLException &e) {
    // Copied out so that the checks can follow the handler; if nothing were raised, the
    // placeholder "(none)" would make them fail.
    unknown = e;
  }
  EXPECT_EQ(unknown.ErrorCode(), -1);
  EXPECT_EQ(unknown.Message(), "SQL Error: Unknown error");

  record.net.last_errno = 1064;
  // The blanks and the line break around the text must be trimmed, both in the exception and in
  // the log.
  std::strcpy(record.net.last_error, "  You have an error in your SQL syntax \n");
  // Once the record holds a code and a text, both helpers must raise and log alike.
  for (bool known : {false, true}) {
    try {
      if (known)
        RaiseMySQLError(driver, &record, TDbLoggingCategory::lcExecute, "SELEC 1");
      else
        CheckMySQLError(driver, &record, TDbLoggingCategory::lcExecute, "SELEC 1");
      ADD_FAILURE() << "nothing raised";
    } catch (const EDbSQLException &e) {
      EXPECT_EQ(e.ErrorCode(), 1064);
      EXPECT_EQ(e.Message(), "SQL Error: You have an error in your SQL syntax");
    }
  }
  DriverManager()->RemoveLoggingListener(listener);
  // Three entries, one for each raise; the two checks that passed logged nothing. The "SQL Error:
  // " prefix belongs to the exception's message only, not to the logged text.
  EXPECT_EQ(listener->Messages,
            (std::vector<std::string>{"SET AUTOCOMMIT=0 | -1 Unknown error",
                                      "SELEC 1 | 1064 You have an error in your SQL syntax",
                                      "SELEC 1 | 1064 You have an error in your SQL syntax"}));
}
