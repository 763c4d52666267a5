#include <gtest/gtest.h>

#include "net/openssl_ext.h"
#include "net/ssl_lib.h"

#include "net/tests/tls_fixtures.h"
#include "platform/testing/test_support.h"

#include <dlfcn.h>
#include <thread>

namespace vekt::net {
namespace {
using testing::Fixtures;
using testing::RunTool;
using vekt::testing::ReadBytes;
using vekt::testing::ShellQuote;

using Pairs = std::vector<OpenSSLFilePair>;
const char *const kMissing = "/nonexistent/libvekt-missing.so";

// Every test starts and ends with both bindings released, so a file-pair
// scope decides what the next call finds.
class OpenSSLBindingTest : public ::testing::Test {
protected:
  void SetUp() override { ReleaseBoth(); }
  void TearDown() override { ReleaseBoth(); }
  static void ReleaseBoth() {
    SslLibUnload();
    OpenSSLExtRelease();
  }
};

bool StillMapped(const char *path) {
  void *handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle)
    ::dlclose(handle);
  return handle != nullptr;
}

template <typename Fn> Fn *FakeEntry(const char *library, const char *name) {
  void *handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  void *entry = handle ? ::dlsym(handle, name) : nullptr;
  if (handle)
    ::dlclose(handle); // still held by the binding
  return reinterpret_cast<Fn *>(entry);
}

TEST_F(OpenSSLBindingTest, DebianOpenSSL3BindsAndLeavesTheMacroOnlyEntriesEmpty) {
  ASSERT_TRUE(SslLibEnsureBound());
  EXPECT_TRUE(SslLibIsLoaded());
  EXPECT_EQ(SslLibVersionHex().substr(0, 5), "03000");
  EXPECT_TRUE(SslLibIsVersion11OrLater());
  EXPECT_NE(SslLibVersionText(0).find("OpenSSL 3."), std::string::npos);
  EXPECT_TRUE(ssl_lib::SlotFilled(ssl_lib::k_SSL_get1_peer_certificate));
  EXPECT_TRUE(ssl_lib::SlotFilled(ssl_lib::k_TLS_method));
  for (int slot : {ssl_lib::k_SSL_library_init, ssl_lib::k_X509_NAME_hash,
                   ssl_lib::k_EVP_cleanup, ssl_lib::k_CRYPTO_num_locks})
    EXPECT_FALSE(ssl_lib::SlotFilled(slot)) << slot;
  EXPECT_EQ(ssl_lib::X509_NAME_hash(nullptr), 0UL);
  EXPECT_EQ(ssl_lib::LockList().Count(), 0);
  EXPECT_NE(SslLibMethodTLS(), nullptr);
  EXPECT_EQ(SslLibMethodSSLv2(), nullptr);

  ASSERT_TRUE(EnsureOpenSSLExtLoaded());
  EXPECT_TRUE(IsOpenSSL3OrLater());
  EXPECT_TRUE(IsOpenSSL11OrLater());
  EXPECT_EQ(OpenSSLExtVersionText().substr(0, 6), "03.00.");
  EXPECT_EQ(OpenSSLExtVersionHex().size(), 9u);
  EXPECT_TRUE(openssl_ext::LegacyProviderLoaded());
  EXPECT_FALSE(openssl_ext::SlotFilled(openssl_ext::k_SSL_library_init));
  EXPECT_TRUE(openssl_ext::SlotFilled(openssl_ext::k_EVP_PKEY_free_2));
}

TEST_F(OpenSSLBindingTest, WithoutTheLibrariesEveryCallThroughAnswersItsDefault) {
  OpenSSLFilePairsScope none(Pairs{{kMissing, kMissing}});
  EXPECT_FALSE(SslLibEnsureBound());
  EXPECT_EQ(ssl_lib::SSL_connect(nullptr), -1);
  EXPECT_EQ(ssl_lib::SSL_get_error(nullptr, 0), 1);
  EXPECT_EQ(ssl_lib::SSL_get_verify_result(nullptr), 50);
  EXPECT_EQ(ssl_lib::OPENSSL_sk_num(nullptr), -1);
  std::string buffer = "kept";
  EXPECT_EQ(ssl_lib::BIO_read(nullptr, buffer, 10), -2);
  EXPECT_EQ(ssl_lib::SSL_get_version(nullptr), "");
  EXPECT_EQ(SslLibVersionHex(), "000000000");
  EXPECT_FALSE(SslLibIsVersion11OrLater());
  EXPECT_FALSE(SslLibIsLoaded());

  EXPECT_FALSE(EnsureOpenSSLExtLoaded());
  openssl_ext::ERR_error_string_n(5, buffer, 1024);
  EXPECT_EQ(buffer, "Failed to load OpenSSL library");
  EXPECT_EQ(LastOpenSSLErrorText(), "Error: 1 - Failed to load OpenSSL library");
  EXPECT_EQ(openssl_ext::BIO_write(nullptr, "x", 1), -2);
  EXPECT_EQ(openssl_ext::EVP_DigestInit(nullptr, nullptr), -1);
  EXPECT_EQ(openssl_ext::OSSL_PROVIDER_set_default_search_path(nullptr, "/"), -1);
  EXPECT_EQ(openssl_ext::X509_get0_notAfter(nullptr), nullptr);
  EXPECT_FALSE(IsOpenSSL3OrLater());
}

TEST_F(OpenSSLBindingTest, ALibcryptoWithAnotherPairsLibsslDoesNotLoad) {
  {
    OpenSSLFilePairsScope crossed(Pairs{{VEKT_FAKE_CRYPTO_11, kMissing}, {kMissing, VEKT_FAKE_SSL_11}});
    EXPECT_FALSE(SslLibEnsureBound());
    EXPECT_FALSE(EnsureOpenSSLExtLoaded());
    EXPECT_FALSE(SslLibIsLoaded());
    EXPECT_FALSE(StillMapped(VEKT_FAKE_CRYPTO_11));
    EXPECT_FALSE(StillMapped(VEKT_FAKE_SSL_11));
  }
  // Nothing was remembered: the next call searches again.
  OpenSSLFilePairsScope fake11(Pairs{{VEKT_FAKE_CRYPTO_11, VEKT_FAKE_SSL_11}});
  ASSERT_TRUE(SslLibEnsureBound());
  EXPECT_EQ(SslLibVersionHex(), "01010107F");
  EXPECT_TRUE(SslLibIsVersion11OrLater());
  // 1.1 has only the older name of the peer-certificate entry.
  EXPECT_EQ(ssl_lib::SSL_get1_peer_certificate(nullptr), reinterpret_cast<X509 *>(0x11));
  EXPECT_EQ(ssl_lib::LockList().Count(), 0);
  ASSERT_TRUE(EnsureOpenSSLExtLoaded());
  EXPECT_TRUE(IsOpenSSL11OrLater());
  EXPECT_FALSE(IsOpenSSL3OrLater());
  EXPECT_EQ(OpenSSLExtVersionText(), "01.01.01.07F");
  EXPECT_FALSE(openssl_ext::LegacyProviderLoaded());
}

// The search alone finds and holds the pair without binding it; a second
// search, or the binding after it, holds nothing more, so one release
// lets both libraries go.
TEST_F(OpenSSLBindingTest, TheLibrarySearchHoldsThePairOnce) {
  OpenSSLFilePairsScope fake11(
      Pairs{{kMissing, kMissing}, {VEKT_FAKE_CRYPTO_11, VEKT_FAKE_SSL_11}});
  ASSERT_TRUE(SslLibLoadLibraries());
  EXPECT_TRUE(StillMapped(VEKT_FAKE_CRYPTO_11));
  EXPECT_TRUE(StillMapped(VEKT_FAKE_SSL_11));
  EXPECT_FALSE(SslLibIsLoaded());
  ASSERT_TRUE(SslLibLoadLibraries());
  ASSERT_TRUE(SslLibEnsureBound());
  EXPECT_EQ(SslLibVersionHex(), "01010107F");
  SslLibUnload();
  EXPECT_FALSE(StillMapped(VEKT_FAKE_CRYPTO_11));
  EXPECT_FALSE(StillMapped(VEKT_FAKE_SSL_11));
}

TEST_F(OpenSSLBindingTest, AnOpenSSL102PairGetsItsLockListAndTheOlderNames) {
  OpenSSLFilePairsScope fake102(Pairs{{kMissing, kMissing}, {VEKT_FAKE_CRYPTO_102, VEKT_FAKE_SSL_102}});
  ASSERT_TRUE(SslLibEnsureBound());
  EXPECT_EQ(SslLibVersionHex(), "01000214F");
  EXPECT_FALSE(SslLibIsVersion11OrLater());
  EXPECT_EQ(SslLibVersionText(0), "OpenSSL 1.0.2u  20 Dec 2019");
  EXPECT_EQ(ssl_lib::SSL_get1_peer_certificate(nullptr), reinterpret_cast<X509 *>(0x102));
  EXPECT_EQ(SslLibMethodSSLv23(), reinterpret_cast<const SSL_METHOD *>(0x1023));
  EXPECT_EQ(FakeEntry<int()>(VEKT_FAKE_SSL_102, "fake_init_count")(), 1);

  ASSERT_EQ(ssl_lib::LockList().Count(), 41);
  auto lock = FakeEntry<void(int, int)>(VEKT_FAKE_CRYPTO_102, "fake_lock");
  ASSERT_NE(lock, nullptr);
  lock(CRYPTO_LOCK | CRYPTO_WRITE, 7);
  EXPECT_TRUE(ssl_lib::LockList().IsHeld(7));
  EXPECT_FALSE(ssl_lib::LockList().IsHeld(8));
  lock(CRYPTO_UNLOCK | CRYPTO_WRITE, 7);
  EXPECT_FALSE(ssl_lib::LockList().IsHeld(7));

  auto installed = FakeEntry<void *()>(VEKT_FAKE_CRYPTO_102, "fake_installed_callback");
  EXPECT_NE(installed(), nullptr);
  SslLibUnload();
  EXPECT_EQ(ssl_lib::LockList().Count(), 0);
}

TEST_F(OpenSSLBindingTest, TheExtendedBindingReadsTheOlderLayoutsWhenTheAccessorsAreMissing) {
  OpenSSLFilePairsScope fake102(Pairs{{VEKT_FAKE_CRYPTO_102, VEKT_FAKE_SSL_102}});
  ASSERT_TRUE(EnsureOpenSSLExtLoaded());
  EXPECT_FALSE(IsOpenSSL11OrLater());
  EXPECT_EQ(OpenSSLExtVersionText(), "01.00.02.14F");
  EXPECT_EQ(openssl_ext::LockList().Count(), 41);

  // The layouts of OpenSSL 1.0: certificate -> info -> validity -> notAfter,
  // and an extension's object, critical flag and value.
  auto *notAfter = reinterpret_cast<ASN1_TIME *>(0xA1);
  void *validity[2] = {reinterpret_cast<void *>(0xB0), notAfter};
  void *info[5] = {nullptr, nullptr, nullptr, nullptr, validity};
  void *cert[1] = {info};
  EXPECT_EQ(openssl_ext::X509_get0_notAfter(reinterpret_cast<X509 *>(cert)), notAfter);
  struct {
    void *object;
    int critical;
    ASN1_OCTET_STRING *value;
  } extension{nullptr, 1, reinterpret_cast<ASN1_OCTET_STRING *>(0xC1)};
  EXPECT_EQ(openssl_ext::X509_EXTENSION_get_data(reinterpret_cast<X509_EXTENSION *>(&extension)),
            extension.value);
  EXPECT_EQ(openssl_ext::X509_EXTENSION_get_data(nullptr), nullptr);
  EXPECT_EQ(openssl_ext::X509_get0_notBefore(reinterpret_cast<X509 *>(cert)), nullptr);
}

TEST_F(OpenSSLBindingTest, WithoutAVersionNumberTheVersionTextIsTheSecondWord) {
  OpenSSLFilePairsScope noVersion(Pairs{{VEKT_FAKE_CRYPTO_NOVERSION, VEKT_FAKE_SSL_11}});
  EXPECT_EQ(OpenSSLExtVersionText(), "1.1.1w");
  EXPECT_FALSE(IsOpenSSL3OrLater());
  EXPECT_FALSE(IsOpenSSL11OrLater()); // the number, 000000000, decides this one
}

TEST_F(OpenSSLBindingTest, AfterUnloadEverySlotIsEmptyAndTheNextCallBindsAgain) {
  ASSERT_TRUE(SslLibEnsureBound());
  SslLibUnload();
  EXPECT_FALSE(SslLibIsLoaded());
  for (int slot = 0; slot < ssl_lib::kSlotCount; ++slot)
    ASSERT_FALSE(ssl_lib::SlotFilled(slot)) << slot;
  EXPECT_EQ(SslLibVersionHex().substr(0, 2), "03"); // a call-through binds again
  EXPECT_TRUE(SslLibIsLoaded());
  EXPECT_TRUE(ssl_lib::SlotFilled(ssl_lib::k_SSL_connect));

  ASSERT_TRUE(EnsureOpenSSLExtLoaded());
  OpenSSLExtRelease();
  for (int slot = 0; slot < openssl_ext::kSlotCount; ++slot)
    ASSERT_FALSE(openssl_ext::SlotFilled(slot)) << slot;
  EXPECT_NE(openssl_ext::EVP_get_digestbyname("SHA256"), nullptr);
}

TEST_F(OpenSSLBindingTest, EightThreadsFirstCallsLoadOnce) {
  OpenSSLFilePairsScope fake102(Pairs{{VEKT_FAKE_CRYPTO_102, VEKT_FAKE_SSL_102}});
  std::vector<std::thread> threads;
  std::atomic<int> defaults{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] { defaults += ssl_lib::SSL_get_error(nullptr, 0) == 1; });
  for (auto &thread : threads)
    thread.join();
  EXPECT_EQ(defaults, 8); // the fake has no SSL_get_error
  EXPECT_EQ(FakeEntry<int()>(VEKT_FAKE_SSL_102, "fake_init_count")(), 1);
}

