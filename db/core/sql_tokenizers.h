#pragma once

#include "db/core/tokenizer.h"

#include <utility>

// The generic SQL tokenizer every driver gets by default, the MySQL states
// (the PostgreSQL tokenizer derives its number and quote states from them),
// the states the dialects of the other drivers share, and the readings of
// PostgreSQL, MySQL and SQLite, which their drivers and ADO's sessions with
// those servers share.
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
  /// exponent (a letter, a sign and digits; none without a digit), and with
  /// \p allowHex the 0x form. \p decimal tells whether a point or an
  /// exponent letter came after the digits. A point without digits is
  /// answered empty.
  static std::string ReadNumber(runtime::TStream &stream, char first, bool allowHex, bool &decimal,
                                bool &hex);
};

/// Backslash escapes and doubled quotes stay inside the token; a back-quoted
/// name takes no backslash escapes, only doubled back quotes. Always
/// ttQuoted.
class TDbMySQLQuoteState : public TDbQuoteState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
  std::string EncodeString(std::string_view text, char quote) const override;
  std::string DecodeString(std::string_view text, char quote) const override;

protected:
  /// The quoted text from \p first to its closing quote, as written. With
  /// \p characterLength each character of more bytes is read whole: a later
  /// byte of one (0x5C in Shift-JIS) neither escapes nor closes, and a
  /// backslash escapes the whole character after it. Without \p escapes a
  /// backslash is a character like any other.
  static std::string ReadQuoted(runtime::TStream &stream, char first,
                                const TDbCharacterLength &characterLength = nullptr,
                                bool escapes = true);
};

/// "-- " (a blank or a control character after the dashes) and "# ..." to
/// the next LF, and "/* ... */"; any other '-' is a symbol.
class TDbMySQLCommentState : public TDbCppCommentState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
};

class TDbMySQLTokenizer : public TDbTokenizer {
public:
  TDbMySQLTokenizer();
};

// States that several dialects share; each keeps the name of the dialect that
// first needed it.

/// The MySQL number without the 0x form: "0x1F" is 0 and the word x1F.
class TDbPostgreSQLNumberState : public TDbMySQLNumberState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
};

/// "--" and "/*" comments; a single '-' or '/' is a symbol.
class TDbPostgreSQLCommentState : public TDbCppCommentState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
};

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
class TDbSybaseCommentState : public TDbPostgreSQLCommentState {};

// PostgreSQL's lexical rules where they differ from generic SQL: "--"
// comments and "/* */" comments that nest, backslash escapes in quotes
// as standard_conforming_strings says (the driver's session keeps it off,
// other clients' sessions mostly on: then only E'...' takes them), dollar-quoted texts
// ($$...$$, $tag$...$tag$), double-quoted identifiers without escapes, '$'
// inside names but never first, every byte above 127 a letter, no
// back-quoted strings, no hexadecimal numbers. In a client encoding whose
// characters may hold ASCII bytes after their first, names, quotes, escapes
// and tags are read by its characters, as the server reads the text.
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
/// symbol. With standard strings a quoted text takes no backslash escapes
/// unless an 'E' or 'e' opens it (E'it\'s', one ttQuoted token); the
/// tokenizer then sends those letters here, and any other word they begin
/// to the word state.
class TDbPostgreSQLQuoteState : public TDbMySQLQuoteState {
public:
  /// With \p characterLength, quoted texts are read by the characters of a
  /// client encoding.
  explicit TDbPostgreSQLQuoteState(TDbCharacterLength characterLength = nullptr,
                                   bool standardStrings = false)
      : characterLength_(std::move(characterLength)), standardStrings_(standardStrings) {}
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
  /// A dollar-quoted text without its delimiters, a quoted name with its
  /// doubled quotes undoubled, with standard strings a text too; any other
  /// as the MySQL quote decodes it.
  std::string DecodeString(std::string_view text, char quote) const override;

private:
  /// The delimiter ("$$", "$tag$") that opens at the '$' just read, its tag
  /// read by characters; empty, with nothing read, when none does.
  std::string DollarDelimiter(runtime::TStream &stream) const;

  TDbCharacterLength characterLength_;
  bool standardStrings_;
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
  /// With \p standardStrings, for a session whose
  /// standard_conforming_strings is on.
  explicit TDbPostgreSQLTokenizer(TDbCharacterLength characterLength = nullptr,
                                  bool standardStrings = false);
};

// The lexical rules of SQLite: names in brackets, double or back quotes, "--"
// comments to the next LF and "/* */" comments, the "==", "||", "<<" and ">>"
// operators; '$' is not part of a name. Unquoted names are ASCII: other bytes
// are symbols.

/// "<=", ">=", "<>", "!=", "==", "<<", ">>", "||" and the single characters.
class TDbSQLiteSymbolState : public TDbSymbolState {
public:
  TDbSQLiteSymbolState();
};

class TDbSQLiteNumberState : public TDbPostgreSQLNumberState {};

/// The Sybase quotes, and names in back quotes (ttWord), whose doubled back
/// quotes stand for one.
class TDbSQLiteQuoteState : public TDbSybaseQuoteState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
  std::string EncodeString(std::string_view text, char quote) const override;
  std::string DecodeString(std::string_view text, char quote) const override;
};

/// Letters, digits and '_'.
class TDbSQLiteWordState : public TDbGenericSQLWordState {
public:
  TDbSQLiteWordState();
};

/// "--" to the next LF (SQLite ends no comment at a lone CR) and "/* */".
class TDbSQLiteCommentState : public TDbSybaseCommentState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
};

class TDbSQLiteTokenizer : public TDbTokenizer {
public:
  TDbSQLiteTokenizer();
};
} // namespace vekt::db
