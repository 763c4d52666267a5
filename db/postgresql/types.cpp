/*
 * Maps PostgreSQL type names and OIDs to library column types, and writes and reads the text forms
 * that values take in SQL. Both mappings ask the connection about oid and bytea, so a column gets
 * the same type whichever way it is looked up. Escaping and backslash counting step through a text
 * with CharacterAt, so they agree on where each character begins. One table of multi-byte
 * encodings answers both how wide a character can be and whether ASCII bytes may hide inside it.
 * No function keeps state between calls; the tables are constant.
 */
#include "db/postgresql/types.h"

#include "db/postgresql/connection.h"
#include "db/postgresql/plain_driver.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <utility>

namespace vekt::db::postgresql {
using enum TDbSQLType;

TDbSQLType PostgreSQLTypeNameToSQLType(const IDbPostgreSQLConnection &connection,
                                       const std::string &typeName) {
  // The table below is compared byte for byte and holds lower-case names, so "INT4" must become
  // "int4" before it can match.
  const std::string name = runtime::LowerCase(typeName);
  const bool oidAsBlob = connection.IsOidAsBlob();
  // Built once for all calls, so it can hold only types that are the same for every connection;
  // oid and bytea are handled apart for that reason.
  static const std::pair<const char *, TDbSQLType> fixed[] = {{"interval", stString},
                                                              {"char", stString},
                                                              {"varchar", stString},
                                                              {"text", stAsciiStream},
                                                              {"name", stString},
                                                              {"cidr", stString},
                                                              {"inet", stString},
                                                              {"macaddr", stString},
                                                              {"int2", stShort},
                                                              {"int4", stInteger},
                                                              {"int8", stLong},
                                                              {"float4", stFloat},
                                                              {"float8", stDouble},
                                                              {"decimal", stDouble},
                                                              {"numeric", stDouble},
                                                              {"money", stDouble},
                                                              {"bool", stBoolean},
                                                              {"date", stDate},
                                                              {"time", stTime},
                                                              {"datetime", stTimestamp},
                                                              {"timestamp", stTimestamp},
                                                              {"timestamptz", stTimestamp},
                                                              {"abstime", stTimestamp},
                                                              {"regproc", stString},
                                                              {"bpchar", stString},
                                                              {"int2vector", stAsciiStream},
                                                              {"oidvector", stAsciiStream},
                                                              {"_aclitem", stAsciiStream}};
  // The setting moves the stream type from one to the other: with it on, oid is the stream and
  // bytea plain bytes; with it off, oid is a number and bytea the stream.
  if (name == "oid")
    return oidAsBlob ? stBinaryStream : stInteger;
  if (name == "bytea")
    return oidAsBlob ? stBytes : stBinaryStream;
  for (const auto &[known, type] : fixed)
    if (name == known)
      return type;
  return stUnknown;
}

TDbSQLType PostgreSQLTypeOidToSQLType(const IDbPostgreSQLConnection &connection, Oid typeOid) {
  // Must stay in step with the name table above: a type listed in both has to give the same column
  // type, or a column would change type with the way it was looked up.
  switch (typeOid) {
  case 16:
    return stBoolean;
  // This is kByteaOid; the choice mirrors the one made for the name "bytea".
  case 17:
    return connection.IsOidAsBlob() ? stBytes : stBinaryStream;
  case 18:
  case 19:
  case 24:
  case 1042:
  case 1043:
  case 1186:
    return stString;
  case 20:
    return stLong;
  case 21:
    return stShort;
  case 22:
  case 25:
  case 30:
    return stAsciiStream;
  case 23:
    return stInteger;
  // Mirrors the choice made for the name "oid".
  case 26:
    return connection.IsOidAsBlob() ? stBinaryStream : stInteger;
  case 700:
    return stFloat;
  case 701:
  case 790: // as by name: a single float loses the cents of amounts past 167772.16
  case 1700:
    return stDouble;
  case 702:
  case 1114:
  case 1184:
    return stTimestamp;
  case 1082:
    return stDate;
  case 1083:
    return stTime;
  default:
    return stUnknown;
  }
}

// The bytes of the character of \p encoding that starts at \p at: one for
// ASCII, and one for bytes that make no whole character of any encoding (a
// zero byte or a quote inside, or cut short by the end of the text).
static size_t CharacterAt(const std::string &text, size_t at, IDbPostgreSQLPlainDriver &plainDriver,
                          int encoding) {
  // Bytes below 0x80 at the start of a character stand alone, so plain ASCII text never needs the
  // libpq call.
  if (static_cast<unsigned char>(text[at]) < 0x80)
    return 1;
  // PQmblen judges by the leading bytes and can claim more than the text has left: with one byte
  // remaining and a claimed length of 3, the byte counts as a character by itself, which keeps the
  // callers inside the text.
  const int length = plainDriver.PQmblen(text.c_str() + at, encoding);
  if (length <= 1 || static_cast<size_t>(length) > text.size() - at)
    return 1;
  // A quote swallowed as part of a character would reach the literal unescaped and end it early,
  // so the lead byte is given up alone and the quote gets its own turn. A backslash is not tested
  // for, because it is a proper later byte in some encodings.
  for (size_t i = at + 1; i < at + static_cast<size_t>(length); ++i)
    if (text[i] == '\0' || text[i] == '\'')
      return 1;
  return static_cast<size_t>(length);
}

std::string EscapeToSqlLiteral(const std::string &text, IDbPostgreSQLPlainDriver &plainDriver,
                               const PGconn *handle) {
  // The escape-string form reads the same whatever the session's
  // standard_conforming_strings says.
  const int encoding = plainDriver.PQclientEncoding(handle);
  std::string result = "E'";
  // Three bytes for E, the opening and the closing quote. This is only a starting size: an escaped
  // byte takes four bytes instead of one, and the string grows as needed.
  result.reserve(text.size() + 3);
  for (size_t at = 0; at < text.size();) {
    const size_t length = CharacterAt(text, at, plainDriver, encoding);
    const auto byte = static_cast<unsigned char>(text[at]);
    // Only one-byte characters are escaped. The three octal digits come from the top two, middle
    // three and low three bits: a quote, 39, gives 0, 4, 7 and so \047; a backslash, 92, gives
    // \134.
    if (length == 1 && (byte == 0 || byte == '\'' || byte == '\\')) {
      result += '\\';
      result += static_cast<char>('0' + (byte >> 6));
      result += static_cast<char>('0' + ((byte >> 3) & 7));
      result += static_cast<char>('0' + (byte & 7));
    } else {
      // A multi-byte character is copied in one piece, so a 0x5C among its later bytes is not
      // doubled or rewritten.
      result.append(text, at, length);
    }
    at += length;
  }
  return result + "'";
}

size_t TrailingBackslashes(const std::string &text, IDbPostgreSQLPlainDriver &plainDriver,
                           const PGconn *handle) {
  const int encoding = plainDriver.PQclientEncoding(handle);
  size_t backslashes = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t length = CharacterAt(text, at, plainDriver, encoding);
    backslashes = length == 1 && text[at] == '\\' ? backslashes + 1 : 0;
    at += length;
  }
  return backslashes;
}

