/*
 * Checks the utility functions that need no server: the two type translations and the random digit
 * strings. The translations are tested with tables of input and expected output, including codes
 * that must fall through to the unknown result. The digit strings are random, so only their
 * length, alphabet and variation are checked.
 */
#include <gtest/gtest.h>

#include "db/drivers/interbase/utils.h"

using namespace vekt::db;
using namespace vekt::db::interbase;
using enum TDbSQLType;

// The subtype matters for some codes only: 8 gives three different types for subtypes 0, 1 and 2,
// while 9 gives stLong even with subtype 5.
TEST(DbInterbaseUtils, MapsTheSystemTablesTypes) {
  struct Case {
    int fieldType;
    int subType;
    TDbSQLType type;
  };
  const Case cases[] = {
      {7, 0, stShort},          {7, 1, stFloat},         {7, 2, stDouble},
      {7, 3, stUnknown},        {8, 0, stInteger},       {8, 1, stDouble},
      {8, 2, stBigDecimal},     {8, 9, stUnknown},       {9, 5, stLong},
      {10, 0, stFloat},         {11, 0, stDouble},       {12, 0, stDate},
      {13, 0, stTime},          {14, 1, stBytes},        {14, 3, stUnicodeString},
      {15, 0, stString},        {37, 52, stString},      {16, 0, stLong},
      {16, 1, stDouble},        {16, 2, stBigDecimal},   {16, 3, stUnknown},
      {17, 0, stBoolean},       {23, 0, stBoolean},      {27, 0, stDouble},
      {35, 0, stTimestamp},     {38, 0, stString},       {40, 0, stString},
      {41, 0, stString},        {45, 0, stLong},         {261, 0, stBinaryStream},
      {261, 2, stBinaryStream}, {261, 1, stAsciiStream}, {261, 6, stAsciiStream},
      {261, 4, stUnknown},      {261, 7, stUnknown},     {99, 0, stUnknown},
  };
  for (const Case &c : cases)
    EXPECT_EQ(InterbaseTypeToSQLType(c.fieldType, c.subType), c.type)
        << c.fieldType << "/" << c.subType;
}

// 449 is 448 with the nullable bit set, and it must give "Unknown" because the lookup compares
// whole values.
TEST(DbInterbaseUtils, NamesTheDescriptorTypes) {
  const std::pair<int, const char *> names[] = {
      {448, "SQL_VARYING"},   {452, "SQL_TEXT"},  {480, "SQL_DOUBLE"},    {482, "SQL_FLOAT"},
      {496, "SQL_LONG"},      {500, "SQL_SHORT"}, {510, "SQL_TIMESTAMP"}, {520, "SQL_BLOB"},
      {530, "SQL_D_FLOAT"},   {540, "SQL_ARRAY"}, {550, "SQL_QUAD"},      {560, "SQL_TYPE_TIME"},
      {570, "SQL_TYPE_DATE"}, {580, "SQL_INT64"}, {590, "SQL_BOOLEAN"},   {32764, "SQL_BOOLEAN"},
      {449, "Unknown"},
  };
  for (auto [type, name] : names)
    EXPECT_EQ(IscTypeName(type), name) << type;
}

TEST(DbInterbaseUtils, RandomDigitStringsHaveTheirLength) {
  EXPECT_EQ(RandomDigitString(0), "");
  // One draw has at most ten digits, so 12 and 40 also cover strings joined from several draws.
  for (int length : {1, 12, 40}) {
    std::string text = RandomDigitString(length);
    EXPECT_EQ(text.size(), static_cast<size_t>(length));
    EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << text;
  }
  EXPECT_NE(RandomDigitString(12), RandomDigitString(12));
}
