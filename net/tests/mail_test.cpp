/*
 * Drives TVektMail from a filled message to what a server receives. Delivery tests start a Python
 * SMTP server, send to it and compare the text summary it leaves in an inbox folder; failure and
 * protocol tests use a ScriptedPeer with canned replies and compare the raw commands. Layout tests
 * build the message without a network and let the same Python script read it back. The fixture
 * keeps the server process, a scratch folder and the recorded status events, and waits for mail
 * threads before it goes away.
 */
#include <gtest/gtest.h>

#include "net/mail.h"

#include "net/tests/peer.h"
#include "net/tests/tls_fixtures.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/files.h"
#include "platform/runtime/synchronize.h"
#include "platform/testing/test_support.h"

#include <memory>
#include <string>
#include <vector>

namespace vekt::net {
namespace {
using testing::ChildProcess;
using testing::Converse;
using testing::ScriptedPeer;
using vekt::testing::CommandOutput;
using vekt::testing::MessageOf;
using vekt::testing::ReadBytes;
using vekt::testing::ShellQuote;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

// The one script plays two parts, chosen by its first argument: "serve" runs the SMTP server and
// "read" describes a saved message.
const std::string kPeerScript = VEKT_TEST_DATA "/smtp_peer.py";

// The system interpreter: the one on PATH may lack aiosmtpd.
std::string PythonReads(const std::string &file) {
  return CommandOutput("/usr/bin/python3 " + ShellQuote(kPeerScript) + " read " + ShellQuote(file));
}

// Indexed by the numeric value of TMailStatus, so the order here must follow that enum; a status
// added in the middle would shift the names after it.
const char *const kStatusNames[] = {"StartProcess", "ConfigHeaders", "AddingMimeParts", "LoginSMTP",
                                    "StartSends",   "SendTo",        "SendCC",          "SendBCC",
                                    "SendReplyTo",  "SendData",      "LogoutSMTP",      "Done",
                                    "Error"};

class MailTest : public ::testing::Test {
protected:
  // The handler set by Record writes into this fixture, so sends still running must end before its
  // members are destroyed, also when a test stopped early.
  void TearDown() override { WaitForMailThreads(); }

  // aiosmtpd on a free port; its messages land in \p inbox.
  void StartServer(const TempFolder &inbox, std::vector<std::string> options = {}) {
    port_ = testing::FreeLoopbackPort();
    // Tried before the launch so that a missing package is reported by name instead of as a port
    // that never opens.
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null"), 0)
        << "/usr/bin/python3 has no aiosmtpd (Debian package python3-aiosmtpd, scripts/test)";
    std::vector<std::string> argv = {"/usr/bin/python3", kPeerScript, "serve",
                                     std::to_string(port_), inbox.Path()};
    argv.insert(argv.end(), options.begin(), options.end());
    // Held in a member because the server has to outlive this call. In a loop, assigning the new
    // process drops the previous one.
    server_ = std::make_unique<ChildProcess>(argv, inbox.File("server.log"));
    // A client connecting before the server listens would be refused, so the wait has to come
    // before the first send. The log is attached because the server's own error is found there.
    ASSERT_TRUE(server_->WaitForTcpPort(port_)) << ReadBytes(inbox.File("server.log"));
  }

  void Point(TVektMail &mail, int port) {
    mail.SetHost("127.0.0.1");
    mail.SetPort(std::to_string(port));
    // Fixed so that tests reading the raw conversation can expect exactly "EHLO client.test".
    mail.SmtpClient().SystemName = "client.test";
    mail.TimeOut = 10000;
  }

  // Records each status as "subject:status" and whether it ran on the main thread.
  void Record(TVektMail &mail) {
    // The subject prefix tells apart the events of several sends made from one object. The thread
    // flag is only ever raised, so one call off the main thread is enough to show at the end.
    mail.OnMailProcess = [this](TVektMail &sender, TMailStatus status) {
      events_.push_back(sender.Subject + ":" + kStatusNames[status]);
      if (!runtime::IsMainThread())
        offMainThread_ = true;
    };
  }

