#pragma once
// The encodings of a compressed batch ("nfeDadosMsgZip") and of distributed
// documents (docZip): Base64 around gzip or zlib.

#include <optional>
#include <string>

namespace vekt::sefazsim {
/// The bytes of Base64 \p text (blanks ignored); none when it is not Base64.
std::optional<std::string> Base64Decode(const std::string &text);
/// The inflated bytes of gzip \p data, at most \p limit of them; none when it
/// is no gzip stream or inflates beyond the limit.
std::optional<std::string> Gunzip(const std::string &data, std::size_t limit);
/// \p bytes in Base64, on one line.
std::string Base64Encode(const std::string &bytes);
/// \p data deflated into a gzip member, or a zlib stream when \p gzip is false.
std::string Pack(const std::string &data, bool gzip);
} // namespace vekt::sefazsim
