#pragma once

#include "db/core/interfaces.h"
#include "db/drivers/interbase/plain_driver.h"

#include <cstdint>
#include <string>

// The client calls the Interbase/Firebird driver repeats: the error check of
// a status vector, preparing, typing and dropping statements, affected rows,
// whole blobs, the server version, and the type names and maps.
namespace vekt::db::interbase {
/// Raises EDbSQLException with the SQL code when \p status holds an error
/// (entry 0 is 1 and entry 1 above 0): "SQL Error: %s. Error Code: %d. %s"
/// with the library's texts, then " The SQL: %s; " when \p sql is given.
/// The error is logged with \p category first. An error the library gives
/// no text for is ignored.
void CheckInterbaseError(const IDbInterbasePlainDriver &plainDriver, const ISC_STATUS *status,
                         TDbLoggingCategory category, const std::string &sql = "");

/// Allocates \p statement and prepares \p sql on it: the statement type.
/// \throws EDbSQLException "Statement is not allowed" for a statement of no
/// type, a blob segment call or SET TRANSACTION, after freeing its handle.
int PrepareInterbaseStatement(const IDbInterbasePlainDriver &plainDriver, isc_db_handle *database,
                              isc_tr_handle *transaction, uint16_t dialect, const std::string &sql,
                              isc_stmt_handle *statement);
/// The server's statement type (1 select, 2 insert, 3 update, 4 delete...);
/// 0 when the reply lacks it.
int GetInterbaseStatementType(const IDbInterbasePlainDriver &plainDriver,
                              isc_stmt_handle statement);
/// Drops \p statement; nothing for 0. The caller's handle keeps its value.
void FreeInterbaseStatement(const IDbInterbasePlainDriver &plainDriver, isc_stmt_handle statement);
/// Rows inserted, updated or deleted by the last execution of \p statement
/// of \p statementType; -1 for other types and when the server does not say.
int GetInterbaseAffectedRows(const IDbInterbasePlainDriver &plainDriver, isc_stmt_handle statement,
                             int statementType);

struct TDbInterbaseBlobInfo {
  int16_t NumSegments = 0;
  int16_t MaxSegmentSize = 0;
  int16_t BlobType = 0;
  int32_t TotalSize = 0;
};

/// \throws runtime::ERangeError for a count that does not fit its field.
void GetInterbaseBlobInfo(const IDbInterbasePlainDriver &plainDriver, isc_blob_handle blob,
                          TDbInterbaseBlobInfo &info);
/// The whole blob \p blobId, read in pieces of at most 16,384 bytes; its
/// size is the text's.
std::string ReadInterbaseBlob(const IDbInterbasePlainDriver &plainDriver, isc_db_handle *database,
                              isc_tr_handle *transaction, const ISC_QUAD &blobId);
/// The server's version text ("LI-V6.3.11.33637 Firebird 3.0").
std::string GetInterbaseVersionString(const IDbInterbasePlainDriver &plainDriver,
                                      isc_db_handle *database);

/// The type of a column as the system tables describe it: field type and
/// subtype (scale kind for numbers, character set or blob subtype).
TDbSQLType InterbaseTypeToSQLType(int fieldType, int subType);
/// "SQL_VARYING" ... of a descriptor area's type code (the null flag bit
/// clear); "Unknown" for others.
std::string IscTypeName(int sqlType);
/// \p text with each single quote doubled, for a literal between quotes.
std::string DoubleInterbaseQuotes(const std::string &text);
/// \p length random decimal digits.
std::string RandomDigitString(int length);
} // namespace vekt::db::interbase