  TempFolder folder_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> server_;
  std::vector<std::string> events_;
  bool offMainThread_ = false;
};

// A filled message: two To entries and a named one, a copy, a blind copy, a
// reply-to, both bodies, an inline logo, a file and a stream attachment.
void FillMessage(TVektMail &mail, const TempFolder &folder) {
  mail.From = "loja@vekt.test";
  mail.FromName = "Loja São João";
  mail.Subject = "NF-e nº 123 – emitida";
  mail.AddToRecipient("ana@cliente.test", "Ana");
  // One call with two addresses and stray blanks: it must become two trimmed recipients.
  mail.AddToRecipient(" bia@cliente.test; caio@cliente.test ");
  mail.AddCCRecipient("contador@escritorio.test");
  mail.AddBCCRecipient("arquivo@vekt.test");
  mail.AddReplyToAddress("vendas@vekt.test");
  mail.IsHTML = true;
  // "Logo.png" differs in case from the attachment's "logo.png", so the content ID is given only
  // if the search ignores case.
  mail.MessageBody.Add("<p>Segue a nota <img src=\"CID:Logo.png\"></p>");
  mail.PlainTextBody.Add("Segue a nota.");
  mail.PlainTextBody.Add("Atenção: não responda.");
  std::string logo = "\x89PNG\r\n\x1A\n";
  // Since 7 and 256 share no factor, i * 7 passes through all 256 byte values, NUL included, which
  // shows up any transfer that is not binary-clean. With the 8 signature bytes the file has 608.
  for (int i = 0; i < 600; ++i)
    logo += static_cast<char>(i * 7);
  WriteBytes(folder.File("logo.png"), logo);
  WriteBytes(folder.File("nota.xml"), "<NFe>São</NFe>");
  mail.AddAttachment(folder.File("logo.png"), "logo.png", makInline);
  mail.AddAttachment(folder.File("nota.xml"), "", makAttachment);
  // The length is explicit because the text holds a NUL, where a plain C string would stop. The
  // visible characters make 11 bytes; the twelfth is the literal's own terminator.
  runtime::TMemoryStream pdf(std::string("%PDF-1.4\n\0\xFF", 12));
  pdf.SetPosition(5); // the whole stream goes, wherever it stands
  mail.AddAttachmentFromStream(&pdf, "danfe.pdf", makAttachment);
}

TEST_F(MailTest, AMessageSentWithEachLoginArrivesAsPythonReadsIt) {
  for (const char *mechanism : {"PLAIN", "LOGIN"}) {
    SCOPED_TRACE(mechanism);
    // A new folder per mechanism, so "1.txt" is the message of this pass and not one left by the
    // previous pass.
    TempFolder inbox;
    StartServer(inbox, {"--auth", mechanism});
    TVektMail mail;
    Point(mail, port_);
    mail.SetUsername("loja");
    mail.SetPassword("s3nha");
    FillMessage(mail, folder_);
    Record(mail);
    mail.SendMail();
    // The blind copy is in the envelope's recipients but in no header. The escapes such as \\xe3
    // are Python's way of printing the decoded characters, not bytes of the message.
    EXPECT_EQ(
        ReadBytes(inbox.File("1.txt")),
        "mail from: loja@vekt.test\n"
        "rcpt to: ana@cliente.test,bia@cliente.test,caio@cliente.test,"
        "contador@escritorio.test,arquivo@vekt.test\n"
        "login: " +
            std::string(mechanism) +
            " loja accepted\n"
            "tls: no\n"
            "From: 'Loja S\\xe3o Jo\\xe3o <loja@vekt.test>'\n"
            "To: 'Ana <ana@cliente.test>, bia@cliente.test, caio@cliente.test'\n"
            "Cc: 'contador@escritorio.test'\n"
            "Reply-To: 'vendas@vekt.test'\n"
            "Subject: 'NF-e n\\xba 123 \\u2013 emitida'\n"
            "X-mailer: 'VektNet - VektMail'\n"
            "multipart/alternative\n"
            "  text/plain inline bom 'Segue a nota.\\r\\nAten\\xe7\\xe3o: n\\xe3o "
            "responda.\\r\\n'\n"
            "  multipart/related\n"
            "    text/html inline bom '<p>Segue a nota <img src=\"CID:Logo.png\"></p>\\r\\n'\n"
            "    image/png inline name='logo.png' id=<logo.png> bytes=608\n"
            "    text/xml attachment name='nota.xml' bytes=14\n"
            "    application/pdf attachment name='danfe.pdf' bytes=12\n");
    EXPECT_EQ(ReadBytes(inbox.File("1.logo.png")), ReadBytes(folder_.File("logo.png")));
    // The file was written as UTF-8, 15 bytes with ã taking two. A text attachment arrives with ã
    // as the single byte E3, hence bytes=14 above, while the PNG and the PDF must come through
    // unchanged.
    EXPECT_EQ(ReadBytes(inbox.File("1.nota.xml")), "<NFe>S\xE3o</NFe>");
    EXPECT_EQ(ReadBytes(inbox.File("1.danfe.pdf")), std::string("%PDF-1.4\n\0\xFF", 12));
    // The message has a reply-to address, yet no SendReplyTo event is expected: eleven events in
    // this exact order.
    EXPECT_EQ(events_, (std::vector<std::string>{
                           "NF-e nº 123 – emitida:StartProcess",
                           "NF-e nº 123 – emitida:ConfigHeaders",
                           "NF-e nº 123 – emitida:AddingMimeParts",
                           "NF-e nº 123 – emitida:LoginSMTP",
                           "NF-e nº 123 – emitida:StartSends",
                           "NF-e nº 123 – emitida:SendTo",
                           "NF-e nº 123 – emitida:SendCC",
                           "NF-e nº 123 – emitida:SendBCC",
                           "NF-e nº 123 – emitida:SendData",
                           "NF-e nº 123 – emitida:LogoutSMTP",
                           "NF-e nº 123 – emitida:Done",
                       }));
    // The fixture is shared by both passes; without this the second comparison would also see the
    // first pass's events.
    events_.clear();
    // Sent and cleared: server settings and the sender stay.
    EXPECT_EQ(mail.Subject, "");
    EXPECT_EQ(mail.MimeMessage().Header().ToList.Count(), 0);
    EXPECT_EQ(mail.AttachmentList.Count(), 0);
    EXPECT_EQ(mail.BlindCopyList.Count() + mail.ReplyToList.Count(), 0);
    EXPECT_EQ(mail.MessageBody.Count() + mail.PlainTextBody.Count(), 0);
    EXPECT_EQ(mail.From, "loja@vekt.test");
    EXPECT_EQ(mail.Host(), "127.0.0.1");
  }
}
TEST_F(MailTest, TlsFromTheConnectOrThroughStartTlsCarriesTheLogin) {
  const testing::TlsFixtures &pki = testing::Fixtures();
  struct Case {
    const char *name;
    std::vector<std::string> serverOptions;
    bool setSSL, setTLS;
    std::string ca;
    std::string error; // empty: the message arrives under TLS
  };
  // Shared by all four cases: the server offers login under TLS with this certificate and key. The
  // implicit variant adds one flag, so TLS then starts at connect instead of after a command.
  const std::vector<std::string> startTLS = {"--auth", "PLAIN", "--tls", pki.File("server.pem"),
                                             pki.File("server.key")};
  std::vector<std::string> implicitTLS = startTLS;
  implicitTLS.push_back("--implicit-tls");
  // The two failures surface at different steps. A server that insists on STARTTLS refuses at MAIL
  // FROM, because the missing login does not stop the send by itself. A certificate from an
  // unknown authority breaks the handshake, so it is reported as a failed login.
  const Case cases[] = {
      {"STARTTLS", startTLS, false, true, "ca.pem", ""},
      {"TLS from the connect", implicitTLS, true, false, "ca.pem", ""},
      {"a server that requires STARTTLS, not asked for", startTLS, false, false, "ca.pem",
       "SMTP Error: Unable to send MailFrom.\r\n530 Must issue a STARTTLS command first"},
      {"a server certificate of another authority", implicitTLS, true, false, "otherca.pem",
       "SMTP Error: Unable to Login.\r\n10091 - "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder inbox;
    StartServer(inbox, c.serverOptions);
    TVektMail mail;
    Point(mail, port_);
    mail.SetUsername("loja");
    mail.SetPassword("s3nha");
    mail.SetSSL = c.setSSL;
    mail.SetTLS = c.setTLS;
    // Pins the protocol version, which is why the summary can be expected to say exactly "tls:
    // TLSv1.2".
    mail.SSLType = LT_TLSv1_2;
    TCustomSSL &ssl = mail.SmtpClient().Sock().SSL();
    ssl.VerifyCert = true; // the server's certificate is checked against the test CA
    ssl.SetCertCAFile(pki.File(c.ca));
    ssl.SNIHost = "localhost";
    mail.From = "loja@vekt.test";
    mail.Subject = "Sob TLS";
    mail.AddToRecipient("ana@cliente.test");
    mail.PlainTextBody.Add("Oi");
    if (!c.error.empty()) {
      const std::string message = MessageOf<runtime::Exception>([&] { mail.SendMail(); });
      // Only the start is compared, since the text after "10091 - " comes from the TLS side.
      EXPECT_TRUE(message.starts_with(c.error)) << message;
      // No message was delivered, so there is no "1.txt" to check.
      continue;
    }
    mail.SendMail();
    const std::string arrived = ReadBytes(inbox.File("1.txt"));
    EXPECT_TRUE(arrived.starts_with("mail from: loja@vekt.test\n"
                                    "rcpt to: ana@cliente.test\n"
                                    "login: PLAIN loja accepted\n"
                                    "tls: TLSv1.2\n"))
        << arrived;
    EXPECT_NE(arrived.find("Subject: 'Sob TLS'"), std::string::npos);
  }
}

TEST_F(MailTest, TheLayoutFollowsTheBodiesAndTheHtmlSwitch) {
  WriteBytes(folder_.File("logo.png"), "PNG");
  struct Case {
    const char *name;
    bool isHTML;
    std::vector<std::string> plain, html;
    TMailAttachmentKind logo;
    std::string tree;
  };
  // One body gives multipart/mixed with the file beside it. Two bodies give multipart/alternative,
  // with the HTML and the file together in multipart/related. The content ID depends on an HTML
  // body that is switched on and names the file, not on the attachment kind: the HTML-only case
  // has an ID although its logo is makAttachment.
  const Case cases[] = {
      {"plain text only",
       false,
       {"Oi"},
       {},
       makAttachment,
       "multipart/mixed\n"
       "  text/plain inline bom 'Oi\\r\\n'\n"
       "  image/png attachment name='logo.png' bytes=3\n"},
      {"HTML off: its body is left out",
       false,
       {"Oi"},
       {"<img src=\"cid:logo.png\">"},
       makInline,
       "multipart/mixed\n"
       "  text/plain inline bom 'Oi\\r\\n'\n"
       "  image/png inline name='logo.png' bytes=3\n"},
      {"HTML only",
       true,
       {},
       {"<img src=\"cid:logo.png\">"},
       makAttachment,
       "multipart/mixed\n"
       "  text/html inline bom '<img src=\"cid:logo.png\">\\r\\n'\n"
       "  image/png attachment name='logo.png' id=<logo.png> bytes=3\n"},
      {"both: alternative, the HTML related to its images",
       true,
       {"Oi"},
       {"<img src=\"cid:logo.png\">"},
       makInline,
       "multipart/alternative\n"
       "  text/plain inline bom 'Oi\\r\\n'\n"
       "  multipart/related\n"
       "    text/html inline bom '<img src=\"cid:logo.png\">\\r\\n'\n"
       "    image/png inline name='logo.png' id=<logo.png> bytes=3\n"},
      {"an image the HTML does not name has no content ID",
       true,
       {},
       {"<p>Oi</p>"},
       makInline,
       "multipart/mixed\n"
       "  text/html inline bom '<p>Oi</p>\\r\\n'\n"
       "  image/png inline name='logo.png' bytes=3\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TVektMail mail;
    mail.From = "loja@vekt.test";
    mail.IsHTML = c.isHTML;
    for (const std::string &line : c.plain)
      mail.PlainTextBody.Add(line);
    for (const std::string &line : c.html)
      mail.MessageBody.Add(line);
    // With an empty description the part takes the file's own name, as the expected trees show.
    mail.AddAttachment(folder_.File("logo.png"), "", c.logo);
    mail.BuildMimeMessage();
    // MessageBytes is filled by BuildMimeMessage, so the call above has to come first. Saving the
    // bytes lets Python parse them without an SMTP session.
    WriteBytes(folder_.File("message.eml"), mail.MessageBytes.DataString());
    // No recipient was added, so neither To nor Cc may appear, and an empty FromName leaves the
    // bare address.
    EXPECT_EQ(PythonReads(folder_.File("message.eml")),
              "From: 'loja@vekt.test'\nX-mailer: 'VektNet - VektMail'\n" + c.tree);
  }
}

TEST_F(MailTest, AWrongPasswordEndsAtMailFromWithTheServersReplyOnce) {
  TempFolder inbox;
  StartServer(inbox, {"--auth", "PLAIN"});
  TVektMail mail;
  Point(mail, port_);
  mail.SetUsername("loja");
  mail.SetPassword("errada");
  FillMessage(mail, folder_);
  Record(mail);
  std::string seen;
  // The handler runs before the exception leaves SendMail and finds raise already true; as it
  // leaves that alone, the caller gets the exception too.
  mail.OnMailException = [&seen](TVektMail &, const std::exception &error, bool &raise) {
    seen = error.what();
    EXPECT_TRUE(raise);
  };
  // The rejected login does not end the send; MAIL FROM does, with the server's 530. AuthDone is
  // what tells that the login failed. The reply must appear once in this text.
  const std::string expected =
      "SMTP Error: Unable to send MailFrom.\r\n530 5.7.0 Authentication required";
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { mail.SendMail(); }), expected);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(mail.LastSmtpError(), expected);
  EXPECT_FALSE(mail.SmtpClient().AuthDone());
  EXPECT_EQ(events_.back(), "NF-e nº 123 – emitida:Error");
  // A failed send clears the message just as a successful one does, so a retry by the caller has
  // to fill it again.
  EXPECT_EQ(mail.Subject, "");
  EXPECT_EQ(mail.AttachmentList.Count(), 0);
  EXPECT_FALSE(runtime::FileExists(inbox.File("1.txt")));
}

TEST_F(MailTest, EveryFailedTryAddsWhatTheServerSaidOnce) {
  ScriptedPeer peer;
  std::string received;
  // The peer serves two connections, matching the two attempts set below; with fewer attempts it
  // would still be expecting a client at Join. Both refuse in the greeting, yet the reply appears
  // once in the error, and LoginSMTP once in the events.
  peer.Serve(Converse({"554 5.3.2 Service busy"}, received), 2);
  TVektMail mail;
  Point(mail, peer.Port());
  mail.SetAttempts(2);
  mail.From = "loja@vekt.test";
  mail.Subject = "s";
  mail.AddToRecipient("ana@cliente.test");
  Record(mail);
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { mail.SendMail(); }),
            "SMTP Error: Unable to Login.\r\n554 5.3.2 Service busy");
  EXPECT_EQ(events_, (std::vector<std::string>{"s:StartProcess", "s:ConfigHeaders",
                                               "s:AddingMimeParts", "s:LoginSMTP", "s:Error"}));
  EXPECT_EQ(mail.MimeMessage().Header().ToList.Count(), 0);
  // The mail object is still alive here, so its socket is closed by hand to let the peer see the
  // connection end before Join.
  mail.SmtpClient().Sock().CloseSocket();
  peer.Join();
  EXPECT_EQ(received, ""); // greeted twice, never answered

