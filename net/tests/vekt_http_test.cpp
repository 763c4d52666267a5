/*
 * Drives the HTTP component against small local servers and checks what it sends, what it returns
 * and what it raises. Scripted peers record the raw request heads, an echo server reports the
 * request it received, and a misbehaving server stalls, redirects or corrupts its answers. A test
 * sets properties, hooks and the body first, then makes the request, and then reads the response
 * text, final URL and result code from the same object. Failures arrive as EVektHTTPError, whose
 * text carries the HTTP status and the socket error. Time-dependent tests put a fake clock in
 * place, so that stamps and time limits are predictable.
 */
#include <gtest/gtest.h>

#include "net/vekt_http.h"

#include "base/compress.h"
#include "net/tests/http_peer.h"
#include "net/tests/peer.h"
#include "net/tests/tls_fixtures.h"
#include "net/utilities.h"
#include "platform/runtime/clock.h"
#include "platform/testing/misbehaving_server.h"
#include "platform/testing/test_support.h"

#include <algorithm>

namespace vekt::net {
namespace {
using testing::EchoValue;
using testing::Fixtures;
using testing::HttpPeer;
using testing::RecordingPeer;
using testing::ScriptedPeer;
using vekt::testing::MessageOf;
using vekt::testing::ReadBytes;
using vekt::testing::TempFolder;

// Splits a text at its line breaks, so that header lists and whole log files can be handled as
// lists.
runtime::TStringList Lines(const std::string &text) {
  runtime::TStringList list;
  list.SetText(text);
  return list;
}

TEST(HttpComponentFunctions, URLPieces) {
  struct Case {
    const char *text;
    bool absolute, rootRelative;
  };
  // The two answers exclude each other: a double leading slash names a host, so it counts as
  // absolute and not as root-relative. Plain relative and empty texts are neither.
  for (const Case &c : {Case{"//host/x", true, false}, Case{"/x", false, true}, Case{"/", false, true},
                        Case{"HTTPS://h/x", true, false}, Case{"ftp://h", true, false},
                        Case{"www.h.com/x", true, false}, Case{"WWW.h.com", false, false},
                        Case{"x/y", false, false}, Case{"", false, false}}) {
    EXPECT_EQ(IsAbsoluteURL(c.text), c.absolute) << c.text;
    EXPECT_EQ(IsRootRelativeURL(c.text), c.rootRelative) << c.text;
  }
  // The text is cut after its last slash, which also drops the query; without a slash nothing is
  // left.
  EXPECT_EQ(URLDirectory("http://h/a/b?q"), "http://h/a/");
  EXPECT_EQ(URLDirectory("semBarra"), "");
  EXPECT_EQ(URLOrigin("https://h:8443/a/b"), "https://h:8443");
  EXPECT_EQ(URLOrigin("https://h:8443"), "https://h:8443");
  // Without a scheme, the text up to the first slash is taken as the origin.
  EXPECT_EQ(URLOrigin("h/a/b"), "h");
  EXPECT_EQ(URLWithTrailingSlash(" http://h "), "http://h/");
  EXPECT_EQ(URLWithTrailingSlash(""), "/");
  EXPECT_EQ(URLWithTrailingSlash("http://h/"), "http://h/");
  EXPECT_EQ(URLWithoutTrailingSlash(" http://h/// "), "http://h");
}

TEST(HttpComponentFunctions, HeaderValuesAndCompression) {
  // The first matching header has an empty value, so the search has to go on to the second one to
  // find "x-gzip". Names match without case, and blanks around the name asked for are ignored.
  const runtime::TStringList headers =
      Lines("HTTP/1.1 200 OK\r\ncontent-encoding:\r\nCONTENT-ENCODING: x-gzip\r\n");
  EXPECT_EQ(HeaderListValue(" Content-Encoding: ", headers), "x-gzip");
  EXPECT_EQ(HeaderListValue("", headers), "");
  EXPECT_EQ(HeaderListValue("Location:", headers), "");
  EXPECT_TRUE(ContentIsCompressed(headers));
  EXPECT_TRUE(ContentIsCompressed(Lines("Content-Encoding: deflate")));
  // Unlike the header's name, its value is compared with case, so "GZIP" does not count as
  // compressed.
  EXPECT_FALSE(ContentIsCompressed(Lines("Content-Encoding: GZIP")));
  EXPECT_FALSE(ContentIsCompressed(Lines("Content-Type: gzip")));

  runtime::TMemoryStream gz(base::ComprimirTextoGZip("texto comprimido"));
  // The stream is left at its end on purpose: the function has to go back to the start itself, or
  // it would find nothing to unpack.
  gz.Seek(0, runtime::soEnd);
  EXPECT_EQ(DecompressedStreamText(gz), "texto comprimido");
  runtime::TMemoryStream plain(std::string("texto simples"));
  EXPECT_EQ(DecompressedStreamText(plain), "texto simples");
  runtime::TMemoryStream tiny(std::string("ab")); // an empty or short body named compressed
  EXPECT_EQ(DecompressedStreamText(tiny), "ab");
  EXPECT_EQ(StreamText(plain), "texto simples");
}

TEST(HttpComponentFunctions, QueryParams) {
  TVektHTTPQueryParams params;
  // Lines without a name or an equals sign are left out. Values are looked up by name, so the
  // second "a" repeats the first one's value: a=1 appears twice and a=2 does not appear.
  params.SetText("a=1\r\nsem nome\r\nb=x y&z\r\na=2\r\n=vazio\r\n");
  EXPECT_EQ(params.AsURL(), "a=1&b=x%20y%26z&a=1");
}

// Content and file name are two sources for the same thing, so setting one empties the other and
// the last one set counts. File names are trimmed on the way in.
TEST(HttpComponent, SettingsThatEmptyEachOtherAndTheScrambledPassword) {
  TVektHTTP http;
  http.SetCertificado("pem");
  http.SetArquivoCertificado("  cert.pem ");
  EXPECT_EQ(http.ArquivoCertificado(), "cert.pem");
  EXPECT_EQ(http.Certificado(), "");
  http.SetCertificado("pem");
  EXPECT_EQ(http.ArquivoCertificado(), "");
  http.SetArquivoChavePrivada(" k ");
  http.SetChavePrivada("key");
  EXPECT_EQ(http.ArquivoChavePrivada(), "");
  EXPECT_EQ(http.ChavePrivada(), "key");
  http.SetPFX("bytes");
  http.SetArquivoPFX("a.pfx");
  EXPECT_EQ(http.PFX(), "");
  EXPECT_TRUE(http.PFXInformado());
  EXPECT_TRUE(http.CertificadoInformado());
  EXPECT_TRUE(http.ChavePrivadaInformada());
  EXPECT_EQ(http.TimeOut, 90000);
  EXPECT_EQ(http.NivelLog, 0);
  EXPECT_EQ(http.HTTPResultCode(), 0);

  runtime::TimeZoneScope zone("UTC");
  runtime::FakeClock clock(runtime::SystemTimePoint(std::chrono::milliseconds(1772600767089)));
  runtime::ScopedClock scoped(clock); // 2026-03-04 05:06:07.089 UTC
  http.SetSenhaPFX("senha1234");
  // The key is the time of day when the password was set, as hours, minutes, seconds and
  // milliseconds: 05:06:07.089 becomes 050607089.
  EXPECT_EQ(http.SenhaPFXChave(), "050607089");
  EXPECT_NE(http.SenhaPFXCifrada(), "senha1234");
  EXPECT_EQ(http.SenhaPFXCifrada().size(), 9u);
  // Setting the same password again keeps the old key although the clock has moved. A different
  // password takes a new key, now five seconds later: 050612089.
  clock.Advance(std::chrono::seconds(5));
  http.SetSenhaPFX("senha1234");
  EXPECT_EQ(http.SenhaPFXChave(), "050607089");
  EXPECT_EQ(http.SenhaPFX(), "senha1234");
  http.SetSenhaPFX("outra");
  EXPECT_EQ(http.SenhaPFXChave(), "050612089");
  EXPECT_EQ(http.SenhaPFX(), "outra");
}

TEST(HttpComponent, CertificatesReachThePlugIn) {
  const std::string pem = ReadBytes(Fixtures().File("client.pem"));
  TVektHTTP http;
  // This is a reference into the component's own client, so what ConfigurarCertificado stores
  // there can be read through it.
  TCustomSSL &ssl = http.HTTPSend().Sock().SSL();
  http.SetCertificado(pem);
  http.SetChavePrivada(ReadBytes(Fixtures().File("client.key")));
  http.SetSenhaPFX("1234");
  http.ConfigurarCertificado();
  // PEM text is converted to DER before it reaches the plug-in. The expected bytes are the DER
  // files that openssl made from the same certificate and key.
  EXPECT_EQ(ssl.Certificate, ReadBytes(Fixtures().File("client.der")));
  EXPECT_EQ(ssl.PrivateKey.Bytes(), ReadBytes(Fixtures().File("client.key.der")));
  EXPECT_EQ(ssl.KeyPassword.Bytes(), "1234");
  // DER content goes as it is; PFX wins over certificate and key.
  TVektHTTP other;
  TCustomSSL &otherSsl = other.HTTPSend().Sock().SSL();
  other.SetCertificado("\x30\x82 der");
  other.SetArquivoChavePrivada("chave.key");
  other.ConfigurarCertificado();
  EXPECT_EQ(otherSsl.Certificate, "\x30\x82 der");
  EXPECT_EQ(otherSsl.PrivateKeyFile, "chave.key");
  other.SetArquivoPFX("cert.pfx");
  // The value from the earlier call is cleared by hand, so that an empty certificate afterwards
  // proves that the PFX branch did not set it again.
  otherSsl.Certificate.clear();
  other.ConfigurarCertificado();
  EXPECT_EQ(otherSsl.PFXfile, "cert.pfx");
  EXPECT_EQ(otherSsl.Certificate, "");
  // Empty settings clear nothing on the plug-in.
  other.SetArquivoPFX("");
  other.ConfigurarCertificado();
  EXPECT_EQ(otherSsl.PFXfile, "cert.pfx");
  EXPECT_EQ(otherSsl.PrivateKeyFile, "chave.key");
}

TEST(HttpComponent, AcceptEncodingPathSegmentsAndQuery) {
  RecordingPeer r({"HTTP/1.0 200 OK\r\n\r\nok"});
  TVektHTTP http;
  // The header lists gzip before deflate, although the set names them the other way round here.
  http.ContentsEncodingCompress = {ecDeflate, ecGzip};
  // A segment is escaped as a whole: its slash becomes %2F and adds no path level. In the query
  // the equals sign stays and just the blank is escaped.
  http.URLPathParams().Add("a b/c");
  http.URLQueryParams().Add("q=1 2");
  http.RequestGet(r.Url("/base/"));
  // Wait for the peer to finish before reading the heads it recorded.
  r.peer.Join();
  EXPECT_EQ(TextBeforeDelimiter(r.heads[0], "\r\n"), "GET /base/a%20b%2Fc?q=1%202 HTTP/1.0");
  EXPECT_NE(r.heads[0].find("\r\nAccept-Encoding:gzip, deflate\r\n"), std::string::npos)
      << r.heads[0];
  EXPECT_EQ(http.URL(), r.Url("/base/a%20b%2Fc?q=1%202"));
  EXPECT_EQ(http.RespHTTP(), "ok");
}

TEST(HttpComponent, RelativeAndAbsoluteLocations) {
  struct Case {
    std::string location;
    std::string nextLine; // the request line the second connection gets
  };
  // A relative location replaces what follows the last slash of the current path, so /a/b/c?q with
  // "d?x=1" gives /a/b/d?x=1. A leading slash replaces the whole path, and text from a semicolon
  // on is dropped.
  for (const Case &c : {Case{"d?x=1", "GET /a/b/d?x=1 HTTP/1.0"}, Case{"/x", "GET /x HTTP/1.0"},
                        Case{"/x; y", "GET /x HTTP/1.0"}}) {
    RecordingPeer r({"HTTP/1.0 302 Found\r\nLocation: " + c.location + "\r\n\r\n",
                "HTTP/1.0 200 OK\r\n\r\nfim"});
    TVektHTTP http;
    http.RequestGet(r.Url("/a/b/c?q"));
    r.peer.Join();
    EXPECT_EQ(TextBeforeDelimiter(r.heads[1], "\r\n"), c.nextLine) << c.location;
    EXPECT_EQ(http.RespHTTP(), "fim");
  }
  {
    RecordingPeer target({"HTTP/1.0 200 OK\r\n\r\nabsoluto"});
    RecordingPeer r({"HTTP/1.0 301 Moved\r\nLocation: " + target.Url("/z") + "\r\n\r\n"});
    TVektHTTP http;
    http.RequestGet(r.Url("/a"));
    EXPECT_EQ(http.RespHTTP(), "absoluto");
    // After a redirect the component's URL is the address that answered last, not the one asked
    // for.
    EXPECT_EQ(http.URL(), target.Url("/z"));
  }
  // Whole URLs of other hosts, asked of a proxy (no name is looked up).
  for (const char *location : {"//host.invalid/x", "www.host.invalid/x"}) {
    RecordingPeer proxy({"HTTP/1.0 302 Found\r\nLocation: " + std::string(location) + "\r\n\r\n",
                    "HTTP/1.0 200 OK\r\n\r\nvia proxy"});
    TVektHTTP http;
    http.SetProxyHost("127.0.0.1");
    http.SetProxyPort(proxy.peer.PortText());
    // Names under .invalid never resolve, so this request can succeed just because the proxy on
    // the loopback address receives it and the redirected one.
    http.RequestGet("http://origem.invalid/a");
    proxy.peer.Join();
    EXPECT_EQ(http.URL(), location);
    EXPECT_EQ(http.RespHTTP(), "via proxy");
    // A location without a scheme is requested as http. The request line sent to a proxy carries
    // the whole address, including the default port 80.
    if (location[0] == 'w') {
      EXPECT_EQ(TextBeforeDelimiter(proxy.heads[1], "\r\n"),
                "GET http://www.host.invalid:80/x HTTP/1.0");
    }
  }
}

TEST(HttpComponent, TwelveMovedAnswersRaiseFor301) {
  // The twelve replies serve the first request and eleven redirects. The twelfth 301 is not
  // followed but raised as the error, so its status stays in the result code.
  RecordingPeer r(std::vector<std::string>(12, "HTTP/1.0 301 Moved\r\nLocation: /de-novo\r\n\r\n"));
  TVektHTTP http;
  const std::string message =
      MessageOf<EVektHTTPError>([&] { http.RequestGet(r.Url("/inicio")); });
  EXPECT_EQ(message.substr(0, 20), "Erro HTTP: 301 Moved");
  EXPECT_EQ(r.served, 12u);
  EXPECT_EQ(http.HTTPResultCode(), 301);
}

// One limit for the whole request, redirects included, whichever of the
// component's TimeOut or the client's own sets it: on the program's clock
// each request the server takes costs 30 s of a 50 s limit, so a chain of
// five redirects ends at the second request, however each hop alone keeps
// within the limit. (The waits are real polls cut to the time left: what is
// left stays far above what a loaded machine takes to answer.)
TEST(HttpComponent, RedirectsShareTheWholeRequestsLimit) {
  using vekt::testing::MisbehavingServer;
  using vekt::testing::Misbehaviour;
  MisbehavingServer server(Misbehaviour::RedirectChain, "5");
  ASSERT_TRUE(server.Ready());
  // The clock is tied to the server's request count: 30 s are gone after the first request, which
  // leaves 20 s, and the second brings the total to 60 s, past the limit of 50 s.
  vekt::testing::RequestClock clock(server, 30000);
  runtime::ScopedClock scoped(clock);
  struct Case {
    const char *name;
    int timeOut, clientTimeout;
  };
  // In the first case the component's 50 s apply although the client allows 90 s. In the second a
  // TimeOut of 0 leaves the client's own 50 s in force.
  for (const Case &c :
       {Case{"the component's limit", 50000, 90000}, Case{"the client's limit", 0, 50000}}) {
    SCOPED_TRACE(c.name);
    // The server is shared by both cases, so requests are counted as a difference.
    const int before = server.Requests();
    TVektHTTP http;
    http.TimeOut = c.timeOut;
    http.HTTPSend().Timeout = c.clientTimeout;
    const std::string message = server.Bounded(
        [&] { return MessageOf<EVektHTTPError>([&] { http.RequestGet(server.Url("/ws")); }); });
    EXPECT_EQ(TextBeforeDelimiter(message, "\r\nURL"),
              "Erro HTTP: 500 \r\nSocket Error: 10060 Connection timed out");
    EXPECT_EQ(server.Requests() - before, 2);
    EXPECT_EQ(http.HTTPSend().Deadline, 0u); // nothing of it is left for the next request
  }
  // A chain within the limit is followed to its end.
  TVektHTTP patient;
  // Five redirects make six requests, or 180 s on this clock, well within 600 s.
  patient.TimeOut = 600000;
  server.Bounded([&] { patient.RequestGet(server.Url("/ws")); });
  EXPECT_EQ(patient.HTTPResultCode(), 200);
  EXPECT_EQ(patient.URL(), server.Url("/salto-5"));
  EXPECT_EQ(patient.RespHTTP(), "ok");
}

// Gives each test an echo server of its own. The assertion in SetUp keeps the test body from
// running when that server is not ready.
class HttpComponentServer : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(server_.Ready()); }
  HttpPeer server_;
};

