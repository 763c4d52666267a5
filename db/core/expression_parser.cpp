/*
 * Turns the text of a filter expression into a postfix token list. The tokenizer states cut the
 * text into numbers, quoted strings, words and symbols, and Tokenize classifies those pieces into
 * initialTokens_. SyntaxAnalyse1 to SyntaxAnalyse7 then form a recursive descent, one method per
 * precedence level, sharing tokenIndex_ as the cursor and appending to resultTokens_. A level has
 * the next tighter one emit the operands before it appends its operator, so "a + b * 2" becomes a
 * b 2 * +. Parentheses and function arguments lead back from the tightest level to the loosest.
 */
#include "db/core/expression_parser.h"

#include "db/core/messages.h"
#include "db/core/utilities.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <string_view>

namespace vekt::db {
using enum TDbExpressionTokenType;

TDbExpressionSymbolState::TDbExpressionSymbolState() {
  for (const char *symbol : {"<=", ">=", "<>", "!="})
    AddSymbol(symbol);
}

TDbExpressionWordState::TDbExpressionWordState() {
  SetWordChars('$', '$', false);
}

using runtime::IsDigit;

// The token is a float once a point or an exponent was read, whatever its value: "12" is an
// integer, while "12.0" and "1e5" are floats.
TDbToken TDbExpressionNumberState::NextToken(runtime::TStream &stream, char first,
                                             const TDbTokenizer &tokenizer) const {
  std::string text(1, first);
  bool decimal = first == '.';
  char c;
  if (decimal) {
    ReadDigits(stream, text);
  } else {
    ReadDigits(stream, text);
    if (ReadChar(stream, c)) {
      if (c == '.') {
        decimal = true;
        text += c;
        ReadDigits(stream, text);
      } else {
        // The character that ended the digits belongs to the next token, as the ")" in "12)".
        UnreadChars(stream);
      }
    }
  }
  // A point without digits on either side is no number, so it is handed on as a symbol.
  if (text == ".")
    return tokenizer.SymbolToken(stream, first);
  if (ReadChar(stream, c)) {
    if (c == 'E' || c == 'e') {
      char sign;
      // At the end of the text there is no character after the letter, so only the letter may go
      // back.
      const bool haveSign = ReadChar(stream, sign);
      if (haveSign && (sign == '+' || sign == '-' || IsDigit(sign))) {
        decimal = true;
        text += c;
        text += sign;
        ReadDigits(stream, text);
      } else {
        // No exponent after all: the letter and what followed it go back.
        UnreadChars(stream, haveSign ? 2 : 1);
      }
    } else {
      UnreadChars(stream);
    }
  }
  return {text, decimal ? TDbTokenType::ttFloat : TDbTokenType::ttInteger};
}

TDbToken TDbExpressionQuoteState::NextToken(runtime::TStream &stream, char first,
                                            const TDbTokenizer &) const {
  std::string text(1, first);
  char c;
  while (ReadChar(stream, c)) {
    // The character after a backslash is taken without being compared to the quote, so \' does not
    // end the token.
    if (c == '\\') {
      text += c;
      if (ReadChar(stream, c))
        text += c;
      continue;
    }
    if (c != first) {
      text += c;
      continue;
    }
    text += c;
    // Only the character after a quote tells whether the token ends here. In 'it''s' the second
    // quote is followed by a third, so reading continues; in 'it' = the blank goes back to the
    // stream.
    char next;
    if (!ReadChar(stream, next))
      break;
    if (next != first) {
      UnreadChars(stream);
      break;
    }
    text += next; // a doubled quote goes on
  }
  return {text, first == '"' ? TDbTokenType::ttWord : TDbTokenType::ttQuoted};
}

std::string TDbExpressionQuoteState::EncodeString(std::string_view text, char quote) const {
  if (quote != '"' && quote != '\'')
    return std::string(text);
  return quote + EscapeCString(text) + quote;
}

std::string TDbExpressionQuoteState::DecodeString(std::string_view text, char quote) const {
  // The length test comes first: a lone quote would otherwise count as both the opening and the
  // closing one, and the length below would wrap around.
  if (text.size() < 2 || (quote != '"' && quote != '\'') || text.front() != quote ||
      text.back() != quote)
    return std::string(text);
  return UnescapeCString(text.substr(1, text.size() - 2));
}

TDbExpressionTokenizer::TDbExpressionTokenizer() {
  numberState_ = std::make_unique<TDbExpressionNumberState>();
  quoteState_ = std::make_unique<TDbExpressionQuoteState>();
  whitespaceState_ = std::make_unique<TDbWhitespaceState>();
  commentState_ = std::make_unique<TDbExpressionCommentState>();
  symbolState_ = std::make_unique<TDbExpressionSymbolState>();
  wordState_ = std::make_unique<TDbExpressionWordState>();
  MapCharacters(
      {.wordChars = "_", .accentedWords = true, .quoteChars = "\"'", .commentChars = "/"});
}

namespace {
struct OperatorEntry {
  std::string_view text;
  TDbExpressionTokenType type;
};
} // namespace

// The 25 operators, for symbols and keywords alike.
static constexpr OperatorEntry kOperators[] = {
    {"(", ttLeftBrace},
    {")", ttRightBrace},
    {"[", ttLeftSquareBrace},
    {"]", ttRightSquareBrace},
    {"+", ttPlus},
    {"-", ttMinus},
    {"*", ttStar},
    {"/", ttSlash},
    {"%", ttProcent},
    {"^", ttPower},
    {"=", ttEqual},
    {"<>", ttNotEqual},
    {"!=", ttNotEqual},
    {">", ttMore},
    {"<", ttLess},
    {">=", ttEqualMore},
    {"<=", ttEqualLess},
    {"AND", ttAnd},
    {"OR", ttOr},
    {"XOR", ttXor},
    {"NOT", ttNot},
    {"IS", ttIs},
    {"NULL", ttNull},
    {"LIKE", ttLike},
    {",", ttComma},
};
static_assert(std::size(kOperators) == 25);

// Compares the whole text with regard to letter case, so keywords must be upper-cased by the
// caller, and "<" cannot match the entry "<=". A text outside the table gives ttUnknown, which
// Tokenize reports as an error.
static TDbExpressionTokenType OperatorType(std::string_view text) {
  for (const OperatorEntry &entry : kOperators)
    if (entry.text == text)
      return entry.type;
  return ttUnknown;
}

static TDbVariant StringValue(const std::string &text) {
  TDbVariant value;
  value.VType = TDbVariantType::vtString;
  value.VString = text;
  return value;
}

void TDbExpressionParser::Clear() {
  expression_.clear();
  initialTokens_.clear();
  tokenIndex_ = 0;
  resultTokens_.clear();
  variables_.clear();
}

void TDbExpressionParser::Parse(const std::string &text) {
  Clear();
  expression_ = runtime::Trim(text);
  // Must return before SyntaxAnalyse1, which throws when there is no token.
  if (expression_.empty())
    return;
  Tokenize();
  SyntaxAnalyse1();
  // The grammar stops at the first token it cannot attach. For "a b" it consumes a and stops, and
  // b is named in the error.
  if (HasToken())
    throw TDbParseError(runtime::Format(
        SSyntaxErrorNear, SoftVariantManager()->GetAsString(initialTokens_[tokenIndex_].Value)));
}

void TDbExpressionParser::Tokenize() {
  using TokenType = TDbTokenType;
  const TDbTokenDynArray tokens = tokenizer_->TokenizeBufferToList(
      expression_, toSkipWhitespaces | toSkipComments | toSkipEOF | toDecodeStrings);
  for (const TDbToken &token : tokens) {
    TDbExpressionToken parsed;
    switch (token.TokenType) {
    case TokenType::ttFloat:
      parsed.TokenType = ttConstant;
      parsed.Value.VType = TDbVariantType::vtFloat;
      parsed.Value.VFloat = SqlTextToFloat(token.Value);
      break;
    case TokenType::ttInteger:
      parsed.TokenType = ttConstant;
      parsed.Value.VType = TDbVariantType::vtInteger;
      parsed.Value.VInteger = runtime::StrToInt(token.Value);
      break;
    case TokenType::ttSymbol:
      parsed.TokenType = OperatorType(token.Value);
      break;
    case TokenType::ttQuoted:
      parsed.TokenType = ttConstant;
      parsed.Value = StringValue(token.Value);
      break;
    // Each word starts as a variable; SyntaxAnalyse7 makes it a function if "(" follows. Function
    // names therefore enter variables_ too, and a repeated name keeps the spelling it had first.
    case TokenType::ttWord: {
      parsed.TokenType = ttVariable;
      parsed.Value = StringValue(token.Value);
      const std::string upper = runtime::AnsiUpperCase(token.Value);
      if (std::none_of(variables_.begin(), variables_.end(), [&](const std::string &name) {
            return runtime::AnsiUpperCase(name) == upper;
          }))
        variables_.push_back(token.Value);
      break;
    }
    case TokenType::ttKeyword: {
      const std::string upper = runtime::AnsiUpperCase(token.Value);
      if (upper == "TRUE" || upper == "FALSE") {
        parsed.TokenType = ttConstant;
        parsed.Value.VType = TDbVariantType::vtBoolean;
        parsed.Value.VBoolean = upper == "TRUE";
      } else {
        // NULL becomes an operator here, not a constant: the grammar takes it only after IS or IS
        // NOT, and as an operand it is a syntax error.
        parsed.TokenType = OperatorType(upper);
      }
      break;
    }
    // The type stays ttUnknown, so the check below rejects the token.
    default:
      break;
    }
    if (parsed.TokenType == ttUnknown)
      throw TDbParseError(runtime::Format(SUnknownSymbol, token.Value));
    initialTokens_.push_back(std::move(parsed));
  }
}

// Does not check the index, so callers must have made sure that HasToken holds.
TDbExpressionTokenType TDbExpressionParser::CurrentType() const {
  return initialTokens_[tokenIndex_].TokenType;
}

void TDbExpressionParser::CheckHasToken() const {
  if (!HasToken())
    throw TDbParseError(SUnexpectedExprEnd);
}

void TDbExpressionParser::Append(TDbExpressionTokenType type, TDbVariant value) {
  resultTokens_.push_back({type, std::move(value)});
}

// AND, OR and XOR share one level and group from the left: "a OR b AND c" gives a b OR c AND, that
// is (a OR b) AND c.
void TDbExpressionParser::SyntaxAnalyse1() {
  CheckHasToken();
  SyntaxAnalyse2();
  while (HasToken() &&
         (CurrentType() == ttAnd || CurrentType() == ttOr || CurrentType() == ttXor)) {
    TDbExpressionTokenType op = CurrentType();
    ++tokenIndex_;
    SyntaxAnalyse2();
    Append(op);
  }
}

// NOT covers a whole comparison: "NOT a = 1" gives a 1 = NOT. Only one NOT is taken; a second one
// in a row ends as a syntax error in SyntaxAnalyse7.
void TDbExpressionParser::SyntaxAnalyse2() {
  CheckHasToken();
  if (CurrentType() == ttNot) {
    ++tokenIndex_;
    SyntaxAnalyse3();
    Append(ttNot);
  } else {
    SyntaxAnalyse3();
  }
}

void TDbExpressionParser::SyntaxAnalyse3() {
  CheckHasToken();
  SyntaxAnalyse4();
  // The range test relies on the enum order: the six comparison types must stay adjacent, from
  // ttEqual to ttEqualLess.
  while (HasToken() && CurrentType() >= ttEqual && CurrentType() <= ttEqualLess) {
    TDbExpressionTokenType op = CurrentType();
    ++tokenIndex_;
    SyntaxAnalyse4();
    Append(op);
  }
}

void TDbExpressionParser::SyntaxAnalyse4() {
  CheckHasToken();
  SyntaxAnalyse5();
  // The type of the token \p ahead places after the current one, or ttUnknown.
  auto typeAt = [this](size_t ahead) {
    size_t index = tokenIndex_ + ahead;
    return index < initialTokens_.size() ? initialTokens_[index].TokenType : ttUnknown;
  };
  while (HasToken()) {
    TDbExpressionTokenType type = CurrentType();
    if (type == ttPlus || type == ttMinus || type == ttLike) {
      ++tokenIndex_;
      SyntaxAnalyse5();
      Append(type);
    } else if (type == ttNot && typeAt(1) == ttLike) {
      tokenIndex_ += 2;
      SyntaxAnalyse5();
      Append(ttNotLike);
    } else if (type == ttIs && typeAt(1) == ttNull) {
      // The test has no right operand, so both words are skipped and just the operator follows the
      // value: "a IS NULL" gives a ttIsNull.
      tokenIndex_ += 2;
      Append(ttIsNull);
    } else if (type == ttIs && typeAt(1) == ttNot && typeAt(2) == ttNull) {
      tokenIndex_ += 3;
      Append(ttIsNotNull);
    } else {
      break;
    }
  }
}

void TDbExpressionParser::SyntaxAnalyse5() {
  CheckHasToken();
  SyntaxAnalyse6();
  while (HasToken() &&
         (CurrentType() == ttStar || CurrentType() == ttSlash || CurrentType() == ttProcent)) {
    TDbExpressionTokenType op = CurrentType();
    ++tokenIndex_;
    SyntaxAnalyse6();
    Append(op);
  }
}

// Powers group from the left: "2 ^ 3 ^ 2" gives 2 3 ^ 2 ^, that is (2 ^ 3) ^ 2.
void TDbExpressionParser::SyntaxAnalyse6() {
  CheckHasToken();
  SyntaxAnalyse7();
  while (HasToken() && CurrentType() == ttPower) {
    ++tokenIndex_;
    SyntaxAnalyse7();
    Append(ttPower);
  }
}

// A sign binds tighter than "^", so "-2 ^ 2" negates the first 2 before the power. A leading plus
// leaves no token, and a second sign in a row is a syntax error.
void TDbExpressionParser::SyntaxAnalyse7() {
  CheckHasToken();
  bool unary = false;
  if (CurrentType() == ttPlus) {
    ++tokenIndex_;
  } else if (CurrentType() == ttMinus) {
    unary = true;
    ++tokenIndex_;
  }
  CheckHasToken();
  // This reference stays in use across the nested SyntaxAnalyse1 calls below. It holds because
  // parsing changes token types but never resizes initialTokens_.
  TDbExpressionToken &token = initialTokens_[tokenIndex_];
  if (token.TokenType == ttVariable && tokenIndex_ + 1 < initialTokens_.size() &&
      initialTokens_[tokenIndex_ + 1].TokenType == ttLeftBrace)
    token.TokenType = ttFunction;

  switch (token.TokenType) {
  case ttVariable:
  case ttConstant:
    ++tokenIndex_;
    Append(token.TokenType, token.Value);
    break;
  // Parentheses leave nothing in the result; the order of the tokens alone carries the grouping.
  case ttLeftBrace:
    ++tokenIndex_;
    SyntaxAnalyse1();
    CheckHasToken();
    if (CurrentType() != ttRightBrace)
      throw TDbParseError(SRightBraceExpected);
    ++tokenIndex_;
    break;
  case ttFunction: {
    ++tokenIndex_;
    if (!HasToken() || CurrentType() != ttLeftBrace)
      throw TDbParseError(SInternalError);
    // The count follows the arguments as a constant, which puts it on top of the stack when the
    // function runs. "MAX(a, 2)" gives a, 2, the count 2, MAX; "PI()" leaves the loop at once with
    // count 0.
    int64_t count = 0;
    // Each round steps over the "(" or the "," before an argument.
    do {
      ++tokenIndex_;
      if (!HasToken() || CurrentType() == ttRightBrace)
        break;
      ++count;
      SyntaxAnalyse1();
    } while (HasToken() && CurrentType() == ttComma);
    CheckHasToken();
    if (CurrentType() != ttRightBrace)
      throw TDbParseError(SRightBraceExpected);
    ++tokenIndex_;
    TDbVariant countValue;
    countValue.VType = TDbVariantType::vtInteger;
    countValue.VInteger = count;
    Append(ttConstant, countValue);
    Append(ttFunction, token.Value);
    break;
  }
  default:
    throw TDbParseError(SSyntaxError);
  }
  // Comes after the complete operand, so "-ABS(x)" negates the result of the call, not its
  // argument.
  if (unary)
    Append(ttUnary);
}
} // namespace vekt::db
