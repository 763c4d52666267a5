/*
 * Turns one MIME part into message lines and back. To write, the caller runs EncodePart, which
 * fills PartBody from DecodedLines, and EncodePartHeader, which fills Headers, before ComposeParts
 * joins these and the sub-parts into Lines. To read, DecomposeParts splits Lines, reads the
 * headers itself and recurses into new sub-parts; DecodePart then has to be called on each part
 * whose content is wanted. PrimaryCode and EncodingCode, derived from their texts by SetPrimary
 * and SetEncoding, choose the branch at these steps.
 */
#include "net/mime_part.h"

#include "net/codecs.h"
#include "net/encoded_words.h"
#include "net/mail_dates.h"
#include "net/utilities.h"
#include "platform/runtime/text.h"

#include <mutex>
#include <random>

namespace vekt::net {
namespace {
// MimeTypeFromExtension compares extension with an upper-case key without a dot and splits type at
// its slash, so rows must have that form.
struct MediaType {
  const char *extension;
  const char *type;
};
} // namespace

#include "net/media_types.inc"

TMimePart::TMimePart()
    : DefaultCharset(IconvCharsetName(SystemCharset())), TargetCharset(SystemCharset()) {}

// Leaves Lines, DefaultCharset, the level limits, MaxLineLength and OnWalkPart as they are.
// DecomposeParts depends on this: it clears the part first and then reads Lines and
// DefaultCharset.
void TMimePart::Clear() {
  SetPrimary("");
  SetEncoding("");
  charset_.clear();
  Secondary.clear();
  Description.clear();
  Disposition.clear();
  ContentID.clear();
  Boundary.clear();
  FileName.clear();
  // Must come after SetPrimary above, which has just chosen MP_BINARY because an empty text
  // matches no prefix.
  PrimaryCode = TMimePrimary::MP_TEXT;
  CharsetCode = TMimeChar::ISO_8859_1;
  TargetCharset = SystemCharset();
  AttachInside = false;
  PartBody.Clear();
  Headers.Clear();
  PrePart.Clear();
  PostPart.Clear();
  DecodedLines.Clear();
  ConvertCharset = true;
  ForcedHTMLConvert = false;
  ClearSubParts();
}

void TMimePart::SetPrimary(std::string_view value) {
  primary_ = value;
  if (runtime::StartsText("TEXT", value))
    PrimaryCode = TMimePrimary::MP_TEXT;
  else if (runtime::StartsText("MULTIPART", value))
    PrimaryCode = TMimePrimary::MP_MULTIPART;
  else if (runtime::StartsText("MESSAGE", value))
    PrimaryCode = TMimePrimary::MP_MESSAGE;
  else
    PrimaryCode = TMimePrimary::MP_BINARY;
}

void TMimePart::SetEncoding(std::string_view value) {
  encoding_ = value;
  if (runtime::StartsText("8BIT", value))
    EncodingCode = TMimeEncoding::ME_8BIT;
  else if (runtime::StartsText("QUOTED-PRINTABLE", value))
    EncodingCode = TMimeEncoding::ME_QUOTED_PRINTABLE;
  else if (runtime::StartsText("BASE64", value))
    EncodingCode = TMimeEncoding::ME_BASE64;
  else if (runtime::StartsText("X-UU", value))
    EncodingCode = TMimeEncoding::ME_UU;
  else if (runtime::StartsText("X-XX", value))
    EncodingCode = TMimeEncoding::ME_XX;
  else
    EncodingCode = TMimeEncoding::ME_7BIT;
}

// An empty value empties the name but keeps CharsetCode. A Content-Type without a charset
// therefore still decodes by the DefaultCharset that DecodePartHeader set before it.
void TMimePart::SetCharset(std::string_view value) {
  charset_ = value;
  if (!value.empty())
    CharsetCode = CharsetForIconvName(value);
}

TMimePart *TMimePart::SubPartAt(int index) const {
  return index >= 0 && index < SubPartCount() ? subParts_[static_cast<size_t>(index)].get()
                                              : nullptr;
}

TMimePart &TMimePart::AddSubPart() {
  auto part = std::make_unique<TMimePart>();
  part->DefaultCharset = DefaultCharset;
  part->SubLevel = SubLevel + 1;
  part->MaxSubLevel = MaxSubLevel;
  subParts_.push_back(std::move(part));
  return *subParts_.back();
}

void TMimePart::WalkPart() {
  if (OnWalkPart)
    OnWalkPart(*this);
  // The handler above may still change this part's sub-parts. Once the loop runs, a handler of a
  // lower part must not add to or clear this list, as that would invalidate the iteration.
  for (const auto &part : subParts_)
    part->WalkPart();
}

// Cuts a quoted-printable line into pieces that, with their soft break '=',
// stay shorter than MaxLineLength. A piece ends just before the last '=' or
// blank within reach, so no "=XX" is split and no piece ends in a blank.
static void AddQuotedPrintableLine(runtime::TStringList &body, std::string line,
                                   int maxLineLength) {
  // For a limit of 78 reach is 76: a piece holds at most 76 characters and its '=' makes 77. The
  // floor of 4 keeps reach at 2 or more.
  const size_t reach = static_cast<size_t>(std::max(maxLineLength, 4)) - 2;
  while (line.size() > reach) {
    size_t cut = line.find_last_of("= ", reach);
    // After a cut the rest begins with the '=' or blank found. Cutting at 0 would remove nothing
    // and never end.
    if (cut == std::string::npos || cut == 0)
      cut = reach;
    body.Add(line.substr(0, cut) + '=');
    line.erase(0, cut);
  }
  body.Add(line);
}

void TMimePart::EncodePart() {
  // Such parts are written as base64 instead; changing the code along with the text makes the
  // header name what the body holds.
  if (EncodingCode == TMimeEncoding::ME_UU || EncodingCode == TMimeEncoding::ME_XX)
    SetEncoding("base64");
  PartBody.Clear();
  if (PrimaryCode == TMimePrimary::MP_MULTIPART || PrimaryCode == TMimePrimary::MP_MESSAGE) {
    PartBody.SetText(DecodedLines.DataString());
    return;
  }
  std::string bytes = DecodedLines.DataString();
  // DecodePart makes the same test, so what is converted and marked here is converted back and
  // unmarked there.
  if (PrimaryCode == TMimePrimary::MP_TEXT && ConvertCharset &&
      EncodingCode != TMimeEncoding::ME_7BIT)
    bytes = ByteOrderMark(CharsetCode) + net::ConvertCharset(bytes, TargetCharset, CharsetCode);
  if (EncodingCode == TMimeEncoding::ME_BASE64) {
    // 54 is a multiple of 3, so each full line is 72 characters without padding and can be decoded
    // alone, as DecodePart does. 100 bytes give a line of 72 and, from the last 46, one of 64.
    for (size_t at = 0; at < bytes.size(); at += 54)
      PartBody.Add(Base64Encode(std::string_view(bytes).substr(at, 54)));
    return;
  }
  runtime::TStringList lines;
  // Binary data stays one item, so that its own CR and LF bytes reach QPEncode as data; text is
  // split at its line breaks.
  if (PrimaryCode == TMimePrimary::MP_BINARY)
    lines.Add(bytes);
  else
    lines.SetText(bytes);
  for (const std::string &line : lines)
    if (EncodingCode == TMimeEncoding::ME_QUOTED_PRINTABLE)
      AddQuotedPrintableLine(PartBody, QPEncode(line), MaxLineLength);
    else
      PartBody.Add(line);
  // Binary data ends without a line break: the last line ends in a soft one.
  if (PrimaryCode == TMimePrimary::MP_BINARY &&
      EncodingCode == TMimeEncoding::ME_QUOTED_PRINTABLE && PartBody.Count() > 0)
    PartBody.Put(PartBody.Count() - 1, PartBody[PartBody.Count() - 1] + '=');
}

// Needs Primary, and for a multipart Boundary, to be set: only an empty subtype gets a default.
// Headers is not emptied first, so a second call adds a second set of lines.
void TMimePart::EncodePartHeader() {
  std::string encodedName;
  if (!FileName.empty())
    encodedName = QuoteText(EncodeHeaderText(FileName, TargetCharset, CharsetCode), '"');
  std::string secondary = Secondary;
  if (secondary.empty())
    switch (PrimaryCode) {
    case TMimePrimary::MP_TEXT:
      secondary = "plain";
      break;
    case TMimePrimary::MP_MULTIPART:
      secondary = "mixed";
      break;
    case TMimePrimary::MP_MESSAGE:
      secondary = "rfc822";
      break;
    case TMimePrimary::MP_BINARY:
      secondary = "octet-stream";
      break;
    }
  std::string contentType = "Content-type: " + Primary() + "/" + secondary;
  if (PrimaryCode == TMimePrimary::MP_TEXT)
    contentType += "; charset=" + IconvCharsetName(CharsetCode);
  if (PrimaryCode == TMimePrimary::MP_MULTIPART)
    contentType += "; boundary=\"" + Boundary + "\"";
  if (!FileName.empty())
    contentType += "; name=" + encodedName;

  std::vector<std::string> lines = {contentType};
  if (PrimaryCode == TMimePrimary::MP_TEXT || PrimaryCode == TMimePrimary::MP_BINARY) {
    // Indexed by EncodingCode, so the order has to follow TMimeEncoding; the last two entries are
    // UU and XX, which EncodePart writes as base64.
    static const char *const names[] = {"7bit",   "8bit",   "Quoted-printable",
                                        "Base64", "Base64", "Base64"};
    lines.push_back(std::string("Content-Transfer-Encoding: ") +
                    names[static_cast<int>(EncodingCode)]);
  }
  if (!ContentID.empty())
    lines.push_back("Content-ID: <" + ContentID + ">");
  if (!Disposition.empty())
    lines.push_back("Content-Disposition: " + runtime::LowerCase(Disposition) +
                    (FileName.empty() ? "" : "; FileName=" + encodedName));
  if (!Description.empty())
    lines.push_back("Content-Description: " +
                    EncodeHeaderText(Description, TargetCharset, CharsetCode));
  for (size_t i = 0; i < lines.size(); ++i)
    Headers.Insert(static_cast<int>(i), lines[i]);
}

// Folds one header line: cut after the last "; " or ", " within reach, else
// before the last blank; a line with no such place past its first character is
// cut at its first blank, or written whole.
static void AddFoldedHeader(runtime::TStringList &lines, std::string line, int maxLineLength) {
  const size_t reach = static_cast<size_t>(std::max(maxLineLength, 1));
  while (line.size() >= reach) {
    const std::string_view head = std::string_view(line).substr(0, reach);
    size_t cut = head.rfind("; ");
    if (cut == std::string_view::npos || cut == 0)
      cut = head.rfind(", ");
    // With "; " at 29 the cut becomes 30: this line ends in the semicolon, and the rest starts
    // with the blank that marks a continuation.
    if (cut != std::string_view::npos && cut > 0) {
      ++cut; // the separator stays on this line
    } else {
      cut = head.rfind(' ');
      // A blank at 0 is the one a former cut left in front; cutting there would loop for ever.
      // Searching on from 1 accepts an overlong piece rather than breaking a word.
      if (cut == std::string_view::npos || cut == 0)
        cut = line.find(' ', 1);
    }
    if (cut == std::string::npos)
      break;
    lines.Add(line.substr(0, cut));
    line.erase(0, cut);
  }
  lines.Add(line);
}

void TMimePart::ComposeParts() {
  Lines.Clear();
  for (const std::string &header : Headers)
    AddFoldedHeader(Lines, header, MaxLineLength);
  Lines.Add("");
  if (PrimaryCode == TMimePrimary::MP_MULTIPART) {
    Lines.AddStrings(PrePart);
    for (const auto &part : subParts_) {
      Lines.Add("--" + Boundary);
      part->ComposeParts();
      Lines.AddStrings(part->Lines);
    }
    Lines.Add("--" + Boundary + "--");
    Lines.AddStrings(PostPart);
  }
  if (PrimaryCode != TMimePrimary::MP_MESSAGE) {
    Lines.AddStrings(PartBody);
  } else if (TMimePart *message = SubPartAt(0)) {
    message->ComposeParts();
    Lines.AddStrings(message->Lines);
  }
}

void TMimePart::AddBodyLine(runtime::TStringList &list, const std::string &line) {
  if (line.size() > 6 && runtime::StartsText("BEGIN ", line))
    AttachInside = true;
  list.Add(line);
}

void TMimePart::DecomposeParts() {
  Clear();
  int i = 0;
  while (i < Lines.Count()) {
    if (Lines[i].empty()) {
      ++i;
      break;
    }
    // This loop has no step of its own: UnfoldHeaderLine has to move i past the line and its
    // continuations.
    Headers.Add(UnfoldHeaderLine(Lines, i));
  }
  DecodePartHeader();

  if (PrimaryCode == TMimePrimary::MP_MULTIPART) {
    const std::string separator = "--" + Boundary;
    const std::string end = separator + "--";
    // Compares whole lines without trailing blanks, so an inner boundary that merely begins with
    // this one is no separator here.
    const auto isSeparator = [&](int at) {
      const std::string line = runtime::TrimRight(Lines[at]);
      return line == separator || line == end;
    };
    for (; i < Lines.Count() && !isSeparator(i); ++i)
      AddBodyLine(PrePart, Lines[i]);
    while (i < Lines.Count() && runtime::TrimRight(Lines[i]) != end) {
      // With MaxSubLevel 1 the root, at level 0, is split, but a multipart at level 1 keeps its
      // lines in PartBody, separators and closing line included.
      if (!CanHaveSubParts()) {
        AddBodyLine(PartBody, Lines[i++]);
        continue;
      }
      TMimePart &part = AddSubPart();
      // i starts on a separator and stops on the next one, so the lines "--b", "x", "--b", "y",
      // "--b--" give two parts, holding x and y.
      for (++i; i < Lines.Count() && !isSeparator(i); ++i)
        part.Lines.Add(Lines[i]);
      part.DecomposeParts();
    }
    if (i < Lines.Count() && !CanHaveSubParts())
      AddBodyLine(PartBody, Lines[i]);
    for (++i; i < Lines.Count(); ++i)
      PostPart.Add(Lines[i]);
    return;
  }
  if (PrimaryCode == TMimePrimary::MP_MESSAGE && CanHaveSubParts()) {
    while (i < Lines.Count() && Lines[i].empty())
      ++i;
    TMimePart &part = AddSubPart();
    for (; i < Lines.Count(); ++i)
      part.Lines.Add(Lines[i]);
    part.DecomposeParts();
    return;
  }
  for (; i < Lines.Count(); ++i)
    AddBodyLine(PartBody, Lines[i]);
}

// An RFC 2231 parameter (name*=charset'language'%XX..., or split into
// name*0*, name*1*...), as today's mail programs write non-ASCII file names;
// empty when the header has none.
static std::string ExtendedParameter(std::string_view value, const std::string &name,
                                     TMimeChar target) {
  std::string encoded = HeaderParameter(value, name + "*");
  const bool whole = !encoded.empty();
  // Pieces are joined while still encoded, up to the first missing number, so a character whose
  // bytes are divided between two pieces is converted whole.
  for (int n = 0; !whole; ++n) {
    const std::string piece = HeaderParameter(value, name + "*" + std::to_string(n) + "*");
    if (piece.empty())
      break;
    encoded += piece;
  }
  const size_t charsetEnd = encoded.find('\'');
  // In utf-8''a%20b the quotes are at 5 and 6: the charset is utf-8, the language is empty, and
  // a%20b becomes "a b". Without both quotes the text is not converted.
  const size_t languageEnd =
      charsetEnd == std::string::npos ? charsetEnd : encoded.find('\'', charsetEnd + 1);
  if (languageEnd == std::string::npos)
    return URLDecode(encoded);
  return net::ConvertCharset(URLDecode(encoded.substr(languageEnd + 1)),
                             CharsetForIconvName(encoded.substr(0, charsetEnd)), target);
}

void TMimePart::DecodePartHeader() {
  SetPrimary("text");
  Secondary = "plain";
  SetCharset(DefaultCharset);
  // With 8BIT as the start value, a text part that names no encoding still gets its charset
  // converted by DecodePart; an explicit 7bit turns that off.
  SetEncoding("8BIT");
  FileName.clear();
  Disposition.clear();
  ContentID.clear();
  std::string name;
  for (const std::string &line : Headers) {
    const std::string field = runtime::Trim(TextBeforeDelimiter(line, ":"));
    const std::string value = runtime::Trim(TextAfterDelimiter(line, ":"));
    if (runtime::SameText(field, "Content-Type")) {
      const std::string type = runtime::Trim(TextBeforeDelimiter(value, ";"));
      SetPrimary(runtime::Trim(TextBeforeDelimiter(type, "/")));
      Secondary = runtime::Trim(TextAfterDelimiter(type, "/"));
      if (Secondary == Primary())
        Secondary.clear();
      if (PrimaryCode == TMimePrimary::MP_TEXT)
        SetCharset(runtime::UpperCase(HeaderParameter(value, "charset")));
      if (PrimaryCode == TMimePrimary::MP_MULTIPART)
        Boundary = HeaderParameter(value, "Boundary");
      if (PrimaryCode == TMimePrimary::MP_TEXT || PrimaryCode == TMimePrimary::MP_BINARY) {
        // Kept aside because Content-Disposition may come before or after this field; its FileName
        // wins, and name only fills in for an empty one.
        name = HeaderParameter(value, "name");
        if (name.empty())
          name = ExtendedParameter(value, "name", TargetCharset);
      }
    } else if (runtime::SameText(field, "Content-Transfer-Encoding")) {
      SetEncoding(value);
    } else if (runtime::SameText(field, "Content-Description")) {
      Description = DecodeEncodedWords(value, TargetCharset);
    } else if (runtime::SameText(field, "Content-Disposition")) {
      Disposition = runtime::UpperCase(runtime::Trim(TextBeforeDelimiter(value, ";")));
      FileName = HeaderParameter(value, "FileName");
      if (FileName.empty())
        FileName = ExtendedParameter(value, "FileName", TargetCharset);
    } else if (runtime::SameText(field, "Content-ID")) {
      ContentID = EmailAddressOf(value); // without its angle brackets
    }
  }
  if (FileName.empty())
    FileName = name;
  FileName = DecodeEncodedWords(FileName, TargetCharset);
  // Drops a path, so docs/a.txt becomes a.txt. With no slash the search returns npos, and adding 1
  // wraps to 0, which erases nothing.
  FileName.erase(0, FileName.find_last_of("/\\") + 1);
}

void TMimePart::DecodePart() {
  std::string bytes;
  if (EncodingCode == TMimeEncoding::ME_BASE64) {
    for (const std::string &line : PartBody)
      bytes += Base64Decode(line);
  } else {
    // The line break before a boundary belongs to the boundary: lines are
    // joined, the last one gets none.
    for (int i = 0; i < PartBody.Count(); ++i)
      bytes += (i > 0 ? "\r\n" : "") + PartBody[i];
    // Decoded after joining, because a soft '=' at the end of a line has to take away the line
    // break after it.
    if (EncodingCode == TMimeEncoding::ME_QUOTED_PRINTABLE)
      bytes = QPDecode(bytes);
  }
  if (PrimaryCode == TMimePrimary::MP_TEXT && ConvertCharset &&
      EncodingCode != TMimeEncoding::ME_7BIT) {
    const std::string mark = ByteOrderMark(CharsetCode);
    if (!mark.empty() && bytes.starts_with(mark))
      bytes.erase(0, mark.size());
    bytes = net::ConvertCharset(bytes, CharsetCode, TargetCharset);
  }
  DecodedLines.Clear();
  DecodedLines.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  DecodedLines.SetPosition(0);
}

void TMimePart::MimeTypeFromExtension(std::string_view fileName) {
  SetPrimary("");
  Secondary.clear();
  const std::string upper = runtime::UpperCase(fileName);
  // a.tar.gz gives GZ. A name without a dot is itself the key, as npos plus 1 is 0.
  const std::string key = upper.substr(upper.find_last_of('.') + 1);
  for (const MediaType &row : mediaTypes)
    if (key == row.extension) {
      const std::string_view type = row.type;
      SetPrimary(type.substr(0, type.find('/')));
      Secondary = type.substr(type.find('/') + 1);
      return;
    }
  SetPrimary("application");
  Secondary = "octet-stream";
}

std::string GenerateBoundary() {
  const uint32_t start = TickCountMs();
  uint32_t tick = start;
  // Waits until the tick changes, so the next call, which starts at this tick or later, ends on
  // another one.
  while (tick == start) {
    SleepMs(1);
    tick = TickCountMs();
  }
  static std::mutex lock; // mail may be composed on a sending thread
  static std::mt19937 random{std::random_device{}()};
  uint32_t number;
  {
    const std::lock_guard<std::mutex> guard(lock);
    number = std::uniform_int_distribution<uint32_t>(0, 0x7FFFFFFE)(random);
  }
  return runtime::IntToHex(tick, 8) + "_" + runtime::IntToHex(number, 8) + "_VektNet_boundary";
}
} // namespace vekt::net
