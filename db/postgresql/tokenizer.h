#pragma once

#include "db/core/sql_tokenizers.h"
#include "db/core/statement_analyser.h"

#include <utility>

// PostgreSQL's lexical rules where they differ from generic SQL: "--"
// comments and "/* */" comments that nest, backslash escapes in quotes
// (the session keeps standard_conforming_strings off), dollar-quoted texts
// ($$...$$, $tag$...$tag$), double-quoted identifiers without escapes, '$'
// inside names but never first, every byte above 127 a letter, no
// back-quoted strings, no hexadecimal numbers. In a client encoding whose
// characters may hold ASCII bytes after their first, names, quotes, escapes
// and tags are read by its characters, as the server reads the text.
namespace vekt::db::postgresql {
class TDbPostgreSQLSymbolState : public TDbGenericSQLSymbolState {};

/// Letters, digits, '_', '$' and 128 to 255; with \p characterLength, each
/// character of a client encoding whole.
class TDbPostgreSQLWordState : public TDbGenericSQLWordState {
public:
  explicit TDbPostgreSQLWordState(TDbCharacterLength characterLength = nullptr);
};

/// The MySQL quote; a double-quoted text is an identifier (ttWord) whose
/// backslashes escape nothing. A '$' that opens a dollar quote ("$$" or '$',
/// a tag, '$') reads to the same delimiter, or to the end of the text, as
/// one ttQuoted token with no escapes inside; any other '$' ("$1") is a
/// symbol.
class TDbPostgreSQLQuoteState : public TDbMySQLQuoteState {
public:
  /// With \p characterLength, quoted texts are read by the characters of a
  /// client encoding.
  explicit TDbPostgreSQLQuoteState(TDbCharacterLength characterLength = nullptr)
      : characterLength_(std::move(characterLength)) {}
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
  /// A dollar-quoted text without its delimiters, a quoted name with its
  /// doubled quotes undoubled; any other as the MySQL quote decodes it.
  std::string DecodeString(std::string_view text, char quote) const override;

private:
  /// The delimiter ("$$", "$tag$") that opens at the '$' just read, its tag
  /// read by characters; empty, with nothing read, when none does.
  std::string DollarDelimiter(runtime::TStream &stream) const;

  TDbCharacterLength characterLength_;
};

/// "--" to the end of the line, and block comments that nest: every "/*"
/// inside needs its own "*/".
class TDbPostgreSQLNestingCommentState : public TDbPostgreSQLCommentState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
};

class TDbPostgreSQLTokenizer : public TDbTokenizer {
public:
  /// With \p characterLength, for texts in a client encoding whose
  /// characters may hold ASCII bytes (Shift-JIS, Big5, GBK...): names,
  /// quoted texts, escapes and dollar-quote tags are read by its characters.
  explicit TDbPostgreSQLTokenizer(TDbCharacterLength characterLength = nullptr);
};

/// The generic analyser with FULL and CROSS as join words and USING as a
/// join condition.
class TDbPostgreSQLStatementAnalyser : public TDbGenericStatementAnalyser {
public:
  TDbPostgreSQLStatementAnalyser();
};
} // namespace vekt::db::postgresql