TEST_F(HttpComponentServer, RedirectsAfterAPostKeepOrDropTheBody) {
  struct Case {
    int code;
    const char *method;
    const char *body;
  };
  // 301, 302 and 303 turn the POST into a GET without a body, while 307 repeats the method, the
  // body and the content type.
  for (const Case &c : {Case{302, "GET", ""}, Case{303, "GET", ""}, Case{301, "GET", ""},
                        Case{307, "POST", "dados do corpo"}}) {
    TVektHTTP http;
    http.HTTPSend().MimeType = "application/x-test";
    StreamWriteString(http.HTTPSend().Document(), "dados do corpo");
    // The redirect leads to /echo, which describes the request it got, so the checks below see the
    // second request and not the POST.
    http.RequestPost(server_.Base() + "/redirect/" + std::to_string(c.code) + "?to=/echo");
    EXPECT_EQ(EchoValue(http.RespHTTP(), "method"), c.method) << c.code;
    EXPECT_EQ(EchoValue(http.RespHTTP(), "body"), c.body) << c.code;
    EXPECT_EQ(EchoValue(http.RespHTTP(), "path"), "/echo");
    if (c.code == 307) {
      EXPECT_NE(http.RespHTTP().find("\nContent-Type: application/x-test\n"), std::string::npos);
    }
  }
}

