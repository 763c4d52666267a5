#pragma once

// The e-mail component: the caller sets the server, the sender, the
// recipients, the subject, an HTML and/or plain-text body and attachments;
// SendMail builds the MIME message and runs the SMTP dialogue, each step
// tried a number of times, reporting its progress through events. A send may
// run on a thread of its own over a copy of the component, one at a time
// process-wide, its events reported on the main thread.
#include "base/component.h"
#include "base/object_list.h"
#include "net/mime_message.h"
#include "net/smtp_send.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/string_list.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vekt::net {
enum TMailStatus {
  pmsStartProcess,
  pmsConfigHeaders,
  pmsAddingMimeParts,
  pmsLoginSMTP,
  pmsStartSends,
  pmsSendTo,
  pmsSendCC,
  pmsSendBCC,
  pmsSendReplyTo, // never reported: reply-to addresses are header text only
  pmsSendData,
  pmsLogoutSMTP,
  pmsDone,
  pmsError
};

enum TMailAttachmentKind { makAttachment, makInline };

class TMailAttachment {
public:
  /// The file name, or the name given to a stream.
  std::string NomeArquivo;
  /// The description; also the content ID of an inline image.
  std::string Descricao;
  runtime::TMemoryStream Dados;
  TMailAttachmentKind Disposicao = makInline;
};

class TMailAttachments : public base::TVektObjectList<TMailAttachment> {};

class TVektMail;
using TMailEvent = std::function<void(TVektMail &sender)>;
using TMailProcessEvent = std::function<void(TVektMail &mail, TMailStatus status)>;
/// Sees every error before it is raised; clearing \p raise turns the error
/// into a silent abort (runtime::EAbort).
using TMailExceptionEvent =
    std::function<void(TVektMail &mail, const std::exception &error, bool &raise)>;

class TVektMail : public base::TVektComponent {
public:
  explicit TVektMail(runtime::TComponent *owner = nullptr);
  ~TVektMail() override;

  // Kept in the SMTP client.
  const std::string &Host() const { return smtp_.TargetHost; }
  void SetHost(std::string value) { smtp_.TargetHost = std::move(value); }
  const std::string &Port() const { return smtp_.TargetPort; }
  void SetPort(std::string value) { smtp_.TargetPort = std::move(value); }
  const std::string &Username() const { return smtp_.UserName; }
  void SetUsername(std::string value) { smtp_.UserName = std::move(value); }
  const std::string &Password() const { return smtp_.Password; }
  void SetPassword(std::string value) { smtp_.Password = std::move(value); }

  /// TLS from the connect (implicit TLS).
  bool SetSSL = false;
  /// The TLS plug-in's protocol choice.
  TSSLType SSLType = LT_all;
  /// STARTTLS when the server offers it.
  bool SetTLS = false;
  TMessPriority Priority = TMessPriority::MP_normal;
  /// Ask for a read receipt.
  bool ReadingConfirmation = false;
  /// Ask for delivery status notification and a return receipt.
  bool DeliveryConfirmation = false;
  /// The main body (MessageBody) is HTML.
  bool IsHTML = false;
  /// SendMail sends on a thread of its own.
  bool UseThread = false;
  /// When above 0, the SMTP client's timeout and its socket's connection
  /// timeout, in milliseconds.
  int TimeOut = 0;
  int Attempts() const { return attempts_; }
  /// Tries per SMTP step; at least 1.
  void SetAttempts(int value) { attempts_ = value < 1 ? 1 : value > 255 ? 255 : value; }
  std::string From, FromName, Subject;
  /// The charset the message is written in.
  TMimeChar DefaultCharset = TMimeChar::UTF_8;
  /// The charset of the texts the program holds.
  TMimeChar IDECharset = TMimeChar::CP1252;

  TMailEvent OnBeforeMailProcess, OnAfterMailProcess;
  TMailProcessEvent OnMailProcess;
  TMailExceptionEvent OnMailException;