  // No server at all: the socket's error is what there is to say.
  mail.SetPort(std::to_string(testing::FreeLoopbackPort()));
  mail.SetAttempts(1);
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { mail.SendMail(); }),
            "SMTP Error: Unable to Login.\r\n10061 - Connection refused");
  // An empty host is reported before any connection is tried, hence another text than the refusal
  // above.
  mail.SetHost("");
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { mail.SendMail(); }),
            "SMTP Error: Server not informed");
}

TEST_F(MailTest, DeliveryConfirmationNeedsTheServersDsn) {
  {
    ScriptedPeer peer;
    std::string received;
    peer.Serve(Converse({"220 peer", "250-peer\r\n250 SIZE 1000"}, received));
    {
      // The inner scope destroys the mail object, and with it the connection, before the peer is
      // joined.
      TVektMail mail;
      Point(mail, peer.Port());
      mail.DeliveryConfirmation = true;
      mail.From = "loja@vekt.test";
      mail.AddToRecipient("ana@cliente.test");
      EXPECT_EQ(MessageOf<runtime::Exception>([&] { mail.SendMail(); }),
                "SMTP Error: The SMTP Server does not support Delivery Status Notification");
    }
    peer.Join();
    EXPECT_EQ(received, "EHLO client.test\r\n"); // nothing after the login
  }
  ScriptedPeer peer;
  std::string received;
  // One reply per step: greeting, EHLO, MAIL FROM, RCPT TO, DATA, end of data and QUIT. DSN in the
  // EHLO answer is what lets the send go past the login this time.
  peer.Serve(Converse({"220 peer", "250-peer\r\n250 DSN", "250 2.1.0 Ok", "250 2.1.5 Ok",
                       "354 Go ahead", "250 2.0.0 Queued", "221 2.0.0 Bye"},
                      received));
  TVektMail mail;
  Point(mail, peer.Port());
  mail.DeliveryConfirmation = true;
  mail.ReadingConfirmation = true;
  mail.Priority = TMessPriority::MP_high;
  mail.From = "loja@vekt.test";
  mail.FromName = "Loja";
  mail.AddToRecipient("ana@cliente.test");
  // A line holding a lone dot ends the data in SMTP, so this body could cut the message short if
  // it were sent bare. The check at the end wants the real terminator followed directly by QUIT.
  mail.PlainTextBody.Add(".");
  mail.SendMail();
  peer.Join();
  // Only the commands up to DATA are compared whole; the headers are looked up one by one below,
  // since they do not all have fixed content.
  EXPECT_TRUE(received.starts_with(
      "EHLO client.test\r\n"
      "MAIL FROM:<loja@vekt.test> RET=FULL\r\n"
      "RCPT TO:<ana@cliente.test> NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;ana@cliente.test\r\n"
      "DATA\r\n"))
      << received;
  // MP_high is written as 1. Both confirmation headers name the sender, because the receipts go
  // back there.
  EXPECT_NE(received.find("X-Priority: 1\r\n"), std::string::npos);
  EXPECT_NE(received.find("Return-Receipt-To: \"Loja\" <loja@vekt.test>\r\n"
                          "Disposition-Notification-To: \"Loja\" <loja@vekt.test>\r\n"),
            std::string::npos);
  EXPECT_TRUE(received.ends_with("\r\n.\r\nQUIT\r\n"));
}

