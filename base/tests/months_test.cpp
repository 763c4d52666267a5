#include <gtest/gtest.h>

#include "base/months.h"

#include "platform/runtime/text.h"

using namespace vekt::base;

TEST(MesesAbreviados, DifferFromTheEnglishOnlyWhereTheNamesDiffer) {
  // Dates in replies mix both languages; readers replace the English form only
  // for these months.
  const std::array<bool, 12> differs = {false, true, false, true, true,  false,
                                        false, true, true,  true, false, true};
  for (size_t m = 0; m < 12; ++m) {
    SCOPED_TRACE(m + 1);
    EXPECT_EQ(MesesAbreviados[m] != MesesAbreviadosEmIngles[m], differs[m]);
    EXPECT_EQ(vekt::runtime::AnsiUpperCase(NomesDosMeses[m].substr(0, 3)), MesesAbreviados[m]);
  }
}
