#pragma once

#include "net/byte_set.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/string_list.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Byte, text and stream helpers that the protocol code shares. Texts are byte
// strings; positions are 1-based, 0 meaning "not found".
namespace vekt::net {
/// 2 bytes, high byte first.
std::string EncodeWordBE(uint16_t value);
/// The 16-bit value of the bytes at \p index and \p index + 1, high byte
/// first. The first byte counts only when the text goes past \p index, the
/// second when the text reaches \p index + 1; missing bytes count 0.
uint16_t DecodeWordBE(std::string_view text, int index);
/// 4 bytes, most significant first.
std::string EncodeLongBE(uint32_t value);
/// \p value with its four bytes reversed.
uint32_t SwapByteOrder(uint32_t value);
bool ByteInSet(uint8_t value, const TByteSet &set);
/// The address \p n bytes after \p pointer.
void *OffsetPointer(void *pointer, std::ptrdiff_t n);

/// Two lower-case hex digits per byte.
std::string BytesToLowerHex(std::string_view bytes);
/// Two upper-case hex digits per byte.
std::string BinaryToHexText(std::string_view bytes);
/// The bytes of the trimmed hex text, two digits each; a last odd digit is
/// ignored. \throws runtime::EConvertError "'$xx' não é um valor inteiro
/// válido" for a pair that is not hex.
std::string HexToBinary(std::string_view text);
/// HexToBinary's bytes, or false and empty \p bytes.
[[nodiscard]] bool TryHexToBinary(std::string_view text, std::string &bytes);
/// The binary digits of a non-negative \p value, padded with zeros on the
/// left to \p digits (at least one digit).
std::string IntToBinaryText(int64_t value, int digits);
/// Reads '0'/'1' from the left up to the first other character; past 64
/// digits only the last 64 count.
int64_t BinaryTextToInt(std::string_view text);
/// \p value rounded half away from zero to 9 decimals, then truncated:
/// 2.9999999999 gives 3, 2.99 gives 2, -2.5 gives -2. \throws
/// runtime::ERangeError for a value no 64-bit integer holds, or not a number.
int64_t TruncRounded(double value);
/// Copies at most \p max characters of \p source and a terminating NUL into
/// \p destination, which holds at least \p max + 1 characters.
void CopyTextBounded(char *destination, const char *source, size_t max);

/// Trimming of blanks (character 32 only, not tabs).
std::string TrimBlanksLeft(std::string_view text);
std::string TrimBlanksRight(std::string_view text);
std::string TrimBlanks(std::string_view text);

/// The part before the first \p delimiter, or the whole text without one.
std::string TextBeforeDelimiter(std::string_view text, std::string_view delimiter);
/// The part after the first \p delimiter, or the whole text without one.
std::string TextAfterDelimiter(std::string_view text, std::string_view delimiter);
/// Takes the part before the first \p delimiter off \p text, which keeps what
/// follows the delimiter (nothing, when there is none).
std::string FetchRaw(std::string &text, std::string_view delimiter);
/// FetchRaw, then both the part and the rest trimmed of blanks.
std::string FetchPart(std::string &text, std::string_view delimiter);
/// FetchRaw that ignores delimiters between \p quote characters; the quotes
/// stay in the part.
std::string FetchQuoted(std::string &text, std::string_view delimiter, char quote);
/// Every non-overlapping \p search replaced, left to right.
std::string ReplaceAll(std::string_view text, std::string_view search,
                       std::string_view replacement);
/// Position of the last \p sub in \p text.
int LastPos(std::string_view sub, std::string_view text);
/// Position of the last \p sub that ends at or before position \p from.
int LastPosBefore(std::string_view sub, std::string_view text, int from);
/// Position of the first \p sub at or after \p from (below 1 counts as 1).
int FindFrom(std::string_view sub, std::string_view text, int from);
int CountChar(std::string_view text, char c);
/// Position of the first CR or LF, or -1; \p terminator is the line break
/// found there: CR LF, LF CR, or the single character.
int FindLineEnd(std::string_view text, std::string &terminator);
/// \p text between two \p quote characters, each quote inside doubled.
std::string QuoteText(std::string_view text, char quote);
/// Removes \p quote characters; inside quotes a doubled one stands for one.
std::string UnquoteText(std::string_view text, char quote);
/// The value of \p name in a header value such as "text/xml; charset=utf-8",
/// unquoted; empty when it is not there.
std::string HeaderParameter(std::string_view headerValue, std::string_view name);
/// Index of the first line of \p lines that starts with \p text (any case), or -1.
int IndexOfPrefix(std::string_view text, const runtime::TStringList &lines);
/// The address of "Name <address>", or the whole text trimmed.
std::string EmailAddressOf(std::string_view text);
/// The name of "\"Name\" <address>", "Name <address>" or "address (Name)";
/// empty when there is none.
std::string EmailDescriptionOf(std::string_view text);

/// The pieces of a URL. Port is the protocol's default when none is written,
/// Path starts with "/", and Host without one is "localhost".
struct TUrlParts {
  std::string Protocol, User, Password, Host, Port, Path, Query, PathWithQuery;
};
/// Splits "protocol://user:password@host:port/path?query"; an IPv6 host is
/// written in brackets. User and password stay percent-encoded.
TUrlParts SplitUrl(std::string_view url);

/// The header line at \p index with its continuation lines (those that start
/// with a blank, a tab, a double quote, ':' or '='), joined by single blanks;
/// \p index moves past every line used.
std::string UnfoldHeaderLine(const runtime::TStringList &lines, int &index);

/// Up to \p count bytes read at the stream's position; as many as the
/// stream holds when \p count goes beyond its end.
std::string StreamReadString(runtime::TStream &stream, int64_t count);
/// Writes every byte at the stream's position. \throws runtime::EWriteError.
void StreamWriteString(runtime::TStream &stream, std::string_view bytes);
} // namespace vekt::net
