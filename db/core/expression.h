#pragma once

#include "db/core/expression_functions.h"
#include "db/core/expression_parser.h"

#include <memory>
#include <string>

// The expression object: a parsed text evaluated over variables and
// functions. Datasets keep one for their filter.
namespace vekt::db {
class IDbExpression : public virtual IInterface {
public:
  virtual std::shared_ptr<IDbTokenizer> GetTokenizer() const = 0;
  virtual void SetTokenizer(std::shared_ptr<IDbTokenizer> tokenizer) = 0;
  /// The trimmed text.
  virtual std::string GetExpression() const = 0;
  /// Parses \p text and, with auto-variables on, adds its names to the
  /// default variables (null values; existing values stay).
  /// \throws TDbParseError and the parser's conversion errors.
  virtual void SetExpression(const std::string &text) = 0;
  virtual std::shared_ptr<IDbVariantManager> GetVariantManager() const = 0;
  virtual void SetVariantManager(std::shared_ptr<IDbVariantManager> manager) = 0;
  virtual std::shared_ptr<IDbVariablesList> GetDefaultVariables() const = 0;
  virtual void SetDefaultVariables(std::shared_ptr<IDbVariablesList> variables) = 0;
  virtual std::shared_ptr<IDbFunctionsList> GetDefaultFunctions() const = 0;
  virtual void SetDefaultFunctions(std::shared_ptr<IDbFunctionsList> functions) = 0;
  virtual bool GetAutoVariables() const = 0;
  virtual void SetAutoVariables(bool value) = 0;

  /// The value over the default variables and functions.
  /// \throws TDbExpressionError, and the variant manager's and the
  /// functions' errors (EDbVariantException and the runtime's arithmetic
  /// errors: EIntError, EMathError, ERangeError).
  virtual TDbVariant Evaluate() = 0;
  virtual TDbVariant Evaluate2(const IDbVariablesList &variables) = 0;
  virtual TDbVariant Evaluate3(const IDbVariablesList &variables,
                               const IDbFunctionsList &functions) = 0;
  /// On \p stack, which is cleared first and keeps its room afterwards.
  virtual TDbVariant Evaluate4(const IDbVariablesList &variables, const IDbFunctionsList &functions,
                               TDbExecutionStack &stack) = 0;
  /// Adds to \p variables, with null values, the names of the expression
  /// it does not hold yet.
  virtual void CreateVariables(IDbVariablesList &variables) = 0;
  /// Forgets the text and removes every default variable.
  virtual void Clear() = 0;
};

/// Made with the expression tokenizer, no variables, the 28 built-in
/// functions, the lenient variant manager and auto-variables on.
class TDbExpression : public TDbAbstractObject, public virtual IDbExpression {
public:
  TDbExpression();
  /// Parses \p text as SetExpression does.
  explicit TDbExpression(const std::string &text);

  std::shared_ptr<IDbTokenizer> GetTokenizer() const override { return tokenizer_; }
  void SetTokenizer(std::shared_ptr<IDbTokenizer> tokenizer) override;
  std::string GetExpression() const override { return parser_.GetExpression(); }
  void SetExpression(const std::string &text) override;
  std::shared_ptr<IDbVariantManager> GetVariantManager() const override { return variantManager_; }
  void SetVariantManager(std::shared_ptr<IDbVariantManager> manager) override {
    variantManager_ = std::move(manager);
  }
  std::shared_ptr<IDbVariablesList> GetDefaultVariables() const override { return variables_; }
  void SetDefaultVariables(std::shared_ptr<IDbVariablesList> variables) override {
    variables_ = std::move(variables);
  }
  std::shared_ptr<IDbFunctionsList> GetDefaultFunctions() const override { return functions_; }
  void SetDefaultFunctions(std::shared_ptr<IDbFunctionsList> functions) override {
    functions_ = std::move(functions);
  }
  bool GetAutoVariables() const override { return autoVariables_; }
  void SetAutoVariables(bool value) override { autoVariables_ = value; }

  TDbVariant Evaluate() override;
  TDbVariant Evaluate2(const IDbVariablesList &variables) override;
  TDbVariant Evaluate3(const IDbVariablesList &variables,
                       const IDbFunctionsList &functions) override;
  TDbVariant Evaluate4(const IDbVariablesList &variables, const IDbFunctionsList &functions,
                       TDbExecutionStack &stack) override;
  void CreateVariables(IDbVariablesList &variables) override;
  void Clear() override;

private:
  std::shared_ptr<IDbTokenizer> tokenizer_;
  std::shared_ptr<IDbVariablesList> variables_;
  std::shared_ptr<IDbFunctionsList> functions_;
  std::shared_ptr<IDbVariantManager> variantManager_;
  TDbExpressionParser parser_;
  bool autoVariables_ = true;
};
} // namespace vekt::db