TEST_F(HttpComponentServer, APostedTextReplacesWhateverBodyWasThere) {
  TVektHTTP http;
  std::vector<std::string> lines;
  http.OnQuandoGravarLog = [&](const std::string &line, bool &) { lines.push_back(line); };
  // Bytes left in the document must not end up before or after the posted text.
  StreamWriteString(http.HTTPSend().Document(), "corpo antigo");
  http.RequestPostText(server_.Base() + "/echo", "nota=1");
  EXPECT_EQ(EchoValue(http.RespHTTP(), "method"), "POST");
  EXPECT_EQ(EchoValue(http.RespHTTP(), "body"), "nota=1");
  ASSERT_FALSE(lines.empty());
  // The log event receives the request body even at the default log level of 0.
  EXPECT_EQ(lines[0], "Req.Body: nota=1");
}

TEST_F(HttpComponentServer, A404RaisesAfterTheBodyWasLogged) {
  TVektHTTP http;
  std::vector<std::string> lines;
  http.OnQuandoGravarLog = [&](const std::string &line, bool &) { lines.push_back(line); };
  const std::string url = server_.Base() + "/status/404";
  http.URLPathParams().Add("extra");
  StreamWriteString(http.HTTPSend().Document(), "abc");
  const std::string message = MessageOf<EVektHTTPError>([&] { http.HTTPMethod("POST", url); });
  // The message quotes the URL as the caller gave it, while the log line shows it with the path
  // segment "extra" added. The message also keeps the body's final line break, which RespHTTP
  // drops.
  EXPECT_EQ(message, "Erro HTTP: 404 Not Found\r\nSocket Error: 0 \r\nURL: " + url +
                         "\r\n\r\nResposta HTTP:\r\nstatus 404\n");
  EXPECT_EQ(http.HTTPResultCode(), 404);
  EXPECT_EQ(http.RespHTTP(), "status 404");
  EXPECT_EQ(lines, (std::vector<std::string>{"HTTPMethod( POST, URL: " + url + "/extra )",
                                             " - Req.Body: \r\nabc", message}));
  lines.clear();
  http.NivelLog = 3;
  EXPECT_THROW(http.RequestGet(url), EVektHTTPError);
  // The lines are counted back from the end: the last one is the error itself, then come the body
  // and the result code. The minimum size keeps those indexes in range.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 2], "  Resp.Body: \r\nstatus 404"); // logged before the raise
  EXPECT_EQ(lines[lines.size() - 3], "  ResultCode: 404 - Not Found");
}

