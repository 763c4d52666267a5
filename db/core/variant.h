#pragma once

#include "db/core/object.h"
#include "db/core/utilities.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/variant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The loose values of the database library and the two managers that convert
// and combine them: the strict one converts only between related kinds, the
// lenient one reads and writes text too.
namespace vekt::db {
enum class TDbVariantType : uint8_t {
  vtNull,
  vtBoolean,
  vtInteger,
  vtFloat,
  vtString,
  vtUnicodeString,
  vtDateTime,
  vtPointer,
  vtInterface
};

/// A tagged value: VType says which field holds it; the others keep whatever
/// they held. Copies share the interface reference.
struct TDbVariant {
  TDbVariantType VType = TDbVariantType::vtNull;
  bool VBoolean = false;
  int64_t VInteger = 0;
  Extended VFloat = 0;
  std::string VString;
  std::u16string VUnicodeString;
  runtime::TDateTime VDateTime;
  void *VPointer = nullptr;
  std::shared_ptr<IInterface> VInterface;
};

using TDbVariantDynArray = std::vector<TDbVariant>;

/// "Types mismatch" and "Unsupported operation".
class EDbVariantException : public runtime::Exception {
public:
  using runtime::Exception::Exception;
};

class IDbVariantManager : public virtual IInterface {
public:
  virtual bool IsNull(const TDbVariant &value) const = 0;
  virtual void SetNull(TDbVariant &value) const = 0;
  /// \throws EDbVariantException "Types mismatch" for a pair the manager
  /// does not convert.
  virtual TDbVariant Convert(const TDbVariant &value, TDbVariantType type) const = 0;
  virtual void Assign(const TDbVariant &source, TDbVariant &destination) const = 0;
  virtual TDbVariant Clone(const TDbVariant &value) const = 0;
  /// By \p value1's kind, \p value2 converted to it: negative, 0 or positive.
  virtual int Compare(const TDbVariant &value1, const TDbVariant &value2) const = 0;

  virtual bool GetAsBoolean(const TDbVariant &value) const = 0;
  virtual int64_t GetAsInteger(const TDbVariant &value) const = 0;
  virtual Extended GetAsFloat(const TDbVariant &value) const = 0;
  virtual std::string GetAsString(const TDbVariant &value) const = 0;
  virtual std::u16string GetAsUnicodeString(const TDbVariant &value) const = 0;
  virtual runtime::TDateTime GetAsDateTime(const TDbVariant &value) const = 0;
  virtual void *GetAsPointer(const TDbVariant &value) const = 0;
  virtual std::shared_ptr<IInterface> GetAsInterface(const TDbVariant &value) const = 0;

  virtual void SetAsBoolean(TDbVariant &value, bool data) const = 0;
  virtual void SetAsInteger(TDbVariant &value, int64_t data) const = 0;
  virtual void SetAsFloat(TDbVariant &value, Extended data) const = 0;
  virtual void SetAsString(TDbVariant &value, const std::string &data) const = 0;
  virtual void SetAsUnicodeString(TDbVariant &value, const std::u16string &data) const = 0;
  virtual void SetAsDateTime(TDbVariant &value, runtime::TDateTime data) const = 0;
  virtual void SetAsPointer(TDbVariant &value, void *data) const = 0;
  virtual void SetAsInterface(TDbVariant &value, std::shared_ptr<IInterface> data) const = 0;

