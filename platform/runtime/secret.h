#pragma once
// Private keys and their passwords are kept out of core files: the process
// cannot be dumped while it holds a key, and the buffers a key or a password
// passed through are overwritten before they are freed.

#include <optional>
#include <string>

namespace vekt::runtime {
/// While one of these lives the process cannot be dumped: the kernel writes
/// no core file of it and no debugger of the same user may attach. When the
/// last one goes, the process is given back the state it had before the
/// first. A copy holds as well.
class NoCoreDumps {
public:
  NoCoreDumps();
  NoCoreDumps(const NoCoreDumps &other);
  NoCoreDumps &operator=(const NoCoreDumps &other);
  ~NoCoreDumps();
};

/// Overwrites every byte \p bytes holds, its spare capacity too, in a way
/// the compiler cannot leave out, and empties it.
void Cleanse(std::string &bytes);

/// Key or password bytes, cleansed when the object goes. A move hands the
/// buffer over and cleanses what the source kept (a short text lives inside
/// the object); nothing else copies it.
class Secret {
public:
  Secret() = default;
  /// Takes \p bytes, cleansing what the moved-from string keeps.
  explicit Secret(std::string &&bytes);
  Secret(Secret &&other) noexcept;
  Secret &operator=(Secret &&other) noexcept;
  Secret(const Secret &) = delete;
  Secret &operator=(const Secret &) = delete;
  ~Secret();

  const std::string &Bytes() const { return bytes_; }
  std::string &Bytes() { return bytes_; }

private:
  std::string bytes_;
};

/// Bytes that open a private key (a PFX's or its password, say), kept until
/// replaced: while they are not empty the process cannot be dumped, and bytes
/// replaced or let go are cleansed.
class KeyBytes {
public:
  const std::string &Bytes() const { return bytes_.Bytes(); }
  void Set(std::string bytes);

private:
  std::optional<NoCoreDumps> hold_; // first in, last out: it outlives the bytes
  Secret bytes_;
};
} // namespace vekt::runtime
