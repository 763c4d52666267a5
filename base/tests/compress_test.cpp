/*
 * Checks gzip and zlib compression against exact bytes, against the module's own readers and
 * against the gzip command. Data runs through memory streams: GravarMembroGZip reads from the
 * input's current position, and LerMembroGZip leaves the input right behind the member it read, so
 * members can follow one another. Two kinds of failure are kept apart: damaged data raises
 * EZDecompressionError with a zlib code, while an unsupported format raises an Exception that is
 * not an EZLibError. The loops trace their current case, because a failed EXPECT does not stop
 * them.
 */
#include <gtest/gtest.h>

#include "base/compress.h"

#include "platform/testing/test_support.h"

#include <filesystem>
#include <fstream>

using namespace vekt::base;
using vekt::runtime::TDateTime;
using vekt::runtime::TMemoryStream;
namespace fs = std::filesystem;
using vekt::testing::CommandOutput;
using vekt::testing::MessageOf;
using vekt::testing::TempFolder;

// Taking ints lets the tables list values above 0x7F, such as 0x8B, without a narrowing error.
// Appending them one at a time keeps the zero bytes, at which a C string would end.
static std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values)
    bytes += static_cast<char>(v);
  return bytes;
}

// A text long enough to cross every 32 KB and 64 KB buffer edge, and not
// trivially compressible.
static std::string LongText() {
  std::string text;
  // The unsigned product wraps and the remainder scatters the numbers, yet each run builds the
  // same text: i = 0 gives 0 and i = 1 gives 2654435761 % 100003 = 56132. The size is tested
  // before each line, so the result may pass 200000 by part of a line.
  for (unsigned i = 0; text.size() < 200000; ++i)
    text += "linha " + std::to_string(i * 2654435761u % 100003) + " São Paulo;\r\n";
  return text;
}

// Error is named by the caller and Call is deduced. An exception of another type is not caught
// here and fails the whole test, while a call that returns is recorded as a failure and lets the
// caller's loop go on.
template <typename Error, typename Call>
static void ExpectZLibError(Call call, int code, const char *message) {
  try {
    call();
    ADD_FAILURE() << "no error";
  } catch (const Error &e) {
    EXPECT_EQ(e.ErrorCode(), code);
    EXPECT_STREQ(e.what(), message);
  }
}

// The decompressed data is the result, and the header fields come back through the references. A
// caller can therefore fill them beforehand to see whether the reader overwrites them.
static std::string ReadMember(const std::string &member, std::string &name, std::string &comment,
                              TDateTime &time) {
  TMemoryStream input(member), output;
  LerMembroGZip(input, output, name, comment, time);
  return output.DataString();
}

// Files for the gzip tool, in a folder of their own.
class GzipToolTest : public ::testing::Test {
protected:
  std::string WriteFile(const std::string &name, std::string_view bytes) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // a command is given the path. Binary mode keeps the line breaks as they are.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
  }
  TempFolder temp_;
  // Must stay below temp_: members are initialised in the order of their declaration, and this one
  // reads the folder's path.
  const std::string dir_ = temp_.Path();
};

