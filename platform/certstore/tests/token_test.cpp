// Certificates on tokens, against SoftHSM2 tokens that make_token.sh
// initialises for this process; OpenSSL's pkcs11 engine is the independent
// signer the signatures are compared with.
#include <gtest/gtest.h>

#include "platform/certstore/store.h"
#include "platform/certstore/tests/fixtures.h"
#include "platform/certstore/token.h"

using namespace vekt::certstore;
using namespace vekt::certstore::testing;
using vekt::testing::CommandOutput;
using vekt::testing::ReadBytes;
using vekt::testing::WriteBytes;

namespace {
const std::string kModule = "/usr/lib/softhsm/libsofthsm2.so";

/// The tokens of this process; SOFTHSM2_CONF is set before any module loads.
const std::string &TokenDir() {
  // The tokens are built once, on the first call, and every later call returns the same folder.
  // The member order matters: dir is initialised from folder, so folder must be declared first. A
  // throw from the constructor leaves the static unset, and the next call tries again.
  struct Tokens {
    vekt::testing::TempFolder folder;
    std::string dir = folder.Path();
    Tokens() {
      // ecnpj with its key; ecpf's certificate alone, its key not on the token.
      const std::string &f = FixtureDir();
      // After the folder and token label, each certificate takes four arguments: its label, its
      // key file or "-" for none, its certificate file and its id in hex. The id 0102 comes back
      // from the token as the two bytes 01 02.
      const std::string command =
          std::string(VEKT_MAKE_TOKEN) + " '" + dir + "' 'VEKT A3' ecnpj '" + f + "/ecnpj.key' '" +
          f + "/ecnpj.pem' 0102 ecpf - '" + f + "/ecpf.pem' 0909 >/dev/null 2>&1";
      // A token that a test takes away while its key is in use.
      const std::string removivel = std::string(VEKT_MAKE_TOKEN) + " '" + dir +
                                    "' 'VEKT REMOVIVEL' ecnpj '" + f + "/ecnpj.key' '" + f +
                                    "/ecnpj.pem' 0505 >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0 || std::system(removivel.c_str()) != 0)
        throw std::runtime_error("make_token.sh failed");
      ::setenv("SOFTHSM2_CONF", (dir + "/softhsm2.conf").c_str(), 1);
    }
  };
  static Tokens tokens;
  return tokens.dir;
}

// Fixture that has the tokens ready before a test touches the module. LoadModule keeps a module
// for the whole process, so TokenDir has to run before the first call that loads it.
class TokenTest : public StoreRootTest {
protected:
  void SetUp() override {
    TokenDir();
    StoreRootTest::SetUp();
  }

  /// The registered ecnpj of "VEKT A3", with its token key.
  Certificate Ecnpj() {
    // EXPECT_EQ is used because ASSERT_EQ cannot return from a function with a result. With an
    // empty list, at(0) then throws and ends the test instead of reading past the end.
    std::vector<TokenCertificate> found = TokenCertificates(kModule, "VEKT A3");
    EXPECT_EQ(found.size(), 1u);
    Store store = Store::Create(StoreLocation::CurrentUser, "My");
    store.AddToken(found.at(0));
    return store.WithPrivateKey(found.at(0).certificate);
  }
};

/// The PKCS#11 code of what \p call raises; 0 for no ETokenError.
template <class Call> unsigned long CodeOf(Call &&call) {
  // The result 0 covers both a call that succeeds and an ETokenError without a module code.
  // Exceptions of other types pass through to the test.
  try {
    call();
  } catch (const ETokenError &e) {
    return e.Code;
  }
  return 0;
}

std::string Sha256(const std::string &data) {
  Hash hash(DigestAlgorithm::SHA256);
  hash.Update(data);
  return hash.Final();
}
} // namespace

