#include "base/json.h"
#include "bench/check.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace vekt;

constexpr int kMunicipalities = 5570;

// The code and the name of municipality \p i of the reply.
static int MunicipalityId(int i) {
  return 1100015 + i * 97;
}
static std::string MunicipalityName(int i) {
  return "Município " + std::to_string(MunicipalityId(i));
}

// The municipalities reply of the localities service: kMunicipalities
// objects of its shape, nested six levels (the first lookup without a cache
// parses that).
static std::string Municipalities() {
  std::string text = "[";
  for (int i = 0; i < kMunicipalities; ++i) {
    const std::string id = std::to_string(MunicipalityId(i));
    const std::string uf =
        R"({"id":35,"sigla":"SP","nome":"São Paulo","regiao":{"id":3,"sigla":"SE","nome":"Sudeste"}})";
    text += (i ? "," : "") + std::string(R"({"id":)") + id + R"(,"nome":")" + MunicipalityName(i) +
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
    if (!bench::Require(state, base::TVektJSONArray::FromText(text)->ItemCount() == kMunicipalities,
                        "not every municipality parsed"))
      break;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(JsonFromText)->Unit(benchmark::kMillisecond);

// Reading every municipality as the lookup does: the object, its code and
// name; the codes, and the names' lengths, add up to what was written.
static void JsonObjectAtEveryItem(benchmark::State &state) {
  const auto array = base::TVektJSONArray::FromText(Municipalities());
  bench::Totals expected{kMunicipalities, 0};
  for (int i = 0; i < kMunicipalities; ++i)
    expected.sum += MunicipalityId(i) + static_cast<double>(MunicipalityName(i).size());
  for (auto _ : state) {
    auto wrapper = base::TVektJSONArray::CreateWrapping(&array->Json());
    bench::Totals read;
    for (int i = 0; i < wrapper->ItemCount(); ++i, ++read.rows) {
      base::TVektJSONObject *city = wrapper->ObjectAt(i);
      read.sum += city->IntegerValue("id") + static_cast<double>(city->StringValue("nome").size());
    }
    if (!bench::RequireTotals(state, read, expected))
      break;
  }
}
BENCHMARK(JsonObjectAtEveryItem)->Unit(benchmark::kMillisecond);
