#pragma once

#include "db/core/object.h"
#include "db/core/variant.h"
#include "platform/runtime/exception.h"

#include <memory>
#include <string>
#include <vector>

// What an expression reads: named variables, and functions called on the
// evaluator's stack.
namespace vekt::db {
/// An error of evaluating an expression.
class TDbExpressionError : public runtime::Exception {
public:
  using runtime::Exception::Exception;
};

/// The evaluator's stack of values; it grows in steps of 100 and keeps its
/// room when cleared, so one stack serves every evaluation of a filter.
class TDbExecutionStack {
public:
  TDbExecutionStack() : values_(kGrowth) {}

  /// Stores a copy of \p value on top.
  void Push(const TDbVariant &value);
  /// Removes and answers the top value. \throws TDbExpressionError "Stack is empty".
  TDbVariant Pop();
  /// The value \p index places below the top (0 is the top), left in place.
  /// \throws TDbExpressionError "Stack is empty" beyond the bottom.
  const TDbVariant &GetParameter(int index) const;
  void Clear() { count_ = 0; }
  int GetCount() const { return count_; }
  int GetCapacity() const { return static_cast<int>(values_.size()); }

private:
  static constexpr int kGrowth = 100;
  std::vector<TDbVariant> values_; // its size is the capacity
  int count_ = 0;
};

/// A variable: its name upper-cased, and its value.
struct TDbVariable {
  std::string Name;
  TDbVariant Value;
};

/// Named values, found whatever the letter case of the name.
class IDbVariablesList : public virtual IInterface {
public:
  virtual int GetCount() const = 0;
  /// The upper-cased name at \p index.
  virtual std::string GetName(int index) const = 0;
  virtual TDbVariant GetValue(int index) const = 0;
  virtual void SetValue(int index, const TDbVariant &value) = 0;
  /// Null when no variable has that name.
  virtual TDbVariant GetValueByName(const std::string &name) const = 0;
  /// Adds the variable when no variable has that name.
  virtual void SetValueByName(const std::string &name, const TDbVariant &value) = 0;
  /// \throws runtime::Exception "Variable \"%s\" already exists".
  virtual void Add(const std::string &name, const TDbVariant &value) = 0;
  virtual void Remove(const std::string &name) = 0;
  /// The index of \p name, or -1.
  virtual int FindByName(const std::string &name) const = 0;
  /// Every value becomes null; the names stay.
  virtual void ClearValues() = 0;
  virtual void Clear() = 0;
};

/// Variables in the order they were added. Indexes are not checked: they
/// come from GetCount and FindByName.
class TDbVariablesList : public TDbAbstractObject, public virtual IDbVariablesList {
public:
  int GetCount() const override { return static_cast<int>(variables_.size()); }
  std::string GetName(int index) const override;
  TDbVariant GetValue(int index) const override;
  void SetValue(int index, const TDbVariant &value) override;
  TDbVariant GetValueByName(const std::string &name) const override;
  void SetValueByName(const std::string &name, const TDbVariant &value) override;
  void Add(const std::string &name, const TDbVariant &value) override;
  void Remove(const std::string &name) override;
  int FindByName(const std::string &name) const override;
  void ClearValues() override;
  void Clear() override { variables_.clear(); }

private:
  std::vector<TDbVariable> variables_;
};

/// A function an expression calls. On entry the stack holds the arguments in
/// order of writing and the argument count on top: position 0 is the count,
/// position 1 the last argument, position n the first. The function leaves
/// the stack as it found it; the evaluator removes the arguments.
class IDbFunction : public virtual IInterface {
public:
  virtual std::string GetName() const = 0;
  virtual TDbVariant Execute(TDbExecutionStack &stack,
                             const IDbVariantManager &variantManager) const = 0;
};

class TDbAbstractFunction : public TDbAbstractObject, public virtual IDbFunction {
public:
  explicit TDbAbstractFunction(std::string name) : name_(std::move(name)) {}
  std::string GetName() const override { return name_; }

private:
  std::string name_;
};

class IDbFunctionsList : public virtual IInterface {
public:
  virtual int GetCount() const = 0;
  virtual std::string GetName(int index) const = 0;
  virtual std::shared_ptr<IDbFunction> GetFunction(int index) const = 0;
  /// Does nothing when a function of that name is in the list already.
  virtual void Add(std::shared_ptr<IDbFunction> function) = 0;
  virtual void Remove(const std::string &name) = 0;
  /// The index of the function named \p name in any letter case, or -1.
  virtual int FindByName(const std::string &name) const = 0;
  virtual void Clear() = 0;
};

class TDbFunctionsList : public TDbAbstractObject, public virtual IDbFunctionsList {
public:
  int GetCount() const override { return static_cast<int>(functions_.size()); }
  std::string GetName(int index) const override;
  std::shared_ptr<IDbFunction> GetFunction(int index) const override;
  void Add(std::shared_ptr<IDbFunction> function) override;
  void Remove(const std::string &name) override;
  int FindByName(const std::string &name) const override;
  void Clear() override { functions_.clear(); }

private:
  std::vector<std::shared_ptr<IDbFunction>> functions_;
};

/// The 28 built-in functions: TIME, EMPTY, MIN, MAX, IIF, SUM, E, PI, RND,
/// ABS, ACOS, ASIN, ATAN, CEIL, FLOOR, COS, SIN, TAN, EXP, LOG, LOG10, ROUND,
/// SQR, UPPER, LOWER, CONCAT, SUBSTR, STRPOS. A mathematical function given
/// an argument outside its domain, or whose result no float holds, raises the
/// runtime's EMathError family; it never answers NaN or an infinity.
class TDbDefaultFunctionsList : public TDbFunctionsList {
public:
  TDbDefaultFunctionsList();
};

/// The argument count on top of \p stack. \throws runtime::ERangeError when
/// it does not fit 32 bits.
int ParamsCount(const TDbExecutionStack &stack);
/// The argument count on top of \p stack. \throws TDbExpressionError "%d
/// parameters were expected but %d were found" unless it is \p expected.
int CheckParamsCount(const TDbExecutionStack &stack, int expected);
} // namespace vekt::db