TEST(TokenUri, ReadsAndWritesRfc7512Texts) {
  // The label holds a space and a semicolon, which must become %20 and %3B or the semicolon would
  // end the attribute. The expected %E9 shows that é is one byte here, not the UTF-8 pair C3 A9.
  const TokenUri uri{"VEKT A3;1", "93f4", "e-CNPJ é", std::string("\x01\x02\xFF", 3),
                     "/usr/lib/softhsm/libsofthsm2.so"};
  const std::string text = uri.Text();
  EXPECT_EQ(text, "pkcs11:token=VEKT%20A3%3B1;serial=93f4;object=e-CNPJ%20%E9;id=%01%02%FF;"
                  "type=private?module-path=/usr/lib/softhsm/libsofthsm2.so");
  std::optional<TokenUri> back = TokenUri::Parse(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Token, uri.Token);
  EXPECT_EQ(back->Serial, uri.Serial);
  EXPECT_EQ(back->Object, uri.Object);
  EXPECT_EQ(back->Id, uri.Id);
  EXPECT_EQ(back->ModulePath, uri.ModulePath);

  struct Caso {
    const char *text;
    bool ok;
  };
  // In order: an escape cut short, an escape with a non-hex digit, an attribute without "=",
  // another scheme, and a valid text whose slot-id and pin-source are unknown and passed over. The
  // check after the loop picks the last case by its index 4, so new cases belong after it.
  const Caso casos[] = {
      {"pkcs11:token=A;id=%0", false},
      {"pkcs11:token=A;id=%G1", false},
      {"pkcs11:token", false},
      {"file:token=A", false},
      {"pkcs11:token=A;slot-id=3;id=%01?pin-source=x&module-path=/m.so", true},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TokenUri::Parse(c.text).has_value(), c.ok);
  }
  EXPECT_EQ(TokenUri::Parse(casos[4].text)->ModulePath, "/m.so");
}

TEST_F(TokenTest, ListsOnlyCertificatesWithAKeyWithoutAPin) {
  // Only the labels are checked, not that both tokens appear, because another test in this process
  // deletes "VEKT REMOVIVEL".
  for (const TokenCertificate &entry : TokenCertificates(kModule))
    EXPECT_TRUE(entry.uri.Token == "VEKT A3" || entry.uri.Token == "VEKT REMOVIVEL");
  std::vector<TokenCertificate> a3 = TokenCertificates(kModule, "VEKT A3");
  ASSERT_EQ(a3.size(), 1u); // ecpf's certificate there has no key
  EXPECT_EQ(a3[0].certificate.SerialNumber(), "0080A1B2C3D4");
  EXPECT_EQ(a3[0].uri.Token, "VEKT A3");
  EXPECT_EQ(a3[0].uri.Id, "\x01\x02");
  EXPECT_EQ(a3[0].uri.Object, "ecnpj");
  EXPECT_FALSE(a3[0].uri.Serial.empty());
  EXPECT_EQ(a3[0].uri.ModulePath, kModule);
  // Listing only pairs a certificate with the URI of its key. The key itself is attached later, by
  // WithPrivateKey or WithTokenKey.
  EXPECT_FALSE(a3[0].certificate.HasPrivateKey());
  // A label that matches no token gives an empty list, not an exception.
  EXPECT_TRUE(TokenCertificates(kModule, "OUTRO").empty());
}

