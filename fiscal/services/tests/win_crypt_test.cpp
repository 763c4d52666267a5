/*
 * Drives the TDFeWinCrypt plug-in through the TDFeSSL facade: a source is set (serial number in a
 * store, PFX bytes, PFX file or base64), a load is triggered, and the holder data, digests,
 * signatures, exports or exact exception texts are checked. Fixture certificates are imported into
 * the test's own store root or assigned as bytes. Digests and signatures are compared with the
 * openssl command-line tool, which the shell must find. The picker hook and the process's dumpable
 * flag outlive a single test, so both must be back at rest when a test ends.
 */
#include <gtest/gtest.h>

#include "fiscal/services/win_crypt.h"

#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/configuracoes.h"
#include "fiscal/services/dfe_ssl.h"
#include "fiscal/services/tests/test_tools.h"
#include "net/codecs.h"
#include "net/utilities.h"
#include "platform/certstore/tests/fixtures.h"
#include "platform/runtime/text.h"

#include <sys/prctl.h>
#include <sys/stat.h>

using namespace vekt::fiscal::services;
using namespace vekt::certstore::testing;
using vekt::certstore::ImportPfx;
using vekt::certstore::StoreLocation;
using vekt::fiscal::model::EVektDFeException;
using vekt::fiscal::model::EVektDFeExceptionNoPrivateKey;
using vekt::fiscal::services::testing::MessageOf;
using vekt::runtime::TMemoryStream;
using vekt::testing::CommandOutput;
using vekt::testing::WriteBytes;

// A facade with the TDFeWinCrypt plug-in over a store root of its own.
class WinCryptTest : public StoreRootTest {
protected:
  void SetUp() override {
    StoreRootTest::SetUp();
    ssl_.SetSSLCryptLib(cryWinCrypt);
  }
  void TearDown() override {
    // The hook is reached through a global function, so it would survive the fixture. A lambda
    // left here could hold references to the locals of a finished test, and the test that expects
    // no picker would find one.
    SeletorCertificado() = nullptr;
    StoreRootTest::TearDown();
  }
  // The cast is unchecked: it holds only while cryWinCrypt is the selected plug-in, as SetUp
  // leaves it. A test that switches to another plug-in must not call this afterwards.
  TDFeWinCrypt &crypt() { return static_cast<TDFeWinCrypt &>(ssl_.SSLCryptClass()); }

  TDFeSSL ssl_;
};

TEST_F(WinCryptTest, LoadsBySerialNumberFromTheStore) {
  ImportPfx(Fixture("ecnpj.pfx"), "1234");
  ImportPfx(Fixture("ecpf.pfx"), "1234");
  ssl_.SetNumeroSerie("80A1B2C3D4"); // without the leading 00 it is another number
  EXPECT_EQ(MessageOf([&] { ssl_.CarregarCertificadoSeNecessario(); }),
            "Certificado Série: \"80A1B2C3D4\", não encontrado!");
  // Lower case is accepted on input, while the data read back is in upper case. Setting the serial
  // again after the failed load is enough to try anew.
  ssl_.SetNumeroSerie("0080a1b2c3d4");
  ssl_.CarregarCertificadoSeNecessario();
  ASSERT_TRUE(ssl_.CertificadoLido());
  const TDadosCertificado &dados = ssl_.DadosCertificado();
  EXPECT_EQ(dados.NumeroSerie(), "0080A1B2C3D4");
  EXPECT_EQ(dados.RazaoSocial(), "EMPRESA TESTE LTDA");
  EXPECT_EQ(dados.CNPJ(), "11222333000181");
  EXPECT_EQ(dados.Certificadora(), "AC TESTE");
  EXPECT_EQ(dados.Tipo(), tpcA1);
  // Dates are days with a fraction: 49309 is the day and 86399/86400 its last second. The
  // tolerance of 1e-6 day is about 0.09 s, so an error of one second (about 1.2e-5) fails.
  EXPECT_NEAR(dados.DataVenc().Value(), 49309 + 86399.0 / 86400, 1e-6); // 31/12/2034 23:59:59
  EXPECT_NEAR(dados.DataInicioValidade().Value(), 45658, 1e-6);         // 01/01/2025 00:00:00
  EXPECT_EQ(vekt::net::Base64Decode(dados.DERBase64()),
            vekt::certstore::Certificate::FromPem(Fixture("ecnpj.pem")).Der());
  // The handle must bring the private key and the chain along with the certificate, since native
  // callers take both from it.
  const vekt::certstore::Certificate *handle = ssl_.CertContextWinApi();
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(handle->NativeKey(), nullptr);
  EXPECT_NE(handle->NativeChain(), nullptr);
  EXPECT_EQ(ssl_.CertCNPJ(), "11222333000181");
  // rfind with position 0 tries only the start of the text, so this is a "starts with" test that
  // leaves the minor version free.
  EXPECT_EQ(crypt().Versao().rfind("libcrypto.so.3 3.", 0), 0u);
}

