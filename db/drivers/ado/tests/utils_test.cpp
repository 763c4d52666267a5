/*
 * Checks the conversions between ADO type codes, variant kinds, schema identifiers and the
 * library's SQL types, and how TAdoVariant converts the values it holds. The mappings are tables
 * of input and expected result, run through one function at a time without a database. Their codes
 * are mostly plain numbers, so a wrong constant in the driver does not slip in on both sides of a
 * comparison.
 */
#include <gtest/gtest.h>

#include "db/drivers/ado/utils.h"

#include "db/drivers/ado/ole.h"
#include "db/drivers/ado/plain_driver.h"

namespace vekt::db::ado {
namespace {
using enum TDbSQLType;

// Several codes share one SQL type, so the mapping cannot be reversed: 17 becomes stShort, which
// SqlTypeToAdoType turns into 2. Code 21, the unsigned 64-bit integer, goes to stBigDecimal, as
// half its range lies beyond int64_t.
TEST(AdoTypeToSqlType, MapsEveryAdoCode) {
  const std::pair<int16_t, TDbSQLType> rows[] = {
      {2, stShort},         {16, stShort},         {17, stShort},        {18, stShort},
      {3, stInteger},       {19, stInteger},       {20, stLong},         {21, stBigDecimal},
      {4, stDouble},        {5, stDouble},         {6, stBigDecimal},    {14, stBigDecimal},
      {131, stBigDecimal},  {139, stBigDecimal},   {11, stBoolean},      {7, stDate},
      {133, stDate},        {134, stTime},         {64, stTimestamp},    {135, stTimestamp},
      {130, stUnicodeString}, {202, stUnicodeString}, {201, stAsciiStream}, {203, stUnicodeStream},
      {128, stBinaryStream}, {204, stBinaryStream}, {205, stBinaryStream}, {0, stString},
      {8, stString},        {12, stString},        {72, stString},       {129, stString},
      {200, stString},      {-1, stString},
  };
  for (const auto &[ado, sql] : rows) {
    SCOPED_TRACE(ado);
    EXPECT_EQ(AdoTypeToSqlType(ado), sql);
  }
}

TEST(SqlTypeToAdoType, MapsEverySqlType) {
  const std::pair<TDbSQLType, int> rows[] = {
      {stUnknown, 0},     {stBoolean, 11},      {stByte, 16},           {stShort, 2},
      {stInteger, 3},     {stLong, 20},         {stFloat, 4},           {stDouble, 5},
      {stBigDecimal, 14}, {stString, 200},      {stUnicodeString, 202}, {stBytes, 204},
      {stDate, 133},      {stTime, 134},        {stTimestamp, 135},     {stAsciiStream, 201},
      {stUnicodeStream, 203}, {stBinaryStream, 205},
  };
  // Ties the number of rows to the enum: a type added before stBinaryStream stops the build until
  // it gets a row. One added after it would not be noticed.
  static_assert(std::size(rows) == static_cast<size_t>(stBinaryStream) + 1);
  for (const auto &[sql, ado] : rows) {
    SCOPED_TRACE(static_cast<int>(sql));
    EXPECT_EQ(SqlTypeToAdoType(sql), ado);
  }
}

// The flag bits above the low 12 are dropped, so 0x4003 and 0x2003 both give 3. The exception is
// an array of bytes: 17 alone stays 17, but 0x2011 and 0x6011 give 205.
TEST(VariantTypeToAdoType, MapsKindsAndTheByteArray) {
  const std::pair<uint16_t, int> rows[] = {
      {vtNull, 200}, {vtString, 200}, {2, 2},      {3, 3},         {4, 4},      {5, 5},
      {6, 6},        {7, 7},          {9, 9},      {10, 10},       {11, 11},    {12, 12},
      {13, 13},      {16, 16},        {18, 18},    {19, 19},       {20, 20},    {8, 202},
      {17, 17},      {0x2011, 205},   {72, 130},   {0, 0},         {14, 0},     {21, 0},
      {0x4003, 3},   {0x2003, 3},     {0x6011, 205}, {0x4008, 202}, {0xF005, 5},
  };
  for (const auto &[kind, ado] : rows) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(VariantTypeToAdoType(kind), ado);
  }
}

// The codes do not follow from the byte by a fixed offset: 0x1B gives 11 but 0x1E gives 12, and
// 0xC9 gives 29 but 0xD8 gives 32. An identifier without a code gives -1.
TEST(SchemaGuidToAdoSchema, MapsTheSchemaRowsets) {
  const std::pair<uint8_t, int> rows[] = {
      {0x10, 0},  {0x11, 1},  {0x12, 2},  {0x13, 3},  {0x14, 4},  {0x15, 5},  {0x16, 6},
      {0x17, 7},  {0x18, 8},  {0x19, 9},  {0x1A, 10}, {0x1B, 11}, {0x1E, 12}, {0x21, 13},
      {0x22, 14}, {0x23, 15}, {0x24, 16}, {0x25, 17}, {0x26, 18}, {0x27, 19}, {0x29, 20},
      {0x2A, 21}, {0x2C, 22}, {0x2D, 23}, {0x2E, 24}, {0x2F, 25}, {0xB8, 26}, {0xC4, 27},
      {0xC5, 28}, {0xC9, 29}, {0xD8, 32}, {0xD9, 33}, {0xDA, 34}, {0xDB, 35}, {0xDC, 36},
      {0xDD, 37}, {0xDE, 38}, {0xE1, 39}, {0x1C, -1}, {0x28, -1}, {0x00, -1},
  };
  for (const auto &[xx, schema] : rows) {
    SCOPED_TRACE(xx);
    EXPECT_EQ(SchemaGuidToAdoSchema(SchemaRowsetGuid(xx)), schema);
  }
  TAdoGuid tables = SchemaRowsetGuid(0x29);
  tables.Data4[7] = 0x3E; // one byte off the tables rowset
  EXPECT_EQ(SchemaGuidToAdoSchema(tables), -1);
}

TEST(TDbAdoPlainDriver, NamesTheProtocol) {
  TDbAdoPlainDriver driver;
  driver.Initialize();
  EXPECT_EQ(driver.GetProtocol(), "ado");
  EXPECT_EQ(driver.GetDescription(), "Native driver for Microsoft ADO");
}

TEST(TAdoVariant, KeepsItsKindAndConverts) {
  EXPECT_EQ(TAdoVariant::WideText("a\xE7\xE3o \x80").AsWideString(), u"a\u00E7\u00E3o \u20AC");
  EXPECT_EQ(TAdoVariant::WideText(u"a\u00E7\u00E3o \u20AC").AsString(), "a\xE7\xE3o \x80");
  EXPECT_EQ(TAdoVariant::WideText("x").Kind(), vtBstr);
  EXPECT_EQ(TAdoVariant(vtDecimal, "12345678.25").AsDouble(), 12345678.25);
  EXPECT_EQ(TAdoVariant(vtI2, int64_t{-7}).AsInt64(), -7);
  EXPECT_EQ(TAdoVariant::Bytes(std::string("\0\xFF", 2)).AsBytes(), std::string("\0\xFF", 2));
  // Empty bytes stay a byte array and do not turn into null.
  EXPECT_EQ(TAdoVariant::Bytes("").Kind(), vtArray | vtUI1);
  // Asking a number for bytes fails by its kind, while text is tried as a number and fails on its
  // content.
  EXPECT_THROW(TAdoVariant::Integer(5).AsBytes(), runtime::EVariantTypeCastError);
  EXPECT_THROW(TAdoVariant::WideText("abc").AsInteger(), runtime::EVariantError);
}
} // namespace
} // namespace vekt::db::ado
