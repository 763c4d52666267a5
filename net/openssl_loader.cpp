/*
 * Finds and opens a matching libcrypto and libssl at run time and turns a table of entry names
 * into callable slots. EnsureBound takes the lock, opens the pair, looks up each table row, runs
 * the start-up entries the library has, and only then publishes the loaded flag, so a reader that
 * sees the flag sees filled slots. Release walks back in the opposite direction: callback,
 * providers, clean-up entries, then the handles. The override of the file pairs is shared by the
 * whole process, while handles, slots, lock list and providers belong to one binding.
 */
#include "net/openssl_loader.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace vekt::net {
static std::mutex &PairsLock() {
  static std::mutex lock;
  return lock;
}

// Empty means the built-in list applies. Callers hold PairsLock while they touch the value.
static std::optional<std::vector<OpenSSLFilePair>> &PairsOverride() {
  static std::optional<std::vector<OpenSSLFilePair>> pairs;
  return pairs;
}

std::vector<OpenSSLFilePair> OpenSSLFilePairs() {
  std::lock_guard guard(PairsLock());
  // The result is a copy, so the caller can go on opening libraries after the lock is gone, even
  // if a scope ends meanwhile.
  if (PairsOverride())
    return *PairsOverride();
  return {{"libcrypto.so.3", "libssl.so.3"},
          {"libcrypto.so.1.1", "libssl.so.1.1"},
          {"libcrypto.so.1.0.2", "libssl.so.1.0.2"},
          {"libcrypto.so", "libssl.so"}};
}

OpenSSLFilePairsScope::OpenSSLFilePairsScope(std::vector<OpenSSLFilePair> pairs) {
  std::lock_guard guard(PairsLock());
  PairsOverride() = std::move(pairs);
}

OpenSSLFilePairsScope::~OpenSSLFilePairsScope() {
  std::lock_guard guard(PairsLock());
  PairsOverride().reset();
}

