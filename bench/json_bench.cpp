#include "base/json.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace vekt;

// The municipalities reply of the localities service: 5,570 objects of its
// shape, nested six levels (the first lookup without a cache parses that).
static std::string Municipalities() {
  std::string text = "[";
  for (int i = 0; i < 5570; ++i) {
    const std::string id = std::to_string(1100015 + i * 97);
    const std::string uf =
        R"({"id":35,"sigla":"SP","nome":"São Paulo","regiao":{"id":3,"sigla":"SE","nome":"Sudeste"}})";
    text += (i ? "," : "") + std::string(R"({"id":)") + id + R"(,"nome":"Município )" + id +
            R"(","microrregiao":{"id":35061,"nome":"São Paulo","mesorregiao":{"id":3515,)"
            R"("nome":"Metropolitana de São Paulo","UF":)" +
            uf +
            R"(}},"regiao-imediata":)"
            R"({"id":350001,"nome":"São Paulo","regiao-intermediaria":{"id":3501,)"
            R"("nome":"São Paulo","UF":)" +
            uf + "}}}";
  }
  return text + "]";
}

static void JsonFromText(benchmark::State &state) {
  const std::string text = Municipalities();
  for (auto _ : state)
    benchmark::DoNotOptimize(base::TVektJSONArray::FromText(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(JsonFromText)->Unit(benchmark::kMillisecond);

// Reading every municipality as the lookup does: the object, its code and name.
static void JsonObjectAtEveryItem(benchmark::State &state) {
  const auto array = base::TVektJSONArray::FromText(Municipalities());
  for (auto _ : state) {
    auto wrapper = base::TVektJSONArray::CreateWrapping(&array->Json());
    for (int i = 0; i < wrapper->ItemCount(); ++i) {
      base::TVektJSONObject *city = wrapper->ObjectAt(i);
      benchmark::DoNotOptimize(city->IntegerValue("id"));
      benchmark::DoNotOptimize(city->StringValue("nome"));
    }
  }
}
BENCHMARK(JsonObjectAtEveryItem)->Unit(benchmark::kMillisecond);
