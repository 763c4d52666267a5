/*
 * Checks that mail parts and messages turn into MIME text and back, alone and against Python's
 * email package. Going out, a test fills DecodedLines, EncodePart makes PartBody from it,
 * EncodePartHeader writes the Content lines, and ComposeParts or EncodeMessage gathers the result
 * in Lines. Coming in, DecomposeParts or DecodeMessage splits Lines, and DecodePart puts the body
 * back into DecodedLines. Accented literals are compared as Windows-1252 bytes, so they must
 * compile to those bytes. Tests whose results depend on the time install a fake clock for their
 * scope.
 */
#include <gtest/gtest.h>

#include "net/mime_message.h"

#include "net/codecs.h"
#include "net/mail_dates.h"
#include "platform/runtime/clock.h"
#include "platform/testing/test_support.h"

#include <regex>

using namespace vekt::net;
using vekt::runtime::TStringList;
using vekt::testing::CommandOutput;
using vekt::testing::PythonOutput;
using vekt::testing::ShellQuote;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

// Ends each line with "\n", the last one too, so a missing or extra empty line shows up in a
// comparison.
static std::string Joined(const TStringList &lines) {
  std::string text;
  for (const std::string &line : lines)
    text += line + "\n";
  return text;
}

// Replaces the body instead of adding to it. The length goes along with the pointer, so zero bytes
// inside binary bodies are written too.
static void SetBody(TMimePart &part, const std::string &bytes) {
  part.DecodedLines.Clear();
  part.DecodedLines.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

static std::string Body(TMimePart &part) {
  return part.DecodedLines.DataString();
}

TEST(MimePart, PropertiesDeriveTheirCodes) {
  TMimePart part;
  EXPECT_EQ(part.DefaultCharset, "WINDOWS-1252");
  EXPECT_EQ(part.TargetCharset, TMimeChar::CP1252);
  EXPECT_EQ(part.MaxLineLength, 78);
  struct Primary {
    const char *text;
    TMimePrimary code;
  };
  // Matching ignores case, and a type without a code of its own, such as image, counts as
  // MP_BINARY.
  for (const Primary &p :
       {Primary{"Text", TMimePrimary::MP_TEXT}, Primary{"multipart", TMimePrimary::MP_MULTIPART},
        Primary{"MESSAGE", TMimePrimary::MP_MESSAGE}, Primary{"image", TMimePrimary::MP_BINARY},
        Primary{"", TMimePrimary::MP_BINARY}}) {
    part.SetPrimary(p.text);
    EXPECT_EQ(part.PrimaryCode, p.code) << p.text;
  }
  struct Encoding {
    const char *text;
    TMimeEncoding code;
  };
  // "binary" has no code of its own and falls back to ME_7BIT, unlike the primary types, whose
  // fallback is binary.
  for (const Encoding &e :
       {Encoding{"8bit", TMimeEncoding::ME_8BIT},
        Encoding{"Quoted-Printable", TMimeEncoding::ME_QUOTED_PRINTABLE},
        Encoding{"BASE64", TMimeEncoding::ME_BASE64}, Encoding{"x-uuencode", TMimeEncoding::ME_UU},
        Encoding{"X-XX", TMimeEncoding::ME_XX}, Encoding{"binary", TMimeEncoding::ME_7BIT}}) {
    part.SetEncoding(e.text);
    EXPECT_EQ(part.EncodingCode, e.code) << e.text;
  }
  part.SetCharset("utf-8");
  EXPECT_EQ(part.CharsetCode, TMimeChar::UTF_8);
  part.SetCharset("");
  EXPECT_EQ(part.CharsetCode, TMimeChar::UTF_8);

  // Clear drops the sub-parts and resets the codes but leaves Lines alone, which is the raw text
  // that DecomposeParts reads. Losing Lines here would lose a message that has been loaded but not
  // yet split.
  part.Lines.Add("kept");
  part.AddSubPart();
  part.Clear();
  EXPECT_EQ(part.Lines.Count(), 1);
  EXPECT_EQ(part.SubPartCount(), 0);
  EXPECT_EQ(part.CharsetCode, TMimeChar::ISO_8859_1);
  EXPECT_EQ(part.PrimaryCode, TMimePrimary::MP_TEXT);
  EXPECT_EQ(part.EncodingCode, TMimeEncoding::ME_7BIT);
}

TEST(MimePart, SubPartsKnowTheirLevel) {
  TMimePart root;
  root.MaxSubLevel = 1;
  root.DefaultCharset = "UTF-8";
  // MaxSubLevel and DefaultCharset are set on the root first, because the new child takes them
  // over from its parent when it is added.
  TMimePart &child = root.AddSubPart();
  EXPECT_EQ(child.SubLevel, 1);
  EXPECT_EQ(child.MaxSubLevel, 1);
  EXPECT_EQ(child.DefaultCharset, "UTF-8");
  // The root is at level 0 and the limit is 1, so it may have children. The child is at level 1,
  // has reached the limit and may not.
  EXPECT_TRUE(root.CanHaveSubParts());
  EXPECT_FALSE(child.CanHaveSubParts());
  EXPECT_EQ(root.SubPartAt(0), &child);
  // An index past the end or below zero gives a null pointer, so callers must check the result
  // before they use it.
  EXPECT_EQ(root.SubPartAt(1), nullptr);
  EXPECT_EQ(root.SubPartAt(-1), nullptr);
  std::vector<int> walked;
  const auto walk = [&walked](TMimePart &part) { walked.push_back(part.SubLevel); };
  // Both parts get the handler, and the recorded levels 0 and 1 show that a parent is visited
  // before its child.
  root.OnWalkPart = walk;
  child.OnWalkPart = walk;
  root.WalkPart();
  EXPECT_EQ(walked, (std::vector<int>{0, 1}));
}

TEST(MimePart, MediaTypeFromTheExtension) {
  struct Case {
    const char *file, *primary, *secondary;
    TMimePrimary code;
  };
  // The text after the last dot decides, in any case: "arquivo.tar.gz" is looked up as gz. Without
  // a dot the whole name is looked up, so "TXT" is found and "LEIAME" is not. An unknown or
  // missing extension gives application/octet-stream. The subtype is compared with its case, so
  // "PDF" and "JPEG" must come back in capitals.
  const Case cases[] = {
      {"nota.PDF", "application", "PDF", TMimePrimary::MP_BINARY},
      {"arquivo.tar.gz", "application", "x-gzip", TMimePrimary::MP_BINARY},
      {"LEIAME", "application", "octet-stream", TMimePrimary::MP_BINARY},
      {"nfe.xml", "text", "xml", TMimePrimary::MP_TEXT},
      {"c:\\notas\\danfe.Jpg", "image", "JPEG", TMimePrimary::MP_BINARY},
      {"figura.eps", "application", "postscript", TMimePrimary::MP_BINARY}, // first row wins
      {"planilha.xlsx", "application", "vnd.openxmlformats-officedocument.spreadsheetml.sheet",
       TMimePrimary::MP_BINARY},
      {"TXT", "text", "plain", TMimePrimary::MP_TEXT}, // no dot: the whole name
      {"nota.", "application", "octet-stream", TMimePrimary::MP_BINARY},
  };
  for (const Case &c : cases) {
    // A fresh part for each row keeps the type found for one file from hiding a failed lookup for
    // the next.
    TMimePart part;
    part.MimeTypeFromExtension(c.file);
    EXPECT_EQ(part.Primary() + "/" + part.Secondary, std::string(c.primary) + "/" + c.secondary)
        << c.file;
    EXPECT_EQ(part.PrimaryCode, c.code) << c.file;
  }
}

TEST(MimePart, BoundariesDifferWithoutWaiting) {
  vekt::runtime::FakeClock clock(vekt::runtime::TDateTime(46000.5));
  // Declared after clock and therefore destroyed before it, so the installed clock still exists
  // when the scope ends.
  const vekt::runtime::ScopedClock scoped(clock);
  const std::string first = GenerateBoundary();
  const std::string second = GenerateBoundary();
  EXPECT_NE(first, second);
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{8}_[0-9A-F]{8}_VektNet_boundary")))
      << first;
  // The two calls sleep 2 ms in total on the fake clock, which adds the time up instead of waiting
  // for it.
  EXPECT_EQ(clock.Slept(), std::chrono::milliseconds(2));
}

TEST(EncodePart, TextInUtf8GetsItsMarkInsideTheBase64) {
  TMimePart part;
  part.SetPrimary("text");
  part.SetEncoding("base64");
  part.SetCharset("UTF-8");
  const std::string text = "Prezado cliente, segue a nota fiscal eletrônica nº 123 de ação.\r\n";
  SetBody(part, text);
  part.EncodePart();
  // The text is 65 bytes in 1252. Its four accented characters take two bytes each in UTF-8, which
  // makes 69, and the three-byte mark brings it to 72. The first line carries 54 bytes as 72
  // characters and the second the other 18 as 24.
  ASSERT_EQ(part.PartBody.Count(), 2);
  EXPECT_EQ(part.PartBody[0].size(), 72u);
  const std::string decoded = Base64Decode(part.PartBody.Text());
  EXPECT_EQ(decoded, "\xEF\xBB\xBF" + ConvertCharset(text, TMimeChar::CP1252, TMimeChar::UTF_8));

  part.DecodePart(); // and back: the mark goes, the text is in 1252 again
  EXPECT_EQ(Body(part), text);
}

TEST(EncodePart, QuotedPrintableLinesStayShortAndKeepTheirTriplets) {
  // Accents every few characters and blanks at varying places, so cuts fall
  // on every kind of position.
  std::string line;
  // One round of three pieces adds 4 + 2 + 12 = 18 bytes. After 22 rounds the line has 396, and
  // one more "ção " makes it exactly 400. It therefore ends in a blank right before the line
  // break, a place where quoted-printable must not leave a bare blank.
  for (int i = 0; line.size() < 400; ++i)
    line += i % 3 == 0 ? "ção " : (i % 3 == 1 ? "éé" : "nota=fiscal ");
  // The limit is exclusive. With 5, a piece has at most four characters, just enough for one
  // triplet such as =E7 and the "=" of a soft line break, so this is the tightest case for keeping
  // triplets whole.
  for (const int maxLength : {78, 20, 5}) {
    SCOPED_TRACE(maxLength);
    TMimePart part;
    part.SetPrimary("text");
    part.SetEncoding("quoted-printable");
    // Without conversion the encoder works on the bytes as given, so the decoded result can be
    // compared with the input directly.
    part.ConvertCharset = false;
    part.MaxLineLength = maxLength;
    SetBody(part, line + "\r\nsegunda linha\r\n");
    part.EncodePart();
    ASSERT_GT(part.PartBody.Count(), 3);
    for (const std::string &piece : part.PartBody)
      EXPECT_LT(piece.size(), static_cast<size_t>(maxLength)) << piece;
    // Decoding must drop the soft breaks and keep the two real line breaks, which proves that the
    // cuts added nothing to the text.
    EXPECT_EQ(QPDecode(part.PartBody.Text()), line + "\r\nsegunda linha\r\n");
  }
}

TEST(EncodePart, BinaryAndOtherEncodings) {
  TMimePart part;
  part.SetPrimary("application");
  part.SetEncoding("quoted-printable");
  // The length is given because a std::string built from the bare literal would stop at the first
  // zero byte and be empty.
  SetBody(part, std::string("\x00\x01=a\r\nb", 7));
  part.EncodePart();
  ASSERT_EQ(part.PartBody.Count(), 1);
  // In a binary part CR and LF are data and become =0D=0A, where a text part keeps them as line
  // breaks. The closing "=" is a soft break: Text() ends the line with CRLF, and without the "="
  // that CRLF would be decoded as part of the body.
  EXPECT_EQ(part.PartBody[0], "=00=01=3Da=0D=0Ab=");
  EXPECT_EQ(QPDecode(part.PartBody.Text()), std::string("\x00\x01=a\r\nb", 7));
  // DecodePart replaces what DecodedLines held: the seven bytes come back once, not behind the
  // earlier copy.
  part.DecodePart();
  EXPECT_EQ(Body(part), std::string("\x00\x01=a\r\nb", 7));

  part.SetEncoding("x-uuencode"); // written as base64
  // The body is still the seven bytes left by DecodePart. EncodePart also changes EncodingCode to
  // the encoding it really used, so a header written afterwards tells the truth.
  part.EncodePart();
  EXPECT_EQ(part.EncodingCode, TMimeEncoding::ME_BASE64);
  EXPECT_EQ(part.PartBody.Text(), Base64Encode(std::string("\x00\x01=a\r\nb", 7)) + "\r\n");

  TMimePart seven; // 7bit text is neither converted nor marked
  seven.SetPrimary("text");
  seven.SetCharset("UTF-8");
  // The body has no final line break, yet its last line must still arrive in PartBody.
  SetBody(seven, "linha 1\r\nlinha 2");
  seven.EncodePart();
  EXPECT_EQ(Joined(seven.PartBody), "linha 1\nlinha 2\n");
}

TEST(EncodePartHeader, WritesTheContentLinesInOrder) {
  TMimePart part;
  part.SetPrimary("application");
  part.Secondary = "xml";
  part.SetEncoding("base64");
  part.ContentID = "nfe@vekt";
  part.Disposition = "Attachment";
  part.Description = "Nota nº 1";
  part.FileName = "nota \"final\".xml"; // the quote makes it an encoded word
  part.CharsetCode = TMimeChar::UTF_8;
  // A line already in Headers stays and ends up below the Content lines, although it was added
  // before them.
  part.Headers.Add("X-Kept: yes");
  part.EncodePartHeader();
  // The file name is written twice, as name and as FileName. In the encoded words a blank becomes
  // "_", the quote =22, and º, one byte in 1252, the two UTF-8 bytes =C2=BA. The type is not text,
  // so no charset is written even though CharsetCode is set; it still picks the charset of the
  // encoded words.
  EXPECT_EQ(Joined(part.Headers),
            "Content-type: application/xml; name=\"=?UTF-8?Q?nota_=22final=22.xml?=\"\n"
            "Content-Transfer-Encoding: Base64\n"
            "Content-ID: <nfe@vekt>\n"
            "Content-Disposition: attachment; FileName=\"=?UTF-8?Q?nota_=22final=22.xml?=\"\n"
            "Content-Description: =?UTF-8?Q?Nota_n=C2=BA_1?=\n"
            "X-Kept: yes\n");

  TMimePart text;
  text.SetPrimary("text");
  text.SetCharset("ISO-8859-1");
  text.FileName = "relatório.txt";
  text.EncodePartHeader();
  // Secondary was not set and comes out as plain. The ID, disposition and description are empty,
  // so their lines are left out. In ISO-8859-1 the ó is the single byte =F3.
  EXPECT_EQ(Joined(text.Headers), "Content-type: text/plain; charset=ISO-8859-1; "
                                  "name=\"=?ISO-8859-1?Q?relat=F3rio.txt?=\"\n"
                                  "Content-Transfer-Encoding: 7bit\n");

  TMimePart multipart;
  multipart.SetPrimary("multipart");
  multipart.Boundary = "b1";
  multipart.EncodePartHeader();
  // A multipart gets its boundary but no transfer encoding line, since the encoding belongs to the
  // parts inside it.
  EXPECT_EQ(Joined(multipart.Headers), "Content-type: multipart/mixed; boundary=\"b1\"\n");
}

TEST(ComposeParts, FoldsLongHeaderLines) {
  struct Case {
    const char *name;
    std::string line;
    std::vector<std::string> folded;
  };
  const std::string a58(58, 'a'), b38(38, 'b'), c70(70, 'c');
  // The cut falls before a blank, and that blank starts the next line, so in each case the pieces
  // put end to end give the original line again. Being in a readable place matters more than
  // length: with no blank near enough the line is cut at whatever blank there is, and the 200
  // characters without one are left whole.
  const Case cases[] = {
      {"after the semicolon",
       "X: " + std::string(55, 'a') + "; " + b38,
       {"X: " + std::string(55, 'a') + ";", " " + b38}},
      {"after a comma", "To: " + a58 + ", " + b38, {"To: " + a58 + ",", " " + b38}},
      {"before a blank", "Subject: " + a58 + " " + c70, {"Subject: " + a58, " " + c70}},
      {"first blank when none within reach",
       "X: " + std::string(100, 'd') + " e",
       {"X:", " " + std::string(100, 'd'), " e"}},
      {"no blank at all stays whole",
       "X-Long:" + std::string(193, 'f'),
       {"X-Long:" + std::string(193, 'f')}},
      {"short", "X: y", {"X: y"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TMimePart part;
    part.Headers.Add(c.line);
    part.ComposeParts();
    std::vector<std::string> lines(part.Lines.begin(), part.Lines.end());
    // ComposeParts ends the header with an empty line even when there is no body. It is checked
    // and removed, so what remains is just the folded header.
    ASSERT_EQ(lines.back(), "");
    lines.pop_back();
    EXPECT_EQ(lines, c.folded);
  }
  // The Part's example: 100 characters with "; " at 60.
  TMimePart part;
  // The semicolon is character 60 and stays on the first line. The blank and the 39 y make a
  // second line of 40.
  part.Headers.Add(std::string(59, 'x') + "; " + std::string(39, 'y'));
  part.ComposeParts();
  EXPECT_EQ(part.Lines[0], std::string(59, 'x') + ";");
  EXPECT_EQ(part.Lines[1], " " + std::string(39, 'y'));
}

// A multipart of two parts, as composed by hand.
static TMimePart &BuildMultipart(TMimeMess &message) {
  TMimePart &root = message.AddPartMultipart("mixed", nullptr);
  root.Boundary = "b1";
  // EncodePartHeader keeps the lines it finds, so without this Clear any Content lines written
  // before the boundary was changed would remain next to the new ones.
  root.Headers.Clear();
  root.EncodePartHeader();
  root.PrePart.Add("This is a multipart message.");
  root.PostPart.Add("epilogue");
  for (const char *text : {"parte 1", "parte 2"}) {
    TMimePart &part = message.AddPart(&root);
    part.SetPrimary("text");
    part.SetCharset("ISO-8859-1");
    SetBody(part, text);
    // The body is encoded before the header because EncodePart may change EncodingCode, which the
    // header then reports. Both must be done before the root's ComposeParts, which gathers the
    // finished parts.
    part.EncodePart();
    part.EncodePartHeader();
  }
  root.ComposeParts();
  return root;
}

TEST(ComposeParts, MultipartRoundTrip) {
  TMimeMess message;
  TMimePart &root = BuildMultipart(message);
  EXPECT_EQ(Joined(root.Lines), "Content-type: Multipart/mixed; boundary=\"b1\"\n"
                                "Content-Description: Multipart message\n"
                                "\n"
                                "This is a multipart message.\n"
                                "--b1\n"
                                "Content-type: text/plain; charset=ISO-8859-1\n"
                                "Content-Transfer-Encoding: 7bit\n"
                                "\n"
                                "parte 1\n"
                                "--b1\n"
                                "Content-type: text/plain; charset=ISO-8859-1\n"
                                "Content-Transfer-Encoding: 7bit\n"
                                "\n"
                                "parte 2\n"
                                "--b1--\n"
                                "epilogue\n");

  TMimePart back;
  // Only the raw lines are handed over, so whatever the new part knows afterwards was read from
  // the text.
  back.Lines.AddStrings(root.Lines);
  back.DecomposeParts();
  EXPECT_EQ(back.PrimaryCode, TMimePrimary::MP_MULTIPART);
  EXPECT_EQ(back.Secondary, "mixed");
  EXPECT_EQ(back.Boundary, "b1");
  EXPECT_EQ(back.Description, "Multipart message");
  EXPECT_EQ(Joined(back.PrePart), "This is a multipart message.\n");
  EXPECT_EQ(Joined(back.PostPart), "epilogue\n");
  ASSERT_EQ(back.SubPartCount(), 2);
  EXPECT_EQ(Joined(back.SubPartAt(1)->PartBody), "parte 2\n");
  EXPECT_EQ(back.SubPartAt(1)->CharsetCode, TMimeChar::ISO_8859_1);
  // No encoding call is needed first: DecomposeParts left header lines, preamble, bodies and
  // epilogue in place, and composing them again must give the same text line for line.
  back.ComposeParts();
  EXPECT_EQ(Joined(back.Lines), Joined(root.Lines));

  // With no level left for sub-parts, the sections stay in the body.
  TMimePart flat;
  // At level 0 with a limit of 0 the part may have no children. The text from the first delimiter
  // to the closing one then stays in PartBody, while the epilogue is still split off into
  // PostPart.
  flat.MaxSubLevel = 0;
  flat.Lines.AddStrings(root.Lines);
  flat.DecomposeParts();
  EXPECT_EQ(flat.SubPartCount(), 0);
  EXPECT_EQ(flat.PartBody[0], "--b1");
  EXPECT_EQ(flat.PartBody[flat.PartBody.Count() - 1], "--b1--");
  EXPECT_EQ(Joined(flat.PostPart), "epilogue\n");
}

TEST(DecomposeParts, MessagePartsUuBlocksAndHeaderReading) {
  TMimePart part;
  // The first empty line ends the outer header. The second must be skipped, otherwise the inner
  // message would seem to have an empty header and its Subject line would land in the body.
  part.Lines.SetText("Content-Type: message/rfc822\r\n\r\n\r\nSubject: inner\r\n\r\ncorpo\r\n");
  part.DecomposeParts();
  ASSERT_EQ(part.SubPartCount(), 1);
  EXPECT_EQ(Joined(part.SubPartAt(0)->Headers), "Subject: inner\n");
  EXPECT_EQ(Joined(part.SubPartAt(0)->PartBody), "corpo\n");

  TMimePart uu;
  uu.Lines.SetText("Content-Type: text/plain\r\n\r\nveja:\r\nbegin 644 nota.xml\r\nend\r\n");
  uu.DecomposeParts();
  EXPECT_TRUE(uu.AttachInside);
  // The same part is used again, so this also shows that the flag from the first text is reset.
  // The word "begin" alone, with no mode and file name, does not count as a uuencoded block.
  uu.Lines.SetText("Content-Type: text/plain\r\n\r\nbegin \r\n");
  uu.DecomposeParts();
  EXPECT_FALSE(uu.AttachInside);

  TMimePart named;
  // Lines starting with a tab or a blank continue the line above. The filename of
  // Content-Disposition wins over the name of Content-Type, its encoded word is decoded, and the
  // folders in front of it are cut off. The disposition is kept in capitals and the ID without its
  // angle brackets.
  named.Lines.SetText("Content-Type: application/octet-stream;\r\n"
                      "\tname=\"ignored.bin\"\r\n"
                      "Content-Disposition: attachment;\r\n"
                      " filename=\"=?UTF-8?Q?C:\\notas\\relat=C3=B3rio.pdf?=\"\r\n"
                      "Content-ID: <logo@vekt>\r\n"
                      "Content-Transfer-Encoding: BASE64\r\n"
                      "\r\n"
                      "AAEC\r\n");
  named.DecomposeParts();
  EXPECT_EQ(named.FileName, "relatório.pdf");
  EXPECT_EQ(named.Disposition, "ATTACHMENT");
  EXPECT_EQ(named.ContentID, "logo@vekt");
  EXPECT_EQ(named.EncodingCode, TMimeEncoding::ME_BASE64);
  named.DecodePart();
  EXPECT_EQ(Body(named), std::string("\x00\x01\x02", 3));

  TMimePart defaults; // no headers: text/plain in the default charset, 8bit
  defaults.DefaultCharset = "ISO-8859-2";
  // The text starts with an empty line, so the header is over at once and the body is the single
  // line after it.
  defaults.Lines.SetText("\r\ncorpo");
  defaults.DecomposeParts();
  EXPECT_EQ(defaults.Primary() + "/" + defaults.Secondary, "text/plain");
  EXPECT_EQ(defaults.CharsetCode, TMimeChar::ISO_8859_2);
  EXPECT_EQ(defaults.EncodingCode, TMimeEncoding::ME_8BIT);

  TMimePart bare;
  // A type without a slash leaves the subtype empty; "plain" is not filled in.
  bare.Lines.SetText("Content-Type: image\r\n\r\n");
  bare.DecomposeParts();
  EXPECT_EQ(bare.Primary(), "image");
  EXPECT_EQ(bare.Secondary, "");
}

TEST(MessHeader, EncodesEveryFieldInOrder) {
  vekt::runtime::FakeClock clock(vekt::runtime::TDateTime(46368.625)); // 2026-12-12 15:00 UTC
  const vekt::runtime::ScopedClock scoped(clock);
  TMessHeader header;
  header.From = "José <jose@example.com>";
  header.ToList.Add("\"Silva, Ana\" <ana@example.com>");
  header.ToList.Add("rui@example.com");
  header.CCList.Add("cc@example.com");
  header.Subject = "NF-e nº 10";
  header.Organization = "Vekt";
  header.XMailer = "VektNet - VektMail";
  // The blanks around the ID are trimmed and angle brackets are added when it is written.
  header.MessageID = " 123@vekt ";
  header.ReplyTo = "Suporte <suporte@example.com>";
  header.Priority = TMessPriority::MP_high;
  header.CustomHeaders.Add("X-NFe: 1");
  // An empty custom header must be dropped, since an empty line would end the header and push the
  // lines after it into the body.
  header.CustomHeaders.Add("");
  header.CharsetCode = TMimeChar::ISO_8859_1;
  TStringList lines;
  // The line is there before the call and must end up last, below the message's own fields.
  lines.Add("Content-type: text/plain");
  header.EncodeHeaders(lines);
  // Date was not set, so the clock's time is used: 15:00 UTC is written as 12:00 -0300. The comma
  // in "Silva, Ana" becomes =2C and cannot be taken for the one between two addresses. Reply-To
  // keeps the address and loses the name.
  EXPECT_EQ(Joined(lines), "From: \"=?ISO-8859-1?Q?Jos=E9?=\" <jose@example.com>\n"
                           "To: \"=?ISO-8859-1?Q?Silva=2C_Ana?=\" <ana@example.com>, "
                           "rui@example.com\n"
                           "Subject: =?ISO-8859-1?Q?NF-e_n=BA_10?=\n"
                           "Date: Sat, 12 Dec 2026 12:00:00 -0300\n"
                           "CC: cc@example.com\n"
                           "Organization: Vekt\n"
                           "MIME-Version: 1.0 (produced by VektNet)\n"
                           "X-mailer: VektNet - VektMail\n"
                           "Message-ID: <123@vekt>\n"
                           "Reply-To: suporte@example.com\n"
                           "Priority: urgent\n"
                           "X-Priority: 1\n"
                           "X-MSMAIL-Priority: High\n"
                           "X-NFe: 1\n"
                           "Content-type: text/plain\n");

  TMessHeader low;
  low.From = "a@b";
  low.Priority = TMessPriority::MP_low;
  low.Date = vekt::runtime::TDateTime(46368.5);
  // EncodeHeaders keeps the lines already in the list, so the first header must be removed before
  // the second is written.
  lines.Clear();
  low.EncodeHeaders(lines);
  // With no recipients and no subject those lines are missing altogether, and an unset XMailer is
  // written as "VektNet".
  EXPECT_EQ(Joined(lines), "From: a@b\n"
                           "Date: " +
                               Rfc822DateTime(vekt::runtime::TDateTime(46368.5)) +
                               "\n"
                               "MIME-Version: 1.0 (produced by VektNet)\n"
                               "X-mailer: VektNet\n"
                               "Priority: non-urgent\n"
                               "X-Priority: 5\n"
                               "X-MSMAIL-Priority: low\n");
}

TEST(MessHeader, PriorityTexts) {
  struct Case {
    const char *text;
    TMessPriority priority;
  };
  // A leading number decides and the text after it is ignored: 1 and 2 are high, 3 is normal, 4
  // and 5 are low. Other numbers are unknown, as is one too long for an integer, which must not
  // raise an error. "non-urgent" contains "urgent" but means the opposite, so a plain search for
  // the word would be wrong.
  const Case cases[] = {
      {"1", TMessPriority::MP_high},          {"2 (High)", TMessPriority::MP_high},
      {"3", TMessPriority::MP_normal},        {"5 (Lowest)", TMessPriority::MP_low},
      {"4", TMessPriority::MP_low},           {"6", TMessPriority::MP_unknown},
      {"urgent", TMessPriority::MP_high},     {"Highest", TMessPriority::MP_high},
      {"Medium", TMessPriority::MP_normal},   {"non-urgent", TMessPriority::MP_low},
      {"no-priority", TMessPriority::MP_low}, {"whenever", TMessPriority::MP_unknown},
      {"", TMessPriority::MP_unknown},        {"99999999999999999999", TMessPriority::MP_unknown},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PriorityFromText(c.text), c.priority) << c.text;
}

TEST(MessHeader, DecodesHeaderLines) {
  TStringList lines;
  lines.SetText("From: =?ISO-8859-1?Q?Jos=E9?= <jose@example.com>\r\n"
                "To: \"Silva, Ana\" <ana@example.com>, =?UTF-8?Q?Z=C3=A9?= <ze@example.com>,\r\n"
                " rui@example.com\r\n"
                "Cc: cc@example.com\r\n"
                "Subject: =?UTF-8?B?Tm90YSBmaXNjYWw=?=\r\n"
                "Date: Sat, 12 Dec 2026 12:00:00 -0300\r\n"
                "Message-ID: <abc@vekt>\r\n"
                "X-Priority: 5\r\n"
                "Priority: normal\r\n"
                "X-Mailer: Outro\r\n"
                "MIME-Version: 1.0\r\n"
                "Content-Type: text/plain\r\n"
                "X-Unknown: kept\r\n"
                "\r\n"
                "X-Body: not a header\r\n");
  TMessHeader header;
  // Reading stops at the first empty line, so X-Body is not picked up. The To line is split at
  // commas outside quotes, after its continuation has been joined to it. MIME-Version and
  // Content-Type are recognised and stay out of CustomHeaders.
  header.DecodeHeaders(lines);
  EXPECT_EQ(header.From, "José <jose@example.com>");
  EXPECT_EQ(Joined(header.ToList), "\"Silva, Ana\" <ana@example.com>\n"
                                   "Zé <ze@example.com>\n"
                                   "rui@example.com\n");
  EXPECT_EQ(Joined(header.CCList), "cc@example.com\n");
  EXPECT_EQ(header.Subject, "Nota fiscal");
  EXPECT_EQ(Rfc822DateTime(header.Date), "Sat, 12 Dec 2026 12:00:00 -0300");
  EXPECT_EQ(header.MessageID, "abc@vekt");
  EXPECT_EQ(header.Priority, TMessPriority::MP_normal); // Priority wins over X-Priority
  EXPECT_EQ(header.XMailer, "Outro");
  EXPECT_EQ(Joined(header.CustomHeaders), "X-Unknown: kept\n");

  // A Priority text that is not understood does not block the other two lines. The header object
  // is reused, so the last check below also shows that an earlier high does not outlive a new
  // decode.
  lines.SetText("X-MSMAIL-Priority: High\r\nPriority: whenever\r\nX-Priority: 2 (High)\r\n");
  header.DecodeHeaders(lines);
  EXPECT_EQ(header.Priority, TMessPriority::MP_high);
  lines.SetText("X-MSMAIL-Priority: Low\r\n");
  header.DecodeHeaders(lines);
  EXPECT_EQ(header.Priority, TMessPriority::MP_low);
}

// A header class of a caller's own: it knows one more line.
class KeyHeader : public TMessHeader {
public:
  // Returning true marks the line as taken, which keeps it out of CustomHeaders. Other lines must
  // go on to the base class, or Subject and the rest would not be read.
  bool ParseHeaderLine(const std::string &line) override {
    if (line.starts_with("X-Chave: ")) {
      // "X-Chave: " is nine characters long, so the value starts at index 9. The number must
      // change together with the prefix.
      Chave = line.substr(9);
      return true;
    }
    return TMessHeader::ParseHeaderLine(line);
  }
  std::string Chave;
};

TEST(MimeMess, UsesTheHeaderClassItWasGiven) {
  // The message calls the factory to make its own header, so the class has to be chosen before any
  // decoding starts.
  auto message = TMimeMess::CreateWithHeaderClass(
      []() -> std::unique_ptr<TMessHeader> { return std::make_unique<KeyHeader>(); });
  message->Lines.SetText("X-Chave: 3526\r\nX-Other: 1\r\nSubject: s\r\n\r\ncorpo\r\n");
  message->DecodeMessage();
  // The cast to a reference throws std::bad_cast if the message made a plain TMessHeader, and the
  // test then fails here.
  auto &header = dynamic_cast<KeyHeader &>(message->Header());
  EXPECT_EQ(header.Chave, "3526");
  EXPECT_EQ(header.Subject, "s");
  EXPECT_EQ(Joined(header.CustomHeaders), "X-Other: 1\n");
  EXPECT_EQ(Joined(message->MessagePart().PartBody), "corpo\n");
}

// Python scripts of the standard library's email package read the message
// file (PythonOutput).

TEST(MimeMess, PythonReadsWhatWeCompose) {
  vekt::runtime::FakeClock clock(vekt::runtime::TDateTime(46368.625));
  const vekt::runtime::ScopedClock scoped(clock);
  TMimeMess message;
  message.Header().From = "Emissor <nfe@example.com>";
  message.Header().ToList.Add("Cliente Ágil <cliente@example.com>");
  message.Header().Subject = "NF-e nº 123 emitida";
  message.Header().CharsetCode = TMimeChar::UTF_8;
  TMimePart &root = message.AddPartMultipart("mixed", nullptr);
  root.CharsetCode = TMimeChar::UTF_8;

  TMimePart &text = message.AddPart(&root);
  text.SetPrimary("text");
  text.SetCharset("UTF-8");
  text.SetEncoding("base64");
  SetBody(text, "Segue a nota fiscal eletrônica.\r\n");
  text.EncodePart();
  text.EncodePartHeader();

  TMimePart &qp = message.AddPart(&root);
  qp.SetPrimary("text");
  qp.Secondary = "html";
  qp.SetCharset("ISO-8859-1");
  qp.SetEncoding("quoted-printable");
  // The line is 113 bytes long, over the default limit of 78, so it needs a soft break. It has no
  // final line break, and Python must not see one.
  SetBody(qp, "<p>" + std::string(30, 'x') + " ação = crédito " + std::string(60, 'y') + "</p>");
  qp.EncodePart();
  qp.EncodePartHeader();

  TMimePart &file = message.AddPart(&root);
  file.MimeTypeFromExtension("nota.PDF");
  file.SetEncoding("base64");
  file.FileName = "relatório.pdf";
  file.CharsetCode = TMimeChar::UTF_8;
  file.Disposition = "attachment";
  file.ContentID = "nota@vekt";
  SetBody(file, std::string("%PDF-\x00\xFF\x80", 8));
  file.EncodePart();
  file.EncodePartHeader();
  // The parts have their bodies and headers by now; this call adds the message header and joins
  // everything in Lines.
  message.EncodeMessage();

  const TempFolder temp;
  WriteBytes(temp.File("message.eml"), message.Lines.Text());
  // The header texts are printed with unicode_escape, so the accents arrive as ASCII such as \xc1.
  // Bodies are printed as hex, which lets zero bytes and line breaks pass through the output
  // unharmed.
  const std::string out = PythonOutput(
      "import sys, email\n"
      "from email import policy\n"
      "msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)\n"
      "print(msg['From'].encode('unicode_escape').decode())\n"
      "print(str(msg['To']).encode('unicode_escape').decode())\n"
      "print(msg['Subject'].encode('unicode_escape').decode())\n"
      "print(msg['Date'].datetime.isoformat())\n"
      "for part in msg.walk():\n"
      "    print(part.get_content_type(), part.get_content_charset(), part.get_filename(),\n"
      "          part['Content-ID'], part.get_content_disposition())\n"
      "    if not part.is_multipart():\n"
      "        print(part.get_payload(decode=True).hex())\n",
      temp.File("message.eml"));
  const auto hex = [](const std::string &bytes) {
    std::string h;
    for (const char c : bytes) {
      static const char digits[] = "0123456789abcdef";
      // The cast matters where char is signed: a byte such as EF would be negative and index
      // outside the table. As unsigned it gives 14 and 15, so "ef", in the lower case that
      // Python's hex() uses.
      h += digits[static_cast<unsigned char>(c) >> 4];
      h += digits[static_cast<unsigned char>(c) & 15];
    }
    return h;
  };
  // walk() starts with the multipart itself, which has no payload line. The UTF-8 text carries the
  // byte order mark in its payload, while the HTML keeps its single-byte accents. Python reports
  // the type in lower case although the part was given PDF.
  EXPECT_EQ(out, "Emissor <nfe@example.com>\n"
                 "Cliente \\xc1gil <cliente@example.com>\n"
                 "NF-e n\\xba 123 emitida\n"
                 "2026-12-12T12:00:00-03:00\n"
                 "multipart/mixed None None None None\n"
                 "text/plain utf-8 None None None\n" +
                     hex("\xEF\xBB\xBF" + ConvertCharset("Segue a nota fiscal eletrônica.\r\n",
                                                         TMimeChar::CP1252, TMimeChar::UTF_8)) +
                     "\n"
                     "text/html iso-8859-1 None None None\n" +
                     hex("<p>" + std::string(30, 'x') + " ação = crédito " + std::string(60, 'y') +
                         "</p>") +
                     "\n"
                     "application/pdf None relat\xC3\xB3rio.pdf <nota@vekt> attachment\n" +
                     hex(std::string("%PDF-\x00\xFF\x80", 8)) + "\n");
}

TEST(MimeMess, WeReadWhatPythonComposes) {
  const TempFolder temp;
  const std::string file = temp.File("python.eml");
  PythonOutput(
      "import sys\n"
      "from email.message import EmailMessage\n"
      "from email.header import Header\n"
      "msg = EmailMessage()\n"
      "msg['From'] = 'Emissor <nfe@example.com>'\n"
      "msg['To'] = 'Jos\\u00e9 <jose@example.com>, \"Silva, Ana\" <ana@example.com>'\n"
      "msg['Subject'] = 'Nota fiscal n\\u00ba 7 \\u2013 a\\u00e7\\u00e3o'\n"
      "msg['X-Priority'] = '2 (High)'\n"
      "msg.set_content('Texto simples com a\\u00e7\\u00e3o.\\n', cte='quoted-printable')\n"
      "msg.add_alternative('<p>Nota <img src=\"cid:logo\"></p>\\n', subtype='html')\n"
      "msg.get_payload()[1].add_related(b'\\x89PNG\\x00\\xff', 'image', 'png', cid='<logo>')\n"
      "msg.add_attachment(b'%PDF\\x00\\x01', 'application', 'pdf',\n"
      "                   filename='relat\\u00f3rio de notas fiscais emitidas em dezembro.pdf')\n"
      "open(sys.argv[1], 'wb').write(bytes(msg))\n",
      file);
  TMimeMess message;
  message.Lines.LoadFromFile(file);
  message.DecodeMessage();
  TMessHeader &header = message.Header();
  EXPECT_EQ(header.From, "Emissor <nfe@example.com>");
  EXPECT_EQ(header.ToList.Count(), 2);
  EXPECT_EQ(header.ToList[0], "José <jose@example.com>");
  EXPECT_EQ(header.ToList[1], "\"Silva, Ana\" <ana@example.com>");
  // The dash U+2013 becomes the byte 96, which stands for it in Windows-1252 but not in
  // ISO-8859-1, so this pins down the charset that headers are decoded to.
  EXPECT_EQ(header.Subject, "Nota fiscal nº 7 \x96 ação");
  EXPECT_EQ(header.Priority, TMessPriority::MP_high);

  TMimePart &root = message.MessagePart();
  EXPECT_EQ(root.Primary() + "/" + root.Secondary, "multipart/mixed");
  // The counts are asserted because SubPartAt returns null for a missing part and the lines below
  // dereference it.
  ASSERT_EQ(root.SubPartCount(), 2);
  TMimePart &alternative = *root.SubPartAt(0);
  EXPECT_EQ(alternative.Secondary, "alternative");
  ASSERT_EQ(alternative.SubPartCount(), 2);
  TMimePart &plain = *alternative.SubPartAt(0);
  EXPECT_EQ(plain.EncodingCode, TMimeEncoding::ME_QUOTED_PRINTABLE);
  EXPECT_EQ(plain.CharsetCode, TMimeChar::UTF_8);
  plain.DecodePart();
  // Python ends the lines in the file with LF; the decoded text comes back with CRLF.
  EXPECT_EQ(Body(plain), "Texto simples com ação.\r\n");
  TMimePart &related = *alternative.SubPartAt(1);
  EXPECT_EQ(related.Secondary, "related");
  ASSERT_EQ(related.SubPartCount(), 2);
  related.SubPartAt(0)->DecodePart();
  EXPECT_EQ(Body(*related.SubPartAt(0)), "<p>Nota <img src=\"cid:logo\"></p>\r\n");
  TMimePart &image = *related.SubPartAt(1);
  EXPECT_EQ(image.ContentID, "logo");
  EXPECT_EQ(image.PrimaryCode, TMimePrimary::MP_BINARY);
  image.DecodePart();
  EXPECT_EQ(Body(image), std::string("\x89PNG\x00\xFF", 6));
  TMimePart &attachment = *root.SubPartAt(1);
  // Python writes this long name with its accent in the RFC 2231 form, percent-encoded and not as
  // an encoded word, so it takes another way through the reader than the names in the earlier
  // tests.
  EXPECT_EQ(attachment.FileName, "relatório de notas fiscais emitidas em dezembro.pdf");
  EXPECT_EQ(attachment.Disposition, "ATTACHMENT");
  attachment.DecodePart();
  EXPECT_EQ(Body(attachment), std::string("%PDF\x00\x01", 6));
}
