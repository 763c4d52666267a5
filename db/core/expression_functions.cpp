/*
 * Supplies what an expression needs while it runs: the value stack, the lists of variables and
 * functions, and the built-in functions. A function finds its argument count on top of the stack,
 * at GetParameter(0), its last argument at 1 and its first at the index equal to the count. The
 * built-ins check that count, read their arguments without popping them and return a value; the
 * evaluator removes the arguments afterwards. TDbDefaultFunctionsList wraps each table entry in a
 * TDbBuiltinFunction and registers it by name.
 */
#include "db/core/expression_functions.h"

#include "db/core/messages.h"
#include "db/core/utilities.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace vekt::db {
void TDbExecutionStack::Push(const TDbVariant &value) {
  // The vector is a pool of slots and count_ is the height in use. Slots are added in steps of
  // kGrowth and stay after a Pop, so a reused stack seldom allocates.
  if (count_ == GetCapacity())
    values_.resize(values_.size() + kGrowth);
  DefaultVariantManager()->Assign(value, values_[static_cast<size_t>(count_)]);
  ++count_;
}

TDbVariant TDbExecutionStack::Pop() {
  if (count_ < 1)
    throw TDbExpressionError(SStackIsEmpty);
  --count_;
  // The value is moved out but its slot remains, to be overwritten by a later Push.
  return std::move(values_[static_cast<size_t>(count_)]);
}

const TDbVariant &TDbExecutionStack::GetParameter(int index) const {
  if (index < 0 || index >= count_)
    throw TDbExpressionError(SStackIsEmpty);
  // Index 0 is the top: with three values, GetParameter(0) reads slot 2 and GetParameter(2) reads
  // slot 0. The reference points into the pool, so it must not be held across a Push, which may
  // move the slots.
  return values_[static_cast<size_t>(count_ - index - 1)];
}

// Here and in GetValue and SetValue the index must lie between 0 and the count less one; test
// FindByName's result for -1 before using it.
std::string TDbVariablesList::GetName(int index) const {
  return variables_[static_cast<size_t>(index)].Name;
}

TDbVariant TDbVariablesList::GetValue(int index) const {
  return variables_[static_cast<size_t>(index)].Value;
}

void TDbVariablesList::SetValue(int index, const TDbVariant &value) {
  variables_[static_cast<size_t>(index)].Value = value;
}

int TDbVariablesList::FindByName(const std::string &name) const {
  // Add stores names in upper case, so converting the sought name alone is enough to ignore case.
  const std::string upper = runtime::AnsiUpperCase(name);
  for (size_t i = 0; i < variables_.size(); ++i)
    if (variables_[i].Name == upper)
      return static_cast<int>(i);
  return -1;
}

// An unknown name gives a null value, just like a variable that holds null; use FindByName to tell
// them apart.
TDbVariant TDbVariablesList::GetValueByName(const std::string &name) const {
  int index = FindByName(name);
  return index >= 0 ? GetValue(index) : TDbVariant();
}

void TDbVariablesList::SetValueByName(const std::string &name, const TDbVariant &value) {
  int index = FindByName(name);
  if (index >= 0)
    SetValue(index, value);
  else
    Add(name, value);
}

void TDbVariablesList::Add(const std::string &name, const TDbVariant &value) {
  // Names differing in case collide: after "Total", adding "TOTAL" raises.
  if (FindByName(name) >= 0)
    throw runtime::Exception(runtime::Format(SVariableAlreadyExists, name));
  variables_.push_back({runtime::AnsiUpperCase(name), value});
}

void TDbVariablesList::Remove(const std::string &name) {
  int index = FindByName(name);
  // Later variables move down by one, so indexes obtained earlier no longer fit.
  if (index >= 0)
    variables_.erase(variables_.begin() + index);
}

// Names and positions stay, so known indexes remain valid.
void TDbVariablesList::ClearValues() {
  for (TDbVariable &variable : variables_)
    variable.Value = TDbVariant();
}

