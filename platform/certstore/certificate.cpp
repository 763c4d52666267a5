/*
 * Wraps OpenSSL certificates, private keys, PFX files and digests in C++ types that report failure
 * by exceptions. A Certificate shares a Data block that owns the OpenSSL objects; the From
 * functions and LoadPfx fill a new block, and WithTokenKey and WithPrivateKey build another one
 * instead of changing the present one. Signing uses the key in memory or, failing that, the one on
 * a token, while verification needs just the certificate. OpenSSL keeps its errors in a queue per
 * thread, so failing paths go through OpenSslError to read or empty it.
 */
#include "platform/certstore/certificate.h"

#include "platform/certstore/secret.h"
#include "platform/certstore/token.h"

#include "platform/runtime/clock.h"
#include "platform/runtime/text.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>

namespace vekt::certstore {
// Owns one reference to each OpenSSL object it points to. Copying is deleted because two blocks
// would release the same references.
struct Certificate::Data {
  X509 *cert = nullptr;
  EVP_PKEY *key = nullptr;
  // Null stands for "no chain". sk_X509_num gives -1 for it, so loops over the chain need no
  // separate test.
  STACK_OF(X509) *chain = nullptr;
  std::shared_ptr<TokenKey> token; // the key when it lives on a token

  Data() = default;
  Data(const Data &) = delete;
  Data &operator=(const Data &) = delete;
  // The three release functions accept null, so a block that was filled just in part can be
  // destroyed as well.
  ~Data() {
    X509_free(cert);
    EVP_PKEY_free(key);
    sk_X509_pop_free(chain, X509_free);
  }
};

namespace {
// Deleters for unique_ptr, so that OpenSSL objects are released on early returns and exceptions.
struct FreeBio {
  void operator()(BIO *bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, FreeBio>;
struct FreeMd {
  void operator()(EVP_MD *md) const { EVP_MD_free(md); }
};
using MdPtr = std::unique_ptr<EVP_MD, FreeMd>;
struct FreePkeyCtx {
  void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, FreePkeyCtx>;
} // namespace

// The "legacy" provider alone would leave no digest or signature at all:
// "default" is loaded first, and "legacy" beside it opens RC2-40 PFX files.
// Loaded once for the process; unloaded at its end, before OpenSSL's own
// clean-up, which would otherwise lose the legacy module's memory.
static void EnsureProviders() {
  struct Providers {
    // Members are initialised in the order they are declared, which is what loads "default" before
    // "legacy".
    OSSL_PROVIDER *standard = OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy"); // missing: old PFX fail
    // A missing legacy module leaves errors in the queue, which would otherwise turn up in the
    // report of a later, unrelated failure.
    Providers() { ERR_clear_error(); }
    ~Providers() {
      if (legacy)
        OSSL_PROVIDER_unload(legacy);
      if (standard)
        OSSL_PROVIDER_unload(standard);
    }
  };
  // A local static is built on the first call, once even when several threads arrive together, and
  // destroyed at exit.
  static Providers providers;
}

// OpenSSL's last error as text, and its queue emptied so that it does not
// leak into the next call's report.
static std::string OpenSslError() {
  // Takes the newest entry, where ERR_get_error would give the oldest. With an empty queue the
  // text is empty. Some callers ignore the text and call just to empty the queue.
  unsigned long code = ERR_peek_last_error();
  std::string text;
  if (code) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text = buffer;
  }
  ERR_clear_error();
  return text;
}

static BioPtr MemoryBio(std::string_view bytes) {
  // The BIO reads straight from the caller's bytes without copying them, so they must outlive it.
  return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

static std::string BioText(BIO *bio) {
  char *data = nullptr;
  // The pointer leads into the BIO's own buffer, so the text is copied out before the BIO is
  // freed.
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

static std::string Hex(const unsigned char *bytes, size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High half first, two digits a byte: 0x0A gives "0A".
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Takes references of its own, and the caller keeps and still has to release theirs. The
// certificate must not be null; key and chain may be.
Certificate Certificate::FromNative(X509 *certificate, EVP_PKEY *key, STACK_OF(X509) * chain) {
  auto data = std::make_shared<Data>();
  X509_up_ref(certificate);
  data->cert = certificate;
  if (key) {
    EVP_PKEY_up_ref(key);
    data->key = key;
    NoCoreDumpsWhileKeyLives(key);
  }
  // An empty chain is stored as null, the same form LoadPfx leaves. X509_chain_up_ref makes a new
  // stack and adds a reference to each certificate in it.
  if (chain && sk_X509_num(chain) > 0)
    data->chain = X509_chain_up_ref(chain);
  return Certificate(std::move(data));
}

Certificate Certificate::FromDer(std::string_view der) {
  // d2i_X509 moves the pointer it is given, hence the local copy.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  X509 *cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!cert) {
    OpenSslError();
    throw ECertStoreError("Os dados informados não são um certificado X.509.");
  }
  auto data = std::make_shared<Data>();
  data->cert = cert;
  return Certificate(std::move(data));
}

Certificate Certificate::FromPem(std::string_view pem) {
  BioPtr bio = MemoryBio(pem);
  // Made before reading, so that the block already owns the certificate if something later throws.
  auto data = std::make_shared<Data>();
  data->cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
  if (!data->cert) {
    OpenSslError();
    throw ECertStoreError("O texto informado não contém um certificado X.509.");
  }
  // The first certificate in the text is the holder's, and those after it become the chain in the
  // order they stand. The reader skips PEM blocks of other kinds, and the loop ends when no
  // further certificate can be read.
  while (X509 *issuer = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    if (!data->chain)
      data->chain = sk_X509_new_null();
    // The stack takes over the reference, so issuer is not freed here.
    sk_X509_push(data->chain, issuer);
  }
  ERR_clear_error(); // the end of the text is reported as an error
  return Certificate(std::move(data));
}

// The integer's DER content octets: the encoding less its tag and length.
std::string Certificate::SerialNumber() const {
  unsigned char *der = nullptr;
  int size = i2d_ASN1_INTEGER(X509_get0_serialNumber(data_->cert), &der);
  std::string out;
  if (size > 2) {
    // One tag byte and one length byte: 02 02 12 34 gives "1234". A leading zero that keeps the
    // number positive is content and stays, so 02 02 00 80 gives "0080".
    int header = 2;
    // With the top bit set, the low seven bits count the length bytes that follow: 81 means one
    // more, and the header is 3 bytes long.
    if (der[1] & 0x80)
      header += der[1] & 0x7F;
    if (header < size)
      out = Hex(der + header, static_cast<size_t>(size - header));
  }
  OPENSSL_free(der);
  return out;
}

// The SHA-1 of the certificate's whole DER encoding, as 40 upper-case hexadecimal digits.
std::string Certificate::Thumbprint() const {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!X509_digest(data_->cert, EVP_sha1(), digest, &size)) {
    OpenSslError();
    return "";
  }
  return Hex(digest, size);
}

// The keys that the X.500 string form gives the usual attributes; any other
// attribute is written as "OID." and its dotted number.
static std::string AttributeKey(const ASN1_OBJECT *object) {
  // Keyed by number because OpenSSL's own short names differ in places: it writes "ST" and
  // "emailAddress" where this form has "S" and "E".
  static const struct {
    const char *oid, *key;
  } keys[] = {
      {"2.5.4.3", "CN"},
      {"2.5.4.4", "SN"},
      {"2.5.4.5", "SERIALNUMBER"},
      {"2.5.4.6", "C"},
      {"2.5.4.7", "L"},
      {"2.5.4.8", "S"},
      {"2.5.4.9", "STREET"},
      {"2.5.4.10", "O"},
      {"2.5.4.11", "OU"},
      {"2.5.4.12", "T"},
      {"2.5.4.13", "Description"},
      {"2.5.4.17", "PostalCode"},
      {"2.5.4.18", "POBox"},
      {"2.5.4.20", "Phone"},
      {"2.5.4.42", "G"},
      {"2.5.4.43", "I"},
      {"2.5.4.46", "dnQualifier"},
      {"1.2.840.113549.1.9.1", "E"},
      {"0.9.2342.19200300.100.1.25", "DC"},
  };
  char oid[128];
  // The last argument asks for the dotted number even when OpenSSL knows a name for it.
  OBJ_obj2txt(oid, sizeof oid, object, 1);
  for (const auto &k : keys)
    if (std::string_view(oid) == k.oid)
      return k.key;
  return std::string("OID.") + oid;
}

// Values with separators, quotes or outer blanks are quoted, inner quotes
// doubled, so that the text can be split back into its names.
static std::string QuoteRdnValue(const std::string &value) {
  // The empty test comes first because front() and back() need a character. An empty value stays
  // unquoted.
  bool quote = !value.empty() && (value.front() == ' ' || value.back() == ' ' ||
                                  value.find_first_of(",+=\"\r\n<>#;") != std::string::npos);
  if (!quote)
    return value;
  // The text Silva, Ltda becomes "Silva, Ltda", and A "B" becomes "A ""B""".
  std::string out = "\"";
  for (char c : value) {
    if (c == '"')
      out += '"';
    out += c;
  }
  return out + '"';
}

static std::string RdnValue(const ASN1_STRING *value) {
  unsigned char *utf8 = nullptr;
  int size = ASN1_STRING_to_UTF8(&utf8, value);
  if (size < 0) { // not a string type: its encoding in hexadecimal
    OpenSslError();
    // Returned without quotes, while text that contains "#" is quoted, so the two cannot be
    // confused.
    return "#" + Hex(ASN1_STRING_get0_data(value), static_cast<size_t>(ASN1_STRING_length(value)));
  }
  // Converted before quoting, so that the quoting looks at the bytes that are returned.
  std::string text = runtime::Utf8ToCp1252(
      std::string_view(reinterpret_cast<char *>(utf8), static_cast<size_t>(size)));
  OPENSSL_free(utf8);
  return QuoteRdnValue(text);
}

// Certificates keep the least specific name first (C=BR); the string form
// reads the other way round. Names of one multi-valued RDN are joined by " + ".
static std::string NameToStr(const X509_NAME *name) {
  std::string out;
  // -1 equals no set number OpenSSL gives out. Entries with the same number belong to one RDN.
  int previousSet = -1;
  // Entries stored as C=BR, O=X, CN=Y come out as "CN=Y, O=X, C=BR".
  for (int i = X509_NAME_entry_count(name) - 1; i >= 0; --i) {
    const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
    int set = X509_NAME_ENTRY_set(entry);
    if (!out.empty())
      out += set == previousSet ? " + " : ", ";
    previousSet = set;
    out += AttributeKey(X509_NAME_ENTRY_get_object(entry));
    out += '=';
    out += RdnValue(X509_NAME_ENTRY_get_data(entry));
  }
  return out;
}

std::string Certificate::SubjectName() const {
  return NameToStr(X509_get_subject_name(data_->cert));
}

std::string Certificate::IssuerName() const {
  return NameToStr(X509_get_issuer_name(data_->cert));
}

static runtime::TDateTime LocalDateTime(const ASN1_TIME *time) {
  struct tm utc = {};
  // A time that cannot be read gives a default TDateTime instead of an exception.
  if (!ASN1_TIME_to_tm(time, &utc)) {
    OpenSslError();
    return runtime::TDateTime();
  }
  try {
    // timegm reads the fields as UTC, which is what certificates hold; mktime would shift them by
    // the local zone. The false asks for local time, as in Delphi's function of the same name.
    return runtime::UnixToDateTime(timegm(&utc), false);
  } catch (const runtime::EConvertError &) {
    return runtime::TDateTime(); // a year no TDateTime holds: no date
  }
}

runtime::TDateTime Certificate::NotBefore() const {
  return LocalDateTime(X509_get0_notBefore(data_->cert));
}

runtime::TDateTime Certificate::NotAfter() const {
  return LocalDateTime(X509_get0_notAfter(data_->cert));
}

std::string Certificate::Der() const {
  unsigned char *der = nullptr;
  // With a null pointer, i2d_X509 allocates the buffer itself, and it has to be released with
  // OPENSSL_free.
  int size = i2d_X509(data_->cert, &der);
  if (size < 0) {
    OpenSslError();
    return "";
  }
  std::string out(reinterpret_cast<char *>(der), static_cast<size_t>(size));
  OPENSSL_free(der);
  return out;
}

std::string Certificate::OtherName(std::string_view oid) const {
  // Decodes the subject alternative names into a structure this method owns and frees at the end.
  // Without that extension the result is null.
  auto *names = static_cast<GENERAL_NAMES *>(
      X509_get_ext_d2i(data_->cert, NID_subject_alt_name, nullptr, nullptr));
  if (!names)
    return "";
  std::string out;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME *name = sk_GENERAL_NAME_value(names, i);
    if (name->type != GEN_OTHERNAME)
      continue;
    char text[128];
    OBJ_obj2txt(text, sizeof text, name->d.otherName->type_id, 1);
    if (std::string_view(text) != oid)
      continue;
    const ASN1_TYPE *value = name->d.otherName->value;
    switch (value->type) {
    // For these string types the result is the content bytes as stored, with no change of
    // character set. A value of another type is returned as its complete DER encoding, tag and
    // length included.
    case V_ASN1_OCTET_STRING:
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_T61STRING:
    case V_ASN1_VISIBLESTRING:
      out.assign(reinterpret_cast<const char *>(ASN1_STRING_get0_data(value->value.asn1_string)),
                 static_cast<size_t>(ASN1_STRING_length(value->value.asn1_string)));
      break;
    default: {
      unsigned char *der = nullptr;
      int size = i2d_ASN1_TYPE(const_cast<ASN1_TYPE *>(value), &der);
      if (size > 0)
        out.assign(reinterpret_cast<char *>(der), static_cast<size_t>(size));
      OPENSSL_free(der);
    }
    }
    // The first entry with this number settles the result, even if its value is empty.
    break;
  }
  GENERAL_NAMES_free(names);
  return out;
}

std::string Certificate::HolderDocument() const {
  // These numbers belong to ICP-Brasil: 2.16.76.1.3.3 holds a company's CNPJ, 2.16.76.1.3.1 the
  // data of a person. The company's number wins when both are there.
  std::string cnpj = runtime::Copy(runtime::Trim(OtherName("2.16.76.1.3.3")), 1, 14);
  if (!cnpj.empty())
    return cnpj;
  // Birth date (ddmmyyyy) first, then the CPF.
  return runtime::Copy(runtime::Trim(OtherName("2.16.76.1.3.1")), 9, 11);
}

bool Certificate::HasPrivateKey() const {
  // Tests the pointers without asking the token, so this can be true while NativeKey gives null
  // because the token is not logged in.
  return data_->key != nullptr || data_->token != nullptr;
}

Certificate Certificate::WithTokenKey(std::shared_ptr<TokenKey> key) const {
  auto data = std::make_shared<Data>();
  // The new block releases the certificate on its own, so it needs a reference of its own.
  X509_up_ref(data_->cert);
  data->cert = data_->cert;
  if (data_->chain)
    data->chain = X509_chain_up_ref(data_->chain);
  // A key in memory is not carried over, so SignDigest on the new certificate goes to the token.
  data->token = std::move(key);
  return Certificate(std::move(data));
}

const std::shared_ptr<TokenKey> &Certificate::Token() const {
  return data_->token;
}

Certificate Certificate::WithPrivateKey(std::string_view keyPem) const {
  const runtime::NoCoreDumps whileDecoding; // the decoder's buffers hold the key too
  BioPtr bio = MemoryBio(keyPem);
  EVP_PKEY *key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (!key) {
    OpenSslError();
    throw ECertStoreError("O arquivo não contém uma chave privada legível.");
  }
  NoCoreDumpsWhileKeyLives(key);
  auto data = std::make_shared<Data>();
  // The block owns the key from here on, so a failed check below frees it. A token held by the
  // present certificate is not carried over.
  data->key = key;
  X509_up_ref(data_->cert);
  data->cert = data_->cert;
  if (data_->chain)
    data->chain = X509_chain_up_ref(data_->chain);
  // Compares the public half of the key with the one in the certificate, so a mismatched pair is
  // refused here and not at the first signature.
  if (X509_check_private_key(data->cert, key) != 1) {
    OpenSslError();
    throw ECertStoreError("A chave privada não corresponde ao certificado.");
  }
  return Certificate(std::move(data));
}

// The holder's certificate comes first and the chain after it, the order FromPem reads back.
std::string Certificate::ChainPem() const {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), data_->cert);
  for (int i = 0; i < sk_X509_num(data_->chain); ++i)
    PEM_write_bio_X509(bio.get(), sk_X509_value(data_->chain, i));
  return BioText(bio.get());
}

// PrivateKeyPem and ExportPfx pass the key in memory, so for a certificate whose key lives on a
// token they throw ENoPrivateKey. SignDigest passes the token's key when there is one.
static void RequireKey(const EVP_PKEY *key) {
  if (!key)
    throw ENoPrivateKey("O certificado não possui chave privada.");
}

runtime::Secret Certificate::PrivateKeyPem() const {
  RequireKey(data_->key);
  BioPtr bio(BIO_new(BIO_s_mem())); // its buffer is cleared when it is freed
  // OpenSSL 3 writes PKCS#8 ("BEGIN PRIVATE KEY") here.
  if (!PEM_write_bio_PrivateKey(bio.get(), data_->key, nullptr, nullptr, 0, nullptr, nullptr))
    throw ECertStoreError("Falha ao gravar a chave privada: " + OpenSslError());
  // The PEM was written without a cipher, so the text is the key itself and is handed over as a
  // Secret.
  return runtime::Secret(BioText(bio.get()));
}

std::string Certificate::ExportPfx(std::string_view password) const {
  RequireKey(data_->key);
  EnsureProviders();
  // Passwords arrive in code page 1252 and PKCS12_create expects UTF-8. LoadPfx converts the same
  // way, so an accented password opens the file it was exported with.
  const runtime::Secret passwordUtf8(runtime::Cp1252ToUtf8(password));
  // The zeros leave algorithms, iteration counts and key type to OpenSSL's defaults.
  PKCS12 *p12 = PKCS12_create(passwordUtf8.Bytes().c_str(), nullptr, data_->key, data_->cert,
                              data_->chain, 0, 0, 0, 0, 0);
  if (!p12)
    throw ECertStoreError("Falha ao exportar o certificado em PFX: " + OpenSslError());
  unsigned char *der = nullptr;
  int size = i2d_PKCS12(p12, &der);
  // Freed before the size is tested, so that both outcomes release it.
  PKCS12_free(p12);
  if (size < 0)
    throw ECertStoreError("Falha ao exportar o certificado em PFX: " + OpenSslError());
  std::string out(reinterpret_cast<char *>(der), static_cast<size_t>(size));
  OPENSSL_free(der);
  return out;
}

std::string LibraryVersion() {
  // Asks the library loaded at run time, which can differ from the headers used to build.
  return OpenSSL_version(OPENSSL_VERSION_STRING);
}

// FetchDigest passes these names to OpenSSL, so they must stay names it knows; they also appear in
// error messages.
const char *DigestName(DigestAlgorithm algorithm) {
  switch (algorithm) {
  case DigestAlgorithm::MD2:
    return "MD2";
  case DigestAlgorithm::MD4:
    return "MD4";
  case DigestAlgorithm::MD5:
    return "MD5";
  case DigestAlgorithm::SHA1:
    return "SHA1";
  case DigestAlgorithm::SHA256:
    return "SHA256";
  case DigestAlgorithm::SHA512:
    return "SHA512";
  }
  return "";
}

static MdPtr FetchDigest(DigestAlgorithm algorithm) {
  EnsureProviders();
  // Searches the loaded providers, which is why they are loaded first. OpenSSL 3 keeps MD4 in
  // "legacy", so without that module MD4 ends in EUnsupportedDigest.
  MdPtr md(EVP_MD_fetch(nullptr, DigestName(algorithm), nullptr));
  if (!md) {
    OpenSslError();
    throw EUnsupportedDigest(std::string("O algoritmo de resumo ") + DigestName(algorithm) +
                             " não está disponível.");
  }
  return md;
}

// One RSA PKCS#1 v1.5 context over a digest computed beforehand: the
// DigestInfo of \p md is built around it, as CryptSignHash does.
static PkeyCtxPtr RsaContext(EVP_PKEY *key, const EVP_MD *md, bool sign) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  // The operation must be initialised before padding and digest can be set. A key that is not RSA
  // fails at one of these steps; the null result leaves the reason in OpenSSL's queue for the
  // caller.
  if (!ctx || (sign ? EVP_PKEY_sign_init(ctx.get()) : EVP_PKEY_verify_init(ctx.get())) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), md) <= 0)
    return nullptr;
  return ctx;
}

