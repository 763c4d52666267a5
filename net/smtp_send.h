#pragma once

// The SMTP client: one command at a time over a TCP socket, with EHLO (HELO
// when refused), STARTTLS or TLS from the connect, the best authentication
// the server offers, SIZE and delivery status notifications. It does not
// compose messages: the caller hands it the message lines.
#include "net/tcp_socket.h"
#include "platform/runtime/string_list.h"

#include <bitset>
#include <string>

namespace vekt::net {
enum TDeliveryStatusNotificationEvents { dsnSucecess, dsnFailure, dsnDelay };
/// Indexed by TDeliveryStatusNotificationEvents.
using TDeliveryStatusNotification = std::bitset<3>;

class TSMTPSend : public TNetClient {
public:
  /// Timeout 60000 ms, port "25", SystemName the machine's host name.
  TSMTPSend();

  TTCPBlockSocket &Sock() { return sock_; }
  int ResultCode() const { return resultCode_; }
  /// The last line of the last reply.
  const std::string &ResultString() const { return resultString_; }
  /// Every line of the last reply.
  const runtime::TStringList &FullResult() const { return fullResult_; }
  /// The EHLO extension lines, without their code and separator.
  const runtime::TStringList &ESMTPcap() const { return esmtpCap_; }
  bool ESMTP() const { return esmtp_; }
  bool AuthDone() const { return authDone_; }
  bool ESMTPSize() const { return esmtpSize_; }
  /// The limit announced with SIZE; 0 when none.
  int MaxSize() const { return maxSize_; }
  /// The enhanced status code of the last reply ("2.1.5"); zeros when none.
  int EnhCode1() const { return enhCode1_; }
  int EnhCode2() const { return enhCode2_; }
  int EnhCode3() const { return enhCode3_; }

  /// The name sent with EHLO and HELO.
  std::string SystemName;
  /// Use STARTTLS when the server offers it.
  bool AutoTLS = false;
  /// Start TLS right after connecting (implicit TLS).
  bool FullSSL = false;
  TDeliveryStatusNotification DeliveryStatusNotification;

  /// Reads one reply (with its continuation lines); its code, 0 when the
  /// first line does not start with a number.
  int ReadReply();
  /// Connects to TargetHost:TargetPort from IPInterface, and starts TLS with
  /// FullSSL; true when the socket reports no error.
  bool OpenConnection();
  /// Connects, greets, reads the extensions, upgrades with AutoTLS and
  /// authenticates when a user or password is set. False only when there
  /// is no connection, no 220 greeting, neither EHLO nor HELO accepted, or a
  /// failed STARTTLS; AuthDone tells whether authentication succeeded.
  bool Login();
  /// QUIT, then the socket closes; true for a 221 reply.
  bool Logout();
  bool SayEhlo();
  bool SayHelo();
  /// STARTTLS when the server lists it; true when TLS runs afterwards.
  bool StartTLSCommand();
  bool AuthPlain();
  bool AuthLogin();
  bool AuthCramMD5();
  /// OAuth 2: Password holds the access token.
  bool AuthXOAuth2();
  /// MAIL FROM with SIZE (when the server announced it and \p size > 0) and
  /// RET=FULL (when notifications are asked for). False without sending
  /// when the address holds CR or LF.
  bool MailFrom(const std::string &address, int size);
  /// RCPT TO with NOTIFY and ORCPT when notifications are asked for. False
  /// without sending when the address holds CR or LF.
  bool MailTo(const std::string &address);
  /// DATA, the lines (a leading dot doubled) in batches under 1500 bytes,
  /// then the closing dot; true for a 2xx reply.
  bool MailData(const runtime::TStringList &lines);
  /// The first extension line that starts with \p name (any case), whole;
  /// empty when none.
  std::string FindCapability(const std::string &name) const;
  /// Reads the enhanced status code ("250 2.1.5 Ok") into EnhCode1..3.
  void DecodeEnhancedCode(const std::string &line);

private:
  /// Sends \p command and reads the reply; its code.
  int Command(const std::string &command);
  void ReadCapabilities();

  TTCPBlockSocket sock_;
  int resultCode_ = 0;
  std::string resultString_;
  runtime::TStringList fullResult_;
  runtime::TStringList esmtpCap_;
  bool esmtp_ = true;
  bool authDone_ = false;
  bool esmtpSize_ = false;
  int maxSize_ = 0;
  int enhCode1_ = 0, enhCode2_ = 0, enhCode3_ = 0;
};
} // namespace vekt::net
