#pragma once

#include "platform/runtime/format_settings.h"

// The separators the application runs with: it sets '.' for decimals at start
// and leaves the thousands separator at '.', so the two are the same
// character. Texts of values given as numbers follow them. The settings the
// test found come back when this goes out of scope.
class ProgramSeparators {
public:
  ProgramSeparators() {
    vekt::runtime::FormatSettings().DecimalSeparator = '.';
    vekt::runtime::FormatSettings().ThousandSeparator = '.';
  }

private:
  vekt::runtime::FormatSettingsScope scope_; // constructed, and saving, before the body runs
};
