#pragma once

#include "db/core/variant.h"

#include <string>
#include <string_view>

// UTF-16 texts in the bytes a session reads: the one place where a wide
// value becomes a client's 8-bit text.
namespace vekt::db {
/// A session's encoding of texts: the server's name for it, for messages,
/// and iconv's. Both empty: the program's own Windows-1252, which a session
/// without an encoding of its own takes byte for byte.
struct TDbClientEncoding {
  std::string Name;
  std::string Iconv;
};

/// \throws EDbSQLException naming the first lone surrogate of \p text, which
/// \p encoding, as any, has no bytes for.
void RefuseLoneSurrogates(std::u16string_view text, const TDbClientEncoding &encoding);
/// \p text in the bytes of \p encoding. \throws EDbSQLException naming the
/// first character the encoding has no bytes for (a lone surrogate has none
/// in any), or the encoding when iconv does not know it.
std::string WideTextToClientText(std::u16string_view text, const TDbClientEncoding &encoding);
/// The text of \p value as a parameter's: a UTF-16 text in \p encoding
/// (WideTextToClientText), any other value's lenient text as it is.
std::string ParamText(const TDbVariant &value, const TDbClientEncoding &encoding);
} // namespace vekt::db
