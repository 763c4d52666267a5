#pragma once

// One entry point per parser of outside input, shaped as libFuzzer and AFL++
// expect: it takes any bytes, answers 0, and treats the program's own
// exceptions (runtime::Exception and its family, the errors a parser documents
// for bad input) as a proper answer. Anything else (another exception, a
// crash, a sanitizer report, a hang) is a failure.
//
// Built alone (VEKT_FUZZ_STANDALONE) the entry point is LLVMFuzzerTestOneInput;
// built into the replay program it is registered under its name, and the
// program runs it over its seed corpus, fuzz/corpus/<name>.
#include "platform/runtime/exception.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vekt::fuzz {
using TFuzzEntry = int (*)(const uint8_t *data, size_t size);

/// Adds \p entry to the replay program's targets; true, for a static
/// initialiser.
bool RegisterTarget(std::string_view name, TFuzzEntry entry);

/// The input as text, the way the parsers take it.
inline std::string_view InputText(const uint8_t *data, size_t size) {
  return {reinterpret_cast<const char *>(data), size};
}

/// Runs \p parse; the program's own exceptions are the answer to bad input.
template <class Parse> int ExpectDocumentedErrors(Parse &&parse) {
  try {
    parse();
  } catch (const runtime::Exception &) {
  }
  return 0;
}
} // namespace vekt::fuzz

#ifdef VEKT_FUZZ_STANDALONE
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
#define VEKT_FUZZ_TARGET(name)                                                                     \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
#else
#define VEKT_FUZZ_TARGET(name)                                                                     \
  static int FuzzTarget_##name(const uint8_t *data, size_t size);                                  \
  [[maybe_unused]] static const bool fuzzTargetRegistered_##name =                                 \
      ::vekt::fuzz::RegisterTarget(#name, FuzzTarget_##name);                                      \
  static int FuzzTarget_##name(const uint8_t *data, size_t size)
#endif
