/*
 * Builds a MIME message from the texts, recipients and attachments of a mail and sends it over
 * SMTP, on the caller's thread or, as a full copy, on a thread of its own. A send first encodes
 * the whole message, then logs in, names the sender and each recipient, passes the data and logs
 * out, trying each step several times. Failures go through HandleMailException, which ends in an
 * exception whatever the handler decides. Threaded sends run one at a time under a shared lock,
 * and their handlers run on the main thread, which must therefore keep serving synchronised calls.
 */
#include "net/mail.h"

#include "base/strings.h"
#include "net/utilities.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/files.h"
#include "platform/runtime/synchronize.h"
#include "platform/runtime/text.h"

#include <filesystem>
#include <mutex>
#include <vector>

namespace vekt::net {
namespace {
// Every threaded send, kept until it has ended so that none outlives what it
// uses; the program's end waits for them. The mail lock lives as long.
class MailThreads {
public:
  // Runs before the members are destroyed, so the locks still exist while the last sends end.
  ~MailThreads() { WaitAll(); }

  void Start(std::unique_ptr<TVektMail> mail) {
    std::lock_guard guard(listLock_);
    // Finished threads are removed only here and in WaitAll, so the last ones stay listed until
    // the next send or the wait.
    std::erase_if(threads_, [](const auto &thread) { return thread->Finished(); });
    threads_.push_back(std::make_unique<TVektMailThread>(std::move(mail)));
  }

  void WaitAll() {
    for (;;) {
      std::unique_ptr<TVektMailThread> thread;
      {
        // Held only while one thread is taken off the list. A handler run during the wait can thus
        // start another mail without blocking, and the loop then finds that one too.
        std::lock_guard guard(listLock_);
        if (threads_.empty())
          return;
        thread = std::move(threads_.front());
        threads_.erase(threads_.begin());
      }
      // A thread waiting for the main thread to run its events would never
      // end while the main thread only waited for it.
      if (runtime::IsMainThread())
        while (!thread->Finished())
          runtime::CheckSynchronize(20);
      // On another thread this join is the whole wait, and the main thread has to run the handlers
      // meanwhile.
      thread.reset(); // joins
    }
  }