std::string TDbFunctionsList::GetName(int index) const {
  return functions_[static_cast<size_t>(index)]->GetName();
}

std::shared_ptr<IDbFunction> TDbFunctionsList::GetFunction(int index) const {
  return functions_[static_cast<size_t>(index)];
}

int TDbFunctionsList::FindByName(const std::string &name) const {
  // Functions report names in their own spelling, so both sides are converted, unlike in the
  // variables list.
  const std::string upper = runtime::AnsiUpperCase(name);
  for (size_t i = 0; i < functions_.size(); ++i)
    if (runtime::AnsiUpperCase(functions_[i]->GetName()) == upper)
      return static_cast<int>(i);
  return -1;
}

// A function whose name is taken is dropped silently and the first one stays. To replace a
// built-in, Remove it before adding the new one.
void TDbFunctionsList::Add(std::shared_ptr<IDbFunction> function) {
  if (FindByName(function->GetName()) < 0)
    functions_.push_back(std::move(function));
}

void TDbFunctionsList::Remove(const std::string &name) {
  int index = FindByName(name);
  if (index >= 0)
    functions_.erase(functions_.begin() + index);
}

int ParamsCount(const TDbExecutionStack &stack) {
  int64_t count = DefaultVariantManager()->GetAsInteger(stack.GetParameter(0));
  // The count is checked before it is narrowed to int, where a larger number could turn into a
  // plausible small one.
  if (count < std::numeric_limits<int32_t>::min() || count > std::numeric_limits<int32_t>::max())
    throw runtime::ERangeError();
  return static_cast<int>(count);
}

// A function without arguments still needs its count, 0, on the stack.
int CheckParamsCount(const TDbExecutionStack &stack, int expected) {
  int count = ParamsCount(stack);
  if (count != expected)
    throw TDbExpressionError(runtime::Format(SParametersError, expected, count));
  return count;
}

// MIN, MAX, SUM and CONCAT take two arguments or more.
static int CheckAtLeastTwo(const TDbExecutionStack &stack) {
  int count = ParamsCount(stack);
  if (count < 2)
    throw TDbExpressionError(SExpectedMoreParams);
  return count;
}

using Stack = TDbExecutionStack;
using Manager = IDbVariantManager;

static TDbVariant Boolean(const Manager &vm, bool data) {
  TDbVariant v;
  vm.SetAsBoolean(v, data);
  return v;
}

static TDbVariant Integer(const Manager &vm, int64_t data) {
  TDbVariant v;
  vm.SetAsInteger(v, data);
  return v;
}

// A float result; a mathematical function never answers NaN or an infinity.
static TDbVariant Float(const Manager &vm, Extended data) {
  // Results pass through here, so EXP(20000), too large for a float, raises EOverflow instead of
  // returning an infinity.
  if (std::isnan(data))
    throw runtime::EInvalidOp();
  if (std::isinf(data))
    throw runtime::EOverflow();
  TDbVariant v;
  vm.SetAsFloat(v, data);
  return v;
}

static TDbVariant String(const Manager &vm, const std::string &data) {
  TDbVariant v;
  vm.SetAsString(v, data);
  return v;
}

// The single argument read as float.
static Extended FloatArgument(const Stack &stack, const Manager &vm) {
  CheckParamsCount(stack, 1);
  return vm.GetAsFloat(stack.GetParameter(1));
}

// The domain of the inverse sine and cosine.
static Extended UnitArgument(const Stack &stack, const Manager &vm) {
  Extended x = FloatArgument(stack, vm);
  // Written as a negation so that NaN, for which both comparisons are false, is refused too.
  if (!(x >= -1 && x <= 1))
    throw runtime::EInvalidOp();
  return x;
}

