#pragma once
// The test client library as the tests reach it: the binding loading it in
// place of the vendor's library, and its fakeoci_* functions.
#include "db/core/interfaces.h"
#include "db/drivers/oracle/plain_driver.h"

#include <dlfcn.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace vekt::db::oracle::testing {
// The log messages and errors of the driver manager while it is added.
class TRecorder : public IDbLoggingListener {
public:
  void HandleLoggingEvent(const TDbLoggingEvent &event) override {
    Messages.push_back(event.Message + (event.Error.empty() ? "" : " | " + event.Error));
  }
  std::vector<std::string> Messages;
};

inline const char *const FakeLibraryName = "libvekt_fakeoci.so";

// The scripting functions of the loaded test library.
struct Fake {
  void (*reset)();
  void (*clearLog)();
  void (*session)(const char *, const char *, const char *, const char *);
  void (*fail)(const char *, int, int, const char *);
  void (*setError)(void *, int, const char *);
  const char *(*log)();
  int (*liveHandles)();
  void (*statement)(const char *, int, int);
  void (*column)(const char *, const char *, int, int, int, int);
  void (*row)(const char *, const char *const *, int);
  void (*lob)(void *, const char *, int);

  Fake() {
    void *library = OracleLoader().GetHandle();
    if (!library)
      throw std::runtime_error("the Oracle binding has not loaded the test library");
    Bind(library, reset, "fakeoci_reset");
    Bind(library, clearLog, "fakeoci_clear_log");
    Bind(library, session, "fakeoci_session");
    Bind(library, fail, "fakeoci_fail");
    Bind(library, setError, "fakeoci_set_error");
    Bind(library, log, "fakeoci_log");
    Bind(library, liveHandles, "fakeoci_live_handles");
    Bind(library, statement, "fakeoci_statement");
    Bind(library, column, "fakeoci_column");
    Bind(library, row, "fakeoci_row");
    Bind(library, lob, "fakeoci_lob");
  }
  template <class F> static void Bind(void *library, F &slot, const char *name) {
    slot = reinterpret_cast<F>(::dlsym(library, name));
    if (!slot)
      throw std::runtime_error(std::string("test library lacks ") + name);
  }
  /// The calls since the last reset, one line each.
  std::string Log() const { return log(); }
  /// One more row of \p sql's answer; null pointers are NULLs.
  void Row(const char *sql, std::initializer_list<const char *> values) const {
    std::vector<const char *> list(values);
    row(sql, list.data(), static_cast<int>(list.size()));
  }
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
