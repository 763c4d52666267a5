#pragma once

#include "fiscal/services/plugins.h"
#include "platform/certstore/certificate.h"
#include "platform/certstore/store.h"

#include <functional>
#include <optional>
#include <string>

namespace vekt::fiscal::services {
/// The application's certificate picker: shows \p titulo, \p texto and the
/// certificates of the store, and answers the serial number chosen, or an
/// empty text when the user gave up.
using TSeletorCertificado = std::function<std::string(
    const std::string &titulo, const std::string &texto, const TListaCertificados &lista)>;

/// The process-wide picker, empty until the application sets one.
TSeletorCertificado &SeletorCertificado();

/// The crypto plug-in of cryWinCrypt, over our certificate store: finds the
/// signing certificate by serial number in the named store (or reads it from
/// PFX bytes), reads its data, hashes, signs and verifies with RSA PKCS#1
/// v1.5, exports it as PFX and lists the store. A key is a file's (A1) or a
/// token's (A3): a token is logged in with the facade's Senha once per
/// process when the certificate is read, and logged out when it is
/// unloaded; its key signs on the token and is never exported. Every
/// failure is an EVektDFeException.
class TDFeWinCrypt : public TDFeSSLCryptClass {
public:
  explicit TDFeWinCrypt(TDFeSSL &dfeSSL);
  ~TDFeWinCrypt() override;

  std::string ClassName() const override { return "TDFeWinCrypt"; }

  /// Loads the certificate when needed; the handle lives until unloading.
  const certstore::Certificate *GetCertContextWinApi() override;
  /// The facade's DadosPFX when set, else the loaded certificate exported
  /// with its chain under the facade's Senha.
  /// \throws EVektDFeExceptionNoPrivateKey when it has no key.
  std::string GetDadosPFX() override;
  void CarregarCertificadoDeDadosPFX() override;
  void CarregarCertificadoDeNumeroSerie() override;
  void LerInfoCertificadoCarregado() override;
  std::string Versao() override;
  /// A signature is always as long as the key's modulus.
  std::string CalcHash(runtime::TStream &AStream, TSSLDgst Digest, bool Assina) override;
  /// Unsigned, true only when \p Hash equals the digest.
  bool ValidarHash(runtime::TStream &AStream, TSSLDgst Digest, const std::string &Hash,
                   bool Assinado) override;
  void DescarregarCert() override;
  /// Asks the process-wide picker; without one, the not-supported message.
  std::string SelecionarCertificado() override;
  void LerCertificadosStore() override;
  bool CarregarCertificadoPublico(const std::string &DERBase64) override;

  /// Reads PFX bytes into a certificate with its key.
  static certstore::Certificate PFXDataToCertContextWinApi(const std::string &DadosPFX,
                                                           const std::string &Senha);
  /// A PFX of \p certificate, its chain and key under \p Senha.
  /// \throws EVektDFeExceptionNoPrivateKey without a key or for a token's.
  static std::string ExportCertStoreToPFXData(const certstore::Certificate &certificate,
                                              const std::string &Senha);
  /// The serials whose token PIN was set in this process, each followed by
  /// ",", shared by every instance.
  static std::string ListaDePINs();

private:
  void AbrirStore();
  void PreencherDados(TDadosCertificado &dados, const certstore::Certificate &certificate,
                      bool detectarTipo);
  std::string HashDoStream(runtime::TStream &stream, TSSLDgst Digest);
  /// Logs the token in with \p pin, or out when it is empty; wipes \p pin.
  /// \throws EVektDFeException for a wrong or blocked PIN, and for any other
  /// failure when \p levantar is set.
  void DefinirPIN(std::string &pin, bool levantar);

  std::optional<certstore::Certificate> context_;
  std::optional<certstore::Store> store_;
  std::string dadosPFX_; // the export's cache
};
} // namespace vekt::fiscal::services
