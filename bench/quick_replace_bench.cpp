#include "base/quick_replace.h"
#include "bench/check.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace vekt;

// A line-break-heavy reply: every hit changes the length, the case the single
// allocation is for. Each replace must give the reply with \p lineBreak
// spelled "\r\n".
static std::string Reply(int hits, const std::string &lineBreak = "&lt;br&gt;") {
  std::string text;
  for (int i = 0; i < hits; ++i)
    text += "<xMotivo>Rejeicao</xMotivo>" + lineBreak;
  return text;
}

// Times \p replace over the reply of state.range(0) hits; each result must
// be that reply with every break replaced.
template <class Replace> static void TimeReplace(benchmark::State &state, Replace replace) {
  const int hits = static_cast<int>(state.range(0));
  const std::string text = Reply(hits), expected = Reply(hits, "\r\n");
  for (auto _ : state)
    if (!bench::Require(state, replace(text) == expected, "a break was not replaced"))
      break;
}

static void QuickReplaceAll(benchmark::State &state) {
  TimeReplace(state, [](const std::string &text) {
    return base::QuickReplace(text, "&lt;br&gt;", "\r\n", runtime::rfReplaceAll);
  });
}
BENCHMARK(QuickReplaceAll)->Range(8, 8 << 10);

static void QuickReplaceAllIgnoringCase(benchmark::State &state) {
  TimeReplace(state, [](const std::string &text) {
    return base::QuickReplace(text, "&LT;BR&GT;", "\r\n",
                              runtime::rfReplaceAll | runtime::rfIgnoreCase);
  });
}
BENCHMARK(QuickReplaceAllIgnoringCase)->Range(8, 8 << 10);

// The runtime's general replace, for comparison.
static void StringReplaceAll(benchmark::State &state) {
  TimeReplace(state, [](const std::string &text) {
    return runtime::StringReplace(text, "&lt;br&gt;", "\r\n", runtime::rfReplaceAll);
  });
}
BENCHMARK(StringReplaceAll)->Range(8, 8 << 10);

// Replacing in place one hit at a time moves the tail on every hit.
static void InPlaceReplaceAll(benchmark::State &state) {
  TimeReplace(state, [](const std::string &text) {
    std::string s = text;
    for (size_t at = s.find("&lt;br&gt;"); at != std::string::npos;
         at = s.find("&lt;br&gt;", at + 2))
      s.replace(at, 10, "\r\n");
    return s;
  });
}
BENCHMARK(InPlaceReplaceAll)->Range(8, 8 << 10);
