/*
 * Connects the TLS code to an OpenSSL that is loaded while the program runs. One shared binding
 * holds a table of entry points, and the slot numbers index it. Calls look up their slot, which
 * loads the libraries when needed, and return a fallback if the entry is absent. The wrappers
 * written out here are those that need more than a plain forwarded call, mainly to turn C text
 * into strings.
 */
#include "net/ssl_lib.h"

#include <cstring>

namespace vekt::net {
// The Slot enum expands the same two lists in the same order, SSL entries first, so a slot number
// is also an index here. The assertion below compares the counts, not the order.
static constexpr OpenSSLEntry kSslLibEntries[] = {VEKT_SSLLIB_SSL_ENTRIES(
    VEKT_OPENSSL_SSL_ENTRY) VEKT_SSLLIB_CRYPTO_ENTRIES(VEKT_OPENSSL_CRYPTO_ENTRY)};
static_assert(std::size(kSslLibEntries) == ssl_lib::kSlotCount);

// Declared ahead because the binding takes its address while its body needs the binding.
static void OnSslLibLocking(int mode, int n, const char *, int);

static OpenSSLBinding &SslLibBinding() {
  using namespace ssl_lib;
  // Built once, on first use. The loader gets slot numbers for the entries it calls itself during
  // set-up and clean-up.
  static OpenSSLBinding binding(kSslLibEntries,
                                {.libraryInit = k_SSL_library_init,
                                 .loadErrorStrings = k_SSL_load_error_strings,
                                 .randPoll = k_RAND_poll,
                                 .addAllAlgorithms = k_OPENSSL_add_all_algorithms_noconf,
                                 .numLocks = k_CRYPTO_num_locks,
                                 .setLockingCallback = k_CRYPTO_set_locking_callback,
                                 .versionNum = k_OpenSSL_version_num,
                                 .cleanUps = {k_EVP_cleanup, k_CRYPTO_cleanup_all_ex_data},
                                 .errRemoveState = k_ERR_remove_state},
                                &OnSslLibLocking, false);
  return binding;
}

static void OnSslLibLocking(int mode, int n, const char *, int) {
  SslLibBinding().Locks().Apply(mode, n);
}

bool SslLibLoadLibraries() {
  return SslLibBinding().LoadLibraries();
}

bool SslLibEnsureBound() {
  return SslLibBinding().EnsureBound();
}

bool SslLibUnload() {
  SslLibBinding().Release();
  return true;
}

bool SslLibIsLoaded() {
  return SslLibBinding().IsBound();
}

// If the library is missing, the call-through gives 0 and the text is made from that.
std::string SslLibVersionHex() { return OpenSSLVersionHex(ssl_lib::OpenSSL_version_num()); }

bool SslLibIsVersion11OrLater() { return VersionTextIs11OrLater(SslLibVersionHex()); }

// The cast is unchecked: Fn must be the type of the entry that slot names, or the call is
// undefined.
template <typename Fn> static Fn *SslLibBound(int slot) {
  return reinterpret_cast<Fn *>(ssl_lib::Bound(slot));
}

// Building a std::string from a null pointer is undefined, so null becomes an empty text.
static std::string Copied(const char *text) { return text ? text : ""; }

std::string SslLibVersionText(int type) {
  auto f = SslLibBound<decltype(::OpenSSL_version)>(ssl_lib::k_OpenSSL_version);
  return f ? Copied(f(type)) : "";
}

// Null means the library has no such method; older ones lack TLS_method, newer ones SSLv2_method.
static const SSL_METHOD *Method(int slot) {
  auto f = SslLibBound<SSLMethodFn>(slot);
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
  return SslLibBinding().Bound(slot);
}

bool SlotFilled(int slot) {
  // Reads the slot directly, whereas Bound would load the libraries first.
  return SslLibBinding().Slot(slot) != nullptr;
}

OpenSSLLockList &LockList() {
  return SslLibBinding().Locks();
}

std::string SSL_get_version(const SSL *ssl) {
  auto f = SslLibBound<decltype(::SSL_get_version)>(k_SSL_get_version);
  return f ? Copied(f(ssl)) : "";
}

std::string SSL_CIPHER_get_name(const SSL_CIPHER *cipher) {
  auto f = SslLibBound<decltype(::SSL_CIPHER_get_name)>(k_SSL_CIPHER_get_name);
  return f ? Copied(f(cipher)) : "";
}

std::string X509_NAME_oneline(const X509_NAME *name, std::string &buffer, int size) {
  auto f = SslLibBound<decltype(::X509_NAME_oneline)>(k_X509_NAME_oneline);
  if (!f || size <= 0)
    return "";
  // Gives OpenSSL real room to write into; for a null buffer it would allocate one that someone
  // must free. The returned text ends at the first NUL.
  buffer.assign(size, '\0');
  return Copied(f(name, buffer.data(), size));
}

void ERR_error_string_n(unsigned long code, std::string &buffer, size_t size) {
  if (auto f = SslLibBound<decltype(::ERR_error_string_n)>(k_ERR_error_string_n)) {
    buffer.assign(size, '\0');
    if (size > 0)
      f(code, buffer.data(), size);
  }
  // Runs without the library too, so a buffer of 256 NULs becomes an empty text instead of 256
  // invisible characters.
  buffer.resize(std::strlen(buffer.c_str()));
}

int BIO_read(BIO *bio, std::string &buffer, int size) {
  return ReadBio(SslLibBound<decltype(::BIO_read)>(k_BIO_read), bio, buffer, size);
}
} // namespace ssl_lib
} // namespace vekt::net
