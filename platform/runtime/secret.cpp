#include "platform/runtime/secret.h"

#include <cstring>
#include <mutex>
#include <sys/prctl.h>

namespace vekt::runtime {
// Process-wide and constant-initialised: a key made or freed by a static
// object's constructor or destructor finds them ready.
constinit static std::mutex dumpLock;
constinit static int dumpHolders = 0;
constinit static int dumpableBefore = 0;

static void HoldNoCoreDumps() {
  std::lock_guard guard(dumpLock);
  if (dumpHolders++ > 0)
    return;
  dumpableBefore = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

// Only 1 can be given back: a process the kernel made dumpable for root
// alone (2) stays undumpable.
static void ReleaseNoCoreDumps() {
  std::lock_guard guard(dumpLock);
  if (--dumpHolders == 0 && dumpableBefore == 1)
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
}

NoCoreDumps::NoCoreDumps() {
  HoldNoCoreDumps();
}

NoCoreDumps::NoCoreDumps(const NoCoreDumps &) {
  HoldNoCoreDumps();
}

NoCoreDumps &NoCoreDumps::operator=(const NoCoreDumps &) {
  return *this; // each object holds once, whatever it is assigned
}

NoCoreDumps::~NoCoreDumps() {
  ReleaseNoCoreDumps();
}

void Cleanse(std::string &bytes) {
  bytes.resize(bytes.capacity()); // within the buffer: nothing is moved
  ::explicit_bzero(bytes.data(), bytes.size());
  bytes.clear();
}

Secret::Secret(std::string &&bytes) : bytes_(std::move(bytes)) {
  Cleanse(bytes);
}

Secret::Secret(Secret &&other) noexcept : bytes_(std::move(other.bytes_)) {
  Cleanse(other.bytes_);
}

Secret &Secret::operator=(Secret &&other) noexcept {
  if (this != &other) {
    Cleanse(bytes_);
    bytes_ = std::move(other.bytes_);
    Cleanse(other.bytes_);
  }
  return *this;
}

Secret::~Secret() {
  Cleanse(bytes_);
}

void KeyBytes::Set(std::string bytes) {
  if (!bytes.empty() && !hold_)
    hold_.emplace();
  bytes_ = Secret(std::move(bytes));
  if (bytes_.Bytes().empty())
    hold_.reset();
}
} // namespace vekt::runtime
