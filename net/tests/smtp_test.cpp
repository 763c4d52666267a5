#include <gtest/gtest.h>

#include "net/smtp_send.h"

#include "net/codecs.h"
#include "net/tests/peer.h"

#include <sys/socket.h>

#include <string>
#include <vector>

namespace vekt::net {
namespace {
using testing::Converse;
using testing::ScriptedPeer;

// A TLS plug-in that "starts TLS" without changing the bytes: the dialogue
// around STARTTLS without a TLS library.
class PassThroughSSL : public TCustomSSL {
public:
  using TCustomSSL::TCustomSSL;
  bool ClientHandshake() override { return SSLEnabled = true; }
  bool Shutdown() override { return !(SSLEnabled = false); }
  int SendData(const void *buffer, int length) override {
    return static_cast<int>(::send(OwnerSocket->Handle(), buffer, length, MSG_NOSIGNAL));
  }
  int RecvData(void *buffer, int length) override {
    return static_cast<int>(::recv(OwnerSocket->Handle(), buffer, length, 0));
  }
  int BytesPending() override { return 0; }
};

class SmtpSendTest : public ::testing::Test {
protected:
  // A client of the peer, named "client.test" in its greetings.
  void Prepare(TSMTPSend &smtp) {
    smtp.TargetPort = peer_.PortText();
    smtp.SystemName = "client.test";
    smtp.Timeout = 10000;
  }
  ScriptedPeer peer_;
  std::string received_;
};

TEST(SmtpSendCodes, EnhancedCodesAreReadOnlyWhenAllThreePartsFit) {
  struct Case {
    const char *line;
    int c1, c2, c3;
  };
  const Case cases[] = {
      {"250 2.1.5 Ok", 2, 1, 5},
      {"550 5.7.100 Denied", 5, 7, 100},
      {"250 2.1.5", 2, 1, 5},
      {"250 Ok", 0, 0, 0},
      {"250 0.1.5 zero class", 0, 0, 0},
      {"250 22.1.5 two-digit class", 0, 0, 0},
      {"250 2.1234.5 long subject", 0, 0, 0},
      {"250 2.1.5000 long detail", 0, 0, 0},
      {"250 2.x.5 letters", 0, 0, 0},
      {"25", 0, 0, 0},
  };
  TSMTPSend smtp;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    smtp.DecodeEnhancedCode("999 9.9.9 earlier");
    smtp.DecodeEnhancedCode(c.line);
    EXPECT_EQ(smtp.EnhCode1(), c.c1);
    EXPECT_EQ(smtp.EnhCode2(), c.c2);
    EXPECT_EQ(smtp.EnhCode3(), c.c3);
  }
}

TEST(SmtpSendCodes, DefaultsAfterConstruction) {
  TSMTPSend smtp;
  EXPECT_EQ(smtp.Timeout, 60000);
  EXPECT_EQ(smtp.TargetPort, "25");
  EXPECT_FALSE(smtp.SystemName.empty());
  EXPECT_TRUE(smtp.Sock().ConvertLineEnd);
  EXPECT_EQ(smtp.Sock().Owner, &smtp);
  EXPECT_FALSE(smtp.AutoTLS || smtp.FullSSL || smtp.DeliveryStatusNotification.any());
}

TEST_F(SmtpSendTest, ExtensionsComeFromTheContinuationLinesOfTheEhloReply) {
  peer_.Serve(Converse({"220 peer ESMTP",
                        "250-peer greets client.test\r\n250-PIPELINING\r\n"
                        "250-SIZE 1000\r\n250 HELP",
                        "221 2.0.0 Bye"},
                       received_));
  {
    TSMTPSend smtp;
    Prepare(smtp);
    ASSERT_TRUE(smtp.Login());
    EXPECT_TRUE(smtp.ESMTP());
    EXPECT_EQ(smtp.FullResult().Count(), 4);
    EXPECT_EQ(smtp.ResultString(), "250 HELP");
    EXPECT_EQ(smtp.ESMTPcap().Text(), "PIPELINING\r\nSIZE 1000\r\nHELP\r\n");
    EXPECT_TRUE(smtp.ESMTPSize());
    EXPECT_EQ(smtp.MaxSize(), 1000);
    EXPECT_EQ(smtp.FindCapability("size"), "SIZE 1000");
    EXPECT_EQ(smtp.FindCapability("AUTH"), "");
    EXPECT_FALSE(smtp.AuthDone());
    EXPECT_TRUE(smtp.Logout());
    EXPECT_EQ(smtp.ResultCode(), 221);
    EXPECT_EQ(smtp.EnhCode1() * 100 + smtp.EnhCode2() * 10 + smtp.EnhCode3(), 200);
  }
  peer_.Join();
  EXPECT_EQ(received_, "EHLO client.test\r\nQUIT\r\n");
}

TEST_F(SmtpSendTest, AServerRefusingEhloIsGreetedWithHeloAndNotAskedToAuthenticate) {
  peer_.Serve(
      Converse({"220 old peer", "500 5.5.1 Command unrecognized", "250 old peer"}, received_));
  {
    TSMTPSend smtp;
    Prepare(smtp);
    smtp.UserName = "tim";
    smtp.Password = "secret";
    ASSERT_TRUE(smtp.Login());
    EXPECT_FALSE(smtp.ESMTP());
    EXPECT_EQ(smtp.ESMTPcap().Count(), 0);
    EXPECT_FALSE(smtp.AuthDone());
  }
  peer_.Join();
  EXPECT_EQ(received_, "EHLO client.test\r\nHELO client.test\r\n");
}

TEST_F(SmtpSendTest, LoginFailsWithoutAGreetingOrAnAcceptedHello) {
  struct Case {
    const char *name;
    std::vector<std::string> replies;
  };
  const Case cases[] = {
      {"greeting refused", {"554 5.3.2 Service busy"}},
      {"both hellos refused", {"220 peer", "500 no EHLO", "501 no HELO either"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    std::string received;
    peer.Serve(Converse(c.replies, received));
    TSMTPSend smtp;
    smtp.TargetPort = peer.PortText();
    EXPECT_FALSE(smtp.Login());
    EXPECT_EQ(smtp.ResultString(), c.replies.back());
    smtp.Sock().CloseSocket();
    peer.Join();
  }
  TSMTPSend nobody;
  nobody.TargetPort = std::to_string(testing::FreeLoopbackPort());
  EXPECT_FALSE(nobody.Login());
  EXPECT_EQ(nobody.Sock().LastError(), 10061);
}

TEST_F(SmtpSendTest, TheBestOfferedAuthenticationIsTriedFirstAndTheNextWhenItFails) {
  const std::string crammd5Challenge = Base64Encode("<1896.697170952@postoffice.reston.mci.net>");
  struct Case {
    const char *name;
    std::string extensions;
    std::vector<std::string> authReplies;
    std::string authSent;
    bool authDone;
  };
  const Case cases[] = {
      {"LOGIN refused, then CRAM-MD5 (RFC 2195's example)",
       "250-AUTH LOGIN CRAM-MD5",
       {"334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "535 5.7.8 Bad credentials",
        "334 " + crammd5Challenge, "235 2.7.0 Ok"},
       "AUTH LOGIN\r\n" + Base64Encode("tim") + "\r\n" + Base64Encode("tanstaaftanstaaf") +
           "\r\nAUTH CRAM-MD5\r\ndGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n",
       true},
      {"the old AUTH= form when no AUTH line has a blank",
       "250-AUTH=LOGIN",
       {"334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 2.7.0 Ok"},
       "AUTH LOGIN\r\ndGlt\r\n" + Base64Encode("tanstaaftanstaaf") + "\r\n",
       true},
      {"an AUTH line wins over AUTH=",
       "250-AUTH=LOGIN\r\n250-AUTH PLAIN",
       {"235 2.7.0 Ok"},
       "AUTH PLAIN " + Base64Encode(std::string("\0tim\0tanstaaftanstaaf", 21)) + "\r\n",
       true},
      {"XOAUTH2 with the token as the password",
       "250-AUTH XOAUTH2",
       {"235 2.7.0 Ok"},
       "AUTH XOAUTH2 dXNlcj10aW0BYXV0aD1CZWFyZXIgdGFuc3RhYWZ0YW5zdGFhZgEB\r\n",
       true},
      {"a refused PLAIN does not fail the login",
       "250-AUTH PLAIN",
       {"535 5.7.8 Bad credentials"},
       "AUTH PLAIN " + Base64Encode(std::string("\0tim\0tanstaaftanstaaf", 21)) + "\r\n",
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    std::string received;
    std::vector<std::string> replies = {"220 peer", "250-peer\r\n" + c.extensions + "\r\n250 HELP"};
    replies.insert(replies.end(), c.authReplies.begin(), c.authReplies.end());
    peer.Serve(Converse(replies, received));
    {
      TSMTPSend smtp;
      smtp.TargetPort = peer.PortText();
      smtp.SystemName = "client.test";
      smtp.UserName = "tim";
      smtp.Password = "tanstaaftanstaaf";
      EXPECT_TRUE(smtp.Login());
      EXPECT_EQ(smtp.AuthDone(), c.authDone);
    }
    peer.Join();
    EXPECT_EQ(received, "EHLO client.test\r\n" + c.authSent);
  }
}

TEST_F(SmtpSendTest, EnvelopeCarriesSizeAndNotificationsAndRefusesAddressesWithLineBreaks) {
  peer_.Serve(Converse({"220 peer", "250-peer\r\n250-DSN\r\n250 SIZE 35882577", "250 2.1.0 Ok",
                        "250 2.1.5 Ok", "250 2.1.5 Ok"},
                       received_));
  {
    TSMTPSend smtp;
    Prepare(smtp);
    ASSERT_TRUE(smtp.Login());
    EXPECT_EQ(smtp.MaxSize(), 35882577);
    smtp.DeliveryStatusNotification.set(dsnFailure).set(dsnDelay);
    EXPECT_FALSE(smtp.MailFrom("a@x\r\nRCPT TO:<evil@y>", 5000));
    EXPECT_TRUE(smtp.MailFrom("a@x", 5000));
    EXPECT_FALSE(smtp.MailTo("b@y\nDATA"));
    EXPECT_TRUE(smtp.MailTo("b@y"));
    EXPECT_EQ(smtp.EnhCode3(), 5);
    smtp.DeliveryStatusNotification.reset();
    EXPECT_TRUE(smtp.MailTo("c@z"));
  }
  peer_.Join();
  EXPECT_EQ(received_, "EHLO client.test\r\n"
                       "MAIL FROM:<a@x> SIZE=5000 RET=FULL\r\n"
                       "RCPT TO:<b@y> NOTIFY=FAILURE,DELAY ORCPT=rfc822;b@y\r\n"
                       "RCPT TO:<c@z>\r\n");
}

TEST_F(SmtpSendTest, DataDoublesLeadingDotsAndGoesInBatchesUnder1500Bytes) {
  runtime::TStringList lines;
  lines.Add(".");
  lines.Add("..two");
  lines.Add("a . inside");
  std::string expected = "..\r\n...two\r\na . inside\r\n";
  while (expected.size() < 5000) {
    const std::string line(70, static_cast<char>('a' + lines.Count() % 26));
    lines.Add(line);
    expected += line + "\r\n";
  }
  expected += ".\r\n";
  peer_.Serve(Converse({"220 peer", "250 peer", "354 Go ahead", "250 2.0.0 Queued"}, received_));
  std::vector<int> writes;
  {
    TSMTPSend smtp;
    Prepare(smtp);
    ASSERT_TRUE(smtp.Login());
    smtp.Sock().OnMonitor = [&writes](TBlockSocket *, bool writing, const void *, int length) {
      if (writing)
        writes.push_back(length);
    };
    EXPECT_TRUE(smtp.MailData(lines));
    EXPECT_EQ(smtp.ResultString(), "250 2.0.0 Queued");
  }
  peer_.Join();
  EXPECT_EQ(received_, "EHLO client.test\r\nDATA\r\n" + expected);
  ASSERT_GE(writes.size(), 6u); // DATA, four batches at least, the closing dot
  EXPECT_EQ(writes.back(), 3);
  int total = 0;
  for (size_t i = 1; i + 1 < writes.size(); ++i) {
    EXPECT_LT(writes[i], 1500);
    total += writes[i];
  }
  EXPECT_EQ(total + 3, static_cast<int>(expected.size()));
}

TEST_F(SmtpSendTest, AutoTlsUpgradesWithStartTlsAndGreetsAgain) {
  DefaultTLSPluginScope plugin(PluginClass<PassThroughSSL>());
  struct Case {
    const char *name;
    bool autoTLS;
    std::vector<std::string> replies;
    std::string sent;
    bool login;
    std::string capabilities;
  };
  const Case cases[] = {
      {"upgraded, then the new extensions",
       true,
       {"220 peer", "250-peer\r\n250 STARTTLS", "220 2.0.0 Ready to start TLS",
        "250-peer\r\n250 AUTH PLAIN", "235 2.7.0 Ok"},
       "EHLO client.test\r\nSTARTTLS\r\nEHLO client.test\r\nAUTH PLAIN AHRpbQBzZWNyZXQ=\r\n",
       true,
       "AUTH PLAIN\r\n"},
      {"STARTTLS refused",
       true,
       {"220 peer", "250-peer\r\n250 STARTTLS", "454 4.7.0 TLS not available"},
       "EHLO client.test\r\nSTARTTLS\r\n",
       false,
       "STARTTLS\r\n"},
      {"not asked for",
       false,
       {"220 peer", "250-peer\r\n250 STARTTLS"},
       "EHLO client.test\r\n",
       true,
       "STARTTLS\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    std::string received;
    peer.Serve(Converse(c.replies, received));
    {
      TSMTPSend smtp;
      smtp.TargetPort = peer.PortText();
      smtp.SystemName = "client.test";
      smtp.UserName = "tim";
      smtp.Password = "secret";
      smtp.AutoTLS = c.autoTLS;
      EXPECT_EQ(smtp.Login(), c.login);
      EXPECT_EQ(smtp.Sock().SSL().SSLEnabled, c.login && c.autoTLS);
      EXPECT_EQ(smtp.ESMTPcap().Text(), c.capabilities);
    }
    peer.Join();
    EXPECT_EQ(received, c.sent);
  }
}
} // namespace
} // namespace vekt::net