TEST(HttpComponent, AClosedPortRaisesWith500AndTheSocketsError) {
  TVektHTTP http;
  // Nothing listens on this port, so the connection is refused. The 500 is then the component's
  // own code, since no server answered.
  const std::string url = "http://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort()) + "/";
  const std::string message = MessageOf<EVektHTTPError>([&] { http.RequestGet(url); });
  EXPECT_EQ(TextBeforeDelimiter(message, "\r\nURL"),
            "Erro HTTP: 500 \r\nSocket Error: 10061 Connection refused");
  EXPECT_EQ(http.HTTPResultCode(), 500);
}

TEST_F(HttpComponentServer, CompressedBodiesComeBackDecompressed) {
  TVektHTTP http;
  http.ContentsEncodingCompress = {ecGzip, ecDeflate};
  // The first two answers arrive compressed and /echo arrives plain. The same checks pass for all
  // three, so the caller does not have to know which kind it got.
  for (const char *path : {"/gzip", "/deflate", "/echo"}) {
    http.RequestGet(server_.Base() + path);
    EXPECT_EQ(EchoValue(http.RespHTTP(), "path"), path);
    EXPECT_EQ(EchoValue(http.RespHTTP(), "method"), "GET");
    // The echo prints a header as name, colon, blank and value; the raw head sent by the component
    // has no blank after the colon.
    EXPECT_NE(http.RespHTTP().find("\nAccept-Encoding: gzip, deflate\n"), std::string::npos);
  }
}

