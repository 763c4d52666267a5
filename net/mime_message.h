#pragma once

#include "net/charsets.h"
#include "net/mime_part.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/string_list.h"

#include <memory>
#include <string>
#include <string_view>

// A whole Internet message: the mail header fields and the root MIME part.
namespace vekt::net {
enum class TMessPriority : uint8_t { MP_unknown, MP_low, MP_normal, MP_high };

/// The priority a Priority, X-Priority or X-MSMAIL-Priority value names by its
/// first word: 1-2, urgent, high, highest; 3, normal, medium; 4-5, low, lowest,
/// no-priority, non-urgent; anything else unknown.
TMessPriority PriorityFromText(std::string_view value);

/// The mail header fields of a message. Texts are held in TargetCharset and
/// written in CharsetCode; both start as the system charset.
class TMessHeader {
public:
  TMessHeader();
  virtual ~TMessHeader() = default;
  TMessHeader(const TMessHeader &) = delete;
  TMessHeader &operator=(const TMessHeader &) = delete;

  /// Reads one unfolded header line into its field; false for a line this
  /// header does not know (the caller keeps it among CustomHeaders).
  virtual bool ParseHeaderLine(const std::string &line);
  /// Empties every field: no date, unknown priority.
  virtual void Clear();
  /// Puts the header lines at the top of \p lines; a Date of 0 becomes now.
  virtual void EncodeHeaders(runtime::TStringList &lines);
  /// Clears, then reads the header block of \p lines (up to the first empty line).
  void DecodeHeaders(const runtime::TStringList &lines);

  std::string From;
  runtime::TStringList ToList, CCList;
  std::string Subject, Organization;
  /// Whole header lines written after the others, and the lines read that
  /// ParseHeaderLine did not know.
  runtime::TStringList CustomHeaders;
  /// Local time; 0 means not set.
  runtime::TDateTime Date;
  std::string XMailer, ReplyTo, MessageID;
  TMessPriority Priority = TMessPriority::MP_unknown;
  TMimeChar CharsetCode;
  TMimeChar TargetCharset;

private:
  // What each of the three priority lines said, by how much it counts.
  TMessPriority priority_ = TMessPriority::MP_unknown;
  TMessPriority xPriority_ = TMessPriority::MP_unknown;
  TMessPriority msPriority_ = TMessPriority::MP_unknown;
};

/// Makes the header object of a message: the header "class" a message is
/// created with.
using TMessHeaderClass = std::unique_ptr<TMessHeader> (*)();

class TMimeMess {
public:
  /// A message with the standard header.
  TMimeMess();
  /// A message whose header is made by \p headerClass.
  static std::unique_ptr<TMimeMess> CreateWithHeaderClass(TMessHeaderClass headerClass);
  explicit TMimeMess(TMessHeaderClass headerClass);
  virtual ~TMimeMess() = default;
  TMimeMess(const TMimeMess &) = delete;
  TMimeMess &operator=(const TMimeMess &) = delete;

  /// Clears the root part, the lines and the header.
  virtual void Clear();
  /// Writes the header and the root part into Lines.
  virtual void EncodeMessage();
  /// Reads the header and the part tree from Lines.
  virtual void DecodeMessage();

  /// The root part when \p parent is null, else a new sub-part of it; cleared.
  TMimePart &AddPart(TMimePart *parent);
  /// AddPart made a multipart of \p subtype with a new boundary and its header.
  TMimePart &AddPartMultipart(std::string_view subtype, TMimePart *parent);

  TMimePart &MessagePart() { return *messagePart_; }
  TMessHeader &Header() { return *header_; }
  /// The whole message.
  runtime::TStringList Lines;

private:
  std::unique_ptr<TMimePart> messagePart_;
  std::unique_ptr<TMessHeader> header_;
};
} // namespace vekt::net
