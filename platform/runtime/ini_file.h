#pragma once

#include "platform/runtime/string_list.h"

#include <string>
#include <string_view>
#include <vector>

namespace vekt::runtime {
/// An INI text held in memory: "[section]" lines, "key=value" lines under
/// them, ";" comment lines. Section and key names are compared without case
/// and keep the order in which they first appeared; names and values are read
/// trimmed. Integers are decimal text and Booleans are written "1" and "0".
/// Nothing reaches the file until UpdateFile.
class TMemIniFile {
public:
  /// Reads \p fileName when it names an existing file; an empty name or a
  /// missing file starts empty. \throws EFOpenError when the file exists but
  /// cannot be read.
  explicit TMemIniFile(std::string fileName = "");

  const std::string &FileName() const { return fileName_; }

  /// Replaces the whole content with the lines of \p lines.
  void SetStrings(const TStringList &lines);
  /// The content as lines, comments left out, one blank line between sections.
  void GetStrings(TStringList &lines) const;
  void Clear() { sections_.clear(); }
  /// Writes the content to FileName() whole (a reader sees the old file or
  /// the new one). \throws EFCreateError.
  void UpdateFile() const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  /// The section names in order.
  void ReadSections(TStringList &names) const;
  /// The key names of \p section in order; empty for a missing section.
  void ReadSection(std::string_view section, TStringList &keys) const;
  /// The "key=value" lines of \p section in order.
  void ReadSectionValues(std::string_view section, TStringList &values) const;
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

  /// \p defaultValue when the key is missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         const std::string &defaultValue) const;
  /// Replaces the value of an existing key in place, or adds the key (and the
  /// section) at the end.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  /// \p defaultValue when the key is missing or not a whole number.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  void WriteInteger(std::string_view section, std::string_view key, int value);
  /// Any whole number other than 0 is true; \p defaultValue when the key is
  /// missing or not a number.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
  void WriteBool(std::string_view section, std::string_view key, bool value);

private:
  struct Entry {
    std::string key, value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  const Section *FindSection(std::string_view name) const;
  Section *FindSection(std::string_view name);
  const Entry *FindEntry(std::string_view section, std::string_view key) const;
  void Parse(std::string_view text);

  std::string fileName_;
  std::vector<Section> sections_;
};
} // namespace vekt::runtime
