#pragma once

#include "platform/runtime/datetime.h"

#include <cstdio>
#include <string>

// A date-time as "yyyy-mm-dd hh:nn:ss.zzz", written with printf rather than
// FormatDateTime, so that the tests of the formatting code do not lean on it.
inline std::string Iso(vekt::runtime::TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  vekt::runtime::DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
  return text;
}
