/*
 * Gives the generic SQL tokenizer one comment state for both '/' and '-', so that "--" comments
 * are read too.
 */
#include "db/drivers/ado/tokenizer.h"

namespace vekt::db::ado {
TDbToken TDbAdoCommentState::NextToken(runtime::TStream &stream, char first,
                                       const TDbTokenizer &tokenizer) const {
  if (first == '-')
    return SQLCommentToken(stream, first, tokenizer);
  return TDbCppCommentState::NextToken(stream, first, tokenizer);
}

TDbAdoTokenizer::TDbAdoTokenizer() {
  commentState_ = std::make_unique<TDbAdoCommentState>();
  // The raw pointer comes from the new commentState_, so this follows its assignment.
  SetCharacterState('/', '/', commentState_.get());
  SetCharacterState('-', '-', commentState_.get());
  readsStatementEnds_ = false;
}
} // namespace vekt::db::ado
