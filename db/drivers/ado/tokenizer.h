#pragma once

#include "db/core/sql_tokenizers.h"

// What the servers behind ODBC read alike: the generic SQL tokens, and the
// "--" comments to the end of the line that every one of them knows. A query
// drops the comments it finds, so the server never sees where one ends.
namespace vekt::db::ado {
/// "--" to the end of its line (CR or LF), "/* ... */" and "// ...".
class TDbAdoCommentState : public TDbCppCommentState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
};

/// The generic SQL tokenizer with "--" comments; a single '-' is a symbol.
class TDbAdoTokenizer : public TDbGenericSQLTokenizer {
public:
  TDbAdoTokenizer();
};
} // namespace vekt::db::ado
