#include "net/ssl_lib.h"

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace vekt::net {
namespace {
struct Entry {
  const char *name;
  const char *older; // tried when name is missing, or null
  bool inSsl;
};

constexpr Entry kEntries[] = {
#define VEKT_SSL(slot, entry, older) {entry, older, true},
#define VEKT_CRYPTO(slot, entry, older) {entry, older, false},
    VEKT_SSLLIB_SSL_ENTRIES(VEKT_SSL) VEKT_SSLLIB_CRYPTO_ENTRIES(VEKT_CRYPTO)
#undef VEKT_SSL
#undef VEKT_CRYPTO
};
static_assert(std::size(kEntries) == ssl_lib::kSlotCount);

struct Binding {
  std::mutex lock;
  std::atomic<bool> loaded{false};
  void *ssl = nullptr;
  void *crypto = nullptr;
  std::atomic<void *> slots[ssl_lib::kSlotCount] = {};
  OpenSSLLockList locks;
  OpenSSLProviders providers;
};
} // namespace

static Binding &State() {
  static Binding binding;
  return binding;
}

template <typename Fn> static Fn *Loaded(int slot) {
  return reinterpret_cast<Fn *>(State().slots[slot].load(std::memory_order_relaxed));
}

static void OnLocking(int mode, int n, const char *, int) { State().locks.Apply(mode, n); }

static void ClearSlots(Binding &s) {
  for (auto &slot : s.slots)
    slot.store(nullptr, std::memory_order_relaxed);
}

bool SslLibLoadLibraries() {
  Binding &s = State();
  return LoadOpenSSLPair(s.crypto, s.ssl);
}

bool SslLibEnsureBound() {
  Binding &s = State();
  if (s.loaded.load(std::memory_order_acquire))
    return true;
  std::lock_guard guard(s.lock);
  if (s.loaded.load(std::memory_order_relaxed))
    return true;
  if (!SslLibLoadLibraries())
    return false;
  for (int i = 0; i < ssl_lib::kSlotCount; ++i) {
    void *library = kEntries[i].inSsl ? s.ssl : s.crypto;
    void *entry = ::dlsym(library, kEntries[i].name);
    if (!entry && kEntries[i].older)
      entry = ::dlsym(library, kEntries[i].older);
    s.slots[i].store(entry, std::memory_order_relaxed);
  }
  using namespace ssl_lib;
  if (auto init = Loaded<IntFn>(k_SSL_library_init))
    init();
  if (auto strings = Loaded<VoidFn>(k_SSL_load_error_strings))
    strings();
  if (auto algorithms = Loaded<VoidFn>(k_OPENSSL_add_all_algorithms_noconf))
    algorithms();
  if (auto poll = Loaded<IntFn>(k_RAND_poll))
    poll();
  auto numLocks = Loaded<IntFn>(k_CRYPTO_num_locks);
  auto setCallback = Loaded<SetLockingCallbackFn>(k_CRYPTO_set_locking_callback);
  if (numLocks && setCallback) {
    s.locks.Create(numLocks());
    setCallback(&OnLocking);
  }
  // A client PFX in the older format needs "legacy" on OpenSSL 3, and
  // loading it needs "default" beside it.
  auto version = Loaded<decltype(::OpenSSL_version_num)>(k_OpenSSL_version_num);
  if (version && version() >= 0x30000000UL)
    s.providers.Load(s.crypto, "");
  s.loaded.store(true, std::memory_order_release); // last: the table is whole
  return true;
}

bool SslLibUnload() {
  Binding &s = State();
  std::lock_guard guard(s.lock);
  if (s.loaded.load(std::memory_order_relaxed)) {
    using namespace ssl_lib;
    if (s.locks.Count() > 0) {
      if (auto setCallback = Loaded<SetLockingCallbackFn>(k_CRYPTO_set_locking_callback))
        setCallback(nullptr);
      s.locks.Clear();
    }
    s.providers.Unload();
    if (auto cleanup = Loaded<VoidFn>(k_EVP_cleanup))
      cleanup();
    if (auto cleanup = Loaded<VoidFn>(k_CRYPTO_cleanup_all_ex_data))
      cleanup();
    if (auto remove = Loaded<decltype(::ERR_remove_state)>(k_ERR_remove_state))
      remove(0);
  }
  s.loaded.store(false, std::memory_order_release);
  if (s.ssl)
    ::dlclose(s.ssl);
  s.ssl = nullptr;
  if (s.crypto)
    ::dlclose(s.crypto);
  s.crypto = nullptr;
  ClearSlots(s);
  return true;
}

bool SslLibIsLoaded() { return State().loaded.load(std::memory_order_acquire); }

std::string SslLibVersionHex() { return OpenSSLVersionHex(ssl_lib::OpenSSL_version_num()); }

bool SslLibIsVersion11OrLater() { return VersionTextIs11OrLater(SslLibVersionHex()); }

template <typename Fn> static Fn *BoundAs(int slot) {
  return reinterpret_cast<Fn *>(ssl_lib::Bound(slot));
}

static std::string Copied(const char *text) { return text ? text : ""; }

std::string SslLibVersionText(int type) {
  auto f = BoundAs<decltype(::OpenSSL_version)>(ssl_lib::k_OpenSSL_version);
  return f ? Copied(f(type)) : "";
}

static const SSL_METHOD *Method(int slot) {
  auto f = BoundAs<SSLMethodFn>(slot);
  return f ? f() : nullptr;
}

const SSL_METHOD *SslLibMethodSSLv2() { return Method(ssl_lib::k_SSLv2_method); }
const SSL_METHOD *SslLibMethodSSLv3() { return Method(ssl_lib::k_SSLv3_method); }
const SSL_METHOD *SslLibMethodTLSv1() { return Method(ssl_lib::k_TLSv1_method); }
const SSL_METHOD *SslLibMethodTLSv1_1() { return Method(ssl_lib::k_TLSv1_1_method); }
const SSL_METHOD *SslLibMethodTLSv1_2() { return Method(ssl_lib::k_TLSv1_2_method); }
const SSL_METHOD *SslLibMethodSSLv23() { return Method(ssl_lib::k_SSLv23_method); }
const SSL_METHOD *SslLibMethodTLS() { return Method(ssl_lib::k_TLS_method); }

namespace ssl_lib {
void *Bound(int slot) {
  return SslLibEnsureBound() ? State().slots[slot].load(std::memory_order_relaxed) : nullptr;
}

bool SlotFilled(int slot) { return State().slots[slot].load(std::memory_order_relaxed) != nullptr; }

OpenSSLLockList &LockList() { return State().locks; }

std::string SSL_get_version(const SSL *ssl) {
  auto f = BoundAs<decltype(::SSL_get_version)>(k_SSL_get_version);
  return f ? Copied(f(ssl)) : "";
}

std::string SSL_CIPHER_get_name(const SSL_CIPHER *cipher) {
  auto f = BoundAs<decltype(::SSL_CIPHER_get_name)>(k_SSL_CIPHER_get_name);
  return f ? Copied(f(cipher)) : "";
}

std::string X509_NAME_oneline(const X509_NAME *name, std::string &buffer, int size) {
  auto f = BoundAs<decltype(::X509_NAME_oneline)>(k_X509_NAME_oneline);
  if (!f || size <= 0)
    return "";
  buffer.assign(size, '\0');
  return Copied(f(name, buffer.data(), size));
}

void ERR_error_string_n(unsigned long code, std::string &buffer, size_t size) {
  if (auto f = BoundAs<decltype(::ERR_error_string_n)>(k_ERR_error_string_n)) {
    buffer.assign(size, '\0');
    if (size > 0)
      f(code, buffer.data(), size);
  }
  buffer.resize(std::strlen(buffer.c_str()));
}

int BIO_read(BIO *bio, std::string &buffer, int size) {
  auto f = BoundAs<decltype(::BIO_read)>(k_BIO_read);
  if (!f)
    return -2;
  buffer.assign(size > 0 ? size : 0, '\0');
  const int count = f(bio, buffer.data(), size);
  buffer.resize(count > 0 ? count : 0);
  return count;
}
} // namespace ssl_lib
} // namespace vekt::net
