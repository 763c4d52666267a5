/*
 * Checks how declared column types map to SQL types, and how bytes with zeros, percent signs and
 * quotes pass through a literal. Encoding and decoding are checked apart, because the decoder
 * expects text whose outer quotes are already gone.
 */
#include <gtest/gtest.h>

#include "db/drivers/sqlite/utils.h"

using namespace vekt::db;
using namespace vekt::db::sqlite;
using enum TDbSQLType;

// Sizes change the result as well as the names: NUMERIC(10,2) is a double, NUMERIC(10) a long.
// CHAR(x) has no readable size and gets the default of 255.
TEST(DbSQLiteUtils, ConvertsDeclaredTypes) {
  struct Case {
    const char *Declared;
    TDbSQLType Type;
    int Precision;
    int Decimals;
  };
  const Case cases[] = {
      {"INTEGER", stInteger, 0, 0},
      {"INTEGER(12)", stLong, 12, 0},
      {"INT(2)", stByte, 2, 0},
      {"int(4)", stShort, 4, 0},
      {"NUMERIC(10,2)", stDouble, 10, 2},
      {"NUMERIC(10)", stLong, 10, 0},
      {"DECIMAL(5, 1)", stDouble, 5, 1},
      {"VARCHAR", stString, 255, 0},
      {"VARCHAR(40)", stString, 40, 0},
      {"CHAR(x)", stString, 255, 0},
      {"LONGTEXT", stAsciiStream, 0, 0},
      {"MEDIUMBLOB", stBinaryStream, 0, 0},
      {"date", stDate, 0, 0},
      {"TIME", stTime, 0, 0},
      {"DATETIME", stTimestamp, 0, 0},
      {"BOOLEAN", stBoolean, 0, 0},
      {"TINYINT", stByte, 0, 0},
      {"SMALLINT", stShort, 0, 0},
      {"MEDIUMINT", stInteger, 0, 0},
      {"BIGINT", stLong, 0, 0},
      {"REAL", stDouble, 0, 0},
      {"FLOAT", stDouble, 0, 0},
      {"MONEY", stBigDecimal, 0, 0},
      {"VARBINARY(8)", stBytes, 8, 0},
      {"TIMESTAMP", stTimestamp, 0, 0},
      {"", stString, 255, 0},
      {"GEOMETRY", stString, 255, 0},
  };
  for (const Case &c : cases) {
    TDbSQLiteColumnType type = ConvertSQLiteTypeToSQLType(c.Declared);
    EXPECT_EQ(type.SQLType, c.Type) << c.Declared;
    EXPECT_EQ(type.Precision, c.Precision) << c.Declared;
    EXPECT_EQ(type.Decimals, c.Decimals) << c.Declared;
  }
}

TEST(DbSQLiteUtils, EncodesBinaryTextsAndBack) {
  // The explicit length is needed: the first byte is zero, so a plain C string would end there and
  // be empty.
  const std::string bytes("\0%'a", 4);
  EXPECT_EQ(EncodeSQLiteString(bytes), "'%0%%''a'");
  EXPECT_EQ(EncodeSQLiteString(""), "''");
  // The library hands the text back without the quotes, the quote single.
  EXPECT_EQ(DecodeSQLiteString("%0%%'a"), bytes);
  // A final % has nothing after it to escape, so it stays.
  EXPECT_EQ(DecodeSQLiteString("100%"), "100%");
  EXPECT_EQ(DecodeSQLiteString("%x%0"), std::string("x\0", 2));
}
