#pragma once

#include "platform/runtime/exception.h"

namespace vekt::base {
/// Root of the fiscal library's exceptions; the message is the user's text.
class EVektException : public runtime::Exception {
public:
  using runtime::Exception::Exception;
};
} // namespace vekt::base
