/*
 * Builds the exact-count transfers, the size query and the stream-to-stream copy on the virtual
 * Read, Write and Seek, and implements those three over a string in memory. Memory reads and
 * writes start at the position and move it on by the bytes handled, so successive calls continue
 * one another. That position may stand beyond the last byte: reading there gives nothing, writing
 * there grows the string.
 */
#include "platform/runtime/stream.h"

#include <algorithm>
#include <cstring>

namespace vekt::runtime {
int64_t TStream::Size() {
  const int64_t position = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::ReadBuffer(void *buffer, int64_t count) {
  if (count > 0 && Read(buffer, count) != count)
    throw EReadError();
}

void TStream::WriteBuffer(const void *buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count)
    throw EWriteError();
}

int64_t TStream::CopyFrom(TStream &source, int64_t count) {
  if (count == 0) {
    // Size puts the position back where it found it, so the copy still starts at 0.
    source.SetPosition(0);
    count = source.Size();
  }
  char buffer[65536];
  // 150000 bytes go as 65536, 65536 and 18928; when the source runs short, the earlier pieces are
  // already written.
  for (int64_t left = count; left > 0;) {
    const int64_t piece = std::min<int64_t>(left, sizeof buffer);
    source.ReadBuffer(buffer, piece);
    WriteBuffer(buffer, piece);
    left -= piece;
  }
  return count;
}

int64_t TMemoryStream::Read(void *buffer, int64_t count) {
  const int64_t available = static_cast<int64_t>(data_.size()) - position_;
  if (count <= 0 || available <= 0)
    return 0;
  const int64_t n = std::min(count, available);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void *buffer, int64_t count) {
  if (count <= 0)
    return 0;
  // Writing past the end fills the gap with zeros, as a file would.
  const size_t end = static_cast<size_t>(position_ + count);
  if (end > data_.size())
    data_.resize(end);
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == soCurrent)
    base = position_;
  else if (origin == soEnd)
    base = static_cast<int64_t>(data_.size());
  // Stops at 0 but not at the end: with 10 bytes, soEnd and 5 give position 15.
  position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
  position_ = std::min(position_, static_cast<int64_t>(data_.size()));
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}
} // namespace vekt::runtime