TEST_F(HttpComponentServer, RespIsUTF8ByCharsetXhtmlDeclarationAndMeta) {
  struct Case {
    const char *contentType;
    const char *body;
    bool utf8;
  };
  // The charset of the content type decides first, then the XML declaration for XHTML or a meta
  // tag inside the head for HTML. A charset attribute on the body tag does not count, and an empty
  // body is not UTF-8 whatever its header says.
  for (const Case &c :
       {Case{"text/plain; charset=UTF-8", "x", true}, Case{"text/plain", "x", false},
        Case{"application/xhtml+xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><html/>", true},
        Case{"application/xhtml+xml", "<html/>", false},
        Case{"text/html", "<html><HEAD><meta charset=\"UTF-8\"></head><body/></html>", true},
        Case{"text/html", "<html><head></head><body charset=\"utf-8\"/></html>", false},
        Case{"text/html; charset=utf-8", "", false}}) {
    TVektHTTP http;
    // The server answers with the type and body named in the query, so each case also travels
    // through the component's escaping.
    http.URLQueryParams().Add(std::string("ct=") + c.contentType);
    http.URLQueryParams().Add(std::string("body=") + c.body);
    http.RequestGet(server_.Base() + "/type");
    EXPECT_EQ(http.RespIsUTF8(), c.utf8) << c.contentType << " " << c.body;
  }
}

