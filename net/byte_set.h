#pragma once

#include <bitset>

namespace vekt::net {
/// A set of byte values, one bit per value 0..255.
using TByteSet = std::bitset<256>;
} // namespace vekt::net
