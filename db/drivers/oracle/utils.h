#pragma once

#include "db/core/interfaces.h"
#include "db/drivers/oracle/plain_driver.h"

#include <string>

// The routines every part of the Oracle driver shares.
namespace vekt::db::oracle {
/// Nothing for OCI_SUCCESS and for statuses without a name. For OCI_ERROR
/// the first record of \p errorHandle (its text and code); for 1, 99, 100,
/// -2, -3123 and -24200 the status's name with the status as the code. The
/// error is logged with \p category and \p logMessage, then raised as
/// EDbSQLException "SQL Error: %s" with the code.
void CheckOracleError(const IDbOraclePlainDriver &plainDriver, OCIError *errorHandle, sword status,
                      TDbLoggingCategory category, const std::string &logMessage);
} // namespace vekt::db::oracle
