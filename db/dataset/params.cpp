/*
 * Holds the parameters of a statement and converts their values to and from variants. Each
 * parameter is a shared object, so the list can be rebuilt while a caller still holds one of them.
 * Reshape carries objects over by name and remembers the dropped ones weakly, so it can hand the
 * same object back if the name returns while somebody holds it. Lookups compare names without
 * letter case and take the first match.
 */
#include "db/dataset/params.h"

#include "db/dataset/db_error.h"
#include "platform/runtime/format.h"
#include "platform/runtime/object_list.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <limits>

namespace vekt::db::dataset {
TParam::TParam(std::string name, TFieldType dataType, TParamType paramType)
    : Name(std::move(name)), DataType(dataType), ParamType(paramType) {}

// Replaces even a known data type, where SetValue would keep it.
void TParam::Set(TFieldType type, runtime::Variant value) {
  DataType = type;
  value_ = std::move(value);
}

static TFieldType TypeOfValue(const runtime::Variant &value) {
  using namespace runtime;
  switch (value.VarType()) {
  case varBoolean:
    return ftBoolean;
  // 7 becomes ftInteger, while 3000000000 does not fit an int and becomes ftLargeint.
  case varInt64: {
    const int64_t number = value.AsInt64();
    return number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()
               ? ftLargeint
               : ftInteger;
  }
  case varDouble:
    return ftFloat;
  case varCurrency:
    return ftCurrency;
  case varDate:
    return ftDateTime;
  case varString:
    return ftString;
  case varOleStr:
    return ftWideString;
  default:
    return ftUnknown;
  }
}

// The first typed value decides: after 5 the type is ftInteger, and a later 3000000000 leaves it
// so. An empty variant is stored as null.
void TParam::SetValue(const runtime::Variant &value) {
  if (DataType == ftUnknown)
    DataType = TypeOfValue(value);
  value_ = value.IsEmpty() ? runtime::Null() : value;
}

std::string TParam::AsString() const {
  return IsNull() ? "" : value_.AsString();
}
int TParam::AsInteger() const {
  return IsNull() ? 0 : value_.AsInteger();
}
int64_t TParam::AsLargeInt() const {
  return IsNull() ? 0 : value_.AsInt64();
}
double TParam::AsFloat() const {
  return IsNull() ? 0 : value_.AsDouble();
}
runtime::Currency TParam::AsCurrency() const {
  return IsNull() ? runtime::Currency() : value_.AsCurrency();
}
runtime::TDateTime TParam::AsDateTime() const {
  return IsNull() ? runtime::TDateTime() : value_.AsDateTime();
}
bool TParam::AsBoolean() const {
  return !IsNull() && value_.AsBoolean();
}

void TParam::Assign(const TParam &other) {
  Name = other.Name;
  DataType = other.DataType;
  ParamType = other.ParamType;
  value_ = other.value_;
}

TParam &TParams::operator[](int index) const {
  if (index < 0 || index >= Count())
    runtime::RaiseListIndexError(index);
  return *items_[index];
}

// Duplicate names are not refused; a lookup by name then reaches the first one, and the others
// only by index.
TParam &TParams::CreateParam(TFieldType dataType, const std::string &name, TParamType paramType) {
  items_.push_back(std::make_shared<TParam>(name, dataType, paramType));
  return *items_.back();
}

TParam *TParams::FindParam(const std::string &name) const {
  for (const auto &param : items_)
    if (runtime::AnsiSameText(param->Name, name))
      return param.get();
  return nullptr;
}

TParam &TParams::ParamByName(const std::string &name) const {
  TParam *param = FindParam(name);
  if (!param)
    DatabaseError(runtime::Format(SParameterNotFound, name));
  return *param;
}

std::shared_ptr<TParam> TParams::HoldParam(const std::string &name) const {
  const TParam *param = &ParamByName(name);
  // Searches by address for the pointer that owns the object. ParamByName has already thrown for a
  // missing name, so there is always a match to dereference.
  return *std::find_if(items_.begin(), items_.end(),
                       [&](const std::shared_ptr<TParam> &item) { return item.get() == param; });
}

// The copies are new objects, so a plain reference to one of the former parameters does not carry
// over to its replacement.
void TParams::Assign(const TParams &other) {
  std::vector<std::shared_ptr<TParam>> copy;
  for (const auto &param : other.items_) {
    copy.push_back(std::make_shared<TParam>());
    copy.back()->Assign(*param);
  }
  items_ = std::move(copy);
}

void TParams::AssignValues(const TParams &values) {
  for (const auto &source : values.items_)
    if (TParam *target = FindParam(source->Name)) {
      // The type goes first, so SetValue infers one only if the source's type is unknown. The
      // target keeps its direction.
      target->DataType = source->DataType;
      target->SetValue(source->Value());
    }
}

std::shared_ptr<TParam> TParams::TakeOut(std::vector<std::shared_ptr<TParam>> &from,
                                         const std::string &name) {
  for (auto param = from.begin(); param != from.end(); ++param)
    if (runtime::AnsiSameText((*param)->Name, name)) {
      // The pointer is moved out before erase destroys its element.
      std::shared_ptr<TParam> taken = std::move(*param);
      from.erase(param);
      return taken;
    }
  return nullptr;
}

std::shared_ptr<TParam> TParams::TakeOutRetired(const std::string &name) {
  for (auto held = retired_.begin(); held != retired_.end(); ++held)
    if (std::shared_ptr<TParam> param = held->lock();
        param && runtime::AnsiSameText(param->Name, name)) {
      retired_.erase(held);
      return param;
    }
  return nullptr;
}

// From a and b, reshaping to B and c keeps the object of b under its new spelling, creates c and
// retires a. A name listed twice gets a second, new parameter, as the first use has already taken
// the object out.
void TParams::Reshape(const std::vector<std::string> &names) {
  // Drops entries nobody holds any more, which keeps the list from growing with each reshape.
  std::erase_if(retired_, [](const std::weak_ptr<TParam> &held) { return held.expired(); });
  std::vector<std::shared_ptr<TParam>> reshaped;
  for (const std::string &name : names) {
    std::shared_ptr<TParam> param = TakeOut(items_, name);
    if (!param) {
      param = TakeOutRetired(name);
      // Resets the object in place, so whoever holds it sees the cleared parameter too.
      if (param)
        *param = TParam(); // a name that went and came back starts anew
      else
        param = std::make_shared<TParam>();
    }
    param->Name = name;
    reshaped.push_back(std::move(param));
  }
  // Left with the last reference here, a parameter goes with the items.
  retired_.insert(retired_.end(), items_.begin(), items_.end());
  items_ = std::move(reshaped);
}

void TParams::SetParamValues(const std::string &names,
                             const std::vector<runtime::Variant> &values) {
  // All names are resolved and the counts compared before any value is set, so a missing name or a
  // wrong count leaves every parameter unchanged.
  std::vector<TParam *> targets;
  for (const std::string &name : SplitNames(names))
    targets.push_back(&ParamByName(name));
  if (targets.size() != values.size())
    DatabaseError(SKeyValueCount);
  for (size_t i = 0; i < targets.size(); ++i)
    targets[i]->SetValue(values[i]);
}
} // namespace vekt::db::dataset
