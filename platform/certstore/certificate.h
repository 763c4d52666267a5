#pragma once

#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/secret.h"

#include <memory>
#include <string>
#include <string_view>

// OpenSSL's types, for the TLS client that presents a certificate; only the
// .cpp files of this library need their definitions.
struct x509_st;
struct evp_pkey_st;
struct stack_st_X509;

namespace vekt::certstore {
class TokenKey;

/// Every failure of the certificate store and its cryptography; the message
/// is Windows-1252 text meant for the user.
class ECertStoreError : public runtime::Exception {
public:
  using runtime::Exception::Exception;
};

/// The digest has no implementation in the loaded providers.
class EUnsupportedDigest : public ECertStoreError {
public:
  using ECertStoreError::ECertStoreError;
};

/// The certificate has no private key to sign with.
class ENoPrivateKey : public ECertStoreError {
public:
  using ECertStoreError::ECertStoreError;
};

enum class DigestAlgorithm { MD2, MD4, MD5, SHA1, SHA256, SHA512 };

/// One certificate, with its private key and the chain of its issuers when
/// they were loaded. A cheap-to-copy, immutable handle: copies share the
/// OpenSSL objects. Texts are Windows-1252, as the Windows store gives them.
class Certificate {
public:
  /// Reads one DER-encoded certificate. \throws ECertStoreError when the
  /// bytes are not a certificate.
  static Certificate FromDer(std::string_view der);
  /// Reads PEM text: the first certificate, the ones after it as its chain.
  /// \throws ECertStoreError when the text holds no certificate.
  static Certificate FromPem(std::string_view pem);

  /// Serial number: the bytes of the DER integer content, most significant
  /// first, as upper-case hexadecimal (a leading 00 byte is kept).
  std::string SerialNumber() const;
  /// SHA-1 of the DER encoding, upper-case hexadecimal.
  std::string Thumbprint() const;
  /// X.500 string form: the relative names most specific first (CN first),
  /// ", " between them, values holding special characters in double quotes.
  std::string SubjectName() const;
  std::string IssuerName() const;
  /// Validity in local time (TZ).
  runtime::TDateTime NotBefore() const;
  runtime::TDateTime NotAfter() const;
  /// The DER encoding.
  std::string Der() const;
  /// The value of the first subject-alternative-name otherName \p oid: the
  /// content of an OCTET STRING or character string, else the encoded value;
  /// empty when the certificate has no such entry.
  std::string OtherName(std::string_view oid) const;
  /// The holder's CNPJ (ICP-Brasil otherName 2.16.76.1.3.3), or else the CPF
  /// (characters 9 to 19 of 2.16.76.1.3.1); empty when neither is present.
  std::string HolderDocument() const;

  /// A key file's key or a token's key.
  bool HasPrivateKey() const;
  /// A copy of this handle whose key is \p key, on a token: it signs there
  /// and is never exported.
  Certificate WithTokenKey(std::shared_ptr<TokenKey> key) const;
  /// The token key, or null when the key, if any, is a file's.
  const std::shared_ptr<TokenKey> &Token() const;
  /// A copy of this handle holding \p keyPem (a PEM private key) as its key.
  /// \throws ECertStoreError when the text is not a key or does not match.
  Certificate WithPrivateKey(std::string_view keyPem) const;
  /// The certificate followed by its issuers, PEM.
  std::string ChainPem() const;
  /// The private key as unencrypted PKCS#8 PEM, cleansed when it goes.
  /// \throws ENoPrivateKey, also for a token's key.
  runtime::Secret PrivateKeyPem() const;
  /// A PKCS#12 file of the certificate, its chain and key, protected by
  /// \p password (Windows-1252). \throws ENoPrivateKey, also for a token's
  /// key.
  std::string ExportPfx(std::string_view password) const;

  /// RSA PKCS#1 v1.5 signature of \p digest (made by Hash with \p algorithm),
  /// as many bytes as the modulus, most significant first. \throws
  /// ENoPrivateKey, EUnsupportedDigest, ETokenError for a token's key.
  std::string SignDigest(DigestAlgorithm algorithm, std::string_view digest) const;
  /// True when \p signature is this certificate's public-key signature of
  /// \p digest.
  bool VerifyDigest(DigestAlgorithm algorithm, std::string_view digest,
                    std::string_view signature) const;

  /// A handle over OpenSSL objects; it takes references of its own, so the
  /// caller keeps and frees what it passed. \p key and \p chain may be null.
  static Certificate FromNative(x509_st *certificate, evp_pkey_st *key, stack_st_X509 *chain);
  // For the TLS client; owned by the handle, valid while a copy of it lives.
  x509_st *NativeCertificate() const;
  evp_pkey_st *NativeKey() const;     // null without a key or login
  stack_st_X509 *NativeChain() const; // the issuers; null when none

private:
  struct Data;
  explicit Certificate(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
  friend Certificate LoadPfx(std::string_view pfx, std::string_view password);
  std::shared_ptr<const Data> data_;
};

/// A digest computed over data given in pieces.
class Hash {
public:
  /// \throws EUnsupportedDigest when no provider implements \p algorithm.
  explicit Hash(DigestAlgorithm algorithm);
  ~Hash();
  Hash(const Hash &) = delete;
  Hash &operator=(const Hash &) = delete;

  void Update(std::string_view bytes);
  /// The digest of everything given; the object is spent afterwards.
  std::string Final();

private:
  struct Context;
  std::unique_ptr<Context> context_;
};

/// The version of the OpenSSL library in use ("3.0.19").
std::string LibraryVersion();

/// The name of a digest as OpenSSL knows it ("SHA256").
const char *DigestName(DigestAlgorithm algorithm);

class ENotPfx : public ECertStoreError {
public:
  using ECertStoreError::ECertStoreError;
};

class EWrongPassword : public ECertStoreError {
public:
  using ECertStoreError::ECertStoreError;
};

/// Reads a PKCS#12 (PFX) file protected by \p password (Windows-1252) into a
/// handle with its key and chain. Files in the older format (RC2-40, 3DES)
/// open as well. \throws ENotPfx, EWrongPassword, ENoPrivateKey (no
/// certificate with a key inside), ECertStoreError.
Certificate LoadPfx(std::string_view pfx, std::string_view password);
} // namespace vekt::certstore
