#pragma once

#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"

#include <cstdint>
#include <string>
#include <string_view>

// gzip members and zlib streams over zlib, and the recognition of compressed
// data by its first bytes. Texts are byte strings, compressed unchanged.
namespace vekt::base {
enum TTipoCompressao { tcpNenhuma, tcpZLib, tcpGZip, tcpZip };

/// A zlib failure; ErrorCode is zlib's return code and the message is the
/// fixed text for that code ("Data error", "Buffer error"...).
class EZLibError : public runtime::Exception {
public:
  explicit EZLibError(int errorCode);
  int ErrorCode() const { return errorCode_; }

protected:
  EZLibError(int errorCode, const std::string &message);

private:
  int errorCode_;
};
class EZCompressionError : public EZLibError {
public:
  using EZLibError::EZLibError;
};
class EZDecompressionError : public EZLibError {
public:
  using EZLibError::EZLibError;
};
/// Data that unpacks to more than the limit it was read with; ErrorCode is
/// zlib's buffer error, the message names the limit.
class EZLimiteDescompressao : public EZDecompressionError {
public:
  explicit EZLimiteDescompressao(int64_t limite);
};

/// The kind of compressed data at the start of \p stream (gzip 1F 8B 08, zlib
/// 78 9C, zip 50 4B 03 04); the stream's position is left where it was.
/// \throws runtime::EReadError when the stream holds fewer than 4 bytes.
TTipoCompressao IdentificarCompressao(runtime::TStream &stream);
/// Decompresses the whole of \p input (a gzip member or zlib data) into
/// \p output; answers true. \throws EZDecompressionError for corrupt or cut
/// data, EZLimiteDescompressao when it unpacks to more than \p limite bytes
/// (0: no limit; nothing past the limit is written), runtime::Exception for
/// zip archives and unrecognised data. \p output keeps whatever was written
/// before a failure.
bool DescomprimirStream(runtime::TStream &input, runtime::TStream &output, int64_t limite = 0);
/// The decompressed bytes of \p stream; fails as DescomprimirStream.
std::string DescomprimirStreamParaTexto(runtime::TStream &stream, int64_t limite = 0);
std::string DescomprimirTexto(std::string_view text, int64_t limite = 0);

/// One gzip member of \p text without name, comment or time.
std::string ComprimirTextoGZip(std::string_view text);
/// Writes the gzip member of the whole of \p input at \p output's position;
/// answers true.
bool ComprimirStreamGZip(runtime::TStream &input, runtime::TStream &output);
std::string ComprimirStreamGZipParaTexto(runtime::TStream &stream);

/// Compresses \p input from its position to its end into one gzip member
/// written at \p output's position. An empty name or comment is left out; a
/// zero \p dataHora writes no time. \throws runtime::ERangeError (before
/// anything is written) for a time before 1970 or past 2106, or more than
/// 4 GiB - 1 bytes of input; runtime::Exception "Nome ou comentário do membro
/// gzip com o caractere NUL" (before anything is written) when one holds a NUL.
void GravarMembroGZip(runtime::TStream &input, runtime::TStream &output,
                      const std::string &nomeArquivo = "",
                      runtime::TDateTime dataHora = runtime::TDateTime(),
                      const std::string &comentario = "");
/// Decompresses the gzip member at \p input's position into \p output and
/// leaves \p input just after the member's trailer. \throws
/// EZDecompressionError "Data error" for a bad header, missing data, a short
/// trailer or a CRC or size that does not match.
void LerMembroGZip(runtime::TStream &input, runtime::TStream &output, std::string &nomeArquivo,
                   std::string &comentario, runtime::TDateTime &dataHora, int64_t limite = 0);

/// Deflates \p input from its position to its end; the parameters go to zlib
/// unchanged (negative window bits: raw deflate). \throws EZCompressionError.
void ComprimirDeflate(runtime::TStream &input, runtime::TStream &output, int level, int windowBits,
                      int memLevel, int strategy);
/// Inflates from \p input's position and leaves \p input just after the
/// compressed data. Answers whether the data's end was reached: input that
/// stops short is not an error here. \throws EZDecompressionError for corrupt
/// data, and for data that asks for a preset dictionary; EZLimiteDescompressao
/// before it writes more than \p limite bytes (0: no limit).
bool DescomprimirInflate(runtime::TStream &input, runtime::TStream &output, int windowBits,
                         int64_t limite = 0);

/// \p code unchanged when it is not negative. \throws EZCompressionError.
int VerificarCompressao(int code);
/// \p code unchanged when it is not negative, or -5 (buffer error) with
/// \p aceitarBufferError. \throws EZDecompressionError.
int VerificarDescompressao(int code, bool aceitarBufferError);
} // namespace vekt::base
