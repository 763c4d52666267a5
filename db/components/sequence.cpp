/*
 * Draws sequence values through an object made lazily: the setters and GetNextValue go through
 * MakeSequence, so a name or block size set before the connection opens waits in its field.
 */
#include "db/components/sequence.h"

#include "db/components/connection.h"

namespace vekt::db::components {
TDbSequence::~TDbSequence() {
  if (connection_)
    RemoveFreeNotification(connection_);
}

void TDbSequence::MakeSequence() {
  if (!sequence_ && connection_ && connection_->Connected())
    sequence_ = connection_->DbcConnection()->CreateSequence(sequenceName_, blockSize_);
}

void TDbSequence::SetBlockSize(int value) {
  blockSize_ = value;
  MakeSequence();
  // Needed for an object made earlier; one just made already has this size.
  if (sequence_)
    sequence_->SetBlockSize(value);
}

void TDbSequence::SetSequenceName(const std::string &value) {
  sequenceName_ = value;
  MakeSequence();
  if (sequence_)
    sequence_->SetName(value);
}

void TDbSequence::SetConnection(TDbConnection *value) {
  if (value == connection_)
    return;
  // MakeSequence keeps an existing object, so without this reset values would still come from the
  // previous connection.
  sequence_.reset();
  if (connection_)
    RemoveFreeNotification(connection_);
  connection_ = value;
  if (connection_)
    FreeNotification(connection_);
  MakeSequence();
}

int64_t TDbSequence::GetNextValue() {
  MakeSequence();
  return sequence_ ? sequence_->GetNextValue() : 0;
}

void TDbSequence::Notification(runtime::TComponent *component, runtime::TOperation operation) {
  runtime::TComponent::Notification(component, operation);
  if (operation == runtime::opRemove && component == connection_) {
    // With the pointer null, neither MakeSequence nor the destructor touches the removed
    // connection.
    connection_ = nullptr;
    sequence_.reset();
  }
}
} // namespace vekt::db::components
