#pragma once

#include "db/dataset/field_types.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/variant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vekt::db::dataset {
/// What a parameter carries: a value in, a value out, both, or a result.
enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

/// One named parameter of a statement. Each typed setter sets the data type
/// too; Clear keeps it.
class TParam {
public:
  TParam(std::string name = "", TFieldType dataType = ftUnknown, TParamType paramType = ptUnknown);

  std::string Name;
  TFieldType DataType;
  TParamType ParamType;

  bool IsNull() const { return value_.IsNull() || value_.IsEmpty(); }
  /// Null, keeping the data type.
  void Clear() { value_ = runtime::Null(); }
  const runtime::Variant &Value() const { return value_; }
  /// An unknown data type becomes the value's (an integer beyond 32 bits
  /// large-integer); a known one stays.
  void SetValue(const runtime::Variant &value);

  // Reading a null parameter gives the type's empty value ('', 0, False).
  std::string AsString() const;
  void SetAsString(const std::string &value) { Set(ftString, value); }
  int AsInteger() const;
  void SetAsInteger(int value) { Set(ftInteger, value); }
  void SetAsSmallInt(int value) { Set(ftSmallint, value); }
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value) { Set(ftLargeint, value); }
  double AsFloat() const;
  void SetAsFloat(double value) { Set(ftFloat, value); }
  runtime::Currency AsCurrency() const;
  void SetAsCurrency(runtime::Currency value) { Set(ftCurrency, value); }
  runtime::TDateTime AsDateTime() const;
  void SetAsDate(runtime::TDateTime value) { Set(ftDate, value); }
  void SetAsTime(runtime::TDateTime value) { Set(ftTime, value); }
  void SetAsDateTime(runtime::TDateTime value) { Set(ftDateTime, value); }
  bool AsBoolean() const;
  void SetAsBoolean(bool value) { Set(ftBoolean, value); }
  std::string AsMemo() const { return AsString(); }
  void SetAsMemo(const std::string &value) { Set(ftMemo, value); }
  /// The bytes of a blob, as a text of the same bytes.
  std::string AsBlob() const { return AsString(); }
  void SetAsBlob(const std::string &bytes) { Set(ftBlob, bytes); }

  /// Name, types and value of \p other.
  void Assign(const TParam &other);

private:
  void Set(TFieldType type, runtime::Variant value);
  runtime::Variant value_ = runtime::Null();
};

/// The parameters of a statement, in order; names compare without letter case.
class TParams {
public:
  TParams() = default;
  TParams(const TParams &other) { Assign(other); }
  TParams &operator=(const TParams &other) {
    if (this != &other)
      Assign(other);
    return *this;
  }

  int Count() const { return static_cast<int>(items_.size()); }
  /// \throws runtime::EListError outside 0 .. Count - 1.
  TParam &operator[](int index) const;
  TParam &Items(int index) const { return (*this)[index]; }
  /// A new parameter at the end.
  TParam &CreateParam(TFieldType dataType, const std::string &name, TParamType paramType);
  TParam *FindParam(const std::string &name) const;
  /// \throws EDatabaseError "Parâmetro '%s' não encontrado".
  TParam &ParamByName(const std::string &name) const;
  /// ParamByName, held: the object lives as long as the pointer, whatever
  /// Reshape does with its name.
  std::shared_ptr<TParam> HoldParam(const std::string &name) const;
  void Clear() { items_.clear(); }
  /// Makes these exactly the parameters \p names, in that order. A name
  /// already here (letter case ignored) keeps its object, with its data
  /// type, direction and value, spelled now as in \p names. A parameter
  /// whose name goes lives on only while a HoldParam pointer holds it (a
  /// plain reference to it is then left dangling); should the name come
  /// back meanwhile, that object returns, cleared.
  void Reshape(const std::vector<std::string> &names);
  /// A copy of every parameter of \p other, replacing these.
  void Assign(const TParams &other);
  /// For each parameter of \p values, the one of the same name here (if any)
  /// takes its data type and value.
  void AssignValues(const TParams &values);
  /// The value of the parameter \p name. \throws EDatabaseError when missing.
  runtime::Variant ParamValue(const std::string &name) const { return ParamByName(name).Value(); }
  /// Sets the parameters named in \p names (separated by ';') to \p values,
  /// one each. \throws EDatabaseError for a missing name or a count mismatch.
  void SetParamValues(const std::string &names, const std::vector<runtime::Variant> &values);

private:
  /// Takes the parameter \p name out of \p from; null when absent.
  static std::shared_ptr<TParam> TakeOut(std::vector<std::shared_ptr<TParam>> &from,
                                         const std::string &name);
  /// Takes the parameter \p name out of those Reshape left out; null when
  /// absent or no longer held.
  std::shared_ptr<TParam> TakeOutRetired(const std::string &name);

  std::vector<std::shared_ptr<TParam>> items_;
  /// Parameters Reshape left out, reached only through what still holds
  /// them: as many as the caller keeps, never the names of every text.
  std::vector<std::weak_ptr<TParam>> retired_;
};
} // namespace vekt::db::dataset
