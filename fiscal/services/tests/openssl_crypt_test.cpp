// The OpenSSL crypto plug-in on certificates made by the openssl tool, its
// digests and signatures checked by openssl itself, and its certificate data
// against the certificate-store plug-in's.

#include <gtest/gtest.h>

#include "fiscal/services/openssl_crypt.h"

#include "fiscal/services/dfe_ssl.h"
#include "fiscal/services/tests/test_tools.h"
#include "net/codecs.h"
#include "net/mail_dates.h"
#include "net/utilities.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <cmath>

namespace vekt::fiscal::services {
namespace {
using certstore::testing::Fixture;
using certstore::testing::FixtureDir;
using testing::MessageOf;
using vekt::testing::CommandOutput;
using vekt::testing::ReadBytes;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

// Drives the OpenSSL plug-in through the TDFeSSL facade and compares the results with the openssl
// command line, with the certificate-store plug-in or with literal values. A test hands over PFX
// bytes and a password, loads them, then reads the certificate data or asks for digests and
// signatures. The load has to come before certificate data is read or a signature is made; plain
// digests need no certificate. Loops reuse one facade, so each load has to replace the certificate
// before it.
bool StartsWith(const std::string &text, const std::string &start) {
  return text.rfind(start, 0) == 0;
}

// GoogleTest builds a new fixture object for each test, so the facade and the folder start fresh
// and no certificate carries over from one test to the next.
class OpenSSLTest : public ::testing::Test {
protected:
  void SetUp() override { ssl_.SetSSLCryptLib(cryOpenSSL); }
  // The cast is unchecked and holds only because SetUp selected cryOpenSSL. A test that switches
  // this facade to another library must not call it afterwards.
  TDFeOpenSSL &crypt() { return static_cast<TDFeOpenSSL &>(ssl_.SSLCryptClass()); }
  // The bytes and the password are both set before the load, which works on whatever was set last.
  // The default password is the one the fixtures share, apart from the accented one.
  void Load(const std::string &name, const std::string &senha = "1234") {
    ssl_.SetDadosPFX(Fixture(name));
    ssl_.SetSenha(senha);
    ssl_.CarregarCertificadoSeNecessario();
  }
  // A file of the test's folder holding \p bytes.
  std::string File(const std::string &name, const std::string &bytes) {
    // A repeated name gives the same path: the signature loop writes sig.bin and digest.bin anew
    // in each round and relies on the new bytes taking the place of the old.
    const std::string path = folder_.Path() + "/" + name;
    WriteBytes(path, bytes);
    return path;
  }

