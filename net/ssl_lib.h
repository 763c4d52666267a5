#pragma once

// OpenSSL for the TLS plug-in, bound at run time: nothing links libssl or
// libcrypto, the program runs without them and only TLS fails. Callers write
// ssl_lib::SSL_connect(ssl) and so on: each call-through loads and binds the
// libraries on first use and answers a fixed default when the library or
// its entry is missing.
#include "net/openssl_headers.h"
#include "net/openssl_entries.inc"
#include "net/openssl_loader.h"

#include <string>

namespace vekt::net {
/// Loads and binds both libraries once (safe from any thread); true when
/// ready. A failed search is not remembered: the next call searches again.
bool SslLibEnsureBound();
/// The library search: the libcrypto of the first pair that loads, then the
/// libssl of that pair only.
bool SslLibLoadLibraries();
/// Releases the libraries and clears every slot; a later call-through binds
/// again. Always true.
bool SslLibUnload();
bool SslLibIsLoaded();
/// OpenSSL's version number as 9 upper-case hexadecimal digits.
std::string SslLibVersionHex();
bool SslLibIsVersion11OrLater();
/// OpenSSL_version of \p type, or empty.
std::string SslLibVersionText(int type);

const SSL_METHOD *SslLibMethodSSLv2();
const SSL_METHOD *SslLibMethodSSLv3();
const SSL_METHOD *SslLibMethodTLSv1();
const SSL_METHOD *SslLibMethodTLSv1_1();
const SSL_METHOD *SslLibMethodTLSv1_2();
const SSL_METHOD *SslLibMethodSSLv23();
const SSL_METHOD *SslLibMethodTLS();

namespace ssl_lib {
enum Slot {
#define VEKT_SLOT(slot, entry, older) k_##slot,
  VEKT_SSLLIB_SSL_ENTRIES(VEKT_SLOT) VEKT_SSLLIB_CRYPTO_ENTRIES(VEKT_SLOT)
#undef VEKT_SLOT
  kSlotCount
};
/// The bound entry of \p slot, binding first; null when unavailable.
void *Bound(int slot);
/// Whether the binding's slot is filled, without loading anything.
bool SlotFilled(int slot);
/// The lock list made for a library before 1.1.
OpenSSLLockList &LockList();

#define VEKT_CALL(name, fallback)                                                                  \
  inline constexpr CallThrough<decltype(::name)> name{&Bound, k_##name, fallback};
#define VEKT_CALL_VOID(name) inline constexpr CallThrough<decltype(::name)> name{&Bound, k_##name};
VEKT_CALL(SSL_get_error, 1)
VEKT_CALL(SSL_CTX_set_cipher_list, 0)
VEKT_CALL(SSL_CTX_new, nullptr)
VEKT_CALL_VOID(SSL_CTX_free)
VEKT_CALL(SSL_set_fd, 0)
VEKT_CALL(SSL_CTX_use_PrivateKey, 0)
VEKT_CALL(SSL_CTX_use_PrivateKey_ASN1, 0)
VEKT_CALL(SSL_CTX_use_RSAPrivateKey_file, 0)
VEKT_CALL(SSL_CTX_use_certificate, 0)
VEKT_CALL(SSL_CTX_use_certificate_ASN1, 0)
VEKT_CALL(SSL_CTX_use_certificate_file, 0)
VEKT_CALL(SSL_CTX_use_certificate_chain_file, 0)
VEKT_CALL_VOID(SSL_CTX_set_default_passwd_cb)
VEKT_CALL_VOID(SSL_CTX_set_default_passwd_cb_userdata)
VEKT_CALL(SSL_CTX_load_verify_locations, 0)
VEKT_CALL(SSL_CTX_ctrl, 0)
VEKT_CALL(SSL_CTX_set_options, 0)
VEKT_CALL(SSL_new, nullptr)
VEKT_CALL_VOID(SSL_free)
VEKT_CALL(SSL_accept, -1)
VEKT_CALL(SSL_connect, -1)
VEKT_CALL(SSL_shutdown, -1)
VEKT_CALL(SSL_read, -1)
VEKT_CALL(SSL_write, -1)
VEKT_CALL(SSL_pending, 0)
VEKT_CALL(SSL_get1_peer_certificate, nullptr)
VEKT_CALL_VOID(SSL_CTX_set_verify)
VEKT_CALL(SSL_get_current_cipher, nullptr)
VEKT_CALL(SSL_CIPHER_get_bits, 0)
VEKT_CALL(SSL_get_verify_result, 50)
VEKT_CALL(SSL_ctrl, 50)
VEKT_CALL(SSL_set1_host, 0)
VEKT_CALL(SSL_CTX_get_cert_store, nullptr)
VEKT_CALL(OPENSSL_sk_num, -1)
VEKT_CALL(OPENSSL_sk_value, nullptr)
VEKT_CALL_VOID(OPENSSL_sk_pop_free)
VEKT_CALL(X509_STORE_add_cert, -1)
VEKT_CALL(X509_new, nullptr)
VEKT_CALL_VOID(X509_free)
VEKT_CALL(X509_get_subject_name, nullptr)
VEKT_CALL(X509_get_issuer_name, nullptr)
VEKT_CALL(X509_digest, 0)
VEKT_CALL(X509_print, 0)
VEKT_CALL(X509_set_version, 0)
VEKT_CALL(X509_set_pubkey, 0)
VEKT_CALL(X509_set_issuer_name, 0)
VEKT_CALL(X509_NAME_add_entry_by_txt, 0)
VEKT_CALL(X509_sign, 0)
VEKT_CALL(X509_gmtime_adj, nullptr)
VEKT_CALL(X509_set1_notBefore, 0)
VEKT_CALL(X509_set1_notAfter, 0)
VEKT_CALL(X509_get_serialNumber, nullptr)
VEKT_CALL(EVP_PKEY_new, nullptr)
VEKT_CALL_VOID(EVP_PKEY_free)
VEKT_CALL(EVP_PKEY_assign, 0)
VEKT_CALL(EVP_get_digestbyname, nullptr)
VEKT_CALL(OpenSSL_version_num, 0)
VEKT_CALL(ERR_get_error, 1)
VEKT_CALL_VOID(ERR_clear_error)
VEKT_CALL_VOID(ERR_remove_state)
VEKT_CALL(BIO_new, nullptr)
VEKT_CALL_VOID(BIO_free_all)
VEKT_CALL(BIO_s_mem, nullptr)
VEKT_CALL(BIO_ctrl_pending, 0)
VEKT_CALL(BIO_write, -2)
VEKT_CALL(d2i_PKCS12_bio, nullptr)
VEKT_CALL(PKCS12_parse, 0)
VEKT_CALL_VOID(PKCS12_free)
VEKT_CALL(RSA_generate_key, nullptr)
VEKT_CALL(ASN1_UTCTIME_new, nullptr)
VEKT_CALL_VOID(ASN1_UTCTIME_free)
VEKT_CALL(ASN1_INTEGER_set, 0)
VEKT_CALL(ASN1_INTEGER_get, 0)
VEKT_CALL(i2d_X509_bio, 0)
VEKT_CALL(i2d_PrivateKey_bio, 0)
#undef VEKT_CALL
#undef VEKT_CALL_VOID
// Names OpenSSL 3 keeps only as macros; older libraries export them.
inline constexpr CallThrough<X509NameHashFn> X509_NAME_hash{&Bound, k_X509_NAME_hash, 0};
inline constexpr CallThrough<VoidFn> EVP_cleanup{&Bound, k_EVP_cleanup};
inline constexpr CallThrough<VoidFn> CRYPTO_cleanup_all_ex_data{&Bound,
                                                                k_CRYPTO_cleanup_all_ex_data};

/// The protocol version text of \p ssl, or empty.
std::string SSL_get_version(const SSL *ssl);
/// The cipher's name, or empty.
std::string SSL_CIPHER_get_name(const SSL_CIPHER *cipher);
/// The one-line form of \p name written into \p buffer (of \p size bytes);
/// empty when unavailable.
std::string X509_NAME_oneline(const X509_NAME *name, std::string &buffer, int size);
/// Fills \p buffer (of \p size bytes) with the text of \p code and cuts it at
/// its first NUL; without the library the buffer stays as the caller made it.
void ERR_error_string_n(unsigned long code, std::string &buffer, size_t size);
/// Reads at most \p size bytes into \p buffer (resized to what was read);
/// -2 when unavailable.
int BIO_read(BIO *bio, std::string &buffer, int size);
} // namespace ssl_lib
} // namespace vekt::net
