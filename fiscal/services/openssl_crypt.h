#pragma once
// The crypto plug-in of cryOpenSSL: the certificate and key of a PKCS#12 file
// read by libcrypto through the network library's run-time binding.

#include "fiscal/services/plugins.h"
#include "platform/certstore/certificate.h"
#include "platform/runtime/secret.h"

#include <memory>
#include <optional>
#include <string>

struct evp_pkey_st;
struct x509_st;

namespace vekt::fiscal::services {
/// Loads PFX bytes (from data, a file or an address, by the base) or a
/// public certificate, reads its data, hashes, signs and verifies with
/// OpenSSL's EVP digests by name. Only keys kept in files (A1) are handled;
/// while one is loaded the process cannot be dumped. Every failure is an
/// EVektDFeException.
class TDFeOpenSSL : public TDFeSSLCryptClass {
public:
  explicit TDFeOpenSSL(TDFeSSL &dfeSSL);
  ~TDFeOpenSSL() override;

  std::string ClassName() const override { return "TDFeOpenSSL"; }

  /// The certificate store's handle made from the same PFX, for the
  /// transports that present it; loads the certificate first when needed.
  const certstore::Certificate *GetCertContextWinApi() override;
  /// \throws EVektDFeException "Erro ao carregar bibliotecas do OpenSSL", or
  /// "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está
  /// errada" + CRLF + OpenSSL's error.
  void CarregarCertificadoDeDadosPFX() override;
  void LerInfoCertificadoCarregado() override;
  /// Empties the data and the version text.
  void Clear() override;
  /// OpenSSL_version(0), or "Erro ao carregar bibliotecas do OpenSSL".
  std::string Versao() override;
  /// \throws EVektDFeException "Erro ao carregar Digest: " + name + CRLF +
  /// OpenSSL's error for a digest the library lacks.
  std::string CalcHash(runtime::TStream &AStream, TSSLDgst Digest, bool Assina) override;
  /// Unsigned, true only when \p Hash equals the digest.
  bool ValidarHash(runtime::TStream &AStream, TSSLDgst Digest, const std::string &Hash,
                   bool Assinado) override;
  void DescarregarCert() override;
  bool CarregarCertificadoPublico(const std::string &DERBase64) override;

  /// The version as "03.00.00.070" (see the network binding); empty until
  /// the first check.
  const std::string &VersaoOpenSSL() const { return versao_; }
  /// Whether the library is older than 1.1.0.
  bool OpenSSLAntigo() const { return antigo_; }
  /// OpenSSL's name of a digest ("sha256").
  static std::string NomeDigest(TSSLDgst Digest);

private:
  struct FreeKey {
    void operator()(evp_pkey_st *key) const;
  };
  struct FreeCert {
    void operator()(x509_st *cert) const;
  };

  void VerificarVersao();
  void LerDadosCertificado();
  std::string Digerir(runtime::TStream &stream, TSSLDgst Digest, const std::string *assinatura,
                      bool assinar);

  // Held while a key is loaded (and so declared before it): the key lives in
  // the network binding's OpenSSL, whose keys the certificate store never sees.
  std::optional<runtime::NoCoreDumps> semDump_;
  std::unique_ptr<evp_pkey_st, FreeKey> chave_;
  std::unique_ptr<x509_st, FreeCert> certificado_;
  std::optional<certstore::Certificate> context_;
  std::string versao_;
  bool antigo_ = false;
};
} // namespace vekt::fiscal::services
