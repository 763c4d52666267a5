#include "fiscal/services/win_crypt.h"

#include "base/files.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/dfe_ssl.h"
#include "net/codecs.h"
#include "platform/certstore/token.h"
#include "platform/runtime/secret.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <mutex>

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

// The serials whose token PIN was set in this process, each followed by
// ",": a second load of the same card does not log in again.
namespace {
struct ListaDePINs {
  std::mutex lock;
  std::string texto;
};
} // namespace

static ListaDePINs &PINs() {
  static ListaDePINs lista;
  return lista;
}

// Where "serie," stands as a whole entry, or npos: "A1B2," is not found
// inside "80A1B2,".
static size_t EntradaDoPIN(const std::string &texto, const std::string &serie) {
  const std::string entrada = serie + ",";
  for (size_t at = texto.find(entrada); at != std::string::npos; at = texto.find(entrada, at + 1))
    if (at == 0 || texto[at - 1] == ',')
      return at;
  return std::string::npos;
}

static bool PINDefinido(const std::string &serie) {
  std::lock_guard guard(PINs().lock);
  return EntradaDoPIN(PINs().texto, serie) != std::string::npos;
}

static void RegistrarPIN(const std::string &serie) {
  std::lock_guard guard(PINs().lock);
  if (EntradaDoPIN(PINs().texto, serie) == std::string::npos)
    PINs().texto += serie + ",";
}

static void RemoverPIN(const std::string &serie) {
  std::lock_guard guard(PINs().lock);
  if (const size_t at = EntradaDoPIN(PINs().texto, serie); at != std::string::npos)
    PINs().texto.erase(at, serie.size() + 1);
}

std::string TDFeWinCrypt::ListaDePINs() {
  std::lock_guard guard(PINs().lock);
  return PINs().texto;
}

TSeletorCertificado &SeletorCertificado() {
  static TSeletorCertificado seletor;
  return seletor;
}

static std::string MensagemDoProvedor(int32_t codigo) {
  return "Falha em obter Provedor de Criptografia do Certificado. Erro: " +
         base::CodigoDeErroHex(codigo);
}

// The provider's words for what the token layer could not reach.
static std::string MensagemDoToken(const certstore::ETokenError &e) {
  using Kind = certstore::ETokenError::Kind;
  switch (e.TheKind) {
  case Kind::ModuleNotLoaded:
    return "Provedor de Criptografia não encontrado. Verifique a configuração do Certificado";
  case Kind::TokenAbsent:
    return "O recipiente da chave não pôde ser aberto";
  case Kind::KeyUnusable:
    return "Estrutura de Chave obtida no Provedor de Criptografia está corrompida";
  case Kind::Failure:
    break;
  }
  return MensagemDoProvedor(static_cast<int32_t>(e.Code));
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
  } catch (const certstore::ETokenError &e) {
    raise(MensagemDoToken(e), e.Code ? static_cast<int32_t>(e.Code) : NTE_FAIL);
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
  const TSSLStoreLocation location = dfeSSL_.StoreLocation();
  store_ =
      certstore::Store::Open(location == slLocalMachine ? certstore::StoreLocation::LocalMachine
                                                        : certstore::StoreLocation::CurrentUser,
                             dfeSSL_.StoreName());
  if (!store_)
    throw EVektDFeException("TDFeWinCrypt. Erro ao abrir StoreName: " + dfeSSL_.StoreName() +
                            " Location: " + runtime::IntToStr(location));
}

