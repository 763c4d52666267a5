#pragma once

#include "db/core/interfaces.h"
#include "db/core/plain_driver.h"

#include <string>

// MySQL type mapping and error checking, and the compact date-time reader
// that other result sets use when a text is not in ISO form.
namespace vekt::db {
/// Field flag bits read by MySQLFieldToSQLType.
constexpr unsigned kMySQLUnsignedFlag = 0x20;
constexpr unsigned kMySQLBinaryFlag = 0x80;

TDbSQLType MySQLFieldToSQLType(IDbMySQLPlainDriver &plainDriver, PMYSQL_FIELD field,
                               unsigned fieldFlags);
/// \p typeName as reported by the server ("int(11) unsigned" and the like,
/// cut at its first blank) with \p fullTypeName deciding signs and sizes.
/// \throws runtime::EConvertError for a "DECIMAL(x,0)" whose x is no number.
TDbSQLType MySQLTypeNameToSQLType(const std::string &typeName, const std::string &fullTypeName);
/// YYYYMMDDhhmmss, YYYYMMDD, YYMMDDhhmmss, YYMMDDhhmm, YYMMDD, YYMM or YY;
/// never raises: what does not read is 0.
runtime::TDateTime CompactTimestampToDateTime(const std::string &text);
/// Whether \p text, read as a date column's text ("yyyy-mm-dd..." by
/// position, else compact digits), names a day of the calendar: 1899-12-30,
/// whose date-time is 0, as any other; not MySQL's zero date
/// ("0000-00-00"), an impossible one, or a text that holds none.
bool DateTextHasDay(const std::string &text);
/// The major and minor numbers of a server version text ("4.1.22-log",
/// "10.11.19-MariaDB-0+deb12u1"); 0 for what is not a number, both 0 with
/// fewer than two numbers.
void ParseMySQLVersion(const std::string &text, int &major, int &minor);
/// Whether a failure of the server's code \p code ended the session's
/// transaction, InnoDB rolling back all it held: a deadlock always, a lock
/// wait timeout where the server rolls back on one (asked of \p connection,
/// the session that failed).
bool MySQLFailureEndsTransaction(int code, IDbConnection &connection);
/// The code of the warning "Some non-transactional changed tables couldn't
/// be rolled back".
constexpr int kMySQLNotCompleteRollback = 1196;
/// Returns when \p handle holds no error; else logs it and raises
/// EDbSQLException "SQL Error: %s" with the client's code.
void CheckMySQLError(IDbMySQLPlainDriver &plainDriver, PMYSQL handle, TDbLoggingCategory category,
                     const std::string &logMessage);
/// For a call that failed: logs and raises EDbSQLException "SQL Error: %s"
/// with the client's code and text, or with "Unknown error" (code -1) when
/// the client reports none, so that no failure passes for a success.
[[noreturn]] void RaiseMySQLError(IDbMySQLPlainDriver &plainDriver, PMYSQL handle,
                                  TDbLoggingCategory category, const std::string &logMessage);
} // namespace vekt::db
