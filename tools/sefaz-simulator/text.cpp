/*
 * Byte-wise text helpers that return new strings and leave their arguments unchanged. Case folding
 * covers only ASCII letters, so UTF-8 multibyte characters pass through intact, and both
 * case-insensitive comparisons rest on that same folding.
 */
#include "tools/sefaz-simulator/text.h"

#include <algorithm>

namespace vekt::sefazsim {
std::string Trim(const std::string &text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Blank or empty text has no first character to keep, so it returns before npos can enter the
  // length arithmetic below.
  if (first == std::string::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Lower(std::string text) {
  for (auto &c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool EqualsNoCase(const std::string &a, const std::string &b) { return Lower(a) == Lower(b); }

bool StartsWithNoCase(const std::string &text, const std::string &prefix) {
  // The size check comes first because substr would shorten silently; only an equally long head is
  // compared.
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::vector<std::string> Split(const std::string &text, char separator) {
  return Split(text, std::string(1, separator));
}

std::vector<std::string> Split(const std::string &text, const std::string &separator) {
  std::vector<std::string> pieces;
  std::string::size_type start = 0;
  for (;;) {
    const auto at = text.find(separator, start);
    // The remainder after the last separator is kept even when empty: "a,b," split at a comma
    // gives "a", "b" and "".
    if (at == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

std::string Digits(const std::string &text) {
  std::string digits;
  std::copy_if(text.begin(), text.end(), std::back_inserter(digits),
               [](char c) { return c >= '0' && c <= '9'; });
  return digits;
}

std::string XmlEscape(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
    }
  }
  return out;
}
} // namespace vekt::sefazsim
