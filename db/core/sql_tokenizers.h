#pragma once

#include "db/core/tokenizer.h"

// The generic SQL tokenizer every driver gets by default, and the MySQL
// states (the PostgreSQL tokenizer derives its number and quote states from
// them).
namespace vekt::db {
/// "<=", ">=", "<>", "<<", ">>"; every other symbol is one character.
class TDbGenericSQLSymbolState : public TDbSymbolState {
public:
  TDbGenericSQLSymbolState();
};

/// Letters, digits, '$', '_' and 192 to 255; the nine keywords AND, OR, NOT,
/// XOR, LIKE, IS, NULL, TRUE and FALSE in any case are ttKeyword.
class TDbGenericSQLWordState : public TDbWordState {
public:
  TDbGenericSQLWordState();
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
};

/// Doubled quotes stay inside the token; a double-quoted text is a ttWord
/// (an identifier), any other quote a ttQuoted.
class TDbGenericSQLQuoteState : public TDbQuoteState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
  std::string EncodeString(std::string_view text, char quote) const override;
  std::string DecodeString(std::string_view text, char quote) const override;
};

class TDbGenericSQLTokenizer : public TDbTokenizer {
public:
  TDbGenericSQLTokenizer();
};

class TDbMySQLSymbolState : public TDbGenericSQLSymbolState {};

class TDbMySQLWordState : public TDbGenericSQLWordState {};

/// Integers, floats with '.' and exponents, 0x hexadecimal.
class TDbMySQLNumberState : public TDbNumberState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;

protected:
  /// The number that starts with \p first: digits, '.', digits and an
  /// exponent, and with \p allowHex the 0x form. \p decimal tells whether a
  /// point or an exponent letter was read. "." alone is answered empty.
  static std::string ReadNumber(runtime::TStream &stream, char first, bool allowHex, bool &decimal,
                                bool &hex);
};

/// Backslash escapes and doubled quotes stay inside the token; always ttQuoted.
class TDbMySQLQuoteState : public TDbQuoteState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
  std::string EncodeString(std::string_view text, char quote) const override;
  std::string DecodeString(std::string_view text, char quote) const override;

protected:
  /// The quoted text from \p first to its closing quote, as written.
  static std::string ReadQuoted(runtime::TStream &stream, char first);
};

/// "-- ...", "# ..." and "/* ... */"; a single '-' is a symbol.
class TDbMySQLCommentState : public TDbCppCommentState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
};

class TDbMySQLTokenizer : public TDbTokenizer {
public:
  TDbMySQLTokenizer();
};
} // namespace vekt::db
