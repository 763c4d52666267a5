/*
 * Keeps texts in one vector and presents them as lines, as name=value pairs or as quoted delimited
 * text. The parsers empty the list and pass each piece through Add, so sorting and the duplicate
 * rule apply to loaded text too. Sorting, searching and name lookup share one comparison, and a
 * sorted list must stay in that comparison's order because it is searched by halving. Files are
 * loaded and saved in the line form.
 */
#include "platform/runtime/string_list.h"

#include "platform/runtime/files.h"
#include "platform/runtime/object_list.h"
#include "platform/runtime/text.h"

#include <algorithm>

namespace vekt::runtime {
int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return caseSensitive_ ? CompareStr(a, b) : AnsiCompareText(a, b);
}

std::size_t TStringList::Checked(int index) const {
  // Negative values are refused before the cast, which would turn them into huge indexes.
  if (index < 0 || index >= Count())
    throw EStringListError(ListIndexErrorMessage(index));
  return static_cast<std::size_t>(index);
}

void TStringList::CheckNotSorted() const {
  if (sorted_)
    throw EStringListError("Operation not allowed on sorted list");
}

int TStringList::Add(std::string s) {
  if (!sorted_) {
    items_.push_back(std::move(s));
    return Count() - 1;
  }
  int index;
  // Find sets index even when it answers false, so it is the insertion point either way; under
  // dupAccept a repeated text goes in front of its equals.
  if (Find(s, index)) {
    if (duplicates_ == dupIgnore)
      return index;
    if (duplicates_ == dupError)
      throw EStringListError("String list does not allow duplicates");
  }
  items_.insert(items_.begin() + index, std::move(s));
  return index;
}

void TStringList::AddStrings(const TStringList &strings) {
  // A copy first: a list added to itself must not walk the items it grows.
  const std::vector<std::string> items = strings.items_;
  for (const std::string &s : items)
    Add(s);
}

void TStringList::Insert(int index, std::string s) {
  CheckNotSorted();
  // Count itself is accepted here, unlike in Checked: it inserts after the last text.
  if (index < 0 || index > Count())
    throw EStringListError(ListIndexErrorMessage(index));
  items_.insert(items_.begin() + index, std::move(s));
}

void TStringList::Delete(int index) {
  items_.erase(items_.begin() + Checked(index));
}

const std::string &TStringList::Get(int index) const {
  return items_[Checked(index)];
}

void TStringList::Put(int index, std::string s) {
  CheckNotSorted();
  items_[Checked(index)] = std::move(s);
}

int TStringList::IndexOf(std::string_view s) const {
  if (sorted_) {
    int index;
    return Find(s, index) ? index : -1;
  }
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (CompareStrings(items_[i], s) == 0)
      return static_cast<int>(i);
  return -1;
}

bool TStringList::Find(std::string_view s, int &index) const {
  // Halving is right only while the items are in CompareStrings order. In a, c, c a search for b
  // gives false and index 1, the place to insert it; a search for c gives true and index 1, the
  // first of the two.
  const auto at = std::lower_bound(items_.begin(), items_.end(), s,
                                   [this](const std::string &item, std::string_view key) {
                                     return CompareStrings(item, key) < 0;
                                   });
  index = static_cast<int>(at - items_.begin());
  return at != items_.end() && CompareStrings(*at, s) == 0;
}

void TStringList::Exchange(int index1, int index2) {
  const std::size_t a = Checked(index1), b = Checked(index2);
  std::swap(items_[a], items_[b]);
}

void TStringList::Move(int curIndex, int newIndex) {
  const std::size_t from = Checked(curIndex), to = Checked(newIndex);
  // Bad indexes have raised by now, but moving a text onto itself is accepted even in a sorted
  // list.
  if (from == to)
    return;
  CheckNotSorted();
  // Rotating shifts the texts between the two places by one. In a, b, c, d a move from 1 to 3
  // gives a, c, d, b, and one from 3 to 1 gives a, d, b, c.
  if (from < to)
    std::rotate(items_.begin() + from, items_.begin() + from + 1, items_.begin() + to + 1);
  else
    std::rotate(items_.begin() + to, items_.begin() + from, items_.begin() + from + 1);
}

void TStringList::Sort() {
  std::stable_sort(
      items_.begin(), items_.end(),
      [this](const std::string &a, const std::string &b) { return CompareStrings(a, b) < 0; });
}

void TStringList::SetSorted(bool value) {
  if (value && !sorted_)
    Sort();
  sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
  caseSensitive_ = value;
  // The stored order may not hold under the new comparison: B, a is in order by byte value, but
  // ignoring case a comes first, and Find would then miss texts.
  if (sorted_)
    Sort();
}

std::string TStringList::Text() const {
  std::string text;
  for (const std::string &s : items_) {
    text += s;
    text += "\r\n";
  }
  return text;
}

