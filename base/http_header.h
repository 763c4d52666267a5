#pragma once

#include "platform/runtime/string_list.h"

#include <string>
#include <string_view>

namespace vekt::base {
/// HTTP header lines ("Name: value"), one per entry, unsorted, duplicates
/// allowed. Lookups never raise for a missing field.
class THttpHeader : public runtime::TStringList {
public:
  /// Index of the first line that begins with \p name (case-sensitive, and
  /// nothing needs to follow the name), or -1; -1 for an empty name.
  int FindFieldIndex(std::string_view name) const;
  /// The text after the first ':' of line \p index, trimmed of blanks and
  /// control characters; empty for a bad index or a line without ':'.
  std::string FieldValueAt(int index) const;
  std::string FieldValue(std::string_view name) const;
  /// Replaces the first line found for \p name with "name: value", or appends
  /// it; answers the line's index. Later lines of the same name stay.
  int PutField(std::string_view name, std::string_view value);
};
} // namespace vekt::base