// The CN's document first; else the alternative name's CNPJ, or else the CPF
// at characters 9 to 19 of the holder's data.
TEST_F(WinCryptTest, HolderDocumentComesFromTheNameOrTheAlternativeName) {
  struct Case {
    const char *pfx;
    const char *cnpj;
  };
  // CNPJ() answers with either document: 14 digits for a company, 11 for a person. The last case
  // expects an empty text, so a certificate with no document still loads without an error.
  const Case cases[] = {
      {"ecnpj.pfx", "11222333000181"},   {"ecpf.pfx", "12345678909"}, // a valid CPF after the CN's
                                                                      // colon
      {"sancnpj.pfx", "11222333000181"}, {"sancpf.pfx", "52826677701"}, {"nodoc.pfx", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pfx);
    ssl_.SetSenha("1234");
    ssl_.SetDadosPFX(Fixture(c.pfx));
    ssl_.CarregarCertificadoSeNecessario();
    EXPECT_EQ(ssl_.DadosCertificado().CNPJ(), c.cnpj);
    ssl_.DescarregarCert();
  }
}

TEST_F(WinCryptTest, StoreLocationsAndOpenFailure) {
  ImportPfx(Fixture("ecnpj.pfx"), "1234", StoreLocation::CurrentUser, "My");
  ImportPfx(Fixture("ecpf.pfx"), "1234", StoreLocation::LocalMachine, "My");
  struct Case {
    TSSLStoreLocation location;
    const char *serial;
  };
  // Each of the two stores holds one certificate, so the serial tells which was read. The last
  // three locations give the current user's certificate.
  const Case cases[] = {{slCurrentUser, "0080A1B2C3D4"},
                        {slLocalMachine, "1234"},
                        {slSmartCard, "0080A1B2C3D4"},
                        {slMemory, "0080A1B2C3D4"},
                        {slActiveDirectory, "0080A1B2C3D4"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.location);
    ssl_.SetStoreLocation(c.location);
    ssl_.LerCertificadosStore();
    // The count stays at 1 through all five rounds, so each reading replaces the list instead of
    // adding to it.
    ASSERT_EQ(ssl_.ListaCertificados().Count(), 1);
    EXPECT_EQ(ssl_.ListaCertificados().Items(0).NumeroSerie(), c.serial);
    EXPECT_EQ(ssl_.ListaCertificados().Items(0).Tipo(), tpcDesconhecido); // no key read
  }
  ssl_.SetStoreLocation(slLocalMachine);
  ssl_.SetStoreName("Root");
  // Nothing was imported into Root, and opening it raises instead of giving an empty list. The
  // location appears in the text as its number.
  EXPECT_EQ(MessageOf([&] { ssl_.LerCertificadosStore(); }),
            "TDFeWinCrypt. Erro ao abrir StoreName: Root Location: 1");
  ssl_.SetNumeroSerie("1234");
  // Loading by serial opens the same store first, so the open failure is reported rather than "não
  // encontrado".
  EXPECT_EQ(MessageOf([&] { ssl_.CarregarCertificadoSeNecessario(); }),
            "TDFeWinCrypt. Erro ao abrir StoreName: Root Location: 1");
}

