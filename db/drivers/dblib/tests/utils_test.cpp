/*
 * Checks the DB-Library driver's type-code maps and the SQL literals it writes for parameters.
 * Small helpers wrap plain values as variants, and tables pair each input with the expected code
 * or literal. The last test loads FreeTDS at run time and lets its dbconvert read the date
 * literals back, so it needs libsybdb.so.5 but no server connection.
 */
#include <gtest/gtest.h>

#include "db/drivers/dblib/utils.h"

#include "db/core/native_loader.h"
#include "db/core/result_set.h"
#include "platform/runtime/format_settings.h"
#include "platform/testing/test_support.h"

#include <sybdb.h>

#include <cstring>
#include <optional>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::dblib;
using enum TDbSQLType;
using vekt::testing::MessageOf;

static TDbVariant Int(int64_t v) {
  TDbVariant r;
  SoftVariantManager()->SetAsInteger(r, v);
  return r;
}
static TDbVariant Bool(bool v) {
  TDbVariant r;
  SoftVariantManager()->SetAsBoolean(r, v);
  return r;
}
static TDbVariant Float(Extended v) {
  TDbVariant r;
  SoftVariantManager()->SetAsFloat(r, v);
  return r;
}
static TDbVariant Text(const std::string &v) {
  TDbVariant r;
  SoftVariantManager()->SetAsString(r, v);
  return r;
}
static TDbVariant Wide(const std::u16string &v) {
  TDbVariant r;
  SoftVariantManager()->SetAsUnicodeString(r, v);
  return r;
}
static TDbVariant When(runtime::TDateTime v) {
  TDbVariant r;
  SoftVariantManager()->SetAsDateTime(r, v);
  return r;
}

// A blob of \p bytes; without them an empty one.
static TDbVariant Blob(std::optional<std::string> bytes) {
  // The two constructors give different blobs: as a binary stream the one without data is expected
  // as NULL, the one over zero bytes as "0x".
  auto blob =
      bytes ? std::make_shared<TDbAbstractBlob>(bytes->data(), static_cast<int>(bytes->size()))
            : std::make_shared<TDbAbstractBlob>();
  TDbVariant r;
  SoftVariantManager()->SetAsInterface(r, blob);
  return r;
}

TEST(DbDBLibTypeMaps, FollowTheServersCodes) {
  // The codes 127, 106, 39 and 0 have no row in the map and must fall back to stUnknown.
  const std::pair<int, TDbSQLType> tds[] = {
      {34, stBinaryStream}, {35, stAsciiStream}, {45, stBinaryStream}, {47, stString},
      {48, stShort},        {50, stBoolean},     {52, stShort},        {56, stInteger},
      {58, stTimestamp},    {59, stDouble},      {60, stDouble},       {61, stTimestamp},
      {62, stDouble},       {122, stDouble},     {127, stUnknown},     {106, stUnknown},
      {39, stUnknown},      {0, stUnknown},
  };
  for (auto [code, type] : tds)
    EXPECT_EQ(ConvertTDSTypeToSqlType(code), type) << code;
  // Fourteen of the pairs above have a known type, so a row added to the map without a case here
  // fails on the count.
  EXPECT_EQ(TDSTypeRows.size(), 14u);

  // Indexed by the value of TDbSQLType, so the order must follow the enum. The map is no inverse
  // of the one above: stLong goes out as 62, and 62 comes back as stDouble.
  const int codes[] = {-1, 50, 48, 52, 56, 62, 62, 62, 62, 47, -1, 45, 61, 61, 61, 35, 34, 34};
  for (int type = 0; type <= static_cast<int>(stBinaryStream); ++type)
    EXPECT_EQ(ConvertSqlTypeToTDSType(static_cast<TDbSQLType>(type)), codes[type]) << type;

  const std::pair<int, TDbSQLType> odbc[] = {
      {1, stString},     {12, stString},       {-8, stString},       {-9, stString},
      {2, stDouble},     {3, stDouble},        {6, stDouble},        {7, stDouble},
      {8, stDouble},     {4, stInteger},       {5, stShort},         {-6, stShort},
      {11, stTimestamp}, {93, stTimestamp},    {-1, stAsciiStream},  {-10, stAsciiStream},
      {-2, stBytes},     {-3, stBinaryStream}, {-4, stBinaryStream}, {-11, stBinaryStream},
      {-7, stBoolean},   {9, stUnknown},       {91, stUnknown},      {0, stUnknown},
  };
  for (auto [code, type] : odbc)
    EXPECT_EQ(ConvertODBCToSqlType(code), type) << code;
  // The same guard for the ODBC map: 21 known pairs, while 9, 91 and 0 are there to miss.
  EXPECT_EQ(ODBCTypeRows.size(), 21u);
}

