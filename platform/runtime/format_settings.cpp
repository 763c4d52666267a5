/*
 * Hands out one mutable settings object by reference; callers' edits persist.
 */
#include "platform/runtime/format_settings.h"

namespace vekt::runtime {
TFormatSettings &FormatSettings() {
  static TFormatSettings settings;
  return settings;
}
} // namespace vekt::runtime