TEST(ComprimirTextoGZip, WritesTheExactMemberBytes) {
  struct Case {
    const char *name;
    std::string text, member;
  };
  // The members are compared whole, which is possible because this function leaves the header's
  // time at zero: the same text gives the same bytes on each run.
  const Case cases[] = {
      {"abc", "abc", Bytes({0x1F, 0x8B, 8,    0,    0,    0,    0,    0, 0, 0, 0x4B, 0x4C,
                            0x4A, 0x06, 0x00, 0xC2, 0x41, 0x24, 0x35, 3, 0, 0, 0})},
      {"empty: the final empty block only", "",
       Bytes({0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string member = ComprimirTextoGZip(c.text);
    EXPECT_EQ(member, c.member);
    EXPECT_EQ(DescomprimirTexto(member), c.text);
  }
}

TEST(GravarMembroGZip, WritesNameCommentAndTimeAndReadsThemBack) {
  const TDateTime time(46000.5); // 2025-12-08 12:00, no time zone applied
  TMemoryStream input("xxabc"), output;
  input.SetPosition(2); // only from the position on
  GravarMembroGZip(input, output, "nota.xml", time, "lote 7");
  const std::string member = output.DataString();
  // The flags 0x18 announce a name (0x08) and a comment (0x10). The time is stored in seconds
  // since 1970, day 25569: (46000.5 - 25569) * 86400 = 1765281600 = 0x69380F40, lowest byte first.
  EXPECT_EQ(member.substr(0, 10), Bytes({0x1F, 0x8B, 8, 0x18, 0x40, 0x0F, 0x38, 0x69, 0, 0}));
  // The explicit length keeps both terminating NULs in the expected text: 9 bytes for the name and
  // 7 for the comment.
  EXPECT_EQ(member.substr(10, 16), std::string("nota.xml\0lote 7\0", 16));
  std::string name, comment;
  TDateTime readTime;
  EXPECT_EQ(ReadMember(member, name, comment, readTime), "abc");
  EXPECT_EQ(name, "nota.xml");
  EXPECT_EQ(comment, "lote 7");
  EXPECT_EQ(readTime, time);
}

TEST(GravarMembroGZip, RefusesTimesAndSizesOutsideTheFieldsBeforeWriting) {
  // One day before 1970 and one second past the largest 32-bit value, the nearest misses on either
  // side of the time field.
  for (double days : {25568.0, 25569.0 + 4294967296.0 / 86400}) {
    SCOPED_TRACE(days);
    TMemoryStream input("abc"), output;
    EXPECT_THROW(GravarMembroGZip(input, output, "", TDateTime(days)), vekt::runtime::ERangeError);
    // An empty output shows that the range is checked before the first header byte goes out, so a
    // refused call leaves no partial member.
    EXPECT_EQ(output.Size(), 0);
  }
  TMemoryStream input("abc"), output;
  // The last second that fits, 2^32 - 1, must still be accepted and fills the four time bytes.
  GravarMembroGZip(input, output, "", TDateTime(25569.0 + 4294967295.0 / 86400));
  EXPECT_EQ(output.DataString().substr(4, 4), "\xFF\xFF\xFF\xFF");
}

// A NUL ends a header field: written whole, it would make every reader fail.
TEST(GravarMembroGZip, RefusesANameOrCommentHoldingANulBeforeWriting) {
  // Without the length of 9 the string would end at the NUL and the test would pass in an ordinary
  // name.
  const std::string withNul("nota\0.xml", 9);
  // One pass has the NUL in the name and the other in the comment, so each check is exercised by
  // itself.
  for (const auto &[name, comment] : {std::pair{withNul, std::string("lote")},
                                      std::pair{std::string("nota.xml"), withNul}}) {
    SCOPED_TRACE(comment);
    TMemoryStream input("abc"), output;
    try {
      GravarMembroGZip(input, output, name, TDateTime(), comment);
      ADD_FAILURE() << "no exception";
    } catch (const vekt::runtime::Exception &e) {
      EXPECT_STREQ(e.what(), "Nome ou comentário do membro gzip com o caractere NUL");
    }
    EXPECT_EQ(output.Size(), 0);
  }
}

TEST(LerMembroGZip, ReadsOptionalHeaderFieldsItSkipsOrReturns) {
  // A plain member has a header of exactly ten bytes, so what follows can be joined to any
  // hand-made header below.
  const std::string body = ComprimirTextoGZip("conteúdo").substr(10); // data and trailer
  struct Case {
    const char *name;
    std::string header, expectedName, expectedComment;
  };
  // The flags add up: 0x02 header CRC, 0x04 extra field, 0x08 name, 0x10 comment. With 0x1F
  // everything is present, and the fields follow in the order extra, name, comment, CRC. The extra
  // field starts with its length in two bytes, low byte first.
  const Case cases[] = {
      {"header CRC skipped unchecked", Bytes({0x1F, 0x8B, 8, 0x02, 0, 0, 0, 0, 0, 3, 0xAA, 0xBB}),
       "", ""},
      {"extra field skipped", Bytes({0x1F, 0x8B, 8, 0x04, 0, 0, 0, 0, 0, 3, 3, 0, 'x', 'y', 'z'}),
       "", ""},
      {"comment only", Bytes({0x1F, 0x8B, 8, 0x10, 0, 0, 0, 0, 0, 3}) + std::string("obs\0", 4), "",
       "obs"},
      {"every field, text flag too",
       Bytes({0x1F, 0x8B, 8, 0x1F, 0, 0, 0, 0, 0, 3, 1, 0, '!'}) + std::string("a.xml\0c\0", 8) +
           Bytes({0x12, 0x34}),
       "a.xml", "c"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Stale values go in on purpose: a field missing from the header must come back empty, not
    // keep what the caller had.
    std::string name = "old", comment = "old";
    TDateTime time(1);
    EXPECT_EQ(ReadMember(c.header + body, name, comment, time), "conteúdo");
    EXPECT_EQ(name, c.expectedName);
    EXPECT_EQ(comment, c.expectedComment);
    // Four zero time bytes mean that no time was stored, so the answer is a zero date and not
    // 25569, the first day of 1970.
    EXPECT_TRUE(time.IsZero());
  }
}

TEST(LerMembroGZip, LeavesTheInputAfterTheMemberForTheNextOne) {
  // The short first member lies in the same read buffer as the start of the second, so the reader
  // must give back whatever it read beyond the trailer.
  TMemoryStream input(ComprimirTextoGZip("um") + ComprimirTextoGZip(LongText()) + "resto"), output;
  std::string name, comment;
  TDateTime time;
  LerMembroGZip(input, output, name, comment, time);
  EXPECT_EQ(output.DataString(), "um");
  LerMembroGZip(input, output, name, comment, time); // appended at the output's position
  EXPECT_EQ(output.DataString(), "um" + LongText());
  char rest[8];
  // The buffer has room for eight bytes, but just the five of "resto" may remain. Any other count
  // means that the position is off.
  EXPECT_EQ(input.Read(rest, sizeof rest), 5);
}

TEST(LerMembroGZip, BrokenMembersFailWithDataError) {
  const std::string good = ComprimirTextoGZip("abcdef");
  // Works on a fresh copy each time, so every case differs from the good member in a single byte.
  auto changed = [&](size_t offset, int value) {
    std::string member = good;
    member[offset] = static_cast<char>(value);
    return member;
  };
  struct Case {
    const char *name;
    std::string member;
  };
  // The length is stored low byte first, so setting its last byte to 1 turns 6 into 6 + 2^24 =
  // 16777222. The CRC case flips one bit, which is certain to change the byte. Cut members also
  // count as data errors here, unlike cut zlib data, which gives -5.
  const Case cases[] = {
      {"last byte of ISIZE", changed(good.size() - 1, 1)},
      {"CRC", changed(good.size() - 8, good[good.size() - 8] ^ 1)},
      {"reserved flag 20", changed(3, 0x20)},
      {"reserved flag 80", changed(3, 0x80)},
      {"not deflate", changed(2, 7)},
      {"bad magic", changed(1, 0x8C)},
      {"header only", good.substr(0, 10)},
      {"short header", good.substr(0, 9)},
      {"short trailer", good.substr(0, good.size() - 1)},
      {"no trailer", good.substr(0, good.size() - 8)},
      {"cut extra length", Bytes({0x1F, 0x8B, 8, 0x04, 0, 0, 0, 0, 0, 3, 1})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string name, comment;
    TDateTime time;
    ExpectZLibError<EZDecompressionError>([&] { ReadMember(c.member, name, comment, time); }, -3,
                                          "Data error");
  }
}

TEST(IdentificarCompressao, RecognisesByTheFirstBytesAndKeepsThePosition) {
  struct Case {
    std::string bytes;
    TTipoCompressao expected;
  };
  // Near misses sit beside the real signatures: gzip needs method 8 as its third byte, and zlib is
  // recognised by 78 9C alone, not by the headers of other levels.
  const Case cases[] = {
      {Bytes({0x1F, 0x8B, 8, 0}), tcpGZip},    {Bytes({0x1F, 0x8B, 9, 0}), tcpNenhuma},
      {Bytes({0x78, 0x9C, 0, 0}), tcpZLib},    {Bytes({0x78, 0xDA, 0, 0}), tcpNenhuma},
      {Bytes({0x78, 0x01, 0, 0}), tcpNenhuma}, {Bytes({0x50, 0x4B, 3, 4}), tcpZip},
      {Bytes({0x50, 0x4B, 5, 6}), tcpNenhuma}, {"<?xml", tcpNenhuma},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    TMemoryStream stream(c.bytes);
    // Starting in the middle shows that the signature is read from the beginning of the stream and
    // that the position is then put back.
    stream.SetPosition(2);
    EXPECT_EQ(IdentificarCompressao(stream), c.expected);
    EXPECT_EQ(stream.Position(), 2);
  }
  // Recognition needs four bytes. A shorter stream raises a read error instead of being answered
  // with tcpNenhuma.
  TMemoryStream shortStream(Bytes({0x1F, 0x8B, 8}));
  EXPECT_EQ(MessageOf<vekt::runtime::EReadError>([&] { IdentificarCompressao(shortStream); }),
            "Stream read error");
}

static std::string ZLibData(std::string_view text, int level = -1) {
  TMemoryStream input{std::string(text)}, output;
  // Window bits of 15 ask zlib for its own header and checksum; a negative value, as in -15, gives
  // raw deflate data. The level shows in the header: -1 produces 78 9C and 9 produces 78 DA.
  ComprimirDeflate(input, output, level, 15, 8, 0);
  return output.DataString();
}

TEST(DescomprimirStream, ReadsZlibDataWholeAndRefusesCutOrCorruptData) {
  const std::string text = LongText();
  const std::string data = ZLibData(text);
  // Asserted, because the checks below depend on the data being recognised as zlib.
  ASSERT_EQ(data.substr(0, 2), "\x78\x9C");
  EXPECT_EQ(DescomprimirTexto(data), text);
  EXPECT_EQ(DescomprimirTexto(ZLibData("")), "");

  // Cut anywhere, even inside the Adler-32 at the very end: never taken as whole.
  for (size_t cut : {data.size() / 2, data.size() - 4, data.size() - 1}) {
    SCOPED_TRACE(cut);
    ExpectZLibError<EZDecompressionError>([&] { DescomprimirTexto(data.substr(0, cut)); }, -5,
                                          "Buffer error");
  }
  std::string corrupt = data;
  corrupt[data.size() - 1] ^= 1; // the checksum
  // A wrong checksum on complete data is -3, whereas data that stops too early is -5, so callers
  // can tell the two apart.
  ExpectZLibError<EZDecompressionError>([&] { DescomprimirTexto(corrupt); }, -3, "Data error");

  TMemoryStream input(data), output;
  input.SetPosition(data.size()); // decompresses from the start whatever the position
  EXPECT_TRUE(DescomprimirStream(input, output));
  EXPECT_EQ(output.DataString(), text);
}

TEST(DescomprimirStream, RefusesZipAndUnrecognisedData) {
  // The first text is valid zlib data, but level 9 gives it the header 78 DA, which is not
  // recognised. It is refused with the same message as a zip file or plain text.
  for (const std::string &data :
       {ZLibData("abc", 9), Bytes({0x50, 0x4B, 3, 4, 0, 0}), std::string("plain text")}) {
    SCOPED_TRACE(data.substr(0, 2));
    try {
      DescomprimirTexto(data);
      ADD_FAILURE() << "no error";
    } catch (const EZLibError &) {
      // A zlib error would mean that the data had reached the decompressor instead of being turned
      // away by its first bytes.
      ADD_FAILURE() << "a zlib error";
    } catch (const vekt::runtime::Exception &e) {
      EXPECT_STREQ(e.what(), "O seu compilador não tem suporte nativo a ZipFile.");
    }
  }
}

TEST(DescomprimirInflate, RefusesDataThatNeedsADictionary) {
  // zlib data written with the preset dictionary "hello world".
  TMemoryStream input(
      Bytes({0x78, 0xBB, 0x1A, 0x0B, 0x04, 0x5D, 0xCB, 0x00, 0x31, 0x01, 0x06, 0x2C, 0x02, 0x15})),
      output;
  // This code is positive, and VerificarDescompressao lets the positive 1 pass. Without the
  // dictionary nothing can be decompressed, so it has to surface as an error.
  ExpectZLibError<EZDecompressionError>([&] { DescomprimirInflate(input, output, 15); }, 2,
                                        "Need dictionary");
}

TEST(VerificarDescompressao, PassesCodesAndRaisesNegativeOnes) {
  EXPECT_EQ(VerificarDescompressao(1, false), 1);
  // The second argument decides whether a buffer error is tolerated: the same -5 comes back as a
  // value with true and is raised with false.
  EXPECT_EQ(VerificarDescompressao(-5, true), -5);
  ExpectZLibError<EZDecompressionError>([] { VerificarDescompressao(-5, false); }, -5,
                                        "Buffer error");
  ExpectZLibError<EZCompressionError>([] { VerificarCompressao(-4); }, -4, "Insufficient memory");
  ExpectZLibError<EZCompressionError>([] { VerificarCompressao(-6); }, -6, "Incompatible version");
  // A code without a known text still raises, with an empty message, so callers should look at the
  // code.
  ExpectZLibError<EZCompressionError>([] { VerificarCompressao(-7); }, -7, "");
  TMemoryStream input("abc"), output;
  // Level 42 is outside zlib's range of -1 to 9, while the other arguments are valid, so the
  // failure comes from setting up the compression.
  ExpectZLibError<EZCompressionError>([&] { ComprimirDeflate(input, output, 42, -15, 9, 0); }, -2,
                                      "Stream error");
}

TEST_F(GzipToolTest, GzipReadsOurMembersAndWeReadItsMembers) {
  const std::string text = LongText();
  TMemoryStream input(text), output;
  GravarMembroGZip(input, output, "nota.xml", TDateTime(46000), "comentário");
  const std::string ours = WriteFile("ours.gz", output.DataString());
  EXPECT_EQ(CommandOutput("gzip -dc " + ours), text);
  EXPECT_EQ(CommandOutput("gzip -dc " + WriteFile("empty.gz", ComprimirTextoGZip(""))), "");
  // The file on disk is called ours.gz, so "nota.xml" in the listing can come just from the stored
  // name.
  EXPECT_NE(CommandOutput("gzip -lvN " + ours).find("nota.xml"), std::string::npos);

  const std::string path = WriteFile("nfe-35.xml", text);
  // Fixes the modification time, which gzip copies into the header, so that the time read back can
  // be predicted.
  CommandOutput("touch -d @1765000000 " + path);
  const std::string theirs = CommandOutput("gzip -c " + path); // with FNAME and MTIME
  ASSERT_EQ(theirs.substr(0, 4), Bytes({0x1F, 0x8B, 8, 0x08}));
  std::string name, comment;
  TDateTime time;
  EXPECT_EQ(ReadMember(theirs, name, comment, time), text);
  EXPECT_EQ(name, "nfe-35.xml");
  EXPECT_EQ(comment, "");
  // 1765000000 seconds are 20428 days and 20800 seconds, so the value is about 45997.2407. The
  // comparison allows for rounding, because that fraction has no exact binary form.
  EXPECT_DOUBLE_EQ(time.Value(), 25569 + 1765000000 / 86400.0);
  // With -n gzip leaves out name and time, and -9 picks another level; neither may matter to the
  // reader.
  EXPECT_EQ(DescomprimirTexto(CommandOutput("gzip -9 -c -n " + path)), text);
}