  TDFeSSL ssl_;
  TempFolder folder_;
};

TEST_F(OpenSSLTest, ReportsTheLibraryVersion) {
  EXPECT_EQ(ssl_.SSLCryptClass().ClassName(), "TDFeOpenSSL");
  // Only the major version is pinned, so a 3.x update passes. The second form pads it to two
  // digits, hence "03.".
  EXPECT_TRUE(StartsWith(crypt().Versao(), "OpenSSL 3."));
  EXPECT_TRUE(StartsWith(crypt().VersaoOpenSSL(), "03.")) << crypt().VersaoOpenSSL();
  EXPECT_FALSE(crypt().OpenSSLAntigo());
}

TEST_F(OpenSSLTest, ReadsTheCertificateData) {
  Load("ecnpj.pfx");
  const TDadosCertificado &dados = ssl_.DadosCertificado();
  // The serial's bytes as the integer holds them: no sign byte in front.
  EXPECT_EQ(dados.NumeroSerie(), "80A1B2C3D4");
  const std::string pem = FixtureDir() + "/ecnpj.pem";
  std::string fingerprint = CommandOutput("openssl x509 -noout -fingerprint -sha1 -in " + pem);
  // The tool prints a label, '=', and colon-separated hex with a newline: "...=AB:CD\n" becomes
  // "ABCD" once cut, stripped of colons and trimmed. Without a '=', npos + 1 wraps to 0, the whole
  // text stays and the comparison fails.
  fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
  fingerprint.erase(std::remove(fingerprint.begin(), fingerprint.end(), ':'), fingerprint.end());
  EXPECT_EQ(dados.ThumbPrint(), runtime::Trim(fingerprint));
  EXPECT_EQ(dados.SubjectName(),
            "C=BR, O=ICP-Brasil, ST=SP, L=SAO PAULO, OU=Secretaria da Receita Federal do Brasil "
            "- RFB, OU=RFB e-CNPJ A1, CN=EMPRESA TESTE LTDA:11222333000181");
  // The common name "EMPRESA TESTE LTDA:11222333000181" comes back as two fields: the name before
  // the colon and the 14 digits after it.
  EXPECT_EQ(dados.RazaoSocial(), "EMPRESA TESTE LTDA");
  EXPECT_EQ(dados.CNPJ(), "11222333000181");
  EXPECT_EQ(dados.IssuerName(), "C=BR, O=ICP-Brasil, OU=Teste, CN=AC TESTE RFB v5");
  EXPECT_EQ(dados.Tipo(), tpcA1);
  EXPECT_EQ(net::Base64Decode(dados.DERBase64()),
            CommandOutput("openssl x509 -outform der -in " + pem));
  EXPECT_TRUE(ssl_.CertificadoLido());
}

TEST_F(OpenSSLTest, AgreesWithTheStorePluginOnOneCertificate) {
  struct Case {
    const char *fixture;
    const char *documento;
  };
  // The holder's document of the last two is only in the alternative name.
  for (const Case c : {Case{"ecnpj.pfx", "11222333000181"}, Case{"ecpf.pfx", "12345678909"},
                       Case{"sancnpj.pfx", "11222333000181"}, Case{"sancpf.pfx", "52826677701"}}) {
    SCOPED_TRACE(c.fixture);
    Load(c.fixture);
    // A second facade reads the same file through the other plug-in, so both results exist side by
    // side and can be compared field by field.
    TDFeSSL store;
    store.SetSSLCryptLib(cryWinCrypt);
    store.SetDadosPFX(Fixture(c.fixture));
    store.SetSenha("1234");
    store.CarregarCertificadoSeNecessario();
    const TDadosCertificado &a = ssl_.DadosCertificado(), &b = store.DadosCertificado();
    EXPECT_EQ(a.CNPJ(), c.documento);
    EXPECT_EQ(a.CNPJ(), b.CNPJ());
    EXPECT_EQ(a.RazaoSocial(), b.RazaoSocial());
    EXPECT_EQ(a.Certificadora(), b.Certificadora());
    EXPECT_EQ(a.ThumbPrint(), b.ThumbPrint());
    EXPECT_EQ(a.DERBase64(), b.DERBase64());
    EXPECT_EQ(a.Tipo(), b.Tipo());
    // Dates count in days, so 1e-6 allows a difference of about 0.09 seconds: rounding passes, a
    // whole second does not.
    EXPECT_NEAR(a.DataVenc().Value(), b.DataVenc().Value(), 1e-6);
    EXPECT_NEAR(a.DataInicioValidade().Value(), b.DataInicioValidade().Value(), 1e-6);
    // The store's serial may carry extra digits in front. DER puts a zero byte before an integer
    // whose top bit is set, as with 80A1B2C3D4, so "0080A1B2C3D4" would pass here.
    EXPECT_TRUE(b.NumeroSerie().ends_with(a.NumeroSerie())) << b.NumeroSerie();
  }
}

TEST_F(OpenSSLTest, LoadsLegacyFilesAndAccentedPasswords) {
  Load("ecnpj-legacy.pfx");
  EXPECT_EQ(ssl_.DadosCertificado().CNPJ(), "11222333000181");
  // The escapes fix the password to one byte per accented letter; typed directly in a UTF-8
  // source, each would become two bytes.
  Load("ecnpj-accent.pfx", "Senha \xE7\xE9"); // Windows-1252
  EXPECT_EQ(ssl_.DadosCertificado().CNPJ(), "11222333000181");
}

TEST_F(OpenSSLTest, RefusesAWrongPasswordAndBadData) {
  const std::string prefix = "Erro ao ler informações do Certificado.\r\nProvavelmente a senha "
                             "está errada\r\nError: ";
  // A good file with a wrong password and bytes that are no PFX at all must give the same opening
  // text. Only the prefix is compared, because what follows "Error: " depends on the cause.
  for (const std::string &pfx : {Fixture("ecnpj.pfx"), std::string("not a pfx")}) {
    ssl_.SetDadosPFX(pfx);
    ssl_.SetSenha("errada");
    const std::string message = MessageOf([&] { ssl_.CarregarCertificadoSeNecessario(); });
    EXPECT_TRUE(StartsWith(message, prefix)) << message;
    EXPECT_FALSE(ssl_.CertificadoLido());
    // A failed load must leave no certificate data behind, not just a cleared flag.
    EXPECT_TRUE(ssl_.DadosCertificado().NumeroSerie().empty());
  }
}

TEST_F(OpenSSLTest, DigestsEqualOpenSSLs) {
  // The 70,003 bytes also end inside a hash block: 51 bytes remain after the last whole 64-byte
  // block, and 115 after the last 128-byte one that SHA-512 uses.
  const std::string text = std::string(70000, 'x') + "fim"; // more than two blocks
  const std::string path = File("data.txt", text);
  struct Case {
    TSSLDgst digest;
    const char *option;
  };
  for (const Case c :
       {Case{dgstMD4, "-md4"}, Case{dgstMD5, "-md5"}, Case{dgstRMD160, "-rmd160"},
        Case{dgstSHA1, "-sha1"}, Case{dgstSHA256, "-sha256"}, Case{dgstSHA512, "-sha512"}}) {
    SCOPED_TRACE(c.option);
    // MD4 needs the legacy provider in OpenSSL 3. Naming any provider stops the default one from
    // loading by itself, so it is named as well.
    const std::string expected =
        CommandOutput(std::string("openssl dgst -provider legacy -provider default -binary ") +
                      c.option + " " + path);
    // Empty output means the command failed; stopping here keeps that from looking like a wrong
    // digest.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ssl_.CalcHash(text, c.digest, hoBinary, false), expected);
    EXPECT_TRUE(ssl_.ValidarHash(text, c.digest, expected, false));
  }
}

TEST_F(OpenSSLTest, DigestsTheLibraryLacksFail) {
  // Calculating and checking must both raise the error. A plain false from the check would look
  // like a digest that does not match.
  for (const TSSLDgst digest : {dgstMD2, dgstSHA}) {
    const std::string name = TDFeOpenSSL::NomeDigest(digest);
    const std::string message = MessageOf([&] { ssl_.CalcHash("abc", digest, hoHex, false); });
    EXPECT_TRUE(StartsWith(message, "Erro ao carregar Digest: " + name + "\r\nError: ")) << message;
    EXPECT_TRUE(StartsWith(MessageOf([&] { ssl_.ValidarHash("abc", digest, "x", false); }),
                           "Erro ao carregar Digest: " + name));
  }
}

// The expected bytes must be the digest: more bytes around it are no match.
TEST_F(OpenSSLTest, AnUnsignedCheckComparesForEquality) {
  const std::string digest = ssl_.CalcHash("abc", dgstSHA256, hoBinary, false);
  EXPECT_TRUE(ssl_.ValidarHash("abc", dgstSHA256, digest, false));
  EXPECT_FALSE(ssl_.ValidarHash("abc", dgstSHA256, "xx" + digest + "yy", false));
  EXPECT_FALSE(ssl_.ValidarHash("abd", dgstSHA256, digest, false));
}

TEST_F(OpenSSLTest, SignaturesVerifyWithOpenSSL) {
  Load("ecnpj.pfx");
  const std::string text = "<infNFe>conteúdo</infNFe>";
  const std::string data = File("data.txt", text);
  const std::string key = FixtureDir() + "/ecnpj.pem";
  struct Case {
    TSSLDgst digest;
    const char *name;
  };
  for (const Case c :
       {Case{dgstSHA1, "sha1"}, Case{dgstSHA256, "sha256"}, Case{dgstSHA512, "sha512"}}) {
    SCOPED_TRACE(c.name);
    const std::string signature = ssl_.CalcHash(text, c.digest, hoBinary, true);
    // An RSA signature is as long as the key's modulus: 2048 bits give 256 bytes.
    EXPECT_EQ(signature.size(), 256u);
    const std::string sig = File("sig.bin", signature);
    // pkeyutl verifies against a digest rather than the text, so the digest is written out and its
    // algorithm named in the digest option.
    const std::string digest = File("digest.bin", ssl_.CalcHash(text, c.digest, hoBinary, false));
    // Starts as a failure, so only a status reported by the command can satisfy the check.
    int status = -1;
    CommandOutput("openssl pkeyutl -verify -certin -inkey " + key + " -in " + digest +
                      " -sigfile " + sig + " -pkeyopt digest:" + c.name + " >/dev/null 2>&1",
                  &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(ssl_.ValidarHash(text, c.digest, signature, true));
    EXPECT_FALSE(ssl_.ValidarHash(text + " ", c.digest, signature, true));
  }
  // A public certificate alone verifies too.
  const std::string der = ssl_.DadosCertificado().DERBase64();
  // Signed while the PFX's private key is still loaded; the next step replaces it with a
  // certificate that has no key.
  const std::string signature = ssl_.CalcHash(text, dgstSHA256, hoBinary, true);
  ASSERT_TRUE(ssl_.CarregarCertificadoPublico(der));
  EXPECT_TRUE(crypt().ValidarHash(*std::make_unique<runtime::TMemoryStream>(text), dgstSHA256,
                                  signature, true));
}

// A certificate signed by the fixtures' authority, valid from \p start to
// \p end ("991231235959Z"), as base64 DER.
std::string CertificateValidUntil(const std::string &folder, const std::string &start,
                                  const std::string &end) {
  const std::string ca = FixtureDir();
  // The authority's database, serial and issued certificates are directed to the temporary folder;
  // only its certificate and key are read from the fixtures. The policy asks for nothing but a
  // common name.
  WriteBytes(folder + "/ca.cnf", "[ca]\ndefault_ca = t\n[t]\ndatabase = " + folder +
                                     "/index.txt\nnew_certs_dir = " + folder +
                                     "\ncertificate = " + ca + "/ca.pem\nprivate_key = " + ca +
                                     "/ca.key\nserial = " + folder +
                                     "/serial\ndefault_md = sha256\npolicy = p\n[p]\n"
                                     "commonName = supplied\n");
  // "openssl ca" expects its database and serial file to exist already: an empty database and a
  // hexadecimal serial are enough to begin.
  WriteBytes(folder + "/index.txt", "");
  WriteBytes(folder + "/serial", "0F\n");
  int status = -1;
  CommandOutput("cd " + folder +
                    " && openssl req -new -newkey rsa:2048 -nodes -keyout k.pem -subj "
                    "'/CN=EMPRESA ANTIGA:11222333000181' -out r.csr 2>/dev/null"
                    " && openssl ca -batch -notext -config ca.cnf -startdate " +
                    start + " -enddate " + end + " -in r.csr -out c.pem >/dev/null 2>&1",
                &status);
  // An empty result tells the caller that a command in the chain failed; the test asserts on it
  // before loading.
  if (status != 0)
    return "";
  return net::Base64Encode(CommandOutput("openssl x509 -outform der -in " + folder + "/c.pem"));
}

TEST_F(OpenSSLTest, TwoDigitYearsFollowRfc5280) {
  struct Case {
    const char *start, *end;
    int year, month, day, hour;
  };
  // Two-digit years from 50 to 99 belong to the 1900s and those from 00 to 49 to the 2000s, so 99
  // gives 1999 and 49 gives 2049. The third end date has four year digits and is taken as written.
  for (const Case c : {Case{"980101000000Z", "991231230000Z", 1999, 12, 31, 23},
                       Case{"250101000000Z", "491231230000Z", 2049, 12, 31, 23},
                       Case{"250101000000Z", "20510101120000Z", 2051, 1, 1, 12}}) {
    SCOPED_TRACE(c.end);
    TempFolder folder;
    const std::string der = CertificateValidUntil(folder.Path(), c.start, c.end);
    ASSERT_FALSE(der.empty());
    ASSERT_TRUE(ssl_.CarregarCertificadoPublico(der));
    const TDadosCertificado &dados = ssl_.DadosCertificado();
    EXPECT_EQ(dados.CNPJ(), "11222333000181");
    // The certificate states UTC while DataVenc is expected in local time, so the offset is added
    // as a fraction of a day: -180 minutes is -0.125, turning 23:00 into 20:00.
    const runtime::TDateTime utc = runtime::EncodeDateTime(c.year, c.month, c.day, c.hour, 0, 0, 0);
    EXPECT_NEAR(dados.DataVenc().Value(), (utc + net::LocalUtcOffsetMinutes() / 1440.0).Value(),
                1e-6);
  }
}

TEST_F(OpenSSLTest, PublicCertificatesAndTheStoreHandle) {
  // Valid base64 around bytes that are no certificate: the public load answers false instead of
  // raising an error, and the data stays empty.
  EXPECT_FALSE(ssl_.CarregarCertificadoPublico(net::Base64Encode("not a certificate")));
  EXPECT_TRUE(ssl_.DadosCertificado().NumeroSerie().empty());
  Load("ecnpj.pfx");
  // The handle must describe the certificate just loaded, private key included, as the equal
  // thumbprints show. It is not used once the certificate is unloaded below.
  const certstore::Certificate *context = ssl_.CertContextWinApi();
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(context->HasPrivateKey());
  EXPECT_EQ(context->Thumbprint(), ssl_.DadosCertificado().ThumbPrint());
  ssl_.DescarregarCert();
  EXPECT_FALSE(ssl_.CertificadoLido());
  EXPECT_TRUE(ssl_.DadosCertificado().ThumbPrint().empty());
}
} // namespace
} // namespace vekt::fiscal::services