std::string Certificate::SignDigest(DigestAlgorithm algorithm, std::string_view digest) const {
  // The key in memory goes first. Asking the token for its key can throw ETokenError, which passes
  // through to the caller here.
  EVP_PKEY *key = data_->key ? data_->key : data_->token ? data_->token->PrivateKey() : nullptr;
  RequireKey(key);
  MdPtr md = FetchDigest(algorithm);
  PkeyCtxPtr ctx = RsaContext(key, md.get(), true);
  if (!ctx)
    throw ECertStoreError("A chave privada não assina RSA PKCS#1 com " +
                          std::string(DigestName(algorithm)) + ": " + OpenSslError());
  const auto *in = reinterpret_cast<const unsigned char *>(digest.data());
  size_t size = 0;
  std::string signature;
  // With no output buffer the call just reports the space needed, 256 bytes for a 2048-bit key.
  // The input is the finished digest, and its length must fit the algorithm: 32 bytes for SHA256.
  if (EVP_PKEY_sign(ctx.get(), nullptr, &size, in, digest.size()) > 0) {
    signature.resize(size);
    if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &size, in,
                      digest.size()) > 0) {
      // The second call sets size to the bytes really written, and the string is cut to that.
      signature.resize(size);
      return signature;
    }
  }
  // The token's own answer, such as a login that ended meanwhile.
  if (data_->token)
    if (const unsigned long code = LastModuleCode())
      throw ETokenError::FromCode(code, "O token recusou a assinatura.");
  throw ECertStoreError("Falha ao assinar: " + OpenSslError());
}

