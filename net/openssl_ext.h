#pragma once

// A second run-time binding of OpenSSL for the certificate and signing code:
// own handles, lock and slots, independent of the TLS binding. Callers write
// openssl_ext::X509_free(cert) and so on; each call-through loads and binds on
// first use and answers a fixed default when the library or entry is missing.
#include "net/openssl_headers.h"
#include "net/openssl_entries.inc"
#include "net/openssl_loader.h"

#include <string>

namespace vekt::net {
/// Loads and binds once (safe from any thread); on OpenSSL 3 also loads the
/// "default" and "legacy" providers. False when the libraries are missing;
/// the next call searches again.
bool EnsureOpenSSLExtLoaded();
/// Unloads the providers it loaded and the libraries; always true.
bool OpenSSLExtRelease();
bool IsOpenSSL11OrLater();
bool IsOpenSSL3OrLater();
/// OpenSSL_version_num as 9 upper-case hexadecimal digits.
std::string OpenSSLExtVersionHex();
/// The version number cut 2-2-2-3 and joined by "." (3.0.7: "03.00.00.070");
/// with no number, the second word of OpenSSL_version(0).
std::string OpenSSLExtVersionText();

namespace openssl_ext {
enum Slot {
#define VEKT_SLOT(slot, entry, older) k_##slot,
  VEKT_OPENSSLEXT_SSL_ENTRIES(VEKT_SLOT) VEKT_OPENSSLEXT_CRYPTO_ENTRIES(VEKT_SLOT)
#undef VEKT_SLOT
  kSlotCount
};
/// The bound entry of \p slot, loading first; null when unavailable.
void *Bound(int slot);
/// Whether the slot is filled, without loading anything.
bool SlotFilled(int slot);
OpenSSLLockList &LockList();
/// Whether this binding holds a loaded "legacy" provider.
bool LegacyProviderLoaded();

#define VEKT_CALL(name, fallback)                                                                  \
  inline constexpr CallThrough<decltype(::name)> name{&Bound, k_##name, fallback};
#define VEKT_CALL_VOID(name) inline constexpr CallThrough<decltype(::name)> name{&Bound, k_##name};
VEKT_CALL(OpenSSL_version_num, 0)
VEKT_CALL_VOID(X509_free)
VEKT_CALL(X509_NAME_print_ex, 0)
VEKT_CALL(X509_get_subject_name, nullptr)
VEKT_CALL(X509_get_issuer_name, nullptr)
VEKT_CALL(X509_digest, 0)
VEKT_CALL(X509_get_pubkey, nullptr)
VEKT_CALL(X509_get0_notBefore, nullptr)
VEKT_CALL(X509_get_serialNumber, nullptr)
VEKT_CALL(X509_get_ext, nullptr)
VEKT_CALL_VOID(EVP_PKEY_free)
VEKT_CALL(EVP_get_digestbyname, nullptr)
VEKT_CALL(EVP_MD_CTX_new, nullptr)
VEKT_CALL_VOID(EVP_MD_CTX_free)
VEKT_CALL(EVP_DigestInit, -1)
VEKT_CALL(EVP_DigestUpdate, -1)
VEKT_CALL(EVP_DigestFinal, -1)
VEKT_CALL(EVP_SignFinal, -1)
VEKT_CALL(EVP_VerifyFinal, -1)
VEKT_CALL(BIO_new, nullptr)
VEKT_CALL(BIO_s_mem, nullptr)
VEKT_CALL_VOID(BIO_free_all)
VEKT_CALL(BIO_write, -2)
VEKT_CALL(d2i_PKCS12_bio, nullptr)
VEKT_CALL(PKCS12_parse, 0)
VEKT_CALL_VOID(PKCS12_free)
VEKT_CALL(i2d_X509_bio, 0)
VEKT_CALL(d2i_X509_bio, nullptr)
VEKT_CALL_VOID(OPENSSL_sk_pop_free)
VEKT_CALL(ERR_get_error, 1)
VEKT_CALL_VOID(ERR_remove_state)
VEKT_CALL(OSSL_PROVIDER_set_default_search_path, -1)
VEKT_CALL(OSSL_PROVIDER_load, nullptr)
#undef VEKT_CALL
#undef VEKT_CALL_VOID
inline constexpr CallThrough<VoidFn> EVP_cleanup{&Bound, k_EVP_cleanup};

/// OpenSSL_version of \p type, or empty.
std::string OpenSSL_version(int type);
/// The end of validity of \p cert; null for a null certificate. A library
/// before 1.1 lacks the entry: the time is read from its certificate layout.
const ASN1_TIME *X509_get0_notAfter(const X509 *cert);
/// The value of \p extension; null for a null one. Before 1.1, read from the
/// extension's layout.
ASN1_OCTET_STRING *X509_EXTENSION_get_data(X509_EXTENSION *extension);
/// Reads at most \p size bytes into \p buffer (resized to what was read);
/// -2 when unavailable.
int BIO_read(BIO *bio, std::string &buffer, int size);
/// Fills \p buffer (of \p size bytes) with the text of \p code; without the
/// library it reads "Failed to load OpenSSL library". Cut at its first NUL.
void ERR_error_string_n(unsigned long code, std::string &buffer, size_t size);
} // namespace openssl_ext

/// True when "BEGIN" occurs and "END" occurs at or after it.
bool IsPEMText(const std::string &text);
/// The DER bytes of the first certificate, RSA or private-key block of a PEM
/// text (a block without its end line runs to the end); empty for other text.
std::string PEMToDER(const std::string &text);
/// "Error: %d - %s" with OpenSSL's last error code and its text.
std::string LastOpenSSLErrorText();
} // namespace vekt::net
