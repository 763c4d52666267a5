#pragma once

#include "net/byte_set.h"

#include <string>
#include <string_view>

// Byte-string encoders, decoders and digests. Every function takes and answers
// raw bytes and keeps no state; none adds line breaks.
namespace vekt::net {
/// Decodes \p delimiter + two hex digits into the byte they name. A delimiter
/// followed by CR/LF is a soft line break and disappears; one followed by
/// anything else stays as it is; fewer than two characters after a delimiter
/// end the text there.
std::string TripletDecode(std::string_view text, char delimiter);
/// Quoted-printable decoding ("=41" gives "A").
std::string QPDecode(std::string_view text);
/// Percent decoding ("%41" gives "A"); "+" is left as it is.
std::string URLDecode(std::string_view text);

/// Writes every byte of \p bytes that is in \p encode as \p delimiter and two
/// upper-case hex digits; every other byte is copied.
std::string TripletEncode(std::string_view bytes, char delimiter, const TByteSet &encode);
/// Quoted-printable for bodies: "=", controls and bytes 127..255 are encoded.
std::string QPEncode(std::string_view bytes);
/// Quoted-printable safe inside MIME header words: QPEncode's set plus the
/// specials of RFC 2047 and "_".
std::string QPEncodeSafe(std::string_view bytes);
/// Percent encoding of one URL element (a path segment or a query value): the
/// reserved characters are encoded too.
std::string URLEncodeElement(std::string_view bytes);

/// Base64 with the RFC 4648 alphabet and "=" padding, on one line.
std::string Base64Encode(std::string_view bytes);
/// Base64 decoding that skips every character outside the alphabet (line
/// breaks, blanks, "="); a last single leftover character is dropped.
std::string Base64Decode(std::string_view text);
/// Base64 with "," in place of "/".
std::string Base64CommaEncode(std::string_view bytes);
/// Decodes the comma alphabet in groups of four; "=" or the end of the text
/// stops a group early, and a character outside the alphabet counts as "A".
std::string Base64CommaDecode(std::string_view text);

/// The 16 raw bytes of MD5 (RFC 1321).
std::string MD5Digest(std::string_view bytes);
/// The 16 raw bytes of HMAC-MD5 (RFC 2104) of \p text under \p key.
std::string HMACMD5(std::string_view text, std::string_view key);
/// The 20 raw bytes of SHA-1 (FIPS 180-1).
std::string Sha1Digest(std::string_view bytes);
} // namespace vekt::net