bool Certificate::VerifyDigest(DigestAlgorithm algorithm, std::string_view digest,
                               std::string_view signature) const {
  MdPtr md = FetchDigest(algorithm);
  // Uses the public key from the certificate, so it works without a private key.
  PkeyCtxPtr ctx = RsaContext(X509_get0_pubkey(data_->cert), md.get(), false);
  // EVP_PKEY_verify gives 1 for a match, 0 for a mismatch and a negative number for an error. The
  // last two, and a context that could not be set up, all give false; an unavailable digest still
  // throws.
  bool ok = ctx && EVP_PKEY_verify(
                       ctx.get(), reinterpret_cast<const unsigned char *>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char *>(digest.data()),
                       digest.size()) == 1;
  if (!ok)
    OpenSslError();
  return ok;
}

// This pointer and those of NativeKey and NativeChain are lent without a new reference. They must
// not be freed, and a certificate or chain pointer lasts as long as some Certificate shares the
// block.
X509 *Certificate::NativeCertificate() const {
  return data_->cert;
}
EVP_PKEY *Certificate::NativeKey() const {
  // A key in memory wins; with neither key nor token the result is null.
  if (data_->key || !data_->token)
    return data_->key;
  try {
    return data_->token->PrivateKey();
  } catch (const ETokenError &) {
    return nullptr; // not logged in, or the token went: no key to present
  }
}
STACK_OF(X509) * Certificate::NativeChain() const {
  return data_->chain;
}

