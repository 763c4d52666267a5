#pragma once

#include "db/core/sql_tokenizers.h"
#include "db/core/statement_analyser.h"
#include "db/postgresql/tokenizer.h"

// The lexical rules of Sybase ASE and MS SQL Server: names in brackets or
// double quotes, variables and temporary tables ("@x", "#t") as words, 0x
// hexadecimal numbers, "--" and "/* */" comments, and the "!<", "!>" and "!="
// comparisons. The quote and comment states are also the bases of the SQLite
// and Oracle dialects.
namespace vekt::db::dblib {
/// Digits, '.', an exponent and the 0x form, as MySQL reads them.
class TDbSybaseNumberState : public TDbMySQLNumberState {};

/// Texts in single quotes (ttQuoted) and names in double quotes or brackets
/// (ttWord). A doubled quote stays inside the token; inside brackets nothing
/// escapes, the first "]" ends the name. The end of the text ends an open
/// token.
class TDbSybaseQuoteState : public TDbQuoteState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
  /// In brackets for '['; for a quote wrapped in it with inner quotes doubled,
  /// so that DecodeString gives the text back; unchanged for anything else.
  std::string EncodeString(std::string_view text, char quote) const override;
  /// The name without its brackets for '['; for a quote the text between the
  /// quotes with doubled quotes made single; unchanged when not wrapped so.
  std::string DecodeString(std::string_view text, char quote) const override;
};

/// "--" to the end of the line and "/* ... */"; a single '-' or '/' is a
/// symbol.
class TDbSybaseCommentState : public postgresql::TDbPostgreSQLCommentState {};

/// The one-character symbols and "<=", ">=", "<>", "!<", "!>", "!=".
class TDbSybaseSymbolState : public TDbSymbolState {
public:
  TDbSybaseSymbolState();
};

/// Letters, digits, '$', '_', '@', '#' and 192 to 255.
class TDbSybaseWordState : public TDbGenericSQLWordState {
public:
  TDbSybaseWordState();
};

class TDbSybaseTokenizer : public TDbTokenizer {
public:
  TDbSybaseTokenizer();
};

class TDbSybaseStatementAnalyser : public TDbGenericStatementAnalyser {};
} // namespace vekt::db::dblib
