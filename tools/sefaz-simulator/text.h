#pragma once
// Small ASCII text helpers of the simulator (its texts are UTF-8 throughout).

#include <string>
#include <vector>

namespace vekt::sefazsim {
std::string Trim(const std::string &text);
std::string Lower(std::string text);
bool EqualsNoCase(const std::string &a, const std::string &b);
bool StartsWithNoCase(const std::string &text, const std::string &prefix);
/// The pieces between the separators (an empty text gives one empty piece).
std::vector<std::string> Split(const std::string &text, char separator);
/// The pieces between the \p separator texts.
std::vector<std::string> Split(const std::string &text, const std::string &separator);
/// Only the digits of \p text.
std::string Digits(const std::string &text);
/// \p text with &, <, >, " escaped for XML.
std::string XmlEscape(const std::string &text);
} // namespace vekt::sefazsim
