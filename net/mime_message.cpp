/*
 * Assembles a mail message from a header object and a tree of MIME parts, and takes one apart
 * again. For sending, the header fields and parts are filled first, then EncodeMessage merges both
 * into Lines. For reading, Lines is filled first, then DecodeMessage gives the same text to the
 * header and to the root part, each picking out its own fields. Header texts are converted between
 * CharsetCode, the program's side, and TargetCharset, the message's side.
 */
#include "net/mime_message.h"

#include "net/encoded_words.h"
#include "net/mail_dates.h"
#include "net/utilities.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/text.h"

#include <cstdlib>

namespace vekt::net {
TMessPriority PriorityFromText(std::string_view value) {
  // Only the first word counts, so "1 (Highest)" is read as "1" and gives high.
  const std::string word = runtime::LowerCase(TextBeforeDelimiter(runtime::Trim(value), " "));
  if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos) {
    // More than two digits become 0 and end as unknown, which also keeps a very long number away
    // from atoi.
    const int number = word.size() > 2 ? 0 : std::atoi(word.c_str());
    if (number == 1 || number == 2)
      return TMessPriority::MP_high;
    if (number == 3)
      return TMessPriority::MP_normal;
    if (number == 4 || number == 5)
      return TMessPriority::MP_low;
    return TMessPriority::MP_unknown;
  }
  if (word == "urgent" || word == "high" || word == "highest")
    return TMessPriority::MP_high;
  if (word == "normal" || word == "medium")
    return TMessPriority::MP_normal;
  if (word == "low" || word == "lowest" || word == "no-priority" || word == "non-urgent")
    return TMessPriority::MP_low;
  return TMessPriority::MP_unknown;
}

// Both charsets start as the system's. Clear doesn't touch them, so a caller's choice outlasts the
// message.
TMessHeader::TMessHeader() : CharsetCode(SystemCharset()), TargetCharset(SystemCharset()) {}

void TMessHeader::Clear() {
  From.clear();
  ToList.Clear();
  CCList.Clear();
  Subject.clear();
  Organization.clear();
  CustomHeaders.Clear();
  Date = runtime::TDateTime();
  XMailer.clear();
  ReplyTo.clear();
  MessageID.clear();
  Priority = TMessPriority::MP_unknown;
  // These hold what each priority field said during parsing; left uncleared, they would let one
  // message's priority pass to the next.
  priority_ = xPriority_ = msPriority_ = TMessPriority::MP_unknown;
}

void TMessHeader::EncodeHeaders(runtime::TStringList &lines) {
  // The date filled in here stays in the object, so encoding again without Clear repeats the first
  // date.
  if (Date.IsZero())
    Date = runtime::UtcToLocal(runtime::NowUtc());
  // Entries are encoded one by one and joined afterwards, which keeps the separating commas
  // outside any encoded name.
  const auto addresses = [this](const runtime::TStringList &list) {
    std::string joined;
    for (const std::string &entry : list)
      joined +=
          (joined.empty() ? "" : ", ") + EncodeAddressWithName(entry, TargetCharset, CharsetCode);
    return joined;
  };
  std::vector<std::string> header = {"From: " +
                                     EncodeAddressWithName(From, TargetCharset, CharsetCode)};
  if (ToList.Count() > 0)
    header.push_back("To: " + addresses(ToList));
  if (!Subject.empty())
    header.push_back("Subject: " + EncodeHeaderText(Subject, TargetCharset, CharsetCode));
  header.push_back("Date: " + Rfc822DateTime(Date));
  if (CCList.Count() > 0)
    header.push_back("CC: " + addresses(CCList));
  if (!Organization.empty())
    header.push_back("Organization: " + EncodeHeaderText(Organization, TargetCharset, CharsetCode));
  header.push_back("MIME-Version: 1.0 (produced by VektNet)");
  header.push_back("X-mailer: " + (XMailer.empty() ? std::string("VektNet") : XMailer));
  if (!MessageID.empty())
    header.push_back("Message-ID: <" + runtime::Trim(MessageID) + ">");
  if (!ReplyTo.empty())
    header.push_back("Reply-To: " + EmailAddressOf(ReplyTo));
  // Three fields are written because mail programs differ in which one they read. Normal and
  // unknown priority write none.
  if (Priority == TMessPriority::MP_high)
    header.insert(header.end(), {"Priority: urgent", "X-Priority: 1", "X-MSMAIL-Priority: High"});
  if (Priority == TMessPriority::MP_low)
    header.insert(header.end(),
                  {"Priority: non-urgent", "X-Priority: 5", "X-MSMAIL-Priority: low"});
  // An empty line would end the header early and push the remaining fields into the body.
  for (const std::string &line : CustomHeaders)
    if (!line.empty())
      header.push_back(line);
  // Inserting at rising positions from 0 puts the new fields, in order, ahead of anything already
  // in the list.
  for (size_t i = 0; i < header.size(); ++i)
    lines.Insert(static_cast<int>(i), header[i]);
}

