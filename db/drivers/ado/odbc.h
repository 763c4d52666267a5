#pragma once

#include <string>

// What the ADO objects share of ODBC: the diagnostic of a handle and the ADO
// type of a column or parameter type. Only the layer's sources include it.
namespace vekt::db::ado {
/// The first diagnostic record of \p handle, as ADO gives the provider's
/// description.
std::string OdbcDiagnostic(short handleType, void *handle);
/// The ADO type of an ODBC SQL type, as ADO's provider for ODBC gives it.
int AdoTypeOfOdbc(short odbcType, bool isUnsigned);
/// The ODBC direction of an ADO one, and back (0 for a result column).
short OdbcParamDirection(int adoDirection);
int AdoParamDirection(short odbcColumnType);
} // namespace vekt::db::ado