void TDFeWinCrypt::PreencherDados(TDadosCertificado &dados,
                                  const certstore::Certificate &certificate, bool detectarTipo) {
  dados.Clear();
  // A token's key counts only while the token holds it; a registered
  // certificate whose key was deleted stays of unknown kind.
  if (detectarTipo && certificate.Token())
    dados.SetTipo(certificate.Token()->KeyPresent() ? tpcA3 : tpcDesconhecido);
  else if (detectarTipo && certificate.HasPrivateKey())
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
    if (!dfeSSL_.DadosPFX().empty()) {
      dadosPFX_ = dfeSSL_.DadosPFX();
    } else if (context_) {
      const runtime::Secret senha(dfeSSL_.Senha());
      dadosPFX_ = ExportCertStoreToPFXData(*context_, senha.Bytes());
    }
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
  if (!certificate.HasPrivateKey() || certificate.Token())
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
  const runtime::Secret senha(dfeSSL_.Senha());
  context_ = PFXDataToCertContextWinApi(dfeSSL_.DadosPFX(), senha.Bytes());
}

void TDFeWinCrypt::CarregarCertificadoDeNumeroSerie() {
  AbrirStore();
  const std::string &serie = dfeSSL_.NumeroSerie();
  for (const certstore::Certificate &certificate : store_->Certificates()) {
    if (certificate.SerialNumber() != serie)
      continue;
    try {
      context_ = store_->WithPrivateKey(certificate);
    } catch (const certstore::ETokenError &e) {
      throw EVektDFeException(MensagemDoToken(e));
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
  certificadoLido_ = true;
  const std::string serie = DadosCertificado().NumeroSerie();
  if (DadosCertificado().Tipo() != tpcA3 || PINDefinido(serie))
    return;
  runtime::Secret senha(dfeSSL_.Senha()); // the login wipes it as well
  if (senha.Bytes().empty())
    return;
  try {
    DefinirPIN(senha.Bytes(), false);
  } catch (const EVektDFeException &) {
    dfeSSL_.SetSenha(""); // a wrong PIN is not presented again; this unloads
    throw;
  }
  RegistrarPIN(serie);
}

// Setting the PIN is the token's login; setting none is its logout. A
// software key has no PIN. \p pin is wiped.
void TDFeWinCrypt::DefinirPIN(std::string &pin, bool levantar) {
  if (!context_ || !context_->Token())
    return;
  certstore::TokenKey &token = *context_->Token();
  try {
    if (pin.empty())
      token.Logout();
    else
      token.Login(pin);
    return;
  } catch (const certstore::ETokenError &e) {
    if (e.TheKind == certstore::ETokenError::Kind::TokenAbsent)
      return; // no card in the reader: no PIN to set or clear
    if (e.Code == certstore::CkrPinIncorrect)
      throw EVektDFeException(
          "O cartão não pode ser acessado porque o PIN errado foi apresentado.");
    if (e.Code == certstore::CkrPinLocked)
      throw EVektDFeException("O cartão não pode ser acessado porque o número máximo de "
                              "tentativas de entrada de PIN foi atingido");
    if (levantar)
      throw EVektDFeException("Falha ao Definir PIN do Certificado. Erro: " +
                              base::CodigoDeErroHex(static_cast<int32_t>(e.Code)));
  }
}

std::string TDFeWinCrypt::Versao() {
  return "libcrypto.so.3 " + certstore::LibraryVersion();
}

std::string TDFeWinCrypt::HashDoStream(runtime::TStream &stream, TSSLDgst Digest) {
  certstore::Hash hash(MapearDigest(Digest, ClassName()));
  // Bytes already in memory are hashed where they lie, not copied by blocks.
  if (auto *memoria = dynamic_cast<runtime::TMemoryStream *>(&stream)) {
    hash.Update(memoria->DataString());
    stream.Seek(0, runtime::soEnd);
    return hash.Final();
  }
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
  const std::string serie = DadosCertificado().NumeroSerie();
  if (!serie.empty() && PINDefinido(serie)) {
    try {
      std::string nenhum;
      DefinirPIN(nenhum, true);
    } catch (const std::exception &) {
      // unloading goes on: the card may be gone already
    }
    RemoverPIN(serie);
  }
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
    dfeSSL_.SetNumeroSerie(serie);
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
