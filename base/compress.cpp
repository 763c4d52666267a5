/*
 * Packs and unpacks deflate data with zlib and handles the gzip header and trailer itself.
 * ComprimirDeflate and DescomprimirInflate hold the two buffer loops; GravarMembroGZip and
 * LerMembroGZip wrap them with the header, CRC and size. DescomprimirStream picks the reader from
 * the first bytes, and the text functions only put memory streams around the stream ones. The size
 * limit travels down to the inflate loop, and zlib's negative codes become exceptions on the way
 * back.
 */
#include "base/compress.h"

#include <zlib.h>

#include <cmath>
#include <cstdint>

namespace vekt::base {
using runtime::TMemoryStream;
using runtime::TStream;

static std::string ZLibMessage(int code) {
  switch (code) {
  case Z_NEED_DICT:
    return "Need dictionary";
  case Z_STREAM_END:
    return "Stream end";
  case Z_OK:
    return "OK";
  case Z_ERRNO:
    return "File error";
  case Z_STREAM_ERROR:
    return "Stream error";
  case Z_DATA_ERROR:
    return "Data error";
  case Z_MEM_ERROR:
    return "Insufficient memory";
  case Z_BUF_ERROR:
    return "Buffer error";
  case Z_VERSION_ERROR:
    return "Incompatible version";
  default:
    return "";
  }
}

EZLibError::EZLibError(int errorCode) : Exception(ZLibMessage(errorCode)), errorCode_(errorCode) {}

EZLibError::EZLibError(int errorCode, const std::string &message)
    : Exception(message), errorCode_(errorCode) {}

// Being an EZDecompressionError, it is also caught by handlers of ordinary decompression errors;
// one that must tell the limit apart has to catch this type first.
EZLimiteDescompressao::EZLimiteDescompressao(int64_t limite)
    : EZDecompressionError(Z_BUF_ERROR, "Os dados descompactados excedem o limite de " +
                                            std::to_string(limite) + " bytes") {}

int VerificarCompressao(int code) {
  // Only negative codes are errors. Z_STREAM_END is positive and is returned, which is how the
  // loops learn that they are done.
  if (code < 0)
    throw EZCompressionError(code);
  return code;
}

int VerificarDescompressao(int code, bool aceitarBufferError) {
  // Z_BUF_ERROR only says that a call could make no progress. The inflate loop accepts it, since
  // it calls again after a full output buffer and may find nothing left to do.
  if (code < 0 && !(aceitarBufferError && code == Z_BUF_ERROR))
    throw EZDecompressionError(code);
  return code;
}

// Each compression or decompression call keeps two buffers of this size on the stack, 64 KB in
// all.
constexpr int bufferSize = 32768;

void ComprimirDeflate(TStream &input, TStream &output, int level, int windowBits, int memLevel,
                      int strategy) {
  z_stream zs{};
  // Outside the try: when the initialization fails there is no zlib state to release. Compression
  // starts at the input's current position, not at its beginning.
  VerificarCompressao(deflateInit2(&zs, level, Z_DEFLATED, windowBits, memLevel, strategy));
  unsigned char in[bufferSize], out[bufferSize];
  try {
    auto deflateOnce = [&](int flush) {
      // Every call gets an empty output buffer, so deflate can always progress, and what it filled
      // is written at once: avail_out at 32000 means 768 bytes to write.
      zs.next_out = out;
      zs.avail_out = bufferSize;
      const int code = VerificarCompressao(deflate(&zs, flush));
      output.WriteBuffer(out, bufferSize - zs.avail_out);
      return code;
    };
    for (int64_t got; (got = input.Read(in, bufferSize)) > 0;) {
      zs.next_in = in;
      zs.avail_in = static_cast<uInt>(got);
      // The block must be used up before the next read overwrites the buffer. zlib may still hold
      // compressed bytes at this point; the Z_FINISH loop brings them out.
      while (deflateOnce(Z_NO_FLUSH) != Z_STREAM_END && zs.avail_in > 0) {
      }
    }
    // Always run: even an empty input needs its final block.
    while (deflateOnce(Z_FINISH) != Z_STREAM_END) {
    }
  } catch (...) {
    // The result is ignored so that the exception under way is the one the caller sees.
    deflateEnd(&zs);
    throw;
  }
  VerificarCompressao(deflateEnd(&zs));
}

bool DescomprimirInflate(TStream &input, TStream &output, int windowBits, int64_t limite) {
  z_stream zs{};
  int64_t written = 0;
  // A negative windowBits reads raw deflate data and a positive one expects the zlib header and
  // checksum. A limite of zero or less means no limit.
  VerificarDescompressao(inflateInit2(&zs, windowBits), false);
  unsigned char in[bufferSize], out[bufferSize];
  int code = Z_OK;
  try {
    for (int64_t got = input.Read(in, bufferSize); code != Z_STREAM_END && got > 0;) {
      zs.next_in = in;
      zs.avail_in = static_cast<uInt>(got);
      // A full output buffer may mean that more is waiting inside zlib, so the loop repeats with
      // the same input until a call leaves room.
      do {
        zs.next_out = out;
        zs.avail_out = bufferSize;
        code = VerificarDescompressao(inflate(&zs, Z_NO_FLUSH), true);
        // Nobody hands us a dictionary: without this, the same bytes would be
        // offered again and again.
        if (code == Z_NEED_DICT)
          throw EZDecompressionError(Z_NEED_DICT);
        // A few KB can unpack to gigabytes: stop before memory follows.
        written += bufferSize - zs.avail_out;
        // Tested before the write, so the output never grows past the limit: with 40000, a first
        // full block of 32768 is written and a second, making 65536, raises the error instead.
        if (limite > 0 && written > limite)
          throw EZLimiteDescompressao(limite);
        output.WriteBuffer(out, bufferSize - zs.avail_out);
      } while (code != Z_STREAM_END && zs.avail_out == 0);
      // Leave the input just after the compressed data (a gzip trailer follows).
      if (zs.avail_in > 0)
        input.Seek(-static_cast<int64_t>(zs.avail_in), runtime::soCurrent);
      // After the end of the data nothing more is read, which keeps the position the Seek has just
      // set.
      if (code != Z_STREAM_END)
        got = input.Read(in, bufferSize);
    }
  } catch (...) {
    inflateEnd(&zs);
    throw;
  }
  VerificarDescompressao(inflateEnd(&zs), false);
  // False means the input ran out before the compressed data ended. No exception is raised for
  // that here; the callers decide.
  return code == Z_STREAM_END;
}

// CRC-32 of \p stream from \p from to \p to, leaving the position at \p to.
static uLong StreamCrc32(TStream &stream, int64_t from, int64_t to) {
  unsigned char buffer[bufferSize];
  uLong crc = crc32(0, nullptr, 0);
  stream.SetPosition(from);
  for (int64_t left = to - from; left > 0;) {
    const int64_t got = stream.Read(buffer, std::min<int64_t>(left, bufferSize));
    // A stream that ends early stops the loop, and the CRC then covers only the bytes that were
    // read.
    if (got <= 0)
      break;
    crc = crc32(crc, buffer, static_cast<uInt>(got));
    left -= got;
  }
  // LerMembroGZip calls this on its output, so the position has to return to the end for later
  // writes to append.
  stream.SetPosition(to);
  return crc;
}

static void PutLE32(unsigned char *bytes, uint32_t value) {
  // gzip stores numbers with the lowest byte first whatever the machine's order: 0x12345678 is
  // written as 78 56 34 12.
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

static uint32_t GetLE32(const unsigned char *bytes) {
  // Each byte is widened to unsigned before the shift; as an int, a top byte of 0x80 or more would
  // not fit after moving 24 bits.
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

constexpr double unixEpochDays = 25569; // 1970-01-01 as a TDateTime
constexpr unsigned char flagHeaderCrc = 0x02, flagExtra = 0x04, flagName = 0x08, flagComment = 0x10,
                        flagsReserved = 0xE0;

void GravarMembroGZip(TStream &input, TStream &output, const std::string &nomeArquivo,
                      runtime::TDateTime dataHora, const std::string &comentario) {
  double seconds = 0;
  if (!dataHora.IsZero()) {
    // Days since 1970 become seconds: 25570.5 gives 1.5 days, 129600. Rounding is needed because
    // most times of day have no exact fraction. The range test is written so that NaN fails it
    // too.
    seconds = std::round((dataHora.Value() - unixEpochDays) * 86400);
    if (!(seconds >= 0 && seconds <= UINT32_MAX))
      throw runtime::ERangeError();
  }
  // The header ends each field at its first NUL: a NUL inside would leave
  // the rest of the field to be read as compressed data.
  if (nomeArquivo.find('\0') != std::string::npos || comentario.find('\0') != std::string::npos)
    throw runtime::Exception("Nome ou comentário do membro gzip com o caractere NUL");
  // The member covers the input from its current position to its end. Sizes over 32 bits are
  // refused because the trailer could not hold them in full.
  const int64_t start = input.Position();
  const int64_t size = input.Size() - start;
  if (size > int64_t{UINT32_MAX})
    throw runtime::ERangeError();
  const uLong crc = StreamCrc32(input, start, start + size);
  // The CRC pass left the input at its end; without going back, the compressor would find nothing
  // to read. The input therefore has to be seekable.
  input.SetPosition(start);

  // The two gzip signature bytes, then method 8 for deflate, the flags, four bytes of time from
  // offset 4, and two bytes left at zero.
  unsigned char header[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0};
  if (!nomeArquivo.empty())
    header[3] |= flagName;
  if (!comentario.empty())
    header[3] |= flagComment;
  PutLE32(header + 4, static_cast<uint32_t>(seconds));
  output.WriteBuffer(header, sizeof header);
  // The extra byte is the terminating NUL that marks where the field ends. The name has to precede
  // the comment, the order in which a reader expects them.
  if (!nomeArquivo.empty())
    output.WriteBuffer(nomeArquivo.c_str(), static_cast<int64_t>(nomeArquivo.size()) + 1);
  if (!comentario.empty())
    output.WriteBuffer(comentario.c_str(), static_cast<int64_t>(comentario.size()) + 1);
  // The negative window size gives raw deflate data, without the zlib header and Adler-32, since
  // the gzip header and trailer take their place.
  ComprimirDeflate(input, output, Z_DEFAULT_COMPRESSION, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  unsigned char trailer[8];
  PutLE32(trailer, static_cast<uint32_t>(crc));
  PutLE32(trailer + 4, static_cast<uint32_t>(size));
  output.WriteBuffer(trailer, sizeof trailer);
}

[[noreturn]] static void RaiseDataError() {
  throw EZDecompressionError(Z_DATA_ERROR);
}

// The bytes up to a NUL or the end of the input, without the NUL.
static std::string ReadZeroTerminated(TStream &input) {
  std::string text;
  for (char c; input.Read(&c, 1) == 1 && c != '\0';)
    text += c;
  return text;
}

void LerMembroGZip(TStream &input, TStream &output, std::string &nomeArquivo,
                   std::string &comentario, runtime::TDateTime &dataHora, int64_t limite) {
  unsigned char header[10];
  if (input.Read(header, sizeof header) != sizeof header)
    RaiseDataError();
  const unsigned char flags = header[3];
  // Reserved flags are refused because they may announce fields whose length is unknown, and the
  // start of the data could not be found.
  if (header[0] != 0x1F || header[1] != 0x8B || header[2] != 8 || (flags & flagsReserved))
    RaiseDataError();
  const uint32_t seconds = GetLE32(header + 4);
  // Zero seconds means that no time was stored and gives the zero date, not the first instant of
  // 1970.
  dataHora = runtime::TDateTime(seconds ? unixEpochDays + seconds / 86400.0 : 0);
  // The optional fields have no offsets of their own, so they must be taken in the format's order:
  // extra, name, comment, header CRC.
  if (flags & flagExtra) {
    unsigned char length[2];
    if (input.Read(length, 2) != 2)
      RaiseDataError();
    // The length has its low byte first: 04 01 skips 260 bytes.
    input.Seek(length[0] | length[1] << 8, runtime::soCurrent);
  }
  nomeArquivo = flags & flagName ? ReadZeroTerminated(input) : "";
  comentario = flags & flagComment ? ReadZeroTerminated(input) : "";
  if (flags & flagHeaderCrc)
    input.Seek(2, runtime::soCurrent);
  // Also catches a name or comment that ran to the end of the input without its NUL.
  if (input.Position() >= input.Size())
    RaiseDataError();

  // The output may already hold data, so the CRC and size are taken only over what this member
  // adds. The output must be readable and seekable for that.
  const int64_t start = output.Position();
  // The result can be ignored: if the data was cut short the input is used up, and the trailer
  // read below fails.
  DescomprimirInflate(input, output, -MAX_WBITS, limite);
  const int64_t end = output.Position();
  unsigned char trailer[8];
  if (input.Read(trailer, sizeof trailer) != sizeof trailer)
    RaiseDataError();
  // The stored size is the length modulo 2^32, hence the cast: 4294967301 bytes are stored as 5.
  // The data is already in the output when a mismatch raises the error, so the caller must discard
  // it.
  if (GetLE32(trailer) != StreamCrc32(output, start, end) ||
      GetLE32(trailer + 4) != static_cast<uint32_t>(end - start))
    RaiseDataError();
}

TTipoCompressao IdentificarCompressao(TStream &stream) {
  const int64_t position = stream.Position();
  unsigned char b[4];
  stream.SetPosition(0);
  const int64_t got = stream.Read(b, sizeof b);
  // Put back before the size test, so the caller's position survives the exception as well. Fewer
  // than four bytes is a read error, not tcpNenhuma.
  stream.SetPosition(position);
  if (got != sizeof b)
    throw runtime::EReadError();
  if (b[0] == 0x1F && b[1] == 0x8B && b[2] == 0x08)
    return tcpGZip;
  // Only this second byte counts as zlib; with any other, the data is reported as tcpNenhuma.
  if (b[0] == 0x78 && b[1] == 0x9C)
    return tcpZLib;
  if (b[0] == 0x50 && b[1] == 0x4B && b[2] == 0x03 && b[3] == 0x04)
    return tcpZip;
  return tcpNenhuma;
}

bool DescomprimirStream(TStream &input, TStream &output, int64_t limite) {
  // The input is read from its beginning, while the output is written from wherever it stands.
  input.SetPosition(0);
  switch (IdentificarCompressao(input)) {
  case tcpGZip: {
    std::string nome, comentario;
    runtime::TDateTime dataHora;
    LerMembroGZip(input, output, nome, comentario, dataHora, limite);
    return true;
  }
  case tcpZLib:
    // zlib checks its own Adler-32 only at the end: data cut before it would
    // otherwise pass for the whole text.
    if (!DescomprimirInflate(input, output, MAX_WBITS, limite))
      throw EZDecompressionError(Z_BUF_ERROR);
    return true;
  default:
    // Reached for zip data and for data of no known format alike.
    throw runtime::Exception("O seu compilador não tem suporte nativo a ZipFile.");
  }
}

std::string DescomprimirStreamParaTexto(TStream &stream, int64_t limite) {
  TMemoryStream output;
  DescomprimirStream(stream, output, limite);
  return output.DataString();
}

std::string DescomprimirTexto(std::string_view text, int64_t limite) {
  // The text is copied into the stream. One shorter than four bytes, the empty one included,
  // raises EReadError when its format is identified.
  TMemoryStream input{std::string(text)};
  return DescomprimirStreamParaTexto(input, limite);
}

bool ComprimirStreamGZip(TStream &input, TStream &output) {
  // GravarMembroGZip starts at the current position, so without this a stream just written to
  // would give an empty member.
  input.SetPosition(0);
  GravarMembroGZip(input, output);
  // The result is always true; failures come as exceptions.
  return true;
}

std::string ComprimirStreamGZipParaTexto(TStream &stream) {
  TMemoryStream output;
  ComprimirStreamGZip(stream, output);
  return output.DataString();
}

std::string ComprimirTextoGZip(std::string_view text) {
  // An empty text still gives a complete member, which DescomprimirTexto turns back into an empty
  // text.
  TMemoryStream input{std::string(text)};
  return ComprimirStreamGZipParaTexto(input);
}
} // namespace vekt::base