  /// Dispatched on \p value1's kind; a null \p value1 gives null.
  /// \throws EDbVariantException "Unsupported operation"; the runtime's
  /// arithmetic errors as the platform's would: EIntError (a division or
  /// remainder by zero, an integer result out of range), EMathError (a
  /// float division by zero, one out of range).
  virtual TDbVariant OpAdd(const TDbVariant &value1, const TDbVariant &value2) const = 0;
  virtual TDbVariant OpSub(const TDbVariant &value1, const TDbVariant &value2) const = 0;
  virtual TDbVariant OpMul(const TDbVariant &value1, const TDbVariant &value2) const = 0;
  virtual TDbVariant OpDiv(const TDbVariant &value1, const TDbVariant &value2) const = 0;
  virtual TDbVariant OpMod(const TDbVariant &value1, const TDbVariant &value2) const = 0;
  virtual TDbVariant OpPow(const TDbVariant &value1, const TDbVariant &value2) const = 0;
  virtual TDbVariant OpAnd(const TDbVariant &value1, const TDbVariant &value2) const = 0;
  virtual TDbVariant OpOr(const TDbVariant &value1, const TDbVariant &value2) const = 0;
  virtual TDbVariant OpXor(const TDbVariant &value1, const TDbVariant &value2) const = 0;
  virtual TDbVariant OpNot(const TDbVariant &value) const = 0;
  virtual TDbVariant OpNegative(const TDbVariant &value) const = 0;
  /// Compare against 0, as a vtBoolean value.
  virtual TDbVariant OpEqual(const TDbVariant &value1, const TDbVariant &value2) const = 0;
  virtual TDbVariant OpNotEqual(const TDbVariant &value1, const TDbVariant &value2) const = 0;
  virtual TDbVariant OpMore(const TDbVariant &value1, const TDbVariant &value2) const = 0;
  virtual TDbVariant OpLess(const TDbVariant &value1, const TDbVariant &value2) const = 0;
  virtual TDbVariant OpMoreEqual(const TDbVariant &value1, const TDbVariant &value2) const = 0;
  virtual TDbVariant OpLessEqual(const TDbVariant &value1, const TDbVariant &value2) const = 0;
};

/// The strict manager. Integer add, multiply and negate out of range raise
/// runtime::EIntOverflow, integer division by zero runtime::EDivByZero, float
/// division by zero runtime::EZeroDivide; subtraction wraps.
class TDbDefaultVariantManager : public virtual IDbVariantManager {
public:
  bool IsNull(const TDbVariant &value) const override;
  void SetNull(TDbVariant &value) const override;
  TDbVariant Convert(const TDbVariant &value, TDbVariantType type) const override;
  void Assign(const TDbVariant &source, TDbVariant &destination) const override;
  TDbVariant Clone(const TDbVariant &value) const override;
  int Compare(const TDbVariant &value1, const TDbVariant &value2) const override;

  bool GetAsBoolean(const TDbVariant &value) const override;
  int64_t GetAsInteger(const TDbVariant &value) const override;
  Extended GetAsFloat(const TDbVariant &value) const override;
  std::string GetAsString(const TDbVariant &value) const override;
  std::u16string GetAsUnicodeString(const TDbVariant &value) const override;
  runtime::TDateTime GetAsDateTime(const TDbVariant &value) const override;
  void *GetAsPointer(const TDbVariant &value) const override;
  std::shared_ptr<IInterface> GetAsInterface(const TDbVariant &value) const override;

  void SetAsBoolean(TDbVariant &value, bool data) const override;
  void SetAsInteger(TDbVariant &value, int64_t data) const override;
  void SetAsFloat(TDbVariant &value, Extended data) const override;
  void SetAsString(TDbVariant &value, const std::string &data) const override;
  void SetAsUnicodeString(TDbVariant &value, const std::u16string &data) const override;
  void SetAsDateTime(TDbVariant &value, runtime::TDateTime data) const override;
  void SetAsPointer(TDbVariant &value, void *data) const override;
  void SetAsInterface(TDbVariant &value, std::shared_ptr<IInterface> data) const override;

