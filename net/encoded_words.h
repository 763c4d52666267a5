#pragma once

#include "net/charsets.h"

#include <string>
#include <string_view>

// RFC 2047 encoded words in mail headers: =?charset?Q?data?= and
// =?charset?B?data?=.
namespace vekt::net {
/// \p text with every encoded word decoded and converted to \p target; blanks
/// between two encoded words go. A word of an unknown form, and everything
/// from a "=?" that has no end, stays as it is.
std::string DecodeEncodedWords(std::string_view text, TMimeChar target);
/// \p text converted from \p source to \p mail and written as Q-encoded words
/// of \p mail's name, cut at blanks once a word passes 32 characters.
std::string EncodeAsEncodedWords(std::string_view text, TMimeChar source, TMimeChar mail);
/// Whether \p text holds a control or 8-bit byte, '"' or one of ( ) , / : ; <
/// = > ? @ [ \ ] ('_' does not count).
bool NeedsEncodedWords(std::string_view text);
/// EncodeAsEncodedWords when NeedsEncodedWords, else \p text unchanged.
std::string EncodeHeaderText(std::string_view text, TMimeChar source, TMimeChar mail);
/// "\"name\" <address>" with the name encoded when needed, or just the
/// address when \p text has no name.
std::string EncodeAddressWithName(std::string_view text, TMimeChar source, TMimeChar mail);
} // namespace vekt::net
