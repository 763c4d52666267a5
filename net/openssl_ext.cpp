#include "net/openssl_ext.h"

#include "net/codecs.h"
#include "platform/runtime/text.h"

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace vekt::net {
namespace {
struct Entry {
  const char *name;
  const char *older;
  bool inSsl;
};

constexpr Entry kEntries[] = {
#define VEKT_SSL(slot, entry, older) {entry, older, true},
#define VEKT_CRYPTO(slot, entry, older) {entry, older, false},
    VEKT_OPENSSLEXT_SSL_ENTRIES(VEKT_SSL) VEKT_OPENSSLEXT_CRYPTO_ENTRIES(VEKT_CRYPTO)
#undef VEKT_SSL
#undef VEKT_CRYPTO
};
static_assert(std::size(kEntries) == openssl_ext::kSlotCount);

struct Binding {
  std::mutex lock;
  std::atomic<bool> loaded{false};
  void *ssl = nullptr;
  void *crypto = nullptr;
  std::string sslPath;
  std::atomic<void *> slots[openssl_ext::kSlotCount] = {};
  OpenSSLLockList locks;
  OpenSSLProviders providers;
};

// The certificate and extension layouts of OpenSSL before 1.1, read only
// when such a library lacks the accessor.
struct Validity10 {
  ASN1_TIME *notBefore;
  ASN1_TIME *notAfter;
};
struct CertInfo10 {
  ASN1_INTEGER *version;
  ASN1_INTEGER *serialNumber;
  void *signature;
  X509_NAME *issuer;
  Validity10 *validity;
};
struct Cert10 {
  CertInfo10 *certInfo;
};
struct Extension10 {
  ASN1_OBJECT *object;
  int critical;
  ASN1_OCTET_STRING *value;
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

static std::string FolderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool EnsureOpenSSLExtLoaded() {
  Binding &s = State();
  if (s.loaded.load(std::memory_order_acquire))
    return true;
  std::lock_guard guard(s.lock);
  if (s.loaded.load(std::memory_order_relaxed))
    return true;
  if (!LoadOpenSSLPair(s.crypto, s.ssl))
    return false;
  s.sslPath = LibraryPath(s.ssl);
  for (int i = 0; i < openssl_ext::kSlotCount; ++i) {
    void *library = kEntries[i].inSsl ? s.ssl : s.crypto;
    void *entry = ::dlsym(library, kEntries[i].name);
    if (!entry && kEntries[i].older)
      entry = ::dlsym(library, kEntries[i].older);
    s.slots[i].store(entry, std::memory_order_relaxed);
  }
  using namespace openssl_ext;
  if (auto init = Loaded<IntFn>(k_SSL_library_init))
    init();
  if (auto strings = Loaded<VoidFn>(k_SSL_load_error_strings))
    strings();
  if (auto screen = Loaded<VoidFn>(k_RAND_screen))
    screen();
  // Libraries before 1.1 look digests and ciphers up by name only once
  // registered.
  if (auto algorithms = Loaded<VoidFn>(k_OpenSSL_add_all_algorithms))
    algorithms();
  auto numLocks = Loaded<IntFn>(k_CRYPTO_num_locks);
  auto setCallback = Loaded<SetLockingCallbackFn>(k_CRYPTO_set_locking_callback);
  if (numLocks && setCallback) {
    s.locks.Create(numLocks());
    setCallback(&OnLocking);
  }
  s.loaded.store(true, std::memory_order_release);
  if (IsOpenSSL3OrLater())
    s.providers.Load(s.crypto, FolderOf(s.sslPath));
  return true;
}

bool OpenSSLExtRelease() {
  Binding &s = State();
  if (!s.loaded.load(std::memory_order_acquire))
    return true;
  std::lock_guard guard(s.lock);
  if (!s.loaded.load(std::memory_order_relaxed))
    return true;
  using namespace openssl_ext;
  if (s.locks.Count() > 0) {
    if (auto setCallback = Loaded<SetLockingCallbackFn>(k_CRYPTO_set_locking_callback))
      setCallback(nullptr);
    s.locks.Clear();
  }
  s.providers.Unload();
  if (auto cleanup = Loaded<VoidFn>(k_EVP_cleanup))
    cleanup();
  if (auto remove = Loaded<decltype(::ERR_remove_state)>(k_ERR_remove_state))
    remove(0);
  for (auto &slot : s.slots)
    slot.store(nullptr, std::memory_order_relaxed);
  s.loaded.store(false, std::memory_order_release);
  ::dlclose(s.ssl);
  s.ssl = nullptr;
  ::dlclose(s.crypto);
  s.crypto = nullptr;
  s.sslPath.clear();
  return true;
}

std::string OpenSSLExtVersionHex() { return OpenSSLVersionHex(openssl_ext::OpenSSL_version_num()); }

bool IsOpenSSL11OrLater() { return VersionTextIs11OrLater(OpenSSLExtVersionHex()); }

std::string OpenSSLExtVersionText() {
  if (openssl_ext::OpenSSL_version_num() > 0) {
    const std::string hex = OpenSSLExtVersionHex();
    return hex.substr(0, 2) + "." + hex.substr(2, 2) + "." + hex.substr(4, 2) + "." +
           hex.substr(6, 3);
  }
  const std::string text = openssl_ext::OpenSSL_version(0);
  const size_t blank = text.find(' ');
  if (blank == std::string::npos)
    return "";
  const size_t next = text.find(' ', blank + 1);
  return runtime::Trim(text.substr(blank, next == std::string::npos ? std::string::npos
                                                                    : next - blank));
}

bool IsOpenSSL3OrLater() {
  const std::string text = OpenSSLExtVersionText();
  const std::string major = text.substr(0, text.find('.'));
  int value = 0;
  for (char c : major) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
  }
  return !major.empty() && value > 2;
}

namespace openssl_ext {
void *Bound(int slot) {
  return EnsureOpenSSLExtLoaded() ? State().slots[slot].load(std::memory_order_relaxed) : nullptr;
}

bool SlotFilled(int slot) { return State().slots[slot].load(std::memory_order_relaxed) != nullptr; }

OpenSSLLockList &LockList() { return State().locks; }

bool LegacyProviderLoaded() { return State().providers.LegacyLoaded(); }

template <typename Fn> static Fn *BoundAs(int slot) { return reinterpret_cast<Fn *>(Bound(slot)); }

std::string OpenSSL_version(int type) {
  auto f = BoundAs<decltype(::OpenSSL_version)>(k_OpenSSL_version);
  const char *text = f ? f(type) : nullptr;
  return text ? text : "";
}

const ASN1_TIME *X509_get0_notAfter(const X509 *cert) {
  if (!cert)
    return nullptr;
  if (auto f = BoundAs<decltype(::X509_get0_notAfter)>(k_X509_get0_notAfter))
    return f(cert);
  auto old = reinterpret_cast<const Cert10 *>(cert);
  return old->certInfo && old->certInfo->validity ? old->certInfo->validity->notAfter : nullptr;
}

ASN1_OCTET_STRING *X509_EXTENSION_get_data(X509_EXTENSION *extension) {
  if (!extension)
    return nullptr;
  if (auto f = BoundAs<decltype(::X509_EXTENSION_get_data)>(k_X509_EXTENSION_get_data))
    return f(extension);
  return reinterpret_cast<Extension10 *>(extension)->value;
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

void ERR_error_string_n(unsigned long code, std::string &buffer, size_t size) {
  buffer.assign(size, '\0');
  if (auto f = BoundAs<decltype(::ERR_error_string_n)>(k_ERR_error_string_n)) {
    if (size > 0)
      f(code, buffer.data(), size);
  } else {
    buffer = "Failed to load OpenSSL library";
  }
  buffer.resize(std::strlen(buffer.c_str()));
}
} // namespace openssl_ext

bool IsPEMText(const std::string &text) {
  const size_t begin = text.find("BEGIN");
  return begin != std::string::npos && text.find("END", begin) != std::string::npos;
}

static bool ContainsAny(const std::string &line, std::initializer_list<const char *> marks) {
  for (const char *mark : marks)
    if (line.find(mark) != std::string::npos)
      return true;
  return false;
}

std::string PEMToDER(const std::string &text) {
  if (!IsPEMText(text))
    return "";
  std::string gathered;
  bool inside = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n'
                ? end + 2
                : end + 1;
    const std::string upper = runtime::UpperCase(line);
    if (!inside) {
      inside = ContainsAny(upper, {"BEGIN CERTIFICATE", "BEGIN RSA", "BEGIN PRIVATE"});
      continue;
    }
    if (ContainsAny(upper, {"END CERTIFICATE", "END RSA", "END PRIVATE"}))
      break;
    if (runtime::Trim(line).empty())
      gathered.clear(); // the header lines of a key end at a blank line
    else
      gathered += line;
  }
  return Base64Decode(gathered);
}

std::string LastOpenSSLErrorText() {
  const unsigned long code = openssl_ext::ERR_get_error();
  std::string buffer;
  openssl_ext::ERR_error_string_n(code, buffer, 1024);
  return "Error: " + std::to_string(code) + " - " + buffer;
}
} // namespace vekt::net
