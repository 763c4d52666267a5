#include <gtest/gtest.h>

#include "platform/certstore/certificate.h"

#include "platform/certstore/tests/fixtures.h"
#include "platform/runtime/text.h"

#include <openssl/ssl.h>

using namespace vekt::certstore;
using namespace vekt::certstore::testing;
using vekt::testing::CommandOutput;
using vekt::testing::ReadBytes;
using vekt::testing::WriteBytes;
using vekt::runtime::TDateTime;

static std::string HexOf(const std::string &bytes) {
  std::string out;
  for (unsigned char c : bytes)
    out += vekt::runtime::IntToHex(c, 2);
  return out;
}

// Days since 1899-12-30 of the dates these certificates use.
constexpr double Jan2025 = 45658, Dec2034Last = 49309, Jan2020_15 = 43845, Jan2021_15 = 44211;

TEST(Certificate, FactsAsTheWindowsStoreGivesThem) {
  struct Case {
    const char *file;
    const char *serial;
    const char *subject;
    double notBefore, notAfter;
    const char *holder;
  };
  const Case cases[] = {
      {"ecnpj.pem", "0080A1B2C3D4",
       "CN=EMPRESA TESTE LTDA:11222333000181, OU=RFB e-CNPJ A1, OU=Secretaria da Receita Federal "
       "do Brasil - RFB, L=SAO PAULO, S=SP, O=ICP-Brasil, C=BR",
       Jan2025, Dec2034Last + 86399.0 / 86400, "11222333000181"},
      {"ecpf.pem", "1234",
       "CN=JOSÉ DA SILVA:12345678909, OU=\"Loja \"\"Sul\"\"\", OU=\"Vendas, Filial; Centro\", "
       "O=ICP-Brasil, C=BR",
       45809 + 9.0 / 24, 49461 + 9.0 / 24, "52826677701"},
      {"expired.pem", "0100", "CN=EMPRESA VENCIDA:11222333000181, O=Teste, C=BR",
       Jan2020_15 + 9.0 / 24, Jan2021_15 + 9.0 / 24, ""},
      {"nodoc.pem", "7F", "CN=SEM DOCUMENTO, O=Teste, C=BR", Jan2025 - 3.0 / 24,
       Dec2034Last + 21.0 / 24, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    Certificate cert = Certificate::FromPem(Fixture(c.file));
    EXPECT_EQ(cert.SerialNumber(), c.serial);
    EXPECT_EQ(cert.SubjectName(), c.subject);
    EXPECT_EQ(cert.IssuerName(), "CN=AC TESTE RFB v5, OU=Teste, O=ICP-Brasil, C=BR");
    EXPECT_NEAR(cert.NotBefore().Value(), c.notBefore, 1e-6);
    EXPECT_NEAR(cert.NotAfter().Value(), c.notAfter, 1e-6);
    EXPECT_EQ(cert.HolderDocument(), c.holder);
    EXPECT_FALSE(cert.HasPrivateKey());

    // The thumbprint is what the openssl tool calls the SHA-1 fingerprint.
    std::string fingerprint = CommandOutput("openssl x509 -noout -fingerprint -sha1 -in '" +
                                         FixtureDir() + "/" + c.file + "'");
    fingerprint = vekt::runtime::StringReplace(fingerprint.substr(fingerprint.find('=') + 1), ":",
                                               "", vekt::runtime::rfReplaceAll);
    EXPECT_EQ(cert.Thumbprint(), vekt::runtime::Trim(fingerprint));

    // The DER form reads back as the same certificate.
    EXPECT_EQ(Certificate::FromDer(cert.Der()).Thumbprint(), cert.Thumbprint());
  }
}

TEST(Certificate, OtherNamesGiveTheirContent) {
  Certificate cert = Certificate::FromPem(Fixture("ecnpj.pem"));
  EXPECT_EQ(cert.OtherName("2.16.76.1.3.3"), "11222333000181");
  EXPECT_EQ(cert.OtherName("2.16.76.1.3.1"), "010119801234567890900000000000000000000000000");
  EXPECT_EQ(cert.OtherName("2.16.76.1.3.2"), "");
  EXPECT_EQ(Certificate::FromPem(Fixture("nodoc.pem")).OtherName("2.16.76.1.3.3"), "");
}

TEST(Certificate, BadInputIsAClearError) {
  EXPECT_THROW(Certificate::FromDer("not a certificate"), ECertStoreError);
  EXPECT_THROW(Certificate::FromDer(""), ECertStoreError);
  EXPECT_THROW(Certificate::FromPem(Fixture("ecnpj.key")), ECertStoreError);
  Certificate cert = Certificate::FromPem(Fixture("ecnpj.pem"));
  EXPECT_THROW(cert.WithPrivateKey("junk"), ECertStoreError);
  try {
    cert.WithPrivateKey(Fixture("ecpf.key"));
    ADD_FAILURE() << "another certificate's key was accepted";
  } catch (const ECertStoreError &e) {
    EXPECT_STREQ(e.what(), "A chave privada não corresponde ao certificado.");
  }
  EXPECT_THROW(cert.SignDigest(DigestAlgorithm::SHA1, std::string(20, 'x')), ENoPrivateKey);
  EXPECT_THROW(cert.PrivateKeyPem(), ENoPrivateKey);
}

TEST(LoadPfx, OpensModernAndLegacyFilesAndRefusesBadOnes) {
  struct Case {
    const char *file;
    std::string password;
  };
  const Case good[] = {{"ecnpj.pfx", "1234"},
                       {"ecnpj-legacy.pfx", "1234"},
                       {"rsa4096-legacy.pfx", "1234"},
                       {"ecnpj-accent.pfx", "Senha çé"}}; // the password in Windows-1252
  for (const Case &c : good) {
    SCOPED_TRACE(c.file);
    Certificate cert = LoadPfx(Fixture(c.file), c.password);
    EXPECT_TRUE(cert.HasPrivateKey());
    EXPECT_FALSE(cert.SerialNumber().empty());
  }
  Certificate ecnpj = LoadPfx(Fixture("ecnpj-legacy.pfx"), "1234");
  EXPECT_EQ(ecnpj.SerialNumber(), "0080A1B2C3D4");
  // The chain came along: the certificate, then the authority.
  EXPECT_EQ(ecnpj.ChainPem(), Fixture("ecnpj.pem") + Fixture("ca.pem"));

  EXPECT_THROW(LoadPfx(Fixture("ecnpj.pfx"), "4321"), EWrongPassword);
  EXPECT_THROW(LoadPfx(Fixture("ecnpj-legacy.pfx"), ""), EWrongPassword);
  EXPECT_THROW(LoadPfx(Fixture("ecnpj-accent.pfx"), "Senha ce"), EWrongPassword);
  for (const std::string &notPfx : {Fixture("ecnpj.pem"), Fixture("ecnpj.key"), std::string(),
                                    std::string("\x30\x03\x02\x01\x03", 5)}) {
    SCOPED_TRACE(notPfx.size());
    EXPECT_THROW(LoadPfx(notPfx, "1234"), ENotPfx);
  }
}

TEST(LoadPfx, ExportedPfxReadsBack) {
  Certificate cert = LoadPfx(Fixture("ecnpj.pfx"), "1234");
  Certificate again = LoadPfx(cert.ExportPfx("nova senha"), "nova senha");
  EXPECT_EQ(again.Thumbprint(), cert.Thumbprint());
  EXPECT_EQ(again.PrivateKeyPem().Bytes(), cert.PrivateKeyPem().Bytes());
  EXPECT_EQ(again.ChainPem(), cert.ChainPem());
}

TEST(Hash, DigestsOfKnownVectors) {
  struct Case {
    DigestAlgorithm algorithm;
    const char *hex; // of "abc"
  };
  const Case cases[] = {
      {DigestAlgorithm::MD5, "900150983CD24FB0D6963F7D28E17F72"},
      {DigestAlgorithm::SHA1, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {DigestAlgorithm::SHA256, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {DigestAlgorithm::SHA512, "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A21"
                                "92992A274FC1A836BA3C23A3FE"
                                "EBBD454D4423643CE80E2A9AC94FA54CA49F"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(DigestName(c.algorithm));
    Hash hash(c.algorithm);
    hash.Update("a");
    hash.Update("");
    hash.Update("bc");
    EXPECT_EQ(HexOf(hash.Final()), c.hex);
  }
}

// Our signatures verify with the openssl tool and its signatures with ours.
TEST(Signature, AgreesWithTheOpensslToolForEveryDigest) {
  const vekt::testing::TempFolder temp;
  const std::string dir = temp.Path();
  const std::string key = FixtureDir() + "/ecnpj.key";
  Certificate cert =
      Certificate::FromPem(Fixture("ecnpj.pem")).WithPrivateKey(Fixture("ecnpj.key"));
  CommandOutput("openssl x509 -pubkey -noout -in '" + FixtureDir() + "/ecnpj.pem' > '" + dir +
             "/pub.pem'");
  const DigestAlgorithm algorithms[] = {DigestAlgorithm::SHA1, DigestAlgorithm::SHA256,
                                        DigestAlgorithm::SHA512, DigestAlgorithm::MD5};
  for (DigestAlgorithm algorithm : algorithms) {
    SCOPED_TRACE(DigestName(algorithm));
    std::string name = vekt::runtime::LowerCase(DigestName(algorithm));
    Hash hash(algorithm);
    hash.Update("<infNFe Id=\"NFe1\">conteúdo</infNFe>");
    const std::string digest = hash.Final();
    WriteBytes(dir + "/digest", digest);

    const std::string ours = cert.SignDigest(algorithm, digest);
    EXPECT_EQ(ours.size(), 256u);
    WriteBytes(dir + "/ours", ours);
    int status = -1;
    CommandOutput("openssl pkeyutl -verify -pubin -inkey '" + dir + "/pub.pem' -pkeyopt digest:" +
                   name + " -in '" + dir + "/digest' -sigfile '" + dir + "/ours' >/dev/null 2>&1",
               &status);
    EXPECT_EQ(status, 0) << "openssl refused our signature";

    CommandOutput("openssl pkeyutl -sign -inkey '" + key + "' -pkeyopt digest:" + name + " -in '" +
               dir + "/digest' -out '" + dir + "/theirs'");
    const std::string theirs = ReadBytes(dir + "/theirs");
    EXPECT_EQ(theirs, ours); // PKCS#1 v1.5 is deterministic
    EXPECT_TRUE(cert.VerifyDigest(algorithm, digest, theirs));

    std::string tampered = theirs;
    tampered[10] ^= 1;
    EXPECT_FALSE(cert.VerifyDigest(algorithm, digest, tampered));
    EXPECT_FALSE(cert.VerifyDigest(algorithm, digest, ""));
  }
}

TEST(Signature, IsAlwaysAsLongAsTheModulus) {
  // About one signature in 256 ends in a zero byte; sign until one does.
  Certificate cert = LoadPfx(Fixture("rsa4096.pfx"), "1234");
  bool endedInZero = false;
  for (int i = 0; i < 5000 && !endedInZero; ++i) {
    Hash hash(DigestAlgorithm::SHA1);
    hash.Update(std::to_string(i));
    std::string digest = hash.Final();
    std::string signature = cert.SignDigest(DigestAlgorithm::SHA1, digest);
    ASSERT_EQ(signature.size(), 512u);
    ASSERT_TRUE(cert.VerifyDigest(DigestAlgorithm::SHA1, digest, signature));
    endedInZero = signature.back() == '\0';
  }
  EXPECT_TRUE(endedInZero) << "no signature ending in 00 was exercised";
}

// What the HTTPS transport will do with the handle: present it as the TLS
// client certificate, with its key and issuers.
TEST(Certificate, HandleServesAsTheTlsClientCertificate) {
  Certificate cert = LoadPfx(Fixture("ecnpj-legacy.pfx"), "1234");
  Certificate copy = cert; // copies share the same OpenSSL objects
  EXPECT_EQ(copy.NativeCertificate(), cert.NativeCertificate());
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()),
                                                        SSL_CTX_free);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(SSL_CTX_use_cert_and_key(ctx.get(), copy.NativeCertificate(), copy.NativeKey(),
                                     copy.NativeChain(), 1),
            1);
  EXPECT_EQ(SSL_CTX_check_private_key(ctx.get()), 1);
  EXPECT_EQ(Certificate::FromPem(Fixture("ecnpj.pem")).NativeKey(), nullptr);
}
