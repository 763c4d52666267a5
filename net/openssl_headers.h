#pragma once

// OpenSSL's declarations for the two run-time bindings, including the
// deprecated ones older libraries still export. Include this before any other
// OpenSSL header: the compatibility level is fixed by the first inclusion.
#ifdef OPENSSL_MACROS_H
#ifndef VEKT_OPENSSL_HEADERS
#error "net/openssl_headers.h must come before any OpenSSL header"
#endif
#endif
#define VEKT_OPENSSL_HEADERS
#ifndef OPENSSL_API_COMPAT
#define OPENSSL_API_COMPAT 0x00908000L
#endif
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

// Names OpenSSL 3 keeps only as macros: the bindings offer call-throughs of
// the same names, which the macros would rewrite.
#undef X509_NAME_hash
#undef EVP_cleanup
#undef CRYPTO_cleanup_all_ex_data

namespace vekt::net {
// Prototypes of the entries the headers know only as macros or not at all
// (libraries before 1.1 export them as functions).
using SSLMethodFn = const SSL_METHOD *();
using X509NameHashFn = unsigned long(const X509_NAME *);
using VoidFn = void();
using IntFn = int();
using LockingCallback = void (*)(int mode, int n, const char *file, int line);
using SetLockingCallbackFn = void(LockingCallback);
} // namespace vekt::net
