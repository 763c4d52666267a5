#pragma once
// The test DB-Library as the tests reach it: the bindings loading it in
// place of the real libraries, and its fake_* control entry points.
#include "db/drivers/dblib/plain_driver.h"

#include <dlfcn.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace vekt::db::dblib::testing {
using L = TDbDBLibLibrary;

inline const char *FakeName(L library) {
  return library == L::Sybase ? "libvekt_fake_sybdb.so" : "libvekt_fake_ntwdblib.so";
}

// The control entry points of one loaded test library.
struct Fake {
  void (*reset)();
  const char *(*log)();
  void *(*errorHandler)();
  void *(*messageHandler)();
  void (*openFails)();
  void (*dead)(int);
  void (*rpcsendCode)(int);
  void (*returnStatus)(int);
  void (*returnValue)(int, const void *, int);
  void (*error)(int, int, int, const char *, const char *);
  void (*message)(int, int, int, const char *, const char *, const char *, int);
  void (*batch)(int);
  void (*result)(int);
  void (*column)(const char *, int, int);
  void (*row)();
  void (*value)(const void *, int);
  int32_t (*convert)(void *, int, const uint8_t *, int32_t, int, uint8_t *, int32_t);
  void *library;

  explicit Fake(void *handle) : library(handle) {
    Bind(reset, "fake_reset");
    Bind(log, "fake_log");
    Bind(errorHandler, "fake_error_handler");
    Bind(messageHandler, "fake_message_handler");
    Bind(openFails, "fake_open_fails");
    Bind(dead, "fake_dead");
    Bind(rpcsendCode, "fake_rpcsend_code");
    Bind(returnStatus, "fake_return_status");
    Bind(returnValue, "fake_return_value");
    Bind(error, "fake_error");
    Bind(message, "fake_message");
    Bind(batch, "fake_batch");
    Bind(result, "fake_result");
    Bind(column, "fake_column");
    Bind(row, "fake_row");
    Bind(value, "fake_value");
    Bind(convert, "dbconvert");
  }
  template <class F> void Bind(F &slot, const char *name) {
    slot = reinterpret_cast<F>(::dlsym(library, name));
    if (!slot)
      throw std::runtime_error(std::string("test library lacks ") + name);
  }
  std::string Log() const { return log(); }
  /// The recorded lines that begin with \p call and a blank, without them.
  std::string Calls(const std::string &call) const {
    std::istringstream record(log());
    std::string line, calls;
    while (std::getline(record, line))
      if (line.rfind(call + " ", 0) == 0)
        calls += line.substr(call.size() + 1) + "\n";
    return calls;
  }
  /// The batches the library was given, one per line.
  std::string Sent() const { return Calls("dbcmd"); }
};

/// The binding of \p library, loaded over the test library.
inline TDbDBLibPlainDriverBase &Driver(L library) {
  static bool named = [] {
    SetDBLibLibraryNames(L::Sybase, {FakeName(L::Sybase)});
    SetDBLibLibraryNames(L::MSSql, {FakeName(L::MSSql)});
    return true;
  }();
  (void)named;
  static TDbDBLibSybaseASE125PlainDriver sybase;
  static TDbDBLibMSSQL7PlainDriver mssql;
  TDbDBLibPlainDriverBase &driver =
      library == L::Sybase ? static_cast<TDbDBLibPlainDriverBase &>(sybase) : mssql;
  driver.Initialize();
  return driver;
}

// The loaded test library of \p library's binding, its record emptied.
inline Fake &FakeOf(L library) {
  Driver(L::Sybase);
  Driver(L::MSSql);
  static Fake sybase(DBLibLoader(L::Sybase).GetHandle());
  static Fake mssql(DBLibLoader(L::MSSql).GetHandle());
  Fake &fake = library == L::Sybase ? sybase : mssql;
  fake.reset();
  return fake;
}

} // namespace vekt::db::dblib::testing