TEST_F(WinCryptTest, PfxBytesAndFiles) {
  struct Case {
    const char *name;
    std::string pfx, senha, message;
  };
  // An empty message marks a case that must load; otherwise it is the exact text of the exception.
  const Case cases[] = {
      {"modern", Fixture("ecnpj.pfx"), "1234", ""},
      {"legacy RC2-40", Fixture("ecnpj-legacy.pfx"), "1234", ""},
      {"accented password", Fixture("ecnpj-accent.pfx"), "Senha çé", ""},
      {"wrong password", Fixture("ecnpj.pfx"), "4321",
       "PFXDataToCertContextWinApi: Senha informada está errada"},
      {"not a PFX", Fixture("ecnpj.pem"), "1234",
       "PFXDataToCertContextWinApi: DadosPFX informado não são válidos"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ssl_.SetSenha(c.senha);
    ssl_.SetDadosPFX(c.pfx);
    if (c.message.empty()) {
      ssl_.CarregarCertificadoSeNecessario();
      EXPECT_EQ(ssl_.DadosCertificado().NumeroSerie(), "0080A1B2C3D4");
    } else {
      EXPECT_EQ(MessageOf([&] { ssl_.CarregarCertificadoSeNecessario(); }), c.message);
      EXPECT_FALSE(ssl_.CertificadoLido());
    }
    // This also runs after the failed loads, so unloading must be harmless when nothing is loaded.
    ssl_.DescarregarCert();
  }
  // From a file: its bytes become DadosPFX, which replaces the file name.
  ssl_.SetArquivoPFX(FixtureDir() + "/expired-legacy.pfx");
  ssl_.SetSenha("1234");
  ssl_.CarregarCertificadoSeNecessario();
  EXPECT_EQ(ssl_.ArquivoPFX(), "");
  EXPECT_EQ(ssl_.DadosPFX(), Fixture("expired-legacy.pfx"));
  // An expired certificate still loads and tells its dates.
  EXPECT_NEAR(ssl_.CertDataVenc().Value(), 44211 + 9.0 / 24, 1e-6); // 15/01/2021 09:00
  // 43845 is 15/01/2020, which is 366 days before the end date because 2020 is a leap year.
  EXPECT_NEAR(ssl_.DadosCertificado().DataInicioValidade().Value(), 43845 + 9.0 / 24, 1e-6);
}

TEST_F(WinCryptTest, DigestsMatchTheOpensslTool) {
  const std::string text = "<infNFe Id=\"NFe1\">conteúdo</infNFe>";
  const std::string file = root_ + "/texto";
  WriteBytes(file, text);
  struct Case {
    TSSLDgst digest;
    const char *tool;
  };
  // OpenSSL 3 keeps MD4 in its legacy provider. Naming a provider stops the default one from
  // loading by itself, so both are named.
  const Case cases[] = {{dgstMD4, "md4 -provider default -provider legacy"},
                        {dgstMD5, "md5"},
                        {dgstSHA, "sha1"},
                        {dgstSHA1, "sha1"},
                        {dgstSHA256, "sha256"},
                        {dgstSHA512, "sha512"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(TSSLDgstName(c.digest));
    TMemoryStream stream(text);
    stream.SetPosition(5); // hashing starts at the beginning whatever the position
    const std::string digest = crypt().CalcHash(stream, c.digest, false);
    // With -r the tool prints the hex digest, a space and then the file name, so the text before
    // the first space is the digest. It is in lower case, hence the UpperCase below.
    std::string expected =
        CommandOutput("openssl dgst -" + std::string(c.tool) + " -r '" + file + "'");
    EXPECT_EQ(vekt::net::BinaryToHexText(digest),
              vekt::runtime::UpperCase(expected.substr(0, expected.find(' '))));
    TMemoryStream again(text);
    EXPECT_TRUE(crypt().ValidarHash(again, c.digest, digest, false));
  }
  // A stream longer than one block of 32768 bytes.
  std::string big(100000, 'x');
  // 100000 bytes make three full blocks (98304) and a rest of 1696, so both the loop and the short
  // last read are covered.
  WriteBytes(file, big);
  TMemoryStream stream(big);
  std::string expected = CommandOutput("openssl dgst -sha256 -r '" + file + "'");
  EXPECT_EQ(vekt::net::BinaryToHexText(crypt().CalcHash(stream, dgstSHA256, false)),
            vekt::runtime::UpperCase(expected.substr(0, 64)));
}

TEST_F(WinCryptTest, UnsignedCheckWantsTheDigestItself) {
  TMemoryStream stream("abc");
  const std::string digest = crypt().CalcHash(stream, dgstSHA1, false);
  struct Case {
    const char *name;
    std::string expected;
    bool valid;
  };
  // Each wrong value catches a different careless comparison: a search inside the text, a match
  // cut to the shorter length, and a check of the length alone (a SHA-1 digest has 20 bytes).
  const Case cases[] = {
      {"equal", digest, true},
      {"contains it", "xx" + digest + "yy", false},
      {"prefix of it", digest.substr(0, 10), false},
      {"other bytes", std::string(20, '\0'), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The same stream serves every case, which works because hashing goes back to its beginning.
    EXPECT_EQ(crypt().ValidarHash(stream, dgstSHA1, c.expected, false), c.valid);
  }
}

// There are two refusals: dgstRMD160 is turned down in the plug-in's own name, while dgstMD2 fails
// in the provider and carries its error code. ValidarHash raises as well, so an unsupported digest
// can't pass for a mere mismatch.
TEST_F(WinCryptTest, UnsupportedDigestsAreRefused) {
  TMemoryStream stream("abc");
  EXPECT_EQ(MessageOf([&] { crypt().CalcHash(stream, dgstRMD160, false); }),
            "Digest dgstRMD160 não suportado em TDFeWinCrypt");
  EXPECT_EQ(MessageOf([&] { crypt().ValidarHash(stream, dgstRMD160, "x", false); }),
            "Digest dgstRMD160 não suportado em TDFeWinCrypt");
  // This OpenSSL has no MD2 at all.
  EXPECT_EQ(MessageOf([&] { crypt().CalcHash(stream, dgstMD2, false); }),
            "O Provedor de Criptografia não suporta o algoritmo: dgstMD2 , erro: $80090008");
}

// Our signatures verify with the openssl tool and its signatures with ours.
TEST_F(WinCryptTest, SignaturesAgreeWithTheOpensslTool) {
  ssl_.SetSenha("1234");
  ssl_.SetDadosPFX(Fixture("ecnpj.pfx"));
  const std::string text = "<infNFe Id=\"NFe1\">conteúdo</infNFe>";
  WriteBytes(root_ + "/texto", text);
  // The tool verifies with the public key alone, so it is taken out of the certificate into a
  // file; the command prints nothing to read back.
  CommandOutput("openssl x509 -pubkey -noout -in '" + FixtureDir() + "/ecnpj.pem' > '" + root_ +
             "/pub.pem'");
  struct Case {
    TSSLDgst digest;
    const char *tool;
  };
  const Case cases[] = {
      {dgstSHA1, "sha1"}, {dgstSHA256, "sha256"}, {dgstSHA512, "sha512"}, {dgstMD5, "md5"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tool);
    TMemoryStream stream(text);
    // No load is asked for beforehand: signing loads the certificate on demand from the PFX set
    // above.
    const std::string signature = crypt().CalcHash(stream, c.digest, true);
    // An RSA signature is as long as the modulus: 256 bytes for a key of 2048 bits.
    ASSERT_EQ(signature.size(), 256u);
    WriteBytes(root_ + "/ours", signature);
    // Starts as a failure, so a status that is never filled in can't be read as success.
    int status = -1;
    CommandOutput("openssl dgst -" + std::string(c.tool) + " -verify '" + root_ +
                   "/pub.pem' -signature '" + root_ + "/ours' '" + root_ + "/texto' >/dev/null",
               &status);
    EXPECT_EQ(status, 0) << "openssl refused our signature";

    // The signature arrives on standard output as raw bytes, so CommandOutput must return it
    // without trimming or text conversion.
    const std::string theirs = CommandOutput("openssl dgst -" + std::string(c.tool) + " -sign '" +
                                          FixtureDir() + "/ecnpj.key' '" + root_ + "/texto'");
    EXPECT_TRUE(crypt().ValidarHash(stream, c.digest, theirs, true));
    std::string tampered = theirs;
    // Flipping one bit keeps the length, so the refusal comes from the signature's value and not
    // from its size.
    tampered[0] ^= 1;
    EXPECT_FALSE(crypt().ValidarHash(stream, c.digest, tampered, true));
    TMemoryStream other(text + " ");
    EXPECT_FALSE(crypt().ValidarHash(other, c.digest, theirs, true));
  }
}

TEST_F(WinCryptTest, SignaturesKeepEveryByteOfTheModulus) {
  // About one signature in 256 of a 4096-bit key ends in 00: sign until one does.
  ssl_.SetSenha("1234");
  ssl_.SetDadosPFX(Fixture("rsa4096.pfx"));
  bool endedInZero = false;
  // The text must change each round, since this kind of RSA signature is the same for the same
  // text and key. The chance that 5000 signatures all miss is (255/256)^5000, about 3 in a
  // billion.
  for (int i = 0; i < 5000 && !endedInZero; ++i) {
    TMemoryStream stream(std::to_string(i));
    const std::string signature = crypt().CalcHash(stream, dgstSHA256, true);
    // 4096 bits are 512 bytes; a signature that lost its final 00 would have 511 and stop the test
    // here.
    ASSERT_EQ(signature.size(), 512u);
    ASSERT_TRUE(crypt().ValidarHash(stream, dgstSHA256, signature, true));
    endedInZero = signature.back() == '\0';
  }
  EXPECT_TRUE(endedInZero);
}

TEST_F(WinCryptTest, KeyProblemsAreReported) {
  vekt::certstore::Certificate imported = ImportPfx(Fixture("ecnpj.pfx"), "1234");
  // The store keeps the key in a file of its own, named by the certificate's thumbprint, so its
  // mode can be changed or the file removed while the certificate stays.
  const std::string key = root_ + "/current-user/My/" + imported.Thumbprint() + ".key";
  ssl_.SetNumeroSerie("0080A1B2C3D4");

  ::chmod(key.c_str(), 0644);
  // Mode 0644 lets other users read the key, so the load is refused with a message that names the
  // remedy.
  const std::string refused = MessageOf([&] { ssl_.CarregarCertificadoSeNecessario(); });
  EXPECT_NE(refused.find("chmod 600"), std::string::npos) << refused;

  // Without its key the certificate loads, of unknown kind, and cannot sign.
  fs::remove(key);
  ssl_.CarregarCertificadoSeNecessario();
  EXPECT_EQ(ssl_.DadosCertificado().Tipo(), tpcDesconhecido);
  TMemoryStream stream("abc");
  EXPECT_EQ(MessageOf([&] { crypt().CalcHash(stream, dgstSHA1, true); }),
            "Falha em obter Provedor de Criptografia do Certificado. Erro: 8009200B , erro: "
            "$8009200B");
  EXPECT_THROW(crypt().GetDadosPFX(), EVektDFeExceptionNoPrivateKey);
  // EXPECT_THROW checks only the type, so the call is repeated to read the text. If nothing were
  // thrown here the block would pass, but the line above would already have failed.
  try {
    crypt().GetDadosPFX();
  } catch (const EVektDFeExceptionNoPrivateKey &e) {
    EXPECT_STREQ(e.what(), "Certificado não permite Exportar Chave Privada.");
  }
}

TEST_F(WinCryptTest, ExportedPfxCarriesTheChainUnderTheSenha) {
  ImportPfx(Fixture("ecnpj.pfx"), "1234");
  ssl_.SetNumeroSerie("0080A1B2C3D4");
  // The certificate comes from the store, so this password opens nothing: it protects the PFX
  // about to be exported.
  ssl_.SetSenha("exportar");
  const std::string pfx = crypt().GetDadosPFX();
  vekt::certstore::Certificate back = vekt::certstore::LoadPfx(pfx, "exportar");
  EXPECT_EQ(back.SerialNumber(), "0080A1B2C3D4");
  EXPECT_TRUE(back.HasPrivateKey());
  // The order matters: the holder's certificate first, then its issuer.
  EXPECT_EQ(back.ChainPem(), Fixture("ecnpj.pem") + Fixture("ca.pem"));
  // A PFX is encrypted with fresh random salts, so a second export would give other bytes.
  // Equality shows that the first result is reused.
  EXPECT_EQ(crypt().GetDadosPFX(), pfx); // kept until unloading

  // Loaded from PFX bytes, those bytes are the answer.
  ssl_.SetSenha("1234");
  ssl_.SetDadosPFX(Fixture("ecnpj.pfx"));
  EXPECT_EQ(crypt().GetDadosPFX(), Fixture("ecnpj.pfx"));
}

TEST_F(WinCryptTest, PublicCertificateFromBase64) {
  const std::string der = vekt::certstore::Certificate::FromPem(Fixture("ecnpj.pem")).Der();
  EXPECT_TRUE(ssl_.CarregarCertificadoPublico(vekt::net::Base64Encode(der)));
  EXPECT_EQ(ssl_.DadosCertificado().NumeroSerie(), "0080A1B2C3D4");
  EXPECT_EQ(ssl_.DadosCertificado().CNPJ(), "11222333000181");
  // A bare certificate brings no private key, so its kind can't be told.
  EXPECT_EQ(ssl_.DadosCertificado().Tipo(), tpcDesconhecido);
  EXPECT_FALSE(ssl_.CarregarCertificadoPublico(""));
  EXPECT_FALSE(ssl_.CarregarCertificadoPublico(vekt::net::Base64Encode("not a certificate")));
  // A failed load returns false without raising and also clears the data of the certificate read
  // before.
  EXPECT_EQ(ssl_.DadosCertificado().NumeroSerie(), "");
}

TEST_F(WinCryptTest, PickerIsTheApplicationsHook) {
  // With no hook set there is no picker to show, and the call raises instead of returning an empty
  // choice.
  EXPECT_EQ(MessageOf([&] { crypt().SelecionarCertificado(); }),
            "\"SelecionarCertificado\" não suportado em: TDFeWinCrypt");
  ImportPfx(Fixture("ecnpj.pfx"), "1234");
  ImportPfx(Fixture("ecpf.pfx"), "1234");
  std::vector<std::string> shown;
  std::string title;
  // The hook receives the store's list and answers with the serial number chosen. It captures
  // locals by reference, so it may run only within this test.
  SeletorCertificado() = [&](const std::string &titulo, const std::string &,
                             const TListaCertificados &lista) {
    title = titulo;
    for (int i = 0; i < lista.Count(); ++i)
      shown.push_back(lista.Items(i).NumeroSerie());
    return std::string("1234");
  };
  EXPECT_EQ(crypt().SelecionarCertificado(), "1234");
  EXPECT_EQ(title, "Selecione um Certificado");
  // The order of the store's list is not part of what is checked, so the serials are sorted first.
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"0080A1B2C3D4", "1234"}));
  // The choice becomes the facade's NumeroSerie, and the certificate is already loaded when the
  // call returns.
  EXPECT_EQ(ssl_.NumeroSerie(), "1234");
  EXPECT_TRUE(ssl_.CertificadoLido());
  EXPECT_EQ(ssl_.DadosCertificado().RazaoSocial(), "JOSÉ DA SILVA");

  SeletorCertificado() = [](const std::string &, const std::string &, const TListaCertificados &) {
    return std::string();
  };
  // An empty answer means nothing was chosen: it is passed on without an error, and the
  // certificate loaded by the previous choice is gone.
  EXPECT_EQ(crypt().SelecionarCertificado(), "");
  EXPECT_FALSE(ssl_.CertificadoLido());
}