  std::mutex &MailLock() { return mailLock_; }

private:
  // Held by a mail thread for its whole send. A send on the caller's own thread does not take it.
  std::mutex mailLock_;
  // Guards threads_ alone; being apart from mailLock_, it lets a mail be queued while another is
  // being sent.
  std::mutex listLock_;
  std::vector<std::unique_ptr<TVektMailThread>> threads_;
};
} // namespace

static MailThreads &Threads() {
  static MailThreads threads;
  return threads;
}

void WaitForMailThreads() {
  Threads().WaitAll();
}

static std::string FileNameOnly(const std::string &path) {
  return std::filesystem::path(path).filename().string();
}

// The address text split into entries: at the first of ';', ',' and '|' it
// holds, a quoted field keeping its separators.
static void AddAddresses(const std::string &text, runtime::TStringList &list) {
  const std::string trimmed = runtime::Trim(text);
  const char separator = base::DetectarSeparador(trimmed, ";,|");
  // A blank stands for no separator found: the text is then one entry, or none when it is empty.
  if (separator == ' ') {
    if (!trimmed.empty())
      list.Add(trimmed);
    return;
  }
  runtime::TStringList fields;
  base::SepararCamposDelimitados(trimmed, separator, fields, '"');
  for (const std::string &field : fields) {
    // Blank fields are dropped, so "a;;b" gives the two entries a and b.
    const std::string entry = runtime::Trim(field);
    if (!entry.empty())
      list.Add(entry);
  }
}

static void AddAddress(const std::string &address, const std::string &name,
                       runtime::TStringList &list) {
  // With a name the address is taken whole, as one entry; only without a name is it split at
  // separators.
  if (!runtime::Trim(name).empty())
    list.Add("\"" + name + "\" <" + address + ">");
  else
    AddAddresses(address, list);
}

TVektMail::TVektMail(runtime::TComponent *owner) : base::TVektComponent(owner) {
  ReplyToList.SetDelimiter(';');
  BlindCopyList.SetDelimiter(';');
  smtp_.Sock().SSL().SSLType = LT_all;
}

TVektMail::~TVektMail() = default;

void TVektMail::Assign(const runtime::TComponent &source) {
  const auto *from = dynamic_cast<const TVektMail *>(&source);
  // Thrown before anything is changed, so the target keeps its contents.
  if (!from)
    throw runtime::Exception("Source must be TVektMail");
  SetHost(from->Host());
  SetPort(from->Port());
  SetUsername(from->Username());
  SetPassword(from->Password());
  SetSSL = from->SetSSL;
  SetTLS = from->SetTLS;
  // A copy sent on a thread must ask for what the original asks for.
  SSLType = from->SSLType;
  DeliveryConfirmation = from->DeliveryConfirmation;
  TimeOut = from->TimeOut;
  Priority = from->Priority;
  ReadingConfirmation = from->ReadingConfirmation;
  IsHTML = from->IsHTML;
  UseThread = from->UseThread;
  attempts_ = from->attempts_;
  From = from->From;
  FromName = from->FromName;
  Subject = from->Subject;
  DefaultCharset = from->DefaultCharset;
  IDECharset = from->IDECharset;
  OnBeforeMailProcess = from->OnBeforeMailProcess;
  OnAfterMailProcess = from->OnAfterMailProcess;
  OnMailProcess = from->OnMailProcess;
  OnMailException = from->OnMailException;
  SetTag(from->Tag());
  // The target's own attachments and texts are emptied before the copying, so the source must be a
  // different mail.
  RemoveAllAttachments();
  for (int i = 0; i < from->AttachmentList.Count(); ++i) {
    const TMailAttachment &original = from->AttachmentList[i];
    auto copy = std::make_unique<TMailAttachment>();
    copy->NomeArquivo = original.NomeArquivo;
    copy->Descricao = original.Descricao;
    copy->Disposicao = original.Disposicao;
    // The bytes themselves are copied, so a threaded copy does not depend on the original, which
    // may be cleared or destroyed during the send.
    const std::string &bytes = original.Dados.DataString();
    copy->Dados.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    AttachmentList.Add(std::move(copy));
  }
  for (auto [to, of] : {std::pair{&MessageBody, &from->MessageBody},
                        std::pair{&PlainTextBody, &from->PlainTextBody},
                        std::pair{&ReplyToList, &from->ReplyToList},
                        std::pair{&BlindCopyList, &from->BlindCopyList}}) {
    to->Clear();
    to->AddStrings(*of);
  }
  // Only what callers put into the header is carried over. The MIME parts, the subject and the
  // sender line are left out, as BuildMimeMessage makes them again from the fields copied above.
  TMessHeader &header = mime_.Header();
  const TMessHeader &other = const_cast<TVektMail *>(from)->mime_.Header();
  header.ToList.Clear();
  header.ToList.AddStrings(other.ToList);
  header.CCList.Clear();
  header.CCList.AddStrings(other.CCList);
  header.Organization = other.Organization;
  header.CustomHeaders.Clear();
  header.CustomHeaders.AddStrings(other.CustomHeaders);
  header.Date = other.Date;
  header.XMailer = other.XMailer;
}

void TVektMail::AddToRecipient(const std::string &address, const std::string &name) {
  AddAddress(address, name, mime_.Header().ToList);
}

void TVektMail::AddCCRecipient(const std::string &address, const std::string &name) {
  AddAddress(address, name, mime_.Header().CCList);
}

void TVektMail::AddReplyToAddress(const std::string &address, const std::string &name) {
  AddAddress(address, name, ReplyToList);
}

void TVektMail::AddBCCRecipient(const std::string &address) {
  AddAddresses(address, BlindCopyList);
}

void TVektMail::AddAttachment(const std::string &fileName, const std::string &description,
                              TMailAttachmentKind disposition) {
  // HandleMailException does not return, so nothing is attached when the file is missing.
  if (!runtime::FileExists(fileName))
    HandleMailException(
        std::make_exception_ptr(runtime::Exception("Add Attachment: File not Exists.")));
  auto attachment = std::make_unique<TMailAttachment>();
  attachment->NomeArquivo = fileName;
  // The description is also the name by which the HTML can refer to the attachment, see
  // BuildMimeMessage.
  attachment->Descricao = description.empty() ? FileNameOnly(fileName) : description;
  attachment->Disposicao = disposition;
  // Read now, not at the send: later changes to the file do not reach the mail.
  const std::string bytes = runtime::ReadFileBytes(fileName);
  attachment->Dados.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  AttachmentList.Add(std::move(attachment));
}

void TVektMail::AddAttachmentFromStream(runtime::TStream *stream, const std::string &name,
                                        TMailAttachmentKind disposition) {
  if (!stream)
    HandleMailException(
        std::make_exception_ptr(runtime::Exception("Add Attachment: Access Violation.")));
  auto attachment = std::make_unique<TMailAttachment>();
  // A blank name is replaced by one made from the time of day, such as "file_140509123" at
  // 14:05:09.123.
  attachment->NomeArquivo = runtime::Trim(name).empty()
                                ? "file_" + runtime::FormatDateTime("hhnnsszzz", runtime::Now())
                                : name;
  attachment->Descricao = attachment->NomeArquivo;
  attachment->Disposicao = disposition;
  attachment->Dados.CopyFrom(*stream, 0);
  AttachmentList.Add(std::move(attachment));
}

void TVektMail::ClearMessage() {
  // The sender, the server settings and the handlers stay for the next mail. MessageBytes stays
  // too, so the encoded message can still be read after a send.
  RemoveAllAttachments();
  mime_.Header().Clear();
  mime_.Clear();
  ReplyToList.Clear();
  BlindCopyList.Clear();
  Subject.clear();
  MessageBody.Clear();
  PlainTextBody.Clear();
}

void TVektMail::Report(TMailStatus status) {
  if (OnMailProcess)
    OnMailProcess(*this, status);
}

// Leaves only by an exception; callers rely on that and have no code for a return. The handler
// sees the error with raise set to true: if it leaves that, the error itself is thrown, and if it
// sets false, EAbort takes its place.
void TVektMail::HandleMailException(std::exception_ptr error) {
  if (OnMailException) {
    bool raise = true;
    try {
      // Rethrown here only to get at the exception object that the handler is given.
      std::rethrow_exception(error);
    } catch (const std::exception &e) {
      OnMailException(*this, e, raise);
    }
    if (!raise)
      throw runtime::EAbort();
  }
  std::rethrow_exception(error);
}

void TVektMail::RaiseMailError(const std::string &text) {
  // Stored before the two handlers are called, so that it is already set when they run.
  lastSmtpError_ = text;
  Report(pmsError);
  HandleMailException(std::make_exception_ptr(runtime::Exception(text)));
}

void TVektMail::AddTextPart(TMimePart &parent, const runtime::TStringList &lines,
                            const std::string &subtype, const std::string &description) {
  TMimePart &part = mime_.AddPart(&parent);
  const std::string text = lines.Text();
  part.DecodedLines.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  part.SetPrimary("text");
  part.Secondary = subtype;
  part.Description = description;
  part.Disposition = "inline";
  part.CharsetCode = DefaultCharset;
  part.TargetCharset = IDECharset;
  // Converting is needed only when the two charsets differ.
  part.ConvertCharset = DefaultCharset != IDECharset;
  // The content, charsets and encoding have to be set before EncodePart, which works from them.
  part.SetEncoding("base64");
  part.EncodePart();
  part.EncodePartHeader();
}

void TVektMail::BuildMimeMessage() {
  // Called before any field is read, so the handler can still change texts, recipients and
  // attachments.
  if (OnBeforeMailProcess)
    OnBeforeMailProcess(*this);
  Report(pmsStartProcess);
  Report(pmsConfigHeaders);
  TMessHeader &header = mime_.Header();
  header.CharsetCode = DefaultCharset;
  header.TargetCharset = IDECharset;
  header.Subject = Subject;
  header.Priority = Priority;
  // A blank name leaves the bare address; otherwise the line has the form "Name" <address>.
  header.From = runtime::Trim(FromName).empty() ? From : "\"" + FromName + "\" <" + From + ">";
  if (ReplyToList.Count() > 0) {
    std::string joined;
    for (const std::string &entry : ReplyToList)
      joined += (joined.empty() ? "" : ";") + entry;
    header.ReplyTo = joined;
  }
  // Needs header.From, so it follows the sender line. Both receipts are inserted at the front, so
  // with both set Return-Receipt-To comes first.
  if (ReadingConfirmation)
    header.CustomHeaders.Insert(0, "Disposition-Notification-To: " + header.From);
  if (DeliveryConfirmation)
    header.CustomHeaders.Insert(0, "Return-Receipt-To: " + header.From);
  header.XMailer = "VektNet - VektMail";

  Report(pmsAddingMimeParts);
  // With an HTML and a plain text the tree is alternative(plain, related(html, attachments));
  // otherwise it is mixed(text, attachments). MessageBody goes out only when IsHTML is set; a
  // plain mail takes its text from PlainTextBody.
  const bool alternative = IsHTML && MessageBody.Count() > 0 && PlainTextBody.Count() > 0;
  TMimePart *parent = &mime_.AddPartMultipart(alternative ? "alternative" : "mixed", nullptr);
  parent->CharsetCode = DefaultCharset;
  parent->TargetCharset = IDECharset;
  // The plain text comes before the HTML because in multipart/alternative the later part is the
  // preferred one.
  if (PlainTextBody.Count() > 0)
    AddTextPart(*parent, PlainTextBody, "plain", "Message text");
  if (alternative) {
    // From here on parent is the inner part, so the HTML and the attachments it refers to end up
    // side by side.
    parent = &mime_.AddPartMultipart("related", parent);
    parent->CharsetCode = DefaultCharset;
    parent->TargetCharset = IDECharset;
  }
  if (IsHTML && MessageBody.Count() > 0)
    AddTextPart(*parent, MessageBody, "html", "HTML text");

  // Lowered once for the loop, which lowers each description too, so the reference is found
  // whatever its letter case.
  const std::string html = runtime::LowerCase(MessageBody.Text());
  for (int i = 0; i < AttachmentList.Count(); ++i) {
    const TMailAttachment &attachment = AttachmentList[i];
    TMimePart &part = mime_.AddPart(parent);
    const std::string &bytes = attachment.Dados.DataString();
    part.DecodedLines.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    part.Description = attachment.Descricao;
    part.Disposition = attachment.Disposicao == makInline ? "inline" : "attachment";
    // "cid:logo.png" in the HTML names the attachment described "logo.png".
    if (IsHTML && html.find(":" + runtime::LowerCase(attachment.Descricao)) != std::string::npos)
      part.ContentID = attachment.Descricao;
    // Only the file name goes out, not the folder it was read from.
    part.FileName = FileNameOnly(attachment.NomeArquivo);
    part.SetEncoding("base64");
    part.SetPrimary("application");
    part.CharsetCode = IDECharset;
    part.TargetCharset = IDECharset;
    // The bytes of a file must arrive unchanged, so no charset conversion is applied.
    part.ConvertCharset = false;
    // Has to follow SetPrimary, which would otherwise overwrite the type found from the extension.
    part.MimeTypeFromExtension(part.FileName);
    part.EncodePart();
    part.EncodePartHeader();
  }
  // Joins the parts into mime_.Lines, so every part must have been added and encoded by now.
  mime_.EncodeMessage();
  MessageBytes.Clear();
  const std::string message = mime_.Lines.Text();
  MessageBytes.WriteBuffer(message.data(), static_cast<int64_t>(message.size()));
}

static std::string ShowLineBreaks(const std::string &text) {
  // Makes the breaks visible and keeps the error text on one line: a CR LF between a and b shows
  // as "a[CR][LF]b".
  return ReplaceAll(ReplaceAll(text, "\r", "[CR]"), "\n", "[LF]");
}

// An address taken from a customer's record may hold a line break, which
// would add header lines or SMTP commands of its own.
void TVektMail::CheckAddressesHaveNoLineBreaks() {
  const auto check = [this](const std::string &address) {
    if (address.find_first_of("\r\n") != std::string::npos)
      RaiseMailError("SMTP Error: Address with a line break: \"" + ShowLineBreaks(address) + "\"");
  };
  check(From);
  check(FromName);
  for (const runtime::TStringList *list :
       {&mime_.Header().ToList, &mime_.Header().CCList, &BlindCopyList, &ReplyToList})
    for (const std::string &address : *list)
      check(address);
}

void TVektMail::SendViaSMTP() {
  // Clears the message on every way out, exceptions included, but only after the handlers have
  // run. To repeat a failed send the caller has to fill in the mail again.
  struct ClearOnExit {
    TVektMail &mail;
    ~ClearOnExit() { mail.ClearMessage(); }
  } clearOnExit{*this};

  BuildMimeMessage();
  // Zero leaves the client's present timeouts as they are.
  if (TimeOut > 0) {
    smtp_.Timeout = TimeOut;
    smtp_.Sock().ConnectionTimeout = TimeOut;
  }
  smtp_.FullSSL = SetSSL;
  smtp_.AutoTLS = SetTLS;
  smtp_.Sock().SSL().SSLType = SSLType;
  Report(pmsLoginSMTP);
  if (Host().empty())
    RaiseMailError("SMTP Error: Server not informed");
  // Comes after BuildMimeMessage, whose handler may still have changed the addresses, and before
  // Login, so a refused address stops the send before the server is asked anything.
  CheckAddressesHaveNoLineBreaks();

  // What the server answered to every failed try of this send, each text once.
  std::string errors;
  const auto collect = [&errors](const std::string &text) {
    const std::string trimmed = runtime::Trim(text);
    // Compares by containment: the replies "busy", "busy" and "timeout" give two lines, and a text
    // that is part of an earlier one is left out as well.
    if (trimmed.empty() || errors.find(trimmed) != std::string::npos)
      return;
    errors += (errors.empty() ? "" : "\r\n") + trimmed;
  };
  // Repeats one SMTP step up to attempts_ times, without a pause, and returns at the first
  // success. When all tries fail it raises with the collected answers, which include those from
  // earlier steps that succeeded only on a later try.
  const auto step = [&](const std::string &failure, bool withSocketError, auto &&attempt) {
    for (int i = 0; i < attempts_; ++i) {
      if (attempt())
        return;
      collect(smtp_.ResultString());
      if (withSocketError && smtp_.Sock().LastError() != 0)
        collect(std::to_string(smtp_.Sock().LastError()) + " - " + smtp_.Sock().LastErrorDesc());
    }
    RaiseMailError(failure + errors);
  };

  step("SMTP Error: Unable to Login.\r\n", true, [this] { return smtp_.Login(); });
  // The client keeps its flags between sends, so those of an earlier mail must be removed.
  smtp_.DeliveryStatusNotification.reset();
  if (DeliveryConfirmation) {
    // Can be asked only after Login, since the server lists its capabilities during it.
    if (smtp_.FindCapability("DSN").empty())
      RaiseMailError("SMTP Error: The SMTP Server does not support Delivery Status Notification");
    smtp_.DeliveryStatusNotification.set(dsnSucecess);
    smtp_.DeliveryStatusNotification.set(dsnFailure);
  }
  Report(pmsStartSends);
  // Measured on the copy that BuildMimeMessage took of the same lines MailData sends later.
  const int size = static_cast<int>(MessageBytes.DataString().size());
  step("SMTP Error: Unable to send MailFrom.\r\n", false,
       [this, size] { return smtp_.MailFrom(From, size); });
  // Each recipient gets its own attempts_ tries. One who is still refused ends the send before the
  // data is passed, so nobody receives the mail.
  const auto sendTo = [&](const runtime::TStringList &list, const std::string &failure) {
    for (const std::string &entry : list)
      step(failure, false, [this, &entry] { return smtp_.MailTo(EmailAddressOf(entry)); });
  };
  Report(pmsSendTo);
  sendTo(mime_.Header().ToList, "SMTP Error: Unable to send MailTo.\r\n");
  if (mime_.Header().CCList.Count() > 0) {
    Report(pmsSendCC);
    sendTo(mime_.Header().CCList, "SMTP Error: Unable to send CC list.\r\n");
  }
  // Blind copies appear only here, as recipients named to the server; BuildMimeMessage writes them
  // into no header.
  if (BlindCopyList.Count() > 0) {
    Report(pmsSendBCC);
    sendTo(BlindCopyList, "SMTP Error: Unable to send BCC list.\r\n");
  }
  Report(pmsSendData);
  step("SMTP Error: Unable to send Mail data.\r\n", false,
       [this] { return smtp_.MailData(mime_.Lines); });
  Report(pmsLogoutSMTP);
  // The server has already taken the message at this point, so an error from this step does not
  // mean that the mail was not sent.
  step("SMTP Error: Unable to Logout.\r\n", false, [this] { return smtp_.Logout(); });
  Report(pmsDone);
  if (OnAfterMailProcess)
    OnAfterMailProcess(*this);
}

void TVektMail::SendMail() {
  if (UseThread)
    SendInThread();
  else
    SendViaSMTP();
}

void TVektMail::SendInThread() {
  // The thread works on a copy, so the caller may change or destroy this mail at once. Unlike a
  // direct send, this leaves the caller's message uncleared, and later errors reach only the
  // handlers.
  auto copy = std::make_unique<TVektMail>();
  copy->Assign(*this);
  Threads().Start(std::move(copy));
}

// The thread starts inside the initialiser list and may run before the constructor returns, so
// whatever Execute uses must be declared ahead of thread_.
TVektMailThread::TVektMailThread(std::unique_ptr<TVektMail> mail)
    : mail_(std::move(mail)), thread_([this] { Execute(); }) {}

TVektMailThread::~TVektMailThread() {
  // Destroying a std::thread that is still joinable would end the program.
  if (thread_.joinable())
    thread_.join();
}

void TVektMailThread::Execute() {
  {
    std::lock_guard sending(Threads().MailLock());
    TVektMail &mail = *mail_;
    // Moved out, so that the mail's own slots can hold wrappers that call these. Synchronize waits
    // until the main thread has run the call, which is why the wrappers may capture their
    // arguments by reference.
    onBefore_ = std::move(mail.OnBeforeMailProcess);
    onAfter_ = std::move(mail.OnAfterMailProcess);
    onProcess_ = std::move(mail.OnMailProcess);
    onException_ = std::move(mail.OnMailException);
    // The caller's handlers run on the main thread, with the copy as the mail.
    mail.OnBeforeMailProcess = [this](TVektMail &sender) {
      if (onBefore_)
        runtime::Synchronize([&] { onBefore_(sender); });
    };
    mail.OnAfterMailProcess = [this](TVektMail &sender) {
      if (onAfter_)
        runtime::Synchronize([&] { onAfter_(sender); });
    };
    mail.OnMailProcess = [this](TVektMail &sender, TMailStatus status) {
      if (onProcess_)
        runtime::Synchronize([&] { onProcess_(sender, status); });
    };
    // Nothing raises into a caller who has long moved on: the error ends the send.
    mail.OnMailException = [this](TVektMail &sender, const std::exception &error, bool &raise) {
      if (onException_)
        runtime::Synchronize([&] {
          // The handler gets a variable of its own, and its answer is not used. With raise set to
          // false below, HandleMailException throws EAbort, which the catch around the send
          // absorbs.
          bool handlerRaise = raise;
          onException_(sender, error, handlerRaise);
        });
      raise = false;
    };
    // The copy took this over from the original; left true, a handler calling SendMail on the copy
    // would start yet another thread.
    mail.UseThread = false;
    try {
      mail.SendViaSMTP();
    } catch (...) {
      // Reported through OnMailException already, or a failure of a handler.
    }
    // The mail is destroyed while the lock is still held, before the next send begins.
    mail_.reset();
  }
  // Set last, after the lock is released: whoever sees it and joins waits only for the thread to
  // return.
  finished_ = true;
}
} // namespace vekt::net
