/*
 * Drives THTTPSend, mostly over loopback sockets, and checks exchanges from both ends: the bytes
 * the server received and the state the client is left in. Scripted peers fix the answer byte for
 * byte, a Python server and tinyproxy show how other programs take the requests, and misbehaving
 * servers try the limits. A test sets properties, puts any request body into Document, calls
 * ExecuteRequest and reads the answer from that same Document. Values filled in by a peer's
 * handler are read only after joining it, and a handler that reads until the close needs
 * CloseSocket before the join.
 */
#include <gtest/gtest.h>

#include "net/http_send.h"

#include "net/codecs.h"

#include "net/ssl_openssl.h"
#include "net/tests/http_peer.h"
#include "net/tests/peer.h"
#include "net/tests/tls_fixtures.h"
#include "net/utilities.h"
#include "platform/runtime/clock.h"
#include "platform/testing/misbehaving_server.h"
#include "platform/testing/test_support.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <thread>

namespace vekt::net {
namespace {
using testing::ChildProcess;
using testing::EchoValue;
using testing::Fixtures;
using testing::Gate;
using testing::HttpPeer;
using testing::PeerConnection;
using testing::RecordingPeer;
using testing::ScriptedPeer;
using vekt::testing::ReadBytes;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

const std::string kAgent = "User-Agent: Mozilla/4.0 (compatible; VektNet)\r\n";

std::string Body(THTTPSend &http) { return http.Document().DataString(); }

// Document carries the request body out and the answer back, so it is emptied first: bytes left
// from an earlier answer would otherwise go out with the new body.
void SetBody(THTTPSend &http, const std::string &bytes) {
  http.Document().SetSize(0);
  StreamWriteString(http.Document(), bytes);
}

// The method is given in lower case and must go out in upper case. The whole head is compared, so
// a change in the order of the default headers fails here too.
TEST(HttpSend, TheDefaultGetHeadByteForByte) {
  RecordingPeer p({"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"});
  THTTPSend http;
  ASSERT_TRUE(http.ExecuteRequest("get", p.Url("/caminho?q=1")));
  // The handler writes heads[0] while the client runs; the join makes it final before it is
  // compared.
  p.peer.Join();
  EXPECT_EQ(p.heads[0], "GET /caminho?q=1 HTTP/1.0\r\nHost: 127.0.0.1:" + p.peer.PortText() +
                            "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n" + kAgent + "\r\n");
  EXPECT_EQ(http.ResultCode(), 200);
  EXPECT_EQ(http.ResultString(), "OK");
  EXPECT_EQ(Body(http), "ok");
  EXPECT_EQ(http.DownloadSize(), 2);
  EXPECT_EQ(http.BodyFraming(), BodyIdentity);
  // HTTP/1.0: closed after the response.
  EXPECT_EQ(http.Sock().Handle(), -1);
  // ConnectedHost is emptied along with the handle, so the client does not take a closed
  // connection for one it can reuse.
  EXPECT_EQ(http.ConnectedHost(), "");
}

TEST(HttpSend, RequestLinesAndHostThroughAProxy) {
  struct Case {
    const char *url;
    bool addPort;
    const char *requestLine;
    const char *host;
  };
  for (const Case &c :
       {Case{"http://host.test/x?a=1", true, "GET http://host.test:80/x?a=1 HTTP/1.0", "host.test"},
        Case{"http://host.test:8080/x", true, "GET http://host.test:8080/x HTTP/1.0",
             "host.test:8080"},
        Case{"http://host.test:8080/x", false, "GET http://host.test:8080/x HTTP/1.0", "host.test"},
        Case{"http://ana:s%40nha@[::1]:81/", true, "GET http://[::1]:81/ HTTP/1.0", "[::1]:81"}}) {
    RecordingPeer proxy({"HTTP/1.0 204 No Content\r\n\r\n"});
    THTTPSend http;
    http.ProxyHost = "127.0.0.1";
    http.ProxyPort = proxy.peer.PortText();
    http.ProxyUser = "u";
    http.ProxyPass = "p";
    http.AddPortNumberToHost = c.addPort;
    ASSERT_TRUE(http.ExecuteRequest("GET", c.url)) << c.url;
    proxy.peer.Join();
    // A user in the URL is taken out of the request line and sent as Authorization,
    // percent-decoded first: ana:s%40nha gives the Base64 of ana:s@nha. It stands beside the
    // proxy's own credentials, where dTpw is the Base64 of u:p.
    const bool withUser = std::string(c.url).find('@') != std::string::npos;
    EXPECT_EQ(proxy.heads[0],
              std::string(c.requestLine) + "\r\nHost: " + c.host +
                  "\r\nProxy-Authorization: Basic dTpw\r\n" +
                  (withUser ? "Authorization: Basic " + Base64Encode("ana:s@nha") + "\r\n" : "") +
                  "Keep-Alive: 300\r\nProxy-Connection: keep-alive\r\n" + kAgent + "\r\n")
        << c.url;
    EXPECT_EQ(http.ResultCode(), 204);
  }
}

// The two sizes lie on either side of the limit up to which head and body share one send: 10 bytes
// must join the head, 204800 bytes must be streamed after it.
TEST(HttpSend, ASmallBodyGoesOutWithTheHeadInOneSendALargeOneStreamed) {
  for (size_t size : {size_t{10}, size_t{200 * 1024}}) {
    std::string head, received;
    const std::string body = size == 10 ? "0123456789" : std::string(size, 'b');
    ScriptedPeer peer;
    peer.Serve([&](PeerConnection &c) {
      head = c.ReceiveUntil("\r\n\r\n");
      // Reads exactly size bytes before answering, so the client has to deliver the whole body to
      // get its 200.
      received = c.Receive(size);
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    THTTPSend http;
    http.Protocol = "1.1";
    http.MimeType = "text/xml";
    http.Headers().Add("SOAPAction: \"urn:x\"");
    SetBody(http, body);
    int writes = 0;
    // Counts only the socket's write reports; the monitor is called for reads too, which must not
    // disturb the count.
    http.Sock().OnMonitor = [&](TBlockSocket *, bool writing, const void *, int) {
      writes += writing ? 1 : 0;
    };
    ASSERT_TRUE(http.ExecuteRequest("POST", "http://127.0.0.1:" + peer.PortText() + "/soap"));
    peer.Join();
    EXPECT_EQ(head, "POST /soap HTTP/1.1\r\nHost: 127.0.0.1:" + peer.PortText() +
                        "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n" + kAgent +
                        "Content-Type: text/xml\r\nContent-Length: " + std::to_string(size) +
                        "\r\nSOAPAction: \"urn:x\"\r\n\r\n");
    EXPECT_EQ(received, body);
    if (size == 10) {
      EXPECT_EQ(writes, 1);
      // Sent together, head and body are counted as one upload, so UploadSize is the head's length
      // plus 10. In the streamed case below it counts the body alone.
      EXPECT_EQ(http.UploadSize(), static_cast<int64_t>(head.size() + size));
    } else {
      EXPECT_GT(writes, 1);
      EXPECT_EQ(http.UploadSize(), static_cast<int64_t>(size));
    }
    EXPECT_EQ(Body(http), ""); // the request body is gone with the reset
  }
}

// The table sets framing headers against each other. Chunked wins over Content-Length: 3 whichever
// comes first, and chunk sizes are hexadecimal with extensions ignored, so "a;ext=1" announces 10
// bytes and the whole body is 10 + 3 = 13. HEAD, 204 and 304 have no body in spite of a
// Content-Length of 5. An answer without a status line gives code 0 and is kept whole as the body,
// and one without a length runs until the close.
TEST(HttpSend, ResponseFramingAndStatusLines) {
  struct Case {
    const char *method;
    std::string answer;
    int code;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"GET",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n"
       "Content-Type: text/plain; charset=utf-8\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       200, "hello"},
      {"GET",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
       "a;ext=1\r\n0123456789\r\n3\r\nabc\r\n0\r\n\r\n",
       200, "0123456789abc"},
      {"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", 200, ""},
      {"GET", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", 204, ""},
      {"GET", "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n", 304, ""},
      {"GET", "no status here\r\nmore\r\n", 0, "no status here\r\nmore\r\n"},
      {"GET", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200,
       "ok"},
      {"GET", "HTTP/1.0 200 OK\r\nX-Folded: a\r\n b\r\n\r\nuntil close", 200, "until close"},
  };
  for (const Case &c : cases) {
    RecordingPeer p({c.answer});
    THTTPSend http;
    http.Protocol = "1.1";
    EXPECT_TRUE(http.ExecuteRequest(c.method, p.Url("/"))) << c.answer;
    EXPECT_EQ(http.ResultCode(), c.code) << c.answer;
    EXPECT_EQ(Body(http), c.body) << c.answer;
    // The Document is rewound after the answer, so its owner can read from the start without
    // seeking.
    EXPECT_EQ(http.Document().Position(), 0);
    http.Sock().CloseSocket();
    p.peer.Join();
  }
  {
    // MimeType, which describes the request body on the way out, holds the answer's Content-Type
    // afterwards. The request goes out as HTTP/1.0 here, and the chunked answer is decoded all the
    // same.
    RecordingPeer p({cases[0].answer});
    THTTPSend http;
    ASSERT_TRUE(http.ExecuteRequest("GET", p.Url("/")));
    EXPECT_EQ(http.MimeType, "text/plain; charset=utf-8");
    EXPECT_EQ(http.BodyFraming(), BodyChunked);
  }
  {
    // cases[6] is the answer preceded by a 100. Its status line stays in Headers, but the empty
    // line that ended the interim head is dropped, so the only empty line is the one that ends the
    // final head. Inserting a case before it shifts this index and the one below.
    RecordingPeer p({cases[6].answer});
    THTTPSend http;
    ASSERT_TRUE(http.ExecuteRequest("GET", p.Url("/")));
    EXPECT_EQ(http.Headers().Text(),
              "HTTP/1.1 100 Continue\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n");
  }
  {
    RecordingPeer p({cases[7].answer});
    THTTPSend http;
    ASSERT_TRUE(http.ExecuteRequest("GET", p.Url("/")));
    // Index 0 is the status line. The continuation line " b" is joined to the header before it,
    // which gives one entry.
    EXPECT_EQ(http.Headers()[1], "X-Folded: a b");
  }
}

// Needs no connection. Runs of blanks separate version, code and reason; inside the reason they
// are kept, while the blank at the end is trimmed. A missing reason leaves an empty text instead
// of the previous one, and a code that is not a number becomes 0.
TEST(HttpSend, DecodingStatusLines) {
  THTTPSend http;
  http.DecodeStatusLine("HTTP/1.1  404   Not  Found ");
  EXPECT_EQ(http.ResultCode(), 404);
  EXPECT_EQ(http.ResultString(), "Not  Found");
  http.DecodeStatusLine("HTTP/1.1 200");
  EXPECT_EQ(http.ResultCode(), 200);
  EXPECT_EQ(http.ResultString(), "");
  http.DecodeStatusLine("HTTP/1.1 abc Bad");
  EXPECT_EQ(http.ResultCode(), 0);
}

// One client makes three HTTP/1.0 requests, each on a connection of its own, so the cookies live
// in the client and not in the connection. The first answer sets two: the header name matches in
// any case, attributes such as Path are dropped and the blanks around "=" go. The second gives sid
// an empty value, which removes it, so the third request sends lang alone.
TEST(HttpSend, CookiesAreKeptRemovedAndSentJoined) {
  RecordingPeer p({"HTTP/1.0 200 OK\r\nSet-Cookie: sid=abc; Path=/\r\nset-cookie: lang = pt\r\n"
                   "Content-Length: 0\r\n\r\n",
                   "HTTP/1.0 200 OK\r\nSet-Cookie: sid=; Path=/\r\nContent-Length: 0\r\n\r\n",
                   "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"});
  THTTPSend http;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(http.ExecuteRequest("GET", p.Url("/")));
  p.peer.Join();
  EXPECT_EQ(p.heads[0].find("Cookie:"), std::string::npos);
  EXPECT_NE(p.heads[1].find("\r\nCookie: sid=abc; lang=pt\r\n"), std::string::npos) << p.heads[1];
  EXPECT_NE(p.heads[2].find("\r\nCookie: lang=pt\r\n"), std::string::npos) << p.heads[2];
  EXPECT_EQ(http.Cookies().Text(), "lang=pt\r\n");
}

// With Status100 set, the client sends the head and waits for the server's word before the body. A
// 417 is a final answer: it must be read as the result, with its own headers and body, and the ten
// bytes must not follow.
TEST(HttpSend, AFinalAnswerToExpectKeepsItsHeadersAndTheBodyStaysHome) {
  std::string head, rest = "unset";
  ScriptedPeer peer;
  peer.Serve([&](PeerConnection &c) {
    head = c.ReceiveUntil("\r\n\r\n");
    c.Send("HTTP/1.1 417 Expectation Failed\r\nContent-Length: 4\r\nX-Why: no\r\n\r\nnope");
    // Collects whatever comes after the head until the client closes. The start value "unset"
    // tells a handler that never got this far from one that received nothing.
    rest = c.ReceiveAll();
  });
  THTTPSend http;
  http.Protocol = "1.1";
  http.Status100 = true;
  SetBody(http, "0123456789");
  ASSERT_TRUE(http.ExecuteRequest("PUT", "http://127.0.0.1:" + peer.PortText() + "/"));
  EXPECT_EQ(http.ResultCode(), 417);
  EXPECT_EQ(Body(http), "nope");
  EXPECT_EQ(http.Headers().Text(),
            "HTTP/1.1 417 Expectation Failed\r\nContent-Length: 4\r\nX-Why: no\r\n\r\n");
  EXPECT_EQ(http.UploadSize(), 0);
  // HTTP/1.1 leaves the connection open and the handler is still reading; without this close the
  // join below would wait for it.
  http.Sock().CloseSocket();
  peer.Join();
  const std::string expect = "\r\nExpect: 100-continue\r\n\r\n";
  EXPECT_EQ(head.substr(head.size() - expect.size()), expect) << head;
  EXPECT_EQ(rest, "");
}

// GoogleTest builds a new fixture for each test, so each one gets its own server process and
// connections are not shared between tests. A failed assertion in SetUp keeps the test body from
// running.
class RealServer : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(server_.Ready()); }
  // A failed exchange comes back as "failed" with the socket's error, so a comparison that breaks
  // shows the cause. Such a text holds no "name=" line, and EchoValue finds nothing in it.
  std::string Get(THTTPSend &http, const std::string &path, const char *method = "GET") {
    if (!http.ExecuteRequest(method, server_.Base() + path))
      return "failed " + std::to_string(http.Sock().LastError());
    return Body(http);
  }
  HttpPeer server_;
};

// The server's "peer" value identifies the connection: equal values mean reuse, different ones a
// new connection. The HEAD in between must leave no unread bytes and wait for none, or the request
// to /close would not get its answer on the first connection.
TEST_F(RealServer, KeepAliveReusesTheConnectionUntilTheServerCloses) {
  THTTPSend http;
  http.Protocol = "1.1";
  const std::string first = EchoValue(Get(http, "/echo"), "peer");
  ASSERT_NE(first, "");
  EXPECT_EQ(http.ConnectedHost(), "127.0.0.1");
  EXPECT_EQ(Get(http, "/echo", "HEAD"), "");
  EXPECT_EQ(http.ResultCode(), 200);
  // This request still travels on the first connection; only its answer ends it, after which the
  // client must drop the handle and connect anew by itself.
  EXPECT_EQ(EchoValue(Get(http, "/close"), "peer"), first);
  EXPECT_EQ(http.Sock().Handle(), -1);
  const std::string second = EchoValue(Get(http, "/echo"), "peer");
  EXPECT_NE(second, first);
  http.Protocol = "1.0"; // closes whatever was asked
  EXPECT_EQ(EchoValue(Get(http, "/echo"), "peer"), second);
  EXPECT_EQ(http.Sock().Handle(), -1);
}

TEST_F(RealServer, CookiesAndTheServersOwnContinue) {
  THTTPSend http;
  http.Protocol = "1.1";
  // The server decodes %3D to "=", so the cookie it sets is sid=abc, which the next request has to
  // bring back.
  Get(http, "/cookie?set=sid%3Dabc");
  EXPECT_EQ(http.Cookies().Text(), "sid=abc\r\n");
  EXPECT_NE(Get(http, "/echo").find("\nCookie: sid=abc\n"), std::string::npos);
  http.Status100 = true;
  SetBody(http, "corpo enviado");
  const std::string echo = Get(http, "/echo", "POST");
  EXPECT_EQ(EchoValue(echo, "body"), "corpo enviado");
  EXPECT_NE(echo.find("\nExpect: 100-continue\n"), std::string::npos);
  // The 13 bytes are "corpo enviado" alone: with Expect the body goes out apart from the head, so
  // the head is not counted.
  EXPECT_EQ(http.UploadSize(), 13);
  EXPECT_EQ(http.Headers()[0], "HTTP/1.1 200 OK");
}

// The fiscal transport sets the socket's time-outs once per request, before
// the client knows whether it will reconnect.
TEST_F(RealServer, TheOwnersTimeOutsCarryOverToANewConnection) {
  // The second server listens on another port, so asking it forces a new connection on the same
  // client. The time-out is set while no connection exists yet, and it has to reach both sockets.
  HttpPeer other;
  ASSERT_TRUE(other.Ready());
  THTTPSend http;
  http.Protocol = "1.1";
  http.Sock().SetSendRecvTimeout(1500);
  // Asks the kernel for the option on the current handle instead of trusting what the client
  // stored. 1500 ms comes back as 1 s and 500000 µs: 1 * 1000 + 500000 / 1000. If the call fails,
  // the zeroed value yields 0.
  auto receiveTimeout = [&] {
    timeval value{};
    socklen_t size = sizeof value;
    ::getsockopt(http.Sock().Handle(), SOL_SOCKET, SO_RCVTIMEO, &value, &size);
    return value.tv_sec * 1000 + value.tv_usec / 1000;
  };
  EXPECT_NE(Get(http, "/echo"), "");
  EXPECT_EQ(receiveTimeout(), 1500);
  ASSERT_TRUE(http.ExecuteRequest("GET", other.Base() + "/echo"));
  EXPECT_EQ(http.ConnectedPort(), std::to_string(other.Port()));
  EXPECT_EQ(receiveTimeout(), 1500);
}

// One client uses the proxy in both ways: a plain request is handed to tinyproxy to forward, an
// https one passes through a tunnel it opens. The tinyproxy program has to be installed where the
// child process can find it.
TEST_F(RealServer, TinyproxyCarriesHttpAndTunnelsHttps) {
  HttpPeer tlsServer(true);
  ASSERT_TRUE(tlsServer.Ready());
  TempFolder folder;
  const int proxyPort = testing::FreeLoopbackPort();
  WriteBytes(folder.File("tinyproxy.conf"), "Port " + std::to_string(proxyPort) +
                                                "\nListen 127.0.0.1\nTimeout 30\n"
                                                "BasicAuth vekt segredo\nAllow 127.0.0.1\n"
                                                "MaxClients 10\n");
  // Declared after folder and so destroyed before it: the process has its configuration and log in
  // that folder.
  ChildProcess proxy({"tinyproxy", "-d", "-c", folder.File("tinyproxy.conf")},
                     folder.File("tinyproxy.log"));
  ASSERT_TRUE(proxy.WaitForTcpPort(proxyPort));
  THTTPSend http;
  http.ProxyHost = "127.0.0.1";
  http.ProxyPort = std::to_string(proxyPort);
  http.ProxyUser = "vekt";
  http.ProxyPass = "segredo";
  std::string echo = Get(http, "/echo?via=proxy");
  EXPECT_EQ(http.ResultCode(), 200) << echo;
  EXPECT_EQ(EchoValue(echo, "path"), "/echo?via=proxy");

  // The TLS server demands a client certificate, so this has to be in place before the request
  // that opens the tunnel.
  http.Sock().SSL().PFX.Set(ReadBytes(Fixtures().File("client.pfx")));
  http.Sock().SSL().KeyPassword.Set("1234");
  ASSERT_TRUE(http.ExecuteRequest("GET", tlsServer.Base() + "/echo?via=tunnel"))
      << http.Sock().LastErrorDesc();
  echo = Body(http);
  EXPECT_EQ(EchoValue(echo, "path"), "/echo?via=tunnel");
  EXPECT_EQ(EchoValue(echo, "version"), "TLSv1.2");
  // Headers meant for the proxy must stay outside the tunnel; the origin server echoes what it
  // received, and none may show up there.
  EXPECT_EQ(echo.find("\nProxy-"), std::string::npos) << echo;
  EXPECT_TRUE(http.Sock().TunnelOpen());

  // The proxy's refusal is an answer of its own (tinyproxy says 401).
  http.ProxyPass = "errada";
  // The origin's echo lists "method=", so its absence shows that the request with the wrong
  // password was not passed on.
  EXPECT_EQ(Get(http, "/echo").find("method="), std::string::npos);
  EXPECT_TRUE(http.ResultCode() == 401 || http.ResultCode() == 407) << http.ResultCode();
}

// No server answers here: the client itself sets the result code to 500, and the socket's error
// tells what happened. A caller has to look at the return value to tell this from a server's own
// 500.
TEST(HttpSend, AClosedPortAnswersFalseWith500) {
  THTTPSend http;
  EXPECT_FALSE(
      http.ExecuteRequest("GET", "http://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort())));
  EXPECT_EQ(http.ResultCode(), 500);
  EXPECT_EQ(http.Sock().LastError(), 10061);
  EXPECT_EQ(http.ConnectedHost(), "");
}

// An exchange that would start when the Deadline has passed on the
// program's clock sends nothing; one with time left goes out as usual.
TEST(HttpSend, AnExchangeDueAfterTheDeadlineSendsNothing) {
  // The peer has a single answer to give, so if the refused request reached it, the second one
  // would find none.
  RecordingPeer p({"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"});
  runtime::FakeClock clock(runtime::TDateTime(46000.0));
  clock.SetMonotonicMs(100000);
  runtime::ScopedClock scoped(clock);
  THTTPSend http;
  // Equal to the clock's monotonic time: a deadline reached to the millisecond already counts as
  // passed.
  http.Deadline = 100000;
  EXPECT_FALSE(http.ExecuteRequest("GET", p.Url("/")));
  EXPECT_EQ(http.ResultCode(), 500);
  EXPECT_EQ(http.Sock().LastError(), 10060);
  EXPECT_EQ(http.Sock().LastErrorDesc(), "Connection timed out");
  http.Deadline = 160000; // a minute left: each wait is cut to it
  ASSERT_TRUE(http.ExecuteRequest("GET", p.Url("/")));
  p.peer.Join();
  EXPECT_EQ(p.served, 1u);
  EXPECT_EQ(Body(http), "ok");
}

TEST(HttpSend, ABodyThatStallsClosesTheConnectionForTheNextRequest) {
  // The first handler promises 100 bytes, sends 10 and holds the connection open until the gate
  // opens, so only the client's time-out can end that read. The client must then close: were the
  // connection kept, the missing 90 bytes would be expected from the next answer.
  Gate stalled;
  ScriptedPeer peer;
  peer.Serve(
      [&, n = 0](PeerConnection &c) mutable {
        c.ReceiveUntil("\r\n\r\n");
        if (n++ == 0) {
          c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
          stalled.Wait();
        } else {
          c.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
          c.ReceiveAll();
        }
      },
      2);
  THTTPSend http;
  http.Protocol = "1.1";
  http.Timeout = 1000;
  const std::string url = "http://127.0.0.1:" + peer.PortText() + "/";
  EXPECT_FALSE(http.ExecuteRequest("GET", url));
  EXPECT_EQ(http.Sock().LastError(), 10060);
  EXPECT_EQ(http.Sock().Handle(), -1);
  EXPECT_EQ(http.ConnectedHost(), "");
  // Lets the first handler return; it would otherwise wait at the gate beyond the end of the
  // client's request.
  stalled.Open();
  // The next request must succeed: a limit with room for a loaded machine.
  http.Timeout = 30000;
  ASSERT_TRUE(http.ExecuteRequest("GET", url));
  EXPECT_EQ(Body(http), "ok");
  http.Sock().CloseSocket();
}

// The request waits for an answer that never comes, with 60 seconds to go, when another thread
// closes its socket. An error other than the time-out's shows that the close ended the wait.
TEST(HttpSend, ACloseFromAnotherThreadEndsAnHttpsRequestAtOnce) {
  TTCPBlockSocket listener(PluginClass<TSSLNone>());
  // Port 0 lets the system choose a free one, which GetLocalPortNumber reports for the URL.
  // Listening before the client starts means its connection is queued even if the server thread
  // has not reached Accept.
  listener.BindAddress("127.0.0.1", "0");
  listener.Listen();
  Gate arrived, finished;
  std::thread server([&] {
    TTCPBlockSocket connection;
    connection.AdoptHandle(listener.Accept());
    connection.SSL().CertificateFile = Fixtures().File("server.pem");
    connection.SSL().PrivateKeyFile = Fixtures().File("server.key");
    if (connection.SSL().ServerHandshake())
      connection.RecvUntil(10000, "\r\n\r\n");
    // Opened even when the handshake failed; otherwise the aborter would wait forever and its join
    // below would hang.
    arrived.Open();
    finished.Wait(); // silent until the test ends
  });
  THTTPSend http;
  http.Timeout = 60000;
  std::thread aborter([&] {
    arrived.Wait();
    http.Sock().CloseSocket();
  });
  EXPECT_FALSE(http.ExecuteRequest(
      "GET", "https://127.0.0.1:" + std::to_string(listener.GetLocalPortNumber()) + "/"));
  EXPECT_NE(http.Sock().LastError(), 10060);
  EXPECT_NE(http.Sock().LastError(), 0);
  EXPECT_EQ(http.Sock().Handle(), -1);
  aborter.join();
  // The server thread holds its connection until this gate opens, so opening it has to come before
  // the join.
  finished.Open();
  server.join();
}

// What the fiscal services' OpenSSL transport does: a SOAP 1.2 POST over TLS
// 1.2 with a PKCS#12 client certificate, every time-out set.
TEST(HttpSend, SoapOverTls12WithAClientPFX) {
  HttpPeer server(true);
  ASSERT_TRUE(server.Ready());
  const std::string envelope =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
      "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body/></soap12:Envelope>";
  for (const char *pfx : {"client.pfx", "client-legacy.pfx"}) {
    // The client outlives both rounds while the settings are made afresh in each after ResetState.
    // The equal "peer" values at the end show that the reset leaves the connection open for reuse.
    THTTPSend http;
    std::string first;
    for (int round = 0; round < 2; ++round) {
      http.ResetState();
      http.MimeType = "application/soap+xml; charset=utf-8";
      http.UserAgent = "VektNet OpenSSL Vekt/1.0";
      http.Protocol = "1.1";
      http.Headers().Add("SOAPAction: \"http://www.portalfiscal.inf.br/nfe/wsdl/Status\"");
      TCustomSSL &ssl = http.Sock().SSL();
      ssl.PFX.Set(ReadBytes(Fixtures().File(pfx)));
      ssl.KeyPassword.Set("1234");
      ssl.SSLType = LT_TLSv1_2;
      http.Timeout = 30000;
      TTCPBlockSocket &sock = http.Sock();
      sock.SetSendRecvTimeout(30000);
      sock.ConnectionTimeout = sock.NonblockSendTimeout = sock.SocksTimeout =
          sock.HTTPTunnelTimeout = 30000;
      sock.InterPacketTimeout = false;
      SetBody(http, envelope);
      // Keeps the port out of the Host header, which the echo must show as plain "localhost"
      // although the server listens on another port than 443.
      http.AddPortNumberToHost = false;
      ASSERT_TRUE(http.ExecuteRequest("POST", server.Base() + "/ws/status.asmx"))
          << pfx << " " << sock.LastErrorDesc();
      const std::string echo = Body(http);
      EXPECT_EQ(http.ResultCode(), 200);
      EXPECT_EQ(EchoValue(echo, "version"), "TLSv1.2");
      EXPECT_EQ(EchoValue(echo, "subject"),
                "countryName=BR, organizationName=Vekt Teste, commonName=Cliente Teste");
      EXPECT_EQ(EchoValue(echo, "body"), envelope);
      EXPECT_NE(echo.find("\nHost: localhost\n"), std::string::npos) << echo;
      EXPECT_NE(echo.find("\nContent-Type: application/soap+xml; charset=utf-8\n"),
                std::string::npos);
      EXPECT_NE(echo.find("\nSOAPAction: \"http://www.portalfiscal.inf.br/nfe/wsdl/Status\"\n"),
                std::string::npos);
      if (round == 0)
        first = EchoValue(echo, "peer");
      else
        EXPECT_EQ(EchoValue(echo, "peer"), first); // the connection was reused
      EXPECT_EQ(ssl.SNIHost, "");
    }
  }
}
// Servers that misbehave: the exchange ends within Timeout as a whole, the
// connection, the handshake (no ConnectionTimeout is set) and every read
// included, with the socket's error for what stopped it.
TEST(HttpSend, MisbehavingServersEndTheExchangeWithinItsTimeout) {
  using vekt::testing::Misbehaviour;
  using vekt::testing::MisbehavingServer;
  // What data means depends on the kind of misbehaviour: the answer's bytes for Drip, a body size
  // for Oversized, and for EndlessHeaders whether whole lines or one single line never ends.
  struct Case {
    const char *name;
    Misbehaviour what;
    std::string data;
    bool tls;
    int error;
  } cases[] = {
      // Each byte comes well inside the limit of each wait.
      {"a body that trickles", Misbehaviour::Drip,
       "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'x'), false, 10060},
      // Two empty lines, which the client skips, go at once; then the head.
      {"headers that trickle", Misbehaviour::Drip,
       "\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 2\r\n\r\nok", false,
       10060},
      // A TLS failure is 10091, its text "Connection timed out".
      {"no TLS handshake", Misbehaviour::Silent, "", true, 10091},
      // The TLS 1.3 session tickets that follow the handshake are bytes to
      // read that hold no data.
      {"silence after a TLS 1.3 handshake", Misbehaviour::SilentAfterHandshake, "", true, 10091},
      {"a body above MaxResponseSize", Misbehaviour::Oversized, "20000000", false, 10055},
      // Headers as fast as the client takes them: the header block stops at
      // its limit, long before the time runs out.
      {"header lines without end", Misbehaviour::EndlessHeaders, "lines", false, 10055},
      {"a header line without end", Misbehaviour::EndlessHeaders, "line", false, 10055},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MisbehavingServer server(c.what, c.data, c.tls);
    ASSERT_TRUE(server.Ready());
    THTTPSend http;
    http.Protocol = "1.1";
    // Room for a handshake under the sanitizers on a loaded machine.
    http.Timeout = 2000;
    // Half a dozen limits meet in this loop, but each case can hit only one first: the body of
    // 20000000 bytes is refused for its size, the trickling one of 1000 bytes for its time.
    http.MaxResponseSize = 1000000;
    // Starts as true so that the check below fails unless the exchange really ran and reported
    // failure.
    bool completed = true;
    // Measures the memory the exchange adds. The bound of 64 << 20, or 67108864 bytes, leaves room
    // for the TLS library and buffers, but not for input collected without a limit.
    const int64_t rise = vekt::testing::MemoryRise([&] {
      completed = server.Bounded([&] { return http.ExecuteRequest("GET", server.Url("/")); });
    });
    EXPECT_FALSE(completed);
    EXPECT_EQ(http.Sock().LastError(), c.error);
    if (c.error == 10091) {
      EXPECT_EQ(http.Sock().LastErrorDesc(), "Connection timed out");
    }
    EXPECT_LE(http.Document().Size(), 1000000);
    // The bound on the header block holds for many short lines and for one long line alike, so
    // neither can fill the memory before the time runs out.
    EXPECT_LE(http.Headers().Text().size(), 65536u);
    EXPECT_LT(rise, 64 << 20);
    EXPECT_EQ(http.Sock().MaxLineLength, 0); // the owner's setting, back
  }
}

} // namespace
} // namespace vekt::net
