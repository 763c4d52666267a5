// What LeakSanitizer must not report in the tests that reach psqlODBC
// (13.02), here and in db/components: it keeps about 320 bytes of each
// statement the server refused, and 48 bytes of a table whose rows an
// updatable query read and changed once the table is dropped, freed handles
// and closed connection notwithstanding; a plain C program through unixODBC
// shows the same.

#include <sanitizer/lsan_interface.h>

extern "C" const char *__lsan_default_suppressions() {
  return "leak:psqlodbcw.so\n";
}
