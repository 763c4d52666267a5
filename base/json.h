#pragma once

// A small JSON tree with its parser and writer. The parser splits rather than
// tokenises: a node gets the text of its whole value, checks its outer
// characters, splits the inside at top-level separators and hands each piece
// to a child. Texts are Windows-1252 bytes; "\u" escapes keep the low byte of
// the character, and the writer escapes every byte outside 32..127, so what
// it writes is plain ASCII. Numbers use '.' whatever the process settings.
#include "platform/runtime/string_list.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vekt::base {
enum TJsonKind { jvNone, jvNull, jvString, jvNumber, jvBoolean, jvObject, jvArray };
/// The kind's name as written ("jvNumber").
std::string JsonKindName(TJsonKind kind);

/// The general form with up to 15 significant digits and '.' ("1.5", "1E20").
std::string JsonFloatToText(double value);
[[nodiscard]] bool JsonTryTextToFloat(std::string_view text, double &value);
/// \throws runtime::EConvertError for a text that is not a number.
double JsonTextToFloat(std::string_view text);

/// Containers nested deeper than this are a parse error, so that no text can
/// exhaust the stack.
inline constexpr int kJsonMaxDepth = 512;

class TJsonObject;
class TJsonArray;

/// Every node; errors raised by a node are runtime::Exception with "<" + its
/// class name + ">" in front, but for a string's bad "\u" escape: "Invalid
/// unicode \u" and the characters after it.
class TJsonBase {
public:
  explicit TJsonBase(TJsonBase *parent) : parent_(parent) {}
  virtual ~TJsonBase() = default;
  TJsonBase(const TJsonBase &) = delete;
  TJsonBase &operator=(const TJsonBase &) = delete;

  /// The node that owns this one; null for a root.
  TJsonBase *ParentNode() const { return parent_; }
  /// The name of the nearest pair above this node, from its parent up; empty
  /// when there is none.
  std::string NearestPairName() const;
  virtual const char *ClassName() const = 0;

  /// Replaces the node's content with what \p text holds.
  virtual void ParseText(std::string_view text) = 0;
  /// The node as JSON without any whitespace.
  virtual std::string ToJsonText() const = 0;
  /// A deep copy of \p source (see each class for what it accepts).
  virtual void CopyFrom(const TJsonBase *source) = 0;

  static TJsonKind ValueKindOf(std::string_view text);
  static std::string EscapeText(std::string_view text);
  /// \throws runtime::Exception "Invalid unicode \u" + the digits after a
  /// "\u" that are not hexadecimal.
  static std::string UnescapeText(std::string_view text);
  /// Appends to \p list the trimmed pieces of \p text between the
  /// separators outside strings, brackets and braces (an empty piece too,
  /// but no empty last piece).
  static void SplitTopLevel(std::string_view text, char separator, runtime::TStringList &list);

protected:
  static std::vector<std::string_view> SplitPieces(std::string_view text, char separator);
  /// How many objects and arrays hold this node.
  int Depth() const;
  [[noreturn]] void RaiseParseError(std::string_view text) const;
  [[noreturn]] void RaiseValueTypeError(TJsonKind from, TJsonKind to) const;
  [[noreturn]] void RaiseAssignError(const TJsonBase *source) const;

private:
  TJsonBase *parent_;
};

class TJsonValue : public TJsonBase {
public:
  using TJsonBase::TJsonBase;
  ~TJsonValue() override;
  const char *ClassName() const override { return "TJsonValue"; }

  void ParseText(std::string_view text) override;
  std::string ToJsonText() const override;
  /// Accepts a value, an object or an array.
  void CopyFrom(const TJsonBase *source) override;
  /// Frees any child; the kind becomes jvNone.
  void Reset();

  TJsonKind Kind() const { return kind_; }
  bool IsUnset() const { return kind_ == jvNone; }
  bool IsNullValue() const { return kind_ == jvNull; }
  /// Strings as they are, numbers and booleans written out, nothing for
  /// null. \throws runtime::Exception (value type error) for an object or array.
  std::string ReadAsText() const;
  /// Strings read as decimal integers, numbers truncated toward zero,
  /// booleans 0 or 1, 0 for null. \throws runtime::EConvertError for a
  /// string or number that is no 32-bit integer; runtime::Exception (value
  /// type error) for an object or array.
  int ReadAsInteger() const;
  /// The object (an unset value becomes an empty one first). \throws
  /// runtime::Exception (value type error) for any other kind.
  TJsonObject &ReadAsObject();

  // Setting a value (the writer's side).
  void SetText(std::string value);
  void SetNumber(double value);
  void SetBoolean(bool value);
  void SetNull();
  TJsonObject &SetObject();
  TJsonArray &SetArray();

private:
  TJsonKind kind_ = jvNone;
  std::string text_;
  double number_ = 0;
  bool boolean_ = false;
  std::unique_ptr<TJsonObject> object_;
  std::unique_ptr<TJsonArray> array_;
};

