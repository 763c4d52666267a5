/*
 * Checks the mapping between state codes and two-letter abbreviations in both directions against a
 * table kept here. An unknown code gives an empty text and an unknown abbreviation gives 0.
 */
#include <gtest/gtest.h>

#include "base/states.h"

#include <map>

using namespace vekt::base;

// The IBGE codes of the 27 states, written out independently of the library.
static const std::map<int, std::string> &StateCodes() {
  static const std::map<int, std::string> codes = {
      {11, "RO"}, {12, "AC"}, {13, "AM"}, {14, "RR"}, {15, "PA"}, {16, "AP"}, {17, "TO"},
      {21, "MA"}, {22, "PI"}, {23, "CE"}, {24, "RN"}, {25, "PB"}, {26, "PE"}, {27, "AL"},
      {28, "SE"}, {29, "BA"}, {31, "MG"}, {32, "ES"}, {33, "RJ"}, {35, "SP"}, {41, "PR"},
      {42, "SC"}, {43, "RS"}, {50, "MS"}, {51, "MT"}, {52, "GO"}, {53, "DF"}};
  return codes;
}

TEST(SiglaDaUF, KnowsTheStatesAndTheTwoCodesThatLeadToDF) {
  // Running past both ends of the table also checks the gaps between codes, such as 18 to 20 and
  // 34.
  for (int code = -1; code <= 100; ++code) {
    SCOPED_TRACE(code);
    auto state = StateCodes().find(code);
    std::string expected = state != StateCodes().end() ? state->second : "";
    // These two codes work in one direction only: CodigoDaUF("DF") answers 53.
    if (code == 90 || code == 91)
      expected = "DF";
    EXPECT_EQ(SiglaDaUF(code), expected);
  }
  EXPECT_EQ(SiglaDaUF(350), ""); // whole codes, not prefixes
}

TEST(CodigoDaUF, KnowsOnlyTheStatesWrittenInCapitals) {
  for (const auto &[code, uf] : StateCodes()) {
    SCOPED_TRACE(uf);
    EXPECT_EQ(CodigoDaUF(uf), code);
  }
  for (const char *text : {"", "sp", "Sp", "EX", "90", "91", "SPX", " SP", "S"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CodigoDaUF(text), 0);
  }
}
