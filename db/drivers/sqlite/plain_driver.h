#pragma once

#include "db/core/native_loader.h"
#include "db/core/object.h"
#include "db/core/plain_driver.h"
#include "db/drivers/sqlite/sqlite28.h" // declarations only: the library is opened at run time

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The SQLite 2.8 client library, opened at run time: a genuine 2.8 library
// where one exists, else ours over SQLite 3 (libvekt_sqlite28.so, beside the
// programs). The plain driver offers every entry point as an operation of
// the same name, arguments and result.
namespace vekt::db::sqlite {
/// The entry points in the order of the plain driver's operations.
#define VEKT_SQLITE_ENTRIES(X)                                                                     \
  X(sqlite_open)                                                                                   \
  X(sqlite_close)                                                                                  \
  X(sqlite_exec)                                                                                   \
  X(sqlite_last_insert_rowid)                                                                      \
  X(sqlite_changes)                                                                                \
  X(sqlite_last_statement_changes)                                                                 \
  X(sqlite_error_string)                                                                           \
  X(sqlite_interrupt)                                                                              \
  X(sqlite_complete)                                                                               \
  X(sqlite_busy_handler)                                                                           \
  X(sqlite_busy_timeout)                                                                           \
  X(sqlite_get_table)                                                                              \
  X(sqlite_free_table)                                                                             \
  X(sqlite_freemem)                                                                                \
  X(sqlite_libversion)                                                                             \
  X(sqlite_libencoding)                                                                            \
  X(sqlite_create_function)                                                                        \
  X(sqlite_create_aggregate)                                                                       \
  X(sqlite_function_type)                                                                          \
  X(sqlite_set_result_string)                                                                      \
  X(sqlite_set_result_int)                                                                         \
  X(sqlite_set_result_double)                                                                      \
  X(sqlite_set_result_error)                                                                       \
  X(sqlite_user_data)                                                                              \
  X(sqlite_aggregate_context)                                                                      \
  X(sqlite_aggregate_count)                                                                        \
  X(sqlite_set_authorizer)                                                                         \
  X(sqlite_trace)                                                                                  \
  X(sqlite_compile)                                                                                \
  X(sqlite_step)                                                                                   \
  X(sqlite_finalize)                                                                               \
  X(sqlite_reset)                                                                                  \
  X(sqlite_bind)                                                                                   \
  X(sqlite_progress_handler)                                                                       \
  X(sqlite_commit_hook)                                                                            \
  X(sqlite_open_encrypted)                                                                         \
  X(sqlite_rekey)

enum class TDbSQLiteEntry : uint8_t {
#define VEKT_ENTRY(name) name,
  VEKT_SQLITE_ENTRIES(VEKT_ENTRY)
#undef VEKT_ENTRY
};
constexpr size_t SQLiteEntryCount = 37;

/// The files the binding tries, in order.
std::vector<std::string> SQLiteLibraryNames();

/// Loads the library and binds the 37 names; a name the library lacks
/// leaves its slot empty.
class TDbSQLiteNativeLibraryLoader : public TDbNativeLibraryLoader {
public:
  explicit TDbSQLiteNativeLibraryLoader(std::vector<std::string> names = SQLiteLibraryNames())
      : TDbNativeLibraryLoader(std::move(names)) {}
  bool Load() override;
  /// The slot of \p entry: null until bound, or when the library lacks it.
  void *Slot(TDbSQLiteEntry entry) const { return slots_[static_cast<size_t>(entry)]; }

private:
  std::array<void *, SQLiteEntryCount> slots_{};
};

/// The process-wide loader, made on first use (not loaded).
TDbSQLiteNativeLibraryLoader &SQLiteLoader();
/// Replaces the loader's file names; only while nothing is loaded (tests).
void SetSQLiteLibraryNames(std::vector<std::string> names);

/// The SQLite 2.8 library. Operations return what the library returns.
class IDbSQLitePlainDriver : public virtual IDbPlainDriver {
public:
  /// The bound entry point. \throws EDbSQLException naming the entry point
  /// and the library when the library lacks it (or is not loaded).
  virtual void *EntryPoint(TDbSQLiteEntry entry) const = 0;

#define VEKT_OPERATION(name)                                                                       \
  template <class... A> auto name(A... args) const {                                               \
    return reinterpret_cast<decltype(&::name)>(EntryPoint(TDbSQLiteEntry::name))(args...);         \
  }
  VEKT_SQLITE_ENTRIES(VEKT_OPERATION)
#undef VEKT_OPERATION

protected:
  IDbSQLitePlainDriver() = default;
};

/// The plain driver over the process-wide loader; no state of its own.
class TDbSQLite28PlainDriver : public TDbAbstractObject, public virtual IDbSQLitePlainDriver {
public:
  std::string GetProtocol() const override { return "sqlite-2.8"; }
  std::string GetDescription() const override { return "Native Plain Driver for SQLite 2.8"; }
  void Initialize() override;
  void *EntryPoint(TDbSQLiteEntry entry) const override;
};
} // namespace vekt::db::sqlite
