#pragma once

#include "db/core/sql_tokenizers.h"
#include "db/core/tokenizer.h"
#include "db/core/variant.h"
#include "platform/runtime/exception.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The filter-expression language: its tokenizer, and the parser that turns a
// text such as "codigomodelo = 65" into a postfix list for the evaluator.
namespace vekt::db {
/// The single characters plus "<=", ">=", "<>" and "!=".
class TDbExpressionSymbolState : public TDbSymbolState {
public:
  TDbExpressionSymbolState();
};

/// Letters, digits, '_' and 192 to 255; AND, OR, NOT, XOR, LIKE, IS, NULL,
/// TRUE and FALSE in any case are ttKeyword.
class TDbExpressionWordState : public TDbGenericSQLWordState {
public:
  TDbExpressionWordState();
};

/// Digits with an optional fraction and exponent, or a fraction alone
/// (".5"). "1e" without exponent digits is the integer 1 and the word "e".
class TDbExpressionNumberState : public TDbNumberState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
};

/// A double-quoted name (ttWord) or a single-quoted text (ttQuoted). A doubled
/// quote and a backslash-escaped character stay inside the token as written;
/// decoding removes the quotes and the C escapes, not the doubling.
class TDbExpressionQuoteState : public TDbQuoteState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
  std::string EncodeString(std::string_view text, char quote) const override;
  std::string DecodeString(std::string_view text, char quote) const override;
};

/// "/* ... */"; a '/' alone is a symbol.
class TDbExpressionCommentState : public TDbCCommentState {};

class TDbExpressionTokenizer : public TDbTokenizer {
public:
  TDbExpressionTokenizer();
};

enum class TDbExpressionTokenType : uint8_t {
  ttUnknown,
  ttLeftBrace,
  ttRightBrace,
  ttLeftSquareBrace,
  ttRightSquareBrace,
  ttPlus,
  ttMinus,
  ttStar,
  ttSlash,
  ttProcent,
  ttPower,
  ttEqual,
  ttNotEqual,
  ttMore,
  ttLess,
  ttEqualMore,
  ttEqualLess,
  ttAnd,
  ttOr,
  ttXor,
  ttIs,
  ttNull,
  ttNot,
  ttLike,
  ttNotLike,
  ttIsNull,
  ttIsNotNull,
  ttComma,
  ttUnary,
  ttFunction,
  ttVariable,
  ttConstant
};

/// A constant's value, a variable's or a function's name (vtString), or null
/// for an operator.
struct TDbExpressionToken {
  TDbExpressionTokenType TokenType = TDbExpressionTokenType::ttUnknown;
  TDbVariant Value;
};

using TDbExpressionTokenList = std::vector<TDbExpressionToken>;

/// A syntax error of an expression text.
class TDbParseError : public runtime::Exception {
public:
  using runtime::Exception::Exception;
};

/// Parses an expression into postfix order. Precedence from loosest to
/// tightest: AND OR XOR; NOT; comparisons; + - LIKE, NOT LIKE, IS [NOT] NULL;
/// * / %; ^; unary minus and the primaries.
class TDbExpressionParser {
public:
  explicit TDbExpressionParser(std::shared_ptr<IDbTokenizer> tokenizer)
      : tokenizer_(std::move(tokenizer)) {}

  /// Clears, then tokenizes and parses \p text; blanks only leave no tokens.
  /// \throws TDbParseError with the first error found (the lists keep what
  /// was built so far); runtime::EConvertError for an integer beyond 32 bits.
  void Parse(const std::string &text);
  void Clear();

  const std::shared_ptr<IDbTokenizer> &GetTokenizer() const { return tokenizer_; }
  void SetTokenizer(std::shared_ptr<IDbTokenizer> tokenizer) { tokenizer_ = std::move(tokenizer); }
  /// The trimmed text last parsed.
  const std::string &GetExpression() const { return expression_; }
  const TDbExpressionTokenList &GetResultTokens() const { return resultTokens_; }
  /// The names of variables and functions, in order of first appearance,
  /// each once whatever its letter case.
  const std::vector<std::string> &GetVariables() const { return variables_; }

private:
  void Tokenize();
  bool HasToken() const { return tokenIndex_ < initialTokens_.size(); }
  TDbExpressionTokenType CurrentType() const;
  void CheckHasToken() const;
  void Append(TDbExpressionTokenType type, TDbVariant value = {});
  void SyntaxAnalyse1();
  void SyntaxAnalyse2();
  void SyntaxAnalyse3();
  void SyntaxAnalyse4();
  void SyntaxAnalyse5();
  void SyntaxAnalyse6();
  void SyntaxAnalyse7();

  std::shared_ptr<IDbTokenizer> tokenizer_;
  std::string expression_;
  TDbExpressionTokenList initialTokens_;
  size_t tokenIndex_ = 0;
  TDbExpressionTokenList resultTokens_;
  std::vector<std::string> variables_;
};
} // namespace vekt::db
