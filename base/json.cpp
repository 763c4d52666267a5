/*
 * Reads JSON text into a tree of values, arrays, objects and pairs, and writes the tree back as
 * text. Parsing works downwards on pieces of the text: a container is cut at its top-level commas,
 * and a new child parses each piece, with TJsonValue picking the kind from the piece itself. Nodes
 * point to their parent, and error messages and the nesting limit follow those links, so a child
 * is created under its parent before it parses. The wrappers at the end borrow a tree or own one,
 * and keep the object wrappers they hand out until they are destroyed.
 */
#include "base/json.h"

#include "platform/runtime/exception.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/read_text.h"
#include "platform/runtime/object_list.h"
#include "platform/runtime/text.h"

#include <cmath>
#include <limits>

namespace vekt::base {
std::string JsonKindName(TJsonKind kind) {
  // The table is indexed by the kind, so its order has to follow the values of TJsonKind.
  static const char *const names[] = {"jvNone",    "jvNull",   "jvString", "jvNumber",
                                      "jvBoolean", "jvObject", "jvArray"};
  return names[kind];
}

// A copy of the process settings with '.' as the separator: JSON numbers
// never follow the separator the program set for its own texts.
static runtime::TFormatSettings JsonNumberSettings() {
  runtime::TFormatSettings settings = runtime::FormatSettings();
  settings.DecimalSeparator = '.';
  return settings;
}

std::string JsonFloatToText(double value) {
  return runtime::FloatToStr(value, JsonNumberSettings());
}

bool JsonTryTextToFloat(std::string_view text, double &value) {
  return runtime::TryStrToFloat(text, value, JsonNumberSettings());
}

double JsonTextToFloat(std::string_view text) {
  return runtime::StrToFloat(text, JsonNumberSettings());
}

// Returns a view into the same characters, without a copy. The unsigned cast keeps bytes from 0x80
// up, which may be negative as char, from being taken for blanks.
static std::string_view TrimView(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
    text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
    text.remove_suffix(1);
  return text;
}

// --- TJsonBase ---

std::string TJsonBase::NearestPairName() const {
  // Starts at the parent, so a pair names the pair around it and not itself; a node outside any
  // pair gives an empty name.
  for (const TJsonBase *node = parent_; node; node = node->parent_)
    if (const auto *pair = dynamic_cast<const TJsonPair *>(node))
      return pair->Name();
  return "";
}

// Values and pairs on the way up do not count, just objects and arrays: in [{"a":[1]}] the value
// that holds the inner array has depth 2.
int TJsonBase::Depth() const {
  int depth = 0;
  for (const TJsonBase *node = parent_; node; node = node->parent_)
    if (dynamic_cast<const TJsonObject *>(node) || dynamic_cast<const TJsonArray *>(node))
      ++depth;
  return depth;
}

void TJsonBase::RaiseParseError(std::string_view text) const {
  throw runtime::Exception("<" + std::string(ClassName()) + ">\"" + NearestPairName() +
                           "\" parse error: " + std::string(text));
}

void TJsonBase::RaiseValueTypeError(TJsonKind from, TJsonKind to) const {
  throw runtime::Exception("<" + std::string(ClassName()) + ">\"" + NearestPairName() +
                           "\" value type error: " + JsonKindName(from) + " to " +
                           JsonKindName(to));
}

void TJsonBase::RaiseAssignError(const TJsonBase *source) const {
  throw runtime::Exception("<" + std::string(ClassName()) + ">assign error: " +
                           (source ? source->ClassName() : "nil") + " to " + ClassName());
}

// Judges by the first and last character only; what lies between is checked when the matching
// ParseText runs. The length test comes first because front() needs a character and a single quote
// mark would otherwise pass as both ends of a string.
TJsonKind TJsonBase::ValueKindOf(std::string_view text) {
  double number;
  if (text.size() <= 1)
    return JsonTryTextToFloat(text, number) ? jvNumber : jvNone;
  if (text.front() == '{' && text.back() == '}')
    return jvObject;
  if (text.front() == '[' && text.back() == ']')
    return jvArray;
  if (text.front() == '"' && text.back() == '"')
    return jvString;
  if (runtime::SameText(text, "null"))
    return jvNull;
  if (runtime::SameText(text, "true") || runtime::SameText(text, "false"))
    return jvBoolean;
  return JsonTryTextToFloat(text, number) ? jvNumber : jvNone;
}

std::string TJsonBase::EscapeText(std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
    case '\b':
      out += "\\b";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\r':
      out += "\\r";
      break;
    case '"':
    case '/':
    case '\\':
      out += '\\';
      out += c;
      break;
    default:
      if (byte < 0x20 || byte >= 0x80) {
        out += "\\u00";
        out += hex[byte >> 4];
        out += hex[byte & 15];
      } else {
        out += c;
      }
    }
  }
  return out;
}

