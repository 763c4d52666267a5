#include "db/drivers/dblib/utils.h"

#include "db/core/emulated_statement.h"
#include "db/core/utilities.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/text.h"

#include <algorithm>

namespace vekt::db::dblib {
using enum TDbSQLType;

const std::array<TDbTDSTypeRow, 14> TDSTypeRows = {{
    {34, stBinaryStream}, // image
    {35, stAsciiStream},  // text
    {45, stBinaryStream}, // binary
    {47, stString},       // char
    {48, stShort},        // 1-byte integer
    {50, stBoolean},      // bit
    {52, stShort},        // 2-byte integer
    {56, stInteger},      // 4-byte integer
    {58, stTimestamp},    // 4-byte date-time
    {59, stDouble},       // 4-byte real
    {60, stDouble},       // money
    {61, stTimestamp},    // date-time
    {62, stDouble},       // 8-byte float
    {122, stDouble},      // 4-byte money
}};

const std::array<int, 18> SqlTypeTDSCodes = {
    -1, // stUnknown
    50, // stBoolean
    48, // stByte
    52, // stShort
    56, // stInteger
    62, // stLong
    62, // stFloat
    62, // stDouble
    62, // stBigDecimal
    47, // stString
    -1, // stUnicodeString
    45, // stBytes
    61, // stDate
    61, // stTime
    61, // stTimestamp
    35, // stAsciiStream
    34, // stUnicodeStream
    34, // stBinaryStream
};

const std::array<TDbTDSTypeRow, 21> ODBCTypeRows = {{
    {1, stString},     {12, stString},       {-8, stString},       {-9, stString},
    {2, stDouble},     {3, stDouble},        {6, stDouble},        {7, stDouble},
    {8, stDouble},     {4, stInteger},       {5, stShort},         {-6, stShort},
    {11, stTimestamp}, {93, stTimestamp},    {-1, stAsciiStream},  {-10, stAsciiStream},
    {-2, stBytes},     {-3, stBinaryStream}, {-4, stBinaryStream}, {-11, stBinaryStream},
    {-7, stBoolean},
}};

static_assert(SqlTypeTDSCodes.size() == static_cast<size_t>(stBinaryStream) + 1);

template <size_t N>
static TDbSQLType FindSqlType(const std::array<TDbTDSTypeRow, N> &rows, int code) {
  auto row = std::find_if(rows.begin(), rows.end(),
                          [code](const TDbTDSTypeRow &r) { return r.Code == code; });
  return row == rows.end() ? stUnknown : row->SqlType;
}

TDbSQLType ConvertTDSTypeToSqlType(int code) {
  return FindSqlType(TDSTypeRows, code);
}

int ConvertSqlTypeToTDSType(TDbSQLType type) {
  return SqlTypeTDSCodes[static_cast<size_t>(type)];
}

TDbSQLType ConvertODBCToSqlType(int code) {
  return FindSqlType(ODBCTypeRows, code);
}

static std::string HexLiteral(const std::string &bytes) {
  std::string text = "0x";
  for (char c : bytes)
    text += runtime::IntToHex(static_cast<unsigned char>(c), 2);
  return text;
}

// Dates and times in the forms the server reads whatever its language.
static std::string DBLibDateTimeText(runtime::TDateTime value, TDbSQLType type) {
  const char *format = type == stDate   ? "yyyymmdd"
                       : type == stTime ? "hh\":\"nn\":\"ss\":\"zzz"
                                        : "yyyymmdd hh\":\"nn\":\"ss\":\"zzz";
  return runtime::FormatDateTime(format, value);
}

static std::string DBLibQuote(const std::string &text, TDbSQLType type) {
  if (type == stBytes)
    return text.empty() ? "NULL" : HexLiteral(text);
  if (type == stBinaryStream)
    return HexLiteral(text);
  if (type == stAsciiStream || type == stUnicodeStream) {
    std::string data = text;
    std::erase(data, '\0');
    return QuotedSqlString(data);
  }
  // Texts, and also wide texts and values of no declared type: the value's
  // 8-bit text rather than a NULL that would lose it.
  return QuotedSqlString(text);
}

std::string PrepareSQLParameter(const TDbVariant &value, TDbSQLType type) {
  // The servers' floats hold neither NaN nor the infinities.
  static const TDbLiteralDialect dialect{
      "1", "0", DBLibDateTimeText, false, DBLibQuote, nullptr, {nullptr, nullptr, nullptr},
      {}}; // texts in Windows-1252, as the server's char
  return SqlValueLiteral(value, type, dialect);
}
} // namespace vekt::db::dblib
