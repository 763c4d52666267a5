#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Character sets: the catalogue of kinds with their names, conversion of byte
// strings between any two kinds through UCS-2 (by iconv when it is bound, by
// built-in tables otherwise), the UTF-8 and UTF-7 transformations and
// byte-order marks.
namespace vekt::net {
enum class TMimeChar : uint8_t {
#define VEKT_MIME_CHAR(kind) kind,
#include "net/charset_kinds.inc"
#undef VEKT_MIME_CHAR
};

/// One row of the name table: a kind and its upper-case names, separated by
/// single blanks; the first is the name the system writes.
struct TIconvChar {
  TMimeChar Charset;
  const char *Names;
};

/// UCS-2 pairs (value, replacement), applied before the target's table; the
/// first pair with the value wins.
using TCharsetReplacements = std::vector<std::pair<uint16_t, uint16_t>>;

/// The kind whose name list holds \p name as a whole word (any case), rows in
/// their order; ISO_8859_1 when none does.
TMimeChar CharsetForName(std::string_view name);
/// CharsetForName, but names containing "KAMENICKY" or "895" give CP895 and
/// those containing "MUTF-7" UTF_7mod.
TMimeChar CharsetForIconvName(std::string_view name);
/// The first name of the kind's first row ("WINDOWS-1252"); "ISO-8859-1" for a
/// kind without a row.
std::string CanonicalCharsetName(TMimeChar kind);
/// The name given to iconv: "CP-895" and "mUTF-7" for those two kinds, else
/// CanonicalCharsetName.
std::string IconvCharsetName(TMimeChar kind);
/// The kind of a Windows code-page number; CP1252 for an unknown one.
TMimeChar CharsetOfCodePage(int codePage);
/// The charset the program's text is in: always CP1252.
TMimeChar SystemCharset();
/// The bytes that mark the kind's byte order; empty for kinds without one.
std::string ByteOrderMark(TMimeChar kind);
/// The kind's name in the code ("CP1252"), for messages.
std::string MimeCharName(TMimeChar kind);

/// ConvertCharsetFull without replacements, transliterating.
std::string ConvertCharset(std::string_view text, TMimeChar from, TMimeChar to);
/// ConvertCharsetFull with \p replacements, transliterating.
std::string ConvertCharsetReplacing(std::string_view text, TMimeChar from, TMimeChar to,
                                    const TCharsetReplacements &replacements);
/// Converts \p text from \p from to \p to. A character the target lacks
/// becomes a look-alike with iconv ("EUR"), '_' without it, or is dropped when
/// \p transliterate is off. Never raises: bytes that are no valid text in
/// \p from are read as well as they can be.
std::string ConvertCharsetFull(std::string_view text, TMimeChar from, TMimeChar to,
                               const TCharsetReplacements &replacements, bool transliterate);

/// UTF-8 to UCS-4 big-endian, without validation: a cut sequence gives the
/// bits it has.
std::string Utf8ToUcs4(std::string_view text);
/// UCS-4 big-endian to UTF-8; a last incomplete unit is ignored.
std::string Ucs4ToUtf8(std::string_view text);
/// UTF-7 (RFC 2152) to UCS-2 big-endian; \p modified reads the IMAP form,
/// shifted with '&' and with ',' in place of '/'.
std::string Utf7ToUcs2(std::string_view text, bool modified);
/// UCS-2 big-endian to UTF-7; \p modified writes the IMAP form.
std::string Ucs2ToUtf7(std::string_view text, bool modified);
} // namespace vekt::net
