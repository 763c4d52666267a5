#pragma once

#include "db/core/interfaces.h"

#include <array>
#include <string>

// The DB-Library driver's type maps (the library's native type codes, the
// ODBC codes of the catalog procedures) and the literals its emulated
// prepared statement writes into SQL text.
namespace vekt::db::dblib {
struct TDbTDSTypeRow {
  int Code;
  TDbSQLType SqlType;
};

/// The native column types the driver reads; any other code is stUnknown.
extern const std::array<TDbTDSTypeRow, 14> TDSTypeRows;
/// The native type each TDbSQLType is sent as, indexed by the type; -1 where
/// there is none.
extern const std::array<int, 18> SqlTypeTDSCodes;
/// The ODBC data types of the catalog answers; any other code is stUnknown.
extern const std::array<TDbTDSTypeRow, 21> ODBCTypeRows;

TDbSQLType ConvertTDSTypeToSqlType(int code);
int ConvertSqlTypeToTDSType(TDbSQLType type);
TDbSQLType ConvertODBCToSqlType(int code);

/// \p value of a parameter of \p type as a literal of the server's SQL:
/// "NULL" for a null; numbers with '.' whatever the process settings; texts
/// in single quotes with inner quotes doubled (wide texts converted to
/// Windows-1252 first); bytes and binary blobs as 0x and upper-case
/// hexadecimal digits; dates as 'yyyymmdd', times as 'hh:mm:ss:zzz'. An empty
/// byte array or blob is NULL; zero bytes are dropped from a text blob.
/// \throws EDbVariantException when the value does not convert to the type.
std::string PrepareSQLParameter(const TDbVariant &value, TDbSQLType type);
} // namespace vekt::db::dblib
