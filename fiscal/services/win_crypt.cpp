#include "fiscal/services/win_crypt.h"

#include "base/files.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/dfe_ssl.h"
#include "net/codecs.h"
#include "platform/runtime/text.h"

#include <algorithm>

namespace vekt::fiscal::services {
using model::EVektDFeException;

// CryptoAPI's codes for the failures our store reports, so that messages
// keep the form users and support know.
constexpr int32_t NTE_BAD_ALGID = static_cast<int32_t>(0x80090008);
constexpr int32_t NTE_FAIL = static_cast<int32_t>(0x80090020);
constexpr int32_t CRYPT_E_NO_KEY_PROPERTY = static_cast<int32_t>(0x8009200B);

namespace {
/// A failure of the hashing steps with the code that names it.
class EFalhaDoProvedor : public EVektDFeException {
public:
  EFalhaDoProvedor(std::string message, int32_t codigo)
      : EVektDFeException(std::move(message)), Codigo(codigo) {}
  int32_t Codigo;
};
} // namespace

TSeletorCertificado &SeletorCertificado() {
  static TSeletorCertificado seletor;
  return seletor;
}

static std::string MensagemDoProvedor(int32_t codigo) {
  return "Falha em obter Provedor de Criptografia do Certificado. Erro: " +
         base::CodigoDeErroHex(codigo);
}

static certstore::DigestAlgorithm MapearDigest(TSSLDgst Digest, const std::string &classe) {
  switch (Digest) {
  case dgstMD2:
    return certstore::DigestAlgorithm::MD2;
  case dgstMD4:
    return certstore::DigestAlgorithm::MD4;
  case dgstMD5:
    return certstore::DigestAlgorithm::MD5;
  case dgstSHA:
  case dgstSHA1:
    return certstore::DigestAlgorithm::SHA1;
  case dgstSHA256:
    return certstore::DigestAlgorithm::SHA256;
  case dgstSHA512:
    return certstore::DigestAlgorithm::SHA512;
  case dgstRMD160:
    break;
  }
  throw EVektDFeException("Digest " + TSSLDgstName(Digest) + " não suportado em " + classe);
}

// Runs the hashing steps of CalcHash and ValidarHash: whatever fails there
// is raised with its message, " , erro: $" and the code.
template <class Step> static auto NoProvedor(TSSLDgst Digest, Step &&step) -> decltype(step()) {
  auto raise = [](const std::string &message, int32_t codigo) {
    throw EVektDFeException(message + " , erro: $" + base::CodigoDeErroHex(codigo));
  };
  try {
    return step();
  } catch (const EFalhaDoProvedor &e) {
    raise(e.Message(), e.Codigo);
  } catch (const certstore::EUnsupportedDigest &) {
    raise("O Provedor de Criptografia não suporta o algoritmo: " + TSSLDgstName(Digest),
          NTE_BAD_ALGID);
  } catch (const certstore::ENoPrivateKey &) {
    raise(MensagemDoProvedor(CRYPT_E_NO_KEY_PROPERTY), CRYPT_E_NO_KEY_PROPERTY);
  } catch (const runtime::Exception &e) {
    raise(e.Message(), NTE_FAIL);
  }
  throw EVektDFeException("unreachable"); // every handler above raises
}

TDFeWinCrypt::TDFeWinCrypt(TDFeSSL &dfeSSL) : TDFeSSLCryptClass(dfeSSL) {
  Clear();
}

TDFeWinCrypt::~TDFeWinCrypt() {
  TDFeWinCrypt::DescarregarCert();
}

// slLocalMachine is the machine's store; every other location, the user's.
void TDFeWinCrypt::AbrirStore() {
  if (store_)
    return;
  const TSSLStoreLocation location = FpDFeSSL.StoreLocation();
  store_ =
      certstore::Store::Open(location == slLocalMachine ? certstore::StoreLocation::LocalMachine
                                                        : certstore::StoreLocation::CurrentUser,
                             FpDFeSSL.StoreName());
  if (!store_)
    throw EVektDFeException("TDFeWinCrypt. Erro ao abrir StoreName: " + FpDFeSSL.StoreName() +
                            " Location: " + runtime::IntToStr(location));
}

void TDFeWinCrypt::PreencherDados(TDadosCertificado &dados,
                                  const certstore::Certificate &certificate, bool detectarTipo) {
  dados.Clear();
  // Only keys kept in files are reached here: a key found is a software key.
  if (detectarTipo && certificate.HasPrivateKey())
    dados.SetTipo(tpcA1);
  dados.SetNumeroSerie(certificate.SerialNumber());
  dados.SetThumbPrint(certificate.Thumbprint());
  dados.SetSubjectName(certificate.SubjectName());
  if (dados.CNPJ().empty())
    dados.SetCNPJ(certificate.HolderDocument());
  dados.SetDataVenc(certificate.NotAfter());
  dados.SetDataInicioValidade(certificate.NotBefore());
  dados.SetIssuerName(certificate.IssuerName());
  dados.SetDERBase64(net::Base64Encode(certificate.Der()));
}

const certstore::Certificate *TDFeWinCrypt::GetCertContextWinApi() {
  CarregarCertificadoSeNecessario();
  return context_ ? &*context_ : nullptr;
}

std::string TDFeWinCrypt::GetDadosPFX() {
  if (dadosPFX_.empty()) {
    CarregarCertificadoSeNecessario();
    if (!FpDFeSSL.DadosPFX().empty())
      dadosPFX_ = FpDFeSSL.DadosPFX();
    else if (context_)
      dadosPFX_ = ExportCertStoreToPFXData(*context_, FpDFeSSL.Senha());
  }
  return dadosPFX_;
}

certstore::Certificate TDFeWinCrypt::PFXDataToCertContextWinApi(const std::string &DadosPFX,
                                                                const std::string &Senha) {
  try {
    return certstore::LoadPfx(DadosPFX, Senha);
  } catch (const certstore::ENotPfx &) {
    throw EVektDFeException("PFXDataToCertContextWinApi: DadosPFX informado não são válidos");
  } catch (const certstore::EWrongPassword &) {
    throw EVektDFeException("PFXDataToCertContextWinApi: Senha informada está errada");
  } catch (const certstore::ENoPrivateKey &) {
    throw EVektDFeException(
        "PFXDataToCertContextWinApi: Falha ao localizar o Certificado com a Chave Privada.");
  } catch (const certstore::ECertStoreError &) {
    throw EVektDFeException("PFXDataToCertContextWinApi: Falha em \"PFXImportCertStore\" Erro: " +
                            base::CodigoDeErroHex(NTE_FAIL));
  }
}

std::string TDFeWinCrypt::ExportCertStoreToPFXData(const certstore::Certificate &certificate,
                                                   const std::string &Senha) {
  if (!certificate.HasPrivateKey())
    throw model::EVektDFeExceptionNoPrivateKey("Certificado não permite Exportar Chave Privada.");
  try {
    return certificate.ExportPfx(Senha);
  } catch (const certstore::ECertStoreError &) {
    throw EVektDFeException("ExportCertStoreToPFXData: Falha em \"PFXExportCertStoreEx\" Erro: " +
                            base::CodigoDeErroHex(NTE_FAIL));
  }
}

// The certificate is held in memory: nothing is left behind in any store.
void TDFeWinCrypt::CarregarCertificadoDeDadosPFX() {
  context_ = PFXDataToCertContextWinApi(FpDFeSSL.DadosPFX(), FpDFeSSL.Senha());
}

void TDFeWinCrypt::CarregarCertificadoDeNumeroSerie() {
  AbrirStore();
  const std::string &serie = FpDFeSSL.NumeroSerie();
  for (const certstore::Certificate &certificate : store_->Certificates()) {
    if (certificate.SerialNumber() != serie)
      continue;
    try {
      context_ = store_->WithPrivateKey(certificate);
    } catch (const certstore::ECertStoreError &e) {
      throw EVektDFeException(e.Message());
    }
    return;
  }
  throw EVektDFeException("Certificado Série: \"" + serie + "\", não encontrado!");
}

void TDFeWinCrypt::LerInfoCertificadoCarregado() {
  if (!context_)
    throw EVektDFeException("Certificado Digital não Carregado!");
  PreencherDados(DadosCertificado(), *context_, true);
  CertificadoLido_ = true;
}

std::string TDFeWinCrypt::Versao() {
  return "libcrypto.so.3 " + certstore::LibraryVersion();
}

std::string TDFeWinCrypt::HashDoStream(runtime::TStream &stream, TSSLDgst Digest) {
  certstore::Hash hash(MapearDigest(Digest, ClassName()));
  constexpr int64_t blockSize = 32768;
  std::string block(blockSize, '\0');
  int64_t remaining = stream.Size();
  stream.SetPosition(0);
  while (remaining > 0) {
    const int64_t read = stream.Read(block.data(), std::min(remaining, blockSize));
    if (read <= 0)
      throw EFalhaDoProvedor("CryptHashData", NTE_FAIL);
    hash.Update(std::string_view(block.data(), static_cast<size_t>(read)));
    remaining -= read;
  }
  return hash.Final();
}

// The signature keeps every byte of the modulus: one that ends in 00 is as
// long as any other, or it would no longer verify.
std::string TDFeWinCrypt::CalcHash(runtime::TStream &AStream, TSSLDgst Digest, bool Assina) {
  const certstore::DigestAlgorithm algorithm = MapearDigest(Digest, ClassName());
  return NoProvedor(Digest, [&] {
    if (Assina) {
      CarregarCertificadoSeNecessario();
      if (!context_)
        throw EFalhaDoProvedor("Certificado não pode ser carregado po MS CryptoAPI", NTE_FAIL);
      if (!context_->HasPrivateKey())
        throw EFalhaDoProvedor(MensagemDoProvedor(CRYPT_E_NO_KEY_PROPERTY),
                               CRYPT_E_NO_KEY_PROPERTY);
    }
    const std::string digest = HashDoStream(AStream, Digest);
    return Assina ? context_->SignDigest(algorithm, digest) : digest;
  });
}

// Unsigned, the expected bytes must be the digest itself: a text that
// merely contains it proves nothing.
bool TDFeWinCrypt::ValidarHash(runtime::TStream &AStream, TSSLDgst Digest, const std::string &Hash,
                               bool Assinado) {
  const certstore::DigestAlgorithm algorithm = MapearDigest(Digest, ClassName());
  return NoProvedor(Digest, [&] {
    if (Assinado && !context_)
      CarregarCertificado();
    const std::string digest = HashDoStream(AStream, Digest);
    return Assinado ? context_->VerifyDigest(algorithm, digest, Hash) : Hash == digest;
  });
}

void TDFeWinCrypt::DescarregarCert() {
  context_.reset();
  store_.reset();
  dadosPFX_.clear();
  TDFeSSLCryptClass::DescarregarCert();
}

std::string TDFeWinCrypt::SelecionarCertificado() {
  const TSeletorCertificado &seletor = SeletorCertificado();
  if (!seletor)
    RaiseNaoSuportado("SelecionarCertificado");
  DescarregarCert();
  LerCertificadosStore();
  const std::string serie =
      seletor("Selecione um Certificado",
              "Selecione o Certificado que deseja utilizar:", ListaCertificados());
  DescarregarCert();
  if (!serie.empty()) {
    FpDFeSSL.SetNumeroSerie(serie);
    CarregarCertificado();
  }
  return serie;
}

void TDFeWinCrypt::LerCertificadosStore() {
  ListaCertificados().Clear();
  const bool estavaAberta = store_.has_value();
  AbrirStore();
  for (const certstore::Certificate &certificate : store_->Certificates())
    PreencherDados(ListaCertificados().New(), certificate, false);
  if (!estavaAberta)
    store_.reset();
}

bool TDFeWinCrypt::CarregarCertificadoPublico(const std::string &DERBase64) {
  DescarregarCert();
  try {
    context_ = certstore::Certificate::FromDer(net::Base64Decode(DERBase64));
  } catch (const certstore::ECertStoreError &) {
    return false; // not a certificate: nothing is held
  }
  PreencherDados(DadosCertificado(), *context_, false);
  return !DadosCertificado().SubjectName().empty();
}
} // namespace vekt::fiscal::services
