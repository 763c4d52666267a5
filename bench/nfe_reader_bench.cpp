/*
 * Times the XML reader parsing a whole invoice held in memory, with the text built once before the
 * loop so that file access and item copying stay out of the measurement.
 */
#include "bench/check.h"
#include "fiscal/messages/nfe_reader.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace vekt;

// A real one-item invoice, and the same with its item repeated.
static std::string Invoice(int items) {
  std::ifstream in(VEKT_NFE_SAMPLE, std::ios::binary);
  std::string xml{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The 6 is the length of "</det>", so end lies just past the first item.
  const size_t begin = xml.find("<det "), end = xml.find("</det>") + 6;
  const std::string det = xml.substr(begin, end - begin);
  // The sample already holds one item, so 50 items take 49 insertions.
  for (int i = 1; i < items; ++i)
    xml.insert(end, det);
  return xml;
}

// Each read must give every item.
static void ReadInvoice(benchmark::State &state) {
  const int items = static_cast<int>(state.range(0));
  const std::string xml = Invoice(items);
  for (auto _ : state) {
    // A fresh invoice per pass keeps the count to this read's items.
    fiscal::model::TNFe nfe;
    fiscal::messages::TNFeXmlReader reader(&nfe);
    reader.Arquivo = xml;
    const bool read = reader.LerXml();
    if (!bench::Require(state, read && nfe.det.Count() == items,
                        "read " + std::to_string(nfe.det.Count()) + " items of " +
                            std::to_string(items)))
      break;
  }
}
BENCHMARK(ReadInvoice)->Arg(1)->Arg(50);