struct Hash::Context {
  MdPtr md;
  EVP_MD_CTX *ctx = nullptr;
  // The destructor's body runs before the members are destroyed, so the context goes before the
  // digest it was set up with.
  ~Context() { EVP_MD_CTX_free(ctx); }
};

// The digest is ready for Update once this returns. If it throws, context_ is already complete and
// releases what was allocated.
Hash::Hash(DigestAlgorithm algorithm) : context_(std::make_unique<Context>()) {
  context_->md = FetchDigest(algorithm);
  context_->ctx = EVP_MD_CTX_new();
  if (!context_->ctx || EVP_DigestInit_ex2(context_->ctx, context_->md.get(), nullptr) != 1)
    throw ECertStoreError("Falha ao iniciar o resumo: " + OpenSslError());
}

// Defined here because destroying the unique_ptr needs the full Context type.
Hash::~Hash() = default;

void Hash::Update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()) != 1)
    throw ECertStoreError("Falha ao calcular o resumo: " + OpenSslError());
}

// Gives the raw bytes, not hexadecimal, in the form SignDigest and VerifyDigest take. It ends the
// computation, and the object is not set up again for another one.
std::string Hash::Final() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context_->ctx, digest, &size) != 1)
    throw ECertStoreError("Falha ao calcular o resumo: " + OpenSslError());
  return std::string(reinterpret_cast<char *>(digest), size);
}

