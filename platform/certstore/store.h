#pragma once

#include "platform/certstore/certificate.h"
#include "platform/certstore/token.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The certificate store of this system: named stores in two locations, each
// a folder holding one entry per certificate, <thumbprint>.pem (the
// certificate followed by its issuers) beside <thumbprint>.key (its private
// key, unencrypted PKCS#8 PEM) or, for a key on a token, <thumbprint>.pkcs11
// (the PKCS#11 URI of the key, with its module; never a PIN). Folders are 0700 and key files 0600:
// like ssh, a key file that anyone but its owner may use is refused.
//
// Roots: the current user's stores live in $XDG_DATA_HOME/vektnfe/certs
// (~/.local/share/vektnfe/certs by default), the machine's in
// /etc/vektnfe/certs. When VEKTNFE_CERTSTORE is set, the roots are its
// current-user and local-machine folders.
namespace vekt::certstore {
enum class StoreLocation { CurrentUser, LocalMachine };

/// Where an entry's private key is kept.
enum class KeyStorage { None, File, Token };

/// The folder of the store \p name at \p location (no check that it exists).
/// The store makes its own kernel calls, so its folders are kernel paths
/// (UTF-8); show them through runtime::TextOfPath.
std::string StoreFolder(StoreLocation location, std::string_view name);

/// One named store, an existing folder.
class Store {
public:
  /// The store when its folder exists; std::nullopt otherwise, and for a
  /// name that is not a plain folder name.
  static std::optional<Store> Open(StoreLocation location, std::string_view name);
  /// The store, its folder created (0700, with missing parents) when absent.
  /// \throws ECertStoreError naming the folder.
  static Store Create(StoreLocation location, std::string_view name);

  const std::string &Folder() const { return folder_; }

  /// Every certificate of the store with its issuers, ordered by thumbprint;
  /// no key is read, so no password is asked. Files that are no certificate
  /// are passed over.
  std::vector<Certificate> Certificates() const;
  /// \p certificate with the private key of its entry, or unchanged when the
  /// entry has no key. A token entry loads its module and finds its token;
  /// the key is used after a login (TokenKey::Login). \throws ECertStoreError
  /// when the key file may be read by group or others, or cannot be read, or
  /// the token entry is no URI; ETokenError when the module or the token
  /// cannot be reached.
  Certificate WithPrivateKey(const Certificate &certificate) const;
  /// Where the key of \p certificate's entry is kept.
  KeyStorage KeyOf(const Certificate &certificate) const;
  /// Writes the entry of \p certificate (and of its key, when it has one),
  /// replacing an entry with the same thumbprint. Each file is written whole
  /// or not at all, the key before the certificate, so a listed entry always
  /// finds its key. \throws ECertStoreError.
  void Add(const Certificate &certificate) const;
  /// Writes the entry of a token certificate: the certificate and the URI
  /// of its key, replacing an entry with the same thumbprint (and its key
  /// file). \throws ECertStoreError.
  void AddToken(const TokenCertificate &entry) const;
  /// Deletes every entry whose serial number is \p serialNumber (blanks and
  /// letter case ignored); the number of entries deleted.
  int Remove(std::string_view serialNumber) const;

private:
  explicit Store(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_;
};

/// Imports a PFX into the store \p name at \p location, creating the store:
/// the counterpart of importing a PFX into a Windows store. Nothing is
/// written unless the whole file was read with the password.
/// \throws ENotPfx, EWrongPassword, ENoPrivateKey, ECertStoreError.
Certificate ImportPfx(std::string_view pfx, std::string_view password,
                      StoreLocation location = StoreLocation::CurrentUser,
                      std::string_view name = "My");
} // namespace vekt::certstore