// The domain of the logarithms: zero divides, a negative number is invalid.
static Extended PositiveArgument(const Stack &stack, const Manager &vm) {
  Extended x = FloatArgument(stack, vm);
  if (x == 0)
    throw runtime::EZeroDivide();
  // The negated form also catches NaN, which the test for zero lets through.
  if (!(x > 0))
    throw runtime::EInvalidOp();
  return x;
}

// MIN and MAX: the first argument, replaced by a later one that \p better
// prefers; ties keep the earlier choice.
template <class Better>
static TDbVariant Extreme(const Stack &stack, const Manager &vm, Better better) {
  int count = CheckAtLeastTwo(stack);
  // The first argument lies deepest, and the loop then runs from the last argument back to the
  // second. For MAX(3, 9, 5) the result starts as 3, becomes 5 at index 1 and 9 at index 2.
  TDbVariant result = stack.GetParameter(count);
  for (int i = 1; i < count; ++i) {
    const TDbVariant &candidate = stack.GetParameter(i);
    if (better(vm.Compare(result, candidate)))
      result = candidate;
  }
  return result;
}

// A generator of ours: splitmix64, seeded once per thread from the system.
static Extended RandomFraction() {
  // Two draws are combined, one shifted into the high 32 bits, to fill the 64-bit state.
  thread_local uint64_t state =
      (static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  // The top 53 bits divided by 2^53 give a fraction from 0 up to but not including 1; 53 bits fit
  // a double's precision exactly.
  return static_cast<Extended>(z >> 11) / static_cast<Extended>(1ULL << 53);
}

static TDbVariant Time(const Stack &stack, const Manager &vm) {
  CheckParamsCount(stack, 0);
  TDbVariant v;
  vm.SetAsDateTime(v, runtime::Now());
  return v;
}

static TDbVariant Empty(const Stack &stack, const Manager &vm) {
  CheckParamsCount(stack, 1);
  // Whether an empty text counts as empty is up to the manager's IsNull.
  return Boolean(vm, vm.IsNull(stack.GetParameter(1)));
}

static TDbVariant Min(const Stack &stack, const Manager &vm) {
  // A positive order means the current result is greater than the candidate, so the smaller one
  // takes over.
  return Extreme(stack, vm, [](int order) { return order > 0; });
}

static TDbVariant Max(const Stack &stack, const Manager &vm) {
  return Extreme(stack, vm, [](int order) { return order < 0; });
}

static TDbVariant Iif(const Stack &stack, const Manager &vm) {
  CheckParamsCount(stack, 3);
  // The condition is at 3, the value for true at 2 and the value for false at 1. Both values were
  // computed before the call, so an error in the one not chosen is still raised.
  return vm.GetAsBoolean(stack.GetParameter(3)) ? stack.GetParameter(2) : stack.GetParameter(1);
}

static TDbVariant Sum(const Stack &stack, const Manager &vm) {
  int count = CheckAtLeastTwo(stack);
  TDbVariant result = stack.GetParameter(count);
  // Adds in written order, since float rounding can depend on it: SUM(1, 2, 3) makes 1 + 2, then 3
  // + 3.
  for (int i = count - 1; i >= 1; --i)
    result = vm.OpAdd(result, stack.GetParameter(i));
  return result;
}

static TDbVariant E(const Stack &stack, const Manager &vm) {
  CheckParamsCount(stack, 0);
  return Float(vm, std::exp(1.0L));
}

static TDbVariant Pi(const Stack &stack, const Manager &vm) {
  CheckParamsCount(stack, 0);
  return Float(vm, 3.141592653589793238462643383279502884L);
}

static TDbVariant Rnd(const Stack &stack, const Manager &vm) {
  CheckParamsCount(stack, 0);
  return Float(vm, RandomFraction());
}

static TDbVariant Abs(const Stack &stack, const Manager &vm) {
  CheckParamsCount(stack, 1);
  const TDbVariant &value = stack.GetParameter(1);
  if (value.VType == TDbVariantType::vtInteger) {
    // The lowest 64-bit integer has no positive counterpart, and negating it would overflow.
    if (value.VInteger == std::numeric_limits<int64_t>::min())
      throw runtime::EIntOverflow();
    return Integer(vm, value.VInteger < 0 ? -value.VInteger : value.VInteger);
  }
  if (value.VType == TDbVariantType::vtFloat)
    return Float(vm, std::fabs(value.VFloat));
  // Other types come back unchanged, so a text "-5" keeps its sign.
  return value;
}

static TDbVariant Acos(const Stack &stack, const Manager &vm) {
  Extended x = UnitArgument(stack, vm);
  // The angle comes from the sine and cosine: x = 0 gives atan2(1, 0), half of pi, and x = -1
  // gives atan2(0, -1), pi. UnitArgument keeps the root's operand from going negative.
  return Float(vm, std::atan2(std::sqrt(1 - x * x), x));
}

static TDbVariant Asin(const Stack &stack, const Manager &vm) {
  Extended x = UnitArgument(stack, vm);
  return Float(vm, std::atan2(x, std::sqrt(1 - x * x)));
}

static TDbVariant Atan(const Stack &stack, const Manager &vm) {
  return Float(vm, std::atan(FloatArgument(stack, vm)));
}

static TDbVariant Ceil(const Stack &stack, const Manager &vm) {
  // The value is already whole when it is converted: CEIL(-2.5) is -2, while FLOOR(-2.5) is -3.
  return Integer(vm, TruncateFloat(std::ceil(FloatArgument(stack, vm))));
}

static TDbVariant Floor(const Stack &stack, const Manager &vm) {
  return Integer(vm, TruncateFloat(std::floor(FloatArgument(stack, vm))));
}

static TDbVariant Cos(const Stack &stack, const Manager &vm) {
  return Float(vm, std::cos(FloatArgument(stack, vm)));
}

static TDbVariant Sin(const Stack &stack, const Manager &vm) {
  return Float(vm, std::sin(FloatArgument(stack, vm)));
}

static TDbVariant Tan(const Stack &stack, const Manager &vm) {
  return Float(vm, std::tan(FloatArgument(stack, vm)));
}

static TDbVariant Exp(const Stack &stack, const Manager &vm) {
  return Float(vm, std::exp(FloatArgument(stack, vm)));
}

static TDbVariant Log(const Stack &stack, const Manager &vm) {
  return Float(vm, std::log(PositiveArgument(stack, vm)));
}

static TDbVariant Log10(const Stack &stack, const Manager &vm) {
  return Float(vm, std::log10(PositiveArgument(stack, vm)));
}

static TDbVariant Round(const Stack &stack, const Manager &vm) {
  // Digits beyond a double's precision are lost before the rounding.
  return Integer(vm, runtime::Round(static_cast<double>(FloatArgument(stack, vm))));
}

// Takes the square root, not the square: SQR(9) is 3. NaN passes the sign test but is refused by
// Float.
static TDbVariant Sqr(const Stack &stack, const Manager &vm) {
  Extended x = FloatArgument(stack, vm);
  if (x < 0)
    throw runtime::EInvalidOp();
  return Float(vm, std::sqrt(x));
}

static TDbVariant Upper(const Stack &stack, const Manager &vm) {
  CheckParamsCount(stack, 1);
  return String(vm, runtime::AnsiUpperCase(vm.GetAsString(stack.GetParameter(1))));
}

static TDbVariant Lower(const Stack &stack, const Manager &vm) {
  CheckParamsCount(stack, 1);
  return String(vm, runtime::AnsiLowerCase(vm.GetAsString(stack.GetParameter(1))));
}

static TDbVariant Concat(const Stack &stack, const Manager &vm) {
  int count = CheckAtLeastTwo(stack);
  std::string result;
  // Counting down from the deepest argument joins the texts in written order.
  for (int i = count; i >= 1; --i)
    result += vm.GetAsString(stack.GetParameter(i));
  return String(vm, result);
}

static TDbVariant Substr(const Stack &stack, const Manager &vm) {
  CheckParamsCount(stack, 3);
  const std::string text = vm.GetAsString(stack.GetParameter(3));
  // The platform's Copy: a start before the text counts from its first
  // character, a negative length is empty; both in their low 32 bits.
  int64_t start = static_cast<int32_t>(vm.GetAsInteger(stack.GetParameter(2)));
  int64_t length = static_cast<int32_t>(vm.GetAsInteger(stack.GetParameter(1)));
  start = std::max<int64_t>(start, 1);
  // After this test start - 1 is inside the text, which substr requires, as it throws for a
  // position past the end.
  if (length <= 0 || start > static_cast<int64_t>(text.size()))
    return String(vm, "");
  // substr cuts an excessive length: SUBSTR('hello', 4, 10) gives "lo", and SUBSTR('hello', -2, 3)
  // starts at 1 and gives "hel". Positions count bytes.
  return String(vm, text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length)));
}