  TDbVariant OpAdd(const TDbVariant &value1, const TDbVariant &value2) const override;
  TDbVariant OpSub(const TDbVariant &value1, const TDbVariant &value2) const override;
  TDbVariant OpMul(const TDbVariant &value1, const TDbVariant &value2) const override;
  TDbVariant OpDiv(const TDbVariant &value1, const TDbVariant &value2) const override;
  TDbVariant OpMod(const TDbVariant &value1, const TDbVariant &value2) const override;
  TDbVariant OpPow(const TDbVariant &value1, const TDbVariant &value2) const override;
  TDbVariant OpAnd(const TDbVariant &value1, const TDbVariant &value2) const override;
  TDbVariant OpOr(const TDbVariant &value1, const TDbVariant &value2) const override;
  TDbVariant OpXor(const TDbVariant &value1, const TDbVariant &value2) const override;
  TDbVariant OpNot(const TDbVariant &value) const override;
  TDbVariant OpNegative(const TDbVariant &value) const override;
  TDbVariant OpEqual(const TDbVariant &value1, const TDbVariant &value2) const override;
  TDbVariant OpNotEqual(const TDbVariant &value1, const TDbVariant &value2) const override;
  TDbVariant OpMore(const TDbVariant &value1, const TDbVariant &value2) const override;
  TDbVariant OpLess(const TDbVariant &value1, const TDbVariant &value2) const override;
  TDbVariant OpMoreEqual(const TDbVariant &value1, const TDbVariant &value2) const override;
  TDbVariant OpLessEqual(const TDbVariant &value1, const TDbVariant &value2) const override;
};

/// The lenient manager: only Convert differs, and every other operation
/// converts through it.
class TDbSoftVariantManager : public TDbDefaultVariantManager {
public:
  TDbVariant Convert(const TDbVariant &value, TDbVariantType type) const override;
};

/// The process-wide managers and null value, made on first use.
const std::shared_ptr<IDbVariantManager> &DefaultVariantManager();
const std::shared_ptr<IDbVariantManager> &SoftVariantManager();
const TDbVariant &NullVariantValue();

class IDbAnyValue : public virtual IDbObject {
public:
  virtual bool IsNull() const = 0;
  virtual TDbVariant GetValue() const = 0;
  virtual bool GetBoolean() const = 0;
  virtual int64_t GetInteger() const = 0;
  virtual Extended GetFloat() const = 0;
  virtual std::string GetString() const = 0;
  virtual std::u16string GetUnicodeString() const = 0;
  virtual runtime::TDateTime GetDateTime() const = 0;
};

/// A value boxed as an object, so that it can be a collection item or a map
/// key: collections find it by value. Its getters convert leniently.
class TDbAnyValue : public TDbAbstractObject,
                    public virtual IDbAnyValue,
                    public virtual IDbClonnable,
                    public virtual IDbComparable {
public:
  explicit TDbAnyValue(TDbVariant value) : value_(std::move(value)) {}
  static std::shared_ptr<TDbAnyValue> Create(const TDbVariant &value);
  /// The text as a vtString value.
  static std::shared_ptr<TDbAnyValue> CreateWithString(const std::string &text);

  /// Equal values by the lenient Compare when \p other is a boxed value;
  /// identity otherwise.
  bool Equals(const std::shared_ptr<IInterface> &other) const override;
  std::shared_ptr<IDbObject> Clone() const override;
  /// GetString.
  std::string ToString() const override;

  bool IsNull() const override;
  TDbVariant GetValue() const override { return value_; }
  bool GetBoolean() const override;
  int64_t GetInteger() const override;
  Extended GetFloat() const override;
  std::string GetString() const override;
  std::u16string GetUnicodeString() const override;
  runtime::TDateTime GetDateTime() const override;

private:
  TDbVariant value_;
};

/// To the runtime's variant: an integer outside -2147483646 .. 2147483646
/// becomes its decimal text; a pointer its address as an integer; an
/// interface a shared reference; null the null variant.
runtime::Variant DbVariantToPlatformVariant(const TDbVariant &value);
/// An array with bounds 0 .. n-1 of varVariant elements.
runtime::Variant DbVariantArrayToPlatformVariant(const TDbVariantDynArray &values);
/// From the runtime's variant; empty, null, arrays and anything else unknown
/// give null.
TDbVariant PlatformVariantToZVariant(const runtime::Variant &value);
/// One element per index of an array; any other variant gives one element.
TDbVariantDynArray PlatformVariantToZVariantArray(const runtime::Variant &value);

/// A boolean variant.
inline TDbVariant Boolean(bool data) {
  TDbVariant v;
  v.VType = TDbVariantType::vtBoolean;
  v.VBoolean = data;
  return v;
}
} // namespace vekt::db
