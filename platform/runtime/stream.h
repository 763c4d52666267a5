#pragma once

#include "platform/runtime/exception.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vekt::runtime {
/// A stream could not give or take the bytes asked of it.
class EStreamError : public Exception {
public:
  using Exception::Exception;
};
/// ReadBuffer found fewer bytes than it needed: "Stream read error".
class EReadError : public EStreamError {
public:
  using EStreamError::EStreamError;
  EReadError() : EStreamError("Stream read error") {}
};
/// WriteBuffer could not write every byte: "Stream write error".
class EWriteError : public EStreamError {
public:
  using EStreamError::EStreamError;
  EWriteError() : EStreamError("Stream write error") {}
};

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

/// A sequence of bytes with a position: the base of memory and file streams.
class TStream {
public:
  virtual ~TStream() = default;

  /// Reads up to \p count bytes at the position; answers how many were read.
  virtual int64_t Read(void *buffer, int64_t count) = 0;
  /// Writes \p count bytes at the position; answers how many were written.
  virtual int64_t Write(const void *buffer, int64_t count) = 0;
  /// Moves the position and answers the new one.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  /// Cuts or extends the stream; the position stays unless it is past the end.
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  int64_t Size();

  /// Reads exactly \p count bytes. \throws EReadError when fewer are there.
  void ReadBuffer(void *buffer, int64_t count);
  /// Writes exactly \p count bytes. \throws EWriteError when fewer fit.
  void WriteBuffer(const void *buffer, int64_t count);
  /// Copies \p count bytes of \p source from its position; 0 copies the whole
  /// of \p source from its start. Answers the number copied.
  /// \throws EReadError when \p source holds fewer bytes.
  int64_t CopyFrom(TStream &source, int64_t count);
};

/// A stream over bytes in memory. The bytes are a std::string, so a text can
/// be read in and taken out without copying byte by byte.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : data_(std::move(bytes)) {}

  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  void Clear();

  /// Every byte of the stream, whatever the position.
  const std::string &DataString() const { return data_; }

private:
  std::string data_;
  int64_t position_ = 0;
};
} // namespace vekt::runtime
