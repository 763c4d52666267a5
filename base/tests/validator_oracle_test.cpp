// The validator against python-stdnum: random numbers with every possible
// ending must get the same verdicts from both.
#include <gtest/gtest.h>

#include "base/validator.h"

#include "platform/testing/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

using namespace vekt::base;
namespace fs = std::filesystem;
using vekt::testing::CommandOutput;
using vekt::testing::TempFolder;

namespace {
struct Sample {
  const char *oracleKind;
  TVektValTipoDocto kind;
  std::string number;
};
} // namespace

class StdnumOracleTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The system interpreter: another python3 on PATH may lack the package.
    // A missing oracle fails: skipping would report a comparison never made.
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import stdnum' 2>/dev/null"), 0)
        << "/usr/bin/python3 has no stdnum (Debian package python3-stdnum, scripts/test)";
  }

  // The oracle's verdict for each sample, in order.
  std::string Ask(const std::vector<Sample> &samples) {
    const std::string input = dir_ + "/numbers.txt";
    {
      std::ofstream out(input);
      for (const Sample &s : samples)
        out << s.oracleKind << ' ' << s.number << '\n';
    }
    const std::string command = "/usr/bin/python3 " VEKT_TEST_DATA "/../stdnum_oracle.py < " + input;
    std::string verdicts;
    for (const char c : CommandOutput(command))
      if (c == '0' || c == '1')
        verdicts += c;
    return verdicts;
  }

  TempFolder temp_;
  const std::string dir_ = temp_.Path();
};

// Each base with every ending of \p endingDigits digits: exactly one of them
// is valid, so the oracle must accept as many numbers as there are bases.
static void AddAllEndings(std::vector<Sample> &samples, const char *oracleKind,
                          TVektValTipoDocto kind, const std::string &base, int endingDigits) {
  const int endings = endingDigits == 1 ? 10 : 100;
  for (int e = 0; e < endings; ++e) {
    std::string ending = std::to_string(e);
    ending = std::string(endingDigits - ending.size(), '0') + ending;
    samples.push_back({oracleKind, kind, base + ending});
  }
}

TEST_F(StdnumOracleTest, CpfCnpjGtinAndCardNumbersAgree) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto digits = [&](int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
      text += static_cast<char>('0' + random() % 10);
    return text;
  };

  std::vector<Sample> samples;
  int bases = 0;
  for (int i = 0; i < 50; ++i, ++bases) {
    std::string base = digits(9);
    // Eleven equal digits pass the oracle's arithmetic but are refused here on purpose.
    while (base.find_first_not_of(base[0]) == std::string::npos)
      base = digits(9);
    AddAllEndings(samples, "cpf", docCPF, base, 2);
  }
  for (int i = 0; i < 50; ++i, ++bases)
    AddAllEndings(samples, "cnpj", docCNPJ, digits(11) + "1", 2); // never fourteen zeros
  for (int length : {8, 12, 13, 14})
    for (int i = 0; i < 40; ++i, ++bases)
      AddAllEndings(samples, "gtin", docGTIN, digits(length - 1), 1);
  for (int length = 1; length <= 19; ++length)
    for (int i = 0; i < 15; ++i, ++bases)
      AddAllEndings(samples, "luhn", docCartaoCredito, digits(length - 1), 1);

  const std::string verdicts = Ask(samples);
  ASSERT_EQ(verdicts.size(), samples.size());
  EXPECT_EQ(std::count(verdicts.begin(), verdicts.end(), '1'), bases);
  for (size_t i = 0; i < samples.size(); ++i) {
    const Sample &s = samples[i];
    const std::string message = VerificarDocumento(s.kind, s.number, "");
    EXPECT_EQ(message.empty(), verdicts[i] == '1')
        << s.oracleKind << ' ' << s.number << ": " << message;
  }
}
