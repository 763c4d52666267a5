#pragma once

#include "db/core/sql_tokenizers.h"

// The reading of a server behind ODBC not known: the generic SQL tokens,
// and the "--" comments to the end of the line that most servers know. It
// finds a text's markers; where one statement ends it cannot tell, so it
// cuts no text at ";". A session that tells its server reads as that
// server does (TDbAdoConnection::GetSessionTokenizer).
namespace vekt::db::ado {
/// "--" to the end of its line (CR or LF), "/* ... */" and "// ...".
class TDbAdoCommentState : public TDbCppCommentState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
};

/// The generic SQL tokenizer with "--" comments; a single '-' is a symbol.
/// It reads no statement ends.
class TDbAdoTokenizer : public TDbGenericSQLTokenizer {
public:
  TDbAdoTokenizer();
};
} // namespace vekt::db::ado