void TStringList::SetText(std::string_view text) {
  Clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos)
      end = text.size();
    Add(std::string(text.substr(start, end - start)));
    // CR and LF together are taken as one break, in that order only: LF followed by CR ends two
    // lines, the second one empty.
    if (end < text.size() && text[end] == '\r')
      ++end;
    if (end < text.size() && text[end] == '\n')
      ++end;
    start = end;
  }
}

std::string TStringList::Names(int index) const {
  const std::string &s = Get(index);
  const std::size_t at = s.find(nameValueSeparator_);
  return at == std::string::npos ? std::string() : s.substr(0, at);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string &s = Get(index);
  // Only the first separator counts: with '=', the text a=b=c has the name a and the value b=c.
  const std::size_t at = s.find(nameValueSeparator_);
  return at == std::string::npos ? std::string() : s.substr(at + 1);
}

int TStringList::IndexOfName(std::string_view name) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const std::string_view s = items_[i];
    const std::size_t at = s.find(nameValueSeparator_);
    // A text without a separator has no name, so an empty name matches =x but not x.
    if (at != std::string_view::npos && CompareStrings(s.substr(0, at), name) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const {
  const int index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
  const int index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0)
      Delete(index);
    return;
  }
  std::string line = std::string(name) + nameValueSeparator_ + std::string(value);
  if (index < 0)
    Add(std::move(line));
  else if (sorted_) { // the new text may sort elsewhere
    // Put would raise in a sorted list, so the text is taken out and added anew.
    Delete(index);
    Add(std::move(line));
  } else
    Put(index, std::move(line));
}

// The delimited-text rules, shared by DelimitedText and CommaText.
static std::string JoinDelimited(const std::vector<std::string> &items, char delimiter, char quote,
                                 bool strict) {
  // Joined plainly, one empty text would give nothing, just like an empty list; the two quotes let
  // SplitDelimited read it back as one text.
  if (items.size() == 1 && items[0].empty())
    return std::string{quote, quote};
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string &s = items[i];
    if (i > 0)
      text += delimiter;
    const bool quoted = std::any_of(s.begin(), s.end(), [&](char c) {
      return c == quote || c == delimiter || (!strict && IsBlank(c));
    });
    if (!quoted) {
      text += s;
      continue;
    }
    text += quote;
    for (char c : s) {
      // With '"' as the quote, a"b is written as "a""b", which ExtractQuoted turns back into a"b.
      if (c == quote)
        text += quote;
      text += c;
    }
    text += quote;
  }
  return text;
}

// A quoted text starts at text[at] == quote; a doubled quote stands for one.
// Without its closing quote the text runs to the end.
static std::string ExtractQuoted(std::string_view text, std::size_t &at, char quote) {
  std::string s;
  ++at;
  while (at < text.size()) {
    if (text[at] == quote) {
      if (at + 1 < text.size() && text[at + 1] == quote) {
        s += quote;
        at += 2;
        continue;
      }
      // Leaves at just past the closing quote, where SplitDelimited goes on to look for the
      // delimiter.
      ++at;
      break;
    }
    s += text[at++];
  }
  return s;
}

static void SplitDelimited(TStringList &list, std::string_view text, char delimiter, char quote,
                           bool strict) {
  list.Clear();
  std::size_t at = 0;
  const auto skipBlanks = [&] {
    while (!strict && at < text.size() && IsBlank(text[at]))
      ++at;
  };
  skipBlanks();
  while (at < text.size()) {
    // A quote has this meaning only as the first character of a text; further in, the loop below
    // takes it as an ordinary character.
    if (text[at] == quote) {
      list.Add(ExtractQuoted(text, at, quote));
    } else {
      const std::size_t start = at;
      // Stops at once on a delimiter, so a,,b gives an empty text between a and b. With ',' as the
      // delimiter, "a b, c" gives a, b and c, while strict splitting gives "a b" and " c" with its
      // blank kept.
      while (at < text.size() && text[at] != delimiter && (strict || !IsBlank(text[at])))
        ++at;
      list.Add(std::string(text.substr(start, at - start)));
    }
    skipBlanks();
    if (at < text.size() && text[at] == delimiter) {
      // A delimiter that ends the text stands before one more, empty, text.
      if (at + 1 == text.size())
        list.Add(std::string());
      ++at;
      skipBlanks();
    }
  }
}

std::string TStringList::DelimitedText() const {
  return JoinDelimited(items_, delimiter_, quoteChar_, strictDelimiter_);
}

void TStringList::SetDelimitedText(std::string_view text) {
  SplitDelimited(*this, text, delimiter_, quoteChar_, strictDelimiter_);
}

std::string TStringList::CommaText() const {
  return JoinDelimited(items_, ',', '"', false);
}

void TStringList::SetCommaText(std::string_view text) {
  SplitDelimited(*this, text, ',', '"', false);
}

void TStringList::LoadFromFile(const std::string &path) {
  // The file is read before SetText clears the list, so a read that raises leaves the old texts in
  // place.
  SetText(ReadFileBytes(path));
}

void TStringList::SaveToFile(const std::string &path) const {
  WriteFileAtomically(path, Text());
}
} // namespace vekt::runtime
