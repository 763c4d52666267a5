/*
 * Runs a parsed expression on a value stack. SetExpression has the parser turn the text into a
 * token list with operands ahead of their operators, and Evaluate, Evaluate2 and Evaluate3 fill in
 * default variables, functions and a stack before handing over to Evaluate4. That method pushes
 * constants and variable values, and replaces operands with results as operators and functions
 * come up. The parsed tokens are kept, so one SetExpression serves repeated evaluations with
 * changing variable values.
 */
#include "db/core/expression.h"

#include "db/core/messages.h"
#include "db/core/utilities.h"
#include "platform/runtime/format.h"

namespace vekt::db {
using enum TDbExpressionTokenType;

// Members are initialized in the order of their declaration, and tokenizer_ is declared before
// parser_, so the parser receives a tokenizer that already exists.
TDbExpression::TDbExpression()
    : tokenizer_(std::make_shared<TDbExpressionTokenizer>()),
      variables_(std::make_shared<TDbVariablesList>()),
      functions_(std::make_shared<TDbDefaultFunctionsList>()),
      variantManager_(std::make_shared<TDbSoftVariantManager>()), parser_(tokenizer_) {}

TDbExpression::TDbExpression(const std::string &text) : TDbExpression() {
  SetExpression(text);
}

void TDbExpression::SetTokenizer(std::shared_ptr<IDbTokenizer> tokenizer) {
  // The parser holds its own reference, so both must change together, or GetTokenizer would report
  // one that parsing does not use.
  tokenizer_ = std::move(tokenizer);
  parser_.SetTokenizer(tokenizer_);
}

void TDbExpression::SetExpression(const std::string &text) {
  // When parsing raises, the default variables have not been touched yet.
  parser_.Parse(text);
  if (autoVariables_)
    CreateVariables(*variables_);
}

void TDbExpression::CreateVariables(IDbVariablesList &variables) {
  // The lookup comes first because TDbVariablesList::Add raises on a name it already holds.
  for (const std::string &name : parser_.GetVariables())
    if (variables.FindByName(name) < 0)
      variables.Add(name, TDbVariant());
}

void TDbExpression::Clear() {
  parser_.Clear();
  // This empties the list object itself, so a list passed to SetDefaultVariables is cleared for
  // its other holders too.
  variables_->Clear();
}

TDbVariant TDbExpression::Evaluate() {
  return Evaluate3(*variables_, *functions_);
}

TDbVariant TDbExpression::Evaluate2(const IDbVariablesList &variables) {
  return Evaluate3(variables, *functions_);
}

TDbVariant TDbExpression::Evaluate3(const IDbVariablesList &variables,
                                    const IDbFunctionsList &functions) {
  TDbExecutionStack stack;
  return Evaluate4(variables, functions, stack);
}

namespace {
// The operators of two operands that are a variant manager's own operations.
struct BinaryOperator {
  TDbExpressionTokenType type;
  TDbVariant (IDbVariantManager::*operation)(const TDbVariant &, const TDbVariant &) const;
};
constexpr BinaryOperator kBinaryOperators[] = {{ttPlus, &IDbVariantManager::OpAdd},
                                               {ttMinus, &IDbVariantManager::OpSub},
                                               {ttStar, &IDbVariantManager::OpMul},
                                               {ttSlash, &IDbVariantManager::OpDiv},
                                               {ttProcent, &IDbVariantManager::OpMod},
                                               {ttPower, &IDbVariantManager::OpPow},
                                               {ttAnd, &IDbVariantManager::OpAnd},
                                               {ttOr, &IDbVariantManager::OpOr},
                                               {ttXor, &IDbVariantManager::OpXor},
                                               {ttEqual, &IDbVariantManager::OpEqual},
                                               {ttNotEqual, &IDbVariantManager::OpNotEqual},
                                               {ttMore, &IDbVariantManager::OpMore},
                                               {ttLess, &IDbVariantManager::OpLess},
                                               {ttEqualMore, &IDbVariantManager::OpMoreEqual},
                                               {ttEqualLess, &IDbVariantManager::OpLessEqual}};

// \p left and \p right are the operands in the order they were written.
TDbVariant ApplyBinaryOperator(const IDbVariantManager &vm, TDbExpressionTokenType type,
                               const TDbVariant &left, const TDbVariant &right) {
  for (const BinaryOperator &op : kBinaryOperators)
    if (op.type == type)
      return (vm.*op.operation)(left, right);
  if (type == ttLike || type == ttNotLike) {
    const bool match = WildcardMatch(vm.GetAsString(right), vm.GetAsString(left));
    // For NOT LIKE the comparison inverts the match: no match gives false == false, which is true.
    return Boolean(match == (type == ttLike));
  }
  throw TDbExpressionError(SInternalError);
}
} // namespace

TDbVariant TDbExpression::Evaluate4(const IDbVariablesList &variables,
                                    const IDbFunctionsList &functions, TDbExecutionStack &stack) {
  const IDbVariantManager &vm = *variantManager_;
  // Values left by an evaluation that raised midway would otherwise upset the final count check.
  stack.Clear();
  for (const TDbExpressionToken &token : parser_.GetResultTokens()) {
    const TDbExpressionTokenType type = token.TokenType;
    if (type == ttConstant) {
      stack.Push(token.Value);
      continue;
    }
    if (type == ttVariable) {
      // Names are read with the default manager, so replacing variantManager_ does not affect
      // lookups.
      const std::string name = DefaultVariantManager()->GetAsString(token.Value);
      int index = variables.FindByName(name);
      if (index < 0)
        throw TDbExpressionError(runtime::Format(SVariableWasNotFound, name));
      stack.Push(variables.GetValue(index));
      continue;
    }
    if (type == ttFunction) {
      const std::string name = DefaultVariantManager()->GetAsString(token.Value);
      int index = functions.FindByName(name);
      if (index < 0)
        throw TDbExpressionError(runtime::Format(SFunctionWasNotFound, name));
      // The function reads its arguments in place and must leave the stack as it found it, because
      // the count is read again afterwards. For MAX(3, 7) the stack holds 3, 7, 2; the loop pops
      // three values and 7 is pushed.
      TDbVariant result = functions.GetFunction(index)->Execute(stack, vm);
      int count = ParamsCount(stack);
      for (int i = 0; i <= count; ++i) // the count, then the arguments
        stack.Pop();
      stack.Push(result);
      continue;
    }
    if (type == ttNot || type == ttUnary || type == ttIsNull || type == ttIsNotNull) {
      TDbVariant value = stack.Pop();
      if (type == ttNot)
        stack.Push(vm.OpNot(value));
      else if (type == ttUnary)
        stack.Push(vm.OpNegative(value));
      else
        stack.Push(Boolean(vm.IsNull(value) == (type == ttIsNull)));
      continue;
    }
    // The right operand was pushed last and comes off first. For 10 - 4 the first Pop gives 4;
    // swapping the two lines would yield -6.
    TDbVariant right = stack.Pop();
    TDbVariant left = stack.Pop();
    stack.Push(ApplyBinaryOperator(vm, type, left, right));
  }
  // A well-formed expression leaves exactly one value. An empty token list leaves none and raises
  // here.
  if (stack.GetCount() != 1)
    throw TDbExpressionError(SInternalError);
  return stack.Pop();
}
} // namespace vekt::db
