/*
 * Speaks the client side of SMTP over one blocking socket. Login connects, checks the greeting,
 * learns the server's extensions and authenticates; MailFrom, MailTo for each recipient and
 * MailData then send one message, and Logout ends the session. Nearly every step goes through
 * Command, which sends a line and lets ReadReply replace the stored code, text and enhanced code,
 * so a reply must be used before the next command. What EHLO announced is kept apart and shapes
 * later commands, such as SIZE in MailFrom.
 */
#include "net/smtp_send.h"

#include "net/codecs.h"
#include "net/utilities.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <unistd.h>

namespace vekt::net {
static std::string HostName() {
  // The buffer is zeroed and its last byte withheld from the call, so the name is terminated even
  // when cut.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
    return "127.0.0.1";
  return name;
}

// False for empty text, which lets callers pass what it accepts to std::stoi without an exception
// for missing digits.
static bool IsDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A CR or LF inside an address would end the command early and let the rest
// of the address pass as commands of its own.
static bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

TSMTPSend::TSMTPSend() : SystemName(HostName()) {
  Timeout = 60000;
  TargetPort = "25";
  sock_.ConvertLineEnd = true;
  sock_.Owner = this;
}

int TSMTPSend::ReadReply() {
  fullResult_.Clear();
  std::string line;
  do {
    line = sock_.RecvLine(Timeout);
    resultString_ = line;
    fullResult_.Add(line);
  } while (sock_.LastError() == 0 && line.find('-') == 3);
  const std::string &first = fullResult_[0];
  const std::string code = first.substr(0, 3);
  resultCode_ = code.size() == 3 && IsDigits(code) ? std::stoi(code) : 0;
  DecodeEnhancedCode(first);
  return resultCode_;
}

// "250 2.1.5 Ok" gives 2, 1 and 5. The three fields are set only after all parts pass, so a reply
// without such a code leaves zeros and never a partial result. The limit of three digits keeps
// std::stoi in range.
void TSMTPSend::DecodeEnhancedCode(const std::string &line) {
  enhCode1_ = enhCode2_ = enhCode3_ = 0;
  std::string rest = line.size() > 4 ? line.substr(4) : "";
  const std::string mailClass = FetchRaw(rest, ".");
  const std::string subject = FetchRaw(rest, ".");
  const std::string detail = TextBeforeDelimiter(rest, " ");
  if (mailClass.size() != 1 || !IsDigits(mailClass) || mailClass == "0")
    return;
  if (!IsDigits(subject) || subject.size() > 3 || !IsDigits(detail) || detail.size() > 3)
    return;
  enhCode1_ = std::stoi(mailClass);
  enhCode2_ = std::stoi(subject);
  enhCode3_ = std::stoi(detail);
}

int TSMTPSend::Command(const std::string &command) {
  sock_.SendText(command + "\r\n");
  return ReadReply();
}

bool TSMTPSend::OpenConnection() {
  sock_.CloseSocket();
  // Port "0" lets the system pick the local port. Each later step runs only if the one before left
  // no socket error.
  sock_.BindAddress(IPInterface, "0");
  if (sock_.LastError() == 0)
    sock_.Connect(TargetHost, TargetPort);
  if (sock_.LastError() == 0 && FullSSL)
    sock_.StartTLS();
  return sock_.LastError() == 0;
}

bool TSMTPSend::SayEhlo() {
  const int code = Command("EHLO " + SystemName);
  return code >= 250 && code <= 259;
}

bool TSMTPSend::SayHelo() {
  const int code = Command("HELO " + SystemName);
  return code >= 250 && code <= 259;
}

void TSMTPSend::ReadCapabilities() {
  esmtpCap_.Clear();
  for (int i = 1; i < fullResult_.Count(); ++i)
    esmtpCap_.Add(fullResult_[i].size() > 4 ? fullResult_[i].substr(4) : "");
}

std::string TSMTPSend::FindCapability(const std::string &name) const {
  const int index = IndexOfPrefix(name, esmtpCap_);
  return index < 0 ? "" : esmtpCap_[index];
}

bool TSMTPSend::Login() {
  // A reply of the previous connection must not pass for this one's.
  resultCode_ = 0;
  resultString_.clear();
  fullResult_.Clear();
  esmtp_ = true;
  authDone_ = false;
  esmtpCap_.Clear();
  esmtpSize_ = false;
  maxSize_ = 0;
  // With FullSSL the TLS handshake has already happened here, so the 220 greeting arrives
  // encrypted.
  if (!OpenConnection() || ReadReply() != 220)
    return false;
  if (!SayEhlo()) {
    esmtp_ = false;
    if (!SayHelo())
      return false;
  }
  // After HELO there is no extension list, so neither STARTTLS nor authentication is tried and
  // AuthDone stays false even with a user name set.
  if (!esmtp_)
    return true;
  ReadCapabilities();
  if (!FullSSL && AutoTLS && !FindCapability("STARTTLS").empty()) {
    if (!StartTLSCommand())
      return false;
    SayEhlo(); // what the server offers under TLS replaces what it offered before
    ReadCapabilities();
  }
  if (!UserName.empty() || !Password.empty()) {
    // Some servers announce the methods as "AUTH=" instead of "AUTH ". The text is upper-cased so
    // the searches below match in any case.
    std::string auth = FindCapability("AUTH ");
    if (auth.empty())
      auth = FindCapability("AUTH=");
    auth = runtime::UpperCase(auth);
    const auto offered = [&auth](std::string_view method) {
      return auth.find(method) != std::string::npos;
    };
    // The methods are tried in this order until one succeeds. If all fail, Login still returns
    // true, and the caller has to look at AuthDone.
    if (offered("PLAIN") && !authDone_)
      authDone_ = AuthPlain();
    if (offered("LOGIN") && !authDone_)
      authDone_ = AuthLogin();
    if (offered("CRAM-MD5") && !authDone_)
      authDone_ = AuthCramMD5();
    if (offered("XOAUTH2") && !authDone_)
      authDone_ = AuthXOAuth2();
  }
  const std::string size = FindCapability("SIZE");
  if (!size.empty()) {
    esmtpSize_ = true;
    // "SIZE 1000" yields 1000. A bare "SIZE" yields 0, meaning no stated limit, yet still lets
    // MailFrom send the size.
    maxSize_ = runtime::StrToIntDef(size.size() > 5 ? size.substr(5) : "", 0);
  }
  return true;
}

bool TSMTPSend::Logout() {
  const bool done = Command("QUIT") == 221;
  // The socket closes whatever the server answered.
  sock_.CloseSocket();
  return done;
}

bool TSMTPSend::StartTLSCommand() {
  if (FindCapability("STARTTLS").empty())
    return false;
  if (Command("STARTTLS") == 220 && sock_.LastError() == 0)
    sock_.StartTLS();
  // A refused command leaves the socket without an error, so the TLS state is checked as well.
  return sock_.LastError() == 0 && sock_.SSL().SSLEnabled;
}

bool TSMTPSend::AuthPlain() {
  // The layout is NUL, user, NUL, password. The first NUL is built by count because a "\0" literal
  // would convert to an empty string.
  const std::string credentials = std::string(1, '\0') + UserName + '\0' + Password;
  return Command("AUTH PLAIN " + Base64Encode(credentials)) == 235;
}

bool TSMTPSend::AuthLogin() {
  // The server asks twice with 334, first for the user and then for the password; any other reply
  // stops before the password is sent.
  if (Command("AUTH LOGIN") != 334 || Command(Base64Encode(UserName)) != 334)
    return false;
  return Command(Base64Encode(Password)) == 235;
}

bool TSMTPSend::AuthCramMD5() {
  if (Command("AUTH CRAM-MD5") != 334)
    return false;
  const std::string challenge =
      Base64Decode(resultString_.size() > 4 ? resultString_.substr(4) : "");
  // The password is the HMAC key and the decoded challenge the message, so the password itself is
  // not sent.
  const std::string digest = BytesToLowerHex(HMACMD5(challenge, Password));
  return Command(Base64Encode(UserName + " " + digest)) == 235;
}

bool TSMTPSend::AuthXOAuth2() {
  const std::string token = "user=" + UserName +
                            "\x01"
                            "auth=Bearer " +
                            Password + "\x01\x01";
  return Command("AUTH XOAUTH2 " + Base64Encode(token)) == 235;
}

bool TSMTPSend::MailFrom(const std::string &address, int size) {
  if (HasLineBreak(address))
    return false;
  std::string command = "MAIL FROM:<" + address + ">";
  if (esmtpSize_ && size > 0)
    command += " SIZE=" + std::to_string(size);
  if (DeliveryStatusNotification.any())
    command += " RET=FULL";
  // Any 2xx code counts as accepted: 250 / 100 is 2, 550 / 100 is 5.
  return Command(command) / 100 == 2;
}

bool TSMTPSend::MailTo(const std::string &address) {
  if (HasLineBreak(address))
    return false;
  std::string command = "RCPT TO:<" + address + ">";
  if (DeliveryStatusNotification.any()) {
    std::string notify;
    const char *names[] = {"SUCCESS", "FAILURE", "DELAY"}; // in the order of the events
    // The events index both the bit set and the names. With failure and delay set, this builds
    // "FAILURE,DELAY".
    for (int event = dsnSucecess; event <= dsnDelay; ++event)
      if (DeliveryStatusNotification.test(event))
        notify += (notify.empty() ? "" : ",") + std::string(names[event]);
    command += " NOTIFY=" + notify + " ORCPT=rfc822;" + address;
  }
  return Command(command) / 100 == 2;
}

bool TSMTPSend::MailData(const runtime::TStringList &lines) {
  if (Command("DATA") != 354)
    return false;
  // Batches keep the number of writes down without holding a large message
  // twice in memory.
  constexpr size_t kBatch = 1500;
  std::string batch;
  for (const std::string &line : lines) {
    // A line holding just "." would end the message early, so a leading dot is doubled: ".a"
    // travels as "..a".
    const std::string wire = (line.starts_with('.') ? "." : "") + line + "\r\n";
    // The batch goes out before the line that would bring it to the limit: 1400 bytes waiting plus
    // a line of 100 sends the 1400 first. A longer line is never split.
    if (!batch.empty() && batch.size() + wire.size() >= kBatch) {
      sock_.SendText(batch);
      batch.clear();
    }
    batch += wire;
  }
  if (!batch.empty())
    sock_.SendText(batch);
  // The server answers only after this closing line, so the reply read next is the verdict on the
  // whole message.
  sock_.SendText(".\r\n");
  return ReadReply() / 100 == 2;
}
} // namespace vekt::net
