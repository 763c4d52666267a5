#pragma once

// What the two OpenSSL bindings share: the library file pairs and their
// search, the lock list older libraries ask of their host, the providers,
// and the call-through object. Each binding keeps its own state.
#include "net/openssl_headers.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace vekt::net {
struct OpenSSLFilePair {
  std::string crypto;
  std::string ssl;
};

/// The pairs tried in order: OpenSSL 3, 1.1, 1.0.2, then the unversioned
/// development names; bare names, found by the dynamic loader. Never
/// "libssl3.so", which is NSS's library on Debian.
std::vector<OpenSSLFilePair> OpenSSLFilePairs();

/// While alive, both bindings try these pairs (absolute paths) instead. For
/// tests; scopes do not nest.
class OpenSSLFilePairsScope {
public:
  explicit OpenSSLFilePairsScope(std::vector<OpenSSLFilePair> pairs);
  ~OpenSSLFilePairsScope();
  OpenSSLFilePairsScope(const OpenSSLFilePairsScope &) = delete;
  OpenSSLFilePairsScope &operator=(const OpenSSLFilePairsScope &) = delete;
};

/// Opens the libcrypto of the first pair that loads, then the libssl of that
/// same pair only. True with both handles set; otherwise nothing stays open.
bool LoadOpenSSLPair(void *&crypto, void *&ssl);
/// Full path of a library handle as the dynamic loader reports it.
std::string LibraryPath(void *handle);

/// The per-lock sections a library before 1.1 asks of its host. Bit 1 of the
/// mode enters the numbered section, otherwise it is left.
class OpenSSLLockList {
public:
  void Create(int count);
  void Clear();
  void Apply(int mode, int n);
  int Count() const { return static_cast<int>(sections_.size()); }
  /// Whether some thread holds section \p n (asked from a thread of its own,
  /// so the caller's own holds count).
  bool IsHeld(int n);

private:
  std::vector<std::unique_ptr<std::recursive_mutex>> sections_;
};

/// The providers one binding loaded from its libcrypto on OpenSSL 3.
class OpenSSLProviders {
public:
  /// Loads "default", then "legacy" (older PKCS#12 files need it; its
  /// absence is not fatal). A provider loaded explicitly keeps "default"
  /// from loading by itself, hence both. The search path moves to
  /// \p sslFolder only when that folder holds a private legacy module.
  void Load(void *crypto, const std::string &sslFolder);
  /// Unloads what Load loaded; also runs at process end, before OpenSSL's
  /// own clean-up.
  void Unload();
  bool LegacyLoaded() const { return legacy_ != nullptr; }

private:
  std::mutex lock_;
  void *unload_ = nullptr; // OSSL_PROVIDER_unload of the library that loaded them
  OSSL_PROVIDER *standard_ = nullptr;
  OSSL_PROVIDER *legacy_ = nullptr;
  bool exitHandler_ = false;
};

/// An entry a binding looks up: its name, an older name tried when the name
/// is missing (or null), and the library that holds it.
struct OpenSSLEntry {
  const char *name;
  const char *older;
  bool inSsl;
};

// The table rows of a binding, from the entry lists of openssl_entries.inc.
#define VEKT_OPENSSL_SSL_ENTRY(slot, entry, older) ::vekt::net::OpenSSLEntry{entry, older, true},
#define VEKT_OPENSSL_CRYPTO_ENTRY(slot, entry, older)                                              \
  ::vekt::net::OpenSSLEntry{entry, older, false},

/// One run-time binding of a libssl and libcrypto pair: the libraries, a
/// slot per entry of its table, bound all at once, the start-up calls, the
/// lock list and the providers. Each binding (TLS, certificates) owns one.
class OpenSSLBinding {
public:
  /// The slots of the start-up and clean-up entries in the binding's table;
  /// -1 for one the table does not list.
  struct Slots {
    int libraryInit = -1, loadErrorStrings = -1, randScreen = -1, randPoll = -1;
    int addAllAlgorithms = -1;
    int numLocks = -1, setLockingCallback = -1, versionNum = -1;
    std::vector<int> cleanUps; // void() entries called on release
    int errRemoveState = -1;
  };
  /// \p onLocking is the binding's callback for libraries before 1.1; it
  /// hands the call to Locks(). With \p providersBesideSsl the providers'
  /// search path may move to the loaded libssl's folder.
  OpenSSLBinding(std::span<const OpenSSLEntry> entries, const Slots &slots,
                 LockingCallback onLocking, bool providersBesideSsl);
  OpenSSLBinding(const OpenSSLBinding &) = delete;
  OpenSSLBinding &operator=(const OpenSSLBinding &) = delete;

  /// Opens the pair without binding it (see LoadOpenSSLPair); a pair
  /// already open is kept.
  bool LoadLibraries();
  /// Loads, binds every slot and runs the start-up once (safe from any
  /// thread): library and error strings, random seed, digests and ciphers by
  /// name, the lock list for a library that asks for one, and on OpenSSL 3
  /// the providers. False when the libraries are missing; the next call
  /// searches again.
  bool EnsureBound();
  /// Undoes the start-up, unloads the libraries and empties the slots.
  void Release();
  bool IsBound() const { return loaded_.load(std::memory_order_acquire); }
  /// The slot's entry, without loading anything.
  void *Slot(int slot) const { return slots_[slot].load(std::memory_order_relaxed); }
  /// The slot's entry, binding first; null when unavailable.
  void *Bound(int slot) { return EnsureBound() ? Slot(slot) : nullptr; }
  OpenSSLLockList &Locks() { return locks_; }
  const OpenSSLProviders &Providers() const { return providers_; }

private:
  template <typename Fn> Fn *Entry(int slot) const {
    return slot < 0 ? nullptr : reinterpret_cast<Fn *>(Slot(slot));
  }
  /// LoadLibraries with the lock held; a pair already open is kept.
  bool LoadLibrariesLocked();

  std::span<const OpenSSLEntry> entries_;
  Slots startUp_;
  LockingCallback onLocking_;
  bool providersBesideSsl_;
  std::mutex lock_;
  std::atomic<bool> loaded_{false};
  void *ssl_ = nullptr;
  void *crypto_ = nullptr;
  std::unique_ptr<std::atomic<void *>[]> slots_;
  OpenSSLLockList locks_;
  OpenSSLProviders providers_;
};

/// BIO_read through \p read into \p buffer, sized to what was read; -2
/// without the entry.
int ReadBio(decltype(::BIO_read) *read, BIO *bio, std::string &buffer, int size);

/// 9 upper-case hexadecimal digits with leading zeros.
std::string OpenSSLVersionHex(unsigned long number);
/// Major > 1, or major 1 and minor > 0, read from characters 1-2 and 3-4 of
/// a version text as decimal numbers (0 when not a number).
bool VersionTextIs11OrLater(const std::string &hex);

/// One call-through: the bound entry of \p Slot in the binding of \p Bound,
/// or \p fallback when the library or the entry is missing.
template <typename Fn> struct CallThrough;
template <typename R, typename... A> struct CallThrough<R(A...)> {
  void *(*bound)(int slot);
  int slot;
  R fallback;
  R operator()(A... args) const {
    void *entry = bound(slot);
    return entry ? reinterpret_cast<R (*)(A...)>(entry)(args...) : fallback;
  }
};
template <typename... A> struct CallThrough<void(A...)> {
  void *(*bound)(int slot);
  int slot;
  void operator()(A... args) const {
    if (void *entry = bound(slot))
      reinterpret_cast<void (*)(A...)>(entry)(args...);
  }
};
} // namespace vekt::net