TEST_F(MailTest, AnAddressHoldingALineBreakIsRefusedBeforeConnecting) {
  struct Case {
    const char *name;
    std::function<void(TVektMail &)> set;
    std::string shown;
  };
  // SMTP commands and headers end at a line break, so an address holding one would start a new
  // command or header. CR alone, LF alone and the pair are all refused, and the error shows them
  // as [CR] and [LF] to keep its own text on one line.
  const Case cases[] = {
      {"sender", [](TVektMail &m) { m.From = "loja@vekt.test\r\nBcc: x@y"; },
       "loja@vekt.test[CR][LF]Bcc: x@y"},
      {"recipient", [](TVektMail &m) { m.AddToRecipient("ana@x\nRCPT TO:<y@z>"); },
       "ana@x[LF]RCPT TO:<y@z>"},
      {"named recipient", [](TVektMail &m) { m.AddToRecipient("ana@x", "Ana\r\nBcc: y@z"); },
       "\"Ana[CR][LF]Bcc: y@z\" <ana@x>"},
      {"copy", [](TVektMail &m) { m.AddCCRecipient("c@x\rRCPT TO:<y@z>"); },
       "c@x[CR]RCPT TO:<y@z>"},
      {"blind copy", [](TVektMail &m) { m.AddBCCRecipient("b@x\nDATA"); }, "b@x[LF]DATA"},
      {"reply-to", [](TVektMail &m) { m.AddReplyToAddress("r@x\nSubject: y"); },
       "r@x[LF]Subject: y"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TVektMail mail;
    Point(mail, testing::FreeLoopbackPort()); // a connection would fail differently
    mail.From = "loja@vekt.test";
    mail.AddToRecipient("ana@cliente.test");
    // Applied on top of a valid sender and recipient, so the odd address is the single reason to
    // fail; the sender case overwrites From.
    c.set(mail);
    EXPECT_EQ(MessageOf<runtime::Exception>([&] { mail.SendMail(); }),
              "SMTP Error: Address with a line break: \"" + c.shown + "\"");
    EXPECT_EQ(mail.MimeMessage().Header().ToList.Count(), 0);
  }
}

TEST_F(MailTest, AttachmentsAndSettingsFollowTheirRules) {
  // 17:05:09.123 UTC must come out as 140509123 in the generated name below, so this test needs
  // the process to run in a zone three hours behind UTC; it sets none itself.
  runtime::FakeClock clock(runtime::EncodeDateTime(2026, 12, 3, 17, 5, 9, 123));
  runtime::ScopedClock useClock(clock);
  TVektMail mail;
  EXPECT_EQ(mail.Attempts(), 3);
  EXPECT_EQ(mail.DefaultCharset, TMimeChar::UTF_8);
  EXPECT_EQ(mail.IDECharset, TMimeChar::CP1252);
  EXPECT_EQ(mail.SmtpClient().Sock().SSL().SSLType, LT_all);
  EXPECT_EQ(mail.ReplyToList.Delimiter(), ';');
  // Values below one are raised to one, as a send needs at least one try.
  mail.SetAttempts(0);
  EXPECT_EQ(mail.Attempts(), 1);
  mail.SetAttempts(5);
  EXPECT_EQ(mail.Attempts(), 5);

  EXPECT_EQ(MessageOf<runtime::Exception>([&] { mail.AddAttachment(folder_.File("none.pdf")); }),
            "Add Attachment: File not Exists.");
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { mail.AddAttachmentFromStream(nullptr, "x"); }),
            "Add Attachment: Access Violation.");
  bool handled = false;
  // Setting raise to false does not let the call go on as if it had worked: AddAttachment then
  // leaves with EAbort instead of the original error, and nothing is added to the list.
  mail.OnMailException = [&handled](TVektMail &, const std::exception &, bool &raise) {
    handled = true;
    raise = false;
  };
  EXPECT_EQ(MessageOf<runtime::EAbort>([&] { mail.AddAttachment(folder_.File("none.pdf")); }),
            "Operation aborted");
  EXPECT_TRUE(handled);
  EXPECT_EQ(mail.AttachmentList.Count(), 0);

  runtime::TMemoryStream stream("conteúdo");
  stream.SetPosition(3);
  // A blank name is replaced by one built from the time of day. The kind defaults to inline, and
  // the whole stream is copied although it stands at position 3.
  mail.AddAttachmentFromStream(&stream, " ");
  ASSERT_EQ(mail.AttachmentList.Count(), 1);
  EXPECT_EQ(mail.AttachmentList[0].NomeArquivo, "file_140509123"); // local time of day
  EXPECT_EQ(mail.AttachmentList[0].Descricao, "file_140509123");
  EXPECT_EQ(mail.AttachmentList[0].Dados.DataString(), "conteúdo");
  EXPECT_EQ(mail.AttachmentList[0].Disposicao, makInline);

  // For To, a comma separates entries but "|" does not, so "b@y|c@z" stays one entry; double
  // quotes protect the comma in "d,e@x" and are removed. For blind copies "|" does separate.
  mail.AddToRecipient(" a@x, b@y|c@z ");
  mail.AddToRecipient("\"d,e@x\",f@y");
  mail.AddCCRecipient("cc@x", "Ana");
  mail.AddBCCRecipient("a@x|b@y");
  EXPECT_EQ(mail.MimeMessage().Header().ToList.Text(), "a@x\r\nb@y|c@z\r\nd,e@x\r\nf@y\r\n");
  EXPECT_EQ(mail.MimeMessage().Header().CCList.Text(), "\"Ana\" <cc@x>\r\n");
  EXPECT_EQ(mail.BlindCopyList.Text(), "a@x\r\nb@y\r\n");
}