TEST_F(WinCryptTest, ChangingTheSourceUnloads) {
  ssl_.SetSenha("1234");
  ssl_.SetDadosPFX(Fixture("ecnpj.pfx"));
  ssl_.CarregarCertificadoSeNecessario();
  ssl_.SetSenha("1234"); // the same password keeps the certificate
  EXPECT_TRUE(ssl_.CertificadoLido());
  ssl_.SetDadosPFX(Fixture("ecpf.pfx"));
  EXPECT_FALSE(ssl_.CertificadoLido());
  EXPECT_EQ(ssl_.CertCNPJ(), "12345678909"); // loads again, from the new source
  // The new password unloads at once, though it isn't tried against the PFX until the next load.
  ssl_.SetSenha("outra");
  EXPECT_FALSE(ssl_.CertificadoLido());
}

// A loaded key, or a PFX the facade or the configuration keeps with its
// password, is the key: while any is held the process cannot be dumped.
TEST_F(WinCryptTest, NoCoreDumpWhileAKeyOrAPfxIsHeld) {
  // The flag belongs to the whole process, and 1 is the ordinary state in which a core dump may be
  // written.
  auto dumpable = [] { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1; };
  // Fails if something run earlier in this process still holds a key or PFX; the later checks
  // would then mean nothing.
  ASSERT_TRUE(dumpable());
  ImportPfx(Fixture("ecnpj.pfx"), "1234");
  ssl_.SetNumeroSerie("0080A1B2C3D4");
  EXPECT_TRUE(dumpable()); // no key read yet
  ssl_.CarregarCertificadoSeNecessario();
  EXPECT_FALSE(dumpable());
  ssl_.DescarregarCert();
  EXPECT_TRUE(dumpable());

  for (TSSLCryptLib plugin : {cryWinCrypt, cryOpenSSL}) {
    SCOPED_TRACE(plugin);
    ssl_.SetSSLCryptLib(plugin);
    ssl_.SetSenha("1234");
    ssl_.SetDadosPFX(Fixture("ecnpj.pfx"));
    // Holding the bytes is enough: nothing has been loaded from them yet.
    EXPECT_FALSE(dumpable());
    ssl_.CarregarCertificadoSeNecessario();
    ssl_.SetDadosPFX(""); // the facade lets its copy go; the plug-in keeps the key
    EXPECT_FALSE(dumpable());
    ssl_.DescarregarCert();
    // Senha is still set at this point, so a password without a PFX does not keep dumps off.
    // Ending each round with nothing held lets the next plug-in start from the same state.
    EXPECT_TRUE(dumpable());
  }

  // The configuration keeps its own PFX, apart from the facade's. The last check works only
  // because ssl_ holds nothing by now.
  TConfiguracoes conf(nullptr);
  conf.Certificados().SetDadosPFX(Fixture("ecnpj.pfx"));
  EXPECT_FALSE(dumpable());
  conf.Certificados().SetDadosPFX("");
  EXPECT_TRUE(dumpable());
}
