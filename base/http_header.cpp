/*
 * Looks up and replaces header lines in a string list by the text each line begins with.
 */
#include "base/http_header.h"

#include "platform/runtime/text.h"

namespace vekt::base {
int THttpHeader::FindFieldIndex(std::string_view name) const {
  if (name.empty())
    return -1;
  for (int i = 0; i < Count(); ++i)
    if (std::string_view(Get(i)).starts_with(name))
      return i;
  return -1;
}

std::string THttpHeader::FieldValueAt(int index) const {
  if (index < 0 || index >= Count())
    return std::string();
  const std::string &line = Get(index);
  // Just the first colon separates, so "Host: localhost:8080" gives "localhost:8080".
  const std::size_t colon = line.find(':');
  return colon == std::string::npos ? std::string()
                                    : runtime::Trim(std::string_view(line).substr(colon + 1));
}

std::string THttpHeader::FieldValue(std::string_view name) const {
  // A missing field gives index -1, which FieldValueAt answers with an empty string.
  return FieldValueAt(FindFieldIndex(name));
}

int THttpHeader::PutField(std::string_view name, std::string_view value) {
  std::string line = std::string(name) + ": " + std::string(value);
  const int index = FindFieldIndex(name);
  // An empty name finds nothing and so is appended too.
  if (index < 0)
    return Add(std::move(line));
  Put(index, std::move(line));
  return index;
}
} // namespace vekt::base
