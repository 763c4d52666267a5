#pragma once
// The encodings of a compressed batch ("nfeDadosMsgZip"): Base64 around gzip.

#include <optional>
#include <string>

namespace vekt::sefazsim {
/// The bytes of Base64 \p text (blanks ignored); none when it is not Base64.
std::optional<std::string> Base64Decode(const std::string &text);
/// The inflated bytes of gzip \p data, at most \p limit of them; none when it
/// is no gzip stream or inflates beyond the limit.
std::optional<std::string> Gunzip(const std::string &data, std::size_t limit);
} // namespace vekt::sefazsim