TEST_F(MailTest, AssignCopiesWhatAThreadedSendNeeds) {
  WriteBytes(folder_.File("nota.xml"), "<NFe/>");
  TVektMail from;
  from.SetHost("smtp.vekt.test");
  from.SetPort("587");
  from.SetUsername("u");
  from.SetPassword("p");
  from.SetSSL = true;
  from.SetTLS = true;
  from.SSLType = LT_TLSv1_2;
  from.DeliveryConfirmation = true;
  from.TimeOut = 1234;
  from.ReadingConfirmation = true;
  from.Priority = TMessPriority::MP_low;
  from.IsHTML = true;
  from.UseThread = true;
  from.SetAttempts(7);
  from.From = "f@x";
  from.FromName = "F";
  from.Subject = "S";
  from.DefaultCharset = TMimeChar::ISO_8859_1;
  from.SetTag(42);
  from.OnMailProcess = [](TVektMail &, TMailStatus) {};
  from.AddAttachment(folder_.File("nota.xml"), "nota", makAttachment);
  from.MessageBody.Add("<p/>");
  from.PlainTextBody.Add("p");
  from.AddReplyToAddress("r@x");
  from.AddBCCRecipient("b@x");
  from.AddToRecipient("t@x");
  from.AddCCRecipient("c@x");
  // Set straight on the header rather than through a TVektMail member, to show that header fields
  // are carried over as well.
  from.MimeMessage().Header().Organization = "Vekt";
  TVektMail to;
  to.Assign(from);
  // Joining distinct values in one comparison also catches two fields copied into each other's
  // place.
  EXPECT_EQ(to.Host() + to.Port() + to.Username() + to.Password(), "smtp.vekt.test587up");
  EXPECT_TRUE(to.SetSSL && to.SetTLS && to.DeliveryConfirmation && to.ReadingConfirmation);
  EXPECT_TRUE(to.IsHTML && to.UseThread);
  EXPECT_EQ(to.SSLType, LT_TLSv1_2);
  EXPECT_EQ(to.TimeOut, 1234);
  EXPECT_EQ(to.Priority, TMessPriority::MP_low);
  EXPECT_EQ(to.Attempts(), 7);
  EXPECT_EQ(to.From + to.FromName + to.Subject, "f@xFS");
  EXPECT_EQ(to.DefaultCharset, TMimeChar::ISO_8859_1);
  EXPECT_EQ(to.Tag(), 42);
  // Two handlers cannot be compared, so it is checked that one is set, not which.
  EXPECT_TRUE(static_cast<bool>(to.OnMailProcess));
  ASSERT_EQ(to.AttachmentList.Count(), 1);
  EXPECT_EQ(to.AttachmentList[0].Descricao, "nota");
  EXPECT_EQ(to.AttachmentList[0].Disposicao, makAttachment);
  EXPECT_EQ(to.AttachmentList[0].Dados.DataString(), "<NFe/>");
  EXPECT_EQ(to.MessageBody.Text() + to.PlainTextBody.Text(), "<p/>\r\np\r\n");
  EXPECT_EQ(to.ReplyToList.Text() + to.BlindCopyList.Text(), "r@x\r\nb@x\r\n");
  EXPECT_EQ(to.MimeMessage().Header().ToList.Text() + to.MimeMessage().Header().CCList.Text(),
            "t@x\r\nc@x\r\n");
  EXPECT_EQ(to.MimeMessage().Header().Organization, "Vekt");

  // Any component can be passed to Assign, so a source of another type has to be refused with an
  // error.
  base::TVektComponent other;
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { to.Assign(other); }), "Source must be TVektMail");
}