Certificate LoadPfx(std::string_view pfx, std::string_view password) {
  // Must come before decryption: files encrypted with RC2-40 need the legacy provider.
  EnsureProviders();
  BioPtr bio = MemoryBio(pfx);
  PKCS12 *p12 = d2i_PKCS12_bio(bio.get(), nullptr);
  if (!p12) {
    OpenSslError();
    throw ENotPfx("Os dados informados não são um arquivo PFX (PKCS#12).");
  }
  // Frees the parsed file on each way out below, exceptions included.
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> owner(p12, PKCS12_free);
  const runtime::NoCoreDumps whileDecrypting; // the key's bags are opened in memory
  const runtime::Secret passwordUtf8(runtime::Cp1252ToUtf8(password));
  // Points into passwordUtf8, which must stay alive until parsing is done. The password is checked
  // against the file's MAC first, so that a wrong one is told apart from other failures. A file
  // without a MAC skips that check, and a wrong password then shows up as a failure to parse.
  const char *secret = passwordUtf8.Bytes().c_str();
  // An empty password may have been encoded as no password at all.
  if (PKCS12_mac_present(p12) && !PKCS12_verify_mac(p12, secret, -1) &&
      !(passwordUtf8.Bytes().empty() && PKCS12_verify_mac(p12, nullptr, 0))) {
    OpenSslError();
    throw EWrongPassword("A senha informada para o PFX está errada.");
  }
  EVP_PKEY *key = nullptr;
  X509 *cert = nullptr;
  STACK_OF(X509) *chain = nullptr;
  if (!PKCS12_parse(p12, secret, &key, &cert, &chain))
    throw ECertStoreError("Falha ao ler o PFX: " + OpenSslError());
  NoCoreDumpsWhileKeyLives(key);
  // PKCS12_parse hands over ownership of all three objects. They go into the block before the test
  // for a missing certificate or key, so that its exception frees them.
  auto data = std::make_shared<Certificate::Data>();
  data->cert = cert;
  data->key = key;
  data->chain = chain;
  if (!cert || !key)
    throw ENoPrivateKey("O PFX não contém um certificado com chave privada.");
  // Only an empty stack gives 0; a null one gives -1 and is already in the form wanted.
  if (sk_X509_num(chain) == 0) {
    sk_X509_pop_free(chain, X509_free);
    data->chain = nullptr;
  }
  return Certificate(std::move(data));
}
} // namespace vekt::certstore
