// The one GoogleTest main of every test executable: tests never follow the
// machine's time zone or locale, whether ctest starts them or a developer
// runs one binary by hand from any folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>

// This AddressSanitizer, watching each thread's dynamic TLS, takes the 16
// bytes before a block that starts 16 bytes into a page for the header an
// old glibc put there: any two numbers, which its leak scan then reads as
// the block's bounds and crashes on. Whether a block lands there depends on
// every allocation before it (libpq's Kerberos library, the Firebird and
// MariaDB clients have such blocks). Unwatched, the blocks are scanned as
// the heap they are, reached through the thread's own table.
extern "C" const char *__asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif

int main(int argc, char **argv) {
  ::setenv("TZ", "America/Sao_Paulo", 1);
  ::setenv("LC_ALL", "C", 1);
  ::tzset();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
