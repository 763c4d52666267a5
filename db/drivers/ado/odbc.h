#pragma once

#include "db/drivers/ado/ole.h"

#include <sqltypes.h>

#include <string>

// What the ADO objects share of ODBC: the diagnostic of a handle, the ADO
// type of a column or parameter type, and wide texts as ODBC takes them.
// Only the layer's sources include it.
namespace vekt::db::ado {
/// \p text as ODBC's wide characters: unixODBC's SQLWCHAR is UTF-16.
inline SQLWCHAR *WidePtr(std::u16string &text) {
  return reinterpret_cast<SQLWCHAR *>(text.data());
}
/// \throws EAdoError with the statement's diagnostic unless \p rc succeeded
/// or found no data.
void CheckStatement(SQLRETURN rc, SQLHSTMT statement);
/// The first diagnostic record of \p handle, as ADO gives the provider's
/// description; its native code into \p nativeError when given.
std::string OdbcDiagnostic(short handleType, void *handle, int *nativeError = nullptr);
/// EAdoError with the first diagnostic record of \p handle and its code.
EAdoError OdbcError(short handleType, void *handle);
/// The ADO type of an ODBC SQL type, as ADO's provider for ODBC gives it.
int AdoTypeOfOdbc(short odbcType, bool isUnsigned);
/// The ODBC direction of an ADO one, and back (0 for a result column).
short OdbcParamDirection(int adoDirection);
int AdoParamDirection(short odbcColumnType);
/// A moment as ODBC carries it (the fraction in nanoseconds) as a date exact
/// to the microsecond, and back; a day the calendar lacks reads as
/// 1899-12-30.
TAdoVariant OdbcMoment(const SQL_TIMESTAMP_STRUCT &value);
SQL_TIMESTAMP_STRUCT OdbcTimestamp(const TDbDayTime &moment);
} // namespace vekt::db::ado
