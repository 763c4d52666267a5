#pragma once

#include "platform/runtime/exception.h"

#include <string>
#include <string_view>
#include <vector>

namespace vekt::runtime {
/// An operation a string list cannot run: a bad index, a duplicate refused, an
/// insertion into a sorted list.
class EStringListError : public EListError {
public:
  using EListError::EListError;
};

/// What Add does with a text already in a sorted list.
enum TDuplicates { dupIgnore, dupAccept, dupError };

/// A list of texts, with the name=value, delimited-text and line-text views.
/// Indexes are 0-based; a bad index raises EStringListError "List index out of
/// bounds (%d)". Texts compare ignoring Windows-1252 letter case unless
/// CaseSensitive is set, in which case they compare by byte value.
class TStringList {
public:
  int Count() const { return static_cast<int>(items_.size()); }

  /// Appends \p s, or in a sorted list inserts it at its place; answers its index.
  /// In a sorted list a text already there is handled as Duplicates says:
  /// dupIgnore answers the index of the one there, dupError raises
  /// "String list does not allow duplicates".
  int Add(std::string s);
  void AddStrings(const TStringList &strings);
  /// Inserts before \p index (0 .. Count). Raises "Operation not allowed on
  /// sorted list" in a sorted list.
  void Insert(int index, std::string s);
  void Delete(int index);
  void Clear() { items_.clear(); }

  const std::string &Get(int index) const;
  /// Replaces the text at \p index; raises in a sorted list, like Insert.
  void Put(int index, std::string s);
  const std::string &operator[](int index) const { return Get(index); }
  const std::string &Strings(int index) const { return Get(index); }

  /// Index of the first text equal to \p s, or -1.
  int IndexOf(std::string_view s) const;
  /// In a sorted list: true when \p s is there; \p index is where it is (the
  /// first of equal texts) or where it would be inserted.
  bool Find(std::string_view s, int &index) const;
  void Exchange(int index1, int index2);
  /// Moves the text at \p curIndex so that it ends up at \p newIndex; raises in
  /// a sorted list, like Insert.
  void Move(int curIndex, int newIndex);
  /// Orders the texts (the order of equal texts is not defined).
  void Sort();

  bool Sorted() const { return sorted_; }
  /// Setting it sorts the list; Add keeps it in order from then on.
  void SetSorted(bool value);
  void SetDuplicates(TDuplicates value) { duplicates_ = value; }
  bool CaseSensitive() const { return caseSensitive_; }
  /// A sorted list is sorted again by the new comparison.
  void SetCaseSensitive(bool value);

  /// Every text followed by CR LF.
  std::string Text() const;
  /// Replaces the list with the lines of \p text; a line ends at CR, LF or
  /// CR LF, and a break at the very end does not start another line.
  void SetText(std::string_view text);

  void SetNameValueSeparator(char value) { nameValueSeparator_ = value; }
  /// The part before the first separator of the text at \p index; empty when
  /// it has none.
  std::string Names(int index) const;
  /// The part after the first separator; empty when there is none.
  std::string ValueFromIndex(int index) const;
  /// Index of the first text whose name is \p name, or -1.
  int IndexOfName(std::string_view name) const;
  /// The value of the first text named \p name; empty when there is none.
  std::string Values(std::string_view name) const;
  /// Replaces the first text named \p name with name=value, or appends it; an
  /// empty \p value deletes that text.
  void SetValues(std::string_view name, std::string_view value);

  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char value) { delimiter_ = value; }
  void SetQuoteChar(char value) { quoteChar_ = value; }
  /// When set, only the delimiter separates texts; otherwise blanks and control
  /// characters separate them too.
  void SetStrictDelimiter(bool value) { strictDelimiter_ = value; }
  /// The texts joined by the delimiter; a text holding the delimiter, the
  /// quote character or (unless StrictDelimiter) a blank is quoted, with its
  /// quote characters doubled. A list of one empty text gives two quotes.
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  /// DelimitedText with ',' and '"', whatever the list's own settings.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

  /// \throws EFOpenError "Cannot open file \"%s\". %s"
  void LoadFromFile(const std::string &path);
  /// Writes Text byte for byte, replacing the file at once.
  /// \throws EFCreateError "Cannot create file \"%s\". %s"
  void SaveToFile(const std::string &path) const;

  std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
  std::vector<std::string>::const_iterator end() const { return items_.end(); }

private:
  int CompareStrings(std::string_view a, std::string_view b) const;
  std::size_t Checked(int index) const;
  void CheckNotSorted() const;

  std::vector<std::string> items_;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
  bool caseSensitive_ = false;
  char nameValueSeparator_ = '=';
  char delimiter_ = ',';
  char quoteChar_ = '"';
  bool strictDelimiter_ = false;
};
} // namespace vekt::runtime
