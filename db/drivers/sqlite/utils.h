#pragma once

#include "db/core/interfaces.h"
#include "db/drivers/sqlite/plain_driver.h"

#include <string>
#include <string_view>

// What every part of the SQLite driver shares: the error check of a result
// code, the mapping of declared column types, and the binary-safe literal.
namespace vekt::db::sqlite {
/// Returns for 0, 100 and 101. Otherwise logs the error with \p category
/// and \p logText and raises EDbSQLException "SQL Error: %s" with \p code.
/// The library's \p errorText (may be null) is trimmed and released with
/// sqlite_freemem in every case; without one the code's own text is used.
void CheckSQLiteError(const IDbSQLitePlainDriver &plainDriver, int code, char *errorText,
                      TDbLoggingCategory category, const std::string &logText);

/// A declared type's place in the library's types.
struct TDbSQLiteColumnType {
  TDbSQLType SQLType = TDbSQLType::stString;
  int Precision = 0;
  int Decimals = 0;
};

/// "NUMERIC(10,2)", "VARCHAR", "int(2)" ... as a type with precision and
/// decimals; an empty or unknown type is a string of 255.
TDbSQLiteColumnType ConvertSQLiteTypeToSQLType(std::string_view typeName);

/// \p text between single quotes, each single quote doubled.
std::string QuoteSQLiteString(std::string_view text);
/// \p text as a quoted literal that survives the 8-bit interface: a zero
/// byte as "%0", "%" as "%%", a quote doubled.
std::string EncodeSQLiteString(std::string_view text);
/// The bytes of a text made by EncodeSQLiteString (without the quotes, as
/// the library hands it back).
std::string DecodeSQLiteString(std::string_view text);
} // namespace vekt::db::sqlite