TEST_F(MailTest, ThreadedSendsRunOneAtATimeWithTheirEventsOnTheMainThread) {
  TempFolder inbox;
  StartServer(inbox);
  TVektMail mail;
  Point(mail, port_);
  mail.UseThread = true;
  Record(mail);
  std::vector<std::string> errors;
  mail.OnMailException = [this, &errors](TVektMail &sender, const std::exception &error, bool &) {
    errors.push_back(sender.Subject + ": " + error.what());
    if (!runtime::IsMainThread())
      offMainThread_ = true;
  };
  const std::string deadPort = std::to_string(testing::FreeLoopbackPort());
  for (const char *subject : {"primeira", "segunda", "terceira"}) {
    // The port changes for the third send alone. The first two must still reach the server, so a
    // send has to use the settings it was started with.
    if (std::string(subject) == "terceira")
      mail.SetPort(deadPort);
    mail.From = "loja@vekt.test";
    mail.Subject = subject;
    mail.AddToRecipient("ana@cliente.test");
    mail.PlainTextBody.Add(subject);
    mail.SendMail();              // never raises: the third one's error goes to the handler
    EXPECT_TRUE(events_.empty()); // its events wait for the main thread
    EXPECT_EQ(mail.Subject, subject);
    EXPECT_EQ(mail.MimeMessage().Header().ToList.Count(), 1);
    // Unlike a direct send, a threaded one leaves the object filled. Clearing it here, with the
    // send possibly still running, shows that the thread works on its own copy.
    mail.ClearMessage();
  }
  // Has to be called on the main thread: the waiting events are delivered there, and events_ and
  // errors are complete only afterwards.
  WaitForMailThreads();
  EXPECT_FALSE(offMainThread_);
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "terceira: SMTP Error: Unable to Login.\r\n10061 - Connection refused"}));
  // Each send's events together: the sends did not overlap.
  std::vector<std::string> order;
  // Folds neighbouring events of one subject into one entry. Overlapping sends would give
  // primeira, segunda, primeira and so more than three entries. The subjects hold no colon, so
  // cutting at the first one is exact.
  for (const std::string &event : events_) {
    const std::string subject = event.substr(0, event.find(':'));
    if (order.empty() || order.back() != subject)
      order.push_back(subject);
  }
  ASSERT_EQ(order.size(), 3u);
  // A full send here has nine events, the eleven of the filled message without SendCC and SendBCC.
  // The refused one has five: StartProcess, ConfigHeaders, AddingMimeParts, LoginSMTP and Error.
  EXPECT_EQ(events_.size(), 9u + 9u + 5u) << ::testing::PrintToString(events_);
  std::string arrived = ReadBytes(inbox.File("1.txt")) + ReadBytes(inbox.File("2.txt"));
  EXPECT_NE(arrived.find("Subject: 'primeira'"), std::string::npos);
  EXPECT_NE(arrived.find("Subject: 'segunda'"), std::string::npos);
}
} // namespace
} // namespace vekt::net
