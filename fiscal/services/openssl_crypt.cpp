/*
 * Turns the bytes of a PKCS#12 file, or a public certificate in DER, into an OpenSSL key and
 * certificate, and hashes, signs and verifies streams with them. Both ways of loading fill
 * certificado_ and end in LerDadosCertificado, which copies the certificate's fields into the data
 * kept by the base class. CalcHash and ValidarHash share one pass over the stream, Digerir, and
 * load the configured certificate themselves when what they need is missing. OpenSSL is reached
 * through a run-time binding, so it must be loaded before the first call into it.
 */
#include "fiscal/services/openssl_crypt.h"

#include "base/date_text.h"
#include "base/files.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/dfe_ssl.h"
#include "fiscal/services/win_crypt.h"
#include "net/codecs.h"
#include "net/mail_dates.h"
#include "net/openssl_ext.h"
#include "net/utilities.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <ctime>

namespace vekt::fiscal::services {
using model::EVektDFeException;
namespace ossl = net::openssl_ext;

namespace {
const char kErroBibliotecas[] = "Erro ao carregar bibliotecas do OpenSSL";
// Subject and issuer with ", " between the parts, the bytes as they are.
constexpr unsigned long kFormatoNome = 0x20000;
constexpr int kTamanhoBloco = 32768;
// Room for an RSA signature of the largest key OpenSSL accepts (16384 bits).
constexpr size_t kTamanhoAssinatura = 2048;

// The entries the binding does not call through by name.
inline constexpr net::CallThrough<decltype(::ERR_clear_error)> ERR_clear_error{
    &ossl::Bound, ossl::k_ERR_clear_error};

/// A memory BIO freed with the scope.
struct MemBio {
  MemBio() : bio(ossl::BIO_new(ossl::BIO_s_mem())) {}
  ~MemBio() {
    if (bio)
      ossl::BIO_free_all(bio);
  }
  // A copy would free the same BIO twice.
  MemBio(const MemBio &) = delete;
  MemBio &operator=(const MemBio &) = delete;
  // Reading takes the bytes out of the memory BIO, so a second call returns an empty text.
  std::string ReadAll() const {
    std::string all, piece;
    while (ossl::BIO_read(bio, piece, 1024) > 0)
      all += piece;
    return all;
  }
  BIO *bio;
};

// Copies by length, not up to a zero byte, because serial numbers and extensions are binary. Null
// or empty values give "".
std::string Bytes(const ASN1_STRING *value) {
  if (!value || !value->data || value->length <= 0)
    return "";
  return std::string(reinterpret_cast<const char *>(value->data),
                     static_cast<size_t>(value->length));
}

std::string NomeImpresso(const X509_NAME *name) {
  MemBio mem;
  if (!mem.bio || !name)
    return "";
  ossl::X509_NAME_print_ex(mem.bio, name, 0, kFormatoNome);
  return mem.ReadAll();
}

// Two-digit years from 50 are of the 1900s (RFC 5280): a certificate that
// ended in 1999 has not ended in 2099.
runtime::TDateTime DataDoCertificado(const ASN1_TIME *time) {
  if (!time)
    return {};
  std::string digits;
  for (char c : Bytes(time))
    if (c >= '0' && c <= '9')
      digits += c;
  // Only UTCTime has a two-digit year: "491231235959Z" becomes 20491231235959 and "500101000000Z"
  // becomes 19500101000000. GeneralizedTime already brings four digits and must not get a prefix.
  if (time->type == V_ASN1_UTCTIME && digits.size() >= 2)
    digits.insert(0, std::stoi(digits.substr(0, 2)) >= 50 ? "19" : "20");
  const runtime::TDateTime utc = base::TextoCompactoParaDataHora(digits);
  if (utc.Value() == 0)
    return {};
  // Certificate times are in UTC; the offset in minutes becomes a fraction of a day. With -180
  // minutes, 12:00 UTC moves by -0.125 day to 09:00 local time.
  return utc + net::LocalUtcOffsetMinutes() / 1440.0;
}

// ICP-Brasil keeps the holder's document in an otherName of the alternative
// name: the tail of its object identifier, the explicit tag, then the value.
std::string DocumentoNaExtensao(X509 *cert, const std::string &marca) {
  // X509_get_ext returns null past the last index, which ends the loop with "" when no extension
  // holds the marker.
  for (int i = 0;; ++i) {
    X509_EXTENSION *extension = ossl::X509_get_ext(cert, i);
    if (!extension)
      return "";
    const std::string data = Bytes(ossl::X509_EXTENSION_get_data(extension));
    const auto at = data.find(marca);
    if (at == std::string::npos)
      continue;
    const size_t start = at + marca.size();
    if (start >= data.size())
      return "";
    // The byte after the marker is the length of the tagged value. For 10 04 0E and 14 digits, 16
    // bytes are taken; the inner octet string's tag 04 and length 0E are then cut off, leaving the
    // 14 digits.
    const size_t length = static_cast<unsigned char>(data[start]);
    std::string value = data.substr(start + 1, length);
    if (value.size() >= 2 && value[0] == 4)
      value = value.substr(2, static_cast<unsigned char>(value[1]));
    return value;
  }
}

// The company's number is tried first, cut to 14 characters. The personal entry starts with an
// eight-digit birth date, so "01011980" followed by eleven digits yields those eleven; the size
// check keeps substr from throwing on a shorter text.
std::string DocumentoDoTitular(X509 *cert) {
  const std::string cnpj = DocumentoNaExtensao(cert, std::string("\x01\x03\x03\xA0", 4));
  if (!cnpj.empty())
    return runtime::Trim(cnpj).substr(0, 14);
  const std::string cpf =
      runtime::Trim(DocumentoNaExtensao(cert, std::string("\x01\x03\x01\xA0", 4)));
  return cpf.size() > 8 ? cpf.substr(8, 11) : "";
}

// Reads OpenSSL's last error while building the message, so call it before anything clears the
// error queue.
[[noreturn]] void ErroDigest(const std::string &nome) {
  throw EVektDFeException("Erro ao carregar Digest: " + nome + "\r\n" +
                          net::LastOpenSSLErrorText());
}
} // namespace

void TDFeOpenSSL::FreeKey::operator()(evp_pkey_st *key) const {
  ossl::EVP_PKEY_free(key);
}
void TDFeOpenSSL::FreeCert::operator()(x509_st *cert) const {
  ossl::X509_free(cert);
}

TDFeOpenSSL::TDFeOpenSSL(TDFeSSL &dfeSSL) : TDFeSSLCryptClass(dfeSSL) {
  Clear();
}

TDFeOpenSSL::~TDFeOpenSSL() {
  TDFeOpenSSL::DescarregarCert();
}

// The names are looked up with EVP_get_digestbyname. One that the loaded library lacks makes
// Digerir throw instead of falling back to another digest.
std::string TDFeOpenSSL::NomeDigest(TSSLDgst Digest) {
  switch (Digest) {
  case dgstMD2:
    return "md2";
  case dgstMD4:
    return "md4";
  case dgstMD5:
    return "md5";
  case dgstRMD160:
    return "rmd160";
  case dgstSHA:
    return "sha";
  case dgstSHA1:
    return "sha1";
  case dgstSHA256:
    return "sha256";
  case dgstSHA512:
    return "sha512";
  }
  return "";
}

// Empties only the data and the version; the key and the certificate stay until DescarregarCert.
// The next VerificarVersao then reads the version again.
void TDFeOpenSSL::Clear() {
  TDFeSSLCryptClass::Clear();
  versao_.clear();
  antigo_ = false;
}

void TDFeOpenSSL::VerificarVersao() {
  if (!versao_.empty())
    return;
  versao_ = net::OpenSSLExtVersionText();
  antigo_ = base::CompararVersoes(versao_, "1.1.0") < 0;
}

// Does not throw when the library is missing: the error text comes back as if it were the version.
std::string TDFeOpenSSL::Versao() {
  if (!net::EnsureOpenSSLExtLoaded())
    return kErroBibliotecas;
  VerificarVersao();
  return ossl::OpenSSL_version(0);
}

void TDFeOpenSSL::CarregarCertificadoDeDadosPFX() {
  if (!net::EnsureOpenSSLExtLoaded())
    throw EVektDFeException(kErroBibliotecas);
  VerificarVersao();
  // The old key goes first, because emplace ends the previous guard before it starts the new one.
  chave_.reset();
  semDump_.emplace(); // from the opening of the key's bags on
  const std::string pfx = dfeSSL_.DadosPFX();
  bool carregado = false;
  {
    MemBio mem;
    ossl::BIO_write(mem.bio, pfx.data(), static_cast<int>(pfx.size()));
    if (PKCS12 *p12 = ossl::d2i_PKCS12_bio(mem.bio, nullptr)) {
      certificado_.reset();
      EVP_PKEY *key = nullptr;
      X509 *cert = nullptr;
      STACK_OF(X509) *ca = nullptr;
      // The password is held in Windows-1252 and handed to OpenSSL as UTF-8: "ç" goes from the
      // single byte E7 to C3 A7. Passing it unconverted would make accented passwords fail.
      const runtime::Secret senhaAnsi(dfeSSL_.Senha());
      const runtime::Secret senha(runtime::Cp1252ToUtf8(senhaAnsi.Bytes()));
      // A parse that yields no certificate counts as a failure, since LerDadosCertificado needs
      // one.
      carregado = ossl::PKCS12_parse(p12, senha.Bytes().c_str(), &key, &cert, &ca) > 0 && cert;
      chave_.reset(key);
      certificado_.reset(cert);
      // The additional certificates of the container are not kept, so both the stack and its
      // elements are freed here.
      if (ca) {
        auto freeCert = reinterpret_cast<void (*)(void *)>(ossl::Bound(ossl::k_X509_free));
        ossl::OPENSSL_sk_pop_free(reinterpret_cast<OPENSSL_STACK *>(ca), freeCert);
      }
      ossl::PKCS12_free(p12);
    }
  }
  // Bytes that are no PKCS#12 and a wrong password both end here. The key is dropped before the
  // guard, and nothing stays loaded.
  if (!carregado) {
    chave_.reset();
    certificado_.reset();
    semDump_.reset();
    throw EVektDFeException(
        "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada\r\n" +
        net::LastOpenSSLErrorText());
  }
  LerDadosCertificado();
}

// The data was already read on loading, so this only confirms that there is a certificate.
void TDFeOpenSSL::LerInfoCertificadoCarregado() {
  if (!certificado_)
    throw EVektDFeException("Certificado Digital não Carregado!");
}

// Needs certificado_ to be set. Clearing first keeps fields of an earlier certificate from
// surviving where a step below sets nothing, such as the thumbprint when the digest fails.
void TDFeOpenSSL::LerDadosCertificado() {
  TDadosCertificado &dados = DadosCertificado();
  dados.Clear();
  X509 *cert = certificado_.get();
  dados.SetNumeroSerie(net::BinaryToHexText(Bytes(ossl::X509_get_serialNumber(cert))));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (ossl::X509_digest(cert, ossl::EVP_get_digestbyname("sha1"), digest, &size) == 1)
    dados.SetThumbPrint(net::BinaryToHexText(std::string(reinterpret_cast<char *>(digest), size)));
  dados.SetSubjectName(NomeImpresso(ossl::X509_get_subject_name(cert)));
  // After the Clear above, a CNPJ can only be here if one of the setters just called filled it.
  // The extension is the fallback, so this test must stay after SetSubjectName.
  if (dados.CNPJ().empty())
    dados.SetCNPJ(DocumentoDoTitular(cert));
  dados.SetDataVenc(DataDoCertificado(ossl::X509_get0_notAfter(cert)));
  dados.SetDataInicioValidade(DataDoCertificado(ossl::X509_get0_notBefore(cert)));
  dados.SetIssuerName(NomeImpresso(ossl::X509_get_issuer_name(cert)));
  MemBio mem;
  ossl::i2d_X509_bio(mem.bio, cert);
  // This is the same form that CarregarCertificadoPublico accepts.
  dados.SetDERBase64(net::Base64Encode(mem.ReadAll()));
  dados.SetTipo(tpcA1);
}

// Reports failure by returning false, with the previous certificate already unloaded. There is no
// private key afterwards and certificadoLido_ stays false, so CarregarCertificadoSeNecessario
// would still replace this certificate with the configured one.
bool TDFeOpenSSL::CarregarCertificadoPublico(const std::string &DERBase64) {
  DescarregarCert();
  if (!net::EnsureOpenSSLExtLoaded())
    return false;
  const std::string der = net::Base64Decode(DERBase64);
  MemBio mem;
  ossl::BIO_write(mem.bio, der.data(), static_cast<int>(der.size()));
  certificado_.reset(ossl::d2i_X509_bio(mem.bio, nullptr));
  if (!certificado_) {
    // Otherwise a later message built from OpenSSL's last error could show this one.
    ERR_clear_error();
    return false;
  }
  LerDadosCertificado();
  return true;
}

// Built on the first request and kept until DescarregarCert. The pointer refers to this object's
// own context_, so it must not be used after the certificate is unloaded.
const certstore::Certificate *TDFeOpenSSL::GetCertContextWinApi() {
  CarregarCertificadoSeNecessario();
  if (!context_) {
    const runtime::Secret senha(dfeSSL_.Senha());
    context_ = TDFeWinCrypt::PFXDataToCertContextWinApi(dfeSSL_.DadosPFX(), senha.Bytes());
  }
  return &*context_;
}

// The guard against dumps goes only after the key. The base then calls Clear virtually, which
// empties the version text too.
void TDFeOpenSSL::DescarregarCert() {
  chave_.reset();
  certificado_.reset();
  context_.reset();
  semDump_.reset();
  TDFeSSLCryptClass::DescarregarCert();
}

// One pass over the stream from its start; with \p assinatura the result is
// "1" when it verifies, with \p assinar the key's signature, else the digest.
std::string TDFeOpenSSL::Digerir(runtime::TStream &stream, TSSLDgst Digest,
                                 const std::string *assinatura, bool assinar) {
  if (!net::EnsureOpenSSLExtLoaded())
    throw EVektDFeException(kErroBibliotecas);
  VerificarVersao();
  const std::string nome = NomeDigest(Digest);
  const EVP_MD *md = ossl::EVP_get_digestbyname(nome.c_str());
  if (!md)
    ErroDigest(nome);
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(
      ossl::EVP_MD_CTX_new(), [](EVP_MD_CTX *c) { ossl::EVP_MD_CTX_free(c); });
  if (!ctx || ossl::EVP_DigestInit(ctx.get(), md) != 1)
    ErroDigest(nome);
  std::string block(kTamanhoBloco, '\0');
  // The stream is read from its start wherever it stood: 70000 bytes come as 32768, 32768 and
  // 4464. A read that gives nothing ends the loop early, and the result then covers just the bytes
  // read.
  int64_t remaining = stream.Size();
  stream.SetPosition(0);
  while (remaining > 0) {
    const int64_t read = stream.Read(block.data(), std::min<int64_t>(remaining, kTamanhoBloco));
    if (read <= 0)
      break;
    ossl::EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(read));
    remaining -= read;
  }
  if (assinatura) {
    // X509_get_pubkey returns a reference of its own, which has to be freed here.
    std::unique_ptr<EVP_PKEY, FreeKey> publica(ossl::X509_get_pubkey(certificado_.get()));
    const int ok = ossl::EVP_VerifyFinal(
        ctx.get(), reinterpret_cast<const unsigned char *>(assinatura->data()),
        static_cast<unsigned int>(assinatura->size()), publica.get());
    // EVP_VerifyFinal gives 1 for a match, 0 for a mismatch and a negative value for an error; the
    // last two both become "". What they leave in the error queue is removed so it does not show
    // up in later messages.
    ERR_clear_error();
    return ok == 1 ? "1" : "";
  }
  if (assinar) {
    std::string out(kTamanhoAssinatura, '\0');
    unsigned int size = 0;
    if (ossl::EVP_SignFinal(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &size,
                            chave_.get()) != 1)
      throw EVektDFeException("Erro ao assinar com Digest: " + nome + "\r\n" +
                              net::LastOpenSSLErrorText());
    // The buffer has the maximum size and is cut to what was written: 256 bytes for a 2048-bit RSA
    // key.
    out.resize(size);
    return out;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (ossl::EVP_DigestFinal(ctx.get(), digest, &size) != 1)
    ErroDigest(nome);
  return std::string(reinterpret_cast<char *>(digest), size);
}

std::string TDFeOpenSSL::CalcHash(runtime::TStream &AStream, TSSLDgst Digest, bool Assina) {
  // After CarregarCertificadoPublico there is no key, so signing loads the configured certificate
  // in its place. The second check catches a certificate that came without a key.
  if (Assina && !chave_)
    CarregarCertificado();
  if (Assina && !chave_)
    throw EVektDFeException("Erro ao assinar com Digest: " + NomeDigest(Digest) +
                            "\r\nCertificado sem chave privada");
  return Digerir(AStream, Digest, nullptr, Assina);
}

// Unsigned, the expected bytes must be the digest itself: a text that
// merely contains it proves nothing.
bool TDFeOpenSSL::ValidarHash(runtime::TStream &AStream, TSSLDgst Digest, const std::string &Hash,
                              bool Assinado) {
  // Verifying needs only the certificate, so one loaded by CarregarCertificadoPublico is enough.
  if (Assinado && !certificado_)
    CarregarCertificado();
  if (Assinado)
    return Digerir(AStream, Digest, &Hash, false) == "1";
  // Both sides are raw bytes: a SHA-256 value must have 32 of them, and its 64-character
  // hexadecimal text does not match.
  return Digerir(AStream, Digest, nullptr, false) == Hash;
}
} // namespace vekt::fiscal::services
