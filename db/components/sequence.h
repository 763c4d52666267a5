#pragma once

#include "db/core/interfaces.h"
#include "platform/runtime/component.h"

#include <cstdint>
#include <memory>
#include <string>

// Numbers from a database sequence, for example to fill a key before a row
// is posted.
namespace vekt::db::components {
class TDbConnection;

/// The database sequence is made on demand while the connection is open and
/// keeps the connection it was made on.
class TDbSequence : public runtime::TComponent {
public:
  explicit TDbSequence(runtime::TComponent *owner = nullptr) : runtime::TComponent(owner) {}
  ~TDbSequence() override;

  int BlockSize() const { return blockSize_; }
  void SetBlockSize(int value);
  TDbConnection *Connection() const { return connection_; }
  /// Releases the database sequence; it is made again on the new connection.
  void SetConnection(TDbConnection *value);
  const std::string &SequenceName() const { return sequenceName_; }
  void SetSequenceName(const std::string &value);

  /// The sequence's next value; 0 while there is no open connection.
  int64_t GetNextValue();

protected:
  void Notification(runtime::TComponent *component, runtime::TOperation operation) override;

private:
  /// Makes the database sequence when the connection is open.
  void MakeSequence();

  int blockSize_ = 1;
  TDbConnection *connection_ = nullptr;
  std::string sequenceName_;
  std::shared_ptr<IDbSequence> sequence_;
};
} // namespace vekt::db::components
