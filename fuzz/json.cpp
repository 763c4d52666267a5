#include "base/json.h"
#include "fuzz/fuzz_target.h"

VEKT_FUZZ_TARGET(json) {
  return vekt::fuzz::ExpectDocumentedErrors([&] {
    vekt::base::TJsonObject object(nullptr);
    object.ParseText(vekt::fuzz::InputText(data, size));
    (void)object.ToJsonText();
  });
}
