#pragma once

#include "platform/certstore/certificate.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Certificates whose keys live on a token or smart card, reached through the
// card's PKCS#11 module (libp11 over the module's shared library). Each
// module file is loaded once and kept for the process; the login state is
// the token's, so it is shared by every handle of that token.
namespace vekt::certstore {
/// PKCS#11 return values this layer names.
inline constexpr unsigned long CkrPinIncorrect = 0xA0;
inline constexpr unsigned long CkrPinLocked = 0xA4;
inline constexpr unsigned long CkrUserAlreadyLoggedIn = 0x100;
inline constexpr unsigned long CkrUserNotLoggedIn = 0x101;

/// A failure of the token layer: what could not be reached, and the
/// PKCS#11 return value when the module gave one.
class ETokenError : public ECertStoreError {
public:
  enum class Kind {
    ModuleNotLoaded, // the module file is missing or is no PKCS#11 module
    TokenAbsent,     // no token with the label and serial is present
    KeyUnusable,     // the key object is missing or refuses to sign
    Failure,         // the module answered Code
  };
  ETokenError(Kind kind, unsigned long code, std::string message)
      : ECertStoreError(std::move(message)), TheKind(kind), Code(code) {}
  /// A failure the module answered with \p code: a token taken out of its
  /// reader is TokenAbsent, a key object that went away KeyUnusable, any
  /// other code Failure.
  static ETokenError FromCode(unsigned long code, std::string message);
  Kind TheKind;
  unsigned long Code; // 0 when the module gave none
};

/// A PKCS#11 URI (RFC 7512) naming a token by label and serial and a key
/// object by id, with the module file as its module-path attribute.
struct TokenUri {
  std::string Token;  // the token's label
  std::string Serial; // the token's serial number
  std::string Object; // the key's label, informative
  std::string Id;     // CKA_ID, raw bytes
  std::string ModulePath;

  /// Reads "pkcs11:token=...;serial=...;id=%01%02;object=...?module-path=...".
  /// Unknown attributes are passed over; std::nullopt when the text is no
  /// pkcs11 URI or a percent escape is broken.
  static std::optional<TokenUri> Parse(std::string_view text);
  /// The URI text, every byte outside the unreserved set percent-escaped.
  std::string Text() const;
};

/// The key of one token certificate. Signing runs on the token and needs the
/// token's user to be logged in.
class TokenKey {
public:
  /// Loads the module (once per file for the process) and finds the token.
  /// \throws ETokenError ModuleNotLoaded or TokenAbsent.
  static std::shared_ptr<TokenKey> Open(const TokenUri &uri);
  ~TokenKey();
  TokenKey(const TokenKey &) = delete;
  TokenKey &operator=(const TokenKey &) = delete;

  /// A private or public key object with the certificate's id is on the
  /// token: false when the key was deleted or the token is gone.
  bool KeyPresent() const;
  bool LoggedIn() const;
  /// Logs the token's user in; already logged in counts as done. The PIN
  /// (Windows-1252) is wiped from \p pin and from every copy made here.
  /// \throws ETokenError Failure with the module's code (CkrPinIncorrect,
  /// CkrPinLocked ...), TokenAbsent.
  void Login(std::string &pin);
  /// Ends the login of the token; the key handle given before goes with it.
  /// \throws ETokenError.
  void Logout();
  /// The key as an OpenSSL key whose operations run on the token; owned by
  /// this object. \throws ETokenError: Failure with CkrUserNotLoggedIn
  /// before a login, KeyUnusable, TokenAbsent.
  evp_pkey_st *PrivateKey() const;

private:
  struct Impl;
  explicit TokenKey(std::unique_ptr<Impl> impl, TokenUri uri);
  std::unique_ptr<Impl> impl_;
  TokenUri uri_;
};

/// A certificate of a token with the URI of its key.
struct TokenCertificate {
  Certificate certificate;
  TokenUri uri;
};

/// The certificates of the tokens of \p modulePath (only the token labelled
/// \p tokenLabel when given) that have a key with the same CKA_ID. Reads
/// public objects only: no PIN is asked. \throws ETokenError.
std::vector<TokenCertificate> TokenCertificates(const std::string &modulePath,
                                                const std::string &tokenLabel = "");

/// The PKCS#11 code of the last failure a module reported through OpenSSL's
/// error queue (0 when none); the queue is emptied.
unsigned long LastModuleCode();
} // namespace vekt::certstore