static TDbVariant StrPos(const Stack &stack, const Manager &vm) {
  CheckParamsCount(stack, 2);
  const std::string text = vm.GetAsString(stack.GetParameter(2));
  const std::string piece = vm.GetAsString(stack.GetParameter(1));
  // find would report an empty piece at position 0, which would read as a match at 1; here it
  // counts as not found.
  size_t found = piece.empty() ? std::string::npos : text.find(piece);
  // Positions start at 1, leaving 0 for no match: STRPOS('hello', 'l') finds offset 2 and returns
  // 3.
  return Integer(vm, found == std::string::npos ? 0 : static_cast<int64_t>(found) + 1);
}

namespace {
using TBuiltin = TDbVariant (*)(const Stack &, const Manager &);

// Each built-in is one of these with its fixed name.
class TDbBuiltinFunction : public TDbAbstractFunction {
public:
  TDbBuiltinFunction(std::string name, TBuiltin body)
      : TDbAbstractFunction(std::move(name)), body_(body) {}
  TDbVariant Execute(TDbExecutionStack &stack, const IDbVariantManager &vm) const override {
    // The body takes the stack as const, so a built-in cannot disturb the count and arguments the
    // evaluator pops later.
    return body_(stack, vm);
  }

private:
  TBuiltin body_;
};

struct BuiltinEntry {
  const char *name;
  TBuiltin body;
};
} // namespace

