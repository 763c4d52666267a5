/*
 * Generates a self-signed CA and two certificates signed by it, then writes each with its private
 * key as PEM, and the client's pair again as a PKCS#12 file. The CA comes first because the other
 * two need its name and key. All keys and certificates exist before the first file is replaced, so
 * a failure while generating them leaves earlier files as they were. Smart pointers release the
 * OpenSSL objects when Fail throws.
 */
#include "tools/sefaz-simulator/pki.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vekt::sefazsim {
namespace {
struct FreeKey {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct FreeCert {
  void operator()(X509 *cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Cert = std::unique_ptr<X509, FreeCert>;

// Takes the oldest error in OpenSSL's queue for this thread and removes it from there.
[[noreturn]] void Fail(const std::string &what) {
  char text[256] = "";
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  throw std::runtime_error(what + ": " + text);
}

Key NewKey() {
  Key key(EVP_RSA_gen(2048));
  if (!key)
    Fail("chave RSA");
  return key;
}

/// A certificate of \p key with \p subject ("/"-less pairs), signed by
/// \p issuerKey as \p issuer (itself when null), with \p extensions.
Cert Issue(EVP_PKEY *key, const std::vector<std::pair<std::string, std::string>> &subject,
           X509 *issuer, EVP_PKEY *issuerKey, long serial,
           const std::vector<std::pair<int, std::string>> &extensions) {
  Cert cert(X509_new());
  // X.509 versions count from zero: 2 means v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from an hour ago, which tolerates a peer whose clock runs slightly behind, until 365
  // days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
  X509_NAME *name = X509_get_subject_name(cert.get());
  for (const auto &[field, value] : subject)
    X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(value.c_str()), -1, -1, 0);
  // Must follow the loop above: a self-signed certificate copies its own subject as issuer, and
  // that name has to be complete by then.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(cert.get(), key);
  X509V3_CTX context;
  // The context supplies the keys behind "hash" and "keyid". "hash" digests this certificate's
  // public key, so the key is set first; "keyid" copies the issuer's subject key identifier, which
  // is why the CA carries one.
  X509V3_set_ctx(&context, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  for (const auto &[nid, value] : extensions) {
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension)
      Fail("extensão " + value);
    // X509_add_ext stores a copy, so the extension made here is still ours to free.
    X509_add_ext(cert.get(), extension, -1);
    X509_EXTENSION_free(extension);
  }
  // Signing comes last because the signature covers every field and extension set above.
  if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0)
    Fail("assinatura do certificado");
  return cert;
}

// Removes an old file first, so the new one does not inherit its mode or write through a link. For
// a secret the mode is narrowed while the file is still empty.
FILE *OpenFile(const std::string &path, bool secret) {
  std::filesystem::remove(path);
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file)
    throw std::runtime_error("não foi possível gravar " + path);
  if (secret)
    chmod(path.c_str(), 0600);
  return file;
}

void WriteCert(const std::string &path, X509 *cert) {
  FILE *file = OpenFile(path, false);
  const bool good = PEM_write_X509(file, cert) == 1;
  std::fclose(file);
  if (!good)
    Fail(path);
}

void WriteKey(const std::string &path, EVP_PKEY *key) {
  FILE *file = OpenFile(path, true);
  // The null cipher writes the key unencrypted, so the file's mode is its only protection.
  const bool good = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(file);
  if (!good)
    Fail(path);
}
} // namespace

void CreatePki(const std::string &folder, const std::string &cnpj) {
  std::filesystem::create_directories(folder);
  const std::string dir = folder + "/";
  Key caKey = NewKey();
  // With a null issuer and its own key, this one signs itself. Serials 1, 2 and 3 stay distinct
  // because all three certificates share this issuer name.
  Cert ca = Issue(caKey.get(), {{"C", "BR"}, {"O", "ICP-Brasil"}, {"OU", "Simulador"},
                                {"CN", "AC SIMULADOR SEFAZ TESTE"}},
                  nullptr, caKey.get(), 1,
                  {{NID_basic_constraints, "critical,CA:TRUE"},
                   {NID_key_usage, "critical,keyCertSign,cRLSign"},
                   {NID_subject_key_identifier, "hash"}});
  // TLS clients match the host they dialled against the alternative names, so both the name and
  // the loopback address are listed.
  Key serverKey = NewKey();
  Cert server = Issue(serverKey.get(), {{"C", "BR"}, {"O", "Simulador SEFAZ"}, {"CN", "localhost"}},
                      ca.get(), caKey.get(), 2,
                      {{NID_basic_constraints, "CA:FALSE"},
                       {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                       {NID_ext_key_usage, "serverAuth"},
                       {NID_authority_key_identifier, "keyid"}});
  Key clientKey = NewKey();
  Cert client = Issue(
      clientKey.get(),
      {{"C", "BR"}, {"O", "ICP-Brasil"}, {"OU", "Certificado PJ A1"},
       {"CN", "EMPRESA TESTE LTDA:" + cnpj}},
      ca.get(), caKey.get(), 3,
      {{NID_basic_constraints, "CA:FALSE"},
       {NID_key_usage, "digitalSignature,nonRepudiation,keyEncipherment"},
       {NID_ext_key_usage, "clientAuth,emailProtection"},
       {NID_subject_alt_name, "otherName:2.16.76.1.3.3;PRINTABLESTRING:" + cnpj},
       {NID_authority_key_identifier, "keyid"}});

  WriteCert(dir + "ca.pem", ca.get());
  WriteKey(dir + "ca.key", caKey.get());
  WriteCert(dir + "servidor.pem", server.get());
  WriteKey(dir + "servidor.key", serverKey.get());
  WriteCert(dir + "cliente.pem", client.get());
  WriteKey(dir + "cliente.key", clientKey.get());
  // The null list leaves the CA out of the bundle, so whoever loads it gets ca.pem separately. The
  // zeros select OpenSSL's default algorithms and iteration counts.
  PKCS12 *pfx = PKCS12_create("1234", "EMPRESA TESTE LTDA", clientKey.get(), client.get(), nullptr,
                              0, 0, 0, 0, 0);
  if (!pfx)
    Fail("PKCS#12");
  // Opened as secret because the bundle also holds the client's private key.
  FILE *file = OpenFile(dir + "cliente.pfx", true);
  const bool good = i2d_PKCS12_fp(file, pfx) == 1;
  std::fclose(file);
  PKCS12_free(pfx);
  if (!good)
    Fail("cliente.pfx");
}
} // namespace vekt::sefazsim
