// What LeakSanitizer must not report in these tests: psqlODBC (13.02) keeps
// about 320 bytes of each statement the server refused, freed handles and
// closed connection notwithstanding; a plain C program through unixODBC
// shows the same.

#include <sanitizer/lsan_interface.h>

extern "C" const char *__lsan_default_suppressions() {
  return "leak:psqlodbcw.so\n";
}
