#pragma once

#include "net/charsets.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/string_list.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One part of an Internet message (RFC 2045 to 2047): its header fields, its
// body lines and its sub-parts. A part composes into message lines and splits
// back from them; texts are byte strings in the charsets the part names.
namespace vekt::net {
enum class TMimePrimary : uint8_t { MP_TEXT, MP_MULTIPART, MP_MESSAGE, MP_BINARY };
enum class TMimeEncoding : uint8_t {
  ME_7BIT,
  ME_8BIT,
  ME_QUOTED_PRINTABLE,
  ME_BASE64,
  ME_UU,
  ME_XX
};

class TMimePart {
public:
  TMimePart();
  TMimePart(const TMimePart &) = delete;
  TMimePart &operator=(const TMimePart &) = delete;

  /// Empties every field, body and sub-part (Lines stays): a text/7bit part in
  /// ISO-8859-1 holding text in the system charset.
  void Clear();

  const std::string &Primary() const { return primary_; }
  /// Also sets PrimaryCode: TEXT..., MULTIPART..., MESSAGE... (any case), else binary.
  void SetPrimary(std::string_view value);
  const std::string &Encoding() const { return encoding_; }
  /// Also sets EncodingCode: 8BIT..., QUOTED-PRINTABLE..., BASE64..., X-UU...,
  /// X-XX... (any case), else 7bit.
  void SetEncoding(std::string_view value);
  const std::string &Charset() const { return charset_; }
  /// A non-empty value also sets CharsetCode (CharsetForIconvName); an empty
  /// one changes nothing.
  void SetCharset(std::string_view value);

  std::string Secondary;
  /// The charset name given to a part whose headers name none.
  std::string DefaultCharset;
  TMimePrimary PrimaryCode = TMimePrimary::MP_TEXT;
  TMimeEncoding EncodingCode = TMimeEncoding::ME_7BIT;
  /// The charset the part is written in.
  TMimeChar CharsetCode = TMimeChar::ISO_8859_1;
  /// The charset of the text held in memory (DecodedLines).
  TMimeChar TargetCharset;
  /// Whether text bodies are converted between TargetCharset and CharsetCode.
  bool ConvertCharset = true;
  bool ForcedHTMLConvert = false;
  std::string Description, Disposition, ContentID, Boundary, FileName;

  /// The composed part: header lines, an empty line, the body.
  runtime::TStringList Lines;
  /// The encoded body lines.
  runtime::TStringList PartBody;
  runtime::TStringList Headers;
  /// Lines before the first and after the last boundary of a multipart.
  runtime::TStringList PrePart, PostPart;
  /// The body in decoded (raw) form.
  runtime::TMemoryStream DecodedLines;

  int SubLevel = 0;
  /// Deepest level that may hold sub-parts; -1 for no limit.
  int MaxSubLevel = -1;
  /// Set while splitting when a body line starts a UU block ("BEGIN ...").
  bool AttachInside = false;
  /// Called for this part and every part below it by WalkPart.
  std::function<void(TMimePart &)> OnWalkPart;
  int MaxLineLength = 78;

  int SubPartCount() const { return static_cast<int>(subParts_.size()); }
  /// The sub-part at \p index, or null past the end.
  TMimePart *SubPartAt(int index) const;
  void ClearSubParts() { subParts_.clear(); }
  /// A new last sub-part one level down, with this part's DefaultCharset and
  /// MaxSubLevel; owned by this part.
  TMimePart &AddSubPart();
  bool CanHaveSubParts() const { return MaxSubLevel == -1 || SubLevel < MaxSubLevel; }
  /// Calls OnWalkPart, when set, for this part and then, depth first, for
  /// every sub-part.
  void WalkPart();

  /// Encodes DecodedLines into PartBody by EncodingCode; a text part whose
  /// charset is converted gets the byte-order mark of CharsetCode in front.
  void EncodePart();
  /// Puts the Content- header lines at the top of Headers.
  void EncodePartHeader();
  /// Builds Lines from the headers (folded), the sub-parts and the body.
  void ComposeParts();
  /// Splits Lines into headers, sub-parts and body, recursively.
  void DecomposeParts();
  /// Reads type, charset, encoding, names, disposition and ID from Headers.
  void DecodePartHeader();
  /// Decodes PartBody into DecodedLines by EncodingCode; a converted text part
  /// loses its byte-order mark and is brought into TargetCharset.
  void DecodePart();
  /// Sets Primary and Secondary from the extension of \p fileName
  /// (application/octet-stream when the extension is unknown).
  void MimeTypeFromExtension(std::string_view fileName);

private:
  void AddBodyLine(runtime::TStringList &list, const std::string &line);

  std::string primary_, encoding_, charset_;
  std::vector<std::unique_ptr<TMimePart>> subParts_;
};

/// A new boundary: the tick count and a random number in hex, then
/// "_VektNet_boundary". Two calls never give the same text: the tick moves on
/// between them.
std::string GenerateBoundary();
} // namespace vekt::net
