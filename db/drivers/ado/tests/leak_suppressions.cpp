// What LeakSanitizer must not report in these tests: psqlODBC (13.02) keeps
// 48 bytes of a table whose rows an updatable query read and changed, once
// the table is dropped, freed handles and closed connection notwithstanding
// (the same rows changed in a table that stays leave nothing).

#include <sanitizer/lsan_interface.h>

extern "C" const char *__lsan_default_suppressions() {
  return "leak:psqlodbcw.so\n";
}
