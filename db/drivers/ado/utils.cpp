/*
 * Translates type codes and schema GUIDs by fixed tables, keeping no state. Input without an entry
 * gets a fallback (stString, 0 or -1), not an exception. Several codes share one SQL type, so a
 * round trip can change the code: 6 becomes stBigDecimal, which goes back as 14.
 */
#include "db/drivers/ado/utils.h"

#include <utility>

namespace vekt::db::ado {
using enum TDbSQLType;

TDbSQLType AdoTypeToSqlType(int16_t adoType) {
  switch (adoType) {
  case 2:
  case 16:
  case 17:
  case 18:
    return stShort;
  case 3:
  case 19:
    return stInteger;
  case 20:
    return stLong;
  case 21: // unsigned: its upper half needs more than 63 bits
    return stBigDecimal;
  case 4:
  case 5:
    return stDouble;
  case 6:
  case 14:
  case 131:
  case 139:
    return stBigDecimal;
  case 11:
    return stBoolean;
  case 7:
  case 133:
    return stDate;
  case 134:
    return stTime;
  case 64:
  case 135:
    return stTimestamp;
  case 130:
  case 202:
    return stUnicodeString;
  case 201:
    return stAsciiStream;
  case 203:
    return stUnicodeStream;
  case 128:
  case 204:
  case 205:
    return stBinaryStream;
  default:
    return stString;
  }
}

// The switch has no default label, so a compiler can warn when a new enumerator lacks a case; the
// last return serves values outside the enumeration.
int SqlTypeToAdoType(TDbSQLType sqlType) {
  switch (sqlType) {
  case stUnknown:
    return 0;
  case stBoolean:
    return 11;
  case stByte:
    return 16;
  case stShort:
    return 2;
  case stInteger:
    return 3;
  case stLong:
    return 20;
  case stFloat:
    return 4;
  case stDouble:
    return 5;
  case stBigDecimal:
    return 14;
  case stString:
    return 200;
  case stUnicodeString:
    return 202;
  case stBytes:
    return 204;
  case stDate:
    return 133;
  case stTime:
    return 134;
  case stTimestamp:
    return 135;
  case stAsciiStream:
    return 201;
  case stUnicodeStream:
    return 203;
  case stBinaryStream:
    return 205;
  }
  return 0;
}

int VariantTypeToAdoType(uint16_t variantType) {
  // The mask drops the flag bits, so 0x2003 and 0x0003 both give kind 3.
  const int kind = variantType & 0x0FFF;
  switch (kind) {
  case 1:
  case 256:
    return 200;
  case 2:
  case 3:
  case 4:
  case 5:
  case 6:
  case 7:
  case 9:
  case 10:
  case 11:
  case 12:
  case 13:
  case 16:
  case 18:
  case 19:
  case 20:
    return kind;
  case 8:
    return 202;
  case 17:
    // Kind 17 alone looks at the array flag: 0x2011 gives 205, 0x0011 gives 17.
    return (variantType & 0x2000) ? 205 : 17;
  case 72:
    return 130;
  default:
    return 0;
  }
}

// The schema rowsets by the byte that tells their GUIDs apart; ADO's numbers
// 30 and 31 have none.
static constexpr std::pair<uint8_t, int> SchemaRowsets[] = {
    {0x10, 0},  {0x11, 1},  {0x12, 2},  {0x13, 3},  {0x14, 4},  {0x15, 5},  {0x16, 6},
    {0x17, 7},  {0x18, 8},  {0x19, 9},  {0x1A, 10}, {0x1B, 11}, {0x1E, 12}, {0x21, 13},
    {0x22, 14}, {0x23, 15}, {0x24, 16}, {0x25, 17}, {0x26, 18}, {0x27, 19}, {0x29, 20},
    {0x2A, 21}, {0x2C, 22}, {0x2D, 23}, {0x2E, 24}, {0x2F, 25}, {0xB8, 26}, {0xC4, 27},
    {0xC5, 28}, {0xC9, 29}, {0xD8, 32}, {0xD9, 33}, {0xDA, 34}, {0xDB, 35}, {0xDC, 36},
    {0xDD, 37}, {0xDE, 38}, {0xE1, 39},
};
// The numbers 0 to 39 less 30 and 31 make 38.
static_assert(std::size(SchemaRowsets) == 38);

int SchemaGuidToAdoSchema(const TAdoGuid &guid) {
  for (const auto &[xx, schema] : SchemaRowsets)
    if (guid == SchemaRowsetGuid(xx))
      return schema;
  // 0 is a schema number of its own (byte 0x10), so it cannot mean "not found".
  return -1;
}
} // namespace vekt::db::ado
