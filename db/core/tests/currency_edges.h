#pragma once

#include "db/core/utilities.h"

#include <cstdint>
#include <limits>

// The currencies a double does not hold, which every driver's tests bind:
// 16 and 18 significant digits, and the two ends of the type.
namespace vekt::db::testing {
struct TCurrencyEdge {
  /// As SetBigDecimal takes it: the extended float nearest the number.
  Extended value;
  /// Its digits, every one.
  const char *digits;
};

inline constexpr TCurrencyEdge kCurrencyEdges[] = {
    {123456789012.3456L, "123456789012.3456"},
    {12345678901234.5678L, "12345678901234.5678"},
    {static_cast<Extended>(std::numeric_limits<int64_t>::max()) / 10000, "922337203685477.5807"},
    {static_cast<Extended>(std::numeric_limits<int64_t>::min()) / 10000, "-922337203685477.5808"},
};
} // namespace vekt::db::testing