TEST(PEMToDER, ACertificateGivesWhatOpenSSLWritesAsDER) {
  const std::string pem = ReadBytes(Fixtures().File("server.pem"));
  ASSERT_TRUE(IsPEMText(pem));
  const std::string der = PEMToDER(pem);
  EXPECT_EQ(der, ReadBytes(Fixtures().File("server.der")));
  EXPECT_EQ(PEMToDER(ReadBytes(Fixtures().File("server.key"))).size() > 1000, true);
}

TEST(PEMToDER, Blocks) {
  struct Case {
    const char *text;
    const char *bytes;
  };
  const Case cases[] = {
      // header lines of a key end at a blank line; only the body is decoded
      {"-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: DES,1\n\nYWJj\n"
       "-----END RSA PRIVATE KEY-----\n",
       "abc"},
      {"-----BEGIN ENCRYPTED PRIVATE KEY-----\nYWJj\n-----END ENCRYPTED PRIVATE KEY-----\n", ""},
      {"-----END CERTIFICATE-----\nYWJj\n", ""},                      // END before BEGIN
      // no end line ("END" only inside the begin line): decoded to the end
      {"-----BEGIN CERTIFICATE----- APPENDED\r\nYWJj\r\nZGVm\r\n", "abcdef"},
      {"-----BEGIN PRIVATE KEY-----\nYWJj\n-----END PRIVATE KEY-----\nZGVm\n", "abc"},
      {"no pem here", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PEMToDER(c.text), c.bytes) << c.text;
  EXPECT_FALSE(IsPEMText("END then BEGIN"));
  EXPECT_TRUE(IsPEMText("BEGIN ... END"));
}

// A PKCS#12 file parsed through the extended binding; the key and
// certificate are freed again.
bool ParsesPfx(const std::string &bytes, const char *password) {
  using namespace openssl_ext;
  BIO *bio = BIO_new(BIO_s_mem());
  BIO_write(bio, bytes.data(), static_cast<int>(bytes.size()));
  PKCS12 *p12 = d2i_PKCS12_bio(bio, nullptr);
  EVP_PKEY *key = nullptr;
  X509 *cert = nullptr;
  const int parsed = p12 ? PKCS12_parse(p12, password, &key, &cert, nullptr) : 0;
  if (key)
    EVP_PKEY_free(key);
  if (cert)
    X509_free(cert);
  if (p12)
    PKCS12_free(p12);
  BIO_free_all(bio);
  return parsed == 1 && key && cert;
}

TEST(OpenSSLExt, ModernAndLegacyPfxParseAndAWrongPasswordCarriesOpenSSLsReason) {
  EXPECT_TRUE(ParsesPfx(ReadBytes(Fixtures().File("client.pfx")), "1234"));
  EXPECT_TRUE(ParsesPfx(ReadBytes(Fixtures().File("client-legacy.pfx")), "1234"));
  EXPECT_FALSE(ParsesPfx(ReadBytes(Fixtures().File("client.pfx")), "errada"));
  const std::string error = LastOpenSSLErrorText();
  EXPECT_EQ(error.rfind("Error: ", 0), 0u);
  EXPECT_NE(error.find("mac verify failure"), std::string::npos) << error;
}

TEST(OpenSSLExt, Sha256ThroughTheDigestCallThroughsMatchesOpenSSLDgst) {
  using namespace openssl_ext;
  const std::string data = ReadBytes(Fixtures().File("server.pem"));
  const EVP_MD *sha256 = EVP_get_digestbyname("SHA256");
  ASSERT_NE(sha256, nullptr);
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ASSERT_EQ(EVP_DigestInit(context, sha256), 1);
  ASSERT_EQ(EVP_DigestUpdate(context, data.data(), data.size()), 1);
  ASSERT_EQ(EVP_DigestFinal(context, digest, &length), 1);
  EVP_MD_CTX_free(context);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  const std::string expected =
      RunTool("openssl dgst -sha256 -r " + ShellQuote(Fixtures().File("server.pem")));
  EXPECT_EQ(hex, expected.substr(0, 64));
}
} // namespace
} // namespace vekt::net
