#include "fuzz/fuzz_target.h"
#include "net/mime_message.h"
#include "net/mime_part.h"

#include <functional>

// A mail message: header, the part tree, and every part's body decoded.
VEKT_FUZZ_TARGET(mime) {
  return vekt::fuzz::ExpectNoErrors([&] {
    vekt::net::TMimeMess message;
    message.Lines.SetText(vekt::fuzz::InputText(data, size));
    message.DecodeMessage();
    std::function<void(vekt::net::TMimePart &)> decode = [&](vekt::net::TMimePart &part) {
      part.DecodePart();
      for (int i = 0; i < part.SubPartCount(); ++i)
        decode(*part.SubPartAt(i));
    };
    decode(message.MessagePart());
  });
}
