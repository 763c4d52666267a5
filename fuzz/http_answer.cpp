#include "base/compress.h"
#include "base/http_header.h"
#include "fuzz/fuzz_target.h"
#include "net/http_send.h"
#include "net/utilities.h"
#include "net/vekt_http.h"
#include "platform/runtime/stream.h"

// An HTTP answer: the status line, then header lines with their cookies and
// parameters; after the first empty line the body, decompressed (within a
// limit) when the head names an encoding, as the HTTP component takes it.
VEKT_FUZZ_TARGET(http_answer) {
  using namespace vekt;
  const std::string_view input = fuzz::InputText(data, size);
  const size_t headEnd = input.find("\r\n\r\n");
  const std::string_view head = input.substr(0, headEnd);
  base::THttpHeader lines;
  lines.SetText(head);
  net::THTTPSend http;
  if (lines.Count() > 0)
    http.DecodeStatusLine(lines[0]);
  for (int i = 0; i < lines.Count(); ++i)
    http.Headers().Add(lines[i]);
  http.ParseCookies();
  const std::string type = lines.FieldValue("Content-Type");
  (void)net::HeaderParameter(type, "charset");
  (void)lines.FieldValue("Content-Length");
  if (headEnd == std::string_view::npos || !net::ContentIsCompressed(http.Headers()))
    return 0;
  return fuzz::ExpectDocumentedErrors(
      [&] {
        runtime::TMemoryStream body{std::string(input.substr(headEnd + 4))};
        (void)net::DecompressedStreamText(body, 1 << 20);
      },
      [](const runtime::Exception &error) { return fuzz::Is<base::EZDecompressionError>(error); });
}
