#include <gtest/gtest.h>

#include "db/core/tests/dialect_checks.h"
#include "db/drivers/ado/tokenizer.h"

using namespace vekt::db;
using namespace vekt::db::ado;
using namespace vekt::db::testing;

constexpr TDbTokenOptions kBare = toSkipEOF;

TEST(DbAdoTokenizer, ReadsTheCommentsOfTheServersBehindOdbc) {
  TDbAdoTokenizer t;
  CheckTokens(
      t, {
             {"a -- c\nb", kBare, "[a]W [ ]_ [-- c]C [\n]_ [b]W"},
             {"a --c\r\nb", kBare, "[a]W [ ]_ [--c]C [\r\n]_ [b]W"},
             {"a --c", kBare, "[a]W [ ]_ [--c]C"},
             {"a-b -1", kBare, "[a]W [-]S [b]W [ ]_ [-]S [1]I"},
             {"a /* c */b // d\ne", kBare, "[a]W [ ]_ [/* c */]C [b]W [ ]_ [// d]C [\n]_ [e]W"},
             {"a/b 'x--y' \"--\"", kBare, "[a]W [/]S [b]W [ ]_ ['x--y']Q [ ]_ [\"--\"]W"},
         });
}

// Which server a session talks to is unknown to the driver: it reads the
// markers, and no statement end a server might read otherwise.
TEST(DbAdoTokenizer, ReadsNoStatementEnds) {
  EXPECT_FALSE(TDbAdoTokenizer().ReadsStatementEnds());
  EXPECT_TRUE(TDbMySQLTokenizer().ReadsStatementEnds());
}
