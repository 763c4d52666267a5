#pragma once

#include "db/core/client_text.h"
#include "db/core/interfaces.h"
#include "db/core/utilities.h"

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// PostgreSQL types as library column types, and the text forms of values in
// SQL literals.
namespace vekt::db::postgresql {
class IDbPostgreSQLConnection;
class IDbPostgreSQLPlainDriver;

/// Case-blind; unknown names give stUnknown. oid and bytea depend on the
/// connection's "oidasblob".
TDbSQLType PostgreSQLTypeNameToSQLType(const IDbPostgreSQLConnection &connection,
                                       const std::string &typeName);
TDbSQLType PostgreSQLTypeOidToSQLType(const IDbPostgreSQLConnection &connection, Oid typeOid);
/// The escape-string literal E'...' of \p text for the session of \p handle:
/// NUL, ' and \ as \ooo, every other byte unchanged, each character of the
/// session's client encoding whole: the later bytes of a character (0x5C in
/// Shift-JIS, Big5, GBK) are the character's, never escaped, as the server
/// reads the text by those characters. Right under either
/// standard_conforming_strings; the server refuses a NUL in text, and bytes
/// that are not characters of the encoding.
std::string EscapeToSqlLiteral(const std::string &text, IDbPostgreSQLPlainDriver &plainDriver,
                               const PGconn *handle);
/// How many backslashes end \p text, read by the characters of the client
/// encoding of the session of \p handle.
size_t TrailingBackslashes(const std::string &text, IDbPostgreSQLPlainDriver &plainDriver,
                           const PGconn *handle);
/// The type of bytea columns and parameters.
inline constexpr Oid kByteaOid = 17;
/// A literal that bytea reads as \p bytes, in ASCII hex digits only.
std::string ByteaToSqlLiteral(const std::string &bytes);
/// The most bytes one character takes in the encoding \p clientEncoding (as
/// libpq's "client_encoding" names it); 4, the most of any, for null.
int MaxCharacterBytes(const char *clientEncoding);
/// Whether a character of \p clientEncoding may hold ASCII bytes after its
/// first, as in Shift-JIS, Big5, GBK, UHC, GB18030 and JOHAB.
bool HoldsAsciiInsideCharacters(const char *clientEncoding);
/// The encoding of texts of a session whose client_encoding is \p name
/// (libpq's name; null for none): SQL_ASCII, which takes bytes as they come,
/// and WIN1252 are the program's own.
TDbClientEncoding PostgreSQLClientEncoding(const char *name);
/// The amount of a money text as lc_monetary 'C' writes it ("$1,234.56",
/// "-$1.50"); false for any other form.
bool TryMoneyTextToFloat(std::string_view text, Extended &value);
/// \' and \\ give the second character, \ddd an octal byte; never reads past
/// the end (an escape cut short is copied as it stands).
std::string UnescapeSqlText(const std::string &text);
/// The leading decimal digits, 0 for none. \throws runtime::ERangeError above 65535.
uint16_t ParseMinorVersion(const std::string &text);
} // namespace vekt::db::postgresql
