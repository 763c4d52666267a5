/*
 * Exercises the base plug-ins for cryptography, XML signing and HTTP, and the facade's certificate
 * settings, with no network or real certificate. The base cryptography and signing classes raise a
 * fixed text for what they cannot do, and that text tells the tests which path was taken. For HTTP
 * a transport double stands in for the socket: Enviar prepares the request, Executar records it
 * and either writes an answer or throws, and Enviar then returns the body or raises a report.
 * MessageOf turns the raised exception into text, so that wording, accents and line breaks are
 * compared exactly.
 */
#include <gtest/gtest.h>

#include "fiscal/services/plugins.h"

#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/dfe_ssl.h"
#include "fiscal/services/tests/test_tools.h"

#include <functional>

using namespace vekt::fiscal::services;
using vekt::fiscal::model::EVektDFeException;
using vekt::fiscal::services::testing::MessageOf;
using vekt::runtime::TMemoryStream;

// The wording is part of what is checked: the PFX loader says "não implementado" where the other
// operations here say "não suportado".
TEST(TDFeSSLCryptClass, BaseOperationsRaiseTheirMessages) {
  TDFeSSL ssl;
  TDFeSSLCryptClass &crypt = ssl.SSLCryptClass();
  TMemoryStream stream("abc");
  struct Case {
    const char *expected;
    std::function<void()> action;
  };
  const Case cases[] = {
      {"\"CalcHash\" não suportado em: TDFeSSLCryptClass",
       [&] { crypt.CalcHash(stream, dgstSHA1, false); }},
      {"\"ValidarHash\" não suportado em: TDFeSSLCryptClass",
       [&] { crypt.ValidarHash(stream, dgstSHA1, "x", false); }},
      {"\"SelecionarCertificado\" não suportado em: TDFeSSLCryptClass",
       [&] { crypt.SelecionarCertificado(); }},
      {"\"LerCertificadosStore\" não suportado em: TDFeSSLCryptClass",
       [&] { crypt.LerCertificadosStore(); }},
      {"\"CarregarCertificadoPublico\" não suportado em: TDFeSSLCryptClass",
       [&] { crypt.CarregarCertificadoPublico("MA=="); }},
      {"\"CarregarCertificadoDeNumeroSerie\" não suportado em: TDFeSSLCryptClass",
       [&] { crypt.CarregarCertificadoDeNumeroSerie(); }},
      {"\"CarregarCertificadoDeDadosPFX\" não implementado em: TDFeSSLCryptClass",
       [&] { crypt.CarregarCertificadoDeDadosPFX(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(MessageOf(c.action), c.expected);
  }
  // These two getters answer with neutral values instead of raising, so a caller can ask for them
  // whichever plug-in is installed.
  EXPECT_EQ(crypt.GetCertContextWinApi(), nullptr);
  EXPECT_EQ(crypt.Versao(), "");
}

// The base plug-in can load no certificate, so every case ends in an exception, and its text
// identifies the source that the facade chose.
TEST(TDFeSSLCryptClass, LoadingTakesTheFirstSourceSet) {
  struct Case {
    const char *name;
    std::function<void(TDFeSSL &)> configure;
    std::string expected;
  };
  const Case cases[] = {
      {"nothing set", [](TDFeSSL &) {},
       "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !"},
      {"serial number", [](TDFeSSL &s) { s.SetNumeroSerie("01"); },
       "\"CarregarCertificadoDeNumeroSerie\" não suportado em: TDFeSSLCryptClass"},
      {"PFX bytes", [](TDFeSSL &s) { s.SetDadosPFX("pfx"); },
       "\"CarregarCertificadoDeDadosPFX\" não implementado em: TDFeSSLCryptClass"},
      {"missing PFX file", [](TDFeSSL &s) { s.SetArquivoPFX("/nada/cert.pfx"); },
       "Arquivo: /nada/cert.pfx não encontrado"},
      {"address before its cache file",
       [](TDFeSSL &s) {
         // Both settings stay in force together. If the file were tried first, the message would
         // be that /nada/cert.pfx was not found; the HTTP error proves that the address goes
         // first.
         s.SetArquivoPFX("/nada/cert.pfx");
         s.SetURLPFX("https://example.com/cert.pfx");
       },
       // no transport installed: the download gets no status
       "Http erro 0, baixando Certificado de https://example.com/cert.pfx"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new facade for each case, because a source set by one case would otherwise still be there
    // for the next.
    TDFeSSL ssl;
    c.configure(ssl);
    EXPECT_EQ(MessageOf([&] { ssl.CarregarCertificadoSeNecessario(); }), c.expected);
    // A load that failed must not leave the certificate marked as read.
    EXPECT_FALSE(ssl.CertificadoLido());
  }
}

TEST(TDFeSSLXmlSignClass, BaseOperationsRaiseTheirMessages) {
  TDFeSSL ssl;
  TDFeSSLXmlSignClass sign(ssl);
  EXPECT_EQ(MessageOf([&] { sign.Assinar("<a/>", "", "a", "", "", "", "Id", ""); }),
            "TDFeSSLXmlSignClass.Assinar, não implementado");
  // The old text shows that Validar empties its error argument before it raises; a caller never
  // sees the message of an earlier validation.
  std::string erro = "old";
  EXPECT_EQ(MessageOf([&] { sign.Validar("<a/>", "a.xsd", erro); }),
            "\"Validar\" não suportado em: TDFeSSLXmlSignClass");
  EXPECT_EQ(erro, "");
  EXPECT_EQ(MessageOf([&] { sign.ValidarAssinatura("<a/>", erro, "a", "", "", "", "Id"); }),
            "\"ValidarAssinatura\" não suportado em: TDFeSSLXmlSignClass");
}

// The digest is taken from the algorithm name after the "#" of the address, so rsa-sha1 in one
// namespace and rsa-sha256 in the other are both recognised.
TEST(TDFeSSLXmlSignClass, LerDigestAlgorithmReadsTheSignatureMethod) {
  const std::string dsig = "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#";
  const std::string more = "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#";
  struct Case {
    std::string xml;
    TSSLDgst digest;
  };
  // Letter case in the algorithm name makes no difference, and with two SignatureMethod elements
  // the first one counts: sha1 before sha256 gives dgstSHA1.
  const Case cases[] = {
      {dsig + "rsa-sha1\"/>", dgstSHA1},
      {dsig + "RSA-SHA1\"/>", dgstSHA1},
      {more + "rsa-sha256\"/>", dgstSHA256},
      {more + "rsa-SHA512\"/>", dgstSHA512},
      {"<Signature>" + dsig + "rsa-sha1\"/>" + more + "rsa-sha256\"/></Signature>", dgstSHA1},
  };
  TDFeSSL ssl;
  TDFeSSLXmlSignClass sign(ssl);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(sign.LerDigestAlgorithm(c.xml), c.digest);
  }
  const std::string missing = "Não foi possivel recuperar o \"Digest Algorithm\" do XML";
  struct Bad {
    std::string xml, message;
  };
  // The element name, unlike the algorithm, is matched with its case, so SIGNATUREMETHOD counts as
  // absent. An unsupported algorithm is quoted in lower case: RSA-MD5 is reported as rsa-md5.
  const Bad bad[] = {
      {"<Signature/>", missing},
      {"<SIGNATUREMETHOD Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>", missing},
      {dsig + "dsa-sha1\"/>", "Digest Algorithm, \"dsa-sha1\" não suportado"},
      {more + "RSA-MD5\"/>", "Digest Algorithm, \"rsa-md5\" não suportado"},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.xml);
    EXPECT_EQ(MessageOf([&] { sign.LerDigestAlgorithm(b.xml); }), b.message);
  }
}

// A transport that answers with a fixed status and body, or fails, and
// records what the frame gave it.
class TestTransport : public TDFeSSLHttpClass {
public:
  using TDFeSSLHttpClass::TDFeSSLHttpClass;
  int status = 200;
  std::string body;
  bool fail = false;
  // Copies taken during the exchange, so the tests can check what was sent without relying on the
  // request streams afterwards.
  std::string sentBody, sentAuthorization;

  // The description depends on the internal code, so a plain HTTP refusal such as 500 leaves that
  // line out of the report.
  std::string GetDescricaoErro() override { return internalErrorCode_ ? "conexão recusada" : ""; }
  void Executar() override {
    // The base step runs before anything is recorded or answered, as it would for a real
    // transport.
    TDFeSSLHttpClass::Executar();
    sentBody = DataReq().DataString();
    sentAuthorization = HeaderReq().FieldValue("Authorization");
    if (fail) {
      // The code is set before the throw, because the report is built from it once the exception
      // has left this method. The HTTP status is not reached and stays 0.
      internalErrorCode_ = 12029;
      throw std::runtime_error("socket closed");
    }
    httpResultCode_ = status;
    DataResp().WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
  }
};

TEST(TDFeSSLHttpClass, EnviarPostsAndChecksTheStatus) {
  TDFeSSL ssl;
  TestTransport http(ssl);
  http.body = "<retorno/>";
  // These three statuses count as success; 203, used in the next test, does not.
  for (int status : {200, 201, 202}) {
    SCOPED_TRACE(status);
    http.status = status;
    EXPECT_EQ(http.Enviar("<envio/>", "https://sefaz/ws", "acao", "text/xml"), "<retorno/>");
    EXPECT_EQ(http.Method(), "POST");
    EXPECT_EQ(http.sentBody, "<envio/>");
    EXPECT_EQ(http.URL(), "https://sefaz/ws");
    EXPECT_EQ(http.SoapAction(), "acao");
    EXPECT_EQ(http.MimeType(), "text/xml");
  }
  http.status = 200;
  // An empty body turns the request into a GET, and the last argument goes out as the
  // Authorization header.
  EXPECT_EQ(http.Enviar("", "https://sefaz/ws", "", "", "Bearer abc"), "<retorno/>");
  EXPECT_EQ(http.Method(), "GET");
  EXPECT_EQ(http.sentBody, "");
  EXPECT_EQ(http.sentAuthorization, "Bearer abc");
  http.Enviar("<envio/>", "https://sefaz/ws", "", "");
  EXPECT_EQ(http.sentAuthorization, ""); // the headers of one exchange do not carry over
}

TEST(TDFeSSLHttpClass, EveryFailureBecomesOneReport) {
  TDFeSSL ssl;
  TestTransport http(ssl);
  http.body = "<erro/>";
  // 203 is in the 2xx range and is still refused, so the check is a list of statuses and not a
  // range.
  http.status = 203;
  EXPECT_EQ(MessageOf([&] { http.Enviar("<envio/>", "https://sefaz/ws", "", ""); }),
            "Erro Interno: 0\r\nErro HTTP: 203\r\nURL: https://sefaz/ws\r\n\r\n<erro/>");
  http.status = 500;
  EXPECT_EQ(MessageOf([&] { http.Enviar("<envio/>", "https://sefaz/ws", "", ""); }),
            "Erro Interno: 0\r\nErro HTTP: 500\r\nURL: https://sefaz/ws\r\n\r\n<erro/>");
  // With the last argument false the status is not checked, and the body of the 500 comes back as
  // an ordinary result.
  EXPECT_EQ(http.Enviar("<envio/>", "https://sefaz/ws", "", "", "", false), "<erro/>");
  // The report then shows HTTP 0 although the double still holds 500 and the exchange before it
  // ended with 500: no status is carried over from an earlier exchange.
  http.fail = true;
  EXPECT_EQ(MessageOf([&] { http.Enviar("<envio/>", "https://sefaz/ws", "", ""); }),
            "Erro Interno: 12029\r\nErro HTTP: 0\r\nURL: https://sefaz/ws\r\nconexão recusada\r\n");
  // Without the check a failed exchange still fails.
  EXPECT_THROW(http.Enviar("<envio/>", "https://sefaz/ws", "", "", "", false), EVektDFeException);
}

// A refused body as large as the transport takes is quoted by its start:
// the report goes on to logs and records, and copying the body into it
// took four times the body's memory.
TEST(TDFeSSLHttpClass, AReportQuotesOnlyTheStartOfTheBody) {
  TDFeSSL ssl;
  TestTransport http(ssl);
  http.status = 500;
  // The size is 6 bytes of tag plus 50 * 1048576 of filler, 52428806 in all, which is the count
  // the report must give after its first 4096 bytes.
  http.body = "<erro>" + std::string(50 << 20, 'x');
  std::string message;
  // The memory limit of 120 MiB leaves room for the 50 MiB body in the stream and some growth, but
  // not for three copies of it.
  const int64_t rise = vekt::testing::MemoryRise(
      [&] { message = MessageOf([&] { http.Enviar("<envio/>", "https://sefaz/ws", "", ""); }); });
  EXPECT_EQ(message, "Erro Interno: 0\r\nErro HTTP: 500\r\nURL: https://sefaz/ws\r\n\r\n" +
                         http.body.substr(0, 4096) + " [...] (52428806 bytes)");
  // The body itself comes into the plug-in's stream once.
  EXPECT_LT(rise, 120 << 20);
}

TEST(TDFeSSLHttpClass, ClearForgetsTheLastExchange) {
  TDFeSSL ssl;
  TestTransport http(ssl);
  http.body = "<retorno/>";
  http.Enviar("<envio/>", "https://sefaz/ws", "acao", "text/xml", "Bearer abc");
  http.Clear();
  // The strings are joined so that one comparison covers the four: a single leftover makes the
  // result non-empty. The sizes below are added for the same reason.
  EXPECT_EQ(http.URL() + http.Method() + http.MimeType() + http.SoapAction(), "");
  EXPECT_EQ(http.DataReq().Size() + http.DataResp().Size(), 0);
  EXPECT_EQ(http.HeaderReq().Count(), 0);
  EXPECT_EQ(http.HTTPResultCode(), 0);
}

// Setting a serial number, PFX bytes or a file drops the competing sources; the address and its
// cache file are the pair that may coexist.
TEST(TDFeSSL, CertificateSourcesExcludeOneAnother) {
  TDFeSSL ssl;
  ssl.SetArquivoPFX("/tmp/a.pfx");
  ssl.SetURLPFX("https://x/a.pfx");
  EXPECT_EQ(ssl.ArquivoPFX(), "/tmp/a.pfx"); // the file caches the download
  // Blanks and the tab are removed and letters raised, so a number pasted from a certificate
  // viewer compares equal: 80a1, tab, b2c3d4 becomes 80A1B2C3D4. Leading zeros are kept.
  ssl.SetNumeroSerie(" 00 80a1\tb2c3d4 ");
  EXPECT_EQ(ssl.NumeroSerie(), "0080A1B2C3D4");
  EXPECT_EQ(ssl.ArquivoPFX() + ssl.URLPFX(), "");
  ssl.SetDadosPFX("bytes");
  EXPECT_EQ(ssl.NumeroSerie(), "");
  ssl.SetNumeroSerie("");
  EXPECT_EQ(ssl.DadosPFX(), "bytes"); // an empty value clears nothing
  ssl.SetArquivoPFX("/tmp/b.pfx");
  EXPECT_EQ(ssl.DadosPFX(), "");
}

// What is checked is the round trip: the getter must give back the plain password, and a second
// value must replace the first whole.
TEST(TDFeSSL, SenhaIsKeptScrambled) {
  TDFeSSL ssl;
  EXPECT_EQ(ssl.Senha(), "");
  ssl.SetSenha("minha senha");
  EXPECT_EQ(ssl.Senha(), "minha senha");
  ssl.SetSenha("outra");
  EXPECT_EQ(ssl.Senha(), "outra");
}

TEST(TDFeSSL, RefusedCryptoLibrariesKeepThePluginOthersInstallTheirs) {
  TDFeSSL ssl;
  // A refused library must leave the state as it was: the setting stays cryNone and the base
  // plug-in stays installed, so the two cannot disagree.
  EXPECT_EQ(MessageOf([&] { ssl.SetSSLCryptLib(cryCapicom); }),
            "Suporte a libCapicom foi desativado por compilação {$DEFINE DFE_SEM_CAPICOM}");
  EXPECT_EQ(ssl.SSLCryptLib(), cryNone);
  EXPECT_EQ(ssl.SSLCryptClass().ClassName(), "TDFeSSLCryptClass");
  ssl.SetSSLCryptLib(cryWinCrypt);
  EXPECT_EQ(ssl.SSLCryptClass().ClassName(), "TDFeWinCrypt");
  EXPECT_EQ(ssl.SSLCryptLib(), cryWinCrypt);
  ssl.SetSSLCryptLib(cryOpenSSL);
  EXPECT_EQ(ssl.SSLCryptClass().ClassName(), "TDFeOpenSSL");
}
