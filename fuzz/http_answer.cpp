#include "base/http_header.h"
#include "fuzz/fuzz_target.h"
#include "net/http_send.h"
#include "net/utilities.h"

// The head of an HTTP answer: the status line, then header lines with their
// cookies and parameters.
VEKT_FUZZ_TARGET(http_answer) {
  return vekt::fuzz::ExpectDocumentedErrors([&] {
    vekt::base::THttpHeader lines;
    lines.SetText(vekt::fuzz::InputText(data, size));
    vekt::net::THTTPSend http;
    if (lines.Count() > 0)
      http.DecodeStatusLine(lines[0]);
    for (int i = 0; i < lines.Count(); ++i)
      http.Headers().Add(lines[i]);
    http.ParseCookies();
    const std::string type = lines.FieldValue("Content-Type");
    (void)vekt::net::HeaderParameter(type, "charset");
    (void)lines.FieldValue("Content-Length");
  });
}