class TJsonArray : public TJsonBase {
public:
  using TJsonBase::TJsonBase;
  const char *ClassName() const override { return "TJsonArray"; }
  void ParseText(std::string_view text) override;
  std::string ToJsonText() const override;
  /// Accepts an array only.
  void CopyFrom(const TJsonBase *source) override;
  /// A new unset value at the end.
  TJsonValue &AddItem();
  /// \throws runtime::EListError for an index outside the list.
  TJsonValue &ItemAt(int index) const;
  int ItemCount() const { return static_cast<int>(items_.size()); }
  void Reset() { items_.clear(); }

private:
  std::vector<std::unique_ptr<TJsonValue>> items_;
};

class TJsonPair : public TJsonBase {
public:
  TJsonPair(TJsonObject *parent, std::string name);
  const char *ClassName() const override { return "TJsonPair"; }
  void ParseText(std::string_view text) override;
  std::string ToJsonText() const override;
  /// Accepts a pair only.
  void CopyFrom(const TJsonBase *source) override;
  const std::string &Name() const { return name_; }
  TJsonValue &Value() { return value_; }
  const TJsonValue &Value() const { return value_; }

private:
  std::string name_;
  TJsonValue value_;
};

class TJsonObject : public TJsonBase {
public:
  using TJsonBase::TJsonBase;
  const char *ClassName() const override { return "TJsonObject"; }
  void ParseText(std::string_view text) override;
  std::string ToJsonText() const override;
  /// Accepts an object only.
  void CopyFrom(const TJsonBase *source) override;
  /// A new pair at the end; names may repeat.
  TJsonPair &AddPair(std::string name);
  /// The first pair named \p name, letter case ignored; -1 when none.
  int IndexOfName(std::string_view name) const;
  /// \throws runtime::EListError for an index outside the list.
  TJsonPair &PairAt(int index) const;
  int PairCount() const { return static_cast<int>(pairs_.size()); }
  void Reset() { pairs_.clear(); }

private:
  std::vector<std::unique_ptr<TJsonPair>> pairs_;
};

// The reading facade: wrappers that hand out child wrappers they keep.

class TVektJSON {
public:
  virtual ~TVektJSON() = default;
  virtual std::string ToText() const = 0;
};

/// Conversions that take a missing value (null pointer) or a null as empty.
class TVektJSONValueAs {
public:
  static std::string TextOf(const TJsonValue *value);
  static int IntegerOf(const TJsonValue *value);
};

class TVektJSONObject : public TVektJSON {
public:
  /// Wraps \p object without owning it.
  explicit TVektJSONObject(TJsonObject *object);
  /// Wraps \p object and owns it.
  explicit TVektJSONObject(std::unique_ptr<TJsonObject> object);
  ~TVektJSONObject() override;
  TVektJSONObject(const TVektJSONObject &) = delete;
  TVektJSONObject &operator=(const TVektJSONObject &) = delete;

  bool PossuiJson() const { return owned_ != nullptr; }
  /// The value of the first pair named \p name (letter case ignored), or null.
  TJsonValue *FindValue(std::string_view name) const;
  std::string StringValue(std::string_view name) const;
  int IntegerValue(std::string_view name) const;
  /// A wrapper of the member's object, kept by this wrapper; null when the
  /// member is missing or null.
  TVektJSONObject *ObjectValue(std::string_view name);
  std::string ToText() const override;

private:
  TJsonObject *json_;
  std::unique_ptr<TJsonObject> owned_;
  std::vector<std::unique_ptr<TVektJSON>> contextos_;
};

class TVektJSONArray : public TVektJSON {
public:
  /// A new, owned, empty array.
  TVektJSONArray();
  /// Wraps \p array without owning it; null behaves as the plain constructor.
  static std::unique_ptr<TVektJSONArray> CreateWrapping(TJsonArray *array);
  /// A wrapper owning the array parsed from \p text. \throws the parse error.
  static std::unique_ptr<TVektJSONArray> FromText(std::string_view text);
  ~TVektJSONArray() override;
  TVektJSONArray(const TVektJSONArray &) = delete;
  TVektJSONArray &operator=(const TVektJSONArray &) = delete;

  bool PossuiJson() const { return owned_ != nullptr; }
  int ItemCount() const { return json_->ItemCount(); }
  /// A wrapper owning a copy of item \p index read as an object, kept by
  /// this wrapper. \throws the object's parse error when the item is none.
  TVektJSONObject *ObjectAt(int index);
  std::string ToText() const override;
  TJsonArray &Json() { return *json_; }

private:
  explicit TVektJSONArray(TJsonArray *array) : json_(array) {}

  TJsonArray *json_;
  std::unique_ptr<TJsonArray> owned_;
  std::vector<std::unique_ptr<TVektJSON>> contextos_;
};
} // namespace vekt::base
