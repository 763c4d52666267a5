#pragma once

// One entry point per parser of outside input, shaped as libFuzzer and AFL++
// expect: it takes any bytes and answers 0. The exceptions the functions it
// calls document for bad input are a proper answer; anything else (an
// exception a header does not name, a crash, a sanitizer report, a hang) is a
// failure, and the entry point lets such an exception out.
//
// Built alone (VEKT_FUZZ_STANDALONE) the entry point is LLVMFuzzerTestOneInput;
// built into the replay program it is registered under its name, and the
// program runs it over its seed corpus, fuzz/corpus/<name>.
#include "platform/runtime/exception.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <typeinfo>

namespace vekt::fuzz {
using TFuzzEntry = int (*)(const uint8_t *data, size_t size);

/// Adds \p entry to the replay program's targets; true, for a static
/// initialiser.
bool RegisterTarget(std::string_view name, TFuzzEntry entry);

/// The input as text, the way the parsers take it.
inline std::string_view InputText(const uint8_t *data, size_t size) {
  return {reinterpret_cast<const char *>(data), size};
}

/// Whether \p error is of class E or of a class derived from it.
template <class E> bool Is(const runtime::Exception &error) {
  return dynamic_cast<const E *>(&error) != nullptr;
}

/// Whether \p error is a plain runtime::Exception (no derived class) whose
/// message begins with one of \p texts: the texts a header gives for it,
/// up to the first value it fills in.
inline bool IsPlain(const runtime::Exception &error,
                    std::initializer_list<std::string_view> texts) {
  const std::string_view message = error.what();
  return typeid(error) == typeid(runtime::Exception) &&
         std::any_of(texts.begin(), texts.end(),
                     [&](std::string_view text) { return message.starts_with(text); });
}

/// Runs \p parse; an exception of the program's family for which
/// \p documented answers true is the answer to bad input, any other goes on.
template <class Parse, class Documented>
int ExpectDocumentedErrors(Parse &&parse, Documented &&documented) {
  try {
    parse();
  } catch (const runtime::Exception &error) {
    if (!documented(error))
      throw;
  }
  return 0;
}

/// Runs \p parse, whose functions document that they never raise: any
/// exception goes on.
template <class Parse> int ExpectNoErrors(Parse &&parse) {
  parse();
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