// Stores a known field. False means the line was not recognised, and DecodeHeaders then keeps it
// among the custom headers.
bool TMessHeader::ParseHeaderLine(const std::string &line) {
  const std::string field = runtime::Trim(TextBeforeDelimiter(line, ":"));
  const std::string value = runtime::Trim(TextAfterDelimiter(line, ":"));
  const auto is = [&field](std::string_view name) { return runtime::SameText(field, name); };
  if (line.find(':') == std::string::npos)
    return false;
  if (is("X-mailer")) {
    XMailer = value;
  } else if (is("From")) {
    From = DecodeEncodedWords(value, CharsetCode);
  } else if (is("Subject")) {
    Subject = DecodeEncodedWords(value, CharsetCode);
  } else if (is("Organization")) {
    Organization = DecodeEncodedWords(value, CharsetCode);
  } else if (is("Reply-To")) {
    ReplyTo = DecodeEncodedWords(value, CharsetCode);
  } else if (is("To") || is("CC")) {
    // Entries are appended, so repeated To or CC fields add up, while for the single-valued fields
    // the last one wins.
    runtime::TStringList &list = is("To") ? ToList : CCList;
    std::string rest = value;
    while (!rest.empty()) {
      // Splitting respects quotes, so a quoted "Doe, Jane" stays one entry. Decoding comes after
      // the split, so a comma inside an encoded word can't cut an entry in two.
      const std::string entry =
          runtime::Trim(DecodeEncodedWords(FetchQuoted(rest, ",", '"'), CharsetCode));
      if (!entry.empty())
        list.Add(entry);
    }
  } else if (is("Date")) {
    Date = DecodeMailDateTime(value);
  } else if (is("Message-ID")) {
    MessageID = EmailAddressOf(value);
  } else if (is("Priority")) {
    priority_ = PriorityFromText(value);
  } else if (is("X-Priority")) {
    xPriority_ = PriorityFromText(value);
  } else if (is("X-MSMAIL-Priority")) {
    msPriority_ = PriorityFromText(value);
  } else {
    // These count as handled though nothing is stored: EncodeHeaders writes MIME-Version itself
    // and the content fields come from the root part. Kept as custom headers, they would be
    // written twice on encoding.
    return is("MIME-Version") || is("Content-Type") || is("Content-Transfer-Encoding") ||
           is("Content-Description") || is("Content-Disposition") || is("Content-ID");
  }
  return true;
}

void TMessHeader::DecodeHeaders(const runtime::TStringList &lines) {
  Clear();
  int i = 0;
  // The first empty line ends the header. UnfoldHeaderLine moves i past the field and its
  // continuation lines, so the loop has no step of its own.
  while (i < lines.Count() && !lines[i].empty()) {
    const std::string line = UnfoldHeaderLine(lines, i);
    if (!ParseHeaderLine(line))
      CustomHeaders.Add(line);
  }
  // The first field with a usable value wins: an unreadable Priority with "X-Priority: 5" gives
  // low.
  for (const TMessPriority said : {priority_, xPriority_, msPriority_})
    if (said != TMessPriority::MP_unknown) {
      Priority = said;
      break;
    }
}

static std::unique_ptr<TMessHeader> StandardHeader() {
  return std::make_unique<TMessHeader>();
}

TMimeMess::TMimeMess() : TMimeMess(&StandardHeader) {}

// The header comes from the given function, so a caller can supply a class derived from
// TMessHeader; the message owns the result.
TMimeMess::TMimeMess(TMessHeaderClass headerClass)
    : messagePart_(std::make_unique<TMimePart>()), header_(headerClass()) {}

std::unique_ptr<TMimeMess> TMimeMess::CreateWithHeaderClass(TMessHeaderClass headerClass) {
  return std::make_unique<TMimeMess>(headerClass);
}

void TMimeMess::Clear() {
  messagePart_->Clear();
  Lines.Clear();
  header_->Clear();
}

// Without a parent the root part itself is emptied and returned, so a second such call discards
// what the root held. To hold several parts, make the root a multipart and pass it as parent.
TMimePart &TMimeMess::AddPart(TMimePart *parent) {
  TMimePart &part = parent ? parent->AddSubPart() : *messagePart_;
  part.Clear();
  return part;
}

TMimePart &TMimeMess::AddPartMultipart(std::string_view subtype, TMimePart *parent) {
  TMimePart &part = AddPart(parent);
  part.SetPrimary("Multipart");
  part.Secondary = subtype;
  part.Description = "Multipart message";
  // The boundary and type must be set before EncodePartHeader, which writes the header lines from
  // them.
  part.Boundary = GenerateBoundary();
  part.EncodePartHeader();
  return part;
}

void TMimeMess::EncodeMessage() {
  runtime::TStringList headers;
  header_->EncodeHeaders(headers);
  // The root part's content fields describe the whole message, so they join the message header.
  // They must be copied before the part's Headers is cleared below; fields the part lacks are
  // skipped.
  for (const char *name : {"Content-Type", "Content-Description", "Content-Disposition",
                           "Content-ID", "Content-Transfer-Encoding"}) {
    const int index = IndexOfPrefix(name, messagePart_->Headers);
    if (index >= 0)
      headers.Add(messagePart_->Headers[index]);
  }
  messagePart_->Headers.Clear();
  messagePart_->Headers.AddStrings(headers);
  // Composing comes after the header swap so that the part's Lines begin with the full message
  // header, ready to be copied as the finished message.
  messagePart_->ComposeParts();
  Lines.Clear();
  Lines.AddStrings(messagePart_->Lines);
}

void TMimeMess::DecodeMessage() {
  header_->Clear();
  header_->DecodeHeaders(Lines);
  // The part receives the whole text, header included, because its own content fields stand among
  // the message's header lines.
  messagePart_->Lines.Clear();
  messagePart_->Lines.AddStrings(Lines);
  messagePart_->DecomposeParts();
}
} // namespace vekt::net