TEST_F(TokenTest, SignsOnTheTokenOnlyWhileLoggedIn) {
  Certificate certificate = Ecnpj();
  ASSERT_TRUE(certificate.Token());
  EXPECT_TRUE(certificate.HasPrivateKey());
  TokenKey &key = *certificate.Token();
  EXPECT_TRUE(key.KeyPresent());
  const std::string digest = Sha256("<infNFe>assinado no token</infNFe>");

  EXPECT_EQ(CodeOf([&] { certificate.SignDigest(DigestAlgorithm::SHA256, digest); }),
            CkrUserNotLoggedIn);
  EXPECT_EQ(certificate.NativeKey(), nullptr);
  // Login empties the string it is given whether or not the PIN is accepted, so each attempt in
  // this test needs a string of its own.
  std::string wrong = "9999";
  EXPECT_EQ(CodeOf([&] { key.Login(wrong); }), CkrPinIncorrect);
  EXPECT_TRUE(wrong.empty()); // wiped
  EXPECT_FALSE(key.LoggedIn());

  std::string pin = "1234";
  key.Login(pin);
  EXPECT_TRUE(pin.empty());
  EXPECT_TRUE(key.LoggedIn());
  std::string again = "1234";
  key.Login(again); // a second login is no failure
  const std::string signature = certificate.SignDigest(DigestAlgorithm::SHA256, digest);
  // An RSA signature is as long as its modulus, so 256 bytes mean a 2048-bit key.
  EXPECT_EQ(signature.size(), 256u);
  EXPECT_TRUE(certificate.VerifyDigest(DigestAlgorithm::SHA256, digest, signature));
  EXPECT_NE(certificate.NativeKey(), nullptr);

  // OpenSSL's own tools: the engine's signature of the same digest is the
  // same bytes (PKCS#1 v1.5 is deterministic), and dgst verifies ours.
  const vekt::testing::TempFolder temp;
  const std::string folder = temp.Path();
  WriteBytes(folder + "/digest", digest);
  WriteBytes(folder + "/data", "<infNFe>assinado no token</infNFe>");
  WriteBytes(folder + "/signature", signature);
  WriteBytes(folder + "/cert.pem", certificate.ChainPem());
  // The public key is taken from the certificate file and checks the signature against the
  // original data, which dgst hashes itself. This also catches a wrong digest, which VerifyDigest
  // could not, since it is handed the same one.
  int status = -1;
  std::string out =
      CommandOutput("openssl x509 -in '" + folder + "/cert.pem' -pubkey -noout > '" + folder +
                     "/pub.pem' && openssl dgst -sha256 -verify '" + folder +
                     "/pub.pem' -signature '" + folder + "/signature' '" + folder + "/data' 2>&1",
                 &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Verified OK"), std::string::npos) << out;
  // A PKCS#11 login belongs to the process that made it, so the separate openssl process must log
  // in itself with the pin-value in its URI. The digest:sha256 option makes pkeyutl treat the
  // input as a finished SHA-256 digest and sign it with the matching padding.
  CommandOutput("SOFTHSM2_CONF='" + TokenDir() +
                 "/softhsm2.conf' openssl pkeyutl -engine pkcs11 -keyform engine -sign -inkey "
                 "'pkcs11:token=VEKT%20A3;object=ecnpj;type=private;pin-value=1234' -pkeyopt "
                 "digest:sha256 -in '" +
                 folder + "/digest' -out '" + folder + "/engine' 2>&1",
             &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadBytes(folder + "/engine"), signature);

  // After the logout the same certificate object must fall back to the state before the login,
  // with no key handle left over from the earlier signature.
  key.Logout();
  EXPECT_FALSE(key.LoggedIn());
  EXPECT_EQ(CodeOf([&] { certificate.SignDigest(DigestAlgorithm::SHA256, digest); }),
            CkrUserNotLoggedIn);
  EXPECT_EQ(certificate.NativeKey(), nullptr);
}

TEST_F(TokenTest, ATokenKeyIsNeverExported) {
  Certificate certificate = Ecnpj();
  std::string pin = "1234";
  // Logging in first shows that the refusal to export does not come from a missing login.
  certificate.Token()->Login(pin);
  EXPECT_THROW(certificate.PrivateKeyPem(), ENoPrivateKey);
  EXPECT_THROW(certificate.ExportPfx("1234"), ENoPrivateKey);
  certificate.Token()->Logout();
}

TEST_F(TokenTest, UnreachableModulesTokensAndKeysSayWhich) {
  struct Caso {
    const char *nome;
    TokenUri uri;
    ETokenError::Kind kind;
  };
  // All four failures come out of TokenKey::Open. The first two stop while the module is loaded;
  // the others load it but match no slot, the last because a serial that is given must match as
  // well as the label.
  const Caso casos[] = {
      {"no such module file",
       {"VEKT A3", "", "", "\x01\x02", "/nao/existe/libp11mod.so"},
       ETokenError::Kind::ModuleNotLoaded},
      {"not a module",
       {"VEKT A3", "", "", "\x01\x02", "/usr/lib/x86_64-linux-gnu/libz.so.1"},
       ETokenError::Kind::ModuleNotLoaded},
      {"no such token",
       {"VEKT REMOVIDO", "", "", "\x01\x02", kModule},
       ETokenError::Kind::TokenAbsent},
      {"other serial",
       {"VEKT A3", "0000", "", "\x01\x02", kModule},
       ETokenError::Kind::TokenAbsent},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    try {
      TokenKey::Open(c.uri);
      ADD_FAILURE() << "opened";
    } catch (const ETokenError &e) {
      EXPECT_EQ(e.TheKind, c.kind);
    }
  }

  // A certificate whose key is not on the token (or was deleted from it):
  // found nowhere, even logged in.
  std::shared_ptr<TokenKey> key = TokenKey::Open({"VEKT A3", "", "", "\x09\x09", kModule});
  EXPECT_FALSE(key->KeyPresent());
  std::string pin = "1234";
  key->Login(pin);
  try {
    key->PrivateKey();
    ADD_FAILURE() << "a key";
  } catch (const ETokenError &e) {
    EXPECT_EQ(e.TheKind, ETokenError::Kind::KeyUnusable);
  }
  // The login state is shared by the whole process, so it is ended here to let tests that expect a
  // logged-out token run afterwards.
  key->Logout();
}

TEST_F(TokenTest, ATokenTakenAwayWhileInUseLeavesAnUnusableKey) {
  std::vector<TokenCertificate> found = TokenCertificates(kModule, "VEKT REMOVIVEL");
  ASSERT_EQ(found.size(), 1u);
  Certificate certificate = found[0].certificate.WithTokenKey(TokenKey::Open(found[0].uri));
  std::string pin = "1234";
  certificate.Token()->Login(pin);
  const std::string digest = Sha256("antes e depois");
  // Signing once before the deletion means the key has already been fetched and is in use when the
  // token goes away.
  EXPECT_EQ(certificate.SignDigest(DigestAlgorithm::SHA256, digest).size(), 256u);
  int status = -1;
  // Another process deletes the token, so this one is not told. The slot list read when the module
  // was loaded still carries the label, and the failure is expected as KeyUnusable rather than
  // TokenAbsent.
  CommandOutput("SOFTHSM2_CONF='" + TokenDir() +
                 "/softhsm2.conf' softhsm2-util --delete-token --token 'VEKT REMOVIVEL' 2>&1",
             &status);
  ASSERT_EQ(status, 0);
  try {
    certificate.SignDigest(DigestAlgorithm::SHA256, digest);
    ADD_FAILURE() << "signed without its token";
  } catch (const ETokenError &e) {
    EXPECT_EQ(e.TheKind, ETokenError::Kind::KeyUnusable) << e.Code;
  }
}

TEST_F(TokenTest, TheToolRegistersListsAndRemovesTokenCertificatesBesideFiles) {
  int status = -1;
  const std::string tool = VEKT_CERTSTORE_TOOL;
  std::string out = CommandOutput(
      "printf '1234\\n' | " + tool + " import '" + FixtureDir() + "/ecpf.pfx' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  out = CommandOutput(tool + " add-token --module " + kModule + " --token 'VEKT A3' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("0080A1B2C3D4"), std::string::npos) << out;

  const std::string folder = root_ + "/current-user/My/";
  const std::string thumb = TokenCertificates(kModule, "VEKT A3").at(0).certificate.Thumbprint();
  const std::string entry = ReadBytes(folder + thumb + ".pkcs11");
  // With position 0, rfind tests only whether the text starts with this prefix. The token's serial
  // differs from run to run, so the entry is compared in two parts around it.
  EXPECT_EQ(entry.rfind("pkcs11:token=VEKT%20A3;serial=", 0), 0u) << entry;
  EXPECT_NE(entry.find(";object=ecnpj;id=%01%02;type=private?module-path=" + kModule + "\n"),
            std::string::npos)
      << entry;
  // Neither a PIN nor a key file may reach the disk: the entry only says where the key is.
  EXPECT_EQ(entry.find("pin"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder + thumb + ".key"));

  out = CommandOutput(tool + " list 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  // The tool writes UTF-8, so é is the two bytes C3 A9.
  EXPECT_NE(out.find("S\xC3\xA9rie:      0080A1B2C3D4\nImpress"), std::string::npos) << out;
  EXPECT_NE(out.find("11222333000181\nTipo:       A3 (token)"), std::string::npos) << out;
  EXPECT_NE(out.find("52826677701\nTipo:       A1 (arquivo)"), std::string::npos) << out;

  out = CommandOutput(tool + " add-token --module /nao/existe.so 2>&1", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("/nao/existe.so"), std::string::npos) << out;

  // Both kinds are removed by serial number: the token entry first, then the certificate imported
  // from the file, whose serial happens to read like the PIN. The empty folder afterwards shows
  // that neither left a file behind.
  for (const char *serial : {"0080A1B2C3D4", "1234"}) {
    out = CommandOutput(tool + " remove " + serial + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
  }
  EXPECT_TRUE(fs::is_empty(folder)) << folder;
}
