// The one GoogleTest main of every test executable: tests never follow the
// machine's time zone or locale, whether ctest starts them or a developer
// runs one binary by hand from any folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

int main(int argc, char **argv) {
  ::setenv("TZ", "America/Sao_Paulo", 1);
  ::setenv("LC_ALL", "C", 1);
  ::tzset();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
