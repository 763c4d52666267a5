// The replay program: every registered target over its seed corpus
// (<corpus>/<target>/*), each seed whole and cut short at a quarter, a half
// and three quarters, so that truncated input is tried too. A target without
// seeds, a corpus folder without a target, or an exception a target lets
// out (one its functions do not document) fails the run; a sanitizer stops
// it on its own.
#include "fuzz/fuzz_target.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace vekt::fuzz {
static std::map<std::string, TFuzzEntry, std::less<>> &ReplayTargets() {
  static std::map<std::string, TFuzzEntry, std::less<>> targets;
  return targets;
}

bool RegisterTarget(std::string_view name, TFuzzEntry entry) {
  return ReplayTargets().emplace(std::string(name), entry).second;
}

// The exception's class as written in the source.
static std::string ClassName(const std::exception &error) {
  const char *mangled = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void *)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && name ? name.get() : mangled;
}

static std::string ReadSeed(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

static int ReplayCorpus(const std::filesystem::path &corpus) {
  namespace fs = std::filesystem;
  int failures = 0, inputs = 0;
  for (const auto &folder : fs::directory_iterator(corpus))
    if (folder.is_directory() && !ReplayTargets().contains(folder.path().filename().string())) {
      std::fprintf(stderr, "%s: no fuzz target of that name\n", folder.path().c_str());
      ++failures;
    }
  for (const auto &[name, entry] : ReplayTargets()) {
    std::vector<fs::path> seeds;
    if (fs::is_directory(corpus / name))
      for (const auto &file : fs::directory_iterator(corpus / name))
        if (file.is_regular_file())
          seeds.push_back(file.path());
    if (seeds.empty()) {
      std::fprintf(stderr, "%s: no seeds in %s\n", name.c_str(), (corpus / name).c_str());
      ++failures;
      continue;
    }
    std::sort(seeds.begin(), seeds.end());
    for (const auto &seed : seeds) {
      const std::string bytes = ReadSeed(seed);
      for (size_t cut : {bytes.size(), bytes.size() * 3 / 4, bytes.size() / 2, bytes.size() / 4}) {
        ++inputs;
        try {
          entry(reinterpret_cast<const uint8_t *>(bytes.data()), cut);
        } catch (const std::exception &e) {
          std::fprintf(stderr, "%s: %s (first %zu bytes): %s: %s\n", name.c_str(), seed.c_str(),
                       cut, ClassName(e).c_str(), e.what());
          ++failures;
        }
      }
    }
  }
  std::printf("%zu fuzz targets, %d inputs, %d failures\n", ReplayTargets().size(), inputs,
              failures);
  return failures == 0 ? 0 : 1;
}
} // namespace vekt::fuzz

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  return vekt::fuzz::ReplayCorpus(argv[1]);
}
