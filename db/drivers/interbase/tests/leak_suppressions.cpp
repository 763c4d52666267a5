// What LeakSanitizer must not report in these tests: memory the embedded
// Firebird engine keeps for the life of the process once a test has attached
// a database by path (no host): its collations (ICU) keep their caches.
// Nothing of ours calls ICU.

#include <sanitizer/lsan_interface.h>

extern "C" const char *__lsan_default_suppressions() {
  return "leak:libicuuc.so\n";
}

// LeakSanitizer's scan of thread-local storage crashes on the engine's
// dynamic TLS; not taking TLS as roots only makes it stricter.
extern "C" const char *__lsan_default_options() {
  return "use_tls=0";
}
