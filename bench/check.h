#pragma once

// A benchmark measures work that was done: each one checks what the work it
// times gave (a status, a signature, a row count, a sum) and fails through
// Require when it did not succeed, so that a broken path is never reported as
// a fast one.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace vekt::bench {
/// Fails the benchmark with \p why unless \p done; answers \p done. Google
/// Benchmark runs the loop on after a failure: a loop that gets false breaks.
inline bool Require(benchmark::State &state, bool done, const std::string &why) {
  if (!done)
    state.SkipWithError(why.c_str());
  return done;
}

/// Whether \p xml holds a whole invoice: the writer got to the NFe's end.
inline bool IsWholeInvoice(const std::string &xml) {
  return xml.find("</NFe>") != std::string::npos;
}

/// Whether \p xml holds a signature with a value.
inline bool IsSigned(const std::string &xml) {
  const size_t value = xml.find("<SignatureValue>");
  return value != std::string::npos && xml.compare(value + 16, 2, "</") != 0;
}

/// What a reader of rows adds up: the rows, and the sum of the values it read.
struct Totals {
  int64_t rows = 0;
  double sum = 0;
};

/// Requires \p read to hold \p expected's rows and its sum, within
/// \p tolerance of it relatively (0: exactly; sums of integers under 2^53 are
/// exact, sums of floating values differ in the last bits with the order of
/// the additions).
inline bool RequireTotals(benchmark::State &state, const Totals &read, const Totals &expected,
                          double tolerance = 0) {
  return Require(state,
                 read.rows == expected.rows &&
                     std::abs(read.sum - expected.sum) <= tolerance * std::abs(expected.sum),
                 "read " + std::to_string(read.rows) + " rows summing " + std::to_string(read.sum) +
                     ", expected " + std::to_string(expected.rows) + " summing " +
                     std::to_string(expected.sum));
}
} // namespace vekt::bench
