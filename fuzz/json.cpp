/*
 * Parses any bytes as a JSON object and writes it back as text, accepting only plain exceptions
 * with known beginnings.
 */
#include "base/json.h"
#include "fuzz/fuzz_target.h"

VEKT_FUZZ_TARGET(json) {
  using namespace vekt;
  return fuzz::ExpectDocumentedErrors(
      [&] {
        base::TJsonObject object(nullptr);
        object.ParseText(fuzz::InputText(data, size));
        (void)object.ToJsonText();
      },
      [](const runtime::Exception &error) {
        return fuzz::IsPlain(error, {"<TJson", "Invalid unicode \\u"});
      });
}