std::string ByteaToSqlLiteral(const std::string &bytes) {
  // bytea's hex input form: digits only, which no client encoding changes.
  std::string result = "E'\\\\x";
  // Exact, not a guess: two digits for each byte and one closing quote.
  result.reserve(result.size() + 2 * bytes.size() + 1);
  // The cast matters where char is signed: 0xFF would otherwise reach IntToHex as -1 instead of
  // 255. The bytes 0x01 0x27 give E'\\x0127', whose doubled backslash the escape string reads as
  // one; empty input gives E'\\x', an empty bytea.
  for (char c : bytes)
    result += runtime::IntToHex(static_cast<unsigned char>(c), 2);
  return result + "'";
}

namespace {
// An encoding of more than one byte a character: at most how many, and
// whether bytes after the first may be ASCII ones (the encodings only a
// client may use). Every other encoding a client may use has one byte.
struct TMultiByteEncoding {
  // Compared exactly, so it has to be spelled as libpq reports it, case and underscores included.
  std::string_view name;
  int bytes;
  bool asciiInside;
};
constexpr TMultiByteEncoding kMultiByteEncodings[] = {{"UTF8", 4, false},
                                                      {"EUC_TW", 4, false},
                                                      {"GB18030", 4, true},
                                                      {"MULE_INTERNAL", 4, false},
                                                      {"EUC_JP", 3, false},
                                                      {"EUC_KR", 3, false},
                                                      {"EUC_JIS_2004", 3, false},
                                                      {"EUC_CN", 3, false},
                                                      {"JOHAB", 3, true},
                                                      {"SJIS", 2, true},
                                                      {"SHIFT_JIS_2004", 2, true},
                                                      {"BIG5", 2, true},
                                                      {"GBK", 2, true},
                                                      {"UHC", 2, true}};

// Returns a pointer into the constant table, so nobody frees it. Null covers a null name and a
// name not listed, which the callers then treat as one byte a character.
const TMultiByteEncoding *MultiByteEncoding(const char *clientEncoding) {
  for (const TMultiByteEncoding &encoding : kMultiByteEncodings)
    if (clientEncoding && encoding.name == clientEncoding)
      return &encoding;
  return nullptr;
}
} // namespace

