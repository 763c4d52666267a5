/*
 * Turns INI text into an ordered list of sections, each with its own ordered keys, and back. Text
 * from the constructor's file or from SetStrings goes through Parse, which replaces the content;
 * GetStrings produces the lines that UpdateFile writes. Lookups scan linearly through FindSection
 * and FindEntry and take the first match, ignoring case. Edits change memory alone, so callers
 * must call UpdateFile to keep them.
 */
#include "platform/runtime/ini_file.h"

#include "platform/runtime/files.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <utility>

namespace vekt::runtime {
TMemIniFile::TMemIniFile(std::string fileName) : fileName_(std::move(fileName)) {
  if (!fileName_.empty() && FileExists(fileName_))
    Parse(ReadFileBytes(fileName_));
}

void TMemIniFile::Parse(std::string_view text) {
  sections_.clear();
  TStringList lines;
  lines.SetText(text);
  // Points into sections_, whose growth can move its elements; only a new header grows it, and
  // that same step reassigns the pointer.
  Section *current = nullptr;
  for (const std::string &raw : lines) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';')
      continue;
    // A lone "[" fails the second test, so the line has at least two characters here and size() -
    // 2 cannot wrap.
    if (line.front() == '[' && line.back() == ']') {
      const std::string name = Trim(std::string_view(line).substr(1, line.size() - 2));
      current = FindSection(name); // a repeated section goes on where it was
      if (!current)
        current = &sections_.emplace_back(Section{name, {}});
      continue;
    }
    // The first '=' splits the line, so "a=b=c" gives key "a" with value "b=c".
    const auto equals = line.find('=');
    if (!current || equals == std::string::npos)
      continue; // text outside any section, or no key: nothing to read
    std::string key = Trim(std::string_view(line).substr(0, equals));
    // A repeated key is appended too, not merged: after "k=1" and "k=2" both are stored, and
    // lookups answer 1.
    if (!key.empty())
      current->entries.push_back({std::move(key), Trim(std::string_view(line).substr(equals + 1))});
  }
}

void TMemIniFile::SetStrings(const TStringList &lines) {
  Parse(lines.Text());
}

void TMemIniFile::GetStrings(TStringList &lines) const {
  lines.Clear();
  for (const Section &section : sections_) {
    if (lines.Count() > 0)
      lines.Add("");
    lines.Add("[" + section.name + "]");
    for (const Entry &entry : section.entries)
      lines.Add(entry.key + "=" + entry.value);
  }
}

// Comment lines and text that Parse skipped are not stored, so writing a file back drops them.
void TMemIniFile::UpdateFile() const {
  TStringList lines;
  GetStrings(lines);
  WriteFileAtomically(fileName_, lines.Text());
}

const TMemIniFile::Section *TMemIniFile::FindSection(std::string_view name) const {
  const auto at = std::find_if(sections_.begin(), sections_.end(),
                               [&](const Section &s) { return SameText(s.name, name); });
  return at == sections_.end() ? nullptr : &*at;
}

TMemIniFile::Section *TMemIniFile::FindSection(std::string_view name) {
  // Casting const away is valid because this overload runs on a non-const object.
  return const_cast<Section *>(std::as_const(*this).FindSection(name));
}

const TMemIniFile::Entry *TMemIniFile::FindEntry(std::string_view section,
                                                 std::string_view key) const {
  const Section *found = FindSection(section);
  if (!found)
    return nullptr;
  const auto at = std::find_if(found->entries.begin(), found->entries.end(),
                               [&](const Entry &e) { return SameText(e.key, key); });
  return at == found->entries.end() ? nullptr : &*at;
}

bool TMemIniFile::SectionExists(std::string_view section) const {
  return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindEntry(section, key) != nullptr;
}

void TMemIniFile::ReadSections(TStringList &names) const {
  names.Clear();
  for (const Section &section : sections_)
    names.Add(section.name);
}

void TMemIniFile::ReadSection(std::string_view section, TStringList &keys) const {
  keys.Clear();
  if (const Section *found = FindSection(section))
    for (const Entry &entry : found->entries)
      keys.Add(entry.key);
}

void TMemIniFile::ReadSectionValues(std::string_view section, TStringList &values) const {
  values.Clear();
  if (const Section *found = FindSection(section))
    for (const Entry &entry : found->entries)
      values.Add(entry.key + "=" + entry.value);
}

void TMemIniFile::EraseSection(std::string_view section) {
  std::erase_if(sections_, [&](const Section &s) { return SameText(s.name, section); });
}

void TMemIniFile::DeleteKey(std::string_view section, std::string_view key) {
  // Removes each match, so a repeated key cannot reappear with its later value.
  if (Section *found = FindSection(section))
    std::erase_if(found->entries, [&](const Entry &e) { return SameText(e.key, key); });
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view key,
                                    const std::string &defaultValue) const {
  const Entry *entry = FindEntry(section, key);
  return entry ? entry->value : defaultValue;
}

void TMemIniFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  Section *found = FindSection(section);
  if (!found)
    found = &sections_.emplace_back(Section{std::string(section), {}});
  // Only the first match changes, the same entry FindEntry finds, so a later read returns the new
  // value.
  for (Entry &entry : found->entries)
    if (SameText(entry.key, key)) {
      entry.value = Trim(value);
      return;
    }
  found->entries.push_back({std::string(key), Trim(value)});
}

int TMemIniFile::ReadInteger(std::string_view section, std::string_view key,
                             int defaultValue) const {
  const Entry *entry = FindEntry(section, key);
  // StrToIntDef also takes hexadecimal text: "$10" reads as 16, while "abc" or a number too large
  // for int gives the default.
  return entry ? StrToIntDef(entry->value, defaultValue) : defaultValue;
}

void TMemIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

bool TMemIniFile::ReadBool(std::string_view section, std::string_view key,
                           bool defaultValue) const {
  // The default travels as 1 or 0, so text such as "true" falls back to it, while "2" reads as
  // true.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}
} // namespace vekt::runtime