TEST(HttpComponent, ClientCertificatesAsPFXPEMTextAndFiles) {
  HttpPeer server(true);
  ASSERT_TRUE(server.Ready());
  // Four ways to supply the same client certificate; the PFX file is the one in the older format.
  // The server has to report the same subject for each of them.
  const std::vector<std::pair<const char *, std::function<void(TVektHTTP &)>>> forms = {
      {"PFX", [](TVektHTTP &h) { h.SetPFX(ReadBytes(Fixtures().File("client.pfx"))); }},
      {"PFX file", [](TVektHTTP &h) { h.SetArquivoPFX(Fixtures().File("client-legacy.pfx")); }},
      {"PEM text",
       [](TVektHTTP &h) {
         h.SetCertificado(ReadBytes(Fixtures().File("client.pem")));
         h.SetChavePrivada(ReadBytes(Fixtures().File("client.key")));
       }},
      {"files",
       [](TVektHTTP &h) {
         h.SetArquivoCertificado(Fixtures().File("client.pem"));
         h.SetArquivoChavePrivada(Fixtures().File("client.key"));
       }},
  };
  for (const auto &[name, set] : forms) {
    TVektHTTP http;
    set(http);
    // One password serves all forms: the PFX files need it, while the PEM keys were written
    // without encryption.
    http.SetSenhaPFX("1234");
    http.RequestGet(server.Base() + "/echo");
    EXPECT_EQ(EchoValue(http.RespHTTP(), "subject"),
              "countryName=BR, organizationName=Vekt Teste, commonName=Cliente Teste")
        << name;
  }
}

