/*
 * Turns bytes into Base64 text and back, and compresses or inflates them with zlib, each function
 * working on whole strings in memory. A packed document is made with Pack and then Base64Encode,
 * and a gzip one is read back with Base64Decode and then Gunzip. The two readers return nothing
 * for bad input instead of a partial result.
 */
#include "tools/sefaz-simulator/codec.h"

#include <zlib.h>

namespace vekt::sefazsim {
std::optional<std::string> Base64Decode(const std::string &text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string clean;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
      clean += c;
  // Each group has four characters, padding included. Empty text passes and gives no bytes.
  if (clean.size() % 4 != 0)
    return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < clean.size(); i += 4) {
    // Four characters of 6 bits make 24 bits, or three bytes, less one for each "=". "TWE=" holds
    // 19, 22, 4 and one padding, which gives the two bytes "Ma".
    unsigned value = 0;
    int padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = clean[i + j];
      value <<= 6;
      if (c == '=') {
        // Padding only in the last group, and only at its end.
        if (i + 4 != clean.size() || j < 2 || (j == 2 && clean[i + 3] != '='))
          return std::nullopt;
        ++padding;
        continue;
      }
      const auto at = alphabet.find(c);
      // Also refuses a letter after a "=" in the same group.
      if (at == std::string::npos || padding > 0)
        return std::nullopt;
      value |= static_cast<unsigned>(at);
    }
    out += static_cast<char>((value >> 16) & 0xFF);
    if (padding < 2)
      out += static_cast<char>((value >> 8) & 0xFF);
    if (padding < 1)
      out += static_cast<char>(value & 0xFF);
  }
  return out;
}

std::optional<std::string> Gunzip(const std::string &data, std::size_t limit) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
    return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[16384];
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef *>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    // The limit is checked after each buffer, so out exceeds it by at most one buffer before the
    // loop stops.
    if (out.size() > limit || (result == Z_BUF_ERROR && stream.avail_in == 0))
      break;
  }
  inflateEnd(&stream);
  // Only a stream that reached its end counts; one cut short is refused even though part of it
  // inflated.
  if (result != Z_STREAM_END || out.size() > limit)
    return std::nullopt;
  return out;
}

std::string Base64Encode(const std::string &bytes) {
  static const char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Without the unsigned cast, a byte above 127 could be negative and its sign bits would spill
    // over the group.
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size())
      value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size())
      value |= static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(value >> 18) & 63];
    out += alphabet[(value >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(value >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[value & 63] : '=';
  }
  return out;
}

std::string Pack(const std::string &data, bool gzip) {
  z_stream stream{};
  // 16 more window bits ask zlib for the gzip wrapper.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip ? 16 + MAX_WBITS : MAX_WBITS, 8,
               Z_DEFAULT_STRATEGY);
  // Room for the worst case lets a single deflate call with Z_FINISH complete the stream; the
  // string is then cut to what was written.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef *>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}
} // namespace vekt::sefazsim
