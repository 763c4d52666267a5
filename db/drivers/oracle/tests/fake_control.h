#pragma once
// The test client library as the tests reach it: the binding loading it in
// place of the vendor's library, and its fakeoci_* functions.
#include "db/drivers/oracle/plain_driver.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace vekt::db::oracle::testing {
inline const char *const FakeLibraryName = "libvekt_fakeoci.so";

// The scripting functions of the loaded test library.
struct Fake {
  void (*reset)();
  void (*session)(const char *, const char *, const char *, const char *);
  void (*fail)(const char *, int, int, const char *);
  void (*setError)(void *, int, const char *);
  const char *(*log)();
  int (*liveHandles)();

  Fake() {
    void *library = OracleLoader().GetHandle();
    if (!library)
      throw std::runtime_error("the Oracle binding has not loaded the test library");
    Bind(library, reset, "fakeoci_reset");
    Bind(library, session, "fakeoci_session");
    Bind(library, fail, "fakeoci_fail");
    Bind(library, setError, "fakeoci_set_error");
    Bind(library, log, "fakeoci_log");
    Bind(library, liveHandles, "fakeoci_live_handles");
  }
  template <class F> static void Bind(void *library, F &slot, const char *name) {
    slot = reinterpret_cast<F>(::dlsym(library, name));
    if (!slot)
      throw std::runtime_error(std::string("test library lacks ") + name);
  }
  /// The calls since the last reset, one line each.
  std::string Log() const { return log(); }
};

/// The process's binding, loaded over the test library.
inline Fake &LoadFake() {
  static Fake fake = [] {
    SetOracleLibraryNames({FakeLibraryName});
    TDbOracle9iPlainDriver().Initialize();
    return Fake();
  }();
  return fake;
}
} // namespace vekt::db::oracle::testing