TEST_F(HttpComponentServer, TheLogFileAndItsEvents) {
  TempFolder folder;
  runtime::TimeZoneScope zone("UTC");
  // 2026-03-04 05:06:07.089 UTC; the clock moves 1 ms at every reading.
  runtime::FakeClock clock(runtime::SystemTimePoint(std::chrono::milliseconds(1772600767089)),
                           std::chrono::milliseconds(1));
  runtime::ScopedClock scoped(clock);
  TVektHTTP http;
  http.ArqLOG = folder.File("http.log");
  http.NivelLog = 2;
  int rewritten = 0;
  // The hook may rewrite the URL before the request is opened. It runs once per call to the
  // component: the redirect that follows does not trigger it again.
  http.OnAntesAbrirHTTP = [&](std::string &url) {
    ++rewritten;
    url = TextBeforeDelimiter(url, "/desvio") + "/redirect/302?to=/echo";
  };
  std::vector<std::string> seen;
  http.OnQuandoGravarLog = [&](const std::string &line, bool &tratado) {
    seen.push_back(line);
    // Setting the flag marks the line as handled and keeps it out of the file. The event sees two
    // lines, but the file gets just the one without "ResultCode".
    tratado = line.find("ResultCode") != std::string::npos;
  };
  http.RequestGet(server_.Base() + "/desvio");
  EXPECT_EQ(rewritten, 1);
  EXPECT_EQ(http.URL(), server_.Base() + "/echo");
  EXPECT_EQ(EchoValue(http.RespHTTP(), "path"), "/echo");
  const runtime::TStringList file = Lines(ReadBytes(folder.File("http.log")));
  ASSERT_EQ(file.Count(), 1);
  // The stamp's first 18 characters run to the colon after the seconds. The three millisecond
  // digits at 18 to 20 are skipped, because they depend on how often the clock was read before.
  EXPECT_EQ(file[0].substr(0, 18), "04/03/26 05:06:07:");
  EXPECT_EQ(file[0].substr(21), " - HTTPMethod( GET, URL: " + server_.Base() +
                                    "/redirect/302?to=/echo )");
  EXPECT_EQ(seen.size(), 2u);

  http.OnAntesAbrirHTTP = [](std::string &) { throw runtime::Exception("no hook"); };
  // An exception thrown inside a hook reaches the caller with its own message, not wrapped in the
  // component's HTTP error.
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { http.RequestGet(server_.Base()); }), "no hook");
  // The first hook has to go, or it would raise again before the log hook gets its turn.
  http.OnAntesAbrirHTTP = nullptr;
  http.OnQuandoGravarLog = [](const std::string &, bool &) { throw runtime::Exception("no log"); };
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { http.RequestGet(server_.Base()); }), "no log");
}