bool LoadOpenSSLPair(void *&crypto, void *&ssl) {
  crypto = ssl = nullptr;
  for (const OpenSSLFilePair &pair : OpenSSLFilePairs()) {
    crypto = ::dlopen(pair.crypto.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!crypto)
      continue;
    // libssl needs its libcrypto's symbols: global, so libssl's own lookups see them.
    ssl = ::dlopen(pair.ssl.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (ssl)
      return true;
    ::dlclose(crypto);
    // Callers pass their own members in, and a closed handle left there would be closed again by
    // Release.
    crypto = nullptr;
    return false; // only the libssl of the libcrypto that loaded will do
  }
  return false;
}

// Gives an empty string for a null handle or a failed query, which FolderOf passes on as "no
// folder".
std::string LibraryPath(void *handle) {
  link_map *map = nullptr;
  if (handle && ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
    return map->l_name;
  return "";
}

void OpenSSLLockList::Create(int count) {
  sections_.clear();
  // Each mutex lives on the heap because a mutex cannot be moved when the vector grows. They are
  // recursive, so a thread may enter a section it already holds.
  for (int i = 0; i < count; ++i)
    sections_.push_back(std::make_unique<std::recursive_mutex>());
}

void OpenSSLLockList::Clear() { sections_.clear(); }

void OpenSSLLockList::Apply(int mode, int n) {
  if (n < 0 || n >= Count())
    return;
  // Only bit 1 is looked at: mode 5 (1 + 4) enters and mode 6 (2 + 4) leaves. Read and write
  // requests therefore take the same exclusive lock.
  if (mode & 1)
    sections_[n]->lock();
  else
    sections_[n]->unlock();
}

bool OpenSSLLockList::IsHeld(int n) {
  if (n < 0 || n >= Count())
    return false;
  bool held = false;
  // try_lock on a recursive mutex succeeds for the thread that owns it, so the question has to
  // come from another thread. The probe gives back at once what it managed to take.
  std::thread probe([&] {
    held = !sections_[n]->try_lock();
    if (!held)
      sections_[n]->unlock();
  });
  probe.join();
  return held;
}

static bool FileExists(const std::string &path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void OpenSSLProviders::Load(void *crypto, const std::string &sslFolder) {
  using LoadFn = decltype(&::OSSL_PROVIDER_load);
  using SearchPathFn = decltype(&::OSSL_PROVIDER_set_default_search_path);
  auto load = reinterpret_cast<LoadFn>(::dlsym(crypto, "OSSL_PROVIDER_load"));
  auto searchPath = reinterpret_cast<SearchPathFn>(
      ::dlsym(crypto, "OSSL_PROVIDER_set_default_search_path"));
  std::lock_guard guard(lock_);
  // A second Load while "default" is held changes nothing, so each provider is loaded once and
  // unloaded once.
  if (!load || standard_)
    return;
  // Debian keeps the modules in its ossl-modules folder: only a private copy
  // beside libssl moves the search there.
  if (searchPath && !sslFolder.empty() && FileExists(sslFolder + "/legacy.so"))
    searchPath(nullptr, sslFolder.c_str());
  unload_ = ::dlsym(crypto, "OSSL_PROVIDER_unload");
  standard_ = load(nullptr, "default");
  legacy_ = load(nullptr, "legacy");
  if (auto clear = reinterpret_cast<void (*)()>(::dlsym(crypto, "ERR_clear_error")))
    clear(); // a missing legacy module is no error of the caller's
  // Registered after OpenSSL registered its own clean-up, so it runs first.
  if (!exitHandler_) {
    exitHandler_ = true;
    static std::vector<OpenSSLProviders *> atExit;
    // One handler serves all instances, and each instance enters the list once. The list is built
    // before the handler is registered, so the handler runs before the list is destroyed. It holds
    // plain pointers: a registered object must live until process end.
    if (atExit.empty())
      std::atexit([] {
        for (OpenSSLProviders *providers : atExit)
          providers->Unload();
      });
    atExit.push_back(this);
  }
}

// The stored entry points into libcrypto, so this has to run before that library is closed.
// Clearing the pointers makes a repeated call, such as Release followed by the exit handler, do
// nothing.
void OpenSSLProviders::Unload() {
  std::lock_guard guard(lock_);
  auto unload = reinterpret_cast<decltype(&::OSSL_PROVIDER_unload)>(unload_);
  if (unload) {
    if (legacy_)
      unload(legacy_);
    if (standard_)
      unload(standard_);
  }
  legacy_ = standard_ = nullptr;
  unload_ = nullptr;
}

std::string OpenSSLVersionHex(unsigned long number) {
  char text[32];
  // 0x30000070 becomes "030000070"; the leading zero keeps the major version in the first two
  // characters.
  std::snprintf(text, sizeof text, "%09lX", number);
  return text;
}

static int DecimalOrZero(const std::string &text) {
  if (text.empty())
    return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

// "010100000" gives 1 and 1, so true; "010002000" gives 1 and 0, so false. The pairs are read as
// decimal, and one holding a letter counts as 0.
bool VersionTextIs11OrLater(const std::string &hex) {
  const int major = DecimalOrZero(hex.substr(0, 2));
  const int minor = DecimalOrZero(hex.size() > 2 ? hex.substr(2, 2) : "");
  return major > 1 || (major == 1 && minor > 0);
}

// Opens nothing yet, and the slots start out null. The entry table is only referenced, so it must
// outlive the binding.
OpenSSLBinding::OpenSSLBinding(std::span<const OpenSSLEntry> entries, const Slots &slots,
                               LockingCallback onLocking, bool providersBesideSsl)
    : entries_(entries), startUp_(slots), onLocking_(onLocking),
      providersBesideSsl_(providersBesideSsl),
      slots_(std::make_unique<std::atomic<void *>[]>(entries.size())) {}

bool OpenSSLBinding::LoadLibraries() {
  std::lock_guard guard(lock_);
  return LoadLibrariesLocked();
}

// Split from LoadLibraries because EnsureBound already holds the lock, which is not recursive.
bool OpenSSLBinding::LoadLibrariesLocked() {
  // A pair already held stays the one: opening it again would hold each
  // library twice, and Release would give back only one of the holds.
  if (crypto_ && ssl_)
    return true;
  return LoadOpenSSLPair(crypto_, ssl_);
}

static std::string FolderOf(const std::string &path) {
  // "/opt/x/libssl.so.3" gives "/opt/x/"; a bare name gives an empty string, which leaves the
  // providers' search path alone.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool OpenSSLBinding::EnsureBound() {
  if (loaded_.load(std::memory_order_acquire))
    return true;
  std::lock_guard guard(lock_);
  // Another thread may have finished binding while this one waited for the lock.
  if (loaded_.load(std::memory_order_relaxed))
    return true;
  if (!LoadLibrariesLocked())
    return false;
  for (size_t i = 0; i < entries_.size(); ++i) {
    void *library = entries_[i].inSsl ? ssl_ : crypto_;
    void *entry = ::dlsym(library, entries_[i].name);
    if (!entry && entries_[i].older)
      entry = ::dlsym(library, entries_[i].older);
    slots_[i].store(entry, std::memory_order_relaxed);
  }
  // Entry reads the slot directly, since Bound would take the held lock again. It yields null for
  // a slot of -1 or an entry the library lacks, so each start-up step below is skipped where it
  // does not exist.
  if (auto init = Entry<IntFn>(startUp_.libraryInit))
    init();
  if (auto strings = Entry<VoidFn>(startUp_.loadErrorStrings))
    strings();
  if (auto screen = Entry<VoidFn>(startUp_.randScreen))
    screen();
  if (auto poll = Entry<IntFn>(startUp_.randPoll))
    poll();
  // Libraries before 1.1 look digests and ciphers up by name only once
  // registered.
  if (auto algorithms = Entry<VoidFn>(startUp_.addAllAlgorithms))
    algorithms();
  auto numLocks = Entry<IntFn>(startUp_.numLocks);
  auto setCallback = Entry<SetLockingCallbackFn>(startUp_.setLockingCallback);
  if (numLocks && setCallback) {
    // The sections must exist before the callback is installed: Apply ignores numbers outside the
    // list, so an earlier call would lock nothing.
    locks_.Create(numLocks());
    setCallback(onLocking_);
  }
  // A PFX in the older format needs "legacy" on OpenSSL 3, and loading it
  // needs "default" beside it.
  auto version = Entry<decltype(::OpenSSL_version_num)>(startUp_.versionNum);
  // 3.0.0 reports 0x30000000, while 1.1.1 reports 0x101010xx and stays below the limit.
  if (version && version() >= 0x30000000UL)
    providers_.Load(crypto_, providersBesideSsl_ ? FolderOf(LibraryPath(ssl_)) : "");
  loaded_.store(true, std::memory_order_release); // last: the table is whole
  return true;
}

void OpenSSLBinding::Release() {
  std::lock_guard guard(lock_);
  // With libraries opened by LoadLibraries but never bound, there is no start-up to undo and only
  // the handles are closed.
  if (loaded_.load(std::memory_order_relaxed)) {
    if (locks_.Count() > 0) {
      // The callback goes first, so the library no longer calls into the list being emptied.
      if (auto setCallback = Entry<SetLockingCallbackFn>(startUp_.setLockingCallback))
        setCallback(nullptr);
      locks_.Clear();
    }
    providers_.Unload();
    for (int slot : startUp_.cleanUps)
      if (auto cleanUp = Entry<VoidFn>(slot))
        cleanUp();
    if (auto remove = Entry<decltype(::ERR_remove_state)>(startUp_.errRemoveState))
      remove(0);
  }
  loaded_.store(false, std::memory_order_release);
  // libssl depends on libcrypto, so it is closed first.
  if (ssl_)
    ::dlclose(ssl_);
  ssl_ = nullptr;
  if (crypto_)
    ::dlclose(crypto_);
  crypto_ = nullptr;
  for (size_t i = 0; i < entries_.size(); ++i)
    slots_[i].store(nullptr, std::memory_order_relaxed);
}

int ReadBio(decltype(::BIO_read) *read, BIO *bio, std::string &buffer, int size) {
  if (!read)
    return -2;
  // A size of zero or less gives an empty buffer, but the size still reaches the entry as it came.
  // With size 4096 and 100 bytes read, the buffer ends at 100; a result of zero or less empties it
  // and is returned unchanged.
  buffer.assign(size > 0 ? size : 0, '\0');
  const int count = read(bio, buffer.data(), size);
  buffer.resize(count > 0 ? count : 0);
  return count;
}
} // namespace vekt::net