static constexpr BuiltinEntry kBuiltins[] = {
    {"TIME", Time},     {"EMPTY", Empty},   {"MIN", Min},       {"MAX", Max},     {"IIF", Iif},
    {"SUM", Sum},       {"E", E},           {"PI", Pi},         {"RND", Rnd},     {"ABS", Abs},
    {"ACOS", Acos},     {"ASIN", Asin},     {"ATAN", Atan},     {"CEIL", Ceil},   {"FLOOR", Floor},
    {"COS", Cos},       {"SIN", Sin},       {"TAN", Tan},       {"EXP", Exp},     {"LOG", Log},
    {"LOG10", Log10},   {"ROUND", Round},   {"SQR", Sqr},       {"UPPER", Upper}, {"LOWER", Lower},
    {"CONCAT", Concat}, {"SUBSTR", Substr}, {"STRPOS", StrPos},
};
// Adding or removing a built-in fails to compile until this number is changed as well.
static_assert(std::size(kBuiltins) == 28);

TDbDefaultFunctionsList::TDbDefaultFunctionsList() {
  // Add skips a name already present, so of two entries with the same name only the first would be
  // callable, and the size check would not notice.
  for (const BuiltinEntry &entry : kBuiltins)
    Add(std::make_shared<TDbBuiltinFunction>(entry.name, entry.body));
}
} // namespace vekt::db