TEST_F(HttpComponentServer, SocketHooksLogAtLevelFour) {
  TVektHTTP http;
  http.NivelLog = 4;
  std::vector<std::string> seen;
  http.OnQuandoGravarLog = [&](const std::string &line, bool &) { seen.push_back(line); };
  // These bytes are no real PFX, which does no harm on a plain http request. The log shows just
  // their length, 9, and not the content.
  http.SetPFX("pfx-bytes");
  http.RequestGet(server_.Base() + "/echo");
  auto has = [&](const std::string &line) {
    return std::find(seen.begin(), seen.end(), line) != seen.end();
  };
  EXPECT_TRUE(has("  Socket Created"));
  EXPECT_TRUE(has("  Socket Connected"));
  EXPECT_TRUE(has("  Socket Status: HR_Connect - 127.0.0.1:" + std::to_string(server_.Port())));
  EXPECT_TRUE(has("\r\nHttp.Sock.SSL.PFX: -- 9 bytes --\r\n"));
  // The number of bytes written varies with the request, so just the start of the line is
  // compared.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string &line) {
    return line.rfind("  Socket Monitor, Writing:Yes, Len:", 0) == 0;
  }));
  EXPECT_TRUE(has(" - Req.Headers: "));
}
// Answers the component must not take for a body: one cut short after its
// 200, a compressed one that is corrupt or unpacks past the client's
// MaxResponseSize. Each raises the documented error with its cause.
TEST(HttpComponent, BodiesCutShortCorruptOrUnpackingTooFarRaiseItsError) {
  using vekt::testing::MisbehavingServer;
  using vekt::testing::Misbehaviour;
  // The declared length matches the bytes sent, even for damaged data. The HTTP body is therefore
  // complete, and the failure has to come from unpacking it.
  const auto gzipReply = [](const std::string &packed) {
    return "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
           std::to_string(packed.size()) + "\r\n\r\n" + packed;
  };
  // Three million blanks pack into far less than the limit of 1000000 bytes, so the answer passes
  // as received and breaks the limit just when unpacked.
  const std::string packed = base::ComprimirTextoGZip(std::string(3000000, ' '));
  const std::string small = base::ComprimirTextoGZip(std::string(100000, 'y'));
  // The field start holds the beginning of the expected message, since the rest names an address
  // that changes with each server. The corrupt case keeps the 10 bytes of the gzip header and
  // breaks the data after it.
  struct Case {
    const char *name;
    Misbehaviour what;
    std::string data, start;
  } cases[] = {
      {"a body that trickles", Misbehaviour::Drip,
       "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'x'),
       "Erro HTTP: 200 OK\r\nSocket Error: 10060 Connection timed out"},
      {"a corrupt gzip body", Misbehaviour::Raw,
       gzipReply(packed.substr(0, 10) + std::string(50, 'x')),
       "Erro ao descompactar a resposta HTTP: Data error\r\nErro HTTP: 200 OK\r\n"},
      {"a gzip body cut short", Misbehaviour::Raw, gzipReply(small.substr(0, small.size() / 2)),
       "Erro ao descompactar a resposta HTTP: Data error\r\nErro HTTP: 200 OK\r\n"},
      {"a gzip body that unpacks past the limit", Misbehaviour::Raw, gzipReply(packed),
       "Erro ao descompactar a resposta HTTP: Os dados descompactados excedem o limite de "
       "1000000 bytes\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MisbehavingServer server(c.what, c.data);
    ASSERT_TRUE(server.Ready());
    TVektHTTP http;
    // The trickling body cannot finish within these 2 s. The error then shows status 200 next to
    // the socket's time-out, because the head had already arrived.
    http.TimeOut = 2000;
    http.HTTPSend().MaxResponseSize = 1000000;
    const std::string message = server.Bounded(
        [&] { return MessageOf<EVektHTTPError>([&] { http.RequestGet(server.Url("/")); }); });
    EXPECT_EQ(message.substr(0, c.start.size()), c.start) << message;
    // Even after a failure, the text left in the response stays within the client's limit.
    EXPECT_LE(http.RespHTTP().size(), 1000000u);
  }
}

} // namespace
} // namespace vekt::net
