#pragma once

// The benchmarks against a database server find it through the variables
// the scripts/with-* wrappers set; without them they report themselves
// skipped and measure nothing.

#include "bench/check.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

namespace vekt::bench {
/// The variable's value; null when it is unset or empty.
inline const char *Variable(const char *name) {
  const char *value = std::getenv(name);
  return value && *value ? value : nullptr;
}

/// Empty when every one of \p names is set, else why the server cannot be
/// reached: "<name> is not set: run under <script>".
inline std::string MissingVariable(std::initializer_list<const char *> names, const char *script) {
  for (const char *name : names)
    if (!Variable(name))
      return std::string(name) + " is not set: run under " + script;
  return "";
}

/// Skips the benchmark with \p missing when there is something missing; true
/// when it did.
inline bool SkippedFor(benchmark::State &state, const std::string &missing) {
  return !Require(state, missing.empty(), missing);
}
} // namespace vekt::bench
