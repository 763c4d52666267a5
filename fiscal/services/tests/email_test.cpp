// The e-mail hand-off of the fiscal component: through a linked mail
// component to a real SMTP server (aiosmtpd) on loopback, whose reading of
// the message Python's email package gives.

#include <gtest/gtest.h>

#include "fiscal/services/nfe_component.h"
#include "fiscal/services/tests/test_tools.h"
#include "net/mail.h"
#include "platform/testing/test_support.h"

#include <memory>
#include <vector>

namespace vekt::fiscal::services {
namespace {
namespace VEKT_UNITY_ID {
using testing::MessageOf;
using vekt::testing::ChildProcess;
using vekt::testing::CommandOutput;
using vekt::testing::ReadBytes;
using vekt::testing::ShellQuote;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

// Finds a part anywhere in the text, so the checks below do not depend on the order in which the
// server lists the fields.
bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

class EnviarEmailTest : public ::testing::Test {
protected:
  // The status is read inside the handler, at the moment of each change, so a short-lived stEmail
  // is still recorded.
  void SetUp() override {
    nfe_.OnStatusChange = [this](runtime::TComponent &) { status_.push_back(nfe_.Status()); };
  }
  TVektNFe nfe_;
  std::vector<TStatusNFe> status_;
};

TEST_F(EnviarEmailTest, WithoutAMailComponentItRefusesAndGoesBackToIdle) {
  // The status moves to stEmail before the missing component is noticed, so the way out through
  // the exception must also restore stIdle.
  EXPECT_EQ(MessageOf([&] { nfe_.EnviarEmail("a@example.com", "NF-e"); }),
            "Componente VektMail não associado");
  EXPECT_EQ(status_, (std::vector<TStatusNFe>{TStatusNFe::stEmail, TStatusNFe::stIdle}));
}

TEST_F(EnviarEmailTest, AMailComponentThatGoesIsForgotten) {
  auto mail = std::make_unique<net::TVektMail>();
  net::TVektMail other;
  nfe_.SetMAIL(mail.get());
  EXPECT_EQ(nfe_.MAIL(), mail.get());
  {
    // Declared in an inner scope so that it is destroyed after the link has moved back to mail;
    // its end must not clear a link that is no longer its own.
    net::TVektMail passing;
    nfe_.SetMAIL(&passing);
    nfe_.SetMAIL(mail.get());
  } // a mail component no longer linked goes: the link stays
  EXPECT_EQ(nfe_.MAIL(), mail.get());
  mail.reset();
  EXPECT_EQ(nfe_.MAIL(), nullptr);
}

TEST_F(EnviarEmailTest, TheMessageReachesTheServer) {
  TempFolder inbox, files;
  const int port = vekt::testing::FreeLoopbackPort();
  // Checked first so that a missing Python module is reported as such and not as a server that
  // does not start.
  ASSERT_EQ(std::system("/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null"), 0)
      << "/usr/bin/python3 has no aiosmtpd (Debian package python3-aiosmtpd, scripts/test)";
  ChildProcess server(
      {"/usr/bin/python3", VEKT_SMTP_PEER, "serve", std::to_string(port), inbox.Path()},
      inbox.Path() + "/server.log");
  // The child needs time to open its port, and a message sent earlier could be refused. On failure
  // the server's own log is shown.
  ASSERT_TRUE(server.WaitForTcpPort(port)) << ReadBytes(inbox.Path() + "/server.log");

  net::TVektMail mail;
  mail.SetHost("127.0.0.1");
  mail.SetPort(std::to_string(port));
  mail.From = "loja@example.com";
  mail.IsHTML = true;
  mail.TimeOut = 10000;
  nfe_.SetMAIL(&mail);

  runtime::TStringList mensagem, cc, anexos, replyTo, bcc;
  mensagem.SetText("<p>Ol\xE1, <b>cliente</b></p>"); // Windows-1252
  cc.Add("copia@example.com");
  replyTo.Add("vendas@example.com");
  bcc.Add("oculta@example.com");
  const std::string danfe = files.Path() + "/danfe.pdf";
  WriteBytes(danfe, "%PDF-1.4 danfe");
  anexos.Add(danfe);
  runtime::TMemoryStream xml(std::string("<nfeProc/>"));
  nfe_.EnviarEmail("cliente@example.com", "NF-e 123", &mensagem, &cc, &anexos, &xml, "123-nfe.xml",
                   &replyTo, &bcc);
  EXPECT_EQ(status_, (std::vector<TStatusNFe>{TStatusNFe::stEmail, TStatusNFe::stIdle}));

  const std::string read = ReadBytes(inbox.Path() + "/1.txt");
  EXPECT_TRUE(Has(read, "To: 'cliente@example.com'")) << read;
  EXPECT_TRUE(Has(read, "Cc: 'copia@example.com'")) << read;
  EXPECT_TRUE(Has(read, "Reply-To: 'vendas@example.com'")) << read;
  EXPECT_TRUE(Has(read, "Subject: 'NF-e 123'")) << read;
  EXPECT_TRUE(Has(read, "oculta@example.com")) << read; // in the envelope only
  // An HTML message goes out with a plain text part as well, in which the tags are gone and the
  // accented letter is kept.
  EXPECT_TRUE(Has(read, "text/plain inline bom 'Ol\\xe1, cliente")) << read;
  EXPECT_TRUE(Has(read, "text/html inline bom '<p>Ol\\xe1, <b>cliente</b></p>")) << read;
  EXPECT_TRUE(Has(read, "name='123-nfe.xml' bytes=10")) << read;
  EXPECT_TRUE(Has(read, "name='danfe.pdf' bytes=14")) << read;
}
} // namespace VEKT_UNITY_ID
} // namespace
} // namespace vekt::fiscal::services
