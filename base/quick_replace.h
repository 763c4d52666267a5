#pragma once

#include "platform/runtime/text.h"

#include <string>
#include <string_view>

namespace vekt::base {
/// Replaces the first (or, with rfReplaceAll, every) occurrence of \p oldPattern
/// by \p newPattern; hits never overlap. rfIgnoreCase compares with the
/// Windows-1252 case mapping. Finds every hit first, then builds the result in
/// one allocation of its final size; \p s unchanged when there is no hit or
/// \p oldPattern is empty.
std::string QuickReplace(std::string_view s, std::string_view oldPattern,
                         std::string_view newPattern, runtime::TReplaceFlags flags);
} // namespace vekt::base