TDbClientEncoding PostgreSQLClientEncoding(const char *name) {
  const std::string server = name ? name : "";
  // Stopped here before the WIN rule further down, which would turn WIN1252 into CP1252. The empty
  // second name marks that no iconv name applies.
  if (server.empty() || server == "SQL_ASCII" || server == "WIN1252")
    return {server, ""};
  // The names iconv spells otherwise; WIN125x is its CP125x, and the rest
  // differ by '_' for '-' (EUC_JP, ISO_8859_5).
  static constexpr std::pair<std::string_view, std::string_view> kIconvNames[] = {
      {"UTF8", "UTF-8"},
      {"SJIS", "CP932"},
      {"UHC", "CP949"},
      {"LATIN1", "ISO-8859-1"},
      {"LATIN2", "ISO-8859-2"},
      {"LATIN3", "ISO-8859-3"},
      {"LATIN4", "ISO-8859-4"},
      {"LATIN5", "ISO-8859-9"},
      {"LATIN6", "ISO-8859-10"},
      {"LATIN7", "ISO-8859-13"},
      {"LATIN8", "ISO-8859-14"},
      {"LATIN9", "ISO-8859-15"},
      {"LATIN10", "ISO-8859-16"},
      {"KOI8R", "KOI8-R"},
      {"KOI8U", "KOI8-U"},
      {"WIN866", "CP866"},
      {"WIN874", "CP874"},
      {"SHIFT_JIS_2004", "SHIFT_JISX0213"},
      {"EUC_JIS_2004", "EUC-JISX0213"}};
  // The exceptions go before the general rules, which would give some of them wrong names:
  // EUC_JIS_2004 would come out as EUC-JIS-2004 instead of EUC-JISX0213.
  for (const auto &[pg, iconv] : kIconvNames)
    if (server == pg)
      return {server, std::string(iconv)};
  // Drops the three letters of the prefix: WIN1251 becomes CP1251.
  if (server.starts_with("WIN"))
    return {server, "CP" + server.substr(3)};
  // Names without an underscore, such as BIG5 or GBK, pass through unchanged.
  std::string iconv = server;
  std::replace(iconv.begin(), iconv.end(), '_', '-');
  return {server, iconv};
}

int MaxCharacterBytes(const char *clientEncoding) {
  // Null needs its own answer: the lookup returns null for it as well, which would read as one
  // byte and leave a buffer sized by this too small.
  if (!clientEncoding)
    return 4;
  const TMultiByteEncoding *encoding = MultiByteEncoding(clientEncoding);
  return encoding ? encoding->bytes : 1;
}

// A null or unlisted name gives false, unlike MaxCharacterBytes, which assumes the widest case for
// null.
bool HoldsAsciiInsideCharacters(const char *clientEncoding) {
  const TMultiByteEncoding *encoding = MultiByteEncoding(clientEncoding);
  return encoding && encoding->asciiInside;
}

// An empty part is not a number, which is what makes the money reader refuse "$", "$1." and
// "$,234".
static bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Any other form (the currency or separators of another locale) is not
// guessed at: which of '.' and ',' ends the whole part is the locale's.
bool TryMoneyTextToFloat(std::string_view text, Extended &value) {
  // Collects the plain number, sign first: "-$1,234.56" becomes "-1234.56". \p value is written
  // only on success, so a refused text leaves the caller's amount as it was.
  std::string number;
  // The sign is accepted only ahead of the currency: in "$-1" it would land in the whole part and
  // fail the digit test.
  if (text.starts_with('-')) {
    number = "-";
    text.remove_prefix(1);
  }
  if (!text.starts_with('$'))
    return false;
  text.remove_prefix(1);
  const size_t point = text.find('.');
  if (point != std::string_view::npos && !AllDigits(text.substr(point + 1)))
    return false;
  // The whole part in groups of three digits after the first.
  std::string_view whole = text.substr(0, point);
  // Peels groups off from the right. In "1,234,567" the last comma is at 5 of 9 characters, a
  // distance of 4, so "567" is a full group; then "234" goes the same way and "1" is left for the
  // test below.
  for (size_t comma; (comma = whole.rfind(',')) != std::string_view::npos;
       whole = whole.substr(0, comma))
    if (whole.size() - comma != 4 || !AllDigits(whole.substr(comma + 1)))
      return false;
  // With grouping, the first group may have at most three digits: "1234,567" is refused, while
  // "1234" without commas passes. A text without a point still works, as npos is larger than any
  // comma's position.
  const bool grouped = text.find(',') < point;
  if (!AllDigits(whole) || (grouped && whole.size() > 3))
    return false;
  for (char c : text)
    if (c != ',')
      number += c;
  value = SqlTextToFloat(number);
  return true;
}

std::string UnescapeSqlText(const std::string &text) {
  std::string result;
  size_t i = 0;
  while (i < text.size()) {
    // Tested before the octal form, so that two backslashes followed by 047 give one backslash and
    // the plain text 047, not a quote.
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\'' || text[i + 1] == '\\')) {
      result += text[i + 1];
      i += 2;
    } else if (text[i] == '\\' && i + 3 < text.size()) {
      // Three octal digits, the first worth 64: \101 is 64 + 0 + 1 = 65, the letter A.
      const int value = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
      result += static_cast<char>(static_cast<unsigned>(value) & 0xFF);
      i += 4;
    } else {
      result += text[i++]; // also a backslash too near the end to start an escape
    }
  }
  return result;
}

// Reading stops at the first character that is no digit, so "4beta" gives 4 and "rc1" gives 0.
uint16_t ParseMinorVersion(const std::string &text) {
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      break;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so the value can reach 655359 at most before the throw and never
    // overflows the unsigned.
    if (value > 65535)
      throw runtime::ERangeError();
  }
  return static_cast<uint16_t>(value);
}
} // namespace vekt::db::postgresql
