/*
 * Replaces text in two passes: the first records where each hit begins, the second builds the
 * result from those positions. When case is ignored the search runs on upper-case copies, but the
 * output is taken from the original text, so what lies between hits keeps its case.
 */
#include "base/quick_replace.h"

#include <vector>

namespace vekt::base {
std::string QuickReplace(std::string_view s, std::string_view oldPattern,
                         std::string_view newPattern, runtime::TReplaceFlags flags) {
  if (s.empty() || oldPattern.empty())
    return std::string(s);

  // Case mapping keeps the length, so hits in the upper-case copy are hits in s.
  std::string upperText, upperPattern;
  std::string_view text = s, pattern = oldPattern;
  // A pattern without letters is the same in both cases, so the text is searched directly, without
  // copies.
  if ((flags & runtime::rfIgnoreCase) &&
      runtime::AnsiUpperCase(oldPattern) != runtime::AnsiLowerCase(oldPattern)) {
    upperText = runtime::AnsiUpperCase(s);
    upperPattern = runtime::AnsiUpperCase(oldPattern);
    text = upperText;
    pattern = upperPattern;
  }

  std::vector<size_t> hits;
  for (size_t at = text.find(pattern); at != std::string_view::npos;
       at = text.find(pattern, at + pattern.size())) {
    if (hits.size() == hits.capacity())
      hits.reserve(hits.empty() ? 32 : hits.capacity() * 2);
    hits.push_back(at);
    if (!(flags & runtime::rfReplaceAll))
      break;
  }
  if (hits.empty())
    return std::string(s);

  // With equal lengths an overwrite shifts nothing, so the recorded positions stay valid.
  if (newPattern.size() == oldPattern.size()) {
    std::string result(s);
    for (size_t at : hits)
      result.replace(at, newPattern.size(), newPattern);
    return result;
  }
  std::string result;
  // Adding before subtracting keeps the unsigned sum from wrapping when the new pattern is
  // shorter.
  result.reserve(s.size() + hits.size() * newPattern.size() - hits.size() * oldPattern.size());
  size_t copied = 0;
  for (size_t at : hits) {
    result.append(s, copied, at - copied);
    result.append(newPattern);
    copied = at + oldPattern.size();
  }
  result.append(s, copied);
  return result;
}
} // namespace vekt::base
