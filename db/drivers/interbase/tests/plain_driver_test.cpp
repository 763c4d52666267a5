/*
 * Checks the plain InterBase and Firebird drivers, which wrap the client library's entry points,
 * without needing a server. The tests cover the fixed protocol and description texts, the calls
 * one version refuses, the binding of entry points by Initialize, and a library that cannot be
 * loaded. Loaders are fetched by version through InterbaseLoader, not from a driver object, so a
 * test can inspect what a driver's Initialize has bound. The binding test needs a real client
 * library; the others run without one.
 */
#include <gtest/gtest.h>

#include "db/drivers/interbase/plain_driver.h"

#include "db/core/interfaces.h"
#include "platform/testing/test_support.h"

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::interbase;
using vekt::testing::MessageOf;

TEST(DbInterbasePlainDriver, NamesItsProtocols) {
  TDbInterbase5PlainDriver ib5;
  TDbInterbase6PlainDriver ib6;
  TDbFirebird10PlainDriver fb10;
  TDbFirebird15PlainDriver fb15;
  const std::pair<const IDbInterbasePlainDriver *, const char *> drivers[] = {
      {&ib5, "interbase-5"},
      {&ib6, "interbase-6"},
      {&fb10, "firebird-1.0"},
      {&fb15, "firebird-1.5"}};
  for (auto [driver, protocol] : drivers)
    EXPECT_EQ(driver->GetProtocol(), protocol);
  EXPECT_EQ(ib5.GetDescription(), "Native Plain Driver for Interbase 5+");
  EXPECT_EQ(ib6.GetDescription(), "Native Plain Driver for Interbase 6+");
  EXPECT_EQ(fb10.GetDescription(), "Native Plain Driver for Firebird");
  EXPECT_EQ(fb15.GetDescription(), "Native Plain Driver for Firebird 1.5");
}

TEST(DbInterbasePlainDriver, Interbase5LacksTheSqlDateCodecs) {
  // Raised without calling the library, loaded or not.
  TDbInterbase5PlainDriver ib5;
  ISC_DATE date = 0;
  ISC_TIME time = 0;
  ISC_TIMESTAMP stamp{};
  tm parts{};
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { ib5.isc_decode_sql_date(&date, &parts); }),
            "This version does not support isc_decode_sql_date");
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { ib5.isc_decode_sql_time(&time, &parts); }),
            "This version does not support isc_decode_sql_time");
  // The expected text carries an sql_ that the method's own name lacks; the timestamp encoder
  // below follows the same pattern.
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { ib5.isc_decode_timestamp(&stamp, &parts); }),
            "This version does not support isc_decode_sql_timestamp");
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { ib5.isc_encode_sql_date(&parts, &date); }),
            "This version does not support isc_encode_sql_date");
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { ib5.isc_encode_sql_time(&parts, &time); }),
            "This version does not support isc_encode_sql_time");
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { ib5.isc_encode_timestamp(&parts, &stamp); }),
            "This version does not support isc_encode_sql_timestamp");
}

TEST(DbInterbasePlainDriver, EachBindingBindsItsOwnSlots) {
  TDbInterbase6PlainDriver ib6;
  TDbFirebird15PlainDriver fb15;
  TDbInterbase5PlainDriver ib5;
  // Three versions bind within one process and ib6 does so twice, so a repeated Initialize has to
  // leave its slots filled.
  ib6.Initialize();
  fb15.Initialize(); // finds the library the first one loaded
  ib5.Initialize();
  ib6.Initialize();
  auto &ib6Loader = InterbaseLoader(TDbInterbaseVersion::Interbase6);
  auto &fb15Loader = InterbaseLoader(TDbInterbaseVersion::Firebird15);
  auto &ib5Loader = InterbaseLoader(TDbInterbaseVersion::Interbase5);
  // The Firebird 1.5 loader has a class of its own, yet both loaders must end with the same handle
  // and the same address in each slot.
  EXPECT_NE(dynamic_cast<TDbFirebirdNativeLibraryLoader *>(&fb15Loader), nullptr);
  EXPECT_EQ(dynamic_cast<TDbFirebirdNativeLibraryLoader *>(&ib6Loader), nullptr);
  EXPECT_EQ(ib6Loader.GetHandle(), fb15Loader.GetHandle());
  for (size_t i = 0; i < InterbaseEntryCount; ++i) {
    auto entry = static_cast<TDbInterbaseEntry>(i);
    EXPECT_NE(ib6Loader.Slot(entry), nullptr) << i;
    EXPECT_EQ(fb15Loader.Slot(entry), ib6Loader.Slot(entry)) << i;
  }
  // Interbase 5 binds 45 names and isc_rollback_retaining apart.
  int bound = 0;
  // A filled slot adds 1 and an empty one 0, so the sum is the number of bound entries.
  for (size_t i = 0; i < InterbaseEntryCount; ++i)
    bound += ib5Loader.Slot(static_cast<TDbInterbaseEntry>(i)) != nullptr;
  EXPECT_EQ(bound, 46);
  EXPECT_NE(ib5Loader.Slot(TDbInterbaseEntry::isc_rollback_retaining), nullptr);
  EXPECT_EQ(ib5Loader.Slot(TDbInterbaseEntry::isc_encode_timestamp), nullptr);

  // The operations are the library's own.
  const char bytes[] = {0x34, 0x12, 0, 0};
  // The lowest byte comes first: 0x34 + 0x12 * 256 = 0x1234. With length 4 the two zero bytes add
  // nothing.
  EXPECT_EQ(ib6.isc_vax_integer(bytes, 2), 0x1234);
  EXPECT_EQ(ib5.isc_vax_integer(bytes, 4), 0x1234);
  ISC_DATE date = 0;
  tm parts{};
  // tm counts years from 1900 and months from 0, so 124, 0 and 31 mean 31 January 2024.
  parts.tm_year = 124;
  parts.tm_mon = 0;
  parts.tm_mday = 31;
  fb15.isc_encode_sql_date(&parts, &date);
  EXPECT_EQ(date, 60340); // days since 1858-11-17
}

TEST(DbInterbasePlainDriver, AMissingLibraryRaisesOnEveryInitialize) {
  // No other test in this file initializes the Firebird10 binding, so replacing its library names
  // does not disturb them.
  SetInterbaseLibraryNames(TDbInterbaseVersion::Firebird10, {"libfbclient-missing.so.9"});
  TDbFirebird10PlainDriver fb10;
  // The second pass shows that a failed load is not remembered as done: it raises the same text
  // again.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(MessageOf<runtime::Exception>([&] { fb10.Initialize(); }),
              "None of the dynamic libraries can be found: libfbclient-missing.so.9");
  const char bytes[] = {1, 0};
  // An operation on an unbound entry raises instead of jumping through a null pointer, and with
  // EDbSQLException rather than the plain exception of Initialize.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { fb10.isc_vax_integer(bytes, 2); }),
            "Entry point isc_vax_integer is not found in libfbclient-missing.so.9");
}