TEST(DbDBLibLiterals, WriteEachTypeAsTheServerReadsIt) {
  runtime::FormatSettingsScope scope;
  // With a comma set for the process, the expected "1.5" shows that literals ignore the setting;
  // "1,5" would read as two values in a list.
  runtime::FormatSettings().DecimalSeparator = ',';
  // A null gives NULL whatever the type, stUnknown included.
  for (int type = 0; type <= static_cast<int>(stBinaryStream); ++type)
    EXPECT_EQ(PrepareSQLParameter(NullVariantValue(), static_cast<TDbSQLType>(type)), "NULL")
        << type;
  struct Case {
    TDbVariant value;
    TDbSQLType type;
    const char *literal;
  };
  // Texts with zero or high bytes are built with an explicit length, since a plain C string would
  // stop at the first zero. For "a\0'b" the length 4 keeps the zero in the blob, so the case
  // really tests that it is dropped and the quote doubled.
  const Case cases[] = {
      {Bool(true), stBoolean, "1"},
      {Bool(false), stBoolean, "0"},
      {Int(0), stBoolean, "0"},
      {Int(-7), stInteger, "-7"},
      {Int(5000000000), stLong, "5000000000"},
      {Float(1.5), stDouble, "1.5"},
      {Float(-0.25), stBigDecimal, "-0.25"},
      {Text("O'Brien"), stString, "'O''Brien'"},
      {Text(""), stString, "''"},
      {Text(std::string("\x01\xAB", 2)), stBytes, "0x01AB"},
      {Text(""), stBytes, "NULL"},
      {When(runtime::EncodeDate(2024, 1, 31)), stDate, "'20240131'"},
      {When(runtime::EncodeTime(8, 5, 9, 7)), stTime, "'08:05:09:007'"},
      {When(runtime::EncodeDate(2024, 1, 31) + runtime::EncodeTime(23, 59, 59, 997).Value()),
       stTimestamp, "'20240131 23:59:59:997'"},
      // Wide texts and values of no declared type keep their value; a
      // currency every digit.
      {Wide(u"ação €'"), stUnicodeString, "'ação €'''"},
      {Int(42), stUnknown, "'42'"},
      {Float(12345678901234.5678L), stBigDecimal, "12345678901234.5678"},
      // Text blobs lose their zero bytes; empty blobs are NULL.
      {Blob(std::string("a\0'b", 4)), stAsciiStream, "'a''b'"},
      {Blob("ação"), stUnicodeStream, "'ação'"},
      {Blob(std::nullopt), stAsciiStream, "NULL"},
      {Blob(std::string("\x01\xAB\0", 3)), stBinaryStream, "0x01AB00"},
      {Blob(std::nullopt), stBinaryStream, "NULL"},
      {Blob(""), stBinaryStream, "0x"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PrepareSQLParameter(c.value, c.type), c.literal) << c.literal;
  // A letter the server's char has no byte for is refused, not sent as "?".
  EXPECT_EQ(
      MessageOf<EDbSQLException>([] { PrepareSQLParameter(Wide(u"\u03a9'"), stUnicodeString); }),
      "A text holds the character U+03A9, which the client encoding WIN1252 has no bytes "
      "for: nothing was run");
}

// FreeTDS's DB-Library, opened at run time as the driver opens its client,
// reads the date literals back into the values written.
TEST(DbDBLibLiterals, FreeTDSReadsTheDateLiteralsBack) {
  TDbNativeLibraryLoader library({"libsybdb.so.5"});
  library.LoadIfNeeded();
  // The functions are looked up by name; decltype takes each signature from sybdb.h, so the casts
  // follow the header.
  auto init = reinterpret_cast<decltype(&::dbinit)>(library.GetAddress("dbinit"));
  auto convert = reinterpret_cast<decltype(&::dbconvert)>(library.GetAddress("dbconvert"));
  auto exit = reinterpret_cast<decltype(&::dbexit)>(library.GetAddress("dbexit"));
  // A missing symbol has to stop the test here, before its null pointer is called.
  ASSERT_TRUE(init && convert && exit);
  ASSERT_EQ(init(), SUCCEED);
  // The library's own state goes before the library does.
  struct Session {
    // Locals are destroyed in reverse order: session is declared after library, so dbexit runs
    // first, also when an assertion leaves the test early.
    decltype(&::dbexit) exit;
    ~Session() { exit(); }
  } session{exit};
  const runtime::TDateTime day = runtime::EncodeDate(2024, 1, 31);
  const struct {
    TDbSQLType type;
    runtime::TDateTime value;
  } cases[] = {
      {stDate, day},
      {stDate, runtime::EncodeDate(1900, 1, 1)},
      {stTime, runtime::EncodeTime(8, 5, 9, 7)},
      {stTime, runtime::EncodeTime(23, 59, 59, 990)},
      {stTimestamp, day + runtime::EncodeTime(8, 5, 9, 7).Value()},
      {stTimestamp, runtime::EncodeDate(1999, 12, 31) + runtime::EncodeTime(12, 0, 0, 500).Value()},
  };
  for (const auto &c : cases) {
    std::string literal = PrepareSQLParameter(When(c.value), c.type);
    SCOPED_TRACE(literal);
    // The size is unsigned, so without this check size() - 2 would wrap around for a shorter
    // literal.
    ASSERT_GE(literal.size(), 2u);
    // dbconvert takes plain text, not SQL, so the quotes come off: '20240131' becomes 20240131.
    std::string text = literal.substr(1, literal.size() - 2);
    DBDATETIME read{};
    // No connection is needed for a conversion, hence the null process. The return value is the
    // number of bytes written, so anything but the full size of DBDATETIME is a failure.
    ASSERT_EQ(convert(nullptr, SYBCHAR, reinterpret_cast<const BYTE *>(text.data()),
                      static_cast<DBINT>(text.size()), SYBDATETIME, reinterpret_cast<BYTE *>(&read),
                      sizeof read),
              static_cast<DBINT>(sizeof read));
    // Days from 1900-01-01 and three-hundredths of a second since midnight;
    // a time alone lands on 1900-01-01.
    double days = read.dtdays + 2 + read.dttime / 25920000.0;
    // TDateTime has 1900-01-01 as day 2, which is why 2 is added on both sides. A day has 86400 *
    // 300 = 25920000 ticks, so 12:00:00.500 is 12960150 ticks, just over half a day.
    double expected = c.type == stTime ? 2 + c.value.Value() : c.value.Value();
    // One tick of tolerance, because 7 ms is 2.1 ticks and cannot be stored exactly.
    EXPECT_NEAR(days, expected, 1 / 25920000.0);
  }
}
