#include "base/quick_replace.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace vekt;

// A line-break-heavy reply: every hit changes the length, the case the single
// allocation is for.
static std::string Reply(int hits) {
  std::string text;
  for (int i = 0; i < hits; ++i)
    text += "<xMotivo>Rejeicao</xMotivo>&lt;br&gt;";
  return text;
}

static void QuickReplaceAll(benchmark::State &state) {
  const std::string text = Reply(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(base::QuickReplace(text, "&lt;br&gt;", "\r\n", runtime::rfReplaceAll));
}
BENCHMARK(QuickReplaceAll)->Range(8, 8 << 10);

static void QuickReplaceAllIgnoringCase(benchmark::State &state) {
  const std::string text = Reply(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(base::QuickReplace(text, "&LT;BR&GT;", "\r\n",
                                                runtime::rfReplaceAll | runtime::rfIgnoreCase));
}
BENCHMARK(QuickReplaceAllIgnoringCase)->Range(8, 8 << 10);

// The runtime's general replace, for comparison.
static void StringReplaceAll(benchmark::State &state) {
  const std::string text = Reply(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        runtime::StringReplace(text, "&lt;br&gt;", "\r\n", runtime::rfReplaceAll));
}
BENCHMARK(StringReplaceAll)->Range(8, 8 << 10);

// Replacing in place one hit at a time moves the tail on every hit.
static void InPlaceReplaceAll(benchmark::State &state) {
  const std::string text = Reply(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string s = text;
    for (size_t at = s.find("&lt;br&gt;"); at != std::string::npos;
         at = s.find("&lt;br&gt;", at + 2))
      s.replace(at, 10, "\r\n");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(InPlaceReplaceAll)->Range(8, 8 << 10);