  TSMTPSend &SmtpClient() { return smtp_; }
  TMimeMess &MimeMessage() { return mime_; }
  /// The HTML body, used only with IsHTML.
  runtime::TStringList MessageBody;
  runtime::TStringList PlainTextBody;
  TMailAttachments AttachmentList;
  runtime::TStringList ReplyToList;
  runtime::TStringList BlindCopyList;
  /// The last message built, as sent.
  runtime::TMemoryStream MessageBytes;
  /// The text of the last error raised.
  const std::string &LastSmtpError() const { return lastSmtpError_; }

  /// Copies the settings, events, attachments, bodies and recipient lists
  /// of \p source, which must be a TVektMail. \throws runtime::Exception
  /// "Source must be TVektMail".
  void Assign(const runtime::TComponent &source);

  /// With a name, one entry "\"name\" <address>"; without one, the address
  /// text split at the first of ';', ',' and '|' it holds (quoted fields keep
  /// theirs), an entry per field.
  void AddToRecipient(const std::string &address, const std::string &name = "");
  void AddCCRecipient(const std::string &address, const std::string &name = "");
  void AddReplyToAddress(const std::string &address, const std::string &name = "");
  /// Split like AddToRecipient without a name.
  void AddBCCRecipient(const std::string &address);
  /// A new attachment with the file's content; the description is the
  /// file's name when empty. A missing file: "Add Attachment: File not
  /// Exists." through HandleMailException.
  void AddAttachment(const std::string &fileName, const std::string &description = "",
                     TMailAttachmentKind disposition = makInline);
  /// A new attachment with the whole of \p stream; a blank name becomes
  /// "file_" and the time of day. A null stream: "Add Attachment: Access
  /// Violation." through HandleMailException.
  void AddAttachmentFromStream(runtime::TStream *stream, const std::string &name,
                               TMailAttachmentKind disposition = makInline);
  void RemoveAllAttachments() { AttachmentList.Clear(); }
  /// Empties the message: attachments, header, MIME parts, reply-to and
  /// blind copy lists, subject and bodies. Server settings and From stay.
  void ClearMessage();

  /// On a thread of its own with UseThread (returning at once), else here.
  void SendMail();
  void BuildMimeMessage();
  /// Builds and sends the message; the message is cleared in every case.
  /// Errors go through HandleMailException with their "SMTP Error: " texts.
  void SendViaSMTP();
  /// Hands \p error to OnMailException, then raises it; raises
  /// runtime::EAbort instead when the handler cleared its raise flag.
  [[noreturn]] void HandleMailException(std::exception_ptr error);

private:
  void Report(TMailStatus status);
  [[noreturn]] void RaiseMailError(const std::string &text);
  void CheckAddressesHaveNoLineBreaks();
  void SendInThread();
  void AddTextPart(TMimePart &parent, const runtime::TStringList &lines, const std::string &subtype,
                   const std::string &description);

  TSMTPSend smtp_;
  TMimeMess mime_;
  int attempts_ = 3;
  std::string lastSmtpError_;
};

/// Sends one copy of a component on a thread of its own, under the
/// process-wide mail lock; its events run on the main thread.
class TVektMailThread {
public:
  explicit TVektMailThread(std::unique_ptr<TVektMail> mail);
  /// Waits for the thread.
  ~TVektMailThread();
  TVektMailThread(const TVektMailThread &) = delete;
  TVektMailThread &operator=(const TVektMailThread &) = delete;

  bool Finished() const { return finished_; }

private:
  void Execute();

  std::unique_ptr<TVektMail> mail_;
  TMailEvent onBefore_, onAfter_;
  TMailProcessEvent onProcess_;
  TMailExceptionEvent onException_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

/// Waits until every threaded send has ended; on the main thread it runs
/// their events meanwhile. The program's end waits the same way.
void WaitForMailThreads();
} // namespace vekt::net