std::string TJsonBase::UnescapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char escaped = text[++i];
    switch (escaped) {
    case 'b':
      out += '\b';
      break;
    case 'f':
      out += '\f';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    case 'u': {
      // Up to four digits: a text may end before them.
      const std::string_view digits = text.substr(i + 1, 4);
      unsigned value = 0;
      for (const char d : digits) {
        const int v = d >= '0' && d <= '9'   ? d - '0'
                      : d >= 'a' && d <= 'f' ? d - 'a' + 10
                      : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                             : -1;
        if (v < 0)
          throw runtime::Exception("Invalid unicode \\u" + std::string(digits));
        value = value * 16 + static_cast<unsigned>(v);
      }
      if (digits.empty())
        throw runtime::Exception("Invalid unicode \\u");
      out += static_cast<char>(value & 0xFF); // one byte per character: the low byte stays
      // i is on the u; adding the digits really taken puts it on the last of them, and the loop's
      // own step moves past it.
      i += digits.size();
      break;
    }
    // Quote, slash and backslash end up here along with unknown escapes: the backslash goes and
    // the character stays, so \q gives q.
    default:
      out += escaped;
    }
  }
  return out;
}

// Without recursion, whatever the nesting: a stack of the closing
// characters still awaited.
std::vector<std::string_view> TJsonBase::SplitPieces(std::string_view text, char separator) {
  // The pieces point into text, which has to outlive them. Splitting 1,[2,3],"a,b" at commas gives
  // three pieces, because commas inside brackets or quotes are passed over.
  std::vector<std::string_view> pieces;
  std::vector<char> awaited;
  bool inString = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[') {
      awaited.push_back(']');
    } else if (c == '{') {
      awaited.push_back('}');
    } else if (!awaited.empty()) {
      // Only the innermost awaited character closes a level; other characters are passed over here
      // and left to the parser of the piece.
      if (c == awaited.back())
        awaited.pop_back();
    } else if (c == separator) {
      pieces.push_back(TrimView(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  // An empty remainder is not a piece; that is how [] and {} come out with no members.
  const std::string_view rest = TrimView(text.substr(std::min(start, text.size())));
  if (!rest.empty())
    pieces.push_back(rest);
  return pieces;
}

void TJsonBase::SplitTopLevel(std::string_view text, char separator, runtime::TStringList &list) {
  for (const std::string_view piece : SplitPieces(text, separator))
    list.Add(std::string(piece));
}

// --- TJsonValue ---

TJsonValue::~TJsonValue() = default;

// Every setter and ParseText start here, so a value never holds two children or data of an earlier
// kind.
void TJsonValue::Reset() {
  object_.reset();
  array_.reset();
  text_.clear();
  number_ = 0;
  boolean_ = false;
  kind_ = jvNone;
}

void TJsonValue::ParseText(std::string_view text) {
  Reset();
  const TJsonKind kind = ValueKindOf(text);
  switch (kind) {
  case jvNone:
    RaiseParseError(text);
  case jvString:
    text_ = UnescapeText(text.substr(1, text.size() - 2));
    break;
  case jvNumber:
    number_ = JsonTextToFloat(text);
    break;
  case jvBoolean:
    boolean_ = runtime::SameText(text, "true");
    break;
  case jvObject:
  case jvArray:
    // This bounds the recursion from value to container and back. Depth counts the containers
    // already above, so kJsonMaxDepth of them may be nested and the next one is refused.
    if (Depth() >= kJsonMaxDepth)
      RaiseParseError(text);
    if (kind == jvObject)
      SetObject().ParseText(text);
    else
      SetArray().ParseText(text);
    break;
  case jvNull:
    break;
  }
  // Set last, so a scalar whose conversion fails leaves the value at jvNone; containers have their
  // kind already from SetObject or SetArray, and a failure inside leaves them partly filled.
  kind_ = kind;
}

std::string TJsonValue::ToJsonText() const {
  switch (kind_) {
  case jvString:
    return "\"" + EscapeText(text_) + "\"";
  case jvNumber:
    return JsonFloatToText(number_);
  case jvBoolean:
    return boolean_ ? "true" : "false";
  case jvObject:
    return object_->ToJsonText();
  case jvArray:
    return array_->ToJsonText();
  // jvNone is written as null as well, so an unset value comes back from the text as jvNull.
  default:
    return "null";
  }
}

void TJsonValue::CopyFrom(const TJsonBase *source) {
  // The copy is made before anything is freed: the source may be a child of this value.
  std::unique_ptr<TJsonObject> object;
  std::unique_ptr<TJsonArray> array;
  TJsonKind kind = jvNone;
  const auto *value = dynamic_cast<const TJsonValue *>(source);
  if (value) {
    if (value == this)
      return;
    kind = value->kind_;
    const TJsonBase *child =
        value->object_ ? static_cast<const TJsonBase *>(value->object_.get()) : value->array_.get();
    if (child)
      source = child;
  }
  if (const auto *o = dynamic_cast<const TJsonObject *>(source)) {
    object = std::make_unique<TJsonObject>(this);
    object->CopyFrom(o);
    kind = jvObject;
  } else if (const auto *a = dynamic_cast<const TJsonArray *>(source)) {
    array = std::make_unique<TJsonArray>(this);
    array->CopyFrom(a);
    kind = jvArray;
  } else if (!value) {
    RaiseAssignError(source);
  }
  std::string text = value ? value->text_ : "";
  const double number = value ? value->number_ : 0;
  const bool boolean = value && value->boolean_;
  // Whatever can fail has happened by now: a rejected source leaves the old value whole, and
  // nothing of source is read after this point, since Reset may free it.
  Reset();
  kind_ = kind;
  text_ = std::move(text);
  number_ = number;
  boolean_ = boolean;
  object_ = std::move(object);
  array_ = std::move(array);
}

std::string TJsonValue::ReadAsText() const {
  switch (kind_) {
  case jvString:
    return text_;
  case jvNumber:
    return JsonFloatToText(number_);
  case jvBoolean:
    return boolean_ ? "true" : "false";
  case jvObject:
  case jvArray:
    RaiseValueTypeError(kind_, jvString);
  default:
    return "";
  }
}

int TJsonValue::ReadAsInteger() const {
  switch (kind_) {
  case jvString:
    return runtime::StrToInt(text_);
  case jvNumber: {
    const double truncated = std::trunc(number_);
    // The range is tested on the double because converting one that does not fit int is undefined.
    // The negated form also refuses NaN, for which both comparisons are false. 2.9 gives 2 and
    // -2.9 gives -2.
    if (!(truncated >= std::numeric_limits<int>::min() &&
          truncated <= std::numeric_limits<int>::max()))
      runtime::RaiseNotInteger(JsonFloatToText(number_));
    return static_cast<int>(truncated);
  }
  case jvBoolean:
    return boolean_ ? 1 : 0;
  case jvObject:
  case jvArray:
    RaiseValueTypeError(kind_, jvNumber);
  default:
    return 0;
  }
}

TJsonObject &TJsonValue::ReadAsObject() {
  // An unset value turns into an empty object when read; a null one does not and raises.
  if (kind_ == jvNone)
    return SetObject();
  if (kind_ != jvObject)
    RaiseValueTypeError(kind_, jvObject);
  return *object_;
}

void TJsonValue::SetText(std::string value) {
  Reset();
  kind_ = jvString;
  text_ = std::move(value);
}

void TJsonValue::SetNumber(double value) {
  Reset();
  kind_ = jvNumber;
  number_ = value;
}

void TJsonValue::SetBoolean(bool value) {
  Reset();
  kind_ = jvBoolean;
  boolean_ = value;
}

void TJsonValue::SetNull() {
  Reset();
  kind_ = jvNull;
}

// The object belongs to this value, and the returned reference is good until the next Reset, which
// each setter performs.
TJsonObject &TJsonValue::SetObject() {
  Reset();
  kind_ = jvObject;
  object_ = std::make_unique<TJsonObject>(this);
  return *object_;
}

TJsonArray &TJsonValue::SetArray() {
  Reset();
  kind_ = jvArray;
  array_ = std::make_unique<TJsonArray>(this);
  return *array_;
}

// --- TJsonArray ---

void TJsonArray::ParseText(std::string_view text) {
  Reset();
  text = TrimView(text);
  if (text.size() <= 1 || text.front() != '[' || text.back() != ']')
    RaiseParseError(text);
  // Each item joins the array before it parses: its depth check and error names follow the parent
  // links. After a failure the items read so far remain.
  for (const std::string_view piece : SplitPieces(TrimView(text.substr(1, text.size() - 2)), ','))
    AddItem().ParseText(piece);
}

std::string TJsonArray::ToJsonText() const {
  std::string out = "[";
  for (size_t i = 0; i < items_.size(); ++i)
    out += (i ? "," : "") + items_[i]->ToJsonText();
  return out + "]";
}

void TJsonArray::CopyFrom(const TJsonBase *source) {
  const auto *array = dynamic_cast<const TJsonArray *>(source);
  if (!array)
    RaiseAssignError(source);
  if (array == this)
    return;
  // The copies are gathered aside first, because the source may sit inside this array and would be
  // freed with the old items.
  std::vector<std::unique_ptr<TJsonValue>> items;
  for (const auto &item : array->items_) {
    items.push_back(std::make_unique<TJsonValue>(this));
    items.back()->CopyFrom(item.get());
  }
  items_ = std::move(items);
}

TJsonValue &TJsonArray::AddItem() {
  items_.push_back(std::make_unique<TJsonValue>(this));
  return *items_.back();
}

TJsonValue &TJsonArray::ItemAt(int index) const {
  if (index < 0 || index >= ItemCount())
    runtime::RaiseListIndexError(index);
  return *items_[static_cast<size_t>(index)];
}

// --- TJsonPair ---

TJsonPair::TJsonPair(TJsonObject *parent, std::string name)
    : TJsonBase(parent), name_(std::move(name)), value_(this) {}

void TJsonPair::ParseText(std::string_view text) {
  // A colon inside a string or nested container does not split, so "a":{"b":1} gives exactly two
  // pieces.
  const std::vector<std::string_view> pieces = SplitPieces(text, ':');
  if (pieces.size() != 2)
    RaiseParseError(text);
  const std::string_view name = pieces[0];
  if (name.size() <= 1 || name.front() != '"' || name.back() != '"')
    RaiseParseError(name);
  // The name is set before the value parses so that an error in the value can report it.
  name_ = UnescapeText(name.substr(1, name.size() - 2));
  value_.ParseText(pieces[1]);
}

std::string TJsonPair::ToJsonText() const {
  return "\"" + EscapeText(name_) + "\":" + value_.ToJsonText();
}

void TJsonPair::CopyFrom(const TJsonBase *source) {
  const auto *pair = dynamic_cast<const TJsonPair *>(source);
  if (!pair)
    RaiseAssignError(source);
  if (pair == this)
    return;
  value_.CopyFrom(&pair->value_);
  name_ = pair->name_;
}

// --- TJsonObject ---

void TJsonObject::ParseText(std::string_view text) {
  Reset();
  text = TrimView(text);
  if (text.size() <= 1 || text.front() != '{' || text.back() != '}')
    RaiseParseError(text);
  for (const std::string_view piece : SplitPieces(TrimView(text.substr(1, text.size() - 2)), ','))
    AddPair("").ParseText(piece);
}

std::string TJsonObject::ToJsonText() const {
  std::string out = "{";
  for (size_t i = 0; i < pairs_.size(); ++i)
    out += (i ? "," : "") + pairs_[i]->ToJsonText();
  return out + "}";
}

void TJsonObject::CopyFrom(const TJsonBase *source) {
  const auto *object = dynamic_cast<const TJsonObject *>(source);
  if (!object)
    RaiseAssignError(source);
  if (object == this)
    return;
  std::vector<std::unique_ptr<TJsonPair>> pairs;
  for (const auto &pair : object->pairs_) {
    pairs.push_back(std::make_unique<TJsonPair>(this, ""));
    pairs.back()->CopyFrom(pair.get());
  }
  pairs_ = std::move(pairs);
}

TJsonPair &TJsonObject::AddPair(std::string name) {
  pairs_.push_back(std::make_unique<TJsonPair>(this, std::move(name)));
  return *pairs_.back();
}

// Ignores case and answers the first match: with {"a":1,"A":2} the name "A" gives index 0.
int TJsonObject::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < pairs_.size(); ++i)
    if (runtime::SameText(pairs_[i]->Name(), name))
      return static_cast<int>(i);
  return -1;
}

TJsonPair &TJsonObject::PairAt(int index) const {
  if (index < 0 || index >= PairCount())
    runtime::RaiseListIndexError(index);
  return *pairs_[static_cast<size_t>(index)];
}

// --- the facade ---

std::string TVektJSONValueAs::TextOf(const TJsonValue *value) {
  // A missing field and a null one look the same to the caller: both give the empty text.
  return !value || value->IsNullValue() ? "" : value->ReadAsText();
}

int TVektJSONValueAs::IntegerOf(const TJsonValue *value) {
  return !value || value->IsNullValue() ? 0 : value->ReadAsInteger();
}

TVektJSONObject::TVektJSONObject(TJsonObject *object) : json_(object) {}

// The raw pointer must be read before the move empties object, which needs json_ declared ahead of
// owned_ in the class.
TVektJSONObject::TVektJSONObject(std::unique_ptr<TJsonObject> object)
    : json_(object.get()), owned_(std::move(object)) {}

// The wrappers handed out go first, the last one first, then the object.
TVektJSONObject::~TVektJSONObject() {
  while (!contextos_.empty())
    contextos_.pop_back();
}

TJsonValue *TVektJSONObject::FindValue(std::string_view name) const {
  const int index = json_->IndexOfName(name);
  return index < 0 ? nullptr : &json_->PairAt(index).Value();
}

std::string TVektJSONObject::StringValue(std::string_view name) const {
  return TVektJSONValueAs::TextOf(FindValue(name));
}

int TVektJSONObject::IntegerValue(std::string_view name) const {
  return TVektJSONValueAs::IntegerOf(FindValue(name));
}

// The wrapper borrows the child object, so changes made through it show in this tree. It stays in
// contextos_ until this object is destroyed, and so must not be freed by the caller or used after
// that.
TVektJSONObject *TVektJSONObject::ObjectValue(std::string_view name) {
  TJsonValue *value = FindValue(name);
  if (!value || value->IsNullValue())
    return nullptr;
  auto wrapper = std::make_unique<TVektJSONObject>(&value->ReadAsObject());
  contextos_.push_back(std::move(wrapper));
  return static_cast<TVektJSONObject *>(contextos_.back().get());
}

std::string TVektJSONObject::ToText() const {
  return json_->ToJsonText();
}

TVektJSONArray::TVektJSONArray() : json_(nullptr), owned_(std::make_unique<TJsonArray>(nullptr)) {
  json_ = owned_.get();
}

std::unique_ptr<TVektJSONArray> TVektJSONArray::CreateWrapping(TJsonArray *array) {
  if (!array)
    return std::make_unique<TVektJSONArray>();
  return std::unique_ptr<TVektJSONArray>(new TVektJSONArray(array));
}

std::unique_ptr<TVektJSONArray> TVektJSONArray::FromText(std::string_view text) {
  auto wrapper = std::make_unique<TVektJSONArray>();
  wrapper->json_->ParseText(text); // a failure frees the half-built array with the wrapper
  return wrapper;
}

TVektJSONArray::~TVektJSONArray() {
  while (!contextos_.empty())
    contextos_.pop_back();
}

TVektJSONObject *TVektJSONArray::ObjectAt(int index) {
  // Works on a copy made through text, unlike ObjectValue: changes to the result do not reach the
  // array. An item that is not an object raises a parse error here, a bad index a list index
  // error.
  auto object = std::make_unique<TJsonObject>(nullptr);
  object->ParseText(json_->ItemAt(index).ToJsonText());
  contextos_.push_back(std::make_unique<TVektJSONObject>(std::move(object)));
  return static_cast<TVektJSONObject *>(contextos_.back().get());
}

std::string TVektJSONArray::ToText() const {
  return json_->ToJsonText();
}
} // namespace vekt::base
